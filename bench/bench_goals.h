#pragma once
// The goals of a benchmark program. Each goal it checks is printed as
// "goal met: ..." or "goal missed: ...", and the program's exit code is
// non-zero when any goal was missed, so that `make bench` fails with it.
//
// A smoke run (PELLAM_BENCH_SMOKE=1, `make bench-smoke`) does the same work
// at a small size, only to show that every benchmark still runs: its goals
// are printed but not judged, since small sizes say nothing about speed. A
// benchmark that cannot do its work exits non-zero in either run.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
