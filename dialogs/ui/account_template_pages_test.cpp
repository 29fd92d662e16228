// The message and template pages of Account Properties and its Postponed
// Sending page: the character set (one that is not offered is kept), the
// reading-confirmation action, the six templates in one editor, the
// postponed-sending presets, and the controls that an encrypted store keeps
// out (their values stay as they were).

#include "dialogs/ui/account_template_pages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <set>

#include "config/store_files.h"
#include "dialogs/ui/account_editors.h"
#include "dialogs/ui/user_dialog.h"
#include "dialogs/ui/account_window_test_support.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "net/ui/message_delay_dialog.h"
#include "templates/ui/qt_templates_editor.h"
#include "templates/ui/template_frame.h"
#include "tests/support/recording_boxes.h"

namespace {

// One POP3 account.
class AccountPages : public AccountWindow {
protected:
  void SetUp() override {
    AccountWindow::SetUp();
    U = AddWithDir(u"Work", uptPop);
  }
  TUser *U = nullptr;
};

TEST_F(AccountPages, CharacterSetsAreShownByTableAndKept) {
  const struct {
    const char *Stored;
    bool Offered;
    const char *Shown;  // the item's data; empty for "Auto"
    const char *Kept;
  } cases[] = {
      {"", true, "", ""},
      {"utf-8", true, "utf-8", "utf-8"},
      {"UTF-8", true, "utf-8", "utf-8"},             // found by its table, whatever the case
      {"windows-1250", false, "windows-1250", "windows-1250"},  // not offered: added, shown and kept
      {"no-such-charset", false, "", ""},            // no table: "Auto"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Stored);
    TAccountSettings(*U).SetDefCharset(c.Stored);
    TUserDialog d(U);
    QComboBox *cs = d.Templates->cbCharset;
    EXPECT_EQ(cs->itemText(0), "Auto");
    EXPECT_EQ(cs->currentData().toString().toLower(), QString(c.Shown));
    if (!c.Offered && *c.Shown) {
      EXPECT_EQ(cs->currentIndex(), cs->count() - 1);
    }
    d.bOK->click();
    ASSERT_EQ(d.LastRefusal.Problem, aepNone);
    EXPECT_EQ(QString::fromStdString(TAccountSettings(*U).GetDefCharset()).toLower(), QString(c.Kept));
  }
  // "Auto" clears what was stored.
  TAccountSettings(*U).SetDefCharset("utf-8");
  TUserDialog d(U);
  d.Templates->cbCharset->setCurrentIndex(0);
  d.bOK->click();
  EXPECT_EQ(TAccountSettings(*U).GetDefCharset(), "");
}

TEST_F(AccountPages, IgnoringAReadingConfirmationStoresNoPrompt) {
  for (int action : {rcraPut, rcraSend, rcraEdit, rcraIgnore}) {
    SCOPED_TRACE(action);
    TAccountSettings(*U).Set_RCRAsk(false);
    TUserDialog d(U);
    d.Templates->rgRCRaction[static_cast<std::size_t>(action)]->setChecked(true);
    EXPECT_EQ(d.Templates->cbRCRPrompt->isEnabled(), action != rcraIgnore);
    d.Templates->cbRCRPrompt->setChecked(true);
    d.Templates->cbQuote->setCurrentIndex(5);
    d.bOK->click();
    EXPECT_EQ(TAccountSettings(*U).Get_RCRAction(), action);
    EXPECT_EQ(TAccountSettings(*U).Get_RCRAsk(), action != rcraIgnore);
    EXPECT_EQ(TAccountSettings(*U).Get_QuoteType(), 5);
    TUserDialog again(U);
    EXPECT_TRUE(again.Templates->rgRCRaction[static_cast<std::size_t>(action)]->isChecked());
  }
}

// The editor's text with its line breaks as the stored CR LF.
std::u16string Shown(const TFr_Template *F) {
  return QString::fromStdU16String(F->GetTextW()).replace("\r\n", "\n").replace("\n", "\r\n").toStdU16String();
}

TEST_F(AccountPages, TemplatesKeepTheirEditsUntilOkOrCancel) {
  TAccountSettings(*U).SetReplyTemplateW(u"Stored reply");
  {
    TUserDialog d(U);
    d.ShowPage(apReply);
    TFr_Template *frame = d.Templates->TplFrame;
    ASSERT_TRUE(frame->isVisibleTo(&d));
    EXPECT_EQ(Shown(frame), u"Stored reply");
    frame->SetTextW(u"Edited reply\r\n\r\n");
    frame->SetModified(true);
    // Away to a page without a template and to another template, and back.
    d.ShowPage(apGeneral);
    EXPECT_FALSE(frame->isVisibleTo(&d));
    d.ShowPage(apForward);
    EXPECT_NE(Shown(frame), u"Edited reply\r\n\r\n");
    d.ShowPage(apReply);
    EXPECT_EQ(Shown(frame), u"Edited reply\r\n\r\n");
    d.bCancel->click();
  }
  EXPECT_EQ(TAccountSettings(*U).GetReplyTemplateW(), u"Stored reply");
  {
    TUserDialog d(U);
    d.ShowPage(apReply);
    d.Templates->TplFrame->SetTextW(u"Edited reply\r\n\r\n");
    d.Templates->TplFrame->SetModified(true);
    // OK on the page itself takes what the editor holds.
    d.bOK->click();
  }
  EXPECT_EQ(TAccountSettings(*U).GetReplyTemplateW(), u"Edited reply");
  // "Restore Default Template" of Quick Reply.
  TAccountSettings(*U).SetQReplyTemplateW(u"Mine");
  TUserDialog d(U);
  d.ShowPage(apQReply);
  EXPECT_EQ(Shown(d.Templates->TplFrame), u"Mine");
  d.Templates->bRestore[atpQReply]->click();
  EXPECT_EQ(Shown(d.Templates->TplFrame), u"%QBODY\r\n\r\n%QUOTES");
  d.bOK->click();
  EXPECT_EQ(TAccountSettings(*U).GetQReplyTemplateW(), u"%QBODY\r\n\r\n%QUOTES");
}

// The postponement dialog answered: its specification and user text typed
// (empty texts leave the controls as they are), then OK.
std::function<int(TFmMessageDelay &)> Answer(const std::u16string &Spec, const std::u16string &Text) {
  return [Spec, Text](TFmMessageDelay &D) {
    if (!Spec.empty()) D.SetStrInfo(Spec);
    D.SetUserTxt(Text, u"Description");
    if (Spec.empty()) {
      for (QCheckBox *b : {D.DaysBox(), D.HoursBox(), D.MinutesBox(), D.DateBox(), D.TimeBox()}) b->setChecked(false);
    }
    return static_cast<int>(QDialog::Accepted);
  };
}

TEST_F(AccountPages, PostponedSendingPresets) {
  TAccountSettings S(*U);
  S.SetPostponedSendings(u"Soon\x01" u"15m\x01Later\x01" u"1h\x01");
  {
    TUserDialog d(U);
    QTreeWidget *list = d.Templates->lPostponedSending;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "1h");
    EXPECT_FALSE(d.Templates->bEditPostponedSending->isEnabled());
    EXPECT_FALSE(d.Templates->mDeleteCG->isEnabled());
    // Both fields blank: nothing is added, and an edit to blanks leaves the row.
    d.Templates->RunDelayDialog = Answer(u"", u"  ");
    d.Templates->bAddPostponedSending->click();
    EXPECT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(d.Templates->bEditPostponedSending->isEnabled());
    d.Templates->mEditCG->trigger();
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Soon");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "15m");
    // Deleting both (Yes to each question) leaves an empty list.
    fBoxes->Answers = {IDYES, IDYES};
    d.Templates->bDeletePostponedSending->click();
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    d.Templates->bDeletePostponedSending->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(fBoxes->Texts, (std::vector<std::u16string>{u"OK to delete ?", u"OK to delete ?"}));
    d.bOK->click();
  }
  EXPECT_EQ(U->GetWStr(accs::PostponedSendings), u"");
  // One preset D with parameter P.
  {
    TUserDialog d(U);
    d.Templates->lPostponedSending->clear();
    d.Templates->RunDelayDialog = [](TFmMessageDelay &D) {
      D.SetUserTxt(u" D ", u"Description");
      return static_cast<int>(QDialog::Accepted);
    };
    d.Templates->bAddPostponedSending->click();
    ASSERT_EQ(d.Templates->lPostponedSending->topLevelItemCount(), 1);
    d.Templates->lPostponedSending->topLevelItem(0)->setText(1, "P");
    d.bOK->click();
  }
  EXPECT_EQ(U->GetWStr(accs::PostponedSendings), u"D\x01P\x01");
}

TEST_F(AccountPages, AttachmentValuesStayOutsideAnEncryptedStore) {
  TAccountSettings S(*U);
  S.SetAttDir(u"/srv/attachments");
  S.Set_DelAttach(true);
  S.Set_EarlyBind(true);
  S.Set_AttachmentEncode(uaeUUE);
  S.Set_StoreFiles(true);
  S.Set_DispatchLocked(3);
  TUserDialog d(U);
  EXPECT_EQ(d.gbAttach, nullptr);
  EXPECT_EQ(d.cbLockedDispatch, nullptr);
  EXPECT_EQ(d.findChild<QCheckBox *>("cbTrashAttach"), nullptr);
  d.bOK->click();
  ASSERT_EQ(d.LastRefusal.Problem, aepNone);
  EXPECT_EQ(S.GetAttDir(), u"/srv/attachments");
  EXPECT_TRUE(S.Get_DelAttach());
  EXPECT_TRUE(S.Get_EarlyBind());
  EXPECT_EQ(S.Get_AttachmentEncode(), uaeUUE);
  EXPECT_TRUE(S.Get_StoreFiles());
  EXPECT_EQ(S.Get_DispatchLocked(), 3);
}

TEST_F(AccountPages, APlainStoreShowsAndStoresTheAttachmentValues) {
  SetStoreEncrypted(false);
  TAccountSettings S(*U);
  S.Set_EarlyBind(true);  // "Bind attachments only while sending" shows unchecked
  S.Set_AttachmentEncode(uaeYEnc);
  {
    TUserDialog d(U);
    ASSERT_NE(d.gbAttach, nullptr);
    QCheckBox *bind = d.findChild<QCheckBox *>("cbBindAttach");
    ASSERT_NE(bind, nullptr);
    EXPECT_FALSE(bind->isChecked());
    EXPECT_EQ(d.cbAttEncoding->currentIndex(), 0);  // neither UUE: Base64
    bind->setChecked(true);
    d.findChild<QCheckBox *>("cbTrashAttach")->setChecked(true);
    d.cbAttEncoding->setCurrentIndex(1);
    d.cbStoreAttach->setCurrentIndex(1);
    d.cbLockedDispatch->setCurrentIndex(4);
    d.bOK->click();
    ASSERT_EQ(d.LastRefusal.Problem, aepNone);
  }
  EXPECT_FALSE(S.Get_EarlyBind());
  EXPECT_TRUE(S.Get_DelAttach());
  EXPECT_EQ(S.Get_AttachmentEncode(), uaeUUE);
  EXPECT_TRUE(S.Get_StoreFiles());
  EXPECT_EQ(S.Get_DispatchLocked(), 4);
  SetStoreEncrypted(true);
}

TEST_F(AccountPages, DefaultAddressBookAndThePersonalCard) {
  auto saved = AccountFilesServices().AddressBooks;
  AccountFilesServices().AddressBooks = [](std::vector<TAddressBookInfo> &Books) {
    Books = {{u"uid-1", u"Family", u"family.pab"},
             {u"uid-ldap", u"Directory", u"", false},
             {u"uid-2", u"Work", u"work.pab"}};
    return true;
  };
  {
    TUserDialog d(U);
    EXPECT_EQ(d.cbAddrBook->count(), 3);
    EXPECT_EQ(d.cbAddrBook->currentIndex(), 0);  // "<default>"
    EXPECT_FALSE(d.bvCard->isVisibleTo(&d));    // no card editor yet
    d.cbAddrBook->setCurrentIndex(2);
    d.bOK->click();
  }
  EXPECT_EQ(TAccountSettings(*U).GetDefBookUID(), u"uid-2");
  ASSERT_NE(AccountFiles(*U).DefAddrBook, nullptr);
  EXPECT_EQ(AccountFiles(*U).DefAddrBook->Name, u"Work");
  {
    std::vector<TPersonalCardRequest> asked;
    AccountEditorHooks().EditPersonalCard = [&](QWidget *, const TPersonalCardRequest &R) { asked.push_back(R); };
    TUserDialog d(U);
    EXPECT_EQ(d.cbAddrBook->currentIndex(), 2);
    d.eFromName->setText("Tess Tester");
    d.bEditCertificates->click();
    d.bvCard->click();
    AccountEditorHooks().EditPersonalCard = nullptr;
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].Certificates);
    EXPECT_FALSE(asked[1].Certificates);
    EXPECT_EQ(asked[1].FromName, u"Tess Tester");
    EXPECT_EQ(asked[1].User, U);
    d.cbAddrBook->setCurrentIndex(0);
    d.bOK->click();
  }
  EXPECT_EQ(TAccountSettings(*U).GetDefBookUID(), u"");
  EXPECT_EQ(AccountFiles(*U).DefAddrBook, nullptr);
  AccountFilesServices().AddressBooks = saved;
}

TEST_F(AccountPages, ACertificateToImportOpensTheCertificatesEditorOrClosesTheWindow) {
  const std::string cert = "certificate bytes";
  {
    // No editor yet: the window closes at once.
    TUserDialog d(U);
    d.CertImport = &cert;
    d.show();
    ASSERT_TRUE(WaitFor([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  std::vector<TPersonalCardRequest> asked;
  AccountEditorHooks().EditPersonalCard = [&](QWidget *, const TPersonalCardRequest &R) { asked.push_back(R); };
  TUserDialog d(U);
  d.CertImport = &cert;
  d.show();
  ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
  EXPECT_TRUE(asked[0].Certificates);
  EXPECT_EQ(asked[0].Certificate, &cert);
  EXPECT_TRUE(d.isVisible());
  // The certificate is handed over once.
  d.bEditCertificates->click();
  AccountEditorHooks().EditPersonalCard = nullptr;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].Certificate, nullptr);
}

}  // namespace

namespace {

TEST_F(AccountPages, TheCheckBoxTablesReachEveryBoxTheWindowHas) {
  TUserDialog d(U);
  // Only boxes the window leaves out are skipped: the attachment box of the
  // encrypted store, and the servers on the go until the servers' page has them.
  std::set<std::string> missing;
  for (const auto *table : {&kAccountFillChecks, &kAccountStoreChecks})
    for (const TAccountCheckBox &c : *table)
      if (!d.findChild<QCheckBox *>(c.Control)) missing.insert(c.Control);
  for (const std::string &m : missing) EXPECT_TRUE(m == "cbTrashAttach" || m == "cbMultiSMTP") << m;
  EXPECT_EQ(d.FilledCheckBoxes().size(), kAccountCheckBoxCount - missing.size());
  EXPECT_EQ(d.StoredCheckBoxes().size(), kAccountCheckBoxCount - missing.size());
  // The boxes written but filled by rules of their own: the dial-up pair of
  // an account on the local network is stored as checked and shown unchecked.
  for (QCheckBox *b : {d.findChild<QCheckBox *>("cbAutoDisconnect"), d.findChild<QCheckBox *>("cbUseExistingDUN")})
    b->setChecked(true);
  d.findChild<QCheckBox *>("cbNewFilters")->setChecked(false);
  d.bOK->click();
  TAccountSettings S(*U);
  EXPECT_TRUE(S.Get_AutoHangup());
  EXPECT_TRUE(S.Get_DUNUseExisting());
  EXPECT_FALSE(U->GetBool(accs::DebugNewFilters));
  TUserDialog again(U);
  EXPECT_FALSE(again.findChild<QCheckBox *>("cbAutoDisconnect")->isChecked());
  EXPECT_FALSE(again.findChild<QCheckBox *>("cbUseExistingDUN")->isChecked());
}

}  // namespace

namespace {

TEST_F(AccountPages, EditQuickTemplatesOpensTheirEditorOverTheWindow) {
  TUserDialog d(U);
  d.ShowPage(apTemplates);
  bool opened = false;
  QTimer::singleShot(0, &d, [&] {
    auto *editor = qobject_cast<TQTemplatesEditor *>(QApplication::activeModalWidget());
    opened = editor != nullptr;
    if (editor) editor->reject();
  });
  d.Templates->bQuick->click();
  EXPECT_TRUE(opened);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
