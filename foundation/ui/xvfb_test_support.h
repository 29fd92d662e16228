#pragma once
// Screenshots of real windows for the tests: a private Xvfb server on a
// display number it picks itself (no TCP listener, black root window), and
// the test binary run again on it to show a window and grab the screen.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <set>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

// Runs Qt's events for Ms milliseconds (a shown window settles on the display).
inline void PumpQtEvents(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Runs Tool on its own thread while Qt's events are served here, so that
// the tool can talk to this process's clipboard.
inline std::string RunToolWhileServingQt(const std::vector<std::string> &Tool, const std::string &Input = {}) {
  std::atomic<bool> done{false};
  std::string out;
  std::thread t([&] {
    try {
      out = peer_tool::RunTool(Tool, Input);
    } catch (const std::exception &) {
      out = "<cannot start>";
    }
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 20000) PumpQtEvents(20);
  t.join();
  return out;
}

class TXvfbServer {
public:
  // Starts Xvfb with a screen of Width x Height; Display() is empty when it did not start.
  TXvfbServer(int Width, int Height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-br"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&fPid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      fPid = 0;
      close(fds[0]);
      return;
    }
    // Xvfb writes the display number once it takes connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) fDisplay = ":" + number;
  }
  ~TXvfbServer() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      int status = 0;
      waitpid(fPid, &status, 0);
    }
  }
  TXvfbServer(const TXvfbServer &) = delete;
  TXvfbServer &operator=(const TXvfbServer &) = delete;
  const std::string &Display() const { return fDisplay; }

private:
  pid_t fPid = 0;
  std::string fDisplay;
};

// Runs the disabled test Filter of this binary on Display with Env added; its exit code.
inline int RunSelfOnDisplay(const std::string &Display, const std::string &Filter, std::vector<std::string> Env,
                            std::string &Output) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  Env.push_back("DISPLAY=" + Display);
  Env.push_back("QT_QPA_PLATFORM=xcb");
  int code = -1;
  Output = peer_tool::RunTool({self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + Filter}, "", &code, Env,
                              true);
  return code;
}

// Runs the disabled test Filter of this binary on a private Xvfb screen of
// Width x Height, with PELLAM_SHOT_DIR naming Dir, where it saves its grabs;
// a failure carries the run's output.
inline ::testing::AssertionResult RunShotOnOwnDisplay(const std::string &Filter, const std::string &Dir,
                                                      int Width = 1024, int Height = 768) {
  TXvfbServer xvfb(Width, Height);
  if (xvfb.Display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
  std::string output;
  const int code = RunSelfOnDisplay(xvfb.Display(), Filter, {"PELLAM_SHOT_DIR=" + Dir}, output);
  if (code != 0) return ::testing::AssertionFailure() << Filter << " ended with " << code << ":\n" << output;
  return ::testing::AssertionSuccess();
}

// Fails in CI and skips elsewhere when Xvfb is not installed.
#define PELLAM_NEED_XVFB()                                                        \
  do {                                                                            \
    if (!peer_tool::HaveTool("Xvfb")) {                                           \
      if (fixtures::InCI()) FAIL() << "Xvfb is missing (scripts/install-deps.sh installs it)"; \
      GTEST_SKIP() << "Xvfb is missing";                                          \
    }                                                                             \
  } while (0)

// Fails in CI and skips elsewhere when xclip is not installed.
#define PELLAM_NEED_XCLIP()                                                                 \
  do {                                                                                      \
    if (!peer_tool::HaveTool("xclip")) {                                                    \
      if (fixtures::InCI()) FAIL() << "xclip is missing (scripts/install-deps.sh --test installs it)"; \
      GTEST_SKIP() << "xclip is missing";                                                   \
    }                                                                                       \
  } while (0)

// The screen's rectangle X, Y, W x H once the windows shown have reached it.
// A loaded machine may not have painted them after a fixed number of event
// rounds, and the grab would be the bare background: it is taken again, with
// events handled between, until it holds more than one colour, for at most
// TimeoutMs (the last grab is answered then).
inline QImage GrabWhenPainted(int X, int Y, int W, int H, int TimeoutMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QCoreApplication::processEvents();
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, X, Y, W, H).toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height() && colours.size() < 2; y += 2)
      for (int x = 0; x < shot.width() && colours.size() < 2; x += 2) colours.insert(shot.pixel(x, y));
    if (colours.size() > 1 || clock.elapsed() > TimeoutMs) return shot;
    QThread::msleep(50);
  }
}

// True when the two pictures have one size and every channel of every pixel
// differs by at most Tolerance.
inline bool ImagesMatch(const QImage &A, const QImage &B, int Tolerance) {
  if (A.size() != B.size()) return false;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) {
      const QColor a = A.pixelColor(x, y), b = B.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) > Tolerance || std::abs(a.green() - b.green()) > Tolerance ||
          std::abs(a.blue() - b.blue()) > Tolerance)
        return false;
    }
  return true;
}

// The number of distinct colours among every third pixel of every third row:
// a grab of a drawn window has more than a few.
inline std::size_t SampledColours(const QImage &Shot) {
  std::set<QRgb> colours;
  for (int y = 0; y < Shot.height(); y += 3)
    for (int x = 0; x < Shot.width(); x += 3) colours.insert(Shot.pixel(x, y));
  return colours.size();
}
