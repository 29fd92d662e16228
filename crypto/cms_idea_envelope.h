#pragma once
// EnvelopedData with the content cipher IDEA-CBC, which OpenSSL's CMS cannot
// build or open: written and read here with our own DER codec and IDEA, for
// RSA key transport recipients (issuer and serial number).

#include <openssl/types.h>

#include <cstdint>
#include <string>

#include "crypto/msg_crypto_interface.h"

constexpr const char *kOidIdeaCbc = "1.3.6.1.4.1.188.7.1.1.2";

// Envelops Content (already read whole) to the certificates as a DER
// ContentInfo; 0, or the error code with the certificate that caused it in FailedCert.
int EncryptIdeaEnvelope(const TRecipientCertList &Certs, const TSecretBytes &Content, const std::string &EncapType,
                        std::string &Der, X509 *&FailedCert);
// Whether a DER ContentInfo is an EnvelopedData under IDEA-CBC.
bool IsIdeaEnvelope(const std::uint8_t *Der, std::size_t Size);
// Decrypts the session key of recipient info Index with the recipient's RSA key.
bool DecryptIdeaSessionKey(const std::uint8_t *Der, std::size_t Size, int Index, EVP_PKEY *Key, TSecretBytes &SessionKey);
// Decrypts the content with the session key; 0 with the content and its type, else error 8 or 21.
int DecryptIdeaContent(const std::uint8_t *Der, std::size_t Size, const TSecretBytes &SessionKey, TSecretBytes &Content,
                       std::string &EncapType);
