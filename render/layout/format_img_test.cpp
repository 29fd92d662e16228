// Images in the flow: the size an image occupies from its picture, the
// element's width and height, the zoom, the maximum element height and its
// border, and the placeholder of a missing picture.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/layout_test_support.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Pictures of fixed sizes by source; the no-image icon is 16 × 16.
class TFixedImages : public TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    const auto It = Sizes.find(Src);
    if (It == Sizes.end()) return false;
    W = It->second.first;
    H = It->second.second;
    return true;
  }
  std::map<std::u16string, std::pair<int, int>> Sizes{
      {u"pic.png", {100, 50}}, {u"tall.png", {400, 1000}}, {kNoImageIcon, {16, 16}}};
};

struct ImgDoc {
  explicit ImgDoc(std::string_view Html, int Zoom = 100, int MaxHeight = 0, int Window = 800) {
    D.Layout.Images = &Images;
    D.Layout.WindowWidth = Window;
    D.Layout.MaxHeightElem = MaxHeight;
    if (Zoom != 100) {
      D.ZoomX = D.ZoomY = Zoom;
      D.CheckStandartFont();
    }
    FeedHtml(P, D, Html);
  }
  // The first image of the body, in document order.
  const TFormatIMG *Img() const { return Find(*D.Body()); }
  static const TFormatIMG *Find(const TFormatBox &B) {
    for (const auto &O : B.Objs) {
      if (O->FormatType() == fotFormatIMG) return static_cast<const TFormatIMG *>(O.get());
      if (O->IsBox())
        if (const TFormatIMG *I = Find(static_cast<const TFormatBox &>(*O))) return I;
    }
    return nullptr;
  }
  TFixedImages Images;
  TFixedTextMeasurer M;
  TDTDparsing P;
  TCssDriver D{&P, nullptr, &M};
};

TEST(FormatImg, OccupiesThePicturesOrTheElementsSizeWithinItsBorder) {
  const struct {
    const char *Html;
    int Zoom, MaxHeight, W, H;
  } Cases[] = {
      {"<img src=pic.png>", 100, 0, 100, 50},
      // A width or a height alone scales the picture, keeping its proportions.
      {"<img src=pic.png width=200>", 100, 0, 200, 100},
      {"<img src=pic.png height=25>", 100, 0, 50, 25},
      {"<img src=pic.png style=\"width:40px;height:auto\">", 100, 0, 40, 20},
      {"<img src=pic.png style=\"max-width:60px\">", 100, 0, 60, 30},
      {"<img src=pic.png width=300 style=\"max-width:150px\">", 100, 0, 150, 75},
      // Never wider than the window (800): the text beside it stays in sight.
      {"<img src=pic.png width=1600>", 100, 0, 800, 400},
      {"<img src=pic.png width=200 height=80>", 100, 0, 200, 80},
      {"<img src=pic.png width=200 height=80>", 200, 0, 400, 160},
      {"<img src=tall.png>", 100, 500, 200, 500},
      {"<img src=pic.png>", 100, 500, 100, 50},
      {"<img src=pic.png border=2>", 100, 0, 104, 54},
      {"<img src=pic.png style=\"border: 3px solid\" width=10 height=20>", 100, 0, 16, 26},
      // Missing pictures: the icon (16 × 16 within a pixel on each side) and
      // the ALT text (6 pixels a character, 13 high) after it.
      {"<img src=none.png>", 100, 0, 18, 18},
      {"<img src=none.png alt=\"Logo\">", 100, 0, 16 + 24 + 4, 18},
      {"<img src=none.png alt=\"   \">", 100, 0, 18, 18},
      // One size in pixels given, in compatibility mode: a square, as browsers draw it.
      {"<img src=none.png width=5>", 100, 0, 5, 5},
      {"<img src=none.png width=5 border=1>", 100, 0, 7, 7},
      {"<img src=none.png width=40>", 100, 0, 40, 40},
      {"<img src=none.png height=30 alt=x>", 100, 0, 30, 30},
      {"<img src=none.png style=\"width:200px;height:auto\" alt=x>", 100, 0, 200, 200},
      {"<img src=none.png width=40>", 200, 0, 80, 80},
      // A percentage is not squared: the height is the placeholder's own, one
      // line of icon and ALT text; so is it in standards mode.
      {"<img src=none.png width=600 style=\"width:100%;height:auto\" alt=Logo>", 100, 0, 784, 18},
      {"<!DOCTYPE html><img src=none.png width=40>", 100, 0, 40, 18},
      {"<!DOCTYPE html><img src=none.png height=30 alt=x>", 100, 0, 16 + 6 + 4, 30},
      {"<!DOCTYPE html><img src=none.png width=5>", 100, 0, 5, 0},
      {"<img src=none.png width=60 height=12 alt=x>", 100, 0, 60, 12},
      {"<img src=none.png width=900 height=1000>", 100, 500, 450, 500},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(C.Html) + " at " + std::to_string(C.Zoom) + "%");
    ImgDoc Doc(C.Html, C.Zoom, C.MaxHeight);
    const TFormatIMG *I = Doc.Img();
    ASSERT_NE(I, nullptr);
    EXPECT_EQ(I->mywidth, C.W);
    EXPECT_EQ(I->myheight, C.H);
    // One part of the image's width, standing on the baseline.
    ASSERT_EQ(I->Parts.size(), 1u);
    EXPECT_EQ(I->Parts[0].partDX, C.W);
    EXPECT_EQ(I->Height, C.H);
    EXPECT_EQ(I->Baseline, C.H);
  }
}

TEST(FormatImg, KnowsWhatTheElementGaveAndWhetherAPlaceholderShows) {
  ImgDoc Sized("<img src=pic.png width=200 height=80>");
  EXPECT_TRUE(Sized.Img()->Available);
  EXPECT_EQ(Sized.Img()->Docwidth, 200);
  EXPECT_EQ(Sized.Img()->DocHeight, 80);
  ImgDoc WidthOnly("<img src=pic.png width=200>");
  EXPECT_EQ(WidthOnly.Img()->Docwidth, 0);
  ImgDoc Missing("<img src=none.png alt=\"Logo\">");
  EXPECT_FALSE(Missing.Img()->Available);
  EXPECT_TRUE(Missing.Img()->Placeholder);
  EXPECT_EQ(Missing.Img()->IconW, 16);
  EXPECT_EQ(Missing.Img()->AltW, 24);
  ImgDoc Small("<img src=none.png width=5 alt=\"Logo\">");
  EXPECT_FALSE(Small.Img()->Placeholder);
  // A size beyond the builder's cap is held to it (in a window wider still).
  ImgDoc Huge("<img src=pic.png width=99999999 height=99999999>", 100, 0, 40000);
  EXPECT_EQ(Huge.Img()->mywidth, 32767);
  EXPECT_EQ(Huge.Img()->myheight, 32767);
}

TEST(FormatImg, StandsOnTheBaselineOfItsLineAndRelaysOutAtANewZoom) {
  ImgDoc Doc("ab<img src=pic.png>cd");
  const TFormatBox &Body = *Doc.D.Body();
  ASSERT_FALSE(Body.Lines.empty());
  const TFormatLine &L = *Body.Lines[0];
  EXPECT_EQ(L.BasLine, 50);
  EXPECT_EQ(L.Height, 50 + 3);  // the text's descent below the baseline
  EXPECT_EQ(L.GetTextW(0, -1).substr(0, 5), u"ab cd");
  Doc.D.SetZoom(200, 200);
  EXPECT_EQ(Doc.Img()->mywidth, 200);
  Doc.D.SetZoom(100, 100);
  EXPECT_EQ(Doc.Img()->mywidth, 100);
  EXPECT_EQ(Body.Lines[0]->BasLine, 50);
}

TEST(FormatImg, AltTextStandsInBracketsUnlessTheElementSaysNo) {
  ImgDoc Plain("<img src=none.png alt=\"Logo\">");
  EXPECT_EQ(Plain.Img()->AltTextW(), u"[Logo]");
  ImgDoc Attr("<img src=none.png alt=\"Logo\" brackets=no>");
  EXPECT_EQ(Attr.Img()->AltTextW(), u"Logo");
  ImgDoc Css("<img style=\"href-add-brackets: no\" src=none.png alt=\"Logo\">");
  EXPECT_EQ(Css.Img()->AltTextW(), u"Logo");
  ImgDoc Yes("<img style=\"href-add-brackets: yes\" brackets=no src=none.png alt=\"Logo\">");
  EXPECT_EQ(Yes.Img()->AltTextW(), u"[Logo]");
}

}  // namespace
}  // namespace render
