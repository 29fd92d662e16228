/*
 * Pins down the expected results of the text helpers with GoogleTest, edge cases included. Many
 * tests walk a table of rows; where a helper has a wide and a byte form, one UTF-16 row often
 * drives both, with U8 or WidenBytes converting the input and the expected result. The tests share
 * no fixtures, but some results depend on two settings that outlive a test: the legacy ANSI code
 * page, which TAnsiScope sets and restores, and ICU's default locale, which the Turkish test puts
 * back by hand. The expected values are the contract: a helper that changes its answer for empty,
 * oversized or malformed input fails here.
 */
#include "foundation/text_utils.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "platform/utf.h"

namespace {

// Switches the legacy ANSI code page for the rest of the enclosing block. The destructor puts the
// old value back on each way out of the block, so later tests do not inherit the code page.
class TAnsiScope {
public:
  // The initializer reads the old code page before the body sets the new one. Reading it
  // afterwards would save the new value, and the destructor would restore nothing.
  explicit TAnsiScope(int cp) : fOld(LegacyAnsiCodePage()) { SetLegacyAnsiCodePage(cp); }
  ~TAnsiScope() { SetLegacyAnsiCodePage(fOld); }

private:
  int fOld;
};

// Serves two purposes: it makes UTF-16 readable in failure messages, and it derives the input and
// expected bytes for the A helpers from the wide columns. Those helpers therefore see UTF-8 in
// these tables, whatever the ANSI code page is.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

TEST(TextReplace, ReplaceAllNeverRescansInsertedText) {
  // The first row is the one that catches rescanning: in "aab" the match at the second character
  // becomes "b", giving "ab". A search that started again from the beginning would match once more
  // and end with "b". In "aaaaa", two pairs of "aa" shrink to "a" each and the odd fifth letter
  // stays, hence "aaa". An empty search text counts as not found.
  struct {
    std::u16string oldText, newText, s;
    bool replaced;
    std::u16string result;
  } cases[] = {
      {u"ab", u"b", u"aab", true, u"ab"},
      {u"a", u"aa", u"aba", true, u"aabaa"},
      {u"a", u"", u"aaa", true, u""},
      {u"abc", u"xyz", u"abc", true, u"xyz"},
      {u"aa", u"a", u"aaaaa", true, u"aaa"},
      {u"x", u"y", u"abc", false, u"abc"},
      {u"", u"y", u"abc", false, u"abc"},
      {u"a", u"b", u"", false, u""},
      {u"abcd", u"x", u"abc", false, u"abc"},
  };
  // Both helpers edit their last argument in place, so each row works on fresh copies. Where
  // nothing is replaced, the result must be false and the text unchanged.
  for (const auto &c : cases) {
    std::u16string w = c.s;
    EXPECT_EQ(ReplaceAllW(c.oldText, c.newText, w), c.replaced) << U8(c.s);
    EXPECT_EQ(w, c.result) << U8(c.s);
    std::string a = U8(c.s);
    EXPECT_EQ(ReplaceAllA(U8(c.oldText), U8(c.newText), a), c.replaced) << U8(c.s);
    EXPECT_EQ(a, U8(c.result));
  }
}

TEST(TextReplace, CaseInsensitiveReplaceKeepsTheTextBetween) {
  // The first "a" is followed by "A", so it is no match and stays; "Ab" and "ab" each become "-".
  // The "X" keeps its case, which shows that the result is built from the original text and not
  // from a case-folded copy.
  std::u16string s = u"aAbab Xy";
  EXPECT_TRUE(ReplaceAllTextW(u"AB", u"-", s));
  EXPECT_EQ(s, u"a-- Xy");
  // U+0130 lower-cases to two characters in full mapping; positions must stay aligned.
  s = u"\u0130x\u0130X";
  EXPECT_TRUE(ReplaceAllTextW(u"x", u"y", s));
  EXPECT_EQ(s, u"\u0130y\u0130y");
  s = u"\u00C9t\u00C9";
  EXPECT_TRUE(ReplaceAllTextW(u"\u00E9", u"e", s));
  EXPECT_EQ(s, u"ete");
  EXPECT_FALSE(ReplaceAllTextW(u"q", u"e", s));
  EXPECT_FALSE(ReplaceAllTextW(u"", u"e", s));
}

TEST(TextQuoting, QuotesAmpersandsAndCsvFields) {
  EXPECT_EQ(QuoteBackslashA("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuoteBackslashA(""), "\"\"");
  EXPECT_EQ(AppendIfNotEmptyA("a", ";"), "a;");
  EXPECT_EQ(AppendIfNotEmptyA("", ";"), "");
  EXPECT_EQ(PrependIfNotEmptyA("a", "; "), "; a");
  EXPECT_EQ(PrependIfNotEmptyA("", "; "), "");
  EXPECT_EQ(EscapeAmpersands(u"a&b&&"), u"a&&b&&&&");
  // The \x01 turns into a doubled ampersand here only because the text also holds a real one; the
  // next check has the same character without an ampersand and expects no change.
  EXPECT_EQ(QuoteAmpersands(u"a&b\x01"), u"a&&b&&");
  EXPECT_EQ(QuoteAmpersands(u"x\x01"), u"x\x01");  // no ampersand: left alone

  // Quotes are added for a blank at either end, a comma, a backslash, a quote or a line break; an
  // empty field stays bare. Inner quotes are doubled. With convert set, CR LF becomes LF but a
  // lone CR stays, so "l1\r\nl2\rl3" keeps its second break as CR.
  struct {
    std::string field;
    bool convert;
    std::string quoted;
  } csv[] = {
      {"x", false, "x"},
      {"", false, ""},
      {" x", false, "\" x\""},
      {"x ", false, "\"x \""},
      {"a,b", false, "\"a,b\""},
      {"a\\b", false, "\"a\\b\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"l1\r\nl2\rl3", true, "\"l1\nl2\rl3\""},
      {"l1\r\nl2", false, "\"l1\r\nl2\""},
      {"end\r", true, "\"end\r\""},
  };
  for (const auto &c : csv) EXPECT_EQ(CsvQuoteA(c.field, c.convert), c.quoted) << c.field;
}

TEST(TextSearch, PositionsAreOneBased) {
  // Zero means not found, which is free to use because the first character has position 1. An
  // empty search text also gives 0 here.
  EXPECT_EQ(PosA("c", "abc"), 3u);
  EXPECT_EQ(PosA("", "abc"), 0u);
  EXPECT_EQ(PosA("abcd", "abc"), 0u);
  EXPECT_EQ(PosCharA('b', "abc"), 2u);
  EXPECT_EQ(PosCharW(u'z', u"abc"), 0u);

  // The two forms differ for an empty search text: the wide one returns the start position as long
  // as it is at most one past the end (4 in "abc", but 0 from 5), while the byte one returns 0. A
  // start below 1 counts as 1. Searching "bcb" from 3 in "abcb" fails because only "cb" is left.
  struct {
    std::u16string sub, s;
    std::ptrdiff_t start;
    std::size_t w, a;  // PosFromW, PosFromA
  } cases[] = {
      {u"b", u"abcb", 1, 2, 2},   {u"b", u"abcb", 3, 4, 4},  {u"b", u"abcb", 5, 0, 0},
      {u"b", u"abcb", -3, 2, 2},  {u"b", u"abcb", 0, 2, 2},  {u"b", u"abcb", 99, 0, 0},
      {u"bcb", u"abcb", 3, 0, 0}, {u"", u"abc", 2, 2, 0},    {u"", u"abc", 4, 4, 0},
      {u"", u"abc", 5, 0, 0},     {u"x", u"", 1, 0, 0},      {u"", u"", 1, 1, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PosFromW(c.sub, c.s, c.start), c.w) << U8(c.sub) << " in " << U8(c.s) << " from " << c.start;
    EXPECT_EQ(PosFromA(U8(c.sub), U8(c.s), c.start), c.a) << U8(c.sub) << " in " << U8(c.s) << " from " << c.start;
  }

  const char16_t *p = u"abcab";
  EXPECT_EQ(WStrScanChar(p, u'b'), p + 1);
  EXPECT_EQ(WStrScanCharLast(p, u'b'), p + 4);
  // Searching for the zero character finds the terminator, so the result points just behind the
  // five letters and is not null.
  EXPECT_EQ(WStrScanChar(p, 0), p + 5);
  EXPECT_EQ(WStrScanChar(p, u'z'), nullptr);
  EXPECT_EQ(WStrScanCharLast(p, u'z'), nullptr);
  EXPECT_EQ(WStrScanChar(nullptr, u'a'), nullptr);
  EXPECT_EQ(WStrScanCharLast(nullptr, u'a'), nullptr);
}

TEST(TextSearch, PrefixesSuffixesAndComparison) {
  // The byte checks with \xE9 and \xC9 need a code page in which these are the small and capital
  // form of one letter, as in 1252. The scope lasts to the end of the test because CompareTextA
  // needs it too.
  TAnsiScope scope(1252);
  EXPECT_TRUE(StartsTextA("Hello world", "HELLO"));
  EXPECT_TRUE(StartsTextRawA("Hello", ""));
  EXPECT_FALSE(StartsTextA("He", "Hello"));
  EXPECT_TRUE(StartsTextA("\xE9t\xE9 x", "\xC9T\xC9"));
  EXPECT_TRUE(StartsTextW(u"\u00C9t\u00E9 x", u"\u00E9T"));
  EXPECT_FALSE(StartsTextW(u"abc", u"abd"));
  // The argument order turns round here: StartsTextA takes the text first and the prefix second,
  // StartsStrA the prefix first. EndsStrW has the text first again. Swapped arguments would still
  // compile.
  EXPECT_TRUE(StartsStrA("ab", "abc"));
  EXPECT_FALSE(StartsStrA("AB", "abc"));
  EXPECT_FALSE(StartsStrW(u"abcd", u"abc"));
  EXPECT_TRUE(StartsStrW(u"", u"abc"));
  EXPECT_TRUE(EndsStrW(u"abc", u"bc"));
  EXPECT_FALSE(EndsStrW(u"abc", u"BC"));
  // An empty suffix is never a match in these checks, not even for an empty text, whereas an empty
  // prefix is accepted by StartsTextRawA and StartsStrW.
  EXPECT_FALSE(EndsStrW(u"abc", u""));
  EXPECT_FALSE(EndsStrW(u"", u""));
  EXPECT_FALSE(EndsStrW(u"bc", u"abc"));

  EXPECT_EQ(CompareTextW(u"abc", u"ABC"), 0);
  EXPECT_NE(CompareStrW(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareStrW(u"abc", u"abc"), 0);
  // Plain code unit order would put "B" (66) before "a" (97); ignoring case reverses that. The
  // results are checked as exactly -1, 0 and 1, not just by sign.
  EXPECT_EQ(CompareTextW(u"a", u"B"), -1);
  EXPECT_EQ(CompareTextW(u"b", u"A"), 1);
  EXPECT_EQ(CompareTextA("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_EQ(CompareTextA("abc", "abd"), -1);
}

TEST(TextTokens, CutTokenTakesTextBeforeTheDelimiter) {
  // Expected state after one call: the token cut off, the text left over, and the return value.
  // The return value is true when the call took the last piece with no delimiter behind it. On an
  // empty text it is false, so "," yields two empty tokens and never reports an end.
  struct TStep {
    std::u16string token, rest;
    bool ended;
  };
  // With a comma, neighbouring delimiters enclose an empty token: "a,,b" gives "a", "" and "b".
  // With a blank as delimiter the text is trimmed first, so " a  b " gives just "a" and "b", and a
  // text of blanks ends at once with an empty token.
  struct {
    std::u16string s;
    char16_t delim;
    std::vector<TStep> steps;
  } cases[] = {
      {u"a b", u' ', {{u"a", u"b", false}, {u"b", u"", true}, {u"", u"", false}}},
      {u"", u',', {{u"", u"", false}}},
      {u"a,,b", u',', {{u"a", u",b", false}, {u"", u"b", false}, {u"b", u"", true}}},
      {u" a  b ", u' ', {{u"a", u" b", false}, {u"b", u"", true}}},
      {u"   ", u' ', {{u"", u"", true}}},
      {u"abc", u',', {{u"abc", u"", true}}},
      {u",", u',', {{u"", u"", false}, {u"", u"", false}}},
      {u" a,b", u',', {{u" a", u"b", false}}},  // not trimmed for other delimiters
  };
  for (const auto &c : cases) {
    // These variables live across all steps of a row, because each call shortens the text for the
    // next one. The steps of a row must therefore stay in call order.
    std::u16string w = c.s, tokenW;
    std::string a = U8(c.s), tokenA;
    for (const auto &step : c.steps) {
      EXPECT_EQ(CutTokenW(w, tokenW, c.delim), step.ended) << U8(c.s);
      EXPECT_EQ(tokenW, step.token) << U8(c.s);
      EXPECT_EQ(w, step.rest) << U8(c.s);
      EXPECT_EQ(CutTokenA(a, tokenA, static_cast<char>(c.delim)), step.ended) << U8(c.s);
      EXPECT_EQ(tokenA, U8(step.token));
      EXPECT_EQ(a, U8(step.rest));
    }
  }
}

TEST(TextTokens, NextTokenBySetWalksThroughTheText) {
  std::string s = "  ab, cd";
  // The position is 1-based and is moved on by each call. After "ab" it is 5, the comma that ended
  // the token; the next call skips the comma and the blank, takes "cd" and stops at 9, one past
  // the eight characters. From there each call gives an empty token and stays put.
  std::size_t pos = 1;
  std::string token;
  NextTokenBySetA(s, pos, " ,", token);
  EXPECT_EQ(token, "ab");
  EXPECT_EQ(pos, 5u);
  NextTokenBySetA(s, pos, " ,", token);
  EXPECT_EQ(token, "cd");
  EXPECT_EQ(pos, 9u);
  NextTokenBySetA(s, pos, " ,", token);
  EXPECT_EQ(token, "");
  EXPECT_EQ(pos, 9u);
  pos = 0;  // below 1 counts as 1
  NextTokenBySetA(s, pos, " ,", token);
  EXPECT_EQ(token, "ab");
  pos = 1000;
  NextTokenBySetA(s, pos, " ,", token);
  EXPECT_EQ(token, "");

  // A run of delimiters counts as one here, so "x;;y" has no empty token between its parts, unlike
  // with CutTokenW and a comma.
  std::u16string w = u"x;;y";
  std::u16string tw;
  pos = 1;
  NextTokenBySetW(w, pos, u";", tw);
  EXPECT_EQ(tw, u"x");
  NextTokenBySetW(w, pos, u";", tw);
  EXPECT_EQ(tw, u"y");
  EXPECT_EQ(pos, 5u);
}

TEST(TextTrim, TrimmingAndLineBreaks) {
  EXPECT_EQ(TrimA("\t a b \r\n"), "a b");
  EXPECT_EQ(TrimA(" \x01 "), "");
  EXPECT_EQ(TrimW(u"\t a\u00A0b \r\n"), u"a\u00A0b");  // only characters up to 32 go
  EXPECT_EQ(TrimW(u" \x01 "), u"");
  // TrimSpaces removes blanks alone; a tab at the edge stays and also shields the blanks behind
  // it.
  EXPECT_EQ(TrimSpacesA("\t a \t"), "\t a \t");
  EXPECT_EQ(TrimSpacesA("  \ta\t  "), "\ta\t");
  EXPECT_EQ(TrimSpacesW(u"  a b  "), u"a b");
  EXPECT_EQ(TrimSpacesW(u"    "), u"");
  EXPECT_EQ(TrimTrailingLineBreaks(std::string_view("a\r\n\n\r")), "a");
  EXPECT_EQ(TrimTrailingLineBreaks(std::string_view("a\r\nb")), "a\r\nb");
  EXPECT_EQ(TrimTrailingLineBreaks(std::u16string_view(u"\n")), u"");
  // CR LF and LF CR each count as one break and become one blank, while two CRs in a row become
  // two blanks. That is why the expected text ends with two.
  EXPECT_EQ(LineBreaksToSpacesA("a\r\nb\n\rc\rd\ne\r\r"), "a b c d e  ");
  EXPECT_EQ(LineBreaksToSpacesW(u"a\r\n\r\nb"), u"a  b");
  EXPECT_EQ(LineBreaksToSpacesTrimA(" \r\na\r\n"), "a");
  // Blanks are trimmed both outside and inside the brackets. A lone "<" is kept, but "a>" loses
  // its bracket even without an opening one.
  EXPECT_EQ(StripAngleBracketsA(" <a@b> "), "a@b");
  EXPECT_EQ(StripAngleBracketsA("< x >"), "x");
  EXPECT_EQ(StripAngleBracketsA("<"), "<");
  EXPECT_EQ(StripAngleBracketsA("<>"), "");
  EXPECT_EQ(StripAngleBracketsA("a>"), "a");
  EXPECT_EQ(StripAngleBracketsA(""), "");
}

TEST(TextTrim, AdjustLineBreaksKeepsDoubleByteCharacters) {
  // The second argument picks the break to write: 1 gives CR LF, 0 gives LF. Here LF CR counts as
  // two breaks, so "d\n\r" ends with two CR LF pairs, while LineBreaksToSpacesA takes the same
  // pair as one.
  EXPECT_EQ(AdjustLineBreaksMbcs("a\r\nb\rc\nd\n\r", 1), "a\r\nb\r\nc\r\nd\r\n\r\n");
  EXPECT_EQ(AdjustLineBreaksMbcs("a\r\nb\rc\nd", 0), "a\nb\nc\nd");
  EXPECT_EQ(AdjustLineBreaksMbcs("", 1), "");
  // In code page 932 the byte 0x82 is the first half of a two-byte character. The scope starts
  // only here because the checks before it use ASCII alone.
  TAnsiScope scope(932);
  EXPECT_EQ(AdjustLineBreaksMbcs("\x82\xA0\r\n", 0), "\x82\xA0\n");
  EXPECT_EQ(AdjustLineBreaksMbcs("\x82\rx", 1), "\x82\rx");  // the byte after a lead byte is its trail
  EXPECT_EQ(AdjustLineBreaksMbcs("a\x82", 1), "a\x82");      // lead byte at the very end
}

TEST(TextTabs, TabStopsCountFromTheStartOfTheText) {
  // A line break does not reset the column. CR and LF count as characters, so the tab stands at
  // column 4 and adds four blanks to reach 8.
  EXPECT_EQ(ExpandTabsA("ab\r\n\t", 8), "ab\r\n    ");
  EXPECT_EQ(ExpandTabsA("\tx", 4), "    x");
  EXPECT_EQ(ExpandTabsA("abcd\t", 4), "abcd    ");
  // The first tab fills from column 1 to 3, and the second, already on a stop, adds a full three,
  // which makes five blanks in all. A width of 0 in a later check turns a tab into one blank.
  EXPECT_EQ(ExpandTabsA("a\t\tb", 3), "a     b");
  EXPECT_EQ(ExpandTabsA("no tabs", 8), "no tabs");
  EXPECT_EQ(ExpandTabsA("a\tb", 0), "a b");
  EXPECT_EQ(ExpandTabsW(u"\u00E9\tx", 4), u"\u00E9   x");
}

TEST(TextCase, AsciiAndLocaleCase) {
  // "{" comes right after "z" and "@" right before "A", so these two catch a range that is one too
  // wide. The bytes \xE9 and \xC9 must come through unchanged, as the helper maps ASCII only.
  EXPECT_EQ(UpperCaseAsciiA("abc\xE9z{"), "ABC\xE9Z{");
  EXPECT_EQ(LowerCaseAsciiA("ABC\xC9Z@"), "abc\xC9z@");
  EXPECT_EQ(UpCaseAsciiChar(u'q'), u'Q');
  EXPECT_EQ(UpCaseAsciiChar(u'\u00E9'), u'\u00E9');
  // The mapping may lengthen the text: one sharp s becomes two letters, so the result cannot be
  // written over the source character by character.
  EXPECT_EQ(UpperCaseW(u"stra\u00DFe"), u"STRASSE");
  // Texts of ASCII alone take a shorter way to the same mapping.
  struct TCase {
    std::u16string In, Upper, Lower;
  } cases[] = {
      {u"Invoice @[`{z] 42", u"INVOICE @[`{Z] 42", u"invoice @[`{z] 42"},
      {u"az AZ", u"AZ AZ", u"az az"},
      {u"K\u00F6ln caf\u00E9 i", u"K\u00D6LN CAF\u00C9 I", u"k\u00F6ln caf\u00E9 i"},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(UpperCaseW(c.In), c.Upper);
    EXPECT_EQ(LowerCaseW(c.In), c.Lower);
  }
  // Every ASCII character at every place of a word of four, and a text of
  // ASCII that ends in another character at each place.
  std::u16string all, up, low;
  // Builds all 128 ASCII characters in order, the zero character included, along with the expected
  // mappings. Only letters move by 32, so the neighbours of both letter ranges are checked too.
  for (char16_t c = 0; c < 0x80; ++c) {
    all += c;
    up += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    low += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  }
  // Dropping 0 to 3 leading characters moves each character to another place within a group of
  // four. The last check puts the accented letter behind 9 to 12 ASCII characters, so a shortcut
  // for ASCII must still notice it at each of those places.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    EXPECT_EQ(UpperCaseW(all.substr(shift)), up.substr(shift)) << shift;
    EXPECT_EQ(LowerCaseW(all.substr(shift)), low.substr(shift)) << shift;
    EXPECT_EQ(UpperCaseW(all.substr(0, 9 + shift) + u"\u00E9"), up.substr(0, 9 + shift) + u"\u00C9") << shift;
  }
  EXPECT_EQ(LowerCaseW(u"\u00C0B\u0416"), u"\u00E0b\u0436");
  EXPECT_EQ(CapitalizeFirstW(u"\u00E9lan vital"), u"\u00C9lan vital");
  EXPECT_EQ(CapitalizeFirstW(u""), u"");
  EXPECT_EQ(SwapCaseW(u"aBc \u00C9"), u"AbC \u00E9");
  EXPECT_EQ(SwapCaseW(u"\u00DFA"), u"\u00DFa");  // upper case is longer: character by character
  EXPECT_EQ(SwapCaseCharW(u'A'), u'a');
  EXPECT_EQ(SwapCaseCharW(u'a'), u'A');
  EXPECT_EQ(SwapCaseCharW(u'1'), u'1');
}

// In Turkish "i" and "I" are no case pair, ASCII text or not.
TEST(TextCase, TurkishKeepsItsDottedAndDotlessI) {
  UErrorCode err = U_ZERO_ERROR;
  // The name is copied into a string of its own, so that restoring it does not depend on the
  // pointer ICU returned once the default has changed.
  const std::string before = uloc_getDefault();
  uloc_setDefault("tr_TR", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  EXPECT_EQ(UpperCaseW(u"fist"), u"F\u0130ST");
  EXPECT_EQ(LowerCaseW(u"FIST"), u"f\u0131st");
  // The checks before this are EXPECT and not ASSERT, so a failed one still reaches the restoring
  // call. If the Turkish locale stayed set, "Invoice" in the other case test would no longer
  // become "INVOICE" whenever that test ran later.
  uloc_setDefault(before.c_str(), &err);
}

TEST(TextCopies, CopiesNeverReadOutsideTheSource) {
  // Positions are 1-based, and those below 1 give the whole text. One past the end, 4 for "abc",
  // gives an empty text and not an error.
  EXPECT_EQ(CopyFromPosA("abc", 2), "bc");
  EXPECT_EQ(CopyFromPosA("abc", 0), "abc");
  EXPECT_EQ(CopyFromPosA("abc", 4), "");
  EXPECT_EQ(CopyFromPosW(u"abc", 99), u"");
  EXPECT_EQ(CopyFromPosW(u"abc", -5), u"abc");
  std::string a = "shared text that is long enough to live on the heap";
  std::string b = UniqueCopyA(a);
  EXPECT_EQ(a, b);
  // Equal content is not enough: different data pointers show that the copy has a buffer of its
  // own.
  EXPECT_NE(a.data(), b.data());
  std::u16string w = u"text";
  EXPECT_EQ(UniqueCopyW(w), w);
  // A length of -1 means up to the terminator; any other length used here is a count of
  // characters. Null gives an empty text.
  EXPECT_EQ(PWideToStr(u"abc", -1), u"abc");
  EXPECT_EQ(PWideToStr(u"abc", 2), u"ab");
  EXPECT_EQ(PWideToStr(nullptr, -1), u"");
  EXPECT_EQ(StringOfCharA('x', 3), "xxx");
  EXPECT_EQ(StringOfCharA('x', 0), "");
  EXPECT_EQ(StringOfCharA('x', -2), "");
}

TEST(TextNumbers, NumbersToText) {
  EXPECT_EQ(IntToStrA(-42), "-42");
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negated the
  // number first would overflow.
  EXPECT_EQ(IntToStrW(INT32_MIN), u"-2147483648");
  EXPECT_EQ(UIntToStrA(4294967295u), "4294967295");
  EXPECT_EQ(Int64ToStrA(INT64_MIN), "-9223372036854775808");
  // The width is exact, not a minimum: 12345 at width 3 keeps its leading digits, "123". The sign
  // is padded like a digit, so -5 becomes "0-5". A width of 0 or less gives an empty text.
  struct {
    std::int32_t n;
    int width;
    std::string padded;
  } pads[] = {{12345, 3, "123"}, {7, 3, "007"}, {-5, 3, "0-5"}, {5, 0, ""}, {0, 1, "0"}, {42, -1, ""}};
  for (const auto &p : pads) {
    EXPECT_EQ(IntToStrZeroPadA(p.n, p.width), p.padded) << p.n << "/" << p.width;
    EXPECT_EQ(IntToStrZeroPadW(p.n, p.width), WidenBytes(p.padded));
  }
  // Here the width is a minimum: shorter numbers get leading blanks and longer ones are not cut,
  // unlike the zero-padded form.
  EXPECT_EQ(IntToStrWidthA(42, 5), "   42");
  EXPECT_EQ(IntToStrWidthA(123456, 3), "123456");
  EXPECT_EQ(Int64ToStrWidthA(-1, 3), " -1");

  EXPECT_EQ(ByteToHexA(0xAB), "AB");
  EXPECT_EQ(ByteToHexW(0x0F), u"0F");
  // Only the low twelve bits are written, so the 1 of 0x1ABC disappears.
  EXPECT_EQ(Hex3A(0x1ABC), "ABC");
  EXPECT_EQ(WordToHexA(0xBEEF), "BEEF");
  EXPECT_EQ(IntToHex8A(0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(IntToHex8W(1), u"00000001");
  EXPECT_EQ(Int64ToHex16A(0x0123456789ABCDEFull), "0123456789ABCDEF");
  // The second argument is the least number of digits: 0x1F needs two and gets them even when one
  // is asked for. With 0 or a negative count, at least one digit remains.
  EXPECT_EQ(IntToHexA(0x1F, 1), "1F");
  EXPECT_EQ(IntToHexA(0x1F, 4), "001F");
  EXPECT_EQ(IntToHexA(0, 0), "0");
  EXPECT_EQ(IntToHexA(0xFFFFFFFF, -3), "FFFFFFFF");
  // The length is passed explicitly because the first byte is zero; built from the literal alone,
  // the string would be empty.
  EXPECT_EQ(BytesToHexA(std::string("\x00\xFF\x5A", 3)), "00FF5A");
}

TEST(TextNumbers, UnsignedDecimalsOfTenAndElevenDigits) {
  // A negative default cannot be mistaken for a parsed number, since the texts accepted here give
  // values from 0 to 4294967295.
  const std::int64_t def = -7;
  // Length matters as well as value. Ten digits may have leading zeros, so "0000000042" is 42, but
  // eleven are refused even for "00000000001". With ten digits the limit lies between 4294967295
  // and 4294967296. Signs and blanks are not accepted.
  struct {
    const char *text;
    std::int64_t value;
  } cases[] = {
      {"", def},
      {"0", 0},
      {"7", 7},
      {"x", def},
      {"12a", def},
      {"123456789", 123456789},
      {"0000000000", 0},
      {"0000000042", 42},
      {"2147483647", 2147483647},
      {"2147483648", 2147483648LL},
      {"2999999999", 2999999999LL},
      {"3000000000", 3000000000LL},
      {"4294967295", 4294967295LL},
      {"4294967296", def},
      {"9999999999", def},
      {"429496729a", def},
      {"12345678901", def},
      {"00000000001", def},
      {"-1", def},
      {"+1", def},
      {" 1", def},
      {"1 ", def},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(StrToUIntDefA(c.text, def), c.value) << c.text;
    EXPECT_EQ(StrToUIntDefW(WidenBytes(c.text), def), c.value) << c.text;
  }
  EXPECT_EQ(StrToUIntDefW(u"\uFF11", def), def);  // full-width digit

  std::int64_t v = 99;
  EXPECT_TRUE(TryDigitsToInt64A("123456789012345678", v));
  EXPECT_EQ(v, 123456789012345678LL);
  // This number would fit into 64 bits; it is refused for having 19 digits, where 18 pass. A
  // failure also sets the output to 0, so the earlier value is gone.
  EXPECT_FALSE(TryDigitsToInt64A("1234567890123456789", v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(TryDigitsToInt64A("", v));
  EXPECT_FALSE(TryDigitsToInt64A("12a", v));
  EXPECT_TRUE(TryDigitsToInt64A("0", v));

  EXPECT_TRUE(IsDigitsW(u"0123"));
  EXPECT_FALSE(IsDigitsW(u""));
  EXPECT_FALSE(IsDigitsW(u"12a"));
  EXPECT_EQ(DigitsToIntW(u"123"), 123);
  // Text that is not a number gives 0, while digits with too large a value give -1, so the two
  // failures can be told apart.
  EXPECT_EQ(DigitsToIntW(u"12a"), 0);
  EXPECT_EQ(DigitsToIntW(u""), 0);
  EXPECT_EQ(DigitsToIntW(u"12345678901"), -1);
  EXPECT_EQ(DigitsToIntW(u"4294967296"), -1);
}

TEST(TextNumbers, SignedAndHexadecimalText) {
  const std::int64_t def = 5;
  // "$" introduces hexadecimal, whose digits are taken as a 64-bit pattern: sixteen F digits give
  // -1, and a 17th significant digit gives the default. Decimal input is checked against the
  // signed range, and INT64_MIN must parse although its magnitude is one above INT64_MAX. A minus
  // sign cannot be combined with "$".
  struct {
    const char *text;
    std::int64_t value;
  } cases[] = {
      {"", def},
      {"123", 123},
      {"-123", -123},
      {"-", def},
      {"-0", 0},
      {"$FF", 255},
      {"$ff", 255},
      {"$", def},
      {"$fg", def},
      {"-$5", def},
      {"+5", def},
      {"12a", def},
      {"1234567890", 1234567890},
      {"12345678901", 12345678901LL},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", def},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", def},
      {"99999999999999999999", def},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"$10000000000000000", def},
  };
  for (const auto &c : cases) EXPECT_EQ(StrToInt64DefA(c.text, def), c.value) << c.text;
  // Twenty digits are fine here because leading zeros do not count towards the sixteen that fit.
  EXPECT_EQ(HexToInt64DefA("00000000000000000001", def), 1);
  EXPECT_EQ(HexToInt64DefA("7fffffffffffffff", def), INT64_MAX);
  EXPECT_EQ(HexToInt64DefA("", def), def);
  EXPECT_EQ(HexToInt64DefA("0x1", def), def);

  // "FFFFFFFF" succeeds with the value -1, and a failure stores -1 too, so only the return value
  // tells them apart. Leading zeros are ignored: "000000000FF" is 255, but "1FFFFFFFF" has nine
  // significant digits and fails.
  struct {
    const char *text;
    bool ok;
    std::int32_t value;
  } hex[] = {
      {"000000000FF", true, 255},  {"1FFFFFFFF", false, -1}, {"FFFFFFFF", true, -1}, {"7fffffff", true, INT32_MAX},
      {"0", true, 0},              {"0000", true, 0},        {"", false, -1},        {"g", false, -1},
      {"12 ", false, -1},          {"00000000000", true, 0},
  };
  for (const auto &h : hex) {
    // 77 is not expected in any row, so an output that was left unwritten shows up, also on
    // failure.
    std::int32_t value = 77;
    EXPECT_EQ(TryHexToIntA(h.text, value), h.ok) << h.text;
    EXPECT_EQ(value, h.value) << h.text;
    value = 77;
    EXPECT_EQ(TryHexToIntW(WidenBytes(h.text), value), h.ok) << h.text;
    EXPECT_EQ(value, h.value) << h.text;
  }
  EXPECT_EQ(HexToIntA("zz"), -1);
  EXPECT_EQ(HexToIntA("1A"), 26);

  EXPECT_EQ(HexDigitValueW(u'0'), 0);
  EXPECT_EQ(HexDigitValueW(u'a'), 10);
  EXPECT_EQ(HexDigitValueW(u'F'), 15);
  EXPECT_EQ(HexDigitValueW(u'g'), -1);
  EXPECT_EQ(HexDigitValueW(u'\uFF10'), -1);
  EXPECT_EQ(HexCharsToByteA('4', '1'), 0x41);
  // A character that is no hexadecimal digit counts as zero and does not make the call fail, so
  // 'z' and '1' give 0x01.
  EXPECT_EQ(HexCharsToByteA('z', '1'), 0x01);
  EXPECT_EQ(HexCharsToByteW(u'f', u'F'), 0xFF);
  EXPECT_EQ(HexCharsToByteW(u'\u0130', u'2'), 0x02);
}

TEST(TextEscapes, HexEscapesRoundTrip) {
  // Blank, equals sign, both quotes, backslash and control characters become a backslash with two
  // hexadecimal digits. Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole.
  EXPECT_EQ(EscapeSpecialA("a b=\"c'\\\x01\xC3\xA9"), "a\\20b\\3D\\22c\\27\\5C\\01\xC3\xA9");
  EXPECT_EQ(EscapeSpecialA("plain"), "plain");
  EXPECT_EQ(EscapeSpecialW(u"\u00E9 x"), u"\u00E9\\20x");
  TByteSet set;
  set.set('x');
  // 0xFF checks that bytes are looked up as unsigned values; where char is signed, the raw
  // character would be -1.
  set.set(0xFF);
  EXPECT_EQ(EscapeCharsHexA("axb\xFF", set), "a\\78b\\FF");

  // A backslash without two hexadecimal digits behind it is copied as it is. In "\\41", written
  // with two backslashes, the first one is therefore kept and the second starts the escape for
  // "A".
  struct {
    std::string in, out;
  } unescape[] = {
      {"a\\zz", "a\\zz"}, {"a\\41b", "aAb"}, {"a\\4", "a\\4"},   {"\\", "\\"},
      {"\\4g", "\\4g"},   {"\\\\41", "\\A"}, {"\\e9\\E9", "\xE9\xE9"}, {"", ""},
  };
  for (const auto &u : unescape) EXPECT_EQ(UnescapeHexA(u.in), u.out) << u.in;

  TAnsiScope scope(1252);
  // The unescaped bytes C3 A9 form valid UTF-8 and are read as one letter. The bytes in the next
  // check do not, and there the expected text is their reading in code page 1252, which is why the
  // scope is set.
  EXPECT_EQ(UnescapeSpecialToW("caf\\C3\\A9"), u"caf\u00E9");
  EXPECT_EQ(UnescapeSpecialToW("\\E9t\\E9"), u"\u00E9t\u00E9");
  EXPECT_EQ(UnescapeSpecialToW(""), u"");
  for (std::u16string text : {u"", u"a b=c", u"\"quoted\" 'x' \\ \t", u"\u00E9\u20AC \U0001F600"})
    EXPECT_EQ(UnescapeSpecialW(EscapeSpecialW(text)), text) << U8(text);

  // The change is all or nothing: in "\x41\x4" the first escape is valid, but the broken second
  // one makes the call return false and leave the whole text as it was. A backslash not followed
  // by "x" is no error.
  struct {
    std::string in;
    bool ok;
    std::string out;
  } backslash[] = {
      {"a\\x4", false, "a\\x4"},       {"a\\x41b", true, "aAb"},      {"\\x", false, "\\x"},
      {"\\xg1", false, "\\xg1"},       {"a\\b", true, "a\\b"},        {"\\x41\\x4", false, "\\x41\\x4"},
      {"\\x4a\\x4B", true, "JK"},      {"", true, ""},
  };
  for (const auto &b : backslash) {
    std::string s = b.in;
    EXPECT_EQ(UnescapeBackslashHexA(s), b.ok) << b.in;
    EXPECT_EQ(s, b.out) << b.in;
  }
}

TEST(TextHtml, EscapingAndCharacterReferences) {
  EXPECT_EQ(HtmlEscapeA("a<\"&'"), "a<&quot;&amp;'");
  EXPECT_EQ(HtmlEscapeAllA("a<b>\"&'\xe9"), "a&lt;b&gt;&quot;&amp;'\xe9");
  // \x03 stands for a line break in this input and becomes <br>. Characters beyond ASCII become
  // references with at least four hexadecimal digits; 0x7F is left alone here, while WideToNcrA
  // and PlainTextToHtmlA write it as a reference.
  EXPECT_EQ(TextToHtmlA(u"<a href=\"x\">&\x03\u00E9\u20AC\x7F"),
            "&lt;a href=&quot;x&quot;&gt;&amp;<br>&#x00E9;&#x20AC;\x7F");
  // A surrogate pair is one character reference; a lone surrogate is U+FFFD.
  EXPECT_EQ(TextToHtmlA(u"\U0001F600\xD800"), "&#x1F600;&#xFFFD;");
  EXPECT_EQ(WideToNcrA(u"a\x7F\u00E9\xDC00\U0010FFFF"), "a&#x007F;&#x00E9;&#xFFFD;&#x10FFFF;");
  // Runs of blanks alternate between a plain blank and \xA0, starting with \xA0 only at the
  // beginning of the text. The expected literal is split in two because "b" is a hexadecimal digit
  // and would otherwise be read as part of the \xA0 escape.
  EXPECT_EQ(PlainTextToHtmlA(u"  a  b   c\r\nx"), "\xA0 a \xA0" "b \xA0 c<br>x");
  EXPECT_EQ(PlainTextToHtmlA(u"<&\">\x7F\u00E9"), "&lt;&amp;&quot;&gt;&#x007F;&#x00E9;");
  EXPECT_EQ(PlainTextToHtmlA(u" "), "\xA0");
  EXPECT_EQ(PlainTextToHtmlA(u"a\n b"), "a b");
}

TEST(TextWrap, FoldsLongHeaderLines) {
  // The trailing blank belongs to the break: a header line continues on the next line only if that
  // one starts with white space.
  const std::string br = "\r\n ";
  const std::string chars = "\t ";
  // A fold goes in behind the break character and removes nothing, so "aaa   bbb" becomes "aaa ",
  // the break, and the two remaining blanks with "bbb". Words without a break character may exceed
  // maxCol, and so may trailing blanks, which would otherwise form a line of their own.
  struct {
    std::string line;
    int maxCol;
    std::string folded;
  } cases[] = {
      {"", 80, ""},
      {"Subject: short", 80, "Subject: short"},
      {"aaa bbb ccc", 5, "aaa \r\n bbb \r\n ccc"},
      {"averyveryverylongwordwithoutbreaks", 5, "averyveryverylongwordwithoutbreaks"},
      // a quoted run is never split; the fold goes before it
      {"To: \"aaa bbb ccc\" x", 8, "To: \r\n \"aaa bbb ccc\" \r\n x"},
      // the line ends inside an open quote: nothing after it is folded
      {"a \"b c d e f", 3, "a \"b c d e f"},
      {"a 'b c d e f", 3, "a 'b c d e f"},
      // breaks already in the line are kept and never doubled
      {"aaa\r\n bbb", 80, "aaa\r\n bbb"},
      {"a\r\n  b", 80, "a\r\n  b"},
      // no continuation line of white space only
      {"aaa   bbb", 4, "aaa \r\n   bbb"},
      {"aaa bbb   ", 4, "aaa \r\n bbb   "},
      {"aaa\tbbb", 4, "aaa\t\r\n bbb"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WrapHeaderLineA(c.line, br, chars, c.maxCol), c.folded) << c.line;

  // Every output line of a long address list stays within the limit where a break is possible.
  std::string list = "To: ";
  for (int i = 0; i < 30; ++i) list += "person" + std::to_string(i) + "@example.com, ";
  std::string folded = WrapHeaderLineA(list, br, chars, 80);
  std::string unfolded = folded;
  // Taking the breaks out again must give back the input exactly. This works as a check because
  // the list itself contains no CR LF.
  ReplaceAllA("\r\n ", "", unfolded);
  EXPECT_EQ(unfolded, list);
  std::size_t start = 0;
  while (start < folded.size()) {
    std::size_t end = folded.find("\r\n", start);
    if (end == std::string::npos) end = folded.size();
    EXPECT_LE(end - start, 82u) << folded.substr(start, end - start);
    // Skips the CR LF. After the last line this lands beyond the end, which stops the loop.
    start = end + 2;
  }

  // With an empty break text there is nothing to insert, so the line comes back unchanged despite
  // the limit of 2.
  EXPECT_EQ(WrapHeaderLineA("abc def", "", chars, 2), "abc def");
}

TEST(TextWrap, DoubleByteCharactersStayWhole) {
  TAnsiScope scope(932);
  // 0x40 is a valid trail byte; taken for a break character it would split a character.
  EXPECT_EQ(WrapHeaderLineA("\x82\x40\x82\x40\x82\x40 x", "\r\n ", " @", 3), "\x82\x40\x82\x40\x82\x40 \r\n x");
  // A lead byte with nothing after it must be copied as it stands, without looking for a trail
  // byte beyond the end.
  EXPECT_EQ(WrapHeaderLineA("ab \x82", "\r\n ", " ", 1), "ab \r\n \x82");
}

TEST(TextNames, SplitsPersonNames) {
  // A comma means the last name comes first. In an address, the part from "@" on is dropped and
  // the dot separates the names. A single word is a first name. The dot of a middle initial is
  // dropped in "John F. Kennedy" but kept after a comma, where "J. R." gives "J." and "R.".
  struct {
    std::u16string name, first, middle, last;
  } cases[] = {
      {u"John Smith", u"John", u"", u"Smith"},
      {u"John F. Kennedy", u"John", u"F", u"Kennedy"},
      {u"Smith, John", u"John", u"", u"Smith"},
      {u"Smith ,John", u"John", u"", u"Smith"},
      {u"Smith, J. R.", u"J.", u"R.", u"Smith"},
      {u"john.smith@example.com", u"john", u"", u"smith"},
      {u"Cher", u"Cher", u"", u""},
      {u"", u"", u"", u""},
      {u"  Mary  Ann  Lee  ", u"Mary", u"Ann", u"Lee"},
      {u"Smith,", u"", u"", u"Smith"},
      {u"@host", u"", u"", u""},
  };
  for (const auto &c : cases) {
    // The outputs start out non-empty, so a part that is missing from the name must be cleared
    // explicitly.
    std::u16string first = u"x", middle = u"x", last = u"x";
    SplitPersonName(c.name, first, middle, last);
    EXPECT_EQ(first, c.first) << U8(c.name);
    EXPECT_EQ(middle, c.middle) << U8(c.name);
    EXPECT_EQ(last, c.last) << U8(c.name);
  }
}

TEST(TextMisc, SignatureSeparatorsAndBoundaries) {
  // "--" needs exactly one blank behind it, plain or U+00A0, while "- --" is accepted with or
  // without one. Anything in front of the first dash rules the line out.
  const std::pair<std::u16string, bool> sig[] = {
      {u"-- ", true},  {u"--", false},         {u"- --", true},  {u"- -- ", true}, {u"--\u00A0", true},
      {u"- --\u00A0", true}, {u"---", false},  {u" -- ", false}, {u"--  ", false}, {u"", false},
  };
  for (const auto &[line, isSig] : sig) EXPECT_EQ(IsSigSeparatorLine(line), isSig) << U8(line);

  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string b = MakeMimeBoundaryA();
    // ASSERT, because the checks below index into the text: ten dashes are followed by 17
    // hexadecimal digits.
    ASSERT_EQ(b.size(), 27u);
    EXPECT_EQ(b.substr(0, 10), "----------");
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 10), std::string::npos) << b;
    // 299 is 12B in hexadecimal, so the first of its three digits is at most 1. Likewise, the last
    // eight digits stay below 40000000 and start with 3 or less.
    EXPECT_LE(b[10], '1');        // below 300
    EXPECT_LE(b[19], '3') << b;   // below 0x40000000
    seen.insert(b);
  }
  // Asks only that the boundaries vary; a chance repeat among the twenty does not fail the test.
  EXPECT_GT(seen.size(), 1u);

  // The value depends on the machine's locale, so only its form is checked: not empty, and made of
  // digits and small letters.
  std::u16string lang = GetLocaleLangAbbrev();
  EXPECT_FALSE(lang.empty());
  EXPECT_EQ(U8(lang).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST(TextMisc, SmallNumericHelpers) {
  EXPECT_EQ(MaxInt64(-1, INT64_MIN), -1);
  EXPECT_EQ(MinInt64(-1, INT64_MIN), INT64_MIN);
  // Half of what is left after both other arguments: (10 - 2 - 2) / 2 is 3, and for a size of 3
  // the 2.5 is rounded down to 2. A negative result becomes 0.
  EXPECT_EQ(CenterOffset(10, 2, 2), 3);
  EXPECT_EQ(CenterOffset(10, 3, 2), 2);
  EXPECT_EQ(CenterOffset(3, 5, 0), 0);
  // The difference is 4294967295, too large for an int; half of it is INT_MAX again. Computing it
  // in int would overflow.
  EXPECT_EQ(CenterOffset(INT_MAX, INT_MIN, 0), INT_MAX);
  EXPECT_EQ(CenterOffset(INT_MIN, INT_MAX, INT_MAX), 0);

  std::uint8_t buf[4] = {1, 2, 3, 4};
  // A zero mask and a zero length must each leave the buffer alone. Applying the same mask twice
  // restores the bytes: 1 becomes 0x0E and then 1 again, while the fourth byte lies beyond the
  // length of 3.
  XorBuffer(buf, 0, 4);
  XorBuffer(buf, 0xFF, 0);
  EXPECT_EQ(buf[0], 1);
  XorBuffer(buf, 0x0F, 3);
  EXPECT_EQ(buf[0], 0x0E);
  EXPECT_EQ(buf[3], 4);
  XorBuffer(buf, 0x0F, 3);
  EXPECT_EQ(buf[2], 3);
}

TEST(TextMisc, PasswordBuffers) {
  std::uint8_t raw[6] = {9, 9, 9, 9, 9, 9};
  ClearPasswordBuf(raw, 3);
  // The count leaves out the length byte at the front, so a count of 3 reaches index 3 as well but
  // not index 4.
  EXPECT_EQ(raw[3], 0);
  EXPECT_EQ(raw[4], 9);

  TPasswordBuf buf;
  // The fill pattern makes leftovers visible: a terminator that was not written would still read
  // 0xAA.
  buf.fill(0xAA);
  // 125 characters is the longest text accepted. The first byte holds the length in bytes, 250,
  // the text takes bytes 1 to 250, and byte 251 must be zero.
  std::u16string longest(125, u'\u00E9');
  StrToPasswordBuf(longest, buf);
  EXPECT_EQ(buf[0], 250);
  EXPECT_EQ(buf[251], 0);
  EXPECT_EQ(PasswordBufToStr(buf), longest);

  StrToPasswordBuf(u"", buf);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(PasswordBufToStr(buf), u"");

  StrToPasswordBuf(u"secret", buf);
  try {
    StrToPasswordBuf(std::u16string(126, u'x'), buf);
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "126 characters were accepted";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Password is too long");
  }
  for (std::uint8_t b : buf) EXPECT_EQ(b, 0);  // the old secret is gone

  buf.fill(0xFF);  // a damaged length byte still reads inside the buffer
  EXPECT_EQ(PasswordBufToStr(buf).size(), 127u);
}

}  // namespace

TEST(TextMisc, WordCharClassMarksIdeographsForLineBreaks) {
  // Class 25 is where the wrapping code may break without a blank.
  const std::pair<char16_t, int> cases[] = {
      {u'a', 2},     {u'7', 1},     {u' ', 0},     {u'\u00A0', 0}, {u'\u3042', 21},
      {u'\u4E00', 25}, {u'\u9FA5', 25}, {u'\u9FA6', 0}, {u'\uFF21', 25}, {u'\uFF3B', 0},
  };
  for (const auto &[ch, cls] : cases) EXPECT_EQ(IsWordCharW(ch), cls) << int(ch);
}

TEST(SplitLfLines, LinesEndAtLfWithTheirCrDroppedAndALoneCrKept) {
  // LF ends a line and does not separate two, so "\n" is one empty line and an empty text has
  // none. A last line without LF, like "c", still counts.
  const struct {
    const char *Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\r\n\r\n", {"a", ""}},
      {"x\ry\n", {"x\ry"}},
      {"\n", {""}},
  };
  for (const auto &c : cases) EXPECT_EQ(SplitLfLines(c.Text), c.Lines) << c.Text;
}

// Both lists keep their order; a line of both appears once where both have it.
TEST(MergeStringLists, KeepsTheOrderOfBothAndTheCommonLinesOnce) {
  using L = std::vector<std::u16string>;
  struct TCase {
    L A, B, Merged;
  };
  // Between common lines, those found only in B come before those found only in A: "a x c" with "a
  // y c" gives "a y x c". In the last row "y" is taken as the common line, so the "x" before it
  // comes from A, the one after it from B, and both remain.
  const TCase cases[] = {
      {{}, {}, {}},
      {{u"a", u"b"}, {}, {u"a", u"b"}},
      {{}, {u"a"}, {u"a"}},
      {{u"a", u"b", u"c"}, {u"a", u"b", u"c"}, {u"a", u"b", u"c"}},
      {{u"a", u"c"}, {u"a", u"b", u"c", u"d"}, {u"a", u"b", u"c", u"d"}},
      {{u"a", u"x", u"c"}, {u"a", u"y", u"c"}, {u"a", u"y", u"x", u"c"}},
      {{u"x", u"y"}, {u"y", u"x"}, {u"x", u"y", u"x"}},
  };
  for (const TCase &c : cases) EXPECT_EQ(MergeStringLists(c.A, c.B), c.Merged);
}
