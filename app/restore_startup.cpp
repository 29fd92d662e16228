// Start-up wiring of a restore into the subsystems it refills: an archive's
// colour groups are merged into the current ones, its scheduler events into
// the running event list; the account wizard's "Restore from... Backup
// archive" opens the maintenance centre on its Restore page.

#include "backup/restore_thread.h"
#include "backup/ui/backup_centre.h"
#include "dialogs/ui/new_account_creator.h"
#include "foundation/files_paths.h"
#include "organizer/events_file.h"
#include "search/colours/colour_groups.h"

namespace {

struct TRestoreWiring {
  TRestoreWiring() {
    RestoreServices().LoadColourGroups = [](const std::u16string &File) {
      if (!IsExistingFile(File)) return false;
      LoadColorGroups(File);
      SaveColorGroups();
      return true;
    };
    RestoreServices().ImportEvents = [](const std::u16string &File) {
      if (!GlobalEventList() || !IsExistingFile(File)) return false;
      ImportEventsFile(File);
      return true;
    };
    TNewAccountCreator::OpenRestorePageHook() = [](QWidget *Owner) {
      ExecuteBackupCentre(kCentreModeWizardRestore, nullptr, Owner);
      return true;
    };
  }
};

TRestoreWiring gRestoreWiring;

}  // namespace
