#pragma once
// The GUI controller: builds the menu bar, toolbars, popup menus and
// shortcuts of a window from the layouts its layout collection names, as Qt
// widgets bound to the commands of the window's property collection. A
// bound action follows its property (enabled, visible, checked) and fires or
// sets it when used. The docks of a window are the toolbar areas of its
// QMainWindow ("TopDock", "LeftDock", "BottomDock", "RightDock") and the top
// area of a nested QMainWindow named "MsgInDock"; a layout collection entry
// places its toolbar with its placement text (uidef/model/toolbar_placements.h).

#include <QEvent>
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
#include "uidef/model/toolbar_placements.h"

class QAction;
class QComboBox;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class TActionBinding;
class TCanvas;
class TGlyphManager;
struct TGlyphRef;
struct TRect;
class TImageCache;
class TItemClient;
struct TLayoutCollectionItem;
class TSelectionGroupItem;
class TSelectionSingleItem;

// What the controller made an object for: the record of its tag.
enum TTagKind : std::uint8_t {
  tgNone = 0,
  tgBar = 1,             // a menu bar or toolbar: Entry
  tgBound = 2,           // a bound item or action: Link, made the window's
  tgPopup = 3,           // a popup menu or status bar: Layout
  tgToolbarToggle = 4,   // a toolbar's entry in the customisation menu: Toolbar
  tgCustomize = 5,       // the customise entry: Window
};
struct TTagRecord {
  TTagKind Kind = tgNone;
  const TLayoutCollectionItem *Entry = nullptr;
  std::shared_ptr<TPropertyLink> Link;
  const TPropertyLayout *Layout = nullptr;
  QPointer<QToolBar> Toolbar;
  QPointer<QMainWindow> Window;
};

class TGuiController : public QObject, public IUserInterfaceController {
  Q_OBJECT
public:
  // Clock: monotonic milliseconds for the accelerator search (the system's when empty).
  explicit TGuiController(TPropertyManager &Manager, std::function<std::uint64_t()> Clock = nullptr);
  ~TGuiController() override;

  // Builds the interface of Window from the layout collection LayoutCollectionId,
  // bound to Collection. A window that has its interface already keeps it.
  void ApplyLayoutCollection(QMainWindow &Window, TPropertyCollection &Collection, std::uint32_t LayoutCollectionId);
  // The same with every collection of the window (its own first) and the
  // window's category ("Main Form", "Address Book"...) with the categories of
  // the windows nested in it. Nothing is built for an unknown layout
  // collection. Rebuilds go category by category, in the order they came.
  void ApplyLayoutCollection(QMainWindow &Window, const std::vector<TPropertyCollection *> &Collections,
                             std::uint32_t LayoutCollectionId, const std::string &Category,
                             const std::vector<std::string> &Nested = {});
  // ReleaseInterface when Window's interface is of that layout collection.
  void ReleaseLayoutCollection(std::uint32_t LayoutCollectionId, QMainWindow &Window);
  // The live windows of a category, in the order they came.
  std::vector<QMainWindow *> CategoryWindows(const std::string &Category) const;
  // The same command of the first per-window collection of Window that owns
  // Property; Property itself when none does.
  TProperty *TranslateProperty(QMainWindow &Window, TProperty *Property) const;
  TPropertyCollection *FindPropertyCollection(QMainWindow &Window, std::uint32_t Id) const;
  // The categories nested in Window's, and the first live window of the
  // category at Index (nullptr when it has none).
  int NestedCount(QMainWindow &Window) const;
  // The layout collection Window's interface was built from (0 for none),
  // with the collections its commands come from (its own first).
  std::uint32_t WindowLayoutCollection(QMainWindow &Window, std::vector<TPropertyCollection *> *Collections) const;
  QMainWindow *NestedWindow(QMainWindow &Window, int Index) const;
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
  // How many times a menu level's accelerators were chosen.
  int AcceleratorRounds() const { return fAcceleratorRounds; }
  int BindingCount() const { return static_cast<int>(fBindings.size()); }

  // The largest time the accelerator search of one menu level may take.
  static constexpr std::uint32_t kAcceleratorThinkTime = 100;
  static constexpr int kRecreateDelay = 111;

  void PropertyCollectionReleased(TPropertyCollection *Collection) override;
  void RecreateUserInterfaceLater() override { TimedInterfaceRecreate(); }
  void PropertyManagerDestroyed() override;

  // The glyphs of the sort marks that list headers show while the controller
  // lives ("mlvSortDesc" and "mlvSortAsc" of the set "ListIcons"); without a
  // manager the headers draw their own arrows.
  void SetGlyphManager(TGlyphManager *Manager);
  // Draws sort mark Mark (0 descending, 1 ascending) at Rect's top left and
  // moves Rect 16 pixels to the right.
  void PaintSortMark(TCanvas &Canvas, TRect &Rect, std::uint8_t Mark);

  // Asks for the user definition file to be written 2000 ms from the last
  // request (WriteUserConfig does it); toolbar moves in the meantime are the
  // controller's own and not recorded.
  void SaveUserConfig();
  std::function<void()> WriteUserConfig;
  bool ConfigSavePending() const { return fConfigSavePending; }
  // True for 2000 ms after each build or save request, and from shutdown on.
  bool CreationMode() const { return fCreationMode; }
  void SetCreationMode() { fCreationMode = true; }
  static constexpr int kSaveDelay = 2000;
  static constexpr int kCreationPeriod = 2000;

  // Tags the object with Record until Qt frees the object.
  void SetTagRecord(QObject &Object, TTagRecord Record);
  // The record of an object's tag; nullptr for an object without one.
  const TTagRecord *TagRecord(const QObject *Object) const;
  int TagRecordCount() const { return static_cast<int>(fTags.size()); }

  // A status bar from layout LayoutId: a toolbar of menu captions in the
  // window's QStatusBar, made and freed with the window's interface (windows
  // make it when they get InterfaceBuiltEvent). nullptr when the window has
  // no interface or the layout does not exist.
  QToolBar *CreateStatusbar(QMainWindow &Window, std::uint32_t LayoutId);

private:
  struct TCapture {
    QPointer<QWidget> Control;
    QPointer<QWidget> OldParent;
    bool WasVisible = false;
  };
  struct TWindowUi {
    ~TWindowUi();
    QPointer<QMainWindow> Window;
    TPropertyCollection *Collection = nullptr;  // the window's own, first of DefCollections
    std::vector<TPropertyCollection *> DefCollections;  // given by the window
    std::vector<TPropertyCollection *> Collections;     // those a build uses
    std::uint32_t LayoutCollectionId = 0;
    std::string Category;
    std::vector<std::string> Nested;
    std::vector<QPointer<QObject>> Built;  // freed on release
    std::vector<QPointer<QToolBar>> Toolbars;
    std::map<std::string, QPointer<QMenu>> Popups;
    std::vector<TCapture> Captures;
    QPointer<QMenu> Customize;     // the docks' popup
    QPointer<QMenu> CustomizeSub;  // the same entries as a submenu of a menu
    std::vector<std::shared_ptr<TItemClient>> Clients;
    std::vector<std::unique_ptr<TSelectionGroupItem>> Groups;
    std::vector<std::unique_ptr<TSelectionSingleItem>> Singles;
    // The command each window-wide key stands for: the first item that
    // claims a key holds it, so that no key of the window is ambiguous.
    struct TKeyOwner {
      TProperty *Property = nullptr;
      std::uint32_t SubProperty = 0;
      int Value = 0;
      bool operator==(const TKeyOwner &) const = default;
    };
    std::map<QString, TKeyOwner> Keys;
  };
  // Status bars are toolbars inside the window's QStatusBar that show menu captions.
  enum TBuildTarget { btMenu, btToolbar, btStatusBar };

  TWindowUi *Find(const QMainWindow &Window) const;
  // Where a new window of Category goes: after the last of its category.
  std::vector<std::unique_ptr<TWindowUi>>::iterator CategoryEnd(const std::string &Category);
  static TProperty *Translate(const TWindowUi &Ui, TProperty *Property);
  void Build(TWindowUi &Ui);
  // Releases every window's interface and every binding.
  void ReleaseEverything();
  void BuildLevel(TWindowUi &Ui, TPropertyLayoutElement *First, QWidget &Target, TBuildTarget Kind, int Depth);
  void BuildShortcuts(TWindowUi &Ui, TPropertyLayout &Layout);
  // A window-wide action carrying the item's keys that no other placement of
  // the window has taken yet (nullptr when none is left); a key taken by
  // another command is logged as a fault of the definitions.
  QAction *AddWindowShortcuts(TWindowUi &Ui, TPropertyLayoutItem &Item, TProperty &Property);
  void MakePropertyItem(TWindowUi &Ui, TPropertyLayoutItem &Item, QWidget &Target, TBuildTarget Kind);
  // Adds Widget to a toolbar, or to a menu as a widget entry.
  void AddWidget(QWidget &Target, QWidget *Widget);
  // A client of Property for an item that is not an action.
  TItemClient &Watch(TWindowUi &Ui, TProperty &Property, std::function<void(TProperty &)> Show);
  void SetIcon(QAction &Action, const TGuiTag &Tag, TProperty *Property);
  QAction *MakeBoundAction(TWindowUi &Ui, TPropertyLayoutItem &Item, QObject &Parent, TBuildTarget Kind);
  TProperty *WindowProperty(TWindowUi &Ui, TPropertyLayoutItem &Item) const;
  void Bind(QAction &Action, TProperty &Property, const TPropertyLink &Link);
  // Menu's accelerators now when it is visible, else when it next shows.
  void GiveAccelerators(QWidget &Menu);
  void ChooseAccelerators(QWidget &Menu);
  void UpdateContainerVisibility(QMenu &Menu);
  QMenu *CustomizeMenu(TWindowUi &Ui, QWidget *Parent);

  // ---- Toolbar placement, the customisation menu and locking (toolbar_placement.cpp) ----
public:
  // The lock items carry these tags (property "pellamTag"); a visited one carries the second.
  static constexpr int kLockItemTag = 11233, kLockItemVisitedTag = 11244;
  // The customise items are enabled while State is set.
  void EnableCustomization(bool State);
  bool CustomizationEnabled() const { return fCustomizeEnabled; }
  // Compiles the user's definition file again (after a restore) and makes
  // every window's interface again; the user's theme is applied.
  void LoadUserConfig();
  // Whether the save timer runs (a save request or a recorded placement).
  bool SaveTimerActive() const { return fSaveTimer.isActive(); }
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
  void ToolbarChanged(QToolBar &Bar);
  struct TPlacementState {
    std::vector<QPointer<QAction>> Toggles;      // the toolbars' toggle items, by toolbar
    std::vector<QPointer<QAction>> MenuToggles;  // the same in the order of the layout collection
    QPointer<QAction> LockItem;
    QPointer<QAction> CustomizeItem;
  };
  std::map<const QMainWindow *, TPlacementState> fPlacement;
  bool fCustomizeEnabled = true;
  bool fCreating = false;  // set while toolbars are made: their events record nothing
  QPointer<QToolBar> fLastContextPopupObject;
  int fCustPopupCnt = 0;
  // ---- end of toolbar placement ----

  TPropertyManager *fManager;  // nullptr once the manager is gone
  std::function<std::uint64_t()> fClock;
  std::vector<std::unique_ptr<TWindowUi>> fWindows;  // grouped by category
  std::vector<std::string> fCategories;              // in the order they came
  std::map<QAction *, std::shared_ptr<TActionBinding>> fBindings;
  TImageCache *fMenuImages = nullptr;
  TImageCache *fToolbarImages = nullptr;
  QTimer fRecreateTimer;
  bool fInMenuBar = false;  // the items being built belong to a menu bar
  bool fLock = false;  // set while an item writes to its property: the item's own echo is ignored
  int fBuildCount = 0;
  int fAcceleratorRounds = 0;

  // Runs Write with the echo guard set, lifted again even when Write throws.
  void WriteLocked(const std::function<void()> &Write);
  void AddUnresolvedEntry(QWidget &Target, const TPropertyLayoutElement &Element);
  void ConnectComboContainer(TWindowUi &Ui, TPropertyLayoutItem &Item, QToolButton &Button);
  void AddCaptureLabel(TPropertyLayoutItem &Item, QToolBar &Bar);
  void PresentAgain(QAction &Action, TProperty &Property, TBuildTarget Kind, const TGuiTag &ItemTag);
  void WatchGroup(TWindowUi &Ui, TProperty &Property, bool NoCheck, QWidget &Target, TBuildTarget Kind);
  void TagBound(TWindowUi &Ui, QObject &Object, const std::shared_ptr<TPropertyLink> &Link);
  QComboBox &MakeFontCombo(TWindowUi &Ui, TProperty &Property, std::uint32_t Sid, const TGuiTag &Tag, QWidget &Target);
  void ConnectPopupTrigger(TWindowUi &Ui, TPropertyLayoutItem &Item, QMenu &Submenu);
  void TellInterfaceBuilt(QMainWindow &Window);
  void SetUpWorkerTimers();
  void EndWorkerTimers();
  void StartCreationPeriod();
  void SaveTimerFired();
  TGlyphManager *fGlyphs = nullptr;
  const TGlyphRef *fSortRef[2] = {nullptr, nullptr};  // made on first use
  QTimer fSaveTimer;      // writes the user definition file
  QTimer fCreationTimer;  // ends the creation period
  std::map<const QObject *, TTagRecord> fTags;
  struct TLocalLink {
    std::weak_ptr<TPropertyLink> Source, Local;
  };
  std::map<std::pair<const TPropertyLink *, int>, TLocalLink> fLocalLinks;  // by link and collection serial
  bool fConfigSavePending = false;
  bool fCreationMode = false;
};

// The event a window gets, synchronously, at the end of every build of its
// interface: windows refresh their command states and attach their own
// handlers (and make their status bars) on it.
QEvent::Type InterfaceBuiltEvent();

// The controller of the program, made by the start-up step "InitializeTBXProps".
TGuiController *GuiController();
// The start-up's steps that make the program's controller (once, with the
// glyph caches of the menus and toolbars) and free it again.
void InitializeTBXProps();
void FinalizeTBXProps();
// What the customise item of a window does when its controller's
// CustomizeRequested is not set; the customisation dialogs fill it.
std::function<void(QMainWindow &Window, std::uint32_t ItemId)> &CustomizeHandler();

// Locking of a form's toolbars: the first dock of Form decides whether they
// are locked (a form without docks is not); setting it locks or frees every
// dock of the form. The docks are the form's own toolbar areas (a main
// window) and the nested main windows it holds ("MsgInDock").
bool AreToolbarsLocked(QWidget &Form);
void SetToolbarsLocked(QWidget &Form, bool Locked);
// Checks every lock item of Component and what it holds as the locked state of Component.
void UpdateLockToolbarsChecks(QObject &Component);
