// Each page of the preferences dialog on a real X display: the screen of a
// private Xvfb server shows the page's controls as the widgets draw them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <cstdlib>

#include "config/ui/pref_dialog.h"
#include "foundation/ui/dialog_utils.h"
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

// The pages with controls of their own, each shown and grabbed once.
const char *const kShotPages[] = {
    "tsGeneral",       "tsAdvanced",      "tsAddrHistory",     "tsMsgList",     "tsMsgDateTime",
    "tbAttachmentWarnings", "tsExpertOptions", "tsConfirmations", "tsSmartPellam", "tsInboxAnalyzer",
    "tsEditorViewer",  "tsEditor",        "tsHTMLViewer",      "tsHeaderLook",  "tsMsgEditorViewer",
    "tsProfiles",      "tsHeaders",       "tsXLAT",            "tsHotkeys",     "tsViewModes",
    "tsTabs",          "tsTags",          "tsRollwire",        "tsSrcView",     "tsColGroups",
    "tsCardfiles"};

// Runs on the Xvfb display only: one picture per page, each checked
// against the page's own drawing.
TEST(PrefPagesScreenshot, DISABLED_ShowEachPage) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TNoStores stores;
  TPrefNeighbours n;
  n.Stores = &stores;
  TGlobalPrefDlg d(nullptr, 0, {}, n);
  d.move(0, 0);
  d.show();
  Pump(300);
  for (const char *name : kShotPages) {
    QWidget *page = d.Page(QString::fromLatin1(name));
    ASSERT_NE(page, nullptr) << name;
    d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, d.Book->indexOf(page)));
    d.tvTree->setFocus();  // no blinking cursor in the picture
    Pump(300);
    ASSERT_EQ(d.Book->currentWidget(), page) << name;
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_TRUE(screen.copy(d.frameGeometry()).save(QDir(QString::fromLocal8Bit(dir)).filePath(
                                                        QString::fromLatin1(name) + QStringLiteral(".png")),
                                                    "PNG"))
        << name;
    // The window as the widgets draw it, with the page inside it.
    const QPoint at = d.mapToGlobal(QPoint(0, 0));
    const QImage drawn = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(ImagesMatch(shown, drawn, 8)) << name;
    // The page holds more than its title: the screen below it is no blank rectangle.
    const QRect area(page->mapToGlobal(QPoint(0, page->height() / 8)), QSize(page->width(), page->height() / 2));
    const QImage part = screen.copy(area);
    QSet<QRgb> colours;
    for (int y = 0; y < part.height(); y += 3)
      for (int x = 0; x < part.width(); x += 3) colours.insert(part.pixel(x, y));
    EXPECT_GT(colours.size(), 1) << name;
  }
}

TEST(PrefPagesScreenshot, EveryPageIsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("prefs-pages-shot");
  EXPECT_TRUE(RunShotOnOwnDisplay("PrefPagesScreenshot.DISABLED_ShowEachPage", dir.Path()));
  for (const char *name : kShotPages) {
    const QImage shot(QString::fromStdString(dir / (std::string(name) + ".png")));
    EXPECT_GE(shot.width(), 700) << name;
    if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT_DIR"))
      shot.save(QDir(QString::fromLocal8Bit(keep)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
  }
}

}  // namespace
