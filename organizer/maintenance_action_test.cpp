// The scheduler's folder maintenance: its stored form, and the queue of
// maintenance runs that the main window carries out one after another.

#include "organizer/maintenance_action.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/main_requests.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"
#include "tests/support/saved_state.h"

namespace {

class MaintenanceQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    TMntTask::ClearQueue();
    // The main window's queue of posted tasks; Undeliverable frees them at once.
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      ASSERT_EQ(Msg, WM_MAIN_REQUEST);
      ASSERT_EQ(W, kMainRequestRunSmallTask);
      std::unique_ptr<TMntTask> t(reinterpret_cast<TMntTask *>(L));
      if (!Undeliverable) Posted.push_back(std::move(t));
    };
    TMntTask::RunHook() = [this](const TMaintenanceSettings &S) { Ran.push_back(S.Folders); };
  }
  void TearDown() override {
    Posted.clear();
    TMntTask::ClearQueue();
  }
  // Runs the oldest posted task as the main window does, and frees it.
  void RunPosted() {
    ASSERT_FALSE(Posted.empty());
    std::unique_ptr<TMntTask> t = std::move(Posted.front());
    Posted.erase(Posted.begin());
    t->_Execute();
  }
  static void Request(const std::u16string &Folders, bool Compress = true) {
    TTimeMntAction a;
    TMaintenanceSettings s;
    s.Folders = Folders;
    s.Compress = Compress;
    a.SetSettings(s);
    bool stop = false;
    a.Execute(stop);
    EXPECT_FALSE(stop);
  }

  TSavedState<TMainWindowServices> fSavedServices{MainWindowServices()};
  TSavedState<std::function<void(const TMaintenanceSettings &)>> fSavedHook{TMntTask::RunHook()};
  std::vector<std::unique_ptr<TMntTask>> Posted;
  std::vector<std::u16string> Ran;
  bool Undeliverable = false;
};

TEST_F(MaintenanceQueueTest, AnEqualWaitingRequestIsNotQueuedAndOthersRunInTheirOrder) {
  Request(u"a");
  Request(u"a");
  Request(u"b");
  Request(u"a", false);  // the same folders done otherwise is another run
  Request(u"b");
  EXPECT_EQ(TMntTask::QueueCount(), 3u);
  // Only the first goes to the main window; each hands on the next as it ends.
  ASSERT_EQ(Posted.size(), 1u);
  RunPosted();
  ASSERT_EQ(Posted.size(), 1u);
  RunPosted();
  RunPosted();
  EXPECT_TRUE(Posted.empty());
  EXPECT_EQ(Ran, (std::vector<std::u16string>{u"a", u"b", u"a"}));
  EXPECT_EQ(TMntTask::QueueCount(), 0u);
  // Once a run has ended, the same request runs again.
  Request(u"a");
  EXPECT_EQ(Posted.size(), 1u);
}

TEST_F(MaintenanceQueueTest, ClearingTheQueueDropsTheWaitingRunsAndTheRunPostedForIt) {
  Request(u"a");
  Request(u"b");
  TMntTask::ClearQueue();
  EXPECT_EQ(TMntTask::QueueCount(), 0u);
  RunPosted();
  EXPECT_TRUE(Ran.empty());
  EXPECT_TRUE(Posted.empty());
  // The queue takes new requests as before.
  Request(u"c");
  RunPosted();
  EXPECT_EQ(Ran, (std::vector<std::u16string>{u"c"}));
}

TEST_F(MaintenanceQueueTest, ARunThatNeverReachedTheMainWindowDoesNotHoldUpLaterOnes) {
  Undeliverable = true;
  Request(u"a");
  Request(u"b");
  EXPECT_EQ(TMntTask::QueueCount(), 0u);
  Undeliverable = false;
  Request(u"c");
  ASSERT_EQ(Posted.size(), 1u);
  RunPosted();
  EXPECT_EQ(Ran, (std::vector<std::u16string>{u"c"}));
}

TEST(MaintenanceAction, ItsTextKeepsEverySettingAndTheSecondCopyOfTheFolders) {
  TTimeMntAction a;
  TMaintenanceSettings s;
  s.Folders = u"1:2:\\\\Work\\Inbox";
  s.Purge = s.DelDupes = s.NoModal = true;
  a.SetSettings(s);
  const std::u16string text = a.GetText();
  EXPECT_NE(text.find(u"FinishDelay:"), std::u16string::npos);
  TTimeMntAction b;
  b.SetText(text);
  const TMaintenanceSettings r = b.Settings();
  EXPECT_EQ(r.Folders, s.Folders);
  EXPECT_FALSE(r.Compress);
  EXPECT_TRUE(r.Purge);
  EXPECT_FALSE(r.Check);
  EXPECT_TRUE(r.DelDupes);
  EXPECT_TRUE(r.NoModal);
  EXPECT_EQ(b.ID(), 6);
  EXPECT_FALSE(b.NeedsNewThread());
}

}  // namespace
