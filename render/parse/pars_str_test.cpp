/*
 * Pins down the edge cases of the string scanners with short literals whose positions can be
 * counted by hand, then checks the rectangle and scaling helpers from geometry.h. Each test is
 * independent and builds its own input.
 */
#include "render/parse/pars_str.h"

#include <gtest/gtest.h>

#include "render/parse/geometry.h"

namespace render {
namespace {

TEST(ParsStr, ViewScanners) {
  const std::string S = "  ab cd\tef ";
  const TParsStr V = MakeParsStr(S, 1, 0);
  // The string has 11 characters, so last 0 leaves out the final blank; the "c" is the sixth.
  EXPECT_EQ(FindCharOf(V, "c"), 6);
  EXPECT_EQ(SkipCharsOf(V, " "), 3);
  int B = 0, E = 0;
  EXPECT_EQ(FirstWord(V, B, E), "ab");
  EXPECT_EQ(B, 3);
  EXPECT_EQ(E, 4);
  EXPECT_EQ(WordBetween(MakeParsStr(S, 5, 0), " ", "\t"), "cd");
  // The temporary string lives until the end of the full expression, so the view's pointer is
  // still valid during the scan.
  EXPECT_EQ(SkipCharsOf(MakeParsStr(std::string("   "), 1, 3), " "), 0);
}

TEST(ParsStr, QuotesInTagsAndValues) {
  EXPECT_TRUE(QuoteParity("a\"b", 1, 3));
  EXPECT_FALSE(QuoteParity("\"a\"", 1, 3));
  // A quote opens only after ":", "=", "," or a blank, and never at the start.
  EXPECT_EQ(FindCharOutsideQuotes("a=\">\">", '>', 1, 6), 6);
  // This quote follows a letter and is an ordinary character, so the first ">" counts.
  EXPECT_EQ(FindCharOutsideQuotes("a\">\">", '>', 1, 5), 3);
  EXPECT_EQ(FindCharOutsideQuotes("\">x", '>', 1, 3), 2);
  EXPECT_EQ(FindCharOutsideQuotes("a=\"x>", '>', 1, 5), 0);  // wait for the partner
  const std::string Far = "a=\"" + std::string(600, 'x') + ">";
  // The quote at 3 has 601 characters after it, past the 512 limit, so it is passed over and the
  // final ">" is found.
  EXPECT_EQ(FindCharOutsideQuotes(Far, '>', 1, static_cast<int>(Far.size())), static_cast<int>(Far.size()));
  // The blanks are skipped and the opening quote itself is the first match.
  EXPECT_EQ(FindQuoteEnd("  \"ab\"", " ", '"', 6, 1), 3);
  EXPECT_EQ(FindOutsideQuotes("  'a b' c", " ", " ", 9, 1), 8);
  EXPECT_EQ(FindOutsideQuotes("  'a b", " ", " ", 6, 1), 6);
  const std::string T = "x=\"a b\" y";
  EXPECT_EQ(NextBlankOutsideQuotes(MakeParsStr(T, 3, 9)), 8);
}

TEST(ParsStr, Tokens) {
  int Pos = 1;
  EXPECT_EQ(AttrTokenLength("  abc def", " ", Pos), 3);
  EXPECT_EQ(Pos, 3);
  std::string Rest = ",,a,b";
  EXPECT_EQ(NextToken(Rest, ","), "a");
  EXPECT_EQ(Rest, ",b");
  EXPECT_EQ(TailFrom("abcdef", 4), "def");
  EXPECT_EQ(TailFrom("abc", 9), "");
  // The "=" at 4 is the second-to-last character, the last one the scan reaches.
  EXPECT_EQ(ScanCharsA("abc=d", 1, "=", "abcd=", ""), 4);
  EXPECT_EQ(ScanCharsA("ab!=d", 1, "=", "abcd=", ""), 0);
  EXPECT_EQ(ScanCharsA("ab;=d", 1, "=", "", ";"), 0);
  EXPECT_EQ(ScanCharsA("ab;=d", 1, "", "", ";"), 3);
  EXPECT_EQ(ScanCharsA("ab!d", 1, "", "abd", "", true), 3);
  EXPECT_EQ(ScanCharsW(u"ab=", 1, u"=", u"", u""), 0);  // up to the second-to-last character
}

TEST(Geometry, OverlapsAndClipping) {
  // Rectangles that share only the corner 10,10 count as overlapping, whereas a span starting at
  // 5, where the other ends, does not.
  EXPECT_TRUE(RectsOverlap(0, 0, 10, 10, 10, 10, 20, 20));
  EXPECT_FALSE(RectsOverlap(0, 0, 10, 10, 11, 0, 20, 10));
  EXPECT_TRUE(SpansOverlap(0, 5, 4, 5));
  EXPECT_FALSE(SpansOverlap(0, 5, 5, 5));
  int X = 0, Y = 0, L = 5, T = 5, R = 30, B = 30;
  ASSERT_TRUE(ClipPartRect(X, Y, L, T, R, B, 10, 0, 20, 40));
  // The parts in common are 10..20 across and 5..30 down. Five columns are cut at the left, so X
  // advances by 5, and the rectangle comes back relative to the clip corner 10,0.
  EXPECT_EQ(X, 5);
  EXPECT_EQ(Y, 0);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(T, 5);
  EXPECT_EQ(R, 10);
  EXPECT_EQ(B, 30);
  EXPECT_FALSE(ClipPartRect(X, Y, L, T, R, B, 100, 100, 110, 110));
  // 100000 times 20000 over 3 is 666666666.67 with the fraction dropped; dividing first would give
  // 666660000.
  EXPECT_EQ(ScaleInt(100000, 3, 20000), 666666666);
}

}  // namespace
}  // namespace render
