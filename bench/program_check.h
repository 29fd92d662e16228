#pragma once
// The program's own mail check as a user runs it: the built program, placed
// in a folder of its own with a portable MAIL/ beside it, is started with
// "/CHECKALL" on a profile that the accounts helper of the end-to-end tests
// wrote. Without a display it runs offscreen and its key token's PIN comes
// from the environment (the tests' seam; a user types it).
//
// Each run reports its wall-clock seconds, its exit code, what it printed and
// its peak memory, read from the program's own /proc entry while it runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

struct TProgramRun {
  int Exit = -1;
  double Seconds = 0;
  // The processor time (user and system) the program used.
  double CpuSeconds = 0;
  long PeakKiB = 0;
  std::string Output;
};

class TProgramCheck {
public:
  // Places the program and the accounts helper in Dir (a new folder).
  // Answers false with Why when they are missing or cannot be placed.
  bool Place(const std::string &Dir, std::string &Why) {
    namespace fs = std::filesystem;
    Work = Dir;
    std::error_code ec;
    fs::create_directories(Work + "/MAIL", ec);
    if (ec) return Why = "cannot make " + Work, false;
    for (const auto &[from, to] : {std::pair<std::string, std::string>{PELLAM_PROGRAM, "pellam"},
                                   {PELLAM_PREPARE_ACCOUNTS, "prepare_accounts"}}) {
      if (from.empty() || !fs::exists(from)) return Why = "the program or its accounts helper is not built", false;
      // A hard link keeps the path the program finds its MAIL/ beside.
      fs::create_hard_link(from, Work + "/" + to, ec);
      if (ec) {
        ec.clear();
        fs::copy_file(from, Work + "/" + to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Why = "cannot place " + from, false;
      }
    }
    return true;
  }

  // The first start sets up the key token; it ends once its start-up is done.
  bool SetUpToken(std::string &Why) {
    const std::string log = Work + "/MAIL/ex_log.txt";
    const pid_t pid = Start({"./pellam", "/STARTUP_TIMING_LOG"}, nullptr);
    if (pid <= 0) return Why = "the program cannot be started", false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return Why = "the program's first start ended early", false;
      started = LogText(log).find("Startup time is") != std::string::npos;
      if (!started) usleep(50000);
    }
    kill(pid, started ? SIGTERM : SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!started) return Why = "the program's first start did not finish its start-up", false;
    return true;
  }

  // Runs the accounts helper with Args; true when it ended with 0.
  bool Prepare(const std::vector<std::string> &Args) {
    std::vector<std::string> all = {"./prepare_accounts"};
    all.insert(all.end(), Args.begin(), Args.end());
    return Run(all).Exit == 0;
  }

  // "pellam /CHECKALL" in the placed folder; with a Launcher (a program on
  // PATH such as "eatmydata") the program is started through it.
  TProgramRun CheckAll(const std::string &Launcher = {}) { return Run({"./pellam", "/CHECKALL"}, Launcher); }

  // The program started with its window as a user starts it, until its
  // start-up line reaches the exception log: Seconds until then; then, two
  // seconds on (what the window loads behind the line included), PeakKiB its
  // resident peak (VmHWM) and AnonKiB its anonymous memory (RssAnon). Ends it
  // afterwards; Exit is 0 when the line came in time.
  TProgramRun OpenWindow(long *AnonKiB = nullptr) {
    TProgramRun run;
    const std::string log = Work + "/MAIL/ex_log.txt";
    auto startLines = [&] {
      const std::string text = LogText(log);
      std::size_t n = 0;
      for (std::size_t at = text.find("Startup time is"); at != std::string::npos;
           at = text.find("Startup time is", at + 1))
        ++n;
      return n;
    };
    const std::size_t before = startLines();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = Start({"./pellam", "/STARTUP_TIMING_LOG"}, nullptr);
    if (pid <= 0) return run;
    const auto until = t0 + std::chrono::seconds(120);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return run;
      started = startLines() > before;
      if (!started) usleep(20000);
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (started) {
      usleep(2000000);
      std::ifstream st("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(st, line)) {
        if (line.rfind("VmHWM:", 0) == 0) run.PeakKiB = std::atol(line.c_str() + 6);
        if (AnonKiB && line.rfind("RssAnon:", 0) == 0) *AnonKiB = std::atol(line.c_str() + 8);
      }
      run.Exit = 0;
    }
    kill(pid, started ? SIGTERM : SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return run;
  }

  // The number of new messages the check's line for Account reports
  // ("Work: check done, 300 new messages"); -1 without such a line.
  static long NewMessages(const std::string &Output, const std::string &Account) {
    const std::regex line("(^|\n)" + Account + ": check done, ([0-9]+) new message");
    std::smatch m;
    return std::regex_search(Output, m, line) ? std::atol(m[2].str().c_str()) : -1;
  }

  // The bytes of the files under the account's folder in the working folder.
  std::int64_t AccountBytes(const std::string &Account) const {
    namespace fs = std::filesystem;
    std::int64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Work + "/MAIL/" + Account, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) bytes += static_cast<std::int64_t>(it->file_size(ec));
    return bytes;
  }

private:
  std::string Work;

  static std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("SOFTHSM2_CONF=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
          v.rfind("PELLAM_TOKEN_PIN=", 0) == 0 || v.rfind("PELLAM_TEST", 0) == 0)
        continue;
      env.push_back(v);
    }
    for (const char *v : {"QT_QPA_PLATFORM=offscreen", "PELLAM_TEST=1", "PELLAM_TOKEN_PIN=1234",
                          "PELLAM_TEST_FIRST_ACCOUNT=skip"})
      env.emplace_back(v);
    return env;
  }

  // Starts Args in the placed folder with its output into OutFd (or nowhere),
  // through Launcher (found on PATH) when one is given; a launcher that
  // execs its command keeps the process, so its figures are the program's.
  pid_t Start(const std::vector<std::string> &Args, const int *OutFd, const std::string &Launcher = {}) {
    std::vector<char *> argv;
    if (!Launcher.empty()) argv.push_back(const_cast<char *>(Launcher.c_str()));
    for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = Environment();
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, Work.c_str());
    if (OutFd) {
      posix_spawn_file_actions_adddup2(&fa, *OutFd, 1);
      posix_spawn_file_actions_adddup2(&fa, *OutFd, 2);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const std::string path = Work + "/" + Args[0].substr(2);
    const int rc = Launcher.empty() ? posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data())
                                    : posix_spawnp(&pid, Launcher.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }

  TProgramRun Run(const std::vector<std::string> &Args, const std::string &Launcher = {}) {
    TProgramRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = Start(Args, &fds[1], Launcher);
    close(fds[1]);
    if (pid <= 0) {
      close(fds[0]);
      return run;
    }
    // The peak is the program's own high-water mark, read while it runs: the
    // one the system reports at its end counts this process's memory from
    // before the exec.
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    auto readPeak = [&] {
      std::ifstream st(statusFile);
      std::string line;
      while (std::getline(st, line))
        if (line.rfind("VmHWM:", 0) == 0) run.PeakKiB = std::max(run.PeakKiB, std::atol(line.c_str() + 6));
    };
    char buf[4096];
    for (;;) {
      pollfd pfd{fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 50) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        run.Output.append(buf, static_cast<std::size_t>(n));
      }
      readPeak();
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // The exception log (UTF-16LE) with its characters below 128 kept.
  static std::string LogText(const std::string &Path) {
    std::ifstream f(Path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
      if (raw[i + 1] == 0 && static_cast<unsigned char>(raw[i]) < 128) text += raw[i];
    return text;
  }
};

}  // namespace bench
