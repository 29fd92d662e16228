#pragma once
// Folders of fixtures that tests read. A fixture set that lies outside the
// checkout (the shared corpus) can be missing on a fresh clone: a test then
// says that it skipped and why, while a CI run (CI=true) fails instead, so
// that a run with fewer cases never passes unnoticed.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace fixtures {

// True in continuous integration: the environment variable CI is "true" or "1".
inline bool InCI() {
  const char *ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

inline bool Have(const std::string &Dir) { return std::filesystem::is_directory(Dir); }

inline std::string MissingText(const std::string &Dir) {
  return "fixture folder " + Dir + " is missing (the shared test data beside the checkout)";
}

}  // namespace fixtures

// In a test (or a void helper of one): when Dir is no folder, fails in CI and
// skips elsewhere, naming the folder; returns from the enclosing function.
#define PELLAM_NEED_FIXTURE_DIR(Dir)                                        \
  do {                                                                      \
    const std::string pellamFixtureDir_ = (Dir);                            \
    if (!fixtures::Have(pellamFixtureDir_)) {                               \
      if (fixtures::InCI()) FAIL() << fixtures::MissingText(pellamFixtureDir_); \
      GTEST_SKIP() << fixtures::MissingText(pellamFixtureDir_) << "; skipped";  \
    }                                                                       \
  } while (0)
