// The internal decoder on messages that openssl made: detached and attached
// signatures, a signer certificate that only the address book holds, one
// that expired after signing, two signers with one of them untrusted, a
// sender who did not sign, the details' XML, and a signed message loaded by
// the content loader, which then shows as signed.

#include "security/smime/smime_decoder.h"
#include "security/smime/smime_cert_read.h"
#include "security/smime/smime_signature_tree.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/cms_test_support.h"
#include "crypto/smime_cert_services.h"
#include "model/content_loader.h"
#include "platform/utf.h"

using namespace cms_test;

namespace {

// One complete MIME entity with CR LF line ends. Tests compare the decoder's output with it byte
// for byte, so signing must not alter its line ends.
const std::string kEntity = "Content-Type: text/plain; charset=us-ascii\r\n\r\nSigned by openssl.\r\n";

// ASN.1 times are in UTC, so timegm is needed here; mktime would shift the result by the local
// time zone.
std::time_t AsTime(const ASN1_TIME *T) {
  struct tm tm {};
  ASN1_TIME_to_tm(T, &tm);
  return timegm(&tm);
}
std::time_t NotBeforeOf(X509 *X) { return AsTime(X509_get0_notBefore(X)); }
std::time_t NotAfterOf(X509 *X) { return AsTime(X509_get0_notAfter(X)); }

// Gives each test the test authority as the only trusted root and a fixed clock. Roots, clock and
// address book lookup are process-wide hooks, so a test may replace them freely and TearDown puts
// them back for the next one.
class SmimeDecoder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    const std::string ca = ReadFile(SharedCA().Path("ca.pem"));
    // The lambda keeps its own copy of the PEM text, because it is called after SetUp has
    // returned.
    SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
    // A fixed moment inside the validity of the certificates the run made,
    // whatever today's date is.
    fSavedClock = SmimeVerifyClock();
    X509 *x = SharedCA().Cert("rsa");
    // One day, 86400 seconds, after the certificate's validity begins.
    const std::time_t inside = NotBeforeOf(x) + 86400;
    X509_free(x);
    SmimeVerifyClock() = [inside] { return inside; };
    // The stranger signs its own certificate and so has no chain to the test authority. The files
    // stay in the shared directory, so the key is generated only when the certificate is not there
    // yet.
    if (ReadFile(SharedCA().Path("stranger.pem")).empty())
      RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
               "/CN=Stranger/emailAddress=stranger@example.org", "-days", "3650", "-keyout",
               SharedCA().Path("stranger.key"), "-out", SharedCA().Path("stranger.pem")});
    WriteFile(SharedCA().Path("entity.txt"), kEntity);
  }
  void TearDown() override {
    SmimeTrustedRoots() = nullptr;
    SmimeVerifyClock() = fSavedClock;
    AddrBookCertLookup() = nullptr;
  }
  // A DER SignedData of the entity made by openssl cms with the named signers.
  std::string Sign(const std::vector<std::string> &Signers, bool Detached, bool WithCerts = true) {
    // With -binary openssl signs the file's bytes as they are, so the signature covers exactly
    // kEntity.
    std::vector<std::string> cmd = {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in",
                                    SharedCA().Path("entity.txt"), "-out", SharedCA().Path("sig.der")};
    // openssl pairs each -inkey with the -signer before it, so the two options must stay next to
    // each other for every signer.
    for (const std::string &s : Signers)
      for (const std::string &a : {std::string("-signer"), SharedCA().Path(s + ".pem"), std::string("-inkey"),
                                   SharedCA().Path(s + ".key")})
        cmd.push_back(a);
    // openssl cms -sign makes a detached signature unless told otherwise.
    if (!Detached) cmd.push_back("-nodetach");
    if (!WithCerts) cmd.push_back("-nocerts");
    int rc = 0;
    const std::string log = RunTool(cmd, &rc);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(rc, 0) << log;
    return ReadFile(SharedCA().Path("sig.der"));
  }
  // For a detached signature kEntity is handed over as the signed content; for an attached one
  // nullptr makes the decoder use what the object carries. The default sender matches the "rsa"
  // certificate, so tests about other things get past the sender check.
  std::unique_ptr<TPKCS7VerifyResultInt> Verify(const std::string &Der, bool Detached,
                                                std::vector<std::string> Senders = {"rsa@example.org"},
                                                TStream *Out = nullptr) {
    TMemoryStream sig(Der), content(kEntity);
    return Decoder.VerifyPKCS7(Detached ? &content : nullptr, sig, 0, &Senders, Out);
  }
  TSecureMailDecoderInt Decoder;
  std::function<std::time_t()> fSavedClock;
};


}  // namespace

TEST_F(SmimeDecoder, DetachedAndAttachedSignaturesVerifyAndHandOutTheContent) {
  // The output must be the entity in both forms, although the decoder receives it as a separate
  // stream in one and has to extract it in the other.
  for (bool detached : {true, false}) {
    SCOPED_TRACE(detached);
    TMemoryStream out;
    auto r = Verify(Sign({"rsa"}, detached), detached, {"rsa@example.org"}, &out);
    EXPECT_EQ(r->FCode, pvrVerified) << Utf16ToUtf8(r->DisplayStringW());
    EXPECT_EQ(r->Code, 1);
    EXPECT_EQ(out.DataString(), kEntity);
    ASSERT_EQ(r->Signers.size(), 1u);
    EXPECT_EQ(r->Signers[0].Addresses, std::vector<std::string>{"rsa@example.org"});
    TMemoryStream cert;
    EXPECT_TRUE(r->GetFirstCertificate(cert));
  }
}

TEST_F(SmimeDecoder, ASignerCertificateOnlyInTheAddressBookIsFoundThere) {
  // Made without certificates, the object identifies its signer but does not hold the certificate.
  // The same bytes are checked twice, so only the lookup installed in between can explain the
  // change from pvrInvalid to pvrVerified.
  const std::string der = Sign({"rsa"}, true, false);
  EXPECT_EQ(Verify(der, true)->FCode, pvrInvalid) << "verified without the signer's certificate";
  AddrBookCertLookup() = [](const std::string &Address) {
    std::vector<std::unique_ptr<TX509RecipientCert>> found;
    if (Address == "rsa@example.org") {
      X509 *x = SharedCA().Cert("rsa");
      found.push_back(std::make_unique<TX509RecipientCert>(x));
      X509_free(x);
    }
    return found;
  };
  EXPECT_EQ(Verify(der, true)->FCode, pvrVerified);
}

TEST_F(SmimeDecoder, ACertificateThatExpiredAfterSigningGivesCodeEleven) {
  const std::string der = Sign({"rsa"}, true);
  X509 *x = SharedCA().Cert("rsa");
  // One day past the end of validity. The signature was made during this run, so its signing-time
  // attribute lies before expiry; that is the case which gives pvrExpired and Code 2 rather than
  // pvrInvalid.
  const std::time_t later = NotAfterOf(x) + 86400;
  X509_free(x);
  SmimeVerifyClock() = [later] { return later; };
  auto r = Verify(der, true);
  EXPECT_EQ(r->FCode, pvrExpired);
  EXPECT_EQ(r->Code, 2);
  EXPECT_NE(r->GetTextuallDetails().find("<Status>Expired</Status>"), std::string::npos);
}

TEST_F(SmimeDecoder, TwoSignersOneUntrustedIsInvalidInBothOrders) {
  // A good signer must not hide an untrusted one, whichever is named first. Both must still be
  // listed in Signers, so the internal decoder may not stop at the first failure as the system
  // decoder does.
  for (const auto &order : {std::vector<std::string>{"rsa", "stranger"}, std::vector<std::string>{"stranger", "rsa"}}) {
    SCOPED_TRACE(order[0]);
    auto r = Verify(Sign(order, true), true, {"rsa@example.org"});
    EXPECT_EQ(r->FCode, pvrInvalid);
    EXPECT_EQ(r->Signers.size(), 2u);
  }
}

TEST_F(SmimeDecoder, ASenderWhoDidNotSignGivesCodeFour) {
  EXPECT_EQ(Verify(Sign({"rsa"}, true), true, {"mallory@example.org"})->FCode, pvrSenderMismatch);
  // Sender addresses are compared without regard to case.
  EXPECT_EQ(Verify(Sign({"rsa"}, true), true, {"RSA@Example.org"})->FCode, pvrVerified);
}

TEST_F(SmimeDecoder, AGenuineSignatureOverAnotherContentTypeIsNoMessageSignature) {
  // The signed object is declared a time-stamp token's TSTInfo, not mail data.
  int rc = 0;
  // The signature and certificate are good and the sender matches, so only the declared content
  // type can cause the refusal.
  const std::string log = RunTool({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                   SharedCA().Path("entity.txt"), "-out", SharedCA().Path("typed.der"), "-signer",
                                   SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key"), "-econtent_type",
                                   "1.2.840.113549.1.9.16.1.4"},
                                  &rc);
  ASSERT_EQ(rc, 0) << log;
  TMemoryStream out;
  auto r = Verify(ReadFile(SharedCA().Path("typed.der")), false, {"rsa@example.org"}, &out);
  EXPECT_EQ(r->FCode, pvrWrongContentType);
  EXPECT_EQ(r->Code, 0);
  // Nothing may reach the output, or the caller could take the signed bytes for message content.
  EXPECT_EQ(out.GetSize(), 0);
  // The text shown to the user names the foreign type in dotted form.
  EXPECT_NE(Utf16ToUtf8(r->DisplayStringW()).find("(1.2.840.113549.1.9.16.1.4)"), std::string::npos);
}

// Signatures that gpgsm and openssl made into testdata/smime, checked under
// a clock inside (or past) the certificates' validity.
TEST(SmimeDecoderFixtures, EachSignatureGetsItsVerdict) {
  const std::string dir = std::string(PELLAM_TESTDATA_DIR) + "/smime/";
  const std::string ca = ReadFile(dir + "ca.pem"), entity = ReadFile(dir + "entity.txt");
  // Both assertions come before the hooks are replaced, so stopping here leaves the process-wide
  // state unchanged.
  ASSERT_FALSE(ca.empty());
  X509 *alice = ReadX509PemOrDer(ReadFile(dir + "alice.pem"));
  ASSERT_NE(alice, nullptr);
  // Both moments are derived from the fixture's certificate, one day inside its validity and one
  // day past it, so the outcome does not depend on the day of the run.
  const std::time_t inside = NotBeforeOf(alice) + 86400, after = NotAfterOf(alice) + 86400;
  X509_free(alice);
  const auto savedClock = SmimeVerifyClock();
  SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
  // At is the moment the verification clock shows for the case, and FCode the verdict expected
  // then.
  struct Case {
    const char *File;
    std::vector<std::string> Senders;
    std::time_t At;
    std::int32_t FCode;
  } cases[] = {
      {"alice-gpgsm.der", {"alice@example.org"}, inside, pvrVerified},
      {"alice-gpgsm.der", {"Alice@Example.ORG"}, inside, pvrVerified},
      {"mallory-gpgsm.der", {"mallory@example.org"}, inside, pvrVerified},
      // Mallory's valid certificate under Alice's From.
      {"mallory-gpgsm.der", {"alice@example.org"}, inside, pvrSenderMismatch},
      {"mallory-gpgsm.der", {"mallory@example.org", "alice@example.org"}, inside, pvrSenderMismatch},
      // Signed while the certificate was valid, checked after it expired.
      {"alice-gpgsm.der", {"alice@example.org"}, after, pvrExpired},
      {"alice-tstinfo.der", {"alice@example.org"}, inside, pvrWrongContentType},
  };
  TSecureMailDecoderInt decoder;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.File) + " from " + c.Senders.back() + (c.At == after ? " after expiry" : ""));
    // At is copied into the lambda, so the clock does not refer to the loop variable.
    SmimeVerifyClock() = [at = c.At] { return at; };
    TMemoryStream sig(ReadFile(dir + c.File)), out;
    auto r = decoder.VerifyPKCS7(nullptr, sig, 0, &c.Senders, &out);
    EXPECT_EQ(r->FCode, c.FCode) << Utf16ToUtf8(r->DisplayStringW());
    // pvrVerified gives 1, pvrExpired gives 2 and the other verdicts give 0.
    EXPECT_EQ(r->Code, c.FCode == pvrVerified ? 1 : c.FCode == pvrExpired ? 2 : 0);
    // The content goes out whenever no signature is invalid: not for another content type.
    EXPECT_EQ(out.DataString(), c.FCode == pvrWrongContentType ? "" : entity);
  }
  // This test does not use the fixture, so it has to put the hooks back itself.
  SmimeTrustedRoots() = nullptr;
  SmimeVerifyClock() = savedClock;
}

TEST_F(SmimeDecoder, DamagedOrUnsignedDataIsReportedAsUnparsable) {
  EXPECT_EQ(Verify("not cms at all", true)->FCode, pvrCannotParse);
  const std::string der = Sign({"rsa"}, true);
  // Half of the object still begins with a plausible header, but the length stated there runs past
  // the end of the data, so parsing has to fail.
  EXPECT_EQ(Verify(der.substr(0, der.size() / 2), true)->FCode, pvrCannotParse);
}

TEST_F(SmimeDecoder, DetailsAreWellFormedXml) {
  TPKCS7VerifyResultInt empty(pvrNoSignatures);
  // A result without signers must still give a complete document with an empty Info element.
  EXPECT_EQ(empty.GetTextuallDetails(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n</Info>\r\n");
  // The common name holds the three characters that XML treats specially in text. The certificate
  // reuses the key of "rsa", so no new key is generated.
  SharedCA().Issue("odd", SharedCA().Path("rsa.key"), "/CN=Fish <&> chips/emailAddress=odd@example.org", "0A");
  auto r = Verify(Sign({"odd"}, true), true, {"odd@example.org"});
  EXPECT_EQ(r->FCode, pvrVerified);
  const std::string xml = r->GetTextuallDetails();
  // Each character must be escaped exactly once: "<&>" becomes "&lt;&amp;&gt;", with no second
  // pass over the ampersands.
  EXPECT_NE(xml.find("Fish &lt;&amp;&gt; chips"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<&"), std::string::npos);
  // Signers are numbered from 0 in the details.
  EXPECT_NE(xml.find("<Signer>0</Signer>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("<Status>Valid</Status>"), std::string::npos);
}

namespace {

// The SHA-256 of the first signer's signature value, in hexadecimal.
std::string SignatureDigestHex(const std::string &Der) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(Der.data());
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Der.size()));
  CMS_SignerInfo *si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  // The signature belongs to cms, so it has to be hashed before cms is freed.
  ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(si);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(sig->data, static_cast<std::size_t>(sig->length), d, &n, EVP_sha256(), nullptr);
  CMS_ContentInfo_free(cms);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  // The high half of each byte comes first: 0x3f gives "3f".
  for (unsigned i = 0; i < n; ++i) out += hex[d[i] >> 4], out += hex[d[i] & 15];
  return out;
}

// The SignedData with Token added to its first signer as a time-stamp token.
std::string WithToken(const std::string &Der, const std::string &Token) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(Der.data());
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Der.size()));
  CMS_SignerInfo *si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  // The token is already a complete DER SEQUENCE and goes in unchanged. Unsigned attributes lie
  // outside what the signer signed, so the message signature stays valid after the addition.
  CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, Token.data(),
                                static_cast<int>(Token.size()));
  unsigned char *out = nullptr;
  // With out set to null, i2d allocates the buffer itself, and OPENSSL_free has to release it.
  const int n = i2d_CMS_ContentInfo(cms, &out);
  std::string result(reinterpret_cast<char *>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  CMS_ContentInfo_free(cms);
  return result;
}

}  // namespace

TEST_F(SmimeDecoder, ATimestampTokenOfOpensslTsVerifiesAsValid) {
  TTestCA &ca = SharedCA();
  // These two steps create the time-stamp authority and are needed only once; the loop below
  // appends a query and a reply for each digest.
  std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-new", "-key", ca.Path("rsa.key"), "-subj", "/CN=Test TSA", "-out", ca.Path("tsa.csr")},
      {"openssl", "x509", "-req", "-in", ca.Path("tsa.csr"), "-CA", ca.Path("ca.pem"), "-CAkey", ca.Path("ca.key"),
       "-set_serial", "0x0B", "-days", "3650", "-extfile", ca.Path("tsa.ext"), "-out", ca.Path("tsa.pem")}};
  // Time stamping has to be the certificate's only extended usage and marked critical, or openssl
  // ts refuses it as a signer.
  WriteFile(ca.Path("tsa.ext"), "extendedKeyUsage=critical,timeStamping\nkeyUsage=digitalSignature\n");
  WriteFile(ca.Path("tsa.cnf"), "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + ca.Path("tsa.serial") +
                                    "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\n"
                                    "ess_cert_id_alg = sha256\n");
  WriteFile(ca.Path("tsa.serial"), "01\n");
  const std::string der = Sign({"rsa"}, true);
  // A signature time stamp covers the hash of the signature value, so the first digest fits this
  // message. The second has the right length for SHA-256, 64 hexadecimal digits, but belongs to
  // nothing here: its token is genuine and still must not count.
  for (const std::string &digest : {SignatureDigestHex(der), std::string(64, 'a')}) {
    // The -cert option asks for the authority's certificate inside the token, where the decoder
    // can find it.
    steps.push_back({"openssl", "ts", "-query", "-digest", digest, "-sha256", "-cert", "-out", ca.Path("q.tsq")});
    steps.push_back({"openssl", "ts", "-reply", "-config", ca.Path("tsa.cnf"), "-queryfile", ca.Path("q.tsq"),
                     "-signer", ca.Path("tsa.pem"), "-inkey", ca.Path("rsa.key"), "-token_out", "-out",
                     ca.Path("token.der")});
    for (const auto &step : steps) {
      int rc = 0;
      const std::string log = RunTool(step, &rc);
      ASSERT_EQ(rc, 0) << step[1] << " " << step[2] << ": " << log;
    }
    // The second round then runs only its own query and reply and keeps the authority made in the
    // first.
    steps.clear();
    const bool own = digest != std::string(64, 'a');
    SCOPED_TRACE(own);
    auto r = Verify(WithToken(der, ReadFile(ca.Path("token.der"))), true);
    // A time stamp that does not fit spoils only its own Status; the verdict on the message stays
    // pvrVerified.
    EXPECT_EQ(r->FCode, pvrVerified);
    ASSERT_EQ(r->Signers.size(), 1u);
    ASSERT_EQ(r->Signers[0].Timestamps.size(), 1u);
    EXPECT_EQ(r->Signers[0].Timestamps[0].Status, own ? 1 : 0);
    EXPECT_NE(r->Signers[0].Timestamps[0].GenTime, 0);
    // The authority's signer rides with the token, and the rows of the
    // signature window nest it below the time stamp.
    ASSERT_EQ(r->Signers[0].Timestamps[0].Signers.size(), 1u);
    EXPECT_NE(r->Signers[0].Timestamps[0].Signers[0].Subject.find("Test TSA"), std::string::npos);
    const std::vector<TSignatureRow> rows = BuildSignatureRows(*r);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(SignatureRowsNest(rows));
    EXPECT_EQ(rows[0].Status, u"OK");
    ASSERT_EQ(rows[0].Children.size(), 1u);
    EXPECT_TRUE(rows[0].Children[0].IsTimestamp);
    EXPECT_EQ(rows[0].Children[0].Status, u"Timestamp");
    ASSERT_EQ(rows[0].Children[0].Children.size(), 1u);
    EXPECT_EQ(rows[0].Children[0].Children[0].IssuedTo, u"Test TSA");
    EXPECT_EQ(rows[0].Children[0].Children[0].IssuedBy, u"Pellam Test CA");
    EXPECT_NE(r->GetTextuallDetails().find(own ? "<TimeStatus>Valid</TimeStatus>" : "<TimeStatus>Invalid</TimeStatus>"),
              std::string::npos);
  }
}

TEST_F(SmimeDecoder, AMessageSignedByOpensslSmimeLoadsAsSigned) {
  InstallSecureContentHooks();
  // The loader reaches its decoder through this process-wide pointer. It points at a member of the
  // fixture, so it is cleared at the end, before that object is destroyed.
  MessageSecurityServices().CurrentSMimeDecoder = &Decoder;
  const std::string message = "From: rsa@example.org\r\nTo: ec@example.org\r\nSubject: signed\r\n" + kEntity;
  WriteFile(SharedCA().Path("plain.eml"), message);
  // With CR LF line ends and with the Unix line ends openssl writes by default.
  for (bool crlf : {true, false}) {
  int rc = 0;
  std::vector<std::string> args = {"openssl", "smime", "-sign", "-in", SharedCA().Path("entity.txt"), "-signer",
                                   SharedCA().Path("rsa.pem"), "-inkey", SharedCA().Path("rsa.key"), "-from",
                                   "rsa@example.org", "-to", "ec@example.org", "-subject", "signed",
                                   "-out", SharedCA().Path("signed.eml")};
  if (crlf) args.push_back("-crlfeol");
  RunTool(args, &rc);
  ASSERT_EQ(rc, 0);
  for (bool tampered : {false, true}) {
    SCOPED_TRACE(std::string(crlf ? "CR LF" : "LF") + (tampered ? ", tampered" : ""));
    std::string text = ReadFile(SharedCA().Path("signed.eml"));
    // Replaces six characters by six, so only the text changes and no length or boundary moves.
    // The search is case-sensitive and therefore passes over "signed" in the Subject.
    if (tampered) text.replace(text.find("Signed by openssl."), 6, "Sighed");
    TMemoryStream in(text);
    TMsgContentLoader loader;
    auto content = loader.LoadFromStream(&in);
    ASSERT_TRUE(content);
    bool has = false, ok = false;
    content->Verify(has, ok);
    // A tampered message still counts as signed: has stays true and only ok turns false, so the
    // two answers have to be told apart.
    EXPECT_TRUE(has);
    EXPECT_EQ(ok, !tampered);
  }
  }
  MessageSecurityServices().CurrentSMimeDecoder = nullptr;
}
