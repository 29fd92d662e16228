// Compiling the built-in interface definitions ("plmain.def" and its
// thirteen files, from the program's resources) into a fresh property model,
// as the start does. Each round sets the language and the model up anew,
// compiles and frees them; after one untimed round the median of 30 rounds
// is printed with the peak memory of the process. Goal: under 50 ms per
// compile. A missed goal or a compile that does not
// succeed exits non-zero.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "bench/bench_goals.h"

namespace {

const int kRounds = bench::Size(30, 3);
constexpr double kGoalMs = 50.0;

double CompileOnce() {
  InitializePropertyManager();
  InitParser();
  const auto start = std::chrono::steady_clock::now();
  const int result = CompileBuiltInDefinitions();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (result != kDefCompiled) {
    std::fprintf(stderr, "ui_definitions_bench: the built-in definitions do not compile (%d)\n", result);
    std::exit(1);
  }
  FinalizeParserScope();
  FinalizePropertyManager();
  return ms;
}

}  // namespace

int main() {
  CompileOnce();
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) times.push_back(CompileOnce());
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("built-in definitions: %.2f ms per compile (median of %d), peak memory %ld KB\n", median, kRounds,
              usage.ru_maxrss);
  bench::Goal(median < kGoalMs, "a compile under %.0f ms", kGoalMs);
  return bench::ExitCode();
}
