// The preferences dialog on a real X display: the screen of a private Xvfb
// server shows the page tree and the first page as the widgets draw them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <cstdlib>

#include "config/ui/pref_dialog.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class TNoStores : public TPrefStores {
public:
  void StoreGlobalSettings() override {}
  void CompressConfigStore() override {}
};

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// The screen's pixels under Widget, against the widget's own drawing.
bool OnScreenAsDrawn(const QImage &Screen, QWidget *Widget) {
  const QPoint at = Widget->mapToGlobal(QPoint(0, 0));
  const QImage drawn = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = Screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
  return ImagesMatch(shown, drawn, 8);
}

// Runs on the Xvfb display only.
TEST(PrefDialogScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TNoStores stores;
  TPrefNeighbours n;
  n.Stores = &stores;
  TGlobalPrefDlg d(nullptr, 24, {}, n);
  d.move(0, 0);
  d.show();
  Pump(300);
  d.tvTree->setFocus();  // no blinking cursor in the picture
  Pump(500);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_TRUE(screen.copy(d.frameGeometry()).save(QDir(QString::fromLocal8Bit(dir)).filePath("shot.png"), "PNG"));
  ASSERT_EQ(d.Book->currentWidget()->objectName(), QStringLiteral("tsGeneral"));
  // The whole window as the widgets draw it, tree and first page inside it.
  EXPECT_TRUE(OnScreenAsDrawn(screen, &d));
  const QRect client(d.mapToGlobal(QPoint(0, 0)), d.size());
  EXPECT_TRUE(client.contains(QRect(d.tvTree->mapToGlobal(QPoint(0, 0)), d.tvTree->size())));
  EXPECT_TRUE(client.contains(QRect(d.Book->mapToGlobal(QPoint(0, 0)), d.Book->size())));
  EXPECT_TRUE(d.Book->currentWidget()->isVisible());
  // The tree is no blank rectangle.
  const QImage tree = d.tvTree->grab().toImage();
  QSet<QRgb> colours;
  for (int y = 0; y < tree.height(); y += 2)
    for (int x = 0; x < tree.width(); x += 2) colours.insert(tree.pixel(x, y));
  EXPECT_GT(colours.size(), 2);
}

TEST(PrefDialogScreenshot, TreeAndFirstPageAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("prefs-shot");
  EXPECT_TRUE(RunShotOnOwnDisplay("PrefDialogScreenshot.DISABLED_ShowAndGrab", dir.Path()));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  EXPECT_GE(shot.width(), 700);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep), "PNG");
}

}  // namespace
