#pragma once
// A certificate from its stored bytes, PEM or DER.

#include <openssl/types.h>

#include <string>

// A new certificate (the caller frees it) from PEM text or DER bytes;
// nullptr when the bytes are neither.
X509 *ReadX509PemOrDer(const std::string &Data);
