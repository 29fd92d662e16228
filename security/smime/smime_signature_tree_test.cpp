// Counter-signatures on a message openssl cms signed: the counter-signers
// are read from the signer's unsigned attributes, checked, shown as children
// of their signer in the signature window's rows (a nested one below its
// own), and leave the message's verdict alone. openssl reads the
// counter-signed message back, and its counter-signature checks with
// openssl dgst.

#include "security/smime/smime_signature_tree.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "crypto/cms_test_support.h"
#include "platform/utf.h"

using namespace cms_test;

namespace {

// The line ends are CRLF already, and Sign passes -binary, so openssl signs exactly the bytes that
// Verify later hands over as content.
const std::string kEntity = "Content-Type: text/plain; charset=us-ascii\r\n\r\nCounter-signed.\r\n";
constexpr std::time_t kCounterTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Holds one parsed message for its lifetime. The pointers OpenSSL returns from its get0 calls
// belong to Cms and end with it.
struct TCms {
  explicit TCms(const std::string &Der) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(Der.data());
    Cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Der.size()));
  }
  ~TCms() { CMS_ContentInfo_free(Cms); }
  // Sign makes messages with a single signer, so index 0 is that signer.
  CMS_SignerInfo *Signer() const { return sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(Cms), 0); }
  // A counter-signature signs these bytes, the signer's signature value, and not the message
  // content.
  std::string SignatureValue() const {
    ASN1_OCTET_STRING *s = CMS_SignerInfo_get0_signature(Signer());
    return std::string(reinterpret_cast<const char *>(s->data), static_cast<std::size_t>(s->length));
  }
  // The message with the SignerInfos added to its first signer as counter-signatures.
  std::string With(const std::vector<std::string> &Counters) {
    // Each string is a whole DER SignerInfo, stored as one SEQUENCE value of the attribute. Cms
    // itself is changed, so a second call would add to the counter-signatures of the first.
    for (const std::string &c : Counters)
      CMS_unsigned_add1_attr_by_NID(Signer(), NID_pkcs9_countersignature, V_ASN1_SEQUENCE, c.data(),
                                    static_cast<int>(c.size()));
    // With a null pointer i2d allocates the buffer itself, which is why it is copied and then
    // given back with OPENSSL_free.
    unsigned char *out = nullptr;
    const int n = i2d_CMS_ContentInfo(Cms, &out);
    std::string der(reinterpret_cast<char *>(out), static_cast<std::size_t>(n));
    OPENSSL_free(out);
    return der;
  }
  CMS_ContentInfo *Cms;
};

class CounterSignatures : public ::testing::Test {
protected:
  // Sets the two process-wide hooks the verification reads, the trusted roots and the clock,
  // before each test. If the shared CA could not be made, the test stops here.
  void SetUp() override {
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    const std::string ca = ReadFile(SharedCA().Path("ca.pem"));
    // The PEM text is captured by value because ca goes out of scope when SetUp returns.
    SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
    fSavedClock = SmimeVerifyClock();
    X509 *x = SharedCA().Cert("rsa");
    struct tm tm {};
    ASN1_TIME_to_tm(X509_get0_notBefore(x), &tm);
    // The clock stands one day (86400 seconds) after the start of the rsa certificate's validity,
    // so the decoder's verdict does not depend on the day the test runs.
    const std::time_t inside = timegm(&tm) + 86400;
    X509_free(x);
    SmimeVerifyClock() = [inside] { return inside; };
    WriteFile(Path("entity.txt"), kEntity);
  }
  // Both hooks outlive the fixture, so they are reset here; otherwise later tests in the same
  // process would run with this CA and this fixed clock.
  void TearDown() override {
    SmimeTrustedRoots() = nullptr;
    SmimeVerifyClock() = fSavedClock;
  }
  std::string Path(const std::string &Name) { return Dir / Name; }
  // A detached signature of rsa made by openssl cms; Extra: a certificate it carries besides.
  std::string Sign(const std::string &Extra) {
    // Without -nodetach the DER output carries no content, so the verification has to get the
    // entity separately.
    std::vector<std::string> cmd = {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", Path("entity.txt"),
                                    "-signer", SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key"),
                                    "-out", Path("sig.der")};
    // With Extra empty the message carries only the signer's certificate, which is how the case of
    // an unknown counter-signer is made.
    if (!Extra.empty()) cmd.insert(cmd.end(), {"-certfile", SharedCA().Path(Extra + ".pem")});
    int rc = 0;
    const std::string log = RunTool(cmd, &rc);
    EXPECT_EQ(rc, 0) << log;
    return ReadFile(Path("sig.der"));
  }
  // Returns the DER SignerInfo in which Who signs Value, with kCounterTime as its signing time.
  // Unsigned is an encoded attribute to attach, such as a nested counter-signature. The
  // certificate and key are owned here and freed once the SignerInfo is built.
  std::string Counter(const std::string &Value, const std::string &Who, const std::string &Unsigned = {}) {
    X509 *x = SharedCA().Cert(Who);
    EVP_PKEY *k = SharedCA().Key(Who);
    std::string der = CounterSignerInfo(Value, x, k, kCounterTime, Unsigned);
    X509_free(x);
    EVP_PKEY_free(k);
    return der;
  }
  // The sender address is that of the rsa signer. The returned result is separate from the
  // streams, which end with this call.
  std::unique_ptr<TPKCS7VerifyResultInt> Verify(const std::string &Der) {
    TMemoryStream sig(Der), content(kEntity);
    std::vector<std::string> senders = {"rsa@example.org"};
    return Decoder.VerifyPKCS7(&content, sig, 0, &senders, nullptr);
  }
  TSecureMailDecoderInt Decoder;
  TTempDir Dir{"countersign"};
  // SetUp stores the clock found on entry here and TearDown puts it back.
  std::function<std::time_t()> fSavedClock;
};

// Runs one message per case through signing, counter-signing, verification and row building. The
// message's own signature is good in each case, so only the counter-signer's result and row may
// differ.
TEST_F(CounterSignatures, CounterSignersAreCheckedAndShownBelowTheirSigner) {
  struct TCase {
    const char *Name;
    std::string Carried;  // the certificate the message carries besides the signer's
    bool Tampered;        // the counter-signature signs another value
    int Result;
    const char16_t *IssuedTo;
  } cases[] = {
      {"good", "ec", false, psrOK, u"EC Recipient"},
      {"signs another value", "ec", true, psrSignatureError, u"EC Recipient"},
      {"certificate not carried", "", false, psrCertNotFound, u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCms cms(Sign(c.Carried));
    const std::string value = cms.SignatureValue();
    // The added x gives the counter-signature a digest that does not fit the real signature value.
    // The SignerInfo is otherwise well formed, so the failure shows up as psrSignatureError and
    // not as a parse error.
    const std::string der = cms.With({Counter(c.Tampered ? value + "x" : value, "ec")});
    auto r = Verify(der);
    EXPECT_EQ(r->FCode, pvrVerified) << "a counter-signature does not change the verdict";
    ASSERT_EQ(r->Signers.size(), 1u);
    ASSERT_EQ(r->Signers[0].CounterSignatures.size(), 1u);
    const TPKCS7Signer &counter = r->Signers[0].CounterSignatures[0];
    EXPECT_EQ(counter.SignerResult, c.Result);
    // The signing time and the issuer come from the SignerInfo itself, so they are expected even
    // when the certificate is missing.
    EXPECT_EQ(counter.SigningTime, kCounterTime);
    EXPECT_NE(counter.Issuer.find("Pellam Test CA"), std::string::npos);

    const std::vector<TSignatureRow> rows = BuildSignatureRows(*r);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(SignatureRowsNest(rows));
    ASSERT_EQ(rows[0].Children.size(), 1u);
    EXPECT_FALSE(rows[0].Children[0].IsTimestamp);
    EXPECT_EQ(rows[0].Children[0].Status, SignerResultText(c.Result));
    EXPECT_EQ(rows[0].Children[0].IssuedTo, c.IssuedTo);
    // The row has certificate bytes exactly when the message carried the ec certificate; in the
    // third case both sides of the comparison are true.
    EXPECT_EQ(rows[0].Children[0].CertDer.empty(), c.Carried.empty());
  }
}

TEST_F(CounterSignatures, ACounterSignatureOfACounterSignatureNestsBelowIt) {
  TCms cms(Sign("ec"));
  // The inner one (ECDSA) signs the outer one's signature; the outer one is
  // RSA PKCS #1 v1.5, so it signs the same bytes again with the inner one attached.
  const std::string plain = Counter(cms.SignatureValue(), "rsa");
  const std::string inner = Counter(SignatureOfSignerInfo(plain), "ec");
  const std::string outer = Counter(cms.SignatureValue(), "rsa", CounterSignatureAttribute(inner));
  // The two can only be equal because the signing time is fixed as well and unsigned attributes
  // are outside the signature. If they differed, inner would sign a value that is not in the
  // message.
  ASSERT_EQ(SignatureOfSignerInfo(outer), SignatureOfSignerInfo(plain));
  auto r = Verify(cms.With({outer}));
  ASSERT_EQ(r->Signers.size(), 1u);
  ASSERT_EQ(r->Signers[0].CounterSignatures.size(), 1u);
  const TPKCS7Signer &first = r->Signers[0].CounterSignatures[0];
  EXPECT_EQ(first.SignerResult, psrOK);
  ASSERT_EQ(first.CounterSignatures.size(), 1u);
  EXPECT_EQ(first.CounterSignatures[0].SignerResult, psrOK);
  const std::vector<TSignatureRow> rows = BuildSignatureRows(*r);
  ASSERT_EQ(rows[0].Children.size(), 1u);
  EXPECT_EQ(rows[0].Children[0].IssuedTo, u"RSA Recipient");
  ASSERT_EQ(rows[0].Children[0].Children.size(), 1u);
  EXPECT_EQ(rows[0].Children[0].Children[0].IssuedTo, u"EC Recipient");
  // The counter-signers' certificates are there for the chains the window shows.
  const std::vector<std::string> aux = SignatureAuxCerts(*r);
  // One entry each for the message signer, the outer and the inner counter-signer makes three,
  // besides what the message carries. The rsa certificate may repeat, so the test sets a lower
  // bound and not an exact number.
  EXPECT_GE(aux.size(), 3u);
}

// Checks the encoding against an independent reader: first the message as a whole, then the
// attribute's presence, then the counter-signature by itself with plain digest and key operations.
TEST_F(CounterSignatures, OpensslReadsTheCounterSignedMessageAndChecksTheCounterSignature) {
  TCms cms(Sign("ec"));
  const std::string counter = Counter(cms.SignatureValue(), "ec");
  WriteFile(Path("countered.der"), cms.With({counter}));
  int rc = 0;
  std::string log = RunTool({"openssl", "cms", "-verify", "-inform", "DER", "-in", Path("countered.der"), "-binary",
                             "-content", Path("entity.txt"), "-CAfile", SharedCA().Path("ca.pem"), "-purpose", "any",
                             "-out", Path("v.out")},
                            &rc);
  EXPECT_EQ(rc, 0) << log;
  // The verification above says nothing about the unsigned attribute, so the printed structure is
  // searched for its name.
  log = RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", Path("countered.der")}, &rc);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("countersignature"), std::string::npos) << log;

  // The counter-signature's own signature, over its signed attributes as a
  // DER SET, checks with the counter-signer's public key.
  TDerReader outer(reinterpret_cast<const std::uint8_t *>(counter.data()), counter.size());
  TDerItem si, item;
  // A SignerInfo is a SEQUENCE (0x30); its fields are then read one after another from the value.
  ASSERT_TRUE(outer.Expect(0x30, si));
  TDerReader r(si.Value, si.Length);
  std::string attrs;
  while (r.Next(item))
    if (item.Tag == 0xA0) attrs = DerTLV(0x31, std::string(reinterpret_cast<const char *>(item.Value), item.Length));
  // In the SignerInfo the signed attributes have the implicit tag 0xA0, but the signature covers
  // them under the SET tag 0x31. Only the tag differs, so the loop wraps the same value bytes
  // again; without that the digest would not match.
  ASSERT_FALSE(attrs.empty());
  WriteFile(Path("attrs.der"), attrs);
  WriteFile(Path("sig.bin"), SignatureOfSignerInfo(counter));
  // openssl dgst -verify needs a public key, so it is derived from the private key file.
  RunTool({"openssl", "pkey", "-in", SharedCA().Path("ec.key"), "-pubout", "-out", Path("ec.pub")}, &rc);
  ASSERT_EQ(rc, 0);
  log = RunTool({"openssl", "dgst", "-sha256", "-verify", Path("ec.pub"), "-signature", Path("sig.bin"),
                 Path("attrs.der")},
                &rc);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("Verified OK"), std::string::npos) << log;
}

}  // namespace
