/*
 * Drives a TTestScreen by hand through a TFakeScreenWindow, which records timers, bars and cursor,
 * while the screen records settled sizes, zooms and reloads. No timer fires by itself: a test
 * calls WMTimer when it wants one to. Tests that scroll or locate call WMSize first, because it
 * gives the root box its view size.
 */
#include "render/paint/display_surface.h"

#include <gtest/gtest.h>

#include "render/paint/paint_test_support.h"
#include "render/paint/visual_objects.h"

namespace render {
namespace {

TEST(DisplaySurface, ABurstOfSizeMessagesSettlesOnceAfterTheLastDelay) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.WMSize();  // the first size message builds the back buffer
  ASSERT_NE(w.Buffer, nullptr);
  w.TimerStarts.clear();
  for (int i = 0; i < 10; ++i) {
    w.Width = 200 + i;
    s.WMSize();
    w.Now += 5;
  }
  // The ten messages span 50 ms, so the waits grow by count alone, one millisecond each.
  EXPECT_EQ(w.TimerStarts, (std::vector<unsigned>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  ASSERT_EQ(w.Timers.count(kTimerResizeSettle), 1u);
  EXPECT_TRUE(s.Settled.empty());
  s.WMTimer(kTimerResizeSettle);
  ASSERT_EQ(s.Settled.size(), 1u);
  // The old size is the one set by the first WMSize, not the 208 of the message before the last.
  EXPECT_EQ(s.Settled[0].first, static_cast<WPARAM>(PackSize(200, 100)));
  EXPECT_EQ(s.Settled[0].second, PackSize(209, 100));
  EXPECT_EQ(w.Timers.count(kTimerResizeSettle), 0u);
  // The next burst waits 20, then 250 ms; one lasting over a second waits 250 from then on.
  s.WMSize();
  s.WMSize();
  // The wait had reached 20, and the next step passes that limit. The clock has moved just 50 ms,
  // so the one-second rule plays no part.
  EXPECT_EQ(w.TimerStarts.back(), 250u);
}

TEST(DisplaySurface, ImagesArrivingWithinASecondReloadOnce) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  for (int i = 0; i < 3; ++i) s.Perform(kMsgImageArrived, 0, 0);
  // The three arrivals share one timer id, each restarting it.
  EXPECT_EQ(w.Timers.at(kTimerReload), 1000u);
  s.WMTimer(kTimerReload);
  EXPECT_EQ(s.Reloads, 1);
  EXPECT_EQ(w.Timers.count(kTimerReload), 0u);
}

TEST(DisplaySurface, ClearDocumentKeepsFontsWithFastLoadAndMakesNewOnesWithout) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  TDtdFontCreate req;
  req.FontName = u"Verdana";
  req.Height = 12;
  TDtdFontWin *f = s.FontManager->CreateFontInderect(&req);
  s.ClearDocument();
  EXPECT_EQ(s.FontManager->Count(), 1);
  EXPECT_EQ(s.FontManager->CreateFontInderect(&req), f);
  s.FastLoad = 0;
  TDtdFontManager *before = s.FontManager.get();
  s.ClearDocument();
  // The new manager is made before the old one is freed, so the two addresses are sure to differ.
  EXPECT_NE(s.FontManager.get(), before);
  EXPECT_EQ(s.FontManager->Count(), 0);
  EXPECT_EQ(s.ScreenBox->BoxStyle, s.StandartBST);
}

TEST(DisplaySurface, CtrlWithAVerticalLineStepZooms) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.WMSize();
  // Without an extent beyond the view, an unmoved visTop would not show that Ctrl kept the step
  // from scrolling.
  s.ScreenBox->BoxHeight = 1000;
  w.Ctrl = true;
  s.WMVScroll(SB_LINEUP, 0);
  s.WMVScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(s.Zooms, (std::vector<int>{1, -1}));
  EXPECT_EQ(s.ScreenBox->visTop, 0);
  w.Ctrl = false;
  s.WMVScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(s.ScreenBox->visTop, 10);
}

TEST(DisplaySurface, ATallDocumentScrollsToItsLastPage) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.WMSize();
  s.ScreenBox->BoxChangeSize(200, 100000, -1, -1);
  EXPECT_EQ(w.VBar.Max, 99999);
  EXPECT_EQ(w.VBar.Page, 100);
  EXPECT_EQ(s.ScreenBox->DScrollY, 1);
  // The last position is 99999 - 100 + 1 = 99900, too large for 16 bits, so a shortened position
  // would fail here.
  s.WMVScroll(SB_THUMBTRACK, w.VBar.Max - w.VBar.Page + 1);
  EXPECT_EQ(s.ScreenBox->visTop, 100000 - 100);
  s.SetYScrolPos(0);
  EXPECT_EQ(s.ScreenBox->visTop, 0);
  s.WMVScroll(SB_BOTTOM, 0);
  EXPECT_EQ(s.ScreenBox->visTop, 100000 - 100);
}

TEST(DisplaySurface, SelectionTypesHaveTheirColours) {
  EXPECT_EQ(TDtdScreen::SelTypeToColorB(2, 1, 2), 0x008000);
  EXPECT_EQ(TDtdScreen::SelTypeToColorB(0, 1, 2), 2);
  EXPECT_EQ(TDtdScreen::SelTypeToColorB(1, 1, 2), static_cast<std::int32_t>(ColorToRGB(clHighlight)));
  EXPECT_EQ(TDtdScreen::SelTypeToColorT(0, 1, 2), 1);
  EXPECT_EQ(TDtdScreen::SelTypeToColorT(2, 1, 2), static_cast<std::int32_t>(ColorToRGB(clHighlightText)));
}

TEST(DisplaySurface, ThePointerReportsTheObjectAndSetsTheCursorItAnswers) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.WMSize();
  s.CursorAnswer = 5;
  s.WMMouseMove(10, 10);
  EXPECT_EQ(w.CursorValue, 5);
}

TEST(DisplaySurface, HeldScrollBarUpdatesApplyWhenTurnedOn) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.ScrollOff();
  s.SetPosScroll(300, 0, 500, 7);
  // Still the fake's starting value: the update is held and has not reached the window.
  EXPECT_EQ(w.VBar.Max, 0);
  s.ScrollOn();
  EXPECT_EQ(w.VBar.Max, 499);
  EXPECT_EQ(w.VBar.Pos, 7);
  EXPECT_EQ(w.VBar.Kind, stifneed);
  EXPECT_EQ(w.HBar.Kind, stifneed);
}

TEST(DisplaySurface, LocateOnScreenBringsASpanIntoViewWithAMargin) {
  TFakeScreenWindow w;
  TTestScreen s(w);
  s.WMSize();
  s.ScreenBox->BoxHeight = 1000;
  // The order counts, as each case starts from the visTop the one before left: 0, 0, 230, 190,
  // 900. The fourth asks for 910 and the last for -10, and both are brought back into the range
  // 0..900.
  struct {
    int y, h, top;
  } cases[] = {{50, 20, 0}, {300, 20, 300 + 20 - 100 + 10}, {200, 10, 200 - 10}, {995, 5, 900}, {0, 10, 0}};
  for (const auto &c : cases) {
    s.LocateOnScreen(c.y, c.h);
    EXPECT_EQ(s.ScreenBox->visTop, c.top) << c.y;
  }
}

}  // namespace
}  // namespace render
