// Type-ahead search over the first column and the search object, with the
// reset timer driven by the test.

#include "widgets/treeview/quick_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "widgets/treeview/xtv_view_core.h"
#include "tests/support/recording_canvas.h"

namespace {

// Rows owns the data of the nodes, because the node store is handed plain pointers.
struct TTypeAheadFixture {
  TFixedTextMeasurer Fixed;
  TXTreeViewCore Core{Fixed};
  std::vector<std::unique_ptr<TDataContainer>> Rows;
  // The reset timer's interval while it runs, 0 while stopped.
  std::uint32_t Timer = 0;

  explicit TTypeAheadFixture(std::initializer_list<const char16_t *> Texts) {
    Core.Columns()->Add(1, 100);
    Core.SetClientSize(200, 300);
    for (const char16_t *t : Texts) Add(0, t);
    // The callback captures this, so a fixture has to stay where it was constructed.
    Core.QuickSearch.OnTimer = [this](std::uint32_t Interval) { Timer = Interval; };
  }
  std::int32_t Add(std::int32_t Parent, const char16_t *Text) {
    Rows.push_back(std::make_unique<TDataContainer>());
    // Id 1 is the index of the column added in the constructor, so this text is what the
    // type-ahead compares.
    Rows.back()->SetWStr(1, Text);
    return Core.Nodes()->Add(Parent, Rows.back().get());
  }
  std::u16string Focused() {
    TObject *data = Core.Nodes()->GetData(Core.Nodes()->SelectedItem());
    return data ? static_cast<TDataContainer *>(data)->GetWStr(1) : u"";
  }
  void Focus(int Row) { Core.Nodes()->SelectItemInRow(Row, xtssSelect, 0); }
};

// With "b" the walk goes from alpha to berry, with "be" it stops at berry again because it starts
// there, and "bel" takes it on to bell. After the timer the "a" is searched alone and wraps past
// the end to alpha.
TEST(TypeAhead, TypedKeysNarrowTheMatchAndThePauseStartsAnew) {
  TTypeAheadFixture f{u"alpha", u"berry", u"bell"};
  f.Focus(0);
  TXTTypeAhead &qs = f.Core.QuickSearch;
  EXPECT_TRUE(qs.KeyPress(u'b'));
  EXPECT_EQ(f.Focused(), u"berry");
  EXPECT_TRUE(qs.KeyPress(u'e'));
  EXPECT_EQ(f.Focused(), u"berry");
  EXPECT_TRUE(qs.KeyPress(u'l'));
  EXPECT_EQ(f.Focused(), u"bell");
  EXPECT_EQ(qs.Text(), u"bel");
  EXPECT_EQ(f.Timer, TXTTypeAhead::kResetInterval);
  qs.TimerDue();
  EXPECT_EQ(qs.Text(), u"");
  EXPECT_TRUE(qs.KeyPress(u'a'));
  EXPECT_EQ(f.Focused(), u"alpha");
  EXPECT_EQ(f.Core.Nodes()->SelCount(), 1);
}

TEST(TypeAhead, AKeyThatContinuesNoRowChangesNothing) {
  TTypeAheadFixture f{u"alpha", u"berry", u"bell"};
  f.Focus(0);
  TXTTypeAhead &qs = f.Core.QuickSearch;
  qs.KeyPress(u'b');
  // "bx" begins no row, so the x is dropped and the stored text stays "b".
  EXPECT_FALSE(qs.KeyPress(u'x'));
  EXPECT_EQ(f.Focused(), u"berry");
  EXPECT_EQ(qs.Text(), u"b");
  // The next keys still continue "b".
  EXPECT_TRUE(qs.KeyPress(u'e'));
  EXPECT_TRUE(qs.KeyPress(u'l'));
  EXPECT_EQ(f.Focused(), u"bell");
  qs.Backspace();
  EXPECT_EQ(qs.Text(), u"be");
  EXPECT_EQ(f.Timer, TXTTypeAhead::kResetInterval);
  // Nothing typed and nothing found: the timer stays stopped.
  TTypeAheadFixture g{u"alpha"};
  EXPECT_FALSE(g.Core.QuickSearch.KeyPress(u'z'));
  EXPECT_EQ(g.Timer, 0u);
  EXPECT_EQ(g.Core.Nodes()->SelectedItem() > 0, false);
}

TEST(TypeAhead, MatchesIgnoreCaseAndSubstringModeMatchesInside) {
  // Keys are typed one at a time, so each prefix must find its row. In the last case the t is not
  // kept, and the c that follows is tried alone and starts no row either.
  struct TCase {
    bool SubString;
    std::u16string Keys, Focused;
  } cases[] = {
      {false, u"\u00e9", u"\u00c9cole"},  // É of "École" matches é
      {false, u"B", u"berry"},
      {true, u"tc", u"batch"},
      {true, u"OL", u"\u00c9cole"},
      {false, u"tc", u"alpha"},  // t starts no row: the focus stays
  };
  for (const TCase &c : cases) {
    TTypeAheadFixture f{u"alpha", u"berry", u"batch", u"\u00c9cole"};
    f.Focus(0);
    f.Core.QuickSearch.SubStringQSearch = c.SubString;
    for (char16_t ch : c.Keys) f.Core.QuickSearch.KeyPress(ch);
    EXPECT_EQ(f.Focused(), c.Focused) << std::string(c.Keys.begin(), c.Keys.end());
  }
}

// The owner refuses box, so the walk goes on to its child bolt, which can take the focus only once
// box has been expanded.
TEST(TypeAhead, TheOwnerMayRefuseAMatchAndHiddenMatchesAreOpened) {
  TTypeAheadFixture f{u"alpha"};
  const std::int32_t parent = f.Add(0, u"box");
  const std::int32_t child = f.Add(parent, u"bolt");
  f.Focus(0);
  TXTTypeAhead &qs = f.Core.QuickSearch;
  qs.OnCheckFoundAvail = [&](TObject *, std::int32_t Item, TObject *, bool &Allow) {
    if (Item == parent) Allow = false;
  };
  EXPECT_TRUE(qs.KeyPress(u'b'));
  EXPECT_EQ(f.Core.Nodes()->SelectedItem(), child);
  EXPECT_TRUE(f.Core.Nodes()->GetExpanded(parent));
}

TEST(QSearch, TheSearchObjectWalksFromTheFocusInItsDirection) {
  struct TCase {
    std::int32_t Direction;
    // Every node is accepted here, so the first one visited wins. From row 2 that is row 1 or 3
    // when starting at the next node, and row 2 itself otherwise, whatever the direction.
    bool FromNext;
    int ExpectedRow;
  } cases[] = {{-1, true, 1}, {1, true, 3}, {-1, false, 2}, {1, false, 2}};
  for (const TCase &c : cases) {
    TTypeAheadFixture f{u"a", u"b", u"c", u"d", u"e"};
    f.Focus(2);
    TXTQSearch search;
    search.SetInt(xqsDirectionId, c.Direction);
    search.SetBool(xqsFromNextId, c.FromNext);
    const std::int32_t found = search.Search(&f.Core);
    EXPECT_EQ(found, f.Core.Nodes()->GetVisibleItem(c.ExpectedRow)) << c.Direction << c.FromNext;
    EXPECT_EQ(f.Core.Nodes()->SelectedItem(), found);
    EXPECT_EQ(search.View, &f.Core);
  }
  // Nothing accepted: -1, the focus stays.
  struct TNone : TXTQSearch {
    // With each node refused the walk ends without a result, which Search turns into -1 before
    // MoveTo is reached.
    bool IsItemOK(TObject *, std::int32_t) override { return false; }
  } none;
  TTypeAheadFixture f{u"a", u"b"};
  f.Focus(1);
  EXPECT_EQ(none.Search(&f.Core), -1);
  EXPECT_EQ(f.Focused(), u"b");
}

}  // namespace
