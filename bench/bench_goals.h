#pragma once
// The goals of a benchmark program. Each goal it checks is printed as
// "goal met: ..." or "goal missed: ...", and the program's exit code is
// non-zero when any goal was missed, so that `make bench` fails with it.
//
// A smoke run (PELLAM_BENCH_SMOKE=1, `make bench-smoke`) does the same work
// at a small size, only to show that every benchmark still runs: its goals
// are printed but not judged, since small sizes say nothing about speed. A
// benchmark that cannot do its work exits non-zero in either run.

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

// True in a smoke run.
inline bool Smoke() {
  const char *s = std::getenv("PELLAM_BENCH_SMOKE");
  return s && *s && std::strcmp(s, "0") != 0;
}

// A work size: Full in a real run, SmokeSize in a smoke run.
template <typename T>
inline T Size(T Full, T SmokeSize) {
  return Smoke() ? SmokeSize : Full;
}

inline bool &GoalMissedFlag() {
  static bool missed = false;
  return missed;
}

// Prints the goal with its figures ("goal met: ..." or "goal missed: ...")
// and remembers a miss; answers Met.
[[gnu::format(printf, 2, 3)]] inline bool Goal(bool Met, const char *Format, ...) {
  std::printf("goal %s: ", Met ? "met" : "missed");
  va_list args;
  va_start(args, Format);
  std::vprintf(Format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
  if (!Met) GoalMissedFlag() = true;
  return Met;
}

// The best of Rounds runs of Work, in milliseconds.
template <class F>
inline double BestMs(int Rounds, F Work) {
  double best = 1e300;
  for (int i = 0; i < Rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Work();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

// How many steps of the run failed (StepFailed); main exits non-zero when any did.
inline int &StepFailures() {
  static int n = 0;
  return n;
}

// A step that could not be done: told on stderr under the benchmark's name, and counted.
inline void StepFailed(const char *Bench, const std::string &What) {
  std::fprintf(stderr, "%s: %s\n", Bench, What.c_str());
  ++StepFailures();
}

// The exit code for main: 1 when a goal was missed in a real run, else 0.
inline int ExitCode() {
  if (GoalMissedFlag() && !Smoke()) {
    std::printf("a goal was missed\n");
    return 1;
  }
  if (GoalMissedFlag()) std::printf("(smoke run: goals are not judged)\n");
  return 0;
}

}  // namespace bench
