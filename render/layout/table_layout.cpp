// A table's cells laid out in its grid: the columns share the table's
// width by their cells' minimum and preferred widths and the widths they
// are given (or, in fixed layout, by the first row), the rows are as high
// as their cells, the cells stand in their places with the spacing between
// and their content aligned vertically; a floating table reserves its
// rectangle in its flow root.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "foundation/report_except.h"
#include "platform/utf.h"
#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/table_grid.h"

namespace render {

namespace {

// An integer attribute of a cell; Default when absent or not a number.
int IntAttr(const TCssTag *Css, std::string_view Name, int Default) {
  if (!Css) return Default;
  const std::u16string V = TCssDriver::AttrW(Css, Name);
  if (V.empty()) return Default;
  const std::string A(V.begin(), V.end());
  char *End = nullptr;
  const long N = std::strtol(A.c_str(), &End, 10);
  if (End == A.c_str()) return Default;
  return static_cast<int>(std::clamp<long>(N, -1000000, 1000000));
}

int RoundEven(double V) { return static_cast<int>(std::nearbyint(V)); }

std::size_t Z(int I) { return static_cast<std::size_t>(I); }

// The cells in the grid: where each stands, the grid's cells in order.
struct TTableShape {
  TTableGrid G;
  std::vector<TFormatCell *> Placed;
};

}  // namespace

// The grid built from the cells, rows following the row elements, and the
// columns' measured widths.
struct TTableLayouter {
  static void Build(const TFormatTable &T, TTableShape &Sh) {
    std::vector<std::vector<TFormatCell *>> Rows;
    const TCssTag *RowTag = nullptr;
    for (const auto &O : T.Objs) {
      if (O->FormatType() != fotFormatCell) continue;
      auto *Cell = static_cast<TFormatCell *>(O.get());
      Cell->InGrid = false;
      if (Rows.empty() || Cell->Row != RowTag) Rows.emplace_back();
      RowTag = Cell->Row;
      Rows.back().push_back(Cell);
    }
    for (const auto &Row : Rows) {
      std::vector<std::pair<int, int>> Spans;
      for (TFormatCell *C : Row) Spans.push_back({IntAttr(C->CssTag, "COLSPAN", 1), IntAttr(C->CssTag, "ROWSPAN", 1)});
      if (Row.front()->Implicit && Row.size() == 1) Spans.back() = {1, 1};
      const std::size_t Before = Sh.G.Cells.size();
      Sh.G.AddRow(Spans);
      for (std::size_t i = 0; i < Sh.G.Cells.size() - Before; ++i) Sh.Placed.push_back(Row[i]);
    }
    Sh.G.RemoveEmpty();
    for (std::size_t i = 0; i < Sh.Placed.size(); ++i) {
      TFormatCell *C = Sh.Placed[i];
      const TGridCell &G = Sh.G.Cells[i];
      C->InGrid = true;
      C->CellLine = G.Row;
      C->CellRow = G.Col;
      C->ColSpan = G.ColSpan;
      C->RowSpan = G.RowSpan;
    }
  }

  // The columns' specified, minimum and preferred widths and their
  // percentages from their cells' content and widths: a width in pixels
  // specifies a column's width, a percentage its share of the table's. A
  // cell's own width is no minimum, as in browsers: only its content cannot
  // be narrower, so a table of a stated width keeps it (its border box)
  // when its cells state as much or more.
  static void Measure(const TFormatTable &T, const TTableShape &Sh) {
    std::vector<TCellWidths> Cells;
    Cells.reserve(Sh.Placed.size());
    for (std::size_t i = 0; i < Sh.Placed.size(); ++i) {
      const TFormatCell *Cell = Sh.Placed[i];
      // A cell over several columns has the spacing between them besides their widths.
      const int Between = std::max(0, Sh.G.Cells[i].ColSpan - 1) * std::max(0, T.CellSpace);
      const int Mi = std::max(1, Cell->GetContentLineWidth() - Between);
      const int Ma = std::max(Mi, Cell->GetMaxWidth() - Between);
      int User = Cell->BoxWidth.typbw == fsPX && T.Ctx
                     ? T.Ctx->deltaX(RoundEven(Cell->BoxWidth.value)) + Cell->WidthFrame
                     : -1;
      if (User > 0) User = std::max(1, User - Between);
      const double Percent = Cell->BoxWidth.typbw == fsPercent ? Cell->BoxWidth.value : 0;
      Cells.push_back({Mi, Ma, User, Percent});
    }
    TColumnWidths W = MeasureColumnWidths(Sh.G, Cells);
    // A column's COL (or COLGROUP) width counts as its cells' do: the larger wins.
    for (std::size_t k = 0; k < W.Spec.size() && k < T.ColumnsGiven.size(); ++k) {
      const TLenght &L = T.ColumnsGiven[k];
      if (L.typbw == fsPX && T.Ctx) {
        W.Spec[k] = std::max(W.Spec[k], T.Ctx->deltaX(RoundEven(L.value)));
        W.Pref[k] = std::max(W.Pref[k], W.Spec[k]);
      } else if (L.typbw == fsPercent && k < W.Percent.size()) {
        W.Percent[k] = std::max(W.Percent[k], std::clamp(L.value, 0.0, 100.0));
      }
    }
    T.ColWU = std::move(W.Spec);
    T.ColWMi = std::move(W.Min);
    T.ColWMa = std::move(W.Pref);
    T.ColWPct = std::move(W.Percent);
    T.Measured = true;
  }

  static TColumnWidths Columns(const TFormatTable &T) { return {T.ColWU, T.ColWMi, T.ColWMa, T.ColWPct}; }

  // Percentages widen a table only outside table cells.
  static bool Scaled(const TFormatTable &T) {
    for (const TFormatBox *B = T.Parent; B; B = B->Parent)
      if (B->FormatType() == fotFormatCell) return false;
    return true;
  }
};

bool TFormatTable::HasCells() const {
  return std::any_of(Objs.begin(), Objs.end(), [](const auto &O) { return O->FormatType() == fotFormatCell; });
}

void TFormatTable::MeasureColumns() const {
  if (Measured) return;
  TTableShape Sh;
  TTableLayouter::Build(*this, Sh);
  TTableLayouter::Measure(*this, Sh);
}

int TFormatTable::OuterWidth(const std::vector<int> &Cols) const {
  const int N = static_cast<int>(Cols.size());
  return std::accumulate(Cols.begin(), Cols.end(), 0) + (N + 1) * CellSpace + SummBordPaddMargX();
}

int TFormatTable::GetMaxLineWidth() const {
  if (!HasCells()) return TFormatBox::GetMaxLineWidth();
  MeasureColumns();
  int W = OuterWidth(ColWMi);
  if (BoxWidth.typbw == fsPX && Ctx) W = std::max(W, Ctx->deltaX(RoundEven(BoxWidth.value)));
  return std::max(0, W);
}

int TFormatTable::GetMaxWidth() const {
  if (!HasCells()) return TFormatBox::GetMaxWidth();
  MeasureColumns();
  const int N = static_cast<int>(ColWMa.size());
  int W = PreferredColumnsWidth(TTableLayouter::Columns(*this), TTableLayouter::Scaled(*this)) + (N + 1) * CellSpace +
          SummBordPaddMargX();
  if (BoxWidth.typbw == fsPX && Ctx) W = std::min(W, Ctx->deltaX(RoundEven(BoxWidth.value)));
  return std::max({0, W, GetMaxLineWidth()});
}

void TFormatTable::Reformat(bool All, bool KeepPlace) {
  // What a taller table gave the boxes around it is not taken back here.
  struct TShrinkCheck {
    TFormatTable &Table;
    const int OldHeight;
    ~TShrinkCheck() {
      if (Table.Ctx && Table.ContentHeight < OldHeight) Table.Ctx->StaleHeights = true;
    }
  } shrinkCheck{*this, ContentHeight};
  TFormatBox *P = Parent;
  const bool Floating = Float != 0 && P && All && HasCells();
  const int ParentY = P ? P->YinLine : 0, ParentMargin = P ? P->LastBottomMargin : 0;
  TFormatLine *ParentLine = P ? P->CurLine : nullptr;
  const bool ParentSpace = P ? P->LastSpace : true;
  if (Float != 0 && P && !Floating) {
    // Not laid out yet: it takes no room, and the line it stands in goes on.
    const int ParentHeight = P->ContentHeight;
    TFormatBox::Reformat(All, KeepPlace);
    // The room its box took for a moment is not given back here.
    if (Ctx && P->ContentHeight > ParentHeight) Ctx->StaleHeights = true;
    P->YinLine = ParentY;
    P->CurLine = ParentLine;
    P->LastBottomMargin = ParentMargin;
    P->LastSpace = ParentSpace;
    return;
  }
  if (Floating) {
    // A floating table's old rectangle is no obstacle to its own placing.
    TFormatBox *Root = P->FlowRoot();
    std::erase_if(Root->Floats, [this](const TLayoutFloat &F) { return F.Owner == this; });
    HasFloat = false;
  }
  TFormatBox::Reformat(All, KeepPlace);
  if (!Floating) return;
  const int Mb = BoxStyle ? BoxStyle->Margin.Bottom : 0, Mr = BoxStyle ? BoxStyle->Margin.Right : 0;
  const int Ml = BoxStyle ? BoxStyle->Margin.Left : 0, Mt = BoxStyle ? BoxStyle->Margin.Top : 0;
  // Beside the floats already there, at the side it floats to.
  const int SaveY = P->YinLine;
  P->YinLine = ParentY;
  int Avail = 0, X = 0, Y = 0;
  P->FindLinePos(VisWidth + Ml + Mr, ContentHeight + Mt + Mb, Float == 1, Avail, X, Y);
  P->YinLine = SaveY;
  Left = std::max(0, X + Ml);
  Top = Y + Mt;
  TFormatBox *Root = P->FlowRoot();
  int Fx = Left - Ml, Fy = Top - Mt;
  P->PosInBox(Root, Fx, Fy);
  FloatNil = TLayoutFloat{Fx, Fy, VisWidth + Ml + Mr, ContentHeight + Mt + Mb, Float == 1, this};
  HasFloat = true;
  Root->AddFloat(FloatNil, P);
  // The parent's content goes on beside it, where it was.
  P->YinLine = ParentY;
  P->CurLine = ParentLine;
  P->LastBottomMargin = ParentMargin;
  P->LastSpace = ParentSpace;
  P->MaxFloatY = std::max(P->MaxFloatY, Top + ContentHeight + Mb);
  P->CheckSize();
}

bool TFormatTable::LayOutCells() {
  if (!HasCells()) return false;
  TTableShape Sh;
  TTableLayouter::Build(*this, Sh);
  const TTableGrid &G = Sh.G;
  if (G.Dropped > 0)
    WriteExLog(u"TableLayout", Utf8ToUtf16(std::to_string(G.Dropped) + " cells beyond the size cap dropped"));
  const int N = G.ColsCount(), R = G.RowsCount();
  const int Space = CellSpace;
  // The cells are measured again at every layout: their content may have
  // changed width with the zoom or the window.
  TTableLayouter::Measure(*this, Sh);
  const std::vector<int> &Min = ColWMi;
  // Beside floats the table starts right of them and may be narrower.
  const int OwnFrame = SummBordPaddMargX() - (BoxStyle ? BoxStyle->Margin.Left + BoxStyle->Margin.Right : 0);
  int Content = WidthForObjects;
  // The width the table is aligned in: its parent's, less its margins.
  int AvailOuter = Parent ? Parent->WidthForObjects - (BoxStyle ? BoxStyle->Margin.Left + BoxStyle->Margin.Right : 0)
                          : CurWidth;
  int LeftPos = Parent ? Parent->LeftForObj() : 0;
  if (Parent && Float == 0) {
    TFormatBox *Root = Parent->FlowRoot();
    if (!Root->Floats.empty()) {
      const int MinOuter = (N + 1) * Space + std::accumulate(Min.begin(), Min.end(), 0) + OwnFrame;
      int Avail = 0, X = 0, Y = 0;
      const int SaveY = Parent->YinLine;
      Parent->YinLine = Top - (BoxStyle ? BoxStyle->Margin.Top : 0);
      Parent->FindLinePos(MinOuter, 10, true, Avail, X, Y);
      Parent->YinLine = SaveY;
      if (Avail < AvailOuter + (BoxStyle ? BoxStyle->Margin.Left + BoxStyle->Margin.Right : 0)) {
        AvailOuter = Avail - (BoxStyle ? BoxStyle->Margin.Left + BoxStyle->Margin.Right : 0);
        LeftPos = X;
        Content = std::min(WidthForObjects, std::min(CurWidth, AvailOuter) - OwnFrame);
        Top = std::max(Top, Y + (BoxStyle ? BoxStyle->Margin.Top : 0));
      }
    }
  }
  const int Room = std::max(0, Content - (N + 1) * Space);
  std::vector<int> W;
  if (!TlayoutAuto) {
    // The columns' COL widths decide, then the first row: a cell of a width
    // in pixels gives it to its columns that have none.
    std::vector<int> Given(Z(N), 0);
    std::vector<bool> ByCol(Z(N), false);
    for (int k = 0; k < N && Z(k) < ColumnsGiven.size(); ++k)
      if (ColumnsGiven[Z(k)].typbw == fsPX && Ctx) {
        Given[Z(k)] = Ctx->deltaX(RoundEven(ColumnsGiven[Z(k)].value));
        ByCol[Z(k)] = true;
      }
    for (std::size_t i = 0; i < G.Cells.size(); ++i) {
      const TGridCell &C = G.Cells[i];
      if (C.Row != 0) continue;
      const TFormatCell *Cell = Sh.Placed[i];
      if (Cell->BoxWidth.typbw != fsPX || !Ctx) continue;
      const int Px = Ctx->deltaX(RoundEven(Cell->BoxWidth.value)) + Cell->WidthFrame;
      for (int k = 0; k < C.ColSpan; ++k)
        if (!ByCol[Z(C.Col + k)]) Given[Z(C.Col + k)] = Px / C.ColSpan;
    }
    W = FixedColumnWidths(Given, Room);
  } else {
    // A table of a given width fills it; one without takes what its columns
    // prefer, at most the room it has.
    W = AutoColumnWidths(TTableLayouter::Columns(*this), Room, BoxWidth.typbw != fsError,
                         TTableLayouter::Scaled(*this));
  }
  std::vector<int> ColX(Z(N) + 1, LeftForObj() + Space);
  for (int k = 0; k < N; ++k) ColX[Z(k) + 1] = ColX[Z(k)] + W[Z(k)] + Space;
  // Each cell laid out at its width, then the rows' heights.
  const int Top0 = YinLine;
  std::vector<TRowNeed> Needs;
  const int Overhead = BorColaps ? 2 * CellPad + BorderTab : 2 * (CellPad + BorderTab) + Space;
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const TGridCell &C = G.Cells[i];
    TFormatCell *Cell = Sh.Placed[i];
    Cell->FixedWidth = ColX[Z(C.Col + C.ColSpan)] - Space - ColX[Z(C.Col)];
    YinLine = Top0;
    Cell->Reformat(true);
    Needs.push_back({C.Row, C.RowSpan, std::max(0, Cell->ContentHeight - (C.RowSpan - 1) * Overhead)});
  }
  std::vector<int> H = RowHeights(R, Needs);
  // A table of a given height gives its rows what their content leaves.
  {
    const int Pv = BoxStyle ? BoxStyle->Padding.Top + BoxStyle->Padding.Bottom + BoxStyle->border.Top +
                                  BoxStyle->border.Bottom
                            : 0;
    const int Bottom = Top0 + Space + std::accumulate(H.begin(), H.end(), 0) + R * Space +
                       (BoxStyle ? BoxStyle->Padding.Bottom + BoxStyle->border.Bottom : 0);
    int Want = Pv;
    if (BoxHeight.typbw == fsPX && Ctx)
      Want = Ctx->deltaY(RoundEven(BoxHeight.value));
    else if (BoxHeight.typbw == fsPercent && Parent)
      Want = VisHeight;  // the generic layout made it that share of the parent
    if (R > 0 && Bottom < Want) {
      const int Diff = Want - Bottom;
      for (int r = 0; r < R; ++r) H[Z(r)] += Diff / R + (r < Diff % R ? 1 : 0);
    }
  }
  std::vector<int> RowY(Z(R) + 1, Top0 + Space);
  for (int r = 0; r < R; ++r) RowY[Z(r) + 1] = RowY[Z(r)] + H[Z(r)] + Space;
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const TGridCell &C = G.Cells[i];
    TFormatCell *Cell = Sh.Placed[i];
    Cell->Left = ColX[Z(C.Col)];
    Cell->Top = RowY[Z(C.Row)];
    const int Given = RowY[Z(C.Row + C.RowSpan)] - Space - Cell->Top;
    // The content stands at the top, the bottom or the middle of the space left.
    const int Pb = Cell->BoxStyle ? Cell->BoxStyle->Padding.Bottom + Cell->BoxStyle->border.Bottom : 0;
    const int Free = Given - Pb - std::max(Cell->YinLine, Cell->MaxFloatY);
    int Shift = 0;
    switch (Cell->Valign) {
      case VATtop: case VATtexttop: case VATsuper: break;
      case VATbottom: case VATtextbottom: case VATsub: Shift = Free; break;
      default: Shift = Free / 2; break;
    }
    if (Shift > 0) {
      for (auto &L : Cell->Lines) L->BegY += Shift;
      for (auto &O : Cell->Objs)
        if (O->IsBox()) static_cast<TFormatBox *>(O.get())->Top += Shift;
      for (auto &F : Cell->Floats) F.Top += Shift;
      for (auto &O : Cell->Objs)
        if (O->FormatType() == fotFormatFloat) {
          auto &Fl = static_cast<TFormatFloat &>(*O);
          if (Fl.fline) Fl.fline->BegY += Shift;
        }
    }
    Cell->VisHeight = Given;
    Cell->ContentHeight = std::max(Cell->ContentHeight, Given);
  }
  // Cells the grid dropped take no room.
  for (const auto &O : Objs)
    if (O->FormatType() == fotFormatCell && !static_cast<TFormatCell *>(O.get())->InGrid) {
      auto *Cell = static_cast<TFormatBox *>(O.get());
      Cell->VisWidth = Cell->VisHeight = Cell->ContentWidth = Cell->ContentHeight = 0;
    }
  YinLine = RowY[Z(R)];
  LastBottomMargin = 0;
  MaxObjWidth = 0;
  const int Outer = ColX[Z(N)] - LeftForObj();
  WidenTo(Outer);
  // Placed by its alignment in the width it has.
  if (Parent && Float == 0) {
    const int Ml = BoxStyle ? BoxStyle->Margin.Left : 0;
    const int Align = BoxStyle ? BoxStyle->TAlign : 0;
    if (Align == 1) Left = std::max(0, LeftPos + Ml + AvailOuter - VisWidth);
    else if (Align == 2 || Centred) Left = std::max(0, LeftPos + Ml + (AvailOuter - VisWidth) / 2);
    else Left = std::max(0, LeftPos + Ml);
  }
  return true;
}

}  // namespace render
