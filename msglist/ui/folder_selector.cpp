/*
 * Runs the dialog in which the user picks one folder or ticks several, and hands the outcome to
 * the callers. The model holds the tabs, nodes, ticks and focused node; the tree widget is a copy
 * of it, joined to it by the item-to-node map fNodeOf. Changes go to the model and are then shown
 * in the tree, with fFilling raised so that the widget's own signals are not taken for user input.
 * ExecFolderSelector sets the dialog up, runs it and reads the results before it is destroyed; the
 * shorter functions and the startup hooks lead there.
 */
#include "msglist/ui/folder_selector.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/ui/pref_program_services.h"
#include "config/workplace_settings.h"
#include "foundation/data_container.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/ui/theme_colors_qt.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/model_services.h"
#include "msglist/pane/msglist_pane_hooks.h"

namespace {

// Counted from the last typed character: keys at 0 and 200 ms give one search, at 700 ms.
constexpr int kSearchDelayMs = 500;
// Goes with WM_MODEL_FOLDER_TREE_CHANGED as its first parameter after a folder was made from this
// dialog.
constexpr std::uintptr_t kFolderTreeRebuilt = 111;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The row's icon as the column set draws it, closed and (selected) opened.
QIcon RowIcon(TXTVFolderColumns &Columns, TObject *Obj, int Height) {
  const int W = Columns.GetImageWidth(0, Obj);
  QIcon Icon;
  for (const bool Selected : {false, true}) {
    QImage Image(W, Height, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
    {
      // The inner block ends the canvas before the image is turned into a pixmap, so nothing is
      // still painting on it then.
      TQtCanvas Canvas(&Image);
      const TRect R{0, 0, W, Height};
      Columns.DrawItemImage(0, Obj, R, Selected ? xdsSelected : 0, R, Canvas);
    }
    Icon.addPixmap(QPixmap::fromImage(Image), Selected ? QIcon::Selected : QIcon::Normal);
  }
  return Icon;
}

}  // namespace

TFolderSelector::TFolderSelector(QWidget *Owner, TViewMode *ViewMode, TFolderSelectOptions Options,
                                 TUser *DefaultUser)
    : TBasicForm(Owner ? Owner->window() : QApplication::activeWindow()), fOptions(Options), fViewMode(ViewMode) {
  setObjectName(QStringLiteral("FolderSelector"));
  setWindowTitle(tr("Select a folder"));
  // Filled before the model, which is built from these descriptions. They stay in a member because
  // NewFolder builds another model from the same list.
  FolderSelectorServices().TabDescriptions(fDescriptions);
  fModel = std::make_unique<TFolderSelectorModel>(Options, DefaultUser, fDescriptions,
                                                  FolderSelectorServices().ColorGroupName);

  auto *Main = new QVBoxLayout(this);
  auto *Tools = new QVBoxLayout;
  cbSubfolders = new QCheckBox(tr("Include &subfolders"), this);
  cbSubfolders->hide();
  eSearch = new QLineEdit(this);
  eSearch->setObjectName(QStringLiteral("eSearch"));
  eSearch->installEventFilter(this);
  Tools->addWidget(cbSubfolders);
  Tools->addWidget(eSearch);
  Main->addLayout(Tools);

  xtFolders = new QTreeWidget(this);
  xtFolders->setObjectName(QStringLiteral("xtFolders"));
  xtFolders->setHeaderHidden(true);
  xtFolders->installEventFilter(this);
  Main->addWidget(xtFolders, 1);

  auto *TabRow = new QHBoxLayout;
  FolderTabs = new QTabBar(this);
  FolderTabs->setObjectName(QStringLiteral("FolderTabs"));
  FolderTabs->setShape(QTabBar::RoundedSouth);
  FolderTabs->setDrawBase(false);
  // QTabBar makes the first added tab current and signals it. The tabs are added before
  // currentChanged is connected, so ShowTab is not reached while the dialog is half built.
  for (const TSelectorTab &T : fModel->Tabs()) FolderTabs->addTab(Q(T.Name));
  TabRow->addWidget(FolderTabs, 1);
  bNew = new QPushButton(tr("New..."), this);
  TabRow->addWidget(bNew);
  Main->addLayout(TabRow);

  auto *Bottom = new QHBoxLayout;
  bSelectAll = new QPushButton(tr("Select &All"), this);
  bUnselectAll = new QPushButton(tr("&Deselect all"), this);
  bClipboard = new QPushButton(tr("To clipboard"), this);
  bClipboard->setToolTip(tr("Ctrl-ins"));
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bOK->setDefault(true);
  for (QPushButton *B : {bSelectAll, bUnselectAll, bClipboard}) Bottom->addWidget(B);
  Bottom->addStretch(1);
  Bottom->addWidget(bOK);
  Bottom->addWidget(bCancel);
  Main->addLayout(Bottom);
  bSelectAll->hide();
  bUnselectAll->hide();
  bClipboard->hide();

  fSearchTimer = new QTimer(this);
  fSearchTimer->setSingleShot(true);
  fSearchTimer->setInterval(kSearchDelayMs);
  connect(fSearchTimer, &QTimer::timeout, this, [this] { RunQuickSearch(); });
  // Only the user's typing searches; the program's own changes stop the timer.
  connect(eSearch, &QLineEdit::textEdited, this, [this] { fSearchTimer->start(); });
  ShowSearchHint(true);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bSelectAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(bClipboard, &QPushButton::clicked, this, [this] { fCopyToClipBrd = true; });
  connect(bNew, &QPushButton::clicked, this, [this] { NewFolder(); });
  connect(FolderTabs, &QTabBar::currentChanged, this, [this](int I) { ShowTab(I); });
  // Emptying or refilling the tree also changes the current item; fFilling keeps that from
  // overwriting the model's focus. A null item is looked up as nullptr, which clears the focus and
  // disables the New button.
  connect(xtFolders, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Cur, QTreeWidgetItem *) {
    if (fFilling) return;
    fModel->SetFocused(fNodeOf.value(Cur, nullptr));
    bNew->setEnabled(fModel->Focused() != nullptr);
  });
  // The signal also comes for texts and icons and for column 1, while the ticks live in column 0.
  // After SetCheck the ticks are copied back from the model, so the tree shows whatever the model
  // made of the click.
  connect(xtFolders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *Item, int Column) {
    if (fFilling || Column != 0) return;
    if (TSelectorNode *N = fNodeOf.value(Item, nullptr)) {
      fModel->SetCheck(*N, Item->checkState(0) == Qt::Checked);
      SyncChecks();
    }
  });
  connect(xtFolders, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *, int) {
    if (!fShowChecks) accept();
  });

  const TWorkplaceSettings &W = WorkplaceSettings();
  // The stored height counts only together with a usable width: 400 by 300 is restored, 400 by 40
  // restores just the width, and 40 by 300 falls back to 360 by 420.
  if (W.FolderSelWidth > 50) {
    resize(W.FolderSelWidth, height());
    if (W.FolderSelHeight > 50) resize(width(), W.FolderSelHeight);
  } else {
    resize(360, 420);
  }
  // Comes last because filling measures the tree and ends in ShowFocused, which enables or
  // disables bNew.
  FillView();
}

TFolderSelector::~TFolderSelector() = default;

// Stores the column set's name for the object as the accessible text and adds an icon 16 pixels
// high. Both writes make the tree emit itemChanged for column 0, which AddItems' callers hold off
// with fFilling.
void DecorateFolderItem(QTreeWidgetItem *Item, TXTVFolderColumns &Columns, TObject *Obj) {
  Item->setData(0, Qt::AccessibleTextRole, Q(Columns.GetItemName(0, Obj)));
  Item->setIcon(0, RowIcon(Columns, Obj, 16));
}

// Adds one item per node, depth first; a null Parent means the top level. The map keeps raw
// pointers to nodes the model owns, so its entries are good only as long as those nodes exist.
void TFolderSelector::AddItems(QTreeWidgetItem *Parent, TSelectorNodes &Nodes) {
  for (auto &N : Nodes) {
    auto *Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(xtFolders);
    Item->setText(0, Q(N->Text));
    if (!N->Path.empty()) Item->setText(1, Q(N->Path));
    // Written after the path, so on a tab with the view mode column the mode replaces a path in
    // column 1.
    if (fColumns.Count() > 1 && fColumns.GetIndex(1) == fldcol::ViewMode) {
      std::u16string Mode;
      fColumns.GetItemText(0, N->Obj, Mode, fldcol::ViewMode);
      Item->setText(1, Q(Mode));
    }
    DecorateFolderItem(Item, fColumns, N->Obj);
    if (N->HasCheck) {
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(0, N->Checked ? Qt::Checked : Qt::Unchecked);
    }
    // An open account's name, and a folder with unread messages (its own or
    // in subfolders) or an outbox with messages waiting, stand out in bold.
    bool Bold = false;
    if (auto *U = dynamic_cast<TUser *>(N->Obj)) {
      Bold = U->OKPassword();
    } else if (auto *Fld = dynamic_cast<TMailFolder *>(N->Obj)) {
      // An outbox with 3 messages of which _Parked() counts 3 stays plain; a fourth message makes
      // it bold.
      const bool Waiting = Fld->User && Fld == Fld->User->Outbox && Fld->Total() > Fld->_Parked();
      Bold = Fld->Unread() > 0 || Fld->SubUnread() > 0 || Waiting;
    }
    if (Bold) {
      QFont F = Item->font(0);
      F.setBold(true);
      Item->setFont(0, F);
    }
    fNodeOf.insert(Item, N.get());
    AddItems(Item, N->Children);
    Item->setExpanded(N->Expanded);
  }
}

// Rebuilds columns and rows for the model's current tab. The map is emptied before the items are
// deleted, so it holds no pointer to a dead item, and fFilling is up by then because clear() can
// signal a new current item. ShowFocused at the end brings the selection back from the model.
void TFolderSelector::FillView() {
  fFilling = true;
  fNodeOf.clear();
  xtFolders->clear();
  const bool Tree = fModel->IsTreeTab();
  xtFolders->setRootIsDecorated(Tree);
  const int Client = xtFolders->viewport()->width() - 4;
  fColumns.Clear();
  // These widths belong to the column set; the header's come from FitColumns. With a viewport of
  // 404, Client is 400: on a tree tab the set gets 400 for the name and 100 for the view mode,
  // while the header shows the name at 300.
  fColumns.Add(fldcol::Name, Client);
  if (Tree) {
    const bool ViewModeColumn = (fOptions & fsel::fsoShowViewMode) != 0;
    if (ViewModeColumn) fColumns.Add(fldcol::ViewMode, Client / 4);
    xtFolders->setHeaderHidden(!ViewModeColumn);
  } else {
    // The flat tabs: "Name" and "Folder path", half the width each, with the header.
    fColumns.Add(fldcol::FolderPath, Client / 2);
    xtFolders->setHeaderHidden(false);
  }
  QStringList Labels;
  for (std::int32_t Col = 0; Col < fColumns.Count(); ++Col) Labels << Q(fColumns.GetColumnName(fColumns.GetIndex(Col)));
  // The labels follow the columns just added, so their number also decides whether FitColumns and
  // the resize mode below treat the tree as having a single column.
  xtFolders->setColumnCount(static_cast<int>(Labels.size()));
  xtFolders->setHeaderLabels(Labels);
  FitColumns();
  // A single column follows the tree's width.
  xtFolders->header()->setStretchLastSection(true);
  xtFolders->header()->setSectionResizeMode(0, xtFolders->columnCount() == 1 ? QHeaderView::Stretch
                                                                              : QHeaderView::Interactive);
  AddItems(nullptr, fModel->Nodes());
  fFilling = false;
  ShowFocused();
}

// Sets the first column and lets the last one stretch over the rest: of 400 pixels the name takes
// 300 on a tree tab and 200 on a flat one. A single column is in stretch mode and needs no width.
void TFolderSelector::FitColumns() {
  if (xtFolders->columnCount() < 2) return;
  const int Client = xtFolders->viewport()->width() - 4;
  xtFolders->setColumnWidth(0, fModel->IsTreeTab() ? Client * 3 / 4 : Client / 2);
}

// The tree may get its final width only when the dialog is shown, so the split made while filling
// is done again.
void TFolderSelector::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  FitColumns();
}

// Copies the model's ticks to the items and opens the branches above ticked ones, so that no tick
// is hidden. Without fFilling a changed box would come back through itemChanged as a click. The
// flag is a plain bool and is lowered at the end, so this must not be called in the middle of a
// fill.
void TFolderSelector::SyncChecks() {
  fFilling = true;
  for (auto It = fNodeOf.begin(); It != fNodeOf.end(); ++It)
    if (It.value()->HasCheck) {
      It.key()->setCheckState(0, It.value()->Checked ? Qt::Checked : Qt::Unchecked);
      if (It.value()->Checked)
        for (QTreeWidgetItem *P = It.key()->parent(); P; P = P->parent()) P->setExpanded(true);
    }
  fFilling = false;
}

// Finds the focused node's item by walking the map, since the map leads from item to node. When
// the node has no item in this tab the selection is cleared.
void TFolderSelector::ShowFocused() {
  QTreeWidgetItem *Target = nullptr;
  for (auto It = fNodeOf.begin(); It != fNodeOf.end(); ++It)
    if (It.value() == fModel->Focused()) Target = It.key();
  fFilling = true;
  if (Target) {
    for (QTreeWidgetItem *P = Target->parent(); P; P = P->parent()) P->setExpanded(true);
    xtFolders->setCurrentItem(Target);
    xtFolders->scrollToItem(Target);
  } else {
    xtFolders->setCurrentItem(nullptr);
  }
  fFilling = false;
  // Done by hand, because the currentItemChanged handler that otherwise does it is held off by
  // fFilling.
  bNew->setEnabled(fModel->Focused() != nullptr);
}

void TFolderSelector::ShowTab(int I) {
  if (I == fModel->CurrentTab()) return;
  fModel->ShowTab(I);
  // True when the switch came from the keyboard. The tab bar then follows with its signals
  // blocked, so it does not call back here.
  if (FolderTabs->currentIndex() != I) {
    const QSignalBlocker Block(FolderTabs);
    FolderTabs->setCurrentIndex(I);
  }
  FillView();
}

void TFolderSelector::ShowChecks(bool V) {
  fShowChecks = V;
  // The model has to know this before FillView, as AddItems gives a box only to nodes with
  // HasCheck.
  fModel->SetShowChecks(V);
  bSelectAll->setVisible(V);
  bUnselectAll->setVisible(V);
  FillView();
}

void TFolderSelector::ShowCopy(bool V) { bClipboard->setVisible(V); }
void TFolderSelector::ShowSubfoldersCheck(bool V) { cbSubfolders->setVisible(V); }
bool TFolderSelector::BoxChecked() const { return cbSubfolders->isChecked(); }
void TFolderSelector::SetBoxChecked(bool V) { cbSubfolders->setChecked(V); }
void TFolderSelector::SetCheckCaption(const std::u16string &Text) { cbSubfolders->setText(Q(Text)); }

void TFolderSelector::SetChecked(const std::vector<TMailFolder *> &List) {
  fModel->SetChecked(List);
  SyncChecks();
}

void TFolderSelector::CheckAll(bool V) {
  fModel->CheckAll(V);
  SyncChecks();
}

void TFolderSelector::GetCheckedEx(std::vector<TMailFolder *> &List, bool &AllSelected) {
  fModel->GetCheckedEx(List, AllSelected);
}

void TFolderSelector::FocusObject(TObject *Obj) {
  fModel->FocusObject(Obj);
  ShowFocused();
}

// Moves the focus to a match for the box's text. The delayed search after typing passes FromNext
// as false and the stepping keys pass true; the model gets it inverted. Stopping the timer first
// keeps a step from being followed by a delayed second search.
void TFolderSelector::Search(bool Forward, bool FromNext) {
  fSearchTimer->stop();
  const std::u16string Text = eSearch->text().toStdU16String();
  if (Text.empty()) return;
  TSelectorNode *Found = fModel->Search(Text, fModel->Focused(), Forward, !FromNext);
  QPalette P = eSearch->palette();
  // A red box marks a failed search; the focused node then stays where it was.
  P.setColor(QPalette::Base, Found ? palette().color(QPalette::Base) : QColor(Qt::red));
  eSearch->setPalette(P);
  if (!Found) return;
  fModel->SetFocused(Found);
  ShowFocused();
}

void TFolderSelector::RunQuickSearch() { Search(true, false); }

void TFolderSelector::ShowSearchHint(bool V) {
  fSearchEmpty = V;
  // The plain colours come from the dialog and not from the box, whose own palette may still hold
  // the hint's colours or the red of a failed search. Entering the box therefore clears the red as
  // well.
  const QPalette Std = palette();
  QPalette P = eSearch->palette();
  if (V) {
    TColor Back = 0, Text = 0;
    SelectorHintColors(QColorToTColor(Std.color(QPalette::Base)), QColorToTColor(Std.color(QPalette::Button)),
                       QColorToTColor(Std.color(QPalette::Text)), Back, Text);
    P.setColor(QPalette::Base, ToQColor(Back));
    P.setColor(QPalette::PlaceholderText, ToQColor(Text));
    eSearch->setPlaceholderText(Q(GetLngStringDef(3543, u"Quick Search")));
  } else {
    P.setColor(QPalette::Base, Std.color(QPalette::Base));
    P.setColor(QPalette::PlaceholderText, Std.color(QPalette::PlaceholderText));
    eSearch->setPlaceholderText(QString());
  }
  eSearch->setPalette(P);
}

void TFolderSelector::SelectCurrentViewMode() {
  fModel->SelectCurrentViewMode(fViewMode);
  FillView();
}

// Makes a folder under the focused one, or in the account's Folders when an account is focused.
// With nothing focused, another kind of object, or no folder returned by EditFolder, the dialog
// stays as it is.
void TFolderSelector::NewFolder() {
  TSelectorNode *N = fModel->Focused();
  if (!N) return;
  TMailFolder *Parent = dynamic_cast<TMailFolder *>(N->Obj);
  if (auto *U = dynamic_cast<TUser *>(N->Obj)) Parent = U->Folders;
  if (!Parent) return;
  TMailFolder *Made = FolderSelectorServices().EditFolder(this, Parent);
  if (!Made) return;
  // The tab is filled again with the ticks kept; the new folder is focused.
  const int Cur = fModel->CurrentTab();
  // The ticks are saved as folder pointers before the model is replaced; node pointers would die
  // with the old model.
  std::vector<TMailFolder *> Ticked;
  bool All = false;
  if (fShowChecks) fModel->GetCheckedEx(Ticked, All);
  auto Fresh = std::make_unique<TFolderSelectorModel>(fOptions, fModel->DefaultUser(), fDescriptions,
                                                      FolderSelectorServices().ColorGroupName);
  // This frees the old nodes while fNodeOf still points to them. The steps up to FillView
  // therefore talk to the model directly: the dialog's own SetChecked would run SyncChecks, which
  // reads through those pointers.
  fModel = std::move(Fresh);
  fModel->ShowTab(Cur);
  if (fShowChecks) {
    fModel->SetShowChecks(true);
    fModel->SetChecked(Ticked);
  }
  fModel->FocusObject(Made);
  FillView();
  MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, kFolderTreeRebuilt, 0);
}

// Watches the search box and the tree. Focus and resize events are acted on and still passed on;
// the keys handled here return true and go no further.
bool TFolderSelector::eventFilter(QObject *Watched, QEvent *E) {
  // Entering the search box takes its hint away; leaving it empty brings the hint back.
  if (Watched == eSearch && E->type() == QEvent::FocusIn) ShowSearchHint(false);
  if (Watched == eSearch && E->type() == QEvent::FocusOut && eSearch->text().isEmpty()) ShowSearchHint(true);
  if (Watched == xtFolders && E->type() == QEvent::Resize) FitColumns();
  if (E->type() != QEvent::KeyPress) return TBasicForm::eventFilter(Watched, E);
  auto *K = static_cast<QKeyEvent *>(E);
  const Qt::KeyboardModifiers M = K->modifiers();
  // Qt usually reports Shift+Tab as Key_Backtab, so both that key and the Shift modifier mean
  // backwards.
  if ((M & Qt::ControlModifier) && (K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab)) {
    const bool Back = K->key() == Qt::Key_Backtab || (M & Qt::ShiftModifier);
    ShowTab(fModel->NextTabIndex(Back));
    return true;
  }
  if (Watched == xtFolders) {
    const QString T = K->text();
    // A printable character typed in the tree starts a new search with it. Space is left to the
    // tree, where it toggles a tick box, and so are keys with Ctrl or Alt.
    if (!(M & (Qt::ControlModifier | Qt::AltModifier)) && T.size() == 1 && T[0].isPrint() && !T[0].isSpace()) {
      eSearch->setFocus();
      ShowSearchHint(false);
      eSearch->setText(T);
      // setText does not emit textEdited, so the timer has to be started here.
      fSearchTimer->start();
      return true;
    }
  } else if (Watched == eSearch) {
    const bool Enter = K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter;
    // Alt+Right and Ctrl+Enter search forward, Alt+Left and Ctrl+Shift+Enter backward. Plain Enter
    // is passed on and can still press the default OK button.
    if ((M & Qt::AltModifier) && (K->key() == Qt::Key_Left || K->key() == Qt::Key_Right)) {
      Search(K->key() == Qt::Key_Right, true);
      return true;
    }
    if ((M & Qt::ControlModifier) && Enter) {
      Search(!(M & Qt::ShiftModifier), true);
      return true;
    }
  }
  return TBasicForm::eventFilter(Watched, E);
}

// OK and Cancel both end here, but only OK asks the model for a result. A refused OK returns
// before anything is stored.
void TFolderSelector::done(int R) {
  if (R == QDialog::Accepted) {
    TMailFolder *Result = nullptr;
    // With fsoForceSelect the dialog stays open while nothing choosable is focused.
    if (!fModel->Accept(Result)) return;
    fChosen = Result;
  }
  // The size is kept after Cancel too, and written once even if done runs again.
  if (!fClosed) {
    fClosed = true;
    WorkplaceSettings().FolderSelWidth = width();
    WorkplaceSettings().FolderSelHeight = height();
  }
  fSearchTimer->stop();
  TBasicForm::done(R);
}

// A function set here is run on each dialog that ExecFolderSelector opens. The static inside the
// function exists from the first call, whatever the order in which other static objects are built.
std::function<void(TFolderSelector &)> &FolderSelectorRunHook() {
  static std::function<void(TFolderSelector &)> Hook;
  return Hook;
}

// Returns the chosen folder, or nullptr on Cancel. An accepted dialog can also give nullptr, so
// callers that must tell the two apart pass Accepted. CopyToClipboard, IncludeSubfolders and
// CheckList are written only after OK and otherwise keep the caller's values.
TMailFolder *ExecFolderSelector(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder, TViewMode *ViewMode,
                                bool &CopyToClipboard, bool &IncludeSubfolders, TFolderSelectOptions Options,
                                std::vector<TMailFolder *> *CheckList, const std::u16string &Caption,
                                bool *Accepted) {
  if (Accepted) *Accepted = false;
  if (!DefaultUser && DefaultFolder) DefaultUser = DefaultFolder->User;
  TFolderSelector *D = TBasicForm::CreateForm<TFolderSelector>(Owner, ViewMode, Options, DefaultUser);
  // Deletes the dialog on every return path, so all results have to be read before this function
  // ends.
  std::unique_ptr<TFolderSelector> Own(D);
  if (!Caption.empty()) D->setWindowTitle(Q(Caption));
  // The boxes have to be on before any ticks are set below, and a null CheckList means a choice
  // without ticks.
  D->ShowChecks(CheckList != nullptr);
  D->SetBoxChecked(IncludeSubfolders);
  D->ShowSubfoldersCheck((Options & fsel::fsoShowSubfoldersCheck) != 0);
  D->ShowCopy((Options & fsel::fsoShowClipBoard) != 0);
  if (CheckList) {
    // fsoForceSelectAll wins over fsoSelectCurrentViewMode, and with either of them the folders
    // already in CheckList are not ticked.
    if (Options & fsel::fsoForceSelectAll)
      D->CheckAll(true);
    else if (!(Options & fsel::fsoSelectCurrentViewMode))
      D->SetChecked(*CheckList);
    else
      D->SelectCurrentViewMode();
  }
  D->FocusObject(DefaultFolder);
  if (Options & fsel::fsoNoNew) D->bNew->hide();
  // The zero timer fires once exec runs its event loop, so the hook meets an open dialog. With D
  // as context the call is dropped if the dialog is gone by then.
  if (FolderSelectorRunHook()) QTimer::singleShot(0, D, [D] { FolderSelectorRunHook()(*D); });
  if (D->exec() != QDialog::Accepted) return nullptr;
  CopyToClipboard = D->CopyToClipboard();
  IncludeSubfolders = D->BoxChecked();
  TMailFolder *Result = D->Chosen();
  if (CheckList) D->Model().FinishCheckList(*CheckList, Result);
  if (Accepted) *Accepted = true;
  // The history is that of DefaultUser, possibly taken from DefaultFolder above, even when the
  // chosen folder belongs to another account.
  if (DefaultUser && Result && !(Options & fsel::fsoNoHistory)) AddToFolderHistory(DefaultUser, Result);
  return Result;
}

TMailFolder *SelectFolderEx(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder,
                            TFolderSelectOptions Options, std::vector<TMailFolder *> *CheckList,
                            const std::u16string &Caption, bool &CopyToClipboard) {
  // The subfolders box starts unticked and its final state is dropped; callers that need it use
  // ExecFolderSelector.
  bool Sub = false;
  return ExecFolderSelector(DefaultUser, Owner, DefaultFolder, nullptr, CopyToClipboard, Sub, Options, CheckList,
                            Caption);
}

TMailFolder *SelectFolderEx(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder,
                            TFolderSelectOptions Options, std::vector<TMailFolder *> *CheckList,
                            const std::u16string &Caption) {
  bool Copy = false;
  return SelectFolderEx(DefaultUser, Owner, DefaultFolder, Options, CheckList, Caption, Copy);
}

// With fsoForceSelect OK needs a choosable folder, so nullptr here means the dialog was cancelled.
TMailFolder *SelectFolder(TUser *DefaultUser, QWidget *Owner, TMailFolder *DefaultFolder,
                          const std::u16string &Caption) {
  return SelectFolderEx(DefaultUser, Owner, DefaultFolder, fsel::fsoForceSelect, nullptr, Caption);
}

// Applies VM to the folders ticked in the dialog, which opens with the ticks chosen by
// SelectCurrentViewMode. The returned folder is ignored: Accepted tells whether to go on, and
// Cancel changes no folder.
void UseViewModeByFolders(TViewMode &VM, QWidget *Owner) {
  std::vector<TMailFolder *> Chosen;
  bool Accepted = false, Copy = false, Subfolders = false;
  ExecFolderSelector(nullptr, Owner, nullptr, &VM, Copy, Subfolders,
                     fsel::fsoForceSelect | fsel::fsoShowViewMode | fsel::fsoSelectCurrentViewMode | fsel::fsoNoHistory,
                     &Chosen, GetLngStringDef(2273, u"Use by..."), &Accepted);
  if (!Accepted) return;
  for (TMailFolder *F : Chosen)
    if (F) UseViewMode(F, &VM);
}

// Connects the preferences page and the message list to this dialog through their hooks. Both use
// the window active at the time of the call as owner.
void InstallFolderSelectorHooks() {
  PrefPageHooks().UseViewModeBy = [](TViewMode &VM) { UseViewModeByFolders(VM, QApplication::activeWindow()); };
  MsgListWindowHooks().SelectFolder = [](TMsgListPane &, const std::u16string &Caption, std::uint32_t PaneOptions,
                                         TUser *U, TMailFolder *Preselected, bool &ToClipboard) {
    ToClipboard = false;
    return SelectFolderEx(U, QApplication::activeWindow(), Preselected, PaneOptions, nullptr, Caption, ToClipboard);
  };
}

namespace {

// Built during static initialisation, it registers the installer with the startup manager for the
// slmAppCreated stage.
TStartupRegistration gInstallFolderSelector(InstallFolderSelectorHooks, slmAppCreated, 430,
                                            u"InstallFolderSelectorHooks");

}  // namespace
