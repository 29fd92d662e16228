/*
 * Tests the runner with a clock the test moves by hand, so nothing waits for real time. Tasks
 * write their name to a log when they run and "~" plus the name when they are freed, which lets
 * one comparison check order, running and ownership together. The last test uses the process's
 * runner and the main window hooks, both shared state.
 */
#include "widgets/delayed_tasks.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/neighbour_services.h"

namespace {

// The log must outlive the task, since the destructor still writes to it.
class TRecordTask : public TSmallTask {
public:
  TRecordTask(std::string AName, std::vector<std::string> *ALog, bool AOnExit = false, bool AThrow = false)
      : Name(std::move(AName)), Log(ALog), OnExit(AOnExit), Throws(AThrow) {}
  ~TRecordTask() override { Log->push_back("~" + Name); }
  void MainAction() override {
    Log->push_back(Name);
    if (Throws) throw std::runtime_error("task failed");
  }
  bool ExecOnExit() override { return OnExit; }
  std::string Name;
  std::vector<std::string> *Log;
  bool OnExit, Throws;
};

std::unique_ptr<TSmallTask> Task(std::string Name, std::vector<std::string> *Log, std::int64_t At,
                                 bool OnExit = false, bool Throws = false) {
  auto t = std::make_unique<TRecordTask>(std::move(Name), Log, OnExit, Throws);
  t->ExecTime = At;
  return t;
}

TEST(DelayedTasks, TasksRunInTheOrderOfTheirTimesOnceTheyAreDue) {
  std::int64_t now = 1000;
  TDelayedTaskRunner runner([&] { return now; });
  std::vector<std::string> log;
  runner.Add(Task("late", &log, now + 300000));
  runner.Add(Task("b", &log, now + 20));
  runner.Add(Task("a", &log, now + 10));
  runner.Add(Task("fails", &log, now + 15, false, true));
  runner.Add(nullptr);
  // The earliest task is due at 1010 and the clock stands at 1000.
  EXPECT_EQ(runner.RunDue(), 0);
  // The clock is now at 300999, one millisecond before "late" at 301000, so only the other three
  // are due.
  now += 299999;
  EXPECT_EQ(runner.RunDue(), 3);  // the failing task is logged and freed; the others still run
  // Ordered by time (10, 15, 20), though "b" was added before "a"; each task is freed before the
  // next one starts.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "~a", "fails", "~fails", "b", "~b"}));
  EXPECT_EQ(runner.Count(), 1u);
  now += 1;
  EXPECT_EQ(runner.RunDue(), 1);
  EXPECT_EQ(runner.Count(), 0u);
}

TEST(DelayedTasks, AtExitOnlyTheTasksThatAskForItRun) {
  std::int64_t now = 0;
  std::vector<std::string> log;
  {
    TDelayedTaskRunner runner([&] { return now; });
    runner.Add(Task("cleanup", &log, 300000, true));
    runner.Add(Task("reminder", &log, 100000, false));
    runner.RunAtExit();
    // Both times lie far ahead: "cleanup" runs only because it asks for it, and "reminder" is
    // freed without running.
    EXPECT_EQ(log, (std::vector<std::string>{"cleanup", "~cleanup", "~reminder"}));
    EXPECT_EQ(runner.Count(), 0u);
  }
  EXPECT_EQ(log.size(), 3u);
}

TEST(DelayedTasks, TheMainWindowTakesTasksWhenItCan) {
  std::vector<std::string> log;
  // The hooks are global and the one set below refers to a local variable, so they have to be put
  // back before the test ends.
  TMainWindowHooks saved = MainWindowHooks();
  TSmallTask *taken = nullptr;
  MainWindowHooks().AddSmallTaskToMainForm = [&](TSmallTask *T) {
    taken = T;
    return true;
  };
  HandToDelayedRunner(Task("window", &log, 0));
  ASSERT_NE(taken, nullptr);
  // The hook answered true, so the task belongs to the test now.
  delete taken;
  MainWindowHooks() = saved;
  // Without a main window the process runner keeps it until its time.
  const std::size_t before = DelayedTasks().Count();
  HandToDelayedRunner(Task("process", &log, DelayedTasks().Now() + 3600000, true));
  EXPECT_EQ(DelayedTasks().Count(), before + 1);
  EXPECT_EQ(DelayedTasks().RunDue(), 0);
  DelayedTasks().RunAtExit();
  EXPECT_EQ(log, (std::vector<std::string>{"~window", "process", "~process"}));
}

}  // namespace
