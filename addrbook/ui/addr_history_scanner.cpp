/*
 * Runs the address history wizard on a stack of pages: choose folders, scan them on a separate
 * thread, limit the finds by age, then choose the accounts to track. bNextClick and bBackClick
 * decide the path between pages, and StartScan and ScanFinished bracket the time in which the
 * thread exists. The thread's reports are queued to the window, so widgets are touched in the
 * window's own thread. Found addresses stay in fScanResults until ApplyResults puts them into the
 * history under its lock. In scan-only mode the wizard opens on the folder page and ends after the
 * results, leaving the tracking settings alone.
 */
#include "addrbook/ui/addr_history_scanner.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <mutex>

#include "addrbook/addr_history_scan.h"
#include "addrbook/mail_history.h"
#include "addrbook/ui/addr_history_tab.h"
#include "config/ui/pref_program_services.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_services.h"

namespace {

// The tree item's data slot for its TMailFolder pointer. Account lines leave it unset, so reading
// it there gives null.
constexpr int kFolderRole = Qt::UserRole + 1;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

QPushButton *Button(QWidget *Parent, QBoxLayout *Row, const char *Name, const QString &Text) {
  auto *b = new QPushButton(Text, Parent);
  b->setObjectName(QLatin1String(Name));
  b->setAutoDefault(false);
  Row->addWidget(b);
  return b;
}

// Hands the widget back with its own type, so that it can be created, named and stored in one
// expression.
template <class T>
T *Named(T *W, const char *Name) {
  W->setObjectName(QLatin1String(Name));
  return W;
}

// The accounts open for use, the root account first.
std::vector<TUser *> OpenAccounts() {
  // The caller must hold UsersListLock, as FillFolderTree does. The root account goes in without
  // the OKPassword test and is skipped in the loop, so it is not listed twice.
  std::vector<TUser *> out;
  if (RootUser()) out.push_back(RootUser());
  for (TUser *U : UsersList())
    if (U && U != RootUser() && U->OKPassword()) out.push_back(U);
  return out;
}

// Setting the account lines is enough: their auto-tristate flag passes the state on to the folders
// below.
void SetChecks(QTreeWidget *T, Qt::CheckState State) {
  for (int i = 0; i < T->topLevelItemCount(); ++i) T->topLevelItem(i)->setCheckState(0, State);
}

}  // namespace

// The pages must be added to Book in the order of TPage, because Page and ShowPage use the stack's
// index as that value. The start values are set before the signals are connected, so building the
// form starts no recount.
TAddrHistoryScanner::TAddrHistoryScanner(QWidget *Owner, bool DontCareImap, bool ScanOnly)
    : TBasicForm(Owner), fDontCareImap(DontCareImap), fScanOnly(ScanOnly) {
  setObjectName(QStringLiteral("AddrHistoryScanner"));
  setWindowTitle(QStringLiteral("Address History Setup"));
  auto *outer = new QVBoxLayout(this);
  Book = Named(new QStackedWidget(this), "Book");
  outer->addWidget(Book, 1);

  auto *general = new QWidget(Book);
  auto *gl = new QVBoxLayout(general);
  gl->addWidget(new QLabel(QStringLiteral("The Address History keeps the people you exchange mail with. It can be "
                                          "filled from the messages you have now and kept up to date as mail "
                                          "comes and goes."),
                           general));
  qobject_cast<QLabel *>(gl->itemAt(0)->widget())->setWordWrap(true);
  cbScanNow = Named(new QCheckBox(QStringLiteral("Scan the message base for initial set"), general), "cbScanNow");
  cbScanNow->setChecked(true);
  gl->addWidget(cbScanNow);
  gl->addWidget(new QLabel(QStringLiteral("Automatically collect addresses into the Address History"), general));
  cbFromIn = Named(new QCheckBox(QStringLiteral("From &Incoming messages"), general), "cbFromIn");
  cbFromOUt = Named(new QCheckBox(QStringLiteral("From &Outgoing messages"), general), "cbFromOUt");
  cbFromOUt->setChecked(true);
  gl->addWidget(cbFromIn);
  gl->addWidget(cbFromOUt);
  gl->addStretch();
  Book->addWidget(general);

  auto *folders = new QWidget(Book);
  auto *fl = new QVBoxLayout(folders);
  xtFolders = Named(new QTreeWidget(folders), "xtFolders");
  xtFolders->setColumnCount(1);
  xtFolders->setHeaderHidden(true);
  fl->addWidget(xtFolders, 1);
  auto *frow = new QHBoxLayout;
  bSelectAll = Button(folders, frow, "bSelectAll", QStringLiteral("Select &All"));
  bUnselectAll = Button(folders, frow, "bUnselectAll", QStringLiteral("&Deselect All"));
  frow->addStretch();
  fl->addLayout(frow);
  Book->addWidget(folders);

  auto *imap = new QWidget(Book);
  auto *il = new QVBoxLayout(imap);
  il->addWidget(new QLabel(QStringLiteral("Some of the folders chosen are IMAP folders."), imap));
  rbDontScanIMAP = Named(new QRadioButton(QStringLiteral("Do not scan IMAP folders"), imap), "rbDontScanIMAP");
  rbScanCache = Named(new QRadioButton(QStringLiteral("Scan the messages held on this computer"), imap), "rbScanCache");
  rbScanIMAP = Named(new QRadioButton(QStringLiteral("Scan the IMAP folders"), imap), "rbScanIMAP");
  rbScanCache->setChecked(true);
  for (QRadioButton *r : {rbDontScanIMAP, rbScanCache, rbScanIMAP}) il->addWidget(r);
  il->addStretch();
  Book->addWidget(imap);

  auto *progress = new QWidget(Book);
  auto *pl = new QVBoxLayout(progress);
  lbCurFolder = Named(new QLabel(progress), "lbCurFolder");
  pbFolders = Named(new QProgressBar(progress), "pbFolders");
  pbAll = Named(new QProgressBar(progress), "pbAll");
  lbMsgs = Named(new QLabel(progress), "lbMsgs");
  lbAddrs = Named(new QLabel(progress), "lbAddrs");
  lbLists = Named(new QLabel(progress), "lbLists");
  for (QWidget *w : std::initializer_list<QWidget *>{lbCurFolder, pbFolders, pbAll, lbMsgs, lbAddrs, lbLists})
    pl->addWidget(w);
  pl->addStretch();
  Book->addWidget(progress);

  auto *results = new QWidget(Book);
  auto *rl = new QVBoxLayout(results);
  lbFinish = Named(new QLabel(results), "lbFinish");
  lbFinish->setWordWrap(true);
  rl->addWidget(lbFinish);
  auto *limit = new QHBoxLayout;
  cbTrackLimit = Named(new QCheckBox(QStringLiteral("Add addresses for last"), results), "cbTrackLimit");
  cbTrackLimit->setChecked(true);
  eTrackTime = Named(new QSpinBox(results), "eTrackTime");
  eTrackTime->setRange(1, 10000000);
  eTrackTime->setValue(6);
  cbTrackTime = Named(new QComboBox(results), "cbTrackTime");
  cbTrackTime->addItems({QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months")});
  cbTrackTime->setCurrentIndex(2);
  limit->addWidget(cbTrackLimit);
  limit->addWidget(eTrackTime);
  limit->addWidget(cbTrackTime);
  limit->addStretch();
  rl->addLayout(limit);
  lbAddCount = Named(new QLabel(results), "lbAddCount");
  rl->addWidget(lbAddCount);
  rl->addStretch();
  Book->addWidget(results);

  auto *finish = new QWidget(Book);
  auto *al = new QVBoxLayout(finish);
  al->addWidget(new QLabel(QStringLiteral("Collect the addresses of these accounts' mail:"), finish));
  lUsers = Named(new QListWidget(finish), "lUsers");
  al->addWidget(lUsers, 1);
  auto *arow = new QHBoxLayout;
  bSelectAllAccounts = Button(finish, arow, "bSelectAllAccounts", QStringLiteral("Select &All"));
  bUnSelectAllAccounts = Button(finish, arow, "bUnSelectAllAccounts", QStringLiteral("&Deselect All"));
  arow->addStretch();
  al->addLayout(arow);
  Book->addWidget(finish);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bBack = Button(this, buttons, "bBack", QStringLiteral("<<  &Back"));
  bNext = Button(this, buttons, "bNext", Q(GetLngString(2718)));
  bCancel = Button(this, buttons, "bCancel", QStringLiteral("Cancel"));
  bNext->setDefault(true);
  bBack->setEnabled(false);
  outer->addLayout(buttons);

  // One single-shot timer serves the limit controls. Starting it again replaces the pending shot,
  // so typing in the number field leads to one recount, 500 ms after the last change.
  fLabelTimer = new QTimer(this);
  fLabelTimer->setSingleShot(true);
  connect(fLabelTimer, &QTimer::timeout, this, &TAddrHistoryScanner::UpdateAddCount);
  connect(bNext, &QPushButton::clicked, this, &TAddrHistoryScanner::bNextClick);
  connect(bBack, &QPushButton::clicked, this, &TAddrHistoryScanner::bBackClick);
  // Cancel goes through close, so closeEvent can ask while a scan runs. The call is queued and
  // runs after the click has been handled.
  connect(bCancel, &QPushButton::clicked, this, [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
  connect(bSelectAll, &QPushButton::clicked, this, [this] { SetChecks(xtFolders, Qt::Checked); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { SetChecks(xtFolders, Qt::Unchecked); });
  auto accountChecks = [this](Qt::CheckState S) {
    for (int i = 0; i < lUsers->count(); ++i)
      if (lUsers->item(i)->flags() & Qt::ItemIsUserCheckable) lUsers->item(i)->setCheckState(S);
  };
  connect(bSelectAllAccounts, &QPushButton::clicked, this, [accountChecks] { accountChecks(Qt::Checked); });
  connect(bUnSelectAllAccounts, &QPushButton::clicked, this, [accountChecks] { accountChecks(Qt::Unchecked); });
  connect(cbTrackLimit, &QCheckBox::toggled, this, [this](bool On) {
    eTrackTime->setEnabled(On);
    cbTrackTime->setEnabled(On);
    StartLabelTimer(100);
  });
  connect(eTrackTime, &QSpinBox::valueChanged, this, [this] { StartLabelTimer(500); });
  connect(cbTrackTime, &QComboBox::currentIndexChanged, this, [this] { StartLabelTimer(500); });

  // This comes last because filling the tree needs the widgets above. Back stays disabled, as no
  // page comes before this one in scan-only mode.
  if (fScanOnly) ShowPage(pgFolders);
}

TAddrHistoryScanner::~TAddrHistoryScanner() {
  // The thread's reports go to this window's queue; it ends before the window.
  fThread.reset();
}

int TAddrHistoryScanner::Page() const { return Book->currentIndex(); }
// True from StartScan until ScanFinished drops the thread object, so also for the short time in
// which the thread has ended but its report is still in the queue.
bool TAddrHistoryScanner::Scanning() const { return fThread != nullptr; }

void TAddrHistoryScanner::ShowPage(TPage P) {
  if (P == pgFolders) FillFolderTree();
  Book->setCurrentIndex(P);
}

// Filled once, on the first visit to the page; coming back later keeps the checks the user has
// made. The users' lock is held while the accounts and their folders are walked.
void TAddrHistoryScanner::FillFolderTree() {
  if (fFoldersFilled) return;
  fFoldersFilled = true;
  xtFolders->clear();
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  for (TUser *U : OpenAccounts()) {
    if (!U->Folders) continue;
    auto *top = new QTreeWidgetItem(xtFolders, {Q(U->Name())});
    // The account line gets no state of its own: with auto-tristate it shows the combined state of
    // its folders, for example partly checked when Trash is off and the others are on.
    top->setFlags(top->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    std::function<void(TMailFolder *, QTreeWidgetItem *)> add = [&](TMailFolder *Parent, QTreeWidgetItem *Item) {
      for (int i = 0; i < Parent->Count(); ++i) {
        TMailFolder *F = Parent->GetSubfolder(i);
        // A virtual folder is left out together with its subfolders, since the recursion below is
        // not reached.
        if (!F || F->IsVirtual()) continue;
        auto *it = new QTreeWidgetItem(Item, {Q(F->Name())});
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        it->setData(0, kFolderRole, QVariant::fromValue(static_cast<void *>(F)));
        // Quarantine, Junk and Trash hold mail of no correspondent of the user's.
        const bool skipped = F == U->Quarantine || F == U->Junk || F == U->Trash;
        it->setCheckState(0, skipped ? Qt::Unchecked : Qt::Checked);
        add(F, it);
      }
    };
    add(U->Folders, top);
  }
  xtFolders->expandAll();
}

// Walks the tree from the top, so a folder comes before its subfolders. A partly checked account
// line is passed over, but the walk still goes into its children. The pointers are the ones stored
// when the tree was filled.
std::vector<TMailFolder *> TAddrHistoryScanner::CheckedFolders() const {
  std::vector<TMailFolder *> out;
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *It) {
    if (It->checkState(0) == Qt::Checked)
      if (void *F = It->data(0, kFolderRole).value<void *>()) out.push_back(static_cast<TMailFolder *>(F));
    for (int i = 0; i < It->childCount(); ++i) walk(It->child(i));
  };
  for (int i = 0; i < xtFolders->topLevelItemCount(); ++i) walk(xtFolders->topLevelItem(i));
  return out;
}

// The button caption is set on each visit, because Back from the last page changes it again. The
// list is filled once, so the user's choices survive going back. Unlike the folder tree it leaves
// out the root account.
void TAddrHistoryScanner::PrepareAccounts() {
  bNext->setText(Q(GetLngString(2834)));
  if (fAccountsPrepared) return;
  fAccountsPrepared = true;
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  for (TUser *U : UsersList()) {
    if (!U || U->IsRoot() || !U->OKPassword()) continue;
    auto *it = new QListWidgetItem(Q(U->Name()), lUsers);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Checked);
  }
  if (lUsers->count() == 0) new QListWidgetItem(Q(GetLngString(2838)), lUsers);
}

// The page shown decides the step. From the general page the wizard goes to the folders, or
// straight to the accounts when no scan is wanted.
void TAddrHistoryScanner::bNextClick() {
  switch (Page()) {
  case pgGeneral:
    bBack->setEnabled(true);
    if (cbScanNow->isChecked()) {
      ShowPage(pgFolders);
    } else {
      PrepareAccounts();
      ShowPage(pgFinish);
    }
    return;
  case pgFolders: {
    bBack->setEnabled(true);
    // The choice is fixed here; StartScan works on this copy and does not read the tree again.
    fFolders = CheckedFolders();
    // One IMAP folder among the chosen ones is enough for the extra page, unless the caller said
    // that IMAP does not matter.
    const bool imap = std::any_of(fFolders.begin(), fFolders.end(), [](TMailFolder *F) { return F->IsIMAP(); });
    if (imap && !fDontCareImap)
      ShowPage(pgIMAP);
    else
      StartScan();
    return;
  }
  case pgIMAP: StartScan(); return;
  case pgResults:
    // Scan-only mode ends here: the finds go into the history, and neither account flags nor
    // workplace settings are changed.
    if (fScanOnly) {
      ApplyResults();
      accept();
      return;
    }
    PrepareAccounts();
    ShowPage(pgFinish);
    return;
  case pgFinish: Finish(); return;
  default: return;
  }
}

void TAddrHistoryScanner::bBackClick() {
  switch (Page()) {
  case pgFinish:
    bNext->setText(Q(GetLngString(2718)));
    // The last page is reached by two ways, and the check box tells which: after a scan Back shows
    // its results, otherwise the general page.
    ShowPage(cbScanNow->isChecked() ? pgResults : pgGeneral);
    break;
  case pgResults:
    // Going back throws the scan's results away, so the user is asked first; refusing stays on the
    // page with the results intact.
    if (!AskOkCancel(GetLngString(2839))) return;
    // In scan-only mode ScanFinished had changed the button's caption, so the earlier one is put
    // back for the folder page.
    if (fScanOnly) bNext->setText(Q(GetLngString(2718)));
    fScanResults.reset();
    ShowPage(pgFolders);
    break;
  case pgFolders:
  case pgIMAP: ShowPage(pgGeneral); break;
  default: break;
  }
  if (Page() == pgGeneral || (fScanOnly && Page() == pgFolders)) bBack->setEnabled(false);
}

// Sets the progress page to its start state before the thread starts. Back is hidden and Next
// disabled so that no second scan can begin; ScanFinished brings them back.
void TAddrHistoryScanner::StartScan() {
  ShowPage(pgProgress);
  bBack->hide();
  bNext->setEnabled(false);
  pbAll->setRange(0, static_cast<int>(fFolders.size()));
  pbAll->setValue(0);
  pbFolders->setRange(0, 1);
  pbFolders->setValue(0);
  fCF = nullptr;
  // Values a real count does not have, so the first report writes the three labels even when its
  // totals are 0.
  fTotalMsgs = -1;
  fTotalCors = fTotalMLs = static_cast<std::size_t>(-1);
  // The radio button counts only if the IMAP page could have been offered; when the caller does
  // not care about IMAP the mode is 0.
  const int imapMode = rbDontScanIMAP->isChecked() && !fDontCareImap ? 2 : 0;
  QPointer<TAddrHistoryScanner> self(this);
  fThread = std::make_unique<TAddrHistoryScanThread>(
      fFolders, imapMode,
      [self](const TAddrHistoryScanProgress &P) {
        // The report is copied into the queued call, because the reference is not sure to live
        // until the window gets to it. The pointer is tested again at that point.
        QMetaObject::invokeMethod(
            self.data(), [self, P] { if (self) self->Progress(P); }, Qt::QueuedConnection);
      },
      [self] {
        QMetaObject::invokeMethod(
            self.data(), [self] { if (self) self->ScanFinished(); }, Qt::QueuedConnection);
      });
  fThread->Start();
}

// pbAll counts changes of folder: with 3 folders it goes to 1 at the first and shows 3 while the
// third is being scanned. The cap holds it there if another change is reported.
void TAddrHistoryScanner::Progress(const TAddrHistoryScanProgress &P) {
  if (P.CurFolder != fCF) {
    fCF = P.CurFolder;
    lbCurFolder->setText(fCF ? Q(fCF->FullDisplayName()) : QString());
    pbAll->setValue(std::min(pbAll->value() + 1, pbAll->maximum()));
  }
  // An empty folder gets a range of 0 to 1, since a QProgressBar with both ends at 0 turns into a
  // busy indicator.
  const int max = std::max(P.CurMsgCount, 1);
  if (pbFolders->maximum() != max) pbFolders->setRange(0, max);
  pbFolders->setValue(std::min(P.CurMsg, max));
  // Labels are rewritten when their number changes, not on each report.
  if (P.TotalMsgs != fTotalMsgs) {
    fTotalMsgs = P.TotalMsgs;
    lbMsgs->setText(QStringLiteral("Messages scanned: %1").arg(P.TotalMsgs));
  }
  if (P.TotalCors != fTotalCors) {
    fTotalCors = P.TotalCors;
    lbAddrs->setText(QStringLiteral("Correspondents found: %1").arg(P.TotalCors));
  }
  if (P.TotalMLs != fTotalMLs) {
    fTotalMLs = P.TotalMLs;
    lbLists->setText(QStringLiteral("Mailing lists found: %1").arg(P.TotalMLs));
  }
}

// Runs in the window's thread through the queue. The results must be taken after Wait, when the
// thread no longer works on them, and before the reset that destroys the thread object.
void TAddrHistoryScanner::ScanFinished() {
  if (!fThread) return;
  fThread->Wait();
  fScanResults = fThread->TakeResults();
  fThread.reset();
  if (fClosedByUser) {
    // The user had asked to close during the scan. Scanning is false by now, so this close passes
    // closeEvent without a second question.
    close();
    return;
  }
  if (!fScanResults) return;
  if (fScanOnly) bNext->setText(Q(GetLngString(2834)));
  bNext->setEnabled(true);
  bBack->show();
  bBack->setEnabled(true);
  fScanResults->CreateTimed();
  // Carriage returns in the language text become line feeds, which the label shows as line breaks.
  lbFinish->setText(
      Q(FormatW(GetLngString(2829), {static_cast<int>(fScanResults->Count())})).replace(QLatin1Char('\r'), QLatin1Char('\n')));
  ShowPage(pgResults);
  StartLabelTimer(100);
}

void TAddrHistoryScanner::StartLabelTimer(int Ms) { fLabelTimer->start(Ms); }

// Shows a number only if the limit is on and leaves something out. With 120 finds of which 45 are
// recent enough it says 45; if the limit takes in all 120, the text is the same as without a
// limit.
void TAddrHistoryScanner::UpdateAddCount() {
  fLabelTimer->stop();
  if (!fScanResults) {
    lbAddCount->clear();
    return;
  }
  const std::size_t n =
      fScanResults->CountAfter(ScanCutOff(NowLocal(), eTrackTime->value(), cbTrackTime->currentIndex()));
  if (cbTrackLimit->isChecked() && n < fScanResults->Count())
    lbAddCount->setText(Q(FormatW(GetLngString(2831), {static_cast<int>(n)})));
  else
    lbAddCount->setText(Q(GetLngString(2830)));
}

// Without results this does nothing, which lets Finish call it also when the scan was skipped. The
// cut-off is worked out afresh from the current time and passed along even with the limit off; the
// flag says whether it applies.
void TAddrHistoryScanner::ApplyResults() {
  if (!fScanResults) return;
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  ApplyScanResults(*GetMailHistory(), *fScanResults, cbTrackLimit->isChecked(),
                   ScanCutOff(NowLocal(), eTrackTime->value(), cbTrackTime->currentIndex()));
}

// Order matters: the finds go in first, then the tracking choices, and the settings are changed
// and stored before the history tabs refresh, so that the tabs meet the new state.
void TAddrHistoryScanner::Finish() {
  ApplyResults();
  std::vector<TPrefTrackedAccount> tracked;
  for (int i = 0; i < lUsers->count(); ++i) {
    QListWidgetItem *it = lUsers->item(i);
    // The "no accounts" line stands for no account and ends the list.
    if (!(it->flags() & Qt::ItemIsUserCheckable)) break;
    tracked.push_back({it->text().toStdU16String(), it->checkState() == Qt::Checked});
  }
  // If the preferences have installed a store function it gets the whole list and the accounts are
  // not touched here. Otherwise the flags are set directly, with the accounts looked up by name,
  // as the list keeps no pointers.
  if (auto &store = PrefPageHooks().StoreTrackedAccounts) {
    store(tracked);
  } else {
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (const TPrefTrackedAccount &a : tracked)
      for (TUser *U : UsersList())
        if (U && U->Name() == a.Name) U->SetBool(accv::AddressHistory, a.Tracked);
  }
  TWorkplaceSettings &W = WorkplaceSettings();
  W.AddressHistoryTrackIn = cbFromIn->isChecked();
  W.AddressHistoryTrackOut = cbFromOUt->isChecked();
  // The setup is done: the tab no longer offers it.
  W.AddressHistoryInvite = false;
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref));
  RefreshAddressHistoryTabs();
  accept();
}

void TAddrHistoryScanner::closeEvent(QCloseEvent *E) {
  if (!Scanning()) {
    TBasicForm::closeEvent(E);
    return;
  }
  if (!AskOkCancel(GetLngString(2827))) {
    E->ignore();
    return;
  }
  if (!fThread->Finished()) {
    // The window closes when the scan's end arrives.
    fClosedByUser = true;
    // The window stays open for now: ScanFinished waits for the thread, sees fClosedByUser and
    // calls close again.
    fThread->Stop();
    E->ignore();
    return;
  }
  TBasicForm::closeEvent(E);
}

// A modal call returns when the wizard has ended and deletes it here; a non-modal one returns at
// once and the window deletes itself. If a wizard is already visible, the arguments are ignored
// and that one keeps its mode.
void ShowAddrHistoryScanner(QWidget *Owner, bool DontCareImap, bool ScanOnly, bool Modal) {
  // One wizard at a time: an open one comes to the front instead.
  TAddrHistoryScanner *open = nullptr;
  ForEachBasicForm([&open](TBasicForm *F) {
    if (auto *S = qobject_cast<TAddrHistoryScanner *>(F); S && S->isVisible()) open = S;
  });
  if (open) {
    open->raise();
    open->activateWindow();
    return;
  }
  auto *W = TBasicForm::CreateForm<TAddrHistoryScanner>(Owner, DontCareImap, ScanOnly);
  if (Modal) {
    W->exec();
    delete W;
    return;
  }
  W->setAttribute(Qt::WA_DeleteOnClose);
  // accept ends the dialog with the finished signal, and turning that into close makes Finish go
  // the same delete-on-close way. The thread is gone by then, so closeEvent asks nothing.
  QObject::connect(W, &QDialog::finished, W, [W] { W->close(); });
  W->show();
}

namespace {

// Set during static initialisation. From the preferences the wizard runs scan-only and modal and
// without the IMAP page, over the modal dialog active when the hook is called.
[[maybe_unused]] const bool gScannerHooked = [] {
  PrefHistoryHooks().RunAddressScanWizard = [] {
    ShowAddrHistoryScanner(QApplication::activeModalWidget(), true, true, true);
  };
  // The new value is not used: the tabs are refreshed whether tracking was switched on or off.
  PrefHistoryHooks().AddressHistoryTrackingChanged = [](bool) { RefreshAddressHistoryTabs(); };
  return true;
}();

}  // namespace
