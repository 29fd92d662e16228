// The main window offscreen over a real message base in a temporary folder:
// its panes laid out by the split modes, the folder tree of the accounts,
// the focused folder's messages in the list, the focused message's text in
// the viewer and the list's counters in the status bar; its message target
// published while it lives; its commands of the Connection Centre.

#include "mainwindow/ui/mailer_form.h"
#include "widgets/ui/small_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/data_container.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/ui/qt_test_main.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/ui/pane_host.h"
#include "mainwindow/window_requests.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "widgets/treeview/draw_helpers.h"
#include "msglist/list/xt_messages.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/ui/folders_frame.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "net/tasks/connection_centre.h"
#include "net/ui/connection_centre_window.h"
#include "net/ui/network_settings_dialog.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "widgets/theme_manager.h"
#include "widgets/ui/vista_tab_set.h"
#include "platform/utf.h"
#include "uidef/model/property_manager.h"

namespace {

class MailerFormTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    LoadControlGlyphs();
    // The window keeps its layout and options in these; each test starts from none kept.
    MainWindowConfig() = TMainWindowConfig();
    TWorkplaceSettings &w = WorkplaceSettings();
    w.ShowLog = w.ShowAutoview = false;
    w.LastFolder.clear();
    // No daily tip at the windows' start: the tip's test opens it by its message.
    w.ShowTips = false;
    FolderTreeHoldersTest::SetUp();
  }
  // An account with a folder tree whose Inbox holds the messages of Seeds.
  TUser *Account(const std::u16string &Name, const std::vector<std::uint32_t> &Seeds, std::uint32_t Flags = 0) {
    TUser *U = OpenAccount(Name);
    U->Inbox = NewTreeFolder(U, u"Inbox");
    NewTreeFolder(U, u"Sent");
    if (!Seeds.empty()) Fill(U->Inbox, Seeds, Flags);
    return U;
  }
};

TEST_F(MailerFormTest, ShowsTheAccountsTheFocusedFoldersMessagesAndTheFocusedMessage) {
  Account(u"Home", {});
  TUser *Work = Account(u"Work", {1, 2, 3, 4, 5});
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  EXPECT_EQ(MailerForm(), form.get());
  EXPECT_EQ(MainWindowHandle(), form->Handle());
  form->DoInitialize();
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
  // The first account's Inbox is focused at start; the Work Inbox lists its five.
  EXPECT_EQ(form->Folders().GetSelectedData(), UsersList().front()->Inbox);
  form->Folders().SetSelectedDataEx(Work->Inbox);
  EXPECT_EQ(form->Folders().GetSelectedData(), Work->Inbox);
  TXTMessages &M = form->ListFrame().Pane().Messages();
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 5; }));
  EXPECT_EQ(form->ListFrame().Pane().CurFolder(), Work->Inbox);
  ASSERT_TRUE(PumpUntil([&] { return form->MsgCounts().Caption() == u"5 / 5"; }))
      << QString::fromStdU16String(form->MsgCounts().Caption()).toStdString();
  EXPECT_FALSE(form->MsgShown().Visible());
  // A focused message shows its text in the window's viewer, not the frame's own.
  ASSERT_GT(M.FocusOn(12, false, false), 0);
  auto *viewer = dynamic_cast<TMsgViewFrameWidget *>(form->ViewFrame().Widget());
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().LastMessage() != nullptr; }));
  ASSERT_TRUE(PumpUntil([&] { return viewer->Content() != nullptr; }));
  EXPECT_EQ(form->ViewFrame().Content(), viewer->Content());
  ASSERT_TRUE(PumpUntil([&] { return viewer->Frame().TextW(false).find(u"line ") != std::u16string::npos; }))
      << Utf16ToUtf8(viewer->Frame().TextW(false));
  EXPECT_TRUE(form->ListFrame().Viewer().toPlainText().isEmpty());
  // The counters element shows its two numbers; the shown element only when they differ.
  form->CountsChanged(120, 7, 120);
  EXPECT_EQ(form->MsgCounts().Caption(), u"120 / 7");
  EXPECT_FALSE(form->MsgShown().Visible());
  form->CountsChanged(120, 7, 12);
  EXPECT_TRUE(form->MsgShown().Visible());
  EXPECT_EQ(form->MsgShown().Caption(), u"12");
  const QImage shot = form->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/main_window_offscreen.png"), "PNG");
  form.reset();
  EXPECT_EQ(MailerForm(), nullptr);
  EXPECT_EQ(MainWindowHandle(), HWND(0));
}

TEST_F(MailerFormTest, TheListShowsOneSendersMessagesAndAllAgain) {
  // Seeds 1 and 8 come from sender1, seed 2 from sender2.
  TUser *Work = Account(u"Work", {1, 8, 2});
  FillMainWindowFolderHooks();
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  form->DoInitialize();
  form->show();
  form->Folders().SetSelectedDataEx(Work->Inbox);
  TXTMessages &M = form->ListFrame().Pane().Messages();
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 3 && M.MessagesShown() == 3; }));
  MainWindowServices().FilterListBySender(u"Sender1@example.org");
  EXPECT_TRUE(PumpUntil([&] { return M.MessagesShown() == 2; })) << M.MessagesShown();
  MainWindowServices().FilterListBySender(u"sender2@example.org");
  EXPECT_TRUE(PumpUntil([&] { return M.MessagesShown() == 1; })) << M.MessagesShown();
  MainWindowServices().FilterListBySender(u"");
  EXPECT_TRUE(PumpUntil([&] { return M.MessagesShown() == 3; })) << M.MessagesShown();
}

TEST_F(MailerFormTest, ThePanesFollowTheSplitModeAndTheViewerHidesAndShows) {
  Account(u"Home", {1});
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  form->DoInitialize();
  form->resize(900, 640);
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
  TPaneHost &host = form->Panes();
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    form->SetSplitMode(mode);
    const TPaneLayout &L = host.Layout();
    EXPECT_EQ(L.ClientWidth(), host.width());
    for (TMainPane p : {mpTreePanel, mpMsgList, mpViewer}) {
      QWidget *w = host.PaneWidget(p);
      const TPaneRect r = L.WindowBounds(p);
      EXPECT_EQ(QRect(w->mapTo(&host, QPoint(0, 0)), w->size()), QRect(r.Left, r.Top, r.Width, r.Height)) << p;
      EXPECT_TRUE(w->isVisibleTo(form.get()));
    }
    form->SetViewerVisible(false);
    EXPECT_FALSE(host.PaneWidget(mpViewer)->isVisibleTo(form.get()));
    form->SetViewerVisible(true);
    EXPECT_TRUE(host.PaneWidget(mpViewer)->isVisibleTo(form.get()));
  }
  // Dragging the splitter between MPanel and BottomPanel 40 pixels down makes MPanel 40 higher.
  form->SetSplitMode(0);
  QWidget *split = host.PaneWidget(mpSplit2);
  const int before = host.Layout().Bounds(mpMPanel).Height;
  const QPoint grab(20, 1);
  QMouseEvent press(QEvent::MouseButtonPress, grab, split->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(split, &press);
  const QPoint to = grab + QPoint(0, 40);
  QMouseEvent move(QEvent::MouseMove, to, split->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(split, &move);
  EXPECT_EQ(host.Layout().Bounds(mpMPanel).Height, before + 40);
  EXPECT_EQ(host.PaneWidget(mpMPanel)->height(), before + 40);
}

TEST_F(MailerFormTest, AScreenProfileKeepsTheRectangleThePanelsAndTheSplitMode) {
  Account(u"Home", {});
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  form->DoInitialize();
  form->setGeometry(40, 30, 820, 610);
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
  form->SetSplitMode(4);
  TDataContainer profile;
  form->SaveToScreenProfile(profile);
  EXPECT_EQ(profile.GetInt(1020), 14);
  EXPECT_EQ(profile.GetInt(1010), form->geometry().width());
  EXPECT_EQ(profile.GetInt(1013), form->Panes().PaneWidget(mpMPanel)->height());
  form->SetSplitMode(1);
  form->LoadFromScreenProfile(profile, -1, -1);
  EXPECT_EQ(form->Panes().Layout().SplitMode(), 4);
  // Without a stored mode the screen's proportions choose (the offscreen screen is not wider than high).
  TDataContainer empty;
  form->LoadFromScreenProfile(empty, -1, -1);
  const QSize screen = form->screen()->geometry().size();
  EXPECT_EQ(form->Panes().Layout().SplitMode(), SplitModeForScreen(-1, screen.width(), screen.height()));
}

TEST_F(MailerFormTest, TheCommandsOfItsCollectionSetTheLayoutTheViewerAndTheStatusBar) {
  Account(u"Home", {});
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  const std::pair<const char16_t *, TPropertyType> commands[] = {
      {u"WinSplitMode", ptSelect},       {u"ViewMsgAuto", ptBoolean}, {u"ViewStatusBar", ptBoolean},
      {u"CheckForUpdate", ptTrigger},    {u"SocialNetwork", ptTrigger}, {u"AccountLock", ptTrigger},
      {u"ViewFolderTabs", ptBoolean}};
  for (const auto &[name, type] : commands) {
    TProperty *p = root->DefineProperty(CommandId(name));
    p->SetType(type);
    p->Enable(true);
    p->Show(true);
  }
  {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    TPropertyCollection *col = form->PropCol().get();
    ASSERT_NE(col, nullptr);
    EXPECT_TRUE(col->IsCopy());
    auto prop = [&](const char16_t *Name) { return col->FindProperty(CommandId(Name)); };
    for (const char16_t *off : {u"CheckForUpdate", u"SocialNetwork"}) {
      EXPECT_FALSE(prop(off)->IsEnabled());
      EXPECT_FALSE(prop(off)->IsVisible());
    }
    EXPECT_TRUE(prop(u"AccountLock")->IsVisible());
    // The window took the stored mode and told its command of it.
    EXPECT_EQ(prop(u"WinSplitMode")->GetAsInteger(), form->Panes().Layout().SplitMode());
    prop(u"WinSplitMode")->SetAsInteger(5);
    EXPECT_EQ(form->Panes().Layout().SplitMode(), 5);
    EXPECT_EQ(form->Panes().Layout().Parent(mpViewer), mpBottomPanel);
    prop(u"ViewMsgAuto")->SetAsBoolean(false);
    EXPECT_FALSE(form->Panes().Layout().ViewerVisible());
    prop(u"ViewMsgAuto")->SetAsBoolean(true);
    EXPECT_TRUE(form->Panes().Layout().ViewerVisible());
    prop(u"ViewStatusBar")->SetAsBoolean(false);
    EXPECT_TRUE(form->StatusBar().isHidden());
    // The folder sets' tabs are hidden unless the option asks for them.
    TMxVistaTabSet &tabs = static_cast<TFoldersFrame *>(form->Folders().Widget())->FolderTabs();
    EXPECT_TRUE(tabs.isHidden());
    prop(u"ViewFolderTabs")->SetAsBoolean(true);
    EXPECT_FALSE(tabs.isHidden());
  }
  // The window gave its copy back: the manager goes without a leak.
  EXPECT_EQ(PropertyManager()->DuplicateCount(), 0);
  FinalizePropertyManager();
}

// The tip of the day: the window's message opens the tip window, and the
// menu command is off and true while it is up.
TEST_F(MailerFormTest, TheTipMessageOpensTheTipWindowWithItsCommandOffMeanwhile) {
  Account(u"Home", {});
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  TProperty *p = root->DefineProperty(CommandId(u"ActionTipOfTheDay"));
  p->SetType(ptBoolean);
  p->Enable(true);
  p->Show(true);
  {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    TProperty *tip = form->PropCol()->FindProperty(CommandId(u"ActionTipOfTheDay"));
    ASSERT_NE(tip, nullptr);
    PostMessage(form->Handle(), WM_TIP_OF_THE_DAY, 0, 0);
    TTipperForm *w = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TTipperForm *>(t); f && f->isVisible()) w = f;
      return w != nullptr;
    }));
    EXPECT_FALSE(tip->IsEnabled());
    EXPECT_TRUE(tip->GetAsBoolean());
    w->close();
    EXPECT_TRUE(tip->IsEnabled());
    EXPECT_FALSE(tip->GetAsBoolean());
  }
  FinalizePropertyManager();
}

// Find Certificate by Address: the text asked, no certificate of the account
// for it said in an error box naming the address and the account.
TEST_F(MailerFormTest, FindingACertificateByAddressTellsWhenTheAccountHasNone) {
  struct TAnswers : TMessageBoxPresenter {
    int Show(const TMessageBoxRequest &R) override {
      Texts.push_back(R.Text);
      return IDOK;
    }
    bool AskInput(const TInputRequest &R, std::u16string &Answer) override {
      Prompts.push_back(R.Prompt);
      Answer = u" Nobody@Example.org ";
      return true;
    }
    std::vector<std::u16string> Texts, Prompts;
  };
  auto boxes = std::make_shared<TAnswers>();
  Account(u"Home", {});
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  TProperty *p = root->DefineProperty(CommandId(u"FindCertByEmail"));
  p->SetType(ptTrigger);
  p->Enable(true);
  p->Show(true);
  {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    SetMessageBoxPresenter(boxes);
    form->PropCol()->FindProperty(CommandId(u"FindCertByEmail"))->Trigger(0);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes->Prompts, (std::vector<std::u16string>{u"E-mail address (or a part of it):"}));
    EXPECT_EQ(boxes->Texts,
              (std::vector<std::u16string>{u"No certificate for Nobody@Example.org was found in the account Home"}));
  }
  FinalizePropertyManager();
}

// The Connection Centre from the window's commands: the show mode shows and
// hides its window, the toggle brings it forward and takes it away again,
// and the network settings open as a dialog over the window.
TEST_F(MailerFormTest, TheConnectionCentreCommandsShowTheCentreAndTheNetworkSettings) {
  Account(u"Home", {});
  InitializePropertyManager();
  TPropertyCollection *root = PropertyManager()->CreatePropertyCollection(CommandId(u"MailerForm"));
  const std::pair<const char16_t *, TPropertyType> commands[] = {
      {u"DisplayConnectionCenter", ptSelect}, {u"ToggleConnectionCentre", ptTrigger}, {u"ActionEditNetCfg", ptTrigger}};
  for (const auto &[name, type] : commands) {
    TProperty *p = root->DefineProperty(CommandId(name));
    p->SetType(type);
    p->Enable(true);
    p->Show(true);
  }
  const std::int32_t savedMode = WorkplaceSettings().MonitorShow;
  const auto savedCreate = ConnectionCentreHooks().CreateWindow;
  ConnectionCentreHooks().CreateWindow = [](TConnectMonitor *) { (new TConnectMonitorWindow())->DeleteWithCentre(); };
  {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    auto prop = [&](const char16_t *Name) { return form->PropCol()->FindProperty(CommandId(Name)); };
    auto window = [] { return ConnectMonitor() ? dynamic_cast<QWidget *>(ConnectMonitor()->View()) : nullptr; };
    prop(u"DisplayConnectionCenter")->SetAsInteger(1);  // always
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(WorkplaceSettings().MonitorShow, 1);
    prop(u"DisplayConnectionCenter")->SetAsInteger(-1);  // never
    EXPECT_FALSE(window()->isVisible());
    // The toggle shows it, also after its own close button hid it.
    prop(u"ToggleConnectionCentre")->Trigger(0);
    EXPECT_TRUE(window()->isVisible());
    window()->close();
    prop(u"ToggleConnectionCentre")->Trigger(0);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(ConnectMonitor()->Visible());
    // The network settings: a modal dialog over the window; Cancel stores nothing.
    const std::int32_t maxTasks = WorkplaceSettings().MaxTasks;
    std::string seenClass;
    QWidget *seenParent = nullptr;
    QTimer::singleShot(0, [&] {
      if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        seenClass = d->metaObject()->className();
        seenParent = d->parentWidget();
        d->reject();
      }
    });
    prop(u"ActionEditNetCfg")->Trigger(0);
    EXPECT_EQ(seenClass, "TNetworkCfg");
    EXPECT_EQ(seenParent, form.get());
    EXPECT_EQ(WorkplaceSettings().MaxTasks, maxTasks);
  }
  FreeConnectMonitor();
  ConnectionCentreHooks().CreateWindow = savedCreate;
  WorkplaceSettings().MonitorShow = savedMode;
  FinalizePropertyManager();
}

// The folders' rows are painted again when the accounts change: at once in a
// shown window, at its next show in a hidden one.
TEST_F(MailerFormTest, AnAccountChangeRepaintsTheFoldersOfAShownWindowAndOfAHiddenOneOnceShown) {
  Account(u"Work", {1});
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  form->DoInitialize();
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
  TFolderTreePane *tree = form->Folders().TreePane();
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !tree->FoldersRepaintPending(); }));
  const auto accountsChanged = [&] {
    ASSERT_TRUE(PostMessage(form->Handle(), WM_MAIN_ACCOUNTS_CHANGED, 0, 0));
    ASSERT_TRUE(PumpUntil([] { return MessageQueueLength() == 0; }));
  };
  accountsChanged();
  EXPECT_TRUE(tree->FoldersRepaintPending()) << "a shown window repaints";
  ASSERT_TRUE(PumpUntil([&] { return !tree->FoldersRepaintPending(); }));
  form->hide();
  accountsChanged();
  EXPECT_FALSE(tree->FoldersRepaintPending()) << "a hidden window waits";
  form->show();
  EXPECT_TRUE(tree->FoldersRepaintPending()) << "and repaints when shown";
}

// Once the main window is made, a change of the application's palette
// reaches the theme manager and every control attached to it.
TEST_F(MailerFormTest, APaletteChangeReachesTheThemesClientsOnceTheWindowIsMade) {
  CreateThemeManager();
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  form->DoInitialize();
  std::vector<TColor> told;
  const int handle = ThemeManager()->Attach([&](const TThemeColors &C) { told.push_back(C.Highlight); });
  const QPalette saved = QApplication::palette();
  QPalette changed = saved;
  changed.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(changed);
  QCoreApplication::processEvents();
  QApplication::setPalette(saved);
  QCoreApplication::processEvents();
  ThemeManager()->Detach(handle);
  form.reset();
  FreeThemeManager();
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told[1], TColor(0x563412)) << "the changed highlight, as 0x00BBGGRR";
}

}  // namespace
