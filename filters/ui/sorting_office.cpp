/*
 * Edits the filter sets of one account at a time, in a tree beside pages that show the current
 * filter. UserSelected loads an account's sets, FocusItem fills the pages and the working copy
 * CurRule from the filter, and CheckModified carries the pages and CurRule back into CurFilter and
 * its store. Code that leaves a filter, or reads its stored text, therefore has to call
 * CheckModified first. RebuildSet replaces the nodes of a set, so filters are found again by UID
 * and node numbers are not kept across a change. Many edits are also recorded in ChangesController
 * for undo, and RunCommand shows the exceptions of a command as an error message.
 */
#include "filters/ui/sorting_office.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <QDateTime>

#include <algorithm>
#include <filesystem>
#include <set>

#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "filters/ui/action_setup.h"
#include "filters/ui/condition_frame.h"
#include "filters/ui/sorting_office_changes.h"
#include "foundation/report_except.h"
#include "filters/ui/template_settings.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_filters.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }


// An empty answer from the interface's strings counts as "not translated", and the built-in text
// is used.
std::u16string Named(const char16_t *AName, const char16_t *Default) {
  std::u16string s = InterfaceServices().GetNamedUIString(AName);
  return s.empty() ? std::u16string(Default) : s;
}

// Everything up to and including the space character is cut from both ends, so line breaks and
// tabs go too. A text of blanks leaves b equal to e and gives an empty string.
std::u16string Trim(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && S[b] <= u' ') ++b;
  while (e > b && S[e - 1] <= u' ') --e;
  return S.substr(b, e - b);
}

// The format of a filter dragged within the tree: the dragged node's number.
const QString kFilterDragFormat = QStringLiteral("application/x-pellam-filter-node");

// The folders page's list: one column of folder names.
class TFolderColumns : public TXTVColumns {
public:
  std::u16string GetColumnName(std::int32_t) override { return {}; }
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t) override {
    // Data that is no folder, or no data at all, gives an empty text rather than a failure while
    // the row paints.
    auto *f = dynamic_cast<TMailFolder *>(AData);
    Text = f ? f->DisplayName() : std::u16string();
  }
};

// Tab indexes of the page control.
enum { pgGeneral, pgOptions, pgShare, pgFolders, pgStatistics, pgInfo };

// The one open window. The reference lets GetInstance set the pointer and lets Finish and the
// destructor clear it.
TActionEditor *&TheEditor() {
  static TActionEditor *e = nullptr;
  return e;
}

TFilterStorage *StoreOf(TUser *U) { return U ? AccountFilterStore(*U) : nullptr; }

// The filter before entry Idx of the set with a lower level (its parent).
TMessageFilter *ParentOf(TMsgFilterList *S, int Idx) {
  const int lvl = S->GetLevel(Idx);
  // The search runs backwards, so the nearest shallower entry wins. With levels 0, 1, 1 the entry
  // at index 2 passes index 1 and finds index 0; an entry of level 0 finds none and gives nullptr.
  for (int i = Idx - 1; i >= 0; --i)
    if (S->GetLevel(i) < lvl) return S->GetFilter(i);
  return nullptr;
}

}  // namespace

namespace {

// The combination is turned into text and read back by TextToHotKey, which avoids a table between
// Qt's key codes and the stored numbers. An empty sequence gives 0, the value for "no hot key".
std::int32_t KeyCombinationToHotKey(const QKeySequence &KS) {
  if (KS.isEmpty()) return 0;
  // Just the first combination counts; further ones of a longer sequence are dropped.
  const QKeyCombination kc = KS[0];
  QString text;
  // The modifiers are written in the fixed order Shift, Ctrl, Alt: Ctrl+Shift+F5 becomes
  // "Shift+Ctrl+F5".
  if (kc.keyboardModifiers() & Qt::ShiftModifier) text += QLatin1String("Shift+");
  if (kc.keyboardModifiers() & Qt::ControlModifier) text += QLatin1String("Ctrl+");
  if (kc.keyboardModifiers() & Qt::AltModifier) text += QLatin1String("Alt+");
  text += QKeySequence(kc.key()).toString(QKeySequence::PortableText);
  if (kc.key() == Qt::Key_Insert) text = text.left(text.size() - 3) + QLatin1String("Ins");
  if (kc.key() == Qt::Key_Delete) text = text.left(text.size() - 3) + QLatin1String("Del");
  return TextToHotKey(U(text));
}

}  // namespace

// ---- The window

TActionEditor *TActionEditor::Instance() { return TheEditor(); }

// The window deletes itself when it is closed, so callers should ask for it here each time and not
// keep the pointer.
TActionEditor *TActionEditor::GetInstance() {
  if (!TheEditor()) TheEditor() = new TActionEditor();
  return TheEditor();
}

TActionEditor *OpenSortingOffice(TUser *U) {
  TActionEditor *e = TActionEditor::GetInstance();
  // Without an account the window stays at the one it shows. The returned window owns itself; the
  // caller must not delete it.
  if (U) e->SetUser(U);
  e->show();
  return e;
}

TActionEditor::TActionEditor(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("ActionEditor"));
  setWindowTitle(tr("Sorting Office"));
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(652, 485);
  // Questions and messages go through these function members, so the methods below do not depend
  // on message boxes and other functions can be put in their place.
  AskYesNo = [this](const std::u16string &Text, bool DefaultNo) {
    // DefaultNo chooses the button that Enter presses. Leaving the box without a choice counts as
    // No, because just Yes gives true.
    return QMessageBox::question(this, windowTitle(), Q(Text), QMessageBox::Yes | QMessageBox::No,
                                 DefaultNo ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
  };
  ShowInfo = [this](const std::u16string &Text) { QMessageBox::information(this, windowTitle(), Q(Text)); };
  ShowError = [this](const std::u16string &Text) { QMessageBox::critical(this, windowTitle(), Q(Text)); };

  auto *top = new QVBoxLayout(this);
  auto *split = new QSplitter(this);
  fSplit = split;
  top->addWidget(split, 1);
  auto *left = new QWidget(split);
  auto *ll = new QVBoxLayout(left);
  auto *ul = new QHBoxLayout;
  auto *lu = new QLabel(tr("Acco&unt:"), left);
  cbUser = new QComboBox(left);
  cbUser->setObjectName(QStringLiteral("cbUser"));
  lu->setBuddy(cbUser);
  ul->addWidget(lu);
  ul->addWidget(cbUser, 1);
  ll->addLayout(ul);
  eSearch = new QLineEdit(left);
  eSearch->setObjectName(QStringLiteral("eSearch"));
  eSearch->setPlaceholderText(tr("Search"));
  xtFilters = new TXTreeView(left);
  xtFilters->setObjectName(QStringLiteral("xtFilters"));
  {
    auto columns = std::make_unique<TXTVFilterColumns>(false);
    // The columns are moved into the tree on the next line, so this plain pointer is kept to call
    // Setup on them once the tree holds them.
    TXTVFilterColumns *c = columns.get();
    xtFilters->SetColumns(std::move(columns));
    c->Setup();
  }
  xtFilters->Core().SetShowHeader(true);
  // The commands work on one current node, and the order of the rows is the order of the filters
  // in their set. Multiple selection and sorting by the header would break both.
  xtFilters->Core().SetOptions(xtFilters->Core().Options() & ~(xtoMultiSelect | xtoHeaderClickSort | xtoMultiSort));
  xtFilters->Nodes().SetMultiSelect(false);
  // A filter dragged onto another node is the editor's move of filters
  // between sets and places, never the list's own moving of rows.
  xtFilters->AutoDrag = true;
  xtFilters->setAcceptDrops(true);
  xtFilters->OnStartDrag = [this](TXTreeView *) -> QMimeData * {
    // Rows without a filter, such as the row of a set, give no data to drag.
    if (!NodeFilter(CurrentNode())) return nullptr;
    auto *m = new QMimeData;
    m->setData(kFilterDragFormat, QByteArray::number(CurrentNode()));
    return m;
  };
  xtFilters->OnDragOver = [](TXTreeView *, const QMimeData *M, std::int32_t Target) {
    return M && M->hasFormat(kFilterDragFormat) && Target > 0;
  };
  xtFilters->OnDragDrop = [this](TXTreeView *, const QMimeData *M, std::int32_t Target) {
    if (!M || !M->hasFormat(kFilterDragFormat)) return;
    bool ok = false;
    const std::int32_t source = M->data(kFilterDragFormat).toInt(&ok);
    // The number came as text through the drag data, so it is checked again here: a node that no
    // longer exists or holds no filter ends the drop.
    if (!ok || !NodeFilter(source)) return;
    // Ctrl is read at the moment of the drop, so pressing or releasing it during the drag still
    // counts.
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    if (source > 0 && Target > 0) RunCommand([&] { DropFilter(source, Target, ctrl); });
  };
  ll->addWidget(xtFilters, 1);
  fBook = new QTabWidget(split);
  fBook->setObjectName(QStringLiteral("Book"));
  // The pages come before BuildCommands, which puts fAddMenu into the menus and adds actions to
  // lActions; both are created here.
  BuildPages();

  auto *bottom = new QHBoxLayout;
  cbRefilter = new QCheckBox(tr("Re-filter selected folder after editing"), this);
  bOK = new QPushButton(tr("&OK"), this);
  bOK->setDefault(true);
  bHelp = new QPushButton(tr("Help"), this);
  bottom->addWidget(cbRefilter);
  bottom->addStretch(1);
  bottom->addWidget(bOK);
  bottom->addWidget(bHelp);
  top->addLayout(bottom);
  connect(bOK, &QPushButton::clicked, this, &TActionEditor::accept);

  fSearchTimer = new QTimer(this);
  fSearchTimer->setSingleShot(true);
  // SetSearchText starts the timer again with each edit, so the tree is searched once typing has
  // paused for 200 ms.
  fSearchTimer->setInterval(200);
  connect(fSearchTimer, &QTimer::timeout, this, &TActionEditor::QuickSearchTimer);
  // textEdited reports the user's typing and not setText, so a text the search puts back into the
  // field starts no new search.
  connect(eSearch, &QLineEdit::textEdited, this, [this](const QString &S) { SetSearchText(U(S)); });

  BuildCommands();
  // The focused row settles 50 ms after the last move of the focus; a row
  // shown already (SelectNode shows its row at once) is not shown again.
  xtFilters->OnFocusItem = [this](TXTreeView *, TObject *) {
    const std::int32_t n = CurrentNode();
    // The data pointer is compared and not the node number, because a rebuilt set shows the same
    // filter under a new number. Without a current node FocusItem still runs and brings up the
    // information page.
    if (n <= 0 || xtFilters->Nodes().GetData(n) != fShownData) RunCommand([&] { FocusItem(n); });
  };
  xtFilters->OnItemClick = [this](TXTreeView *, std::int32_t N, TObject *, int Col, int, int, TShiftState, bool &) {
    // The click reports the position of the column; GetIndex turns it into the column's own index,
    // which TreeItemClicked expects.
    RunCommand([&] { TreeItemClicked(N, xtFilters->Columns().GetIndex(Col)); });
  };
  connect(cbUser, &QComboBox::activated, this, [this](int) {
    RunCommand([&] {
      // Pending edits are written while LastUser is still the account they belong to; UserSelected
      // drops the current filter without saving it.
      CheckModified();
      UserSelected(CurUser());
    });
  });
  // The two lists are watched for focus, because cut, copy, paste, delete and move act on either
  // of them, depending on ActionsFocused.
  xtFilters->installEventFilter(this);
  lActions->installEventFilter(this);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TActionEditor::CheckClipboard);

  FillUsers();
  // The window starts with just the information page. This comes before UserSelected, which may
  // focus a filter and show the other pages again.
  fBook->setCurrentIndex(pgInfo);
  for (int i = 0; i < pgInfo; ++i) fBook->setTabVisible(i, false);
  CheckClipboard();
  UserSelected(CurUser());
  RestorePlacement();
}

namespace {

// Where the window's size, position and splitter are kept between runs.
const char16_t *const kPlacementKey = u"\\AdvSort";
const char16_t *const kTreeWidthKey = u"Splitter1Left";
constexpr std::size_t kMaxKeptColumns = 21;

// The filter tree's column widths, kept from one window to the next while
// the program runs.
std::vector<int> &KeptColumnWidths() {
  static std::vector<int> widths;
  return widths;
}

}  // namespace

// Column widths come from the last window of this run of the program, size and splitter from the
// stored settings. In the first window the list of widths is empty and the columns keep their own.
void TActionEditor::RestorePlacement() {
  const std::vector<int> &widths = KeptColumnWidths();
  for (std::size_t i = 0; i < widths.size() && static_cast<int>(i) < xtFilters->Columns().Count(); ++i)
    if (widths[i] > 0) xtFilters->Columns().SetWidth(static_cast<int>(i), widths[i]);
  // -1 stands for "nothing stored" and leaves the splitter as the layout makes it.
  int treeWidth = -1;
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, kPlacementKey, false, [&](void *, bool Loading, TIntegerSaverAbstract &S) {
      // The callback type serves loading and saving alike, so each use checks the direction before
      // it touches the value.
      if (Loading) treeWidth = S.ReadIntegerDef(kTreeWidthKey, -1);
    });
  } catch (const std::exception &e) {
    // Settings that cannot be read are logged and the window opens with what it has.
    WriteExLog(u"SortingOffice", u"RestorePlacement", &e);
  }
  fTreeWidth = treeWidth;
}

void TActionEditor::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  // The splitter has its width only once the window is laid out.
  if (fTreeWidth > 0 && fSplit->width() > fTreeWidth) {
    // The pane on the right gets what the tree and the handle leave: in a splitter of 900 with a
    // tree of 300 and a handle of 5 it gets 595.
    fSplit->setSizes({fTreeWidth, fSplit->width() - fTreeWidth - fSplit->handleWidth()});
    // The stored width is used up here. A later show event then leaves the splitter where the user
    // has moved it.
    fTreeWidth = -1;
  }
}

void TActionEditor::SavePlacement() {
  std::vector<int> &widths = KeptColumnWidths();
  // The list is built anew, so the widths of the window closed last are the ones the next window
  // gets.
  widths.clear();
  for (int i = 0; i < xtFilters->Columns().Count() && widths.size() < kMaxKeptColumns; ++i)
    widths.push_back(xtFilters->Columns().GetWidth(i));
  const int treeWidth = fSplit->sizes().isEmpty() ? -1 : fSplit->sizes().front();
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kPlacementKey, [treeWidth](void *, bool Loading, TIntegerSaverAbstract &S) {
      // A width of 0 or less, from a collapsed tree or a splitter without panes, is not stored, so
      // the earlier value stays.
      if (!Loading && treeWidth > 0) S.WriteInteger(kTreeWidthKey, treeWidth);
    });
  } catch (const std::exception &e) {
    WriteExLog(u"SortingOffice", u"SavePlacement", &e);
  }
}

TActionEditor::~TActionEditor() {
  // Finish has usually cleared the pointer already, and a new window may have been opened before
  // this one is deleted. The comparison keeps that new window registered.
  if (TheEditor() == this) TheEditor() = nullptr;
  // The frame is a child widget and still exists here; Qt deletes the children after this body has
  // run.
  CFrame->FreeData();
}

// Builds the tabs in the order of the pg constants. These are used as tab indexes, so a page added
// or moved here needs the same change in the enum.
void TActionEditor::BuildPages() {
  // General
  tsGeneral = new QWidget;
  auto *gl = new QVBoxLayout(tsGeneral);
  auto *nl = new QHBoxLayout;
  eName = new QLineEdit(tsGeneral);
  eName->setObjectName(QStringLiteral("eName"));
  eTag = new QLineEdit(tsGeneral);
  eTag->setObjectName(QStringLiteral("eTag"));
  auto *ln = new QLabel(tr("&Name:"), tsGeneral);
  ln->setBuddy(eName);
  auto *lt = new QLabel(tr("&Tag:"), tsGeneral);
  lt->setBuddy(eTag);
  nl->addWidget(ln);
  nl->addWidget(eName, 1);
  nl->addWidget(lt);
  nl->addWidget(eTag, 1);
  gl->addLayout(nl);
  auto *lc = new QLabel(tr("&Condition:"), tsGeneral);
  gl->addWidget(lc);
  CFrame = new TConditionFrame(tsGeneral);
  lc->setBuddy(CFrame);
  CFrame->setObjectName(QStringLiteral("CFrame"));
  CFrame->Setup(mfcFilters);
  // The account is read when the frame asks for it, so a change of account needs no new setup.
  CFrame->Root()->OnGetUser = [this] { return LastUser; };
  gl->addWidget(CFrame, 2);
  // The frame's buttons edit the condition at once, as a recorded change.
  for (QPushButton *b : {CFrame->bAdd, CFrame->bBlock, CFrame->bDelete}) {
    // The clicks are taken from the frame's own handlers and sent through RunCommand, so that each
    // button press runs its edit once and with the recording around it.
    disconnect(b, &QPushButton::clicked, nullptr, nullptr);
    connect(b, &QPushButton::clicked, this, [this, b] {
      RunCommand([&] {
        if (!CurFilter) return;
        // The stored text is taken before the click changes the condition; it becomes the state
        // that undo goes back to.
        const std::u16string before = CurFilter->GetText();
        if (b == CFrame->bAdd) CFrame->bAddClick();
        else if (b == CFrame->bBlock) CFrame->bBlockClick();
        else CFrame->bDeleteClick();
        RecordBodyChange(before);
      });
    });
  }
  pnActions = new QWidget(tsGeneral);
  auto *al = new QVBoxLayout(pnActions);
  al->setContentsMargins(0, 0, 0, 0);
  al->addWidget(new QLabel(tr("Actions:"), pnActions));
  auto *ar = new QHBoxLayout;
  lActions = new QListWidget(pnActions);
  lActions->setObjectName(QStringLiteral("lActions"));
  ar->addWidget(lActions, 1);
  auto *ab = new QVBoxLayout;
  bAddAction = new QPushButton(tr("&Add"), pnActions);
  bEditAction = new QPushButton(tr("&Edit"), pnActions);
  bDelAction = new QPushButton(tr("&Delete"), pnActions);
  for (QPushButton *b : {bAddAction, bEditAction, bDelAction}) ab->addWidget(b);
  ab->addStretch(1);
  ar->addLayout(ab);
  al->addLayout(ar);
  gl->addWidget(pnActions, 1);
  // The menu belongs to the window, because the Add button, the menu bar and the action list's
  // pop-up menu share this one object.
  fAddMenu = new QMenu(tr("&Action"), this);
  AddCatalogueMenu();
  connect(bAddAction, &QPushButton::clicked, this,
          [this] { fAddMenu->popup(bAddAction->mapToGlobal(QPoint(0, bAddAction->height()))); });
  connect(bEditAction, &QPushButton::clicked, this, [this] { RunCommand([&] { EditSelectedAction(); }); });
  connect(bDelAction, &QPushButton::clicked, this, [this] { RunCommand([&] { DeleteSelectedAction(); }); });
  connect(lActions, &QListWidget::itemDoubleClicked, this, [this] { RunCommand([&] { EditSelectedAction(); }); });
  connect(lActions, &QListWidget::currentRowChanged, this, [this] { UpdateCommandStates(); });

  pnKill = new QWidget(tsGeneral);
  auto *kl = new QVBoxLayout(pnKill);
  kl->setContentsMargins(0, 0, 0, 0);
  auto *kf = new QHBoxLayout;
  cbKillFile = new QCheckBox(tr("&Load signal strings from the file:"), pnKill);
  cbKillFile->setObjectName(QStringLiteral("cbKillFile"));
  eKillFile = new QLineEdit(pnKill);
  eKillFile->setObjectName(QStringLiteral("eKillFile"));
  bKillFile = new QPushButton(QStringLiteral("..."), pnKill);
  bKillFile->setObjectName(QStringLiteral("bKillFile"));
  kf->addWidget(cbKillFile);
  kf->addWidget(eKillFile, 1);
  kf->addWidget(bKillFile);
  kl->addLayout(kf);
  auto *kg = new QGroupBox(tr("Action"), pnKill);
  auto *kgl = new QVBoxLayout(kg);
  rbKill = new QRadioButton(tr("&Delete immediately"), kg);
  rbIgnore = new QRadioButton(tr("&Ignore"), kg);
  rbIgnoreRead = new QRadioButton(tr("Ignore and mark as &read"), kg);
  rbKill->setObjectName(QStringLiteral("rbKill"));
  rbIgnore->setObjectName(QStringLiteral("rbIgnore"));
  rbIgnoreRead->setObjectName(QStringLiteral("rbIgnoreRead"));
  for (QRadioButton *r : {rbKill, rbIgnore, rbIgnoreRead}) {
    kgl->addWidget(r);
    // clicked is not sent by setChecked, so filling the page in FocusItem does not mark the filter
    // as changed.
    connect(r, &QRadioButton::clicked, this, [this] { Modified = true; });
  }
  kl->addWidget(kg);
  gl->addWidget(pnKill, 1);
  // FocusItem shows this panel in place of the actions when the filter comes from a set of kind 5.
  pnKill->hide();
  connect(cbKillFile, &QCheckBox::clicked, this, [this] { CheckClicked(cbKillFile); });
  connect(bKillFile, &QPushButton::clicked, this, [this] {
    const std::u16string title = GetLngStringDef(933, u"Choose the file with signal strings");
    std::u16string path = U(eKillFile->text());
    bool ok = false;
    // A BrowseFile function, when set, takes the place of the file dialog. It gets the current
    // path and changes it in place.
    if (BrowseFile) {
      ok = BrowseFile(title, path);
    } else {
      const QString got = QFileDialog::getOpenFileName(this, Q(title), Q(GetDefaultMailDir()),
                                                       tr("Text files (*.txt);;All files (*)"));
      ok = !got.isEmpty();
      if (ok) path = U(got);
    }
    // Choosing the same file again leaves the filter unmodified.
    if (ok && path != U(eKillFile->text())) {
      eKillFile->setText(Q(path));
      Modified = true;
    }
  });
  connect(eKillFile, &QLineEdit::textEdited, this, [this] { Modified = true; });
  fBook->addTab(tsGeneral, tr("General"));

  // Options
  tsOptions = new QWidget;
  auto *ol = new QVBoxLayout(tsOptions);
  cbActive = new QCheckBox(tr("&This filter is active"), tsOptions);
  cbManual = new QCheckBox(tr("&Use this filter for manual re-filtering only"), tsOptions);
  cbContinue = new QCheckBox(tr("&Continue processing with other filters"), tsOptions);
  // The positions of the three entries are the values used elsewhere: 1 is "send now", 2 is
  // "queue", and 0 leaves both flags off.
  rgSendType = new TRadioGroup(
      tr("Send generated messages"),
      {tr("&Accordingly to the account settings"), tr("&Immediately"), tr("&Queue in the Outbox")}, tsOptions);
  rgSendType->setObjectName(QStringLiteral("rgSendType"));
  rgSendType->OnClick = [this] { RunCommand([&] { SendTypeClicked(); }); };
  cbHotkey = new QCheckBox(tr("Execute actions of this filter by pressing this &Hot Key:"), tsOptions);
  eHotkey = new QKeySequenceEdit(tsOptions);
  cbCheckRule = new QCheckBox(tr("Check the &messages against this rule"), tsOptions);
  cbHotkeyOnly = new QCheckBox(tr("This rule is executed only by pressing the hotkey"), tsOptions);
  for (QWidget *w : std::initializer_list<QWidget *>{cbActive, cbManual, cbContinue, rgSendType, cbHotkey, eHotkey,
                                                      cbCheckRule, cbHotkeyOnly})
    ol->addWidget(w);
  ol->addStretch(1);
  for (QCheckBox *b : {cbActive, cbManual, cbContinue, cbHotkey, cbCheckRule, cbHotkeyOnly})
    connect(b, &QCheckBox::clicked, this, [this, b] { RunCommand([&] { CheckClicked(b); }); });
  // The key is taken over when the input of the sequence is finished, not with every key pressed,
  // so SetHotKey judges the whole combination.
  connect(eHotkey, &QKeySequenceEdit::editingFinished, this, [this] { RunCommand([&] { HotKeyEdited(); }); });
  fBook->addTab(tsOptions, tr("Options"));

  // Share with...
  tsShare = new QWidget;
  auto *sl = new QVBoxLayout(tsShare);
  lShare = new QListWidget(tsShare);
  sl->addWidget(lShare, 1);
  auto *sb = new QHBoxLayout;
  auto *bAll = new QPushButton(tr("&Select all"), tsShare);
  auto *bNone = new QPushButton(tr("&Deselect all"), tsShare);
  sb->addWidget(bAll);
  sb->addWidget(bNone);
  sl->addLayout(sb);
  auto checkAll = [this](bool V) {
    for (int i = 0; i < lShare->count(); ++i) lShare->item(i)->setCheckState(V ? Qt::Checked : Qt::Unchecked);
    Modified = true;
  };
  connect(bAll, &QPushButton::clicked, this, [checkAll] { checkAll(true); });
  connect(bNone, &QPushButton::clicked, this, [checkAll] { checkAll(false); });
  connect(lShare, &QListWidget::itemChanged, this, [this] {
    // FocusItem sets the check marks too, and that also sends itemChanged. fLoading tells the two
    // apart.
    if (!fLoading) Modified = true;
  });
  fBook->addTab(tsShare, tr("Share with..."));

  // Folders
  tsFolders = new QWidget;
  auto *fl = new QVBoxLayout(tsFolders);
  auto *fg = new QGroupBox(tr("Apply this filter for messages from"), tsFolders);
  auto *fgl = new QVBoxLayout(fg);
  rbAnyFolder = new QRadioButton(tr("Any folder"), fg);
  rbSpecFolders = new QRadioButton(tr("Specified folders only:"), fg);
  cbSubFolders = new QCheckBox(tr("Include sub-folders"), fg);
  // The folders the filter applies to are the list's checked rows.
  xtFolders = new TXTreeView(fg);
  xtFolders->setObjectName(QStringLiteral("xtFolders"));
  xtFolders->SetColumns(std::make_unique<TFolderColumns>());
  xtFolders->Columns().Add(0, 300);
  xtFolders->Core().SetCheckboxes(true);
  xtFolders->Core().SetOptions(xtFolders->Core().Options() & ~(xtoMultiSelect | xtoHeaderClickSort | xtoMultiSort));
  xtFolders->Nodes().SetMultiSelect(false);
  for (QWidget *w : std::initializer_list<QWidget *>{rbAnyFolder, rbSpecFolders, cbSubFolders, xtFolders})
    fgl->addWidget(w);
  fl->addWidget(fg);
  for (QRadioButton *r : {rbAnyFolder, rbSpecFolders})
    connect(r, &QRadioButton::clicked, this, [this] { FolderModeClicked(); });
  connect(cbSubFolders, &QCheckBox::clicked, this, [this] { Modified = true; });
  // A click or Space on a check box, with Ctrl over the whole branch.
  xtFolders->OnClickCheck = [this](TXTreeView *, std::int32_t) {
    if (!fLoading) Modified = true;
  };
  fBook->addTab(tsFolders, tr("Folders"));

  // Statistics and the information page
  tsStatistics = new QWidget;
  auto *stl = new QVBoxLayout(tsStatistics);
  lStats = new QLabel(tsStatistics);
  stl->addWidget(lStats);
  stl->addStretch(1);
  fBook->addTab(tsStatistics, tr("Statistics"));
  tsInfo = new QWidget;
  auto *il = new QVBoxLayout(tsInfo);
  // This page stands in for the others while no filter is current, for instance on the row of a
  // set.
  il->addWidget(new QLabel(tr("Select a filter in the tree to edit it."), tsInfo));
  fBook->addTab(tsInfo, QString());
}

// Creates the commands from one table and then builds the menu bar, the toolbar and the pop-up
// menus from their names. A name used in those lists has to be in the table, because Command finds
// nothing for other names.
void TActionEditor::BuildCommands() {
  struct TCmd {
    const char *Name;
    QString Caption;
    QList<QKeySequence> Keys;
    std::function<void()> Run;
    // Commands with this flag belong to the tree and react to their keys just while it has the
    // focus. Otherwise Ctrl+C or Del in the name field would act on the filter.
    bool OnTree;
  };
  const std::vector<TCmd> cmds = {
      {"CreateFilter", tr("&New Filter"), {QKeySequence(Qt::Key_Insert)}, [this] { CreateFilter(); }, false},
      {"CreateSubFilter", tr("New &Subfilter"),
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert), QKeySequence(Qt::ALT | Qt::Key_Insert)},
       [this] { CreateSubFilter(); }, false},
      {"EditUndo", tr("Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { EditUndo(); }, false},
      {"EditRedo", tr("Redo"), {QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z)}, [this] { EditRedo(); }, false},
      {"EditCut", tr("Cut"), {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
       [this] { EditCut(false); }, true},
      {"EditCopy", tr("Copy"), {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)},
       [this] { EditCopy(false); }, true},
      {"EditCutTree", tr("Cut tree"), {}, [this] { EditCut(true); }, true},
      {"EditCopyTree", tr("Copy tree"), {}, [this] { EditCopy(true); }, true},
      {"EditPaste", tr("&Paste"), {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
       [this] { EditPaste(); }, true},
      {"EditDelete", tr("&Delete"), {QKeySequence(Qt::Key_Delete)}, [this] { EditDelete(); }, true},
      {"EditMoveUp", tr("Move Up"),
       {QKeySequence(Qt::CTRL | Qt::Key_Up), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
       [this] { MoveUpDown(-1); }, true},
      {"EditMoveDown", tr("Move Down"),
       {QKeySequence(Qt::CTRL | Qt::Key_Down), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
       [this] { MoveUpDown(1); }, true},
      {"EditMoveOut", tr("Move Out"), {QKeySequence(Qt::CTRL | Qt::Key_Left)}, [this] { MoveFilterOut(); }, true},
      {"EditMoveIn", tr("Move In"), {QKeySequence(Qt::CTRL | Qt::Key_Right)}, [this] { MoveFilterIn(); }, true},
      {"SearchNext", tr("Search &next"), {QKeySequence(Qt::CTRL | Qt::Key_Return)}, [this] { SearchNext(true); },
       false},
      {"SearchPrev", tr("Search &back"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
       [this] { SearchNext(false); }, false},
      {"RestoreFilters", tr("Restore filters"), {}, [this] { RestoreOrphanFilters(); }, false},
      {"FileClose", tr("Close"), {QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { reject(); }, false},
  };
  for (const TCmd &c : cmds) {
    auto *a = new QAction(c.Caption, this);
    a->setObjectName(QString::fromLatin1(c.Name));
    a->setShortcuts(c.Keys);
    a->setShortcutContext(c.OnTree ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
    // The function is copied into the connection, since the table is gone when this method
    // returns.
    connect(a, &QAction::triggered, this, [this, run = c.Run] { RunCommand(run); });
    (c.OnTree ? static_cast<QWidget *>(xtFilters) : this)->addAction(a);
    fCommands.push_back(a);
  }
  // The action list takes the clipboard and move commands as well.
  for (const char *n : {"EditCut", "EditCopy", "EditPaste", "EditDelete", "EditMoveUp", "EditMoveDown"})
    lActions->addAction(Command(n));

  // The menu bar, the toolbar and the pop-up menus of the tree and the action list.
  auto *bar = new QMenuBar(this);
  QMenu *file = bar->addMenu(tr("&File"));
  for (const char *n : {"CreateFilter", "CreateSubFilter"}) file->addAction(Command(n));
  file->addMenu(fAddMenu);
  file->addSeparator();
  file->addAction(Command("RestoreFilters"));
  file->addAction(Command("FileClose"));
  QMenu *edit = bar->addMenu(tr("&Edit"));
  // An empty name in these lists stands for a separator.
  for (const char *n : {"EditUndo", "EditRedo", "", "EditCut", "EditCopy", "EditCutTree", "EditCopyTree", "EditPaste",
                        "EditDelete", "", "EditMoveUp", "EditMoveDown", "EditMoveOut", "EditMoveIn"})
    if (*n)
      edit->addAction(Command(n));
    else
      edit->addSeparator();
  layout()->setMenuBar(bar);
  auto *tools = new QToolBar(this);
  for (const char *n : {"CreateFilter", "", "EditUndo", "EditRedo", "", "EditCut", "EditCopy", "EditPaste",
                        "EditDelete", "", "EditMoveUp", "EditMoveDown", "EditMoveOut", "EditMoveIn", "", "SearchPrev"})
    if (*n)
      tools->addAction(Command(n));
    else
      tools->addSeparator();
  // The search field was created without a place in a layout; the toolbar takes it here, between
  // the commands for searching back and searching on.
  tools->addWidget(eSearch);
  tools->addAction(Command("SearchNext"));
  // The cast relies on the constructor having made a QVBoxLayout the window's layout. Position 0
  // puts the toolbar above the splitter.
  static_cast<QBoxLayout *>(layout())->insertWidget(0, tools);
  xtFilters->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(xtFilters, &QWidget::customContextMenuRequested, this, [this](const QPoint &P) {
    QMenu m(this);
    for (const char *n : {"CreateFilter", "CreateSubFilter", "", "EditCut", "EditCopy", "EditCutTree", "EditCopyTree",
                          "EditPaste", "EditDelete", "", "EditMoveUp", "EditMoveDown", "EditMoveOut", "EditMoveIn"})
      if (*n)
        m.addAction(Command(n));
      else
        m.addSeparator();
    // exec returns after the menu has closed, so the menu can live on the stack. The actions
    // belong to the window and outlive it.
    m.exec(xtFilters->viewport()->mapToGlobal(P));
  });
  lActions->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lActions, &QWidget::customContextMenuRequested, this, [this](const QPoint &P) {
    QMenu m(this);
    m.addMenu(fAddMenu);
    for (const char *n : {"EditCut", "EditCopy", "EditPaste", "EditDelete", "EditMoveUp", "EditMoveDown"})
      m.addAction(Command(n));
    m.exec(lActions->viewport()->mapToGlobal(P));
  });
}

QAction *TActionEditor::Command(const char *AName) const {
  for (QAction *a : fCommands)
    if (a->objectName() == QLatin1String(AName)) return a;
  // Callers that go through optional names have to check for nullptr.
  return nullptr;
}

// Runs a command on behalf of a Qt slot, which must not let an exception out into the event loop.
// What the command had changed before it failed stays changed.
void TActionEditor::RunCommand(const std::function<void()> &ACommand) {
  try {
    ACommand();
  } catch (const Exception &e) {
    // The program's own exception type comes first because it already has a UTF-16 message; the
    // text of a standard exception is read as UTF-8 below.
    ShowError(e.Message());
  } catch (const std::exception &e) {
    ShowError(QString::fromUtf8(e.what()).toStdU16String());
  }
}

void TActionEditor::FillUsers() {
  cbUser->clear();
  lShare->clear();
  // The root account holds the common filters and stands first, so it is what a new window shows.
  // It is not put into the share list, which names the accounts that can use those filters.
  if (TUser *root = RootUser()) cbUser->addItem(Q(GetLngStringDef(2453, u"Common filters")), QVariant::fromValue<void *>(root));
  for (TUser *u : UsersList()) {
    // Accounts whose password has not been accepted are left out of both lists, so their filters
    // cannot be opened here.
    if (!u || u == RootUser() || !u->OKPassword()) continue;
    cbUser->addItem(Q(u->Name()), QVariant::fromValue<void *>(u));
    auto *it = new QListWidgetItem(Q(u->Name()), lShare);
    // The item keeps a bare pointer to the account, which is read back in FocusItem and
    // CheckModified; the account has to outlive the list.
    it->setData(Qt::UserRole, QVariant::fromValue<void *>(u));
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
  }
  if (cbUser->count()) cbUser->setCurrentIndex(0);
}

TUser *TActionEditor::CurUser() {
  // A box without a selection falls back to its first account. nullptr is the answer just for an
  // empty box.
  if (cbUser->currentIndex() < 0 && cbUser->count()) cbUser->setCurrentIndex(0);
  return cbUser->currentIndex() < 0 ? nullptr : static_cast<TUser *>(cbUser->currentData().value<void *>());
}

void TActionEditor::SetUser(TUser *U) {
  for (int i = 0; i < cbUser->count(); ++i)
    if (cbUser->itemData(i).value<void *>() == U) {
      // The order matters: the edits are saved for the old account, then the box is moved, then
      // the new sets are loaded. setCurrentIndex does not send activated, so UserSelected is
      // called by hand. An account that is not in the box changes nothing.
      CheckModified();
      cbUser->setCurrentIndex(i);
      UserSelected(U);
      return;
    }
}

std::int32_t TActionEditor::CurrentNode() const {
  TXTVNodes &n = xtFilters->Nodes();
  const std::int32_t focused = n.SelectedItem();
  // The focused row counts just while it is also selected; otherwise the answer is 0, which the
  // node methods here treat as "no node".
  return n.GetValid(focused) && n.GetSelected(focused) ? focused : 0;
}

std::u16string TActionEditor::NodeText(std::int32_t N) const {
  std::u16string text;
  if (N <= 0 || !xtFilters->Nodes().GetValid(N)) return text;
  TColor color = clWindowText;
  // The text comes from the column's own drawing code, so a question that names a filter shows it
  // as the tree does.
  xtFilters->Columns().GetItemTextEx(N, xtFilters->Nodes().GetData(N), text, color, TXTVFilterColumns::colName);
  return text;
}

TMsgFilterList *TActionEditor::NodeSet(std::int32_t N) const {
  TXTVNodes &n = xtFilters->Nodes();
  if (N <= 0 || !n.GetValid(N)) return nullptr;
  while (n.ParentOf(N, 0) > 0) N = n.ParentOf(N, 0);
  // The loop above has climbed to the top-level row. The result is nullptr when that row holds
  // something other than a filter set.
  return dynamic_cast<TMsgFilterList *>(n.GetData(N));
}

TMessageFilter *TActionEditor::NodeFilter(std::int32_t N) const {
  TXTVNodes &n = xtFilters->Nodes();
  // Serves as the test for "is this row a filter": rows of sets, freed nodes and 0 all give
  // nullptr.
  return N > 0 && n.GetValid(N) ? dynamic_cast<TMessageFilter *>(n.GetData(N)) : nullptr;
}

std::int32_t TActionEditor::SetNode(int Kind) const {
  TXTVNodes &n = xtFilters->Nodes();
  // Looks through the top-level rows alone, because sets stand nowhere else.
  for (std::int32_t c = n.FirstChild(0); c > 0; c = n.NextTo(c))
    if (auto *s = dynamic_cast<TMsgFilterList *>(n.GetData(c)); s && s->Genre() == Kind) return c;
  return 0;
}

// Switches the tree to another account, or empties it for nullptr. Unsaved edits are dropped here,
// so callers save them before.
void TActionEditor::UserSelected(TUser *U) {
  // The same account again does nothing. To force a reload, RestoreToFile goes through nullptr
  // first.
  if (U == LastUser) return;
  fLoading = true;
  LastUser = U;
  CurFilter = nullptr;
  CurRule.reset();
  xtFilters->Nodes().Clear();
  // The nodes are gone, so the mark of what is shown goes too; otherwise a row with the same data
  // could pass for already shown.
  fShownData = nullptr;
  CurDB = nullptr;
  if (U) {
    CurDB = StoreOf(U);
    if (CurDB)
      for (int k : ActualFilters(*U)) {
        if (k < 1 || k > 5) continue;
        TMsgFilterList *s = CurDB->GetFilterSet(k);
        if (!s) continue;
        // The row of the set is added first, because RebuildSet finds it by its data and does
        // nothing for a set without a row.
        xtFilters->Nodes().Add(0, s);
        RebuildSet(s);
      }
  }
  fBook->setTabVisible(pgShare, U && U == RootUser());
  FillFolderTree();
  fLoading = false;
  if (!U) return;
  // FocusItem keeps the UID of the filter edited last in the account, and the window comes back to
  // it. If it is gone, the first set is selected.
  const std::u16string last = U->GetWStr(kLastEditedFilterValue);
  if (last.empty() || !SelectFilter(last)) {
    if (!CurrentNode() && xtFilters->Nodes().FirstChild(0) > 0)
      SelectNode(xtFilters->Nodes().FirstChild(0));
    else
      FocusItem(CurrentNode());
  }
}

// Makes the rows of one set anew from its list. Node numbers of that set are invalid afterwards,
// while the row of the set itself keeps its number.
void TActionEditor::RebuildSet(TMsgFilterList *ASet) {
  TXTVNodes &nodes = xtFilters->Nodes();
  std::int32_t root = 0;
  for (std::int32_t c = nodes.FirstChild(0); c > 0 && !root; c = nodes.NextTo(c))
    if (nodes.GetData(c) == ASet) root = c;
  // A set that the tree does not show needs no rebuilding.
  if (!root) return;
  const std::int32_t cur = CurrentNode();
  // This has to be asked before the deletion, since afterwards the old current node can no longer
  // be looked up.
  const bool curInSet = cur > 0 && NodeSet(cur) == ASet && cur != root;
  nodes.BeginUpdate();
  // The first child is asked for again after each deletion; going on from a deleted node would
  // read a freed one.
  for (std::int32_t c = nodes.FirstChild(root); c > 0; c = nodes.FirstChild(root)) nodes.Delete(c);
  // Entries nest by their levels: an entry deeper than the one before it
  // goes below it; a shallower one goes back up to its level.
  std::vector<std::int32_t> parents{root};
  for (int i = 0; i < ASet->Count(); ++i) {
    TMessageFilter *f = ASet->GetFilter(i);
    if (!f) continue;
    // The stack holds the row of the set and one open node for each level. Levels 0, 1, 1, 0 give
    // the first filter below the set, the next two below the first, and the last below the set
    // again, since the stack is cut back to lvl + 1 entries before each insertion.
    const int lvl = std::max(0, ASet->GetLevel(i));
    while (static_cast<int>(parents.size()) > lvl + 1) parents.pop_back();
    const std::int32_t n = nodes.Add(parents.back(), f);
    parents.resize(static_cast<std::size_t>(lvl) + 1);
    parents.push_back(n);
  }
  nodes.Expand(root, true);
  nodes.EndUpdate();
  if (curInSet) {
    // The current node was freed with the old nodes: the edited filter's node
    // takes its place, or the set's node.
    const std::int32_t again = CurFilter ? FindNode(CurFilter->GetUID()) : 0;
    nodes.MoveTo(again > 0 ? again : root);
    // The pages still show this filter, so its data is marked as shown. The delayed focus event
    // then does not load them again.
    fShownData = nodes.GetData(again > 0 ? again : root);
  }
}

// Searches by UID, which stays the same when a set is rebuilt. 0 means that no row shows the
// filter.
std::int32_t TActionEditor::FindNode(const std::u16string &UID) const {
  for (std::int32_t n : TreeOrder())
    if (TMessageFilter *f = NodeFilter(n); f && f->GetUID() == UID) return n;
  return 0;
}

std::vector<std::int32_t> TActionEditor::TreeOrder() const {
  std::vector<std::int32_t> r;
  TXTVNodes &nodes = xtFilters->Nodes();
  // Each row comes before its children, as on the screen. The rows of the sets are in the list
  // too, so users of the order have to test for filters.
  const std::function<void(std::int32_t)> walk = [&](std::int32_t n) {
    r.push_back(n);
    for (std::int32_t c = nodes.FirstChild(n); c > 0; c = nodes.NextTo(c)) walk(c);
  };
  for (std::int32_t c = nodes.FirstChild(0); c > 0; c = nodes.NextTo(c)) walk(c);
  return r;
}

// Tells whether the filter has a row. The answer is also true when the filter was current already
// and nothing had to be done.
bool TActionEditor::SelectFilter(const std::u16string &UID) {
  const std::int32_t n = FindNode(UID);
  if (!n) return false;
  SelectNode(n);
  return true;
}

void TActionEditor::SelectNode(std::int32_t N) {
  if (N <= 0 || CurrentNode() == N) return;
  xtFilters->Nodes().MoveTo(N);
  // The tree reports a new focus after a delay, so the pages are filled here at once. FocusItem
  // notes the shown data, and the late report finds nothing left to do.
  FocusItem(N);
}

// The rows ask the filters as they paint.
void TActionEditor::RepaintTree() { xtFilters->viewport()->update(); }

void TActionEditor::FillFolderTree() {
  // The folder rows are kept while the account stays the same; just the check marks change from
  // filter to filter.
  if (LastFldUser == LastUser) return;
  LastFldUser = LastUser;
  TXTVNodes &nodes = xtFolders->Nodes();
  // Clearing comes before the test of the account, so without an account no folders of the
  // previous one remain.
  nodes.Clear();
  if (!LastUser || !LastUser->Folders) return;
  nodes.BeginUpdate();
  const std::function<void(std::int32_t, TMailFolder *)> add = [&](std::int32_t P, TMailFolder *F) {
    const std::int32_t n = nodes.Add(P, F);
    nodes.SetCheckbox(n, true);
    for (int i = 0; i < F->Count(); ++i)
      if (TMailFolder *c = F->GetSubfolder(i)) add(n, c);
  };
  for (int i = 0; i < LastUser->Folders->Count(); ++i)
    if (TMailFolder *f = LastUser->Folders->GetSubfolder(i)) add(0, f);
  nodes.ExpandAll(true);
  nodes.EndUpdate();
}

bool TActionEditor::IsFolderPageShown() const { return fBook->isTabVisible(pgFolders); }

// Saves the filter shown so far and fills the pages for the row N. A row without a filter leads to
// the information page and leaves CurFilter empty.
void TActionEditor::FocusItem(std::int32_t N) {
  fShownData = N > 0 && xtFilters->Nodes().GetValid(N) ? xtFilters->Nodes().GetData(N) : nullptr;
  ChangesController.LockChanges();
  // The changes are locked while the pages are filled. The destructor unlocks them on each way
  // out, including the early return and an exception.
  struct TUnlock {
    TChangesController &C;
    ~TUnlock() { C.UnlockChanges(); }
  } unlock{ChangesController};
  // This must come before the first widget is filled: it reads the widgets on behalf of the old
  // CurFilter.
  CheckModified();
  TMessageFilter *f = NodeFilter(N);
  if (!f) {
    for (int i = 0; i < pgInfo; ++i) fBook->setTabVisible(i, false);
    fBook->setTabVisible(pgInfo, true);
    fBook->setCurrentIndex(pgInfo);
    CurFilter = nullptr;
    CurRule.reset();
    UpdateCommandStates();
    return;
  }
  // From here to the end the handlers of the widgets take their signals as loading and not as
  // edits by the user.
  fLoading = true;
  TMsgFilterList *set = NodeSet(N);
  const int kind = set ? set->Genre() : 0;
  // Filters of kind 5 have the kill panel instead of actions, and no sending or hot key options.
  const bool selective = kind == 5;
  const bool wasHidden = !fBook->isTabVisible(pgGeneral);
  fBook->setTabVisible(pgGeneral, true);
  fBook->setTabVisible(pgOptions, true);
  fBook->setTabVisible(pgStatistics, true);
  fBook->setTabVisible(pgInfo, false);
  fBook->setTabVisible(pgShare, LastUser && LastUser == RootUser());
  // Coming from the information page, the General page opens. Between two filters the page the
  // user has chosen stays.
  if (wasHidden) fBook->setCurrentIndex(pgGeneral);
  pnKill->setVisible(selective);
  pnActions->setVisible(!selective);
  CFrame->Root()->fContext = selective ? mfcSelective : mfcFilters;
  for (QWidget *w : std::initializer_list<QWidget *>{rgSendType, cbHotkey, eHotkey, cbCheckRule, cbHotkeyOnly})
    w->setVisible(!selective);

  CurFilter = f;
  cbActive->setChecked(f->IsActive());
  cbManual->setChecked(f->IsManual());
  cbContinue->setChecked(f->IsContinue());
  cbHotkeyOnly->setChecked(f->IsHotkeyOnly());
  rgSendType->SetItemIndex(f->IsSendNow() ? 1 : f->IsSendQueue() ? 2 : 0);
  cbHotkey->setChecked(f->IsHotkey());
  // The number is kept beside the key field, because CheckModified stores the number and the field
  // is just its text.
  fHotKeyValue = f->Hotkey();
  eHotkey->setKeySequence(QKeySequence::fromString(Q(HotKeyToText(fHotKeyValue)), QKeySequence::PortableText));
  cbCheckRule->setChecked(f->IsCheckRuleHotkey());
  for (QWidget *w : std::initializer_list<QWidget *>{eHotkey, cbCheckRule, cbHotkeyOnly})
    w->setEnabled(cbHotkey->isChecked());
  (f->KillAction() == fkaKill ? rbKill : f->KillAction() == fkaIgnoreAndRead ? rbIgnoreRead : rbIgnore)
      ->setChecked(true);
  eKillFile->setText(Q(f->ListFile()));
  cbKillFile->setChecked(f->LoadListFromFile());
  eKillFile->setEnabled(cbKillFile->isChecked());
  bKillFile->setEnabled(cbKillFile->isChecked());

  const std::int32_t total = f->TotalCount();
  // With 200 tests and 30 hits this gives 15.00 percent. A filter that was not tested yet shows 0
  // and avoids a division by zero.
  const double eff = total ? f->TriggeredCount() * 100.0 / total : 0.0;
  lStats->setText(
      Q(FormatW(GetLngStringDef(2508, u"Tested %d times"), {total}) + u"\n" +
        FormatW(GetLngStringDef(2510, u"Childs tested %d times"), {f->ChildTestCount()}) + u"\n" +
        FormatW(GetLngStringDef(2509, u"Triggered %d times "), {f->TriggeredCount()}) + u"\n" +
        FormatW(GetLngStringDef(2511, u"Childs triggered %d times"), {f->ChildTriggeredCount()}) + u"\n" +
        FormatW(GetLngStringDef(2512, u"Efficiency %.2f%%"), {eff})));

  // Sets of kind 2 and 5 have no folders page, and kind 1 has it just for an IMAP account.
  // CheckModified asks whether the page is shown before it writes source folders.
  const bool folders =
      LastUser && kind != 2 && kind != 5 && (kind != 1 || LastUser->ProtocolType() == uptIMAP);
  fBook->setTabVisible(pgFolders, folders);
  if (folders) {
    // Bit 1 means "specified folders", bit 2 adds their sub-folders; 3 is both. Without bit 1 the
    // list is passed on empty, which clears the check marks of the filter shown before.
    const std::int32_t mode = f->GetInt(fltv::FolderMode);
    std::vector<TMailFolder *> src;
    if (mode & 1) f->GetSourceFolders(src);
    (mode & 1 ? rbSpecFolders : rbAnyFolder)->setChecked(true);
    cbSubFolders->setChecked((mode & 2) != 0);
    std::vector<TObject *> checked(src.begin(), src.end());
    xtFolders->Nodes().SetCheckedList(checked, true);
    xtFolders->setEnabled(mode & 1);
    cbSubFolders->setEnabled(mode & 1);
  }
  // SendTypeClicked needs the old choice for undo, and the buttons themselves no longer have it
  // after a click.
  fPrevSendType = rgSendType->ItemIndex();
  fPrevKillAction = f->KillAction();
  // The condition and the actions are edited in this copy, made by way of the filter's text.
  // CurFilter keeps its state until CheckModified, so the two can be compared for undo.
  CurRule = std::make_unique<TMessageFilter>(LastUser);
  // Positions in the filter text count from 1.
  int pos = 1;
  CurRule->SetText(f->GetText(), pos);
  eName->setText(Q(f->Name()));
  eName->setModified(false);
  eTag->setText(Q(f->Tag()));
  eTag->setModified(false);
  CFrame->SetText(f->FilterText());
  const int page = fBook->currentIndex();
  if (page == pgInfo) fBook->setCurrentIndex(pgGeneral);
  FillActions(0);
  if (LastUser && LastUser == RootUser()) {
    const std::u16string uid = f->GetUID();
    for (int i = 0; i < lShare->count(); ++i) {
      // Each account is asked whether it shares this filter; the marks are what CheckModified
      // compares with on saving.
      auto *u = static_cast<TUser *>(lShare->item(i)->data(Qt::UserRole).value<void *>());
      lShare->item(i)->setCheckState(u && AccountFilters(*u).SharesFilter(uid) ? Qt::Checked : Qt::Unchecked);
    }
  }
  if (LastUser) LastUser->SetWStr(kLastEditedFilterValue, f->GetUID());
  // Reset last, since filling the fields above may have set it.
  Modified = false;
  fLoading = false;
  UpdateCommandStates();
}

// Shows the current filter afresh after its stored text was changed directly, as pasting does.
void TActionEditor::ReloadFilter() {
  if (!CurFilter) return;
  // The node is looked up before CurFilter is cleared, because the UID comes from it.
  const std::int32_t n = FindNode(CurFilter->GetUID());
  CurFilter = nullptr;  // nothing pending to save
  if (n) FocusItem(n);
}

void TActionEditor::FillActions(int ASelect) {
  lActions->clear();
  if (!CurRule) return;
  for (int i = 0; i < CurRule->Count(); ++i) lActions->addItem(Q(CurRule->GetAction(i)->GetDisplayTextW()));
  // The wanted row is kept within the list: 5 in a list of three actions selects row 2. An empty
  // list has no current row.
  if (lActions->count()) lActions->setCurrentRow(std::clamp(ASelect, 0, lActions->count() - 1));
}

void TActionEditor::UpdateCommandStates() {
  const std::int32_t n = CurrentNode();
  TMessageFilter *f = NodeFilter(n);
  TMsgFilterList *s = NodeSet(n);
  const bool selective = s && s->Genre() == 5;
  // -1 covers both "no filter" and "not in the set", as with orphans, and switches the move
  // commands off.
  const int idx = f && s ? s->IndexOfFilter(f) : -1;
  auto on = [this](const char *N, bool V) {
    if (QAction *a = Command(N)) a->setEnabled(V);
  };
  // A filter can go up when the entry before it is at least as deep, because then a sibling stands
  // before it. With levels 0, 1 the second entry has just its parent before it and cannot.
  const bool up = idx > 0 && s->GetLevel(idx - 1) >= s->GetLevel(idx);
  on("EditCopyTree", f);
  on("EditCutTree", f);
  on("EditCut", f || CurrentAction());
  on("EditDelete", f || CurrentAction());
  on("EditMoveUp", up);
  // The tree is asked for the next sibling, since the next entry of the list may be a child of
  // this filter or belong to another branch.
  on("EditMoveDown", idx >= 0 && idx < s->Count() - 1 && xtFilters->Nodes().NextTo(n) > 0);
  on("EditMoveOut", idx >= 0 && s->GetLevel(idx) > 0);
  // Moving in makes the filter a child of the sibling before it, so it needs the same condition as
  // moving up. Sets of kind 5 offer no sub-filters.
  on("EditMoveIn", up && !selective);
  on("CreateFilter", n > 0);
  on("CreateSubFilter", f && !selective);
  bEditAction->setEnabled(CurrentAction() && CurrentAction()->NeedEdit());
  bDelAction->setEnabled(CurrentAction() != nullptr);
  UpdateUndoStates();
}

void TActionEditor::UpdateUndoStates() {
  if (QAction *a = Command("EditUndo")) a->setEnabled(ChangesController.CanUndo());
  if (QAction *a = Command("EditRedo")) a->setEnabled(ChangesController.CanRedo());
}

bool TActionEditor::IsHotkeyEdit() const { return cbHotkey->isChecked(); }

void TActionEditor::WriteFilter(TMessageFilter *F) {
  // Filters that belong to no store, such as the working copy or a temporary, are passed over.
  if (!F || !F->Storage) return;
  TFilterStorage *db = dynamic_cast<TFilterStorage *>(F->Storage);
  F->SetModified(true);
  if (db) {
    db->UpdateItem(F);
    db->StoreModified();
    db->Compress();
  }
}

void TActionEditor::WriteSet(TMsgFilterList *ASet) {
  if (!ASet) return;
  // The items are put in order before the set goes to its store, so the stored form matches the
  // list in memory.
  ASet->ArrangeItems();
  if (auto *db = dynamic_cast<TFilterStorage *>(ASet->Storage)) {
    db->UpdateItem(ASet);
    db->Compress();
  }
}

// Saves the pages into the current filter if something has changed. It returns at once when
// nothing is pending, so callers can use it freely before they switch, move, copy or delete.
void TActionEditor::CheckModified() {
  if (!CurFilter || !CurRule) return;
  // Four places can hold a change: the common flag, the own flags of the name and tag fields, and
  // the condition frame.
  if (!Modified && !eName->isModified() && !eTag->isModified() && !CFrame->Changed()) return;
  CurRule->SetName(U(eName->text()));
  CurRule->SetTag(U(eTag->text()));
  eName->setModified(false);
  eTag->setModified(false);
  CurRule->SetFilterText(CFrame->Text());
  std::u16string err;
  // A faulty condition is still saved; the user is just told. Remembering the text avoids the same
  // message at each save until the condition changes.
  if (!CurRule->IsValid(err) && CurRule->FilterText() != fLastErrFilter) {
    fLastErrFilter = CurRule->FilterText();
    ShowError(FormatW(GetLngStringDef(3549, u"The filter condition contains some problems.\rThis may prevent proper message "
                                u"filtering - \r\r%s"),
                      {err}));
  }
  TMessageFilter *f = CurFilter;
  // The old key is read before SetText replaces the filter, since it has to be taken out of the
  // account's register below.
  const std::int32_t oldHK = f->IsHotkey() ? f->Hotkey() : 0;
  int pos = 1;
  // This overwrites the whole filter, with the options as CurRule last held them. The options from
  // the pages therefore have to be set after it.
  f->SetText(CurRule->GetText(), pos);
  f->SetIsActive(cbActive->isChecked());
  f->SetIsManual(cbManual->isChecked());
  f->SetIsContinue(cbContinue->isChecked());
  const int st = rgSendType->ItemIndex();
  f->SetIsSendNow(st == 1);
  f->SetIsSendQueue(st == 2);
  f->SetIsHotkey(cbHotkey->isChecked());
  f->SetHotkey(fHotKeyValue);
  if (LastUser) {
    TAccountFilters &af = AccountFilters(*LastUser);
    // Removing comes before adding, so a key that has not changed ends up registered.
    if (oldHK) af.DeRegisterFilter(static_cast<std::uint16_t>(oldHK), f->GetUID());
    if (f->IsHotkey() && fHotKeyValue) af.RegisterFilter(static_cast<std::uint16_t>(fHotKeyValue), f->GetUID());
  }
  f->SetIsCheckRuleHotkey(cbCheckRule->isChecked());
  f->SetIsHotkeyOnly(cbHotkeyOnly->isChecked());
  f->SetKillAction(rbKill->isChecked() ? fkaKill : rbIgnoreRead->isChecked() ? fkaIgnoreAndRead : fkaIgnore);
  f->SetListFile(U(eKillFile->text()));
  f->SetLoadListFromFile(cbKillFile->isChecked());
  if (IsFolderPageShown()) {
    if (rbAnyFolder->isChecked()) {
      // Mode 0 with an empty list stands for any folder. When the page is hidden, this whole part
      // is skipped and the folders stay as the filter's text gave them.
      f->SetSourceFolders(0, {});
    } else {
      std::vector<TMailFolder *> list;
      TXTVNodes &nodes = xtFolders->Nodes();
      // Tree order: parents before their sub-folders.
      const std::function<void(std::int32_t)> walk = [&](std::int32_t P) {
        for (std::int32_t c = nodes.FirstChild(P); c > 0; c = nodes.NextTo(c)) {
          if (nodes.GetChecked(c))
            if (auto *fld = dynamic_cast<TMailFolder *>(nodes.GetData(c))) list.push_back(fld);
          walk(c);
        }
      };
      walk(0);
      // The mode is put together from the bits FocusItem reads: 1 for the chosen folders alone, 3
      // with their sub-folders.
      f->SetSourceFolders(1 | (cbSubFolders->isChecked() ? 2 : 0), list);
    }
  }
  if (LastUser && LastUser == RootUser()) {
    int used = 0;
    TFilterRef ref = AccountFilters(*LastUser).GetFilterByUID(f->GetUID());
    for (int i = 0; i < lShare->count(); ++i) {
      auto *u = static_cast<TUser *>(lShare->item(i)->data(Qt::UserRole).value<void *>());
      if (!u) continue;
      if (lShare->item(i)->checkState() == Qt::Checked) {
        ++used;
        // An account that already shares the filter is left alone, which avoids a second entry.
        // Without a reference from the root account nothing is added.
        if (ref && !AccountFilters(*u).SharesFilter(f->GetUID())) AccountFilters(*u).AddSharedFilter(nullptr, ref);
      } else {
        AccountFilters(*u).DelSharedFilter(f->GetUID());
      }
    }
    // The number of accounts marked in the list is stored with the filter.
    f->SetInt(fltv::UsageCount, used);
  }
  WriteFilter(f);
  Modified = false;
  CurRule->SetModified(false);
  // The name and the switches may have changed, and the rows read them from the filter.
  RepaintTree();
}

// Finishes an edit of the condition or the actions. Before is the stored text from before the
// edit; saving first makes CurFilter's text the new state, and undo gets both.
void TActionEditor::RecordBodyChange(const std::u16string &Before) {
  if (!CurFilter) return;
  Modified = true;
  CheckModified();
  ChangesController.AddAction(
      NewFilterBodyChange(LastUser, CurFilter->GetText(), Before, CurFilter->GetUID()));
  UpdateUndoStates();
}

// ---- Options edits

void TActionEditor::CheckClicked(QCheckBox *B) {
  // The dependent fields are set before the test below, so they follow the box also when the click
  // is not recorded.
  if (B == cbHotkey)
    for (QWidget *w : std::initializer_list<QWidget *>{eHotkey, cbCheckRule, cbHotkeyOnly}) w->setEnabled(B->isChecked());
  if (B == cbKillFile) {
    eKillFile->setEnabled(B->isChecked());
    bKillFile->setEnabled(B->isChecked());
  }
  if (fLoading || !CurFilter) return;
  Modified = true;
  TMsgFilterList *s = NodeSet(CurrentNode());
  ChangesController.AddAction(
      NewFilterCheckChange(LastUser, s ? s->Genre() : 0, CurFilter->GetUID(), B));
  UpdateUndoStates();
}

// setChecked does not send clicked, so the handler is called by hand and the change is treated
// like one by the mouse.
void TActionEditor::ToggleCheckBox(QCheckBox *B) {
  B->setChecked(!B->isChecked());
  CheckClicked(B);
}

void TActionEditor::SendTypeClicked() {
  if (fLoading || !CurFilter) return;
  const int v = rgSendType->ItemIndex();
  // Clicking the chosen button again, or a second report of the same change, adds no undo step.
  if (v == fPrevSendType) return;
  TMsgFilterList *s = NodeSet(CurrentNode());
  ChangesController.AddAction(
      NewFilterRadioChange(LastUser, s ? s->Genre() : 0, CurFilter->GetUID(), fPrevSendType, v));
  // The next change starts from this value: 0 to 2 and then 2 to 1 are two steps that can be
  // undone one by one.
  fPrevSendType = v;
  Modified = true;
  UpdateUndoStates();
}

void TActionEditor::SetSendType(int V) {
  rgSendType->SetItemIndex(V);
  SendTypeClicked();
}

void TActionEditor::FolderModeClicked() {
  const bool spec = rbSpecFolders->isChecked();
  xtFolders->setEnabled(spec);
  cbSubFolders->setEnabled(spec);
  Modified = true;
}

void TActionEditor::HotKeyEdited() { SetHotKey(KeyCombinationToHotKey(eHotkey->keySequence())); }

void TActionEditor::SetHotKey(std::int32_t HK) {
  if (!CurFilter || !LastUser) return;
  // 0 means "no key" and cannot clash with another filter.
  if (HK) {
    TFilterRef holder = AccountFilters(*LastUser).FindFilter(static_cast<std::uint16_t>(HK));
    // A key may be used once in an account, but the filter's own registration is no clash, so
    // entering the same key again is accepted.
    if (holder && holder->UID() != CurFilter->GetUID()) {
      auto *other = dynamic_cast<TMessageFilter *>(holder.get());
      ShowError(other ? FormatW(GetLngStringDef(1978, u"This Hot Key is used by another rule (%s)"), {other->Name()})
                      : GetLngStringDef(2470, u"Hotkey already used"));
      fHotKeyValue = 0;
      eHotkey->clear();
      return;
    }
  }
  fHotKeyValue = HK;
  // The field is rewritten from the number, so it shows the key as it will be stored. The register
  // of the account is changed later, in CheckModified.
  eHotkey->setKeySequence(QKeySequence::fromString(Q(HotKeyToText(HK)), QKeySequence::PortableText));
  Modified = true;
}

void TActionEditor::TreeItemClicked(std::int32_t N, int Index) {
  TMessageFilter *f = NodeFilter(N);
  // Clicks on the other columns and on rows of sets just move the focus.
  if (!f || !TXTVFilterColumns::IsSwitch(Index)) return;
  const int id = Index;
  // The column index also names the filter value to switch. This works on the clicked filter,
  // which need not be the one on the pages.
  ToggleBoolValue(f, id);
  TMsgFilterList *s = NodeSet(N);
  ChangesController.AddAction(NewFilterBoolChange(LastUser, s ? s->Genre() : 0, f->GetUID(), id));
  UpdateUndoStates();
}

void TActionEditor::ToggleBoolValue(TMessageFilter *F, int Idx) {
  if (!F) return;
  F->SetBool(Idx, !F->GetBool(Idx));
  WriteFilter(F);
  if (F == CurFilter) {
    // The switch columns cover three values; what is neither of the first two is taken as the hot
    // key switch.
    QCheckBox *b = Idx == fltv::IsActive ? cbActive : Idx == fltv::IsManual ? cbManual : cbHotkeyOnly;
    const QSignalBlocker block(b);
    b->setChecked(F->GetBool(Idx));
    // CurRule is brought in line as well, because the next save writes its text over the filter
    // and would bring back the old value.
    if (CurRule) CurRule->SetBool(Idx, F->GetBool(Idx));
  }
  RepaintTree();
}

// ---- Tree commands

std::int32_t TActionEditor::NewFilter(std::int32_t AParent, TSONewMode Mode, bool DoFocus) {
  if (AParent <= 0 || !LastUser || !CurDB) return 0;
  CheckModified();
  TMessageFilter *parent = NodeFilter(AParent);
  TMsgFilterList *set = NodeSet(AParent);
  if (!set) return 0;
  // On the row of a set there is no filter to go below, so the two child modes become the matching
  // places in the set itself.
  if (!parent) {
    if (Mode == sonmChild) Mode = sonmAdd;
    if (Mode == sonmFirstChild) Mode = sonmInsert;
  }
  TMessageFilter f(LastUser);
  f.SetName(GetLngStringDef(2467, u"New filter"));
  f.SetFilterText(u"0");
  f.SetIsActive(true);
  // The local filter is a pattern. The store hands back the object it keeps, and that one goes
  // into the set, since the local one ends with this method.
  auto *own = dynamic_cast<TMessageFilter *>(CurDB->UpdateItem(&f));
  if (!own) return 0;
  own->GetUID();
  switch (Mode) {
  case sonmInsert: set->InsertFilter(parent ? std::max(0, set->IndexOfFilter(parent)) : 0, own); break;
  case sonmChild: set->AddSubFilter(parent, own, false); break;
  case sonmFirstChild: set->AddSubFilter(parent, own, true); break;
  default: set->AddFilter(own); break;
  }
  WriteFilter(own);
  WriteSet(set);
  const std::u16string uid = own->GetUID();
  RebuildSet(set);
  // The UID leads to the new row after the rebuild.
  const std::int32_t n = FindNode(uid);
  if (DoFocus && n) {
    SelectNode(n);
    fBook->setCurrentIndex(pgGeneral);
    eName->setFocus();
  }
  const int idx = set->IndexOfFilter(own);
  // The parent is worked out from the final position, so the recorded step holds where the filter
  // really stands: its set, its index and its parent's UID, empty at the top level.
  TMessageFilter *p = idx >= 0 ? ParentOf(set, idx) : nullptr;
  ChangesController.AddAction(
      NewAddFilterChange(LastUser, set->Genre(), idx, p ? p->GetUID() : std::u16string()));
  UpdateUndoStates();
  return n;
}

void TActionEditor::CreateFilter() { NewFilter(CurrentNode(), sonmAdd, true); }

void TActionEditor::CreateSubFilter() { NewFilter(CurrentNode(), sonmChild, true); }

// Takes a filter with all its sub-filters out of the set, the hot key register, the shares of the
// accounts and the store.
void TActionEditor::RemoveFilterTree(TMsgFilterList *ASet, int AIdx) {
  if (!ASet || AIdx < 0 || AIdx >= ASet->Count()) return;
  // The list of the sub-tree is taken before the deletion, because the set no longer knows these
  // filters afterwards.
  const TFltTreeArray tree = ASet->GetSubTree(AIdx);
  ASet->DeleteFilterAt(AIdx, true);
  TFilterStorage *db = dynamic_cast<TFilterStorage *>(ASet->Storage);
  for (const TFltTreeListRecord &r : tree) {
    TMessageFilter *f = r.Item;
    const std::u16string uid = f->GetUID();
    if (f->IsHotkey() && f->Hotkey() && ASet->User)
      AccountFilters(*ASet->User).DeRegisterFilter(static_cast<std::uint16_t>(f->Hotkey()), uid);
    if (f == CurFilter) {
      // With the current filter gone, CheckModified has nothing to write to; a left-over pointer
      // would lead to a removed filter.
      CurFilter = nullptr;
      CurRule.reset();
    }
    for (TUser *u : UsersList())
      if (u) AccountFilters(*u).DelSharedFilter(uid);
    // The store lets go of the filter last, after its UID and hot key have been used.
    if (db) db->RemoveItem(f);
  }
  WriteSet(ASet);
  RebuildSet(ASet);
}

void TActionEditor::DeleteFilter(bool NoConfirm) {
  const std::int32_t n = CurrentNode();
  TMessageFilter *f = NodeFilter(n);
  TMsgFilterList *s = NodeSet(n);
  if (!f || !s) return;
  if (!NoConfirm && !AskYesNo(GetLngStringDef(2468, u"OK to delete ") + u"\"" + NodeText(n) + u"\"?", false)) return;
  // Pending edits are saved first, so that the text kept for undo is the filter as the user last
  // saw it.
  CheckModified();
  const int idx = s->IndexOfFilter(f);
  if (idx < 0) return;
  TMessageFilter *p = ParentOf(s, idx);
  // The step is recorded before the removal, while the position, the parent and the text of the
  // whole sub-tree can still be read.
  ChangesController.AddAction(NewDeleteFilterChange(LastUser, s->Genre(), idx, p ? p->GetUID() : std::u16string(),
                            WriteFilterClipboardText(f, s, u"", true)));
  RemoveFilterTree(s, idx);
  UpdateCommandStates();
}

void TActionEditor::EditDelete() {
  if (ActionsFocused)
    DeleteSelectedAction();
  else
    DeleteFilter(false);
}

void TActionEditor::MoveUpDown(int Dir) {
  // With the focus in the action list the command moves an action of the current filter; otherwise
  // it moves the filter.
  if (ActionsFocused) {
    if (!CurRule || !CurFilter) return;
    const int i = lActions->currentRow(), j = i + Dir;
    // Nothing happens at either end: row 0 moving up gives j = -1.
    if (i < 0 || j < 0 || j >= CurRule->Count()) return;
    const std::u16string before = CurFilter->GetText();
    // The swap is done in CurRule. CurFilter still has the old order until RecordBodyChange saves
    // it.
    CurRule->ExchangePos(i, j);
    FillActions(j);
    RecordBodyChange(before);
    return;
  }
  const std::int32_t n = CurrentNode();
  TMessageFilter *f = NodeFilter(n);
  TMsgFilterList *s = NodeSet(n);
  if (!f || !s) return;
  TXTVNodes &nodes = xtFilters->Nodes();
  const std::int32_t sibling = Dir < 0 ? nodes.PreviousOf(n) : nodes.NextTo(n);
  TMessageFilter *other = NodeFilter(sibling);
  // There is no sibling on that side, so the filter is already first or last of its branch.
  if (!other) return;
  CheckModified();
  if (Dir < 0) {
    s->DropOn(f, other);
  } else {
    // Moving down is moving the next sibling up in front of this one.
    s->DropOn(other, f);
  }
  WriteSet(s);
  const std::u16string uid = f->GetUID();
  RebuildSet(s);
  SelectFilter(uid);
  // The step holds the UID and the direction, so undo does not depend on the node numbers the
  // rebuild has just replaced.
  ChangesController.AddAction(NewMoveUpDownChange(LastUser, s->Genre(), uid, Dir));
  UpdateCommandStates();
}

void TActionEditor::MoveFilterIn() {
  const std::int32_t n = CurrentNode();
  TMessageFilter *f = NodeFilter(n);
  TMsgFilterList *s = NodeSet(n);
  if (!f || !s) return;
  CheckModified();
  const int idx = s->IndexOfFilter(f);
  // A filter needs a sibling before it to go into. With levels 0, 0 the second filter gets level 1
  // and becomes a child of the first; with levels 0, 1 it is already the first child and stays.
  if (idx <= 0 || s->GetLevel(idx - 1) < s->GetLevel(idx)) return;
  s->SetLevel(idx, s->GetLevel(idx) + 1);
  WriteSet(s);
  const std::u16string uid = f->GetUID();
  RebuildSet(s);
  SelectFilter(uid);
  UpdateCommandStates();
}

void TActionEditor::MoveFilterOut() {
  const std::int32_t n = CurrentNode();
  TMessageFilter *f = NodeFilter(n);
  TMsgFilterList *s = NodeSet(n);
  if (!f || !s) return;
  CheckModified();
  const int idx = s->IndexOfFilter(f);
  // A filter of the top level has no parent to leave.
  if (idx < 0 || s->GetLevel(idx) <= 0) return;
  // The filter with its sub-tree goes after its parent's sub-tree, one level up.
  s->SetLevel(idx, s->GetLevel(idx) - 1);
  WriteSet(s);
  WriteFilter(f);
  const std::u16string uid = f->GetUID();
  RebuildSet(s);
  SelectFilter(uid);
  UpdateCommandStates();
}

// Moves or links the filter of the row Source to the row Target. Returns false when there is
// nothing to do or the place is not allowed; the sets are then unchanged.
bool TActionEditor::DropFilter(std::int32_t Source, std::int32_t Target, bool Ctrl) {
  TMessageFilter *f = NodeFilter(Source);
  TMsgFilterList *from = NodeSet(Source), *to = NodeSet(Target);
  if (!f || !from || !to) return false;
  for (std::int32_t p = Target; p > 0; p = xtFilters->Nodes().ParentOf(p, 0))
    if (p == Source) return false;  // not into its own sub-tree
  CheckModified();
  const std::vector<std::int32_t> order = TreeOrder();
  // The direction is taken from the rows as they stand before the move; afterwards it could not be
  // told any more.
  const bool down = std::find(order.begin(), order.end(), Source) < std::find(order.begin(), order.end(), Target);
  const int idx = from->IndexOfFilter(f);
  // The sub-tree is copied out of the old set first, because the filter may be deleted there
  // before it is put into the new one.
  TFltTreeArray tree = from->GetSubTree(idx);
  TMessageFilter *target = NodeFilter(Target);
  std::vector<TMsgFilterList *> changed;
  const auto leave = [&] {
    from->DeleteFilterAt(from->IndexOfFilter(f), true);
    changed.push_back(from);
  };
  // A filter stands at most once in a set, so a drop into a set that already lists it is refused.
  if (to != from && to->IndexOfFilter(f) >= 0) return false;  // already in that set
  // A drop on the row of a set goes to the start of that set; a drop on a filter goes beside it,
  // or with Ctrl below it as a child.
  if (!target) {
    if (to != from) {
      // Another set: at its start; with Ctrl the filter stays in its own set too.
      if (!Ctrl) leave();
      to->InsertSubTree(0, tree, false);
      changed.push_back(to);
    } else {
      // The filter is already the first of its own set.
      if (idx == 0) return false;
      from->DropOn(f, from->GetFilter(0));
      changed.push_back(from);
    }
  } else if (to != from) {
    leave();
    const int t = to->IndexOfFilter(target);
    if (Ctrl)
      to->AddSubTree(t, tree, false);
    else
      to->InsertSubTree(t, tree, down);
    changed.push_back(to);
  } else {
    if (Ctrl)
      from->AddSubFilter(target, f, false);
    else
      from->DropOn(f, target);
    changed.push_back(from);
  }
  // Moved filters now stand in the other set; linked ones stay with their own.
  if (to != from && !(Ctrl && !target))
    for (const TFltTreeListRecord &r : tree) r.Item->SetOwner(to);
  // Both sets may get new rows below, so the filter is selected again by its UID.
  const std::u16string uid = f->GetUID();
  for (TMsgFilterList *s : changed) {
    WriteSet(s);
    RebuildSet(s);
  }
  if (const std::int32_t n = FindNode(uid)) SelectNode(n);
  UpdateCommandStates();
  return true;
}

// ---- Clipboard

void TActionEditor::EditCopy(bool Tree) {
  std::u16string text;
  if (ActionsFocused) {
    TFilterAction *a = CurrentAction();
    if (!a) return;
    text = std::u16string(kClipActionHeader) + a->GetText();
  } else {
    const std::int32_t n = CurrentNode();
    TMsgFilterList *s = NodeSet(n);
    if (!s) return;
    // The text is made from the stored filter, so what is still in the fields has to be written
    // first.
    CheckModified();
    // The header tells a later paste which kind of filter the text holds, as the two kinds go by
    // different headers.
    const std::u16string header = s->Genre() == 5 ? kClipSelectiveHeader : kClipFilterHeader;
    if (TMessageFilter *f = NodeFilter(n)) {
      text = WriteFilterClipboardText(f, s, header, Tree);
    } else {
      text = header;
      for (int i = 0; i < s->Count(); ++i)
        if (s->GetLevel(i) == 0) text += WriteFilterClipboardText(s->GetFilter(i), s, u"", true);
    }
  }
  QGuiApplication::clipboard()->setText(Q(text));
  CheckClipboard();
}

// Copying comes first, since afterwards the filter or action is gone. A filter is cut without a
// question.
void TActionEditor::EditCut(bool Tree) {
  EditCopy(Tree);
  if (ActionsFocused)
    DeleteSelectedAction();
  else
    DeleteFilter(true);
}

void TActionEditor::CheckClipboard() {
  // The header stands at the very start of the text, so a short piece is enough and a large
  // clipboard is not converted as a whole.
  const std::u16string t = U(QGuiApplication::clipboard()->text().left(149));
  ClipType = 0;
  const std::pair<const char16_t *, int> heads[] = {
      {kClipFilterHeader, 1}, {kClipSelectiveHeader, 2}, {kClipActionListHeader, 3}, {kClipActionHeader, 4}};
  for (const auto &[h, k] : heads)
    if (t.rfind(h, 0) == 0) {
      ClipType = k;
      break;
    }
  if (QAction *a = Command("EditPaste"))
    a->setEnabled(ActionsFocused ? ClipType == 3 || ClipType == 4 : ClipType == 1 || ClipType == 2);
}

void TActionEditor::EditPaste() {
  // The type is worked out again at the moment of pasting, so it fits what the clipboard now
  // holds.
  CheckClipboard();
  if (ActionsFocused)
    PasteIntoActions();
  else if (ClipType == 1 || ClipType == 2)
    PasteIntoTree();
}

void TActionEditor::PasteIntoActions() {
  std::u16string t = U(QGuiApplication::clipboard()->text());
  const std::u16string head = kClipActionHeader;
  if (!CurFilter || t.rfind(head, 0) != 0) return;
  t = Trim(t.substr(head.size()));
  // ReloadFilter below drops what the fields hold, so earlier edits are saved here. The text for
  // undo is read after that and covers the paste alone.
  CheckModified();
  const std::u16string before = CurFilter->GetText();
  int pos = 1;
  // The actions are added to the stored filter and not to CurRule. The reload then brings CurRule
  // and the list up to date.
  CurFilter->AddText(t, pos, false);
  WriteFilter(CurFilter);
  ReloadFilter();
  Modified = true;
  ChangesController.AddAction(
      NewFilterBodyChange(LastUser, CurFilter->GetText(), before, CurFilter->GetUID()));
  UpdateUndoStates();
}

// On a filter the text replaces it or goes into a new filter; on the row of a set each tree in the
// text becomes a new filter of its own.
void TActionEditor::PasteIntoTree() {
  std::int32_t n = CurrentNode();
  TMsgFilterList *s = NodeSet(n);
  if (!s) return;
  std::u16string t = U(QGuiApplication::clipboard()->text());
  const std::u16string head = ClipType == 2 ? kClipSelectiveHeader : kClipFilterHeader;
  t = Trim(t.substr(std::min(t.size(), head.size())));
  CheckModified();
  if (TMessageFilter *f = NodeFilter(n)) {
    TMessageFilter *into = f;
    // No is the default here, so pressing Enter adds a filter and does not overwrite the current
    // one.
    if (!AskYesNo(GetLngStringDef(2469, u"Replace current filter?"), true)) {
      const std::int32_t added = NewFilter(n, sonmAdd, false);
      into = NodeFilter(added);
      if (!into) return;
    }
    // Without a current filter the steps below save nothing, so the old contents of the pages
    // cannot be written over the pasted text.
    CurFilter = nullptr;
    ReadFilterTreeText(into, FindNode(into->GetUID()), 0, t);
    WriteFilter(into);
    WriteSet(s);
    RebuildSet(s);
    SelectFilter(into->GetUID());
    // SelectFilter does nothing when the row is current already, so the pages are loaded again
    // here.
    ReloadFilter();
    return;
  }
  while (!t.empty()) {
    const std::size_t before = t.size();
    const std::int32_t added = NewFilter(n, sonmAdd, false);
    TMessageFilter *into = NodeFilter(added);
    if (!into) break;
    ReadFilterTreeText(into, added, 0, t);
    WriteFilter(into);
    n = SetNode(s->Genre());
    // Each round has to use up some of the text. If a round leaves it as long as before, the loop
    // ends instead of adding filters without end.
    if (t.size() >= before) break;
  }
  WriteSet(s);
  RebuildSet(s);
}

// Reads one filter from the start of AText and then the sub-filters that follow it, and cuts what
// it has used from AText. The caller goes on with the rest.
void TActionEditor::ReadFilterTreeText(TMessageFilter *F, std::int32_t, int ALevel, std::u16string &AText) {
  if (!F) return;
  int pos = 1;
  F->SetText(AText, pos);
  // The text carries over the contents of another filter; a new UID keeps the two apart for
  // lookups, shares and undo.
  F->SetUID(MakeFilterUID());
  WriteFilter(F);
  // pos is the place after the filter, counted from 1: at 41 the first 40 characters are dropped.
  // The bounds keep the cut within the text.
  AText = Trim(AText.substr(std::min<std::size_t>(AText.size(), static_cast<std::size_t>(std::max(0, pos - 1)))));
  while (!AText.empty()) {
    const std::size_t eol = AText.find(u'\n');
    const QString line = Q(AText.substr(0, eol)).trimmed();
    bool ok = false;
    const int lvl = line.toInt(&ok);
    // A sub-filter is announced by a line with its level. For the levels 1, 2, 1 the outer call
    // takes the first, the call for that child takes the 2 and gives the last 1 back, and the
    // outer call takes it as a second child. Other lines are left for the caller.
    if (!ok || lvl != ALevel + 1) break;
    // The row is looked up in each round, because the NewFilter of the round before has rebuilt
    // the set.
    const std::int32_t node = FindNode(F->GetUID());
    const std::int32_t sub = NewFilter(node, sonmChild, false);
    TMessageFilter *child = NodeFilter(sub);
    if (!child) break;
    AText = eol == std::u16string::npos ? std::u16string() : Trim(AText.substr(eol + 1));
    ReadFilterTreeText(child, sub, ALevel + 1, AText);
  }
  Modified = true;
}

// ---- Undo

void TActionEditor::EditUndo() {
  // Edits still in the fields are saved first, so the step is undone on the stored state and is
  // not overwritten by a later save.
  CheckModified();
  ChangesController.Undo();
  UpdateCommandStates();
}

void TActionEditor::EditRedo() {
  CheckModified();
  ChangesController.Redo();
  UpdateCommandStates();
}

// ---- Quick search

void TActionEditor::SetSearchText(const std::u16string &S) {
  // QuickSearchTimer changes the field itself, and those changes are no input.
  if (fSearchQuiet) return;
  if (eSearch->text() != Q(S)) {
    // A caller may pass a text the field does not show yet; it is put in without signals.
    const QSignalBlocker block(eSearch);
    eSearch->setText(Q(S));
  }
  if (S.empty()) {
    fSearchTimer->stop();
    CurSearch.clear();
    return;
  }
  // The texts are stacked as they are typed, with the selection in the field, so that the search
  // can go back to an earlier one.
  CurSearch.push_back({S, eSearch->selectionStart(), static_cast<int>(eSearch->selectedText().size())});
  fSearchTimer->start();
}

// Looks for the next filter with the text in tree order and selects it. The search ends at the
// first or last row and does not start over from the other end.
bool TActionEditor::WalkSearch(const std::u16string &Text, bool Forward, bool IncludeCurrent) {
  const std::vector<std::int32_t> order = TreeOrder();
  const auto cur = std::find(order.begin(), order.end(), CurrentNode());
  int start = cur == order.end() ? 0 : static_cast<int>(cur - order.begin());
  // From row 4 a repeated search starts at 5, or backwards at 3. While the user types, the current
  // row is included, so it stays selected as long as it still matches.
  if (!IncludeCurrent && cur != order.end()) start += Forward ? 1 : -1;
  for (int i = start; i >= 0 && i < static_cast<int>(order.size()); i += Forward ? 1 : -1)
    if (TMessageFilter *f = NodeFilter(order[static_cast<std::size_t>(i)]); f && f->HasText(Text)) {
      SelectNode(order[static_cast<std::size_t>(i)]);
      LastQSText = Text;
      return true;
    }
  return false;
}

void TActionEditor::QuickSearchTimer() {
  fSearchTimer->stop();
  // The newest text is tried first. If "inv" was found and "invx" is not, "invx" is taken off, the
  // field goes back to "inv", and that is searched again.
  while (!CurSearch.empty()) {
    const TQSearching e = CurSearch.back();
    fSearchQuiet = true;
    {
      const QSignalBlocker block(eSearch);
      eSearch->setText(Q(e.Text));
      if (e.SelLength) eSearch->setSelection(e.SelStart, e.SelLength);
    }
    fSearchQuiet = false;
    QSText = e.Text;
    // The text that was found stays on the stack, as the fallback for what is typed next.
    if (WalkSearch(e.Text, true, true)) return;
    CurSearch.pop_back();
  }
  const QSignalBlocker block(eSearch);
  // None of the stacked texts was found, so the field returns to the last text that had a match.
  eSearch->setText(Q(LastQSText));
  QSText = LastQSText;
}

void TActionEditor::SearchNext(bool Forward) {
  // The command can be used before the timer has run; the text is then taken from the field.
  if (QSText.empty()) QSText = U(eSearch->text());
  if (QSText.empty()) return;
  WalkSearch(QSText, Forward, false);
}

// ---- Restoring orphans

void TActionEditor::RestoreOrphanFilters() {
  if (!LastUser || !CurDB) return;
  // The UIDs listed in the sets are gathered first; a filter that the store holds and none of them
  // names is an orphan.
  std::set<std::u16string> listed;
  for (int k = 1; k <= 5; ++k)
    if (TMsgFilterList *s = CurDB->LoadedFilterSet(k))
      for (int i = 0; i < s->Count(); ++i)
        if (TMessageFilter *f = s->GetFilter(i)) listed.insert(f->GetUID());
  std::vector<TMessageFilter *> orphans;
  for (TMessageFilter *f : CurDB->Filters())
    if (!listed.count(f->GetUID())) orphans.push_back(f);
  if (orphans.empty()) {
    ShowInfo(GetLngStringDef(3011, u"No orphaned filters found, no repair needed"));
    return;
  }
  const std::u16string intro = Named(u"FilterRestore", u"Some filters are not listed in any filter set.");
  // Yes puts the orphans into the tree one by one, No writes them all to a separate file.
  if (!AskYesNo(intro + u"\r\n\r\n" + Named(u"PerFilterRestore", u"Perform per-filter restore?"), false)) {
    RestoreToFile(orphans, intro);
    return;
  }
  // A node of its own lists the orphans, from which they can be copied.
  TXTVNodes &nodes = xtFilters->Nodes();
  // The row's data is a member of the window and so lives as long as the tree does.
  const std::int32_t n = nodes.Add(0, &fOrphansRow);
  for (TMessageFilter *f : orphans) nodes.Add(n, f);
  nodes.Expand(n, false);
}

void TActionEditor::RestoreToFile(const std::vector<TMessageFilter *> &AOrphans, const std::u16string &AIntro) {
  // A store of its own beside the filter file receives a copy of every
  // orphan in its incoming set.
  const std::string file = Utf16ToUtf8(CurDB->GetFileName());
  const std::string restored = file + ".restored";
  std::error_code ec;
  // A file left from an earlier restore is removed, so the new store starts empty. A missing file
  // is no error here.
  std::filesystem::remove(restored, ec);
  {
    // The new store is used just within this block, before the question and the renaming of its
    // file.
    auto db = CreateDCStorage<TFilterStorage>(LastUser, Utf8ToUtf16(restored));
    TMsgFilterList *set = db->GetFilterSet(1);
    for (TMessageFilter *f : AOrphans) {
      TMessageFilter copy(LastUser);
      int pos = 1;
      // The filters are copied by way of their text, so the originals stay in their own store
      // unchanged.
      copy.SetText(f->GetText(), pos);
      if (auto *own = dynamic_cast<TMessageFilter *>(db->UpdateItem(&copy)); own && set) set->AddFilter(own);
    }
    if (set) {
      set->ArrangeItems();
      db->UpdateItem(set);
    }
  }
  if (!AskYesNo(AIntro + u"\r\n\r\n" +
                    GetLngStringDef(2763, u"Filters are restored to account.srb.restored\r\nDo you want to automatically "
                              u"replace current filters with restored ones?\r\nNote, this operation WILL OVERRIDE "
                              u"all your existing filters!"),
                true))
    return;
  const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  // UserSelected(nullptr) clears LastUser, and the account is still needed after that.
  TUser *u = LastUser;
  // The window lets go of the filters, the working copy and the tree before the account loads its
  // filters again; pointers into the old store would no longer be usable.
  CurFilter = nullptr;
  CurRule.reset();
  UserSelected(nullptr);
  // The current file is kept under a name with a time stamp. The restored file takes its place
  // just when that has worked, so a failed first step leaves the current file where it was.
  std::filesystem::rename(file, file + ".backup" + stamp, ec);
  if (!ec) std::filesystem::rename(restored, file, ec);
  AccountFilters(*u).HardUpdateSorting();
  // An account whose files do not name its filter file gets the store over the same file.
  if (!AccountFilters(*u).FilterDBLoaded()) AccountFilters(*u).CreateFilterDB(Utf8ToUtf16(file));
  // LastUser is nullptr by now, so this loads the account afresh.
  UserSelected(u);
}

// ---- Focus, closing

bool TActionEditor::eventFilter(QObject *O, QEvent *E) {
  if (E->type() == QEvent::FocusIn) {
    if (O == lActions) {
      // The flag keeps its value when the focus goes on to a button or a menu, so a command chosen
      // there still acts on the list used last.
      ActionsFocused = true;
      // The action list lies on the General page; if another page is current, the focus goes to
      // the OK button.
      if (fBook->currentWidget() != tsGeneral) bOK->setFocus();
    } else if (O == xtFilters) {
      ActionsFocused = false;
    }
    CheckClipboard();
    UpdateCommandStates();
  }
  // The event is passed on, so the lists still handle their focus themselves.
  return QDialog::eventFilter(O, E);
}

void TActionEditor::accept() { Finish(QDialog::Accepted); }

void TActionEditor::reject() { Finish(QDialog::Rejected); }

void TActionEditor::closeEvent(QCloseEvent *E) {
  // -1 marks closing by the window frame. Edits are saved as with OK, but no dialog result is set
  // and no re-filtering is asked for.
  Finish(-1);
  QDialog::closeEvent(E);
}

void TActionEditor::Finish(int Result) {
  // Hiding or closing the dialog can lead back into reject and so into this method; the flag lets
  // the work be done once.
  if (Closed) return;
  Closed = true;
  // Rejected leaves out the save, so edits still in the fields are lost. What was written before
  // stays in the store.
  if (Result != QDialog::Rejected) {
    RunCommand([&] { CheckModified(); });
  }
  CurFilter = nullptr;
  // The tree and the pages let go of the account's filters now, not when the window is deleted
  // later.
  UserSelected(nullptr);
  SavePlacement();
  // The request is posted and not called, so the main window handles it after this dialog has
  // finished closing.
  if (cbRefilter->isChecked() && Result == QDialog::Accepted)
    MainWindowServices().PostToMainWindow(kRefilterSelectedFolderRequest, 0, 0);
  // The window is taken out of the register at once. A call of GetInstance before the deletion
  // then makes a new window instead of handing out this one.
  if (TheEditor() == this) TheEditor() = nullptr;
  if (Result >= 0) QDialog::done(Result);
  hide();
  // The deletion waits for the event loop, because the slot or event that led here is still
  // running in this object.
  deleteLater();
}
