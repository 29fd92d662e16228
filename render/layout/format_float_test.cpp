// Floating images and quote boxes: lines flow beside floats until below
// them, floats stand side by side while they fit, a box grows to hold its
// floats; quote lines start after their prefix.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/layout_dump.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Every picture named "wxh.png" is w × h pixels.
class TNamedSizes : public TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    const std::string S(Src.begin(), Src.end());
    return std::sscanf(S.c_str(), "%dx%d.png", &W, &H) == 2;
  }
};

struct FloatDoc {
  explicit FloatDoc(std::string_view Html, int Width = 400, std::vector<std::size_t> Cuts = {}) {
    D.Layout.Images = &Images;
    D.Layout.WindowWidth = Width;
    FeedHtml(P, D, Html, std::move(Cuts));
  }
  std::string Dump() const { return DumpLayout(*D.Body()); }
  // The floats of a box in document order.
  static std::vector<const TFormatFloat *> Floats(const TFormatBox &B) {
    std::vector<const TFormatFloat *> Out;
    for (const auto &O : B.Objs)
      if (O->FormatType() == fotFormatFloat) Out.push_back(static_cast<const TFormatFloat *>(O.get()));
    return Out;
  }
  const TFormatBox &Box(std::size_t I) const { return static_cast<const TFormatBox &>(*D.Body()->Objs.at(I)); }
  TNamedSizes Images;
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

TEST(FormatFloat, LinesStartBesideALeftFloatUntilBelowItsBottom) {
  // 6 pixels a character, 13 a line: a 30-pixel float covers three lines.
  FloatDoc Doc("<p><img src=100x30.png style=\"float: left\">aaaa bbbb cccc dddd eeee ffff gggg hhhh</p>", 160);
  const TFormatBox &P = Doc.Box(0);
  const auto Fl = FloatDoc::Floats(P);
  ASSERT_EQ(Fl.size(), 1u);
  EXPECT_EQ(Fl[0]->fline->BegX, 0);
  EXPECT_EQ(Fl[0]->fline->BegY, 0);
  EXPECT_EQ(Fl[0]->Width, 100);
  EXPECT_EQ(Fl[0]->FHeight, 30);
  ASSERT_GE(P.Lines.size(), 4u) << Doc.Dump();
  for (std::size_t i = 0; i < P.Lines.size(); ++i) {
    SCOPED_TRACE(i);
    const TFormatLine &L = *P.Lines[i];
    const bool Beside = L.BegY < 30;
    EXPECT_EQ(L.BegX, Beside ? 100 : 0) << Doc.Dump();
    EXPECT_EQ(L.Width, Beside ? 44 : 144);
  }
  // The float's bottom is inside the paragraph however short its text.
  FloatDoc Short("<p><img src=100x30.png style=\"float: left\">a</p><p>next</p>");
  EXPECT_GE(Short.Box(0).ContentHeight, 30) << Short.Dump();
  EXPECT_GE(Short.Box(0).MaxFloatY, 30);
  EXPECT_GE(Short.Box(1).Top, Short.Box(0).Top + 30);
}

TEST(FormatFloat, RightFloatsStandSideBySideWhileTheyFit) {
  FloatDoc Two("<p><img src=100x20.png style=\"float: right\"><img src=100x20.png style=\"float: right\">x</p>");
  auto Fl = FloatDoc::Floats(Two.Box(0));
  ASSERT_EQ(Fl.size(), 2u);
  EXPECT_EQ(Fl[0]->fline->BegX, 284);  // the body's content is 384 wide
  EXPECT_EQ(Fl[1]->fline->BegX, 184);
  EXPECT_EQ(Fl[1]->fline->BegY, 0);
  FloatDoc Wide("<p><img src=250x20.png style=\"float: right\"><img src=200x20.png style=\"float: right\">x</p>");
  Fl = FloatDoc::Floats(Wide.Box(0));
  ASSERT_EQ(Fl.size(), 2u);
  EXPECT_EQ(Fl[0]->fline->BegX, 134);
  EXPECT_EQ(Fl[1]->fline->BegX, 184);
  EXPECT_EQ(Fl[1]->fline->BegY, 20);
  // A float wider than its box stands at the left edge below the others.
  FloatDoc Over("<p><img src=60x20.png style=\"float: right\"><img src=500x20.png style=\"float: right\">x</p>");
  Fl = FloatDoc::Floats(Over.Box(0));
  ASSERT_EQ(Fl.size(), 2u);
  EXPECT_EQ(Fl[1]->fline->BegX, 0);
  EXPECT_EQ(Fl[1]->fline->BegY, 20);
  // A left and a right float share the line between them.
  FloatDoc Both("<p><img src=100x20.png style=\"float: left\"><img src=100x20.png style=\"float: right\">x</p>");
  ASSERT_FALSE(Both.Box(0).Lines.empty());
  EXPECT_EQ(Both.Box(0).Lines[0]->BegX, 100);
  EXPECT_EQ(Both.Box(0).Lines[0]->Width, 184);
}

TEST(FormatFloat, TheSameLayoutAfterAWidthOrZoomChange) {
  const std::string Html =
      "<p><img src=100x30.png style=\"float: left\">aaaa bbbb cccc dddd</p><p><img src=50x50.png "
      "style=\"float: right\" border=1>tail</p>";
  FloatDoc Doc(Html, 300);
  const std::string Want = Doc.Dump();
  EXPECT_NE(Want.find("float left 0,0 100x30"), std::string::npos) << Want;
  EXPECT_NE(Want.find("float right 232,0 52x52"), std::string::npos) << Want;
  Doc.D.Layout.WindowWidth = 200;
  Doc.D.ReFormatAllObjs();
  Doc.D.Layout.WindowWidth = 300;
  Doc.D.ReFormatAllObjs();
  EXPECT_EQ(Doc.Dump(), Want);
  Doc.D.SetZoom(200, 200);
  Doc.D.SetZoom(100, 100);
  EXPECT_EQ(Doc.Dump(), Want);
  for (std::size_t Step : {1, 5, 13}) {
    std::vector<std::size_t> Cuts;
    for (std::size_t i = Step; i < Html.size(); i += Step) Cuts.push_back(i);
    FloatDoc Chunked(Html, 300, Cuts);
    EXPECT_EQ(Chunked.Dump(), Want) << "in pieces of " << Step;
  }
}

TEST(FormatQuote, LinesStartAfterThePrefixDrawnBeforeEachOfThem) {
  FloatDoc Doc("<quotes prefix=\"&gt; \">one<br>two<br>three</quotes>");
  const auto &Q = static_cast<const TFormatQuote &>(Doc.Box(0));
  ASSERT_EQ(Q.FormatType(), fotFormatQuote);
  EXPECT_EQ(Q.Prefix(), u"> ");
  EXPECT_EQ(Q.PrefWidth, 12);  // two characters of 6 pixels
  ASSERT_EQ(Q.Lines.size(), 3u);
  for (std::size_t i = 0; i < Q.Lines.size(); ++i) {
    SCOPED_TRACE(i);
    const TFormatLine &L = *Q.Lines[i];
    EXPECT_EQ(L.BegX, 12);
    int X = 0, Y = 0;
    Q.PrefixPlace(L, X, Y);
    EXPECT_EQ(X, 8);  // the body's left content edge, left of the quote's padding
    EXPECT_EQ(Y, Q.Top + L.BegY);
  }
  // A quote without a prefix of its own is not indented.
  FloatDoc Bare("<quotes>x</quotes>");
  EXPECT_EQ(static_cast<const TFormatQuote &>(Bare.Box(0)).PrefWidth, 0);
}

TEST(FormatQuote, ExtractedTextCarriesTheQuotesPrefixesOuterFirst) {
  FloatDoc Doc("<quotes prefix=\"&gt; \"><table><tr><td><quotes prefix=\"| \">deep</quotes></table></quotes>");
  const auto &Outer = static_cast<const TFormatQuote &>(Doc.Box(0));
  ASSERT_EQ(Outer.FormatType(), fotFormatQuote) << Doc.Dump();
  const auto *Table = static_cast<TFormatBox *>(Outer.Objs.at(0).get());
  ASSERT_TRUE(Table->IsBox()) << Doc.Dump();
  const auto *Cell = static_cast<TFormatBox *>(Table->Objs.at(0).get());
  ASSERT_EQ(Cell->FormatType(), fotFormatCell) << Doc.Dump();
  auto *Inner = static_cast<TFormatQuote *>(Cell->Objs.at(0).get());
  ASSERT_EQ(Inner->FormatType(), fotFormatQuote) << Doc.Dump();
  EXPECT_EQ(Inner->GetBolletTextW(0, false), u"> | ");
  // The inner quote is indented by its own prefix inside the outer one's content.
  ASSERT_FALSE(Inner->Lines.empty());
  int X = 0, Y = 0;
  Inner->PrefixPlace(*Inner->Lines[0], X, Y);
  EXPECT_EQ(X, 0);
  EXPECT_EQ(Inner->Lines[0]->BegX, 12);
  // Inside a list item the item's marker text comes first, without its tab.
  FloatDoc Item("<ul><li><quotes prefix=\"&gt; \">q</quotes></ul>");
  const auto &List = Item.Box(0);
  auto *Li = static_cast<TFormatBox *>(List.Objs.at(0).get());
  TFormatBox *Q = nullptr;
  for (const auto &O : Li->Objs)
    if (O->FormatType() == fotFormatQuote) Q = static_cast<TFormatBox *>(O.get());
  ASSERT_NE(Q, nullptr) << Item.Dump();
  const std::u16string T = Q->GetBolletTextW(1, true);
  ASSERT_GE(T.size(), 2u);
  EXPECT_EQ(T.substr(T.size() - 2), u"> ");
  EXPECT_EQ(T.find(u'\t'), std::u16string::npos);
}

// An inline block of a width of its own stands beside the next on one line,
// at the line's top; the block after them starts below them, as browsers lay
// out a line of inline blocks.
TEST(FormatFloat, InlineBlocksOfAWidthStandSideBySideAndTheNextBlockBelowThem) {
  FloatDoc Doc("<div style=\"width:300px\">"
               "<div style=\"display:inline-block;width:140px\"><p>aaaa bbbb</p></div>"
               "<div style=\"display:inline-block;width:140px\">cccc dddd eeee ffff gggg</div>"
               "<p>zz</p></div>");
  const TFormatBox &Wrap = Doc.Box(0);
  ASSERT_EQ(Wrap.Objs.size(), 3u) << Doc.Dump();
  const TFormatBox &First = static_cast<const TFormatBox &>(*Wrap.Objs[0]);
  const TFormatBox &Second = static_cast<const TFormatBox &>(*Wrap.Objs[1]);
  const TFormatBox &After = static_cast<const TFormatBox &>(*Wrap.Objs[2]);
  EXPECT_EQ(First.FormatType(), fotFormatTable);
  EXPECT_EQ(std::vector<int>({First.Left, First.Top, First.VisWidth}), std::vector<int>({0, 0, 140})) << Doc.Dump();
  EXPECT_EQ(std::vector<int>({Second.Left, Second.Top, Second.VisWidth}), std::vector<int>({140, 0, 140}))
      << Doc.Dump();
  // Five words of 24 pixels a line in 140: the second is two lines high, and
  // the paragraph after them starts below it.
  EXPECT_EQ(Second.VisHeight, 26) << Doc.Dump();
  EXPECT_GE(After.Top, Second.Top + Second.VisHeight) << Doc.Dump();
  // Unlike a table cell's, an inline block's paragraphs keep their default
  // margins in compatibility mode, at its top and at its end.
  FloatDoc Kept("<div style=\"display:inline-block;width:140px\"><p>a</p><p>b</p></div>");
  const TFormatBox &Block = static_cast<const TFormatBox &>(*Kept.D.Body()->Objs.at(0));
  EXPECT_EQ(Block.VisHeight, 16 + 13 + 16 + 13 + 16) << Kept.Dump();
  // Without a width of its own an inline block is a block, as before.
  FloatDoc Plain("<div style=\"display:inline-block\">a</div><div style=\"display:inline-block\">b</div>");
  EXPECT_EQ(static_cast<const TFormatBox &>(*Plain.D.Body()->Objs.at(0)).FormatType(), fotFormatBox) << Plain.Dump();
}

}  // namespace
}  // namespace render
