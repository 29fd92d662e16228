// The check-mark walkers: every visited node, or only the listed data with
// the walk stopping at the last of them; both through the check events.

#include "widgets/treeview/xtv_checkers.h"

#include <gtest/gtest.h>

namespace {

struct TCheckTree {
  TXTVNodes Nodes;
  TObject Data[5];
  std::int32_t Node[5];
  int Events = 0;
  TCheckTree() {
    // 0 (1, 2), 3, 4
    Node[0] = Nodes.Add(0, &Data[0]);
    Node[1] = Nodes.Add(Node[0], &Data[1]);
    Node[2] = Nodes.Add(Node[0], &Data[2]);
    Node[3] = Nodes.Add(0, &Data[3]);
    Node[4] = Nodes.Add(0, &Data[4]);
    for (std::int32_t n : Node) Nodes.SetCheckbox(n, true);
    Nodes.OnItemCheck = [this](TObject *, std::int32_t, TObject *, bool, bool &) { ++Events; };
  }
};

TEST(XTVCheckersTest, TheCheckerMarksEveryVisitedNode) {
  TCheckTree t;
  TXTVChecker checker(true);
  t.Nodes.ForEach(checker.Proc());
  for (std::int32_t n : t.Node) EXPECT_TRUE(t.Nodes.GetChecked(n));
  EXPECT_EQ(t.Events, 5);
  TXTVChecker off(false);
  t.Nodes.ForEach(off.Proc());
  for (std::int32_t n : t.Node) EXPECT_FALSE(t.Nodes.GetChecked(n));
}

TEST(XTVCheckersTest, TheTreeCheckerMarksOnlyTheListedDataAndStopsAtTheLast) {
  TCheckTree t;
  TXTreeChecker checker(t.Nodes, true, {&t.Data[3], &t.Data[1]});
  int visits = 0;
  const TXTVEnumProc check = checker.Proc();
  t.Nodes.ForEach([&](TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop) {
    ++visits;
    check(Sender, Node, Data, Stop);
  });
  EXPECT_EQ(visits, 4);  // node 4 is never visited
  EXPECT_TRUE(checker.Hash.empty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.Nodes.GetChecked(t.Node[i]), i == 1 || i == 3) << i;
  EXPECT_EQ(t.Events, 2);
  // Data not in the tree leaves the walk running to the end and marks nothing more.
  TObject stranger;
  TXTreeChecker missing(t.Nodes, false, {&stranger, &t.Data[1]});
  t.Nodes.ForEach(missing.Proc());
  EXPECT_FALSE(t.Nodes.GetChecked(t.Node[1]));
  EXPECT_TRUE(t.Nodes.GetChecked(t.Node[3]));
  EXPECT_EQ(missing.Hash.size(), 1u);
}

}  // namespace
