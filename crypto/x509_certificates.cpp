/*
 * Turns DER bytes into a certificate object and answers questions about its key, names and serial
 * number. DecodeX509Certificate is the only maker: it parses, takes the public key and copies the
 * key bits and names, so the object is complete or not returned at all. The captions and key
 * queries then read the two OpenSSL handles on demand, and the destructor releases both.
 */
#include "crypto/x509_certificates.h"

#include <climits>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "crypto/crypto_providers.h"

namespace {

std::vector<std::string> NameParts(const X509_NAME *Name) {
  std::vector<std::string> parts;
  const int count = X509_NAME_entry_count(Name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(Name, i);
    const ASN1_OBJECT *obj = X509_NAME_ENTRY_get_object(e);
    const ASN1_STRING *val = X509_NAME_ENTRY_get_data(e);
    const int nid = OBJ_obj2nid(obj);
    // A type OpenSSL has no number for becomes "?", and a value that cannot be converted becomes
    // empty, so each entry still yields one part, such as "CN=Test" or "?=Test".
    std::string key = nid != NID_undef ? OBJ_nid2sn(nid) : "?";
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, val);
    std::string value = n >= 0 ? std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)) : "";
    OPENSSL_free(utf8);
    parts.push_back(key + "=" + value);
  }
  return parts;
}

}  // namespace

TX509Certificate::~TX509Certificate() {
  // X509_get_pubkey gave fKey a reference of its own, so it is freed separately from the
  // certificate.
  EVP_PKEY_free(fKey);
  X509_free(fCert);
}

std::string TX509Certificate::SerialNumberCaption() const {
  BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(fCert), nullptr);
  std::string out;
  if (bn) {
    // BN_bn2hex writes whole bytes, so serial number 10 gives "0A".
    char *hex = BN_bn2hex(bn);
    if (hex) out = hex;
    OPENSSL_free(hex);
    BN_free(bn);
  }
  return out;
}

std::string TX509Certificate::SubjectPublicKeyAlgorithmCaption() const {
  const ASN1_OBJECT *obj = nullptr;
  // The object returned belongs to the certificate and must not be freed.
  X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT **>(&obj), nullptr, nullptr, nullptr,
                         X509_get_X509_PUBKEY(fCert));
  const int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
  return nid != NID_undef ? OBJ_nid2ln(nid) : "";
}

int TX509Certificate::PublicKeyBits() const { return fKey ? EVP_PKEY_get_bits(fKey) : 0; }

TX509KeyKind TX509Certificate::KeyKind() const {
  if (!fKey) return xkUnknown;
  if (EVP_PKEY_is_a(fKey, "RSA")) return xkRSA;
  if (EVP_PKEY_is_a(fKey, "RSA-PSS")) return xkRSAPSS;
  if (EVP_PKEY_is_a(fKey, "EC")) return xkEC;
  return xkUnknown;
}

int TX509Certificate::CurveGroup() const {
  if (KeyKind() != xkEC) return 0;
  char name[64] = {0};
  size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(fKey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) != 1) return 0;
  const std::string n(name, len);
  // The group name may be the OpenSSL or the NIST one, so both are accepted for each curve.
  if (n == "prime256v1" || n == "P-256") return 23;
  if (n == "secp384r1" || n == "P-384") return 24;
  if (n == "secp521r1" || n == "P-521") return 25;
  return 0;
}

std::unique_ptr<TX509Certificate> DecodeX509Certificate(const void *Data, std::size_t Size, std::size_t &Position) {
  LoadCryptoProviders();
  // Position is compared with Size before the subtraction, which would otherwise wrap round. The
  // LONG_MAX limit keeps the cast for d2i_X509 from overflowing.
  if (!Data || Position >= Size || Size - Position > LONG_MAX) return nullptr;
  const auto *start = static_cast<const unsigned char *>(Data) + Position;
  const unsigned char *p = start;
  X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(Size - Position));
  if (!cert) return nullptr;
  std::unique_ptr<TX509Certificate> c(new TX509Certificate);
  // From here c owns the certificate, so the early returns below free it.
  c->fCert = cert;
  c->fKey = X509_get_pubkey(cert);
  if (!c->fKey) return nullptr;
  const unsigned char *bits = nullptr;
  int bitsLen = 0;
  if (X509_PUBKEY_get0_param(nullptr, &bits, &bitsLen, nullptr, X509_get_X509_PUBKEY(cert)) != 1 || !bits)
    return nullptr;
  c->subjectPublicKey.assign(reinterpret_cast<const char *>(bits), static_cast<std::size_t>(bitsLen));
  c->subjectPublicKeyAlgorithm = std::make_unique<TPublicKeyAlgorithm>();
  c->subject = NameParts(X509_get_subject_name(cert));
  c->issuer = NameParts(X509_get_issuer_name(cert));
  // d2i_X509 moved p past the certificate: with Position 100 and 600 bytes read, Position becomes
  // 700. Bytes after it are left for the next call.
  Position += static_cast<std::size_t>(p - start);
  return c;
}
