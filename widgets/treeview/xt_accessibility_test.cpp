// The accessibility object over the control's core: names with the
// children's suffix, roles, states with and without the focus, places,
// navigation at the ends, hit tests and selection requests.

#include "widgets/treeview/xt_accessibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "widgets/treeview/xtv_view_core.h"
#include "tests/support/recording_canvas.h"

namespace {

// Tests set the focus and showing flags directly; the control can always take the focus.
struct THost : TXTAccHost {
  bool Focus = false, Showing = true;
  bool HasFocus() override { return Focus; }
  bool IsShowing() override { return Showing; }
  bool CanFocus() override { return true; }
};

// Inbox (Sub), an empty row, Outbox; 16-pixel rows under no header.
struct TAccFixture {
  // Declaration order matters: Core is built on Fixed, and Acc takes the addresses of Core and
  // Host.
  TFixedTextMeasurer Fixed;
  TXTreeViewCore Core{Fixed};
  THost Host;
  TXTCustomAccObject Acc{&Core, &Host};
  TDataContainer Rows[4];
  std::int32_t Inbox, Sub, Empty, Outbox;
  TAccFixture() {
    Core.Columns()->Add(1, 100);
    Core.SetClientSize(200, 300);
    const char16_t *texts[] = {u"Inbox", u"Sub", u"", u"Outbox"};
    // The text is stored under id 1, the id of the column added above, which is where the column
    // finds it.
    for (int i = 0; i < 4; ++i) Rows[i].SetWStr(1, texts[i]);
    TXTVNodes &n = *Core.Nodes();
    Inbox = n.Add(0, &Rows[0]);
    Sub = n.Add(Inbox, &Rows[1]);
    Empty = n.Add(0, &Rows[2]);
    Outbox = n.Add(0, &Rows[3]);
    Core.RecalcView();
  }
};

TEST(AccObject, NamesAndRoles) {
  TAccFixture f;
  EXPECT_EQ(f.Acc.Name(f.Inbox), u"Inbox, has children, collapsed");
  f.Core.Nodes()->Expand(f.Inbox, false);
  EXPECT_EQ(f.Acc.Name(f.Inbox), u"Inbox, has children, expanded");
  EXPECT_EQ(f.Acc.Name(f.Sub), u"Sub");
  EXPECT_EQ(f.Acc.Name(f.Empty), u"");
  // Even with a child, a row without text gets no suffix.
  f.Core.Nodes()->Add(f.Empty, nullptr);
  EXPECT_EQ(f.Acc.Name(f.Empty), u"");
  f.Core.Columns()->SetWStr(xtvColumnNameId + 1, u"Name");
  EXPECT_EQ(f.Acc.Name(-1), u"Name");
  EXPECT_EQ(f.Acc.Role(0), xarList);
  EXPECT_EQ(f.Acc.Role(f.Inbox), xarListItem);
  EXPECT_EQ(f.Acc.Role(-1), xarColumn);
  // Inbox is expanded by now, so the rows are Inbox, Sub, Empty and Outbox; the child added under
  // Empty is in a collapsed branch and is not counted.
  EXPECT_EQ(f.Acc.ChildCount(), 4);
}

TEST(AccObject, StatesAreReportedWithAndWithoutTheFocus) {
  TAccFixture f;
  TXTVNodes &n = *f.Core.Nodes();
  // Row 0 is Inbox, which becomes both focused and selected.
  n.SelectItemInRow(0, xtssSelect, 0);
  const std::uint32_t row = xasFocusable | xasSelectable | xasMultiSelectable | xasExtSelectable;
  for (bool focus : {false, true}) {
    f.Host.Focus = focus;
    EXPECT_EQ(f.Acc.State(f.Inbox), row | xasFocused | xasSelected) << focus;
    EXPECT_EQ(f.Acc.State(f.Outbox), row) << focus;
  }
  // Sub is live but inside the collapsed Inbox, so it has no row; 9999 is no node at all and gets
  // no state.
  EXPECT_EQ(f.Acc.State(f.Sub), xasInvisible);
  EXPECT_EQ(f.Acc.State(9999), std::nullopt);
  // The host still has the focus from the last pass of the loop, which gives the control its
  // selected bit.
  EXPECT_EQ(f.Acc.State(0), xasFocusable | xasSelected | xasMultiSelectable | xasExtSelectable);
  // Focus and selection only while the control has the focus.
  EXPECT_EQ(f.Acc.Focus(), f.Inbox);
  EXPECT_EQ(f.Acc.Selection(), f.Inbox);
  f.Host.Focus = false;
  EXPECT_EQ(f.Acc.Focus(), std::nullopt);
  EXPECT_EQ(f.Acc.Selection(), std::nullopt);
  f.Core.SetOptions(f.Core.Options() & ~xtoMultiSelect);
  f.Host.Showing = false;
  f.Host.Focus = false;
  EXPECT_EQ(f.Acc.State(0), xasFocusable | xasInvisible);
  // A row below the rows in view is off screen.
  f.Core.SetClientSize(200, 20);
  // At 16 pixels a row, a height of 20 shows at most part of two rows, and Outbox is the third.
  EXPECT_EQ(*f.Acc.State(f.Outbox) & xasOffscreen, xasOffscreen);
}

// Inbox is collapsed, so the rows are Inbox, Empty, Outbox, and Sub is skipped when stepping.
TEST(AccObject, NavigationStopsAtTheEnds) {
  TAccFixture f;
  EXPECT_EQ(f.Acc.Navigate(xandNext, f.Inbox), f.Empty);
  EXPECT_EQ(f.Acc.Navigate(xandDown, f.Empty), f.Outbox);
  EXPECT_EQ(f.Acc.Navigate(xandPrevious, f.Empty), f.Inbox);
  EXPECT_EQ(f.Acc.Navigate(xandNext, f.Outbox), std::nullopt);
  EXPECT_EQ(f.Acc.Navigate(xandUp, f.Inbox), std::nullopt);
  // Starting from the last row still gives the first row of the list, not a child of Outbox.
  EXPECT_EQ(f.Acc.Navigate(xandFirstChild, f.Outbox), f.Inbox);
  EXPECT_EQ(f.Acc.Navigate(xandLastChild, f.Inbox), f.Outbox);
  EXPECT_EQ(f.Acc.Navigate(xandFirstChild, 0), std::nullopt);
  EXPECT_EQ(f.Acc.Navigate(xandNext, f.Sub), std::nullopt);  // no row
  // 3 is none of the handled directions.
  EXPECT_EQ(f.Acc.Navigate(3, f.Inbox), std::nullopt);
}

TEST(AccObject, PlacesAndHitTests) {
  TAccFixture f;
  f.Core.SetShowHeader(true);
  f.Core.RecalcView();
  const int header = f.Core.HeaderHeight();
  ASSERT_GT(header, 0);
  EXPECT_EQ(f.Acc.Location(0), (TRect{0, 0, 200, 300}));
  const TRect row = *f.Acc.Location(f.Empty);
  // One row lies above Empty, so its top is the header's height plus the height of that row.
  EXPECT_EQ(row.Top, header + f.Core.Nodes()->MultiHeight(0, 1));
  // The row spans the client width of 200, although the only column was added with 100.
  EXPECT_EQ(row.Width(), 200);
  EXPECT_EQ(f.Acc.Location(-1)->Top, 0);
  EXPECT_EQ(f.Acc.Location(-1)->Bottom, header);
  // The rectangle is present but empty, because Sub is live without being in view.
  EXPECT_TRUE(f.Acc.Location(f.Sub)->IsEmpty());
  EXPECT_EQ(f.Acc.HitTest(5, row.Top + 2), f.Empty);
  // A point in the header gives the id of column 0.
  EXPECT_EQ(f.Acc.HitTest(5, 2), -1);
  // Below the last row but inside the client area the hit is the control itself; a point outside,
  // as in the next check, gives nothing.
  EXPECT_EQ(f.Acc.HitTest(5, 290), 0);
  EXPECT_EQ(f.Acc.HitTest(-1, 5), std::nullopt);
}

TEST(AccObject, SelectRequests) {
  struct TCase {
    bool Multi;
    std::uint32_t Flags;
    // Pointers to members, because the node ids exist only once each case has built its own
    // fixture.
    std::vector<std::int32_t TAccFixture::*> Selected;
  } cases[] = {
      {false, xasfTakeFocus | xasfAddSelection, {&TAccFixture::Outbox}},
      {true, xasfTakeFocus | xasfAddSelection, {&TAccFixture::Inbox, &TAccFixture::Outbox}},
      {true, xasfTakeFocus | xasfExtendSelection, {&TAccFixture::Inbox, &TAccFixture::Empty, &TAccFixture::Outbox}},
      {true, xasfRemoveSelection, {}},
      {true, 0, {&TAccFixture::Inbox}},
  };
  for (const TCase &c : cases) {
    TAccFixture f;
    TXTVNodes &n = *f.Core.Nodes();
    // The nodes and the core's options each carry the multiple selection setting, so a case
    // without it must change both.
    n.SetMultiSelect(c.Multi);
    if (!c.Multi) f.Core.SetOptions(f.Core.Options() & ~xtoMultiSelect);
    // Every case starts with Inbox selected. Extending to Outbox then takes in all three rows,
    // adding leaves Empty out, and flags of 0 only make the node visible, so Inbox alone stays
    // selected.
    n.SelectItemInRow(0, xtssSelect, 0);
    const std::int32_t target = c.Flags == xasfRemoveSelection ? f.Inbox : f.Outbox;
    EXPECT_TRUE(f.Acc.Select(c.Flags, target));
    std::vector<std::int32_t> selected;
    for (std::int32_t node : {f.Inbox, f.Empty, f.Outbox})
      if (n.GetSelected(node)) selected.push_back(node);
    std::vector<std::int32_t> expected;
    for (auto member : c.Selected) expected.push_back(f.*member);
    EXPECT_EQ(selected, expected) << c.Flags << c.Multi;
  }
  // A node inside a collapsed branch is opened; a dead one is refused.
  TAccFixture f;
  // Sub has no row until its branch is opened, so success here shows that Select opened Inbox
  // first.
  EXPECT_TRUE(f.Acc.Select(xasfTakeFocus, f.Sub));
  EXPECT_EQ(f.Core.Nodes()->SelectedItem(), f.Sub);
  EXPECT_FALSE(f.Acc.Select(xasfTakeFocus, 9999));
  // From here on the object has no control, so even a node that was live is refused.
  f.Acc.ClientIsDestroying();
  EXPECT_FALSE(f.Acc.Select(xasfTakeFocus, f.Inbox));
  EXPECT_EQ(f.Acc.State(0), std::nullopt);
}

TEST(AccObject, TheCoreRaisesFocusAndStateEvents) {
  TAccFixture f;
  std::vector<std::pair<std::uint32_t, std::int32_t>> events;
  f.Core.OnAccEvent = [&](std::uint32_t E, std::int32_t Id) { events.emplace_back(E, Id); };
  f.Core.Nodes()->SetSelectedItem(f.Outbox);
  f.Core.AccFocusGained();  // the focused row is not selected
  f.Core.Nodes()->SetSelected(f.Outbox, true);
  f.Core.AccFocusSettled();
  f.Core.AccFocusLost();
  using E = std::pair<std::uint32_t, std::int32_t>;
  // The whole list is compared, so an extra event or a different order fails as well as a missing
  // one.
  EXPECT_EQ(events, (std::vector<E>{E{xaeObjectFocus, 0}, E{xaeObjectFocus, f.Outbox}, E{xaeObjectStateChange, 0}}));
}

}  // namespace
