#pragma once
// Private keys that stay on a PKCS#11 token: an OpenSSL key object whose
// public half comes from the certificate and whose private operations run on
// the token (RSA: PKCS #1 v1.5 signatures and key transport decryption; EC:
// ECDSA signatures and the ECDH agreement of key agreement recipients), so
// that CMS signing and de-enveloping use it like any other key. The token is
// found by its serial number, the key by its CKA_ID; the PIN is asked through
// the message boxes (the token PIN box; PELLAM_TOKEN_PIN in tests) unless the
// caller already holds it for the operation.

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_loop.h"

// A new key (the caller frees it) for the token key, or null when the token,
// the key or the PIN is missing, or the certificate's key is neither RSA nor
// EC. Pin, when given, logs on without asking.
EVP_PKEY *LoadTokenPrivateKey(const std::string &TokenSernum, const std::vector<std::uint8_t> &KeyId, X509 *Cert,
                              HWND Owner, const std::string *Pin = nullptr);
