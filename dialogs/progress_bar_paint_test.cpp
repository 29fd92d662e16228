#include "dialogs/progress_bar_paint.h"

#include <gtest/gtest.h>

namespace {

bool IsGreyish(TRgb C) { return C.R == C.G && C.G == C.B; }

TEST(ProgressBarPaint, BlendShiftsPerChannel) {
  EXPECT_EQ(Blend({255, 255, 255}, {192, 192, 192}, 50), (TRgb{223, 223, 223}));
  EXPECT_EQ(Blend({0, 255, 0}, {0, 0, 0}, 60), (TRgb{0, 153, 0}));
  EXPECT_EQ(Blend({0, 255, 0}, {255, 255, 255}, 5), (TRgb{242, 255, 242}));  // negative products round down
}

TEST(ProgressBarPaint, FrameCornersAndFilledPart) {
  TProBarState s;
  s.Position = 50;
  const TRgbImage img = DrawProBar(s, 200, 17);
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 16}, {199, 16}}) EXPECT_EQ(img.At(x, y), (TRgb{223, 223, 223}));
  EXPECT_EQ(img.At(0, 8), (TRgb{160, 160, 160}));
  EXPECT_EQ(img.At(100, 0), (TRgb{192, 192, 192}));
  // Round(W x F) = 100 is the filled rectangle's right edge; its gradient leaves the last column to the track.
  for (int y = 1; y < 15; ++y) {
    EXPECT_FALSE(IsGreyish(img.At(1, y))) << y;
    EXPECT_FALSE(IsGreyish(img.At(98, y))) << y;
    EXPECT_TRUE(IsGreyish(img.At(99, y))) << y;
    EXPECT_TRUE(IsGreyish(img.At(150, y))) << y;
  }
  s.Position = 100;
  const TRgbImage full = DrawProBar(s, 200, 17);
  EXPECT_FALSE(IsGreyish(full.At(198, 8)));  // the whole inner width
  EXPECT_EQ(full.At(199, 8), (TRgb{160, 160, 160}));
}

TEST(ProgressBarPaint, EmptyRangeDrawsAnEmptyBarAtZeroPercent) {
  TProBarState s;
  s.Min = s.Max = 30;
  s.Position = 30;
  EXPECT_EQ(DrawProBar(s, 120, 17).Pixels, DrawProBar(TProBarState(), 120, 17).Pixels);
  EXPECT_EQ(ProBarText(s, true, u"", u""), u"0%");
  s.Min = 0;
  s.Max = 200;
  s.Position = 50;
  EXPECT_EQ(ProBarText(s, true, u"Size ", u"."), u"Size 25%.");
  EXPECT_EQ(ProBarText(s, false, u"", u" of 200"), u"50 of 200");
}

TEST(ProgressBarPaint, PositionIsClampedWhenSet) {
  EXPECT_EQ(ClampProBarPosition(150, 0, 100), 100);
  EXPECT_EQ(ClampProBarPosition(-5, 0, 100), 0);
  EXPECT_EQ(ClampProBarPosition(40, 0, 100), 40);
}

TEST(ProgressBarPaint, TwoPixelHighBarIsOnlyItsFrame) {
  TProBarState s;
  s.Position = 70;
  const TRgbImage img = DrawProBar(s, 50, 2);
  for (int x = 1; x < 49; ++x) {
    EXPECT_EQ(img.At(x, 0), (TRgb{192, 192, 192}));
    EXPECT_EQ(img.At(x, 1), (TRgb{160, 160, 160}));
  }
}

TEST(ProgressBarPaint, MarqueeBandIsClippedAndCyclesIn140Ticks) {
  TProBarState s;
  s.Marquee = true;
  s.MarqueeP = 120;  // band from x = 160 to 240 of a 200-pixel bar
  const TRgbImage img = DrawProBar(s, 200, 17);
  const TRgbImage track = DrawProBar(TProBarState(), 200, 17);
  EXPECT_EQ(img.At(150, 8), track.At(150, 8));
  EXPECT_NE(img.At(190, 8), track.At(190, 8));
  EXPECT_EQ(img.At(199, 8), (TRgb{160, 160, 160}));  // the frame stays
  int p = 0;
  std::vector<int> steps;
  for (int t = 0; t < 281; ++t) steps.push_back(p = NextMarqueeStep(p, 40));
  EXPECT_EQ(steps[139], 140);
  EXPECT_EQ(steps[140], 1);
  for (int t = 0; t + 140 < 281; ++t) EXPECT_EQ(steps[static_cast<std::size_t>(t)], steps[static_cast<std::size_t>(t + 140)]);
}

}  // namespace
