/*
 * Runs a modeless search over several address books: Input gathers the fields, bOKClick stores
 * them in the settings and hands them to a TAddrSearchRun, and the run reports back through
 * OnRowChanged and OnFinished. A list row and the run's row share one index, so a row number is
 * all that passes between them. RowChanged copies a run row into the list, and fFilling marks such
 * writes so that they are not taken for the user's ticks. The buttons have three states, before,
 * during and after a search, set by bNewClick, bOKClick and Finished.
 */
#include "addrbook/ui/addr_search_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/net/addr_search_run.h"
#include "config/editor_sections.h"
#include "filters/ui/filter_grid.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
QString Lng(int N) { return Q(GetLngString(N)); }

// The values are positions in lBooks and follow the order of its header labels; ShowHeader hides
// the last two outside a search.
enum { kColBook, kColStatus, kColHits };

// Texts in the list are cut at this length.
constexpr int kMaxRowText = 800;

QString Cut(QString S) {
  if (S.size() > kMaxRowText) S.truncate(kMaxRowText);
  return S;
}

// The guarded pointer turns null by itself when the window is destroyed. closeEvent clears it
// earlier still, so a closing window is no longer handed out.
QPointer<TABSearchWindow> gWindow;

}  // namespace

TABSearchWindow *ABSearchWindow() { return gWindow.data(); }

// The signals are connected after the stored inputs are put back, so restoring them runs none of
// the handlers below.
TABSearchWindow::TABSearchWindow(TAddrWindowData &Data, QWidget *Owner)
    : TBasicForm(Owner), fData(Data), fRun(std::make_unique<TAddrSearchRun>(Data)) {
  setObjectName(QStringLiteral("ABSearchWindow"));
  setWindowTitle(QStringLiteral("Search Address"));
  setModal(false);
  auto *outer = new QVBoxLayout(this);

  Book = new QTabWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  DefaultPage = new QWidget(Book);
  AdvancedPage = new QWidget(Book);
  Book->addTab(DefaultPage, QStringLiteral("Default"));
  Book->addTab(AdvancedPage, QStringLiteral("Advanced"));
  outer->addWidget(Book);

  // The default page: five fields and the AND/OR choice.
  auto *def = new QVBoxLayout(DefaultPage);
  auto *form = new QFormLayout;
  // The member pointer is taken by reference, so the lambda sets the member itself. The buddy
  // sends the caption's Alt letter to the field.
  auto field = [&](QLineEdit *&E, const char *Name, const char *Caption) {
    E = new QLineEdit(DefaultPage);
    E->setObjectName(QLatin1String(Name));
    auto *label = new QLabel(QString::fromUtf8(Caption), DefaultPage);
    label->setBuddy(E);
    form->addRow(label, E);
  };
  field(eName, "eName", "&Name:");
  field(eMail, "eMail", "e-&Mail:");
  field(eOrg, "eOrg", "&Organisation:");
  field(eAddress, "eAddress", "&Address:");
  field(ePhone, "ePhone", "&Phone/Fax/Pager:");
  def->addLayout(form);
  // Radio buttons exclude each other among the children of one parent. Each pair has its own page
  // as parent, so the choices of the two pages stay independent.
  cbALL = new QRadioButton(QStringLiteral("&Match ALL items above (AND)"), DefaultPage);
  cbANY = new QRadioButton(QStringLiteral("Matc&h one or more items above (OR)"), DefaultPage);
  def->addWidget(cbALL);
  def->addWidget(cbANY);
  auto *defButtons = new QHBoxLayout;
  defButtons->addStretch();
  bAdvanced = new QPushButton(QStringLiteral("Ad&vanced  >>"), DefaultPage);
  defButtons->addWidget(bAdvanced);
  def->addLayout(defButtons);

  // The advanced page: the criteria grid of fields and comparisons.
  auto *adv = new QVBoxLayout(AdvancedPage);
  gFilter = new TFilterGrid(AdvancedPage);
  gFilter->setObjectName(QStringLiteral("gFilter"));
  QStringList fields, conditions;
  // The positions in these two lists are what a criterion stores. In "36Smith" the 3 is the fourth
  // field (text 343), the 6 is the seventh condition (372 + 6 = 378) and the rest is the value, so
  // reordering a list changes the meaning of kept criteria.
  for (int n : {333, 366, 342, 343, 357, 370, 371, 338, 339, 341}) fields << Lng(n);
  for (int n = 372; n <= 378; ++n) conditions << Lng(n);
  gFilter->SetChoices({QStringLiteral("Value"), QStringLiteral("Field"), QStringLiteral("Condition")}, fields,
                      conditions);
  adv->addWidget(gFilter, 1);
  cb_All = new QRadioButton(QStringLiteral("&Match ALL items below (AND)"), AdvancedPage);
  cb_Any = new QRadioButton(QStringLiteral("Matc&h one or more items below (OR)"), AdvancedPage);
  adv->addWidget(cb_All);
  adv->addWidget(cb_Any);
  auto *advButtons = new QHBoxLayout;
  bBasic = new QPushButton(QStringLiteral("<<  &Basic "), AdvancedPage);
  bAdd = new QPushButton(QStringLiteral("&Add"), AdvancedPage);
  bDelete = new QPushButton(QStringLiteral("&Delete"), AdvancedPage);
  bClear = new QPushButton(QStringLiteral("&Clear"), AdvancedPage);
  for (QPushButton *b : {bAdd, bDelete, bClear}) advButtons->addWidget(b);
  advButtons->addStretch();
  advButtons->addWidget(bBasic);
  adv->addLayout(advButtons);

  // The books: a label above the list before a search, the list's header while one runs.
  lbSearch = new QLabel(QStringLiteral("Sea&rch in Directories:"), this);
  outer->addWidget(lbSearch);
  lBooks = new QTreeWidget(this);
  lBooks->setObjectName(QStringLiteral("lBooks"));
  lBooks->setRootIsDecorated(false);
  lBooks->setHeaderLabels({QStringLiteral("Address book"), QStringLiteral("Status"), QStringLiteral("Hits")});
  lBooks->header()->setSectionsClickable(false);
  lBooks->setColumnWidth(kColBook, 240);
  lBooks->setColumnWidth(kColStatus, 170);
  // The window sees the list's keys before the list does; eventFilter handles ticking by keyboard.
  lBooks->installEventFilter(this);
  lbSearch->setBuddy(lBooks);
  outer->addWidget(lBooks, 1);

  auto *buttons = new QHBoxLayout;
  bSelectSrv = new QPushButton(QStringLiteral("S&elect all"), this);
  bDeselectSrv = new QPushButton(QStringLiteral("Dese&lect all"), this);
  bNew = new QPushButton(QStringLiteral("Ne&w search"), this);
  bOK = new QPushButton(QStringLiteral("&Start"), this);
  bStop = new QPushButton(QStringLiteral("&Stop"), this);
  bClose = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton *b : {bSelectSrv, bDeselectSrv, bNew}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton *b : {bOK, bStop, bClose}) buttons->addWidget(b);
  outer->addLayout(buttons);
  bNew->setVisible(false);
  bStop->setEnabled(false);
  SetDefault(bOK);

  // The last inputs come back.
  std::array<std::int32_t, 3> cols{};
  const TAddrSearchInput last = RestoreSearchInput(LdapSearchSettings(), cols);
  eName->setText(Q(last.Name));
  eMail->setText(Q(last.EMail));
  eOrg->setText(Q(last.Org));
  eAddress->setText(Q(last.Address));
  ePhone->setText(Q(last.Phones));
  (last.SimpleAny ? cbANY : cbALL)->setChecked(true);
  (last.AdvancedAny ? cb_Any : cb_All)->setChecked(true);
  gFilter->SetItems(last.Advanced);
  // The widths are put back only when the settings hold advanced criteria; otherwise the grid
  // keeps its own.
  if (LdapSearchSettings().Advanced)
    for (int c = 0; c < 3; ++c) gFilter->setColumnWidth(c, cols[static_cast<std::size_t>(c)]);
  ShowHeader(false);

  connect(bAdvanced, &QPushButton::clicked, this, [this] { Book->setCurrentWidget(AdvancedPage); });
  connect(bBasic, &QPushButton::clicked, this, [this] { Book->setCurrentWidget(DefaultPage); });
  connect(bAdd, &QPushButton::clicked, this, [this] {
    gFilter->AppendRow(false);
    gFilter->setFocus();
  });
  connect(bDelete, &QPushButton::clicked, this, [this] {
    gFilter->DeleteRow();
    gFilter->setFocus();
  });
  // One row is left: field 0, condition 0 and no value.
  connect(bClear, &QPushButton::clicked, this, [this] { gFilter->SetItems({u"00"}); });
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  connect(bStop, &QPushButton::clicked, this, [this] { bStopClick(); });
  connect(bNew, &QPushButton::clicked, this, [this] { bNewClick(); });
  connect(bClose, &QPushButton::clicked, this, [this] { close(); });
  // The run's rows are changed first and each list row is then written from them, so the list
  // shows what the run holds.
  connect(bSelectSrv, &QPushButton::clicked, this, [this] {
    fRun->SelectAll(true);
    for (int i = 0; i < lBooks->topLevelItemCount(); ++i) RowChanged(i);
  });
  connect(bDeselectSrv, &QPushButton::clicked, this, [this] {
    fRun->SelectAll(false);
    for (int i = 0; i < lBooks->topLevelItemCount(); ++i) RowChanged(i);
  });
  // itemChanged also comes for the window's own writes, hence the fFilling test. After a real tick
  // the row is read back from the run.
  connect(lBooks, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *I, int Column) {
    if (fFilling || Column != kColBook) return;
    const int row = lBooks->indexOfTopLevelItem(I);
    fRun->SetSelected(row, I->checkState(kColBook) == Qt::Checked);
    RowChanged(row);
  });

  fRun->OnRowChanged = [this](int Row) { RowChanged(Row); };
  fRun->OnFinished = [this] { Finished(); };
  fRun->Beep = [] { QApplication::beep(); };
}

// The run goes first, while the window is whole, because its callbacks capture this and write into
// the list. gWindow is compared before clearing because it may already hold a newer window.
TABSearchWindow::~TABSearchWindow() {
  fRun.reset();
  if (gWindow == this) gWindow = nullptr;
}

// The three buttons take turns as the one Enter presses; setting all of them leaves no earlier
// default behind.
void TABSearchWindow::SetDefault(QPushButton *B) {
  for (QPushButton *b : {bOK, bStop, bClose}) b->setDefault(b == B);
}

void TABSearchWindow::ShowHeader(bool Searching) {
  lbSearch->setVisible(!Searching);
  lBooks->setHeaderHidden(!Searching);
  lBooks->setColumnHidden(kColStatus, !Searching);
  lBooks->setColumnHidden(kColHits, !Searching);
}

std::array<std::int32_t, 3> TABSearchWindow::ColumnWidths() const {
  return {gFilter->columnWidth(0), gFilter->columnWidth(1), gFilter->columnWidth(2)};
}

// The run needs the books before the list is filled, because RowChanged reads every text and tick
// from the run's rows. New items are made under fFilling since setting their flags also reports a
// change.
void TABSearchWindow::SetServers(const std::vector<TAddressBook *> &Books) {
  fRun->SetServers(Books);
  fFilling = true;
  lBooks->clear();
  for (std::size_t i = 0; i < Books.size(); ++i) {
    auto *item = new QTreeWidgetItem(lBooks);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A book beyond the first 256 rows cannot be ticked.
    if (i < static_cast<std::size_t>(TAddrSearchRun::kMaxSelectable)) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
  }
  // The flag is a plain bool, not a counter, and RowChanged leaves it false; so RowChanged is
  // called only after this filling is over.
  fFilling = false;
  for (int i = 0; i < lBooks->topLevelItemCount(); ++i) RowChanged(i);
}

void TABSearchWindow::BookClosing(TAddressBook &Book) { fRun->BookClosing(Book); }

void TABSearchWindow::RowChanged(int Row) {
  QTreeWidgetItem *item = lBooks->topLevelItem(Row);
  // A row the list or the run does not have is ignored; topLevelItem gives null for an index out
  // of range, -1 included.
  if (!item || Row >= static_cast<int>(fRun->Rows().size())) return;
  const TSearchItem &r = fRun->Rows()[Row];
  fFilling = true;
  item->setText(kColBook, Cut(r.Book ? Q(r.Book->fName) : QString()));
  // Writing a check state would draw a box even on an item the user cannot tick, so rows past the
  // limit get none.
  if (item->flags() & Qt::ItemIsUserCheckable) item->setCheckState(kColBook, r.Selected ? Qt::Checked : Qt::Unchecked);
  item->setText(kColStatus, Cut(Q(r.Status)));
  // The cell is blank only while there is neither a status nor a hit. A finished search without
  // hits has a status and count 0, and shows "0".
  item->setText(kColHits, r.Status.empty() && r.Count == 0 ? QString() : QString::number(r.Count));
  fFilling = false;
}

TAddrSearchInput TABSearchWindow::Input() {
  TAddrSearchInput in;
  in.Name = eName->text().toStdU16String();
  in.EMail = eMail->text().toStdU16String();
  in.Org = eOrg->text().toStdU16String();
  in.Address = eAddress->text().toStdU16String();
  in.Phones = ePhone->text().toStdU16String();
  in.SimpleAny = cbANY->isChecked();
  in.AdvancedAny = cb_Any->isChecked();
  // The grid's list must hold at least its header entry, or begin() + 1 would point past the end.
  std::vector<std::u16string> items = gFilter->Items();
  in.Advanced.assign(items.begin() + 1, items.end());  // the header row's entry left out
  in.AdvancedPage = Book->currentWidget() == AdvancedPage;
  return in;
}

// Without a ticked book it says so and changes nothing: no input is stored and no button switched.
// Start comes last, so that Finished has the final word on the buttons however early the run ends.
void TABSearchWindow::bOKClick() {
  if (!fRun->AnySelected()) {
    ErrorBox(GetLngString(380));
    lBooks->setFocus();
    return;
  }
  const TAddrSearchInput in = Input();
  StoreSearchInput(in, ColumnWidths(), LdapSearchSettings());
  for (QPushButton *b : {bOK, bAdvanced, bBasic, bSelectSrv, bDeselectSrv}) b->setEnabled(false);
  bNew->setVisible(false);
  bStop->setEnabled(true);
  SetDefault(bStop);
  ShowHeader(true);
  fRun->Start(in);
}

// Start and the page buttons stay disabled here, which keeps the results in view until "New
// search". It only sets states, so being reached both from the run and from bStopClick does no
// harm.
void TABSearchWindow::Finished() {
  bStop->setEnabled(false);
  SetDefault(bClose);
  bClose->setFocus();
  bNew->setVisible(true);
  bNew->setEnabled(true);
}

void TABSearchWindow::bStopClick() {
  fRun->Stop();
  Finished();
}

// Back to the first state: the run resets its rows, the result columns are hidden, and the buttons
// bOKClick disabled come back.
void TABSearchWindow::bNewClick() {
  bNew->setVisible(false);
  bNew->setEnabled(false);
  fRun->NewSearch();
  ShowHeader(false);
  for (QPushButton *b : {bOK, bBasic, bAdvanced, bSelectSrv, bDeselectSrv}) b->setEnabled(true);
  SetDefault(bOK);
}

// Keys tick books only while Start is enabled, so neither during a search nor while its results
// are shown.
bool TABSearchWindow::eventFilter(QObject *Watched, QEvent *E) {
  if (Watched == lBooks && E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    const int row = lBooks->indexOfTopLevelItem(lBooks->currentItem());
    // The keypad modifier is not tested, so Enter on the number pad counts as a plain key.
    const bool plain = !(K->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    if (row >= 0 && plain && bOK->isEnabled()) {
      const bool on = row < static_cast<int>(fRun->Rows().size()) && fRun->Rows()[row].Selected;
      switch (K->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: fRun->SetSelected(row, true); break;
        case Qt::Key_Space: fRun->SetSelected(row, !on); break;
        case Qt::Key_Delete: fRun->SetSelected(row, false); break;
        default: return TBasicForm::eventFilter(Watched, E);
      }
      RowChanged(row);
      // The key is consumed: passed on, Space could toggle the tick a second time and Enter could
      // press the default button.
      return true;
    }
  }
  return TBasicForm::eventFilter(Watched, E);
}

// The search ends before the window does. gWindow is cleared before Release, so a later
// ShowAddrSearchWindow makes a new window instead of raising this one.
void TABSearchWindow::closeEvent(QCloseEvent *E) {
  fRun->Stop();
  TBasicForm::closeEvent(E);
  if (gWindow == this) gWindow = nullptr;
  Release();
}

// An open window is reused, and its rows are built anew from the books open now, which also resets
// ticks and results.
TABSearchWindow *ShowAddrSearchWindow(TAddrWindowData &Data, QWidget *Owner) {
  if (!gWindow) gWindow = TBasicForm::CreateForm<TABSearchWindow>(Data, Owner);
  // A running search keeps its rows.
  if (!gWindow->Run().Running()) gWindow->SetServers(Data.AddrBooks());
  gWindow->show();
  gWindow->raise();
  gWindow->activateWindow();
  return gWindow.data();
}
