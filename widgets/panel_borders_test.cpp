/*
 * Checks the border geometry with small sizes whose coordinates can be worked out by hand. Lists
 * of lines are compared whole, so the order in which the lines are produced is part of what is
 * tested.
 */
#include "widgets/panel_borders.h"

#include <gtest/gtest.h>

namespace {

TEST(PanelBorders, ClientAreaLosesOnePixelPerModernSideOrTwoPerLegacySide) {
  EXPECT_EQ(PanelClientRect(100, 50, true, blAll, blAll), (TRect{1, 1, 99, 49}));
  EXPECT_EQ(PanelClientRect(100, 50, false, 0, blAll), (TRect{2, 2, 98, 48}));
  // With a visual style only the modern sides count: blAll for the legacy ones takes nothing more.
  // The next case is the reverse.
  EXPECT_EQ(PanelClientRect(100, 50, true, blTop, blAll), (TRect{0, 1, 100, 50}));
  EXPECT_EQ(PanelClientRect(100, 50, false, blAll, blLeft | blBottom), (TRect{2, 0, 100, 48}));
}

TEST(PanelBorders, TheFormColourWinsOverTheCommonOne) {
  EXPECT_EQ(PanelBorderColorType(mpsCommonBorderColor | mpsFormBorderColor), mctWindowBorder);
  EXPECT_EQ(PanelBorderColorType(mpsCommonBorderColor), mctControlBorder);
  EXPECT_EQ(PanelBorderColorType(0), mctGenericBorder);
  TThemeColors C;
  // Four different values, so each result shows which colour was picked.
  C.WindowBorder = 1, C.ControlBorder = 2, C.GenericBorder = 3, C.Colorization = 4;
  // A kind with no colour of its own falls back to the colorization colour.
  EXPECT_EQ(ThemeColorOf(C, mctUnknown), 4u);
  EXPECT_EQ(ThemeColorOf(C, PanelBorderColorType(mpsFormBorderColor)), 1u);
}

TEST(PanelBorders, LinesOfBothLooks) {
  const TColor X = 0x123456;
  EXPECT_EQ(ModernBorderLines(10, 8, blAll, X),
            (std::vector<TPanelLine>{{1, 0, 9, 0, X}, {0, 0, 0, 8, X}, {9, 0, 9, 8, X}, {1, 7, 9, 7, X}}));
  // With no side lines to own the corners, the top line runs the full width from 0 to 10.
  EXPECT_EQ(ModernBorderLines(10, 8, blTop, X), (std::vector<TPanelLine>{{0, 0, 10, 0, X}}));
  EXPECT_EQ(LegacyBorderLines(10, 8, blAll), (std::vector<TPanelLine>{
                                                 {0, 0, 9, 0, clBtnShadow},
                                                 {1, 1, 8, 1, cl3DDkShadow},
                                                 {0, 1, 0, 7, clBtnShadow},
                                                 {1, 2, 1, 6, cl3DDkShadow},
                                                 {9, 0, 9, 7, clBtnHighlight},
                                                 {8, 1, 8, 6, cl3DLight},
                                                 {0, 7, 10, 7, clBtnHighlight},
                                                 {1, 6, 9, 6, cl3DLight},
                                             }));
  // Alone, both bottom lines run the full width; in the case above the inner one is cut to 1..9 by
  // its neighbours.
  EXPECT_EQ(LegacyBorderLines(10, 8, blBottom),
            (std::vector<TPanelLine>{{0, 7, 10, 7, clBtnHighlight}, {0, 6, 10, 6, cl3DLight}}));
}

TEST(PanelBorders, SplitterTaggedElevenDrawsItsFrameWithoutStyles) {
  const TSplitterPaint Plain = SplitterPaint(4, 100, false, false, 0, false);
  // The middle line is reported even though FillColor is set too; the flags do not exclude each
  // other.
  EXPECT_TRUE(Plain.MiddleLine);
  EXPECT_EQ(Plain.Line, (TPanelLine{2, 0, 2, 100, 0xC5BBA7}));
  EXPECT_TRUE(Plain.FillColor);
  EXPECT_FALSE(Plain.Frames);
  const TSplitterPaint Tagged = SplitterPaint(4, 100, false, false, 11, false);
  ASSERT_TRUE(Tagged.Frames);
  EXPECT_EQ(Tagged.Highlight, (TRect{2, -1, 4, 103}));
  EXPECT_EQ(Tagged.Shadow, (TRect{0, -3, 2, 101}));
  EXPECT_FALSE(SplitterPaint(4, 100, false, false, 11, true).Frames) << "a visual style draws the line only";
  const TSplitterPaint Horizontal = SplitterPaint(100, 4, true, true, 0, false);
  EXPECT_FALSE(Horizontal.MiddleLine);
  // Inflating by (2, -1) turns 100 x 4 into {-2, 1, 102, 3}, and the shift by one pixel down and
  // right gives this rectangle.
  EXPECT_EQ(Horizontal.Highlight, (TRect{-1, 2, 103, 4}));
}

}  // namespace
