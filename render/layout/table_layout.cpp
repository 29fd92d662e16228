// A table's cells laid out in its grid: the columns share the table's
// width by their cells' minimum and preferred widths, the rows are as high
// as their cells, the cells stand in their places with the spacing between.

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "foundation/report_except.h"
#include "platform/utf.h"
#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/table_grid.h"

namespace render {

namespace {

// An integer attribute of a cell or table; Default when absent or not a number.
int IntAttr(const TCssTag *Css, std::string_view Name, int Default) {
  const std::u16string V = TCssDriver::AttrW(Css, Name);
  if (V.empty()) return Default;
  const std::string A(V.begin(), V.end());
  char *End = nullptr;
  const long N = std::strtol(A.c_str(), &End, 10);
  if (End == A.c_str()) return Default;
  return static_cast<int>(std::clamp<long>(N, -1000000, 1000000));
}

}  // namespace

bool TFormatBox::LayOutTableCells() {
  // The cells by row, in document order; a row is the element around its cells.
  std::vector<std::vector<TFormatBox *>> Rows;
  const TCssTag *RowTag = nullptr;
  for (const auto &O : Objs) {
    if (O->FormatType() != fotFormatCell) continue;
    auto *Cell = static_cast<TFormatBox *>(O.get());
    const TCssTag *R = Cell->CssTag ? Cell->CssTag->CssParent : nullptr;
    if (Rows.empty() || R != RowTag) Rows.emplace_back();
    RowTag = R;
    Rows.back().push_back(Cell);
  }
  if (Rows.empty()) return false;
  TTableGrid G;
  std::vector<TFormatBox *> Placed;  // the grid's cells in order
  for (const auto &Row : Rows) {
    std::vector<std::pair<int, int>> Spans;
    for (TFormatBox *C : Row) Spans.push_back({IntAttr(C->CssTag, "COLSPAN", 1), IntAttr(C->CssTag, "ROWSPAN", 1)});
    const std::size_t Before = G.Cells.size();
    G.AddRow(Spans);
    for (std::size_t i = 0; i < G.Cells.size() - Before; ++i) Placed.push_back(Row[i]);
  }
  if (G.Dropped > 0)
    WriteExLog(u"TableLayout", Utf8ToUtf16(std::to_string(G.Dropped) + " cells beyond the size cap dropped"));
  G.RemoveEmpty();
  const int N = G.ColsCount(), R = G.RowsCount();
  const int Space = std::max(0, IntAttr(CssTag, "CELLSPACING", 2));
  const int Pad = std::max(0, IntAttr(CssTag, "CELLPADDING", 1));
  const int Border = std::max(0, IntAttr(CssTag, "BORDER", 0));
  // The columns' minimum and preferred widths: a cell of one column gives
  // its own; a wider cell's excess is shared equally by its columns.
  std::vector<int> Min(static_cast<std::size_t>(N), 0), Pref(static_cast<std::size_t>(N), 0);
  for (int Pass = 0; Pass < 2; ++Pass)
    for (std::size_t i = 0; i < G.Cells.size(); ++i) {
      const TGridCell &C = G.Cells[i];
      if ((C.ColSpan == 1) != (Pass == 0)) continue;
      const int Mi = std::max(1, Placed[i]->GetMaxLineWidth()), Ma = std::max(Mi, Placed[i]->GetMaxWidth());
      const auto From = Min.begin() + C.Col, To = From + C.ColSpan;
      const int Inner = (C.ColSpan - 1) * Space;
      const int HaveMi = std::accumulate(From, To, 0) + Inner;
      const int HaveMa = std::accumulate(Pref.begin() + C.Col, Pref.begin() + C.Col + C.ColSpan, 0) + Inner;
      for (int k = 0; k < C.ColSpan; ++k) {
        const std::size_t Col = static_cast<std::size_t>(C.Col + k);
        if (Mi > HaveMi) Min[Col] += (Mi - HaveMi) / C.ColSpan + (k < (Mi - HaveMi) % C.ColSpan ? 1 : 0);
        if (Ma > HaveMa) Pref[Col] += (Ma - HaveMa) / C.ColSpan + (k < (Ma - HaveMa) % C.ColSpan ? 1 : 0);
      }
    }
  for (int k = 0; k < N; ++k) Pref[static_cast<std::size_t>(k)] = std::max(Pref[static_cast<std::size_t>(k)], Min[static_cast<std::size_t>(k)]);
  const int Room = std::max(0, WidthForObjects - (N + 1) * Space);
  std::vector<int> W = AutoColumnWidths(Min, Pref, {}, Room);
  if (BoxWidth.typbw != fsError && N > 0) {
    // A table of a given width fills it: what the columns leave goes to them
    // in proportion to their preferred widths, the widest taking the rest.
    const int Extra = Room - std::accumulate(W.begin(), W.end(), 0);
    if (Extra > 0) {
      const std::vector<int> Add = ShareByWeight(Extra, Pref);
      for (std::size_t k = 0; k < W.size(); ++k) W[k] += Add[k];
    }
  }
  std::vector<int> ColX(static_cast<std::size_t>(N) + 1, LeftForObj() + Space);
  for (int k = 0; k < N; ++k) ColX[static_cast<std::size_t>(k) + 1] = ColX[static_cast<std::size_t>(k)] + W[static_cast<std::size_t>(k)] + Space;
  // Each cell laid out at its width, then the rows' heights.
  const int Top0 = YinLine;
  std::vector<TRowNeed> Needs;
  const int Overhead = 2 * (Pad + Border) + Space;
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const TGridCell &C = G.Cells[i];
    TFormatBox *Cell = Placed[i];
    Cell->FixedWidth = ColX[static_cast<std::size_t>(C.Col + C.ColSpan)] - Space - ColX[static_cast<std::size_t>(C.Col)];
    YinLine = Top0;
    Cell->Reformat(true);
    Needs.push_back({C.Row, C.RowSpan, std::max(0, Cell->ContentHeight - (C.RowSpan - 1) * Overhead)});
  }
  const std::vector<int> H = RowHeights(R, Needs);
  std::vector<int> RowY(static_cast<std::size_t>(R) + 1, Top0 + Space);
  for (int r = 0; r < R; ++r) RowY[static_cast<std::size_t>(r) + 1] = RowY[static_cast<std::size_t>(r)] + H[static_cast<std::size_t>(r)] + Space;
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const TGridCell &C = G.Cells[i];
    TFormatBox *Cell = Placed[i];
    Cell->Left = ColX[static_cast<std::size_t>(C.Col)];
    Cell->Top = RowY[static_cast<std::size_t>(C.Row)];
    Cell->VisHeight = RowY[static_cast<std::size_t>(C.Row + C.RowSpan)] - Space - Cell->Top;
    Cell->ContentHeight = std::max(Cell->ContentHeight, Cell->VisHeight);
  }
  // Cells the grid dropped take no room.
  for (const auto &O : Objs)
    if (O->FormatType() == fotFormatCell && std::find(Placed.begin(), Placed.end(), O.get()) == Placed.end()) {
      auto *Cell = static_cast<TFormatBox *>(O.get());
      Cell->VisWidth = Cell->VisHeight = Cell->ContentWidth = Cell->ContentHeight = 0;
    }
  YinLine = RowY[static_cast<std::size_t>(R)];
  LastBottomMargin = 0;
  MaxObjWidth = 0;
  WidenTo(ColX[static_cast<std::size_t>(N)] - LeftForObj());
  return true;
}

}  // namespace render
