/*
 * Checks the two callback lists by registering lambdas that log into a local vector, calling
 * Notify and comparing the log. TWatcherList calls the newest entry first and drops one that
 * throws, whereas TNotificatorList calls in registration order and lets the exception out, which
 * ends the walk. Both must stay consistent when a callback changes the list from inside Notify.
 * Each test builds its own list, but the window test also shares the message loop and a payload
 * counter with the process.
 */
#include "foundation/watchers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "platform/message_loop.h"

namespace {

struct TSender : TObject {};

// --- TWatcherList ---

TEST(WatcherList, IdsStartAtTenAndTheArrayDoubles) {
  TWatcherList L;
  EXPECT_EQ(L.Capacity(), 4);
  std::vector<std::int32_t> Ids;
  // Nine entries are the fewest that need two doublings: the fifth takes the capacity from 4 to 8,
  // the ninth from 8 to 16.
  for (int i = 0; i < 9; ++i) Ids.push_back(L.Register([](TObject *, std::int32_t, std::int32_t, std::int32_t) {}));
  EXPECT_EQ(Ids, (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(L.Count(), 9);
  EXPECT_EQ(L.Capacity(), 16);
  L.Unregister(12);
  L.Unregister(12);  // already gone: nothing
  L.Unregister(999);
  EXPECT_EQ(L.Count(), 8);
  // A null callback is accepted and takes an ID like any other. The next number is 19 although 12
  // is free, so a stale ID can't remove a later watcher.
  EXPECT_EQ(L.Register(nullptr), 19) << "IDs are never reused";
}

TEST(WatcherList, NewestFirstWithArgumentsUnchanged) {
  TWatcherList L;
  TSender S;
  std::vector<std::string> Calls;
  for (const char *Name : {"a", "b", "c"})
    L.Register([&, Name](TObject *Sender, std::int32_t Change, std::int32_t V, std::int32_t Old) {
      EXPECT_EQ(Sender, &S);
      Calls.push_back(std::string(Name) + " " + std::to_string(Change) + " " + std::to_string(V) + " " +
                      std::to_string(Old));
    });
  // A negative value and the largest 32-bit one show that the arguments arrive without a change of
  // sign or width.
  L.Notify(&S, 7, -1, 0x7FFFFFFF);
  EXPECT_EQ(Calls, (std::vector<std::string>{"c 7 -1 2147483647", "b 7 -1 2147483647", "a 7 -1 2147483647"}));
}

TEST(WatcherList, AWatcherThatRaisesIsDroppedAndTheOthersStillHear) {
  TWatcherList L;
  std::vector<std::string> Calls;
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) { Calls.push_back("oldest"); });
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) {
    Calls.push_back("raises Exception");
    throw Exception("gone");
  });
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) {
    Calls.push_back("raises other");
    // An int is thrown as well as an Exception, so a Notify that caught only class types would let
    // this one escape.
    throw 42;
  });
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) { Calls.push_back("newest"); });
  EXPECT_NO_THROW(L.Notify(nullptr, 1, 2, 3));
  EXPECT_EQ(Calls, (std::vector<std::string>{"newest", "raises other", "raises Exception", "oldest"}));
  EXPECT_EQ(L.Count(), 2);
  Calls.clear();
  L.Notify(nullptr, 1, 2, 3);
  EXPECT_EQ(Calls, (std::vector<std::string>{"newest", "oldest"}));
}

// Watchers that change the list while it is being notified.
TEST(WatcherList, ChangesDuringNotificationCallEachRemainingWatcherOnce) {
  TWatcherList L;
  std::vector<std::string> Calls;
  auto Log = [&](const char *Name) {
    // Name is captured by value because the parameter ends when Log returns, while Calls outlives
    // every watcher.
    return [&, Name](TObject *, std::int32_t, std::int32_t, std::int32_t) { Calls.push_back(Name); };
  };
  const std::int32_t A = L.Register(Log("a"));
  const std::int32_t B = L.Register(Log("b"));
  // Declared ahead of the watcher and captured by reference, since the ID is known only once
  // Register has returned.
  std::int32_t Self = 0;
  // Removes itself, an older watcher not yet called (b), and adds a new one.
  Self = L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) {
    Calls.push_back("changer");
    L.Unregister(Self);
    L.Unregister(B);
    L.Register(Log("added"));
  });
  const std::int32_t D = L.Register(Log("d"));
  // The list is a, b, changer, d. After d, the changer takes out itself and b, so only a is still
  // due; "added" must wait for the next round, where it comes first as the newest.
  L.Notify(nullptr, 0, 0, 0);
  EXPECT_EQ(Calls, (std::vector<std::string>{"d", "changer", "a"}));
  Calls.clear();
  L.Notify(nullptr, 0, 0, 0);
  EXPECT_EQ(Calls, (std::vector<std::string>{"added", "d", "a"}));

  // Removing a newer, already called watcher shifts nothing that is still due.
  Calls.clear();
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) {
    Calls.push_back("remover");
    L.Unregister(D);
  });
  // The remover is the newest and runs first, so d is gone before its turn and only "added" and a
  // follow.
  L.Notify(nullptr, 0, 0, 0);
  EXPECT_EQ(Calls, (std::vector<std::string>{"remover", "added", "a"}));
  (void)A;
}

TEST(WatcherList, AWatcherMayRemoveEveryWatcherItsCapturesIncluded) {
  TWatcherList L;
  auto Alive = std::make_shared<int>(5);
  int Seen = 0;
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) { ++Seen; });
  // The closure holds a second reference to Alive, which makes its lifetime visible through
  // use_count.
  L.Register([&, Alive](TObject *, std::int32_t, std::int32_t, std::int32_t) {
    L.Unregister(10);
    L.Unregister(11);
    Seen += *Alive;  // its own captures are still there
  });
  L.Notify(nullptr, 0, 0, 0);
  // 5 comes from this watcher alone; had the older one, removed before its turn, still been
  // called, the sum would be 6.
  EXPECT_EQ(Seen, 5);
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(Alive.use_count(), 1) << "the removed watcher was freed after it returned";
}

TEST(WatcherList, NotifyHoldsTheSharedLockAgainstOtherThreads) {
  TWatcherList L;
  std::atomic<bool> Registered{false};
  // Starts as true so that the test fails if the watcher is never called.
  bool RegisteredWhileCalled = true;
  std::thread Other;
  L.Register([&](TObject *, std::int32_t, std::int32_t, std::int32_t) {
    Other = std::thread([&] {
      L.Register(nullptr);
      Registered = true;
    });
    // Gives the other thread time to reach Register, which has to wait until Notify returns.
    // Joining it here instead would deadlock, so the join comes after Notify.
    SleepMs(50);
    RegisteredWhileCalled = Registered.load();
  });
  L.Notify(nullptr, 0, 0, 0);
  Other.join();
  EXPECT_FALSE(RegisteredWhileCalled);
  EXPECT_EQ(L.Count(), 2);
}

// A watcher on the window side posts each change to its window with a payload.
std::atomic<int> gLivePayloads{0};
// Counts the payloads alive, so a leaked one leaves the counter above zero. The counter is atomic
// because payloads are also created on worker threads.
struct TChangePayload : TObject {
  TChangePayload() { ++gLivePayloads; }
  ~TChangePayload() override { --gLivePayloads; }
};

TEST(WatcherList, AWatcherWhoseWindowIsGoneFreesWhatItPosts) {
  SetMainThread();
  ResetQuitRequest();
  gLivePayloads = 0;
  int Delivered = 0;
  HWND Wnd = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    // The handler counts the payload without taking it over; the zero count after ProcessMessages
    // shows that it is freed all the same.
    Delivered += M.Object != nullptr;
    return 0;
  });
  TWatcherList L;
  std::vector<int> Posts;
  L.Register([&](TObject *, std::int32_t Change, std::int32_t V, std::int32_t) {
    Posts.push_back(PostMessageSafe(Wnd, WM_USER + 5, static_cast<WPARAM>(Change), V,
                                    std::make_unique<TChangePayload>()));
  });
  L.Notify(nullptr, 1, 1, 0);
  // Joined at once, so Posts is never written by two threads at a time.
  std::thread([&] { L.Notify(nullptr, 2, 2, 1); }).join();  // a worker thread announces too
  ProcessMessages();
  EXPECT_EQ(Delivered, 2);
  EXPECT_EQ(gLivePayloads.load(), 0);

  L.Notify(nullptr, 3, 3, 2);  // queued, then the window closes
  // Closing the window must itself free the queued third payload, as the count is checked before
  // messages are processed again.
  DeallocateMessageTarget(Wnd);
  EXPECT_EQ(gLivePayloads.load(), 0);
  L.Notify(nullptr, 4, 4, 3);  // posted to a window that is gone
  std::thread([&] { L.Notify(nullptr, 5, 5, 4); }).join();
  ProcessMessages();
  // The third post reports success because the window still existed then, though its message is
  // never delivered.
  EXPECT_EQ(Posts, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(gLivePayloads.load(), 0);
  EXPECT_EQ(Delivered, 2);
  // A failed post returns 0 and doesn't throw, so the watcher keeps its place.
  EXPECT_EQ(L.Count(), 1);
}

// --- TNotificatorList ---

TEST(NotificatorList, IdsStartAtOneAndTheArrayDoubles) {
  TNotificatorList L;
  EXPECT_EQ(L.Capacity(), 4);
  std::vector<std::int32_t> Ids;
  for (int i = 0; i < 5; ++i) Ids.push_back(L.Register([](TObject *) {}));
  EXPECT_EQ(Ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(L.Capacity(), 8);
  L.Unregister(1);
  L.Unregister(1);
  EXPECT_EQ(L.Count(), 4);
  EXPECT_EQ(L.Register(nullptr), 6);
}

TEST(NotificatorList, RegistrationOrderAndARaisingCallbackEndsTheWalk) {
  TNotificatorList L;
  TSender S;
  std::vector<std::string> Calls;
  L.Register([&](TObject *Sender) {
    EXPECT_EQ(Sender, &S);
    Calls.push_back("first");
  });
  L.Register([&](TObject *) {
    Calls.push_back("raises");
    throw std::runtime_error("stop");
  });
  L.Register([&](TObject *) { Calls.push_back("last"); });
  // Unlike in TWatcherList, the exception reaches the caller and "last" is not called.
  EXPECT_THROW(L.Notify(&S), std::runtime_error);
  EXPECT_EQ(Calls, (std::vector<std::string>{"first", "raises"}));
  EXPECT_EQ(L.Count(), 3) << "a raising callback stays registered";

  // The lock was released: another thread gets through.
  std::thread([&] { L.Register(nullptr); }).join();
  EXPECT_EQ(L.Count(), 4);
}

TEST(NotificatorList, ChangesDuringNotificationCallEachRemainingCallbackOnce) {
  TNotificatorList L;
  std::vector<std::string> Calls;
  auto Log = [&](const char *Name) { return [&, Name](TObject *) { Calls.push_back(Name); }; };
  L.Register(Log("a"));
  std::int32_t Self = 0;
  std::int32_t C = 0;
  Self = L.Register([&](TObject *) {
    Calls.push_back("changer");
    L.Unregister(1);     // already called
    L.Unregister(Self);  // itself
    L.Unregister(C);     // not yet called
    L.Register(Log("added"));
  });
  C = L.Register(Log("c"));
  L.Register(Log("d"));
  // The walk stands at the second of four entries when a, the changer and c go, which moves d to
  // the front. It must follow that shift, or d would be skipped; "added" waits for the next round.
  L.Notify(nullptr);
  EXPECT_EQ(Calls, (std::vector<std::string>{"a", "changer", "d"}));
  Calls.clear();
  L.Notify(nullptr);
  EXPECT_EQ(Calls, (std::vector<std::string>{"d", "added"}));
}

}  // namespace
