/*
 * Tests the bar at three levels: its stored values, the image that Draw returns, and the pixels
 * that reach a real screen. The screen check has two halves: the last test starts the disabled one
 * on a display of its own, and that one shows four bars, grabs the screen and leaves a PNG for the
 * last test to open.
 */
#include "dialogs/ui/vista_pro_bar.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(VistaProBar, RangeChangesLeaveThePositionAndSettingItClamps) {
  TVistaProBar bar;
  bar.SetPosition(80);
  bar.SetMax(50);
  EXPECT_EQ(bar.Position(), 80);
  bar.SetMin(90);
  EXPECT_EQ(bar.Position(), 80);
  // The range is 0 to 50 again before the clamp is tested, so 120 ends at 50 and -4 at 0.
  bar.SetMin(0);
  bar.SetPosition(120);
  EXPECT_EQ(bar.Position(), 50);
  bar.SetPosition(-4);
  EXPECT_EQ(bar.Position(), 0);
}

TEST(VistaProBar, DrawsItsPictureAsA24BitImage) {
  TVistaProBar bar;
  bar.resize(200, 17);
  bar.SetPosition(50);
  const QImage img = bar.Draw();
  EXPECT_EQ(img.format(), QImage::Format_RGB888);
  for (QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 16), QPoint(199, 16)}) EXPECT_EQ(img.pixel(p), qRgb(223, 223, 223));
  EXPECT_NE(qGreen(img.pixel(50, 8)), qRed(img.pixel(50, 8)));  // the filled part in the bar's green
  // Pixel 150 of 200 lies beyond the fill at position 50 and must be grey, with red equal to
  // green.
  EXPECT_EQ(qGreen(img.pixel(150, 8)), qRed(img.pixel(150, 8)));
}

TEST(VistaProBar, MarqueeTimerMovesTheBand) {
  TVistaProBar bar;
  bar.SetMarqueeSpeed(1);
  bar.SetMarquee(true);
  EXPECT_TRUE(bar.MarqueeTimer()->isActive());
  // The round limit makes a timer that never ticks fail the next check instead of hanging the
  // test.
  for (int i = 0; i < 500 && bar.MarqueeStep() < 3; ++i) PumpQtEvents(10);  // waits for ticks, whatever the load
  EXPECT_GE(bar.MarqueeStep(), 3);
  bar.SetMarquee(false);
  EXPECT_FALSE(bar.MarqueeTimer()->isActive());
}

// Runs on the Xvfb display only.
TEST(VistaProBarScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  QWidget window;
  window.resize(240, 140);
  // Declared after the window, so destroyed before it: each bar leaves its parent first, and the
  // window does not try to delete objects on the stack.
  TVistaProBar bars[4];
  const int positions[] = {0, 50, 100, 0};
  for (int i = 0; i < 4; ++i) {
    bars[i].setParent(&window);
    // The tops are 20, 48, 76 and 104, which leaves 11 pixels between bars 17 high.
    bars[i].setGeometry(20, 20 + 28 * i, 200, 17);
    bars[i].SetPercentage(true);
    bars[i].SetShowPosText(i < 3);
    bars[i].SetPosition(positions[i]);
  }
  bars[3].SetMarquee(true);
  window.show();
  PumpQtEvents(700);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  bool same = true;
  // The marquee bar is left out, as its band can move between the grab and a new Draw.
  for (int i = 0; i < 3; ++i) {
    const QImage shown = screen.copy(QRect(bars[i].mapToGlobal(QPoint(0, 0)), bars[i].size())).convertToFormat(QImage::Format_RGB32);
    same = same && ImagesMatch(shown, bars[i].Draw().convertToFormat(QImage::Format_RGB32), 8);
  }
  EXPECT_TRUE(same);
  EXPECT_GT(bars[3].MarqueeStep(), 0);
  EXPECT_TRUE(screen.copy(window.frameGeometry()).save(out.filePath("progress_bars.png"), "PNG"));
}

TEST(VistaProBarScreenshot, BarsAtZeroHalfAndFullAndTheMarqueeAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("pro-bar-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("VistaProBarScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "progress_bars.png"));
  EXPECT_GE(shot.width(), 240);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep) + "-progress-bars.png", "PNG");
}

}  // namespace
