// Quoting and wrapping of large texts: a single line of 1 and 4 MB through
// WrapQuotedLines, a text of that size (lines of about 100 characters, and
// one single line) through QuoteTextLines, and one paragraph of that size
// through the re-wrap engine. Each reports MB/s of input; the 4 MB runs
// should take about four times as long as the 1 MB ones (linear time). A run
// whose output lost characters stops the program with exit code 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "config/workplace_settings.h"
#include "templates/quoting.h"
#include "templates/rewrap.h"
#include "bench/gbench_goals.h"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// Words of 1 to 12 letters between single blanks; a line break every
// LineLength characters when LineLength is not 0.
std::u16string Words(std::size_t Size, std::size_t LineLength) {
  std::u16string s;
  s.reserve(Size + 16);
  std::mt19937 rng(3);
  std::size_t column = 0;
  while (s.size() < Size) {
    const int len = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) s += static_cast<char16_t>(u'a' + rng() % 26);
    column += static_cast<std::size_t>(len);
    if (LineLength && column >= LineLength) {
      s += u"\r\n";
      column = 0;
    } else {
      s += u' ';
      ++column;
    }
  }
  return s;
}

std::size_t Letters(std::u16string_view S) {
  std::size_t n = 0;
  for (char16_t c : S) n += (c >= u'a' && c <= u'z') ? 1 : 0;
  return n;
}

void Require(bool Ok, const char *What) {
  if (Ok) return;
  std::fprintf(stderr, "quoting_bench: %s\n", What);
  std::exit(1);
}

void BM_WrapQuotedLinesOneLine(benchmark::State &state) {
  const std::u16string line = u"> " + Words(static_cast<std::size_t>(state.range(0)) * kMB, 0);
  const std::size_t letters = Letters(line);
  for (auto _ : state) {
    TStringList list;
    list.Add(line);
    WrapQuotedLines(list, 72);
    benchmark::DoNotOptimize(list.Count());
    state.PauseTiming();
    std::size_t kept = 0;
    for (int i = 0; i < list.Count(); ++i) kept += Letters(list.Strings(i));
    Require(kept == letters && list.Count() > 1, "WrapQuotedLines lost characters");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size() * 2));
}

void QuoteText(benchmark::State &state, std::size_t LineLength) {
  ResetWorkplaceSettings();
  const std::u16string text = Words(static_cast<std::size_t>(state.range(0)) * kMB, LineLength);
  const std::size_t letters = Letters(text);
  for (auto _ : state) {
    const std::u16string quoted = QuoteTextLines(text, u"JD", true, false);
    benchmark::DoNotOptimize(quoted.data());
    state.PauseTiming();
    // The quote start adds no letters of its own ("JD" is upper case).
    Require(Letters(quoted) == letters, "QuoteTextLines lost characters");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size() * 2));
}

void BM_QuoteTextLinesShortLines(benchmark::State &state) { QuoteText(state, 100); }
void BM_QuoteTextLinesOneLine(benchmark::State &state) { QuoteText(state, 0); }

void BM_RewrapParagraph(benchmark::State &state) {
  const std::u16string text = Words(static_cast<std::size_t>(state.range(0)) * kMB, 0);
  const std::size_t letters = Letters(text);
  for (auto _ : state) {
    TEmailWrapper w;
    w.SetMaxChars(72);
    w.SetAlign(waJustify);
    w.Add(u"> " + text);
    w.AddPoint({static_cast<std::int32_t>(text.size() / 2), 0}, true);
    benchmark::DoNotOptimize(w.Wrap());
    state.PauseTiming();
    std::size_t kept = 0;
    for (int i = 0; i < w.Count(); ++i) kept += Letters(w.Strings(i));
    Require(kept == letters && w.Count() > 1, "the re-wrap engine lost characters");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size() * 2));
}

}  // namespace

BENCHMARK(BM_WrapQuotedLinesOneLine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteTextLinesShortLines)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteTextLinesOneLine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewrapParagraph)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // Short lines and a paragraph: four times the text at most 1.5 and 2
    // times the time per byte (recorded 1.0 and 1.4 times). A single line of
    // 4 MB costs about three times a 1 MB line's time per byte (recorded 12.5
    // and 17 ms): those keep within twice their recorded times.
    bench::GoalLinear(T, "BM_QuoteTextLinesShortLines", 1, 4, 1.5);
    bench::GoalLinear(T, "BM_RewrapParagraph", 1, 4, 2);
    bench::GoalRecorded(T, "BM_WrapQuotedLinesOneLine/4", 12.5e6, 2);
    bench::GoalRecorded(T, "BM_QuoteTextLinesOneLine/4", 17.0e6, 2);
    bench::GoalRecorded(T, "BM_QuoteTextLinesShortLines/4", 7.0e6, 2);
    bench::GoalRecorded(T, "BM_RewrapParagraph/4", 57e6, 2);
  });
}
