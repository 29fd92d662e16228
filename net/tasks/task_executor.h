#pragma once
// The task executor: runs lists of message actions on a pool of worker
// threads that are reused from one run to the next, with an optional observer
// (a hooker) and an optional progress window. It also offers the two ways by
// which background code gets work done on the main thread: running a
// callback there and waiting for it (SyncExec), and handing small tasks to the
// main thread to be finished there (FinishSmallTask(s)).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/small_tasks.h"
#include "foundation/task_finisher.h"
#include "model/msg_actions.h"

using TTaskList = std::vector<TMailMessageAction *>;

// Window messages: the main window's request WM_MAIN_REQUEST (code in the first parameter:
// 0x25 run a small task and free it, 0x38 finish a list of small tasks), a
// content action run on the main thread, and the progress window's own.
inline constexpr WPARAM kMainRequestRunSmallTask = 0x25;
inline constexpr WPARAM kMainRequestFinishSmallTasks = 0x38;
// 0x29: a task that must run on the main thread, posted as a ticket (never a
// pointer) by the unit that waits for it. Each such unit registers a runner
// that answers whether the ticket was its own; the message makers' runner
// is built in.
inline constexpr WPARAM kMainRequestRunTicket = 0x29;
void AddMainThreadTicketRunner(std::function<bool(std::uintptr_t Ticket)> Runner);
// Hands the ticket to the runner that knows it; false when none does (its
// waiter gave up, or it ran already). Main thread.
bool RunMainThreadTicket(std::uintptr_t Ticket);
inline constexpr std::uint32_t WM_RUN_CONTENT_ACTION = 3177;
inline constexpr std::uint32_t WM_TEP_RUN_ENDED = 1247;
inline constexpr std::uint32_t WM_TEP_FREE_OBJECT = 1248;
inline constexpr std::uint32_t WM_TEP_ACTION_FINISHED = 1251;

// The progress a run's worker shares with its window, under the progress
// lock. A text of a single carriage return means: clear it.
struct TTaskExecRecord {
  std::int64_t Completed = 0;
  std::u16string MsgText, CaptionText;
};
TPellamCriticalSection &TaskExecProgressLock();

enum TMsgTaskExecMode : int { mtemExecute = 0 };

// An observer of one run, shared by use counts (the last DecUse frees it).
class TTaskExecHooker : public TDataContainer {
public:
  TTaskExecHooker() = default;
  const char *ClassName() const override { return "TTaskExecHooker"; }

  // Subclasses put their tasks into the list.
  virtual void FillTaskList(TTaskList &AList);
  virtual void TaskError(TObject *ATask, std::int32_t ACode, const std::u16string &AError);
  virtual void TaskFinished(TObject *ATask);
  virtual void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream);
  virtual void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream);
  virtual std::int32_t TaskGotFile(TObject *ATask, TObject *AData, const std::u16string &AFileName);
  virtual void ExecStarted();
  virtual void ExecShow();
  virtual void ExecCancelled();
  virtual void ExecFinished();
  virtual bool StopThreadOnFinish();

  void IncUse();
  // Frees the hooker at 0; below 0 raises "TTaskExecHooker.DecUse negative reference counter".
  void DecUse();
  // Frees a hooker nobody holds; one in use raises "TTaskExecHooker.Destroy while it is in use".
  void Destroy();
  std::int32_t UseCount() const { return fUseCount.load(); }

  // Runs AEvent(AData) on the main thread and waits for it (or for the stop event).
  void SyncExec(TObject *AData, const std::function<void(TObject *)> &AEvent);

  // The run's stop event, given by the processor that uses the hooker.
  std::shared_ptr<TPellamEvent> fStopEvent;

protected:
  ~TTaskExecHooker() override = default;

private:
  std::unique_ptr<TPellamEvent> fWaitEvent;
  std::atomic<std::int32_t> fUseCount{0};
};

// Runs Event(Data) when it runs, then sets SyncE; dropped undone, it sets
// SyncE too, so that nobody waits for work that will not come.
class TSimpleTaskExecutor : public TSmallTask {
public:
  TSimpleTaskExecutor(TObject *AData, TEventHandle ASyncE, std::function<void(TObject *)> AEvent)
      : Data(AData), SyncE(std::move(ASyncE)), Event(std::move(AEvent)) {}
  ~TSimpleTaskExecutor() override;
  const char *ClassName() const override { return "TSimpleTaskExecutor"; }
  void MainAction() override;

  TObject *Data;
  TEventHandle SyncE;
  std::function<void(TObject *)> Event;
};

// A small task executed on the main thread for a waiting worker (3177);
// the event is set when it ran or was dropped.
class TMainThreadCall : public TObject {
public:
  TMainThreadCall(TSmallTask *ATask, TEventHandle ADone) : fTask(ATask), fDone(std::move(ADone)) {}
  ~TMainThreadCall() override;
  void Run();

private:
  TSmallTask *fTask;  // not owned
  TEventHandle fDone;
};
// Executes the task on the main thread (at once when called there) and waits for it.
void SendSmallTaskToMainThread(TSmallTask *ATask);

// The base of task updaters whose callbacks must run on the main thread.
class TSyncTaskUpdater : public TTaskUpdater {
public:
  const char *ClassName() const override { return "TSyncTaskUpdater"; }
  bool CheckStop() override;
  void SyncExec(TObject *AData, const std::function<void(TObject *)> &AEvent);
  std::shared_ptr<TPellamEvent> fStopEvent;

protected:
  ~TSyncTaskUpdater() override = default;

private:
  std::unique_ptr<TPellamEvent> fWaitEvent;
};

// What a caller hands to a pool thread for one run.
struct TTaskExecStart {
  TTaskExecHooker *Hooker = nullptr;  // a use is taken for the run
  TMsgTaskExecMode Mode = mtemExecute;
  std::unique_ptr<TObject> ControlObject;  // freed when the run ends
  std::shared_ptr<TPellamEvent> StopEvent;
  std::shared_ptr<TTaskExecRecord> Record;
  TTaskList Tasks;  // copied; the run owns the tasks
};

// Takes an idle pool thread (or makes one) for a run and starts it.
void StartTaskExecRun(TTaskExecStart AStart);

class TUser;
// How long a replacement of an account's folders waits for the actions
// running on them.
inline constexpr std::uint32_t kTaskFolderReplaceWaitMs = 30000;
// Code of the error a run hears for an action dropped because its folder went.
inline constexpr std::int32_t kTaskErrFolderGone = -7;
// Makes an account's folder objects anew (Replace frees the old ones) while
// the runs hold their message actions: no run starts an action meanwhile, the
// actions running on the account's folders end first (waited for with
// messages delivered; one that would start on them meanwhile is kept back
// AWaitMs at most, so that a main thread waiting for it goes on, and the
// whole wait lasts twice that at most), then Replace runs and the actions
// still waiting move to the new objects (found by the folder's ID, else its
// path). One whose folder is gone is not run: its run hears the error
// kTaskErrFolderGone, the log gets a line, and it finishes as dropped.
void ReplaceFoldersUnderTasks(TUser &U, const std::function<void()> &Replace,
                              std::uint32_t AWaitMs = kTaskFolderReplaceWaitMs);

// Stamps the next value of the program-wide run counter into every task's
// GroupTag and answers the sum of their message counts.
std::int64_t StampTaskRun(const TTaskList &ATasks);

// A run without a window; it frees itself when the run ends (reporting
// ExecFinished to its hooker) or at once when there is nothing to run.
class TInvisibleTaskExecProcessor : public TObject {
public:
  TInvisibleTaskExecProcessor() = default;
  ~TInvisibleTaskExecProcessor() override;
  void AddTasks(const TTaskList &ATasks);
  void SetHooker(TTaskExecHooker *AHooker);
  // Starts the run; the object then belongs to the run.
  void Start();

private:
  TTaskList fTasks;
  bool fHasList = false;
  std::int64_t fTotalMsgs = 0;
  TTaskExecHooker *fHooker = nullptr;
  TMsgTaskExecMode fMode = mtemExecute;
};

// Starts a run of the tasks and the hooker without a window; nothing without both.
void RunTasksInvisible(HWND Owner, TTaskList *AList, TTaskExecHooker *AHooker);
void RunHookerInvisible(HWND Owner, TTaskExecHooker *AHooker);
void RunTaskListInvisible(HWND Owner, TTaskList AList);

enum : std::uint32_t { emaWait = 1, emaKeep = 2 };
// Runs one message action without a window. emaWait: wait until it has
// finished (on the main thread dispatching messages, with the hourglass after
// 200 ms and a progress window after one second); emaKeep: the caller frees
// the action afterwards. Without emaKeep the action is freed.
void ExecMailAction(TMailMessageAction *AAction, std::uint32_t AFlags);

// Frees a terminated small task, else hands it to the main thread to finish.
void FinishSmallTask(TSmallTask *ATask);
// Executes the task, then FinishSmallTask; nullptr does nothing.
void ExecuteSmallTask(TSmallTask *ATask);
// Hands the tasks to the main thread to finish.
void FinishSmallTasks(std::vector<TSmallTask *> AList);

// A list of small tasks travelling to the main thread (3071 code 0x38).
class TSmallTaskList : public TObject {
public:
  ~TSmallTaskList() override;
  std::vector<TSmallTask *> Tasks;
};

// What the executor needs of the windows (the progress window comes with the
// Qt side; without it the wait goes on dispatching messages).
struct TTaskExecUiHooks {
  // The hourglass cursor on or off.
  std::function<void(bool Busy)> SetBusyCursor = [](bool Busy) {
    if (auto P = GetMessageBoxPresenter()) P->SetBusyCursor(Busy);
  };
  // Shows a locked progress window for the action (stored as its value 477
  // under TaskDoneCS) modally until it finished; Done answers whether it has.
  std::function<void(TMailMessageAction *Action, const std::function<bool()> &Done)> ShowLockedProgress =
      [](TMailMessageAction *, const std::function<bool()> &Done) { DispatchingWait(Done, INFINITE); };
};
TTaskExecUiHooks &TaskExecUiHooks();

// The pool: threads now, and those idle.
std::size_t TaskExecPoolCount();
std::size_t TaskExecPoolIdleCount();
// Ends every pool thread (waiting for runs in progress); the pool can be used again.
void ShutdownTaskExecPool();

// The main thread's handler of 3071 (codes 0x25, 0x29, 0x38) and 3177 while
// there is no main window (before it is made, after it went, the headless
// core): registers its target and points the main window's post at it. Main
// thread; a second call does nothing.
void InstallTaskExecMainThreadTarget();
// Removes it again (tests) and frees the small tasks still waiting.
void RemoveTaskExecMainThreadTarget();
// Small tasks waiting on the main thread to be finished.
std::size_t PendingSmallTaskCount();
// Frees at once the small tasks held on the main thread that have finished
// (what the sweep timer would do next); main thread only.
void FreeFinishedSmallTasks();

// The messages above as any window of the main thread takes them (the main
// window's own handler calls this first): runs the work, keeps the unfinished
// small tasks and sweeps them on the window's timer kTaskSweepTimerId; true
// when M was one of them (its object is freed with the message).
inline constexpr WPARAM kTaskSweepTimerId = 0x5357;
bool HandleTaskExecMainThreadMessage(TWindowMessage &M);
// Whether a message is one of them, and whether its LParam is an object that
// travels owned by the message; posts one so to Wnd.
bool IsTaskExecMessage(std::uint32_t Msg, WPARAM W);
bool IsTaskExecObjectMessage(std::uint32_t Msg, WPARAM W);
void PostTaskExecMessage(HWND Wnd, std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L);
