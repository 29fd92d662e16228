#pragma once
// The first activation's date rules: the first start of the program is
// recorded as a day number ("FirstStartDate"), and more than seven days after
// it the automatic-backup question is asked once while "Confirm autobackup"
// is on; answering it switches the option off for good.

#include <cstdint>
#include <functional>

struct TWorkplaceSettings;

struct TFirstRunHooks {
  // Today as a whole day number (days since 1899-12-30, local time).
  std::function<std::int32_t()> Today;
  // The modal "Automatic backup " dialog (TAutoBackupQuery).
  std::function<void()> ShowAutoBackupQuery = [] {};
  // Writes the part of the workplace settings that Flags select.
  std::function<void(std::uint16_t Flags)> StoreWorkplaceSettings;
};

// The program's hooks (the backup dialog comes with the backup windows).
TFirstRunHooks &FirstRunHooks();

// The first-run test: no first start was stored yet.
bool IsFirstRun(const TWorkplaceSettings &W);
// Step "backup prompt" of the first activation: on the first run today is
// stored as the first start; otherwise the backup question, when due.
// Answers whether the question was shown.
bool CheckFirstRunAndBackup(TWorkplaceSettings &W, bool FirstRun, TFirstRunHooks &H);
