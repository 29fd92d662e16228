// The control's geometry without a display: the scroll range of a long list,
// hidden columns, the extent of column 0, hit testing and tree-line glyphs.

#include "widgets/treeview/xtv_view_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "widgets/treeview/draw_helpers.h"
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

// Three columns over a three-level tree (top, mid with a child) in a 400 x 200 client area.
struct THitFixture : TCoreFixture {
  std::int32_t Top = 0, Mid = 0;
  THitFixture() {
    Core.SetShowHeader(true);
    Core.Columns()->Add(1, 100);
    Core.Columns()->Add(2, 60);
    Core.Columns()->Add(3, 60);
    TXTVNodes &n = *Core.Nodes();
    Top = n.Add(0, nullptr);
    Mid = n.Add(Top, nullptr);
    n.Add(Mid, nullptr);
    n.Expand(Top, false);
    Core.SetClientSize(400, 200);
  }
};

TEST(XTreeViewCoreTest, HitTestingClassifiesColumnZero) {
  THitFixture f;
  const std::int32_t mid = f.Mid;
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

bool SameBitmap(const TBitmap32 &A, const TBitmap32 &B) {
  bool same = A.Width() == B.Width() && A.Height() == B.Height();
  for (int y = 0; same && y < A.Height(); ++y)
    for (int x = 0; same && x < A.Width(); ++x) same = A.Pixel(x, y) == B.Pixel(x, y);
  return same;
}

// The tree-line image a drawn bitmap is (-1 for none).
int GlyphIndexOf(const TBitmap32 &B) {
  const std::vector<TBitmap32> images = BuildTreeLineImages(clWindow);
  for (std::size_t i = 0; i < images.size(); ++i)
    if (SameBitmap(B, images[i])) return static_cast<int>(i);
  return -1;
}

// A (A1 with a child, A2) with A open and row 1 selected, 300 pixels wide,
// its rows drawn onto Canvas with the focus.
void DrawSmallTree(TCoreFixture &F, TRecordingCanvas &Canvas) {
  TXTVNodes &n = *F.Core.Nodes();
  const std::int32_t a = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr);
  n.Add(a, nullptr);
  n.Add(a1, nullptr);
  n.Expand(a, false);
  F.Core.SetClientSize(300, 100);
  n.SelectItemInRow(1, xtssSelect, 0);
  ResetTreeLineImages();
  F.Core.DrawRows(Canvas, 0, 10, true);
}

TEST(XTreeViewCoreTest, RowsDrawTheirTreeLinesAndCells) {
  TCoreFixture f;
  f.Core.Columns()->Add(1, 100);
  TRecordingCanvas canvas;
  DrawSmallTree(f, canvas);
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

TEST(XTreeViewCoreTest, RightToLeftReadingMirrorsHitTestingAndCells) {
  THitFixture ltr, rtl;
  rtl.Core.SetRightToLeft(true);
  const int header = ltr.Core.HeaderHeight();
  // Every point of the left-to-right layout answers as its mirror image does.
  for (const int x : {0, 5, 20, 33, 40, 131, 132, 197, 260, 399}) {
    for (const int y : {3, header + 3, header + 16 + 3, header + 40, 190}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      int r1, row1, o1, c1, r2, row2, o2, c2;
      EXPECT_EQ(ltr.Core.ItemAtPos(x, y, r1, row1, o1, c1), rtl.Core.ItemAtPos(399 - x, y, r2, row2, o2, c2));
      EXPECT_EQ(std::make_tuple(r1, row1, o1, c1), std::make_tuple(r2, row2, o2, c2));
      std::int32_t id1 = 0, id2 = 0;
      EXPECT_EQ(ltr.Core.ItemIDFromScreenPos(x, y, id1), rtl.Core.ItemIDFromScreenPos(399 - x, y, id2));
      EXPECT_EQ(id1, id2);
    }
  }
  // The expand box of the level-2 node lies 20 pixels from the right edge.
  int rowOffset, row, colOffset, col;
  EXPECT_EQ(rtl.Core.ItemAtPos(379, header + 19, rowOffset, row, colOffset, col), rtl.Mid);
  EXPECT_EQ(colOffset, xthExpandBox);
  // Cells run from the right edge leftwards; the header and row bands stay whole.
  EXPECT_EQ(rtl.Core.ItemCellScreenRect(rtl.Mid, 0), (TRect{268, header + 16, 400, header + 32}));
  EXPECT_EQ(rtl.Core.ItemCellScreenRect(rtl.Mid, 1), (TRect{208, header + 16, 268, header + 32}));
  EXPECT_EQ(rtl.Core.ItemCellScreenRect(0, -1), (TRect{0, 0, 400, header}));
}

// The column set lays out and draws a cell's content left to right, also
// in a mirrored cell: a point's content offset (what links and clicks in a
// cell are found by) is its distance from the left edge of the content as
// it shows, in either reading direction.
TEST(XTreeViewCoreTest, AContentOffsetIsMeasuredFromTheLeftOfTheContentAsItShows) {
  THitFixture ltr, rtl;
  rtl.Core.SetRightToLeft(true);
  const int y = ltr.Core.HeaderHeight() + 16 + 5;  // the row of Mid (level 2)
  const struct {
    const char *Name;
    THitFixture *F;
    int X, Col;
    int Offset;  // from the content's left edge
  } cases[] = {
      {"left to right, column 1", &ltr, 132 + 22, 1, 22},
      {"left to right, column 0 after the indentation", &ltr, 32 + 12, 0, 12},
      {"right to left, column 1 at its left edge", &rtl, 208, 1, 0},
      {"right to left, column 1", &rtl, 208 + 22, 1, 22},
      {"right to left, column 1 at its right edge", &rtl, 267, 1, 59},
      {"right to left, column 2", &rtl, 148 + 5, 2, 5},
      {"right to left, column 0 left of the indentation", &rtl, 268 + 12, 0, 12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    int rowOffset, row, colOffset, col;
    ASSERT_EQ(c.F->Core.ItemAtPos(c.X, y, rowOffset, row, colOffset, col), c.F->Mid);
    ASSERT_EQ(col, c.Col);
    ASSERT_GE(colOffset, 0);
    EXPECT_EQ(c.F->Core.ContentOffset(c.F->Mid, col, colOffset), c.Offset);
  }
  // The special places of a cell keep their marks.
  EXPECT_EQ(rtl.Core.ContentOffset(rtl.Mid, 0, xthExpandBox), xthExpandBox);
}

// A tree-line image as flipped left to right for right-to-left reading.
TBitmap32 Flipped(const TBitmap32 &B) {
  TBitmap32 out(B.Width(), B.Height());
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) out.Pixel(B.Width() - 1 - x, y) = B.Pixel(x, y);
  return out;
}

TEST(XTreeViewCoreTest, RightToLeftRowsAndHeaderArePaintedMirrored) {
  TCoreFixture f;
  f.Core.SetShowHeader(true);
  f.Core.Columns()->Add(1, 100);
  f.Core.Columns()->Add(2, 60);
  f.Core.SetRightToLeft(true);
  TRecordingCanvas canvas;
  DrawSmallTree(f, canvas);
  const int header = f.Core.HeaderHeight();
  const std::string top = std::to_string(header);
  // The glyphs of the left-to-right test, flipped and placed from the right edge.
  const auto bitmaps = canvas.CallsStartingWith("Bitmap ");
  ASSERT_EQ(bitmaps.size(), 3u);
  EXPECT_EQ(bitmaps[0], "Bitmap 284," + std::to_string(header - 24) + " 16x64 opacity 255");
  EXPECT_EQ(bitmaps[1], "Bitmap 268," + std::to_string(header - 8) + " 16x64 opacity 255");
  const std::vector<TBitmap32> images = BuildTreeLineImages(clWindow);
  ASSERT_EQ(canvas.Bitmaps.size(), 3u);
  for (auto [drawn, index] : {std::pair{0, 11}, {1, 3}, {2, 1}}) {
    EXPECT_TRUE(SameBitmap(canvas.Bitmaps[static_cast<std::size_t>(drawn)],
                           Flipped(images[static_cast<std::size_t>(index)])))
        << "glyph " << index;
  }
  // Column 0 (132 wide) takes the right edge, its text right-aligned left of the
  // indentation; column 1 lies left of it; the selected row's band is mirrored too.
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_NE(texts[0].find("\"Item #1/1\" 170," + top + ",282,"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(" flags " + std::to_string(dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip |
                                                     dtEndEllipsis | dtRight)),
            std::string::npos)
      << texts[0];
  EXPECT_NE(texts[1].find("\"Item #1/2\" 110," + top + ",166,"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("\"Item #2/1\" 170,"), std::string::npos) << texts[2];
  EXPECT_FALSE(canvas.CallsStartingWith("FillRect 168," + std::to_string(header + 16) + ",300," +
                                        std::to_string(header + 32) + " " + TRecordingCanvas::Hex(clHighlight))
                   .empty());
  // The header's sections run from the right edge leftwards too.
  TRecordingCanvas head;
  f.Core.DrawHeader(head, -1, -1);
  const auto heads = head.CallsStartingWith("Text ");
  ASSERT_GE(heads.size(), 2u);
  TRect first{}, second{};
  ASSERT_EQ(std::sscanf(heads[0].c_str() + heads[0].rfind("\" ") + 2, "%d,%d,%d,%d", &first.Left, &first.Top,
                        &first.Right, &first.Bottom),
            4);
  ASSERT_EQ(std::sscanf(heads[1].c_str() + heads[1].rfind("\" ") + 2, "%d,%d,%d,%d", &second.Left, &second.Top,
                        &second.Right, &second.Bottom),
            4);
  EXPECT_EQ(first, (TRect{170, 0, 298, header}));
  EXPECT_EQ(second, (TRect{110, 0, 166, header}));
}

TEST(XTreeViewCoreTest, RightToLeftReadingMirrorsTheHorizontalScrollPosition) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    TCoreFixture f;
    f.Core.SetOptions(f.Core.Options() & ~xtoDrawTreeLines);
    f.Core.Columns()->Add(1, 300);
    f.Core.Columns()->Add(2, 300);
    f.Core.Nodes()->Add(0, nullptr);
    f.Core.SetClientSize(200, 100);
    f.Core.SetRightToLeft(rtl);
    const TXTScrollData &h = f.Core.HScroll();
    ASSERT_TRUE(h.Visible);
    EXPECT_EQ(h.Max, 601);
    EXPECT_EQ(h.Page, 200);
    EXPECT_EQ(h.Pos, rtl ? 401 : 0);
    // A thumb position as the bar gives it: 50 pixels scrolled either way.
    f.Core.HorizontalScroll(TXTreeViewCore::scThumbTrack, rtl ? 351 : 50);
    EXPECT_EQ(f.Core.LeftColOffset(), 50);
    EXPECT_EQ(f.Core.HScroll().Pos, rtl ? 351 : 50);
    // Line requests go in reading directions.
    f.Core.HorizontalScroll(TXTreeViewCore::scLineDown, 0);
    EXPECT_EQ(f.Core.LeftColOffset(), 66);
    // The point 10 pixels from the reading start is in column 0, 76 pixels into it.
    int rowOffset, row, colOffset, col;
    f.Core.ItemAtPos(rtl ? 189 : 10, 5, rowOffset, row, colOffset, col);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(colOffset, 76);
  }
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

// A tree whose second row (a folder under its account) is focused before
// the view has its size, as at a window's first start: the view keeps the
// account row at the top and does not scroll sideways once it is sized; a
// row out of view is still brought into view then.
TEST(XTreeViewCoreTest, AJumpBeforeTheViewHasItsSizeWaitsForTheSize) {
  struct TCase {
    int FocusRow;
    bool Centre;
    int Top;
  };
  for (const TCase c : {TCase{1, false, 0}, TCase{1, true, 0}, TCase{30, false, 21}, TCase{30, true, 25}}) {
    SCOPED_TRACE(c.FocusRow);
    TCoreFixture f;
    f.Core.Columns()->Add(1, 100);
    TXTVNodes &n = *f.Core.Nodes();
    const std::int32_t account = n.Add(0, nullptr);
    for (int i = 0; i < 49; ++i) n.Add(account, nullptr);
    n.Expand(account, false);
    n.SelectItemInRow(c.FocusRow, xtssSelect, 0);
    if (c.Centre)
      f.Core.CentreView(false);
    else
      f.Core.JumpInView(false);
    EXPECT_EQ(f.Core.TopRow(), 0);
    f.Core.SetClientSize(200, 160);  // ten rows of 16
    EXPECT_EQ(f.Core.TopRow(), c.Top);
    EXPECT_EQ(f.Core.HScroll().Pos, 0);
    EXPECT_EQ(f.Core.LeftCol(), 0);
    EXPECT_EQ(f.Core.LeftColOffset(), 0);
  }
}

}  // namespace
