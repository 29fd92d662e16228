/*
 * Runs a folder tree pane: the tab strip picks a set, the active set fills the tree with rows, and
 * the pane passes focus, sorting, drops and repaints between tree, set and owner. A tab change
 * saves the old set's columns and focus path, fills from the new set and then reports the focused
 * object if it differs. Watchers of the model post to the pane's message window, where timers
 * merge bursts of events into one refill or repaint. Panes are reached through a locked registry
 * of ids, and they share one tab store, from which a pane copies the set collection stored under
 * its form name.
 */
#include "msglist/foldertree/folder_tree_pane.h"

#include <algorithm>
#include <mutex>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "widgets/vista_tabs.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_counters.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_drops.h"
#include "msglist/foldertree/folder_tree_fillers.h"
#include "uidef/model/collections.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"

// ---------------------------------------------------------------- registry

namespace {

// The panes' one watcher of favourite sets while any pane exists (0: none).
int gFavouriteWatcherId = 0;

// Ids count up from 11 and are not handed out again after a pane goes, so a stale id finds nothing
// instead of a newer pane. Lock guards the map and the counter, not the objects: a pointer taken
// from here is good only while its pane lives.
struct TOwnerRegistry {
  std::mutex Lock;
  std::map<std::int32_t, TObject *> Owners;
  std::int32_t NextID = 11;
};

// Built on first use, so registering works whatever the order in which static objects of the
// program are set up.
TOwnerRegistry &Registry() {
  static TOwnerRegistry r;
  return r;
}

std::unique_ptr<TTabHandlerStorage> &TabStore() {
  static std::unique_ptr<TTabHandlerStorage> store;
  return store;
}

std::u16string &TabStoreDir() {
  static std::u16string dir;
  return dir;
}

// A copy of the list taken under the lock and used without it. Code that loops over the copy can
// call into panes that look up ids or unregister; doing so with the lock held would lock a
// non-recursive mutex twice.
std::vector<TFolderTreePane *> Panes() {
  std::vector<TFolderTreePane *> r;
  GetAllFolderFrames(r);
  return r;
}

std::uint32_t Ident(const char16_t *Name) { return IdentCache().RegisterString(Name); }

}  // namespace

void RegisterFolderTreeOwner(TObject *AObject, std::int32_t &ID) {
  TOwnerRegistry &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  ID = r.NextID++;
  r.Owners[ID] = AObject;
}

void UnregisterFolderTreeOwner(TObject *AObject) {
  TOwnerRegistry &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // An object may stand under several ids, so the whole map is walked. erase answers the next
  // iterator, which keeps the loop valid after a removal.
  for (auto it = r.Owners.begin(); it != r.Owners.end();)
    it = it->second == AObject ? r.Owners.erase(it) : std::next(it);
}

void UnregisterFolderTreeOwnerByID(std::int32_t ID) {
  TOwnerRegistry &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Owners.erase(ID);
}

void InvalidateFolderInAllFrames(TMailFolder *AFolder) {
  // Any thread: a pane off the main thread only posts to itself.
  TOwnerRegistry &r = Registry();
  // The lock stays held during the calls, so a pane's OnRepaintRow must not come back to the
  // registry functions: the mutex is not recursive. InvalidateAccountInAllFrames has the same
  // rule.
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto &[id, owner] : r.Owners)
    if (auto *pane = dynamic_cast<TFolderTreePane *>(owner)) pane->InvalidateFolder(AFolder);
}

void InvalidateAccountInAllFrames(TUser *AUser) {
  TOwnerRegistry &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto &[id, owner] : r.Owners)
    if (auto *pane = dynamic_cast<TFolderTreePane *>(owner)) pane->InvalidateAccount(AUser);
}

void GetAllFolderFrames(std::vector<TFolderTreePane *> &L) {
  TOwnerRegistry &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto &[id, owner] : r.Owners)
    if (auto *pane = dynamic_cast<TFolderTreePane *>(owner)) L.push_back(pane);
}

HWND FolderTreeOwnerHandle(std::int32_t ID) {
  TFolderTreePane *pane = FolderFrameByID(ID);
  return pane ? pane->Handle() : 0;
}

HWND TFldTabNotifier::FrameHandle() const {
  auto *P = dynamic_cast<TFolderTreePane *>(Frame);
  return P ? P->Handle() : 0;
}

// Answers null both for an unknown id and for an owner that is not a pane, so callers holding an
// old id need a single test.
TFolderTreePane *FolderFrameByID(std::int32_t ID) {
  TOwnerRegistry &r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Owners.find(ID);
  return it == r.Owners.end() ? nullptr : dynamic_cast<TFolderTreePane *>(it->second);
}

void RebuildAllFolderTrees() {
  for (TFolderTreePane *P : Panes()) P->RebuildTree(true);
}

TTabHandlerStorage *FolderTabStore() { return TabStore().get(); }

void CloseFolderTabStore() {
  if (TabStore()) TabStore()->CheckModification();
  TabStore().reset();
}

// Read when the store is next opened; a store that is open already stays on its old directory
// until ReopenFolderTabStore or a close and a new Setup.
void SetFolderTabStoreDir(const std::u16string &Dir) { TabStoreDir() = Dir; }

namespace {
void OpenTabStore() {
  // The first pane's Setup opens the store and later panes share it. The directory gets its
  // closing slash here, so "mail" and "mail/" open the same place.
  if (TabStore()) return;
  std::u16string dir = TabStoreDir().empty() ? GetDefaultMailDir() : TabStoreDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  TabStore() = OpenFolderTabStore(dir);
}
}  // namespace

void ReopenFolderTabStore() {
  const std::vector<TFolderTreePane *> panes = Panes();
  // The panes let go of the old store's sets before it goes.
  TabStore().reset();
  OpenTabStore();
  for (TFolderTreePane *P : panes) P->ResetSets();
}

// ---------------------------------------------------------------- the pane

namespace {
TFolderTreeItem *RowOf(TXTVNodes &N, std::int32_t Node) {
  // Null stands for no node, a node without data and data of another type alike, so callers test
  // the row once.
  return Node > 0 ? dynamic_cast<TFolderTreeItem *>(N.GetData(Node)) : nullptr;
}
TObject *ObjectOf(TFolderTreeItem *Row) { return Row ? Row->DataObject() : nullptr; }

// Node becomes the focused and only selected row, its parents expanded.
void FocusNode(TXTVNodes &N, std::int32_t Node) {
  for (std::int32_t p = N.ParentOf(Node, 0); p > 0; p = N.ParentOf(p, 0))
    if (!N.GetExpanded(p)) N.SetExpanded(p, true);
  N.UnselectAll();
  N.SetSelectedItem(Node);
  N.SetSelected(Node, true);
}

// The menu entries of a pane's visible sets.
class TFldTabsProvider : public IDynamicItemProvider {
public:
  // The collection is asked for through a function because the pane replaces it in Setup and
  // ResetSets; a stored pointer would then be left dangling.
  explicit TFldTabsProvider(const std::function<TFolderSetCollection *()> &ASets) : fSets(ASets) {}
  // Takes a copy of the names and ids of the visible sets, and the other methods answer from that
  // copy until the next Reset. The value of an entry is its StoredID, the key SwitchToTabByID
  // looks for, so it still fits after tabs have changed places.
  bool Reset(std::uint32_t Id) override {
    fItems.clear();
    TFolderSetCollection *sets = fSets();
    if (Id != Ident(u"FldTabsToSwitch") || !sets) return false;
    for (std::int32_t i = 0; i < sets->VisibleTabCount(); ++i)
      fItems.push_back({sets->GetVisibleTab(i)->Name(), sets->GetVisibleTab(i)->StoredID});
    return !fItems.empty();
  }
  int GetCount(std::uint32_t Id) override { return Mine(Id) ? static_cast<int>(fItems.size()) : 0; }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) override {
    if (!Valid(Id, Index)) return nullptr;
    auto tag = std::make_shared<TGuiTag>();
    tag->SetAsString(kMenuCaptionIndex, fItems[static_cast<std::size_t>(Index)].first);
    return tag;
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t Id, int Index) override {
    return Valid(Id, Index) ? static_cast<std::intptr_t>(fItems[static_cast<std::size_t>(Index)].second) : 0;
  }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &) override {}

private:
  bool Mine(std::uint32_t Id) { return Id == Ident(u"FldTabsToSwitch"); }
  bool Valid(std::uint32_t Id, int Index) { return Mine(Id) && Index >= 0 && Index < static_cast<int>(fItems.size()); }
  std::function<TFolderSetCollection *()> fSets;
  std::vector<std::pair<std::u16string, std::uint32_t>> fItems;
};

void UpdateProvider(const char16_t *Name) {
  if (TPropertyManager *M = PropertyManager()) M->UpdateDynamicItemProvider(Ident(Name));
}

// The sets focus the row they kept across a fill; it is the selected row too.
void SettleFocus(TXTVNodes &N) {
  // SelectedObject and SelectedItemPath count a focused node only when it is also marked selected,
  // so without this mark a kept row would read as no selection.
  const std::int32_t node = N.SelectedItem();
  if (N.GetValid(node) && !N.GetSelected(node)) N.SetSelected(node, true);
}
}  // namespace

TFolderTreePane::TFolderTreePane(TXTreeViewCore &ATree, TMxVistaTabSetCore &ATabs) : fTree(ATree), fTabs(ATabs) {
  // The message window comes first: the watchers below capture its handle by value rather than the
  // pane, so that they touch no pane state from a foreign thread.
  fhWnd = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
  RegisterFolderTreeOwner(this, fTreeID);
  // The watchers run on the thread that changed a counter: they only post.
  const HWND wnd = fhWnd;
  auto unread = [wnd](TObject *, std::int32_t ChangeID, std::int32_t, std::int32_t) {
    if (ChangeID == FolderChangeUnread) PostMessageSafe(wnd, fldmsg::Watcher, 1, 0);
  };
  fUnreadWatchID = FolderUnreadWatchers().Register(unread);
  fReadWatchID = FolderReadWatchers().Register(unread);
  fColorWatchID = FolderColorGroupWatchers().Register(
      [wnd](TObject *, std::int32_t ChangeID, std::int32_t Value, std::int32_t OldValue) {
        if (ChangeID != FolderChangeColorGroup) return;
        // The new and the old group travel together in an object owned by the message, since the
        // tabs of both groups may have to change.
        auto pair = std::make_unique<TSentDoubleInt>(Value, OldValue);
        PostMessageEx(wnd, fldmsg::Watcher, 6, 0, std::move(pair));
      });
  {
    // Favourite set events (0 changed, 1 renamed, 2 deleted) go to every pane.
    if (gFavouriteWatcherId == 0)
      gFavouriteWatcherId = FavouriteSetWatchers().Register([](TFldTabHandler *Set, int Event, int, std::uint32_t) {
        // One registration serves all panes. Were it made per pane, three panes would each handle
        // every event three times, because the handler already loops over them all.
        for (TFolderTreePane *P : Panes()) P->FavouriteSetChanged(Set, Event);
      });
  }
  {
    // The favourite set's commands reach the pane they were given in.
    TFavouriteSetHooks &h = FavouriteSetHooks();
    if (!h.RemoveRow)
      h.RemoveRow = [](std::int32_t ARcptID, TFldTabHandler *Set, TObject *Row) {
        // The id is looked up when the command runs, so a pane closed since then is simply not
        // found. The row is removed only while its set is the active tab, as another set's rows
        // fill the tree otherwise.
        TFolderTreePane *P = FolderFrameByID(ARcptID);
        if (!P || P->ActiveTab() != Set) return;
        TXTVNodes &N = P->Nodes();
        std::int32_t found = 0;
        N.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
          if (Data == Row) {
            found = Node;
            Stop = true;
          }
        });
        if (found <= 0) return;
        // The node goes before its row is freed, so the tree holds no pointer to a deleted row.
        N.Delete(found);
        delete Row;
      };
    if (!h.PostDeleteSet)
      h.PostDeleteSet = [](std::int32_t ARcptID, TFldTabHandler *Set) {
        // Posted rather than called, so that a command of the set still running can return before
        // the set is deleted.
        PostMessageSafe(FolderTreeOwnerHandle(ARcptID), fldmsg::DeleteSet, 0, reinterpret_cast<LPARAM>(Set));
      };
  }
  fTabs.CloseType = mxctActive;
  fTabs.AlwaysShowScroller = false;
  fTabs.ExtendedScroller = true;
  fTabs.OnChange = [this](TMxVistaTabSetCore *, int NewTab, bool &Allow) { FolderTabsChange(NewTab, Allow); };
  fTabs.OnTabClosing = [this](TMxVistaTabSetCore *, int Tab, bool &Allow) { FolderTabsTabClosing(Tab, Allow); };
  fTree.SetOptions(xtoQuickSearch | xtoDrawTreeLines | xtoDrawTreeBoxes | xtoHeaderHotTrack | xtoHeaderClick |
                   xtoAltDrag);
  fTree.SetShowHeader(true);
  fTree.SetCheckboxes(false);
  fTree.SetMaxAutoLevel(5);
  fFolderTabs = std::make_shared<TFldTabsProvider>([this] { return FSets.get(); });
}

TFolderTreePane::~TFolderTreePane() {
  // Timers and watchers stop before anything they would use is taken down, and the message window,
  // which the timers belong to, goes last.
  for (WPARAM id : {kFldRedrawTimer, kFldRefillTimer, kFldCheckUnreadTimer}) KillTimer(fhWnd, id);
  FolderUnreadWatchers().Unregister(fUnreadWatchID);
  FolderReadWatchers().Unregister(fReadWatchID);
  FolderColorGroupWatchers().Unregister(fColorWatchID);
  for (auto &n : fNotifiers) n->UnregisterNotificators();
  fNotifiers.clear();
  UnregisterFolderTreeOwner(this);
  // Asked after this pane has left the registry, so the last pane finds it empty and takes down
  // the shared watcher and hooks. With the id back at 0 the next pane registers afresh.
  if (Panes().empty()) {
    FavouriteSetWatchers().Unregister(gFavouriteWatcherId);
    gFavouriteWatcherId = 0;
    FavouriteSetHooks().RemoveRow = nullptr;
    FavouriteSetHooks().PostDeleteSet = nullptr;
  }
  // The strip and the tree are references and may outlive the pane, so callbacks that capture it
  // are taken off them.
  fTabs.OnChange = nullptr;
  fTabs.OnTabClosing = nullptr;
  if (fTree.Nodes()) ClearFolderTree(*fTree.Nodes());
  if (TFldTreeColumns *c = Columns()) c->OnSortChange = nullptr;
  FSets.reset();
  DeallocateMessageTarget(fhWnd);
}

void TFolderTreePane::Timer(WPARAM Id, std::uint32_t Ms) { SetTimer(fhWnd, Id, Ms); }
void TFolderTreePane::StopTimer(WPARAM Id) { KillTimer(fhWnd, Id); }

LRESULT TFolderTreePane::WndProc(TWindowMessage &M) {
  switch (M.Msg) {
    case WM_TIMER:
      // A window timer repeats until it is killed. Stopping it before the work makes it fire once,
      // and a new request made during the work can start it again.
      StopTimer(M.WParam);
      if (M.WParam == kFldRedrawTimer) {
        // Cleared before the repaint so that an InvalidateFolders call made from now on starts a
        // new wait. ItemFocused runs again because the focused folder's state may have changed the
        // commands it allows.
        fFoldersTicking = false;
        if (fActiveTab) fActiveTab->ItemFocused(RowOf(Nodes(), Nodes().SelectedItem()), fPropCol, fMPropCol);
        RepaintAll();
      } else if (M.WParam == kFldRefillTimer) {
        Refill(false, nullptr, u"");
      } else if (M.WParam == kFldCheckUnreadTimer) {
        CheckUnreadTab();
      }
      return 0;
    // Setting a running timer again restarts it, so a burst ends in one refill: messages at 0, 400
    // and 900 ms give a single fill at about 1900 ms.
    case fldmsg::Refill: Timer(kFldRefillTimer, 1000); return 0;
    case fldmsg::RethinkTabs:
      RethinkTabs();
      // When the recalculation has already rebuilt the strip through OnVisibleChanged the flag is
      // down again; this catches a pending rebuild that it did not set off.
      if (fSetChanged) RebuildTabStrip();
      return 0;
    case fldmsg::Repaint: Timer(kFldRedrawTimer, 500); return 0;
    case fldmsg::ForceFocus:
      // Set before the selection moves, so that TreeFocusItem sees the pending object and reports
      // the focus as forced.
      fForcedFocus = reinterpret_cast<TObject *>(M.LParam);
      SetSelectedObject(fForcedFocus);
      return 0;
    case fldmsg::ObjectsDeleted:
      if (auto *L = dynamic_cast<TFldObjectList *>(M.Object.get()); L && fActiveTab)
        for (TObject *O : L->Items) fActiveTab->ObjectDeleted(Nodes(), O);
      return 0;
    case fldmsg::Watcher:
      if (M.WParam == 1) Timer(kFldCheckUnreadTimer, 500);
      if (M.WParam == 6)
        if (auto *P = dynamic_cast<TSentDoubleInt *>(M.Object.get())) ColourGroupTabsChanged(P->I1, P->I2);
      return 0;
    case fldmsg::TabLeft: {
      auto *left = reinterpret_cast<TFldTabHandler *>(M.LParam);
      // The set may have been deleted while the message waited, so HasTab is asked before the
      // pointer is followed. A set that is empty once released may have to lose its tab, hence the
      // rethink.
      if (FSets && FSets->HasTab(left)) {
        left->TabReleased();
        if (!left->HasItems()) RethinkTabs();
      }
      return 0;
    }
    case fldmsg::DeleteSet:
      if (FSets) FSets->DeleteSet(reinterpret_cast<TFldTabHandler *>(M.LParam));
      return 0;
    case fldmsg::InvalidateFolder:
      // WParam tells what LParam points to: 1 an account, otherwise a folder. The two Invalidate
      // methods post it that way from other threads.
      if (M.WParam == 1)
        InvalidateAccount(reinterpret_cast<TUser *>(M.LParam));
      else
        InvalidateFolder(reinterpret_cast<TMailFolder *>(M.LParam));
      return 0;
    case fldmsg::Applicant:
      if (auto *A = dynamic_cast<TFldTreeApplicant *>(M.Object.get()); A && fActiveTab) A->Apply(Nodes(), fActiveTab);
      return 0;
    default: return 0;
  }
}

void TFolderTreePane::Setup(std::u16string &AFormName) {
  fFormName = AFormName;
  OpenTabStore();
  FSets = std::make_unique<TFolderSetCollection>();
  if (TFolderSetCollection *stored = TabStore()->GetCollection(fFormName)) FSets->Assign(stored);
  // The callback is in place before RecalcVisible, so a change found by that first pass reaches
  // the tab strip.
  FSets->OnVisibleChanged = [this](TObject *) { RebuildTabStrip(); };
  FSets->RecalcVisible(false);
  // Notifiers are made once for the life of the pane; a second Setup would otherwise register them
  // twice.
  if (fNotifiers.empty()) {
    fNotifiers = FSets->CreateNotificators(this);
    for (auto &n : fNotifiers) n->RegisterNotificators(this);
  }
  if (!Columns()) fTree.SetColumns(std::make_unique<TFldTreeColumns>());
  TFldTreeColumns *cols = Columns();
  cols->Clear();
  cols->Add(1, 180);
  cols->Add(2, 70);
  cols->Add(3, 70);
  cols->OnSortChange = [this](TObject *, const TXTIntegerArray &Keys) { SortKeysChanged(Keys); };
  std::int32_t idx = -1;
  // The set tagged 6 becomes the opening tab. RebuildTabStrip looks for the same tag when the
  // active set has lost its tab.
  if (FSets->GetForceVisible(6, idx) && idx >= 0) SetTabIndex(idx);
}

void TFolderTreePane::ResetSets() {
  // The pointer is dropped before the collection it came from is replaced. fSetChanged makes the
  // posted RethinkTabs rebuild the strip even when the recalculation reports no change.
  fActiveTab = nullptr;
  FSets = std::make_unique<TFolderSetCollection>();
  if (TabStore())
    if (TFolderSetCollection *stored = TabStore()->GetCollection(fFormName)) FSets->Assign(stored);
  FSets->OnVisibleChanged = [this](TObject *) { RebuildTabStrip(); };
  fSetChanged = true;
  PostMessage(fhWnd, fldmsg::RethinkTabs, 0, 0);
}

void TFolderTreePane::SetTabIndex(int Index) {
  // The strip answers a new index through OnChange, and the set itself is switched there, in
  // FolderTabsChange. That handler can refuse, so callers that depend on the switch check
  // fActiveTab afterwards.
  fTabs.SetTabIndex(Index);
  if (OnTabsChanged) OnTabsChanged();
}

void TFolderTreePane::SetPropertyCollection(TPropertyCollection *Value) {
  // These commands start disabled, and the favourite set's three hidden as well. Passing null only
  // detaches the pane from its collection.
  if (Value) {
    for (const char16_t *c : {u"AddrHstUnlinkVFolder", u"AddrHistoryVirtualFolder", u"AddrHstSearchMessages",
                              u"AddrHstToAddressBook", u"AddrHstNewMsg", u"AddrHstDontTrack", u"AddrHstRescan"})
      Value->EnableProperty(Ident(c), false);
    for (const char16_t *c : {u"FldTabsDeleteFavSet", u"FldTabsFavSetProps", u"FldFavSetRemoveItem"}) {
      Value->EnableProperty(Ident(c), false);
      Value->ShowProperty(Ident(c), false);
    }
  }
  fPropCol = Value;
  if (!fPropCol) return;
  fPropCol->EnableProperty(Ident(u"FldTabsHideTab"), fActiveTab && fActiveTab->CanHide());
  if (fActiveTab) fPropCol->_SetPropDword(Ident(u"FldTabsSwitchTo"), fActiveTab->StoredID);
}

// The tab strip's change: the set at NewTab becomes the active one.
void TFolderTreePane::FolderTabsChange(int NewTab, bool &AllowChange) {
  // A count above zero means that a change is running, despite the name: SwitchToTabByID then
  // returns at once, so setting FldTabsSwitchTo below cannot start a second switch.
  ++fCanChangeTab;
  try {
    TFldTabHandler *New = FSets ? FSets->GetVisibleTab(NewTab) : nullptr;
    TFldTabHandler *Old = fActiveTab;
    // Choosing the tab that is active already skips the fill and just refreshes the two properties
    // at the end.
    if (!New || New != fActiveTab) {
      // Both are read before the fill, because the rows they are taken from go away with it.
      TObject *remembered = SelectedObject();
      const std::u16string path = SelectedItemPath();
      TXTVColumns &cols = *fTree.Columns();
      if (Old) {
        // The columns belong to the one tree and are about to be set up for the new set, so the
        // old set must take its widths and order first.
        Old->GrabColumnState(cols);
        Old->SetWStr(fsetv::FocusedPath, path);
        Old->Deactivated(fPropCol);
      }
      if (New) {
        New->SetupColumns(cols);
        // While the flag is up SortKeysChanged ignores the columns, so taking over the new set's
        // order is not mistaken for a header click, which would store it and refill.
        InSetColumns = true;
        cols.SetSortingSilent(New->Sorting());
        InSetColumns = false;
        New->FillFolders(Nodes(), fTreeID);
        SettleFocus(Nodes());
        // With no selected row to show, the scroll position of the previous set means nothing, so
        // the view starts at the top.
        if (!Nodes().GetSelected(Nodes().SelectedItem())) fTree.SetTopRow(0);
        TXTVOptions o = fTree.Options();
        if (New->CanSort())
          o |= xtoHeaderClickSort | xtoMultiSort;
        else
          o &= ~static_cast<TXTVOptions>(xtoHeaderClickSort | xtoMultiSort);
        fTree.SetOptions(o);
      } else if (Old) {
        Old->Clear(Nodes());
      } else {
        ClearFolderTree(Nodes());
      }
      // Only now does the pane answer for the new set; anything called during the fill still saw
      // the old one as active.
      fActiveTab = New;
      if (!New) {
        AllowChange = false;
        // This return skips the decrement at the end of the method, so the count is lowered here;
        // otherwise SwitchToTabByID would stay blocked.
        --fCanChangeTab;
        return;
      }
      New->Activated(fPropCol);
      for (auto &n : fNotifiers) n->TabChanged(New, Old);
      UpdateTreePopup();
      fTree.RecalcView();
      FocusedRowChanged(remembered);
      // The old set is released from the message loop, once the switch is complete and nothing on
      // the stack is using it.
      if (Old && Old != fActiveTab) PostMessage(fhWnd, fldmsg::TabLeft, 0, reinterpret_cast<LPARAM>(Old));
    }
    if (fPropCol) {
      fPropCol->_SetPropDword(Ident(u"FldTabsSwitchTo"),
                              fActiveTab ? fActiveTab->StoredID : static_cast<std::uint32_t>(-1));
      fPropCol->EnableProperty(Ident(u"FldTabsHideTab"), fActiveTab && fActiveTab->CanHide());
    }
  } catch (...) {
    AllowChange = false;
  }
  --fCanChangeTab;
}

// After a set filled the tree: a new focused object is reported; without a
// focused row the set's remembered path is focused again.
void TFolderTreePane::FocusedRowChanged(TObject *Remembered) {
  TXTVNodes &n = Nodes();
  if (n.GetSelected(n.SelectedItem())) {
    TFolderTreeItem *row = RowOf(n, n.SelectedItem());
    if (ObjectOf(row) != Remembered) TreeFocusItem(row);
  } else if (fActiveTab) {
    // No row survived as selected, for example when the object is not part of this set, so the
    // path saved when the set was last left is tried.
    const std::u16string path = fActiveTab->GetWStr(fsetv::FocusedPath);
    if (!path.empty()) SetSelectedItemPath(path);
  }
  if (OnRepaint) OnRepaint();
}

void TFolderTreePane::TreeFocusNotice(TObject *AData) {
  auto *row = dynamic_cast<TFolderTreeItem *>(AData);
  // The tree may report the same object again after a refill; such repeats are dropped here. A
  // pending forced focus passes, and callers of TreeFocusItem go round this filter altogether.
  if (!fForcedFocus && ObjectOf(row) == fLastFocusObject) return;
  TreeFocusItem(AData);
}

void TFolderTreePane::TreeFocusItem(TObject *AData) {
  auto *row = dynamic_cast<TFolderTreeItem *>(AData);
  // Noted before the owner is called, so a notice for the same object raised inside that call is
  // dropped unless a forced focus is pending.
  fLastFocusObject = ObjectOf(row);
  if (fOnTreeFocus) {
    const bool forced = fForcedFocus && row && row->DataObject() == fForcedFocus;
    try {
      fOnTreeFocus(this, row, forced);
      // Reached only when the owner returned normally. If it throws, a pending request stays and
      // the next notice is delivered again.
      fForcedFocus = nullptr;
    } catch (...) {
      // The owner's failure does not reach the tree.
    }
  } else {
    fForcedFocus = nullptr;
  }
  if (fActiveTab) fActiveTab->ItemFocused(row, fPropCol, fMPropCol);
}

void TFolderTreePane::Refill(bool ForceFocus, TObject *FocusOn, std::u16string FocusPath) {
  if (!fActiveTab) return;
  // Must be made before the fill, as it reads the objects at the top of the old rows. It notes
  // nothing when the tree is not scrolled, and the update bracket is then left out.
  TFldTopRowFocuser focuser(fTree);
  const bool suspend = focuser.D != nullptr;
  if (suspend) Nodes().BeginUpdate();
  fActiveTab->FillFolders(Nodes(), fTreeID);
  SettleFocus(Nodes());
  focuser.RestoreTop(fTree);
  if (suspend) Nodes().EndUpdate();
  fTree.RecalcView();
  // Without ForceFocus the selection is whatever the set kept. FocusOn wins over FocusPath, and an
  // object that has no row after the fill changes nothing.
  if (ForceFocus) {
    if (FocusOn)
      SetSelectedDataEx(FocusOn, false, false);
    else if (!FocusPath.empty())
      SetSelectedItemPath(FocusPath);
  }
  RepaintAll();
}

void TFolderTreePane::RebuildTree(bool) {
  if (TFldTreeColumns *c = Columns()) c->GrabTreeState();
  // Remembered before the tabs are rethought, since that may switch the set and replace the rows.
  // Refill then looks for the same object among the new ones.
  TObject *focused = SelectedObject();
  RethinkTabs();
  if (!fActiveTab && FSets) {
    // With no active set the all folders set is preferred, and the first visible tab is taken only
    // when the collection has none.
    TFldTabHandler *first = nullptr;
    for (std::int32_t i = 0; i < FSets->Count() && !first; ++i)
      if (dynamic_cast<TAllFoldersHandler *>(FSets->GetSet(i))) first = FSets->GetSet(i);
    if (!first && FSets->VisibleTabCount() > 0) first = FSets->GetVisibleTab(0);
    if (first) SetActiveTab(first);
  }
  Refill(true, focused, u"");
  UpdateProvider(u"UserAccountNames");
}

void TFolderTreePane::Clear() {
  if (fActiveTab)
    fActiveTab->Clear(Nodes());
  else
    ClearFolderTree(Nodes());
  RepaintAll();
}

void TFolderTreePane::RepaintAll() {
  if (OnRepaint) OnRepaint();
}

void TFolderTreePane::InvalidateFolder(TMailFolder *AFolder) {
  // Nodes are read on the main thread only. A call from elsewhere posts itself, and WndProc
  // repeats it there.
  if (!IsMainThread()) {
    PostMessageSafe(fhWnd, fldmsg::InvalidateFolder, 0, reinterpret_cast<LPARAM>(AFolder));
    return;
  }
  fCheckFolder = AFolder;
  TXTVNodes &n = Nodes();
  // Walks the visible rows, so a folder inside a collapsed parent costs no repaint. The scan ends
  // at the first row that shows the folder.
  for (std::int32_t row = 0; row < n.VisibleCount(); ++row)
    if (ObjectOf(RowOf(n, n.GetVisibleItem(row))) == AFolder) {
      if (OnRepaintRow) OnRepaintRow(row);
      break;
    }
  fCheckFolder = nullptr;
}

void TFolderTreePane::InvalidateAccount(TUser *AUser) {
  if (!IsMainThread()) {
    PostMessageSafe(fhWnd, fldmsg::InvalidateFolder, 1, reinterpret_cast<LPARAM>(AUser));
    return;
  }
  TObject *account = AUser;
  TXTVNodes &n = Nodes();
  for (std::int32_t row = 0; row < n.VisibleCount(); ++row)
    if (account && ObjectOf(RowOf(n, n.GetVisibleItem(row))) == account) {
      if (OnRepaintRow) OnRepaintRow(row);
      break;
    }
}

void TFolderTreePane::InvalidateFolders() {
  // Unlike the Refill message, later calls do not restart the wait. A steady stream of changes
  // therefore still repaints about every 100 ms instead of putting it off again and again.
  if (fFoldersTicking) return;
  fFoldersTicking = true;
  Timer(kFldRedrawTimer, 100);
}

// Answers -1 when no row shows the object. A null object would match a row that has none, so
// callers test for null first.
std::int32_t TFolderTreePane::FindData(TObject *O) {
  TFldSearcher s(O);
  return s.Search(Nodes());
}

bool TFolderTreePane::SetSelectedDataEx(TObject *O, bool Centre, bool) {
  // Unlike SetSelectedItemPath, this calls TreeFocusItem itself, so the owner hears of the
  // selection even when the object was focused before. False means that nothing was changed.
  const std::int32_t node = O ? FindData(O) : -1;
  if (node <= 0) return false;
  TXTVNodes &n = Nodes();
  FocusNode(n, node);
  if (Centre)
    fTree.CentreView(false);
  else
    fTree.JumpInView(false);
  // The forced click: the focus event runs now.
  TreeFocusItem(n.GetData(node));
  RepaintAll();
  return true;
}

TObject *TFolderTreePane::SelectedObject() {
  TXTVNodes &n = Nodes();
  // The focused node alone is not enough: after a fill it can be left without the selected mark,
  // and then nothing counts as selected.
  return n.GetSelected(n.SelectedItem()) ? ObjectOf(RowOf(n, n.SelectedItem())) : nullptr;
}

std::u16string TFolderTreePane::SelectedItemPath() {
  TXTVNodes &n = Nodes();
  TFolderTreeItem *row = n.GetSelected(n.SelectedItem()) ? RowOf(n, n.SelectedItem()) : nullptr;
  return row ? row->ObjectPath() : std::u16string();
}

void TFolderTreePane::SetSelectedItemPath(const std::u16string &P) {
  // The number of backslashes tells the kind of path. Two at the very start and no more is an
  // account, so \\Work looks up the user Work. Six with the $EMAIL$ prefix focus nothing, and the
  // rest are searched as folders from the root account.
  const auto slashes = std::count(P.begin(), P.end(), u'\\');
  TObject *O = nullptr;
  if (slashes == 2 && P.starts_with(u"\\\\")) {
    O = FindUserByName(P.substr(2));
  } else if (slashes == 6 && UpperCaseW(P.substr(0, 12)) == u"\\\\\\\\$EMAIL$\\") {
    return;
  } else if (TUser *root = RootUser()) {
    TMailFolder *F = root->FindFolder(P);
    // While the account's password has not been given, its account row is focused in place of the
    // folder.
    if (F && F->User && !F->User->OKPassword())
      O = F->User;
    else
      O = F;
  }
  if (!O) return;
  const std::int32_t node = FindData(O);
  if (node <= 0) return;
  FocusNode(Nodes(), node);
  fTree.JumpInView(false);
  RepaintAll();
}

TMailFolder *TFolderTreePane::CurrentFolder() { return dynamic_cast<TMailFolder *>(SelectedObject()); }

void TFolderTreePane::SetShowTabs(bool V) {
  fShowTabs = V;
  if (OnTabsChanged) OnTabsChanged();
}

void TFolderTreePane::HandleCommand(std::uint32_t Cmd) {
  if (fActiveTab) fActiveTab->HandleCommand(Nodes().GetData(Nodes().SelectedItem()), Cmd, fTreeID);
}

TFolderMoveDirections TFolderTreePane::MoveDirections() {
  const std::int32_t node = Nodes().SelectedItem();
  // A focused but unselected node offers no direction, just like an empty tree or a pane without
  // an active set.
  if (!fActiveTab || node <= 0 || !Nodes().GetSelected(node)) return 0;
  return fActiveTab->CanMove(Nodes(), node);
}

void TFolderTreePane::MoveFolder(TFolderMoveDirection Direction) {
  const std::int32_t node = Nodes().SelectedItem();
  if (fActiveTab && node > 0) fActiveTab->MoveItem(Nodes(), node, Direction, fTreeID);
  RepaintAll();
}

void TFolderTreePane::SwitchToTabByID(std::uint32_t Id) {
  // Only visible sets are searched, so the id of a hidden set changes nothing.
  if (fCanChangeTab || !FSets) return;
  for (std::int32_t i = 0; i < FSets->VisibleTabCount(); ++i)
    if (FSets->GetVisibleTab(i)->StoredID == Id) {
      SetTabIndex(i);
      return;
    }
}

bool TFolderTreePane::SelectTabByTag(std::int32_t Tag) {
  if (!FSets) return false;
  std::int32_t idx = -1;
  TFldTabHandler *set = FSets->GetForceVisible(Tag, idx);
  if (!set) return false;
  SetTabIndex(idx);
  // True only when the switch really took place; finding the set is not enough, since the tab
  // change can be refused.
  return fActiveTab == set;
}

void TFolderTreePane::SetActiveTab(TFldTabHandler *H) {
  if (!FSets || !H || H == fActiveTab || !FSets->HasTab(H)) return;
  const std::int32_t idx = FSets->VisibleIndexOf(H);
  if (idx >= 0) SetTabIndex(idx);
}

// Picks the tab to go to when the current one leaves: from index 3 to 2, from 0 to 1 when there is
// a second tab, and -1 when there is none or no tab is selected.
int TFolderTreePane::PreviousTabIndex() {
  const int t = fTabs.TabIndex();
  if (t > 0) return t - 1;
  if (t == 0 && fTabs.Tabs.size() > 1) return 1;
  return -1;
}

void TFolderTreePane::HideCurrentTab() {
  if (!fActiveTab || !fActiveTab->CanHide() || !FSets) return;
  // The pointer is kept because the switch replaces fActiveTab. Leaving the tab before hiding it
  // spares the strip from being rebuilt while the hidden set is still active.
  TFldTabHandler *set = fActiveTab;
  SetTabIndex(PreviousTabIndex());
  FSets->SetTabVisibile(set, false);
}

void TFolderTreePane::ConfigureSets() {
  if (FSets && ConfigureSetsDialog) ConfigureSetsDialog(this);
}

void TFolderTreePane::FolderTabsTabClosing(int TabIndex, bool &Allow) {
  // The strip may never remove a tab by itself: its tabs mirror the visible sets, and one taken
  // out here alone would shift the indexes against the collection.
  Allow = false;
  if (!FSets || TabIndex < 0 || TabIndex >= static_cast<int>(fTabs.Tabs.size())) return;
  auto *set = static_cast<TFldTabHandler *>(fTabs.Tabs[static_cast<std::size_t>(TabIndex)].Data);
  // The set goes to the hidden list; the strip is rebuilt without its tab.
  if (set && set->CanHide() && !FSets->IsHidden(set) && FSets->HasTab(set)) FSets->SetTabVisibile(set, false);
}

void TFolderTreePane::RebuildTabStrip() {
  // Lowered first, so that a request made during the rebuild is not lost.
  fSetChanged = false;
  if (!FSets) return;
  int old = fTabs.TabIndex();
  fTabs.SetTabIndex(-1);
  fTabs.Tabs.clear();
  for (std::int32_t i = 0; i < FSets->VisibleTabCount(); ++i) {
    TFldTabHandler *set = FSets->GetVisibleTab(i);
    const int t = fTabs.AddTab(set->Name());
    // Data leads from a tab back to its set for closing and renaming. It is a bare pointer, so the
    // strip has to be rebuilt whenever the sets behind it change.
    fTabs.Tabs[static_cast<std::size_t>(t)].Data = set;
    fTabs.Tabs[static_cast<std::size_t>(t)].CanClose = set->CanHide();
  }
  // The active set keeps the selection at its new index; if its tab is gone, the set tagged 6
  // takes over. Without an active set the old index stays, cut to the last tab: 4 becomes 2 when
  // three tabs are left, and -1 when none are.
  int sel = old;
  if (fActiveTab) {
    sel = FSets->VisibleIndexOf(fActiveTab);
    if (sel < 0)
      for (std::int32_t i = 0; i < FSets->VisibleTabCount() && sel < 0; ++i)
        if (FSets->GetVisibleTab(i)->Tag() == 6) sel = i;
  }
  sel = std::min(sel, static_cast<int>(fTabs.Tabs.size()) - 1);
  // The strip shows the active set's tab without switching again.
  if (sel >= 0) {
    // The handler is taken off while the index is set and put back afterwards. Only if the tab now
    // shown belongs to another set is the switch then made by a direct call.
    auto change = std::move(fTabs.OnChange);
    TFldTabHandler *target = FSets->GetVisibleTab(sel);
    fTabs.OnChange = nullptr;
    fTabs.SetTabIndex(sel);
    fTabs.OnChange = std::move(change);
    if (target != fActiveTab) {
      bool allow = true;
      FolderTabsChange(sel, allow);
    }
  }
  fTabs.UpdateLayout();
  UpdateProvider(u"FldTabsToSwitch");
  if (OnTabsChanged) OnTabsChanged();
}

void TFolderTreePane::WindowCreated() {
  fFoldersTicking = false;
  if (fSetChanged) RebuildTabStrip();
  if (Nodes().GetSelected(Nodes().SelectedItem())) fTree.CentreView(false);
}

void TFolderTreePane::TreeHeaderRightClick() {
  if (!ConfigureColumnsDialog) return;
  std::vector<TColumnChoice> columns;
  TXTVColumns &c = *fTree.Columns();
  for (std::int32_t i = 0; i < c.Count(); ++i) columns.push_back({c.GetIndex(i), c.GetWidth(i), true});
  const bool external = fActiveTab && fActiveTab->HasExternalColumns();
  // The choice of own columns is offered for a set with external columns; for others it stays
  // false and is not stored.
  bool own = external && fActiveTab->GetBool(fsetv::OwnColumns);
  const std::vector<std::int32_t> available =
      fActiveTab ? fActiveTab->GetAvailableColumns() : TFldTabHandler().GetAvailableColumns();
  if (!ConfigureColumnsDialog(this, columns, available, external, own)) return;
  // Stored before ApplyColumns, which hands the new columns to the set, so the set already knows
  // whether they are its own.
  if (external) fActiveTab->SetBool(fsetv::OwnColumns, own);
  ApplyColumns(columns);
}

void TFolderTreePane::ApplyColumns(const std::vector<TColumnChoice> &Columns) {
  TXTVColumns &c = *fTree.Columns();
  c.BeginUpdate();
  c.Clear();
  for (const TColumnChoice &e : Columns)
    if (e.Checked) c.Add(e.Id, e.Width);
  // A tree without columns would show nothing to click on, so unchecking all of them leaves column
  // 1 at a width of 200.
  if (c.Count() == 0) c.Add(1, 200);
  c.EndUpdate();
  fTree.RecalcView();
  if (fActiveTab) fActiveTab->GrabColumnState(c);
  RepaintAll();
}

void TFolderTreePane::UpdateTreePopup() {
  if (fPopups.empty() || !fActiveTab) return;
  auto it = fPopups.find(fActiveTab->GetDefaultPopupIndex());
  // A set whose popup is not registered gets the one under 10; if that is missing too, the owner
  // is told null.
  if (it == fPopups.end()) it = fPopups.find(10);
  fTreePopup = it == fPopups.end() ? nullptr : it->second;
  if (OnTreePopupChanged) OnTreePopupChanged(fTreePopup);
}

void TFolderTreePane::SortKeysChanged(const TXTIntegerArray &NewKeys) {
  // Keys set by a tab change arrive with InSetColumns up and are no user's choice, so they are
  // neither stored nor followed by a refill.
  if (InSetColumns || !fActiveTab || !fActiveTab->CanSort()) return;
  const TXTIntegerArray stored = fActiveTab->Sorting();
  // A negative key is the reverse order of the same column. With {-2} stored, a click that brings
  // {2} would start the cycle again; here the columns are emptied instead and the stored keys stay
  // as they are.
  if (NewKeys.size() == 1 && fActiveTab->ThirdColumnClickUnsort() && stored.size() == 1 && stored[0] < 0 &&
      -stored[0] == NewKeys[0]) {
    // The third click on the same header: the set shows unsorted.
    fTree.Columns()->SetSorting({});
    return;
  }
  fActiveTab->SetSorting(NewKeys);
  Refill(false, nullptr, u"");
}

void TFolderTreePane::TreeHeaderClick(std::int32_t Idx, bool &AllowSort) {
  if (!dynamic_cast<TAllFoldersHandler *>(fActiveTab)) return;
  // The all folders set is not sorted by the columns: the click opens the folder sorting dialog
  // instead. Columns 2 and 29 preselect 1, columns 3 and 30 preselect 2, others 0, and the tree is
  // refilled only if the dialog answers true.
  AllowSort = false;
  int sortBy = 0;
  if (Idx == 2 || Idx == 29) sortBy = 1;
  if (Idx == 3 || Idx == 30) sortBy = 2;
  if (SortFoldersDialog && SortFoldersDialog(this, SelectedObject(), sortBy)) Refill(false, nullptr, u"");
}

void TFolderTreePane::TreeCollapsed(TObject *AData) {
  if (OnItemCollapsed) OnItemCollapsed(this, ObjectOf(dynamic_cast<TFolderTreeItem *>(AData)));
}

bool TFolderTreePane::TreeFilesDragOver(bool FromOwnList) {
  return OnFilesDragOver && OnFilesDragOver(this, FromOwnList);
}

// Drops onto the tree.

void TFolderTreePane::TreeFilesDropped(const std::vector<std::u16string> &Files, std::int32_t TargetNode) {
  if (Files.empty()) return;
  TFolderTreeItem *row = TargetNode > 0 ? RowOf(Nodes(), TargetNode) : nullptr;
  // The main window's hook comes before the pane's own OnFilesDropped. A drop beside the rows has
  // a null row, and the current folder and its account are passed along as the other source for
  // the destination.
  if (auto &send = FolderTreeSendFileList()) {
    TMailFolder *current = MainWindowServices().CurrentFolder();
    const TFileDropDestination d = FileDropDestination(row, current, current ? current->User : nullptr);
    send(Files, d.Account, d.To, d.Folder);
    return;
  }
  if (!OnFilesDropped) return;
  // Without the main window's hook the owner gets the row's object; an
  // account row stands for its Inbox.
  TObject *target = ObjectOf(row);
  if (auto *U = dynamic_cast<TUser *>(target); U && U->Inbox) target = U->Inbox;
  OnFilesDropped(this, Files, target);
}

bool TFolderTreePane::TreeRowDragOver(std::int32_t Target, bool DropIn) {
  return CanDropTreeRow(fActiveTab, Nodes(), Nodes().SelectedItem(), Target, DropIn);
}

void TFolderTreePane::TreeRowDropped(std::int32_t Target, bool DropIn) {
  // Asked again at the drop, because the tree may have changed since the last drag move. DropItem
  // relies on this test, also for there being an active set.
  if (!TreeRowDragOver(Target, DropIn)) return;
  fActiveTab->DropItem(Nodes(), Nodes().SelectedItem(), Target, DropIn, fTreeID);
}

namespace {
TFldTabHandler *VisibleSetOfTab(TFolderSetCollection *Sets, int TabIndex) {
  // Tab positions equal positions among the visible sets. A place outside the tabs gives null,
  // which the two drop functions receive as no set.
  return Sets && TabIndex >= 0 && TabIndex < Sets->VisibleTabCount() ? Sets->GetVisibleTab(TabIndex) : nullptr;
}
}  // namespace

bool TFolderTreePane::TreeRowOverTab(int TabIndex) {
  return CanDropOnFolderTab(VisibleSetOfTab(Sets(), TabIndex), RowOf(Nodes(), Nodes().SelectedItem()));
}

bool TFolderTreePane::TreeRowDroppedOnTab(int TabIndex) {
  return DropOnFolderTab(VisibleSetOfTab(Sets(), TabIndex), RowOf(Nodes(), Nodes().SelectedItem()));
}

void TFolderTreePane::TreeItemClick(std::int32_t Item, int Column) {
  // Columns 27 and 28 hold switches that a click turns over; clicks elsewhere are left to the
  // tree. Only the clicked row is repainted.
  if (Item < 1 || (Column != 27 && Column != 28)) return;
  if (TFolderTreeItem *row = RowOf(Nodes(), Item)) {
    row->SetBool(Column, !row->GetBool(Column));
    const std::int32_t r = Nodes().VisibleIndex(Item);
    if (r >= 0 && OnRepaintRow) OnRepaintRow(r);
  }
}

void TFolderTreePane::TreeMouseMove(std::int32_t Node) {
  TFolderTreeItem *row = RowOf(Nodes(), Node);
  TMailFolder *F = row ? row->AssociatedFolder() : nullptr;
  // The hint is made anew when the folder under the mouse changes, so its counts are those at that
  // moment. fHintShown lets the very first call through, when a null folder would otherwise look
  // unchanged.
  if (F == FLastHintFolder && fHintShown) return;
  FLastHintFolder = F;
  fHintShown = true;
  fHint.clear();
  if (F) {
    // The folder's own counts (its text values leave the counter columns empty).
    fHint = FormatW(GetLngString(1056), {F->DisplayName(), IntToStrW(F->Unread()), IntToStrW(F->Total())});
    const std::u16string ext = F->GetExtendedHint();
    if (!ext.empty()) fHint += u"\r\r" + ext;
  }
  if (OnHintChanged) OnHintChanged(fHint);
}

void TFolderTreePane::TreeDblClick() {
  if (TFolderTreeItem *row = RowOf(Nodes(), Nodes().SelectedItem())) row->ProcessDoubleClick();
}

std::u16string TFolderTreePane::NewFavouriteSetName() {
  // Numbers run on from the highest in use, and gaps are not filled. If the base is Set, then Set
  // and Set 3 give Set 4, Set alone gives Set 1, and with no such name the bare base is free.
  const std::u16string base = GetLngString(2859);
  bool any = false;
  int highest = 0;
  for (std::int32_t i = 0; FSets && i < FSets->Count(); ++i) {
    const std::u16string name = FSets->GetSet(i)->Name();
    if (name.size() < base.size() || CompareTextW(name.substr(0, base.size()), base) != 0) continue;
    any = true;
    int n = 0;
    // One character after the base is taken as the separator without being checked. A rest that is
    // not a plain number counts as 0, so Set abc still makes the base taken.
    if (name.size() > base.size() + 1) {
      const std::u16string digits = name.substr(base.size() + 1);
      // At most nine digits are read, which keeps the value at 999999999 or below and so within an
      // int.
      bool ok = !digits.empty() && digits.size() < 10;
      for (char16_t c : digits) ok = ok && c >= u'0' && c <= u'9';
      if (ok)
        for (char16_t c : digits) n = n * 10 + (c - u'0');
    }
    highest = std::max(highest, n);
  }
  return any ? FormatW(u"%s %d", {base, highest + 1}) : base;
}

void TFolderTreePane::NewFavouriteSet() {
  if (!FSets || !TabStore()) return;
  auto set = std::make_unique<TFavouriteFolderHandler>();
  std::u16string name = NewFavouriteSetName();
  // The dialog runs before BeginWrite, so the store is not held for writing while the user thinks,
  // and cancelling leaves it untouched.
  if (NewFavouriteSetDialog && !NewFavouriteSetDialog(this, *set, name)) return;
  set->SetListName(name);
  if (!TabStore()->BeginWrite()) return;
  // The pane goes on with the object that UpdateItem answers, not with the local set, which is
  // destroyed on return. The collection is updated in the same write, so the new set and its place
  // in the tabs are stored together.
  auto *stored = dynamic_cast<TFldTabHandler *>(TabStore()->UpdateItem(set.get()));
  if (stored) {
    FSets->AddSet(stored);
    TabStore()->UpdateItem(FSets.get());
  }
  TabStore()->EndWrite();
  if (!stored) return;
  const std::int32_t idx = FSets->VisibleIndexOf(stored);
  if (idx >= 0) SetTabIndex(idx);
}

void TFolderTreePane::StoreTabs() {
  // The active set has not seen column changes made since it was last asked, so it takes them
  // before the store looks for modifications.
  if (fActiveTab) fActiveTab->GrabColumnState(*fTree.Columns());
  if (!TabStore()) return;
  if (FSets && FSets->Modified()) TabStore()->UpdateItem(FSets.get());
  TabStore()->CheckModification();
}

void TFolderTreePane::UserDeleted(TUser *U) {
  // The set drops the account's rows first; only then can the rethink tell whether its tab still
  // has something to show.
  if (fActiveTab) fActiveTab->UserDeleted(U, Nodes(), fTreeID);
  RethinkTabs();
}

void TFolderTreePane::RethinkTabs() {
  if (FSets) FSets->RecalcVisible(false);
}

void TFolderTreePane::RethinkColourGroups() {
  if (FSets) FSets->RethinkColourGroups();
}

void TFolderTreePane::LanguageChanged() {
  Nodes().ForEach([](TObject *, std::int32_t, TObject *D, bool &) {
    if (auto *u = dynamic_cast<TFldTreeUserItem *>(D)) u->LanguageChanged();
  });
  RepaintAll();
  if (FSets) FSets->RecalcVisible(true);
}

void TFolderTreePane::FavouriteSetChanged(TFldTabHandler *Sender, int Event) {
  if (!Sender || !FSets) return;
  // Compared by handle rather than by pointer, because the event goes to every pane and the sender
  // need not be the object this pane holds.
  const bool active = fActiveTab && fActiveTab->Handle() == Sender->Handle();
  if (Event == 2) {
    // The tab is left before its set is marked deleted, so the pane does not stay on a set that is
    // going away.
    if (active) SetTabIndex(PreviousTabIndex());
    FSets->SetDeleted(Sender->Handle());
    return;
  }
  if (active) Refill(false, nullptr, u"");
  if (Event == 1)
    for (TMxVistaTab &T : fTabs.Tabs)
      if (T.Data == Sender) T.Caption = Sender->Name();
  if (OnTabsChanged) OnTabsChanged();
}

namespace {
// Looks below F and stops at the first unread folder; the count of F itself is not read. A null
// folder has nothing below it and answers false.
bool AnyUnreadFolder(TMailFolder *F) {
  for (int i = 0; F && i < F->Count(); ++i) {
    TMailFolder *sub = F->GetSubfolder(i);
    if (sub && (sub->Unread() > 0 || AnyUnreadFolder(sub))) return true;
  }
  return false;
}
// An account whose password has not been given does not count, so its unread mail alone does not
// bring up the unread tab.
bool AnyUnreadInUser(TUser *U) { return U && U->OKPassword() && AnyUnreadFolder(U->Folders); }
}  // namespace

void TFolderTreePane::CheckUnreadTab() {
  if (!FSets) return;
  bool anyUnread = RootUser() && AnyUnreadFolder(RootUser()->Folders);
  for (TUser *U : UsersList()) anyUnread = anyUnread || AnyUnreadInUser(U);
  TUnreadFoldersHandler *visible = nullptr;
  for (std::int32_t i = 0; i < FSets->VisibleTabCount() && !visible; ++i)
    visible = dynamic_cast<TUnreadFoldersHandler *>(FSets->GetVisibleTab(i));
  // A visible unread set is brought up to date first. When it is active the current folder is
  // passed to it, and once that folder has no unread mail left a rescan is asked for.
  if (visible) {
    if (visible == fActiveTab) {
      if (!visible->HasItems()) visible->NeedRescan();
      TMailFolder *cur = CurrentFolder();
      visible->CollectFolders(cur);
      if (cur && cur->Unread() == 0) visible->NeedRescan();
    } else {
      visible->CollectFolders(nullptr);
    }
  }
  // Unread mail without a tab fills the first unread set and rethinks, so that its tab can appear.
  // With the tab active the tree is refilled; an inactive one is filled when chosen. No unread
  // mail and a visible tab leads to a rethink that can take it away.
  if (anyUnread) {
    if (!visible) {
      for (std::int32_t i = 0; i < FSets->Count(); ++i)
        if (auto *u = dynamic_cast<TUnreadFoldersHandler *>(FSets->GetSet(i))) {
          u->CollectFolders(nullptr);
          break;
        }
      RethinkTabs();
    } else if (visible == fActiveTab) {
      Refill(false, nullptr, u"");
    }
  } else if (visible) {
    RethinkTabs();
  }
}

void TFolderTreePane::ColourGroupTabsChanged(std::int32_t NewId, std::int32_t OldId) {
  if (!FSets) return;
  RepaintAll();
  bool rethink = false;
  // A folder moved from group 2 to group 3 touches both sets: 3 may need a tab it did not have, 2
  // may have lost its last folder. An id without a set is passed over.
  for (std::int32_t id : {NewId, OldId}) {
    TColorFoldersHandler *set = nullptr;
    for (std::int32_t i = 0; i < FSets->Count() && !set; ++i)
      if (auto *c = dynamic_cast<TColorFoldersHandler *>(FSets->GetSet(i));
          c && static_cast<std::int32_t>(c->GroupID()) == id)
        set = c;
    if (!set) continue;
    set->RescanNow();
    if (set == fActiveTab) {
      if (!set->HasItems()) set->NeedRescan();
      // Rescanning can drop the folder the user is on; handing it over keeps it in the active set.
      set->AddForced(CurrentFolder());
    }
    const bool shown = FSets->VisibleIndexOf(set) >= 0;
    if (set->HasItems() && set == fActiveTab)
      Refill(false, nullptr, u"");
    // The tabs are rethought only if a set's tab and its content disagree, and once after the
    // loop, so that the strip is not rebuilt between the two groups.
    if (set->HasItems() != shown) rethink = true;
  }
  if (rethink) RethinkTabs();
}
