/*
 * Shows an address book as a grid and turns mouse clicks and searches into sorting and row
 * selection. The records, the sort order and the selected rows are reached through fRows, while
 * the widget itself keeps the column list, the current row and the anchor of range selections. The
 * vertical scroll bar counts in rows, so its value is the index of the top row; changes to it are
 * passed to fRows before the repaint that reads the records.
 */
#include "addrbook/ui/db_grid_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "addrbook/address_book_grid.h"
#include "addrbook/address_item.h"

namespace {

// The fixed first column of the gender marks.
constexpr int kGenderWidth = 22;

}  // namespace

TADBGrid::TADBGrid(QWidget *Parent) : QAbstractScrollArea(Parent) {
  setObjectName(QStringLiteral("dbGrid"));
  setFocusPolicy(Qt::StrongFocus);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Top) {
    fRows.TopRowChanged(Top);
    viewport()->update();
  });
  // The scroll bar signals only a changed value, so the initial top row 0 has to be reported by
  // hand.
  fRows.TopRowChanged(0);
  UpdateScrollBars();
}

void TADBGrid::SetColumnsFrom(const TAddressBookGrid &Grid) {
  fColumns.clear();
  // Null columns are skipped, so positions in fColumns can differ from those in Grid.
  for (int i = 0; i < Grid.ColumnCount(); ++i)
    if (TAddressAttr *a = Grid.GetColumn(i)) fColumns.push_back({a->Index, Grid.GetWidth(i)});
  viewport()->update();
}

void TADBGrid::SetBook(TDBAddrBook *Book) {
  fRows.SetBook(Book);
  // Row indexes from the previous book mean nothing in the new one.
  fRow = fAnchor = 0;
  verticalScrollBar()->setValue(0);
  fRows.TopRowChanged(0);
  UpdateScrollBars();
  viewport()->update();
}

// Counts whole rows only, but at least 1 even when the viewport is no taller than the header.
int TADBGrid::VisibleRows() const { return std::max(1, (viewport()->height() - HeaderHeight()) / RowHeight()); }

void TADBGrid::UpdateScrollBars() {
  // The largest value puts the last row at the bottom: 100 rows with 10 visible give 0 to 90.
  verticalScrollBar()->setRange(0, std::max(0, fRows.RowCount() - VisibleRows()));
  verticalScrollBar()->setPageStep(VisibleRows());
}

void TADBGrid::resizeEvent(QResizeEvent *E) {
  QAbstractScrollArea::resizeEvent(E);
  UpdateScrollBars();
}

// Returns 0 for the gender column, a 1-based position in fColumns, or -1 to the right of the last
// column. With widths 100 and 50, X = 130 is past the first edge at 122 but before 172, so the
// result is 2.
int TADBGrid::ColumnAt(int X) const {
  if (X < kGenderWidth) return 0;
  int left = kGenderWidth;
  for (int c = 0; c < ColumnCount(); ++c) {
    left += fColumns[static_cast<std::size_t>(c)].Width;
    if (X < left) return c + 1;
  }
  return -1;
}

void TADBGrid::HeaderClick(int Col) {
  if (Col < 1 || Col > ColumnCount() || !fRows.Book()) return;
  fRows.SetSortBy(fRows.HeaderClickCode(fColumns[static_cast<std::size_t>(Col - 1)].Field));
  viewport()->update();
}

void TADBGrid::RowClick(std::int32_t Row, Qt::KeyboardModifiers Mods) {
  if (Row < 0 || Row >= fRows.RowCount()) return;
  auto repaint = [this](std::int32_t) { viewport()->update(); };
  if (Mods & Qt::ShiftModifier) {
    // fAnchor stays put here, so a further Shift click measures its range from the same row.
    fRows.DeselectAll(-1);
    fRows.SetSelection(fAnchor, Row, true, repaint);
  } else if (Mods & Qt::ControlModifier) {
    fRows.SetSelection(Row, Row, !fRows.IsSelected(Row), repaint);
    fAnchor = Row;
  } else {
    fRows.DeselectAll(-1);
    fRows.SetSelection(Row, Row, true, repaint);
    fAnchor = Row;
  }
  fRow = Row;
  viewport()->update();
}

bool TADBGrid::QuickSearch(const std::u16string &Text, int Step) {
  std::int32_t found = -1;
  if (!fRows.QuickSearch(fRow, Text, Step, found)) return false;
  // setValue below clamps to the scroll range, so the range is refreshed first.
  UpdateScrollBars();
  RowClick(found, Qt::NoModifier);
  // Scrolls only when the match is off screen: with top row 10 and 5 visible rows, 14 stays put
  // but 15 scrolls.
  if (found < verticalScrollBar()->value() || found >= verticalScrollBar()->value() + VisibleRows())
    verticalScrollBar()->setValue(found);
  return true;
}

void TADBGrid::mousePressEvent(QMouseEvent *E) {
  setFocus();
  const QPoint at = E->position().toPoint();
  const int col = ColumnAt(at.x() + horizontalScrollBar()->value());
  if (at.y() < HeaderHeight()) {
    if (E->button() == Qt::LeftButton) HeaderClick(col);
    return;
  }
  const std::int32_t row = verticalScrollBar()->value() + (at.y() - HeaderHeight()) / RowHeight();
  // A right click inside the selection keeps it whole; elsewhere it selects just the clicked row,
  // whatever keys are held.
  if (E->button() == Qt::RightButton && fRows.IsSelected(row)) return;
  RowClick(row, E->button() == Qt::RightButton ? Qt::NoModifier : E->modifiers());
}

void TADBGrid::paintEvent(QPaintEvent *) {
  QPainter p(viewport());
  const QPalette &pal = palette();
  p.fillRect(viewport()->rect(), pal.base());
  const int dx = -horizontalScrollBar()->value();
  // The header.
  p.fillRect(QRect(0, 0, viewport()->width(), HeaderHeight()), pal.button());
  p.setPen(pal.buttonText().color());
  int left = kGenderWidth + dx;
  for (const TColumn &c : fColumns) {
    p.drawText(QRect(left + 2, 0, c.Width - 4, HeaderHeight()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdU16String(TAddressBookGrid::GetColumnTitle(c.Field)));
    left += c.Width;
    p.drawLine(left - 1, 2, left - 1, HeaderHeight() - 3);
  }
  // The rows on screen, from the copies of their records.
  const std::int32_t top = verticalScrollBar()->value();
  // The extra pass with <= paints the row cut off by the bottom edge.
  for (int i = 0; i <= VisibleRows(); ++i) {
    const std::int32_t row = top + i;
    if (row >= fRows.RowCount()) break;
    const int y = HeaderHeight() + i * RowHeight();
    const bool selected = fRows.IsSelected(row);
    if (selected)
      p.fillRect(QRect(kGenderWidth + dx, y, viewport()->width(), RowHeight()), pal.highlight());
    TCachedContainer *record = fRows.RowRecord(row);
    if (!record) continue;
    // The gender mark: 1 male, 2 female, anything else none.
    const std::u16string sex = record->GetItem(DBItemOfField(-9));
    // The highlight starts right of the gender column, so the mark keeps the normal text colour
    // even in a selected row.
    p.setPen(pal.text().color());
    if (sex == u"1" || sex == u"2")
      p.drawText(QRect(dx, y, kGenderWidth, RowHeight()), Qt::AlignCenter,
                 sex == u"1" ? QStringLiteral("\u2642") : QStringLiteral("\u2640"));
    p.setPen(selected ? pal.highlightedText().color() : pal.text().color());
    left = kGenderWidth + dx;
    for (const TColumn &c : fColumns) {
      const QRect cell(left + 2, y, c.Width - 4, RowHeight());
      const QString text = QString::fromStdU16String(record->GetItem(DBItemOfField(c.Field)));
      p.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 p.fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
      left += c.Width;
    }
    // After the loop left is the right edge of the last column, so the focus frame spans the
    // columns and not the whole viewport.
    if (row == fRow && hasFocus()) p.drawRect(QRect(kGenderWidth + dx, y, left - kGenderWidth - dx - 1, RowHeight() - 1));
  }
}
