#pragma once
// X.509 certificates decoded from DER through OpenSSL: the fields the TLS
// client needs (the subject's public key, the names, the serial number) and
// the key itself for signature checks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "crypto/public_keys.h"
#include "platform/object.h"

// The kinds of subject key the program tells apart.
enum TX509KeyKind { xkUnknown, xkRSA, xkRSAPSS, xkEC };

class TX509Certificate : public TObject {
public:
  ~TX509Certificate() override;
  TX509Certificate(const TX509Certificate &) = delete;
  TX509Certificate &operator=(const TX509Certificate &) = delete;

  // The RSA encryption object of the subject key (mode and key loaded by the
  // caller from subjectPublicKey); present for every certificate.
  std::unique_ptr<TPublicKeyAlgorithm> subjectPublicKeyAlgorithm;
  // The contents of the subjectPublicKey BIT STRING (without the unused-bits byte).
  std::string subjectPublicKey;
  // The names as "key=value" parts, in order.
  std::vector<std::string> subject, issuer;

  // The serial number in upper-case hexadecimal.
  std::string SerialNumberCaption() const;
  // The short name of the key's algorithm ("rsaEncryption", "id-ecPublicKey").
  std::string SubjectPublicKeyAlgorithmCaption() const;
  int PublicKeyBits() const;
  TX509KeyKind KeyKind() const;
  // For an EC key, the curve's TLS group number (23 for P-256), else 0.
  int CurveGroup() const;
  // The subject key (owned by the certificate).
  EVP_PKEY *PublicKey() const { return fKey; }
  X509 *Handle() const { return fCert; }

private:
  friend std::unique_ptr<TX509Certificate> DecodeX509Certificate(const void *, std::size_t, std::size_t &);
  TX509Certificate() = default;
  X509 *fCert = nullptr;
  EVP_PKEY *fKey = nullptr;
};

// Decodes one DER certificate at Position of Data (Size bytes in all) and
// moves Position past it; nullptr (Position unchanged) when the bytes there
// are not a certificate with a usable key.
std::unique_ptr<TX509Certificate> DecodeX509Certificate(const void *Data, std::size_t Size, std::size_t &Position);
