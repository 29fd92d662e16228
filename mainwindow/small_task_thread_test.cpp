#include "mainwindow/small_task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "foundation/main_requests.h"
#include "foundation/neighbour_services.h"
#include "mainwindow/main_form.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"

namespace {

// Records its runs and its end; the log is shared with other threads.
struct TLog {
  std::mutex Lock;
  std::vector<std::string> Lines;
  std::condition_variable Changed;
  void Add(std::string S) {
    {
      std::lock_guard<std::mutex> g(Lock);
      Lines.push_back(std::move(S));
    }
    Changed.notify_all();
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(Lock);
    return Lines;
  }
  bool WaitFor(std::size_t N) {
    std::unique_lock<std::mutex> l(Lock);
    return Changed.wait_for(l, std::chrono::seconds(5), [&] { return Lines.size() >= N; });
  }
};

class TRecordTask : public TSmallTask {
public:
  TRecordTask(std::string AName, TLog *ALog, std::int64_t At, bool AOnExit = false, bool AThrows = false,
              bool AGui = false)
      : Name(std::move(AName)), Log(ALog), OnExit(AOnExit), Throws(AThrows), Gui(AGui) {
    ExecTime = At;
  }
  ~TRecordTask() override { Log->Add("~" + Name); }
  void MainAction() override {
    Log->Add(Name);
    if (Throws) throw std::runtime_error("task failed");
  }
  bool ExecOnExit() override { return OnExit; }
  bool NeedsGUIThread() const override { return Gui; }
  std::string Name;
  TLog *Log;
  bool OnExit, Throws, Gui;
};

std::unique_ptr<TSmallTask> Task(std::string Name, TLog *Log, std::int64_t At, bool OnExit = false,
                                 bool Throws = false) {
  return std::make_unique<TRecordTask>(std::move(Name), Log, At, OnExit, Throws);
}

TEST(SmallTaskThread, AWalkRunsWhatIsDueAndAnswersTheWaitUntilTheEarliestOther) {
  std::int64_t now = 100000;
  TLog log;
  TReadFolderThread t([&] { return now; });
  EXPECT_EQ(t.Walk(), -1);  // nothing waits: no time limit
  t.AddSmallTask(Task("at once", &log, 0));
  t.AddSmallTask(Task("in 5 s", &log, now + 5000));
  t.AddSmallTask(Task("now", &log, now));
  t.AddSmallTask(Task("fails", &log, now - 1, false, true));
  t.AddSmallTask(Task("in 7 s", &log, now + 7000));
  // Due exactly now is not earlier than now: it stays for the next walk,
  // which comes a millisecond later at the earliest.
  EXPECT_EQ(t.Walk(), 1);
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"at once", "~at once", "fails", "~fails"}));
  now += 1;
  EXPECT_EQ(t.Walk(), 4999);
  EXPECT_EQ(t.Count(), 2u);
  now += 4999;  // exactly due: still waits
  EXPECT_EQ(t.Walk(), 1);
  now += 1;
  EXPECT_EQ(t.Walk(), 1999);
  EXPECT_EQ(t.Count(), 1u);
}

TEST(SmallTaskThread, AtTheEndTheTasksThatAskForItRunOnceAndAllAreFreed) {
  TLog log;
  {
    TReadFolderThread t([] { return std::int64_t(0); });
    t.Start();
    t.AddSmallTask(Task("cleanup", &log, 300000, true));
    t.AddSmallTask(Task("reminder", &log, 100000, false));
    t.Stop();
    EXPECT_EQ(log.Get(), (std::vector<std::string>{"cleanup", "~cleanup", "~reminder"}));
  }
  EXPECT_EQ(log.Get().size(), 3u);  // nothing runs or goes twice
}

TEST(SmallTaskThread, TheThreadWakesForANewTaskAndAtItsDueTime) {
  TLog log;
  std::atomic<std::int64_t> now{1000};
  TReadFolderThread t([&] { return now.load(); });
  t.Start();
  t.AddSmallTask(Task("at once", &log, 0));
  ASSERT_TRUE(log.WaitFor(2));
  // A task due later than now: the thread sleeps until its time; the clock
  // moves on while it sleeps and the task runs when it wakes.
  t.AddSmallTask(Task("later", &log, 1020));
  now = 2000;
  ASSERT_TRUE(log.WaitFor(4));
  EXPECT_EQ(log.Get()[2], "later");
  t.Stop();
}

// A main window without widgets, just enough to exist.
class TFakeForm : public IMailerForm {
public:
  void DoInitialize() override {}
  TMainFormController *Controller() override { return nullptr; }
  std::shared_ptr<TPropertyCollection> &PropCol() override { return fCol; }
  TPropertyClientRef PropertyClient() override { return {}; }
  void ApplyLayoutCollection(std::uint32_t) override {}
  TForm *AsTForm() override { return nullptr; }
  void Finalize() override {}
  std::shared_ptr<TPropertyCollection> fCol;
};

TEST(SmallTaskThread, TheMainWindowPostsWhatNeedsItsThreadAndQueuesTheRest) {
  TLog log;
  auto keep = std::make_unique<TRecordTask>("no window", &log, 0);
  EXPECT_FALSE(MainWindowHooks().AddSmallTaskToMainForm(keep.get()));  // the caller keeps it
  keep.reset();

  TFakeForm form;
  SetMailerForm(&form);
  const auto savedPost = MainWindowServices().PostToMainWindow;
  std::vector<std::uintptr_t> posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    EXPECT_EQ(Msg, WM_MAIN_REQUEST);
    EXPECT_EQ(W, kMainRequestRunSmallTask);
    posted.push_back(L);
  };
  auto *gui = new TRecordTask("gui", &log, 0, false, false, true);
  EXPECT_TRUE(MainWindowHooks().AddSmallTaskToMainForm(gui));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], reinterpret_cast<std::uintptr_t>(gui));
  EXPECT_TRUE(MainWindowHooks().AddSmallTaskToMainForm(new TRecordTask("worker", &log, 0)));
  ASSERT_TRUE(log.WaitFor(3));  // "~no window", "worker", "~worker"
  EXPECT_EQ(log.Get()[1], "worker");
  StopMainFormSmallTasks();
  delete gui;  // the window's handler would have run and freed it
  MainWindowServices().PostToMainWindow = savedPost;
  SetMailerForm(nullptr);
}

}  // namespace
