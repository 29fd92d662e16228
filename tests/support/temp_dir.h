// A private temporary folder for tests, fuzz targets and benchmarks.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <unistd.h>

// Removes Path with everything in it, without raising. A program still ending
// inside it (a GnuPG agent taking its sockets away) may remove an entry while
// the walk is at it, which ends one walk early: the walk is tried again.
inline void RemoveTree(const std::string &Path) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
    if (!std::filesystem::exists(Path, ec) && !ec) return;
  }
}

// The folders of TTempDir alive in this process, with the process that made
// each. A process that calls exit() while some are alive (a death test's child
// ends inside the test, past the destructors of its fixture) has them removed
// by an exit handler; a forked child that ends leaves its parent's alone.
class TTempDirRegistry {
public:
  static TTempDirRegistry &Get() {
    static TTempDirRegistry *registry = [] {
      auto *made = new TTempDirRegistry();  // outlives every static destructor
      std::atexit([] { Get().RemoveAll(); });
      return made;
    }();
    return *registry;
  }
  void Add(const std::string &Path) {
    std::lock_guard<std::mutex> guard(fLock);
    fDirs.emplace(Path, ::getpid());
  }
  // Forgets Path; true when this process made it (and so removes it).
  bool Drop(const std::string &Path) {
    std::lock_guard<std::mutex> guard(fLock);
    const auto it = fDirs.find(Path);
    if (it == fDirs.end()) return false;
    const bool own = it->second == ::getpid();
    fDirs.erase(it);
    return own;
  }
  // Removes every folder this process made and has not removed yet.
  void RemoveAll() {
    std::lock_guard<std::mutex> guard(fLock);
    for (const auto &[path, owner] : fDirs)
      if (owner == ::getpid()) RemoveTree(path);
    fDirs.clear();
  }

private:
  std::mutex fLock;
  std::map<std::string, pid_t> fDirs;
};

// Makes "pellam-<Name>-XXXXXX" with mkdtemp (mode 0700) under $TMPDIR, or
// /tmp when it is unset, and removes it with everything in it when it goes
// (or when the process calls exit() first).
// Raises std::runtime_error when the folder cannot be made.
class TTempDir {
public:
  explicit TTempDir(std::string_view Name = "test") {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellam-";
    tmpl.append(Name);
    tmpl += "-XXXXXX";
    TTempDirRegistry &registry = TTempDirRegistry::Get();  // its exit handler first
    if (!mkdtemp(tmpl.data()))
      throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
    fPath = tmpl;
    registry.Add(fPath);
  }
  // Only the process that made the folder removes it: a forked child that
  // ends normally leaves its parent's folder alone.
  ~TTempDir() {
    if (!TTempDirRegistry::Get().Drop(fPath)) return;
    RemoveTree(fPath);
  }
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;

  // The folder, without a slash at its end.
  const std::string &Path() const { return fPath; }
  // Name inside the folder.
  std::string operator/(std::string_view Name) const { return fPath + "/" + std::string(Name); }

private:
  std::string fPath;
};

// A folder that lives until the test process ends, for a folder that must
// outlast the test (an environment variable names it), removed at exit.
inline std::string ProcessTempDir(std::string_view Name) {
  static std::vector<std::unique_ptr<TTempDir>> dirs;
  dirs.push_back(std::make_unique<TTempDir>(Name));
  return dirs.back()->Path();
}

// Ends the process at once with Code (std::_Exit: no exit handlers, no
// destructors), after removing the folders of TTempDir it made, which only
// those would remove: for a death test's child that must not run them.
[[noreturn]] inline void ExitAtOnce(int Code) {
  TTempDirRegistry::Get().RemoveAll();
  std::_Exit(Code);
}
