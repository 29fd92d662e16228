#pragma once
// The node store of every tree and list control: a forest of nodes kept in
// one array of fixed records addressed by index (0 is the invisible root),
// each carrying one caller-owned data pointer, with the visible rows, the
// focused node, the multi-selection, check marks, expansion and cached row
// heights beside it. Indexes of deleted nodes are reused; no operation raises
// for an index that is not live (getters answer 0, false, null or -1).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/data_container.h"
#include "foundation/shift_state.h"

class TXTDrawBackground;
class TXTVColumns;
class TXTVNodes;

// What the node store and the column set ask of the control that shows them.
class TXTVControl {
public:
  virtual ~TXTVControl() = default;
  virtual TXTVNodes *Nodes() = 0;
  virtual TXTVColumns *Columns() = 0;
  // The font changed or a new node store or column set came: measure again.
  virtual void FontChanged() {}
  virtual void UpdateScrollBars() {}
  // Brings the focused row into view.
  virtual void MakeFocusedVisible() {}
  virtual void Invalidate() {}
  virtual int CheckboxWidth() { return 0; }
  virtual int TreeLineWidth() { return 0; }
  // Whether the control draws tree lines (its option xtoDrawTreeLines).
  virtual bool DrawsTreeLines() { return false; }
  // The extra width the control gives column 0 (indentation, lines, check box, image).
  virtual int ColumnExtent() { return 0; }
  // The control's background colour.
  virtual TColor Color() { return clWindow; }
  // The control's font and the measurer of its text.
  virtual TCanvasFont Font() { return {}; }
  virtual TTextMeasurer *Measurer() { return nullptr; }
  // The control's background painter (nullptr: plain fills).
  virtual TXTDrawBackground *Background() { return nullptr; }
  // Draws a header section in the platform's visual style (hot, pressed or
  // normal by State); false when there is no style to draw it with.
  virtual bool DrawStyledHeaderItem(TCanvas &, const TRect &, std::uint16_t /*State*/) { return false; }
};

enum TXTVNodeFlag : std::uint16_t {
  xtfValid = 1 << 0,
  xtfSelected = 1 << 1,
  xtfVisible = 1 << 2,
  xtfExpanded = 1 << 3,
  xtfNoScroll = 1 << 4,
  xtfFullRow = 1 << 5,
  xtfHasCheckbox = 1 << 6,
  xtfChecked = 1 << 7,
  xtfGotHeight = 1 << 8,
  xtfDisabled = 1 << 9,
  xtfNoLines = 1 << 10,
  xtfShown = 1 << 11,
  xtfWidthMeasured = 1 << 12,
};

// A node's level is the number of its ancestors below the root (GetLevel)
// and its row lives beside the nodes, so that a node costs 24 bytes.
struct TXTVNode {
  std::uint16_t Flags = 0;
  std::uint16_t Height = 0;
  std::int32_t Parent = 0;
  std::int32_t FirstChild = 0;  // 0 or less: none
  std::int32_t Next = 0;        // 0 or less: none (the free list's link for freed entries)
  TObject *Data = nullptr;
};

using TXTIntegerArray = std::vector<std::int32_t>;

enum TXTVSelectStyle { xtssNoSelect, xtssSelect, xtssKeepSelect };


using TXTVNotifyEvent = std::function<void(TObject *Sender)>;
using TXTVRowEvent = std::function<void(std::int32_t Node, std::int32_t VisibleIndex, TObject *Data)>;
using TXTVExpandEvent = std::function<void(std::int32_t Node, TObject *Data, bool &OK)>;
using TXTVExpandedEvent = std::function<void(std::int32_t Node, TObject *Data)>;
using TXTVCheckingEvent =
    std::function<void(TObject *Sender, std::int32_t Node, TObject *Data, bool Checked, bool &OK)>;
using TXTVCheckedEvent = std::function<void(TObject *Sender, std::int32_t Node, TObject *Data, bool Checked)>;
using TXTVGetHeightEvent = std::function<void(TObject *Sender, TObject *Data, int &Height)>;
using TXTVEnumProc = std::function<void(TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop)>;
using TXTVDataCallback =
    std::function<void(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop)>;
using TXTVBranchDataCallback =
    std::function<void(TObject *Sender, std::int32_t Index, std::int32_t Node, TObject *Data)>;
// Orders two nodes' data: negative, zero or positive.
using TXTVCompare = std::function<int(TObject *DataA, TObject *DataB)>;

class TXTVNodes : public TDataContainer {
public:
  TXTVNodes();
  ~TXTVNodes() override;
  const char *ClassName() const override { return "TXTVNodes"; }

  // Events (Sender is the node store).
  TXTVNotifyEvent OnChange, OnClear, OnRowSelect, OnDeleteCurrent;
  TXTVRowEvent OnInvalidateItem;
  TXTVExpandEvent OnExpand, OnCollapse;
  TXTVExpandedEvent OnExpanded, OnCollapsed;
  TXTVCheckingEvent OnItemCheck;
  TXTVCheckedEvent OnItemChecked;
  TXTVGetHeightEvent OnGetItemHeight;

  // Overridable steps.
  // The number of entries ever used, freed ones included.
  virtual std::int32_t GetItemCount();
  void Clear() override;
  virtual void HeightChanging(std::int32_t Node, TObject *Data, int &NewHeight, int OldHeight);
  virtual void SetView(TXTVControl *AView);
  virtual int GetItemHeight(TObject *Data);
  virtual void SetFirstGroupLevel(std::int32_t Value) { fFirstGroupLevel = Value; }
  virtual void SelectionChanged() {}
  virtual void UpdateEnding() {}
  virtual void ItemShown(std::int32_t, TObject *) {}
  virtual void DataAdding(TObject *) {}
  virtual void InitDragDrop() {}
  virtual bool StartDrag() { return false; }
  virtual void ControlTopRowSpecial() {}
  virtual bool CanDisplayDropTarget(std::int32_t, TObject *) { return true; }

  TXTVControl *View() const { return fView; }
  std::int32_t FirstGroupLevel() const { return fFirstGroupLevel; }
  std::int32_t VisibleCount() const { return fVisibleCount; }
  std::int32_t SelCount() const { return fSelCount; }
  bool MultiSelect() const { return fMultiSelect; }
  void SetMultiSelect(bool Value);
  std::int32_t Capacity() const { return fCapacity; }
  void SetCapacity(std::int32_t Value);
  // Whether nodes that become hidden lose their selection mark (true at creation).
  bool UnselectHidden = true;
  // The row height used when nobody answers OnGetItemHeight.
  int DefItemHeight = 16;

  // Node access.
  bool GetValid(std::int32_t Node) const;
  TObject *GetData(std::int32_t Node) const;
  void SetData(std::int32_t Node, TObject *Data);
  std::uint16_t GetFlags(std::int32_t Node) const;
  void SetFlags(std::int32_t Node, std::uint16_t Flags);
  std::int32_t GetLevel(std::int32_t Node) const;
  bool GetNodeInfo(std::int32_t Node, TXTVNode &Info) const;
  bool GetExpanded(std::int32_t Node) const { return HasFlag(Node, xtfExpanded); }
  bool GetVisible(std::int32_t Node) const { return HasFlag(Node, xtfVisible); }
  bool GetSelected(std::int32_t Node) const { return HasFlag(Node, xtfSelected); }
  bool GetHasChildren(std::int32_t Node) const;
  bool GetEnabled(std::int32_t Node) const { return GetValid(Node) && !HasFlag(Node, xtfDisabled); }
  bool GetCheckbox(std::int32_t Node) const { return HasFlag(Node, xtfHasCheckbox); }
  bool GetChecked(std::int32_t Node) const { return HasFlag(Node, xtfHasCheckbox) && HasFlag(Node, xtfChecked); }
  void SetExpanded(std::int32_t Node, bool Value);
  void SetVisible(std::int32_t Node, bool Value);
  void SetCheckbox(std::int32_t Node, bool Value);
  void SetFullRow(std::int32_t Node, bool Value);
  void SetShown(std::int32_t Node, bool Value);
  int GetHeight(std::int32_t Node);
  void SetHeight(std::int32_t Node, int Height);
  void InvalidateHeights();
  std::int32_t GetVisibleItem(std::int32_t Row) const;
  int GetVisibleHeight(std::int32_t Row);
  std::int32_t VisibleIndex(std::int32_t Node);
  std::int32_t FindData(TObject *Data) const;
  std::int32_t FindVisibleData(TObject *Data) const;
  std::int32_t MaxVisibleLevel();
  std::int32_t ParentOf(std::int32_t Node, std::int32_t MinLevel) const;
  std::int32_t PreviousOf(std::int32_t Node) const;
  std::int32_t FirstChild(std::int32_t Node) const;
  std::int32_t NextTo(std::int32_t Node) const;
  bool IsFirst(std::int32_t Node) const;
  bool IsLast(std::int32_t Node) const;
  bool IsParentOf(std::int32_t Node, std::int32_t Ancestor) const;

  // Building the tree.
  std::int32_t Add(std::int32_t Parent, TObject *Data);
  std::int32_t Insert(std::int32_t Parent, std::int32_t Pos, TObject *Data);
  std::int32_t InsertBefore(std::int32_t Node, TObject *Data);
  std::int32_t InsertAfter(std::int32_t Node, TObject *Data);
  // InsertAfter for each pair (the node to follow, the new node's data), in
  // one pass over the shown rows when there are more than a few and every
  // node followed is a shown leaf of one parent; answers the new nodes in the
  // order of Items.
  TXTIntegerArray InsertAfterEach(const std::vector<std::pair<std::int32_t, TObject *>> &Items);
  // Adds Count nodes (until the callback stops when Count is negative) whose
  // data the callback gives; answers the number added.
  std::int32_t AddNodes(std::int32_t Parent, std::int32_t Count, const TXTVDataCallback &Callback);
  // Makes Parent's children carry List's pointers in order, reusing existing children.
  void SetBranch(std::int32_t Parent, const std::vector<TObject *> &List, TXTIntegerArray &Nodes,
                 const TXTVBranchDataCallback &Callback = {});
  void Delete(std::int32_t Node);
  // Moves Node into Target (MoveIn) or beside it; false when refused.
  bool DropOn(std::int32_t Node, std::int32_t Target, bool MoveIn);
  bool Exchange(std::int32_t NodeA, std::int32_t NodeB);
  void SortBranch(std::int32_t Node, bool Recursive, bool RedoVisible, const TXTVCompare &Compare);

  // Expansion (Node 0: every visible node).
  void Expand(std::int32_t Node, bool FullExpand);
  void Collapse(std::int32_t Node, bool FullCollapse);
  void ExpandAll(bool Recursive);
  void CollapseAll(bool Recursive);
  void InvertExpand();
  void ShowAllChecked(std::int32_t Node);

  // Selection and focus.
  std::int32_t SelectedItem() const;
  void SetSelectedItem(std::int32_t Node);
  TObject *SelectedData() const;
  void SetSelectedData(TObject *Data);
  void SetSelected(std::int32_t Node, bool Value);
  std::int32_t SetSelection(std::int32_t RowA, std::int32_t RowB, int SelFlag);
  std::int32_t SelectItemInRow(std::int32_t Row, TXTVSelectStyle SelStyle, TShiftState Shift);
  void SelectAll();
  void UnselectAll();
  bool NormalSelection();
  bool TrySelect(std::int32_t Node);
  void MoveTo(std::int32_t Node);
  void MoveCursor(int Delta);
  std::int32_t GetSelectedList(std::vector<TObject *> *List) const;

  // Check marks.
  void SetChecked(std::int32_t Node, bool Value);
  void SetBranchChecks(std::int32_t Node, bool OnOff);
  void CheckAll(bool OnOff);
  std::int32_t GetCheckedList(std::vector<TObject *> *List) const;
  std::int32_t GetCheckedListEx(std::vector<TObject *> *List, bool &AllSelected) const;
  void SetCheckedList(const std::vector<TObject *> &List, bool ResetUnchecked);

  // Walking; each answers the node at which the callback stopped.
  std::int32_t ForEach(const TXTVEnumProc &Proc);
  std::int32_t ForEachVisible(const TXTVEnumProc &Proc);
  std::int32_t ForEachSelected(const TXTVEnumProc &Proc) { return ForEachSelectedEx(false, Proc); }
  std::int32_t ForEachSelectedEx(bool UseVisibleOrder, const TXTVEnumProc &Proc);
  std::int32_t ForEachFrom(std::int32_t Node, bool SearchBack, bool StartFromNext, const TXTVEnumProc &Proc);
  // The node after Node in the order ForEachFrom walks (a parent before its
  // children, hidden nodes included) without the walk's index: 0 after the
  // last node, the first node for Node 0, -1 for a node that is not live.
  std::int32_t NextInTreeOrder(std::int32_t Node) const;
  std::int32_t ForEachSubItem(std::int32_t Node, bool StartFromParent, const TXTVEnumProc &Proc);
  // Appends the non-null data of Node's direct children.
  std::vector<TObject *> &GetDataList(std::int32_t Node, std::vector<TObject *> &List) const;
  void RebuildTreeIndex();

  // Row geometry.
  int Vertical(std::int32_t RowA, std::int32_t RowB);
  std::int32_t RowsInHeight(int Height, std::int32_t StartRow, int &FullHeight, std::int32_t &FullRows);
  std::int32_t RowsInHeightVI(int Height, std::int32_t StartNode, int &FullHeight, std::int32_t &FullRows);
  int MultiHeight(std::int32_t StartRow, std::int32_t Count);
  int MultiWidth(std::int32_t Column, std::int32_t StartRow, std::int32_t Count);

  void BeginUpdate();
  void EndUpdate();
  std::int32_t UpdateCount() const { return fUpdateCount; }

protected:
  bool Live(std::int32_t Node) const {
    return Node >= 1 && Node < fTopNode && (N(Node).Flags & xtfValid);
  }
  TXTVNode &N(std::int32_t Node) {
    return fChunks[static_cast<std::size_t>(Node) >> kChunkShift][static_cast<std::size_t>(Node) & (kChunkSize - 1)];
  }
  const TXTVNode &N(std::int32_t Node) const {
    return fChunks[static_cast<std::size_t>(Node) >> kChunkShift][static_cast<std::size_t>(Node) & (kChunkSize - 1)];
  }
  // Repaints a visible node's row (not while an update is open).
  void InvalidateNode(std::int32_t Node);
  void RebuildVisibleRows();

private:
  TXTVControl *fView = nullptr;
  // Nodes live in fixed-size chunks: growing adds chunks and never moves the
  // nodes already there, so a large list never holds an old and a new copy.
  static constexpr std::size_t kChunkShift = 10;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
  std::vector<std::unique_ptr<TXTVNode[]>> fChunks;
  std::int32_t fCapacity = 0;
  std::int32_t fMaxVisibleLevel = 0;
  TXTIntegerArray fVisibleItems;
  // The row of each visible node (by node), current while fVisibleValid.
  TXTIntegerArray fRowOf;
  std::int32_t fVisibleCount = 0;
  TXTIntegerArray fTreeIndex;
  bool fTreeIndexValid = false;
  std::int32_t fTreeIndexCount = 0;
  bool fVisibleValid = true;
  std::int32_t fTopNode = 1;
  std::int32_t fFirstFreeNode = 0;
  std::int32_t fUpdateCount = 0;
  std::int32_t fSelectedItem = 0;
  std::int32_t fSelCount = 0;
  std::int32_t fLastShiftRow = -1;
  bool fMultiSelect = true;
  std::int32_t fFirstGroupLevel = 1;
  std::int32_t fOldSelCount = 0, fOldMaxVisLevel = 0;
  std::int32_t fLastSelectedStop = -1;

  bool HasFlag(std::int32_t Node, std::uint16_t Flag) const { return Live(Node) && (N(Node).Flags & Flag); }
  void ResetRoot();
  std::int32_t AllocNode(TObject *Data, std::int32_t Parent);
  void FreeNode(std::int32_t Node);
  // Frees Node and its subtree, depth-first.
  void FreeSubtree(std::int32_t Node, bool &FocusFreed, bool &FocusWasSelected);
  std::int32_t LastChild(std::int32_t Parent) const;
  void InsertVisibleRow(std::int32_t New, std::int32_t Parent, std::int32_t After);
  void InsertRows(std::int32_t AtRow, const TXTIntegerArray &Nodes);
  void RemoveRows(std::int32_t AtRow, std::int32_t Count);
  // The number of rows after Row with a level greater than the level of Row's node.
  std::int32_t VisibleDescendantRows(std::int32_t Row) const;
  // Node's subtree as rows would show it, Node itself included.
  void CollectVisibleSubtree(std::int32_t Node, TXTIntegerArray &Out) const;
  void UpdateVisibleIndexes();
  void Unlink(std::int32_t Node);
  void LinkAfter(std::int32_t Node, std::int32_t Parent, std::int32_t Prev);
  // Node's level (0 for the root).
  std::int32_t LevelOf(std::int32_t Node) const {
    std::int32_t level = 0;
    for (; Node > 0; Node = N(Node).Parent) ++level;
    return level;
  }
  void SetFocusedNode(std::int32_t Node);
  void SingleSelection(std::int32_t Row);
  void ClearMark(std::int32_t Node);
  void ExpandMark(std::int32_t Node, bool Full, TXTIntegerArray &Marked);
  void CollapseDescendants(std::int32_t Node);
  void SortChildren(std::int32_t Node, bool Recursive, const TXTVCompare &Compare);
  void EnsureTreeIndex();
};
