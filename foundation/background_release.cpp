#include "foundation/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/fork_fresh.h"

namespace {

struct TReleaseQueue {
  std::mutex Lock;
  std::condition_variable Wake, Idle;
  std::deque<std::shared_ptr<const void>> Pending;
  bool Busy = false;     // the thread is freeing
  bool Started = false;  // the thread was made
  bool Running = false;  // and has started

  void Run() {
    std::unique_lock<std::mutex> l(Lock);
    Running = true;
    Idle.notify_all();
    for (;;) {
      Wake.wait(l, [&] { return !Pending.empty(); });
      std::shared_ptr<const void> next = std::move(Pending.front());
      Pending.pop_front();
      Busy = true;
      l.unlock();
      next.reset();
      l.lock();
      Busy = false;
      Idle.notify_all();
    }
  }
  void BeforeFork() {
    std::unique_lock<std::mutex> l(Lock);
    Idle.wait(l, [&] { return !Busy && (Running || !Started); });
    l.release();  // held across the fork: the thread waits for more
  }
  void AfterForkInParent() { Lock.unlock(); }
};

// The parent's pending objects stay with a forked child's copy of its memory.
TReleaseQueue &Queue() { return ForkFresh<TReleaseQueue>(); }

}  // namespace

void ReleaseInBackground(std::shared_ptr<const void> Object) {
  if (!Object) return;
  TReleaseQueue &q = Queue();
  std::lock_guard<std::mutex> l(q.Lock);
  if (!q.Started) {
    try {
      std::thread([&q] { q.Run(); }).detach();
      q.Started = true;
    } catch (const std::system_error &) {
      // No thread to be had: the caller's thread frees it, as it would have.
      return;
    }
  }
  q.Pending.push_back(std::move(Object));
  q.Wake.notify_one();
}

void WaitForBackgroundReleases() {
  TReleaseQueue &q = Queue();
  std::unique_lock<std::mutex> l(q.Lock);
  q.Idle.wait(l, [&] { return q.Pending.empty() && !q.Busy; });
}
