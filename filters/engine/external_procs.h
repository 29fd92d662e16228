#pragma once
// The programs filters start without waiting for them. Each stays in one
// shared list with the temporary file it was given until it has ended; a
// reaper thread collects ended children and deletes their files while the
// list holds any. The list is bounded and emptied at shutdown.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/model_startup.h"

class TExternalProcList {
public:
  explicit TExternalProcList(std::size_t AMaxCount) : fMax(AMaxCount) {}
  ~TExternalProcList() { Clear(); }
  TExternalProcList(const TExternalProcList &) = delete;
  TExternalProcList &operator=(const TExternalProcList &) = delete;

  // Takes a started program; false, leaving it with the caller, when the
  // list is full even after the ended ones are gone.
  bool Add(std::unique_ptr<TExternalProc> &P);
  // Whether a program more would find no place.
  bool Full();
  // Frees the programs that have ended; answers how many still run.
  std::size_t FreeFinished();
  std::size_t Count();
  // Stops the reaper and frees every entry: ended children are reaped and
  // every file is deleted; programs still running are left to run.
  void Clear();

private:
  void ReaperLoop();
  std::size_t FreeFinishedLocked();

  std::mutex fLock;
  std::condition_variable fWake;
  std::vector<std::unique_ptr<TExternalProc>> fProcs;
  std::thread fReaper;
  bool fReaperRunning = false;
  bool fStopping = false;
  std::size_t fMax;
};

// The list of the program's filter runs (at most 64 programs at a time).
TExternalProcList &ExternalProcs();
inline bool AddExternalProc(std::unique_ptr<TExternalProc> &P) { return ExternalProcs().Add(P); }
inline bool ExternalProcsFull() { return ExternalProcs().Full(); }
