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
  // The automatic backup settings dialog on the settings container; true after OK.
  std::function<bool(TDataContainer &)> EditAutoBackup;
  // The notes pad's two window options from its settings file, and the
  // options chosen on OK handed to the notes pad (its window and its settings).
  std::function<bool(TNotesPadOptions &)> ReadNotesPadOptions;
  std::function<void(const TNotesPadOptions &)> ApplyNotesPadOptions;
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
  // A plug-in's information text in a modal window (Html: shown as HTML).
  std::function<void(const std::u16string &, bool)> ShowPluginInfo;
  // The header-field editor on a field (BuiltIn: not user-defined), closing
  // with OK only when Check accepts it; true for OK.
  std::function<bool(TRFCHeader &, bool, const std::function<bool(TRFCHeader &)> &)> EditHeaderField;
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
  // Every message view frame hears of a change of its settings (bits: 1 the
  // viewer profiles, 2 the headers, 4 the kind of viewer, which makes each
  // frame show its message again with the new viewers).
  std::function<void(std::uint32_t Changes)> NotifyViewFrames;
  // The "Change Hotkey" dialog for the hot key Name on its current Key; a new
  // key the verifier refuses snaps back. True for OK, with Key the new one.
  std::function<bool(const std::u16string &Name, std::uint32_t &Key, const std::function<bool(std::uint32_t)> &Verify)>
      ChangeHotKey;
  // "Use by ...": the folder selector for a view mode; each chosen folder uses it.
  std::function<void(TViewMode &)> UseViewModeBy;
  // The colour groups (the default group first) and the edited list stored.
  std::function<std::vector<TPrefColourGroup>()> ColourGroups;
  std::function<void(const std::vector<TPrefColourGroup> &)> StoreColourGroups;
  // The colour group editor on a group (a new one with its handle checked); true for OK.
  std::function<bool(TPrefColourGroup &, bool, const std::function<int(const std::u16string &, std::uint32_t &)> &)>
      EditColourGroup;
  // The tag manager: its tags, its settings read again, a tag made known, the
  // tags removed (one a line), and every message list's tags drawn anew.
  std::function<std::vector<std::u16string>()> TagNames;
  std::function<void()> TagSettingsChanged;
  std::function<void(const std::u16string &)> RegisterTag;
  std::function<void(const std::u16string &)> RemoveTags;
  std::function<void()> RefreshTagDisplay;
  // The tag editor on a label (the name fixed for a label that exists); true for OK.
  std::function<bool(TTagLabel &, bool)> EditTag;
  // The message list's base font: name, point size and style bits.
  std::function<std::u16string()> MessageListFontName;
  std::function<int()> MessageListFontSize;
  std::function<int()> MessageListFontStyle;
};
TPrefPageHooks &PrefPageHooks();

// The address history page's windows (a table of their own: TPrefPageHooks
// holds as many slots as a hook table may), filled by the address books'
// windows: the do-not-track list's editor and the set-up wizard's scan of
// the folders, both modal, and the history's tabs attached to or detached
// from the history when collection was switched on or off.
struct TPrefHistoryHooks {
  std::function<void()> EditDoNotTrackList;
  std::function<void()> RunAddressScanWizard;
  std::function<void(bool)> AddressHistoryTrackingChanged;
};
TPrefHistoryHooks &PrefHistoryHooks();

// The message ticker's part of the page services (a table of its own: the
// page hooks above hold as many slots as a hook table may).
struct TPrefTickerHooks {
  std::function<bool()> TickerExists;
  // The colour, opacity and tick options applied, the strip shown or hidden.
  std::function<void(int Colour, int Opacity, int Options, bool Show)> ApplyTicker;
  // OK: the new show mode, the settings stored.
  std::function<void(int ShowMode)> TickerSettingsChanged;
  std::function<std::u16string()> TickerFontName;
  std::function<int()> TickerFontSize;
  std::function<int()> TickerFontStyle;
  std::function<void(const std::u16string &Name, int Size, int Style)> SetTickerFont;
  // The ticker's folder choice and its age limits dialog.
  std::function<void()> EditTickerFolders;
  std::function<void()> EditTickerAgeLimits;
};
TPrefTickerHooks &PrefTickerHooks();

// The services of a dialog that was given none: the hooks above.
TPrefPageServices &ProgramPrefPageServices();

// The interfaces their owners installed at start-up (none: nullptr); a
// dialog takes each one that it was not given.
TPrefNeighbours &ProgramPrefNeighbours();
TPrefNeighbours WithProgramNeighbours(TPrefNeighbours N);
