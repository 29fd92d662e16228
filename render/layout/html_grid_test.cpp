/*
 * Checks the grid table without a window, by calling the methods a window would call and reading
 * the cells back in table coordinates. Made builds the usual table of three named data columns;
 * the tests then vary the layout kind, the values and the order of the user's acts. Callbacks
 * write into local variables, which show when and with what they were called.
 */
#include "render/layout/html_grid.h"

#include <gtest/gtest.h>

namespace render {
namespace {

using Texts = std::vector<std::u16string>;

THtmlGrid Made(TShowGType Kind, int Rows = 4) {
  THtmlGrid G;
  G.ShowGtype = Kind;
  G.CreateControl(3, Rows, {40, 50, 60});
  G.SetHeaders({u"Name", u"Count", u"Note"}, {u"name", u"count", u"note"});
  return G;
}

TEST(HtmlGrid, TheFixedColumnsFollowTheLayoutKind) {
  const struct {
    TShowGType Kind;
    int Cols, Sign, FirstData;
    Texts Header, Row2;
  } Cases[] = {
      {sgtSecondNum, 5, 0, 2, {u" + ", u" N "}, {u" - ", u"2"}},
      {sgtFirstNum, 5, 1, 2, {u" N ", u" + "}, {u"2", u" - "}},
      {sgtOneCol, 4, 0, 1, {u" N    +"}, {u"2   -"}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Kind);
    THtmlGrid G = Made(C.Kind);
    EXPECT_EQ(G.ColCount(), C.Cols);
    EXPECT_EQ(G.SignCol(), C.Sign);
    EXPECT_EQ(G.FirstDataCol(), C.FirstData);
    // Four data rows and the header.
    EXPECT_EQ(G.RowCount(), 5);
    EXPECT_EQ(G.ColsCount(), 3);
    for (std::size_t i = 0; i < C.Header.size(); ++i) {
      EXPECT_EQ(G.Cell(static_cast<int>(i), 0), C.Header[i]);
      EXPECT_EQ(G.Cell(static_cast<int>(i), 2), C.Row2[i]);
    }
    EXPECT_EQ(G.Cell(C.FirstData, 0), u"Name");
  }
  THtmlGrid G = Made(sgtSecondNum);
  // The sign column comes first here with WidthS, then the number column with WidthN; column 4 is
  // the third data column.
  EXPECT_EQ(G.ColWidth(0), 14);
  EXPECT_EQ(G.ColWidth(1), 20);
  EXPECT_EQ(G.ColWidth(4), 60);
}

TEST(HtmlGrid, ValuesSkipEmptyRowsAsAsked) {
  THtmlGrid G = Made(sgtSecondNum, 3);
  // Nine texts fill three rows of three, and the middle row gets nothing but spaces and an empty
  // text.
  G.SetValues({u"a", u"1", u"x", u" ", u"", u"  ", u"c", u"3", u"z"});
  EXPECT_TRUE(G.EmptyRow(1));
  EXPECT_EQ(G.GetValues(erNoemty), (Texts{u"a", u"1", u"x", u"c", u"3", u"z"}));
  EXPECT_EQ(G.GetValues(erAll).size(), 9u);
  // erFirst keeps the first row even when it is empty.
  THtmlGrid F = Made(sgtSecondNum, 2);
  F.SetValues({u"", u"", u"", u"b", u"2", u"y"});
  EXPECT_EQ(F.GetValues(erFirst), (Texts{u"", u"", u"", u"b", u"2", u"y"}));
}

TEST(HtmlGrid, EmptyLastRowsGoDownToTwo) {
  THtmlGrid G = Made(sgtSecondNum, 6);
  G.DeleteFreeLastLines();
  EXPECT_EQ(G.RowsCount(), 2);
  THtmlGrid H = Made(sgtSecondNum, 6);
  // The tenth text falls into the first cell of the fourth row. Rows 5 and 6 go, while the blank
  // rows 1 to 3 stay because a filled row follows them.
  H.SetValues({u"", u"", u"", u"", u"", u"", u"", u"", u"", u"d"});
  H.DeleteFreeLastLines();
  EXPECT_EQ(H.RowsCount(), 4);
}

TEST(HtmlGrid, SetFieldFindsTheColumnWhateverTheCase) {
  THtmlGrid G = Made(sgtSecondNum);
  // Column 2 is the first data column, "name", so "count" is found in column 3 of the same row.
  G.SelectCell(2, 2);
  EXPECT_TRUE(G.SetField(u"COUNT", u"7"));
  EXPECT_EQ(G.Cell(3, 2), u"7");
  EXPECT_FALSE(G.SetField(u"price", u"1"));
  G.SetCurrCell(u"pen");
  EXPECT_EQ(G.Cell(2, 2), u"pen");
}

TEST(HtmlGrid, DoubleClicksAddAndDeleteRows) {
  THtmlGrid G = Made(sgtSecondNum, 3);
  G.SetValues({u"a", u"", u"", u"b", u"", u"", u"c", u"", u""});
  int Added = 0, Other = 0, Deleted = -1;
  G.OnAddRow = [&](THtmlGrid *) { ++Added; };
  G.OnDblClick = [&](THtmlGrid *) { ++Other; };
  G.OnDelRow = [&](void *, const std::u16string &V, const std::u16string &N, int Row) {
    EXPECT_TRUE(V.empty() && N.empty());
    Deleted = Row;
  };
  G.DblClick(0, 0);  // the sign column's header adds a numbered row
  EXPECT_EQ(Added, 1);
  EXPECT_EQ(G.RowsCount(), 4);
  EXPECT_EQ(G.Cell(1, 4), u"4");
  G.DblClick(0, 2);  // a row's sign deletes it; the rows below move up
  EXPECT_EQ(Deleted, 2);
  EXPECT_EQ(G.RowsCount(), 3);
  EXPECT_EQ(G.Cell(2, 2), u"c");
  // "c" moved from row 3 to row 2, and row 3 now holds the blank row added above under its old
  // place's number.
  EXPECT_EQ(G.Cell(1, 3), u"3");
  // Column 3 holds data, so the click goes to OnDblClick and the rows stay.
  G.DblClick(3, 1);
  EXPECT_EQ(Other, 1);
}

TEST(HtmlGrid, AnEditedCellIsReportedWhenTheUserMovesOnOrLeaves) {
  THtmlGrid G = Made(sgtSecondNum);
  std::vector<std::u16string> Seen;
  G.OnCellChange = [&](void *, const std::u16string &V, const std::u16string &N, int Row) {
    // Gives texts such as "name/1=pen"; the row is written as one digit, which is enough for four
    // rows.
    Seen.push_back(N + u"/" + std::u16string(1, static_cast<char16_t>(u'0' + Row)) + u"=" + V);
  };
  G.Enter();
  G.SelectCell(2, 1);
  G.EditText(2, 1, u"pen");
  // The text is in the cell already, but the user has not left it.
  EXPECT_TRUE(Seen.empty());
  G.SelectCell(3, 1);
  G.EditText(3, 1, u"2");
  G.Exit();
  EXPECT_EQ(Seen, (Texts{u"name/1=pen", u"count/1=2"}));
  G.Exit();  // nothing edited since
  EXPECT_EQ(Seen.size(), 2u);
}

}  // namespace
}  // namespace render
