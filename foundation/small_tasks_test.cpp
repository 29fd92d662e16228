/*
 * Exercises tasks, updaters, repeaters and carriers, first by direct calls and then with a worker
 * thread that reports to a window on the main thread. A logging updater records who reported what,
 * and global counters of live updaters and payloads let the fixtures' TearDown find anything that
 * was not freed. Updaters start with no holder, so a test has to give them one or call Destroy. In
 * the window tests reports become posted messages, and the test dispatches them, or lets them
 * queue, before it checks the results.
 */
#include "foundation/small_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "platform/message_loop.h"

namespace {

std::atomic<int> gLiveUpdaters{0};

// An updater that counts its live instances and writes every report it gets
// into a log, naming the reporting object by the address it was given.
class TLogUpdater : public TTaskUpdater {
public:
  TLogUpdater() { ++gLiveUpdaters; }
  // The one report that also goes to the base class, so that tests can read the stored integer
  // back; the others are just logged.
  void UpdateInt(TObject *T, std::int32_t I, std::int64_t V) override {
    Add(T, "int " + std::to_string(I) + "=" + std::to_string(V));
    TTaskUpdater::UpdateInt(T, I, V);
  }
  void UpdateData(TObject *T, std::int32_t I, void *) override { Add(T, "data " + std::to_string(I)); }
  void UpdateStr(TObject *T, std::int32_t I, const std::u16string &V) override {
    Add(T, "str " + std::to_string(I) + "=" + std::string(V.begin(), V.end()));
  }
  void UpdatePtr(TObject *T, std::int32_t I, void *) override { Add(T, "ptr " + std::to_string(I)); }
  void PostError(TObject *T, std::int32_t C, const std::u16string &) override { Add(T, "error " + std::to_string(C)); }
  void TaskStarted(TObject *T) override { Add(T, "started"); }
  void TaskFinished(TObject *T) override { Add(T, "finished"); }
  void TaskRequestStream(TObject *T, TObject *, std::unique_ptr<TStream> &S) override {
    Add(T, "request");
    S = std::make_unique<TMemoryStream>();
  }
  void TaskGotStream(TObject *T, TObject *, std::unique_ptr<TStream> &S) override {
    Add(T, "got stream");
    // Moving the stream out leaves S null, which is how the sender can tell that it was taken.
    Taken = std::move(S);
  }
  bool TaskGotFile(TObject *T, TObject *, const std::u16string &) override {
    Add(T, "got file");
    return true;
  }
  bool CheckStop() override { return Stop; }

  // Entries are "<who> <what>", who being "task", "other" or "?" as set in Names.
  std::vector<std::string> Log;
  // Set these before the first report, since names are resolved as entries are logged. While Task
  // is null, a null sender is logged as "task".
  TObject *Task = nullptr, *Other = nullptr;
  bool Stop = false;
  std::unique_ptr<TStream> Taken;

protected:
  ~TLogUpdater() override { --gLiveUpdaters; }

private:
  void Add(TObject *T, const std::string &What) {
    // Reports may come from several threads at once; Log itself is read without the lock, so tests
    // join the threads first.
    std::lock_guard<std::mutex> Guard(fLock);
    Log.push_back(std::string(T == Task ? "task " : T == Other ? "other " : "? ") + What);
  }
  std::mutex fLock;
};

// A task that holds a use of its updater, as descendants that report do.
class THoldingTask : public TSmallTask {
public:
  // In a destructor the call resolves to this class's SetUpdater, also when a descendant is being
  // destroyed, and it drops the task's use.
  ~THoldingTask() override { SetUpdater(nullptr); }
  void SetUpdater(TTaskUpdater *A) override {
    // Taking the new use first keeps the count above 0 when the same updater is set again.
    if (A) A->IncUse();
    TTaskUpdater *Old = fUpdater;
    fUpdater = A;
    if (Old) Old->DecUse();
  }
  TTaskUpdater *GetUpdater() override { return fUpdater; }
  void MainAction() override { ++Runs; }
  int Runs = 0;

private:
  TTaskUpdater *fUpdater = nullptr;
};

class SmallTasks : public ::testing::Test {
protected:
  void SetUp() override { gLiveUpdaters = 0; }
  void TearDown() override { EXPECT_EQ(gLiveUpdaters.load(), 0) << "an updater outlived its last use"; }
};

TEST_F(SmallTasks, BaseTaskAnswersWhatRunnersExpect) {
  TSmallTask T;
  EXPECT_FALSE(T.ExecOnExit());
  EXPECT_FALSE(T.Terminate());
  EXPECT_TRUE(T.Terminated());
  EXPECT_FALSE(T.NeedsGUIThread());
  EXPECT_FALSE(T.NeedsToBeReleased());
  EXPECT_EQ(T.GetUpdater(), nullptr);
  // Nobody takes a use of U: the base SetUpdater ignores it, so the count is still 0 and Destroy
  // at the end is allowed.
  auto *U = new TLogUpdater;
  T.SetUpdater(U);  // the base keeps no updater
  EXPECT_EQ(T.GetUpdater(), nullptr);
  // Without an updater, reports and notifications go nowhere.
  T.UpdateInt(1, 2);
  T.UpdateStr(1, u"x");
  T.UpdatePtr(1, &T);
  T.UpdateData(1, &T);
  T.NotifyStart();
  T.NotifyFinish();
  EXPECT_TRUE(U->Log.empty());
  EXPECT_EQ(T.StartCounter(), 1);
  EXPECT_EQ(T.FinishCounter(), 1);
  U->Destroy();
}

TEST_F(SmallTasks, ExecuteRunsMainActionAndTaskReportsAsItself) {
  THoldingTask T;
  // T takes the only use, so U is freed when T goes out of scope.
  auto *U = new TLogUpdater;
  U->Task = &T;
  T.SetUpdater(U);
  T._Execute();
  EXPECT_EQ(T.Runs, 1);
  T.UpdateInt(7, -5);
  T.UpdateStr(8, u"abc");
  T.UpdatePtr(9, &T);
  T.UpdateData(10, &T);
  EXPECT_EQ(U->Log, (std::vector<std::string>{"task int 7=-5", "task str 8=abc", "task ptr 9", "task data 10"}));
  EXPECT_EQ(U->GetInt64(7), -5);
}

TEST_F(SmallTasks, StartAndFinishReachTheUpdaterOnceWhateverTheThreads) {
  THoldingTask T;
  auto *U = new TLogUpdater;
  U->Task = &T;
  T.SetUpdater(U);
  // The start is delivered before a thread exists, so "started" is sure to come first in the log.
  T.NotifyStart();
  T.NotifyStart();
  std::vector<std::thread> Threads;
  for (int i = 0; i < 8; ++i)
    Threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) {
        T.NotifyStart();
        T.NotifyFinish();
      }
    });
  for (auto &Th : Threads) Th.join();
  EXPECT_EQ(U->Log, (std::vector<std::string>{"task started", "task finished"}));
  // 2 calls above plus 8 threads times 100 make 802 starts; the finishes come from the threads
  // alone, 800.
  EXPECT_EQ(T.StartCounter(), 802);
  EXPECT_EQ(T.FinishCounter(), 800);
}

TEST_F(SmallTasks, BaseUpdaterStoresReportsInItself) {
  auto *U = new TTaskUpdater;
  TSmallTask T;
  // The value needs more than 32 bits, so a cut to a narrower integer would show.
  U->UpdateInt(&T, 5, 0x123456789LL);
  U->UpdateStr(&T, 6, u"text");
  U->UpdatePtr(&T, 7, &T);
  U->UpdateData(&T, 8, &T);
  EXPECT_EQ(U->GetInt64(5), 0x123456789LL);
  EXPECT_EQ(U->FindType(5), dvtInt64);
  EXPECT_EQ(U->GetWStr(6), u"text");
  EXPECT_EQ(U->GetPtr(7), &T);
  EXPECT_EQ(U->FindType(8), -1);

  // Passed in filled, to show that the base empties it instead of leaving it as it was.
  std::unique_ptr<TStream> S = std::make_unique<TMemoryStream>();
  U->TaskRequestStream(&T, nullptr, S);
  EXPECT_EQ(S, nullptr);
  S = std::make_unique<TMemoryStream>();
  U->TaskGotStream(&T, nullptr, S);
  EXPECT_NE(S, nullptr) << "the base takes no stream";
  EXPECT_FALSE(U->TaskGotFile(&T, nullptr, u"/tmp/x"));
  try {
    U->CheckStop();
    ADD_FAILURE() << "CheckStop of the base must raise";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"TTaskUpdater.CheckStop is not implemented");
  }
  U->Destroy();
}

TEST_F(SmallTasks, UseCountFreesAtZeroAndRefusesToGoBelow) {
  auto *U = new TLogUpdater;
  EXPECT_EQ(U->UseCount(), 0);
  // Nobody took it: DecUse raises and frees nothing, and the count stays usable.
  try {
    U->DecUse();
    ADD_FAILURE() << "DecUse at 0 must raise";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"TTaskUpdater.DecUse: negative reference counter, already destroyed!");
  }
  // The refused call neither freed the updater nor left the count at -1. From -1, the two uses
  // below would give 1, and the first DecUse would already free it.
  EXPECT_EQ(gLiveUpdaters.load(), 1);
  EXPECT_EQ(U->UseCount(), 0);
  U->IncUse();
  U->IncUse();
  U->DecUse();
  EXPECT_EQ(gLiveUpdaters.load(), 1);
  U->DecUse();
  EXPECT_EQ(gLiveUpdaters.load(), 0);
}

TEST_F(SmallTasks, DestroyRefusesAnUpdaterInUse) {
  auto *U = new TLogUpdater;
  U->IncUse();
  try {
    U->Destroy();
    ADD_FAILURE() << "Destroy in use must raise";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"Trying to destroy TTaskUpdater while it is in use");
  }
  EXPECT_EQ(gLiveUpdaters.load(), 1);
  U->UpdateInt(nullptr, 1, 1);  // still alive and usable
  U->DecUse();
  EXPECT_EQ(gLiveUpdaters.load(), 0);
}

TEST_F(SmallTasks, UsesFromManyThreadsFreeExactlyOnce) {
  auto *U = new TLogUpdater;
  // This use keeps the count at 1 or more; without it a thread's DecUse could free U while the
  // others still work on it.
  U->IncUse();  // the creator's use
  std::vector<std::thread> Threads;
  for (int i = 0; i < 8; ++i)
    Threads.emplace_back([U] {
      for (int k = 0; k < 1000; ++k) {
        U->IncUse();
        U->DecUse();
      }
    });
  for (auto &Th : Threads) Th.join();
  // The 8000 pairs cancel out exactly; a lost update would leave another number.
  EXPECT_EQ(U->UseCount(), 1);
  U->DecUse();
}

// A repeater that reports a fixed object in place of the task.
class TSubstitutingRepeater : public TTaskUpdateRepeater {
public:
  TSubstitutingRepeater(TTaskUpdater *A, TObject *S) : TTaskUpdateRepeater(A), fSubstitute(S) {}
  TObject *SubstituteTask(TObject *) override { return fSubstitute; }

private:
  TObject *fSubstitute;
};

TEST_F(SmallTasks, RepeaterHoldsItsTargetAndForwardsAsDocumented) {
  TSmallTask Task, Other;
  auto *Target = new TLogUpdater;
  Target->Task = &Task;
  Target->Other = &Other;
  // The test's own use keeps Target alive after the repeater goes, so that its count can still be
  // read.
  Target->IncUse();
  auto *R = new TSubstitutingRepeater(Target, &Other);
  EXPECT_EQ(Target->UseCount(), 2);
  R->IncUse();

  R->UpdateInt(&Task, 1, 2);
  R->UpdateStr(&Task, 3, u"s");
  R->UpdatePtr(&Task, 4, nullptr);
  R->UpdateData(&Task, 5, nullptr);  // not forwarded
  R->PostError(&Task, -7, u"e");
  R->TaskStarted(&Task);
  R->TaskFinished(&Task);
  std::unique_ptr<TStream> S;
  R->TaskRequestStream(&Task, nullptr, S);
  // The target's stream came back through the repeater, since both pass the same unique_ptr by
  // reference.
  EXPECT_NE(S, nullptr);
  R->TaskGotStream(&Task, nullptr, S);
  EXPECT_EQ(S, nullptr);
  EXPECT_NE(Target->Taken, nullptr);
  EXPECT_TRUE(R->TaskGotFile(&Task, nullptr, u"f"));
  Target->Stop = true;
  EXPECT_TRUE(R->CheckStop());
  // Values, the error and the file name the substitute; start, finish and the stream calls name
  // the original task.
  EXPECT_EQ(Target->Log, (std::vector<std::string>{"other int 1=2", "other str 3=s", "other ptr 4", "other error -7",
                                                   "task started", "task finished", "task request", "task got stream",
                                                   "other got file"}));
  EXPECT_EQ(R->FindType(1), -1) << "a repeater stores nothing itself";

  R->DecUse();  // frees the repeater, which lets go of the target
  EXPECT_EQ(Target->UseCount(), 1);
  Target->DecUse();
}

TEST_F(SmallTasks, RepeaterWithoutTargetAnswersNoAndSwitchesTargetsSafely) {
  auto *R = new TTaskUpdateRepeater(nullptr);
  R->IncUse();
  // The base class would throw here; a repeater with no target answers false.
  EXPECT_FALSE(R->CheckStop());
  EXPECT_FALSE(R->TaskGotFile(nullptr, nullptr, u"f"));
  std::unique_ptr<TStream> S = std::make_unique<TMemoryStream>();
  R->TaskGotStream(nullptr, nullptr, S);
  EXPECT_NE(S, nullptr);
  R->UpdateInt(nullptr, 1, 1);

  // The first target is held only by the repeater: switching to it again
  // must not free it in between; switching away frees it.
  auto *A = new TLogUpdater;
  R->SetUpdater(A);
  EXPECT_EQ(A->UseCount(), 1);
  R->SetUpdater(A);
  EXPECT_EQ(A->UseCount(), 1);
  EXPECT_EQ(gLiveUpdaters.load(), 1);
  auto *B = new TLogUpdater;
  R->SetUpdater(B);
  // The one live updater is B: A's count went from 1 to 0 in the switch.
  EXPECT_EQ(gLiveUpdaters.load(), 1) << "the old target was freed with its last use";
  EXPECT_EQ(R->Updater(), B);
  R->DecUse();
}

TEST_F(SmallTasks, RepeaterChainsUnwindWithTheirLastHolder) {
  TSmallTask Task;
  auto *Target = new TLogUpdater;
  Target->Task = &Task;
  // Each constructor takes a use of its target, leaving Target and Inner at 1 and Outer at 0,
  // which the IncUse below raises to 1.
  auto *Inner = new TTaskUpdateRepeater(Target);
  auto *Outer = new TTaskUpdateRepeater(Inner);
  Outer->IncUse();
  Outer->TaskStarted(&Task);
  EXPECT_EQ(Target->Log, std::vector<std::string>{"task started"});
  Outer->DecUse();  // Outer, then Inner, then Target go
}

TEST_F(SmallTasks, CarrierReportsAsItselfAndHoldsOneUse) {
  auto *U = new TLogUpdater;
  U->IncUse();
  {
    TUpdaterCarrier C;
    U->Task = &C;
    C.UpdateInt(1, 1);  // nothing set yet
    C.SetUpdater(U);
    EXPECT_EQ(U->UseCount(), 2);
    C.SetUpdater(U);
    EXPECT_EQ(U->UseCount(), 2);
    EXPECT_EQ(C.GetUpdater(), U);
    C.UpdateInt(1, 9);
    C.UpdateStr(2, u"t");
    C.UpdatePtr(3, nullptr);
    C.UpdateData(4, nullptr);
  }
  EXPECT_EQ(U->UseCount(), 1);
  EXPECT_EQ(U->Log, (std::vector<std::string>{"task int 1=9", "task str 2=t", "task ptr 3", "task data 4"}));
  U->DecUse();

  // The carrier's use is the last: the updater goes with the carrier.
  auto *Solo = new TLogUpdater;
  auto C = std::make_unique<TUpdaterCarrier>();
  C->SetUpdater(Solo);
  C->SetUpdater(nullptr);
  EXPECT_EQ(gLiveUpdaters.load(), 0);
  // The carrier holds the only use, so resetting it must free this updater too; TearDown checks
  // that.
  C->SetUpdater(new TLogUpdater);
  C.reset();
}

// --- Reporting to a window on the main thread ---

constexpr std::uint32_t WM_TASK_STARTED = WM_USER + 1;
constexpr std::uint32_t WM_TASK_PROGRESS = WM_USER + 2;
constexpr std::uint32_t WM_TASK_FINISHED = WM_USER + 3;

std::atomic<int> gLivePayloads{0};
// What a progress message carries to the window.
struct TProgressPayload : TObject {
  explicit TProgressPayload(std::u16string T) : Text(std::move(T)) { ++gLivePayloads; }
  ~TProgressPayload() override { --gLivePayloads; }
  std::u16string Text;
};

// The window side: an updater that turns reports into messages to a window.
class TWindowUpdater : public TTaskUpdater {
public:
  explicit TWindowUpdater(HWND W) : fWnd(W) { ++gLiveUpdaters; }
  void TaskStarted(TObject *) override { Results.push_back(PostMessageSafe(fWnd, WM_TASK_STARTED, 0, 0)); }
  void UpdateInt(TObject *T, std::int32_t I, std::int64_t V) override {
    // Stored before it is posted, so the value is there by the time the window handles the
    // message.
    TTaskUpdater::UpdateInt(T, I, V);
    Results.push_back(PostMessageSafe(fWnd, WM_TASK_PROGRESS, static_cast<WPARAM>(I), static_cast<LPARAM>(V)));
  }
  void UpdateStr(TObject *, std::int32_t I, const std::u16string &V) override {
    // The text travels in an object handed over with the message; the window recognises it by that
    // object, not by the -1.
    Results.push_back(
        PostMessageSafe(fWnd, WM_TASK_PROGRESS, static_cast<WPARAM>(I), -1, std::make_unique<TProgressPayload>(V)));
  }
  void TaskFinished(TObject *) override { Results.push_back(PostMessageSafe(fWnd, WM_TASK_FINISHED, 0, 0)); }
  bool CheckStop() override { return false; }
  // Filled on the worker thread without a lock, so tests read it after joining the worker.
  std::vector<int> Results;  // PostMessageSafe's answers, in order

protected:
  ~TWindowUpdater() override { --gLiveUpdaters; }

private:
  HWND fWnd;
};

// A task that reports its progress in steps.
class TCountingTask : public THoldingTask {
public:
  void MainAction() override {
    // With the start, the text and the finish, these three make six posts for a run.
    for (int i = 1; i <= 3; ++i) UpdateInt(100, i * 10);
    UpdateStr(101, u"done");
  }
  // The runner deletes the task, so it has to come from new and must not be used once the worker
  // runs.
  bool NeedsToBeReleased() override { return true; }
};

class TaskWindows : public SmallTasks {
protected:
  void SetUp() override {
    SmallTasks::SetUp();
    SetMainThread();
    ResetQuitRequest();
    gLivePayloads = 0;
  }
  void TearDown() override {
    // Dispatches what is still queued, so that payloads in waiting messages are not counted as
    // leaks.
    ProcessMessages();
    EXPECT_EQ(gLivePayloads.load(), 0) << "a message payload was not freed";
    SmallTasks::TearDown();
  }
};

// Runs a task on a worker thread the way runners do, freeing it afterwards
// when it asks for that.
std::thread RunOnWorker(TSmallTask *Task, std::atomic<bool> &Done) {
  return std::thread([Task, &Done] {
    Task->NotifyStart();
    Task->_Execute();
    Task->NotifyFinish();
    if (Task->NeedsToBeReleased()) delete Task;
    // Done is set after the delete, so whoever sees it true knows the task has dropped its
    // updater. The wake-up makes a waiting loop look at its condition again, since Done is no
    // message.
    Done = true;
    WakeMessageLoop();
  });
}

TEST_F(TaskWindows, StartProgressAndEndReachTheWindowInOrder) {
  // Touched by the handler during dispatch on this thread, so neither this nor Finished needs a
  // lock or an atomic.
  std::vector<std::string> Seen;
  bool Finished = false;
  HWND Wnd = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    switch (M.Msg) {
      case WM_TASK_STARTED: Seen.push_back("start"); break;
      case WM_TASK_PROGRESS:
        if (auto *P = dynamic_cast<TProgressPayload *>(M.Object.get()))
          Seen.push_back("text " + std::string(P->Text.begin(), P->Text.end()));
        else
          Seen.push_back("progress " + std::to_string(M.WParam) + "=" + std::to_string(M.LParam));
        break;
      case WM_TASK_FINISHED:
        Seen.push_back("end");
        Finished = true;
        break;
    }
    return 0;
  });
  // The window holds the updater for as long as it shows the task.
  auto *U = new TWindowUpdater(Wnd);
  U->IncUse();
  auto *Task = new TCountingTask;
  Task->SetUpdater(U);
  EXPECT_EQ(U->UseCount(), 2);

  std::atomic<bool> Done{false};
  std::thread Worker = RunOnWorker(Task, Done);
  // Both conditions are needed: the finish message is posted before the task is deleted, so
  // Finished alone could be true while the task still holds its use.
  EXPECT_TRUE(DispatchingWait([&] { return Finished && Done.load(); }, 5000));
  Worker.join();
  EXPECT_EQ(Seen, (std::vector<std::string>{"start", "progress 100=10", "progress 100=20", "progress 100=30",
                                            "text done", "end"}));
  // The task was freed after it ran and let go of the updater; the window's use remains.
  EXPECT_EQ(U->UseCount(), 1);
  EXPECT_EQ(U->GetInt64(100), 30);
  EXPECT_EQ(U->Results, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  U->DecUse();
  DeallocateMessageTarget(Wnd);
}

TEST_F(TaskWindows, ReportsToAWindowThatIsGoneFreeTheirPayloads) {
  HWND Wnd = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  auto *U = new TWindowUpdater(Wnd);
  U->IncUse();
  auto *Task = new TCountingTask;
  Task->SetUpdater(U);
  DeallocateMessageTarget(Wnd);  // the window closes before the task runs

  std::atomic<bool> Done{false};
  std::thread Worker = RunOnWorker(Task, Done);
  EXPECT_TRUE(DispatchingWait([&] { return Done.load(); }, 5000));
  Worker.join();
  // 0 is the answer for a post to a window that is gone: start, three numbers, text and finish.
  EXPECT_EQ(U->Results, (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(gLivePayloads.load(), 0);
  U->DecUse();
}

TEST_F(TaskWindows, MessagesStillQueuedWhenTheWindowGoesAreFreed) {
  HWND Wnd = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  auto *U = new TWindowUpdater(Wnd);
  U->IncUse();
  auto *Task = new TCountingTask;
  Task->SetUpdater(U);
  std::atomic<bool> Done{false};
  std::thread Worker = RunOnWorker(Task, Done);
  // Wait without dispatching, so that everything stays queued, then close the window.
  Worker.join();
  // Of the six queued messages only the text carries a payload; numbers travel in the message
  // parameters.
  EXPECT_EQ(gLivePayloads.load(), 1);
  DeallocateMessageTarget(Wnd);
  EXPECT_EQ(gLivePayloads.load(), 0);
  U->DecUse();
}

}  // namespace
