// The S/MIME wiring: the TLS system engine's chain check is the system
// certificates' purpose check over certificates made by openssl, and the
// certificate imports reach the engine in use: with the own engine a
// signer's certificate joins the sender's contact, where encryption finds it.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_certs.h"
#include "crypto/cms_test_support.h"
#include "crypto/crypto_test_support.h"
#include "crypto/pki_test_support.h"
#include "crypto/smime_cert_services.h"
#include "model/account_certificates.h"
#include "model/account_test_support.h"
#include "net/tls/tls_types.h"
#include "net/tls/tls_verify.h"
#include "security/objects/security_frame.h"
#include "security/smime/smime_cert_view.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_store_import.h"
#include "tests/support/temp_dir.h"

namespace {

using crypto_test::RunTool;

// Null when the file cannot be opened or holds no PEM certificate; otherwise the caller owns the
// certificate and releases it with X509_free.
X509 *ReadPem(const std::string &Path) {
  FILE *f = std::fopen(Path.c_str(), "r");
  if (!f) return nullptr;
  X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return x;
}

// Makes a small certificate tree in a temporary folder and points SSL_CERT_FILE, where OpenSSL
// looks for its default trusted certificates, at the root alone. Intermediates are therefore known
// to a check only when the test hands them over.
class SmimeWiring : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string d = Dir.Path();
    // The order matters: an issuer's .pem and .key must exist before Make signs with them, so ca
    // comes first and inter and mailinter precede their leaves. The first failure stops the chain
    // and leaves Ok false, which the test asserts on.
    Ok = Make("ca", "/CN=Wiring Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n", "") &&
         Make("inter", "/CN=Wiring Intermediate", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n", "ca") &&
         Make("server", "/CN=localhost", "subjectAltName=DNS:localhost\nkeyUsage=digitalSignature\n"
                                         "extendedKeyUsage=serverAuth\n", "ca") &&
         Make("mail", "/CN=Mail", "extendedKeyUsage=emailProtection\n", "ca") &&
         Make("below", "/CN=localhost", "extendedKeyUsage=serverAuth\n", "inter") &&
         Make("mailinter", "/CN=Mail Intermediate",
              "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\nextendedKeyUsage=emailProtection\n", "ca") &&
         Make("undermail", "/CN=localhost", "extendedKeyUsage=serverAuth\n", "mailinter");
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag keeps an empty old value apart from an unset one.
    const char *old = std::getenv("SSL_CERT_FILE");
    if (old) fOldEnv = old, fHadEnv = true;
    ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  }
  // The variable belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  void TearDown() override {
    if (fHadEnv)
      ::setenv("SSL_CERT_FILE", fOldEnv.c_str(), 1);
    else
      ::unsetenv("SSL_CERT_FILE");
  }
  // NAME.pem with its own P-256 key, issued by Issuer (self-signed when empty).
  bool Make(const std::string &Name, const std::string &Subject, const std::string &Ext, const std::string &Issuer) {
    const std::string d = Dir.Path() + "/";
    int rc = 0;
    RunTool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
             d + Name + ".key"},
            &rc);
    if (rc != 0) return false;
    std::vector<std::string> args = {"openssl", "req", "-x509", "-new", "-key", d + Name + ".key", "-subj", Subject,
                                     "-days", "30", "-addext", "subjectKeyIdentifier=hash", "-out", d + Name + ".pem"};
    // With -CA and -CAkey the issuer's key signs; without them req -x509 signs with the
    // certificate's own key.
    if (!Issuer.empty()) args.insert(args.end(), {"-CA", d + Issuer + ".pem", "-CAkey", d + Issuer + ".key"});
    // Each extension line of the file as its own -addext.
    for (std::size_t at = 0; at < Ext.size();) {
      // "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n" gives two -addext pairs, and
      // the final newline adds no empty third, since end + 1 is then the size. A last line without
      // a newline is taken whole, because substr cuts the count at the end of the string.
      const std::size_t end = Ext.find('\n', at);
      args.insert(args.end(), {"-addext", Ext.substr(at, end - at)});
      at = end == std::string::npos ? Ext.size() : end + 1;
    }
    RunTool(args, &rc);
    return rc == 0;
  }
  // Others play the intermediates a server sends along with its leaf. A leaf that cannot be read
  // skips the check and leaves the verdict at its defaults.
  TTlsSystemChainVerdict Check(const std::string &Leaf, const std::vector<std::string> &Others) {
    X509 *leaf = ReadPem(Dir.Path() + "/" + Leaf + ".pem");
    std::vector<X509 *> others;
    for (const std::string &o : Others) others.push_back(ReadPem(Dir.Path() + "/" + o + ".pem"));
    TTlsSystemChainVerdict v;
    if (leaf && TlsSystemChainCheck()) v = TlsSystemChainCheck()(leaf, others, kTlsChainSecurityLevel);
    // The certificates read above belong to this method and must live until the check has
    // returned. X509_free accepts null, so an unreadable file needs no case of its own.
    X509_free(leaf);
    for (X509 *o : others) X509_free(o);
    return v;
  }
  TTempDir Dir{"smimewiring"};
  bool Ok = false;
  bool fHadEnv = false;
  std::string fOldEnv;
};

TEST_F(SmimeWiring, TheTlsSystemEngineChecksChainsWithTheSystemCertificatesPurposeCheck) {
  ASSERT_TRUE(Ok);
  ASSERT_TRUE(TlsSystemChainCheck());
  // The leaf "below" appears twice to show what the intermediate does: with inter the chain
  // reaches the root and gives 7, without it the issuer is not found and the result is 2 with
  // status 0x10000. CheckServerChain fills the text only for a nonzero trust status, hence the
  // empty texts elsewhere.
  struct TCase {
    const char *Leaf;
    std::vector<std::string> Others;
    int Result;
    std::uint32_t Trust;
    const char16_t *Text;
  } cases[] = {
      {"server", {}, 7, 0, u""},
      {"below", {"inter"}, 7, 0, u""},
      {"mail", {}, 5, 0, u""},  // e-mail protection only
      {"below", {}, 2, 0x10000, u"The certificate chain is not complete."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Leaf);
    const TTlsSystemChainVerdict v = Check(c.Leaf, c.Others);
    EXPECT_EQ(v.Result, c.Result);
    // The mail leaf is refused with a trust status of 0: a wrong purpose shows in Result alone, so
    // the status by itself does not tell that a chain passed.
    EXPECT_EQ(v.TrustStatus, c.Trust);
    EXPECT_EQ(v.TrustText, c.Text);
  }
  // An intermediate that may only protect mail cannot vouch for a server.
  EXPECT_NE(Check("undermail", {"mailinter"}).Result, 7);
}

// The hooks are filled by the constructor of a global object, so they must be set here without any
// set-up by the test.
TEST(SmimeWiringHooks, ImportsReachTheEngineInUse) {
  EXPECT_TRUE(SecurityObjectServices().ImportPKCS7Certificates);
  EXPECT_NE(CertAddressBooks(), nullptr);
  EXPECT_TRUE(AddrBookCertLookup());
}

// One account, and a default address book with a single contact for the signer. Received
// certificates go to the books only while the S/MIME engine setting is not 1, which this class
// does not set itself.
class SmimeBookImport : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(cms_test::SharedCA().Ok) << cms_test::SharedCA().Log;
    SetMessageBoxPresenter(Boxes);
    User = AddWithDir(u"Importer");
    const std::string root = crypto_test::ReadFile(cms_test::SharedCA().Path("ca.pem"));
    // The root is captured by value because the hook is called after SetUp has returned.
    SmimeTrustedRoots() = [root] { return std::vector<std::string>{root}; };
    TAddrWindowData &data = CreateAddrWindow();
    Book = data.AddAddressBook(std::make_unique<TAddressBook>());
    data.DefaultBook = Book;
    TAddressItem t;
    t.SetName(u"Sender");
    t.AddEmail(u"EC384@example.org");
    // Sender has to be the item Add returns, since t ends with SetUp.
    Sender = Book->Add(&t);
  }
  // The trusted roots and the message box presenter are global, so both are cleared for later
  // tests. Book and Sender must not be used once the address window is freed.
  void TearDown() override {
    FreeAddrWindow();
    SmimeTrustedRoots() = nullptr;
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  // A SignedData of openssl cms signed by the P-384 certificate, carrying the RSA one besides.
  static std::string Signed() {
    auto &ca = cms_test::SharedCA();
    crypto_test::WriteFile(ca.Path("book-import.txt"), "Keep my certificate\r\n");
    int rc = 0;
    const std::string log = RunTool({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in",
                                     ca.Path("book-import.txt"), "-out", ca.Path("book-import.der"), "-signer",
                                     ca.Path("ec384.pem"), "-inkey", ca.Path("ec384.key"), "-certfile",
                                     ca.Path("rsa.pem")},
                                    &rc);
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded
    // here and the reading goes on.
    EXPECT_EQ(rc, 0) << log;
    return crypto_test::ReadFile(ca.Path("book-import.der"));
  }
  // Shared with the message box presenter, so the test can read the texts shown during an import.
  std::shared_ptr<pki_test::TPasswordBoxes> Boxes = std::make_shared<pki_test::TPasswordBoxes>();
  TUser *User = nullptr;
  TAddressBook *Book = nullptr;
  TAddressItem *Sender = nullptr;
};

TEST_F(SmimeBookImport, TheSignersCertificateJoinsTheSendersContactAndServesEncryption) {
  const std::string der = Signed();
  TSecureMailDecoderInt decoder;
  ASSERT_TRUE(decoder.CertImportPKCS7(der, "ec384@example.org", User, 0))
      << (Boxes->Shown.empty() ? "" : Boxes->Shown.back());
  // The message carries two certificates but one is counted: the RSA one passed with -certfile is
  // not imported.
  EXPECT_EQ(Boxes->Shown.back(), "1 certificate was imported.");
  // Still one contact: the certificate joined the existing one despite the different case of the
  // address.
  EXPECT_EQ(Book->Count(), 1);
  const TCertWrapperList held = LoadContactCerts(*Sender);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(Sender->GetIdxAttr(31)), "ec384@example.org");
  // The account's own certificates stay as they were.
  const TCertWrapperList *own = AccountCertificates(*User).CertWrappers();
  // A missing list and an empty one both mean that the account has no certificates. IsOwnCert
  // would send a certificate the account holds a key for to the account instead of the book.
  EXPECT_TRUE(!own || own->empty());

  // The account certificates handed in are empty, so the recipient's certificate has to come from
  // the contact; the comparison with held[0] confirms it.
  auto recipients = FindRecipientCerts({}, {"ec384@example.org"}, TSmimeAccountCerts{}, false, 0);
  ASSERT_NE(recipients, nullptr);
  ASSERT_EQ(recipients->size(), 1u);
  EXPECT_EQ(X509_cmp((*recipients)[0]->Cert(), held[0]->Cert()), 0);

  // Imported again it is there already.
  ASSERT_TRUE(decoder.CertImportPKCS7(der, "ec384@example.org", User, 0));
  // The repeat still succeeds: StoreReceivedCerts lists a certificate already there in
  // AlreadyPresent and leaves the count at 0. Searching backwards from position 0 matches only at
  // the start, so the rest of the report is not compared.
  EXPECT_EQ(Boxes->Shown.back().rfind("No certificate was imported.", 0), 0u) << Boxes->Shown.back();
  EXPECT_EQ(LoadContactCerts(*Sender).size(), 1u);
}

}  // namespace
