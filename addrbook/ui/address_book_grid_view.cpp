/*
 * Draws an address book grid and turns mouse, keyboard and scroll bar input into calls on fGrid,
 * which holds the rows, columns, selection, sorting and current cell. Changes come back through
 * fGrid.OnChanged to Updated, which refreshes the scroll bars, repaints and tells the owner
 * through OnUpdated. Grid column 0 is a fixed strip that stays put while the others scroll;
 * vertical scrolling counts rows and horizontal scrolling counts pixels. One line editor, created
 * on first use, is laid over the current cell, and its text reaches fGrid only through
 * SendContents.
 */
#include "addrbook/ui/address_book_grid_view.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "foundation/name_hashes.h"
#include "foundation/ui/qt_canvas.h"
#include "platform/utf.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

constexpr int kFixedWidth = 22;
// Longest piece of a cell's text that painting handles, so a huge value isn't measured in full on
// each repaint.
constexpr int kMaxCellText = 800;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

bool IsCheckKey(int Key) {
  return Key == afield::HasTemplate || Key == afield::CertPos || Key == afield::PhotoPos || Key == afield::Favourite;
}

// Call only with a key that IsCheckKey accepts, because any key not listed here is answered as the
// favourite option.
bool CheckState(TAddressItem &I, int Key) {
  switch (Key) {
    case afield::HasTemplate: return I.HasTemplate();
    case afield::CertPos: return I.HasCert();
    case afield::PhotoPos: return I.HasPhoto();
    default: return I.HasOption(aioFavourite);
  }
}

}  // namespace

TAddressBookGridView::TAddressBookGridView(QWidget *Parent) : QAbstractScrollArea(Parent) {
  setObjectName(QStringLiteral("gAddr"));
  setFocusPolicy(Qt::StrongFocus);
  // Qt doesn't clear the background for an opaque widget, so paintEvent has to fill the whole
  // viewport itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  TextHeight = [](const QFont &F) { return QFontMetrics(F).height(); };
  fGrid.OnChanged = [this] { Updated(); };
  // The editor sits at fixed viewport coordinates, so it would float over the wrong cell once the
  // content scrolls.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    HideEditor();
    viewport()->update();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    HideEditor();
    viewport()->update();
  });
}

// The callback captures this; dropping it first keeps a late change in the grid from calling
// Updated on a half-destroyed view.
TAddressBookGridView::~TAddressBookGridView() { fGrid.OnChanged = nullptr; }

void TAddressBookGridView::Updated() {
  // The editor belongs to the cell it was opened on. When the current cell moves away it is
  // hidden, and its text is not sent.
  if (fEditor && fEditor->isVisible() && (fEditRow != fGrid.Row() || fEditCol != fGrid.Col())) HideEditor();
  UpdateScrollBars();
  viewport()->update();
  if (OnUpdated) OnUpdated();
}

// Measures the font only after fNeedHeight is set, as a font change does, and returns the cached
// height otherwise.
int TAddressBookGridView::RowHeight() {
  if (fNeedHeight) {
    fNeedHeight = false;
    fRowHeight = TAddressBookGrid::RowHeightFor(TextHeight(font()));
  }
  return fRowHeight;
}

void TAddressBookGridView::changeEvent(QEvent *E) {
  if (E->type() == QEvent::FontChange) {
    fNeedHeight = true;
    UpdateScrollBars();
    viewport()->update();
  }
  QAbstractScrollArea::changeEvent(E);
}

void TAddressBookGridView::resizeEvent(QResizeEvent *E) {
  QAbstractScrollArea::resizeEvent(E);
  UpdateScrollBars();
}

// Only whole rows count as shown, so the last row can be scrolled fully into view. With a viewport
// of 230, a header of 20 and rows of 20, 10 rows fit, and 25 items give a range of 0 to 15.
// Shrinking a range can move the scroll value, which hides the editor through the valueChanged
// handlers.
void TAddressBookGridView::UpdateScrollBars() {
  const int rowsShown = std::max(1, (viewport()->height() - HeaderHeight()) / RowHeight());
  verticalScrollBar()->setPageStep(rowsShown);
  verticalScrollBar()->setRange(0, std::max(0, fGrid.GetCount() - rowsShown));
  const int total = ColumnLeft(fGrid.GridColumnCount());
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
}

// Grid columns are numbered one ahead of fGrid's own column list, because column 0 is the fixed
// strip.
int TAddressBookGridView::ColumnWidth(int ACol) const {
  return ACol == 0 ? kFixedWidth : std::max(0, fGrid.GetWidth(ACol - 1));
}

// Ignores scrolling. Passing GridColumnCount() gives the total width, which UpdateScrollBars
// relies on.
int TAddressBookGridView::ColumnLeft(int ACol) const {
  int x = 0;
  for (int c = 0; c < ACol; ++c) x += ColumnWidth(c);
  return x;
}

int TAddressBookGridView::ColumnAt(int X) const {
  // The fixed column stays in place; the others scroll.
  if (X < kFixedWidth) return X >= 0 ? 0 : -1;
  // With a scroll of 30 and a first column 100 wide, x starts at -8 and that column answers for X
  // from 22 to 91.
  int x = kFixedWidth - horizontalScrollBar()->value();
  for (int c = 1; c < fGrid.GridColumnCount(); ++c) {
    x += ColumnWidth(c);
    if (X < x) return c;
  }
  return -1;
}

// Returns -2 for the header and -1 below the last row, so callers that want a real row test for a
// negative result. With a header of 20, rows of 18 and a scroll value of 5, Y = 60 gives 5 + 40 /
// 18 = row 7.
int TAddressBookGridView::RowAt(int Y) {
  if (Y < HeaderHeight()) return -2;
  const int row = verticalScrollBar()->value() + (Y - HeaderHeight()) / RowHeight();
  return row < fGrid.GetCount() ? row : -1;
}

QRect TAddressBookGridView::CellRect(int ACol, int ARow) {
  const int y = HeaderHeight() + (ARow - verticalScrollBar()->value()) * RowHeight();
  const int x = ACol == 0 ? 0 : ColumnLeft(ACol) - horizontalScrollBar()->value();
  return QRect(x, y, ColumnWidth(ACol), RowHeight());
}

void TAddressBookGridView::LoadPictures() {
  // Set before loading, so a picture that can't be made isn't tried again on each repaint; its
  // slot stays null and painting skips it.
  fPicturesLoaded = true;
  // The order must match the slot numbers paintEvent picks: male 0, female 1, anything else 2.
  const char *const names[] = {"acMale", "acFemale", "acUnknownSex"};
  for (std::size_t i = 0; i < fSexPictures.size(); ++i)
    if (auto bmp = GM_CreateGlyphBitmap(Crc32OfAnsiCI(names[i]), u"WorkIcons", true))
      fSexPictures[i] = Bitmap32ToQImage(*bmp);
}

void TAddressBookGridView::paintEvent(QPaintEvent *) {
  if (!fPicturesLoaded) LoadPictures();
  QPainter p(viewport());
  const QPalette &pal = palette();
  const int rh = RowHeight();
  const int width = viewport()->width();
  p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  bool reverse = false;
  const int sortKey = fGrid.SortCode() ? fGrid.GetSorting(reverse) : kGridNoColumn - 1;
  const int first = verticalScrollBar()->value();
  const int hx = horizontalScrollBar()->value();
  // Columns right to left, so that the fixed one is painted over what scrolls under it.
  for (int c = fGrid.GridColumnCount() - 1; c >= 0; --c) {
    const int x = c == 0 ? 0 : ColumnLeft(c) - hx;
    const int w = ColumnWidth(c);
    if (x >= width || x + w <= 0 || w <= 0) continue;
    const QRect head(x, 0, w, HeaderHeight());
    p.fillRect(head, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(head.adjusted(0, 0, -1, -1));
    const int key = c == 0 ? kGridSexColumn : fGrid.GetColumn(c - 1)->Index;
    if (c > 0) {
      p.setPen(pal.color(QPalette::ButtonText));
      // The right inset leaves room for the sort arrow. For a column 100 wide at x = 0, the text
      // ends at 87 and the arrow spans 87 to 93.
      QRect tr = head.adjusted(4, 0, -12, 0);
      p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft,
                 p.fontMetrics().elidedText(Q(TAddressBookGrid::GetColumnTitle(key)), Qt::ElideRight, tr.width()));
    }
    if (fGrid.SortCode() && key == sortKey) {
      const int ax = head.right() - 9, ay = head.center().y();
      QPolygon tri;
      if (reverse)
        tri << QPoint(ax - 3, ay - 2) << QPoint(ax + 3, ay - 2) << QPoint(ax, ay + 2);
      else
        tri << QPoint(ax - 3, ay + 2) << QPoint(ax + 3, ay + 2) << QPoint(ax, ay - 2);
      p.setBrush(pal.color(QPalette::ButtonText));
      p.drawPolygon(tri);
      p.setBrush(Qt::NoBrush);
    }
    // Runs until y passes the bottom edge, so a partly visible last row is painted too.
    for (int r = first, y = HeaderHeight(); r < fGrid.GetCount() && y < viewport()->height(); ++r, y += rh) {
      const QRect cell(x, y, w, rh);
      QColor bg = pal.color(QPalette::Base), fg = pal.color(QPalette::Text);
      if (c > 0 && fGrid.IsSelected(r)) {
        bg = pal.color(QPalette::Highlight);
        fg = pal.color(QPalette::HighlightedText);
      }
      // Tested after the selection, so the current cell's colours win over the highlight.
      if (c > 0 && r == fGrid.Row() && c == fGrid.Col()) {
        bg = pal.color(QPalette::Button);
        fg = pal.color(QPalette::ButtonText);
      }
      p.fillRect(cell, bg);
      TAddressItem *item = fGrid.GetItem(r);
      if (!item) continue;
      // GetColType takes the grid column number, unlike GetColumn above, which takes c - 1.
      const int type = fGrid.GetColType(c);
      if (c == 0) {
        const TSex sex = item->Sex();
        const QImage &img = fSexPictures[sex == sexMale ? 0 : sex == sexFemale ? 1 : 2];
        if (!img.isNull())
          p.drawImage(QPoint(x + (w - img.width()) / 2, y + std::max(0, (rh - img.height()) / 2)), img);
      } else if (IsCheckKey(type)) {
        QStyleOptionButton o;
        // Centres a 16 pixel box; in a column narrower than that it starts at the left edge
        // instead of sliding under the neighbour.
        o.rect = QRect(x + std::max(0, (w - 16) / 2), y + std::max(0, (rh - 16) / 2), 16, 16);
        o.state = QStyle::State_Enabled | (CheckState(*item, type) ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p, this);
      } else {
        // Cut before simplified() runs, which then folds line breaks and runs of spaces so the
        // text fits on one line.
        const QString text = Q(fGrid.GetEditText(c, r)).left(kMaxCellText);
        if (text.isEmpty()) continue;
        p.setPen(fg);
        const QRect tr = cell.adjusted(2, 0, -2, 0);
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(text.simplified(), Qt::ElideRight, tr.width()));
      }
      if (c > 0 && r == fGrid.Row() && c == fGrid.Col() && hasFocus()) {
        QStyleOptionFocusRect fr;
        fr.rect = cell.adjusted(1, 1, -1, -1);
        fr.palette = pal;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
      }
    }
  }
}

void TAddressBookGridView::mousePressEvent(QMouseEvent *E) {
  setFocus();
  const QPoint at = E->position().toPoint();
  const int col = ColumnAt(at.x());
  const int row = RowAt(at.y());
  // The header is handled before the general negative test below, which would otherwise swallow
  // its -2.
  if (row == -2) {
    if (E->button() == Qt::LeftButton && col >= 0) fGrid.HeaderClick(col);
    if (E->button() == Qt::RightButton && OnHeaderRightClick) OnHeaderRightClick();
    return;
  }
  if (row < 0 || col < 0) return;
  HideEditor();
  // Only a left press on a real cell arms a drag; mouseMoveEvent starts it once the pointer has
  // travelled far enough from fPressAt.
  fMayDrag = E->button() == Qt::LeftButton;
  fPressAt = at;
  if (E->button() == Qt::LeftButton) {
    const Qt::KeyboardModifiers m = E->modifiers();
    // The cell is selected first, so LeftClick acts with the selection already updated.
    fGrid.SelectCell(col, row, m & Qt::ShiftModifier, m & Qt::ControlModifier, true);
    fGrid.LeftClick(col, row);
  } else if (E->button() == Qt::RightButton) {
    fGrid.RightClick(col, row);
  }
}

void TAddressBookGridView::mouseMoveEvent(QMouseEvent *E) {
  if (!fMayDrag || !(E->buttons() & Qt::LeftButton)) return;
  if ((E->position().toPoint() - fPressAt).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before asking for data, so one press makes at most one attempt, even when OnStartDrag
  // gives nothing.
  fMayDrag = false;
  QMimeData *data = OnStartDrag ? OnStartDrag() : nullptr;
  if (!data) return;
  HideEditor();
  auto *drag = new QDrag(this);
  // The drag object takes ownership of the data.
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void TAddressBookGridView::mouseReleaseEvent(QMouseEvent *) { fMayDrag = false; }

// Qt sends the second press of a double click here instead of to mousePressEvent, so the selection
// step isn't repeated.
void TAddressBookGridView::mouseDoubleClickEvent(QMouseEvent *E) {
  const QPoint at = E->position().toPoint();
  const int row = RowAt(at.y());
  if (E->button() != Qt::LeftButton || row < 0 || ColumnAt(at.x()) < 0) return;
  if (TAddressItem *I = fGrid.GetItem(row); I && OnDblClick) OnDblClick(*I);
}

// Makes a cell current and scrolls just enough to show its row. Targets outside the grid are
// clamped, so callers may pass row - 1 or row + page unchecked; column 0 can't become current. An
// empty grid returns early because clamp needs an upper bound no lower than 0.
void TAddressBookGridView::MoveTo(int ARow, int ACol, Qt::KeyboardModifiers Mods) {
  if (fGrid.GetCount() == 0) return;
  ARow = std::clamp(ARow, 0, fGrid.GetCount() - 1);
  ACol = std::clamp(ACol, 1, fGrid.GridColumnCount() - 1);
  fGrid.SelectCell(ACol, ARow, Mods & Qt::ShiftModifier, Mods & Qt::ControlModifier, hasFocus());
  const int rows = std::max(1, (viewport()->height() - HeaderHeight()) / RowHeight());
  QScrollBar *v = verticalScrollBar();
  if (ARow < v->value()) v->setValue(ARow);
  // With 10 rows shown from row 5, moving to row 15 sets the value to 6, so row 15 becomes the
  // bottom one.
  if (ARow >= v->value() + rows) v->setValue(ARow - rows + 1);
}

bool TAddressBookGridView::IsFavouriteKey(QKeyEvent *E) {
  const int k = E->key();
  return (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Delete) &&
         fGrid.GetColType(fGrid.Col()) == afield::Favourite && fGrid.ActiveItem();
}

bool TAddressBookGridView::event(QEvent *E) {
  // The favourite cell's keys reach the grid before any shortcut of the window.
  if (E->type() == QEvent::ShortcutOverride && IsFavouriteKey(static_cast<QKeyEvent *>(E))) {
    // Accepting the override makes Qt deliver the key as a normal press, which keyPressEvent then
    // passes to fGrid.KeyDown.
    E->accept();
    return true;
  }
  return QAbstractScrollArea::event(E);
}

void TAddressBookGridView::keyPressEvent(QKeyEvent *E) {
  const int row = fGrid.Row() < 0 ? 0 : fGrid.Row();
  const int page = std::max(1, (viewport()->height() - HeaderHeight()) / RowHeight());
  switch (E->key()) {
    // When KeyDown declines the key, the switch is left and the key can still reach OnKeyPress
    // below.
    case Qt::Key_Space: if (fGrid.KeyDown(TAddressBookGrid::gkSpace)) return; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: if (fGrid.KeyDown(TAddressBookGrid::gkEnter)) return; break;
    case Qt::Key_Delete: if (fGrid.KeyDown(TAddressBookGrid::gkDelete)) return; break;
    case Qt::Key_Up: MoveTo(row - 1, fGrid.Col(), E->modifiers()); return;
    // With no current row, Down goes to the first row rather than the second.
    case Qt::Key_Down: MoveTo(fGrid.Row() < 0 ? 0 : row + 1, fGrid.Col(), E->modifiers()); return;
    case Qt::Key_PageUp: MoveTo(row - page, fGrid.Col(), E->modifiers()); return;
    case Qt::Key_PageDown: MoveTo(row + page, fGrid.Col(), E->modifiers()); return;
    case Qt::Key_Home: MoveTo(0, fGrid.Col(), E->modifiers()); return;
    case Qt::Key_End: MoveTo(fGrid.GetCount() - 1, fGrid.Col(), E->modifiers()); return;
    // Modifiers are dropped here, so Shift or Ctrl with a sideways move doesn't alter the row
    // selection.
    case Qt::Key_Left: MoveTo(row, fGrid.Col() - 1, {}); return;
    case Qt::Key_Right: MoveTo(row, fGrid.Col() + 1, {}); return;
    case Qt::Key_F2: ShowEditor(); return;
    default: break;
  }
  // Backspace is named separately because its text isn't printable. A false result from OnKeyPress
  // hands the key to the base class.
  if (!E->text().isEmpty() && (E->text().at(0).isPrint() || E->key() == Qt::Key_Backspace) && OnKeyPress &&
      OnKeyPress(E->text()))
    return;
  QAbstractScrollArea::keyPressEvent(E);
}

bool TAddressBookGridView::EditorVisible() const { return fEditor && fEditor->isVisible(); }

void TAddressBookGridView::ShowEditor() {
  const int row = fGrid.Row(), col = fGrid.Col();
  if (!fGrid.GetItem(row) || !fGrid.CanEdit(col)) return;
  if (!fEditor) {
    // A child of the viewport, so CellRect's coordinates fit it directly and Qt deletes it with
    // its parent.
    fEditor = new QLineEdit(viewport());
    fEditor->setObjectName(QStringLiteral("AddressBookInEdit"));
    fEditor->setFrame(true);
    fEditor->installEventFilter(this);
  }
  // Remembered because SendContents writes to this cell, and Updated compares it with the current
  // one.
  fEditRow = row;
  fEditCol = col;
  QRect r = CellRect(col, row);
  // Kept clear of the right edge.
  r.setRight(std::min(r.right(), viewport()->width() - 2));
  fEditor->setGeometry(r);
  fEditor->setText(Q(fGrid.GetEditText(col, row)));
  fEditor->show();
  fEditor->setFocus();
}

// Drops whatever was typed; a caller that wants to keep it must call SendContents first.
void TAddressBookGridView::HideEditor() {
  if (!EditorVisible()) return;
  // Read before hiding, since a hidden widget loses focus. The grid takes focus back only if the
  // editor had it.
  const bool hadFocus = fEditor->hasFocus();
  fEditor->hide();
  if (hadFocus) setFocus();
}

void TAddressBookGridView::SendContents() {
  if (fEditRow >= 0) fGrid.UpdateCell(fEditCol, fEditRow, fEditor->text().toStdU16String());
}

// Catches the editor's closing keys before the line edit sees them; returning true stops them
// there, and other keys go on to normal typing.
bool TAddressBookGridView::eventFilter(QObject *O, QEvent *E) {
  if (O == fEditor && E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    switch (K->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        SendContents();
        HideEditor();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down: {
        // Sent before MoveTo changes the current cell. The editor is not reopened on the new row.
        SendContents();
        HideEditor();
        MoveTo(fGrid.Row() + (K->key() == Qt::Key_Up ? -1 : 1), fGrid.Col(), {});
        return true;
      }
      case Qt::Key_Escape:
        // Puts the grid's value back in place of the typed text, and nothing is sent.
        fEditor->setText(Q(fGrid.GetEditText(fEditCol, fEditRow)));
        HideEditor();
        return true;
      default: break;
    }
  }
  return QAbstractScrollArea::eventFilter(O, E);
}
