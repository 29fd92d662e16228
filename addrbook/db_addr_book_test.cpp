// A database book of 100,000 rows from a provider of the tests: the grid's
// copies of the visible rows as the view scrolls, sorting by the headers,
// the selection as new contacts, the grid without provider, and the
// provider's bounded cache.

#include "addrbook/db_addr_book.h"

#include <gtest/gtest.h>

#include <string>

#include "addrbook/address_item.h"
#include "addrbook/db_book_test_support.h"

namespace {

constexpr int kVisible = 20;

TEST(DBAddrBookGrid, ScrollingByOneRowKeepsTheVisibleCopiesAndAPageJumpFreesThem) {
  TNumberedBook book(100000);
  TADBGridRows rows;
  rows.SetBook(&book);
  EXPECT_TRUE(book.Open);
  EXPECT_TRUE(rows.ReadOnly());
  EXPECT_EQ(rows.RowCount(), 100000);
  rows.TopRowChanged(0);
  // Addresses of the copies, compared later to tell a shifted copy from one made anew.
  std::vector<const TCachedContainer *> shown;
  for (int r = 0; r < kVisible; ++r) shown.push_back(rows.RowRecord(r));
  EXPECT_EQ(rows.CellText(3, -1), u"Contact 000003");

  // Row r moves to slot r - 1 and has to be the same object as before.
  rows.TopRowChanged(1);
  for (int r = 1; r < kVisible; ++r) EXPECT_EQ(rows.RowCache()[r - 1].get(), shown[r]) << "row " << r;
  const int loads = book.Loads;
  for (int r = 1; r < kVisible; ++r) rows.RowRecord(r);
  EXPECT_EQ(book.Loads, loads) << "the rows still visible are not read again";
  // Row 20, newly in view, fills slot 19.
  rows.RowRecord(kVisible);

  rows.TopRowChanged(0);
  EXPECT_EQ(rows.RowCache()[0], nullptr) << "a new empty slot for the row scrolled in";
  EXPECT_EQ(rows.RowCache()[1].get(), shown[1]);

  rows.TopRowChanged(kVisible);
  for (const auto &slot : rows.RowCache()) EXPECT_EQ(slot, nullptr) << "a page jump frees every copy";
  EXPECT_EQ(rows.CellText(kVisible + 1, -100), u"c000021@example.test");
}

TEST(DBAddrBookGrid, TheSameHeaderTwiceReversesAndAnotherSortsAscending) {
  TNumberedBook book(100000);
  TADBGridRows rows;
  rows.SetBook(&book);
  rows.TopRowChanged(0);
  rows.RowRecord(0);
  // No sort yet, so field -1 gives code 100; asked again it gives -100, under which the book
  // numbers its rows from the far end, and row 0 holds contact 99999. Field 9 then starts at 110,
  // ascending.
  rows.SetSortBy(rows.HeaderClickCode(-1));
  EXPECT_EQ(rows.RowCache()[0], nullptr) << "sorting frees the copies";
  EXPECT_TRUE(book.Cache.empty()) << "and the provider's cache";
  rows.SetSortBy(rows.HeaderClickCode(-1));
  EXPECT_EQ(rows.CellText(0, -1), u"Contact 099999");
  rows.SetSortBy(rows.HeaderClickCode(9));
  EXPECT_EQ(book.Sorts, (std::vector<std::int32_t>{100, -100, 110}));
  EXPECT_EQ(rows.SortBy(), 110);
  EXPECT_EQ(rows.CellText(0, -1), u"Contact 000000");
}

TEST(DBAddrBookGrid, TheSelectionComesBottomUpAsNewContacts) {
  TNumberedBook book(100000);
  TADBGridRows rows;
  rows.SetBook(&book);
  std::vector<std::int32_t> repainted;
  // Given backwards; the range is turned round, and the rows are reported from 3 up.
  rows.SetSelection(5, 3, true, [&](std::int32_t R) { repainted.push_back(R); });
  // Clamped to row 99999, the last, so it adds one row.
  rows.SetSelection(99999, 200000, true);
  // Already selected, so the count stays at 4.
  rows.SetSelection(4, 4, true);
  EXPECT_EQ(repainted, (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(rows.SelCount(), 4);
  std::vector<std::unique_ptr<TAddressItem>> list = rows.GetSelectedList();
  std::vector<std::u16string> names;
  for (const auto &I : list) {
    names.push_back(I->Name());
    EXPECT_EQ(I->Owner(), nullptr);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Contact 099999", u"Contact 000005", u"Contact 000004",
                                                u"Contact 000003"}));
  EXPECT_EQ(list[1]->MainEmail(), u"c000005@example.test");
  EXPECT_EQ(list[1]->GetIdxAttr(9), u"Company 000005");

  rows.DeselectAll(3);
  EXPECT_EQ(rows.SelCount(), 0) << "several selected: all go";
  rows.SetSelection(7, 7, true);
  rows.DeselectAll(7);
  EXPECT_FALSE(rows.IsSelected(7));
  EXPECT_FALSE(rows.IsSelected(-1));
  EXPECT_FALSE(rows.IsSelected(100000));
}

TEST(DBAddrBookGrid, WithoutProviderOneEmptyRowAndNothingFound) {
  TADBGridRows rows;
  rows.SetBook(nullptr);
  EXPECT_EQ(rows.RowCount(), 1);
  rows.TopRowChanged(0);
  EXPECT_EQ(rows.CellText(0, -1), u"");
  // A value no search gives: a failed search has to leave it alone.
  std::int32_t found = -7;
  EXPECT_FALSE(rows.QuickSearch(0, u"Contact", 1, found));
  EXPECT_EQ(found, -7);
  EXPECT_TRUE(rows.GetSelectedList().empty());

  TNumberedBook book(100000);
  rows.SetBook(&book);
  // The test book's search starts one step past the current row: from 10 upwards it meets row 12,
  // from 10 downwards row 2.
  EXPECT_TRUE(rows.QuickSearch(10, u"000012", 1, found));
  EXPECT_EQ(found, 12);
  EXPECT_TRUE(rows.QuickSearch(10, u"000002", -1, found));
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(rows.QuickSearch(10, u"nobody", 1, found));
}

TEST(DBAddrBookGrid, TheProvidersCacheStaysWithinItsSizeAndKeepsTheRecentRecords) {
  TNumberedBook book(100000);
  book.MaxCacheSize = 50;
  std::size_t most = 0;
  // 7919 shares no factor with 100000, so the 2000 rows are all different and each read is a miss.
  for (std::int32_t i = 0; i < 2000; ++i) {
    book.GetString((i * 7919) % 100000, DBItemOfField(-1));
    most = std::max(most, book.Cache.size());
  }
  EXPECT_EQ(most, 50u);
  // A hit read with Advance becomes the newest and outlives the older ones.
  book.Cache.clear();
  // Fills the cache exactly; reading row 0 again then leaves row 1 as the oldest, so loading row
  // 50 has to free row 1 and not row 0.
  for (std::int32_t r = 0; r < 50; ++r) book.GetString(r, DBItemOfField(-1));
  book.GetString(0, DBItemOfField(-1));
  const int loads = book.Loads;
  book.GetString(50, DBItemOfField(-1));
  EXPECT_EQ(book.Cache.front()->Index, 2) << "row 1, the oldest, went first";
  book.GetString(0, DBItemOfField(-1));
  EXPECT_EQ(book.Loads, loads + 1) << "row 0 was still cached";
  // One past the last row: the provider gives no record, and none is cached.
  EXPECT_EQ(book.GetCached(100000, false), nullptr);

  // Data changed: the grid's copies go.
  TADBGridRows rows;
  rows.SetBook(&book);
  rows.TopRowChanged(0);
  rows.RowRecord(0);
  // The grid learns of the new count only through the event called next.
  book.Rows = 10;
  book.OnClearCache();
  EXPECT_EQ(rows.RowCount(), 10);
  EXPECT_EQ(rows.RowCache()[0], nullptr);
}

}  // namespace
