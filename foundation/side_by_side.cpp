#include "foundation/side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/fork_fresh.h"

namespace {

// The pool never grows beyond this many threads.
constexpr unsigned kMaxPoolThreads = 16;

struct TRun {
  const std::function<void(unsigned)> *Part = nullptr;
  unsigned Left = 0;  // parts handed to the pool and not yet ended
  std::mutex Lock;
  std::condition_variable Ended;

  void PartEnded() {
    std::lock_guard<std::mutex> l(Lock);
    if (--Left == 0) Ended.notify_all();
  }
};

struct TPool {
  std::mutex Lock;
  std::condition_variable Wake, Idle;
  std::deque<std::pair<TRun *, unsigned>> Queue;
  unsigned Threads = 0;  // made
  unsigned Ready = 0;    // started
  unsigned Running = 0;  // parts being run by pool threads

  void Work() {
    std::unique_lock<std::mutex> l(Lock);
    ++Ready;
    Idle.notify_all();
    for (;;) {
      Wake.wait(l, [&] { return !Queue.empty(); });
      const auto [run, part] = Queue.front();
      Queue.pop_front();
      ++Running;
      l.unlock();
      (*run->Part)(part);
      run->PartEnded();
      l.lock();
      --Running;
      Idle.notify_all();
    }
  }
  // A fork waits until every thread has started and runs no part; held
  // across it, the lock keeps them waiting.
  void BeforeFork() {
    std::unique_lock<std::mutex> l(Lock);
    Idle.wait(l, [&] { return Ready == Threads && Running == 0; });
    l.release();
  }
  void AfterForkInParent() { Lock.unlock(); }
};

// Its threads wait on it until the process ends; a forked child starts with
// no threads.
TPool &Pool() { return ForkFresh<TPool>(); }

}  // namespace

void RunSideBySide(unsigned Count, const std::function<void(unsigned)> &Part) {
  if (Count == 0) return;
  if (Count == 1) {
    Part(0);
    return;
  }
  TPool &pool = Pool();
  TRun run;
  run.Part = &Part;
  run.Left = Count - 1;
  {
    std::lock_guard<std::mutex> l(pool.Lock);
    while (pool.Threads < std::min(Count - 1, kMaxPoolThreads)) {
      try {
        std::thread([&pool] { pool.Work(); }).detach();
      } catch (const std::system_error &) {
        break;  // the parts left over run on this thread
      }
      ++pool.Threads;
    }
    for (unsigned i = 1; i < Count; ++i) pool.Queue.emplace_back(&run, i);
  }
  pool.Wake.notify_all();
  Part(0);
  // The parts of this run still queued are this thread's.
  for (;;) {
    unsigned part = 0;
    {
      std::lock_guard<std::mutex> l(pool.Lock);
      auto it = pool.Queue.begin();
      while (it != pool.Queue.end() && it->first != &run) ++it;
      if (it == pool.Queue.end()) break;
      part = it->second;
      pool.Queue.erase(it);
    }
    Part(part);
    run.PartEnded();
  }
  std::unique_lock<std::mutex> l(run.Lock);
  run.Ended.wait(l, [&] { return run.Left == 0; });
}
