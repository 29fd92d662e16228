/*
 * Runs HTML through the parser and the CSS driver, then compares what the exporters make of the
 * resulting boxes with expected text. Exported holds that chain for one document, and the tests
 * pick boxes out of its body by index. Selections are made by writing beginselect and endselect
 * directly into the objects. The RTF document is also read back by unrtf where that tool is
 * installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// The order of calls matters: the parser gets all the text and closes open tags before the driver
// takes its reports, and the body is closed last.
struct Exported {
  explicit Exported(std::string_view Html) {
    P.AddDate(Html.data(), static_cast<int>(Html.size()));
    P.EndLoadCloseTags();
    D.TakeReports();
    D.CloseBody();
  }
  // D holds the addresses of M and P, so both are declared before it: they are built first and
  // destroyed last.
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

TEST(FormatBody, TheHtmlHeadCarriesTheBackgroundColourAndAlignment) {
  Exported E(
      "<body style=\"background-image:url(b.png);background-repeat:repeat-x;background-position:30% 40%;"
      "text-align:right\">x");
  std::string Closing;
  EXPECT_EQ(BodyHtmlHead(*E.D.Body(), "b.png", Closing),
            "<body style=\"background:url('b.png') repeat-x 30% 40%\" align=right> <div align=right>");
  EXPECT_EQ(Closing, "</div></body>");
  // Closing still holds the previous result here, so this call also shows that it is replaced and
  // not extended.
  Exported C("<body bgcolor=#102030 style=\"text-align:center\">x");
  EXPECT_EQ(BodyHtmlHead(*C.D.Body(), "", Closing), "<body BGCOLOR=#102030 align=center> <center>");
  EXPECT_EQ(Closing, "</center></body>");
  // White counts as no background, so the bare tag is expected.
  Exported W("<body bgcolor=white>x");
  EXPECT_EQ(BodyHtmlHead(*W.D.Body(), "", Closing), "<body>");
  EXPECT_EQ(Closing, "</body>");
}

TEST(FormatBody, BoxesExportAsHtmlWholeOrOnlyTheirSelection) {
  // The body's children are the DIV at 0, the HR at 1, the OL at 2 and the P at 3.
  Exported E("<div style=\"border:2px solid;background-color:#ff0000\">a<br>b</div><hr><ol><li>i</ol><p>c</p>");
  const std::u16string All = BoxToHtml(*E.D.Body(), false, E.D.Urls());
  EXPECT_EQ(All.substr(0, 40), u"<body><div border=2 BGCOLOR=#FF0000><SPA");
  EXPECT_NE(All.find(u"</SPAN><br><SPAN"), std::u16string::npos);
  EXPECT_NE(All.find(u"</div><hr><ol type=1><li><SPAN"), std::u16string::npos);
  // The paragraph closes with </div>, since a box without a case of its own is exported as a DIV.
  EXPECT_EQ(All.substr(All.size() - 20), u"</SPAN></div></body>");
  auto &Last = static_cast<TFormatBox &>(*E.D.Body()->Objs.at(3));
  // Only the text run is marked. The ranges of the paragraph and the body come from the
  // CollectSelect call that BoxToHtml makes for a body.
  Last.Objs.at(0)->beginselect = 0;
  Last.Objs.at(0)->endselect = 1;
  const std::u16string Sel = BoxToHtml(*E.D.Body(), true, E.D.Urls());
  // The DIV that follows <body> directly has no border, so it is the paragraph and not the first
  // box.
  EXPECT_EQ(Sel.substr(0, 11), u"<body><div>");
  EXPECT_EQ(Sel.find(u"<hr>"), std::u16string::npos);
  EXPECT_NE(Sel.find(u">c</SPAN></div></body>"), std::u16string::npos) << std::string(Sel.begin(), Sel.end());
}

// A copied list keeps its kind and first number: a numbered list stays an
// OL, with its start when that is not 1.
TEST(FormatBody, AListExportsWithItsKindAndFirstNumber) {
  const struct {
    const char *Html;
    const char16_t *Open;
  } cases[] = {
      {"<ol start=5><li>five<li>six</ol>", u"<ol type=1 start=5>"},
      {"<ol><li>one</ol>", u"<ol type=1>"},
      {"<ol type=a start=3><li>c</ol>", u"<ol type=a start=3>"},
      {"<ol type=i><li>i</ol>", u"<ol type=i>"},
      {"<ul><li>dot</ul>", u"<ul>"},
  };
  // The tag is searched for anywhere in the text, since the list stands inside <body>.
  for (const auto &c : cases) {
    Exported E(c.Html);
    const std::u16string All = BoxToHtml(*E.D.Body(), false, E.D.Urls());
    EXPECT_NE(All.find(c.Open), std::u16string::npos) << c.Html << " gave " << std::string(All.begin(), All.end());
  }
}

TEST(FormatBody, TablesExportTheirCellsRowByRow) {
  Exported E("<table border=1><tr><td colspan=2>a</td></tr><tr><td>b</td><td rowspan=2>c</td></tr>"
             "<tr><td>d</td></tr></table>");
  // The cells are a, b, c and d at 0 to 3, with b and c sharing the second row.
  auto &Table = static_cast<TFormatBox &>(*E.D.Body()->Objs.at(0));
  const std::u16string All = BoxToHtml(Table, false, E.D.Urls());
  const std::string A(All.begin(), All.end());
  EXPECT_EQ(A.substr(0, 17), "<table border=1>\r") << A;
  EXPECT_NE(A.find("\r\n<tr><td border=1 colspan = 2>"), std::string::npos) << A;
  EXPECT_NE(A.find("</td>\r\n<tr><td border=1>"), std::string::npos) << A;
  EXPECT_NE(A.find("</td>\r\n<td border=1 rowspan = 2>"), std::string::npos) << A;
  EXPECT_EQ(A.find("</tr>"), std::string::npos) << "rows are not closed";
  EXPECT_EQ(A.substr(A.size() - 13), "</td></table>");
  // A selection starts at the row of the cell before the first selected one.
  Table.beginselect = 2;
  // The export starts at a table, where no ranges are collected, so the table, the cell and the
  // run are each marked by hand.
  Table.endselect = 2;
  auto &C = static_cast<TFormatBox &>(*Table.Objs.at(2));
  C.beginselect = 0;
  C.endselect = 0;
  C.Objs.at(0)->beginselect = 0;
  C.Objs.at(0)->endselect = 0;
  const std::u16string Sel = BoxToHtml(Table, true, E.D.Urls());
  const std::string S(Sel.begin(), Sel.end());
  // Only a has a colspan, so its absence shows that the first row stayed out.
  EXPECT_EQ(S.find("colspan"), std::string::npos) << S;
  const std::size_t Row = S.find("\r\n<tr><td border=1>");
  EXPECT_NE(Row, std::string::npos) << S;
  // The step back to the start of the row brings in b, and a cell without a selection is exported
  // whole.
  EXPECT_NE(S.find(">b<"), std::string::npos) << S;
  EXPECT_NE(S.find("</td>\r\n<td border=1 rowspan = 2>", Row), std::string::npos) << S;
  EXPECT_EQ(S.find(">d<"), std::string::npos) << S;
}

TEST(FormatBody, ImagesExportTheirSourceAndAlternativeText) {
  Exported E("<p>x<img src=\"a&quot;b.png?x=1&amp;y=2\" alt=\"two  words\"></p>");
  const auto &P = static_cast<const TFormatBox &>(*E.D.Body()->Objs.at(0));
  const TFormatIMG *Img = nullptr;
  for (const auto &O : P.Objs)
    if (O->FormatType() == fotFormatIMG) Img = static_cast<const TFormatIMG *>(O.get());
  ASSERT_NE(Img, nullptr);
  // The entities were decoded by parsing and must be encoded again, or the quote in the address
  // would end the attribute early.
  EXPECT_EQ(Img->HtmlTagContent(), u"<img  SRC = \"a&quot;b.png?x=1&amp;y=2\">");
  // A saved document keeps one blank of a run of blanks in the ALT text.
  TFormatIMG Two(nullptr);
  Two.Src = u"a<b.png";
  Two.Alt = u"two  words";
  std::string Out;
  // SaveToHtml delivers the tag through Out, and its return value is empty for an image.
  EXPECT_EQ(Two.SaveToHtml(Out), "");
  EXPECT_EQ(Out, "<IMG SRC=\"a&lt;b.png\" ALT=\"two &nbsp;words\">");
  // The box export takes the HtmlTagContent form of the tag, not the one from SaveToHtml.
  const std::u16string All = BoxToHtml(*E.D.Body(), false, E.D.Urls());
  EXPECT_NE(All.find(u"<img  SRC = \"a&quot;b.png"), std::u16string::npos);
}

TEST(FormatBody, TheRtfDocumentHasItsTablesAndReadsBackAsText) {
  Exported E("<p>Hello world</p><p style=\"text-align:center\">second</p><ul><li>item one<li>item two</ul>");
  const std::string Rtf = DocumentToRtf(*E.D.Body(), 96);
  EXPECT_NE(Rtf.find("{\\fonttbl{\\f0\\fnil\\charset1 "), std::string::npos) << Rtf;
  EXPECT_EQ(Rtf.find("{\\f1"), std::string::npos) << "one font";
  // The empty entry before the first semicolon is the automatic colour, so black is colour 1.
  EXPECT_NE(Rtf.find("{\\colortbl;\\red0\\green0\\blue0;}"), std::string::npos) << Rtf;
  EXPECT_NE(Rtf.find("\\qc"), std::string::npos);
  EXPECT_NE(Rtf.find("{\\*\\listtable"), std::string::npos);
  // The brace picks out the entry in the override table; in a list item \ls1 is followed by the
  // item's content.
  EXPECT_NE(Rtf.find("\\ls1}"), std::string::npos);
  // The tables are local to each call, so ids from the first export must not show up in the
  // second.
  EXPECT_EQ(Rtf, DocumentToRtf(*E.D.Body(), 96)) << "the same export twice";
  if (!peer_tool::HaveTool("unrtf")) {
    // A missing tool fails the test in CI but only skips the rest elsewhere; the checks above have
    // run by then.
    if (fixtures::InCI()) FAIL() << "unrtf is not installed";
    GTEST_SKIP() << "unrtf is not installed";
  }
  int Exit = -1;
  const std::string Text = peer_tool::RunTool({"unrtf", "--text"}, Rtf, &Exit);
  EXPECT_EQ(Exit, 0);
  // Only the words are looked for, because unrtf decides the layout around them.
  for (const char *Want : {"Hello world", "second", "item one", "item two"})
    EXPECT_NE(Text.find(Want), std::string::npos) << Want << " in " << Text;
}

}  // namespace
}  // namespace render
