/*
 * Passes the reports of tasks and carriers to an updater and manages the updater's life by a use
 * count. A report goes from the task through the virtual GetUpdater to the updater, which stores
 * it, or to a repeater, which hands it on to its own target. The task's base class keeps no
 * updater, so its reports vanish until a descendant overrides GetUpdater. Holders pair IncUse with
 * DecUse, and the DecUse that takes the count from 1 to 0 deletes the object, so a holder must not
 * touch the updater after its own DecUse.
 */
#include "foundation/small_tasks.h"

#include "foundation/exceptions.h"
#include "foundation/report_except.h"

namespace {

// Ends a use from a destructor, where nothing may escape: a count that is
// already spent goes to the exception log instead.
void DropUseQuietly(TTaskUpdater *AUpdater, const char16_t *Place) {
  if (!AUpdater) return;
  try {
    AUpdater->DecUse();
  } catch (const std::exception &E) {
    WriteExLog(u"HUtils", Place, &E);
  }
}

}  // namespace

// --- TSmallTask ---

void TSmallTask::MainAction() {}

// fetch_add returns the old count, so just the call that finds 0 gets past the test, while later
// ones find 1 or more and return. The count rises even without an updater, so one set after the
// first call is never told of the start. An early return does not mean that another thread's
// TaskStarted has ended.
void TSmallTask::NotifyStart() {
  if (fStartCounter.fetch_add(1) + 1 != 1) return;
  if (TTaskUpdater *U = GetUpdater()) U->TaskStarted(this);
}

void TSmallTask::NotifyFinish() {
  if (fFinishCounter.fetch_add(1) + 1 != 1) return;
  if (TTaskUpdater *U = GetUpdater()) U->TaskFinished(this);
}

void TSmallTask::_Execute() { MainAction(); }

bool TSmallTask::ExecOnExit() { return false; }

bool TSmallTask::Terminate() { return false; }

bool TSmallTask::Terminated() { return true; }

void TSmallTask::SetUpdater(TTaskUpdater *) {}

TTaskUpdater *TSmallTask::GetUpdater() { return nullptr; }

bool TSmallTask::NeedsGUIThread() const { return false; }

bool TSmallTask::NeedsToBeReleased() { return false; }

void TSmallTask::UpdateInt(std::int32_t AIndex, std::int64_t V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdateInt(this, AIndex, V);
}

void TSmallTask::UpdateStr(std::int32_t AIndex, const std::u16string &V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdateStr(this, AIndex, V);
}

void TSmallTask::UpdatePtr(std::int32_t AIndex, void *V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdatePtr(this, AIndex, V);
}

void TSmallTask::UpdateData(std::int32_t AIndex, void *V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdateData(this, AIndex, V);
}

// --- TTaskUpdater ---

void TTaskUpdater::UpdateInt(TObject *, std::int32_t AIndex, std::int64_t AValue) { SetInt64(AIndex, AValue); }

void TTaskUpdater::UpdateData(TObject *, std::int32_t, void *) {}

// The sender is not stored, so two tasks reporting under the same index share one entry.
void TTaskUpdater::UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &AValue) { SetWStr(AIndex, AValue); }

void TTaskUpdater::UpdatePtr(TObject *, std::int32_t AIndex, void *AValue) { SetPtr(AIndex, AValue); }

void TTaskUpdater::PostError(TObject *, std::int32_t, const std::u16string &) {}

void TTaskUpdater::TaskStarted(TObject *) {}

void TTaskUpdater::TaskFinished(TObject *) {}

// Frees a stream the caller may have passed in, so that null tells it none was given.
void TTaskUpdater::TaskRequestStream(TObject *, TObject *, std::unique_ptr<TStream> &OutStream) { OutStream.reset(); }

void TTaskUpdater::TaskGotStream(TObject *, TObject *, std::unique_ptr<TStream> &) {}

bool TTaskUpdater::TaskGotFile(TObject *, TObject *, const std::u16string &) { return false; }

bool TTaskUpdater::CheckStop() { throw Exception("TTaskUpdater.CheckStop is not implemented"); }

void TTaskUpdater::IncUse() { fUseCount.fetch_add(1); }

void TTaskUpdater::DecUse() {
  // A count that is already 0 is never taken below it: the updater is either
  // gone or was never held, and a later holder must still be able to free it.
  std::int32_t Current = fUseCount.load();
  // A failed exchange loads the present count into Current, so the test for 0 is made again before
  // each try. With two holders leaving at once, one takes 2 to 1 and the other, retrying, 1 to 0.
  do {
    if (Current <= 0) throw Exception("TTaskUpdater.DecUse: negative reference counter, already destroyed!");
  } while (!fUseCount.compare_exchange_weak(Current, Current - 1));
  // Current is the count before this call's decrement, so a single caller sees 1 here.
  if (Current == 1) delete this;
}

void TTaskUpdater::Destroy() {
  if (fUseCount.load() != 0) throw Exception("Trying to destroy TTaskUpdater while it is in use");
  delete this;
}

// --- TTaskUpdateRepeater ---

TTaskUpdateRepeater::TTaskUpdateRepeater(TTaskUpdater *AUpdater) : fUpdater(AUpdater) {
  if (fUpdater) fUpdater->IncUse();
}

TTaskUpdateRepeater::~TTaskUpdateRepeater() { DropUseQuietly(fUpdater, u"TTaskUpdateRepeater.Destroy"); }

void TTaskUpdateRepeater::SetUpdater(TTaskUpdater *AUpdater) {
  // The new use first: when the old and the new target are one, or the new
  // one is held only through the old one, it must not be freed in between.
  if (AUpdater) AUpdater->IncUse();
  // The field changes before the old use ends, because DecUse may free the old target and can
  // throw.
  TTaskUpdater *Old = fUpdater;
  fUpdater = AUpdater;
  if (Old) Old->DecUse();
}

TObject *TTaskUpdateRepeater::SubstituteTask(TObject *ATask) { return ATask; }

void TTaskUpdateRepeater::UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) {
  if (fUpdater) fUpdater->UpdateInt(SubstituteTask(ATask), AIndex, AValue);
}

void TTaskUpdateRepeater::UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) {
  if (fUpdater) fUpdater->UpdateStr(SubstituteTask(ATask), AIndex, AValue);
}

void TTaskUpdateRepeater::UpdatePtr(TObject *ATask, std::int32_t AIndex, void *AValue) {
  if (fUpdater) fUpdater->UpdatePtr(SubstituteTask(ATask), AIndex, AValue);
}

void TTaskUpdateRepeater::PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) {
  if (fUpdater) fUpdater->PostError(SubstituteTask(ATask), ACode, AError);
}

// Start, finish and the two stream calls pass ATask on as it is; SubstituteTask applies to values,
// errors and files.
void TTaskUpdateRepeater::TaskStarted(TObject *ATask) {
  if (fUpdater) fUpdater->TaskStarted(ATask);
}

void TTaskUpdateRepeater::TaskFinished(TObject *ATask) {
  if (fUpdater) fUpdater->TaskFinished(ATask);
}

void TTaskUpdateRepeater::TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (fUpdater) fUpdater->TaskRequestStream(ATask, AData, OutStream);
}

void TTaskUpdateRepeater::TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (fUpdater) fUpdater->TaskGotStream(ATask, AData, OutStream);
}

bool TTaskUpdateRepeater::TaskGotFile(TObject *ATask, TObject *AData, const std::u16string &AFileName) {
  return fUpdater ? fUpdater->TaskGotFile(SubstituteTask(ATask), AData, AFileName) : false;
}

// Without a target it answers rather than throwing as the base class does.
bool TTaskUpdateRepeater::CheckStop() { return fUpdater ? fUpdater->CheckStop() : false; }

// --- TUpdaterCarrier ---

TUpdaterCarrier::~TUpdaterCarrier() {
  TTaskUpdater *Old = fUpdater;
  // Cleared first, so that code run while the old updater goes finds no updater here.
  fUpdater = nullptr;
  DropUseQuietly(Old, u"TUpdaterCarrier.Destroy");
}

void TUpdaterCarrier::SetUpdater(TTaskUpdater *Value) {
  if (Value == fUpdater) return;
  TTaskUpdater *Old = fUpdater;
  fUpdater = Value;
  // The new use comes before the old one ends, so an updater kept alive just through the old one
  // survives the switch.
  if (fUpdater) fUpdater->IncUse();
  if (Old) Old->DecUse();
}

TTaskUpdater *TUpdaterCarrier::GetUpdater() { return fUpdater; }

void TUpdaterCarrier::UpdateInt(std::int32_t AIndex, std::int64_t V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdateInt(this, AIndex, V);
}

void TUpdaterCarrier::UpdateStr(std::int32_t AIndex, const std::u16string &V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdateStr(this, AIndex, V);
}

void TUpdaterCarrier::UpdatePtr(std::int32_t AIndex, void *V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdatePtr(this, AIndex, V);
}

void TUpdaterCarrier::UpdateData(std::int32_t AIndex, void *V) {
  if (TTaskUpdater *U = GetUpdater()) U->UpdateData(this, AIndex, V);
}
