// The centre's Synchronise page, its waiting page and what the
// synchronisation asks of the other pages.

#include "backup/ui/backup_centre_sync.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "backup/backup_thread.h"
#include "foundation/startup_login.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/folder_registry.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U16(const QString &S) { return S.toStdU16String(); }

constexpr int kMsgSyncPassPhrase = 6735;
constexpr int kMsgWaitForSyncTab = 6736;

// Tells a state the exchange drives from the centre's own. bckSelect falls to the default although
// the exchange can report it too, which is why FollowSync tests for it separately. A new
// synchronisation state has to be listed here, or OK, Cancel and FollowSync will pass it by.
bool IsSyncState(TBckCenterAction A) {
  switch (A) {
    case bckSyncSelect:
    case bckSyncFolderSelect:
    case bckSyncWait1:
    case bckSyncWaitPL1:
    case bckSyncWaitPL2:
    case bckSync1:
    case bckSync2:
    case bckSync3: return true;
    default: return false;
  }
}

}  // namespace

// ---- the pages ----

void TBackupCentre::BuildSyncPages() {
  tsSynchronise = new QWidget;
  tsSynchronise->setObjectName("tsSynchronise");
  auto *l = new QGridLayout(tsSynchronise);
  auto *lbSyncPath = new QLabel(tr("Folder for data exchange (must be available for remote system):"));
  lbSyncPath->setObjectName("lbSyncPath");
  lbSyncPath->setWordWrap(true);
  l->addWidget(lbSyncPath, 0, 0, 1, 2);
  eSyncPath = new QLineEdit;
  eSyncPath->setObjectName("eSyncPath");
  lbSyncPath->setBuddy(eSyncPath);
  l->addWidget(eSyncPath, 1, 0);
  bBrowseSyncPath = new QPushButton(tr("&Browse"));
  bBrowseSyncPath->setObjectName("bBrowseSyncPath");
  l->addWidget(bBrowseSyncPath, 1, 1);
  // Makes a box that starts ticked; cbSyncSelFolders is unticked again below because choosing
  // folders is opt-in.
  const auto box = [](const QString &Text, const char *Name) {
    auto *b = new QCheckBox(Text);
    b->setObjectName(Name);
    b->setChecked(true);
    return b;
  };
  cbSyncAccount = box(tr("Account Properties"), "cbSyncAccount");
  cbSyncMsg = box(tr("Folders with Messages"), "cbSyncMsg");
  cbSyncAddr = box(tr("Address Books"), "cbSyncAddr");
  cbSyncColors = box(tr("&Colour Groups"), "cbSyncColors");
  cbSyncHotkeys = box(tr("Hot Keys"), "cbSyncHotkeys");
  cbSyncEditorSet = box(tr("Editor Settings"), "cbSyncEditorSet");
  cbSyncSelFolders = box(tr("Let me specify the folder list"), "cbSyncSelFolders");
  cbSyncSelFolders->setChecked(false);
  // Rows 0 and 1 hold the path's label and field. The running number then gives 2 and 3 to the
  // first two boxes, 4 to the address books, 5 to 8 to the next four boxes, 9 and 10 to the pass
  // phrase, and leaves 11 as the stretching row.
  int row = 2;
  for (QCheckBox *b : {cbSyncAccount, cbSyncMsg}) l->addWidget(b, row++, 0, 1, 2);
  auto *books = new QHBoxLayout;
  books->addWidget(cbSyncAddr);
  lbSyncAddrBooks = new QLabel;
  lbSyncAddrBooks->setObjectName("lbSyncAddrBooks");
  books->addWidget(lbSyncAddrBooks, 1);
  bSyncBrowseAB = new QPushButton(tr("Choose..."));
  bSyncBrowseAB->setObjectName("bSyncBrowseAB");
  books->addWidget(bSyncBrowseAB);
  l->addLayout(books, row++, 0, 1, 2);
  for (QCheckBox *b : {cbSyncColors, cbSyncHotkeys, cbSyncEditorSet, cbSyncSelFolders}) l->addWidget(b, row++, 0, 1, 2);
  auto *lbPhrase = new QLabel(Q(GetLngString(kMsgSyncPassPhrase)));
  lbPhrase->setWordWrap(true);
  l->addWidget(lbPhrase, row++, 0, 1, 2);
  eSyncPassPhrase = new QLineEdit;
  eSyncPassPhrase->setObjectName("eSyncPassPhrase");
  eSyncPassPhrase->setEchoMode(QLineEdit::Password);
  lbPhrase->setBuddy(eSyncPassPhrase);
  l->addWidget(eSyncPassPhrase, row++, 0, 1, 2);
  l->setRowStretch(row, 1);
  // Unticking the messages greys the folder choice but keeps its tick, so StartSync has to ask for
  // enabled as well as checked.
  connect(cbSyncMsg, &QCheckBox::toggled, cbSyncSelFolders, &QWidget::setEnabled);
  connect(bBrowseSyncPath, &QPushButton::clicked, this, [this] {
    // The chooser is looked up at the click, so one put in after construction is used. An empty
    // answer means cancelled and keeps the path already entered.
    const std::u16string f = ChooseSyncFolder ? ChooseSyncFolder(U16(eSyncPath->text().trimmed())) : u"";
    if (!f.empty()) eSyncPath->setText(Q(f));
  });
  // Shares the Backup page's handler, and with it the one AddrBooks list that StartSync passes on.
  connect(bSyncBrowseAB, &QPushButton::clicked, this, [this] { BackAddrClick(); });
  Book->addWidget(tsSynchronise);

  tsWaitSync = new QWidget;
  tsWaitSync->setObjectName("tsWaitSync");
  tsWaitSync->setWindowTitle(Q(GetLngString(kMsgWaitForSyncTab)));
  auto *w = new QVBoxLayout(tsWaitSync);
  lbWaitSync = new QLabel;
  lbWaitSync->setObjectName("lbWaitSync");
  lbWaitSync->setWordWrap(true);
  lbWaitSync->setTextInteractionFlags(Qt::TextSelectableByMouse);
  w->addWidget(lbWaitSync);
  w->addStretch();
  Book->addWidget(tsWaitSync);

  tmSync = new QTimer(this);
  tmSync->setInterval(1000);
  // The timeout goes through SyncTick rather than straight to Fire, so that the centre's state and
  // OK button are brought up to date after each tick.
  connect(tmSync, &QTimer::timeout, this, [this] { SyncTick(); });
  // The tick source keeps the bare timer pointer, so tmSync has to be made first; StartSync in
  // turn needs both helpers to build the exchange.
  fSyncTicks = std::make_unique<TTimerTicks>(tmSync);
  fSyncWindow = std::make_unique<TCentreSyncWindow>(*this);
  ChooseSyncFolder = [this](const std::u16string &Initial) {
    return U16(QFileDialog::getExistingDirectory(this, Q(GetLngString(3028)), Q(Initial)));
  };
  eSyncPath->setText(Q(LastSyncFolder()));
}

void TBackupCentre::StartSync() {
  if (eSyncPath->text().trimmed().isEmpty() && ChooseSyncFolder)
    eSyncPath->setText(Q(ChooseSyncFolder(U16(eSyncPath->text().trimmed()))));
  TSyncChoice choice;
  choice.Folder = U16(eSyncPath->text().trimmed());
  // The boxes stand in the order of the options in the call below, from cbSyncAccount with
  // bkoAccount to cbSyncEditorSet with bkoEditorSet. A box added or moved here needs the same
  // change there.
  std::vector<TOptionCheck> rows;
  for (const QCheckBox *b : {cbSyncAccount, cbSyncMsg, cbSyncAddr, cbSyncColors, cbSyncHotkeys, cbSyncEditorSet})
    rows.push_back({true, b->isChecked(), b->isEnabled()});
  choice.Options = OptionsFromChecks(rows, {bkoAccount, bkoMessage, bkoAddress, bkoColours, bkoHotkeys, bkoEditorSet});
  choice.SelectFolders = cbSyncSelFolders->isEnabled() && cbSyncSelFolders->isChecked();
  choice.PassPhrase = U16(eSyncPassPhrase->text());
  // With the box unticked the list stays empty, whatever books were chosen earlier.
  if (cbSyncAddr->isChecked()) choice.Books = AddrBooks;
  // Made at the first OK and kept, so a later OK after a cancel starts its wait on the same
  // exchange.
  if (!fSync) fSync = std::make_unique<TSyncExchange>(*fSyncWindow, *fSyncTicks, fWnd);
  // A folder that cannot be made or written leaves the page as it is.
  fSync->StartSyncWait(choice);
  // Wipes this function's copy of the pass phrase whether or not the wait began.
  WipeSecret(choice.PassPhrase);
  FollowSync();
}

void TBackupCentre::FollowSync() {
  if (!fSync) return;
  // With fAction at bckSyncWait1, a reported bckSelect is taken over and the centre is back at its
  // start. With fAction at bckWaitFinish the same report is ignored, so the final page keeps its
  // state.
  const TBckCenterAction a = fSync->State();
  // The centre's own ends (the final page, a stop) are not the exchange's.
  if (IsSyncState(a) || (a == bckSelect && IsSyncState(fAction))) fAction = a;
  // On the waiting page OK confirms the partner's number once one is found,
  // and closes the window once nothing waits any more.
  if (Book->currentWidget() == tsWaitSync)
    bOK->setEnabled(fAction == bckSelect ||
                    (fAction == bckSyncWait1 && fSync->PartnerFound() && !fSync->PartnerConfirmed()));
}

// Fire does nothing while no callback is set, so a tick outside a synchronisation comes down to
// FollowSync.
void TBackupCentre::SyncTick() {
  if (fSyncTicks) fSyncTicks->Fire();
  FollowSync();
}

// False leaves the click to the caller. That includes bckSelect with an exchange left from an
// earlier try, where OK belongs to the Synchronise page.
bool TBackupCentre::SyncOKClick() {
  if (!fSync || !IsSyncState(fAction)) return false;
  fSync->OKClick();
  FollowSync();
  return true;
}

bool TBackupCentre::SyncCancelClick() {
  if (!fSync) return false;
  // In the three steps a worker may be running, so the user is asked first and the exchange is not
  // told to cancel here. In the waiting and choosing states the exchange cancels at once.
  switch (fAction) {
    case bckSync1:
    case bckSync2:
    case bckSync3: AskCancelProcess(1201, 1202); return true;
    default:
      if (!IsSyncState(fAction)) return false;
      fSync->CancelClick();
      FollowSync();
      return true;
  }
}

// ---- what the exchange asks of the window ----

void TBackupCentre::TCentreSyncWindow::ShowSyncStart() {
  // The worker is ended before the state and page go back to the start. OK is enabled explicitly
  // because FollowSync may have disabled it on the waiting page, and it leaves the button alone on
  // other pages.
  fC.EndWorker();
  fC.fAction = bckSelect;
  fC.ShowStartPage();
  fC.bOK->setEnabled(true);
}

// Leaves the OK button to FollowSync, which runs after the exchange's calls and knows whether a
// partner was found.
void TBackupCentre::TCentreSyncWindow::ShowWaiting(const std::u16string &Text) {
  fC.SetTabs(false);
  fC.lbWaitSync->setText(Q(Text));
  fC.ShowPage(fC.tsWaitSync);
}

void TBackupCentre::TCentreSyncWindow::ShowAccounts() {
  fC.SetTabs(false);
  fC.FillAccountList();
  // Synchronisation files have the pass phrase of the Synchronise page, never an archive password.
  fC.SetAccountPageRoad(false);
  fC.lbAccounts->setText(TBackupCentre::tr("Accounts to synchronise:"));
  // An empty list has no row 0 to make current.
  if (fC.lAccounts->Count() > 0) fC.lAccounts->SetItemIndex(0);
  fC.ShowPage(fC.tsSelect);
  fC.lAccounts->setFocus();
  fC.bOK->setEnabled(true);
}

std::vector<TUser *> TBackupCentre::TCentreSyncWindow::CheckedAccounts() {
  std::vector<TObject *> ticked;
  fC.lAccounts->GetChecks(&ticked);
  std::vector<TUser *> out;
  for (TObject *o : ticked)
    if (auto *u = dynamic_cast<TUser *>(o)) out.push_back(u);
  return out;
}

// Sets the tick of each row, so accounts not in the list lose theirs: with rows Work and Home and
// only Home given, Work ends unticked. An empty list unticks all rows.
void TBackupCentre::TCentreSyncWindow::CheckAccounts(const std::vector<TUser *> &Accounts) {
  for (int i = 0; i < fC.lAccounts->Count(); ++i) {
    auto *u = dynamic_cast<TUser *>(fC.lAccounts->Items().GetObject(i));
    fC.lAccounts->SetItemCheck(i, u && std::find(Accounts.begin(), Accounts.end(), u) != Accounts.end());
  }
}

bool TBackupCentre::TCentreSyncWindow::ShowFolders() {
  // The tree is built from the accounts ticked at this moment, so their ticks must be set before.
  // False means there is no folder to choose from, and the page shown stays.
  fC.FillFolders();
  if (fC.xtFolders->Nodes().GetItemCount() == 0) return false;
  fC.ShowPage(fC.tsFolders);
  return true;
}

std::u16string TBackupCentre::TCentreSyncWindow::FolderListText() { return fC.CheckedFolderListText(); }

bool TBackupCentre::TCentreSyncWindow::IncludeSubfolders() { return fC.cbIncludeSubFolders->isChecked(); }

// Has to follow ShowFolders, because filling the tree ticks all folders again.
void TBackupCentre::TCentreSyncWindow::ApplyPartnerFolders(const std::u16string &Folders, bool SubFolders) {
  fC.SetupFolderSet(Folders, SubFolders);
}

std::unique_ptr<TFolderIDList> TBackupCentre::TCentreSyncWindow::FolderSelection() {
  return fC.GetFolderSelection();
}

void TBackupCentre::TCentreSyncWindow::RunWorker(std::unique_ptr<TBckProcessThread> Worker,
                                                 const std::u16string &Title, const std::u16string &Target) {
  fC.StartWorker(std::move(Worker), Title, Target);
}

// The same message serves an end with and without errors, so the title does not depend on
// StopCode.
void TBackupCentre::TCentreSyncWindow::Finished(std::int64_t StopCode) { fC.FinishOperation(StopCode, 1176, 1176); }

void TBackupCentre::TTimerTicks::Start(std::function<void()> OnTick) {
  // The callback is in place before the timer runs; a second Start replaces it and begins a new
  // interval.
  fOnTick = std::move(OnTick);
  fTimer->start();
}

void TBackupCentre::TTimerTicks::Stop() {
  fOnTick = nullptr;
  fTimer->stop();
}
