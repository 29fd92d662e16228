/*
 * Drives the task executor with real pool threads, the test's own thread playing the main thread.
 * Actions and hookers defined here count what happens to them in a shared TRecorder, and the tests
 * compare those counts once a run has ended. Work that the executor posts to the main thread runs
 * only while the test dispatches messages, so most waits go through WaitUntil instead of blocking.
 * The cases cover thread reuse, stopping, freeing, progress, hooker use counts and the routes by
 * which workers reach the main thread.
 */
#include "net/tasks/task_executor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <thread>

#include "model/model_services.h"
#include "platform/message_loop.h"
#include "tests/support/saved_state.h"

namespace {

// Counters are atomic because pool threads raise them while the test thread polls them. A recorder
// must outlive its actions, since even their destructors write to it.
struct TRecorder {
  std::atomic<int> Ran{0}, Terminated{0}, Freed{0};
  std::atomic<int> Cancelled{0}, Finished{0};
};

// A message action doing Work, ending its run as the keyword actions do:
// it sets the finish event and frees itself unless the caller keeps it.
class TRunAction : public TMailMessageAction {
public:
  // A null recorder turns counting off and an empty AWork makes an action that finishes at once.
  TRunAction(TRecorder *AR, std::function<void(TRunAction &)> AWork = {})
      : TMailMessageAction(u"test"), R(AR), Work(std::move(AWork)) {}
  ~TRunAction() override {
    if (R) ++R->Freed;
  }
  void MainAction() override {
    if (R) ++R->Ran;
    if (Work) Work(*this);
  }
  // Only counts the request; Work is not interrupted by it.
  bool Terminate() override {
    if (R) ++R->Terminated;
    return true;
  }
  void SetUpdater(TTaskUpdater *U) override { Updater = U; }
  TTaskUpdater *GetUpdater() override { return Updater; }
  // Copies the handle under the lock and signals after releasing it. The FinishEvent value is gone
  // again once ExecMailAction returns, so the pointer must not be used outside the lock. Without a
  // waiter there is no handle and nothing is set.
  void PostFinish() override {
    TEventHandle e;
    {
      TTaskDoneLock lock;
      if (auto *h = static_cast<TEventHandle *>(GetPtr(mactv::FinishEvent))) e = *h;
    }
    if (e) TPellamEvent::SetEventByHandle(e);
  }
  // The flag is read into a local so that the lock is released before the delete; no member may be
  // touched after it.
  void ReleaseIfNeeded() override {
    bool keep;
    {
      TTaskDoneLock lock;
      keep = GetBool(mactv::KeepAfterRun);
    }
    if (!keep) delete this;
  }
  // StampTaskRun sums these, so a run of two such actions counts 2 messages.
  int MessageCount() override { return 1; }

  TRecorder *R;
  std::function<void(TRunAction &)> Work;
  TTaskUpdater *Updater = nullptr;
  std::thread::id Thread;
};

class TCountingHooker : public TTaskExecHooker {
public:
  explicit TCountingHooker(TRecorder *AR) : R(AR) {}
  void ExecCancelled() override { ++R->Cancelled; }
  void ExecFinished() override { ++R->Finished; }
  TRecorder *R;
};

// Tells when the run let go of it.
class TEndFlag : public TObject {
public:
  explicit TEndFlag(std::shared_ptr<TPellamEvent> E) : fE(std::move(E)) {}
  // A run frees its ControlObject when it ends, so this destructor signals the end. The shared
  // pointer keeps the event alive for whichever side lets go last.
  ~TEndFlag() override { fE->SetEvent(); }

private:
  std::shared_ptr<TPellamEvent> fE;
};

// Dispatches messages while waiting, so posted work and the sweep timer get their turn; gives up
// after 20 seconds.
bool WaitUntil(const std::function<bool()> &Done) { return DispatchingWait(Done, 20000); }

class TaskExecutorTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    InstallTaskExecMainThreadTarget();
  }
  // The pool ends first, while the target is still there for whatever its last runs post.
  void TearDown() override {
    ShutdownTaskExecPool();
    RemoveTaskExecMainThreadTarget();
    fUiHooks.Restore();
  }
  // Holds the hooks as they were before the test. A test's replacements capture its locals by
  // reference, so they must not stay in place after it.
  TSavedState<TTaskExecUiHooks> fUiHooks{TaskExecUiHooks()};
};

TEST_F(TaskExecutorTest, TwoRunsWhileOneThreadIsIdleReuseItAndAddOne) {
  // Starts from an empty pool, or threads left idle earlier would spoil the counts below.
  ShutdownTaskExecPool();
  TRecorder R;
  std::thread::id first;
  ExecMailAction(new TRunAction(&R, [&](TRunAction &) { first = std::this_thread::get_id(); }), emaWait);
  // The action can be finished a moment before its thread is back in the idle list, so the reuse
  // check has to wait for that.
  ASSERT_TRUE(WaitUntil([] { return TaskExecPoolIdleCount() == 1; }));

  // One SetEvent must release both actions, so the event stays set. Until then the first run holds
  // the idle thread and the second cannot get it.
  TPellamEvent go(true, false);
  std::thread::id ids[2];
  for (int i = 0; i < 2; ++i)
    RunTaskListInvisible(0, {new TRunAction(&R, [&, i](TRunAction &) {
                           ids[i] = std::this_thread::get_id();
                           go.WaitFor(INFINITE);
                         })});
  EXPECT_EQ(TaskExecPoolCount(), 2u);
  go.SetEvent();
  ASSERT_TRUE(WaitUntil([] { return TaskExecPoolIdleCount() == 2; }));
  EXPECT_EQ(ids[0], first);
  EXPECT_NE(ids[1], first);
  EXPECT_EQ(R.Freed, 3);
}

TEST_F(TaskExecutorTest, ShuttingDownThePoolEndsARunThatWaitsForAReportThatNeverComes) {
  // An action that finishes on another thread, whose report never comes
  // (that thread is gone at the program's end).
  struct TSilentAction : TRunAction {
    using TRunAction::TRunAction;
    // Keeps the run waiting after MainAction has returned, as if the work went on elsewhere.
    bool Terminated() override { return false; }
  };
  TRecorder R;
  auto *A = new TSilentAction(&R);
  RunTaskListInvisible(0, {A});
  // The shutdown must meet a run that is already waiting, not one yet to start.
  ASSERT_TRUE(WaitUntil([&] { return R.Ran.load() == 1; }));
  std::atomic<bool> ended{false};
  // Shuts down from a second thread, so that a hang shows up as a timeout here instead of blocking
  // the test.
  std::thread down([&] {
    ShutdownTaskExecPool();
    ended = true;
  });
  if (!WaitUntil([&] { return ended.load(); })) {
    // Destroying a joinable std::thread ends the program, so the failing path detaches it before
    // returning.
    down.detach();
    FAIL() << "the pool's end waits for the report";
  }
  down.join();
  EXPECT_EQ(R.Terminated, 1);
  delete A;  // its own thread would have freed it
}

// An action that queues a command task (as the IMAP flag action queues its
// STORE) returns from its run unfinished; once the task ends on another
// thread the action is finished and freed, and a caller waiting for it goes on.
TEST_F(TaskExecutorTest, AnActionWaitingForACommandTaskEndsWhenTheTaskEnds) {
  for (const bool callerWaits : {false, true}) {
    SCOPED_TRACE(callerWaits ? "the caller waits" : "the caller does not wait");
    TRecorder R;
    std::atomic<TProtocolCmdTask *> cmd{nullptr};
    auto *A = new TRunAction(&R, [&cmd](TRunAction &Self) {
      auto *T = new TProtocolCmdTask();
      T->AddMailAction(&Self);
      Self.AddProtocolCmdTask(T);
      // Published last, so the connection thread never sees a task that is not yet linked with its
      // action.
      cmd = T;
    });
    std::thread connection([&] {
      while (!cmd.load()) SleepMs(5);
      // Leaves time for MainAction to return, so that the check below meets an action kept alive
      // only by its command task.
      SleepMs(100);
      EXPECT_EQ(R.Freed, 0) << "freed before its command task ended";
      cmd.load()->ProtocolCmdTaskFinished();
    });
    ExecMailAction(A, callerWaits ? std::uint32_t{emaWait} : 0);
    EXPECT_TRUE(WaitUntil([&] { return R.Freed.load() == 1; }));
    connection.join();
    EXPECT_TRUE(WaitUntil([] { return TaskExecPoolIdleCount() == TaskExecPoolCount(); }))
        << "the run still waits for the action";
    EXPECT_EQ(R.Terminated, 0);
  }
}

// The stop event is created already set, so the run is cancelled before its first action. Each of
// the 3 actions still hears Terminate and is freed, while the hooker hears ExecCancelled once for
// the whole run.
TEST_F(TaskExecutorTest, StoppedBeforeTheFirstTaskNothingRunsAndEveryTaskIsFreed) {
  TRecorder R;
  auto *H = new TCountingHooker(&R);
  auto stop = std::make_shared<TPellamEvent>(true, true);
  auto ended = std::make_shared<TPellamEvent>(true, false);
  TTaskExecStart S;
  S.Hooker = H;
  S.StopEvent = stop;
  S.Record = std::make_shared<TTaskExecRecord>();
  S.ControlObject = std::make_unique<TEndFlag>(ended);
  for (int i = 0; i < 3; ++i) S.Tasks.push_back(new TRunAction(&R));
  StartTaskExecRun(std::move(S));
  // Blocks without dispatching messages, so the run has to end without help from the main thread.
  ASSERT_TRUE(ended->WaitFor(20000));
  EXPECT_EQ(R.Ran, 0);
  EXPECT_EQ(R.Terminated, 3);
  EXPECT_EQ(R.Freed, 3);
  EXPECT_EQ(R.Cancelled, 1);
}

TEST_F(TaskExecutorTest, AnInvisibleRunReportsItsEndToTheHooker) {
  TRecorder R;
  auto *H = new TCountingHooker(&R);
  TTaskList L{new TRunAction(&R), new TRunAction(&R)};
  RunTasksInvisible(0, &L, H);
  // The counts are read right after this, so both actions must have been freed before ExecFinished
  // is reported.
  ASSERT_TRUE(WaitUntil([&] { return R.Finished == 1; }));
  EXPECT_EQ(R.Ran, 2);
  EXPECT_EQ(R.Freed, 2);
  EXPECT_EQ(R.Cancelled, 0);
}

TEST_F(TaskExecutorTest, WaitingOnTheMainThreadShowsHourglassAndWindowOnlyForLongActions) {
  // The limits are 200 ms for the hourglass and 1000 ms for the window: 20 ms passes neither, 450
  // ms only the first, 1300 ms both.
  struct {
    int WorkMs;
    int BusyOn, Windows;
  } cases[] = {{20, 0, 0}, {450, 1, 0}, {1300, 1, 1}};
  for (const auto &c : cases) {
    int busyOn = 0, busyOff = 0, windows = 0;
    // Counts on and off separately, as each hourglass shown must also be taken away.
    TaskExecUiHooks().SetBusyCursor = [&](bool B) { ++(B ? busyOn : busyOff); };
    // Stands in for the modal window, so it may return only when Done answers true.
    TaskExecUiHooks().ShowLockedProgress = [&](TMailMessageAction *, const std::function<bool()> &Done) {
      ++windows;
      DispatchingWait(Done, INFINITE);
    };
    TRecorder R;
    const int ms = c.WorkMs;
    ExecMailAction(new TRunAction(&R, [ms](TRunAction &) { SleepMs(static_cast<std::uint32_t>(ms)); }), emaWait);
    EXPECT_EQ(R.Ran, 1) << ms;
    EXPECT_EQ(R.Freed, 1) << ms;  // freed by ExecMailAction after the wait
    EXPECT_EQ(busyOn, c.BusyOn) << ms;
    EXPECT_EQ(busyOff, c.BusyOn) << ms;
    EXPECT_EQ(windows, c.Windows) << ms;
  }
}

TEST_F(TaskExecutorTest, AKeptActionOutlivesItsRunAndKeepsItsResults) {
  TRecorder R;
  auto *A = new TRunAction(&R, [](TRunAction &Self) { Self.SetInt(7000, 42); });
  ExecMailAction(A, emaWait | emaKeep);
  EXPECT_EQ(A->GetInt(7000), 42);
  EXPECT_TRUE(A->GetBool(mactv::Started));
  // The finish event served only the wait and is removed from the kept action.
  EXPECT_EQ(A->GetPtr(mactv::FinishEvent), nullptr);
  EXPECT_EQ(R.Freed, 0);
  delete A;
}

TEST_F(TaskExecutorTest, ProgressReportsReachTheRecordAnEmptyTextAsAClearMark) {
  auto rec = std::make_shared<TTaskExecRecord>();
  auto ended = std::make_shared<TPellamEvent>(true, false);
  TRecorder R;
  TTaskExecStart S;
  S.Record = rec;
  S.ControlObject = std::make_unique<TEndFlag>(ended);
  // The two completed counts add up, 2 + 3 = 5, and the value 9999 reaches no field of the record.
  // The empty text arrives as a carriage return, because an empty MsgText is also the record's
  // initial state and could not mean "clear".
  S.Tasks.push_back(new TRunAction(&R, [](TRunAction &A) {
    A.UpdateInt(mactv::ProgressCompleted, 2);
    A.UpdateInt(mactv::ProgressCompleted, 3);
    A.UpdateInt(9999, 100);
    A.UpdateStr(mactv::ProgressText, u"");
    A.UpdateStr(mactv::ProgressCaption, u"Caption");
  }));
  StartTaskExecRun(std::move(S));
  ASSERT_TRUE(ended->WaitFor(20000));
  std::lock_guard<TPellamCriticalSection> g(TaskExecProgressLock());
  EXPECT_EQ(rec->Completed, 5);
  EXPECT_EQ(rec->MsgText, u"\r");
  EXPECT_EQ(rec->CaptionText, u"Caption");
}

TEST_F(TaskExecutorTest, SyncExecRunsAtOnceOnTheMainThreadAndThroughTheMainWindowElsewhere) {
  int posts = 0;
  auto post = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
    ++posts;
    EXPECT_EQ(M, WM_MAIN_REQUEST);
    EXPECT_EQ(W, kMainRequestRunSmallTask);
    post(M, W, L);
  };
  TRecorder R;
  auto *H = new TCountingHooker(&R);
  // The test's own use keeps the hooker alive across both calls; DecUse at the end frees it.
  H->IncUse();
  std::thread::id ranOn;
  H->SyncExec(nullptr, [&](TObject *) { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(posts, 0);

  ranOn = {};
  std::atomic<bool> back{false};
  std::thread worker([&] {
    H->SyncExec(nullptr, [&](TObject *) { ranOn = std::this_thread::get_id(); });
    back = true;
    WakeMessageLoop();
  });
  // Dispatching has to come before join: the worker sits in SyncExec until this thread runs its
  // callback, so joining first would deadlock.
  ASSERT_TRUE(WaitUntil([&] { return back.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(posts, 1);
  H->DecUse();
}

TEST_F(TaskExecutorTest, FinishedSmallTasksAreFreedAtOnceOthersOnTheMainThreadOnceDone) {
  struct TFlagTask : TSmallTask {
    TFlagTask(std::atomic<bool> *D, bool *F) : Done(D), Freed(F) {}
    ~TFlagTask() override { *Freed = true; }
    bool Terminated() override { return Done->load(); }
    std::atomic<bool> *Done;
    bool *Freed;
  };
  int posts = 0;
  auto post = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
    ++posts;
    post(M, W, L);
  };
  std::atomic<bool> done{true};
  bool freed = false;
  // Terminated() already answers true, so the task is freed inside the call and nothing is posted.
  FinishSmallTask(new TFlagTask(&done, &freed));
  EXPECT_TRUE(freed);
  EXPECT_EQ(posts, 0);

  done = false;
  freed = false;
  // Joining at once works because FinishSmallTask only posts the unfinished task and does not wait
  // for it.
  std::thread([&] { FinishSmallTask(new TFlagTask(&done, &freed)); }).join();
  EXPECT_EQ(posts, 1);
  ProcessMessages();
  EXPECT_FALSE(freed);
  EXPECT_EQ(PendingSmallTaskCount(), 1u);
  done = true;
  // No further message is posted for the task; the sweep timer finds it terminated while this wait
  // dispatches.
  ASSERT_TRUE(WaitUntil([&] { return freed; }));
  EXPECT_EQ(PendingSmallTaskCount(), 0u);
}

TEST_F(TaskExecutorTest, ASmallTaskSentFromAWorkerRunsOnTheMainThread) {
  struct TWhereTask : TSmallTask {
    void MainAction() override { Where = std::this_thread::get_id(); }
    std::thread::id Where;
  } task;
  // The task lives on the stack: the call borrows it, and returns only after it has run.
  std::atomic<bool> back{false};
  std::thread worker([&] {
    SendSmallTaskToMainThread(&task);
    back = true;
    WakeMessageLoop();
  });
  ASSERT_TRUE(WaitUntil([&] { return back.load(); }));
  worker.join();
  EXPECT_EQ(task.Where, std::this_thread::get_id());
}

TEST_F(TaskExecutorTest, ATicketPostedFromAWorkerReachesItsOwnRunnerOnTheMainThread) {
  // Two units post by ticket; each runner takes only its own tickets.
  struct TUnit {
    std::mutex Lock;
    std::vector<std::uintptr_t> Mine, Ran;
    std::thread::id Where;
  };
  // The registered runners keep pointers to the units, so these are static, and the static flag
  // registers the runners only once.
  static TUnit a, b;
  static const bool registered = [] {
    for (TUnit *u : {&a, &b})
      AddMainThreadTicketRunner([u](std::uintptr_t T) {
        std::lock_guard<std::mutex> g(u->Lock);
        // Answering false leaves the ticket to the other runners; b's runner, for instance,
        // refuses ta.
        if (std::find(u->Mine.begin(), u->Mine.end(), T) == u->Mine.end()) return false;
        u->Ran.push_back(T);
        u->Where = std::this_thread::get_id();
        return true;
      });
    return true;
  }();
  (void)registered;
  const std::uintptr_t ta = NewMainThreadTicket(), tb = NewMainThreadTicket();
  EXPECT_NE(ta, tb);
  a.Mine = {ta};
  b.Mine = {tb};
  std::thread worker([&] {
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunTicket, tb);
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunTicket, ta);
    WakeMessageLoop();
  });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> ga(a.Lock), gb(b.Lock);
    return a.Ran.size() == 1 && b.Ran.size() == 1;
  }));
  EXPECT_EQ(a.Ran, std::vector<std::uintptr_t>{ta});
  EXPECT_EQ(b.Ran, std::vector<std::uintptr_t>{tb});
  EXPECT_EQ(a.Where, std::this_thread::get_id());
  // A ticket nobody knows (its waiter gave up) is dropped.
  EXPECT_FALSE(RunMainThreadTicket(NewMainThreadTicket()));
}

TEST_F(TaskExecutorTest, HookerUseCountFaultsRaiseAndLeaveTheHookerAlive) {
  auto message = [](const std::function<void()> &F) {
    try {
      F();
    } catch (const Exception &e) {
      return e.Message();
    }
    return std::u16string(u"(nothing raised)");
  };
  TRecorder R;
  auto *H = new TCountingHooker(&R);
  // The failed DecUse leaves the count at 0, so IncUse brings it to 1, Destroy refuses at 1, and
  // the last DecUse returns it to 0 and frees the hooker.
  EXPECT_EQ(message([&] { H->DecUse(); }), u"TTaskExecHooker.DecUse negative reference counter");
  EXPECT_EQ(H->UseCount(), 0);
  H->IncUse();
  EXPECT_EQ(message([&] { H->Destroy(); }), u"TTaskExecHooker.Destroy while it is in use");
  H->DecUse();  // the last use frees it
}

// Eight threads times 125 actions make 1000. The waited and unwaited ones alternate, 500 of each,
// shifted by one between neighbouring threads. The main thread sits in join meanwhile, so waiting
// on a worker must not depend on its messages.
TEST_F(TaskExecutorTest, AThousandActionsFromEightThreadsAllFinish) {
  const std::size_t before = LiveMailActionCount();
  TRecorder R;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 125; ++i) {
        // Every other action is waited for; the rest free themselves.
        const std::uint32_t flags = (i + t) % 2 ? std::uint32_t(emaWait) : 0u;
        ExecMailAction(new TRunAction(&R, [](TRunAction &A) { A.UpdateInt(mactv::ProgressCompleted, 1); }), flags);
      }
    });
  for (auto &T : threads) T.join();
  ASSERT_TRUE(WaitUntil([&] { return R.Freed == 1000; }));
  EXPECT_EQ(R.Ran, 1000);
  // Freed rises in ~TRunAction before the base class destructor runs, so the last action may still
  // be half alive here. Ending the pool lets its threads finish before the live count is compared.
  ShutdownTaskExecPool();
  EXPECT_EQ(LiveMailActionCount(), before);
}

}  // namespace
