/*
 * Plays both sides of the hand-over in one process: a worker thread calls Exec, and the test's own
 * loop acts as the main window, taking tickets from a queue that PostToMainWindow fills. One round
 * succeeds and one throws, to show that the error comes out of Exec in the worker. A last task
 * runs directly on the main thread.
 */
#include "filters/engine/content_tasks.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "foundation/exceptions.h"
#include "model/model_services.h"

namespace {

class ProbeTask : public TAsyncSmallTask {
public:
  explicit ProbeTask(bool AFail) : Fail(AFail) {}
  void MainAction() override {
    // Noted before the throw, so the failing round can check the thread too.
    RanOn = std::this_thread::get_id();
    if (Fail) throw Exception(u"failed");
  }
  bool Fail;
  std::thread::id RanOn;
};

TEST(FilterContentTasks, TasksFromOtherThreadsRunOnTheMainThreadAndPassTheirFailures) {
  const std::thread::id mainId = std::this_thread::get_id();
  std::mutex lock;
  std::deque<std::uintptr_t> tickets;
  TMainWindowServices &W = MainWindowServices();
  W.MainWindowExists = [] { return true; };
  W.IsMainThread = [mainId] { return std::this_thread::get_id() == mainId; };
  W.PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t Code, std::uintptr_t Ticket) {
    EXPECT_EQ(Msg, 3071u);
    EXPECT_EQ(Code, 0x29u);
    std::lock_guard<std::mutex> g(lock);
    tickets.push_back(Ticket);
  };
  for (bool fail : {false, true}) {
    ProbeTask T(fail);
    bool raised = false;
    std::thread worker([&] {
      try {
        T.Exec();
      } catch (const Exception &) {
        raised = true;
      }
    });
    // The main thread's request loop.
    for (bool ran = false; !ran;) {
      std::uintptr_t t = 0;
      {
        std::lock_guard<std::mutex> g(lock);
        if (!tickets.empty()) t = tickets.front(), tickets.pop_front();
      }
      if (t) ran = RunPostedFilterTask(t);
      else std::this_thread::yield();
    }
    // After the join the worker's write to raised can be read without a lock.
    worker.join();
    EXPECT_EQ(T.RanOn, mainId) << fail;
    EXPECT_EQ(raised, fail);
    EXPECT_FALSE(RunPostedFilterTask(12345));
  }
  // On the main thread the task runs at once.
  ProbeTask Direct(false);
  Direct.Exec();
  EXPECT_EQ(Direct.RanOn, mainId);
  // The services are shared and the lambdas refer to locals of this test, so they must be replaced
  // before it returns.
  W = TMainWindowServices();
}

}  // namespace
