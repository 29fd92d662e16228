// The splash as it appears on a real X display: a layout whose window shape
// is two overlapping rectangles combined by exclusive or, grabbed from the
// screen of a private Xvfb server and compared with its reference picture.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <cstdlib>

#include "foundation/ui/splash_form.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

const QSize kGrab(280, 220);

// The layout and its skin: orange left half, blue right half.
void WriteTwoRegionLayout(const QString &dir) {
  QImage skin(240, 180, QImage::Format_ARGB32);
  skin.fill(QColor(0x20, 0x50, 0xc0));
  {
    QPainter p(&skin);
    p.fillRect(QRect(0, 0, 120, 180), QColor(0xf0, 0x90, 0x20));
  }
  skin.save(QDir(dir).filePath(QStringLiteral("skin2.png")), "PNG");
  QFile layout(QDir(dir).filePath(QStringLiteral("pellamlogo.xml")));
  if (!layout.open(QIODevice::WriteOnly)) return;
  layout.write("<logo>"
               "<region id=\"a\"><node x=\"10\" y=\"10\"/><node x=\"150\" y=\"10\"/><node x=\"150\" y=\"110\"/>"
               "<node x=\"10\" y=\"110\"/></region>"
               "<region id=\"b\"><node x=\"80\" y=\"60\"/><node x=\"230\" y=\"60\"/><node x=\"230\" y=\"170\"/>"
               "<node x=\"80\" y=\"170\"/></region>"
               "<splash region=\"a\"><region id=\"b\"/><skin file=\"skin2.png\"/></splash></logo>");
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Runs on the Xvfb display only: shows the splash at (20, 20) and saves the screen.
TEST(SplashScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TfrmSplash3 splash;
  splash.MailDir = QString::fromLocal8Bit(dir);
  splash.ProgramDir = QString::fromLocal8Bit(dir);
  splash.LoadResources();
  ASSERT_TRUE(splash.IsLoaded());
  splash.move(20, 20);
  splash.show();
  Pump(700);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kGrab.width(), kGrab.height()).toImage();
  ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("shot.png")), "PNG"));
}

TEST(SplashScreenshot, TwoRegionLayoutMatchesItsReference) {
  PELLAM_NEED_XVFB();
  TTempDir dir("splash-shot");
  WriteTwoRegionLayout(QString::fromStdString(dir.Path()));
  ASSERT_TRUE(RunShotOnOwnDisplay("SplashScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), kGrab);
  const QString reference = QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/splash_two_regions.png");
  if (std::getenv("PELLAM_WRITE_REFERENCE")) shot.save(reference, "PNG");
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << reference.toStdString();
  EXPECT_TRUE(ImagesMatch(shot.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32), 8));
  // Spot checks that say what the picture holds: the window's two parts, the
  // hole where they overlap, and the root window outside.
  const auto at = [&](int x, int y) { return shot.pixelColor(x, y); };
  EXPECT_EQ(at(20 + 40, 20 + 40), QColor(0xf0, 0x90, 0x20));
  EXPECT_EQ(at(20 + 200, 20 + 150), QColor(0x20, 0x50, 0xc0));
  EXPECT_EQ(at(20 + 100, 20 + 80), QColor(Qt::black));
  EXPECT_EQ(at(20 + 200, 20 + 20), QColor(Qt::black));
}

}  // namespace
