#pragma once
// The rules behind the preferences pages whose controls stand for single
// settings (General, System, Address History, Message List, Date/Time
// Format, Attachment Security, Other options, Confirmations, SmartPellam and
// Inbox Analyzer), without their windows: how a stored value is shown, how a
// shown value is stored, and what OK hands on to the subsystems above
// configuration through TPrefPageServices.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_db_items.h"
#include "config/window_layout.h"
#include "foundation/data_container.h"
#include "foundation/date_time.h"

class TConfigDB;
class TConfirmationStorage;
class TMiscOptions;
class TMsgViewerProfile;
class TRFCHeader;
class TCardFileLink;
class TViewMode;
class TMessageListTab;
class TCharsetRecord;

// One account of the Address History page's list.
struct TPrefTrackedAccount {
  std::u16string Name;
  bool Tracked = false;
};

// The whole of a colour group as its owner keeps it (the unread states, the
// single-column rows, fonts and sizes), which the page carries to the group
// editor and back to the owner without reading it.
class TPrefColourGroupData {
public:
  virtual ~TPrefColourGroupData() = default;
};

// One colour group as the Colour Groups page edits it.
struct TPrefColourGroup {
  std::u16string Name, Handle;
  std::uint32_t Id = 0;  // the identifier of the handle
  // The colours and font style (TFontStyle bits) of a line at rest (state 0),
  // selected in the focused list (state 2) and selected without focus (state 4).
  std::uint32_t TextColour = 0, BackColour = 0xFFFFFF;
  std::uint32_t Style = 0;
  std::uint32_t FocusedText = 0xFFFFFF, FocusedBack = 0x800000, FocusedStyle = 0;
  std::uint32_t SelectedText = 0, SelectedBack = 0xC0C0C0, SelectedStyle = 0;
  // The owner's whole group; none for a group the owner has not seen yet.
  std::shared_ptr<const TPrefColourGroupData> Full{};
  bool operator==(const TPrefColourGroup &) const = default;
};

// The notes pad window's options on the SmartPellam page.
struct TNotesPadOptions {
  bool ShowInTaskBar = false, AlwaysOnTop = false;
  bool operator==(const TNotesPadOptions &) const = default;
};
// Whether OK hands the options to the notes pad: "Always on top" changed, or
// "Show in Taskbar" is on now or was on before.
inline bool NotesPadOptionsToApply(const TNotesPadOptions &Loaded, const TNotesPadOptions &Now) {
  return Loaded.AlwaysOnTop != Now.AlwaysOnTop || Now.ShowInTaskBar || Loaded.ShowInTaskBar;
}

// What these pages ask of other subsystems. Every call has a neutral default,
// so that a missing subsystem is simply skipped.
class TPrefPageServices {
public:
  virtual ~TPrefPageServices() = default;
  // The main window: the tray and task-bar state changed.
  virtual void TrayStateChanged() {}
  // The Connection Centre's show mode (1 always, -1 hide, 0 automatically),
  // then the dial-up display of the main window.
  virtual void SetConnectionCentreMode(int) {}
  // "Flat Tabs" changed: the status-bar and tab-strip themes again.
  virtual void ReapplyTabThemes() {}
  // The message-list frames update with these bits.
  virtual void UpdateMessageListFrames(std::uint32_t) {}
  // The automatic-backup settings dialog on the container; true for OK.
  virtual bool EditAutoBackup(TDataContainer &) { return false; }
  // The scheduler event of the automatic backup, from the options.
  virtual void UpdateBackupSchedule(TMiscOptions &) {}
  // The accounts open for use, for the Address History list.
  virtual std::vector<TPrefTrackedAccount> TrackableAccounts() { return {}; }
  // Sets each listed account's address-history flag, then stores the account list.
  virtual void StoreTrackedAccounts(const std::vector<TPrefTrackedAccount> &) {}
  // The address-history tabs attach (true) or detach.
  virtual void AddressHistoryTrackingChanged(bool) {}
  // The names of the folders of a folder-identifier list text, joined by ", ".
  virtual std::u16string FolderListNames(const std::u16string &Text) { return Text; }
  // The folder selector on a folder-identifier list text; nothing on Cancel,
  // empty text for all folders.
  virtual std::optional<std::u16string> SelectScanFolders(const std::u16string &) { return std::nullopt; }
  virtual void RunAddressScanWizard() {}
  virtual void EditDoNotTrackList() {}
  // The account-selection dialog on the chosen accounts' text; nothing on Cancel.
  virtual std::optional<std::u16string> SelectAccounts(const std::u16string &) { return std::nullopt; }
  // Opens help on date or time formats.
  virtual void ShowFormatHelp(bool /*Time*/) {}
  // The notes pad's two window options from its own settings file; false
  // when there is no notes pad.
  virtual bool ReadNotesPadOptions(TNotesPadOptions &) { return false; }
  // The notes pad window (when open) takes the options (a sizeable border in
  // the task bar, a tool-window border otherwise; stay-on-top by the other
  // box), and its settings file is written.
  virtual void ApplyNotesPadOptions(const TNotesPadOptions &) {}

  // The viewer and editor pages.
  // The remote-image rule manager's main rule (0 never, 1 always, 2 configured).
  virtual int ImageRule() { return 2; }
  virtual void SetImageRule(int) {}
  // The main window opens the remote-image rules window.
  virtual void OpenImageRules() {}
  // Every message view frame: picture smileys on or off; change bits.
  virtual void SetShowSmileysAll(bool) {}
  virtual void NotifyViewFrames(std::uint32_t) {}
  // Whether this build holds the browser-hosted HTML view (the viewer page
  // offers it only then).
  virtual bool BrowserHtmlViewerBuilt() { return false; }
  // The profile editor on one profile of the working list; true for OK.
  virtual bool EditViewerProfile(TMsgViewerProfile &) { return false; }
  // The display settings were applied: the windows showing them redraw
  // (folder-tree font, message-list holders, viewer windows, editor header panes).
  virtual void DisplaySettingsApplied() {}

  // The list pages.
  // The header-field editor on a field (BuiltIn: not user-defined); it closes
  // with OK only when Check accepts the field. True for OK.
  virtual bool EditHeaderField(TRFCHeader &, bool /*BuiltIn*/, const std::function<bool(TRFCHeader &)> &) {
    return false;
  }
  // The message-viewer windows rebuild their header menus and panes.
  virtual void HeaderFieldsChanged() {}
  // The translation-table editor; for a new table Exists tells whether a
  // character-set name is taken. True for OK.
  virtual bool EditXlatTable(TCharsetRecord &, bool /*IsNew*/, const std::function<bool(const std::string &)> &) {
    return false;
  }
  // The hot-key dialog on a key; the new key in Key when Verify accepted it. True for OK.
  // The view-mode set-up dialog on a view mode; true for OK.
  virtual bool EditViewMode(TViewMode &) { return false; }
  // The main window: the view modes changed.
  virtual void ViewModesChanged() {}
  // "Use by ...": the folder selector for a view mode; each chosen folder uses
  // it and each chosen account takes it for both its default view modes.
  virtual void UseViewModeBy(TViewMode &) {}
  // The tab set-up dialog on a message-list tab; true for OK.
  virtual bool EditMessageListTab(TMessageListTab &) { return false; }
  // The short tab set-up dialog of the information tab on its use bits
  // (1 main window, 2 separate viewer, 4 message finder); true for OK.
  virtual bool EditInformationTab(int &) { return false; }
  // The mail ticker window: whether it exists; Apply hands it the colour,
  // opacity and tick options (showing or hiding it by the mode); OK gives the
  // main window the new show mode and has the ticker store its settings.
  virtual bool TickerExists() { return false; }
  virtual void ApplyTicker(int /*Colour*/, int /*Opacity*/, int /*Options*/, bool /*Show*/) {}
  virtual void TickerSettingsChanged(int /*ShowMode*/) {}
  // The ticker's own font (name, point size, style bits), the font it takes,
  // and its own folder and age-limit dialogs; each only while it exists.
  virtual std::u16string TickerFontName() { return {}; }
  virtual int TickerFontSize() { return 0; }
  virtual int TickerFontStyle() { return 0; }
  virtual void SetTickerFont(const std::u16string & /*Name*/, int /*Size*/, int /*Style*/) {}
  virtual void EditTickerFolders() {}
  virtual void EditTickerAgeLimits() {}
  // The colour and font dialogs of the Source Viewer page; true for OK.
  virtual bool ChooseColour(std::uint32_t &) { return false; }
  virtual bool ChooseFont(std::u16string & /*Name*/, int & /*Size*/) { return false; }
  // The colour groups of the search subsystem: the list (the first is the
  // default group), the group editor (it closes with OK only when
  // CheckHandle answers 0 for the typed handle; true for OK) and the writing
  // of the edited list with the colour settings.
  virtual std::vector<TPrefColourGroup> ColourGroups() { return {}; }
  virtual bool EditColourGroup(TPrefColourGroup &, bool /*IsNew*/,
                               const std::function<int(const std::u16string &, std::uint32_t &)> &) {
    return false;
  }
  virtual void StoreColourGroups(const std::vector<TPrefColourGroup> &) {}
  // The tags the tag manager knows, and the tag manager re-reading its settings.
  virtual std::vector<std::u16string> TagNames() { return {}; }
  virtual void TagSettingsChanged() {}
  // The tag editor on a label (NameReadOnly for a label that exists); true for OK.
  virtual bool EditTag(TTagLabel &, bool /*NameReadOnly*/) { return false; }
  // The tag manager: a tag name to know, the tags removed (one name a line),
  // and the tag display of every message list redrawn.
  virtual void RegisterTag(const std::u16string &) {}
  virtual void RemoveTags(const std::u16string &) {}
  virtual void RefreshTagDisplay() {}
  // The message-list font: name, point size and style bits; an empty name
  // when the list has none of its own.
  virtual std::u16string MessageListFontName() { return {}; }
  virtual int MessageListFontSize() { return 0; }
  virtual int MessageListFontStyle() { return 0; }
  // The new-form dialog: the form links for files the user picked, each
  // filled from its form; empty when cancelled.
  virtual std::vector<std::unique_ptr<TCardFileLink>> AddSubmissionForms() { return {}; }
  // The form editor on the form of a link (its contents, value 9; none for a
  // new form), read-only when asked; on OK the link holds the saved form and
  // its information. True for OK.
  virtual bool EditSubmissionForm(TCardFileLink &, bool /*ReadOnly*/) { return false; }
  // The lists window of the forms.
  virtual void ShowSubmissionFormLists() {}
  // The template text editor on a text; the edited text, empty when cancelled.
  virtual std::u16string EditTemplateText(const std::u16string &) { return {}; }
  // The file dialog for plug-in libraries; the chosen paths, empty on Cancel.
  virtual std::vector<std::u16string> ChoosePluginFiles(bool /*AntiVirus*/) { return {}; }
  // A plug-in's information text in a modal window (Html: shown as HTML).
  virtual void ShowPluginInfo(const std::u16string &, bool /*Html*/) {}
  virtual bool ChangeHotKey(const std::u16string &, std::uint32_t & /*Key*/,
                            const std::function<bool(std::uint32_t)> &) {
    return false;
  }
};

// ---- General ----

// The Connection Centre's combo item of a stored "Monitor show", and the mode of an item.
int ConnCentreItemOfStored(int Stored);
int ConnCentreModeOfItem(int Item);

// The tray and task-bar boxes with their enabling rules.
struct TTrayTaskBarState {
  bool MiniTray = false, MiniTrayEnabled = true;
  bool AlwaysInTray = false;
  bool NotShowOnTaskBar = false, NotShowOnTaskBarEnabled = true;
  bool OldMiniTray = false;
  // Loads from MiniTray, AlwaysInTray and TaskBarShow and runs the rules once.
  void Load(bool StoredMiniTray, bool StoredAlwaysInTray, bool StoredTaskBarShow);
  void SetAlwaysInTray(bool V);
  void SetNotShowOnTaskBar(bool V);
  void SetMiniTray(bool V);
  // The stored TaskBarShow.
  bool TaskBarShow() const { return AlwaysInTray ? !NotShowOnTaskBar : true; }
};

// ---- Mail Ticker ----

// The show-mode combo ("Automatically", "Always", "Hide") of a stored mode and back.
inline int TickerShowItemOfStored(int Stored) { return Stored == 0 ? 2 : Stored == 1 ? 1 : 0; }
inline int TickerStoredOfShowItem(int Item) { return Item == 1 ? 1 : Item == 2 ? 0 : 2; }
// The tick-option bit of each ticker box.
struct TTickerOptionBox {
  const char *Control;
  int Bit;
};
const std::vector<TTickerOptionBox> &TickerOptionBoxes();
inline constexpr TTickerOptions TickBit(TTickerOption O) { return TTickerOptions{1} << O; }
// The options of a ticker that has none stored: on top, auto-zoom, every
// priority, the normal speed, the thin view.
inline constexpr TTickerOptions kDefaultTickOptions = TickBit(mtoOnTop) | TickBit(mtoZoom) | TickBit(mtoNormal) |
                                                      TickBit(mtoHigh) | TickBit(mtoLow) | TickBit(mtsNormal) |
                                                      TickBit(mtoThin);
inline TTickerOptions TickOptionsOrDefault(TTickerOptions Stored) {
  return Stored == kNotSet ? kDefaultTickOptions : Stored;
}

// ---- System ----

// The X-button combo item of a stored function and back ("Default" is -1).
inline int XButtonItemOfStored(int Stored) { return Stored + 1; }
inline int XButtonStoredOfItem(int Item) { return Item - 1; }

// An iCalendar UTC stamp ("20020823T130000Z") as a file time; false when malformed.
bool ParseICalendarUtc(const std::u16string &Text, TFileTime &Ticks);
std::u16string FormatICalendarUtc(TFileTime Ticks);

// The value identifiers of the automatic-backup container.
enum : std::int32_t {
  kBckIncremental = 4403, kBckFileName, kBckFileNameUpdate, kBckAccountProp, kBckFoldwMess, kBckAddrBooks,
  kBckGlobOptions, kBckAttach, kBckExtAttach, kBckAccounts, kBckABs, kBckComment, kBckCommentTime,
  kBckUsePassword, kBckPassword, kBckSpecFolders, kBckSpecSubFolders, kBckSpecFoldersOnly, kBckFolderSet,
  kBckKeepToFldSet
};

// The automatic-backup container filled from the options, and the options
// taken back from it (4403 to 4422).
void FillBackupData(TDataContainer &D, TMiscOptions &O);
void TakeBackupData(TDataContainer &D, TMiscOptions &O);

// The System page's automatic backup: the three controls, the advanced
// container made on the first "Advanced..." click only, and OK's writing.
class TAutoBackupPage {
public:
  bool AutoBackUp = true;
  int Interval = 4;
  TFileTime StartUtc = 0;

  void Load(TMiscOptions &Options);
  // "Advanced...": the dialog on a copy of the container, taken back on OK.
  void Advanced(TMiscOptions &Options, TPrefPageServices &Services);
  TDataContainer *BackupData() const { return fBckData.get(); }
  // Sets the options and writes them to the store only when that changed them.
  void Store(TConfigDB &Db, TMiscOptions &Options, TPrefPageServices &Services);

private:
  std::unique_ptr<TDataContainer> fBckData;
};

// The System page's read-only working-directory text: the working directory
// with its leading folder written as the path macro of that folder.
// MacroValues are the macro folders in GetPathMacroValues order; the working
// directory's own macro is passed over, since it would hide the folder.
std::u16string ShownWorkingDirectory(const std::u16string &Dir, const std::vector<std::u16string> &MacroValues);

// ---- Message List ----

struct TAutoColumnLimit {
  bool Checked = false;
  int Levels = 1;
};
TAutoColumnLimit AutoColumnLimitOfStored(int Stored);
inline int StoredOfAutoColumnLimit(const TAutoColumnLimit &V) { return V.Checked ? V.Levels : -V.Levels; }

// The summary-view switch: the signed width, its unit and the widths
// remembered for each unit.
class TAutoSummarySwitch {
public:
  bool Checked = false;
  int Width = 0;  // the spin edit's value
  int Unit = 0;   // 0 pixels, 1 % of window, 2 % of screen
  int Remembered[3] = {400, 30, 30};

  void Load(int AutoSummary, int Units, int Vp, int Vw, int Vs);
  static int MaxWidth(int Unit) { return Unit == 0 ? 10000 : 100; }
  // The unit changes: the width shown is remembered for the old unit and the
  // new unit's remembered width is shown, within its maximum.
  void ChangeUnit(int NewUnit);
  int StoredValue() const { return Checked ? Width : -Width; }
  // The three remembered widths with the current one for its unit.
  void RememberCurrent() { Remembered[Unit] = Width; }
};

// Update bits of the message-list frames.
constexpr std::uint32_t kMLUpdateRowContrast = 0x40;
constexpr std::uint32_t kMLUpdateColumnLimit = 0x80;
constexpr std::uint32_t kMLUpdateQuickReply = 0x100;
constexpr std::uint32_t kMLUpdateSummary = 0x200;

// Whether the speaker box is offered for an "unread" move mode.
inline bool UseSpeakerEnabled(int UnreadMoveMode) { return UnreadMoveMode == 1 || UnreadMoveMode == 3; }

// ---- Date/Time Format ----

// The unsaved settings of the page that the samples are formatted with.
struct TDateTimeFormatValues {
  bool DontShowTime = false;
  int LanguageKind = 0;  // 1 regional settings, 0 the interface language
  int LongDateFormatKind = 2;
  std::u16string DateFormat;
  bool OnlyTimeForTodaysMsg = true;
  bool UseCustomWeekMsg = false;
  std::u16string CustomWeekMessageFormat;
  std::u16string DateTimeSeparator;
  int TimeFormatKind = 0;
  bool Force24HourTime = true;
  std::u16string CustomTimeFormat;
};
TDateTimeFormatValues LoadDateTimeFormatValues();
void StoreDateTimeFormatValues(const TDateTimeFormatValues &V);
// The moment of the current-week sample: now - 2 days, or now + 2 days when
// that falls in another week of the year.
TDateTime WeekSampleTime(TDateTime Now);
struct TDateTimeSamples {
  std::u16string Today, Week, Default;
};
TDateTimeSamples FormatDateTimeSamples(const TDateTimeFormatValues &V, TDateTime Now);

// ---- SmartPellam ----

// The work-day byte: bit d for day d, Monday = 1 ... Sunday = 7.
std::uint8_t WorkDaysByte(const bool (&Days)[7]);
void WorkDaysOfByte(int Byte, bool (&Days)[7]);

// ---- Inbox Analyzer ----

// The ignore list as shown: its lines without the empty ones.
std::u16string IgnoreListForDisplay(const std::u16string &Stored);
// The number a numeric edit holds, or Previous when its text is no number.
int NumberOrPrevious(const std::u16string &Text, int Previous);

// ---- Confirmations ----

struct TPrefConfirmationLine {
  std::int32_t ID = 0;
  std::u16string Name;
  bool On = true;
};
// The confirmations offered to the user, in storage order.
std::vector<TPrefConfirmationLine> LoadConfirmationLines(TConfirmationStorage &Storage);
// Switches each listed confirmation by its tick and writes the storage when that changed it.
void StoreConfirmationLines(TConfirmationStorage &Storage, const std::vector<TPrefConfirmationLine> &Lines);
