// The node store: building, expansion, selection, check marks and walks on
// small trees, and a long random run checked against a plain reference tree.

#include "widgets/treeview/xtv_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>

namespace {

// Carries one int so that tests can tell nodes' data apart and sort by it. The store only knows
// TObject pointers, so the tests cast back with static_cast, which is valid only for nodes that
// were given a TItem.
struct TItem : TObject {
  explicit TItem(int V) : Value(V) {}
  int Value;
};

// Owns the data objects of a test.
struct TItems {
  // A deque keeps its elements in place when it grows at the end, so the pointers handed to a
  // store stay valid however many items follow. A vector would move the items and leave the
  // store's pointers dangling.
  std::deque<TItem> Items;
  TItem *New(int V) { return &Items.emplace_back(V); }
};

// Reads the rows through VisibleCount and GetVisibleItem, so one comparison covers the number of
// rows and their order.
std::vector<std::int32_t> Rows(TXTVNodes &N) {
  std::vector<std::int32_t> rows;
  for (std::int32_t r = 0; r < N.VisibleCount(); ++r) rows.push_back(N.GetVisibleItem(r));
  return rows;
}

// Answers row numbers, not node indexes. A mark on a node without a row does not show up here,
// which is why the callers compare SelCount as well.
std::vector<std::int32_t> SelectedRows(TXTVNodes &N) {
  std::vector<std::int32_t> rows;
  for (std::int32_t r = 0; r < N.VisibleCount(); ++r)
    if (N.GetSelected(N.GetVisibleItem(r))) rows.push_back(r);
  return rows;
}

TEST(XTVNodesTest, ANewStoreIsEmptyAndDeletedIndexesAreReused) {
  TXTVNodes n;
  EXPECT_EQ(n.SelectedItem(), 0);
  EXPECT_EQ(n.VisibleCount(), 0);
  EXPECT_EQ(n.GetItemCount(), 0);
  EXPECT_EQ(n.GetFlags(0), 0);  // the root is never live
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr), c = n.Add(0, nullptr);
  n.Delete(b);
  // Deleting b lowers the number of live nodes to 2 but not this count, since it includes freed
  // entries; Clear is what brings it back to 0.
  EXPECT_EQ(n.GetItemCount(), 3);
  EXPECT_FALSE(n.GetValid(b));
  // The new node takes the freed index but is still placed as the last child. The rows therefore
  // read a, c, b, and index order says nothing about row order.
  EXPECT_EQ(n.Add(0, nullptr), b);
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{a, c, b}));
  // Bad indexes answer neutrally.
  EXPECT_EQ(n.GetData(12345), nullptr);
  EXPECT_EQ(n.GetLevel(-3), 0);
  EXPECT_EQ(n.VisibleIndex(99), -1);
  EXPECT_EQ(n.PreviousOf(99), -1);
  EXPECT_EQ(n.NextInTreeOrder(99), -1);
  EXPECT_EQ(n.NextInTreeOrder(-3), -1);
  n.Delete(99);
  n.SetSelected(-1, true);
  EXPECT_EQ(n.SelCount(), 0);
}

TEST(XTVNodesTest, AddAndInsertPlaceNodesWhereAsked) {
  TItems items;
  TXTVNodes n;
  TItem *p = items.New(1);
  const std::int32_t root1 = n.Add(12345, p);  // a parent that is not live means the root
  EXPECT_EQ(n.GetLevel(root1), 1);
  EXPECT_EQ(n.ParentOf(root1, 0), 0);
  const std::int32_t c1 = n.Add(root1, nullptr), c2 = n.Add(root1, nullptr);
  // The parent is expanded before the inserts so that the new children get rows; with it
  // collapsed, Rows would answer root1 alone.
  n.Expand(root1, false);
  const std::int32_t first = n.Insert(root1, 0, nullptr);
  // Positions count from 0. With first, c1 and c2 present, 7 lies past the end and the node is
  // appended; with four children the next insert at 4 is appended too.
  const std::int32_t last = n.Insert(root1, 7, nullptr);
  const std::int32_t atEnd = n.Insert(root1, 4, nullptr);  // as many as there are children
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{root1, first, c1, c2, last, atEnd}));
  EXPECT_TRUE(n.IsFirst(first));
  EXPECT_TRUE(n.IsLast(atEnd));
  EXPECT_EQ(n.GetLevel(first), 2);
  // The two calls run in the order written: before goes between c1 and c2, then after goes
  // directly behind c1 and so ahead of before.
  const std::int32_t before = n.InsertBefore(c2, nullptr), after = n.InsertAfter(c1, nullptr);
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{root1, first, c1, after, before, c2, last, atEnd}));
  // A child of a collapsed node gets no row.
  n.Add(c1, nullptr);
  EXPECT_EQ(n.VisibleCount(), 8);
}

// Many new nodes after shown leaves come in one pass, several after one leaf
// in the order given; after a node with children they still land after its
// rows (one at a time), as InsertAfter places them.
TEST(XTVNodesTest, InsertingAfterEachOfManyNodesPlacesThemAsInsertAfterWould) {
  TItems items;
  TXTVNodes n;
  const std::int32_t a = n.Add(0, items.New(0)), b = n.Add(0, items.New(0)), c = n.Add(0, items.New(0));
  std::vector<std::pair<std::int32_t, TObject *>> after;
  // The followed nodes are deliberately not in row order: c's group comes before b's. Items 0 to 2
  // land after a, 3 to 5 after c and 6 to 8 after b, so the answer follows the items while the
  // rows follow the tree.
  for (std::int32_t at : {a, a, a, c, c, c, b, b, b}) after.emplace_back(at, items.New(at));
  const TXTIntegerArray made = n.InsertAfterEach(after);
  ASSERT_EQ(made.size(), 9u);
  const std::vector<std::int32_t> want{a, made[0], made[1], made[2], b, made[6], made[7], made[8],
                                       c, made[3], made[4], made[5]};
  EXPECT_EQ(Rows(n), want);
  // The sibling links and the row array are separate records of the same order. Walking FirstChild
  // and NextTo shows that the single pass updated the links too and not just the rows.
  std::vector<std::int32_t> linked;
  for (std::int32_t k = n.FirstChild(0); k > 0; k = n.NextTo(k)) linked.push_back(k);
  EXPECT_EQ(linked, want);
  // Checks the opposite lookup, from node to row, which must have been renumbered for every row
  // that the new ones pushed down.
  for (std::size_t r = 0; r < want.size(); ++r) EXPECT_EQ(n.VisibleIndex(want[r]), static_cast<std::int32_t>(r));

  // Giving b a shown child means it is no longer a leaf. The eight nodes that follow must land
  // behind the child's row, ahead of the siblings that were put after b earlier.
  const std::int32_t child = n.Add(b, items.New(0));
  n.Expand(b, false);
  after.clear();
  for (int i = 0; i < 8; ++i) after.emplace_back(b, items.New(i));
  const TXTIntegerArray more = n.InsertAfterEach(after);
  const std::vector<std::int32_t> rows = Rows(n);
  const auto at = std::find(rows.begin(), rows.end(), child) - rows.begin();
  // Guards the slice below, which ends at at + 9 and so needs at + 8 to be a valid row. It also
  // fails when the child has no row, since at is then the number of rows.
  ASSERT_LT(at + 8, static_cast<std::ptrdiff_t>(rows.size()));
  EXPECT_EQ(std::vector<std::int32_t>(rows.begin() + at + 1, rows.begin() + at + 9), more);
}

TEST(XTVNodesTest, BulkAddUnderAnExpandedParentLandsAfterTheLastChildsRows) {
  TItems items;
  TXTVNodes n;
  const std::int32_t parent = n.Add(0, items.New(0));
  const std::int32_t sibling = n.Add(0, items.New(0));
  const std::int32_t child = n.Add(parent, items.New(0));
  const std::int32_t grandchild = n.Add(child, items.New(0));
  // A full expansion also opens child, so the last child's rows end with grandchild. New siblings
  // have to go behind grandchild; counting only direct children would put them between child and
  // grandchild.
  n.Expand(parent, true);
  ASSERT_EQ(Rows(n), (std::vector<std::int32_t>{parent, child, grandchild, sibling}));
  std::vector<std::int32_t> made;
  const std::int32_t added = n.AddNodes(parent, 3, [&](TObject *, std::int32_t Node, std::int32_t Index,
                                                       TObject *&Data, bool &) {
    // The second call gives no data: its node is used for the next call.
    if (Index == 1) return;
    // Runs for Index 0 and 2 only. The index moves on at the call without data while the node does
    // not, so made receives two nodes and AddNodes answers 2 although it called three times.
    Data = items.New(Index);
    made.push_back(Node);
  });
  EXPECT_EQ(added, 2);
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{parent, child, grandchild, made[0], made[1], sibling}));
  // A callback that stops at once adds nothing; a negative count runs until it stops.
  EXPECT_EQ(n.AddNodes(0, -1, [&](TObject *, std::int32_t, std::int32_t Index, TObject *&Data, bool &Stop) {
    // Indexes 0 to 39 supply data and the call with 40 stops without any, so exactly 40 nodes are
    // added. With the 6 rows already there, the total is 46.
    if (Index == 40) Stop = true;
    else Data = items.New(Index);
  }), 40);
  EXPECT_EQ(n.VisibleCount(), 46);
  EXPECT_EQ(n.AddNodes(0, 5, {}), 0);
}

TEST(XTVNodesTest, SetBranchReusesChildrenAndFreesTheRest) {
  TItems items;
  TXTVNodes n;
  const std::int32_t parent = n.Add(0, nullptr);
  const std::int32_t a = n.Add(parent, items.New(1)), b = n.Add(parent, items.New(2)), c = n.Add(parent, items.New(3));
  const std::int32_t deep = n.Add(b, items.New(4));
  n.Expand(parent, false);
  n.SetSelected(c, true);
  // deep sits below the collapsed b and has no row, yet its mark counts in SelCount. Freeing b
  // must therefore subtract the marks of its hidden descendants as well, taking the count from 2
  // to 0.
  n.SetSelected(deep, true);
  TItem *only = items.New(9);
  TXTIntegerArray nodes;
  n.SetBranch(parent, {only}, nodes);
  // The first child is kept and only its data is replaced, so an index held for it stays good
  // while the surplus children and everything below them are freed.
  EXPECT_EQ(nodes, (TXTIntegerArray{a}));
  EXPECT_EQ(n.GetData(a), only);
  EXPECT_FALSE(n.GetValid(b));
  EXPECT_FALSE(n.GetValid(c));
  EXPECT_FALSE(n.GetValid(deep));
  EXPECT_EQ(n.SelCount(), 0);
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{parent, a}));
  // More items than children: the rest become new children, told to the callback.
  std::vector<std::pair<std::int32_t, TObject *>> told;
  n.SetBranch(parent, {only, items.New(5), items.New(6)}, nodes,
              [&](TObject *, std::int32_t, std::int32_t Node, TObject *Data) { told.emplace_back(Node, Data); });
  // The callback is told of the reused child as well as the two new ones: three calls for three
  // list entries, the first of them naming a.
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].first, a);
  EXPECT_EQ(n.VisibleCount(), 4);
  EXPECT_EQ(n.GetLevel(told[2].first), 2);
}

// Stores of sizes around and past the store's growth steps keep every node's
// data, its row and the order of arrivals at the top and at the bottom, also
// after a thread's collapse and expand, its sort, and a clear and refill.
TEST(XTVNodesTest, LargeStoresKeepDataAndOrderAsTheyGrow) {
  // The sizes surround powers of two. Chunks hold 1024 nodes, so index 1023 is the last in the
  // first chunk and 1024 (1024 >> 10 is 1) the first in the second.
  for (int count : {1, 63, 64, 65, 1023, 1024, 1025, 3000, 20000}) {
    SCOPED_TRACE(count);
    TItems items;
    TXTVNodes n;
    // The second round refills the same store after Clear, so rows, links or free entries left
    // over from the first round would show up as a wrong order or wrong data.
    for (int round = 0; round < 2; ++round) {
      std::deque<std::int32_t> expected;  // rows as they should show
      std::map<std::int32_t, int> values;
      const std::int32_t thread = n.Add(0, items.New(-1));
      expected.push_back(thread);
      values[thread] = -1;
      std::vector<std::int32_t> kids;
      for (int v = 0; v < count; ++v) {
        std::int32_t node;
        // Splits the arrivals three ways. For v from 0 to 3: 0 goes to the bottom, 1 to the top, 2
        // to the bottom and 3 under the thread, giving the rows 1, thread, 0, 2 and, once
        // expanded, 1, thread, 3, 0, 2.
        if (v % 7 == 3) {
          node = n.Add(thread, items.New(v));
          kids.push_back(node);
        } else if (v % 2) {
          node = n.Insert(0, 0, items.New(v));  // at the top
          expected.push_front(node);
        } else {
          node = n.Add(0, items.New(v));  // at the bottom
          expected.push_back(node);
        }
        values[node] = v;
      }
      // The thread's children show once it is expanded, in their order.
      n.Expand(thread, false);
      // The children join the expected rows only here because the thread is collapsed while they
      // are added. With a count of 1 there are none, and expanding must add no row.
      auto at = std::find(expected.begin(), expected.end(), thread);
      expected.insert(at + 1, kids.begin(), kids.end());
      ASSERT_EQ(n.VisibleCount(), static_cast<std::int32_t>(expected.size()));
      for (std::int32_t r = 0; r < n.VisibleCount(); ++r) {
        const std::int32_t node = n.GetVisibleItem(r);
        // ASSERT ends the test at the first wrong row, so one shifted row in a store of 20000
        // gives one message instead of thousands.
        ASSERT_EQ(node, expected[static_cast<std::size_t>(r)]) << "row " << r;
        ASSERT_EQ(n.VisibleIndex(node), r);
        ASSERT_EQ(static_cast<TItem *>(n.GetData(node))->Value, values[node]);
      }
      // A row scrolled away and back: collapsing and expanding the thread.
      n.Collapse(thread, false);
      EXPECT_EQ(n.VisibleCount(), static_cast<std::int32_t>(expected.size() - kids.size()));
      n.Expand(thread, false);
      EXPECT_EQ(Rows(n), std::vector<std::int32_t>(expected.begin(), expected.end()));
      // Sorting the thread by value, descending, turns its rows round in place.
      n.SortBranch(thread, false, true, [](TObject *A, TObject *B) {
        // The children arrived with rising, distinct values, so descending order is their exact
        // reverse and no tie can make the result ambiguous. The values are small enough for the
        // subtraction not to overflow.
        return static_cast<TItem *>(B)->Value - static_cast<TItem *>(A)->Value;
      });
      // The thread is looked up again because the insert into the deque invalidated the earlier
      // iterator.
      at = std::find(expected.begin(), expected.end(), thread);
      std::reverse(at + 1, at + 1 + static_cast<std::ptrdiff_t>(kids.size()));
      EXPECT_EQ(Rows(n), std::vector<std::int32_t>(expected.begin(), expected.end()));
      n.Clear();
      EXPECT_EQ(n.VisibleCount(), 0);
      // Unlike Delete, which leaves freed entries in the count, Clear starts the numbering of
      // entries afresh.
      EXPECT_EQ(n.GetItemCount(), 0);
    }
  }
}

TEST(XTVNodesTest, SelectionByRowsFollowsCtrlAndShift) {
  TXTVNodes n;
  for (int i = 0; i < 8; ++i) n.Add(0, nullptr);
  auto select = [&](std::int32_t Row, TShiftState Shift) { n.SelectItemInRow(Row, xtssSelect, Shift); };
  struct TCase {
    const char *Name;
    std::vector<std::pair<std::int32_t, TShiftState>> Clicks;
    std::vector<std::int32_t> Selected;
  };
  // A Shift click selects from the anchor, not from the last focus: with anchor 2, Shift to 6
  // marks 2 to 6 and a further Shift to 4 shrinks that to 2 to 4. A Ctrl click moves the anchor,
  // so in the fifth case Ctrl on 5 followed by Ctrl+Shift on 7 adds 5 to 7 and row 0 keeps its
  // mark.
  const TCase cases[] = {
      {"anchor 2, focus 6, then Shift to 4", {{2, 0}, {6, ssShift}, {4, ssShift}}, {2, 3, 4}},
      {"anchor 2, focus 6, then Shift to 0", {{2, 0}, {6, ssShift}, {0, ssShift}}, {0, 1, 2}},
      {"anchor 2, focus 4, then Shift past it to 6", {{2, 0}, {4, ssShift}, {6, ssShift}}, {2, 3, 4, 5, 6}},
      {"Ctrl toggles single rows", {{1, 0}, {3, ssCtrl}, {5, ssCtrl}, {3, ssCtrl}}, {1, 5}},
      {"Ctrl+Shift adds a range and keeps the rest", {{0, 0}, {5, ssCtrl}, {7, ssCtrl | ssShift}}, {0, 5, 6, 7}},
      {"a plain click selects one row", {{1, 0}, {4, ssShift}, {6, 0}}, {6}},
  };
  for (const auto &c : cases) {
    // The cases share one store, so each begins by dropping the selection and focus of the case
    // before it.
    n.SelectItemInRow(-1, xtssSelect, 0);
    for (const auto &[row, shift] : c.Clicks) select(row, shift);
    EXPECT_EQ(SelectedRows(n), c.Selected) << c.Name;
    EXPECT_EQ(n.SelCount(), static_cast<std::int32_t>(c.Selected.size())) << c.Name;
    // The focus goes to the last row clicked even when that click removed its mark: the Ctrl case
    // ends on row 3, which is focused but not selected.
    EXPECT_EQ(n.SelectedItem(), n.GetVisibleItem(c.Clicks.back().first)) << c.Name;
  }
  // Without multi-selection every click is a single selection.
  n.SetMultiSelect(false);
  select(2, 0);
  select(5, ssShift | ssCtrl);
  EXPECT_EQ(SelectedRows(n), (std::vector<std::int32_t>{5}));
  // A negative row unselects all and clears the focus.
  n.SelectItemInRow(-1, xtssSelect, 0);
  EXPECT_EQ(n.SelCount(), 0);
  EXPECT_EQ(n.SelectedData(), nullptr);
}

TEST(XTVNodesTest, SetSelectedCountsEachMarkOnce) {
  TXTVNodes n;
  const std::int32_t a = n.Add(0, nullptr);
  int rowSelects = 0;
  n.OnRowSelect = [&](TObject *) { ++rowSelects; };
  n.SetSelected(a, true);
  // The count is kept beside the flags, so setting a mark that is already set must not raise it;
  // otherwise it would drift away from the number of marked nodes.
  n.SetSelected(a, true);
  EXPECT_EQ(n.SelCount(), 1);
  n.SetSelected(a, false);
  EXPECT_EQ(n.SelCount(), 0);
  EXPECT_EQ(rowSelects, 0);  // a is not focused
}

TEST(XTVNodesTest, CollapsingOverAFocusedHiddenNodeFocusesTheCollapsedNode) {
  TXTVNodes n;
  const std::int32_t top = n.Add(0, nullptr);
  const std::int32_t mid = n.Add(top, nullptr);
  const std::int32_t leaf = n.Add(mid, nullptr);
  n.Expand(top, true);
  // Focuses and selects the deepest node, two levels below the one to be collapsed, so its focus
  // has to travel past mid, which becomes hidden too.
  n.SelectItemInRow(n.VisibleIndex(leaf), xtssSelect, 0);
  ASSERT_EQ(n.SelectedItem(), leaf);
  std::vector<std::int32_t> collapsed;
  n.OnCollapsed = [&](std::int32_t Node, TObject *) { collapsed.push_back(Node); };
  n.Collapse(top, false);
  EXPECT_EQ(n.SelectedItem(), top);
  EXPECT_TRUE(n.GetSelected(top));
  EXPECT_FALSE(n.GetSelected(leaf));
  // The leaf's mark goes and the collapsed node's comes in its place, because the focused node was
  // selected when it was hidden. The count thus stays 1.
  EXPECT_EQ(n.SelCount(), 1);
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{top}));
  // Only top is reported, since the collapse was not a full one and mid keeps its own expanded
  // mark.
  EXPECT_EQ(collapsed, (std::vector<std::int32_t>{top}));
  // A vetoed collapse changes nothing.
  n.Expand(top, false);
  n.OnCollapse = [](std::int32_t, TObject *, bool &OK) { OK = false; };
  n.Collapse(top, true);
  EXPECT_TRUE(n.GetExpanded(top));
  // All three rows came back after expanding top alone, because mid had stayed expanded while it
  // was hidden. The refused collapse then leaves them as they are, even though it asked for a full
  // one.
  EXPECT_EQ(n.VisibleCount(), 3);
}

TEST(XTVNodesTest, DeletingTheFocusedNodeMovesTheFocusToTheSameRow) {
  TXTVNodes n;
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr), c = n.Add(0, nullptr);
  n.SelectItemInRow(1, xtssSelect, 0);
  int deleteCurrent = 0;
  n.OnDeleteCurrent = [&](TObject *) {
    ++deleteCurrent;
    // The handler runs after the node is gone, so code in it must not expect to read the deleted
    // node. The check also holds for the later deletes, as nothing is added that could take over
    // b's index.
    EXPECT_FALSE(n.GetValid(b));  // already not live
  };
  n.Delete(b);
  EXPECT_EQ(deleteCurrent, 1);
  // b was in row 1, and after the delete row 1 holds c, which takes over both focus and mark.
  // Deleting c leaves only row 0, so the focus falls back to a.
  EXPECT_EQ(n.SelectedItem(), c);
  EXPECT_TRUE(n.GetSelected(c));
  n.Delete(c);
  EXPECT_EQ(n.SelectedItem(), a);  // clamped to the last row
  n.Delete(a);
  EXPECT_EQ(n.SelectedItem(), 0);
  EXPECT_FALSE(n.NormalSelection());
  EXPECT_EQ(n.SelCount(), 0);
}

TEST(XTVNodesTest, NormalSelectionFocusesTheFirstRowWithoutEvent) {
  TXTVNodes n;
  const std::int32_t a = n.Add(0, nullptr);
  n.Add(0, nullptr);
  int events = 0;
  n.OnRowSelect = [&](TObject *) { ++events; };
  EXPECT_TRUE(n.NormalSelection());
  EXPECT_EQ(n.SelectedItem(), a);
  // The answer tells whether the call changed anything: true when it had to choose a row, false
  // here because a row is already focused. With no rows at all it is false too.
  EXPECT_FALSE(n.NormalSelection());
  EXPECT_EQ(events, 0);
}

TEST(XTVNodesTest, DropOnRefusesLoopsAndPlacesBesideOrInside) {
  TXTVNodes n;
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr), c = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr);
  n.Expand(a, false);
  ASSERT_EQ(Rows(n), (std::vector<std::int32_t>{a, a1, b, c}));
  EXPECT_FALSE(n.DropOn(a, a, true));   // onto itself
  EXPECT_FALSE(n.DropOn(a, a1, true));  // onto its own descendant
  EXPECT_FALSE(n.DropOn(a1, a, true));  // onto its current parent
  EXPECT_FALSE(n.DropOn(a, 77, false));
  // Beside: below the target when the target's row is below, above otherwise.
  EXPECT_TRUE(n.DropOn(a1, c, false));
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{a, b, c, a1}));
  EXPECT_EQ(n.GetLevel(a1), 1);
  EXPECT_TRUE(n.DropOn(c, a, false));
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{c, a, b, a1}));
  // Inside: the last child of the target, which opens and selects the node.
  EXPECT_TRUE(n.DropOn(c, b, true));
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{a, b, c, a1}));
  EXPECT_EQ(n.GetLevel(c), 2);
  EXPECT_EQ(n.SelectedItem(), c);
  EXPECT_TRUE(n.GetSelected(c));
}

TEST(XTVNodesTest, ExchangeAtDifferentDepthsRenumbersBothSubtrees) {
  TXTVNodes n;
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr);
  const std::int32_t b1 = n.Add(b, nullptr);
  const std::int32_t b11 = n.Add(b1, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr);
  n.Expand(0, true);
  // b11 lies inside b, so swapping them would put b below itself; such a pair is refused in either
  // order.
  EXPECT_FALSE(n.Exchange(b, b11));
  // Each node takes its whole subtree along. b1 brings b11 to the top level while a goes under b
  // with a1, so a1 ends at level 3 although it was never named in the call.
  EXPECT_TRUE(n.Exchange(a, b1));
  EXPECT_EQ(n.GetLevel(b1), 1);
  EXPECT_EQ(n.GetLevel(b11), 2);
  EXPECT_EQ(n.GetLevel(a), 2);
  EXPECT_EQ(n.GetLevel(a1), 3);
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{b1, b11, b, a, a1}));
  // The deepest shown level was 3 before as well, but then it came from b11. It must now come from
  // a1, so a value that only followed one of the two subtrees would be wrong.
  EXPECT_EQ(n.MaxVisibleLevel(), 3);
  // Adjacent siblings swap in place.
  EXPECT_TRUE(n.Exchange(b, b1));
  EXPECT_EQ(Rows(n), (std::vector<std::int32_t>{b, a, a1, b1, b11}));
}

TEST(XTVNodesTest, SortBranchOrdersChildrenByTheirData) {
  TItems items;
  TXTVNodes n;
  const std::int32_t p = n.Add(0, nullptr);
  std::vector<std::int32_t> kids;
  for (int v : {5, 3, 9, 1, 7, 3}) kids.push_back(n.Add(p, items.New(v)));
  n.Expand(p, false);
  const TXTVCompare byValue = [](TObject *A, TObject *B) {
    return static_cast<TItem *>(A)->Value - static_cast<TItem *>(B)->Value;
  };
  n.SortBranch(0, true, true, byValue);  // the root's children are not sorted
  // Even with Recursive set, a call for the root leaves p's children alone. kids[0] holds 5, so a
  // sort would have put the node with 1 in this row.
  EXPECT_EQ(n.GetVisibleItem(1), kids[0]);
  n.SortBranch(p, false, true, byValue);
  std::vector<int> values;
  // Starts at row 1 to skip p, whose data is null and must not be read as a TItem. Values are
  // compared instead of nodes because the two 3s may stand in either order.
  for (std::int32_t r = 1; r < n.VisibleCount(); ++r) values.push_back(static_cast<TItem *>(n.GetData(n.GetVisibleItem(r)))->Value);
  EXPECT_EQ(values, (std::vector<int>{1, 3, 3, 5, 7, 9}));
  // An inconsistent order still sorts in bounds.
  n.SortBranch(p, false, true, [](TObject *, TObject *) { return 1; });
  EXPECT_EQ(n.VisibleCount(), 7);
}

TEST(XTVNodesTest, ForEachSelectedExResumesWhereTheLastWalkStopped) {
  TXTVNodes n;
  std::vector<std::int32_t> nodes;
  for (int i = 0; i < 5; ++i) nodes.push_back(n.Add(0, nullptr));
  n.SelectItemInRow(0, xtssSelect, 0);
  n.SelectItemInRow(4, xtssSelect, ssShift);
  n.SelectItemInRow(2, xtssNoSelect, 0);  // focus on row 2, selection kept
  std::vector<std::int32_t> seen;
  const std::int32_t stopped = n.ForEachSelectedEx(false, [&](TObject *, std::int32_t Node, TObject *, bool &Stop) {
    seen.push_back(Node);
    Stop = Node == nodes[3];
  });
  EXPECT_EQ(stopped, nodes[3]);
  // The walk starts with the focused node and then takes the other marked ones in order without
  // repeating it: 2, then 0 and 1, stopping at 3.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{nodes[2], nodes[0], nodes[1], nodes[3]}));
  seen.clear();
  EXPECT_EQ(n.ForEachSelected([&](TObject *, std::int32_t Node, TObject *, bool &) { seen.push_back(Node); }), -1);
  // Begins with the node at which the last walk stopped, then the focused one, then the rest: 3,
  // 2, 0, 1, 4. A walk that runs to its end answers -1.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{nodes[3], nodes[2], nodes[0], nodes[1], nodes[4]}));
  seen.clear();
  n.ForEachSelectedEx(true, [&](TObject *, std::int32_t Node, TObject *, bool &) { seen.push_back(Node); });
  // With UseVisibleOrder neither the focus nor an earlier stop changes the order; the nodes come
  // by row.
  EXPECT_EQ(seen, nodes);
  EXPECT_EQ(n.ForEachSelected({}), -1);
}

TEST(XTVNodesTest, WalksVisitInTheirOrders) {
  TXTVNodes n;
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr), a2 = n.Add(a, nullptr);
  const std::int32_t b1 = n.Add(b, nullptr);
  std::vector<std::int32_t> seen;
  auto record = [&](TObject *, std::int32_t Node, TObject *, bool &) { seen.push_back(Node); };
  n.ForEachFrom(a2, false, true, record);
  // The tree order is a, a1, a2, b, b1. Starting behind a2, the walk visits b and b1, wraps round
  // to the top and ends with a2 itself, so every node is still visited once.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{b, b1, a, a1, a2}));
  seen.clear();
  n.ForEachFrom(a2, true, false, record);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{a2, a1, a, b1, b}));
  seen.clear();
  EXPECT_EQ(n.ForEachSubItem(a, true, record), 0);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{a, a1, a2}));
  seen.clear();
  // ForEach goes by index and so in the order of creation, not of the tree. Without a stop it
  // answers the last node visited, where ForEachSubItem answers 0 and ForEachSelected -1, so
  // callers can't test all the walks for completion in one way.
  EXPECT_EQ(n.ForEach(record), b1);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{a, b, a1, a2, b1}));
  EXPECT_EQ(n.ForEachVisible([](TObject *, std::int32_t, TObject *, bool &Stop) { Stop = true; }), a);
}

TEST(XTVNodesTest, AVetoedItemCheckLeavesTheMark) {
  TItems items;
  TXTVNodes n;
  const std::int32_t a = n.Add(0, items.New(1)), b = n.Add(0, items.New(2));
  n.SetCheckbox(a, true);
  n.SetCheckbox(b, true);
  std::vector<bool> asked;
  int checked = 0;
  bool allow = false;
  n.OnItemCheck = [&](TObject *, std::int32_t, TObject *, bool Checked, bool &OK) {
    asked.push_back(Checked);
    OK = allow;
  };
  n.OnItemChecked = [&](TObject *, std::int32_t, TObject *, bool) { ++checked; };
  n.SetChecked(a, true);
  EXPECT_FALSE(n.GetChecked(a));
  EXPECT_EQ(checked, 0);
  allow = true;
  n.SetChecked(a, true);
  EXPECT_TRUE(n.GetChecked(a));
  EXPECT_EQ(asked, (std::vector<bool>{false, false}));  // the state before the change
  EXPECT_EQ(checked, 1);
  std::vector<TObject *> list;
  // Starts as true so that the check below proves the call wrote false: a is checked, b is not.
  bool all = true;
  EXPECT_EQ(n.GetCheckedListEx(&list, all), 1);
  EXPECT_FALSE(all);
  // With ResetUnchecked the list is the whole truth: a is not in it and loses its mark, b gains
  // one.
  n.SetCheckedList({n.GetData(b)}, true);
  EXPECT_FALSE(n.GetChecked(a));
  EXPECT_TRUE(n.GetChecked(b));
  n.CheckAll(true);
  // The list pointer may be null when only the number and the all-checked answer are wanted.
  EXPECT_EQ(n.GetCheckedListEx(nullptr, all), 2);
  EXPECT_TRUE(all);
  EXPECT_EQ(checked, 1);  // the bulk setters fire no check events
}

TEST(XTVNodesTest, RowHeightsAreAskedOnceAndClamped) {
  TXTVNodes n;
  int asked = 0;
  int answer = 20;
  n.OnGetItemHeight = [&](TObject *, TObject *, int &Height) {
    ++asked;
    Height = answer;
  };
  const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr);
  EXPECT_EQ(n.GetHeight(a), 20);
  EXPECT_EQ(n.GetHeight(a), 20);
  EXPECT_EQ(asked, 1);
  // Both end rows count, 20 + 20. This asks for b's height for the first time, the second question
  // so far; b is asked again after the heights are invalidated, which makes three.
  EXPECT_EQ(n.Vertical(0, 1), 40);
  answer = 100000;
  n.InvalidateHeights();
  // A height is stored in 16 bits, so 100000 is clamped to 65535; plain truncation would have
  // given 34464.
  EXPECT_EQ(n.GetHeight(b), 65535);
  EXPECT_EQ(asked, 3);
  n.SetHeight(a, 7);
  EXPECT_EQ(n.GetHeight(a), 7);
  int fullHeight = 0;
  std::int32_t fullRows = 0;
  // Row 0 takes 7 of the 10 pixels and fits whole, while row 1 starts at 7 and is cut off. The
  // answer counts both, fullRows and fullHeight only the first.
  EXPECT_EQ(n.RowsInHeight(10, 0, fullHeight, fullRows), 2);
  EXPECT_EQ(fullRows, 1);
  EXPECT_EQ(fullHeight, 7);
  // The range covers rows -1 and 0. A row that does not exist adds no height, which leaves the 7
  // of row 0.
  EXPECT_EQ(n.MultiHeight(-1, 2), 7);
}

TEST(XTVNodesTest, UpdatesFireOnceAtTheOutermostEnd) {
  TXTVNodes n;
  int changes = 0, repaints = 0;
  n.OnChange = [&](TObject *) { ++changes; };
  n.OnInvalidateItem = [&](std::int32_t, std::int32_t, TObject *) { ++repaints; };
  n.BeginUpdate();
  const std::int32_t a = n.Add(0, nullptr);
  n.Add(a, nullptr);
  n.Expand(a, false);
  n.SetSelected(a, true);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(repaints, 0);
  n.EndUpdate();
  // Four changes were made inside the update, and they are reported by a single call when it
  // closes.
  EXPECT_EQ(changes, 1);
  n.SetSelected(a, false);
  EXPECT_EQ(repaints, 1);
}

// ------------------------------------------------------------------ model-based run

// A plain tree that keeps children in vectors and derives the rows by walking it.
struct TRefTree {
  struct TNode {
    int Parent = 0;
    std::vector<int> Kids;
    bool Expanded = false;
    int Value = 0;
  };
  // The root is kept as an ordinary entry under key 0 with a parent of -1 and is permanently
  // expanded. Top-level nodes thus have a parent with a Kids list like any other, and Rows can
  // start from it without a special case.
  std::map<int, TNode> Nodes{{0, TNode{-1, {}, true, 0}}};
  // May hold nodes that have no row, since the store also counts marks on hidden nodes.
  std::set<int> Selected;
  int Focus = 0;

  // Appends P's shown descendants, parents before children, and goes down only where a child is
  // expanded. The result depends on nothing cached, which is what makes it a fair measure of the
  // store's rows.
  void Rows(int P, std::vector<int> &Out) const {
    for (int k : Nodes.at(P).Kids) {
      Out.push_back(k);
      if (Nodes.at(k).Expanded) Rows(k, Out);
    }
  }
  std::vector<int> Rows() const {
    std::vector<int> out;
    Rows(0, out);
    return out;
  }
  int Level(int N) const { return N == 0 ? 0 : 1 + Level(Nodes.at(N).Parent); }
  // The search starts at N itself, so a node counts as its own ancestor. The loop ends at 0, so
  // the root is never reported as one.
  bool IsAncestor(int A, int N) const {
    for (int p = N; p > 0; p = Nodes.at(p).Parent)
      if (p == A) return true;
    return false;
  }
  void Subtree(int N, std::vector<int> &Out) const {
    Out.push_back(N);
    for (int k : Nodes.at(N).Kids) Subtree(k, Out);
  }
  int RowOf(int N) const {
    const auto rows = Rows();
    auto it = std::find(rows.begin(), rows.end(), N);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
  }
  // Finds the siblings through N's Parent, so it has to run before that field is changed and
  // before N's record is erased. N must be in the list, as erasing at end() is undefined.
  void Unlink(int N) {
    auto &kids = Nodes[Nodes[N].Parent].Kids;
    kids.erase(std::find(kids.begin(), kids.end(), N));
  }
  // Expects N to be unlinked already. The flags are only ever set, never cleared, so one pair can
  // gather the outcome over several subtrees, as DoSetBranch does.
  void Free(int N, bool &FocusFreed, bool &FocusSelected) {
    std::vector<int> sub;
    // The whole subtree is listed first because erasing a record loses its Kids, and the
    // descendants could no longer be reached.
    Subtree(N, sub);
    for (int s : sub) {
      if (s == Focus) {
        FocusFreed = true;
        FocusSelected = Selected.count(s) > 0;
      }
      Selected.erase(s);
      Nodes.erase(s);
    }
  }
  void SingleSelect(int N) {
    Selected.clear();
    Selected.insert(N);
    Focus = N;
  }
};

// Applies each random operation to the store and, by separate simple rules, to the reference tree.
// The reference uses the indexes that the store hands out as its keys, so both sides can be
// compared node by node, even after an index is reused.
class TModelRun {
public:
  explicit TModelRun(unsigned Seed) : fRandom(Seed) {}

  void Step() {
    const int live = static_cast<int>(fRef.Nodes.size()) - 1;
    int op = Pick(0, 12);
    // Above 300 live nodes the two adding operations become deletes, which keeps the trees small
    // enough for the reference's full walks. DoSetBranch can still add a few.
    if (live > 300 && op < 3) op = 4;
    switch (op) {
      case 0: case 1: DoAdd(); break;
      case 2: DoAddNodes(); break;
      case 3: DoSetBranch(); break;
      case 4: DoDelete(); break;
      case 5: case 6: DoExpand(); break;
      case 7: DoCollapse(); break;
      case 8: DoDropOn(); break;
      case 9: DoExchange(); break;
      case 10: DoSort(); break;
      default: DoSelect(); break;
    }
  }

  void Check(int StepNo) {
    const std::vector<int> rows = fRef.Rows();
    ASSERT_EQ(fStore.VisibleCount(), static_cast<std::int32_t>(rows.size())) << "step " << StepNo;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(fStore.GetVisibleItem(static_cast<std::int32_t>(r)), rows[r]) << "row " << r << " step " << StepNo;
      ASSERT_EQ(fStore.VisibleIndex(rows[r]), static_cast<std::int32_t>(r)) << "step " << StepNo;
    }
    // Only nodes with a row count towards the deepest level; a deep node below a collapsed one
    // does not.
    int deepest = 0;
    for (int r : rows) deepest = std::max(deepest, fRef.Level(r));
    ASSERT_EQ(fStore.MaxVisibleLevel(), deepest) << "step " << StepNo;
    for (const auto &[node, rec] : fRef.Nodes) {
      if (node == 0) continue;
      ASSERT_TRUE(fStore.GetValid(node)) << "step " << StepNo;
      ASSERT_EQ(fStore.GetLevel(node), fRef.Level(node)) << "node " << node << " step " << StepNo;
      ASSERT_EQ(fStore.GetSelected(node), fRef.Selected.count(node) > 0) << "node " << node << " step " << StepNo;
      ASSERT_EQ(fStore.GetExpanded(node), rec.Expanded) << "step " << StepNo;
    }
    ASSERT_EQ(fStore.SelCount(), static_cast<std::int32_t>(fRef.Selected.size())) << "step " << StepNo;
    ASSERT_EQ(fStore.SelectedItem(), rows.empty() ? 0 : fRef.Focus) << "step " << StepNo;
    // Node by node, the tree order holds every node, hidden ones too.
    std::vector<int> order, chained;
    for (int k : fRef.Nodes.at(0).Kids) fRef.Subtree(k, order);
    // The length bound stops the loop one node past the expected number, so links that form a ring
    // end in a failed comparison and not in an endless loop.
    for (std::int32_t k = fStore.NextInTreeOrder(0); k > 0 && chained.size() <= order.size();
         k = fStore.NextInTreeOrder(k))
      chained.push_back(k);
    ASSERT_EQ(chained, order) << "step " << StepNo;
  }

private:
  std::mt19937 fRandom;
  TXTVNodes fStore;
  TRefTree fRef;
  std::deque<TItem> fItems;
  // Every item gets its own value, so no two siblings compare equal. The store and std::sort must
  // then agree on one order even if they treat ties differently.
  int fNextValue = 0;

  int Pick(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(fRandom); }
  TItem *NewItem() { return &fItems.emplace_back(fNextValue++); }
  // A random live node, or 0 (the root) when AllowRoot and chosen or nothing is live.
  int AnyNode(bool AllowRoot) {
    if (fRef.Nodes.size() == 1 || (AllowRoot && Pick(0, 5) == 0)) return 0;
    auto it = fRef.Nodes.begin();
    // Key 0 is the smallest in the map, so starting from an offset of 1 skips the root.
    std::advance(it, Pick(1, static_cast<int>(fRef.Nodes.size()) - 1));
    return it->first;
  }
  // Puts the node at the end of its parent's children, so it fits only operations that append.
  // Assigning a fresh record also wipes what an earlier node with the same index left behind.
  void Born(int Node, int Parent, TItem *Item) {
    fRef.Nodes[Node] = TRefTree::TNode{Parent, {}, false, Item->Value};
    fRef.Nodes[Parent].Kids.push_back(Node);
  }

  void DoAdd() {
    const int parent = AnyNode(true);
    TItem *item = NewItem();
    Born(fStore.Add(parent, item), parent, item);
  }
  void DoAddNodes() {
    const int parent = AnyNode(true);
    const int count = Pick(1, 6);
    fStore.AddNodes(parent, count, [&](TObject *, std::int32_t Node, std::int32_t, TObject *&Data, bool &) {
      // The node must not be recorded here, as the next call offers the same index again and it
      // would enter Kids twice. If this was the last call, the node is never added.
      if (Pick(0, 3) == 0) return;  // no data: the node is used for the next call
      TItem *item = NewItem();
      Data = item;
      Born(Node, parent, item);
    });
  }
  void DoSetBranch() {
    const int parent = AnyNode(false);
    if (parent == 0) return;
    std::vector<TObject *> list;
    const int count = Pick(0, 5);
    for (int i = 0; i < count; ++i) list.push_back(NewItem());
    TXTIntegerArray nodes;
    fStore.SetBranch(parent, list, nodes);
    auto &kids = fRef.Nodes[parent].Kids;
    // A copy is needed because Unlink shortens the list while the loop below still goes through
    // the old children.
    const std::vector<int> old = kids;
    bool focusFreed = false, focusSelected = false;
    // One of the two loops does the structural work. With 4 old children and a count of 2,
    // children 2 and 3 are freed; with 2 old and a count of 4, none are freed and two are born. A
    // count of 0 empties the branch.
    for (std::size_t i = static_cast<std::size_t>(count); i < old.size(); ++i) {
      fRef.Unlink(old[i]);
      fRef.Free(old[i], focusFreed, focusSelected);
    }
    for (int i = 0; i < count; ++i) {
      if (static_cast<std::size_t>(i) < old.size()) {
        ASSERT_EQ(nodes[static_cast<std::size_t>(i)], old[static_cast<std::size_t>(i)]);
        // The value must follow the new data, or a later DoSort would order the reference by
        // values that the store no longer holds.
        fRef.Nodes[old[static_cast<std::size_t>(i)]].Value = static_cast<TItem *>(list[static_cast<std::size_t>(i)])->Value;
      } else {
        Born(nodes[static_cast<std::size_t>(i)], parent, static_cast<TItem *>(list[static_cast<std::size_t>(i)]));
      }
    }
    // A focus lost in the branch goes to the parent, where DoDelete would choose a row. The parent
    // does not inherit the mark.
    if (focusFreed) fRef.Focus = parent;
  }
  void DoDelete() {
    const int node = AnyNode(false);
    if (node == 0) return;
    // Taken before the delete because the row can't be found once the node is gone. It is -1 when
    // the focused node has no row.
    const int focusRow = fRef.RowOf(fRef.Focus);
    fStore.Delete(node);
    fRef.Unlink(node);
    bool focusFreed = false, focusSelected = false;
    fRef.Free(node, focusFreed, focusSelected);
    if (focusFreed) {
      const auto rows = fRef.Rows();
      if (rows.empty()) {
        fRef.Focus = 0;
      } else {
        // Keeps the row number where possible. With five rows, focus in row 4 and rows 3 and 4
        // deleted, three rows are left and min(4, 2) gives row 2; a focus that had no row goes to
        // row 0.
        fRef.Focus = rows[static_cast<std::size_t>(std::min<int>(focusRow < 0 ? 0 : focusRow, static_cast<int>(rows.size()) - 1))];
        if (focusSelected) fRef.Selected.insert(fRef.Focus);
      }
    }
  }
  void DoExpand() {
    const int node = AnyNode(false);
    if (node == 0) return;
    fStore.Expand(node, false);
    // Set for a node without children as well, so children added later show at once.
    fRef.Nodes[node].Expanded = true;
  }
  void DoCollapse() {
    const int node = AnyNode(false);
    if (node == 0) return;
    // Recorded before the collapse, since the rows about to vanish are the ones whose marks and
    // focus have to be dealt with.
    const std::vector<int> before = fRef.Rows();
    const int row = fRef.RowOf(node);
    fStore.Collapse(node, false);
    auto &rec = fRef.Nodes[node];
    bool focusHidden = false, focusSelected = false;
    if (row >= 0) {
      const int level = fRef.Level(node);
      // The rows that follow with a greater level are exactly the shown descendants; the first row
      // at the same or a smaller level ends the branch.
      for (std::size_t r = static_cast<std::size_t>(row) + 1; r < before.size() && fRef.Level(before[r]) > level; ++r) {
        if (before[r] == fRef.Focus) {
          focusHidden = true;
          focusSelected = fRef.Selected.count(before[r]) > 0;
        }
        fRef.Selected.erase(before[r]);
      }
    }
    // Direct children lose their marks even when they had no row, for instance when the node was
    // already collapsed. Marks on hidden nodes further down stay.
    for (int k : rec.Kids) fRef.Selected.erase(k);
    rec.Expanded = false;
    if (focusHidden) {
      fRef.Focus = node;
      if (focusSelected) fRef.Selected.insert(node);
    }
  }
  void DoDropOn() {
    const int node = AnyNode(false), target = AnyNode(false);
    const bool moveIn = Pick(0, 1) == 0;
    // Three rules are easy to miss: a node is refused on its own parent even when it should go
    // beside it, a target inside the node would make a loop, and a move beside needs rows for both
    // because the rows decide the side. Moving in works for hidden nodes too.
    const bool refused = node == 0 || target == 0 || node == target || fRef.Nodes[node].Parent == target ||
                         fRef.IsAncestor(node, target) ||
                         (!moveIn && (fRef.RowOf(node) < 0 || fRef.RowOf(target) < 0));
    ASSERT_EQ(fStore.DropOn(node, target, moveIn), !refused);
    if (refused) return;
    if (moveIn) {
      fRef.Unlink(node);
      fRef.Nodes[node].Parent = target;
      fRef.Nodes[target].Kids.push_back(node);
      fRef.Nodes[target].Expanded = true;
      // The moved node has a row only if all nodes above the target are expanded. Without a row,
      // neither focus nor selection changes.
      if (fRef.RowOf(node) >= 0) fRef.SingleSelect(node);
      return;
    }
    // Decided before the node is unlinked, because taking it out shifts the rows that the
    // comparison relies on.
    const bool before = fRef.RowOf(target) < fRef.RowOf(node);
    fRef.Unlink(node);
    const int parent = fRef.Nodes[target].Parent;
    auto &kids = fRef.Nodes[parent].Kids;
    auto at = std::find(kids.begin(), kids.end(), target);
    kids.insert(before ? at : at + 1, node);
    fRef.Nodes[node].Parent = parent;
  }
  void DoExchange() {
    const int a = AnyNode(false), b = AnyNode(false);
    const bool refused = a == 0 || b == 0 || a == b || fRef.IsAncestor(a, b) || fRef.IsAncestor(b, a);
    ASSERT_EQ(fStore.Exchange(a, b), !refused);
    if (refused) return;
    const int pa = fRef.Nodes[a].Parent, pb = fRef.Nodes[b].Parent;
    // ka and kb are the same list when a and b are siblings, so -1 holds a's place during the
    // swap. For {8, 7} with a = 7 and b = 8 the steps give {8, -1}, {7, -1}, {7, 8}; writing 7
    // over 8 at once would leave two 7s, and the search could not tell them apart.
    auto &ka = fRef.Nodes[pa].Kids;
    auto &kb = fRef.Nodes[pb].Kids;
    *std::find(ka.begin(), ka.end(), a) = -1;
    *std::find(kb.begin(), kb.end(), b) = a;
    *std::find(ka.begin(), ka.end(), -1) = b;
    fRef.Nodes[a].Parent = pb;
    fRef.Nodes[b].Parent = pa;
  }
  void DoSort() {
    const int node = AnyNode(false);
    if (node == 0) return;
    fStore.SortBranch(node, false, true, [](TObject *A, TObject *B) {
      return static_cast<TItem *>(A)->Value - static_cast<TItem *>(B)->Value;
    });
    auto &kids = fRef.Nodes[node].Kids;
    std::sort(kids.begin(), kids.end(), [&](int A, int B) { return fRef.Nodes[A].Value < fRef.Nodes[B].Value; });
  }
  void DoSelect() {
    const std::vector<int> rows = fRef.Rows();
    if (rows.empty()) return;
    const int row = Pick(0, static_cast<int>(rows.size()) - 1);
    const int node = rows[static_cast<std::size_t>(row)];
    switch (Pick(0, 2)) {
      case 0:
        fStore.SelectItemInRow(row, xtssSelect, 0);
        fRef.SingleSelect(node);
        break;
      case 1:
        fStore.SelectItemInRow(row, xtssSelect, ssCtrl);
        // erase answers 0 when the node was not marked, which turns the pair into a toggle. The
        // focus moves to the node either way.
        if (!fRef.Selected.erase(node)) fRef.Selected.insert(node);
        fRef.Focus = node;
        break;
      default: {
        const int any = AnyNode(false);
        const bool on = Pick(0, 1) == 0;
        // The node may be hidden, so this is what brings marks without a row into the run. It
        // moves no focus.
        fStore.SetSelected(any, on);
        if (any != 0) {
          if (on)
            fRef.Selected.insert(any);
          else
            fRef.Selected.erase(any);
        }
      }
    }
  }
};

TEST(XTVNodesModelTest, RandomOperationsMatchAPlainReferenceTree) {
  // The fixed seed repeats the same sequence of operations on each run with the same library, so a
  // failure at a given step can be reproduced.
  TModelRun run(20261229);
  for (int step = 1; step <= 100000; ++step) {
    run.Step();
    // A failed ASSERT in a helper returns from that helper alone. Without this test the run would
    // go on with a reference that was left half updated.
    if (::testing::Test::HasFatalFailure()) FAIL() << "at step " << step;
    // A full comparison walks the whole tree, so it is made once per 100 steps. A mismatch
    // reported at step 300 may come from any step since 201.
    if (step % 100 == 0) {
      run.Check(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A store walked from a node between batches of new nodes, with sizes on both
// sides of the steps at which its rows and its walking order grow: the walk
// visits every node once in tree order (parents before their children),
// forwards and backwards from the node after the start, and the rows follow.
TEST(XTVNodesTest, WalksFromANodeFollowTheTreeOrderAsTheStoreGrows) {
  const int sizes[] = {1, 63, 64, 65, 95, 96, 97, 143, 144, 145, 1025};
  for (const int size : sizes) {
    SCOPED_TRACE(size);
    TItems items;
    TXTVNodes n;
    std::vector<std::int32_t> order;  // tree order
    std::vector<std::int32_t> parents;
    // The batch sizes go round 1, 2, 3, 4, 5, so the walks take place at 1, 3, 6, 10, 15, 16 nodes
    // and so on. Each batch makes the store bring its walking order up to date from a different
    // point.
    for (int v = 0, batch = 1; v < size; batch = batch % 5 + 1) {
      for (int k = 0; k < batch && v < size; ++k, ++v) {
        // Every fourth node becomes a child: 0, 1 and 2 are top nodes and 3 goes under 2.
        if (v % 4 == 3 && !parents.empty()) {
          // A child at the end of the last top node's branch.
          const std::int32_t parent = parents.back();
          const std::int32_t node = n.Add(parent, items.New(v));
          auto at = std::find(order.begin(), order.end(), parent) + 1;
          while (at != order.end() && n.ParentOf(*at, 1) == parent) ++at;
          order.insert(at, node);
        } else {
          const std::int32_t node = n.Add(0, items.New(v));
          // With all top nodes expanded no node is hidden, so the rows must equal the tree order
          // and one list serves for both checks.
          n.SetExpanded(node, true);
          parents.push_back(node);
          order.push_back(node);
        }
      }
      std::vector<std::int32_t> forward, backward;
      n.ForEachFrom(order.front(), false, true,
                    [&](TObject *, std::int32_t Node, TObject *, bool &) { forward.push_back(Node); });
      n.ForEachFrom(order.back(), true, true,
                    [&](TObject *, std::int32_t Node, TObject *, bool &) { backward.push_back(Node); });
      // The walk starts behind the first node and wraps, so the first node comes last. With a
      // single node the wrap leads straight back to it, and it is still visited once.
      std::vector<std::int32_t> want(order.begin() + 1, order.end());
      want.push_back(order.front());
      ASSERT_EQ(forward, want) << v;
      std::vector<std::int32_t> chained;
      for (std::int32_t k = n.NextInTreeOrder(0); k > 0; k = n.NextInTreeOrder(k)) chained.push_back(k);
      ASSERT_EQ(chained, order) << v;
      // The mirror image: from the node before the last one up to the top, then round to the last.
      want.assign(order.rbegin() + 1, order.rend());
      want.push_back(order.back());
      ASSERT_EQ(backward, want) << v;
      ASSERT_EQ(Rows(n), order) << v;
    }
  }
}

// A walk visits the tree as it stood when the walk began: nodes its callback
// deletes are skipped, nodes it adds wait for the next walk, and a walk made
// from inside the callback, like any walk after it, sees the tree as it is.
TEST(XTVNodesTest, AWalkWhoseCallbackChangesTheTreeKeepsItsOwnOrderAndTheNextWalkSeesTheChange) {
  struct TCase {
    const char *Name;
    // What the callback does when it reaches a1, in this order; a nested walk therefore already
    // misses the node just deleted.
    bool Delete, Add, Nested;
  } cases[] = {
      {"unchanged, twice", false, false, false},
      {"a node ahead deleted", true, false, false},
      {"a node added", false, true, false},
      {"a walk inside the walk", false, false, true},
      {"a node deleted and a walk inside the walk", true, false, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TXTVNodes n;
    const std::int32_t a = n.Add(0, nullptr), b = n.Add(0, nullptr), c1 = n.Add(0, nullptr);
    const std::int32_t a1 = n.Add(a, nullptr), b1 = n.Add(b, nullptr);
    std::vector<std::int32_t> seen, inner;
    std::int32_t added = 0;
    auto record = [&](TObject *, std::int32_t Node, TObject *, bool &) { seen.push_back(Node); };
    n.ForEachFrom(0, false, false, [&](TObject *, std::int32_t Node, TObject *, bool &) {
      seen.push_back(Node);
      if (Node != a1) return;
      if (c.Delete) n.Delete(b1);
      if (c.Add) added = n.Add(a, nullptr);
      if (c.Nested)
        n.ForEachFrom(0, false, false, [&](TObject *, std::int32_t M, TObject *, bool &) { inner.push_back(M); });
    });
    std::vector<std::int32_t> want{a, a1, b, b1, c1};
    // Deleting b1 happens while it is still ahead of the walk, so it has to be skipped although it
    // was in the order when the walk began.
    if (c.Delete) want.erase(std::find(want.begin(), want.end(), b1));
    EXPECT_EQ(seen, want);
    // The added node is a's last child and belongs behind a1, at position 2. It joins the
    // expectation only after seen was compared, because the walk during which it was added must
    // not visit it.
    if (c.Add) want.insert(want.begin() + 2, added);
    if (c.Nested) {
      EXPECT_EQ(inner, want);
    }
    seen.clear();
    n.ForEachFrom(0, false, false, record);
    EXPECT_EQ(seen, want) << "the next walk";
    seen.clear();
    EXPECT_EQ(n.ForEachFrom(c1, true, false, [&](TObject *, std::int32_t Node, TObject *, bool &Stop) {
      seen.push_back(Node);
      Stop = Node == a;
    }), a);
    std::vector<std::int32_t> back(want.rbegin(), want.rend());
    // The + 1 takes a itself into the expected range, as the node at which a callback stops has
    // already been visited.
    EXPECT_EQ(seen, std::vector<std::int32_t>(back.begin(), std::find(back.begin(), back.end(), a) + 1));
  }
}

}  // namespace

