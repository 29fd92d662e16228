#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/layout/css_driver.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Every character 1 pixel wide; counts the measurements.
struct TCountingMeasurer : TFixedTextMeasurer {
  int PrefixWidth(const TPixelFont &, const char16_t *, int N) override {
    ++Calls;
    return N;
  }
  int Calls = 0;
};

struct MeasuredRun {
  MeasuredRun(std::u16string Text, TCharSetsCode Cs = csiddefault, TWhiteSpace Mode = twsNormal)
      : Style(&Styles, false) {
    Buffer.AddUnits(Text);
    Style.WSpace = Mode;
    Box.Add(std::make_unique<TFormatText>(nullptr, &Buffer, 0, static_cast<int>(Text.size())));
    R = static_cast<TFormatText *>(Box.Objs[0].get());
    R->TextStyle = &Style;
    R->Charset = Cs;
    R->CalckFragment(M);
  }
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
  EXPECT_TRUE(Blank.Box.LastFreeSpace);
  EXPECT_EQ(Blank.Box.LastFreeSpaceLen, 1);

  MeasuredRun R(u"one two thr");
  const int Before = R.M.Calls;
  R.Buffer.ResizeRun(R.R->Beg, R.R->Len, 15);
  std::u16string(u"ee x").copy(R.Buffer.At(R.R->Beg + 11), 4);
  R.R->Len = 15;
  R.R->CalckFragment(R.M);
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
  EXPECT_EQ(Blank.Parts[0].partDX, 1);
  EXPECT_EQ(static_cast<const TFormatInline &>(*Box.Objs[3]).Parts, std::vector<TPartInLine>({{0, 1, 1, false, true}}));
}

TEST(TextRuns, ExtractedTextCountsAndLinks) {
  MeasuredRun Pre(u"ab\rcd", csiddefault, twsPre);
  EXPECT_EQ(Pre.R->GetTextW(1, 3), u"ab");  // one trailing line end goes
  EXPECT_EQ(Pre.R->GetTextW(4, 9), u"cd");
  EXPECT_EQ(Pre.R->GetTextW(1, 0), u"");
  EXPECT_EQ(Pre.R->CharCount(), 5);  // the line end counts in pre
  MeasuredRun Normal(u"ab\rcd");
  EXPECT_EQ(Normal.R->CharCount(), 4);
  TFormatInLineBR Br(nullptr);
  EXPECT_EQ(Br.GetTextW(1, 1), u"\u0001");

  std::u16string Html = u"x";
  Normal.R->WrapInLink(Html, u"a");
  EXPECT_EQ(Html, u"x");  // no link
  Normal.R->UrlId = 0;
  Normal.R->WrapInLink(Html, u"p?a=1&b\u00a0\u00e9<>");
  EXPECT_EQ(Html, u"<a href=\"p?a=1&#38;b &#233;&#60;&#62;\">x</a>");
}

}  // namespace
}  // namespace render
