// The certificate window's contents without the window: the chain, the
// checks, the purposes and the general page; and the file side of the
// sign/encrypt window and of the certificate export, read back by openssl.

#include "security/smime/smime_cert_view.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "crypto/cms_test_support.h"
#include "platform/utf.h"
#include "security/smime/smime_cert_files.h"
#include "security/smime/smime_decoder.h"

using namespace cms_test;

namespace {

// timegm reads the fields as UTC, which is what ASN1_TIME_to_tm delivers; mktime would shift the
// result by the local time zone.
std::time_t NotBeforeOf(X509 *X) {
  struct tm tm {};
  ASN1_TIME_to_tm(X509_get0_notBefore(X), &tm);
  return timegm(&tm);
}

// Makes the test CA the only verification root and fixes the clock, so the results depend neither
// on the machine's own roots nor on the date of the run. Both hooks are process-wide, which is why
// they are reset after each test.
class CertView : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    const std::string ca = ReadFile(SharedCA().Path("ca.pem"));
    // The lambda keeps its own copy of the PEM text because the local string is gone when the
    // checks call it.
    SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
    X509 *x = SharedCA().Cert("rsa");
    // One day (86400 seconds) after the start of the rsa certificate's validity. The margin also
    // leaves room for certificates that Issue makes later in the same run, whose validity starts
    // later.
    const std::time_t inside = NotBeforeOf(x) + 86400;
    X509_free(x);
    fSavedClock = CertViewClock();
    CertViewClock() = [inside] { return inside; };
  }
  void TearDown() override {
    SmimeTrustedRoots() = nullptr;
    CertViewClock() = fSavedClock;
  }
  // A certificate of the CA with the given extensions.
  TX509Owned Issue(const std::string &Name, const std::string &Subject, const std::string &Ext) {
    // The new certificate reuses the rsa key under its own file name, so no key has to be
    // generated. Name is the base of the files written here, and a second call with the same name
    // overwrites them.
    TTestCA &ca = SharedCA();
    WriteFile(ca.Path(Name + ".ext"), Ext);
    WriteFile(ca.Path(Name + ".key"), ReadFile(ca.Path("rsa.key")));
    // The order is fixed: the first command writes the request that the second one signs with the
    // CA's key and the given extensions.
    for (const auto &step : std::vector<std::vector<std::string>>{
             {"openssl", "req", "-new", "-utf8", "-key", ca.Path(Name + ".key"), "-subj", Subject, "-out", ca.Path(Name + ".csr")},
             {"openssl", "x509", "-req", "-in", ca.Path(Name + ".csr"), "-CA", ca.Path("ca.pem"), "-CAkey",
              ca.Path("ca.key"), "-set_serial", "0x77", "-days", "3650", "-extfile", ca.Path(Name + ".ext"), "-out",
              ca.Path(Name + ".pem")}}) {
      int rc = 0;
      const std::string log = RunTool(step, &rc);
      // An ASSERT cannot be used here because it returns without a value; the callers assert on
      // the returned certificate instead.
      EXPECT_EQ(rc, 0) << log;
    }
    return TX509Owned(ca.Cert(Name));
  }
  std::function<std::time_t()> fSavedClock;
};

TEST_F(CertView, TheChainRunsUpToTheTrustedRootAndAStrangerStandsAlone) {
  TX509Owned rsa(SharedCA().Cert("rsa"));
  const std::vector<TX509Owned> chain = BuildCertChain(rsa.get(), {});
  // The leaf and the CA: the walk ends at the CA because it is self-signed.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(CertSubjectCaption(chain[1].get()), u"Pellam Test CA");
  EXPECT_TRUE(IsTrustedRoot(chain[1].get()));
  // A certificate that chains to a trusted root is not itself a root.
  EXPECT_FALSE(IsTrustedRoot(rsa.get()));
  EXPECT_EQ(CheckCertificate(rsa.get(), {}, cpVerifyMailMessage), cvrValid);

  TX509Owned self(nullptr);
  // Signed with its own key and absent from the roots, so no path leads from it to the test CA.
  RunTool({"openssl", "req", "-x509", "-key", SharedCA().Path("ec.key"), "-subj", "/CN=Alone", "-days", "3650", "-out",
           SharedCA().Path("alone.pem")});
  self.reset(SharedCA().Cert("alone"));
  ASSERT_TRUE(self);
  // The walk ends before its first step because the certificate is already self-signed.
  EXPECT_EQ(BuildCertChain(self.get(), {}).size(), 1u);
  EXPECT_EQ(CheckCertificate(self.get(), {}, cpViewCertificate), cvrUntrustedRoot);
  EXPECT_EQ(CheckCertificate(nullptr, {}, cpViewCertificate), cvrNotFound);
}

TEST_F(CertView, ASigningOnlyCertificateServesOnlyTheSecondPurpose) {
  TX509Owned sign = Issue("signonly", "/CN=Signer Only/emailAddress=sign@example.org",
                          "keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=emailProtection\n");
  ASSERT_TRUE(sign);
  // Asks for encryption on purpose. The path is valid, so the wrong purpose can only come from the
  // key usages.
  const TCertGeneralInfo g = CertGeneralInfo(sign.get(), {}, cpEncryptMailMessage, false);
  EXPECT_FALSE(g.CanEncrypt);
  EXPECT_TRUE(g.CanVerify);
  EXPECT_FALSE(g.CanTLS);
  EXPECT_EQ(g.Result, cvrWrongPurpose);
  const std::string html = CertGeneralPageHtml(g);
  EXPECT_NE(html.find("message encryption - no, verifying digital singature of a message - yes, TLS connections - no."),
            std::string::npos)
      << html;
  // The wording stays that of a usable certificate while the picture below is the error one.
  EXPECT_NE(html.find("Pellam can use this certificate for: "), std::string::npos);
  EXPECT_NE(html.find("certviewer:certerror.bmp"), std::string::npos);
}

TEST_F(CertView, TheGeneralPageEscapesEveryCertificateText) {
  // The name carries markup characters and é as its two UTF-8 bytes. It has to arrive as one
  // character in the caption and leave as a numeric reference in the HTML.
  TX509Owned odd = Issue("markup", "/CN=<b>&Co \xC3\xA9/emailAddress=odd@example.org",
                         "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection\n");
  ASSERT_TRUE(odd);
  TCertGeneralInfo g = CertGeneralInfo(odd.get(), {}, cpViewCertificate, true);
  EXPECT_EQ(g.Subject, u"<b>&Co \u00e9");
  g.KeyOnToken = false;
  const std::string html = CertGeneralPageHtml(g);
  EXPECT_NE(html.find("&lt;b&gt;&amp;Co &#x00E9;"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>&Co"), std::string::npos);
  EXPECT_NE(html.find("certviewer:certok.bmp"), std::string::npos);
  EXPECT_NE(html.find("certviewer:pvtkey.bmp"), std::string::npos);
  EXPECT_NE(html.find("HEIGHT=95% "), std::string::npos);
  // HasPrivateKey is still true, so this also exercises the precedence of the token note over the
  // local key note.
  g.KeyOnToken = true;
  g.TokenLabel = u"\"Key\" <1>";
  const std::string token = CertGeneralPageHtml(g);
  EXPECT_NE(token.find("certviewer:pvtkeytoken.bmp"), std::string::npos);
  // The label brings its own quotation marks, so the page's escaped mark and the label's stand
  // side by side at the start.
  EXPECT_NE(token.find("labelled &quot;&quot;Key&quot; &lt;1&gt;&quot;."), std::string::npos) << token;
}

TEST_F(CertView, DetailsListTheFieldsAndExtensions) {
  TX509Owned rsa(SharedCA().Cert("rsa"));
  const std::vector<TCertDetail> d = CertDetails(rsa.get());
  // Seven fixed fields, the public key and the thumbprint already make nine rows, before the
  // extensions are counted.
  ASSERT_GT(d.size(), 8u);
  EXPECT_EQ(d[0].Caption, u"Version");
  EXPECT_EQ(d[0].Value, u"V3");
  EXPECT_EQ(d[1].Value, u"01");
  bool eku = false;
  // Kind 1 also shows that the extension is listed as not critical.
  for (const TCertDetail &e : d) eku = eku || (e.Caption == u"X509v3 Extended Key Usage" && e.Kind == 1);
  EXPECT_TRUE(eku);
  // The thumbprint is added after the extensions and closes the list.
  EXPECT_EQ(d.back().Kind, 3);
}

TEST(CertFiles, TheOutputNameFollowsTheOptionsUntilTheUserNamesAnother) {
  // The rows cover an empty name, an earlier proposal after the options changed, a name of the
  // user's own, and no option at all, where the name stays as it is.
  struct Case {
    const char16_t *Out;
    bool Sign, Encrypt;
    const char16_t *Expected;
  } cases[] = {
      {u"", true, false, u"report.pdf.p7s"},
      {u"report.pdf.p7s", true, true, u"report.pdf.p7m"},
      {u"report.pdf.p7m", true, false, u"report.pdf.p7s"},
      {u"mine.bin", true, true, u"mine.bin"},
      {u"report.pdf.p7s", false, false, u"report.pdf.p7s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Out));
    EXPECT_EQ(FileSignerOutputName(u"report.pdf", c.Out, c.Sign, c.Encrypt), c.Expected);
  }
  EXPECT_EQ(WithoutLastExtension(u"/a.b/report"), u"/a.b/report");
  // Only the last of two extensions is removed, which is what lets a proposal be recognised as the
  // input name plus one extension.
  EXPECT_EQ(WithoutLastExtension(u"/a/report.pdf.p7s"), u"/a/report.pdf");
}

// The openssl tool reads the files back, so an encoding is judged by a reader other than the code
// that wrote it.
TEST(CertFiles, ExportedEncodingsReadBackWithOpenssl) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  TTempDir dir("export");
  auto rsa = SharedCA().Wrapper("rsa");
  auto ec = SharedCA().Wrapper("ec");
  int rc = 0;
  WriteFile(dir / "one.cer", CertificateDer(rsa->Cert()));
  std::string out = RunTool({"openssl", "x509", "-inform", "DER", "-in", dir / "one.cer", "-noout", "-subject"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("RSA Recipient"), std::string::npos);
  WriteFile(dir / "two.cer", CertificatePem(ec->Cert()));
  out = RunTool({"openssl", "x509", "-in", dir / "two.cer", "-noout", "-subject"}, &rc);
  EXPECT_NE(out.find("EC Recipient"), std::string::npos) << out;

  WriteFile(dir / "bundle.p7b", CertificatesPkcs7({rsa->Cert(), ec->Cert()}));
  out = RunTool({"openssl", "pkcs7", "-inform", "DER", "-in", dir / "bundle.p7b", "-print_certs", "-noout"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("RSA Recipient"), std::string::npos);
  EXPECT_NE(out.find("EC Recipient"), std::string::npos);

  // These bytes have to spell the same word as the -passin arguments below.
  const TSecretBytes pass{'s', 'e', 'c', 'r', 'e', 't'};
  TX509Owned ca(SharedCA().Cert("ca"));
  // The rsa certificate comes with its key through the wrapper and the CA through the chain list,
  // so the output must show both sources.
  WriteFile(dir / "keys.pfx", CertificatesPfx({rsa.get()}, {ca.get()}, true, pass));
  // The -nodes option prints the key unencrypted, which gives the plain "BEGIN PRIVATE KEY" line
  // searched for below.
  out = RunTool({"openssl", "pkcs12", "-info", "-in", dir / "keys.pfx", "-passin", "pass:secret", "-nodes"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE(out.find("Pellam Test CA"), std::string::npos);

  WriteFile(dir / "one.key", PrivateKeyExport(rsa->Key(), false, pass));
  out = RunTool({"openssl", "pkey", "-inform", "DER", "-in", dir / "one.key", "-passin", "pass:secret", "-noout"}, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_TRUE(PrivateKeyExport(rsa->Key(), true, TSecretBytes()).empty()) << "a key left the program unprotected";
}

TEST(CertFiles, TheSearchByAddressMatchesPartsOfAddressesWithoutCase) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  TCertWrapperList own;
  own.push_back(SharedCA().Wrapper("rsa"));
  own.push_back(SharedCA().Wrapper("ec"));
  own.push_back(std::make_unique<TCertWrapper>());  // a key without its certificate
  // The capitals are lowered before the comparison, and the part before the @ singles out one
  // certificate.
  EXPECT_EQ(CertsWithAddressContaining(own, u"RSA@Example").size(), 1u);
  // Both certificates have an address in this domain; the wrapper without a certificate is passed
  // over.
  EXPECT_EQ(CertsWithAddressContaining(own, u"example.org").size(), 2u);
  EXPECT_TRUE(CertsWithAddressContaining(own, u"nobody@").empty());
}

TEST(CertFiles, ProtectedFilesAreClassifiedByTheirContentType) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  TTestCA &ca = SharedCA();
  WriteFile(ca.Path("body.txt"), "report body");
  int rc = 0;
  // The -nodetach option puts the body inside the signature; the next command omits it and yields
  // a detached one.
  RunTool({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", ca.Path("body.txt"), "-signer",
           ca.Path("rsa.pem"), "-inkey", ca.Path("rsa.key"), "-out", ca.Path("att.p7s")},
          &rc);
  RunTool({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", ca.Path("body.txt"), "-signer",
           ca.Path("rsa.pem"), "-inkey", ca.Path("rsa.key"), "-out", ca.Path("det.p7s")},
          &rc);
  RunTool({"openssl", "cms", "-encrypt", "-binary", "-outform", "DER", "-in", ca.Path("body.txt"), "-out",
           ca.Path("env.p7m"), ca.Path("rsa.pem")},
          &rc);
  std::string content;
  bool has = false;
  EXPECT_EQ(ClassifyPkcs7File(ReadFile(ca.Path("att.p7s")), content, has), pfkSigned);
  EXPECT_TRUE(has);
  EXPECT_EQ(content, "report body");
  // content and has still hold the values of the previous call, so the next expectation also shows
  // that they are reset.
  EXPECT_EQ(ClassifyPkcs7File(ReadFile(ca.Path("det.p7s")), content, has), pfkSigned);
  EXPECT_FALSE(has);
  EXPECT_EQ(ClassifyPkcs7File(ReadFile(ca.Path("env.p7m")), content, has), pfkEnveloped);
  // Plain text starts with 'r' (0x72) and not with the 0x30 of a DER sequence, so parsing fails at
  // the first byte.
  EXPECT_EQ(ClassifyPkcs7File("report body", content, has), pfkNone);
}

}  // namespace
