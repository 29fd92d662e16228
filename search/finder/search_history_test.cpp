/*
 * Builds history lines with the real writer, or by hand for older and damaged ones, and reads them
 * back. Captions are checked through the menu, which also shows numbering and order; the other
 * tests compare the text, folders and options taken from a line with what went into it. The
 * captions expect the English interface texts.
 */
#include "search/finder/search_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "search/finder/finder_search_text.h"

namespace {

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// The colour is above the largest signed 32-bit number, so it survives only if it is read through
// a wider type. Values whose boxes are unchecked stay 0, as a line does not carry them.
TFinderHistoryOptions SomeOptions() {
  TFinderHistoryOptions o;
  o.Checked[fopUnread] = o.Checked[fopBefore] = o.Checked[fopLarger] = o.Checked[fopIsColor] = true;
  o.Checked[fopCase] = true;
  o.BeforeUnix = 1798675200;
  o.LargerKB = 250;
  o.ColourId = 4000000000u;
  return o;
}

TEST(SearchHistoryTest, CaptionsOfTheMenu) {
  // The first text has blanks around it and the middle row has none; the captions must show
  // neither the blanks nor an empty term.
  const std::vector<TFinderCondition> rows = {{3, 0, u" alpha "}, {1, 0, u""}, {0, 0, u"beta"}};
  const std::u16string both = FinderSearchText({fmdSimple, true, rows, {}, 0, {}});
  const std::u16string either = FinderSearchText({fmdSimple, false, rows, {}, 0, {}});
  const std::u16string empty = FinderSearchText({fmdSimple, true, FinderDefaultRows(), {}, 0, {}});
  const std::u16string web = FinderSearchText({fmdWebLike, true, {}, {}, 0x28, u"invoice"});
  const std::vector<std::u16string> lines = {FinderHistoryLine(both, {u"\\\\Work\\Inbox"}, {}),
                                             FinderHistoryLine(either, {}, {}), FinderHistoryLine(empty, {}, {}),
                                             FinderHistoryLine(web, {}, {})};
  const std::vector<TSearchHistoryMenuItem> menu = FinderHistoryMenu(lines);
  // An assertion, since the lines below index the menu.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(U8(menu[0].Text), "&1 Search for \"alpha\" AND \"beta\"");
  EXPECT_EQ(U8(menu[1].Text), "&2 Search for \"alpha\" OR \"beta\"");
  EXPECT_EQ(U8(menu[2].Text), "&3 Search for specific message attributes");
  EXPECT_EQ(U8(menu[3].Text), "&4 Complex filter @ 28:invoice");
  EXPECT_EQ(menu[3].Index, 3);
  // A long condition group is cut to its first 40 characters.
  const std::u16string group = u"?\r\n{\r\n `21\r\n" + std::u16string(60, u'x') + u"\r\n}";
  // The three line ends show as one blank each, so nine characters stand before the first x and 31
  // of the 60 still fit into 40.
  EXPECT_EQ(TSearchHistoryItem(FinderHistoryLine(group, {}, {})).Caption,
            u"Complex filter ? {  `21 " + std::u16string(31, u'x'));
}

TEST(SearchHistoryTest, TheMenuListsTheNewestTen) {
  std::vector<std::u16string> lines;
  // Twelve lines for ten places: w0 comes first in the list and counts as the newest, while w10
  // and w11 must drop out.
  for (int i = 0; i < 12; ++i) {
    const std::u16string word = u"w" + Utf8ToUtf16(std::to_string(i));
    lines.push_back(FinderHistoryLine(FinderSearchText({fmdSimple, true, {{3, 0, word}}, {}, 0, {}}), {}, {}));
  }
  const std::vector<TSearchHistoryMenuItem> menu = FinderHistoryMenu(lines);
  ASSERT_EQ(menu.size(), 10u);
  EXPECT_EQ(U8(menu[8].Text), "&9 Search for \"w8\"");
  EXPECT_EQ(U8(menu[9].Text), "&0 Search for \"w9\"");
  EXPECT_EQ(menu[9].Index, 9);
}

TEST(SearchHistoryTest, TextsFoldersAndOptionsSurviveTheLine) {
  // The text holds a separator, a backslash, a tab and line ends, and closes with "\|", which must
  // not swallow the separator written after it.
  const std::u16string text = u"&\r\n30:a|b\\c\r\n02:x\ty\\|";
  const std::vector<std::u16string> folders = {u"\\\\Work\\Inbox", u"\\\\Work\\Inbox\\Bills|2026",
                                               u"\\\\Home\\Sent"};
  const std::u16string line = FinderHistoryLine(text, folders, SomeOptions());
  EXPECT_TRUE(line.ends_with(u"|"));
  const TSearchHistoryItem item(line);
  EXPECT_EQ(item.TextStrs, text);
  EXPECT_EQ(item.Folders, folders);
  // Compares the whole struct, so an option set by mistake fails as well.
  EXPECT_EQ(item.Options(), SomeOptions());
  EXPECT_EQ(item.Text, line);

  std::size_t pos = 0;
  // Codes 31 and 1 are written as 128 and 98 after the "\", the two ends of the range that
  // ReadHistoryPiece turns back.
  for (const std::u16string s : {u"", u"|", u"\\", u"\\|", u"\r\n", u"\x1f\x01"}) {
    const std::u16string l = EscapeHistoryPiece(s) + u"|rest";
    pos = 0;
    EXPECT_EQ(ReadHistoryPiece(l, pos), s) << U8(l);
    // Pos must stand just behind the separator, neither on it nor further on.
    EXPECT_EQ(l.substr(pos), u"rest");
  }
}

// A line of the older form gives every further folder a piece of its own.
TEST(SearchHistoryTest, OlderLinesKeepEachFolderInAPiece) {
  // In the escaped line "\n\k" stands for a carriage return and a line feed. The first folder is
  // the regular folder piece, the second is found by its two backslashes, and "0" ends the
  // folders.
  const std::u16string line =
      u"&\\n\\k30:invoice|\\\\\\\\Work\\\\Inbox|\\\\\\\\Home\\\\Bills|0| cbReplied|+cbUnread|>12|";
  const TSearchHistoryItem item(line);
  EXPECT_EQ(item.TextStrs, u"&\r\n30:invoice");
  EXPECT_EQ(item.Folders, (std::vector<std::u16string>{u"\\\\Work\\Inbox", u"\\\\Home\\Bills"}));
  const TFinderHistoryOptions o = item.Options();
  EXPECT_TRUE(o.Checked[fopUnread]);
  EXPECT_FALSE(o.Checked[fopReplied]);
  // The number is read even though this line does not check the box for it.
  EXPECT_EQ(o.LargerKB, 12);
}

// The message-date option is written only when it is checked: a line of a
// search without it is the line an older version wrote, and reads back unchecked.
TEST(SearchHistoryTest, TheMessageDateOptionIsListedOnlyWhenChecked) {
  for (const bool checked : {false, true}) {
    TFinderHistoryOptions o;
    o.Checked[fopBefore] = true;
    o.BeforeUnix = 1773100800;
    o.Checked[fopMsgDate] = checked;
    const std::u16string line = FinderHistoryLine(u"&\r\n30:x", {}, o);
    // The first search shows that an unchecked box is not named at all, the second that a checked
    // one is written with its plus sign.
    EXPECT_EQ(line.find(u"cbMsgDate") != std::u16string::npos, checked) << U8(line);
    EXPECT_EQ(line.find(u"+cbMsgDate|") != std::u16string::npos, checked) << U8(line);
    EXPECT_EQ(TSearchHistoryItem(line).Options(), o) << U8(line);
  }
}

TEST(SearchHistoryTest, DamagedOptionPiecesCountAsZero) {
  // An unknown box name, a letter for a number, no number at all and one of more than 18 digits.
  // The valid cbCase at the end shows that reading goes on after them.
  const TSearchHistoryItem item(u"&|\\\\\\\\A\\\\B|0|+cbNoSuchBox|%x|<|[99999999999999999999|+cbCase|");
  const TFinderHistoryOptions o = item.Options();
  EXPECT_EQ(o.ColourId, 0u);
  EXPECT_EQ(o.SmallerKB, 0);
  EXPECT_EQ(o.BeforeUnix, 0);
  EXPECT_TRUE(o.Checked[fopCase]);
}

}  // namespace
