/*
 * Runs the editor's formatting, wrapping, case, replace, sort and calculate commands by name and
 * checks the lines, caret and undo labels they leave. A test sets its text with "\r" between
 * lines, places the caret or a selection, runs the command and reads the result back through Lines
 * or Text. Undo is checked against the starting text, so a command that changes several lines must
 * come back in one step. The replace tests also install a scripted message box presenter, which
 * answers the questions the command asks.
 */
#include "texteditor/format_commands.h"

#include "foundation/message_boxes.h"
#include "texteditor/editor_test_support.h"

namespace {

class TFormatTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    // The width is assignable through its accessor and outlasts one test, so a test that narrows
    // it to 10 or 20 would change the wrapping in later ones if TearDown did not put it back.
    savedWidth = EditorWrapWidth();
  }
  void TearDown() override {
    EditorWrapWidth() = savedWidth;
    TEditorTestBase::TearDown();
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
    // The separator goes before every line but the first, so an empty last line still shows: {"a",
    // ""} gives "a\r".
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
  // Column 12 is the "r" of "three", counting the two characters of the quote prefix.
  At(0, 12);
  Run(u"FormatJustify");
  const auto l = Lines();
  // Fatal on purpose: the checks below index from the end and would run off a shorter list.
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l.back(), u"> after");
  EXPECT_EQ(l[l.size() - 2], u">");
  // The last two lines are the prefix-only line and the one after it, where formatting stopped, so
  // they are left out.
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    EXPECT_EQ(l[i].substr(0, 2), u"> ") << i;
    EXPECT_LE(l[i].size(), 20u) << i;
  }
  // The words up to "four" with the prefix come to 2+3+1+3+1+5+1+4 = 20, so this line is full
  // without added blanks.
  EXPECT_EQ(l[0].size(), 20u);  // filled to the width
  // The caret stays on its character (the "r" of "three").
  EXPECT_EQ(l[static_cast<std::size_t>(edit->Caret().LineIndex())][static_cast<std::size_t>(edit->Caret().CharPos())],
            u'r');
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
  SelectRange(0, 0, 2, 0);
  Run(u"FormatLeft");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"aa bb", u" cc"}));
  edit->Caret().DeselectAll();
  edit->SetText(u"a\r\rb\rc");
  SelectRange(0, 0, 3, 0);
  Run(u"Indent");
  // Each run adds one blank to the lines with text; the empty line stays empty. Both runs form one
  // undo step, so a single Undo leaves nothing more to undo.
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
  // The end at column 2 lies inside the last line, so that line takes part, unlike one where the
  // selection ends at column 0.
  SelectRange(0, 0, 4, 2);
  Run(u"Unindent");
  // Two runs take at most two blanks from a line: "   a" loses two, " b" its only one, "c" none.
  // Undo therefore has to remember how many each line really lost.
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
  // The break after the blank at index 7 leaves 8 characters above. The caret was at 11, so it
  // lands at 11 - 8 = 3, plus 2 for the repeated prefix.
  EXPECT_EQ(edit->Caret().CharPos(), 5);
  EXPECT_EQ(edit->UndoName(), u"Undo automatic wrapping");
  edit->Undo();
  EXPECT_EQ(Text(), u"> aa bb ccd");
  EXPECT_TRUE(edit->CanUndo());  // the typing stays
  // With justify the missing blanks go to the runs from the left.
  edit->SetOption(meoFormatJustify, true);
  // "a b cc" is 6 characters and the width 10, so 4 blanks are missing. The two gaps get 2 each
  // and grow from 1 to 3.
  edit->SetText(u"a b cc ddddd");
  At(0, 12);
  Run(u"PerformAutoWrap");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"a   b   cc", u"ddddd"}));
  edit->Undo();
  EXPECT_EQ(Text(), u"a b cc ddddd");
  edit->Redo();
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"a   b   cc", u"ddddd"}));
  edit->Undo();
  // The auto-indent continues on the new line.
  edit->SetOption(meoFormatJustify, false);
  edit->SetOption(meoAutoIndent, true);
  edit->SetText(u"  aa bb ccc");
  At(0, 11);
  Run(u"PerformAutoWrap");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"  aa bb ", u"  ccc"}));
  // Again 11 - 8 = 3, plus the two blanks of indent carried to the new line.
  EXPECT_EQ(edit->Caret().CharPos(), 5);
  edit->SetOption(meoAutoIndent, false);
  // A word longer than the width breaks at the first blank after it.
  edit->SetOption(meoFormatJustify, false);
  // The only blank is at index 15, beyond the width of 10, so the first line stays too long rather
  // than splitting the word.
  edit->SetText(u"abcdefghijklmno pq");
  At(0, 18);
  Run(u"PerformAutoWrap");
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"abcdefghijklmno ", u"pq"}));
}

TEST_F(TFormatTest, CaseCommands) {
  EXPECT_EQ(CapitalizeEditorWords(u"ab cd"), u"Ab Cd");
  EXPECT_EQ(CapitalizeEditorWords(u"\u00DFen"), u"SSen");
  edit->SetText(u"ab cd\rxY");
  SelectRange(0, 0, 1, 2);
  Run(u"Capitalize");
  // "xY" becomes "Xy": the letters after the first are lowered, not left as they were.
  EXPECT_EQ(Text(), u"Ab Cd\rXy");
  edit->Undo();
  EXPECT_EQ(Text(), u"ab cd\rxY");
  // A sharp s grows to two letters without moving the other stretches.
  edit->Caret().DeselectAll();
  edit->SetText(u"\u00DFen ab");
  SelectRange(0, 0, 0, 3);
  // This adds a second stretch to the first. Once the sharp s has become two letters, "ab" starts
  // at 5 instead of 4, so using the old position unadjusted would hit the blank.
  SelectRange(0, 4, 0, 6);
  Run(u"Capitalize");
  EXPECT_EQ(Text(), u"SSen Ab");
  edit->Undo();
  EXPECT_EQ(Text(), u"\u00DFen ab");
  edit->Caret().DeselectAll();
  edit->SetText(u"ab cd\rxY");
  At(1, 1);
  Run(u"InvertCase");
  EXPECT_EQ(Text(), u"ab cd\rXy");
  // A column selection is widened to whole words on each line.
  edit->SetText(u"abc def\rghi jkl");
  SelectRange(0, 1, 1, 2, selColumn);
  Run(u"Uppercase");
  EXPECT_EQ(Text(), u"ABC def\rGHI jkl");
  EXPECT_EQ(edit->UndoName(), u"Undo character case change");
}

// Answers every box with the next scripted button and keeps the texts.
class TScriptedBoxes : public TMessageBoxPresenter {
public:
  std::vector<int> Answers;
  std::vector<std::u16string> Texts;
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    // An empty script answers IDOK, so a closing box that only reports the result needs no entry
    // in Answers.
    if (Answers.empty()) return IDOK;
    const int a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
};

class TReplaceTest : public TFormatTest {
protected:
  void SetUp() override {
    TFormatTest::SetUp();
    // Installed after the base set-up and removed before the base tear-down. The fixture keeps its
    // own reference, so the recorded texts can be read once the command is done.
    SetMessageBoxPresenter(boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    TFormatTest::TearDown();
  }
  std::shared_ptr<TScriptedBoxes> boxes = std::make_shared<TScriptedBoxes>();
};

TEST_F(TReplaceTest, ReplaceAllBackwardAsksAboutTheMatchesAfterTheCaret) {
  const std::u16string text = u"x1 x2 x3\rx4";
  struct {
    int answer;
    const char16_t *result;
  } cases[] = {{IDNO, u"y1 y2 x3\rx4"}, {IDYES, u"y1 y2 y3\ry4"}, {IDCANCEL, u"x1 x2 x3\rx4"}};
  for (const auto &c : cases) {
    edit->SetText(text);
    edit->ClearUndo();
    ASSERT_TRUE(edit->Caret().SearchText(u"x", mesoShowAll | mesoForward));
    // Column 5 lies just behind "x2": two matches stand before the caret and two after it, one of
    // them on the next line. Searching backward thus finds 2, and the question is about the other
    // 2.
    At(0, 5);
    boxes->Texts.clear();
    boxes->Answers = {c.answer};
    edit->ExecuteMacroWith(u"ReplaceAll", u"y", u"-1");
    EXPECT_EQ(Text(), c.result) << c.answer;
    ASSERT_GE(boxes->Texts.size(), 1u);
    EXPECT_EQ(boxes->Texts[0],
              u"You are about to make 2 replaces, would you like to also replace\r2 of matches found while searching in "
              u"the opposite direction?");
    // Cancel must leave the text and the undo list untouched and skip the closing report, so just
    // the question was shown.
    if (c.answer == IDCANCEL) {
      EXPECT_FALSE(edit->CanUndo());
      EXPECT_EQ(boxes->Texts.size(), 1u);
      continue;
    }
    EXPECT_EQ(boxes->Texts.back(), c.answer == IDNO ? u"2 replaces were made" : u"4 replaces were made");
    EXPECT_EQ(edit->UndoName(), c.answer == IDNO ? u"Undo 2 replaces" : u"Undo 4 replaces");
    edit->Undo();
    EXPECT_EQ(Text(), text);
  }
}

TEST_F(TReplaceTest, ReplaceAllOfLongerAndShorterTextsUndoesExactly) {
  const std::u16string text = u"aXa XX\rX";
  // An empty text, a longer one and one with a line break make the line shrink, grow and split, so
  // later matches shift in each way.
  for (const char16_t *to : {u"", u"long", u"a\rb"}) {
    edit->SetText(text);
    ASSERT_TRUE(edit->Caret().SearchText(u"X", mesoShowAll | mesoForward));
    edit->ExecuteMacroWith(u"ReplaceAll", to);
    std::u16string expect = text;
    // The search goes on behind the inserted text. With an empty replacement that is the same
    // index, which finds the second of two adjacent matches.
    for (std::size_t at = expect.find(u'X'); at != std::u16string::npos; at = expect.find(u'X', at + std::u16string(to).size()))
      expect.replace(at, 1, to);
    EXPECT_EQ(Text(), expect) << std::u16string(to).size();
    edit->Undo();
    EXPECT_EQ(Text(), text);
  }
  // "Replace" puts the replacement over the match at the caret.
  edit->SetText(u"one two");
  At(0, 4);
  // The three characters from column 4, "two", give way to the last argument.
  edit->ExecuteMacroWith(u"Replace", u"3", u"2");
  EXPECT_EQ(Text(), u"one 2");
  EXPECT_EQ(edit->UndoName(), u"Undo Replace");
}

TEST_F(TFormatTest, SortIgnoresCaseAndUndoRestoresTheOrder) {
  const std::u16string text = u"banana\rcherry\rApple\rzz";
  edit->SetText(text);
  SelectRange(0, 0, 3, 0);
  Run(u"Sort");
  EXPECT_EQ(Text(), u"Apple\rbanana\rcherry\rzz");
  EXPECT_EQ(edit->UndoName(), u"Undo sort lines");
  edit->Undo();
  EXPECT_EQ(Text(), text);
  edit->Redo();
  EXPECT_EQ(Text(), u"Apple\rbanana\rcherry\rzz");
  // A column selection supplies the keys; whole lines move.
  edit->Caret().DeselectAll();
  edit->SetText(u"a c\rb b\rc a");
  // The keys are the characters in column 2, "c", "b" and "a", so the order of the lines is
  // reversed.
  SelectRange(0, 2, 2, 3, selColumn);
  Run(u"Sort");
  EXPECT_EQ(Text(), u"c a\rb b\ra c");
}

TEST_F(TFormatTest, CalculateKeepsOrReplacesTheExpression) {
  edit->SetText(u"is 6*7= ok");
  // Columns 3 to 7 take in the "=", which keeps the expression and puts the result behind it. The
  // second case stops before any "=", and the result replaces the expression.
  SelectRange(0, 3, 0, 7);
  Run(u"Calculate");
  EXPECT_EQ(Text(), u"is 6*7=42 ok");
  EXPECT_EQ(edit->UndoName(), u"Undo calculation");
  edit->Undo();
  EXPECT_EQ(Text(), u"is 6*7= ok");
  edit->Caret().DeselectAll();
  edit->SetText(u"is 6*7 ok");
  SelectRange(0, 3, 0, 6);
  Run(u"Calculate");
  EXPECT_EQ(Text(), u"is 42 ok");
  edit->Undo();
  EXPECT_EQ(Text(), u"is 6*7 ok");
  // Without a selection the text around the caret; a bad one gives the error text.
  edit->Caret().DeselectAll();
  edit->SetText(u"x (2+3 y");
  // The stretch taken is "(2+3", up to the blanks on both sides. Its bracket is never closed, so
  // the error text replaces it.
  At(0, 3);
  Run(u"Calculate");
  EXPECT_EQ(Text(), u"x Error in expression y");
}

}  // namespace
