#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gLive{0};

struct TCounted : TObject {
  int Value;
  explicit TCounted(int v) : Value(v) { ++gLive; }
  ~TCounted() override { --gLive; }
};

class MessageLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    ResetQuitRequest();
    SetMessageQueueQuota(10000);
    gLive = 0;
  }
  void TearDown() override {
    ProcessMessages();
    ResetQuitRequest();
  }
};

}  // namespace

TEST_F(MessageLoopTest, PostsFromManyThreadsArriveOnceInPerThreadOrder) {
  constexpr int kThreads = 8, kPerThread = 500;
  std::map<int, std::vector<int>> seen;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    seen[static_cast<int>(m.WParam)].push_back(static_cast<int>(m.LParam));
    return 0;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([=] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessage(wnd, WM_USER, t, i));
    });
  int received = 0;
  EXPECT_TRUE(DispatchingWait(
      [&] {
        received = 0;
        for (auto &[k, v] : seen) received += static_cast<int>(v.size());
        return received == kThreads * kPerThread;
      },
      10000));
  for (auto &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
  DeallocateMessageTarget(wnd);
}

TEST_F(MessageLoopTest, ObjectsAreFreedWhenTheTargetIsGone) {
  int taken = 0;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    std::unique_ptr<TObject> mine = std::move(m.Object);  // the receiver takes it
    taken += static_cast<TCounted *>(mine.get())->Value;
    return 0;
  });
  EXPECT_TRUE(PostMessage(wnd, WM_USER, 0, 0, std::make_unique<TCounted>(5)));
  EXPECT_TRUE(PostMessage(wnd, WM_USER, 0, 0, std::make_unique<TCounted>(6)));
  EXPECT_EQ(gLive.load(), 2);
  ProcessMessages();
  EXPECT_EQ(taken, 11);
  EXPECT_EQ(gLive.load(), 0);

  // Queued for a target that then goes away: freed, never delivered.
  EXPECT_TRUE(PostMessage(wnd, WM_USER, 0, 0, std::make_unique<TCounted>(1)));
  DeallocateMessageTarget(wnd);
  EXPECT_EQ(gLive.load(), 0);
  // Posted to a target that is gone: the call answers false and frees the object.
  EXPECT_EQ(PostMessageEx(wnd, WM_USER, 0, 0, std::make_unique<TCounted>(2)), TPostResult::NoTarget);
  EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0, std::make_unique<TCounted>(3)));
  EXPECT_EQ(gLive.load(), 0);
  EXPECT_EQ(taken, 11);
}

TEST_F(MessageLoopTest, ObjectNotTakenByTheHandlerIsFreed) {
  HWND wnd = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  PostMessage(wnd, WM_USER, 0, 0, std::make_unique<TCounted>(1));
  ProcessMessages();
  EXPECT_EQ(gLive.load(), 0);
  DeallocateMessageTarget(wnd);
}

TEST_F(MessageLoopTest, FullQueueRefusesPosts) {
  HWND wnd = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  SetMessageQueueQuota(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PostMessageEx(wnd, WM_USER, 0, 0), TPostResult::Posted);
  EXPECT_EQ(PostMessageEx(wnd, WM_USER, 0, 0, std::make_unique<TCounted>(1)), TPostResult::QueueFull);
  EXPECT_EQ(gLive.load(), 0);
  ProcessMessages();
  EXPECT_EQ(PostMessageEx(wnd, WM_USER, 0, 0), TPostResult::Posted);
  DeallocateMessageTarget(wnd);
}

TEST_F(MessageLoopTest, BlockingSendFromAWorkerWaitsForTheResult) {
  HWND wnd = AllocateMessageTarget([](TWindowMessage &m) -> LRESULT { return static_cast<LRESULT>(m.WParam * 2); });
  LRESULT direct = 0;
  EXPECT_TRUE(SendMessageTimeout(wnd, WM_USER, 21, 0, nullptr, 0, &direct));  // main thread: at once
  EXPECT_EQ(direct, 42);

  std::atomic<bool> done{false};
  LRESULT fromWorker = 0;
  bool ok = false;
  std::thread worker([&] {
    ok = SendMessageTimeout(wnd, WM_USER, 50, 0, nullptr, 5000, &fromWorker);
    done = true;
    WakeMessageLoop();
  });
  EXPECT_TRUE(DispatchingWait([&] { return done.load(); }, 10000));
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(fromWorker, 100);

  // Nobody dispatches: the deadline ends the wait.
  bool timedOut = true;
  std::thread lonely([&] { timedOut = !SendMessageTimeout(wnd, WM_USER, 1, 0, nullptr, 50, nullptr); });
  lonely.join();
  EXPECT_TRUE(timedOut);
  ProcessMessages();
  DeallocateMessageTarget(wnd);
}

// A send whose deadline passed before anyone handled it is reported failed
// and is never handled afterwards: what the sender was told is what happened.
TEST_F(MessageLoopTest, ABlockingSendThatTimedOutIsNeverHandledLater) {
  int handled = 0;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    if (m.Msg == WM_USER) ++handled;
    return 1;
  });
  // Nobody dispatches while it waits.
  bool timedOut = false;
  std::thread lonely([&] {
    timedOut = !SendMessageTimeout(wnd, WM_USER, 1, 0, std::make_unique<TCounted>(1), 50, nullptr);
  });
  lonely.join();
  EXPECT_TRUE(timedOut);
  ProcessMessages();
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(gLive.load(), 0);  // its object was freed with it
  DeallocateMessageTarget(wnd);
}

// A main thread that waits for a worker without dispatching refuses the
// worker's blocking sends instead of waiting out their deadline: the one
// already queued and the ones after it fail at once, posts still arrive, and
// once the refusal ends sends are handled again.
TEST_F(MessageLoopTest, RefusedBlockingSendsFailAtOnceWhileTheMainThreadWaitsForAWorker) {
  int handled = 0;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    if (m.Msg == WM_USER) ++handled;
    return 7;
  });
  bool first = true, second = true;
  std::thread worker([&] {
    first = SendMessageTimeout(wnd, WM_USER, 1, 0, std::make_unique<TCounted>(1), 600000, nullptr);
    second = SendMessageTimeout(wnd, WM_USER, 2, 0, std::make_unique<TCounted>(2), 600000, nullptr);
    PostMessage(wnd, WM_USER + 1, 0, 0);
  });
  // The first send is queued before the main thread starts to wait.
  while (MessageQueueLength() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    TBlockingSendsRefused refused;
    worker.join();  // no dispatching: the worker must not wait for the main thread
  }
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(gLive.load(), 0);  // the refused messages' objects are freed
  EXPECT_EQ(MessageQueueLength(), 1u);  // the post
  ProcessMessages();
  EXPECT_EQ(handled, 0);

  LRESULT answer = 0;
  bool ok = false;
  std::atomic<bool> done{false};
  std::thread later([&] {
    ok = SendMessageTimeout(wnd, WM_USER, 3, 0, nullptr, 10000, &answer);
    done = true;
    WakeMessageLoop();
  });
  EXPECT_TRUE(DispatchingWait([&] { return done.load(); }, 20000));
  later.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(handled, 1);
  DeallocateMessageTarget(wnd);
}

TEST_F(MessageLoopTest, TimersAndQuit) {
  int ticks = 0;
  HWND wnd = 0;
  wnd = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    if (m.Msg == WM_TIMER && m.WParam == 7 && ++ticks == 3) {
      KillTimer(wnd, 7);
      PostQuitMessage(5);
    }
    return 0;
  });
  ASSERT_TRUE(SetTimer(wnd, 7, 5));
  EXPECT_GE(NextTimerDueMs(), 0);
  EXPECT_EQ(RunMessageLoop(), 5);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(KillTimer(wnd, 7));
  EXPECT_EQ(NextTimerDueMs(), -1);
  DeallocateMessageTarget(wnd);
}

TEST_F(MessageLoopTest, DispatchingWaitEndsAtItsDeadline) {
  auto start = GetTickCount64();
  EXPECT_FALSE(DispatchingWait([] { return false; }, 30));
  EXPECT_GE(GetTickCount64() - start, 25u);
}
