// The edition's application hooker asks for a new soft token's master
// password through the set-password dialog that dialogs/ui installs behind
// AppHookerServices().SetPasswordDlgEx: the dialog shows message 2096 as its
// caption and 2097 as its note; matching entries give 1 and the password,
// Cancel gives 0 and no password.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "dialogs/set_password.h"
#include "dialogs/ui/set_password_dlg.h"
#include "foundation/app_hooker.h"
#include "foundation/messages.h"

namespace {

TEST(NewSoftTokenMasterPassword, TheHookerAsksThroughTheSetPasswordDialog) {
  const auto oldHook = AppHookerServices().SetPasswordDlgEx;
  InstallSetPasswordDlg();
  InstallSetPasswordDlgWindow();
  TApplicationHooker *hooker = GetAppHooker();
  ASSERT_NE(hooker, nullptr);
  struct TCase {
    bool Confirm;
    int Result;
    std::u16string Password;
  };
  const TCase cases[] = {{true, 1, u"new master"}, {false, 0, u""}};
  for (const TCase &c : cases) {
    QString caption, note;
    SetPasswordDlgShownHookForTests() = [&caption, &note, c](TSetPasswordDlg &D) {
      TSetPasswordDlg *d = &D;
      QTimer::singleShot(0, d, [d, &caption, &note, c] {
        caption = d->windowTitle();
        note = d->lTitle->text();
        if (c.Confirm) {
          d->ePsw->setText(QStringLiteral("new master"));
          d->eCfm->setText(QStringLiteral("new master"));
          d->bOK->click();
        } else {
          d->ePsw->setText(QStringLiteral("typed, then cancelled"));
          d->bCancel->click();
        }
      });
    };
    std::u16string password = u"left over";
    EXPECT_EQ(hooker->GetNewSoftTokenMasterPassword(nullptr, password), c.Result) << c.Confirm;
    EXPECT_EQ(password, c.Password) << c.Confirm;
    EXPECT_EQ(caption.toStdU16String(), GetLngString(2096));
    EXPECT_EQ(note.toStdU16String(), GetLngString(2097));
  }
  SetPasswordDlgShownHookForTests() = nullptr;
  RemoveSetPasswordDlg();
  AppHookerServices().SetPasswordDlgEx = oldHook;
}

}  // namespace
