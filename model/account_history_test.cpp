// An account's input histories: made from its history file on first use with
// the account's history length, written by the shutdown hook, and read again
// by the account after a restart, in the encrypted store.

#include <gtest/gtest.h>

#include "model/account_test_support.h"

namespace {

class AccountHistoryTest : public AccountFixture {};

TEST_F(AccountHistoryTest, TheShutdownWritesTheHistoriesAndTheAccountReadsThemAgain) {
  TUser *U = AddWithDir(u"Work");
  U->SetInt(accv::HistoryMax, 5);
  TInputHistory *H = U->History();
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(U->History(), H);
  EXPECT_EQ(H->CommonMaxLimit(), 5);
  EXPECT_EQ(H->MaxLimitOf(u"MessageFinderSearches"), 16);
  for (const char16_t *s : {u"one", u"two", u"three"}) H->Add(u"FwdAddr", s);
  ModelStartupServices().StoreHistory(*U);
  const std::u16string file = TAccountFiles(*U).FileInHome(GetAccountHistoryFileName());
  EXPECT_TRUE(file.ends_with(u"ACCOUNT.EIS"));

  TUser *Again = AddWithDir(u"Again");
  Again->SetDirRelative(TAccountFiles(*U).HomeDir());
  TStringList L;
  Again->History()->GetList(u"fwdaddr", L);
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L.Strings(0), u"three");
  // An account that never used its histories writes no file.
  TUser *Quiet = AddWithDir(u"Quiet");
  ModelStartupServices().StoreHistory(*Quiet);
  TMemoryStream none;
  EXPECT_FALSE(LoadStoreFileToStream(TAccountFiles(*Quiet).FileInHome(GetAccountHistoryFileName()), none));
}

}  // namespace
