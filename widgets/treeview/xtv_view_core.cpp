/*
 * Keeps the scroll position, metrics and layout of a tree view with columns, and uses them for hit
 * testing, drawing and accessibility rectangles. Setters change one input, then refresh what
 * depends on it through CalcMetrics, CalcColExtent, RecountVisible and UpdateScrollBars. The
 * scroll position is the triple fTopRow, fLeftCol and fLeftColOffset, which SetTopLeftEx clamps
 * before storing. Geometry is worked out left to right from fLeftCol and mirrored only at the end
 * for right-to-left reading. Rows can differ in height, so distances come from fNodes
 * (RowsInHeight, MultiHeight) and not from multiplying by one row height.
 */
#include "widgets/treeview/xtv_view_core.h"

#include "widgets/treeview/xt_accessibility.h"

#include <algorithm>

namespace {

constexpr int kScrollBarSize = 16;

// The smallest shift that brings Value into the 16-bit scroll range.
int ScrollShift(std::int64_t Value) {
  int shift = 0;
  while ((Value >> shift) > 32767) ++shift;
  return shift;
}

}  // namespace

TXTreeViewCore::TXTreeViewCore(TTextMeasurer &Measurer)
    : fMeasurer(Measurer), fNodes(std::make_unique<TXTVNodes>()), fColumns(std::make_unique<TXTVColumns>(this)) {
  fNodes->SetView(this);
  FontChanged();
}

TXTreeViewCore::~TXTreeViewCore() = default;

// Takes ownership and ignores null, so fNodes is never replaced by an empty pointer. The
// multi-select option lives in fOptions and has to be handed to the new nodes before the layout is
// recalculated.
void TXTreeViewCore::SetNodes(std::unique_ptr<TXTVNodes> ANodes) {
  if (!ANodes) return;
  fNodes = std::move(ANodes);
  fNodes->SetMultiSelect(fOptions & xtoMultiSelect);
  fNodes->SetView(this);
  RecalcView();
}

void TXTreeViewCore::SetColumns(std::unique_ptr<TXTVColumns> AColumns) {
  // Null would leave the view without columns, and the identity test keeps the current object from
  // being moved onto itself.
  if (!AColumns || AColumns.get() == fColumns.get()) return;
  AColumns->ColumnsChanged();
  fColumns = std::move(AColumns);
  fColumns->SetView(this);
  fColumns->LoadColumns();
  // The old column index and pixel offset mean nothing for the new set of columns, so scrolling
  // restarts at the origin before RecalcView reads it.
  fTopRow = fLeftCol = fLeftColOffset = 0;
  RecalcView();
}

// Row heights cached for the old font are dropped before RecountVisible asks which rows fit, and
// CalcMetrics comes before it because the header height reduces the room for rows.
void TXTreeViewCore::FontChanged() {
  if (!fColumns || !fNodes) return;
  fColumns->FontChanged(fMeasurer, fFont);
  fNodes->InvalidateHeights();
  CalcMetrics();
  RecountVisible();
}

void TXTreeViewCore::SetFont(const TCanvasFont &Font) {
  fFont = Font;
  FontChanged();
}

void TXTreeViewCore::SetOptions(TXTVOptions Value) {
  fOptions = Value;
  fNodes->SetMultiSelect(Value & xtoMultiSelect);
  RecalcView();
}

void TXTreeViewCore::SetCheckboxes(bool Value) {
  fCheckboxes = Value;
  RecalcView();
}

void TXTreeViewCore::SetMaxAutoLevel(int Value) {
  fMaxAutoLevel = Value;
  RecalcView();
}

void TXTreeViewCore::SetShowHeader(bool Value) {
  fShowHeader = Value;
  // The header height must be current before RecalcView, which subtracts it from the client
  // height.
  CalcMetrics();
  RecalcView();
}

void TXTreeViewCore::SetRightToLeft(bool Value) {
  if (fRightToLeft == Value) return;
  fRightToLeft = Value;
  // Columns and rows keep their logical layout when the direction changes; only the horizontal
  // thumb position depends on it here, and rectangles are mirrored when they are used.
  UpdateScrollBars(true);
}

// Reflects a rectangle about the client width and swaps its sides so that Left stays below Right.
// In a 200-pixel client, 10..50 becomes 150..190, with the width unchanged.
TRect TXTreeViewCore::Mirrored(const TRect &R) const {
  if (!fRightToLeft) return R;
  return TRect{fClientWidth - R.Right, R.Top, fClientWidth - R.Left, R.Bottom};
}

void TXTreeViewCore::SetClientSize(int Width, int Height) {
  // Negative sizes become 0, which HasRoom reports as no room and which leaves a waiting jump in
  // place.
  fClientWidth = std::max(Width, 0);
  fClientHeight = std::max(Height, 0);
  RecalcView();
  // A jump asked for before the view had its size is made now.
  if (fPendingJump != pjNone && HasRoom()) {
    const bool centre = fPendingJump == pjCentre;
    // Cleared before the jump runs, so a later resize does not repeat it.
    fPendingJump = pjNone;
    if (centre)
      CentreView(false);
    else
      JumpInView(false);
  }
}

// The header counts against the height: a view no taller than its header has no room for rows.
bool TXTreeViewCore::HasRoom() const { return fClientWidth > 0 && fClientHeight - fHeaderHeight > 0; }

void TXTreeViewCore::CalcMetrics() {
  const int h = fMeasurer.Metrics(fFont).Height;
  // Row height is at least 12 and is rounded up to an even number: a font height of 9 gives 12,
  // and 15 gives 16. The header uses the unrounded font height.
  int row = std::max(h, 12);
  if (row % 2) ++row;
  fMinRowHeight = std::max(row, 2);
  fHeaderHeight = fShowHeader ? h + 2 * HeaderMargin() : 0;
}

// Finds the extra width column 0 needs for tree lines and check boxes. The depth counted is capped
// by fMaxAutoLevel, while Indent uses a node's full level: with a cap of 3, a node at level 5 is
// still indented five steps, but the column is widened by only three.
void TXTreeViewCore::CalcColExtent() {
  int extent = 0;
  if ((fOptions & xtoDrawTreeLines) && fMaxAutoLevel > 0)
    extent += TreeLineWidth() * std::min(fMaxAutoLevel, fNodes->MaxVisibleLevel());
  if (fCheckboxes) extent += CheckboxWidth();
  fColExtent = extent;
}

void TXTreeViewCore::RecalcView() {
  // Comes first because GetColWidth adds this extent to column 0, and both following steps measure
  // columns.
  CalcColExtent();
  RecountVisible();
  UpdateScrollBars(true);
}

void TXTreeViewCore::RecountVisible() {
  // Starts left of the client area by the scrolled-off part of the first column, so a column that
  // is only partly in view is still counted.
  int x = -fLeftColOffset;
  fVisibleCols = 0;
  for (int c = fLeftCol; c < fColumns->Count() && x < fClientWidth; ++c) {
    ++fVisibleCols;
    x += GetColWidth(c);
  }
  int fullHeight = 0;
  fVisibleRows = fNodes->RowsInHeight(fClientHeight - fHeaderHeight, fTopRow, fullHeight, fFullVisibleRows);
}

// Column 0 is wider on screen than its stored width by fColExtent. Code that sums stored widths
// has to add the extent once, as UpdateScrollBars and HorizontalScroll do.
int TXTreeViewCore::GetColWidth(int Col) const {
  return fColumns->GetWidth(Col) + (Col == 0 && fColumns->Count() > 0 ? fColExtent : 0);
}

// Takes the on-screen width, the inverse of GetColWidth: with an extent of 40, a width of 140 for
// column 0 is stored as 100. Anything narrower than the two header margins collapses to 0.
void TXTreeViewCore::SetColWidth(int Col, int Width) {
  if (Col == 0) Width -= fColExtent;
  if (Width < 2 * HeaderMargin()) Width = 0;
  fColumns->SetWidth(Col, Width);
  RecountVisible();
  UpdateScrollBars(true);
}

// Clamps all three parts of the scroll position, stores them and reports whether anything changed.
// The column is clamped before the offset because the offset limit depends on that column's width;
// one pixel of a column with any width stays in view.
bool TXTreeViewCore::SetTopLeftEx(int Col, int Row, int Offset) {
  Col = fColumns->Count() > 0 ? std::clamp(Col, 0, fColumns->Count() - 1) : 0;
  Offset = std::clamp(Offset, 0, std::max(GetColWidth(Col) - 1, 0));
  Row = fNodes->VisibleCount() > 0 ? std::clamp(Row, 0, fNodes->VisibleCount() - 1) : 0;
  if (Col == fLeftCol && Row == fTopRow && Offset == fLeftColOffset) return false;
  fLeftCol = Col;
  fTopRow = Row;
  fLeftColOffset = Offset;
  RecountVisible();
  // At row 0 the bars are rebuilt in full. Elsewhere, while bars are needed, only the thumb
  // positions move, and range, page and divisor keep their last values.
  UpdateScrollBars(Row == 0);
  return true;
}

int TXTreeViewCore::Indent(std::int32_t Node) {
  if (fColExtent <= 0 || !(fOptions & xtoDrawTreeLines) || fNodes->MaxVisibleLevel() <= 0) return 0;
  return fNodes->GetLevel(Node) * TreeLineWidth();
}

std::int32_t TXTreeViewCore::ItemAtPos(int X, int Y) {
  int rowOffset, row, colOffset, col;
  return ItemAtPos(X, Y, rowOffset, row, colOffset, col);
}

// Returns the node under a point, xthHeaderRow for the header, or -1 when no row is there. Col is
// resolved first, so header hits and empty space below the rows still report their column. In
// column 0, ColOffset may be replaced by a zone code such as xthCheckbox; otherwise it is measured
// from the start of the text.
std::int32_t TXTreeViewCore::ItemAtPos(int X, int Y, int &RowOffset, int &Row, int &ColOffset, int &Col) {
  Row = -1;
  Col = -1;
  ColOffset = 0;
  RowOffset = 0;
  // The column under the point, mirrored for right-to-left reading.
  int x = MirroredX(X) + fLeftColOffset, start = 0;
  for (int c = fLeftCol; c < fColumns->Count(); ++c) {
    const int w = GetColWidth(c);
    if (x >= start && x < start + w) {
      Col = c;
      ColOffset = x - start;
      break;
    }
    start += w;
  }
  if (Y < fHeaderHeight) {
    Row = xthHeaderRow;
    return xthHeaderRow;
  }
  std::int32_t node = -1;
  int y = fHeaderHeight;
  for (int r = fTopRow; r < fNodes->VisibleCount() && y <= Y; ++r) {
    const int h = fNodes->GetVisibleHeight(r);
    if (Y < y + h) {
      Row = r;
      RowOffset = Y - y;
      node = fNodes->GetVisibleItem(r);
      break;
    }
    y += h;
  }
  if (node > 0 && Col == 0) {
    // Column 0: indentation, check box, image, then the text.
    int off = ColOffset;
    const int indent = Indent(node);
    if (off < indent) {
      // Only the last indent step belongs to the expand box. With a line width of 20 and a node at
      // level 2, offsets 20 to 39 hit the box if the node has children, while 0 to 19 report
      // xthIndentColumn.
      if (off >= indent - TreeLineWidth() && fNodes->GetHasChildren(node)) {
        ColOffset = xthExpandBox;
      } else {
        Col = xthIndentColumn;
        ColOffset = 0;
      }
      return node;
    }
    // The parts are peeled off in the order DrawItem lays them out: indent, check box, image,
    // text. Changing the order or a width in one place only would make clicks miss what is drawn.
    off -= indent;
    if (fColExtent > 0 && fCheckboxes && fNodes->GetCheckbox(node)) {
      if (off < CheckboxWidth()) {
        ColOffset = xthCheckbox;
        return node;
      }
      off -= CheckboxWidth();
    }
    const int image = fColumns->GetImageWidth(node, fNodes->GetData(node));
    if (off < image) {
      ColOffset = xthImage;
      return node;
    }
    ColOffset = off - image;
  }
  return node;
}

// Turns an offset counted from the right, as ItemAtPos yields in right-to-left reading, into one
// counted from the left edge of the cell's content. With 100 pixels of content, offset 10 becomes
// 89. Column 0 first loses the same indent, check box and image widths that ItemAtPos removed.
// Negative offsets pass through unchanged.
int TXTreeViewCore::ContentOffset(std::int32_t Node, int Col, int ColOffset) {
  if (!fRightToLeft || ColOffset < 0 || Col < 0 || Col >= fColumns->Count()) return ColOffset;
  int width = GetColWidth(Col);
  if (Col == 0 && Node > 0) {
    width -= Indent(Node);
    if (fColExtent > 0 && fCheckboxes && fNodes->GetCheckbox(Node)) width -= CheckboxWidth();
    width -= fColumns->GetImageWidth(Node, fNodes->GetData(Node));
  }
  return std::max(width - 1 - ColOffset, 0);
}

// Packs the hit into one number: a positive value is a node, 0 is the view itself, and a negative
// value is a header column. Column 0 gives -1 and column 2 gives -3, so the first column cannot be
// confused with 0. Points outside the client area return false and leave ID untouched.
bool TXTreeViewCore::ItemIDFromScreenPos(int X, int Y, std::int32_t &ID) {
  if (X < 0 || Y < 0 || X >= fClientWidth || Y >= fClientHeight) return false;
  int rowOffset, row, colOffset, col;
  const std::int32_t node = ItemAtPos(X, Y, rowOffset, row, colOffset, col);
  if (node == xthHeaderRow)
    ID = col >= 0 ? -(col + 1) : 0;
  else
    ID = node > 0 ? node : 0;
  return true;
}

// Node 0 or below selects the header band, and a column out of range selects the full width. The
// result is empty for a row or column scrolled out of view. It is cut to the client area sideways
// but not at the bottom, unlike RowBand.
TRect TXTreeViewCore::ItemCellScreenRect(std::int32_t Node, int Column) {
  TRect band;
  if (Node <= 0) {
    band = TRect{0, 0, fClientWidth, fHeaderHeight};
  } else {
    const std::int32_t row = fNodes->VisibleIndex(Node);
    if (row < fTopRow || row >= fTopRow + fVisibleRows) return {};
    const int top = fHeaderHeight + fNodes->MultiHeight(fTopRow, row - fTopRow);
    band = TRect{0, top, fClientWidth, top + fNodes->GetVisibleHeight(row)};
  }
  if (Column < 0 || Column >= fColumns->Count()) return band;
  if (Column < fLeftCol) return {};
  int x = -fLeftColOffset;
  for (int c = fLeftCol; c < Column; ++c) x += GetColWidth(c);
  band.Left = std::max(x, 0);
  band.Right = std::min(x + GetColWidth(Column), fClientWidth);
  if (band.IsEmpty()) return {};
  return Mirrored(band);
}

// Decides which bars show and computes their scaled values. When all rows and columns fit and
// nothing is scrolled, both bars are reset, even if Full is false.
void TXTreeViewCore::UpdateScrollBars(bool Full) {
  const int count = fNodes->VisibleCount();
  int content = fColExtent;
  for (int c = 0; c < fColumns->Count(); ++c) content += fColumns->GetWidth(c);
  // Horizontal position in pixels from the start of column 0: the widths of the columns scrolled
  // off plus the offset into the first visible one.
  int hpos = fLeftColOffset;
  for (int c = 0; c < fLeftCol; ++c) hpos += GetColWidth(c);
  const int rowsHeight = fClientHeight - fHeaderHeight;
  int fullHeight = 0;
  std::int32_t fitting = 0;
  fNodes->RowsInHeight(rowsHeight, 0, fullHeight, fitting);
  const bool needed = fClientWidth < content || hpos > 0 || fTopRow > 0 || fitting < count;
  if (!needed) {
    fHScroll = TXTScrollData{};
    fVScroll = TXTScrollData{};
    return;
  }
  // The rows that fit from the end in the height a horizontal bar leaves.
  std::int32_t pageRows = 0;
  // A negative height makes RowsInHeight count upwards from the given row, here from the end of
  // the list.
  fNodes->RowsInHeight(-(rowsHeight - kScrollBarSize), count, fullHeight, pageRows);
  pageRows = std::max(pageRows, 1);
  // Each bar takes room from the other, so the vertical bar is judged first as if a horizontal one
  // were present. Content of 300 pixels fits a 310-pixel client alone, but not the 294 left beside
  // a vertical bar, so both appear. Without a horizontal bar, the vertical one is judged again
  // with the full height.
  bool vertical = !(fTopRow == 0 && pageRows >= count);
  const bool horizontal = !(content <= fClientWidth - (vertical ? kScrollBarSize : 0) && hpos == 0);
  if (!horizontal) vertical = !(fTopRow == 0 && fitting >= count);

  TXTScrollData v;
  if (vertical) {
    v.Visible = true;
    // With 100001 rows the divisor is 2 and Max is 25000. Row 40001 then gives position 10000,
    // which VerticalThumb turns back into row 40000, so dragging moves in steps of four rows.
    v.Divisor = ScrollShift(std::max(count - 1, 0));
    v.Max = std::max(count - 1, 0) >> v.Divisor;
    v.Pos = fTopRow >> v.Divisor;
    v.Page = pageRows >> v.Divisor;
    // A page as large as the range would leave the thumb no travel although the view is scrolled,
    // so the page is cut to just below the range.
    if (v.Page >= v.Max && fTopRow > 0) v.Page = std::max(v.Max - 1, 1);
  }
  TXTScrollData h;
  if (horizontal) {
    h.Visible = true;
    // Widened to 64 bits before adding, so the sum cannot overflow an int.
    h.Divisor = ScrollShift(static_cast<std::int64_t>(content) + 1 + fClientWidth);
    h.Max = (content + 1) >> h.Divisor;
    h.Page = fClientWidth >> h.Divisor;
    h.Pos = hpos >> h.Divisor;
    if (h.Max < h.Page) h.Max = (fLeftColOffset + fClientWidth + 1) >> h.Divisor;
    // Right-to-left reading counts from the other end: with Max 1000 and Page 200, position 100
    // becomes 700. HorizontalScroll applies the same formula to turn the thumb back.
    if (fRightToLeft) h.Pos = std::max(h.Max - h.Page - h.Pos, 0);
  }
  if (Full) {
    fVScroll = v;
    fHScroll = h;
  } else {
    fVScroll.Pos = v.Pos;
    fHScroll.Pos = h.Pos;
  }
}

void TXTreeViewCore::VerticalThumb(int Pos) { SetTopRow(Pos << fVScroll.Divisor); }

// Builds the glyph list for one row, with X relative to the start of the indent. An invalid node,
// or one with no children that takes the second branch, yields nothing. The node's own glyph sits
// in its last indent step, the one ItemAtPos treats as the expand box.
std::vector<TTreeLineGlyph> TXTreeViewCore::TreeLineGlyphs(std::int32_t Node, int RowHeight) {
  std::vector<TTreeLineGlyph> glyphs;
  if (!fNodes->GetValid(Node)) return glyphs;
  const int level = fNodes->GetLevel(Node);
  const bool kids = fNodes->GetHasChildren(Node), open = fNodes->GetExpanded(Node);
  const int w = TreeLineWidth();
  if (level > fNodes->FirstGroupLevel() && RowHeight < 64) {
    const bool last = fNodes->IsLast(Node);
    // The index combines two facts: 0 or 1 for a last sibling, plus 3 for closed or 6 for open
    // children. A last sibling with open children gets 7.
    int index = last ? 1 : 0;
    if (kids) index += open ? 6 : 3;
    glyphs.push_back({index, (level - 1) * w});
    // An ancestor with later siblings needs its line carried through this row, at that ancestor's
    // own step. For a node at level 3 whose level 2 parent is not the last sibling, glyph 9 is
    // added at one line width.
    for (std::int32_t a = fNodes->ParentOf(Node, 0); a > 0 && fNodes->GetLevel(a) > fNodes->FirstGroupLevel();
         a = fNodes->ParentOf(a, 0))
      if (!fNodes->IsLast(a)) glyphs.push_back({9, (fNodes->GetLevel(a) - 1) * w});
  } else if (kids) {
    glyphs.push_back({open ? 11 : 10, (level - 1) * w});
  }
  return glyphs;
}

// Prefers the background returned by Background() and falls back to the built-in one, which is
// tied to this view just before use.
TXTDrawBackground &TXTreeViewCore::Painter() {
  TXTDrawBackground *own = Background();
  if (own) return *own;
  fDefaultBackground.SetView(this);
  return fDefaultBackground;
}

void TXTreeViewCore::DrawHeader(TCanvas &Canvas, int Pressed, int Hot) {
  if (fHeaderHeight <= 0) return;
  const TRect band{0, 0, fClientWidth, fHeaderHeight};
  Painter().DrawEmptyColumnBackground(Canvas, band, band, clBtnFace);
  TCanvasFont font = fFont;
  font.Color = clBtnText;
  Canvas.SetFont(font);
  int x = -fLeftColOffset;
  for (int c = fLeftCol; c < fColumns->Count() && x < fClientWidth; ++c) {
    const int w = GetColWidth(c);
    if (w > 0) {
      TXTVDrawState state = fRightToLeft ? xdsRTL : 0;
      if (c == Pressed) state |= xdsDepressed;
      if (c == Hot) state |= xdsHotTrack;
      const TRect r = Mirrored(TRect{x, 0, x + w, fHeaderHeight});
      fColumns->DrawHeader(c, Canvas, r, state, r);
    }
    x += w;
  }
}

// Draws the requested rows that are also in view. The start height is summed from fTopRow, so a
// partial repaint lands exactly where a full one would.
void TXTreeViewCore::DrawRows(TCanvas &Canvas, int FirstRow, int Count, bool Focused) {
  FirstRow = std::max(FirstRow, fTopRow);
  const int last = std::min({FirstRow + Count, fTopRow + fVisibleRows, fNodes->VisibleCount()});
  int y = fHeaderHeight + fNodes->MultiHeight(fTopRow, FirstRow - fTopRow);
  for (int row = FirstRow; row < last; ++row) {
    const std::int32_t node = fNodes->GetVisibleItem(row);
    const int h = fNodes->GetHeight(node);
    const TRect band{0, y, fClientWidth, y + h};
    TColor back = Color();
    TXTVDrawState state = Focused ? xdsFocusOn : 0;
    if (fRightToLeft) state |= xdsRTL | xdsAlignRight;
    // Striping follows the row index and not the screen position, so a row keeps its shade while
    // scrolling. Selection comes later and replaces the mixed colour.
    if (row % 2 && RowContrast != 0) {
      back = MixColors(back, clHighlight, RowContrast / 100.0);
      state |= xdsOddRow;
    }
    TCanvasFont font = fFont;
    fNodes->SetShown(node, true);
    if (fNodes->GetSelected(node)) {
      back = Focused ? clHighlight : clBtnFace;
      font.Color = Focused ? clHighlightText : clBtnText;
      state |= xdsSelected;
    }
    if (fNodes->GetHasChildren(node)) state |= xdsHasChildren;
    if (fNodes->GetExpanded(node)) state |= xdsExpanded;
    if (node == fNodes->SelectedItem()) state |= xdsFocused;
    if (!fNodes->GetEnabled(node)) state |= xdsDisabled;
    // Each row is clipped to its band: the 64-pixel tree-line glyphs reach past it.
    Canvas.SetClipRect(band);
    Canvas.SetFont(font);
    TObject *data = fNodes->GetData(node);
    // Runs after SetFont, so canvas changes made by the columns are not overwritten by the row's
    // default font.
    fColumns->SetupCanvas(node, data, state, Canvas);
    const int endCol = fLeftCol + fVisibleCols - 1;
    fColumns->PreDrawItem(node, data, band, state, endCol, fLeftCol, band, Canvas);
    // DrawItem sets this only when it draws column 0; the max with 0 below covers the case where
    // it stays negative.
    int textOffset = -2;
    DrawItem(node, band, textOffset, state, endCol, fLeftCol, Canvas, back);
    fColumns->PostDrawItem(node, data, band, state, endCol, fLeftCol, band, Canvas);
    if (fColumns->DrawFocusRect() && (state & xdsFocused) && (state & xdsFocusOn)) {
      const int left = fLeftCol == 0 ? std::max(textOffset, 0) - fLeftColOffset : 0;
      const TRect m = Mirrored(TRect{left, band.Top, band.Right, band.Bottom});
      // Right and bottom edges are exclusive, so the frame is pulled in by one pixel to stay
      // inside the clip band.
      const TRect f{m.Left, m.Top, m.Right - 1, m.Bottom - 1};
      Canvas.Line(f.Left, f.Top, f.Right, f.Top, clWindowText);
      Canvas.Line(f.Left, f.Bottom, f.Right, f.Bottom, clWindowText);
      Canvas.Line(f.Left, f.Top, f.Left, f.Bottom, clWindowText);
      Canvas.Line(f.Right, f.Top, f.Right, f.Bottom, clWindowText);
    }
    y += h;
  }
  Canvas.ResetClip();
}

// Draws the cells from StartCol to EndCol of one row and reports where the text of column 0
// begins. A node with xtfFullRow gets a single cell reaching to the right edge, and drawing ends
// after it.
void TXTreeViewCore::DrawItem(std::int32_t Node, const TRect &R, int &TextOffset, TXTVDrawState State, int EndCol,
                              int StartCol, TCanvas &Canvas, TColor Back) {
  TObject *data = fNodes->GetData(Node);
  const bool fullRow = fNodes->GetFlags(Node) & xtfFullRow;
  int x = -fLeftColOffset;
  for (int c = fLeftCol; c < StartCol; ++c) x += GetColWidth(c);
  for (int c = StartCol; c <= EndCol && c < fColumns->Count(); ++c) {
    const int w = fullRow ? R.Right - x : GetColWidth(c);
    // The cell as laid out left to right; each part is mirrored as it is drawn.
    TRect cell{x, R.Top, x + w, R.Bottom};
    TXTVDrawState state = State;
    TColor back = Back;
    // While a drop target is set, hot tracking is not shown on any row; the target itself is drawn
    // as if selected and focused.
    if (DropTarget >= 0) {
      if (Node == DropTarget && fNodes->CanDisplayDropTarget(Node, nullptr)) {
        state |= xdsSelected | xdsFocused | xdsFocusOn;
        back = clHighlight;
      }
    } else if (Node == fNodes->GetVisibleItem(HotTrackRow) && c == HotTrackCol) {
      state |= xdsHotTrack;
    }
    Painter().DrawItemBackground(Canvas, Mirrored(cell), state, Mirrored(cell), back);
    if (c == 0) {
      // Column 0: tree lines, check box and image before the text.
      int left = cell.Left;
      const int indent = Indent(Node);
      if (indent > 0) {
        const TRect area = Mirrored(TRect{left, cell.Top, left + indent, cell.Bottom});
        Painter().FillRect(Canvas, area, area);
        if (!(fNodes->GetFlags(Node) & xtfNoLines))
          for (const TTreeLineGlyph &g : TreeLineGlyphs(Node, R.Height()))
            DrawTreeImage(Canvas, Mirrored(TRect{left + g.X, 0, left + g.X + TreeLineWidth(), 0}).Left, R.Top,
                          R.Height(), g.Index, fRightToLeft);
        left += indent;
      }
      if (fColExtent > 0 && fCheckboxes && fNodes->GetCheckbox(Node)) {
        DrawCheckImage(Canvas, Mirrored(TRect{left, cell.Top, left + CheckboxWidth(), cell.Bottom}),
                       fNodes->GetChecked(Node), fNodes->GetEnabled(Node));
        left += CheckboxWidth();
      }
      const int image = fColumns->GetImageWidth(Node, data);
      if (image > 0) {
        fColumns->DrawItemImage(Node, data, R, state, Mirrored(TRect{left, cell.Top, left + image, cell.Bottom}),
                                Canvas);
        left += image;
      }
      TextOffset = left - cell.Left;
      // The text cell now starts after the indent, check box and image, while x still marks the
      // column edge from which the next column is placed.
      cell.Left = left;
    }
    if (fullRow) {
      fColumns->DrawRow(Node, data, R, state, Mirrored(cell), Canvas);
      return;
    }
    fColumns->DrawCell(Node, data, R, state, Mirrored(cell), Canvas, c);
    x += w;
  }
}

void TXTreeViewCore::VerticalScroll(TScrollCode Code, int Pos, bool Ctrl) {
  const int count = fNodes->VisibleCount();
  switch (Code) {
    case scLineUp:
    case scLineDown:
      // With Ctrl held, line steps zoom instead of scrolling, and the call ends there even if no
      // zoom handler is set.
      if (Ctrl) {
        if (OnZoom) OnZoom(Code == scLineUp);
        return;
      }
      if (Code == scLineUp)
        SetTopRow(fTopRow - 1);
      else if (fTopRow < count - fFullVisibleRows)
        SetTopRow(fTopRow + 1);
      return;
    case scPageUp: {
      int fullHeight = 0;
      std::int32_t above = 0;
      // Counts the rows that fit above the current top, so a page up respects differing row
      // heights. At least one row is moved, even if the row above is taller than the view.
      fNodes->RowsInHeight(-(fClientHeight - fHeaderHeight), fTopRow, fullHeight, above);
      SetTopRow(std::max(fTopRow - std::max(above, 1), 0));
      return;
    }
    // One row of overlap is kept: with 10 visible rows the top moves by 9.
    case scPageDown: SetTopRow(fTopRow + std::max(fVisibleRows - 1, 1)); return;
    case scThumbTrack: VerticalThumb(Pos); return;
    case scTop: SetTopRow(0); return;
    case scBottom: SetTopRow(count - 1); return;
  }
}

// Flattens the position to pixels from the start of column 0, applies the scroll code, then splits
// it again into column and offset. With widths 100, 80 and 60, pixel 130 becomes column 1 with
// offset 30.
void TXTreeViewCore::HorizontalScroll(TScrollCode Code, int Pos) {
  int content = fColExtent;
  for (int c = 0; c < fColumns->Count(); ++c) content += fColumns->GetWidth(c);
  int hpos = fLeftColOffset;
  for (int c = 0; c < fLeftCol; ++c) hpos += GetColWidth(c);
  switch (Code) {
    case scLineUp: hpos -= 16; break;
    case scLineDown: hpos += 16; break;
    case scPageUp: hpos -= std::max(fHScroll.Page << fHScroll.Divisor, 1); break;
    case scPageDown: hpos += std::max(fHScroll.Page << fHScroll.Divisor, 1); break;
    case scThumbTrack:
      hpos = (fRightToLeft ? std::max(fHScroll.Max - fHScroll.Page - Pos, 0) : Pos) << fHScroll.Divisor;
      break;
    case scTop: hpos = 0; break;
    case scBottom: hpos = content - fClientWidth; break;
  }
  // Also covers scBottom when the content is narrower than the client, where the computed position
  // is negative.
  hpos = std::clamp(hpos, 0, std::max(content - 1, 0));
  // The column that holds the pixel position, and the offset within it.
  int col = 0;
  while (col + 1 < fColumns->Count() && hpos >= GetColWidth(col)) {
    hpos -= GetColWidth(col);
    ++col;
  }
  SetTopLeftEx(col, fTopRow, hpos);
}

// Scrolls back up when the view has run past the end of the rows, and never scrolls down. With 20
// equal rows, 10 of which fit, the top becomes at most 10, or 9 when the focused row is selected.
// A result of 1 is taken as 0, so a single row is not left hidden above.
void TXTreeViewCore::ControlTopRow() {
  const int count = fNodes->VisibleCount();
  if (fTopRow + fFullVisibleRows < count) return;
  const std::int32_t focus = fNodes->SelectedItem();
  const int from = (fNodes->GetSelected(focus) && count > 1) ? count - 1 : count;
  int fullHeight = 0;
  std::int32_t fitting = 0;
  fNodes->RowsInHeight(-(fClientHeight - fHeaderHeight), from, fullHeight, fitting);
  int top = std::max(from - fitting, 0);
  if (top == 1) top = 0;
  if (top < fTopRow) SetTopRow(top);
  RecountVisible();
}

// Places the selected focused row near the middle, or falls back to ControlTopRow when there is
// none. Without room, the request is stored and SetClientSize carries it out.
void TXTreeViewCore::CentreView(bool ForceRefresh) {
  if (!HasRoom()) {
    fPendingJump = pjCentre;
    return;
  }
  const std::int32_t focus = fNodes->SelectedItem();
  const int row = fNodes->VisibleIndex(focus);
  if (row < 0 || !fNodes->GetSelected(focus)) {
    ControlTopRow();
    return;
  }
  const int height = fClientHeight - fHeaderHeight;
  const int count = fNodes->VisibleCount();
  int fullHeight = 0;
  std::int32_t fromTop = 0, fromEnd = 0, above = 0;
  fNodes->RowsInHeight(height, 0, fullHeight, fromTop);
  if (ForceRefresh && fromTop >= count) {
    SetTopRow(0);
    return;
  }
  fNodes->RowsInHeight(-(height / 2), row, fullHeight, above);
  fNodes->RowsInHeight(-height, count, fullHeight, fromEnd);
  // Rows on the first page keep the top at 0. With 100 equal rows, 10 per page and 5 in half a
  // page, row 50 gives top 45, while row 98 would give 93 and is held to 90 so the last page stays
  // full.
  int top = row < fromTop ? 0 : row - above;
  top = std::min(top, std::max(count - fromEnd, 0));
  SetTopRow(top);
}

void TXTreeViewCore::JumpInView(bool Centre) {
  // Before the view has its size every row counts as out of view: the jump
  // waits for the size (a window's first layout), so that it scrolls no
  // further than the focused row needs.
  if (!HasRoom()) {
    fPendingJump = Centre ? pjCentre : pjJump;
    return;
  }
  const std::int32_t focus = fNodes->SelectedItem();
  const int row = fNodes->VisibleIndex(focus);
  if (row < 0) return;
  if (fColExtent > 0 && fLeftCol == 0) {
    const int indent = fNodes->GetLevel(focus) * TreeLineWidth();
    // Brings a deeply indented row into view sideways: with a 200-pixel client and an indent of
    // 160, the offset becomes 60 and the content starts at the middle.
    if (indent - fLeftColOffset > fClientWidth / 2) SetTopLeftEx(0, fTopRow, indent - fClientWidth / 2);
  }
  if (row >= fTopRow || fTopRow == 0) {
    if (row < fTopRow + fFullVisibleRows) return;
    if (Centre) {
      CentreView(false);
      return;
    }
    int fullHeight = 0;
    std::int32_t fitting = 0;
    fNodes->RowsInHeight(-(fClientHeight - fHeaderHeight), row + 1, fullHeight, fitting);
    // Makes the focused row the last one that fits: row 30 with 10 fitting rows gives top 21. The
    // minimum of 1 puts a row taller than the view at the top.
    SetTopRow(row + 1 - std::max(fitting, 1));
    return;
  }
  if (Centre)
    CentreView(false);
  else
    SetTopRow(row - 1);
}

// Covers the full client width, so it needs no mirroring. A row partly below the bottom edge is
// cut to the client area.
TRect TXTreeViewCore::RowBand(int Row) {
  if (Row < fTopRow || Row >= fTopRow + fVisibleRows) return {};
  const int top = fHeaderHeight + fNodes->MultiHeight(fTopRow, Row - fTopRow);
  return IntersectRects(TRect{0, top, fClientWidth, top + fNodes->GetVisibleHeight(Row)},
                        TRect{0, 0, fClientWidth, fClientHeight});
}

void TXTreeViewCore::AccFocusGained() {
  // Object 0 stands for the view itself, as in ItemIDFromScreenPos. It is announced before the
  // focused row, so the row is the last focus reported.
  NotifyAccEvent(xaeObjectFocus, 0);
  AccFocusSettled();
}

void TXTreeViewCore::AccFocusLost() { NotifyAccEvent(xaeObjectStateChange, 0); }

void TXTreeViewCore::AccFocusSettled() {
  const std::int32_t focus = fNodes->SelectedItem();
  // The focused row is announced only while it is also selected; otherwise focus stays reported on
  // the view.
  if (fNodes->GetSelected(focus)) NotifyAccEvent(xaeObjectFocus, focus);
}
