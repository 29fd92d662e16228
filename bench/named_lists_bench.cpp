// Loading the data text of a named list: one column of empty cells, 250,000
// and 1,000,000 of them (the largest a list may hold is 1,048,576), the best
// of a few rounds each. Prints both times side by side and their ratio; a
// load linear in the text takes about four times as long for four times the
// cells (goal: at most six times). Exits non-zero when a load answers a
// wrong count of cells.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "templates/forms/named_lists.h"
#include "bench/bench_goals.h"

namespace {

constexpr int kRounds = 3;

// The data text of one column of Cells empty cells.
std::u16string EmptyCells(std::int64_t Cells) {
  const std::u16string sep(1, kListSep);
  std::u16string text = u"1" + sep;
  for (char c : std::to_string(Cells)) text.push_back(static_cast<char16_t>(c));
  text += sep;
  text.append(static_cast<std::size_t>(Cells), kListSep);
  return text;
}

// The best time of kRounds loads in milliseconds; negative when a load is wrong.
double BestLoadMs(std::int64_t Cells) {
  const std::u16string text = EmptyCells(Cells);
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    TListData list;
    const auto t0 = std::chrono::steady_clock::now();
    list.LoadDataFromStr(text);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const TListColumns *data = list.Data();
    if (!data || data->size() != 1 || (*data)[0].size() != static_cast<std::size_t>(Cells) ||
        !std::all_of((*data)[0].begin(), (*data)[0].end(), [](const std::u16string &v) { return v.empty(); }))
      return -1;
    best = std::min(best, ms);
  }
  return best;
}

}  // namespace

int main() {
  const std::int64_t small = bench::Size<std::int64_t>(250000, 2500), large = 4 * small;
  const double smallMs = BestLoadMs(small);
  const double largeMs = BestLoadMs(large);
  if (smallMs < 0 || largeMs < 0) {
    std::fprintf(stderr, "named_lists_bench: a load answered a wrong count of cells\n");
    return 1;
  }
  const double ratio = largeMs / std::max(smallMs, 1e-3);
  std::printf("list data load: %lld empty cells %9.2f ms | %lld empty cells %9.2f ms | ratio %.2f\n",
              static_cast<long long>(small), smallMs, static_cast<long long>(large), largeMs, ratio);
  bench::Goal(ratio <= 6.0, "four times the cells in at most six times the time (%.2f)", ratio);
  return bench::ExitCode();
}
