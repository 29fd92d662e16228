// "Import Certificate" of the own engine: only the sender's signer
// certificates whose signature and chain check go in, into the account's
// certificates, where encryption to that address then finds them.
#include "security/smime/smime_store_import.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "crypto/cms_test_support.h"
#include "crypto/pki_test_support.h"
#include "crypto/smime_cert_services.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "model/account_test_support.h"
#include "security/smime/smime_decoder.h"

namespace {

using cms_test::SharedCA;
using crypto_test::ReadFile;
using crypto_test::RunTool;
using crypto_test::WriteFile;

// A SignedData of openssl cms signed by Signer, carrying Carried besides
// (Extra options added), DER.
std::string SignedBy(const std::string &Signer, const std::string &Carried, const std::vector<std::string> &Extra = {}) {
  auto &ca = SharedCA();
  WriteFile(ca.Path("import.txt"), "Keep my certificate\r\n");
  // Both work files have fixed names in the shared directory and are overwritten by each call, so
  // the object is read back before returning. Without -nodetach, openssl leaves the signed text
  // out: the DER object holds the signer's certificate, those of -certfile and the signature, but
  // not the message.
  std::vector<std::string> args = {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", ca.Path("import.txt"),
                                   "-out", ca.Path("import.der"), "-signer", ca.Path(Signer + ".pem"), "-inkey",
                                   ca.Path(Signer + ".key"), "-certfile", ca.Path(Carried + ".pem")};
  args.insert(args.end(), Extra.begin(), Extra.end());
  int rc = 0;
  const std::string log = RunTool(args, &rc);
  EXPECT_EQ(rc, 0) << log;
  return ReadFile(ca.Path("import.der"));
}

// The buffer starts zeroed, so a subject without a common name gives an empty string; a name
// longer than 127 characters is cut.
std::string CommonName(X509 *X) {
  char cn[128] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(X), NID_commonName, cn, sizeof cn);
  return cn;
}

TEST(SmimeImport, OnlyTheSendersSignersWithAGoodSignatureAndChainAreImported) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  const std::string good = SignedBy("ec384", "rsa");
  std::string broken = good;
  // One bit changes and no length does, so the object still parses and the case fails on the
  // signature rather than on the format.
  broken.back() = static_cast<char>(broken.back() ^ 0x01);  // the signature value ends the object
  // With -noattr the signature covers the content itself, which this object does not carry, so it
  // holds nothing to check the signature against.
  const std::string noAttributes = SignedBy("ec384", "rsa", {"-noattr"});
  // Two is the number of certificates in the object, the ec384 signer's and the rsa one added by
  // -certfile, so this check also proves that both reach the callback.
  const TImportChainCheck chainGood = [](X509 *, const std::vector<X509 *> &Carried) { return Carried.size() == 2; };
  const TImportChainCheck chainBad = [](X509 *, const std::vector<X509 *> &) { return false; };
  struct TCase {
    const char *Name;
    const std::string *Data;
    const char *Sender;
    const TImportChainCheck *Check;
    const char *Imported;  // the common name, "" for none
  } cases[] = {
      {"the signer", &good, "EC384@Example.org", &chainGood, "P-384 Recipient"},
      {"a certificate carried along", &good, "rsa@example.org", &chainGood, ""},
      {"another sender", &good, "ann@example.org", &chainGood, ""},
      {"no sender", &good, "", &chainGood, ""},
      {"a chain that fails", &good, "ec384@example.org", &chainBad, ""},
      {"a signature that fails", &broken, "ec384@example.org", &chainGood, ""},
      {"no signed attributes to check", &noAttributes, "ec384@example.org", &chainGood, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TX509Owned> out;
    // Finding no certificate to import still answers true, with an empty list; false is kept for
    // data that is no SignedData, as the last check of this test shows.
    ASSERT_TRUE(SignerCertsToImport(*c.Data, c.Sender, *c.Check, out));
    if (*c.Imported) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(CommonName(out[0].get()), c.Imported);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
  std::vector<TX509Owned> out;
  EXPECT_FALSE(SignerCertsToImport("not a signed object", "ec384@example.org", chainGood, out));
}

class SmimeImportAccount : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    SetMessageBoxPresenter(Boxes);
    User = AddWithDir(u"Importer");
    const std::string root = ReadFile(SharedCA().Path("ca.pem"));
    // The lambda holds its own copy of the PEM text because it is called after this method, and
    // its local string, are gone.
    SmimeTrustedRoots() = [root] { return std::vector<std::string>{root}; };
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT in SetUp has failed, so both hooks are cleared in
    // either case and no later test meets this fixture's roots or boxes.
    SmimeTrustedRoots() = nullptr;
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  std::shared_ptr<pki_test::TPasswordBoxes> Boxes = std::make_shared<pki_test::TPasswordBoxes>();
  TUser *User = nullptr;
};

TEST_F(SmimeImportAccount, TheOwnEngineKeepsTheSignersCertificateWithTheAccountsCertificates) {
  const std::string der = SignedBy("ec384", "rsa");
  TSecureMailDecoderInt decoder;
  Boxes->Answers = {"st0re"};  // the new certificate file's password
  ASSERT_TRUE(decoder.CertImportPKCS7(der, "ec384@example.org", User, 0)) << (Boxes->Shown.empty() ? "" : Boxes->Shown.back());
  ASSERT_FALSE(Boxes->Shown.empty());
  EXPECT_EQ(Boxes->Shown.back(), "1 certificate was imported.");
  TCertWrapperList *list = AccountCertificates(*User).CertWrappers();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(CommonName((*list)[0]->Cert()), "P-384 Recipient");
  EXPECT_FALSE((*list)[0]->HasPrivateKey());

  // Read again from the file, the certificate serves encryption to its address.
  AccountCertificates(*User).PurgeCertWrappers();
  Boxes->Answers = {"st0re"};
  const TSmimeAccountCerts account{AccountCertificates(*User).CertWrappers(), nullptr};
  ASSERT_NE(account.Wrappers, nullptr);
  // No senders are given and encrypting to them is off, so the one certificate found can only be
  // the recipient's.
  auto recipients = FindRecipientCerts({}, {"ec384@example.org"}, account, false, 0);
  ASSERT_NE(recipients, nullptr);
  EXPECT_EQ(recipients->size(), 1u);

  // A second import finds it there; the carried certificate never goes in.
  ASSERT_TRUE(decoder.CertImportPKCS7(der, "ec384@example.org", User, 0));
  EXPECT_EQ(Boxes->Shown.back().rfind("No certificate was imported.\r\n\r\nAlready present:\r\n", 0), 0u)
      << Boxes->Shown.back();
  // The rsa certificate has this address but signed nothing, so no certificate qualifies, the call
  // answers false and the list keeps its one entry.
  EXPECT_FALSE(decoder.CertImportPKCS7(der, "rsa@example.org", User, 0));
  EXPECT_EQ(AccountCertificates(*User).CertWrappers()->size(), 1u);
}

}  // namespace
