// "Select accounts" offscreen: it lists the accounts whose password has
// been given with the ticks it was asked for, the two buttons tick and
// untick every one, and OK answers "*" for all.

#include "dialogs/ui/select_accs.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "model/account.h"
#include "model/account_test_support.h"

namespace {

using SelectAccsTest = AccountFixture;

TEST_F(SelectAccsTest, TheListHoldsOpenAccountsAndOKAnswersTheTicked) {
  TUser *home = Add(u"Home"), *work = Add(u"Work"), *closed = Add(u"Closed");
  home->SetOKPassword(true);
  work->SetOKPassword(true);
  closed->SetOKPassword(false);
  TSelectAccs D(u"Work\r\nClosed", u"");
  D.AfterConstruction();
  ASSERT_EQ(D.lAccounts->count(), 2);
  EXPECT_EQ(D.lAccounts->item(0)->text(), QStringLiteral("Home"));
  EXPECT_EQ(D.lAccounts->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(D.lAccounts->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(D.GetSelectedAccs(true), u"Work");
  EXPECT_EQ(D.GetNotSelAccs(), u"Home");
  D.bSelectAll->click();
  EXPECT_EQ(D.GetSelectedAccs(false), u"Home\r\nWork");
  D.accept();
  EXPECT_EQ(D.AccsWstr, u"*");
  D.bUnselectAll->click();
  EXPECT_EQ(D.GetSelectedAccs(true), u"");
}

}  // namespace
