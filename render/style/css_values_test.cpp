/*
 * Pins down the value parsers, font resolution, marker texts and pixel conversions by comparing
 * fixed inputs with expected results. Several tests walk a table of cases and print the failing
 * text or keyword with the message. No test depends on another, and fonts come from lists built in
 * the test, so results do not vary with the fonts of the machine.
 */
#include "render/style/css_values.h"

#include <gtest/gtest.h>

#include "foundation/exceptions.h"

namespace render {
namespace {

TEST(CssValues, Lengths) {
  // A sign on a bare number makes a relative step: "-2" is fsMinus with the magnitude 2, while
  // "-2px" has a unit and keeps its sign, -2 with fsPX. An unsigned bare number counts as pixels.
  // The axis matters for position words: "top" is 0 pixels on axis 2 but 50 % on axis 1, which it
  // does not describe.
  struct Case {
    const char *Text;
    int Axis;
    double Value;
    TFontSizeType Kind;
  } Cases[] = {
      {"12px", 0, 12, fsPX},     {"1.5em", 0, 1.5, fsEM},      {"50%", 0, 50, fsPercent}, {"0", 0, 0, fsPX},
      {"7", 0, 7, fsPX},         {"+1", 0, 1, fsPlus},         {"-2", 0, 2, fsMinus},     {"-2px", 0, -2, fsPX},
      {"x", 0, 0, fsError},      {"", 0, 0, fsError},          {"12px/14px", 0, 12, fsPX}, {"medium", 0, 0, fsMedium},
      {"center", 0, 50, fsPercent}, {" INHERIT ", 0, 0, fsError}, {"left", 1, 0, fsPX},     {"top", 1, 50, fsPercent},
      {"top", 2, 0, fsPX},       {"2.54cm", 0, 2.54, fsCM},    {"%", 0, 0, fsError},      {"\t10PT\r\n", 0, 10, fsPT},
  };
  for (const Case &C : Cases) {
    // A fresh record for each row, so that the 0 expected beside fsError cannot be upset by the
    // row before.
    TLenght L;
    EXPECT_EQ(ParseCssLength(C.Text, C.Axis, L), C.Kind) << C.Text;
    // The kind is reported twice, as the result and in the record, and both must agree even on
    // failure.
    EXPECT_EQ(L.typbw, C.Kind) << C.Text;
    EXPECT_DOUBLE_EQ(L.value, C.Value) << C.Text;
  }
}

// A line height is "normal", a factor of the font size (a bare number), or
// a length or percentage; negative ones and other words are not.
TEST(CssValues, LineHeights) {
  using K = TLineHeight;
  // Rows without a length carry fsError as a filler in Unit; it is not compared for them.
  const struct {
    const char *Text;
    TLineHeight::TKind Kind;
    double Value;  // the factor, or the length's number
    TFontSizeType Unit;
  } kCases[] = {
      {"normal", K::Normal, 0, fsError}, {" NORMAL ", K::Normal, 0, fsError}, {"1.5", K::Factor, 1.5, fsError},
      {"0", K::Factor, 0, fsError},      {"20px", K::Length, 20, fsPX},       {"1.2em", K::Length, 1.2, fsEM},
      {"150%", K::Length, 150, fsPercent}, {"12pt", K::Length, 12, fsPT},     {"-1", K::Invalid, 0, fsError},
      {"-2px", K::Invalid, 0, fsError},  {"auto", K::Invalid, 0, fsError},    {"", K::Invalid, 0, fsError},
  };
  for (const auto &C : kCases) {
    const TLineHeight L = ParseLineHeight(C.Text);
    EXPECT_EQ(L.Kind, C.Kind) << C.Text;
    // Only the field that belongs to the kind is compared. A bare "0" is a factor, so its number
    // is looked for in Value and not in Len.
    if (C.Kind == K::Factor) {
      EXPECT_DOUBLE_EQ(L.Value, C.Value) << C.Text;
    }
    if (C.Kind == K::Length) {
      EXPECT_EQ(L.Len.typbw, C.Unit) << C.Text;
      EXPECT_DOUBLE_EQ(L.Len.value, C.Value) << C.Text;
    }
  }
}

TEST(CssValues, Colours) {
  // The "#" is optional and components are clamped: rgb(300,-5,0) becomes 255, 0, 0. Red is the
  // low byte of the result.
  for (const char *Red : {"#f00", "#ff0000", "ff0000", "rgb(255,0,0)", "rgb( 100% , 0%, 0% )", "rgb(300,-5,0)",
                          "RED"})
    EXPECT_EQ(ParseCssColor(Red), 0x000000FF) << Red;
  // Rejected are trailing text, a wrong count of digits or components, and a non-hex digit. Blanks
  // around a colour name are not trimmed, unlike those around a length.
  for (const char *Bad : {"rgb(255,0,0) x", "#1234", "#ff00zz", "no-such-colour", "ab", "rgb(1,2)", " red "})
    EXPECT_EQ(ParseCssColor(Bad), kInvalidValue) << Bad;
  EXPECT_EQ(ParseCssColor("transparent"), kTransparent);
  EXPECT_EQ(ParseCssColor("gray"), 0x00BEBEBE);
  EXPECT_EQ(ParseCssColor("green"), 0x00008000);
  // Green and the greys read the same from either end; this value shows the byte order, with
  // maroon's red 0x80 in the low byte.
  EXPECT_EQ(ParseCssColor("maroon"), 0x00000080);
  EXPECT_EQ(ParseCssColor("light green"), ParseCssColor("lightgreen"));
  EXPECT_EQ(ParseCssColor("infobackground"), 0x00E1FFFF);
  EXPECT_EQ(ParseCssColor("teal"), 0x00808000);
  EXPECT_EQ(ColorToHtmlText(0x000000FF), "#FF0000");
}

TEST(CssValues, KeywordsAndIntegerForms) {
  EXPECT_EQ(ParseFontWeight("600"), 600);
  EXPECT_EQ(ParseFontWeight(" BOLD "), 700);
  EXPECT_EQ(ParseFontWeight("heavy"), kInvalidValue);
  EXPECT_EQ(ParseLang("ru"), lnidRusian);
  EXPECT_EQ(ParseLang("en-US"), lnidError);
  EXPECT_EQ(CharsetByName(" UTF-8 "), csidUTF8);
  // The spelling without the D is the input under test and must give this code; correcting it here
  // would test a different name.
  EXPECT_EQ(CharsetByName("WINOWS-1254"), csidWin1254);
  EXPECT_EQ(CharsetByName("x-unknown"), csiderror);
  // An unknown repeat word falls back to repeating both ways instead of giving kInvalidValue as a
  // font weight does.
  EXPECT_EQ(ParseBackgroundRepeat("sideways"), repeatxy);
  EXPECT_EQ(ParseVerticalAlign("text-top"), VATtexttop);
  EXPECT_EQ(ParseCursor("pointer"), curspointer);
  EXPECT_EQ(ParseListStyleType("upper-roman"), 12);
  EXPECT_EQ(ParseBorderStyle("SOLID"), 5);
  EXPECT_EQ(CssValueToInt("3", paColSpan), 3);
  // A span that is no number counts as one column.
  EXPECT_EQ(CssValueToInt("x", paColSpan), 1);
  EXPECT_EQ(CssValueToInt("center", paTEXTALIGN), 2);
  EXPECT_EQ(CssPropertyByName(" font-size "), paFONTSIZE);
  EXPECT_EQ(CssPropertyByName("no-such"), panill);
  // Without the FAIL a call that returned normally would skip the handler and the test would pass.
  try {
    CssValueToInt("10px", paMARGIN);
    FAIL() << "no integer form";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"Error in calculating param \"MARGIN\"");
  }
}

TEST(CssValues, PixelConversions) {
  const auto Len = [](double V, TFontSizeType K) { return TLenght{V, K}; };
  // Relative sizes move along kFontSizeSteps: from 16 one step down is 13, and 10 is the lowest
  // entry, so it stays. A parent of 15 lies between entries and goes up to 18, the entry after 16.
  EXPECT_EQ(FontSizeToPixels(Len(1, fsPlus), 15, 96), 18);
  EXPECT_EQ(FontSizeToPixels(Len(1, fsMinus), 10, 96), 10);
  EXPECT_EQ(FontSizeToPixels(Len(1, fsMinus), 16, 96), 13);
  // 19 is no entry of kFontSizeSteps, so "larger" does not land on a step as fsPlus does.
  EXPECT_EQ(FontSizeToPixels(Len(0, fsLarger), 15, 96), 19);
  EXPECT_EQ(FontSizeToPixels(Len(200, fsPercent), 0, 96), 32);  // no parent: the initial medium, 16
  // A size of zero still gives a font 10 pixels high.
  EXPECT_EQ(FontSizeToPixels(Len(0, fsPX), 15, 96), 10);
  // The keywords give a browser's sizes whatever the parent's.
  const struct {
    TFontSizeType Keyword;
    int Px;
  } kKeywords[] = {{fsXX_Small, 9}, {fsX_Small, 10}, {fsSmall, 13}, {fsMedium, 16},
                   {fsLarge, 18},   {fsX_Large, 24}, {fsXX_Large, 32}};
  for (const auto &K : kKeywords) EXPECT_EQ(FontSizeToPixels(Len(0, K.Keyword), 25, 96), K.Px) << K.Keyword;
  // 96 / 2.54 is 37.8, rounded to 38.
  EXPECT_EQ(LengthToPixels(Len(1, fsCM), 15, 96), 38);
  EXPECT_EQ(LengthToPixels(Len(2, fsEM), 15, 96), 30);
  EXPECT_EQ(LengthToPixels(Len(-5, fsPX), 15, 96), 0);
  // The keyword has a fixed width, so the 7 is ignored.
  EXPECT_EQ(LengthToPixels(Len(7, fsthick), 15, 96), 3);
  EXPECT_EQ(LengthToPixels(Len(2.5, fsPX), 15, 96), 2);  // halves to even
  TLenght N = Len(1, fsIN);
  NormalizeLength(N, 15, 96);
  EXPECT_EQ(N.typbw, fsPX);
  EXPECT_EQ(N.value, 96);
  // A percentage needs a base this call is not given, so it must keep its kind.
  TLenght P = Len(50, fsPercent);
  NormalizeLength(P, 15, 96);
  EXPECT_EQ(P.typbw, fsPercent);
  EXPECT_EQ(UnzoomedHeight(30, 200), 15);
}

TEST(CssValues, ListMarkersAndImages) {
  // Letters wrap after 26 instead of going on with two, so item 27 is "a." again.
  EXPECT_EQ(ListMarkerText(5, 26), "z.");
  EXPECT_EQ(ListMarkerText(5, 27), "a.");
  EXPECT_EQ(ListMarkerText(6, 2), "B.");
  EXPECT_EQ(ListMarkerText(12, 1994), "MCMXCIV.");
  EXPECT_EQ(ListMarkerText(11, 4), "iv.");
  EXPECT_EQ(ListMarkerText(4, 3), "3.");
  EXPECT_EQ(ListMarkerText(2, 3), "");
  // The narrow form is the single byte B0, the wide one the character U+00B0.
  EXPECT_EQ(ListMarkerText(1, 1), "\xB0");
  EXPECT_EQ(ListMarkerTextW(1, 1), u"\u00B0");
  EXPECT_EQ(RomanNumeral(0), "");
  // Thousands are repeated M's with no upper form, and zero has no numeral.
  EXPECT_EQ(RomanNumeral(4000), "MMMM");
  EXPECT_EQ(UnquoteImageValue(u"url(\"a.gif\")"), u"a.gif");
  EXPECT_EQ(UnquoteImageValue(u"url('b.gif')"), u"b.gif");
  EXPECT_EQ(UnquoteImageValue(u"c.gif"), u"c.gif");
  EXPECT_EQ(UnquoteImageValue(u"url(cid:d.png)"), u"cid:d.png");
  // The function name is matched in any case and blanks inside the parentheses are dropped.
  EXPECT_EQ(UnquoteImageValue(u"URL( e.png )"), u"e.png");
  EXPECT_EQ(UnquoteImageValue(u"None"), u"");
}

TEST(CssValues, FontFamilies) {
  // The generic faces are deliberately absent from the family list: the answer for a generic name
  // is taken without looking it up there.
  const TInstalledFonts Fonts({"Arial", "Verdana", "Courier New"},
                              {{"sans-serif", "DejaVu Sans"}, {"monospace", "DejaVu Sans Mono"}});
  // A family found comes back in lower case, while the word "default" gives "DEFAULT".
  EXPECT_EQ(ResolveFontFamily("'Missing Face', Verdana", 0, Fonts, "times new roman"), "verdana");
  EXPECT_EQ(ResolveFontFamily("Missing, Other, default", 0, Fonts, "times new roman"), "DEFAULT");
  EXPECT_EQ(ResolveFontFamily("Missing", 0, Fonts, "times new roman"), "times new roman");
  // No face is set for "serif" here, and with charset 204 Arial steps in; the next check shows
  // that it must be installed for that.
  EXPECT_EQ(ResolveFontFamily("serif", 204, Fonts, "times new roman"), "arial");
  EXPECT_EQ(ResolveFontFamily("serif", 204, TInstalledFonts({"Verdana"}), "x"), "x");
  // Linux: a generic family gets the face the font system chooses for it.
  EXPECT_EQ(ResolveFontFamily("Helvetica, sans-serif", 0, Fonts, "times new roman"), "dejavu sans");
  EXPECT_EQ(ResolveFontFamily("cursive", 0, Fonts, "times new roman"), "times new roman");
}

// A name the machine lacks stands for its kind's face only when no later
// name of the list has a face that is really there: its own, or the one the
// font system puts in its place. The browser, run headless, took
// Arial's face for "Verdana, Arial" and that of Times New Roman for
// "Georgia, 'Times New Roman'" on a machine without Verdana and Georgia.
TEST(CssValues, AFamilyListTakesTheFirstFaceThatIsThere) {
  TInstalledFonts Fonts({"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"},
                        {{"sans-serif", "DejaVu Sans"}, {"serif", "DejaVu Serif"}});
  Fonts.SetSubstitute([](const std::string &F) -> std::string {
    return F == "arial" ? "Liberation Sans" : F == "times new roman" ? "Liberation Serif" : "";
  });
  // In "Verdana, default" the kind of the first name wins over "default", whereas names of no
  // known kind gave "DEFAULT" in the test above.
  const struct {
    const char *List, *Face;
  } kCases[] = {
      {"Verdana, Arial", "liberation sans"},
      {"Georgia, 'Times New Roman'", "liberation serif"},
      {"'Helvetica Neue', Helvetica, Arial", "liberation sans"},
      {"Georgia, sans-serif", "dejavu sans"},
      {"Georgia, Verdana", "dejavu serif"},  // none is there: the first name's kind
      {"Verdana, default", "dejavu sans"},
      {"Georgia", "dejavu serif"},
      {"Arial, Georgia", "liberation sans"},
  };
  for (const auto &C : kCases) EXPECT_EQ(ResolveFontFamily(C.List, 0, Fonts, "times new roman"), C.Face) << C.List;
}

}  // namespace
}  // namespace render
