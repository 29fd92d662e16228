#pragma once
// Texts of TLS alerts for the session logs.

#include <string>

#include "net/tls/tls_types.h"

// The name of a local alert reason without its "te_" prefix ("" out of range).
std::string TLSErrorName(std::uint8_t Error);
// The description's text, the local reason and, for some reasons, the
// handshake or content type the detail names.
std::u16string AlertText(const TTLSAlert &Alert);
