// A private temporary folder for tests, fuzz targets and benchmarks.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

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
  ~TTempDir() {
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
};
