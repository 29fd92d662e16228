/*
 * Counts how many UTF-16 units of a text each of ten candidate charsets can write and picks the
 * highest count. The masks come from a table built once and shared by both functions; bit n of a
 * mask stands for row n of the candidate list.
 */
#include "msgformat/best_charset.h"

#include <array>

#include "msgformat/charset_coverage_data.h"

namespace {

struct TCandidate {
  const char *Name;
  std::int64_t CodePage;
};

constexpr TCandidate kCandidates[10] = {
    {"us-ascii", 0},        {"Windows-1250", 1250}, {"Windows-1251", 1251}, {"Windows-1252", 1252},
    {"Windows-1253", 1253}, {"Windows-1254", 1254}, {"Windows-1255", 1255}, {"Windows-1256", 1256},
    {"Windows-1257", 1257}, {"Windows-1258", 1258},
};

// The coverage table, one word per UTF-16 unit, expanded from its runs on
// first use.
const std::array<std::uint16_t, 65536> &CoverageTable() {
  static const std::array<std::uint16_t, 65536> table = [] {
    std::array<std::uint16_t, 65536> t{};
    for (const TCoverageRun &r : kCoverageRuns)
      for (std::uint32_t u = r.First; u <= r.Last; ++u) t[u] = r.Mask;
    return t;
  }();
  return table;
}

}  // namespace

std::uint16_t CharsetCoverage(char16_t Unit) { return CoverageTable()[Unit]; }

void DetectTextCharset(std::u16string_view Text, std::int64_t &CodePage, std::string &Name, bool &Complete) {
  CodePage = 0;
  Name = "us-ascii";
  Complete = true;
  if (Text.empty()) return;
  const auto &table = CoverageTable();
  std::size_t counts[10] = {};
  for (char16_t u : Text) {
    std::uint16_t mask = table[u];
    for (int bit = 0; bit < 10; ++bit)
      if (mask & (1u << bit)) ++counts[bit];
  }
  int best = 9;
  // Walking down with >= lets the lowest bit win a tie: equal top counts at bits 1 and 3 give bit
  // 1. If nothing can be written, all counts are 0, bit 0 wins, and Complete turns false.
  for (int bit = 9; bit >= 0; --bit)
    if (counts[bit] >= counts[best]) best = bit;
  CodePage = kCandidates[best].CodePage;
  Name = kCandidates[best].Name;
  Complete = counts[best] == Text.size();
}
