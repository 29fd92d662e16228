/*
 * Keeps preview texts by key and fills the gaps from one background thread. A miss in
 * GetMsgAnnounce queues the message and wakes Loop, which hands the runner one folder's messages
 * at a time; the runner's texts come back through AddMsg and answer later requests. One lock
 * guards the queue, the pending keys, the texts and the thread flags, and it is released around
 * the runner and around joins.
 */
#include "msglist/list/announce_manager.h"

#include "model/message_record.h"

TAnnounceManager::TAnnounceManager(TRunner ARunner, std::function<std::int64_t(TMailMessage *)> AKey,
                                   std::function<std::uint64_t()> AClockMs, std::uint32_t AIdleMs,
                                   std::uint32_t AWaitMs)
    : fRunner(std::move(ARunner)), fKey(std::move(AKey)), fClock(std::move(AClockMs)), fIdleMs(AIdleMs),
      fWaitMs(AWaitMs) {}

TAnnounceManager::~TAnnounceManager() {
  std::unique_lock<std::mutex> lock(fLock);
  StopThread(lock);
  if (fWatcher) fWatcher->DecUse();
  // A message still queued holds the use GetMsgAnnounce took for the runner, which will not get it
  // now.
  for (TMailMessage *M : fQueue) M->DecUse();
  fQueue.clear();
}

void TAnnounceManager::StopThread(std::unique_lock<std::mutex> &Lock) {
  if (fWatcher) fWatcher->Stop();
  fTerminate = true;
  fEvent.notify_all();
  std::thread t = std::move(fThread);
  // Loop needs this lock to wake up and to finish a run, so a join with the lock held would never
  // return.
  Lock.unlock();
  if (t.joinable()) t.join();
  Lock.lock();
  fTerminate = false;
  fThreadLive = false;
}

std::u16string TAnnounceManager::GetMsgAnnounce(TMailMessage *M) {
  if (!M) return {};
  std::unique_lock<std::mutex> lock(fLock);
  const std::int64_t key = fKey(M);
  if (auto it = fTexts.find(key); it != fTexts.end()) {
    M->SetAnnounce(it->second.Text);
    return it->second.Text;
  }
  // Written on each miss, even for a key already pending, because DropFolder may have removed the
  // entry meanwhile.
  fFolderOf[key] = M->Folder;
  if (!fPending.insert(key).second) return {};
  M->IncUse();
  fQueue.push_back(M);
  fSignalled = true;
  if (!fThreadLive) {
    // A thread that ended by idling is joined before its successor starts.
    if (fThread.joinable()) {
      std::thread old = std::move(fThread);
      lock.unlock();
      old.join();
      lock.lock();
    }
    if (fWatcher) fWatcher->DecUse();
    fWatcher = new TAnnounceWatcher();
    fWatcher->IncUse();
    fWatcher->IncUse();  // the thread's
    fThreadLive = true;
    fThread = std::thread([this, w = fWatcher] {
      Loop(w);
      w->DecUse();
    });
  }
  fEvent.notify_all();
  return {};
}

void TAnnounceManager::AddMsg(std::int64_t Hash, const std::u16string &AText) {
  std::lock_guard<std::mutex> lock(fLock);
  // The limit is tested before adding and counts UTF-16 units, so one text may overshoot it and
  // the next call empties the cache.
  if (fTextSize > kMaxTextSize) {
    fTexts.clear();
    fTextSize = 0;
  }
  // The first text of a key stays.
  if (fTexts.emplace(Hash, TEntry{AText}).second) fTextSize += AText.size();
}

void TAnnounceManager::DropFolder(TMailFolder *Folder) {
  std::lock_guard<std::mutex> lock(fLock);
  for (auto it = fFolderOf.begin(); it != fFolderOf.end();) {
    if (it->second == Folder) {
      if (auto t = fTexts.find(it->first); t != fTexts.end()) {
        fTextSize -= t->second.Text.size();
        fTexts.erase(t);
      }
      it = fFolderOf.erase(it);
    } else {
      ++it;
    }
  }
}

bool TAnnounceManager::LoaderRunning() {
  std::lock_guard<std::mutex> lock(fLock);
  return fThreadLive;
}

std::size_t TAnnounceManager::TextSize() {
  std::lock_guard<std::mutex> lock(fLock);
  return fTextSize;
}

int TAnnounceManager::Runs() {
  std::lock_guard<std::mutex> lock(fLock);
  return fRuns;
}

void TAnnounceManager::Loop(TAnnounceWatcher *Watcher) {
  std::unique_lock<std::mutex> lock(fLock);
  std::uint64_t lastWork = fClock();
  while (!fTerminate) {
    fEvent.wait_for(lock, std::chrono::milliseconds(fWaitMs), [this] { return fSignalled || fTerminate; });
    fSignalled = false;
    if (fTerminate) break;
    if (!fQueue.empty()) {
      lastWork = fClock();
      // One run takes the queued messages of the first one's folder.
      TMailFolder *folder = fQueue.front()->Folder;
      std::vector<TMailMessage *> run;
      // Keys are taken before the run because the runner drops the messages' uses.
      std::vector<std::int64_t> keys;
      for (auto it = fQueue.begin(); it != fQueue.end();)
        if ((*it)->Folder == folder) {
          keys.push_back(fKey(*it));
          run.push_back(*it);
          it = fQueue.erase(it);
        } else {
          ++it;
        }
      ++fRuns;
      // Messages of other folders remain, so the next wait returns at once.
      if (!fQueue.empty()) fSignalled = true;
      lock.unlock();
      fRunner(folder, run, Watcher);
      lock.lock();
      // Until here a repeated miss queued nothing; from now on a key whose text did not arrive can
      // be queued again.
      for (std::int64_t k : keys) fPending.erase(k);
      continue;
    }
    // Idle time counts from the start of the last run, and is checked at most about fWaitMs after
    // a quiet wait began.
    if (fClock() - lastWork > fIdleMs) {
      // Idle: the manager forgets this thread; the next miss starts another.
      fThreadLive = false;
      Watcher->Stop();
      break;
    }
  }
}
