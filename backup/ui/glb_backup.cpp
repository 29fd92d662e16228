/*
 * Shows the modal dialog that edits the automatic backup settings held in a TDataContainer.
 * EditAutoBackupSettings drives it in a fixed order: SetData copies the container into the
 * widgets, the dialog runs, and GetData copies the widgets back only after OK was accepted. In
 * between, the widgets themselves hold the state, and UpdateEnabling derives from them which
 * controls are usable and whether the Folders tab is visible. The folder tree depends on the
 * ticked accounts, so a change there only sets fNeedFolderRefresh, and FillFolders rebuilds the
 * tree once it is needed.
 */
#include "backup/ui/glb_backup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "backup/auto_backup.h"
#include "backup/centre_folder_sets.h"
#include "backup/ui/backup_centre.h"
#include "config/config_db.h"
#include "config/pref_general_pages.h"
#include "foundation/data_container.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U16(const QString &S) { return S.toStdU16String(); }

// The folder remembered between the Browse buttons while the program runs.
QString &LastArchiveFolder() {
  // The returned reference lets Browse assign to it. The string is shared by all dialogs of the
  // process and starts empty.
  static QString folder;
  return folder;
}

QCheckBox *Box(QWidget *Parent, const char *Name, const QString &Caption) {
  auto *b = new QCheckBox(Caption, Parent);
  // The object name matters beyond styling: UpdateEnabling finds labels on the General page by
  // such names.
  b->setObjectName(Name);
  return b;
}

// How the settings name a line's object: an account by its name (the
// common folders' account by an empty line), a book by its unique id.
std::u16string UserKey(TObject *O) {
  // A null or non-account object also gives the empty key, the same as the common folders'
  // account. The key is therefore only unambiguous for list lines that carry a TUser.
  auto *U = dynamic_cast<TUser *>(O);
  return U && !U->IsRoot() ? U->Name() : std::u16string();
}
std::u16string BookKey(TObject *O) {
  auto *b = dynamic_cast<TAddressBook *>(O);
  return b ? b->BookUID() : std::u16string();
}

// Line 0 ("All ...") for "all", otherwise every line whose object the value names.
void TickListed(TXTVCheckListBox *List, const std::u16string &Value, std::u16string (*Key)(TObject *)) {
  bool all = false;
  const std::vector<std::u16string> keys = BackupListLines(Value, all);
  if (all) {
    List->SetItemCheck(0, true);
    return;
  }
  for (int i = 1; i < List->Count(); ++i)
    if (TObject *o = List->Items().GetObject(i); o && std::find(keys.begin(), keys.end(), Key(o)) != keys.end())
      List->SetItemCheck(i, true);
}

// The keys of the ticked lines after line 0.
std::vector<std::u16string> CheckedKeys(TXTVCheckListBox *List, std::u16string (*Key)(TObject *)) {
  std::vector<std::u16string> out;
  for (int i = 1; i < List->Count(); ++i)
    if (List->GetItemCheck(i)) out.push_back(Key(List->Items().GetObject(i)));
  return out;
}

}  // namespace

TGlbBackup::TGlbBackup(QWidget *Owner) : QDialog(Owner) {
  setObjectName("GlbBackup");
  setWindowTitle(tr("Automatic backup settings"));
  auto *layout = new QVBoxLayout(this);
  Book = new QTabWidget;
  Book->setObjectName("Book");
  layout->addWidget(Book);
  // The order of these three calls is the order of the tabs. All pages must exist before
  // UpdateEnabling runs, since it touches widgets of both the General and the Folders page.
  BuildGeneralPage();
  BuildMorePage();
  BuildFoldersPage();
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  auto *bOK = new QPushButton(tr("&OK"));
  bOK->setObjectName("bOK");
  bOK->setDefault(true);
  auto *bCancel = new QPushButton(tr("Cancel"));
  bCancel->setObjectName("bCancel");
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  // OK goes through the checks in OKClick, which alone calls accept(), while Cancel rejects at
  // once without checking anything.
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Connected after the pages were added, so adding the first tab does not trigger it. The tree is
  // rebuilt only when the user opens the Folders page and the accounts have changed since the last
  // fill.
  connect(Book, &QTabWidget::currentChanged, this, [this](int) {
    if (Book->currentWidget() == tsFolders && fNeedFolderRefresh) FillFolders();
  });
  // Browse reaches the file dialog only through this callable, which returns the chosen path or an
  // empty string when the user cancels.
  ChooseFile = [this](bool Update, const std::u16string &Initial) {
    // A path already in the field is used as the starting point; only an empty field falls back to
    // the remembered folder.
    const QString start = Initial.empty() ? LastArchiveFolder() : Q(Initial);
    // The save dialog serves both buttons and accepts an existing file without asking, which suits
    // the update case, where the archive to pick is expected to exist.
    QString f = QFileDialog::getSaveFileName(this, Q(GetLngString(Update ? 1204 : 1206)), start,
                                             tr("Pellam backup files (*.plk);;All files (*)"), nullptr,
                                             QFileDialog::DontConfirmOverwrite);
    // Only a name without any suffix is completed: "mail" becomes "mail.plk", while "mail.old"
    // stays as typed.
    if (!f.isEmpty() && QFileInfo(f).suffix().isEmpty()) f += ".plk";
    return U16(f);
  };
  Book->setCurrentWidget(tsGeneral);
  UpdateEnabling();
}

TGlbBackup::~TGlbBackup() = default;

void TGlbBackup::BuildGeneralPage() {
  tsGeneral = new QWidget;
  tsGeneral->setObjectName("tsGeneral");
  auto *grid = new QGridLayout(tsGeneral);
  lUsers = new TXTVCheckListBox;
  lUsers->setObjectName("lUsers");
  lAddrBooks = new TXTVCheckListBox;
  lAddrBooks->setObjectName("lAddrBooks");
  auto *lbUsers = new QLabel(tr("&Accounts:"));
  lbUsers->setObjectName("lbUsers");
  lbUsers->setBuddy(lUsers);
  auto *lbAddrBooks = new QLabel(tr("Address Books:"));
  lbAddrBooks->setObjectName("lbAddrBooks");
  grid->addWidget(lbUsers, 0, 0);
  grid->addWidget(lUsers, 1, 0);
  grid->addWidget(lbAddrBooks, 0, 1);
  grid->addWidget(lAddrBooks, 1, 1);

  auto *method = new QGroupBox(tr("Backup method"));
  method->setObjectName("gbBackMethod");
  auto *m = new QGridLayout(method);
  rbBackNormal = new QRadioButton(tr("&To backup file (standard) "));
  rbBackNormal->setObjectName("rbBackNormal");
  // Checked before the signals are connected below, so UpdateEnabling is not called while the
  // Folders page is still unbuilt. The two method buttons share the group box as parent and
  // exclude each other, independently of the pair on the Folders page.
  rbBackNormal->setChecked(true);
  eBackFile = new QLineEdit;
  eBackFile->setObjectName("eBackFile");
  bBrowseBack = new QPushButton(tr("Browse..."));
  bBrowseBack->setObjectName("bBrowseBack");
  rbBackUpdate = new QRadioButton(tr("Create an &Update to an existing archive:"));
  rbBackUpdate->setObjectName("rbBackUpdate");
  eBackOld = new QLineEdit;
  eBackOld->setObjectName("eBackOld");
  bBrowseBackOld = new QPushButton(tr("Browse..."));
  bBrowseBackOld->setObjectName("bBrowseBackOld");
  m->addWidget(rbBackNormal, 0, 0, 1, 2);
  m->addWidget(eBackFile, 1, 0);
  m->addWidget(bBrowseBack, 1, 1);
  m->addWidget(rbBackUpdate, 2, 0, 1, 2);
  m->addWidget(eBackOld, 3, 0);
  m->addWidget(bBrowseBackOld, 3, 1);
  grid->addWidget(method, 2, 0, 1, 2);

  auto *what = new QGroupBox(tr("What to backup"));
  what->setObjectName("gbBackWhat");
  auto *w = new QGridLayout(what);
  cbBackAccount = Box(what, "cbBackAccount", tr("Account &Properties"));
  cbBackMsg = Box(what, "cbBackMsg", tr("&Folders with Messages"));
  cbBackAddr = Box(what, "cbBackAddr", tr("Address &Books"));
  cbBackPrefs = Box(what, "cbBackPrefs", tr("&Global Options"));
  cbBackAttach = Box(what, "cbBackAttach", tr("A&ttachment Files"));
  cbStoreAttBodies = Box(what, "cbStoreAttBodies", tr("Store external attachments in message bodies"));
  w->addWidget(cbBackAccount, 0, 0);
  w->addWidget(cbBackMsg, 1, 0);
  w->addWidget(cbBackAddr, 2, 0);
  w->addWidget(cbBackPrefs, 0, 1);
  w->addWidget(cbBackAttach, 1, 1);
  w->addWidget(cbStoreAttBodies, 2, 1);
  grid->addWidget(what, 3, 0, 1, 2);
  Book->addTab(tsGeneral, tr("General"));

  // These four boxes are the ones UpdateEnabling reads. cbBackPrefs and cbStoreAttBodies are left
  // out because no other control depends on them.
  for (QCheckBox *b : {cbBackAccount, cbBackMsg, cbBackAttach, cbBackAddr})
    connect(b, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  for (QRadioButton *r : {rbBackNormal, rbBackUpdate})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });
  connect(bBrowseBack, &QPushButton::clicked, this, [this] { Browse(false); });
  connect(bBrowseBackOld, &QPushButton::clicked, this, [this] { Browse(true); });
  // A changed account line changes the folders the Folders page offers.
  lUsers->TXTreeView::Nodes().OnItemChecked = [this](TObject *, std::int32_t, TObject *, bool) {
    fNeedFolderRefresh = true;
  };
}

void TGlbBackup::BuildMorePage() {
  tsMore = new QWidget;
  tsMore->setObjectName("tsMore");
  auto *l = new QVBoxLayout(tsMore);
  auto *lComment = new QLabel(tr("&Comment:"));
  eBackComment = new QLineEdit;
  eBackComment->setObjectName("eBackComment");
  lComment->setBuddy(eBackComment);
  cbCommentTime = Box(tsMore, "cbCommentTime", tr("Add time stamp to the comment"));
  l->addWidget(lComment);
  l->addWidget(eBackComment);
  l->addWidget(cbCommentTime);
  auto *gb = new QGroupBox(tr("Password protection"));
  gb->setObjectName("gbPassword");
  auto *g = new QGridLayout(gb);
  cbPassword = Box(gb, "cbPassword", tr("Protect the archive with a password"));
  ePsw = new QLineEdit;
  ePsw->setObjectName("ePsw");
  ePsw->setEchoMode(QLineEdit::Password);
  ePswCfm = new QLineEdit;
  ePswCfm->setObjectName("ePswCfm");
  ePswCfm->setEchoMode(QLineEdit::Password);
  auto *lPsw = new QLabel(tr("&Password:"));
  lPsw->setBuddy(ePsw);
  auto *lCfm = new QLabel(tr("&Confirm password:"));
  lCfm->setBuddy(ePswCfm);
  g->addWidget(cbPassword, 0, 0, 1, 2);
  g->addWidget(lPsw, 1, 0);
  g->addWidget(ePsw, 1, 1);
  g->addWidget(lCfm, 2, 0);
  g->addWidget(ePswCfm, 2, 1);
  l->addWidget(gb);
  l->addStretch();
  Book->addTab(tsMore, tr("More"));
}

void TGlbBackup::BuildFoldersPage() {
  tsFolders = new QWidget;
  tsFolders->setObjectName("tsFolders");
  auto *l = new QVBoxLayout(tsFolders);
  rbBckAllFolders = new QRadioButton(tr("Back up &all folders of selected accounts"));
  rbBckAllFolders->setObjectName("rbBckAllFolders");
  // As on the General page, the default is set before the toggled signals are connected.
  rbBckAllFolders->setChecked(true);
  rbBckSpecFolders = new QRadioButton(tr("Back up only &specified folders:"));
  rbBckSpecFolders->setObjectName("rbBckSpecFolders");
  cbSubfolders = Box(tsFolders, "cbSubfolders", tr("&Include subfolders"));
  xtFolders = new TXTreeView;
  xtFolders->setObjectName("xtFolders");
  xtFolders->SetColumns(NewFolderTreeColumns());
  xtFolders->Columns().Add(0, 300);
  xtFolders->Core().SetCheckboxes(true);
  bSelectAll = new QPushButton(tr("Select &all"));
  bSelectAll->setObjectName("bSelectAll");
  bUnselectAll = new QPushButton(tr("&Deselect all"));
  bUnselectAll->setObjectName("bUnselectAll");
  auto *sets = new QHBoxLayout;
  auto *lbFldSet = new QLabel(tr("&Predefined set:"));
  cbFldSet = new QComboBox;
  cbFldSet->setObjectName("cbFldSet");
  lbFldSet->setBuddy(cbFldSet);
  sets->addWidget(lbFldSet);
  sets->addWidget(cbFldSet, 1);
  auto *selects = new QHBoxLayout;
  selects->addWidget(bSelectAll);
  selects->addWidget(bUnselectAll);
  selects->addStretch();
  l->addWidget(rbBckAllFolders);
  l->addWidget(rbBckSpecFolders);
  l->addWidget(cbSubfolders);
  l->addWidget(xtFolders, 1);
  l->addLayout(selects);
  l->addLayout(sets);
  for (QRadioButton *r : {rbBckAllFolders, rbBckSpecFolders})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });
  // Sets the tick on every node of the tree, including any that are not mail folders; GetData
  // filters those out. The lambda is copied into both connections, so it stays valid after this
  // method returns.
  const auto tickAll = [this](bool On) {
    TXTVNodes &nodes = xtFolders->Nodes();
    nodes.ForEach([&](TObject *, std::int32_t Node, TObject *, bool &) { nodes.SetChecked(Node, On); });
    xtFolders->viewport()->update();
  };
  connect(bSelectAll, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
  // The activated signal comes only from a choice by the user. The setCurrentIndex(-1) calls
  // elsewhere therefore do not change the ticks in the tree.
  connect(cbFldSet, &QComboBox::activated, this, [this](int) { ChooseFolderSet(); });
  Book->addTab(tsFolders, tr("Folders"));
  // Hidden until UpdateEnabling finds cbBackMsg ticked. The index is looked up from the page, so
  // the code does not depend on the tab's position.
  Book->setTabVisible(Book->indexOf(tsFolders), false);
}

bool TGlbBackup::FoldersTabShown() const { return Book->isTabVisible(Book->indexOf(tsFolders)); }

void TGlbBackup::UpdateEnabling() {
  // Accounts matter for properties, messages and attachments alike, so one of the three is enough.
  // With only address books ticked, the account list is greyed, the book list is usable and the
  // Folders tab is hidden.
  const bool users = cbBackAccount->isChecked() || cbBackMsg->isChecked() || cbBackAttach->isChecked();
  lUsers->setEnabled(users);
  // The labels are not kept as members, so they are found by object name; renaming one in
  // BuildGeneralPage would leave it permanently enabled.
  if (QWidget *label = tsGeneral->findChild<QLabel *>("lbUsers")) label->setEnabled(users);
  cbStoreAttBodies->setEnabled(cbBackAttach->isChecked());
  Book->setTabVisible(Book->indexOf(tsFolders), cbBackMsg->isChecked());
  lAddrBooks->setEnabled(cbBackAddr->isChecked());
  if (QWidget *label = tsGeneral->findChild<QLabel *>("lbAddrBooks")) label->setEnabled(cbBackAddr->isChecked());
  const bool update = rbBackUpdate->isChecked();
  // Disabling a field does not clear it. GetData reads disabled fields too, so the path of the
  // method not chosen is still stored.
  eBackOld->setEnabled(update);
  bBrowseBackOld->setEnabled(update);
  eBackFile->setEnabled(!update);
  bBrowseBack->setEnabled(!update);
  const bool spec = rbBckSpecFolders->isChecked();
  // The list type is spelled out because the widgets have different classes and no common type
  // would be deduced.
  for (QWidget *w : std::initializer_list<QWidget *>{cbFldSet, xtFolders, cbSubfolders, bSelectAll, bUnselectAll})
    w->setEnabled(spec);
}

void TGlbBackup::Browse(bool Update) {
  QLineEdit *field = Update ? eBackOld : eBackFile;
  // An unset ChooseFile counts as a cancelled choice, and a cancel leaves both fields and the
  // remembered folder unchanged.
  const std::u16string f = ChooseFile ? ChooseFile(Update, U16(field->text().trimmed())) : std::u16string();
  if (f.empty()) return;
  field->setText(Q(f));
  LastArchiveFolder() = QFileInfo(Q(f)).absolutePath();
  // An update goes into the next file of the archive's numbered series.
  if (Update) eBackFile->setText(Q(NextNumberedBackupName(f)));
}

void TGlbBackup::SetData(TDataContainer &D) {
  (D.GetBool(kBckIncremental) ? rbBackUpdate : rbBackNormal)->setChecked(true);
  // The setters in this method emit toggled signals, so UpdateEnabling may run several times on
  // half-loaded widgets. That does no harm, as it only reads widget states and is called once more
  // at the end.
  eBackOld->setText(Q(D.GetWStr(kBckFileNameUpdate)));
  eBackFile->setText(Q(D.GetWStr(kBckFileName)));
  cbBackAccount->setChecked(D.GetBool(kBckAccountProp));
  cbBackMsg->setChecked(D.GetBool(kBckFoldwMess));
  cbBackAddr->setChecked(D.GetBool(kBckAddrBooks));
  cbBackPrefs->setChecked(D.GetBool(kBckGlobOptions));
  cbBackAttach->setChecked(D.GetBool(kBckAttach));
  cbStoreAttBodies->setChecked(D.GetBool(kBckExtAttach));
  eBackComment->setText(Q(D.GetWStr(kBckComment)));
  cbCommentTime->setChecked(D.GetBool(kBckCommentTime));
  cbPassword->setChecked(D.GetBool(kBckUsePassword));
  ePsw->setText(Q(D.GetWStr(kBckPassword)));
  // Both password fields start out equal, so the user need not retype a password that is not being
  // changed.
  ePswCfm->setText(ePsw->text());

  lUsers->Clear();
  lUsers->AddItem(GetLngString(6560), nullptr);
  // The common folders' account gets its own caption and the first place after "all", and the loop
  // skips it so that it is not listed twice. Locked accounts get no line.
  if (TUser *root = RootUser()) lUsers->AddItem(GetLngString(2494), root);
  for (TUser *U : UsersList())
    if (U && U != RootUser() && !U->IsLocked()) lUsers->AddItem(U->Name(), U);
  TickListed(lUsers, D.GetWStr(kBckAccounts), UserKey);

  lAddrBooks->Clear();
  lAddrBooks->AddItem(GetLngString(6561), nullptr);
  if (TAddrWindowData *data = AddrWindow())
    for (TAddressBook *b : data->AddrBooks())
      if (b) lAddrBooks->AddItem(b->fName, b);
  TickListed(lAddrBooks, D.GetWStr(kBckABs), BookKey);

  (D.GetBool(kBckSpecFoldersOnly) ? rbBckSpecFolders : rbBckAllFolders)->setChecked(true);
  const std::u16string folders = D.GetWStr(kBckSpecFolders);
  if (!folders.empty()) {
    // The accounts must already be ticked here, because FillFolders builds the tree from them, and
    // the tree must exist before TickFolders, which can only tick nodes that are there.
    FillFolders();
    TickFolders(folders);
  }
  cbSubfolders->setChecked(D.GetBool(kBckSpecSubFolders));
  cbFldSet->setCurrentIndex(-1);
  // Needed even after all the setters, since a box that already had the stored state emits no
  // signal.
  UpdateEnabling();
}

void TGlbBackup::TickFolders(const std::u16string &Folders) {
  TFolderIDList list;
  list.SetText(Folders);
  std::vector<TMailFolder *> found;
  list.GetFolderList(found, false);
  // Nodes are matched by object pointer, not by name, so folders of the same name in different
  // accounts are kept apart.
  std::set<TObject *> wanted(found.begin(), found.end());
  TXTVNodes &nodes = xtFolders->Nodes();
  nodes.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) {
    // The list replaces the ticks instead of adding to them: a folder it does not name is
    // unticked. Nodes that hold no mail folder keep their state.
    if (dynamic_cast<TMailFolder *>(Data)) nodes.SetChecked(Node, wanted.count(Data) > 0);
  });
  xtFolders->viewport()->update();
}

void TGlbBackup::FillFolders() {
  fNeedFolderRefresh = false;
  ++fFolderFills;
  // The sets are loaded while the combo box is empty, so normally once for each dialog; if there
  // are none, every fill looks again.
  if (cbFldSet->count() == 0) {
    TCentreFolderSets sets([](bool AutoCreate) {
      TConfigDB *db = GetConfigDB();
      return db ? db->FolderSets(AutoCreate) : nullptr;
    });
    sets.Load();
    // Each item carries its folder list as item data, which ChooseFolderSet reads back. The blank
    // added to the name is part of the item text and so also of the value GetData stores under
    // kBckFolderSet.
    for (const TStoredFolderSet &set : sets.Sets()) cbFldSet->addItem(Q(set.Name + u" "), Q(set.Folders));
    // Adding the first item to an empty combo box selects it, so the selection is cleared to show
    // that no set has been chosen.
    cbFldSet->setCurrentIndex(-1);
  }
  std::vector<TObject *> kept;
  // The ticks must be collected before FillFolderTree refills the nodes, or the user's choice
  // would be lost.
  xtFolders->Nodes().GetCheckedList(&kept);
  const bool hadTree = xtFolders->Nodes().FirstChild(0) > 0;
  std::vector<TObject *> ticked;
  lUsers->GetChecks(&ticked);
  std::vector<TObject *> accounts;
  const bool all = !ticked.empty() && ticked.front() == nullptr;
  if (all) {
    if (TUser *root = RootUser()) accounts.push_back(root);
    for (TUser *U : UsersList())
      if (U && U != RootUser()) accounts.push_back(U);
  } else {
    for (TObject *o : ticked)
      if (o) accounts.push_back(o);
  }
  TXTVNodes &nodes = xtFolders->Nodes();
  FillFolderTree(nodes, accounts);
  // On a refill every node is set explicitly. If Inbox of one account was ticked and a second
  // account is added, Inbox stays ticked and the new folders come up unticked. On a first fill the
  // ticks are left as FillFolderTree made them.
  if (hadTree) {
    std::set<TObject *> again(kept.begin(), kept.end());
    nodes.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) { nodes.SetChecked(Node, again.count(Data) > 0); });
  }
}

void TGlbBackup::ChooseFolderSet() {
  if (cbFldSet->currentIndex() < 0) return;
  // The tree is brought up to date first, because a set can only tick folders of accounts that
  // already have nodes.
  if (fNeedFolderRefresh) FillFolders();
  TickFolders(U16(cbFldSet->currentData().toString()));
}

void TGlbBackup::GetData(TDataContainer &D) {
  D.SetBool(kBckIncremental, rbBackUpdate->isChecked());
  D.SetWStr(kBckFileNameUpdate, U16(eBackOld->text()));
  D.SetWStr(kBckFileName, U16(eBackFile->text()));
  D.SetBool(kBckAccountProp, cbBackAccount->isChecked());
  D.SetBool(kBckFoldwMess, cbBackMsg->isChecked());
  D.SetBool(kBckAddrBooks, cbBackAddr->isChecked());
  D.SetBool(kBckGlobOptions, cbBackPrefs->isChecked());
  D.SetBool(kBckAttach, cbBackAttach->isChecked());
  D.SetBool(kBckExtAttach, cbStoreAttBodies->isChecked());
  D.SetWStr(kBckComment, U16(eBackComment->text()));
  D.SetBool(kBckCommentTime, cbCommentTime->isChecked());
  D.SetBool(kBckSpecSubFolders, cbSubfolders->isChecked());
  D.SetBool(kBckSpecFoldersOnly, !rbBckAllFolders->isChecked());
  D.SetWStr(kBckFolderSet, U16(cbFldSet->currentText()));
  // The ticked folders are kept whichever choice is made, for the next time.
  std::vector<TObject *> checked;
  xtFolders->Nodes().GetCheckedList(&checked);
  std::vector<TMailFolder *> folders;
  // Select all also ticks nodes that are no mail folders; the cast drops them, so only folders
  // reach the stored list.
  for (TObject *o : checked)
    if (auto *f = dynamic_cast<TMailFolder *>(o)) folders.push_back(f);
  TFolderIDList list;
  list.FillFromList(folders);
  D.SetWStr(kBckSpecFolders, list.Text());
  D.SetBool(kBckUsePassword, cbPassword->isChecked());
  D.SetWStr(kBckPassword, U16(ePsw->text()));

  D.SetWStr(kBckAccounts, BackupListValue(lUsers->GetItemCheck(0), CheckedKeys(lUsers, UserKey)));
  // The books' ids are joined by line breaks, with none after the last.
  std::u16string ids;
  // Two books with the ids A and B give "A\r\nB", and no ticked book gives an empty value.
  for (const std::u16string &id : CheckedKeys(lAddrBooks, BookKey)) ids += (ids.empty() ? u"" : u"\r\n") + id;
  D.SetWStr(kBckABs, lAddrBooks->GetItemCheck(0) ? std::u16string(u"all") : ids);
}

void TGlbBackup::OKClick() {
  TGlbBackupEntries e;
  e.Password = cbPassword->isChecked();
  e.Psw = U16(ePsw->text());
  e.PswCfm = U16(ePswCfm->text());
  e.Update = rbBackUpdate->isChecked();
  e.BackFile = U16(eBackFile->text().trimmed());
  e.BackOld = U16(eBackOld->text().trimmed());
  const TGlbBackupRefusal r = CheckGlbBackupEntries(e);
  // A zero message means the entries passed, and only then does the dialog close. Otherwise it
  // stays open with everything the user typed.
  if (!r.Message) {
    accept();
    return;
  }
  ErrorBox(GetLngString(r.Message));
  // The page is switched before the focus is set, so that the field in question is visible when it
  // receives the focus.
  Book->setCurrentWidget(r.Page == gbpMore ? tsMore : tsGeneral);
  // The order must match the values r.Field can take, as it is used directly as the index. Entry 0
  // is null and leaves the focus where it is.
  QWidget *fields[] = {nullptr, ePsw, ePswCfm, eBackFile, eBackOld};
  if (QWidget *f = fields[r.Field]) f->setFocus();
}

bool EditAutoBackupSettings(TDataContainer &D, QWidget *Owner) {
  TGlbBackup dialog(Owner);
  dialog.SetData(D);
  // Cancel or closing the window returns here, before GetData can write anything to D. True means
  // that OK was accepted, not that a setting really changed.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetData(D);
  return true;
}
