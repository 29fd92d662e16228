/*
 * Runs the import over each accepted encoding and lets the openssl tool both make the input and
 * read the resulting store. The fixture provides the keys and certificates and installs a
 * presenter with prepared answers, so that password prompts need no user. One test goes through
 * the forms and repeats each import into its own result; the other checks the contact's texts and
 * the data that yield nothing.
 */
#include "crypto/cert_import.h"

#include <gtest/gtest.h>

#include "crypto/pki_test_support.h"

namespace {

using namespace pki_test;

class CertImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Pki.Ok) << Pki.Log;
    SetMessageBoxPresenter(Boxes);
  }
  // Takes the fixture's presenter out again, so that it does not stay installed for later tests.
  void TearDown() override { SetMessageBoxPresenter(nullptr); }
  std::string Pkcs7() {
    // With -nocrl the tool builds a signed-data structure that carries just the certificates, the
    // one PKCS#7 type ReadPkcs7 accepts.
    RunTool({"openssl", "crl2pkcs7", "-nocrl", "-certfile", Pki.Path("cert1.pem"), "-certfile", Pki.Path("cert2.pem"),
             "-outform", "DER", "-out", Pki.Path("bundle.p7")});
    return ReadFile(Pki.Path("bundle.p7"));
  }
  TPkiFolder Pki;
  std::shared_ptr<TPasswordBoxes> Boxes = std::make_shared<TPasswordBoxes>();
};

TEST_F(CertImportTest, EveryFormGivesItsCertificatesOnceAndNeverAKey) {
  const struct {
    const char *Form;
    std::function<std::string()> Data;
    std::vector<std::string> Answers;
    std::size_t Certs;
  } cases[] = {
      {"PEM", [&] { return ReadFile(Pki.Path("cert1.pem")); }, {}, 1},
      {"DER", [&] { return Pki.CertDer("cert2.pem"); }, {}, 1},
      {"PKCS#7 bundle", [&] { return Pkcs7(); }, {}, 2},
      {"PKCS#12 without password", [&] { return Pki.Export("open.p12", "-passout pass:"); }, {}, 2},
      {"PKCS#12 with a password", [&] { return Pki.Export("shut.p12", "-passout pass:s3cret"); }, {"s3cret"}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Form);
    Boxes->Answers = c.Answers;
    // A new source for each case: a password remembered from one form cannot open the next.
    TCertWrapperSource source;
    const std::string data = c.Data();
    std::optional<TCertImport> r = ImportCertificatesFromFiles({}, {data}, &source, 0);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->Certs.size(), c.Certs);
    for (const auto &w : r->Certs) EXPECT_FALSE(w->HasPrivateKey());
    // The store is openssl's to read without a password, and holds no key.
    WriteFile(Pki.Path("store.p12"), r->Store);
    int rc = 0;
    const std::string dump =
        RunTool({"openssl", "pkcs12", "-nodes", "-passin", "pass:", "-in", Pki.Path("store.p12")}, &rc);
    EXPECT_EQ(rc, 0) << dump;
    EXPECT_NE(dump.find("CN = Pellam"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("PRIVATE KEY"), std::string::npos) << dump;

    // Again into the store it made: nothing is added twice.
    std::optional<TCertImport> again = ImportCertificatesFromFiles(r->Store, {data}, &source, 0);
    // The password case has a single answer prepared. The second import needs none, since the
    // source still knows the password and the loader tries that before it asks.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Certs.size(), c.Certs);
  }
}

TEST_F(CertImportTest, TheTextsNameEachCertificateAndNothingIsNoCertificate) {
  std::optional<TCertImport> r = ImportCertificatesFromFiles(
      {}, {ReadFile(Pki.Path("cert1.pem")), ReadFile(Pki.Path("cert2.pem"))}, nullptr, 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(CertListSubjectsText(r->Certs),
            u"CN = Pellam One, emailAddress = p1@example.org\r\nCN = Pellam Two, emailAddress = p2@example.org");
  EXPECT_EQ(CertListEmailsText(r->Certs), u"p1@example.org\r\np2@example.org");
  const std::u16string issuers = CertListIssuerSerialsText(r->Certs);
  EXPECT_EQ(issuers.rfind(u"CN = Pellam One, emailAddress = p1@example.org #", 0), 0u) << Utf16ToUtf8(issuers);
  // A SHA-1 identifier has 20 bytes and so 40 digits; two of them with CR LF between make 82
  // characters.
  EXPECT_EQ(CertListKeyIdsText(r->Certs).size(), 2 * 40 + 2u) << "two SHA-1 key identifiers";

  // The text fails in all four readers and the empty datum is skipped before them, so nothing is
  // found.
  EXPECT_FALSE(ImportCertificatesFromFiles({}, {"not a certificate", ""}, nullptr, 0).has_value());
  // A store that needs a password is skipped without a source to ask.
  EXPECT_FALSE(
      ImportCertificatesFromFiles({}, {Pki.Export("shut.p12", "-passout pass:s3cret")}, nullptr, 0).has_value());
  EXPECT_EQ(Boxes->Asked, 0);
}

}  // namespace
