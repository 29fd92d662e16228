/*
 * Checks how runs are cut, edited, extracted and exported, mostly against exact strings. Many
 * tests build a MeasuredRun, a single run in a box of its own; others feed HTML through
 * TDTDparsing into a TCssDriver and look at the objects that come out. The measurer makes each
 * character one pixel wide, so expected widths can be read off the character counts. The edit test
 * compares parts patched after edits with those FreshCut gets from the final text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/paint/font_image_managers.h"
#include "render/style/css_values.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Every character 1 pixel wide; counts the measurements.
struct TCountingMeasurer : TFixedTextMeasurer {
  // Font and text are ignored, so partDX differs from partcount only where the cutting code
  // changes it: one more for a pre line end, 0 for a lone blank.
  int PrefixWidth(const TPixelFont &, const char16_t *, int N) override {
    ++Calls;
    return N;
  }
  int Calls = 0;
};

// The order of the members matters. Style is built on Styles, and Box, which owns the run, is
// destroyed before the buffer and style the run points to. R only borrows the run and dangles once
// Box has removed it.
struct MeasuredRun {
  MeasuredRun(std::u16string Text, TCharSetsCode Cs = csiddefault, TWhiteSpace Mode = twsNormal)
      : Style(&Styles, false) {
    Buffer.AddUnits(Text);
    Style.WSpace = Mode;
    Box.Add(std::make_unique<TFormatText>(nullptr, &Buffer, 0, static_cast<int>(Text.size())));
    R = static_cast<TFormatText *>(Box.Objs[0].get());
    // Style and charset have to be in place before CalckFragment, which reads both.
    R->TextStyle = &Style;
    R->Charset = Cs;
    R->CalckFragment(M);
  }
  // Writes each part as first character, count and width, then s for space and br for Br, so one
  // comparison covers the whole list.
  std::string Parts() const {
    std::string Out;
    for (const TPartInLine &P : R->Parts)
      Out += "(" + std::to_string(P.partfirst) + "," + std::to_string(P.partcount) + "," + std::to_string(P.partDX) +
             (P.space ? ",s" : "") + (P.Br ? ",br" : "") + ")";
    return Out;
  }
  TStyleCollection Styles;
  TTextStyleInfo Style;
  TDocTextBuffer Buffer;
  TFormatBox Box{nullptr};
  TCountingMeasurer M;
  TFormatText *R = nullptr;
};

// In the Chinese and Japanese cases the first part includes the first far-east character, which
// makes 3; the second one stands alone, and the final c still gets its s from the charset. The
// Korean charset allows no such breaks, so its 5 characters stay together.
TEST(TextRuns, PartsBreakAtSpacesLongWordsAndFarEastCharacters) {
  const struct {
    std::u16string Text;
    TCharSetsCode Cs;
    TWhiteSpace Mode;
    const char *Want;
  } Cases[] = {
      {u"Hello world", csiddefault, twsNormal, "(1,6,6,s)(7,5,5)"},
      {std::u16string(400, u'a'), csiddefault, twsNormal, "(1,150,150,s)(151,150,150,s)(301,100,100)"},
      {u"ab\u4e2d\u6587c", csidChin2312, twsNormal, "(1,3,3,s)(4,1,1,s)(5,1,1,s)"},
      {u"ab\u4e2d\u6587c", csidChinBig5, twsNormal, "(1,3,3,s)(4,1,1,s)(5,1,1,s)"},
      {u"ab\u4e2d\u6587c", csidISO_2022_JP, twsNormal, "(1,3,3,s)(4,1,1,s)(5,1,1,s)"},
      {u"ab\uc548\ub155c", csidiso_2022_kr, twsNormal, "(1,5,5)"},
      {u"a\rb", csiddefault, twsPre, "(1,1,2,br)(3,1,1)"},  // a pre line end is one pixel wider
      {u"a\rb", csiddefault, twsNormal, "(1,1,1,br)(3,1,1)"},
  };
  for (const auto &C : Cases) {
    MeasuredRun R(C.Text, C.Cs, C.Mode);
    EXPECT_EQ(R.Parts(), C.Want) << C.Want;
  }
}

TEST(TextRuns, ALoneBlankIsZeroWideUntilTextFollowsAndAppendingRemeasuresTheLastPart) {
  MeasuredRun Blank(u" ");
  EXPECT_EQ(Blank.Parts(), "(1,1,0,s)");
  // The part says 0, but the box remembers the real width of 1.
  EXPECT_TRUE(Blank.Box.LastFreeSpace);
  EXPECT_EQ(Blank.Box.LastFreeSpaceLen, 1);

  MeasuredRun R(u"one two thr");
  const int Before = R.M.Calls;
  // Appending by hand follows a fixed order: make room, write the 4 characters at offset 11, raise
  // Len, then cut again.
  R.Buffer.ResizeRun(R.R->Beg, R.R->Len, 15);
  std::u16string(u"ee x").copy(R.Buffer.At(R.R->Beg + 11), 4);
  R.R->Len = 15;
  R.R->CalckFragment(R.M);
  // "thr" has become "three " and still starts at 9, so x follows at 15.
  EXPECT_EQ(R.Parts(), "(1,4,4,s)(5,4,4,s)(9,6,6,s)(15,1,1)");
  EXPECT_EQ(R.M.Calls - Before, 2);  // the last part again and the new one
  EXPECT_EQ(R.R->DelVisObj, 2);
}

TEST(TextRuns, TheBuilderMeasuresRunsAndALoneBlankTakesItsWidthBackBeforeText) {
  TDTDparsing P;
  TCountingMeasurer M;
  TCssDriver D(&P, nullptr, &M);
  const std::string Html = "<p><b>x</b> <i>y</i><br></p>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  const auto &Box = static_cast<const TFormatBox &>(*D.Body()->Objs[0]);
  ASSERT_EQ(Box.Objs.size(), 4u);  // x, the blank, y, the BR (no line end after a break)
  const auto &Blank = static_cast<const TFormatInline &>(*Box.Objs[1]);
  ASSERT_EQ(Blank.Parts.size(), 1u);
  // This blank has text behind it, so its part is 1 wide again, unlike the lone one in the test
  // above.
  EXPECT_EQ(Blank.Parts[0].partDX, 1);
  EXPECT_EQ(static_cast<const TFormatInline &>(*Box.Objs[3]).Parts, std::vector<TPartInLine>({{0, 1, 1, false, true}}));
}

TEST(TextRuns, AnObjectsCharacterOffsetCountsTheObjectsBeforeIt) {
  TDTDparsing P;
  TCountingMeasurer M;
  TCssDriver D(&P, nullptr, &M);
  const std::string Html = "<p>ab cd<br>ef</p><pre>x\ny</pre><b>z</b>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  const auto &Para = static_cast<const TFormatBox &>(*D.Body()->Objs[0]);
  const auto &Pre = static_cast<const TFormatBox &>(*D.Body()->Objs[1]);
  // "ab cd" 5, the BR 1, "ef" 2, the line end 1; pre keeps its line end as a character.
  EXPECT_EQ(D.InLineToChar(static_cast<const TFormatInline *>(Para.Objs[0].get())), 0);
  EXPECT_EQ(D.InLineToChar(static_cast<const TFormatInline *>(Para.Objs[2].get())), 6);
  // The paragraph counts 5 + 1 + 2 + 1 = 9 and the pre run 3, so z starts at 12.
  EXPECT_EQ(D.InLineToChar(static_cast<const TFormatInline *>(D.Body()->Objs[2].get())), 9 + 3);
  EXPECT_EQ(static_cast<const TFormatInline &>(*Pre.Objs[0]).CharCount(), 3);  // x, its line end, y
  // An object that is not in the document has no offset.
  TFormatInLineBR Loose(nullptr);
  EXPECT_EQ(D.InLineToChar(&Loose), -1);
}

TEST(TextRuns, ExtractedTextCountsAndLinks) {
  MeasuredRun Pre(u"ab\rcd", csiddefault, twsPre);
  EXPECT_EQ(Pre.R->GetTextW(1, 3), u"ab");  // one trailing line end goes
  // From character 4 only 2 characters are left, so the 9 asked for are cut to 2.
  EXPECT_EQ(Pre.R->GetTextW(4, 9), u"cd");
  EXPECT_EQ(Pre.R->GetTextW(1, 0), u"");
  EXPECT_EQ(Pre.R->CharCount(), 5);  // the line end counts in pre
  MeasuredRun Normal(u"ab\rcd");
  // The text is the same, but outside pre the line end adds nothing.
  EXPECT_EQ(Normal.R->CharCount(), 4);
  TFormatInLineBR Br(nullptr);
  EXPECT_EQ(Br.GetTextW(1, 1), u"\u0001");

  std::u16string Html = u"x";
  Normal.R->WrapInLink(Html, u"a");
  EXPECT_EQ(Html, u"x");  // no link
  // A number from 0 up marks a link; the address itself comes in as an argument.
  Normal.R->UrlId = 0;
  Normal.R->WrapInLink(Html, u"p?a=1&b\u00a0\u00e9<>");
  EXPECT_EQ(Html, u"<a href=\"p?a=1&#38;b &#233;&#60;&#62;\">x</a>");
}

// The parts a run of Text cut whole from its first character gets.
std::string FreshCut(const std::u16string &Text) {
  TDocTextBuffer Buffer;
  Buffer.AddUnits(Text);
  // This run has no box and no style, so its text alone decides the parts.
  TFormatText R(nullptr, &Buffer, 0, static_cast<int>(Text.size()));
  TCountingMeasurer M;
  // Parts is empty, so there is no old part to meet and the cut goes on to the end of the text.
  R.CalckFragmentAdv(M, 1, 0);
  std::string Out;
  for (const TPartInLine &P : R.Parts)
    Out += "(" + std::to_string(P.partfirst) + "," + std::to_string(P.partcount) + "," + std::to_string(P.partDX) +
           (P.space ? ",s" : "") + (P.Br ? ",br" : "") + ")";
  return Out;
}

TEST(TextRuns, EditsKeepThePartsConsistentWithTheText) {
  struct Edit {
    int At, Del;               // DeleteString(At, Del) when Del > 0
    const char16_t *Insert;    // else these characters go in behind offset At
    int Rest;                  // what DeleteString returns
  };
  const struct {
    const char16_t *Text;
    std::vector<Edit> Edits;
    const char16_t *Want;
  } Cases[] = {
      {u"one two three", {{0, 4, nullptr, 0}}, u"two three"},                   // a whole word
      {u"one two three", {{2, 3, nullptr, 0}}, u"onwo three"},                  // across a space
      {u"one two three", {{10, 9, nullptr, 6}}, u"one two th"},                 // beyond the end
      {u"one two three", {{3, 0, u"ly", 0}}, u"onely two three"},               // joins a word
      {u"one two three", {{4, 0, u"x ", 0}}, u"one x two three"},               // a new word
      {u"one two", {{7, 0, u" more words", 0}}, u"one two more words"},
      {u"ab\rcd ef", {{1, 2, nullptr, 0}}, u"acd ef"},                          // a line end goes
      {u"ab cd", {{2, 0, u"\r", 0}}, u"ab\r cd"},                               // one comes
      {u"aaaa bbbb cccc dddd", {{5, 5, nullptr, 0}, {0, 0, u"z ", 0}, {12, 3, nullptr, 0}}, u"z aaaa cccc d"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(static_cast<int>(&C - Cases));
    MeasuredRun R(C.Text);
    // Cuts again with CalckFragmentAdv, so the starting parts come from the same method that
    // FreshCut uses.
    R.R->Parts.clear();
    R.R->CalckFragmentAdv(R.M, 1, 0);
    // Each edit works on the parts left by the one before. The last case passes through "aaaa cccc
    // dddd" and "z aaaa cccc dddd" before it ends as "z aaaa cccc d".
    for (const Edit &E : C.Edits) {
      if (E.Del > 0) {
        // In the case beyond the end, offset 10 of 13 characters leaves 3 to delete, so 6 of the 9
        // come back.
        EXPECT_EQ(R.R->DeleteString(E.At, E.Del), E.Rest);
      } else {
        const std::u16string Ins = E.Insert;
        const int N = static_cast<int>(Ins.size());
        const int Old = R.R->Beg;
        int Beg = R.R->Beg;
        R.Buffer.ResizeRun(Beg, R.R->Len, R.R->Len + N);
        // The run's own Beg and Len still describe the old range, so this reads the text before
        // the insertion. ReFormatObjects updates both afterwards.
        std::u16string Text = R.R->Text();
        Text.insert(static_cast<std::size_t>(E.At), Ins);
        // The whole text is written, because the characters behind the insertion move up.
        Text.copy(R.Buffer.At(Beg), Text.size());
        ASSERT_TRUE(R.R->ReFormatObjects(Old, Beg, E.At, N));
      }
    }
    EXPECT_EQ(R.R->Text(), C.Want);
    // A part with a wrong start or a missed join would show here even when the text is right.
    EXPECT_EQ(R.Parts(), FreshCut(C.Want));
  }
  // A run that loses all its text leaves its box.
  MeasuredRun Gone(u"abc");
  // Only 3 of the 5 characters exist, so 2 are left over. The call frees the run, so Gone.R must
  // not be used after it.
  EXPECT_EQ(Gone.R->DeleteString(0, 5), 2);
  EXPECT_TRUE(Gone.Box.Objs.empty());
  // Breaks leave their box: a BR counts one character, a line end none.
  TFormatBox Box(nullptr);
  Box.Add(std::make_unique<TFormatInLineBR>(nullptr));
  Box.Add(std::make_unique<TFormatVirtualBr>(nullptr));
  EXPECT_EQ(static_cast<TFormatInline &>(*Box.Objs[0]).DeleteString(0, 3), 2);
  // The BR is gone and the line end has moved up to index 0, so the object is fetched again.
  EXPECT_EQ(static_cast<TFormatInline &>(*Box.Objs[0]).DeleteString(0, 3), 3);
  EXPECT_TRUE(Box.Objs.empty());
}

TEST(TextRuns, ASpanAndAnRtfGroupAreExportedExactly) {
  // Declared before the run, so the manager is destroyed after the style that points to its font.
  TDtdFontManager Fonts;
  TDtdFontCreate Req;
  Req.FontName = u"Arial";
  Req.Height = 16;
  Req.weight = 700;
  Req.Italic = true;
  Req.Underline = true;
  MeasuredRun R(u"a<b> \u00e9{x}\\");
  // The font is set after the run was cut, which does not matter here: the exports read text and
  // style when called and use no part widths.
  R.Style.PDtdFont = Fonts.CreateFontInderect(&Req);
  R.Style.color = ParseCssColor("#112233");
  R.Style.ColorBkg = kTransparent;
  EXPECT_EQ(R.R->SaveToHtmlAdv(false, u""),
            u"<SPAN style=\"FONT-FAMILY:'Arial' ; FONT-SIZE:16 ; COLOR:#112233 ; BACKGROUND-COLOR:transparent ; "
            u"FONT-STYLE: Italic; FONT-WEIGHT: Bold; TEXT-DECORATION: underline; \">a&#60;b&#62; &#233;{x}\\</SPAN>");
  EXPECT_EQ(R.R->SaveToHtmlAdv(true, u""), u"");  // nothing selected
  R.R->beginselect = 1;
  // Offsets 1 to 3, both included, select "<b>".
  R.R->endselect = 3;
  R.R->UrlId = 0;
  EXPECT_EQ(R.R->HtmlTagContent(true, u"u"), u"<a href=\"u\">&#60;b&#62;</a>");

  TRtfTables Tables;
  // With red already in the table, the run's own colour becomes the second entry, \cf2. The red
  // background used later finds entry 1 and adds nothing.
  Tables.Colors = {ParseCssColor("#ff0000")};
  std::string Rtf;
  R.R->SaveToRtf(Rtf, Tables, 96);
  EXPECT_EQ(Rtf, "{\\f0\\cf2\\i\\b\\ul\\fs24 a<b> \xe9\\{x\\}\\\\}");
  R.Style.VAlign = VATsuper;
  R.Style.ColorBkg = ParseCssColor("#ff0000");
  Rtf.clear();
  R.R->SaveToRtf(Rtf, Tables, 96);
  // Superscript doubles the size from 24 to 48. The prefix compared is 31 characters long, up to
  // the blank behind the size.
  EXPECT_EQ(Rtf.substr(0, 31), "{\\f0\\cf2\\cb1\\i\\b\\ul\\super\\fs48 ");
  // Both exports used the same Tables, so the font is listed once.
  EXPECT_EQ(Tables.Fonts, std::vector<std::u16string>{u"Arial"});
  EXPECT_EQ(Tables.Colors.size(), 2u);

  std::string Html;
  // The closing tag is only returned, so Html ends without it.
  EXPECT_EQ(R.R->SaveToHtml(Html, "class=x"), "</span>");
  EXPECT_EQ(Html, "<span class=x>a&lt;b&gt; \xe9{x}\\");
}

TEST(TextRuns, TheFontListAndARunsTextParameters) {
  TDTDparsing P;
  TCountingMeasurer M;
  TCssDriver D(&P, nullptr, &M);
  D.SetFontList({u"Courier", u"arial", u"ARIAL", u"@Mincho", u"", u"Times New Roman"});
  // Empty names, names with @ and repeats in another case are dropped, and the first spelling
  // stays. Sorting ignores case, or Courier would come before arial.
  EXPECT_EQ(D.FontsList(), (std::vector<std::u16string>{u"arial", u"Courier", u"Times New Roman"}));
  EXPECT_EQ(D.GetFontIndex(u"Arial"), 0);
  EXPECT_EQ(D.GetFontIndex(u"times new roman"), 2);
  EXPECT_EQ(D.GetFontIndex(u"Mincho"), -1);
  EXPECT_EQ(D.GetFontIndex(u"@Mincho"), -1);

  const std::string Html =
      "<p><span style=\"font-family:courier;color:#102030\">a</span> "
      "<b style=\"background-color:#00ff00;font-family:nowhere\">b</b></p>";
  P.AddDate(Html.data(), static_cast<int>(Html.size()));
  P.EndLoadCloseTags();
  D.TakeReports();
  std::vector<const TFormatText *> Runs;
  const auto &Para = static_cast<const TFormatBox &>(*D.Body()->Objs[0]);
  // The blank between the two elements is a run of its own and is left out.
  for (const auto &O : Para.Objs)
    if (const auto *R = dynamic_cast<const TFormatText *>(O.get()); R && R->GetTextW(1, 9) != u" ") Runs.push_back(R);
  // Stops the test if a run is missing, since Runs[1] is read below.
  ASSERT_EQ(Runs.size(), 2u);
  TTextParams PA, PB;
  Runs[0]->GetTextParams(PA);
  Runs[1]->GetTextParams(PB);
  // The record is packed: its fields are compared as plain values.
  struct {
    // EXPECT_EQ takes its arguments by reference, which packed fields may not allow, hence the
    // copies in plain ints.
    int FontId, Color, BGColor, Bold, UrlId, Height;
  } A{PA.FontId, PA.Color, PA.BGColor, PA.Bold, PA.UrlId, PA.Height},
      B{PB.FontId, PB.Color, PB.BGColor, PB.Bold, PB.UrlId, PB.Height};
  // Courier is entry 1 of the sorted list and is found although the page writes it in lower case.
  EXPECT_EQ(A.FontId, 1);
  // Red sits in the lowest byte, so #102030 becomes 0x302010.
  EXPECT_EQ(A.Color, 0x302010);  // the run's colour as the canvas takes it
  EXPECT_EQ(A.BGColor, 0xFFFFFF);  // transparent is given as white
  EXPECT_EQ(A.Bold, 0);
  EXPECT_EQ(A.UrlId, -1);
  EXPECT_GT(A.Height, 0);
  // Entry 2 is Times New Roman.
  EXPECT_EQ(B.FontId, 2);  // a family not installed leaves the standard font
  EXPECT_EQ(B.Bold, 1);
  EXPECT_NE(B.BGColor, 0xFFFFFF);
}

}  // namespace
}  // namespace render
