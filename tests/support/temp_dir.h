// A private temporary folder for tests, fuzz targets and benchmarks.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

// Makes "pellam-<Name>-XXXXXX" with mkdtemp (mode 0700) under $TMPDIR, or
// /tmp when it is unset, and removes it with everything in it when it goes.
// Raises std::runtime_error when the folder cannot be made.
class TTempDir {
public:
  explicit TTempDir(std::string_view Name = "test") {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellam-";
    tmpl.append(Name);
    tmpl += "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
      throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
    fPath = tmpl;
  }
  // Only the process that made the folder removes it: a forked child that
  // ends normally leaves its parent's folder alone.
  ~TTempDir() {
    if (::getpid() != fOwner) return;
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;

  // The folder, without a slash at its end.
  const std::string &Path() const { return fPath; }
  // Name inside the folder.
  std::string operator/(std::string_view Name) const { return fPath + "/" + std::string(Name); }

private:
  std::string fPath;
  pid_t fOwner = ::getpid();
};

// A folder that lives until the test process ends, for a folder that must
// outlast the test (an environment variable names it), removed at exit.
inline std::string ProcessTempDir(std::string_view Name) {
  static std::vector<std::unique_ptr<TTempDir>> dirs;
  dirs.push_back(std::make_unique<TTempDir>(Name));
  return dirs.back()->Path();
}
