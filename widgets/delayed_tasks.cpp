/*
 * Keeps small tasks until their time and runs them one after another on the calling thread. Add
 * stores a task, RunDue is driven by the timer or by the owner, and RunAtExit ends the work.
 * HandToDelayedRunner offers a task to the main window before it falls back on the process's
 * runner, which the shutdown step runs out and frees.
 */
#include "widgets/delayed_tasks.h"

#include <algorithm>
#include <exception>

#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"

TDelayedTaskRunner::TDelayedTaskRunner(TClock AClock, bool ATicking)
    : fClock(std::move(AClock)), fTicking(ATicking) {
  if (!fClock) fClock = [] { return static_cast<std::int64_t>(GetTickCount64()); };
}

TDelayedTaskRunner::~TDelayedTaskRunner() {
  // The window's callback holds this, so timer and window must go before the runner does.
  if (fTimerWnd) {
    KillTimer(fTimerWnd, 1);
    DeallocateMessageTarget(fTimerWnd);
  }
}

void TDelayedTaskRunner::Add(std::unique_ptr<TSmallTask> Task) {
  if (!Task) return;
  fTasks.push_back(std::move(Task));
  // The timer is made with the first task, so a ticking runner without tasks has no window.
  if (fTicking && !fTimerWnd && IsMainThread()) {
    fTimerWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_TIMER) RunDue();
      return 0;
    });
    SetTimer(fTimerWnd, 1, 1000);
  }
}

void TDelayedTaskRunner::Run(std::unique_ptr<TSmallTask> Task) {
  try {
    Task->NotifyStart();
    Task->_Execute();
    Task->NotifyFinish();
  } catch (const std::exception &E) {
    WriteExLog(u"delayed_tasks", u"TDelayedTaskRunner.Run", &E);
  }
}

int TDelayedTaskRunner::RunDue() {
  if (fRunning) return 0;  // a task that pumps messages does not run the others twice
  fRunning = true;
  int ran = 0;
  for (;;) {
    // Read anew each round, so a task that falls due while another runs is still taken in this
    // call.
    const std::int64_t now = fClock();
    auto due = fTasks.end();
    for (auto it = fTasks.begin(); it != fTasks.end(); ++it)
      if ((*it)->ExecTime <= now && (due == fTasks.end() || (*it)->ExecTime < (*due)->ExecTime)) due = it;
    if (due == fTasks.end()) break;
    std::unique_ptr<TSmallTask> task = std::move(*due);
    // Removed before it runs: the task may call Add, which would invalidate the iterator.
    fTasks.erase(due);
    Run(std::move(task));
    ++ran;
  }
  fRunning = false;
  return ran;
}

void TDelayedTaskRunner::RunAtExit() {
  // Working on a moved list keeps the loop valid if a task adds others meanwhile; tasks that do
  // not ask for exit are freed with this list.
  std::vector<std::unique_ptr<TSmallTask>> tasks = std::move(fTasks);
  fTasks.clear();
  std::stable_sort(tasks.begin(), tasks.end(), [](const auto &A, const auto &B) { return A->ExecTime < B->ExecTime; });
  for (auto &task : tasks)
    if (task->ExecOnExit()) Run(std::move(task));
}

namespace {

std::unique_ptr<TDelayedTaskRunner> gRunner;

void DoneDelayedTasks() {
  if (!gRunner) return;
  gRunner->RunAtExit();
  gRunner.reset();
}

TStartupRegistration gDoneDelayedTasks(DoneDelayedTasks, slmShutdown, 16480, u"DoneDelayedTasks");

}  // namespace

TDelayedTaskRunner &DelayedTasks() {
  if (!gRunner) gRunner = std::make_unique<TDelayedTaskRunner>(TDelayedTaskRunner::TClock(), true);
  return *gRunner;
}

void HandToDelayedRunner(std::unique_ptr<TSmallTask> Task) {
  if (!Task) return;
  TSmallTask *raw = Task.release();
  // An answer of true means the window has taken ownership; otherwise the pointer is wrapped again
  // below.
  if (MainWindowHooks().AddSmallTaskToMainForm(raw)) return;
  DelayedTasks().Add(std::unique_ptr<TSmallTask>(raw));
}
