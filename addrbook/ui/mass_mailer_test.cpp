// Mass mailings from the address book window over a real Outbox: the
// messages made, the duplicate question, a folder that cannot be written,
// and the dialog's template and account lists.

#include "addrbook/ui/mass_mailer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>

#include "addrbook/address_item.h"
#include "addrbook/mass_mailing.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/book_test_support.h"
#include "config/security_settings.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "tests/support/recording_boxes.h"
#include "model/account_files.h"
#include "model/after_store.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

class MassMailerTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    SMIMESettings().Engine = 0;
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    fMe = NewUser(u"Me");
    fMe->SetOKPassword(true);
    fMe->Outbox = NewFolder(fMe, "Outbox");
    fOther = NewUser(u"Other");
    fOther->SetOKPassword(true);
    fOther->Outbox = NewFolder(fOther, "OtherOutbox");
    UsersList() = {fMe, fOther};
  }
  void TearDown() override {
    fWindow.reset();
    for (TUser *U : {fMe, fOther}) U->Outbox = nullptr;
    fTemplates.clear();
    SetMessageBoxPresenter(nullptr);
    FinalizeParserScope();
    if (PropertyManager()) FinalizePropertyManager();
    MsgActionsBaseTest::TearDown();
  }
  TQTemplate *Tpl(TUser *U, const std::u16string &Handle, bool Common) {
    auto t = std::make_unique<TQTemplate>();
    t->SetName(Handle + u" name");
    t->SetHandle(Handle);
    t->SetCommon(Common);
    t->SetForNew(true);
    t->SetTemplate(u"Hello from " + Handle);
    t->User = U;
    TQTemplate *raw = t.get();
    AccountFiles(*U).QTemplates->AddObject(Handle, raw);
    fTemplates.push_back(std::move(t));
    return raw;
  }
  // The window over a book of the contacts, every one of them selected in the grid.
  TAddrWindow &Window(const std::vector<std::pair<std::u16string, std::u16string>> &Contacts) {
    OpenBookFile(fData, fTemp.Path(), "Friends", [&](TAddressBook &B) {
      for (const auto &[name, mail] : Contacts) B.AddAddress(name, mail);
    });
    fWindow = std::make_unique<TAddrWindow>(fData);
    fWindow->CreatePropertyManager();
    fWindow->FillTree(nullptr);
    fWindow->FirstShown = true;
    TXTVNodes &n = fWindow->Tree().Nodes();
    n.ForEach([&](TObject *, std::int32_t Node, TObject *D, bool &Stop) {
      if (auto *O = dynamic_cast<TAddrTreeObject *>(D); O && O->GetNameW() == u"Friends") {
        n.MoveTo(Node);
        fWindow->xTreeFocusItem(D);
        Stop = true;
      }
    });
    fWindow->Grid().SetSelection(-1, -1, true);
    return *fWindow;
  }
  // The To line of each message of the folder, with whether it is parked as a draft.
  std::vector<std::pair<std::string, bool>> Messages(TMailFolder *F) {
    std::vector<std::pair<std::string, bool>> r;
    std::vector<std::string> p = Payloads(F);
    for (std::size_t i = 0; i < p.size(); ++i) {
      const std::size_t at = p[i].find("\r\nTo: ");
      const std::string to = at == std::string::npos ? "" : p[i].substr(at + 6, p[i].find("\r\n", at + 6) - at - 6);
      r.push_back({to, (Flags(F, static_cast<std::int32_t>(i)) & mmflag::Parked) != 0});
    }
    return r;
  }

  std::shared_ptr<TRecordingBoxes> fBoxes;
  TAddrWindowData fData;
  std::unique_ptr<TAddrWindow> fWindow;
  TUser *fMe = nullptr, *fOther = nullptr;
  std::vector<std::unique_ptr<TQTemplate>> fTemplates;
};

using TMsgs = std::vector<std::pair<std::string, bool>>;

TEST_F(MassMailerTest, SkippingDuplicatesKeepsTheLongerNameAndEachMessageHasOneContact) {
  TAddrWindow &W = Window({{u"Ann", u"ann@example.test"}, {u"Ann Smith", u" ANN@example.test"},
                           {u"Bob", u"bob@example.test"}});
  fBoxes->Answers = {IDYES};
  W.RunMassMailing(u"Hello", fMe, amaQueue);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_NE(fBoxes->Texts[0].find(u"share the same e-mail address"), std::u16string::npos);
  EXPECT_EQ(Messages(fMe->Outbox), (TMsgs{{"Ann Smith <ANN@example.test>", false}, {"Bob <bob@example.test>", false}}));
}

TEST_F(MassMailerTest, TheDuplicateQuestionDecidesWhoGetsAMessage) {
  TAddrWindow &W = Window({{u"Ann", u"ann@example.test"}, {u"Ann Smith", u"Ann@Example.test"},
                           {u"Bob", u"bob@example.test"}});
  struct TCase {
    int Answer;
    TUser *Account;
    std::size_t Made;
  } cases[] = {{IDNO, fMe, 3}, {IDCANCEL, fOther, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Answer);
    fBoxes->Answers = {c.Answer};
    W.RunMassMailing(u"Hello", c.Account, amaQueue);
    EXPECT_EQ(Messages(c.Account->Outbox).size(), c.Made);
  }
}

TEST_F(MassMailerTest, SaveAsDraftParksEveryMessage) {
  TAddrWindow &W = Window({{u"Ann", u"ann@example.test"}, {u"Bob", u"bob@example.test"}});
  W.RunMassMailing(u"Hello", fMe, amaDraft);
  EXPECT_EQ(Messages(fMe->Outbox), (TMsgs{{"Ann <ann@example.test>", true}, {"Bob <bob@example.test>", true}}));
  EXPECT_TRUE(fBoxes->Texts.empty());
}

// A folder that stops taking messages stops the run at that contact; the
// messages made before it stay.
TEST_F(MassMailerTest, AFolderThatCannotBeWrittenStopsTheRunNamingTheRecipient) {
  TAddrWindow &W = Window({{u"Ann", u"ann@example.test"}, {u"Bob", u"bob@example.test"}, {u"Cid", u"cid@example.test"}});
  // The folder's file takes no more writes once the first message is stored.
  bool full = false;
  const auto savedAfter = AfterStoreServices().AfterStore;
  AfterStoreServices().AfterStore = [&](TAfterStore &A) {
    savedAfter(A);
    full = true;
  };
  SetFileFaultHook([&full](TFileFault Kind, const std::u16string &) { return full && Kind == TFileFault::Write ? ENOSPC : 0; });
  W.RunMassMailing(u"Hello", fMe, amaQueue);
  SetFileFaultHook(nullptr);
  AfterStoreServices().AfterStore = savedAfter;
  EXPECT_EQ(Messages(fMe->Outbox), (TMsgs{{"Ann <ann@example.test>", false}}));
  EXPECT_EQ(fBoxes->Texts, (std::vector<std::u16string>{u"Could not create a message for Bob <bob@example.test>\r"
                                                        u"Please check your free disk space and file system integrity"}));
}

TEST_F(MassMailerTest, TheDialogOffersOnlyCommonTemplatesOfOtherAccountsAndKeepsTheChoiceAcrossAccounts) {
  TQTemplate *mine = Tpl(fMe, u"mine", false);
  TQTemplate *shared = Tpl(fMe, u"shared", true);
  TQTemplate *theirs = Tpl(fOther, u"theirs", false);
  TUser *locked = NewUser(u"Locked");
  locked->SetIsLocked(true);
  UsersList().push_back(locked);
  TMassMailer D;
  D.SetList(AccountNewMessageTemplates(fMe), shared, true, fMe);
  auto texts = [](QComboBox *C) {
    std::vector<std::string> r;
    for (int i = 0; i < C->count(); ++i) r.push_back(C->itemText(i).toStdString());
    return r;
  };
  EXPECT_EQ(texts(D.eTemplate), (std::vector<std::string>{"mine - mine name", "shared - shared name"}));
  EXPECT_EQ(D.CurrentTemplate(), shared);
  // A locked account is not offered.
  EXPECT_EQ(texts(D.eUser), (std::vector<std::string>{"Me", "Other"}));
  EXPECT_EQ(D.CurrentUser(), fMe);
  // The other account offers the shared template too, and its own.
  D.eUser->setCurrentIndex(1);
  D.eUserChange();
  EXPECT_EQ(texts(D.eTemplate), (std::vector<std::string>{"theirs - theirs name", "shared - shared name"}));
  EXPECT_EQ(D.CurrentTemplate(), shared);
  // Back to the first: "theirs" is not offered there, so the first template is chosen.
  D.eTemplate->setCurrentIndex(0);
  EXPECT_EQ(D.CurrentTemplate(), theirs);
  D.eUser->setCurrentIndex(0);
  D.eUserChange();
  EXPECT_EQ(D.CurrentTemplate(), mine);
  D.rSaveAsDraft->setChecked(true);
  EXPECT_EQ(D.AfterMake(), amaDraft);
}

// The window's command: the dialog on the offered templates, and after OK
// the messages of the dialog's template and account in its Outbox.
TEST_F(MassMailerTest, TheMassMailingCommandRunsTheDialogsChoice) {
  TQTemplate *mine = Tpl(fMe, u"mine", false);
  TQTemplate *theirs = Tpl(fOther, u"theirs", false);
  TAddrWindow &W = Window({{u"Ann", u"ann@example.test"}});
  // Cancel makes nothing.
  W.ExecMassMailer = [](TMassMailer &D) {
    D.eUser->setCurrentIndex(1);
    return static_cast<int>(QDialog::Rejected);
  };
  W.NewQTClick(mine, true);
  EXPECT_TRUE(Payloads(fMe->Outbox).empty());
  EXPECT_TRUE(Payloads(fOther->Outbox).empty());
  std::vector<std::string> offered;
  W.ExecMassMailer = [&](TMassMailer &D) {
    for (int i = 0; i < D.eTemplate->count(); ++i) offered.push_back(D.eTemplate->itemText(i).toStdString());
    D.eUser->setCurrentIndex(1);
    return static_cast<int>(QDialog::Accepted);
  };
  // Another account's template that is not common is not offered from here.
  W.NewQTClick(theirs, true);
  EXPECT_TRUE(offered.empty());
  W.NewQTClick(mine, true);
  EXPECT_EQ(offered, (std::vector<std::string>{"mine - mine name"}));
  EXPECT_TRUE(Payloads(fMe->Outbox).empty());
  const std::vector<std::string> sent = Payloads(fOther->Outbox);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("Hello from mine"), std::string::npos);
}

}  // namespace
