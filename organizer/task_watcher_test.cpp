#include "organizer/task_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "config/editor_sections.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "organizer/file_times.h"
#include "organizer/time_action_test_support.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// The clock the watcher reads; tests move it.
std::atomic<TFileTime> gUtc{133500000000000000};  // 2024-01-15, far from any clock change
TFileTime TestClock() { return gUtc; }

using action_test::RunCount;
using action_test::TCountingAction;

struct TNotice {
  WPARAM Kind;
  std::int64_t T, ST;
};

class TaskWatcherTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(false);
    SetUtcClock(TestClock);
    gUtc = 133500000000000000;
    action_test::ResetRuns();
    fSavedAnalyze = AnalyzeSettings();
    AnalyzeSettings().AnalyzeSheduler = false;
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TCountingAction>()});
    SetMainThread();
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_EVENT_NOTICE) return 0;
      const auto *r = dynamic_cast<TTaskTimeRec *>(M.Object.get());
      fNotices.push_back({M.WParam, r ? r->T : 0, r ? r->ST : 0});
      return 0;
    });
    fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/Events.CFG"));
  }
  void TearDown() override {
    fWatcher.reset();
    WaitForEventActions();
    fList.reset();
    DeallocateMessageTarget(fWindow);
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    AnalyzeSettings() = fSavedAnalyze;
    SetUtcClock(nullptr);
    SetExLogFolderForTest(u"");
  }
  TTaskWatcher &Watcher() {
    if (!fWatcher) fWatcher = std::make_unique<TTaskWatcher>(*fList, [this] { return fWindow; });
    return *fWatcher;
  }
  // Stores an event starting Minutes from now, repeating every minute when Every.
  TTimeTemplate *Store(int Minutes, bool Every, const std::function<void(TTimeTemplate &)> &More = nullptr) {
    TTimeTemplate t;
    t.SetStart(LocalNowFT() + Minutes * kFTMinute);
    if (Every) {
      t.SetRecur(true);
      t.SetRepeatBy(tttbMin);
      t.SetRepeatInc(1);
    }
    if (More) More(t);
    return fList->UpdateEvent(&t);
  }
  static void Actions(TTimeTemplate &T, std::initializer_list<bool> Confirms) {
    int n = 0;
    for (bool confirm : Confirms) {
      auto a = CreateTimeAction(TCountingAction::kID);
      a->SetInt(1, n++);
      a->SetBool(taConfirmNotify, confirm);
      T.AddAction(std::move(a), false);
    }
    T.SaveActions();
  }
  void Advance(std::int64_t Ticks) { gUtc = gUtc + Ticks; }
  std::vector<TNotice> Notices() {
    ProcessMessages();
    std::vector<TNotice> n = std::move(fNotices);
    fNotices.clear();
    return n;
  }

  TTempDir fTemp{"watcher"};
  std::string fDir;
  TAnalyzeSettings fSavedAnalyze;
  HWND fWindow = 0;
  std::vector<TNotice> fNotices;
  std::unique_ptr<TEventList> fList;
  std::unique_ptr<TTaskWatcher> fWatcher;
};

TEST_F(TaskWatcherTest, AnEveryMinuteEventStartsReArmsAndEnds) {
  TTimeTemplate *e = Store(1, true, [](TTimeTemplate &T) {
    T.SetDuration(20);
    T.SetDurationType(tttbSec);
  });
  const std::int64_t first = e->Start();
  Watcher().Add(e);
  ASSERT_EQ(Watcher().Starts().size(), 1u);
  EXPECT_EQ(Watcher().Starts().back().T, first);

  gUtc = gUtc + kFTMinute;
  Watcher().HandleDue();
  std::vector<TNotice> n = Notices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].Kind, 0u);
  EXPECT_EQ(e->GetInt64(ttvLastStart), first);
  EXPECT_EQ(Watcher().Starts().back().T, first + kFTMinute);
  ASSERT_EQ(Watcher().Ends().size(), 1u);
  EXPECT_EQ(Watcher().Ends().back().T, first + 20 * kFTSecond);

  Advance(20 * kFTSecond);
  Watcher().HandleDue();
  n = Notices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].Kind, 2u);
  EXPECT_TRUE(Watcher().Ends().empty());
}

TEST_F(TaskWatcherTest, AReminderWhoseTimeHasPassedIsNotQueued) {
  TTimeTemplate *e = Store(5, false, [](TTimeTemplate &T) {
    T.SetNotification(true);
    T.SetNotifyBefore(10);
    T.SetNotifyTimeType(tttbMin);
  });
  Watcher().Add(e);
  EXPECT_EQ(Watcher().Starts().size(), 1u);
  EXPECT_TRUE(Watcher().Reminders().empty());

  TTimeTemplate *later = Store(30, false, [](TTimeTemplate &T) {
    T.SetNotification(true);
    T.SetNotifyBefore(10);
    T.SetNotifyTimeType(tttbMin);
  });
  Watcher().Add(later);
  ASSERT_EQ(Watcher().Reminders().size(), 1u);
  EXPECT_EQ(Watcher().Reminders().back().T, later->Start() - 10 * kFTMinute);
  EXPECT_EQ(Watcher().Reminders().back().ST, later->Start());
}

TEST_F(TaskWatcherTest, ALongOccurrenceEndsHalfASecondBeforeTheNext) {
  TTimeTemplate *e = Store(1, true, [](TTimeTemplate &T) {
    T.SetDuration(2);
    T.SetDurationType(tttbMin);
  });
  Watcher().Add(e);
  Advance(kFTMinute);
  Watcher().HandleDue();
  ASSERT_EQ(Watcher().Ends().size(), 1u);
  EXPECT_EQ(Watcher().Ends().back().T, e->Start() + kFTMinute - kFTSecond / 2);
}

TEST_F(TaskWatcherTest, AOneShotEventLeavesTheListAndTheFile) {
  TTimeTemplate *e = Store(1, false, [](TTimeTemplate &T) {
    T.SetBool(ttvOneShot, true);
    Actions(T, {false});
  });
  const int before = fList->EventCount();
  Watcher().Add(e);
  Advance(kFTMinute);
  Watcher().HandleDue();
  WaitForEventActions();
  EXPECT_EQ(RunCount(0), 1);
  EXPECT_EQ(fList->EventCount(), before - 1);
  auto again = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/Events.CFG"));
  EXPECT_EQ(again->EventCount(), before - 1);
}

TEST_F(TaskWatcherTest, ActionsFromTheFirstWaitingForConfirmationRunOnlyWhenConfirmed) {
  TTimeTemplate *e = Store(1, false, [](TTimeTemplate &T) {
    T.SetNotification(true);
    Actions(T, {false, false, true, false});
  });
  Watcher().Add(e);
  Advance(kFTMinute);
  Watcher().HandleDue();
  WaitForEventActions();
  EXPECT_EQ(RunCount(0) + RunCount(1), 2);
  EXPECT_EQ(RunCount(2) + RunCount(3), 0);
  DispatchActions(e->GetActionList(false), 2);
  WaitForEventActions();
  EXPECT_EQ(RunCount(0) + RunCount(1), 2);
  EXPECT_EQ(RunCount(2) + RunCount(3), 2);
}

TEST_F(TaskWatcherTest, MissedOccurrencesAreRemindedOfAndRunOnce) {
  // Every minute since ten minutes ago; the program last ran it three minutes before now.
  TTimeTemplate *e = Store(-10, true, [](TTimeTemplate &T) {
    T.SetNotification(true);
    T.SetBool(ttvCatchUp, true);
    T.SetInt(ttvMissedCount, 2);
    T.SetBool(ttvRunMissed, true);
    Actions(T, {false});
  });
  const std::int64_t now = LocalNowFT();
  e->SetInt64(ttvLastStart, now - 4 * kFTMinute);
  Watcher().RethinkQueue(true);
  WaitForEventActions();
  const std::vector<TNotice> n = Notices();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].Kind, 1u);
  EXPECT_EQ(n[0].ST, now - kFTMinute);
  EXPECT_EQ(n[1].ST, now - 2 * kFTMinute);
  EXPECT_EQ(e->GetInt64(ttvLastStart), now - kFTMinute);
  EXPECT_EQ(RunCount(0), 1);
}

TEST_F(TaskWatcherTest, AnEventStartedWithinThisSecondIsNotMissed) {
  gUtc = gUtc + kFTSecond / 2;
  Store(0, true, [](TTimeTemplate &T) { T.SetBool(ttvCatchUp, true); });
  Watcher().RethinkQueue(true);
  EXPECT_TRUE(Notices().empty());
}

TEST_F(TaskWatcherTest, AnEventDueInThreeDaysWaitsUntilItIsStoredOrTheWatcherRestarts) {
  TTimeTemplate *e = Store(3 * 24 * 60, false);
  Watcher().Add(e);
  EXPECT_TRUE(Watcher().Starts().empty());
  Advance(2 * kFTDay);
  EXPECT_TRUE(Watcher().Starts().empty());
  Watcher().Add(e);  // stored again
  EXPECT_EQ(Watcher().Starts().size(), 1u);
  Watcher().Delete(e, false);
  Watcher().RethinkQueue(false);
  const std::vector<TTaskTimeRec> starts = Watcher().Starts();
  EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [e](const TTaskTimeRec &R) { return R.e == e; }), 1);
}

TEST_F(TaskWatcherTest, StoringARunningEventKeepsItsEndAndStoppingItDropsIt) {
  TTimeTemplate *e = Store(1, false, [](TTimeTemplate &T) {
    T.SetDuration(5);
    T.SetDurationType(tttbMin);
  });
  Watcher().Add(e);
  Advance(kFTMinute);
  Watcher().HandleDue();
  ASSERT_EQ(Watcher().Ends().size(), 1u);
  Watcher().Add(e);
  EXPECT_EQ(Watcher().Ends().size(), 1u);
  Watcher().Delete(e, false);
  EXPECT_TRUE(Watcher().Ends().empty());
}

TEST_F(TaskWatcherTest, StopEndsAWaitingWatcher) {
  Store(30, false);
  Watcher().Resume();
  EXPECT_TRUE(Watcher().Running());
  // The thread waits up to a minute for its next entry; Stop wakes it.
  Watcher().Stop();
  EXPECT_FALSE(Watcher().Running());
}

TEST_F(TaskWatcherTest, ANotifierAddedWhileTheThreadWaitsIsDueAtItsTime) {
  TTimeTemplate *e = Store(30, false);
  Watcher().Resume();
  // The thread waits for the start half an hour away; a reminder a moment later wakes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Advance(kFTSecond);
  Watcher().AddNotifier(e, LocalNowFT(), e->Start());
  std::vector<TNotice> got;
  for (int i = 0; i < 200 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = Notices();
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Kind, 1u);
  EXPECT_EQ(got[0].ST, e->Start());
  Watcher().Stop();
}

TEST_F(TaskWatcherTest, WithoutAMainWindowTheWatcherStops) {
  TTimeTemplate *e = Store(1, true);
  TTaskWatcher w(*fList, [] { return HWND(0); });
  w.Add(e);
  Advance(kFTMinute);
  w.HandleDue();
  EXPECT_TRUE(Notices().empty());
}

}  // namespace
