// The separate message list viewer over real bases, offscreen: it closes on
// an empty list, opens from a worker on the main thread, opens disk folders,
// lays out its split modes, keeps its folder when the same one is chosen,
// walks its history, shows its counts and keeps its settings; and one
// screenshot of the window on a private Xvfb display.

#include "msglist/ui/msglist_viewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QThread>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <thread>

#include "config/ini_files.h"
#include "config/settings_services.h"
#include "widgets/treeview/draw_helpers.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "widgets/ui/menu_navigator.h"
#include "foundation/ui/xvfb_test_support.h"
#include "msglist/holders/disk_holders.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/message_list_frame.h"
#include "tests/support/temp_dir.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/properties.h"
#include "uidef/ui/gui_controller.h"
#include "viewer/frame/header_block.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"

namespace {

// Each test starts from the same shared state: built-in definitions compiled, viewer settings at
// their defaults, and one user, "Acc", with an inbox. Settings, hooks and the list of open viewers
// are global to the process, so whatever a test changes there would reach the next one if SetUp
// and TearDown didn't reset it.
class MsgListViewerTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    // Viewers write their mode, sizes and position into this section when they close, so every
    // test begins with a fresh one.
    ViewSections().Viewer = TViewerSettings();
    User = NewUser(u"Acc");
    Inbox = NewFolder(User, "inbox");
  }
  void TearDown() override {
    // The loop walks a copy because a deleted viewer leaves OpenViewers, which would change the
    // list under the iteration.
    for (TMsgListViewer *V : std::vector<TMsgListViewer *>(TMsgListViewer::OpenViewers())) delete V;
    // The hooks may hold lambdas that capture a test's locals by reference, such as Posted or
    // Choice. They are dropped here because those locals are already gone.
    MsgListWindowHooks() = TMsgListWindowHooks();
    MsgListViewerHooks() = TMsgListViewerHooks();
    MainWindowServices() = TMainWindowServices();
    ViewSections().Viewer = TViewerSettings();
    FinalizeParserScope();
    HoldersTest::TearDown();
  }
  // A shown viewer over the inbox with the messages of the seeds, the first focused.
  TMsgListViewer *Viewer(const std::vector<std::uint32_t> &Seeds) {
    // Fill's result is kept in Idx in the order of the seeds, so Idx[1] is the message of the
    // second seed. The tests compare it with BaseIdx.
    Idx = Fill(Inbox, Seeds);
    TMsgListViewer *V = OpenMsgListViewerForMessage(Inbox, Idx.front());
    EXPECT_NE(V, nullptr);
    V->resize(900, 600);
    V->LFrame().Pane().Messages().SetThreading(0);
    // The list and the message arrive through the event loop, so both are waited for. The checks
    // are EXPECT because gtest's ASSERT macros return without a value and can't be used in a
    // function that returns a pointer.
    EXPECT_TRUE(PumpUntil([&] { return V->LFrame().Pane().Messages().MessagesTotal() == (int)Seeds.size(); }));
    EXPECT_TRUE(PumpUntil([&] { return V->LFrame().Pane().LastMessage() != nullptr; }));
    return V;
  }
  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  std::vector<std::int32_t> Idx;
};

TEST_F(MsgListViewerTest, AViewerWhoseListIsEmptyClosesItself) {
  TMailFolder *Empty = NewFolder(User, "empty");
  Fill(Empty, {});
  // A QPointer turns null when its object is destroyed, so the test can watch the viewer go
  // without touching a dead pointer.
  QPointer<TMsgListViewer> V = OpenMsgListViewerForMessage(Empty, 0);
  ASSERT_TRUE(V);
  // The viewer is listed as soon as the call returns. It closes itself only once events run, which
  // the pump below lets happen.
  EXPECT_EQ(TMsgListViewer::OpenViewers().size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return V.isNull(); }));
  EXPECT_TRUE(TMsgListViewer::OpenViewers().empty());
}

TEST_F(MsgListViewerTest, AWorkerAsksTheMainWindowWhichOpensTheViewerOnTheMainThread) {
  Idx = Fill(Inbox, {1, 2});
  std::vector<std::uint32_t> Posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t) {
    Posted.push_back(Msg);  // the worker's thread; the main window answers from its queue
    // The queued call on qApp moves the work to the main thread's event loop. A direct call would
    // run the handler on the worker, where widgets must not be created.
    QMetaObject::invokeMethod(qApp, [] { HandleMsgListViewerRequests(); }, Qt::QueuedConnection);
  };
  // The starting value 1 is neither null nor a viewer, so the null check after the join proves
  // that the worker's call really returned null. The pointer is never followed.
  TMsgListViewer *FromWorker = reinterpret_cast<TMsgListViewer *>(1);
  std::thread T([&] { FromWorker = OpenMsgListViewerForMessage(Inbox, Idx[1]); });
  // The join also makes it correct to read Posted and FromWorker here, since the worker wrote
  // both.
  T.join();
  EXPECT_EQ(FromWorker, nullptr);
  EXPECT_EQ(Posted, std::vector<std::uint32_t>{WM_OPEN_MSGLIST_VIEWER});
  // Nothing is open yet: the request waits in the main thread's queue, and that thread has not
  // pumped events since the worker asked.
  EXPECT_TRUE(TMsgListViewer::OpenViewers().empty());
  ASSERT_TRUE(PumpUntil([] { return !TMsgListViewer::OpenViewers().empty(); }));
  TMsgListViewer *V = TMsgListViewer::OpenViewers().front();
  EXPECT_EQ(V->thread(), QApplication::instance()->thread());
  ASSERT_TRUE(PumpUntil([&] { return V->LFrame().Pane().LastMessage() != nullptr; }));
  // The worker asked for the second message, so the request must have carried the message's index
  // and not just the folder.
  EXPECT_EQ(V->LFrame().Pane().LastMessage()->BaseIdx, Idx[1]);
  // The list pane's "open" reaches the same window.
  InstallMsgListViewerHooks();
  MsgListWindowHooks().OpenListViewerForMessage(V->LFrame().Pane().LastMessage());
  // Asking again for a message that is already shown opens a second window; the first isn't
  // reused.
  EXPECT_EQ(TMsgListViewer::OpenViewers().size(), 2u);
}

TEST_F(MsgListViewerTest, TheListPaneClosesItsViewerWindowAfterAReply) {
  QPointer<TMsgListViewer> V = Viewer({1});
  // What the pane calls after a reply when the preference asks for it.
  MsgListWindowHooks().CloseOwnerWindow(V->LFrame().Pane());
  EXPECT_FALSE(V.isNull()) << "closed from the event loop, after the command";
  ASSERT_TRUE(PumpUntil([&] { return V.isNull(); }));
  EXPECT_TRUE(TMsgListViewer::OpenViewers().empty());
}

TEST_F(MsgListViewerTest, AFolderPathOpensADiskFolderAndAPathInAMissingFolderNothing) {
  TTempDir Dir("viewer-disk");
  const std::string Shared = PELLAM_SOURCE_DIR "/testdata/mime-messages/simple-multipart.eml";
  std::filesystem::copy_file(Shared, Dir / "one.eml");
  // The trailing slash makes the path a folder. The viewer then reads it through a disk holder,
  // and the one copied file is its only message.
  TMsgListViewer *V = OpenMsgListViewerForFile(Utf8ToUtf16(Dir.Path() + "/"), u"On disk", nullptr);
  ASSERT_NE(V, nullptr);
  ASSERT_NE(dynamic_cast<TDiskMsgListHolder *>(V->LFrame().Pane().Holder()), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return V->LFrame().Pane().Messages().MessagesTotal() == 1; }));
  // Three paths that can't be opened: a file in a missing folder, a missing folder and an empty
  // path. Each gives null, and the count below shows that none of them leaves a window behind.
  EXPECT_EQ(OpenMsgListViewerForFile(Utf8ToUtf16(Dir.Path() + "/missing/one.eml"), u"", nullptr), nullptr);
  EXPECT_EQ(OpenMsgListViewerForFile(Utf8ToUtf16(Dir.Path() + "/missing/"), u"", nullptr), nullptr);
  EXPECT_EQ(OpenMsgListViewerForFile(u"", u"", nullptr), nullptr);
  EXPECT_EQ(TMsgListViewer::OpenViewers().size(), 1u);
}

TEST_F(MsgListViewerTest, SplitModeOneWithoutRememberedSizesPutsTheListRightAtAThird) {
  TMsgListViewer *V = Viewer({1, 2, 3});
  ASSERT_TRUE(PumpUntil([&] { return V->isVisible(); }));
  V->SetSplitMode(vsmRight);
  QSplitter &S = V->VSplit();
  EXPECT_EQ(S.orientation(), Qt::Horizontal);
  // In a horizontal splitter index 1 is the right-hand pane, so the mode is checked by the order
  // of the widgets as well as by the orientation.
  EXPECT_EQ(S.indexOf(&V->LFrame()), 1);
  // The third is taken from the splitter's parent, not from the window. With a parent 900 wide it
  // is 300, and a list of 298 to 302 passes.
  const int Third = S.parentWidget()->width() / 3;
  EXPECT_NEAR(S.sizes()[1], Third, 2);
  // The command's value follows without coming back as a command.
  TProperty *P = V->PropCol()->FindProperty(UIIdentOf(u"ShowMsgList"));
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetAsInteger(), vsmRight);
  // The command switches: the list hidden, then on top.
  V->RunCommand(u"ShowMsgList", vsmHidden);
  // isVisibleTo asks whether the list would show if the viewer did, so the answer depends on the
  // mode and not on the state of the window itself.
  EXPECT_FALSE(V->LFrame().isVisibleTo(V));
  V->RunCommand(u"ShowMsgList", vsmTop);
  EXPECT_EQ(S.orientation(), Qt::Vertical);
  EXPECT_EQ(S.indexOf(&V->LFrame()), 0);
  // ListSize has a slot for each mode: 1 is the right mode here, and the restart test reads 3 for
  // the left one. The slot is filled when the mode is left, so it can be checked only after the
  // switches above.
  EXPECT_GT(ViewSections().Viewer.ListSize[1], 0) << "the right mode's sizes were remembered when it was left";
}

TEST_F(MsgListViewerTest, ChoosingTheSameFolderChangesNothing) {
  TMsgListViewer *V = Viewer({1, 2});
  TMsgListPane &P = V->LFrame().Pane();
  TMsgListHolder *Before = P.Holder();
  TMailMessage *Shown = P.LastMessage();
  int Asked = 0;
  // The hook captures Choice by reference, so assigning it later changes the hook's answer without
  // installing a new hook.
  TMailFolder *Choice = Inbox;
  MsgListWindowHooks().SelectFolder = [&](TMsgListPane &, const std::u16string &, std::uint32_t, TUser *,
                                          TMailFolder *Pre, bool &) {
    ++Asked;
    // The chooser is offered the pane's current folder as its preselection. This holds for the
    // second call too, as the pane still shows Inbox when it asks.
    EXPECT_EQ(Pre, Inbox);
    return Choice;
  };
  V->RunCommand(u"SelectFolder");
  EXPECT_EQ(Asked, 1);
  // The same holder and message pointers prove that the list wasn't loaded again, which equal
  // contents alone wouldn't show.
  EXPECT_EQ(P.Holder(), Before);
  EXPECT_EQ(P.LastMessage(), Shown);
  // Another folder becomes the pane's.
  Choice = NewFolder(User, "other");
  Fill(Choice, {5});
  V->RunCommand(u"SelectFolder");
  EXPECT_EQ(P.CurFolder(), Choice);
}

TEST_F(MsgListViewerTest, BackAndForwardWalkTheShownMessagesAndTheCountsShow) {
  TMsgListViewer *V = Viewer({1, 2, 3});
  TMsgListPane &P = V->LFrame().Pane();
  // Viewer already showed the first message, so focusing two more makes three history entries.
  // Each one is waited for before the next, so that it is really shown and recorded.
  for (std::int32_t I : {Idx[1], Idx[2]}) {
    ASSERT_TRUE(P.FocusMessage(Inbox, I, 0, std::string(), 0));
    ASSERT_TRUE(PumpUntil([&] { return P.LastMessage() && P.LastMessage()->BaseIdx == I; }));
  }
  ASSERT_EQ(V->History().Items().size(), 3u);
  // True walks back and false forward. From Idx[2] the steps go to Idx[1], then Idx[0], then
  // forward to Idx[1] again.
  P.OnMoveNextViewed(&P, true);
  ASSERT_TRUE(PumpUntil([&] { return P.LastMessage() && P.LastMessage()->BaseIdx == Idx[1]; }));
  P.OnMoveNextViewed(&P, true);
  ASSERT_TRUE(PumpUntil([&] { return P.LastMessage() && P.LastMessage()->BaseIdx == Idx[0]; }));
  P.OnMoveNextViewed(&P, false);
  ASSERT_TRUE(PumpUntil([&] { return P.LastMessage() && P.LastMessage()->BaseIdx == Idx[1]; }));
  EXPECT_EQ(V->History().Items().size(), 3u) << "walking adds nothing";
  EXPECT_EQ(V->UserElement().text(), QStringLiteral("Acc"));

  // The third number over the first makes "2 / 12", and the second goes into the filter element.
  // That element is hidden when the second equals the first, as with 12 and 12 below, because
  // nothing is filtered out then.
  P.OnCountsChanged(&P, 12, 7, 2);
  EXPECT_EQ(V->CountsElement().text(), QStringLiteral("2 / 12"));
  EXPECT_EQ(V->FilterElement().text(), QStringLiteral("7"));
  EXPECT_FALSE(V->FilterElement().isHidden());
  P.OnCountsChanged(&P, 12, 12, 1);
  EXPECT_TRUE(V->FilterElement().isHidden());
}

TEST_F(MsgListViewerTest, TheSettingsSurviveARestart) {
  SettingsSectionServices().CurrentScreen = [] { return TScreenMetrics{1920, 1080, 96, 96}; };
  {
    TMsgListViewer *V = Viewer({1});
    ASSERT_TRUE(PumpUntil([&] { return V->isVisible(); }));
    V->SetSplitMode(vsmLeft);
    V->VSplit().setSizes({200, 695});
    QPointer<TMsgListViewer> Gone = V;
    // Closing is what writes the viewer's settings, so the test waits until the window is gone
    // before it stores the layout.
    V->close();
    ASSERT_TRUE(PumpUntil([&] { return Gone.isNull(); }));
  }
  TTempDir Dir("viewer-ini");
  const std::u16string Ini = Utf8ToUtf16(Dir.Path() + "/global.ini");
  {
    // The storage lives in its own block so that it is flushed and destroyed before the same file
    // is opened again for reading.
    TConfigStorageIni S(Ini);
    StoreWindowLayout(S, std::u16string());
    S.Flush();
  }
  // This has to be a copy, since the next line clears the settings it was taken from. Clearing
  // them makes sure the values checked below come from the file and not from memory.
  const TViewerSettings Kept = ViewSections().Viewer;
  ViewSections().Viewer = TViewerSettings();
  {
    TConfigStorageIni S(Ini);
    ASSERT_TRUE(LoadWindowLayout(S, std::u16string()));
  }
  const TViewerSettings &R = ViewSections().Viewer;
  EXPECT_EQ(R.SplitMode, vsmLeft);
  EXPECT_EQ(R.ListSize[3], Kept.ListSize[3]);
  EXPECT_EQ(R.ListWinSize[3], Kept.ListWinSize[3]);
  EXPECT_EQ(R.Width, 900);
  // QSplitter fits the requested sizes to the space it has, so the list may not get exactly 200.
  // The check asks only for more than 150, while the lines above compare the stored values
  // exactly.
  EXPECT_GT(R.ListSize[3], 150);
  // The next viewer opens in the remembered mode.
  TMsgListViewer *Next = OpenMsgListViewerForMessage(Inbox, Idx.front());
  Next->resize(900, 600);
  ASSERT_TRUE(PumpUntil([&] { return Next->isVisible(); }));
  EXPECT_EQ(Next->SplitMode(), vsmLeft);
  EXPECT_EQ(Next->VSplit().indexOf(&Next->LFrame()), 0);
}

TEST_F(MsgListViewerTest, NothingRememberedShowsTheTabsAndKeepsTheWindowWhereItIsPlaced) {
  const TViewerSettings Fresh;
  EXPECT_TRUE(Fresh.MsgListTabs);
  // An unset position can't be 0, because 0 is a real place on the screen: the second half of the
  // test remembers a window at 0, 0 and expects it back there.
  EXPECT_EQ(Fresh.Left, -2147483647);
  EXPECT_EQ(Fresh.Top, -2147483647);
  TMsgListViewer *V = Viewer({1});
  EXPECT_FALSE(V->LFrame().MLVTabs().isHidden());
  // A window remembered at the screen's corner goes back there.
  ViewSections().Viewer.Left = 0;
  ViewSections().Viewer.Top = 0;
  ViewSections().Viewer.Width = 700;
  ViewSections().Viewer.Height = 500;
  // Opened directly, because Viewer would fill the inbox a second time and resize the window over
  // the remembered size.
  TMsgListViewer *W = OpenMsgListViewerForMessage(Inbox, Idx.front());
  EXPECT_EQ(W->pos(), QPoint(0, 0));
}

// A message opened in a window of its own (a double click in the list) is
// named by its sender, subject and folder, and a window with no remembered
// size has room for the list and the message.
TEST_F(MsgListViewerTest, AMessagesWindowIsNamedAfterItAndHasRoomWithoutARememberedSize) {
  Idx = Fill(Inbox, {1});
  // Viewer isn't used here, as it resizes the window to 900 by 600 and would hide the size a
  // window gets on its own.
  TMsgListViewer *V = OpenMsgListViewerForMessage(Inbox, Idx.front());
  ASSERT_NE(V, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return V->LFrame().Pane().LastMessage() != nullptr; }));
  TMailMessage *M = V->LFrame().Pane().LastMessage();
  std::u16string from = M->FromName();
  // A sender without a display name is shown by address, so the expected title falls back in the
  // same way.
  if (from.empty()) from = M->FromAddrW();
  // For a sender Shop, the subject News and a folder shown as Inbox the title reads: Shop on
  // "News" in Inbox.
  const std::u16string want = from + u" on \"" + M->SubjW() + u"\" in " + Inbox->DisplayName();
  ASSERT_TRUE(PumpUntil([&] { return V->windowTitle().toStdU16String() == want; }))
      << V->windowTitle().toStdString();
  EXPECT_GE(V->width(), 800);
  EXPECT_GE(V->height(), 600);
}

// The normal rectangle is placed on the work area and, on closing, kept
// as the screen rectangle it was shown at (the offscreen screen's work area
// is the whole screen).
TEST_F(MsgListViewerTest, TheNormalRectangleIsPlacedAndKeptAsAScreenRectangle) {
  Idx = Fill(Inbox, {1});
  // S refers to the live settings and isn't a copy, so the checks after the close read what the
  // viewer wrote there.
  TViewerSettings &S = ViewSections().Viewer;
  S.Left = 120;
  S.Top = 80;
  S.Width = 400;
  S.Height = 300;
  TMsgListViewer *V = OpenMsgListViewerForMessage(Inbox, Idx.front());
  ASSERT_TRUE(PumpUntil([&] { return V->isVisible(); }));
  EXPECT_EQ(V->geometry(), QRect(120, 80, 400, 300));
  V->setGeometry(150, 90, 440, 280);
  // The settings are cleared while the window is open, so the rectangle found afterwards can only
  // come from the close and not from the values that placed the window.
  S = TViewerSettings();
  QPointer<TMsgListViewer> Gone = V;
  V->close();
  ASSERT_TRUE(PumpUntil([&] { return Gone.isNull(); }));
  EXPECT_EQ(S.Left, 150);
  EXPECT_EQ(S.Top, 90);
  EXPECT_EQ(S.Width, 440);
  EXPECT_EQ(S.Height, 280);
  // A rectangle larger than the work area is cut to it.
  const QRect Work = QGuiApplication::primaryScreen()->availableGeometry();
  S.Left = Work.left();
  S.Top = Work.top();
  // The remembered width is 400 more than the work area has, so the window must come out exactly
  // as wide as the work area.
  S.Width = Work.width() + 400;
  S.Height = 300;
  TMsgListViewer *W = OpenMsgListViewerForMessage(Inbox, Idx.front());
  EXPECT_EQ(W->width(), Work.width());
}

TEST_F(MsgListViewerTest, TheToolbarLockTheTabsAndTheHeaderSettingsAreKeptFromWindowToWindow) {
  TGuiController Gui(*PropertyManager());
  TMsgListViewer::MenuController = &Gui;
  ViewSections().Viewer.LockToolbars = true;
  ViewSections().Viewer.MsgListTabs = false;
  // The header settings are loaded whole and saved back with one field changed, so the other
  // fields keep their values.
  THdrSettings H = LoadHdrData(1);
  H.HeaderVisible = false;
  SaveHdrData(1, H);
  {
    TMsgListViewer *V = Viewer({1});
    EXPECT_TRUE(AreToolbarsLocked(V->Docks()));
    EXPECT_TRUE(V->LFrame().MLVTabs().isHidden());
    EXPECT_FALSE(V->VFrame().Frame().HeaderVisible());
    // All three settings are turned to the opposite of what the viewer opened with. Finding the
    // new values after the close proves they were written back.
    SetToolbarsLocked(V->Docks(), false);
    V->LFrame().MLVTabs().show();
    V->VFrame().Frame().SetHeaderVisible(true);
    QPointer<TMsgListViewer> Gone = V;
    V->close();
    ASSERT_TRUE(PumpUntil([&] { return Gone.isNull(); }));
  }
  EXPECT_FALSE(ViewSections().Viewer.LockToolbars);
  EXPECT_TRUE(ViewSections().Viewer.MsgListTabs);
  EXPECT_TRUE(LoadHdrData(1).HeaderVisible);
  TMsgListViewer *Next = OpenMsgListViewerForMessage(Inbox, Idx.front());
  EXPECT_FALSE(AreToolbarsLocked(Next->Docks()));
  EXPECT_FALSE(Next->LFrame().MLVTabs().isHidden());
  // The viewer is deleted here and not left to TearDown, because Gui is a local that ends with the
  // test body and TearDown runs after that. The static pointer is cleared for the same reason.
  delete Next;
  TMsgListViewer::MenuController = nullptr;
}

TEST_F(MsgListViewerTest, AKeyTypedInTheViewGoesToTheListPaneFirst) {
  TMsgListViewer *V = Viewer({1, 2});
  TMsgListPane &P = V->LFrame().Pane();
  // The second message is focused first so that the history holds an entry to go back to.
  ASSERT_TRUE(P.FocusMessage(Inbox, Idx[1], 0, std::string(), 0));
  ASSERT_TRUE(PumpUntil([&] { return P.LastMessage() && P.LastMessage()->BaseIdx == Idx[1]; }));
  ASSERT_TRUE(PumpUntil([&] { return V->isVisible(); }));
  V->activateWindow();
  V->VFrame().setFocus();
  // The view may pass the focus on to one of its children, so the view itself and any widget
  // inside it are both accepted.
  ASSERT_TRUE(PumpUntil([&] {
    QWidget *F = QApplication::focusWidget();
    return F && (V->VFrame().isAncestorOf(F) || F == &V->VFrame());
  }));
  // The keyboard's back key in the view walks the viewer's history.
  QKeyEvent Back(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier);
  // sendEvent delivers at once and doesn't take ownership, so the event can live on the stack. It
  // goes to the widget that really has the focus, as a typed key would.
  QApplication::sendEvent(QApplication::focusWidget(), &Back);
  ASSERT_TRUE(PumpUntil([&] { return P.LastMessage() && P.LastMessage()->BaseIdx == Idx[0]; }));
}

TEST_F(MsgListViewerTest, TheMenuNavigatorFindsTheViewersCommands) {
  TGuiController Gui(*PropertyManager());
  TMsgListViewer::MenuController = &Gui;
  // The setting and the controller are in place before the viewer is built, because the
  // navigator's button is expected as soon as it opens.
  WorkplaceSettings().MenuNavigator = true;
  TMsgListViewer *V = Viewer({1});
  ASSERT_NE(V->MenuNavigator().Button(), nullptr) << "shown while the setting is on";
  V->RunCommand(u"ActionMenuNavigator");
  TSearchForm *F = V->MenuNavigator().Window();
  ASSERT_NE(F, nullptr);
  F->SearchBox().setText(QStringLiteral("change folder"));
  F->Find();
  ASSERT_FALSE(F->Found().empty());
  // The first line of the result is the whole menu path. The lower-case search text finds it, so
  // letter case doesn't matter, and the trailing space is part of the expected line.
  EXPECT_EQ(F->ResultMemo().toPlainText().section(QLatin1Char('\n'), 0, 0).toStdString(),
            "Main Menu -> Window -> Change Folder... ");
  delete V;
  TMsgListViewer::MenuController = nullptr;
  WorkplaceSettings().MenuNavigator = false;
}

// Runs on the Xvfb display only: the viewer with its menus over a folder of three messages.
TEST_F(MsgListViewerTest, DISABLED_ShowAndGrab) {
  const char *Out = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Out, nullptr);
  LoadControlGlyphs();
  TGuiController Gui(*PropertyManager());
  TMsgListViewer::MenuController = &Gui;
  TMsgListViewer *V = Viewer({1, 2, 3});
  // The grab takes 900 by 600 pixels from the screen's corner, so the window, which Viewer made
  // that size, has to stand there.
  V->move(0, 0);
  V->SetSplitMode(vsmTop);
  PumpQtEvents(600);
  const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 900, 600).toImage();
  TMsgListViewer::MenuController = nullptr;
  // The viewer is deleted while Gui is still alive and before the assertion on saving, so a failed
  // save leaves neither a window nor a stale controller pointer.
  delete V;
  ASSERT_TRUE(Shot.save(QString::fromLocal8Bit(Out) + QStringLiteral("/viewer.png"), "PNG"));
}

TEST(MsgListViewerScreenshot, TheViewerWindowOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("viewer-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("MsgListViewerTest.DISABLED_ShowAndGrab", Dir.Path(), 1024, 768));
  const QImage Shot(QString::fromStdString(Dir / "viewer.png"));
  // Only the size is checked. The pixels aren't compared with the reference picture, which is
  // rewritten only when the environment variable is set.
  ASSERT_EQ(Shot.size(), QSize(900, 600));
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/message_list_viewer.png"), "PNG");
}

}  // namespace
