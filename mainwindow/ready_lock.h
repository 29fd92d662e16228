#pragma once
// The "mailer ready" mark: a lock file "mailer-ready" (with the instance
// suffix) in the private runtime folder, created and held with flock from the
// main window's first activation to its close, so that other programs can
// test whether the main window is ready. Released, the file is removed.

#include <string>

class TReadyLock {
public:
  TReadyLock() = default;
  ~TReadyLock() { Release(); }
  TReadyLock(const TReadyLock &) = delete;
  TReadyLock &operator=(const TReadyLock &) = delete;

  // Creates and locks the file in Folder (with its trailing "/"); false when
  // it cannot (the window runs without the mark then).
  bool Acquire(const std::string &Folder, const std::u16string &InstanceSuffix);
  // Removes the file and lets go of the lock; nothing when not held.
  void Release();
  bool Held() const { return fFd >= 0; }
  const std::string &Path() const { return fPath; }

private:
  int fFd = -1;
  std::string fPath;
};

// The file's name: "mailer-ready" and the suffix, whose characters other than
// letters, digits, "-", "_" and "." become "_" (the suffix comes from the
// command line and must not reach another folder).
std::string ReadyLockFileName(const std::u16string &InstanceSuffix);

// The main window's mark in the instance's runtime folder.
TReadyLock &MainReadyLock();
