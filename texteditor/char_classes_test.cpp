/*
 * Checks the segment rule, the range tables, the word scans and the link marks on short texts with
 * known results. The table tests also hold the ordering on which the binary searches in the
 * lookups depend. The last test calls the global functions without installing anything, and so
 * proves that the hooks were set at program start.
 */
#include "texteditor/char_classes.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "templates/editor_word_classes.h"

namespace texteditor {

namespace {

// The segments of a text, as the word-break rule cuts it.
std::vector<std::u16string> Segments(std::u16string_view Text) {
  std::vector<std::u16string> out;
  std::u16string cur;
  for (int i = 0; i < static_cast<int>(Text.size()); ++i) {
    // The character is added before the question is asked, because IsWordBreak speaks of the place
    // after index i. The last index is a break, so no rest is left in cur.
    cur += Text[i];
    if (IsWordBreak(Text, i)) out.push_back(std::exchange(cur, {}));
  }
  return out;
}

}  // namespace

// The cases pair a mark that joins with the same kind of mark that doesn't: the apostrophe between
// letters and before a blank, the full stop between digits, between letters and at the end.
TEST(CharClasses, WordBreaksCutTextIntoWordsAndSingleMarks) {
  struct Case {
    std::u16string Text;
    std::vector<std::u16string> Segments;
  } cases[] = {
      {u"can't", {u"can't"}},
      {u"can' x", {u"can", u"'", u" ", u"x"}},
      {u"3,141.5", {u"3,141.5"}},
      {u"a.b", {u"a", u".", u"b"}},
      {u"e_mail42", {u"e_mail42"}},
      {u"\u30AB\u30BFx", {u"\u30AB\u30BF", u"x"}},
      {u"'a", {u"'", u"a"}},
      {u"1.", {u"1", u"."}},
      {u"a\u00A0b", {u"a", u"\u00A0", u"b"}},
  };
  // The text is narrowed unit by unit for the failure message alone, so non-ASCII characters may
  // look garbled there.
  for (const auto &c : cases) EXPECT_EQ(Segments(c.Text), c.Segments) << std::string(c.Text.begin(), c.Text.end());
}

TEST(CharClasses, ClassesAndPropertiesOfSingleCharacters) {
  EXPECT_EQ(GetWordCharClass(u'\u00A0'), 38);
  EXPECT_EQ(GetWordCharClass(u' '), 7);
  EXPECT_EQ(GetWordCharClass(0), 102);
  EXPECT_EQ(GetWordCharClass(u'\''), wcMidLetter);
  EXPECT_EQ(GetWordCharClass(u'\u2019'), wcMidLetter);
  EXPECT_EQ(GetWordCharClass(u'.'), wcMidNum);
  EXPECT_EQ(GetWordCharClass(u'\u05D0'), wcALetter);  // Hebrew letters are letters
  EXPECT_EQ(GetWordCharClass(u'\u0301'), wcOther);    // marks (Extend) have no class of their own
  const TCategorySet white = MakeCategorySet({cpWhite_Space});
  EXPECT_TRUE(CharInCategories(u' ', white));
  EXPECT_TRUE(CharInCategories(u'\u00A0', white));
  EXPECT_FALSE(CharInCategories(u'a', white));
  // U+2212 lies inside a long Pattern_Syntax range that starts far before
  // the ranges of its other properties.
  EXPECT_TRUE(CharInCategories(u'\u2212', MakeCategorySet({cpDash})));
  EXPECT_TRUE(CharInCategories(u'\u2212', MakeCategorySet({cpPattern_Syntax})));
  EXPECT_TRUE(CharInCategories(u'\u00BB', LinkStopCategories()));
  EXPECT_FALSE(CharInCategories(u'\uFFFD', MakeCategorySet({cpWhite_Space})));
  // The loop over the literal also visits its closing zero, for which false is expected.
  for (char16_t c : u"!.?\u2026\uFF0E") EXPECT_EQ(IsSentenceEnd(c), c != 0);
  EXPECT_FALSE(IsSentenceEnd(u','));
}

TEST(CharClasses, TablesBeginWithTheirFirstRangesAndAreOrdered) {
  const std::vector<std::vector<int>> wordStart = {{0, 0, 102},       {0x27, 0x27, 3}, {0x2C, 0x2C, 4},
                                                   {0x2E, 0x2E, 4},   {0x30, 0x39, 5}, {0x3A, 0x3A, 3},
                                                   {0x3B, 0x3B, 4},   {0x41, 0x5A, 2}, {0x5F, 0x5F, 6},
                                                   {0x61, 0x7A, 2},   {0xA0, 0xA0, 38}, {0xAA, 0xAA, 2},
                                                   {0xAD, 0xAD, 0}};
  auto words = WordBreakTable();
  for (std::size_t i = 0; i < wordStart.size(); ++i)
    EXPECT_EQ((std::vector<int>{words[i].First, words[i].Last, words[i].Value}), wordStart[i]) << i;
  EXPECT_EQ((std::vector<int>{words.back().First, words.back().Last, words.back().Value}),
            (std::vector<int>{0xFFF9, 0xFFFB, 0}));
  // Strictly greater than the previous end: GetWordCharClass looks at one range, so an overlap
  // would hide a class.
  for (std::size_t i = 1; i < words.size(); ++i) ASSERT_GT(words[i].First, words[i - 1].Last) << i;

  // Entries of one first code unit may stand in any order among themselves.
  auto props = PropertyTable();
  const std::multiset<std::vector<int>> propStart = {
      {0x09, 0x0D, cpWhite_Space}, {0x09, 0x0D, cpPattern_White_Space}, {0x20, 0x20, cpPattern_White_Space},
      {0x20, 0x20, cpWhite_Space}, {0x21, 0x21, cpTerminal_Punctuation}, {0x21, 0x21, cpSTerm},
      {0x21, 0x23, cpPattern_Syntax}, {0x22, 0x22, cpQuotation_Mark}};
  std::multiset<std::vector<int>> first;
  // Several entries share a first code unit, such as three at 0x21, so the first eight are
  // compared as a set and not in sequence.
  for (std::size_t i = 0; i < propStart.size(); ++i) first.insert({props[i].First, props[i].Last, props[i].Value});
  EXPECT_EQ(first, propStart);
  EXPECT_EQ((std::vector<int>{props.back().First, props.back().Last, props.back().Value}),
            (std::vector<int>{0xFFFE, 0xFFFF, cpNoncharacter_Code_Point}));
  // Property ranges may overlap, so just their starts have to be in order. That is enough for the
  // search and the walk back in CharInCategories.
  for (std::size_t i = 1; i < props.size(); ++i) ASSERT_GE(props[i].First, props[i - 1].First) << i;
}

// Positions are 1-based in a text of 15 characters: "one" is 1 to 3, "two" 6 to 8 and "three" 11
// to 15.
TEST(CharClasses, WordScansOverALine) {
  const std::u16string text = u"one, two  three";
  int end = 0;
  EXPECT_EQ(NextWordStart(text, 1, &end), 6);
  EXPECT_EQ(end, 8);
  EXPECT_EQ(NextWordStart(text, 6), 11);
  EXPECT_EQ(NextWordStart(text, 12), 16);  // inside the last word: length + 1
  // For an empty text the forward scan answers 0, the backward scan at the end of this test -1.
  EXPECT_EQ(NextWordStart(u"", 1), 0);
  EXPECT_EQ(NextWordBreak(text, 1), 3);
  EXPECT_EQ(NextWordBreak(text, 9), 10);  // the run of blanks
  // A position past the end is lowered to 15, the last character.
  EXPECT_EQ(NextWordBreak(text, 99), 15);
  EXPECT_EQ(PrevWordStart(text, 16, &end), 11);
  EXPECT_EQ(end, 15);
  // From inside a word the scan stops at that word's own start.
  EXPECT_EQ(PrevWordStart(text, 13), 11);
  EXPECT_EQ(PrevWordStart(text, 11, &end), 6);  // after blanks: the word before them
  EXPECT_EQ(end, 8);
  // The bracket can't start a word, so there is nothing before position 1, unlike the "x" in the
  // next check.
  EXPECT_EQ(PrevWordStart(u"(x", 1), -1);
  EXPECT_EQ(PrevWordStart(u"x", 1), 1);
  EXPECT_EQ(PrevWordStart(u"", 1), -1);
}

TEST(CharClasses, LinksEndBeforeNonAsciiQuotesAndSkipThePrefix) {
  std::string marks;
  const std::u16string guillemet = u"see http://example.org/a\u00BB now";
  ASSERT_TRUE(FindLinks(guillemet, marks, 0));
  ASSERT_EQ(marks.size(), guillemet.size());
  const std::size_t at = guillemet.find(u"http");
  const std::size_t close = guillemet.find(u'\u00BB');
  EXPECT_NE(marks[at], 1);
  EXPECT_NE(marks[close - 1], 1);
  // The guillemet itself is outside the link, and so is the blank before "http".
  EXPECT_EQ(marks[close], 1);
  EXPECT_EQ(marks[at - 1], 1);

  const std::u16string quoted = u"> me@example.org";
  ASSERT_TRUE(FindLinks(quoted, marks, 2));
  EXPECT_EQ(marks[0], 1);
  EXPECT_NE(marks[2], 1);
  // A prefix as long as the text covers the address, so no link remains.
  EXPECT_FALSE(FindLinks(quoted, marks, static_cast<int>(quoted.size())));
  EXPECT_FALSE(FindLinks(u"no links here", marks, 0));
  // Marks is filled also when nothing is found, one byte for each of the 13 characters.
  EXPECT_EQ(marks, std::string(13, '\x01'));
}

TEST(CharClasses, TheEditorTableAnswersTheWordClassHooks) {
  EXPECT_EQ(::GetWordCharClass(u'\''), wcMidLetter);  // ICU's default would answer 7
  EXPECT_EQ(::GetWordCharClass(u'\u00A0'), 38);
  EXPECT_TRUE(::IsSentenceEnd(u'\u203C'));
}

}  // namespace texteditor
