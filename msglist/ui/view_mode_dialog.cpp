/*
 * Edits a copy of a view mode and writes it back to the caller, and for a whole mode to the
 * configuration database, only after OK. SetViewMode makes the copy and a model over it; the
 * widgets show the model, and user changes go into it through the connected handlers or, at the
 * end, through accept(). fFilling is set while the code fills widgets itself, so the handlers that
 * check it don't take those changes for the user's. Rebuilding the lists discards what the widgets
 * hold, so TakeSort has to save the sort choice first.
 */
#include "msglist/ui/view_mode_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "filters/ui/condition_frame.h"
#include "foundation/app_hooker.h"
#include "widgets/ui/x_spin_edit.h"
#include "model/model_services.h"

namespace {

constexpr std::intptr_t kViewModeHelpTopic = 11026;
// Posted to the main window after a stored mode has been written.
constexpr std::uint32_t kViewModesChanged = 3125;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

TViewModeSetup::TViewModeSetup(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("ViewModeSetup"));
  setWindowTitle(tr("View Mode Setup"));
  auto *Main = new QVBoxLayout(this);
  pcVM = new QTabWidget(this);
  Main->addWidget(pcVM, 1);

  tsGeneral = new QWidget(pcVM);
  auto *G = new QVBoxLayout(tsGeneral);
  pMain = new QWidget(tsGeneral);
  auto *Grid = new QGridLayout(pMain);
  Grid->setContentsMargins(0, 0, 0, 0);
  cobThreadBy = new QComboBox(pMain);
  cobThreadBy->addItems({tr("None"), tr("References"), tr("Subject"), tr("Sender"), tr("Recipient"),
                         tr("References+Subject")});
  auto *lThread = new QLabel(tr("&Thread by:"), pMain);
  lThread->setBuddy(cobThreadBy);
  Grid->addWidget(lThread, 0, 0);
  Grid->addWidget(cobThreadBy, 0, 1, 1, 2);
  clbColumns = new QListWidget(pMain);
  auto *lCols = new QLabel(tr("Co&lumns:"), pMain);
  lCols->setBuddy(clbColumns);
  Grid->addWidget(lCols, 1, 0, 1, 3);
  Grid->addWidget(clbColumns, 2, 0, 4, 2);
  btnUp = new QPushButton(tr("Move &up"), pMain);
  btnDown = new QPushButton(tr("Move &down"), pMain);
  Grid->addWidget(btnUp, 2, 2);
  Grid->addWidget(btnDown, 3, 2);
  lWidth = new QLabel(tr("&Column width:"), pMain);
  eWidth = new TXSpinEdit(pMain);
  eWidth->SetMaxValue(10000);
  lWidth->setBuddy(eWidth);
  Grid->addWidget(lWidth, 4, 2);
  Grid->addWidget(eWidth, 5, 2);
  cobSortBy = new QComboBox(pMain);
  cobSortBy->setMaxVisibleItems(20);
  auto *lSort = new QLabel(tr("S&ort by:"), pMain);
  lSort->setBuddy(cobSortBy);
  Grid->addWidget(lSort, 6, 0);
  Grid->addWidget(cobSortBy, 6, 1, 1, 2);
  cbReverseOrder = new QCheckBox(tr("&Descending order"), pMain);
  cbExpandAllThreads = new QCheckBox(tr("&Expand all threads"), pMain);
  cbNewThreadSorting = new QCheckBox(tr("Thread dates according to new messages"), pMain);
  cbGroupByDate = new QCheckBox(tr("Group by date"), pMain);
  int Row = 7;
  for (QCheckBox *C : {cbReverseOrder, cbExpandAllThreads, cbNewThreadSorting, cbGroupByDate})
    Grid->addWidget(C, Row++, 0, 1, 3);
  G->addWidget(pMain);
  pVMSpecific = new QWidget(tsGeneral);
  auto *N = new QHBoxLayout(pVMSpecific);
  N->setContentsMargins(0, 0, 0, 0);
  edName = new QLineEdit(pVMSpecific);
  auto *lName = new QLabel(tr("&Name:"), pVMSpecific);
  lName->setBuddy(edName);
  N->addWidget(lName);
  N->addWidget(edName, 1);
  G->addWidget(pVMSpecific);
  pcVM->addTab(tsGeneral, tr("General"));

  tsFilters = new QWidget(pcVM);
  auto *F = new QVBoxLayout(tsFilters);
  cbUseFilter = new QCheckBox(tr("Use filter"), tsFilters);
  cfFilter = new TConditionFrame(tsFilters);
  cfFilter->Setup(mfcList);
  F->addWidget(cbUseFilter);
  F->addWidget(cfFilter, 1);
  pcVM->addTab(tsFilters, tr("Filter"));

  auto *Buttons = new QHBoxLayout;
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bHelp = new QPushButton(tr("&Help"), this);
  bOK->setDefault(true);
  Buttons->addStretch(1);
  for (QPushButton *B : {bOK, bCancel, bHelp}) Buttons->addWidget(B);
  Main->addLayout(Buttons);

  btnUp->setEnabled(false);
  btnDown->setEnabled(false);
  lWidth->setEnabled(false);
  eWidth->setEnabled(false);
  // The frame starts hidden to match the unticked box; from then on the box's toggled signal shows
  // and hides it.
  cfFilter->setVisible(false);

  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bHelp, &QPushButton::clicked, this, [] { OpenHelp(HELP_CONTEXT, kViewModeHelpTopic); });
  connect(cbUseFilter, &QCheckBox::toggled, cfFilter, &QWidget::setVisible);
  connect(cobThreadBy, &QComboBox::currentIndexChanged, this, [this](int I) {
    if (fFilling || !fModel || I < 0) return;
    // ShowLines refills the sort box and the order tick from the model, so a choice not yet taken
    // over would be lost.
    TakeSort();
    fModel->ChangeThreadBy(I);
    ShowLines();
  });
  connect(clbColumns, &QListWidget::itemChanged, this, [this](QListWidgetItem *Item) {
    // Filling the list sets check states, which raises this same signal; without the guard each
    // new line would be treated as a click.
    if (fFilling || !fModel) return;
    TakeSort();
    fModel->SetChecked(clbColumns->row(Item), Item->checkState() == Qt::Checked);
    ShowSort();
  });
  connect(clbColumns, &QListWidget::currentRowChanged, this, [this](int R) { LineSelected(R); });
  connect(eWidth, &QLineEdit::textChanged, this, [this] {
    const int R = clbColumns->currentRow();
    // The spin box also changes when a line is selected, which fFilling covers. With no line
    // selected there is no width to write to.
    if (fFilling || !fModel || R < 0 || R >= static_cast<int>(fModel->Lines.size())) return;
    fModel->Lines[static_cast<std::size_t>(R)].Width = eWidth->Value();
  });
  for (QPushButton *B : {btnUp, btnDown})
    connect(B, &QPushButton::clicked, this, [this, B] {
      const int R = clbColumns->currentRow();
      if (!fModel || R < 0) return;
      TakeSort();
      // MoveLine returns the row to select afterwards. ShowLines leaves no line selected and the
      // buttons disabled, so selecting that row again lets the user press the same button
      // repeatedly.
      const int To = fModel->MoveLine(R, B == btnUp ? -1 : +1);
      ShowLines();
      clbColumns->setCurrentRow(To);
    });
  // textEdited is raised by typing and not by setText, so putting the model's name back below
  // doesn't call this handler again.
  connect(edName, &QLineEdit::textEdited, this, [this](const QString &T) {
    if (!fModel) return;
    fModel->TypeName(T.toStdU16String());
    if (fModel->NameReadOnly) {
      edName->setText(Q(fModel->Name));
      edName->setReadOnly(true);
    }
    bOK->setEnabled(CanOK());
  });
  resize(460, 520);
}

TViewModeSetup::~TViewModeSetup() = default;

// Without V only the column settings are left: the name row, the filter page and the tab bar are
// hidden. Call it before SetViewMode, which decides whether OK is enabled by the flag set here.
void TViewModeSetup::SetEditVM(bool V) {
  fEditVM = V;
  pVMSpecific->setVisible(V);
  pcVM->setTabVisible(pcVM->indexOf(tsFilters), V);
  // Columns only: the page stays, its tab caption goes.
  pcVM->tabBar()->setVisible(V);
  adjustSize();
}

void TViewModeSetup::SetViewMode(TViewMode *VM) {
  fVM = std::make_unique<TViewMode>();
  // The caller's mode is only read here, so Cancel needs no undo. A null mode leaves a default one
  // to edit.
  if (VM) fVM->Assign(VM);
  fModel = std::make_unique<TViewModeEditorModel>(*fVM);
  fFilling = true;
  cbGroupByDate->setChecked(fModel->GroupByDate);
  cbExpandAllThreads->setChecked(fModel->ExpandAllThreads);
  cbNewThreadSorting->setChecked(fModel->NewThreadSorting);
  edName->setText(Q(fModel->Name));
  edName->setEnabled(fModel->NameEnabled);
  cobThreadBy->setCurrentIndex(fModel->ThreadBy);
  cbUseFilter->setChecked(fModel->UseFilter);
  cfFilter->setVisible(fModel->UseFilter);
  cfFilter->SetText(fModel->FilterText);
  fFilling = false;
  // Runs after fFilling is cleared, because ShowLines sets and clears the flag itself.
  ShowLines();
  bOK->setEnabled(CanOK());
}

void TViewModeSetup::ShowLines() {
  fFilling = true;
  clbColumns->clear();
  for (const TColInfo &L : fModel->Lines) {
    auto *Item = new QListWidgetItem(Q(L.Title), clbColumns);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(L.Checked ? Qt::Checked : Qt::Unchecked);
  }
  cbReverseOrder->setChecked(fModel->Descending);
  fOldSelection = -1;
  fFilling = false;
  ShowSort();
  // Disables the move buttons and the width field, since the rebuilt list has no chosen line.
  LineSelected(-1);
}

void TViewModeSetup::ShowSort() {
  fFilling = true;
  cobSortBy->clear();
  // The entries follow the order of SortIds, so the index in the box and SortIndex mean the same
  // column.
  for (std::int32_t Id : fModel->SortIds) cobSortBy->addItem(Q(ViewModeColumnTitle(Id)), Id);
  cobSortBy->setCurrentIndex(fModel->SortIndex);
  fFilling = false;
}

void TViewModeSetup::TakeSort() {
  if (!fModel) return;
  fModel->SortIndex = cobSortBy->currentIndex();
  fModel->Descending = cbReverseOrder->isChecked();
}

void TViewModeSetup::LineSelected(int Row) {
  const bool Any = Row >= 0 && Row < static_cast<int>(fModel->Lines.size());
  btnUp->setEnabled(Any);
  btnDown->setEnabled(Any);
  lWidth->setEnabled(Any);
  eWidth->setEnabled(Any);
  if (Any) {
    // The guard keeps the width just shown from being written back to the model as if it had been
    // typed.
    fFilling = true;
    eWidth->SetValue(fModel->Lines[static_cast<std::size_t>(Row)].Width);
    fFilling = false;
  }
  fOldSelection = Row;
}

// Only a whole mode needs its name: the columns of a list's own settings have none.
bool TViewModeSetup::CanOK() const { return fModel && (!fEditVM || fModel->CanOK()); }

void TViewModeSetup::accept() {
  // accept() can be reached without the OK button, so the name rule is checked again here.
  if (!CanOK()) return;
  TakeSort();
  fModel->GroupByDate = cbGroupByDate->isChecked();
  fModel->ExpandAllThreads = cbExpandAllThreads->isChecked();
  fModel->NewThreadSorting = cbNewThreadSorting->isChecked();
  fModel->ThreadBy = cobThreadBy->currentIndex();
  fModel->UseFilter = cbUseFilter->isChecked();
  fModel->FilterText = cfFilter->Text();
  // Until this call the edits sit in the model; it writes them to the copied mode, which the
  // caller reads after the dialog closes.
  fModel->StoreAll();
  TBasicForm::accept();
}

std::function<void(TViewModeSetup &)> &ViewModeSetupRunHook() {
  static std::function<void(TViewModeSetup &)> Hook;
  return Hook;
}

// Returns null when VM is null or the dialog is cancelled. With ColumnsOnly the result goes into
// VM and the database isn't touched. Otherwise StoreMode 1 stores the whole mode, and any other
// value stores just the name and leaves the rest of the edits in VM.
TViewMode *EditViewModeEx(QWidget *Owner, TViewMode *VM, bool ColumnsOnly, int StoreMode) {
  if (!VM) return nullptr;
  std::unique_ptr<TViewModeSetup> D(TBasicForm::CreateForm<TViewModeSetup>(Owner));
  D->SetEditVM(!ColumnsOnly);
  D->SetViewMode(VM);
  if (ViewModeSetupRunHook()) {
    TViewModeSetup *P = D.get();
    // The zero timer fires inside the event loop of exec(), when the dialog is already running.
    // With P as its context it is dropped if the dialog goes first.
    QTimer::singleShot(0, P, [P] { ViewModeSetupRunHook()(*P); });
  }
  if (D->exec() != QDialog::Accepted) return nullptr;
  TViewMode *Clone = D->ViewMode();
  if (ColumnsOnly) {
    VM->Assign(Clone);
    return VM;
  }
  TConfigDB *DB = GetConfigDB();
  if (StoreMode == 1) {
    TViewMode *Stored = DB ? dynamic_cast<TViewMode *>(DB->UpdateItem(Clone)) : nullptr;
    VM->Assign(Clone);
    MainWindowServices().PostToMainWindow(kViewModesChanged, 0, 0);
    // The stored item is preferred as the result; without a database, or when the update gives no
    // view mode, the caller gets its own updated VM.
    return Stored ? Stored : VM;
  }
  // A mode that isn't in the database is left out of it: nothing is posted, and VM alone receives
  // the edits.
  if (TViewMode *Stored = DB ? DB->GetViewModeById(Clone->UniqueID()) : nullptr) {
    Stored->SetName(Clone->Name());
    Stored->SaveChanges();
    MainWindowServices().PostToMainWindow(kViewModesChanged, 0, 0);
  }
  VM->Assign(Clone);
  return VM;
}

TViewMode *EditViewMode(QWidget *Owner, TViewMode *VM, bool ColumnsOnly) {
  return EditViewModeEx(Owner, VM, ColumnsOnly, 1);
}
