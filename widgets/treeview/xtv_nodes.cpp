/*
 * Keeps a tree of nodes in numbered slots, linked by parent, first child and next sibling under a
 * hidden root in slot 0, beside a flat list of the nodes now shown as rows. Changes to the links
 * or to expansion must be carried into that list, either by inserting and removing a run of rows
 * or by RebuildVisibleRows. The map from node to row and the tree-order index are caches that are
 * marked stale and remade on demand. Many operations run inside nested updates, and the outermost
 * EndUpdate reports the change.
 */
#include "widgets/treeview/xtv_nodes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "widgets/treeview/xtv_columns.h"

namespace {

// The root counts as shown and expanded, so the test that gives a new child a row works for
// top-level nodes without a special case.
constexpr std::uint16_t kRootFlags = xtfValid | xtfVisible | xtfExpanded | xtfNoScroll | xtfFullRow;
// The largest value a 16-bit node height holds; heights are clamped to it before the cast, which
// would otherwise wrap 65536 to 0.
constexpr int kMaxHeight = 65535;

// Opens an update for a scope; closes it also when a callback raises.
class TUpdateScope {
public:
  explicit TUpdateScope(TXTVNodes &Nodes) : fNodes(Nodes) { fNodes.BeginUpdate(); }
  ~TUpdateScope() { fNodes.EndUpdate(); }
  TUpdateScope(const TUpdateScope &) = delete;
  TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
  TXTVNodes &fNodes;
};

}  // namespace

TXTVNodes::TXTVNodes() : fVisibleItems(64) {
  SetCapacity(64);
  ResetRoot();
}

TXTVNodes::~TXTVNodes() = default;

void TXTVNodes::ResetRoot() {
  TXTVNode &root = N(0);
  root = TXTVNode{};
  root.Flags = kRootFlags;
  root.Parent = -1;
}

std::int32_t TXTVNodes::GetItemCount() { return fTopNode - 1; }

void TXTVNodes::Clear() {
  TDataContainer::Clear();
  // The scope opens before the reset so that the old selection count and depth are on record, and
  // its end reports the difference.
  TUpdateScope update(*this);
  fTopNode = 1;
  fFirstFreeNode = 0;
  fVisibleCount = 0;
  for (auto &chunk : fChunks) std::fill(chunk.get(), chunk.get() + kChunkSize, TXTVNode{});
  ResetRoot();
  fSelectedItem = 0;
  fSelCount = 0;
  fLastShiftRow = -1;
  fLastSelectedStop = -1;
  fTreeIndex.clear();
  fTreeIndexValid = false;
  fTreeIndexCount = 0;
  fVisibleValid = false;
  if (OnClear) OnClear(this);
}

// A hook that does nothing here: SetHeight passes the wanted height by reference before clamping,
// so an override can change it, or refuse it by putting the old height back.
void TXTVNodes::HeightChanging(std::int32_t, TObject *, int &, int) {}

void TXTVNodes::SetView(TXTVControl *AView) {
  fView = AView;
  if (fView) fView->FontChanged();
}

int TXTVNodes::GetItemHeight(TObject *Data) {
  int height = DefItemHeight;
  if (OnGetItemHeight) OnGetItemHeight(this, Data, height);
  return height;
}

void TXTVNodes::SetMultiSelect(bool Value) {
  fMultiSelect = Value;
  if (!Value) UnselectAll();
}

// Rounds up to whole chunks and adds them without moving the old ones, so a reference to a node
// stays valid while the store grows. A smaller value is ignored.
void TXTVNodes::SetCapacity(std::int32_t Value) {
  if (Value <= Capacity()) return;
  const std::size_t chunks = (static_cast<std::size_t>(Value) + kChunkSize - 1) >> kChunkShift;
  fChunks.reserve(chunks);
  while (fChunks.size() < chunks) fChunks.push_back(std::make_unique<TXTVNode[]>(kChunkSize));
  fCapacity = static_cast<std::int32_t>(fChunks.size() * kChunkSize);
}

// ------------------------------------------------------------------ node access

bool TXTVNodes::GetValid(std::int32_t Node) const { return Live(Node); }

TObject *TXTVNodes::GetData(std::int32_t Node) const { return Live(Node) ? N(Node).Data : nullptr; }

void TXTVNodes::SetData(std::int32_t Node, TObject *Data) {
  if (!Live(Node) || N(Node).Data == Data) return;
  N(Node).Data = Data;
  InvalidateNode(Node);
}

std::uint16_t TXTVNodes::GetFlags(std::int32_t Node) const { return Live(Node) ? N(Node).Flags : 0; }

void TXTVNodes::SetFlags(std::int32_t Node, std::uint16_t Flags) {
  if (!Live(Node)) return;
  N(Node).Flags = Flags;
  InvalidateNode(Node);
}

std::int32_t TXTVNodes::GetLevel(std::int32_t Node) const { return Live(Node) ? LevelOf(Node) : 0; }

bool TXTVNodes::GetNodeInfo(std::int32_t Node, TXTVNode &Info) const {
  if (!Live(Node)) {
    Info = TXTVNode{};
    return false;
  }
  Info = N(Node);
  return true;
}

bool TXTVNodes::GetHasChildren(std::int32_t Node) const {
  return (Live(Node) || Node == 0) && N(Node).FirstChild > 0;
}

void TXTVNodes::SetExpanded(std::int32_t Node, bool Value) {
  if (!Live(Node) || GetExpanded(Node) == Value) return;
  if (Value)
    Expand(Node, false);
  else
    Collapse(Node, false);
}

// Hiding works through the parent: it is collapsed, which hides the node's siblings too, and a
// top-level node stays shown. Showing expands ancestors from the nearest upward and stops at the
// first one that is on show, since expanding that one brings in the rows of the branches opened
// below it.
void TXTVNodes::SetVisible(std::int32_t Node, bool Value) {
  if (!Live(Node)) return;
  const std::int32_t parent = N(Node).Parent;
  if (!Value) {
    if (parent > 0) Collapse(parent, false);
    return;
  }
  if (parent == 0) {
    N(Node).Flags |= xtfVisible;
    return;
  }
  TUpdateScope update(*this);
  for (std::int32_t p = parent; p > 0; p = N(p).Parent) {
    if (!(N(p).Flags & xtfExpanded)) Expand(p, false);
    if (N(p).Flags & xtfVisible) break;
  }
}

void TXTVNodes::SetCheckbox(std::int32_t Node, bool Value) {
  if (!Live(Node)) return;
  if (Value)
    N(Node).Flags |= xtfHasCheckbox;
  else
    N(Node).Flags &= static_cast<std::uint16_t>(~xtfHasCheckbox);
  InvalidateNode(Node);
}

void TXTVNodes::SetFullRow(std::int32_t Node, bool Value) {
  if (!Live(Node)) return;
  if (Value)
    N(Node).Flags |= xtfFullRow;
  else
    N(Node).Flags &= static_cast<std::uint16_t>(~xtfFullRow);
}

void TXTVNodes::SetShown(std::int32_t Node, bool Value) {
  if (!Live(Node)) return;
  if (!Value) {
    N(Node).Flags &= static_cast<std::uint16_t>(~xtfShown);
    return;
  }
  if (N(Node).Flags & xtfShown) return;
  N(Node).Flags |= xtfShown;
  ItemShown(Node, N(Node).Data);
}

int TXTVNodes::GetHeight(std::int32_t Node) {
  // The height is asked for once and kept until xtfGotHeight is cleared, so a changed answer from
  // OnGetItemHeight takes effect after InvalidateHeights.
  if (Node < 1 || Node >= fTopNode) return 0;
  TXTVNode &n = N(Node);
  if (!(n.Flags & xtfGotHeight)) {
    const int h = std::clamp(GetItemHeight(n.Data), 0, kMaxHeight);
    n.Height = static_cast<std::uint16_t>(h);
    n.Flags |= xtfGotHeight;
  }
  return n.Height;
}

void TXTVNodes::SetHeight(std::int32_t Node, int Height) {
  if (!Live(Node)) return;
  const int old = GetHeight(Node);
  if (Height == old) return;
  HeightChanging(Node, N(Node).Data, Height, old);
  // Clamped after the hook, which may have moved the value out of range, and compared again
  // because hook or clamp may land on the old height.
  Height = std::clamp(Height, 0, kMaxHeight);
  if (Height == old) return;
  N(Node).Height = static_cast<std::uint16_t>(Height);
  N(Node).Flags |= xtfGotHeight;
  if (N(Node).Flags & xtfVisible) {
    BeginUpdate();
    EndUpdate();
  }
}

void TXTVNodes::InvalidateHeights() {
  TUpdateScope update(*this);
  for (auto &chunk : fChunks)
    for (std::size_t i = 0; i < kChunkSize; ++i) chunk[i].Flags &= static_cast<std::uint16_t>(~xtfGotHeight);
  if (fView) fView->UpdateScrollBars();
}

std::int32_t TXTVNodes::GetVisibleItem(std::int32_t Row) const {
  if (Row < 0 || Row >= fVisibleCount) return -1;
  return fVisibleItems[static_cast<std::size_t>(Row)];
}

int TXTVNodes::GetVisibleHeight(std::int32_t Row) {
  const std::int32_t node = GetVisibleItem(Row);
  return node < 0 ? 0 : GetHeight(node);
}

std::int32_t TXTVNodes::VisibleIndex(std::int32_t Node) {
  // The flag test comes first because hidden nodes keep outdated entries in the row map. The map
  // is remade on the first question after a change to the row list, so a loop that alternates row
  // changes with this call pays for a full pass each time.
  if (!Live(Node) || !(N(Node).Flags & xtfVisible)) return -1;
  if (!fVisibleValid) UpdateVisibleIndexes();
  return fRowOf[static_cast<std::size_t>(Node)];
}

std::int32_t TXTVNodes::FindData(TObject *Data) const {
  // A linear scan in slot order, so with duplicate data the lowest slot wins; hidden nodes are
  // found too.
  for (std::int32_t i = 1; i < fTopNode; ++i)
    if ((N(i).Flags & xtfValid) && N(i).Data == Data) return i;
  return -1;
}

std::int32_t TXTVNodes::FindVisibleData(TObject *Data) const {
  for (std::int32_t r = 0; r < fVisibleCount; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    if (N(node).Data == Data) return node;
  }
  return -1;
}

std::int32_t TXTVNodes::MaxVisibleLevel() {
  if (!fVisibleValid) UpdateVisibleIndexes();
  return fMaxVisibleLevel;
}

std::int32_t TXTVNodes::ParentOf(std::int32_t Node, std::int32_t MinLevel) const {
  if (!Live(Node)) return 0;
  const std::int32_t p = N(Node).Parent;
  return LevelOf(p) >= MinLevel ? p : 0;
}

std::int32_t TXTVNodes::PreviousOf(std::int32_t Node) const {
  if (!Live(Node)) return -1;
  // Links run forward, so the sibling before a node is found by walking from the parent's first
  // child; the cost grows with the number of siblings.
  std::int32_t c = N(N(Node).Parent).FirstChild;
  if (c == Node) return -1;
  while (c > 0 && N(c).Next != Node) c = N(c).Next;
  return c > 0 ? c : -1;
}

std::int32_t TXTVNodes::FirstChild(std::int32_t Node) const {
  if (!Live(Node) && Node != 0) return -1;
  return N(Node).FirstChild;
}

std::int32_t TXTVNodes::NextTo(std::int32_t Node) const { return Live(Node) ? N(Node).Next : -1; }

bool TXTVNodes::IsFirst(std::int32_t Node) const { return Live(Node) && N(N(Node).Parent).FirstChild == Node; }

bool TXTVNodes::IsLast(std::int32_t Node) const { return Live(Node) && N(Node).Next < 1; }

bool TXTVNodes::IsParentOf(std::int32_t Node, std::int32_t Ancestor) const {
  if (!Live(Node)) return false;
  if (Ancestor == 0) return true;
  // The walk starts at the node itself, so a node counts as its own ancestor.
  for (std::int32_t p = Node; p > 0; p = N(p).Parent)
    if (p == Ancestor) return true;
  return false;
}

// ------------------------------------------------------------------ internals

void TXTVNodes::InvalidateNode(std::int32_t Node) {
  // Stays quiet during an update, whose outermost end raises OnChange instead.
  if (fUpdateCount > 0 || !OnInvalidateItem || !Live(Node) || !(N(Node).Flags & xtfVisible)) return;
  OnInvalidateItem(Node, VisibleIndex(Node), N(Node).Data);
}

std::int32_t TXTVNodes::AllocNode(TObject *Data, std::int32_t Parent) {
  fTreeIndexValid = false;
  std::int32_t node;
  // Freed slots are reused first, chained through their Next field with 0 as the end, so an id can
  // come back for a different node after a deletion. The new node is valid but not linked; the
  // caller links it and gives it a row.
  if (fFirstFreeNode >= 1) {
    node = fFirstFreeNode;
    fFirstFreeNode = N(node).Next;
  } else {
    if (fTopNode >= Capacity()) SetCapacity(fTopNode + 1);
    node = fTopNode++;
  }
  TXTVNode &n = N(node);
  n = TXTVNode{};
  n.Data = Data;
  n.Flags = xtfValid;
  n.Parent = Parent;
  return node;
}

void TXTVNodes::FreeNode(std::int32_t Node) {
  TXTVNode &n = N(Node);
  if ((n.Flags & xtfSelected) && fSelCount > 0) --fSelCount;
  n = TXTVNode{};
  n.Next = fFirstFreeNode;
  fFirstFreeNode = Node;
}

void TXTVNodes::FreeSubtree(std::int32_t Node, bool &FocusFreed, bool &FocusWasSelected) {
  for (std::int32_t c = N(Node).FirstChild; c > 0;) {
    // Read before the child is freed, since FreeNode reuses Next for the free chain.
    const std::int32_t next = N(c).Next;
    FreeSubtree(c, FocusFreed, FocusWasSelected);
    c = next;
  }
  const bool focused = Node == fSelectedItem;
  const bool selected = N(Node).Flags & xtfSelected;
  // OnDeleteCurrent runs with this flag cleared but the slot not yet wiped or put on the free
  // chain, so a node that the handler adds cannot take this slot.
  N(Node).Flags &= static_cast<std::uint16_t>(~xtfValid);
  if (focused) {
    FocusFreed = true;
    FocusWasSelected = selected;
    if (OnDeleteCurrent) OnDeleteCurrent(this);
  }
  FreeNode(Node);
  if (Node == fLastSelectedStop) fLastSelectedStop = -1;
}

std::int32_t TXTVNodes::LastChild(std::int32_t Parent) const {
  std::int32_t c = N(Parent).FirstChild;
  if (c <= 0) return 0;
  while (N(c).Next > 0) c = N(c).Next;
  return c;
}

std::int32_t TXTVNodes::VisibleDescendantRows(std::int32_t Row) const {
  // Descendants follow their ancestor directly and lie deeper, so the count ends at the first row
  // of the same or a lower level. With levels 1, 2, 3, 2, 1, row 1 has one such row and row 0 has
  // three.
  const std::int32_t level = LevelOf(fVisibleItems[static_cast<std::size_t>(Row)]);
  std::int32_t r = Row + 1;
  while (r < fVisibleCount && LevelOf(fVisibleItems[static_cast<std::size_t>(r)]) > level) ++r;
  return r - Row - 1;
}

void TXTVNodes::InsertRows(std::int32_t AtRow, const TXTIntegerArray &Nodes) {
  if (Nodes.empty()) return;
  const auto count = static_cast<std::int32_t>(Nodes.size());
  const auto needed = static_cast<std::size_t>(fVisibleCount + count);
  // With room for 64 rows all taken, one more row asks for max(64 + 8, 65) = 72.
  if (needed > fVisibleItems.size()) {
    // By an eighth, the room made exactly: the old and new rows, which live
    // at once while it grows, and the room kept beyond the last row stay
    // near the list's size (the rows are numbers: copying them is cheap).
    const std::size_t size = std::max(fVisibleItems.size() + fVisibleItems.size() / 8, needed);
    fVisibleItems.reserve(size);
    fVisibleItems.resize(size);
  }
  auto at = fVisibleItems.begin() + AtRow;
  // Copied from the back because source and target overlap when rows move down.
  std::copy_backward(at, fVisibleItems.begin() + fVisibleCount, fVisibleItems.begin() + fVisibleCount + count);
  std::copy(Nodes.begin(), Nodes.end(), at);
  fVisibleCount += count;
  for (std::int32_t node : Nodes) N(node).Flags |= xtfVisible;
  fVisibleValid = false;
}

void TXTVNodes::RemoveRows(std::int32_t AtRow, std::int32_t Count) {
  if (Count <= 0) return;
  for (std::int32_t r = AtRow; r < AtRow + Count; ++r) {
    TXTVNode &n = N(fVisibleItems[static_cast<std::size_t>(r)]);
    n.Flags &= static_cast<std::uint16_t>(~xtfVisible);
  }
  std::copy(fVisibleItems.begin() + AtRow + Count, fVisibleItems.begin() + fVisibleCount,
            fVisibleItems.begin() + AtRow);
  fVisibleCount -= Count;
  fVisibleValid = false;
}

void TXTVNodes::InsertVisibleRow(std::int32_t New, std::int32_t Parent, std::int32_t After) {
  if (!(N(Parent).Flags & xtfVisible) || !(N(Parent).Flags & xtfExpanded)) return;
  std::int32_t row;
  // After names the parent for a first child, which goes right below it, or a sibling, whose shown
  // descendants are skipped. For a sibling in row 3 with two rows beneath, the new row is 3 + 1 +
  // 2 = 6. Zero stands for the root, which has no row, and means row 0.
  if (After == 0) {
    row = 0;
  } else {
    const std::int32_t afterRow = VisibleIndex(After);
    if (afterRow < 0) return;
    row = afterRow + 1;
    if (After != Parent) row += VisibleDescendantRows(afterRow);
  }
  InsertRows(row, {New});
  fMaxVisibleLevel = std::max(fMaxVisibleLevel, LevelOf(New));
}

void TXTVNodes::CollectVisibleSubtree(std::int32_t Node, TXTIntegerArray &Out) const {
  Out.push_back(Node);
  // The node is added before its children, depth first, and a collapsed node ends the descent;
  // this gives the order of the rows.
  if (!(N(Node).Flags & xtfExpanded)) return;
  for (std::int32_t c = N(Node).FirstChild; c > 0; c = N(c).Next) CollectVisibleSubtree(c, Out);
}

void TXTVNodes::UpdateVisibleIndexes() {
  const auto nodes = static_cast<std::size_t>(fTopNode);
  if (fRowOf.size() < nodes) {
    // Every row is written again below: the old room goes before the new is
    // made, and the new grows by an eighth so that arrivals rarely regrow it.
    const std::size_t size = std::max(nodes, fRowOf.size() + fRowOf.size() / 8);
    TXTIntegerArray().swap(fRowOf);
    fRowOf.resize(size);
  }
  std::int32_t deepest = 0;
  for (std::int32_t r = 0; r < fVisibleCount; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    fRowOf[static_cast<std::size_t>(node)] = r;
    deepest = std::max(deepest, LevelOf(node));
  }
  fMaxVisibleLevel = deepest;
  fVisibleValid = true;
}

void TXTVNodes::RebuildVisibleRows() {
  // Collects the row list again from the links and the expanded flags. The visible flag is cleared
  // over all slots in use because InsertRows sets it but does not touch a node that ends up
  // hidden. The cost follows the size of the store, not of the change.
  for (std::int32_t i = 1; i < fTopNode; ++i) N(i).Flags &= static_cast<std::uint16_t>(~xtfVisible);
  TXTIntegerArray rows;
  for (std::int32_t c = N(0).FirstChild; c > 0; c = N(c).Next) CollectVisibleSubtree(c, rows);
  fVisibleCount = 0;
  InsertRows(0, rows);
  UpdateVisibleIndexes();
  fTreeIndexValid = false;
}

void TXTVNodes::Unlink(std::int32_t Node) {
  // Parent stays as it was and the row list is untouched; the caller must free or relink the node
  // and see to the rows.
  TXTVNode &parent = N(N(Node).Parent);
  if (parent.FirstChild == Node) {
    parent.FirstChild = N(Node).Next > 0 ? N(Node).Next : 0;
  } else {
    const std::int32_t prev = PreviousOf(Node);
    if (prev > 0) N(prev).Next = N(Node).Next;
  }
  N(Node).Next = 0;
  fTreeIndexValid = false;
}

void TXTVNodes::LinkAfter(std::int32_t Node, std::int32_t Parent, std::int32_t Prev) {
  N(Node).Parent = Parent;
  // A Prev of 0 or less puts the node first, which lets callers pass the -1 of PreviousOf
  // directly.
  if (Prev <= 0) {
    N(Node).Next = N(Parent).FirstChild;
    N(Parent).FirstChild = Node;
  } else {
    N(Node).Next = N(Prev).Next;
    N(Prev).Next = Node;
  }
  fTreeIndexValid = false;
}

// ------------------------------------------------------------------ building

std::int32_t TXTVNodes::Add(std::int32_t Parent, TObject *Data) {
  DataAdding(Data);
  fLastShiftRow = -1;
  if (!Live(Parent)) Parent = 0;
  TUpdateScope update(*this);
  const std::int32_t node = AllocNode(Data, Parent);
  if (Parent == 0 && N(0).FirstChild <= 0) {
    N(0).FirstChild = node;
    fVisibleCount = 0;
    InsertRows(0, {node});
    fMaxVisibleLevel = 1;
    return node;
  }
  // Finding the last child walks the sibling chain, so adding many nodes singly under one parent
  // slows down as it grows; AddNodes walks it once.
  const std::int32_t last = LastChild(Parent);
  LinkAfter(node, Parent, last);
  InsertVisibleRow(node, Parent, last > 0 ? last : Parent);
  return node;
}

std::int32_t TXTVNodes::Insert(std::int32_t Parent, std::int32_t Pos, TObject *Data) {
  if (!Live(Parent)) Parent = 0;
  std::int32_t child = N(Parent).FirstChild;
  if (child <= 0) return Add(Parent, Data);
  DataAdding(Data);
  TUpdateScope update(*this);
  std::int32_t prev = 0;
  // Pos counts the siblings to pass. With children a and b, 1 stops at b with a before it, so the
  // node lands between; 2 runs out of siblings with 1 left over and is appended; 0 or less goes to
  // the front.
  while (Pos > 0 && N(child).Next > 0) {
    prev = child;
    child = N(child).Next;
    --Pos;
  }
  if (Pos > 0) {
    // The children ended first: append.
    fLastShiftRow = -1;
    const std::int32_t node = AllocNode(Data, Parent);
    LinkAfter(node, Parent, child);
    InsertVisibleRow(node, Parent, child);
    return node;
  }
  fLastShiftRow = -1;
  const std::int32_t node = AllocNode(Data, Parent);
  LinkAfter(node, Parent, prev);
  InsertVisibleRow(node, Parent, prev > 0 ? prev : Parent);
  return node;
}

std::int32_t TXTVNodes::InsertBefore(std::int32_t Node, TObject *Data) {
  if (!Live(Node)) return Add(0, Data);
  std::int32_t pos = 0;
  for (std::int32_t c = N(N(Node).Parent).FirstChild; c > 0 && c != Node; c = N(c).Next) ++pos;
  return Insert(N(Node).Parent, pos, Data);
}

std::int32_t TXTVNodes::InsertAfter(std::int32_t Node, TObject *Data) {
  if (!Live(Node)) return Add(0, Data);
  const std::int32_t parent = N(Node).Parent;
  const std::int32_t node = AllocNode(Data, parent);
  LinkAfter(node, parent, Node);
  InsertVisibleRow(node, parent, Node);
  return node;
}

TXTIntegerArray TXTVNodes::InsertAfterEach(const std::vector<std::pair<std::int32_t, TObject *>> &Items) {
  TXTIntegerArray made;
  made.reserve(Items.size());
  // Shown leaves of one shown, expanded parent take their new rows in one
  // pass over the shown rows; a few nodes, or others, go one at a time.
  constexpr std::size_t kFewNodes = 8;
  // The shared parent, -1 until the first item names it; an item with a different one sends the
  // whole list down the one-at-a-time path.
  std::int32_t parent = -1;
  bool together = Items.size() >= kFewNodes;
  for (const auto &[after, data] : Items) {
    (void)data;
    // Leaves are needed because the pass below puts new rows straight after the node's own row;
    // with shown children they would have to go after those.
    if (!Live(after) || !(N(after).Flags & xtfVisible) || N(after).FirstChild > 0 ||
        (parent >= 0 && N(after).Parent != parent)) {
      together = false;
      break;
    }
    parent = N(after).Parent;
  }
  if (!together || !(N(parent).Flags & xtfVisible) || !(N(parent).Flags & xtfExpanded)) {
    // Several after one node follow each other: each after the one before it.
    std::unordered_map<std::int32_t, std::int32_t> last;
    for (const auto &[after, data] : Items) {
      auto it = last.find(after);
      const std::int32_t node = InsertAfter(it == last.end() ? after : it->second, data);
      last[after] = node;
      made.push_back(node);
    }
    return made;
  }
  TUpdateScope update(*this);
  fLastShiftRow = -1;
  // Several new nodes after one node follow each other in the order given.
  std::unordered_map<std::int32_t, TXTIntegerArray> following;
  for (const auto &[after, data] : Items) {
    DataAdding(data);
    const std::int32_t node = AllocNode(data, parent);
    TXTIntegerArray &f = following[after];
    // Links to the previous new node for the same target, so node 5 given twice with data x and y
    // is followed by x, then y.
    LinkAfter(node, parent, f.empty() ? after : f.back());
    f.push_back(node);
    made.push_back(node);
  }
  TXTIntegerArray rows;
  rows.reserve(static_cast<std::size_t>(fVisibleCount) + made.size());
  for (std::int32_t r = 0; r < fVisibleCount; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    rows.push_back(node);
    if (auto f = following.find(node); f != following.end()) rows.insert(rows.end(), f->second.begin(), f->second.end());
  }
  // Emptying the count first makes InsertRows write the merged list over the old one.
  fVisibleCount = 0;
  InsertRows(0, rows);
  fMaxVisibleLevel = std::max(fMaxVisibleLevel, LevelOf(made.front()));
  return made;
}

std::int32_t TXTVNodes::AddNodes(std::int32_t Parent, std::int32_t Count, const TXTVDataCallback &Callback) {
  if (!Callback || !(Live(Parent) || Parent == 0)) return 0;
  TXTIntegerArray added;
  added.reserve(Count < 0 ? 16 : static_cast<std::size_t>(Count));
  std::int32_t unused = -1;
  bool stop = false;
  // A negative Count runs until the callback sets stop. A slot is offered to the callback before
  // it is linked; if no data comes back, the same slot is offered again with the next i, and one
  // left over at the end is freed. Data handed back together with stop is still added.
  for (std::int32_t i = 0; (Count < 0 || i < Count) && !stop; ++i) {
    if (unused < 0) unused = AllocNode(nullptr, Parent);
    TObject *data = nullptr;
    N(unused).Data = nullptr;
    Callback(this, unused, i, data, stop);
    if (data) {
      N(unused).Data = data;
      DataAdding(data);
      added.push_back(unused);
      unused = -1;
    }
  }
  if (unused >= 0) FreeNode(unused);
  if (added.empty()) return 0;
  TUpdateScope update(*this);
  fLastShiftRow = -1;
  const std::int32_t lastExisting = LastChild(Parent);
  // The new nodes are chained among themselves and then hung on in one step, so the sibling chain
  // is walked once for the whole batch.
  for (std::size_t k = 0; k < added.size(); ++k) N(added[k]).Next = k + 1 < added.size() ? added[k + 1] : -1;
  if (lastExisting > 0)
    N(lastExisting).Next = added.front();
  else
    N(Parent).FirstChild = added.front();
  fTreeIndexValid = false;
  if ((N(Parent).Flags & xtfVisible) && (N(Parent).Flags & xtfExpanded)) {
    // The new rows follow the parent's existing visible subtree.
    std::int32_t row;
    // The root has no row of its own, so its new children simply go at the end.
    if (Parent == 0) {
      row = fVisibleCount;
    } else {
      const std::int32_t parentRow = VisibleIndex(Parent);
      row = parentRow + 1 + VisibleDescendantRows(parentRow);
    }
    TXTIntegerArray rows;
    for (std::int32_t node : added) CollectVisibleSubtree(node, rows);
    InsertRows(row, rows);
  }
  return static_cast<std::int32_t>(added.size());
}

void TXTVNodes::SetBranch(std::int32_t Parent, const std::vector<TObject *> &List, TXTIntegerArray &Nodes,
                          const TXTVBranchDataCallback &Callback) {
  if (!Live(Parent)) return;
  TUpdateScope update(*this);
  if (Callback)
    Nodes.clear();
  else
    Nodes.assign(List.size(), 0);
  auto tell = [&](std::size_t i, std::int32_t node) {
    if (Callback)
      Callback(this, static_cast<std::int32_t>(i), node, List[i]);
    else
      Nodes[i] = node;
  };
  const bool shown = (N(Parent).Flags & xtfVisible) && (N(Parent).Flags & xtfExpanded);
  std::size_t i = 0;
  std::int32_t lastReused = 0;
  std::int32_t child = N(Parent).FirstChild;
  // Existing children are reused in order and given the new data, so their ids and subtrees stay.
  // With three children, a list of five makes two nodes and a list of one frees two.
  for (; child > 0 && i < List.size(); ++i) {
    if (N(child).Data != List[i]) {
      N(child).Data = List[i];
      InvalidateNode(child);
    }
    tell(i, child);
    lastReused = child;
    child = N(child).Next;
  }
  if (i < List.size()) {
    for (; i < List.size(); ++i) {
      const std::int32_t node = AllocNode(List[i], Parent);
      LinkAfter(node, Parent, lastReused);
      lastReused = node;
      tell(i, node);
    }
    if (shown) RebuildVisibleRows();
  } else if (child > 0) {
    // Children left over are cut off and freed with their subtrees.
    if (lastReused > 0)
      N(lastReused).Next = -1;
    else
      N(Parent).FirstChild = 0;
    bool focusFreed = false, focusSelected = false;
    while (child > 0) {
      const std::int32_t next = N(child).Next;
      FreeSubtree(child, focusFreed, focusSelected);
      child = next;
    }
    fTreeIndexValid = false;
    // The row list still names the freed nodes until this call, so it must come before a row is
    // looked up.
    RebuildVisibleRows();
    // The focus never names a freed entry: it goes to the parent.
    if (focusFreed) fSelectedItem = Parent;
  } else if (fView) {
    fView->Invalidate();
  }
}

void TXTVNodes::Delete(std::int32_t Node) {
  if (!Live(Node)) return;
  fTreeIndexValid = false;
  TUpdateScope update(*this);
  // Taken while the focused node still has its row; afterwards its place cannot be found.
  const std::int32_t focusRowBefore = VisibleIndex(fSelectedItem);
  if (N(Node).Flags & xtfVisible) {
    // Rows go before links and nodes, as the count of descendant rows needs their levels intact.
    const std::int32_t row = VisibleIndex(Node);
    RemoveRows(row, 1 + VisibleDescendantRows(row));
  }
  const std::int32_t parent = N(Node).Parent;
  const std::int32_t prev = PreviousOf(Node);
  Unlink(Node);
  if (prev > 0) InvalidateNode(prev);
  bool focusFreed = false, focusSelected = false;
  FreeSubtree(Node, focusFreed, focusSelected);
  if (focusFreed) {
    fSelectedItem = 0;
    if (fVisibleCount > 0) {
      // The focus stays at the same row position or goes to the last row: if row 4 of five goes,
      // four are left and row 3 takes it. A focus that had no row falls to row 0.
      const std::int32_t row = std::min(focusRowBefore < 0 ? 0 : focusRowBefore, fVisibleCount - 1);
      SetFocusedNode(GetVisibleItem(row));
      if (focusSelected) SetSelected(fSelectedItem, true);
    } else if (OnRowSelect) {
      OnRowSelect(this);
    }
  }
  InvalidateNode(parent);
}

bool TXTVNodes::DropOn(std::int32_t Node, std::int32_t Target, bool MoveIn) {
  // Refuses a target inside the node's own branch, which would close the links into a loop cut off
  // from the root, and also a drop on the current parent.
  if (!Live(Node) || !Live(Target) || Node == Target || N(Node).Parent == Target || IsParentOf(Target, Node))
    return false;
  if (!MoveIn && (!(N(Node).Flags & xtfVisible) || !(N(Target).Flags & xtfVisible))) return false;
  TUpdateScope update(*this);
  if (MoveIn) {
    Unlink(Node);
    LinkAfter(Node, Target, LastChild(Target));
    RebuildVisibleRows();
    Expand(Target, false);
    const std::int32_t row = VisibleIndex(Node);
    if (row >= 0) SelectItemInRow(row, xtssSelect, 0);
    return true;
  }
  // A node from further down goes before the target, one from further up goes after it. The rows
  // are compared before Unlink changes the tree.
  const bool before = VisibleIndex(Target) < VisibleIndex(Node);
  Unlink(Node);
  const std::int32_t parent = N(Target).Parent;
  LinkAfter(Node, parent, before ? PreviousOf(Target) : Target);
  RebuildVisibleRows();
  return true;
}

bool TXTVNodes::Exchange(std::int32_t NodeA, std::int32_t NodeB) {
  // A node and its own ancestor cannot change places, as the ancestor would end up beneath itself.
  if (!Live(NodeA) || !Live(NodeB) || NodeA == NodeB || IsParentOf(NodeA, NodeB) || IsParentOf(NodeB, NodeA))
    return false;
  TUpdateScope update(*this);
  const std::int32_t parentA = N(NodeA).Parent, parentB = N(NodeB).Parent;
  auto children = [this](std::int32_t P) {
    TXTIntegerArray out;
    for (std::int32_t c = N(P).FirstChild; c > 0; c = N(c).Next) out.push_back(c);
    return out;
  };
  auto relink = [this](std::int32_t P, const TXTIntegerArray &List) {
    N(P).FirstChild = List.empty() ? 0 : List.front();
    for (std::size_t k = 0; k < List.size(); ++k) {
      N(List[k]).Parent = P;
      N(List[k]).Next = k + 1 < List.size() ? List[k + 1] : -1;
    }
  };
  // The child lists are edited as arrays and then relinked whole, which avoids special cases for
  // neighbors and first children. The child links of the two nodes are not touched, so their
  // branches travel with them.
  TXTIntegerArray a = children(parentA);
  if (parentA == parentB) {
    std::iter_swap(std::find(a.begin(), a.end(), NodeA), std::find(a.begin(), a.end(), NodeB));
    relink(parentA, a);
  } else {
    TXTIntegerArray b = children(parentB);
    *std::find(a.begin(), a.end(), NodeA) = NodeB;
    *std::find(b.begin(), b.end(), NodeB) = NodeA;
    relink(parentA, a);
    relink(parentB, b);
  }
  fTreeIndexValid = false;
  RebuildVisibleRows();
  return true;
}

namespace {

// A merge sort: safe whatever Compare answers (an inconsistent order still
// stays within the array); equal elements keep no particular order.
void SortNodes(TXTIntegerArray &A, const std::function<int(std::int32_t, std::int32_t)> &Cmp) {
  // Runs of 1, 2, 4 and so on are merged from A into tmp, and the swap after each pass leaves the
  // latest result in A. The right run wins only when Cmp is below zero, so on a tie the left
  // element goes first. With five elements the last pass merges elements 0 to 3 with the single
  // element 4.
  const std::size_t n = A.size();
  TXTIntegerArray tmp(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are cut at n, so a run without a partner meets an empty one and is copied as it
      // is.
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = Cmp(A[j], A[i]) < 0 ? A[j++] : A[i++];
      while (i < mid) tmp[k++] = A[i++];
      while (j < hi) tmp[k++] = A[j++];
    }
    A.swap(tmp);
  }
}

}  // namespace

void TXTVNodes::SortChildren(std::int32_t Node, bool Recursive, const TXTVCompare &Compare) {
  TXTIntegerArray kids;
  kids.reserve(16);
  for (std::int32_t c = N(Node).FirstChild; c > 0; c = N(c).Next) {
    if (Recursive) SortChildren(c, true, Compare);
    kids.push_back(c);
  }
  if (kids.size() < 2) return;
  SortNodes(kids, [&](std::int32_t A, std::int32_t B) { return Compare(N(A).Data, N(B).Data); });
  N(Node).FirstChild = kids.front();
  for (std::size_t k = 0; k < kids.size(); ++k) N(kids[k]).Next = k + 1 < kids.size() ? kids[k + 1] : -1;
  fTreeIndexValid = false;
}

void TXTVNodes::SortBranch(std::int32_t Node, bool Recursive, bool RedoVisible, const TXTVCompare &Compare) {
  if (!Live(Node) || !Compare) return;
  TUpdateScope update(*this);
  SortChildren(Node, Recursive, Compare);
  if (RedoVisible && (N(Node).Flags & xtfVisible) && (N(Node).Flags & xtfExpanded)) RebuildVisibleRows();
}

// ------------------------------------------------------------------ expansion

void TXTVNodes::ExpandMark(std::int32_t Node, bool Full, TXTIntegerArray &Marked) {
  // OnExpand may refuse, which also keeps a full expansion out of that branch. The children are
  // read after the event, so nodes added by the handler are included. Marked gathers the nodes
  // opened here, for the OnExpanded calls that Expand makes once the rows are in place.
  if (!(N(Node).Flags & xtfExpanded)) {
    bool ok = true;
    if (OnExpand) OnExpand(Node, N(Node).Data, ok);
    if (!ok) return;
    N(Node).Flags |= xtfExpanded;
    Marked.push_back(Node);
  }
  if (Full)
    for (std::int32_t c = N(Node).FirstChild; c > 0; c = N(c).Next) ExpandMark(c, true, Marked);
}

void TXTVNodes::Expand(std::int32_t Node, bool FullExpand) {
  fLastShiftRow = -1;
  if (Node == 0) {
    ExpandAll(FullExpand);
    return;
  }
  if (!Live(Node) || (!FullExpand && (N(Node).Flags & xtfExpanded))) return;
  TXTIntegerArray marked;
  ExpandMark(Node, FullExpand, marked);
  if (N(Node).Flags & xtfVisible) {
    TUpdateScope update(*this);
    // The rows under the node are replaced as a whole, which also covers a full expansion of a
    // node that already had some on show.
    const std::int32_t row = VisibleIndex(Node);
    RemoveRows(row + 1, VisibleDescendantRows(row));
    TXTIntegerArray rows;
    CollectVisibleSubtree(Node, rows);
    rows.erase(rows.begin());
    InsertRows(row + 1, rows);
  }
  if (OnExpanded)
    for (std::int32_t node : marked) OnExpanded(node, N(node).Data);
}

// Clears flag and count with no event or repaint; callers see to those.
void TXTVNodes::ClearMark(std::int32_t Node) {
  if (!(N(Node).Flags & xtfSelected)) return;
  N(Node).Flags &= static_cast<std::uint16_t>(~xtfSelected);
  if (fSelCount > 0) --fSelCount;
}

void TXTVNodes::CollapseDescendants(std::int32_t Node) {
  for (std::int32_t c = N(Node).FirstChild; c > 0; c = N(c).Next) {
    bool ok = true;
    if (OnCollapse) OnCollapse(c, N(c).Data, ok);
    if (ok) {
      N(c).Flags &= static_cast<std::uint16_t>(~xtfExpanded);
      if (OnCollapsed) OnCollapsed(c, N(c).Data);
    }
    // Goes on below a node that refused, so its descendants can still collapse.
    CollapseDescendants(c);
  }
}

void TXTVNodes::Collapse(std::int32_t Node, bool FullCollapse) {
  fLastShiftRow = -1;
  if (Node == 0) {
    CollapseAll(FullCollapse);
    return;
  }
  if (!Live(Node)) return;
  bool ok = true;
  if (OnCollapse) OnCollapse(Node, N(Node).Data, ok);
  if (!ok) return;
  {
    TUpdateScope update(*this);
    N(Node).Flags &= static_cast<std::uint16_t>(~xtfExpanded);
    bool focusHidden = false, focusWasSelected = false;
    if (N(Node).Flags & xtfVisible) {
      const std::int32_t row = VisibleIndex(Node);
      const std::int32_t count = VisibleDescendantRows(row);
      for (std::int32_t r = row + 1; r <= row + count; ++r) {
        const std::int32_t hidden = fVisibleItems[static_cast<std::size_t>(r)];
        // The focus is noted before ClearMark wipes its selected flag, so that the mark can move
        // with it to the collapsed node.
        if (hidden == fSelectedItem) {
          focusHidden = true;
          focusWasSelected = N(hidden).Flags & xtfSelected;
        }
        if (UnselectHidden) ClearMark(hidden);
      }
      RemoveRows(row + 1, count);
    }
    // Covers direct children that had no row because the node itself was hidden.
    if (UnselectHidden)
      for (std::int32_t c = N(Node).FirstChild; c > 0; c = N(c).Next) ClearMark(c);
    if (FullCollapse) CollapseDescendants(Node);
    if (focusHidden) {
      SetFocusedNode(Node);
      if (focusWasSelected) SetSelected(Node, true);
    }
  }
  if (OnCollapsed) OnCollapsed(Node, N(Node).Data);
}

void TXTVNodes::ExpandAll(bool Recursive) {
  TUpdateScope update(*this);
  // Bottom to top: the rows an expansion adds lie below the current one, so those still to be
  // visited keep their numbers and the new ones are not visited.
  for (std::int32_t r = fVisibleCount - 1; r >= 0; --r) {
    const std::int32_t node = GetVisibleItem(r);
    if (node >= 0 && N(node).FirstChild > 0 && !(N(node).Flags & xtfExpanded)) Expand(node, Recursive);
  }
}

void TXTVNodes::CollapseAll(bool Recursive) {
  TUpdateScope update(*this);
  // Top to bottom, with fVisibleCount read anew each time: a collapse takes out the rows right
  // below, so the next number is the next row left.
  for (std::int32_t r = 0; r < fVisibleCount; ++r) {
    const std::int32_t node = GetVisibleItem(r);
    if (N(node).FirstChild > 0 && (N(node).Flags & xtfExpanded)) Collapse(node, Recursive);
  }
}

void TXTVNodes::InvertExpand() {
  // One collapsed parent among the shown rows is enough to expand everything recursively; the
  // collapse comes when no such row is found.
  for (std::int32_t r = 0; r < fVisibleCount; ++r) {
    const std::int32_t node = GetVisibleItem(r);
    if (N(node).FirstChild > 0 && !(N(node).Flags & xtfExpanded)) {
      ExpandAll(true);
      return;
    }
  }
  CollapseAll(false);
}

void TXTVNodes::ShowAllChecked(std::int32_t Node) {
  if (Node != 0 && !Live(Node)) return;
  TUpdateScope update(*this);
  // Bottom-up: a node whose subtree holds a ticked box is expanded.
  std::function<bool(std::int32_t)> walk = [&](std::int32_t P) {
    bool any = false;
    for (std::int32_t c = N(P).FirstChild; c > 0; c = N(c).Next) {
      // Walked before the result is combined, so that a ticked box found early does not cut short
      // the later branches.
      const bool below = walk(c);
      if (below && !(N(c).Flags & xtfExpanded)) Expand(c, false);
      any = any || below || ((N(c).Flags & xtfHasCheckbox) && (N(c).Flags & xtfChecked));
    }
    return any;
  };
  const bool any = walk(Node);
  if (Node != 0) {
    if (any && !(N(Node).Flags & xtfExpanded)) Expand(Node, false);
    SetVisible(Node, true);
  }
}

// ------------------------------------------------------------------ selection

std::int32_t TXTVNodes::SelectedItem() const { return fVisibleCount == 0 ? 0 : fSelectedItem; }

void TXTVNodes::SetSelectedItem(std::int32_t Node) {
  if (!Live(Node)) return;
  TUpdateScope update(*this);
  SetVisible(Node, true);
  SetFocusedNode(Node);
}

TObject *TXTVNodes::SelectedData() const {
  return Live(fSelectedItem) && (N(fSelectedItem).Flags & xtfSelected) ? N(fSelectedItem).Data : nullptr;
}

void TXTVNodes::SetSelectedData(TObject *Data) {
  const std::int32_t node = FindData(Data);
  if (node < 0) return;
  TUpdateScope update(*this);
  SetSelectedItem(node);
  UnselectAll();
  SetSelected(node, true);
}

void TXTVNodes::SetFocusedNode(std::int32_t Node) {
  if (Node == fSelectedItem) return;
  InvalidateNode(fSelectedItem);
  InvalidateNode(Node);
  fSelectedItem = Node;
  if (OnRowSelect) OnRowSelect(this);
}

void TXTVNodes::SetSelected(std::int32_t Node, bool Value) {
  if (!Live(Node) || static_cast<bool>(N(Node).Flags & xtfSelected) == Value) return;
  if (Value) {
    N(Node).Flags |= xtfSelected;
    ++fSelCount;
  } else {
    ClearMark(Node);
  }
  if (Node == fSelectedItem && OnRowSelect) OnRowSelect(this);
  InvalidateNode(Node);
  SelectionChanged();
}

// SelFlag below 0 inverts, 0 clears, above 0 selects. The rows may come in either order and out of
// range, and nodes already in the wanted state are not counted or reported.
std::int32_t TXTVNodes::SetSelection(std::int32_t RowA, std::int32_t RowB, int SelFlag) {
  if (fVisibleCount == 0) return 0;
  if (RowA > RowB) std::swap(RowA, RowB);
  RowA = std::max(RowA, 0);
  RowB = std::min(RowB, fVisibleCount - 1);
  std::int32_t changed = 0;
  for (std::int32_t r = RowA; r <= RowB; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    const bool selected = N(node).Flags & xtfSelected;
    const bool want = SelFlag < 0 ? !selected : SelFlag > 0;
    if (want == selected) continue;
    if (want) {
      N(node).Flags |= xtfSelected;
      ++fSelCount;
    } else {
      ClearMark(node);
    }
    InvalidateNode(node);
    ++changed;
  }
  if (changed) SelectionChanged();
  return changed;
}

void TXTVNodes::UnselectAll() {
  if (fSelCount == 0) return;
  if (fSelCount == 1 && Live(fSelectedItem) && (N(fSelectedItem).Flags & xtfSelected)) {
    ClearMark(fSelectedItem);
    SelectionChanged();
    InvalidateNode(fSelectedItem);
    return;
  }
  TUpdateScope update(*this);
  SetSelection(0, fVisibleCount - 1, 0);
  // SetSelection reaches shown rows; selected nodes inside collapsed branches are found by this
  // scan, which ends as soon as the count reaches 0.
  for (std::int32_t i = 1; i < fTopNode && fSelCount > 0; ++i)
    if (N(i).Flags & xtfValid) ClearMark(i);
}

void TXTVNodes::SingleSelection(std::int32_t Row) {
  if (fSelCount == 1 && Live(fSelectedItem) && (N(fSelectedItem).Flags & xtfSelected)) {
    // The selection that follows reports the change.
    ClearMark(fSelectedItem);
    InvalidateNode(fSelectedItem);
  } else {
    UnselectAll();
  }
  SetSelection(Row, Row, 1);
  fLastShiftRow = -1;
}

std::int32_t TXTVNodes::SelectItemInRow(std::int32_t Row, TXTVSelectStyle SelStyle, TShiftState Shift) {
  if (!fMultiSelect) {
    SelStyle = xtssSelect;
    Shift = 0;
  }
  if (Row >= fVisibleCount) Row = fVisibleCount - 1;
  // Reached for a negative row and for an empty list, where the clamp above gives -1.
  if (Row < 0) {
    UnselectAll();
    if (SelStyle != xtssKeepSelect) SetFocusedNode(-1);
    fLastShiftRow = -1;
    return -1;
  }
  TUpdateScope update(*this);
  const std::int32_t node = fVisibleItems[static_cast<std::size_t>(Row)];
  const bool ctrl = Shift & ssCtrl, shift = Shift & ssShift;
  // By these tests xtssNoSelect moves the focus and leaves the marks alone, while xtssKeepSelect
  // changes the marks and leaves the focus.
  if (SelStyle != xtssNoSelect) {
    const std::int32_t focusRow = VisibleIndex(fSelectedItem);
    if (ctrl) {
      fLastShiftRow = -1;
      // Ctrl with Shift adds the stretch from the focus to the row and keeps other marks; Ctrl
      // alone turns the row's mark round.
      if (shift) {
        if (focusRow >= 0)
          SetSelection(focusRow, Row, 1);
        else
          SingleSelection(Row);
      } else {
        SetSelection(Row, Row, -1);
      }
    } else if (shift) {
      // fLastShiftRow is the fixed end of a Shift selection, -1 when none is running. The first
      // Shift click takes the focused row as that end, and later ones stretch or shrink from it.
      if (fLastShiftRow < 0) {
        if (focusRow < 0) {
          SingleSelection(Row);
          fLastShiftRow = Row;
        } else {
          UnselectAll();
          SetSelection(focusRow, Row, 1);
          fLastShiftRow = focusRow;
        }
      } else {
        const std::int32_t anchor = fLastShiftRow;
        const std::int32_t prev = focusRow < 0 ? anchor : focusRow;
        // With the anchor at 2 and the focus at 6, row 4 lies between and row 0 on the other side,
        // so 2 to 6 is cleared before 2 to 4 or 0 to 2 is marked. Row 9 merely extends the stretch
        // and needs no clearing.
        const bool between = (anchor <= Row && Row <= prev) || (prev <= Row && Row <= anchor);
        const bool otherSide = (Row < anchor && prev > anchor) || (Row > anchor && prev < anchor);
        if (between || otherSide) SetSelection(anchor, prev, 0);
        SetSelection(anchor, Row, 1);
      }
    } else {
      SingleSelection(Row);
    }
  }
  if (SelStyle != xtssKeepSelect) SetFocusedNode(node);
  return fSelectedItem;
}

void TXTVNodes::SelectAll() {
  SetSelection(0, fVisibleCount - 1, 1);
  if (fView) fView->Invalidate();
}

bool TXTVNodes::NormalSelection() {
  // The result is true only when the focus named no live node and was put on the first row.
  if (Live(fSelectedItem)) return false;
  if (fVisibleCount == 0) {
    // No row to focus: the focus names no entry at all.
    fSelectedItem = 0;
    return false;
  }
  TUpdateScope update(*this);
  fSelectedItem = fVisibleItems[0];
  return true;
}

bool TXTVNodes::TrySelect(std::int32_t Node) {
  // A node that already has the focus succeeds at once, with no change to the marks.
  if (Live(Node) && Node == fSelectedItem) return true;
  if (!Live(Node)) return false;
  SetVisible(Node, true);
  const std::int32_t row = VisibleIndex(Node);
  if (row < 0) return false;
  SelectItemInRow(row, xtssSelect, 0);
  return true;
}

void TXTVNodes::MoveTo(std::int32_t Node) {
  if (!Live(Node)) return;
  SetVisible(Node, true);
  const std::int32_t row = VisibleIndex(Node);
  if (row >= 0) SelectItemInRow(row, xtssSelect, 0);
  if (fView) fView->MakeFocusedVisible();
}

void TXTVNodes::MoveCursor(int Delta) {
  // Only the sign of Delta matters: below zero goes up one node, other values go down one.
  const std::int32_t from = fSelectedItem;
  if (!Live(from)) return;
  std::int32_t target = -1;
  if (Delta < 0) {
    // Up goes to the deepest last descendant of the previous sibling, even inside collapsed
    // branches, since MoveTo opens them.
    const std::int32_t prev = PreviousOf(from);
    if (prev > 0) {
      target = prev;
      while (N(target).FirstChild > 0) target = LastChild(target);
    } else if (N(from).Parent > 0) {
      target = N(from).Parent;
    }
  } else if (N(from).FirstChild > 0) {
    target = N(from).FirstChild;
  } else if (N(from).Next > 0) {
    target = N(from).Next;
  } else {
    // A last sibling without children steps to the row below, which belongs to the next sibling of
    // an ancestor.
    const std::int32_t row = VisibleIndex(from);
    if (row >= 0 && row + 1 < fVisibleCount) target = GetVisibleItem(row + 1);
  }
  if (target > 0) MoveTo(target);
}

std::int32_t TXTVNodes::GetSelectedList(std::vector<TObject *> *List) const {
  // Slot order, not row order, with hidden nodes included. A null List just counts; a given one is
  // appended to, not cleared.
  std::int32_t count = 0;
  for (std::int32_t i = 1; i < fTopNode; ++i) {
    if ((N(i).Flags & (xtfValid | xtfSelected)) != (xtfValid | xtfSelected)) continue;
    ++count;
    if (List) List->push_back(N(i).Data);
  }
  return count;
}

// ------------------------------------------------------------------ check marks

void TXTVNodes::SetChecked(std::int32_t Node, bool Value) {
  if (!Live(Node) || !(N(Node).Flags & xtfHasCheckbox)) return;
  const bool checked = N(Node).Flags & xtfChecked;
  if (checked == Value) return;
  bool ok = true;
  // OnItemCheck gets the old state and can refuse; OnItemChecked gets the new one.
  if (OnItemCheck) OnItemCheck(this, Node, N(Node).Data, checked, ok);
  // Tested again because the handler may have deleted the node.
  if (!ok || !Live(Node)) return;
  if (Value)
    N(Node).Flags |= xtfChecked;
  else
    N(Node).Flags &= static_cast<std::uint16_t>(~xtfChecked);
  if (OnItemChecked) OnItemChecked(this, Node, N(Node).Data, Value);
  InvalidateNode(Node);
}

namespace {
// Nodes without a checkbox are left alone, and no check events are raised.
void SetCheckBit(TXTVNode &N, bool On) {
  if (!(N.Flags & xtfHasCheckbox)) return;
  if (On)
    N.Flags |= xtfChecked;
  else
    N.Flags &= static_cast<std::uint16_t>(~xtfChecked);
}
}  // namespace

void TXTVNodes::SetBranchChecks(std::int32_t Node, bool OnOff) {
  if (Node != 0 && !Live(Node)) return;
  TUpdateScope update(*this);
  std::function<void(std::int32_t)> walk = [&](std::int32_t P) {
    if (P != 0) SetCheckBit(N(P), OnOff);
    for (std::int32_t c = N(P).FirstChild; c > 0; c = N(c).Next) walk(c);
  };
  walk(Node);
  if (fView) fView->Invalidate();
}

void TXTVNodes::CheckAll(bool OnOff) {
  TUpdateScope update(*this);
  for (std::int32_t i = 1; i < fTopNode; ++i)
    if (N(i).Flags & xtfValid) SetCheckBit(N(i), OnOff);
  if (fView) fView->Invalidate();
}

std::int32_t TXTVNodes::GetCheckedList(std::vector<TObject *> *List) const {
  bool all = false;
  return GetCheckedListEx(List, all);
}

std::int32_t TXTVNodes::GetCheckedListEx(std::vector<TObject *> *List, bool &AllSelected) const {
  std::int32_t boxes = 0, ticked = 0;
  for (std::int32_t i = 1; i < fTopNode; ++i) {
    const TXTVNode &n = N(i);
    if (!(n.Flags & xtfValid) || !(n.Flags & xtfHasCheckbox)) continue;
    ++boxes;
    if (!(n.Flags & xtfChecked)) continue;
    ++ticked;
    if (List) List->push_back(n.Data);
  }
  // A tree without checkboxes gives 0 == 0 and so reports true.
  AllSelected = ticked == boxes;
  return ticked;
}

void TXTVNodes::SetCheckedList(const std::vector<TObject *> &List, bool ResetUnchecked) {
  // Matching is by pointer, so nodes that share a data object are ticked together.
  const std::unordered_set<TObject *> wanted(List.begin(), List.end());
  TUpdateScope update(*this);
  for (std::int32_t i = 1; i < fTopNode; ++i) {
    TXTVNode &n = N(i);
    if (!(n.Flags & xtfValid)) continue;
    if (wanted.count(n.Data))
      SetCheckBit(n, true);
    else if (ResetUnchecked)
      SetCheckBit(n, false);
  }
  if (fView) fView->Invalidate();
}

// ------------------------------------------------------------------ walking

std::int32_t TXTVNodes::ForEach(const TXTVEnumProc &Proc) {
  // Returns the node where Proc stopped or, after a full pass, the last live node; ForEachVisible
  // returns -1 in that case.
  if (!Proc) return -1;
  std::int32_t last = -1;
  bool stop = false;
  for (std::int32_t i = 1; i < fTopNode; ++i) {
    if (!(N(i).Flags & xtfValid)) continue;
    last = i;
    Proc(this, i, N(i).Data, stop);
    if (stop) return i;
  }
  return last;
}

std::int32_t TXTVNodes::ForEachVisible(const TXTVEnumProc &Proc) {
  if (!Proc) return -1;
  bool stop = false;
  for (std::int32_t r = 0; r < fVisibleCount; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    Proc(this, node, N(node).Data, stop);
    if (stop) return node;
  }
  return -1;
}

// Unless row order is asked for, the node where the last walk stopped comes first, then the
// focused one, then the rows from the top without those two. A repeated search thus tries its last
// match at once. Selected nodes without a row are reached through the first two steps alone.
std::int32_t TXTVNodes::ForEachSelectedEx(bool UseVisibleOrder, const TXTVEnumProc &Proc) {
  if (!Proc) return -1;
  // Counting down lets the walk end early once as many nodes were visited as were selected at the
  // start.
  std::int32_t left = fSelCount;
  bool stop = false;
  std::int32_t first = -1, second = -1;
  auto visit = [&](std::int32_t Node) {
    --left;
    Proc(this, Node, N(Node).Data, stop);
    if (stop) fLastSelectedStop = Node;
    return stop;
  };
  if (!UseVisibleOrder) {
    if (Live(fLastSelectedStop) && (N(fLastSelectedStop).Flags & xtfSelected)) {
      first = fLastSelectedStop;
      if (left > 0 && visit(first)) return first;
    }
    if (Live(fSelectedItem) && (N(fSelectedItem).Flags & xtfSelected) && fSelectedItem != first) {
      second = fSelectedItem;
      if (left > 0 && visit(second)) return second;
    }
  }
  fLastSelectedStop = -1;
  for (std::int32_t r = 0; r < fVisibleCount && left > 0; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    if (!(N(node).Flags & xtfSelected) || node == first || node == second) continue;
    if (visit(node)) return node;
  }
  return -1;
}

void TXTVNodes::EnsureTreeIndex() {
  if (!fTreeIndexValid) RebuildTreeIndex();
}

void TXTVNodes::RebuildTreeIndex() {
  // The old index is not read again: it goes before the new one is made.
  if (fTreeIndex.capacity() < static_cast<std::size_t>(fTopNode)) TXTIntegerArray().swap(fTreeIndex);
  fTreeIndex.assign(static_cast<std::size_t>(fTopNode), 0);
  fTreeIndexCount = 0;
  std::function<void(std::int32_t)> walk = [&](std::int32_t P) {
    for (std::int32_t c = N(P).FirstChild; c > 0; c = N(c).Next) {
      fTreeIndex[static_cast<std::size_t>(fTreeIndexCount++)] = c;
      walk(c);
    }
  };
  walk(0);
  fTreeIndexValid = true;
}

std::int32_t TXTVNodes::ForEachFrom(std::int32_t Node, bool SearchBack, bool StartFromNext, const TXTVEnumProc &Proc) {
  if (!Proc) return -1;
  EnsureTreeIndex();
  const std::int32_t count = fTreeIndexCount;
  if (count == 0) return -1;
  std::int32_t start = -1;
  if (Live(Node))
    for (std::int32_t k = 0; k < count; ++k)
      if (fTreeIndex[static_cast<std::size_t>(k)] == Node) start = k;
  // An unknown node starts the walk at the first entry, or at the last when searching back.
  if (start < 0) start = SearchBack ? count - 1 : 0;
  const std::int32_t step = SearchBack ? -1 : 1;
  // Adding count before the remainder keeps it from going negative: backwards from 0 in five nodes
  // gives (0 - 1 + 5) % 5 = 4.
  if (StartFromNext) start = (start + step + count) % count;
  // The walk takes the index out of the store instead of copying it (a
  // callback may change the tree): between walks no index is kept, the next
  // walk makes its own.
  const TXTIntegerArray order = std::move(fTreeIndex);
  fTreeIndex.clear();
  fTreeIndexValid = false;
  bool stop = false;
  for (std::int32_t k = 0, pos = start; k < count; ++k, pos = (pos + step + count) % count) {
    const std::int32_t node = order[static_cast<std::size_t>(pos)];
    // The callback may have deleted nodes that the taken list still names.
    if (!Live(node)) continue;
    Proc(this, node, N(node).Data, stop);
    if (stop) return node;
  }
  return -1;
}

std::int32_t TXTVNodes::NextInTreeOrder(std::int32_t Node) const {
  if (Node != 0 && !Live(Node)) return -1;
  if (N(Node).FirstChild > 0) return N(Node).FirstChild;
  // No index is needed: after a leaf the walk climbs until a node with a next sibling turns up.
  // The end of the tree gives 0 and a dead node -1.
  for (std::int32_t n = Node; n > 0; n = N(n).Parent)
    if (N(n).Next > 0) return N(n).Next;
  return 0;
}

std::int32_t TXTVNodes::ForEachSubItem(std::int32_t Node, bool StartFromParent, const TXTVEnumProc &Proc) {
  if (!Proc || (Node != 0 && !Live(Node))) return 0;
  bool stop = false;
  if (StartFromParent && Node != 0) {
    Proc(this, Node, N(Node).Data, stop);
    if (stop) return Node;
  }
  std::function<std::int32_t(std::int32_t)> walk = [&](std::int32_t P) -> std::int32_t {
    for (std::int32_t c = N(P).FirstChild; c > 0; c = N(c).Next) {
      Proc(this, c, N(c).Data, stop);
      if (stop) return c;
      // Node ids start at 1, so 0 can mean that no callback has stopped the walk.
      if (const std::int32_t hit = walk(c)) return hit;
    }
    return 0;
  };
  return walk(Node);
}

std::vector<TObject *> &TXTVNodes::GetDataList(std::int32_t Node, std::vector<TObject *> &List) const {
  if (Node != 0 && !Live(Node)) return List;
  for (std::int32_t c = N(Node).FirstChild; c > 0; c = N(c).Next)
    if (N(c).Data) List.push_back(N(c).Data);
  return List;
}

// ------------------------------------------------------------------ row geometry

int TXTVNodes::Vertical(std::int32_t RowA, std::int32_t RowB) {
  if (RowA > RowB) std::swap(RowA, RowB);
  RowA = std::max(RowA, 0);
  RowB = std::min(RowB, fVisibleCount - 1);
  int sum = 0;
  for (std::int32_t r = RowA; r <= RowB; ++r) sum += GetVisibleHeight(r);
  return sum;
}

std::int32_t TXTVNodes::RowsInHeight(int Height, std::int32_t StartRow, int &FullHeight, std::int32_t &FullRows) {
  FullHeight = 0;
  FullRows = 0;
  std::int32_t touched = 0;
  // A positive Height goes down from StartRow, a negative one up from the row above it. With rows
  // of 16 and a Height of 40, two fit, giving FullRows 2 and FullHeight 32, and the third is cut
  // off, so 3 is returned.
  if (Height > 0) {
    int left = Height;
    for (std::int32_t r = std::max(StartRow, 0); r < fVisibleCount && left > 0; ++r) {
      const int h = GetVisibleHeight(r);
      ++touched;
      if (h <= left) {
        ++FullRows;
        FullHeight += h;
      }
      left -= h;
    }
  } else if (Height < 0) {
    int left = Height;
    for (std::int32_t r = std::min(StartRow, fVisibleCount) - 1; r >= 0 && left < 0; --r) {
      const int h = GetVisibleHeight(r);
      ++touched;
      if (left + h <= 0) {
        ++FullRows;
        FullHeight += h;
      }
      left += h;
    }
  }
  return touched;
}

std::int32_t TXTVNodes::RowsInHeightVI(int Height, std::int32_t StartNode, int &FullHeight, std::int32_t &FullRows) {
  std::int32_t row = VisibleIndex(StartNode);
  if (row < 0) row = Height < 0 ? fVisibleCount - 1 : 0;
  return RowsInHeight(Height, row, FullHeight, FullRows);
}

int TXTVNodes::MultiHeight(std::int32_t StartRow, std::int32_t Count) {
  // Rows before the first are cut from the count: a start of -2 with a count of 5 becomes rows 0
  // to 2.
  if (StartRow < 0) {
    Count += StartRow;
    StartRow = 0;
  }
  int sum = 0;
  for (std::int32_t r = StartRow; r < StartRow + Count && r < fVisibleCount; ++r) sum += GetVisibleHeight(r);
  return sum;
}

int TXTVNodes::MultiWidth(std::int32_t Column, std::int32_t StartRow, std::int32_t Count) {
  TXTVColumns *columns = fView ? fView->Columns() : nullptr;
  if (!columns) return 0;
  int widest = 0;
  for (std::int32_t r = std::max(StartRow, 0); r < StartRow + Count && r < fVisibleCount; ++r) {
    const std::int32_t node = fVisibleItems[static_cast<std::size_t>(r)];
    // The flag belongs to the node, not to a column, and is set before measuring. A node measured
    // earlier adds nothing, so the result is 0 when no new one is in range.
    if (N(node).Flags & xtfWidthMeasured) continue;
    N(node).Flags |= xtfWidthMeasured;
    int height = 0, width = 0;
    columns->MeasureCell(nullptr, columns->GetIndex(Column), height, width, N(node).Data, node);
    if (width > 0) {
      if (N(node).Flags & xtfHasCheckbox) width += fView->CheckboxWidth();
      width += columns->GetImageWidth(node, N(node).Data);
    }
    widest = std::max(widest, width);
  }
  return widest;
}

// ------------------------------------------------------------------ batching

void TXTVNodes::BeginUpdate() {
  // Taken at the outermost level only, so that EndUpdate compares with the state before the whole
  // batch. MaxVisibleLevel may remake the row map here.
  if (fUpdateCount == 0) {
    fOldSelCount = fSelCount;
    fOldMaxVisLevel = MaxVisibleLevel();
  }
  ++fUpdateCount;
}

void TXTVNodes::EndUpdate() {
  --fUpdateCount;
  // Runs for nested ends as well; the events below wait for the outermost one.
  UpdateEnding();
  if (fUpdateCount > 0) return;
  fUpdateCount = 0;
  if (OnChange) OnChange(this);
  // A change that leaves the count equal is not seen here and has to be reported where it is made,
  // as SetSelected and SetSelection do.
  if (fSelCount != fOldSelCount) SelectionChanged();
  const std::int32_t level = MaxVisibleLevel();
  if (level != fOldMaxVisLevel) {
    fOldMaxVisLevel = level;
    if (fView && fView->Columns()) fView->Columns()->MaxVisibleLevelChanged(level);
  }
}
