// The column setup's two lists: what SetData offers, adding up to the most
// columns, moving and dropping entries, and widths typed for an entry.

#include "addrbook/column_setup_lists.h"

#include <gtest/gtest.h>

#include "addrbook/column_setup_test_support.h"

#include <functional>

#include "addrbook/address_book_grid.h"
#include "addrbook/address_item.h"
#include "platform/utf.h"

namespace {

TEST(ColumnSetupLists, SetDataKeepsTheChosenOrderSkipsUnknownKeysAndSortsTheRestByTitle) {
  TColumnLists L;
  // The items are given in neither key nor title order, so the available result can only come from
  // sorting: Address (0) before City (1). Key 99 has no item and 7 is listed twice.
  L.SetData({{u"Zip", 3, 50}, {u"City", 1, 60}, {u"Mobile", 7, 70}, {u"Address", 0, 80}}, {7, 99, 3, 7}, 100);
  EXPECT_EQ(ColumnTags(L.Selected()), (std::vector<int>{7, 3}));
  EXPECT_EQ(ColumnTags(L.Available()), (std::vector<int>{0, 1}));
  EXPECT_EQ(L.Selected()[0].Width, 70);
}

// Each case starts from six columns with the keys 0 to 5, of which Chosen are selected, and runs
// Act once under the limit Max.
TEST(ColumnSetupLists, TheChosenListNeverPassesItsMostEntries) {
  struct Case {
    const char *Name;
    int Max;
    std::vector<int> Chosen;
    std::function<void(TColumnLists &)> Act;
    std::vector<int> Selected;
    bool CanAdd;
  };
  // In the second case rows 0, 1 and 2 of the available list are keys 1, 2 and 3; two fit under
  // the limit of three and key 3 goes back. In the drop at target 1, rows {1, 0} are sorted first,
  // so keys 2 and 3 land in rows 1 and 2 and the answer is 2. Target 50 is limited to the end of
  // the list.
  const Case cases[] = {
      {"add below the most", 5, {0}, [](TColumnLists &L) { L.Add({0, 1}); }, {0, 1, 2}, true},
      {"add past the most keeps the rest available", 3, {0}, [](TColumnLists &L) { L.Add({2, 0, 1}); },
       {0, 1, 2}, false},
      {"add all stops at the most", 4, {}, [](TColumnLists &L) { L.AddAll(); }, {0, 1, 2, 3}, false},
      {"a drop on a full list adds nothing", 2, {0, 1}, [](TColumnLists &L) { EXPECT_EQ(L.DropFromAvailable({0}, 0), -1); },
       {0, 1}, false},
      {"a drop inserts at the target in order", 4, {0, 1},
       [](TColumnLists &L) { EXPECT_EQ(L.DropFromAvailable({1, 0}, 1), 2); }, {0, 2, 3, 1}, false},
      {"a drop below the last entry appends", 9, {0}, [](TColumnLists &L) { L.DropFromAvailable({0}, 50); },
       {0, 1}, true},
  };
  for (const Case &c : cases) {
    TColumnLists L;
    L.SetData(NumberedColumns(6), c.Chosen, c.Max);
    c.Act(L);
    EXPECT_EQ(ColumnTags(L.Selected()), c.Selected) << c.Name;
    EXPECT_EQ(L.CanAdd(), c.CanAdd) << c.Name;
    // The sum catches an entry that was refused for lack of room but not put back.
    EXPECT_EQ(L.Selected().size() + L.Available().size(), 6u) << c.Name << ": no entry lost or doubled";
  }
}

TEST(ColumnSetupLists, MovesAndDropsWithinTheChosenList) {
  struct Case {
    const char *Name;
    std::function<int(TColumnLists &)> Act;
    int Current;
    std::vector<int> Selected;
  };
  // All four columns are chosen in key order, so at the start an entry's row equals its key and
  // the expected lists show directly what moved. Current is the answered row. The drop at 4 ends
  // at row 3, since the list has one entry less while the dragged one is out.
  const Case cases[] = {
      {"the first entry up stays", [](TColumnLists &L) { return L.Move(0, -1); }, 0, {0, 1, 2, 3}},
      {"the last entry down stays", [](TColumnLists &L) { return L.Move(3, 1); }, 3, {0, 1, 2, 3}},
      {"down by one", [](TColumnLists &L) { return L.Move(1, 1); }, 2, {0, 2, 1, 3}},
      {"dragged on itself", [](TColumnLists &L) { return L.DropWithin(2, 2); }, 2, {0, 1, 2, 3}},
      {"dragged down goes after the target", [](TColumnLists &L) { return L.DropWithin(0, 2); }, 2, {1, 2, 0, 3}},
      {"dragged up goes before the target", [](TColumnLists &L) { return L.DropWithin(3, 1); }, 1, {0, 3, 1, 2}},
      {"dragged below the last entry ends the list", [](TColumnLists &L) { return L.DropWithin(1, 4); }, 3,
       {0, 2, 3, 1}},
  };
  for (const Case &c : cases) {
    TColumnLists L;
    L.SetData(NumberedColumns(4), {0, 1, 2, 3}, 100);
    EXPECT_EQ(c.Act(L), c.Current) << c.Name;
    EXPECT_EQ(ColumnTags(L.Selected()), c.Selected) << c.Name;
  }
}

TEST(ColumnSetupLists, OnlyAWholeNumberOfZeroOrMoreChangesTheWidth) {
  const struct {
    std::u16string Text;
    // NumberedColumns gives the first column a width of 10, so an expected 10 means the text was
    // refused. "99999" passes the limit of five characters but not the largest width, which
    // "10000" just meets.
    int Width;
  } cases[] = {{u"250", 250}, {u"0", 0}, {u"-5", 10}, {u"12a", 10}, {u"", 10}, {u"99999", 10}, {u"10000", 10000}};
  for (const auto &c : cases) {
    TColumnLists L;
    L.SetData(NumberedColumns(1), {0}, 100);
    L.SetWidthText(0, c.Text);
    EXPECT_EQ(L.Selected()[0].Width, c.Width) << Utf16ToUtf8(c.Text);
  }
}

TEST(ColumnSetupLists, RemovedEntriesReturnToTheirSortedPlace) {
  TColumnLists L;
  // Chosen are 2 and then 0, which leaves 1 and 3 available.
  L.SetData(NumberedColumns(4), {2, 0}, 100);
  // Row 1 of the chosen list holds key 0, which has to return in front of 1 and not at the end.
  L.Remove(1);
  EXPECT_EQ(ColumnTags(L.Available()), (std::vector<int>{0, 1, 3}));
  L.RemoveAll();
  EXPECT_EQ(ColumnTags(L.Available()), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(L.Selected().empty());
}

TEST(ColumnSetupLists, TheGridOffersItsColumnsWidthsAndTakesTheChosenOnesBack) {
  TAddressBookGrid G;
  G.FillDefaultColumns(true);
  // Column 2 of the default grid is the main e-mail address, as the shown keys below confirm: they
  // start at column 1 with the favourite column.
  G.SetWidth(2, 222);
  const std::vector<TColumnItem> offered = OfferedColumns(G);
  // Three keys in front, the 22 from 0 to 21 and six at the end make 31, whether the grid shows
  // them or not.
  ASSERT_EQ(offered.size(), 31u);
  EXPECT_EQ(offered[2].Tag, afield::MainEmail);
  EXPECT_EQ(offered[2].Width, 222);
  // The entry at 3 has key 0, the first after the three leading keys; the default grid lacks it,
  // so it gets the standard width.
  EXPECT_EQ(offered[3].Width, 100) << "a column the grid does not show";
  EXPECT_EQ(ShownColumnKeys(G), (std::vector<int>{afield::Favourite, afield::MainEmail, 1, 4, 9}));
  // The old columns must all go, also the main e-mail column whose width was changed, while the
  // name column stays at 0. The first chosen entry therefore becomes column 1, with its width of
  // 77.
  ApplyChosenColumns(G, {{u"Mobile", 7, 77}, {u"Handle", afield::Handle, 40}});
  EXPECT_EQ(ShownColumnKeys(G), (std::vector<int>{7, afield::Handle}));
  EXPECT_EQ(G.GetColumn(0)->Index, afield::Name);
  EXPECT_EQ(G.GetWidth(1), 77);
}

}  // namespace
