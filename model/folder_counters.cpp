/*
 * Stores seven kinds of message count per folder, each as an own count and a sub-folder count, and
 * carries changes up to the account. SetCounter swaps the value under the folder lock, then
 * CounterChanged tells the watchers and passes the difference up with that lock released. Each
 * owner adds the difference to its sub-folder count, until a folder without an owner hands it to
 * the account or a folder that keeps its counts stops it.
 */
#include "model/folder_counters.h"

#include "foundation/hook_tables.h"

#include <mutex>

#include "model/account.h"
#include "model/folder.h"

// Built on first call, so a watcher can register regardless of the order in which static objects
// are initialised.
TWatcherList &FolderUnreadWatchers() {
  static TWatcherList L;
  return L;
}

TWatcherList &FolderReadWatchers() {
  static TWatcherList L;
  return L;
}

TWatcherList &FolderColorGroupWatchers() {
  static TWatcherList L;
  return L;
}

PL_HOOK_TABLE(TFolderTreeServices, FolderTreeServices)

namespace {

// The two ranges adjoin: own counts take 361 to 367 and sub-folder counts 368 to 374. Kind 1 is
// 362 and 369; an unchecked kind 7 would land on the sub-folder total.
constexpr std::int32_t kOwnBase = fldv::Total;       // 361 + kind
constexpr std::int32_t kSubBase = fldv::SubTotal;    // 368 + kind
constexpr int kKinds = 7;

bool ValidCounter(int Kind, int Which) { return Kind >= 0 && Kind < kKinds && (Which == 0 || Which == 1); }

std::int32_t CounterId(int Kind, int Which) { return (Which == 0 ? kOwnBase : kSubBase) + Kind; }

// Adds a difference to the account's counter of that kind and tells its listener.
void AddToAccountCounter(TUser *U, int Kind, std::int32_t Difference) {
  if (!U) return;
  {
    std::lock_guard<TPellamCriticalSection> g(U->CounterCS);
    U->fMessageCounters[Kind] += Difference;
  }
  // Called after CounterCS is released, so the listener does not run under that lock.
  if (U->OnChange) U->OnChange(U);
}

void PassUp(TMailFolder *F, int Kind, std::int32_t Difference) {
  if (F->Owner)
    F->Owner->AddToCounter(Kind, 1, Difference);
  else
    AddToAccountCounter(F->User, Kind, Difference);
}

}  // namespace

std::int32_t TMailFolder::GetCounter(int Kind, int Which) {
  if (!ValidCounter(Kind, Which)) return 0;
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  return GetInt(CounterId(Kind, Which));
}

void TMailFolder::SetCounter(int Kind, std::int32_t Value, int Which) {
  if (!ValidCounter(Kind, Which)) return;
  CounterChanged(Kind, ExchangeCounter(Kind, Value, Which), Value, Which);
}

// Stores without telling anyone. A caller that wants notices and propagation hands the returned
// old value to CounterChanged, as SetCounter does.
std::int32_t TMailFolder::ExchangeCounter(int Kind, std::int32_t Value, int Which) {
  if (!ValidCounter(Kind, Which)) return 0;
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  const std::int32_t old = GetInt(CounterId(Kind, Which));
  SetInt(CounterId(Kind, Which), Value);
  return old;
}

void TMailFolder::CounterChanged(int Kind, std::int32_t old, std::int32_t Value, int Which) {
  if (!ValidCounter(Kind, Which)) return;
  // A change that a later one replaced before it was told leaves the
  // watchers to the later one's notice: they hear of the count as it is.
  if (Which == 0 && old != Value && GetCounter(Kind, Which) == Value) {
    if (old == 0) FolderUnreadWatchers().Notify(this, Kind, Value, 0);
    if (Value == 0) FolderReadWatchers().Notify(this, Kind, 0, Value - old);
  }
  // Stands before the test for equal values, so a folder that keeps its counts is repainted even
  // when the same value is set again.
  if (!PropagatesCounters()) {
    FolderTreeServices().InvalidateFolderInAllFrames(this);
    return;
  }
  if (old == Value) return;
  // Subtracted in 64 bits because the difference of two 32-bit counts can overflow. Going from 2
  // to 5 passes 3 up.
  PassUp(this, Kind, static_cast<std::int32_t>(static_cast<std::int64_t>(Value) - old));
  // The folder's row shows the new count in every folder tree.
  FolderTreeServices().InvalidateFolderInAllFrames(this);
}

// Climbs by recursion through PassUp, which addresses the owner's sub-folder count whichever count
// changed here. The lock is released before the next level is entered, and no watcher is told.
void TMailFolder::AddToCounter(int Kind, int Which, std::int32_t Difference) {
  if (Difference == 0 || !ValidCounter(Kind, Which)) return;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    const std::int32_t id = CounterId(Kind, Which);
    SetInt(id, static_cast<std::int32_t>(static_cast<std::int64_t>(GetInt(id)) + Difference));
  }
  // A folder that keeps its counts to itself stops the chain here.
  if (!PropagatesCounters()) return;
  PassUp(this, Kind, Difference);
}

void TMailFolder::GetBatchCounters(std::int32_t &ATotal, std::int32_t &ASubTotal, std::int32_t &AUnread,
                                   std::int32_t &ASubUnread) {
  // One lock over the four reads keeps a change from another thread from falling between them.
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  ATotal = GetInt(fldv::Total);
  ASubTotal = GetInt(fldv::SubTotal);
  AUnread = GetInt(fldv::Unread);
  ASubUnread = GetInt(fldv::SubUnread);
}

bool TMailFolder::Scanned() {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  return GetBool(fldv::Scanned);
}

void TMailFolder::SetScanned(bool V) {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  SetBool(fldv::Scanned, V);
}

void TMailFolder::BeginLoading() {
  if (++fLoadingCount == 1) FolderTreeServices().InvalidateFolderInAllFrames(this);
}

void TMailFolder::EndLoading() {
  // An excess call leaves the count at -1 after the throw, so the next BeginLoading only brings it
  // back to 0 and neither marks the folder as loading nor repaints it.
  const std::int32_t n = --fLoadingCount;
  if (n == 0)
    FolderTreeServices().InvalidateFolderInAllFrames(this);
  else if (n < 0)
    throw EFolderLoadingError(u"Excessive EndLoading for the folder " + DisplayName());
}

std::int32_t TMailFolder::_Parked() { return fParked.load(); }

void TMailFolder::Set_Parked(std::int32_t V) {
  // The exchange returns the previous value in one step, so setting the same value again repaints
  // nothing.
  if (fParked.exchange(V) != V) FolderTreeServices().InvalidateFolderInAllFrames(this);
}

std::int32_t TMailFolder::ColorGroup() { return GetInt(fldv::ColorGroup); }

void TMailFolder::SetColorGroup(std::int32_t V) {
  const std::int32_t old = GetInt(fldv::ColorGroup);
  if (old == V) return;
  SetInt(fldv::ColorGroup, V);
  FolderColorGroupWatchers().Notify(this, FolderChangeColorGroup, V, old);
}
