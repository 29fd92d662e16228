// The separate list viewer's folder and account commands as the main
// window fills them: folder actions on the viewer pane's folder (the
// window's own current folder back afterwards), the account commands for
// the given account only, which accounts count as IMAP accounts, and the
// memo window following the main list. Runs after the window's other tests,
// as the folder commands' window test does: a window made and dropped before
// them changes what their close finds.

#include "mainwindow/ui/list_viewer_hooks.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "dialogs/ui/folder_editor.h"
#include "mainwindow/folder_commands.h"
#include "mainwindow/main_close.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/mail_commands.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "model/message_record.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/memo_editor.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_viewer.h"
#include "uidef/model/property_manager.h"

namespace {

class ListViewerHooksTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    MainWindowConfig() = TMainWindowConfig();
    WorkplaceSettings().LastFolder.clear();
    FolderTreeHoldersTest::SetUp();
    InitializePropertyManager();
    PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
    // The window's set-up fills the viewers' hooks.
    Form.reset(TBasicForm::CreateForm<TMailerForm>());
    Form->DoInitialize();
  }
  void TearDown() override {
    delete MsgMemoEditor();
    Form.reset();
    MainLifecycle() = TMainLifecycle();
    FinalizePropertyManager();
    MsgListViewerHooks() = TMsgListViewerHooks();
    FolderCommandUi() = TFolderCommandUi();
    MailCommandHooks() = TMailCommandHooks();
    FolderTreeHoldersTest::TearDown();
  }
  std::unique_ptr<TMailerForm> Form;
};

TEST_F(ListViewerHooksTest, FolderActionsRunOnTheViewerPanesFolderAndGiveTheWindowItsOwnBack) {
  TUser *U = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  TMailFolder *Other = NewTreeFolder(U, u"Other");
  TFolderCommandUi &ui = FolderCommandUi();
  ui.CurrentFolder = [Other] { return Other; };
  TMailFolder *asked = nullptr;
  ui.ConfirmMarkAllRead = [&](TMailFolder *Target, bool, bool, bool &) {
    asked = Target;
    EXPECT_EQ(FolderCommandUi().CurrentAccount(), U);
    return false;
  };
  int centre = 0;
  ui.MaintenanceCentre = [&] {
    ++centre;
    EXPECT_EQ(FolderCommandUi().CurrentFolder(), Lists);
  };
  TMessageListFrame frame(1);
  frame.Pane().SetCurFolder(Lists);

  MsgListViewerHooks().FolderAction(frame.Pane(), u"FolderMarkAllRead", nullptr);
  EXPECT_EQ(asked, Lists);
  EXPECT_EQ(FolderCommandUi().CurrentFolder(), Other);

  MsgListViewerHooks().FolderAction(frame.Pane(), u"FolderManage", nullptr);
  EXPECT_EQ(centre, 1);
  EXPECT_EQ(FolderCommandUi().CurrentFolder(), Other);

  // A command that throws still gives the window its folder back.
  ui.MaintenanceCentre = [] { throw std::runtime_error("failed"); };
  EXPECT_THROW(MsgListViewerHooks().FolderAction(frame.Pane(), u"FolderManage", nullptr), std::runtime_error);
  EXPECT_EQ(FolderCommandUi().CurrentFolder(), Other);
}

TEST_F(ListViewerHooksTest, FolderEditOpensThePropertiesOfTheViewerPanesFolder) {
  TUser *U = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  int refilled = 0;
  FolderCommandUi().RefillTree = [&] { ++refilled; };
  std::u16string shown;
  FolderEditorAnswerHook() = [&](TFolderEditor &D) {
    shown = D.edName->text().toStdU16String();
    D.edName->setText(QStringLiteral("Renamed"));
    return false;
  };
  TMessageListFrame frame(1);
  frame.Pane().SetCurFolder(Lists);
  MsgListViewerHooks().FolderAction(frame.Pane(), u"FolderEdit", nullptr);
  FolderEditorAnswerHook() = nullptr;
  EXPECT_EQ(shown, u"Lists");
  // Cancel changes nothing, and the tree is left as it was.
  EXPECT_EQ(Lists->GetSearchableName(), u"Lists");
  EXPECT_EQ(refilled, 0);
}

TEST_F(ListViewerHooksTest, AccountCommandsActOnTheGivenAccountOnly) {
  TUser *Imap = OpenAccount(u"Imap");
  Imap->SetProtocolType(uptIMAP);
  TUser *Pop = OpenAccount(u"Pop");
  Pop->SetProtocolType(uptPop);
  std::vector<TUser *> checked;
  MailCommandHooks().AccessCheck = [&](TUser *U) {
    checked.push_back(U);
    return false;
  };
  bool askedCurrent = false;
  MailCommandHooks().CurrentAccount = [&] {
    askedCurrent = true;
    return Imap;
  };
  TMsgListViewerHooks &h = MsgListViewerHooks();
  h.AccountCommand(Imap, u"ImapConnect");
  h.AccountCommand(Imap, u"ImapDisconnect");
  h.AccountCommand(Pop, u"ImapConnect");
  h.AccountCommand(nullptr, u"ImapConnect");
  h.AccountCommand(nullptr, u"AccountFetchMailCurrent");
  EXPECT_EQ(checked, (std::vector<TUser *>{Imap, Imap}));
  EXPECT_FALSE(askedCurrent);

  EXPECT_TRUE(h.IsImapAccount(Imap));
  EXPECT_FALSE(h.IsImapAccount(Pop));
  EXPECT_FALSE(h.IsImapAccount(nullptr));
}

TEST_F(ListViewerHooksTest, TheShownMemoWindowFollowsTheMainListsMessage) {
  TUser *U = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  TMailMessagePtr M(new TMailMessage());
  M->Folder = Lists;
  M->BaseIdx = 4;
  TMsgListPane &P = Form->ListFrame().Pane();
  ASSERT_TRUE(P.OnMessageShown);
  P.OnMessageShown(&P, M.get());
  EXPECT_EQ(MsgMemoEditor(), nullptr) << "no memo window is made for it";
  auto *E = new TMsgMemoEditor;
  E->show();
  P.OnMessageShown(&P, M.get());
  EXPECT_EQ(E->Folder(), Lists);
  EXPECT_EQ(E->Index(), 4);
}

}  // namespace
