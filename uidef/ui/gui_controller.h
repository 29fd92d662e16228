#pragma once
// The GUI controller: builds the menu bar, toolbars, popup menus and
// shortcuts of a window from the layouts its layout collection names, as Qt
// widgets bound to the commands of the window's property collection. A
// bound action follows its property (enabled, visible, checked) and fires or
// sets it when used. The docks of a window are the toolbar areas of its
// QMainWindow ("TopDock", "LeftDock", "BottomDock", "RightDock") and the top
// area of a nested QMainWindow named "MsgInDock"; a layout collection entry
// places its toolbar with its placement text (uidef/model/toolbar_placements.h).

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uidef/model/property_manager.h"

class QAction;
class QEvent;
class QComboBox;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;
class TActionBinding;
class TImageCache;
class TItemClient;
class TSelectionGroupItem;
class TSelectionSingleItem;

class TGuiController : public QObject, public IUserInterfaceController {
  Q_OBJECT
public:
  // Clock: monotonic milliseconds for the accelerator search (the system's when empty).
  explicit TGuiController(TPropertyManager &Manager, std::function<std::uint64_t()> Clock = nullptr);
  ~TGuiController() override;

  // Builds the interface of Window from the layout collection LayoutCollectionId,
  // bound to Collection. A window that has its interface already keeps it.
  void ApplyLayoutCollection(QMainWindow &Window, TPropertyCollection &Collection, std::uint32_t LayoutCollectionId);
  // Removes what the controller built for Window; captured controls go back.
  void ReleaseInterface(QMainWindow &Window);
  // Rebuilds every window's interface once, 111 ms after the first request.
  void TimedInterfaceRecreate();
  void RecreateNow();

  // What was built for a window (nullptr or empty when nothing).
  QMenu *Popup(QMainWindow &Window, const std::string &Control) const;
  QMenu *CustomizePopup(QMainWindow &Window) const;
  QMenu *CustomizeSubmenu(QMainWindow &Window) const;
  // The text a selection combo accepted: an entry of that text selects its
  // value, else the property judges the text (a rejected one shows the current value).
  static void AcceptComboText(QComboBox &Combo, TProperty &Property);
  std::vector<QToolBar *> Toolbars(QMainWindow &Window) const;
  // The glyph caches of menus and toolbars (not owned; nullptr: no images).
  // Every glyph is rendered into both at once, so a toolbar button and its
  // menu twin have one index in both lists.
  void SetImageCaches(TImageCache *Menu, TImageCache *Toolbar);
  // The glyph's index in both caches; -1 without caches or glyph.
  int ImageIndexOf(std::uint32_t GlyphId);
  int BuildCount() const { return fBuildCount; }
  int BindingCount() const { return static_cast<int>(fBindings.size()); }

  // The largest time the accelerator search of one menu level may take.
  static constexpr std::uint32_t kAcceleratorThinkTime = 100;
  static constexpr int kRecreateDelay = 111;

  void PropertyCollectionReleased(TPropertyCollection *Collection) override;
  void RecreateUserInterfaceLater() override { TimedInterfaceRecreate(); }
  void PropertyManagerDestroyed() override;

private:
  struct TCapture {
    QPointer<QWidget> Control;
    QPointer<QWidget> OldParent;
    bool WasVisible = false;
  };
  struct TWindowUi {
    ~TWindowUi();
    QPointer<QMainWindow> Window;
    TPropertyCollection *Collection = nullptr;
    std::uint32_t LayoutCollectionId = 0;
    std::vector<QPointer<QObject>> Built;  // freed on release
    std::vector<QPointer<QToolBar>> Toolbars;
    std::map<std::string, QPointer<QMenu>> Popups;
    std::vector<TCapture> Captures;
    QPointer<QMenu> Customize;     // the docks' popup
    QPointer<QMenu> CustomizeSub;  // the same entries as a submenu of a menu
    std::vector<std::shared_ptr<TItemClient>> Clients;
    std::vector<std::unique_ptr<TSelectionGroupItem>> Groups;
    std::vector<std::unique_ptr<TSelectionSingleItem>> Singles;
  };
  enum TBuildTarget { btMenu, btToolbar };

  TWindowUi *Find(const QMainWindow &Window) const;
  void Build(TWindowUi &Ui);
  // Releases every window's interface and every binding.
  void ReleaseEverything();
  void BuildLevel(TWindowUi &Ui, TPropertyLayoutElement *First, QWidget &Target, TBuildTarget Kind, int Depth);
  void BuildShortcuts(TWindowUi &Ui, TPropertyLayout &Layout);
  void MakePropertyItem(TWindowUi &Ui, TPropertyLayoutItem &Item, QWidget &Target, TBuildTarget Kind);
  // Adds Widget to a toolbar, or to a menu as a widget entry.
  void AddWidget(QWidget &Target, QWidget *Widget);
  // A client of Property for an item that is not an action.
  TItemClient &Watch(TWindowUi &Ui, TProperty &Property, std::function<void(TProperty &)> Show);
  void SetIcon(QAction &Action, const TGuiTag &Tag, TProperty *Property);
  QAction *MakeBoundAction(TWindowUi &Ui, TPropertyLayoutItem &Item, QObject &Parent, bool ForMenu);
  TProperty *WindowProperty(TWindowUi &Ui, TPropertyLayoutItem &Item) const;
  void Bind(QAction &Action, TProperty &Property, const TPropertyLink &Link);
  void GiveAccelerators(QWidget &Menu);
  void UpdateContainerVisibility(QMenu &Menu);
  QMenu *CustomizeMenu(TWindowUi &Ui, QWidget *Parent);

  // ---- Toolbar placement, the customisation menu and locking (toolbar_placement.cpp) ----
public:
  // The lock items carry these tags (property "pellamTag"); a visited one carries the second.
  static constexpr int kLockItemTag = 11233, kLockItemVisitedTag = 11244;
  // Placement changes are recorded only this long after a build.
  static constexpr std::uint64_t kCreationPeriod = 2000;
  static constexpr int kSaveDelay = 2000;
  // The customise items are enabled while State is set.
  void EnableCustomization(bool State);
  bool CustomizationEnabled() const { return fCustomizeEnabled; }
  // The user's definition file is written kSaveDelay ms after the last request.
  void SaveUserConfig();
  // Compiles the user's definition file again (after a restore): every
  // window's interface is released first and made again afterwards, and
  // the user's theme is applied.
  void LoadUserConfig();
  bool SavePending() const { return fSaveTimer.isActive(); }
  // The customise item was chosen: the window and the layout-collection item
  // of the toolbar right-clicked just before (0 when none).
  std::function<void(QMainWindow &Window, std::uint32_t ItemId)> CustomizeRequested;
  // Records where Bar is now, as a move of the user would (tests).
  void RecordToolbarPlacement(QToolBar &Bar);
  // Moves of the toolbars.
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  struct TBarEntry {
    const TLayoutCollectionItem *Entry;
    TPropertyLayout *Layout;
  };
  // Makes the menu bars placed in docks and the toolbars of a window, places
  // them from their placement texts and fills the customisation menus.
  void PlaceToolbars(TWindowUi &Ui, std::vector<TBarEntry> &Bars, bool HasMenuBar);
  void FillCustomizeMenus(TWindowUi &Ui);
  // Releases every window's interface, runs Between (when set) and makes them again.
  void RecreateAround(const std::function<void()> &Between);
  void ToolbarChanged(QToolBar &Bar);
  void FlushPendingSave();
  struct TPlacementState {
    std::uint64_t BuiltAt = 0;
    std::vector<QPointer<QAction>> Toggles;      // the toolbars' toggle items, by toolbar
    std::vector<QPointer<QAction>> MenuToggles;  // the same in the order of the layout collection
    QPointer<QAction> LockItem;
    QPointer<QAction> CustomizeItem;
  };
  std::map<const QMainWindow *, TPlacementState> fPlacement;
  QTimer fSaveTimer;
  bool fSaveTimerReady = false;
  bool fCustomizeEnabled = true;
  bool fCreating = false;  // set while toolbars are made: their events record nothing
  QPointer<QToolBar> fLastContextPopupObject;
  int fCustPopupCnt = 0;
  // ---- end of toolbar placement ----

  TPropertyManager *fManager;  // nullptr once the manager is gone
  std::function<std::uint64_t()> fClock;
  std::vector<std::unique_ptr<TWindowUi>> fWindows;
  std::map<QAction *, std::shared_ptr<TActionBinding>> fBindings;
  TImageCache *fMenuImages = nullptr;
  TImageCache *fToolbarImages = nullptr;
  QTimer fRecreateTimer;
  bool fInMenuBar = false;  // the items being built belong to a menu bar
  bool fLock = false;  // set while an item writes to its property: the item's own echo is ignored
  int fBuildCount = 0;
};

// The controller of the program, made by the start-up step "InitializeTBXProps".
TGuiController *GuiController();

// Locking of a form's toolbars: the first dock of Form decides whether they
// are locked (a form without docks is not); setting it locks or frees every
// dock of the form. The docks are the form's own toolbar areas (a main
// window) and the nested main windows it holds ("MsgInDock").
bool AreToolbarsLocked(QWidget &Form);
void SetToolbarsLocked(QWidget &Form, bool Locked);
// Checks every lock item of Component and what it holds as the locked state of Component.
void UpdateLockToolbarsChecks(QObject &Component);
