/*
 * Exercises the lock on real files in a temporary folder, probing it through a second descriptor,
 * and checks how suffixes are turned into file names.
 */
#include "mainwindow/ready_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// Whether another holder could take the lock of Path now.
bool LockFree(const std::string &Path) {
  // A flock lock belongs to the open file description, so this separate open conflicts even within
  // one process.
  const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(ReadyLock, TheFileExistsLockedWhileHeldAndIsGoneAfterwards) {
  std::string folder = ::testing::TempDir() + "ready-lock-XXXXXX";
  // mkdtemp replaces the X characters in place, so the slash can only be added afterwards.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  folder += "/";
  {
    TReadyLock lock;
    ASSERT_TRUE(lock.Acquire(folder, u"2"));
    EXPECT_EQ(lock.Path(), folder + "mailer-ready2");
    EXPECT_TRUE(std::filesystem::exists(lock.Path()));
    EXPECT_FALSE(LockFree(lock.Path()));
    // A second window of the same instance cannot take it.
    TReadyLock second;
    EXPECT_FALSE(second.Acquire(folder, u"2"));
    lock.Release();
    EXPECT_FALSE(std::filesystem::exists(folder + "mailer-ready2"));
  }
  std::filesystem::remove_all(folder);
}

TEST(ReadyLock, TheSuffixCannotNameAnotherFolder) {
  EXPECT_EQ(ReadyLockFileName(u""), "mailer-ready");
  // Dots stay but slashes become "_", which keeps ".." a plain part of the name.
  EXPECT_EQ(ReadyLockFileName(u"../x/y"), "mailer-ready.._x_y");
  EXPECT_EQ(ReadyLockFileName(u"Work-2"), "mailer-readyWork-2");
}

}  // namespace
