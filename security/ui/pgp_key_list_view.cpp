/*
 * Draws OpenPGP keys as a tree with columns and turns mouse and keyboard input into selection
 * changes. The row model, Rows, holds the caret, the selection and the expanded state, while this
 * widget adds scrolling, a header placed above the viewport and the painting. Mouse presses and
 * arrow keys both end in ClickRow, which updates the model, repaints and emits SelectionChanged.
 * Whenever the number of rows changes, the scroll range must be computed again, because drawing
 * and hit testing both start from the scroll bar's value.
 */
#include "security/ui/pgp_key_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

#include "foundation/name_hashes.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// In the order of the items' icon indexes.
const char *const kKeyGlyphs[] = {"pgpKeyPair",        "pgpKey",        "pgpUID",         "pgpSignature",
                                  "pgpRevokedSignature", "pgpRevokedKeyPair", "pgpRevokedKey", "pgpDisabledKey",
                                  "pgpInvalidUID",     "pgpValidUID",   "pgpValidKey"};

// The position in the result is the icon index the items return. A glyph that cannot be loaded
// therefore leaves a null pixmap in its place instead of moving the later ones; without an image
// list the result is empty.
std::vector<QPixmap> KeyIcons() {
  std::vector<std::uint32_t> ids;
  for (const char *g : kKeyGlyphs) ids.push_back(Crc32OfAnsiCI(g));
  std::vector<QPixmap> out;
  auto list = GM_CreateImageList(ids, u"WorkIcons");
  for (int i = 0; list && i < list->Count(); ++i) {
    TBitmap32 b;
    out.push_back(list->GetLegacyBitmap(i, b) ? QPixmap::fromImage(Bitmap32ToQImage(b)) : QPixmap());
  }
  return out;
}

QString Q(const std::string &S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

// Any one of these trust bits makes a key's title italic.
constexpr std::uint8_t kItalicBits = PgpTrustRevoked | PgpTrustDisabled | PgpTrustExpired;

}  // namespace

TPgpKeyListView::TPgpKeyListView(int MaxSelectionLevel, QWidget *Parent)
    : QAbstractScrollArea(Parent), Rows(MaxSelectionLevel) {
  Header = new QHeaderView(Qt::Horizontal, this);
  // The model has no rows; it only supplies the header with its five labels.
  auto *model = new QStandardItemModel(0, 5, this);
  model->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("Validity"), QStringLiteral("Trust"),
                                    QStringLiteral("Size"), QStringLiteral("Description")});
  Header->setModel(model);
  Header->setMinimumSectionSize(18);
  Header->resizeSection(0, 300);
  Header->resizeSection(1, 50);
  Header->resizeSection(2, 60);
  Header->resizeSection(3, 50);
  Header->resizeSection(4, 2000);
  Header->setSectionsClickable(false);
  Header->setStretchLastSection(false);
  connect(Header, &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
    // The general minimum is 18 pixels, but the "Keys" column gets at least 40. The inner resize
    // sends this signal once more, now with 40, and stops there.
    if (Section == 0 && Size < 40) Header->resizeSection(0, 40);
    viewport()->update();
  });
  // Reserves the strip above the viewport in which resizeEvent places the header.
  setViewportMargins(0, Header->sizeHint().height(), 0, 0);
  setFocusPolicy(Qt::StrongFocus);
  FIcons = KeyIcons();
}

void TPgpKeyListView::resizeEvent(QResizeEvent *E) {
  QAbstractScrollArea::resizeEvent(E);
  const QRect vp = viewport()->geometry();
  Header->setGeometry(vp.left(), vp.top() - Header->sizeHint().height(), vp.width(), Header->sizeHint().height());
  UpdateScroll();
}

void TPgpKeyListView::scrollContentsBy(int DX, int) {
  Header->setOffset(horizontalScrollBar()->value());
  (void)DX;
  // The model keeps the first visible row as well, and Fill reads it to set the scroll position.
  Rows.Top = verticalScrollBar()->value();
  viewport()->update();
}

void TPgpKeyListView::UpdateScroll() {
  // Counts whole rows only, and at least one, so that a very low viewport still has a page step.
  const int visible = std::max(1, viewport()->height() / kRowHeight);
  // With 50 rows and 12 visible the range is 0 to 38, which puts the last row at the bottom. When
  // all rows fit, the range is 0 to 0.
  verticalScrollBar()->setRange(0, std::max(0, Rows.Count() - visible));
  verticalScrollBar()->setPageStep(visible);
  horizontalScrollBar()->setRange(0, std::max(0, Header->length() - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void TPgpKeyListView::Fill(TpgpKeyList &Keys, const TPgpKeyListState *Restore) {
  Rows.Fill(Keys, Restore);
  // A later Shift+click extends from the caret the new list starts with, not from a row number of
  // the old list.
  FAnchor = Rows.Caret;
  // The range has to be set before the value, since a scroll bar limits its value to its range.
  UpdateScroll();
  verticalScrollBar()->setValue(Rows.Top);
  viewport()->update();
}

void TPgpKeyListView::Changed() {
  UpdateScroll();
  viewport()->update();
}

int TPgpKeyListView::RowAt(int Y) const {
  // Scrolling is by whole rows: with the bar at 20, a point in the third strip gives 2 + 20 = 22.
  // Below the last row the answer is -1.
  const int r = Y / kRowHeight + verticalScrollBar()->value();
  return r >= 0 && r < Rows.Count() ? r : -1;
}

QRect TPgpKeyListView::RowRect(int Row) const {
  // The reverse of RowAt. The rectangle is as wide as all columns together and moves left with the
  // horizontal scroll, so it may begin outside the viewport.
  return QRect(-horizontalScrollBar()->value(), (Row - verticalScrollBar()->value()) * kRowHeight, Header->length(),
               kRowHeight);
}

// The branches are tried in order: right button, expand cell, Ctrl, Shift, plain click. A row of
// -1, as RowAt returns for empty space, changes nothing.
void TPgpKeyListView::ClickRow(int Row, int X, Qt::KeyboardModifiers Mods, Qt::MouseButton Button) {
  if (Row < 0 || Row >= Rows.Count()) return;
  const TPgpKeyRow &row = Rows.Rows[static_cast<std::size_t>(Row)];
  // From viewport to content coordinates, because the indent cells scroll with the columns.
  const int x = X + horizontalScrollBar()->value();
  if (Button == Qt::RightButton) {
    Rows.Caret = Row;
    // A right click inside an existing multiple selection keeps it, so that a command can apply to
    // all of it.
    if (!row.Selected) Rows.SelectOnly(Row);
  } else if (Button == Qt::LeftButton && x >= row.Level * kIndent && x < (row.Level + 1) * kIndent &&
             row.Item->HasItems) {
    Rows.ToggleExpanded(Row);
    UpdateScroll();
  } else if (Mods & Qt::ControlModifier) {
    // Ctrl flips this row alone and makes it the new anchor.
    Rows.Rows[static_cast<std::size_t>(Row)].Selected = !row.Selected;
    Rows.Caret = Row;
    FAnchor = Row;
  } else if ((Mods & Qt::ShiftModifier) && FAnchor >= 0 && FAnchor < Rows.Count()) {
    // With the anchor at 5, Shift+click on 2 selects rows 2 to 5 and clears the rest. The anchor
    // stays at 5, so the next Shift+click measures from there again.
    const int a = std::min(FAnchor, Row), b = std::max(FAnchor, Row);
    for (int r = 0; r < Rows.Count(); ++r) Rows.Rows[static_cast<std::size_t>(r)].Selected = r >= a && r <= b;
    Rows.Caret = Row;
  } else {
    Rows.SelectOnly(Row);
    FAnchor = Row;
  }
  // DrawRow highlights only rows of the selection level, so the level must be current before the
  // repaint.
  Rows.UpdateSelectionLevel();
  viewport()->update();
  emit SelectionChanged();
}

void TPgpKeyListView::mousePressEvent(QMouseEvent *E) {
  setFocus();
  ClickRow(RowAt(E->position().toPoint().y()), E->position().toPoint().x(), E->modifiers(), E->button());
}

void TPgpKeyListView::mouseDoubleClickEvent(QMouseEvent *E) {
  const int x = E->position().toPoint().x() + horizontalScrollBar()->value();
  // Only the columns to the right of "Keys" ask for the properties. The base handler is not
  // called, so the second press of a double click does not reach mousePressEvent and cannot toggle
  // the branch again.
  if (RowAt(E->position().toPoint().y()) >= 0 && x >= Header->sectionSize(0)) emit PropertiesRequested();
}

void TPgpKeyListView::keyPressEvent(QKeyEvent *E) {
  // Plus and minus expand and collapse only from the keypad; on the main keyboard they go to the
  // base class.
  const bool keypad = E->modifiers() & Qt::KeypadModifier;
  if (keypad && E->key() == Qt::Key_Plus) {
    Rows.Expand(Rows.Caret);
    Changed();
    return;
  }
  if (keypad && E->key() == Qt::Key_Minus) {
    Rows.Collapse(Rows.Caret);
    Changed();
    return;
  }
  // -1 means that no arrow key was pressed. At the ends the caret stays: with 10 rows, Down on row
  // 9 gives min(10, 9) = 9.
  int to = -1;
  if (E->key() == Qt::Key_Down) to = std::min(Rows.Caret + 1, Rows.Count() - 1);
  if (E->key() == Qt::Key_Up) to = std::max(Rows.Caret - 1, 0);
  if (to >= 0 && Rows.Count() > 0) {
    // The x passed is the right edge of the "Keys" column, so that the step is not taken for a
    // click in the row's expand cell. Only Shift is passed on; Ctrl does not flip the selection
    // from the keyboard.
    ClickRow(to, Header->sectionSize(0), E->modifiers() & Qt::ShiftModifier, Qt::LeftButton);
    return;
  }
  QAbstractScrollArea::keyPressEvent(E);
}

void TPgpKeyListView::paintEvent(QPaintEvent *) {
  // All rows are painted into an image first and copied in one step, so no half-drawn state shows.
  // The canvas ends with the inner block, before the image is drawn to the viewport.
  QImage buffer(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  buffer.fill(palette().color(QPalette::Base));
  {
    TQtCanvas canvas(&buffer);
    QPainter &p = canvas.Painter();
    const int first = verticalScrollBar()->value();
    // One row more than fits, so that a row partly visible at the bottom is drawn too.
    const int last = std::min(Rows.Count() - 1, first + viewport()->height() / kRowHeight + 1);
    for (int r = first; r <= last; ++r) DrawRow(p, canvas, r, RowRect(r));
  }
  QPainter out(viewport());
  out.drawImage(0, 0, buffer);
}

QFont TPgpKeyListView::RowFont(int Row) const {
  QFont f = font();
  if (Row < 0 || Row >= Rows.Count()) return f;
  const TPgpKeyRow &row = Rows.Rows[static_cast<std::size_t>(Row)];
  if (row.Level == 0) {
    // Only level 0 rows are keys, and the cast rests on that. The default key is recognised by its
    // address, not by comparing contents.
    const auto &key = static_cast<const TpgpKey &>(*row.Item);
    f.setBold(&key == PgpDefaultKey());
    f.setItalic((key.Trust & kItalicBits) != 0);
  }
  return f;
}

void TPgpKeyListView::DrawRow(QPainter &P, TCanvas &Canvas, int Row, const QRect &R) {
  const TPgpKeyRow &row = Rows.Rows[static_cast<std::size_t>(Row)];
  const TpgpItem &item = *row.Item;
  // A row marked as selected on another level than the current selection level is drawn as
  // unselected.
  const bool selected = row.Selected && row.Level == Rows.SelectionLevel;
  const QPalette &pal = palette();
  const QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
  // 1. Connectors.
  for (const TPgpRowGlyph &g : Rows.Connectors(Row))
    DrawTreeImage(Canvas, R.left() + g.Column * kIndent, R.top(), kRowHeight, g.Index);
  // 2. The icon.
  int x = R.left() + (row.Level + 1) * kIndent;
  const int icon = item.IconIndex();
  // An index outside the icon list or an icon that failed to load leaves a gap; the title still
  // starts at the same place.
  if (icon >= 0 && icon < static_cast<int>(FIcons.size()) && !FIcons[static_cast<std::size_t>(icon)].isNull())
    P.drawPixmap(x, R.top(), FIcons[static_cast<std::size_t>(icon)]);
  x += 18;
  // 3. and 4. The title in the "Keys" column.
  const int keysRight = R.left() + Header->sectionSize(0);
  P.setFont(RowFont(Row));
  // The width cannot go below zero, even when deep indents reach past a narrow column.
  QRect title(x, R.top(), std::max(0, keysRight - x), R.height());
  if (selected) P.fillRect(title, pal.color(QPalette::Highlight));
  P.setPen(text);
  P.drawText(title.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
             P.fontMetrics().elidedText(Q(item.Title()), Qt::ElideRight, std::max(0, title.width() - 2)));
  // Bold and italic belong to the title alone, so the widget's font is restored for the size and
  // the description.
  P.setFont(this->font());
  // 5. Validity.
  int left = keysRight;
  const int wValid = Header->sectionSize(1);
  const int valid = item.ValidImageIndex();
  // In a column 50 wide the 16-pixel icon starts at (50 - 16) / 2 = 17. At 18 or less it is left
  // out.
  if (wValid > 18 && valid >= 0 && valid < static_cast<int>(FIcons.size()))
    P.drawPixmap(left + (wValid - 16) / 2, R.top(), FIcons[static_cast<std::size_t>(valid)]);
  left += wValid;
  // 6. Trust: a bar.
  const int wTrust = Header->sectionSize(2);
  const int trust = item.TrustIndex();
  // A negative index draws nothing, and 0 draws an empty frame.
  if (wTrust > 18 && trust >= 0) {
    QRect bar(left + 4, R.top() + 4, wTrust - 8, R.height() - 8);
    P.setPen(pal.color(QPalette::Dark));
    P.drawRect(bar.adjusted(0, 0, -1, -1));
    QRect fill = bar.adjusted(1, 1, -1, -1);
    // In a column 60 wide the bar is 52 and its inside 50, so 1 fills 25 pixels and 2 fills all
    // 50; 3 adds a diagonal pattern over the full bar.
    if (trust == 1) fill.setWidth(fill.width() / 2);
    if (trust >= 1) P.fillRect(fill, pal.color(QPalette::Button));
    if (trust == 3) P.fillRect(fill, QBrush(pal.color(QPalette::Light), Qt::BDiagPattern));
  }
  left += wTrust;
  // 7. Size.
  const int wSize = Header->sectionSize(3);
  // Items without a size leave the cell blank.
  if (item.Size() > 0) {
    const QString size = QString::number(item.Size());
    P.setPen(pal.color(QPalette::Text));
    const QRect cell(left, R.top(), wSize - 2, R.height());
    // A number too wide for the cell becomes "...", since cut-off digits would read as another
    // size.
    P.drawText(cell, Qt::AlignVCenter | Qt::AlignRight,
               P.fontMetrics().horizontalAdvance(size) > cell.width() ? QStringLiteral("...") : size);
  }
  left += wSize;
  // 8. Description and the focus frame.
  const QRect desc(left + 2, R.top(), Header->sectionSize(4) - 2, R.height());
  P.setPen(pal.color(QPalette::Text));
  P.drawText(desc, Qt::AlignVCenter | Qt::AlignLeft,
             P.fontMetrics().elidedText(Q(item.Description()), Qt::ElideRight, desc.width()));
  // The frame marks the caret, which need not be a selected row, and shows only while the list has
  // the keyboard focus.
  if (Row == Rows.Caret && hasFocus()) {
    P.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
    P.drawRect(R.adjusted(0, 0, -1, -1));
  }
}
