#pragma once
// The grid of a table: where each cell starts, which places its row and
// column spans cover, the columns and rows no cell starts in taken out;
// and the arithmetic of its layout: the columns' widths in automatic and
// fixed layout and the rows' heights with cells spanning several rows.

#include <cstddef>
#include <vector>

namespace render {

// Grid entries besides cells (numbered from 1 in the order they were put).
enum TGridMark : int {
  gmNone = 0,
  gmLeftSpan = -1,    // covered by a cell to the left in the same row
  gmUpSpan = -2,      // covered by a cell above
  gmCornerRows = -3,  // the bottom-right place of a cell of several rows
  gmCornerCols = -4,  // the last place of a cell of several columns in one row
};

struct TGridCell {
  int Row = 0, Col = 0, ColSpan = 1, RowSpan = 1;
};

class TTableGrid {
public:
  // A table's size is capped: cells beyond are dropped (and counted).
  static constexpr int kMaxCols = 1000, kMaxRows = 10000, kMaxSpan = 100;
  // One row of cells, each with its COLSPAN and ROWSPAN as given (clamped to 1..100).
  void AddRow(const std::vector<std::pair<int, int>> &Spans);
  // Takes out the columns and rows no cell starts in; the spans that covered them shrink.
  void RemoveEmpty();
  int RowsCount() const { return static_cast<int>(Lines.size()); }
  int ColsCount() const;
  int At(int Row, int Col) const;
  std::vector<std::vector<int>> Lines;
  std::vector<TGridCell> Cells;
  int Dropped = 0;

private:
  std::size_t NextRow = 0;
  void RemoveColumn(int Col);
  void RemoveRow(int Row);
};

// What one cell of the grid asks of its columns: its minimum and preferred
// widths (each at least 1), its width in pixels (-1 when none) and its
// width in percent of the table's (0 when none).
struct TCellWidths {
  int MinWidth = 1, MaxWidth = 1, UserWidth = -1;
  double Percent = 0;
};
// The columns' specified (0: none), minimum and preferred widths and their
// percentages (0: none), from the cells (in the order of Grid.Cells). Cells
// of one column give theirs; a cell over several columns gives what its
// columns lack once they are measured, spread first up to the columns'
// other widths and then in proportion to the columns' own widths; its
// percentage beyond its columns' own goes to those of them without one, in
// proportion to their preferred widths.
struct TColumnWidths {
  std::vector<int> Spec, Min, Pref;
  std::vector<double> Percent;
};
TColumnWidths MeasureColumnWidths(const TTableGrid &Grid, const std::vector<TCellWidths> &Cells);

// Amount shared in proportion to Weights (all positive in sum), the first
// of the largest weights taking what integer division leaves.
std::vector<int> ShareByWeight(int Amount, const std::vector<int> &Weights);
// The room the columns of an automatic table ask for side by side: the sum
// of their preferred widths (a column of a width in pixels prefers that
// width, or its minimum when larger); Scaled, more when a column of a
// percentage needs a wider table for its preferred width to be that share
// of it, or the columns without one need it for theirs to fill what the
// percentages leave. A table inside a table's cell is not scaled: its
// percentages share the room it gets without asking for more, as in
// browsers.
int PreferredColumnsWidth(const TColumnWidths &W, bool Scaled = true);
// Automatic layout: the columns' widths in Space, the room for the columns
// beside their spacing. Stated: the table's width is given, and the
// columns fill Space; else they take their preferred room (Scaled as
// above), at most Space.
// Never less than the minimums. In the room, the columns of a percentage
// take that share of it first, those of a width in pixels that width, and
// the others grow from their minimums towards their preferred widths in
// proportion to the difference; what is left beyond every preferred width
// goes to the columns without a given width in proportion to their
// preferred widths (to the others when there are none).
std::vector<int> AutoColumnWidths(const TColumnWidths &W, int Space, bool Stated, bool Scaled = true);
// Fixed layout: the widths the first row gives (0: none) and the space the columns share.
std::vector<int> FixedColumnWidths(const std::vector<int> &Given, int Space);
// The rows' heights: every row at least 1, a cell of one row raising its
// row to its need, a cell of several rows spreading what its rows lack in
// proportion to their heights (shorter spans first).
struct TRowNeed {
  int Row = 0, RowSpan = 1, Need = 0;
};
std::vector<int> RowHeights(int Rows, const std::vector<TRowNeed> &Cells);

}  // namespace render
