#include "render/layout/css_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_utils.h"

namespace render {
namespace {

// Notes every placement and dumps the body's objects: B( ... ) a box,
// "text" a run, | a BR, / a line end.
struct RecordingView : TBuilderView {
  void Placed(TFormatObj *) override { ++Placements; }
  int Placements = 0;
};

std::string Utf8(const std::u16string &S) {
  std::string Out;
  for (char16_t C : S) Out += C == 0xA0 ? '_' : C < 0x100 ? static_cast<char>(C) : '?';
  return Out;
}

std::string Dump(const TFormatBox &Box) {
  std::string Out;
  for (const auto &O : Box.Objs) {
    if (!Out.empty()) Out += ' ';
    if (O->IsBox())
      Out += "B(" + Dump(static_cast<const TFormatBox &>(*O)) + ")";
    else if (O->FormatType() == fotFormatText)
      Out += "\"" + Utf8(static_cast<const TFormatText &>(*O).Text()) + "\"";
    else if (O->FormatType() == fotFormatBR)
      Out += "|";
    else if (O->FormatType() == fotFormatVBR)
      Out += "/";
  }
  return Out;
}

struct Built {
  // Feeds Html in chunks of Chunk bytes (0: whole), the builder taking the reports after each.
  explicit Built(std::string_view Html, std::size_t Chunk = 0) {
    if (Chunk == 0) Chunk = Html.size() + 1;
    std::vector<std::size_t> Cuts;
    for (std::size_t i = Chunk; i < Html.size(); i += Chunk) Cuts.push_back(i);
    Feed(Html, Cuts);
  }
  // Feeds Html cut at Cuts (ascending offsets).
  Built(std::string_view Html, const std::vector<std::size_t> &Cuts) { Feed(Html, Cuts); }
  void Feed(std::string_view Html, std::vector<std::size_t> Cuts) {
    Cuts.push_back(Html.size());
    std::size_t From = 0;
    for (std::size_t To : Cuts) {
      const std::string_view Part = Html.substr(From, To - From);
      From = To;
      P.AddDate(Part.data(), static_cast<int>(Part.size()));
      D.TakeReports();
    }
    P.EndLoadCloseTags();
    D.TakeReports();
    D.CloseBody();
  }
  std::string Body() const { return D.Body() ? Dump(*D.Body()) : "<no body>"; }
  std::vector<const TFormatText *> Runs(const TFormatBox *Box = nullptr) const {
    std::vector<const TFormatText *> Out;
    if (!Box) Box = D.Body();
    for (const auto &O : Box->Objs) {
      if (O->FormatType() == fotFormatText) Out.push_back(static_cast<const TFormatText *>(O.get()));
      if (O->IsBox())
        for (auto *R : Runs(static_cast<const TFormatBox *>(O.get()))) Out.push_back(R);
    }
    return Out;
  }
  TDTDparsing P;
  RecordingView V;
  TCssDriver D{&P, &V};
};

TEST(CssDriver, BuildsBoxesRunsAndLineEndsInEveryChunking) {
  const struct {
    const char *Html;
    const char *Want;
  } Cases[] = {
      {"<p>Hello <b>world</b></p>", "B(\"Hello \" \"world\" /) /"},
      {"<p>a</p> <p>b</p>", "B(\"a\" /) B(\"b\" /) /"},
      {"<p>x <b> </b></p>", "B(\"x \" /) /"},  // a lone blank as the last child makes no run
      {"<p>one<br>two</p>", "B(\"one\" | \"two\" /) /"},
      {"<pre>\n a\tb\nc</pre>", "B(\"_a_b\rc\") /"},  // the break after PRE's tag goes
      {"<div style=\"white-space:nowrap\">a b</div>", "B(\"a_b\" /) /"},
      {"<p>a <b> b</b></p>", "B(\"a \" \"b\" /) /"},  // a run collapses with the box's last space
      {"<p><b>x</b> <i>y</i></p>", "B(\"x\" \" \" \"y\" /) /"},
      {"text   with \n  blanks", "\"text with blanks\" /"},
  };
  for (const auto &C : Cases) {
    for (std::size_t Chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(C.Html) + " in chunks of " + std::to_string(Chunk));
      Built B(C.Html, Chunk);
      EXPECT_EQ(B.Body(), C.Want);
      EXPECT_GT(B.V.Placements, 0);
    }
  }
}

TEST(CssDriver, LoneBlanksBetweenInlineElementsSurviveACutAtEveryOffset) {
  for (std::string_view Html : {"<p><b>x</b> <i>y</i> </p>", "<p><font>a</font> <a href=u>b</a> <br> c </p>",
                                "<div>1 <span> </span> 2</div>\n<p> </p>"}) {
    const std::string Whole = Built(Html).Body();
    for (std::size_t Cut = 1; Cut < Html.size(); ++Cut) {
      SCOPED_TRACE(std::string(Html) + " cut at " + std::to_string(Cut));
      EXPECT_EQ(Built(Html, std::vector<std::size_t>{Cut}).Body(), Whole);
    }
  }
}

TEST(CssDriver, ATableIsLaidOutWhenItClosesOrWhenTheDocumentEnds) {
  for (std::size_t Chunk : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(Chunk);
    TDTDparsing P;
    RecordingView V;
    TCssDriver D(&P, &V);
    const std::string Html = "<p>a</p><table><tr><td>x <b>y</b> </td><td><table><tr><td>z</table></table><p>b</p>";
    const std::size_t Table = Html.find("<table>"), End = Html.find("<p>b");
    for (std::size_t i = 0; i < Html.size(); i += Chunk ? Chunk : Html.size()) {
      const std::string Part = Html.substr(i, Chunk ? Chunk : Html.size());
      P.AddDate(Part.data(), static_cast<int>(Part.size()));
      D.TakeReports();
      // Nothing of the table's content shows before the table closes.
      if (i + Part.size() > Table && i + Part.size() < End) {
        EXPECT_EQ(Dump(*D.Body()).find("\"x"), std::string::npos);
      }
    }
    P.EndLoadCloseTags();
    D.TakeReports();
    D.CloseBody();
    // Rows and cells get their boxes with the table grids; until then a table is one box.
    EXPECT_EQ(Dump(*D.Body()), "B(\"a\" /) B(\"x \" \"y\" B(\"z\" /)) B(\"b\" /) /");
  }
  Built Open("<table><tr><td>never closed");
  EXPECT_EQ(Open.Body(), "B(\"never closed\" /) /");
}

TEST(CssDriver, InEditModeBlocksGiveALineBreakOnlyAfterText) {
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  D.EditMode = true;
  const std::string Html = "<div><p>one</p><p>two<br></p><div><p>three</p></div></div>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(Dump(*D.Body()), "\"one\" | \"two\" | \"three\"");
}

TEST(CssDriver, ARunIsConvertedWithTheCharsetOfItsLanguage) {
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  D.Charsets.Document = csidWin1252;
  const std::string Html = "<p>\xe0</p><p lang=ru>\xe0 <b>\xe0</b></p>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  EXPECT_EQ(Dump(*D.Body()), "B(\"\xe0\" /) B(\"? \" \"?\" /)");
  const auto &Ru = static_cast<const TFormatBox &>(*D.Body()->Objs[1]);
  EXPECT_EQ(static_cast<const TFormatText &>(*Ru.Objs[1]).Text(), u"\u0430");  // inherited from its box
  EXPECT_EQ(static_cast<const TFormatText &>(*Ru.Objs[0]).Charset, csidWin1251);
}

TEST(CssDriver, RunsTakeTheColourOfTheirElementOrTheirBox) {
  Built B("<div style=\"color:green\"><span>g</span></div><p style=\"color:#ff0000\">r</p>");
  const auto Runs = B.Runs();
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[0]->TextStyle->color, ParseCssColor("green"));
  EXPECT_EQ(Runs[1]->TextStyle->color, ParseCssColor("#ff0000"));
  EXPECT_EQ(Runs[0]->TextStyle, B.D.Styles().AddStyle(Runs[0]->TextStyle));  // interned

  Built Link("<a href=u style=\"link:#00ff00\">l</a>");
  ASSERT_EQ(Link.Runs().size(), 1u);
  EXPECT_EQ(Link.Runs()[0]->TextStyle->color, ParseCssColor("#00ff00"));
}

TEST(CssDriver, LinksShareOneUrlIdAndAnAnchorGoesToTheNextObjectOnly) {
  Built B("<a name=x></a>one <a href=\"u\" title=t>two</a> <a href=\"U\" title=t>three</a> <a href=42>four</a>");
  const auto Runs = B.Runs();
  ASSERT_EQ(Runs.size(), 6u);  // one, two, blank, three, blank, four
  EXPECT_EQ(Runs[0]->Anchor, u"x");  // the anchor's entry: no URL, no title
  EXPECT_EQ(Runs[0]->UrlId, 0);
  EXPECT_EQ(Runs[1]->Anchor, u"");
  EXPECT_EQ(Runs[1]->UrlId, 1);
  EXPECT_EQ(Runs[2]->UrlId, -1);  // the blank between the links
  EXPECT_EQ(Runs[3]->UrlId, Runs[1]->UrlId);
  EXPECT_EQ(Runs[5]->UrlId, -1);  // a numeric URL
  EXPECT_EQ(B.D.Urls().Count(), 2);
}

TEST(CssDriver, AGrowingTextNodeGrowsItsRunInPlace) {
  std::string Html = "<p>";
  for (int i = 0; i < 200; ++i) Html += "word ";
  Built B(Html, 7);
  const auto Runs = B.Runs();
  ASSERT_FALSE(Runs.empty());
  std::u16string All;
  for (auto *R : Runs) All += R->Text();
  std::u16string Want;
  for (int i = 0; i < 200; ++i) Want += u"word ";
  EXPECT_EQ(All, Want);
  EXPECT_LE(B.D.Text().Used(), static_cast<int>(Want.size()) + 16);
}

TEST(CssDriver, AFloatingDivBecomesATableAtTwelvePixelsAndAStrayItemGetsAList) {
  Built B("<div style=\"float:left\">f</div><li>item</li>");
  EXPECT_EQ(B.Body(), "B(\"f\" /) B(B(\"item\" /)) /");
  const auto &Float = *B.D.Body()->Objs[0];
  EXPECT_EQ(Float.FormatType(), fotFormatTable);
  TCssTag *Css = Float.CssTag;
  EXPECT_EQ(Css->tagtype, htidTable);
  for (TCssParam P : {pavalign, paMARGINT, paMARGINL, paFONTSIZE}) {
    const int D = Css->SeekParametr(P);
    ASSERT_GE(D, 0) << P;
    EXPECT_EQ(Css->GetParamWeight(D), kStyleAttrWeight);
  }
  EXPECT_EQ(Css->GetStrParamFromCSS(paFONTSIZE), "12");
  const auto &List = *B.D.Body()->Objs[1];
  EXPECT_EQ(List.FormatType(), fotFormatList);
  EXPECT_EQ(List.CssTag->tagtype, htidUL);
  EXPECT_EQ(static_cast<const TFormatBox &>(List).Objs[0]->FormatType(), fotFormatListLine);
}

TEST(CssDriver, ABoxInlineGivenInPixelsIsAnInlineBoxOfThatSize) {
  Built Px("<boxinline width=120 height=40000>in</boxinline>");
  ASSERT_EQ(Px.D.Body()->Objs.size(), 2u);
  const auto &Inl = static_cast<const TFormatInlineBox &>(*Px.D.Body()->Objs[0]);
  ASSERT_EQ(Inl.FormatType(), fotFormatInlBox);
  EXPECT_EQ(Inl.fBox->BoxWidth.value, 120);
  EXPECT_EQ(Inl.fBox->BoxHeight.value, 32767);  // capped
  EXPECT_EQ(Dump(*Inl.fBox), "\"in\" /");
  EXPECT_EQ(Inl.fBox->Owner, &Inl);
  Built Pc("<boxinline width=50%>in</boxinline>");
  EXPECT_EQ(Pc.Body(), "B(\"in\" /) /");
}

TEST(CssDriver, HiddenInputsMakeNothingAndAMapClosedAfterItsImageIsFound) {
  for (const char *Use : {"#m", "M", "m"}) {
    SCOPED_TRACE(Use);
    Built B(std::string("<input type=hidden name=h><img src=\" a&#160;b \" alt=pic usemap=\"") + Use +
            "\"><map name=other><area coords=0,0,9,9 href=no></map>"
            "<map name=m><area coords=10,10,50,50 href=rect alt=r><area coords=0,60,50,60,50,90,0,90 href=box>"
            "<area coords=100,100,20 href=circle></map>");
    ASSERT_EQ(B.D.Body()->Objs.size(), 2u);  // the image and the body's line end
    const auto &Img = static_cast<const TFormatIMG &>(*B.D.Body()->Objs[0]);
    EXPECT_EQ(Img.Src, u"a b");
    EXPECT_EQ(Img.Alt, u"pic");
    std::u16string Alt;
    EXPECT_EQ(B.D.GetHrefByPos(Img, 30, 30, Alt), u"rect");
    EXPECT_EQ(Alt, u"r");
    EXPECT_EQ(B.D.GetHrefByPos(Img, 5, 5, Alt), u"");
    EXPECT_EQ(B.D.GetHrefByPos(Img, 25, 75, Alt), u"box");
    EXPECT_EQ(B.D.GetHrefByPos(Img, 100, 100, Alt), u"");  // a circle's one point hits nothing
  }
}

TEST(ImgArea, CoordsGiveRectanglesClampedPointsAndBoundedPolygons) {
  TImgArea Rect(u"", u"", "10,10,50,50");
  EXPECT_TRUE(Rect.istbox);
  EXPECT_EQ(std::vector<int>({Rect.x1, Rect.y1, Rect.x2, Rect.y2}), std::vector<int>({10, 10, 50, 50}));
  TImgArea Four(u"", u"", "0,0,50,0,50,50,0,50");
  EXPECT_TRUE(Four.istbox);
  EXPECT_EQ(std::vector<int>({Four.x1, Four.y1, Four.x2, Four.y2}), std::vector<int>({0, 0, 50, 50}));
  TImgArea Far(u"", u"", "5000,3,0,0,7,9");
  ASSERT_EQ(Far.Points.size(), 3u);
  EXPECT_EQ(Far.Points[0], std::make_pair(4000, 3));
  std::string Many;
  for (int i = 0; i < 30; ++i) Many += std::to_string(i) + "," + std::to_string(i * 2) + ",";
  TImgArea Poly(u"", u"", Many);
  EXPECT_FALSE(Poly.istbox);
  EXPECT_EQ(Poly.Points.size(), 21u);
  TImgArea Stop(u"", u"", "1,2,x,4,5,6");
  EXPECT_EQ(Stop.Points.size(), 1u);
  TImgArea Tri(u"", u"", "0,0,100,0,0,100");
  EXPECT_TRUE(Tri.PointInReg(10, 10));
  EXPECT_FALSE(Tri.PointInReg(90, 90));
}

}  // namespace
}  // namespace render
