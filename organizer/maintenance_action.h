#pragma once
// The scheduler's folder maintenance (6): the action keeps which folders to
// maintain and how; when it runs, it queues a maintenance run, and the main
// window carries out the queued runs one after another in the maintenance
// window, in the order they were asked for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/small_tasks.h"
#include "organizer/time_actions.h"

// Values of the maintenance action. The folders are the text of a folder
// identifier list (model/folder_registry.h).
constexpr std::int32_t mavFolders = 2, mavPurge = 3, mavCompress = 4, mavCheck = 5, mavDelDupes = 6,
                       mavNoModal = 8;

// The settings the maintenance window edits and runs with.
struct TMaintenanceSettings {
  std::u16string Folders;
  bool Compress = false, Purge = false, Check = false, DelDupes = false;
  bool NoModal = false;  // a window of its own instead of a modal one
};

class TTimeMntAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TTimeMntAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 6; }
  // The maintenance window (EditHook) on the action's settings; true on OK.
  bool Edit(TObject *AOwner) override;
  // Queues a maintenance run with the action's values (TMntTask::ExecNewTask).
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;

  TMaintenanceSettings Settings();
  void SetSettings(const TMaintenanceSettings &S);

  // The window of msgbase/ui; unset: Edit answers false.
  static std::function<bool(TObject *Owner, TMaintenanceSettings &Settings)> &EditHook();
};

// One maintenance run, which the main window runs on its thread (request
// 3071 code 37). Its values are a copy of the action's.
class TMntTask : public TSmallTask {
public:
  const char *ClassName() const override { return "TMntTask"; }
  bool NeedsGUIThread() const override { return true; }
  // Runs the maintenance window for the values unless the run was dropped
  // from the queue meanwhile; then hands the next waiting run to the main window.
  void MainAction() override;
  // A run freed without having run (the main window was gone) leaves the queue.
  ~TMntTask() override;

  // Queues a run with the action's values unless a waiting one holds the
  // same values; the first one in the queue goes to the main window at once.
  static void ExecNewTask(TTimeAction &Action);
  // Drops every waiting run (the program ends); a run whose window is open ends as it is.
  static void ClearQueue();
  // How many runs wait or run.
  static std::size_t QueueCount();

  // Shows the maintenance window for the settings: modally, or with NoModal
  // in the background; returns once the modal window closed or the
  // background run started. Filled by organizer/ui; unset: nothing runs.
  static std::function<void(const TMaintenanceSettings &Settings)> &RunHook();

  std::uint64_t Serial = 0;  // the run's entry in the queue

private:
  bool fRan = false;
};
