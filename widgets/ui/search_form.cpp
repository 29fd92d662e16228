// The "Menu Navigator" window and the Qt side of the menu store.

#include "widgets/ui/search_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <deque>
#include <map>

#include "foundation/messages.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The hint of an action: its status tip, else a tool tip that says more than
// its caption (Qt makes one from the caption without "&" and a trailing "...").
std::u16string HintOf(const QAction *A) {
  if (!A->statusTip().isEmpty()) return A->statusTip().toStdU16String();
  const QString Tip = A->toolTip();
  // Cuts the shortcut after the tab, the "&" and the dots, so "&Save as...\tF12" becomes "Save
  // as"; a tool tip of "Save as" or "Save as..." then counts as no hint.
  QString Text = A->text().section(QLatin1Char('\t'), 0, 0);
  Text.remove(QLatin1Char('&'));
  if (Text.endsWith(QLatin1String("..."))) Text.chop(3);
  return Tip == Text || Tip == Text + QLatin1String("...") ? std::u16string() : Tip.toStdU16String();
}

}  // namespace

// One Qt menu object: a menu bar, a menu, or an action of either.
class TQtMenuTree {
public:
  // A node stands either for a widget (no action: empty caption, visible and enabled) or for an
  // action, which answers from its own state. Both pointers are guarded: once the Qt object is
  // destroyed, the node has no children and Click does nothing.
  class TNode : public IMenuSource {
  public:
    TNode(TQtMenuTree &T, QWidget *Menu, QAction *Action) : fTree(T), fMenu(Menu), fAction(Action) {}
    std::u16string Caption() const override {
      return fAction ? fAction->text().section(QLatin1Char('\t'), 0, 0).toStdU16String() : std::u16string();
    }
    std::u16string Hint() const override { return fAction ? HintOf(fAction) : std::u16string(); }
    bool Visible() const override { return !fAction || fAction->isVisible(); }
    bool Enabled() const override { return !fAction || fAction->isEnabled(); }
    bool IsSeparator() const override { return fAction && fAction->isSeparator(); }
    int Count() const override { return static_cast<int>(Actions().size()); }
    IMenuSource *Item(int Index) const override {
      // The actions are read anew on each call, so a menu that has changed since the last call
      // shows its present items, and an index that was valid before may now give null.
      const QList<QAction *> L = Actions();
      if (Index < 0 || Index >= L.size()) return nullptr;
      return fTree.NodeOf(nullptr, L[Index]);
    }
    void Click() override {
      if (fAction && fAction->isEnabled()) fAction->trigger();
    }
    // An action without a submenu gives null here, which makes Count 0 and the node a leaf.
    QWidget *Menu() const { return fAction ? fAction->menu() : fMenu.data(); }
    QAction *Action() const { return fAction; }

  private:
    QList<QAction *> Actions() const {
      QWidget *M = Menu();
      return M ? M->actions() : QList<QAction *>();
    }
    TQtMenuTree &fTree;
    QPointer<QWidget> fMenu;
    QPointer<QAction> fAction;
  };

  // Gives the same node for the same pair of objects, making it on first use. A menu bar or a
  // popup comes with a null action, an item of either with a null menu.
  TNode *NodeOf(QWidget *Menu, QAction *Action) {
    const auto Key = std::make_pair(static_cast<QObject *>(Menu), static_cast<QObject *>(Action));
    auto It = fByObject.find(Key);
    if (It != fByObject.end()) return It->second;
    fNodes.emplace_back(std::make_unique<TNode>(*this, Menu, Action));
    return fByObject[Key] = fNodes.back().get();
  }

private:
  // Owns the nodes; the map below merely points at them. Each node has its own allocation, so its
  // address stays valid while more are added, and it lives until the tree goes.
  std::deque<std::unique_ptr<TNode>> fNodes;
  std::map<std::pair<QObject *, QObject *>, TNode *> fByObject;
};

// ---- opening menus

std::vector<QAction *> TQtMenuOpener::Walkable(const QList<QAction *> &Actions) const {
  // fIndex counts in this list, not in the menu's full list of actions: with Open, a separator and
  // Save, Save has index 1. Disabled items keep their place.
  std::vector<QAction *> R;
  for (QAction *A : Actions)
    if (A->isVisible() && !A->isSeparator() && A->text() != QLatin1String("-")) R.push_back(A);
  return R;
}

void TQtMenuOpener::ShowForm() {
  if (!fForm) return;
  fForm->show();
  fForm->raise();
  fForm->activateWindow();
}

void TQtMenuOpener::PopupAt(void *Control, IMenuSource *Popup, int X, int Y) {
  auto *C = static_cast<QWidget *>(Control);
  // Both casts rely on Find: it stores a QWidget pointer as the control and a node of its
  // TQtMenuTree as the popup, and other kinds must not be passed.
  auto *N = static_cast<TQtMenuTree::TNode *>(Popup);
  fBar = nullptr;
  fMenu = N ? qobject_cast<QMenu *>(N->Menu()) : nullptr;
  // No item is active yet, so the first Down gives (-1 + 1) and lands on item 0.
  fIndex = -1;
  if (fMenu && C) fMenu->popup(C->mapToGlobal(QPoint(X, Y)));
}

void TQtMenuOpener::ActivateMenuBar() {
  // PressMove takes the menu bar's branch while fMenu is null, so a menu left from an earlier walk
  // has to be forgotten here.
  fMenu = nullptr;
  fBar = fForm ? fForm->findChild<QMenuBar *>() : nullptr;
  // menuBar() creates an empty bar if the window has none; the index is then -1 and the moves do
  // nothing.
  if (auto *W = qobject_cast<QMainWindow *>(fForm.data()); W && !fBar) fBar = W->menuBar();
  fIndex = fBar && !Walkable(fBar->actions()).empty() ? 0 : -1;
}

void TQtMenuOpener::SetKeyTimer(bool On) {
  if (KeyTimer) KeyTimer(On);
}

void TQtMenuOpener::PressMove(bool Right) {
  // The state is held in three fields: a null fMenu means the walk is on the bar, else fMenu is
  // the innermost open menu, and fIndex is the place in either. From ActivateMenuBar, the moves
  // Right, Down, Down go to the second entry, open its menu with the first item active, then step
  // to the second item.
  if (!fMenu) {
    // The menu bar: Right moves along its entries, Down opens the entry's menu.
    if (!fBar || fIndex < 0) return;
    const std::vector<QAction *> Entries = Walkable(fBar->actions());
    if (Right) {
      fIndex = (fIndex + 1) % static_cast<int>(Entries.size());
      return;
    }
    QAction *Entry = Entries[static_cast<std::size_t>(fIndex)];
    fBar->setActiveAction(Entry);
    fMenu = Entry->menu();
    // An entry without a menu leaves fMenu null and the index at -1, so the moves after it are
    // ignored until a new walk starts.
    fIndex = -1;
    // Activating the entry may have opened its menu already; popup is called just when it has not.
    if (fMenu && !fMenu->isVisible()) fMenu->popup(fBar->mapToGlobal(fBar->actionGeometry(Entry).bottomLeft()));
    if (fMenu && !Walkable(fMenu->actions()).empty()) {
      fIndex = 0;
      fMenu->setActiveAction(Walkable(fMenu->actions()).front());
    }
    return;
  }
  const std::vector<QAction *> Items = Walkable(fMenu->actions());
  if (Items.empty()) return;
  if (!Right) {
    // Wraps around: with three items, Down from index 2 goes back to 0.
    fIndex = (fIndex + 1) % static_cast<int>(Items.size());
    fMenu->setActiveAction(Items[static_cast<std::size_t>(fIndex)]);
    return;
  }
  // Right opens the submenu of the active item with its first item active.
  if (fIndex < 0) return;
  QAction *A = Items[static_cast<std::size_t>(fIndex)];
  QMenu *Sub = A->menu();
  if (!Sub) return;
  Sub->popup(fMenu->mapToGlobal(fMenu->actionGeometry(A).topRight()));
  fMenu = Sub;
  // Read after popup, because showing a menu emits aboutToShow and a handler may fill the submenu
  // at that moment.
  const std::vector<QAction *> SubItems = Walkable(Sub->actions());
  fIndex = SubItems.empty() ? -1 : 0;
  if (!SubItems.empty()) Sub->setActiveAction(SubItems.front());
}

// ---- the window

TSearchForm::TSearchForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("SearchForm"));
  setWindowTitle(Q(GetLngStringDef(2298, u"Menu Navigator")));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  auto *Outer = new QVBoxLayout(this);
  auto *Top = new QWidget(this);
  auto *TopLayout = new QVBoxLayout(Top);
  TopLayout->setContentsMargins(0, 0, 0, 0);
  auto *Row = new QHBoxLayout;
  Row->addWidget(new QLabel(QStringLiteral("Enter search string :"), Top));
  eSearch = new QLineEdit(Top);
  eSearch->setObjectName(QStringLiteral("eSearch"));
  Row->addWidget(eSearch, 1);
  btFind = new QPushButton(QStringLiteral("Find"), Top);
  btFind->setObjectName(QStringLiteral("Bt_search"));
  Row->addWidget(btFind);
  TopLayout->addLayout(Row);
  auto *Checks = new QHBoxLayout;
  cbTree = new QCheckBox(QStringLiteral("Tree view"), Top);
  cbFastNavigate = new QCheckBox(QStringLiteral("Fast navigate"), Top);
  cbFastSearch = new QCheckBox(QStringLiteral("Fast search"), Top);
  cbAutoHide = new QCheckBox(QStringLiteral("Auto hide"), Top);
  for (QCheckBox *C : {cbFastNavigate, cbFastSearch, cbAutoHide}) C->setChecked(true);
  for (QCheckBox *C : {cbTree, cbFastNavigate, cbFastSearch, cbAutoHide}) Checks->addWidget(C);
  Checks->addStretch(1);
  TopLayout->addLayout(Checks);
  Outer->addWidget(Top);
  mResult = new QPlainTextEdit(this);
  mResult->setObjectName(QStringLiteral("mResult"));
  mResult->setReadOnly(true);
  mResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  mResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Outer->addWidget(mResult, 1);
  trResult = new QTreeWidget(this);
  trResult->setObjectName(QStringLiteral("trResult"));
  trResult->setHeaderHidden(true);
  // Matches the unchecked "Tree view" box; from here on its toggled signal shows one of the two
  // result views and hides the other.
  trResult->hide();
  Outer->addWidget(trResult, 1);
  auto *Bottom = new QHBoxLayout;
  Bottom->addStretch(1);
  btNavigate = new QPushButton(QStringLiteral("Navigate"), this);
  btExecute = new QPushButton(QStringLiteral("Execute"), this);
  Bottom->addWidget(btNavigate);
  Bottom->addWidget(btExecute);
  Outer->addLayout(Bottom);
  resize(520, 320);

  // One single-shot timer serves both the delayed search and the automatic hiding; the Search flag
  // tells TimerFired which is due. The handlers reach it through StartTimer and StopTimer, so
  // replacing those two replaces the clock.
  fTimer = new QTimer(this);
  fTimer->setSingleShot(true);
  connect(fTimer, &QTimer::timeout, this, [this] { TimerFired(); });
  StartTimer = [this](int Ms) { fTimer->start(Ms); };
  StopTimer = [this] { fTimer->stop(); };

  connect(btFind, &QPushButton::clicked, this, [this] { Find(); });
  connect(btNavigate, &QPushButton::clicked, this, [this] { Navigate(); });
  connect(btExecute, &QPushButton::clicked, this, [this] { Execute(); });
  connect(eSearch, &QLineEdit::returnPressed, this, [this] { Find(); });
  connect(eSearch, &QLineEdit::textChanged, this, [this] {
    if (!cbFastSearch->isChecked()) return;
    // Each keystroke starts the 750 ms again, so the search runs once typing pauses and not for
    // each letter.
    StopTimer();
    StartTimer(750);
    Search = true;
  });
  connect(cbTree, &QCheckBox::toggled, this, [this](bool On) {
    trResult->setVisible(On);
    mResult->setVisible(!On);
  });
  connect(trResult, &QTreeWidget::itemClicked, this, [this] {
    if (cbFastNavigate->isChecked()) Navigate();
  });
  eSearch->installEventFilter(this);
  mResult->installEventFilter(this);
  // The text widget gets keys itself, but mouse events go to its viewport, so both need the
  // filter.
  mResult->viewport()->installEventFilter(this);
}

TSearchForm::~TSearchForm() {
  // The variable may already hold another window, and then it is left alone.
  if (fWatcher && fWatcher->data() == this) *fWatcher = nullptr;
  // The store was built on nodes that fTree owns, so it has to go before them.
  mmm.reset();
  fTree.reset();
}

void TSearchForm::SetParams(QWidget *Mform, const std::u16string &rsw, QPointer<TSearchForm> *Watcher) {
  F = Mform;
  razdw = rsw;
  fWatcher = Watcher;
  // Navigate does nothing until this opener exists, and Opener() may not be called before it does.
  fOpener = std::make_unique<TQtMenuOpener>(Mform);
  auto *KeyTimer = new QTimer(this);
  // One start gives one call of ReplayMoves; further calls need the timer started again through
  // SetKeyTimer.
  KeyTimer->setSingleShot(true);
  KeyTimer->setInterval(200);
  connect(KeyTimer, &QTimer::timeout, this, [this] {
    if (mmm && fOpener) mmm->ReplayMoves(*fOpener);
  });
  fOpener->KeyTimer = [KeyTimer](bool On) { On ? KeyTimer->start() : KeyTimer->stop(); };
  if (Mform) {
    const QScreen *S = Mform->screen() ? Mform->screen() : QGuiApplication::primaryScreen();
    const int ScreenWidth = S ? S->geometry().width() : 1024;
    move(ScreenWidth - width() - 10, Mform->frameGeometry().top());
  }
}

void TSearchForm::Find() {
  const std::u16string S = eSearch->text().toStdU16String();
  // Each search builds the nodes and the store afresh, so it sees the menus as they are now. The
  // old store goes before the tree it refers to, and item pointers obtained from it, such as those
  // of Found(), end here.
  mmm.reset();
  fTree = std::make_unique<TQtMenuTree>();
  TMenuForm Form;
  if (F) {
    QMenuBar *Bar = F->findChild<QMenuBar *>();
    if (auto *W = qobject_cast<QMainWindow *>(F.data()); W && !Bar) Bar = W->menuBar();
    if (Bar) Form.MainMenu = fTree->NodeOf(Bar, nullptr);
    if (Popups)
      for (const auto &[Control, Menu] : Popups(F)) Form.Popups.push_back({Control, fTree->NodeOf(Menu, nullptr)});
  }
  // A popup is named by its title, else by its object name, else by an empty text.
  Form.PopupCaption = [](IMenuSource *P, void *) {
    auto *M = static_cast<TQtMenuTree::TNode *>(P)->Menu();
    auto *Menu = qobject_cast<QMenu *>(M);
    const QString T = Menu && !Menu->title().isEmpty() ? Menu->title() : M ? M->objectName() : QString();
    return T.toStdU16String();
  };
  // Emits the signal without showing the menu, so that handlers which fill it on opening can do so
  // before its items are read.
  Form.OnPopup = [](IMenuSource *P) {
    if (auto *Menu = qobject_cast<QMenu *>(static_cast<TQtMenuTree::TNode *>(P)->Menu())) emit Menu->aboutToShow();
  };
  mmm = std::make_unique<TMenuStore>(Form, true, true);

  fl.clear();
  // trv and trmmi run in parallel: the tree node at an index belongs to the menu item at the same
  // index. They must be filled and cleared together, since GetSelectedItem translates one into the
  // other.
  trv.clear();
  trmmi.clear();
  trResult->setUpdatesEnabled(false);
  trResult->clear();
  QStringList Lines;
  for (TAbstrMenuItem *N : mmm->AllList) {
    if (!N->FindTextW(S)) continue;
    Lines << Q(N->GetfullTextW(razdw));
    fl.push_back(N);
    // The path in the tree, from the root down, reusing the nodes made already.
    std::vector<TAbstrMenuItem *> Path;
    for (TAbstrMenuItem *P = N; P; P = P->parent) Path.insert(Path.begin(), P);
    QTreeWidgetItem *Parent = nullptr;
    for (TAbstrMenuItem *P : Path) {
      // With hits on Open and Save, both under File, the first makes nodes for File and Open; the
      // second finds File here and adds just Save below it.
      const auto It = std::find(trmmi.begin(), trmmi.end(), P);
      if (It != trmmi.end()) {
        Parent = trv[static_cast<std::size_t>(It - trmmi.begin())];
        continue;
      }
      auto *Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(trResult);
      Item->setText(0, Q(P->namew));
      trv.push_back(Item);
      trmmi.push_back(P);
      Parent = Item;
    }
  }
  mResult->setPlainText(Lines.join(QLatin1Char('\n')));
  trResult->expandAll();
  trResult->setUpdatesEnabled(true);
}

TAbstrMenuItem *TSearchForm::GetSelectedItem() {
  if (cbTree->isChecked()) {
    QTreeWidgetItem *Sel = trResult->currentItem();
    const auto It = std::find(trv.begin(), trv.end(), Sel);
    return Sel && It != trv.end() ? trmmi[static_cast<std::size_t>(It - trv.begin())] : nullptr;
  }
  const QTextCursor C = mResult->textCursor();
  const int Line = C.blockNumber();
  if (Line < 0 || Line >= static_cast<int>(fl.size())) return nullptr;
  const QString Text = C.block().text();
  const int Col = C.positionInBlock();
  // The text after the caret: a caret in column 0 counts as at the end of the line.
  const QString After = Col == 0 ? QString() : Text.mid(Col);
  TAbstrMenuItem *N = fl[static_cast<std::size_t>(Line)];
  // Each separator after the caret is one step up. In "File->Export->PDF" a caret at column 8
  // leaves "port->PDF", one separator, so Export is meant; at column 2 two separators lead to
  // File, and at column 0 it is PDF itself.
  for (int Up = After.count(Q(razdw)); Up > 0 && N->parent; --Up) N = N->parent;
  return N;
}

void TSearchForm::Navigate() {
  TAbstrMenuItem *N = GetSelectedItem();
  // Needs an earlier Find for the store and SetParams for the opener; without either the button
  // has no effect.
  if (N && mmm && fOpener) mmm->GoInMenu(N, *fOpener);
}

void TSearchForm::Execute() {
  if (TAbstrMenuItem *N = GetSelectedItem()) N->UseMenu();
}

void TSearchForm::TimerFired() {
  StopTimer();
  if (Search) {
    // Cleared before the search, so that the next firing closes the window unless the text has
    // changed again meanwhile.
    Search = false;
    Find();
  } else {
    close();
  }
}

bool TSearchForm::event(QEvent *E) {
  if (E->type() == QEvent::WindowActivate) {
    // Coming back to the window cancels a pending close, and a pending search with it.
    Search = false;
    StopTimer();
    eSearch->setFocus();
  } else if (E->type() == QEvent::WindowDeactivate && cbAutoHide->isChecked()) {
    // The timer is now to close the window after 10 seconds, so the flag must be cleared, or it
    // would search instead. With "Auto hide" off, a pending search keeps running.
    Search = false;
    StartTimer(10000);
  }
  return TBasicForm::event(E);
}

bool TSearchForm::eventFilter(QObject *Watched, QEvent *E) {
  if (E->type() == QEvent::KeyPress && (Watched == eSearch || Watched == mResult)) {
    if (static_cast<QKeyEvent *>(E)->key() == Qt::Key_Escape) {
      close();
      // Escape is consumed here, so neither the search box nor the result text sees it.
      return true;
    }
  }
  if (E->type() == QEvent::MouseButtonRelease && Watched == mResult->viewport() && cbFastNavigate->isChecked()) {
    raise();
    activateWindow();
    mResult->setFocus();
    // The mouse press has already put the caret on the clicked line, which GetSelectedItem then
    // reads. If the window did not become active, nothing is opened. The release itself is passed
    // on, so the text widget can finish its own handling.
    if (isActiveWindow()) Navigate();
  }
  return TBasicForm::eventFilter(Watched, E);
}
