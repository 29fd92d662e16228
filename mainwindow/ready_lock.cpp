/*
 * Marks readiness with a file that is locked while held and unlinked on release; the descriptor
 * and path are stored only once the lock is taken.
 */
#include "mainwindow/ready_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string ReadyLockFileName(const std::u16string &InstanceSuffix) {
  std::string name = "mailer-ready";
  for (char16_t c : InstanceSuffix) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'-' || c == u'_' || c == u'.';
    name += plain ? static_cast<char>(c) : '_';
  }
  return name;
}

bool TReadyLock::Acquire(const std::string &Folder, const std::u16string &InstanceSuffix) {
  Release();
  // An empty folder would otherwise put the file in the current directory.
  if (Folder.empty()) return false;
  const std::string path = Folder + ReadyLockFileName(InstanceSuffix);
  // O_CLOEXEC matters because a descriptor inherited by a started program would keep the lock
  // alive after Release.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fFd = fd;
  fPath = path;
  return true;
}

void TReadyLock::Release() {
  if (fFd < 0) return;
  // Removed while still locked, so that no tester sees a file nobody holds.
  ::unlink(fPath.c_str());
  ::close(fFd);
  fFd = -1;
  fPath.clear();
}

TReadyLock &MainReadyLock() {
  static TReadyLock lock;
  return lock;
}
