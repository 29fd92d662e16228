#pragma once
// The cache of the message list's preview texts and their loader. A miss
// answers nothing at once and queues the message; a background thread hands
// the queued messages, one folder per run, to a runner (the folder's
// "load.announce" action), which stores each text with AddMsg. The thread
// ends after a while without work; the next miss starts another.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/small_tasks.h"

class TMailFolder;
class TMailMessage;

// The progress receiver of the loader's runs: raised when the loader stops.
// Counted like every updater: the last DecUse frees it.
class TAnnounceWatcher : public TTaskUpdater {
public:
  bool CheckStop() override { return fStop.load(); }
  void Stop() { fStop = true; }

private:
  std::atomic<bool> fStop{false};
};

class TAnnounceManager {
public:
  static constexpr std::size_t kMaxTextSize = 2097152;

  // Runs one folder's messages (each with one use for the runner to drop).
  using TRunner = std::function<void(TMailFolder *, std::vector<TMailMessage *> &, TAnnounceWatcher *)>;
  TAnnounceManager(TRunner ARunner, std::function<std::int64_t(TMailMessage *)> AKey,
                   std::function<std::uint64_t()> AClockMs, std::uint32_t AIdleMs = 30000,
                   std::uint32_t AWaitMs = 1000);
  ~TAnnounceManager();

  // The cached preview of M (also stored into M), or empty: then M is queued.
  std::u16string GetMsgAnnounce(TMailMessage *M);
  void AddMsg(std::int64_t Hash, const std::u16string &AText);
  // Forgets the previews of messages of Folder (its base indexes were reused).
  void DropFolder(TMailFolder *Folder);
  bool LoaderRunning();
  std::size_t TextSize();
  // Number of runs started (for the tests and the benchmark).
  int Runs();

private:
  void Loop(TAnnounceWatcher *Watcher);
  void StopThread(std::unique_lock<std::mutex> &Lock);

  TRunner fRunner;
  std::function<std::int64_t(TMailMessage *)> fKey;
  std::function<std::uint64_t()> fClock;
  std::uint32_t fIdleMs, fWaitMs;
  std::mutex fLock;
  std::condition_variable fEvent;
  bool fSignalled = false;
  bool fTerminate = false;
  std::thread fThread;
  bool fThreadLive = false;
  TAnnounceWatcher *fWatcher = nullptr;  // one use held
  std::deque<TMailMessage *> fQueue;
  // Keys queued or in a run: a repeated miss (each paint asks) queues nothing more.
  std::unordered_set<std::int64_t> fPending;
  // Key -> text and its folder.
  struct TEntry {
    std::u16string Text;
  };
  std::unordered_map<std::int64_t, TEntry> fTexts;
  std::unordered_map<std::int64_t, TMailFolder *> fFolderOf;
  std::size_t fTextSize = 0;
  int fRuns = 0;
};

// The process-wide cache, made on first use; nullptr once the shutdown step
// "DoneAnnonceMgr" freed it (a later text stays in its message record only).
TAnnounceManager *GetAnnounceManager();
// The default runner: hands the messages to the folder's "load.announce"
// action with Watcher as its progress receiver and runs it.
void RunLoadAnnounce(TMailFolder *Folder, std::vector<TMailMessage *> &Msgs, TAnnounceWatcher *Watcher);
// Frees the cache and allows a new one (for the tests).
void ResetAnnounceManagerForTest();
