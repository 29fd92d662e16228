/*
 * Runs the window for backup, restore and synchronisation as a sequence of pages steered by
 * fAction. OKClick moves forward, CancelStep moves back, and both offer the click to the
 * synchronisation first. A backup or restore gathers its choices from the pages and hands them to
 * a worker thread through StartWorker. The worker reports to the message target fWnd, WMBckProcess
 * handles the reports on the window's side, and FinishOperation shows the end. While fThread is
 * set the window cannot close, and the stop and go events let the user halt the worker. An
 * automatic backup fills the same pages from a preset and presses OK itself when the window is
 * shown.
 */
#include "backup/ui/backup_centre.h"
#include "backup/ui/backup_centre_sync.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "backup/archive_header.h"
#include "backup/backup_thread.h"
#include "backup/backup_writer.h"
#include "backup/restore_selection.h"
#include "backup/restore_thread.h"
#include "backup/settings_payloads.h"
#include "dialogs/password_prompts.h"
#include "config/config_db.h"
#include "config/store_files.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/login_dlg.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_filters.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "msgbase/login_accounts.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "platform/utf.h"
#include "templates/template_processor.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The help topic of the window.
constexpr std::intptr_t kCentreHelpTopic = 14053;
std::u16string U16(const QString &S) { return S.toStdU16String(); }
std::u16string Trimmed(const QLineEdit *E) { return U16(E->text().trimmed()); }

// The centres open now (one at a time in practice; a list keeps it honest).
std::vector<TBackupCentre *> &OpenCentres() {
  static std::vector<TBackupCentre *> list;
  return list;
}

// The folder the file choosers start in, remembered while the program runs.
std::u16string &ChooserFolder() {
  static std::u16string dir;
  return dir;
}

// The save and open dialogs of the archive files with the table's filter
// ("text|mask|text|mask").
QString QtFilter() {
  const std::u16string f = GetLngString(1205);
  QStringList parts = Q(f).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
  return out.join(QStringLiteral(";;"));
}

// The texts of the restore's questions and ends.
constexpr int kMsgAskCancelRestore = 6660;
constexpr int kMsgCancellingRestore = 6661;
constexpr int kMsgRestoreWithErrors = 6662;

std::vector<std::u16string> RunOpenFilesDialog(QWidget *Owner, int Title, const std::u16string &Initial) {
  const QStringList chosen =
      QFileDialog::getOpenFileNames(Owner, Q(GetLngString(Title)), Q(Initial.empty() ? ChooserFolder() : Initial),
                                    QtFilter());
  std::vector<std::u16string> out;
  for (const QString &f : chosen) out.push_back(U16(f));
  // The folder of the first file is remembered for the next dialog; a cancelled dialog leaves the
  // old one.
  if (!chosen.isEmpty()) ChooserFolder() = U16(QFileInfo(chosen.front()).absolutePath());
  return out;
}

// The line of an archive on the Restore page: its file name, its date (the
// file's time when the header has none) and its comment.
QString ArchiveLine(TStringContainer &Header, const std::u16string &Path) {
  const QFileInfo info(Q(Path));
  const std::string stamp = Header.GetItem(4);
  QDateTime when;
  // The digit test and the limit of 11 characters keep std::stoll from throwing on a damaged
  // header. "1700000000" is read as seconds since the epoch, while an empty, signed or longer
  // stamp falls back to the file's time.
  if (!stamp.empty() && stamp.find_first_not_of("0123456789") == std::string::npos && stamp.size() < 12)
    when = QDateTime::fromSecsSinceEpoch(std::stoll(stamp));
  else
    when = info.lastModified();
  QString line = info.fileName() + QStringLiteral("  ") + when.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
  const QString comment = QString::fromUtf8(Header.GetItem(13)).trimmed();
  if (!comment.isEmpty()) line += QStringLiteral("  ") + comment;
  return line;
}

// Returns an empty name on cancel, which the browse handlers take as no change.
std::u16string RunFileDialog(QWidget *Owner, int Title, const std::u16string &Initial, bool Save) {
  const QString start = Q(Initial.empty() ? ChooserFolder() : Initial);
  QString chosen = Save ? QFileDialog::getSaveFileName(Owner, Q(GetLngString(Title)), start, QtFilter())
                        : QFileDialog::getOpenFileName(Owner, Q(GetLngString(Title)), start, QtFilter());
  if (chosen.isEmpty()) return {};
  // The suffix is added only when saving, so "mine" becomes "mine.plk"; when opening, the name
  // must stay that of the existing file.
  if (Save && QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".plk");
  ChooserFolder() = U16(QFileInfo(chosen).absolutePath());
  return U16(chosen);
}

QLabel *ValueLabel(const char *Name) {
  auto *l = new QLabel(QStringLiteral("0M Bytes"));
  l->setObjectName(Name);
  QFont f = l->font();
  f.setBold(true);
  // A font sized in pixels reports a point size of -1, and enlarging that would give an invalid
  // size.
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 1);
  l->setFont(f);
  return l;
}

// The books to back up as a check list, the chosen ones ticked.
bool RunBookChooser(QWidget *Owner, const std::vector<TAddressBook *> &Offered, std::vector<TAddressBook *> &Chosen) {
  QDialog d(Owner);
  d.setObjectName("BookChooser");
  d.setWindowTitle(QObject::tr("Address Books"));
  auto *l = new QVBoxLayout(&d);
  auto *list = new TXTVCheckListBox;
  l->addWidget(list);
  for (TAddressBook *b : Offered) {
    const int i = list->AddItem(b->fName, b);
    // A book in Chosen that is not among the offered ones gets no row, so it drops out of the
    // result when OK is pressed.
    list->SetItemCheck(i, std::find(Chosen.begin(), Chosen.end(), b) != Chosen.end());
  }
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  auto *ok = new QPushButton(QObject::tr("&OK"));
  ok->setDefault(true);
  auto *cancel = new QPushButton(QObject::tr("Cancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  l->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  if (d.exec() != QDialog::Accepted) return false;
  std::vector<TObject *> ticked;
  list->GetChecks(&ticked);
  Chosen.clear();
  for (TObject *o : ticked)
    if (auto *b = dynamic_cast<TAddressBook *>(o)) Chosen.push_back(b);
  return true;
}

// Carries three facts about a box in order: it exists, it is ticked, it is enabled. A null pointer
// gives the default value, which is how the deleted attachment boxes reach the option building.
TOptionCheck CheckOf(const QCheckBox *B) {
  if (!B) return {};
  return {true, B->isChecked(), B->isEnabled()};
}

}  // namespace

TBackupCentre::TBackupCentre(std::uint32_t Mode, QWidget *Owner)
    : QDialog(Owner), fMode(Mode), fFldSets([](bool AutoCreate) {
        // The configuration is looked up at each call rather than kept, and without one the folder
        // sets get a null store.
        TConfigDB *db = GetConfigDB();
        return db ? db->FolderSets(AutoCreate) : nullptr;
      }) {
  setObjectName("BackupCentre");
  setWindowTitle(tr("Maintenance Centre"));
  setModal(true);
  // The dialogs are reached through replaceable functions. Callers test them for being empty
  // before use, and an empty path or false from them means the user cancelled.
  ChooseBackupFile = [this](const std::u16string &Initial) { return RunFileDialog(this, 1206, Initial, true); };
  ChooseBaseArchive = [this](const std::u16string &Initial) { return RunFileDialog(this, 1204, Initial, false); };
  ChooseRestoreFiles = [this](const std::u16string &Initial) { return RunOpenFilesDialog(this, 1203, Initial); };
  ChooseBooks = [this](const std::vector<TAddressBook *> &Offered, std::vector<TAddressBook *> &Chosen) {
    return RunBookChooser(this, Offered, Chosen);
  };
  AskCreateAccount = [this](const std::u16string &Name, bool &ApplyFurther) {
    TConfirmationRequest r;
    r.Caption = U16(windowTitle());
    r.Message = FormatLngMessage(1182, {Name});
    r.CheckText = GetLngString(1183);
    r.Check = &ApplyFurther;
    r.Flags = kConfirmWithCheckBox | MB_YESNOCANCEL | MB_ICONQUESTION;
    // fWnd is read when the question is asked, so it does not matter that the message target is
    // allocated further down in the constructor.
    r.Owner = fWnd;
    const int answer = ShowConfirmationDlg(r);
    // Yes creates the account and No skips it; any other answer cancels the whole restore.
    return answer == IDYES ? caCreate : answer == IDNO ? caSkip : caCancel;
  };
  AskName = [this](int Caption, int Prompt, std::u16string &Name) {
    return InputStringDlg(fWnd, GetLngString(Caption), GetLngString(Prompt), 0, Name);
  };

  auto *top = new QVBoxLayout(this);
  Tabs = new QTabBar(this);
  Tabs->setObjectName("BookTabs");
  Tabs->setDrawBase(true);
  top->addWidget(Tabs);
  Book = new QStackedWidget(this);
  Book->setObjectName("Book");
  top->addWidget(Book, 1);

  // The pages must exist before the code below them runs: the store check deletes or connects
  // boxes of the backup page, MakeupABList writes its label and ShowStartPage selects a page by
  // pointer.
  BuildBackupPage();
  BuildRestorePage();
  BuildSyncPages();
  BuildAccountPage();
  BuildFolderPage();
  BuildProgressPage();

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bOK = new QPushButton(tr("&OK"));
  bOK->setObjectName("bOK");
  bOK->setDefault(true);
  bCancel = new QPushButton(tr("Cancel"));
  bCancel->setObjectName("bCancel");
  auto *bHelp = new QPushButton(tr("Help"));
  bHelp->setObjectName("bHelp");
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  top->addLayout(buttons);
  connect(bHelp, &QPushButton::clicked, this, [] { OpenHelp(HELP_CONTEXT, kCentreHelpTopic); });
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });

  tmUpdate = new QTimer(this);
  // The timer refreshes the drive figures every two seconds. It is only configured here;
  // StartWorker starts it and EndWorker stops it.
  tmUpdate->setInterval(2000);
  connect(tmUpdate, &QTimer::timeout, this, [this] { UpdateDriveInfo(); });

  // The order of the three tabs must match the tags array in SetTabs, which addresses them by
  // index.
  Tabs->addTab(tr("Backup"));
  Tabs->addTab(tr("Restore"));
  Tabs->addTab(tr("Synchronise"));

  // Worker reports arrive as messages to this target, whose return value is the answer for a
  // report that was sent and not posted.
  fWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_BACKUP_REPORT) return WMBckProcess(M);
    return 0;
  });

  // The address book window's default book and its certificate books.
  if (TAddrWindowData *data = AddrWindow(); data && data->DefaultBook) {
    // The default book leads the list, and the loop skips it so that it is not backed up twice.
    AddrBooks.push_back(data->DefaultBook);
    for (TAddressBook *b : data->AddrBooks())
      if (b != data->DefaultBook && IsCABook(*b)) AddrBooks.push_back(b);
  }
  // The attachment boxes belong to an unencrypted store; with the encrypted
  // one, the only kind this program writes, they go and the attachment
  // options stay off.
  if (IsStoreEncrypted()) {
    delete cbBackAttach;
    // The pointers are cleared along with the boxes, because CheckOf and PresetAutoBackup
    // recognise a missing box by null.
    cbBackAttach = nullptr;
    delete cbStoreAttBodies;
    cbStoreAttBodies = nullptr;
  } else {
    // Storing attachments in the bodies makes sense only when attachments are backed up, so the
    // second box follows the first, starting with its present state.
    cbStoreAttBodies->setEnabled(cbBackAttach->isChecked());
    connect(cbBackAttach, &QCheckBox::toggled, cbStoreAttBodies, &QWidget::setEnabled);
  }
  MakeupABList();
  ShowStartPage();
  // Registered once the window is complete, so a walk over the open centres cannot meet a
  // half-built one.
  OpenCentres().push_back(this);
  resize(520, 420);
}

// The order matters: the worker has to end before the events, the synchronisation and the message
// target it may use are taken away. Password fields are wiped on the way.
TBackupCentre::~TBackupCentre() {
  std::erase(OpenCentres(), this);
  WipePasswordEdit(ePsw);
  WipePasswordEdit(ePswCfm);
  WipePasswordEdit(eRestorePsw);
  if (fThread) {
    // A window that goes while its worker runs stops it and waits.
    if (fStopEvent) fStopEvent->SetEvent();
    // The go event is set after the stop event, so a worker held by an open question wakes up and
    // finds the stop request instead of waiting forever.
    if (fGoEvent) fGoEvent->SetEvent();
    fThread->Terminate();
    fThread->WaitFor();
    fThread.reset();
  }
  // The synchronisation's signal and data files go with the window.
  fSync.reset();
  WipePasswordEdit(eSyncPassPhrase);
  // Released after the worker has ended, since the worker was given this handle for its reports.
  DeallocateMessageTarget(fWnd);
  // Item 27 is emptied in the remaining headers here, just as RemoveArchiveClick empties it for a
  // single one.
  for (auto &a : fArchives) a->SetItem(27, "");
}

void TBackupCentre::BuildBackupPage() {
  tsBackup = new QWidget;
  tsBackup->setObjectName("tsBackup");
  auto *l = new QGridLayout(tsBackup);
  l->addWidget(new QLabel(tr("Backup file:")), 0, 0);
  eBackFile = new QLineEdit;
  eBackFile->setObjectName("eBackFile");
  // The path fields are read-only, so their text comes from the choosers, the preset or the
  // numbered name derived from a base archive, and not from typing.
  eBackFile->setReadOnly(true);
  l->addWidget(eBackFile, 0, 1);
  bBrowseBack = new QPushButton(tr("Browse..."));
  bBrowseBack->setObjectName("bBrowseBack");
  l->addWidget(bBrowseBack, 0, 2);
  l->addWidget(new QLabel(tr("Comment:")), 1, 0);
  eBackComment = new QLineEdit;
  eBackComment->setObjectName("eBackComment");
  l->addWidget(eBackComment, 1, 1, 1, 2);

  auto *method = new QGroupBox(tr("Backup method"));
  method->setObjectName("gbBackMethod");
  auto *ml = new QGridLayout(method);
  rbBackNormal = new QRadioButton(tr("&Standard"));
  rbBackNormal->setObjectName("rbBackNormal");
  rbBackNormal->setChecked(true);
  rbBackUpdate = new QRadioButton(tr("Create an &Update to existing archive:"));
  rbBackUpdate->setObjectName("rbBackUpdate");
  eBackOld = new QLineEdit;
  eBackOld->setObjectName("eBackOld");
  eBackOld->setReadOnly(true);
  bBrowseBackOld = new QPushButton(tr("Browse..."));
  bBrowseBackOld->setObjectName("bBrowseBackOld");
  ml->addWidget(rbBackNormal, 0, 0, 1, 2);
  ml->addWidget(rbBackUpdate, 1, 0, 1, 2);
  ml->addWidget(eBackOld, 2, 0);
  ml->addWidget(bBrowseBackOld, 2, 1);
  l->addWidget(method, 2, 0, 1, 3);
  // The base archive's field and button are usable only for an update. The two radio buttons
  // exclude each other, so watching the update button covers both directions.
  const auto methodChanged = [this] {
    eBackOld->setEnabled(rbBackUpdate->isChecked());
    bBrowseBackOld->setEnabled(rbBackUpdate->isChecked());
  };
  connect(rbBackUpdate, &QRadioButton::toggled, this, methodChanged);
  // No toggled signal comes for the starting state, so the handler is run once by hand.
  methodChanged();

  auto *what = new QGroupBox(tr("What to back up"));
  auto *wl = new QVBoxLayout(what);
  // Makes a named, preset check box and adds it to the group's column; the object names let the
  // boxes be found by name.
  const auto box = [wl](const char *Name, const QString &Text, bool On) {
    auto *b = new QCheckBox(Text);
    b->setObjectName(Name);
    b->setChecked(On);
    wl->addWidget(b);
    return b;
  };
  cbBackAccount = box("cbBackAccount", tr("Account Properties"), true);
  cbBackMsg = box("cbBackMsg", tr("Folders with Messages"), true);
  auto *addrRow = new QHBoxLayout;
  cbBackAddr = new QCheckBox(tr("&Address Books"));
  cbBackAddr->setObjectName("cbBackAddr");
  cbBackAddr->setChecked(true);
  lbAddrBooks = new QLabel;
  lbAddrBooks->setObjectName("lbAddrBooks");
  bBackAddr = new QPushButton(tr("Choose..."));
  bBackAddr->setObjectName("bBackAddr");
  addrRow->addWidget(cbBackAddr);
  addrRow->addWidget(lbAddrBooks, 1);
  addrRow->addWidget(bBackAddr);
  connect(bBackAddr, &QPushButton::clicked, this, [this] { BackAddrClick(); });
  wl->addLayout(addrRow);
  cbBackPrefs = box("cbBackPrefs", tr("Global Options"), true);
  cbBackAttach = box("cbBackAttach", tr("A&ttachment Files"), true);
  cbStoreAttBodies = box("cbStoreAttBodies", tr("Store external attachments in message bodies"), false);
  cbSelFolders = box("cbSelFolders", tr("Let me specify the folder list"), false);
  l->addWidget(what, 3, 0, 1, 3);
  l->setRowStretch(4, 1);
  connect(bBrowseBack, &QPushButton::clicked, this, [this] { BrowseBackClick(); });
  connect(bBrowseBackOld, &QPushButton::clicked, this, [this] { BrowseBackOldClick(); });
  Book->addWidget(tsBackup);
}

// Builds two pages: the archive list with the restore options, and the folder tree that appears
// only when the user asks to choose folders. Their widgets are filled later by AddArchive and
// FillRestoreFolders.
void TBackupCentre::BuildRestorePage() {
  tsRestore = new QWidget;
  tsRestore->setObjectName("tsRestore");
  auto *l = new QGridLayout(tsRestore);
  auto *label = new QLabel(tr("&Archives to restore from:"));
  l->addWidget(label, 0, 0, 1, 2);
  lArchives = new QListWidget;
  lArchives->setObjectName("lArchives");
  label->setBuddy(lArchives);
  l->addWidget(lArchives, 1, 0, 3, 1);
  bAddArchive = new QPushButton(tr("A&dd..."));
  bAddArchive->setObjectName("bAddArchive");
  bRemoveArchive = new QPushButton(tr("&Remove"));
  bRemoveArchive->setObjectName("bRemoveArchive");
  l->addWidget(bAddArchive, 1, 1);
  l->addWidget(bRemoveArchive, 2, 1);
  auto *pswLabel = new QLabel(tr("Archive &password:"));
  eRestorePsw = new QLineEdit;
  eRestorePsw->setObjectName("eRestorePsw");
  eRestorePsw->setEchoMode(QLineEdit::Password);
  pswLabel->setBuddy(eRestorePsw);
  auto *psw = new QHBoxLayout;
  psw->addWidget(pswLabel);
  psw->addWidget(eRestorePsw, 1);
  l->addLayout(psw, 4, 0, 1, 2);
  auto *what = new QGroupBox(tr("What to restore"));
  auto *wl = new QVBoxLayout(what);
  const auto box = [wl](const char *Name, const QString &Text) {
    auto *b = new QCheckBox(Text);
    b->setObjectName(Name);
    b->setChecked(true);
    wl->addWidget(b);
    return b;
  };
  cbRestAccount = box("cbRestAccount", tr("Account Properties"));
  cbRestMsg = box("cbRestMsg", tr("Folders with Messages"));
  cbRestAddr = box("cbRestAddr", tr("Address Books"));
  cbRestPrefs = box("cbRestPrefs", tr("Global Options"));
  cbRestSelFolders = box("cbRestSelFolders", tr("Let me specify the folder list"));
  cbRestSelFolders->setChecked(false);
  l->addWidget(what, 5, 0, 1, 2);
  l->setRowStretch(3, 1);
  l->setColumnStretch(0, 1);
  // The current row is -1 when nothing is selected, and Remove is disabled then.
  const auto removable = [this] { bRemoveArchive->setEnabled(lArchives->currentRow() >= 0); };
  connect(lArchives, &QListWidget::currentRowChanged, this, removable);
  removable();
  connect(bAddArchive, &QPushButton::clicked, this, [this] { AddArchiveClick(); });
  connect(bRemoveArchive, &QPushButton::clicked, this, [this] { RemoveArchiveClick(); });
  Book->addWidget(tsRestore);

  tsRestoreFolders = new QWidget;
  tsRestoreFolders->setObjectName("tsRestoreFolders");
  auto *fl = new QVBoxLayout(tsRestoreFolders);
  auto *folderLabel = new QLabel(tr("Please select &Folders:"));
  fl->addWidget(folderLabel);
  twRestoreFolders = new QTreeWidget;
  twRestoreFolders->setObjectName("twRestoreFolders");
  twRestoreFolders->setHeaderHidden(true);
  folderLabel->setBuddy(twRestoreFolders);
  fl->addWidget(twRestoreFolders, 1);
  // Kept for PlaceSetRow, which moves the shared row of folder sets into this layout.
  fRestoreFolderPageLayout = fl;
  auto *row = new QHBoxLayout;
  auto *all = new QPushButton(tr("Select &All"));
  all->setObjectName("bSelectAllRestoreFolders");
  auto *none = new QPushButton(tr("&Deselect All"));
  none->setObjectName("bUnSelectAllRestoreFolders");
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch();
  fl->addLayout(row);
  const auto checkAll = [this](bool On) {
    // Setting the account nodes is enough: they are tristate parents, so Qt passes a full tick or
    // untick down to their folders.
    for (int i = 0; i < twRestoreFolders->topLevelItemCount(); ++i)
      twRestoreFolders->topLevelItem(i)->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
  };
  connect(all, &QPushButton::clicked, this, [checkAll] { checkAll(true); });
  connect(none, &QPushButton::clicked, this, [checkAll] { checkAll(false); });
  Book->addWidget(tsRestoreFolders);
}

// Builds one tree from the listed archives for the ticked accounts. Folders that occur in several
// archives share a node, and everything starts ticked. The accounts must be chosen first, because
// they form the top level.
void TBackupCentre::FillRestoreFolders() {
  LoadFldSets();
  twRestoreFolders->clear();
  const std::vector<std::u16string> chosen = ChosenRestoreAccounts();
  // A folder's item holds its key; a folder the archive names only as the
  // parent of another holds none.
  const auto childNamed = [](QTreeWidgetItem *Parent, const QString &Name) -> QTreeWidgetItem * {
    // An existing child of that name is reused, so the paths "Work\A" and "Work\B" give one Work
    // node with two children.
    for (int i = 0; i < Parent->childCount(); ++i)
      if (Parent->child(i)->text(0) == Name) return Parent->child(i);
    auto *item = new QTreeWidgetItem(Parent, {Name});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Checked);
    return item;
  };
  for (const std::u16string &account : chosen) {
    auto *top = new QTreeWidgetItem(twRestoreFolders, {Q(ArchiveAccountCaption(account))});
    top->setFlags(top->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    top->setCheckState(0, Qt::Checked);
    for (const auto &a : fArchives)
      for (const TArchiveFolder &f : ReadArchiveFolderNames(*a)) {
        // An archive can hold more accounts than the chosen ones, so folders of other accounts are
        // passed over.
        if (CompareTextW(f.Account, account) != 0) continue;
        QTreeWidgetItem *node = top;
        // Empty parts are skipped, so a leading or doubled backslash does not create a nameless
        // node.
        for (const QString &part : Q(f.Path).split(QLatin1Char('\\'), Qt::SkipEmptyParts))
          node = childNamed(node, part);
        // A folder with an empty path ends at the account's own node, which must stay without a
        // key so that the walks do not take it for a folder.
        if (node != top) node->setData(0, Qt::UserRole, Q(RestoreFolderKey(f)));
      }
  }
  twRestoreFolders->expandAll();
}

void TBackupCentre::ForEachRestoreFolderNode(
    const std::function<void(QTreeWidgetItem *, const std::u16string &)> &Visit) const {
  // The walk goes depth first and calls Visit for a node before its children. SetupFolderSet
  // depends on that order. Nodes without a key are not reported, but their children still are.
  const std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *Item) {
    const QString key = Item->data(0, Qt::UserRole).toString();
    if (!key.isEmpty()) Visit(Item, U16(key));
    for (int i = 0; i < Item->childCount(); ++i) walk(Item->child(i));
  };
  for (int i = 0; i < twRestoreFolders->topLevelItemCount(); ++i) walk(twRestoreFolders->topLevelItem(i));
}

// Null stands for no restriction, the same value StartRestore passes when the folder page was not
// used. With three folders and one unticked the result lists two keys; with none unticked it is
// null. An empty list, on the contrary, means that every folder was unticked.
std::unique_ptr<std::vector<std::u16string>> TBackupCentre::RestoreFolderSelection() const {
  auto keys = std::make_unique<std::vector<std::u16string>>();
  bool all = true;
  ForEachRestoreFolderNode([&](QTreeWidgetItem *Item, const std::u16string &Key) {
    // A folder whose sub-folders are ticked in part is restored itself.
    if (Item->checkState(0) != Qt::Unchecked)
      keys->push_back(Key);
    else
      all = false;
  });
  if (all) keys.reset();
  return keys;
}

// Returns true only when the archive was added. It refuses an archive already listed, one that
// cannot be opened or read, and one whose header lacks the required mark. The header is kept in
// fArchives for the restore, so the file's header is not read again here.
bool TBackupCentre::AddArchive(const std::u16string &Path) {
  std::error_code ec;
  // The path is normalised so that "/a/x/../b.plk" and "/a/b.plk" count as the same archive. If
  // that fails, the path is compared as it was given.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(Utf16ToUtf8(Path), ec);
  const std::u16string full = ec ? Path : Utf8ToUtf16(canonical.string());
  // Item 24 of a header holds the archive's full path in UTF-8; a duplicate is refused without a
  // message.
  for (const auto &a : fArchives)
    if (Utf8ToUtf16(a->GetItem(24)) == full) return false;
  std::unique_ptr<TStringContainer> header;
  try {
    TDosStream s(full, foRead);
    std::u16string password = U16(eRestorePsw->text());
    header = ReadArchiveHeader(s, full, password, akBackup, fWnd);
    WipeSecret(password);
  } catch (const std::exception &) {
    ErrorBox(FormatLngText(GetLngString(262), {full}));
    return false;
  }
  // The reader said why it could not read the header.
  if (!header) return false;
  // A header without "+" in item 28 is turned down with a message, even though it could be read.
  if (header->GetItem(28) != "+") {
    ErrorBox(FormatLngMessage(1174, {full}));
    return false;
  }
  lArchives->addItem(ArchiveLine(*header, full));
  lArchives->item(lArchives->count() - 1)->setToolTip(Q(full));
  // The list widget and fArchives grow together at the end, since row numbers are used as indexes
  // into fArchives.
  fArchives.push_back(std::move(header));
  lArchives->setCurrentRow(lArchives->count() - 1);
  // A new archive may offer kinds of data the earlier ones lacked, so the option boxes are worked
  // out afresh.
  UpdateRestoreOptions();
  return true;
}

void TBackupCentre::UpdateRestoreOptions() {
  // A box is open when some listed archive holds what it restores.
  const auto anyHas = [this](std::int32_t Id) {
    // Items 20 to 23 hold "+" for account properties, global options, address books and messages.
    // If one archive of three has "+" in item 22, the address book box is enabled.
    return std::any_of(fArchives.begin(), fArchives.end(), [Id](const auto &a) { return a->GetItem(Id) == "+"; });
  };
  cbRestAccount->setEnabled(anyHas(20));
  cbRestPrefs->setEnabled(anyHas(21));
  cbRestAddr->setEnabled(anyHas(22));
  cbRestMsg->setEnabled(anyHas(23));
  // Choosing folders is of use only where messages can be restored.
  cbRestSelFolders->setEnabled(cbRestMsg->isEnabled());
}

void TBackupCentre::AddArchiveClick() {
  if (!ChooseRestoreFiles) return;
  // Each file is tried on its own, so one refused archive does not keep the others from being
  // added.
  for (const std::u16string &f : ChooseRestoreFiles({})) AddArchive(f);
}

// The row number is checked against fArchives before it is used as an index, which also covers an
// empty list with row -1.
void TBackupCentre::RemoveArchiveClick() {
  const int row = lArchives->currentRow();
  if (row < 0 || row >= static_cast<int>(fArchives.size())) return;
  fArchives[static_cast<std::size_t>(row)]->SetItem(27, "");
  fArchives.erase(fArchives.begin() + row);
  // takeItem hands the item over to the caller, who has to delete it.
  delete lArchives->takeItem(row);
}

std::vector<std::u16string> TBackupCentre::ArchivePaths() const {
  std::vector<std::u16string> out;
  for (const auto &a : fArchives) out.push_back(Utf8ToUtf16(a->GetItem(24)));
  return out;
}

// The account page serves both directions. The password fields belong to protecting a new archive,
// so a restore hides them; its own password was entered on the archive page.
void TBackupCentre::SetAccountPageRoad(bool Backup) {
  lbAccounts->setText(Backup ? tr("Accounts to back up:") : tr("Accounts to restore:"));
  for (QWidget *w : std::initializer_list<QWidget *>{cbPassword, lbPassword, ePsw, lbCfmPassword, ePswCfm})
    w->setVisible(Backup);
}

// Collects the accounts of the listed archives into fRestoreNames and shows one row for each. The
// rows and fRestoreNames must stay in the same order, because ChosenRestoreAccounts finds a name
// by its row.
void TBackupCentre::ShowRestoreAccounts() {
  fRestoreNames.clear();
  for (const auto &a : fArchives) MergeAccountNames(fRestoreNames, ArchiveAccountNames(*a));
  // Sorting comes before the rows are added; sorting afterwards would attach the ticks to the
  // wrong names.
  SortArchiveAccounts(fRestoreNames);
  lAccounts->Clear();
  // The accounts the installation has are ticked.
  for (const std::u16string &n : fRestoreNames) {
    // The row carries no object, as an account in the archive may not exist here yet. The caption
    // can differ from the stored name, so the text is not used to find the account either.
    const int i = lAccounts->AddItem(ArchiveAccountCaption(n), nullptr);
    lAccounts->SetItemCheck(i, FindUserByName(n) != nullptr);
  }
  if (lAccounts->Count() > 0) lAccounts->SetItemIndex(0);
  // The state is set before a possible direct StartRestore, which looks at it to decide whether a
  // folder selection applies.
  fAction = bckRestoreSelect;
  SetAccountPageRoad(false);
  SetTabs(false);
  // Archives without accounts restore at once.
  if (fRestoreNames.empty()) {
    StartRestore();
    return;
  }
  ShowPage(tsSelect);
  lAccounts->setFocus();
}

// Reads the ticks by row and returns the names as the archives store them. The loop stops at the
// shorter of list and names, so neither is read past its end.
std::vector<std::u16string> TBackupCentre::ChosenRestoreAccounts() const {
  std::vector<std::u16string> chosen;
  for (int i = 0; i < lAccounts->Count() && i < static_cast<int>(fRestoreNames.size()); ++i)
    if (lAccounts->GetItemCheck(i)) chosen.push_back(fRestoreNames[static_cast<std::size_t>(i)]);
  return chosen;
}

// Creates the chosen accounts that this installation lacks. False means the restore must not
// start, because the user cancelled or an account could not be made. On true, Skipped names the
// accounts the user did not want created.
bool TBackupCentre::MakeMissingAccounts(const std::vector<std::u16string> &Chosen,
                                        std::vector<std::u16string> &Skipped) {
  std::vector<std::u16string> missing;
  for (const std::u16string &n : Chosen)
    if (!FindUserByName(n)) missing.push_back(n);
  if (missing.empty()) return true;
  TUser *login = LoginUser();
  const bool slave = login && TAccountSettings(*login).Get_Slave();
  // The decision for all missing names is taken before the first account is created, so a cancel
  // at the second question leaves nothing behind. Without a question function the answer is to
  // skip.
  const auto decided = DecideMissingAccounts(
      missing, fMode == kCentreModeWizardRestore, UsersList().empty(), slave,
      AskCreateAccount ? AskCreateAccount : [](const std::u16string &, bool &) { return caSkip; });
  if (!decided) return false;
  std::vector<TUser *> made;
  for (const std::u16string &n : missing) {
    if (std::find(decided->begin(), decided->end(), n) == decided->end()) {
      Skipped.push_back(n);
      continue;
    }
    TUser *U = CreateRestoreAccount(n, uptPop);
    if (!U) {
      // Accounts created before the failure are stored all the same, so they remain in the account
      // list although the restore stops.
      StoreRestoreAccounts(made);
      ErrorBox(FormatLngMessage(1181, {n}));
      return false;
    }
    made.push_back(U);
  }
  StoreRestoreAccounts(made);
  return true;
}

// Gathers the choices and starts the restore worker. Any early return leaves fAction on the page's
// state, so the user can correct the choice and press OK again.
void TBackupCentre::StartRestore() {
  const std::vector<std::u16string> chosen = ChosenRestoreAccounts();
  // Without an account and without the books and options there is nothing to do.
  if (chosen.empty() && !cbRestAddr->isChecked() && !cbRestPrefs->isChecked()) return;
  std::vector<std::u16string> skipped;
  if (!MakeMissingAccounts(chosen, skipped)) return;
  // The same option building serves the backup. A restore passes no attachment boxes, and sets the
  // encrypted argument to true and the update argument to false.
  const TBackupOptions options = BackupRoadOptions(
      {CheckOf(cbRestAccount), CheckOf(cbRestMsg), CheckOf(cbRestAddr), CheckOf(cbRestPrefs)}, {}, true, false);
  std::vector<std::u16string> restored;
  // Skipped accounts are taken out here. If A, B and C were chosen and B was skipped, only A and C
  // are restored.
  for (const std::u16string &n : chosen)
    if (std::find(skipped.begin(), skipped.end(), n) == skipped.end()) restored.push_back(n);
  const auto map = RestoreAccountMap(fRestoreNames, restored, FindUserByName);
  // The folder selection depends on fAction, so it has to be read before the state changes to
  // progress below.
  auto folders = fAction == bckRestoreFolderSelect ? RestoreFolderSelection() : nullptr;
  std::vector<const TUserWrap *> users;
  for (const auto &w : map) users.push_back(w.get());
  std::vector<TStringContainer *> list;
  // The worker is given plain pointers to the headers, while fArchives goes on owning them.
  for (const auto &a : fArchives) list.push_back(a.get());

  fAction = bckRestoreProgress;
  StartWorker(std::make_unique<TRestoreThread>(fWnd, nullptr, list, users, options, std::move(folders)),
              GetLngString(1184), GetDefaultMailDir());
}

// The common start of a worker. It shows the progress page, gives the worker fresh stop and go
// events and takes ownership of it. The caller sets fAction beforehand, because cancelling during
// the run is decided by that state.
void TBackupCentre::StartWorker(std::unique_ptr<TBckProcessThread> Worker, const std::u16string &Title,
                                const std::u16string &Target) {
  lProgressTitle->setText(Q(Title));
  TargetPath = Target;
  // The figures are filled at once with the new target, since the timer fires only after its first
  // two seconds.
  UpdateDriveInfo();
  ShowPage(tsProgress);
  // The stop event starts unset and the go event set, so the worker runs freely until
  // AskCancelProcess holds it.
  fStopEvent = std::make_unique<TPellamEvent>(true, false);
  fGoEvent = std::make_unique<TPellamEvent>(true, true);
  fCloseAuthorized = false;
  // Both events have to be in place before Start, as the worker may look at them immediately.
  Worker->StopEvent = fStopEvent.get();
  Worker->GoEvent = fGoEvent.get();
  fThread = std::move(Worker);
  fThread->Start();
  tmUpdate->start();
  // OK has no meaning during the run; EndWorker enables it again.
  bOK->setEnabled(false);
}

// Builds the page where accounts are ticked, for a backup as well as for a restore.
// SetAccountPageRoad adapts its label and password fields to the direction.
void TBackupCentre::BuildAccountPage() {
  tsSelect = new QWidget;
  tsSelect->setObjectName("tsSelect");
  auto *l = new QGridLayout(tsSelect);
  lbAccounts = new QLabel(tr("Accounts to back up:"));
  lbAccounts->setObjectName("lbAccounts");
  l->addWidget(lbAccounts, 0, 0, 1, 2);
  lAccounts = new TXTVCheckListBox;
  lAccounts->setObjectName("lAccounts");
  l->addWidget(lAccounts, 1, 0, 1, 2);
  bSelectAll = new QPushButton(tr("&Select all"));
  bSelectAll->setObjectName("bSelectAll");
  bUnselectAll = new QPushButton(tr("&Deselect all"));
  bUnselectAll->setObjectName("bUnselectAll");
  auto *sel = new QHBoxLayout;
  sel->addWidget(bSelectAll);
  sel->addWidget(bUnselectAll);
  sel->addStretch();
  l->addLayout(sel, 2, 0, 1, 2);
  connect(bSelectAll, &QPushButton::clicked, this, [this] { lAccounts->SetAllChecks(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { lAccounts->SetAllChecks(false); });
  cbPassword = new QCheckBox(tr("Protect the archive with a password"));
  cbPassword->setObjectName("cbPassword");
  l->addWidget(cbPassword, 3, 0, 1, 2);
  lbPassword = new QLabel(tr("&Password:"));
  ePsw = new QLineEdit;
  ePsw->setObjectName("ePsw");
  ePsw->setEchoMode(QLineEdit::Password);
  lbPassword->setBuddy(ePsw);
  lbCfmPassword = new QLabel(tr("&Confirm password:"));
  ePswCfm = new QLineEdit;
  ePswCfm->setObjectName("ePswCfm");
  ePswCfm->setEchoMode(QLineEdit::Password);
  lbCfmPassword->setBuddy(ePswCfm);
  l->addWidget(lbPassword, 4, 0);
  l->addWidget(ePsw, 4, 1);
  l->addWidget(lbCfmPassword, 5, 0);
  l->addWidget(ePswCfm, 5, 1);
  connect(cbPassword, &QCheckBox::toggled, this, [this] { SetPasswordControls(); });
  SetPasswordControls();
  Book->addWidget(tsSelect);
}

// Builds the folder page of the backup together with the row of folder sets. The row is created
// once and shared with the restore's folder page, so both work on the same combo box and the same
// chosen set.
void TBackupCentre::BuildFolderPage() {
  tsFolders = new QWidget;
  tsFolders->setObjectName("tsFolders");
  auto *l = new QVBoxLayout(tsFolders);
  auto *label = new QLabel(tr("Please select &Folders:"));
  l->addWidget(label);
  xtFolders = new TXTreeView;
  xtFolders->setObjectName("xtFolders");
  xtFolders->SetColumns(NewFolderTreeColumns());
  xtFolders->Columns().Add(0, 300);
  xtFolders->Core().SetCheckboxes(true);
  // Header sorting is switched off, so the folders keep the order in which FillFolderTree adds
  // them.
  xtFolders->Core().SetOptions(xtFolders->Core().Options() & ~(xtoHeaderClickSort | xtoMultiSort));
  label->setBuddy(xtFolders);
  // The set row serves the folder page and the restore's folder page: it
  // moves to the page that is shown (PlaceSetRow).
  fSetRow = new QWidget;
  auto *sets = new QHBoxLayout(fSetRow);
  sets->setContentsMargins(0, 0, 0, 0);
  auto *setLabel = new QLabel(tr("&Predefined set:"));
  cbFldSet = new QComboBox;
  cbFldSet->setObjectName("cbFldSet");
  setLabel->setBuddy(cbFldSet);
  bNewFldSet = new QPushButton(tr("&New..."));
  bNewFldSet->setObjectName("bNewFldSet");
  bDelFldSet = new QPushButton(tr("&Delete"));
  bDelFldSet->setObjectName("bDelFldSet");
  bRenameFldSet = new QPushButton(tr("&Rename"));
  bRenameFldSet->setObjectName("bRenameFldSet");
  bSaveFldSet = new QPushButton(tr("&Save"));
  bSaveFldSet->setObjectName("bSaveFldSet");
  // These three act on a chosen set and stay disabled until FldSetChange or LoadFldSets finds one.
  for (QPushButton *b : {bDelFldSet, bRenameFldSet, bSaveFldSet}) b->setEnabled(false);
  sets->addWidget(setLabel);
  sets->addWidget(cbFldSet, 1);
  for (QPushButton *b : {bNewFldSet, bDelFldSet, bRenameFldSet, bSaveFldSet}) sets->addWidget(b);
  l->addWidget(fSetRow);
  fFolderPageLayout = l;
  // The activated signal comes only from a choice by the user. Code that moves the index itself,
  // as after adding or deleting a set, has to call FldSetChange.
  connect(cbFldSet, &QComboBox::activated, this, [this] { FldSetChange(); });
  connect(bNewFldSet, &QPushButton::clicked, this, [this] { NewFldSetClick(); });
  connect(bDelFldSet, &QPushButton::clicked, this, [this] { DelFldSetClick(); });
  connect(bRenameFldSet, &QPushButton::clicked, this, [this] { RenameFldSetClick(); });
  connect(bSaveFldSet, &QPushButton::clicked, this, [this] { SaveFldSetClick(); });
  l->addWidget(xtFolders, 1);
  auto *row = new QHBoxLayout;
  bSelectAllFolders = new QPushButton(tr("Select &All"));
  bSelectAllFolders->setObjectName("bSelectAllFolders");
  bUnSelectAllFolders = new QPushButton(tr("&Deselect All"));
  bUnSelectAllFolders->setObjectName("bUnSelectAllFolders");
  cbIncludeSubFolders = new QCheckBox(tr("&Include subfolders"));
  cbIncludeSubFolders->setObjectName("cbIncludeSubFolders");
  row->addWidget(bSelectAllFolders);
  row->addWidget(bUnSelectAllFolders);
  row->addStretch();
  row->addWidget(cbIncludeSubFolders);
  l->addLayout(row);
  const auto checkAll = [this](bool On) {
    TXTVNodes &nodes = xtFolders->Nodes();
    // The callback visits the nodes one by one and sets each tick directly, so it does not rely on
    // a parent passing its state down.
    nodes.ForEach([&nodes, On](TObject *, std::int32_t Node, TObject *, bool &) { nodes.SetChecked(Node, On); });
    xtFolders->viewport()->update();
  };
  connect(bSelectAllFolders, &QPushButton::clicked, this, [checkAll] { checkAll(true); });
  connect(bUnSelectAllFolders, &QPushButton::clicked, this, [checkAll] { checkAll(false); });
  Book->addWidget(tsFolders);
}

// The tree is rebuilt from the accounts ticked now, so going back, changing them and pressing OK
// again gives the right folders but loses earlier folder ticks.
void TBackupCentre::FillFolders() {
  LoadFldSets();
  std::vector<TObject *> ticked;
  lAccounts->GetChecks(&ticked);
  FillFolderTree(xtFolders->Nodes(), ticked);
  fFoldersFilled = true;
}

// Fills the tree with one node for each account that is open and has folders, and below it the
// account's folder hierarchy. Everything starts ticked, so leaving the page untouched selects all
// folders shown.
void FillFolderTree(TXTVNodes &nodes, const std::vector<TObject *> &Accounts) {
  nodes.BeginUpdate();
  nodes.Clear();
  // A std::function is used because the lambda has to call itself for the subfolders.
  const std::function<void(std::int32_t, TMailFolder *)> add = [&](std::int32_t Parent, TMailFolder *F) {
    // A virtual folder is left out together with everything below it.
    if (!F || F->IsVirtual()) return;
    const std::int32_t n = nodes.Add(Parent, F);
    nodes.SetCheckbox(n, true);
    nodes.SetChecked(n, true);
    for (int i = 0; i < F->Count(); ++i) add(n, F->GetSubfolder(i));
  };
  for (TObject *o : Accounts) {
    auto *U = dynamic_cast<TUser *>(o);
    // An account whose access password was not given is kept out, as in FillAccountList.
    if (!U || !U->Folders || !U->OKPassword()) continue;
    const std::int32_t n = nodes.Add(0, U);
    nodes.SetCheckbox(n, true);
    nodes.SetChecked(n, true);
    for (int i = 0; i < U->Folders->Count(); ++i) add(n, U->Folders->GetSubfolder(i));
  }
  nodes.ExpandAll(true);
  nodes.EndUpdate();
}

std::unique_ptr<TFolderIDList> TBackupCentre::GetFolderSelection() {
  auto list = std::make_unique<TFolderIDList>();
  std::vector<TObject *> checked;
  xtFolders->Nodes().GetCheckedList(&checked);
  std::vector<TMailFolder *> folders;
  // The ticked account nodes are dropped by the cast; only folders enter the list.
  for (TObject *o : checked)
    if (auto *f = dynamic_cast<TMailFolder *>(o)) folders.push_back(f);
  list->FillFromList(folders);
  list->fSubFolders = cbIncludeSubFolders->isChecked();
  return list;
}

// The sets are loaded and put into the combo box once, however often a folder page is opened. Each
// entry carries its set's number as data, because the displayed text has a space added and the
// position may differ from the number.
void TBackupCentre::LoadFldSets() {
  if (!fFldSets.Loaded()) {
    fFldSets.Load();
    for (const TStoredFolderSet &set : fFldSets.Sets()) cbFldSet->addItem(Q(set.Name + u" "), set.Number);
    // Qt selects the first entry added to an empty combo box, so the selection is cleared to avoid
    // showing a set that was not applied.
    cbFldSet->setCurrentIndex(-1);
  }
  bDelFldSet->setEnabled(cbFldSet->currentIndex() >= 0 && !fFldSets.Sets().empty());
}

// Applies a stored set to whichever folder tree is on show. If none of the set's folders can be
// found here, the ticks stay as they were and only the subfolder box changes.
void TBackupCentre::SetupFolderSet(const std::u16string &Folders, bool SubFolders) {
  TFolderIDList list;
  list.SetText(Folders);
  std::vector<TMailFolder *> folders;
  // The list can yield null entries for folders that are not found, hence the tests in the loops
  // below.
  list.GetFolderList(folders, false);
  std::vector<TObject *> objects;
  for (TMailFolder *f : folders)
    if (f) objects.push_back(f);
  if (!objects.empty() && RestoreTreeShown()) {
    // The archive's folders: a node is ticked when its path is one of the
    // set's folders, and each folder ticks one node. A parent is set before
    // its children, which then take their own state.
    std::vector<std::u16string> names;
    for (TMailFolder *f : folders)
      if (f) names.push_back(f->FullUserNameSearchable());
    TShadowFolderChecker checker(names);
    // Unticking the account nodes clears the whole tree, so ticks from an earlier set do not
    // remain.
    for (int i = 0; i < twRestoreFolders->topLevelItemCount(); ++i)
      twRestoreFolders->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    ForEachRestoreFolderNode([&](QTreeWidgetItem *Item, const std::u16string &Key) {
      Item->setCheckState(0, checker.CheckShadow(Key) ? Qt::Checked : Qt::Unchecked);
    });
  } else if (!objects.empty()) {
    xtFolders->Nodes().SetCheckedList(objects, true);
    xtFolders->viewport()->update();
  }
  cbIncludeSubFolders->setChecked(SubFolders);
}

// Brings the tree and the buttons into line with the combo box. A set is applied only when its
// number differs from fLastFldSet, so picking the same one again keeps the user's changes to the
// ticks. Number -1 means no set and disables the buttons.
void TBackupCentre::FldSetChange() {
  const int number = cbFldSet->currentIndex() >= 0 ? cbFldSet->currentData().toInt() : -1;
  if (number != fLastFldSet)
    if (const TStoredFolderSet *set = fFldSets.ByNumber(number)) SetupFolderSet(set->Folders, set->SubFolders);
  fLastFldSet = number;
  for (QPushButton *b : {bDelFldSet, bRenameFldSet, bSaveFldSet}) b->setEnabled(number >= 0);
}

// Asks until the name is usable or the user gives up. Surrounding blanks are removed, an empty
// name asks again, and a taken one gives an error and an empty field. For a rename, the unchanged
// name returns false like a cancel, so it is not reported as taken by the set itself.
bool TBackupCentre::AskSetName(int Caption, int Prompt, std::u16string &Name, const std::u16string &Unchanged) {
  while (true) {
    if (!AskName || !AskName(Caption, Prompt, Name)) return false;
    Name = TrimW(Name);
    if (Name.empty()) continue;
    if (!Unchanged.empty() && Name == Unchanged) return false;
    if (!fFldSets.NameTaken(Name)) return true;
    ErrorBox(FormatLngText(GetLngString(3023), {Name}));
    Name.clear();
  }
}

// Gives the ticked folders as the text a set stores, from the backup's tree or the restore's,
// whichever is shown.
std::u16string TBackupCentre::CheckedFolderListText() {
  if (!RestoreTreeShown()) return GetFolderSelection()->Text();
  // Over the archive's folders a set keeps the local folders of the ticked
  // nodes' paths; a folder this installation lacks is left out.
  std::vector<TMailFolder *> folders;
  TUser *root = RootUser();
  ForEachRestoreFolderNode([&](QTreeWidgetItem *Item, const std::u16string &Key) {
    // Only fully ticked nodes count here. RestoreFolderSelection also accepts partly ticked ones,
    // so a parent with one unticked subfolder is restored but not saved into the set.
    if (root && Item->checkState(0) == Qt::Checked)
      if (TMailFolder *f = root->FindFolder(Key)) folders.push_back(f);
  });
  TFolderIDList list;
  list.FillFromList(folders);
  list.fSubFolders = cbIncludeSubFolders->isChecked();
  return list.Text();
}

// Stores the present ticks as a new set under a proposed name the user may change.
void TBackupCentre::NewFldSetClick() {
  std::u16string name = fFldSets.ProposedName();
  if (!AskSetName(3021, 3022, name, {})) return;
  const TStoredFolderSet &set = fFldSets.Add(name, CheckedFolderListText(), cbIncludeSubFolders->isChecked());
  // A new set goes to the end of the list until the window opens again.
  fLastFldSet = set.Number;
  cbFldSet->addItem(Q(set.Name + u" "), set.Number);
  cbFldSet->setCurrentIndex(cbFldSet->count() - 1);
  // fLastFldSet already holds the new number, so this call only enables the buttons and does not
  // apply the set to the tree it was taken from.
  FldSetChange();
}

// Deletes the chosen set after a question. Deleting renumbers the sets, so the numbers held in the
// combo box have to be corrected as well.
void TBackupCentre::DelFldSetClick() {
  const TStoredFolderSet *set = fFldSets.ByNumber(fLastFldSet);
  const int index = cbFldSet->currentIndex();
  if (!set || index < 0) return;
  if (!AskOkCancel(FormatLngText(GetLngString(3025), {set->Name}))) return;
  // Copied now, because the pointer must not be used once the set is deleted.
  const int number = set->Number;
  // The highest number is found before the deletion. With sets 0 to 3 and number 1 deleted, the
  // entry holding 3 is changed to 1; if 3 itself is deleted, no entry changes.
  const int last = [this] {
    int n = -1;
    for (const TStoredFolderSet &s : fFldSets.Sets()) n = std::max(n, s.Number);
    return n;
  }();
  fFldSets.Delete(number);
  cbFldSet->removeItem(index);
  // The last set took the deleted one's number.
  for (int i = 0; i < cbFldSet->count(); ++i)
    if (cbFldSet->itemData(i).toInt() == last && last != number) cbFldSet->setItemData(i, number);
  // Clearing the last number makes FldSetChange apply the set that now becomes current, even if it
  // took over the deleted one's number.
  fLastFldSet = -1;
  // The selection stays in place or moves to the new last entry. Deleting index 2 of three gives
  // min(2, 1) = 1, and deleting the only entry gives -1.
  cbFldSet->setCurrentIndex(std::min(index, cbFldSet->count() - 1));
  FldSetChange();
}

void TBackupCentre::RenameFldSetClick() {
  const TStoredFolderSet *set = fFldSets.ByNumber(fLastFldSet);
  if (!set) return;
  // The old name is copied because it is compared during the question and the set itself is
  // changed afterwards.
  const std::u16string old = set->Name;
  std::u16string name = old;
  if (!AskSetName(3026, 3027, name, old)) return;
  fFldSets.Rename(fLastFldSet, name);
  // The space added to the name matches the way LoadFldSets and NewFldSetClick build the entries.
  cbFldSet->setItemText(cbFldSet->currentIndex(), Q(name + u" "));
}

void TBackupCentre::SaveFldSetClick() {
  if (!fFldSets.ByNumber(fLastFldSet)) return;
  // Overwrites the set with the present ticks; its name and number stay.
  fFldSets.Save(fLastFldSet, CheckedFolderListText(), cbIncludeSubFolders->isChecked());
}

void TBackupCentre::SetPasswordControls() {
  const bool on = cbPassword->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{lbPassword, ePsw, lbCfmPassword, ePswCfm}) w->setEnabled(on);
}

// Builds the page shown during a run and reused for its result. The message label and the meter
// start hidden: FinishOperation shows the first, and a progress report with a known total shows
// the second.
void TBackupCentre::BuildProgressPage() {
  tsProgress = new QWidget;
  tsProgress->setObjectName("tsProgress");
  auto *l = new QVBoxLayout(tsProgress);
  lProgressTitle = new QLabel;
  lProgressTitle->setObjectName("lProgressTitle");
  lProgressTitle->setWordWrap(true);
  l->addWidget(lProgressTitle);
  lbMsg = new QLabel;
  lbMsg->setObjectName("lbMsg");
  lbMsg->hide();
  l->addWidget(lbMsg);
  gbProgress = new QGroupBox(tr("Progress"));
  gbProgress->setObjectName("gbProgress");
  auto *pl = new QVBoxLayout(gbProgress);
  lbProgress = new QLabel;
  lbProgress->setObjectName("lbProgress");
  lbProgress->setWordWrap(true);
  gMeter = new QProgressBar;
  gMeter->setObjectName("gMeter");
  gMeter->setTextVisible(true);
  gMeter->hide();
  pl->addWidget(lbProgress);
  pl->addWidget(gMeter);
  l->addWidget(gbProgress);
  // Lays out one drive box around two labels made beforehand, since UpdateDriveInfo needs to keep
  // pointers to them.
  const auto drive = [l](const QString &Title, const char *Name, QLabel *Size, QLabel *Free) {
    auto *g = new QGroupBox(Title);
    g->setObjectName(Name);
    auto *gl = new QGridLayout(g);
    gl->addWidget(new QLabel(QObject::tr("Size:")), 0, 0);
    gl->addWidget(Size, 0, 1);
    gl->addWidget(new QLabel(QObject::tr("Free:")), 1, 0);
    gl->addWidget(Free, 1, 1);
    gl->setColumnStretch(1, 1);
    l->addWidget(g);
  };
  lbTargetSize = ValueLabel("lbTargetSize");
  lbTargetFree = ValueLabel("lbTargetFree");
  lbTempSize = ValueLabel("lbTempSize");
  lbTempFree = ValueLabel("lbTempFree");
  drive(tr("Target drive info"), "gbTarget", lbTargetSize, lbTargetFree);
  drive(tr("Temporary drive info"), "gbTemp", lbTempSize, lbTempFree);
  l->addStretch();
  Book->addWidget(tsProgress);
}

// Pages should be changed through here, because the shared row of folder sets has to move before a
// folder page appears.
void TBackupCentre::ShowPage(QWidget *Page) {
  if (Page == tsFolders || Page == tsRestoreFolders) PlaceSetRow(Page == tsRestoreFolders);
  Book->setCurrentWidget(Page);
}

void TBackupCentre::PlaceSetRow(bool Restore) {
  QVBoxLayout *target = Restore ? fRestoreFolderPageLayout : fFolderPageLayout;
  // Nothing is done when the row already sits in the wanted layout, which also keeps it from being
  // inserted twice.
  if (!fSetRow || !target || target->indexOf(fSetRow) >= 0) return;
  // The row leaves its old layout before it joins the new one. Without it a folder page holds the
  // label, the tree and the buttons, so count() - 2 gives index 1, directly below the label.
  if (QVBoxLayout *other = Restore ? fFolderPageLayout : fRestoreFolderPageLayout) other->removeWidget(fSetRow);
  // Below the tree's label on the backup's page, and here too.
  target->insertWidget(Restore ? 1 : target->count() - 2, fSetRow);
  // Changing a widget's parent hides it, so the row is shown explicitly.
  fSetRow->show();
}

bool TBackupCentre::RestoreTreeShown() const { return Book->currentWidget() == tsRestoreFolders; }

// Shows the tabs that fit the window's mode, or none. The steps after the start page call it with
// false, so the user cannot switch to another operation halfway.
void TBackupCentre::SetTabs(bool OnOff) {
  const std::uint32_t tags[] = {kCentreModeBackup, kCentreModeRestore, kCentreModeSynchronise};
  // A mode of no sheet's own opens the Backup page as the Backup mode does.
  const std::uint32_t mode = StartPageOfMode(fMode) == cspBackup ? kCentreModeBackup : fMode;
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    const bool on = OnOff && StartTabVisible(tags[i], mode);
    Tabs->setTabVisible(i, on);
    if (on) {
      // When several tabs are visible, the last one in order becomes the current one.
      Tabs->setCurrentIndex(i);
      any = true;
    }
  }
  // With no tab left the whole bar is hidden, so no empty strip remains above the pages.
  Tabs->setVisible(any);
}

std::vector<std::u16string> TBackupCentre::VisibleTabs() const {
  std::vector<std::u16string> out;
  // isHidden reports only the bar's own state, so the answer is also right before the window has
  // been shown.
  if (Tabs->isHidden()) return out;
  for (int i = 0; i < Tabs->count(); ++i)
    if (Tabs->isTabVisible(i)) out.push_back(U16(Tabs->tabText(i)));
  return out;
}

// Used for opening and for returning after a cancel or a stopped run, so both lead to the page
// that belongs to the mode.
void TBackupCentre::ShowStartPage() {
  SetTabs(true);
  switch (StartPageOfMode(fMode)) {
    case cspRestore: ShowPage(tsRestore); break;
    case cspSynchronise:
      ShowPage(tsSynchronise);
      eSyncPath->setFocus();
      break;
    case cspBackup: ShowPage(tsBackup); break;
  }
}

// Two books named Main and Extra give " (Main, Extra)", and an empty list clears the label. The
// label on the synchronisation page follows when it exists.
void TBackupCentre::MakeupABList() {
  std::u16string names;
  for (TAddressBook *b : AddrBooks) {
    if (!names.empty()) names += u", ";
    names += b->fName;
  }
  const QString text = names.empty() ? QString() : Q(u" (" + names + u")");
  lbAddrBooks->setText(text);
  if (lbSyncAddrBooks) lbSyncAddrBooks->setText(text);
}

void TBackupCentre::BrowseBackClick() {
  const std::u16string f = ChooseBackupFile ? ChooseBackupFile(Trimmed(eBackFile)) : std::u16string();
  if (f.empty()) return;
  eBackFile->setText(Q(f));
  // The user picked this name, so a later change of the base archive must not replace it.
  fAutoInc = false;
}

// A new base archive also proposes the target name, but only while the target is empty or was
// itself proposed this way. fAutoInc remembers the latter.
void TBackupCentre::BrowseBackOldClick() {
  const std::u16string f = ChooseBaseArchive ? ChooseBaseArchive(Trimmed(eBackOld)) : std::u16string();
  if (f.empty()) return;
  eBackOld->setText(Q(f));
  // The update goes under the next name of the base archive's series.
  if (fAutoInc || Trimmed(eBackFile).empty()) {
    eBackFile->setText(Q(NextNumberedBackupName(f)));
    fAutoInc = true;
  }
}

void TBackupCentre::BackAddrClick() {
  TAddrWindowData *data = AddrWindow();
  if (!data || !ChooseBooks) return;
  // The chooser works on a copy, so a cancel leaves the books of the running window untouched.
  std::vector<TAddressBook *> chosen = AddrBooks;
  if (!ChooseBooks(BooksToOffer(data->DefaultBook, data->AddrBooks()), chosen)) return;
  AddrBooks = std::move(chosen);
  MakeupABList();
}

// Lists the accounts that can be backed up and ticks the one the window was opened for. Each row
// carries its account object, from which StartBackup takes the ticked users.
void TBackupCentre::FillAccountList() {
  lAccounts->Clear();
  // The root account stands for the common folders and filters, when there are any.
  if (TUser *root = RootUser();
      root && ((root->Folders && root->Folders->Count() > 0) || AccountFilters(*root).HasAnyFilter())) {
    const int i = lAccounts->AddItem(GetLngString(1420), root);
    lAccounts->SetItemCheck(i, root == User);
  }
  for (TUser *U : UsersList()) {
    // An account whose access password was not given stays closed to the backup.
    if (!U || U == RootUser() || !U->OKPassword()) continue;
    const int i = lAccounts->AddItem(U->Name(), U);
    lAccounts->SetItemCheck(i, U == User);
  }
}

// Moves one step forward from the state in fAction. Cases that return have changed the page or
// started work; those that break reach the end, where the window closes unless a worker is
// running.
void TBackupCentre::OKClick() {
  if (SyncOKClick()) return;
  switch (fAction) {
    case bckSelect:
      if (Book->currentWidget() == tsSynchronise) {
        StartSync();
        return;
      }
      if (Book->currentWidget() == tsRestore) {
        // Pressing OK with an empty list opens the chooser first, and the restore goes on directly
        // if an archive was added.
        if (fArchives.empty()) AddArchiveClick();
        // Still no archive: the window closes.
        if (fArchives.empty()) break;
        ShowRestoreAccounts();
        return;
      }
      if (Book->currentWidget() != tsBackup) break;
      if (rbBackUpdate->isChecked()) {
        const std::u16string old = Trimmed(eBackOld);
        // Only a base that was named is checked here. An empty field passes, and StartBackup then
        // runs the update without a base header.
        if (!old.empty() && !std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(old)))) {
          ErrorBox(FormatLngText(GetLngString(1195), {old}));
          eBackOld->setFocus();
          return;
        }
      }
      if (Trimmed(eBackFile).empty()) {
        // The user gets one chance to name the target; if the field is still empty afterwards, an
        // error is shown and the page stays.
        BrowseBackClick();
        if (Trimmed(eBackFile).empty()) {
          ErrorBox(GetLngString(1196));
          eBackFile->setFocus();
          return;
        }
      }
      // The state changes together with the page, since Cancel uses it to find the way back.
      fAction = bckBackupSelect;
      SetAccountPageRoad(true);
      FillAccountList();
      if (lAccounts->Count() > 0) lAccounts->SetItemIndex(0);
      SetTabs(false);
      ShowPage(tsSelect);
      lAccounts->setFocus();
      return;
    case bckBackupSelect:
      if (cbSelFolders->isChecked()) {
        FillFolders();
        // Node 0 is the tree's root, so no first child means there are no folders to show. After
        // the warning the backup may go on without a folder list, and a cancel stays on the
        // account page.
        if (xtFolders->Nodes().FirstChild(0) <= 0) {
          if (AskOkCancelWarning(GetLngString(3024))) StartBackup(false);
          return;
        }
        fAction = bckBckFolderSelect;
        ShowPage(tsFolders);
        xtFolders->setFocus();
        return;
      }
      StartBackup(false);
      return;
    case bckBckFolderSelect: StartBackup(true); return;
    case bckRestoreSelect:
      if (cbRestSelFolders->isChecked()) {
        FillRestoreFolders();
        fAction = bckRestoreFolderSelect;
        ShowPage(tsRestoreFolders);
        twRestoreFolders->setFocus();
        return;
      }
      StartRestore();
      return;
    case bckRestoreFolderSelect: StartRestore(); return;
    // A report may still be pending while the worker runs, so a stray OK is ignored.
    case bckBackupProgress:
    case bckRestoreProgress: return;
    default: break;
  }
  // The final page closes with OK.
  if (!fThread) {
    // Tells reject() that this window may really close, should it be asked.
    fCloseAuthorized = true;
    accept();
  }
}

// Checks the password and the base archive, gathers the choices and starts the backup worker.
// WithFolders is true only when the folder page was used. A failed check returns before fAction
// changes, so the page stays open for correction.
void TBackupCentre::StartBackup(bool WithFolders) {
  std::u16string password;
  if (cbPassword->isChecked()) {
    // The two entries are compared before anything is opened, and only when protection is switched
    // on.
    if (ePsw->text() != ePswCfm->text()) {
      WarningBox(GetLngString(1179));
      ePsw->setFocus();
      return;
    }
    password = U16(ePsw->text());
  }
  std::unique_ptr<TStringContainer> base;
  const std::u16string oldName = Trimmed(eBackOld);
  const bool update = rbBackUpdate->isChecked();
  if (update && !oldName.empty()) {
    try {
      TDosStream s(oldName, foRead);
      // The base archive is read with the password entered for the new one, so both have to share
      // it when the base is protected.
      base = ReadArchiveHeader(s, oldName, password, akBackup);
    } catch (const std::exception &) {
      ErrorBox(FormatLngText(GetLngString(262), {oldName}));
    }
    // The reader said why it could not read the header.
    if (!base) return;
  }

  // The state of the store and the update mode are passed along with the boxes; the boxes of an
  // encrypted store are null and arrive as missing.
  const TBackupOptions options = BackupRoadOptions(
      {CheckOf(cbBackAccount), CheckOf(cbBackMsg), CheckOf(cbBackAddr), CheckOf(cbBackPrefs)},
      {CheckOf(cbBackAttach), CheckOf(cbStoreAttBodies)}, IsStoreEncrypted(), update);
  std::vector<TObject *> ticked;
  lAccounts->GetChecks(&ticked);
  std::vector<TUser *> users;
  for (TObject *o : ticked)
    if (auto *u = dynamic_cast<TUser *>(o)) users.push_back(u);
  // Null tells the worker that there is no folder restriction.
  std::unique_ptr<TFolderIDList> folders = WithFolders ? GetFolderSelection() : nullptr;
  // The comment may hold template macros, expanded once as the backup starts.
  const std::u16string comment = TTemplateProcessor().Parse(U16(eBackComment->text()));
  const std::u16string target = Trimmed(eBackFile);
  auto thread = std::make_unique<TBackupThread>(fWnd, nullptr, options, users, AddrBooks, target, oldName, comment,
                                                password, std::move(base), folders.get());
  // The local copy is wiped as soon as the worker has been constructed with the password.
  WipeSecret(password);
  fAction = bckBackupProgress;
  StartWorker(std::move(thread), GetLngString(1180), target);
}

// Refreshes both drive boxes. If a drive cannot be queried, its last figures stay instead of being
// cleared.
void TBackupCentre::UpdateDriveInfo() {
  const auto show = [](const std::u16string &Path, QLabel *Size, QLabel *Free) {
    const TDriveInfoTexts t = DriveInfoOf(Path);
    if (!t.Ok) return;
    Size->setText(Q(t.Size));
    Free->setText(Q(t.Free));
  };
  show(TargetPath, lbTargetSize, lbTargetFree);
  show(GetTempDir(), lbTempSize, lbTempFree);
}

// Handles the worker's reports, with WParam as the kind and Object as the payload. Payloads are
// taken by dynamic_cast, so an object of another type is ignored and answered with 0. For
// requests, the result goes back to the worker.
LRESULT TBackupCentre::WMBckProcess(TWindowMessage &M) {
  switch (M.WParam) {
    case brcError:
      if (auto *p = dynamic_cast<TProgressMsg *>(M.Object.get())) {
        // An error report with Value 0 also stops the refreshing of the drive figures.
        if (p->Value == 0) tmUpdate->stop();
        ErrorBox(p->s);
      }
      return 0;
    case brcProgress:
      if (auto *p = dynamic_cast<TProgressMsg *>(M.Object.get())) {
        // The text is set only when it changed, which spares needless repainting during frequent
        // reports.
        if (lbProgress->text() != Q(p->s)) lbProgress->setText(Q(p->s));
        if (p->Total >= 1) {
          // The maximum is set before the value, because a progress bar ignores values outside its
          // range. A total below 1 means the extent is unknown, and the meter is hidden.
          if (gMeter->maximum() != p->Total) gMeter->setMaximum(p->Total);
          gMeter->setValue(p->Value);
          gMeter->show();
        } else if (gMeter->isVisible()) {
          gMeter->hide();
        }
      }
      return 0;
    // LParam carries the stop code, from which FinishOperation tells a stopped run from a finished
    // one.
    case brcBackupDone: FinishOperation(static_cast<std::int64_t>(M.LParam), 1177, 1614); return 0;
    case brcSync1Written:
    case brcSync2Written:
      // The step's file is written: the synchronisation signals it and waits for the partner.
      EndWorker();
      // EndWorker has run by now, so the finished worker is gone before the synchronisation
      // decides on its next step.
      if (fSync) fSync->WorkerEnded(M.WParam, static_cast<std::int64_t>(M.LParam));
      FollowSync();
      return 0;
    case brcRestoreDone:
      // The third step of a synchronisation is a restore too. Its end belongs to fSync and must
      // not show the result page of a plain restore.
      if (fSync && fAction == bckSync3) {
        fSync->WorkerEnded(M.WParam, static_cast<std::int64_t>(M.LParam));
        return 0;
      }
      FinishOperation(static_cast<std::int64_t>(M.LParam), 1178, kMsgRestoreWithErrors);
      return 0;
    case brcImportBook:
      if (auto *r = dynamic_cast<TExportABMsg *>(M.Object.get())) HandleImportBookRequest(*r);
      return 0;
    case brcCreateBook:
      if (auto *r = dynamic_cast<TExportABMsg *>(M.Object.get())) HandleCreateBookRequest(*r);
      return 0;
    case brcExportBook:
      if (auto *r = dynamic_cast<TExportABMsg *>(M.Object.get())) HandleExportBookRequest(*r);
      return 0;
    // A restore's hot keys and editor settings: taken over and stored when
    // their payload was whole; the worker hears how the reading went.
    case brcHotKeys:
      if (auto *s = dynamic_cast<TStream *>(M.Object.get())) {
        std::vector<THotkeyItemConfig> keys;
        // The keys are read into a separate list, so a damaged payload leaves the current hot keys
        // as they are.
        const int result = ReadHotKeys(*s, keys);
        if (result == 0) {
          HotkeyConfigList() = std::move(keys);
          ApplyHotkeyConfig();
          StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref));
        }
        // Only the low seven bits go back to the worker; 0 stays 0 and marks a whole payload.
        return result & 0x7F;
      }
      return 0;
    // The archive's colour groups replaced the current ones: the main window draws anew.
    case brcColoursReplaced: MainWindowServices().PostToMainWindow(WM_MAIN_COLOUR_GROUPS_CHANGED, 0, 0); return 0;
    // The address book window's columns from the archive (sent: the worker
    // deletes the file once this returns).
    case brcBookColumns:
      if (const auto *s = dynamic_cast<const TSentStringW *>(M.Object.get())) ReadProgramProfileColumns(s->SW);
      return 0;
    case brcConfigDB:
      if (const auto *s = dynamic_cast<const TSentStringW *>(M.Object.get())) return HandleConfigDBRequest(s->SW);
      return 0;
    case brcEditorSettings:
      if (auto *s = dynamic_cast<TStream *>(M.Object.get())) {
        const int result = ReadEditorSettings(*s);
        // The settings are written to disk only after a complete reading.
        if (result == 0) StoreWorkplaceSettingsEx(SsfSet(ssfEditor));
        return result & 0x7F;
      }
      return 0;
    default: return 0;
  }
}

// Waits for the worker to finish and releases it, then the events. The events go last because the
// worker holds plain pointers to them.
void TBackupCentre::EndWorker() {
  tmUpdate->stop();
  bOK->setEnabled(true);
  bCancel->setEnabled(true);
  if (fThread) {
    fThread->WaitFor();
    fThread.reset();
  }
  fStopEvent.reset();
  fGoEvent.reset();
}

// Brings the window from a run to its next state. A stopped run returns to the start page for
// another attempt; a finished one, with or without errors, turns the progress page into a result
// page that OK closes.
void TBackupCentre::FinishOperation(std::int64_t StopCode, int DoneText, int ErrorsText) {
  EndWorker();
  const TCentreRunEnd end = RunEndOfStopCode(StopCode);
  if (end == creStopped) {
    fAction = bckSelect;
    ShowStartPage();
  } else {
    ShowPage(tsProgress);
    lProgressTitle->setText(Q(GetLngString(end == creFinished ? DoneText : ErrorsText)));
    QFont f = lProgressTitle->font();
    f.setBold(true);
    lProgressTitle->setFont(f);
    gbProgress->hide();
    lbMsg->setText(Q(GetLngString(1209)));
    lbMsg->show();
    // Nothing is left to cancel on the result page, so only OK remains active.
    bCancel->setEnabled(false);
    fAction = bckWaitFinish;
  }
  // The callback runs before a possible automatic close, while the window is still open.
  if (OnRunEnded) OnRunEnded();
  // An unattended run closes in each case, after errors or a stop as well.
  if (AutoClose) {
    fCloseAuthorized = true;
    accept();
  }
}

void TBackupCentre::AskCancelProcess(int AskText, int CancellingText) {
  if (!fThread) return;
  // The worker waits at its next check until the question is answered, so
  // that it cannot end between the question and the stop.
  fGoEvent->ResetEvent();
  const bool yes = AskYesNo(GetLngString(AskText));
  // Messages are handled while the question is open and one of them may have ended the worker, so
  // the thread is checked again before the stop is signalled.
  if (yes && fThread) {
    fStopEvent->SetEvent();
    lProgressTitle->setText(Q(GetLngString(CancellingText)));
    // A second request would change nothing, so Cancel stays disabled until EndWorker.
    bCancel->setEnabled(false);
  }
  // Set after either answer: after No the worker goes on, and after Yes it must wake to see the
  // stop event. The event is gone if the worker ended meanwhile.
  if (fGoEvent) fGoEvent->SetEvent();
}

// The counterpart of OKClick: it goes back one page, asks about a running worker, or closes the
// window from the start and result pages.
void TBackupCentre::CancelStep() {
  if (SyncCancelClick()) return;
  switch (fAction) {
    case bckSelect:
    case bckWaitFinish:
      if (!fThread) {
        fCloseAuthorized = true;
        // The base class is called directly, because this class's reject() leads back here.
        QDialog::reject();
      }
      return;
    case bckBackupSelect:
    case bckRestoreSelect:
      fAction = bckSelect;
      ShowStartPage();
      return;
    case bckBackupProgress: AskCancelProcess(1197, 1198); return;
    case bckRestoreProgress: AskCancelProcess(kMsgAskCancelRestore, kMsgCancellingRestore); return;
    case bckBckFolderSelect:
      fAction = bckBackupSelect;
      // The account page is shown again without being refilled, so the ticks made there are kept.
      ShowPage(tsSelect);
      return;
    case bckRestoreFolderSelect:
      fAction = bckRestoreSelect;
      ShowPage(tsSelect);
      return;
    default:
      SetTabs(true);
      fAction = bckSelect;
      return;
  }
}

// Escape and the title bar's close button arrive here as well as Cancel. They go back a step like
// Cancel and close the window only once that is authorised and no worker runs.
void TBackupCentre::reject() {
  if (fCloseAuthorized && !fThread) {
    QDialog::reject();
    return;
  }
  CancelStep();
}

void TBackupCentre::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  if (fAction != bckAutoBackUp) return;
  // The automatic backup goes on from the page it was left on.
  fAction = Book->currentWidget() == tsFolders ? bckBckFolderSelect : bckBackupSelect;
  // An unattended run has nobody to press OK at the end, so FinishOperation closes the window.
  // fAction has left bckAutoBackUp by now, so a second show event does not start the backup again.
  AutoClose = true;
  // Deferred to the event loop, so the window is fully shown before the backup starts or a message
  // box appears.
  QTimer::singleShot(0, this, [this] { OKClick(); });
}

void TBackupCentre::done(int Result) {
  // Nothing closes the window under a running worker.
  if (fThread) return;
  // The check runs once for each window, even if done() is called again.
  if (!fClosed) {
    fClosed = true;
    // A restore may have brought other certificate files: the certificate
    // books are checked again (a failure is logged there).
    CheckProgramProfileCABooks();
  }
  QDialog::done(Result);
}

// Opens the window modally for one account. For the backup page a warning comes first unless it
// was switched off, and any answer but OK ends here without showing the window.
void ExecuteBackupCentre(std::uint32_t Mode, TUser *U, QWidget *Owner) {
  auto centre = std::make_unique<TBackupCentre>(Mode, Owner);
  if (StartPageOfMode(Mode) == cspBackup && WorkplaceSettings().BackupVersionWarning) {
    bool dontShow = false;
    TConfirmationRequest r;
    r.Caption = U16(centre->windowTitle());
    r.Message = GetLngString(3042);
    r.CheckText = GetLngString(3043);
    r.Check = &dontShow;
    r.Flags = 0x1000031;
    if (ShowConfirmationDlg(r) != IDOK) return;
    // The choice is kept only after OK. It is written to disk when the user ticked the box, as
    // otherwise nothing changed.
    WorkplaceSettings().BackupVersionWarning = !dontShow;
    if (dontShow) StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref));
  }
  // Setting the account after construction is in time, because the account list is filled only
  // when OK leaves the backup page.
  centre->User = U;
  centre->exec();
}

// Puts the stored settings of an automatic backup into the same controls a user would set, so that
// the usual path checks and runs them. It only prepares: showEvent starts the backup when it finds
// bckAutoBackUp.
void TBackupCentre::PresetAutoBackup(const TAutoBackupPreset &P) {
  // The attachment boxes are gone with an encrypted store.
  const auto check = [](QCheckBox *Box, bool On) {
    if (Box) Box->setChecked(On);
  };
  eBackFile->setText(Q(P.FileName));
  (P.Update ? rbBackUpdate : rbBackNormal)->setChecked(true);
  eBackOld->setText(Q(P.Update ? P.FileNameUpdate : std::u16string()));
  eBackComment->setText(Q(P.Comment));
  check(cbBackAccount, P.AccountProp);
  check(cbBackMsg, P.FoldwMess);
  check(cbBackAddr, P.AddrBooks);
  check(cbBackPrefs, P.GlobOptions);
  check(cbBackAttach, P.Attach);
  check(cbStoreAttBodies, P.ExtAttach);
  check(cbSelFolders, P.SpecificFoldersOnly);
  // The list has to be filled before ticks can be set. The ticks it makes by itself are replaced
  // row by row below.
  FillAccountList();
  for (int i = 0; i < lAccounts->Count(); ++i) {
    auto *U = dynamic_cast<TUser *>(lAccounts->Items().GetObject(i));
    // An empty name stands for the root account. With AllAccounts off and the names "" and "Work",
    // the root row and the row of the account Work are ticked, and the others are not.
    bool on = P.AllAccounts;
    for (const std::u16string &name : P.Accounts)
      on = on || (U && (name == U->Name() || (U == RootUser() && name.empty())));
    lAccounts->SetItemCheck(i, on);
  }
  if (TAddrWindowData *data = AddrWindow()) {
    // The constructor's choice of books is replaced completely. Without address book data that
    // choice remains.
    AddrBooks.clear();
    for (TAddressBook *b : data->AddrBooks())
      if (b && (P.AllBooks || std::find(P.BookIDs.begin(), P.BookIDs.end(), b->BookUID()) != P.BookIDs.end()))
        AddrBooks.push_back(b);
    MakeupABList();
  }
  cbPassword->setChecked(P.WithPassword);
  ePsw->setText(Q(P.Password));
  // Both fields get the same text, so the comparison in StartBackup passes.
  ePswCfm->setText(Q(P.Password));
  SetPasswordControls();
  SetTabs(false);
  ShowPage(tsSelect);
  if (P.SpecificFoldersOnly) {
    FillFolders();
    // This runs while the account page is current, so the set goes to the backup's tree and not
    // the restore's. The tree must be filled from the ticked accounts before, and the set then
    // narrows its ticks.
    SetupFolderSet(P.SpecificFolders, P.SpecificSubfolders);
    ShowPage(tsFolders);
  }
  // Set last, so the window is completely prepared when its show event acts on the state.
  fAction = bckAutoBackUp;
}

// Runs one automatic backup from its stored values and returns when the window has closed. A
// missing file name is reported without opening the window. The preset's password is wiped on both
// ways out.
void RunAutoBackup(TDataContainer &Values, const std::u16string &Stamp, QWidget *Owner) {
  TAutoBackupPreset preset = AutoBackupPresetOf(Values, Stamp);
  if (TrimW(preset.FileName).empty()) {
    WipeSecret(preset.Password);
    ErrorBox(GetLngString(1196));
    return;
  }
  auto centre = std::make_unique<TBackupCentre>(kCentreModeBackup, Owner);
  centre->PresetAutoBackup(preset);
  WipeSecret(preset.Password);
  centre->exec();
}

namespace {

// The folder trees' one column: an account's or a folder's name.
class TCentreFolderColumns : public TXTVColumns {
public:
  // The one column needs no heading.
  std::u16string GetColumnName(std::int32_t) override { return {}; }
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t) override {
    // The rows hold folders and accounts mixed, so the type of the object decides the text. The
    // root account gets the same caption as in the account list, and any other object an empty
    // text.
    if (auto *f = dynamic_cast<TMailFolder *>(AData))
      Text = f->DisplayName();
    else if (auto *u = dynamic_cast<TUser *>(AData))
      Text = u->IsRoot() ? GetLngString(1420) : u->Name();
    else
      Text.clear();
  }
};

}  // namespace

std::unique_ptr<TXTVColumns> NewFolderTreeColumns() { return std::make_unique<TCentreFolderColumns>(); }

// True as soon as one open window has an operation running; with no window open it is false.
bool BackupCentreRunning() {
  for (TBackupCentre *c : OpenCentres())
    if (c->Running()) return true;
  return false;
}
