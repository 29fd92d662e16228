#include "foundation/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(SideBySide, EveryPartRunsOnceAndTheFirstOnTheCallingThread) {
  // More parts than the pool has threads: the ones left over queue.
  for (const unsigned count : {0u, 1u, 2u, 5u, 40u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    std::thread::id first;
    RunSideBySide(count, [&](unsigned I) {
      if (I == 0) first = std::this_thread::get_id();
      ++runs[I];
    });
    for (unsigned i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    if (count) {
      EXPECT_EQ(first, std::this_thread::get_id());
    }
  }
}

TEST(SideBySide, PartsThatRunSideBySideThemselvesEnd) {
  // Every pool thread may be busy with an outer part waiting for its inner
  // ones: the waiting parts run the queued ones themselves.
  std::atomic<int> inner{0};
  RunSideBySide(20, [&](unsigned) { RunSideBySide(20, [&](unsigned) { ++inner; }); });
  EXPECT_EQ(inner.load(), 400);
}

}  // namespace
