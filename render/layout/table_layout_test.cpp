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

TEST(TableLayout, ANarrowTableSharesItsWidthByMinimumAndPreferredWidths) {
  // 6 pixels a character: minimum widths (the longest word with its blank)
  // 36 and 66, preferred widths 66 and 192; 250 for the columns (256 less
  // three spacings of 2).
  const std::string Html =
      "<table><tr><td>aaaaa bbbbb</td><td>cccccccccc dddddddddd eeeeeeeeee</td></tr></table>";
  TableDoc Doc(Html, 256 + 20);
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 2u);
  EXPECT_EQ(C[0]->VisWidth, 36 + 148 * 66 / 258) << Doc.Dump();
  EXPECT_EQ(C[0]->VisWidth + C[1]->VisWidth, 250);
  // The same layout in every chunking and after a width change.
  const std::string Want = Doc.Dump();
  for (std::size_t Step : {1, 7}) {
    std::vector<std::size_t> Cuts;
    for (std::size_t i = Step; i < Html.size(); i += Step) Cuts.push_back(i);
    EXPECT_EQ(TableDoc(Html, 276, Cuts).Dump(), Want) << Step;
  }
  Doc.D.Layout.WindowWidth = 800;
  Doc.D.ReFormatAllObjs();
  EXPECT_EQ(Doc.Cells()[1]->VisWidth, 192);
  Doc.D.Layout.WindowWidth = 276;
  Doc.D.ReFormatAllObjs();
  EXPECT_EQ(Doc.Dump(), Want);
}

TEST(TableLayout, ATableOfAGivenWidthFillsIt) {
  TableDoc Doc("<table width=\"100%\"><tr><td>aa</td><td>bbbb</td></tr></table>", 400);
  const auto C = Doc.Cells();
  ASSERT_EQ(C.size(), 2u);
  EXPECT_EQ(Doc.Table().VisWidth, 380) << Doc.Dump();
  EXPECT_EQ(C[0]->VisWidth + C[1]->VisWidth, 380 - 3 * 2);
  EXPECT_EQ(C[0]->VisWidth, 12 + (374 - 36) * 12 / 36);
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
  // A table without cells stays one box of its content.
  TableDoc Bare("<table>loose text</table>");
  EXPECT_FALSE(Bare.Table().Lines.empty()) << Bare.Dump();
}

}  // namespace
}  // namespace render
