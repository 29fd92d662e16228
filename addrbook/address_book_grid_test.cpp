/*
 * Drives the address book grid through its public calls and checks cell texts, edits, deletion,
 * sorting, filtering, quick search and selection. Tests that need contacts build a TGridFixture,
 * which fills a recorded book, gives the grid that book and then its contacts as rows. They act on
 * the grid and compare the names left in the rows, the current row and the selection. What reaches
 * the contacts is checked apart from this, through the book's count and the rewrite lines in its
 * log, because rows can go while contacts stay.
 */
#include "addrbook/address_book_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "addrbook/addrbook_test_support.h"
#include "platform/utf.h"

namespace {

using TPeople = std::vector<std::pair<std::u16string, std::u16string>>;

// A grid over a recorded book with the window's default columns
// (name, favourite, e-mail, city, country, company).
struct TGridFixture {
  explicit TGridFixture(const TPeople &People) {
    Grid.FillDefaultColumns(true);
    for (auto &[name, email] : People) Items.push_back(Rec.AddContact(name, email));
    Grid.SetAddressBook(&Rec.Book);
    Grid.SetItems(Items);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> r;
    for (int i = 0; i < Grid.GetCount(); ++i) r.push_back(Utf16ToUtf8(Grid.GetItem(i)->Name()));
    return r;
  }
  // Looks a column up by its field, so tests don't depend on positions. The search starts at 1
  // because section 0 is the fixed one that reports kGridSexColumn; -1 means the field has no
  // column.
  int Column(int Key) {
    for (int c = 1; c < Grid.GridColumnCount(); ++c)
      if (Grid.GetColType(c) == Key) return c;
    return -1;
  }
  // Counts the log lines that begin with "rewrite contact" since the fixture was built. Tests that
  // prepare contacts first therefore compare two counts instead of reading one.
  int Rewrites() {
    return static_cast<int>(std::count_if(Rec.Log.begin(), Rec.Log.end(),
                                          [](const std::string &L) { return L.rfind("rewrite contact", 0) == 0; }));
  }
  // Declared before Grid and so destroyed after it: the book and contacts the grid points to
  // outlive the grid.
  TRecordedBook Rec;
  TAddressBookGrid Grid;
  // The contacts in the order they were added. Items[i] still names the same person after the grid
  // has sorted, filtered or dropped its rows.
  std::vector<TAddressItem *> Items;
};

const TPeople kFive = {
    {u"Anna", u"anna@example.test"}, {u"Bert", u"bert@example.test"}, {u"Cleo", u"cleo@example.test"},
    {u"Dora", u"dora@example.test"}, {u"Emil", u"emil@example.test"}};

// The search's results list contacts of several books with no book set: the
// cells show each contact's values, but take no edits or favourite clicks.
TEST(AddressBookGrid, WithoutABookCellsShowTheirTextButTakeNoEditsOrFavouriteClicks) {
  TGridFixture f(kFive);
  // The columns must be looked up while the book is still set: without one GetColType answers
  // kGridNoColumn for each of them and Column would return -1.
  const int nameCol = f.Column(afield::Name), mailCol = f.Column(afield::MainEmail), cityCol = f.Column(1);
  ASSERT_GT(nameCol, 0);
  ASSERT_GT(mailCol, 0);
  ASSERT_GT(cityCol, 0);
  TRecordedBook other;
  TAddressItem *fromOther = other.AddContact(u"Zora", u"zora@example.test");
  f.Grid.SetAddressBook(nullptr);
  f.Grid.SetItems({f.Items[0], fromOther});
  // Set after the rows were handed over, so the city cell passes only if the grid reads the
  // contact when asked for the text.
  f.Items[0]->SetIdxAttr(1, u"Oslo");
  EXPECT_EQ(f.Grid.GetColType(0), kGridSexColumn);
  EXPECT_EQ(f.Grid.GetEditText(0, 0), u"");
  EXPECT_EQ(f.Grid.GetEditText(nameCol, 0), u"Anna");
  EXPECT_EQ(f.Grid.GetEditText(mailCol, 0), u"anna@example.test");
  EXPECT_EQ(f.Grid.GetEditText(cityCol, 0), u"Oslo");
  EXPECT_EQ(f.Grid.GetEditText(nameCol, 1), u"Zora");
  EXPECT_EQ(f.Grid.GetEditText(mailCol, 1), u"zora@example.test");
  for (int c = 1; c < f.Grid.GridColumnCount(); ++c) {
    EXPECT_EQ(f.Grid.GetColType(c), kGridNoColumn) << c;
    EXPECT_FALSE(f.Grid.CanEdit(c)) << c;
    // Called although CanEdit has just said no: UpdateCell and LeftClick must refuse by themselves
    // and not count on the caller asking first.
    f.Grid.UpdateCell(c, 0, u"changed");
    f.Grid.LeftClick(c, 0);
  }
  EXPECT_EQ(f.Items[0]->Name(), u"Anna");
  EXPECT_FALSE(f.Items[0]->HasOption(aioFavourite));
  EXPECT_EQ(f.Rewrites(), 0);
}

// The new current row is the first unselected one from the old current row on, or else the nearest
// before it, counted after the removal. With row 1 current and rows 1 and 2 selected, Dora in row
// 3 is kept and becomes row 1. With row 4 current and rows 0 and 4 selected nothing follows, so
// Dora is kept again and moves from 3 to 2.
TEST(AddressBookGrid, DeletingRowsKeepsTheNextUnselectedRowCurrent) {
  struct TCase {
    int Current;
    std::vector<int> Selected;
    std::vector<std::string> Left;
    int NewCurrent;
  } cases[] = {
      {3, {3, 4}, {"Anna", "Bert", "Cleo"}, 2},                    // the last rows: the row before them
      {1, {1, 2}, {"Anna", "Dora", "Emil"}, 1},                    // the first unselected row after
      {0, {0, 1, 2, 3, 4}, {}, -1},                                // all: no current row
      {2, {}, {"Anna", "Bert", "Dora", "Emil"}, 2},                // nothing selected: the current row goes
      {4, {0, 4}, {"Bert", "Cleo", "Dora"}, 2},                    // the kept row moves up with the rows removed before it
  };
  for (const TCase &c : cases) {
    TGridFixture f(kFive);
    f.Grid.SelectCell(1, c.Current, false, false, true);
    // SelectCell selects the row as well as making it current. Clearing the selection keeps the
    // row current, which the case with nothing selected depends on.
    f.Grid.DeselectAll();
    for (int r : c.Selected) f.Grid.SetSelection(r, r, true);
    f.Grid.DeleteSelection();
    EXPECT_EQ(f.Names(), c.Left) << "current " << c.Current;
    EXPECT_EQ(f.Grid.Row(), c.NewCurrent) << "current " << c.Current;
    // The new current row is also the only selected one; an emptied grid has no selection.
    EXPECT_EQ(f.Grid.SelCount(), c.NewCurrent < 0 ? 0 : 1);
    EXPECT_EQ(f.Rec.Book.Count(), 5) << "rows go, contacts stay";
  }
}

TEST(AddressBookGrid, AHeaderClickOnTheSortedColumnReversesTheOrder) {
  TGridFixture f(TPeople{{u"Bert", u"b@x.test"}, {u"Anna", u"a@x.test"}, {u"Cleo", u"c@x.test"}});
  f.Grid.HeaderClick(1);  // the name column
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"Anna", "Bert", "Cleo"}));
  f.Grid.HeaderClick(1);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"Cleo", "Bert", "Anna"}));
  // GetSorting returns the sorted field and writes the direction through its argument.
  bool reverse = false;
  EXPECT_EQ(f.Grid.GetSorting(reverse), afield::Name);
  EXPECT_TRUE(reverse);
  // The fixed first section sorts by the sex field.
  f.Grid.HeaderClick(0);
  // The last order was reversed, yet a click on another section begins ascending again.
  EXPECT_EQ(f.Grid.GetSorting(reverse), kGridSexColumn);
  EXPECT_FALSE(reverse);
}

TEST(AddressBookGrid, EqualTextsSortByNameThenByMainAddress) {
  TGridFixture f(TPeople{{u"Otto", u"z@x.test"}, {u"Mia", u"m@x.test"}, {u"Otto", u"a@x.test"}, {u"Lena", u"l@x.test"}});
  for (TAddressItem *I : f.Items) I->SetIdxAttr(1, u"Oslo");
  f.Items[3]->SetIdxAttr(1, u"Bergen");
  f.Grid.SetSorting(1, false);
  std::vector<std::string> order;
  for (int i = 0; i < f.Grid.GetCount(); ++i)
    order.push_back(Utf16ToUtf8(f.Grid.GetItem(i)->Name() + u" " + f.Grid.GetItem(i)->MainEmail()));
  EXPECT_EQ(order, (std::vector<std::string>{"Lena l@x.test", "Mia m@x.test", "Otto a@x.test", "Otto z@x.test"}));
}

TEST(AddressBookGrid, SortingKeepsTheSelectionWithItsContactsAndTheActiveRow) {
  TGridFixture f(TPeople{{u"Cleo", u""}, {u"Anna", u""}, {u"Bert", u""}});
  f.Grid.SelectCell(1, 0, false, false, true);  // Cleo
  // The order becomes Anna, Bert, Cleo: the selected contact moves from row 0 to row 2, and the
  // current row and the selection must both go with it.
  f.Grid.SetSorting(afield::Name, false);
  EXPECT_EQ(f.Grid.ActiveItem()->Name(), u"Cleo");
  EXPECT_EQ(f.Grid.Row(), 2);
  EXPECT_TRUE(f.Grid.IsSelected(2));
  EXPECT_EQ(f.Grid.SelCount(), 1);
}

// Blanks around the text are dropped. A text of eight digits is still refused if it is no date, as
// 19801340 with month 13 and day 40, and an empty text doesn't clear the field.
TEST(AddressBookGrid, ATypedBirthdayIsTakenOnlyInTheIsoForms) {
  struct TCase {
    const char16_t *Typed;
    const char *Stored;
  } cases[] = {
      {u"19800517", "19800517"},
      {u" 19800517 ", "19800517"},
      {u"17.05.1980", "19700101"},  // not an ISO form: the birthday stays
      {u"not a date", "19700101"},
      {u"19801340", "19700101"},
      {u"", "19700101"},
  };
  for (const TCase &c : cases) {
    TGridFixture f(TPeople{{u"Anna", u"anna@x.test"}});
    // Position 99 lies past the last column; Column(26) below finds the place the column really
    // got.
    f.Grid.InsertColumn(99, 26, 100);
    f.Items[0]->SetIdxAttr(26, u"19700101");
    const int writes = f.Rewrites();
    f.Grid.UpdateCell(f.Column(26), 0, c.Typed);
    EXPECT_EQ(Utf16ToUtf8(f.Items[0]->GetIdxAttr(26)), c.Stored) << Utf16ToUtf8(c.Typed);
    // The stored value can't show whether an unchanged contact was written again, so the refused
    // texts must also leave the log as it was.
    EXPECT_EQ(f.Rewrites() - writes, std::string(c.Stored) == "19700101" ? 0 : 1) << Utf16ToUtf8(c.Typed);
  }
}

TEST(AddressBookGrid, AFilterWithoutMatchEmptiesTheGridWhileTheBookKeepsItsContacts) {
  TGridFixture f(kFive);
  // The text is found inside a value and in either case: "ER" hits Bert and nothing else in kFive.
  f.Grid.Filter(u"ER", false);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"Bert"}));
  f.Grid.Filter(u"nobody", false);
  EXPECT_EQ(f.Grid.GetCount(), 0);
  EXPECT_EQ(f.Grid.Row(), -1);
  EXPECT_EQ(f.Rec.Book.Count(), 5);
}

TEST(AddressBookGrid, AFilterInAColumnLooksOnlyAtThatField) {
  TGridFixture f(kFive);
  f.Items[2]->SetIdxAttr(1, u"Bergen");
  // With true, Filter looks in the column of the current cell, so the city column has to be made
  // current first.
  f.Grid.SelectCell(f.Column(1), 0, false, false, true);
  f.Grid.Filter(u"berg", true);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"Cleo"}));
}

// The current row is not tried first: from row 0 the next "jo" is row 2, from there the search
// wraps to row 0, and backwards from row 0 it wraps to row 2.
TEST(AddressBookGrid, QuickSearchRunsFromTheNextRowAndWraps) {
  TGridFixture f(TPeople{{u"Jo One", u""}, {u"Ann", u""}, {u"Jo Two", u""}});
  f.Grid.SelectCell(1, 0, false, false, true);
  ASSERT_TRUE(f.Grid.QuickSearch(u"jo", 1));
  EXPECT_EQ(f.Grid.Row(), 2);
  ASSERT_TRUE(f.Grid.QuickSearch(u"jo", 1));
  EXPECT_EQ(f.Grid.Row(), 0);
  ASSERT_TRUE(f.Grid.QuickSearch(u"jo", -1));
  EXPECT_EQ(f.Grid.Row(), 2);
  EXPECT_FALSE(f.Grid.QuickSearch(u"zed", 1));
}

TEST(AddressBookGrid, AFontBelowSixteenPixelsGivesRowsOfEighteen) {
  // The row is two pixels higher than the text, with the text counted as at least 16: 15 gives 16
  // + 2 = 18 and 17 gives 19.
  const std::pair<int, int> cases[] = {{10, 18}, {15, 18}, {16, 18}, {17, 19}, {24, 26}};
  for (auto [text, row] : cases) EXPECT_EQ(TAddressBookGrid::RowHeightFor(text), row) << text;
}

TEST(AddressBookGrid, ShiftAndCtrlSelectRangesAndSingleRows) {
  struct TStep {
    int Row;
    bool Shift, Ctrl;
    std::vector<int> Selected;
  };
  // The steps run on one grid, each starting from the selection the step before left, so their
  // order matters. The first click anchors row 1, which gives 1 to 3 and then 1 to 2. The Ctrl
  // click that takes row 1 away still makes it the previous row, so the next range runs from 1 to
  // 3 and joins 2 and 4.
  const std::vector<TStep> steps = {
      {1, false, false, {1}},
      {3, true, false, {1, 2, 3}},     // a range from the previous row
      {2, true, false, {1, 2}},        // the range shrinks from its anchor
      {4, false, true, {1, 2, 4}},     // Ctrl adds a row
      {1, false, true, {2, 4}},        // and takes one away
      {3, true, true, {1, 2, 3, 4}},   // Shift with Ctrl adds the range from the previous row, keeping the rest
      {0, false, false, {0}},
  };
  TGridFixture f(kFive);
  for (const TStep &s : steps) {
    f.Grid.SelectCell(1, s.Row, s.Shift, s.Ctrl, true);
    std::vector<int> sel;
    for (int r = 0; r < f.Grid.GetCount(); ++r)
      if (f.Grid.IsSelected(r)) sel.push_back(r);
    EXPECT_EQ(sel, s.Selected) << "row " << s.Row << " shift " << s.Shift << " ctrl " << s.Ctrl;
  }
}

// Space toggles the mark, Enter only sets it and Delete only clears it. A key that changes nothing
// writes nothing, but KeyDown still returns true because the favourite column has used the key.
TEST(AddressBookGrid, FavouriteKeysWriteTheContactOnceAndMarkTheMenu) {
  struct TCase {
    TAddressBookGrid::TGridKey Key;
    bool Before, After;
    int Writes;
  } cases[] = {
      {TAddressBookGrid::gkSpace, false, true, 1}, {TAddressBookGrid::gkSpace, true, false, 1},
      {TAddressBookGrid::gkEnter, false, true, 1}, {TAddressBookGrid::gkEnter, true, true, 0},
      {TAddressBookGrid::gkDelete, true, false, 1}, {TAddressBookGrid::gkDelete, false, false, 0},
  };
  for (const TCase &c : cases) {
    TGridFixture f(TPeople{{u"Anna", u"anna@x.test"}});
    f.Items[0]->SetOption(aioFavourite, c.Before);
    // A new book starts with this flag set, so it is cleared after the setup; otherwise the check
    // below couldn't tell whether the key set it.
    f.Rec.Book.MenuModified = false;
    f.Grid.SelectCell(f.Column(afield::Favourite), 0, false, false, true);
    const int writes = f.Rewrites();
    EXPECT_TRUE(f.Grid.KeyDown(c.Key));
    EXPECT_EQ(f.Items[0]->HasOption(aioFavourite), c.After);
    EXPECT_EQ(f.Rewrites() - writes, c.Writes);
    EXPECT_EQ(f.Rec.Book.MenuModified, c.Writes == 1);
  }
  // Elsewhere the keys are the grid's own.
  TGridFixture f(TPeople{{u"Anna", u"anna@x.test"}});
  f.Grid.SelectCell(1, 0, false, false, true);
  EXPECT_FALSE(f.Grid.KeyDown(TAddressBookGrid::gkSpace));
}

// Field 9 asked for position 0 but lands behind the name column. Field 1 at -3 also goes right
// behind the name and pushes 9 to position 2. The second insertion of 9 is ignored, so its width
// stays 80 and not 70, and the name column can't be deleted.
TEST(AddressBookGrid, InsertingAColumnKeepsTheNameColumnFirstAndSkipsDuplicates) {
  TAddressBookGrid g;
  g.InsertColumn(0, 9, 80);
  g.InsertColumn(-3, 1, 80);
  g.InsertColumn(5, 9, 70);
  ASSERT_EQ(g.ColumnCount(), 3);
  EXPECT_EQ(g.GetColumn(0)->Index, afield::Name);
  EXPECT_EQ(g.GetColumn(1)->Index, 1);
  EXPECT_EQ(g.GetColumn(2)->Index, 9);
  EXPECT_EQ(g.GetWidth(2), 80);
  g.DeleteColumn(0);
  EXPECT_EQ(g.GetColumn(0)->Index, afield::Name);
}

}  // namespace
