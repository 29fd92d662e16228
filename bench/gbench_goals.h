#pragma once
// Goals for the Google Benchmark programs: RunWithGoals runs the registered
// benchmarks as BENCHMARK_MAIN does, keeps the real time of each run by its
// name, and hands them to the program's goals (bench/bench_goals.h) before
// it answers main's exit code.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_goals.h"

namespace bench {

// The real time of each run, in nanoseconds per iteration, by its name as printed
// ("BM_Name/arg"); aggregates (BigO, RMS) are left out.
using TRunTimes = std::map<std::string, double>;

class TGoalReporter : public benchmark::ConsoleReporter {
public:
  TRunTimes Times;

  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &r : Runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        Times[r.benchmark_name()] = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(Runs);
  }
};

// The time of Name, or a failed step (and 0) when it did not run.
inline double TimeOf(const TRunTimes &Times, const std::string &Name) {
  const auto it = Times.find(Name);
  if (it != Times.end()) return it->second;
  StepFailed("benchmark", "no run named " + Name);
  return 0;
}

// A run no slower than Factor times another run (a peer on the same data).
inline void GoalBeside(const TRunTimes &Times, const std::string &Name, const std::string &Peer, double Factor) {
  const double own = TimeOf(Times, Name), peer = TimeOf(Times, Peer);
  if (own <= 0 || peer <= 0) return;
  Goal(own <= Factor * peer, "%s within %.1f times %s (%.3f ms beside %.3f, %.2f times)", Name.c_str(), Factor,
       Peer.c_str(), own / 1e6, peer / 1e6, own / peer);
}

// A run no slower than Factor times the figure recorded for it.
inline void GoalRecorded(const TRunTimes &Times, const std::string &Name, double RecordedNs, double Factor) {
  const double own = TimeOf(Times, Name);
  if (own <= 0) return;
  Goal(own <= Factor * RecordedNs, "%s within %.1f times its recorded %.0f ns (%.0f ns)", Name.c_str(), Factor,
       RecordedNs, own);
}

// Linear work: the run of the larger size costs at most Factor times the
// smaller's time per unit of size.
inline void GoalLinear(const TRunTimes &Times, const std::string &Name, long Small, long Large, double Factor) {
  const double a = TimeOf(Times, Name + "/" + std::to_string(Small)),
               b = TimeOf(Times, Name + "/" + std::to_string(Large));
  if (a <= 0 || b <= 0) return;
  const double ratio = (b / static_cast<double>(Large)) / (a / static_cast<double>(Small));
  Goal(ratio <= Factor, "%s linear: per unit of size at %ld at most %.1f times that at %ld (%.2f times)", Name.c_str(),
       Large, Factor, Small, ratio);
}

// Runs the registered benchmarks and then Goals on their times; answers
// main's exit code (non-zero when a goal was missed or a run is missing).
inline int RunWithGoals(int argc, char **argv, const std::function<void(const TRunTimes &)> &Goals) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TGoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  Goals(reporter.Times);
  std::fflush(stdout);
  return StepFailures() ? 1 : ExitCode();
}

}  // namespace bench
