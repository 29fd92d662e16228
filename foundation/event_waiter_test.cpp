/*
 * Drives TEventWaiter with counted thread objects, a forked child and a recording handler, and
 * checks what is freed, reaped or called, and in which order. WaitUntil polls the queue counters
 * or the handler until the background thread has caught up or a time limit passes. The handler
 * tests stop the waiter before they clear the handler pointer, because the handler lives on the
 * test's stack.
 */
#include "foundation/event_waiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "platform/message_loop.h"

namespace {

// Done is asked before the clock, so a condition that holds already succeeds even with Ms 0.
bool WaitUntil(const std::function<bool()> &Done, std::uint32_t Ms) {
  const std::uint64_t end = GetTickCount64() + Ms;
  while (!Done()) {
    if (GetTickCount64() >= end) return false;
    SleepMs(5);
  }
  return true;
}

std::atomic<int> gFreed{0};

// A thread object that has ended once EndAt has passed.
class TCountedThread : public TFreeableThread {
public:
  explicit TCountedThread(std::uint64_t AEndAt = 0) : EndAt(AEndAt) {}
  ~TCountedThread() override { gFreed++; }
  // Ms counts sleeps of one millisecond; with 0 the call just looks at the clock.
  bool WaitForEnd(std::uint32_t Ms) override {
    while (GetTickCount64() < EndAt) {
      if (Ms == 0) return false;
      SleepMs(1);
      --Ms;
    }
    return true;
  }
  std::uint64_t EndAt;
};

TEST(EventWaiter, AThreadHandedOverTwiceIsFreedOnce) {
  gFreed = 0;
  TEventWaiter waiter;
  auto *t = new TCountedThread();
  waiter.AddThreadToFree(t);
  waiter.AddThreadToFree(t);
  EXPECT_EQ(waiter.QueuedThreads(), 1u);
  waiter.Start();
  ASSERT_TRUE(WaitUntil([&] { return waiter.QueuedThreads() == 0; }, 2000));
  // The waiter takes a thread off the queue before it deletes it. Stop joins the waiter, so the
  // deletion is finished when gFreed is read.
  waiter.Stop();
  EXPECT_EQ(gFreed, 1);
}

TEST(EventWaiter, AThreadThatOutlastsTheWaitStaysQueuedAndIsFreedLater) {
  gFreed = 0;
  TEventWaiter waiter(50);
  auto *t = new TCountedThread(GetTickCount64() + 400);
  waiter.AddThreadToFree(t);
  waiter.Start();
  SleepMs(150);
  EXPECT_EQ(gFreed, 0) << "never freed while it runs";
  // Handing it over again while it is waited for does not queue it twice.
  waiter.AddThreadToFree(t);
  EXPECT_EQ(waiter.QueuedThreads(), 1u);
  // The first wait ends near 50 ms. The second hand-over wakes another pass near 150 ms, which
  // times out as well. The pass after the one-second wait finds the thread ended.
  ASSERT_TRUE(WaitUntil([&] { return waiter.QueuedThreads() == 0; }, 3000));
  waiter.Stop();
  EXPECT_EQ(gFreed, 1);
}

TEST(EventWaiter, ABodyThreadIsJoinedAndFreed) {
  TEventWaiter waiter;
  std::atomic<bool> ran{false};
  waiter.AddThreadToFree(new TBodyThread([&] { ran = true; }));
  waiter.Start();
  ASSERT_TRUE(WaitUntil([&] { return waiter.QueuedThreads() == 0; }, 2000));
  EXPECT_TRUE(ran);
}

TEST(EventWaiter, AChildProcessIsReapedWithinAboutASecond) {
  TEventWaiter waiter;
  waiter.Start();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(50000);
    // _exit leaves the forked copy without running the test program's exit handlers.
    _exit(0);
  }
  waiter.AddProcessToFree(child);
  // Nothing else wakes the waiter after the child ends: its own one-second wait does.
  const std::uint64_t start = GetTickCount64();
  ASSERT_TRUE(WaitUntil([&] { return waiter.QueuedProcesses() == 0; }, 2500));
  // The child ends after about 50 ms and the waiter looks again within 1000 ms; the rest is room
  // for a slow machine.
  EXPECT_LT(GetTickCount64() - start, 1600u);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), -1) << "the waiter reaped it";
}

struct TRecordingMapiHandler : ISimpleMapiHandler {
  TEventWaiter *Waiter = nullptr;
  std::mutex Lock;
  std::vector<std::pair<WPARAM, LPARAM>> Calls;
  std::vector<std::size_t> QueuedAtCall;
  WPARAM FailOn = 0;
  void HandleMapiRequest(WPARAM w, LPARAM l) override {
    std::lock_guard<std::mutex> guard(Lock);
    Calls.emplace_back(w, l);
    // QueuedCalls takes the waiter's lock, which works here because the waiter holds no lock while
    // it runs a call.
    QueuedAtCall.push_back(Waiter->QueuedCalls());
    // Thrown after the call is recorded, so Count includes the failed one. FailOn 0 fails none of
    // the calls 1 to 3.
    if (w == FailOn) throw Exception("MAPI call failed");
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(Lock);
    return Calls.size();
  }
};

TEST(EventWaiter, QueuedMapiCallsRunInOrderInOnePass) {
  TEventWaiter waiter;
  TRecordingMapiHandler handler;
  handler.Waiter = &waiter;
  SetSimpleMapiHandler(&handler);
  waiter.AddMapiCall(1, -1);
  waiter.AddMapiCall(2, -2);
  waiter.AddMapiCall(3, -3);
  waiter.Start();
  ASSERT_TRUE(WaitUntil([&] { return handler.Count() == 3; }, 2000));
  waiter.Stop();
  SetSimpleMapiHandler(nullptr);
  const std::vector<std::pair<WPARAM, LPARAM>> expected = {{1, -1}, {2, -2}, {3, -3}};
  EXPECT_EQ(handler.Calls, expected);
  // Each call was taken off the queue just before it ran, the next ones still waiting.
  EXPECT_EQ(handler.QueuedAtCall, (std::vector<std::size_t>{2, 1, 0}));
}

TEST(EventWaiter, AFailingMapiCallLeavesTheLaterOnesForTheNextPass) {
  TEventWaiter waiter;
  TRecordingMapiHandler handler;
  handler.Waiter = &waiter;
  handler.FailOn = 2;
  SetSimpleMapiHandler(&handler);
  for (WPARAM w = 1; w <= 3; ++w) waiter.AddMapiCall(w, 0);
  waiter.Start();
  // Call 2 ends its pass by failing, so call 3 runs after the waiter's next wait of up to one
  // second.
  ASSERT_TRUE(WaitUntil([&] { return handler.Count() == 3; }, 3000)) << "call 3 still runs, a pass later";
  waiter.Stop();
  SetSimpleMapiHandler(nullptr);
  EXPECT_EQ(handler.Calls.back().first, 3u);
}

TEST(EventWaiter, ProcessWideWaiterFollowsItsSteps) {
  EXPECT_EQ(EventWaiter(), nullptr);
  InitEventWaiter();
  ASSERT_NE(EventWaiter(), nullptr);
  EXPECT_FALSE(EventWaiter()->Started()) << "made suspended; the main window starts it";
  StartEventWaiter();
  EXPECT_TRUE(EventWaiter()->Started());
  FreeEventWaiter();
  EXPECT_EQ(EventWaiter(), nullptr);
}

}  // namespace
