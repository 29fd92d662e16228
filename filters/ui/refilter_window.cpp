/*
 * Runs the filters again over whole folders or a handed selection of messages, with the choices
 * taken from check boxes that can be kept as named profiles. SetData prepares the window for a
 * user, SetAutoData fills it and starts at once. Start copies the boxes, then runs Work on a
 * second thread. The worker never touches widgets: it reports into a shared, reference counted
 * updater under its lock, and Display polls that updater on the UI thread. The worker's last
 * report makes Display call RunFinished, which joins the thread and turns OK into Close.
 */
#include "filters/ui/refilter_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "filters/msgactions/filter_actions.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/load_filters.h"
#include "msgbase/folder_actions.h"
#include "net/ui/log_view.h"

namespace {

// Values of a stored profile.
enum : std::int32_t {
  // These numbers are the keys under which profile values are stored, so renumbering one would
  // make existing profiles read the wrong value.
  pvName = 1801, pvIncoming = 1802, pvOutgoing = 1803, pvRead = 1804, pvReplied = 1805, pvManualOnly = 1806,
  pvLog = 1807, pvSelectedOnly = 1808, pvHotKey = 1809, pvFolderKind = 1810, pvAutoStart = 1811
};
// Reports of the run beyond those of the filter actions.
constexpr std::int32_t kTotalReport = 511;
// Shares the index space of UpdateInt with the filterv reports, so it must differ from all of
// them.
constexpr std::int32_t kWorkerFinished = 30484;

struct TKindDefaults {
  bool Incoming, Read, Replied, Outgoing, ManualOnly, Log;
};
// Indexed by fKind, so the rows must follow the numeric order of the rfk constants, and a further
// kind needs a row of its own. The columns are positional: the third row, for example, turns on
// just Outgoing and Log.
const TKindDefaults kDefaults[4] = {{false, true, true, false, false, true},
                                    {true, true, true, false, false, true},
                                    {false, false, false, true, false, true},
                                    {true, true, true, false, false, true}};

// Collects the live messages a folder walk hands over.
class TMHCollectFilter : public TMBaseDefLoadFilter {
public:
  // Lets every header through, so the choice falls to IsMessageOK, which can look at the message's
  // flags.
  bool IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &) override { return true; }
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &) override {
    return M && !(M->BaseFlags() & mmflag::Deleted);
  }
};

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

// ---- Updater

void TMHunterUpdater::UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) {
  std::lock_guard<std::mutex> l(CS);
  // Acted and done reports are increments and add up, while a total replaces the one before.
  // Indexes not handled here go to the base class and leave Changed alone.
  switch (AIndex) {
    case filterv::ActedCount: MsgTriggered += AValue; break;
    case filterv::DoneCount: MsgProcessed += AValue; break;
    case kTotalReport: MsgTotal = AValue; break;
    case kWorkerFinished: ++ThreadFinished; break;
    default: TTaskUpdater::UpdateInt(ATask, AIndex, AValue); return;
  }
  Changed = true;
}

void TMHunterUpdater::UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) {
  std::lock_guard<std::mutex> l(CS);
  // Lines are gathered with a line break after each until Display takes the whole text and splits
  // it again.
  if (AIndex == filterv::ResultLine) {
    LogText += AValue + u"\r\n";
    Changed = true;
    return;
  }
  TTaskUpdater::UpdateStr(ATask, AIndex, AValue);
}

// ---- Window

TMsgHunter::TMsgHunter(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(tr("Re-filter Messages"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto *top = new QVBoxLayout(this);
  fPages = new QStackedWidget(this);
  top->addWidget(fPages, 1);

  // This page has to be added first: the stack opens on index 0, and Start switches to index 1 for
  // the progress page.
  auto *start = new QWidget(fPages);
  auto *s = new QVBoxLayout(start);
  auto *profileRow = new QHBoxLayout();
  profileRow->addWidget(new QLabel(tr("&Profile"), start));
  cbProfile = new QComboBox(start);
  cbProfile->setEditable(true);
  // By default Enter in an editable box adds the typed text as an item. That would give the list a
  // row without an entry in fProfiles, which is looked up by row number.
  cbProfile->setInsertPolicy(QComboBox::NoInsert);
  profileRow->addWidget(cbProfile, 1);
  bSave = new QPushButton(tr("&Save"), start);
  bDelete = new QPushButton(tr("&Delete"), start);
  profileRow->addWidget(bSave);
  profileRow->addWidget(bDelete);
  s->addLayout(profileRow);
  cbAutoStart = new QCheckBox(tr("&Automatically start when this profile is called from a menu/hotkey"), start);
  s->addWidget(cbAutoStart);
  auto *sets = new QGroupBox(tr("Rule sets to apply"), start);
  auto *setsLayout = new QVBoxLayout(sets);
  cbIncoming = new QCheckBox(tr("&Incoming mail"), sets);
  cbOutgoing = new QCheckBox(tr("&Outgoing mail"), sets);
  cbRead = new QCheckBox(tr("&Read messages"), sets);
  cbReplied = new QCheckBox(tr("R&eplied messages"), sets);
  for (auto *b : {cbIncoming, cbOutgoing, cbRead, cbReplied}) setsLayout->addWidget(b);
  s->addWidget(sets);
  cbManualOnly = new QCheckBox(tr("&Manual filters only"), start);
  cbLog = new QCheckBox(tr("Log filtering results"), start);
  cbLog->setChecked(true);
  cbSelectedOnly = new QCheckBox(tr("Re-filter &selected messages only"), start);
  // Hidden until SetData brings messages; Start takes a hidden box as a run over the whole folder,
  // whatever its check state.
  cbSelectedOnly->hide();
  for (auto *b : {cbManualOnly, cbLog, cbSelectedOnly}) s->addWidget(b);
  s->addStretch(1);
  fPages->addWidget(start);

  auto *process = new QWidget(fPages);
  auto *p = new QVBoxLayout(process);
  lProgress = new QLabel(tr("Progress:"), process);
  pbProgress = new QProgressBar(process);
  p->addWidget(lProgress);
  p->addWidget(pbProgress);
  auto *counts = new QHBoxLayout();
  counts->addWidget(new QLabel(tr("Messages processed:"), process));
  lProcessed = new QLabel(QStringLiteral("0"), process);
  counts->addWidget(lProcessed);
  counts->addWidget(new QLabel(tr("Messages filtered:"), process));
  lFiltered = new QLabel(QStringLiteral("0"), process);
  counts->addWidget(lFiltered);
  p->addLayout(counts);
  lComplete = new QLabel(tr("Re-filtering complete"), process);
  QFont bold = lComplete->font();
  bold.setBold(true);
  lComplete->setFont(bold);
  lComplete->hide();
  p->addWidget(lComplete);
  eLog = new TPlainLogView(process);
  p->addWidget(eLog, 1);
  fPages->addWidget(process);

  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bHelp = new QPushButton(tr("Help"), this);
  for (auto *b : {bOK, bCancel, bHelp}) buttons->addWidget(b);
  top->addLayout(buttons);

  ConfirmDelete = [this](const std::u16string &Name) {
    return QMessageBox::question(this, windowTitle(), tr("OK to delete the profile named %1?").arg(Q(Name)),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  // One button for two roles: it starts the run, and after RunFinished has set fFinished it closes
  // the window.
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (fFinished)
      accept();
    else
      Start();
  });
  connect(bCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(bSave, &QPushButton::clicked, this, [this] { SaveProfile(); });
  connect(bDelete, &QPushButton::clicked, this, [this] { DeleteProfile(); });
  // Fires only on a user's choice, not on setCurrentIndex, which is why FillProfiles applies the
  // default profile itself.
  connect(cbProfile, &QComboBox::activated, this, [this](int I) { ChooseProfile(I); });
  // Also fires when code changes the list, so fProfiles must be brought up to date before each
  // change to the box: the handler indexes it with the current row.
  connect(cbProfile, &QComboBox::editTextChanged, this, [this] { UpdateProfileButtons(); });
  fDisplayTimer.setInterval(200);
  connect(&fDisplayTimer, &QTimer::timeout, this, [this] { Display(); });
}

// The worker uses fMsgs and fUpdater through this object, so it is told to stop and joined before
// either is released. Destroying a thread that is still joinable would end the program.
TMsgHunter::~TMsgHunter() {
  if (fUpdater) fUpdater->StopFlag = 1;
  if (fThread.joinable()) fThread.join();
  for (TMailMessage *M : fMsgs) M->DecUse();
  if (fUpdater) fUpdater->DecUse();
}

void TMsgHunter::SetData(TMailFolder *AFolder, const std::vector<TMailMessage *> &AMsgs) {
  fFolder = AFolder;
  // Each message is held by a use count, which is given back in Start when the whole folder is
  // run, otherwise in the destructor.
  for (TMailMessage *M : AMsgs) {
    M->IncUse();
    fMsgs.push_back(M);
  }
  TUser *u = AFolder ? AFolder->User : nullptr;
  const bool inbox = u && AFolder == u->Inbox;
  // The Inbox has no kind of its own: it counts as rfkOther and is told apart by the inbox flag.
  // So the Inbox gets incoming, read and replied, another plain folder only read and replied, Junk
  // only incoming, and Sent only outgoing.
  fKind = !AFolder ? rfkNone : u && AFolder == u->Junk ? rfkJunk : u && AFolder == u->SentBox ? rfkSent : rfkOther;
  setWindowTitle(AFolder ? tr("Re-filter mail of %1").arg(Q(AFolder->DisplayName())) : tr("Re-filter Messages"));
  // The folder's preset.
  cbIncoming->setChecked(inbox || fKind == rfkJunk || fKind == rfkNone);
  cbOutgoing->setChecked(fKind == rfkSent);
  cbRead->setChecked(inbox || fKind == rfkOther || fKind == rfkNone);
  cbReplied->setChecked(cbRead->isChecked());
  if (fKind == rfkOther && !inbox) cbIncoming->setChecked(false);
  cbSelectedOnly->setVisible(!AMsgs.empty());
  // A single message is often just the current one, so the box is offered but left off; two or
  // more messages turn it on.
  cbSelectedOnly->setChecked(AMsgs.size() > 1);
  FillProfiles();
}

// Builds the list so that row i of the box is fProfiles[i], an order the other profile methods
// rely on. Row 0 is the default for the folder kind, and the named profiles follow, sorted by name
// without regard to case. Without a configuration database only the temporary default is listed.
void TMsgHunter::FillProfiles() {
  fProfiles.clear();
  std::vector<TMsgHunterProfile *> stored;
  if (TConfigDB *db = GetConfigDB()) stored = db->MHunterProfiles();
  std::sort(stored.begin(), stored.end(), [](TMsgHunterProfile *a, TMsgHunterProfile *b) {
    return QString::localeAwareCompare(Q(a->Name()).toLower(), Q(b->Name()).toLower()) < 0;
  });
  TMsgHunterProfile *ownDefault = nullptr;
  for (TMsgHunterProfile *P : stored) {
    // A profile without a name is the default of one folder kind. The first one matching this
    // folder is used; the rest are left out of the list.
    if (P->Name().empty()) {
      if (P->GetInt(pvFolderKind) == fKind && !ownDefault) ownDefault = P;
      continue;
    }
    fProfiles.push_back(P);
  }
  if (!ownDefault) {
    // A temporary default profile of the folder kind, stored only when saved.
    fTempDefault = std::make_unique<TMsgHunterProfile>();
    const TKindDefaults &d = kDefaults[fKind];
    fTempDefault->SetInt(pvFolderKind, fKind);
    fTempDefault->SetBool(pvIncoming, d.Incoming);
    fTempDefault->SetBool(pvRead, d.Read);
    fTempDefault->SetBool(pvReplied, d.Replied);
    fTempDefault->SetBool(pvOutgoing, d.Outgoing);
    fTempDefault->SetBool(pvManualOnly, d.ManualOnly);
    fTempDefault->SetBool(pvLog, d.Log);
    fTempDefault->SetBool(pvSelectedOnly, cbSelectedOnly->isChecked());
    ownDefault = fTempDefault.get();
  }
  // fProfiles is complete before the box is touched, because adding the first item already changes
  // the edit text and calls UpdateProfileButtons.
  fProfiles.insert(fProfiles.begin(), ownDefault);
  cbProfile->clear();
  for (TMsgHunterProfile *P : fProfiles) cbProfile->addItem(P->Name().empty() ? Q(DefaultProfileName()) : Q(P->Name()));
  cbProfile->setCurrentIndex(0);
  // A stored profile takes over the boxes; the temporary one leaves the preset.
  if (ownDefault != fTempDefault.get()) ApplyProfile(ownDefault);
  UpdateProfileButtons();
}

// Leaves cbSelectedOnly as it is, since that box depends on the messages given to SetData.
void TMsgHunter::ApplyProfile(TMsgHunterProfile *P) {
  if (!P) return;
  cbIncoming->setChecked(P->GetBool(pvIncoming));
  cbOutgoing->setChecked(P->GetBool(pvOutgoing));
  cbRead->setChecked(P->GetBool(pvRead));
  cbReplied->setChecked(P->GetBool(pvReplied));
  cbManualOnly->setChecked(P->GetBool(pvManualOnly));
  cbLog->setChecked(P->GetBool(pvLog));
  cbAutoStart->setChecked(P->GetBool(pvAutoStart));
}

void TMsgHunter::WriteProfile(TMsgHunterProfile *P) {
  P->SetBool(pvIncoming, cbIncoming->isChecked());
  P->SetBool(pvOutgoing, cbOutgoing->isChecked());
  P->SetBool(pvRead, cbRead->isChecked());
  P->SetBool(pvReplied, cbReplied->isChecked());
  P->SetBool(pvManualOnly, cbManualOnly->isChecked());
  P->SetBool(pvLog, cbLog->isChecked());
  P->SetBool(pvSelectedOnly, cbSelectedOnly->isChecked());
  P->SetBool(pvAutoStart, cbAutoStart->isChecked());
}

void TMsgHunter::ChooseProfile(int Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= fProfiles.size()) return;
  ApplyProfile(fProfiles[static_cast<std::size_t>(Index)]);
  UpdateProfileButtons();
}

// The current row stays put while the user types, so the row counts only if the text still equals
// its item. On the default row Save works but Delete and auto start are off. With a new name such
// as "Work" typed in, Save and auto start are on and Delete stays off, as there is nothing stored
// to delete.
void TMsgHunter::UpdateProfileButtons() {
  const int i = cbProfile->currentIndex();
  const QString typed = cbProfile->currentText().trimmed();
  const bool listed = i >= 0 && typed == cbProfile->itemText(i);
  TMsgHunterProfile *P = listed ? fProfiles[static_cast<std::size_t>(i)] : nullptr;
  const bool named = P && !P->Name().empty();
  bDelete->setEnabled(named);
  cbAutoStart->setEnabled(named || (!P && !typed.isEmpty() && typed != Q(DefaultProfileName())));
  bSave->setEnabled(!typed.isEmpty());
}

// Overwrites the listed profile if the text still names it, otherwise creates a new one under the
// typed name. Without a database a listed profile changes in memory only, and a new name is
// ignored.
void TMsgHunter::SaveProfile() {
  TConfigDB *db = GetConfigDB();
  const int i = cbProfile->currentIndex();
  const QString typed = cbProfile->currentText().trimmed();
  const bool listed = i >= 0 && typed == cbProfile->itemText(i);
  if (listed) {
    TMsgHunterProfile *P = fProfiles[static_cast<std::size_t>(i)];
    WriteProfile(P);
    if (!db) return;
    // The row must point at the stored item before the temporary object is freed, or it would be
    // left with a dangling pointer.
    if (P == fTempDefault.get()) {
      // The temporary default becomes a stored one.
      fProfiles[static_cast<std::size_t>(i)] = static_cast<TMsgHunterProfile *>(db->UpdateItem(P));
      fTempDefault.reset();
    } else {
      db->UpdateItem(P);
    }
    return;
  }
  if (typed.isEmpty() || typed == Q(DefaultProfileName()) || !db) return;
  // Lives only for this call, so the list gets the item that UpdateItem answers, never this
  // object's address.
  TMsgHunterProfile P;
  P.SetName(typed.toStdU16String());
  WriteProfile(&P);
  auto *stored = static_cast<TMsgHunterProfile *>(db->UpdateItem(&P));
  if (!stored) return;
  // The entry goes in before its row for the sake of the text handler. New profiles land at the
  // end and are sorted in at the next FillProfiles.
  fProfiles.push_back(stored);
  cbProfile->addItem(typed);
  cbProfile->setCurrentIndex(cbProfile->count() - 1);
  UpdateProfileButtons();
}

// Works on the current row and doesn't compare the typed text; UpdateProfileButtons does that by
// disabling the button when they differ. Default profiles have no name and can't be deleted.
void TMsgHunter::DeleteProfile() {
  const int i = cbProfile->currentIndex();
  if (i < 0) return;
  TMsgHunterProfile *P = fProfiles[static_cast<std::size_t>(i)];
  if (P->Name().empty() || !ConfirmDelete(P->Name())) return;
  // P is not used from here on; its entry leaves fProfiles before the row does, so the text
  // handler finds both in step.
  if (TConfigDB *db = GetConfigDB()) db->RemoveItem(P);
  fProfiles.erase(fProfiles.begin() + i);
  cbProfile->removeItem(i);
  // Removing the row would leave a neighbour selected. An empty text matches no item, so Delete is
  // disabled and a second click can't hit that neighbour.
  cbProfile->setEditText(QString());
  UpdateProfileButtons();
}

void TMsgHunter::SetAutoData(TFolderRefilterOptions AOptions, const std::vector<TMailFolder *> &AFolders,
                             std::vector<TFilterRef> CustomFilters) {
  // Without folders nothing is shown or started.
  if (AFolders.empty()) return;
  fCustomFilters = std::move(CustomFilters);
  std::vector<TMailFolder *> all;
  // Adds a folder ahead of its subfolders and skips null and repeated ones, so a parent and its
  // child both given with froSubfolders are each filtered once.
  std::function<void(TMailFolder *)> add = [&](TMailFolder *F) {
    if (!F || std::find(all.begin(), all.end(), F) != all.end()) return;
    all.push_back(F);
    if (AOptions.Has(froSubfolders))
      for (int i = 0; i < F->Count(); ++i) add(F->GetSubfolder(i));
  };
  for (TMailFolder *F : AFolders) add(F);
  fFolders = all;
  fFolder = all.front();
  cbIncoming->setChecked(AOptions.Has(froIncoming));
  cbRead->setChecked(AOptions.Has(froRead));
  cbReplied->setChecked(AOptions.Has(froReplied));
  cbOutgoing->setChecked(AOptions.Has(froOutgoing));
  if (AOptions.Has(froSmallProgress)) {
    eLog->hide();
    bHelp->hide();
  }
  fAutoClose = AOptions.Has(froAutoClose);
  fAutoRun = true;
  // A hidden run works the same way, since the display timer doesn't need a visible window.
  if (!AOptions.Has(froHideProgress)) show();
  Start();
}

void TMsgHunter::Start() {
  // A window makes one run only: a live thread blocks a second start, and fFinished does so after
  // the thread was joined.
  if (fThread.joinable() || fFinished) return;
  fPages->setCurrentIndex(1);
  // The disabled button also marks a run in progress; CancelClick and closeEvent read it that way.
  bOK->setEnabled(false);
  lProcessed->setText(QStringLiteral("0"));
  lFiltered->setText(QStringLiteral("0"));
  fUpdater = new TMHunterUpdater();
  fUpdater->IncUse();
  // Copied on the UI thread because the worker must not read widgets. The order is that of the
  // template's fields, not of kDefaults.
  fTemplate = {cbIncoming->isChecked(), cbOutgoing->isChecked(), cbRead->isChecked(),
               cbReplied->isChecked(),  cbManualOnly->isChecked(), cbLog->isChecked()};
  // isHidden tells whether the box itself was hidden, so the test also holds when the window was
  // never shown. Work prefers fFolders to fMsgs, so filling it selects the folder walk.
  if (!cbSelectedOnly->isChecked() || cbSelectedOnly->isHidden()) {
    // The whole folder: the worker walks it.
    for (TMailMessage *M : fMsgs) M->DecUse();
    fMsgs.clear();
    if (fFolders.empty() && fFolder) fFolders.push_back(fFolder);
  }
  // The worker's own use of the updater, taken before the thread starts and given back as its last
  // act.
  fUpdater->IncUse();
  fThread = std::thread([this] {
    // An exception leaving a thread function would end the program, and the finish report below
    // would not be sent.
    try {
      Work();
    } catch (...) {
      // The run ends as a finished one; the filter actions log their own faults.
    }
    // Sent however Work ended: without it Display would poll on and OK would stay disabled.
    fUpdater->UpdateInt(nullptr, kWorkerFinished, 1);
    fUpdater->DecUse();
  });
  fDisplayTimer.start();
}

// Runs on the worker thread. Folders are scanned and filtered one at a time, so a stop request
// takes effect between them; a selection goes to the filters directly.
void TMsgHunter::Work() {
  TMHunterUpdater *U = fUpdater;
  auto filterStep = [&](const std::vector<TMailMessage *> &Msgs) {
    U->UpdateInt(nullptr, kTotalReport, static_cast<std::int64_t>(Msgs.size()));
    std::map<TMailFolder *, std::vector<TMailMessage *>> byFolder;
    // An action is created for the class of one folder, so the messages are split by folder first.
    // Those without a folder share the null key and get the standard class.
    for (TMailMessage *M : Msgs) byFolder[M->Folder].push_back(M);
    for (auto &[folder, list] : byFolder) {
      if (U->CheckStop()) return;
      auto A = CreateMsgAction(u"filter.manual", folder ? folder->FolderClassID() : fcidStandard);
      if (!A) continue;
      A->SetBool(filterv::ManualOnly, fTemplate.ManualOnly);
      A->SetBool(filterv::AccountLog, fTemplate.Log);
      A->SetBool(filterv::Incoming, fTemplate.Incoming);
      A->SetBool(filterv::Replied, fTemplate.Replied);
      A->SetBool(filterv::Read, fTemplate.Read);
      A->SetBool(filterv::Outgoing, fTemplate.Outgoing);
      // The run takes over the list and frees it.
      if (!fCustomFilters.empty()) A->SetPtr(filterv::FilterList, new std::vector<TFilterRef>(fCustomFilters));
      for (TMailMessage *M : list) A->AddMsg(M);
      A->SetUpdater(U);
      A->MainAction();
      A->SetUpdater(nullptr);
    }
  };
  if (!fFolders.empty()) {
    for (TMailFolder *F : fFolders) {
      if (U->CheckStop()) break;
      auto *c = new TMHCollectFilter();
      // This use keeps the collector, and the list read below, alive after the scan has ended.
      c->IncUse();
      TDataContainer params;
      params.SetPtr(kScanFilterLoadFilterValue, c);
      // The scan fills the list while it runs, so it must be over before the list is read.
      if (auto run = RunFolderAction("scan.filter", &params, {F})) run->Wait();
      // Gives messages without a folder the one being walked, so that filterStep groups them under
      // it.
      for (TMailMessage *M : c->Msgs)
        if (!M->Folder) M->Folder = F;
      if (!U->CheckStop() && !c->Msgs.empty()) filterStep(c->Msgs);
      c->DecUse();
    }
  } else if (!fMsgs.empty()) {
    filterStep(fMsgs);
  }
}

// Called every 200 ms on the UI thread. It holds the updater's lock while it copies the counters
// and empties the log text, so no line is lost or shown twice.
void TMsgHunter::Display() {
  if (!fUpdater) return;
  bool finished = false;
  {
    std::lock_guard<std::mutex> l(fUpdater->CS);
    lFiltered->setText(QLocale().toString(static_cast<qlonglong>(fUpdater->MsgTriggered)));
    lProcessed->setText(QLocale().toString(static_cast<qlonglong>(fUpdater->MsgProcessed)));
    // The bar takes int values, so a total of 3000000000 is cut to 2147483647. A total of 0 gives
    // the range 0 to 0, which Qt shows as a busy bar.
    pbProgress->setMaximum(static_cast<int>(std::min<std::int64_t>(fUpdater->MsgTotal, 0x7fffffff)));
    // QProgressBar ignores a value above its maximum, so the count is capped to let the bar fill
    // up.
    pbProgress->setValue(static_cast<int>(std::min<std::int64_t>(fUpdater->MsgProcessed, pbProgress->maximum())));
    if (!fUpdater->LogText.empty()) {
      // Breaks at the end are cut so that they add no empty line: "a\r\nb\r\n" becomes "a\r\nb"
      // and gives the lines "a" and "b", the last one appended after the loop.
      std::u16string text = fUpdater->LogText;
      fUpdater->LogText.clear();
      while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
      std::u16string line;
      for (char16_t c : text) {
        if (c == u'\r') continue;
        if (c == u'\n') {
          eLog->AppendLine(line);
          line.clear();
        } else {
          line += c;
        }
      }
      eLog->AppendLine(line);
    }
    fUpdater->Changed = false;
    // Read under the same lock as the log. The finish is the worker's last report, so once it is
    // seen all log text has been taken over.
    finished = fUpdater->ThreadFinished > 0;
  }
  if (finished && !fFinished) RunFinished();
}

void TMsgHunter::RunFinished() {
  fFinished = true;
  fDisplayTimer.stop();
  // The worker has already sent its last report, so this waits only for the thread function to
  // return.
  if (fThread.joinable()) fThread.join();
  bOK->setText(tr("&Close"));
  bOK->setEnabled(true);
  bOK->setDefault(true);
  bCancel->setEnabled(false);
  pbProgress->hide();
  lProgress->hide();
  lComplete->show();
  if (fAutoClose) QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
}

// During a run this only asks the worker to stop. The base class reject is named in full because
// the plain call would come straight back here.
void TMsgHunter::CancelClick() {
  if (fUpdater) fUpdater->StopFlag = 1;
  // Before a run the window goes; during one it stays until the worker ends.
  if (bOK->isEnabled() && !fFinished) QDialog::reject();
}

// Escape reaches a dialog through reject, so it follows the same rules as the Cancel button.
void TMsgHunter::reject() { CancelClick(); }

// Closing is refused while OK is disabled, but the stop request stands, so the window can be
// closed once the worker has ended.
void TMsgHunter::closeEvent(QCloseEvent *Event) {
  if (fUpdater) fUpdater->StopFlag = 1;
  if (bOK->isEnabled())
    Event->accept();
  else
    Event->ignore();
}
