#pragma once
// Real servers of the tests, started by the scripts of tests/peers ("SCRIPT
// start DIR ARGS..." printing NAME=value lines, "SCRIPT stop DIR") in a
// temporary folder of their own. A script that cannot start its server throws
// EPeerStart with the script's standard error: the test fails with the reason
// wherever the peer was made (a fixture's helper included) and never goes on
// without its server.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace peer_server {

// Servers sit in sbin, which a user's PATH leaves out; the peer scripts add
// these folders to their PATH too.
inline const std::vector<std::string> &ServerDirs() {
  static const std::vector<std::string> dirs = {"/usr/local/sbin", "/usr/sbin", "/sbin"};
  return dirs;
}

// True when the server program is on PATH or in one of the sbin folders.
inline bool HaveServer(const std::string &Name) {
  if (peer_tool::HaveTool(Name)) return true;
  for (const std::string &dir : ServerDirs())
    if (access((dir + "/" + Name).c_str(), X_OK) == 0) return true;
  return false;
}

// Why a test cannot run its server here: empty when every program is there,
// else which package to install.
inline std::string MissingServer(const std::vector<std::string> &Programs, const std::string &Package) {
  for (const std::string &p : Programs) {
    const bool found = p.find('/') != std::string::npos ? access(p.c_str(), X_OK) == 0 : HaveServer(p);
    if (!found) return Package + " is not installed (no " + p + "; scripts/install-deps.sh --test)";
  }
  return {};
}

// A failed ASSERT inside a fixture's helper ends only the helper; the test
// would go on with a half-made fixture (an account without its server) and
// crash. In binaries whose fixtures start servers a fatal failure on the
// test's own thread ends the whole test instead: gtest takes the exception as
// a failure it has already reported. Worker threads and unwinding keep the
// usual behaviour, where a throw would end the program.
class TFatalFailureEndsTest : public ::testing::EmptyTestEventListener {
public:
  void OnTestPartResult(const ::testing::TestPartResult &Result) override {
    if (Result.fatally_failed() && std::this_thread::get_id() == fMainThread && std::uncaught_exceptions() == 0)
      throw ::testing::AssertionException(Result);
  }

private:
  const std::thread::id fMainThread = std::this_thread::get_id();
};

inline const bool kFatalFailureEndsTest = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TFatalFailureEndsTest);
  return true;
}();

}  // namespace peer_server

// A peer script could not start its server; what() holds the script's name,
// its exit status and its standard error.
class EPeerStart : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A server of tests/peers/<Script>, stopped when the object goes.
class TPeerServer {
public:
  TPeerServer(const std::string &Script, const std::vector<std::string> &Args,
              const std::vector<std::string> &Env = {})
      : fDir(std::make_unique<TTempDir>("peer")), fScript(std::string(PELLAM_SOURCE_DIR) + "/tests/peers/" + Script) {
    std::vector<std::string> argv = {fScript, "start", fDir->Path()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    int code = -1;
    std::string err;
    try {
      fOut = peer_tool::RunTool(argv, std::string(), &code, Env, false, &err);
    } catch (const std::exception &e) {
      err = e.what();
    }
    if (code != 0)
      throw EPeerStart(Script + " did not start its server (exit " + std::to_string(code) + "): " +
                       (err.empty() ? fOut : err));
    fStarted = true;
  }
  ~TPeerServer() {
    if (!fStarted) return;
    int code = 0;
    try {
      peer_tool::RunTool({fScript, "stop", fDir->Path()}, std::string(), &code);
    } catch (const std::exception &) {
      // A stop that cannot run leaves a private server in a folder removed next.
    }
  }
  TPeerServer(const TPeerServer &) = delete;
  TPeerServer &operator=(const TPeerServer &) = delete;

  // The value of a NAME=value line of the start's output, empty when there is none.
  std::string Value(const std::string &Name) const {
    for (const std::string &line : peer_tool::SplitLines(fOut))
      if (line.rfind(Name + "=", 0) == 0) return line.substr(Name.size() + 1);
    return {};
  }
  // A port of the start's output ("PORT", "POP3S_PORT"), 0 when there is none.
  std::uint16_t PortOf(const std::string &Name = "PORT") const {
    return static_cast<std::uint16_t>(std::atoi(Value(Name).c_str()));
  }
  const std::string &Output() const { return fOut; }
  const std::string &Dir() const { return fDir->Path(); }
  std::string File(const std::string &Name) const { return *fDir / Name; }
  const std::string &Script() const { return fScript; }
  // Runs "SCRIPT Command DIR Args..." (doveadm and the like): true on exit 0.
  bool Run(const std::string &Command, const std::vector<std::string> &Args, std::string *Out = nullptr,
           const std::string &Input = {}) const {
    std::vector<std::string> argv = {fScript, Command, fDir->Path()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::string out;
    const bool ok = peer_tool::RunToolOk(argv, out, {}, Input);
    if (Out) *Out = out;
    return ok;
  }

private:
  std::unique_ptr<TTempDir> fDir;
  std::string fScript;
  std::string fOut;
  bool fStarted = false;
};

// In a test or its SetUp: when a program of the server is missing, fails in
// CI and skips elsewhere, naming the package.
#define PELLAM_NEED_SERVER(Package, ...)                                                  \
  do {                                                                                     \
    const std::string pellamMissing_ = peer_server::MissingServer({__VA_ARGS__}, Package); \
    if (!pellamMissing_.empty()) {                                                         \
      if (fixtures::InCI()) FAIL() << pellamMissing_;                                      \
      GTEST_SKIP() << pellamMissing_;                                                      \
    }                                                                                      \
  } while (0)
