#pragma once
// A file import measured at two sizes beside a Python reader of the same
// file: the larger run may take at most Factor times the smaller one, so the
// import stays linear. The reader is the peer's pace for the same bytes.

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_goals.h"
#include "tests/support/temp_dir.h"

namespace bench {

struct TLinearImport {
  const char *Name;          // the benchmark, for its failures
  const char *Unit;          // what a record is called in the report ("rows")
  const char *Ours, *Theirs; // the two readers in the report
  std::function<std::string(int Count)> Make;                      // a file of Count records
  std::function<double(const std::string &Text, int &Records)> Import;  // our milliseconds
  std::function<double(const std::string &File, int &Records)> Peer;    // the peer's, < 0 failed
};

// Runs both sizes, reports them and judges the goal; the benchmark's exit code.
inline int RunLinearImport(const TLinearImport &B, double Factor = 12) {
  const int sizes[2] = {Size(10000, 1000), Size(100000, 10000)};
  TTempDir dir(B.Name);
  double ours[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const std::string text = B.Make(sizes[k]);
    const std::string file = dir.Path() + "/records" + std::to_string(sizes[k]);
    std::ofstream(file, std::ios::binary) << text;
    int records = 0, peerRecords = 0;
    ours[k] = B.Import(text, records);
    const double theirs = B.Peer(file, peerRecords);
    if (records != sizes[k]) StepFailed(B.Name, "the import gave " + std::to_string(records) + " " + B.Unit);
    if (theirs < 0 || peerRecords != sizes[k]) StepFailed(B.Name, std::string(B.Theirs) + " did not read the file");
    std::printf("%d %s (%zu bytes): %s %.1f ms, %s %.1f ms\n", sizes[k], B.Unit, text.size(), B.Ours, ours[k], B.Theirs,
                theirs);
  }
  Goal(ours[1] <= Factor * ours[0], "%d %s in %.1f ms, at most %.0f times the %.1f ms of %d (%.1f times)", sizes[1],
       B.Unit, ours[1], Factor, ours[0], sizes[0], ours[0] > 0 ? ours[1] / ours[0] : 0.0);
  if (StepFailures()) return 2;
  return ExitCode();
}

}  // namespace bench
