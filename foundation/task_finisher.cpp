/*
 * Takes snapshots of the work still running at program exit and drives the finisher dialog's state
 * from them. Update gathers Connection Centre tasks, jobs and storing threads into TaskList and
 * sets ModalResult to mrOk when nothing is left. OKClick updates first, asks the Connection Centre
 * to stop if that update said so, then either starts the countdown or closes. The record classes
 * compare entries by what they stand for.
 */
#include "foundation/task_finisher.h"

#include "foundation/hook_tables.h"

#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/running_jobs.h"
#include "foundation/text_format.h"

PL_HOOK_TABLE(TShutdownServices, ShutdownServices)

bool TMailConnectionCentreTaskRecord::IsEqual(const TTaskRecord *Other) const {
  auto *o = dynamic_cast<const TMailConnectionCentreTaskRecord *>(Other);
  // A null Other or a record of another class makes the cast give null, so both compare as
  // unequal.
  return o && o->fTask == fTask;
}

bool TJobRecord::IsEqual(const TTaskRecord *Other) const {
  auto *o = dynamic_cast<const TJobRecord *>(Other);
  return o && o->fCaption == fCaption;
}

TPopStoreTask::TPopStoreTask(const TStoringThread &T) : fTask(T.Thread) {
  fCaption = FormatW(GetLngString(2773), {T.AccountName});
}

bool TPopStoreTask::IsEqual(const TTaskRecord *Other) const {
  auto *o = dynamic_cast<const TPopStoreTask *>(Other);
  return o && o->fTask == fTask;
}

bool TTaskFinisherState::Update() {
  auto snapshot = std::make_unique<std::vector<std::unique_ptr<TTaskRecord>>>();
  // OKQuit is called only when a Connection Centre exists; without this reset, the answer of an
  // earlier update would outlive the Centre.
  fNeedDisconnect = false;
  if (TShutdownConnectionCentre *cc = ShutdownServices().ConnectionCentre()) {
    std::vector<TShutdownTask> tasks;
    cc->OKQuit(fNeedDisconnect, tasks);
    for (const TShutdownTask &t : tasks) snapshot->push_back(std::make_unique<TMailConnectionCentreTaskRecord>(t));
  }
  // The jobs lock and the storing-threads lock are taken one after the other.
  for (const std::u16string &job : RunningImports()) snapshot->push_back(std::make_unique<TJobRecord>(job));
  for (const TStoringThread &t : ShutdownServices().StoringThreads())
    snapshot->push_back(std::make_unique<TPopStoreTask>(t));

  // Every update makes fresh records, so two non-empty snapshots never count as equal.
  const bool redraw = !TaskList || !snapshot->empty() || !TaskList->empty();
  // Read before the move below, which leaves snapshot null.
  const bool empty = snapshot->empty();
  TaskList = std::move(snapshot);
  if (empty) ModalResult = mrOk;
  return redraw;
}

void TTaskFinisherState::OKClick() {
  // Clears an earlier result first, because Update sets mrOk but never takes it back.
  ModalResult = mrNone;
  Update();
  if (fNeedDisconnect)
    if (TShutdownConnectionCentre *cc = ShutdownServices().ConnectionCentre())
      cc->DisconnectAllTasks(mtdGracefulWhenCurrentFinished);
  if (Graceful) {
    InProgress = true;
    UpdateInterval = 500;
    ShutdownTimer = true;
    CancelEnabled = false;
    // With the box cleared, a second OK takes the else branch and closes at once instead of
    // starting the wait again.
    Graceful = false;
    GracefulEnabled = false;
    if (TaskList && !TaskList->empty()) AbortingText = true;
  } else {
    ModalResult = mrOk;
  }
}

void TTaskFinisherState::LaterClick() {
  PostMessageSafe(ShutdownServices().MainWindow(), WM_MAIN_REQUEST, kRequestExitWhenIdle, 1);
  ModalResult = mrCancel;
}

void TTaskFinisherState::ShutdownTick() {
  if (Time < 2) ModalResult = mrOk;
  else --Time;
}

std::vector<std::u16string> TTaskFinisherState::Captions() const {
  std::vector<std::u16string> out;
  if (TaskList)
    for (const auto &r : *TaskList) out.push_back(r->Caption());
  return out;
}

// Connection Centre tasks do not hold up this wait.
bool ExitWaitDone() { return ShutdownServices().StoringThreads().empty() && !HasRunningImports(); }
