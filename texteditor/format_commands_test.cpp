#include "texteditor/format_commands.h"

#include "texteditor/editor_test_support.h"

namespace {

class TFormatTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    savedWidth = EditorWrapWidth();
  }
  void TearDown() override {
    EditorWrapWidth() = savedWidth;
    TEditorTestBase::TearDown();
  }
  void Select(int L1, int C1, int L2, int C2, int Kind = selStream) {
    auto s = edit->Caret().CreateSelection(Kind);
    s->SetStart({C1, L1});
    s->SetEnding({C2, L2});
    s->SetVisible(true);
    edit->Caret().AppendSelection(std::move(s));
  }
  std::vector<std::u16string> Lines() {
    std::vector<std::u16string> out;
    for (int i = 0; i < edit->Processor().GetLineCount(); ++i) out.push_back(edit->Processor().GetLine(i));
    return out;
  }
  // The lines joined by "\r", as SetText takes them.
  std::u16string Text() {
    const auto l = Lines();
    std::u16string out;
    for (std::size_t i = 0; i < l.size(); ++i) out += (i ? u"\r" : u"") + l[i];
    return out;
  }
  int savedWidth = 72;
};

TEST_F(TFormatTest, JustifyKeepsQuotePrefixesAndStopsAtAPrefixOnlyLine) {
  EditorWrapWidth() = 20;
  edit->SetOption(meoTraceQuotes, true);
  const std::u16string text = u"> one two three four five six\r> seven\r>\r> after";
  edit->SetText(text);
  At(0, 3);
  Run(u"FormatJustify");
  const auto l = Lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l.back(), u"> after");
  EXPECT_EQ(l[l.size() - 2], u">");
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    EXPECT_EQ(l[i].substr(0, 2), u"> ") << i;
    EXPECT_LE(l[i].size(), 20u) << i;
  }
  EXPECT_EQ(l[0].size(), 20u);  // filled to the width
  EXPECT_EQ(edit->UndoName(), u"Undo formatting");
  edit->Undo();
  EXPECT_EQ(Text(), text);
  // Trace quotes off: only the caret line.
  edit->SetOption(meoTraceQuotes, false);
  edit->SetText(u"> aa bb\r> cc dd");
  At(1, 3);
  Run(u"FormatLeft");
  EXPECT_EQ(Lines()[0], u"> aa bb");
}

TEST_F(TFormatTest, ASelectionEndingAtColumnZeroLeavesThatLineOut) {
  EditorWrapWidth() = 40;
  edit->SetText(u"aa\rbb\r cc");
  Select(0, 0, 2, 0);
  Run(u"FormatLeft");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"aa bb", u" cc"}));
  edit->Caret().DeselectAll();
  edit->SetText(u"a\r\rb\rc");
  Select(0, 0, 3, 0);
  Run(u"Indent");
  Run(u"Indent");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"  a", u"", u"  b", u"c"}));
  EXPECT_EQ(edit->UndoName(), u"Undo indent");
  edit->Undo();
  EXPECT_EQ(Text(), u"a\r\rb\rc");
  EXPECT_FALSE(edit->CanUndo());
}

TEST_F(TFormatTest, UnindentThenUndoGivesEveryLineItsBlanksBack) {
  const std::u16string text = u"   a\r b\r\rc\r  ";
  edit->SetText(text);
  Select(0, 0, 4, 2);
  Run(u"Unindent");
  Run(u"Unindent");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u" a", u"b", u"", u"c", u""}));
  edit->Undo();
  EXPECT_EQ(Text(), text);
}

TEST_F(TFormatTest, AutoWrapBreaksAtTheLastBlankContinuingThePrefix) {
  edit->SetOption(meoTraceQuotes, true);
  edit->SetOption(meoAutoFormat, false);
  edit->SetOption(meoAutoWrap, true);
  EditorWrapWidth() = 10;
  edit->SetText(u"> aa bb cc");
  At(0, 10);
  Type(u"d");
  Run(u"PerformAutoWrap");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"> aa bb ", u"> ccd"}));
  EXPECT_EQ(edit->Caret().LineIndex(), 1);
  EXPECT_EQ(edit->Caret().CharPos(), 5);
  EXPECT_EQ(edit->UndoName(), u"Undo automatic wrapping");
  edit->Undo();
  EXPECT_EQ(Text(), u"> aa bb ccd");
  EXPECT_TRUE(edit->CanUndo());  // the typing stays
  // With justify the missing blanks go to the runs from the left.
  edit->SetOption(meoFormatJustify, true);
  edit->SetText(u"a b cc ddddd");
  At(0, 12);
  Run(u"PerformAutoWrap");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"a   b   cc", u"ddddd"}));
  edit->Undo();
  EXPECT_EQ(Text(), u"a b cc ddddd");
  // A word longer than the width breaks at the first blank after it.
  edit->SetOption(meoFormatJustify, false);
  edit->SetText(u"abcdefghijklmno pq");
  At(0, 18);
  Run(u"PerformAutoWrap");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"abcdefghijklmno ", u"pq"}));
}

TEST_F(TFormatTest, CaseCommands) {
  EXPECT_EQ(CapitalizeWords(u"ab cd"), u"Ab Cd");
  EXPECT_EQ(CapitalizeWords(u"\u00DFen"), u"SSen");
  edit->SetText(u"ab cd\rxY");
  Select(0, 0, 1, 2);
  Run(u"Capitalize");
  EXPECT_EQ(Text(), u"Ab Cd\rXy");
  edit->Undo();
  EXPECT_EQ(Text(), u"ab cd\rxY");
  edit->Caret().DeselectAll();
  At(1, 1);
  Run(u"InvertCase");
  EXPECT_EQ(Text(), u"ab cd\rXy");
  // A column selection is widened to whole words on each line.
  edit->SetText(u"abc def\rghi jkl");
  Select(0, 1, 1, 2, selColumn);
  Run(u"Uppercase");
  EXPECT_EQ(Text(), u"ABC def\rGHI jkl");
  EXPECT_EQ(edit->UndoName(), u"Undo character case change");
}

}  // namespace
