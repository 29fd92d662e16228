// The account's card and certificates: the account window's hook opens the
// contact editor on the account's card with its own certificates, a
// certificate handed over is imported at once, and OK writes the card file
// and the account's certificate store (a certificate generated on the card
// once, with its key); "Follow" opens the contact holding a certificate on
// its Certificates page; the card's Token Editor opens the token editor of
// the message security windows, which puts the key on a SoftHSM2 token.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_certs.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/contact_cert_page.h"
#include "config/store_files.h"
#include "crypto/email_cert_associations.h"
#include "crypto/pki_test_support.h"
#include "crypto/token_test_support.h"
#include "dialogs/ui/account_editors.h"
#include "model/account_certificates.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/model_startup.h"
#include "security/ui/cert_export_forms.h"
#include "security/ui/token_editor_form.h"

namespace {

// Prepares an account with its own folder, a set of test certificates and scripted answers for
// message and password boxes. The tests call the wired hooks and work the contact editor from a
// timer, because EditPersonalCard returns only after the editor is closed. Afterwards they drop
// the certificates held in memory and read the store again, so that the checks cover what was
// written.
class PersonalCard : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // A fatal failure here keeps the test body from running without certificates, though TearDown
    // still runs.
    ASSERT_TRUE(fPki.Ok) << fPki.Log;
    SetMessageBoxPresenter(Boxes);
    User = AddWithDir(u"Carded");
    // EditPersonalCard returns at once when there is no address window data, so no editor would
    // appear without this.
    CreateAddrWindow();
  }
  void TearDown() override {
    FreeAddrWindow();
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  // The card of Carol Card opened on its certificates.
  TPersonalCardRequest CardRequest() {
    // Certificates set to true opens the editor on its Certificates page; a test that imports one
    // adds it to the request itself.
    TPersonalCardRequest r;
    r.User = User;
    r.Certificates = true;
    r.FromName = u"Carol Card";
    r.FromAddr = u"carol@example.org";
    return r;
  }
  pki_test::TPkiFolder fPki;
  // Shared because the presenter holds it too; TearDown takes it out of there again.
  std::shared_ptr<pki_test::TPasswordBoxes> Boxes = std::make_shared<pki_test::TPasswordBoxes>();
  TUser *User = nullptr;
};

// Hands a PEM certificate to the card and expects it listed without any click on import, then
// stored with the account after OK.
TEST_F(PersonalCard, TheCertificatesButtonImportsIntoTheAccountsOwnCertificates) {
  ASSERT_TRUE(AccountEditorHooks().EditPersonalCard);
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name};
  if (!qApp) new QApplication(argc, argv);
  const std::string pem = pki_test::ReadFile(fPki.Path("cert2.pem"));
  TPersonalCardRequest r = CardRequest();
  // The request keeps only a pointer, so pem has to live until the hook returns.
  r.Certificate = &pem;
  Boxes->Answers = {"st0re"};  // the new certificate store's password
  // Stays at -1 if no editor with a Certificates page was ever seen, which tells that failure from
  // an empty list.
  int rows = -1;
  bool onCerts = false;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (TAddressEditor *e : TAddressEditor::Editors()) {
      if (!e->isVisible() || !e->tsCerts) continue;
      // The import may finish after the window shows, so an empty list is tried again at the next
      // tick. After 10 seconds the poll goes on with 0 rows, and the test fails at the row check
      // instead of hanging.
      if (e->tsCerts->CertList->topLevelItemCount() == 0 && waited.elapsed() < 10000) return;
      rows = e->tsCerts->CertList->topLevelItemCount();
      onCerts = e->Book->currentWidget() == e->tsCerts;
      e->bOK->click();
    }
  });
  poll.start(20);
  AccountEditorHooks().EditPersonalCard(nullptr, r);
  poll.stop();
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(onCerts);

  // Drops the loaded list, so the next CertWrappers call has to read the store from disk and ask
  // for its password, for which the answer is filled in again.
  AccountCertificates(*User).PurgeCertWrappers();
  Boxes->Answers = {"st0re"};
  const TCertWrapperList *own = AccountCertificates(*User).CertWrappers();
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->size(), 1u);
  EXPECT_NE(Utf16ToUtf8((*own)[0]->SubjectCaptionW()).find("Pellam Two"), std::string::npos);

  TMemoryStream card;
  ASSERT_TRUE(LoadStoreFileToStream(AccountFiles(*User).vCardFName(), card));
  // The account had no card before, so the name and address proposed in the request must have
  // reached the new file.
  EXPECT_NE(card.DataString().find("Carol Card"), std::string::npos) << card.DataString();
  EXPECT_NE(card.DataString().find("carol@example.org"), std::string::npos);
}

// Stands in for the name dialog, generates a certificate on the page and checks that one copy, not
// two, reaches the store with its private key.
TEST_F(PersonalCard, ACertificateGeneratedOnTheCardIsTheAccountsOnceWithItsKey) {
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name};
  if (!qApp) new QApplication(argc, argv);
  ASSERT_TRUE(ContactCertHooks().EditName);
  const auto wiredName = ContactCertHooks().EditName;
  std::u16string commonName;
  // Replaces the modal name dialog, which nobody would answer here, and records the common name
  // proposed to it. Returning true accepts the name as it is.
  ContactCertHooks().EditName = [&](std::vector<TCertNameAttr> &Name, QWidget *) {
    for (const TCertNameAttr &a : Name)
      if (a.Nid == NID_commonName) commonName = a.Value;
    return true;
  };
  TPersonalCardRequest r = CardRequest();
  Boxes->Answers = {"st0re"};  // the new certificate store's password
  int rows = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (TAddressEditor *e : TAddressEditor::Editors()) {
      // With rows set, later ticks leave the editor alone, so a second certificate is not
      // generated while it closes.
      if (!e->isVisible() || !e->tsCerts || rows >= 0) continue;
      e->tsCerts->bGenerate->click();
      rows = e->tsCerts->CertList->topLevelItemCount();
      e->bOK->click();
    }
  });
  poll.start(20);
  AccountEditorHooks().EditPersonalCard(nullptr, r);
  poll.stop();
  // The hooks are shared by the whole process, so the wired one is put back before any assertion
  // that could end the test.
  ContactCertHooks().EditName = wiredName;
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(commonName, u"Carol Card");

  AccountCertificates(*User).PurgeCertWrappers();
  Boxes->Answers = {"st0re"};
  const TCertWrapperList *own = AccountCertificates(*User).CertWrappers();
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->size(), 1u);
  // The key has to survive both the copy made by StoreAccountCerts and the trip through the file.
  EXPECT_TRUE((*own)[0]->HasPrivateKey());
  EXPECT_NE(Utf16ToUtf8((*own)[0]->SubjectCaptionW()).find("Carol Card"), std::string::npos);
}

TEST_F(PersonalCard, TheCardsTokenEditorPutsTheGeneratedKeyOnTheTokenThroughTheEditorWindow) {
  if (!token_test::HaveSoftHsm()) GTEST_SKIP() << "softhsm2 missing";
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name};
  if (!qApp) new QApplication(argc, argv);
  // Keeps the token's data under the test's own folder.
  token_test::TSoftHsmToken hsm(fDir + "/hsm");
  hsm.InitToken("card token");
  const auto wiredName = ContactCertHooks().EditName;
  ContactCertHooks().EditName = [](std::vector<TCertNameAttr> &, QWidget *) { return true; };
  TPersonalCardRequest r = CardRequest();
  Boxes->Answers = {"st0re"};  // the new certificate store's password
  // Orders the two timers: 0 waits for the contact editor, 1 lets the form timer act, 2 means the
  // token form was answered and 3 that the contact editor is being closed.
  int step = 0, editorRows = -1;
  bool enabled = false;
  // The editor window runs inside the first timer's call: a timer of its own answers it.
  QTimer poll, formPoll;
  QObject::connect(&formPoll, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *form = qobject_cast<TTokenEditorForm *>(w); form && form->isVisible() && step == 1) {
        // Set before the clicks so that a later tick does not put the key on the token a second
        // time.
        step = 2;
        form->bPutKey->click();
        editorRows = form->KeyList->topLevelItemCount();
        form->bClose->click();
      }
  });
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (TAddressEditor *e : TAddressEditor::Editors()) {
      if (!e->isVisible() || !e->tsCerts) continue;
      if (step == 0) {
        // Has to be set before the token editor opens, because the form timer acts only at step 1.
        step = 1;
        e->tsCerts->bGenerate->click();
        // The token button works on the selected certificate, so the new one is made current
        // before the button's state is read.
        e->tsCerts->CertList->setCurrentItem(e->tsCerts->CertList->topLevelItem(0));
        enabled = e->tsCerts->nEditToken->isEnabled();
        if (enabled) e->tsCerts->nEditToken->click();  // runs the editor window
        step = 3;
        // The store's password may be asked for again when OK saves, so the answer is supplied
        // anew.
        Boxes->Answers = {"st0re"};
        e->bOK->click();
      }
    }
  });
  poll.start(20);
  formPoll.start(20);
  AccountEditorHooks().EditPersonalCard(nullptr, r);
  poll.stop();
  formPoll.stop();
  ContactCertHooks().EditName = wiredName;
  ASSERT_TRUE(enabled);
  EXPECT_EQ(step, 3);
  // A value of -1 would mean that the token form never showed; one row is the key just put there.
  EXPECT_EQ(editorRows, 1);

  AccountCertificates(*User).PurgeCertWrappers();
  Boxes->Answers = {"st0re"};
  const TCertWrapperList *own = AccountCertificates(*User).CertWrappers();
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->size(), 1u);
  // The stored certificate must name the token and the key on it, with a key id equal to the one
  // derived from its public key, so that the key can be found again later.
  EXPECT_EQ((*own)[0]->FTokenRef.Serial, hsm.TokenSerials().at(0));
  EXPECT_EQ((*own)[0]->FTokenRef.Label, "card token");
  EXPECT_EQ((*own)[0]->FTokenRef.KeyId, (*own)[0]->SubjectPublicKeyId());
  // Asks the token itself through a separate tool; private key objects are listed only after a
  // login.
  const std::string objects = hsm.Pkcs11Tool({"--login", "--pin", "1234", "--list-objects", "--type", "privkey"});
  EXPECT_NE(objects.find("Carol Card"), std::string::npos) << objects;
}

// The contact holds one of two certificates, so Follow must be offered for that one and refused
// for the other.
TEST_F(PersonalCard, FollowOpensTheContactThatHoldsTheCertificate) {
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name};
  if (!qApp) new QApplication(argc, argv);
  TAddrWindowData &data = *AddrWindow();
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *two = book->AddAddress(u"Two", u"p2@example.org");
  TCertWrapperList held, stranger;
  AddCertsFromData(held, {pki_test::ReadFile(fPki.Path("cert2.pem"))}, nullptr, 0);
  AddCertsFromData(stranger, {pki_test::ReadFile(fPki.Path("cert1.pem"))}, nullptr, 0);
  // Puts the certificate on the contact, where CanFollow and Follow look it up by issuer and
  // serial number.
  StoreContactCerts(*two, held);
  ASSERT_TRUE(CertFollowServices().CanEdit && CertFollowServices().Follow);
  EXPECT_TRUE(CertFollowServices().CanEdit(*held[0]));
  EXPECT_FALSE(CertFollowServices().CanEdit(*stranger[0]));
  CertFollowServices().Follow(User, *held[0], nullptr);
  // Follow leaves its editor open and returns, so the window can be checked directly without a
  // timer.
  ASSERT_EQ(TAddressEditor::Editors().size(), 1u);
  TAddressEditor *e = TAddressEditor::Editors().front();
  EXPECT_TRUE(e->Edits(two));
  EXPECT_EQ(e->Book->currentWidget(), e->tsCerts);
  EXPECT_EQ(e->tsCerts->CertList->topLevelItemCount(), 1);
  // Closes the editor before TearDown frees the address data that its contact belongs to.
  TAddressEditor::FreeAll();
}

// Stores one signing choice, resets it with the page's button and looks for it both in memory and
// in the file.
TEST_F(PersonalCard, ResetSignersForgetsTheAccountsSigningChoices) {
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name};
  if (!qApp) new QApplication(argc, argv);
  TAccountCertificates &certs = AccountCertificates(*User);
  auto a = std::make_unique<TEmailCertAssociation>();
  a->EMail = u"carol@example.org";
  a->Sign = true;
  a->IssuerDer = {0x30, 0x00};
  a->SerialData = {0x01};
  certs.AddEmailCertAssociationToQueue(std::move(a));
  // The association is only queued until this commit, and the next line checks that it reached the
  // list.
  certs.CommitEmailCertAssociationQueue();
  ASSERT_EQ(certs.EmailCertAssociations()->size(), 1u);

  TContactCertPage page;
  // Without an account there is nothing to reset; the button comes alive once SetUser brings one
  // with a stored choice.
  EXPECT_FALSE(page.bResetSigners->isEnabled());
  page.SetUser(User);
  ASSERT_TRUE(page.bResetSigners->isEnabled());
  // Forgets earlier boxes, so the count of one below belongs to this click.
  Boxes->Shown.clear();
  page.bResetSigners->click();
  ASSERT_EQ(Boxes->Shown.size(), 1u);
  EXPECT_NE(Boxes->Shown[0].find("next signature"), std::string::npos) << Boxes->Shown[0];
  EXPECT_TRUE(certs.EmailCertAssociations()->empty());
  // Written: read again, the file holds none either.
  TMemoryStream file;
  ASSERT_TRUE(LoadStoreFileToStream(AccountFiles(*User).SCEFName(), file));
  auto read = LoadEmailCertAssociations(file);
  // Either no list or an empty one means that nothing is left in the file.
  EXPECT_TRUE(!read || read->empty());
}

}  // namespace
