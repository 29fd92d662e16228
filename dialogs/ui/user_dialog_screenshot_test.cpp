// The General page of a POP3 account's properties, the Mail management page
// of an IMAP account and its Reply template page (the shared template editor
// on it) on a real X display: grabbed from the screen of a
// private Xvfb server while each window's modal loop runs, each must show
// there what the window draws.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "dialogs/ui/user_dialog.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class UserDialogScreenshotRun : public AccountFixture {};

// Grabs the window's page Page as Name.png once its modal loop runs; true
// when the screen shows what the window draws.
bool ShowAndGrab(TUser *U, int Page, const char *Name) {
  TUserDialog d(U);
  bool shown = false;
  QTimer::singleShot(0, &d, [&] {
    d.move(20, 20);
    d.ShowPage(Page);
    PumpQtEvents(500);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage drawn = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage onScreen =
        screen.copy(QRect(d.mapToGlobal(QPoint(0, 0)), drawn.size())).convertToFormat(QImage::Format_RGB32);
    const std::string file = std::string(std::getenv("PELLAM_SHOT_DIR")) + "/" + Name + ".png";
    shown = screen.copy(d.frameGeometry()).save(QString::fromStdString(file), "PNG") && ImagesMatch(onScreen, drawn, 8);
    d.reject();
  });
  d.exec();
  return shown;
}

// Runs on the Xvfb display only.
TEST_F(UserDialogScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  TUser *pop = AddWithDir(u"Home", uptPop);
  TAccountSettings S(*pop);
  S.SetFromName(u"Tess Tester");
  S.SetFromAddr(u"tess@example.test");
  EXPECT_TRUE(ShowAndGrab(pop, apGeneral, "general"));
  TUser *imap = AddWithDir(u"Work", uptIMAP);
  TAccountSettings(*imap).Set_ImapSent(true);
  TAccountSettings(*imap).SetImapSentUtf7Encoded("Sent");
  EXPECT_TRUE(ShowAndGrab(imap, apMsgManagement, "imap_management"));
  TAccountSettings(*imap).SetReplyTemplateW(u"Hello %OFromFName,\r\n\r\n%Quotes\r\n\r\n%Cursor");
  EXPECT_TRUE(ShowAndGrab(imap, apReply, "templates"));
}

TEST(UserDialogScreenshot, GeneralImapManagementAndTemplatePagesAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("account-properties-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("UserDialogScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 1024, 768));
  for (const char *page : {"general", "imap_management", "templates"}) {
    SCOPED_TRACE(page);
    const QImage shot(QString::fromStdString(dir / (std::string(page) + ".png")));
    EXPECT_GE(shot.height(), 300);
    if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT"))
      shot.save(QString::fromLocal8Bit(keep) + "-account-properties-" + page + ".png", "PNG");
  }
}

}  // namespace
