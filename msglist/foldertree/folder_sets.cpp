/*
 * Implements the tabs above the folder tree: each set handler decides which folders its tab lists,
 * with which columns and sorting, and which moves and commands it takes. A collection keeps the
 * sets in tab order; its Count loads them from the store and creates the missing standard ones,
 * and RecalcVisible then works out which tabs show. Sets and collections are themselves store
 * records holding their state under numbered ids, so a change is made with the Set calls, flagged
 * with SetModified and written by UpdateItem or a later CheckModification. A fill runs in a fixed
 * order: remember the selected object, clear the tree, add sorted rows, select the object again.
 * Moves in the full tree end in MoveObject, which reorders lists itself and hands a change of
 * parent to the mover hook.
 */
#include "msglist/foldertree/folder_sets.h"

#include <algorithm>
#include <climits>

#include "foundation/hook_tables.h"
#include "config/store_files.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/accounts_list.h"
#include "msglist/foldertree/folder_tree_fillers.h"
#include "msglist/holders/holder_registry.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"

// The provider starts out empty and may be reset to null; GroupHandles turns both cases into an
// empty list of groups, so the callers here need no check of their own.
std::function<std::vector<TFolderColorGroupRef>()> &FolderColorGroupHandles() {
  static std::function<std::vector<TFolderColorGroupRef>()> handles;
  return handles;
}

// Ids come from a counter that moves on with each call, so an id kept after Unregister does not
// match a watcher registered later.
int TFavouriteSetWatcherList::Register(TWatcher W) {
  const int id = fNextId++;
  // The callable is held by shared pointer so that the copy made in Notify keeps it alive, even
  // when a watcher unregisters itself while it is running.
  fWatchers.emplace_back(id, std::make_shared<const TWatcher>(std::move(W)));
  return id;
}

void TFavouriteSetWatcherList::Unregister(int Id) {
  std::erase_if(fWatchers, [Id](const auto &W) { return W.first == Id; });
}

// Event 0 means the set's entries or properties changed, 1 that it was renamed and 2 that it is
// being removed, with Id then its StoredID. Since the loop runs over a copy, a watcher
// unregistered during the round is still called for this event, and one registered during it first
// hears the next.
void TFavouriteSetWatcherList::Notify(TFldTabHandler *Set, int Event, int Value, std::uint32_t Id) const {
  const auto watchers = fWatchers;  // a watcher may register or unregister
  for (const auto &[id, w] : watchers)
    if (*w) (*w)(Set, Event, Value, Id);
}

TFavouriteSetWatcherList &FavouriteSetWatchers() {
  static TFavouriteSetWatcherList watchers;
  return watchers;
}

namespace {
std::vector<TFolderColorGroupRef> GroupHandles() {
  auto &handles = FolderColorGroupHandles();
  return handles ? handles() : std::vector<TFolderColorGroupRef>();
}

// The result points into Groups, so the vector must outlive it. That is why GroupID and Name keep
// the list in a local variable instead of passing the temporary straight in.
const TFolderColorGroupRef *FindGroup(const std::vector<TFolderColorGroupRef> &Groups, const std::u16string &H) {
  for (const TFolderColorGroupRef &g : Groups)
    if (CompareTextW(g.Handle, H) == 0) return &g;
  return nullptr;
}

// A count read from the store, never more than the values it counts.
// A stored value as a number; a value of another kind (the store is a file
// and may hold anything) reads as Default.
std::int32_t StoredInt(TDataContainer &D, std::int32_t Id, std::int32_t Default = 0) {
  try {
    return D.GetInt(Id);
  } catch (const std::exception &) {
    return Default;
  }
}

std::int64_t StoredInt64(TDataContainer &D, std::int32_t Id) {
  try {
    return D.GetInt64(Id);
  } catch (const std::exception &) {
    return 0;
  }
}

// Counts the values that are really there, from FirstId upwards, and stops at the first gap. With
// a stored count of 5 and values at FirstId and FirstId + 1 only, the result is 2; a negative or
// unreadable count gives 0. This keeps a damaged count from driving a long loop over absent
// values.
std::int32_t BoundedCount(TDataContainer &D, std::int32_t CountId, std::int32_t FirstId) {
  std::int32_t n = std::max(0, StoredInt(D, CountId));
  std::int32_t present = 0;
  while (present < n && D.FindType(FirstId + present) >= 0) ++present;
  return present;
}
}  // namespace

// Sets.

std::int32_t TFldTabHandler::ColumnCount() { return StoredInt(ColumnHolder(), fsetv::ColumnCount); }

// An index outside the stored columns gives -1 here and 0 in GetColumnWidth, and so does a stored
// value that is not a number.
std::int32_t TFldTabHandler::GetColumnID(std::int32_t Idx) {
  return Idx >= 0 && Idx < ColumnCount() ? StoredInt(ColumnHolder(), fsetv::ColumnId + Idx, -1) : -1;
}

std::int32_t TFldTabHandler::GetColumnWidth(std::int32_t Idx) {
  return Idx >= 0 && Idx < ColumnCount() ? StoredInt(ColumnHolder(), fsetv::ColumnWidth + Idx) : 0;
}

// Reads from ColumnHolder and not from the set itself, because the computed sets share one holder
// for columns and sorting until a set has OwnColumns switched on.
TXTIntegerArray TFldTabHandler::Sorting() {
  TXTIntegerArray r;
  TDataContainer &h = ColumnHolder();
  const std::int32_t n = BoundedCount(h, fsetv::SortCount, fsetv::SortKey);
  for (std::int32_t i = 0; i < n; ++i) r.push_back(StoredInt(h, fsetv::SortKey + i));
  return r;
}

// Keys beyond the new count stay in the record but are not read again: after three keys,
// SetSorting({31}) stores a count of 1 and Sorting returns just 31.
void TFldTabHandler::SetSorting(const TXTIntegerArray &Keys) {
  TDataContainer &h = ColumnHolder();
  h.SetInt(fsetv::SortCount, static_cast<std::int32_t>(Keys.size()));
  for (std::size_t i = 0; i < Keys.size(); ++i) h.SetInt(fsetv::SortKey + static_cast<std::int32_t>(i), Keys[i]);
  h.SetModified(true);
}

// The number of pairs is bounded by the first UIDs that are present; a UID of a kind that cannot
// be read as a number comes back as 0 instead of ending the list.
std::vector<TFldUIDRecord> TFldTabHandler::CustomFolderSorting() {
  std::vector<TFldUIDRecord> r;
  const std::int32_t n = BoundedCount(*this, fsetv::CustomSortCount, fsetv::CustomSortUID1);
  for (std::int32_t i = 0; i < n; ++i)
    r.push_back({StoredInt64(*this, fsetv::CustomSortUID1 + i), StoredInt64(*this, fsetv::CustomSortUID2 + i)});
  return r;
}

void TFldTabHandler::SetCustomFolderSorting(const std::vector<TFldUIDRecord> &Pairs) {
  // A pair that fits 32 bits is kept in the record's 32-bit form; a wider one keeps all its bits.
  auto put = [this](std::int32_t Id, std::int64_t V) {
    // The limits are inclusive: 2147483647 still goes into the 32-bit form, 2147483648 takes the
    // 64-bit one. The two halves of a pair are judged separately, so one pair may mix both forms.
    if (V >= INT32_MIN && V <= INT32_MAX) {
      // The type is set before the value because the slot may still have the other width from an
      // earlier sorting.
      SetType(Id, dvtInteger);
      SetInt(Id, static_cast<std::int32_t>(V));
    } else {
      SetType(Id, dvtInt64);
      SetInt64(Id, V);
    }
  };
  SetInt(fsetv::CustomSortCount, static_cast<std::int32_t>(Pairs.size()));
  for (std::size_t i = 0; i < Pairs.size(); ++i) {
    put(fsetv::CustomSortUID1 + static_cast<std::int32_t>(i), Pairs[i].UID1);
    put(fsetv::CustomSortUID2 + static_cast<std::int32_t>(i), Pairs[i].UID2);
  }
  SetModified(true);
}

std::u16string TFldTabHandler::DisplayName() { return GetLngString(2862); }

// Defaults are used in two cases: the columns were never grabbed, or they were grabbed but no
// readable column is left. Both go through SetColumns, which stores what it sets, so the next call
// normally finds grabbed columns.
void TFldTabHandler::SetupColumns(TXTVColumns &T) {
  if (!ColumnsGrabbed()) {
    SetDefaultColumns(T);
    return;
  }
  T.Clear();
  const std::int32_t n = BoundedCount(ColumnHolder(), fsetv::ColumnCount, fsetv::ColumnId);
  if (n < 1) {
    SetDefaultColumns(T);
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) T.Add(GetColumnID(i), GetColumnWidth(i));
}

void TFldTabHandler::SetDefaultColumns(TXTVColumns &T) { SetColumns(T, {{1, 180}, {2, 80}, {3, 80}}); }

// Ends by grabbing the layout it has just built. Applying defaults therefore also writes them to
// ColumnHolder, where other sets with the same holder will see them.
void TFldTabHandler::SetColumns(TXTVColumns &T, std::initializer_list<std::pair<std::int32_t, std::int32_t>> Cols) {
  T.Clear();
  for (auto [id, width] : Cols) T.Add(id, width);
  GrabColumnState(T);
}

// Copies the count, ids and widths of T into the holder. For the columns (1, 120) and (31, 30) it
// stores a count of 2, the ids at ColumnId + 0 and + 1 and the widths at ColumnWidth + 0 and + 1.
// ColumnsGrabbed is what makes SetupColumns read them back.
void TFldTabHandler::GrabColumnState(TXTVColumns &T) {
  TDataContainer &h = ColumnHolder();
  h.SetInt(fsetv::ColumnCount, T.Count());
  for (std::int32_t i = 0; i < T.Count(); ++i) {
    h.SetInt(fsetv::ColumnId + i, T.GetIndex(i));
    h.SetInt(fsetv::ColumnWidth + i, T.GetWidth(i));
  }
  h.SetBool(fsetv::ColumnsGrabbed, true);
  h.SetModified(true);
}

void TFldTabHandler::ItemFocused(TFolderTreeItem *AItem, TPropertyCollection *PropCol,
                                 TPropertyCollection *MPropCol) {
  // A command is on when the row has at least one bit of Any and every bit of All; an All of 0
  // asks for nothing more. FolderMarkRead has Any 0x030 and All 0x040, so flags of 0x060 switch it
  // on while 0x020 alone leaves it off. Shown makes the command's visibility follow the same
  // result.
  struct TRule {
    const char16_t *Command;
    std::uint16_t Any, All;
    bool Shown;
  };
  static const TRule kWindow[] = {
      {u"ImapConnect", 0x001, 0, true},           {u"ImapDisconnect", 0x001, 0, true},
      {u"AccountManageImapFolders", 0x001, 0, true}, {u"AccountDispatchSrvNewOnly", 0x002, 0, true},
      {u"AccountDispatchSrvAll", 0x002, 0, true}, {u"AccountDelete", 0x004, 0, false},
      {u"AccountFetchMailCurrent", 0x004, 0, false}, {u"AccountSendMailCurrent", 0x004, 0x100, false},
      {u"AccountLock", 0x004, 0, false},          {u"AccountChangePOP3", 0x004, 0, false},
      {u"FolderDelete", 0x020, 0, false},         {u"FolderEmpty", 0x020, 0x080, false},
      {u"FolderAction", 0x020, 0, false},         {u"FolderMarkRead", 0x030, 0x040, false},
  };
  static const TRule kList[] = {{u"AccountViewLog", 0x004, 0, true}};
  // Without a row the flags are 0, and as each rule has a nonzero Any, this switches off all the
  // commands in both tables.
  const std::uint16_t flags = AItem ? AItem->GetPropertyFlags() : 0;
  auto apply = [flags](TPropertyCollection *Col, const TRule *Rules, std::size_t N) {
    if (!Col) return;
    for (std::size_t i = 0; i < N; ++i) {
      const TRule &r = Rules[i];
      const bool on = (flags & r.Any) != 0 && (flags & r.All) == r.All;
      const std::uint32_t id = IdentCache().RegisterString(r.Command);
      Col->EnableProperty(id, on);
      if (r.Shown) Col->ShowProperty(id, on);
    }
  };
  apply(PropCol, kWindow, std::size(kWindow));
  apply(MPropCol, kList, std::size(kList));
}

// The set itself does nothing with a command; the row acts on it. Data that is not a tree row,
// null included, is ignored.
void TFldTabHandler::HandleCommand(TObject *AData, std::uint32_t Cmd, std::int32_t ARcptID) {
  if (auto *row = dynamic_cast<TFolderTreeItem *>(AData)) row->HandleCommand(Cmd, ARcptID);
}

// Runs a rescan that was put off until the tab is left. The flag is cleared after RescanNow, so
// raising it again during the rescan has no lasting effect.
void TFldTabHandler::TabReleased() {
  if (!fNeedRescan) return;
  RescanNow();
  fNeedRescan = false;
}

// Leaves its findings in SObject and SNode: SNode is 0 when the object has no row, otherwise the
// number of the node that was just removed, which must not be used to reach into the tree any
// more. An object the set does not track leaves both members as they were.
void TFldTabHandler::ObjectDeleted(TXTVNodes &T, TObject *O) {
  if (!TracksObject(O)) return;
  SObject = O;
  SNode = 0;
  TFldSearcher s(O);
  if (s.Search(T) > 0) SNode = s.SearchNode;
  if (SNode > 0) {
    // The row has to be fetched while its node still exists. The node goes first and the row is
    // freed after it, so the tree does not hold a pointer to a freed row.
    TObject *row = T.GetData(SNode);
    T.Delete(SNode);
    delete row;
  }
}

namespace {
// The object of the selected row, so that a refill can select it again.
TObject *SelectedObject(TXTVNodes &T) {
  // The object is remembered and not the row, because a fill replaces the rows while accounts and
  // folders live on. Null means nothing was selected or the data was no tree row.
  auto *row = dynamic_cast<TFolderTreeItem *>(T.SelectedData());
  return row ? row->DataObject() : nullptr;
}
}  // namespace

// Takes the top level from the root account's display list, in its order. Without a root account
// or a list the tree is filled from an empty top level.
void TAllFoldersHandler::FillFolders(TXTVNodes &T, std::int32_t) {
  std::vector<TObject *> top;
  if (TUser *root = RootUser(); root && root->XList) top = *root->XList;
  // Must be read before Clear, which takes the selection away along with the rows.
  TObject *remembered = SelectedObject(T);
  T.BeginUpdate();
  Clear(T);
  const std::int32_t node = FillStandardTree(T, top, remembered, fsoForceExpand);
  T.EndUpdate();
  if (node > 0) T.SetSelectedItem(node);
}

std::u16string TAllFoldersHandler::Name() { return GetLngString(2303); }

namespace {
TFolderTreeItem *RowAt(TXTVNodes &T, std::int32_t Node) {
  return Node > 0 ? dynamic_cast<TFolderTreeItem *>(T.GetData(Node)) : nullptr;
}
}  // namespace

// Both sides must agree: the dragged row judges the destination and the target judges what is
// dropped on it. The parent is null when the target stands at the top level. For example, a folder
// cannot be dropped into its own subfolder, and a row cannot be dropped on itself.
bool TAllFoldersHandler::CanDrop(TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem, bool DropIn) {
  TFolderTreeItem *drag = RowAt(T, DragItem), *target = RowAt(T, TargetItem);
  if (!drag || !target || drag == target) return false;
  TFolderTreeItem *parent = RowAt(T, T.ParentOf(TargetItem, 0));
  return drag->CanDropInto(parent, target, DropIn) && target->AcceptDrop(drag, DropIn);
}

// The result is a bit set with bit 1 << direction for each allowed move. Up and down depend only
// on the row having a neighbour; inside and outside also ask CanDrop with the same target that
// MoveItem will use.
TFolderMoveDirections TAllFoldersHandler::CanMove(TXTVNodes &T, std::int32_t AItem) {
  if (AItem <= 0 || !T.GetValid(AItem)) return 0;
  TFolderMoveDirections r = 0;
  const std::int32_t parent = T.ParentOf(AItem, 0);
  // At the top level the first row is the first visible item; below it, IsFirst tells whether the
  // row leads its siblings.
  if (parent > 0 ? !T.IsFirst(AItem) : T.GetVisibleItem(0) != AItem) r |= 1 << fmdUp;
  if (T.NextTo(AItem) > 0) r |= 1 << fmdDown;
  // Only rows that stand for a folder can change their parent, so an account row never gets the
  // inside or outside bits.
  if (auto *row = RowAt(T, AItem); row && row->AssociatedFolder()) {
    const std::int32_t prev = T.PreviousOf(AItem);
    if (prev > 0 && CanDrop(T, AItem, prev, true)) r |= 1 << fmdInside;
    if (parent > 0 && CanDrop(T, AItem, parent, false)) r |= 1 << fmdOutside;
  }
  return r;
}

// Turns a direction into a drop: up and down drop next to the sibling on that side, inside drops
// into the sibling above, outside drops next to the parent. The result is false whether or not
// anything moved, unlike the favourite set's MoveItem, which returns true once it has a target.
bool TAllFoldersHandler::MoveItem(TXTVNodes &T, std::int32_t AItem, TFolderMoveDirection Dir, std::int32_t ARcptID) {
  if (AItem <= 0) return false;
  std::int32_t target = 0;
  bool into = false;
  switch (Dir) {
    case fmdUp: target = T.PreviousOf(AItem); break;
    case fmdDown: target = T.NextTo(AItem); break;
    case fmdInside:
      target = T.PreviousOf(AItem);
      into = true;
      break;
    case fmdOutside: target = T.ParentOf(AItem, 0); break;
    default: break;
  }
  if (target > 0) DropItem(T, AItem, target, into, ARcptID);
  return false;
}

void TAllFoldersHandler::DropItem(TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem, bool DropIn,
                                  std::int32_t ARcptID) {
  if (!CanDrop(T, DragItem, TargetItem, DropIn)) return;
  // The refill keeps every row's expanded state.
  T.ForEach([&T](TObject *, std::int32_t Node, TObject *Data, bool &) {
    if (auto *row = dynamic_cast<TFolderTreeItem *>(Data)) row->GrabState(T.GetExpanded(Node));
  });
  // The objects are taken from the rows here because FillFolders below replaces the rows and the
  // node numbers.
  TObject *src = RowAt(T, DragItem)->DataObject();
  // A move to another place may return a different folder object. The search after the refill
  // looks for that one, so the selection follows the folder.
  TObject *moved = src;
  if (!MoveObject(src, RowAt(T, TargetItem)->DataObject(), moved, DropIn ? 1 : 0)) return;
  FillFolders(T, ARcptID);
  TFldSearcher s(moved);
  if (s.Search(T) > 0) T.SetSelectedItem(s.SearchNode);
}

// Takes out the account's row without a refill, so the other rows, their expanded state and their
// numbers are left alone. An account with no row changes nothing.
void TAllFoldersHandler::UserDeleted(TUser *U, TXTVNodes &T, std::int32_t) {
  TFldSearcher s(U);
  if (s.Search(T) <= 0) return;
  TObject *row = T.GetData(s.SearchNode);
  T.Delete(s.SearchNode);
  delete row;
}

// Moving accounts and folders.

std::function<TMailFolder *(TMailFolder *, TUser *, TMailFolder *, int)> &FolderTreeMover() {
  // While no mover is set, MoveObject treats a move to another parent as refused. A mover returns
  // the folder at its new place, or null to refuse.
  static std::function<TMailFolder *(TMailFolder *, TUser *, TMailFolder *, int)> mover;
  return mover;
}

namespace {
template <class T>
int IndexIn(const std::vector<T *> &L, const TObject *O) {
  auto it = std::find(L.begin(), L.end(), O);
  return it == L.end() ? -1 : static_cast<int>(it - L.begin());
}

// Takes Item out of L and puts it where the entry at Target stood before.
template <class T>
void MoveInList(std::vector<T *> &L, T *Item, int Target) {
  // Target is an index from before the removal, so a move down lands behind the target and a move
  // up in front of it. In {A, B, C}, moving A to 2 gives {B, C, A}, and moving C to 0 gives {C, A,
  // B}.
  const int from = IndexIn(L, Item);
  // An item or target that was not found arrives as -1 and leaves the list untouched.
  if (from < 0 || Target < 0) return;
  L.erase(L.begin() + from);
  L.insert(L.begin() + std::min(Target, static_cast<int>(L.size())), Item);
}

TMailFolder *TopLevelOf(TMailFolder *F) {
  // Climbs until the owner is the account's root folder. The depth limit ends the walk even if the
  // owner links were to form a circle.
  for (int depth = 0; F && F->Owner && !F->Owner->IsRootFolder() && depth < 10000; ++depth) F = F->Owner;
  return F;
}

// The entry of the root display list that holds O: an account, a top-level
// folder of the root account, or the account of another folder.
int DisplayIndexOf(TUser *Root, TObject *O) {
  if (auto *U = dynamic_cast<TUser *>(O)) return IndexIn(*Root->XList, U);
  auto *F = dynamic_cast<TMailFolder *>(O);
  if (!F) return -1;
  // The root account's own top-level folders are entries of the display list, so for them the
  // folder is looked up; any other folder counts as the entry of its account.
  return F->User == Root ? IndexIn(*Root->XList, TopLevelOf(F)) : IndexIn(*Root->XList, F->User);
}

// The account list follows the accounts' order in the display list.
void SyncAccountOrder(TUser *Root, TUser *Src) {
  std::vector<TUser *> &users = UsersList();
  // Src is placed directly before the next account that follows it in the display list, skipping
  // folders in between. With the display list {Home, a folder, Work} and the account list {Work,
  // Home}, moving Home finds Work as next and gives {Home, Work}. With fewer than two accounts
  // there is nothing to order or store.
  if (IndexIn(users, Src) >= 0 && IndexIn(*Root->XList, Src) >= 0 && users.size() >= 2) {
    TUser *next = nullptr;
    for (int i = IndexIn(*Root->XList, Src) + 1; !next && i < static_cast<int>(Root->XList->size()); ++i)
      next = dynamic_cast<TUser *>((*Root->XList)[static_cast<std::size_t>(i)]);
    users.erase(users.begin() + IndexIn(users, Src));
    // Looked up after Src has been erased, because the erase can shift the index. With no account
    // following, Src goes to the end.
    const int at = next ? IndexIn(users, next) : -1;
    users.insert(at >= 0 ? users.begin() + at : users.end(), Src);
    AccountsListServices().StoreAccountList();
  }
  if (TPropertyManager *M = PropertyManager())
    M->UpdateDynamicItemProvider(IdentCache().RegisterString(u"UserAccountNames"));
}

void Saved(TUser *U) {
  // The order matters: the folders and totals are brought up to date first, so that StoreFolders
  // comes last and writes the refreshed state.
  if (!U) return;
  U->UpdateFolders();
  U->RecalcTotals();
  U->StoreFolders();
}
}  // namespace

// Mode 0 puts Src at the place of Dst, any other mode puts it inside Dst. NewObj is Src unless the
// mover returns another folder, and it is set even when the call fails. False means the caller has
// nothing to refresh; true can also mean that a protected folder was left where it was.
bool MoveObject(TObject *Src, TObject *Dst, TObject *&NewObj, int Mode) {
  NewObj = Src;
  TUser *root = RootUser();
  if (!root || !root->XList || !Src || !Dst || Src == Dst) return false;
  if (auto *SU = dynamic_cast<TUser *>(Src)) {
    // Accounts do not nest, so an account can only be placed beside something.
    if (Mode != 0) return false;
    MoveInList(*root->XList, static_cast<TObject *>(SU), DisplayIndexOf(root, Dst));
    SyncAccountOrder(root, SU);
    root->StoreOrder();
    return true;
  }
  auto *F = dynamic_cast<TMailFolder *>(Src);
  // A folder without an owner is in no parent's list, so it cannot be taken out of one.
  if (!F || !F->Owner) return false;
  // The account and parent are read before the move, since they are needed for saving and the
  // mover may change the folder or replace it.
  TUser *SA = F->User;
  TMailFolder *oldParent = F->Owner;
  // The account's own folders that never leave it: its known-senders folder
  // and the special folders that are protected (a name box or a junk folder
  // moves like any other).
  const bool isProtected = SA && (SA->Known == F || IsProtectedSpecialFolder(F, u""));
  // True for a folder that is itself an entry of the root display list; its order is kept in that
  // list and not in its parent's folder list.
  const bool topOfRoot = SA == root && IndexIn(*root->XList, F) >= 0;
  auto *DA = dynamic_cast<TUser *>(Dst);
  auto *D = DA ? nullptr : dynamic_cast<TMailFolder *>(Dst);
  if (D) DA = D->User;
  if (!DA) return false;
  // Moves to another parent go through the hook. A null parent stands for the top level of the
  // account, and a null result leaves NewObj and the lists as they were.
  auto mover = [&](TUser *Account, TMailFolder *Parent, int Pos) {
    auto &move = FolderTreeMover();
    TMailFolder *moved = move ? move(F, Account, Parent, Pos) : nullptr;
    if (moved) NewObj = moved;
    return moved != nullptr;
  };
  bool done = false;
  TMailFolder *newParent = oldParent;
  // A protected folder dropped beside something in another account stays put, and true is returned
  // without saving anything. DropItem then just refills the tree unchanged.
  if (Mode == 0 && isProtected && DA != SA) return true;
  if (!D) {
    if (Mode == 0 && topOfRoot) {
      MoveInList(*root->XList, static_cast<TObject *>(F), DisplayIndexOf(root, DA));
      done = true;
    } else if (Mode == 0) {
      // Beside an account, the folder becomes a top-level folder of the root account. If its
      // present entry stands above the target, it goes behind it: from an account at 0 to a target
      // at 2 the position is 3. From 2 to a target at 0 the position stays 0, in front of the
      // target.
      int at = DisplayIndexOf(root, DA);
      if (DisplayIndexOf(root, F) < at) ++at;
      newParent = root->Folders;
      done = !IsStoreEncrypted() && mover(root, nullptr, at);
    } else if ((DA != SA || !oldParent->IsRootFolder()) && !IsStoreEncrypted() && !isProtected) {
      // Dropped into an account, the folder is appended behind the account's top-level folders. A
      // folder already at the top level of that same account does not get here, as nothing would
      // change.
      newParent = DA->Folders;
      done = mover(DA, nullptr, DA->Folders ? DA->Folders->Count() : 0);
    }
  } else if (Mode == 0 && D->Owner == oldParent) {
    // Siblings are only reordered, without the mover. The root's top-level folders take their
    // order from the display list, all others from their parent's folder list.
    if (topOfRoot)
      MoveInList(*root->XList, static_cast<TObject *>(F), IndexIn(*root->XList, D));
    else
      MoveInList(oldParent->GetFolderList().Items(), F, oldParent->FindSubfolder(D));
    done = true;
  } else if (Mode == 0) {
    if (isProtected) return true;
    newParent = D->Owner;
    const bool rootTop = D->User == root && D->Owner && D->Owner->IsRootFolder();
    // Takes the place of D under D's parent. The position must be counted in the list that sets
    // the order there: the display list for the root's top level, the parent's subfolders
    // otherwise.
    done = mover(DA, D->Owner && D->Owner->IsRootFolder() ? nullptr : D->Owner,
                 rootTop ? IndexIn(*root->XList, D) : (D->Owner ? D->Owner->FindSubfolder(D) : 0));
  } else {
    if (isProtected) return false;
    newParent = D;
    // Inside D the folder becomes the last subfolder, so the position is D's present count.
    done = mover(DA, D, D->Count());
  }
  if (!done) return false;
  // Both parents are marked before the accounts are saved, because the folder left one list and
  // entered the other. After a move among siblings they are the same folder.
  oldParent->SetModified(true);
  if (newParent) newParent->SetModified(true);
  Saved(SA);
  if (DA != SA) Saved(DA);
  // The display order belongs to the root account, so it is stored again only when one end of the
  // move was there.
  if (SA == root || DA == root) root->StoreOrder();
  return true;
}

// Computed sets.

namespace {
// Visits a folder before its subfolders and goes through siblings in order, which gives the
// computed sets the order of the tree. F itself is not visited, so an account's root folder is
// never offered.
void VisitFolders(TMailFolder *F, const std::function<void(TMailFolder *)> &Visit) {
  for (int i = 0; F && i < F->Count(); ++i) {
    TMailFolder *sub = F->GetSubfolder(i);
    if (!sub) continue;
    Visit(sub);
    VisitFolders(sub, Visit);
  }
}
}  // namespace

// Walks all accounts and lists the folders that pass IsFolderOK, along with Forced and the folders
// that are being kept. Kept folders are only compared with the ones found on the walk, so a folder
// no longer in any tree drops out.
void TVirtualFolderSetHandler::CollectFolders(TMailFolder *Forced) {
  std::vector<TMailFolder *> kept;
  // While KeepBeforeRelease holds, folders already listed stay. An Inbox whose last unread message
  // is read in the active unread tab is therefore still shown until the tab is left.
  if (KeepBeforeRelease()) kept = fItems;
  fItems.clear();
  // Tells a set that was collected and found empty from one not collected yet, so HasItems does
  // not walk the accounts at each call.
  fListed = true;
  std::vector<TUser *> accounts;
  // The root account comes first and is skipped in the account list below, so its folders are not
  // listed twice.
  if (RootUser()) accounts.push_back(RootUser());
  for (TUser *U : UsersList())
    if (U && U != RootUser()) accounts.push_back(U);
  for (TUser *U : accounts) {
    // A locked account adds nothing, not even kept or forced folders, so a set can become empty
    // through locking alone.
    if (!U->OKPassword()) continue;
    VisitFolders(U->Folders, [&](TMailFolder *F) {
      if (F == Forced || std::find(kept.begin(), kept.end(), F) != kept.end() || IsFolderOK(F)) fItems.push_back(F);
    });
  }
}

// On the first listing F takes its natural place in the walk. If the set was listed before, or the
// walk passed F's account by, F goes to the end.
void TVirtualFolderSetHandler::AddForced(TMailFolder *F) {
  if (!F) return;
  if (!fListed) CollectFolders(F);
  if (std::find(fItems.begin(), fItems.end(), F) == fItems.end()) fItems.push_back(F);
}

bool TVirtualFolderSetHandler::HasItems() {
  if (!fListed) CollectFolders(nullptr);
  return !fItems.empty();
}

void TVirtualFolderSetHandler::SetDefaultColumns(TXTVColumns &T) {
  SetColumns(T, {{1, 180}, {2, 80}, {3, 80}, {62, 100}});
}

namespace {
// Changes visibility only, not whether the commands are enabled. Activated hides them and
// Deactivated shows them, so the two must be called in pairs or the commands stay hidden in other
// tabs.
void ShowFolderCommands(TPropertyCollection *PropCol, bool Show) {
  if (!PropCol) return;
  std::vector<std::uint32_t> ids;
  for (const char16_t *c : {u"FolderNew", u"FolderCommonNew", u"FolderDelete", u"FolderTreeMoveDown",
                            u"FolderTreeMoveOut", u"FolderTreeMoveUp", u"FolderTreeMoveIn"})
    ids.push_back(IdentCache().RegisterString(c));
  PropCol->ShowProperties(ids, Show);
}
}  // namespace

void TVirtualFolderSetHandler::Activated(TPropertyCollection *PropCol) { ShowFolderCommands(PropCol, false); }

void TVirtualFolderSetHandler::Deactivated(TPropertyCollection *PropCol) { ShowFolderCommands(PropCol, true); }

void TVirtualFolderSetHandler::FillFolders(TXTVNodes &T, std::int32_t) {
  // Tests for an empty list and not for fListed, so a set that had no folders looks again at each
  // fill.
  if (fItems.empty()) CollectFolders(nullptr);
  TObject *remembered = SelectedObject(T);
  T.BeginUpdate();
  Clear(T);
  std::vector<TFolderTreeItem *> rows;
  for (TMailFolder *F : fItems) rows.push_back(new TFldTreeFolderItem(&T, F));
  // Sorted before the filler gets the rows, as it adds them as one flat level under node 0.
  SortFolderItems(rows, Sorting());
  TStdFolderListFiller filler(rows, remembered, 0);
  T.AddNodes(0, -1, filler.Callback());
  T.EndUpdate();
  if (filler.SNode > 0) T.SetSelectedItem(filler.SNode);
}

std::u16string TUnreadFoldersHandler::Name() { return GetLngString(2304); }
std::u16string TUnreadFoldersHandler::DisplayName() { return GetLngString(2819); }
// Looks at the folder's own unread count. A folder with unread messages only in a subfolder is
// left out, and the subfolder is listed by itself.
bool TUnreadFoldersHandler::IsFolderOK(TMailFolder *F) { return F->Unread() > 0; }

// The list is emptied before the base class runs a pending rescan; otherwise CollectFolders could
// keep folders that have been read in the meantime.
void TUnreadFoldersHandler::TabReleased() {
  fItems.clear();
  fListed = false;
  TVirtualFolderSetHandler::TabReleased();
}

std::u16string TVirtualFoldersHandler::Name() { return GetLngString(2307); }
std::u16string TVirtualFoldersHandler::DisplayName() { return GetLngString(2820); }
bool TVirtualFoldersHandler::IsFolderOK(TMailFolder *F) { return F->IsVirtual(); }

// 0 means that no group has this handle. The group is looked up on each call, so a changed group
// takes effect without touching the set.
std::uint32_t TColorFoldersHandler::GroupID() {
  const auto groups = GroupHandles();
  const TFolderColorGroupRef *g = FindGroup(groups, GroupHandle());
  return g ? g->ID : 0;
}

// A group that is gone or has no name is shown by its handle.
std::u16string TColorFoldersHandler::Name() {
  const auto groups = GroupHandles();
  const TFolderColorGroupRef *g = FindGroup(groups, GroupHandle());
  return g && !g->Name.empty() ? g->Name : GroupHandle();
}

std::u16string TColorFoldersHandler::DisplayName() { return FormatW(GetLngString(2863), {Name()}); }

bool TColorFoldersHandler::IsFolderOK(TMailFolder *F) {
  const std::uint32_t id = GroupID();
  // The test for 0 is needed because a folder whose ColorGroup is 0 would otherwise match a set
  // whose group no longer exists.
  return id != 0 && static_cast<std::uint32_t>(F->ColorGroup()) == id;
}

// When this turns false, RecalcVisible removes the set from the collection and the store.
bool TColorFoldersHandler::IsValid() { return FindGroup(GroupHandles(), GroupHandle()) != nullptr; }

void TColorFoldersHandler::GetTabInfo(TDataContainer &D) {
  D.SetInt(ftabinfo::Kind, 3);
  D.SetDword(ftabinfo::GroupID, GroupID());
}

// Favourite sets.

PL_HOOK_TABLE(TFavouriteSetHooks, FavouriteSetHooks)
PL_HOOK_TABLE(TAddrHistoryTabHooks, AddrHistoryTabHooks)

std::unique_ptr<TAddrHistoryHandler> MakeAddrHistoryHandler() {
  // A missing hook and a hook that returns null both lead to the plain handler, so the result is
  // never null. NewInstance goes the same way, so a copy gets the class the hook provides.
  if (auto &make = AddrHistoryTabHooks().MakeHandler)
    if (auto h = make()) return h;
  return std::make_unique<TAddrHistoryHandler>();
}

std::unique_ptr<TDataContainer> TAddrHistoryHandler::NewInstance() const { return MakeAddrHistoryHandler(); }

namespace {
// Each entry spreads its values over these ranges at the same offset: entry 3 has its kind at
// 6032003, and its address at 7032003 if it is an address entry. Kind 0 is a folder found by its
// two UIDs; any other kind is an address with a name.
constexpr std::int32_t kFavCount = 813, kFavKind = 6032000, kFavUID1 = 4032000, kFavUID2 = 5032000,
                       kFavAddr = 7032000, kFavAddrName = 9032000;

// The root account is asked first, then the others in list order, and the first match wins.
TMailFolder *FindFolderAnywhere(std::int64_t UID1, std::int64_t UID2) {
  std::vector<TUser *> accounts;
  if (RootUser()) accounts.push_back(RootUser());
  for (TUser *U : UsersList())
    if (U && U != RootUser()) accounts.push_back(U);
  for (TUser *U : accounts)
    if (TMailFolder *F = U->FindFolderByID(false, UID1, UID2)) return F;
  return nullptr;
}
}  // namespace

std::u16string TFavouriteFolderHandler::DisplayName() { return FormatW(GetLngString(2864), {ListName()}); }

// Turns the stored ids into folder pointers once, on first need. The other methods call it before
// they touch fEntries, as the list is empty until then.
void TFavouriteFolderHandler::LoadEntries() {
  if (fLoaded) return;
  fLoaded = true;
  fEntries.clear();
  bool rewrite = false;
  const std::int32_t n = BoundedCount(*this, kFavCount, kFavKind);
  for (std::int32_t i = 0; i < n; ++i) {
    TEntry e;
    if (GetInt(kFavKind + i) == 0) {
      e.F = FindFolderAnywhere(GetInt64(kFavUID1 + i), GetInt64(kFavUID2 + i));
      // An entry whose folder is not found is left out of the list, but this alone does not
      // rewrite the record. The entry can return at a later load unless some other change has
      // stored the list first.
      if (!e.F) continue;
      if (std::any_of(fEntries.begin(), fEntries.end(), [&e](const TEntry &x) { return x.F == e.F; })) {
        // Two entries that lead to the same folder become one, and the record is rewritten so that
        // stored and loaded positions agree again.
        rewrite = true;
        continue;
      }
    } else {
      e.Address = GetWStr(kFavAddr + i);
      e.AddrName = GetWStr(kFavAddrName + i);
    }
    fEntries.push_back(std::move(e));
  }
  if (rewrite) StoreEntries();
}

// Writes the entries closed up from offset 0. If three folders before an address entry are
// removed, the count goes from 4 to 1 and the address moves from 7032003 to 7032000. Values beyond
// the count may remain but are not read.
void TFavouriteFolderHandler::StoreEntries() {
  SetInt(kFavCount, static_cast<std::int32_t>(fEntries.size()));
  for (std::size_t k = 0; k < fEntries.size(); ++k) {
    const auto i = static_cast<std::int32_t>(k);
    const TEntry &e = fEntries[k];
    SetInt(kFavKind + i, e.F ? 0 : 1);
    if (e.F) {
      SetInt64(kFavUID1 + i, e.F->UID1());
      SetInt64(kFavUID2 + i, e.F->UID2());
    } else {
      SetWStr(kFavAddr + i, e.Address);
      SetWStr(kFavAddrName + i, e.AddrName);
    }
  }
  SetModified(true);
}

void TFavouriteFolderHandler::Assign(const TObject *O) {
  // The base class copies the record, not fEntries, so the source first writes its loaded entries
  // back. This set then drops its loaded state and builds its entries from the copied record when
  // needed.
  if (auto *other = dynamic_cast<const TFavouriteFolderHandler *>(O); other && other->fLoaded)
    const_cast<TFavouriteFolderHandler *>(other)->StoreEntries();
  fLoaded = false;
  TFldTabHandler::Assign(O);
}

// Only a mail folder that is not yet an entry is accepted; null and other objects are refused.
// AddFolder relies on this for its cast and for keeping entries unique.
bool TFavouriteFolderHandler::AcceptObject(TObject *O) {
  LoadEntries();
  auto *F = dynamic_cast<TMailFolder *>(O);
  return F && std::none_of(fEntries.begin(), fEntries.end(), [F](const TEntry &e) { return e.F == F; });
}

void TFavouriteFolderHandler::AddFolder(TObject *O) {
  if (!AcceptObject(O)) return;
  fEntries.push_back({static_cast<TMailFolder *>(O), {}, {}});
  StoreEntries();
  // Sent after the entry is stored, so a watcher that reads the set finds the new folder.
  FavouriteSetWatchers().Notify(this, 0, 0, 0);
}

std::vector<TMailFolder *> TFavouriteFolderHandler::FolderEntries() {
  LoadEntries();
  std::vector<TMailFolder *> r;
  for (const TEntry &e : fEntries)
    if (e.F) r.push_back(e.F);
  return r;
}

// Appends to the caller's list without clearing it; address entries are not included.
void TFavouriteFolderHandler::GetLists(std::vector<TMailFolder *> *AFolders) {
  if (!AFolders) return;
  const std::vector<TMailFolder *> folders = FolderEntries();
  AFolders->insert(AFolders->end(), folders.begin(), folders.end());
}

// Makes the folder entries match the given list while address entries stay where they are. With
// entries {Lists, address, Sub} and the choice {Extra, Sub, Lists, Extra}, the result is {Lists,
// address, Sub, Extra}. A null list just stores the present entries, and no watcher is told here.
void TFavouriteFolderHandler::SetupLists(const std::vector<TMailFolder *> *AFolders) {
  LoadEntries();
  if (AFolders) {
    std::vector<TMailFolder *> rest = *AFolders;
    // Runs backwards so that an erase does not shift the entries still to be looked at.
    for (std::size_t k = fEntries.size(); k-- > 0;) {
      if (!fEntries[k].F) continue;
      auto it = std::find(rest.begin(), rest.end(), fEntries[k].F);
      if (it == rest.end())
        fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(k));
      else
        rest.erase(it);
    }
    // What is left was not an entry before. The check against fEntries also covers entries added
    // in this loop, so a folder chosen twice is added once.
    for (TMailFolder *F : rest)
      if (F && std::none_of(fEntries.begin(), fEntries.end(), [F](const TEntry &e) { return e.F == F; }))
        fEntries.push_back({F, {}, {}});
  }
  StoreEntries();
}

// Describes the set as kind 4 with its name and folders. The folders are handed over as plain
// pointers, so the description is only good while those folders exist.
void TFavouriteFolderHandler::GetTabInfo(TDataContainer &D) {
  D.SetInt(ftabinfo::Kind, 4);
  D.SetWStr(ftabinfo::ListName, ListName());
  const std::vector<TMailFolder *> folders = FolderEntries();
  D.SetInt(ftabinfo::FolderCount, static_cast<std::int32_t>(folders.size()));
  for (std::size_t i = 0; i < folders.size(); ++i) D.SetPtr(ftabinfo::Folder + static_cast<std::int32_t>(i), folders[i]);
}

void TFavouriteFolderHandler::HandleCommand(TObject *AData, std::uint32_t Cmd, std::int32_t ARcptID) {
  TFldTabHandler::HandleCommand(AData, Cmd, ARcptID);
  TFavouriteSetHooks &hooks = FavouriteSetHooks();
  if (Cmd == IdentCache().RegisterString(u"FldTabsDeleteFavSet")) {
    // The set does not delete itself, since it is the object running this command; after a yes the
    // hook is given the job.
    if (AskOkCancel(FormatW(GetLngString(2867), {ListName()})) && hooks.PostDeleteSet) hooks.PostDeleteSet(ARcptID, this);
  } else if (Cmd == IdentCache().RegisterString(u"FldFavSetRemoveItem")) {
    auto *row = dynamic_cast<TFolderTreeItem *>(AData);
    if (!row || !AskOkCancel(FormatW(GetLngString(2868), {row->GetWStr(1)}))) return;
    LoadEntries();
    TObject *O = row->DataObject();
    // Compares the row's object with folder entries only. If the row's folder is no entry, the
    // command ends without a change or an event, although the question has been asked.
    auto it = std::find_if(fEntries.begin(), fEntries.end(), [O](const TEntry &e) { return e.F && e.F == O; });
    if (it == fEntries.end()) return;
    fEntries.erase(it);
    // The entry is stored before the row is removed and the watchers are told, so both find the
    // set in its new state.
    StoreEntries();
    if (hooks.RemoveRow) hooks.RemoveRow(ARcptID, this, row);
    FavouriteSetWatchers().Notify(this, 0, 0, 0);
  } else if (Cmd == IdentCache().RegisterString(u"FldTabsFavSetProps")) {
    // Taken before the dialog runs, because the hook edits this set in place and the old name is
    // needed to tell a rename from another change.
    const std::u16string before = ListName();
    if (!hooks.EditProperties || !hooks.EditProperties(ARcptID, *this)) return;
    if (Storage) Storage->UpdateItem(this);
    FavouriteSetWatchers().Notify(this, ListName() != before ? 1 : 0, 0, 0);
  }
}

namespace {
std::vector<std::uint32_t> Idents(std::initializer_list<const char16_t *> Names) {
  std::vector<std::uint32_t> r;
  for (const char16_t *n : Names) r.push_back(IdentCache().RegisterString(n));
  return r;
}

const std::vector<std::uint32_t> &AddrEntryCommands() {
  static const std::vector<std::uint32_t> ids =
      Idents({u"AddrHstUnlinkVFolder", u"AddrHistoryVirtualFolder", u"AddrHstSearchMessages", u"AddrHstToAddressBook",
              u"AddrHstNewMsg", u"AddrHstDontTrack", u"AddrHstRescan"});
  return ids;
}
const std::vector<std::uint32_t> &FavouriteCommands() {
  static const std::vector<std::uint32_t> ids =
      Idents({u"FldTabsDeleteFavSet", u"FldTabsFavSetProps", u"FldFavSetRemoveItem"});
  return ids;
}
const std::vector<std::uint32_t> &FavouriteHiddenCommands() {
  static const std::vector<std::uint32_t> ids =
      Idents({u"FolderNew", u"FolderCommonNew", u"FolderDelete", u"AddrHstEmpty", u"AddrHstPurge", u"AddrHstDontTrack"});
  return ids;
}

// The favourite set's own commands on while it is active, the folder
// commands it has no use for off, and the other way round when it is left.
void SetFavouriteCommands(TPropertyCollection *PropCol, bool Active) {
  if (!PropCol) return;
  // AddrHstDontTrack is in this list and in the hidden list below, so the order of the calls
  // decides: on leaving the set it is switched off here and on again by the later call.
  PropCol->EnableProperties(AddrEntryCommands(), false);
  PropCol->EnableProperties(FavouriteCommands(), Active);
  PropCol->ShowProperties(FavouriteCommands(), Active);
  PropCol->EnableProperties(FavouriteHiddenCommands(), !Active);
  PropCol->ShowProperties(FavouriteHiddenCommands(), !Active);
}
}  // namespace

void TFavouriteFolderHandler::Activated(TPropertyCollection *PropCol) {
  TFldTabHandler::Activated(PropCol);
  SetFavouriteCommands(PropCol, true);
}

void TFavouriteFolderHandler::Deactivated(TPropertyCollection *PropCol) {
  TFldTabHandler::Deactivated(PropCol);
  SetFavouriteCommands(PropCol, false);
}

void TFavouriteFolderHandler::ItemFocused(TFolderTreeItem *AItem, TPropertyCollection *PropCol,
                                          TPropertyCollection *MPropCol) {
  // Must run first: the base rules enable FolderDelete for a folder row, and the call below takes
  // that back, since a favourite set lists folders but does not manage them.
  TFldTabHandler::ItemFocused(AItem, PropCol, MPropCol);
  if (!PropCol) return;
  PropCol->EnableProperties(Idents({u"FolderNew", u"FolderCommonNew", u"FolderDelete"}), false);
  // Address-history rows do not exist yet, so no row enables the entry commands.
  PropCol->EnableProperties(AddrEntryCommands(), false);
}

// The list is flat, so only up and down are offered; no row has a parent to leave or a sibling to
// enter.
TFolderMoveDirections TFavouriteFolderHandler::CanMove(TXTVNodes &T, std::int32_t AItem) {
  if (AItem <= 0 || !T.GetValid(AItem)) return 0;
  TFolderMoveDirections r = 0;
  if (T.NextTo(AItem) > 0) r |= 1 << fmdDown;
  if (!T.IsFirst(AItem)) r |= 1 << fmdUp;
  return r;
}

// True means that there was a neighbour to move past, not that the row moved: it is also returned
// when the user declines the question in DropItem. Other directions find no target and give false.
bool TFavouriteFolderHandler::MoveItem(TXTVNodes &T, std::int32_t AItem, TFolderMoveDirection Dir,
                                       std::int32_t ARcptID) {
  std::int32_t target = 0;
  if (Dir == fmdUp) target = T.PreviousOf(AItem);
  if (Dir == fmdDown) target = T.NextTo(AItem);
  if (target <= 0) return false;
  DropItem(T, AItem, target, false, ARcptID);
  return true;
}

void TFavouriteFolderHandler::DropItem(TXTVNodes &T, std::int32_t DragItem, std::int32_t TargetItem, bool,
                                       std::int32_t) {
  if (DragItem == TargetItem) return;
  const TXTIntegerArray keys = Sorting();
  // The move replaces the sorting by the order column, 31, so the user is asked when another
  // sorting would be lost. After sorting by {1} a move asks; once the sorting is {31} or empty it
  // does not.
  if (!keys.empty() && keys != TXTIntegerArray{31} && !AskOkCancel(GetLngString(2866))) return;
  LoadEntries();
  T.BeginUpdate();
  // The tree is changed first and the entries are then read back from the screen, so the order the
  // user sees is what gets stored. With Inbox, Lists and Sub sorted by name, moving Sub up stores
  // Inbox, Sub, Lists, whatever the entries' order was before.
  T.DropOn(DragItem, TargetItem, false);
  std::vector<TEntry> entries;
  std::int32_t pos = 0;
  T.ForEachVisible([&](TObject *, std::int32_t, TObject *Data, bool &) {
    auto *row = dynamic_cast<TFolderTreeItem *>(Data);
    if (!row) return;
    // Keeps the order column in step with the new positions, counted from 1, as the rows are not
    // filled anew here.
    row->SetInt(31, ++pos);
    if (auto *F = dynamic_cast<TMailFolder *>(row->DataObject())) entries.push_back({F, {}, {}});
  });
  // Address entries have no rows yet: they keep their order after the folders.
  for (const TEntry &e : fEntries)
    if (!e.F) entries.push_back(e);
  fEntries = std::move(entries);
  StoreEntries();
  // Without this the next fill would sort by the earlier keys and undo the move on screen.
  SetSorting({31});
  T.EndUpdate();
}

void TFavouriteFolderHandler::FillFolders(TXTVNodes &T, std::int32_t) {
  LoadEntries();
  TObject *remembered = SelectedObject(T);
  T.BeginUpdate();
  Clear(T);
  std::vector<TFolderTreeItem *> rows;
  for (std::size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].F) {
      rows.push_back(new TFldTreeFolderItem(&T, fEntries[i].F));
      // The number is the position among all entries, address entries included: with {Lists,
      // address, Sub} the rows get 1 and 3. Gaps do no harm, as the column is only used for
      // ordering.
      rows.back()->SetInt(31, static_cast<std::int32_t>(i) + 1);
    }
  SortFolderItems(rows, Sorting());
  TStdFolderListFiller filler(rows, remembered, 0);
  T.AddNodes(0, -1, filler.Callback());
  T.EndUpdate();
  if (filler.SNode > 0) T.SetSelectedItem(filler.SNode);
}

void TFavouriteFolderHandler::UserDeleted(TUser *U, TXTVNodes &T, std::int32_t ARcptID) {
  LoadEntries();
  const auto before = fEntries.size();
  // Reads each folder's account, so it has to run while the folders of the removed account still
  // exist.
  fEntries.erase(std::remove_if(fEntries.begin(), fEntries.end(), [U](const TEntry &e) { return e.F && e.F->User == U; }),
                 fEntries.end());
  // With no entry from that account, neither the record nor the tree is touched.
  if (fEntries.size() == before) return;
  StoreEntries();
  FillFolders(T, ARcptID);
}

void TFavouriteFolderHandler::SetDefaultColumns(TXTVColumns &T) {
  SetColumns(T, {{1, 180}, {62, 100}, {29, 80}, {30, 80}});
}

// Collections.

void TFolderSetCollection::Assign(const TObject *O) {
  // These lists point to the sets named by the record before the copy. They are emptied so that
  // the next Count builds them from the copied ids.
  fVisible.clear();
  fVisibleMade = false;
  fItems.clear();
  TStoredDC::Assign(O);
}

void TFolderSetCollection::LoadSetList() {
  fItems.clear();
  // Without a store there is nothing to resolve ids with, and Count creates the sets afresh. With
  // one, ids that lead to no set and repeated ids are skipped.
  if (!Storage) return;
  const std::int32_t n = BoundedCount(*this, fsetv::SetCount, fsetv::SetId);
  for (std::int32_t i = 0; i < n; ++i)
    if (auto *set = dynamic_cast<TFldTabHandler *>(Storage->ItemByDwordID(GetDword(fsetv::SetId + i))))
      if (!HasTab(set)) fItems.push_back(set);
}

// Callers must go on with the returned pointer: the store keeps a record of its own, and the
// object passed in is freed on return. DCS_NO_ID marks the set as new to the store.
TFldTabHandler *TFolderSetCollection::Adopt(std::unique_ptr<TFldTabHandler> Set) {
  Set->StoredID = DCS_NO_ID;
  if (!Storage) return Set.release();  // kept without a store for the process's life
  return dynamic_cast<TFldTabHandler *>(Storage->UpdateItem(Set.get()));
}

// Besides counting, this fills the list: it loads the stored sets, then adds what is missing.
// Methods that need the sets call it first, and once there are sets it returns at once.
std::int32_t TFolderSetCollection::Count() {
  if (!fItems.empty()) return static_cast<std::int32_t>(fItems.size());
  LoadSetList();
  auto has = [this](const char *Class) {
    return std::any_of(fItems.begin(), fItems.end(),
                       [Class](TFldTabHandler *S) { return std::string(S->ClassName()) == Class; });
  };
  bool adopted = false;
  auto adopt = [&](std::unique_ptr<TFldTabHandler> S) {
    if (TFldTabHandler *kept = Adopt(std::move(S))) fItems.push_back(kept);
    adopted = true;
  };
  // On a fresh collection this order is the tab order: all folders at 0, unread at 1, virtual at
  // 2, then the colour groups and the address history. In a loaded collection, missing sets go
  // behind the stored ones.
  if (!has("TAllFoldersHandler")) adopt(std::make_unique<TAllFoldersHandler>());
  if (!has("TUnreadFoldersHandler")) adopt(std::make_unique<TUnreadFoldersHandler>());
  if (!has("TVirtualFoldersHandler")) adopt(std::make_unique<TVirtualFoldersHandler>());
  for (const TFolderColorGroupRef &g : GroupHandles())
    if (!FindCG(g.Handle)) {
      auto set = std::make_unique<TColorFoldersHandler>();
      set->SetGroupHandle(g.Handle);
      adopt(std::move(set));
    }
  if (!has("TAddrHistoryHandler")) adopt(MakeAddrHistoryHandler());
  // Stored only when something was added, so merely loading a complete collection does not mark it
  // as modified.
  if (adopted) StoreSetOrder();
  for (TFldTabHandler *S : fItems)
    if (auto *computed = dynamic_cast<TVirtualFolderSetHandler *>(S)) computed->SetOwner(this);
  return static_cast<std::int32_t>(fItems.size());
}

TFldTabHandler *TFolderSetCollection::GetSet(std::int32_t Idx) {
  return Idx >= 0 && Idx < Count() ? fItems[static_cast<std::size_t>(Idx)] : nullptr;
}

std::int32_t TFolderSetCollection::FindSetIndex(const std::u16string &AHandle) {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (CompareTextW(fItems[static_cast<std::size_t>(i)]->Handle(), AHandle) == 0) return i;
  return -1;
}

// Searches the sets already listed and does not call Count, because Count uses it while building
// the list. Before the first Count it finds nothing.
TFldTabHandler *TFolderSetCollection::FindCG(const std::u16string &AHandle) {
  for (TFldTabHandler *S : fItems)
    if (auto *cg = dynamic_cast<TColorFoldersHandler *>(S); cg && CompareTextW(cg->GroupHandle(), AHandle) == 0)
      return cg;
  return nullptr;
}

bool TFolderSetCollection::HasTab(TFldTabHandler *H) {
  return std::find(fItems.begin(), fItems.end(), H) != fItems.end();
}

// Gives the next set of exactly this class after PrevTab; a derived class does not match. A null
// or unknown PrevTab starts from the first set, so passing back each result walks through all
// matches until null.
TFldTabHandler *TFolderSetCollection::FindTab(const std::type_info &ATabClass, TFldTabHandler *PrevTab) {
  Count();
  auto it = std::find(fItems.begin(), fItems.end(), PrevTab);
  it = it == fItems.end() ? fItems.begin() : it + 1;
  for (; it != fItems.end(); ++it)
    if (typeid(**it) == ATabClass) return *it;
  return nullptr;
}

// Translates a position among all sets into one among the visible tabs; -1 means out of range or
// not shown.
std::int32_t TFolderSetCollection::VisibleIndex(std::int32_t AIndex) {
  if (!fVisibleMade) RecalcVisible(false);
  if (AIndex < 0 || AIndex >= static_cast<std::int32_t>(fItems.size())) return -1;
  return VisibleIndexOf(fItems[static_cast<std::size_t>(AIndex)]);
}

void TFolderSetCollection::SetupTabList(const std::vector<TFldTabHandler *> *OrderList,
                                        const std::vector<TFldTabHandler *> &ToHide) {
  if (Count() == 0) return;
  // Drops sets that are not in this collection and keeps the first of any repeats, so the caller's
  // lists need not be tidy.
  auto mine = [this](const std::vector<TFldTabHandler *> &L) {
    std::vector<TFldTabHandler *> r;
    for (TFldTabHandler *H : L)
      if (HasTab(H) && std::find(r.begin(), r.end(), H) == r.end()) r.push_back(H);
    return r;
  };
  // Needed although the list is replaced at once: it marks the hidden list as loaded. Otherwise
  // StoreHiddenList would skip writing, and a later load would overwrite the new choice.
  LoadHiddenList();
  fHidden = mine(ToHide);
  if (OrderList) {
    std::vector<TFldTabHandler *> order = mine(*OrderList);
    // Sets missing from the order are put behind it in their former order, so none is lost: {A, B,
    // C, D} with the order {C, A} becomes {C, A, B, D}.
    for (TFldTabHandler *H : fItems)
      if (std::find(order.begin(), order.end(), H) == order.end()) order.push_back(H);
    fItems = std::move(order);
  }
  StoreSetOrder();
  StoreHiddenList();
  if (Storage) Storage->UpdateItem(this);
  RecalcVisible(false);
}

void TFolderSetCollection::GetTabsInfo(std::vector<std::unique_ptr<TDataContainer>> &L, bool VisibleOnly) {
  const std::int32_t n = VisibleOnly ? VisibleTabCount() : Count();
  for (std::int32_t i = 0; i < n; ++i) {
    TFldTabHandler *set = VisibleOnly ? GetVisibleTab(i) : GetSet(i);
    // One container is added per tab even if there is no set for it, so positions in L match tab
    // positions when L starts out empty.
    auto d = std::make_unique<TDataContainer>();
    if (set) set->GetTabInfo(*d);
    L.push_back(std::move(d));
  }
}

std::vector<std::unique_ptr<TFldTabNotifier>> TFolderSetCollection::CreateNotificators(TObject *) {
  std::vector<std::unique_ptr<TFldTabNotifier>> r;
  for (std::int32_t i = 0; i < Count(); ++i)
    if (auto n = GetSet(i)->CreateNotificator()) r.push_back(std::move(n));
  return r;
}

std::int32_t TFolderSetCollection::VisibleTabCount() {
  if (fVisible.empty()) RecalcVisible(false);
  return static_cast<std::int32_t>(fVisible.size());
}

TFldTabHandler *TFolderSetCollection::GetVisibleTab(std::int32_t Idx) {
  if (fVisible.empty()) RecalcVisible(false);
  return Idx >= 0 && Idx < static_cast<std::int32_t>(fVisible.size()) ? fVisible[static_cast<std::size_t>(Idx)]
                                                                      : nullptr;
}

std::int32_t TFolderSetCollection::VisibleIndexOf(TFldTabHandler *H) {
  if (!fVisibleMade) RecalcVisible(false);
  auto it = std::find(fVisible.begin(), fVisible.end(), H);
  return it == fVisible.end() ? -1 : static_cast<std::int32_t>(it - fVisible.begin());
}

void TFolderSetCollection::LoadHiddenList() {
  if (fHiddenLoaded) return;
  fHiddenLoaded = true;
  fHidden.clear();
  if (!Storage) return;
  const std::int32_t n = BoundedCount(*this, fsetv::HiddenCount, fsetv::HiddenId);
  for (std::int32_t i = 0; i < n; ++i)
    if (auto *set = dynamic_cast<TFldTabHandler *>(Storage->ItemByDwordID(GetDword(fsetv::HiddenId + i))))
      fHidden.push_back(set);
}

bool TFolderSetCollection::IsHidden(TFldTabHandler *H) {
  LoadHiddenList();
  return std::find(fHidden.begin(), fHidden.end(), H) != fHidden.end();
}

void TFolderSetCollection::StoreHiddenList() {
  // A list that was never loaded is not written, as it would replace the stored one with nothing.
  if (!fHiddenLoaded) return;
  SetInt(fsetv::HiddenCount, static_cast<std::int32_t>(fHidden.size()));
  for (std::size_t i = 0; i < fHidden.size(); ++i)
    SetDword(fsetv::HiddenId + static_cast<std::int32_t>(i), fHidden[i]->StoredID);
  SetModified(true);
}

void TFolderSetCollection::SetTabVisibile(TFldTabHandler *H, bool OnOff) {
  // IsHidden(H) equals OnOff exactly when there is something to do: a hidden tab is to be shown or
  // an unhidden one is to be hidden.
  if (!HasTab(H) || IsHidden(H) != OnOff) return;
  if (OnOff) {
    fHidden.erase(std::remove(fHidden.begin(), fHidden.end(), H), fHidden.end());
  } else {
    fHidden.push_back(H);
    RecalcVisible(false);
  }
}

// Shows the first set with this tag even if it is empty or hidden. VisibleIdx is -1 whenever null
// is returned.
TFldTabHandler *TFolderSetCollection::GetForceVisible(std::int32_t Tag, std::int32_t &VisibleIdx) {
  VisibleIdx = -1;
  TFldTabHandler *set = nullptr;
  for (std::int32_t i = 0; i < Count() && !set; ++i)
    if (fItems[static_cast<std::size_t>(i)]->Tag() == Tag) set = fItems[static_cast<std::size_t>(i)];
  if (!set) return nullptr;
  if (!fVisibleMade) RecalcVisible(false);
  if (VisibleIndexOf(set) < 0) {
    // Being in fForceVisible overrides both the hidden state and an empty set in RecalcVisible.
    // The list is not written to the record, whereas taking the set off the hidden list below is.
    if (std::find(fForceVisible.begin(), fForceVisible.end(), set) == fForceVisible.end())
      fForceVisible.push_back(set);
    if (IsHidden(set)) {
      fHidden.erase(std::remove(fHidden.begin(), fHidden.end(), set), fHidden.end());
      StoreHiddenList();
    }
    RecalcVisible(false);
  }
  VisibleIdx = VisibleIndexOf(set);
  return VisibleIdx >= 0 ? set : nullptr;
}

// Takes the set out of every list before its record is freed, so no stale pointer remains in the
// collection. Watchers are told in between, while H is still alive, and also get its id.
// Afterwards H must not be used, and the caller has to run RecalcVisible.
void TFolderSetCollection::Forget(TFldTabHandler *H) {
  fItems.erase(std::remove(fItems.begin(), fItems.end(), H), fItems.end());
  fHidden.erase(std::remove(fHidden.begin(), fHidden.end(), H), fHidden.end());
  fForceVisible.erase(std::remove(fForceVisible.begin(), fForceVisible.end(), H), fForceVisible.end());
  fVisible.erase(std::remove(fVisible.begin(), fVisible.end(), H), fVisible.end());
  StoreSetOrder();
  const std::uint32_t id = H->StoredID;
  FavouriteSetWatchers().Notify(H, 2, 0, id);
  // The store frees the record it holds.
  if (H->Storage) H->Storage->RemoveItem(H);
}

void TFolderSetCollection::RecalcVisible(bool Force) {
  if (Count() == 0) return;
  // Collected first and forgotten afterwards, because Forget erases from the list that is being
  // walked.
  std::vector<TFldTabHandler *> invalid;
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
    if (!(*it)->IsValid()) invalid.push_back(*it);
  for (TFldTabHandler *H : invalid) Forget(H);
  std::vector<TFldTabHandler *> visible;
  // A set is shown when it has folders and is not hidden, or when it was forced. HasItems may walk
  // all accounts the first time it is asked.
  for (TFldTabHandler *S : fItems)
    if ((S->HasItems() && !IsHidden(S)) ||
        std::find(fForceVisible.begin(), fForceVisible.end(), S) != fForceVisible.end())
      visible.push_back(S);
  // At least one tab stays visible as long as there are sets, whatever is hidden or empty.
  if (visible.empty() && !fItems.empty()) visible.push_back(fItems.front());
  // The callback runs only on the first calculation, on a real change or when forced. The new list
  // and flag are set before it, so it can ask for visible tabs without starting another
  // calculation.
  if (Force || !fVisibleMade || visible != fVisible) {
    fVisible = visible;
    fVisibleMade = true;
    if (OnVisibleChanged) OnVisibleChanged(this);
  }
}

void TFolderSetCollection::StoreSetOrder() {
  // An empty list is not written, so the stored ids survive while the sets have not been loaded.
  if (fItems.empty()) return;
  SetInt(fsetv::SetCount, static_cast<std::int32_t>(fItems.size()));
  for (std::size_t i = 0; i < fItems.size(); ++i)
    SetDword(fsetv::SetId + static_cast<std::int32_t>(i), fItems[i]->StoredID);
  SetModified(true);
}

// The set must already have its StoredID, since that is what StoreSetOrder writes. Null and sets
// already listed are ignored.
void TFolderSetCollection::AddSet(TFldTabHandler *Item) {
  Count();
  if (!Item || HasTab(Item)) return;
  fItems.push_back(Item);
  StoreSetOrder();
  RecalcVisible(false);
}

void TFolderSetCollection::DeleteSets(const std::vector<TFldTabHandler *> &L) {
  if (Count() == 0) return;
  bool any = false;
  // A set listed twice in L is forgotten once: the second time HasTab finds no match and the freed
  // pointer is only compared, not followed. The tabs are worked out once at the end.
  for (TFldTabHandler *H : L)
    if (HasTab(H)) {
      Forget(H);
      any = true;
    }
  if (any) RecalcVisible(false);
}

// Only takes the set off the list by its handle; unlike Forget it neither removes a record nor
// tells the watchers.
void TFolderSetCollection::SetDeleted(const std::u16string &AHandle) {
  const auto before = fItems.size();
  fItems.erase(std::remove_if(fItems.begin(), fItems.end(), [&](TFldTabHandler *S) { return S->Handle() == AHandle; }),
               fItems.end());
  if (fItems.size() != before) RecalcVisible(false);
}

void TFolderSetCollection::RethinkColourGroups() {
  Count();
  for (const TFolderColorGroupRef &g : GroupHandles())
    if (!FindCG(g.Handle) && Storage) {
      auto set = std::make_unique<TColorFoldersHandler>();
      set->SetGroupHandle(g.Handle);
      set->SetOwner(this);
      if (auto *kept = dynamic_cast<TColorFoldersHandler *>(Adopt(std::move(set)))) {
        // The owner is set again because the store may keep another object than the one passed to
        // Adopt.
        kept->SetOwner(this);
        fItems.push_back(kept);
      }
    }
  // Runs backwards so that an erase does not skip a set. The pointer leaves the list before the
  // store removes the record it points to.
  for (auto i = fItems.size(); i-- > 0;)
    if (auto *cg = dynamic_cast<TColorFoldersHandler *>(fItems[i]); cg && !cg->IsValid()) {
      fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
      if (cg->Storage) cg->Storage->RemoveItem(cg);
    }
}

// The store.

std::unique_ptr<TStoredDC> TTabHandlerStorage::NewItem(std::uint32_t AFlags) {
  // The kind is in the two middle bytes of the flags; the low byte is masked out, so flags that
  // differ only there create the same class. An unknown kind gives null.
  switch (AFlags & 0xFFFF00u) {
    case fskAllFolders: return std::make_unique<TAllFoldersHandler>();
    case fskColorFolders: return std::make_unique<TColorFoldersHandler>();
    case fskVirtualFolders: return std::make_unique<TVirtualFoldersHandler>();
    case fskAddrHistory: return MakeAddrHistoryHandler();
    case fskUnreadFolders: return std::make_unique<TUnreadFoldersHandler>();
    case fskFavourites: return std::make_unique<TFavouriteFolderHandler>();
    case fskCollection: return std::make_unique<TFolderSetCollection>();
    default: return nullptr;
  }
}

void TTabHandlerStorage::CheckInItems(const TDCSItemList &AItems, bool Added) {
  TDCStorageExplicitFilename::CheckInItems(AItems, Added);
  if (!Added) return;
  // Collections are entered under the upper-case form name, which is how GetCollection looks them
  // up.
  for (TStoredDC *item : AItems)
    if (auto *c = dynamic_cast<TFolderSetCollection *>(item)) fSets[UpperCaseW(c->GetWStr(fsetv::FormName))] = c;
}

void TTabHandlerStorage::ItemsDeleted(const TDCSItemList &AItems) {
  // The name map is cleaned before the base class handles the deletion, so GetCollection cannot
  // hand out a collection that is gone.
  for (TStoredDC *item : AItems)
    for (auto it = fSets.begin(); it != fSets.end();)
      it = it->second == item ? fSets.erase(it) : std::next(it);
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

// Finds the collection of a form or creates it. Creating needs write access, and without it the
// result is null, which callers must expect.
TFolderSetCollection *TTabHandlerStorage::GetCollection(const std::u16string &AName) {
  if (auto it = fSets.find(UpperCaseW(AName)); it != fSets.end()) return it->second;
  if (!BeginWrite()) return nullptr;
  // Only a template on the stack: the store keeps its own record, and that one is returned.
  // Storage is set before Count so that the new sets go into the store and their ids are in the
  // template when UpdateItem takes it over.
  TFolderSetCollection fresh;
  fresh.Storage = this;
  fresh.SetWStr(fsetv::FormName, AName);
  fresh.StoredID = DCS_NO_ID;
  fresh.Count();
  auto *kept = dynamic_cast<TFolderSetCollection *>(UpdateItem(&fresh));
  EndWrite();
  // Done on the kept record and after the write has ended, since working out the tabs may call
  // back to the outside.
  if (kept) kept->RecalcVisible(true);
  return kept;
}

void TTabHandlerStorage::CheckModification() {
  // The records are gathered before any is written, so the walk by index is not disturbed by
  // updates. If nothing changed, no write is begun; if it cannot begin, the records keep their
  // modified state for a later call.
  std::vector<TStoredDC *> modified;
  for (int i = 0; i < StoredItemCount(); ++i)
    if (TStoredDC *item = GetStoredItem(i); item && item->Modified()) modified.push_back(item);
  if (modified.empty() || !BeginWrite()) return;
  for (TStoredDC *item : modified) UpdateItem(item);
  EndWrite();
}

std::unique_ptr<TTabHandlerStorage> OpenFolderTabStore(const std::u16string &Dir) {
  // Dir and the file name are joined as they stand, with no separator put between them.
  auto store = CreateDCStorage<TTabHandlerStorage>(Dir + GetFolderTabsFileName());
  store->Update();
  return store;
}
