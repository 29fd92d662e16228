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
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  fCore->SetFont(FontOf(font()));
  BindNodes();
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

void TXTreeView::SetNodes(std::unique_ptr<TXTVNodes> ANodes) {
  fCore->SetNodes(std::move(ANodes));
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
    fCore->SetTopLeftEx(0, 0, 0);
    Relayout();
  };
  n.OnGetItemHeight = [this](TObject *, TObject *Data, int &Height) { Height = Columns().GetItemHeight(Data); };
  n.OnInvalidateItem = [this](std::int32_t, std::int32_t Row, TObject *) {
    const TRect band = fCore->RowBand(Row);
    if (!band.IsEmpty()) viewport()->update(QRect(band.Left, band.Top, band.Width(), band.Height()));
  };
  n.OnRowSelect = [this](TObject *) {
    if (OnFocusItem) OnFocusItem(this, Nodes().GetData(Nodes().SelectedItem()));
  };
  n.InvalidateHeights();
}

void TXTreeView::Relayout() {
  fCore->RecalcView();
  ApplyScrollBars();
  viewport()->update();
}

void TXTreeView::ApplyScrollBars() {
  fApplying = true;
  auto apply = [](QScrollBar *Bar, const TXTScrollData &D) {
    Bar->setVisible(D.Visible);
    Bar->setRange(0, std::max(D.Max - D.Page + 1, 0));
    Bar->setPageStep(std::max(D.Page, 1));
    Bar->setValue(D.Pos);
  };
  apply(verticalScrollBar(), fCore->VScroll());
  apply(horizontalScrollBar(), fCore->HScroll());
  fApplying = false;
}

void TXTreeView::paintEvent(QPaintEvent *) {
  QImage buffer(viewport()->size(), QImage::Format_RGB32);
  {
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
    if (col >= 0 && (fCore->Options() & xtoHeaderClickSort))
      Columns().ProcessSortClick(Columns().GetIndex(col), ShiftOf(E->modifiers()), fCore->Options() & xtoMultiSort);
    viewport()->update();
    return;
  }
  if (node <= 0) return;
  if (col == 0 && colOffset == xthExpandBox) {
    Nodes().SetExpanded(node, !Nodes().GetExpanded(node));
    Relayout();
    return;
  }
  if (col == 0 && colOffset == xthCheckbox) {
    if (E->modifiers() & Qt::ControlModifier)
      Nodes().SetBranchChecks(node, !Nodes().GetChecked(node));
    else
      Nodes().SetChecked(node, !Nodes().GetChecked(node));
    viewport()->update();
    return;
  }
  SelectRow(row, ShiftOf(E->modifiers()));
}

void TXTreeView::mouseDoubleClickEvent(QMouseEvent *E) {
  const QPoint p = E->position().toPoint();
  const std::int32_t node = fCore->ItemAtPos(p.x(), p.y());
  if (node > 0 && Columns().DblClickExpand()) {
    Nodes().SetExpanded(node, !Nodes().GetExpanded(node));
    Relayout();
  }
}

void TXTreeView::keyPressEvent(QKeyEvent *E) {
  TXTVNodes &n = Nodes();
  const int count = n.VisibleCount();
  const int row = n.VisibleIndex(n.SelectedItem());
  const TShiftState shift = ShiftOf(E->modifiers());
  const std::int32_t focus = n.SelectedItem();
  switch (E->key()) {
    case Qt::Key_Up: SelectRow(std::max(row - 1, 0), shift); return;
    case Qt::Key_Down: SelectRow(std::min(row + 1, count - 1), shift); return;
    case Qt::Key_Home: SelectRow(0, shift); return;
    case Qt::Key_End: SelectRow(count - 1, shift); return;
    case Qt::Key_PageDown: SelectRow(std::min(row + std::max(fCore->FullVisibleRows(), 1), count - 1), shift); return;
    case Qt::Key_PageUp: SelectRow(std::max(row - std::max(fCore->FullVisibleRows(), 1), 0), shift); return;
    case Qt::Key_Left:
      if (n.GetExpanded(focus) && n.GetHasChildren(focus)) {
        n.Collapse(focus, false);
        Relayout();
      } else if (n.ParentOf(focus, 1) > 0) {
        SelectRow(n.VisibleIndex(n.ParentOf(focus, 1)), 0);
      }
      return;
    case Qt::Key_Right:
      if (!n.GetExpanded(focus) && n.GetHasChildren(focus)) {
        n.Expand(focus, false);
        Relayout();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (n.GetHasChildren(focus)) {
        n.SetExpanded(focus, !n.GetExpanded(focus));
        Relayout();
      }
      return;
    case Qt::Key_Space:
      if (n.GetCheckbox(focus))
        n.SetChecked(focus, !n.GetChecked(focus));
      else
        n.SelectItemInRow(row, xtssSelect, ssCtrl);
      viewport()->update();
      return;
    default: QAbstractScrollArea::keyPressEvent(E);
  }
}

void TXTreeView::wheelEvent(QWheelEvent *E) {
  const int steps = E->angleDelta().y() / 40;
  for (int i = 0; i < std::abs(steps); ++i)
    fCore->VerticalScroll(steps > 0 ? TXTreeViewCore::scLineUp : TXTreeViewCore::scLineDown, 0,
                          E->modifiers() & Qt::ControlModifier);
  ApplyScrollBars();
  viewport()->update();
}
