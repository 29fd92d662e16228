/*
 * Drives the close query and the close through fake hooks, so no window, socket or real clock
 * takes part. The MainClose fixture's hooks write short entries to one shared log, and the tests
 * check which entries appear, how often and in what order. Lifecycle flags and settings are
 * process-wide, so each SetUp starts from fresh flags before a test changes them. MainCloseOnDisk
 * instead lets the real settings store run on a file and reads that file back.
 */
#include "mainwindow/main_close.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings_test_support.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/report_except.h"
#include "foundation/running_jobs.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"

namespace {

// An editor that records what it is told and answers its close query as set.
class TFakeEditor : public IMainCloseEditor {
public:
  // The editors write to the fixture's own log by reference, so entries of several editors and of
  // the hooks share one order that IndexOf can compare.
  TFakeEditor(std::vector<std::string> &Log, std::string Name, bool MayClose)
      : fLog(Log), fName(std::move(Name)), fMayClose(MayClose) {}
  bool FormCloseQuery() override {
    fLog.push_back("ask " + fName);
    return fMayClose;
  }
  void SaveForRestart() override {
    fLog.push_back("save " + fName);
    fSaved = true;
  }
  bool SavedForRestart() override { return fSaved; }
  void PostClose() override { fLog.push_back("close " + fName); }

private:
  std::vector<std::string> &fLog;
  std::string fName;
  bool fMayClose;
  bool fSaved = false;
};

// Tests steer the hooks through the fixture's fields: the lambdas capture the fixture and read a
// field when called, so a test may change Modal or Connections after SetUp. The hooks are passed
// as H, and the global set stays out of play except in the hooker test.
class MainClose : public ::testing::Test {
protected:
  void SetUp() override {
    MainLifecycle() = TMainLifecycle();
    // Stands in for the first activation. Without it the query and the close store nothing, and
    // the checks for stored settings would fail.
    MainLifecycle().StartupComplete = true;
    H.SessionEnding = [this] { return SessionEnds; };
    H.StoreGlobalSettings = [this] { Log.push_back("store global"); };
    H.ModalDialogOpen = [this] { return Modal; };
    H.RunningConnections = [this] { return Connections; };
    H.CmdLineOperationRunning = [this] { return CmdLine; };
    H.MsgEditors = [this] {
      std::vector<IMainCloseEditor *> out;
      for (auto &e : Editors) out.push_back(e.get());
      return out;
    };
    H.ExitFolderProcessing = [this] {
      Log.push_back("exit folders");
      // Sampled inside the hook, because the running-operation entry is gone again once the query
      // returns.
      InExitFolders = HasRunningImports();
    };
    H.DisconnectWhenAllFinished = [this] { Log.push_back("disconnect graceful"); };
    H.ClearExitWhenDone = [this] { ExitWhenDone = false; };
    H.LocalNow = [] { return TFileTime(1234); };
    H.FinishTasks = [this] { Log.push_back("finish tasks"); };
    H.HideTrayIcon = [this] { Log.push_back("hide tray"); };
    H.StoreAccounts = [this] { Log.push_back("store accounts"); };
    H.ReleaseReadyLock = [this] { Log.push_back("ready lock"); };
    H.StopTimers = [this] { Log.push_back("stop timers"); };
    H.ProcessMessages = [this] { ++Processed; };
    H.SelectedTreePath = [] { return std::u16string(u"\\\\Work\\Inbox"); };
    H.StopSmallTasks = [this] { Log.push_back("join small tasks"); };
    H.TerminateConnections = [this] { Log.push_back("terminate connections"); };
    // Sleeping only moves the fake clock, so a wait of a minute takes no real time. The
    // connections vanish in the sleep that reaches ConnectionsEndAt; with its default of 0 that is
    // the first sleep.
    H.Sleep = [this](int Ms) {
      Clock += static_cast<std::uint64_t>(Ms);
      if (Clock >= ConnectionsEndAt) Connections.clear();
    };
    H.Ticks = [this] { return Clock; };
    H.Quit = [this](int Code) { ExitCode = Code; };
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    MainLifecycle() = TMainLifecycle();
  }
  int Count(const std::string &Entry) const {
    int n = 0;
    for (const auto &e : Log) n += e == Entry;
    return n;
  }
  bool Has(const std::string &Entry) const { return Count(Entry) > 0; }
  // An absent entry yields Log.size(), which is past every real position. An EXPECT_LT on two
  // positions therefore fails when its first entry was never logged.
  std::size_t IndexOf(const std::string &Entry) const {
    for (std::size_t i = 0; i < Log.size(); ++i)
      if (Log[i] == Entry) return i;
    return Log.size();
  }

  TSavedState<TWorkplaceSettings> fSettings{WorkplaceSettings()};
  TMainCloseHooks H;
  // Must stay declared before Editors: members are destroyed in reverse order, and the editors
  // hold a reference to this log.
  std::vector<std::string> Log;
  std::vector<std::unique_ptr<TFakeEditor>> Editors;
  std::vector<std::u16string> Connections;
  std::uint64_t Clock = 0, ConnectionsEndAt = 0;
  // ExitWhenDone starts true so that a test can see a refusal clear it.
  bool SessionEnds = false, Modal = false, CmdLine = false, ExitWhenDone = true, InExitFolders = false;
  // ExitCode starts at -1 so that a quit with code 0 differs from no quit at all.
  int Processed = 0, ExitCode = -1;
};

TEST_F(MainClose, BeforeTheFirstActivationTheWindowClosesWithoutStoringAnything) {
  MainLifecycle().StartupComplete = false;
  EXPECT_TRUE(MainFormCloseQuery(H));
  MainFormClose(H);
  EXPECT_FALSE(Has("store global"));
  EXPECT_FALSE(Has("store accounts"));
  EXPECT_EQ(ExitCode, 0);
}

// Each case raises one obstacle alone, so a refusal can be put down to that obstacle. The flags
// and the log are set afresh per case because all cases share one fixture.
TEST_F(MainClose, AQueryWhileWorkRunsIsRefusedAndForgetsTheExitWhenDone) {
  struct TCase {
    const char *What;
    bool Modal, CmdLine;
    std::vector<std::u16string> Connections;
  };
  const TCase cases[] = {
      {"a modal dialog", true, false, {}},
      {"a connection", false, false, {u"Work"}},
      {"a command-line operation", false, true, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    MainLifecycle().CloseCount = 0;
    Modal = c.Modal;
    CmdLine = c.CmdLine;
    Connections = c.Connections;
    ExitWhenDone = true;
    Log.clear();
    EXPECT_FALSE(MainFormCloseQuery(H));
    EXPECT_FALSE(ExitWhenDone);
    EXPECT_EQ(MainLifecycle().CloseCount, 0);
    EXPECT_FALSE(MainProgramClosing());
    EXPECT_FALSE(Has("exit folders"));
    // The settings are stored all the same.
    EXPECT_TRUE(Has("store global"));
  }
}

// The query asks the editors in list order and stops at the first refusal, so the third editor is
// never asked.
TEST_F(MainClose, AnEditorThatRefusesStopsTheQuery) {
  Editors.push_back(std::make_unique<TFakeEditor>(Log, "first", true));
  Editors.push_back(std::make_unique<TFakeEditor>(Log, "second", false));
  Editors.push_back(std::make_unique<TFakeEditor>(Log, "third", true));
  EXPECT_FALSE(MainFormCloseQuery(H));
  EXPECT_TRUE(Has("ask first"));
  EXPECT_TRUE(Has("ask second"));
  EXPECT_FALSE(Has("ask third"));
  EXPECT_FALSE(ExitWhenDone);
}

// The second query finds the exit folder processing already done and skips it, while the close
// count still rises with each accepted query: one "exit folders" entry, but a CloseCount of 2.
TEST_F(MainClose, AnAcceptedQueryRunsTheExitProcessingOnceAndCountsTheClose) {
  EXPECT_TRUE(MainFormCloseQuery(H));
  EXPECT_TRUE(MainFormCloseQuery(H));
  EXPECT_EQ(Count("exit folders"), 1);
  // The exit processing is listed as a running operation while it runs.
  EXPECT_TRUE(InExitFolders);
  EXPECT_FALSE(HasRunningImports());
  EXPECT_TRUE(Has("disconnect graceful"));
  EXPECT_EQ(MainLifecycle().CloseCount, 2);
  EXPECT_EQ(MainLifecycle().CloseTime, 1234);
  EXPECT_TRUE(MainLifecycle().CloseRequested);
  EXPECT_TRUE(MainProgramClosing());
}

TEST_F(MainClose, AtTheSessionsEndTheQueryStoresAndAllowsAtOnce) {
  SessionEnds = true;
  // An open dialog would normally refuse the close. Setting it shows that the end of the session
  // is decided before that check.
  Modal = true;
  EXPECT_TRUE(MainFormCloseQuery(H));
  EXPECT_TRUE(Has("store global"));
  EXPECT_FALSE(Has("exit folders"));
}

TEST_F(MainClose, AnExceptionInTheQueryAllowsTheClose) {
  H.StoreGlobalSettings = [] { throw std::runtime_error("disk full"); };
  // With a dialog open the query would otherwise return false, so true can only come from the
  // exception path.
  Modal = true;
  EXPECT_TRUE(MainFormCloseQuery(H));
}

// Follows the ordinary path: an accepted query, then the close. The order checks matter because
// timers must be silent before the small-task thread is joined, and that thread must be done
// before connections are terminated.
TEST_F(MainClose, AnAcceptedCloseSavesEditorsStopsWorkStoresOnceAndEndsWithZero) {
  Editors.push_back(std::make_unique<TFakeEditor>(Log, "first", true));
  Editors.push_back(std::make_unique<TFakeEditor>(Log, "second", true));
  ASSERT_TRUE(MainFormCloseQuery(H));
  MainFormClose(H);
  EXPECT_TRUE(MainLifecycle().Closed);
  EXPECT_TRUE(MainLifecycle().Closing);
  EXPECT_TRUE(Has("save first"));
  EXPECT_TRUE(Has("save second"));
  // Newest editor closed first, after it saved for a restart.
  EXPECT_LT(IndexOf("save second"), IndexOf("close second"));
  EXPECT_LT(IndexOf("close second"), IndexOf("close first"));
  // Neither the query nor the close writes the settings: the program's end
  // stores them once, the selected folder among them.
  EXPECT_FALSE(Has("store global"));
  EXPECT_EQ(WorkplaceSettings().LastFolder, u"\\\\Work\\Inbox");
  EXPECT_TRUE(Has("stop timers"));
  EXPECT_LT(IndexOf("stop timers"), IndexOf("join small tasks"));
  EXPECT_LT(IndexOf("join small tasks"), IndexOf("terminate connections"));
  EXPECT_TRUE(Has("ready lock"));
  EXPECT_EQ(ExitCode, 0);
  // A second close does nothing; the query allows at once.
  Log.clear();
  MainFormClose(H);
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(MainFormCloseQuery(H));
}

TEST_F(MainClose, TheCloseWaitsForTheConnectionsInSteps) {
  // Lets the close start as if a query had already been accepted.
  MainLifecycle().CloseCount = 1;
  Connections = {u"Work"};
  ConnectionsEndAt = 200;
  MainFormClose(H);
  // The fake sleeps must add up to exactly 200, so the connection list has to be looked at again
  // after each one and no sleep may follow once it is empty. The message count shows that the
  // window stays served between the steps.
  EXPECT_EQ(Clock, 200u);
  EXPECT_GE(Processed, 4);
  EXPECT_EQ(ExitCode, 0);
}

// No query comes before this close, so unlike after an accepted query the close has to store the
// settings itself, and does so before it starts waiting.
TEST_F(MainClose, AHungConnectionIsLoggedAfterAMinuteAndTheCloseGoesOn) {
  std::string folder = ::testing::TempDir() + "main-close-XXXXXX";
  // mkdtemp writes the final name over the X characters in place, so it needs the string's own
  // writable buffer, and folder holds the real path afterwards.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  SetExLogFolderForTest(Utf8ToUtf16(folder));
  Connections = {u"Work", u"Home"};
  // The fake clock cannot get this far, so only the time limit can end the wait.
  ConnectionsEndAt = UINT64_MAX;
  MainFormClose(H);
  SetExLogFolderForTest(u"");
  EXPECT_GE(Clock, kCloseWaitMs);
  // The wait ends on a whole step, so the clock may pass the limit by less than 100 ms.
  EXPECT_LT(Clock, kCloseWaitMs + 100);
  // The settings were stored before the wait began.
  EXPECT_TRUE(Has("store global"));
  EXPECT_EQ(WorkplaceSettings().LastFolder, u"\\\\Work\\Inbox");
  EXPECT_EQ(ExitCode, 0);
  std::ifstream in(folder + "/ex_log.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  // Joins byte pairs into UTF-16 units, low byte first: 0x57 0x00 becomes 0x0057, "W". The casts
  // to unsigned char keep bytes from 0x80 up from being sign-extended into the high half.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  EXPECT_NE(text.find(u"still running after 60 s: Work, Home"), std::u16string::npos) << Utf16ToUtf8(text);
  std::filesystem::remove_all(folder);
}

TEST_F(MainClose, TheHookerAsksTheWindowsQueryAndClosesThroughIt) {
  TSavedState<TMainCloseHooks> saved(MainCloseHooks());
  Modal = true;
  // The copied lambdas point into this fixture, and CloseWindow below into a local, so the global
  // hooks must not be called with them after the test ends.
  MainCloseHooks() = H;
  EXPECT_FALSE(AppHookerServices().MainFormCloseQuery());
  bool closed = false;
  MainCloseHooks().CloseWindow = [&] { closed = true; };
  AppHookerServices().CloseMainForm();
  EXPECT_TRUE(closed);
}


// The close over the settings file of a test folder, ended as the program
// ends: what the user changed before the close and the folder the close
// records are both in the file afterwards, and the file can be read back.
class MainCloseOnDisk : public SettingsSectionsTest {
protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so its settings folder is there for
    // everything this class does.
    SettingsSectionsTest::SetUp();
    MainLifecycle() = TMainLifecycle();
    MainLifecycle().WindowMade = MainLifecycle().StartupComplete = true;
    H.SessionEnding = [] { return false; };
    H.RunningConnections = [] { return std::vector<std::u16string>(); };
    H.CmdLineOperationRunning = [] { return false; };
    H.DisconnectWhenAllFinished = [] {};
    H.ClearExitWhenDone = [] {};
    H.LocalNow = [] { return TFileTime(1234); };
    H.FinishTasks = [] {};
    H.StopTimers = [] {};
    H.ProcessMessages = [] {};
    H.StopSmallTasks = [] {};
    H.Sleep = [](int) {};
    // The clock stands still, so the close's time limit can never be reached. A test that runs
    // MainFormClose here must leave the connection list empty, or the wait would not end.
    H.Ticks = [] { return std::uint64_t(0); };
    H.Quit = [](int) {};
    H.SelectedTreePath = [] { return std::u16string(u"\\\\Work\\Archive"); };
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    MainLifecycle() = TMainLifecycle();
    SettingsSectionsTest::TearDown();
  }
  TSavedState<TMainCloseHooks> fHooks{MainCloseHooks()};
  TMainCloseHooks H;
};

TEST_F(MainCloseOnDisk, WhatChangedBeforeTheCloseIsOnDiskAfterTheProgramsEnd) {
  // The file as the start left it.
  StoreGlobalSettings();
  const std::string before = Raw(GlobalIniFileName());
  ASSERT_FALSE(before.empty());
  WorkplaceSettings().DialRetries = 7;
  WorkplaceSettings().RASLoginName = u"changed before the close";
  ASSERT_TRUE(MainFormCloseQuery(H));
  MainFormClose(H);
  // The close itself leaves the file for the program's end.
  EXPECT_EQ(Raw(GlobalIniFileName()), before);
  // Plays the program's end, which is what writes the file after an accepted close.
  ModelStartupServices().StoreGlobalSettings();

  // Puts the defaults back in memory, so the values checked below can only come from the file:
  // DialRetries goes from 7 to 10 and must be read back as 7.
  ResetWorkplaceSettings();
  ASSERT_EQ(WorkplaceSettings().DialRetries, 10);
  LoadWorkplaceSettingsEx(kMainSettingsStoreFlags);
  EXPECT_EQ(WorkplaceSettings().DialRetries, 7);
  EXPECT_EQ(WorkplaceSettings().RASLoginName, u"changed before the close");
  EXPECT_EQ(WorkplaceSettings().LastFolder, u"\\\\Work\\Archive");
}

TEST_F(MainCloseOnDisk, AWindowThatStaysHasItsSettingsOnDiskAtOnce) {
  StoreGlobalSettings();
  WorkplaceSettings().DialRetries = 3;
  // A running connection makes the query refuse. Since no close and no program end follow, the
  // query itself has to have written the changed value.
  H.RunningConnections = [] { return std::vector<std::u16string>{u"Work"}; };
  EXPECT_FALSE(MainFormCloseQuery(H));
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(kMainSettingsStoreFlags);
  EXPECT_EQ(WorkplaceSettings().DialRetries, 3);
}

}  // namespace
