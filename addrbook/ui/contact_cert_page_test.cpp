// The contact editor's Certificates page offscreen over real books: files of
// every kind openssl makes import into the list, OK stores them with their
// texts into the contact, delete takes them out, the buttons follow the
// selection, deleting the user's own root takes it from the contact of the
// trusted-root book that holds it, Generate makes the account's own
// certificate that openssl takes as its root, Request writes a request
// openssl verifies, and the token editor over a SoftHSM2 token makes the
// certificates whose keys the token holds refer to it, for the contact and
// the account, which then signs on the token.

#include "addrbook/ui/contact_cert_page.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <deque>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_certs.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/book_test_support.h"
#include "crypto/pki_test_support.h"
#include "crypto/smime_cert_services.h"
#include "crypto/token_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/dialog_utils.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account_certificates.h"
#include "model/account_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "tests/support/folder_payloads.h"
#include "tests/support/temp_dir.h"

namespace {

using pki_test::ReadFile;

// A self-signed certificate that openssl makes into Dir/Name.pem, its key in
// Dir/Name.key, read into a list; the list is empty when openssl failed.
TCertWrapperList OpensslSelfSigned(const std::string &Dir, const std::string &Name, const std::string &Subject,
                                   const std::vector<std::string> &Extensions) {
  // The key is written without a password (-nodes), so that the tests can read it back unasked.
  // Each extension becomes its own -addext pair.
  std::vector<std::string> args = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                                   Subject};
  for (const std::string &e : Extensions) args.insert(args.end(), {"-addext", e});
  args.insert(args.end(), {"-keyout", Dir + "/" + Name + ".key", "-out", Dir + "/" + Name + ".pem"});
  // Starts as a failure, so that a tool that never ran is not taken for a success.
  int rc = -1;
  const std::string log = pki_test::RunTool(args, &rc);
  TCertWrapperList l;
  if (rc != 0) {
    ADD_FAILURE() << log;
    return l;
  }
  // Only the certificate is read, so the wrapper has no private key; a test that needs one reads
  // the .key file and calls SetKey.
  AddCertsFromData(l, {ReadFile(Dir + "/" + Name + ".pem")}, nullptr, 0);
  return l;
}

// Books in a temporary folder and the real contact editor over them. The certificates come from
// fPki, and fBoxes answers password questions from Answers and collects the messages in Shown.
class ContactCertPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without its certificates.
    ASSERT_TRUE(fPki.Ok) << fPki.Log;
    fBoxes = std::make_shared<pki_test::TPasswordBoxes>();
    SetMessageBoxPresenter(fBoxes);
    fPem1 = ReadFile(fPki.Path("cert1.pem"));
    fPem2 = ReadFile(fPki.Path("cert2.pem"));
  }
  void TearDown() override {
    // The hooks of the tests capture their locals by reference, so none may outlive its test.
    SetFileDialogHook(nullptr);
    TAddressEditor::FreeAll();
    SetMessageBoxPresenter(nullptr);
  }
  TAddressBook *OpenBook(const std::string &Name, const std::function<void(TAddressBook &)> &Fill = {}) {
    return OpenBookFile(fData, fTemp.Path(), Name, Fill);
  }
  std::unique_ptr<TAddressEditor> Edit(TAddressItem *Entry, TAddressBook *Book) { return EditorOf(fData, Entry, Book); }
  // One string for each row, "subject|root", from columns 0 and 3; a self-signed certificate is
  // its own root and gives the same name twice, as in "Pellam One|Pellam One".
  static std::vector<std::string> Rows(TContactCertPage &P) {
    std::vector<std::string> out;
    for (int i = 0; i < P.CertList->topLevelItemCount(); ++i)
      out.push_back(P.CertList->topLevelItem(i)->text(0).toStdString() + "|" +
                    P.CertList->topLevelItem(i)->text(3).toStdString());
    return out;
  }

  // The order of the members matters: the store is built from the folder's path, and as members
  // are destroyed in reverse, the folder outlasts the store and the book data.
  TTempDir fTemp{"cert-page"};
  TBookTestStore fStore{fTemp.Path()};
  pki_test::TPkiFolder fPki;
  std::shared_ptr<pki_test::TPasswordBoxes> fBoxes;
  TAddrWindowData fData;
  std::string fPem1, fPem2;
};

TEST_F(ContactCertPageTest, ImportedFilesAreStoredWithTheContactOnOkAndDeleteTakesThemOut) {
  TAddressBook *book = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.org"); });
  TAddressItem *ann = book->GetItem(0);
  {
    // The editor lives in a block of its own, so that the checks after it read what the contact
    // holds and not what the page still shows.
    auto E = Edit(ann, book);
    ASSERT_NE(E->tsCerts, nullptr);
    TContactCertPage &page = *E->tsCerts;
    EXPECT_TRUE(Rows(page).empty());
    // Files chosen in the import dialog: a PKCS #12 store under a password and a DER certificate.
    const std::string p12 = fPki.Export("one.p12", "-passout pass:s3cret");
    ASSERT_FALSE(p12.empty());
    fPki.CertDer("cert2.pem");
    SetFileDialogHook([&](QFileDialog &) {
      return TFileDialogAnswer{{QString::fromStdString(fPki.Path("one.p12")), QString::fromStdString(fPki.Path("cert2.pem.der"))}, 1};
    });
    // One answer is enough, as only the PKCS #12 store is under a password.
    fBoxes->Answers = {"s3cret"};
    page.bImport->click();
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"Pellam One|Pellam One", "Pellam Two|Pellam Two"}));
    EXPECT_TRUE(page.Modified());
    ASSERT_TRUE(E->PerformOK());
  }
  EXPECT_TRUE(ann->HasCert());
  // Attribute 31 holds the texts of the certificates, here the address named in the second one.
  EXPECT_NE(ann->GetIdxAttr(31).find(u"p2@example.org"), std::u16string::npos);
  const TCertWrapperList stored = LoadContactCerts(*ann);
  ASSERT_EQ(stored.size(), 2u);
  // What the contact stores carries no private key, whatever was in the imported file.
  for (const auto &w : stored) EXPECT_FALSE(w->HasPrivateKey());

  {
    // Opened again the page shows them; the first deleted, OK keeps the second.
    auto E = Edit(ann, book);
    TContactCertPage &page = *E->tsCerts;
    ASSERT_EQ(Rows(page).size(), 2u);
    // Filling the page from the contact does not count as a change.
    EXPECT_FALSE(page.Modified());
    EXPECT_FALSE(page.bDelete->isEnabled());
    page.CertList->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(page.bDelete->isEnabled());
    page.bDelete->click();
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"Pellam Two|Pellam Two"}));
    ASSERT_TRUE(E->PerformOK());
  }
  // The deleted certificate's address has to leave the texts as well, or the contact would still
  // be described by it.
  EXPECT_EQ(ann->GetIdxAttr(31).find(u"p1@example.org"), std::u16string::npos);
  EXPECT_EQ(LoadContactCerts(*ann).size(), 1u);

  {
    // Without a change OK leaves the certificates alone; junk imports nothing.
    auto E = Edit(ann, book);
    fBoxes->Shown.clear();
    // This takes the negative result of AddCertsFromData in ImportData: one box, false, and a page
    // that stays unmodified.
    EXPECT_FALSE(E->tsCerts->ImportData({"no certificate at all"}));
    ASSERT_EQ(fBoxes->Shown.size(), 1u);
    EXPECT_NE(fBoxes->Shown[0].find("no certificate"), std::string::npos) << fBoxes->Shown[0];
    EXPECT_FALSE(E->tsCerts->Modified());
    ASSERT_TRUE(E->PerformOK());
  }
  // OK on an unmodified page has not rewritten or emptied what the contact held.
  EXPECT_EQ(LoadContactCerts(*ann).size(), 1u);
}

// The page stands alone here, without an editor or an account, so that only its selection and the
// hooks decide the buttons.
TEST_F(ContactCertPageTest, ButtonsFollowTheSelectionAndViewAndExportReachTheirWindows) {
  int viewed = 0;
  std::size_t exported = 0;
  // The hooks are filled before the page is made, because its constructor hides the buttons of
  // those that are empty.
  ContactCertHooks().View = [&](const TCertWrapper &, const TCertWrapperList &, TObject *, QWidget *) {
    ++viewed;
    return false;
  };
  ContactCertHooks().Export = [&](const std::vector<const TCertWrapper *> &Chosen, const TCertWrapperList &, TObject *,
                                  QWidget *) { exported = Chosen.size(); };
  TContactCertPage page;
  TCertWrapperList l;
  AddCertsFromData(l, {fPem1, fPem2}, nullptr, 0);
  page.SetCerts(std::move(l));
  EXPECT_FALSE(page.bView->isEnabled());
  EXPECT_FALSE(page.bExport->isEnabled());
  EXPECT_FALSE(page.bDelete->isEnabled());
  // Without an account the account's actions stay off whatever is selected.
  EXPECT_FALSE(page.bResetSigners->isEnabled());
  EXPECT_FALSE(page.bGenerate->isEnabled());
  EXPECT_FALSE(page.bRequest->isEnabled());
  // Making row 1 current selects it too, and row 0 is then added to the selection. View therefore
  // concerns one certificate and Export two, which the counts below check.
  page.CertList->setCurrentItem(page.CertList->topLevelItem(1));
  page.CertList->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(page.bView->isEnabled());
  EXPECT_TRUE(page.bExport->isEnabled());
  EXPECT_TRUE(page.bDelete->isEnabled());
  EXPECT_FALSE(page.bResetSigners->isEnabled());
  EXPECT_FALSE(page.bGenerate->isEnabled());
  EXPECT_FALSE(page.bRequest->isEnabled());
  page.bView->click();
  page.bExport->click();
  EXPECT_EQ(viewed, 1);
  EXPECT_EQ(exported, 2u);
  // The table is shared by the whole program and its functions capture this test's locals, so it
  // is emptied before they go.
  ContactCertHooks() = {};
}

// Covers the path from DeleteSelected through OnRemoveElsewhere into the other open books, which
// the editor connects.
TEST_F(ContactCertPageTest, DeletingTheOwnRootRemovesTheTrustedRootContactThatHeldOnlyIt) {
  TAddressBook *roots = OpenBook("Roots", [](TAddressBook &B) { B.AddAddress(u"One", u"p1@example.org"); });
  // Marks the book as one of trusted roots; the "Home" contact with the same address lies in an
  // ordinary book.
  roots->SetCA(1);
  TAddressBook *book = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Me", u"p1@example.org"); });
  TCertWrapperList held;
  AddCertsFromData(held, {fPem1}, nullptr, 0);
  // This contact holds nothing but the root, so that losing it leaves the contact without a
  // certificate.
  StoreContactCerts(*roots->GetItem(0), held);

  auto E = Edit(book->GetItem(0), book);
  // The user's own certificate with its key, as the account's card holds it.
  const std::string keyPem = ReadFile(fPki.Path("key1.pem"));
  TCertWrapperList own;
  AddCertsFromData(own, {fPem1}, nullptr, 0);
  // The BIO reads straight from keyPem without copying it, so the string has to outlive the BIO.
  BIO *bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  own[0]->SetKey(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  // Without a key DeleteSelected would not call OnRemoveElsewhere, and the rest would check
  // nothing.
  ASSERT_TRUE(own[0]->HasPrivateKey());
  E->tsCerts->SetCerts(std::move(own));
  E->tsCerts->CertList->topLevelItem(0)->setSelected(true);
  E->tsCerts->DeleteSelected();
  // The emptied contact is not lost: it leaves the book of roots and turns up in the book of
  // deleted entries.
  EXPECT_EQ(roots->Count(), 0);
  ASSERT_EQ(fData.DeletedBook().Count(), 1);
  EXPECT_EQ(fData.DeletedBook().GetItem(0)->Name(), u"One");
}

// Generating over a real account, whose own certificate store takes the key.
class ContactCertGenerateTest : public AccountFixture {
protected:
  void SetUp() override {
    // The base goes first, since it prepares the folder and the accounts that AddWithDir needs.
    AccountFixture::SetUp();
    SetMessageBoxPresenter(fBoxes);
    fUser = AddWithDir(u"Keyed");
  }
  // A page of the account whose contact has only e-mail addresses.
  std::unique_ptr<TContactCertPage> Page() {
    auto page = std::make_unique<TContactCertPage>();
    page->SetUser(fUser);
    // A fixed clock makes the validity of the generated certificates independent of the day the
    // test runs.
    page->Now = [] { return std::time_t{1772323200}; };  // 2026-03-01
    // There is no name in the entry, so the certificate's name has to come from an address.
    page->FillEntry = [](TAddressItem &E) {
      E.AddEmail(u"ann@example.org");
      E.AddEmail(u"ann@example.com");
    };
    return page;
  }
  void TearDown() override {
    // Emptied first, as the hooks refer to locals of the test that has just ended.
    ContactCertHooks() = {};
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  // Not created in SetUp, so that a derived fixture can put boxes of its own in its place.
  std::shared_ptr<pki_test::TPasswordBoxes> fBoxes = std::make_shared<pki_test::TPasswordBoxes>();
  TUser *fUser = nullptr;
};

TEST_F(ContactCertGenerateTest, AContactWithOnlyAddressesGetsARootNamedAfterTheFirstWithItsKeyInTheAccount) {
  // Keeps the name as it is offered for editing, before it goes into the certificate.
  std::vector<TCertNameAttr> offered;
  ContactCertHooks().EditName = [&](std::vector<TCertNameAttr> &Name, QWidget *) {
    offered = Name;
    return true;
  };
  auto p = Page();
  TContactCertPage &page = *p;
  ASSERT_TRUE(page.bGenerate->isEnabled());
  fBoxes->Answers = {"st0re"};  // the account's new certificate store
  page.bGenerate->click();
  // Fatal, because the next two lines read the third attribute.
  ASSERT_GE(offered.size(), 3u);
  EXPECT_EQ(offered[2].Nid, NID_commonName);
  EXPECT_EQ(offered[2].Value, u"ann@example.org");

  ASSERT_EQ(page.Certificates().size(), 1u) << (fBoxes->Shown.empty() ? "" : fBoxes->Shown[0]);
  EXPECT_TRUE(page.Modified());
  const TCertWrapper &made = *page.Certificates()[0];
  EXPECT_TRUE(made.HasPrivateKey());
  // The new certificate stands at the head of the list and is the current row, ready for a request
  // or the token editor.
  EXPECT_EQ(page.CertList->currentItem(), page.CertList->topLevelItem(0));
  EXPECT_EQ(page.CertList->topLevelItem(0)->text(0).toStdString(), "ann@example.org");
  // The account keeps it with its key, in its store on disk.
  TAccountCertificates &account = AccountCertificates(*fUser);
  // Dropping the list in memory forces it to be read from disk, for which the password is asked
  // again.
  account.PurgeCertWrappers();
  fBoxes->Answers = {"st0re"};
  TCertWrapperList *held = account.CertWrappers();
  ASSERT_TRUE(held);
  ASSERT_EQ(held->size(), 1u);
  EXPECT_TRUE((*held)[0]->HasPrivateKey());
  // The serial number shows that the account's copy is the same certificate and not a second one
  // made from the same name.
  EXPECT_EQ((*held)[0]->SerialNumber(), made.SerialNumber());

  // openssl takes it as its own root.
  const std::string pem = fDir + "/own.pem";
  {
    BIO *b = BIO_new_file(pem.c_str(), "w");
    PEM_write_bio_X509(b, made.Cert());
    BIO_free(b);
  }
  int rc = -1;
  // The file serves both as the trusted root and as the certificate to check. The time is
  // 1772409600 - 1772323200 = 86400 seconds, one day, after the certificate's start, so the result
  // does not depend on today's date.
  const std::string out = pki_test::RunTool(
      {"openssl", "verify", "-attime", "1772409600", "-purpose", "smimesign", "-CAfile", pem, pem}, &rc);
  EXPECT_EQ(rc, 0) << out;
}

TEST_F(ContactCertGenerateTest, CancellingTheNameOrTheStoresPasswordKeepsEverythingAsItWas) {
  // Captured by reference: the first click is refused by the name editor, the second gets past it
  // and fails at the password.
  bool accept = false;
  ContactCertHooks().EditName = [&](std::vector<TCertNameAttr> &, QWidget *) { return accept; };
  auto p = Page();
  TContactCertPage &page = *p;
  page.bGenerate->click();
  accept = true;
  // With no password the store is not written, and bGenerateClick returns before it puts anything
  // into the list.
  fBoxes->Answers = {};  // the store's password is not given
  page.bGenerate->click();
  EXPECT_TRUE(page.Certificates().empty());
  EXPECT_FALSE(page.Modified());
  // Either no list at all or an empty one is right, as the account never had a store.
  TCertWrapperList *held = AccountCertificates(*fUser).CertWrappers();
  EXPECT_TRUE(!held || held->empty());
}

// The rows are: 0 may only encipher but has a key, 1 may sign and has a key, 2 has lost its key.
TEST_F(ContactCertGenerateTest, ARequestGoesToItsFileAndAnEncryptionOnlyCertificateIsRefused) {
  // A certificate of the user's that may only encipher.
  TCertWrapperList l = OpensslSelfSigned(fDir, "enc", "/CN=Crypt Only", {"keyUsage=critical,keyEncipherment"});
  ASSERT_EQ(l.size(), 1u);
  BIO *bio = BIO_new_file((fDir + "/enc.key").c_str(), "r");
  l[0]->SetKey(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  l.push_back(GenerateSelfSignedCert({{NID_commonName, u"Ann"}}, nullptr, 1772323200, nullptr));
  l.push_back(GenerateSelfSignedCert({{NID_commonName, u"Bob"}}, nullptr, 1772323200, nullptr));
  // Stands for somebody else's certificate: it could sign, but its key is not here.
  l.back()->SetKey(nullptr);

  // Counts how often the target was asked for, which tells a refusal before the dialog from one
  // after it.
  int asked = 0;
  const std::string out = fDir + "/request.p10";
  ContactCertHooks().ChooseRequestOutput = [&](TObject *, int, int &Action, std::u16string &Target, bool &,
                                                QWidget *) {
    ++asked;
    Action = 1;
    Target = Utf8ToUtf16(out);
    return true;
  };
  auto p = Page();
  TContactCertPage &page = *p;
  page.SetCerts(std::move(l));
  ASSERT_EQ(page.CertList->topLevelItemCount(), 3);

  page.CertList->setCurrentItem(page.CertList->topLevelItem(2));
  EXPECT_FALSE(page.bRequest->isEnabled());  // no key

  // Request is enabled by the key alone; the unsuitable usage comes out only on the click.
  page.CertList->setCurrentItem(page.CertList->topLevelItem(0));
  ASSERT_TRUE(page.bRequest->isEnabled());
  page.bRequest->click();
  // The refusal came before the target was asked for.
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(fBoxes->Shown.size(), 1u);
  EXPECT_EQ(fBoxes->Shown[0], "This certificate is not suitable for digital signatures");

  page.CertList->setCurrentItem(page.CertList->topLevelItem(1));
  page.bRequest->click();
  EXPECT_EQ(asked, 1);
  int rc = -1;
  // The -verify option checks the request's signature with the public key inside it, which proves
  // that Ann's private key signed it.
  const std::string verified = pki_test::RunTool({"openssl", "req", "-in", out, "-verify", "-noout", "-subject"}, &rc);
  EXPECT_EQ(rc, 0) << verified;
  EXPECT_NE(verified.find("CN = Ann"), std::string::npos) << verified;
}

// A request mailed to a certificate authority, over the account's real
// Outbox, and one with a public key for encryption from a file.
class ContactCertRequestMailTest : public ContactCertGenerateTest {
protected:
  void SetUp() override {
    ContactCertGenerateTest::SetUp();
    // The store in use before is kept, so that TearDown can put it back for the tests that follow.
    fPrevStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
  }
  void TearDown() override {
    SetFileDialogHook(nullptr);
    SetFolderStore(fPrevStore);
    FinalizeMBase();
    ContactCertGenerateTest::TearDown();
  }
  // The page over a certificate of the user's that may sign only, whose
  // request the dialog sends as Action to Target, adding a key when asked.
  std::unique_ptr<TContactCertPage> SigningPage(int Action, const std::string &Target, bool AddKey) {
    // Each call makes a new key and certificate and replaces the hook, so a loop can call it once
    // for each case.
    int rc = -1;
    const std::string log = pki_test::RunTool(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
         "/CN=Sign Only/emailAddress=ann@example.org", "-addext", "keyUsage=critical,digitalSignature",
         "-keyout", fDir + "/sign.key", "-out", fDir + "/sign.pem"},
        &rc);
    EXPECT_EQ(rc, 0) << log;
    TCertWrapperList l;
    AddCertsFromData(l, {ReadFile(fDir + "/sign.pem")}, nullptr, 0);
    EXPECT_EQ(l.size(), 1u);
    // The checks above do not end the function, and an ASSERT cannot stand in one that returns a
    // value; callers assert the pointer instead.
    if (l.empty()) return nullptr;
    BIO *bio = BIO_new_file((fDir + "/sign.key").c_str(), "r");
    l[0]->SetKey(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    // The arguments are captured by value, as the hook is run by a click long after this function
    // has returned.
    ContactCertHooks().ChooseRequestOutput = [this, Action, Target, AddKey](
                                                 TObject *, int Flags, int &A, std::u16string &T, bool &Key, QWidget *) {
      fOfferedFlags = Flags;
      A = Action;
      T = Utf8ToUtf16(Target);
      Key = AddKey;
      return true;
    };
    auto page = Page();
    page->SetCerts(std::move(l));
    // The current row is what enables Request and what the click works on.
    page->CertList->setCurrentItem(page->CertList->topLevelItem(0));
    return page;
  }
  // A new key made by openssl with the genpkey options: the public key's PEM file (Name.pub).
  std::string NewPublicKey(const std::string &Name, const std::vector<std::string> &Options) {
    // The private key stays in Name.key and is not used further; the tests need only the public
    // half.
    std::vector<std::string> gen = {"openssl", "genpkey"};
    gen.insert(gen.end(), Options.begin(), Options.end());
    gen.insert(gen.end(), {"-out", fDir + "/" + Name + ".key"});
    int rc = -1;
    std::string log = pki_test::RunTool(gen, &rc);
    EXPECT_EQ(rc, 0) << log;
    log = pki_test::RunTool(
        {"openssl", "pkey", "-in", fDir + "/" + Name + ".key", "-pubout", "-out", fDir + "/" + Name + ".pub"}, &rc);
    EXPECT_EQ(rc, 0) << log;
    return fDir + "/" + Name + ".pub";
  }
  std::vector<std::string> Outbox() {
    // An account whose folders were never opened has no Outbox yet, which counts as an empty one.
    return fUser->Outbox ? FolderPayloads(fUser->Outbox, false) : std::vector<std::string>();
  }
  TFolderStore *fPrevStore = nullptr;
  // Stays at -1 as long as the dialog's hook has not run.
  int fOfferedFlags = -1;
};

TEST_F(ContactCertRequestMailTest, SendPutsAMessageWithTheRequestPartIntoTheAccountsOutbox) {
  // Sending therefore has to open the folders itself before it can store the message.
  ASSERT_EQ(fUser->Outbox, nullptr);  // the account's folders are not open yet
  auto page = SigningPage(2, "ca@example.net", false);
  ASSERT_TRUE(page);
  page->bRequest->click();
  EXPECT_EQ(fOfferedFlags, 7);  // nothing of the list may encipher: the key is offered and ticked
  // What follows the << is evaluated only when the check fails, so Shown[0] is not read from an
  // empty list.
  EXPECT_TRUE(fBoxes->Shown.empty()) << fBoxes->Shown[0];
  const std::vector<std::string> stored = Outbox();
  ASSERT_EQ(stored.size(), 1u);
  const std::string &m = stored[0];
  // The line break in front ties the match to the start of a header line, so the text cannot be
  // found in the middle of another.
  EXPECT_NE(m.find("\r\nTo: ca@example.net\r\n"), std::string::npos) << m;
  EXPECT_NE(m.find("\r\nSubject: Certificate Request\r\n"), std::string::npos) << m;
  EXPECT_NE(m.find("\r\nMime-Version: 1.0\r\nContent-Type: application/pkcs10; name=\"request.p10\"\r\n"
                   "Content-Transfer-Encoding: base64\r\nContent-Description: PKCS10 Certificate Request\r\n\r\n"),
            std::string::npos)
      << m;

  // The message parses with the request as its part, which openssl verifies.
  TMemoryStream src(m);
  auto msg = ParseRFCMessageFromStream(&src);
  ASSERT_TRUE(msg);
  TRFCMessagePart *part = msg->Structure();
  EXPECT_EQ(part->fContentTypeID, mime_hash::APPLICATION);
  EXPECT_EQ(part->fContentSubTypeID, HeaderNameHash("PKCS10"));
  EXPECT_EQ(part->fEncodingID, mime_hash::BASE64);
  EXPECT_EQ(part->GetFileNameW(false, 0), u"request.p10");
  TMemoryStream der;
  // Undoes the base64 encoding, which leaves the bare DER request without PEM lines; openssl is
  // told so below with -inform DER.
  msg->DecodePart(part, &der);
  pki_test::WriteFile(fDir + "/mailed.der", der.DataString());
  int rc = -1;
  const std::string verified =
      pki_test::RunTool({"openssl", "req", "-in", fDir + "/mailed.der", "-inform", "DER", "-verify", "-noout",
                         "-subject"},
                        &rc);
  EXPECT_EQ(rc, 0) << verified;
  EXPECT_NE(verified.find("CN = Sign Only"), std::string::npos) << verified;
}

// All four cases ask for a second key; only a readable one lets the request be written, and only a
// file that was chosen but is useless is reported.
TEST_F(ContactCertRequestMailTest, APublicKeyForEncryptionComesFromTheChosenFileOrStopsTheRequest) {
  int rc = -1;
  std::string log;
  ASSERT_EQ(NewPublicKey("enc", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}), fDir + "/enc.pub");
  pki_test::WriteFile(fDir + "/junk.pub", "no key here");
  const std::string out = fDir + "/request.p10";
  struct {
    const char *Case;
    std::string KeyFile;  // empty: the dialog is cancelled
    bool Written;
    // Null when no box may appear, otherwise the beginning of the one message expected.
    const char *Shown;
  } cases[] = {
      {"the key file", fDir + "/enc.pub", true, nullptr},
      {"a file without a key", fDir + "/junk.pub", false, "Cannot load the public key from file"},
      {"a file that is not there", fDir + "/gone.pub", false, "Cannot load the public key from file"},
      {"the file dialog cancelled", "", false, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    // The request of the round before is removed, or it would pass for one written in this round.
    FileDelete(Utf8ToUtf16(out));
    fBoxes->Shown.clear();
    QString title, proposed;
    SetFileDialogHook([&](QFileDialog &D) {
      title = D.windowTitle();
      proposed = D.selectedFiles().value(0);
      TFileDialogAnswer a;
      // An answer without files is a cancelled dialog.
      if (!c.KeyFile.empty()) a.Files = {QString::fromStdString(c.KeyFile)};
      return a;
    });
    auto page = SigningPage(1, out, true);
    ASSERT_TRUE(page);
    page->bRequest->click();
    EXPECT_EQ(title, QStringLiteral("Load public key"));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("pubkey-for-encyrption"))) << proposed.toStdString();
    EXPECT_EQ(IsExistingFile(Utf8ToUtf16(out)), c.Written);
    if (c.Shown) {
      ASSERT_EQ(fBoxes->Shown.size(), 1u);
      // A match that starts at 0 means that the message begins with the text; the next line checks
      // that it names the file as well.
      EXPECT_EQ(fBoxes->Shown[0].rfind(c.Shown, 0), 0u) << fBoxes->Shown[0];
      EXPECT_NE(fBoxes->Shown[0].find(c.KeyFile), std::string::npos) << fBoxes->Shown[0];
    } else {
      EXPECT_TRUE(fBoxes->Shown.empty()) << fBoxes->Shown[0];
    }
    if (!c.Written) continue;
    // The request still has to verify with the second key in it, so the key went in before the
    // signature was made.
    log = pki_test::RunTool({"openssl", "req", "-in", out, "-verify", "-noout", "-text"}, &rc);
    EXPECT_EQ(rc, 0) << log;
    log = pki_test::RunTool({"openssl", "asn1parse", "-in", out}, &rc);
    EXPECT_NE(log.find(":2.5.29.72"), std::string::npos) << log;
  }
}

// The token editor over SoftHSM2 tokens of the test's own.
class ContactCertTokenTest : public ContactCertRequestMailTest {
protected:
  void SetUp() override {
    // Without SoftHSM2 the tests are skipped, not failed, and nothing further is set up.
    if (!token_test::HaveSoftHsm()) GTEST_SKIP() << "softhsm2 missing";
    ContactCertRequestMailTest::SetUp();
    // Replaces the boxes the base has just installed, since only these can answer the choice of a
    // token; the presenter has to be set again to go with them.
    fBoxes = fTokenBoxes;
    SetMessageBoxPresenter(fBoxes);
    fHsm = std::make_unique<token_test::TSoftHsmToken>(fDir + "/hsm");
  }
  void TearDown() override {
    TokenEditorWindow() = nullptr;
    // The token's files lie under fDir, so it is released before the base takes its turn.
    fHsm.reset();
    ContactCertRequestMailTest::TearDown();
  }
  // Signs for the address with the account's own certificates as they are
  // read back from its store; the SignedData's file, empty when signing failed.
  std::string SignWithAccount(const std::string &Address) {
    TAccountCertificates &account = AccountCertificates(*fUser);
    // Purged so that the signature depends on what was written to disk, token references included,
    // and not on wrappers left in memory.
    account.PurgeCertWrappers();
    fBoxes->Answers = {"st0re"};
    const TSmimeAccountCerts certs{account.CertWrappers(), nullptr};
    TMemoryStream content("Content-Type: text/plain\r\n\r\nSigned on the token.\r\n"), signedData;
    std::string micalg;
    // An empty result stands for a failed signature; the reason is then in fBoxes->Shown.
    if (!CreateSignedDataStream(content, signedData, {Address}, micalg, sdfContentInfo, "", 0, certs)) return {};
    const std::string file = fDir + "/signed.der";
    pki_test::WriteFile(file, signedData.DataString());
    return file;
  }
  // Boxes that answer the token choice with the token labelled Choose and keep its question.
  struct TTokenBoxes : pki_test::TPasswordBoxes {
    int ChooseItem(const TInputRequest &R) override {
      Choices.push_back(Utf16ToUtf8(R.Caption) + "|" + Utf16ToUtf8(R.Prompt));
      for (std::size_t i = 0; i < R.Items.size(); ++i)
        if (Utf16ToUtf8(R.Items[i]).rfind(Choose + " (", 0) == 0) return static_cast<int>(i);
      return -1;
    }
    std::vector<std::string> Choices;
    std::string Choose;
  };
  std::shared_ptr<TTokenBoxes> fTokenBoxes = std::make_shared<TTokenBoxes>();
  std::unique_ptr<token_test::TSoftHsmToken> fHsm;
};

// Goes the whole way: a generated certificate, its key put on the second of two tokens, references
// in page and account, a signature made on the token, and the end of signing once the key is gone
// from it.
TEST_F(ContactCertTokenTest, TheKeyPutOnTheChosenTokenIsWhereTheContactAndTheAccountSignFrom) {
  ContactCertHooks().EditName = [](std::vector<TCertNameAttr> &, QWidget *) { return true; };
  auto p = Page();
  TContactCertPage &page = *p;
  // Without a token editor the button stays off.
  page.EnableTokenEditor();
  EXPECT_FALSE(page.nEditToken->isEnabled());
  fBoxes->Answers = {"st0re"};
  // Makes the account's store with the certificate and its key, so the token editing below finds
  // the account's own wrapper to update.
  page.bGenerate->click();
  ASSERT_EQ(page.Certificates().size(), 1u);
  // The reference stays valid, because editing the token changes the wrapper in place and Refill
  // replaces just the tree's rows.
  const TCertWrapper &made = *page.Certificates()[0];

  // Two tokens make the choice necessary; with one there would be no question.
  fHsm->InitToken("t");
  fHsm->InitToken("u");
  const std::vector<std::string> serials = fHsm->TokenSerials();
  ASSERT_EQ(serials.size(), 2u);
  fTokenBoxes->Choose = "u";
  int shown = 0;
  // Takes the place of the editor's window and does what a user would: it puts the offered key on
  // the token.
  TokenEditorWindow() = [&](TAbstractTokenAPI &Api, const std::string &Serial, const TCertWrapper *Offered, HWND) {
    ++shown;
    EXPECT_EQ(Api.TokenNameW(Serial), u"u");
    ASSERT_NE(Offered, nullptr);
    EXPECT_TRUE(Offered->HasPrivateKey());
    std::vector<std::uint8_t> id;
    EXPECT_TRUE(Api.PutPrivateKey(0, Serial, *Offered, id));
  };
  // Called again now that there is an editor window, as the button does not follow it by itself.
  page.EnableTokenEditor();
  ASSERT_TRUE(page.nEditToken->isEnabled());
  page.CertList->setCurrentItem(page.CertList->topLevelItem(0));
  page.nEditToken->click();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(fTokenBoxes->Choices, (std::vector<std::string>{"Edit Token|Select a token that you wish to edit"}));
  const std::string chosen = GetTokenAPI().SelectedSernum();
  // Which of the two serials belongs to "u" is not known beforehand, so either is accepted; the
  // name was checked inside the window.
  EXPECT_TRUE(chosen == serials[0] || chosen == serials[1]) << chosen;
  const TTokenRef ref{chosen, made.SubjectPublicKeyId(), "u"};
  EXPECT_EQ(page.Certificates()[0]->FTokenRef, ref);
  EXPECT_TRUE(page.Modified());

  // The account's own certificate refers to the token (its key kept as well), once.
  const std::string own = fDir + "/own.pem";
  {
    BIO *b = BIO_new_file(own.c_str(), "w");
    PEM_write_bio_X509(b, made.Cert());
    BIO_free(b);
  }
  const std::string signedFile = SignWithAccount("ann@example.org");
  TCertWrapperList *held = AccountCertificates(*fUser).CertWrappers();
  ASSERT_TRUE(held);
  // Still one: the account's wrapper of the same certificate took the reference, and no second
  // copy was added.
  ASSERT_EQ(held->size(), 1u);
  EXPECT_EQ((*held)[0]->FTokenRef, ref);
  EXPECT_TRUE((*held)[0]->HasPrivateKey());
  ASSERT_FALSE(signedFile.empty()) << (fBoxes->Shown.empty() ? "" : fBoxes->Shown[0]);
  int rc = -1;
  const std::string verified = pki_test::RunTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                                  signedFile, "-CAfile", own, "-attime", "1772409600"},
                                                 &rc);
  EXPECT_EQ(rc, 0) << verified;
  // The contact keeps the reference in its store.
  TAddressItem entry;
  StoreContactCerts(entry, page.Certificates());
  const TCertWrapperList stored = LoadContactCerts(entry);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->FTokenRef, ref);

  // Without the key on the token signing stops and says why, though the store keeps a copy of the key.
  const std::string idHex = [&] {
    std::string h;
    // Two digits a byte, the high half first: 0xa5 gives 10 and 5, thus "a5".
    for (std::uint8_t b : ref.KeyId) h += "0123456789abcdef"[b >> 4], h += "0123456789abcdef"[b & 15];
    return h;
  }();
  // Removes only the private key; the certificates and their references to the token stay as they
  // were.
  fHsm->Pkcs11Tool({"--login", "--pin", "1234", "--token-label", "u", "--delete-object", "--type", "privkey", "--id",
                    idHex},
                   &rc);
  ASSERT_EQ(rc, 0);
  fBoxes->Shown.clear();
  // The reference to the token decides where to sign, and there is no quiet return to the key in
  // the store.
  EXPECT_TRUE(SignWithAccount("ann@example.org").empty());
  ASSERT_FALSE(fBoxes->Shown.empty());
  EXPECT_NE(fBoxes->Shown.back().find("on the key token \"u\" cannot be used"), std::string::npos) << fBoxes->Shown.back();
}

// The opposite case to the test above: the account has neither the certificate nor the key, so the
// certificate has to be copied into it.
TEST_F(ContactCertTokenTest, ACertificateWhoseKeyOnlyTheTokenHoldsGoesToTheAccountAndSignsThere) {
  // The key was made elsewhere and lives only on the token, under the certificate's key identifier.
  TCertWrapperList l = OpensslSelfSigned(fDir, "tok", "/CN=Token Only/emailAddress=ann@example.org",
                                         {"keyUsage=critical,digitalSignature", "subjectKeyIdentifier=hash"});
  ASSERT_EQ(l.size(), 1u);
  int rc = -1;
  std::string log;
  // The token's key is stored under this same identifier, as that is what the page compares to
  // find the certificate a key belongs to.
  const std::vector<std::uint8_t> id = l[0]->SubjectPublicKeyId();
  std::string idHex;
  for (std::uint8_t b : id) idHex += "0123456789abcdef"[b >> 4], idHex += "0123456789abcdef"[b & 15];
  fHsm->InitToken("t");
  log = fHsm->Pkcs11Tool({"--login", "--pin", "1234", "--write-object", fDir + "/tok.key", "--type", "privkey",
                          "--id", idHex, "--label", "made elsewhere"},
                         &rc);
  ASSERT_EQ(rc, 0) << log;
  const std::string serial = fHsm->TokenSerials().at(0);
  // The window does nothing, since the key is already on the token; its identifier is reported all
  // the same.
  TokenEditorWindow() = [](TAbstractTokenAPI &, const std::string &, const TCertWrapper *, HWND) {};
  auto p = Page();
  TContactCertPage &page = *p;
  // No row is made current, so the editor is offered no certificate; the matching still goes over
  // the whole list.
  page.SetCerts(std::move(l));
  page.EnableTokenEditor();
  fBoxes->Answers = {"st0re"};  // the account's new store
  page.nEditToken->click();
  EXPECT_TRUE(fTokenBoxes->Choices.empty());  // one token: nothing to choose
  ASSERT_EQ(page.Certificates()[0]->FTokenRef, (TTokenRef{serial, id, "t"}));

  const std::string signedFile = SignWithAccount("ann@example.org");
  TCertWrapperList *held = AccountCertificates(*fUser).CertWrappers();
  ASSERT_TRUE(held);
  // Added by the branch that copies a wrapper the account does not have yet.
  ASSERT_EQ(held->size(), 1u);
  EXPECT_FALSE((*held)[0]->HasPrivateKey());
  EXPECT_TRUE((*held)[0]->HasPrivateKeyOnToken());
  ASSERT_FALSE(signedFile.empty()) << (fBoxes->Shown.empty() ? "" : fBoxes->Shown[0]);
  // No time is given here, because openssl made this certificate valid from now and not from the
  // fixed clock.
  const std::string verified = pki_test::RunTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                                  signedFile, "-CAfile", fDir + "/tok.pem", "-purpose", "any"},
                                                 &rc);
  EXPECT_EQ(rc, 0) << verified;
}

TEST_F(ContactCertTokenTest, ARequestsSecondKeyGetsTheUsagesOfTheCertificatesToken) {
  int rc = -1;
  std::string log;
  // An elliptic curve key, whose possible use is key agreement; only the token's mechanisms can
  // add that usage.
  const std::string key = NewPublicKey("enc", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
  fHsm->InitToken("t");
  const std::string serial = fHsm->TokenSerials().at(0);
  SetFileDialogHook([&](QFileDialog &) {
    TFileDialogAnswer a;
    a.Files = {QString::fromStdString(key)};
    return a;
  });
  const std::string out = fDir + "/request.p10";
  struct {
    const char *Case;
    bool OnToken;
    const char *KeyUsage;
  } cases[] = {
      {"a certificate on the token", true, "Digital Signature, Key Agreement\n"},
      {"a certificate on no token", false, "Digital Signature\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    auto page = SigningPage(1, out, true);
    ASSERT_TRUE(page);
    // The list is const but its wrappers are not, so the reference can be set directly. Only the
    // serial counts for the usages, and any key identifier will do.
    if (c.OnToken) page->Certificates()[0]->FTokenRef = {serial, {0x01}, "t"};
    page->bRequest->click();
    log = pki_test::RunTool({"openssl", "req", "-in", out, "-verify", "-noout", "-text"}, &rc);
    EXPECT_EQ(rc, 0) << log;
    const std::size_t at = log.find("X509v3 Key Usage: critical");
    ASSERT_NE(at, std::string::npos) << log;
    const std::size_t start = log.find_first_not_of(' ', log.find('\n', at) + 1);
    // Takes the line after the heading, without its indent and up to and including its line break,
    // so the usages are compared as a whole.
    EXPECT_EQ(log.substr(start, log.find('\n', start) + 1 - start), c.KeyUsage) << log;
  }
}

// Left out of ordinary runs by its DISABLED_ name; the screenshot test below starts it by name on
// a display of its own and reads the picture it saves.
TEST_F(ContactCertPageTest, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TAddressBook *book = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Ann Lee", u"p1@example.org"); });
  TCertWrapperList l;
  AddCertsFromData(l, {fPem1, fPem2}, nullptr, 0);
  StoreContactCerts(*book->GetItem(0), l);
  auto E = Edit(book->GetItem(0), book);
  E->setGeometry(0, 0, 640, 480);
  E->OpenCertificates();
  E->show();
  // The window has to be laid out and painted before the grab, and once more after the row is made
  // current.
  PumpQtEvents(200);
  E->tsCerts->CertList->setCurrentItem(E->tsCerts->CertList->topLevelItem(0));
  PumpQtEvents(200);
  const QRect r = E->frameGeometry();
  // Grabbed from the screen by the outer geometry, so the picture includes what the display really
  // shows, a frame if there is one.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/contact_certificates.png"), "PNG"));
}

TEST(ContactCertPageScreenshot, TheCertificatesPageWithTwoCertificatesOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("cert-page-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("ContactCertPageTest.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "contact_certificates.png"));
  ASSERT_FALSE(shot.isNull());
  // The reference picture is replaced only on request; a normal run leaves the source tree alone.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/contact_certificates.png"), "PNG");
  // A blank or unpainted window would have hardly any colours, so more than four mean that
  // something was drawn.
  EXPECT_GT(SampledColours(shot), 4u);
}

}  // namespace
