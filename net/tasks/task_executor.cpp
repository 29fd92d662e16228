#include "net/tasks/task_executor.h"

#include "foundation/hook_tables.h"

#include "model/message_maker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <unordered_map>

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "platform/message_loop.h"

namespace {

struct TTaskExecutorData;

// The updater every task of one run reports through.
class TExecUpdater : public TTaskUpdater {
public:
  const char *ClassName() const override { return "TExecUpdater"; }
  void UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) override;
  void UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) override;
  void UpdatePtr(TObject *, std::int32_t, void *) override {}
  void PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) override;
  void TaskFinished(TObject *ATask) override;
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  bool TaskGotFile(TObject *ATask, TObject *AData, const std::u16string &AFileName) override;
  bool CheckStop() override { return fStop && fStop->WaitFor(0); }

  std::weak_ptr<TTaskExecutorData> fData;
  std::shared_ptr<TTaskExecRecord> fRecord;
  std::shared_ptr<TPellamEvent> fStop;

protected:
  ~TExecUpdater() override = default;
};

// One run.
struct TTaskExecutorData {
  ~TTaskExecutorData() {
    if (fUpdater) fUpdater->DecUse();
  }
  TTaskList fTasks;
  TTaskList fWaitList;
  std::mutex fWaitListCS;
  std::shared_ptr<TPellamEvent> fStopEvent;
  TExecUpdater *fUpdater = nullptr;
  TPellamEvent fUpdateList{false, false};
  std::unique_ptr<TObject> fControlObject;
  TTaskExecHooker *fHooker = nullptr;
  bool fStopped = false;
  TMsgTaskExecMode fMode = mtemExecute;
  // Under the run registry's lock: the next action to start (those before
  // it started) and the folders the one running keeps.
  std::size_t fNext = 0;
  std::vector<TMailFolder *> fCurrentFolders;
  // Actions not started whose folder went when its account's folders were
  // made anew, with the text of their failure: the run reports them in turn
  // instead of running them.
  std::unordered_map<TMailMessageAction *, std::u16string> fDropped;
};

// The folder objects of an account about to be made anew, with their IDs
// and paths.
struct TOldFolder {
  std::int64_t UID1 = 0, UID2 = 0;
  std::u16string Path;
};
using TOldFolders = std::unordered_map<TMailFolder *, TOldFolder>;

bool KeepsOneOf(TMailMessageAction *T, const TOldFolders &Old) {
  for (TMailFolder *F : T->KeptFolders())
    if (F && Old.count(F)) return true;
  return false;
}

// A replacement waiting for the actions running on its folders: actions on
// them do not start until it holds the runs, or until its wait is over (a
// main thread waiting for one of them meanwhile is never kept for good).
struct TSoftHold {
  const TOldFolders *Old;
  std::uint64_t UntilTick;
};

// The runs in progress, looked at when an account's folders are made anew.
// Lock order: the action lock, then this lock, then a run's wait list lock.
struct TRunRegistry {
  std::mutex Lock;
  std::condition_variable Open;
  int Held = 0;  // replacements making folders anew now: no action starts
  std::vector<TSoftHold *> Soft;
  std::vector<std::weak_ptr<TTaskExecutorData>> Runs;
};
TRunRegistry &Runs() {
  static auto *R = new TRunRegistry();
  return *R;
}

void AddRun(const std::shared_ptr<TTaskExecutorData> &D) {
  std::lock_guard<std::mutex> g(Runs().Lock);
  auto &v = Runs().Runs;
  v.erase(std::remove_if(v.begin(), v.end(), [](const auto &W) { return W.expired(); }), v.end());
  v.push_back(D);
}

// The runs alive now; the caller lets go of them outside the registry lock.
std::vector<std::shared_ptr<TTaskExecutorData>> LiveRunsLocked() {
  std::vector<std::shared_ptr<TTaskExecutorData>> live;
  for (const auto &W : Runs().Runs)
    if (auto d = W.lock()) live.push_back(std::move(d));
  return live;
}

// Whether T of D must wait before it starts; under the registry lock.
bool GatedLocked(TTaskExecutorData &D, TMailMessageAction *T) {
  if (Runs().Held > 0) return true;
  if (Runs().Soft.empty() || D.fDropped.count(T)) return false;
  const std::uint64_t now = GetTickCount64();
  for (const TSoftHold *S : Runs().Soft)
    if (now < S->UntilTick && KeepsOneOf(T, *S->Old)) return true;
  return false;
}

void EndCurrent(TTaskExecutorData &D) {
  std::lock_guard<std::mutex> g(Runs().Lock);
  D.fCurrentFolders.clear();
}

TTaskExecHooker *HookerOf(const std::weak_ptr<TTaskExecutorData> &W, std::shared_ptr<TTaskExecutorData> &Hold) {
  Hold = W.lock();
  return Hold ? Hold->fHooker : nullptr;
}

void TExecUpdater::UpdateInt(TObject *, std::int32_t AIndex, std::int64_t AValue) {
  if (AIndex != mactv::ProgressCompleted || !fRecord) return;
  std::lock_guard<TPellamCriticalSection> g(TaskExecProgressLock());
  fRecord->Completed += AValue;
}

void TExecUpdater::UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &AValue) {
  if (!fRecord) return;
  const std::u16string v = AValue.empty() ? std::u16string(u"\r") : AValue;
  std::lock_guard<TPellamCriticalSection> g(TaskExecProgressLock());
  if (AIndex == mactv::ProgressText) fRecord->MsgText = v;
  else if (AIndex == mactv::ProgressCaption) fRecord->CaptionText = v;
}

void TExecUpdater::PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) {
  std::shared_ptr<TTaskExecutorData> hold;
  if (TTaskExecHooker *H = HookerOf(fData, hold)) H->TaskError(ATask, ACode, AError);
}

void TExecUpdater::TaskFinished(TObject *ATask) {
  try {
    std::shared_ptr<TTaskExecutorData> d;
    if (TTaskExecHooker *H = HookerOf(fData, d)) H->TaskFinished(ATask);
    if (!d) return;
    {
      std::lock_guard<std::mutex> g(d->fWaitListCS);
      auto it = std::find(d->fWaitList.begin(), d->fWaitList.end(), ATask);
      if (it != d->fWaitList.end()) d->fWaitList.erase(it);
    }
    d->fUpdateList.SetEvent();
  } catch (...) {
    // A failing hooker must not stop the task that reports.
  }
}

void TExecUpdater::TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  std::shared_ptr<TTaskExecutorData> hold;
  if (TTaskExecHooker *H = HookerOf(fData, hold)) H->TaskRequestStream(ATask, AData, OutStream);
  else OutStream.reset();
}

void TExecUpdater::TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  std::shared_ptr<TTaskExecutorData> hold;
  if (TTaskExecHooker *H = HookerOf(fData, hold)) H->TaskGotStream(ATask, AData, OutStream);
}

bool TExecUpdater::TaskGotFile(TObject *ATask, TObject *AData, const std::u16string &AFileName) {
  std::shared_ptr<TTaskExecutorData> hold;
  if (TTaskExecHooker *H = HookerOf(fData, hold)) return H->TaskGotFile(ATask, AData, AFileName) != 0;
  return false;
}

// ---- The pool

class TTaskExecutorThread {
public:
  void Loop();
  void RunData(TTaskExecutorData &D);

  std::thread fThread;
  bool Ready = false;  // under the pool lock
  TPellamEvent Again{false, false};
  std::shared_ptr<TTaskExecutorData> fExecData;  // under the pool lock
  std::atomic<bool> fTerminated{false};
};

struct TPool {
  std::mutex Lock;
  std::vector<std::unique_ptr<TTaskExecutorThread>> Threads;
};
TPool &Pool() {
  static TPool *P = new TPool();  // the threads are ended by the shutdown step, never by a destructor
  return *P;
}

std::atomic<std::int32_t> gRunCounter{0};

void TTaskExecutorThread::Loop() {
  for (;;) {
    std::shared_ptr<TTaskExecutorData> d;
    {
      std::lock_guard<std::mutex> g(Pool().Lock);
      d = std::move(fExecData);
    }
    if (d) RunData(*d);
    d.reset();
    if (fTerminated) return;
    {
      std::lock_guard<std::mutex> g(Pool().Lock);
      Ready = true;
    }
    Again.WaitFor(INFINITE);
  }
}

void TTaskExecutorThread::RunData(TTaskExecutorData &D) {
  // The actions that finished after their run, on other threads; the run
  // ends them once they have all reported.
  TTaskList waited;
  try {
    TTaskList &tasks = D.fTasks;
    for (;;) {
      TMailMessageAction *t = nullptr;
      bool stop = false, dropped = false;
      std::u16string dropText;
      TTaskList rest;
      {
        std::unique_lock<std::mutex> g(Runs().Lock);
        // While an account's folders are made anew no action starts: one
        // waiting may yet move to the new folder objects or be dropped.
        while (D.fNext < tasks.size() && GatedLocked(D, tasks[D.fNext]) && !D.fUpdater->CheckStop())
          Runs().Open.wait_for(g, std::chrono::milliseconds(50));
        if (D.fNext >= tasks.size()) break;
        stop = D.fUpdater->CheckStop();
        if (stop) {
          rest.assign(tasks.begin() + static_cast<std::ptrdiff_t>(D.fNext), tasks.end());
          tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(D.fNext), tasks.end());
          D.fDropped.clear();
        } else {
          t = tasks[D.fNext++];
          if (auto it = D.fDropped.find(t); it != D.fDropped.end()) {
            dropped = true;
            dropText = std::move(it->second);
            D.fDropped.erase(it);
          } else {
            D.fCurrentFolders = t->KeptFolders();
          }
        }
      }
      if (stop) {
        if (!D.fStopped) {
          D.fStopped = true;
          if (D.fHooker) D.fHooker->ExecCancelled();
        }
        for (std::size_t j = rest.size(); j-- > 0;) {
          rest[j]->Terminate();
          delete rest[j];
        }
        break;
      }
      if (dropped) {
        // Not lost silently: the run and the log hear of it, and it finishes
        // as one that ended.
        WriteExLog(u"TaskExec", dropText);
        D.fUpdater->PostError(t, kTaskErrFolderGone, dropText);
        t->Terminate();
        TTaskDoneLock lock;
        t->PostFinish();
        t->ReleaseIfNeeded();
        continue;
      }
      {
        TTaskDoneLock lock;
        t->SetBool(mactv::Started, true);
      }
      t->SetUpdater(D.fUpdater);
      t->_Execute();
      // Looked at under the action lock: a command task that ends meanwhile
      // reports under it, so the action is either done here or waited for.
      TTaskDoneLock lock;
      if (t->Terminated()) {
        EndCurrent(D);
        t->PostFinish();
        t->ReleaseIfNeeded();  // may free the action
      } else {
        {
          std::lock_guard<std::mutex> g(D.fWaitListCS);
          D.fWaitList.push_back(t);
          waited.push_back(t);
        }
        EndCurrent(D);
      }
    }
    // Tasks that finish on other threads report through TaskFinished.
    for (;;) {
      {
        std::lock_guard<std::mutex> g(D.fWaitListCS);
        if (D.fWaitList.empty()) break;
      }
      // At shutdown the threads that would report a waiting task may be gone
      // already: the pool's end stops the wait as a stop request does, so the
      // program's exit never waits on a report that cannot come.
      if (D.fStopEvent->WaitFor(0) || fTerminated) {
        std::lock_guard<std::mutex> g(D.fWaitListCS);
        for (TMailMessageAction *t : D.fWaitList) {
          t->Terminate();
          // Still held by the work it waits for: it stays.
          waited.erase(std::remove(waited.begin(), waited.end(), t), waited.end());
        }
        break;
      }
      // One event per wait: the stop event is looked at between short waits.
      D.fUpdateList.WaitFor(50);
    }
    // Every waited action has reported its end: it finishes as one that
    // ended in its run (its finish event, its release).
    for (TMailMessageAction *t : waited) {
      TTaskDoneLock lock;
      t->PostFinish();
      t->ReleaseIfNeeded();
    }
  } catch (const std::exception &e) {
    WriteExLog(u"TaskExec", u"TTaskExecutorThread.Execute", &e);
  }
  try {
    D.fStopEvent->SetEvent();
    D.fControlObject.reset();
  } catch (const std::exception &e) {
    WriteExLog(u"TaskExec", u"TTaskExecutorThread.EndRun", &e);
  }
  if (D.fHooker) {
    D.fHooker->DecUse();
    D.fHooker = nullptr;
  }
}

// ---- The main thread's interim handler

struct TMainThreadTarget {
  HWND Wnd = 0;
  std::vector<TSmallTask *> Pending;
};
TMainThreadTarget &MainTarget() {
  static TMainThreadTarget T;
  return T;
}
// Finished small tasks are swept on a timer of the window that took them:
// the interim target, or the main window once it exists.
void SweepPending(HWND Wnd) {
  FreeFinishedSmallTasks();
  if (MainTarget().Pending.empty()) KillTimer(Wnd, kTaskSweepTimerId);
}

struct TTicketRunners {
  std::mutex Lock;
  std::vector<std::function<bool(std::uintptr_t)>> Runners;
};
TTicketRunners &TicketRunners() {
  static auto *R = new TTicketRunners();
  return *R;
}

LRESULT MainTargetHandler(TWindowMessage &M) {
  HandleTaskExecMainThreadMessage(M);
  return 0;
}

// Hands an object to the main window; the receiver owns it.
void PostObjectToMainWindow(std::uint32_t Msg, WPARAM W, std::unique_ptr<TObject> Obj) {
  MainWindowServices().PostToMainWindow(Msg, W, reinterpret_cast<std::uintptr_t>(Obj.release()));
}

void InstallTargetStep() { InstallTaskExecMainThreadTarget(); }
void ShutdownPoolStep() {
  ShutdownTaskExecPool();
  RemoveTaskExecMainThreadTarget();
}
TStartupRegistration gInstallTarget(InstallTargetStep, slmStartImmediately, 300, u"InitializeTaskExecutor");
TStartupRegistration gShutdownPool(ShutdownPoolStep, slmShutdown, 19850, u"FinalizeTaskExecutor");

}  // namespace

TPellamCriticalSection &TaskExecProgressLock() {
  static TPellamCriticalSection *CS = new TPellamCriticalSection(u"TaskExecProgress");
  return *CS;
}

// ---- TTaskExecHooker

void TTaskExecHooker::FillTaskList(TTaskList &) {}
void TTaskExecHooker::TaskError(TObject *, std::int32_t, const std::u16string &) {}
void TTaskExecHooker::TaskFinished(TObject *) {}
void TTaskExecHooker::TaskRequestStream(TObject *, TObject *, std::unique_ptr<TStream> &OutStream) {
  OutStream.reset();
}
void TTaskExecHooker::TaskGotStream(TObject *, TObject *, std::unique_ptr<TStream> &) {}
std::int32_t TTaskExecHooker::TaskGotFile(TObject *, TObject *, const std::u16string &) { return 0; }
void TTaskExecHooker::ExecStarted() {}
void TTaskExecHooker::ExecShow() {}
void TTaskExecHooker::ExecCancelled() {}
void TTaskExecHooker::ExecFinished() {}
bool TTaskExecHooker::StopThreadOnFinish() { return false; }

void TTaskExecHooker::IncUse() { fUseCount.fetch_add(1); }

void TTaskExecHooker::DecUse() {
  const std::int32_t now = fUseCount.fetch_sub(1) - 1;
  if (now < 0) {
    fUseCount.fetch_add(1);
    throw Exception(u"TTaskExecHooker.DecUse negative reference counter");
  }
  if (now == 0) delete this;
}

void TTaskExecHooker::Destroy() {
  if (fUseCount.load() != 0) throw Exception(u"TTaskExecHooker.Destroy while it is in use");
  delete this;
}

namespace {
// Runs the callback on the main thread and waits for it or for the stop event.
void SyncExecVia(std::unique_ptr<TPellamEvent> &WaitEvent, const std::shared_ptr<TPellamEvent> &Stop,
                 TObject *AData, const std::function<void(TObject *)> &AEvent) {
  if (IsMainThread()) {
    AEvent(AData);
    return;
  }
  if (!WaitEvent) WaitEvent = std::make_unique<TPellamEvent>(false, false);
  WaitEvent->ResetEvent();
  PostObjectToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                         std::make_unique<TSimpleTaskExecutor>(AData, WaitEvent->GetHandle(), AEvent));
  for (;;) {
    if (WaitEvent->WaitFor(Stop ? 50 : INFINITE)) return;
    if (Stop && Stop->WaitFor(0)) return;
  }
}
}  // namespace

void TTaskExecHooker::SyncExec(TObject *AData, const std::function<void(TObject *)> &AEvent) {
  SyncExecVia(fWaitEvent, fStopEvent, AData, AEvent);
}

bool TSyncTaskUpdater::CheckStop() { return fStopEvent && fStopEvent->WaitFor(0); }

void TSyncTaskUpdater::SyncExec(TObject *AData, const std::function<void(TObject *)> &AEvent) {
  SyncExecVia(fWaitEvent, fStopEvent, AData, AEvent);
}

// ---- TSimpleTaskExecutor and the main-thread call

TSimpleTaskExecutor::~TSimpleTaskExecutor() {
  // Work that is dropped undone must not leave its caller waiting.
  if (SyncE) TPellamEvent::SetEventByHandle(SyncE);
}

void TSimpleTaskExecutor::MainAction() {
  if (Event) Event(Data);
  if (SyncE) {
    TEventHandle e = std::move(SyncE);
    TPellamEvent::SetEventByHandle(e);
  }
}

TMainThreadCall::~TMainThreadCall() { TPellamEvent::SetEventByHandle(fDone); }

void TMainThreadCall::Run() {
  if (fTask) fTask->_Execute();
  fTask = nullptr;
}

void SendSmallTaskToMainThread(TSmallTask *ATask) {
  if (!ATask) return;
  if (IsMainThread()) {
    ATask->_Execute();
    return;
  }
  TPellamEvent done(true, false);
  PostObjectToMainWindow(WM_RUN_CONTENT_ACTION, 0, std::make_unique<TMainThreadCall>(ATask, done.GetHandle()));
  done.WaitFor(INFINITE);
}

// ---- Runs

std::int64_t StampTaskRun(const TTaskList &ATasks) {
  const std::int32_t run = gRunCounter.fetch_add(1) + 1;
  std::int64_t total = 0;
  for (TMailMessageAction *T : ATasks) {
    T->GroupTag = run;
    total += T->MessageCount();
  }
  return total;
}

void StartTaskExecRun(TTaskExecStart S) {
  auto d = std::make_shared<TTaskExecutorData>();
  d->fTasks = std::move(S.Tasks);
  d->fMode = S.Mode;
  d->fControlObject = std::move(S.ControlObject);
  d->fStopEvent = S.StopEvent ? S.StopEvent : std::make_shared<TPellamEvent>(true, false);
  d->fHooker = S.Hooker;
  if (d->fHooker) d->fHooker->IncUse();
  auto *u = new TExecUpdater();
  u->IncUse();
  u->fData = d;
  u->fRecord = S.Record;
  u->fStop = d->fStopEvent;
  d->fUpdater = u;
  AddRun(d);

  TTaskExecutorThread *idle = nullptr;
  {
    std::lock_guard<std::mutex> g(Pool().Lock);
    for (auto &T : Pool().Threads)
      if (T->Ready) {
        idle = T.get();
        break;
      }
    if (idle) {
      idle->Ready = false;
      idle->fExecData = std::move(d);
    } else {
      auto T = std::make_unique<TTaskExecutorThread>();
      T->fExecData = std::move(d);
      TTaskExecutorThread *raw = T.get();
      Pool().Threads.push_back(std::move(T));
      raw->fThread = std::thread([raw] { raw->Loop(); });
    }
  }
  if (idle) idle->Again.SetEvent();
}

std::size_t TaskExecPoolCount() {
  std::lock_guard<std::mutex> g(Pool().Lock);
  return Pool().Threads.size();
}

std::size_t TaskExecPoolIdleCount() {
  std::lock_guard<std::mutex> g(Pool().Lock);
  return static_cast<std::size_t>(
      std::count_if(Pool().Threads.begin(), Pool().Threads.end(), [](const auto &T) { return T->Ready; }));
}

void ShutdownTaskExecPool() {
  std::vector<std::unique_ptr<TTaskExecutorThread>> threads;
  {
    std::lock_guard<std::mutex> g(Pool().Lock);
    threads.swap(Pool().Threads);
  }
  for (auto &T : threads) {
    T->fTerminated = true;
    T->Again.SetEvent();
  }
  for (auto &T : threads)
    if (T->fThread.joinable()) T->fThread.join();
}

// ---- TInvisibleTaskExecProcessor

TInvisibleTaskExecProcessor::~TInvisibleTaskExecProcessor() {
  if (fHooker) {
    try {
      fHooker->ExecFinished();
    } catch (const std::exception &e) {
      WriteExLog(u"TaskExec", u"TInvisibleTaskExecProcessor.ExecFinished", &e);
    }
    fHooker->DecUse();
  }
}

void TInvisibleTaskExecProcessor::AddTasks(const TTaskList &ATasks) {
  fHasList = true;
  fTasks.insert(fTasks.end(), ATasks.begin(), ATasks.end());
}

void TInvisibleTaskExecProcessor::SetHooker(TTaskExecHooker *AHooker) {
  if (AHooker) AHooker->IncUse();
  if (fHooker) fHooker->DecUse();
  fHooker = AHooker;
  if (fHooker) {
    fHasList = true;
    fHooker->FillTaskList(fTasks);
  }
}

void TInvisibleTaskExecProcessor::Start() {
  if (!fHasList) {
    delete this;  // the hooker hears ExecFinished from the destructor
    return;
  }
  fTotalMsgs = StampTaskRun(fTasks);
  TTaskExecStart S;
  S.Hooker = fHooker;
  S.Mode = fMode;
  S.Record = std::make_shared<TTaskExecRecord>();
  S.StopEvent = std::make_shared<TPellamEvent>(true, false);
  S.Tasks = std::move(fTasks);
  fTasks.clear();
  S.ControlObject.reset(this);
  StartTaskExecRun(std::move(S));
}

void RunTasksInvisible(HWND, TTaskList *AList, TTaskExecHooker *AHooker) {
  if (!AList && !AHooker) return;
  auto *P = new TInvisibleTaskExecProcessor();
  if (AList) P->AddTasks(*AList);
  P->SetHooker(AHooker);
  P->Start();
}

void RunHookerInvisible(HWND Owner, TTaskExecHooker *AHooker) { RunTasksInvisible(Owner, nullptr, AHooker); }

void RunTaskListInvisible(HWND Owner, TTaskList AList) { RunTasksInvisible(Owner, &AList, nullptr); }

// ---- ExecMailAction

PL_HOOK_TABLE(TTaskExecUiHooks, TaskExecUiHooks)

void ExecMailAction(TMailMessageAction *AAction, std::uint32_t AFlags) {
  if (!AAction) return;
  TTaskList list{AAction};
  const bool wait = (AFlags & emaWait) != 0;
  std::unique_ptr<TPellamEvent> finished;
  TEventHandle handle;  // value 460 points at it until the wait is over
  if (wait) {
    finished = std::make_unique<TPellamEvent>(true, false);
    handle = finished->GetHandle();
    TTaskDoneLock lock;
    AAction->SetPtr(mactv::FinishEvent, &handle);
    AAction->SetBool(mactv::KeepAfterRun, true);
  }
  if (AFlags & emaKeep) {
    TTaskDoneLock lock;
    AAction->SetBool(mactv::KeepAfterRun, true);
  }
  RunTasksInvisible(0, &list, nullptr);
  if (wait) {
    if (!IsMainThread()) {
      finished->WaitFor(INFINITE);
    } else {
      auto slices = [&](int n) {
        for (int i = 0; i < n; ++i)
          if (finished->MsgWaitFor(100)) return true;
        return false;
      };
      if (!slices(2)) {
        TaskExecUiHooks().SetBusyCursor(true);
        if (!slices(8)) TaskExecUiHooks().ShowLockedProgress(AAction, [&] { return finished->WaitFor(0); });
        finished->WaitFor(INFINITE);
        TaskExecUiHooks().SetBusyCursor(false);
      }
    }
    {
      TTaskDoneLock lock;
      AAction->SetPtr(mactv::FinishEvent, nullptr);
    }
    finished.reset();
    if (!(AFlags & emaKeep)) delete AAction;
  }
  TTaskDoneLock lock;  // the finishing worker has left the action lock
}

// ---- Small tasks

TSmallTaskList::~TSmallTaskList() {
  for (TSmallTask *T : Tasks) delete T;
}

void FinishSmallTask(TSmallTask *ATask) {
  if (!ATask) return;
  if (ATask->Terminated()) {
    delete ATask;
    return;
  }
  auto L = std::make_unique<TSmallTaskList>();
  L->Tasks.push_back(ATask);
  PostObjectToMainWindow(WM_MAIN_REQUEST, kMainRequestFinishSmallTasks, std::move(L));
}

void ExecuteSmallTask(TSmallTask *ATask) {
  if (!ATask) return;
  ATask->_Execute();
  FinishSmallTask(ATask);
}

void FinishSmallTasks(std::vector<TSmallTask *> AList) {
  auto L = std::make_unique<TSmallTaskList>();
  L->Tasks = std::move(AList);
  PostObjectToMainWindow(WM_MAIN_REQUEST, kMainRequestFinishSmallTasks, std::move(L));
}

// ---- Tasks posted to the main thread by ticket

static_assert(kMsgMakerSMIMETaskCode == kMainRequestRunTicket, "the message makers post their tasks by ticket");

void AddMainThreadTicketRunner(std::function<bool(std::uintptr_t Ticket)> Runner) {
  std::lock_guard<std::mutex> g(TicketRunners().Lock);
  TicketRunners().Runners.push_back(std::move(Runner));
}

bool RunMainThreadTicket(std::uintptr_t Ticket) {
  if (RunPostedMsgMakerTask(Ticket)) return true;
  std::vector<std::function<bool(std::uintptr_t)>> runners;
  {
    std::lock_guard<std::mutex> g(TicketRunners().Lock);
    runners = TicketRunners().Runners;
  }
  for (const auto &run : runners)
    if (run(Ticket)) return true;
  return false;
}

// ---- The interim main-thread target

void InstallTaskExecMainThreadTarget() {
  if (MainTarget().Wnd) return;
  MainTarget().Wnd = AllocateMessageTarget(MainTargetHandler);
  MainWindowServices().PostToMainWindow = [](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    PostTaskExecMessage(MainTarget().Wnd, Msg, W, L);
  };
}

void RemoveTaskExecMainThreadTarget() {
  if (!MainTarget().Wnd) return;
  DeallocateMessageTarget(MainTarget().Wnd);
  MainTarget().Wnd = 0;
  for (TSmallTask *T : MainTarget().Pending) delete T;
  MainTarget().Pending.clear();
  ResetHookTable(MainWindowServices(), &TMainWindowServices::PostToMainWindow);
}

std::size_t PendingSmallTaskCount() { return MainTarget().Pending.size(); }

void FreeFinishedSmallTasks() {
  auto &P = MainTarget().Pending;
  for (std::size_t i = 0; i < P.size();) {
    if (P[i]->Terminated()) {
      delete P[i];
      P.erase(P.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

bool IsTaskExecMessage(std::uint32_t Msg, WPARAM W) {
  return (Msg == WM_MAIN_REQUEST &&
          (W == kMainRequestRunSmallTask || W == kMainRequestFinishSmallTasks || W == kMainRequestRunTicket)) ||
         Msg == WM_RUN_CONTENT_ACTION;
}

bool IsTaskExecObjectMessage(std::uint32_t Msg, WPARAM W) {
  return (Msg == WM_MAIN_REQUEST && (W == kMainRequestRunSmallTask || W == kMainRequestFinishSmallTasks)) ||
         Msg == WM_RUN_CONTENT_ACTION;
}

void PostTaskExecMessage(HWND Wnd, std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
  if (IsTaskExecObjectMessage(Msg, W)) {
    std::unique_ptr<TObject> obj(reinterpret_cast<TObject *>(L));
    PostMessageSafe(Wnd, Msg, W, 0, std::move(obj));  // freed when it cannot be delivered
  } else {
    PostMessageSafe(Wnd, Msg, W, static_cast<LPARAM>(L));
  }
}

bool HandleTaskExecMainThreadMessage(TWindowMessage &M) {
  const bool timer = M.Msg == WM_TIMER && M.WParam == kTaskSweepTimerId;
  if (!timer && !IsTaskExecMessage(M.Msg, M.WParam)) return false;
  try {
    if (timer) {
      SweepPending(M.Wnd);
    } else if (M.Msg == WM_MAIN_REQUEST && M.WParam == kMainRequestRunTicket) {
      RunMainThreadTicket(static_cast<std::uintptr_t>(M.LParam));
    } else if (M.Msg == WM_MAIN_REQUEST && M.WParam == kMainRequestRunSmallTask) {
      if (auto *T = dynamic_cast<TSmallTask *>(M.Object.get())) T->_Execute();
    } else if (M.Msg == WM_MAIN_REQUEST && M.WParam == kMainRequestFinishSmallTasks) {
      if (auto *L = dynamic_cast<TSmallTaskList *>(M.Object.get())) {
        auto &P = MainTarget().Pending;
        P.insert(P.end(), L->Tasks.begin(), L->Tasks.end());
        L->Tasks.clear();
        SweepPending(M.Wnd);
        if (!P.empty()) SetTimer(M.Wnd, kTaskSweepTimerId, 100);
      }
    } else if (M.Msg == WM_RUN_CONTENT_ACTION) {
      if (auto *C = dynamic_cast<TMainThreadCall *>(M.Object.get())) C->Run();
    }
  } catch (const std::exception &e) {
    WriteExLog(u"TaskExec", u"MainThreadRequest", &e);
  }
  return true;
}

#include "net/tasks/pop3_task_hooks.h"

PL_HOOK_TABLE(TPop3TaskHooks, Pop3TaskHooks)

// ---- Replacing an account's folders under the runs

namespace {

void CollectFolders(TMailFolder *F, TOldFolders &Old) {
  if (!F || Old.count(F)) return;
  Old[F] = TOldFolder{F->UID1(), F->UID2(), F->FullDisplayName()};
  for (int i = 0; i < F->Count(); ++i) CollectFolders(F->GetSubfolder(i), Old);
}

// Whether an action that started (running now, or waiting for its commands
// to report) keeps one of the folders; under the registry lock.
bool RunningOnLocked(const std::vector<std::shared_ptr<TTaskExecutorData>> &Live, const TOldFolders &Old) {
  for (const auto &d : Live) {
    for (TMailFolder *F : d->fCurrentFolders)
      if (F && Old.count(F)) return true;
    std::lock_guard<std::mutex> w(d->fWaitListCS);
    for (TMailMessageAction *T : d->fWaitList)
      if (KeepsOneOf(T, Old)) return true;
  }
  return false;
}

struct TQueuedOnOld {
  std::shared_ptr<TTaskExecutorData> Run;
  TMailMessageAction *Task;  // looked at under the registry lock only (a stopped run frees it)
  std::u16string Keyword;
  std::vector<TMailFolder *> Kept;
};

}  // namespace

void ReplaceFoldersUnderTasks(TUser &U, const std::function<void()> &Replace, std::uint32_t AWaitMs) {
  TOldFolders old;
  CollectFolders(U.Folders, old);
  for (TMailFolder *F : U.fDeletedFolders) CollectFolders(F, old);
  // Until the runs are held, actions on the folders wait to start (for the
  // wait's length at most).
  TSoftHold soft{&old, GetTickCount64() + AWaitMs};
  {
    std::lock_guard<std::mutex> g(Runs().Lock);
    Runs().Soft.push_back(&soft);
  }
  // Lets go of the soft hold and, once taken, of the runs.
  struct TRelease {
    TSoftHold *Soft;
    bool Held = false, Done = false;
    void operator()() {
      if (Done) return;
      Done = true;
      {
        std::lock_guard<std::mutex> g(Runs().Lock);
        std::erase(Runs().Soft, Soft);
        if (Held) --Runs().Held;
      }
      Runs().Open.notify_all();
    }
    ~TRelease() { (*this)(); }
  } release{&soft};
  // The runs are held once no action on the folders runs; the waiting actions
  // on them are noted then, while the folders still live (an action queued
  // later has new objects already).
  std::vector<TQueuedOnOld> queued;
  std::vector<std::shared_ptr<TTaskExecutorData>> live;
  auto hold = [&](bool Anyway) {
    std::lock_guard<std::mutex> g(Runs().Lock);
    live = LiveRunsLocked();
    if (!Anyway && RunningOnLocked(live, old)) return false;
    ++Runs().Held;
    release.Held = true;
    for (auto &d : live)
      for (std::size_t i = d->fNext; i < d->fTasks.size(); ++i)
        if (!d->fDropped.count(d->fTasks[i]) && KeepsOneOf(d->fTasks[i], old))
          queued.push_back({d, d->fTasks[i], d->fTasks[i]->Keyword(), d->fTasks[i]->KeptFolders()});
    return true;
  };
  // What the running actions deliver meanwhile reaches the main thread.
  // An action kept back past its wait may start and is waited for as long.
  if (!hold(false)) DispatchingWait([&] { return hold(false); }, 2 * AWaitMs);
  if (!release.Held) {
    WriteExLog(u"TaskExec", u"ReplaceFoldersUnderTasks: an action on the folders did not end in time");
    hold(true);
  }
  live.clear();
  std::unordered_map<TMailFolder *, TMailFolder *> anew;  // the old folders the waiting actions keep
  for (const TQueuedOnOld &Q : queued)
    for (TMailFolder *F : Q.Kept)
      if (old.count(F)) anew[F] = nullptr;
  Replace();
  // Looked up before the registry is locked (the look-ups take the accounts'
  // locks).
  for (auto &[F, now] : anew) {
    const TOldFolder &o = old.at(F);
    if (o.UID1 || o.UID2) now = U.FindFolderByID(false, o.UID1, o.UID2);
    if (!now && !o.Path.empty()) now = FindFolderByPath(o.Path, &U);
  }
  auto rebind = [&](TMailFolder *F) -> TMailFolder * {
    auto it = anew.find(F);
    return it == anew.end() ? F : it->second;
  };
  {
    std::lock_guard<std::mutex> g(Runs().Lock);
    for (TQueuedOnOld &Q : queued) {
      TTaskList &tasks = Q.Run->fTasks;
      auto it = std::find(tasks.begin() + static_cast<std::ptrdiff_t>(Q.Run->fNext), tasks.end(), Q.Task);
      if (it == tasks.end()) continue;  // its run was stopped meanwhile
      std::u16string gonePath;
      for (TMailFolder *F : Q.Task->KeptFolders())
        if (auto o = old.find(F); o != old.end() && !rebind(F)) gonePath = o->second.Path;
      if (gonePath.empty() && Q.Task->RebindFolders(rebind)) continue;
      Q.Run->fDropped[Q.Task] = FormatW(GetLngString(6991), {Q.Keyword, gonePath});
    }
  }
}
