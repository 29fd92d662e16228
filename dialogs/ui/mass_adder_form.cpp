/*
 * Shows collected addresses in a check list and stores the ticked ones in address books.
 * AddMessages makes the entries, and the first show event picks the default book and fills the
 * list from them. The form owns the entries, while each row carries only a bare pointer to its
 * entry. Contact editors opened on a line live in windows of their own and report back through
 * continuations. Books can be closed at any time meanwhile, so the steps that work with book
 * pointers call ForgetClosedBooks first.
 */
#include "dialogs/ui/mass_adder_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/group_selector.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "msglist/pane/address_helpers.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The list's columns in their order; the number of each is its TMassAddColumn.
constexpr int kColumns[] = {macName, macAddress, macGroups, macBook};

// Reads back the pointer FillList put in the row's first column; it is good only while fEntries
// still holds that entry.
TMassAddEntry *EntryOf(const QTreeWidgetItem *I) {
  return I ? static_cast<TMassAddEntry *>(I->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

}  // namespace

TABMassAdderForm::TABMassAdderForm(TAddrWindowData &Data, QWidget *Owner) : TBasicForm(Owner), fData(Data) {
  setObjectName(QStringLiteral("ABMassAdder"));
  setWindowTitle(QStringLiteral("Add multiple addresses to Address Book"));
  resize(640, 400);
  SelectGroupsFn = [](TAddressBook &Book, std::u16string &Groups, QWidget *W) { return SelectGroups(Book, Groups, W); };
  auto *outer = new QVBoxLayout(this);
  xtList = new QTreeWidget(this);
  xtList->setObjectName(QStringLiteral("xtList"));
  xtList->setRootIsDecorated(false);
  xtList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  xtList->setSelectionBehavior(QAbstractItemView::SelectRows);
  xtList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  xtList->setHeaderLabels({Q(GetLngStringDef(3036, u"Name")), Q(GetLngStringDef(3037, u"E-Mail Address")),
                           Q(GetLngStringDef(3038, u"Groups")), Q(GetLngStringDef(3039, u"Address Book"))});
  const int widths[] = {150, 130, 150, 150};
  for (int c = 0; c < 4; ++c) xtList->setColumnWidth(c, widths[c]);
  xtList->header()->setSectionsClickable(true);
  xtList->header()->setSortIndicatorShown(true);
  outer->addWidget(xtList, 1);

  auto *row = new QHBoxLayout;
  bSelectAll = new QPushButton(QStringLiteral("Select &All"), this);
  bUnselectAll = new QPushButton(QStringLiteral("&Deselect all"), this);
  bGroup = new QPushButton(QStringLiteral("&Group(s)"), this);
  bBook = new QToolButton(this);
  bBook->setText(QStringLiteral("&Book"));
  bBook->setPopupMode(QToolButton::MenuButtonPopup);
  mBooks = new QMenu(bBook);
  bBook->setMenu(mBooks);
  bEdit = new QPushButton(QStringLiteral("&Edit"), this);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  for (QWidget *w : std::initializer_list<QWidget *>{bSelectAll, bUnselectAll, bGroup, bBook, bEdit}) row->addWidget(w);
  row->addStretch();
  row->addWidget(bOK);
  row->addWidget(Cancel);
  outer->addLayout(row);

  // Changes the rows only; the entries' Unticked follows at the next FillList.
  auto tickAll = [this](bool On) {
    for (int n = 0; n < xtList->topLevelItemCount(); ++n)
      xtList->topLevelItem(n)->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
  };
  connect(bSelectAll, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
  connect(bGroup, &QPushButton::clicked, this, [this] { bGroupClick(); });
  connect(bEdit, &QPushButton::clicked, this, [this] { bEditClick(); });
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { close(); });
  // With MenuButtonPopup only the arrow opens the menu, so a click on the button itself is made to
  // open it too.
  connect(bBook, &QToolButton::clicked, bBook, &QToolButton::showMenu);
  connect(xtList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // Edits the whole selection, not just the line clicked.
  connect(xtList, &QTreeWidget::itemDoubleClicked, this, [this] { bEditClick(); });
  connect(xtList->header(), &QHeaderView::sectionClicked, this, [this](int S) { HeaderClicked(S); });
  UpdateButtons();
}

TABMassAdderForm::~TABMassAdderForm() {
  // Editors still open stay open; they no longer report here.
  fEditors.clear();
}

void TABMassAdderForm::AddMessages(const TABMassAdder &Adder) {
  // Kept because the default book is looked up for this user, here at the first show and again if
  // that book is closed.
  fUser = Adder.User;
  for (const TMassAddress &A : Adder.Entries) {
    std::unique_ptr<TMassAddEntry> E = MakeMassAddEntry(fData, A.Name, A.Address);
    E->Signed = A.Signed;
    E->SignedIdx = A.SignedIdx;
    E->SignedUID = A.SignedUID;
    E->SignedFolder = A.SignedFolder;
    fEntries.push_back(std::move(E));
  }
}

void TABMassAdderForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // A window gets a show event each time it is shown again; a second pass would select every line
  // anew and connect the menu twice.
  if (fShown) return;
  fShown = true;
  // Must come before FillList, which sorts and names the books by it.
  fDefAddrBook = AccountDefaultBook(fData, fUser);
  FillList();
  xtList->selectAll();
  FillBooksMenu();
  // The books may change while the window is open: the menu is made again as it opens.
  connect(mBooks, &QMenu::aboutToShow, this, [this] { FillBooksMenu(); });
}

void TABMassAdderForm::FillBooksMenu() {
  mBooks->clear();
  for (TAddressBook *B : fData.AddrBooks()) {
    if (!B || B == &fData.DeletedBook() || IsCABook(*B)) continue;
    QAction *A = mBooks->addAction(Q(B->fName));
    // The action holds a bare book pointer, so ChooseBook asks whether the book is still open
    // before it uses it.
    connect(A, &QAction::triggered, this, [this, B] { ChooseBook(B); });
  }
}

// Looks up a new default book for the user if the old one was closed, then lets each entry drop
// its own closed books. The default may end up nullptr, which callers must allow for.
void TABMassAdderForm::ForgetClosedBooks() {
  if (fDefAddrBook && !fData.IsOpen(fDefAddrBook)) fDefAddrBook = AccountDefaultBook(fData, fUser);
  // The :: picks the free function, which the method of the same name would otherwise hide.
  for (auto &E : fEntries) ::ForgetClosedBooks(*E, fData);
}

// Makes all rows anew from fEntries, in sort order. Ticks and selection live in the rows, so both
// are read out before the list is cleared and set again on the new rows.
void TABMassAdderForm::FillList() {
  ForgetClosedBooks();
  // The first fill ticks the addresses no book holds; later ones keep the ticks.
  const bool First = xtList->topLevelItemCount() == 0;
  // Entries are remembered instead of items, because clear() below deletes the items.
  std::vector<const TMassAddEntry *> Selected;
  for (QTreeWidgetItem *I : xtList->selectedItems()) Selected.push_back(EntryOf(I));
  // On the first fill a line that already has a Book starts unticked. Later the tick is taken from
  // the row, and an entry without a row keeps the value it had.
  for (auto &E : fEntries) {
    if (First) E->Unticked = E->Book != nullptr;
    else if (QTreeWidgetItem *I = ItemOf(E.get())) E->Unticked = I->checkState(0) != Qt::Checked;
  }
  xtList->setUpdatesEnabled(false);
  xtList->clear();
  std::vector<TMassAddEntry *> L;
  for (auto &E : fEntries) L.push_back(E.get());
  SortMassAddEntries(L, fSort, fDefAddrBook);
  for (TMassAddEntry *E : L) {
    auto *I = new QTreeWidgetItem;
    I->setText(0, Q(E->Name));
    I->setText(1, Q(E->Address));
    I->setText(2, Q(E->Groups));
    I->setText(3, Q(MassAddBookName(*E, fDefAddrBook)));
    I->setFlags((I->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    I->setCheckState(0, E->Unticked ? Qt::Unchecked : Qt::Checked);
    I->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(E)));
    xtList->addTopLevelItem(I);
  }
  const int Primary = fSort.empty() ? macName : fSort.front();
  // Column numbers start at 1 and a minus sign means descending, so a first key of -2 puts a
  // descending arrow on section 1.
  xtList->header()->setSortIndicator(std::abs(Primary) - 1, Primary < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Nothing was selected before the first fill; showEvent selects all lines after it.
  if (!First) SelectLines(Selected);
  xtList->setUpdatesEnabled(true);
  UpdateButtons();
}

// Keeps fSort as a list of signed columns, the main one first and each column at most once. From
// {macName}, a click on the address column gives {macAddress, macName}, a second click
// {-macAddress, macName}, and a click on the name then {macName, -macAddress}.
void TABMassAdderForm::HeaderClicked(int Section) {
  if (Section < 0 || Section >= 4) return;
  const int Column = kColumns[Section];
  // The clicked column sorts first; clicked again it turns round.
  if (!fSort.empty() && std::abs(fSort.front()) == Column) {
    fSort.front() = -fSort.front();
  } else {
    // Compared without the sign, so that a column standing further back in descending order is
    // found as well; it comes to the front ascending.
    fSort.erase(std::remove_if(fSort.begin(), fSort.end(), [Column](int C) { return std::abs(C) == Column; }),
                fSort.end());
    fSort.insert(fSort.begin(), Column);
  }
  FillList();
}

// These three buttons work on the selected lines; the ticks matter only to OK.
void TABMassAdderForm::UpdateButtons() {
  const bool Any = !xtList->selectedItems().isEmpty();
  bGroup->setEnabled(Any);
  bBook->setEnabled(Any);
  bEdit->setEnabled(Any);
}

// Searches the rows for the entry's address. Gives nullptr for an entry without a row, as all are
// before the first fill.
QTreeWidgetItem *TABMassAdderForm::ItemOf(const TMassAddEntry *E) const {
  for (int n = 0; n < xtList->topLevelItemCount(); ++n)
    if (EntryOf(xtList->topLevelItem(n)) == E) return xtList->topLevelItem(n);
  return nullptr;
}

std::vector<TMassAddEntry *> TABMassAdderForm::Lines() const {
  std::vector<TMassAddEntry *> R;
  for (int n = 0; n < xtList->topLevelItemCount(); ++n) R.push_back(EntryOf(xtList->topLevelItem(n)));
  return R;
}

bool TABMassAdderForm::Ticked(const TMassAddEntry *E) const {
  QTreeWidgetItem *I = ItemOf(E);
  // An entry without a row counts as not ticked.
  return I && I->checkState(0) == Qt::Checked;
}

void TABMassAdderForm::SetTicked(const TMassAddEntry *E, bool On) {
  if (QTreeWidgetItem *I = ItemOf(E)) I->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
}

void TABMassAdderForm::SelectLines(const std::vector<const TMassAddEntry *> &L) {
  xtList->clearSelection();
  for (const TMassAddEntry *E : L)
    if (QTreeWidgetItem *I = ItemOf(E)) I->setSelected(true);
}

void TABMassAdderForm::ChooseBook(TAddressBook *Book) {
  // A closed book ends it here, while nullptr goes through to ChooseMassAddBook.
  if (Book && !fData.IsOpen(Book)) return;
  ForgetClosedBooks();
  bool Changed = false;
  for (QTreeWidgetItem *I : xtList->selectedItems())
    if (TMassAddEntry *E = EntryOf(I); E && ChooseMassAddBook(*E, Book, fDefAddrBook)) {
      // Both cells are written again from the entry, which the call may have changed. The row
      // keeps its place until the next FillList, even when the list is sorted by book.
      I->setText(2, Q(E->Groups));
      I->setText(3, Q(MassAddBookName(*E, fDefAddrBook)));
      Changed = true;
    }
  if (Changed) xtList->viewport()->update();
}

// Asks once and gives the answer to all selected lines. The question starts from the first
// selected line that has a book, with that line's groups; if none has one, from the default book
// and the first line's groups. Without any book, or when the selector is cancelled, nothing
// changes.
void TABMassAdderForm::bGroupClick() {
  const QList<QTreeWidgetItem *> Sel = xtList->selectedItems();
  if (Sel.isEmpty()) return;
  ForgetClosedBooks();
  TAddressBook *Book = nullptr;
  std::u16string Groups;
  for (QTreeWidgetItem *I : Sel)
    if (TMassAddEntry *E = EntryOf(I); E && E->Book) {
      Book = E->Book;
      Groups = E->Groups;
      break;
    }
  if (!Book) {
    Book = fDefAddrBook;
    if (TMassAddEntry *E = EntryOf(Sel.front())) Groups = E->Groups;
  }
  if (!Book || !SelectGroupsFn || !SelectGroupsFn(*Book, Groups, this)) return;
  for (QTreeWidgetItem *I : Sel)
    if (TMassAddEntry *E = EntryOf(I)) {
      E->Groups = Groups;
      I->setText(2, Q(Groups));
    }
}

TAddressEditor *TABMassAdderForm::EditorOf(const TMassAddEntry *E) const {
  // The QPointer is tested too, since it turns null when its editor is deleted while the pair is
  // still listed.
  for (const auto &[Ed, Entry] : fEditors)
    if (Entry == E && Ed) return Ed.data();
  return nullptr;
}

// Opens an editor for each selected line, or raises the one the line already has. If the address
// is found in the entry's ExistingBook, the stored contact is edited; otherwise a new one is
// started from the line's name, address and groups.
void TABMassAdderForm::bEditClick() {
  ForgetClosedBooks();
  for (QTreeWidgetItem *I : xtList->selectedItems()) {
    TMassAddEntry *E = EntryOf(I);
    if (!E) continue;
    if (TAddressEditor *Open = EditorOf(E)) {
      Open->raise();
      Open->activateWindow();
      continue;
    }
    auto *Ed = TBasicForm::CreateForm<TAddressEditor>(fData, nullptr);
    std::vector<TAddressItem *> Hits;
    // The order matters: the book must be known to be open before FindEmail is called on it.
    if (E->ExistingBook && fData.IsOpen(E->ExistingBook) && E->ExistingBook->FindEmail(E->Address, &Hits) &&
        !Hits.empty()) {
      // With several contacts of that address the first one found is edited.
      Ed->SetData(Hits.front(), E->ExistingBook);
    } else {
      TAddressItem Template;
      Template.SetName(E->Name);
      Template.AddEmail(E->Address);
      Ed->SetNewEntry(Template, E->Book ? E->Book : fDefAddrBook);
      Ed->eGroups->setText(Q(E->Groups));
    }
    // Listed before the editor is shown, so that EditorOf and the continuations find it.
    fEditors.emplace_back(Ed, E);
    // The continuations reach the form only while it lives.
    QPointer<TABMassAdderForm> Self(this);
    // The first continuation takes the line off the list; the second only forgets the editor, so a
    // line whose editor was closed without saving stays.
    Ed->ShowWithContProc(
        [Self, E](TAddressEditor &Done) {
          if (Self) Self->EditorSaved(&Done, E);
        },
        [Self](TAddressEditor &Gone, bool &) {
          if (!Self) return;
          auto &L = Self->fEditors;
          L.erase(std::remove_if(L.begin(), L.end(), [&Gone](const auto &P) { return P.first == &Gone; }), L.end());
        });
  }
}

void TABMassAdderForm::EditorSaved(TAddressEditor *Ed, TMassAddEntry *E) {
  // The pair goes first, since it points to the entry that RemoveLine is about to free.
  fEditors.erase(std::remove_if(fEditors.begin(), fEditors.end(), [Ed](const auto &P) { return P.first == Ed; }),
                 fEditors.end());
  // The editor stored the contact itself: the line goes.
  RemoveLine(E);
}

void TABMassAdderForm::RemoveLine(TMassAddEntry *E) {
  // Deleting the item also takes it out of the tree, and it must go before the entry its data
  // points to. Without a row this deletes nullptr, which does nothing.
  delete ItemOf(E);
  fEntries.erase(std::remove_if(fEntries.begin(), fEntries.end(), [E](const auto &P) { return P.get() == E; }),
                 fEntries.end());
  // The removed line may have been the last one selected.
  UpdateButtons();
}

// Hands the ticked lines, in list order, to AddMassAddEntries together with the default book. If
// an entry comes back as failed, it is named in a message and the window stays open; otherwise the
// window closes.
void TABMassAdderForm::bOKClick() {
  fWasOK = true;
  ForgetClosedBooks();
  // This name hides the method, hence this->Ticked below.
  std::vector<TMassAddEntry *> Ticked;
  for (TMassAddEntry *E : Lines())
    if (this->Ticked(E)) Ticked.push_back(E);
  // Editors are collected here and closed afterwards: closing one inside the callback could erase
  // from fEditors while the callback is looping over it.
  std::vector<QPointer<TAddressEditor>> ToClose;
  TMassAddEntry *Failed = AddMassAddEntries(Ticked, fDefAddrBook, [this, &ToClose](TMassAddEntry &E) {
    for (auto &P : fEditors)
      if (P.second == &E && P.first) ToClose.push_back(P.first);
  });
  // An editor still open for a line that was added is closed; it has nothing left to tell the form.
  for (const QPointer<TAddressEditor> &Ed : ToClose) {
    fEditors.erase(std::remove_if(fEditors.begin(), fEditors.end(), [&Ed](const auto &P) { return P.first == Ed; }),
                   fEditors.end());
    if (Ed) Ed->close();
  }
  // Comes before the check for a failure, so an open address book window is refreshed either way.
  if (TAddrWindow *W = AddrBookWindow(); W && W->isVisible()) W->Refresh();
  if (Failed) {
    ErrorBox(FormatW(GetLngStringDef(3316, u"Could not add address entry for %s <%s>"), {Failed->Name, Failed->Address}),
             0);
    return;
  }
  close();
}

void TABMassAdderForm::closeEvent(QCloseEvent *E) {
  // A close event can come more than once. Clearing the list only drops the pointers, as a
  // QPointer does not own its editor.
  if (!fClosed) {
    fClosed = true;
    // The contact editors still open stay open on their own.
    fEditors.clear();
  }
  TBasicForm::closeEvent(E);
}

// Sets the hook to open a new window at each call. Without address book data nothing opens.
void InstallMassAdder() {
  MsgListAddressBookHooks().ShowMassAdder = [](TABMassAdder &Adder) {
    TAddrWindowData *Data = AddrWindow();
    if (!Data) return;
    auto *F = TBasicForm::CreateForm<TABMassAdderForm>(*Data, nullptr);
    // The form has no owner to delete it, so closing it must.
    F->setAttribute(Qt::WA_DeleteOnClose);
    // Has to come before show(), because the first show event fills the list from these entries.
    F->AddMessages(Adder);
    F->show();
    F->raise();
    F->activateWindow();
  };
}
