#pragma once
// What the benchmarks that time an outside tool (openssl and the like) beside
// our own code share: a tool that cannot start or fails ends the benchmark
// with its output, as does any other step that cannot be done.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/peer_tool.h"

namespace bench {

// Ends benchmark Name with Why on standard error and exit code 1.
[[noreturn]] inline void Fail(const char *Name, const std::string &Why) {
  std::fprintf(stderr, "%s: %s\n", Name, Why.c_str());
  std::exit(1);
}

// Runs the tool of Args to its end; any failure ends benchmark Name.
inline void RunToolOrFail(const char *Name, const std::vector<std::string> &Args) {
  int code = -1;
  std::string out;
  try {
    out = peer_tool::RunTool(Args, std::string(), &code, {}, true);
  } catch (const std::exception &e) {
    Fail(Name, e.what());
  }
  if (code != 0) Fail(Name, Args[0] + (Args.size() > 1 ? " " + Args[1] : std::string()) + " failed: " + out);
}

}  // namespace bench
