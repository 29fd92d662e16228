// "Select the Account" offscreen: the preselected account is chosen at
// first, and an account closed in this run is chosen only after its own
// password prompt gave the right password.

#include "dialogs/ui/user_select_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include <memory>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "tests/support/recording_boxes.h"

namespace {

class UserSelectDlgTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    // The password callback refers to local variables of the test body, so it must not stay
    // installed after the test.
    ResetAccountDialogServices();
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
};

TEST_F(UserSelectDlgTest, AClosedAccountIsChosenAfterItsRightPassword) {
  TUser *home = AddWithDir(u"Home");
  TUser *work = AddWithDir(u"Work");
  // A password of its own makes Work closed in this run, while Home, which has none, stays open.
  TAccountSettings(*work).SetGuiPassword(u"secret");
  ASSERT_FALSE(work->OKPassword());
  int asked = 0;
  std::u16string answer;
  // The callback acts as a user who always presses OK, with whatever answer holds at that moment.
  AccountDialogServices().QueryPassword = [&](const std::u16string &, const std::u16string &, std::u16string &Buffer,
                                              int, std::uint32_t, HWND) {
    ++asked;
    Buffer = answer;
    return true;
  };
  // Nothing is preselected, so the first account in the list is shown, and it is accepted without
  // a question.
  TUserSelectDlg first(nullptr);
  first.AfterConstruction();
  EXPECT_EQ(first.eUser->currentText(), QStringLiteral("Home"));
  first.accept();
  EXPECT_EQ(first.U, home);
  EXPECT_EQ(asked, 0);

  TUserSelectDlg D(work);
  D.AfterConstruction();
  EXPECT_EQ(D.eUser->currentText(), QStringLiteral("Work"));
  answer = u"wrong";
  D.accept();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(D.U, nullptr);
  // The wrong password leaves the dialog unfinished, which lets the same dialog be accepted below
  // with the right one.
  EXPECT_NE(D.result(), QDialog::Accepted);
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(272)});
  answer = u"secret";
  D.accept();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(D.U, work);
  EXPECT_EQ(D.result(), QDialog::Accepted);
  EXPECT_TRUE(work->OKPassword());
}

TEST_F(UserSelectDlgTest, TickingTheMailtoBoxMakesTheChosenAccountTheOnlyUnlockedOneForMailtoLinks) {
  TUser *home = AddWithDir(u"Home");
  TUser *work = AddWithDir(u"Work");
  TUser *locked = AddWithDir(u"Locked");
  // All accounts are opened beforehand, so accept asks for no password here.
  for (TUser *A : {home, work, locked}) A->SetOKPassword(true);
  TAccountSettings(*home).Set_DefMailTo(true);
  TAccountSettings(*locked).Set_DefMailTo(true);
  locked->SetIsLocked(true);
  TUserSelectDlg D(home);
  D.AfterConstruction();
  EXPECT_TRUE(D.cbDefMailto->isHidden());
  D.OfferMailTo(true);
  EXPECT_FALSE(D.cbDefMailto->isHidden());
  // The box follows the account chosen.
  EXPECT_TRUE(D.cbDefMailto->isChecked());
  // Rows follow the order in which the accounts were added, so row 1 is Work, which does not
  // handle the links yet.
  D.eUser->setCurrentIndex(1);
  EXPECT_FALSE(D.cbDefMailto->isChecked());
  D.cbDefMailto->setChecked(true);
  D.accept();
  ASSERT_EQ(D.U, work);
  EXPECT_TRUE(TAccountSettings(*work).Get_DefMailTo());
  EXPECT_FALSE(TAccountSettings(*home).Get_DefMailTo());
  // The flag moves from Home to Work, but a locked account is passed over and keeps its own.
  EXPECT_TRUE(TAccountSettings(*locked).Get_DefMailTo());
}

}  // namespace
