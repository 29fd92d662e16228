#pragma once
// A peer of tests/peers run as a child process that prints "PORT=<port>" as
// its first line and then serves on 127.0.0.1 until it ends or is stopped.
// Wait() answers its exit status (0: it ran its script to the end); the
// destructor stops a peer still running.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

class TPortPeerProcess {
public:
  TPortPeerProcess() = default;
  // Starts Args (Args[0] looked up on the path) and reads its port.
  explicit TPortPeerProcess(std::vector<std::string> Args) { Start(std::move(Args)); }
  TPortPeerProcess(const TPortPeerProcess &) = delete;
  TPortPeerProcess &operator=(const TPortPeerProcess &) = delete;
  ~TPortPeerProcess() { Stop(); }

  void Start(std::vector<std::string> Args) {
    if (Args.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char *> argv;
    for (auto &a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&fPid, Args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char c;
    while (fPid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') out += c;
    close(fds[0]);
    if (out.rfind("PORT=", 0) == 0) Port = static_cast<std::uint16_t>(std::atoi(out.c_str() + 5));
  }
  // The peer's exit status, once it has ended (-1 when it did not exit).
  int Wait() {
    if (fPid <= 0) return fStatus;
    int st = 0;
    waitpid(fPid, &st, 0);
    fPid = -1;
    fStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return fStatus;
  }
  void Stop() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    Wait();
  }

  std::uint16_t Port = 0;

private:
  pid_t fPid = -1;
  int fStatus = -1;
};
