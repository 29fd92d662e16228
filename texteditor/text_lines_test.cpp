#include "texteditor/text_lines.h"

#include <gtest/gtest.h>

#include <functional>

#include "texteditor/string_checker_test_support.h"

namespace {

std::vector<int> RunLengths(TWTextStrings &L, int Index) {
  std::vector<int> out;
  for (const auto &r : L.GetTextStyle(Index)) out.push_back(r.Len);
  return out;
}

std::vector<int> RunStyles(TWTextStrings &L, int Index) {
  std::vector<int> out;
  for (const auto &r : L.GetTextStyle(Index)) out.push_back(r.ID);
  return out;
}

}  // namespace

TEST(TextLines, LongLinesAreCutIntoRunsOf200AndLinksGetTheirOwn) {
  TWTextStrings L;
  L.Add(std::u16string(200, u'a'));
  L.Add(std::u16string(201, u'a'));
  L.Add(u"");
  L.Add(u"see http://example.org/ now");
  EXPECT_EQ(RunLengths(L, 0), (std::vector<int>{200, 0}));
  EXPECT_EQ(RunLengths(L, 1), (std::vector<int>{200, 1}));
  EXPECT_EQ(RunLengths(L, 2), (std::vector<int>{0}));
  EXPECT_EQ(RunStyles(L, 3), (std::vector<int>{wsiNormal, wsiLink, wsiNormal}));
  EXPECT_EQ(RunLengths(L, 3), (std::vector<int>{4, 19, 4}));
  for (const auto &r : L.GetTextStyle(3)) EXPECT_EQ(r.Width, -1);
  // An empty store asked for the runs of line 0 gets one empty line.
  TWTextStrings empty;
  EXPECT_EQ(empty.GetStyleCount(0), 1);
  EXPECT_EQ(empty.Count(), 1);
}

TEST(TextLines, TrailingBlanksGoWhenStoredOrWhenTheCaretLeaves) {
  TWTextStrings L;
  std::vector<int> changed;
  L.fOnAutoChange = [&](TWTextStrings &, int Line) { changed.push_back(Line); };
  L.Add(u"");
  L.Add(u"");
  L.Add(u"");
  L.Put(0, u"--   ");
  L.Put(1, u"text  ");
  EXPECT_EQ(L.Get(0), u"-- ");
  EXPECT_EQ(L.Get(1), u"text");

  L.LockSpaceCheck(2);
  L.Put(2, u"--  ");
  EXPECT_EQ(L.Get(2), u"--  ");  // the caret's line keeps them
  L.LockSpaceCheck(0);
  EXPECT_EQ(L.Get(2), u"--");
  EXPECT_EQ(changed, (std::vector<int>{2}));
  L.LockSpaceCheck(1);
  EXPECT_EQ(L.Get(0), u"-- ");  // the signature separator keeps its blank
  EXPECT_EQ(changed, (std::vector<int>{2}));

  L.SetPreserveLineEnds(true);
  L.Put(1, u"kept ");
  EXPECT_EQ(L.Get(1), u"kept ");
}

TEST(TextLines, TabsExpandAndMeasuringGoesThroughTheHandler) {
  TWTextStrings L;
  int widest = -1;
  L.fMaxWidthChanged = [&] { widest = L.GetMaxWidth(); };
  L.fOnCalcStyles = [](TWTextStrings &S, int Line, const char16_t *, int Len, TWTextStyleArray &Runs) {
    for (auto &r : Runs) r.Width = r.Len * 10;
    S.SetLineHeight(Line, 16);
    S.SetLineBase(Line, 3);
    (void)Len;
  };
  L.SetTextStr(u"a\tb\r\nlonger line");
  EXPECT_EQ(L.Get(0), u"a       b");
  EXPECT_EQ(L.GetLineWidth(1), 11 * 8);  // not measured yet: length x average width
  EXPECT_EQ(L.CheckLineHeight(1), 16);
  EXPECT_EQ(L.GetLineWidth(1), 110);
  EXPECT_EQ(L.GetLineBase(1), 3);
  EXPECT_EQ(widest, 110);
  const char16_t *s = nullptr;
  const TWTextStyleArray *runs = nullptr;
  int len = 0, height = 0, base = 0;
  L.GetLineInfo(5, s, len, runs, height, base);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(runs, nullptr);
  EXPECT_EQ(height, -1);
  EXPECT_EQ(base, -1);
  L.Delete(1);
  EXPECT_EQ(widest, 9 * 8);  // the remaining line, never measured: length x average width
}

// The widest width follows edits of lines that share it: it stays while one
// of them is left and drops to the next width when the last one narrows.
TEST(TextLines, TheWidestWidthFollowsEditsOfLinesThatShareIt) {
  TWTextStrings L;
  L.fOnCalcStyles = [](TWTextStrings &, int, const char16_t *, int, TWTextStyleArray &Runs) {
    for (auto &r : Runs) r.Width = r.Len * 8;
  };
  L.SetTextStr(u"aaaa\r\naaaa\r\nbb");
  L.RecheckMaxWidth();
  const struct {
    const char *step;
    std::function<void()> edit;
    int widest;
  } steps[] = {
      {"first of two widest narrows", [&] { L.Put(0, u"a"); }, 32},
      {"last widest narrows", [&] { L.Put(1, u"ab"); }, 16},
      {"a line grows past it", [&] { L.Put(2, u"bbbbbb"); }, 48},
      {"a second line reaches it", [&] { L.Put(0, u"cccccc"); }, 48},
      {"one of the two goes", [&] { L.Delete(2); }, 48},
      {"the other goes", [&] { L.Delete(0); }, 16},
  };
  for (const auto &s : steps) {
    s.edit();
    EXPECT_EQ(L.GetMaxWidth(), s.widest) << s.step;
  }
}

TEST(TextLines, TypingSchedulesSpellChecksByWhatWasTyped) {
  TRecordingCheckers checkers;
  TWTextStrings L;
  L.Add(u"word");
  L.SetAutoSpellCheck(true);
  checkers.Log.clear();

  L.InsertStr(0, u"s", 4);  // a letter after an unmarked word: wait for the caret
  EXPECT_EQ(L.Get(0), u"words");
  EXPECT_TRUE(checkers.Log.empty());
  L.CheckDelayedLine();
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"online:start 0", "online:add 0"}));

  checkers.Log.clear();
  L.InsertStr(0, u" ", 5);  // a blank right after the word: check now
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"online:add 0", "online:step"}));

  checkers.Log.clear();
  L.CheckSpelling(L.Count(), false, true);  // one past the last line is no line
  L.CheckSpelling(-1, false, true);
  EXPECT_TRUE(checkers.Log.empty());

  // Typing into a misspelled word at the line end checks it at once.
  L.Put(0, u"wrod");
  L.SetSpelling(0, {{0, 4}});
  checkers.Log.clear();
  L.InsertStr(0, u"x", 4);
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"online:add 0", "online:step"}));
  EXPECT_EQ(L.GetSpelling(0), (TWMESpellWords{{0, 4}}));
}

TEST(TextLines, EditsMoveTheMisspelledWords) {
  TWTextStrings L;
  L.Add(u"aa bbbb cc dddd");
  const TWMESpellWords words = {{3, 4}, {11, 4}};
  struct Case {
    int XPos, Count;
    TWMESpellWords Expected;
  } deletes[] = {
      {1, 4, {{1, 2}, {7, 4}}},   // over a word's start: it starts at the deletion point
      {4, 2, {{3, 2}, {9, 4}}},   // inside a word: it shrinks
      {5, 4, {{3, 2}, {7, 4}}},   // over its end: it ends at the deletion point
      {8, 2, {{3, 4}, {9, 4}}},   // before a word: it moves left
  };
  for (const auto &c : deletes) {
    L.Put(0, u"aa bbbb cc dddd");
    L.SetSpelling(0, words);
    L.DeleteStr(0, c.XPos, c.Count);
    EXPECT_EQ(L.GetSpelling(0), c.Expected) << c.XPos << "+" << c.Count;
  }
  L.Put(0, u"aa bbbb cc dddd");
  L.SetSpelling(0, words);
  L.InsertStr(0, u"XY", 5);
  EXPECT_EQ(L.Get(0), u"aa bbXYbb cc dddd");
  EXPECT_EQ(L.GetSpelling(0), (TWMESpellWords{{3, 6}, {13, 4}}));
  L.InsertStr(0, u"z", 20);
  EXPECT_EQ(L.Get(0), u"aa bbXYbb cc dddd   z");
}

TEST(TextLines, CheckersFollowInsertionsDeletionsAndLanguages) {
  TRecordingCheckers checkers;
  TWTextStrings L;
  L.Add(u"one");
  L.SetAutoSpellCheck(true);
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"all:start 0"}));
  checkers.Log.clear();
  L.Insert(0, u"zero");
  L.Delete(1);
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"all:inserted 0", "online:start 0", "online:add 0",
                                                    "all:deleted 1", "online:deleted 1"}));
  checkers.Log.clear();
  L.SetLanguages({1, 2});
  L.SetLanguages({1, 2});
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"online:languages 2", "all:start 0"}));
  checkers.Log.clear();
  L.LockSpelling(0);
  L.Put(0, u"changed");
  EXPECT_TRUE(checkers.Log.empty());
  L.UnlockSpelling();
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"online:add 0"}));
  L.SetSpelling(0, {{0, 3}});
  L.SetAutoSpellCheck(false);
  EXPECT_TRUE(L.GetSpelling(0).empty());
  EXPECT_EQ(L.OnlineChecker(), nullptr);
}
