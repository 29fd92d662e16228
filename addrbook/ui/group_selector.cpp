/*
 * Two dialogs with tick lists, and a function that runs the first one modally. The group selector
 * is filled by SetList or SetData, both through AddRows and AddRow; a row carries its group's
 * handle as text and the group pointer as item data. OK joins the ticked handles into fResult,
 * which is read after the dialog closes. The book selector passes its items and ticks to a
 * TXTVCheckListBox and asks that list for the answer.
 */
#include "addrbook/ui/group_selector.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/group_editor.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Column numbers of the group list. The name column also holds the check box and, under
// Qt::UserRole, the group pointer.
enum { kColName, kColHandle, kColBook };

// The row below a selector's list: its own buttons on the left, OK and Cancel on the right.
void AddButtonRow(QDialog &D, QVBoxLayout &Outer, std::initializer_list<QPushButton *> Own, QPushButton *&OK,
                  QPushButton *&Cancel) {
  // OK and Cancel go back through the references and are not connected here; that is left to the
  // calling constructor. A hidden button in Own takes no room in the row.
  auto *row = new QHBoxLayout;
  for (QPushButton *b : Own) row->addWidget(b);
  row->addStretch();
  auto *buttons = new QDialogButtonBox(&D);
  OK = buttons->addButton(QDialogButtonBox::Ok);
  Cancel = buttons->addButton(QDialogButtonBox::Cancel);
  row->addWidget(buttons);
  Outer.addLayout(row);
}

}  // namespace

// ---- TGroupSelector

TGroupSelector::TGroupSelector(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("GroupSelector"));
  setWindowTitle(QStringLiteral("Group Selector"));
  auto *outer = new QVBoxLayout(this);
  lvGroups = new QTreeWidget(this);
  lvGroups->setObjectName(QStringLiteral("lvGroups"));
  lvGroups->setRootIsDecorated(false);
  lvGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvGroups->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Handle"), QStringLiteral("Address Book")});
  // With no clicks on the header the user cannot sort by another column, so the rows, and with
  // them the handles in the answer, stay in ascending name order.
  lvGroups->header()->setSectionsClickable(false);
  lvGroups->setSortingEnabled(true);
  lvGroups->sortByColumn(kColName, Qt::AscendingOrder);
  outer->addWidget(lvGroups, 1);

  bSelect = new QPushButton(QStringLiteral("Select all"), this);
  bUnselect = new QPushButton(QStringLiteral("Deselect all"), this);
  bNew = new QPushButton(QStringLiteral("New..."), this);
  bNew->setVisible(false);
  AddButtonRow(*this, *outer, {bSelect, bUnselect, bNew}, bOK, bCancel);

  auto tickAll = [this](bool On) {
    for (int n = 0; n < lvGroups->topLevelItemCount(); ++n)
      lvGroups->topLevelItem(n)->setCheckState(kColName, On ? Qt::Checked : Qt::Unchecked);
  };
  connect(bSelect, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
  connect(bUnselect, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
  connect(bNew, &QPushButton::clicked, this, [this] { NewClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bOK, &QPushButton::clicked, this, [this] {
    // Built anew on each OK, so a second click does not append to the first answer. The "+" goes
    // in only when something is there already: ticked rows home and team give "home+team", a
    // single one gives "home".
    fResult.clear();
    for (int n = 0; n < lvGroups->topLevelItemCount(); ++n) {
      QTreeWidgetItem *I = lvGroups->topLevelItem(n);
      if (I->checkState(kColName) != Qt::Checked) continue;
      if (!fResult.empty()) fResult += u'+';
      fResult += I->text(kColHandle).toStdU16String();
    }
    accept();
  });
}

// The list is sorted, so a new row lands at the place of its name and not at the end; row indexes
// taken before the call may no longer fit.
void TGroupSelector::AddRow(TAddressGroup &G, const std::u16string &BookName, bool Ticked) {
  auto *I = new QTreeWidgetItem;
  I->setText(kColName, Q(G.fName));
  I->setText(kColHandle, Q(G.Handle()));
  I->setText(kColBook, Q(BookName));
  I->setFlags((I->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
  I->setCheckState(kColName, Ticked ? Qt::Checked : Qt::Unchecked);
  // Identifies the row later, since names can repeat and sorting decides the index. The row does
  // not own the group.
  I->setData(kColName, Qt::UserRole, QVariant::fromValue(static_cast<void *>(&G)));
  lvGroups->addTopLevelItem(I);
}

void TGroupSelector::AddRows(TAddressBook &Book, const std::u16string &Groups, bool WithBook) {
  std::vector<TAddressGroup *> resolved;
  std::vector<std::u16string> missing;
  // Fills resolved with the groups the list names and missing with the handles the book lacks. For
  // "team+ghost" in a book without ghost, missing holds an entry and even team stays unticked.
  ResolveGroupHandles(Groups, Book, resolved, &missing);
  // A list naming a group the book does not have ticks none of its groups.
  if (!missing.empty()) resolved.clear();
  // The groups get their rows whether ticked or not; an index that yields no group is passed over.
  for (int n = 0, count = Book.GroupCount(); n < count; ++n)
    if (TAddressGroup *G = Book.GetGroupIdx(n))
      AddRow(*G, WithBook ? Book.fName : std::u16string(),
             std::find(resolved.begin(), resolved.end(), G) != resolved.end());
}

// Null books are passed over. The rows and the last answer are cleared first, so an open selector
// can be filled again.
void TGroupSelector::SetList(const std::vector<TAddressBook *> &Books, const std::u16string &Groups) {
  fResult.clear();
  lvGroups->clear();
  lvGroups->setColumnHidden(kColBook, false);
  for (TAddressBook *B : Books)
    if (B) AddRows(*B, Groups, true);
}

// Keeps the book for NewClick, which makes its group there. With nullptr the list stays empty and
// "New..." hidden.
void TGroupSelector::SetData(TAddressBook *ABook, const std::u16string &Groups, bool ShowNew) {
  fAddrBook = ABook;
  fResult.clear();
  lvGroups->clear();
  lvGroups->setColumnHidden(kColBook, true);
  if (ABook) AddRows(*ABook, Groups, false);
  bNew->setVisible(ABook && ShowNew);
}

// Adds one row to the list as it stands. Filling it again through SetData would lose the ticks the
// user has changed since the dialog opened.
void TGroupSelector::NewClick() {
  if (!fAddrBook) return;
  TAddressGroup *G = nullptr;
  // An existing address book window makes the group; otherwise the editor opens over this dialog.
  // A nullptr from either leaves the list unchanged.
  if (TAddrWindow *W = AddrBookWindow())
    G = W->CreateABGroup(fAddrBook);
  else
    G = EditAddressGroup(*fAddrBook, nullptr, {fAddrBook}, this);
  if (!G) return;
  AddRow(*G, std::u16string(), true);
  // Sorting has put the new row somewhere among the others, so it is found by its group pointer
  // and made current.
  for (int n = 0; n < lvGroups->topLevelItemCount(); ++n)
    if (lvGroups->topLevelItem(n)->data(kColName, Qt::UserRole).value<void *>() == G)
      lvGroups->setCurrentItem(lvGroups->topLevelItem(n));
}

// Groups is both the starting ticks and the answer. OK with nothing ticked returns true and
// empties it, which a caller must tell apart from false, where it keeps its value.
bool SelectGroups(TAddressBook &Book, std::u16string &Groups, QWidget *Owner) {
  TGroupSelector D(Owner);
  D.SetData(&Book, Groups, false);
  if (D.exec() != QDialog::Accepted) return false;
  Groups = D.ResultGroups();
  return true;
}

// ---- TBookSelector

TBookSelector::TBookSelector(QWidget *Owner) : QDialog(Owner ? Owner : QApplication::activeWindow()) {
  setObjectName(QStringLiteral("BookSelector"));
  setWindowTitle(QStringLiteral("Select the Address Books you want to work with"));
  auto *outer = new QVBoxLayout(this);
  lItems = new TXTVCheckListBox(this);
  lItems->setObjectName(QStringLiteral("lItems"));
  auto *label = new QLabel(QStringLiteral("&Address books:"), this);
  // Sends the label's Alt+A to the list, which has no caption of its own to carry a shortcut.
  label->setBuddy(lItems);
  outer->addWidget(label);
  outer->addWidget(lItems, 1);
  bSelectAll = new QPushButton(QStringLiteral("&Select all"), this);
  bUnselectAll = new QPushButton(QStringLiteral("&Deselect all"), this);
  AddButtonRow(*this, *outer, {bSelectAll, bUnselectAll}, bOK, bCancel);
  connect(bSelectAll, &QPushButton::clicked, this, [this] { lItems->SetAllChecks(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { lItems->SetAllChecks(false); });
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces the whole list. The items go in before the ticks, because the ticks name objects that
// must be in the list by then.
void TBookSelector::SetChecks(const std::vector<std::pair<std::u16string, TObject *>> &Items,
                              const std::vector<TObject *> &Checked) {
  lItems->Clear();
  for (const auto &[text, object] : Items) lItems->AddItem(text, object);
  lItems->SetChecks(Checked);
}

// Reads the ticks at the time of the call, so it also works after the dialog has closed, as long
// as the selector object exists.
std::vector<TObject *> TBookSelector::GetChecks() {
  std::vector<TObject *> L;
  lItems->GetChecks(&L);
  return L;
}
