/*
 * Builds the dialog that edits a refilter action and registers it as the action's edit hook. Load
 * copies the action into the controls, and Store writes the controls back once the user accepts.
 * Choosing an account refills the filter tree and, when the account differs from the one shown,
 * the folder tree. Filling a tree drops its check marks, so Load settles the account first and
 * checks rows afterwards. Checked rows travel as one string of keys separated by semicolons.
 */
#include "organizer/ui/refilter_action_setup.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <mutex>

#include "dialogs/ui/small_controls.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "organizer/refilter_action.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// A tree row's payload: the folder's path or the filter's id; none for group rows.
constexpr int kKeyRole = Qt::UserRole;

template <class T>
T *Named(T *W, const char *Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

// The tree shows check boxes only on rows made by CheckItem; a plain row added to it has neither
// box nor key.
QTreeWidget *CheckTree(QWidget *Parent, const char *Name) {
  auto *t = Named(new QTreeWidget(Parent), Name);
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  t->header()->setStretchLastSection(true);
  return t;
}

QTreeWidgetItem *CheckItem(QTreeWidgetItem *Parent, const std::u16string &Caption, const std::u16string &Key) {
  auto *item = new QTreeWidgetItem(Parent, {Q(Caption)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  // Setting a state is what makes the box appear; the flag alone only lets the user change it.
  item->setCheckState(0, Qt::Unchecked);
  item->setData(0, kKeyRole, Q(Key));
  return item;
}

// Every row of the tree, each before the rows under it.
void EachItem(QTreeWidget *T, const std::function<void(QTreeWidgetItem *)> &Do) {
  // A std::function held by name, so that the lambda can call itself for the rows below.
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *I) {
    Do(I);
    for (int i = 0; i < I->childCount(); ++i) walk(I->child(i));
  };
  for (int i = 0; i < T->topLevelItemCount(); ++i) walk(T->topLevelItem(i));
}

// Checks the rows whose key stands between two ";" in Keys.
void CheckKeys(QTreeWidget *T, const std::u16string &Keys) {
  EachItem(T, [&](QTreeWidgetItem *I) {
    const std::u16string key = I->data(0, kKeyRole).toString().toStdU16String();
    // The semicolons on both sides prevent partial matches: key "ab" is found in ";ab;cd;" but key
    // "a" is not. Rows without a key are passed over, since an empty key would look for ";;".
    if (!key.empty() && Keys.find(u";" + key + u";") != std::u16string::npos) I->setCheckState(0, Qt::Checked);
  });
}

// ";" and then each checked row's key followed by ";"; empty when none is checked.
std::u16string CheckedKeys(QTreeWidget *T) {
  std::u16string keys;
  EachItem(T, [&](QTreeWidgetItem *I) {
    const std::u16string key = I->data(0, kKeyRole).toString().toStdU16String();
    if (!key.empty() && I->checkState(0) == Qt::Checked) keys += key + u";";
  });
  // The leading semicolon gives the first key a delimiter on both sides, as CheckKeys requires:
  // checked rows "a" and "b" give ";a;b;".
  return keys.empty() ? keys : u";" + keys;
}

// Indexed by filter set number minus 1. The fifth name belongs to a set of the filter store,
// whereas the fifth entry of the dialog's set box is Custom.
const char16_t *const kSetNames[] = {u"Incoming mail", u"Outgoing mail", u"Read messages", u"Replied messages",
                                     u"Selective download"};

}  // namespace

TRefilterActSetup::TRefilterActSetup(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Refilter action"));
  auto *v = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  cbUser = Named(new QComboBox(this), "cbUser");
  auto *lbAccount = Named(new QLabel(QStringLiteral("&Account :"), this), "lbAccount");
  lbAccount->setBuddy(cbUser);
  form->addRow(lbAccount, cbUser);
  cb_FiltersSet = Named(new QComboBox(this), "cb_FiltersSet");
  cb_FiltersSet->addItems({QStringLiteral("Incoming mail"), QStringLiteral("Outgoing mail"),
                           QStringLiteral("Read messages"), QStringLiteral("Replied messages"),
                           QStringLiteral("Custom")});
  auto *lbSet = Named(new QLabel(QStringLiteral("Filter &Set:"), this), "lbSet");
  lbSet->setBuddy(cb_FiltersSet);
  form->addRow(lbSet, cb_FiltersSet);
  v->addLayout(form);
  pnFilters = Named(new QWidget(this), "pnFilters");
  auto *pv = new QVBoxLayout(pnFilters);
  pv->setContentsMargins(0, 0, 0, 0);
  lbFilters = Named(new QLabel(QStringLiteral("&Filters:"), pnFilters), "lbFilters");
  xtFilters = CheckTree(pnFilters, "xtFilters");
  lbFilters->setBuddy(xtFilters);
  pv->addWidget(lbFilters);
  pv->addWidget(xtFilters);
  v->addWidget(pnFilters);
  auto *lbFolders = new QLabel(QStringLiteral("&Refilter folders:"), this);
  xtFolders = CheckTree(this, "xtFolders");
  lbFolders->setBuddy(xtFolders);
  v->addWidget(lbFolders);
  v->addWidget(xtFolders);
  auto *logForm = new QFormLayout;
  cb_LogType = Named(new QComboBox(this), "cb_LogType");
  cb_LogType->addItems({QStringLiteral("Hide"), QStringLiteral("Progress Bar"), QStringLiteral("Extended details")});
  logForm->addRow(new QLabel(QStringLiteral("Process log type : "), this), cb_LogType);
  v->addLayout(logForm);
  AddDialogButtons(this, v, bOK, bCancel);

  {
    // The lock covers only the walk over the shared list; the boxes are filled from fAccounts
    // after it is released.
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (TUser *U : UsersList())
      if (U && U->OKPassword()) fAccounts.push_back(U);
  }
  // Adds one row per entry in the same order, so row i of cbUser stands for fAccounts[i].
  // AccountChosen depends on this.
  for (TUser *U : fAccounts) cbUser->addItem(Q(U->Name()));
  // Connected after the boxes are filled, because adding the first item already changes the
  // current index. The two direct calls below then set up the initial state once.
  connect(cbUser, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { AccountChosen(); });
  connect(cb_FiltersSet, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateFilterPanel(); });
  AccountChosen();
  UpdateFilterPanel();
}

// Index 4 is Custom, the one choice for which the user picks filters by hand.
void TRefilterActSetup::UpdateFilterPanel() { pnFilters->setVisible(cb_FiltersSet->currentIndex() == 4); }

void TRefilterActSetup::AccountChosen() {
  const int i = cbUser->currentIndex();
  // The index is -1 when no account was listed; the trees then stay empty.
  if (i < 0 || i >= static_cast<int>(fAccounts.size())) return;
  TUser &U = *fAccounts[static_cast<std::size_t>(i)];
  FillFilterTree(U);
  // The folder tree is kept when the account is unchanged, along with its check marks. The filter
  // tree is rebuilt on each call.
  if (&U != fFolderAccount) FillFolderTree(U);
}

void TRefilterActSetup::FillFilterTree(TUser &U) {
  xtFilters->clear();
  TFilterStorage *store = AccountFilterStore(U);
  if (!store) return;
  auto *user = new QTreeWidgetItem(xtFilters, {Q(GetLngString(2762))});
  // IMAP accounts stop at set 4 and so show no "Selective download" group; the others go up to 5.
  const int last = U.ProtocolType() == uptIMAP ? 4 : 5;
  for (int set = 1; set <= last; ++set) {
    TMsgFilterList *list = store->GetFilterSet(set);
    if (!list) continue;
    // A group row gets no key, so CheckKeys and CheckedKeys ignore it.
    auto *group = new QTreeWidgetItem(user, {Q(kSetNames[set - 1])});
    for (int i = 0; i < list->Count(); ++i)
      if (TMessageFilter *f = list->GetFilter(i)) CheckItem(group, f->Name(), f->GetUID());
  }
  xtFilters->expandAll();
}

void TRefilterActSetup::FillFolderTree(TUser &U) {
  fFolderAccount = &U;
  xtFolders->clear();
  std::function<void(QTreeWidgetItem *, TMailFolder *)> add = [&](QTreeWidgetItem *Parent, TMailFolder *F) {
    for (int i = 0; i < F->Count(); ++i) {
      TMailFolder *sub = F->GetSubfolder(i);
      // Skipping here also leaves out everything below a virtual folder, because the recursion is
      // not reached.
      if (!sub || sub->IsVirtual()) continue;
      // The row shows the decoded name, but its key is the full path, which tells apart folders of
      // the same name under different parents.
      QTreeWidgetItem *item = CheckItem(Parent, sub->DecodedName(), sub->FullNameSearchable());
      add(item, sub);
    }
  };
  // The root folder gets no row of its own; its subfolders become the top level.
  if (U.Folders) add(xtFolders->invisibleRootItem(), U.Folders);
  for (int i = 0; i < xtFolders->topLevelItemCount(); ++i) xtFolders->topLevelItem(i)->setExpanded(true);
}

void TRefilterActSetup::Load(TRefilterAction &A) {
  const std::u16string name = A.GetWStr(rfav::User);
  // An action whose account is not listed falls back to the first row. If several accounts share
  // the name, the last one wins.
  int index = 0;
  for (std::size_t i = 0; i < fAccounts.size(); ++i)
    if (fAccounts[i]->Name() == name) index = static_cast<int>(i);
  cbUser->setCurrentIndex(cbUser->count() ? index : -1);
  // setCurrentIndex sends no signal when the row is already current, so the trees are brought up
  // to date here in either case. This has to precede the CheckKeys calls, whose marks a refill
  // would erase.
  AccountChosen();
  // A stored set of 0 or less is a custom one.
  const std::int32_t set = A.GetInt(rfav::FilterSet);
  // Stored sets count from 1 and rows from 0: 2 selects row 1, "Outgoing mail", while 0, 5 and 9
  // all select row 4, Custom.
  cb_FiltersSet->setCurrentIndex(set <= 0 || set > 5 ? 4 : set - 1);
  const std::int32_t log = A.GetInt(rfav::LogType);
  // A value outside 0 to 2 is shown as row 1, "Progress Bar".
  cb_LogType->setCurrentIndex(log >= 0 && log <= 2 ? log : 1);
  CheckKeys(xtFolders, A.GetWStr(rfav::Folders));
  CheckKeys(xtFilters, A.GetWStr(rfav::Filters));
  UpdateFilterPanel();
}

void TRefilterActSetup::Store(TRefilterAction &A) {
  A.SetWStr(rfav::User, cbUser->currentText().toStdU16String());
  // Custom is written as 5, even if the action held 0 or less before; Load maps both to the same
  // row.
  A.SetInt(rfav::FilterSet, cb_FiltersSet->currentIndex() + 1);
  A.SetInt(rfav::LogType, cb_LogType->currentIndex());
  A.SetWStr(rfav::Folders, CheckedKeys(xtFolders));
  // Written whatever set is chosen, so filters checked under Custom are kept while the panel is
  // hidden.
  A.SetWStr(rfav::Filters, CheckedKeys(xtFilters));
}

void InstallRefilterActionSetup() {
  // Returns true only after the user accepts. Store is the step that writes to the action, so
  // cancelling leaves its values as they were.
  TRefilterAction::EditHook() = [](TObject *, TRefilterAction &A) {
    TRefilterActSetup d(QApplication::activeWindow());
    d.Load(A);
    if (d.exec() != QDialog::Accepted) return false;
    d.Store(A);
    return true;
  };
}
