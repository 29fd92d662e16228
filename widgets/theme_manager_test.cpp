/*
 * Exercises the theme manager two ways: through the single shared instance with its create and
 * free calls, and through a local TThemeManager with its colour helpers.
 */
#include "widgets/theme_manager.h"

#include <gtest/gtest.h>

#include "widgets/vista_tabs.h"

TEST(ThemeManager, AttachedControlsTakeTheColoursNowAndOnEveryChangeUntilTheyDetach) {
  CreateThemeManager();
  TThemeManager *m = ThemeManager();
  ASSERT_NE(m, nullptr);
  CreateThemeManager();
  EXPECT_EQ(ThemeManager(), m) << "made once";
  // Both vectors are captured by reference, and b's client is never detached, so the manager has
  // to be freed before they go out of scope.
  std::vector<TColor> a, b;
  const int ha = m->Attach([&](const TThemeColors &C) { a.push_back(C.Face); });
  m->Attach([&](const TThemeColors &C) { b.push_back(C.Face); });
  TThemeColors dark;
  dark.Face = 0x202020;
  m->SetColors(dark);
  m->SetColors(dark);  // no change: nobody is told
  m->Detach(ha);
  dark.Face = 0x303030;
  m->SetColors(dark);
  // Two entries for a: the call made by Attach and the first change. The repeated set adds
  // nothing, and the third colour comes after Detach.
  EXPECT_EQ(a, (std::vector<TColor>{0xF0F0F0, 0x202020}));
  EXPECT_EQ(b, (std::vector<TColor>{0xF0F0F0, 0x202020, 0x303030}));
  FreeThemeManager();
  EXPECT_EQ(ThemeManager(), nullptr);
}

TEST(ThemeManager, BorderColoursFollowTheAccent) {
  // The grey of the parts picture in the accent's hue, its lightness kept.
  EXPECT_EQ(GenericBorderFor(0x808080), 0x9B9B9Bu) << "a grey accent leaves it grey";
  const TColor Blue = GenericBorderFor(0xD77800);
  EXPECT_GT((Blue >> 16) & 0xFF, Blue & 0xFF) << "bluish for a blue accent";
  int H = 0, L = 0, S = 0, GreyL = 0;
  RGBToHLS(SwapRedBlue(Blue), H, L, S);
  // A grey has equal channels, so it needs no red-blue swap; H and S are overwritten here and not
  // used again.
  RGBToHLS(0x9B9B9B, H, GreyL, S);
  EXPECT_NEAR(L, GreyL, 1);
  TThemeManager M;
  TThemeColors C;
  C.WindowBorder = 1, C.ControlBorder = 2, C.GenericBorder = 3, C.Colorization = 4, C.Themed = false;
  M.SetColors(C);
  EXPECT_EQ(M.GetColor(mctControlBorder), 2u);
  EXPECT_EQ(M.GetColor(mctColorization), 4u);
  EXPECT_FALSE(M.IsThemed());
  // Per channel: 0x10 becomes 0x30, 0xF0 + 0x20 stops at 0xFF, 0x80 becomes 0xA0. Darkening stops
  // 0x10 at 0 in the same way.
  EXPECT_EQ(LightenColor(0x10F080, 32), 0x30FFA0u);
  EXPECT_EQ(DarkenColor(0x10F080, 32), 0x00D060u);
}
