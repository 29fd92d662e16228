// Start-up wiring of the scheduler into the main window: the window hands the
// scheduler's messages (3118 to 3120) to the organizer. A due reminder (3119
// with code 1) opens its reminder window; stored, started and ended events
// reach the notes pad's planner; an event's deletion (3120) first closes the
// reminders and editors open on it. The notes pad's print set-up is the one
// of the message editor over the global print settings.

#include "app/editor_print_setup.h"
#include "mainwindow/scheduler_window_hooks.h"
#include "organizer/events_file.h"
#include "organizer/scheduler.h"
#include "organizer/task_planner.h"
#include "organizer/task_watcher.h"
#include "organizer/time_template.h"
#include "organizer/ui/event_edit.h"
#include "organizer/ui/event_reminder_window.h"
#include "organizer/ui/smart_pellam.h"

namespace {

void TellPlanner(TTimeTemplate *E, TEventUpdateType How) {
  if (TSmartPellam *W = FindSmartPad(); W && IsListedEvent(E)) W->EventUpdated(E, How);
}

bool HandleMainWindowSchedulerMessage(TWindowMessage &M) {
  if (M.Msg == WM_EVENT_DELETE && M.LParam) {
    auto *e = reinterpret_cast<TTimeTemplate *>(M.LParam);
    TellPlanner(e, eutDeleted);
    CloseEventReminders(e);
    CloseEventEditors(e->StoredID);
  }
  if (M.Msg == WM_EVENT_NOTICE && M.LParam) {
    if (M.WParam == 0) {
      TellPlanner(reinterpret_cast<TTimeTemplate *>(M.LParam), eutStarted);
    } else {
      const auto *rec = reinterpret_cast<const TTaskTimeRec *>(M.LParam);
      if (M.WParam == 1 && IsListedEvent(rec->e)) ShowEventReminder(rec->e, rec->ST);
      if (M.WParam == 2) TellPlanner(rec->e, eutFinished);
    }
  }
  const bool handled = HandleSchedulerMessage(M);
  // A stored event, new or changed, reaches the planner as changed: its view adds or refreshes the row.
  if (M.Msg == WM_EVENT_STORED && M.LParam) TellPlanner(reinterpret_cast<TTimeTemplate *>(M.LParam), eutUpdated);
  return handled;
}

struct TSchedulerWiring {
  TSchedulerWiring() {
    SchedulerWindowHooks().HandleMessage = HandleMainWindowSchedulerMessage;
    // The pads print with the global print settings, as a message not stored
    // yet does; their plain text takes no print template.
    SmartPadPrintSetup() = [](QWidget *Owner) {
      EditorPrintSetup(Owner, nullptr, PrintSettingsFileName(), false);
    };
  }
};

TSchedulerWiring gSchedulerWiring;

}  // namespace
