/*
 * Builds a modal dialog of three pages that edits the settings of one message list tab. The
 * constructor makes the controls, copies the loaded values into them and only then connects the
 * signals. The folder tree and the condition frame are filled when their page is first shown, and
 * a flag for each records that; until then the loaded text stands in for the control. Accepting
 * checks the name, gathers the controls back into the same value struct and stores it in the tab.
 * A hook can act on the dialog once its event loop runs.
 */
#include "msglist/ui/list_tab_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/ui/pref_colour_box.h"
#include "filters/ui/condition_frame.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/view_mode_dialog.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Data of the extra "None" entry that the constructor puts first in the colour box.
constexpr std::uint32_t kNoTabColour = 0x20000000;

// Mirrors the selector nodes as tree items, depth first; a null Parent makes top-level items. Each
// item keeps a raw pointer to its node's object, which CollectTicked reads back, so the objects
// must outlive the tree's items.
void AddFolderItems(QTreeWidgetItem *Parent, QTreeWidget *Tree, TSelectorNodes &Nodes) {
  static TXTVFolderColumns Columns;
  for (auto &N : Nodes) {
    auto *Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(Tree);
    Item->setText(0, Q(N->Text));
    DecorateFolderItem(Item, Columns, N->Obj);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(0, N->Checked ? Qt::Checked : Qt::Unchecked);
    Item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(N->Obj)));
    AddFolderItems(Item, Tree, N->Children);
    // Opens the whole chain above a ticked item, so a tick deep in the tree is visible at once.
    // The item itself is not expanded: with A > B > C and only C ticked, B and A open.
    if (N->Checked)
      for (QTreeWidgetItem *P = Item->parent(); P; P = P->parent()) P->setExpanded(true);
  }
}

// Appends to Out without clearing it, so one vector can gather several top-level items in turn.
// Parents come before their children.
void CollectTicked(QTreeWidgetItem *Item, std::vector<TObject *> &Out) {
  if (Item->checkState(0) == Qt::Checked) {
    auto *O = static_cast<TObject *>(Item->data(0, Qt::UserRole).value<void *>());
    if (dynamic_cast<TMailFolder *>(O)) Out.push_back(O);  // accounts are left out
  }
  // Runs whether or not this item is ticked, so a ticked folder under an unticked folder or
  // account is still found.
  for (int i = 0; i < Item->childCount(); ++i) CollectTicked(Item->child(i), Out);
}

}  // namespace

// Tab must not be null, since its settings are loaded here. Tabs may be null; otherwise the
// pointer is kept and read again in accept, so the vector must outlive the dialog.
TMsgListSetup::TMsgListSetup(QWidget *Owner, TMessageListTab *Tab, const std::vector<TMessageListTab *> *Tabs)
    : TBasicForm(Owner), fTab(Tab), fTabList(Tabs) {
  setObjectName(QStringLiteral("MsgListSetup"));
  setWindowTitle(tr("Setup Message List Tab"));
  auto *Main = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  Main->addWidget(Book, 1);

  // "General"
  tsGeneral = new QWidget(Book);
  auto *G = new QGridLayout(tsGeneral);
  eName = new QLineEdit(tsGeneral);
  auto *lName = new QLabel(tr("&Name:"), tsGeneral);
  lName->setBuddy(eName);
  G->addWidget(lName, 0, 0);
  G->addWidget(eName, 0, 1, 1, 2);
  cbColor = new TColourBox(tsGeneral);
  // A tab without a colour of its own.
  cbColor->insertItem(0, tr("None"), QVariant::fromValue<uint>(kNoTabColour));
  lColor = new QLabel(tr("&Colour:"), tsGeneral);
  lColor->setBuddy(cbColor);
  G->addWidget(lColor, 1, 0);
  G->addWidget(cbColor, 1, 1, 1, 2);
  cbUseViewMode = new QCheckBox(tr("&Apply View Mode"), tsGeneral);
  cbViewMode = new QComboBox(tsGeneral);
  bEditViewMode = new QPushButton(tr("&Edit"), tsGeneral);
  G->addWidget(cbUseViewMode, 2, 0);
  G->addWidget(cbViewMode, 2, 1);
  G->addWidget(bEditViewMode, 2, 2);
  cbUseMain = new QCheckBox(tr("Use in the Main Window"), tsGeneral);
  cbUseFldView = new QCheckBox(tr("Use in the separate message viewer"), tsGeneral);
  cbUseFinder = new QCheckBox(tr("Use in the Message Finder"), tsGeneral);
  G->addWidget(cbUseMain, 3, 0, 1, 3);
  G->addWidget(cbUseFldView, 4, 0, 1, 3);
  G->addWidget(cbUseFinder, 5, 0, 1, 3);
  G->setRowStretch(6, 1);
  Book->addTab(tsGeneral, tr("General"));

  // "List"
  tsList = new QWidget(Book);
  auto *L = new QVBoxLayout(tsList);
  auto *Src = new QGroupBox(tr("Message list source is"), tsList);
  auto *SrcL = new QVBoxLayout(Src);
  // The order is part of the stored data: a button's index is the Source value that is loaded and
  // saved, and SourceChanged relies on 3 and 4 being the two choices with specified folders.
  const QString Sources[5] = {tr("Current message list"), tr("Current folder"),
                              tr("Current folder and its subfolders"), tr("Specified folders"),
                              tr("Current folder and specfied folders")};
  auto *SrcGroup = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    rbSource[i] = new QRadioButton(Sources[i], Src);
    SrcGroup->addButton(rbSource[i], i);
    SrcL->addWidget(rbSource[i]);
  }
  L->addWidget(Src);
  xtFolders = new QTreeWidget(tsList);
  xtFolders->setHeaderHidden(true);
  auto *lFolders = new QLabel(tr("&Folders:"), tsList);
  lFolders->setBuddy(xtFolders);
  L->addWidget(lFolders);
  L->addWidget(xtFolders, 1);
  cbIncludeSubFolders = new QCheckBox(tr("Include subfolders"), tsList);
  L->addWidget(cbIncludeSubFolders);
  Book->addTab(tsList, tr("List"));

  // "Filter"
  tsFilter = new QWidget(Book);
  auto *F = new QVBoxLayout(tsFilter);
  cbQFilter = new QCheckBox(tr("Use &Quick filtering"), tsFilter);
  F->addWidget(cbQFilter);
  gbMessageMust = new QGroupBox(tr("Message must be "), tsFilter);
  auto *MM = new QGridLayout(gbMessageMust);
  cbUnread = new QCheckBox(tr("&Unread"), gbMessageMust);
  cbFlagged = new QCheckBox(tr("&Flagged"), gbMessageMust);
  cbReplied = new QCheckBox(tr("&Replied"), gbMessageMust);
  cbNotReplied = new QCheckBox(tr("&Not replied"), gbMessageMust);
  cbAttachments = new QCheckBox(tr("With &Attachments"), gbMessageMust);
  cbParked = new QCheckBox(tr("&Parked"), gbMessageMust);
  // Lays the boxes out in two columns, row by row: the third (k = 2) lands in row 1, column 0, the
  // sixth (k = 5) in row 2, column 1.
  int k = 0;
  for (QCheckBox *C : {cbUnread, cbFlagged, cbReplied, cbNotReplied, cbAttachments, cbParked}) {
    MM->addWidget(C, k / 2, k % 2);
    ++k;
  }
  F->addWidget(gbMessageMust);
  cbAdvFilter = new QCheckBox(tr("Use Ad&vanced filtering"), tsFilter);
  F->addWidget(cbAdvFilter);
  cfFilter = new TConditionFrame(tsFilter);
  F->addWidget(cfFilter, 1);
  // These two exclude each other without a button group, because radio buttons with the same
  // parent are auto-exclusive.
  rbFilterReplace = new QRadioButton(tr("Replace current message list filters"), tsFilter);
  rbFilterAdd = new QRadioButton(tr("Add to current message list filter"), tsFilter);
  F->addWidget(rbFilterReplace);
  F->addWidget(rbFilterAdd);
  Book->addTab(tsFilter, tr("Filter"));

  auto *Buttons = new QHBoxLayout;
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bOK->setDefault(true);
  Buttons->addStretch(1);
  Buttons->addWidget(bOK);
  Buttons->addWidget(bCancel);
  Main->addLayout(Buttons);

  // The stored view modes by display name, in store order.
  if (TConfigDB *DB = GetConfigDB())
    for (int i = 0; i < DB->ViewModeCount(); ++i)
      if (TViewMode *VM = DB->GetViewMode(i))
        cbViewMode->addItem(Q(VM->Name()), QVariant::fromValue(static_cast<void *>(VM)));

  // Loaded after the view mode box is filled, since the stored id is looked up among its entries
  // below.
  fValues = LoadListTabSetup(*fTab);
  eName->setText(Q(fValues.Name));
  cbColor->SetColour(fValues.Color);
  cbUseMain->setChecked(fValues.UseMain);
  cbUseFldView->setChecked(fValues.UseFldView);
  cbUseFinder->setChecked(fValues.UseFinder);
  cbUseViewMode->setChecked(fValues.UseViewMode);
  for (int i = 0; i < cbViewMode->count(); ++i)
    if (static_cast<TViewMode *>(cbViewMode->itemData(i).value<void *>())->StoredUniqueID() == fValues.ViewModeID &&
        !fValues.ViewModeID.empty())
      cbViewMode->setCurrentIndex(i);
  // QComboBox selects the first entry added to an empty box, so a tab without a view mode has to
  // be reset to no selection. Otherwise accept would store the first mode's id.
  if (fValues.ViewModeID.empty()) cbViewMode->setCurrentIndex(-1);
  // Source indexes the five buttons, so it has to be within 0 to 4.
  rbSource[fValues.Source]->setChecked(true);
  cbIncludeSubFolders->setChecked(fValues.IncludeSubfolders);
  cbQFilter->setChecked(fValues.QuickFilter);
  cbUnread->setChecked(fValues.Unread);
  cbFlagged->setChecked(fValues.Flagged);
  cbReplied->setChecked(fValues.Replied);
  cbNotReplied->setChecked(fValues.NotReplied);
  cbAttachments->setChecked(fValues.WithAttachments);
  cbParked->setChecked(fValues.Parked);
  cbAdvFilter->setChecked(fValues.AdvancedFilter);
  (fValues.AddToFilters ? rbFilterAdd : rbFilterReplace)->setChecked(true);
  // Kept as text until PageShown fills the matching page; FolderList and FilterText return these
  // while it has not.
  fFolderList = fValues.FolderList;
  fFilterText = fValues.FilterText;

  // Derives the state from the check boxes alone, so it can serve several signals. It is called
  // once by hand because the boxes were set before anything was connected.
  auto Enable = [this] {
    gbMessageMust->setEnabled(cbQFilter->isChecked());
    cfFilter->setVisible(cbAdvFilter->isChecked());
    cbViewMode->setEnabled(cbUseViewMode->isChecked());
    bEditViewMode->setEnabled(cbUseViewMode->isChecked());
  };
  Enable();
  SourceChanged();
  connect(cbQFilter, &QCheckBox::toggled, this, Enable);
  connect(cbAdvFilter, &QCheckBox::toggled, this, Enable);
  // Switching the view mode on with nothing selected picks the first one, so there is an id to
  // store whenever the store has any mode.
  connect(cbUseViewMode, &QCheckBox::toggled, this, [this, Enable](bool On) {
    if (On && cbViewMode->currentIndex() < 0 && cbViewMode->count() > 0) cbViewMode->setCurrentIndex(0);
    Enable();
  });
  // Fires for the button switched off as well as the one switched on. SourceChanged ignores the
  // arguments and reads the buttons, so the last call leaves the right state.
  connect(SrcGroup, &QButtonGroup::idToggled, this, [this](int, bool) { SourceChanged(); });
  connect(bEditViewMode, &QPushButton::clicked, this, [this] {
    auto *VM = static_cast<TViewMode *>(cbViewMode->currentData().value<void *>());
    // Without a selection the current data is an invalid variant, which yields a null pointer.
    if (!VM) return;
    TViewMode Clone;
    Clone.Assign(VM);
    EditViewMode(this, &Clone, false);
    cbViewMode->setItemText(cbViewMode->currentIndex(), Q(Clone.Name()));
  });
  connect(Book, &QTabWidget::currentChanged, this, [this](int I) { PageShown(I); });
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  Book->setCurrentIndex(0);
  resize(460, 480);
}

TMsgListSetup::~TMsgListSetup() = default;

// Only hides the folder controls; ticks survive a switch to another source and back, and accept
// still stores them.
void TMsgListSetup::SourceChanged() {
  const bool Specified = rbSource[3]->isChecked() || rbSource[4]->isChecked();
  xtFolders->setVisible(Specified);
  cbIncludeSubFolders->setVisible(Specified);
}

// Fills a page on its first showing only. Filling it again on a later visit would overwrite what
// the user has changed there.
void TMsgListSetup::PageShown(int I) {
  QWidget *P = Book->widget(I);
  if (P == tsFilter && !fFltAssigned) {
    fFltAssigned = true;
    cfFilter->Setup(mfcList);
    cfFilter->SetText(fFilterText);
  } else if (P == tsList && !fFoldersFilled) {
    FillFolders();
  }
}

// Ticks the nodes whose object is in the stored folder list. That list holds mail folders only, so
// accounts start unticked.
void TMsgListSetup::FillFolders() {
  fFoldersFilled = true;
  const TFolderSelectOptions O = fsel::fsoNoPasswordUsers;
  fFolderNodes = FillSelectorTree(SelectorTopLevel(nullptr, O), O);
  std::vector<TMailFolder *> Stored;
  FolderListFromText(fFolderList, false, Stored);
  ForEachSelectorNode(fFolderNodes, [&Stored](TSelectorNode &N) {
    N.HasCheck = true;
    N.Checked = std::find(Stored.begin(), Stored.end(), N.Obj) != Stored.end();
  });
  xtFolders->clear();
  AddFolderItems(nullptr, xtFolders, fFolderNodes);
}

// Before the List page has been shown the tree is empty, and reading it would wipe the stored
// list; the loaded text is returned instead.
std::u16string TMsgListSetup::FolderList() {
  if (!fFoldersFilled) return fFolderList;
  std::vector<TObject *> Ticked;
  for (int i = 0; i < xtFolders->topLevelItemCount(); ++i) CollectTicked(xtFolders->topLevelItem(i), Ticked);
  return FolderListToText(Ticked);
}

std::u16string TMsgListSetup::FilterText() { return fFltAssigned ? cfFilter->Text() : fFilterText; }

// Leaves the name, read-only, and the three "Use in" boxes. Unless the hidden pages were shown
// earlier, they stay unfilled and accept writes their loaded texts back.
void TMsgListSetup::SetupShort() {
  Book->setTabVisible(Book->indexOf(tsList), false);
  Book->setTabVisible(Book->indexOf(tsFilter), false);
  eName->setReadOnly(true);
  for (QWidget *W : std::initializer_list<QWidget *>{lColor, cbColor, cbUseViewMode, cbViewMode, bEditViewMode})
    W->hide();
}

// A taken name keeps the dialog open, with the focus back in the name field and fValues untouched.
void TMsgListSetup::accept() {
  const std::u16string Name = eName->text().toStdU16String();
  std::vector<TMessageListTab *> Others;
  // A list given by the caller replaces the configured tabs in the name check, even when it is
  // empty.
  if (fTabList) {
    Others = *fTabList;
  } else if (TConfigDB *DB = GetConfigDB()) {
    for (int i = 0; i < DB->MsgListTabCount(); ++i) Others.push_back(DB->GetMLTab(i));
  }
  if (ListTabNameTaken(Name, fTab, Others)) {
    ErrorBox(FormatW(GetLngStringDef(3289, u"A tab named \"%s\" already exists. Please use another name"), {Name}));
    Book->setCurrentWidget(tsGeneral);
    eName->setFocus();
    return;
  }
  // Writes over the loaded values, so a field that is not assigned below keeps what was loaded.
  TListTabSetupValues &V = fValues;
  V.Name = Name;
  V.Color = cbColor->Colour();
  V.UseMain = cbUseMain->isChecked();
  V.UseFldView = cbUseFldView->isChecked();
  V.UseFinder = cbUseFinder->isChecked();
  V.UseViewMode = cbUseViewMode->isChecked();
  // With no mode selected the loaded id stays.
  if (auto *VM = static_cast<TViewMode *>(cbViewMode->currentData().value<void *>())) V.ViewModeID = VM->UniqueID();
  // Zero covers the first button, so the loop starts at 1; "Specified folders" gives 3.
  V.Source = 0;
  for (int i = 1; i < 5; ++i)
    if (rbSource[i]->isChecked()) V.Source = i;
  V.FolderList = FolderList();
  V.IncludeSubfolders = cbIncludeSubFolders->isChecked();
  V.QuickFilter = cbQFilter->isChecked();
  V.Unread = cbUnread->isChecked();
  V.Flagged = cbFlagged->isChecked();
  V.Replied = cbReplied->isChecked();
  V.NotReplied = cbNotReplied->isChecked();
  V.WithAttachments = cbAttachments->isChecked();
  V.Parked = cbParked->isChecked();
  V.AdvancedFilter = cbAdvFilter->isChecked();
  V.FilterText = FilterText();
  V.AddToFilters = rbFilterAdd->isChecked();
  // The store call has to stand first: it must run for a tab without Storage too, which merely
  // skips the saving.
  if (StoreListTabSetup(*fTab, V, fFoldersFilled) && fTab->Storage) fTab->SaveChanges();
  TBasicForm::accept();
}

// Returns a reference, so callers set the hook by assignment; it starts empty, and
// EditMessageListTab then runs the dialog as usual.
std::function<void(TMsgListSetup &)> &MsgListSetupRunHook() {
  static std::function<void(TMsgListSetup &)> Hook;
  return Hook;
}

// Returns true only when the dialog was accepted; a null Tab gives false without showing anything.
bool EditMessageListTab(QWidget *Owner, TMessageListTab *Tab, const std::vector<TMessageListTab *> *Tabs) {
  if (!Tab) return false;
  std::unique_ptr<TMsgListSetup> D(TBasicForm::CreateForm<TMsgListSetup>(Owner, Tab, Tabs));
  if (MsgListSetupRunHook()) {
    TMsgListSetup *P = D.get();
    // Queued before exec, so it runs inside the dialog's own event loop. The hook is looked up
    // again at that moment and must still be set; P as context drops the call if the dialog is
    // gone.
    QTimer::singleShot(0, P, [P] { MsgListSetupRunHook()(*P); });
  }
  return D->exec() == QDialog::Accepted;
}
