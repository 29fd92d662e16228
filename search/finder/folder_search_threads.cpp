#include "search/finder/folder_search_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "model/folder_store.h"
#include "model/message_record.h"
#include "search/finder/finder_loaders.h"

namespace {

// Records a thread takes at a time: few enough that the reports follow the
// threads closely and a stop waits for little, enough to keep the shared
// counter quiet.
constexpr std::size_t kRun = 8;
constexpr unsigned kMostThreads = 8;
// Below this many records per thread a folder is searched on one thread.
constexpr std::int32_t kRecordsPerThread = 64;

struct TSlot {
  TMailMessage *M = nullptr;  // one use, the search's
  bool Found = false;
  std::exception_ptr Error;
};

}  // namespace

unsigned FolderSearchThreads(std::int32_t Count, unsigned Wanted) {
  const std::size_t runs = Count > 0 ? (static_cast<std::size_t>(Count) + kRun - 1) / kRun : 0;
  if (Wanted != 0) return static_cast<unsigned>(std::clamp<std::size_t>(runs, 1, Wanted));
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  return static_cast<unsigned>(std::clamp<std::int32_t>(Count / kRecordsPerThread, 1, static_cast<std::int32_t>(cores)));
}

bool SearchFolderOnThreads(TFolderBase &Base, TMailFolder *F, const std::vector<std::int32_t> &Indices,
                           TMsgSrcBasicSearcher &Main, const std::vector<TMsgSrcBasicSearcher *> &Workers) {
  const std::size_t n = Indices.size();
  const std::size_t runs = (n + kRun - 1) / kRun;
  if (runs == 0) return false;
  std::vector<TSlot> slots(n);
  std::vector<char> done(runs, 0);  // under lock
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable ready;

  auto work = [&](TMsgSrcBasicSearcher &W) {
    for (;;) {
      const std::size_t run = next.fetch_add(1);
      if (run >= runs) return;
      const std::size_t first = run * kRun, end = std::min(n, first + kRun);
      // The run's stored messages are read together: the threads then queue
      // for the base file once per run, not once per message.
      const std::vector<std::int32_t> at(Indices.begin() + static_cast<std::ptrdiff_t>(first),
                                         Indices.begin() + static_cast<std::ptrdiff_t>(end));
      std::vector<std::unique_ptr<TMemoryStream>> stored;
      try {
        Base.ReadMessages(at, stored);
      } catch (...) {
        stored.clear();  // each message is read again on its own, and raises there
      }
      stored.resize(at.size());
      for (std::size_t i = first; i < end && !stop.load(std::memory_order_relaxed); ++i) {
        TSlot &s = slots[i];
        try {
          s.M = Base.GetMsgHeader(Indices[i], F);
          if (!s.M) continue;
          s.M->IncUse();
          s.Found = W.Matches(s.M, std::move(stored[i - first]));
        } catch (...) {
          s.Error = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> l(lock);
        done[run] = 1;
      }
      ready.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(Workers.size());
  auto finish = [&] {
    stop = true;
    for (std::thread &t : threads) t.join();
    threads.clear();
    for (TSlot &s : slots)
      if (s.M) std::exchange(s.M, nullptr)->DecUse();
  };
  for (TMsgSrcBasicSearcher *W : Workers) threads.emplace_back(work, std::ref(*W));

  bool stopped = false;
  try {
    for (std::size_t run = 0; run < runs && !stopped; ++run) {
      {
        std::unique_lock<std::mutex> l(lock);
        ready.wait(l, [&] { return done[run] != 0; });
      }
      const std::size_t end = std::min(n, (run + 1) * kRun);
      for (std::size_t i = run * kRun; i < end && !stopped; ++i) {
        TSlot &s = slots[i];
        if (s.Error) std::rethrow_exception(s.Error);
        if (!s.M) continue;
        Main.Report(s.M, s.Found, stopped);
        std::exchange(s.M, nullptr)->DecUse();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return stopped;
}
