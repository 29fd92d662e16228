#pragma once
// Private keys that stay on a PKCS#11 token: an OpenSSL key object whose
// public half comes from the certificate and whose private operations (PKCS
// #1 v1.5 signatures and key transport decryption, RSA) run on the token, so
// that CMS signing and de-enveloping use it like any other key. The token is
// found by its serial number, the key by its CKA_ID; the PIN is asked through
// the message boxes (the token PIN box; PELLAM_TOKEN_PIN in tests).

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_loop.h"

// A new key (the caller frees it) for the token key, or null when the token,
// the key or the PIN is missing, or the certificate's key is not RSA.
EVP_PKEY *LoadTokenPrivateKey(const std::string &TokenSernum, const std::vector<std::uint8_t> &KeyId, X509 *Cert,
                              HWND Owner);
