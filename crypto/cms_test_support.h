#pragma once
// Test support for the CMS code: a test CA made with openssl req in a
// temporary folder from the keys of testdata/cms, issuing RSA 2048, P-256 and P-384 certificates (with their
// e-mail addresses), made once per test binary; and the wrappers, keys and
// DER forms the tests hand to the crypto interface.

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/crypto_test_support.h"
#include "crypto/der_codec.h"
#include "tests/support/temp_dir.h"

namespace cms_test {

using crypto_test::ReadFile;
using crypto_test::RunTool;
using crypto_test::WriteFile;

class TTestCA {
public:
  // The keys come from testdata/cms (testdata/cms/make_keys.sh), so that no
  // test waits for RSA key generation; the certificates are issued here.
  TTestCA() {
    const std::string keys = std::string(PELLAM_TESTDATA_DIR) + "/cms/";
    Run({"openssl", "req", "-x509", "-key", keys + "ca.key", "-days", "3650", "-subj", "/CN=Pellam Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
         "-out", Path("ca.pem")});
    WriteFile(Path("ca.key"), ReadFile(keys + "ca.key"));
    Issue("rsa", keys + "rsa.key", "/CN=RSA Recipient/emailAddress=rsa@example.org", "01");
    Issue("ec", keys + "ec.key", "/CN=EC Recipient/emailAddress=ec@example.org", "02");
    Issue("ec384", keys + "ec384.key", "/CN=P-384 Recipient/emailAddress=ec384@example.org", "04");
  }
  std::string Path(const std::string &Name) const { return Dir / Name; }
  // Issues NAME.pem from the CA for the key in KeyFile (copied to NAME.key).
  // Ext: the certificate's extensions (an openssl extension file's lines).
  void Issue(const std::string &Name, const std::string &KeyFile, const std::string &Subject,
             const std::string &Serial,
             const std::string &Ext = "keyUsage=digitalSignature,keyEncipherment,keyAgreement\n"
                                      "extendedKeyUsage=emailProtection\n") {
    WriteFile(Path(Name + ".key"), ReadFile(KeyFile));
    Run({"openssl", "req", "-new", "-key", Path(Name + ".key"), "-subj", Subject, "-out", Path(Name + ".csr")});
    WriteFile(Path(Name + ".ext"), Ext);
    Run({"openssl", "x509", "-req", "-in", Path(Name + ".csr"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
         "-set_serial", "0x" + Serial, "-days", "3650", "-extfile", Path(Name + ".ext"), "-out", Path(Name + ".pem")});
  }
  void Run(const std::vector<std::string> &Args) {
    int rc = 0;
    Log += RunTool(Args, &rc);
    Ok = Ok && rc == 0;
  }
  // NAME.pem with an X9.42 Diffie-Hellman key (RFC 5114 group), which only
  // static-static key agreement can use; its key in NAME.key.
  void IssueDh(const std::string &Name, const std::string &Subject, const std::string &Serial) {
    Run({"openssl", "genpkey", "-algorithm", "DHX", "-pkeyopt", "dh_rfc5114:2", "-out", Path(Name + ".key")});
    Run({"openssl", "pkey", "-in", Path(Name + ".key"), "-pubout", "-out", Path(Name + ".pub")});
    Run({"openssl", "req", "-new", "-key", Path("ec.key"), "-subj", Subject, "-out", Path(Name + ".csr")});
    WriteFile(Path(Name + ".ext"), "keyUsage=keyAgreement\n");
    Run({"openssl", "x509", "-req", "-in", Path(Name + ".csr"), "-force_pubkey", Path(Name + ".pub"), "-CA",
         Path("ca.pem"), "-CAkey", Path("ca.key"), "-set_serial", "0x" + Serial, "-days", "3650", "-extfile",
         Path(Name + ".ext"), "-out", Path(Name + ".pem")});
  }
  // A certificate of the CA for a 256-bit RSA key (public only), too small to
  // carry a 32-byte session key under PKCS #1 v1.5; the caller frees it.
  X509 *SmallKeyCert(const std::string &Email, long Serial) const {
    BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *e = BN_new();
    BN_CTX *bn = BN_CTX_new();
    BN_generate_prime_ex(p, 128, 0, nullptr, nullptr, nullptr);
    BN_generate_prime_ex(q, 128, 0, nullptr, nullptr, nullptr);
    BN_mul(n, p, q, bn);
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *pc = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *small = nullptr;
    if (EVP_PKEY_fromdata_init(pc) != 1 || EVP_PKEY_fromdata(pc, &small, EVP_PKEY_PUBLIC_KEY, params) != 1) small = nullptr;
    X509 *x = X509_new(), *ca = Cert("ca");
    EVP_PKEY *caKey = Key("ca");
    ASN1_INTEGER_set(X509_get_serialNumber(x), Serial);
    X509_set_issuer_name(x, X509_get_subject_name(ca));
    X509_NAME *subject = X509_NAME_new();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Small Key"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "emailAddress", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(Email.c_str()), -1, -1, 0);
    X509_set_subject_name(x, subject);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    if (!small || !X509_set_pubkey(x, small) || X509_sign(x, caKey, EVP_sha256()) <= 0) {
      X509_free(x);
      x = nullptr;
    }
    X509_NAME_free(subject);
    X509_free(ca);
    EVP_PKEY_free(caKey), EVP_PKEY_free(small);
    EVP_PKEY_CTX_free(pc);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(p), BN_free(q), BN_free(n), BN_free(e);
    BN_CTX_free(bn);
    return x;
  }
  // A new reference of a PEM certificate (the caller frees it).
  X509 *Cert(const std::string &Name) const {
    BIO *b = BIO_new_file(Path(Name + ".pem").c_str(), "r");
    X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return x;
  }
  EVP_PKEY *Key(const std::string &Name) const {
    BIO *b = BIO_new_file(Path(Name + ".key").c_str(), "r");
    EVP_PKEY *k = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return k;
  }
  // A wrapper with the certificate and its key.
  std::unique_ptr<TCertWrapper> Wrapper(const std::string &Name, bool WithKey = true) const {
    auto w = std::make_unique<TCertWrapper>();
    w->SetCert(Cert(Name));
    if (WithKey) w->SetKey(Key(Name));
    return w;
  }

  TTempDir Dir{"cms"};
  std::string Log;
  bool Ok = true;
};

// A counter-signature over SignedValue (a signer's signature value) as a
// DER SignerInfo: SHA-256, signed attributes messageDigest and signingTime
// (UTCTime of SigningTime), the key's RSA PKCS #1 v1.5 or ECDSA signature;
// UnsignedAttrs, when given, the contents of its unsigned attributes.
inline std::string CounterSignerInfo(const std::string &SignedValue, X509 *Cert, EVP_PKEY *Key,
                                     std::time_t SigningTime, const std::string &UnsignedAttrs = std::string()) {
  auto der = [](int n, unsigned char *bytes) {
    std::string out(reinterpret_cast<char *>(bytes), static_cast<std::size_t>(n > 0 ? n : 0));
    OPENSSL_free(bytes);
    return out;
  };
  unsigned char *buf = nullptr;
  int n = i2d_X509_NAME(X509_get_issuer_name(Cert), &buf);
  const std::string issuer = der(n, buf);
  buf = nullptr;
  n = i2d_ASN1_INTEGER(X509_get0_serialNumber(Cert), &buf);
  const std::string serial = der(n, buf);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(SignedValue.data(), SignedValue.size(), digest, &len, EVP_sha256(), nullptr);
  struct tm tm {};
  gmtime_r(&SigningTime, &tm);
  char utc[16];
  std::strftime(utc, sizeof utc, "%y%m%d%H%M%SZ", &tm);
  std::vector<std::string> attrs = {
      DerTLV(0x30, DerOid("1.2.840.113549.1.9.4") +
                       DerTLV(0x31, DerTLV(0x04, std::string(reinterpret_cast<char *>(digest), len)))),
      DerTLV(0x30, DerOid("1.2.840.113549.1.9.5") + DerTLV(0x31, DerTLV(0x17, utc)))};
  std::sort(attrs.begin(), attrs.end());  // DER orders a SET OF by encoding
  const std::string set = attrs[0] + attrs[1];
  const std::string signedPart = DerTLV(0x31, set);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  std::size_t sigLen = 0;
  std::string signature;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, Key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &sigLen, reinterpret_cast<const unsigned char *>(signedPart.data()),
                     signedPart.size()) == 1) {
    signature.resize(sigLen);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &sigLen,
                   reinterpret_cast<const unsigned char *>(signedPart.data()), signedPart.size());
    signature.resize(sigLen);
  }
  EVP_MD_CTX_free(ctx);
  const bool rsa = EVP_PKEY_get_base_id(Key) == EVP_PKEY_RSA;
  const std::string sigAlg = rsa ? DerTLV(0x30, DerOid("1.2.840.113549.1.1.11") + std::string("\x05\x00", 2))
                                 : DerTLV(0x30, DerOid("1.2.840.10045.4.3.2"));
  return DerTLV(0x30, DerTLV(0x02, std::string("\x01", 1)) + DerTLV(0x30, issuer + serial) +
                          DerTLV(0x30, DerOid("2.16.840.1.101.3.4.2.1")) + DerTLV(0xA0, set) + sigAlg +
                          DerTLV(0x04, signature) +
                          (UnsignedAttrs.empty() ? std::string() : DerTLV(0xA1, UnsignedAttrs)));
}

// The unsigned attribute countersignature holding the SignerInfos.
inline std::string CounterSignatureAttribute(const std::string &SignerInfos) {
  return DerTLV(0x30, DerOid("1.2.840.113549.1.9.6") + DerTLV(0x31, SignerInfos));
}

// The signature value of a SignerInfo given as DER (the OCTET STRING's contents).
inline std::string SignatureOfSignerInfo(const std::string &Der) {
  TDerReader outer(reinterpret_cast<const std::uint8_t *>(Der.data()), Der.size());
  TDerItem si, item;
  if (!outer.Expect(0x30, si)) return std::string();
  TDerReader r(si.Value, si.Length);
  while (r.Next(item))
    if (item.Tag == 0x04) return std::string(reinterpret_cast<const char *>(item.Value), item.Length);
  return std::string();
}

// The CA of the test binary, made on first use.
inline TTestCA &SharedCA() {
  static TTestCA ca;
  return ca;
}

}  // namespace cms_test
