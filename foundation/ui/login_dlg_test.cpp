// The login dialog under the offscreen platform: its look, and the answers
// ShowLoginDialog gives for OK and Cancel.

#include "foundation/ui/login_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "foundation/startup_login.h"

namespace {

// Runs Fn on the dialog that is shown next, while the returned guard lives:
// a timer that outlived its test would answer the next test's dialog.
std::unique_ptr<QObject> OnNextDialog(std::function<void(TLoginDlg &)> Fn) {
  auto guard = std::make_unique<QObject>();
  QTimer::singleShot(50, guard.get(), [Fn] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<TLoginDlg *>(w); d && d->isVisible()) return Fn(*d);
  });
  return guard;
}

TEST(LoginDlg, CaptionFieldsAndStayOnTop) {
  TLoginDlg d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Log on to Pellam"));
  EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(d.eUser->objectName(), QStringLiteral("eUser"));
  EXPECT_EQ(d.ePsw->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.bOK->text(), QStringLiteral("&OK"));
  EXPECT_EQ(d.bCancel->text(), QStringLiteral("Cancel"));
  QStringList labels;
  for (QLabel *l : d.findChildren<QLabel *>()) labels << l->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("&User:")));
  EXPECT_TRUE(labels.contains(QStringLiteral("&Password:")));
}

TEST(LoginDlg, OkGivesTheTypedFieldsAndCancelGivesNothing) {
  std::u16string user = u"given", password = u"old";
  QString seenUser;
  auto typing = OnNextDialog([&](TLoginDlg &d) {
    seenUser = d.eUser->text();
    d.eUser->setText(QStringLiteral("bob"));
    d.ePsw->setText(QStringLiteral("s3cret"));
    d.bOK->click();
  });
  EXPECT_TRUE(ShowLoginDialog(user, password));
  EXPECT_EQ(seenUser, QStringLiteral("given"));
  EXPECT_EQ(user, u"bob");
  EXPECT_EQ(password, u"s3cret");

  auto cancelling = OnNextDialog([](TLoginDlg &d) { d.bCancel->click(); });
  std::u16string u2 = u"x", p2 = u"y";
  EXPECT_FALSE(ShowLoginDialog(u2, p2));
  EXPECT_EQ(u2, u"x");
}

TEST(LoginDlg, WipeClearsThePasswordField) {
  TLoginDlg d;
  d.ePsw->setText(QStringLiteral("hidden"));
  d.WipePassword();
  EXPECT_TRUE(d.ePsw->text().isEmpty());
}

TEST(LoginDlg, WithoutADisplayTheLoginsDialogHookCancels) {
  bool shown = false;
  auto answering = OnNextDialog([&](TLoginDlg &d) {
    shown = true;
    d.bOK->click();
  });
  std::u16string user = u"u", password = u"p";
  EXPECT_FALSE(LoginServices().ShowDialog(user, password));  // the offscreen platform cannot ask
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  EXPECT_EQ(user, u"u");
}

}  // namespace
