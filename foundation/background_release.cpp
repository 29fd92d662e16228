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
  bool Busy = false;
  bool Started = false;

  void Run() {
    std::unique_lock<std::mutex> l(Lock);
    for (;;) {
      Wake.wait(l, [&] { return !Pending.empty(); });
      std::shared_ptr<const void> next = std::move(Pending.front());
      Pending.pop_front();
      Busy = true;
      l.unlock();
      next.reset();
      l.lock();
      Busy = false;
      if (Pending.empty()) Idle.notify_all();
    }
  }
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
