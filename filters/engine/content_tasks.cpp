/*
 * Carries a task from any thread to the main thread and its outcome back. Exec runs the task in
 * place on the main thread or when no main window exists; otherwise it files the task under a
 * ticket, posts the ticket and sleeps. RunPostedFilterTask looks the ticket up and runs the task,
 * whose SetEvent wakes the sleeper.
 */
#include "filters/engine/content_tasks.h"

#include <map>

#include "model/content_loader.h"
#include "model/model_services.h"
#include "model/security_objects.h"
#include "net/tasks/task_executor.h"

namespace {
struct TPostedFilterTasks {
  std::mutex Lock;
  std::map<std::uintptr_t, TAsyncSmallTask *> Tasks;
};
TPostedFilterTasks &Posted() {
  static TPostedFilterTasks P;
  return P;
}
}  // namespace

void TAsyncSmallTask::SetEvent() {
  std::lock_guard<std::mutex> g(fLock);
  fDone = true;
  // Notifying under the lock keeps the waiter from returning, and perhaps destroying the task,
  // while fCond is still in use here.
  fCond.notify_all();
}

void TAsyncSmallTask::_Execute() {
  try {
    TSmallTask::_Execute();
  } catch (...) {
    {
      std::lock_guard<std::mutex> g(fLock);
      fError = std::current_exception();
    }
    SetEvent();
    throw;
  }
  SetEvent();
}

void TAsyncSmallTask::Exec() {
  TMainWindowServices &W = MainWindowServices();
  if (W.IsMainThread() || !W.MainWindowExists()) {
    _Execute();
    return;
  }
  std::uintptr_t ticket;
  {
    std::lock_guard<std::mutex> g(Posted().Lock);
    ticket = NewMainThreadTicket();
    // Filed before the post, or the main thread could look for a ticket not yet in the map.
    Posted().Tasks[ticket] = this;
  }
  W.PostToMainWindow(kFilterTaskRequest, kFilterTaskCode, ticket);
  std::unique_lock<std::mutex> l(fLock);
  // The fDone test covers a task that ended before the wait began, and spurious wakeups.
  fCond.wait(l, [this] { return fDone; });
  if (fError) std::rethrow_exception(fError);
}

bool RunPostedFilterTask(std::uintptr_t Ticket) {
  TAsyncSmallTask *T = nullptr;
  {
    std::lock_guard<std::mutex> g(Posted().Lock);
    auto it = Posted().Tasks.find(Ticket);
    if (it == Posted().Tasks.end()) return false;
    T = it->second;
    // Erased before the run, so a ticket runs its task once.
    Posted().Tasks.erase(it);
  }
  try {
    T->_Execute();
  } catch (...) {
    // Kept by the task for the waiting thread, which raises it again.
  }
  return true;
}

void TVerifyContentTask::MainAction() {
  if (Content) Content->Verify(HasSignature, SignedOK);
}

void TDecryptContentTask::MainAction() {
  if (!Content || !Stream) return;
  IsEncrypted = true;
  try {
    Content->Decrypt(*Stream, MustBS, HasSignature, SignedOK);
  } catch (const EMS_NotEncrypted &) {
    // Plain content is a result, not a failure, so this exception does not reach the caller of
    // Exec.
    IsEncrypted = false;
  }
}

namespace {
// The main-thread target hands the tickets of the filters' tasks here.
const bool gFilterTicketRunner = (AddMainThreadTicketRunner(RunPostedFilterTask), true);
}  // namespace
