// Address books in memory: a book filled with 10,000 and with 100,000
// contacts through Add (one address each), then 10,000 of their addresses
// looked up with FindEmail, written in another case and with blanks around.
// A std::unordered_multimap from the upper-cased address to the contact's
// number does the same fill and look-ups in the same run as the yardstick.
// Goals: filling grows linearly (100,000 contacts take at most 12 times as
// long as 10,000; each fill timed as the best of three) and one look-up stays
// under 5 µs. Fails (exit 1) when a
// look-up misses an address that is in the book or the book lost a contact.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "addrbook/address_book.h"
#include "bench/bench_goals.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point T) { return std::chrono::duration<double, std::milli>(Clock::now() - T).count(); }

std::u16string AddressOf(int I) { return u"Contact." + IntToStrW(I) + u"@Mail" + IntToStrW(I % 97) + u".example.test"; }

struct TResult {
  double FillMs = 0, MapFillMs = 0, IndexMs = 0, LookupUs = 0, MapLookupUs = 0;
  bool Ok = true;
};

TResult Run(int N, int Lookups) {
  TResult r;
  std::vector<std::u16string> addrs(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) addrs[static_cast<std::size_t>(i)] = AddressOf(i);

  // The best of three fills, each into a new book: the machine is shared,
  // and a single run of a few milliseconds says more about its load than
  // about the book. The books of earlier rounds stay until all are done, so
  // that no round fills memory that the one before left warm in the caches.
  std::vector<std::unique_ptr<TAddressBook>> books;
  TAddressItem tmpl;
  for (int round = 0; round < 3; ++round) {
    books.push_back(std::make_unique<TAddressBook>([] { return 46000.5; }));
    TAddressBook &fresh = *books.back();
    auto t0 = Clock::now();
    for (int i = 0; i < N; ++i) {
      tmpl.ClearEmails();
      tmpl.AddEmail(addrs[static_cast<std::size_t>(i)]);
      if (!fresh.Add(&tmpl, aaoSilent)) r.Ok = false;
    }
    const double ms = MsSince(t0);
    if (round == 0 || ms < r.FillMs) r.FillMs = ms;
  }
  TAddressBook &book = *books.back();
  if (book.Count() != N) {
    std::printf("  the book holds %d of %d contacts\n", book.Count(), N);
    r.Ok = false;
  }

  std::unordered_multimap<std::u16string, int> map;
  auto t0 = Clock::now();
  for (int i = 0; i < N; ++i) map.emplace(UpperCaseW(addrs[static_cast<std::size_t>(i)]), i);
  r.MapFillMs = MsSince(t0);

  // The first look-up builds the e-mail index in one pass.
  t0 = Clock::now();
  book.CheckEmailIndex();
  r.IndexMs = MsSince(t0);

  std::vector<std::u16string> probes;
  for (int k = 0; k < Lookups; ++k) {
    const int i = static_cast<int>((static_cast<long long>(k) * 7919) % N);
    probes.push_back(u"  " + LowerCaseW(addrs[static_cast<std::size_t>(i)]) + u" ");
  }
  std::vector<TAddressItem *> found;
  int hits = 0;
  t0 = Clock::now();
  for (const std::u16string &p : probes) {
    found.clear();
    hits += book.FindEmail(p, &found) && found.size() == 1;
  }
  r.LookupUs = MsSince(t0) * 1000.0 / Lookups;
  if (hits != Lookups) {
    std::printf("  FindEmail found %d of %d addresses\n", hits, Lookups);
    r.Ok = false;
  }

  int mapHits = 0;
  t0 = Clock::now();
  for (const std::u16string &p : probes) mapHits += map.count(UpperCaseW(TrimW(p))) == 1;
  r.MapLookupUs = MsSince(t0) * 1000.0 / Lookups;
  if (mapHits != Lookups) r.Ok = false;
  return r;
}

}  // namespace

int main() {
  const int small = bench::Size(10000, 1000), large = bench::Size(100000, 10000);
  const int lookups = bench::Size(10000, 1000);
  std::printf("%9s %10s %10s %10s %12s %12s\n", "contacts", "fill ms", "map ms", "index ms", "lookup us",
              "map lookup us");
  TResult rows[2];
  const int sizes[2] = {small, large};
  bool ok = true;
  for (int k = 0; k < 2; ++k) {
    rows[k] = Run(sizes[k], lookups);
    ok = ok && rows[k].Ok;
    std::printf("%9d %10.1f %10.1f %10.1f %12.3f %12.3f\n", sizes[k], rows[k].FillMs, rows[k].MapFillMs,
                rows[k].IndexMs, rows[k].LookupUs, rows[k].MapLookupUs);
  }
  if (!ok) {
    std::printf("the benchmark could not do its work\n");
    return 1;
  }
  const double ratio = rows[1].FillMs / rows[0].FillMs;
  bench::Goal(ratio <= 12.0, "filling %d contacts takes %.1f times as long as %d (at most 12)", large, ratio, small);
  bench::Goal(rows[1].LookupUs < 5.0, "one FindEmail in a book of %d contacts takes %.3f us (under 5)", large,
              rows[1].LookupUs);
  return bench::ExitCode();
}
