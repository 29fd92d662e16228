// The spin edits of Account Properties with rules of their own, each set to
// both ends of its range on an IMAP account: what OK stores reads back, and
// the window shows it again.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

#include "dialogs/ui/account_window_test_support.h"
#include "dialogs/ui/user_dialog.h"
#include "model/account_settings.h"

namespace {

TEST_F(AccountWindow, SpinEditsWithTheirOwnRulesKeepBothEndsOfTheirRanges) {
  TUser *U = Account(u"Work", uptIMAP);
  // The edit, its range, and the value it is stored under.
  struct TEdit {
    const char *Name;
    QSpinBox *TUserDialog::*Edit;
    int Min, Max;
    std::int32_t Id;
  };
  const TEdit edits[] = {
      {"eDialHold", &TUserDialog::eDialHold, 1, 86400, TAccountSettings::ID_RASRedialDelay},
      {"eRetries", &TUserDialog::eRetries, 0, 100000, TAccountSettings::ID_RASRedialTries},
      {"eTimeout", &TUserDialog::eTimeout, 0, 3600000, TAccountSettings::ID_Timeout},
      {"eMaxDays", &TUserDialog::eMaxDays, 0, 3650, TAccountSettings::ID_MaxDays},
      {"eIMAPdcTime", &TUserDialog::eIMAPdcTime, 1, 10000000, TAccountSettings::ID_ImapDCTime},
      {"eRefresh", &TUserDialog::eRefresh, 1, 1000000000, TAccountSettings::ID_ImapFolderRefresh},
      {"eFullSmaller", &TUserDialog::eFullSmaller, 1, 999999999, TAccountSettings::ID_ImapFullTextLimit},
      {"eMultiPort", &TUserDialog::eMultiPort, 1, 99, TAccountSettings::ID_ImapMaxMultiPort},
      {"eCheck", &TUserDialog::eCheck, 1, 60000, TAccountSettings::ID_AutoCheck},
  };
  for (bool top : {false, true}) {
    SCOPED_TRACE(top);
    {
      TUserDialog d(U);
      // The edits stored only while their boxes are on.
      d.cbIMAPAutoDisconnect->setChecked(true);
      d.cbMultiPort->setChecked(true);
      d.MarkRead->eReadTime->setValue(top ? 10000000 : 0);
      for (const TEdit &e : edits) {
        QSpinBox *spin = d.*e.Edit;
        EXPECT_EQ(spin->minimum(), e.Min) << e.Name;
        EXPECT_EQ(spin->maximum(), e.Max) << e.Name;
        spin->setValue(top ? e.Max : e.Min);
      }
      d.bOK->click();
      ASSERT_EQ(d.LastRefusal.Problem, aepNone);
    }
    for (const TEdit &e : edits) EXPECT_EQ(U->GetInt(e.Id), top ? e.Max : e.Min) << e.Name;
    EXPECT_EQ(TAccountSettings(*U).GetReadTime(), top ? 10000000 : 0);
    TUserDialog again(U);
    for (const TEdit &e : edits) EXPECT_EQ((again.*e.Edit)->value(), top ? e.Max : e.Min) << e.Name;
    EXPECT_EQ(again.MarkRead->eReadTime->value(), top ? 10000000 : 0);
  }
}

}  // namespace
