// The display check that the program makes before Qt starts.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/qt/qt_display.h"
#include "tests/support/saved_state.h"

namespace {

namespace fs = std::filesystem;

// Sets Name to Value, or unsets it for an empty Value.
void SetEnv(const char *Name, const std::string &Value) {
  // An empty Value removes the variable altogether, so getenv gives null rather than "". The 1
  // lets a later case overwrite what an earlier one set.
  if (Value.empty()) unsetenv(Name);
  else setenv(Name, Value.c_str(), 1);
}

// A Unix socket at Path: listening, or bound and closed again (the file a
// compositor that ended leaves behind).
int BindUnixSocket(const fs::path &Path, bool Listen) {
  // The zeroed struct supplies the NUL after the path, as the memcpy below copies only the
  // characters.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = Path.string();
  // A path that exactly fills sun_path is refused too, since no byte would be left for the NUL. A
  // long temporary folder therefore makes SetUp fail.
  if (p.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, p.data(), p.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind creates the socket's file, and close does not remove it. With listen, the kernel
  // completes up to a backlog of connections though nothing here calls accept.
  if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || (Listen && listen(fd, 4) != 0)) {
    close(fd);
    return -1;
  }
  // Here 0 means success and is no descriptor; a listening socket is returned open and the caller
  // must close it.
  if (!Listen) {
    close(fd);
    return 0;
  }
  return fd;
}

class DisplayCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the
    // folder's real name.
    std::string pattern = (fs::temp_directory_path() / "pellam-wl-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fDir = pattern;
    fListening = BindUnixSocket(fDir / "wayland-live", true);
    ASSERT_GE(fListening, 0);
    ASSERT_EQ(BindUnixSocket(fDir / "wayland-stale", false), 0);
    std::ofstream(fDir / "plain-file") << "not a socket";
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the descriptor may still be -1.
    if (fListening >= 0) close(fListening);
    std::error_code ec;
    fs::remove_all(fDir, ec);
  }
  fs::path fDir;
  int fListening = -1;
  TSavedEnv fDisplay{"DISPLAY"}, fWayland{"WAYLAND_DISPLAY"}, fRuntime{"XDG_RUNTIME_DIR"},
      fPlatform{"QT_QPA_PLATFORM"};
};

TEST_F(DisplayCheckTest, WaylandCountsOnlyWhenItsSocketTakesAConnection) {
  // Runtime "dir" stands for the test's folder; WaylandDisplay "dir/x" for the path of x in it.
  struct TCase {
    const char *What;
    std::string Platform;  // the -platform argument, "" for none
    std::string WaylandDisplay, Runtime;
    bool Reachable;
  } cases[] = {
      {"a path to a listening socket", "wayland", "dir/wayland-live", "", true},
      {"a name inside the runtime folder", "wayland", "wayland-live", "dir", true},
      {"a name without a runtime folder", "wayland", "wayland-live", "", false},
      {"a socket nobody listens on", "wayland", "dir/wayland-stale", "dir", false},
      {"a name of nothing", "wayland", "wayland-9", "dir", false},
      {"a plain file", "wayland", "dir/plain-file", "", false},
      {"nothing named", "wayland", "", "dir", false},
      {"a Wayland variant of the platform", "wayland-egl", "wayland-live", "dir", true},
      {"the desktop's platform, no X display, live socket", "", "wayland-live", "dir", true},
      {"the desktop's platform, no X display, stale socket", "", "wayland-stale", "dir", false},
      {"a list falls back to offscreen", "wayland;offscreen", "wayland-stale", "dir", true},
      {"a list finds the live socket", "xcb;wayland", "dir/wayland-live", "", true},
  };
  SetEnv("DISPLAY", "");
  SetEnv("QT_QPA_PLATFORM", "");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    std::string wayland = c.WaylandDisplay;
    // rfind from position 0 tests for a prefix: "dir/wayland-live" loses its first four characters
    // and becomes wayland-live inside fDir.
    if (wayland.rfind("dir/", 0) == 0) wayland = (fDir / wayland.substr(4)).string();
    SetEnv("WAYLAND_DISPLAY", wayland);
    SetEnv("XDG_RUNTIME_DIR", c.Runtime == "dir" ? fDir.string() : "");
    std::vector<std::string> args = {"pellam"};
    // args must be complete before the loop below takes pointers into its strings, as growing the
    // vector could move them.
    if (!c.Platform.empty()) args.insert(args.end(), {"-platform", c.Platform});
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    // The closing null is not counted in argc, which is 1 without a platform and 3 with one.
    argv.push_back(nullptr);
    EXPECT_EQ(QtDisplayReachable(static_cast<int>(args.size()), argv.data()), c.Reachable);
    ReleaseQtDisplayProbe();
  }
}

}  // namespace
