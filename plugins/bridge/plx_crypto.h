#pragma once
// The crypto service of plug-ins (TPLXCrypto) and the root certificates a
// plug-in asks the user to trust (AddTrustedCertificate).

#include <cstdint>

#include "plugins/bridge/pellam_plx_bridge.h"

// A new crypto service object with the caller's reference.
PLXRESULT CreatePLXCrypto(IPLXCrypto **Crypto);

// Adds the DER certificate at Cert to the trusted roots once the user
// confirmed it in the trust dialog (no time-out; without a display the
// dialog counts as cancelled): S_OK when added, S_FALSE when a certificate
// of the same issuer and serial number is known already (without asking),
// E_INVALIDARG when the bytes are no certificate, E_FAIL when the user did
// not confirm.
PLXRESULT AddTrustedCertificate(const void *Cert, std::int32_t Size);
