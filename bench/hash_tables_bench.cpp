// THashTable costs per entry from 1,000 to 1,000,000 entries: sorted inserts
// of random keys (AddObject), key look-ups of present and absent keys
// (ObjectByHash, HasHash), inserts mixed with look-ups, and the first index
// access after a fill (which merges the gathered inserts into key order).
// std::unordered_map runs the same inserts and look-ups beside it. Fails
// (exit 1) when a look-up misses a present key, finds an absent one, or the
// table order is not ascending.
// Usage: hash_tables_bench [largest entry count]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/hash_tables.h"
#include "bench/bench_goals.h"

namespace {

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point T) { return std::chrono::duration<double, std::nano>(Clock::now() - T).count(); }

// N distinct random keys, and as many keys that are not among them.
void MakeKeys(std::size_t N, std::vector<std::uint32_t> &Present, std::vector<std::uint32_t> &Absent) {
  std::mt19937 rng(static_cast<std::uint32_t>(N));
  std::unordered_set<std::uint32_t> seen;
  seen.reserve(2 * N);
  Present.clear();
  Absent.clear();
  while (Present.size() < N)
    if (std::uint32_t k = rng(); seen.insert(k).second) Present.push_back(k);
  while (Absent.size() < N)
    if (std::uint32_t k = rng(); seen.insert(k).second) Absent.push_back(k);
}

struct TRow {
  double Insert = 0, Hit = 0, Miss = 0, Mixed = 0, Settle = 0, MapInsert = 0, MapHit = 0;
};

bool Run(std::size_t N, TRow &Row) {
  std::vector<std::uint32_t> keys, absent;
  MakeKeys(N, keys, absent);
  std::vector<TObject> objs(N);
  bool ok = true;

  THashTable t;
  auto t0 = Clock::now();
  for (std::size_t i = 0; i < N; ++i) t.AddObject(&objs[i], keys[i]);
  Row.Insert = NsSince(t0) / static_cast<double>(N);

  // Look-ups in an order unrelated to the insert order, read from one
  // sequential list so that the driver's own memory traffic stays small.
  struct TProbe {
    std::uint32_t Key;
    const TObject *Want;
  };
  std::vector<TProbe> probes(N);
  for (std::size_t i = 0; i < N; ++i) probes[i] = {keys[i], &objs[i]};
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  std::size_t hits = 0;
  t0 = Clock::now();
  for (const TProbe &p : probes) hits += t.ObjectByHash(p.Key) == p.Want;
  Row.Hit = NsSince(t0) / static_cast<double>(N);
  if (hits != N) {
    std::printf("  %zu of %zu present keys found\n", hits, N);
    ok = false;
  }
  std::size_t false_hits = 0;
  t0 = Clock::now();
  for (std::uint32_t k : absent) false_hits += t.HasHash(k);
  Row.Miss = NsSince(t0) / static_cast<double>(N);
  if (false_hits != 0) {
    std::printf("  %zu absent keys found\n", false_hits);
    ok = false;
  }

  // The first index access merges the gathered inserts once.
  t0 = Clock::now();
  TObject *first = t._GetItem(0);
  Row.Settle = NsSince(t0) / static_cast<double>(N);
  (void)first;
  for (int i = 1; i < t.Count(); ++i)
    if (t.GetFastHash(i - 1) > t.GetFastHash(i)) {
      std::printf("  table order not ascending at %d\n", i);
      ok = false;
      break;
    }

  // Inserts mixed with look-ups of what was just added, as a cache that fills
  // while it is read does.
  THashTable m;
  std::size_t mixed_hits = 0;
  t0 = Clock::now();
  for (std::size_t i = 0; i < N; ++i) {
    m.AddObject(&objs[i], keys[i]);
    mixed_hits += m.ObjectByHash(keys[i / 2]) == &objs[i / 2];
  }
  Row.Mixed = NsSince(t0) / static_cast<double>(N);
  if (mixed_hits != N) {
    std::printf("  mixed: %zu of %zu found\n", mixed_hits, N);
    ok = false;
  }

  std::unordered_map<std::uint32_t, TObject *> map;
  t0 = Clock::now();
  for (std::size_t i = 0; i < N; ++i) map.emplace(keys[i], &objs[i]);
  Row.MapInsert = NsSince(t0) / static_cast<double>(N);
  std::size_t map_hits = 0;
  t0 = Clock::now();
  for (const TProbe &p : probes) map_hits += map.find(p.Key)->second == p.Want;
  Row.MapHit = NsSince(t0) / static_cast<double>(N);
  if (map_hits != N) ok = false;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const std::size_t largest = argc > 1 ? static_cast<std::size_t>(std::max(1000L, std::atol(argv[1]))) : bench::Size<std::size_t>(1000000, 10000);
  std::printf("hash_tables: ns per entry (THashTable; std::unordered_map beside it)\n");
  std::printf("%10s %9s %9s %9s %9s %9s | %9s %9s\n", "entries", "insert", "hit", "miss", "mixed", "settle",
              "map ins", "map hit");
  std::vector<std::pair<std::size_t, TRow>> rows;
  bool ok = true;
  for (std::size_t n = 1000; n <= largest; n *= 10) {
    TRow r;
    if (!Run(n, r)) {
      std::printf("FAILED at %zu entries\n", n);
      ok = false;
    }
    std::printf("%10zu %9.1f %9.1f %9.1f %9.1f %9.1f | %9.1f %9.1f\n", n, r.Insert, r.Hit, r.Miss, r.Mixed, r.Settle,
                r.MapInsert, r.MapHit);
    rows.emplace_back(n, r);
  }
  if (rows.size() > 1) {
    const TRow &a = rows.front().second, &b = rows.back().second;
    std::printf("largest / smallest: insert %.1fx, hit %.1fx, miss %.1fx, mixed %.1fx (entries %.0fx)\n",
                b.Insert / a.Insert, b.Hit / a.Hit, b.Miss / a.Miss, b.Mixed / a.Mixed,
                static_cast<double>(rows.back().first) / static_cast<double>(rows.front().first));
  }
  if (!rows.empty()) {
    // Recorded at a million entries: inserts 0.5 times the map's time, hits 1.5 times.
    const TRow &r = rows.back().second;
    bench::Goal(r.Insert <= r.MapInsert, "inserts of %zu entries no slower than std::unordered_map's (%.1f ns beside %.1f)",
                rows.back().first, r.Insert, r.MapInsert);
    bench::Goal(r.Hit <= 2 * r.MapHit, "look-ups of %zu entries within twice std::unordered_map's (%.1f ns beside %.1f)",
                rows.back().first, r.Hit, r.MapHit);
  }
  return ok ? bench::ExitCode() : 1;
}
