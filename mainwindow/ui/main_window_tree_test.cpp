// The main window offscreen over a real message base: the command states
// follow the folder the tree focuses, and the list's unread move at the end
// of a folder goes on as "UnreadMoveMode" says, to the next folder with
// unread messages; a click on the unread column's header sorts the account's
// folders after the question.

#include <gtest/gtest.h>

#include <memory>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/message_boxes.h"
#include "foundation/system_info.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/list/xt_messages.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/folders_frame.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/pane/pane_test_support.h"
#include "config/settings_services.h"
#include "foundation/log_window_services.h"
#include "foundation/posted_objects.h"
#include "model/view_history.h"
#include "platform/utf.h"
#include "render/remote/remote_images.h"
#include "render/ui/dwnld_url_mngr_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include "uidef/model/property_manager.h"

namespace {

// Boxes answer as told and are kept; beeps are counted.
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &Request) override {
    Texts.push_back(Request.Text);
    return Answer;
  }
  void Beep() override { ++Beeps; }
  std::vector<std::u16string> Texts;
  int Answer = IDOK;
  int Beeps = 0;
};

class MainWindowTreeTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    MainWindowConfig() = TMainWindowConfig();
    TWorkplaceSettings &w = WorkplaceSettings();
    w.ShowLog = w.ShowAutoview = false;
    w.LastFolder.clear();
    fOldMode = w.UnreadMoveMode;
    fOldAnywhere = w.SearchUnreadAnywhere;
    w.SearchUnreadAnywhere = false;
    FolderTreeHoldersTest::SetUp();
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    WorkplaceSettings().UnreadMoveMode = fOldMode;
    WorkplaceSettings().SearchUnreadAnywhere = fOldAnywhere;
    FolderTreeHoldersTest::TearDown();
  }
  // Work: an Inbox of two read messages and "Lists" with two unread ones.
  TUser *Work() {
    TUser *U = OpenAccount(u"Work");
    U->Inbox = NewTreeFolder(U, u"Inbox");
    Fill(U->Inbox, {1, 2}, mmflag::Read);
    Lists = NewTreeFolder(U, u"Lists");
    Fill(Lists, {3, 4});
    Lists->SetUnread(2);
    return U;
  }
  std::unique_ptr<TMailerForm> Window() {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    EXPECT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    return form;
  }
  // The tree focuses F and the list shows its Count messages.
  void ShowFolder(TMailerForm &Form, TMailFolder *F, int Count) {
    Form.Folders().SetSelectedDataEx(F);
    TMsgListPane &pane = Form.ListFrame().Pane();
    ASSERT_TRUE(PumpUntil([&] { return pane.CurFolder() == F && pane.Messages().MessagesTotal() == Count; }));
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  TMailFolder *Lists = nullptr;
  int fOldMode = 0;
  bool fOldAnywhere = false;
};

TEST_F(MainWindowTreeTest, AtTheEndOfTheFolderModeZeroAsksAndOKMovesToTheNextUnreadMessage) {
  TUser *U = Work();
  WorkplaceSettings().UnreadMoveMode = 0;
  auto form = Window();
  ShowFolder(*form, U->Inbox, 2);
  TMsgListPane &pane = form->ListFrame().Pane();
  ASSERT_TRUE(pane.OnMoveNextUnread);
  // Cancel stays in the folder.
  Boxes->Answer = IDCANCEL;
  pane.OnMoveNextUnread(&pane, mmNext);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], FormatW(GetLngString(1317), {Lists->FullDisplayName()}));
  EXPECT_EQ(pane.CurFolder(), U->Inbox);
  // OK moves: the tree focuses the folder and the list its unread message.
  Boxes->Answer = IDOK;
  pane.OnMoveNextUnread(&pane, mmNext);
  EXPECT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(form->Folders().GetSelectedData(), Lists);
  ASSERT_TRUE(PumpUntil([&] { return pane.LastMessage() && pane.LastMessage()->Folder == Lists; }));
  EXPECT_TRUE(pane.LastMessage()->Unread());
  EXPECT_EQ(Boxes->Beeps, 0);
}

TEST_F(MainWindowTreeTest, AtTheEndOfTheFolderModeThreeOnlyBeeps) {
  TUser *U = Work();
  WorkplaceSettings().UnreadMoveMode = 3;
  auto form = Window();
  ShowFolder(*form, U->Inbox, 2);
  TMsgListPane &pane = form->ListFrame().Pane();
  pane.OnMoveNextUnread(&pane, mmNext);
  EXPECT_EQ(Boxes->Beeps, 1);
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(pane.CurFolder(), U->Inbox);
  EXPECT_EQ(form->Folders().GetSelectedData(), U->Inbox);
}

TEST_F(MainWindowTreeTest, AClickOnTheUnreadColumnsHeaderSortsTheAccountsFoldersAfterTheQuestion) {
  TUser *U = Work();
  TMailFolder *Alpha = NewTreeFolder(U, u"Alpha");
  Alpha->SetUnread(1);
  auto form = Window();
  ShowFolder(*form, U->Inbox, 2);
  auto order = [&] {
    std::vector<TMailFolder *> l;
    for (int i = 0; i < U->Folders->Count(); ++i) l.push_back(U->Folders->GetSubfolder(i));
    return l;
  };
  const std::vector<TMailFolder *> before = order();
  ASSERT_EQ(before, (std::vector<TMailFolder *>{U->Inbox, Lists, Alpha}));
  TFolderTreePane *tree = form->Folders().TreePane();
  ASSERT_NE(tree, nullptr);
  bool allowSort = true;
  Boxes->Answer = IDNO;  // "No" leaves the order
  tree->TreeHeaderClick(2, allowSort);
  EXPECT_FALSE(allowSort);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], GetLngString(500));
  EXPECT_EQ(order(), before);
  Boxes->Answer = IDYES;  // fewer unread first
  tree->TreeHeaderClick(2, allowSort);
  EXPECT_EQ(order(), (std::vector<TMailFolder *>{U->Inbox, Alpha, Lists}));
}

// An IMAP account's first check takes the local Inbox out of the tree and
// puts the server's INBOX in its place: the list that showed the old one
// shows the new one once the tree is filled again.
TEST_F(MainWindowTreeTest, AShownInboxTakenOutOfTheTreeGivesTheListToTheOneInItsPlace) {
  TUser *U = Work();
  auto form = Window();
  TMailFolder *old = U->Inbox;
  ShowFolder(*form, old, 2);
  TMailFolder *server = NewTreeFolder(U, u"INBOX");
  Fill(server, {5, 6, 7});
  U->Folders->DeleteSubFolder(old);
  old->SetIsDeleted(true);
  U->Inbox = server;
  form->FillFolders(true, false, u"", nullptr);
  TMsgListPane &pane = form->ListFrame().Pane();
  EXPECT_TRUE(PumpUntil([&] { return pane.CurFolder() == server && pane.Messages().MessagesTotal() == 3; }));
  EXPECT_EQ(form->Folders().GetSelectedData(), server);
  // A refill while a folder of the tree is shown leaves it shown.
  ShowFolder(*form, Lists, 2);
  form->FillFolders(true, false, u"", nullptr);
  EXPECT_EQ(pane.CurFolder(), Lists);
  // The old Inbox goes back into the tree, which frees its folders at the end.
  U->Folders->AddSubFolder(old);
}

TEST_F(MainWindowTreeTest, TheFolderCommandsFollowTheFocusedRow) {
  TUser *U = Work();
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  for (const char16_t *name : {u"FolderDelete", u"FolderAction", u"MessageImport", u"FolderAggregateNew"}) {
    TProperty *p = root->DefineProperty(CommandId(name));
    p->SetType(ptTrigger);
    p->Enable(true);
    p->Show(true);
  }
  {
    auto form = Window();
    TPropertyCollection *col = form->PropCol().get();
    auto prop = [&](const char16_t *Name) { return col->FindProperty(CommandId(Name)); };
    ShowFolder(*form, U->Inbox, 2);
    EXPECT_TRUE(prop(u"FolderDelete")->IsEnabled());
    EXPECT_TRUE(prop(u"FolderAction")->IsEnabled());
    EXPECT_TRUE(prop(u"MessageImport")->IsEnabled());
    EXPECT_FALSE(prop(u"FolderAggregateNew")->IsVisible());  // not a feed account
    // The account's own row: no folder, still an account.
    form->Folders().SetSelectedDataEx(U);
    ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == nullptr; }));
    EXPECT_FALSE(prop(u"FolderDelete")->IsEnabled());
    EXPECT_FALSE(prop(u"FolderAction")->IsEnabled());
    EXPECT_TRUE(prop(u"MessageImport")->IsEnabled());
  }
  FinalizePropertyManager();
}

TEST_F(MainWindowTreeTest, TheAboutBoxShowsTheProductAndTheMakersPagesHideWithoutASite) {
  Work();
  const std::u16string site = MakerWebsite();
  SetMakerWebsite(u"");
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  for (const char16_t *name : {u"About", u"ActionFAQPage", u"DownloadWizards"}) {
    TProperty *p = root->DefineProperty(CommandId(name));
    p->SetType(ptTrigger);
    p->Enable(true);
    p->Show(true);
  }
  {
    auto form = Window();
    TPropertyCollection *col = form->PropCol().get();
    EXPECT_FALSE(col->FindProperty(CommandId(u"ActionFAQPage"))->IsVisible());
    EXPECT_FALSE(col->FindProperty(CommandId(u"DownloadWizards"))->IsVisible());
    col->FindProperty(CommandId(u"About"))->Trigger(0);
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    EXPECT_EQ(Boxes->Texts[0].rfind(GetProductName(), 0), 0u);
  }
  FinalizePropertyManager();
  SetMakerWebsite(site);
}

// A viewer that records the scroll requests it gets.
class TScrollRecordingView : public TRecordingMsgView {
public:
  bool ScrollView(int Code) override {
    Codes.push_back(Code);
    return true;
  }
  std::vector<int> Codes;
};

TEST_F(MainWindowTreeTest, AltWithTheArrowsInTheFolderTreeScrollsTheMessageInTheViewer) {
  TUser *U = Work();
  auto form = Window();
  ShowFolder(*form, U->Inbox, 2);
  TMsgListPane &pane = form->ListFrame().Pane();
  TMailMessage *M = pane.Messages().GetIdxMsg(0);
  ASSERT_NE(M, nullptr);
  pane.Messages().FocusMessage(M->BaseIdx, M->BaseUID(), M->Folder, "");
  pane.FocusItem(M);
  ASSERT_NE(pane.LastMessage(), nullptr);
  IMsgViewFrame *shown = pane.VFrame();
  TScrollRecordingView view;
  pane.SetVFrame(&view);
  QWidget *tree = &static_cast<TFoldersFrame *>(form->Folders().Widget())->xtFolders();
  const struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    std::vector<int> Codes;
    bool Swallowed;
  } cases[] = {{Qt::Key_Down, Qt::AltModifier, {2}, true},
               {Qt::Key_PageUp, Qt::AltModifier, {1}, true},
               {Qt::Key_Right, Qt::AltModifier, {5}, true},
               {Qt::Key_Down, Qt::NoModifier, {}, false}};
  for (const auto &c : cases) {
    view.Codes.clear();
    QKeyEvent press(QEvent::KeyPress, c.Key, c.Mods);
    QCoreApplication::sendEvent(tree, &press);
    EXPECT_EQ(view.Codes, c.Codes) << c.Key;
    EXPECT_EQ(press.isAccepted() && view.Codes.size() == 1, c.Swallowed) << c.Key;
  }
  pane.SetVFrame(shown);
}

TEST_F(MainWindowTreeTest, TheViewedMovesFocusTheAccountsHistoryOneBackAndForward) {
  TUser *U = Work();
  auto form = Window();
  ShowFolder(*form, U->Inbox, 2);
  TMsgListPane &pane = form->ListFrame().Pane();
  ASSERT_TRUE(pane.OnMoveNextViewed);
  TMailMessage *first = pane.Messages().GetIdxMsg(0);
  TMailMessage *second = pane.Messages().GetIdxMsg(1);
  ASSERT_TRUE(first && second);
  const std::uint32_t firstUid = first->BaseUID(), secondUid = second->BaseUID();
  // An empty history moves nowhere.
  pane.OnMoveNextViewed(&pane, true);
  U->AddMVHistory(first);
  U->AddMVHistory(second);
  // The list's focused message, as the list control reports it.
  auto focused = [&] {
    TMailMessage *M = pane.Messages().CurrentMessage();
    return M ? M->BaseUID() : 0u;
  };
  pane.OnMoveNextViewed(&pane, true);
  EXPECT_EQ(U->MVHistory->Index, 0);
  EXPECT_TRUE(PumpUntil([&] { return focused() == firstUid; }));
  // At the oldest entry the move back stays there; forward goes to the newer one.
  pane.OnMoveNextViewed(&pane, true);
  EXPECT_EQ(focused(), firstUid);
  pane.OnMoveNextViewed(&pane, false);
  EXPECT_TRUE(PumpUntil([&] { return focused() == secondUid; }));
  pane.OnMoveNextViewed(&pane, true);
  EXPECT_TRUE(PumpUntil([&] { return focused() == firstUid; }));
}

TEST_F(MainWindowTreeTest, TheImageDownloadManagerOpensOnceForItsRequest) {
  Work();
  const std::u16string work = Utf8ToUtf16(fDir);
  const auto savedDir = WorkplaceSectionHooks().WorkingDirectory;
  WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
  {
    auto form = Window();
    auto managers = [] {
      int n = 0;
      for (QWidget *w : QApplication::topLevelWidgets())
        if (dynamic_cast<Tfm_DwnldUrlMngr *>(w) && w->isVisible()) ++n;
      return n;
    };
    // Code 1 is the viewer's button, not the window.
    PostMessage(form->Handle(), 3154, 1, 0);
    PostMessage(form->Handle(), 3154, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return managers() == 1; }));
    PostMessage(form->Handle(), 3154, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return MessageQueueLength() == 0; }));
    EXPECT_EQ(managers(), 1);
    for (QWidget *w : QApplication::topLevelWidgets())
      if (dynamic_cast<Tfm_DwnldUrlMngr *>(w)) w->close();
  }
  FreeDownloadMngr();
  WorkplaceSectionHooks().WorkingDirectory = savedDir;
}

TEST_F(MainWindowTreeTest, ALinkRequestIsOpenedByTheListAsACombineLink) {
  TUser *U = Work();
  auto form = Window();
  ShowFolder(*form, U->Inbox, 2);
  // A combine link naming no Content-ID, with no split message selected: the list says so.
  PostMessage(form->Handle(), WM_OPEN_LINK_REQUEST, 0, 0, std::make_unique<TSentStringW>(u"combinemsg:"));
  ASSERT_TRUE(PumpUntil([&] { return !Boxes->Texts.empty(); }));
  EXPECT_EQ(Boxes->Texts[0], u"No Content-ID provided for performing the Combine operation");
  // A request without its text does nothing.
  PostMessage(form->Handle(), WM_OPEN_LINK_REQUEST, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return MessageQueueLength() == 0; }));
  EXPECT_EQ(Boxes->Texts.size(), 1u);
}

}  // namespace
