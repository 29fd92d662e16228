// The grid of a table and the arithmetic of its layout: spans clamped and
// cut, empty columns and rows taken out, column widths in automatic and
// fixed layout, row heights with row spans, and the caps on a table's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/layout/table_grid.h"

namespace render {
namespace {

using Row = std::vector<std::pair<int, int>>;

TEST(TableGrid, SpansAreClampedAndCutBeforeCoveredPlaces) {
  TTableGrid Zero;
  Zero.AddRow({{0, 1}, {500, 1}});
  ASSERT_EQ(Zero.Cells.size(), 2u);
  EXPECT_EQ(Zero.Cells[0].ColSpan, 1);
  EXPECT_EQ(Zero.Cells[1].ColSpan, 100);
  EXPECT_EQ(Zero.ColsCount(), 101);
  EXPECT_EQ(Zero.At(0, 100), gmCornerCols);

  // Row 0: a cell over two rows in column 1. Row 1: a cell of colspan 3 in
  // column 0 reaches column 1, covered from above, and is cut before it.
  TTableGrid Cut;
  Cut.AddRow({{1, 1}, {1, 2}, {1, 1}});
  Cut.AddRow({{3, 1}, {1, 1}});
  EXPECT_EQ(Cut.At(1, 1), gmCornerRows);
  EXPECT_EQ(Cut.Cells[3].Col, 0);
  EXPECT_EQ(Cut.Cells[3].ColSpan, 1);
  EXPECT_EQ(Cut.Cells[4].Col, 2);  // the next cell skips the covered place
}

TEST(TableGrid, EmptyColumnsAndRowsAreTakenOutAndTheirSpansShrink) {
  // The last column is covered only by the first row's spanning cell.
  TTableGrid Cols;
  Cols.AddRow({{1, 1}, {2, 1}});
  Cols.AddRow({{1, 1}, {1, 1}});
  Cols.RemoveEmpty();
  EXPECT_EQ(Cols.ColsCount(), 2);
  EXPECT_EQ(Cols.Cells[1].ColSpan, 1);
  // A row of places covered from above only.
  TTableGrid Rows;
  Rows.AddRow({{1, 3}, {1, 1}});
  Rows.AddRow({{1, 1}});
  Rows.AddRow({});
  EXPECT_EQ(Rows.RowsCount(), 3);
  Rows.RemoveEmpty();
  EXPECT_EQ(Rows.RowsCount(), 2);
  EXPECT_EQ(Rows.Cells[0].RowSpan, 2);
  EXPECT_EQ(Rows.At(1, 0), gmCornerRows);
  // A two-column cell over two rows, the second removed, ends in its row.
  TTableGrid Wide;
  Wide.AddRow({{2, 2}, {1, 1}});
  Wide.AddRow({});
  Wide.AddRow({{1, 1}, {1, 1}, {1, 1}});
  Wide.RemoveEmpty();
  EXPECT_EQ(Wide.RowsCount(), 2);
  EXPECT_EQ(Wide.Cells[0].RowSpan, 1);
  EXPECT_EQ(Wide.At(0, 1), gmCornerCols);
}

TEST(TableGrid, ColumnWidthsInAutomaticAndFixedLayout) {
  EXPECT_EQ(AutoColumnWidths({50, 100}, {100, 300}, {0, 0}, 250), (std::vector<int>{75, 175}));
  EXPECT_EQ(AutoColumnWidths({50, 100}, {100, 300}, {0, 0}, 500), (std::vector<int>{100, 300}));
  EXPECT_EQ(AutoColumnWidths({50, 100}, {100, 300}, {0, 0}, 120), (std::vector<int>{50, 100}));
  // A given width stands for the preferred one.
  EXPECT_EQ(AutoColumnWidths({50, 100}, {100, 300}, {200, 0}, 600), (std::vector<int>{200, 300}));
  EXPECT_EQ(FixedColumnWidths({100, 0}, 300), (std::vector<int>{100, 200}));
  EXPECT_EQ(FixedColumnWidths({100, 50}, 301), (std::vector<int>{176, 125}));
  EXPECT_EQ(FixedColumnWidths({200, 200, 0}, 300), (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(FixedColumnWidths({0, 0, 0}, 100), (std::vector<int>{34, 33, 33}));
  // A table of a given width: a given column takes its width, the others
  // share the rest by their preferred widths; all given: all share it.
  EXPECT_EQ(GivenWidthColumns({50, 20, 20}, {60, 100, 300}, {200, 0, 0}, 600), (std::vector<int>{200, 110, 290}));
  EXPECT_EQ(GivenWidthColumns({50, 20}, {100, 300}, {100, 200}, 400), (std::vector<int>{125, 275}));
  // The given widths do not fit: the others keep their minimum, the given
  // ones share the rest by their given widths.
  EXPECT_EQ(GivenWidthColumns({10, 10, 30}, {10, 10, 90}, {300, 100, 0}, 230), (std::vector<int>{150, 50, 30}));
  EXPECT_EQ(GivenWidthColumns({150, 100}, {150, 100}, {0, 0}, 200), (std::vector<int>{150, 100}));
}

TEST(TableGrid, CellsOverSeveralColumnsSpreadWhatTheirColumnsLack) {
  struct TCase {
    const char *What;
    std::vector<Row> Rows;            // per row: colspan and rowspan of each cell
    std::vector<TCellWidths> Cells;   // in the grid's order of cells
    std::vector<int> Spec, Min, Pref;
  };
  const std::vector<TCase> Cases = {
      {"one column each: the largest per column",
       {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}},
       {{50, 100, -1}, {10, 20, 120}, {60, 70, -1}, {5, 300, -1}},
       {0, 120}, {60, 10}, {100, 300}},
      // Columns of minimum 50 and 100, preferred 100 and 300 under a cell
      // of minimum 300 and preferred 600: the minimum's 150 goes towards
      // the preferred widths (50 and 200 short) by those shortfalls, the
      // preferred width's 200 by the preferred widths.
      {"the excess goes up to the other widths, then by the columns' own",
       {{{1, 1}, {1, 1}}, {{2, 1}}},
       {{50, 100, -1}, {100, 300, -1}, {300, 600, -1}},
       {0, 0}, {80, 220}, {150, 450}},
      // A width of 300 over them: up to the minimums (150), then 150 more
      // by what the preferred widths exceed those.
      {"a given width spreads into the specified widths",
       {{{1, 1}, {1, 1}}, {{2, 1}}},
       {{50, 100, -1}, {100, 300, -1}, {10, 10, 300}},
       {80, 220}, {50, 100}, {100, 300}},
      // A second wide cell sees the first one's growth and the widths as
      // they then stand: 400 - 300 = 100 more, by 70 and 230 of shortfall.
      {"a later cell over the same columns gives only what is still lacking",
       {{{1, 1}, {1, 1}}, {{2, 1}}, {{2, 1}}},
       {{50, 100, -1}, {100, 300, -1}, {300, 600, -1}, {400, 400, -1}},
       {0, 0}, {103, 297}, {150, 450}},
      // Row 0: a cell, then one over columns 1 and 2; row 1: one over
      // columns 0 and 1, then a cell. Columns 0 and 2 are measured first;
      // column 1 then takes what both wide cells still lack, the larger.
      {"a column only wide cells start in takes what they lack",
       {{{1, 1}, {2, 1}}, {{2, 1}, {1, 1}}},
       {{40, 40, -1}, {200, 300, -1}, {100, 100, -1}, {30, 60, -1}},
       {0, 0, 0}, {40, 170, 30}, {40, 240, 60}},
      {"a cell that fits its columns changes nothing",
       {{{1, 1}, {1, 1}}, {{2, 1}}},
       {{50, 100, -1}, {100, 300, -1}, {120, 200, -1}},
       {0, 0}, {50, 100}, {100, 300}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TTableGrid G;
    for (const auto &R : C.Rows) G.AddRow(R);
    G.RemoveEmpty();
    ASSERT_EQ(G.Cells.size(), C.Cells.size());
    const TColumnWidths W = MeasureColumnWidths(G, C.Cells);
    EXPECT_EQ(W.Spec, C.Spec);
    EXPECT_EQ(W.Min, C.Min);
    EXPECT_EQ(W.Pref, C.Pref);
  }
}

TEST(TableGrid, ACellOverTwoRowsGrowsThemInProportion) {
  // Rows of 10 and 30; a cell over both needs 80: 40 more, 10 and 30 of it.
  EXPECT_EQ(RowHeights(2, {{0, 1, 10}, {1, 1, 30}, {0, 2, 80}}), (std::vector<int>{20, 60}));
  // One that fits changes nothing; empty rows are 1 high.
  EXPECT_EQ(RowHeights(3, {{0, 1, 10}, {1, 1, 30}, {0, 2, 20}}), (std::vector<int>{10, 30, 1}));
}

TEST(TableGrid, RandomTablesKeepTheCapsAndAConsistentGrid) {
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 200; ++Round) {
    TTableGrid G;
    const int Rows = 1 + static_cast<int>(Rng() % 30);
    for (int R = 0; R < Rows; ++R) {
      Row Cells;
      const int N = static_cast<int>(Rng() % 8);
      for (int C = 0; C < N; ++C)
        Cells.push_back({static_cast<int>(Rng() % 7) - 1 + (Rng() % 50 == 0 ? 400 : 0), static_cast<int>(Rng() % 5)});
      G.AddRow(Cells);
    }
    G.RemoveEmpty();
    ASSERT_LE(G.ColsCount(), TTableGrid::kMaxCols);
    for (std::size_t I = 0; I < G.Cells.size(); ++I) {
      const TGridCell &C = G.Cells[I];
      ASSERT_GE(C.ColSpan, 1);
      ASSERT_LE(C.ColSpan, 100);
      ASSERT_GE(C.RowSpan, 1);
      ASSERT_LE(C.Row + C.RowSpan, G.RowsCount()) << Round;
      ASSERT_EQ(G.At(C.Row, C.Col), static_cast<int>(I) + 1) << Round;
    }
    // Measured, every cell's minimum fits in its columns' minimums.
    std::vector<TCellWidths> Widths;
    for (std::size_t I = 0; I < G.Cells.size(); ++I) {
      const int Mi = 1 + static_cast<int>(Rng() % 200);
      Widths.push_back({Mi, Mi + static_cast<int>(Rng() % 300), Rng() % 3 == 0 ? static_cast<int>(Rng() % 400) : -1});
    }
    const TColumnWidths W = MeasureColumnWidths(G, Widths);
    ASSERT_EQ(static_cast<int>(W.Min.size()), G.ColsCount());
    for (std::size_t K = 0; K < W.Min.size(); ++K) ASSERT_GE(W.Pref[K], std::max(W.Min[K], W.Spec[K])) << Round;
    for (std::size_t I = 0; I < G.Cells.size(); ++I) {
      const TGridCell &C = G.Cells[I];
      int Sum = 0;
      for (int K = C.Col; K < std::min(G.ColsCount(), C.Col + C.ColSpan); ++K) Sum += W.Min[static_cast<std::size_t>(K)];
      ASSERT_GE(Sum, Widths[I].MinWidth) << Round << " cell " << I;
    }
  }
  // Beyond 1,000 columns and 10,000 rows cells are dropped.
  TTableGrid Big;
  Big.AddRow(Row(1200, {1, 1}));
  EXPECT_EQ(Big.ColsCount(), TTableGrid::kMaxCols);
  EXPECT_EQ(Big.Dropped, 200);
  TTableGrid Tall;
  for (int R = 0; R < 10005; ++R) Tall.AddRow({{1, 1}});
  EXPECT_EQ(Tall.RowsCount(), TTableGrid::kMaxRows);
  EXPECT_EQ(Tall.Dropped, 5);
}

}  // namespace
}  // namespace render
