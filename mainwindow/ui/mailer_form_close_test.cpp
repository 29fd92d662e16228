// The main window's start and end offscreen: the first show activates it
// (the mailer-ready lock file, the first-start date, the encryption state),
// the close runs in order and ends the program, a close before the first
// activation stores nothing, the close button minimises to the tray when
// the options say so and a tray click brings the window back, and the log
// line follows the current account's log; the key-token watch hides the
// window and its tray icon and brings them back.

#include "mainwindow/ui/mailer_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QtTest/qtestspontaneevent.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "config/store_files.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "imap/imap_folder_counters.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "foundation/ui/log_window.h"
#include "mainwindow/first_run.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/main_timers.h"
#include "mainwindow/main_close.h"
#include "mainwindow/ready_lock.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/status_log.h"
#include "mainwindow/ui/main_requests.h"
#include "mainwindow/ui/tray_icon.h"
#include "mainwindow/window_requests.h"
#include "model/account_log.h"
#include "platform/utf.h"
#include "model/account.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "tests/support/saved_state.h"

namespace {

bool LockedByOther(const std::string &Path) {
  const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

class MailerFormClose : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    FolderTreeHoldersTest::SetUp();
    MainWindowConfig() = TMainWindowConfig();
    TWorkplaceSettings &w = WorkplaceSettings();
    w.ShowLog = w.ShowAutoview = false;
    w.LastFolder.clear();
    w.FirstStartDate = 0;
    w.MinimizeOnClose = w.MiniTray = w.AlwaysInTray = w.TaskBarShow = false;
    FirstRunHooks().Today = [] { return 46000; };
    fRuntime = ::testing::TempDir() + "mailer-close-XXXXXX";
    ASSERT_NE(mkdtemp(fRuntime.data()), nullptr);
    ::setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);
    Home = OpenAccount(u"Home");
    Home->Inbox = NewTreeFolder(Home, u"Inbox");
  }
  void TearDown() override {
    Form.reset();
    MainLifecycle() = TMainLifecycle();
    FolderTreeHoldersTest::TearDown();
    std::filesystem::remove_all(fRuntime);
  }
  // The window made and shown, with fakes for what the close stores and
  // for the end of the program.
  void Make(bool Show = true) {
    Form.reset(TBasicForm::CreateForm<TMailerForm>());
    Form->DoInitialize();
    TMainCloseHooks &H = MainCloseHooks();
    H.StoreGlobalSettings = [this] { ++GlobalStores; };
    H.Quit = [this](int Code) { ExitCode = Code; };
    if (!Show) return;
    Form->show();
    ASSERT_TRUE(PumpUntil([] { return MainLifecycle().StartupComplete; }));
  }
  std::string LockPath() const { return GetLockFolder() + "mailer-ready"; }
  static std::string GetLockFolder() { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pellam/"; }

  TSavedState<TWorkplaceSettings> fSettings{WorkplaceSettings()};
  TSavedState<TFirstRunHooks> fFirstRun{FirstRunHooks()};
  TSavedEnv fRuntimeEnv{"XDG_RUNTIME_DIR"};
  std::string fRuntime;
  std::unique_ptr<TMailerForm> Form;
  TUser *Home = nullptr;
  int GlobalStores = 0, ExitCode = -1;
};

TEST_F(MailerFormClose, TheFirstShowActivatesAndTheCloseEndsInOrder) {
  // The plug-ins hear of the first activation and of the close (the list
  // frame's events aside).
  std::vector<int> events;
  TSavedState<TPluginServices> saved(PluginServices());
  PluginServices().NotifyEvent = [&](int E) {
    if (E <= pweMainFormBeforeClose) events.push_back(E);
  };
  Make();
  EXPECT_EQ(events, (std::vector<int>{pweMainFormAfterShow}));
  EXPECT_TRUE(MainLifecycle().Activated);
  // The ready mark is held while the window runs.
  EXPECT_TRUE(std::filesystem::exists(LockPath()));
  EXPECT_TRUE(LockedByOther(LockPath()));
  EXPECT_EQ(WorkplaceSettings().FirstStartDate, 46000);
  EXPECT_EQ(Form->CryptoState().Caption(), CryptoStateOf(IsStoreEncrypted()).Caption);
  EXPECT_EQ(Form->minimumSize(), QSize(200, 150));
  EXPECT_EQ(Form->TrayIcon().Hint(), TrayHint(0));

  EXPECT_TRUE(Form->close());
  EXPECT_EQ(events, (std::vector<int>{pweMainFormAfterShow, pweMainFormBeforeClose}));
  EXPECT_TRUE(MainLifecycle().Closed);
  EXPECT_TRUE(MainWindowServices().ProgramClosing());
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
  // The settings wait for the program's end, which stores them once.
  EXPECT_EQ(GlobalStores, 0);
  EXPECT_EQ(ExitCode, 0);
}

TEST_F(MailerFormClose, ACloseBeforeTheFirstActivationStoresNothing) {
  Make(false);
  EXPECT_TRUE(Form->close());
  EXPECT_EQ(GlobalStores, 0);
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

TEST_F(MailerFormClose, WithMinimizeOnCloseTheCloseButtonMinimisesToTheTrayAndAClickRestores) {
  WorkplaceSettings().MinimizeOnClose = true;
  WorkplaceSettings().MiniTray = true;
  Make();
  QCloseEvent button;
  QSpontaneKeyEvent::setSpontaneous(&button);
  // Delivered as the window system delivers it (sendEvent would clear the mark).
  QCoreApplication::instance()->notify(Form.get(), &button);
  EXPECT_FALSE(button.isAccepted());
  EXPECT_FALSE(MainLifecycle().Closed);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Form->TrayIcon().Visible());
  // A click on the tray icon of a hidden window restores it.
  Form->TrayIcoClick();
  EXPECT_TRUE(Form->isVisible());
  // The program's own close is no close button: it closes.
  EXPECT_TRUE(Form->close());
  EXPECT_TRUE(MainLifecycle().Closed);
  EXPECT_FALSE(Form->TrayIcon().Visible());
}

// A window started minimised comes back maximised when the stored flag
// says so, and at normal size when it does not.
TEST_F(MailerFormClose, AWindowStartedMinimisedComesBackAsTheStoredFlagSays) {
  for (bool maximised : {true, false}) {
    SCOPED_TRACE(maximised);
    Make();
    TMainFormPlacement p;
    p.Bounds = {40, 30, 640, 480};
    p.State = mfsMinimized;
    p.Maximized = maximised;
    Form->ApplyPlacement(p);
    EXPECT_TRUE(Form->isMinimized());
    Form->DoActivateMain(false);
    EXPECT_FALSE(Form->isMinimized());
    EXPECT_EQ(Form->isMaximized(), maximised);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->close());
    Form.reset();
    MainLifecycle() = TMainLifecycle();
  }
}

// Message 3184 gives the focus back: with no control focused and no part
// shown in the viewer that could take it, the message list takes it.
TEST_F(MailerFormClose, AfterTheFocusMessageTheMessageListTakesTheFocus) {
  WorkplaceSettings().ShowTips = false;
  Make();
  Form->activateWindow();
  ASSERT_TRUE(PumpUntil([this] { return Form->isActiveWindow(); }));
  if (QWidget *f = QApplication::focusWidget()) f->clearFocus();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  PostMessage(Form->Handle(), WM_MAIN_RETURN_FOCUS, 0, 0);
  EXPECT_TRUE(PumpUntil([this] { return QApplication::focusWidget() == &Form->ListFrame().XMLV(); }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus") << " "
      << Form->ViewFrame().Widget()->isVisible() << Form->ListFrame().XMLV().isVisible() << Form->isActiveWindow();
}

TEST_F(MailerFormClose, AFoldersCountersChangeUpdatesTheTrayHintUntilTheClose) {
  Make();
  ASSERT_TRUE(Home->OKPassword());
  Home->Inbox->SetUnread(3);
  PostMessage(MainWindowHandle(), WM_IMAP_FOLDER_COUNTERS_CHANGED, 0, reinterpret_cast<LPARAM>(Home->Inbox));
  ProcessMessages();
  EXPECT_EQ(Form->TrayIcon().Hint(), TrayHint(3));
  Home->Inbox->SetUnread(2);
  PostMessage(MainWindowHandle(), WM_MAIN_ACCOUNTS_CHANGED, 0, 0);
  ProcessMessages();
  EXPECT_EQ(Form->TrayIcon().Hint(), TrayHint(2));
  Home->Inbox->SetUnread(0);
  PostMessage(MainWindowHandle(), WM_IMAP_FOLDER_COUNTERS_CHANGED, 0, 0);  // no folder: the count only
  ProcessMessages();
  EXPECT_EQ(Form->TrayIcon().Hint(), TrayHint(0));
  const HWND h = MainWindowHandle();
  EXPECT_TRUE(Form->close());
  Home->Inbox->SetUnread(5);
  PostMessage(h, WM_IMAP_FOLDER_COUNTERS_CHANGED, 0, 0);
  ProcessMessages();
  EXPECT_EQ(Form->TrayIcon().Hint(), TrayHint(0));
}

// With the animation option on, unread mail makes the tray icon change
// frame by frame on the window's timer; read, the still icon comes back.
// The option turned on in the preferences takes effect at their OK.
TEST_F(MailerFormClose, WithUnreadMailTheTrayIconAnimatesUntilTheMailIsRead) {
  WorkplaceSettings().IconAni = false;
  Make();
  ASSERT_TRUE(Home->OKPassword());
  const qint64 still = Form->TrayIcon().Icon().cacheKey();
  Home->Inbox->SetUnread(3);
  PostMessage(MainWindowHandle(), WM_MAIN_ACCOUNTS_CHANGED, 0, 0);
  ProcessMessages();
  EXPECT_EQ(Form->TrayIcon().Icon().cacheKey(), still);
  WorkplaceSettings().IconAni = true;
  PostMessage(MainWindowHandle(), WM_MAIN_UPDATE_TRAY_ICON, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Form->TrayIcon().Icon().cacheKey() != still; }));
  Home->Inbox->SetUnread(0);
  PostMessage(MainWindowHandle(), WM_MAIN_ACCOUNTS_CHANGED, 0, 0);
  ProcessMessages();
  EXPECT_EQ(Form->TrayIcon().Icon().cacheKey(), still);
}

TEST_F(MailerFormClose, TheWindowsOwnRequestsSetItsTrayIconItsEnabledStateAndShowTexts) {
  struct TBoxes : TMessageBoxPresenter {
    int Show(const TMessageBoxRequest &R) override {
      Texts.push_back(R.Text);
      return IDOK;
    }
    std::vector<std::u16string> Texts;
  };
  auto boxes = std::make_shared<TBoxes>();
  WorkplaceSettings().TaskBarShow = true;
  Make();
  // The preferences' OK: the icon follows "AlwaysInTray" while the window is shown.
  for (const bool always : {true, false}) {
    WorkplaceSettings().AlwaysInTray = always;
    PostMessage(MainWindowHandle(), WM_MAIN_UPDATE_TRAY_ICON, 0, 0);
    ProcessMessages();
    EXPECT_EQ(Form->TrayIcon().Visible(), always);
  }
  // Hidden to the tray, the window keeps the icon it comes back by.
  Form->TrayIcon().SetVisible(true);
  Form->hide();
  PostMessage(MainWindowHandle(), WM_MAIN_UPDATE_TRAY_ICON, 0, 0);
  ProcessMessages();
  EXPECT_TRUE(Form->TrayIcon().Visible());
  Form->show();
  PostMessage(MainWindowHandle(), WM_MAIN_ENABLE, 0, 0);
  ProcessMessages();
  EXPECT_FALSE(Form->isEnabled());
  PostMessage(MainWindowHandle(), WM_MAIN_ENABLE, 1, 0);
  ProcessMessages();
  EXPECT_TRUE(Form->isEnabled());
  SetMessageBoxPresenter(boxes);
  PostMessage(MainWindowHandle(), WM_MAIN_INFO_TEXT, 0, 0, std::make_unique<TSentStringW>(u"Folders processed"));
  ProcessMessages();
  SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(boxes->Texts, std::vector<std::u16string>{u"Folders processed"});
}

TEST_F(MailerFormClose, TheKeyTokenWatchHidesTheWindowAndTheTrayIconAndBringsBothBack) {
  Make();
  InstallKeyTokenWindows();
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray);
    Form->TrayIcon().SetVisible(tray);
    KeyTokenWindowHooks().HideWindows();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->TrayIcon().Visible());
    KeyTokenWindowHooks().ShowWindows();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->TrayIcon().Visible(), tray);  // only an icon that was there comes back
  }
}

TEST_F(MailerFormClose, WithoutTheTaskBarButtonOptionTheWindowSkipsTheTaskBarWhereATrayCanBringItBack) {
  WorkplaceSettings().TaskBarShow = false;
  Make();
  EXPECT_EQ(Form->windowFlags().testFlag(Qt::Tool), TMainTrayIcon::Available());
  WorkplaceSettings().TaskBarShow = true;
  Form->ApplyTaskBarButton();
  EXPECT_FALSE(Form->windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(MailerFormClose, TheLogLineShowsTheLastLineOfTheCurrentAccountWhileItsPasswordIsKnown) {
  Make();
  Home->LogW.AddObject(u"USER home", reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(u'>')));
  Home->LogW.AddObject(u"+OK welcome", reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(u'<')));
  Form->ListFrame().Pane().SetCurUser(Home);
  Form->UpdateUserLog();
  EXPECT_EQ(Form->LogLine().Caption(), u"+OK welcome");
  EXPECT_EQ(Form->StatusBar().LogImage(), 3);
  EXPECT_EQ(Form->StatusBar().Account().Caption(), u"Home");
  // A click on the line opens the account's log window, a second one closes it.
  Form->StatusBarClick(kStatusLogLine);
  EXPECT_TRUE(IsAccountLogVisible());
  Form->StatusBarClick(kStatusLogLine);
  EXPECT_FALSE(IsAccountLogVisible());
  // In the encrypted store, an account whose password was not entered.
  const bool encrypted = IsStoreEncrypted();
  SetStoreEncrypted(true);
  Home->SetOKPassword(false);
  Form->UpdateUserLog();
  SetStoreEncrypted(encrypted);
  EXPECT_TRUE(Form->LogLine().Caption().empty());
}

// The log thread reports every pass: the log line follows on a timer, and
// ends on the last line written whatever account the reports were for.
TEST_F(MailerFormClose, ManyWrittenLogsEndOnTheLastLineOfTheCurrentAccount) {
  Make();
  Form->ListFrame().Pane().SetCurUser(Home);
  Form->UpdateUserLog();
  const struct {
    const char16_t *Line;
    char16_t Type;
    bool OtherAccountLast;  // the last report is another account's
  } cases[] = {
      {u"+OK 120 messages", u'<', false},
      {u"RETR 17", u'>', true},
      {u"connection lost", u'!', false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::u16string_view(c.Line).size());
    for (int i = 0; i < 50; ++i) {
      Home->LogW.AddObject(u"line " + Utf8ToUtf16(std::to_string(i)),
                           reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(u' ')));
      PostMessage(MainWindowHandle(), WM_ACCOUNT_LOG_WRITTEN, 0, reinterpret_cast<LPARAM>(Home));
      ProcessMessages();
    }
    Home->LogW.AddObject(c.Line, reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(c.Type)));
    PostMessage(MainWindowHandle(), WM_ACCOUNT_LOG_WRITTEN, 0, reinterpret_cast<LPARAM>(Home));
    if (c.OtherAccountLast)
      PostMessage(MainWindowHandle(), WM_ACCOUNT_LOG_WRITTEN, 0, reinterpret_cast<LPARAM>(Home->Inbox));
    ProcessMessages();
    EXPECT_TRUE(PumpUntil([this] { return !Form->UserLogUpdatePending(); }));
    EXPECT_EQ(Form->LogLine().Caption(), c.Line);
    EXPECT_EQ(Form->StatusBar().LogImage(), LogLineImage(c.Type));
  }
  // A report after the close changes nothing.
  EXPECT_TRUE(Form->close());
  Home->LogW.AddObject(u"after the close", reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(u' ')));
  PostMessage(MainWindowHandle(), WM_ACCOUNT_LOG_WRITTEN, 0, reinterpret_cast<LPARAM>(Home));
  ProcessMessages();
  EXPECT_EQ(Form->LogLine().Caption(), u"connection lost");
}

TEST_F(MailerFormClose, TheResultOfAHandedOverCheckShowsInTheLogLineWhicheverAccountIsShown) {
  Make();
  Form->ListFrame().Pane().SetCurUser(Home);
  MailCommandHooks().ShowHandedOverResult(u"Work: check failed: -ERR [AUTH] Authentication failed.\n"
                                          u"Home: check done, 1 new message",
                                          true);
  EXPECT_EQ(Form->LogLine().Caption(), u"Work: check failed: -ERR [AUTH] Authentication failed. \u2026");
  EXPECT_EQ(Form->LogLine().Hint,
            u"Work: check failed: -ERR [AUTH] Authentication failed.\nHome: check done, 1 new message");
  EXPECT_EQ(Form->StatusBar().LogImage(), LogLineImage(u'!'));
  MailCommandHooks().ShowHandedOverResult(u"Home: check done, 2 new messages", false);
  EXPECT_EQ(Form->LogLine().Caption(), u"Home: check done, 2 new messages");
  EXPECT_EQ(Form->StatusBar().LogImage(), -1) << "a result without failures draws no image";
}

TEST_F(MailerFormClose, FocusingAnAccountShowsItsNameAndLastLogLineInTheStatusBar) {
  Make();
  Home->LogW.AddObject(u"connection refused", reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(u'!')));
  Form->Folders().OnFolderFocus(Home);
  EXPECT_EQ(Form->StatusBar().Account().Caption(), u"Home");
  EXPECT_EQ(Form->LogLine().Caption(), u"connection refused");
  EXPECT_EQ(Form->StatusBar().LogImage(), 1);
}

}  // namespace
