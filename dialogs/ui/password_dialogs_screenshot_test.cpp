// The password dialog with its list and check box, and the set-password
// dialog with a note, on a real X display: each is grabbed from the screen of
// a private Xvfb server while its modal loop runs and must show there what
// it draws.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs/ui/enter_psw_dlg.h"
#include "dialogs/ui/set_password_dlg.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// The screen's pixels under Widget, against the widget's own drawing.
bool OnScreenAsDrawn(const QImage &Screen, QWidget *Widget) {
  const QPoint at = Widget->mapToGlobal(QPoint(0, 0));
  const QImage drawn = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = Screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
  return ImagesMatch(shown, drawn, 8);
}

// Grabs Dialog once it has settled on the screen, saves it as Name and closes it with Close.
template <class D>
void GrabAndClose(D &Dialog, const QString &Name, bool &Shown, std::function<void(D &)> Close) {
  D *d = &Dialog;
  QTimer::singleShot(0, d, [d, Name, &Shown, Close] {
    d->move(20, 20);
    PumpQtEvents(700);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
    Shown = screen.copy(d->frameGeometry()).save(out.filePath(Name), "PNG") && OnScreenAsDrawn(screen, d);
    Close(*d);
  });
}

// Runs on the Xvfb display only.
TEST(PasswordDialogsScreenshotRun, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  InstallPasswordPrompts();
  InstallEnterPswDlg();
  InstallSetPasswordDlg();
  InstallSetPasswordDlgWindow();

  bool prompt = false;
  EnterPswDlgShownHookForTests() = [&](TEnterPswDlg &D) {
    GrabAndClose<TEnterPswDlg>(D, QStringLiteral("prompt.png"), prompt, [](TEnterPswDlg &X) { X.reject(); });
  };
  const std::vector<std::u16string> keys = {u"Ann Example <ann@example.org>", u"Bob Example <bob@example.org>"};
  TPasswordBuf buf{};
  bool remember = true;
  EXPECT_EQ(EnterPasswordEx(u"Decrypt message", u"Enter the pass phrase of your key", buf, u"Can be decrypted by",
                            &keys, 0, u"Skip", u"Remember for this session", &remember, 0, epfUnicodeReturn),
            kPromptCancel);
  EXPECT_TRUE(prompt);

  bool setPsw = false;
  SetPasswordDlgShownHookForTests() = [&](TSetPasswordDlg &D) {
    GrabAndClose<TSetPasswordDlg>(D, QStringLiteral("set_password.png"), setPsw,
                                  [](TSetPasswordDlg &X) { X.done(QDialog::Rejected); });
  };
  EXPECT_FALSE(SetPasswordDlgEx(u"Pellam Master Password", u"", u"", u"", buf, 0,
                                u"Please set the new master password that will protect Pellam data", 0, 0,
                                spoUnicodeReturn));
  EXPECT_TRUE(setPsw);
  EnterPswDlgShownHookForTests() = nullptr;
  SetPasswordDlgShownHookForTests() = nullptr;
  RemoveSetPasswordDlg();
  RemovePasswordPrompts();
}

TEST(PasswordDialogsScreenshot, ThePromptWithListAndCheckBoxAndTheSetPasswordDialogWithANoteAreOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("password-dialogs-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("PasswordDialogsScreenshotRun.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage prompt(QString::fromStdString(dir / "prompt.png"));
  const QImage setPsw(QString::fromStdString(dir / "set_password.png"));
  EXPECT_GE(prompt.height(), 150);
  EXPECT_GE(setPsw.height(), 100);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) {
    prompt.save(QString::fromLocal8Bit(keep) + "-prompt.png", "PNG");
    setPsw.save(QString::fromLocal8Bit(keep) + "-set-password.png", "PNG");
  }
}

}  // namespace
