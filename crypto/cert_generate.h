#pragma once
// A new key pair with a self-signed certificate over it: the user's own
// S/MIME certificate made from a contact's data; and the PKCS #10 request
// that asks a certificate authority for a certificate over a held key.

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/random_gen.h"

// One attribute of the subject's name: its kind (an OpenSSL NID) and its text.
struct TCertNameAttr {
  int Nid = 0;
  std::u16string Value;
};

// What a generated certificate is.
inline constexpr int kGeneratedKeyBits = 2048;   // RSA
inline constexpr int kGeneratedValidDays = 1826;  // five years

// Generates an RSA key and a certificate signed with it under SHA-256,
// subject and issuer the name (one attribute per relative name, in order),
// valid from Now for kGeneratedValidDays, its serial number 16 bytes of the
// random source (the system's without one). The certificate serves as its
// own root: a CA with the key usages of signing and enciphering mail, the
// e-mail addresses of the name as alternative names, and a subject key
// identifier. Raises Exception when the name does not encode or the key
// cannot be made.
std::unique_ptr<TCertWrapper> GenerateSelfSignedCert(const std::vector<TCertNameAttr> &Name, TRandAbstract *Random,
                                                     std::time_t Now, TCertWrapperSource *Source);

// A certificate request for the wrapper's key: the certificate's subject and
// its key-usage kinds of extensions (key usage, extended key usage, subject
// alternative names), signed with the key under SHA-256. EncryptionKey, when
// not empty, is a second public key (a DER SubjectPublicKeyInfo, see
// ReadPublicKeyFile) asked to be certified for encryption: it goes into the
// requested extensions as the subject's alternative public key
// (2.5.29.72). EncryptionKeyUsage (OpenSSL's KU_ bits, those of the key
// token that will hold the second key) adds, with a second key, the usages
// that fit its kind (key and data encipherment for RSA, key agreement and its
// limits for EC) to the key usage of the request. Pem: the PEM text
// ("CERTIFICATE REQUEST"), else the DER in base64 in lines of 64 characters.
// Raises Exception without a certificate and its key or when signing fails.
std::string MakeCertRequest(const TCertWrapper &W, bool Pem, const std::string &EncryptionKey = {},
                            int EncryptionKeyUsage = 0);

// The public key of a key file's text (a SubjectPublicKeyInfo in PEM,
// "PUBLIC KEY", or DER) as DER. Raises Exception when it holds none.
std::string ReadPublicKeyFile(const std::string &Data);
