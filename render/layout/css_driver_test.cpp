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
  for (char16_t C : S) Out += C == 0xA0 ? '_' : static_cast<char>(C);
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
    for (std::size_t i = 0; i < Html.size(); i += Chunk) {
      const std::string_view Part = Html.substr(i, Chunk);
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

TEST(CssDriver, RunsTakeTheColourOfTheirElementOrTheirBox) {
  Built B("<div style=\"color:green\"><span>g</span></div><p style=\"color:#ff0000\">r</p>");
  const auto Runs = B.Runs();
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[0]->TextStyle->color, ParseCssColor("green"));
  EXPECT_EQ(Runs[1]->TextStyle->color, ParseCssColor("#ff0000"));
  EXPECT_EQ(Runs[0]->TextStyle, B.D.Styles().AddStyle(Runs[0]->TextStyle));  // interned
}

TEST(CssDriver, LinksShareOneUrlIdAndAnAnchorGoesToTheNextObjectOnly) {
  Built B("<a name=x></a>one <a href=\"u\" title=t>two</a> <a href=\"U\" title=t>three</a> <a href=42>four</a>");
  const auto Runs = B.Runs();
  ASSERT_EQ(Runs.size(), 6u);  // one, two, blank, three, blank, four
  EXPECT_EQ(Runs[0]->UrlId, -1);
  EXPECT_EQ(Runs[0]->Anchor, u"x");
  EXPECT_EQ(Runs[1]->Anchor, u"");
  EXPECT_GE(Runs[1]->UrlId, 0);
  EXPECT_EQ(Runs[3]->UrlId, Runs[1]->UrlId);
  EXPECT_EQ(Runs[5]->UrlId, -1);
  EXPECT_EQ(B.D.Urls().Count(), 1);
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

}  // namespace
}  // namespace render
