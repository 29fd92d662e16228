// Decoding time of header values from 1 KB to 1 MB: ordinary encoded words,
// floods of "=?", unterminated words and "xn--" runs in address mode. Google
// Benchmark fits the growth (expected: linear) and reports it as "BigO".
#include <benchmark/benchmark.h>

#include <string>

#include "msgformat/encoded_words.h"
#include "msgformat/punycode.h"
#include "bench/gbench_goals.h"

namespace {

std::string Repeat(const std::string &Unit, std::size_t Size) {
  std::string s;
  s.reserve(Size + Unit.size());
  while (s.size() < Size) s += Unit;
  s.resize(Size);
  return s;
}

void Run(benchmark::State &State, const std::string &Unit, bool Quote) {
  const std::string value = Repeat(Unit, static_cast<std::size_t>(State.range(0)));
  std::u16string w;
  for (auto _ : State) {
    DecodeHeaderW(value, Quote, w);
    benchmark::DoNotOptimize(w.data());
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * State.range(0));
  State.SetComplexityN(State.range(0));
}

void BM_DecodeWords(benchmark::State &State) { Run(State, "=?ISO-8859-1?Q?caf=E9?= ", false); }
void BM_DecodeUtf8BWords(benchmark::State &State) { Run(State, "=?utf-8?B?0J/RgNC40LLQtdGC?= ", false); }
void BM_DecodeFlood(benchmark::State &State) { Run(State, "=?", false); }
void BM_DecodeUnterminated(benchmark::State &State) { Run(State, "=?a?b?", true); }
void BM_DecodePunycodeRuns(benchmark::State &State) { Run(State, "xn--", true); }
void BM_DecodeIdnHosts(benchmark::State &State) { Run(State, "j@xn--bcher-kva.example, ", true); }

void BM_PunycodeHostRoundTrip(benchmark::State &State) {
  const std::u16string host = u"www.b\u00FCcher.m\u00FCnchen.\u4F8B\u3048.\u30C6\u30B9\u30C8";
  for (auto _ : State) {
    std::string a = EncodePunycodeHost(host);
    std::u16string w = DecodePunycodeHost(a);
    benchmark::DoNotOptimize(w.data());
  }
}

}  // namespace

BENCHMARK(BM_DecodeWords)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_DecodeUtf8BWords)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_DecodeFlood)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_DecodeUnterminated)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_DecodePunycodeRuns)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_DecodeIdnHosts)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_PunycodeHostRoundTrip);

int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // Hostile input must not cost more than its length: a million bytes at
    // most 1.5 times the time per byte of ten thousand.
    for (const char *name : {"BM_DecodeWords", "BM_DecodeUtf8BWords", "BM_DecodeFlood", "BM_DecodeUnterminated",
                             "BM_DecodePunycodeRuns", "BM_DecodeIdnHosts"})
      bench::GoalLinear(T, name, 10000, 1000000, 1.5);
    bench::GoalRecorded(T, "BM_PunycodeHostRoundTrip", 732, 2);
  });
}
