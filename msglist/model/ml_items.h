#pragma once
// The rows of a message list and the grouping roots that make them. Every
// node of the list's node store carries one TMsgListItem: a message, a thread
// member, a group of messages sharing a text, or a date group. A root (a
// TMsgListRoot subclass, one per thread-by mode) keeps one row per held
// message in its message table, builds the nodes from it on every fill and
// keeps them current as the holder reports changes. Grouping and threading
// live in ml_groups.h, the comparers in ml_sorting.h.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/hash_tables.h"
#include "widgets/treeview/xtv_nodes.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/model/ml_sorting.h"
#include "platform/object.h"

class TMailFolder;
class TMailMessage;
class TMsgListHolder;
class TMsgListRoot;

// What the roots ask of the control that shows their node store.
class IMsgListView {
public:
  virtual ~IMsgListView() = default;
  // The control's option xtoDrawTreeLines.
  virtual void SetDrawTreeLines(bool Value) = 0;
  virtual void SetTopLeftEx(int Left, int Top) = 0;
  // Focuses Node (selecting it when Select) and brings it into view.
  virtual void SetSelectedEx(std::int32_t Node, bool Select, bool Toggle) = 0;
  virtual void Invalidate() = 0;
  virtual void InvalidateItem(std::int32_t Node) = 0;
  // The first visible row and the number of rows the control shows.
  virtual std::int32_t TopRow() = 0;
  virtual std::int32_t RowsInView() = 0;
  // Makes visible row Row the top row; the default also scrolls back to the first column.
  virtual void SetTopRow(std::int32_t Row) { SetTopLeftEx(0, Row); }
};

// What a root needs of the list that owns it (the message list's node store):
// the nodes, the control, the lock that holds fills back, the attachment
// column's mode, the selection keeper and the pending focus request.
class IMsgListRootHost {
public:
  virtual ~IMsgListRootHost() = default;
  virtual TXTVNodes &Nodes() = 0;
  // nullptr while no control shows the nodes.
  virtual IMsgListView *View() = 0;
  // While true a fill is only remembered; the host performs it on release.
  virtual bool HolderLocked() { return false; }
  virtual void FillOwed() {}
  // 0, 1 or 2: how the attachment comparer orders messages with attachments.
  virtual int AttachColumnMode() { return 0; }
  // Keeps the selection across a fill: SaveSelection before, RestoreSelection
  // after. The defaults take a TMsgListSelectionKeeper (ml_selection_keeper.h).
  virtual std::unique_ptr<TObject> SaveSelection(TMsgListRoot *Root);
  virtual void RestoreSelection(TObject *Saved, TMsgListRoot *Root);
  // Carries out a focus request the host remembered for after the fill.
  virtual void PerformPendingFocus() {}
};

// The clock of the lists: the local time now, and a UTC time as local time.
struct TMsgListClock {
  std::function<TDateTime()> Now;
  std::function<TDateTime(TDateTime)> ToLocal;
};
// Empty members restore the system's clock and zone.
void SetMsgListClock(TMsgListClock Clock);
TDateTime MsgListNow();
TDateTime MsgListToLocal(TDateTime Utc);

// The storage of row objects (free lists by size; main thread).
void *AllocListRow(std::size_t Size);
void FreeListRow(void *P, std::size_t Size);
#define PELLAM_LIST_ROW_STORAGE                                                        \
  static void *operator new(std::size_t Size) { return AllocListRow(Size); }           \
  static void operator delete(void *P, std::size_t Size) { FreeListRow(P, Size); }

// The 64-bit key of a message in the lists (base index and folder).
std::int64_t MsgListKey(TMailMessage *M);

// Row of the message list. The base is a row without message.
class TMsgListItem : public TObject {
public:
  TMsgListItem() = default;
  TMsgListItem(const TMsgListItem &) = delete;
  TMsgListItem &operator=(const TMsgListItem &) = delete;

  std::int32_t Node = 0;

  virtual TMailMessage *GetMessage() { return nullptr; }
  // The group row this row is a member of (nullptr under the root). A group
  // row keeps it; a message row, which keeps nothing but its message and
  // node, answers the row of its shown node's parent.
  virtual TMsgListItem *GetParent(TXTVNodes &Nodes);
  // Told by the group that takes the row in (and with nullptr by a fill).
  virtual void SetParent(TMsgListItem *AParent) { (void)AParent; }
  virtual std::int32_t GetUnreadCount() { return 0; }
  virtual std::int32_t GetCount() { return 0; }
  virtual std::int32_t GetTotalCount() { return 1; }
  virtual TMsgListItem *GetItem(std::int32_t Index) {
    (void)Index;
    return nullptr;
  }
  // The text of column Index.
  virtual std::u16string GetWStr(std::int32_t Index);
  virtual void SetItem(std::int32_t Index, TMsgListItem *Value) { (void)Index, (void)Value; }
  // The colour of the row's colour group (0: the default group).
  virtual std::uint32_t GetColorGroup();
  virtual bool IsUnread();
  virtual bool IsFullRow() { return false; }
  virtual bool IsDeleted();
  virtual std::u16string FullRowText() { return {}; }
  // Adds the row's children under node AParent, their children below them.
  virtual void AddNodes(std::int32_t AParent, TXTVNodes &ANodes);
  virtual void InvalidateTotals() {}
  virtual void AddItem(TMsgListItem *AItem) { (void)AItem; }
  virtual void IncTotals(std::int32_t TotalDelta, std::int32_t UnreadDelta) { (void)TotalDelta, (void)UnreadDelta; }
  virtual void SortItems(const TXTIntegerArray &ASorting) { (void)ASorting; }
  // The name of a group row that survives a refill ("^id", "<TEXT").
  virtual std::string DName() { return {}; }
  virtual std::u16string DNameW();
  // A time of the row's message as local time: 0 and 10 received, 2 and 12
  // modified, others created; groups answer their newest for 10 to 12.
  virtual TDateTime GetTime(std::int32_t AIndex);
  virtual bool IsGroup() { return false; }
  virtual bool WillAddGroup(TXTVNodes &Nodes, std::int32_t ANode) {
    (void)Nodes, (void)ANode;
    return IsGroup();
  }
  virtual void AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced, std::vector<TMailMessage *> &L,
                           bool &DuplicatesPossible);
  virtual void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) { (void)AView, (void)AItem; }
  // The row as spoken (accessibility, tips): a row of a message (a thread's
  // rows and a group's own message among them) its states, then sender,
  // recipient, subject and dates, words joined by TAB; any other row its text.
  virtual std::u16string GetTextW();
  // Forgets what the last fill made of the row (its place, its children and
  // cached totals): a fill that lists the row's message again reuses the row.
  virtual void ResetForFill() { Node = 0; }

  // Invalidates the totals of the shown top ancestor and repaints the row
  // and its shown ancestors (the whole control from five on).
  void InvalidateWithParents(TXTVNodes &Nodes, IMsgListView *AView);
};

// The row of one message in the flat and string-grouped lists.
class TMsgMessageListItem : public TMsgListItem {
public:
  explicit TMsgMessageListItem(TMailMessage *AMsg);
  ~TMsgMessageListItem() override;
  TMailMessage *GetMessage() override { return M; }
  std::int32_t GetUnreadCount() override;
  TMailMessage *M = nullptr;
  PELLAM_LIST_ROW_STORAGE
};

// A row with children and cached sub-totals (-1 while not computed).
class TMsgListGroupItem : public TMsgListItem {
public:
  bool IsGroup() override { return true; }
  TMsgListItem *GetParent(TXTVNodes &) override { return Parent; }
  void SetParent(TMsgListItem *AParent) override { Parent = AParent; }
  std::int32_t GetTotalCount() override;
  std::int32_t GetUnreadCount() override;
  void IncTotals(std::int32_t TotalDelta, std::int32_t UnreadDelta) override;
  void InvalidateTotals() override;
  virtual void CalcTotals();
  void ResetForFill() override {
    TMsgListItem::ResetForFill();
    Parent = nullptr;
    fSubTotal = fSubUnread = -1;
  }

  TMsgListItem *Parent = nullptr;
  std::int32_t fSubTotal = -1;
  std::int32_t fSubUnread = -1;
};

// A date group ("Today", "Last week" ...): members whose time lies in
// [fLowDate, fHighDate); a bound below 0.1 is absent.
class TMsgListDateItem : public TMsgListGroupItem {
public:
  TMsgListDateItem(std::uint16_t AID, TDateTime ALow, TDateTime AHigh);
  std::uint16_t ID;
  TDateTime fLowDate, fHighDate;
  bool fCheckUp, fCheckDown;
  std::vector<TMsgListItem *> fItems;

  bool IsValidDate(TDateTime D) const;
  void AddItem(TMsgListItem *AItem) override;
  std::int32_t GetCount() override { return static_cast<std::int32_t>(fItems.size()); }
  // A group without members answers no row.
  TMsgListItem *GetItem(std::int32_t Index) override;
  void SetItem(std::int32_t Index, TMsgListItem *Value) override;
  std::string DName() override;
  std::u16string FullRowText() override;
  std::u16string GetWStr(std::int32_t Index) override;
  bool IsFullRow() override { return true; }
  void AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced, std::vector<TMailMessage *> &L,
                   bool &DuplicatesPossible) override;
  void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) override;
  void CalcTotals() override;
  void InvalidateTotals() override;
  TDateTime GetTime(std::int32_t AIndex) override;
  // Set by the root that made the group: its nodes.
  TXTVNodes *fNodesOf = nullptr;
};

// A member leaving a group (date or string group): an only member takes the
// group's row with it, and the group's parent group hears of that in turn.
void RemoveGroupMember(TMsgListItem *Group, std::vector<TMsgListItem *> &Items, IMsgListView *AView,
                       TXTVNodes *Nodes, TMsgListItem *AItem);

// A root's message table: each row with its message key, in table order. It
// lives in blocks of a few entries: arrivals add blocks and never copy the
// table, and no room beyond the last block is held.
using TMsgKeyTable = std::deque<std::pair<std::int64_t, TMsgListItem *>>;

// Message key -> position in a root's message table: open addressing over
// 32-bit positions, the keys read from the table itself, so that a fill of
// many messages allocates once and a slot costs four bytes. The table is
// bound once; every call expects it to hold the keys the index was told of
// (a row goes from the index before it leaves the table, and comes in after
// it entered the table).
class TMsgKeyIndex {
public:
  explicit TMsgKeyIndex(const TMsgKeyTable *Table) : fTable(Table) {}
  TMsgKeyIndex(const TMsgKeyIndex &) = delete;
  TMsgKeyIndex &operator=(const TMsgKeyIndex &) = delete;
  void Clear();
  void Reserve(std::size_t N);
  // The position of Key, or -1.
  std::int64_t Find(std::int64_t Key) const;
  // Adds Key (at table position Pos) unless present (the first entry keeps
  // it); answers whether it was added.
  bool Insert(std::int64_t Key, std::int64_t Pos);
  void Set(std::int64_t Key, std::int64_t Pos);
  void Erase(std::int64_t Key);
  // Lowers every position above Pos by one (a table entry before them went).
  void ShiftDown(std::int64_t Pos);
  // Trades the entries with Other; each keeps the table it is bound to
  // (the caller swapped the tables' contents too, or the two tables hold
  // the same keys at the same places).
  void SwapEntries(TMsgKeyIndex &Other);
  std::size_t Count() const { return fCount; }

private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::size_t Home(std::int64_t Key) const;
  std::size_t NextSlot(std::size_t I) const { return I + 1 == fSlots.size() ? 0 : I + 1; }
  // The key of the table entry a slot names.
  std::int64_t KeyAt(std::uint32_t Pos) const;
  void Grow();
  void Rehash(std::size_t Slots);
  const TMsgKeyTable *fTable;
  std::vector<std::uint32_t> fSlots;
  std::size_t fCount = 0;
};

// The grouping root: owns the rows of every held message, keyed by message key.
class TMsgListRoot : public TMsgListGroupItem {
public:
  explicit TMsgListRoot(IMsgListRootHost *ANodes);
  ~TMsgListRoot() override;

  // The thread-by mode of the class (TMLVThreading).
  virtual std::int32_t ThreadingID() const = 0;
  virtual TMsgListItem *CreateMessageItem(TMailMessage *Msg);
  virtual void SetSorting(const TXTIntegerArray &Value);
  std::int32_t MessageCount() const { return static_cast<std::int32_t>(fOrder.size()); }
  TMailMessage *GetIdxMsg(std::int32_t Index);
  // The row of entry Index of the message table (table order).
  TMsgListItem *GetIdxItem(std::int32_t Index) const;
  virtual void Clear();
  virtual void FreeData();
  void FillItems(bool KeepSelection, bool ResetLeft);
  virtual TMsgListItem *AddMessage(TMailMessage *M);
  virtual void AddMessages(const std::vector<TMailMessage *> &L);
  virtual void MessagesDeleted(T64HashTable &L);
  virtual void MessagesAdded(const std::vector<TMailMessage *> &L, bool DisableRefill);
  virtual std::int32_t DNameGetNode(const std::string &AName);
  void DNameSelectExpand(const std::vector<std::string> &SelList, const std::vector<std::string> &ExpList);
  virtual bool DrawTreeLines() { return true; }
  void InvalidateTotals() override;

  void FillFromHolder();
  // Builds the date groups of this fill from the clock.
  void FillDates();
  void SetDateGroupsEx(bool V, bool FillNeeded);
  void SetFilterEx(TXTMLFilter *V, bool KeepSelection, bool ReplaceAnyway);
  void AddFilter(TXTMLFilter *AFilter, bool KeepSelected);
  void RemoveFilterLayer(TFilterLayers ALayers);
  TMsgListItem *FindMessage(std::int32_t AMsgIndex, std::uint32_t ABaseUID, TMailFolder *AFolder,
                            const std::string &AMsgID);
  TMsgListItem *FindMessage64(std::int64_t AMsgHash);
  std::int32_t MessagesReplaced(T64HashTable &L);
  // Positions of the message table in display order.
  TXTIntegerArray GetSortIndex();

  IMsgListRootHost *Host() const { return fNodes; }
  void DetachHost() { fNodes = nullptr; }
  const TXTIntegerArray &Sorting() const { return fSorting; }
  bool DateGroups() const { return fDateGroups; }
  void SetDateGroups(bool V) { SetDateGroupsEx(V, true); }
  bool ExpandAllThreads() const { return fExpandAllThreads; }
  void SetExpandAllThreads(bool V);
  TXTMLFilter *Filter() const { return fFilter; }
  void SetFilter(TXTMLFilter *V) { SetFilterEx(V, true, false); }
  TMsgListHolder *Holder() const { return fHolder; }
  void SetHolder(TMsgListHolder *V);
  std::int32_t MsgsShown() const { return fMsgsShown; }
  std::int32_t MsgsTotal() const { return fMsgsTotal; }
  const std::vector<std::unique_ptr<TMsgListDateItem>> &Dates() const { return fDates; }
  // The date group of the last fill whose range holds D, else the last one.
  TMsgListDateItem *DateGroupOf(TDateTime D);

  std::function<void(TMsgListRoot *)> OnFilterChanged;
  std::function<void(TMsgListRoot *)> OnMsgCountsChanged;
  bool NewThreadSorting = false;

protected:
  virtual void DoFillItems() = 0;
  // Adds the rows of the date groups that have members under the root.
  void AddDateGroupNodes();
  // The rows of Items under the root, each with its subtree.
  void AddTopNodes(const std::vector<TMsgListItem *> &Items);
  void ExpandAllIfAsked();
  IMsgListView *View() { return fNodes ? fNodes->View() : nullptr; }
  // Takes the row of key out of the table without freeing it.
  TMsgListItem *ExtractRow(std::int64_t Key);
  void AddRow(std::int64_t Key, TMsgListItem *Row);

  IMsgListRootHost *fNodes;
  TXTIntegerArray fSorting;
  // Set by a root that sorts its table flat: FillFromHolder makes each row's
  // sort key there, while it reads the row's record anyway.
  TFlatSortKeys *fFillKeys = nullptr;
  bool fDateGroups = false;
  bool fExpandAllThreads = false;
  std::vector<std::unique_ptr<TMsgListDateItem>> fDates;
  // The message table: rows in table order and their keys.
  TMsgKeyTable fOrder;
  TMsgKeyIndex fIndex{&fOrder};
  TXTMLFilter *fFilter = nullptr;
  TMsgListHolder *fHolder = nullptr;
  std::int32_t fSortDateType = 0;
  std::int32_t fMsgsShown = 0;
  std::int32_t fMsgsTotal = 0;

  // The counts the last fill reported, less the deletions and plus the rows placed since.
  std::int32_t fReportedShown = 0;
  std::int32_t fReportedTotal = 0;

private:
  void RemoveRowAt(std::size_t Pos);
  void FullDeletePath(T64HashTable &L, std::vector<TMsgListItem *> &Dying);
  // The rows of the last fill while the next one runs: a message listed again
  // takes its old row back (no new row, no reference taken anew); the rows
  // left over are freed when the fill ends. fSpareIndex is the old table's index.
  void KeepRowsForRefill();
  // The old row of M, or nullptr; SamePlace: it stood at Pos in the old table.
  TMsgListItem *ReuseRow(std::int64_t Key, TMailMessage *M, std::size_t Pos, bool &SamePlace);
  void FreeSpareRows();
  TMsgKeyTable fSpare;
  TMsgKeyIndex fSpareIndex{&fSpare};
};

// The flat list.
class TMsgListSimpleRoot : public TMsgListRoot {
public:
  explicit TMsgListSimpleRoot(IMsgListRootHost *ANodes);
  std::int32_t ThreadingID() const override { return 0; }
  bool DrawTreeLines() override { return false; }
  std::int32_t GetCount() override { return fSortedCount; }
  TMsgListItem *GetItem(std::int32_t Index) override;
  void GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) override;
  // Each added message becomes one row inserted at its place by the sort
  // keys; date groups, a list whose rows changed since its fill or a batch
  // that outweighs the list take the refill.
  void MessagesAdded(const std::vector<TMailMessage *> &L, bool DisableRefill) override;

protected:
  void DoFillItems() override;

private:
  // The rows under the root in the order of Sorted (table positions), in one block.
  void AddSortedNodes(const TXTIntegerArray &Sorted);
  // The number of rows in sorted order the last fill and the arrivals since
  // placed (none after a removal): while the node store shows exactly that
  // many rows, its visible rows are the sorted order, one top node a row, and
  // the list keeps no second copy of it.
  bool SortedShown() const;
  std::int32_t fSortedCount = 0;
  TFlatSortKeys fKeys;
};

// The root of thread-by mode AMode (0 to 9; others give the flat root).
std::unique_ptr<TMsgListRoot> CreateMsgListRoot(std::int32_t AMode, IMsgListRootHost *ANodes);

// Announces a message stored outside the holders' own paths to every holder.
void BroadcastMessageAdded(TMailMessage *M);
