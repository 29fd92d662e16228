/*
 * Checks that handed-over objects are destroyed away from the caller's thread, also in a forked
 * child. A noted object reports its destruction through pointers to the test's locals, so each
 * test waits for the releases before it reads them or returns.
 */
#include "foundation/background_release.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "foundation/side_by_side.h"

namespace {

struct TNoted {
  TNoted(std::atomic<bool> *G, std::thread::id *B) : Gone(G), By(B) {}
  std::atomic<bool> *Gone;
  std::thread::id *By;
  // The thread is noted before the flag is set, so whoever sees Gone true can also read By.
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
  // Moved, not copied: a reference kept here would keep the object alive.
  ReleaseInBackground(std::move(kept));
  ReleaseInBackground(nullptr);
  WaitForBackgroundReleases();
  EXPECT_TRUE(gone.load());
  EXPECT_TRUE(watch.expired());
  EXPECT_NE(by, std::this_thread::get_id());
}

// A child made by fork (the kill tests make them) has neither the parent's
// release thread nor its pool threads, whose lock and condition were in use:
// it gets its own.
TEST(BackgroundRelease, AForkedChildReleasesAndRunsPartsWithThreadsOfItsOwn) {
  ReleaseInBackground(std::make_shared<int>(1));
  WaitForBackgroundReleases();
  RunSideBySide(4, [](unsigned) {});
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::atomic<bool> gone{false};
    std::thread::id by;
    ReleaseInBackground(std::make_shared<TNoted>(&gone, &by));
    WaitForBackgroundReleases();
    std::atomic<int> parts{0};
    RunSideBySide(4, [&](unsigned) { ++parts; });
    // Leaves without running the parent's exit handlers; the exit code carries the result.
    _exit(gone && parts == 4 ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  // Polls for about 30 seconds (3000 times 10 ms), so a hanging child fails the test instead of
  // blocking it.
  for (int i = 0; i < 3000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
