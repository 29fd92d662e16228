// Toolbar placement, the customisation menu and locking of the GUI
// controller. A toolbar is placed from the placement text of its layout
// collection entry (uidef/model/toolbar_placements.h); where the user moves,
// docks, floats, hides or shows it later, the new placement goes into the
// user's copy of the window's layout collection and the user's definition
// file is written a little later. Every window gets a customisation menu:
// a toggle item per toolbar, the lock item and the customise item.

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>

#include "uidef/lang/def_apply.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/toolbar_placements.h"
#include "uidef/ui/gui_controller.h"
#include "uidef/ui/qt_texts.h"

namespace {

constexpr char kTagProperty[] = "pellamTag";
constexpr char kDragProperty[] = "pellamDragAllowed";

const char *const kDockNames[] = {"TopDock", "LeftDock", "BottomDock", "RightDock"};
const Qt::ToolBarArea kDockAreas[] = {Qt::TopToolBarArea, Qt::LeftToolBarArea, Qt::BottomToolBarArea,
                                      Qt::RightToolBarArea};

// The main window and area of a dock name, looked up among the window's own
// docks only; nullptr when it has no such dock.
QMainWindow *DockWindow(QMainWindow &Window, const std::string &Dock, Qt::ToolBarArea &Area) {
  Area = Qt::TopToolBarArea;
  for (int i = 0; i < 4; ++i)
    if (Dock == kDockNames[i]) return Area = kDockAreas[i], &Window;
  if (Dock == "MsgInDock") return Window.findChild<QMainWindow *>(QStringLiteral("MsgInDock"));
  return nullptr;
}

// The docks of a form: its own toolbar areas and the nested main windows it holds.
std::vector<QMainWindow *> Docks(QWidget &Form) {
  std::vector<QMainWindow *> docks;
  if (auto *main = qobject_cast<QMainWindow *>(&Form)) docks.push_back(main);
  for (QMainWindow *inner : Form.findChildren<QMainWindow *>()) docks.push_back(inner);
  return docks;
}

bool DragAllowed(const QMainWindow &Dock) {
  const QVariant v = Dock.property(kDragProperty);
  return !v.isValid() || v.toBool();
}

// The current placement of a toolbar: its dock, row and position there are
// read from where its dock's layout put it.
TToolbarPlacement CurrentPlacement(QMainWindow &Window, QToolBar &Bar, const std::string &LastDock) {
  TToolbarPlacement p;
  p.SmallImages = Bar.property("pellamSmallImages").toBool();
  p.Hidden = Bar.isHidden();
  auto *host = qobject_cast<QMainWindow *>(Bar.parentWidget());
  p.Floating = Bar.isWindow() || !host;
  if (p.Floating) {
    p.FloatLeft = Bar.pos().x();
    p.FloatTop = Bar.pos().y();
    p.Dock = LastDock;
    return p;
  }
  const Qt::ToolBarArea area = host->toolBarArea(&Bar);
  if (host != &Window) {
    p.Dock = host->objectName().toStdString();
  } else {
    for (int i = 0; i < 4; ++i)
      if (kDockAreas[i] == area) p.Dock = kDockNames[i];
  }
  const bool horizontal = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
  auto across = [&](const QToolBar *B) { return horizontal ? B->geometry().y() : B->geometry().x(); };
  auto along = [&](const QToolBar *B) { return horizontal ? B->geometry().x() : B->geometry().y(); };
  std::vector<int> rows;
  for (QToolBar *other : host->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other->isWindow() || host->toolBarArea(other) != area) continue;
    if (std::find(rows.begin(), rows.end(), across(other)) == rows.end()) rows.push_back(across(other));
    if (across(other) == across(&Bar) && along(other) < along(&Bar)) ++p.DockPos;
  }
  std::sort(rows.begin(), rows.end());
  p.DockRow = static_cast<int>(std::find(rows.begin(), rows.end(), across(&Bar)) - rows.begin());
  return p;
}

}  // namespace

bool AreToolbarsLocked(QWidget &Form) {
  const std::vector<QMainWindow *> docks = Docks(Form);
  return !docks.empty() && !DragAllowed(*docks.front());
}

void SetToolbarsLocked(QWidget &Form, bool Locked) {
  for (QMainWindow *dock : Docks(Form)) {
    dock->setProperty(kDragProperty, !Locked);
    for (QToolBar *bar : dock->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly)) bar->setMovable(!Locked);
  }
}

void UpdateLockToolbarsChecks(QObject &Component) {
  QWidget *form = qobject_cast<QWidget *>(&Component);
  const bool locked = form && AreToolbarsLocked(*form);
  std::vector<QObject *> all{&Component};
  for (QObject *o : Component.findChildren<QObject *>()) all.push_back(o);
  for (QObject *o : all) {
    const int tag = o->property(kTagProperty).toInt();
    if (tag != TGuiController::kLockItemTag && tag != TGuiController::kLockItemVisitedTag) continue;
    o->setProperty(kTagProperty, TGuiController::kLockItemVisitedTag);
    if (auto *action = qobject_cast<QAction *>(o)) action->setChecked(locked);
  }
}

void TGuiController::PlaceToolbars(TWindowUi &Ui, std::vector<TBarEntry> &Bars, bool HasMenuBar) {
  QMainWindow &window = *Ui.Window;
  TPlacementState &state = fPlacement[&window];
  state = TPlacementState();
  fCreating = true;
  // By dock, row and position; a new row starts with a toolbar break.
  struct TPlaced {
    TToolbarPlacement Place;
    TBarEntry Bar;
    std::size_t Index;  // in the layout collection
  };
  std::vector<TPlaced> placed;
  for (const TBarEntry &b : Bars) placed.push_back({ParseToolbarPlacement(b.Entry->Control), b, placed.size()});
  // "The first toolbar" is the first of the collection, wherever it is placed.
  const TLayoutCollectionItem *firstBar = nullptr;
  for (const TBarEntry &b : Bars)
    if (!firstBar && b.Layout->TypeId() != LayoutTypeMenuBar()) firstBar = b.Entry;
  std::vector<std::pair<std::size_t, QAction *>> ordered;
  std::stable_sort(placed.begin(), placed.end(), [](const TPlaced &A, const TPlaced &B) {
    return std::tie(A.Place.Dock, A.Place.DockRow, A.Place.DockPos) < std::tie(B.Place.Dock, B.Place.DockRow, B.Place.DockPos);
  });
  const bool locked = AreToolbarsLocked(window);
  std::string lastDock;
  int lastRow = 0;
  for (const TPlaced &p : placed) {
    const TToolbarPlacement &place = p.Place;
    const TBarEntry &b = p.Bar;
    Qt::ToolBarArea area;
    QMainWindow *host = DockWindow(window, place.Dock, area);
    auto *bar = new QToolBar(QtText(StringLinkToString(b.Layout->CaptionLink)), host ? host : &window);
    bar->setObjectName(QtText(GetCRC32Name(b.Layout->Id())));
    TTagRecord tag;
    tag.Kind = tgBar;
    tag.Entry = b.Entry;
    SetTagRecord(*bar, tag);
    bar->setMovable(!locked);
    Ui.Built.emplace_back(bar);
    Ui.Toolbars.emplace_back(bar);
    const bool isMenuBar = b.Layout->TypeId() == LayoutTypeMenuBar();
    // Qt's toolbars have no close button of their own: the property says
    // whether the window offers to close this one.
    const bool noClose = !HasMenuBar && b.Entry == firstBar;
    bar->setProperty("pellamCloseButton", !noClose);
    if (host && !place.Floating) {
      if (place.Dock == lastDock && place.DockRow != lastRow) host->addToolBarBreak(area);
      lastDock = place.Dock;
      lastRow = place.DockRow;
      host->addToolBar(area, bar);
    } else {
      // Floating, or its dock is not there: a tool window at its floating place.
      bar->setParent(&window, Qt::Tool);
      bar->move(place.FloatLeft, place.FloatTop);
    }
    bar->setProperty("pellamLastDock", QString::fromStdString(host ? place.Dock : std::string()));
    const bool small = isMenuBar || place.SmallImages || DefUserContexts().SimpleToolbarIcons;
    bar->setProperty("pellamSmallImages", small);
    bar->setIconSize(small ? QSize(16, 16) : QSize(24, 24));
    if (isMenuBar) {
      auto *menuBar = new QMenuBar(bar);
      fInMenuBar = true;
      BuildLevel(Ui, b.Layout->RootElement(), *menuBar, btMenu, 0);
      fInMenuBar = false;
      bar->addWidget(menuBar);
    } else {
      bar->setToolButtonStyle(DefUserContexts().ToolbarCaptionMode == 1 ? Qt::ToolButtonTextUnderIcon
                                                                         : Qt::ToolButtonTextBesideIcon);
      BuildLevel(Ui, b.Layout->RootElement(), *bar, btToolbar, 0);
    }
    bar->setVisible(!place.Hidden);
    // A toggle item for every toolbar but the first of a window without a menu bar.
    QAction *toggle = nullptr;
    if (!isMenuBar && !noClose) {
      toggle = new QAction(bar->windowTitle(), &window);
      toggle->setCheckable(true);
      toggle->setChecked(!place.Hidden);
      Ui.Built.emplace_back(toggle);
      TTagRecord toggleTag;
      toggleTag.Kind = tgToolbarToggle;
      toggleTag.Toolbar = bar;
      SetTagRecord(*toggle, toggleTag);
      QPointer<QToolBar> target(bar);
      connect(toggle, &QAction::triggered, this, [target](bool On) {
        if (target) target->setVisible(On);
      });
    }
    state.Toggles.emplace_back(toggle);
    if (toggle) ordered.push_back({p.Index, toggle});
    // The user's moves are recorded: docking, floating, moving, hiding.
    bar->installEventFilter(this);
    connect(bar, &QToolBar::topLevelChanged, this, [this, bar](bool) { ToolbarChanged(*bar); });
    connect(bar, &QToolBar::visibilityChanged, this, [this, bar](bool) { ToolbarChanged(*bar); });
  }
  fCreating = false;
  std::sort(ordered.begin(), ordered.end());
  for (const auto &[index, toggle] : ordered) state.MenuToggles.emplace_back(toggle);
  FillCustomizeMenus(Ui);
}

QMenu *TGuiController::CustomizeMenu(TWindowUi &Ui, QWidget *Parent) {
  auto *menu = new QMenu(Parent);
  Ui.Built.emplace_back(menu);
  return menu;
}

void TGuiController::FillCustomizeMenus(TWindowUi &Ui) {
  QMainWindow &window = *Ui.Window;
  TPlacementState &state = fPlacement[&window];
  auto *lock = new QAction(QtText(GetNamedUIString(u"mLockToolbars")), &window);
  lock->setCheckable(true);
  lock->setChecked(AreToolbarsLocked(window));
  lock->setProperty(kTagProperty, kLockItemTag);
  QPointer<QMainWindow> target(&window);
  connect(lock, &QAction::triggered, this, [target, lock](bool) {
    if (!target) return;
    // The first dock gives the new state, the opposite of its own.
    const bool nowLocked = !AreToolbarsLocked(*target);
    SetToolbarsLocked(*target, nowLocked);
    lock->setChecked(nowLocked);
  });
  auto *customize = new QAction(QtText(GetNamedUIString(u"mCustomiseToolbar")), &window);
  customize->setEnabled(fCustomizeEnabled);
  TTagRecord customizeTag;
  customizeTag.Kind = tgCustomize;
  customizeTag.Window = &window;
  SetTagRecord(*customize, customizeTag);
  connect(customize, &QAction::triggered, this, [this, target] {
    if (!target) return;
    std::uint32_t item = 0;
    const TTagRecord *bar = TagRecord(fLastContextPopupObject.data());
    if (bar && bar->Kind == tgBar && bar->Entry) item = bar->Entry->ItemId;
    if (CustomizeRequested)
      CustomizeRequested(*target, item);
    else if (CustomizeHandler())
      CustomizeHandler()(*target, item);
  });
  Ui.Built.emplace_back(lock);
  Ui.Built.emplace_back(customize);
  state.LockItem = lock;
  state.CustomizeItem = customize;

  // The docks' popup and the submenu of the menus show the same items.
  if (!Ui.Toolbars.empty()) Ui.Customize = CustomizeMenu(Ui, &window);
  for (QMenu *menu : {Ui.Customize.data(), Ui.CustomizeSub.data()}) {
    if (!menu) continue;
    menu->clear();
    for (const auto &toggle : state.MenuToggles)
      if (toggle) menu->addAction(toggle);
    menu->addSeparator();
    menu->addAction(lock);
    menu->addAction(customize);
    // The remembered toolbar lasts exactly the popup that follows the right click.
    connect(menu, &QMenu::aboutToShow, this, [this] {
      if (fCustPopupCnt <= 0)
        fLastContextPopupObject = nullptr;
      else
        --fCustPopupCnt;
    });
  }
  for (const auto &bar : Ui.Toolbars) {
    if (!bar || !Ui.Customize) continue;
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu *menu = Ui.Customize;
    QToolBar *b = bar;
    connect(b, &QWidget::customContextMenuRequested, menu, [this, menu, b](const QPoint &At) {
      fLastContextPopupObject = b;
      fCustPopupCnt = 1;
      menu->popup(b->mapToGlobal(At));
    });
  }
}

void TGuiController::EnableCustomization(bool State) {
  fCustomizeEnabled = State;
  for (auto &[window, state] : fPlacement)
    if (state.CustomizeItem) state.CustomizeItem->setEnabled(State);
}

void TGuiController::ToolbarChanged(QToolBar &Bar) {
  // A window that is not shown (being opened or closed) moves nothing of the user's.
  if (fCreating || !Bar.parentWidget() || !Bar.parentWidget()->window()->isVisible()) return;
  // The toggle item follows the toolbar's visibility.
  for (const auto &w : fWindows) {
    const auto it = fPlacement.find(w->Window.data());
    if (it == fPlacement.end()) continue;
    for (std::size_t i = 0; i < w->Toolbars.size() && i < it->second.Toggles.size(); ++i)
      if (w->Toolbars[i] == &Bar && it->second.Toggles[i]) it->second.Toggles[i]->setChecked(!Bar.isHidden());
  }
  RecordToolbarPlacement(Bar);
}

void TGuiController::RecordToolbarPlacement(QToolBar &Bar) {
  if (fCreating || fCreationMode || !fManager) return;
  TWindowUi *ui = nullptr;
  for (const auto &w : fWindows)
    if (std::find(w->Toolbars.begin(), w->Toolbars.end(), &Bar) != w->Toolbars.end()) ui = w.get();
  const TTagRecord *tag = TagRecord(&Bar);
  if (!ui || !ui->Window || !tag || tag->Kind != tgBar || !tag->Entry) return;
  TLayoutCollection *lc = fManager->FindLayoutCollection(ui->LayoutCollectionId, false);
  if (!lc) return;
  const std::uint32_t type = tag->Entry->TypeId, id = tag->Entry->ItemId;
  TLayoutCollectionItem *item = nullptr;
  if (lc->IsDefault()) {
    // The first change of a window's bars makes the user's copy of its
    // collection; the toolbar is tagged with the copy's item from now on.
    lc = fManager->CreateLayoutCollection(ui->LayoutCollectionId);
    item = lc ? lc->FindItem(type, id) : nullptr;
    if (!item) return;
    TTagRecord again;
    again.Kind = tgBar;
    again.Entry = item;
    SetTagRecord(Bar, again);
  } else {
    item = lc->IsOwnerOf(tag->Entry) ? const_cast<TLayoutCollectionItem *>(tag->Entry) : lc->FindItem(type, id);
    if (!item) return;
  }
  item->Control =
      FormatToolbarPlacement(CurrentPlacement(*ui->Window, Bar, Bar.property("pellamLastDock").toString().toStdString()));
  // Placement changes restart the save timer; they are no save request of their own.
  fSaveTimer.start();
}

bool TGuiController::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::Move)
    if (auto *bar = qobject_cast<QToolBar *>(Watched)) ToolbarChanged(*bar);
  return QObject::eventFilter(Watched, Event);
}

void TGuiController::LoadUserConfig() {
  ::LoadUserConfig();
  if (!DefUserContexts().Theme.empty()) SetCurrentToolbarTheme(DefUserContexts().Theme);
  RecreateNow();
}
