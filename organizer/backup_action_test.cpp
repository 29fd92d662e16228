/*
 * Checks that the automatic backup's event follows the backup options and that its action reaches
 * the main window. The fixture gives a test its own event list and configuration in a temporary
 * folder, a clock moved by hand, and a message target standing in for the main window. A test sets
 * options, calls Update, and finds the event again through the id that UpdateAutoBackupEvent left
 * in the options. The runs that arrive at the window are kept in fRuns as file names, in order of
 * arrival.
 */
#include "organizer/backup_action.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "config/store_files.h"
#include "foundation/log_window_services.h"
#include "foundation/report_except.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/task_watcher.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Atomic because event actions can run on other threads, which may read the clock while a test
// moves it.
std::atomic<TFileTime> gUtc{133499232000000000};
TFileTime TestClock() { return gUtc; }
// A midnight, so an expected start can be written as kDay0 plus hours and minutes.
constexpr TFileTime kDay0 = 133499232000000000;  // 2024-01-14 00:00, the zone fixed at UTC

class BackupActionTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(false);
    // The clock is shared by the tests of this fixture and some move it on, so it is put back
    // before the event list is opened.
    gUtc = kDay0;
    SetUtcClock(TestClock);
    fSavedStartup = FileTimeStartup();
    StartFileTimes({0, 2024, 1, 14});
    fSavedAnalyze = AnalyzeSettings();
    AnalyzeSettings().AnalyzeSheduler = false;
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TBackupActionL>()});
    SetMainThread();
    fSavedMainWindow = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != 3140) return 0;
      // LParam is a pointer to the sender's values. The file name is copied out here, so fRuns
      // does not depend on how long those values live.
      auto *values = reinterpret_cast<TDataContainer *>(M.LParam);
      fRuns.push_back(values ? values->GetWStr(bavFileName) : u"?");
      if (OnRun) OnRun();
      return 0;
    });
    LogWindowServices().MainWindow = [this] { return fWindow; };
    fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/Events.CFG"));
    fDb = CreateConfigDB(Utf8ToUtf16(fDir + "/CONFIG.CDB"));
    fDb->EnsureMiscOptions();
    Options().SetBackUpFileName(u"/backups/auto.plk");
  }
  // The wait comes first: an action still running could use the window, the list or the clock that
  // the following lines take away.
  void TearDown() override {
    WaitForEventActions();
    fDb.reset();
    fList.reset();
    LogWindowServices().MainWindow = fSavedMainWindow;
    DeallocateMessageTarget(fWindow);
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    TBackupActionL::BookList() = nullptr;
    AnalyzeSettings() = fSavedAnalyze;
    StartFileTimes(fSavedStartup);
    SetUtcClock(nullptr);
    SetExLogFolderForTest(u"");
  }
  TMiscOptions &Options() { return *fDb->MiscOptions(); }
  // Looks the event up afresh by the stored id, so it answers nullptr when the options name no
  // event of the list.
  TTimeTemplate *Event() {
    return dynamic_cast<TTimeTemplate *>(fList->ItemByDwordID(Options().BackUpStoredID()));
  }
  static TBackupActionL *ActionOf(TTimeTemplate &E) {
    E.GetActions();
    return E.ActionsCount(false) == 1 ? dynamic_cast<TBackupActionL *>(E.GetAction(0, false)) : nullptr;
  }
  // Counts the events whose single action is a backup. The tests expect 0 or 1 here, which shows
  // that repeated updates add no second event.
  int BackupEvents() {
    int n = 0;
    for (int i = 0; i < fList->EventCount(); ++i) n += ActionOf(*fList->GetEvent(i)) != nullptr;
    return n;
  }
  void Update() { UpdateAutoBackupEvent(*fList, *fDb); }

  TTempDir fTemp{"backup_action"};
  std::string fDir;
  TFileTimeStartup fSavedStartup;
  TAnalyzeSettings fSavedAnalyze;
  std::function<HWND()> fSavedMainWindow;
  HWND fWindow = 0;
  std::vector<std::u16string> fRuns;
  std::function<void()> OnRun;
  std::unique_ptr<TEventList> fList;
  std::unique_ptr<TConfigDB> fDb;
};

TEST_F(BackupActionTest, SwitchingOnMakesOneEventWithOneBackupActionThatStartsTodayAtTheTime) {
  Options().SetAutoBackUp(true);
  Options().SetBackUpInterval(3);
  // The date in the option plays no part: 083000 gives 08:30, which is added to the day of the
  // clock.
  Options().SetBackUpStart(u"20020823T083000Z");
  Options().SetBackupAccounts(u"Work\r\nHome\r\n");
  Update();
  ASSERT_NE(Options().BackUpStoredID(), 0u);
  TTimeTemplate *e = Event();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Enabled());
  EXPECT_TRUE(e->Recur());
  EXPECT_EQ(e->Start(), kDay0 + 8 * kFTHour + 30 * kFTMinute);
  EXPECT_EQ(e->GetInt(ttvRepeatInc), 3);
  EXPECT_EQ(e->GetInt(ttvRepeatBy), tttbDays);
  TBackupActionL *a = ActionOf(*e);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetWStr(bavFileName), u"/backups/auto.plk");
  EXPECT_EQ(a->GetWStr(bavAccounts), u"Work\r\nHome\r\n");
  // The stored id reaches the configuration file.
  fDb.reset();
  fDb = CreateConfigDB(Utf8ToUtf16(fDir + "/CONFIG.CDB"));
  fDb->EnsureMiscOptions();
  // The list stayed open while the database was reopened, so the same pointer comes back if the id
  // was really saved.
  EXPECT_EQ(Event(), e);
  Update();
  EXPECT_EQ(BackupEvents(), 1);
}

TEST_F(BackupActionTest, TheEventFollowsTimeSwitchesAndIsMadeAnewOnceDeleted) {
  Options().SetAutoBackUp(false);
  Update();
  EXPECT_EQ(Options().BackUpStoredID(), 0u);
  EXPECT_EQ(BackupEvents(), 0);

  Options().SetAutoBackUp(true);
  Options().SetBackUpStart(u"20020823T130000Z");
  Update();
  // Kept to tell an event that was changed in place (same id) from one that was made anew (another
  // id).
  const std::uint32_t id = Options().BackUpStoredID();
  // Days later only the time changes: the start keeps its date.
  gUtc = kDay0 + 4 * kFTDay;
  Options().SetBackUpStart(u"20020823T211500Z");
  Update();
  EXPECT_EQ(Options().BackUpStoredID(), id);
  // The clock stands at day 4, yet the start is day 0 at 21:15, since an existing event keeps its
  // date.
  EXPECT_EQ(Event()->Start(), kDay0 + 21 * kFTHour + 15 * kFTMinute);

  Options().SetAutoBackUp(false);
  Update();
  EXPECT_EQ(Options().BackUpStoredID(), id);
  ASSERT_NE(Event(), nullptr);
  EXPECT_FALSE(Event()->Enabled());
  Options().SetAutoBackUp(true);
  Update();
  EXPECT_EQ(Options().BackUpStoredID(), id);
  EXPECT_TRUE(Event()->Enabled());
  EXPECT_EQ(BackupEvents(), 1);

  // Deleting through the list leaves the old id in the options. Update then finds no event for it
  // and has to make one.
  fList->DeleteEvent(Event());
  Update();
  EXPECT_NE(Options().BackUpStoredID(), id);
  ASSERT_NE(Event(), nullptr);
  // The new event counts from the current day: day 4 at 21:15.
  EXPECT_EQ(Event()->Start(), kDay0 + 4 * kFTDay + 21 * kFTHour + 15 * kFTMinute);
  EXPECT_EQ(BackupEvents(), 1);
}

TEST_F(BackupActionTest, ThePasswordStandsScrambledInTheActionTextAndAPlainOneIsStillRead) {
  Options().SetAutoBackUp(true);
  Options().SetBackupUsePassword(true);
  Options().SetBackupPassword(u"s3cret-pw");
  Update();
  TBackupActionL *a = ActionOf(*Event());
  ASSERT_NE(a, nullptr);
  const std::u16string line = TimeActionLine(*a);
  EXPECT_EQ(line.find(u"s3cret-pw"), std::u16string::npos);
  EXPECT_EQ(Event()->GetWStr(ttvStartActions).find(u"s3cret-pw"), std::u16string::npos);
  // The text without the readable password still has to give the password back when it is read.
  EXPECT_EQ(ReadTimeActionLine(line)->GetWStr(bavPassword), u"s3cret-pw");
  // Reopened from the file.
  fList.reset();
  fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/Events.CFG"));
  ASSERT_NE(Event(), nullptr);
  EXPECT_EQ(ActionOf(*Event())->GetWStr(bavPassword), u"s3cret-pw");

  // The text form is the action's id, a comma, then name:value pairs parted by semicolons. Here
  // the password stands unscrambled.
  EXPECT_EQ(ReadTimeActionLine(u"9,WithPassword:1;Password:plain")->GetWStr(bavPassword), u"plain");
}

TEST_F(BackupActionTest, TheFiredEventSendsTheRunToTheMainWindowAndARunDuringTheHandOverDoesNothing) {
  Options().SetAutoBackUp(true);
  Options().SetBackUpStart(u"20020823T000100Z");
  Update();
  TTaskWatcher watcher(*fList, [this] { return fWindow; });
  watcher.Add(Event());
  // Exactly the start time of 00:01, so the event is due without running late.
  gUtc = kDay0 + kFTMinute;
  watcher.HandleDue();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The action waits for the main window's answer, so this thread must keep handling messages. The
  // deadline turns a lost message into a failed test instead of an endless loop.
  while (fRuns.empty() && std::chrono::steady_clock::now() < deadline) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  WaitForEventActions();
  EXPECT_EQ(fRuns, std::vector<std::u16string>{u"/backups/auto.plk"});

  // On the main thread the handler runs at once; an action run inside it is skipped.
  fRuns.clear();
  TBackupActionL a, b;
  a.Init();
  a.SetWStr(bavFileName, u"a.plk");
  b.Init();
  b.SetWStr(bavFileName, u"b.plk");
  // Runs inside the window's handler, while a is still being handed over, so b finds the hand-over
  // taken and must leave no entry.
  OnRun = [&] {
    bool stop = false;
    b.Execute(stop);
  };
  bool stop = false;
  a.Execute(stop);
  EXPECT_FALSE(stop);
  EXPECT_EQ(fRuns, std::vector<std::u16string>{u"a.plk"});
  OnRun = nullptr;
  // The same action goes through now, which shows that the hand-over was released after a.
  b.Execute(stop);
  EXPECT_EQ(fRuns, (std::vector<std::u16string>{u"a.plk", u"b.plk"}));
}

TEST_F(BackupActionTest, TheBookIdsComeFromTheOlderNamesOnlyWhenTheyAreMissing) {
  TBackupActionL::BookList() = [] {
    return std::vector<std::pair<std::u16string, std::u16string>>{{u"Work", u"U1"}, {u"Home", u"U2"}, {u"Old", u"U3"}};
  };
  struct TCase {
    // In the first case the names stand as Home, Work but the ids come out as U1, U2, the window's
    // order. In the third, "Hom" matches nothing, so a name counts only as a whole.
    const char16_t *Names, *IDs, *Expected;
  } cases[] = {
      {u"Home\r\nWork\r\n", u"", u"U1\r\nU2\r\n"},
      {u"Home\r\nWork\r\n", u"U3\r\n", u"U3\r\n"},
      {u"Hom\r\nOther\r\n", u"", u""},
      {u"", u"", u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Names));
    TBackupActionL a;
    a.SetWStr(bavAddrBooksName, c.Names);
    a.SetWStr(bavAddrBookIDs, c.IDs);
    a.FixupABs();
    EXPECT_EQ(a.GetWStr(bavAddrBookIDs), c.Expected);
  }
}

TEST_F(BackupActionTest, DeletingTheBackupEventSwitchesTheAutomaticBackupOff) {
  Options().SetAutoBackUp(true);
  Update();
  TTimeTemplate *backup = Event();
  ASSERT_NE(backup, nullptr);
  TTimeTemplate other;
  other.SetDescription(u"other");
  other.SetStart(kDay0);
  // UpdateEvent answers the event held by the list, and that one is compared, not the local
  // template.
  TTimeTemplate *plain = fList->UpdateEvent(&other);
  EXPECT_TRUE(IsAutoBackupEvent(*backup, *fDb));
  EXPECT_FALSE(IsAutoBackupEvent(*plain, *fDb));
  SwitchOffAutoBackup(*fDb);
  EXPECT_FALSE(Options().AutoBackUp());
  // The event itself is still in the list; it no longer counts as the backup's because the options
  // have forgotten its id.
  EXPECT_FALSE(IsAutoBackupEvent(*backup, *fDb));
  // The options are stored so.
  fDb.reset();
  fDb = CreateConfigDB(Utf8ToUtf16(fDir + "/CONFIG.CDB"));
  fDb->EnsureMiscOptions();
  EXPECT_FALSE(Options().AutoBackUp());
  EXPECT_EQ(Options().BackUpStoredID(), DCS_NO_ID);
}

}  // namespace
