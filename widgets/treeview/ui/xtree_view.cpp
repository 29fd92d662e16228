/*
 * Puts the tree/list core into a Qt scroll area: Qt events become calls on the core, its nodes and
 * its columns, and the results come back as scroll bar values and viewport repaints. When rows or
 * heights change, the layout is recalculated first, then the bars are set, then the viewport is
 * repainted; Relayout does the three in order. A mouse action is spread over press, move and
 * release, which share fMouseMode and fPress. Delayed work arrives as timer or posted messages at
 * fTimers. The in-place editor comes from the column set and is handed back to it with
 * ReleaseEditor.
 */
#include "widgets/treeview/ui/xtree_view.h"

#include <QAccessible>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTouchEvent>
#include <QWheelEvent>

#include "foundation/ui/qt_canvas.h"
#include "widgets/ui/drag_drop_qt.h"
#include "widgets/treeview/ui/xtree_view_accessible.h"

namespace {

// Only Shift, Ctrl and Alt are carried over, so a test such as Shift == ssCtrl means that key and
// neither of the other two.
TShiftState ShiftOf(Qt::KeyboardModifiers M) {
  TShiftState s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  if (M & Qt::AltModifier) s |= ssAlt;
  return s;
}

// Answers the accessibility object's questions about the widget from its live state. It keeps a
// plain pointer, so the widget has to outlive it.
class TWidgetAccHost : public TXTAccHost {
public:
  explicit TWidgetAccHost(QWidget *W) : fW(W) {}
  bool HasFocus() override { return fW->hasFocus(); }
  bool IsShowing() override { return fW->isVisible(); }
  bool CanFocus() override { return fW->focusPolicy() != Qt::NoFocus && fW->isEnabled(); }

private:
  QWidget *fW;
};

TCanvasFont FontOf(const QFont &F) {
  TCanvasFont font;
  font.Name = F.family().toStdU16String();
  // Qt reports a point size of -1 for a font set in pixels; such a font counts as 9 points here.
  font.Size = F.pointSize() > 0 ? F.pointSize() : 9;
  return font;
}

}  // namespace

// The members build on one another: the core measures through fWidths, and the drag component
// takes the core's pointer. They have to be declared in that order, since C++ initialises members
// by declaration and not by this list.
TXTreeView::TXTreeView(QWidget *Parent)
    : QAbstractScrollArea(Parent),
      fWidths(DefaultQtMeasurer()),
      fCore(std::make_unique<TXTreeViewCore>(fWidths)),
      fDragComponent(fCore.get()) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  // One target takes the posted refocus message and all timers, told apart by WParam. The timers
  // meant to run once are killed when they fire, here or in the method they lead to; the scroll
  // and hot-cell timers repeat until their own handlers stop them.
  fTimers = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    if (M.Msg == kRefocusEditor) RefocusEditor();
    if (M.Msg != WM_TIMER) return 0;
    if (M.WParam == kFocusTimer) FocusNoticeDue();
    if (M.WParam == kQuickSearchTimer) fCore->QuickSearch.TimerDue();
    if (M.WParam == kDragExpandTimer) {
      KillTimer(fTimers, kDragExpandTimer);
      // The drag may have ended, or the node under it may have been removed, while the timer ran.
      if (fDragging && Nodes().GetValid(fCore->DropTarget)) {
        Nodes().Expand(fCore->DropTarget, false);
        Relayout();
      }
    }
    if (M.WParam == kDragScrollTimer) DragScrollDue();
    // The re-check sees the keys held now (a hot cell of Alt or Ctrl stays while the key is held).
    if (M.WParam == kHotTimer)
      UpdateHotTrack(viewport()->mapFromGlobal(QCursor::pos()), ShiftOf(QGuiApplication::queryKeyboardModifiers()));
    if (M.WParam == kColumnsTimer) {
      KillTimer(fTimers, kColumnsTimer);
      Columns().ColumnsChanged();
    }
    if (M.WParam == kTopRowTimer) {
      KillTimer(fTimers, kTopRowTimer);
      Nodes().ControlTopRowSpecial();
    }
    return 0;
  });
  // paintEvent fills the whole update rectangle itself, so Qt need not erase it first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Header sections in the style of the platform.
  fCore->StyledHeaderItem = [this](TCanvas &Canvas, const TRect &R, std::uint16_t State) {
    auto *qt = dynamic_cast<TQtCanvas *>(&Canvas);
    // Only a Qt canvas has a painter to hand to the style; false tells the core that nothing was
    // drawn.
    if (!qt || R.IsEmpty()) return false;
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = QRect(R.Left, R.Top, R.Width(), R.Height());
    option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
    if (State & xdsDepressed) option.state |= QStyle::State_Sunken;
    if (State & xdsHotTrack) option.state |= QStyle::State_MouseOver;
    style()->drawControl(QStyle::CE_HeaderSection, &option, &qt->Painter(), this);
    return true;
  };
  InstallXTreeViewAccessible();
  fCore->OnAccEvent = [this](std::uint32_t Event, std::int32_t ChildId) { RaiseAccEvent(Event, ChildId); };
  fCore->QuickSearch.OnTimer = [this](std::uint32_t Interval) {
    if (Interval)
      SetTimer(fTimers, kQuickSearchTimer, Interval);
    else
      KillTimer(fTimers, kQuickSearchTimer);
  };
  fCore->QuickSearch.OnRepaintFocused = [this] { UpdateRow(Nodes().VisibleIndex(Nodes().SelectedItem())); };
  fCore->SetFont(FontOf(font()));
  fCore->SetRightToLeft(layoutDirection() == Qt::RightToLeft);
  BindNodes();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    // ApplyScrollBars moves the bars itself; without this check its own changes would come back to
    // the core as if the user had dragged the thumb.
    if (fApplying) return;
    fCore->VerticalScroll(TXTreeViewCore::scThumbTrack, V, false);
    viewport()->update();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    if (fApplying) return;
    fCore->HorizontalScroll(TXTreeViewCore::scThumbTrack, MirroredBarValue(V));
    viewport()->update();
  });
}

TXTreeView::~TXTreeView() {
  // The node store goes with the core after this widget is gone, and a store
  // that clears itself on its way out must not call back into it.
  if (TXTVNodes *n = fCore->Nodes()) {
    n->OnChange = nullptr;
    n->OnClear = nullptr;
    n->OnGetItemHeight = nullptr;
    n->OnInvalidateItem = nullptr;
    n->OnRowSelect = nullptr;
  }
  if (fFileTarget) fFileTarget->Unregister();
  fCore->OnAccEvent = nullptr;
  // The accessibility object works on pointers to the core and the host, so it is told before
  // either of them goes.
  if (fXTAccObject) fXTAccObject->ClientIsDestroying();
  // An open editor goes back to the column set while that set still exists.
  if (fEditor) Columns().ReleaseEditor(fEditor);
  for (WPARAM id :
       {kFocusTimer, kQuickSearchTimer, kDragExpandTimer, kDragScrollTimer, kHotTimer, kColumnsTimer, kTopRowTimer})
    KillTimer(fTimers, id);
  // Comes after the timers have been killed, as they are addressed through this target.
  DeallocateMessageTarget(fTimers);
}

void TXTreeView::SetNodes(std::unique_ptr<TXTVNodes> ANodes) {
  fCore->SetNodes(std::move(ANodes));
  // The handlers sit on the store and not on the widget, so a new store needs them before Relayout
  // asks it for row heights.
  BindNodes();
  Relayout();
}

void TXTreeView::SetColumns(std::unique_ptr<TXTVColumns> AColumns) {
  fCore->SetColumns(std::move(AColumns));
  Relayout();
}

void TXTreeView::BindNodes() {
  TXTVNodes &n = Nodes();
  n.OnChange = [this](TObject *) { Relayout(); };
  n.OnClear = [this](TObject *) {
    // The old scroll position may lie beyond the end of a cleared list, so it goes back to the
    // start before the layout is recalculated.
    fCore->SetTopLeftEx(0, 0, 0);
    Relayout();
  };
  n.OnGetItemHeight = [this](TObject *, TObject *Data, int &Height) { Height = Columns().GetItemHeight(Data); };
  n.OnInvalidateItem = [this](std::int32_t, std::int32_t Row, TObject *) { UpdateRow(Row); };
  n.OnRowSelect = [this](TObject *) { StartFocusNotice(); };
  // Heights worked out before the handler above was set are dropped and asked for again through
  // it.
  n.InvalidateHeights();
}

void TXTreeView::UpdateRow(int Row) {
  // A row without a band in the view gives an empty rectangle and needs no repaint.
  const TRect band = fCore->RowBand(Row);
  if (!band.IsEmpty()) viewport()->update(QRect(band.Left, band.Top, band.Width(), band.Height()));
}

void TXTreeView::Relayout() {
  fCore->RecalcView();
  ApplyScrollBars();
  viewport()->update();
}

void TXTreeView::ApplyScrollBars() {
  fApplying = true;
  // Under the as-needed policy a bar without range is hidden.
  auto apply = [](QScrollBar *Bar, const TXTScrollData &D) {
    // A Qt bar's maximum is the last position, while the core gives the last unit and the page
    // size. Max 99 with Page 20 gives 80, the position at which 80 to 99 are in view.
    Bar->setRange(0, D.Visible ? std::max(D.Max - D.Page + 1, 0) : 0);
    Bar->setPageStep(std::max(D.Page, 1));
    Bar->setValue(D.Pos);
  };
  apply(verticalScrollBar(), fCore->VScroll());
  TXTScrollData h = fCore->HScroll();
  h.Pos = MirroredBarValue(h.Pos);
  apply(horizontalScrollBar(), h);
  fApplying = false;
  // An open editor is a window of its own over its cell, so it is moved along whenever the bars
  // are brought up to date.
  RepositionEditor();
}

void TXTreeView::paintEvent(QPaintEvent *E) {
  // Straight onto the viewport: the window's backing store (or the device
  // render() paints on) is the back buffer already, so a buffer of our own
  // would only add a copy of every painted pixel. Only the header and the
  // rows that the update region touches are painted.
  const QRect region = E->rect();
  TQtCanvas canvas(viewport(), fWidths);
  // QRect's right and bottom are the last pixels inside, TRect's lie one past them: a region 100
  // pixels wide from 0 has right 99 and is filled up to 100.
  canvas.FillRect(TRect{region.left(), region.top(), region.right() + 1, region.bottom() + 1}, fCore->Color());
  if (region.top() < fCore->HeaderHeight()) fCore->DrawHeader(canvas, fPressedColumn, fHotHeader);
  int first = -1, count = 0, y = fCore->HeaderHeight();
  for (int r = fCore->TopRow(); r < fCore->TopRow() + fCore->VisibleRowCount(); ++r) {
    const int h = Nodes().GetVisibleHeight(r);
    // Keeps the rows that overlap the region. A row from 40 to 59 is left out when the region
    // starts at 60, because 40 + 20 is not greater than 60; bottom is inclusive, hence the <=.
    if (y + h > region.top() && y <= region.bottom()) {
      if (first < 0) first = r;
      ++count;
    }
    y += h;
  }
  if (first >= 0) fCore->DrawRows(canvas, first, count, hasFocus());
}

void TXTreeView::resizeEvent(QResizeEvent *E) {
  QAbstractScrollArea::resizeEvent(E);
  // The viewport's size counts and not the widget's, as the frame and the scroll bars take their
  // share of the latter.
  fCore->SetClientSize(viewport()->width(), viewport()->height());
  ApplyScrollBars();
}

void TXTreeView::changeEvent(QEvent *E) {
  QAbstractScrollArea::changeEvent(E);
  if (E->type() == QEvent::FontChange) {
    // The remembered widths go first, so that the layout with the new font measures afresh.
    fWidths.Clear();
    fCore->SetFont(FontOf(font()));
    Relayout();
  }
  // The scroll area itself puts the vertical bar on the left for right-to-left reading.
  if (E->type() == QEvent::LayoutDirectionChange) {
    fCore->SetRightToLeft(layoutDirection() == Qt::RightToLeft);
    Relayout();
  }
}

int TXTreeView::MirroredBarValue(int V) const {
  // The core mirrors the horizontal position for right-to-left reading, and so
  // does a horizontal QScrollBar of a right-to-left widget: one undoes the other.
  const TXTScrollData &h = fCore->HScroll();
  return fCore->RightToLeft() ? std::max(h.Max - h.Page - V, 0) : V;
}

void TXTreeView::SelectRow(int Row, TShiftState Shift, TXTVSelectStyle Style) {
  TXTVNodes &n = Nodes();
  // A focused row that is not selected counts as no row, so selecting it starts a notice although
  // the focus stays on the same node.
  const std::int32_t before = n.GetSelected(n.SelectedItem()) ? n.SelectedItem() : -1;
  if (n.SelectItemInRow(Row, Style, Shift) != before) StartFocusNotice();
  // The row is scrolled into view before the bars are set, since the jump can change their
  // positions.
  fCore->JumpInView(false);
  ApplyScrollBars();
  viewport()->update();
}

// Setting a timer that is already running replaces it, so a fast run through the rows, as with a
// held arrow key, ends in one notice for the row it stops on.
void TXTreeView::StartFocusNotice() { SetTimer(fTimers, kFocusTimer, 50); }

// Created at the first request. The host comes before the object, which takes a pointer to it.
TXTCustomAccObject *TXTreeView::GetAccObject() {
  if (!fXTAccObject) {
    fAccHost = std::make_unique<TWidgetAccHost>(this);
    fXTAccObject = std::make_unique<TXTCustomAccObject>(fCore.get(), fAccHost.get());
  }
  return fXTAccObject.get();
}

void TXTreeView::RaiseAccEvent(std::uint32_t Event, std::int32_t ChildId) {
  if (!QAccessible::isActive()) return;
  // A state change is reported for the widget as a whole; other events become a focus event for
  // the control (0) or one of its children.
  if (Event == xaeObjectStateChange) {
    QAccessible::State changed;
    changed.focused = true;
    QAccessibleStateChangeEvent e(this, changed);
    QAccessible::updateAccessibility(&e);
    return;
  }
  // A row's focus means nothing to a reader while another control has the focus.
  if (ChildId != 0 && !hasFocus()) return;
  QAccessibleInterface *iface = XTreeViewAccessibleChild(this, ChildId);
  if (!iface) return;
  QAccessibleEvent e(iface, QAccessible::Focus);
  QAccessible::updateAccessibility(&e);
}

void TXTreeView::FocusNoticeDue() {
  KillTimer(fTimers, kFocusTimer);
  fCore->AccFocusSettled();
  // The owner gets the row focused now, which need not be the one that started the timer.
  if (OnFocusItem) OnFocusItem(this, Nodes().SelectedData());
}

// Walks the columns from the first one in view and returns -1 when no divider is near. A margin of
// its own is passed in because a finger needs a wider one than the mouse.
int TXTreeView::DividerAt(int X, int Margin) {
  // The column left of a divider within Margin of the pointer; a run of
  // hidden columns right of it gives the last of them, so that it can be pulled open.
  const int margin = Margin;
  X = LayoutX(X);
  // The first column in view may be scrolled off in part, so its start can be negative.
  int start = -fCore->LeftColOffset();
  for (int c = fCore->LeftCol(); c < Columns().Count(); ++c) {
    const int end = start + fCore->GetColWidth(c);
    if (std::abs(X - end) <= margin && fCore->GetColWidth(c) > 0) {
      // With widths 100, 0, 0, 50 a pointer at 101 is near the end of column 0, but the result is
      // column 2, the last hidden one.
      int target = c;
      while (target + 1 < Columns().Count() && fCore->GetColWidth(target + 1) == 0) ++target;
      return target;
    }
    // Catches a divider whose own column has no visible width here, such as the one just scrolled
    // off. With LeftCol 2, no offset and a pointer at 2, the result is column 1.
    if (c > 0 && std::abs(X - start) <= margin && X > start && fCore->GetColWidth(c) > 0) return c - 1;
    start = end;
  }
  return -1;
}

// The result is relative to the left edge of the view in reading direction. For a column before
// LeftCol the loop does not run, and the start of LeftCol is returned.
int TXTreeView::ColumnStart(int Col) {
  int x = -fCore->LeftColOffset();
  for (int c = fCore->LeftCol(); c < Col; ++c) x += fCore->GetColWidth(c);
  return x;
}

std::u16string TXTreeView::LinkAt(QPoint P) {
  int rowOffset, row, colOffset, col;
  const std::int32_t node = fCore->ItemAtPos(P.x(), P.y(), rowOffset, row, colOffset, col);
  std::u16string link;
  if (node <= 0 || col < 0) return link;
  const std::int32_t index = Columns().GetIndex(col);
  // The column set is asked in terms of the cell's content, so the offset within the cell is
  // converted first.
  const int x = fCore->ContentOffset(node, col, colOffset);
  if (Columns().CanHaveLinks(node, index, rowOffset, x)) Columns().GetLinkAt(node, index, link, rowOffset, x);
  return link;
}

void TXTreeView::CheckItem(std::int32_t Node, int Mode, TShiftState Shift) {
  TXTVNodes &n = Nodes();
  if (!n.GetValid(Node)) return;
  // Ctrl inverts the option: with it set, Ctrl checks the single node, and without it, Ctrl checks
  // the branch. A branch is always toggled and takes no notice of Mode, where 0 clears, 1 sets and
  // anything else toggles.
  const bool branch = ((fCore->Options() & xtoCheckChildren) != 0) != ((Shift & ssCtrl) != 0);
  if (branch)
    n.SetBranchChecks(Node, !n.GetChecked(Node));
  else
    n.SetChecked(Node, Mode == 0 ? false : Mode == 1 ? true : !n.GetChecked(Node));
  viewport()->update();
  if (OnClickCheck) OnClickCheck(this, Node);
}

void TXTreeView::ItemClick(std::int32_t Item, int Col, TShiftState Shift, int RowOffset, int ColOffset) {
  bool allow = true;
  if (OnItemClick) OnItemClick(this, Item, Nodes().GetData(Item), Col, ColOffset, RowOffset, Shift, allow);
  // The owner hears of every click and may veto what follows, which is done only for the check box
  // in the first column.
  if (!allow || Col != 0 || ColOffset != xthCheckbox || !Nodes().GetValid(Item)) return;
  // Selected without the modifier keys, so Ctrl affects the check alone and does not alter a
  // multiple selection.
  SelectRow(Nodes().VisibleIndex(Item), 0, xtssSelect);
  CheckItem(Item, 2, Shift);
}

void TXTreeView::mousePressEvent(QMouseEvent *E) {
  if (E->button() == Qt::BackButton || E->button() == Qt::ForwardButton) {
    // Unhandled extra buttons travel up to the parent widgets.
    bool stop = false;
    if (OnXButtonDown) OnXButtonDown(this, E->button() == Qt::BackButton ? 1 : 2, stop);
    if (!stop) E->ignore();
    return;
  }
  // Must come before the general press handling, which would start a new press while the drag is
  // still on.
  if (E->button() == Qt::RightButton && fMouseMode != mmFree) {
    // A right-button press cancels a divider drag or a held header section.
    if (fMouseMode == mmColResize) fCore->SetColWidth(fResizeColumn, fSavedWidth);
    fMouseMode = mmFree;
    fResizeColumn = fHeldColumn = fPressedColumn = -1;
    viewport()->setCursor(Qt::ArrowCursor);
    ApplyScrollBars();
    viewport()->update();
    return;
  }
  setFocus();
  int rowOffset, row, colOffset, col;
  const QPoint p = E->position().toPoint();
  const std::int32_t node = fCore->ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
  const TShiftState shift = ShiftOf(E->modifiers());
  fPress = TPress{};
  fPress.Pos = p;
  // The link is only remembered here; it is reported if the release finds the same one. Alt is
  // left out because it can begin a drag.
  if (E->button() == Qt::LeftButton && !(shift & ssAlt)) fPress.Link = LinkAt(p);
  if (node == xthHeaderRow) {
    // The divider is tested before the section, so that a press meant for resizing does not hold
    // the section for a sort click.
    const int divider = DividerAt(p.x(), fCore->HeaderMargin());
    if (divider >= 0) {
      fResizeColumn = divider;
      // Kept so that a right-button press during the drag can restore it.
      fSavedWidth = fCore->GetColWidth(divider);
      fMouseMode = mmColResize;
      return;
    }
    if (col >= 0 && (fCore->Options() & xtoHeaderClick)) {
      fMouseMode = mmHeaderClick;
      fHeldColumn = fPressedColumn = col;
      viewport()->update();
    }
    return;
  }
  if (node <= 0) return;
  // The expand box acts on the press itself and returns before the cell is remembered for a click.
  if (col == 0 && colOffset == xthExpandBox) {
    Nodes().SetExpanded(node, !Nodes().GetExpanded(node));
    Relayout();
    return;
  }
  if (col < 0) return;
  fPress.Item = node;
  fPress.Col = col;
  fPress.ColOffset = colOffset;
  fPress.RowOffset = rowOffset;
  // Has to be read before SelectRow below moves the focus; the release uses it to tell a click on
  // the row that was already focused from one that has just focused it.
  fPress.LastSel = Nodes().SelectedItem();
  fPress.Row = row;
  fPress.Shift = shift;
  // A press on the check box or the indentation does not select; its release may click.
  if (colOffset < 0 && colOffset != xthImage) return;
  fPress.OnText = true;
  // A plain press on a row that is already selected leaves a multiple selection alone, so that all
  // of it can be dragged. If no drag follows, the release selects this row only.
  const bool defer = (fCore->Options() & xtoMultiSelect) && !(shift & (ssShift | ssCtrl)) && Nodes().GetSelected(node);
  fPress.Deferred = defer;
  SelectRow(row, shift, defer ? xtssNoSelect : xtssSelect);
}

void TXTreeView::mouseMoveEvent(QMouseEvent *E) {
  const QPoint p = E->position().toPoint();
  if (fMouseMode == mmColResize) {
    // While a divider is dragged, the pointer may be anywhere; cells and header are not looked at.
    ResizeColumnTo(p.x());
    return;
  }
  const TShiftState shift = ShiftOf(E->modifiers());
  int rowOffset, row, colOffset, col;
  const std::int32_t node = fCore->ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
  if (fMouseMode == mmHeaderClick) {
    // The held section shows pressed only while the pointer is over it.
    const int pressed = node == xthHeaderRow && col == fHeldColumn ? fHeldColumn : -1;
    if (pressed != fPressedColumn) {
      fPressedColumn = pressed;
      viewport()->update(QRect(0, 0, viewport()->width(), fCore->HeaderHeight()));
    }
    return;
  }
  if (node == xthHeaderRow) {
    // A position outside the view clears the hot cell left behind in the rows.
    UpdateHotTrack(QPoint(-1, -1), 0);
    const bool divider = DividerAt(p.x(), fCore->HeaderMargin()) >= 0;
    viewport()->setCursor(divider ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (E->buttons() == Qt::NoButton)
      SetHotHeader(!divider && (fCore->Options() & xtoHeaderHotTrack) ? col : -1);
    return;
  }
  SetHotHeader(-1);
  if (E->buttons() == Qt::NoButton) {
    // A link under the pointer takes the hand cursor instead of the hot cell.
    if (shift == 0 && !LinkAt(p).empty()) {
      UpdateHotTrack(QPoint(-1, -1), 0);
      viewport()->setCursor(Qt::PointingHandCursor);
      return;
    }
    UpdateHotTrack(p, shift);
    return;
  }
  const bool dragAllowed = AutoDrag || ((fCore->Options() & xtoAltDrag) && (shift & ssAlt));
  if (fPress.OnText && !fPress.DragStarted && (E->buttons() & Qt::LeftButton) && dragAllowed &&
      (std::abs(p.x() - fPress.Pos.x()) > 4 || std::abs(p.y() - fPress.Pos.y()) > 4)) {
    // Set before the drag starts, so that further moves do not start another and the release makes
    // neither a click nor the deferred selection.
    fPress.DragStarted = true;
    // The widget begins its own drag only if the node store's StartDrag returns false.
    if (!Nodes().StartDrag()) BeginDrag();
  }
}

void TXTreeView::BeginDrag() {
  // Without a handler, or when it gives no data, there is no drag and OnEndDrag is not called
  // either.
  QMimeData *data = OnStartDrag ? OnStartDrag(this) : nullptr;
  if (!data) return;
  auto *drag = new QDrag(this);
  drag->setMimeData(data);
  // Returns only when the drag is over; drag and drop events of this same widget can arrive in the
  // meantime.
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  if (OnEndDrag) OnEndDrag(this, action);
}

// Converts a viewport position to reading direction: in a right-to-left view 200 wide, 30 becomes
// 170. Applied twice it gives the original back.
int TXTreeView::LayoutX(int X) const { return fCore->RightToLeft() ? fCore->ClientWidth() - X : X; }

void TXTreeView::ResizeColumnTo(int X) {
  // The distance from the column's start to the pointer, in reading direction.
  const int width = std::max(LayoutX(X) - ColumnStart(fResizeColumn), 0);
  if (width == fCore->GetColWidth(fResizeColumn)) return;
  fCore->SetColWidth(fResizeColumn, width);
  ApplyScrollBars();
  viewport()->update();
}

// Handles one touch gesture itself, the dragging of a header divider, and leaves other touches to
// the scroll area. fPanMode marks the gesture from its beginning to its end or cancellation.
bool TXTreeView::viewportEvent(QEvent *E) {
  const QEvent::Type type = E->type();
  if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
      type != QEvent::TouchCancel)
    return QAbstractScrollArea::viewportEvent(E);
  auto *touch = static_cast<QTouchEvent *>(E);
  if (touch->points().isEmpty()) return QAbstractScrollArea::viewportEvent(E);
  const QPoint p = viewport()->mapFromGlobal(touch->points().first().globalPosition()).toPoint();
  if (type == QEvent::TouchBegin) {
    const int divider = p.y() < fCore->HeaderHeight() ? DividerAt(p.x(), 6) : -1;
    if (divider < 0) return QAbstractScrollArea::viewportEvent(E);
    fPanMode = mmColResize;
    fResizeColumn = divider;
    fSavedWidth = fCore->GetColWidth(divider);
    // Qt sends the updates and the end of a touch only to a receiver that accepted its beginning.
    E->accept();
    return true;
  }
  if (fPanMode != mmColResize) return QAbstractScrollArea::viewportEvent(E);
  // A cancelled touch gives back the width from its beginning, while an ending one applies its
  // last position before the gesture is closed.
  if (type == QEvent::TouchCancel) {
    fCore->SetColWidth(fResizeColumn, fSavedWidth);
    ApplyScrollBars();
    viewport()->update();
  } else {
    ResizeColumnTo(p.x());
  }
  if (type != QEvent::TouchUpdate) {
    fPanMode = mmFree;
    fResizeColumn = -1;
  }
  E->accept();
  return true;
}

void TXTreeView::mouseReleaseEvent(QMouseEvent *E) {
  if (E->button() == Qt::BackButton || E->button() == Qt::ForwardButton) {
    bool stop = false;
    if (OnXButtonUp) OnXButtonUp(this, E->button() == Qt::BackButton ? 1 : 2, stop);
    if (!stop) E->ignore();
    return;
  }
  const QPoint p = E->position().toPoint();
  if (fMouseMode == mmHeaderClick) {
    int rowOffset, row, colOffset, col;
    fCore->ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
    // Counts only if the pointer is still on the section that was pressed; releasing elsewhere
    // drops the click.
    if (row == xthHeaderRow && col == fHeldColumn) {
      // The option sets the default and the handler may change it either way, so it can sort where
      // the option is off.
      bool allowSort = fCore->Options() & xtoHeaderClickSort;
      const std::int32_t index = Columns().GetIndex(col);
      if (OnHeaderClick) OnHeaderClick(this, index, ShiftOf(E->modifiers()), allowSort);
      if (allowSort) Columns().ProcessSortClick(index, ShiftOf(E->modifiers()), fCore->Options() & xtoMultiSort);
    }
  } else if (fMouseMode == mmFree && E->button() == Qt::LeftButton) {
    if (!fPress.Link.empty() && OnLinkClick && LinkAt(p) == fPress.Link)
      OnLinkClick(this, ShiftOf(E->modifiers()), fPress.Link);
    // Makes up for the selection put off at the press, with the keys held then. It comes before
    // the click is reported, so the click handler finds the final selection.
    if (fPress.Deferred && !fPress.DragStarted) SelectRow(fPress.Row, fPress.Shift, xtssSelect);
    int rowOffset, row, colOffset, col;
    const std::int32_t node = fCore->ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
    // A press on a special area released on the same area counts; a click on
    // text counts when the node had the focus before the press, or the column
    // set or the option lets unselected rows be clicked.
    const bool sameCell = fPress.Item > 0 && node == fPress.Item && col == fPress.Col;
    // What the column set is told of a place in the cell is where its content shows there.
    const int x = fCore->ContentOffset(node, col, colOffset);
    const bool counts = (fPress.ColOffset < 0 && colOffset == fPress.ColOffset) ||
                        (fPress.ColOffset >= 0 && colOffset >= 0 && fPress.LastSel == node) ||
                        AllowUnselectedClicking ||
                        Columns().CanItemClick(node, Columns().GetIndex(col), fPress.Shift, rowOffset, x);
    // Shift or Ctrl at the press make a selection, not a click, except on a check box.
    const bool modified = (fPress.Shift & (ssShift | ssCtrl)) && fPress.ColOffset != xthCheckbox;
    if (sameCell && counts && !modified && !fPress.DragStarted) ItemClick(node, col, fPress.Shift, rowOffset, x);
  }
  // The state is cleared last, because all of the decisions above read it. A divider drag needs
  // nothing else here, as its width was applied while moving.
  fMouseMode = mmFree;
  fHeldColumn = fPressedColumn = -1;
  fPress = TPress{};
  viewport()->update();
}

// Qt sends this in place of the second press, and a release follows it as usual.
void TXTreeView::mouseDoubleClickEvent(QMouseEvent *E) {
  if (E->button() == Qt::BackButton || E->button() == Qt::ForwardButton) {
    bool stop = false;
    if (OnXButtonDblClk) OnXButtonDblClk(this, E->button() == Qt::BackButton ? 1 : 2, stop);
    if (!stop) E->ignore();
    return;
  }
  const QPoint p = E->position().toPoint();
  const std::int32_t node = fCore->ItemAtPos(p.x(), p.y());
  if (node == xthHeaderRow) {
    const int divider = DividerAt(p.x(), fCore->HeaderMargin());
    if (divider < 0) return;
    // Fitting a column toggles: the second fit in a row gives the width back.
    const std::int32_t index = Columns().GetIndex(divider);
    const int fitted = Columns().GetFittedColumnWidth(index, fCore->ClientWidth(), divider == 0) +
                       (divider == 0 ? fCore->ColumnExtent() : 0);
    // No usable width was found, so the column keeps the one it has.
    if (fitted <= 0) return;
    const int now = fCore->GetColWidth(divider);
    // A column of 80 that fits at 120 goes to 120 and remembers 80; a second double click finds it
    // within 3 of 120 and restores 80. Had it been dragged to 150 in between, it would be fitted
    // again.
    if (fLastFittedIndex == index && std::abs(now - fLastFittedWidth) <= 3) {
      fCore->SetColWidth(divider, fLastFittedPrevious);
      // Forgotten after going back, so the next double click fits the column once more.
      fLastFittedIndex = -1;
    } else {
      fLastFittedIndex = index;
      fLastFittedWidth = fitted;
      fLastFittedPrevious = now;
      fCore->SetColWidth(divider, fitted);
    }
    fMouseMode = mmFree;
    ApplyScrollBars();
    viewport()->update();
    return;
  }
  int rowOffset, row, colOffset, col;
  fCore->ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
  const bool onTextOrImage = node > 0 && col >= 0 && (colOffset >= 0 || colOffset == xthImage);
  if (!onTextOrImage) {
    // Elsewhere (an expand box, a check box) the second click acts as a press of its own.
    mousePressEvent(E);
    return;
  }
  if (Columns().DblClickExpand()) {
    // Expanding comes before OnDblClick, so the owner sees the new state of the node.
    Nodes().SetExpanded(node, !Nodes().GetExpanded(node));
    Relayout();
  }
  if (OnDblClick && Columns().CanDoubleClick(Columns().GetIndex(col), node, Nodes().GetData(node))) OnDblClick(this);
}

void TXTreeView::MoveFocusBy(int Delta, TShiftState Shift) {
  TXTVNodes &n = Nodes();
  const int count = n.VisibleCount();
  if (count == 0) return;
  // Without a focused node there is nothing to move from, so the first row is taken whatever Delta
  // is.
  if (!n.GetValid(n.SelectedItem())) {
    SelectRow(0, 0);
    return;
  }
  const int from = std::max(n.VisibleIndex(n.SelectedItem()), 0);
  // The target is clamped to the list: of 10 rows, 5 down from row 7 gives 9. If row 9 is
  // disabled, the loop below runs to 10 and the focus stays at 7.
  int target = std::clamp(from + Delta, 0, count - 1);
  // Disabled rows are stepped over in the direction of the move.
  const int step = Delta < 0 ? -1 : 1;
  while (target >= 0 && target < count && !n.GetEnabled(n.GetVisibleItem(target))) target += step;
  if (target < 0 || target >= count) return;
  SelectRow(target, Shift);
}

void TXTreeView::keyPressEvent(QKeyEvent *E) {
  // Alt combinations are left to the base class, so the keys below do not take them from menus or
  // shortcuts.
  if (E->modifiers() & Qt::AltModifier) {
    QAbstractScrollArea::keyPressEvent(E);
    return;
  }
  TXTVNodes &n = Nodes();
  const TShiftState shift = ShiftOf(E->modifiers());
  const bool ctrl = shift & ssCtrl, shiftHeld = shift & ssShift;
  const std::int32_t focus = n.SelectedItem();
  const bool live = n.GetValid(focus);
  auto relayout = [this] {
    Relayout();
    // Comes after Relayout, as rows above may have appeared or gone; the jump can scroll, so the
    // bars are set again.
    fCore->JumpInView(false);
    ApplyScrollBars();
  };
  // The rows that fit wholly in the client height from the focused row in a direction.
  auto pageRows = [&](bool Down) {
    int fullHeight = 0;
    std::int32_t rows = 0;
    const int row = n.VisibleIndex(focus);
    const int height = fCore->ClientHeight() - fCore->HeaderHeight();
    n.RowsInHeight(Down ? height : -height, Down ? row : row + 1, fullHeight, rows);
    // At least one row, so the page keys still move when a row is taller than the view.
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
        CheckItem(focus, 2, shift);
      else
        n.SetSelected(focus, true);
      viewport()->update();
      return;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
      const bool down = E->key() == Qt::Key_PageDown;
      // With no focused row the page keys scroll the view and select nothing.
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
      // In a right-to-left layout the two keys swap, so Right leads towards the parent and Left
      // into the children.
      const bool toStart = (E->key() == Qt::Key_Left) != (layoutDirection() == Qt::RightToLeft);
      // Shift makes these keys scroll sideways and works without a focused row.
      if (shiftHeld) {
        fCore->HorizontalScroll(toStart ? TXTreeViewCore::scLineUp : TXTreeViewCore::scLineDown, 0);
      } else if (!live) {
        return;
      } else if (toStart) {
        const std::int32_t parent = n.ParentOf(focus, 1);
        if (!n.GetHasChildren(focus)) {
          if (parent > 0) SelectRow(n.VisibleIndex(parent), 0);
        } else if (n.GetExpanded(focus)) {
          n.Collapse(focus, false);
          // A node may stay expanded in spite of the call; the key then goes on to the parent
          // instead of doing nothing.
          if (n.GetExpanded(focus) && parent > 0) SelectRow(n.VisibleIndex(parent), 0);
        } else if (parent > 0) {
          SelectRow(n.VisibleIndex(parent), 0);
        } else {
          // A collapsed node at the top level has nowhere further to go, so the key scrolls
          // sideways.
          fCore->HorizontalScroll(ctrl ? TXTreeViewCore::scPageUp : TXTreeViewCore::scLineUp, 0);
        }
      } else if (n.GetHasChildren(focus)) {
        if (n.GetExpanded(focus)) {
          // On an expanded node the next visible row is its first child, passing over disabled
          // rows.
          MoveFocusBy(1, 0);
        } else {
          n.Expand(focus, false);
          // Checked again after Expand, since the node may have stayed closed and the next row
          // would then be no child of it.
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
    // Equal is the same key as plus without Shift on many keyboards. Ctrl with Shift acts on the
    // whole tree and needs no focused row.
    case Qt::Key_Equal:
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
    case Qt::Key_Backspace:
      fCore->QuickSearch.Backspace();
      return;
    default:
      // Characters with a case above, such as space, plus and minus, never get here and so cannot
      // be part of the typed text.
      if ((fCore->Options() & xtoQuickSearch) && !ctrl && E->text().size() == 1 && E->text()[0].isPrint()) {
        const std::int32_t before = n.SelectedItem();
        // A further character often fits the row that already has the focus; the owner is told
        // only when the node has changed.
        if (fCore->QuickSearch.KeyPress(E->text()[0].unicode()) && n.SelectedItem() != before) StartFocusNotice();
        ApplyScrollBars();
        viewport()->update();
        return;
      }
      QAbstractScrollArea::keyPressEvent(E);
  }
}

void TXTreeView::wheelEvent(QWheelEvent *E) {
  // A usual wheel notch is 120, which makes three lines.
  const int steps = E->angleDelta().y() / 40;
  for (int i = 0; i < std::abs(steps); ++i)
    fCore->VerticalScroll(steps > 0 ? TXTreeViewCore::scLineUp : TXTreeViewCore::scLineDown, 0,
                          E->modifiers() & Qt::ControlModifier);
  ApplyScrollBars();
  viewport()->update();
}

// Shared by Qt's drags and the file target's, and returns whether the row at P accepts the drop.
// It also keeps the position, so that DragScrollDue can ask again while the pointer rests.
bool TXTreeView::DragOverAt(QPoint P) {
  fDragging = true;
  fDragPos = P;
  const std::int32_t node = fCore->ItemAtPos(P.x(), P.y());
  const std::int32_t target = node > 0 ? node : -1;
  // DropTarget is a node, or 0 during a drag over no row; EndDrag sets it to -1. A new target
  // starts the 500 ms wait for expanding and wakes the scroll timer.
  if (target != fCore->DropTarget || fCore->DropTarget < 0) {
    fCore->DropTarget = target >= 0 ? target : 0;
    SetTimer(fTimers, kDragExpandTimer, 500);
    SetTimer(fTimers, kDragScrollTimer, 100);
    viewport()->update();
  }
  // A source set by the drop control marks a drag of the file target, which has its own handlers.
  // Without a handler the drop is refused.
  if (fFileDragSource) return OnFileDragOver && OnFileDragOver(this, fFileDragSource, target);
  return OnDragOver && OnDragOver(this, fDragData, target);
}

// The control's side of the drags its file target carries.
class TXTreeViewDropControl : public IXTViewDropControl {
public:
  explicit TXTreeViewDropControl(TXTreeView *AView) : fView(AView) {}
  void DragOver(TObject *Source, TDragPoint Point, TXTDragState State, bool &Accept) override {
    // The source stays set while the drag is over the control and steers DragOverAt and
    // DropOnTarget to the file handlers; it is cleared when the drag leaves or has dropped.
    fView->fFileDragSource = Source;
    if (State == dsDragLeave) {
      fView->EndDrag();
      fView->fFileDragSource = nullptr;
      return;
    }
    Accept = fView->DragOverAt(QPoint(Point.X, Point.Y));
  }
  void DragDrop(TObject *Source, TDragPoint) override {
    fView->fFileDragSource = Source;
    // No mime data is needed, because with a source set only the file handler is called.
    fView->DropOnTarget(nullptr);
    fView->fFileDragSource = nullptr;
  }

private:
  TXTreeView *fView;
};

TXTViewFileTarget *TXTreeView::FileTarget() {
  // Built at the first request, the control first, since the target takes a pointer to it.
  if (!fFileTarget) {
    fFileControl = std::make_unique<TXTreeViewDropControl>(this);
    fFileTarget = std::make_unique<TXTViewFileTarget>(fFileControl.get());
    fFileTarget->Register(new TQtDropTargetBinding(viewport()));
  }
  return fFileTarget.get();
}

void TXTreeView::DragScrollDue() {
  if (!fDragging) {
    KillTimer(fTimers, kDragScrollTimer);
    return;
  }
  int rowOffset, row, colOffset, col;
  fCore->ItemAtPos(fDragPos.x(), fDragPos.y(), rowOffset, row, colOffset, col);
  // With row 10 on top and 5 rows fully shown, lastFull is 14; the pointer on row 14, or on row 15
  // that may show in part, scrolls down.
  const int top = fCore->TopRow(), lastFull = top + fCore->FullVisibleRows() - 1;
  const int count = Nodes().VisibleCount();
  if (row >= 0 && row == top && top > 0) {
    fCore->VerticalScroll(TXTreeViewCore::scLineUp, 0, false);
  } else if (row >= 0 && (row == lastFull || row == lastFull + 1) && row < count - 1) {
    fCore->VerticalScroll(TXTreeViewCore::scLineDown, 0, false);
  } else {
    // Away from the edges the timer stops; DragOverAt sets it again when the drag reaches another
    // row.
    KillTimer(fTimers, kDragScrollTimer);
    return;
  }
  ApplyScrollBars();
  // The pointer has not moved but another row has come under it, so the target is worked out
  // again.
  DragOverAt(fDragPos);
  viewport()->update();
}

// The common end of a drag that left, was refused or was dropped. It leaves fFileDragSource alone,
// which the drop control clears itself.
void TXTreeView::EndDrag() {
  KillTimer(fTimers, kDragExpandTimer);
  KillTimer(fTimers, kDragScrollTimer);
  fDragging = false;
  fDragData = nullptr;
  fCore->DropTarget = -1;
  viewport()->update();
}

void TXTreeView::dragEnterEvent(QDragEnterEvent *E) {
  // Set before DragOverAt, which hands it to OnDragOver. The data belongs to the drag, so the
  // pointer is kept no longer than EndDrag.
  fDragData = E->mimeData();
  // With a handler the drag is taken in even over a row that refuses it:
  // an ignored enter would end it for every row it reaches afterwards.
  // Each move and the drop ask the row under the pointer.
  if (DragOverAt(E->position().toPoint()) || OnDragOver)
    E->acceptProposedAction();
  else
    E->ignore();
}

void TXTreeView::dragMoveEvent(QDragMoveEvent *E) {
  fDragData = E->mimeData();
  if (DragOverAt(E->position().toPoint()))
    E->acceptProposedAction();
  else
    E->ignore();
}

void TXTreeView::dragLeaveEvent(QDragLeaveEvent *) { EndDrag(); }

void TXTreeView::dropEvent(QDropEvent *E) {
  fDragData = E->mimeData();
  // The row is asked once more at the place of the drop; the call also sets the DropTarget that
  // DropOnTarget reads.
  if (!DragOverAt(E->position().toPoint())) {
    EndDrag();
    E->ignore();
    return;
  }
  DropOnTarget(E->mimeData());
  E->acceptProposedAction();
}

void TXTreeView::DropOnTarget(const QMimeData *Data) {
  // Read first, because EndDrag resets it.
  const std::int32_t target = fCore->DropTarget > 0 ? fCore->DropTarget : -1;
  // Stopped before the handlers run: one that opens a dialog would let the timers fire and expand
  // or scroll the list under it.
  KillTimer(fTimers, kDragExpandTimer);
  KillTimer(fTimers, kDragScrollTimer);
  if (fFileDragSource) {
    if (OnFileDragDrop) OnFileDragDrop(this, fFileDragSource, target);
  } else if (OnDragDrop) {
    OnDragDrop(this, Data, target);
  }
  EndDrag();
}

void TXTreeView::EditItem(std::int32_t Node, int Column, bool Focus) {
  // If the node cannot be selected, nothing changes and an open editor stays where it is.
  if (!Nodes().TrySelect(Node)) return;
  // The cell must be in view, and the bars set, before its rectangle is taken.
  fCore->JumpInView(false);
  ApplyScrollBars();
  const TRect cell = fCore->ItemCellScreenRect(Node, Column);
  TObject *data = Nodes().GetData(Node);
  TXTInplaceEditor *editor = Columns().GetEditor(Node, data, Columns().GetIndex(Column));
  if (fEditor) {
    // The old cell's text is stored before the editor is given its new item. The column set may
    // return the same editor again, which must then not be released.
    fEditor->StoreCurrentItemData();
    fEditor->Hide();
    if (editor != fEditor) Columns().ReleaseEditor(fEditor);
  }
  fEditor = editor;
  // No editor for this cell; the previous one has been stored and closed all the same.
  if (!fEditor) return;
  fEditor->SetView(fCore.get());
  fEditor->SetEditItem(Node, data, Columns().GetIndex(Column));
  // The cell is noted on the editor itself, where repositioning, refreshing and refocusing look it
  // up. Column is the displayed position here, while SetEditItem takes the data index.
  fEditor->SetInt(xteNodeId, Node);
  fEditor->SetInt(xteColumnId, Column);
  fEditor->SetPlacement(cell);
  // The owner is called with the editor bound and placed but not yet shown, and can still adjust
  // it.
  if (OnShowEditor) OnShowEditor(this);
  fEditor->Show();
  if (Focus) fEditor->SetFocus();
  viewport()->update();
}

void TXTreeView::HideEditor(bool Cancel) {
  if (!fEditor) return;
  if (Cancel)
    fEditor->SetEditItem(0, nullptr, 0);
  else
    fEditor->StoreCurrentItemData();
  fEditor->Hide();
  TXTInplaceEditor *editor = fEditor;
  // Cleared before the release, so that anything called back from it finds no editor open.
  fEditor = nullptr;
  Columns().ReleaseEditor(editor);
  viewport()->update();
}

void TXTreeView::SaveEditorData() {
  if (fEditor && fEditor->Modified()) fEditor->StoreCurrentItemData();
}

void TXTreeView::RefreshEditor() {
  if (!fEditor) return;
  const int column = fEditor->GetInt(xteColumnId);
  // Read before the editor is rebuilt, which may take the focus from it.
  const bool focus = hasFocus() || fEditor->IsFocused();
  // The editor lets go of its item first; otherwise EditItem would store the old text over the
  // data that is to be shown anew.
  fEditor->SetEditItem(0, nullptr, 0);
  EditItem(Nodes().SelectedItem(), column, focus);
}

void TXTreeView::CancelEditorFocus(int Column) {
  KillTimer(fTimers, kFocusTimer);
  EditItem(Nodes().SelectedItem(), Column, false);
  // Selecting the row in EditItem can start the focus notice again through OnRowSelect, so the
  // timer is killed a second time.
  KillTimer(fTimers, kFocusTimer);
  // Set only while a refocus message is on its way; a flag left standing would swallow a later
  // one.
  fCancelRefocus = fPendingRefocus > 0;
}

void TXTreeView::focusInEvent(QFocusEvent *E) {
  QAbstractScrollArea::focusInEvent(E);
  fCore->AccFocusGained();
  viewport()->update();
  if (fEditor) {
    ++fPendingRefocus;
    // Posted and not done at once, so that Qt finishes the present focus change before the focus
    // moves on to the editor. The counter tells CancelEditorFocus that a message is still to come.
    PostMessage(fTimers, kRefocusEditor, 0, 0);
  }
}

void TXTreeView::focusOutEvent(QFocusEvent *E) {
  QAbstractScrollArea::focusOutEvent(E);
  fCore->AccFocusLost();
  viewport()->update();
}

void TXTreeView::showEvent(QShowEvent *E) {
  QAbstractScrollArea::showEvent(E);
  // A list shown for the first time with a selected focused row tells its owner.
  if (!fShown && Nodes().GetSelected(Nodes().SelectedItem())) StartFocusNotice();
  fShown = true;
}

void TXTreeView::RefocusEditor() {
  if (fPendingRefocus > 0) --fPendingRefocus;
  if (fCancelRefocus) {
    fCancelRefocus = false;
    return;
  }
  // The focus has moved on to another control of the window meanwhile.
  if (!fEditor || window()->focusWidget() != this) return;
  const std::int32_t focused = Nodes().SelectedItem();
  // The focused row may have changed since the editor was opened; it then moves to that row in the
  // same column.
  if (fEditor->GetInt(xteNodeId) == focused)
    fEditor->SetFocus();
  else
    EditItem(focused, fEditor->GetInt(xteColumnId), true);
}

void TXTreeView::RepositionEditor() {
  if (!fEditor) return;
  fEditor->SetPlacement(fCore->ItemCellScreenRect(fEditor->GetInt(xteNodeId), fEditor->GetInt(xteColumnId)));
}

void TXTreeView::StartTimer(WPARAM ID, std::uint32_t Interval) {
  // Whichever timer is started, a pending focus notice is dropped.
  KillTimer(fTimers, kFocusTimer);
  SetTimer(fTimers, ID, Interval);
}

void TXTreeView::StopTimer(WPARAM ID) { KillTimer(fTimers, ID); }

void TXTreeView::UpdateHotTrack(QPoint P, TShiftState Shift) {
  int rowOffset, row, colOffset, col;
  const std::int32_t node = fCore->ItemAtPos(P.x(), P.y(), rowOffset, row, colOffset, col);
  const TXTVOptions o = fCore->Options();
  bool hot = node > 0 && col >= 0 && colOffset >= 0 &&
             ((o & xtoHotTrack) || ((o & xtoCtrlHotTrack) && Shift == ssCtrl) || ((o & xtoAltHotTrack) && Shift == ssAlt));
  // Called for each position over a cell, its check box and image included, and has the last word
  // on whether the cell is hot.
  if (node > 0 && col >= 0 && OnHover) OnHover(this, Shift, node, Nodes().GetData(node), Columns().GetIndex(col), hot);
  const int newRow = hot ? row : -1, newCol = hot ? col : -1;
  // The usual case while moving within a cell: nothing to repaint.
  if (newRow == fCore->HotTrackRow && newCol == fCore->HotTrackCol) {
    if (newRow < 0) KillTimer(fTimers, kHotTimer);
    return;
  }
  // Both rows are repainted, the old one to lose the mark and the new one to get it.
  for (int r : {fCore->HotTrackRow, newRow}) {
    const TRect band = fCore->RowBand(r);
    if (!band.IsEmpty()) viewport()->update(QRect(band.Left, band.Top, band.Width(), band.Height()));
  }
  fCore->HotTrackRow = newRow;
  fCore->HotTrackCol = newCol;
  viewport()->setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (hot)
    SetTimer(fTimers, kHotTimer, 250);
  else
    KillTimer(fTimers, kHotTimer);
}

void TXTreeView::SetHotHeader(int Col) {
  // Mouse moves come in a stream, so the header is repainted only when another section becomes
  // hot.
  if (Col == fHotHeader) return;
  fHotHeader = Col;
  viewport()->update(QRect(0, 0, viewport()->width(), fCore->HeaderHeight()));
}

void TXTreeView::leaveEvent(QEvent *E) {
  QAbstractScrollArea::leaveEvent(E);
  SetHotHeader(-1);
  UpdateHotTrack(QPoint(-1, -1), 0);
}
