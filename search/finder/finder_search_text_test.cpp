/*
 * Checks that the window's conditions and the search text convert both ways, and that a filter
 * folder's condition group finds what the search finds. The first tests work on texts alone: they
 * build a TFinderSearch or a block text, write it, read it back and compare. The fixture tests
 * store messages in a folder, then run the search text and the derived condition group through
 * SearchFolderRecords and compare the base indices. The group text gets a "?" line in front, so
 * that the searcher reads it as an advanced search.
 */
#include "search/finder/finder_search_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "search/finder/finder_test_support.h"
#include "search/finder/search_folders_test_support.h"

namespace {

// Failure messages are streamed as UTF-8, so UTF-16 texts pass through here first.
std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

TEST(FinderSearchTextTest, BlockTextsReadBack) {
  struct TCase {
    const char16_t *Text;
    TFinderCondition Want;
  } cases[] = {
      {u"00:", {0, 0, u""}},
      {u"12:abc", {1, 2, u"abc"}},
      // No colon: the whole text is the text of "00:".
      {u"3", {0, 0, u"3"}},
      {u"", {0, 0, u""}},
      // One character before the colon chooses the field alone.
      {u"3:x", {3, 0, u"x"}},
      // A later colon belongs to the text.
      {u"31:a:b", {3, 1, u"a:b"}},
      // Digits out of range count as 0.
      {u"94:x", {0, 0, u"x"}},
      {u"/1:x", {0, 1, u"x"}},
  };
  for (const TCase &c : cases) {
    // In "94:x" both digits lie just past the last valid choice (8 for the field, 3 for the
    // condition), and "/" is the character just before "0", so both ends of the range are tested.
    const TFinderCondition got = ParseFinderBlockText(c.Text);
    EXPECT_EQ(got, c.Want) << U8(c.Text);
  }
  EXPECT_EQ(FinderBlockText(TFinderCondition{}), u"00:");
  // Reading and writing a block is not the identity on texts: a bare "3" comes back with its scope
  // spelled out.
  EXPECT_EQ(FinderBlockText(ParseFinderBlockText(u"3")), u"00:3");
  EXPECT_EQ(FinderScopeText({8, 3, u"x"}), u"83:");
}

TEST(FinderSearchTextTest, SearchTextOfEachMode) {
  TFinderSearch web;
  web.Mode = fmdWebLike;
  // Bits 3 and 5 give 8 + 32 = 40, which the text carries as hexadecimal 28.
  web.WebScope = (1u << 3) | (1u << 5);  // Subject and Memo
  web.WebQuery = u"invoice -draft";
  EXPECT_EQ(FinderSearchText(web), u"@\r\n28:invoice -draft");
  web.WebScope = kFinderWebAll;
  EXPECT_EQ(FinderSearchText(web), u"@\r\n1ff:invoice -draft");

  TFinderSearch simple;
  simple.AllMatch = false;
  simple.Rows = {{3, 0, u"alpha"}, {1, 2, u"^b"}};
  EXPECT_EQ(FinderSearchText(simple), u"|\r\n30:alpha\r\n12:^b");

  TFinderSearch adv;
  adv.Mode = fmdAdvanced;
  adv.Advanced = u"{\r\n `21\r\n}";
  EXPECT_EQ(FinderSearchText(adv), u"?\r\n{\r\n `21\r\n}");
}

TEST(FinderSearchTextTest, SearchTextsReadBack) {
  // The second search puts "|" inside a row's text and leaves another row empty; neither may be
  // taken for the mode line or dropped. The web query "a:b" has a colon of its own after the one
  // that ends the scope.
  for (const TFinderSearch &s : {
           TFinderSearch{fmdSimple, true, {{3, 0, u"alpha"}, {0, 1, u"beta"}}, {}, 0, {}},
           TFinderSearch{fmdSimple, false, {{2, 3, u"x|y"}, {8, 0, u""}}, {}, 0, {}},
           TFinderSearch{fmdAdvanced, true, {}, u"{\r\n `21\r\n}", 0, {}},
           TFinderSearch{fmdWebLike, true, {}, {}, 0x28, u"a:b"},
       }) {
    const std::u16string text = FinderSearchText(s);
    EXPECT_EQ(ParseFinderSearchText(text).Mode, s.Mode) << U8(text);
    // The texts are compared because TFinderSearch, unlike its rows, has no equality operator.
    EXPECT_EQ(FinderSearchText(ParseFinderSearchText(text)), text);
  }
  // A web text with no hexadecimal scope keeps its query.
  const TFinderSearch bad = ParseFinderSearchText(u"@\r\nzz:q");
  EXPECT_EQ(bad.WebScope, 0u);
  EXPECT_EQ(bad.WebQuery, u"q");
  // Without a colon the whole line is the query.
  EXPECT_EQ(ParseFinderSearchText(u"@\r\nonly").WebQuery, u"only");
}

TEST(FinderSearchTextTest, OneLineGetsTheDefaultRows) {
  const std::vector<TFinderCondition> defaults = FinderDefaultRows();
  std::vector<TFinderCondition> want = {{1, 2, u"abc"}};
  // The typed row comes first and the four default rows follow, five in all.
  want.insert(want.end(), defaults.begin(), defaults.end());
  const TFinderSearch one = ParseFinderSearchText(u"12:abc");
  EXPECT_TRUE(one.AllMatch);
  EXPECT_EQ(one.Rows, want);
  EXPECT_EQ(ParseFinderSearchText(u"").Rows, defaults);
  // The header line of a simple text with one row is no row of its own.
  const TFinderSearch and1 = ParseFinderSearchText(u"|\r\n12:abc");
  EXPECT_FALSE(and1.AllMatch);
  EXPECT_EQ(and1.Rows, (std::vector<TFinderCondition>{{1, 2, u"abc"}}));
  EXPECT_EQ(FinderSearchText({fmdSimple, true, defaults, {}, 0, {}}), u"&\r\n00:\r\n10:\r\n30:\r\n80:");
}

TEST(FinderSearchTextTest, HighlightWordsAndHistoryKeys) {
  // The Subject row and the empty Text row add nothing; a text of blanks alone counts as empty
  // too, as the next check shows.
  EXPECT_EQ(FinderHighlightWords({{0, 0, u"alpha"}, {3, 0, u"subj"}, {8, 0, u"beta"}, {0, 0, u""}}), u"(alpha|beta)");
  EXPECT_EQ(FinderHighlightWords({{0, 0, u" "}}), u"");
  EXPECT_EQ(FinderHighlightWords({{3, 0, u"x"}}), u"");
  EXPECT_EQ(FinderFieldHistoryKey(0), u"MsgFinderText");
  EXPECT_EQ(FinderFieldHistoryKey(3), u"MsgFinderSubject");
  EXPECT_EQ(FinderFieldHistoryKey(kFinderFieldAnyPart), u"");
}

}  // namespace

namespace {

// The folders A and B and the Store helper come from the base fixture.
class FinderVirtualFolderFilterTest : public SearchFoldersTest {};

// The condition group of a filter folder made from a search takes in each
// folder the messages the search itself finds.
TEST_F(FinderVirtualFolderFilterTest, TheGroupFindsWhatTheSearchFinds) {
  Store(A, "report lunch");
  // The OR search includes a Sender row without text: it must not become a condition, or the group
  // and the search could part ways.
  const std::vector<TFinderSearch> searches = {
      {fmdSimple, true, {{3, 0, u"report"}}, {}, 0, {}},
      {fmdSimple, true, {{3, 0, u"report"}, {3, 0, u"lunch"}}, {}, 0, {}},
      {fmdSimple, false, {{3, 0, u"two"}, {3, 0, u"lunch"}, {1, 0, u""}}, {}, 0, {}},
      {fmdSimple, true, {{3, 1, u"report"}}, {}, 0, {}},
      {fmdSimple, true, {{3, 2, u"^report (one|two)$"}}, {}, 0, {}},
      {fmdSimple, true, {{1, 0, u"ann@"}, {8, 0, u"lunch"}}, {}, 0, {}},
      {fmdSimple, true, {{2, 0, u"rcpt"}, {0, 0, u"body"}}, {}, 0, {}},
  };
  for (const TFinderSearch &s : searches) {
    TFindMsgParams direct, group;
    direct.fScope = group.fScope = findscope::TextPresent;
    direct.fText = FinderSearchText(s);
    group.fText = u"?\r\n" + FinderVirtualFolderFilter(s);
    // The indices come in index order, so equality means the very same messages, not just as many.
    for (TMailFolder *F : {A, B})
      EXPECT_EQ(SearchFolderRecords(F, group), SearchFolderRecords(F, direct)) << U8(direct.fText) << "\n"
                                                                               << U8(group.fText);
  }
}

// With the size options the group keeps to the sizes the search asked for.
TEST_F(FinderVirtualFolderFilterTest, TheGroupTakesTheSizesOfTheOptions) {
  {
    // The block ends the writing base's life before the searches open the folder again.
    TUnixMsgBase MB(A);
    ASSERT_TRUE(MB.BeginWrite());
    // A body of 9000 characters is above the 4 KB limit and below the 100 KB one used in the
    // cases.
    TMemoryStream S("From: ann@example.org\r\nSubject: report large\r\n\r\n" + std::string(9000, 'x') + "\r\n");
    ASSERT_GE(MB.StoreMsgExMemo(&S, "", 0, 0, u""), 0);
    MB.EndWrite();
  }
  const TFinderSearch s{fmdSimple, true, {{3, 0, u"report"}}, {}, 0, {}};
  struct {
    bool Larger, Smaller;
    std::int32_t LargerKB, SmallerKB;
    // Without limits three messages match: the large one and two small ones, which is why "smaller
    // than 4" expects 2.
    std::size_t FoundInA;
  } const cases[] = {{true, false, 4, 0, 1}, {false, true, 0, 4, 2}, {true, true, 4, 100, 1}, {false, false, 0, 0, 3}};
  for (const auto &c : cases) {
    TFinderHistoryOptions o;
    o.Checked[fopLarger] = c.Larger;
    o.Checked[fopSmaller] = c.Smaller;
    o.LargerKB = c.LargerKB;
    o.SmallerKB = c.SmallerKB;
    TFindMsgParams direct, group;
    // The direct search takes the sizes from scope flags and parameters.
    direct.fScope = findscope::TextPresent | (c.Larger ? findscope::SizeLarger : 0) |
                    (c.Smaller ? findscope::SizeSmaller : 0);
    direct.fSzLarger = c.LargerKB;
    direct.fSzSmaller = c.SmallerKB;
    direct.fText = FinderSearchText(s);
    // No size flags here: the limits must come from the group's text alone.
    group.fScope = findscope::TextPresent;
    group.fText = u"?\r\n" + FinderVirtualFolderFilter(s, o);
    // The fixed count keeps two equally wrong results, such as two empty ones, from passing the
    // comparison below.
    EXPECT_EQ(SearchFolderRecords(A, direct).size(), c.FoundInA);
    EXPECT_EQ(SearchFolderRecords(A, group), SearchFolderRecords(A, direct)) << U8(group.fText);
  }
}

// An advanced search gives its own condition group.
TEST(FinderSearchTextTest, AnAdvancedSearchGivesItsOwnGroup) {
  TFinderSearch s;
  s.Mode = fmdAdvanced;
  s.Advanced = u"{\r\n `21\r\n}";
  // The group comes back unchanged, without the "?" line that FinderSearchText would put before
  // it.
  EXPECT_EQ(FinderVirtualFolderFilter(s), s.Advanced);
}

}  // namespace
