/*
 * Runs the first-start and backup rules with a settable day, a counter in place of the dialog and
 * a list of the flags stored. The hooks are local to the fixture, while the settings are the
 * program's own.
 */
#include "mainwindow/first_run.h"

#include <gtest/gtest.h>

#include "config/workplace_settings.h"
#include "tests/support/saved_state.h"

namespace {

class FirstRun : public ::testing::Test {
protected:
  void SetUp() override {
    H.Today = [this] { return Today; };
    H.ShowAutoBackupQuery = [this] { ++Shown; };
    H.StoreWorkplaceSettings = [this](std::uint16_t Flags) { Stored.push_back(Flags); };
  }
  TSavedState<TWorkplaceSettings> fSaved{WorkplaceSettings()};
  // A reference, not a copy: the tests write into the shared settings, which is why fSaved stands
  // before it.
  TWorkplaceSettings &W = WorkplaceSettings();
  TFirstRunHooks H;
  std::int32_t Today = 46000;
  int Shown = 0;
  std::vector<std::uint16_t> Stored;
};

TEST_F(FirstRun, AFirstStartDateOfZeroBecomesToday) {
  W.FirstStartDate = 0;
  W.ConfirmAutobackup = true;
  ASSERT_TRUE(IsFirstRun(W));
  // The option is on, but the first-run branch returns before looking at it.
  EXPECT_FALSE(CheckFirstRunAndBackup(W, true, H));
  EXPECT_EQ(W.FirstStartDate, 46000);
  EXPECT_FALSE(IsFirstRun(W));
  EXPECT_EQ(Shown, 0);
}

TEST_F(FirstRun, TheBackupQuestionComesOnceMoreThanSevenDaysAfterTheFirstStart) {
  W.FirstStartDate = 46000;
  W.ConfirmAutobackup = true;
  Today = 46007;  // exactly seven days: not yet
  EXPECT_FALSE(CheckFirstRunAndBackup(W, false, H));
  EXPECT_EQ(Shown, 0);
  EXPECT_TRUE(W.ConfirmAutobackup);
  // 46008 - 46000 is 8, the first difference above the limit of 7.
  Today = 46008;
  EXPECT_TRUE(CheckFirstRunAndBackup(W, false, H));
  EXPECT_EQ(Shown, 1);
  EXPECT_FALSE(W.ConfirmAutobackup);
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored[0], SsfSet(ssfGlobalPref));
  // It does not come back.
  Today = 46100;
  EXPECT_FALSE(CheckFirstRunAndBackup(W, false, H));
  EXPECT_EQ(Shown, 1);
}

TEST_F(FirstRun, WithTheOptionOffNoQuestionComes) {
  W.FirstStartDate = 46000;
  W.ConfirmAutobackup = false;
  // A thousand days have passed, so only the option can hold the question back.
  Today = 47000;
  EXPECT_FALSE(CheckFirstRunAndBackup(W, false, H));
  EXPECT_EQ(Shown, 0);
  EXPECT_TRUE(Stored.empty());
}

}  // namespace
