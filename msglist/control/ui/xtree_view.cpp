/*
 * Turns Qt events into calls on the view core and its node store, then brings the scroll bars and
 * viewport back in line with them. The core holds the geometry and scroll position, the nodes hold
 * selection, expansion and checks, and the widget keeps little beyond the flag that marks its own
 * scroll bar updates. A change that alters the rows goes through Relayout, which recalculates,
 * sets the bars and repaints; a change of selection goes through SelectRow. The node store reports
 * back through callbacks, which have to be bound again when the store is replaced.
 */
#include "msglist/control/ui/xtree_view.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "foundation/ui/qt_canvas.h"

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers M) {
  TShiftState s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  if (M & Qt::AltModifier) s |= ssAlt;
  return s;
}

// Qt returns -1 as the point size of a font set in pixels, so such a font is given size 9.
TCanvasFont FontOf(const QFont &F) {
  TCanvasFont font;
  font.Name = F.family().toStdU16String();
  font.Size = F.pointSize() > 0 ? F.pointSize() : 9;
  return font;
}

}  // namespace

TXTreeView::TXTreeView(QWidget *Parent)
    : QAbstractScrollArea(Parent), fCore(std::make_unique<TXTreeViewCore>(DefaultQtMeasurer())) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt then skips erasing the background, so paintEvent has to cover the whole viewport.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  fCore->SetFont(FontOf(font()));
  BindNodes();
  // V is in the units of the core's scroll position, which are not rows in a long list: with a
  // divisor of 2, position 1000 is row 4000. Changes made by ApplyScrollBars are ignored here, or
  // they would be fed back to the core as user scrolling.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (fApplying) return;
    fCore->VerticalScroll(TXTreeViewCore::scThumbTrack, V, false);
    viewport()->update();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (fApplying) return;
    fCore->HorizontalScroll(TXTreeViewCore::scThumbTrack, V);
    viewport()->update();
  });
}

TXTreeView::~TXTreeView() = default;

// The core takes ownership. Binding comes before the layout so that row heights are asked from the
// current columns.
void TXTreeView::SetNodes(std::unique_ptr<TXTVNodes> ANodes) {
  fCore->SetNodes(std::move(ANodes));
  BindNodes();
  Relayout();
}

// The nodes need no new binding, because the height callback looks up Columns() when it is called.
void TXTreeView::SetColumns(std::unique_ptr<TXTVColumns> AColumns) {
  fCore->SetColumns(std::move(AColumns));
  Relayout();
}

void TXTreeView::BindNodes() {
  TXTVNodes &n = Nodes();
  n.OnChange = [this](TObject *) { Relayout(); };
  // The scroll origin goes back to the start first, since the old top row no longer exists.
  n.OnClear = [this](TObject *) {
    fCore->SetTopLeftEx(0, 0, 0);
    Relayout();
  };
  n.OnGetItemHeight = [this](TObject *, TObject *Data, int &Height) { Height = Columns().GetItemHeight(Data); };
  // A row outside the view has an empty band and causes no repaint.
  n.OnInvalidateItem = [this](std::int32_t, std::int32_t Row, TObject *) {
    const TRect band = fCore->RowBand(Row);
    if (!band.IsEmpty()) viewport()->update(QRect(band.Left, band.Top, band.Width(), band.Height()));
  };
  n.OnRowSelect = [this](TObject *) {
    if (OnFocusItem) OnFocusItem(this, Nodes().GetData(Nodes().SelectedItem()));
  };
  // Heights obtained before the callback was bound did not come from these columns.
  n.InvalidateHeights();
}

// The order matters: the bars are set from the scroll data that the core has just recalculated.
void TXTreeView::Relayout() {
  fCore->RecalcView();
  ApplyScrollBars();
  viewport()->update();
}

void TXTreeView::ApplyScrollBars() {
  fApplying = true;
  // Under the as-needed policy a bar without range is hidden.
  auto apply = [](QScrollBar *Bar, const TXTScrollData &D) {
    // A Qt bar's maximum is the last top position, not the last row, so the page is taken off: Max
    // 49 and Page 10 give 40.
    Bar->setRange(0, D.Visible ? std::max(D.Max - D.Page + 1, 0) : 0);
    Bar->setPageStep(std::max(D.Page, 1));
    // The value comes after the range, because Qt clamps it to the range in force.
    Bar->setValue(D.Pos);
  };
  apply(verticalScrollBar(), fCore->VScroll());
  apply(horizontalScrollBar(), fCore->HScroll());
  fApplying = false;
}

void TXTreeView::paintEvent(QPaintEvent *) {
  QImage buffer(viewport()->size(), QImage::Format_RGB32);
  {
    // The canvas goes out of scope before the buffer is copied to the viewport, so painting into
    // the image has ended by then.
    TQtCanvas canvas(&buffer);
    canvas.FillRect(TRect{0, 0, buffer.width(), buffer.height()}, fCore->Color());
    fCore->DrawHeader(canvas, -1, -1);
    fCore->DrawRows(canvas, fCore->TopRow(), fCore->VisibleRowCount(), hasFocus());
  }
  QPainter(viewport()).drawImage(0, 0, buffer);
}

void TXTreeView::resizeEvent(QResizeEvent *E) {
  QAbstractScrollArea::resizeEvent(E);
  fCore->SetClientSize(viewport()->width(), viewport()->height());
  ApplyScrollBars();
}

void TXTreeView::changeEvent(QEvent *E) {
  QAbstractScrollArea::changeEvent(E);
  if (E->type() == QEvent::FontChange) {
    fCore->SetFont(FontOf(font()));
    Relayout();
  }
}

// Row is an index among the visible rows, not a node. The jump may scroll the view, so the bars
// are set after it; the rows themselves are unchanged and need no new layout.
void TXTreeView::SelectRow(int Row, TShiftState Shift) {
  Nodes().SelectItemInRow(Row, xtssSelect, Shift);
  fCore->JumpInView(false);
  ApplyScrollBars();
  viewport()->update();
}

void TXTreeView::mousePressEvent(QMouseEvent *E) {
  setFocus();
  int rowOffset, row, colOffset, col;
  const QPoint p = E->position().toPoint();
  const std::int32_t node = fCore->ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
  if (node == xthHeaderRow) {
    // GetIndex turns the column's position into its identifier. Clicking the column added as 9
    // sorts by 9, and a Ctrl click on column 4 then gives 9, 4.
    if (col >= 0 && (fCore->Options() & xtoHeaderClickSort))
      Columns().ProcessSortClick(Columns().GetIndex(col), ShiftOf(E->modifiers()), fCore->Options() & xtoMultiSort);
    viewport()->update();
    return;
  }
  if (node <= 0) return;
  // In column 0 the offset can be a code for the box that was hit instead of a distance in pixels.
  // Clicks on either box leave the selection alone.
  if (col == 0 && colOffset == xthExpandBox) {
    Nodes().SetExpanded(node, !Nodes().GetExpanded(node));
    Relayout();
    return;
  }
  if (col == 0 && colOffset == xthCheckbox) {
    // With Ctrl the whole branch gets one state, the opposite of the clicked node's, whatever its
    // children had.
    if (E->modifiers() & Qt::ControlModifier)
      Nodes().SetBranchChecks(node, !Nodes().GetChecked(node));
    else
      Nodes().SetChecked(node, !Nodes().GetChecked(node));
    viewport()->update();
    return;
  }
  SelectRow(row, ShiftOf(E->modifiers()));
}

// Qt delivers the first click as an ordinary press, so the row is already selected when this runs.
void TXTreeView::mouseDoubleClickEvent(QMouseEvent *E) {
  const QPoint p = E->position().toPoint();
  const std::int32_t node = fCore->ItemAtPos(p.x(), p.y());
  if (node > 0 && Columns().DblClickExpand()) {
    Nodes().SetExpanded(node, !Nodes().GetExpanded(node));
    Relayout();
  }
}

void TXTreeView::MoveFocusBy(int Delta, TShiftState Shift) {
  TXTVNodes &n = Nodes();
  const int count = n.VisibleCount();
  if (count == 0) return;
  // Without a valid focused node, a move in either direction starts at the first row.
  if (!n.GetValid(n.SelectedItem())) {
    SelectRow(0, 0);
    return;
  }
  const int from = std::max(n.VisibleIndex(n.SelectedItem()), 0);
  // A long move stops at the ends: from row 45 of 50, a Delta of 10 gives 49.
  int target = std::clamp(from + Delta, 0, count - 1);
  // Disabled rows are stepped over in the direction of the move.
  const int step = Delta < 0 ? -1 : 1;
  while (target >= 0 && target < count && !n.GetEnabled(n.GetVisibleItem(target))) target += step;
  // No enabled row lies that way, so the focus stays where it is.
  if (target < 0 || target >= count) return;
  SelectRow(target, Shift);
}

void TXTreeView::keyPressEvent(QKeyEvent *E) {
  if (E->modifiers() & Qt::AltModifier) {
    QAbstractScrollArea::keyPressEvent(E);
    return;
  }
  TXTVNodes &n = Nodes();
  const TShiftState shift = ShiftOf(E->modifiers());
  const bool ctrl = shift & ssCtrl, shiftHeld = shift & ssShift;
  const std::int32_t focus = n.SelectedItem();
  const bool live = n.GetValid(focus);
  // Expanding or collapsing changes the row positions, so the layout comes before the jump, and
  // the bars are set again because the jump may scroll.
  auto relayout = [this] {
    Relayout();
    fCore->JumpInView(false);
    ApplyScrollBars();
  };
  // The rows that fit wholly in the client height from the focused row in a direction.
  auto pageRows = [&](bool Down) {
    int fullHeight = 0;
    std::int32_t rows = 0;
    const int row = n.VisibleIndex(focus);
    const int height = fCore->ClientHeight() - fCore->HeaderHeight();
    // A negative height measures upwards, and starting at row + 1 then includes the focused row.
    // The minimum of 1 keeps paging moving when a single row is taller than the view.
    n.RowsInHeight(Down ? height : -height, Down ? row : row + 1, fullHeight, rows);
    return std::max(rows, 1);
  };
  switch (E->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (live) n.SetExpanded(focus, !n.GetExpanded(focus));
      relayout();
      return;
    case Qt::Key_Space:
      if (n.GetCheckbox(focus))
        n.SetChecked(focus, !n.GetChecked(focus));
      else
        n.SetSelected(focus, true);
      viewport()->update();
      return;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
      const bool down = E->key() == Qt::Key_PageDown;
      // With no focused node the page keys scroll the view and select nothing.
      if (!live)
        fCore->VerticalScroll(down ? TXTreeViewCore::scPageDown : TXTreeViewCore::scPageUp, 0, false);
      else
        MoveFocusBy(down ? pageRows(true) : -pageRows(false), shift);
      ApplyScrollBars();
      viewport()->update();
      return;
    }
    case Qt::Key_Home: SelectRow(0, shift); return;
    case Qt::Key_End: SelectRow(n.VisibleCount() - 1, shift); return;
    case Qt::Key_Up: MoveFocusBy(-1, shift); return;
    case Qt::Key_Down: MoveFocusBy(1, shift); return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      // In a right-to-left layout the two arrows swap roles.
      const bool toStart = (E->key() == Qt::Key_Left) != (layoutDirection() == Qt::RightToLeft);
      if (shiftHeld) {
        fCore->HorizontalScroll(toStart ? TXTreeViewCore::scLineUp : TXTreeViewCore::scLineDown, 0);
      } else if (!live) {
        return;
      } else if (toStart) {
        // A top-level node has no parent above 0, which the checks below rely on.
        const std::int32_t parent = n.ParentOf(focus, 1);
        if (!n.GetHasChildren(focus)) {
          if (parent > 0) SelectRow(n.VisibleIndex(parent), 0);
        } else if (n.GetExpanded(focus)) {
          n.Collapse(focus, false);
          // If the node is still expanded after Collapse, the key moves to the parent instead.
          if (n.GetExpanded(focus) && parent > 0) SelectRow(n.VisibleIndex(parent), 0);
        } else if (parent > 0) {
          SelectRow(n.VisibleIndex(parent), 0);
        } else {
          // A collapsed top-level node has nowhere to go, so the view scrolls sideways, by a page
          // with Ctrl.
          fCore->HorizontalScroll(ctrl ? TXTreeViewCore::scPageUp : TXTreeViewCore::scLineUp, 0);
        }
      } else if (n.GetHasChildren(focus)) {
        if (n.GetExpanded(focus)) {
          // The row below an expanded node is its first child.
          MoveFocusBy(1, 0);
        } else {
          n.Expand(focus, false);
          // Expansion is checked again because the node may not have opened, and the move would
          // then leave it.
          if (n.GetExpanded(focus) && RightExpandAndGo) MoveFocusBy(1, 0);
        }
      } else if (RightExpandAndGo) {
        MoveFocusBy(1, 0);
      }
      relayout();
      return;
    }
    case Qt::Key_Asterisk:
      n.InvertExpand();
      relayout();
      return;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so the unshifted key works too.
    case Qt::Key_Equal:
      // Ctrl with Shift acts on the whole tree and needs no focused node; Ctrl alone extends the
      // action to the focused node's whole branch.
      if (ctrl && shiftHeld)
        n.ExpandAll(true);
      else if (live)
        n.Expand(focus, ctrl);
      relayout();
      return;
    case Qt::Key_Minus:
      if (ctrl && shiftHeld)
        n.CollapseAll(true);
      else if (live)
        n.Collapse(focus, ctrl);
      relayout();
      return;
    default: QAbstractScrollArea::keyPressEvent(E);
  }
}

void TXTreeView::wheelEvent(QWheelEvent *E) {
  // A usual wheel notch is 120 units, which gives three line steps. With Ctrl the core treats each
  // step as a zoom request and leaves the top row in place.
  const int steps = E->angleDelta().y() / 40;
  for (int i = 0; i < std::abs(steps); ++i)
    fCore->VerticalScroll(steps > 0 ? TXTreeViewCore::scLineUp : TXTreeViewCore::scLineDown, 0,
                          E->modifiers() & Qt::ControlModifier);
  ApplyScrollBars();
  viewport()->update();
}
