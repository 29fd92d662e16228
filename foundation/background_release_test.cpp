#include "foundation/background_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

struct TNoted {
  TNoted(std::atomic<bool> *G, std::thread::id *B) : Gone(G), By(B) {}
  std::atomic<bool> *Gone;
  std::thread::id *By;
  ~TNoted() {
    *By = std::this_thread::get_id();
    *Gone = true;
  }
};

TEST(BackgroundRelease, TheLastReferenceGoesOnAnotherThread) {
  std::atomic<bool> gone{false};
  std::thread::id by;
  auto kept = std::make_shared<TNoted>(&gone, &by);
  std::weak_ptr<TNoted> watch = kept;
  ReleaseInBackground(std::move(kept));
  ReleaseInBackground(nullptr);
  WaitForBackgroundReleases();
  EXPECT_TRUE(gone.load());
  EXPECT_TRUE(watch.expired());
  EXPECT_NE(by, std::this_thread::get_id());
}

}  // namespace
