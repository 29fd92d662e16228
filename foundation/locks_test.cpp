/*
 * Drives the lock, the events and the message posting with real threads and checks their answers.
 * The critical-section tests need no message loop, while the MsgWait and SafePost tests run on a
 * fixture that makes the test's thread the main thread and undoes queue quota, retry wait and quit
 * request afterwards. Where two threads must meet in a fixed order, a replaced retry wait or an
 * atomic counter hands control over. A shared count of live tokens shows whether the objects sent
 * with messages were freed.
 */
#include "foundation/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"

namespace {

// Puts the message loop back as the test found it.
class LoopFixture : public ::testing::Test {
protected:
  // MsgWaitFor and PostMessageSafe choose their path by IsMainThread, so the test's thread must be
  // the main one. A quit left pending would turn MsgWaitFor into a plain wait that delivers
  // nothing.
  void SetUp() override {
    SetMainThread();
    ResetQuitRequest();
  }
  // By now the test body has returned and the locals its handlers captured by reference are gone.
  // The targets are therefore removed before ProcessMessages runs whatever is still queued.
  void TearDown() override {
    for (HWND wnd : fTargets) DeallocateMessageTarget(wnd);
    SetMessageQueueQuota(10000);
    SetPostMessageSafeRetryWait(nullptr);
    ResetQuitRequest();
    ProcessMessages();
  }
  // The handler may capture test locals by reference, because TearDown removes every target made
  // here.
  HWND Target(TMessageHandler handler) {
    HWND wnd = AllocateMessageTarget(std::move(handler));
    fTargets.push_back(wnd);
    return wnd;
  }
  std::vector<HWND> fTargets;
};

// Counts its live instances, so that a test sees every object freed.
std::atomic<int> gLiveTokens{0};
// Thread and Seq repeat the numbers sent in WParam and LParam, so a handler can tell whether the
// object arrived with its own message.
struct TToken : TObject {
  TToken(int thread, int seq) : Thread(thread), Seq(seq) { ++gLiveTokens; }
  ~TToken() override { --gLiveTokens; }
  int Thread, Seq;
};

TEST(CriticalSection, RegistryTracksLiveSectionsWithNameAndCreator) {
  // Sections of static life may already be registered, so counts are compared with this start
  // value and not with zero.
  const std::size_t before = LiveSectionCount();
  {
    TPellamCriticalSection plain;
    TPellamCriticalSection named(u"folder list");
    EXPECT_EQ(LiveSectionCount(), before + 2);
    EXPECT_TRUE(plain.Name.empty());
    EXPECT_NE(plain.Caller, nullptr);
    bool seen = false;
    ForEachLiveSection([&](const TPellamCriticalSection &s) {
      if (&s == &named) seen = s.Name == u"folder list";
    });
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(LiveSectionCount(), before);
}

TEST(CriticalSection, ReentrantForOwnerAndExclusiveForOthers) {
  TPellamCriticalSection cs;
  cs.Enter();
  cs.Acquire();  // a second entry by the owner does not block
  std::atomic<bool> entered{false};
  std::thread other([&] {
    std::lock_guard<TPellamCriticalSection> guard(cs);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  // Enter and Acquire raised the entry count to 2. This lowers it to 1, and only the Release below
  // lets the other thread in.
  cs.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(entered) << "one Leave must not free a section entered twice";
  cs.Release();
  other.join();
  EXPECT_TRUE(entered);
}

// Eight threads make 200 rounds of two sections each, 3200 in all. Their births and deaths
// interleave, so a section being removed is often not the last in the registry's list.
TEST(CriticalSection, SectionsMadeOnManyThreadsAllLeaveTheRegistry) {
  const std::size_t before = LiveSectionCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        TPellamCriticalSection a, b(u"b");
        std::lock_guard<TPellamCriticalSection> guard(a);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(LiveSectionCount(), before);
}

TEST(Event, WaitForZeroAndResetKinds) {
  TPellamEvent manual(true, false);
  // A time-out of 0 only polls: the state is looked at once and the answer is immediate.
  EXPECT_FALSE(manual.WaitFor(0));
  manual.SetEvent();
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0)) << "a manual-reset event stays signalled";
  manual.ResetEvent();
  EXPECT_FALSE(manual.WaitFor(5));

  TPellamEvent automatic(false, true);
  EXPECT_TRUE(automatic.WaitFor(0));
  EXPECT_FALSE(automatic.WaitFor(0)) << "the wait that ends resets an auto-reset event";
}

TEST(Event, SetByHandleFromAnotherThreadEndsAnEndlessWait) {
  TPellamEvent event(false, false);
  TEventHandle handle = event.GetHandle();
  // The handle is captured by value, so the thread shares ownership of the event's state. If the
  // signal came before the wait began, the state would still be set and the wait would end at
  // once.
  std::thread setter([handle] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TPellamEvent::SetEventByHandle(handle);
  });
  EXPECT_TRUE(event.WaitFor(INFINITE));
  setter.join();
}

TEST(Event, HandleOutlivesItsEventAndEmptyHandleRaises) {
  TEventHandle handle;
  {
    TPellamEvent event(true, false);
    handle = event.GetHandle();
  }
  // The handle is now the last owner of the state, so setting it touches live memory although the
  // event object is destroyed.
  EXPECT_NO_THROW(TPellamEvent::SetEventByHandle(handle));
  try {
    TPellamEvent::SetEventByHandle(nullptr);
    FAIL();
  } catch (const Exception &e) {
    // 22 is EINVAL, which ErrorText appends to the prefix in decimal.
    EXPECT_EQ(e.Message(), u"TPellamEvent.SetEvent.error=22");
  }
  EXPECT_THROW(TPellamEvent::ResetEventByHandle(nullptr), Exception);
}

using MsgWait = LoopFixture;

TEST_F(MsgWait, DeliversMessagesThatArriveBeforeTheSignal) {
  std::atomic<int> handled{0};
  HWND wnd = Target([&](TWindowMessage &) {
    ++handled;
    return 0;
  });
  TPellamEvent event(false, false);
  // The worker signals only after all three messages were handled, so a wait that did not deliver
  // them would run out its 10 seconds and answer false.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) PostMessage(wnd, WM_USER, 0, 0);
    while (handled < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    event.SetEvent();
  });
  EXPECT_TRUE(event.MsgWaitFor(10000));
  worker.join();
  EXPECT_EQ(handled, 3);
}

TEST_F(MsgWait, QuitDuringTheWaitAnswersFalseAndStaysPending) {
  TPellamEvent event(true, false);
  std::thread quitter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PostQuitMessage(3);
  });
  // Nothing sets this event. A false answer alone could also mean a time-out, which is why the
  // pending quit is checked afterwards.
  EXPECT_FALSE(event.MsgWaitFor(10000));
  quitter.join();
  EXPECT_TRUE(QuitRequested()) << "the message loop must still see the quit";
  EXPECT_EQ(QuitExitCode(), 3);
}

TEST_F(MsgWait, SignalledEventWinsAndTimeoutAnswersFalse) {
  TPellamEvent event(false, true);
  EXPECT_TRUE(event.MsgWaitFor(0));
  EXPECT_FALSE(event.MsgWaitFor(0));
  EXPECT_FALSE(event.MsgWaitFor(20));
  bool onWorker = true;
  // The first wait took the auto-reset signal, so the event is unset here. On this thread
  // MsgWaitFor goes through WaitFor and times out after 5 ms.
  std::thread([&] { onWorker = event.MsgWaitFor(5); }).join();
  EXPECT_FALSE(onWorker);
}

using SafePost = LoopFixture;

TEST_F(SafePost, GoneTargetAnswersZeroWithoutWaiting) {
  std::atomic<bool> waited{false};
  SetPostMessageSafeRetryWait([&] { waited = true; });
  HWND wnd = AllocateMessageTarget([](TWindowMessage &) { return 0; });
  DeallocateMessageTarget(wnd);
  // PostMessageSafe answers only 1, 0 or -1, so -5 would show that no answer was stored.
  int fromWorker = -5;
  std::thread([&] { fromWorker = PostMessageSafe(wnd, WM_USER, 0, 0, std::make_unique<TToken>(0, 0)); }).join();
  EXPECT_EQ(fromWorker, 0);
  EXPECT_EQ(PostMessageSafe(wnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(waited);
  EXPECT_EQ(gLiveTokens, 0);
}

TEST_F(SafePost, FullQueueOnMainThreadDeliversAtOnce) {
  std::vector<WPARAM> order;
  int tokenSeen = -1;
  HWND wnd = Target([&](TWindowMessage &m) {
    order.push_back(m.WParam);
    if (auto *t = dynamic_cast<TToken *>(m.Object.get())) tokenSeen = t->Seq;
    return 0;
  });
  // With room for one message, the first post fills the queue and the second is delivered
  // directly. Message 2 thus overtakes message 1, and the order ends as 2, 1.
  SetMessageQueueQuota(1);
  EXPECT_EQ(PostMessageSafe(wnd, WM_USER, 1, 0), 1);
  EXPECT_EQ(PostMessageSafe(wnd, WM_USER, 2, 0, std::make_unique<TToken>(0, 7)), -1);
  EXPECT_EQ(order, std::vector<WPARAM>{2});
  EXPECT_EQ(tokenSeen, 7);
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<WPARAM>{2, 1}));
  EXPECT_EQ(gLiveTokens, 0);
}

TEST_F(SafePost, FullQueueOnWorkerWaitsAndPostsOnce) {
  std::vector<WPARAM> order;
  HWND wnd = Target([&](TWindowMessage &m) {
    order.push_back(m.WParam);
    return 0;
  });
  SetMessageQueueQuota(1);
  ASSERT_EQ(PostMessageSafe(wnd, WM_USER, 1, 0), 1);

  // The worker's wait hands control to the main thread, which empties the queue.
  std::mutex lock;
  std::condition_variable cv;
  int stage = 0;  // 1: worker waits, 2: queue emptied
  // Runs on the worker between its two posts. It reports stage 1 and then blocks until the main
  // thread has emptied the queue, so the second post is sure to find room.
  SetPostMessageSafeRetryWait([&] {
    std::unique_lock<std::mutex> l(lock);
    stage = 1;
    cv.notify_all();
    cv.wait(l, [&] { return stage == 2; });
  });
  int result = -5;
  std::thread worker([&] { result = PostMessageSafe(wnd, WM_USER, 2, 0, std::make_unique<TToken>(0, 2)); });
  {
    std::unique_lock<std::mutex> l(lock);
    cv.wait(l, [&] { return stage == 1; });
  }
  // Delivers message 1 while the worker is held in its wait, which frees the single place for
  // message 2.
  ProcessMessages();
  {
    std::lock_guard<std::mutex> l(lock);
    stage = 2;
    cv.notify_all();
  }
  worker.join();
  EXPECT_EQ(result, 1);
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2}));

  // Still full after the wait: the message is given up and its object freed.
  SetPostMessageSafeRetryWait([] {});
  // Message 3 fills the queue again, and the main thread sits in join without emptying it. Both
  // posts of message 4 therefore fail.
  ASSERT_EQ(PostMessageSafe(wnd, WM_USER, 3, 0), 1);
  std::thread([&] { result = PostMessageSafe(wnd, WM_USER, 4, 0, std::make_unique<TToken>(0, 4)); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gLiveTokens, 0);
}

// Eight threads post through a small queue while the main thread waits in
// MsgWaitFor: every message arrives once and in its thread's order, and every
// object is freed, whether the handler took it or not.
TEST_F(SafePost, EightThreadsPostWhileMainThreadWaits) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1500;
  // The sequence number expected next from each thread. The handler runs on the main thread alone,
  // so this and the plain counters need no lock.
  std::vector<int> next(kThreads, 0);
  int outOfOrder = 0, total = 0;
  TPellamEvent allArrived(true, false);
  HWND wnd = Target([&](TWindowMessage &m) {
    auto *token = dynamic_cast<TToken *>(m.Object.get());
    int thread = static_cast<int>(m.WParam);
    int seq = static_cast<int>(m.LParam);
    // A lost, repeated or overtaking message breaks the match with next[thread]. A missing or
    // foreign token counts as well.
    if (!token || token->Thread != thread || token->Seq != seq || next[thread] != seq) ++outOfOrder;
    next[thread] = seq + 1;
    if (seq % 2 == 0) m.Object.reset();  // the handler takes every other object
    // The 12000th message, 8 times 1500, signals the event that the main thread is waiting for.
    if (++total == kThreads * kPerThread) allArrived.SetEvent();
    return 0;
  });
  SetMessageQueueQuota(64);
  std::atomic<int> retries{0};
  // Shortens the wait before the second post from 5 seconds to 1 ms, since a quota of 64 makes
  // full queues frequent.
  SetPostMessageSafeRetryWait([&] {
    ++retries;
    SleepMs(1);
  });

  std::atomic<int> gaveUp{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int seq = 0; seq < kPerThread; ++seq) {
        // A post that gives up leaves nothing queued, so posting again keeps the order.
        while (PostMessageSafe(wnd, WM_USER, static_cast<WPARAM>(t), seq, std::make_unique<TToken>(t, seq)) != 1)
          ++gaveUp;
      }
    });
  const bool arrived = allArrived.MsgWaitFor(60000);
  for (auto &t : threads) t.join();
  ProcessMessages();

  ASSERT_TRUE(arrived);
  EXPECT_EQ(total, kThreads * kPerThread);
  EXPECT_EQ(outOfOrder, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
  EXPECT_EQ(MessageQueueLength(), 0u);
  EXPECT_EQ(gLiveTokens, 0);
  RecordProperty("retries", retries.load());
  RecordProperty("gave_up", gaveUp.load());
}

}  // namespace
