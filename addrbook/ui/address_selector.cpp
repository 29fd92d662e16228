/*
 * Runs a modal dialog that gathers addresses into TO, CC and BCC lists, or picks one contact, and
 * hands the result to its caller. The entry routines at the end build the form, load its settings,
 * call SetData, then run exec. Each list lives twice: a TRecipientList in fLists holds the data
 * and a QListWidget shows it, so a change to the data must be followed by ListChanged for that
 * page. fEntries runs parallel to the items of cbBook and is read by the same index. View choices
 * sit in ViewSections().AddressSelector, which the form reads and writes in place.
 */
#include "addrbook/ui/address_selector.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTabBar>
#include <QMenu>
#include <QMouseEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_book_grid.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/net/directory_search.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/db_grid_view.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "config/window_sizes.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "uidef/model/named_ui_texts.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// Width used for both the book pane and the recipient pane when no positive separator position is
// kept.
constexpr int kDefaultBookPane = 288;
// A kept sort code that stands for none.
constexpr int kSortNotSet = -1000000, kSortNotSetToo = -2147483647;
// What a drag from the selector's grids carries.
const char *const kGridDragFormat = "application/x-pellam-selector-grid";

// The display name's column key, the order the grid starts in.
constexpr int kSortByName = -1;
// SetData stores each entry's indent under this role and the delegate reads it back; an item
// without it gives 0 and is drawn flush left.
constexpr int kIndentRole = Qt::UserRole + 1;
const char16_t *const kPlacementKey = u"\\Address selector";

// Negative codes are ordinary sort codes, so a sign test cannot tell whether one is set: -1 (the
// name) counts as set, while -1000000 does not.
bool SortSet(int Code) { return Code != kSortNotSet && Code != kSortNotSetToo; }

// The book list's picture of an entry from the address book's glyphs: a
// group (or all items), a directory book with a server, any other book.
QIcon EntryIcon(const TPickEntry &E) {
  // The kind is tested first, so E.Book is looked at only for entries that stand for a whole book.
  const char *name = E.Kind != TPickEntry::pekBook       ? "abGroup"
                     : IsDirectorySearchBook(E.Book) ? "abDirectory"
                                                     : "abBook";
  // A glyph that cannot be made gives an empty icon, and the entry is then listed by its caption
  // alone.
  std::unique_ptr<TBitmap32> glyph = GM_CreateGlyphBitmap(Crc32OfAnsiCI(name), u"AddrBook", true);
  return glyph ? QIcon(QPixmap::fromImage(Bitmap32ToQImage(*glyph))) : QIcon();
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The book list draws groups and all-items entries indented, 20 pixels a level.
class TBookEntryDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Works on a copy of the option, as the view's own is const. Only the left edge moves: an indent
  // of 2 starts the entry 40 pixels further right and leaves it 40 pixels narrower, so a long
  // caption is cut at its right end with an ellipsis. The closed combo box does not paint through
  // the delegate and shows its text without the indent.
  void paint(QPainter *P, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    QStyleOptionViewItem o(Option);
    o.rect.adjust(20 * Index.data(kIndentRole).toInt(), 0, 0, 0);
    o.textElideMode = Qt::ElideRight;
    QStyledItemDelegate::paint(P, o, Index);
  }
};

}  // namespace

// Builds the widgets first and wires them afterwards. Event filters are installed while later
// widgets do not exist yet, which is why eventFilter and HandleDrop test some pointers before use.
// The books and entries come later, through SetData.
TAddressSelector::TAddressSelector(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("AddressSelector"));
  setWindowTitle(QStringLiteral("Pick e-mail addresses"));
  resize(720, 440);
  auto *outer = new QVBoxLayout(this);
  fSplitter = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(fSplitter, 1);

  // The book pane: the book list, the grid, the quick search.
  auto *left = new QWidget(fSplitter);
  auto *lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  cbBook = new QComboBox(left);
  cbBook->setObjectName(QStringLiteral("cbBook"));
  cbBook->setMaxVisibleItems(16);
  cbBook->setItemDelegate(new TBookEntryDelegate(cbBook));
  lv->addWidget(cbBook);
  nBook = new QStackedWidget(left);
  gAddr = new TAddressBookGridView(nBook);
  gAddr->Grid().FillDefaultColumns(false);
  gAddr->Grid().SetSorting(kSortByName, false);
  gAddr->installEventFilter(this);
  gAddr->viewport()->installEventFilter(this);
  nBook->addWidget(gAddr);
  dbGrid = new TADBGrid(nBook);
  nBook->addWidget(dbGrid);
  nBook->setCurrentWidget(gAddr);
  lv->addWidget(nBook, 1);
  auto *search = new QHBoxLayout;
  auto *searchLabel = new QLabel(QStringLiteral("&Quick search:"), left);
  eSearch = new QLineEdit(left);
  eSearch->setObjectName(QStringLiteral("eSearch"));
  searchLabel->setBuddy(eSearch);
  b_Menu = new QPushButton(QStringLiteral("?"), left);
  b_Menu->setObjectName(QStringLiteral("b_Menu"));
  b_Menu->setAutoDefault(false);
  search->addWidget(searchLabel);
  search->addWidget(eSearch, 1);
  search->addWidget(b_Menu);
  lv->addLayout(search);

  // The button column between the grid and the lists.
  fButtons = new QWidget(fSplitter);
  auto *bv = new QVBoxLayout(fButtons);
  bv->addStretch();
  // Takes the member pointer by reference and sets it. Auto-default is off so that a click or
  // focus on one of these buttons does not make it the button that Enter presses in place of OK.
  auto button = [this, bv](QPushButton *&B, const char *Name, const QString &Text) {
    B = new QPushButton(Text, fButtons);
    B->setObjectName(QLatin1String(Name));
    B->setAutoDefault(false);
    bv->addWidget(B);
  };
  button(b_Add, "b_Add", QStringLiteral(">"));
  button(b_AddAll, "b_AddAll", QStringLiteral(">>"));
  // Three removals with similar names: b_Del takes the selected entries off the current page,
  // b_DelAll empties the current page, and b_Del_All empties all three.
  button(b_Del, "b_Del", QStringLiteral("<"));
  button(b_DelAll, "b_DelAll", QStringLiteral("<<"));
  button(b_Del_All, "b_Del_All", QStringLiteral("<<<"));
  bv->addStretch();

  // The recipient side: the three lists, the typed address, the BCC box.
  fRight = new QWidget(fSplitter);
  auto *rv = new QVBoxLayout(fRight);
  rv->setContentsMargins(0, 0, 0, 0);
  xPages = new QTabWidget(fRight);
  xPages->setObjectName(QStringLiteral("xPages"));
  auto list = [this](QListWidget *&L, const char *Name, const QString &Tab) {
    L = new QListWidget(xPages);
    L->setObjectName(QLatin1String(Name));
    L->setSelectionMode(QAbstractItemView::ExtendedSelection);
    L->setDragEnabled(true);
    L->setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, while key presses arrive at the
    // list itself, so the filter has to sit on both.
    L->viewport()->installEventFilter(this);
    L->installEventFilter(this);
    xPages->addTab(L, Tab);
  };
  list(l_To, "l_To", QStringLiteral("&TO"));
  list(l_CC, "l_CC", QStringLiteral("&CC"));
  list(l_BCC, "l_BCC", QStringLiteral("&BCC"));
  rv->addWidget(xPages, 1);
  auto *add = new QHBoxLayout;
  eAdd = new QLineEdit(fRight);
  eAdd->setObjectName(QStringLiteral("eAdd"));
  eAdd->installEventFilter(this);
  bAddToList = new QPushButton(QStringLiteral("Add"), fRight);
  bAddToList->setObjectName(QStringLiteral("bAddToList"));
  // Starts disabled to match the empty eAdd; from then on its textChanged handler keeps the two in
  // step.
  bAddToList->setEnabled(false);
  add->addWidget(eAdd, 1);
  add->addWidget(bAddToList);
  rv->addLayout(add);
  cbAddAll = new QCheckBox(QStringLiteral("&Add secondary addresses to BCC"), fRight);
  cbAddAll->setObjectName(QStringLiteral("cbAddAll"));
  rv->addWidget(cbAddAll);
  fSplitter->setStretchFactor(0, 1);
  fSplitter->setStretchFactor(2, 1);

  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bCancel->setAutoDefault(false);
  bottom->addWidget(bOK);
  bottom->addWidget(bCancel);
  outer->addLayout(bottom);

  // Both timers are single shot. Each further keystroke restarts tmSearch, so the grid is searched
  // once typing has paused for 200 ms.
  tmSearch = new QTimer(this);
  tmSearch->setSingleShot(true);
  tmSearch->setInterval(200);
  tmLdapSearch = new QTimer(this);
  tmLdapSearch->setSingleShot(true);
  tmLdapSearch->setInterval(static_cast<int>(TDirectorySearch::kSearchDelayMs));
  // Without address window data there is no directory search and fDirSearch stays null, so its
  // users test it first. The search object owns no widgets: it reaches the timer, the grid and the
  // beep through these callbacks.
  if (TAddrWindowData *data = AddrWindow()) {
    fDirSearch = std::make_unique<TDirectorySearch>(*data);
    fDirSearch->StartTimer = [this](std::uint32_t Ms) { tmLdapSearch->start(static_cast<int>(Ms)); };
    fDirSearch->StopTimer = [this] { tmLdapSearch->stop(); };
    fDirSearch->Beep = [] { QApplication::beep(); };
    fDirSearch->ShownBook = [this] { return Grid().AddressBook(); };
    // The rows and the lists' entries point to the book's contacts, which a new search frees.
    fDirSearch->BeforeClear = [this] {
      // The order counts: the lists drop their object pointers and the grid its rows before the
      // contacts go away. The entries themselves stay in the lists.
      if (TAddressBook *book = Grid().AddressBook())
        for (TRecipientList &L : fLists) L.ForgetObjectsOf(*book);
      Grid().Clear();
    };
    fDirSearch->OnItemFound = [this](TAddressItem &I) { Grid().AddItem(&I); };
    // Found contacts are appended as they arrive and put in order once at the end, with the active
    // item passed along to the sort.
    fDirSearch->OnSearchDone = [this] { Grid().ResortItems(Grid().ActiveItem()); };
    connect(tmLdapSearch, &QTimer::timeout, this, [this] { LdapTimerFired(); });
  }

  connect(cbBook, &QComboBox::currentIndexChanged, this, [this](int I) { ChooseEntry(I); });
  connect(b_Add, &QPushButton::clicked, this, [this] { AddGridSelection(CurPage()); });
  connect(b_AddAll, &QPushButton::clicked, this, [this] { AddAllClick(); });
  connect(b_Del, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(b_DelAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(b_Del_All, &QPushButton::clicked, this, [this] { RemoveAllLists(); });
  connect(bAddToList, &QPushButton::clicked, this, [this] { AddTyped(); });
  connect(eAdd, &QLineEdit::textChanged, this, [this](const QString &T) { bAddToList->setEnabled(!T.isEmpty()); });
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Runs for text set by code as well, which is how characters typed in the grid start a search.
  // Emptying the box stops both timers and drops the waiting steps, so no search for the old text
  // fires later.
  connect(eSearch, &QLineEdit::textChanged, this, [this](const QString &T) {
    if (T.isEmpty()) {
      tmSearch->stop();
      tmLdapSearch->stop();
      fPendingSearch.clear();
      return;
    }
    // A directory book asks its server for what its rows do not hold.
    if (fDirSearch && IsDirectorySearchBook(Grid().AddressBook())) {
      if (!Grid().QuickSearch(T.toStdU16String(), 0)) fDirSearch->SearchTextChanged(T.toStdU16String());
      return;
    }
    // Each change is kept with its cursor and selection, so SearchTimer can fall back to an
    // earlier state of the box if the latest text finds nothing.
    fPendingSearch.push_back({T.toStdU16String(), eSearch->cursorPosition(),
                              static_cast<int>(eSearch->selectedText().size())});
    tmSearch->start();
  });
  connect(tmSearch, &QTimer::timeout, this, [this] { SearchTimer(); });
  eSearch->installEventFilter(this);
  pmSearch = new QMenu(this);
  pmSearch->addAction(QStringLiteral("&Filter\tEnter"), this, [this] { FilterClick(false); });
  pmSearch->addAction(QStringLiteral("Filter &Column\tShift+Enter"), this, [this] { FilterClick(true); });
  pmSearch->addAction(QStringLiteral("Find &Next\tCtrl+Enter"), this, [this] { FindClick(1); });
  pmSearch->addAction(QStringLiteral("Find &Previous\tCtrl+Shift+Enter"), this, [this] { FindClick(-1); });
  pmSearch->addSeparator();
  pmSearch->addAction(QStringLiteral("&Undo"), eSearch, &QLineEdit::undo);
  pmSearch->addAction(QStringLiteral("C&ut"), eSearch, &QLineEdit::cut);
  pmSearch->addAction(QStringLiteral("C&opy"), eSearch, &QLineEdit::copy);
  pmSearch->addAction(QStringLiteral("&Paste"), eSearch, &QLineEdit::paste);
  pmSearch->addAction(QStringLiteral("Select all"), eSearch, &QLineEdit::selectAll);
  connect(b_Menu, &QPushButton::clicked, this, [this] { pmSearch->popup(b_Menu->mapToGlobal(QPoint(0, b_Menu->height()))); });
  // The buttons' keys, Alt+1 to Alt+5, wherever the focus is.
  const std::pair<int, std::function<void()>> keys[] = {
      {Qt::Key_1, [this] { AddGridSelection(CurPage()); }}, {Qt::Key_2, [this] { AddAllClick(); }},
      {Qt::Key_3, [this] { RemoveSelected(); }},            {Qt::Key_4, [this] { RemoveAll(); }},
      {Qt::Key_5, [this] { RemoveAllLists(); }}};
  // The actions belong to the form, not to the buttons, so they still fire when SetSingleContact
  // has hidden the button column; hence the MustHaveEmail test before each command. The init
  // capture copies the function, as keys is gone once the constructor returns.
  for (const auto &[key, run] : keys) {
    auto *a = new QAction(this);
    a->setShortcut(QKeySequence(Qt::ALT | key));
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, run = run] {
      if (!MustHaveEmail) run();
    });
    addAction(a);
  }
  // Lets a drag end on the tab of a page that is not open; HandleDrop finds the page from the drop
  // position.
  xPages->tabBar()->setAcceptDrops(true);
  xPages->tabBar()->installEventFilter(this);
  // A press in the grid and a move drag its selection.
  gAddr->OnStartDrag = [this]() -> QMimeData * {
    if (MustHaveEmail) return nullptr;
    auto *data = new QMimeData;
    data->setData(QLatin1String(kGridDragFormat), QByteArray("grid"));
    return data;
  };
  gAddr->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(gAddr, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
    if (!MustHaveEmail) GridPopup()->popup(gAddr->viewport()->mapToGlobal(At));
  });
  gAddr->OnDblClick = [this](TAddressItem &) {
    if (!MustHaveEmail) AddGridSelection(CurPage());
  };
  // A character typed into the grid goes on in the quick search.
  gAddr->OnKeyPress = [this](const QString &Text) {
    if (Text.isEmpty() || Text.at(0) <= QChar(u' ')) return false;
    eSearch->setText(eSearch->text() + Text);
    return true;
  };
  xPages->setCurrentIndex(0);
}

TAddressSelector::~TAddressSelector() = default;

TAddressBookGrid &TAddressSelector::Grid() { return gAddr->Grid(); }
TAddressItem *TAddressSelector::ActiveItem() { return Grid().ActiveItem(); }

// Page 1 is CC, page 2 BCC, and every other number gives the TO list, in the order the tabs were
// added.
QListWidget *TAddressSelector::ListBox(int Page) const { return Page == 1 ? l_CC : Page == 2 ? l_BCC : l_To; }

// A tab widget without a current tab reports -1; that becomes 0 so the result can index the lists.
int TAddressSelector::CurPage() const {
  const int i = xPages->currentIndex();
  return i < 0 ? 0 : i;
}

// A disabled page is ignored, so a request for CC or BCC has no effect after SetSingleList.
void TAddressSelector::SetCurPage(int Page) {
  if (xPages->isTabEnabled(Page)) xPages->setCurrentIndex(Page);
}

// Leaves the TO page alone on view. The other two are disabled as well as hidden because
// SetCurPage and DropOnPage test the enabled state.
void TAddressSelector::SetSingleList(bool Generic) {
  if (Generic) xPages->setTabText(0, Q(GetNamedUIString(u"GenericAddrListCaption")));
  xPages->setCurrentIndex(0);
  for (int page : {1, 2}) {
    xPages->setTabVisible(page, false);
    xPages->setTabEnabled(page, false);
  }
  cbAddAll->hide();
  // Hiding the box is not enough: left checked, it would make AddGridSelection send secondary
  // addresses to the BCC list, which is out of sight here.
  cbAddAll->setChecked(false);
}

// Turns the dialog into a picker of one contact. MustHaveEmail then blocks the add commands of the
// grid and the shortcuts, and OK stays off until UpdateSingleOK finds an active contact with an
// address.
void TAddressSelector::SetSingleContact() {
  fButtons->hide();
  fRight->hide();
  cbAddAll->hide();
  cbAddAll->setChecked(false);
  MustHaveEmail = true;
  bOK->setEnabled(false);
}

// Rebuilds the box from the list, which keeps row numbers equal to entry indexes; the remove and
// drop code relies on that. The current row is held within range: row 4 becomes 2 when three
// entries are left, and -1 becomes 0. NoUpdate moves the current row without selecting it.
void TAddressSelector::ListChanged(int Page) {
  QListWidget *box = ListBox(Page);
  const int row = box->currentRow();
  box->clear();
  for (const TRecipientList::TEntry &E : List(Page).Entries()) box->addItem(Q(E.Text));
  if (box->count() > 0) box->setCurrentRow(std::clamp(row, 0, box->count() - 1), QItemSelectionModel::NoUpdate);
}

// Settles which book and sorting to use and fills the book list, then opens the first entry. The
// remembered book is written to kept.Book here but opened only by the first showEvent. An
// account's last choice comes first, then its default book; with neither, the value already kept
// stands.
void TAddressSelector::SetData(TUser *AU, const std::vector<TAddressBook *> &L, int Mask,
                               const TAddressBookGrid *SourceGrid) {
  U = AU;
  TAddressSelectorSettings &kept = ViewSections().AddressSelector;
  if (AU) {
    TAccountFiles &files = AccountFiles(*AU);
    const std::u16string last = files.Settings().GetLastABSel();
    if (!last.empty())
      kept.Book = last;
    else if (files.DefAddrBook && !files.DefAddrBook->Name.empty())
      kept.Book = BookChoiceKey(files.DefAddrBook->Name);
  }
  fEntries = BuildPickEntries(L, Mask);
  {
    // Adding the first item to an empty combo box makes it current, which would call ChooseEntry
    // while the list is still being filled.
    QSignalBlocker block(cbBook);
    cbBook->clear();
    for (const TPickEntry &E : fEntries) {
      cbBook->addItem(EntryIcon(E), Q(E.Caption));
      cbBook->setItemData(cbBook->count() - 1, E.Indent, kIndentRole);
    }
  }
  if (SourceGrid) {
    Grid().AssignColumns(*SourceGrid);
    // The source grid lends its sorting only when none is kept, whereas its columns are taken over
    // each time.
    if (!SortSet(kept.Sorting)) {
      bool reverse = false;
      kept.Sorting = SourceGrid->GetSorting(reverse);
      kept.SortReverse = reverse;
    }
  }
  if (SortSet(kept.Sorting)) Grid().SetSorting(kept.Sorting, kept.SortReverse);
  gAddr->viewport()->update();
  if (fEntries.empty()) {
    ChooseEntry(-1);
    return;
  }
  QSignalBlocker block(cbBook);
  cbBook->setCurrentIndex(0);
  // Called directly because the blocked signal does not do it, and index 0 is usually current
  // already, in which case no signal would come anyway.
  ChooseEntry(0);
}

// Shows the rows of one entry and brings the combo box in line with it. An index outside fEntries,
// such as -1 for an empty book list, empties the grid. Choosing the same entry again reloads its
// rows, which FilterClick uses to undo a filter.
void TAddressSelector::ChooseEntry(int Index) {
  if (Index < 0 || Index >= static_cast<int>(fEntries.size())) {
    Grid().SetAddressBook(nullptr);
    Grid().Clear();
    return;
  }
  const TPickEntry &E = fEntries[Index];
  // Leaving the database page: the database grid lets go of its book before the ordinary grid is
  // filled.
  if (DBPageShown()) {
    nBook->setCurrentWidget(gAddr);
    dbGrid->SetBook(nullptr);
    if (fDirSearch) fDirSearch->Client().Disconnect();
  }
  // Callers such as showEvent pass an index that the box does not show yet; the blocker keeps this
  // from calling ChooseEntry a second time.
  if (cbBook->currentIndex() != Index) {
    QSignalBlocker block(cbBook);
    cbBook->setCurrentIndex(Index);
  }
  b_AddAll->setEnabled(true);
  // Two groups of one book share it, so moving between them replaces only the rows. BookFocused
  // comes first, while the grid still reports the old book, since the ShownBook and BeforeClear
  // callbacks ask the grid for it.
  if (Grid().AddressBook() != E.Book) {
    if (fDirSearch) fDirSearch->BookFocused(E.Book);
    Grid().SetAddressBook(E.Book);
  }
  Grid().SetItems(PickEntryRows(E));
  UpdateSingleOK();
}

// The visible page of the stack is the mode itself; no separate flag has to be kept in step with
// it.
bool TAddressSelector::DBPageShown() const { return nBook->currentWidget() == dbGrid; }

void TAddressSelector::ShowDBBook(TDBAddrBook *Book) {
  if (fDirSearch) fDirSearch->Client().Disconnect();
  nBook->setCurrentWidget(dbGrid);
  dbGrid->SetColumnsFrom(Grid());
  dbGrid->SetBook(Book);
  // AddAllClick also returns early on this page, because Alt+2 reaches it without going through
  // the button. ChooseEntry enables the button again.
  b_AddAll->setEnabled(false);
}

// Takes the selection of whichever grid is shown. With the box checked, secondary addresses go to
// the BCC list, unless BCC is itself the target, and then both pages are redrawn.
void TAddressSelector::AddGridSelection(int Page) {
  std::vector<TAddressItem *> selected;
  // A database book's rows become contacts for this call only: the lists keep their texts.
  std::vector<std::unique_ptr<TAddressItem>> copies;
  const bool db = DBPageShown();
  if (db) {
    copies = dbGrid->GetSelectedList();
    for (const auto &I : copies) selected.push_back(I.get());
  } else {
    Grid().GetSelectedList(selected);
  }
  if (selected.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TRecipientList *secondary = cbAddAll->isChecked() && Page != 2 ? &fLists[2] : nullptr;
  // The last argument is false for database rows because their contacts are destroyed on return,
  // and a list entry pointing to one would dangle.
  AddContactsToList(List(Page), selected, secondary, !db);
  ListChanged(Page);
  if (secondary) ListChanged(2);
  QApplication::restoreOverrideCursor();
}

void TAddressSelector::AddAllClick() {
  if (DBPageShown()) return;
  const int page = CurPage();
  const int at = cbBook->currentIndex();
  // A group goes in as one entry that points to the group, not as its members, and HasObject keeps
  // it from being added twice. For other entries the rows now in the grid are added, selected or
  // not.
  if (at >= 0 && at < static_cast<int>(fEntries.size()) && fEntries[at].Kind == TPickEntry::pekGroup) {
    TAddressGroup *group = fEntries[at].Group;
    if (group && !List(page).HasObject(group)) List(page).Add(group->EmailAddressRFC(0), group);
    ListChanged(page);
    return;
  }
  std::vector<TAddressItem *> rows;
  for (int i = 0; i < Grid().GetCount(); ++i) rows.push_back(Grid().GetItem(i));
  TRecipientList *secondary = cbAddAll->isChecked() && page != 2 ? &fLists[2] : nullptr;
  AddContactsToList(List(page), rows, secondary);
  ListChanged(page);
  if (secondary) ListChanged(2);
}

// Removes the selected entries of the current page and picks the next current row.
void TAddressSelector::RemoveSelected() {
  const int page = CurPage();
  QListWidget *box = ListBox(page);
  std::vector<int> rows;
  for (QListWidgetItem *I : box->selectedItems()) rows.push_back(box->row(I));
  // Set even when nothing is selected: once a remove command has been used, OKClick accepts empty
  // lists as they are.
  OKEmpty = true;
  if (rows.empty()) return;
  // The entry that followed the removed ones stays current.
  const int current = box->currentRow();
  int before = 0;
  for (int r : rows)
    if (r < current) ++before;
  List(page).Remove(rows);
  ListChanged(page);
  if (box->count() > 0) box->setCurrentRow(std::clamp(current - before, 0, box->count() - 1));
}

void TAddressSelector::RemoveAll() {
  List(CurPage()).Clear();
  ListChanged(CurPage());
  OKEmpty = true;
}

void TAddressSelector::RemoveAllLists() {
  for (int page = 0; page < 3; ++page) {
    fLists[page].Clear();
    ListChanged(page);
  }
  OKEmpty = true;
}

// A scratch list splits the typed text, so several addresses typed at once become separate
// entries. They carry no object, as they come from no book. Clearing the box also disables the Add
// button through textChanged.
void TAddressSelector::AddTyped() {
  const std::u16string text = eAdd->text().toStdU16String();
  TRecipientList pieces;
  pieces.AddText(text);
  for (const TRecipientList::TEntry &E : pieces.Entries()) List(CurPage()).Add(E.Text, nullptr);
  ListChanged(CurPage());
  eAdd->clear();
  eAdd->setFocus();
}

// A null source stands for the grid, which is how HandleDrop passes on a grid drag. A drag between
// lists moves the entries: they are added to the target page, then removed from the source.
void TAddressSelector::DropOnPage(int Page, QObject *Source) {
  if (Page < 0 || Page > 2 || !xPages->isTabEnabled(Page)) return;
  if (Source == gAddr || Source == gAddr->viewport() || Source == dbGrid || Source == nullptr) {
    AddGridSelection(Page);
    return;
  }
  for (int from = 0; from < 3; ++from) {
    QListWidget *box = ListBox(from);
    // Skipping the target page makes a drop onto the list it came from change nothing.
    if (from == Page || (Source != box && Source != box->viewport())) continue;
    std::vector<int> rows;
    for (QListWidgetItem *I : box->selectedItems()) rows.push_back(box->row(I));
    // All entries are copied before any is removed, because the row numbers hold only while the
    // source list is unchanged.
    for (int r : rows) {
      const TRecipientList::TEntry &E = List(from).Entries()[static_cast<std::size_t>(r)];
      List(Page).AddAbsent(E.Text, E.Object);
    }
    List(from).Remove(rows);
    ListChanged(from);
    ListChanged(Page);
  }
}

// Serves drag enter, move and drop alike, but changes the lists only on the drop. False leaves the
// event to the widget, as for a drag that comes from neither the grid nor one of the three lists.
bool TAddressSelector::HandleDrop(QObject *Target, QDropEvent &E) {
  const bool onTabs = xPages && Target == xPages->tabBar();
  int page = -1;
  for (int p = 0; p < 3; ++p)
    if (QListWidget *box = ListBox(p); box && Target == box->viewport()) page = p;
  if (page < 0 && !onTabs) return false;
  const bool fromGrid = E.mimeData() && E.mimeData()->hasFormat(QLatin1String(kGridDragFormat));
  if (!fromGrid && E.source() != l_To && E.source() != l_CC && E.source() != l_BCC) return false;
  if (E.type() == QEvent::Drop) {
    if (onTabs) {
      page = xPages->tabBar()->tabAt(E.position().toPoint());
      // A drop on the tab bar beside the tabs has no tab under it and goes to the open page.
      if (page < 0) page = CurPage();
    }
    DropOnPage(page, fromGrid ? nullptr : E.source());
  }
  // Reporting a copy matters for drags between lists: after a move, the source view would delete
  // its selected rows itself, on top of what DropOnPage has already done.
  E.setDropAction(Qt::CopyAction);
  E.accept();
  return true;
}

// For a single contact it tests the address again, since Enter or Space in the grid comes here
// without the button. Otherwise, if all lists are empty and no remove command was used, the grid's
// selection goes to the current page: select a contact, press OK, and it is taken.
void TAddressSelector::OKClick() {
  if (MustHaveEmail) {
    if (ActiveItem() && !TrimW(ActiveItem()->MainEmail()).empty()) accept();
    return;
  }
  if (!OKEmpty && fLists[0].Empty() && fLists[1].Empty() && fLists[2].Empty()) AddGridSelection(CurPage());
  accept();
}

void TAddressSelector::UpdateSingleOK() {
  if (MustHaveEmail) bOK->setEnabled(ActiveItem() && !TrimW(ActiveItem()->MainEmail()).empty());
}

// Tries the waiting texts from the newest back to the oldest. If "S", "Sm" and "Smx" wait and only
// the first two match, "Smx" fails, "Sm" is found, and the box goes back to "Sm". If none matches,
// the last text that was found returns.
void TAddressSelector::SearchTimer() {
  tmSearch->stop();
  // Without this, each setText below would raise textChanged, queue a new step and restart the
  // timer.
  QSignalBlocker block(eSearch);
  auto show = [this](const TSearchStep &Step) {
    eSearch->setText(Q(Step.Text));
    if (Step.Length > 0)
      eSearch->setSelection(Step.Start, Step.Length);
    else
      eSearch->setCursorPosition(Step.Start);
  };
  while (!fPendingSearch.empty()) {
    const TSearchStep step = fPendingSearch.back();
    fPendingSearch.pop_back();
    show(step);
    if (DBPageShown() ? dbGrid->QuickSearch(step.Text, 1) : Grid().QuickSearch(step.Text, 0)) {
      fLastFound = step;
      fPendingSearch.clear();
      UpdateSingleOK();
      return;
    }
  }
  show(fLastFound);
}

// Empty text brings back all rows of the chosen entry. For a directory book the search goes to the
// server at once, by running the timer's handler directly instead of waiting out the delay. A
// database page is not filtered.
void TAddressSelector::FilterClick(bool InColumn) {
  const std::u16string text = eSearch->text().toStdU16String();
  if (text.empty()) {
    ChooseEntry(cbBook->currentIndex());
    return;
  }
  if (fDirSearch && IsDirectorySearchBook(Grid().AddressBook()) && !DBPageShown()) {
    fDirSearch->SearchTextChanged(text);
    LdapTimerFired();
    return;
  }
  if (!DBPageShown()) Grid().Filter(text, InColumn);
}

// Step is 1 for the next match and -1 for the previous one. After a match the waiting steps are
// dropped, so a late timer cannot move the grid off it, and the text becomes the one SearchTimer
// falls back to.
bool TAddressSelector::FindClick(int Step) {
  const std::u16string text = eSearch->text().toStdU16String();
  if (text.empty()) return false;
  const bool found = DBPageShown() ? dbGrid->QuickSearch(text, Step) : Grid().QuickSearch(text, Step);
  if (found) {
    tmSearch->stop();
    fPendingSearch.clear();
    fLastFound = {text, eSearch->cursorPosition(), static_cast<int>(eSearch->selectedText().size())};
    UpdateSingleOK();
  }
  return found;
}

// Must run before SetData, which applies the sorting that is settled here. A placement that cannot
// be read is logged and the dialog opens without it.
void TAddressSelector::LoadSelectorSettings() {
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, kPlacementKey, false);
  } catch (const std::exception &E) {
    WriteExLog(u"ABSelect", u"LoadPlacement", &E);
  }
  TAddressSelectorSettings &kept = ViewSections().AddressSelector;
  if (!SortSet(kept.Sorting))
    if (TAddrWindow *W = AddrBookWindow()) {
      bool reverse = false;
      kept.Sorting = W->Grid().GetSorting(reverse);
      kept.SortReverse = reverse;
    }
  const int width = kept.Separator > 0 ? kept.Separator : kDefaultBookPane;
  fSplitter->setSizes({width, fButtons->sizeHint().width(), width});
}

// Writes the view back to the shared settings. A failure to store the placement is logged and the
// rest is still saved.
void TAddressSelector::SaveSelectorSettings() {
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kPlacementKey);
  } catch (const std::exception &E) {
    WriteExLog(u"ABSelect", u"SavePlacement", &E);
  }
  TAddressSelectorSettings &kept = ViewSections().AddressSelector;
  // A book pane dragged shut has width 0 and is not stored, so the last real width remains.
  if (const QList<int> sizes = fSplitter->sizes(); !sizes.isEmpty() && sizes[0] > 0) kept.Separator = sizes[0];
  kept.Book = BookChoiceKey(cbBook->currentText().toStdU16String());
  // The account keeps its choice across starts: a new one is written with its settings.
  if (U && AccountFiles(*U).Settings().GetLastABSel() != kept.Book) {
    AccountFiles(*U).Settings().SetLastABSel(kept.Book);
    // Marked only when the choice differs, so closing the dialog with the same book leaves the
    // account's settings unmarked.
    U->SetChanges(uchSettings, true);
  }
  bool reverse = false;
  kept.Sorting = Grid().GetSorting(reverse);
  kept.SortReverse = reverse;
}

namespace {

// The sort menu's fields and their codes.
const std::pair<const char *, int> kSortFields[] = {
    {"Name", -1},   {"First Name", -2}, {"Last Name", -3},       {"Company", 9}, {"E-mail address", -100},
    {"Host", -31},  {"City", 1},        {"State/Province", 2},   {"Country", 4}};

}  // namespace

// Only the direction is read from the grid: going from a reversed name order to City gives code 1,
// still reversed.
void TAddressSelector::SortBy(int Code) {
  bool reverse = false;
  Grid().GetSorting(reverse);
  Grid().SetSorting(Code, reverse);
}

void TAddressSelector::ToggleReverse() {
  bool reverse = false;
  const int code = Grid().GetSorting(reverse);
  Grid().SetSorting(code, !reverse);
}

// One menu is kept and refilled each time, as its entries depend on the selection and its check
// marks on the current sorting.
QMenu *TAddressSelector::GridPopup() {
  if (!fGridPopup) fGridPopup = new QMenu(this);
  fGridPopup->clear();
  fGridPopup->addAction(QStringLiteral("Add"), this, [this] { AddGridSelection(CurPage()); });
  // One contact of several addresses: any one of them on its own.
  std::vector<TAddressItem *> selected;
  Grid().GetSelectedList(selected);
  if (selected.size() == 1 && selected.front()->EmailCount() > 1) {
    TAddressItem *I = selected.front();
    QMenu *addresses = fGridPopup->addMenu(QStringLiteral("Add address"));
    for (int k = 0; k < I->EmailCount(); ++k) {
      const std::u16string address = TrimW(I->GetIdxEmail(k));
      if (address.empty()) continue;
      // The address text is fixed when the menu is built, so choosing the entry does not need the
      // contact again. The index k runs over all addresses, blank ones included, because it is
      // also the one EmailAddressRFC takes.
      addresses->addAction(Q(I->Name() + u" <" + address + u">"), this, [this, text = I->EmailAddressRFC(k)] {
        List(CurPage()).AddAbsent(text, nullptr);
        ListChanged(CurPage());
      });
    }
  }
  QMenu *sort = fGridPopup->addMenu(QStringLiteral("Sort by"));
  bool reverse = false;
  const int code = Grid().GetSorting(reverse);
  for (const auto &[name, key] : kSortFields) {
    QAction *a = sort->addAction(QLatin1String(name), this, [this, key = key] { SortBy(key); });
    a->setCheckable(true);
    a->setChecked(key == code);
  }
  sort->addSeparator();
  QAction *rev = sort->addAction(QStringLiteral("Reverse order"), this, [this] { ToggleReverse(); });
  rev->setCheckable(true);
  rev->setChecked(reverse);
  fGridPopup->addAction(QStringLiteral("Select All"), this, [this] { Grid().SetSelection(-1, -1, true); });
  return fGridPopup;
}

void TAddressSelector::LdapTimerFired() {
  if (fDirSearch) fDirSearch->TimerFired();
}

// Accepting and rejecting a dialog both pass through here, so the server search is stopped and its
// connection closed before the form hides, whatever the result.
void TAddressSelector::done(int Result) {
  tmLdapSearch->stop();
  if (fDirSearch) fDirSearch->Client().Disconnect();
  TBasicForm::done(Result);
}

// Opens the remembered book on the first show only; a later show must not replace what the user
// has chosen since. A book that is not found leaves the first entry open.
void TAddressSelector::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  if (fShownOnce) return;
  fShownOnce = true;
  const int at = FindPickEntry(fEntries, ViewSections().AddressSelector.Book);
  if (at >= 0 && at != cbBook->currentIndex()) ChooseEntry(at);
  gAddr->setFocus();
}

bool TAddressSelector::eventFilter(QObject *O, QEvent *E) {
  if (O == gAddr && E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    // While an editor is open in the grid, Enter and Space belong to it and pass through.
    if (!gAddr->EditorVisible() && (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter ||
                                    K->key() == Qt::Key_Space)) {
      if (MustHaveEmail)
        OKClick();
      else
        AddGridSelection(CurPage());
      return true;
    }
  }
  if ((O == gAddr || O == gAddr->viewport()) &&
      (E->type() == QEvent::MouseButtonRelease || E->type() == QEvent::KeyRelease))
    QTimer::singleShot(0, this, [this] { UpdateSingleOK(); });
  if (O == eAdd && bAddToList && (E->type() == QEvent::FocusIn || E->type() == QEvent::FocusOut)) {
    const bool in = E->type() == QEvent::FocusIn;
    // While the typed address has the focus, Enter presses Add instead of closing the dialog;
    // leaving the box gives the default back to OK.
    bAddToList->setDefault(in);
    bOK->setDefault(!in);
  }
  if (E->type() == QEvent::DragEnter || E->type() == QEvent::DragMove || E->type() == QEvent::Drop)
    if (HandleDrop(O, *static_cast<QDropEvent *>(E))) return true;
  // Enter and its modifiers in the search box are the search menu's commands, not OK.
  if (O == eSearch && E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    if (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) {
      const bool shift = K->modifiers() & Qt::ShiftModifier, ctrl = K->modifiers() & Qt::ControlModifier;
      if (ctrl)
        FindClick(shift ? -1 : 1);
      else
        FilterClick(shift);
      return true;
    }
  }
  if (E->type() == QEvent::KeyPress && (O == l_To || O == l_CC || O == l_BCC)) {
    auto *K = static_cast<QKeyEvent *>(E);
    if (K->key() == Qt::Key_Delete) {
      // Ctrl+Delete empties the whole page, and plain Delete removes just the selection.
      if (K->modifiers() & Qt::ControlModifier)
        RemoveAll();
      else
        RemoveSelected();
      return true;
    }
  }
  return TBasicForm::eventFilter(O, E);
}

// ---- the entry routines

namespace {

// A selector over the books of the address window, set up as every entry routine starts it.
TAddressSelector *MakeSelector(TUser *U, QWidget *Owner, int Mask) {
  auto *S = TBasicForm::CreateForm<TAddressSelector>(Owner);
  // The callers hold the form in a unique_ptr and read it after exec returns, so closing must not
  // delete it.
  S->setAttribute(Qt::WA_DeleteOnClose, false);
  S->LoadSelectorSettings();
  std::vector<TAddressBook *> books;
  if (TAddrWindowData *data = AddrWindow()) books = data->AddrBooks();
  TAddrWindow *window = AddrBookWindow();
  S->SetData(U, books, Mask, window ? &window->Grid() : nullptr);
  return S;
}

// The selector for Kind (below 0: the TO list only, -2 captioned for a
// generic list; 1 opens on CC, 2 on BCC), its pages filled by Fill; on OK
// Take reads them back. The selector's settings are saved either way.
bool RunSelector(TUser *U, int Kind, QWidget *Owner, int BookMask,
                 const std::function<void(TRecipientList &, int Page)> &Fill,
                 const std::function<void(TAddressSelector &)> &Take) {
  std::unique_ptr<TAddressSelector> S(MakeSelector(U, Owner, BookMask));
  if (Kind < 0)
    S->SetSingleList(Kind == -2);
  else
    S->SetCurPage(Kind == 1 ? 1 : Kind == 2 ? 2 : 0);
  // With Kind below 0 only the TO page is filled, as the other two are hidden. ListChanged follows
  // because Fill touches only the data.
  for (int page = 0; page < (Kind < 0 ? 1 : 3); ++page) {
    Fill(S->List(page), page);
    S->ListChanged(page);
  }
  const bool ok = S->exec() == QDialog::Accepted;
  // The lists are read while the form still exists; it is destroyed when S leaves this function.
  if (ok) Take(*S);
  S->SaveSelectorSettings();
  return ok;
}

}  // namespace

// The three texts are both input and result: they are split into entries before the dialog opens
// and joined again on OK. Cancel leaves them as they were.
bool PickAddresses(TUser *U, int Kind, std::u16string &ToText, std::u16string &CcText, std::u16string &BccText,
                   QWidget *Owner, int BookMask) {
  std::u16string *texts[] = {&ToText, &CcText, &BccText};
  return RunSelector(
      U, Kind, Owner, BookMask, [&](TRecipientList &L, int Page) { L.AddText(*texts[Page]); },
      [&](TAddressSelector &S) {
        for (int page = 0; page < 3; ++page) *texts[page] = S.List(page).Joined();
      });
}

// Works on entries instead of text, so the object pointers survive the round trip. A null list is
// neither shown nor written.
bool PickAddressLists(TUser *U, int Kind, TPickedEntries *To, QWidget *Owner, TPickedEntries *Cc,
                      TPickedEntries *Bcc) {
  TPickedEntries *lists[] = {To, Cc, Bcc};
  return RunSelector(
      U, Kind, Owner, 1,
      [&](TRecipientList &L, int Page) {
        if (lists[Page])
          for (const TRecipientList::TEntry &e : *lists[Page]) L.Add(e.Text, e.Object);
      },
      [&](TAddressSelector &S) {
        for (int page = 0; page < 3; ++page)
          if (lists[page]) *lists[page] = S.List(page).Entries();
      });
}

TAddressItem *PickSingleAddress(TUser *AU, QWidget *Owner, int BookMask) {
  // A copy, not a reference: SetData changes the shared settings in place, and this puts them back
  // after OK, cancel or an exception.
  const TAddressSelectorSettings kept = ViewSections().AddressSelector;
  TAddressItem *chosen = nullptr;
  try {
    std::unique_ptr<TAddressSelector> S(MakeSelector(AU, Owner, BookMask));
    S->SetSingleContact();
    // The result is the grid's own contact, not a copy, and the selector is already destroyed when
    // the caller receives it. Cancel or an exception gives null.
    if (S->exec() == QDialog::Accepted) chosen = S->ActiveItem();
  } catch (const std::exception &E) {
    WriteExLog(u"ABSelect", u"2", &E);
    chosen = nullptr;
  }
  ViewSections().AddressSelector = kept;
  return chosen;
}

bool PickAddressURLs(QWidget *Owner, std::u16string &Text) {
  // Cleared first, so after cancel the caller gets an empty text along with false, not its old
  // value.
  Text.clear();
  const TAddressSelectorSettings kept = ViewSections().AddressSelector;
  bool ok = false;
  try {
    // For the root account: its last choice is found again, and no choice is stored.
    std::unique_ptr<TAddressSelector> S(MakeSelector(RootUser(), Owner, 1));
    S->cbAddAll->hide();
    S->cbAddAll->setChecked(false);
    if (S->exec() == QDialog::Accepted) {
      ok = true;
      Text = RecipientListURLs(S->List(0));
    }
  } catch (const std::exception &E) {
    WriteExLog(u"ABSelect", u"1", &E);
    Text.clear();
    ok = false;
  }
  ViewSections().AddressSelector = kept;
  return ok;
}

// Plugs the dialog into the address window's data as a callback, so code holding that data can
// open it. The owner is whichever window is active at the time of the call.
void InstallAddressSelector(TAddrWindowData &Data) {
  Data.PickAddresses = [](TUser *U, int Kind, std::u16string &To, std::u16string &CC, std::u16string &BCC,
                          int BookMask) {
    return PickAddresses(U, Kind, To, CC, BCC, QApplication::activeWindow(), BookMask);
  };
}
