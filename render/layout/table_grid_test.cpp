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

TEST(TableGrid, ColumnWidthsInAutomaticLayout) {
  struct TCase {
    const char *What;
    std::vector<int> Spec, Min, Pref;
    std::vector<double> Percent;
    int Space;
    bool Stated;
    std::vector<int> Want;
  };
  const std::vector<TCase> Cases = {
      // 100 beyond the minimums of 150, shared by what the preferred widths exceed them (50 and 200).
      {"between the sums of minimums and preferred widths", {0, 0}, {50, 100}, {100, 300}, {}, 250, false, {70, 180}},
      {"room for the preferred widths", {0, 0}, {50, 100}, {100, 300}, {}, 500, false, {100, 300}},
      {"less room than the minimums", {0, 0}, {50, 100}, {100, 300}, {}, 120, false, {50, 100}},
      {"a width in pixels wins over the content", {200, 0}, {50, 100}, {400, 300}, {}, 600, false, {200, 300}},
      {"a width in pixels under the minimum", {20, 0}, {50, 100}, {60, 300}, {}, 600, false, {50, 300}},
      // A stated width of 600: the columns reach their preferred widths and
      // the 390 left goes by those widths, 180 and 24.
      {"a receipt's narrow price column", {0, 0}, {60, 24}, {180, 24}, {}, 594, true, {525, 69}},
      {"the pixels first, the rest by preferred widths",
       {200, 0, 0}, {50, 20, 20}, {60, 100, 300}, {}, 600, true, {200, 100, 300}},
      {"all given: the room beyond their widths by their widths", {100, 200}, {50, 20}, {100, 300}, {}, 400, true,
       {133, 267}},
      {"given widths that do not fit share the room by what they lack",
       {300, 100, 0}, {10, 10, 30}, {10, 10, 90}, {}, 230, true, {148, 52, 30}},
      {"a stated width under the minimums", {0, 0}, {150, 100}, {150, 100}, {}, 200, true, {150, 100}},
      {"a percentage takes its share first", {0, 0}, {20, 20}, {50, 300}, {25, 0}, 400, true, {100, 300}},
      // 50 % of the table must hold the other column's 100: a table of 200.
      {"a percentage widens an automatic table", {0, 0}, {20, 20}, {50, 100}, {50, 0}, 800, false, {100, 100}},
      {"percentages count up to 100 in all", {0, 0}, {20, 20}, {50, 100}, {80, 80}, 300, true, {240, 60}},
      {"a percentage larger than the room", {0, 0}, {20, 20}, {50, 100}, {100, 0}, 300, true, {280, 20}},
      {"percentages under the room share the rest by them", {0, 0}, {10, 10}, {20, 20}, {20, 40}, 300, true,
       {100, 200}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TColumnWidths W{C.Spec, C.Min, C.Pref, C.Percent};
    EXPECT_EQ(AutoColumnWidths(W, C.Space, C.Stated), C.Want);
  }
  // The room the columns prefer: their preferred widths, more for a
  // percentage of the table that its column or the others need.
  EXPECT_EQ(PreferredColumnsWidth({{200, 0}, {50, 100}, {400, 300}, {}}), 500);
  EXPECT_EQ(PreferredColumnsWidth({{0, 0}, {20, 20}, {50, 100}, {50, 0}}), 200);
  EXPECT_EQ(PreferredColumnsWidth({{0, 0}, {20, 20}, {100, 10}, {20, 0}}), 500);
  // As wide as can be: a tiny percentage, or all of it beside another column.
  EXPECT_EQ(PreferredColumnsWidth({{0}, {1}, {10}, {0.0001}}), 1000000);
  EXPECT_EQ(PreferredColumnsWidth({{0, 0}, {10, 10}, {10, 10}, {100, 0}}), 1000000);
  // Not scaled (a table in a cell): the preferred widths alone.
  EXPECT_EQ(PreferredColumnsWidth({{0, 0}, {10, 10}, {10, 10}, {100, 0}}, false), 20);
  EXPECT_EQ(AutoColumnWidths({{0, 0}, {20, 20}, {50, 100}, {50, 0}}, 800, false, false), (std::vector<int>{75, 75}));
}

TEST(TableGrid, ColumnWidthsInFixedLayout) {
  EXPECT_EQ(FixedColumnWidths({100, 0}, 300), (std::vector<int>{100, 200}));
  EXPECT_EQ(FixedColumnWidths({100, 50}, 301), (std::vector<int>{176, 125}));
  EXPECT_EQ(FixedColumnWidths({200, 200, 0}, 300), (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(FixedColumnWidths({0, 0, 0}, 100), (std::vector<int>{34, 33, 33}));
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

TEST(TableGrid, PercentagesOfCellsOverSeveralColumnsGoToTheColumnsWithoutOne) {
  // Row 0: 30 %, none, none; row 1: 50 % over columns 0 and 1; row 2: 60 %
  // over columns 1 and 2; row 3: 80 % over all three, which already have
  // more; row 4: a percentage beyond 100 counts as 100 and finds no column
  // without one.
  TTableGrid G;
  const std::vector<Row> Rows = {{{1, 1}, {1, 1}, {1, 1}}, {{2, 1}, {1, 1}}, {{1, 1}, {2, 1}}, {{3, 1}}, {{3, 1}}};
  for (const Row &R : Rows) G.AddRow(R);
  G.RemoveEmpty();
  const std::vector<TCellWidths> Cells = {{10, 10, -1, 30}, {10, 100, -1, 0}, {10, 300, -1, 0}, {10, 10, -1, 50},
                                          {10, 10, -1, 0},  {10, 10, -1, 0},  {10, 10, -1, 60}, {10, 10, -1, 80},
                                          {10, 10, -1, 250}};
  ASSERT_EQ(G.Cells.size(), Cells.size());
  const TColumnWidths W = MeasureColumnWidths(G, Cells);
  EXPECT_EQ(W.Percent, (std::vector<double>{30, 20, 40}));
  EXPECT_EQ(W.Pref, (std::vector<int>{10, 100, 300}));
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
