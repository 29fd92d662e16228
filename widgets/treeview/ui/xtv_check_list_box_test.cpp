// The check list box: lines as a string list with objects, checks by line and
// by object, moving lines with their checks, dragging them by hand, and the
// list-index errors.

#include "widgets/treeview/ui/xtv_check_list_box.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Box is a widget, so a QApplication must exist before the fixture is constructed. Objects is
// declared before Box and is therefore destroyed after it, which keeps the lines' unowned objects
// alive as long as the box.
class CheckListBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      Objects.push_back(std::make_unique<TObject>());
      Box.AddItem(u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i)), Objects.back().get());
    }
  }
  TObject *O(int i) { return Objects[static_cast<std::size_t>(i)].get(); }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> r;
    for (int i = 0; i < Box.Count(); ++i) r.push_back(Box.Items().Get(i));
    return r;
  }
  // The lines' order is the order of their nodes on screen.
  std::vector<TObject *> Shown() {
    std::vector<TObject *> r;
    // Reads the nodes' own data, not the lines, so comparing it beside Texts shows that both
    // orders agree.
    Box.Nodes().ForEachVisible([&r](TObject *, std::int32_t, TObject *D, bool &) { r.push_back(D); });
    return r;
  }
  std::vector<std::unique_ptr<TObject>> Objects;
  TXTVCheckListBox Box;
};

TEST_F(CheckListBoxTest, ChecksComeBackAsTheObjectsOfTheCheckedLinesInLineOrder) {
  // With a null argument the list is new and belongs to the caller, hence the unique_ptr.
  std::unique_ptr<std::vector<TObject *>> fresh(Box.GetChecks(nullptr));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->empty());
  Box.SetAllChecks(true);
  // Starts with an entry to show that the old contents go: otherwise O(2) would come back twice.
  std::vector<TObject *> given{O(2)};
  EXPECT_EQ(*Box.GetChecks(&given), (std::vector<TObject *>{O(0), O(1), O(2), O(3)}));
  // Given as 3, 1 and returned as 1, 3, since the result follows the lines and not the request.
  Box.SetChecks({O(3), O(1)});
  EXPECT_EQ(*Box.GetChecks(&given), (std::vector<TObject *>{O(1), O(3)}));
  EXPECT_TRUE(Box.GetItemCheck(1));
  EXPECT_FALSE(Box.GetItemCheck(2));
  EXPECT_FALSE(Box.GetItemCheck(9));
  Box.SetCheckBox(0, false);
  EXPECT_FALSE(Box.GetCheckBox(0));
  EXPECT_TRUE(Box.GetCheckBox(1));
}

TEST_F(CheckListBoxTest, MovingALineKeepsItsCheckAndSelectsIt) {
  Box.SetItemCheck(0, true);
  Box.MoveItemTo(0, 3);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"line 1", u"line 2", u"line 3", u"line 0"}));
  EXPECT_EQ(Shown(), (std::vector<TObject *>{O(1), O(2), O(3), O(0)}));
  EXPECT_TRUE(Box.GetItemCheck(3));
  EXPECT_FALSE(Box.GetItemCheck(0));
  EXPECT_EQ(Box.ItemIndex(), 3);
  Box.MoveItemUp();
  EXPECT_EQ(Shown(), (std::vector<TObject *>{O(1), O(2), O(0), O(3)}));
  EXPECT_EQ(Box.ItemIndex(), 2);
  Box.MoveItemTo(2, 0);
  EXPECT_EQ(Shown(), (std::vector<TObject *>{O(0), O(1), O(2), O(3)}));
  EXPECT_TRUE(Box.GetItemCheck(0));
  // The line is already first, so nothing moves and it stays selected.
  Box.MoveItemUp();
  EXPECT_EQ(Box.ItemIndex(), 0);
  // Lines inserted and deleted keep the nodes in line order.
  Box.Items().InsertObject(1, u"new", nullptr);
  Box.Items().Delete(3);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"line 0", u"new", u"line 1", u"line 3"}));
  // The lookup from node to line must rebuild the map that the insert and delete made stale.
  EXPECT_EQ(Box.Items().IndexOfTreeItem(Box.Items().TreeItemOfIndex(3)), 3);
  Box.SetItemIndex(7);
  EXPECT_EQ(Box.ItemIndex(), -1);
}

TEST_F(CheckListBoxTest, LinesAreDraggedOnlyWhenSortedByHandAndNotOntoThemselves) {
  Box.SetItemIndex(0);
  const std::int32_t first = Box.Items().TreeItemOfIndex(0), last = Box.Items().TreeItemOfIndex(3);
  EXPECT_FALSE(Box.CanDropLine(true, last));
  Box.SetManualSort(true);
  EXPECT_TRUE(Box.AutoDrag);
  EXPECT_FALSE(Box.CanDropLine(true, first));
  EXPECT_FALSE(Box.CanDropLine(false, last));
  // No node has index 0, so this stands for a drag over no line.
  EXPECT_FALSE(Box.CanDropLine(true, 0));
  ASSERT_TRUE(Box.CanDropLine(true, last));
  Box.DropLine(last);
  EXPECT_EQ(Shown(), (std::vector<TObject *>{O(1), O(2), O(3), O(0)}));
  Box.SetManualSort(false);
  EXPECT_TRUE(Box.AutoDrag);
}

TEST_F(CheckListBoxTest, IndexesOutOfRangeGiveAnEmptyTextOrTheListIndexError) {
  EXPECT_EQ(Box.Items().Get(4), u"");
  EXPECT_EQ(Box.Items().Get(-1), u"");
  // With four lines, 4 is the first index past the end.
  for (int bad : {4, -1}) {
    // Caught by hand and not with EXPECT_THROW, because the message is checked too.
    try {
      Box.Items().GetObject(bad);
      FAIL() << "no error for " << bad;
    } catch (const EListError &e) {
      EXPECT_EQ(e.Message(), u"List index out of bounds (" + std::u16string(bad < 0 ? u"-1" : u"4") + u")");
    }
  }
  EXPECT_THROW(Box.MoveItemTo(0, 4), EListError);
  EXPECT_THROW(Box.Items().InsertObject(-1, u"x", nullptr), EListError);
  EXPECT_THROW(Box.SetItemCheck(4, true), EListError);
  Box.Clear();
  EXPECT_EQ(Box.Count(), 0);
  // On an empty box the count is tested first, so this answers false where the lines themselves
  // would raise.
  EXPECT_FALSE(Box.GetCheckBox(0));
  EXPECT_EQ(Box.Nodes().VisibleCount(), 0);
}

}  // namespace
