/*
 * Checks the account chooser's rules on accounts made by the fixture: which accounts are listed,
 * which start ticked, and what text an answer turns into. The first test runs the list from
 * SelectableAccounts through InitialAccountTicks; the second feeds hand-made ticks to the two text
 * functions.
 */
#include "dialogs/account_choice.h"

#include <gtest/gtest.h>

#include "model/account.h"
#include "model/account_test_support.h"

namespace {

using AccountChoiceTest = AccountFixture;

TEST_F(AccountChoiceTest, OnlyAccountsWithTheirPasswordGivenAreListedAndTickedByName) {
  TUser *home = Add(u"Home"), *work = Add(u"Work"), *shop = Add(u"Shop"), *closed = Add(u"Closed");
  for (TUser *U : {home, work, shop}) U->SetOKPassword(true);
  closed->SetOKPassword(false);
  const std::vector<TUser *> list = SelectableAccounts();
  ASSERT_EQ(list, (std::vector<TUser *>{home, work, shop}));
  struct TCase {
    std::u16string Accs, NotSelected;
    std::vector<bool> Ticks;
  };
  // In the first case "*" wins although NotSelected names Home, so an Accs text takes precedence
  // over the exclusions.
  const TCase cases[] = {
      {u"*", u"Home", {true, true, true}},
      {u"work\r\nClosed", u"", {false, true, false}},  // without case; a closed account is not there to tick
      {u"", u"Shop\r\nHome", {false, true, false}},
      {u"", u"", {true, true, true}},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(InitialAccountTicks(list, c.Accs, c.NotSelected), c.Ticks) << std::string(c.Accs.begin(), c.Accs.end());
}

TEST_F(AccountChoiceTest, AllTickedAnswersAStarWhenAllowedAndTheNamesOtherwise) {
  TUser *home = Add(u"Home"), *work = Add(u"Work");
  const std::vector<TUser *> list{home, work};
  EXPECT_EQ(SelectedAccountsText(list, {true, true}, true), u"*");
  EXPECT_EQ(SelectedAccountsText(list, {true, true}, false), u"Home\r\nWork");
  EXPECT_EQ(SelectedAccountsText(list, {false, true}, true), u"Work");
  EXPECT_EQ(UnselectedAccountsText(list, {false, true}), u"Home");
  // An empty list answers with empty text, not "*", even though no account in it is unticked.
  EXPECT_EQ(SelectedAccountsText({}, {}, true), u"");
}

}  // namespace
