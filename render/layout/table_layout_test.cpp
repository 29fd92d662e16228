// Tables laid out through the builder: cells side by side in their
// columns with the spacing between, spans over columns and rows, the
// width shared by minimum and preferred widths, nesting.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/layout_dump.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

struct TableDoc {
  explicit TableDoc(std::string_view Html, int Width = 400, std::vector<std::size_t> Cuts = {}) {
    D.Layout.WindowWidth = Width;
    FeedHtml(P, D, Html, std::move(Cuts));
  }
  const TFormatBox &Table() const { return static_cast<const TFormatBox &>(*D.Body()->Objs.at(0)); }
  std::vector<const TFormatBox *> Cells() const {
    std::vector<const TFormatBox *> Out;
    for (const auto &O : Table().Objs)
      if (O->FormatType() == fotFormatCell) Out.push_back(static_cast<const TFormatBox *>(O.get()));
    return Out;
  }
  std::string Dump() const { return DumpLayout(*D.Body()); }
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

TEST(TableLayout, CellsStandInTheirColumnsTwoPixelsApart) {
  TableDoc Doc("<table><tr><td>aa</td><td>bbbb</td></tr><tr><td>c</td><td>d</td></tr></table>");
  ASSERT_EQ(Doc.Table().FormatType(), fotFormatTable);
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 4u) << Doc.Dump();
  EXPECT_EQ(C[0]->Left, 2);
  EXPECT_EQ(C[0]->Top, 2);
  EXPECT_EQ(C[0]->VisWidth, 12);
  EXPECT_EQ(C[1]->Left, 16);
  EXPECT_EQ(C[1]->VisWidth, 24);
  EXPECT_EQ(C[2]->Left, 2);
  EXPECT_EQ(C[2]->Top, 2 + 13 + 2);
  EXPECT_EQ(C[3]->Left, 16);
  EXPECT_EQ(C[3]->VisWidth, 24);  // a column is as wide as its widest cell
  EXPECT_EQ(Doc.Table().VisWidth, 2 + 12 + 2 + 24 + 2);
  EXPECT_EQ(Doc.Table().ContentHeight, 2 + 13 + 2 + 13 + 2);
}

TEST(TableLayout, SpansCoverTheirColumnsAndRows) {
  TableDoc Doc("<table><tr><td colspan=2>wide wide</td><td rowspan=2>tall</td></tr><tr><td>a</td><td>b</td></tr></table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 4u) << Doc.Dump();
  // The spanning cell is as wide as its two columns and the space between.
  EXPECT_EQ(C[0]->VisWidth, C[3]->Left + C[3]->VisWidth - C[2]->Left) << Doc.Dump();
  EXPECT_EQ(C[1]->Top, 2);
  EXPECT_EQ(C[1]->VisHeight, 13 + 2 + 13);
  EXPECT_EQ(C[2]->Top, 2 + 13 + 2);
  EXPECT_EQ(C[1]->Left, C[0]->Left + C[0]->VisWidth + 2);
}

TEST(TableLayout, ASpanningCellWidensItsColumnsByTheirOwnWidths) {
  // Columns of 48 and 6 pixels under a word of 180 less the 2 between them:
  // the 124 they lack goes to them in proportion to their widths, 111 and 13.
  TableDoc Doc("<table><tr><td>aaaaaaaa</td><td>b</td></tr><tr><td colspan=2>" + std::string(30, 'c') +
               "</td></tr></table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 3u) << Doc.Dump();
  EXPECT_EQ(C[0]->VisWidth, 159) << Doc.Dump();
  EXPECT_EQ(C[1]->VisWidth, 19);
  EXPECT_EQ(C[2]->VisWidth, 159 + 2 + 19);
}

TEST(TableLayout, AWidthInPixelsOrPercentGivesAColumnItsWidth) {
  // Half of a table that holds the other column's 24 pixels beside it.
  struct TCase {
    const char *Width;
    int First, Second;
  } Cases[] = {{"", 12, 24}, {" width=\"50%\"", 24, 24}, {" width=80", 80, 24}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Width);
    TableDoc Doc(std::string("<table><tr><td") + Case.Width + ">aa</td><td>bbbb</td></tr></table>");
    const auto C = Doc.Cells();
    ASSERT_EQ(C.size(), 2u) << Doc.Dump();
    EXPECT_EQ(C[0]->VisWidth, Case.First) << Doc.Dump();
    EXPECT_EQ(C[1]->VisWidth, Case.Second);
  }
}

TEST(TableLayout, ANarrowTableSharesItsWidthByMinimumAndPreferredWidths) {
  // 6 pixels a character: minimum widths (the longest word with its blank)
  // 36 and 66, preferred widths 66 and 192; 250 for the columns (256 less
  // three spacings of 2): the 148 beyond the minimums go by what the
  // preferred widths exceed them, 30 and 126.
  const std::string Html =
      "<table><tr><td>aaaaa bbbbb</td><td>cccccccccc dddddddddd eeeeeeeeee</td></tr></table>";
  TableDoc Doc(Html, 256 + 16);
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 2u);
  EXPECT_EQ(C[0]->VisWidth, 36 + 148 * 30 / 156) << Doc.Dump();
  EXPECT_EQ(C[0]->VisWidth + C[1]->VisWidth, 250);
  // The same layout in every chunking and after a width change.
  const std::string Want = Doc.Dump();
  for (std::size_t Step : {1, 7}) {
    std::vector<std::size_t> Cuts;
    for (std::size_t i = Step; i < Html.size(); i += Step) Cuts.push_back(i);
    EXPECT_EQ(TableDoc(Html, 272, Cuts).Dump(), Want) << Step;
  }
  Doc.D.Layout.WindowWidth = 800;
  Doc.D.ReFormatAllObjs();
  EXPECT_EQ(Doc.Cells()[1]->VisWidth, 192);
  Doc.D.Layout.WindowWidth = 272;
  Doc.D.ReFormatAllObjs();
  EXPECT_EQ(Doc.Dump(), Want);
}

// Columns sized from their content as browsers size them, at 6 pixels a
// character with 2 pixels of spacing: each case gives the first row's cells'
// left edges and widths as the automatic table layout computes them.
// "Flat white with oat milk" is 144 wide unbroken, its longest word with
// its blank 36; "3.20" is 24.
TEST(TableLayout, ColumnsTakeTheirWidthsFromTheirContent) {
  const std::string Item = "<td>Flat white with oat milk</td>";
  struct TCase {
    const char *What;
    std::string Html;
    int Window;
    std::vector<std::pair<double, double>> Cells;  // left, width
  };
  const std::vector<TCase> Cases = {
      // The 374 pixels of the columns go by the preferred widths, 144 and 24.
      {"a receipt 100% wide", "<table width=\"100%\"><tr>" + Item + "<td>3.20</td></tr></table>", 396,
       {{2, 374.0 * 144 / 168}, {2 + 374.0 * 144 / 168 + 2, 374.0 * 24 / 168}}},
      {"a receipt 300 pixels wide", "<table width=300><tr>" + Item + "<td>3.20</td></tr></table>", 400,
       {{2, 294.0 * 144 / 168}, {2 + 294.0 * 144 / 168 + 2, 294.0 * 24 / 168}}},
      {"a receipt of no width takes what its content needs", "<table><tr>" + Item + "<td>3.20</td></tr></table>", 400,
       {{2, 144}, {148, 24}}},
      // The column of 100 pixels keeps them; the other takes the rest.
      {"a column of a width in pixels", "<table width=300><tr>" + Item + "<td width=100>3.20</td></tr></table>", 400,
       {{2, 194}, {198, 100}}},
      {"a width in pixels given in the style", "<table width=300><tr>" + Item +
       "<td style=\"width:100px\">3.20</td></tr></table>", 400, {{2, 194}, {198, 100}}},
      // 40% of 294 first, the rest to the other column.
      {"a column of a percentage", "<table width=300><tr>" + Item + "<td width=\"40%\">3.20</td></tr></table>", 400,
       {{2, 294 - 117.6}, {2 + 294 - 117.6 + 2, 117.6}}},
      // 25% for a column of 12 pixels beside one of 144: 144 must be 75%.
      {"a percentage widens a table of no width", "<table><tr><td width=\"25%\">ab</td>" + Item + "</tr></table>", 400,
       {{2, 48}, {52, 144}}},
      // A heading of 180 over columns of 12 and 24 and the 2 between: the
      // columns grow by their widths to 59 and 119.
      {"a cell over two columns", "<table><tr><td colspan=2>" + std::string(30, 'x') +
       "</td></tr><tr><td>ab</td><td>cdef</td></tr></table>", 400, {{2, 180}}},
      {"the columns under it", "<table><tr><td>ab</td><td>cdef</td></tr><tr><td colspan=2>" + std::string(30, 'x') +
       "</td></tr></table>", 400, {{2, 178.0 * 12 / 36}, {2 + 178.0 * 12 / 36 + 2, 178.0 * 24 / 36}}},
      // 174 pixels for the columns: an unbreakable 78 beside 36 to 144; the
      // description gets the 60 left.
      {"a cell that does not wrap", "<table><tr>" + Item + "<td nowrap>EUR 3.20 each</td></tr></table>", 196,
       {{2, 96}, {100, 78}}},
      // The same text free to wrap: minimums 36 and 30 grow by 108 and 48 of
      // what their preferred widths exceed them.
      {"the same cell free to wrap", "<table><tr>" + Item + "<td>EUR 3.20 each</td></tr></table>", 196,
       {{2, 36 + 108.0 * 108 / 156}, {2 + 36 + 108.0 * 108 / 156 + 2, 30 + 108.0 * 48 / 156}}},
      // The inner table is 48 wide however it is measured: its column gets
      // that and its share of what is left by 48 against 144.
      {"a nested table", "<table width=300><tr>" + Item +
       "<td><table><tr><td>3.20</td><td>EUR</td></tr></table></td></tr></table>", 400,
       {{2, 144 + 102.0 * 144 / 192}, {2 + 144 + 102.0 * 144 / 192 + 2, 48 + 102.0 * 48 / 192}}},
      // A percentage of a table inside a cell asks for no wider table: the
      // inner table is 30 wide (12, 12 and three spacings), not the window.
      {"a percentage in a table inside a cell", "<table><tr><td><table><tr><td width=\"100%\">ab</td><td>cd</td></tr>"
       "</table></td><td>xyz</td></tr></table>", 400, {{2, 30}, {34, 18}}},
      // Wider than the 78 pixels a window of 100 has for the columns: each
      // column keeps its longest word, and the table passes the edge.
      {"content wider than the window", "<table><tr><td>Espresso macchiato</td><td>12.50 EUR</td></tr></table>", 100,
       {{2, 54}, {58, 36}}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TableDoc Doc(C.Html, C.Window);
    const auto Cells = Doc.Cells();
    ASSERT_GE(Cells.size(), C.Cells.size()) << Doc.Dump();
    for (std::size_t i = 0; i < C.Cells.size(); ++i) {
      EXPECT_NEAR(Cells[i]->Left, C.Cells[i].first, 1) << i << "\n" << Doc.Dump();
      EXPECT_NEAR(Cells[i]->VisWidth, C.Cells[i].second, 1) << i << "\n" << Doc.Dump();
    }
  }
}

TEST(TableLayout, ATableOfAGivenWidthFillsIt) {
  TableDoc Doc("<table width=\"100%\"><tr><td>aa</td><td>bbbb</td></tr></table>", 396);
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 2u);
  EXPECT_EQ(Doc.Table().VisWidth, 380) << Doc.Dump();
  EXPECT_EQ(C[0]->VisWidth + C[1]->VisWidth, 380 - 3 * 2);
  EXPECT_EQ(C[0]->VisWidth, 12 + (374 - 36) * 12 / 36);
  // Centred or to the right in the width around it, whatever its own.
  TableDoc Centred("<table width=100 align=center><tr><td>a</td></tr></table>", 400);
  EXPECT_EQ(Centred.Table().Left, 8 + (384 - 100) / 2) << Centred.Dump();
  TableDoc Right("<div align=right><table width=100><tr><td>a</td></tr></table></div>", 400);
  const auto &Inner = static_cast<const TFormatBox &>(*Right.Table().Objs.at(0));
  EXPECT_EQ(Inner.Left, 384 - 100) << Right.Dump();
}

// The width a table states is that of its border box: its borders and
// padding are inside it, as in a browser.
TEST(TableLayout, AStatedWidthIncludesTheTablesBorders) {
  const struct {
    const char *Html;
    int Border, Padding;
  } kCases[] = {
      {"<table width=300 border=1><tr><td>a</td><td>b</td></tr></table>", 1, 0},
      {"<table width=300 style=\"border:1px solid\"><tr><td>a</td><td>b</td></tr></table>", 1, 0},
      {"<table style=\"width:300px;border:3px solid;padding:4px\"><tr><td>a</td><td>b</td></tr></table>", 3, 4},
      {"<table width=300><tr><td>a</td><td>b</td></tr></table>", 0, 0},
  };
  for (const auto &C : kCases) {
    TableDoc Doc(C.Html, 400);
    const auto Cells = Doc.Cells();
    ASSERT_EQ(Cells.size(), 2u);
    EXPECT_EQ(Doc.Table().VisWidth, 300) << C.Html << "\n" << Doc.Dump();
    // The columns share what the borders, padding and spacing leave.
    EXPECT_EQ(Cells[0]->VisWidth + Cells[1]->VisWidth, 300 - 2 * (C.Border + C.Padding) - 3 * 2) << C.Html;
    EXPECT_EQ(Cells[0]->Left, C.Border + C.Padding + 2) << C.Html;  // from the table's left
  }
}

// A cell's own width gives its column a width, not a minimum: a table of a
// stated width keeps it when its cells state as much or more, one of no
// width fits the room, and only content that cannot be narrower widens
// either (the widths a browser gives these tables in a room 400 wide).
TEST(TableLayout, CellsWidthsGiveWayToTheTablesWidthAndTheRoom) {
  const std::string Flat = " cellpadding=0 cellspacing=0";
  const struct {
    std::string Table, Cells;
    int Width;
    std::vector<int> Columns;
  } kCases[] = {
      {"<table width=300 style=\"border:1px solid\"" + Flat + ">", "<td width=300>a</td>", 300, {298}},
      {"<table width=300 style=\"border:1px solid\"" + Flat + ">",
       "<td width=100>a</td><td width=100>b</td><td width=100>c</td>", 300, {100, 99, 99}},
      {"<table width=300" + Flat + ">", "<td style=\"width:200px;padding:10px\">a</td>"
       "<td style=\"width:200px;padding:10px\">b</td>", 300, {150, 150}},
      {"<table width=300" + Flat + ">", "<td width=200>a</td><td>b</td>", 300, {200, 100}},
      {"<table style=\"width:300px;border:1px solid\"" + Flat + ">", "<td style=\"width:300px\">a</td>", 300, {298}},
      {"<table" + Flat + ">", "<td width=600>a</td>", 400, {400}},
      {"<table style=\"border:1px solid\"" + Flat + ">", "<td width=300>a</td><td width=300>b</td>", 400, {199, 199}},
      // A picture as wide as the table: the borders come on top.
      {"<table width=300 style=\"border:1px solid\"" + Flat + ">", "<td><img width=300 height=10></td>", 302, {300}},
  };
  for (const auto &C : kCases) {
    const std::string Html = "<body style=\"margin:0\">" + C.Table + "<tr>" + C.Cells + "</tr></table></body>";
    TableDoc Doc(Html, 400);
    EXPECT_EQ(Doc.Table().VisWidth, C.Width) << Html << "\n" << Doc.Dump();
    std::vector<int> Columns;
    for (const auto *Cell : Doc.Cells()) Columns.push_back(Cell->VisWidth);
    EXPECT_EQ(Columns, C.Columns) << Html;
  }
  // A table's minimum width in a cell around it is its stated width.
  TableDoc Nested("<body style=\"margin:0\"><table" + Flat + "><tr><td><table width=300 style=\"border:1px solid\"" +
                      Flat + "><tr><td width=300>a</td></tr></table></td><td>" + std::string(30, 'x') +
                      "</td></tr></table>",
                  400);
  EXPECT_EQ(Nested.Cells().at(0)->VisWidth, 300) << Nested.Dump();
}

TEST(TableLayout, ANestedTableIsLaidOutInItsCell) {
  TableDoc Doc("<table><tr><td>x</td><td><table><tr><td>in</td><td>ner</td></tr></table></td></tr></table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 2u);
  const auto &Inner = static_cast<const TFormatBox &>(*C[1]->Objs.at(0));
  ASSERT_EQ(Inner.FormatType(), fotFormatTable) << Doc.Dump();
  EXPECT_EQ(Inner.VisWidth, 2 + 12 + 2 + 18 + 2);
  EXPECT_EQ(C[1]->VisWidth, Inner.VisWidth);
  EXPECT_EQ(C[1]->VisHeight, Inner.VisHeight);
  // Content of a table outside any cell is given a cell of its own.
  TableDoc Bare("<table>loose text</table>");
  ASSERT_EQ(Bare.Cells().size(), 1u) << Bare.Dump();
  EXPECT_FALSE(Bare.Cells()[0]->Lines.empty()) << Bare.Dump();
}

TEST(TableLayout, TheStructureIsRepairedWhenTheTableCloses) {
  // A TD directly in TABLE gets an implicit row, a one-character text
  // between cells goes, a CAPTION goes with its content, a DIV in a row
  // gets an implicit cell.
  TableDoc Doc("<table><td>a</td>x<td>b</td><caption>Title <b>here</b></caption>"
               "<tr><td>c</td><div>loose</div></tr></table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 4u) << Doc.Dump();
  const std::string Dump = Doc.Dump();
  EXPECT_EQ(Dump.find("Title"), std::string::npos) << Dump;
  EXPECT_EQ(Dump.find("\"x\""), std::string::npos) << Dump;
  EXPECT_EQ(C[0]->Top, C[1]->Top);
  EXPECT_EQ(C[2]->Top, C[3]->Top);
  EXPECT_GT(C[2]->Top, C[0]->Top);
  EXPECT_NE(Dump.find("\"loose\""), std::string::npos) << Dump;
  // A text of two characters or more stays, in a cell of its own.
  TableDoc Kept("<table><tr><td>a</td>xy<td>b</td></tr></table>");
  EXPECT_EQ(Kept.Cells().size(), 3u) << Kept.Dump();
}

TEST(TableLayout, SpacingPaddingAndBordersComeFromTheTable) {
  {
    // No spacing attributes: 2 pixels between the cells and around them.
    TableDoc Doc("<table><tr><td>a</td><td>b</td></tr></table>");
    const auto &T = static_cast<const TFormatTable &>(Doc.Table());
    EXPECT_EQ(T.CellSpace, 2);
    EXPECT_EQ(T.CellPad, 1);
    EXPECT_EQ(Doc.Cells()[0]->BoxStyle->Padding.Left, 0);  // the cells keep their own paddings
    EXPECT_EQ(Doc.Cells()[1]->Left, 2 + 6 + 2);
  }
  {
    TableDoc Doc("<table style=\"border-collapse:collapse\"><tr><td>a</td><td>b</td></tr></table>");
    EXPECT_EQ(static_cast<const TFormatTable &>(Doc.Table()).CellSpace, 0);
    EXPECT_EQ(Doc.Cells()[0]->Left, 0);
    EXPECT_EQ(Doc.Cells()[1]->Left, 6);
  }
  {
    // CELLPADDING pads the cells without their own padding, side by side.
    TableDoc Doc("<table cellpadding=5><tr><td>a</td><td style=\"padding-left:3px\">b</td></tr></table>");
    const auto C = Doc.Cells();
    const TBoxStyleInfo &A = *C[0]->BoxStyle, &B = *C[1]->BoxStyle;
    EXPECT_EQ(std::vector<int>({A.Padding.Left, A.Padding.Top, A.Padding.Right, A.Padding.Bottom}),
              std::vector<int>({5, 5, 5, 5}));
    EXPECT_EQ(std::vector<int>({B.Padding.Left, B.Padding.Top, B.Padding.Right}), std::vector<int>({3, 5, 5}));
    EXPECT_EQ(C[0]->VisHeight, 5 + 13 + 5);
  }
  {
    // A bordered table without colours, as browsers draw it: a raised grey
    // frame (grey left and top, dark grey right and bottom) around sunken
    // cells (dark grey left and top, grey right and bottom).
    TableDoc Doc("<table border=1><tr><td>a</td></tr></table>");
    const TBoxStyleInfo &S = *Doc.Cells()[0]->BoxStyle, &Frame = *Doc.Table().BoxStyle;
    EXPECT_EQ(std::vector<int>({S.border.Left, S.border.Top, S.border.Right, S.border.Bottom}),
              std::vector<int>({1, 1, 1, 1}));
    EXPECT_EQ(std::vector<std::int32_t>({S.brderCol.Left, S.brderCol.Top, S.brderCol.Right, S.brderCol.Bottom}),
              std::vector<std::int32_t>({0x2C2C2C, 0x2C2C2C, 0x808080, 0x808080}));
    EXPECT_EQ(std::vector<std::int32_t>(
                  {Frame.brderCol.Left, Frame.brderCol.Top, Frame.brderCol.Right, Frame.brderCol.Bottom}),
              std::vector<std::int32_t>({0x808080, 0x808080, 0x2C2C2C, 0x2C2C2C}));
    // A style the sheet gives the frame's sides takes its colour as CSS does.
    TableDoc Solid("<table border=1 style=\"border:1px solid\"><tr><td>a</td></tr></table>");
    EXPECT_EQ(Solid.Table().BoxStyle->brderCol.Right, 0);
    TableDoc Own("<table border=1 style=\"border-color:#ff0000\"><tr><td>a</td>"
                 "<td style=\"border-left-color:#0000ff\">b</td></tr></table>");
    const TBoxStyleInfo &R = *Own.Cells()[0]->BoxStyle, &B = *Own.Cells()[1]->BoxStyle;
    EXPECT_EQ(R.brderCol.Left, Own.Table().BoxStyle->brderCol.Left);
    EXPECT_NE(R.brderCol.Left, 0x2C2C2C);
    EXPECT_NE(B.brderCol.Left, R.brderCol.Left);
    EXPECT_EQ(B.brderCol.Right, R.brderCol.Right);
  }
  {
    // A border the cell declares without a colour takes the cell's text
    // colour; the table's BORDER attribute keeps its greys.
    TableDoc Doc("<table border=1><tr><td style=\"color:#ff0000;border:1px solid\">a</td>"
                 "<td style=\"color:#ff0000\">b</td></tr></table>");
    const TBoxStyleInfo &Own = *Doc.Cells()[0]->BoxStyle, &Table = *Doc.Cells()[1]->BoxStyle;
    EXPECT_EQ(std::vector<std::int32_t>({Own.brderCol.Left, Own.brderCol.Top, Own.brderCol.Right, Own.brderCol.Bottom}),
              std::vector<std::int32_t>(4, ParseCssColor("#ff0000")));
    EXPECT_EQ(Table.brderCol.Left, 0x2C2C2C);
    EXPECT_EQ(Table.brderCol.Right, 0x808080);
  }
  {
    // A cell without a background shows its row's.
    TableDoc Doc("<table><tr bgcolor=#00ff00><td>a</td><td bgcolor=#0000ff>b</td></tr></table>");
    const auto C = Doc.Cells();
    EXPECT_EQ(C[0]->GetBkgColor(), 0x00FF00);
    EXPECT_NE(C[1]->GetBkgColor(), 0x00FF00);
  }
}

TEST(TableLayout, CellsAlignTheirContentVerticallyAndAGivenHeightGrowsTheRows) {
  TableDoc Doc("<table><tr><td>a<br>b<br>c</td><td valign=top>t</td><td>m</td><td valign=bottom>z</td></tr>"
               "</table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 4u);
  ASSERT_EQ(C[0]->VisHeight, 39) << Doc.Dump();
  EXPECT_EQ(C[1]->Lines.at(0)->BegY, 0);
  EXPECT_EQ(C[2]->Lines.at(0)->BegY, 13);  // the middle is the default
  EXPECT_EQ(C[3]->Lines.at(0)->BegY, 26);
  // The cell's text keeps baseline alignment: its lines are as high as before.
  EXPECT_EQ(C[1]->Lines.at(0)->Height, 13);
  TableDoc High("<table height=100><tr><td>a</td></tr><tr><td>b</td></tr></table>");
  const auto H = High.Cells();
  EXPECT_EQ(High.Table().ContentHeight, 100) << High.Dump();
  EXPECT_EQ(H[0]->VisHeight + H[1]->VisHeight, 100 - 3 * 2);
}

TEST(TableLayout, FixedLayoutTakesTheFirstRowsWidths) {
  TableDoc Doc("<table width=300 cellspacing=0 style=\"table-layout:fixed\"><tr><td width=100>a</td><td>b</td></tr>"
               "<tr><td width=250>wider</td><td>c</td></tr></table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 4u);
  EXPECT_EQ(C[0]->VisWidth, 100) << Doc.Dump();
  EXPECT_EQ(C[1]->VisWidth, 200);
  EXPECT_EQ(C[2]->VisWidth, 100);
}

TEST(TableLayout, ATableTellsItsEnclosingCellItsWidths) {
  // The outer column is as wide as the inner table's minimum: both its
  // columns side by side with their spacing, not its widest cell alone.
  TableDoc Doc("<table width=60><tr><td><table><tr><td>aaaa</td><td>bbbb</td></tr></table></td><td>x</td></tr>"
               "</table>");
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 2u);
  const auto &Inner = static_cast<const TFormatBox &>(*C[0]->Objs.at(0));
  EXPECT_EQ(Inner.GetMaxLineWidth(), 2 + 24 + 2 + 24 + 2);
  EXPECT_EQ(Inner.GetMaxWidth(), 2 + 24 + 2 + 24 + 2);
  EXPECT_EQ(C[0]->VisWidth, 54) << Doc.Dump();
  EXPECT_EQ(Inner.VisWidth, 54);
  EXPECT_EQ(C[1]->Left, 2 + 54 + 2);
}

TEST(TableLayout, AClosingTableChangesNothingAroundItButItsOwnPlace) {
  // A floating table in a line leaves the line open; content made stacked
  // before the grid's layout widens nothing: the document as it streamed in
  // is the document laid out again.
  for (const char *Html :
       {"w <span>x</span><td colspan=-3><table border=3 width=\"100%\" align=left><tr><th width=1>"
        "<table border=3 width=437 style=\"table-layout:fixed\"><tr>",
        "<table cellspacing=0><tbody>x<caption>cap</caption>wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
        "wwwwwwwwwwwwwwwwwwwwwww yyyyyyyyyyyyyyyyyyyyyyyyy"}) {
    TableDoc Doc(Html);
    const std::string Streamed = Doc.Dump();
    Doc.D.ReFormatAllObjs();
    EXPECT_EQ(Doc.Dump(), Streamed) << Html;
  }
}

// Picture sizes from their names ("112x178.png").
class TNamedSizes : public TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    W = H = 0;
    std::size_t i = 0;
    while (i < Src.size() && Src[i] >= u'0' && Src[i] <= u'9') W = W * 10 + (Src[i++] - u'0');
    if (i >= Src.size() || Src[i++] != u'x') return false;
    while (i < Src.size() && Src[i] >= u'0' && Src[i] <= u'9') H = H * 10 + (Src[i++] - u'0');
    return W > 0 && H > 0;
  }
};

// A builder 400 pixels wide whose pictures take the sizes their names give.
struct PictureDoc {
  PictureDoc() {
    D.Layout.WindowWidth = 400;
    D.Layout.Images = &Sizes;
  }
  TNamedSizes Sizes;
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

// A document laid out as it streamed in is the document laid out at another
// width and back: floating tables that became shorter once their grid was
// laid out, or that took room before they had a place, leave no height
// behind.
TEST(TableLayout, TheLayoutDoesNotDependOnItsHistory) {
  for (const char *Html :
       {"<table border=1 cellpadding=5 width=\"100%\" align=right style=\"border-collapse:collapse;table-layout:fixed\">"
        "<img src=112x178.png alt=i></table>wwwwwwwwwww cap<img src=225x169.png alt=i>wwwwwwwwwwww straywwwwww "
        "<table border=1 width=\"100%\" align=left style=\"border-collapse:collapse;table-layout:fixed\">w w "
        "<td valign=top height=11></td>w ",
        "<div><table border=1 cellpadding=3 width=\"100%\" align=left>"}) {
    SCOPED_TRACE(Html);
    PictureDoc Doc;
    TCssDriver &D = Doc.D;
    FeedHtml(Doc.P, D, Html, {});
    const std::string Streamed = DumpLayout(*D.Body());
    D.Layout.WindowWidth = 150;
    D.ReFormatAllObjs();
    D.Layout.WindowWidth = 400;
    D.ReFormatAllObjs();
    EXPECT_EQ(DumpLayout(*D.Body()), Streamed);
  }
}

// Every box of the document, the body first.
std::vector<const TFormatBox *> AllBoxes(const TFormatBox &Body) {
  std::vector<const TFormatBox *> Out{&Body};
  for (std::size_t i = 0; i < Out.size(); ++i)
    for (const auto &O : Out[i]->Objs)
      if (O->IsBox()) Out.push_back(static_cast<const TFormatBox *>(O.get()));
  return Out;
}

TEST(TableLayout, ABoxInACellNarrowerThanItsFrameIsNoNarrowerThanNothing) {
  // A cell of one pixel with padding and borders leaves its content less
  // than no room: whatever stands in it takes none, and a share of it is none.
  const char *Cases[] = {
      "<table border=3 cellspacing=3 cellpadding=1 width=\"100%\" align=left style=\"border-collapse:collapse;"
      "table-layout:fixed\"><tr><td colspan=500><table border=3 cellspacing=4 width=437 style=\"border-collapse:"
      "collapse;table-layout:fixed\"><tr><td colspan=5>wwwww <div>stray</div>x<caption>cap</caption></td>wwww "
      "<td width=1><div>stray</div>wwwwwwwwww wwwwwwwwww wwwwwwwwww www <table border=1 cellpadding=0></table>"
      "<caption>cap</caption><br><tbody><th colspan=-3 width=3 height=1><br><tr><div>stray</div><tbody>"
      "<table border=3 cellspacing=4 width=\"100%\" align=right><table><table><div>stray</div>"
      "<caption>cap</caption><img src=256x186.png alt=i><img src=19x127.png alt=i>",
      "<table border=3 cellpadding=4><tr><td width=1><table width=\"100%\" border=1></table></td></tr></table>",
      "<table border=3 cellpadding=4><tr><td width=1><table border=1 cellpadding=0></table>x</td></tr></table>",
      "<table border=3 cellspacing=4 style=\"border-collapse:collapse;table-layout:fixed\"><tr><td width=1>"
      "<div>stray</div><table border=1><tr><td>a</td></tr></table></td></tr></table>",
      "<table cellpadding=5><tr><td width=1><div style=\"width:50%;height:50%\">d</div></td></tr></table>",
  };
  for (const char *Html : Cases) {
    SCOPED_TRACE(Html);
    // Whole, and in pieces of four bytes as a slow connection gives them.
    std::vector<std::size_t> Pieces;
    for (std::size_t At = 4; At < std::string_view(Html).size(); At += 4) Pieces.push_back(At);
    for (const auto &[Width, Cuts] : {std::pair{400, std::vector<std::size_t>{}}, std::pair{150, std::vector<std::size_t>{}},
                                      std::pair{400, Pieces}}) {
      TableDoc Doc(Html, Width, Cuts);
      for (const TFormatBox *B : AllBoxes(*Doc.D.Body())) {
        EXPECT_GE(B->VisWidth, 0) << Doc.Dump();
        EXPECT_GE(B->VisHeight, 0) << Doc.Dump();
        EXPECT_GE(B->ContentHeight, 0) << Doc.Dump();
      }
    }
  }
}

TEST(TableLayout, TablesNestOnlySoDeep) {
  std::string Html;
  for (int i = 0; i < 300; ++i) Html += "<table><tr><td>";
  Html += "deep";
  TableDoc Doc(Html, 400);
  int Tables = 0;
  const TFormatBox *B = Doc.D.Body();
  while (B && !B->Objs.empty() && B->Objs.front()->IsBox()) {
    B = static_cast<const TFormatBox *>(B->Objs.front().get());
    if (B->FormatType() == fotFormatTable) ++Tables;
  }
  EXPECT_EQ(Tables, TCssDriver::kMaxTableDepth);
  EXPECT_NE(Doc.Dump().find("\"deep\""), std::string::npos);
}

TEST(TableLayout, AFloatingTableLetsTextFlowBesideIt) {
  const std::string Html = "<table align=left width=100><tr><td>x<br>y<br>z</td></tr></table>"
                           "<div>Text beside the table that flows past its bottom at this width.</div>";
  TableDoc Doc(Html, 216);
  const auto &T = static_cast<const TFormatTable &>(Doc.Table());
  EXPECT_EQ(T.Float, 1);
  ASSERT_TRUE(T.HasFloat);
  const auto &P = static_cast<const TFormatBox &>(*Doc.D.Body()->Objs.at(1));
  EXPECT_EQ(P.Top, T.Top) << Doc.Dump();
  ASSERT_GE(P.Lines.size(), 4u);
  EXPECT_EQ(P.Lines[0]->BegX, 100) << Doc.Dump();
  EXPECT_EQ(P.Lines.back()->BegX, 0) << Doc.Dump();
  // The same in every chunking and after a width change and back.
  const std::string Want = Doc.Dump();
  std::vector<std::size_t> Cuts;
  for (std::size_t i = 5; i < Html.size(); i += 5) Cuts.push_back(i);
  EXPECT_EQ(TableDoc(Html, 216, Cuts).Dump(), Want);
  Doc.D.Layout.WindowWidth = 500;
  Doc.D.ReFormatAllObjs();
  Doc.D.Layout.WindowWidth = 216;
  Doc.D.ReFormatAllObjs();
  EXPECT_EQ(Doc.Dump(), Want);
}

// Feeds Html in pieces of 40 bytes and ends the document. Paused: the
// builder's pause answers yes at every question, and after each piece the
// builder does one step of its work left, so that pieces arrive while a
// table is half built; Paused tells whether a step stopped.
std::string BuiltInSteps(const std::string &Html, bool &Paused) {
  PictureDoc Doc;
  TDTDparsing &P = Doc.P;
  TCssDriver &D = Doc.D;
  const bool Pausing = Paused;
  Paused = false;
  if (Pausing) D.Pause = [] { return true; };
  for (std::size_t i = 0; i < Html.size(); i += 40) {
    const std::string Part = Html.substr(i, 40);
    P.AddDate(Part.data(), static_cast<int>(Part.size()));
    D.TakeReports();
    if (D.Busy() && !D.Resume()) Paused = true;
  }
  P.EndLoadCloseTags();
  D.TakeReports();
  // The end of the document finishes a build that stopped there.
  if (D.Busy()) Paused = true;
  D.CloseBody();
  EXPECT_FALSE(D.Busy());
  return DumpLayout(*D.Body());
}

TEST(TableLayout, ATableBuiltInPausedStepsIsLaidOutAsOneBuiltAtOnce) {
  std::string Rows, Nested, Around, Mixed, Open;
  for (int i = 0; i < 40; ++i)
    Rows += "<tr><td>cell " + std::to_string(i) + "</td><td align=right><b>" + std::to_string(i * 7) + "</b></td></tr>";
  for (int i = 0; i < 120; ++i) Nested += "<table cellpadding=1><tr><td>" + std::string(i % 3 ? "" : "x ");
  Nested += "<p>innermost</p>";
  for (int i = 0; i < 120; ++i) Nested += "</td></tr></table>";
  for (int i = 0; i < 30; ++i)
    Mixed += "<tr><td><ul><li>item " + std::to_string(i) + "</ul><select><option>a<option>b</select>"
             "<img src=20x10.png></td><td><blockquote>q</blockquote></td></tr>";
  // Last: the text that ends the document, shown in the end.
  const struct {
    const char *Name;
    std::string Html;
    const char *Last;
  } Cases[] = {
      {"rows, then text", "<p>before</p><table border=1>" + Rows + "</table><p>after</p> tail", "tail"},
      {"nested tables", Nested + "<p>after</p>", "after"},
      // The DIV's close ends the table inside it.
      {"closed by its parent", "<div style=\"padding:4px\"><table>" + Rows + "</div><p>after</p>", "after"},
      {"lists, selects, pictures, quotes", "<table width=\"100%\">" + Mixed + "</table>after", "after"},
      {"never closed", "<table>" + Rows + "<tr><td>last", "last"},
      {"one after another",
       "<table>" + Rows + "</table><table align=left>" + Rows + "</table>between<table>" + Rows + "</table>end", "end"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    bool AtOnce = false, Stepped = true;
    const std::string Want = BuiltInSteps(C.Html, AtOnce);
    EXPECT_EQ(BuiltInSteps(C.Html, Stepped), Want);
    EXPECT_TRUE(Stepped);
    EXPECT_NE(Want.find(std::string("\"") + C.Last), std::string::npos) << Want;
  }
}

// COL and COLGROUP widths give their columns widths as the cells' do (the
// larger wins; in fixed layout the COL's), a group's width goes to its
// columns of no width of their own or to its span (the widths a browser
// gives these tables in a room 400 wide).
TEST(TableLayout, ColumnElementsGiveTheirColumnsWidths) {
  const struct {
    const char *Table, *Cols, *Cells;
    std::vector<int> Columns;
  } kCases[] = {
      {"width=400", "<col width=100><col>", "<td>a</td><td>b</td>", {100, 300}},
      {"", "<col width=300>", "<td>a</td>", {300}},
      {"width=400", "<colgroup width=50 span=2></colgroup>", "<td>a</td><td>b</td><td>c</td>", {50, 50, 300}},
      {"width=400", "<colgroup width=50><col><col width=200></colgroup>", "<td>a</td><td>b</td><td>c</td>",
       {50, 200, 150}},
      {"width=400", "<col span=2 style=\"width:60px\">", "<td>a</td><td>b</td><td>c</td>", {60, 60, 280}},
      {"width=400", "<col width=\"25%\">", "<td>a</td><td>b</td>", {100, 300}},
      {"width=400", "<col width=100>", "<td width=200>a</td><td>b</td>", {200, 200}},
      {"width=400", "<col width=300>", "<td width=100>a</td><td>b</td>", {300, 100}},
      {"width=400 style=\"table-layout:fixed\"", "<col width=100>", "<td width=200>a</td><td>b</td>", {100, 300}},
  };
  for (const auto &C : kCases) {
    const std::string Html = std::string("<body style=\"margin:0\"><table cellpadding=0 cellspacing=0 ") + C.Table +
                             ">" + C.Cols + "<tr>" + C.Cells + "</tr></table></body>";
    TableDoc Doc(Html, 400);
    std::vector<int> Columns;
    for (const auto *Cell : Doc.Cells()) Columns.push_back(Cell->VisWidth);
    EXPECT_EQ(Columns, C.Columns) << Html << "\n" << Doc.Dump();
  }
}

// Vertical margins as in browsers (the body's font is 18 pixels, its margin
// 8, lines 13 high): a box's top margin collapses with the bottom margin of
// the box before it and with the body's top margin; without a standards
// DOCTYPE the default margins of a paragraph give way at the top of the body
// and at both edges of a cell, margins the author gives do not.
TEST(TableLayout, MarginsCollapseAndDefaultOnesGiveWayAtTheEdgesInCompatibilityMode) {
  const struct {
    const char *Html;
    std::vector<int> Tops;  // of the body's boxes
  } kBoxes[] = {
      {"<p>a</p><p>b</p>", {8, 8 + 13 + 16}},
      {"<!DOCTYPE html><p>a</p><p>b</p>", {16, 16 + 13 + 16}},
      {"<div style=\"margin-top:20px\">d</div>", {20}},
      {"<!DOCTYPE html><div style=\"margin-top:20px\">d</div>", {20}},
      {"<div style=\"margin:10px 0\">a</div><div style=\"margin:15px 0\">b</div>", {10, 10 + 13 + 15}},
      {"<div style=\"margin:15px 0\">a</div><div style=\"margin:10px 0\">b</div>", {15, 15 + 13 + 15}},
      {"<p style=\"margin-top:4px\">a</p>", {8}},
  };
  for (const auto &C : kBoxes) {
    TableDoc Doc(C.Html, 400);
    std::vector<int> Tops;
    for (const auto &O : Doc.D.Body()->Objs)
      if (O->IsBox()) Tops.push_back(static_cast<const TFormatBox &>(*O).Top);
    EXPECT_EQ(Tops, C.Tops) << C.Html << "\n" << Doc.Dump();
  }
  const struct {
    const char *Html;
    int Height;  // of the cell, without padding or spacing
  } kCells[] = {  // a table's font is medium: an em of 16 pixels
      {"<table cellpadding=0 cellspacing=0><tr><td><p>a</p></td></tr></table>", 13},
      {"<table cellpadding=0 cellspacing=0><tr><td><p>a</p><p>b</p></td></tr></table>", 13 + 16 + 13},
      {"<!DOCTYPE html><table cellpadding=0 cellspacing=0><tr><td><p>a</p></td></tr></table>", 16 + 13 + 16},
      {"<table cellpadding=0 cellspacing=0><tr><td><p style=\"margin:5px 0\">a</p></td></tr></table>", 5 + 13 + 5},
  };
  for (const auto &C : kCells) {
    TableDoc Doc(C.Html, 400);
    ASSERT_EQ(Doc.Cells().size(), 1u) << C.Html;
    EXPECT_EQ(Doc.Cells()[0]->VisHeight, C.Height) << C.Html << "\n" << Doc.Dump();
  }
}

// A box without a top border or padding passes its first child's top margin
// through: the two collapse outside it, the child at its top; the same at
// its bottom for its last child. Text before the child, a border or a
// padding keeps the child's margin inside. Each document is laid out whole
// and fed a few bytes at a time, which must agree.
TEST(TableLayout, MarginsCollapseThroughABoxWithoutBorderOrPadding) {
  const struct {
    const char *Html;
    int OuterTop, OuterHeight, InnerTop;
    int NextTop;  // of the body's second box, -1 when none
  } kCases[] = {
      {"<div style=\"margin-top:10px\"><div style=\"margin-top:30px\">a</div></div>", 30, 13, 0, -1},
      {"<div><div><div style=\"margin-top:25px\">a</div></div></div>", 25, 13, 0, -1},
      {"<div style=\"margin-top:10px;border-top:1px solid\"><div style=\"margin-top:30px\">a</div></div>", 10, 44, 31,
       -1},
      {"<div style=\"padding-top:2px\"><div style=\"margin-top:30px\">a</div></div>", 8, 45, 32, -1},
      {"<div>x<div style=\"margin-top:30px\">a</div></div>", 8, 56, 43, -1},
      {"<div><div style=\"margin-bottom:30px\">a</div></div><div>b</div>", 8, 13, 0, 8 + 13 + 30},
      {"<div style=\"margin-bottom:40px\"><div style=\"margin-bottom:30px\">a</div></div><div>b</div>", 8, 13, 0,
       8 + 13 + 40},
      {"<div style=\"padding-bottom:1px\"><div style=\"margin-bottom:30px\">a</div></div><div>b</div>", 8, 44, 0,
       8 + 44},
  };
  for (const auto &C : kCases) {
    const std::string Html = std::string("<!DOCTYPE html>") + C.Html;
    std::vector<std::size_t> Bytes;
    for (std::size_t i = 3; i < Html.size(); i += 3) Bytes.push_back(i);
    for (const auto &Cuts : {std::vector<std::size_t>{}, Bytes}) {
      TableDoc Doc(Html, 400, Cuts);
      SCOPED_TRACE(Html + (Cuts.empty() ? " whole" : " in pieces") + "\n" + Doc.Dump());
      const auto &Outer = static_cast<const TFormatBox &>(*Doc.D.Body()->Objs.at(0));
      const TFormatBox *Inner = nullptr;
      for (const auto &O : Outer.Objs)
        if (O->IsBox()) Inner = Inner ? Inner : static_cast<const TFormatBox *>(O.get());
      ASSERT_NE(Inner, nullptr);
      EXPECT_EQ(Outer.Top, C.OuterTop);
      EXPECT_EQ(Outer.VisHeight, C.OuterHeight);
      EXPECT_EQ(Inner->Top, C.InnerTop);
      if (C.NextTop >= 0) {
        EXPECT_EQ(static_cast<const TFormatBox &>(*Doc.D.Body()->Objs.at(1)).Top, C.NextTop);
      }
    }
  }
}

// The last box's bottom margin collapses with the body's at the end of the
// document, in a standards page and in compatibility mode, where a last
// paragraph keeps its default bottom margin too, as browsers lay them out.
TEST(TableLayout, TheBodysBottomMarginCollapsesWithTheLastBoxs) {
  const struct {
    const char *Html;
    int Height;  // of the body's content, its margins included
  } kCases[] = {
      {"<!DOCTYPE html><div style=\"margin-bottom:30px\">a</div>", 8 + 13 + 30},
      {"<!DOCTYPE html><div style=\"margin-bottom:4px\">a</div>", 8 + 13 + 8},
      {"<!DOCTYPE html><div style=\"margin-bottom:30px\">a</div>b", 8 + 13 + 30 + 13 + 8},
      {"<div style=\"margin-bottom:30px\">a</div>", 8 + 13 + 30},
      {"<p>a</p>", 8 + 13 + 16},
      {"<p>a</p><table><tr><td>b</td></tr></table>", 8 + 13 + 16 + 17 + 8},  // a table of no margins
  };
  for (const auto &C : kCases) {
    TableDoc Doc(C.Html);
    const TFormatBox &Body = *Doc.D.Body();
    EXPECT_EQ(Body.YinLine + Body.BoxStyle->Padding.Bottom, C.Height) << C.Html << "\n" << Doc.Dump();
    EXPECT_LE(Body.Lines.back()->BegY, Body.YinLine) << C.Html;
  }
}

}  // namespace
}  // namespace render
