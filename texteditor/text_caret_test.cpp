/*
 * Tests the editor's caret on small texts: selections of several kinds, searches and their hits,
 * caret moves, and points that follow edits. The tests set a text on the fixture's editor, place
 * selections through Select or caret moves, then compare texts and positions. Points are written
 * {column, line}, counted from 0, while MoveSilent, MoveTo, At and the processor's calls take the
 * line first: MoveSilent(1, 7) goes to {7, 1}. References from Select are read again after later
 * edits, so the caret must keep the selection object alive and in step with the text.
 */
#include "texteditor/text_caret.h"

#include "texteditor/editor_test_support.h"

namespace {

using TCaretTest = TEditorTestBase;

// A visible selection of the caret's class from S to E, appended.
TMETextSelection &Select(TDizezAdW &Edit, int ID, TEditPoint S, TEditPoint E) {
  auto s = Edit.Caret().CreateSelection(ID);
  s->SetStart(S);
  s->SetEnding(E);
  s->SetVisible(true);
  // The reference is taken before the move, since s gives its object up to the caret. It stays
  // usable only while the caret keeps that selection.
  TMETextSelection &ref = *s;
  Edit.Caret().AppendSelection(std::move(s));
  return ref;
}

}  // namespace

// Select calls SetVisible(true), yet a stream selection whose ends are equal still reads as
// invisible, for itself and for the editor.
TEST_F(TCaretTest, AnEmptyStreamSelectionIsInvisibleAndAddsNothing) {
  edit->SetText(u"one two");
  TMETextSelection &s = Select(*edit, selStream, {3, 0}, {3, 0});
  EXPECT_FALSE(s.GetVisible());
  EXPECT_FALSE(edit->SelectionVisible());
  EXPECT_EQ(edit->SelText(), u"");
}

TEST_F(TCaretTest, StreamSelectionsFollowTypingAndDeletedLines) {
  edit->SetText(u"zero\r\none two\r\nthree\r\nfour");
  edit->SetOption(meoOverwriteBlocks, false);  // typing keeps the selection
  TMETextSelection &s = Select(*edit, selStream, {4, 1}, {7, 1});
  edit->Caret().MoveSilent(1, 7);
  edit->InsertText(u"X");  // at its end: not widened
  EXPECT_EQ(s.GetText(), u"two");
  edit->Caret().MoveSilent(1, 1);
  edit->InsertText(u"Y");  // before it: shifted
  // Y went in at column 1, so the range 4 to 7 became 5 to 8 and still covers "two".
  EXPECT_EQ(s.NormalStart(), (TEditPoint{5, 1}));
  EXPECT_EQ(s.GetText(), u"two");
  // Deleting the lines that hold its end puts the end at column 0 of the first deleted line.
  TMETextSelection &t = Select(*edit, selStream, {2, 0}, {3, 2});
  edit->Processor().DeleteLine(1, 2);
  EXPECT_EQ(t.Ending(), (TEditPoint{0, 1}));
  EXPECT_EQ(t.Start(), (TEditPoint{2, 0}));
}

TEST_F(TCaretTest, AColumnSelectionGivesEmptySegmentsForShortLines) {
  edit->SetText(u"abcdefgh\r\nab\r\nabcdefgh");
  TMETextSelection &s = Select(*edit, selColumn, {3, 0}, {6, 2});  // pixels 18 to 36
  EXPECT_TRUE(s.IsColumnar());
  int start = -1, len = -1;
  ASSERT_TRUE(s.GetLineInfo(1, start, len));
  EXPECT_EQ(start, 2);
  EXPECT_EQ(len, 0);
  // GetText puts line ends only between rows, so the empty middle row shows as two line ends in a
  // row and none follows the last "def".
  EXPECT_EQ(s.GetText(), u"def\r\n\r\ndef");
  EXPECT_EQ(edit->SelText(), u"def\r\n\r\n" u"def\r\n");  // one line per row, each ended
  // Deleting it and undoing puts every segment back.
  Run(u"ClearSelection");
  // Columns 3 to 5 are gone from the long lines; the short line had nothing inside the block to
  // lose.
  EXPECT_EQ(edit->Text(), u"abcgh\r\nab\r\nabcgh");
  edit->Undo();
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abcdefgh\r\nab\r\nabcdefgh");
}

TEST_F(TCaretTest, LineSelectionsTakeWholeLinesWithTheirEnds) {
  edit->SetText(u"one\r\ntwo\r\nthree");
  TMETextSelection &s = Select(*edit, selLine, {2, 0}, {1, 1});
  EXPECT_EQ(s.NormalStart(), (TEditPoint{0, 0}));
  EXPECT_EQ(s.NormalEnding(), (TEditPoint{0, 2}));
  // The line ends in this text are a bare \r, unlike the \r\n of stream and column selections.
  EXPECT_EQ(s.GetText(), u"one\rtwo\r");
  Run(u"ClearSelection");
  EXPECT_EQ(edit->Text(), u"three");
}

TEST_F(TCaretTest, SelectionsOfSeveralKindsMergeOnALineAndHitsLieOverThem) {
  edit->SetText(u"abcdefghij");
  Select(*edit, selStream, {1, 0}, {4, 0});
  Select(*edit, selStream, {3, 0}, {6, 0});
  // The ranges 1 to 4 and 3 to 6 share column 3 and come back as one span: start 1, length 5, kind
  // 0.
  EXPECT_EQ(edit->Caret().GetLineSelections(0, true), (std::vector<TLinePoint>{{1, 5, 0}}));
  ASSERT_TRUE(edit->Caret().SearchText(u"de", mesoShowAll | mesoFromStart));
  // The hit at column 3 cuts the span 1 to 6 into 1 to 3, the hit 3 to 5 with kind 1, and 5 to 6.
  // The lengths 2, 2 and 1 still add up to 5.
  EXPECT_EQ(edit->Caret().GetLineSelections(0, true),
            (std::vector<TLinePoint>{{1, 2, 0}, {3, 2, 1}, {5, 1, 0}}));
}

TEST_F(TCaretTest, SearchFindsOverlappingAndCaseFreeHitsAndWrapsBothWays) {
  // Each row gives the expected starts of the hits in text order. In "aaa" the hits at 0 and 1
  // share the middle letter. With mesoWholeWords the "cat" of "catalog" at column 4 is left out,
  // while the one in brackets at 13 counts, since a bracket ends a word.
  struct {
    const char16_t *text, *what;
    TMESearchOptions options;
    std::vector<TEditPoint> hits;
  } cases[] = {
      {u"AB ab", u"ab", 0, {{0, 0}, {3, 0}}},
      {u"AB ab", u"ab", mesoCaseSensitive, {{3, 0}}},
      {u"aaa", u"aa", 0, {{0, 0}, {1, 0}}},
      {u"cat catalog (cat)", u"cat", mesoWholeWords, {{0, 0}, {13, 0}}},
      {u"x=1\r\nyy=22", u"[a-z]+=[0-9]+", mesoRegExp, {{0, 0}, {0, 1}}},
      {u"abc", u"", 0, {}},
  };
  for (const auto &c : cases) {
    edit->SetText(c.text);
    const bool found = edit->Caret().SearchText(c.what, c.options | mesoShowAll);
    // The result tells whether there was a hit, so an empty search text must give false and an
    // empty list.
    EXPECT_EQ(found, !c.hits.empty()) << Utf16ToUtf8(c.what);
    std::vector<TEditPoint> got;
    for (TMETextSelection *h : edit->Caret().GetAllSearchSelections()) got.push_back(h->NormalStart());
    EXPECT_EQ(got, c.hits) << Utf16ToUtf8(c.what);
  }
  // The letter x stands at columns 4, 10 and 18, which gives three hits to step through.
  edit->SetText(u"one x two x three x");
  TMETextCaret &caret = edit->Caret();
  ASSERT_TRUE(caret.SearchText(u"x", mesoFromEnd));
  EXPECT_EQ(caret.CharPos(), 18);
  EXPECT_TRUE(caret.SearchNext(mesoForward));  // wraps to the first
  EXPECT_EQ(caret.CharPos(), 4);
  EXPECT_TRUE(caret.SearchNext(mesoBackwards));  // wraps to the last
  EXPECT_EQ(caret.CharPos(), 18);
  // Hits are numbered from 0 in text order, so the last of three has index 2.
  EXPECT_EQ(caret.GetCurrentSearchSelection(), caret.GetASSelection(2));
  // After a change the search runs again.
  edit->InsertText(u"x", 0, 0);
  EXPECT_TRUE(caret.SearchNext(mesoForward));
  // Three old hits and the inserted x make 4; a hit list kept from before the change would still
  // give 3.
  EXPECT_EQ(caret.AllSearchSelCount(), 4);
}

TEST_F(TCaretTest, ASecondSearchWithDontClearAddsItsHitsAndChoosesAmongThem) {
  edit->SetText(u"red blue red blue");
  TMETextCaret &caret = edit->Caret();
  ASSERT_TRUE(caret.SearchText(u"red", mesoShowAll));
  // mesoDontClear keeps the two "red" hits in the list while the "blue" ones are added.
  ASSERT_TRUE(caret.SearchText(u"blue", mesoShowAll | mesoDontClear));
  EXPECT_EQ(caret.AllSearchSelCount(), 4);
  EXPECT_EQ(caret.CharPos(), 4);  // the first new hit at or after the caret
  std::vector<int> starts;
  for (TMETextSelection *h : caret.GetAllSearchSelections()) starts.push_back(h->NormalStart().X);
  // The hits of both searches are in one order by position, not one search after the other: "red"
  // at 0 and 9, "blue" at 4 and 13.
  EXPECT_EQ(starts, (std::vector<int>{0, 4, 9, 13}));
  caret.ResetSearch();
  EXPECT_FALSE(caret.HasSearchResults());
}

TEST_F(TCaretTest, ANewSelectionMoveKeepsTheFirstAndMakesTheNewOneCurrent) {
  edit->SetText(u"alpha beta gamma");
  edit->KeyboardShift = ssShift;
  At(0, 0);
  edit->Caret().MoveTo(0, 5, false, true, esmSelect);
  // This move jumps from column 5 to 11 without selecting the text between. The next one, with
  // esmSelect, extends the new selection from 11 to 16.
  edit->Caret().MoveTo(0, 11, false, true, esmNewSelection);
  edit->Caret().MoveTo(0, 16, false, true, esmSelect);
  ASSERT_EQ(edit->Caret().SelectionCount(), 2);
  EXPECT_EQ(edit->Caret().GetSelection(0)->GetText(), u"alpha");
  EXPECT_EQ(edit->Caret().CurrentSelection().GetText(), u"gamma");
  edit->SelectionSeparator.assign(1, u'|');
  // The separator stands between the two texts only, with none at the end.
  EXPECT_EQ(edit->SelText(), u"alpha|gamma");
  // Without multiple selections the move starts over.
  edit->SetOption(meoMultipleSelections, false);
  edit->Caret().MoveTo(0, 6, false, true, esmNewSelection);
  EXPECT_EQ(edit->Caret().SelectionCount(), 2);
  EXPECT_FALSE(edit->Caret().CurrentSelection().GetVisible());
}

TEST_F(TCaretTest, MovesClampToTheTextAndKeepTheirPixelColumn) {
  edit->SetText(u"long line here\r\nab\r\nlong line again");
  TMETextCaret &caret = edit->Caret();
  At(0, 10);
  caret.MoveBy(mmcDown, esmClearSelection);
  EXPECT_EQ(caret.Pos(), (TEditPoint{2, 1}));  // the end of the short line
  caret.MoveBy(mmcDown, esmClearSelection);
  EXPECT_EQ(caret.Pos(), (TEditPoint{10, 2}));  // the column came back
  caret.MoveBy(mmcLineStart, esmClearSelection);
  caret.MoveBy(mmcLeft, esmClearSelection);
  EXPECT_EQ(caret.Pos(), (TEditPoint{2, 1}));  // left at column 0 goes to the previous line's end
  caret.MoveBy(mmcRight, esmClearSelection);
  EXPECT_EQ(caret.Pos(), (TEditPoint{0, 2}));
  caret.MoveBy(mmcTextStart, esmClearSelection);
  // Left at the very start with a selection only drops the selection.
  Select(*edit, selStream, {0, 0}, {4, 0});
  caret.MoveBy(mmcLeft, esmClearSelection);
  EXPECT_EQ(caret.Pos(), (TEditPoint{0, 0}));
  EXPECT_EQ(caret.SelectionCount(), 0);
  // The move starts from {0, 0} with no selection left, so esmSelect covers the whole text up to
  // column 15 of the last line.
  caret.MoveBy(mmcTextEnd, esmSelect);
  EXPECT_EQ(caret.Pos(), (TEditPoint{15, 2}));
  EXPECT_EQ(edit->SelText(), u"long line here\r\nab\r\nlong line again");
}

TEST_F(TCaretTest, PointNotificatorsFollowEveryKindOfEdit) {
  edit->SetText(u"abcdef\r\nghij\r\nklm");
  TMEPointNotificator points;
  edit->Notificators()->AddNotificator(&points);
  // AddPoint takes the line first and returns a handle, by which GetPoint later finds the point's
  // present place.
  const int a = points.AddPoint(0, 4), b = points.AddPoint(1, 2), c = points.AddPoint(2, 1);
  edit->Processor().InsertText(0, 1, u"XY");  // a moves right
  EXPECT_EQ(points.GetPoint(a), (TEditPoint{6, 0}));
  edit->Processor().InsertText(1, 1, u"\r");  // a split before b
  EXPECT_EQ(points.GetPoint(b), (TEditPoint{1, 2}));
  EXPECT_EQ(points.GetPoint(c), (TEditPoint{1, 3}));
  edit->Processor().DeleteText(1, 1, 1);  // joined again
  EXPECT_EQ(points.GetPoint(b), (TEditPoint{2, 1}));
  edit->Processor().DeleteLine(1, 1);
  // A point on a deleted line goes to column 0 at that line's place; c, below it, keeps its column
  // and moves up one line.
  EXPECT_EQ(points.GetPoint(b), (TEditPoint{0, 1}));
  EXPECT_EQ(points.GetPoint(c), (TEditPoint{1, 1}));
  // An unknown handle gives a default point instead of failing.
  EXPECT_EQ(points.GetPoint(99), (TEditPoint{}));
  // The notificator is a local object whose address the editor was given, so it must be taken out
  // before the test returns.
  edit->Notificators()->DeleteNotificator(&points);
}

TEST_F(TCaretTest, ChangingTheSelectionTypeReplacesTheCurrentSelection) {
  edit->SetText(u"abcdef\r\nabcdef");
  int typeChanges = 0;
  edit->OnSelectionTypeChanged = [&] { ++typeChanges; };
  Select(*edit, selStream, {1, 0}, {3, 1});
  edit->SetBlockType(btColumn);
  EXPECT_EQ(edit->BlockType(), btColumn);
  EXPECT_TRUE(edit->Caret().CurrentSelection().IsColumnar());
  // The same corners as a stream would give "bcdef\r\nabc"; as a column block they give columns 1
  // and 2 of both rows.
  EXPECT_EQ(edit->Caret().CurrentSelection().GetText(), u"bc\r\nbc");
  edit->Caret().SetColumnBlock(smToggle);
  EXPECT_EQ(edit->BlockType(), btStream);
  // The change to column and the toggle back raise one event each.
  EXPECT_EQ(typeChanges, 2);
  edit->Caret().SelectAll(false);
  EXPECT_EQ(edit->SelText(), u"abcdef\r\nabcdef");
}

TEST_F(TCaretTest, WordWiseSelectionsWidenToWholeWordsUntilFinished) {
  edit->SetText(u"alpha beta gamma");
  TMETextSelection &s = Select(*edit, selStream, {14, 0}, {8, 0});  // "ta gam", made backwards
  s.SetAutoWordSelection(true);
  // The raw ends 14 and 8 lie inside "gamma" and "beta" and widen outwards to 16 and 6.
  EXPECT_EQ(s.GetText(), u"beta gamma");
  EXPECT_EQ(s.NormalStart(), (TEditPoint{6, 0}));
  // Finishing turns the word mode off but keeps the widened ends as the selection's own.
  s.FinishWordSelection();
  EXPECT_FALSE(s.AutoWordSelection());
  EXPECT_EQ(s.Start(), (TEditPoint{16, 0}));  // the direction is kept
  EXPECT_EQ(s.Ending(), (TEditPoint{6, 0}));
  // An end at a blank stays where it is.
  TMETextSelection &t = Select(*edit, selStream, {5, 0}, {6, 0});
  // The start is at the blank in column 5 and the end at 6, before the "b" of "beta"; neither end
  // grows into a word.
  t.SetAutoWordSelection(true);
  EXPECT_EQ(t.GetText(), u" ");
}
