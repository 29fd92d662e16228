/*
 * Runs folder actions on a worker that outlives the object which started it. The constructor
 * points the actions at one container, and Start hands them to RunFolderActionList.
 * ExecuteFldTaskThread and WaitFldTaskThreads share a list of runs, guarded by one mutex.
 */
#include "msgbase/fld_task_thread.h"

#include <mutex>

#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"

namespace {

std::mutex &RunsLock() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<TFolderActionRun>> &Runs() {
  static std::vector<std::shared_ptr<TFolderActionRun>> r;
  return r;
}

}  // namespace

TFldTaskExecThread::TFldTaskExecThread(std::vector<std::unique_ptr<TFolderAction>> Actions,
                                       std::unique_ptr<TDataContainer> Params)
    : fActions(std::move(Actions)), fParams(std::move(Params)) {
  for (auto &A : fActions)
    if (A) A->Params = fParams.get();
}

TFldTaskExecThread::~TFldTaskExecThread() = default;

std::shared_ptr<TFolderActionRun> TFldTaskExecThread::Start(TFolderActionUpdater Updater) {
  if (fRun) return fRun;
  std::vector<std::unique_ptr<TFolderAction>> List;
  for (auto &A : fActions)
    if (A) List.push_back(std::move(A));
  fActions.clear();
  // The worker holds its updater until it ends: the parameters travel with it.
  fRun = RunFolderActionList(std::move(List), [Keep = fParams, Updater](TMailFolder *F) {
    if (Updater) Updater(F);
  });
  return fRun;
}

void ExecuteFldTaskThread(std::unique_ptr<TFldTaskExecThread> T) {
  if (!T) return;
  std::shared_ptr<TFolderActionRun> R = T->Start();
  std::lock_guard<std::mutex> g(RunsLock());
  std::erase_if(Runs(), [](const std::shared_ptr<TFolderActionRun> &X) { return X->Done(); });
  Runs().push_back(std::move(R));
}

void WaitFldTaskThreads() {
  std::vector<std::shared_ptr<TFolderActionRun>> L;
  {
    std::lock_guard<std::mutex> g(RunsLock());
    // Swapping the list out lets the waiting happen without the lock, so new runs can be added
    // meanwhile; those are not waited for by this call.
    L.swap(Runs());
  }
  for (auto &R : L)
    if (!R->Wait()) {
      const Exception E(u"A folder task thread is still running");
      WriteExLog(u"FldTaskExecThread", u"Wait", &E);
    }
}
