#pragma once
// Runs a reference tool for the tests: an argument vector (no shell),
// standard input from a string, standard output as the answer.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char **environ;

namespace peer_tool {

// True when the program is found on PATH.
inline bool HaveTool(const std::string &Name) {
  const char *path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && access((dir + "/" + Name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// Answers the tool's standard output (with its standard error when
// StderrToOutput); ExitCode receives its exit status, Stderr (when given and
// not StderrToOutput) its standard error.
// Env entries ("TZ=UTC") replace or add to the test's own environment. Tools
// run under the C.UTF-8 locale unless Env names another: some (idn2) refuse
// non-ASCII input without a UTF-8 locale, and a machine may have none set.
inline std::string RunTool(const std::vector<std::string> &Args, const std::string &Input, int *ExitCode = nullptr,
                           const std::vector<std::string> &GivenEnv = {}, bool StderrToOutput = false,
                           std::string *Stderr = nullptr) {
  std::vector<std::string> Env = GivenEnv;
  for (const char *locale : {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) {
    const std::string name(locale, std::strchr(locale, '=') + 1);
    bool given = false;
    for (const auto &e : GivenEnv) given = given || e.compare(0, name.size(), name) == 0;
    if (!given) Env.push_back(locale);
  }
  const TTempDir dir("peer");
  const std::string inPath = dir / "input";
  const std::string errPath = dir / "stderr";
  {
    std::ofstream f(inPath, std::ios::binary | std::ios::trunc);
    f.write(Input.data(), static_cast<std::streamsize>(Input.size()));
  }
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (StderrToOutput) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  if (!StderrToOutput)
    posix_spawn_file_actions_addopen(&fa, 2, Stderr ? errPath.c_str() : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  std::vector<char *> argv;
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto &x : Env)
      if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), Env.begin(), Env.end());
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  if (ExitCode) *ExitCode = rc != 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (Stderr && !StderrToOutput) {
    std::ifstream f(errPath, std::ios::binary);
    Stderr->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (rc != 0) throw std::runtime_error("cannot start " + Args[0]);
  return out;
}

// True when the tool ran and exited with status 0; Out gets its output.
inline bool RunToolOk(const std::vector<std::string> &Args, std::string &Out, const std::vector<std::string> &Env = {},
                      const std::string &Input = {}) {
  int code = -1;
  try {
    Out = RunTool(Args, Input, &code, Env);
  } catch (const std::exception &) {
    // A tool that cannot be started answers "not ok"; the test says what it needed.
    Out.clear();
    return false;
  }
  return code == 0;
}

// The tool's exit status, or -1 when it could not be run.
inline int RunToolStatus(const std::vector<std::string> &Args) {
  int code = -1;
  try {
    RunTool(Args, std::string(), &code);
  } catch (const std::exception &) {
    // -1 is the documented answer for a tool that could not be run.
    return -1;
  }
  return code;
}

// The command that starts a "python3" that imports Module: the test's own,
// or the one found on a PATH of only the system folders (a user's own
// interpreter may lack the Debian modules). False when neither does.
inline bool FindPython(const std::string &Module, std::vector<std::string> &Python) {
  for (const std::vector<std::string> &command :
       {std::vector<std::string>{"python3"}, std::vector<std::string>{"env", "PATH=/usr/bin:/bin", "python3"}}) {
    std::vector<std::string> args = command;
    args.insert(args.end(), {"-c", "import " + Module});
    std::string out;
    if (RunToolOk(args, out)) {
      Python = command;
      return true;
    }
  }
  return false;
}

// The lines of a tool's output, without their line ends.
inline std::vector<std::string> SplitLines(const std::string &S) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < S.size()) {
    std::size_t nl = S.find('\n', start);
    if (nl == std::string::npos) nl = S.size();
    lines.push_back(S.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace peer_tool
