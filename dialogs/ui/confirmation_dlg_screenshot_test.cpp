// The confirmation box with a long message and its check box on a real X
// display: grabbed from the screen of a private Xvfb server while its modal
// loop runs, it must show there what it draws.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

#include "dialogs/confirmation_box.h"
#include "dialogs/ui/confirmation_dlg.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs on the Xvfb display only.
TEST(ConfirmationDlgScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  FillEnglishLng();
  InstallConfirmationDlg();
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto *d = qobject_cast<TConfirmationDlg *>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->move(20, 20);
    PumpQtEvents(700);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
    const QPoint at = d->mapToGlobal(QPoint(0, 0));
    const QImage drawn = d->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage onScreen = screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
    shown = screen.copy(d->frameGeometry()).save(out.filePath("confirmation.png"), "PNG") &&
            ImagesMatch(onScreen, drawn, 8) && d->CBox->isVisible();
    d->done(IDCANCEL);
  });
  bool check = true;
  TConfirmationRequest r;
  r.Caption = u"Delete messages";
  r.Message = u"The selection contains groups. Deleting a group deletes every message in it, also the messages that "
              u"the current view filters out and the ones of collapsed threads. Do you really want to delete them?";
  r.CheckText = u"Always confirm group deletion";
  r.Check = &check;
  r.Flags = 3 | 0x20 | kConfirmWithCheckBox;
  EXPECT_EQ(ShowConfirmationBox(r), IDCANCEL);
  EXPECT_TRUE(check);
  EXPECT_TRUE(shown);
  ConfirmationBoxPresenter() = nullptr;
}

TEST(ConfirmationDlgScreenshot, TheBoxWithALongMessageAndItsCheckBoxIsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("confirmation-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("ConfirmationDlgScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "confirmation.png"));
  EXPECT_GE(shot.width(), TConfirmationDlg::kClientWidth);
  // The wrapped message in the suite's fonts, the check box and the buttons.
  EXPECT_GE(shot.height(), 140);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep) + "-confirmation.png", "PNG");
}

}  // namespace
