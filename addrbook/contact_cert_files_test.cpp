/*
 * Runs the import and the bundling on certificates made by the openssl command line tool, and
 * reads the bundles back with the same tool, so the encoding is judged by a second program. The
 * tests make their certificates in the fixture's temporary directory, import them into a recorded
 * book and compare what the contacts or the bundle hold.
 */
#include "addrbook/contact_cert_files.h"

#include <gtest/gtest.h>

#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_certs.h"
#include "crypto/cert_wrappers.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

class ContactCertFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!peer_tool::HaveTool("openssl")) {
      // A missing tool is a failure in CI but only a skip elsewhere; in both cases the test body
      // does not run.
      if (fixtures::InCI()) FAIL() << "openssl is missing";
      GTEST_SKIP() << "openssl is missing";
    }
  }
  // A self-signed certificate in DER with the subject Subject.
  // Serial: the serial number to give it (none: openssl chooses).
  std::string MakeCert(const std::string &Name, const std::string &Subject, const std::string &Serial = "") {
    const std::string key = fTemp.Path() + "/" + Name + ".key", der = fTemp.Path() + "/" + Name + ".cer";
    // Every call generates a new key, so two calls with the same Subject and Serial still give
    // different bytes.
    std::vector<std::string> args = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                     "-nodes", "-keyout", key, "-subj", Subject, "-days", "30", "-outform", "DER",
                                     "-out", der};
    if (!Serial.empty()) args.insert(args.end(), {"-set_serial", Serial});
    int rc = -1;
    peer_tool::RunTool(args, "", &rc, {}, true);
    EXPECT_EQ(rc, 0);
    return test_files::ReadFile(der);
  }
  TTempDir fTemp;
};

TEST_F(ContactCertFilesTest, ACerFileGivesAContactFromItsSubjectHoldingTheCertificate) {
  const std::string der = MakeCert("ann", "/CN=Ann Lee/O=Acme Ltd/OU=Sales/emailAddress=Ann@Example.org");
  TRecordedBook b;
  std::vector<TAddressItem *> got;
  ImportCertificateFile(der, b.Book, got);
  ASSERT_EQ(got.size(), 1u);
  TAddressItem &c = *got[0];
  EXPECT_EQ(c.Name(), u"Ann Lee");
  EXPECT_EQ(c.GetIdxAttr(9), u"Acme Ltd");
  EXPECT_EQ(c.GetIdxAttr(16), u"Sales");
  EXPECT_EQ(c.MainEmail(), u"ann@example.org");
  const TCertWrapperList held = LoadContactCerts(c);
  ASSERT_EQ(held.size(), 1u);
  const std::vector<std::uint8_t> back = held[0]->CertDer();
  // The certificate has gone through the contact's PKCS #12 store and must come back byte for
  // byte.
  EXPECT_EQ(std::string(back.begin(), back.end()), der);

  std::vector<TAddressItem *> none;
  ImportCertificateFile("not a certificate", b.Book, none);
  EXPECT_TRUE(none.empty());
  // The count is still that of the first import, so the rejected bytes left no empty contact
  // behind.
  EXPECT_EQ(b.Book.Count(), 1);
}

TEST_F(ContactCertFilesTest, TheBundleHoldsEveryListedContactsCertificatesOnce) {
  TRecordedBook b;
  std::vector<TAddressItem *> got;
  ImportCertificateFile(MakeCert("ann", "/CN=Ann/emailAddress=ann@example.org"), b.Book, got);
  ImportCertificateFile(MakeCert("bob", "/CN=Bob/emailAddress=bob@example.org"), b.Book, got);
  ASSERT_EQ(got.size(), 2u);
  // A third contact holding Ann's certificate again adds nothing to the bundle.
  TAddressItem *copy = b.AddContact(u"Ann again", u"ann@example.org");
  StoreContactCerts(*copy, LoadContactCerts(*got[0]));
  // Neither Ann's certificate nor its copy has a private key and the bytes are equal, so the copy
  // is dropped without a KeepNew.
  const std::string p7 = CertificateBundle({got[0], got[1], copy});
  const std::string file = fTemp.Path() + "/bundle.p7b";
  test_files::WriteFile(file, p7);
  int rc = -1;
  const std::string listed =
      peer_tool::RunTool({"openssl", "pkcs7", "-inform", "DER", "-in", file, "-print_certs", "-noout"}, "", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(listed.find("subject=CN = Ann"), std::string::npos) << listed;
  EXPECT_NE(listed.find("subject=CN = Bob"), std::string::npos) << listed;
  // Counting the subject lines catches a repeated certificate, which the two searches above would
  // miss: a second copy of Ann's would make three.
  std::size_t subjects = 0;
  for (std::size_t at = listed.find("subject="); at != std::string::npos; at = listed.find("subject=", at + 1))
    ++subjects;
  EXPECT_EQ(subjects, 2u);
}

TEST_F(ContactCertFilesTest, TwoDifferentCertificatesOfOneIssuerAndSerialNumberAreAskedAbout) {
  TRecordedBook b;
  std::vector<TAddressItem *> got;
  // Self-signed with one subject means one issuer too, so with serial number 7 on both the two
  // collide although their keys differ.
  const std::string first = MakeCert("one", "/CN=Same/emailAddress=same@example.org", "7");
  const std::string later = MakeCert("two", "/CN=Same/emailAddress=same@example.org", "7");
  ImportCertificateFile(first, b.Book, got);
  ImportCertificateFile(later, b.Book, got);
  ASSERT_EQ(got.size(), 2u);
  const std::string file = fTemp.Path() + "/bundle.p7b";
  // The DER of the one certificate a bundle holds.
  auto held = [&](const std::string &P7) {
    test_files::WriteFile(file, P7);
    int rc = -1;
    const std::string pem =
        peer_tool::RunTool({"openssl", "pkcs7", "-inform", "DER", "-in", file, "-print_certs"}, "", &rc);
    EXPECT_EQ(rc, 0);
    return peer_tool::RunTool({"openssl", "x509", "-outform", "DER"}, pem, &rc);
  };
  int asked = 0;
  // The comma expression counts the question and answers true, so the later certificate replaces
  // the first.
  EXPECT_EQ(held(CertificateBundle(got, [&](const TCertWrapper &, const TCertWrapper &) { return ++asked, true; })),
            later);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(held(CertificateBundle(got)), first);
  // The same certificate twice is not asked about.
  StoreContactCerts(*got[1], LoadContactCerts(*got[0]));
  // Both contacts now hold the first certificate's bytes, so the counter has to stay at 1.
  CertificateBundle(got, [&](const TCertWrapper &, const TCertWrapper &) { return ++asked, true; });
  EXPECT_EQ(asked, 1);
}

}  // namespace
