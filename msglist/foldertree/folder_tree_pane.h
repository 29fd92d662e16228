#pragma once
// The folder tree pane without its widgets: the folder sets of one window
// under a tab strip, the tree of the active set, the row focus handed to the
// owning window, the path of the focused row, and the repaints and refreshes
// that counter and colour changes cause. The Qt frame (msglist/ui/) embeds
// one of these over its tree control's core and its strip's core and
// forwards their events; other threads reach the pane only through posted
// messages to its message target.
//
// The registry of folder tree owners lives here too: every pane (and any
// other window that shows folder sets) registers under an id, and the model
// repaints a folder's row in all of them through InvalidateFolderInAllFrames.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widgets/treeview/xtv_view_core.h"
#include "msglist/foldertree/folder_sets.h"
#include "uidef/model/collections.h"
#include "foundation/posted_objects.h"
#include "platform/message_loop.h"

class TMailFolder;
class TMxVistaTabSetCore;
class TPropertyCollection;
class TUser;
class TFolderTreePane;

// Messages of the pane's target.
namespace fldmsg {
constexpr std::uint32_t Refill = 3051;        // (re)starts the refill timer
constexpr std::uint32_t RethinkTabs = 3164;   // tab list again, strip rebuilt when the sets were reloaded
constexpr std::uint32_t Repaint = 3165;       // (re)starts the repaint timer at 500 ms
constexpr std::uint32_t ForceFocus = 3167;    // L: the object to focus, reported as forced
constexpr std::uint32_t ObjectsDeleted = 3168;
constexpr std::uint32_t Applicant = 3169;     // Object: a TFldTreeApplicant for the active set
constexpr std::uint32_t Watcher = 3170;       // W 1: unread changes; W 6: colour group (new, old)
constexpr std::uint32_t TabLeft = 3171;       // L: the set just left
constexpr std::uint32_t DeleteSet = 3172;     // L: a set of the collection
constexpr std::uint32_t InvalidateFolder = 3179;  // W 1: L is an account, not a folder
}  // namespace fldmsg
// Timers of the pane's target.
constexpr WPARAM kFldRedrawTimer = 46, kFldRefillTimer = 47, kFldCheckUnreadTimer = 48;

// The owner's focus callback: AItem is the focused row (nullptr for none);
// Forced when the owner asked for exactly this object with message 3167.
using TFolderTreeFocusEvent = std::function<void(TFolderTreePane *Sender, TFolderTreeItem *AItem, bool Forced)>;

// A list of objects handed over by message 3168.
class TFldObjectList : public TObject {
public:
  std::vector<TObject *> Items;
};
// Message 3170 hands over the new and the old colour group as a TSentDoubleInt.

// The registry of folder tree owners. Main thread, except that
// InvalidateFolderInAllFrames may be called from any thread.
void RegisterFolderTreeOwner(TObject *AObject, std::int32_t &ID);
void UnregisterFolderTreeOwner(TObject *AObject);
void UnregisterFolderTreeOwnerByID(std::int32_t ID);
void InvalidateFolderInAllFrames(TMailFolder *AFolder);
// Repaints the account's row in every folder tree (its counts are its folders' sums); any thread.
void InvalidateAccountInAllFrames(TUser *AUser);
void GetAllFolderFrames(std::vector<TFolderTreePane *> &L);
HWND FolderTreeOwnerHandle(std::int32_t ID);
TFolderTreePane *FolderFrameByID(std::int32_t ID);
void RebuildAllFolderTrees();
// Frees and reopens the folder tab store over the same file, then every pane reloads its sets.
void ReopenFolderTabStore();
// The one open tab store (nullptr until the first Setup).
TTabHandlerStorage *FolderTabStore();
// Closes the store (shutdown, tests).
void CloseFolderTabStore();
// The folder the tab store's file is in: the default mail directory unless set (tests).
void SetFolderTabStoreDir(const std::u16string &Dir);

class TFolderTreePane : public TObject {
public:
  // ATree and ATabs are the cores of the frame's tree control and tab strip;
  // both outlive the pane.
  TFolderTreePane(TXTreeViewCore &ATree, TMxVistaTabSetCore &ATabs);
  ~TFolderTreePane() override;
  TFolderTreePane(const TFolderTreePane &) = delete;
  TFolderTreePane &operator=(const TFolderTreePane &) = delete;

  HWND Handle() const { return fhWnd; }
  std::int32_t TreeID() const { return fTreeID; }
  TXTreeViewCore &Tree() { return fTree; }
  TXTVNodes &Nodes() { return *fTree.Nodes(); }
  TFldTreeColumns *Columns() { return dynamic_cast<TFldTreeColumns *>(fTree.Columns()); }
  TFolderSetCollection *Sets() { return FSets.get(); }
  // The notifiers of the sets, made once when the pane is set up.
  const std::vector<std::unique_ptr<TFldTabNotifier>> &Notifiers() const { return fNotifiers; }

  // Binds the pane to a form name: loads its sets and activates the all-folders set.
  // The tree's columns are a TFldTreeColumns (made here when the tree has other ones).
  void Setup(std::u16string &AFormName);
  // Reloads the sets from the store.
  void ResetSets();
  void RegisterPopup(std::int32_t Id, void *APopup) { fPopups[Id] = APopup; }
  // The popup the tree shows for the active set.
  void *TreePopup() const { return fTreePopup; }
  void SetPropertyCollection(TPropertyCollection *Value);
  TPropertyCollection *PropertyCollection() const { return fPropCol; }
  // The message list pane's commands (set by the owner).
  TPropertyCollection *fMPropCol = nullptr;
  TFolderTreeFocusEvent fOnTreeFocus;

  void Refill(bool ForceFocus, TObject *FocusOn, std::u16string FocusPath);
  void RebuildTree(bool RethinkNeeded = true);
  void Clear();
  // Repaints the folder's row; from another thread it posts message 3179.
  void InvalidateFolder(TMailFolder *AFolder);
  // Repaints the account's row; from another thread it posts message 3179 too.
  void InvalidateAccount(TUser *AUser);
  // A repaint of the whole tree 100 ms after the last request.
  void InvalidateFolders();
  // Whether that repaint is waiting for its time.
  bool FoldersRepaintPending() const { return fFoldersTicking; }

  // The node showing O (greater than 0 when found).
  std::int32_t FindData(TObject *O);
  bool SetSelectedDataEx(TObject *O, bool Centre, bool JumpOnTabs);
  TObject *SelectedObject();
  void SetSelectedObject(TObject *O) { SetSelectedDataEx(O, false, false); }
  // "\\Account" for an account row, the folder's searchable path for a folder row.
  std::u16string SelectedItemPath();
  void SetSelectedItemPath(const std::u16string &P);
  TMailFolder *CurrentFolder();
  bool ShowTabs() const { return fShowTabs; }
  void SetShowTabs(bool V);

  void HandleCommand(std::uint32_t Cmd);
  TFolderMoveDirections MoveDirections();
  void MoveFolder(TFolderMoveDirection Direction);
  void SwitchToTabByID(std::uint32_t Id);
  bool SelectTabByTag(std::int32_t Tag);
  TFldTabHandler *ActiveTab() const { return fActiveTab; }
  void SetActiveTab(TFldTabHandler *H);
  void HideCurrentTab();
  // "Configure Folder Sets" for this pane, through ConfigureSetsDialog (true on OK).
  void ConfigureSets();
  std::function<bool(TFolderTreePane *)> ConfigureSetsDialog;
  // Makes a favourite set; NewFavouriteSetDialog edits its name (and may refuse).
  void NewFavouriteSet();
  std::function<bool(TFolderTreePane *, TFavouriteFolderHandler &Set, std::u16string &Name)> NewFavouriteSetDialog;
  // The default name of a new favourite set.
  std::u16string NewFavouriteSetName();
  void StoreTabs();
  void UserDeleted(TUser *U);
  void RethinkTabs();
  void RethinkColourGroups();
  void LanguageChanged();

  // Events of the tree and the strip, forwarded by the frame.
  void FolderTabsChange(int NewTab, bool &AllowChange);
  void FolderTabsTabClosing(int TabIndex, bool &Allow);
  // The focus event: tells the owner of the row AData (nullptr for none).
  void TreeFocusItem(TObject *AData);
  // The tree control's notice that its focused row settled: the focus event,
  // unless the row shows the object reported last (a refill or a forced
  // click told of it already).
  void TreeFocusNotice(TObject *AData);
  void TreeItemClick(std::int32_t Item, int Column);
  // A header click: with the all-folders set the sort dialog takes it (AllowSort off).
  void TreeHeaderClick(std::int32_t Idx, bool &AllowSort);
  std::function<bool(TFolderTreePane *, TObject *Focused, int SortBy)> SortFoldersDialog;
  // A right click on the header: the columns dialog gets the current columns
  // (id, width) and the set's available ones, and with sets that may keep
  // columns of their own the state of that choice (value 807), which it may
  // change. On OK the columns become the checked entries in order.
  struct TColumnChoice {
    std::int32_t Id = 0, Width = 0;
    bool Checked = false;
  };
  void TreeHeaderRightClick();
  // Rules of the owning window: a collapsed row's account or folder, whether
  // a drag of files may drop (FromOwnList: rows of the program's own message
  // list), and files dropped on a row (Target: its account or folder, or
  // nullptr below the rows).
  void TreeCollapsed(TObject *AData);
  bool TreeFilesDragOver(bool FromOwnList);
  void TreeFilesDropped(const std::vector<std::u16string> &Files, std::int32_t TargetNode);
  // Drops onto the tree (msglist/foldertree/folder_drops.h has the rules).
  // A row of this tree dragged over the node Target (DropIn: Ctrl held):
  // the active set may drag and drop it there.
  bool TreeRowDragOver(std::int32_t Target, bool DropIn);
  // The drop of the focused row on Target through the active set.
  void TreeRowDropped(std::int32_t Target, bool DropIn);
  // A row of this tree over a tab of the strip (-1 for none): a favourite set
  // that does not hold the row's object; Drop adds it.
  bool TreeRowOverTab(int TabIndex);
  bool TreeRowDroppedOnTab(int TabIndex);
  std::function<void(TFolderTreePane *, TObject *Data)> OnItemCollapsed;
  std::function<bool(TFolderTreePane *, bool FromOwnList)> OnFilesDragOver;
  std::function<void(TFolderTreePane *, const std::vector<std::u16string> &Files, TObject *Target)> OnFilesDropped;
  std::function<bool(TFolderTreePane *, std::vector<TColumnChoice> &Columns, const std::vector<std::int32_t> &Available,
                     bool ShowOwnColumns, bool &OwnColumns)>
      ConfigureColumnsDialog;
  // The tree's columns become the checked entries (the name column alone when none is).
  void ApplyColumns(const std::vector<TColumnChoice> &Columns);
  // The pointer is over Node (0 or less for none): the hint follows its folder.
  void TreeMouseMove(std::int32_t Node);
  void TreeDblClick();
  // The tree's hint text.
  const std::u16string &Hint() const { return fHint; }

  // What the frame does on the pane's behalf.
  std::function<void()> OnRepaint;                 // the whole tree
  std::function<void(int Row)> OnRepaintRow;       // one visible row
  std::function<void()> OnTabsChanged;             // the strip's tabs or selection changed
  std::function<void(const std::u16string &)> OnHintChanged;
  std::function<void(void *Popup)> OnTreePopupChanged;

  // The window came up: a pending repaint is dropped, the strip is rebuilt
  // when the sets were reloaded, and the focused row is centred.
  void WindowCreated();
  // The menu entries of the visible sets (provider "FldTabsToSwitch"), one
  // per set with its store id as the value; the owner registers it.
  TDynamicItemProviderRef FolderTabsProvider() const { return fFolderTabs; }

  // The unread set's refresh (timer 48).
  void CheckUnreadTab();
  void ColourGroupTabsChanged(std::int32_t NewId, std::int32_t OldId);
  void RebuildTabStrip();

private:
  LRESULT WndProc(TWindowMessage &M);
  void Timer(WPARAM Id, std::uint32_t Ms);
  void StopTimer(WPARAM Id);
  void UpdateTreePopup();
  void SetTabIndex(int Index);
  void SortKeysChanged(const TXTIntegerArray &NewKeys);
  void FocusedRowChanged(TObject *Remembered);
  void RepaintAll();
  int PreviousTabIndex();
  void FavouriteSetChanged(TFldTabHandler *Sender, int Event);

  TXTreeViewCore &fTree;
  TMxVistaTabSetCore &fTabs;
  HWND fhWnd = 0;
  bool fFoldersTicking = false;
  std::int32_t fFldFavSetWatchID = 0, fUnreadWatchID = 0, fReadWatchID = 0, fColorWatchID = 0;
  std::int32_t fTreeID = 0;
  bool InSetColumns = false;
  TFldTabHandler *fActiveTab = nullptr;
  std::map<std::int32_t, void *> fPopups;
  void *fTreePopup = nullptr;
  TObject *fForcedFocus = nullptr;
  TObject *fLastFocusObject = nullptr;
  int fCanChangeTab = 0;
  TPropertyCollection *fPropCol = nullptr;
  bool fSetChanged = false;
  TMailFolder *FLastHintFolder = nullptr;
  bool fHintShown = false;
  TMailFolder *fCheckFolder = nullptr;
  std::u16string fFormName;
  std::unique_ptr<TFolderSetCollection> FSets;
  bool fShowTabs = true;
  std::u16string fHint;
  TDynamicItemProviderRef fFolderTabs;
  std::vector<std::unique_ptr<TFldTabNotifier>> fNotifiers;
};
