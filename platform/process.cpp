#include "platform/process.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <climits>

namespace {
std::vector<std::string> &Arguments() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

std::string GetProgramFileName() {
  char buffer[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string GetProgramDir() {
  std::string path = GetProgramFileName();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

void SetProcessArguments(const std::vector<std::string> &args) { Arguments() = args; }
const std::vector<std::string> &GetProcessArguments() { return Arguments(); }

void TerminateProcessNow(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}

void InstallTerminationHandler(std::function<void()> onTerminate) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onTerminate = std::move(onTerminate)]() {
    int signal = 0;
    if (sigwait(&set, &signal) == 0 && onTerminate) onTerminate();
    // Later signals of the same kinds stay blocked: the shutdown in progress
    // is not interrupted by a second request.
  }).detach();
}
