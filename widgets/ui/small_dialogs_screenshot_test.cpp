// The tip window and "Change Hotkey" on a real X display: the screen of a
// private Xvfb server, grabbed while each window is shown.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>

#include <cstdlib>
#include <fstream>

#include "config/workplace_settings.h"
#include "foundation/ui/xvfb_test_support.h"
#include "widgets/ui/change_shortcut.h"
#include "widgets/ui/small_dialogs.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Crops the grabbed root window to W's frame, so the picture holds what the display really shows
// at that place, not an offscreen rendering. The 500 passed to the event pump leaves time for
// mapping and painting; a grab right after show() could miss the window. False means the PNG was
// not written.
bool SaveShot(QWidget &W, const char *Dir, const char *Name) {
  W.move(20, 20);
  W.show();
  PumpQtEvents(500);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  return screen.copy(W.frameGeometry()).save(QDir(QString::fromLocal8Bit(Dir)).filePath(QString::fromUtf8(Name)), "PNG");
}

// Samples every second pixel both ways, so the result is a lower bound of the distinct colours. An
// image that failed to load has no pixels and gives 0.
int Colours(const QImage &Img) {
  QSet<QRgb> c;
  for (int y = 0; y < Img.height(); y += 2)
    for (int x = 0; x < Img.width(); x += 2) c.insert(Img.pixel(x, y));
  return c.size();
}

}  // namespace

// Runs on the Xvfb display only.
TEST(SmallDialogsScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  const std::string tips = std::string(dir) + "/PELLAM.TIP";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the form below is given its path.
  std::ofstream(tips) << "You can bind the mail commands to keys that work in every program: "
                         "see the page \"System Hot Keys\" of the preferences.\n";
  WorkplaceSettings().NextTip = 0;
  TTipperForm tip(nullptr, Utf8ToUtf16(tips), [] { return 46095.5; });
  ASSERT_TRUE(SaveShot(tip, dir, "tipper.png"));
  EXPECT_TRUE(tip.lHint->isVisible());
  // Both windows are moved to the same place, so the first is hidden before the second is grabbed.
  tip.hide();
  TChange_ShortCut change;
  change.AfterConstruction();
  // 0x4000 is Ctrl, 0x8000 is Alt and 0x76 is F7, so both fields show Ctrl+Alt+F7.
  change.HotKey1->SetHotKey(0x4000 | 0x8000 | 0x76);
  change.HotKey2->SetHotKey(0x4000 | 0x8000 | 0x76);
  ASSERT_TRUE(SaveShot(change, dir, "change_hotkey.png"));
  EXPECT_EQ(change.focusWidget(), change.HotKey1);  // the window's focus, active or not
}

TEST(SmallDialogsScreenshot, TheTipWindowAndChangeHotkeyAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("small-dialogs-shot");
  EXPECT_TRUE(RunShotOnOwnDisplay("SmallDialogsScreenshot.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  for (const char *name : {"tipper.png", "change_hotkey.png"}) {
    const QImage shot(QString::fromStdString(dir / name));
    // A missing or unreadable picture loads as a null image of width 0 and fails here under its
    // name.
    EXPECT_GE(shot.width(), 200) << name;
    EXPECT_GT(Colours(shot), 2) << name;
    if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOTS"))
      shot.save(QDir(QString::fromLocal8Bit(keep)).filePath(QString::fromUtf8(name)), "PNG");
  }
}
