// The paragraph re-wrap engine: words, indents, quote prefixes, alignment
// and where the tracked points land.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "platform/utf.h"
#include "templates/editor_word_classes.h"
#include "templates/rewrap.h"

namespace {

// Copies the wrapper's lines out, so that a result can be compared with a plain list of expected
// strings.
std::vector<std::u16string> LinesOf(const TStringList &L) {
  std::vector<std::u16string> out;
  for (const auto &s : L) out.push_back(s);
  return out;
}

// Each line goes into brackets, so blanks at either end show up in a failure, and a list without
// lines gives an empty string where one empty line gives "[]".
std::string Show(const std::vector<std::u16string> &Lines) {
  std::string out;
  for (const auto &l : Lines) out += "[" + Utf16ToUtf8(l) + "]";
  return out;
}

// The cases fill this by position, so a new member belongs at the end; {lines, 8} alone leaves
// both indents 0, left alignment and single spacing.
struct TBlock {
  std::vector<std::u16string> lines;
  int maxChars;
  int firstIndent = 0, leftIndent = 0;
  TWrapAlign align = waLeft;
  bool doubleSpace = false;
};

// The indents must be set before Assign, which reads them to decide whether to take both from the
// text. Setting the double spacing here replaces the value the constructor read from the editor's
// option, so the cases do not depend on that option.
void Fill(TEmailWrapper &W, const TBlock &B) {
  W.SetMaxChars(B.maxChars);
  W.SetFirstLineOffset(B.firstIndent);
  W.SetLeftOffset(B.leftIndent);
  W.SetAlign(B.align);
  W.SetDoubleSpaceSyntax(B.doubleSpace);
  TStringList src;
  for (const auto &l : B.lines) src.Add(l);
  W.Assign(src);
}

}  // namespace

// The width counts indent and prefix. "aa bb cc" is 8 of 10 characters, so its two gaps get one
// more blank each; with an indent of 2 only 8 columns are left for "aaa bb", whose single gap
// takes both spare ones. "ab cd" at 9 has 4 to spare: all go in front for right, half for centre.
TEST(Rewrap, BlocksWrapToTheirWidthIndentAndAlignment) {
  const struct {
    const char *what;
    TBlock block;
    std::vector<std::u16string> result;
  } cases[] = {
      {"two lines at 8", {{u"aaa bbb ccc ddd"}, 8}, {u"aaa bbb", u"ccc ddd"}},
      {"an over-long word stands alone", {{u"a verylongword b"}, 5}, {u"a", u"verylongword", u"b"}},
      {"sentences with two blanks", {{u"one.", u"two"}, 20, 0, 0, waLeft, true}, {u"one.  two"}},
      {"one blank without double spacing", {{u"one.", u"two"}, 20}, {u"one. two"}},
      {"a common prefix stays on every line", {{u"> aaa bbb", u"> ccc ddd eee"}, 10},
       {u"> aaa bbb", u"> ccc ddd", u"> eee"}},
      {"the blanks after the prefix that all lines have", {{u">   aaa", u">  bbb"}, 20}, {u">  aaa bbb"}},
      {"mixed prefixes are words", {{u"> aaa", u">> bbb"}, 20}, {u"> aaa >> bbb"}},
      {"indents derived from the text", {{u"    aaa bbb", u"  ccc"}, 10, -1, -1}, {u"  aaa bbb", u"  ccc"}},
      {"given indents", {{u"aaa bbb ccc"}, 8, 2, 0}, {u"  aaa", u"bbb ccc"}},
      {"justified but the last line", {{u"aa bb cc dd ee ff"}, 10, 0, 0, waJustify}, {u"aa  bb  cc", u"dd ee ff"}},
      {"justified within the indent", {{u"aaa bb ccc dd"}, 10, 2, 2, waJustify}, {u"  aaa   bb", u"  ccc dd"}},
      {"right", {{u"ab cd"}, 9, 0, 0, waRight}, {u"    ab cd"}},
      {"centre", {{u"ab cd"}, 9, 0, 0, waCentre}, {u"  ab cd"}},
      {"a break after an ideograph", {{u"\u4E2D\u6587\u5B57\u7B26\u4E32\u6E2C\u8A66"}, 4},
       {u"\u4E2D\u6587\u5B57\u7B26\u4E32", u"\u6E2C\u8A66"}},
      {"an empty block loses its lines", {{u"", u"   "}, 10}, {}},
  };
  // Every case must change its lines, since Wrap has to answer true; a block that comes out as it
  // went in belongs in the next test.
  for (const auto &c : cases) {
    TEmailWrapper w;
    Fill(w, c.block);
    EXPECT_TRUE(w.Wrap()) << c.what;
    EXPECT_EQ(Show(LinesOf(w)), Show(c.result)) << c.what;
  }
}

// The lines are full already: at 8, "aaa bbb" has 7 characters and " ccc" would make 11. In the
// third block the indent of 2 is both given and present in the text, so Wrap must replace it and
// not add a second one.
TEST(Rewrap, WellWrappedBlockIsLeftUntouched) {
  const TBlock blocks[] = {
      {{u"aaa bbb", u"ccc ddd"}, 8},
      {{u"> aaa bbb", u"> ccc"}, 10},
      {{u"  aaa", u"bbb ccc"}, 8, 2, 0},
  };
  for (const auto &b : blocks) {
    TEmailWrapper w;
    Fill(w, b);
    EXPECT_FALSE(w.Wrap()) << Show(b.lines);
    EXPECT_EQ(Show(LinesOf(w)), Show(b.lines));
  }
}

// In the first case column 8 is offset 2 of "wonderful", which begins at column 6, so the point
// lands at column 2 of the line that word gets. Through an indent, column 9 is offset 1 of "ccc"
// and lands at 2 + 1 = 3. Only a caret beyond the end pads the line with blanks; a selection end
// gets the same column 17 without them.
TEST(Rewrap, PointsLandWhereTheirCharactersWent) {
  const struct {
    const char *what;
    TBlock block;
    TTextPos before;
    bool caret;
    TTextPos after;
    std::vector<std::u16string> result;
  } cases[] = {
      {"inside a word keeps its offset", {{u"hello wonderful", u"world"}, 12}, {8, 0}, true, {2, 1},
       {u"hello", u"wonderful", u"world"}},
      {"after the last word moves to the end", {{u"aaa bbb", u"ccc ddd"}, 20}, {7, 1}, true, {15, 0},
       {u"aaa bbb ccc ddd"}},
      {"two beyond the end stays two beyond", {{u"aaa bbb", u"ccc ddd"}, 20}, {9, 1}, true, {17, 0},
       {u"aaa bbb ccc ddd  "}},
      {"a selection end beyond the end pads nothing", {{u"aaa bbb", u"ccc ddd"}, 20}, {9, 1}, false, {17, 0},
       {u"aaa bbb ccc ddd"}},
      {"right after a word", {{u"aaa   bbb"}, 20}, {3, 0}, false, {3, 0}, {u"aaa bbb"}},
      {"further in the blanks: one later", {{u"aaa   bbb"}, 20}, {5, 0}, false, {4, 0}, {u"aaa bbb"}},
      {"before a line's first word: at its start", {{u"aaa", u"   bbb"}, 20}, {1, 1}, true, {4, 0}, {u"aaa bbb"}},
      {"in trailing blanks: at the next word", {{u"aaa  ", u"bbb"}, 20}, {4, 0}, true, {4, 0}, {u"aaa bbb"}},
      {"in the prefix: column 0 of its word's line", {{u"> aaa bbb", u"> ccc"}, 20}, {1, 1}, true, {0, 0},
       {u"> aaa bbb ccc"}},
      {"through an indent", {{u"aaa bbb ccc"}, 9, 2, 2}, {9, 0}, true, {3, 1}, {u"  aaa bbb", u"  ccc"}},
      {"under a prefix", {{u"> aaa bbb", u"> ccc"}, 8}, {3, 1}, true, {3, 2}, {u"> aaa", u"> bbb", u"> ccc"}},
  };
  for (const auto &c : cases) {
    TEmailWrapper w;
    Fill(w, c.block);
    const int idx = w.AddPoint(c.before, c.caret);
    w.Wrap();
    const TTextPos p = w.GetPoint(idx);
    EXPECT_EQ(p.X, c.after.X) << c.what;
    EXPECT_EQ(p.Y, c.after.Y) << c.what;
    EXPECT_EQ(Show(LinesOf(w)), Show(c.result)) << c.what;
  }
}

TEST(Rewrap, PointIndexesOutsideTheArrayAreIgnored) {
  TEmailWrapper w;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(w.AddPoint({i, 0}, false), i);  // grows past its first room
  EXPECT_EQ(w.PointCount(), 9);
  // Neither call may add a point: had the array grown, index 9 below would answer a real position
  // and not -1.
  w.SetPoint(42, {1, 1});
  w.SetPoint(-1, {1, 1});
  EXPECT_EQ(w.GetPoint(9).X, -1);
  EXPECT_EQ(w.GetPoint(-1).Y, -1);
  w.SetPoint(3, {7, 2});
  // GetPoint answers the position after a re-wrap, so the old position just set has to be read
  // through Points().
  EXPECT_EQ(w.Points()[3].X, 7);
  EXPECT_EQ(w.Points()[3].Y, 2);
  w.ClearPoints();
  EXPECT_EQ(w.PointCount(), 0);
  w.Add(u"text");
  w.Clear();
  EXPECT_EQ(w.Count(), 0);
}

// The option is read once, in the constructor: the first wrapper keeps true after the service is
// put back. The service object is shared, so the saved function must return before the second
// wrapper is made, which expects the option to be off.
TEST(Rewrap, DoubleSpacingStartsFromTheEditorOption) {
  auto &services = EditorWordServices();
  const auto saved = services.DoubleSpaceBetweenSentences;
  services.DoubleSpaceBetweenSentences = [] { return true; };
  TEmailWrapper on;
  services.DoubleSpaceBetweenSentences = saved;
  TEmailWrapper off;
  EXPECT_TRUE(on.DoubleSpaceSyntax());
  EXPECT_FALSE(off.DoubleSpaceSyntax());
}
