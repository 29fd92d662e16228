#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "render/layout/css_driver.h"
#include "render/style/css_values.h"

namespace render {
namespace {

// A document built whole, the builder set up by Setup before the first chunk.
template <typename F>
void Build(TDTDparsing &P, TCssDriver &D, std::string_view Html, F Setup) {
  Setup(D);
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
}

const TFormatObj &Obj(const TFormatBox &Box, std::size_t I) { return *Box.Objs.at(I); }
const TFormatBox &BoxAt(const TFormatBox &Box, std::size_t I) { return static_cast<const TFormatBox &>(Obj(Box, I)); }

TEST(ComputedStyle, SpansInheritFromTheirBoxAndFontSizesScaleWithZoom) {
  for (int Zoom : {100, 200}) {
    SCOPED_TRACE(Zoom);
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    Build(P, D, "<div style=\"color:green;font-size:20px\"><span style=\"font-size:150%\">g</span></div>",
          [&](TCssDriver &B) { B.ZoomX = B.ZoomY = Zoom; });
    const TFormatBox &Div = BoxAt(*D.Body(), 0);
    const auto &Run = Obj(Div, 0);
    EXPECT_EQ(Run.CssTag->GetParamFromCSS(paCOLOR).Code, kInheritFromLayout);
    EXPECT_EQ(Run.TextStyle->color, ParseCssColor("green"));
    EXPECT_EQ(Div.TextStyle->PDtdFont->Height, 20 * Zoom / 100);
    EXPECT_EQ(Run.TextStyle->PDtdFont->Height, 30 * Zoom / 100);
  }
}

// A paragraph's default margins are an em of its font, as a browser's
// default sheet gives them, scaled with the zoom once; in compatibility mode
// (no standards DOCTYPE) the first one's top margin at the top of the body
// gives way, a margin the author gives stays.
TEST(ComputedStyle, DefaultParagraphMarginsAreAnEmAndGiveWayAtTheTopInCompatibilityMode) {
  const struct {
    const char *Html;
    int First;  // the first paragraph's top margin at 100 %, the second's is 16
  } kCases[] = {
      {"<p>one</p><p>two</p>", 0},
      {"<!DOCTYPE html><p>one</p><p>two</p>", 16},
      {"<p style=\"margin-top:5px\">one</p><p>two</p>", 5},
  };
  for (const auto &C : kCases)
    for (int Zoom : {100, 200}) {
      SCOPED_TRACE(std::string(C.Html) + " at " + std::to_string(Zoom));
      TDTDparsing P;
      TCssDriver D(&P, nullptr);
      Build(P, D, C.Html, [&](TCssDriver &B) { B.ZoomX = B.ZoomY = Zoom; });
      EXPECT_EQ(BoxAt(*D.Body(), 0).BoxStyle->Margin.Top, C.First * Zoom / 100);
      EXPECT_EQ(BoxAt(*D.Body(), 1).BoxStyle->Margin.Top, 16 * Zoom / 100);
      EXPECT_EQ(BoxAt(*D.Body(), 1).BoxStyle->Margin.Bottom, 16 * Zoom / 100);
    }
  // A heading's are a fraction of its own font's em: 0.67 of H1's 32 pixels
  // (2 em of the body's 16).
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  Build(P, D, "<p>one</p><h1>Title</h1>", [](TCssDriver &) {});
  EXPECT_EQ(BoxAt(*D.Body(), 1).BoxStyle->Margin.Top, 21);
}

// The first text run under Box, depth first.
const TFormatObj *FirstRun(const TFormatBox &Box) {
  for (const auto &O : Box.Objs) {
    if (O->FormatType() == fotFormatText) return O.get();
    if (O->IsBox())
      if (const TFormatObj *R = FirstRun(static_cast<const TFormatBox &>(*O))) return R;
  }
  return nullptr;
}

// Text takes a browser's medium size, 16 pixels; a table inherits its size
// and line height in a standards page and takes the initial ones in
// compatibility mode, where only its own declaration changes them.
TEST(ComputedStyle, TextIsMediumAndTablesOfCompatibilityModeTakeTheInitialSize) {
  const char *const kTable = "<table><tr><td>a</td></tr></table>";
  const struct {
    std::string Html;
    int Size, LineHeight;
  } kCases[] = {
      {"<p>a</p>", 16, -1},
      {"<font size=2>a</font>", 13, -1},
      {"<font size=5>a</font>", 24, -1},
      {std::string("<div style=\"font-size:12px;line-height:30px\">") + kTable + "</div>", 16, -1},
      {std::string("<!DOCTYPE html><div style=\"font-size:12px;line-height:30px\">") + kTable + "</div>", 12, 30},
      {std::string("<body style=\"font-size:12px\">") + kTable, 16, -1},
      {std::string("<!DOCTYPE html><body style=\"font-size:12px\">") + kTable, 12, -1},
      {"<style>table{font-size:14px}</style><body style=\"font-size:12px\">" + std::string(kTable), 14, -1},
  };
  for (const auto &C : kCases) {
    SCOPED_TRACE(C.Html);
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    Build(P, D, C.Html, [](TCssDriver &) {});
    const TFormatObj *Run = FirstRun(*D.Body());
    ASSERT_NE(Run, nullptr);
    EXPECT_EQ(Run->TextStyle->PDtdFont->Height, C.Size);
    EXPECT_EQ(Run->TextStyle->LineHeight, C.LineHeight);
  }
}

// As browsers size text: the monospace generic alone makes a size keyword
// (medium, the initial one, included) smaller, and a size no length in
// pixels decided follows a change between it and any other family.
TEST(ComputedStyle, TheMonospaceGenericAloneTakesSmallerKeywordSizes) {
  const struct {
    const char *Html;
    int Size;
  } kCases[] = {
      {"<pre>a</pre>", 13},
      {"<tt>a</tt>", 13},
      {"<code>a</code>", 13},
      {"<kbd>a</kbd>", 13},
      {"<samp>a</samp>", 13},
      {"<p style=\"font-family:monospace\">a</p>", 13},
      {"<pre><b>a</b></pre>", 13},
      {"<pre style=\"font-size:small\">a</pre>", 12},
      {"<pre style=\"font-size:x-large\">a</pre>", 20},
      {"<pre style=\"font-size:200%\">a</pre>", 26},
      // Not the generic alone, or a size given in pixels: as other text.
      {"<p style=\"font-family:monospace, monospace\">a</p>", 16},
      {"<p style=\"font-family:'Courier New', monospace\">a</p>", 16},
      {"<pre style=\"font-size:14px\">a</pre>", 14},
      {"<body style=\"font-size:14px\"><pre>a</pre>", 14},
      {"<div style=\"font-size:20px\"><pre style=\"font-size:50%\">a</pre></div>", 10},
      // Back from the generic to another family: the keyword's own size.
      {"<pre><span style=\"font-family:serif\">a</span></pre>", 16},
      {"<pre style=\"font-size:large\"><span style=\"font-family:serif\">a</span></pre>", 18},
  };
  for (const auto &C : kCases) {
    SCOPED_TRACE(C.Html);
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    Build(P, D, C.Html, [](TCssDriver &) {});
    const TFormatObj *Run = FirstRun(*D.Body());
    ASSERT_NE(Run, nullptr);
    EXPECT_EQ(Run->TextStyle->PDtdFont->Height, C.Size);
  }
}

// A line height as a number is a factor of each element's own font size; as
// a length or percentage it is computed where it is given and inherited as
// it is; ems count the font before the zoom, and the font shorthand gives
// one after the size's slash.
TEST(ComputedStyle, LineHeightsAreFactorsOfTheFontOrInheritedLengths) {
  const struct {
    const char *Style;
    int Div, Span;  // the line heights at 100 %, the span's font being 20 pixels to the div's 10
  } kCases[] = {
      {"line-height:2", 20, 40},     {"line-height:20px", 20, 20}, {"line-height:150%", 15, 15},
      {"line-height:2em", 20, 20},   {"line-height:normal", -1, -1}, {"", -1, -1},
      {"font:10px/3 serif", 30, 60}, {"line-height:-2px", -1, -1},
  };
  for (const auto &C : kCases)
    for (int Zoom : {100, 200}) {
      SCOPED_TRACE(std::string(C.Style) + " at " + std::to_string(Zoom));
      TDTDparsing P;
      TCssDriver D(&P, nullptr);
      Build(P, D,
            std::string("<div style=\"font-size:10px;") + C.Style +
                "\">a<span style=\"font-size:20px\">b</span></div>",
            [&](TCssDriver &B) { B.ZoomX = B.ZoomY = Zoom; });
      const TFormatBox &Div = BoxAt(*D.Body(), 0);
      const auto Scaled = [Zoom](int V) { return V < 0 ? V : V * Zoom / 100; };
      EXPECT_EQ(Div.TextStyle->LineHeight, Scaled(C.Div));
      EXPECT_EQ(Obj(Div, 0).TextStyle->LineHeight, Scaled(C.Div));
      EXPECT_EQ(Obj(Div, 1).TextStyle->LineHeight, Scaled(C.Span));
    }
}

TEST(ComputedStyle, BordersBackgroundsAndPrintingColours) {
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  Build(P, D,
        "<div style=\"border:1px solid red\">a</div><div style=\"border:0px solid red\">b</div>"
        "<div style=\"background-image:url(i.png);background-position:center\">c</div>"
        "<div style=\"background-image:url(i.png);background-position:left top\">d</div>"
        "<div style=\"background-image:url(i.png);background-position:top left\">e</div><hr style=\"color:red\"><hr>",
        [](TCssDriver &B) { B.ZoomX = B.ZoomY = 50; });
  const TFormatBox &Body = *D.Body();
  EXPECT_EQ(BoxAt(Body, 0).BoxStyle->border, (TSide{1, 1, 1, 1}));
  EXPECT_EQ(BoxAt(Body, 1).BoxStyle->border, (TSide{0, 0, 0, 0}));
  const struct {
    std::size_t At;
    bool Percent;
    int X, Y;
  } Bk[] = {{2, true, 50, 50}, {3, false, 0, 0}, {4, false, 0, 0}};  // keywords in either order
  for (const auto &C : Bk) {
    SCOPED_TRACE(C.At);
    TBoxStyleInfo *S = BoxAt(Body, C.At).BoxStyle;
    ASSERT_TRUE(S->HasBkData());
    EXPECT_EQ(S->BkData()->imposProcX, C.Percent);
    EXPECT_EQ(S->BkData()->imposProcY, C.Percent);
    EXPECT_EQ(S->BkData()->imPositionX, C.X);
    EXPECT_EQ(S->BkData()->imPositionY, C.Y);
  }
  const TBoxStyleInfo *Red = BoxAt(Body, 5).BoxStyle, *Grey = BoxAt(Body, 6).BoxStyle;
  EXPECT_EQ(Red->brderCol.Top, ParseCssColor("red"));
  EXPECT_EQ(Red->brderCol.Bottom, ParseCssColor("red"));
  EXPECT_NE(Grey->brderCol.Top, Grey->brderCol.Bottom);  // the plain rule keeps its grey and white

  TDTDparsing P2;
  TCssDriver Print(&P2, nullptr);
  Build(P2, Print, "<div style=\"color:red;border:2px solid blue\">x</div>", [](TCssDriver &B) {
    B.Printing = true;
    B.UseColorText = B.UseBorderColor = false;
  });
  const TFormatBox &Div = BoxAt(*Print.Body(), 0);
  EXPECT_EQ(Obj(Div, 0).TextStyle->color, 0);
  EXPECT_EQ(Div.BoxStyle->brderCol.Left, 0);
}

// A border side of no colour is drawn in the element's text colour, its own
// or inherited; a colour given for the side stays.
TEST(ComputedStyle, ABorderWithoutAColourTakesTheTextColour) {
  const struct {
    const char *Html;
    bool Nested;  // the bordered box is the first child of the first box
    const char *Top, *Left;
  } kCases[] = {
      {"<div style=\"color:red;border:1px solid\">a</div>", false, "red", "red"},
      {"<div style=\"color:red\"><p style=\"border:1px solid\">a</p></div>", true, "red", "red"},
      {"<style>p{color:green}</style><p style=\"border-style:solid;border-width:2px\">a</p>", false, "green", "green"},
      {"<div style=\"color:red;border:1px solid;border-left-color:blue\">a</div>", false, "red", "blue"},
      {"<div style=\"color:red;border:1px solid black\">a</div>", false, "black", "black"},
      {"<div style=\"border:1px solid\">a</div>", false, "black", "black"},
  };
  for (const auto &C : kCases) {
    SCOPED_TRACE(C.Html);
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    Build(P, D, C.Html, [](TCssDriver &) {});
    const TFormatBox &Box = C.Nested ? BoxAt(BoxAt(*D.Body(), 0), 0) : BoxAt(*D.Body(), 0);
    EXPECT_EQ(Box.BoxStyle->brderCol.Top, ParseCssColor(C.Top));
    EXPECT_EQ(Box.BoxStyle->brderCol.Bottom, ParseCssColor(C.Top));
    EXPECT_EQ(Box.BoxStyle->brderCol.Left, ParseCssColor(C.Left));
  }
}

// A block's background picture from background-image or the background
// shorthand, in any order of its words, with its repetition.
TEST(ComputedStyle, ABackgroundPictureComesWithItsRepetition) {
  const struct {
    const char *Style;
    const char *Name;
    TRepeat Repeat;
    std::int32_t Colour;
  } kCases[] = {
      {"background-image:url(cid:t.png)", "cid:t.png", repeatxy, kTransparent},
      {"background-image:url('cid:t.png');background-repeat:no-repeat", "cid:t.png", norepeat, kTransparent},
      {"background:#ffff00 url(\"cid:t.png\") repeat-x", "cid:t.png", repeatx, 0x00FFFF},
      {"background:repeat-y url(cid:t.png) #ffff00", "cid:t.png", repeaty, 0x00FFFF},
      {"background:url(cid:t.png) no-repeat;background-color:#ffff00", "cid:t.png", norepeat, 0x00FFFF},
      {"background:url(cid:t.png) left top no-repeat", "cid:t.png", norepeat, kTransparent},
  };
  for (const auto &C : kCases) {
    SCOPED_TRACE(C.Style);
    TDTDparsing P;
    TCssDriver D(&P, nullptr);
    Build(P, D, std::string("<div style=\"") + C.Style + "\">a</div>", [](TCssDriver &) {});
    TBoxStyleInfo *S = BoxAt(*D.Body(), 0).BoxStyle;
    ASSERT_TRUE(S->HasBkData());
    EXPECT_EQ(S->BkData()->ImName, C.Name);
    EXPECT_EQ(S->BkData()->imRepeat, C.Repeat);
    EXPECT_EQ(S->BkData()->Color, C.Colour);
  }
}

TEST(ComputedStyle, TheStandardFontFollowsTheZoomAndSelectedTextTakesItsColours) {
  TDTDparsing P;
  TCssDriver D(&P, nullptr);
  D.StandartFont.FontName = u"verdana";
  D.StandartFont.Height = 14;
  D.sysColor = ParseCssColor("navy");
  D.ZoomY = 200;
  D.CheckStandartFont();
  auto Default = D.DefaultTextStyle();
  EXPECT_EQ(Default->color, ParseCssColor("navy"));
  EXPECT_EQ(Default->ColorBkg, kTransparent);
  ASSERT_NE(Default->PDtdFont, nullptr);
  EXPECT_EQ(Default->PDtdFont->FontName, u"verdana");
  EXPECT_EQ(Default->PDtdFont->Height, 28);
  EXPECT_EQ(D.Styles().FindStyleIdx(Default.get()), -1);  // not interned

  for (bool SelectionOnly : {false, true}) {
    TDTDparsing P2;
    TCssDriver B(&P2, nullptr);
    Build(P2, B, "<span style=\"color:red;background-color:blue\">x</span>",
          [&](TCssDriver &C) { C.PrintSelectionOnly = SelectionOnly; });
    const TTextStyleInfo *S = Obj(*B.Body(), 0).TextStyle;
    EXPECT_EQ(S->colorSel, SelectionOnly ? ParseCssColor("red") : static_cast<std::int32_t>(clHighlightText));
    EXPECT_EQ(S->ColorBkgSel, SelectionOnly ? ParseCssColor("blue") : static_cast<std::int32_t>(clHighlight));
  }
}

}  // namespace
}  // namespace render
