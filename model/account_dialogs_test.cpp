/*
 * Checks that a configuration question reaches the replaceable confirmation hook with its caption,
 * flags, owner and check box, and that the answer travels back.
 */
#include "model/account_dialogs.h"

#include <gtest/gtest.h>

#include "config/confirmations.h"

namespace {

TEST(AccountDialogs, ConfigurationQuestionsReachTheAccountsConfirmationDialog) {
  TConfirmationRequest seen;
  AccountDialogServices().ConfirmationDlgShowWith = [&](const TConfirmationRequest &Q) {
    seen = Q;
    // Clearing the box through the pointer is what the last expectation sees.
    if (Q.Check != nullptr) *Q.Check = false;
    return 7;
  };
  TConfirmationStorage storage;
  RegisterAllConfirmations(&storage);
  EXPECT_EQ(storage.YesNoCancel(42, 1), 7);
  EXPECT_EQ(seen.Caption, u"Delete messages");
  EXPECT_EQ(seen.CheckText, u"Always confirm group deletion");
  EXPECT_EQ(seen.Flags, kConfirmWithCheckBox | 0x30u | 3u);
  EXPECT_EQ(seen.Owner, 42u);
  ASSERT_NE(seen.Check, nullptr);
  // The dialog's unchecked box switched the question off.
  EXPECT_FALSE(storage.GetItemById(1)->IsEnabled());
  // The lambda refers to a local of this test.
  ResetAccountDialogServices();
}

}  // namespace
