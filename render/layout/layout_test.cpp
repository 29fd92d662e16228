// Documents laid out end to end: boxes, lines, lists and the body, checked
// against reviewed dumps in testdata/render/layout (PELLAM_UPDATE_GOLDENS=1
// writes them again) and for the same layout in every chunking and after a
// change of width or zoom.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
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

// Every picture named "wxh.png" is w × h pixels; others are missing.
class TNamedPictures : public TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    if (Src == kNoImageIcon) {
      W = H = 16;
      return true;
    }
    const std::string S(Src.begin(), Src.end());
    // sscanf returns how many numbers it read, so "40x30.png" gives 2 and the size 40 by 30, and a
    // name without both numbers counts as a missing picture.
    return std::sscanf(S.c_str(), "%dx%d.png", &W, &H) == 2;
  }
};

// A document built and laid out with the fixed measurer (6 pixels a character).
struct Laid {
  explicit Laid(int Width = 800) {
    D.Layout.WindowWidth = Width;
    D.Layout.Images = &Pictures;
  }
  void Feed(std::string_view Html, const std::vector<std::size_t> &Cuts = {}) { FeedHtml(P, D, Html, Cuts); }
  // A document without a body still gives a text, so a comparison fails with a readable difference
  // instead of reading through null.
  std::string Dump() const { return D.Body() ? DumpLayout(*D.Body()) : "<no body>"; }
  void Relayout(int Width) {
    D.Layout.WindowWidth = Width;
    D.ReFormatAllObjs();
  }
  const TFormatBox &Box(std::size_t I) const { return static_cast<const TFormatBox &>(*D.Body()->Objs.at(I)); }
  // D takes the addresses of P and M and points to Pictures through its Layout. Members are
  // destroyed in reverse order, so with D declared last the other three outlive it.
  TNamedPictures Pictures;
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

std::string ReadFile(const std::filesystem::path &F) {
  // Binary mode keeps line ends as they are, so dumps compare byte for byte. A file that cannot be
  // opened reads as an empty text, which makes a missing golden fail the comparison.
  std::ifstream In(F, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

std::vector<std::filesystem::path> Documents() {
  std::vector<std::filesystem::path> Out;
  for (const auto &E : std::filesystem::directory_iterator(std::string(PELLAM_SOURCE_DIR) + "/testdata/render/layout"))
    if (E.path().extension() == ".html") Out.push_back(E.path());
  // The directory iterator promises no order; sorting makes each run go through the documents
  // alike.
  std::sort(Out.begin(), Out.end());
  return Out;
}

TEST(LayoutDump, EachDocumentMatchesItsGoldenInEveryChunking) {
  // Only the presence of the variable counts, so a value of 0 also turns updating on.
  const bool Update = std::getenv("PELLAM_UPDATE_GOLDENS") != nullptr;
  const auto Docs = Documents();
  ASSERT_FALSE(Docs.empty());
  for (const auto &Doc : Docs) {
    SCOPED_TRACE(Doc.filename().string());
    const std::string Html = ReadFile(Doc);
    Laid Whole;
    Whole.Feed(Html);
    const std::string Want = Whole.Dump();
    auto Golden = Doc;
    Golden.replace_extension(".dump");
    // The temporary stream closes at the end of this statement, so the file is complete when
    // ReadFile opens it on the next line.
    if (Update) std::ofstream(Golden, std::ios::binary) << Want;
    EXPECT_EQ(Want, ReadFile(Golden));
    std::vector<std::size_t> Bytes;
    // Cuts before each byte but the first: a text of 4 bytes gets 1, 2 and 3, and FeedHtml adds
    // the end itself. This also splits tags, entities and multibyte characters.
    for (std::size_t i = 1; i < Html.size(); ++i) Bytes.push_back(i);
    Laid Single;
    Single.Feed(Html, Bytes);
    EXPECT_EQ(Single.Dump(), Want) << "in single bytes";
    // The fixed seed repeats the same cuts on each run, so a failure can be reproduced. The
    // generator lives outside the loop, which gives the three rounds different cuts.
    std::mt19937 Rng(7);
    for (int Round = 0; Round < 3; ++Round) {
      std::vector<std::size_t> Cuts;
      // Each piece is 1 to 9 bytes long, so the offsets ascend as FeedHtml needs.
      for (std::size_t i = 1 + Rng() % 9; i < Html.size(); i += 1 + Rng() % 9) Cuts.push_back(i);
      Laid Random;
      Random.Feed(Html, Cuts);
      EXPECT_EQ(Random.Dump(), Want) << "in random cuts, round " << Round;
    }
    // Going to 400 pixels and back must leave nothing behind, so the dump has to equal that of a
    // document laid out once at 800.
    Laid Narrow(800);
    Narrow.Feed(Html);
    Narrow.Relayout(400);
    Narrow.Relayout(800);
    EXPECT_EQ(Narrow.Dump(), Want) << "after 800, 400 and 800 pixels";
    Laid Zoomed;
    // Set before the document is fed, so that its first layout is the zoomed one.
    Zoomed.D.ZoomX = Zoomed.D.ZoomY = 200;
    Zoomed.D.CheckStandartFont();
    Zoomed.Feed(Html);
    Zoomed.D.SetZoom(100, 100);
    EXPECT_EQ(Zoomed.Dump(), Want) << "at 200% and again at 100%";
  }
}

TEST(FormatLine, CharactersTextAndPointsOfALine) {
  Laid L(200);
  // At 6 pixels each, character n of the line starts at 6 * n; the positions below rest on this.
  L.M.CharWidthByFont[u"times new roman"] = 6;
  L.Feed("<p>one two <b>three</b> four five six seven</p>");
  const TFormatLine &First = *L.Box(0).Lines.at(0);
  // The 28 characters take 168 pixels. "seven" would bring them to 198, more than the 184 left
  // between the body's margins, so it goes to the next line.
  EXPECT_EQ(First.GetTextW(0, -1), u"one two three four five six ");
  EXPECT_EQ(First.GetTextW(4, 10), u"two thr");  // from character 4 to character 10
  int P = 9;
  // P goes in as a position on the line and comes back as a position inside the part found.
  const TPartLineInLine *Part = First.GetPartOnChar(P);
  ASSERT_NE(Part, nullptr);
  EXPECT_EQ(P, 1);  // "three" starts at 8
  // 9 * 6 = 54; position 100 lies past the line's 28 characters and gives -1.
  EXPECT_EQ(First.PointFromChar(9), 54);
  EXPECT_EQ(First.PointFromChar(100), -1);
  bool Second = false;
  // Character 9 covers 54 to 60 with its middle at 57. So 55 is in its first half and 58 in its
  // second, which is what the flag tells; a point past the end gives the character count.
  EXPECT_EQ(First.GetCharOnX(55, Second), 9);
  EXPECT_FALSE(Second);
  EXPECT_EQ(First.GetCharOnX(58, Second), 9);
  EXPECT_TRUE(Second);
  EXPECT_EQ(First.GetCharOnX(1000, Second), First.GetCountChars());
  auto &Line = const_cast<TFormatLine &>(First);
  EXPECT_FALSE(Line.LineClose());  // the run goes on in the next line
  EXPECT_TRUE(const_cast<TFormatLine &>(*L.Box(0).Lines.back()).StopTxt());
}

TEST(LayoutDump, AnEditedRunFillsItsLinesAgain) {
  Laid Edited(200);
  Edited.Feed("<p>remove these words and keep the rest of it</p><p>next</p>");
  auto &Run = static_cast<TFormatText &>(*Edited.Box(0).Objs.at(0));
  Run.DeleteString(0, 19);  // "remove these words "
  Laid Fresh(200);
  Fresh.Feed("<p>and keep the rest of it</p><p>next</p>");
  // The 42 characters needed 252 pixels and so more than one line, while the 23 left need 138 and
  // fit on one. The second paragraph has to move up as well for the dumps to be equal.
  EXPECT_EQ(Edited.Dump(), Fresh.Dump());
  auto &Next = static_cast<TFormatText &>(*Edited.Box(1).Objs.at(0));
  Next.DeleteString(0, 4);  // the run goes, and its line with it
  EXPECT_EQ(Edited.Box(1).Lines.size(), 1u);  // only the line end's line
  EXPECT_EQ(Edited.Box(1).Lines[0]->parts.size(), 1u);
}

// Feeding, laying out again, dumping, exporting and destroying all have to get through 5000 nested
// boxes, where code that makes a call per level could run out of stack.
TEST(LayoutDump, DeepNestingIsLaidOutAndExported) {
  std::string Html;
  for (int i = 0; i < 5000; ++i) Html += "<div style=\"margin-left:1px\">";
  Html += "deep";
  Laid Deep(200);
  Deep.Feed(Html);
  Deep.Relayout(100);
  const std::string Dump = Deep.Dump();
  EXPECT_NE(Dump.find("\"deep\""), std::string::npos);
  // The margins add up to 5000 pixels against a window of 100, so the width has to come from the
  // content.
  EXPECT_GT(Deep.D.Body()->ContentWidth, 4000);  // every margin widens the boxes around
  EXPECT_NE(DocumentToRtf(*Deep.D.Body(), 96).find("deep"), std::string::npos);
}

// Where the first box of a page stands in a window 800 pixels wide: the body
// keeps 8 pixels from every edge unless its margin says otherwise, as a
// browser's default sheet gives it, and a box of 600 pixels centres in what
// is left (8 + (784 - 600) / 2 = 100).
TEST(FormatBody, TheBodysMarginPlacesThePageInTheWindow) {
  // The sides take margin plus padding: 4 + 6 = 10 leaves 800 - 2 * 10 = 780. Without margins a
  // box of 600 still centres at (800 - 600) / 2 = 100, so those cases differ from the default in
  // Top only. A negative margin counts as 0.
  const struct {
    const char *Html;
    int Left, Top, Width;
  } Cases[] = {
      {"<body><table width=600 align=center><tr><td>x</td></tr></table>", 100, 8, 600},
      {"<body><div style=\"width:600px;margin:0 auto\">x</div>", 100, 8, 600},
      {"<body><div>x</div>", 8, 8, 784},
      {"<body style=\"margin:0\"><div style=\"width:600px;margin:0 auto\">x</div>", 100, 0, 600},
      {"<body style=\"margin:0\"><div>x</div>", 0, 0, 800},
      {"<body style=\"margin:0;padding:20px 0\"><table width=600 align=center><tr><td>x</td></tr></table>", 100,
       20, 600},
      {"<body style=\"margin:20px 10px\"><div>x</div>", 10, 20, 780},
      {"<body style=\"margin:4px;padding:6px\"><div>x</div>", 10, 10, 780},
      {"<body style=\"margin:-20px\"><div>x</div>", 0, 0, 800},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Html);
    Laid Page;
    Page.Feed(C.Html);
    // Stops the test here, since Box(0) would throw for a body without objects.
    ASSERT_FALSE(Page.D.Body()->Objs.empty());
    const TFormatBox &First = Page.Box(0);
    EXPECT_EQ(First.Left, C.Left) << Page.Dump();
    EXPECT_EQ(First.Top, C.Top);
    EXPECT_EQ(First.VisWidth, C.Width);
    // The body still fills the window: its background covers its margins.
    EXPECT_EQ(Page.D.Body()->Left, 0);
    EXPECT_EQ(Page.D.Body()->VisWidth, 800);
  }
}

TEST(FormatBody, APrintedBodyTakesThePageWidthAndBoxesTheirBackgrounds) {
  Laid Page;
  // Printing and the page width are set before the feed, so the first layout already uses them.
  Page.D.Printing = true;
  Page.D.Layout.PrintableWidth = 500;
  Page.Feed("<div style=\"background-color:#00ff00;height:50%\"><p>x</p></div>");
  const TFormatBox &Body = *Page.D.Body();
  // The width comes from PrintableWidth, not from the window's 800 pixels.
  EXPECT_EQ(Body.VisWidth, 500);
  EXPECT_EQ(Body.VisHeight, 0);
  EXPECT_EQ(Body.ContentHeight, Page.Box(0).VisHeight + 16);  // the body's margins
  const auto &Inner = static_cast<const TFormatBox &>(*Page.Box(0).Objs.at(0));
  // The paragraph sets no background of its own, yet it reports the one of the div around it.
  EXPECT_EQ(Inner.GetBkgColor(), Page.Box(0).GetBkgColor());
  EXPECT_NE(Inner.GetBkgColor(), kTransparent);
  EXPECT_TRUE(Page.D.Layout.NeedVerticalResizeReformat);
}

const TFormatListLine &Item(const TFormatBox &List, std::size_t I) {
  return static_cast<const TFormatListLine &>(*List.Objs.at(I));
}

TEST(FormatList, NumbersKindsIndentsAndMargins) {
  Laid Ol;
  Ol.Feed("<ol start=5><li>a<li>b<li>c</ol>");
  const TFormatBox &L = Ol.Box(0);
  ASSERT_EQ(L.FormatType(), fotFormatList);
  std::u16string Markers;
  for (std::size_t i = 0; i < 3; ++i) Markers += Item(L, i).Marker->Text + u" ";
  EXPECT_EQ(Markers, u"5. 6. 7. ");
  Ol.Relayout(300);
  // A second layout that counted on from the first would give a number above 7 here.
  EXPECT_EQ(Item(L, 2).Marker->Text, u"7.");  // numbered again from the start

  Laid Roman;
  Roman.Feed("<ol type=I><li>a<li>b</ol>");
  EXPECT_EQ(static_cast<const TFormatList &>(Roman.Box(0)).ListType, 8);
  // This kind of list leaves Marker null, so code that reads a marker has to test it first.
  EXPECT_EQ(Item(Roman.Box(0), 0).Marker, nullptr);

  Laid Dir;
  // The same word in two roles: as a list style it takes away the indent and the marker, while the
  // dir element keeps both.
  Dir.Feed("<ul style=\"list-style-type:dir\"><li>a</ul><dir><li>b</dir>");
  const auto &Plain = static_cast<const TFormatList &>(Dir.Box(0));
  EXPECT_EQ(Plain.IndexWidth, 0);
  EXPECT_EQ(Plain.BoxStyle->Padding.Left, 0);
  EXPECT_EQ(Item(Plain, 0).Marker, nullptr);
  const auto &Element = static_cast<const TFormatList &>(Dir.Box(1));
  EXPECT_EQ(Element.IndexWidth, 40);
  // Left is counted from the list, not from the window: the body's margin of 8 is not in the 40.
  EXPECT_EQ(Item(Element, 0).Left, 40);
  ASSERT_NE(Item(Element, 0).Marker, nullptr);

  Laid Nested;
  Nested.Feed("<ul><li>a<ul><li>b</ul></ul>");
  // Object 0 of the item is the text "a", so the inner list is object 1.
  const TFormatBox &Inner = static_cast<const TFormatBox &>(*Item(Nested.Box(0), 0).Objs.at(1));
  ASSERT_EQ(Inner.FormatType(), fotFormatList);
  // A list inside an item has no margin above or below, while the outer list keeps its own.
  EXPECT_EQ(Inner.BoxStyle->Margin.Top, 0);
  EXPECT_EQ(Inner.BoxStyle->Margin.Bottom, 0);
  EXPECT_GT(Nested.Box(0).BoxStyle->Margin.Top, 0);
  Laid Stray;
  Stray.Feed("<li>a");
  // An li outside any list gets a list box around it, and that box has no top margin.
  ASSERT_EQ(Stray.Box(0).FormatType(), fotFormatList);
  EXPECT_EQ(Stray.Box(0).BoxStyle->Margin.Top, 0);
}

TEST(FormatList, MarkersAlignWithTheFirstLineAndShowOnceInText) {
  Laid Tall;
  Tall.M.Height = 20;
  Tall.M.Ascent = 15;
  Tall.Feed("<ul><li>bullet</ul><ol><li>number</ol>");
  const TFormatListLine &Bullet = Item(Tall.Box(0), 0);
  EXPECT_EQ(Bullet.Marker->Height, 5);
  // Integer division: 15 / 2 gives 7.
  EXPECT_EQ(Bullet.Marker->Top - Bullet.Top, 7);  // (20 - 5) / 2 below the line's top
  const TFormatListLine &Number = Item(Tall.Box(1), 0);
  EXPECT_EQ(Number.Marker->Top, Number.Top);  // baselines aligned: same font, same top
  // The indent of 40 less 12 for the two characters of "1." less a gap of 6 puts the marker at 22.
  EXPECT_EQ(Number.Marker->Left, 40 - 12 - 6);

  Laid Two(196);
  Two.Feed("<ol><li>first words wrap onto a second line<ul><li>inner</ul></ol>");
  // The const is cast away because GetBolletTextW changes the item: it notes that the marker was
  // given out.
  auto &It = const_cast<TFormatListLine &>(Item(Two.Box(0), 0));
  ASSERT_GE(It.Lines.size(), 2u);
  std::u16string Text;
  // The first argument tells one extraction from the next. Within extraction 1 the first line gets
  // "1." and a tab and the second line gets nothing; number 2 further down brings the marker back.
  for (const auto &Line : It.Lines) Text += It.GetBolletTextW(1, false) + Line->GetTextW(0, -1) + u"|";
  EXPECT_EQ(Text, u"1.\tfirst words wrap onto |a second line|");
  auto &InnerItem = const_cast<TFormatListLine &>(Item(static_cast<const TFormatBox &>(*It.Objs.back()), 0));
  EXPECT_EQ(InnerItem.GetBolletTextW(1, false), u"1.\u00B0\t");  // the outer marker first
  EXPECT_EQ(It.GetBolletTextW(2, false), u"1.\t");  // a new extraction
}

}  // namespace
}  // namespace render
