// The organizer's start-up: fixes the UTC bias and the start-up date, takes
// the locale's week, applies the stored first day of the week and gives the
// lower folders the local clock and the week setting; once the main window
// exists it opens the events file and starts the scheduler's watcher; at
// shutdown it stops the watcher and runs the finalizers of the scheduler's units.
// The message ticker is offered from the first settings read on, and closes
// with the program.

#include "config/config_db.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "filters/rules/organizer_services.h"
#include "foundation/log_window_services.h"
#include "foundation/startup_mgr.h"
#include "foundation/neighbour_services.h"
#include "model/model_services.h"
#include "organizer/backup_action.h"
#include "organizer/builtin_actions.h"
#include "msgformat/mail_services.h"
#include "organizer/file_times.h"
#include "organizer/message_ticker.h"
#include "organizer/events_file.h"
#include "organizer/scheduler.h"
#include "organizer/time_actions.h"
#include "organizer/year_calendar.h"

namespace {

bool gAutoBackupEventPending = false;

void StartTimeUtil();
void FinalizeTimeUtil();

void StartOrganizerCalendar() {
  OrganizerServices().TimeUtilInitData = StartOrganizerCalendar;
  OrganizerServices().InitTimeUtil = StartTimeUtil;
  OrganizerServices().FinalizeTimeUtil = FinalizeTimeUtil;
  StartFileTimes(SystemFileTimeStartup());
  StartWeekSettings(SystemLocaleWeek());
  // The workplace settings may have been read before this step: apply what they hold.
  SetFirstDayOfWeek(WorkplaceSettings().FirstDayOfWeek);
  ModelOrganizerServices().LocalNowFT = LocalNowFT;
  WorkplaceSectionHooks().ApplyFirstDayOfWeek = SetFirstDayOfWeek;
  // A message sent "later" gets its event in the global list once the scheduler runs.
  InstallDelayedSendServices();
  // The automatic backup's event follows the backup options. The first
  // start asks for it before the events file is open: the event is then made
  // as soon as the scheduler starts.
  BackupServices().UpdateAutoBackupEvent = [] {
    TEventList *list = GlobalEventList();
    TConfigDB *db = GetConfigDB();
    gAutoBackupEventPending = !list;
    if (list && db) UpdateAutoBackupEvent(*list, *db);
  };
}

TStartupRegistration gStartCalendar(StartOrganizerCalendar, slmStartImmediately, 90, u"TimeUtil.InitData");

// The events file and the watcher, which posts to the main window.
void StartTimeUtil() {
  StartScheduler(SettingsWorkingDir() + GetEventsCfgFileName(), [] { return LogWindowServices().MainWindow(); });
  EventListUpdateHook() = StoreFilterEvent;
  if (gAutoBackupEventPending) BackupServices().UpdateAutoBackupEvent();
}

TStartupRegistration gInitTimeUtil(StartTimeUtil, slmMainFormCreated, 360, u"InitTimeUtil");

// The watcher stops first; then every unit that registered a finalizer (the
// action classes' registry among them) lets go of what it holds.
void FinalizeTimeUtil() {
  EventListUpdateHook() = nullptr;
  StopScheduler();
  RunTimeUnitFinalizers();
}

TStartupRegistration gFinalizeTimeUtil(FinalizeTimeUtil, slmShutdown, 19730, u"FinalizeTimeUtil");

// A notes pad window still open saves its pad and goes, before the commands
// of its menus are finalized.
void DoneSmartPellam() { OrganizerServices().DoneSmartPellam(); }

TStartupRegistration gDoneSmartPellam(DoneSmartPellam, slmShutdown, 16530, u"DoneSmartPellam");

// Before any start-up step: the stored show mode of the ticker is read with
// the first settings, which may come before the organizer's steps.
const bool gTickerOffered = [] {
  SettingsSectionServices().TickerSupported = [] { return true; };
  OrganizerServices().FinalizeMTicker = CloseTicker;
  return true;
}();

void FinalizeMTicker() { OrganizerServices().FinalizeMTicker(); }

TStartupRegistration gFinalizeMTicker(FinalizeMTicker, slmShutdown, 19740, u"FinalizeMTicker");

}  // namespace
