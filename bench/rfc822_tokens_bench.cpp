// Time of the RFC 822 tokenizer and the address, date and identifier readers
// on values of growing size, ordinary and hostile (deep comments, unclosed
// quotes, long reference chains). Each benchmark reports its complexity in
// the value length: every one must come out linear.
#include <benchmark/benchmark.h>

#include <string>

#include "msgformat/address_lists.h"
#include "msgformat/mail_dates.h"
#include "msgformat/message_ids.h"
#include "msgformat/rfc822_tokens.h"
#include "bench/gbench_goals.h"

namespace {

std::string Repeat(const std::string &unit, std::size_t length) {
  std::string s;
  s.reserve(length + unit.size());
  while (s.size() < length) s += unit;
  return s;
}

void Tokenize(benchmark::State &state, const std::string &unit, const std::string &prefix = "") {
  const std::string value = prefix + Repeat(unit, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TRFCTokenList l;
    bool complete = true;
    TokenizeRFC822(value, l, complete);
    benchmark::DoNotOptimize(l.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(value.size()));
  state.SetComplexityN(state.range(0));
}

void BM_TokenizeAddresses(benchmark::State &s) { Tokenize(s, "\"Doe, John\" <john.doe@example.org> (home), "); }
void BM_TokenizeNestedComments(benchmark::State &s) { Tokenize(s, "(("); }
// One quoted string that never closes, full of escaped quotes.
void BM_TokenizeUnclosedQuote(benchmark::State &s) { Tokenize(s, "x\\\"", "\""); }

void BM_AddressListWithDuplicates(benchmark::State &state) {
  const std::string value = Repeat("a@b, John <a@b>, ", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TRFCAddressList l;
    l.AddFromString(std::string_view(value));
    l.RemoveDuplicates();
    benchmark::DoNotOptimize(l.Count());
  }
  state.SetComplexityN(state.range(0));
}

void BM_ExtractMsgIDReferences(benchmark::State &state) {
  const std::string value = Repeat("<part.1234.5678@host.example.org> ", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ExtractMsgID(value));
  state.SetComplexityN(state.range(0));
}

void BM_ParseDateJunk(benchmark::State &state) {
  const std::string value = "13 Dec 2026 " + Repeat("1:", static_cast<std::size_t>(state.range(0)));
  TDateTime dt = 0;
  TDateTimeEx ex;
  for (auto _ : state) benchmark::DoNotOptimize(ParseRFCDate(value, dt, ex));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_TokenizeAddresses)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_TokenizeNestedComments)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_TokenizeUnclosedQuote)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_AddressListWithDuplicates)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
BENCHMARK(BM_ExtractMsgIDReferences)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_ParseDateJunk)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();
int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // Hostile headers must not cost more than their length: the largest size
    // at most twice the time per byte of 16 KiB (recorded: 1.4 times at most).
    for (const char *name : {"BM_TokenizeAddresses", "BM_TokenizeNestedComments", "BM_TokenizeUnclosedQuote",
                             "BM_ExtractMsgIDReferences"})
      bench::GoalLinear(T, name, 16384, 1048576, 2);
    for (const char *name : {"BM_AddressListWithDuplicates", "BM_ParseDateJunk"})
      bench::GoalLinear(T, name, 16384, 262144, 2);
  });
}
