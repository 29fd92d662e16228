#pragma once
// Folder sets: what the folder tree pane shows under one of its tabs, with
// the set's stored column layout and sort keys. The sets of one window form
// are ordered by a stored collection named by the form, which also keeps the
// sets the user hid; every collection and set of the process lives in one
// store file ("FolderTabs.CDB", "FolderTabs.EDB" when encrypted).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "config/data_store.h"
#include "model/folder.h"
#include "platform/message_loop.h"
#include "widgets/treeview/xtv_columns.h"
#include "msglist/foldertree/folder_tree_fillers.h"
#include "msglist/foldertree/folder_tree_rows.h"

// Values of a set.
namespace fsetv {
constexpr std::int32_t ColumnCount = 802;
constexpr std::int32_t SortCount = 803;
constexpr std::int32_t CustomSortCount = 804;
constexpr std::int32_t OwnColumns = 807;
constexpr std::int32_t ColumnsGrabbed = 808;
constexpr std::int32_t GroupHandle = 809;
constexpr std::int32_t FocusedPath = 812;
constexpr std::int32_t ColumnId = 100200;     // + i
constexpr std::int32_t ColumnWidth = 101200;  // + i
constexpr std::int32_t SortKey = 102200;      // + i
constexpr std::int32_t CustomSortUID1 = 1032000;  // + i
constexpr std::int32_t CustomSortUID2 = 2032000;  // + i
// Of a collection.
constexpr std::int32_t FormName = 810;
constexpr std::int32_t SetCount = 811;
constexpr std::int32_t HiddenCount = 814;
constexpr std::int32_t SetId = 3032000;     // + i
constexpr std::int32_t HiddenId = 8032000;  // + i
}  // namespace fsetv

// Kind words of the stored records.
enum : std::uint32_t {
  fskAllFolders = 0x22100,
  fskColorFolders = 0x22200,
  fskVirtualFolders = 0x22300,
  fskAddrHistory = 0x22400,
  fskFavourites = 0x22500,
  fskUnreadFolders = 0x22600,
  fskCollection = 0x22700,
};

enum TFolderMoveDirection : std::uint8_t { fmdUp, fmdDown, fmdInside, fmdOutside, fmdDrop };
using TFolderMoveDirections = std::uint8_t;  // bit 1 << direction

class TUser;
class TPropertyCollection;
class TFldTabHandler;

// Values of a tab description (GetTabInfo), read by the folder selector.
namespace ftabinfo {
constexpr std::int32_t Kind = 1201;        // 0 all, 1 virtual, 2 unread, 3 colour group, 4 favourites
constexpr std::int32_t FolderCount = 1203;
constexpr std::int32_t GroupID = 1505;
constexpr std::int32_t ListName = 1506;
constexpr std::int32_t Folder = 140000;    // + i: the folders of a favourite set
}  // namespace ftabinfo

// Tells one pane of the changes of a set; the set's kind makes it
// (CreateNotificator). Frame is the pane it serves (an opaque window object).
class TFldTabNotifier : public TObject {
public:
  virtual void RegisterNotificators(TObject *AFrame) { Frame = AFrame; }
  virtual void UnregisterNotificators() {}
  virtual void TabChanged(TFldTabHandler *, TFldTabHandler *) {}
  // The window of Frame, 0 without a frame or before its window exists.
  HWND FrameHandle() const;
  TObject *Frame = nullptr;
};
class TFldTabUnreadNotifier : public TFldTabNotifier {};
class TFldTabColorNotifier : public TFldTabNotifier {};
// Binds no frame, so its FrameHandle stays 0.
class TFldTabVirtualNotifier : public TFldTabNotifier {
public:
  void RegisterNotificators(TObject *) override {}
};
// Work computed elsewhere for a tree, posted to the pane (message 3169) and
// applied there with the pane's tree and active set.
class TFldTreeApplicant : public TObject {
public:
  virtual void Apply(TXTVNodes &, TFldTabHandler *) {}
};

class TFldTabHandler : public TStoredDC {
public:
  const char *ClassName() const override { return "TFldTabHandler"; }

  // The stored layout; ids and widths outside the stored range give -1 and 0.
  // The stored column count (0 when the stored value is not a number).
  std::int32_t ColumnCount();
  std::int32_t GetColumnID(std::int32_t Idx);
  std::int32_t GetColumnWidth(std::int32_t Idx);
  TXTIntegerArray Sorting();
  void SetSorting(const TXTIntegerArray &Keys);
  // The stored order of folders by their identifier pairs (values 804 and
  // the pairs); a count past the stored pairs is cut to them.
  std::vector<TFldUIDRecord> CustomFolderSorting();
  void SetCustomFolderSorting(const std::vector<TFldUIDRecord> &Pairs);
  bool ColumnsGrabbed() { return ColumnHolder().GetBool(fsetv::ColumnsGrabbed); }
  // Where the column layout and sort keys live: the set itself here.
  virtual TDataContainer &ColumnHolder() { return *this; }

  virtual bool TracksObject(TObject *) { return true; }
  virtual std::u16string Name() { return {}; }
  virtual std::u16string DisplayName();
  virtual std::u16string Handle() { return {}; }
  virtual bool IsValid() { return true; }
  virtual std::int32_t Tag() { return 0; }
  virtual void FillFolders(TXTVNodes &, std::int32_t) {}
  virtual bool HasItems() { return true; }
  virtual bool CanHide() { return true; }
  // Rows may be dragged within the tree.
  virtual bool CanDrag() { return false; }
  virtual bool CanDrop(TXTVNodes &, std::int32_t, std::int32_t, bool) { return false; }
  // Header clicks sort the set; a third click on the same header shows it unsorted when allowed.
  virtual bool CanSort() { return true; }
  virtual bool ThirdColumnClickUnsort() { return false; }
  // The set may keep columns of its own instead of the collection's.
  virtual bool HasExternalColumns() { return false; }
  // The columns the user may choose from.
  virtual std::vector<std::int32_t> GetAvailableColumns() { return {1, 10, 2, 3, 9, 25, 26, 62, 29, 30}; }
  // The popup id of the tree while the set is active.
  virtual std::int32_t GetDefaultPopupIndex() { return 11; }
  // Writes the set's description into an empty container (kinds only).
  virtual void GetTabInfo(TDataContainer &) {}
  // A notifier for each pane, or nullptr.
  virtual std::unique_ptr<TFldTabNotifier> CreateNotificator() { return nullptr; }
  // The tab became active, or was left (before TabReleased).
  virtual void Activated(TPropertyCollection *) {}
  virtual void Deactivated(TPropertyCollection *) {}
  // A command on a row: the row's own HandleCommand.
  virtual void HandleCommand(TObject *AData, std::uint32_t Cmd, std::int32_t ARcptID);
  virtual void RescanNow() {}
  // Enables (and, for some, shows) the window's and the message list's
  // commands by the focused row's command flags (AItem may be nullptr).
  virtual void ItemFocused(TFolderTreeItem *AItem, TPropertyCollection *PropCol, TPropertyCollection *MPropCol);
  virtual TFolderMoveDirections CanMove(TXTVNodes &, std::int32_t) { return 0; }
  virtual bool MoveItem(TXTVNodes &, std::int32_t, TFolderMoveDirection, std::int32_t) { return false; }
  virtual void DropItem(TXTVNodes &, std::int32_t, std::int32_t, bool, std::int32_t) {}
  // An account was removed: the tree follows.
  virtual void UserDeleted(TUser *, TXTVNodes &T, std::int32_t ARcptID) { FillFolders(T, ARcptID); }
  void NeedRescan() { fNeedRescan = true; }
  // The tab was left: a requested rescan runs now.
  virtual void TabReleased();

  // The tree's columns from the stored layout, or the default ones.
  virtual void SetupColumns(TXTVColumns &T);
  virtual void SetDefaultColumns(TXTVColumns &T);
  virtual void GrabColumnState(TXTVColumns &T);
  // Removes the first node that shows O (when the set tracks O), freeing its row.
  virtual void ObjectDeleted(TXTVNodes &T, TObject *O);
  // Frees every row and removes all nodes.
  virtual void Clear(TXTVNodes &T) { ClearFolderTree(T); }

  TObject *SObject = nullptr;
  std::int32_t SNode = 0;

protected:
  // T's columns become Cols (id, width), and the set keeps the layout.
  void SetColumns(TXTVColumns &T, std::initializer_list<std::pair<std::int32_t, std::int32_t>> Cols);
  bool fNeedRescan = false;
};

class TAllFoldersHandler : public TFldTabHandler {
public:
  const char *ClassName() const override { return "TAllFoldersHandler"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAllFoldersHandler>(); }
  std::uint32_t GetStorageFlags() override { return fskAllFolders; }
  std::u16string Handle() override { return u"ALL"; }
  std::u16string Name() override;
  std::int32_t Tag() override { return 6; }
  bool CanHide() override { return false; }
  bool CanSort() override { return false; }
  bool CanDrag() override { return true; }
  void GetTabInfo(TDataContainer &D) override { D.SetInt(ftabinfo::Kind, 0); }
  void FillFolders(TXTVNodes &T, std::int32_t ARcptID) override;
  // The dragged row's rules for the target's place and the target's consent.
  bool CanDrop(TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem, bool DropIn) override;
  TFolderMoveDirections CanMove(TXTVNodes &T, std::int32_t AItem) override;
  // Moves the row's account or folder as a drop next to or into its
  // neighbour; always False (the tree is refilled by the drop).
  bool MoveItem(TXTVNodes &T, std::int32_t AItem, TFolderMoveDirection Dir, std::int32_t ARcptID) override;
  // Moves the dragged object next to (or, DropIn, into) the target's, then
  // refills the tree keeping every row's expanded state, and selects it.
  void DropItem(TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem, bool DropIn,
                std::int32_t ARcptID) override;
  // Only the account's row goes.
  void UserDeleted(TUser *U, TXTVNodes &T, std::int32_t ARcptID) override;
};

// Moves the account or folder Src next to (Mode 0) or into (Mode 1) the
// account or folder Dst; NewObj is what stands for Src afterwards. True when
// the accounts involved were changed and saved. Reordering within one list
// is done here; moving a folder to another parent goes through
// FolderTreeMover.
bool MoveObject(TObject *Src, TObject *Dst, TObject *&NewObj, int Mode);
// Moves folder Src with its subfolders and files under DstParent (nullptr:
// the top level of DstAccount) at APos, answering the folder that replaced
// it (nullptr on failure, everything undone). Filled by the folder moves.
std::function<TMailFolder *(TMailFolder *Src, TUser *DstAccount, TMailFolder *DstParent, int APos)> &
FolderTreeMover();

class TFolderSetCollection;

// The sets that list folders chosen by a rule, flat. Unless a set keeps its
// own columns (value 807) the computed sets of a collection share the
// collection's column layout and sort keys.
class TVirtualFolderSetHandler : public TFldTabHandler {
public:
  const char *ClassName() const override { return "TVirtualFolderSetHandler"; }
  void SetOwner(TDataContainer *AOwner) { fOwner = AOwner; }
  TDataContainer &ColumnHolder() override { return OwnColumns() || !fOwner ? *this : *fOwner; }
  bool OwnColumns() { return GetBool(fsetv::OwnColumns); }
  virtual bool IsFolderOK(TMailFolder *F) = 0;
  // Lists the folders of the open accounts the rule takes (and Forced).
  virtual void CollectFolders(TMailFolder *Forced);
  virtual bool KeepBeforeRelease() { return false; }
  void AddForced(TMailFolder *F);
  void RescanNow() override { CollectFolders(nullptr); }
  bool ThirdColumnClickUnsort() override { return true; }
  bool HasExternalColumns() override { return true; }
  // The folder commands that make no sense over a computed list are hidden while it is active.
  void Activated(TPropertyCollection *PropCol) override;
  void Deactivated(TPropertyCollection *PropCol) override;
  bool HasItems() override;
  void SetDefaultColumns(TXTVColumns &T) override;
  void FillFolders(TXTVNodes &T, std::int32_t ARcptID) override;
  const std::vector<TMailFolder *> &Folders() { return fItems; }

protected:
  TDataContainer *fOwner = nullptr;
  std::vector<TMailFolder *> fItems;
  bool fListed = false;
};

// Folders with unread messages of their own; a folder listed stays listed
// while the tab is active, and the list is emptied when the tab is left.
class TUnreadFoldersHandler : public TVirtualFolderSetHandler {
public:
  const char *ClassName() const override { return "TUnreadFoldersHandler"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TUnreadFoldersHandler>(); }
  std::uint32_t GetStorageFlags() override { return fskUnreadFolders; }
  std::u16string Handle() override { return u"UNREAD"; }
  std::u16string Name() override;
  std::u16string DisplayName() override;
  std::int32_t Tag() override { return 1; }
  bool IsFolderOK(TMailFolder *F) override;
  bool KeepBeforeRelease() override { return true; }
  bool HasItems() override { return true; }
  void GetTabInfo(TDataContainer &D) override { D.SetInt(ftabinfo::Kind, 2); }
  std::unique_ptr<TFldTabNotifier> CreateNotificator() override { return std::make_unique<TFldTabUnreadNotifier>(); }
  void TabReleased() override;
};

class TVirtualFoldersHandler : public TVirtualFolderSetHandler {
public:
  const char *ClassName() const override { return "TVirtualFoldersHandler"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TVirtualFoldersHandler>(); }
  std::uint32_t GetStorageFlags() override { return fskVirtualFolders; }
  std::u16string Handle() override { return u"VIRTUAL"; }
  std::u16string Name() override;
  std::u16string DisplayName() override;
  std::int32_t Tag() override { return 2; }
  bool IsFolderOK(TMailFolder *F) override;
  void GetTabInfo(TDataContainer &D) override { D.SetInt(ftabinfo::Kind, 1); }
  std::unique_ptr<TFldTabNotifier> CreateNotificator() override { return std::make_unique<TFldTabVirtualNotifier>(); }
};

// The folders of one colour group (its handle is value 809); invalid once
// the group is gone.
class TColorFoldersHandler : public TVirtualFolderSetHandler {
public:
  const char *ClassName() const override { return "TColorFoldersHandler"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TColorFoldersHandler>(); }
  std::uint32_t GetStorageFlags() override { return fskColorFolders; }
  std::int32_t Tag() override { return 3; }
  std::u16string Handle() override { return u"*" + GroupHandle(); }
  std::u16string Name() override;
  std::u16string DisplayName() override;
  std::u16string GroupHandle() { return GetWStr(fsetv::GroupHandle); }
  void SetGroupHandle(const std::u16string &H) { SetWStr(fsetv::GroupHandle, H); }
  // The colour-group list's id of the handle; 0 without such a group.
  std::uint32_t GroupID();
  bool IsFolderOK(TMailFolder *F) override;
  bool IsValid() override;
  void GetTabInfo(TDataContainer &D) override;
  std::unique_ptr<TFldTabNotifier> CreateNotificator() override { return std::make_unique<TFldTabColorNotifier>(); }
};

// The record of the address-history set. The address books derive the tab
// itself (its rows, commands and notifier) and make it through
// AddrHistoryTabHooks; without them the record alone is kept, so that stored
// collections keep their order.
class TAddrHistoryHandler : public TFldTabHandler {
public:
  const char *ClassName() const override { return "TAddrHistoryHandler"; }
  std::unique_ptr<TDataContainer> NewInstance() const override;
  std::uint32_t GetStorageFlags() override { return fskAddrHistory; }
};

// MakeHandler makes the address-history set; filled by the address books'
// windows (the plain record without them).
struct TAddrHistoryTabHooks {
  std::function<std::unique_ptr<TAddrHistoryHandler>()> MakeHandler;
};
TAddrHistoryTabHooks &AddrHistoryTabHooks();
// The address-history set, through the hook when it is filled.
std::unique_ptr<TAddrHistoryHandler> MakeAddrHistoryHandler();

// A user-made set of folders and address-history entries in the user's
// order; rows carry their 1-based position in value 31 (the order column).
// Address entries are kept as their stored address and name until the
// address history brings their rows.
class TFavouriteFolderHandler : public TFldTabHandler {
public:
  const char *ClassName() const override { return "TFavouriteFolderHandler"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TFavouriteFolderHandler>(); }
  std::uint32_t GetStorageFlags() override { return fskFavourites; }
  std::u16string ListName() { return GetWStr(801); }
  void SetListName(const std::u16string &V) { SetWStr(801, V); }
  std::u16string Handle() override { return u"#" + ListName(); }
  std::u16string Name() override { return ListName(); }
  std::u16string DisplayName() override;
  std::int32_t Tag() override { return 5; }
  bool CanDrag() override { return true; }
  bool CanDrop(TXTVNodes &, std::int32_t DragItem, std::int32_t TargetItem, bool) override {
    return DragItem != TargetItem;
  }
  bool AcceptObject(TObject *O);
  void AddFolder(TObject *O);
  std::vector<TMailFolder *> FolderEntries();
  // The folder entries in order (address entries have no objects yet).
  void GetLists(std::vector<TMailFolder *> *AFolders);
  // The folder entries become AFolders: kept entries keep their order, new
  // ones follow them; a nullptr list leaves the folders unchanged.
  void SetupLists(const std::vector<TMailFolder *> *AFolders);
  void GetTabInfo(TDataContainer &D) override;
  // The row's own commands, then deleting the set, removing the focused
  // entry and the set's properties (each asked or edited first).
  void HandleCommand(TObject *AData, std::uint32_t Cmd, std::int32_t ARcptID) override;
  void Activated(TPropertyCollection *PropCol) override;
  void Deactivated(TPropertyCollection *PropCol) override;
  void ItemFocused(TFolderTreeItem *AItem, TPropertyCollection *PropCol, TPropertyCollection *MPropCol) override;
  TFolderMoveDirections CanMove(TXTVNodes &T, std::int32_t AItem) override;
  bool MoveItem(TXTVNodes &T, std::int32_t AItem, TFolderMoveDirection Dir, std::int32_t ARcptID) override;
  // Reorders: the rows' order on screen becomes the set's own order.
  void DropItem(TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem, bool DropIn,
                std::int32_t ARcptID) override;
  void FillFolders(TXTVNodes &T, std::int32_t ARcptID) override;
  void UserDeleted(TUser *U, TXTVNodes &T, std::int32_t ARcptID) override;
  void SetDefaultColumns(TXTVColumns &T) override;
  void Assign(const TObject *O) override;

private:
  struct TEntry {
    TMailFolder *F = nullptr;  // nullptr for an address entry
    std::u16string Address, AddrName;
  };
  void LoadEntries();
  void StoreEntries();
  std::vector<TEntry> fEntries;
  bool fLoaded = false;
};

// The hooks of the favourite set's commands. RemoveRow deletes a row from
// the tree of pane ARcptID when the set is that pane's active set;
// PostDeleteSet posts message 3172 with the set to the pane's window;
// EditProperties shows the set's setup dialog (True on OK). Filled by the
// pane's folder; the dialog by the owner of the setup dialog.
struct TFavouriteSetHooks {
  std::function<void(std::int32_t ARcptID, TFldTabHandler *Set, TObject *Row)> RemoveRow;
  std::function<void(std::int32_t ARcptID, TFldTabHandler *Set)> PostDeleteSet;
  std::function<bool(std::int32_t ARcptID, TFavouriteFolderHandler &Set)> EditProperties;
};
TFavouriteSetHooks &FavouriteSetHooks();

// A colour group other than the default one, as the colour-group list gives it.
struct TFolderColorGroupRef {
  std::u16string Handle;
  std::uint32_t ID = 0;  // the list's own id of the handle, what folders store
  std::u16string Name;
};
// The colour groups other than the default one, in list order; filled by the
// owner of the colour-group list (none without one).
std::function<std::vector<TFolderColorGroupRef>()> &FolderColorGroupHandles();
// The watchers of favourite sets, each told (set, event, 0, id): event 0 the
// set changed, 1 it was renamed, 2 it was deleted (id: its store id). Any
// number may watch; each is called in the order it registered.
class TFavouriteSetWatcherList {
public:
  using TWatcher = std::function<void(TFldTabHandler *, int, int, std::uint32_t)>;
  // Adds a watcher; answers the id that removes it (1, 2, ...).
  int Register(TWatcher W);
  void Unregister(int Id);
  // Calls every watcher; one added or removed by a watcher counts from the next call.
  void Notify(TFldTabHandler *Set, int Event, int Value, std::uint32_t Id) const;
  bool Empty() const { return fWatchers.empty(); }

private:
  std::vector<std::pair<int, std::shared_ptr<const TWatcher>>> fWatchers;
  int fNextId = 1;
};
TFavouriteSetWatcherList &FavouriteSetWatchers();

class TFolderSetCollection : public TStoredDC {
public:
  const char *ClassName() const override { return "TFolderSetCollection"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TFolderSetCollection>(); }
  std::uint32_t GetStorageFlags() override { return fskCollection; }
  void Assign(const TObject *O) override;

  std::function<void(TObject *Sender)> OnVisibleChanged;

  std::int32_t Count();
  TFldTabHandler *GetSet(std::int32_t Idx);
  std::int32_t FindSetIndex(const std::u16string &AHandle);
  // Among the sets listed so far (Count builds the list).
  TFldTabHandler *FindCG(const std::u16string &AHandle);
  bool HasTab(TFldTabHandler *H);
  // The first set of exactly that class after PrevTab (from the start when
  // PrevTab is nullptr or not listed).
  TFldTabHandler *FindTab(const std::type_info &ATabClass, TFldTabHandler *PrevTab = nullptr);
  template <class T>
  T *FindTab(TFldTabHandler *PrevTab = nullptr) {
    return static_cast<T *>(FindTab(typeid(T), PrevTab));
  }
  std::int32_t VisibleTabCount();
  TFldTabHandler *GetVisibleTab(std::int32_t Idx);
  std::int32_t VisibleIndexOf(TFldTabHandler *H);
  // The visible index of the set at list index AIndex, -1 when not visible or out of range.
  std::int32_t VisibleIndex(std::int32_t AIndex);
  bool IsHidden(TFldTabHandler *H);
  void SetTabVisibile(TFldTabHandler *H, bool OnOff);
  void StoreHiddenList();
  TFldTabHandler *GetForceVisible(std::int32_t Tag, std::int32_t &VisibleIdx);
  void AddSet(TFldTabHandler *Item);
  void DeleteSets(const std::vector<TFldTabHandler *> &L);
  void DeleteSet(TFldTabHandler *H) { DeleteSets({H}); }
  void SetDeleted(const std::u16string &AHandle);
  // The configured order (nullptr keeps it) and hidden sets; entries that
  // are no sets of this collection are ignored. Stores both.
  void SetupTabList(const std::vector<TFldTabHandler *> *OrderList, const std::vector<TFldTabHandler *> &ToHide);
  // One new description per set (the visible ones only, or all), appended to L.
  void GetTabsInfo(std::vector<std::unique_ptr<TDataContainer>> &L, bool VisibleOnly);
  // One notifier per set that makes one, bound to nothing yet.
  std::vector<std::unique_ptr<TFldTabNotifier>> CreateNotificators(TObject *AFrame);
  void RethinkColourGroups();
  void RecalcVisible(bool Force);
  void StoreSetOrder();
  void LoadSetList();

private:
  void LoadHiddenList();
  // Removes a set from the list, the store and the watchers' panes.
  void Forget(TFldTabHandler *H);
  TFldTabHandler *Adopt(std::unique_ptr<TFldTabHandler> Set);

  std::vector<TFldTabHandler *> fItems, fVisible, fHidden, fForceVisible;
  bool fHiddenLoaded = false, fVisibleMade = false;
};

class TTabHandlerStorage : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  const char *ClassName() const override { return "TTabHandlerStorage"; }

  // The stored collection of a form, made with the default sets when missing.
  TFolderSetCollection *GetCollection(const std::u16string &AName);
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;
  // Writes every modified record back.
  void CheckModification();

private:
  std::map<std::u16string, TFolderSetCollection *> fSets;  // by upper-cased form name
};

// The store of the process in the default mail directory under its name for
// the store's encryption.
std::unique_ptr<TTabHandlerStorage> OpenFolderTabStore(const std::u16string &Dir);
