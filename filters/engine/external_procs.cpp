/*
 * Holds child programs nobody waits for in a vector guarded by fLock. Add takes ownership and
 * starts the reaper thread if none runs; the reaper sweeps out finished entries about every 100 ms
 * and ends once the list is empty, so an idle list needs no thread. Clear joins that thread and
 * frees what is left, and a registered shutdown routine calls it for the shared list.
 */
#include "filters/engine/external_procs.h"

#include <algorithm>
#include <chrono>

#include "foundation/startup_mgr.h"

namespace {
// How often the reaper looks at the running programs.
constexpr auto kReapInterval = std::chrono::milliseconds(100);
constexpr std::size_t kMaxExternalProcs = 64;
}  // namespace

std::size_t TExternalProcList::FreeFinishedLocked() {
  fProcs.erase(std::remove_if(fProcs.begin(), fProcs.end(), [](const auto &P) { return P->Finished(); }),
               fProcs.end());
  return fProcs.size();
}

std::size_t TExternalProcList::FreeFinished() {
  std::lock_guard<std::mutex> g(fLock);
  return FreeFinishedLocked();
}

std::size_t TExternalProcList::Count() {
  std::lock_guard<std::mutex> g(fLock);
  return fProcs.size();
}

bool TExternalProcList::Full() {
  std::lock_guard<std::mutex> g(fLock);
  return FreeFinishedLocked() >= fMax;
}

bool TExternalProcList::Add(std::unique_ptr<TExternalProc> &P) {
  if (!P) return false;
  std::lock_guard<std::mutex> l(fLock);
  if (fStopping || FreeFinishedLocked() >= fMax) return false;
  fProcs.push_back(std::move(P));
  if (!fReaperRunning) {
    // A reaper that found the list empty has left its loop and only returns.
    if (fReaper.joinable()) fReaper.join();
    // Set under fLock before the thread exists; the new thread blocks on fLock until Add returns,
    // so it finds the added entry.
    fReaperRunning = true;
    fReaper = std::thread([this] { ReaperLoop(); });
  }
  fWake.notify_all();
  return true;
}

void TExternalProcList::ReaperLoop() {
  std::unique_lock<std::mutex> l(fLock);
  while (!fStopping && FreeFinishedLocked() > 0) fWake.wait_for(l, kReapInterval);
  fReaperRunning = false;
}

void TExternalProcList::Clear() {
  std::thread reaper;
  {
    std::lock_guard<std::mutex> g(fLock);
    fStopping = true;
    fWake.notify_all();
    // Moved out so that the join happens without fLock, which the reaper must retake to see
    // fStopping and leave.
    reaper = std::move(fReaper);
  }
  if (reaper.joinable()) reaper.join();
  std::vector<std::unique_ptr<TExternalProc>> procs;
  {
    std::lock_guard<std::mutex> g(fLock);
    procs.swap(fProcs);
    fReaperRunning = false;
    // Reset so that the list accepts programs again after a Clear.
    fStopping = false;
  }
  procs.clear();
}

TExternalProcList &ExternalProcs() {
  static TExternalProcList List(kMaxExternalProcs);
  return List;
}

namespace {
void FinalizeExternalProcs() { ExternalProcs().Clear(); }
TStartupRegistration gFinalizeExternalProcs(FinalizeExternalProcs, slmShutdown, 19970, u"FinalizeExternalProcs");
}  // namespace
