#include "widgets/vista_tabs.h"
#include "widgets/vista_tabs_images.h"

#include <gtest/gtest.h>

#include "widgets/theme_manager.h"

namespace {

// A strip of N tabs "t0".."tN-1", 7 pixels a character.
TMxVistaTabSetCore Strip(int N, int Active) {
  TMxVistaTabSetCore S;
  for (int i = 0; i < N; ++i) S.AddTab(u"t" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
  S.SetTabIndex(Active);
  return S;
}

TEST(VistaTabs, ClosingMovesTheActiveTabAsTheCasesSay) {
  struct Case {
    int Count, Active, Closed, Expected;
  } Cases[] = {
      {3, 2, 2, 1},   // the active tab t > 0: t - 1
      {3, 0, 0, 0},   // tab 0 active and closed: the next moves into place
      {3, 2, 0, 1},   // a tab before the active one: the same tab stays active
      {3, 0, 2, 0},   // a tab after it: unchanged
      {1, 0, 0, -1},  // the only tab
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Count << " " << C.Active << " " << C.Closed);
    TMxVistaTabSetCore S = Strip(C.Count, C.Active);
    const std::u16string Kept = C.Expected >= 0 && C.Closed < C.Active ? S.Tabs[C.Active].Caption : u"";
    int ClosedAt = -1;
    std::size_t CountWhenClosed = 0;
    S.OnTabClosed = [&](TMxVistaTabSetCore *, int I) {
      ClosedAt = I;
      CountWhenClosed = S.Tabs.size();
    };
    S.CloseTab(C.Closed);
    EXPECT_EQ(S.TabIndex(), C.Expected);
    EXPECT_EQ(ClosedAt, C.Closed);
    EXPECT_EQ(CountWhenClosed, static_cast<std::size_t>(C.Count));  // told while the tab exists
    if (!Kept.empty()) {
      EXPECT_EQ(S.Tabs[S.TabIndex()].Caption, Kept);
    }
  }
}

TEST(VistaTabs, VetoesChangeNothing) {
  TMxVistaTabSetCore S = Strip(3, 1);
  S.OnTabClosing = [](TMxVistaTabSetCore *, int, bool &Allow) { Allow = false; };
  S.OnChange = [](TMxVistaTabSetCore *, int, bool &Allow) { Allow = false; };
  S.CloseTab(1);
  EXPECT_EQ(S.Tabs.size(), 3u);
  EXPECT_EQ(S.TabIndex(), 1);
  S.SetTabIndex(2);
  EXPECT_EQ(S.TabIndex(), 1);
  S.SetTabIndex(7);  // beyond the last tab: ignored
  EXPECT_EQ(S.TabIndex(), 1);
}

TEST(VistaTabs, CloseCrossesAndWidthLimits) {
  TMxVistaTabSetCore S;
  S.CloseType = mxctActive;
  S.SetMinTabWidth(-1);
  S.AddTab(u"abcdef");
  S.AddTab(u"abcdef");
  S.SetTabIndex(1);
  EXPECT_EQ(S.Tabs[1].Width - S.Tabs[0].Width, 12);
  EXPECT_TRUE(S.Tabs[1].NeedClose);
  EXPECT_FALSE(S.Tabs[0].NeedClose);
  S.SetTabIndex(0);
  EXPECT_EQ(S.Tabs[0].Width - S.Tabs[1].Width, 12);

  S.SetMaxTabWidth(10);
  EXPECT_EQ(S.MaxTabWidth(), 50);
  S.Tabs[0].Caption = u"a caption far too long for fifty pixels";
  S.UpdateLayout();
  EXPECT_EQ(S.Tabs[0].Width, 50);
  EXPECT_TRUE(S.Tabs[0].NeedHint);
  S.SetMaxTabWidth(-1);
  S.UpdateLayout();
  EXPECT_FALSE(S.Tabs[0].NeedHint);
}

TEST(VistaTabs, HeldScrollerButtonsScrollToTheLimits) {
  TMxVistaTabSetCore S = Strip(0, -1);
  for (int i = 0; i < 12; ++i) S.AddTab(u"a longer caption");
  S.SetTabIndex(0);
  ASSERT_LT(S.LeftLimit(), S.RightLimit());
  EXPECT_EQ(S.TabsOffset(), S.RightLimit());
  // Holding "next" (x 31-45): 4 pixels a tick, down to the limit.
  S.MouseDown({35, 8});
  ASSERT_EQ(S.PressedButton(), 2);
  const int Start = S.TabsOffset();
  S.Tick();
  EXPECT_EQ(S.TabsOffset(), Start - 4);
  for (int i = 0; i < 1000; ++i) S.Tick();
  EXPECT_EQ(S.TabsOffset(), S.LeftLimit());
  S.MouseUp({35, 8});
  // A press that began on a tab and slides onto "first" jumps to the start.
  int OnTab = -1;
  for (const TMxVistaTab &T : S.Tabs)
    if (T.Left + 30 > 70 && OnTab < 0) OnTab = T.Left + 30;
  ASSERT_GT(OnTab, 70);
  S.MouseDown({OnTab, 8});
  EXPECT_EQ(S.PressedButton(), -1);
  S.MouseMove({8, 8});
  EXPECT_EQ(S.PressedButton(), 0);
  S.Tick();
  EXPECT_EQ(S.TabsOffset(), S.RightLimit());
}

TEST(VistaTabs, CutCaptionsHintAfterTwoTicksAndHideAfterEight) {
  TMxVistaTabSetCore S;
  S.Width = 600;
  S.SetMaxTabWidth(50);
  S.AddTab(u"a caption far too long for fifty pixels");
  S.AddTab(u"                                        ");
  S.UpdateLayout();
  auto Hover = [&](int I) { S.MouseMove({S.Tabs[I].Left + 12, 8}); };
  Hover(0);
  ASSERT_EQ(S.HotTab(), 0);
  S.HintTick();
  EXPECT_FALSE(S.HintShown());
  S.HintTick();
  EXPECT_TRUE(S.HintShown());
  for (int i = 0; i < 7; ++i) S.HintTick();
  EXPECT_TRUE(S.HintShown());
  S.HintTick();
  EXPECT_FALSE(S.HintShown());
  // A caption of blanks shows no hint.
  Hover(1);
  ASSERT_EQ(S.HotTab(), 1);
  S.HintTick();
  S.HintTick();
  EXPECT_FALSE(S.HintShown());
}

TEST(VistaTabs, HlsConversionsMatchTheClassicModel) {
  struct Case {
    std::uint32_t Rgb;
    int H, L, S;
  } Cases[] = {
      {0xFF0000, 0, 120, 240}, {0x00FF00, 80, 120, 240}, {0x0000FF, 160, 120, 240}, {0xFFFFFF, 160, 240, 0},
      {0x000000, 160, 0, 0},   {0x808080, 160, 120, 0},  {0xFFFF00, 40, 120, 240},  {0x800000, 0, 60, 240},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << C.Rgb);
    int H = -1, L = -1, S = -1;
    RGBToHLS(C.Rgb, H, L, S);
    EXPECT_EQ(H, C.H);
    EXPECT_EQ(L, C.L);
    EXPECT_EQ(S, C.S);
    // Back again within one step of each channel.
    const std::uint32_t Back = HLSToRGB(H, L, S);
    for (int Shift : {0, 8, 16})
      EXPECT_LE(std::abs(static_cast<int>((Back >> Shift) & 0xFF) - static_cast<int>((C.Rgb >> Shift) & 0xFF)), 2);
  }
  // The tint keeps each pixel's lightness and leaves red, the transparent colour, alone.
  std::vector<std::uint32_t> Px = {0xFF0000, 0x808080, 0xFFFFFF};
  ColorizeBitmap(Px, 0x0000FF);
  EXPECT_EQ(Px[0], 0xFF0000u);
  int H = 0, L = 0, S = 0;
  RGBToHLS(Px[1], H, L, S);
  EXPECT_NEAR(L, 120, 1);
  EXPECT_NEAR(H, 160, 1);
  EXPECT_EQ(Px[2], 0xFFFFFFu);
}

TEST(VistaTabs, DoubleClicksCloseAndTheRightButtonSelectsOnlyWhenAsked) {
  TMxVistaTabSetCore S = Strip(3, 1);
  S.AlwaysShowScroller = false;
  S.UpdateLayout();
  const TMxVistaTab &Last = S.Tabs[2];
  const TMxPoint OnLast{Last.Left + Last.Width / 2 - 5, 8};
  // The right button does nothing by default, and selects with RBtnAsLBtn.
  S.RightDown(OnLast);
  EXPECT_EQ(S.TabIndex(), 1);
  S.RBtnAsLBtn = true;
  S.RightDown(OnLast);
  EXPECT_EQ(S.TabIndex(), 2);
  // A double-click closes the active tab only with CloseOnDblClick.
  S.DoubleClick(OnLast);
  S.MouseUp(OnLast);
  EXPECT_EQ(S.Tabs.size(), 3u);
  S.CloseOnDblClick = true;
  S.DoubleClick(OnLast);
  S.MouseUp(OnLast);
  EXPECT_EQ(S.Tabs.size(), 2u);
  EXPECT_EQ(S.TabIndex(), 1);
}

TEST(VistaTabs, TheSharedImagesAreTintedOrTakeTheSystemColoursAndKeepRedTransparent) {
  // Tinted: every pixel that is not the red key takes the tint's hue and saturation.
  BuildTabSetImages(mxtCustom, 0x0000C0);  // 0x00BBGGRR: a dark red
  const int first = TabSetImagesGeneration();
  const TBitmap32 &tinted = TabSetImages();
  ASSERT_EQ(tinted.Width(), 188);
  ASSERT_EQ(tinted.Height(), 16);
  int tintH = 0, tintL = 0, tintS = 0;
  RGBToHLS(0xC00000, tintH, tintL, tintS);
  int keys = 0, others = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 188; ++x) {
      const std::uint32_t p = tinted.Pixel(x, y) & 0xFFFFFF;
      if (p == 0xFF0000) {
        ++keys;
        continue;
      }
      int h = 0, l = 0, s = 0;
      RGBToHLS(p, h, l, s);
      if (l == 0 || l == 240) continue;  // black and white have no hue
      ++others;
      EXPECT_NEAR(h, tintH, 2) << x << "," << y;
    }
  EXPECT_GT(keys, 0);
  EXPECT_GT(others, 0);
  // The red key marks the same pixels in the strip's own corners of every slice.
  const TRect body = TabSetSliceRect(mtsTabActive);
  EXPECT_EQ(body.Width(), 20);
  EXPECT_EQ(TabSetSliceRect(mtsCloseHot), (TRect{65, 6, 72, 12}));
  EXPECT_EQ(TabSetSliceRect(mtsCollapsedBack), (TRect{187, 0, 188, 5}));

  // Flat: no placeholder colour is left.
  BuildTabSetImages(mxtFlat, 0);
  EXPECT_GT(TabSetImagesGeneration(), first);
  const TBitmap32 &flat = TabSetImages();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 188; ++x) {
      const std::uint32_t p = flat.Pixel(x, y) & 0xFFFFFF;
      EXPECT_NE(p, 0x800000u) << x << "," << y;  // dark red
      EXPECT_NE(p, 0x00FF00u) << x << "," << y;  // green
      EXPECT_NE(p, 0xFFFF00u) << x << "," << y;  // yellow
    }
  FreeTabSetImages();
}

TEST(VistaTabs, OpenAndCloseSwitchTheHeightWithTheScreensDpi) {
  struct Case {
    int Dpi, Open, Closed;
  } Cases[] = {{96, 16, 5}, {144, 24, 8}, {192, 32, 10}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Dpi);
    TMxVistaTabSetCore S = Strip(2, 0);
    S.SetScreenDpi(C.Dpi);
    EXPECT_TRUE(S.IsOpen());
    EXPECT_EQ(S.Height, C.Open);
    S.Close();
    EXPECT_FALSE(S.IsOpen());
    EXPECT_EQ(S.Height, C.Closed);
    EXPECT_EQ(S.Tabs[1].Polygon[2].Y, C.Closed);  // the outlines follow
    S.Open();
    EXPECT_EQ(S.Height, C.Open);
  }
}

TEST(VistaTabs, TheRightCloseButtonClosesTheActiveTabAndTabsShowNoCrosses) {
  TMxVistaTabSetCore S;
  S.CloseType = mxctRight;
  S.AlwaysShowScroller = false;
  S.Width = 300;
  for (const char16_t *C : {u"one", u"two", u"three"}) S.AddTab(C);
  S.SetTabIndex(1);
  S.UpdateLayout();
  EXPECT_EQ(S.TabsRight(), 300 - 19);
  for (const TMxVistaTab &T : S.Tabs) EXPECT_FALSE(T.NeedClose);
  // The button lies strictly between width - 13 and width - 5.
  EXPECT_EQ(S.ScrollButtonAt(300 - 13), -1);
  EXPECT_EQ(S.ScrollButtonAt(300 - 12), 4);
  EXPECT_EQ(S.ScrollButtonAt(300 - 6), 4);
  EXPECT_EQ(S.ScrollButtonAt(300 - 5), -1);
  // Where a tab's cross would be, nothing is a close cross.
  const TMxVistaTab &Active = S.Tabs[1];
  S.MouseMove({Active.Left + Active.Width - 19, 7});
  EXPECT_EQ(S.HotClose(), -1);
  int Closed = -1;
  S.OnTabClosed = [&](TMxVistaTabSetCore *, int I) { Closed = I; };
  S.MouseDown({300 - 9, 8});
  EXPECT_EQ(S.PressedButton(), 4);
  S.Tick();  // the close button does not scroll
  EXPECT_EQ(S.Tabs.size(), 3u);
  S.MouseUp({300 - 9, 8});
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(S.TabIndex(), 0);
  EXPECT_EQ(S.Tabs.size(), 2u);
  // Released elsewhere after sliding off: nothing closes.
  S.MouseDown({300 - 9, 8});
  S.MouseMove({100, 8});
  S.MouseUp({100, 8});
  EXPECT_EQ(S.Tabs.size(), 2u);
}

TEST(VistaTabs, LeavingTheStripDropsHotAndHeldStateAndTheHint) {
  TMxVistaTabSetCore S;
  S.SetMaxTabWidth(50);
  S.Width = 400;
  S.AddTab(u"a caption far too long for fifty pixels");
  S.AddTab(u"b");
  S.SetTabIndex(1);
  S.UpdateLayout();
  const TMxVistaTab &T = S.Tabs[0];
  S.MouseMove({T.Left + 8, 8});
  S.HintTick();
  S.HintTick();
  ASSERT_TRUE(S.HintShown());
  S.MouseDown({S.ScrollButtonLeft(2) + 5, 8});
  ASSERT_EQ(S.PressedButton(), 2);
  S.MouseLeave();
  EXPECT_EQ(S.HotTab(), -1);
  EXPECT_EQ(S.HotButton(), -1);
  EXPECT_EQ(S.PressedButton(), -1);
  EXPECT_FALSE(S.HintShown());
  // The mouse is up: coming back over a button does not press it.
  S.MouseMove({S.ScrollButtonLeft(2) + 5, 8});
  EXPECT_EQ(S.HotButton(), 2);
  EXPECT_EQ(S.PressedButton(), -1);
}

TEST(VistaTabs, AutomaticCaptionColourIsTheDarkenedTopLeftPixelOrBlackWhenFlat) {
  struct Case {
    std::uint32_t TopLeft;
    bool Flat;
    std::uint32_t Expected;
  } Cases[] = {
      {0x808080, false, 0x444444},
      {0x203040, false, 0x000004},  // channels stop at 0
      {0xFFFFFF, false, 0xC3C3C3},
      {0x808080, true, 0x000000},
  };
  for (const Case &C : Cases) EXPECT_EQ(AutoTabTextColorOf(C.TopLeft, C.Flat), C.Expected) << std::hex << C.TopLeft;
}

// A strip whose slices are told apart by their pixels: every column x has
// the grey level x (red rows 14-15 of the tab pieces are the transparent key).
TBitmap32 LabelledStrip() {
  TBitmap32 B(188, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 188; ++x) {
      const std::uint32_t G = static_cast<std::uint32_t>(x);
      B.Pixel(x, y) = 0xFF000000u | (G << 16) | (G << 8) | G;
    }
  for (int x = 0; x < 62; ++x) B.Pixel(x, 15) = 0xFFFF0000u;
  B.Pixel(68, 2) = B.Pixel(68, 8) = 0xFFFF0000u;  // a red pixel in each cross
  return B;
}

TEST(VistaTabs, ATabImageIsThePieceStretchedWithItsCrossAndItsOwnTint) {
  const TBitmap32 Strip = LabelledStrip();
  auto Grey = [](const TBitmap32 &B, int X, int Y) { return static_cast<int>(B.Pixel(X, Y) & 0xFF); };
  const TBitmap32 T = ComposeTabImage(Strip, mtsTabNormal, 60, 16, 2, 38, 5, clDefault);
  ASSERT_EQ(T.Width(), 60);
  ASSERT_EQ(T.Height(), 16);
  // The normal piece starts at x 21: left edge, body column 26, right edge 27-40.
  EXPECT_EQ(Grey(T, 0, 0), 21);
  EXPECT_EQ(Grey(T, 3, 0), 24);
  EXPECT_EQ(Grey(T, 4, 0), 26);
  EXPECT_EQ(Grey(T, 45, 0), 26);
  EXPECT_EQ(Grey(T, 46, 0), 27);
  EXPECT_EQ(Grey(T, 59, 0), 40);
  EXPECT_EQ(T.Pixel(10, 15) & 0xFFFFFF, 0xFF0000u);  // the key stays
  // The hot cross (65-71, rows 6-11) at (38, 5); its red pixel leaves the body showing.
  EXPECT_EQ(Grey(T, 38, 5), 65);
  EXPECT_EQ(Grey(T, 44, 10), 71);
  EXPECT_EQ(Grey(T, 41, 7), 26);
  // Taller strips stretch the rows.
  EXPECT_EQ(ComposeTabImage(Strip, mtsTabActive, 30, 32, 0, 0, 0, clDefault).Pixel(5, 31) & 0xFFFFFF, 0xFF0000u);

  // A colour of its own: the tint's hue and saturation, the pixel's lightness; red stays.
  const std::uint32_t Green = 0x008000;  // 0x00BBGGRR
  const TBitmap32 C = ComposeTabImage(Strip, mtsTabNormal, 60, 16, 2, 38, 5, Green);
  int GH = 0, GL = 0, GS = 0;
  RGBToHLS(SwapRedBlue(Green), GH, GL, GS);
  for (const TMxPoint P : {TMxPoint{0, 0}, TMxPoint{20, 8}, TMxPoint{59, 3}, TMxPoint{40, 6}}) {
    int H0 = 0, L0 = 0, S0 = 0;
    RGBToHLS(T.Pixel(P.X, P.Y) & 0xFFFFFF, H0, L0, S0);
    EXPECT_EQ(C.Pixel(P.X, P.Y) & 0xFFFFFF, HLSToRGB(GH, L0, GS)) << P.X << "," << P.Y;
  }
  EXPECT_EQ(C.Pixel(10, 15) & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(ComposeTabImage(Strip, mtsTabNormal, 0, 16, 0, 0, 0, Green).Empty());
}

TEST(VistaTabs, SelectingAHiddenTabScrollsItsNearEndToTheBorder) {
  TMxVistaTabSetCore S;
  S.Width = 300;
  for (int i = 0; i < 10; ++i) S.AddTab(u"tab" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
  S.SetTabIndex(0);
  ASSERT_EQ(S.TabsOffset(), S.ScrollerRight());
  // Right of the visible part: its right end meets the right border.
  S.SetTabIndex(8);
  EXPECT_EQ(S.Tabs[8].Left + S.Tabs[8].Width, S.TabsRight());
  EXPECT_EQ(S.TabAtPoint({S.TabsRight() - 2, 0}), 8);
  // Left of it: its left end meets the left border.
  S.SetTabIndex(1);
  EXPECT_EQ(S.Tabs[1].Left, S.ScrollerRight());
  // A visible tab does not move the row.
  const int Offset = S.TabsOffset();
  S.SetTabIndex(2);
  EXPECT_EQ(S.TabsOffset(), Offset);
  // The last tab is not pushed beyond the scroll limits.
  S.SetTabIndex(9);
  EXPECT_EQ(S.Tabs[9].Left + S.Tabs[9].Width, S.TabsRight());
  EXPECT_GE(S.TabsOffset(), S.LeftLimit());
}

TEST(VistaTabs, AHandlerThatRebuildsTheTabsOnCloseKeepsWhatItBuilt) {
  for (int Closed : {1, 2}) {
    SCOPED_TRACE(Closed);
    TMxVistaTabSetCore S = Strip(3, Closed);
    S.OnTabClosed = [&](TMxVistaTabSetCore *C, int I) {
      std::vector<TMxVistaTab> Rest;
      for (int i = 0; i < 3; ++i)
        if (i != I) Rest.push_back(C->Tabs[static_cast<std::size_t>(i)]);
      C->Tabs = Rest;
      C->SetTabIndex(0);
    };
    S.CloseTab(Closed);  // the last tab too: nothing is erased twice
    ASSERT_EQ(S.Tabs.size(), 2u);
    EXPECT_EQ(S.Tabs[0].Caption, u"t0");
    EXPECT_EQ(S.Tabs[1].Caption, Closed == 1 ? u"t2" : u"t1");
    EXPECT_EQ(S.TabIndex(), 0);
  }
}

}  // namespace
