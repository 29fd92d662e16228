/*
 * Builds and runs four modal dialogs of the folder tree pane: its columns, its folder sets, a
 * single favourite set, and sorting. The first two keep their state in lines outside the list
 * widget: user edits go into the lines, and ShowLines rebuilds the widget from them while fFilling
 * mutes the item signals. Results are applied or handed over on OK, except that editing a
 * favourite set from the set list takes effect at once. Control comes in through the callbacks
 * that AttachFolderTreeDialogs sets on the pane, or through ConfigureFolderSets and
 * EditFavouriteSet, and passes through RunModal. A form has to be given its data after creation
 * and before RunModal.
 */
#include "msglist/ui/folder_tree_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/app_hooker.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "widgets/ui/x_spin_edit.h"
#include "model/account.h"
#include "model/folder.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/foldertree/folder_tree_rows.h"

namespace {

constexpr std::intptr_t kFolderSetsHelpTopic = 63900;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Hands the two buttons back through the references and returns a layout without a parent, which
// the caller's addLayout takes over. accept is virtual, so connecting to QDialog::accept still
// reaches the override of each form.
QHBoxLayout *OkCancel(QDialog *D, QPushButton *&OK, QPushButton *&Cancel) {
  auto *B = new QHBoxLayout;
  OK = new QPushButton(QObject::tr("&OK"), D);
  Cancel = new QPushButton(QObject::tr("Cancel"), D);
  OK->setDefault(true);
  B->addStretch(1);
  B->addWidget(OK);
  B->addWidget(Cancel);
  QObject::connect(OK, &QPushButton::clicked, D, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
  return B;
}

int RunModal(TBasicForm &D) {
  // The zero timer fires only once exec has started its event loop, so the hook meets a dialog
  // that is already running and can close it. With the dialog as context, the call is dropped if
  // the dialog is destroyed first.
  if (FolderTreeDialogRunHook()) QTimer::singleShot(0, &D, [&D] { FolderTreeDialogRunHook()(D); });
  return D.exec();
}

}  // namespace

std::function<void(TBasicForm &)> &FolderTreeDialogRunHook() {
  // A static local exists from its first use and is the same object for each caller, so assigning
  // through the returned reference sets the hook for all later runs.
  static std::function<void(TBasicForm &)> Hook;
  return Hook;
}

// ---- "Configure columns"

TFldColumnsSetup::TFldColumnsSetup(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("FldColumnsSetup"));
  setWindowTitle(tr("Configure columns"));
  auto *Main = new QVBoxLayout(this);
  auto *G = new QGridLayout;
  lHeaders = new QListWidget(this);
  auto *lCols = new QLabel(tr("&Columns:"), this);
  // Makes the label's Alt key move the focus to the list.
  lCols->setBuddy(lHeaders);
  G->addWidget(lCols, 0, 0);
  G->addWidget(lHeaders, 1, 0, 4, 1);
  bMoveUp = new QPushButton(tr("Move &Up"), this);
  bMoveDown = new QPushButton(tr("Move &Down"), this);
  G->addWidget(bMoveUp, 1, 1);
  G->addWidget(bMoveDown, 2, 1);
  eWidth = new TXSpinEdit(this);
  eWidth->SetMaxValue(100000);
  auto *lWidth = new QLabel(tr("&Width:"), this);
  lWidth->setBuddy(eWidth);
  G->addWidget(lWidth, 3, 1);
  G->addWidget(eWidth, 4, 1, Qt::AlignTop);
  Main->addLayout(G, 1);
  cbSpecific = new QCheckBox(tr("Use specific column settings for this set"), this);
  Main->addWidget(cbSpecific);
  Main->addLayout(OkCancel(this, bOK, bCancel));
  connect(lHeaders, &QListWidget::currentRowChanged, this, [this](int R) { Selected(R); });
  connect(lHeaders, &QListWidget::itemChanged, this, [this](QListWidgetItem *I) {
    // Filling the list changes flags and check states, which also emits itemChanged. Those signals
    // are not user edits and must not write into the lines.
    if (fFilling) return;
    const int R = lHeaders->row(I);
    if (R >= 0 && R < static_cast<int>(fLines.size()))
      fLines[static_cast<std::size_t>(R)].OK = I->checkState() == Qt::Checked;
  });
  for (QPushButton *B : {bMoveUp, bMoveDown})
    connect(B, &QPushButton::clicked, this, [this, B] {
      const int R = lHeaders->currentRow();
      if (R < 0) return;
      Selected(R);  // the width box goes into the line first
      // MoveFldLine changes the order of the lines and answers the row to select afterwards, so
      // the selection follows the result of the move.
      ShowLines(MoveFldLine(fLines, R, B == bMoveUp ? -1 : +1));
    });
  resize(380, 340);
}

void TFldColumnsSetup::SetData(const std::vector<std::pair<std::int32_t, std::int32_t>> &Current,
                               const std::vector<std::int32_t> &Possible) {
  fLines = FldColumnLines(Current, Possible);
  ShowLines(fLines.empty() ? -1 : 0);
}

// Rebuilds the whole list from fLines and selects Current, where -1 means no row. Widths still in
// the box must be stored before the call, because CurC is dropped here.
void TFldColumnsSetup::ShowLines(int Current) {
  fFilling = true;
  lHeaders->clear();
  TFldTreeColumns Names;
  for (const TFldColumn &L : fLines) {
    auto *Item = new QListWidgetItem(Q(FldColumnName(L.Idx, Names.GetColumnName(L.Idx))), lHeaders);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(L.OK ? Qt::Checked : Qt::Unchecked);
  }
  // After a move the old index may point at another line. If row 2 went up to 1 and CurC stayed 2,
  // Selected would write the moved column's width into its neighbour.
  CurC = -1;
  fFilling = false;
  lHeaders->setCurrentRow(Current);
  // setCurrentRow signals only when the row changes, so the buttons and the width box are also
  // updated directly. A second pass for the same row just stores the width on show.
  Selected(Current);
}

void TFldColumnsSetup::Selected(int Row) {
  if (fFilling) return;
  // The width shown goes into the line it belongs to, then the new line's width is shown.
  if (CurC >= 0 && CurC < static_cast<int>(fLines.size())) fLines[static_cast<std::size_t>(CurC)].Width = eWidth->Value();
  const int N = static_cast<int>(fLines.size());
  // With three lines, row 0 can only go down, row 1 both ways and row 2 only up. Row -1 disables
  // both buttons.
  bMoveUp->setEnabled(Row > 0);
  bMoveDown->setEnabled(Row >= 0 && Row < N - 1);
  // A row outside the lines becomes -1, so the next call stores the width box nowhere.
  CurC = Row >= 0 && Row < N ? Row : -1;
  if (CurC >= 0) eWidth->SetValue(fLines[static_cast<std::size_t>(CurC)].Width);
}

// The width box is otherwise stored only when the row changes or a line is moved, so a width typed
// last would be lost without this. The caller reads the lines after the dialog has closed.
void TFldColumnsSetup::accept() {
  if (CurC >= 0 && CurC < static_cast<int>(fLines.size())) fLines[static_cast<std::size_t>(CurC)].Width = eWidth->Value();
  TBasicForm::accept();
}

// ---- "Configure Folder Sets"

TFolderSetConfigurator::TFolderSetConfigurator(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("FolderSetConfigurator"));
  setWindowTitle(tr("Configure Folder Sets"));
  setProperty("helpContext", static_cast<qlonglong>(kFolderSetsHelpTopic));
  auto *Main = new QVBoxLayout(this);
  auto *Row = new QHBoxLayout;
  XTabs = new QListWidget(this);
  // The filter sees key presses before the list does, which lets Ctrl+Up and Ctrl+Down move a set
  // instead of the list's own selection.
  XTabs->installEventFilter(this);
  Row->addWidget(XTabs, 1);
  auto *Side = new QVBoxLayout;
  bMoveUP = new QPushButton(tr("Move &Up"), this);
  bMoveDown = new QPushButton(tr("Move &Down"), this);
  bEdit = new QPushButton(tr("&Edit"), this);
  bDelete = new QPushButton(tr("D&elete"), this);
  for (QPushButton *B : {bMoveUP, bMoveDown, bEdit, bDelete}) Side->addWidget(B);
  Side->addStretch(1);
  Row->addLayout(Side);
  Main->addLayout(Row, 1);
  Main->addLayout(OkCancel(this, bOK, bCancel));
  bEdit->setEnabled(false);
  bDelete->setEnabled(false);
  connect(XTabs, &QListWidget::currentRowChanged, this, [this](int R) { Selected(R); });
  connect(XTabs, &QListWidget::itemChanged, this, [this](QListWidgetItem *I) {
    const int R = XTabs->row(I);
    // Skips the signals caused by filling, and rows with no matching line, such as when SetFrame
    // made no model.
    if (fFilling || !fModel || R < 0 || R >= static_cast<int>(fModel->Lines.size())) return;
    fModel->Lines[static_cast<std::size_t>(R)].Checked = I->checkState() == Qt::Checked;
  });
  connect(bMoveUP, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(bMoveDown, &QPushButton::clicked, this, [this] { Move(+1); });
  connect(bDelete, &QPushButton::clicked, this, [this] {
    const int R = XTabs->currentRow();
    if (!fModel || !fModel->CanEdit(R)) return;
    fModel->Delete(R);
    // Selects the line now standing at the same row, or the last one. With R = 2 and two lines
    // left, min(2, 1) gives 1; with no lines left the result is -1, no selection.
    ShowLines(std::min(R, static_cast<int>(fModel->Lines.size()) - 1));
  });
  connect(bEdit, &QPushButton::clicked, this, [this] {
    const int R = XTabs->currentRow();
    if (!fModel || !fModel->CanEdit(R)) return;
    // The cast is unchecked and relies on CanEdit having let through only lines that hold a
    // favourite set.
    auto *Set = static_cast<TFavouriteFolderHandler *>(fModel->Lines[static_cast<std::size_t>(R)].Set);
    // Taken before the editor runs, since the editor renames the set in place and the old name is
    // needed to tell watchers of a rename.
    const std::u16string OldName = Set->ListName();
    if (!EditFavouriteSet(this, F, *Set)) return;
    // Saves now and not on this dialog's OK, so pressing Cancel here later does not take the edit
    // back. Without a store, or when BeginWrite answers false, just the saving is left out.
    if (TTabHandlerStorage *S = FolderTabStore(); S && S->BeginWrite()) {
      S->UpdateItem(Set);
      S->EndWrite();
    }
    // The first number is 1 when the name changed and 0 when only the folders may have.
    FavouriteSetWatchers().Notify(Set, Set->ListName() != OldName ? 1 : 0, 0, 0);
    fModel->Lines[static_cast<std::size_t>(R)].Text = Set->DisplayName();
    ShowLines(R);
  });
  resize(340, 320);
}

TFolderSetConfigurator::~TFolderSetConfigurator() = default;

// Call before the dialog runs. Without a pane or its sets there is no model: the list stays empty,
// and the handlers test for that before using fModel.
void TFolderSetConfigurator::SetFrame(TFolderTreePane *Pane) {
  F = Pane;
  if (!Pane || !Pane->Sets()) return;
  fModel = std::make_unique<TFolderSetConfigModel>(*Pane->Sets());
  ShowLines(fModel->Lines.empty() ? -1 : 0);
}

// Needs fModel and does not test it; each caller has done so. Current may be -1 for an empty list.
void TFolderSetConfigurator::ShowLines(int Current) {
  fFilling = true;
  XTabs->clear();
  for (const auto &L : fModel->Lines) {
    auto *Item = new QListWidgetItem(Q(L.Text), XTabs);
    // Qt draws a box only for items that have been given a check state, so lines without HasCheck
    // show plain text.
    if (L.HasCheck) {
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(L.Checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  fFilling = false;
  XTabs->setCurrentRow(Current);
  Selected(Current);
}

// Only switches buttons and stores nothing, so it may also run from signals raised in the middle
// of a rebuild. CanEdit is asked with row -1 too.
void TFolderSetConfigurator::Selected(int Row) {
  const int N = fModel ? static_cast<int>(fModel->Lines.size()) : 0;
  bMoveUP->setEnabled(Row > 0);
  bMoveDown->setEnabled(Row >= 0 && Row < N - 1);
  const bool Fav = fModel && fModel->CanEdit(Row);
  bEdit->setEnabled(Fav);
  bDelete->setEnabled(Fav);
}

// Serves the buttons and the Ctrl+arrow keys. The keys are not held back by a disabled button, so
// Ctrl+Up on the first row reaches the model as row 0 with Delta -1; the row it answers is
// selected.
void TFolderSetConfigurator::Move(int Delta) {
  const int R = XTabs->currentRow();
  if (!fModel || R < 0) return;
  ShowLines(fModel->Move(R, Delta));
}

bool TFolderSetConfigurator::eventFilter(QObject *Watched, QEvent *E) {
  if (Watched == XTabs && E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    if ((K->modifiers() & Qt::ControlModifier) && (K->key() == Qt::Key_Up || K->key() == Qt::Key_Down)) {
      Move(K->key() == Qt::Key_Up ? -1 : +1);
      return true;
    }
  }
  return TBasicForm::eventFilter(Watched, E);
}

void TFolderSetConfigurator::accept() {
  // Check marks, order and deletions stay in the model until here; Cancel never calls Apply.
  if (fModel) fModel->Apply();
  TBasicForm::accept();
}

// Answers true only after OK; a pane without sets gives false just as Cancel does. The unique_ptr
// destroys the form at the end of the call, even though it has an owner.
bool ConfigureFolderSets(QWidget *Owner, TFolderTreePane *Pane) {
  if (!Pane || !Pane->Sets()) return false;
  std::unique_ptr<TFolderSetConfigurator> D(TBasicForm::CreateForm<TFolderSetConfigurator>(Owner));
  D->SetFrame(Pane);
  return RunModal(*D) == QDialog::Accepted;
}

// ---- "Favourite Folder Set Setup"

TFldFavSetup::TFldFavSetup(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("FldFavSetup"));
  setWindowTitle(tr("Favourite Folder Set Setup"));
  auto *Main = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  tsGeneral = new QWidget(Pages);
  auto *G = new QHBoxLayout(tsGeneral);
  eName = new QLineEdit(tsGeneral);
  auto *lName = new QLabel(tr("&Name"), tsGeneral);
  lName->setBuddy(eName);
  G->addWidget(lName);
  G->addWidget(eName, 1);
  Pages->addTab(tsGeneral, tr("General"));
  tsFolders = new QWidget(Pages);
  auto *FL = new QVBoxLayout(tsFolders);
  xtFolders = new QTreeWidget(tsFolders);
  xtFolders->setHeaderLabels({tr("Name")});
  FL->addWidget(xtFolders);
  Pages->addTab(tsFolders, tr("Folders"));
  Main->addWidget(Pages, 1);
  Main->addLayout(OkCancel(this, bOK, bCancel));
  // The folder tree is built when its page is first shown, so renaming a set does not pay for it.
  connect(Pages, &QTabWidget::currentChanged, this, [this](int I) {
    if (Pages->widget(I) == tsFolders && NeedFillFolders) FillFolders();
  });
  resize(360, 380);
}

void TFldFavSetup::SetupFrame(TFolderSetCollection *Sets, TFavouriteFolderHandler *Set) {
  fSets = Sets;
  FSet = Set;
  eName->setText(Q(Set ? Set->ListName() : std::u16string()));
  Pages->setCurrentWidget(tsGeneral);
  eName->setFocus();
}

std::u16string TFldFavSetup::TypedName() const { return eName->text().toStdU16String(); }

void TFldFavSetup::FillFolders() {
  // Cleared for good, which keeps the user's ticks when the pages are switched back and forth.
  // accept also reads it to know whether the ticks mean anything.
  NeedFillFolders = false;
  std::vector<TMailFolder *> InSet;
  if (FSet) FSet->GetLists(&InSet);
  fNodes = FillSelectorTree(SelectorTopLevel(nullptr, fsel::fsoNoPasswordUsers), fsel::fsoNoPasswordUsers);
  xtFolders->clear();
  // A std::function because the lambda has to call itself for the children. A null Parent puts the
  // item at the top level.
  std::function<void(QTreeWidgetItem *, TSelectorNodes &)> Add = [&](QTreeWidgetItem *Parent, TSelectorNodes &Nodes) {
    for (auto &N : Nodes) {
      auto *Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(xtFolders);
      Item->setText(0, Q(N->Text));
      // Only folders get a check box; rows of other objects, such as accounts, just group them.
      if (dynamic_cast<TMailFolder *>(N->Obj)) {
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
        const bool In = std::find(InSet.begin(), InSet.end(), N->Obj) != InSet.end();
        Item->setCheckState(0, In ? Qt::Checked : Qt::Unchecked);
        // Opens the rows above a folder that is in the set, so its tick is visible at once.
        if (In)
          for (QTreeWidgetItem *P = Item->parent(); P; P = P->parent()) P->setExpanded(true);
      }
      // accept casts this pointer back to TObject before it tries TMailFolder, because
      // dynamic_cast cannot start from a void pointer.
      Item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(N->Obj)));
      Add(Item, N->Children);
    }
  };
  Add(nullptr, fNodes);
}

// Checks the name before changing anything, so a refused name leaves both the set and the dialog
// as they were. Cancel does not come here and leaves the set untouched.
void TFldFavSetup::accept() {
  const std::u16string Name = TrimW(TypedName());
  // FSet goes along with the name so the check knows which set is being named. Without a
  // collection there is nothing to compare with, and only an empty name is refused.
  const int Error = fSets ? FavouriteSetNameError(Name, FSet, *fSets) : (Name.empty() ? 2861 : 0);
  if (Error) {
    ErrorBox(FavouriteSetNameErrorText(Error, Name));
    // The user may have pressed OK on the folder page, so the page with the name is brought
    // forward before the focus is set.
    Pages->setCurrentWidget(tsGeneral);
    eName->setFocus();
    return;
  }
  if (FSet) {
    FSet->SetListName(Name);
    if (!NeedFillFolders) {
      // The ticked folders in tree order become the set's folders; a page
      // never shown leaves its list as it was.
      std::vector<TMailFolder *> Ticked;
      // Visits a row before its children, which gives the order seen in the tree. Rows without a
      // check box read as unchecked and are passed over, but their children are still visited.
      std::function<void(QTreeWidgetItem *)> Walk = [&](QTreeWidgetItem *I) {
        if (I->checkState(0) == Qt::Checked)
          if (auto *F = dynamic_cast<TMailFolder *>(static_cast<TObject *>(I->data(0, Qt::UserRole).value<void *>())))
            Ticked.push_back(F);
        for (int i = 0; i < I->childCount(); ++i) Walk(I->child(i));
      };
      for (int i = 0; i < xtFolders->topLevelItemCount(); ++i) Walk(xtFolders->topLevelItem(i));
      FSet->SetupLists(&Ticked);
    }
  }
  TBasicForm::accept();
}

// Pane may be null; the name is then only checked for being empty. On OK the set is changed in
// place, and storing it is left to the caller.
bool EditFavouriteSet(QWidget *Owner, TFolderTreePane *Pane, TFavouriteFolderHandler &Set) {
  std::unique_ptr<TFldFavSetup> D(TBasicForm::CreateForm<TFldFavSetup>(Owner));
  D->SetupFrame(Pane ? Pane->Sets() : nullptr, &Set);
  return RunModal(*D) == QDialog::Accepted;
}

// ---- "Sort Folders and Accounts"

TFolderSorter::TFolderSorter(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("FolderSorter"));
  setWindowTitle(tr("Sort Folders and Accounts"));
  auto *Main = new QVBoxLayout(this);
  auto *Target = new QGroupBox(tr("Target"), this);
  auto *TL = new QVBoxLayout(Target);
  // The order must match the values of TFolderSortTarget, since accept casts the index of the
  // chosen button to it.
  const QString Targets[6] = {tr("Items at the current level"),   tr("Sub-items of the current item"),
                              tr("Folders of the current account"), tr("Accounts and Common Folders"),
                              tr("Accounts only"),                  tr("Common Folders only")};
  for (int i = 0; i < 6; ++i) {
    rbTarget[i] = new QRadioButton(Targets[i], Target);
    TL->addWidget(rbTarget[i]);
  }
  rbTarget[0]->setChecked(true);
  cbRecursive = new QCheckBox(tr("Recursive processing"), Target);
  cbRecursive->setChecked(true);
  TL->addWidget(cbRecursive);
  Main->addWidget(Target);
  auto *By = new QGroupBox(tr("Sort by"), this);
  auto *BL = new QVBoxLayout(By);
  rbName = new QRadioButton(tr("Name"), By);
  rbTotal = new QRadioButton(tr("Total number of messages"), By);
  rbUnread = new QRadioButton(tr("Number of unread messages"), By);
  cbDescending = new QCheckBox(tr("Descending order"), By);
  for (QWidget *W : std::initializer_list<QWidget *>{rbName, rbTotal, rbUnread, cbDescending}) BL->addWidget(W);
  rbName->setChecked(true);
  Main->addWidget(By);
  Main->addLayout(OkCancel(this, bOK, bCancel));
}

// These numbers differ from the sort keys in accept: here 1 is unread and 2 is total, there 1 is
// name, 2 total and 3 unread. Other values select the name.
void TFolderSorter::SetSortBy(int SortBy) { (SortBy == 1 ? rbUnread : SortBy == 2 ? rbTotal : rbName)->setChecked(true); }

void TFolderSorter::accept() {
  int Key = rbUnread->isChecked() ? 3 : rbTotal->isChecked() ? 2 : 1;
  // The sign carries the direction, so unread in descending order becomes -3. Keys start at 1
  // because 0 would have no negative form.
  if (cbDescending->isChecked()) Key = -Key;
  int T = 0;
  for (int i = 0; i < 6; ++i)
    if (rbTarget[i]->isChecked()) T = i;
  // Sorts before the dialog closes, so when the caller sees Accepted the sorting call has already
  // been made.
  SortFoldersAndAccounts(fCurrent, static_cast<TFolderSortTarget>(T), Key, cbRecursive->isChecked());
  TBasicForm::accept();
}

// ---- the pane's hooks

void AttachFolderTreeDialogs(TFolderTreePane &Pane, QWidget *Owner) {
  // The folder selector offers the sets of this pane as its tabs while the pane's window lives.
  QPointer<QWidget> Guard(Owner);
  TFolderTreePane *P = &Pane;
  // The service is shared and may be called after the window is gone. P is a plain pointer, so
  // Guard is tested first; this relies on the pane living at least as long as Owner. Attaching
  // another pane replaces this one.
  FolderSelectorServices().TabDescriptions = [Guard, P](std::vector<std::unique_ptr<TDataContainer>> &L) {
    if (Guard && P->Sets()) P->Sets()->GetTabsInfo(L, false);
  };
  Pane.ConfigureColumnsDialog = [Owner](TFolderTreePane *, std::vector<TFolderTreePane::TColumnChoice> &Columns,
                                        const std::vector<std::int32_t> &Available, bool ShowOwnColumns,
                                        bool &OwnColumns) {
    std::unique_ptr<TFldColumnsSetup> D(TBasicForm::CreateForm<TFldColumnsSetup>(Owner));
    std::vector<std::pair<std::int32_t, std::int32_t>> Current;
    for (const auto &C : Columns) Current.push_back({C.Id, C.Width});
    D->SetData(Current, Available);
    D->cbSpecific->setVisible(ShowOwnColumns);
    // When the set has no such option the box is hidden and unticked, and OwnColumns keeps its
    // value after OK.
    D->cbSpecific->setChecked(ShowOwnColumns && OwnColumns);
    if (RunModal(*D) != QDialog::Accepted) return false;
    // Reached only after OK, so Cancel leaves the caller's columns alone. Unticked lines are
    // returned as well, with their OK value telling them apart.
    Columns.clear();
    for (const TFldColumn &L : D->Lines()) Columns.push_back({L.Idx, L.Width, L.OK});
    if (ShowOwnColumns) OwnColumns = D->cbSpecific->isChecked();
    return true;
  };
  Pane.SortFoldersDialog = [Owner](TFolderTreePane *, TObject *Focused, int SortBy) {
    std::unique_ptr<TFolderSorter> D(TBasicForm::CreateForm<TFolderSorter>(Owner));
    // Gives the sorter the item that targets such as the current level start from; it has to be
    // set before the run, as accept passes it on.
    D->SetCurrent(Focused);
    D->SetSortBy(SortBy);
    return RunModal(*D) == QDialog::Accepted;
  };
  Pane.NewFavouriteSetDialog = [Owner](TFolderTreePane *P, TFavouriteFolderHandler &Set, std::u16string &Name) {
    // The proposed name goes into the set first because the dialog fills its name box from the
    // set. After OK the name comes back trimmed; after Cancel, Name is unchanged and the set keeps
    // the proposal.
    Set.SetListName(Name);
    if (!EditFavouriteSet(Owner, P, Set)) return false;
    Name = Set.ListName();
    return true;
  };
}
