// The control's geometry without a display: the scroll range of a long list,
// hidden columns, the extent of column 0, hit testing and tree-line glyphs.

#include "msglist/control/xtv_view_core.h"

#include <gtest/gtest.h>

#include "msglist/control/draw_helpers.h"
#include "tests/support/recording_canvas.h"

namespace {

struct TCoreFixture {
  TFixedTextMeasurer Fixed;
  TXTreeViewCore Core{Fixed};
};

TEST(XTreeViewCoreTest, ALongListScalesTheVerticalRange) {
  TCoreFixture f;
  f.Core.Columns()->Add(1, 100);
  f.Core.Nodes()->AddNodes(0, 100000, [](TObject *, std::int32_t, std::int32_t, TObject *&Data, bool &) {
    static TObject item;
    Data = &item;
  });
  f.Core.SetClientSize(200, 300);
  const TXTScrollData &v = f.Core.VScroll();
  EXPECT_TRUE(v.Visible);
  EXPECT_EQ(v.Divisor, 2);
  EXPECT_EQ(v.Max, 99999 >> 2);
  f.Core.VerticalThumb(1000);
  EXPECT_EQ(f.Core.TopRow(), 4000);
  EXPECT_EQ(f.Core.VScroll().Pos, 1000);
  EXPECT_FALSE(f.Core.HScroll().Visible);
}

TEST(XTreeViewCoreTest, NarrowColumnsAreHidden) {
  TCoreFixture f;
  for (int i = 0; i < 3; ++i) f.Core.Columns()->Add(i + 1, 50);
  f.Core.SetColWidth(2, 7);
  EXPECT_EQ(f.Core.GetColWidth(2), 0);
  f.Core.SetColWidth(1, 8);
  EXPECT_EQ(f.Core.GetColWidth(1), 8);
}

TEST(XTreeViewCoreTest, ColumnZeroGrowsWithTheTreeUpToMaxAutoLevel) {
  TCoreFixture f;
  f.Core.Columns()->Add(1, 100);
  TXTVNodes &n = *f.Core.Nodes();
  const std::int32_t a = n.Add(0, nullptr);
  const std::int32_t b = n.Add(a, nullptr);
  n.Add(b, nullptr);
  n.Expand(a, true);
  f.Core.SetMaxAutoLevel(5);
  EXPECT_EQ(f.Core.ColumnExtent(), 48);
  EXPECT_EQ(f.Core.GetColWidth(0), 148);
  f.Core.SetCheckboxes(true);
  EXPECT_EQ(f.Core.ColumnExtent(), 66);
  f.Core.SetMaxAutoLevel(2);
  EXPECT_EQ(f.Core.ColumnExtent(), 50);
  f.Core.SetOptions(f.Core.Options() & ~xtoDrawTreeLines);
  EXPECT_EQ(f.Core.ColumnExtent(), 18);
  // Taking away multi-selection reaches the node store at once.
  f.Core.SetOptions(f.Core.Options() & ~xtoMultiSelect);
  EXPECT_FALSE(n.MultiSelect());
}

TEST(XTreeViewCoreTest, HitTestingClassifiesColumnZero) {
  TCoreFixture f;
  f.Core.SetShowHeader(true);
  f.Core.Columns()->Add(1, 100);
  f.Core.Columns()->Add(2, 60);
  f.Core.Columns()->Add(3, 60);
  TXTVNodes &n = *f.Core.Nodes();
  const std::int32_t top = n.Add(0, nullptr);
  const std::int32_t mid = n.Add(top, nullptr);
  n.Add(mid, nullptr);
  n.Expand(top, false);
  f.Core.SetClientSize(400, 200);
  const int header = f.Core.HeaderHeight();
  ASSERT_EQ(header, 13 + 8);
  // The header band over column 2 (column 0 is 100 + 2 levels of 16 wide).
  std::int32_t id = 0;
  ASSERT_TRUE(f.Core.ItemIDFromScreenPos(132 + 60 + 5, 3, id));
  EXPECT_EQ(id, -3);
  EXPECT_FALSE(f.Core.ItemIDFromScreenPos(-1, 3, id));
  // Row 1 holds mid, a level-2 node with children.
  int rowOffset, row, colOffset, col;
  const int y = header + 16 + 3;
  EXPECT_EQ(f.Core.ItemAtPos(5, y, rowOffset, row, colOffset, col), mid);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(rowOffset, 3);
  EXPECT_EQ(col, xthIndentColumn);
  EXPECT_EQ(colOffset, 0);
  EXPECT_EQ(f.Core.ItemAtPos(20, y, rowOffset, row, colOffset, col), mid);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(colOffset, xthExpandBox);
  EXPECT_EQ(f.Core.ItemAtPos(40, y, rowOffset, row, colOffset, col), mid);
  EXPECT_EQ(colOffset, 8);  // in the text area
  // Below the last row: no node.
  EXPECT_EQ(f.Core.ItemAtPos(40, 190), -1);
  // The cell of mid in column 1, and the header band.
  EXPECT_EQ(f.Core.ItemCellScreenRect(mid, 1), (TRect{132, header + 16, 192, header + 32}));
  EXPECT_EQ(f.Core.ItemCellScreenRect(0, -1), (TRect{0, 0, 400, header}));
}

TEST(XTreeViewCoreTest, TreeLineGlyphsOfEachLevel) {
  TCoreFixture f;
  TXTVNodes &n = *f.Core.Nodes();
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr), a2 = n.Add(a, nullptr);
  const std::int32_t a11 = n.Add(a1, nullptr);
  n.Add(a11, nullptr);
  n.Expand(a, false);
  using G = TTreeLineGlyph;
  // Level 1 (the first group level): only the box of a node with children.
  EXPECT_EQ(f.Core.TreeLineGlyphs(a, 16), (std::vector<G>{{11, 0}}));
  EXPECT_EQ(f.Core.TreeLineGlyphs(b, 16), std::vector<G>{});
  // Level 2: the connector, with a plus box for collapsed children.
  EXPECT_EQ(f.Core.TreeLineGlyphs(a1, 16), (std::vector<G>{{3, 16}}));
  EXPECT_EQ(f.Core.TreeLineGlyphs(a2, 16), (std::vector<G>{{1, 16}}));
  // Level 3: its own corner with a plus box, then the line of its level-2 ancestor that has a sibling below.
  EXPECT_EQ(f.Core.TreeLineGlyphs(a11, 16), (std::vector<G>{{4, 32}, {9, 16}}));
  // Rows of 64 pixels or more show boxes only.
  EXPECT_EQ(f.Core.TreeLineGlyphs(a1, 64), (std::vector<G>{{10, 16}}));
}

// The tree-line image a drawn bitmap is (-1 for none).
int GlyphIndexOf(const TBitmap32 &B) {
  const std::vector<TBitmap32> images = BuildTreeLineImages(clWindow);
  for (std::size_t i = 0; i < images.size(); ++i) {
    bool same = B.Width() == images[i].Width() && B.Height() == images[i].Height();
    for (int y = 0; same && y < B.Height(); ++y)
      for (int x = 0; same && x < B.Width(); ++x) same = B.Pixel(x, y) == images[i].Pixel(x, y);
    if (same) return static_cast<int>(i);
  }
  return -1;
}

TEST(XTreeViewCoreTest, RowsDrawTheirTreeLinesAndCells) {
  TCoreFixture f;
  f.Core.Columns()->Add(1, 100);
  TXTVNodes &n = *f.Core.Nodes();
  const std::int32_t a = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr);
  n.Add(a, nullptr);
  n.Add(a1, nullptr);
  n.Expand(a, false);
  f.Core.SetClientSize(300, 100);
  n.SelectItemInRow(1, xtssSelect, 0);
  ResetTreeLineImages();
  TRecordingCanvas canvas;
  f.Core.DrawRows(canvas, 0, 10, true);
  const auto bitmaps = canvas.CallsStartingWith("Bitmap ");
  ASSERT_EQ(bitmaps.size(), 3u);
  // Row 0 (level 1): only its minus box; rows 1 and 2 (level 2): a tee with a
  // plus box, then a corner, one tree step in.
  EXPECT_EQ(bitmaps[0], "Bitmap 0,-24 16x64 opacity 255");
  EXPECT_EQ(bitmaps[1], "Bitmap 16,-8 16x64 opacity 255");
  EXPECT_EQ(bitmaps[2], "Bitmap 16,8 16x64 opacity 255");
  ASSERT_EQ(canvas.Bitmaps.size(), 3u);
  EXPECT_EQ(GlyphIndexOf(canvas.Bitmaps[0]), 11);
  EXPECT_EQ(GlyphIndexOf(canvas.Bitmaps[1]), 3);
  EXPECT_EQ(GlyphIndexOf(canvas.Bitmaps[2]), 1);
  // The cells' text starts after the indentation; the selected row is in the highlight colours.
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("\"Item #1/1\" 18,0,"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("\"Item #2/1\" 34,16,"), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find(TRecordingCanvas::Hex(clHighlightText)), std::string::npos);
  EXPECT_FALSE(canvas.CallsStartingWith("FillRect 0,16,132,32 " + TRecordingCanvas::Hex(clHighlight)).empty());
}

TEST(XTreeViewCoreTest, ScrollRequestsAndJumpsKeepTheFocusInView) {
  TCoreFixture f;
  f.Core.Columns()->Add(1, 100);
  TXTVNodes &n = *f.Core.Nodes();
  for (int i = 0; i < 50; ++i) n.Add(0, nullptr);
  f.Core.SetClientSize(200, 160);  // ten rows of 16
  ASSERT_EQ(f.Core.FullVisibleRows(), 10);
  std::vector<bool> zooms;
  f.Core.OnZoom = [&](bool In) { zooms.push_back(In); };
  f.Core.VerticalScroll(TXTreeViewCore::scLineDown, 0, true);
  EXPECT_EQ(f.Core.TopRow(), 0);
  EXPECT_EQ(zooms, (std::vector<bool>{false}));
  f.Core.VerticalScroll(TXTreeViewCore::scLineDown, 0, false);
  EXPECT_EQ(f.Core.TopRow(), 1);
  f.Core.VerticalScroll(TXTreeViewCore::scPageDown, 0, false);
  EXPECT_EQ(f.Core.TopRow(), 10);
  f.Core.VerticalScroll(TXTreeViewCore::scPageUp, 0, false);
  EXPECT_EQ(f.Core.TopRow(), 0);
  // Focus on row 30: a jump shows it as the last fully visible row, centring puts it mid-view.
  n.SelectItemInRow(30, xtssSelect, 0);
  f.Core.JumpInView(false);
  EXPECT_EQ(f.Core.TopRow(), 21);
  f.Core.CentreView(false);
  EXPECT_EQ(f.Core.TopRow(), 25);
  n.SelectItemInRow(49, xtssSelect, 0);
  f.Core.CentreView(false);
  EXPECT_EQ(f.Core.TopRow(), 40);  // never past the top row that shows the last rows
  // Repainting one row touches only its band.
  EXPECT_EQ(f.Core.RowBand(42), (TRect{0, 32, 200, 48}));
  EXPECT_TRUE(f.Core.RowBand(10).IsEmpty());
  f.Core.VerticalScroll(TXTreeViewCore::scBottom, 0, false);
  EXPECT_EQ(f.Core.TopRow(), 49);
  f.Core.ControlTopRow();
  EXPECT_EQ(f.Core.TopRow(), 39);  // from the second-last row: a selected node is focused
}

}  // namespace
