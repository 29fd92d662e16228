#pragma once
// Folders of fixtures that tests read. A fixture set that lies outside the
// checkout (the shared corpus) can be missing on a fresh clone: a test then
// says that it skipped and why, while a CI run (CI=true) fails instead, so
// that a run with fewer cases never passes unnoticed.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// The public test messages (.eml and .txt) of the project's
// testdata/mime-messages (OwnDir), then those of the optional larger corpus
// beside the checkout (SharedDir, ../shared/testdata/mime-messages) that the
// project's copy does not hold by name; each part sorted by name. A missing
// shared folder adds nothing.
inline std::vector<std::filesystem::path> MimeCorpus(const std::filesystem::path &OwnDir,
                                                     const std::filesystem::path &SharedDir) {
  std::vector<std::filesystem::path> files;
  std::set<std::string> names;
  for (const std::filesystem::path &dir : {OwnDir, SharedDir}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    std::vector<std::filesystem::path> here;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".eml" && ext != ".txt")) continue;
      if (names.insert(e.path().filename().string()).second) here.push_back(e.path());
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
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

// The public test messages of a test binary that knows both folders.
#define PELLAM_MIME_CORPUS() \
  fixtures::MimeCorpus(PELLAM_TESTDATA_DIR "/mime-messages", PELLAM_SHARED_TESTDATA_DIR "/mime-messages")
