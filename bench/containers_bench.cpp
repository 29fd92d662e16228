// Cost of the typed value container's main paths: get and set by ID on
// containers of 10, 100 and 1,000 values (lookups are linear scans), and
// stream round trips; plus the string container and the hash table lookups.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/hash_tables.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"
#include "bench/gbench_goals.h"

namespace {

// A container of Count values: integers, 8-bit and UTF-16 texts in turn.
void Fill(TDataContainer &C, int Count) {
  // The remainder fixes the kind of value for each ID: 0, 3, 6 are integers, 1, 4, 7 are 8-bit
  // texts and 2, 5, 8 are UTF-16. IdsOfKind relies on this same rule, so the two must change
  // together.
  for (int i = 0; i < Count; ++i) {
    switch (i % 3) {
      case 0: C.SetInt(i, i); break;
      case 1: C.SetAStr(i, "value " + std::to_string(i)); break;
      case 2: C.SetWStr(i, u"wide value"); break;
    }
  }
}

// The IDs of one kind of value (ID % 3 == Kind), in a scattered order.
std::vector<int> IdsOfKind(int Count, int Kind) {
  std::vector<int> ids;
  for (int i = Kind; i < Count; i += 3) ids.push_back(i);
  // Swapping within the list keeps each ID in it exactly once, and the fixed multiplier gives the
  // same order in every run. The list is empty unless Count is greater than Kind, and the
  // benchmarks index it without a check.
  for (std::size_t i = 0; i < ids.size(); ++i) std::swap(ids[i], ids[(i * 7919) % ids.size()]);
  return ids;
}

void BM_GetIntByID(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  TDataContainer c;
  Fill(c, n);
  // Kind 0 are the IDs that Fill stored as integers, so each GetInt finds a value of the type it
  // asks for.
  const std::vector<int> ids = IdsOfKind(n, 0);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.GetInt(ids[k]));
    // Starting over by comparison costs the timed loop no division.
    if (++k == ids.size()) k = 0;
  }
}
BENCHMARK(BM_GetIntByID)->Arg(10)->Arg(100)->Arg(1000);

void BM_SetIntByID(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  TDataContainer c;
  Fill(c, n);
  const std::vector<int> ids = IdsOfKind(n, 0);
  std::size_t k = 0;
  int v = 0;
  for (auto _ : state) {
    // The IDs are already present, so this times replacing a value and the container does not gain
    // entries.
    c.SetInt(ids[k], ++v);
    if (++k == ids.size()) k = 0;
  }
}
BENCHMARK(BM_SetIntByID)->Arg(10)->Arg(100)->Arg(1000);

void BM_GetWStrByID(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  TDataContainer c;
  Fill(c, n);
  const std::vector<int> ids = IdsOfKind(n, 2);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.GetWStr(ids[k]));
    if (++k == ids.size()) k = 0;
  }
}
BENCHMARK(BM_GetWStrByID)->Arg(10)->Arg(100)->Arg(1000);

void BM_SetAStrByID(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  TDataContainer c;
  Fill(c, n);
  const std::string texts[] = {"short", "a somewhat longer text value"};
  const std::vector<int> ids = IdsOfKind(n, 1);
  std::size_t k = 0;
  int t = 0;
  for (auto _ : state) {
    c.SetAStr(ids[k], texts[t]);  // alternating lengths: in place, then moved
    if (++k == ids.size()) {
      k = 0;
      // The text changes only after a full round, so each ID gets 5 and 28 characters in turn.
      // Changing it on every write would, with an even number of IDs, give each ID the same text
      // every time.
      t ^= 1;
    }
  }
}
BENCHMARK(BM_SetAStrByID)->Arg(10)->Arg(100)->Arg(1000);

void BM_StreamRoundTrip(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  TDataContainer c;
  Fill(c, n);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream m;
    c.SaveToStream(m);
    // Saving leaves the position behind the last byte; loading has to begin at the first.
    m.SetPosition(0);
    TDataContainer back;
    benchmark::DoNotOptimize(back.LoadFromStream(m));
    // The stream's size is added once per pass although the bytes are both written and read, so
    // the rate is that of whole round trips.
    bytes += m.GetSize();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StreamRoundTrip)->Arg(10)->Arg(100)->Arg(1000);

void BM_StringContainerRoundTrip(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  TStringContainer c;
  for (int i = 0; i < n; ++i) c.Add("header field value " + std::to_string(i));
  for (auto _ : state) {
    TMemoryStream m;
    c.SaveToStream(m);
    m.SetPosition(0);
    TStringContainer back;
    back.LoadFromStream(m);
    // Taking an entry from the middle, number 5 of 10, uses the loaded container, so the compiler
    // cannot drop the work.
    benchmark::DoNotOptimize(back.GetItem(n / 2));
  }
}
BENCHMARK(BM_StringContainerRoundTrip)->Arg(10)->Arg(100);

void BM_HashTableLookup(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  THashTable t;
  TObject o;
  // All entries share one object, since only the hashes matter here. Multiplying by an odd number
  // modulo 2^32 gives different hashes for different i and spreads them out: 2 becomes
  // 1,013,904,226.
  for (int i = 0; i < n; ++i) t.AddUnsorted(&o, static_cast<std::uint32_t>(i * 2654435761u));
  // The entries went in unsorted, so the table is indexed once, after the last addition and before
  // the first lookup.
  t.Reindex();
  std::uint32_t i = 0;
  for (auto _ : state) {
    // The same formula as in the filling loop, with i kept below n, so every lookup asks for a
    // hash that is present; misses are not measured.
    benchmark::DoNotOptimize(t.ObjectByHash(static_cast<std::uint32_t>((i++ % n) * 2654435761u)));
  }
}
// The argument becomes the end of the run's name, as in "BM_HashTableLookup/100000", and main's
// goal refers to the run by that name.
BENCHMARK(BM_HashTableLookup)->Arg(1000)->Arg(100000);

}  // namespace

int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // No peer: the largest case of each path keeps within twice its recorded time.
    bench::GoalRecorded(T, "BM_GetIntByID/1000", 142, 2);
    bench::GoalRecorded(T, "BM_SetIntByID/1000", 151, 2);
    bench::GoalRecorded(T, "BM_GetWStrByID/1000", 154, 2);
    bench::GoalRecorded(T, "BM_SetAStrByID/1000", 353, 2);
    bench::GoalRecorded(T, "BM_StreamRoundTrip/1000", 4142, 2);
    bench::GoalRecorded(T, "BM_StringContainerRoundTrip/100", 490, 2);
    bench::GoalRecorded(T, "BM_HashTableLookup/100000", 12.2, 2);
  });
}
