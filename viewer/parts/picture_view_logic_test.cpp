/*
 * Checks the picture view arithmetic with fixed numbers, one test for each function, with many
 * cases right at the edge of a range.
 */
#include <gtest/gtest.h>

#include "viewer/parts/picture_view_logic.h"

namespace {

TEST(PictureViewLogic, StepZoom) {
  struct {
    int Zoom;
    double Scale;
    int Step, Want;
  } Cases[] = {
      {-1, 0.437, 1, 50},   // fit mode at 0.437: 4 x 10 + 10
      {-2, 0.25, 1, 30},    // 2.5 rounds to the even 2
      {-3, 0.35, -1, 30},   // 3.5 rounds to the even 4
      {10, 1, -1, 0},       // 0 is not a zoom
      {1600, 1, 1, 0},      // past the largest
      {100, 1, 1, 110},
      {1590, 1, 1, 1600},
  };
  for (auto &C : Cases) EXPECT_EQ(StepZoomValue(C.Zoom, C.Scale, C.Step), C.Want) << C.Zoom << " " << C.Scale;
}

TEST(PictureViewLogic, TypedZoomText) {
  int Z = 0;
  EXPECT_TRUE(ParseZoomText(u"250 %", Z));
  EXPECT_EQ(Z, 250);
  EXPECT_TRUE(ParseZoomText(u"1600", Z));
  EXPECT_EQ(Z, 1600);
  // A value that no text here stands for, so a rejected text that still wrote its output would
  // show.
  Z = 7;
  for (const char16_t *Bad : {u"0", u"2000", u"", u"%", u"12a", u"-5", u"99999999"}) {
    EXPECT_FALSE(ParseZoomText(Bad, Z));
    EXPECT_EQ(Z, 7);
  }
}

TEST(PictureViewLogic, FitEnlargesSmallPictures) {
  // The ratios are 400 / 100 = 4 and 300 / 50 = 6; the smaller one lets both sides fit.
  EXPECT_DOUBLE_EQ(FitScale(zmFitImage, 400, 300, 100, 50, 1), 4.0);
  EXPECT_DOUBLE_EQ(FitScale(zmFitWidth, 400, 300, 100, 50, 1), 4.0);
  EXPECT_DOUBLE_EQ(FitScale(zmFitHeight, 400, 300, 100, 50, 1), 6.0);
  EXPECT_DOUBLE_EQ(FitScale(zmFitImage, 400, 300, 100, 100, 1), 3.0);
  EXPECT_DOUBLE_EQ(FitScale(zmFitImage, 400, 300, 0, 0, 1.5), 1.5);
  EXPECT_DOUBLE_EQ(FitScale(zmPercent, 400, 300, 100, 50, 2), 2.0);
}

TEST(PictureViewLogic, GrayLevels) {
  EXPECT_EQ(GrayLevelOfColor(0x787878), 128);  // 120,120,120
  EXPECT_EQ(GrayLevelOfColor(0x787978), -1);   // 120,121,120
  EXPECT_EQ(GrayLevelOfColor(0x000000), 0);
  // 16 is one past the first bound of 15, so it already takes the second level.
  EXPECT_EQ(GrayLevelOfColor(0x101010), 26);
  EXPECT_EQ(GrayLevelOfColor(0xF1F1F1), 255);
  // 161 is itself a bound, and bounds are inclusive, so this is 153 and not 179.
  EXPECT_EQ(GrayLevelOfColor(0xA1A1A1), 153);
}

}  // namespace
