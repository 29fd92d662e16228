// The Transport page of an account with its SMTP servers "On-The-Go", the
// window of one SMTP server and the list of servers on a real X display:
// grabbed from the screen of a private Xvfb server while each window's modal
// loop runs, each must show there what the window draws.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "dialogs/ui/smtp_servers_dialogs.h"
#include "dialogs/ui/transport_page.h"
#include "dialogs/ui/user_dialog.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class TransportScreenshotRun : public AccountFixture {};

// Grabs window W as Name.png once its modal loop runs (Prepare first); true
// when the screen shows what the window draws.
bool ShowAndGrab(QDialog &W, const char *Name, const std::function<void()> &Prepare = {}) {
  bool shown = false;
  QTimer::singleShot(0, &W, [&] {
    W.move(20, 20);
    if (Prepare) Prepare();
    PumpQtEvents(500);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage drawn = W.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage onScreen =
        screen.copy(QRect(W.mapToGlobal(QPoint(0, 0)), drawn.size())).convertToFormat(QImage::Format_RGB32);
    const std::string file = std::string(std::getenv("PELLAM_SHOT_DIR")) + "/" + Name + ".png";
    shown = screen.copy(W.frameGeometry()).save(QString::fromStdString(file), "PNG") && ImagesMatch(onScreen, drawn, 8);
    W.reject();
  });
  W.exec();
  return shown;
}

// Runs on the Xvfb display only.
TEST_F(TransportScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  TUser *U = AddWithDir(u"Work", uptIMAP);
  TAccountSettings S(*U);
  S.SetReceiveHost(u"imap.example.test");
  S.SetReceiveUser(u"tess");
  S.SetSmtp(u"smtp.example.test");
  S.SetConnSend(2);
  TSmtpServerList list;
  for (const char16_t *host : {u"smtp.example.test", u"relay.example.test"}) {
    TSendingFields f = SendingFieldsOf(*U);
    f.Smtp = host;
    f.SMTPAuth = true;
    f.SpecSMTP = host[0] == u'r';
    f.User = u"tess";
    list.push_back(SmtpServerFromFields(f));
  }
  SetSMTPServers(*U, &list);
  U->SetBool(accs::ExtraSmtpInUse, true);
  {
    TUserDialog d(U);
    EXPECT_TRUE(ShowAndGrab(d, "transport", [&] { d.ShowPage(apTransport); }));
  }
  {
    TSmtpCfgForm f;
    f.SetServer(*list[1]);
    EXPECT_TRUE(ShowAndGrab(f, "smtp_server"));
  }
  TMultiSmtpForm f;
  f.SetServers(list);
  EXPECT_TRUE(ShowAndGrab(f, "smtp_servers"));
}

TEST(TransportScreenshot, TransportPageAndSmtpServerWindowsAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("transport-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("TransportScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 1024, 768));
  for (const char *name : {"transport", "smtp_server", "smtp_servers"}) {
    SCOPED_TRACE(name);
    const QImage shot(QString::fromStdString(dir / (std::string(name) + ".png")));
    EXPECT_GE(shot.height(), 200);
    if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT"))
      shot.save(QString::fromLocal8Bit(keep) + "-" + name + ".png", "PNG");
  }
}

}  // namespace
