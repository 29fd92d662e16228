/*
 * Lets the user choose which columns a grid shows, in what order and how wide, then applies the
 * choice. The lists fLists holds are the real state; the two list boxes are just a picture of
 * them, rebuilt by ShowLists after a change. Buttons, double clicks, the space bar and drops
 * therefore change fLists first and then call ShowLists with the rows to make current. A list box
 * never moves its own items on a drop: it decodes the drag and hands the row numbers to the dialog
 * through OnDrop. The grid stays untouched until the dialog is accepted.
 */
#include "addrbook/ui/column_setup.h"

#include <QDataStream>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "addrbook/address_book_grid.h"

namespace {

// The one format the two lists exchange: a bool for the source list, a 32-bit count, then that
// many 32-bit row numbers. mimeData writes it and DecodeDrag reads it, so they must change
// together.
const QString kRowsType = QStringLiteral("application/x-pellam-column-rows");

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

// ---- TColumnListBox

TColumnListBox::TColumnListBox(bool IsChosen, QWidget *Parent) : QListWidget(Parent), fChosen(IsChosen) {
  // Several available columns can be added in one go, while removing, moving and setting the width
  // work on the single current row of the chosen list.
  setSelectionMode(IsChosen ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

QStringList TColumnListBox::mimeTypes() const { return {kRowsType}; }

// Dragging rows 2 and 5 of the available list gives false, 2, 2, 5. The caller takes ownership of
// the returned object.
QMimeData *TColumnListBox::mimeData(const QList<QListWidgetItem *> &Items) const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << fChosen << static_cast<qint32>(Items.size());
  for (QListWidgetItem *I : Items) out << static_cast<qint32>(row(I));
  auto *data = new QMimeData;
  data->setData(kRowsType, bytes);
  return data;
}

// Returns false for another format or for data that ends early; Rows may then hold a part and must
// not be used.
bool TColumnListBox::DecodeDrag(const QMimeData *Data, bool &FromChosen, std::vector<int> &Rows) {
  Rows.clear();
  if (!Data || !Data->hasFormat(kRowsType)) return false;
  QDataStream in(Data->data(kRowsType));
  qint32 count = 0;
  in >> FromChosen >> count;
  // The count comes from the drag data, so the loop also stops at 1000 rows or at the first failed
  // read. A negative count gives no rows.
  for (qint32 n = 0; n < count && n < 1000 && in.status() == QDataStream::Ok; ++n) {
    qint32 r = -1;
    in >> r;
    Rows.push_back(r);
  }
  return in.status() == QDataStream::Ok;
}

// Entering, moving and dropping all ask this one test, so the cursor never promises a drop that is
// then refused.
bool TColumnListBox::Accepts(const QMimeData *Data) const {
  bool fromChosen = false;
  std::vector<int> rows;
  // The available list takes drags from the chosen one; the chosen list takes both.
  return DecodeDrag(Data, fromChosen, rows) && (fChosen || fromChosen);
}

void TColumnListBox::dragEnterEvent(QDragEnterEvent *E) {
  if (Accepts(E->mimeData()))
    E->acceptProposedAction();
  else
    E->ignore();
}

void TColumnListBox::dragMoveEvent(QDragMoveEvent *E) {
  if (Accepts(E->mimeData()))
    E->acceptProposedAction();
  else
    E->ignore();
}

void TColumnListBox::dropEvent(QDropEvent *E) {
  // The base class is not called, as it would insert items by itself. The event's position is
  // relative to the viewport, which is what indexAt expects.
  if (!DropAt(E->mimeData(), E->position().toPoint())) {
    E->ignore();
    return;
  }
  // Qt's own move would take the row out of the source list as well: the dialog moves it.
  E->setDropAction(Qt::CopyAction);
  E->accept();
}

bool TColumnListBox::DropAt(const QMimeData *Data, QPoint At) {
  bool fromChosen = false;
  std::vector<int> rows;
  if (!Accepts(Data) || !DecodeDrag(Data, fromChosen, rows)) return false;
  const QModelIndex at = indexAt(At);
  // Dropping on a row gives that row; dropping on the empty space gives the count, so in a list of
  // four the target is 4, the place after the last.
  const int target = at.isValid() ? at.row() : count();
  // The handler may clear and refill this list, so the index found above is not used after the
  // call.
  if (OnDrop) OnDrop(fromChosen, std::move(rows), target);
  return true;
}

// ---- TColumnSetup

TColumnSetup::TColumnSetup(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("ColumnSetup"));
  setWindowTitle(QStringLiteral("Setup Columns"));
  auto *outer = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  outer->addLayout(grid, 1);

  lItems = new TColumnListBox(false, this);
  lItems->setObjectName(QStringLiteral("lItems"));
  // Row numbers are passed to fLists as they are, so the box must keep the same order as fLists;
  // sorting it would add the wrong columns.
  lItems->setSortingEnabled(false);
  lSel = new TColumnListBox(true, this);
  lSel->setObjectName(QStringLiteral("lSel"));
  auto *itemsLabel = new QLabel(QStringLiteral("&Available items:"), this);
  itemsLabel->setBuddy(lItems);
  auto *selLabel = new QLabel(QStringLiteral("&Selected items:"), this);
  selLabel->setBuddy(lSel);
  grid->addWidget(itemsLabel, 0, 0);
  grid->addWidget(selLabel, 0, 2);
  grid->addWidget(lItems, 1, 0);
  grid->addWidget(lSel, 1, 2);

  auto *middle = new QVBoxLayout;
  bAdd = new QPushButton(QStringLiteral(">"), this);
  bAddAll = new QPushButton(QStringLiteral(">>"), this);
  bDel = new QPushButton(QStringLiteral("<"), this);
  bDelAll = new QPushButton(QStringLiteral("<<"), this);
  middle->addStretch();
  for (QPushButton *b : {bAdd, bAddAll, bDel, bDelAll}) middle->addWidget(b);
  middle->addStretch();
  grid->addLayout(middle, 1, 1);

  auto *right = new QVBoxLayout;
  bUp = new QPushButton(QStringLiteral("Move &up"), this);
  bDown = new QPushButton(QStringLiteral("Move &down"), this);
  right->addWidget(bUp);
  right->addWidget(bDown);
  right->addStretch();
  grid->addLayout(right, 1, 3);

  auto *widthRow = new QHBoxLayout;
  eWidth = new QSpinBox(this);
  eWidth->setObjectName(QStringLiteral("eWidth"));
  eWidth->setRange(0, 10000);
  eWidth->setSingleStep(1);
  auto *widthLabel = new QLabel(QStringLiteral("&Column width:"), this);
  widthLabel->setBuddy(eWidth);
  widthRow->addWidget(widthLabel);
  widthRow->addWidget(eWidth);
  widthRow->addStretch();
  grid->addLayout(widthRow, 2, 2);

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QDialogButtonBox::Ok);
  bCancel = buttons->addButton(QDialogButtonBox::Cancel);
  outer->addWidget(buttons);

  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bAdd, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(bAddAll, &QPushButton::clicked, this, [this] {
    fLists.AddAll();
    // The last chosen column becomes current, as after adding single ones.
    ShowLists(0, static_cast<int>(fLists.Selected().size()) - 1);
  });
  connect(bDel, &QPushButton::clicked, this, [this] { RemoveCurrent(); });
  connect(bDelAll, &QPushButton::clicked, this, [this] {
    fLists.RemoveAll();
    ShowLists(0, -1);
  });
  connect(bUp, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
  connect(bDown, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
  connect(lItems, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
  connect(lSel, &QListWidget::itemDoubleClicked, this, [this] { RemoveCurrent(); });
  connect(lSel, &QListWidget::currentRowChanged, this, [this] { ShowWidth(); });
  // Follows the text, so a width is stored with each keystroke, for the column current at that
  // moment. ShowWidth blocks this signal when it fills the box itself.
  connect(eWidth, &QSpinBox::textChanged, this, [this](const QString &T) {
    fLists.SetWidthText(lSel->currentRow(), T.toStdU16String());
  });
  lItems->OnDrop = [this](bool FromChosen, std::vector<int> Rows, int Target) {
    Dropped(false, FromChosen, std::move(Rows), Target);
  };
  lSel->OnDrop = [this](bool FromChosen, std::vector<int> Rows, int Target) {
    Dropped(true, FromChosen, std::move(Rows), Target);
  };
  lItems->installEventFilter(this);
  lSel->installEventFilter(this);
}

// Space moves a column across from either list. Returning true keeps the key from the list, which
// would otherwise use it for its own selection.
bool TColumnSetup::eventFilter(QObject *O, QEvent *E) {
  if (E->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(E)->key() == Qt::Key_Space) {
    if (O == lItems) {
      AddSelected();
      return true;
    }
    if (O == lSel) {
      RemoveCurrent();
      return true;
    }
  }
  return TBasicForm::eventFilter(O, E);
}

void TColumnSetup::SetData(const std::vector<TColumnItem> &Items, const std::vector<int> &SelectedTags,
                           int AMaxColumns) {
  fLists.SetData(Items, SelectedTags, AMaxColumns);
  // -1 means no current row, for when no column is chosen yet.
  ShowLists(0, fLists.Selected().empty() ? -1 : 0);
}

void TColumnSetup::AddSelected() {
  std::vector<int> rows;
  for (QListWidgetItem *I : lItems->selectedItems()) rows.push_back(lItems->row(I));
  // Without a selection the row with the focus is added, so the command also works when nothing is
  // highlighted.
  if (rows.empty() && lItems->currentRow() >= 0) rows.push_back(lItems->currentRow());
  const std::size_t before = fLists.Selected().size();
  const int current = fLists.Add(rows);
  // If the chosen list grew, its new last row becomes current: from three columns to five gives
  // row 4. If nothing was added, the current row stays.
  const int sel = fLists.Selected().size() > before ? static_cast<int>(fLists.Selected().size()) - 1 : lSel->currentRow();
  ShowLists(current, sel);
  // A click on the button took the focus; giving it back lets the user go on with the keyboard.
  lItems->setFocus();
}

void TColumnSetup::RemoveCurrent() {
  const int row = lSel->currentRow();
  if (row < 0) return;
  fLists.Remove(row);
  // The column that moves up into the gap becomes current. After removing row 3 of four, min(3, 2)
  // gives the new last row, 2; after removing the sole column it gives -1, no row.
  ShowLists(lItems->currentRow(), std::min(row, static_cast<int>(fLists.Selected().size()) - 1));
  lSel->setFocus();
}

// Move returns the row to make current afterwards, so the selection follows the column.
void TColumnSetup::MoveCurrent(int Delta) { ShowLists(lItems->currentRow(), fLists.Move(lSel->currentRow(), Delta)); }

void TColumnSetup::Dropped(bool OnChosen, bool FromChosen, std::vector<int> Rows, int Target) {
  if (!OnChosen) {
    // Back to the available list, as "<" does.
    if (FromChosen && !Rows.empty()) {
      // The drop position is ignored here. One row is enough, as the chosen list allows just a
      // single selection.
      fLists.Remove(Rows.front());
      ShowLists(lItems->currentRow(), std::min(Rows.front(), static_cast<int>(fLists.Selected().size()) - 1));
    }
    return;
  }
  // Kept as the answer when the drop changes nothing: no rows came, or DropFromAvailable returned
  // a negative number.
  int current = lSel->currentRow();
  if (FromChosen) {
    if (!Rows.empty()) current = fLists.DropWithin(Rows.front(), Target);
  } else if (const int last = fLists.DropFromAvailable(std::move(Rows), Target); last >= 0) {
    current = last;
  }
  ShowLists(lItems->currentRow(), current);
}

void TColumnSetup::ShowLists(int ItemsRow, int SelRow) {
  // Clearing and refilling would send currentRowChanged while the box and fLists disagree. With
  // the signals blocked, ShowWidth has to be called by hand at the end.
  const QSignalBlocker a(lItems), b(lSel);
  lItems->clear();
  for (const TColumnItem &I : fLists.Available()) lItems->addItem(Q(I.Title));
  lSel->clear();
  for (const TColumnItem &I : fLists.Selected()) lSel->addItem(Q(I.Title));
  // A row past the end falls back to the last one, so after adding the bottom column the new
  // bottom one is current. In an empty list this gives -1 and no row is set. SelRow is not
  // adjusted like this: out of range, it leaves no current row.
  if (ItemsRow >= lItems->count()) ItemsRow = lItems->count() - 1;
  if (ItemsRow >= 0) lItems->setCurrentRow(ItemsRow);
  if (SelRow >= 0 && SelRow < lSel->count()) lSel->setCurrentRow(SelRow);
  ShowWidth();
  bAdd->setEnabled(fLists.CanAdd());
  bAddAll->setEnabled(fLists.CanAdd());
}

void TColumnSetup::ShowWidth() {
  const int row = lSel->currentRow();
  if (row < 0 || row >= static_cast<int>(fLists.Selected().size())) return;
  // Without the block, showing a width would send textChanged and write it straight back into
  // fLists.
  const QSignalBlocker block(eWidth);
  eWidth->setValue(fLists.Selected()[static_cast<std::size_t>(row)].Width);
}

bool SetupGridColumns(TAddressBookGrid &Grid, QWidget *Owner, const std::function<void()> &Stored) {
  TColumnSetup D(Owner);
  D.SetData(OfferedColumns(Grid), ShownColumnKeys(Grid), 100);
  // The dialog works on its own copy of the lists, so Cancel has nothing to undo.
  if (D.exec() != QDialog::Accepted) return false;
  ApplyChosenColumns(Grid, D.GetData());
  // Called after the columns are applied, so the callback finds the grid in its new state; it may
  // be empty.
  if (Stored) Stored();
  return true;
}
