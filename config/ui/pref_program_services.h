#pragma once
// The page services of the program's own preferences dialog. The pages ask
// TPrefPageServices for the windows and stores of the subsystems above
// configuration; the program's services forward each call to the hook its
// owner filled at start-up, and keep the neutral default of
// TPrefPageServices while nobody has (a subsystem that is not built yet).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/pref_general_pages.h"
#include "config/pref_neighbours.h"

class TCardFileLink;
class TMiscOptions;

struct TPrefPageHooks {
  // The main window: the tray and task-bar options changed.
  std::function<void()> TrayStateChanged;
  // The Connection Centre's show mode (1 always, -1 hide, 0 automatically).
  std::function<void(int)> SetConnectionCentreMode;
  // The scheduler event of the automatic backup.
  std::function<void(TMiscOptions &)> UpdateBackupSchedule;
  // The accounts open for use with their address-history flags; the flags
  // set on each listed account, stored with it, then the account list stored.
  std::function<std::vector<TPrefTrackedAccount>()> TrackableAccounts;
  std::function<void(const std::vector<TPrefTrackedAccount> &)> StoreTrackedAccounts;
  // The names of the folders of a folder-identifier list text, joined by ", ".
  std::function<std::u16string(const std::u16string &)> FolderListNames;
  // The account-selection dialog on the chosen accounts' text; nothing on Cancel.
  std::function<std::optional<std::u16string>(const std::u16string &)> SelectAccounts;
  // The colour and font dialogs; true for OK.
  std::function<bool(std::uint32_t &)> ChooseColour;
  std::function<bool(std::u16string &, int &)> ChooseFont;
  // The file dialog for plug-in libraries; empty on Cancel.
  std::function<std::vector<std::u16string>(bool)> ChoosePluginFiles;
  // The forms: new forms from files, the form editor on a link, the lists window.
  std::function<std::vector<std::unique_ptr<TCardFileLink>>()> AddSubmissionForms;
  std::function<bool(TCardFileLink &, bool)> EditSubmissionForm;
  std::function<void()> ShowSubmissionFormLists;
  // The template text editor; the edited text, empty when cancelled.
  std::function<std::u16string(const std::u16string &)> EditTemplateText;
  // The remote-image rules' main rule as the viewer page offers it (0 never,
  // 1 always, 2 configured), its change, and the image address manager.
  std::function<int()> ImageRule;
  std::function<void(int)> SetImageRule;
  std::function<void()> OpenImageRules;
  // Whether the browser-hosted HTML view is built into the program.
  std::function<bool()> BrowserHtmlViewerBuilt;
  // The profile dialog on one profile; true for OK.
  std::function<bool(TMsgViewerProfile &)> EditViewerProfile;
  // The display settings were applied: windows redraw what shows them (the editors' header panes).
  std::function<void()> DisplaySettingsApplied;
  // The "Change Hotkey" dialog for the hot key Name on its current Key; a new
  // key the verifier refuses snaps back. True for OK, with Key the new one.
  std::function<bool(const std::u16string &Name, std::uint32_t &Key, const std::function<bool(std::uint32_t)> &Verify)>
      ChangeHotKey;
  // "Use by ...": the folder selector for a view mode; each chosen folder uses it.
  std::function<void(TViewMode &)> UseViewModeBy;
};
TPrefPageHooks &PrefPageHooks();

// The services of a dialog that was given none: the hooks above.
TPrefPageServices &ProgramPrefPageServices();

// The interfaces their owners installed at start-up (none: nullptr); a
// dialog takes each one that it was not given.
TPrefNeighbours &ProgramPrefNeighbours();
TPrefNeighbours WithProgramNeighbours(TPrefNeighbours N);
