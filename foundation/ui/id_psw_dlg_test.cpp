// The ID-and-password dialog under the offscreen platform: what the request
// shows, what OK and Cancel give, the time limit, and the answers a test
// gives through the environment.

#include "foundation/ui/id_psw_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace {

// Runs Fn on the dialog that is shown next, once it is the active window
// (the platform activates a shown window later, on a loaded machine after
// some time), or as it is after 10 seconds.
void OnNextDialog(std::function<void(TID_PswDlg &)> Fn, int Tries = 500) {
  QTimer::singleShot(20, [Fn, Tries] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<TID_PswDlg *>(w); d && d->isVisible()) {
        if (d->isActiveWindow() || Tries <= 0) return Fn(*d);
        return OnNextDialog(Fn, Tries - 1);
      }
    if (Tries > 0) OnNextDialog(Fn, Tries - 1);
  });
}

class IdPswDlg : public ::testing::Test {
protected:
  void TearDown() override {
    unsetenv("PELLAM_TEST_LOGIN");
    unsetenv("PELLAM_TEST");
  }
};

TEST_F(IdPswDlg, OkGivesTheTypedFieldsAndTheCheckBox) {
  TIdPswRequest r;
  r.Caption = u"ann@example.org - check mail";
  r.IdLabel = u"&Username:";
  r.ShowCheckBox = true;
  r.CheckBoxText = u"Update &Account's data";
  r.Id = u"ann@example.org";
  QString title, id, psw, label;
  bool boxShown = false, focused = false, echoHidden = false;
  OnNextDialog([&](TID_PswDlg &d) {
    title = d.windowTitle();
    id = d.eID->text();
    psw = d.ePsw->text();
    label = d.lID->text();
    boxShown = d.cbStore->isVisible();
    focused = d.ePsw->hasFocus() || QApplication::focusWidget() == d.ePsw;
    echoHidden = d.ePsw->echoMode() == QLineEdit::Password;
    d.eID->setText(QStringLiteral(" tester "));
    d.ePsw->setText(QStringLiteral("s3cret"));
    d.cbStore->setChecked(true);
    d.bOK->click();
  });
  ASSERT_TRUE(ShowIdPswDialog(r));
  EXPECT_EQ(title, QStringLiteral("ann@example.org - check mail"));
  EXPECT_EQ(id, QStringLiteral("ann@example.org"));
  EXPECT_TRUE(psw.isEmpty());
  EXPECT_EQ(label, QStringLiteral("&Username:"));
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(focused);
  EXPECT_TRUE(echoHidden);
  EXPECT_EQ(r.Id, u"tester");
  EXPECT_EQ(r.Password, u"s3cret");
  EXPECT_TRUE(r.Checked);
}

TEST_F(IdPswDlg, CancelAndTheTimeLimitGiveNothing) {
  for (bool byTimer : {false, true}) {
    SCOPED_TRACE(byTimer ? "time limit" : "Cancel");
    TIdPswRequest r;
    r.ShowId = false;
    r.Password = u"old";
    r.TimeoutMs = byTimer ? 100 : -1;
    bool idShown = true, boxShown = true;
    OnNextDialog([&](TID_PswDlg &d) {
      idShown = d.eID->isVisible();
      boxShown = d.cbStore->isVisible();
      d.ePsw->setText(QStringLiteral("typed"));
      if (!byTimer) d.bCancel->click();
    });
    EXPECT_FALSE(ShowIdPswDialog(r));
    EXPECT_FALSE(idShown);
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(r.Password, u"old");
  }
}

// A test's answer stands for the user only under PELLAM_TEST; without it an
// offscreen run cannot ask and cancels.
TEST_F(IdPswDlg, TestAnswersFromTheEnvironment) {
  struct TCase {
    const char *Test, *Answer;
    bool Ok;
    std::u16string Id, Password;
  };
  const TCase cases[] = {
      {"1", "tester|secret", true, u"tester", u"secret"},
      {"1", "|pa|ss", true, u"shown", u"pa|ss"},
      {"1", "secret", true, u"shown", u"secret"},
      {"1", "cancel", false, u"shown", u""},
      {nullptr, "tester|secret", false, u"shown", u""},
      {"1", nullptr, false, u"shown", u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Answer ? c.Answer : "(none)");
    if (c.Test) {
      setenv("PELLAM_TEST", c.Test, 1);
    } else {
      unsetenv("PELLAM_TEST");
    }
    if (c.Answer) {
      setenv("PELLAM_TEST_LOGIN", c.Answer, 1);
    } else {
      unsetenv("PELLAM_TEST_LOGIN");
    }
    TIdPswRequest r;
    r.Id = u"shown";
    EXPECT_EQ(AskIdAndPassword(r), c.Ok);
    EXPECT_EQ(r.Id, c.Id);
    EXPECT_EQ(r.Password, c.Password);
  }
}

}  // namespace
