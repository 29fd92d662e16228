// An account's input histories: made from its history file on first use with
// the account's history length, written by the shutdown hook, and read again
// by the account after a restart, in the encrypted store.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "config/file_write_failures.h"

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

// A disk that refuses the history file as the program closes: the user is
// told that the session's changes to the histories are lost (in the stores'
// sentence, and the process is to exit with 1), and the file stays as it was.
TEST_F(AccountHistoryTest, AHistoryFileTheDiskRefusesAtTheCloseIsToldAsLost) {
  TUser *U = AddWithDir(u"Full");
  U->History()->Add(u"FwdAddr", u"kept");
  ModelStartupServices().StoreHistory(*U);
  const std::u16string file = TAccountFiles(*U).FileInHome(GetAccountHistoryFileName());
  std::vector<TDCSWriteFailure> Told;
  SetDCSWriteFailureReport([&](const TDCSWriteFailure &F) { Told.push_back(F); });
  SetFileFaultHook([file](TFileFault Kind, const std::u16string &P) {
    return Kind == TFileFault::Write && P == file ? ENOSPC : 0;
  });
  U->History()->Add(u"FwdAddr", u"lost");
  EXPECT_NO_THROW(ModelStartupServices().StoreHistory(*U));
  SetFileFaultHook(nullptr);
  SetDCSWriteFailureReport(nullptr);
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_EQ(Told[0].FileName, file);
  EXPECT_EQ(Told[0].Error, ENOSPC);
  EXPECT_TRUE(Told[0].Closing);
  EXPECT_TRUE(DCSWriteFailed());
  EXPECT_TRUE(FilesNotWritten().empty());

  TUser *Again = AddWithDir(u"Again");
  Again->SetDirRelative(TAccountFiles(*U).HomeDir());
  TStringList L;
  Again->History()->GetList(u"fwdaddr", L);
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(L.Strings(0), u"kept");
}

}  // namespace
