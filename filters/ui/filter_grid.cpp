/*
 * Turns entries such as "21spam" into table rows and back. FillRow takes the two leading digits as
 * positions in the choice lists, and EntryOf finds the cell texts in the same lists again, so the
 * lists must match what the cells show. SetItems and Items carry whole lists through these two,
 * with element 0 for the header row and element r + 1 for data row r. Keys and double clicks lead
 * to AppendRow, DeleteRow and CycleChoice, which leave a read-only grid unchanged.
 */
#include "filters/ui/filter_grid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

// Cells of the choice columns edit in a drop-down list of their choices.
class TChoiceDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    // The grid passes itself as parent when it creates the delegate, which is how the delegate
    // reaches the choices of a column. The text column has none and gets the standard editor.
    auto *grid = qobject_cast<const TFilterGrid *>(parent());
    static const QStringList none;
    const QStringList &choices = grid ? grid->ChoicesOf(Index.column()) : none;
    if (choices.isEmpty()) return QStyledItemDelegate::createEditor(Parent, Option, Index);
    auto *box = new QComboBox(Parent);
    box->addItems(choices);
    return box;
  }
  void setEditorData(QWidget *Editor, const QModelIndex &Index) const override {
    // In a list that cannot be typed into, setCurrentText does nothing without a match, so a cell
    // with an unknown text opens on the first choice.
    if (auto *box = qobject_cast<QComboBox *>(Editor))
      box->setCurrentText(Index.data().toString());
    else
      QStyledItemDelegate::setEditorData(Editor, Index);
  }
  void setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const override {
    // The choice is written as text, not as a position, because EntryOf looks the text up.
    if (auto *box = qobject_cast<QComboBox *>(Editor))
      Model->setData(Index, box->currentText());
    else
      QStyledItemDelegate::setModelData(Editor, Model, Index);
  }
};

// Counted in UTF-16 units. FillRow cuts longer texts, so Items returns the cut text as well.
constexpr std::size_t kMaxCellText = 800;

}  // namespace

// The position here is the first digit of an entry, so the order is part of the entry format: "2"
// is Subject. The texts are translated once, at the first call.
const QStringList &TFilterGrid::LocationChoices() {
  static const QStringList l = {tr("Sender"), tr("Recipient"), tr("Subject"), tr("Text"), tr("Kludges"),
                                tr("Anywhere")};
  return l;
}

// The position is the second digit of an entry: 0 for Yes, 1 for No.
const QStringList &TFilterGrid::PresenceChoices() {
  static const QStringList l = {tr("Yes"), tr("No")};
  return l;
}

const QStringList &TFilterGrid::ChoicesOf(int Column) const {
  static const QStringList none;
  return Column == 1 ? fLocation : Column == 2 ? fPresence : none;
}

void TFilterGrid::SetChoices(const QStringList &Headers, const QStringList &Location, const QStringList &Presence) {
  // The rows are read while the old lists are still in place, since EntryOf turns cell texts into
  // digits through them. After the change the same digits select texts from the new lists.
  const std::vector<std::u16string> items = Items();
  setHorizontalHeaderLabels(Headers);
  fLocation = Location;
  fPresence = Presence;
  SetItems(std::vector<std::u16string>(items.begin() + 1, items.end()));
}

TFilterGrid::TFilterGrid(QWidget *Parent) : QTableWidget(Parent) {
  setColumnCount(3);
  setHorizontalHeaderLabels({tr("Strings"), tr("Location"), tr("Presence")});
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setItemDelegate(new TChoiceDelegate(this));
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  // Comes last because filling a row needs the columns. The empty list gives one row with the
  // entry "00".
  SetItems({});
}

void TFilterGrid::SetReadOnly(bool V) {
  fReadOnly = V;
  // The triggers only stop cell editors; the row commands and CycleChoice test fReadOnly
  // themselves.
  setEditTriggers(V ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
}

// An entry of fewer than two characters counts as "00", so "1" loses its digit. Larger digits wrap
// around the list: with the default lists "73abc" gives 7 % 6 = 1, Recipient, and 3 % 2 = 1, No.
// Both choice lists must therefore hold something.
void TFilterGrid::FillRow(int Row, const std::u16string &Entry) {
  std::u16string e = Entry.size() < 2 ? u"00" : Entry;
  auto digit = [&](std::size_t I, int Column) {
    // A choice past '9' stands for the positions of a longer list.
    const int n = e[I] >= u'0' ? e[I] - u'0' : 0;
    const QStringList &c = ChoicesOf(Column);
    return c.at(n % c.size());
  };
  auto set = [&](int Column, const QString &Text) {
    QTableWidgetItem *it = item(Row, Column);
    if (!it) setItem(Row, Column, it = new QTableWidgetItem());
    it->setText(Text);
  };
  QString text = QString::fromStdU16String(e.substr(2));
  if (static_cast<std::size_t>(text.size()) > kMaxCellText) text.truncate(static_cast<int>(kMaxCellText));
  set(0, text);
  // The edit flag is taken off while a row is filled, so SetFixedRows affects the text cells of
  // rows filled after it.
  if (fFixedRows) item(Row, 0)->setFlags(item(Row, 0)->flags() & ~Qt::ItemIsEditable);
  set(1, digit(0, 1));
  set(2, digit(1, 2));
}

std::u16string TFilterGrid::EntryOf(int Row) const {
  auto digit = [&](int Column) {
    const QTableWidgetItem *it = item(Row, Column);
    const int n = it ? static_cast<int>(ChoicesOf(Column).indexOf(it->text())) : 0;
    // A text that is not in the list counts as position 0. Position 10 becomes ':', the character
    // after '9', and FillRow reads it back as 10.
    return static_cast<char16_t>(u'0' + (n < 0 ? 0 : n));
  };
  std::u16string r;
  r += digit(1);
  r += digit(2);
  if (const QTableWidgetItem *it = item(Row, 0)) r += it->text().toStdU16String();
  return r;
}

std::vector<std::u16string> TFilterGrid::Items() {
  // Commit an edit in progress.
  if (QWidget *editor = indexWidget(currentIndex())) commitData(editor);
  if (state() == QAbstractItemView::EditingState) setCurrentIndex(currentIndex());
  std::vector<std::u16string> r;
  r.emplace_back();  // the header row's entry
  for (int row = 0; row < rowCount(); ++row) r.push_back(EntryOf(row));
  return r;
}

void TFilterGrid::SetItems(const std::vector<std::u16string> &AItems) {
  std::vector<std::u16string> list = AItems;
  // A read-only grid takes the first element given as the header entry; an editable one gets an
  // empty header put in front.
  if (!fReadOnly) list.insert(list.begin(), std::u16string());
  // Leaves room for the header and one data row; the added entry is empty and shows as "00".
  if (list.size() < 2) list.resize(2);
  setRowCount(static_cast<int>(list.size()) - 1);
  for (std::size_t i = 1; i < list.size(); ++i) FillRow(static_cast<int>(i) - 1, list[i]);
  setCurrentCell(0, 0);
}

bool TFilterGrid::EditorListVisible() const {
  // Cell editors are children of the viewport, so the open lists are looked for there.
  for (const QComboBox *box : viewport()->findChildren<QComboBox *>())
    if (box->view() && box->view()->isVisible()) return true;
  return false;
}

void TFilterGrid::AppendRow(bool ACopy) {
  if (fReadOnly || fFixedRows) return;
  // The current row is read before the insertion. Without one, a copy starts as "00" like a new
  // row.
  const int from = currentRow();
  const std::u16string entry = ACopy && from >= 0 ? EntryOf(from) : u"00";
  insertRow(rowCount());
  FillRow(rowCount() - 1, entry);
  setCurrentCell(rowCount() - 1, currentColumn() < 0 ? 0 : currentColumn());
}

void TFilterGrid::DeleteRow() {
  if (fReadOnly || fFixedRows) return;
  const int row = currentRow();
  if (row < 0) return;
  removeRow(row);
  // The last row is replaced by an empty one, so the cursor below has a row to stand on.
  if (rowCount() == 0) {
    insertRow(0);
    FillRow(0, u"00");
  }
  // The cursor stays at the same position or moves up to the new last row: after deleting row 3 of
  // rows 0 to 3 it is on row 2.
  setCurrentCell(std::min(row, rowCount() - 1), std::max(currentColumn(), 0));
}

void TFilterGrid::CycleChoice(int Row, int Column) {
  const QStringList &c = ChoicesOf(Column);
  if (fReadOnly || c.isEmpty() || Row < 0) return;
  QTableWidgetItem *it = item(Row, Column);
  if (!it) return;
  const int n = static_cast<int>(c.indexOf(it->text()));
  // An unknown text gives n = -1 and so moves to the first choice; the last choice wraps to the
  // first.
  it->setText(c.at((n + 1) % c.size()));
}

void TFilterGrid::keyPressEvent(QKeyEvent *Event) {
  const auto mods = Event->modifiers();
  if (mods & Qt::AltModifier) {
    if (Event->key() == Qt::Key_Insert) {
      AppendRow(mods & Qt::ControlModifier);
      return;
    }
    if (Event->key() == Qt::Key_Delete) {
      DeleteRow();
      return;
    }
  }
  const bool choice = !ChoicesOf(currentColumn()).isEmpty();
  if (choice && (Event->key() == Qt::Key_Space ||
                 ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && (mods & Qt::ControlModifier)))) {
    CycleChoice(currentRow(), currentColumn());
    return;
  }
  // In a read-only grid keys that produce text end here, while the arrow keys carry none and still
  // move the cursor.
  if (fReadOnly && !Event->text().isEmpty()) return;
  QTableWidget::keyPressEvent(Event);
}

void TFilterGrid::mouseDoubleClickEvent(QMouseEvent *Event) {
  // A choice cell steps to its next choice and the event ends here, so the double click does not
  // also open the drop-down list.
  if (!ChoicesOf(currentColumn()).isEmpty()) {
    CycleChoice(currentRow(), currentColumn());
    return;
  }
  QTableWidget::mouseDoubleClickEvent(Event);
}
