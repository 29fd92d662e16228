#include "foundation/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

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

// Never destroyed: the thread may still be freeing while the process ends,
// and what it holds then stays reachable. A child made by fork has no such
// thread, and the parent's lock and condition may have been in use when it
// was made: the child starts with a queue of its own (the parent's pending
// objects stay with the copy of its memory).
TReleaseQueue *&QueuePointer() {
  static TReleaseQueue *q = [] {
    pthread_atfork(nullptr, nullptr, [] { QueuePointer() = new TReleaseQueue; });
    return new TReleaseQueue;
  }();
  return q;
}

TReleaseQueue &Queue() { return *QueuePointer(); }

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
