/*
 * Builds and maintains the rows of a message list: a table of keyed row objects, the tree nodes
 * that show them, and an index from message key to table position. A fill starts in FillItems: the
 * old rows are set aside, the nodes are cleared, the holder's messages pass the filter into the
 * table, and DoFillItems sorts the table and makes nodes, flat or under date groups. Single
 * deletions and small additions to a flat list change the shown nodes directly, and turn to a full
 * fill when that does not fit. Table, index and nodes must change in step: the index reads its
 * keys from the table, and the nodes point at the rows, so they are cleared before rows are freed.
 */
#include "msglist/model/ml_items.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "config/workplace_settings.h"
#include "filters/engine/other_conditions.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "model/msglist_changers.h"
#include "msgformat/mail_text_helpers.h"
#include "msglist/holders/msglist_holder.h"
#include "msglist/model/ml_date_texts.h"
#include "msglist/model/ml_groups.h"
#include "msglist/model/ml_selection_keeper.h"
#include "msglist/model/ml_sorting.h"

// ---- the selection across fills

std::unique_ptr<TObject> IMsgListRootHost::SaveSelection(TMsgListRoot *Root) {
  // The result is handed on as a plain TObject, so the host's caller needs no knowledge of the
  // keeper; RestoreSelection casts it back.
  if (!Root) return nullptr;
  auto keeper = std::make_unique<TMsgListSelectionKeeper>();
  keeper->Save(*Root);
  return keeper;
}

void IMsgListRootHost::RestoreSelection(TObject *Saved, TMsgListRoot *Root) {
  // A null or an object of another type fails the cast and leaves the selection as the fill made
  // it.
  if (auto *keeper = dynamic_cast<TMsgListSelectionKeeper *>(Saved); keeper && Root) keeper->Restore(*Root);
}

// ---- clock

namespace {
TMsgListClock &ClockSlot() {
  // A function-local static, so it exists at its first use whatever the order in which other
  // statics are set up.
  static TMsgListClock clock;
  return clock;
}

// Runs EndUpdate however the bracket is left.
class TNodesUpdate {
public:
  // The member is a reference, so the nodes must outlive the bracket. Brackets nest: a fill opens
  // one, and Clear and AddNodes open their own inside it.
  explicit TNodesUpdate(TXTVNodes &N) : fN(N) { fN.BeginUpdate(); }
  ~TNodesUpdate() { fN.EndUpdate(); }
  TNodesUpdate(const TNodesUpdate &) = delete;
  TNodesUpdate &operator=(const TNodesUpdate &) = delete;

private:
  TXTVNodes &fN;
};

// Null for a node without data as well as for data that is no list row, so callers test one result
// for both.
TMsgListItem *RowOf(TXTVNodes &N, std::int32_t Node) { return dynamic_cast<TMsgListItem *>(N.GetData(Node)); }

// The date cells of every list, in the program's date display settings.
std::u16string DateText(TDateTime Utc) {
  static TMsgListDateTexts texts;
  return texts.Text(MsgListToLocal(Utc), MsgListNow(), MsgListDateFormat());
}
}  // namespace

void SetMsgListClock(TMsgListClock Clock) { ClockSlot() = std::move(Clock); }
// Without a replacement clock this is the system's local time. The date groups and the date cells
// both ask here, so they agree on what today is.
TDateTime MsgListNow() { return ClockSlot().Now ? ClockSlot().Now() : NowLocal(); }
namespace {
// The zone offsets of the fill under way.
TLocalTimeCache *gFillZones = nullptr;

// Row objects come and go by the hundred thousand with every fill: they are
// kept on free lists by size (the lists live on the main thread, as the rows do).
std::vector<void *> &FreeRows(std::size_t Size) {
  // Never destroyed: rows may still be freed while the program ends, and the
  // blocks stay reachable (they are the program's until it ends).
  static auto *lists = new std::unordered_map<std::size_t, std::vector<void *>>();
  return (*lists)[Size];
}
}  // namespace

// Rows of one size share a free list. An empty list is filled with a block of 512 rows, which is
// never handed back to the heap; freed rows only return to their list.
void *AllocListRow(std::size_t Size) {
  std::vector<void *> &free = FreeRows(Size);
  if (free.empty()) {
    constexpr std::size_t kBlock = 512;
    char *block = static_cast<char *>(::operator new(Size * kBlock));
    // Pushed from the last place to the first, since rows are taken from the back: the first row
    // handed out is at the block's start and the following ones lie next to it.
    for (std::size_t i = kBlock; i-- > 0;) free.push_back(block + i * Size);
  }
  void *p = free.back();
  free.pop_back();
  return p;
}

// Size must be the one the row was allocated with, as it selects the free list: a wrong size would
// put the row among rows of another length. Null is ignored.
void FreeListRow(void *P, std::size_t Size) {
  if (P) FreeRows(Size).push_back(P);
}

// A replaced clock goes first, then the zone cache of a fill under way, then the direct
// conversion. Outside a fill there is no cache, and the pointer is null.
TDateTime MsgListToLocal(TDateTime Utc) {
  if (ClockSlot().ToLocal) return ClockSlot().ToLocal(Utc);
  return gFillZones ? gFillZones->ToLocal(Utc) : UtcToLocalDateTime(Utc);
}

// The key is made from the message's index and its folder, so it changes when either does;
// MessagesReplaced moves the table to the new key. No message gives 0.
std::int64_t MsgListKey(TMailMessage *M) { return M ? FolderMsgKey64(M->BaseIdx, M->Folder) : 0; }

// ---- TMsgListItem

std::u16string TMsgListItem::GetWStr(std::int32_t Index) {
  // The two count columns come before the message is asked for, because a group row has counts
  // without having a message. A count of zero shows as an empty cell.
  if (Index == 10) {
    const std::int32_t n = GetTotalCount();
    return n > 0 ? FormatW(u"%d", {n}) : std::u16string();
  }
  if (Index == 11) {
    const std::int32_t n = GetUnreadCount();
    return n > 0 ? FormatW(u"%d", {n}) : std::u16string();
  }
  TMailMessage *M = GetMessage();
  if (!M) return {};
  switch (Index) {
    case 2: return M->DecodedFromName();
    case 3: return M->DecodedToName();
    case 4: return M->DecodedSubject();
    case 5: return DateText(M->_DateUTC);
    case 6: return DateText(M->_RcvDateUTC);
    case 9:
      // The short form picks its own unit; the other prints the whole number of bytes through a
      // floating-point format, hence the cast.
      if (WorkplaceSettings().OptimizeSizeDisplay) return FormatByteSize(M->Size);
      return FormatW(u"%0.0n", {static_cast<double>(M->Size)});
    case 13: return M->Folder ? M->Folder->FullDisplayName() : std::u16string();
    case 15: {
      const std::uint32_t c = GetColorGroup();
      // The default group gives an empty cell rather than its name, so only rows with a colour
      // group of their own show text.
      if (FilterConditionHooks().IsDefaultColourGroup(c)) return {};
      return FilterConditionHooks().ColourGroupName(c);
    }
    case 16: return M->MemoExW();
    case 17: return DecodeUtf8OrAnsi(M->ID());
    case 19: return M->FromAddrW();
    case 20: return M->ToAddrW();
    case 21: return DateText(M->_ModifyDateUTC);
    default: return {};
  }
}

std::uint32_t TMsgListItem::GetColorGroup() {
  TMailMessage *M = GetMessage();
  return M ? M->DrawColorGroup() : 0;
}

bool TMsgListItem::IsUnread() {
  TMailMessage *M = GetMessage();
  return M && M->Unread();
}

bool TMsgListItem::IsDeleted() {
  TMailMessage *M = GetMessage();
  return M && M->Deleted();
}

std::u16string TMsgListItem::DNameW() {
  const std::string d = DName();
  return d.empty() ? std::u16string() : DecodeUtf8OrAnsi(d);
}

// 0 and 10 give the received time, 2 and 12 the modified time, any other index the message's own
// date. FillDates picks 0, 1 or 2 from the sort columns. A row without a message counts as now.
TDateTime TMsgListItem::GetTime(std::int32_t AIndex) {
  TMailMessage *M = GetMessage();
  if (!M) return MsgListNow();
  switch (AIndex) {
    case 0:
    case 10: return MsgListToLocal(M->_RcvDateUTC);
    case 2:
    case 12: return MsgListToLocal(M->_ModifyDateUTC);
    default: return MsgListToLocal(M->_DateUTC);
  }
}

void TMsgListItem::AddSelected(TXTVNodes &, std::int32_t, bool, std::vector<TMailMessage *> &L, bool &) {
  // A row without a message adds nothing; rows that stand for several messages override this.
  if (TMailMessage *M = GetMessage()) L.push_back(M);
}

void TMsgListItem::AddNodes(std::int32_t AParent, TXTVNodes &ANodes) {
  // Depth first through an explicit stack: reply chains may be as deep as the list is long.
  TNodesUpdate update(ANodes);
  // Each entry is a row whose children are still to be added, with the node they go under. It
  // starts with this row and the given parent, which may be 0 for the top level.
  std::vector<std::pair<TMsgListItem *, std::int32_t>> pending{{this, AParent}};
  std::vector<TMsgListItem *> added;
  while (!pending.empty()) {
    TMsgListItem *const item = pending.back().first;
    const std::int32_t parent = pending.back().second;
    pending.pop_back();
    const std::int32_t n = item->GetCount();
    // A row without children makes no nodes, and AddNodes is not called for it.
    if (n <= 0) continue;
    added.clear();
    ANodes.AddNodes(parent, n, [&](TObject *, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &) {
      // Sorted rows lie in no order in memory: ask for one a few places ahead.
      if (Index + 8 < n) __builtin_prefetch(item->GetItem(Index + 8));
      TMsgListItem *child = item->GetItem(Index);
      if (!child) return;
      Data = child;
      // The row learns its node here, and the loop below hands that number on as the parent of the
      // row's own children.
      child->Node = Node;
      if (child->IsFullRow()) ANodes.SetFullRow(Node, true);
      added.push_back(child);
    });
    // Pushed in reverse so that the first child is popped first: for children A, B and C, A's
    // whole subtree gets its nodes before B's.
    for (auto it = added.rbegin(); it != added.rend(); ++it)
      if ((*it)->GetCount() > 0) pending.emplace_back(*it, (*it)->Node);
  }
}

TMsgListItem *TMsgListItem::GetParent(TXTVNodes &Nodes) {
  // A node number left over from an earlier fill may by now belong to another row, so the node
  // must still carry this row before its parent is believed.
  if (Node <= 0 || Nodes.GetData(Node) != this) return nullptr;
  return RowOf(Nodes, Nodes.ParentOf(Node, 1));
}

// Drops the cached totals of the whole branch and repaints what shows them. The totals go from the
// topmost ancestor down, since InvalidateTotals passes the call on to the children; without a view
// only this part is done.
void TMsgListItem::InvalidateWithParents(TXTVNodes &Nodes, IMsgListView *AView) {
  TMsgListItem *top = this;
  for (TMsgListItem *p = GetParent(Nodes); p && p->Node > 0; p = p->GetParent(Nodes)) top = p;
  top->InvalidateTotals();
  if (!AView) return;
  const std::int32_t topRow = AView->TopRow();
  const std::int32_t lastRow = topRow + AView->RowsInView();
  std::vector<std::int32_t> shown;
  for (TMsgListItem *p = GetParent(Nodes); p && p->Node > 0; p = p->GetParent(Nodes)) {
    const std::int32_t row = Nodes.VisibleIndex(p->Node);
    // Ancestors lie above their children, so once one is above the first row in view the remaining
    // ones are too. A negative index means the node is not among the visible rows, and the walk
    // goes on.
    if (row >= 0 && row < topRow) break;
    if (row >= topRow && row < lastRow) shown.push_back(p->Node);
    if (shown.size() >= 5) break;
  }
  // From five ancestors in view on, one repaint of the whole view replaces the single ones; the
  // loop stops counting at that point.
  if (shown.size() >= 5) {
    AView->Invalidate();
    return;
  }
  if (Node > 0) AView->InvalidateItem(Node);
  for (std::int32_t n : shown) AView->InvalidateItem(n);
}

// ---- TMsgMessageListItem

TMsgMessageListItem::TMsgMessageListItem(TMailMessage *AMsg) : M(AMsg) {
  // The row counts as a user of its record for as long as it lives, and that includes the time it
  // waits among the spare rows of a refill. The destructor gives the use back.
  if (M) M->IncUse();
}

TMsgMessageListItem::~TMsgMessageListItem() {
  if (M) M->DecUse();
}

std::int32_t TMsgMessageListItem::GetUnreadCount() { return M && M->Unread() ? 1 : 0; }

std::u16string TMsgListItem::GetTextW() {
  TMailMessage *M = GetMessage();
  // A group row without a message reads out its caption instead of the message's fields.
  if (!M) return FullRowText();
  std::vector<std::u16string> w;
  if (M->HasFlag(mmfLoading)) w.emplace_back(u"loading");
  if (M->Deleted()) w.emplace_back(u"deleted");
  if (M->Flagged()) w.emplace_back(u"flagged");
  w.emplace_back(M->Unread() ? u"unread" : u"read");
  if (M->Forwarded()) w.emplace_back(u"forwarded");
  if (M->Replied()) w.emplace_back(u"replied");
  if (M->Parked()) w.emplace_back(u"parked");
  if (M->Delayed()) w.emplace_back(u"postponed");
  // Plural from 2 on. Text that is no number reads as 0 and gives the singular, since Attach has
  // already said there is something attached.
  if (M->Attach()) w.emplace_back(std::atol(M->GetItem(51).c_str()) >= 2 ? u"attachments" : u"attachment");
  for (const std::u16string &part : {std::u16string(u"Message from"), M->FromName(), std::u16string(u"to"),
                                     M->ToNameW(), std::u16string(u"subject"), M->SubjW(),
                                     std::u16string(u"created"), GetWStr(5), std::u16string(u"received"),
                                     GetWStr(6), std::u16string(u"size"), GetWStr(9)})
    w.push_back(part);
  const std::uint32_t c = GetColorGroup();
  if (!FilterConditionHooks().IsDefaultColourGroup(c)) {
    w.emplace_back(u"colour group");
    w.push_back(FilterConditionHooks().ColourGroupName(c));
  }
  std::u16string r;
  // Tabs go between the parts only; an empty field still leaves its tab, so the labels and values
  // keep their order.
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i) r += u'\t';
    r += w[i];
  }
  return r;
}

// ---- TMsgListGroupItem

std::int32_t TMsgListGroupItem::GetTotalCount() {
  if (fSubTotal < 0) CalcTotals();
  // The cached sum covers the children only, and the row's own message is added on each call. A
  // message with three replies caches 3 and answers 4; a group row without a message answers 3.
  return fSubTotal + (GetMessage() ? 1 : 0);
}

std::int32_t TMsgListGroupItem::GetUnreadCount() {
  if (fSubUnread < 0) {
    try {
      CalcTotals();
    } catch (...) {
      // A count that fails is kept as 0 rather than passed on, so the row can still be painted; it
      // stays 0 until the totals are invalidated.
      fSubUnread = 0;
    }
  }
  return std::max(fSubUnread, 0) + (IsUnread() ? 1 : 0);
}

// Sums the children, which compute their own totals on demand, so a call on the top row works
// through the whole branch.
void TMsgListGroupItem::CalcTotals() {
  const std::int32_t oldTotal = fSubTotal, oldUnread = fSubUnread;
  std::int32_t total = 0, unread = 0;
  const std::int32_t n = GetCount();
  for (std::int32_t i = 0; i < n; ++i)
    if (TMsgListItem *c = GetItem(i)) {
      total += c->GetTotalCount();
      unread += c->GetUnreadCount();
    }
  fSubTotal = total;
  fSubUnread = unread;
  // A parent is told only when there was an earlier sum to differ from: going from 5 to 6 passes
  // on 1. After an invalidation the old total is -1 and nothing is passed, since the parent sums
  // this row itself.
  if (oldTotal != -1 && Parent) Parent->IncTotals(total - oldTotal, unread - std::max(oldUnread, 0));
}

void TMsgListGroupItem::IncTotals(std::int32_t TotalDelta, std::int32_t UnreadDelta) {
  // Unknown totals take no change; the next count sums the children afresh and includes it.
  if (fSubTotal < 0 || fSubUnread < 0) return;
  fSubTotal += TotalDelta;
  fSubUnread += UnreadDelta;
  // A sum below zero shows that the cached totals and the children no longer agree, so they are
  // dropped and counted again when next asked for.
  if (fSubTotal < 0 || fSubUnread < 0) InvalidateTotals();
}

void TMsgListGroupItem::InvalidateTotals() {
  // When both totals are already unknown the call ends here, which spares the walk through a
  // branch that was invalidated before.
  if (fSubTotal < 0 && fSubUnread < 0) return;
  // -1 stands for not yet counted, as 0 is a valid total.
  fSubTotal = fSubUnread = -1;
  const std::int32_t n = GetCount();
  for (std::int32_t i = 0; i < n; ++i)
    if (TMsgListItem *c = GetItem(i)) c->InvalidateTotals();
}

// ---- date groups

TMsgListDateItem::TMsgListDateItem(std::uint16_t AID, TDateTime ALow, TDateTime AHigh)
    : ID(AID), fLowDate(ALow), fHighDate(AHigh), fCheckUp(AHigh < 0.1), fCheckDown(ALow < 0.1) {}

// The range includes its low end and excludes its high end, so midnight belongs to the day it
// begins. A bound given as 0 is open: the group made with (today, 0) also takes dates in the
// future.
bool TMsgListDateItem::IsValidDate(TDateTime D) const {
  return (fCheckDown || D >= fLowDate) && (fCheckUp || D < fHighDate);
}

// The group holds plain pointers: its rows belong to the root's table, which frees them.
void TMsgListDateItem::AddItem(TMsgListItem *AItem) {
  AItem->SetParent(this);
  fItems.push_back(AItem);
}

TMsgListItem *TMsgListDateItem::GetItem(std::int32_t Index) {
  if (Index < 0 || Index >= static_cast<std::int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<std::size_t>(Index)];
}

void TMsgListDateItem::SetItem(std::int32_t Index, TMsgListItem *Value) {
  if (Index >= 0 && Index < static_cast<std::int32_t>(fItems.size())) fItems[static_cast<std::size_t>(Index)] = Value;
}

// The caret marks the name as a group's, and DNameGetNode looks for it. The name depends on the ID
// alone, so it finds the same group again after a fill has made new group objects.
std::string TMsgListDateItem::DName() { return "^" + std::to_string(ID); }
std::u16string TMsgListDateItem::FullRowText() { return GetLngString(ID); }
std::u16string TMsgListDateItem::GetWStr(std::int32_t) { return FullRowText(); }

void TMsgListDateItem::AddSelected(TXTVNodes &Nodes, std::int32_t, bool, std::vector<TMailMessage *> &L,
                                   bool &DuplicatesPossible) {
  // Every member goes in, whether or not it is selected itself, so a message can end up in L
  // twice; the flag below tells the caller.
  for (TMsgListItem *m : fItems) m->AddSelected(Nodes, m->Node, true, L, DuplicatesPossible);
  DuplicatesPossible = true;
}

void TMsgListDateItem::GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) {
  RemoveGroupMember(this, fItems, AView, fNodesOf, AItem);
}

void TMsgListDateItem::CalcTotals() {
  std::int32_t total = 0, unread = 0;
  for (TMsgListItem *m : fItems) {
    total += m->GetTotalCount();
    unread += m->GetUnreadCount();
  }
  fSubTotal = total;
  fSubUnread = unread;
}

// Unlike the base class this has no early exit: the members are told even when the group's own
// totals are already unknown.
void TMsgListDateItem::InvalidateTotals() {
  fSubTotal = fSubUnread = -1;
  for (TMsgListItem *m : fItems) m->InvalidateTotals();
}

// The group's time is that of its newest member. With no members, or only times near zero, it is
// now.
TDateTime TMsgListDateItem::GetTime(std::int32_t AIndex) {
  TDateTime best = 0;
  for (TMsgListItem *m : fItems) best = std::max(best, m->GetTime(AIndex));
  return best >= 0.1 ? best : MsgListNow();
}

// Takes a row out of its group. When the last member goes, the group's node goes with it, and the
// parent group is told in turn, so a chain of emptied groups disappears up to the first one that
// still has members.
void RemoveGroupMember(TMsgListItem *Group, std::vector<TMsgListItem *> &Items, IMsgListView *AView,
                       TXTVNodes *Nodes, TMsgListItem *AItem) {
  if (Items.size() == 1 && Items.front() == AItem && Group->Node > 0 && Nodes) {
    Items.clear();
    const std::int32_t node = Group->Node;
    // Read before the node is deleted, as its parent cannot be asked for afterwards.
    const std::int32_t parentNode = Nodes->ParentOf(node, 1);
    Nodes->Delete(node);
    // 0 marks the group as having no node, so a later look at it does not reach for the deleted
    // one.
    Group->Node = 0;
    if (parentNode > 0)
      if (TMsgListItem *P = RowOf(*Nodes, parentNode); P && P->IsGroup()) P->GroupItemRemoved(AView, Group);
    return;
  }
  auto it = std::find(Items.begin(), Items.end(), AItem);
  if (it != Items.end()) Items.erase(it);
  // The sums still include the removed row, so they are counted again when next needed.
  Group->InvalidateTotals();
}

// ---- TMsgKeyIndex

void TMsgKeyIndex::Clear() {
  // The slots hold positions in the table, not keys, and every comparison reads the key from the
  // table. Clearing keeps the slots, so a refill of similar size needs no new memory.
  std::fill(fSlots.begin(), fSlots.end(), kEmpty);
  fCount = 0;
}

namespace {
// Slots for N keys at most three quarters full, so that probe runs stay short.
std::size_t KeySlotsFor(std::size_t N) { return N + N / 3 + 16; }
}  // namespace

void TMsgKeyIndex::Reserve(std::size_t N) {
  // Only ever grows; a request the present slots can already serve changes nothing.
  if (fSlots.size() >= KeySlotsFor(N)) return;
  Rehash(KeySlotsFor(N));
}

// Places every entry anew, since a key's home slot depends on the number of slots. The keys are
// read from the table, so it must still hold the entries the old slots point to.
void TMsgKeyIndex::Rehash(std::size_t Slots) {
  std::vector<std::uint32_t> old;
  old.swap(fSlots);
  fSlots.assign(Slots, kEmpty);
  fCount = 0;
  for (const std::uint32_t pos : old)
    if (pos != kEmpty) Insert(KeyAt(pos), pos);
}

// By half: the old and the new slots, which live at once while it grows, stay
// near the size the keys need.
void TMsgKeyIndex::Grow() { Rehash(std::max(KeySlotsFor(fCount + 1), fSlots.size() + fSlots.size() / 2)); }

std::size_t TMsgKeyIndex::Home(std::int64_t Key) const {
  // Message keys of one folder may differ in few bits, so they are mixed before use; otherwise
  // neighbours would crowd into the same slots.
  std::uint64_t x = static_cast<std::uint64_t>(Key) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  // The high half of the mixed key scaled to the slots (any number of them).
  return static_cast<std::size_t>(((x >> 32) * fSlots.size()) >> 32);
}

std::int64_t TMsgKeyIndex::KeyAt(std::uint32_t Pos) const {
  // A position the table no longer holds matches no key.
  return Pos < fTable->size() ? (*fTable)[Pos].first : 0;
}

// Returns the table position, or -1. The probe ends at the first empty slot, and there is one
// because Insert keeps at least a quarter of the slots free.
std::int64_t TMsgKeyIndex::Find(std::int64_t Key) const {
  if (fSlots.empty()) return -1;
  for (std::size_t i = Home(Key);; i = NextSlot(i)) {
    const std::uint32_t pos = fSlots[i];
    if (pos == kEmpty) return -1;
    if (pos < fTable->size() && (*fTable)[pos].first == Key) return pos;
  }
}

// Keeps the first position entered for a key: a second one is refused and false returned.
// Positions must stay below kEmpty, the mark of a free slot.
bool TMsgKeyIndex::Insert(std::int64_t Key, std::int64_t Pos) {
  if (Pos < 0 || Pos >= static_cast<std::int64_t>(kEmpty)) return false;
  // Checked before probing, since growing moves every home slot. The first key gets 17 slots; they
  // take 12 keys, and the 13th (4 * 13 = 52 against 3 * 17 = 51) makes them 33.
  if (4 * (fCount + 1) > 3 * fSlots.size()) Grow();
  for (std::size_t i = Home(Key);; i = NextSlot(i)) {
    const std::uint32_t pos = fSlots[i];
    if (pos == kEmpty) {
      fSlots[i] = static_cast<std::uint32_t>(Pos);
      ++fCount;
      return true;
    }
    if (pos < fTable->size() && (*fTable)[pos].first == Key) return false;
  }
}

// Like Insert, except that a key already present is pointed at the new position. Insert is tried
// first and the second probe runs only when it refuses.
void TMsgKeyIndex::Set(std::int64_t Key, std::int64_t Pos) {
  if (Pos < 0 || Pos >= static_cast<std::int64_t>(kEmpty) || Insert(Key, Pos)) return;
  for (std::size_t i = Home(Key);; i = NextSlot(i)) {
    const std::uint32_t pos = fSlots[i];
    if (pos == kEmpty) return;
    if (pos < fTable->size() && (*fTable)[pos].first == Key) {
      fSlots[i] = static_cast<std::uint32_t>(Pos);
      return;
    }
  }
}

void TMsgKeyIndex::Erase(std::int64_t Key) {
  if (fSlots.empty()) return;
  std::size_t i = Home(Key);
  while (true) {
    const std::uint32_t pos = fSlots[i];
    if (pos == kEmpty) return;
    if (pos < fTable->size() && (*fTable)[pos].first == Key) break;
    i = NextSlot(i);
  }
  // Backward shift: later entries of the probe run move into the gap.
  fSlots[i] = kEmpty;
  --fCount;
  for (std::size_t j = NextSlot(i); fSlots[j] != kEmpty; j = NextSlot(j)) {
    // The entry's home slot tells whether it may move into the gap. If its home lies after the
    // gap, a probe for it never passes the gap, so it stays.
    const std::size_t h = Home(KeyAt(fSlots[j]));
    // The second form is for a run that wraps past the last slot. With 10 slots, the gap at 8 and
    // an entry at 1, a home of 9 keeps the entry in place, while a home of 7 moves it to 8.
    const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (between) continue;
    fSlots[i] = fSlots[j];
    fSlots[j] = kEmpty;
    // The moved entry leaves a new gap, and the search goes on from there. Without this an empty
    // slot inside a run would hide the keys behind it.
    i = j;
  }
}

// Follows the removal of a table row: once row 3 is gone, position 5 becomes 4 and position 2
// stays. Entries keep their slots, since those depend on the key and not on the position.
void TMsgKeyIndex::ShiftDown(std::int64_t Pos) {
  for (std::uint32_t &s : fSlots)
    if (s != kEmpty && static_cast<std::int64_t>(s) > Pos) --s;
}

// Exchanges the slots but not the tables the indexes read from, so the tables' contents must be
// exchanged as well, or hold the same keys at the same places.
void TMsgKeyIndex::SwapEntries(TMsgKeyIndex &Other) {
  fSlots.swap(Other.fSlots);
  std::swap(fCount, Other.fCount);
}

// ---- TMsgListRoot

TMsgListRoot::TMsgListRoot(IMsgListRootHost *ANodes) : fNodes(ANodes) {}

TMsgListRoot::~TMsgListRoot() {
  // The nodes must not point to the rows once they are gone.
  if (fNodes) fNodes->Nodes().Clear();
  for (auto &e : fOrder) delete e.second;
  fOrder.clear();
  fIndex.Clear();
  FreeSpareRows();
  // The filter chain is the root's (a root that hands it on clears it first).
  delete fFilter;
}

TMsgListItem *TMsgListRoot::CreateMessageItem(TMailMessage *Msg) { return new TMsgMessageListItem(Msg); }

// Fills again even when the value is the one already set.
void TMsgListRoot::SetSorting(const TXTIntegerArray &Value) {
  fSorting = Value;
  FillItems(true, false);
}

TMailMessage *TMsgListRoot::GetIdxMsg(std::int32_t Index) {
  TMsgListItem *r = GetIdxItem(Index);
  return r ? r->GetMessage() : nullptr;
}

TMsgListItem *TMsgListRoot::GetIdxItem(std::int32_t Index) const {
  // Callers may pass any index; one outside the table gives null, and GetIdxMsg then gives null
  // too.
  if (Index < 0 || Index >= static_cast<std::int32_t>(fOrder.size())) return nullptr;
  return fOrder[static_cast<std::size_t>(Index)].second;
}

void TMsgListRoot::AddRow(std::int64_t Key, TMsgListItem *Row) {
  // The table entry comes first because the index reads keys through it. If the key is already
  // listed, the row is still in the table, but the index keeps pointing to the earlier one.
  fOrder.emplace_back(Key, Row);
  fIndex.Insert(Key, static_cast<std::int64_t>(fOrder.size() - 1));
}

void TMsgListRoot::RemoveRowAt(std::size_t Pos) {
  const std::int64_t key = fOrder[Pos].first;
  // The index reads its keys from the table: the key goes while its entry is there.
  fIndex.Erase(key);
  fOrder.erase(fOrder.begin() + static_cast<std::ptrdiff_t>(Pos));
  fIndex.ShiftDown(static_cast<std::int64_t>(Pos));
  // A second row under the same key takes the key over.
  for (std::size_t i = Pos; i < fOrder.size(); ++i)
    if (fOrder[i].first == key) {
      // Its position is already right here, because the table has closed up and ShiftDown has run.
      fIndex.Insert(key, static_cast<std::int64_t>(i));
      break;
    }
}

// Hands the row over to the caller, who must delete it; the table and the index no longer know it.
// Nodes that point to the row are left as they are.
TMsgListItem *TMsgListRoot::ExtractRow(std::int64_t Key) {
  const std::int64_t found = fIndex.Find(Key);
  if (found < 0) return nullptr;
  const std::size_t pos = static_cast<std::size_t>(found);
  TMsgListItem *row = fOrder[pos].second;
  RemoveRowAt(pos);
  return row;
}

void TMsgListRoot::Clear() {
  if (!fNodes) {
    FreeData();
    return;
  }
  TNodesUpdate update(fNodes->Nodes());
  // Nodes before rows, because the nodes point at them; the bracket holds back the updates in
  // between.
  fNodes->Nodes().Clear();
  FreeData();
}

void TMsgListRoot::FreeData() {
  fMsgsShown = fMsgsTotal = 0;
  for (auto &e : fOrder) delete e.second;
  fOrder.clear();
  fIndex.Clear();
  // The group objects are node data too, so this likewise relies on the nodes having been cleared.
  fDates.clear();
}

// The whole refill: selection saved, rows set aside, nodes cleared, table filled from the holder,
// nodes made, selection restored. Most changes to sorting, filter or grouping end up here.
void TMsgListRoot::FillItems(bool KeepSelection, bool ResetLeft) {
  if (!fNodes) return;
  if (fNodes->HolderLocked()) {
    // While the holder is locked nothing is touched; the host is told that a fill is still due.
    fNodes->FillOwed();
    return;
  }
  SetAttachColumnMode(fNodes->AttachColumnMode());
  TLocalTimeCache zones;
  TLocalTimeCache *outer = gFillZones;
  // A fill inside another one uses the outer cache, so only the outermost sets it.
  if (!outer) gFillZones = &zones;
  struct TRestore {
    TLocalTimeCache *Outer;
    ~TRestore() { gFillZones = Outer; }
  } restore{outer};
  {
    TNodesUpdate update(fNodes->Nodes());
    std::unique_ptr<TObject> keeper;
    // Taken while the old nodes still exist; the Clear below removes what it reads.
    if (KeepSelection) keeper = fNodes->SaveSelection(this);
    // Before Clear, which would otherwise delete the rows that FillFromHolder wants to take over.
    KeepRowsForRefill();
    Clear();
    if (ResetLeft && View()) View()->SetTopLeftEx(0, 0);
    FillFromHolder();
    DoFillItems();
    if (KeepSelection) fNodes->RestoreSelection(keeper.get(), this);
  }
  // Outside the bracket, so the nodes have ended their update when the focus is moved.
  fNodes->PerformPendingFocus();
}

void TMsgListRoot::KeepRowsForRefill() {
  // FillItems and FillFromHolder both call this. The second call finds an empty table and returns,
  // which keeps it from freeing the rows the first call set aside.
  if (fOrder.empty()) return;
  // Rows kept from a fill that did not end are not shown anywhere: they go.
  FreeSpareRows();
  fSpare.swap(fOrder);
  // The index moves along with its table, so rows that changed place can still be looked up by
  // key.
  fSpareIndex.SwapEntries(fIndex);
  fIndex.Clear();
}

// Takes back the old row of a message, or returns null when a new one is needed. If a message
// ahead of it has gone, the row at Pos has another key and the index finds the right one, with
// SamePlace left false.
TMsgListItem *TMsgListRoot::ReuseRow(std::int64_t Key, TMailMessage *M, std::size_t Pos, bool &SamePlace) {
  SamePlace = false;
  if (fSpare.empty()) return nullptr;
  // The holder lists its messages in the same order fill after fill: the
  // old row at the same place is the likely one.
  std::size_t at = Pos;
  if (at >= fSpare.size() || fSpare[at].first != Key || !fSpare[at].second) {
    const std::int64_t found = fSpareIndex.Find(Key);
    if (found < 0) return nullptr;
    at = static_cast<std::size_t>(found);
  }
  TMsgListItem *row = fSpare[at].second;
  // A replaced message has a row of its own: only a row of the same record is reused.
  if (!row || row->GetMessage() != M) return nullptr;
  // Only the pointer is cleared, so the row is not freed with the spare ones. Its key stays, as
  // the spare index still reads it, and the null prevents a second message from taking the same
  // row.
  fSpare[at].second = nullptr;
  row->ResetForFill();
  SamePlace = at == Pos;
  return row;
}

void TMsgListRoot::FreeSpareRows() {
  for (auto &e : fSpare) delete e.second;
  fSpare.clear();
  fSpareIndex.Clear();
}

void TMsgListRoot::FillFromHolder() {
  KeepRowsForRefill();
  // Whatever ends the fill, the old rows nobody took back are freed.
  struct TFreeSpare {
    TMsgListRoot *Root;
    ~TFreeSpare() { Root->FreeSpareRows(); }
  } freeSpare{this};
  Clear();
  if (!fHolder) return;
  if (IMsgListView *v = View()) v->SetDrawTreeLines(DrawTreeLines() || fDateGroups);
  std::int32_t capacity = 0;
  try {
    // The count only sizes the sort keys. It is tried twice, and after two failures the fill goes
    // on with 0.
    capacity = fHolder->GetCount();
  } catch (...) {
    try {
      capacity = fHolder->GetCount();
    } catch (...) {
    }
  }
  // When this succeeds, sort keys are collected during the pass over the holder, and DoFillItems
  // needs no second pass to make them.
  const bool keyed =
      fFillKeys && fFillKeys->Begin(fSorting, capacity > 0 ? static_cast<std::size_t>(capacity) : std::size_t{0});
  // FreeData zeroed the counts: compare with what the last fill (less the
  // deletions since) reported, so that an unchanged list reports nothing.
  const std::int32_t oldShown = fReportedShown, oldTotal = fReportedTotal;
  fMsgsShown = fMsgsTotal = 0;
  // The key index is made once the table is complete: when every row came
  // back to its old place, the old index is the new one.
  bool samePlaces = true;
  const std::size_t oldCount = fSpare.size();
  auto makeIndex = [&] {
    // Both conditions are needed: all rows may have come back to their places while old ones at
    // the end are missing. Ten rows of which the first nine return pass the first test but not the
    // second.
    if (samePlaces && fOrder.size() == oldCount) {
      // Same keys at the same places: the old table's index serves the new table.
      fIndex.SwapEntries(fSpareIndex);
      return;
    }
    fIndex.Clear();
    fIndex.Reserve(fOrder.size());
    for (std::size_t i = 0; i < fOrder.size(); ++i) fIndex.Insert(fOrder[i].first, static_cast<std::int64_t>(i));
  };
  try {
    fHolder->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) {
      // The holder lists its messages in the order of the last fill, and the
      // records and rows lie apart from each other: ask for the old row some
      // places ahead, and for its record and what its sort key reads a little
      // later, so that all are at hand when their turn comes.
      if (const std::size_t ahead = fOrder.size() + 24; ahead < fSpare.size())
        __builtin_prefetch(fSpare[ahead].second);
      if (const std::size_t ahead = fOrder.size() + 16; ahead < fSpare.size())
        if (TMsgListItem *r = fSpare[ahead].second)
          if (TMailMessage *m = r->GetMessage()) {
            __builtin_prefetch(m);
            if (keyed) fFillKeys->Prefetch(m, 0);
          }
      if (keyed)
        if (const std::size_t ahead = fOrder.size() + 8; ahead < fSpare.size())
          if (TMsgListItem *r = fSpare[ahead].second) fFillKeys->Prefetch(r->GetMessage(), 1);
      if (keyed)
        if (const std::size_t ahead = fOrder.size() + 4; ahead < fSpare.size())
          if (TMsgListItem *r = fSpare[ahead].second) fFillKeys->Prefetch(r->GetMessage(), 2);
      ++fMsgsTotal;
      // A message the filter refuses still counts towards the total, so a list of 100 with 40
      // shown reports 40 and 100.
      if (fFilter && !fFilter->IsMessageOK(M)) return;
      ++fMsgsShown;
      const std::int64_t key = MsgListKey(M);
      bool samePlace = false;
      TMsgListItem *row = ReuseRow(key, M, fOrder.size(), samePlace);
      if (!samePlace) samePlaces = false;
      fOrder.emplace_back(key, row ? row : CreateMessageItem(M));
      // Added in step with the table, so key number i belongs to table row i; the order made from
      // the keys depends on this.
      if (keyed) fFillKeys->Add(fOrder.back().second);
    });
  } catch (...) {
    if (keyed) fFillKeys->Reset();
    // The rows taken so far stay in the table, so they get their index before the exception goes
    // on.
    makeIndex();
    throw;
  }
  makeIndex();
  fReportedShown = fMsgsShown;
  fReportedTotal = fMsgsTotal;
  // Told after the index is made, so a handler can already look up messages.
  if ((fMsgsShown != oldShown || fMsgsTotal != oldTotal) && OnMsgCountsChanged) OnMsgCountsChanged(this);
}

TMsgListItem *TMsgListRoot::AddMessage(TMailMessage *M) {
  if (!M) return nullptr;
  if (fFilter && !fFilter->IsMessageOK(M)) return nullptr;
  const std::int64_t key = MsgListKey(M);
  // A message already listed is left alone and null returned, the same as for a filtered one, so
  // null does not mean failure.
  if (fIndex.Find(key) >= 0) return nullptr;
  TMsgListItem *row = CreateMessageItem(M);
  // Only the table and the index learn of the row here: no node is made and the counts stay as
  // they were.
  AddRow(key, row);
  return row;
}

void TMsgListRoot::AddMessages(const std::vector<TMailMessage *> &L) {
  const std::uint32_t start = HoldersTickCount();
  for (std::size_t i = 0; i < L.size(); ++i) {
    AddMessage(L[i]);
    // If more than 1000 ticks have passed and less than half the batch is done, a full fill takes
    // over. Past the middle the rest is finished one by one.
    if (TickCountDiff(start, HoldersTickCount()) > 1000 && i < L.size() / 2) {
      FillItems(true, false);
      return;
    }
  }
}

void TMsgListRoot::MessagesAdded(const std::vector<TMailMessage *> &, bool) { FillItems(true, false); }

// One deletion removes just its row and node where possible; several at once, or the last row of
// the table, go through a refill.
void TMsgListRoot::MessagesDeleted(T64HashTable &L) {
  std::vector<TMsgListItem *> dying;
  if (!fNodes || L.Count() == 0) return;
  if (L.Count() >= 2) {
    FullDeletePath(L, dying);
    return;
  }
  const std::int64_t key = L.GetHash(0);
  if (fIndex.Find(key) < 0) return;
  if (fOrder.size() == 1) {
    FullDeletePath(L, dying);
    return;
  }
  TMsgListItem *row = ExtractRow(key);
  --fMsgsTotal;
  // The reported count is lowered as well, so the next fill finds the same number and does not
  // announce a change that the deletion accounts for.
  --fReportedTotal;
  TXTVNodes &N = fNodes->Nodes();
  if (row->Node > 0 && N.GetValid(row->Node)) {
    // A row with children, or a message that stands for its group's row, needs the refill.
    if (N.GetHasChildren(row->Node) || N.GetData(row->Node) != row) {
      // The row has left the table but its node may still point to it, so FullDeletePath gets it
      // to free after the refill.
      dying.push_back(row);
      FullDeletePath(L, dying);
      return;
    }
    const std::int32_t node = row->Node;
    const std::int32_t parentNode = N.ParentOf(node, 1);
    // A row on the top level has no group above it, so the root itself is told, and it can give up
    // its shown order.
    if (parentNode <= 0) {
      GroupItemRemoved(View(), row);
    } else if (TMsgListItem *P = RowOf(N, parentNode); P && P->IsGroup()) {
      P->GroupItemRemoved(View(), row);
    }
    --fMsgsShown;
    --fReportedShown;
    N.Delete(node);
  }
  // The row came out of the table with ExtractRow, so nothing else would free it.
  delete row;
}

// Deletes by filling again, and moves the focus to a neighbour. The neighbours are found by key
// before the fill, because the fill makes new nodes and may replace the rows.
void TMsgListRoot::FullDeletePath(T64HashTable &L, std::vector<TMsgListItem *> &Dying) {
  TXTVNodes &N = fNodes->Nodes();
  std::unordered_set<std::int64_t> deleted;
  for (int i = 0; i < L.Count(); ++i) deleted.insert(L.GetHash(i));
  const std::int32_t focused = N.SelectedItem();
  TMsgListItem *F = focused > 0 ? RowOf(N, focused) : nullptr;
  std::int64_t nextKey = 0, prevKey = 0;
  bool haveNext = false, havePrev = false;
  std::vector<std::string> groupNames;
  // The nodes in tree order, every one whether expanded or not.
  std::vector<std::int32_t> order;
  {
    std::vector<std::int32_t> stack;
    for (std::int32_t c = N.FirstChild(0); c > 0; c = N.NextTo(c)) stack.push_back(c);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      const std::int32_t n = stack.back();
      stack.pop_back();
      order.push_back(n);
      const std::size_t mark = stack.size();
      for (std::int32_t c = N.FirstChild(n); c > 0; c = N.NextTo(c)) stack.push_back(c);
      // Only the children just pushed are reversed, so the first is popped next and the entries
      // below keep their order.
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }
  // With messages A, B, C and D, the focus on C and C and D deleted, nothing remains after C, so
  // the last one before it, B, gets the focus. Had D stayed, D would get it.
  if (F && F->GetMessage()) {
    const std::int64_t fkey = MsgListKey(F->GetMessage());
    bool before = true;
    for (std::int32_t n : order) {
      TMsgListItem *r = RowOf(N, n);
      TMailMessage *M = r ? r->GetMessage() : nullptr;
      if (!M) continue;
      const std::int64_t k = MsgListKey(M);
      if (n == focused || k == fkey) {
        before = false;
        continue;
      }
      if (deleted.count(k)) continue;
      if (before) {
        prevKey = k;
        havePrev = true;
      } else if (!haveNext) {
        nextKey = k;
        haveNext = true;
      }
    }
  } else if (F) {
    bool from = false;
    for (std::int32_t n : order) {
      if (n == focused) from = true;
      if (!from) continue;
      TMsgListItem *r = RowOf(N, n);
      if (r && r->IsGroup() && !r->GetMessage()) groupNames.push_back(r->DName());
    }
  }
  {
    TNodesUpdate update(N);
    FillItems(true, false);
  }
  // Freed only now, since the walk above still reads these rows through their nodes.
  for (TMsgListItem *r : Dying) delete r;
  Dying.clear();
  auto focusNode = [this](std::int32_t node) {
    if (IMsgListView *v = View()) v->SetSelectedEx(node, true, false);
    else fNodes->Nodes().SetSelectedItem(node);
  };
  auto nodeOf = [this](std::int64_t k) -> std::int32_t {
    TMsgListItem *r = FindMessage64(k);
    return r && r->Node > 0 && fNodes->Nodes().GetValid(r->Node) ? r->Node : 0;
  };
  if (haveNext || havePrev) {
    std::int32_t node = haveNext ? nodeOf(nextKey) : 0;
    if (!node && havePrev) node = nodeOf(prevKey);
    if (node) focusNode(node);
    return;
  }
  for (const std::string &name : groupNames)
    if (const std::int32_t node = DNameGetNode(name)) {
      focusNode(node);
      return;
    }
}

std::int32_t TMsgListRoot::DNameGetNode(const std::string &AName) {
  // Answers for date groups only: any other name gives 0, which callers take as not found.
  if (AName.empty() || AName[0] != '^') return 0;
  for (auto &d : fDates)
    if (d->DName() == AName) return d->Node;
  return 0;
}

void TMsgListRoot::DNameSelectExpand(const std::vector<std::string> &SelList, const std::vector<std::string> &ExpList) {
  if (!fNodes) return;
  TNodesUpdate update(fNodes->Nodes());
  for (const std::string &n : ExpList)
    if (const std::int32_t node = DNameGetNode(n)) fNodes->Nodes().SetExpanded(node, true);
  for (const std::string &n : SelList)
    if (const std::int32_t node = DNameGetNode(n)) fNodes->Nodes().SetSelected(node, true);
}

void TMsgListRoot::InvalidateTotals() {
  if (fDateGroups)
    for (auto &d : fDates) d->InvalidateTotals();
}

void TMsgListRoot::SetDateGroupsEx(bool V, bool FillNeeded) {
  // No change means no fill. With FillNeeded false the new setting shows with the next fill, which
  // lets a caller change several things first.
  if (V == fDateGroups) return;
  fDateGroups = V;
  if (FillNeeded) FillItems(true, false);
}

void TMsgListRoot::SetFilterEx(TXTMLFilter *V, bool KeepSelection, bool ReplaceAnyway) {
  // ReplaceAnyway is for a chain that changed inside while its head stayed the same, which the
  // pointer comparison cannot see.
  if (!ReplaceAnyway && V == fFilter) return;
  fFilter = V;
  FillItems(KeepSelection, false);
  if (OnFilterChanged) OnFilterChanged(this);
}

void TMsgListRoot::AddFilter(TXTMLFilter *AFilter, bool KeepSelected) {
  TXTMLFilter *head = fFilter ? fFilter->AddFilter(AFilter) : AFilter;
  // A filter that joins the chain behind its head leaves the head as it was:
  // the list is filled again all the same.
  SetFilterEx(head, KeepSelected, true);
}

void TMsgListRoot::RemoveFilterLayer(TFilterLayers ALayers) {
  if (!fFilter) return;
  bool changed = false;
  // The head may be another one afterwards, so it is stored even before the change flag is looked
  // at.
  fFilter = fFilter->RemoveFilterLayers(ALayers, changed);
  if (!changed) return;
  FillItems(true, false);
  if (OnFilterChanged) OnFilterChanged(this);
}

TMsgListItem *TMsgListRoot::FindMessage(std::int32_t AMsgIndex, std::uint32_t ABaseUID, TMailFolder *AFolder,
                                        const std::string &AMsgID) {
  // From the cheapest and most exact test to the loosest: the key through the index, then the UID
  // within the folder, then the message ID in any folder. The last two walk the whole table.
  if (TMsgListItem *r = FindMessage64(FolderMsgKey64(AMsgIndex, AFolder))) return r;
  if (ABaseUID != 0)
    for (auto &e : fOrder)
      if (TMailMessage *M = e.second->GetMessage(); M && M->BaseUID() == ABaseUID && M->Folder == AFolder)
        return e.second;
  if (!AMsgID.empty())
    for (auto &e : fOrder)
      if (TMailMessage *M = e.second->GetMessage(); M && M->ID() == AMsgID) return e.second;
  return nullptr;
}

TMsgListItem *TMsgListRoot::FindMessage64(std::int64_t AMsgHash) {
  const std::int64_t pos = fIndex.Find(AMsgHash);
  return pos < 0 ? nullptr : fOrder[static_cast<std::size_t>(pos)].second;
}

// Moves rows to the keys of their new records and returns how many were moved. The row objects
// keep their old record; the next fill sees the difference in ReuseRow and makes new rows.
std::int32_t TMsgListRoot::MessagesReplaced(T64HashTable &L) {
  std::int32_t n = 0;
  for (int i = 0; i < L.Count(); ++i) {
    const std::int64_t found = fIndex.Find(L.GetHash(i));
    auto *M = dynamic_cast<TMailMessage *>(L.GetItem(i));
    if (found < 0 || !M) continue;
    const std::size_t pos = static_cast<std::size_t>(found);
    const std::int64_t newKey = MsgListKey(M);
    // The old key must leave the index while the table still holds it, since the index finds its
    // entry by reading the table. Only then is the table entry changed and the new key entered.
    fIndex.Erase(L.GetHash(i));
    fOrder[pos].first = newKey;
    fIndex.Set(newKey, found);
    ++n;
  }
  return n;
}

// The rows are passed in table order, so the numbers that come back are table positions, in
// display order.
TXTIntegerArray TMsgListRoot::GetSortIndex() {
  std::vector<TMsgListItem *> rows;
  rows.reserve(fOrder.size());
  for (auto &e : fOrder) rows.push_back(e.second);
  return SortRowsByKeys(rows, fSorting);
}

void TMsgListRoot::SetHolder(TMsgListHolder *V) {
  if (V == fHolder) return;
  fHolder = V;
  // Another holder means other messages, so the selection is not kept and the view goes back to
  // its top left.
  FillItems(false, true);
}

void TMsgListRoot::SetExpandAllThreads(bool V) {
  if (V == fExpandAllThreads) return;
  fExpandAllThreads = V;
  FillItems(true, false);
}

void TMsgListRoot::FillDates() {
  fSortDateType = 0;
  // The first date column among the sort keys decides which time is grouped, whatever its sign:
  // keys 4, -5, 6 give type 1, the message's own date. Without a date column it is the received
  // time.
  for (std::int32_t k : fSorting) {
    const std::int32_t a = std::abs(k);
    if (a == 5) fSortDateType = 1;
    else if (a == 6) fSortDateType = 0;
    else if (a == 21) fSortDateType = 2;
    else continue;
    break;
  }
  fDates.clear();
  const TDateTime now = MsgListNow();
  const TDateTime today = std::floor(now);
  const TSystemTime st = DateTimeToSysTime(today);
  // wDayOfWeek: 0 Sunday ... 6 Saturday; C counts the days since Monday.
  const int C = (st.wDayOfWeek + 6) % 7;
  const TDateTime monday = today - C;
  int year = st.wYear, month = st.wMonth;
  auto firstOf = [](int y, int m) {
    TDateTime d = 0;
    TryEncodeDate(y, m, 1, d);
    return d;
  };
  auto stepBack = [&] {
    // Changes year and month for the next call, so three calls go back one, two and three months;
    // from January the first one gives December of the year before.
    if (--month < 1) {
      month = 12;
      --year;
    }
    return firstOf(year, month);
  };
  auto add = [this](std::uint16_t id, TDateTime lo, TDateTime hi) {
    fDates.push_back(std::make_unique<TMsgListDateItem>(id, lo, hi));
    fDates.back()->fNodesOf = fNodes ? &fNodes->Nodes() : nullptr;
  };
  // The order matters, because the ranges overlap and DateGroupOf takes the first that fits: the
  // narrow and recent ones must come first.
  add(2594, today, 0);
  add(2595, today - 1, today);
  // Only from Wednesday on. On Tuesday the days since Monday are just yesterday, which the group
  // above already takes, and on Monday there are none.
  if (C > 1) add(2596, monday, today);
  add(2597, monday - 7, monday);
  add(2598, monday - 14, monday);
  add(2599, monday - 21, monday);
  // May have no dates left: on the 10th the start of the month lies within the three weeks above,
  // which have taken them all. Groups without rows get no node.
  add(2600, firstOf(st.wYear, st.wMonth), monday);
  add(2601, stepBack(), monday);
  add(2602, stepBack(), monday);
  add(2603, stepBack(), monday);
  add(2604, firstOf(st.wYear, 1), monday);
  add(2605, firstOf(st.wYear - 1, 1), monday);
  // Open at the low end, so it takes everything older.
  add(2606, 0, monday);
}

TMsgListDateItem *TMsgListRoot::DateGroupOf(TDateTime D) {
  if (fDates.empty()) return nullptr;
  // First match wins, which is what turns the overlapping ranges into separate groups.
  for (auto &d : fDates)
    if (d->IsValidDate(D)) return d.get();
  return fDates.back().get();
}

void TMsgListRoot::AddDateGroupNodes() {
  std::vector<TMsgListItem *> groups;
  for (auto &d : fDates)
    if (!d->fItems.empty()) groups.push_back(d.get());
  AddTopNodes(groups);
}

void TMsgListRoot::AddTopNodes(const std::vector<TMsgListItem *> &Items) {
  // A transient parent whose children are Items.
  class TTop : public TMsgListItem {
  public:
    // Keeps a reference to the caller's list, so it may only live as long as the call; the nodes
    // get the children as data, not this object.
    explicit TTop(const std::vector<TMsgListItem *> &AItems) : fItems(AItems) {}
    std::int32_t GetCount() override { return static_cast<std::int32_t>(fItems.size()); }
    TMsgListItem *GetItem(std::int32_t Index) override { return fItems[static_cast<std::size_t>(Index)]; }

  private:
    const std::vector<TMsgListItem *> &fItems;
  } top(Items);
  if (fNodes) top.AddNodes(0, fNodes->Nodes());
}

void TMsgListRoot::ExpandAllIfAsked() {
  if (fExpandAllThreads && fNodes) fNodes->Nodes().ExpandAll(true);
}

// ---- TMsgListSimpleRoot

TMsgListSimpleRoot::TMsgListSimpleRoot(IMsgListRootHost *ANodes) : TMsgListRoot(ANodes) { fFillKeys = &fKeys; }

// When the numbers differ, a visible row's index is no longer its place in the sorted order, so
// callers must not use it as one.
bool TMsgListSimpleRoot::SortedShown() const { return fNodes && fNodes->Nodes().VisibleCount() == fSortedCount; }

TMsgListItem *TMsgListSimpleRoot::GetItem(std::int32_t Index) {
  // Under date groups fSortedCount stays 0, so this gives null there.
  if (Index < 0 || Index >= fSortedCount || !SortedShown()) return nullptr;
  TXTVNodes &nodes = fNodes->Nodes();
  const std::int32_t node = nodes.GetVisibleItem(Index);
  return node > 0 ? static_cast<TMsgListItem *>(nodes.GetData(node)) : nullptr;
}

void TMsgListSimpleRoot::GroupItemRemoved(IMsgListView *, TMsgListItem *) {
  // The table lost a row that the shown order still has: until the next fill
  // the list answers no sorted rows.
  fSortedCount = 0;
}

void TMsgListSimpleRoot::MessagesAdded(const std::vector<TMailMessage *> &L, bool DisableRefill) {
  // Placing a row costs a walk of the shown rows; a batch this large against
  // the list is cheaper refilled.
  const bool large = L.size() > 16 && L.size() * 32 > fOrder.size();
  // A row can be placed directly only if the list is flat, complete and shown in full; otherwise
  // the base class fills again. As for the size, 20 new messages make 20 * 32 = 640, which means a
  // refill for 500 rows but not for 1000.
  if (!fNodes || fNodes->HolderLocked() || fDateGroups || static_cast<std::size_t>(fSortedCount) != fOrder.size() ||
      !SortedShown() || large) {
    TMsgListRoot::MessagesAdded(L, DisableRefill);
    return;
  }
  const std::int32_t oldShown = fMsgsShown, oldTotal = fMsgsTotal;
  const TFlatRowOrder order(fSorting);
  // Each new row with its place in the table and the shown rows it goes before.
  struct TPlaced {
    TMsgListItem *Row;
    std::int32_t TablePos;
    std::size_t At;
  };
  std::vector<TPlaced> placed;
  TXTVNodes &nodes = fNodes->Nodes();
  const std::int32_t shown = nodes.VisibleCount();
  // The row of shown row Index (the shown rows are the table's, in order).
  auto shownRow = [&](std::int32_t Index) {
    return static_cast<TMsgListItem *>(nodes.GetData(nodes.GetVisibleItem(Index)));
  };
  for (TMailMessage *M : L) {
    if (!M) continue;
    const std::int64_t key = MsgListKey(M);
    if (fIndex.Find(key) >= 0) continue;  // listed already
    ++fMsgsTotal;
    // Raised together with the real count, so the next fill does not report this addition a second
    // time.
    ++fReportedTotal;
    if (fFilter && !fFilter->IsMessageOK(M)) continue;
    TMsgListItem *row = CreateMessageItem(M);
    const auto tablePos = static_cast<std::int32_t>(fOrder.size());
    AddRow(key, row);
    ++fMsgsShown;
    ++fReportedShown;
    // The first shown row that goes after the new one; unsorted, the end.
    std::int32_t at = shown;
    if (order.Sorted()) {
      std::int32_t low = 0;
      // Halves the range until both ends meet. An equal row counts as going before the new one, so
      // the new row ends up behind its equals. All places refer to the rows shown before the call,
      // since no node is made until later.
      while (low < at) {
        const std::int32_t mid = low + (at - low) / 2;
        if (order.Compare(row, shownRow(mid)) < 0)
          at = mid;
        else
          low = mid + 1;
      }
    }
    placed.push_back({row, tablePos, static_cast<std::size_t>(at)});
  }
  // New rows that fall between the same two shown rows go in the sort's order.
  std::stable_sort(placed.begin(), placed.end(), [&](const TPlaced &A, const TPlaced &B) {
    return A.At != B.At ? A.At < B.At : order.Compare(A.Row, B.Row) < 0;
  });
  std::vector<std::pair<std::int32_t, TObject *>> after;
  std::vector<TMsgListItem *> afterRows, first;
  for (const TPlaced &P : placed) {
    // Nothing is shown before these rows, so they have no node to be inserted after and are kept
    // apart.
    if (P.At == 0) {
      first.push_back(P.Row);
      continue;
    }
    const std::int32_t before = nodes.GetVisibleItem(static_cast<std::int32_t>(P.At - 1));
    if (before <= 0 || !nodes.GetValid(before)) {
      // The shown rows are not those of the table.
      FillItems(true, false);
      return;
    }
    after.emplace_back(before, P.Row);
    afterRows.push_back(P.Row);
  }
  {
    TNodesUpdate update(nodes);
    // Ahead of the first shown row: the last in order first, so that the first ends first.
    for (auto it = first.rbegin(); it != first.rend(); ++it) (*it)->Node = nodes.Insert(0, 0, *it);
    const TXTIntegerArray made = nodes.InsertAfterEach(after);
    // The new nodes come back in the order of the pairs, so both lists run in step and each row
    // learns its own node.
    for (std::size_t i = 0; i < made.size(); ++i) afterRows[i]->Node = made[i];
    for (const TPlaced &P : placed)
      if (P.Row->IsFullRow()) nodes.SetFullRow(P.Row->Node, true);
  }
  // The shown order covers the new rows too, so GetItem keeps answering and the next small batch
  // can be placed the same way.
  fSortedCount += static_cast<std::int32_t>(placed.size());
  if ((fMsgsShown != oldShown || fMsgsTotal != oldTotal) && OnMsgCountsChanged) OnMsgCountsChanged(this);
}

void TMsgListSimpleRoot::DoFillItems() {
  fSortedCount = 0;
  // The keys made by this fill's pass over the holder, when they cover the table.
  TXTIntegerArray index;
  // The keys serve only if there is one for each table row; otherwise their positions would not
  // match the table, and the sort reads the rows itself.
  if (fKeys.Active() && fKeys.Count() == fOrder.size())
    index = fKeys.Order();
  else
    index = GetSortIndex();
  // Let go in either case, so that keys of this fill cannot be taken for those of a later one.
  fKeys.Reset();
  if (index.empty()) return;
  if (fDateGroups) {
    FillDates();
    // The rows in sorted order lie in no order in memory: ask for a row a
    // few places ahead and for its record a little later.
    const std::size_t n = index.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 16 < n) __builtin_prefetch(GetIdxItem(index[k + 16]));
      if (k + 8 < n)
        if (TMsgListItem *r = GetIdxItem(index[k + 8])) __builtin_prefetch(r->GetMessage());
      TMsgListItem *row = GetIdxItem(index[k]);
      // Rows arrive in sorted order and are appended, so each group keeps the sort order without a
      // sort of its own.
      if (TMsgListDateItem *d = DateGroupOf(row->GetTime(fSortDateType))) d->AddItem(row);
    }
    AddDateGroupNodes();
  } else {
    AddSortedNodes(index);
  }
  ExpandAllIfAsked();
}

void TMsgListSimpleRoot::AddSortedNodes(const TXTIntegerArray &Sorted) {
  if (!fNodes) return;
  TXTVNodes &nodes = fNodes->Nodes();
  TNodesUpdate update(nodes);
  const auto n = static_cast<std::int32_t>(Sorted.size());
  // Marks the list as shown in sorted order, which GetItem and MessagesAdded rely on.
  fSortedCount = n;
  // The nodes take their rows from the table (not from the rows, which lie
  // in no order in memory); each row learns its node afterwards, in table
  // order, the order the rows were made in.
  TXTIntegerArray nodeOf(fOrder.size(), 0);
  nodes.AddNodes(0, n, [&](TObject *, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &) {
    const auto at = static_cast<std::size_t>(Index);
    if (Index + 16 < n) __builtin_prefetch(&fOrder[static_cast<std::size_t>(Sorted[at + 16])]);
    const auto pos = static_cast<std::size_t>(Sorted[at]);
    Data = fOrder[pos].second;
    if (Data) nodeOf[pos] = Node;
  });
  bool children = false;
  for (std::size_t i = 0; i < fOrder.size(); ++i) {
    const std::int32_t node = nodeOf[i];
    if (node <= 0) continue;
    TMsgListItem *row = fOrder[i].second;
    row->Node = node;
    if (row->IsFullRow()) nodes.SetFullRow(node, true);
    children = children || row->GetCount() > 0;
  }
  // Rows with children of their own (none in a plain list) add them in display order.
  if (children)
    for (std::int32_t k = 0; k < n; ++k)
      if (TMsgListItem *row = GetIdxItem(Sorted[static_cast<std::size_t>(k)]); row && row->GetCount() > 0)
        row->AddNodes(row->Node, nodes);
}

// ---- the root table and the broadcast

std::unique_ptr<TMsgListRoot> CreateMsgListRoot(std::int32_t AMode, IMsgListRootHost *ANodes) {
  switch (AMode) {
    case 1: return std::make_unique<TMsgListThreadRoot>(ANodes);
    case 2: return std::make_unique<TMsgListSubjRoot>(ANodes);
    case 3: return std::make_unique<TMsgListFromRoot>(ANodes);
    case 4: return std::make_unique<TMsgListToRoot>(ANodes);
    case 5: return std::make_unique<TMsgListSubjThreadRoot>(ANodes);
    case 6: return std::make_unique<TMsgListFromNameRoot>(ANodes);
    case 7: return std::make_unique<TMsgListFromAddrRoot>(ANodes);
    case 8: return std::make_unique<TMsgListToNameRoot>(ANodes);
    case 9: return std::make_unique<TMsgListToAddrRoot>(ANodes);
    // Mode 0 and any unknown mode give the plain list.
    default: return std::make_unique<TMsgListSimpleRoot>(ANodes);
  }
}

void BroadcastMessageAdded(TMailMessage *M) {
  if (!M) return;
  // The shared pointer keeps the holders alive for the length of the call, and the change object
  // passes into their ownership. Without holders there is no list to tell.
  if (std::shared_ptr<IMsgListHolders> h = GetMsgListHolders()) h->BroadcastChange(std::make_unique<TSingleMsgAdder>(M));
}
