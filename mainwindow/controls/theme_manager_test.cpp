/*
 * Follows two clients through attach, a change, a repeated change and a detach, then frees the
 * manager.
 */
#include "mainwindow/controls/theme_manager.h"

#include <gtest/gtest.h>

TEST(ThemeManager, AttachedControlsTakeTheColoursNowAndOnEveryChangeUntilTheyDetach) {
  CreateThemeManager();
  TThemeManager *m = ThemeManager();
  ASSERT_NE(m, nullptr);
  CreateThemeManager();
  EXPECT_EQ(ThemeManager(), m) << "made once";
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
  // The first value is the default Face, delivered by Attach itself; 0x303030 is missing because
  // this client had detached by then.
  EXPECT_EQ(a, (std::vector<TColor>{0xF0F0F0, 0x202020}));
  EXPECT_EQ(b, (std::vector<TColor>{0xF0F0F0, 0x202020, 0x303030}));
  FreeThemeManager();
  EXPECT_EQ(ThemeManager(), nullptr);
}
