// %QUOTES of a 1 MB original: the first expansion quotes the text, the
// following ones find it in the cache of quoted texts. Prints the first time
// and the median and worst of the cached ones. Goal: a cached quote under
// 1 ms. Exits non-zero when the quote is not what it should be.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "templates/builtin_macros.h"
#include "bench/bench_goals.h"

namespace {
constexpr std::size_t kOriginalChars = 1 << 20;
constexpr int kCachedRounds = 31;

double QuoteOnce(const std::u16string &Original, std::u16string &Out) {
  TTemplateProcessor p;
  p.SetWStr(tvOrigText, Original);
  auto t0 = std::chrono::steady_clock::now();
  Out = p.Parse(u"%QUOTES");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main() {
  // The program tunes its heap this way at start-up.
  TuneLargeBlockReuse();
  std::u16string original;
  for (int n = 0; original.size() < kOriginalChars; ++n)
    original += u"Line " + std::u16string(1, static_cast<char16_t>(u'a' + n % 26)) +
                u" of the original message, quoted in the reply.\r\n";
  templates::QuoteCacheClear();
  std::u16string first;
  const double firstMs = QuoteOnce(original, first);
  const std::u16string expectStart = u"> Line a of the original message, quoted in the reply.\r\n";
  if (first.compare(0, expectStart.size(), expectStart) != 0 || first.size() < original.size()) {
    std::fprintf(stderr, "the quote of the original is wrong (%zu characters)\n", first.size());
    return 1;
  }
  std::vector<double> cached;
  for (int k = 0; k < kCachedRounds; ++k) {
    std::u16string again;
    cached.push_back(QuoteOnce(original, again));
    if (again != first) {
      std::fprintf(stderr, "a cached quote differs from the first\n");
      return 1;
    }
  }
  if (templates::QuoteCacheMisses() != 1) {
    std::fprintf(stderr, "the cache missed %llu times instead of once\n",
                 static_cast<unsigned long long>(templates::QuoteCacheMisses()));
    return 1;
  }
  std::sort(cached.begin(), cached.end());
  const double median = cached[cached.size() / 2];
  std::printf("%%QUOTES of %.2f MB: first %.2f ms, cached median %.3f ms, worst %.3f ms\n",
              static_cast<double>(original.size()) / (1 << 20), firstMs, median, cached.back());
  bench::Goal(median < 1.0, "a cached %%QUOTES under 1 ms at the median (%.3f ms)", median);
  return bench::ExitCode();
}
