#pragma once
// The scheduler action "Backup": when its event fires it has the main window
// run a backup in the maintenance centre with the settings the action keeps
// (the values of backup/auto_backup.h). The program's automatic backup is one
// event with such an action, kept in step with the backup options of the
// configuration.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "backup/auto_backup.h"
#include "organizer/time_actions.h"

class TConfigDB;
class TEventList;
class TTimeTemplate;

class TBackupActionL : public TTimeAction {
public:
  const char *ClassName() const override { return "TBackupActionL"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 9; }
  void Init() override;
  // Edits the settings in the backup settings dialog (EditHook); true on OK.
  bool Edit(TObject *AOwner) override;
  // Hands the settings to the main window and waits until its run ended; an
  // action that runs while another one is being handed over does nothing.
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;
  // The password stands scrambled in the action's text; a plain one is still read.
  std::u16string GetProperty(std::int32_t Idx, int VT, bool IsBinary) override;
  void SetProperty(std::int32_t Idx, int VT, bool IsBinary, const std::u16string &Value) override;
  // Fills the book ids from the older book names when only the names are
  // there, with the books of the address book window in its order.
  void FixupABs();

  // The books of the address book window as (name, unique id), in its order.
  static std::function<std::vector<std::pair<std::u16string, std::u16string>>()> &BookList();
  // The automatic backup settings dialog on its settings container (ids 4403
  // to 4422); unset: Edit answers false.
  static std::function<bool(TObject *Owner, TDataContainer &Settings)> &EditHook();
  // Set while an action is handed to the main window.
  static std::atomic<bool> &Busy();
};

// Creates or updates the automatic backup's event in List from the backup
// options of Db (the first start, the preferences and the prompt call it),
// and stores the event's id in the options. A new event starts today (by
// LocalNowFT) at the configured time of day.
void UpdateAutoBackupEvent(TEventList &List, TConfigDB &Db);

// Whether E is the automatic backup's event of Db's options.
bool IsAutoBackupEvent(TTimeTemplate &E, TConfigDB &Db);
// Switches the automatic backup off and forgets its event (its event is being deleted).
void SwitchOffAutoBackup(TConfigDB &Db);
