// The column set on the recording canvas with fixed-width text: row heights,
// widths, sort clicks, the stored layout, fitting, the header and cell text.

#include "widgets/treeview/xtv_columns.h"

#include <gtest/gtest.h>

#include "foundation/string_container.h"
#include "widgets/treeview/draw_helpers.h"
#include "tests/support/recording_canvas.h"

namespace {

// A control without a window that answers the store and the column set with fixed numbers. The
// constructor body runs after the members are built, so the FontChanged call that SetView makes on
// the view finds the column set and the measurer ready.
class TTestControl : public TXTVControl {
public:
  TXTVNodes Store;
  TXTVColumns Set{this};
  TFixedTextMeasurer Fixed;
  bool Lines = false;
  TTestControl() { Store.SetView(this); }
  TXTVNodes *Nodes() override { return &Store; }
  TXTVColumns *Columns() override { return &Set; }
  TTextMeasurer *Measurer() override { return &Fixed; }
  int TreeLineWidth() override { return 16; }
  bool DrawsTreeLines() override { return Lines; }
  int CheckboxWidth() override { return 14; }
};

TEST(XTVColumnsTest, RowHeightFollowsTheFontsTextHeight) {
  TXTVColumns c;
  TFixedTextMeasurer m;
  const TCanvasFont font;
  // The pairs agree with text height plus 2, rounded up to an even number and held at 16 or more:
  // 15 gives 17 and so 18, 20 gives 22, and 8 stays at 16.
  for (auto [textHeight, rowHeight] : {std::pair{13, 16}, {15, 18}, {14, 16}, {20, 22}, {8, 16}}) {
    m.Height = textHeight;
    c.FontChanged(m, font);
    EXPECT_EQ(c.DefaultRowHeight(), rowHeight) << "text height " << textHeight;
  }
}

TEST(XTVColumnsTest, WidthsIndexesAndTheirChanges) {
  TXTVColumns c;
  int changes = 0;
  c.OnChange = [&](TObject *) { ++changes; };
  EXPECT_EQ(c.Add(5, -1), 1);
  EXPECT_EQ(c.GetWidth(0), 70);
  EXPECT_EQ(changes, 1);
  // Clamping -10 to 0 still alters the stored 70, so it counts as the second change.
  c.SetWidth(0, -10);
  EXPECT_EQ(c.GetWidth(0), 0);
  c.SetWidth(0, 0);
  EXPECT_EQ(changes, 2);  // an unchanged width is no change
  c.Insert(-4, 7, 30);    // clamped to the front
  EXPECT_EQ(c.GetIndex(0), 7);
  EXPECT_EQ(c.GetIndex(1), 5);
  EXPECT_EQ(c.GetWidth(9), 0);
  EXPECT_EQ(c.GetIndex(-1), 0);
  c.SetIndex(9, 3);
  // Every change is written back into the values.
  EXPECT_EQ(c.GetInt(xtvColumnCountId), 2);
  EXPECT_EQ(c.GetInt(xtvColumnIndexId + 0), 7);
  EXPECT_EQ(c.GetInt(xtvColumnWidthId + 1), 0);
  TXTIntegerArray idx, widths;
  c.GetBulkColumns(idx, widths);
  EXPECT_EQ(idx, (TXTIntegerArray{7, 5}));
  changes = 0;
  // The front column came in with width 30 and the old one stands at 0, so the first two pairs
  // equal what is stored; index 9 has no width and drops out.
  c.SetBulkColumns({7, 5, 9}, {30, 0});  // the shorter array counts: no change
  EXPECT_EQ(changes, 0);
  c.SetBulkColumns({1, 2}, {10, 20, 30});
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.GetWidth(1), 20);
  EXPECT_EQ(changes, 1);
}

// A key is a column index whose minus sign means descending. A plain click leaves one key, while
// Ctrl keeps the others and either appends the clicked index or turns its sign in place. In the
// plain cases the second key -3 comes back as 3, but the third key -9 keeps its sign.
TEST(XTVColumnsTest, SortClicks) {
  struct TCase {
    TXTIntegerArray Keys;
    std::int32_t Clicked;
    TShiftState Shift;
    TXTIntegerArray Result;
  };
  const TCase cases[] = {
      {{}, 4, 0, {4}},
      {{7}, 7, 0, {-7}},
      {{7, -3}, 3, 0, {3}},
      {{7, 3, -9}, 9, 0, {-9}},
      {{7}, 9, ssCtrl, {7, 9}},
      {{7, 9}, 9, ssCtrl, {7, -9}},
      {{7, -3}, 5, 0, {5}},
  };
  for (const auto &c : cases) {
    TXTVColumns set;
    // Each case's result differs from its starting keys, so a click that reports nothing, or the
    // old keys, fails.
    TXTIntegerArray told;
    set.OnSortChange = [&](TObject *, const TXTIntegerArray &Keys) { told = Keys; };
    set.SetSortingSilent(c.Keys);
    set.ProcessSortClick(c.Clicked, c.Shift, true);
    EXPECT_EQ(set.GetSorting(), c.Result);
    EXPECT_EQ(told, c.Result);
  }
  TXTVColumns set;
  set.SetSortingSilent({7});
  set.ProcessSortClick(9, ssCtrl, false);  // Ctrl without multi-sort: one key
  EXPECT_EQ(set.GetSorting(), (TXTIntegerArray{9}));
  EXPECT_EQ(set.SortingIndex(), 9);
  EXPECT_FALSE(set.MultiSorting());
}

// The layout is text with one number per CRLF-ended line: a leading 0, then index and width for
// each column in turn.
TEST(XTVColumnsTest, ColumnsSetupReadsAndWritesTheLayout) {
  TXTVColumns c;
  c.Add(4, 100);
  c.Add(6, 50);
  EXPECT_EQ(c.GetColumnsSetup(), u"0\r\n4\r\n100\r\n6\r\n50\r\n");
  c.SetColumnsSetup(u"0\r\n8\r\n10\r\n9\r\n");  // four lines: ignored
  EXPECT_EQ(c.GetIndex(0), 4);
  // The last line has no CRLF and still counts; its -5 is clamped to 0 as in SetWidth.
  c.SetColumnsSetup(u"0\r\n8\r\nwide\r\n9\r\n-5");
  EXPECT_EQ(c.GetIndex(0), 8);
  EXPECT_EQ(c.GetWidth(0), 100);  // not a number: kept
  EXPECT_EQ(c.GetIndex(1), 9);
  EXPECT_EQ(c.GetWidth(1), 0);
  EXPECT_EQ(c.Count(), 2);
}

// The stored counts are far above the stored entries, so loading has to stop where the entries
// end: two columns and one sort key come back.
TEST(XTVColumnsTest, StoredLayoutLoadsOnceAndAllocatesOnlyWhatIsThere) {
  TXTVColumns c;
  c.SetInt(xtvColumnCountId, 2000000000);
  c.SetInt(xtvColumnIndexId, 3);
  c.SetInt(xtvColumnWidthId, 80);
  c.SetInt(xtvColumnIndexId + 1, 4);
  c.SetInt(xtvSortCountId, 5000);
  c.SetInt(xtvSortKeyId, -4);
  c.LoadColumns();
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.GetWidth(0), 80);
  EXPECT_EQ(c.GetSorting(), (TXTIntegerArray{-4}));
  // The second LoadColumns must not read the values again, or the count of 0 would empty the set.
  c.SetInt(xtvColumnCountId, 0);
  c.LoadColumns();
  EXPECT_EQ(c.Count(), 2);
}

// The fixed text is 6 pixels a character. FitColumn adds 8 and holds the result at 50 or more: 30
// + 8 is below it, 60 + 8 gives 68, and the tree line of 16 makes that 84.
TEST(XTVColumnsTest, FitColumnUsesTheWidestTextOrFifty) {
  TTestControl control;
  control.Set.Add(1, 10);
  TDataContainer narrow, wide;
  narrow.SetWStr(1, u"abcde");        // 30 pixels
  wide.SetWStr(1, u"abcdefghij");     // 60 pixels
  control.Store.Add(0, &narrow);
  control.Set.FitColumn(0);
  EXPECT_EQ(control.Set.GetWidth(0), 50);
  control.Store.Add(0, &wide);
  control.Set.FitColumn(0);
  EXPECT_EQ(control.Set.GetWidth(0), 68);
  control.Lines = true;
  control.Set.FitColumn(0);
  EXPECT_EQ(control.Set.GetWidth(0), 84);
  // The fitted width of the visible rows: widest cell plus 4, capped by MaxWidth.
  EXPECT_EQ(control.Set.GetFittedColumnWidth(1, 0, false), 64);
  EXPECT_EQ(control.Set.GetFittedColumnWidth(1, 40, false), 40);
  // Row 1 holds the wide text, so its checkbox of 14 takes the fitted width from 64 to 78.
  control.Store.SetCheckbox(control.Store.GetVisibleItem(1), true);
  EXPECT_EQ(control.Set.GetFittedColumnWidth(1, 0, true), 78);
  // The node store measures each node once.
  EXPECT_EQ(control.Store.MultiWidth(0, 0, 2), 74);
  // Both nodes now carry the measured flag, so MultiWidth skips them and returns 0.
  EXPECT_EQ(control.Store.MultiWidth(0, 0, 2), 0);
}

// Key 5 is ascending with rank 1 and key -2 descending with rank 2; column 8 is unsorted. Each
// sorted column writes a rank and a title, the third a title alone, which makes five texts and two
// arrows.
TEST(XTVColumnsTest, HeaderShowsSortArrowsAndTheirRanks) {
  TTestControl control;
  control.Set.Add(5, 100);
  control.Set.Add(2, 100);
  control.Set.Add(8, 100);
  control.Set.SetSortingSilent({5, -2});
  TRecordingCanvas canvas;
  for (int col = 0; col < 3; ++col) control.Set.DrawHeader(col, canvas, TRect{}, 0, TRect{100 * col, 0, 100 * col + 100, 20});
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].substr(0, 8), "Text \"1\"");
  // After the arrow (12), the rank (6) and 2 pixels.
  EXPECT_EQ(texts[1].find("Text \" Column #5\" 22,0,98,20"), 0u) << texts[1];
  EXPECT_EQ(texts[2].substr(0, 8), "Text \"2\"");
  EXPECT_EQ(texts[4].substr(0, 17), "Text \" Column #8\"");
  // Ascending shows the upward arrow (the second image), descending the downward one.
  const auto bitmaps = canvas.CallsStartingWith("Bitmap ");
  ASSERT_EQ(bitmaps.size(), 2u);
  // The arrow begins 2 pixels in, so the title starts at 2 + 12 + 6 + 2 = 22; the 4 centers 12
  // pixels in a height of 20.
  EXPECT_EQ(bitmaps[0], "Bitmap 2,4 12x12 opacity 255");
  ASSERT_EQ(canvas.Bitmaps.size(), 2u);
  const auto &arrows = SortArrowImages();
  ASSERT_EQ(arrows.size(), 2u);
  EXPECT_EQ(canvas.Bitmaps[0].Pixel(2, 4), arrows[1].Pixel(2, 4));
  EXPECT_EQ(canvas.Bitmaps[1].Pixel(2, 4), arrows[0].Pixel(2, 4));
  // Without this difference the two checks above would pass with the arrows swapped.
  EXPECT_NE(arrows[0].Pixel(2, 4), arrows[1].Pixel(2, 4));
  // The rank is written in bold.
  EXPECT_EQ(canvas.CallsStartingWith("Font ")[0].find("style 1") != std::string::npos, true);
}

TEST(XTVColumnsTest, CellTextAndItsPlacement) {
  TXTVColumns c;
  std::u16string text;
  c.GetItemText(12, nullptr, text, 3);
  EXPECT_EQ(text, u"Item #12/3");
  TStringContainer strings;
  strings.SetItem(2, "caf\xE9");
  c.GetItemText(1, &strings, text, 2);
  EXPECT_EQ(text, u"caf\u00e9");

  TDataContainer data;
  data.SetWStr(1, u"abcdefghij");
  c.Add(1, 80);
  TRecordingCanvas canvas;
  // Fits: right-aligned; too long: cut at the end and left-aligned.
  c.DrawIndexText(1, &data, TRect{}, xdsAlignRight, TRect{0, 0, 70, 16}, canvas, 1);
  // Two pixels on either side leave 36 of the 40, room for six characters of 6: three letters and
  // the dots. The first cell has 66 for its 60.
  c.DrawIndexText(1, &data, TRect{}, xdsAlignRight | xdsDisabled, TRect{0, 0, 40, 16}, canvas, 1);
  ASSERT_EQ(canvas.CallsStartingWith("Text ").size(), 2u);
  const std::string fits = canvas.CallsStartingWith("Text ")[0];
  const std::string cut = canvas.CallsStartingWith("Text ")[1];
  EXPECT_NE(fits.find("\"abcdefghij\" 2,0,68,16"), std::string::npos) << fits;
  EXPECT_NE(fits.find("flags " + std::to_string(dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip | dtEndEllipsis | dtRight)),
            std::string::npos);
  EXPECT_NE(cut.find("\"abc...\" 2,0,38,16"), std::string::npos) << cut;
  EXPECT_NE(cut.find(TRecordingCanvas::Hex(clGrayText)), std::string::npos);
  // The font is restored after a disabled cell.
  EXPECT_EQ(canvas.Font().Color, TCanvasFont{}.Color);
  // An empty cell draws nothing.
  c.DrawIndexText(1, &data, TRect{}, 0, TRect{0, 0, 4, 16}, canvas, 1);
  EXPECT_EQ(canvas.CallsStartingWith("Text ").size(), 2u);
}

TEST(XTVColumnsTest, ContainersDrawTheirCellsThroughTheCanvas) {
  TStringContainer strings;
  strings.SetItem(3, "Subject line");
  TRecordingCanvas canvas;
  // The text rectangle runs from 12 to 59; its 47 pixels hold seven characters (42) but not eight
  // (48), hence four letters and the dots.
  strings.DrawSection(3, &canvas, TCellRect{10, 0, 60, 18});
  ASSERT_EQ(canvas.Calls.size(), 1u);
  EXPECT_EQ(canvas.Calls[0], "Text \"Subj...\" 12,0,59,18 flags " +
                                 std::to_string(dtEndEllipsis | dtNoPrefix | dtSingleLine | dtVCenter) + " " +
                                 TRecordingCanvas::Hex(clWindowText));
}

}  // namespace
