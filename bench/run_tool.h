#pragma once
// Runs a peer program of a benchmark (a server script, curl) with an
// argument vector, never through a shell, and waits for it.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

// The program could not be started at all.
inline constexpr int kCannotStart = -2;

// Args[0] is looked up on the path; Out (when given) receives its standard
// output; NullInput gives it /dev/null as its standard input. Answers its
// exit status, -1 when it did not exit normally.
// InputFile (when not empty) becomes its standard input instead.
// PeakKiB (when given) receives the program's resident peak (VmHWM), read
// from its own /proc entry while it runs: the figure the system reports at
// its end counts this process's memory from before the exec.
inline int RunTool(const std::vector<std::string> &Args, std::string *Out = nullptr, bool NullInput = false,
                   const std::string &InputFile = std::string(), long *PeakKiB = nullptr) {
  std::vector<char *> argv;
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return kCannotStart;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (!InputFile.empty()) posix_spawn_file_actions_addopen(&fa, 0, InputFile.c_str(), O_RDONLY, 0);
  else if (NullInput) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (started != 0) {
    close(fds[0]);
    return kCannotStart;
  }
  char buf[4096];
  if (!PeakKiB) {
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
      if (Out) Out->append(buf, static_cast<std::size_t>(n));
  } else {
    *PeakKiB = 0;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
      pollfd pfd{fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 50) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        if (Out) Out->append(buf, static_cast<std::size_t>(n));
      }
      std::ifstream st(statusFile);
      std::string line;
      while (std::getline(st, line))
        if (line.rfind("VmHWM:", 0) == 0) *PeakKiB = std::max(*PeakKiB, std::atol(line.c_str() + 6));
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
