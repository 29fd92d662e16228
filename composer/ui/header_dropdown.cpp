/*
 * Shows a focusless pop-up list of entries and reports what the user does with it through two
 * callbacks. SetStrings and AddStrings change the model, then Rebuild makes the rows from it and
 * fits the column and the height. Keyboard moves come in as method calls from the owner, while
 * mouse events arrive directly; a finished choice ends in CloseUp, which hides the window before
 * it calls OnCloseUp. One application-wide event filter, shared by all lists, closes the list
 * shown last when the user turns elsewhere.
 */
#include "composer/ui/header_dropdown.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <set>

namespace {

constexpr int kMaxShownRows = 15;

// Closes the list shown last when something happens outside it: a window
// moved or sized, the focus going to another window, a mouse press or
// release over another window. Installed on the application while any list exists.
class TDropdownCloser : public QObject {
public:
  std::set<TXTHeaderDropdownList *> Lists;
  QPointer<TXTHeaderDropdownList> Current;

  // The filter only watches: it returns false on every path, so the event that closes the list
  // still reaches its target.
  bool eventFilter(QObject *Watched, QEvent *E) override {
    TXTHeaderDropdownList *list = Current.data();
    if (!list || !list->isVisible()) return false;
    auto *w = qobject_cast<QWidget *>(Watched);
    if (!w) return false;
    const bool inList = w->window() == list;
    switch (E->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        // Only top-level windows count, so child widgets may be laid out freely. The list's own
        // moves and resizes are excluded, or placing it would close it.
        if (w->isWindow() && !inList) list->CloseUp(false);
        break;
      case QEvent::FocusIn:
        // Focus arriving at the owning control or one of its children leaves the list open,
        // because typing goes on there while it is shown.
        if (!inList && w != list->ParentCtl() && !(list->ParentCtl() && list->ParentCtl()->isAncestorOf(w)))
          list->CloseUp(false);
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        if (!inList && static_cast<QMouseEvent *>(E)->button() == Qt::LeftButton) list->CloseUp(false);
        break;
      default:
        break;
    }
    return false;
  }
};

TDropdownCloser *gCloser = nullptr;

}  // namespace

void TXDropDownColumns::DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R,
                                       TCanvas &Canvas, std::int32_t) {
  auto *e = dynamic_cast<TDataContainer *>(AData);
  if (ListMode || !e || !e->GetBool(ddeParked)) return;
  // The parked mark: a small filled square in the image area.
  const int top = R.Top + (R.Height() - 8) / 2;
  Canvas.FillRect({R.Left + 4, top, R.Left + 12, top + 8}, clHighlight);
}

void TXDropDownColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  auto *e = dynamic_cast<TDataContainer *>(AData);
  Text = e ? e->GetWStr(AIndex) : std::u16string();
}

TXTHeaderDropdownList::TXTHeaderDropdownList(QWidget *ParentCtl)
    : TXTreeView(nullptr), fParentCtl(ParentCtl) {
  // The list must not take activation or focus, since the edit it belongs to keeps receiving the
  // keys. The window flags, the attribute and the focus policy each cover one way of getting it.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  if (auto *tree = qobject_cast<TXTreeView *>(ParentCtl)) setFont(tree->font());
  Core().SetOptions(0);
  Core().SetShowHeader(false);
  SetNodes(std::make_unique<TXTVNodes>());
  Nodes().SetMultiSelect(false);
  auto cols = std::make_unique<TXDropDownColumns>();
  cols->Add(ddeText, 200);
  SetColumns(std::move(cols));
  // The first list creates the shared filter and the last one destroyed removes it, so the
  // application is filtered only while a list exists.
  if (!gCloser) {
    gCloser = new TDropdownCloser;
    qApp->installEventFilter(gCloser);
  }
  gCloser->Lists.insert(this);
}

TXTHeaderDropdownList::~TXTHeaderDropdownList() {
  if (gCloser) {
    gCloser->Lists.erase(this);
    // The filter is taken off the application before it is deleted, and the pointer is reset so
    // that the next list makes a new one.
    if (gCloser->Lists.empty()) {
      qApp->removeEventFilter(gCloser);
      delete gCloser;
      gCloser = nullptr;
    }
  }
}

void TXTHeaderDropdownList::Rebuild() {
  Nodes().BeginUpdate();
  // Rows point at entries the model owns. They have to be made again after every model change,
  // before anything draws or selects.
  Nodes().Clear();
  for (auto &e : Model.WStrings) Nodes().Add(0, e.get());
  Nodes().EndUpdate();
  Core().SetTopRow(0);
  ListMode = false;
  static_cast<TXDropDownColumns &>(Columns()).ListMode = false;
  // The column fits its content, but is never narrower than the list less a scroll bar.
  int widest = 0;
  for (auto &e : Model.WStrings)
    widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromStdU16String(e->GetWStr(ddeText))));
  const int least = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
  // The 16 is the image area and the 8 is spare room. With text 200 wide, a list of 300, a frame
  // of 1 and a scroll bar of 14, the text needs 224 but the column gets 284.
  Columns().SetWidth(0, std::max(widest + 16 + 8, least));
  // The height comes after the column width, which decides whether a horizontal scroll bar takes
  // up room.
  CheckHeight();
  viewport()->update();
}

void TXTHeaderDropdownList::SetStrings(const std::vector<TDataContainer *> &Entries) {
  Model.SetStrings(Entries);
  Rebuild();
}

void TXTHeaderDropdownList::AddStrings(const std::vector<TDataContainer *> &Entries) {
  Model.AddStrings(Entries);
  // Rebuild clears the rows and scrolls to the top, so the selection and the top row are saved
  // here and put back afterwards. Suggestions that arrive late then do not move the list under the
  // user.
  const std::int32_t selected = Nodes().SelectedItem();
  const int top = Core().TopRow();
  Rebuild();
  if (selected > 0) Nodes().TrySelect(selected);
  Core().SetTopRow(top);
}

void TXTHeaderDropdownList::CheckHeight() {
  fShownRows = std::min(Nodes().VisibleCount(), kMaxShownRows);
  int h = 0;
  for (int r = 0; r < fShownRows; ++r) h += Nodes().GetVisibleHeight(r);
  // Both scroll bars are switched explicitly because their size enters the calculation. With 20
  // rows of 18 pixels, 15 are shown: 270 plus 4 gives 274, and a horizontal bar of 14 makes it
  // 288.
  const bool vbar = Nodes().VisibleCount() > kMaxShownRows;
  setVerticalScrollBarPolicy(vbar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int room = width() - 2 * frameWidth() - (vbar ? verticalScrollBar()->sizeHint().width() : 0);
  const bool hbar = Columns().GetWidth(0) > room;
  setHorizontalScrollBarPolicy(hbar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (hbar) h += horizontalScrollBar()->sizeHint().height();
  resize(width(), h + 4);
}

TDataContainer *TXTHeaderDropdownList::SelectedEntry() {
  return dynamic_cast<TDataContainer *>(Nodes().SelectedData());
}

void TXTHeaderDropdownList::CloseUp(bool OK) {
  // The entry is read while the list is still open. OnCloseUp comes last, when the list is hidden
  // and its click state is reset, so the owner may drop or refill it there.
  TDataContainer *entry = SelectedEntry();
  ClickedInside = false;
  hide();
  if (OnCloseUp) OnCloseUp(this, OK, entry);
}

void TXTHeaderDropdownList::MoveSelection(int Delta) {
  TXTVNodes &n = Nodes();
  if (n.VisibleCount() == 0) return;
  int row;
  // With nothing selected, the first key press takes the top visible row whatever Delta is.
  // Otherwise the move stops at the first and last rows and does not wrap.
  if (!SelectedEntry())
    row = Core().TopRow();
  else
    row = std::clamp(n.VisibleIndex(n.SelectedItem()) + Delta, 0, n.VisibleCount() - 1);
  n.TrySelect(n.GetVisibleItem(row));
  if (row < Core().TopRow()) Core().SetTopRow(row);
  // Scrolls just far enough to show the row: with top row 3 and target row 20, the top becomes 6
  // and rows 6 to 20 are visible.
  if (row >= Core().TopRow() + kMaxShownRows) Core().SetTopRow(row - kMaxShownRows + 1);
  verticalScrollBar()->setValue(Core().TopRow());
  viewport()->update();
  if (OnEntryFocus) OnEntryFocus(SelectedEntry());
}

// A page is 14 rows, one less than is shown, so one row of the old page stays in view.
void TXTHeaderDropdownList::PageBy(bool Down) { MoveSelection(Down ? kMaxShownRows - 1 : -(kMaxShownRows - 1)); }

void TXTHeaderDropdownList::ScrollSideways(bool Right) {
  QScrollBar *bar = horizontalScrollBar();
  bar->setValue(bar->value() + (Right ? bar->singleStep() : -bar->singleStep()));
}

void TXTHeaderDropdownList::SelectAt(QPoint P) {
  const std::int32_t node = Core().ItemAtPos(P.x(), P.y());
  // A position off the rows or outside the viewport clears the selection. Dragging out of the list
  // and letting go therefore cancels.
  if (node > 0 && viewport()->rect().contains(P))
    Nodes().TrySelect(node);
  else
    Nodes().UnselectAll();
  viewport()->update();
}

void TXTHeaderDropdownList::mousePressEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return;
  SelectAt(E->position().toPoint());
  ClickedInside = true;
}

void TXTHeaderDropdownList::mouseMoveEvent(QMouseEvent *E) {
  if (E->buttons() & Qt::LeftButton) SelectAt(E->position().toPoint());
}

void TXTHeaderDropdownList::mouseReleaseEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton || !ClickedInside) return;
  // ClickedInside is cleared before OnEntryFocus runs, because the field editor ignores focused
  // entries while it is set. A release without a press inside the list is dropped above.
  ClickedInside = false;
  TDataContainer *entry = SelectedEntry();
  if (entry && OnEntryFocus) OnEntryFocus(entry);
  CloseUp(entry != nullptr);
}

void TXTHeaderDropdownList::wheelEvent(QWheelEvent *E) {
  const int step = E->angleDelta().y() > 0 ? -1 : 1;
  Core().SetTopRow(Core().TopRow() + step);
  // The scroll bar is set from the top row the tree reports back, not from the one asked for, so
  // the two agree at the ends.
  verticalScrollBar()->setValue(Core().TopRow());
  viewport()->update();
  E->accept();
}

void TXTHeaderDropdownList::showEvent(QShowEvent *E) {
  TXTreeView::showEvent(E);
  // The newest list shown becomes the one the closer watches. It is never reset on hiding, since
  // the filter checks visibility itself.
  if (gCloser) gCloser->Current = this;
  raise();
}

void TXTHeaderDropdownList::hideEvent(QHideEvent *E) { TXTreeView::hideEvent(E); }
