#include "msgformat/best_charset.h"

#include <gtest/gtest.h>

#include "foundation/charsets.h"

namespace {

struct TDetected {
  std::int64_t CodePage = -1;
  std::string Name;
  bool Complete = false;
};

TDetected Detect(std::u16string_view s) {
  TDetected d;
  DetectTextCharset(s, d.CodePage, d.Name, d.Complete);
  return d;
}

TEST(BestCharset, PicksTheCandidateWithMostCharacters) {
  struct {
    std::u16string Text;
    std::int64_t CodePage;
    const char *Name;
    bool Complete;
  } const cases[] = {
      {u"", 0, "us-ascii", true},
      {u"Hello world", 0, "us-ascii", true},
      {u"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", 1251, "Windows-1251", true},
      {u"\u041F\u0440\u0438\u0432\u0435\u0442 \u03B1", 1251, "Windows-1251", false},
      {u"\u00E9\u0151", 1250, "Windows-1250", true},
      {u"caf\u00E9 \u20AC", 1250, "Windows-1250", true},  // ties go to the lower bit
      {u"\u00E6\u00F8\u00E5", 1252, "Windows-1252", true},
      {u"\u0393\u03B5\u03B9\u03AC", 1253, "Windows-1253", true},
      {u"\u015Fi\u011Fdem", 1254, "Windows-1254", true},
      {u"\u05E9\u05DC\u05D5\u05DD \uFB2A", 1255, "Windows-1255", true},
      {u"\u0645\u0631\u062D\u0628\u0627", 1256, "Windows-1256", true},
      {u"\u0101\u0113\u012B", 1257, "Windows-1257", true},
      {u"Ti\u1EBFng Vi\u1EC7t c\u00F3 d\u1EA5u", 1258, "Windows-1258", true},
      {u"\u4E2D\u6587", 0, "us-ascii", false},
  };
  for (const auto &c : cases) {
    TDetected d = Detect(c.Text);
    EXPECT_EQ(d.CodePage, c.CodePage) << c.Name;
    EXPECT_EQ(d.Name, c.Name);
    EXPECT_EQ(d.Complete, c.Complete) << c.Name;
  }
}

// The built-in table agrees with ICU's tables of the nine code pages: every
// assigned byte's character is covered, and apart from the forms 1255 and 1258 write
// with combining marks, nothing else is.
TEST(BestCharset, CoverageAgreesWithIcuTables) {
  const std::size_t extras[10] = {0, 0, 0, 0, 0, 0, 34, 0, 0, 183};
  for (int bit = 1; bit <= 9; ++bit) {
    int cp = 1249 + bit;
    std::size_t fromIcu = 0;
    for (int b = 0; b < 256; ++b) {
      bool invalid = false;
      std::string byte(1, static_cast<char>(b));
      std::u16string w = CodePageToUnicodeChecked(byte, cp, invalid);
      if (invalid || w.size() != 1) continue;
      if (UnicodeToCodePage(w, cp) != byte) continue;
      // ICU maps most bytes the published tables leave unassigned to the C1
      // control of the same number; those are no characters of the code page.
      if (b >= 0x80 && b <= 0x9F && w[0] == b) continue;
      // ... and 1253's unassigned AA to U+00AA.
      if (cp == 1253 && b == 0xAA) continue;
      ++fromIcu;
      EXPECT_TRUE(CharsetCoverage(w[0]) & (1u << bit)) << cp << " byte " << b;
    }
    std::size_t covered = 0;
    for (std::uint32_t u = 0; u < 65536; ++u)
      if (CharsetCoverage(static_cast<char16_t>(u)) & (1u << bit)) ++covered;
    EXPECT_EQ(covered, fromIcu + extras[bit]) << cp;
  }
  for (std::uint32_t u = 0; u < 65536; ++u) {
    std::uint16_t m = CharsetCoverage(static_cast<char16_t>(u));
    EXPECT_EQ((m & 1) != 0, u < 128) << u;
    EXPECT_EQ(m & 0xFC00, 0) << u;
  }
}

}  // namespace
