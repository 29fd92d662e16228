// Generated certificates checked by the openssl command: a root that
// verifies itself, its names and key usages, names that cannot be encoded,
// and requests for a held key in both forms.

#include "crypto/cert_generate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/pki_test_support.h"

namespace {

using namespace pki_test;

// 2026-03-01 00:00:00 UTC: the certificate's start, and the time openssl checks it at.
constexpr std::time_t kNow = 1772323200;

// The PEM text of a certificate, by way of a memory BIO. BIO_get_mem_data only lends a pointer
// into the BIO's own buffer, which has no terminating zero to rely on, so the string is copied out
// by length before BIO_free.
std::string Pem(X509 *Cert) {
  BIO *b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, Cert);
  char *data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  std::string s(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

// One file serves as both the -CAfile and the certificate to verify, so a zero exit code means
// that the certificate is accepted as trust anchor and as end certificate for the mail purpose
// asked for. The other runs look at its dates and its printed text.
TEST(CertGenerate, TheCertificateIsItsOwnRootForMailWithItsKey) {
  TTempDir dir("cert-generate");
  // Two e-mail attributes stand before the common name, so the test sees whether the order is kept
  // and whether both addresses reach the alternative names. The accented letter has to come out as
  // UTF-8.
  const std::vector<TCertNameAttr> name = {{NID_pkcs9_emailAddress, u"ann@example.org"},
                                           {NID_pkcs9_emailAddress, u"ann.lee@example.com"},
                                           {NID_commonName, u"Ann Lée"}};
  std::unique_ptr<TCertWrapper> w = GenerateSelfSignedCert(name, nullptr, kNow, nullptr);
  ASSERT_TRUE(w && w->HasCert() && w->HasPrivateKey());
  EXPECT_EQ(X509_check_private_key(w->Cert(), w->Key()), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(w->Key()), kGeneratedKeyBits);
  const std::string file = dir / "own.pem";
  WriteFile(file, Pem(w->Cert()));

  int rc = -1;
  // One day (86400 seconds) after the start. With -attime the outcome does not depend on the day
  // the test is run.
  const std::string at = std::to_string(kNow + 86400);
  std::string out = RunTool({"openssl", "verify", "-attime", at, "-purpose", "smimesign", "-CAfile", file, file}, &rc);
  EXPECT_EQ(rc, 0) << out;
  out = RunTool({"openssl", "verify", "-attime", at, "-purpose", "smimeencrypt", "-CAfile", file, file}, &rc);
  EXPECT_EQ(rc, 0) << out;
  // Before its start it is not valid yet.
  out = RunTool({"openssl", "verify", "-attime", std::to_string(kNow - 86400), "-CAfile", file, file}, &rc);
  EXPECT_NE(rc, 0) << out;

  out = RunTool({"openssl", "x509", "-in", file, "-noout", "-text", "-nameopt", "utf8,sep_comma_plus_space"}, &rc);
  ASSERT_EQ(rc, 0) << out;
  // The literal is split after \xa9 because a hexadecimal escape takes in every hexadecimal digit
  // that follows it: with the "e" attached it would be one value too large for a char.
  EXPECT_NE(out.find("emailAddress=ann@example.org, emailAddress=ann.lee@example.com, CN=Ann L\xc3\xa9" "e"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << out;
  EXPECT_NE(out.find("email:ann@example.org, email:ann.lee@example.com"), std::string::npos) << out;
  EXPECT_NE(out.find("Key Encipherment"), std::string::npos) << out;
  EXPECT_NE(out.find("E-mail Protection"), std::string::npos) << out;
  EXPECT_NE(out.find("Subject Key Identifier"), std::string::npos) << out;
  // The tool pads the day to two columns, hence the two spaces before the 1.
  EXPECT_NE(out.find("Not Before: Mar  1 00:00:00 2026 GMT"), std::string::npos) << out;

  // Two generations never share a serial number.
  std::unique_ptr<TCertWrapper> again = GenerateSelfSignedCert(name, nullptr, kNow, nullptr);
  // Name and start time are the same as before. Issuer and serial number identify a certificate,
  // and ImportCertificatesFromFiles drops one whose pair it already holds, so with equal serial
  // numbers the second certificate would vanish in an import.
  ASSERT_TRUE(again);
  EXPECT_NE(again->SerialNumber(), w->SerialNumber());
  // SerialNumber gives two hexadecimal digits for a byte, so a full 16-byte number is 32
  // characters long.
  EXPECT_GE(w->SerialNumber().size(), 31u);
}

// A country name is limited to two letters and "Germany" has seven. NID_undef is 0, the value a
// TCertNameAttr has when its Nid is never set, so an attribute left without a kind is refused too.
// Each case must throw rather than give a certificate with a part of the name missing.
TEST(CertGenerate, ANameThatDoesNotEncodeIsRefused) {
  const struct {
    const char *Case;
    std::vector<TCertNameAttr> Name;
  } cases[] = {
      {"a country of more than two letters", {{NID_countryName, u"Germany"}, {NID_commonName, u"Ann"}}},
      {"an unknown kind", {{NID_undef, u"Ann"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    EXPECT_THROW(GenerateSelfSignedCert(c.Name, nullptr, kNow, nullptr), Exception);
  }
}

// The same wrapper yields a PEM and a base64 request. The base64 is decoded to a DER file first,
// so that one loop can put the same questions to both forms.
TEST(CertGenerate, ARequestInEitherFormCarriesTheSubjectAndVerifies) {
  TTempDir dir("cert-request");
  std::unique_ptr<TCertWrapper> w =
      GenerateSelfSignedCert({{NID_pkcs9_emailAddress, u"ann@example.org"}, {NID_commonName, u"Ann"}}, nullptr, kNow,
                             nullptr);
  ASSERT_TRUE(w);
  const std::string pem = MakeCertRequest(*w, true);
  // Searching backwards from position 0 can match only at the start of the text, which makes this
  // a test of the prefix.
  ASSERT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u) << pem;
  WriteFile(dir / "req.pem", pem);
  const std::string base64 = MakeCertRequest(*w, false);
  EXPECT_EQ(base64.find("-----"), std::string::npos) << base64;
  WriteFile(dir / "req.b64", base64);
  int rc = -1;
  std::string out = RunTool({"openssl", "base64", "-d", "-in", dir / "req.b64", "-out", dir / "req.der"}, &rc);
  ASSERT_EQ(rc, 0) << out;

  for (const auto &[file, form] : {std::pair{dir / "req.pem", "PEM"}, std::pair{dir / "req.der", "DER"}}) {
    SCOPED_TRACE(form);
    out = RunTool({"openssl", "req", "-in", file, "-inform", form, "-verify", "-noout", "-text"}, &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("verify OK"), std::string::npos) << out;
    // No -nameopt is passed here, so the tool's default style applies, with spaces around the
    // equals sign, unlike in the first test.
    EXPECT_NE(out.find("emailAddress = ann@example.org, CN = Ann"), std::string::npos) << out;
    EXPECT_NE(out.find("E-mail Protection"), std::string::npos) << out;
  }
  // No key, no request.
  TCertWrapper bare;
  // SetCert takes over the reference it is given and the wrapper's destructor frees it. The
  // duplicate gives this wrapper a certificate of its own; with w->Cert() itself both wrappers
  // would free the same reference.
  bare.SetCert(X509_dup(w->Cert()));
  EXPECT_THROW(MakeCertRequest(bare, true), Exception);
}

// The key pair comes from the openssl tool, and its DER public key is the reference value: both
// for what ReadPublicKeyFile returns and for the bytes found in the request.
TEST(CertGenerate, AnEncryptionKeyFromAFileGoesIntoTheRequestAsItsAlternativePublicKey) {
  TTempDir dir("cert-request-key");
  int rc = -1;
  std::string out = RunTool({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                             dir / "enc.key"},
                            &rc);
  ASSERT_EQ(rc, 0) << out;
  out = RunTool({"openssl", "pkey", "-in", dir / "enc.key", "-pubout", "-out", dir / "enc.pub"}, &rc);
  ASSERT_EQ(rc, 0) << out;
  out = RunTool({"openssl", "pkey", "-in", dir / "enc.key", "-pubout", "-outform", "DER", "-out", dir / "enc.der"},
                &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::string der = ReadFile(dir / "enc.der");
  // Both forms of the file give the same key.
  EXPECT_EQ(ReadPublicKeyFile(ReadFile(dir / "enc.pub")), der);
  EXPECT_EQ(ReadPublicKeyFile(der), der);
  // The last of the three is a private key in PEM. It must be refused as well, although a public
  // key could be derived from it.
  for (const std::string &bad : {std::string(), std::string("not a key"), ReadFile(dir / "enc.key")}) {
    SCOPED_TRACE(bad.substr(0, 30));
    EXPECT_THROW(ReadPublicKeyFile(bad), Exception);
  }

  std::unique_ptr<TCertWrapper> w = GenerateSelfSignedCert({{NID_commonName, u"Ann"}}, nullptr, kNow, nullptr);
  ASSERT_TRUE(w);
  WriteFile(dir / "req.pem", MakeCertRequest(*w, true, der));
  out = RunTool({"openssl", "req", "-in", dir / "req.pem", "-verify", "-noout", "-text"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("verify OK"), std::string::npos) << out;
  // The extension holds the key's SubjectPublicKeyInfo: its bytes as openssl
  // prints the extension's value.
  out = RunTool({"openssl", "asn1parse", "-in", dir / "req.pem"}, &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find(":2.5.29.72"), std::string::npos) << out;
  std::string hex;
  // Two digits a byte, high half first: the leading 0x30 of the outer SEQUENCE becomes "30". The
  // 24 bytes give 48 digits, expected directly after the tool's dump marker.
  for (unsigned char c : der.substr(0, 24)) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_NE(out.find("[HEX DUMP]:" + hex), std::string::npos) << out;
  // Not a key: no request.
  EXPECT_THROW(MakeCertRequest(*w, true, "not a key"), Exception);
}

// The certificate in use allows signing only, so any other usage in the request must come from the
// second key and the token's bits.
TEST(CertGenerate, TheTokensEncryptionKeyUsagesThatFitTheSecondKeyJoinTheRequestsKeyUsage) {
  TTempDir dir("cert-request-usage");
  int rc = -1;
  // A certificate that may only sign, with its key.
  std::string out = RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir / "sign.key",
                             "-subj", "/CN=Signer", "-days", "30", "-addext", "keyUsage=critical,digitalSignature",
                             "-out", dir / "sign.pem"},
                            &rc);
  ASSERT_EQ(rc, 0) << out;
  out = RunTool({"openssl", "x509", "-in", dir / "sign.pem", "-outform", "DER", "-out", dir / "sign.der"}, &rc);
  ASSERT_EQ(rc, 0) << out;
  // FromDer has no parameter for a password and decodes the key as a plain PKCS#8 structure, hence
  // -nocrypt and DER.
  out = RunTool({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", dir / "sign.key", "-outform", "DER", "-out",
                 dir / "sign.p8"},
                &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::string certDer = ReadFile(dir / "sign.der"), keyDer = ReadFile(dir / "sign.p8");
  std::unique_ptr<TCertWrapper> w =
      TCertWrapper::FromDer(std::vector<std::uint8_t>(certDer.begin(), certDer.end()),
                            TSecretBytes(keyDer.begin(), keyDer.end()), nullptr);
  ASSERT_TRUE(w);
  for (const char *kind : {"rsa", "ec"}) {
    out = RunTool({"openssl", "genpkey", "-algorithm", std::string(kind) == "rsa" ? "RSA" : "EC", "-pkeyopt",
                   std::string(kind) == "rsa" ? "rsa_keygen_bits:1024" : "ec_paramgen_curve:P-256", "-out",
                   dir / (std::string(kind) + ".key")},
                  &rc);
    ASSERT_EQ(rc, 0) << out;
    out = RunTool({"openssl", "pkey", "-in", dir / (std::string(kind) + ".key"), "-pubout", "-outform", "DER", "-out",
                   dir / (std::string(kind) + ".pub")},
                  &rc);
    ASSERT_EQ(rc, 0) << out;
  }
  const std::string rsaKey = ReadFile(dir / "rsa.pub"), ecKey = ReadFile(dir / "ec.pub");
  // Both bits are set, so for either kind of key one usage fits and the other must be dropped: RSA
  // keeps key encipherment, EC keeps key agreement. In the last two cases either the usage or the
  // key is absent, and nothing may be added.
  const int token = KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT;
  struct {
    const char *Name;
    std::string Key;
    int Usage;
    const char *KeyUsage;
  } cases[] = {
      {"an RSA key on the token", rsaKey, token, "Digital Signature, Key Encipherment\n"},
      {"an EC key on the token", ecKey, token, "Digital Signature, Key Agreement\n"},
      {"no token", rsaKey, 0, "Digital Signature\n"},
      {"no second key", std::string(), token, "Digital Signature\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir / "req.pem", MakeCertRequest(*w, true, c.Key, c.Usage));
    out = RunTool({"openssl", "req", "-in", dir / "req.pem", "-verify", "-noout", "-text"}, &rc);
    EXPECT_EQ(rc, 0) << out;
    const std::size_t at = out.find("X509v3 Key Usage: critical");
    ASSERT_NE(at, std::string::npos) << out;
    // The usages stand on the line below the heading, indented. The comparison runs from the first
    // character that is not a space up to and including the line feed, so a further usage behind
    // the expected ones fails the test too.
    const std::size_t line = out.find('\n', at) + 1;
    const std::size_t start = out.find_first_not_of(' ', line);
    EXPECT_EQ(out.substr(start, out.find('\n', start) + 1 - start), c.KeyUsage) << out;
  }
}

}  // namespace
