// The pages of the new-account wizard on a real X display: each is grabbed
// from the screen of a private Xvfb server while the wizard's modal loop
// runs, and must show there what it draws.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <netdb.h>

#include <cstdlib>
#include <string>

#include "dialogs/ui/new_account_creator.h"
#include "foundation/ui/xvfb_test_support.h"
#include "net/socket/name_resolution.h"
#include "tests/support/temp_dir.h"

namespace {

// The page names, in the order the run grabs them.
const char *const kPages[] = {"basic", "exchange", "mapi", "incoming", "outgoing", "account_data"};

// Knows no name: the manual page's server search stays on the machine.
class TNoNames : public TNameResolver {
public:
  // Answers at once with no addresses and ignores the terminate event, so a lookup cannot hold up
  // the run.
  std::vector<std::uint32_t> GetHostByNameAsync(const std::string &, const TTerminateEvent *) override { return {}; }
  bool GetAddrInfoAsync(const std::string &, const std::string &, int, const TTerminateEvent *, int &Status,
                        TAddrInfoList &, int) override {
    // The resolver's own "name not known" status goes with the false result, so a caller that
    // reads Status sees an ordinary failed lookup. The address list stays untouched.
    Status = EAI_NONAME;
    return false;
  }
  bool GetAddrInfoExAsync(const std::string &, const std::string &, int, const TTerminateEvent *, int &Status,
                          TAddrInfoList &, int) override {
    Status = EAI_NONAME;
    return false;
  }
  std::string GetHostNameByAddr(const sockaddr *, socklen_t, bool) override { return std::string(); }
  bool GetAddrInfoUnavailable() override { return false; }
  bool GetAddrInfoExUnavailable() override { return false; }
  bool MarkUnavailable(bool) override { return false; }
};

// Runs on the Xvfb display only.
TEST(NewAccountScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  TNoNames noNames;
  // The resolver is set by address, so noNames must live until the reset at the end of the test.
  // It is declared before the wizard and so outlives it.
  SetNameResolver(&noNames);
  const std::string presets = "[example.test]\r\nIMAP=imap.example.test\r\nSMTP=smtp.example.test\r\n";
  TServerPresetPlaces places;
  places.BuiltIn = &presets;
  TNewAccountCreator wizard(nullptr, places);
  int shown = 0;
  // Queued before exec() and run by its event loop, since exec() blocks until the wizard closes.
  // Capturing locals by reference works because this function is still waiting in exec()
  // meanwhile.
  QTimer::singleShot(0, &wizard, [&] {
    wizard.move(20, 20);
    auto *type = wizard.findChild<QComboBox *>(QStringLiteral("cbType"));
    wizard.findChild<QComboBox *>(QStringLiteral("eMail"))->setEditText(QStringLiteral("tess@example.test"));
    wizard.findChild<QComboBox *>(QStringLiteral("eFullName"))->setEditText(QStringLiteral("Tess Tester"));
    const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
    auto grab = [&](const char *Name) {
      PumpQtEvents(500);
      const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      // Both pictures are brought to RGB32, so that a differing pixel format is not taken for a
      // differing picture.
      const QImage drawn = wizard.grab().toImage().convertToFormat(QImage::Format_RGB32);
      // The comparison uses the client area, which is what wizard.grab() draws; the saved file
      // uses frameGeometry() and may include a window frame.
      const QImage onScreen = screen.copy(QRect(wizard.mapToGlobal(QPoint(0, 0)), drawn.size()))
                                  .convertToFormat(QImage::Format_RGB32);
      if (screen.copy(wizard.frameGeometry()).save(out.filePath(QLatin1String(Name) + ".png"), "PNG") &&
          ImagesMatch(onScreen, drawn, 8))
        ++shown;
    };
    grab(kPages[0]);
    // Type 2 leads to kPages[1], type 3 to kPages[2]. Back() returns to the first page before the
    // next type is chosen.
    for (int t : {2, 3}) {
      type->setCurrentIndex(t);
      wizard.Next();
      grab(kPages[t == 2 ? 1 : 2]);
      wizard.Back();
    }
    type->setCurrentIndex(1);
    for (int i = 3; i < 6; ++i) {
      wizard.Next();
      grab(kPages[i]);
    }
    // Ends the modal loop; without it exec() would not return and the test would hang.
    wizard.reject();
  });
  wizard.exec();
  // One first page, two from the type loop and three from the last loop make 6.
  EXPECT_EQ(shown, 6);
  SetNameResolver(nullptr);
}

TEST(NewAccountScreenshot, EveryPageOfTheWizardIsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("new-account-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("NewAccountScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 1024, 768));
  for (const char *page : kPages) {
    SCOPED_TRACE(page);
    const QImage shot(QString::fromStdString(dir / (std::string(page) + ".png")));
    // A missing or unreadable file gives a null image of height 0, which fails here.
    EXPECT_GE(shot.height(), 150);
    if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT"))
      shot.save(QString::fromLocal8Bit(keep) + "-new-account-" + page + ".png", "PNG");
  }
}

}  // namespace
