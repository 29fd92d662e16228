/*
 * Records the day of the first start and later decides whether the backup question is due.
 */
#include "mainwindow/first_run.h"

#include <cmath>

#include "config/workplace_settings.h"
#include "foundation/date_time.h"
#include "foundation/hook_tables.h"

namespace {

constexpr std::int32_t kBackupReminderDays = 7;

std::int32_t Today(TFirstRunHooks &H) {
  // A hook replaces the clock; otherwise the time of day is cut off, so 46000.75 gives 46000.
  return H.Today ? H.Today() : static_cast<std::int32_t>(std::floor(NowLocal()));
}

}  // namespace

PL_HOOK_TABLE(TFirstRunHooks, FirstRunHooks)

bool IsFirstRun(const TWorkplaceSettings &W) { return W.FirstStartDate == 0; }

bool CheckFirstRunAndBackup(TWorkplaceSettings &W, bool FirstRun, TFirstRunHooks &H) {
  if (FirstRun) {
    W.FirstStartDate = Today(H);
    return false;
  }
  if (!W.ConfirmAutobackup || Today(H) - W.FirstStartDate <= kBackupReminderDays) return false;
  H.ShowAutoBackupQuery();
  // Cleared before the store call, so the settings written already have the question switched off.
  W.ConfirmAutobackup = false;
  const std::uint16_t flags = SsfSet(ssfGlobalPref);
  if (H.StoreWorkplaceSettings)
    H.StoreWorkplaceSettings(flags);
  else
    StoreWorkplaceSettingsEx(flags);
  return true;
}
