#pragma once
// What the benchmarks that start outside programs and time their own steps
// share: a peer program run to its end (RunTool), where one that cannot be
// started at all ends the benchmark, and the seconds a step takes.

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/run_tool.h"

namespace bench {

// Runs Args as RunTool does and answers its exit status; a program that
// cannot be started ends the benchmark with exit code 1 and says so on
// standard error under the benchmark's own name.
inline int Spawn(const std::vector<std::string> &Args, std::string *Out = nullptr, bool NullInput = false,
                 long *PeakKiB = nullptr) {
  const int status = RunTool(Args, Out, NullInput, std::string(), PeakKiB);
  if (status == kCannotStart) {
    std::fprintf(stderr, "%s: cannot start %s\n", program_invocation_short_name, Args[0].c_str());
    std::fflush(nullptr);
    // Threads of the benchmark may still run: leave without static destructors under them.
    std::_Exit(1);
  }
  return status;
}

// The wall-clock seconds F takes.
inline double Seconds(const std::function<void()> &F) {
  const auto t0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench
