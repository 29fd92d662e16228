/*
 * Builds a dialog that runs maintenance steps over ticked folders and shows how far they have got.
 * Start turns the ticked boxes and folders into one list of actions and hands it to a run kept in
 * fRun. While that run works, a timer calls Poll, which moves the bar and calls Finish once the
 * run is done. Finish gives the buttons back, tells the hook and the signal, and closes the window
 * if a cancel or fCloseWhenDone asks for it. Closing during a run is therefore put off until
 * Finish.
 */
#include "msgbase/ui/folder_maintenancer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/data_container.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgbase/folder_actions.h"
#include "msglist/foldertree/folder_select_rules.h"

namespace {

// How long the window of a run that closes by itself shows the result.
constexpr int kResultShownMs = 1500;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Answers null for a null item and for a node without a folder, whose empty QVariant converts to a
// null pointer.
TMailFolder *NodeFolder(const QTreeWidgetItem *I) {
  return I ? static_cast<TMailFolder *>(I->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

// Visits a node before its children, and reads the children after Proc returns, so Proc must not
// delete the item it is given.
void ForEachNode(QTreeWidgetItem *I, const std::function<void(QTreeWidgetItem *)> &Proc) {
  Proc(I);
  for (int i = 0; i < I->childCount(); ++i) ForEachNode(I->child(i), Proc);
}

void ForEachNode(const QTreeWidget *T, const std::function<void(QTreeWidgetItem *)> &Proc) {
  for (int i = 0; i < T->topLevelItemCount(); ++i) ForEachNode(T->topLevelItem(i), Proc);
}

}  // namespace

// Answers a reference to the one shared hook, so that a caller can assign it; it is empty until
// then. Finish calls it after a cancelled run too, ahead of the RunFinished signal.
std::function<void(const std::vector<TMailFolder *> &)> &FolderMaintenancerDoneHook() {
  static std::function<void(const std::vector<TMailFolder *> &)> h;
  return h;
}

// Called by ExecFolderMaintenancer with the window already set up but not yet shown, the last
// chance to reach it before exec blocks.
std::function<void(TFolderMaintenancer &)> &FolderMaintenancerRunHook() {
  static std::function<void(TFolderMaintenancer &)> h;
  return h;
}

TFolderMaintenancer::TFolderMaintenancer(QWidget *Owner) : QDialog(Owner), fParams(std::make_unique<TDataContainer>()) {
  setObjectName(QStringLiteral("FolderMaintenancer"));
  setWindowTitle(QStringLiteral("Message Base Maintenance Centre"));
  auto *column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("Folders:"), this));
  xtFolders = new QTreeWidget(this);
  xtFolders->setObjectName(QStringLiteral("xtFolders"));
  xtFolders->setHeaderHidden(true);
  xtFolders->setMinimumSize(360, 240);
  column->addWidget(xtFolders);
  auto box = [this, column](const char *Name, const char *Caption) {
    auto *b = new QCheckBox(QString::fromLatin1(Caption), this);
    b->setObjectName(QString::fromLatin1(Name));
    column->addWidget(b);
    return b;
  };
  cbCompress = box("cbCompress", "&Compact (remove deleted messages)");
  cbPurge = box("cbPurge", "&Purge old/exceeding messages");
  cbCheckIntegrity = box("cbCheckIntegrity", "Check &Integrity/Repair");
  cbKillDupes = box("cbKillDupes", "Remove &Duplicates");
  cbNoModality = box("cbNoModality", "Run in &background");
  cbCompress->setChecked(true);
  // Only the setup of a scheduled maintenance offers it.
  cbNoModality->setVisible(false);
  lbStatus = new QLabel(this);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  column->addWidget(lbStatus);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  // A range of 0 to 0 would make Qt show a moving busy bar, so the idle bar gets 0 to 1.
  pbProgress->setRange(0, 1);
  pbProgress->setValue(0);
  column->addWidget(pbProgress);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bStart = new QPushButton(QStringLiteral("&Start"), this);
  bStart->setObjectName(QStringLiteral("bStart"));
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  buttons->addWidget(bStart);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  column->addLayout(buttons);
  connect(bStart, &QPushButton::clicked, this, [this] { Start(); });
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (!Running()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  fPoll = new QTimer(this);
  fPoll->setInterval(100);
  connect(fPoll, &QTimer::timeout, this, [this] { Poll(); });
  FillFolderTree();
}

// The actions were given a bare pointer to fParams, so the run has to end before the members are
// destroyed. Closing can block here until the current work stops.
TFolderMaintenancer::~TFolderMaintenancer() {
  if (!fRun) return;
  fRun->Cancel();
  fRun->Wait();
}

void TFolderMaintenancer::FillFolderTree() {
  // Only the accounts whose folders may be opened get a node.
  std::vector<TObject *> top = SelectorTopLevel(nullptr, fsel::fsoNoPasswordUsers);
  // Entries that are not a TUser stay in the list; a user is dropped when locked or when its
  // password is not OK.
  std::erase_if(top, [](TObject *O) {
    auto *U = dynamic_cast<TUser *>(O);
    return U && (U->IsLocked() || !U->OKPassword());
  });
  const TSelectorNodes nodes = FillSelectorTree(top, fsel::fsoNoPasswordUsers | fsel::fsoNoVirtual);
  std::function<void(QTreeWidgetItem *, const TSelectorNodes &)> add = [&](QTreeWidgetItem *Parent,
                                                                           const TSelectorNodes &Nodes) {
    for (const auto &N : Nodes) {
      auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(xtFolders);
      item->setText(0, Q(N->Text));
      if (auto *F = dynamic_cast<TMailFolder *>(N->Obj)) {
        // Stored as void *, the very type NodeFolder reads back. Only folder nodes get the pointer
        // and a check box, so account nodes can't be ticked.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(F)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
      }
      add(item, N->Children);
    }
  };
  add(nullptr, nodes);
  xtFolders->expandToDepth(0);
}

// Replaces the ticks instead of adding to them: an empty list clears the tree, and a folder
// without a node is passed over silently.
void TFolderMaintenancer::SetFolders(const std::vector<TMailFolder *> &Folders) {
  ForEachNode(xtFolders, [&](QTreeWidgetItem *I) {
    TMailFolder *F = NodeFolder(I);
    if (!F) return;
    const bool on = std::find(Folders.begin(), Folders.end(), F) != Folders.end();
    I->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    if (on)
      for (QTreeWidgetItem *P = I->parent(); P; P = P->parent()) P->setExpanded(true);
  });
}

// Here the window only collects choices: with Start hidden no run begins from a click, and OK
// simply accepts.
void TFolderMaintenancer::SetupForAction(const std::vector<TMailFolder *> &Folders) {
  SetFolders(Folders);
  bStart->setVisible(false);
  pbProgress->setVisible(false);
  cbNoModality->setVisible(true);
}

// The run can't start yet, as the window isn't visible; showEvent picks up the flag.
void TFolderMaintenancer::SetupMainShow(const std::vector<TMailFolder *> &Folders) {
  SetFolders(Folders);
  fStartOnShow = true;
}

std::vector<TMailFolder *> TFolderMaintenancer::GetFolderList() const {
  std::vector<TMailFolder *> list;
  ForEachNode(xtFolders, [&](QTreeWidgetItem *I) {
    if (TMailFolder *F = NodeFolder(I); F && I->checkState(0) == Qt::Checked) list.push_back(F);
  });
  return list;
}

// False before the first run and as soon as the run is done, even if Poll hasn't noticed the end
// yet.
bool TFolderMaintenancer::Running() const { return fRun && !fRun->Done(); }

int TFolderMaintenancer::RunProcessed() const { return fRun ? fRun->Processed() : 0; }

// Answers false when a run is under way or there is nothing to do; showEvent relies on this to
// close a window that would otherwise wait for a run that never began.
bool TFolderMaintenancer::Start() {
  if (Running()) return false;
  fCancelled = false;
  const std::vector<TMailFolder *> folders = GetFolderList();
  // The index is made sound first; compacting comes last, so that it also
  // drops what the purge and the duplicate removal deleted.
  const std::pair<QCheckBox *, const char *> steps[] = {
      {cbCheckIntegrity, "check.integrity"}, {cbPurge, "purge"}, {cbKillDupes, "undupe"}, {cbCompress, "compress"}};
  // Drops values left by an earlier run; the check above makes sure that run is over.
  fParams->Clear();
  if (Clock) fParams->SetInt64(kPurgeNowValue, Clock());
  std::vector<std::unique_ptr<TFolderAction>> list;
  for (const auto &[box, keyword] : steps)
    if (box->isChecked()) CreateFolderActionList(keyword, fParams.get(), folders, list, false);
  if (list.empty()) {
    lbStatus->setText(Q(GetLngString(6972)));
    return false;
  }
  // Taken before the list is moved into the run below, because Finish still needs the count.
  fTotal = static_cast<int>(list.size());
  // Kept apart from the tree, whose ticks can still be changed during the run; the hook must get
  // the folders the run was started with.
  fRunFolders = folders;
  pbProgress->setRange(0, fTotal);
  pbProgress->setValue(0);
  lbStatus->setText(Q(GetLngString(6970)));
  bStart->setEnabled(false);
  bOK->setEnabled(false);
  fRun = RunFolderActionList(std::move(list));
  fPoll->start();
  return true;
}

// Leaves fCancelled alone, unlike reject, so a stopped run ends without closing the window unless
// fCloseWhenDone is set.
void TFolderMaintenancer::Stop() {
  if (Running()) fRun->Cancel();
}

void TFolderMaintenancer::Poll() {
  if (!fRun) return;
  pbProgress->setValue(fRun->Processed());
  if (fRun->Done()) Finish();
}

// The timer stops first, so that no later tick can finish the same run twice. The count is read
// again after Wait, since it may have grown since Poll read it. A run cancelled after 3 of 8
// actions passes 3 and 8 to the status text.
void TFolderMaintenancer::Finish() {
  fPoll->stop();
  fRun->Wait();
  const int done = fRun->Processed();
  pbProgress->setValue(done);
  lbStatus->setText(Q(FormatW(GetLngString(6971), {done, fTotal})));
  bStart->setEnabled(true);
  bOK->setEnabled(true);
  if (auto &hook = FolderMaintenancerDoneHook()) hook(fRunFolders);
  emit RunFinished();
  // A cancel wins over fCloseWhenDone: the window closes at once, as rejected, without the pause
  // for the result.
  if (fCancelled) {
    QDialog::reject();
  } else if (fCloseWhenDone) {
    // A run nobody started by hand shows its result for a moment.
    QTimer::singleShot(kResultShownMs, this, [this] { accept(); });
  }
}

void TFolderMaintenancer::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  if (!fStartOnShow) return;
  // Cleared at once, because a window hidden and shown again gets another show event and must not
  // start a second run.
  fStartOnShow = false;
  // The zero timer lets the show event finish first; under exec, the event loop is then running
  // and accept can end it.
  QTimer::singleShot(0, this, [this] {
    if (!Start() && fCloseWhenDone) accept();
  });
}

// Reached from the Cancel button, and in Qt also from Esc and the window's close button. During a
// run it only asks for the stop and sets fCancelled; Finish then does the closing.
void TFolderMaintenancer::reject() {
  // Cancel first stops the run; the window closes once it has ended.
  if (Running()) {
    fRun->Cancel();
    fCancelled = true;
    return;
  }
  QDialog::reject();
}

// Blocks until the window is closed. The integrity check is ticked in addition to compacting,
// which the constructor ticks, and nothing runs until Start is pressed or the hook starts it.
void ExecFolderMaintenancer(QWidget *Owner, const std::vector<TMailFolder *> &Folders, bool CheckIntegrity) {
  TFolderMaintenancer w(Owner);
  w.SetFolders(Folders);
  if (CheckIntegrity) w.cbCheckIntegrity->setChecked(true);
  if (auto &hook = FolderMaintenancerRunHook()) hook(w);
  w.exec();
}
