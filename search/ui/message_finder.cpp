/*
 * Builds the search window and runs one search at a time, from the typed conditions to a list of
 * hits with a message view below it. A search turns the conditions, options and ticked folders
 * into a parameter object, fetches a holder from the registry and gives it an updater that other
 * threads fill. A timer in the window moves hits from the updater into the results and ends the
 * search once the done flag is up. Row i of the results list and entry i of the found messages are
 * the same message, which the viewing, opening and history code relies on. Commands from the menu
 * and toolbar come in as property changes and call the same methods as the controls. Message and
 * updater lifetimes are counted by hand, so each use taken has to be given back on every path out.
 */
#include "search/ui/message_finder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "config/input_history.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "filters/ui/condition_frame.h"
#include "foundation/date_time.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "msglist/foldertree/folder_select_rules.h"
#include "filters/msgactions/message_actions.h"
#include "msglist/holders/holder_registry.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"
#include "search/finder/find_params.h"
#include "search/finder/finder_holder.h"
#include "search/finder/quick_ranges.h"
#include "search/finder/search_history.h"
#include "search/colours/colour_groups.h"
#include "search/virtual/virtual_folders.h"
#include "foundation/exceptions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"

// The window's receiver of one search: the search threads hand it counted
// copies of what they find, the window takes them on its timer. A message
// found twice is kept once; one deleted by the time it arrives is dropped.
class TMsgFinderUpdater : public TFindMsgUpdater {
public:
  // Messages that were queued but not taken still carry the use added in AddMessage, so it is
  // given back here.
  ~TMsgFinderUpdater() override {
    for (TMailMessage *M : fPending) M->DecUse();
  }
  const char *ClassName() const override { return "TMsgFinderUpdater"; }
  void AddMessage(TMailMessage *M) override {
    // The check stands before the lock because it touches no shared state of the updater.
    if (!M || M->Deleted()) return;
    std::lock_guard g(fLock);
    // The key is the folder and the index within it. It stays in the set after Take has emptied
    // the queue, so a message found again in a later batch is still dropped: with (Inbox, 5)
    // already taken, a second (Inbox, 5) ends here.
    if (!fSeen.insert({M->Folder, M->BaseIdx}).second) return;
    fPending.push_back(M->_Copy(true));
  }
  bool MessagesReady() override {
    std::lock_guard g(fLock);
    return !fPending.empty();
  }
  // Reads an atomic flag without the lock, so asking often costs little and does not hold up
  // threads that are adding messages.
  bool CheckStop() override { return Stop.load(); }
  // The messages found since the last call; the caller takes their uses.
  std::vector<TMailMessage *> Take() {
    std::lock_guard g(fLock);
    // The swap leaves an empty queue behind, so no message is handed out twice and the destructor
    // does not release what the caller now owns.
    return std::exchange(fPending, {});
  }
  void FolderNotSearchedOnServer(TMailFolder *F, const std::u16string &Why) override {
    std::lock_guard g(fLock);
    fLocalOnly.push_back({F, Why});
  }
  // The folders searched only in their local copy, with the reasons.
  std::vector<std::pair<TMailFolder *, std::u16string>> LocalOnly() {
    // Returns a copy made under the lock, so the caller can go through it while another thread may
    // still be adding.
    std::lock_guard g(fLock);
    return fLocalOnly;
  }
  // Stop goes from the window to the search, Done from the search's finish callback back to the
  // window. Raising Stop does not end the search by itself; the window counts as running until it
  // has seen Done.
  std::atomic<bool> Stop{false}, Done{false};

private:
  std::mutex fLock;
  std::vector<std::pair<TMailFolder *, std::u16string>> fLocalOnly;
  std::vector<TMailMessage *> fPending;
  // Grows for as long as the updater lives. Each search makes a new updater, so the same message
  // can be found again by the next search.
  std::set<std::pair<TMailFolder *, std::int32_t>> fSeen;
};

TGuiController *TMessageFinder::MenuController = nullptr;

namespace {
std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }
// A controller set in MenuController takes precedence over the application's one, in the
// constructor and in the destructor alike, so it must not change while a window is open.
TGuiController *Controller() { return TMessageFinder::MenuController ? TMessageFinder::MenuController : GuiController(); }
}  // namespace

// The window's part as a client of its collection.
class TMessageFinder::TClient : public IPropertyClient {
public:
  explicit TClient(TMessageFinder &W) : fW(&W) {}
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    if (fW) fW->PropertyValueChanged(P);
  }
  // The client is held by shared pointer and can outlive the window; once detached it ignores
  // notifications instead of calling into a destroyed window.
  void Detach() { fW = nullptr; }

private:
  TMessageFinder *fW;
};

namespace {

// A window enters this list at the end of its constructor and leaves it first thing in its
// destructor, so the list holds fully built windows.
std::vector<TMessageFinder *> &OpenFinders() {
  static std::vector<TMessageFinder *> list;
  return list;
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The kind of viewer whose header settings the finder's view frame keeps.
constexpr int kFinderViewerTag = 2;

// Uses the fallback when the named text is missing or empty, so a row's lists do not get blank
// entries.
std::u16string UIText(const char16_t *Name, const char16_t *Fallback) {
  std::u16string t = GetNamedUIString(Name);
  return t.empty() ? std::u16string(Fallback) : t;
}

// Adds the parent before its subfolders, depth first. A null folder adds nothing and ends that
// branch.
void AddWithSubfolders(TMailFolder *F, std::vector<TMailFolder *> &L) {
  if (!F) return;
  L.push_back(F);
  for (int i = 0; i < F->Count(); ++i) AddWithSubfolders(F->GetSubfolder(i), L);
}

// A splitter of two panes one above the other, neither of which it lets vanish.
QSplitter *PaneSplitter(QWidget *Parent, const QString &Name) {
  auto *S = new QSplitter(Qt::Vertical, Parent);
  S->setObjectName(Name);
  S->setChildrenCollapsible(false);
  return S;
}

QDate DateOf(const TSystemTime &T) { return QDate(T.wYear, T.wMonth, T.wDay); }

// Fills in only the year, month and day; the time fields keep what a new TSystemTime holds.
TSystemTime SystemTimeOf(const QDate &D) {
  TSystemTime t;
  t.wYear = static_cast<std::uint16_t>(D.year());
  t.wMonth = static_cast<std::uint16_t>(D.month());
  t.wDay = static_cast<std::uint16_t>(D.day());
  return t;
}

bool AccountOpen(TUser *U) { return U && !U->IsLocked() && U->OKPassword(); }

// FillFolderTree stores the object's address as a void pointer. It comes back as TObject and
// nothing else, and the callers then use dynamic_cast to tell accounts from folders.
TObject *NodeObject(const QTreeWidgetItem *I) {
  return I ? static_cast<TObject *>(I->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

// Visits a node before its children, so a parent's check state is set before those below it.
void ForEachNode(QTreeWidgetItem *I, const std::function<void(QTreeWidgetItem *)> &Proc) {
  Proc(I);
  for (int i = 0; i < I->childCount(); ++i) ForEachNode(I->child(i), Proc);
}

void ForEachNode(const QTreeWidget *T, const std::function<void(QTreeWidgetItem *)> &Proc) {
  for (int i = 0; i < T->topLevelItemCount(); ++i) ForEachNode(T->topLevelItem(i), Proc);
}

// An option box: its option of the history line, its bit of the search's
// options and its pre-search flag of a filter folder (0 for none).
struct TOptionBox {
  TFinderOption Option;
  const char *Caption;
  std::uint32_t ScopeBit, PreSearchFlag;
};
// The order here is the order of the rows on the options page. A box with a pre-search flag of 0
// adds nothing to PreSearchFlags, whether ticked or not.
constexpr TOptionBox kOptionBoxes[] = {
    {fopCase, "&Case sensitive search", findscope::CaseSensitive, 0},
    {fopWords, "Search for &whole words only", findscope::WholeWords, 0},
    {fopAttach, "Message &has attachments", findscope::HasAttachments, vfpre::Attachments},
    {fopReplied, "Message is &not replied", findscope::NotReplied, vfpre::NotReplied},
    {fopParked, "Message is &parked", findscope::Parked, vfpre::Parked},
    {fopUnread, "Message is &unread", findscope::Unread, vfpre::Unread},
    {fopFlagged, "Message is &flagged", findscope::Flagged, vfpre::Flagged},
    {fopEncrypted, "Search in encr&ypted messages", findscope::Encrypted, 0},
    {fopBefore, "Received &BEFORE", findscope::ReceivedBefore, 0},
    {fopAfter, "Received &AFTER", findscope::ReceivedAfter, 0},
    {fopMsgDate, "Compare the messages' own &date (Date: header), not the arrival date", findscope::ByMessageDate, 0},
    {fopLarger, "Size is &LARGER than", findscope::SizeLarger, 0},
    {fopSmaller, "Size is &SMALLER than", findscope::SizeSmaller, 0},
    {fopIsColor, "Message colour is", findscope::ColourIs, 0},
};

// The fields are padded to fixed widths, as in 2024-03-07 09:05, so the texts line up and sort by
// date.
QString DateText(TDateTime D) {
  const TSystemTime t = DateTimeToSysTime(D);
  char b[40];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return QString::fromLatin1(b);
}

}  // namespace

// The order matters: the widgets come first, then one empty condition row, the start account, the
// folder tree and the targets, whose texts and ticks need that account and tree. The commands come
// last, because UpdateCommands reads the mode box and the search state.
TMessageFinder::TMessageFinder(TMailFolder *AFolder, QWidget *Owner, TUser *AUser)
    : TBasicForm(Owner), fFolder(AFolder), fStartUser(AUser) {
  setObjectName(QStringLiteral("MessageFinder"));
  setWindowTitle(QStringLiteral("Message Finder"));
  // A closed window deletes itself, so a pointer to it must not be used after an accepted close.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(760, 520);
  // The menu bar and the toolbar of the window's definitions above the pages.
  auto *frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  fDocks = new QMainWindow(this);
  // A QMainWindow is a top-level window by default; with the plain widget flag it sits inside this
  // form and can still carry menu bars and toolbars.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("Docks"));
  frame->addWidget(fDocks);
  auto *central = new QWidget(fDocks);
  fDocks->setCentralWidget(central);
  auto *outer = new QVBoxLayout(central);

  auto *top = new QHBoxLayout();
  cbMode = new QComboBox(this);
  cbMode->setObjectName(QStringLiteral("cbMode"));
  cbMode->addItem(QStringLiteral("Search conditions"));
  cbMode->addItem(QStringLiteral("Web-like query"));
  cbMode->addItem(QStringLiteral("Advanced conditions"));
  // Connected after the items are added: the first item put into an empty combo box changes its
  // index to 0, which would call ShowMode before the panels it shows and hides exist.
  connect(cbMode, &QComboBox::currentIndexChanged, this, &TMessageFinder::ShowMode);
  top->addWidget(cbMode);
  cbJoin = new QComboBox(this);
  cbJoin->setObjectName(QStringLiteral("cbJoin"));
  cbJoin->addItem(QStringLiteral("ALL strings should match (AND)"));
  cbJoin->addItem(QStringLiteral("ANY string should match (OR)"));
  connect(cbJoin, &QComboBox::currentIndexChanged, this, [this] { UpdateRowLabels(); });
  top->addWidget(cbJoin);
  bHistory = new QToolButton(this);
  bHistory->setObjectName(QStringLiteral("bHistory"));
  bHistory->setText(QStringLiteral("&Use previous conditions"));
  bHistory->setPopupMode(QToolButton::InstantPopup);
  bHistory->setMenu(new QMenu(bHistory));
  // The menu is built each time it opens, so it shows searches added since the last time.
  connect(bHistory->menu(), &QMenu::aboutToShow, this, &TMessageFinder::FillHistoryMenu);
  top->addWidget(bHistory);
  top->addStretch();
  outer->addLayout(top);

  Book = new QTabWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  tsSearch = new QWidget(Book);
  tsSearch->setObjectName(QStringLiteral("tsSearch"));
  auto *searchPage = new QVBoxLayout(tsSearch);
  Book->addTab(tsSearch, QStringLiteral("Options"));
  outer->addWidget(Book, 1);
  // The conditions above, the folders below a splitter.
  Split0 = PaneSplitter(tsSearch, QStringLiteral("Split0"));
  searchPage->addWidget(Split0);
  pnSimpleIF = new QWidget(Split0);
  pnSimpleIF->setObjectName(QStringLiteral("pnSimpleIF"));
  auto *search = new QVBoxLayout(pnSimpleIF);
  search->setContentsMargins(0, 0, 0, 0);
  auto *pnFldList = new QWidget(Split0);
  pnFldList->setObjectName(QStringLiteral("pnFldList"));
  auto *folderArea = new QVBoxLayout(pnFldList);
  folderArea->setContentsMargins(0, 0, 0, 0);
  Split0->addWidget(pnSimpleIF);
  Split0->addWidget(pnFldList);
  Split0->setStretchFactor(1, 1);

  fSimplePanel = new QWidget(tsSearch);
  auto *simple = new QVBoxLayout(fSimplePanel);
  simple->setContentsMargins(0, 0, 0, 0);
  fRowsLayout = new QVBoxLayout();
  simple->addLayout(fRowsLayout);
  search->addWidget(fSimplePanel);
  bNewCondition = new QPushButton(QStringLiteral("&New condition"), this);
  bNewCondition->setObjectName(QStringLiteral("bNewCondition"));
  bNewCondition->setAutoDefault(false);
  connect(bNewCondition, &QPushButton::clicked, this, [this] {
    AddRow({});
    fRows.back().Field->setFocus();
  });
  auto *newRow = new QHBoxLayout();
  newRow->addWidget(bNewCondition);
  newRow->addStretch();
  simple->addLayout(newRow);

  // The web-like query and the parts it searches; "Everywhere" checks the
  // eight others, and is checked exactly while all eight are.
  fWebPanel = new QWidget(this);
  auto *web = new QVBoxLayout(fWebPanel);
  web->setContentsMargins(0, 0, 0, 0);
  eWebQuery = new QComboBox(fWebPanel);
  eWebQuery->setObjectName(QStringLiteral("eWebQuery"));
  eWebQuery->setEditable(true);
  eWebQuery->setInsertPolicy(QComboBox::NoInsert);
  web->addWidget(eWebQuery);
  auto *scope = new QHBoxLayout();
  static const char *const scopeNames[9] = {"&Text", "Sen&der", "Reci&pient", "S&ubject", "&Headers",
                                            "&Memo", "Attachment &names", "Ta&gs", "&Everywhere"};
  for (int i = 0; i < 9; ++i) {
    cbWS[i] = new QCheckBox(QString::fromLatin1(scopeNames[i]), fWebPanel);
    cbWS[i]->setChecked(true);
    scope->addWidget(cbWS[i]);
  }
  scope->addStretch();
  web->addLayout(scope);
  // Both handlers listen to clicked, which setChecked does not send, so the boxes can set each
  // other without calling back and forth.
  connect(cbWS[8], &QCheckBox::clicked, this, [this](bool On) {
    for (int i = 0; i < 8; ++i) cbWS[i]->setChecked(On);
  });
  for (int i = 0; i < 8; ++i)
    connect(cbWS[i], &QCheckBox::clicked, this, [this] {
      bool all = true;
      for (int k = 0; k < 8; ++k) all = all && cbWS[k]->isChecked();
      cbWS[8]->setChecked(all);
    });
  search->addWidget(fWebPanel);
  fWebPanel->hide();
  // The advanced mode's condition group.
  cfFilter = new TConditionFrame(tsSearch);
  cfFilter->setObjectName(QStringLiteral("cfFilter"));
  search->addWidget(cfFilter, 1);
  cfFilter->hide();
  search->addStretch();

  // The folders searched: a tree of the open accounts and their folders
  // with check boxes; ticking an account ticks its whole branch.
  auto *folderButtons = new QHBoxLayout();
  // Takes the member by reference, so the new button is stored in the field the caller names.
  auto folderButton = [this, folderButtons](QPushButton *&B, const char *Caption, const char *Name) {
    B = new QPushButton(QString::fromLatin1(Caption), tsSearch);
    B->setObjectName(QString::fromLatin1(Name));
    B->setAutoDefault(false);
    folderButtons->addWidget(B);
  };
  folderButton(bSelectAll, "Select all", "bSelectAll");
  folderButton(bUnselectAll, "Deselect all", "bUnselectAll");
  folderButton(bSelAccount, "Select all in account", "bSelAccount");
  folderButton(bUnselAccount, "Deselect all in account", "bUnselAccount");
  folderButtons->addStretch();
  connect(bSelectAll, &QPushButton::clicked, this, [this] { CheckBranch(nullptr, 1); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { CheckBranch(nullptr, 0); });
  connect(bSelAccount, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem *A = SelectedAccountNode()) CheckBranch(A, 1);
  });
  connect(bUnselAccount, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem *A = SelectedAccountNode()) CheckBranch(A, 0);
  });
  folderArea->addLayout(folderButtons);
  xtFolders = new QTreeWidget(tsSearch);
  xtFolders->setObjectName(QStringLiteral("xtFolders"));
  xtFolders->setHeaderHidden(true);
  xtFolders->setColumnCount(1);
  // This signal comes for changes made by code as well as by the user. fClickBlock tells them
  // apart and must be raised around every change made by code.
  connect(xtFolders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *I) { FolderNodeChanged(I); });
  folderArea->addWidget(xtFolders, 1);
  auto *targetLine = new QHBoxLayout();
  cbTarget = new QComboBox(tsSearch);
  cbTarget->setObjectName(QStringLiteral("cbTarget"));
  auto *targetLabel = new QLabel(QStringLiteral("&Look in:"), tsSearch);
  targetLabel->setBuddy(cbTarget);
  targetLine->addWidget(targetLabel);
  targetLine->addWidget(cbTarget, 1);
  folderArea->addLayout(targetLine);
  // activated is sent for the user's choices only, so the setCurrentIndex inside ChooseTarget does
  // not call ChooseTarget again.
  connect(cbTarget, &QComboBox::activated, this, &TMessageFinder::ChooseTarget);

  // The attribute options: each box of a value enables its picker, spin
  // box or colour choice while it is checked.
  tsResult = new QWidget(Book);
  tsResult->setObjectName(QStringLiteral("tsResult"));
  auto *results = new QVBoxLayout(tsResult);
  Book->addTab(tsResult, QStringLiteral("Results"));
  tsOptions = new QWidget(Book);
  tsOptions->setObjectName(QStringLiteral("tsOptions"));
  Book->addTab(tsOptions, QStringLiteral("Advanced"));
  auto *options = new QGridLayout(tsOptions);
  int optionRow = 0;
  for (const TOptionBox &b : kOptionBoxes) {
    auto *box = new QCheckBox(QString::fromLatin1(b.Caption), tsOptions);
    box->setObjectName(QString::fromStdU16String(FinderOptionName(b.Option)));
    // The array is indexed by option and not by table position, so the history code can loop from
    // 0 to fopCount.
    cbOption[b.Option] = box;
    options->addWidget(box, optionRow++, 0);
  }
  cbAfter = cbOption[fopAfter];
  cbBefore = cbOption[fopBefore];

  const QDate today = DateOf(DateTimeToSysTime(Clock()));
  // Looks up the grid row where the box was put, so a value lands beside its own box even if the
  // table's order changes.
  auto rowOf = [options](QWidget *Box) {
    int row = 0, col = 0, rs = 0, cs = 0;
    options->getItemPosition(options->indexOf(Box), &row, &col, &rs, &cs);
    return row;
  };
  auto beside = [options, rowOf](QCheckBox *Box, QWidget *Value, QWidget *Unit = nullptr) {
    Value->setEnabled(false);
    if (Unit) Unit->setEnabled(false);
    // toggled is also sent when code ticks the box, so options restored from history enable their
    // values too. The values start disabled because the boxes start unticked.
    connect(Box, &QCheckBox::toggled, Value, &QWidget::setEnabled);
    if (Unit) connect(Box, &QCheckBox::toggled, Unit, &QWidget::setEnabled);
    options->addWidget(Value, rowOf(Box), 1);
    if (Unit) options->addWidget(Unit, rowOf(Box), 2);
  };
  auto datePicker = [this, today](QDateEdit *&Picker, const QString &Name) {
    Picker = new QDateEdit(today, tsOptions);
    Picker->setObjectName(QStringLiteral("dt_") + Name);
    Picker->setCalendarPopup(true);
    Picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  };
  datePicker(dt_After, QStringLiteral("After"));
  datePicker(dt_Before, QStringLiteral("Before"));
  beside(cbAfter, dt_After);
  beside(cbBefore, dt_Before);
  auto sizeEdit = [this, &beside](QSpinBox *&Edit, QCheckBox *Box, const QString &Name) {
    Edit = new QSpinBox(tsOptions);
    Edit->setObjectName(Name);
    Edit->setRange(0, 10000000);
    // A screen reader names the size by its box: the unit label is no buddy.
    Edit->setAccessibleName(Box->text().remove(QLatin1Char('&')));
    beside(Box, Edit, new QLabel(QStringLiteral("K bytes"), tsOptions));
  };
  sizeEdit(eLarger, cbOption[fopLarger], QStringLiteral("eLarger"));
  sizeEdit(eSmaller, cbOption[fopSmaller], QStringLiteral("eSmaller"));
  cbColor = new QComboBox(tsOptions);
  cbColor->setObjectName(QStringLiteral("cbColor"));
  // The position in this list is the colour group's index; Options and SetOptions turn it into the
  // group's ID and back, so the order must stay that of the current groups.
  for (int i = 0; i < CurrentColorGroups().Count(); ++i) cbColor->addItem(Q(CurrentColorGroups().GetName(i)));
  if (cbColor->count() > 0) cbColor->setCurrentIndex(0);
  beside(cbOption[fopIsColor], cbColor);
  cbQuickDateRange = new QComboBox(tsOptions);
  cbQuickDateRange->setObjectName(QStringLiteral("cbQuickDateRange"));
  for (const char *item : {"(choose range)", "This Year", "Last Year", "This Month", "Last Month", "Past 30 Days",
                           "Past 60 Days", "Past 90 Days", "Past 6 months", "Past 12 Months"})
    cbQuickDateRange->addItem(QString::fromLatin1(item));
  // activated also comes when the entry already shown is chosen again, so a range can be applied
  // anew after the dates were edited by hand.
  connect(cbQuickDateRange, &QComboBox::activated, this, &TMessageFinder::ChooseQuickRange);
  auto *rangeLabel = new QLabel(QStringLiteral("&Quick range selection:"), tsOptions);
  rangeLabel->setBuddy(cbQuickDateRange);
  // The label and the list share one row: the counter moves on only with the second widget.
  options->addWidget(rangeLabel, optionRow, 0);
  options->addWidget(cbQuickDateRange, optionRow++, 1);
  options->setRowStretch(optionRow, 1);
  options->setColumnStretch(3, 1);

  lvResults = new QTreeWidget(tsResult);
  lvResults->setObjectName(QStringLiteral("lvResults"));
  lvResults->setRootIsDecorated(false);
  lvResults->setUniformRowHeights(true);
  lvResults->setHeaderLabels({QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Received"),
                              QStringLiteral("Folder")});
  lvResults->header()->resizeSection(0, 300);
  connect(lvResults, &QTreeWidget::itemActivated, this, [this] { ShowCurrent(); });
  // This also comes when code sets the current row, so Finished and MoveNextViewed get the message
  // shown simply by selecting it.
  connect(lvResults, &QTreeWidget::currentItemChanged, this, [this] { ViewCurrent(); });
  Split1 = PaneSplitter(tsResult, QStringLiteral("Split1"));
  Split1->addWidget(lvResults);
  VFrame = new TMsgViewFrameWidget(Split1);
  VFrame->setObjectName(QStringLiteral("VFrame"));
  // The frame of the finder's kind: its quick reply follows the finder's own setting.
  VFrame->Frame().Setup(false, kFinderViewerTag, nullptr);
  VFrame->Frame().LoadHdrData(kFinderViewerTag);
  Split1->addWidget(VFrame);
  Split1->setSizes({200, 300});
  results->addWidget(Split1, 1);
  // Deferred to the next turn of the event loop, because a page just switched to has not been laid
  // out and its splitter has no real height yet.
  connect(Book, &QTabWidget::currentChanged, this,
          [this] { QTimer::singleShot(0, this, &TMessageFinder::ApplyPaneHeights); });

  lStatus = new QLabel(this);
  lStatus->setObjectName(QStringLiteral("lStatus"));
  lStatus->setText(Q(GetLngString(3237)));
  outer->addWidget(lStatus);

  fPoll = new QTimer(this);
  fPoll->setInterval(100);
  // Hits are taken before Done is looked at. Some may arrive between the two steps, which is why
  // Finished takes once more.
  connect(fPoll, &QTimer::timeout, this, [this] {
    TakeFound();
    if (fUpdater && fUpdater->Done.load()) Finished();
  });

  // Gives the window its single empty row and the simple mode. It runs before the command
  // collection exists, and UpdateCommands returns early for that reason.
  SetConditions(ParseFinderSearchText(u""));
  // Without an account from the caller, the folder's own account is used, and without a folder the
  // first open one. It may still be null, which the target code allows for.
  if (!fStartUser) fStartUser = fFolder ? fFolder->User : HistoryUser();
  FillFolderTree();
  OfferFoundTarget();
  SetData(fStartUser && fFolder ? fStartUser : nullptr, fFolder);
  Book->setCurrentWidget(tsSearch);
  RestorePlacement();

  // The commands: the window's copy of "MessageFinder" with its menu bar and toolbar.
  if (TPropertyManager *M = PropertyManager()) {
    // Each window works on its own duplicate, so disabling Start during one search leaves the
    // other windows' commands alone.
    FPropCol = M->DuplicatePropertyCollection(Id(u"MessageFinder"));
    if (FPropCol) {
      fClient = std::make_shared<TClient>(*this);
      FPropCol->RegisterPropertyClient(fClient);
    }
  }
  if (TGuiController *Gui = Controller(); Gui && FPropCol)
    Gui->ApplyLayoutCollection(*fDocks, {FPropCol.get()}, Id(u"MessageFinder"), "Message Finder");
  UpdateCommands();
  OpenFinders().push_back(this);
}

// Has to be called after each change of the mode, fRunning or fSearched, since nothing else brings
// the commands up to date.
void TMessageFinder::UpdateCommands() {
  if (!FPropCol) return;
  FPropCol->EnableProperty(Id(u"Start"), !fRunning);
  FPropCol->EnableProperty(Id(u"Close"), !fRunning);
  FPropCol->EnableProperty(Id(u"Stop"), fRunning);
  // Enabled from the first search started, even if that one found nothing or was stopped.
  FPropCol->EnableProperty(Id(u"VFolder"), fSearched);
  // Each mode's command is hidden while its mode is on.
  const int mode = cbMode->currentIndex();
  FPropCol->ShowProperty(Id(u"SimpleView"), mode != kModeSimple);
  FPropCol->ShowProperty(Id(u"AdvancedView"), mode != kModeAdvanced);
  FPropCol->ShowProperty(Id(u"WebStyleView"), mode != kModeWebLike);
}

void TMessageFinder::RunCommand(const std::u16string &Name, std::intptr_t Value) {
  if (!FPropCol) return;
  // An unknown or disabled command is ignored without a message, just as a greyed menu item would
  // be.
  if (TProperty *P = FPropCol->FindProperty(Id(Name)); P && P->IsEnabled()) P->Trigger(Value);
}

bool TMessageFinder::CommandEnabled(const std::u16string &Name) const {
  const TProperty *P = FPropCol ? FPropCol->FindProperty(Id(Name)) : nullptr;
  return P && P->IsEnabled();
}

bool TMessageFinder::CommandShown(const std::u16string &Name) const {
  const TProperty *P = FPropCol ? FPropCol->FindProperty(Id(Name)) : nullptr;
  return P && P->IsVisible();
}

// The property's value matters only to the three folder commands; the others act on the
// notification alone.
void TMessageFinder::PropertyValueChanged(TProperty &P) {
  const std::uint32_t I = P.Id();
  auto is = [I](std::u16string_view N) { return I == Id(N); };
  // The folder walks: 2 ticks, 1 unticks, 0 inverts.
  const int walk = static_cast<int>(P.GetAsInteger()) - 1;
  // Errors are shown here, so they do not travel up through the collection that is sending the
  // notification.
  try {
    // Close is posted and not called directly: it may end in the window's deletion, and the
    // collection is still in the middle of notifying this window.
    if (is(u"Start")) StartSearch();
    else if (is(u"Stop")) StopSearch();
    else if (is(u"VFolder")) MakeVirtualFolder();
    else if (is(u"Close")) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    else if (is(u"SimpleView")) ShowMode(kModeSimple);
    else if (is(u"AdvancedView")) ShowMode(kModeAdvanced);
    else if (is(u"WebStyleView")) ShowMode(kModeWebLike);
    else if (is(u"fSelectAll")) CheckBranch(nullptr, walk);
    else if (is(u"fSelectAccount")) {
      if (QTreeWidgetItem *A = SelectedAccountNode()) CheckBranch(A, walk);
    } else if (is(u"fSubSelect")) {
      // A selected node goes before the current one, which can be set without being selected.
      const QList<QTreeWidgetItem *> selected = xtFolders->selectedItems();
      if (QTreeWidgetItem *N = selected.isEmpty() ? xtFolders->currentItem() : selected.front()) CheckBranch(N, walk);
    }
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  }
}

void TMessageFinder::RestorePlacement() {
  const TFinderSettings &S = ViewSections().Finder;
  // A width or height of 0 means no usable stored size, and coordinates below -9999 are ignored as
  // well; the window then keeps the default size given in the constructor.
  if (S.Width > 0 && S.Height > 0 && S.Top >= -9999 && S.Left >= -9999) {
    TQtSizedWindow sized(this);
    sized.PlaceFormRect({S.Left, S.Top, S.Width, S.Height}, true);
  }
  // A splitter takes its height once its page is laid out.
  fPendingHeights[0] = S.FolderListHeight;
  fPendingHeights[1] = S.MessageListHeight;
}

// Runs after the window is shown and after each page switch, because a splitter on a hidden page
// has to wait for its turn. With a height of 405, a handle of 5 and a wanted 150, the total is 400
// and the panes get 150 and 250.
void TMessageFinder::ApplyPaneHeights() {
  QSplitter *splitters[2] = {Split0, Split1};
  for (int i = 0; i < 2; ++i) {
    QSplitter *sp = splitters[i];
    const int want = fPendingHeights[i];
    if (want <= 0 || !sp->isVisible()) continue;
    const int total = sp->height() - sp->handleWidth();
    // If the wanted height leaves no room for the lower pane the value stays pending, and a later
    // call tries again.
    if (total <= want) continue;
    sp->setSizes({want, total - want});
    // Clearing the value makes this happen once, so heights the user has dragged since are not
    // undone by the next page switch.
    fPendingHeights[i] = 0;
  }
}

void TMessageFinder::showEvent(QShowEvent *Event) {
  TBasicForm::showEvent(Event);
  QTimer::singleShot(0, this, &TMessageFinder::ApplyPaneHeights);
}

// Stores the window's normal rectangle where there is one, so that a maximized window comes back
// to its earlier size when restored; whether it was maximized is kept apart in Zoomed.
void TMessageFinder::SavePlacement() {
  TFinderSettings &S = ViewSections().Finder;
  TQtSizedWindow sized(this);
  TWindowRect r;
  if (sized.NormalRect(r)) r = NormalRectToScreen(r, sized.PrimaryWorkArea());
  else r = sized.Bounds();
  S.Width = r.Width;
  S.Height = r.Height;
  S.Left = r.Left;
  S.Top = r.Top;
  S.Zoomed = isMaximized();
  // A pane never shown keeps the height it was given.
  S.FolderListHeight = fPendingHeights[0] > 0 ? fPendingHeights[0] : Split0->sizes().value(0);
  S.MessageListHeight = fPendingHeights[1] > 0 ? fPendingHeights[1] : Split1->sizes().value(0);
}

void TMessageFinder::FillFolderTree() {
  // The accounts that are locked or whose password is not known get no node.
  std::vector<TObject *> top = SelectorTopLevel(nullptr, fsel::fsoNoPasswordUsers);
  std::erase_if(top, [](TObject *O) {
    auto *U = dynamic_cast<TUser *>(O);
    return U && !AccountOpen(U);
  });
  const TSelectorNodes nodes = FillSelectorTree(top, fsel::fsoNoPasswordUsers);
  // Setting the check states below sends itemChanged, so the handler is held off. It is a counter
  // and not a flag, so blocks may nest.
  ++fClickBlock;
  xtFolders->clear();
  std::function<void(QTreeWidgetItem *, const TSelectorNodes &)> add = [&](QTreeWidgetItem *Parent,
                                                                           const TSelectorNodes &Nodes) {
    for (const auto &N : Nodes) {
      auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(xtFolders);
      item->setText(0, Q(N->Text));
      // The tree keeps bare addresses and does not own the objects.
      item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(N->Obj)));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, Qt::Unchecked);
      add(item, N->Children);
    }
  };
  add(nullptr, nodes);
  --fClickBlock;
}

// Returns the first matching node in tree order, or null for a null object or one without a node,
// such as a locked account.
QTreeWidgetItem *TMessageFinder::NodeOf(TObject *Obj) const {
  QTreeWidgetItem *found = nullptr;
  if (Obj)
    ForEachNode(xtFolders, [&](QTreeWidgetItem *I) {
      if (!found && NodeObject(I) == Obj) found = I;
    });
  return found;
}

void TMessageFinder::FolderNodeChanged(QTreeWidgetItem *Item) {
  // Ticking a folder changes that folder alone; only an account's tick spreads to the nodes below
  // it.
  if (fClickBlock || !dynamic_cast<TUser *>(NodeObject(Item))) return;
  // An account's tick goes to its whole branch.
  const bool on = Item->checkState(0) == Qt::Checked;
  CheckBranch(Item, on ? 1 : 0);
}

// A null node means the whole tree. A negative value inverts every node by itself, so a ticked
// parent over an unticked child becomes an unticked parent over a ticked child.
void TMessageFinder::CheckBranch(QTreeWidgetItem *Under, int Value) {
  // Without the block, changing an account node during the walk would start a second walk over its
  // branch.
  ++fClickBlock;
  auto set = [Value](QTreeWidgetItem *I) {
    const bool on = Value < 0 ? I->checkState(0) != Qt::Checked : Value > 0;
    I->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  };
  if (Under) ForEachNode(Under, set);
  else ForEachNode(xtFolders, set);
  --fClickBlock;
}

// Climbs from the selected or current node to the nearest account above it; null when nothing is
// selected or no parent is an account.
QTreeWidgetItem *TMessageFinder::SelectedAccountNode() const {
  const QList<QTreeWidgetItem *> selected = xtFolders->selectedItems();
  for (QTreeWidgetItem *I = selected.isEmpty() ? xtFolders->currentItem() : selected.front(); I; I = I->parent())
    if (dynamic_cast<TUser *>(NodeObject(I))) return I;
  return nullptr;
}

// Each node counts by itself: a ticked folder does not bring in its unticked subfolders. Nodes
// that do not hold a folder are passed over, so account ticks add nothing to the list.
std::vector<TMailFolder *> TMessageFinder::CheckedFolders() const {
  std::vector<TMailFolder *> L;
  ForEachNode(xtFolders, [&](QTreeWidgetItem *I) {
    if (I->checkState(0) == Qt::Checked)
      if (auto *F = dynamic_cast<TMailFolder *>(NodeObject(I))) L.push_back(F);
  });
  return L;
}

// Replaces all ticks. The list holds folders, so account nodes end up unticked and a caller that
// wants them ticked does so afterwards.
void TMessageFinder::SetCheckedFolders(const std::vector<TMailFolder *> &List) {
  ++fClickBlock;
  ForEachNode(xtFolders, [&](QTreeWidgetItem *I) {
    const bool on = std::find(List.begin(), List.end(), NodeObject(I)) != List.end();
    I->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    // Opens the parents of each ticked node, so no tick is hidden in a closed branch.
    if (on)
      for (QTreeWidgetItem *P = I->parent(); P; P = P->parent()) P->setExpanded(true);
  });
  --fClickBlock;
}

void TMessageFinder::SetData(TUser *U, TMailFolder *F) {
  Book->setCurrentWidget(tsSearch);
  // Clears the old ticks first, so calling this on a window already in use does not add to an
  // earlier choice.
  CheckBranch(nullptr, 0);
  QTreeWidgetItem *node = nullptr;
  if (F) {
    if ((node = NodeOf(F))) CheckBranch(node, 1);
  } else if (U) {
    if ((node = NodeOf(U))) CheckBranch(node, 1);
  } else {
    // No account named: every open account's folders.
    for (int i = 0; i < xtFolders->topLevelItemCount(); ++i) {
      QTreeWidgetItem *I = xtFolders->topLevelItem(i);
      if (dynamic_cast<TUser *>(NodeObject(I))) CheckBranch(I, 1);
      // The first top-level node becomes the current one, even when it is not an account and is
      // not ticked.
      if (!node) node = I;
    }
  }
  if (node) {
    xtFolders->setCurrentItem(node);
    xtFolders->scrollToItem(node);
  }
}

void TMessageFinder::OfferFoundTarget() {
  // "Found messages" is offered only while the list holds messages.
  if (cbTarget->count() == 0) {
    const std::u16string account =
        fStartUser ? (fStartUser == RootUser() ? GetLngString(2494) : fStartUser->Name()) : std::u16string();
    cbTarget->addItem(QStringLiteral("Selected folders"));
    cbTarget->addItem(QStringLiteral("Current account (%1)").arg(Q(account)));
    cbTarget->addItem(QStringLiteral("All accounts"));
  }
  const bool found = !fFound.empty();
  // The entry's position has to equal tgFoundMessages, since targets are compared by index. It is
  // therefore added only when the fixed entries alone are present, which also prevents a second
  // copy.
  if (found && cbTarget->count() == tgFoundMessages) cbTarget->addItem(Q(GetLngString(2495)));
  if (!found && cbTarget->count() > tgFoundMessages) {
    // Moves to another target before the entry goes, so that fLastTarget and the tree's state are
    // updated through the usual path.
    if (cbTarget->currentIndex() == tgFoundMessages) ChooseTarget(tgSelectedFolders);
    cbTarget->removeItem(tgFoundMessages);
  }
  if (cbTarget->currentIndex() < 0) cbTarget->setCurrentIndex(tgSelectedFolders);
}

// The two account targets replace the ticks and lock the tree; the other targets unlock it.
// Indexes outside the list fall back to the selected folders.
void TMessageFinder::ChooseTarget(int Target) {
  if (Target < 0 || Target >= cbTarget->count()) Target = tgSelectedFolders;
  if (cbTarget->currentIndex() != Target) cbTarget->setCurrentIndex(Target);
  if (Target == tgCurrentAccount || Target == tgAllAccounts) {
    // The user's ticks are saved only when leaving the selected folders. Going on from the current
    // account to all accounts keeps the first copy, since the ticks on screen are by then the
    // target's own.
    if (fLastTarget <= tgSelectedFolders) fLastTFolders = CheckedFolders();
    std::vector<TUser *> accounts;
    if (Target == tgCurrentAccount) {
      if (fStartUser) accounts.push_back(fStartUser);
    } else {
      if (RootUser()) accounts.push_back(RootUser());
      // The lock covers only the copying of the account list, which the folder walk below then
      // goes through.
      std::lock_guard<TPellamCriticalSection> g(UsersListLock());
      for (TUser *U : UsersList())
        if (U != RootUser()) accounts.push_back(U);
    }
    std::vector<TMailFolder *> folders;
    for (TUser *U : accounts)
      if (U && U->OKPassword() && U->Folders)
        for (int i = 0; i < U->Folders->Count(); ++i) AddWithSubfolders(U->Folders->GetSubfolder(i), folders);
    SetCheckedFolders(folders);
    ++fClickBlock;
    // Done after SetCheckedFolders, which has just unticked the account nodes, and under the
    // block, so that the ticks do not spread.
    for (TUser *U : accounts)
      if (QTreeWidgetItem *I = NodeOf(U)) I->setCheckState(0, Qt::Checked);
    --fClickBlock;
    xtFolders->setEnabled(false);
  } else {
    if (Target == tgSelectedFolders && (fLastTarget == tgCurrentAccount || fLastTarget == tgAllAccounts))
      SetCheckedFolders(fLastTFolders);
    xtFolders->setEnabled(true);
  }
  fLastTarget = Target;
}

std::uint32_t TMessageFinder::PreSearchFlags() const {
  std::uint32_t flags = 0;
  for (const TOptionBox &b : kOptionBoxes)
    if (cbOption[b.Option]->isChecked()) flags |= b.PreSearchFlag;
  return flags;
}

namespace {

// The holder of an earlier search no longer reaches the window's updater; a
// holder the registry already let go (at shutdown) is left alone.
void Unhook(TMsgFinderHolder *H) {
  // Asks the registry before touching the holder, since the window keeps a bare pointer that does
  // not show whether the holder still exists.
  if (!H || !MLHolders || !MLHolders->HasHolder(H)) return;
  H->OnRequestUpdater = nullptr;
  H->OnFinishRequests = nullptr;
}

}  // namespace

// Shuts the ways into the window before its data goes: first the list of open windows, the menus
// and the property client, then the view and the holder's callbacks. Only after that are the
// updater and the messages released.
TMessageFinder::~TMessageFinder() {
  std::erase(OpenFinders(), this);
  if (TGuiController *Gui = Controller(); Gui && FPropCol) Gui->ReleaseInterface(*fDocks);
  // Detached before it is unregistered, so a notification in between finds no window.
  if (fClient) fClient->Detach();
  if (FPropCol) {
    FPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *M = PropertyManager()) M->ReleasePropertyCollection(FPropCol);
  }
  VFrame->Frame().SaveHdrData(kFinderViewerTag);
  VFrame->Clear();
  Unhook(fHolder);
  if (fUpdater) {
    // Stop is raised first: a search still running may hold its own use of the updater, which then
    // outlives this window and tells the search to end.
    fUpdater->Stop = true;
    fUpdater->DecUse();
  }
  for (TMailMessage *M : fFound) M->DecUse();
}

// Adds a row at the end of both fRows and the layout. The two must keep the same order, because
// RemoveRow and SetConditions use one index for both.
void TMessageFinder::AddRow(const TFinderCondition &C) {
  TRow r;
  auto *line = new QHBoxLayout();
  r.Label = new QLabel(this);
  r.Label->setMinimumWidth(40);
  r.Field = new QComboBox(this);
  static const std::pair<const char16_t *, const char16_t *> fields[] = {
      {u"fndText", u"Text"},     {u"fndSender", u"Sender"},         {u"fndRecipient", u"Recipient"},
      {u"fndSubject", u"Subject"}, {u"fndHeader", u"Header"},       {u"fndMemo", u"Memo"},
      {u"fndAttachment", u"Attachment"}, {u"fndTags", u"Tags"},     {u"fndAnyPart", u"Any part"}};
  for (const auto &[name, fallback] : fields) r.Field->addItem(Q(UIText(name, fallback)));
  r.Condition = new QComboBox(this);
  static const std::pair<const char16_t *, const char16_t *> conditions[] = {
      {u"fndContains", u"contains"}, {u"fndDoesntContain", u"doesn't contain"}, {u"fndMatch", u"match"},
      {u"fndDoesntMatch", u"doesn't match"}};
  for (const auto &[name, fallback] : conditions) r.Condition->addItem(Q(UIText(name, fallback)));
  r.Edit = new QComboBox(this);
  r.Edit->setEditable(true);
  r.Edit->setInsertPolicy(QComboBox::NoInsert);
  r.Edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  r.Del = new QToolButton(this);
  r.Del->setText(QStringLiteral("-"));
  r.Del->setToolTip(Q(GetLngString(3090)));
  // A condition can come from a stored history line, so an index outside the list becomes 0
  // instead of leaving the box empty.
  r.Field->setCurrentIndex(C.Field >= 0 && C.Field < kFinderFieldCount ? C.Field : 0);
  r.Condition->setCurrentIndex(C.Condition >= 0 && C.Condition < kFinderConditionCount ? C.Condition : 0);
  r.Edit->setEditText(Q(C.Text));
  // The text box offers the texts searched before in its field.
  auto fillHistory = [this, edit = r.Edit](int Field) { FillEditHistory(edit, FinderFieldHistoryKey(Field)); };
  // Called by hand once, because the connection is made after the field was set and so missed that
  // change.
  fillHistory(r.Field->currentIndex());
  connect(r.Field, &QComboBox::currentIndexChanged, this, fillHistory);
  QToolButton *del = r.Del;
  // The handler keeps the button and not the row's index, since removing an earlier row shifts the
  // others: after row 0 goes, the button of row 2 belongs to row 1.
  connect(r.Del, &QToolButton::clicked, this, [this, del] {
    for (std::size_t i = 0; i < fRows.size(); ++i)
      if (fRows[i].Del == del) return RemoveRow(static_cast<int>(i));
  });
  line->addWidget(r.Label);
  line->addWidget(r.Field);
  line->addWidget(r.Condition);
  line->addWidget(r.Edit, 1);
  line->addWidget(r.Del);
  fRowsLayout->addLayout(line);
  fRows.push_back(r);
  UpdateRowLabels();
}

void TMessageFinder::RemoveRow(int Index) {
  // The last remaining row cannot be removed, so fRows never becomes empty here and the
  // subtraction of 1 below cannot wrap around.
  if (fRows.size() < 2 || Index < 0 || Index >= static_cast<int>(fRows.size())) return;
  const TRow r = fRows[static_cast<std::size_t>(Index)];
  fRows.erase(fRows.begin() + Index);
  QLayoutItem *line = fRowsLayout->takeAt(Index);
  // Deleted later, because this runs inside the clicked signal of the row's own button, which must
  // not be destroyed before the signal returns.
  for (QWidget *w : std::initializer_list<QWidget *>{r.Label, r.Field, r.Condition, r.Edit, r.Del}) w->deleteLater();
  delete line;
  UpdateRowLabels();
  // The focus goes to the row that moved into the gap, or to the new last one: of three rows,
  // removing row 0 focuses row 0 and removing row 2 focuses row 1.
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(Index), fRows.size() - 1);
  fRows[at].Edit->setFocus();
}

void TMessageFinder::UpdateRowLabels() {
  const QString join = Q(UIText(cbJoin->currentIndex() == 0 ? u"FinderAND" : u"FinderOR",
                                cbJoin->currentIndex() == 0 ? u"AND" : u"OR"));
  for (std::size_t i = 0; i < fRows.size(); ++i) {
    // The first row has nothing before it to be joined to, so its label is empty.
    fRows[i].Label->setText(i == 0 ? QString() : join);
    fRows[i].Del->setEnabled(fRows.size() > 1);
  }
}

// Clearing an editable combo box also clears its text, so the text is kept aside and put back.
// Without an account, a history or a key the list stays empty and the text remains.
void TMessageFinder::FillEditHistory(QComboBox *Edit, const std::u16string &Key) {
  const QString typed = Edit->currentText();
  Edit->clear();
  if (TUser *U = HistoryUser(); U && U->History() && !Key.empty()) {
    TStringList L;
    InputHistoryGetList(U->History(), Key, L);
    for (int i = 0; i < L.GetCount(); ++i) Edit->addItem(Q(L.Get(i)));
  }
  Edit->setEditText(typed);
}

void TMessageFinder::ShowMode(int Mode) {
  const bool webLike = Mode == kModeWebLike, advanced = Mode == kModeAdvanced;
  // Changing the index sends a signal that calls ShowMode a second time. That inner call finds the
  // index already equal and goes no deeper; the outer one then sets the same state again.
  if (cbMode->currentIndex() != Mode) cbMode->setCurrentIndex(Mode);
  if (advanced && fNeedAdvSetup) {
    // The first use: a group holding one empty group, over message lists' conditions.
    fNeedAdvSetup = false;
    cfFilter->Setup(mfcList);
    cfFilter->SetText(u"{\r\n `21\r\n}");
  }
  fSimplePanel->setVisible(!webLike && !advanced);
  cbJoin->setVisible(!webLike && !advanced);
  fWebPanel->setVisible(webLike);
  cfFilter->setVisible(advanced);
  // The condition group says all itself: the options page is not offered.
  Book->setTabVisible(Book->indexOf(tsOptions), !advanced);
  // Refilled on each switch to this mode, which picks up queries stored since then and keeps the
  // text typed.
  if (webLike) FillEditHistory(eWebQuery, kFinderWebHistoryKey);
  UpdateCommands();
}

// Reads only the mode on screen; what was typed in the other modes stays in their controls and is
// not part of the search.
TFinderSearch TMessageFinder::Conditions() const {
  TFinderSearch s;
  if (cbMode->currentIndex() == kModeAdvanced) {
    s.Mode = fmdAdvanced;
    s.Advanced = cfFilter->Text();
    return s;
  }
  if (cbMode->currentIndex() == kModeWebLike) {
    s.Mode = fmdWebLike;
    // Bit i stands for box i in the order of their captions. With only Text (0) and Subject (3)
    // ticked the scope is 1 + 8 = 9; with all nine it is 511.
    for (int i = 0; i < 9; ++i)
      if (cbWS[i]->isChecked()) s.WebScope |= 1u << i;
    s.WebQuery = eWebQuery->currentText().toStdU16String();
    return s;
  }
  s.AllMatch = cbJoin->currentIndex() == 0;
  // Rows with empty text are included too. A box without a selection reports -1, which becomes 0.
  for (const TRow &r : fRows)
    s.Rows.push_back({std::max(0, r.Field->currentIndex()), std::max(0, r.Condition->currentIndex()),
                      r.Edit->currentText().toStdU16String()});
  return s;
}

void TMessageFinder::SetConditions(const TFinderSearch &S) {
  while (!fRows.empty()) {
    const TRow r = fRows.back();
    fRows.pop_back();
    delete fRowsLayout->takeAt(static_cast<int>(fRows.size()));
    for (QWidget *w : std::initializer_list<QWidget *>{r.Label, r.Field, r.Condition, r.Edit, r.Del}) delete w;
  }
  cbJoin->setCurrentIndex(S.AllMatch ? 0 : 1);
  for (const TFinderCondition &c : S.Rows) AddRow(c);
  // The window always keeps at least one row, which RemoveRow also upholds.
  if (fRows.empty()) AddRow({});
  if (S.Mode == fmdWebLike) {
    for (int i = 0; i < 9; ++i) cbWS[i]->setChecked(S.WebScope & (1u << i));
    eWebQuery->setEditText(Q(S.WebQuery));
  }
  if (S.Mode == fmdAdvanced) {
    // The mode is shown before its text is set, because the first use of the advanced mode fills
    // in a default text that would overwrite the conditions.
    ShowMode(kModeAdvanced);
    cfFilter->SetText(S.Advanced);
  }
  // In web-like mode this refills the query's history list, which leaves the query set above in
  // place.
  ShowMode(S.Mode == fmdWebLike ? kModeWebLike : S.Mode == fmdAdvanced ? kModeAdvanced : kModeSimple);
}

// The account whose stored searches are offered and extended: that of the start folder, or else
// the first open one in the list. Callers must allow for null.
TUser *TMessageFinder::HistoryUser() const {
  if (fFolder && fFolder->User) return fFolder->User;
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  for (TUser *U : UsersList())
    if (AccountOpen(U)) return U;
  return nullptr;
}

bool TMessageFinder::Running() const { return fRunning; }

void TMessageFinder::ChooseQuickRange(int Range) {
  TSystemTime after, before;
  // When no range comes back for the entry, the dates and boxes stay as they are.
  if (!FinderQuickRange(Range, Clock(), after, before)) return;
  dt_After->setDate(DateOf(after));
  dt_Before->setDate(DateOf(before));
  cbAfter->setChecked(true);
  cbBefore->setChecked(true);
}

// A value is read only if its box is ticked; otherwise its field keeps the default, whatever the
// disabled control shows.
TFinderHistoryOptions TMessageFinder::Options() const {
  TFinderHistoryOptions o;
  for (int i = 0; i < fopCount; ++i) o.Checked[i] = cbOption[i]->isChecked();
  if (o.Checked[fopAfter]) o.AfterUnix = SystemTimeToUnixTime(SystemTimeOf(dt_After->date()));
  if (o.Checked[fopBefore]) o.BeforeUnix = SystemTimeToUnixTime(SystemTimeOf(dt_Before->date()));
  if (o.Checked[fopLarger]) o.LargerKB = eLarger->value();
  if (o.Checked[fopSmaller]) o.SmallerKB = eSmaller->value();
  if (o.Checked[fopIsColor]) o.ColourId = ColorGroupIDAt(std::max(0, cbColor->currentIndex()));
  return o;
}

void TMessageFinder::SetOptions(const TFinderHistoryOptions &O) {
  // The dates travel as the Unix times of their days' fields, read back the same way.
  TSystemTime t;
  // A time of 0 means no date was stored, and the picker keeps the one it has.
  if (O.AfterUnix > 0 && UnixTimeToSystemTime(t, O.AfterUnix)) dt_After->setDate(DateOf(t));
  if (O.BeforeUnix > 0 && UnixTimeToSystemTime(t, O.BeforeUnix)) dt_Before->setDate(DateOf(t));
  if (O.Checked[fopLarger]) eLarger->setValue(O.LargerKB);
  if (O.Checked[fopSmaller]) eSmaller->setValue(O.SmallerKB);
  // A group index past the end of this window's list falls back to the last entry.
  if (O.Checked[fopIsColor]) cbColor->setCurrentIndex(std::min(ColorGroupIndexOf(O.ColourId), cbColor->count() - 1));
  for (int i = 0; i < fopCount; ++i) cbOption[i]->setChecked(O.Checked[i]);
}

void TMessageFinder::ApplyHistory(const TSearchHistoryItem &Item) {
  SetConditions(ParseFinderSearchText(Item.TextStrs));
  // The folders that still exist in an open account are ticked in place of
  // the current ticks; with none of them left the ticks stay.
  std::vector<TMailFolder *> folders;
  // A folder needs an open account and also a node in this tree, because the tick is set on the
  // node.
  for (const std::u16string &name : Item.Folders)
    if (TMailFolder *F = FindFolderByPath(name, RootUser()); F && F->User && AccountOpen(F->User) && NodeOf(F))
      folders.push_back(F);
  if (!folders.empty()) {
    // Switching the target first unlocks the tree and may bring back older ticks; the folders from
    // the history then replace them. The other way round, the restored ticks would win.
    if (cbTarget->currentIndex() != tgSelectedFolders) ChooseTarget(tgSelectedFolders);
    SetCheckedFolders(folders);
  }
  SetOptions(Item.Options());
}

void TMessageFinder::FillHistoryMenu() {
  QMenu *menu = bHistory->menu();
  menu->clear();
  TUser *U = HistoryUser();
  if (!U || !U->History()) return;
  TStringList L;
  InputHistoryGetList(U->History(), kFinderHistoryKey, L);
  std::vector<std::u16string> lines;
  for (int i = 0; i < L.GetCount(); ++i) lines.push_back(L.Get(i));
  for (const TSearchHistoryMenuItem &item : FinderHistoryMenu(lines)) {
    // The entry's index leads back to its line in the stored list. The line is copied into the
    // handler because the list ends with this method.
    const std::u16string line = lines[static_cast<std::size_t>(item.Index)];
    connect(menu->addAction(Q(item.Text)), &QAction::triggered, this,
            [this, line] { ApplyHistory(TSearchHistoryItem(line)); });
  }
}

// Runs in a fixed order: check the folders, drop the previous search and its results, build the
// parameters, store the history, then connect a new updater and start. A call while a search is
// running does nothing.
void TMessageFinder::StartSearch() {
  if (fRunning) return;
  // "Found messages" searches within the results listed, which the new ones replace.
  const bool within = cbTarget->currentIndex() == tgFoundMessages && !fFound.empty();
  // Taken as a copy, because fFoundFolders is emptied before the folders are used.
  const std::vector<TMailFolder *> folders = within ? fFoundFolders : CheckedFolders();
  // Returns before anything is cleared, so the earlier results stay on screen.
  if (folders.empty() || !MLHolders) {
    lStatus->setText(Q(GetLngString(1909)));
    WarningBox(GetLngString(1909));
    return;
  }
  // A new search starts from nothing: its own updater, an empty list.
  Unhook(fHolder);
  fHolder = nullptr;
  if (fUpdater) fUpdater->DecUse();
  fUpdater = nullptr;
  VFrame->Clear();
  lvResults->clear();
  // Takes over the messages together with their uses. They are released at once for an ordinary
  // search, or kept to be passed to the holder when searching within them.
  std::vector<TMailMessage *> earlier = std::exchange(fFound, {});  // one use each
  if (!within) {
    for (TMailMessage *M : earlier) M->DecUse();
    earlier.clear();
  }
  fFoundFolders.clear();

  const TFinderSearch s = Conditions();
  const std::u16string text = FinderSearchText(s);
  // An advanced search always counts as having text; the other modes need a non-empty query or at
  // least one row with text. With neither, only the options and the folders narrow the search.
  bool anyText = (s.Mode == fmdWebLike && !s.WebQuery.empty()) || s.Mode == fmdAdvanced;
  for (const TFinderCondition &c : s.Rows) anyText = anyText || !c.Text.empty();
  const TFinderHistoryOptions options = Options();
  auto *p = new TFindMsgParams();
  // This use keeps the parameters alive until the holder has been fetched; it is given back right
  // after, whether or not that worked.
  p->IncRef();
  p->fScope = anyText ? findscope::TextPresent : 0;
  p->fText = text;
  for (const TOptionBox &b : kOptionBoxes)
    if (options.Checked[b.Option]) p->fScope |= b.ScopeBit;
  p->fDTAfterST = SystemTimeOf(dt_After->date());
  p->fDTBeforeST = SystemTimeOf(dt_Before->date());
  p->fSzLarger = options.LargerKB;
  p->fSzSmaller = options.SmallerKB;
  p->fColor = options.ColourId;
  std::vector<TObject *> objs(folders.begin(), folders.end());
  p->fFolders = FolderListToText(objs);

  // The search and the texts typed go into the account's histories.
  if (TUser *U = HistoryUser(); U && U->History()) {
    std::vector<std::u16string> names;
    for (TMailFolder *F : folders) names.push_back(F->FullUserNameSearchable());
    InputHistoryAdd(U->History(), kFinderHistoryKey, FinderHistoryLine(text, names, options));
    if (s.Mode == fmdWebLike && !s.WebQuery.empty()) InputHistoryAdd(U->History(), kFinderWebHistoryKey, s.WebQuery);
    for (const TFinderCondition &c : s.Rows) {
      const std::u16string key = FinderFieldHistoryKey(c.Field);
      // Text made up only of spaces is not stored. Other text goes in as typed, including spaces
      // at its ends.
      if (!key.empty() && !QString::fromStdU16String(c.Text).trimmed().isEmpty())
        InputHistoryAdd(U->History(), key, c.Text);
    }
  }

  fUpdater = new TMsgFinderUpdater();
  fUpdater->IncUse();
  fHolder = static_cast<TMsgFinderHolder *>(MLHolders->GetHolder(TMsgFinderHolder::kClassID, p, false, true));
  p->DecRef();
  // Without a holder nobody takes over the earlier messages, so their uses are given back here.
  // fRunning is still false and a new search can be started.
  if (!fHolder) {
    for (TMailMessage *M : earlier) M->DecUse();
    lStatus->setText(Q(GetLngString(1909)));
    return;
  }
  if (within) fHolder->SearchWithin(std::move(earlier));
  TMsgFinderUpdater *updater = fUpdater;
  updater->IncUse();  // the holder's request hands this one out
  fHolder->OnRequestUpdater = [updater](TMsgFinderHolder *, TFindMsgUpdater *&X) { X = updater; };
  // The callback does no more than raise the flag; the work on the window is left to the timer, or
  // to MayClose when the window is being closed.
  fHolder->OnFinishRequests = [updater](TMsgFinderHolder *) { updater->Done = true; };
  // The state is set and the timer started before Refresh, so even a search that ends at once is
  // picked up by the next tick.
  fRunning = true;
  fSearched = true;
  UpdateCommands();
  Book->setCurrentWidget(tsResult);
  lStatus->setText(Q(FormatW(GetLngString(3240), {0.0})));
  fPoll->start();
  fHolder->Refresh(hrtRoutine, false);
  // Gives back only the extra use taken for the request; the window keeps its own through
  // fUpdater.
  updater->DecUse();
}

void TMessageFinder::StopSearch() {
  // A request only: fRunning stays true, and hits keep coming in, until the search reports that it
  // is done.
  if (fUpdater) fUpdater->Stop = true;
}

// Adds to fFound and to the list in step, which keeps row and index equal. The list must therefore
// not be sorted or filtered on its own. Each message's use passes from the updater to fFound.
void TMessageFinder::TakeFound() {
  if (!fUpdater) return;
  const std::vector<TMailMessage *> got = fUpdater->Take();
  for (TMailMessage *M : got) {
    fFound.push_back(M);
    // Keeps each folder once, in the order of its first hit; a later search within the found
    // messages uses this list as its folders.
    if (std::find(fFoundFolders.begin(), fFoundFolders.end(), M->Folder) == fFoundFolders.end())
      fFoundFolders.push_back(M->Folder);
    auto *item = new QTreeWidgetItem(lvResults);
    item->setText(0, Q(M->SubjW()));
    item->setText(1, Q(M->FromName()));
    item->setText(2, DateText(M->_RcvDate()));
    item->setText(3, M->Folder ? Q(M->Folder->FullUserNameSearchable()) : QString());
  }
  if (!got.empty() && fRunning) lStatus->setText(Q(FormatW(GetLngString(3240), {static_cast<double>(fFound.size())})));
}

void TMessageFinder::Finished() {
  // The timer stops first, so a box or wait further on cannot bring a second call from it.
  fPoll->stop();
  // Picks up what arrived after the last tick, before the count goes into the status text.
  TakeFound();
  fRunning = false;
  UpdateCommands();
  std::u16string status = fFound.empty()
                               ? GetLngString(3236)
                               : FormatW(GetLngString(3239), {static_cast<double>(fFound.size()), FoundFolders()});
  // The folders whose server could not be asked are named with the reason.
  std::u16string localOnly;
  const auto notAsked = fUpdater ? fUpdater->LocalOnly() : std::vector<std::pair<TMailFolder *, std::u16string>>();
  // Builds one text such as "Inbox" (offline); "Work" (refused), with the separator only between
  // entries.
  for (const auto &[F, Why] : notAsked) {
    if (!localOnly.empty()) localOnly += u"; ";
    localOnly += u"\"" + (F ? F->FullUserNameSearchable() : std::u16string()) + u"\" (" + Why + u")";
  }
  if (!localOnly.empty()) status += u"\n" + FormatW(GetLngString(5321), {localOnly});
  lStatus->setText(Q(status));
  // The first hit is selected only if the user has not picked one while the search ran. Selecting
  // it also shows it in the view.
  if (lvResults->topLevelItemCount() > 0 && !lvResults->currentItem())
    lvResults->setCurrentItem(lvResults->topLevelItem(0));
  OfferFoundTarget();
}

void TMessageFinder::ShowCurrent() {
  const int i = lvResults->indexOfTopLevelItem(lvResults->currentItem());
  // Without a current row the index is -1, and nothing is shown.
  if (i < 0 || i >= static_cast<int>(fFound.size()) || !OnShowMessage) return;
  OnShowMessage(fFound[static_cast<std::size_t>(i)]);
}

void TMessageFinder::ViewCurrent() {
  const int i = lvResults->indexOfTopLevelItem(lvResults->currentItem());
  if (i < 0 || i >= static_cast<int>(fFound.size())) {
    VFrame->Clear();
    return;
  }
  TMailMessage *M = fFound[static_cast<std::size_t>(i)];
  // A hit found on the server has its envelope here, not yet its text.
  if (!M->IsLocal()) LoadServerContent(M);
  if (!VFrame->ShowMailMessage(M)) return;
  // Messages reached by walking back or forward are not added again, as that would change the
  // history being walked.
  if (!fWalkingHistory) fHistory.AddMessage(M);
}

// Asks the folder for its load action and runs it. If the folder has none, or the action does not
// take the message, nothing happens and the view keeps what it shows.
void TMessageFinder::LoadServerContent(TMailMessage *M) {
  if (!M || !M->Folder) return;
  std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"load");
  auto *load = dynamic_cast<TSingleMsgAction *>(A.get());
  if (!load || !load->AddMsg(M)) return;
  // The download ends on another thread: the window hears of it on its own.
  QPointer<TMessageFinder> self(this);
  // The callback keeps the folder and index to recognise the message by, not its pointer, because
  // a new search may have released the message by then.
  TMailFolder *F = M->Folder;
  const std::int32_t index = M->BaseIdx;
  load->OnActionComplete = [self, F, index](TObject *) {
    // Posted to the application object, which is there even if the window is gone; whether the
    // window still exists is then checked on the application's thread, where it is also destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, F, index] { if (self) self->ServerContentArrived(F, index); },
        Qt::QueuedConnection);
  };
  A->_Execute();
  // An action that ended at once is freed here by its owner; otherwise release hands it to
  // FinishSmallTask.
  if (A->Terminated()) return;
  FinishSmallTask(A.release());
}

void TMessageFinder::ServerContentArrived(TMailFolder *F, std::int32_t Index) {
  const int i = lvResults->indexOfTopLevelItem(lvResults->currentItem());
  if (i < 0 || i >= static_cast<int>(fFound.size())) return;
  TMailMessage *M = fFound[static_cast<std::size_t>(i)];
  // Redraws only if the loaded message is still the current one, so a slow download does not
  // replace a message selected in the meantime.
  if (M->Folder == F && M->BaseIdx == Index) VFrame->ShowMailMessage(M);
}

// Steps over messages that are no longer in the results: with A, B and C viewed and B missing from
// the new list, going back from C lands on A. Returns false at the end of the history.
bool TMessageFinder::MoveNextViewed(bool Previous) {
  const int start = fHistory.Index;
  for (int at = start;;) {
    const int next = fHistory.SetPtr(vhoRelative, Previous ? -1 : 1);
    if (next < 0 || next == at) break;  // the history's end
    at = next;
    TMailMessage *want = fHistory.Items(at);
    for (std::size_t i = 0; i < fFound.size(); ++i)
      if (SameHistoryMessage(fFound[i], want)) {
        // Raised only around the selection, because setCurrentItem calls ViewCurrent before it
        // returns.
        fWalkingHistory = true;
        lvResults->setCurrentItem(lvResults->topLevelItem(static_cast<int>(i)));
        fWalkingHistory = false;
        return true;
      }
  }
  // Nothing was found, so the position goes back to where it was; otherwise the next key press
  // would start from the history's end.
  fHistory.Index = start;
  return false;
}

void TMessageFinder::keyPressEvent(QKeyEvent *Event) {
  // Alt+Left and Alt+Right go back and forth among the messages viewed.
  if (Event->modifiers() == Qt::AltModifier && (Event->key() == Qt::Key_Left || Event->key() == Qt::Key_Right) &&
      Book->currentWidget() == tsResult) {
    MoveNextViewed(Event->key() == Qt::Key_Left);
    return;
  }
  // Enter starts a search or stops the one running; in the list it shows the message.
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Event->modifiers() == Qt::NoModifier &&
      !lvResults->hasFocus()) {
    if (fRunning) StopSearch();
    else StartSearch();
    return;
  }
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    // Escape closes the window only when no search is running, so pressing it during a search
    // stops the search and keeps the window.
    if (fRunning) StopSearch();
    else close();
    return;
  }
  TBasicForm::keyPressEvent(Event);
}

void TMessageFinder::MakeVirtualFolder() {
  // Passes the folders ticked in the tree, not those of the last search, together with the
  // conditions as they stand now.
  if (OnMakeVirtualFolder)
    OnMakeVirtualFolder(FinderVirtualFolderFilter(Conditions(), Options()), CheckedFolders(), PreSearchFlags());
}

// Returns true only when no search is running any more. A refusal by the user leaves the search
// going.
bool TMessageFinder::MayClose() {
  if (!fRunning) return true;
  if (!AskYesNo(GetLngString(3234), 0)) return false;
  StopSearch();
  // Keeps dispatching events, so the timer may end the search while this waits. The condition also
  // checks Done itself, and calling Finished a second time finds nothing new to take.
  DispatchingWait(
      [this] {
        if (fUpdater && fUpdater->Done.load()) Finished();
        return !fRunning;
      },
      30000);
  // If the search has not ended within the wait, the window stays open, although the search has
  // been told to stop.
  return !fRunning;
}

void TMessageFinder::closeEvent(QCloseEvent *Event) {
  if (!MayClose()) {
    Event->ignore();
    return;
  }
  // Saved while the window still has its size and panes, since it deletes itself after closing.
  SavePlacement();
  TBasicForm::closeEvent(Event);
}

// The first refusal ends the walk and later windows are not asked. Searches stopped in the windows
// before it stay stopped.
bool MessageFindersMayClose() {
  const std::vector<TMessageFinder *> open = OpenFinders();
  for (TMessageFinder *F : open)
    if (!F->MayClose()) return false;
  return true;
}

TMessageFinder *ShowMessageFinder(TMailFolder *AFolder, QWidget *Owner,
                                  std::function<void(TMailMessage *)> ShowMessage, TUser *AUser) {
  auto *F = new TMessageFinder(AFolder, Owner, AUser);
  F->OnShowMessage = std::move(ShowMessage);
  // RestorePlacement has already set the normal size, so a maximized window has a sensible size to
  // return to.
  if (ViewSections().Finder.Zoomed) F->showMaximized();
  else F->show();
  F->raise();
  F->activateWindow();
  if (!F->Rows().empty()) F->Rows().front().Edit->setFocus();
  return F;
}
