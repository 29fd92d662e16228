/*
 * Checks that a keeper's snapshot survives a fill: focus, selection, expanded threads, group rows
 * and the scroll position. Each test builds a small list, saves, refills or switches the holder,
 * then disturbs the state by hand so that what is found after Restore can only have come from
 * Restore. Nodes are looked up again after each fill, because node numbers from before it name
 * replaced rows. The scrolling tests use a host and view of their own whose top row can be set.
 */
#include "msglist/model/ml_selection_keeper.h"

#include "msglist/model/ml_test_support.h"

namespace {

// Adds lookups by message to the base fixture; they go through the root's table, so they answer
// for the rows of the latest fill.
class SelectionKeeperTest : public MsgListModelBase {
protected:
  std::int32_t NodeOf(TMailMessage *M) {
    TMsgListItem *row = Root->FindMessage64(MsgListKey(M));
    return row ? row->Node : 0;
  }
  bool Selected(TMailMessage *M) { return Host.Nodes_.GetSelected(NodeOf(M)); }
  TMailMessage *FocusedMsg() {
    auto *row = dynamic_cast<TMsgListItem *>(Host.Nodes_.SelectedData());
    return row ? row->GetMessage() : nullptr;
  }
  // Holder first, root second: the root is told of a deletion that the list already shows, through
  // a table keyed by the same message key the rows are found by.
  void Delete(TMailMessage *M) {
    Holder.Remove(M);
    T64HashTable T;
    T.Add(M, MsgListKey(M));
    Root->MessagesDeleted(T);
  }
};

TEST_F(SelectionKeeperTest, ARefillKeepsFocusAndSelectionAndSkipsADeletedSelectedMessage) {
  std::vector<TMailMessage *> m;
  for (int i = 0; i < 5; ++i) {
    m.push_back(Msg(i + 1, u"s" + std::u16string(1, static_cast<char16_t>(u'a' + i)), 46000 + i));
    Holder.Add(m.back());
  }
  // Three rows are selected together below, which needs multiple selection.
  Host.Nodes_.SetMultiSelect(true);
  Make(0, {5});
  Host.View_.SetSelectedEx(NodeOf(m[2]), true, false);
  for (int i : {1, 2, 3}) Host.Nodes_.SetSelected(NodeOf(m[static_cast<std::size_t>(i)]), true);
  // This fill keeps focus and selection by itself, with no keeper in the test; the later fills
  // pass false and leave that to K.
  Root->FillItems(true, false);
  EXPECT_EQ(FocusedMsg(), m[2]);
  EXPECT_TRUE(Selected(m[1]) && Selected(m[2]) && Selected(m[3]));
  EXPECT_FALSE(Selected(m[0]) || Selected(m[4]));

  // Saved with m[2] selected, then m[2] goes before the restore.
  TMsgListSelectionKeeper K;
  K.Save(*Root);
  // The deleted message was both focused and selected, so the snapshot now holds a key that finds
  // no row in two places.
  Delete(m[2]);
  Root->FillItems(false, false);
  Host.Nodes_.UnselectAll();
  K.Restore(*Root);
  EXPECT_TRUE(Selected(m[1]));
  EXPECT_TRUE(Selected(m[3]));
  // Three rows were saved as selected and one is gone; the count of two also shows that no other
  // row was selected in its place.
  EXPECT_EQ(Host.Nodes_.SelCount(), 2);
}

TEST_F(SelectionKeeperTest, ARestoreOverAnotherHolderChangesNothing) {
  TMailMessage *a = Msg(1, u"a", 46000);
  Holder.Add(a);
  Make(0, {5});
  Host.View_.SetSelectedEx(NodeOf(a), true, false);
  Host.Nodes_.SetSelected(NodeOf(a), true);
  TMsgListSelectionKeeper K;
  K.Save(*Root);
  EXPECT_EQ(K.StoredHolder(), &Holder);
  EXPECT_EQ(K.Focused(), MsgListKey(a));

  // The second holder shows the same record, so its key could still be found. Only the comparison
  // of holders keeps Restore from selecting it.
  TListHolder other;
  other.Add(a);
  Root->SetHolder(&other);
  Host.Nodes_.UnselectAll();
  // Read after the switch of holder, so that the comparison below measures Restore alone.
  const std::int32_t focused = Host.View_.Focused;
  K.Restore(*Root);
  EXPECT_EQ(Host.Nodes_.SelCount(), 0);
  EXPECT_EQ(Host.View_.Focused, focused);
  // The root must let go of the local holder before it is destroyed at the end of the test.
  Root->SetHolder(nullptr);
}

TEST_F(SelectionKeeperTest, ASelectedMessageInACollapsedThreadBecomesVisibleAndExpandedThreadsStayOpen) {
  TMailMessage *p = Msg(1, u"p", 46000, "<p@x>");
  TMailMessage *c = Msg(2, u"Re: p", 46000.1, "<c@x>", "<p@x>");
  TMailMessage *q = Msg(3, u"q", 46000.2, "<q@x>");
  TMailMessage *d = Msg(4, u"Re: q", 46000.3, "<d@x>", "<q@x>");
  for (TMailMessage *M : {p, c, q, d}) Holder.Add(M);
  Host.Nodes_.SetMultiSelect(true);
  Make(1, {5});
  ASSERT_GT(NodeOf(c), 0);
  ASSERT_NE(Host.Nodes_.ParentOf(NodeOf(c), 0), 0) << Tree();
  // Of the two threads only q is open when the snapshot is taken, while a reply is selected in
  // both.
  Host.Nodes_.SetExpanded(NodeOf(q), true);
  Host.Nodes_.SetSelected(NodeOf(c), true);
  Host.Nodes_.SetSelected(NodeOf(d), true);

  TMsgListSelectionKeeper K;
  K.Save(*Root);
  EXPECT_EQ(K.MsgsExpanded().count(MsgListKey(q)), 1u);
  Root->FillItems(false, false);
  EXPECT_FALSE(Host.Nodes_.GetExpanded(NodeOf(p))) << "a fill starts with the threads collapsed";
  K.Restore(*Root);
  // p was not saved as expanded: it opens because its reply c was selected and every ancestor of a
  // selected row is expanded.
  EXPECT_TRUE(Host.Nodes_.GetExpanded(NodeOf(p)));
  EXPECT_TRUE(Host.Nodes_.GetVisible(NodeOf(c)));
  EXPECT_TRUE(Selected(c));
  EXPECT_TRUE(Host.Nodes_.GetExpanded(NodeOf(q)));
  EXPECT_TRUE(Selected(d));
}

TEST_F(SelectionKeeperTest, GroupRowsAreKeptByTheirNames) {
  Holder.Add(Msg(1, u"today", Now));
  Holder.Add(Msg(2, u"old", Now - 400));
  Host.Nodes_.SetMultiSelect(true);
  Make(0, {5}, true);
  std::int32_t group = 0;
  std::string name;
  Host.Nodes_.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
    auto *row = dynamic_cast<TMsgListItem *>(Data);
    // The first row with a name but no message is taken as the group row, and the walk stops
    // there.
    if (row && !row->GetMessage() && !row->DName().empty()) {
      group = Node;
      name = row->DName();
      Stop = true;
    }
  });
  ASSERT_GT(group, 0) << Tree();
  Host.View_.SetSelectedEx(group, true, false);
  Host.Nodes_.SetSelected(group, true);
  TMsgListSelectionKeeper K;
  K.Save(*Root);
  EXPECT_EQ(K.FocusedNonMsg(), name);
  ASSERT_EQ(K.NonMsgs(), std::vector<std::string>{name});
  Root->FillItems(false, false);
  Host.Nodes_.UnselectAll();
  K.Restore(*Root);
  // The group's node may have changed in the fill, so its name is resolved again before the
  // checks.
  const std::int32_t now = Root->DNameGetNode(name);
  EXPECT_TRUE(Host.Nodes_.GetSelected(now));
  EXPECT_EQ(Host.View_.Focused, now);
}

// A view that scrolls: its top row is what SetTopRow set.
class TScrollingView : public TFakeListView {
public:
  std::int32_t TopRow() override { return Top; }
  void SetTopRow(std::int32_t Row) override { Top = Row; }
  std::int32_t Top = 0;
};
class TScrollingHost : public TFakeRootHost {
public:
  // The inherited nodes serve the scrolling view too, so row indexes and nodes agree between host
  // and view.
  TScrollingHost() { View_.Nodes = &Nodes_; }
  IMsgListView *View() override { return &View_; }
  TScrollingView View_;
};

TEST_F(SelectionKeeperTest, TheTopRowStaysOnItsMessageAndAHiddenOneIsBroughtOut) {
  TMailMessage *p = Msg(1, u"p", 46000, "<p@x>");
  TMailMessage *c = Msg(2, u"Re: p", 46000.1, "<c@x>", "<p@x>");
  TMailMessage *q = Msg(3, u"q", 46000.2, "<q@x>");
  for (TMailMessage *M : {p, c, q}) Holder.Add(M);
  TScrollingHost host;
  auto root = CreateMsgListRoot(1, &host);
  root->SetSorting({5});
  root->SetHolder(&Holder);
  const std::int32_t pNode = root->FindMessage64(MsgListKey(p))->Node;
  host.Nodes_.SetExpanded(pNode, true);
  const std::int32_t cNode = root->FindMessage64(MsgListKey(c))->Node;
  host.View_.Top = host.Nodes_.VisibleIndex(cNode);
  // The top row must be past 0, or Save would record a list at its top and the message key would
  // not be used.
  ASSERT_GT(host.View_.Top, 0);

  TMsgListSelectionKeeper K;
  K.Save(*root);
  EXPECT_EQ(K.TopMsg(), MsgListKey(c));
  // The fill collapses p and hides c, so Restore has to open the thread before it can scroll to c.
  root->FillItems(false, false);
  host.View_.Top = 0;
  K.Restore(*root);
  const std::int32_t now = root->FindMessage64(MsgListKey(c))->Node;
  EXPECT_TRUE(host.Nodes_.GetVisible(now));
  EXPECT_EQ(host.View_.Top, host.Nodes_.VisibleIndex(now));
  EXPECT_EQ(host.Nodes_.GetVisibleItem(host.View_.Top), now);
  root->SetHolder(nullptr);
}

// A list scrolled to its top stays there through a fill that brings
// messages sorting before its first row (mail that arrived while it was
// shown): they are in view, not above it.
TEST_F(SelectionKeeperTest, AListAtItsTopStaysThereWhenNewMessagesSortFirst) {
  TMailMessage *a = Msg(1, u"a", 46000, "<a@x>");
  TMailMessage *b = Msg(2, u"b", 46000.1, "<b@x>");
  for (TMailMessage *M : {a, b}) Holder.Add(M);
  TScrollingHost host;
  auto root = CreateMsgListRoot(0, &host);
  root->SetSorting({5});
  root->SetHolder(&Holder);
  host.View_.Top = 0;
  TMsgListSelectionKeeper K;
  K.Save(*root);
  EXPECT_TRUE(K.AtTop());
  // One earlier and one later than both: whichever way the list sorts, one of them comes first.
  Holder.Add(Msg(3, u"earlier", 45999, "<e@x>"));
  Holder.Add(Msg(4, u"later", 46001, "<l@x>"));
  root->FillItems(false, false);
  ASSERT_NE(host.Nodes_.GetVisibleItem(0), root->FindMessage64(MsgListKey(a))->Node);
  // Any value but 0 would do: it shows that the 0 checked below was set by Restore.
  host.View_.Top = 3;
  K.Restore(*root);
  EXPECT_EQ(host.View_.Top, 0);
  root->SetHolder(nullptr);
}

}  // namespace
