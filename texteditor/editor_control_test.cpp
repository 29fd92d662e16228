/*
 * Drives one editor control through a fake window and a recording canvas, then checks what the
 * editor did to text, caret, scroll values and painted rectangles. The fixture supplies the
 * editor, the window and the canvas, and tests empty the recorded lists just before the step they
 * measure, so earlier traffic does not count. Scroll bar values arrive through a posted message,
 * so a test pumps messages before reading them. The expected pixels rest on a left margin of 8 and
 * characters 6 wide.
 */
#include "texteditor/editor_control.h"

#include <functional>

#include "foundation/clipboard.h"
#include "texteditor/editor_test_support.h"
#include "texteditor/mail_lines.h"
#include "texteditor/wrap_processor.h"

namespace {

using TEditorTest = TEditorTestBase;

// Joins the copies with CRLF and puts none after the last, so the line count equals Count:
// Lines(3, u"abc") has two breaks and three lines. A Count of zero gives an empty string.
std::u16string Lines(int Count, const std::u16string &Each) {
  std::u16string s;
  for (int i = 0; i < Count; ++i) s += (i ? u"\r\n" : u"") + Each;
  return s;
}

}  // namespace

TEST_F(TEditorTest, AnEmptyEditorShowsTheCaretAtTheOrigin) {
  TCanvasPoint p;
  ASSERT_TRUE(edit->GetCharPos(0, 0, p));
  EXPECT_EQ(p, (TCanvasPoint{8, 0}));
  edit->FocusChanged(true);
  EXPECT_TRUE(window.CaretShown);
  EXPECT_EQ(window.CaretAt.X, 8);
  EXPECT_EQ(window.CaretWidth, 2);  // the thin caret of insert mode
  edit->SetOverwriteMode(true);
  EXPECT_EQ(window.CaretWidth, 6);  // a block as wide as the character
}

TEST_F(TEditorTest, OptionsKeepTheirBitsAndIgnoreIndexesPastFifteen) {
  EXPECT_EQ(edit->AllOptions(), 0x705F);
  edit->SetOption(16, true);
  EXPECT_EQ(edit->AllOptions(), 0x705F);
  EXPECT_FALSE(edit->GetOption(16));
  // The option is mirrored in the caret object, so the test reads both sides: a change that set
  // only the option bit would leave selections behaving the old way.
  EXPECT_FALSE(edit->Caret().PersistentSelection);
  edit->SetOption(meoPersistentBlocks, true);
  EXPECT_TRUE(edit->GetOption(meoPersistentBlocks));
  EXPECT_TRUE(edit->Caret().PersistentSelection);
}

TEST_F(TEditorTest, SettingTheTextIsNoChangeAndTheScrollBarsFollowAfterThePostedMessage) {
  // Pumping first and then emptying the list leaves only the scroll values that come from the new
  // text.
  Pump();
  window.Vertical.clear();
  edit->InsertText(u"x");
  ASSERT_TRUE(edit->Modified());
  edit->SetText(Lines(40, u"line"));
  EXPECT_FALSE(edit->Modified());
  EXPECT_FALSE(edit->CanUndo());
  EXPECT_EQ(edit->Text(), Lines(40, u"line"));
  ASSERT_FALSE(window.Posted.empty());
  EXPECT_EQ(window.Posted.back(), kMsgUpdateScrollBars);
  Pump();
  ASSERT_FALSE(window.Vertical.empty());
  EXPECT_EQ(window.Vertical.back().Max, 40 * LineHeight());
  EXPECT_EQ(window.Vertical.back().Page, 200);
}

TEST_F(TEditorTest, ACaretOutsideTheViewScrollsToFourFifthsOrOneFifthOfTheWidth) {
  edit->SetText(std::u16string(200, u'a'));
  const int width = edit->GetEditRect().Width();
  ASSERT_EQ(width, 384);
  At(0, 100);  // 600 pixels, right of the view
  // 4 * 384 / 5 is 307 in whole numbers, so the offset becomes 600 - 307 = 293 and the view shows
  // pixels 293 to 677.
  EXPECT_EQ(edit->LeftOffset(), 600 - 4 * width / 5);
  At(0, 40);  // 240 pixels, left of the view
  // Pixel 240 lies left of 293, so the caret is put one fifth in: 240 - 76 = 164.
  EXPECT_EQ(edit->LeftOffset(), 240 - width / 5);
  At(0, 1);
  // Character 1 is at pixel 6, and 6 - 76 would be -70, which is held at zero.
  EXPECT_EQ(edit->LeftOffset(), 0);  // never negative
}

TEST_F(TEditorTest, LinesPastTheEndAreVirtualSoTheLastLineDoesNotScroll) {
  edit->SetText(Lines(3, u"abc"));
  At(2, 1);
  EXPECT_EQ(edit->TopLine(), 0);
  EXPECT_GT(edit->VirtualLines(), 0);
  edit->SetText(Lines(100, u"abc"));
  At(50, 0);
  // Going down, the view moves just far enough to bring the caret's line in at the bottom; going
  // up, as below, the caret's line becomes the top one.
  EXPECT_EQ(edit->TopLine(), edit->PageBefore(50, edit->GetEditRect().Height()) + 1);
  At(10, 0);
  EXPECT_EQ(edit->TopLine(), 10);
}

TEST_F(TEditorTest, TallTextsDivideTheScrollValuesAndThumbPositionsMultiplyBack) {
  const int h = LineHeight();
  struct {
    int lines;
    int divisor;
  } cases[] = {{100, 1}, {32767 / h + 50, 2}, {4 * 32768 / h + 10, 8}};
  for (const auto &c : cases) {
    edit->SetText(Lines(c.lines, u"x"));
    Pump();
    const long long total = static_cast<long long>(c.lines) * h;
    EXPECT_EQ(edit->VScrollDivisor(), c.divisor) << c.lines;
    EXPECT_LT(window.Vertical.back().Max, 0x8000);
    EXPECT_EQ(window.Vertical.back().Max, total / c.divisor);
  }
  // Thumb tracking to 1000 means pixel 8000.
  edit->VScroll(5, 1000);
  // The tall text of the last case is still loaded, so its divisor of 8 applies here. Moving that
  // case from the end of the table would break these checks.
  EXPECT_EQ(edit->TopLine(), 8000 / h);
  EXPECT_EQ(edit->ScrollData().V.rPos, 1000);
  edit->VScroll(6, 0);
  EXPECT_EQ(edit->TopLine(), 0);
}

TEST_F(TEditorTest, AReadOnlyEditorHasNoDropTargetRunsNoCommandButCopies) {
  edit->SetText(u"hello world");
  EXPECT_TRUE(edit->HasDropTarget());
  edit->SetReadOnly(true);
  EXPECT_FALSE(edit->HasDropTarget());
  At(0, 0);
  EXPECT_TRUE(edit->ExecuteMacro(u"Delete"));  // handled, but nothing runs
  edit->InsertText(u"x", 0, 0);
  EXPECT_EQ(edit->Text(), u"hello world");
  EXPECT_FALSE(edit->Modified());
  // Movement commands read KeyboardShift to tell moving from selecting, so this turns MoveEnd into
  // a selection of the whole line.
  edit->KeyboardShift = ssShift;
  Run(u"MoveEnd");
  edit->CopyToClipboard();
  std::string copied;
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, copied));
  EXPECT_EQ(copied, "hello world");
  edit->SetReadOnly(false);
  EXPECT_TRUE(edit->HasDropTarget());
}

// Clearing the selection deselects and leaves the text; deleting it, or
// cutting it, takes the selected text out.
TEST_F(TEditorTest, ClearingTheSelectionKeepsTheTextDeletingItRemovesIt) {
  const struct {
    const char *Name;
    std::function<void(TDizezAdW &)> Act;
    std::u16string Text;
  } cases[] = {
      {"clear", [](TDizezAdW &E) { E.ClearSelection(); }, u"hello world"},
      {"delete", [](TDizezAdW &E) { E.DeleteSelection(); }, u" world"},
      {"cut", [](TDizezAdW &E) { E.CutToClipboard(); }, u" world"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases share one editor, so each starts from fresh text and caret, and Shift is released
    // before the action runs.
    edit->SetText(u"hello world");
    At(0, 0);
    edit->KeyboardShift = ssShift;
    for (int i = 0; i < 5; ++i) Run(u"MoveRight");
    edit->KeyboardShift = 0;
    ASSERT_FALSE(edit->SelText().empty());
    c.Act(*edit);
    EXPECT_EQ(edit->Text(), c.Text);
    EXPECT_TRUE(edit->SelText().empty());
  }
}

TEST_F(TEditorTest, HitTestingFindsTheCharacterUnderAPoint) {
  edit->SetText(u"abcdef\r\nxyz");
  int line = -1, ch = -1, percent = 0;
  EXPECT_TRUE(edit->PointToText(8 + 6 * 2 + 1, LineHeight() + 2, line, ch, percent));
  EXPECT_EQ(line, 1);
  // The x of 21 is one pixel into the third character, whose cell begins at 8 + 2 * 6 = 20.
  EXPECT_EQ(ch, 2);
  // Below the text: the last line, and false.
  EXPECT_FALSE(edit->PointToText(8, 190, line, ch, percent));
  EXPECT_EQ(line, 1);
}

TEST_F(TEditorTest, PaintingFillsSelectionsAndTheRoomAfterAnOpenLine) {
  edit->SetText(u"abc\r\ndef");
  edit->Caret().MoveTo(0, 1, false, true, esmClearSelection);
  edit->KeyboardShift = ssShift;
  Run(u"MoveDown");  // (0, 1) to (1, 1)
  // The selection crosses the line break, so painting must split both lines into a selected and a
  // plain run.
  ASSERT_EQ(edit->SelText(), u"bc\r\nd");
  canvas.Calls.clear();
  edit->Paint(canvas, window.Client);
  const auto fills = canvas.CallsStartingWith("FillRect");
  const auto texts = canvas.CallsStartingWith("Text");
  auto has = [](const std::vector<std::string> &V, const std::string &S) {
    return std::any_of(V.begin(), V.end(), [&](const std::string &c) { return c.find(S) != std::string::npos; });
  };
  EXPECT_TRUE(has(texts, "\"a\"")) << ::testing::PrintToString(canvas.Calls);
  EXPECT_TRUE(has(texts, "\"bc\""));
  EXPECT_TRUE(has(texts, "\"d\""));
  EXPECT_TRUE(has(texts, "\"ef\""));
  // The room after "abc" on the first line is selected to the right edge.
  const std::string highlight = "FillRect 26,0," + std::to_string(window.Client.Right - 8);
  // The fill starts at 26, which is the margin of 8 plus three characters of 6, and ends 8 pixels
  // short of the client's right side.
  EXPECT_TRUE(has(fills, highlight)) << ::testing::PrintToString(fills);
}

TEST_F(TEditorTest, EveryEditorIsListedWhileItLives) {
  const std::size_t before = TDizezAdW::AllEditors().size();
  {
    TDizezAdW other;
    EXPECT_EQ(TDizezAdW::AllEditors().size(), before + 1);
    EXPECT_EQ(TDizezAdW::AllEditors().back(), &other);
  }
  EXPECT_EQ(TDizezAdW::AllEditors().size(), before);
}

TEST_F(TEditorTest, RewrappingKeepsTheCaretAndSelectionsOnTheirCharacters) {
  TWrapTextProcessor wrap;
  wrap.SetWrapper(std::make_unique<TWMEPixelWrapper>(wrap));
  wrap.Wrapper().SetWrapLimit(60);  // ten characters a row
  TDizezAdW view;                   // goes before the processor it shows
  view.SetWindow(&window);
  view.SetDriver(&wrap, &wrap, &wrap);
  view.SetText(u"one two three four five six");
  // The row holds eleven characters although ten fit: the space at the break stays on the row it
  // ends.
  ASSERT_EQ(view.Processor().GetLine(1), u"three four ");
  // The caret before "four", a selection over "five".
  view.Caret().MoveTo(1, 6, false, true, esmClearSelection);
  auto s = view.Caret().CreateSelection(selStream);
  // Points are given as column and then row, the reverse of MoveTo, so these two span columns 0 to
  // 4 of row 2.
  s->SetStart({0, 2});
  s->SetEnding({4, 2});
  s->SetVisible(true);
  view.Caret().AppendSelection(std::move(s));
  ASSERT_EQ(view.SelText(), u"five");
  wrap.Wrapper().SetWrapLimit(120);
  wrap.RewrapLines(false);
  // Twenty characters now fit a row, so "one two three four " fills the first and "five six" the
  // second. The caret has to go from row 1, column 6 to row 0, column 14, and the selection from
  // row 2 to row 1.
  EXPECT_EQ(view.Processor().GetLineCount(), 2);
  EXPECT_EQ(view.Processor().GetTextChunk(view.Caret().LineIndex(), view.Caret().CharPos(), 4), u"four");
  EXPECT_EQ(view.SelText(), u"five");
  // The selection is drawn on its row: the highlight behind "five" only.
  canvas.Calls.clear();
  view.Paint(canvas, window.Client);
  const auto highlight = canvas.CallsStartingWith("FillRect");
  const int row = LineHeight();
  const std::string five = "FillRect " + std::to_string(8) + "," + std::to_string(row) + "," + std::to_string(8 + 4 * 6);
  EXPECT_EQ(std::count_if(highlight.begin(), highlight.end(),
                          [&](const std::string &c) { return c.find("#FF00000D") != std::string::npos; }),
            1)
      << ::testing::PrintToString(highlight);
  // Only the start of the call is compared: left 8, top one row down, right 8 + 4 * 6 = 32. The
  // bottom and the colour are left open.
  EXPECT_TRUE(std::any_of(highlight.begin(), highlight.end(),
                          [&](const std::string &c) { return c.rfind(five, 0) == 0; }))
      << ::testing::PrintToString(highlight);
}

TEST_F(TEditorTest, WithoutAWindowTheViewStaysWhereItIs) {
  TDizezAdW bare;
  bare.SetText(u"a long line of text that goes on\r\nsecond\r\nthird");
  bare.Caret().MoveTo(0, 30, false, true, esmClearSelection);
  bare.Caret().MoveTo(2, 3, false, true, esmClearSelection);
  EXPECT_EQ(bare.LeftOffset(), 0);
  EXPECT_EQ(bare.TopLine(), 0);
  bare.InsertText(u"!");
  // Caret moves and edits still work with no window; only scrolling is left out.
  EXPECT_EQ(bare.GetLine(2), u"thi!rd");
}

TEST_F(TEditorTest, AKeystrokeRepaintsOnlyItsLine) {
  edit->SetText(u"first\r\nsecond\r\nthird");
  edit->Paint(canvas, window.Client);  // the view's heights are measured
  const int h = LineHeight();
  // The empty name stands for typing a character. The edits build on each other: the x typed at
  // column 3 is what Delete then removes, and no step changes the number of lines.
  for (const char16_t *macro : {u"", u"Delete", u"DeleteBack"}) {
    At(1, 3);
    window.Invalidated.clear();
    window.WholeInvalidations = 0;
    if (*macro)
      Run(macro);
    else
      edit->InsertText(u"x");
    EXPECT_EQ(window.WholeInvalidations, 0) << Utf16ToUtf8(macro);
    ASSERT_FALSE(window.Invalidated.empty()) << Utf16ToUtf8(macro);
    for (const TRect &r : window.Invalidated) {
      EXPECT_EQ(r.Top, h) << Utf16ToUtf8(macro);
      EXPECT_LE(r.Bottom, 2 * h + 2) << Utf16ToUtf8(macro);
    }
  }
}

TEST_F(TEditorTest, LineTopsFollowEditsThatChangeHeights) {
  // Heights come from the point sizes of the styles' fonts.
  canvas.FixedMeasurer.Height = 4;
  canvas.FixedMeasurer.Ascent = 3;
  edit->Driver().SetLines(std::make_unique<TWEmailTextStrings>());
  edit->SetText(Lines(30, u"plain words"));
  IEditTextDisplayProcessor &d = edit->Display();
  // The invariant under test: a line's top is the sum of the heights above it, and the total
  // height is the sum of them all. A cached top that an edit failed to shift shows up as the first
  // line that disagrees.
  auto consistent = [&] {
    int top = 0;
    for (int i = 0; i < edit->Processor().GetLineCount(); ++i) {
      if (d.GetLineVPos(i) != top) return ::testing::AssertionFailure() << "line " << i;
      top += d.GetLineHeight(i);
    }
    if (d.GetTotalTextHeight() != top) return ::testing::AssertionFailure() << "total";
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(consistent());
  const int plain = d.GetLineHeight(5);
  edit->InsertText(u"> ", 5, 0);  // a quoted line has its own style
  ASSERT_NE(d.GetLineHeight(5), plain) << "the quote style should differ in height";
  EXPECT_TRUE(consistent());
  edit->Undo();
  EXPECT_TRUE(consistent());
  At(3, 0);
  Run(u"DeleteLine");
  EXPECT_TRUE(consistent());
  edit->InsertText(u"> a\r\n> b", 10, 0);
  EXPECT_TRUE(consistent());
}
