#pragma once
// Workplace settings: the settings of the installation as a whole, kept in
// the plain INI file "global.ini" of the program's folder (so that they can be
// read before the store key exists) through TConfigStorageIni. A set of flags
// chooses the parts of the file a load or a store covers. The keys of the
// section "General" are kept here in WorkplaceSettings(); the other sections
// belong to the window-layout, editor and preference code, which plugs its
// reading and writing in through WorkplaceSectionHooks().

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "config/ini_files.h"

enum TSettingsStoreFlag {
  ssfStartup,
  ssfWindowSize,
  ssfLastDir,
  ssfSelectedObject,
  ssfGlobalPref,
  ssfEnvironment,
  ssfEditor,
  ssfTicker,
  ssfHdrData,
  ssfXLTs,
  ssfWorkingDir,
};
using TSettingsStoreFlags = std::uint16_t;

constexpr TSettingsStoreFlags SsfSet(TSettingsStoreFlag F) { return static_cast<TSettingsStoreFlags>(1u << F); }
constexpr bool SsfHas(TSettingsStoreFlags Flags, TSettingsStoreFlag F) { return (Flags & SsfSet(F)) != 0; }
constexpr TSettingsStoreFlags kAllSettingsStoreFlags = 0x7FF;
// Every member but ssfStartup.
constexpr TSettingsStoreFlags kMainSettingsStoreFlags = kAllSettingsStoreFlags & ~SsfSet(ssfStartup);
// The parts a backup carries.
constexpr TSettingsStoreFlags kBackupSettingsStoreFlags =
    SsfSet(ssfWindowSize) | SsfSet(ssfLastDir) | SsfSet(ssfSelectedObject) | SsfSet(ssfGlobalPref) |
    SsfSet(ssfEnvironment) | SsfSet(ssfEditor) | SsfSet(ssfTicker) | SsfSet(ssfHdrData) | SsfSet(ssfXLTs);

// The member's name ("ssfStartup"); the flags' names joined by ", ".
std::u16string SettingsStoreFlagName(TSettingsStoreFlag F);
std::u16string SettingsStoreFlagsText(TSettingsStoreFlags Flags);

// The attachment kinds that are never opened (the kinds this system runs
// included) and those that open without a question.
inline constexpr const char16_t *kDefaultProtectDisableOpen =
    u"*.EXE,*.COM,*.BAT,*.CMD,*.VBS,*.PL,*.BAS,*.JS,*.JAVA,*.REG,*.SHS,*.PIF,*.SCR,*.DLL,*.SSH,*.CHM,*.HLP,*.LNK,"
    u"*.{*},*.CPL,*.SH,*.DESKTOP,*.APPIMAGE,*.RUN,*.JAR,*.PY,*.DEB,*.RPM";
inline constexpr const char16_t *kDefaultProtectAllowOpen =
    u"*.JPG,*.JPEG,*.PNG,*.GIF,*.BMP,*.ICO,*.WMF,*.EMF,*.VCF,*.EML,*.MSG,*.ARJ,*.ZIP,*.RAR,*.TIF,*.ACE,*.LZH,*.WAV";

// ---- the keys of "General" ----
// X(field, key) per value kind: integers, Booleans, texts, paths. The list
// order is the order of reading and writing within each part.

#define PELLAM_WP_ENVIRONMENT_KEYS(I, B, T, P)                    \
  P(AddressBookProfilePath, "AddressBookProfilePath", u"")        \
  B(OldBookConverted, "Old book converted", false)                \
  I(CheckAssociationsMode, "CheckAssociationsMode", 0)            \
  T(CheckForAssociations, "CheckForAssociations", u"|DefMailClient|mailto|msg|vcf|eml|")

#define PELLAM_WP_LASTDIR_KEYS(P)                                                   \
  P(LastSavePlaintextDir, "Last save plaintext dir")                                \
  P(LastFileDecryptOrVerifyPath, "Last file decrypt or verify path")                \
  P(LastFileEncryptOrSignPath, "Last file encrypt or sign path")                    \
  P(LastSavePath, "Last save path")                                                 \
  P(LastVFILEREPath, "Last VFILERE path")                                           \
  P(LastExportPath, "Last export path")                                             \
  P(LastAttachPath, "Last attach path")                                             \
  P(LastCertificateImportPath, "Last certificate import path")                      \
  P(LastPrivateKeyImportPath, "Last private key import path")                       \
  P(LastCertificateExportPath, "Last certificate export path")                      \
  P(LastRequestExportPath, "Last request export path")                              \
  P(LastLoadRandomDataPath, "Last load random data path")                           \
  P(LastXLATPath, "Last XLAT path")                                                 \
  P(LastCookiesPath, "Last cookies path")                                           \
  P(LastSaveTextPath, "Last save-text path")                                        \
  P(LastImportPath, "Last import path")                                             \
  P(LastBackupPath, "Last backup path")                                             \
  P(LastPhotoPath, "Last photo path")                                               \
  P(LastSavePublicKeyPath, "Last save public key path")                             \
  P(LastAddressBookPath, "Last address book path")                                  \
  P(LastAddressImportPath, "Last address import path")                              \
  P(LastSyncPath, "Last sync path")                                                 \
  P(LastSBoxPath, "Last s-box path")

#define PELLAM_WP_SELECTED_KEYS(I, B, T)     \
  T(LastViewModeID, "LastViewModeID", u"")   \
  T(LastFolder, "Last folder", u"")          \
  I(XlatTable, "Xlat Table", 0)              \
  B(IMAPPickerExpanded, "IMAP Picker Expanded", false)

// The preference keys read and written as they stand; the keys with rules of
// their own (passwords, legacy fallbacks, lists, blocks) are handled apart.
#define PELLAM_WP_PREF_KEYS(I, B, T)                                          \
  I(MaxConnectionsPerSecond, "MaxConnectionsPerSecond", 10)                   \
  I(InetConnectMode, "InetConnectMode", 0)                                    \
  T(RASDialEntry, "RAS Dial Entry", u"")                                      \
  B(RASAutomatic, "RAS Automatic", false)                                     \
  B(RASAlwaysAutoDisconnect, "RAS Always Auto Disconnect", false)             \
  B(UseExistingRASConnection, "Use Existing RAS Connection", true)            \
  B(AutoHangup, "Auto Hangup", true)                                          \
  B(RASLoginOverride, "RAS Login Override", false)                            \
  T(RASLoginName, "RAS Login Name", u"")                                      \
  T(RASLoginDomain, "RAS Login Domain", u"")                                  \
  B(NoAutoDial, "No auto dial", false)                                        \
  I(DialRetries, "Dial retries", 10)                                          \
  I(MaxTasks, "Max tasks", 10)                                                \
  B(LimitTasks, "Limit tasks", true)                                          \
  I(MonitorShow, "Monitor show", -1)                                          \
  B(RasDetails, "Ras Details", false)                                         \
  I(RASTaskHeight, "RAS Task Height", 0)                                      \
  I(RASDetailHeight, "RAS Detail Height", 0)                                  \
  B(SOCKSProxyEnabled, "SOCKS Proxy Enabled", false)                          \
  T(SOCKSProxyHost, "SOCKS Proxy Host", u"")                                  \
  I(SOCKSProxyPort, "SOCKS Proxy Port", 1080)                                 \
  I(SOCKSProxyVersion, "SOCKS Proxy Version", 4)                              \
  B(SOCKSProxyAuthentication, "SOCKS Proxy Authentication", true)             \
  T(SOCKSProxyUsername, "SOCKS Proxy Username", u"")                          \
  B(HttpProxyEnabled, "Http Proxy Enabled", false)                            \
  T(HttpProxyHost, "Http Proxy Host", u"")                                    \
  I(HttpProxyPort, "Http Proxy Port", 8080)                                   \
  B(HttpProxyAuthentication, "Http Proxy Authentication", false)              \
  T(HttpProxyUsername, "Http Proxy Username", u"")                            \
  I(FirstStartDate, "FirstStartDate", 0)                                      \
  B(ShowTips, "Show Tips", true)                                              \
  I(NextTip, "Next Tip", 0)                                                   \
  T(TipShown, "Tip Shown", u"")                                               \
  I(CheckDefault, "Check Default", 0)                                         \
  B(BackupVersionWarning, "BackupVersionWarning", true)                       \
  B(ConfirmAutobackup, "Confirm autobackup", true)                            \
  B(PLIConverted, "PLI Converted", false)                                     \
  B(ProtectDoubleExt, "ProtectDoubleExt", true)                               \
  T(ProtectDisableOpen, "ProtectDisableOpen", kDefaultProtectDisableOpen)     \
  T(ProtectAllowOpen, "ProtectAllowOpen", kDefaultProtectAllowOpen)           \
  T(ProtectWarnOpen, "ProtectWarnOpen", u"*.*")                               \
  B(ShowHeader, "Show header", false)                                         \
  B(ShowLog, "Show log", false)                                               \
  B(ToolbarsLocked, "Toolbars Locked", false)                                 \
  I(ViewText, "View text", 0)                                                 \
  B(MenuNavigator, "Menu Navigator", false)                                   \
  B(WarnUnsentOnExit, "WarnUnsentOnExit", false)                              \
  B(FolderTabs, "FolderTabs", false)                                          \
  B(MsgListTabs, "MsgListTAbs", true)                                         \
  B(ShowToolbar, "Show Toolbar", false)                                       \
  B(TaskBarShow, "TaskBarShow", false)                                        \
  B(MiniTray, "MiniTray", false)                                              \
  B(AlwaysInTray, "AlwaysInTray", false)                                      \
  B(UseXMailerNew, "UseXMailerNew", false)                                    \
  B(IconAni, "IconAni", true)                                                 \
  B(ExternalImageViewer, "External Image Viewer", false)                      \
  I(HTMLViewMode, "HTML View Mode", 0)                                        \
  I(TextHTMLViewMode, "Text-HTML View Mode", 0)                               \
  I(ShowImgDownloadButton, "Show img download button", 0)                     \
  B(FlatTabs, "Flat Tabs", false)                                             \
  I(LastMsgSaveFilter, "Last Msg Save Filter", 3)                             \
  B(ShowAutoview, "Show Autoview", false)                                     \
  I(ShowAttachments, "Show Attachments", 0)                                   \
  B(ShowKludges, "Show Kludges", false)                                       \
  B(RestoreSession, "Restore session", false)                                 \
  B(ShowSmiley, "Show smiley", true)                                          \
  I(VMSaveMode, "VMSaveMode", 0)                                              \
  B(MinimizeOnClose, "MinimizeOnClose", false)                                \
  B(RunOnStartup, "RunOnStartup", false)                                      \
  B(MinimizeOnRun, "MinimizeOnRun", false)                                    \
  I(MsgRowContrast, "MsgRowContrast", 0)                                      \
  B(MsgsAsGroups, "MsgsAsGroups", false)                                      \
  B(OldestStartsThread, "OldestStartsThread", false)                          \
  B(SmartSpaceMoveUnread, "SmartSpaceMoveUnread", false)                      \
  B(SmartSpaceMarkRead, "SmartSpaceMarkRead", false)                          \
  B(OptimizeSizeDisplay, "OptimizeSizeDisplay", false)                        \
  I(UnreadMoveMode, "UnreadMoveMode", 0)                                      \
  I(AutoColumnLimit, "AutoColumnLimit", 0)                                    \
  B(SearchUnreadAnywhere, "SearchUnreadAnywhere", false)                      \
  I(AutoSummary, "AutoSummary", 0)                                            \
  I(AutoSummaryUnits, "AutoSummaryUnits", 0)                                  \
  I(BeepMode, "BeepMode", 0)                                                  \
  B(RightAlignFolderCounters, "RightAlignFolderCounters", false)              \
  I(QuickSearchTabColor, "QuickSearchTabColor", 32768)                        \
  T(QuickSearchStyle, "QuickSearchStyle", u"{%}")                             \
  B(SkipViewModeIntro, "SkipViewModeIntro", false)                            \
  I(AutoSummaryVp, "AutoSummaryVp", 400)                                      \
  I(AutoSummaryVw, "AutoSummaryVw", 30)                                       \
  I(AutoSummaryVs, "AutoSummaryVs", 30)                                       \
  B(MarkSubfoldersAsRead, "Mark Subfolders As Read", true)                    \
  I(MessagePreviewType, "Message Preview Type", 0)                            \
  I(FolderSelWidth, "FolderSelWidth", -1)                                     \
  I(FolderSelHeight, "FolderSelHeight", -1)                                   \
  T(FontFolders, "Font Folders", u"MS Sans Serif")                            \
  I(FontFoldersSize, "Font Folders Size", 8)                                  \
  I(FontFoldersCharset, "Font Folders Charset", 1)                            \
  I(FontFoldersColor, "Font Folders Color", 0)                                \
  I(FontFoldersStyle, "Font Folders Style", 0)                                \
  T(FontHeader, "Font Header", u"MS Sans Serif")                              \
  I(FontHeaderSize, "Font Header Size", 8)                                    \
  I(FontHeaderCharset, "Font Header Charset", 1)                              \
  I(FontHeaderColor, "Font Header Color", 0)                                  \
  B(DTDontShowTime, "DTDontShowTime", false)                                  \
  I(DTLanguageKind, "DTLanguageKind", 0)                                      \
  I(DTLongDateFormatKind, "DTLongDateFormatKind", 2)                          \
  T(DTDateFormat, "DTDateFormat", u"d MMM yyy")                               \
  B(DTOnlyTimeForTodaysMsg, "DTOnlyTimeForTodaysMsg", true)                   \
  B(DTUseCustomWeekMsg, "DTUseCustomWeekMsg", false)                          \
  T(DTCustomWeekMessageFormat, "DTCustomWeekMessageFormat", u"ddd")           \
  T(DTDateTimeSeparator, "DTDateTimeSeparator", u", ")                        \
  I(DTTimeFormatKind, "DTTimeFormatKind", 0)                                  \
  B(DTForce24HourTime, "DTForce24HourTime", true)                             \
  T(DTCustomTimeFormat, "DTCustomTimeFormat", u"H:mm")                        \
  B(CloseViewOnReply, "CloseViewOnReply", false)                              \
  B(DisplayFeedSpamInfo, "DisplayFeedSpamInfo", true)                         \
  B(RSSEntireText, "RSS Entire Text", false)                                  \
  B(AutoDownloadRogues, "Auto download rogues", false)                        \
  B(AutoDownloadSmileys, "Auto download smileys", false)                      \
  B(ShowHeaderPhoto, "Show header photo", true)                               \
  B(PreferABPhoto, "Prefer AB Photo", false)                                  \
  B(FitHeaderToPhoto, "Fit header to photo", false)                           \
  B(LogBeepOnError, "LogBeepOnError", true)                                   \
  B(LogBeepOnWarning, "LogBeepOnWarning", true)                               \
  I(XButton1Function, "XButton1Function", 3)                                  \
  I(XButton2Function, "XButton2Function", 0)                                  \
  B(TplFrameLockTools, "TplFrameLockTools", false)                            \
  I(PGPMode, "PGP Mode", 0)                                                   \
  B(AddressHistoryInvite, "AddressHistoryInvite", true)                       \
  B(AddressHistoryTrackIn, "AddressHistoryTrackIn", false)                    \
  B(AddressHistoryTrackOut, "AddressHistoryTrackOut", true)                   \
  B(LimitTrackAddressHistory, "LimitTrackAddressHistory", false)              \
  I(AddressHistoryLimit, "AddressHistoryLimit", 12)                           \
  I(AddressHistoryLimitUnits, "AddressHistoryLimitUnits", 2)                  \
  B(AddressHistoryAutoScan, "AddressHistoryAutoScan", true)                   \
  T(AddressScanFolders, "AddressScanFolders", u"")                            \
  B(AddressScanSubFolders, "AddressScanSubFolders", false)                    \
  B(AddressHistoryPurgeOnExit, "AddressHistoryPurgeOnExit", false)            \
  B(AutocompleteEnabled, "Autocomplete Enabled", true)                        \
  I(AutoCompleteSource, "AutoComplete Source", 2)                             \
  B(SeparateAddressHistory, "Separate Address History", false)                \
  B(AddressSuggestions, "Address Suggestions", true)                          \
  I(AddressSuggestionSource, "Address Suggestion Source", 4)                  \
  T(SortTplActionPos, "SortTplActionPos", u"")                                \
  I(TemplatePreviewX, "TemplatePreviewX", -100000)                            \
  I(TemplatePreviewY, "TemplatePreviewY", -100000)                            \
  I(TemplatePreviewSizeX, "TemplatePreviewSizeX", -100000)                    \
  I(TemplatePreviewSizeY, "TemplatePreviewSizeY", -100000)                    \
  I(TemplatePreviewAttachHeight, "TemplatePreviewAttachHeight", -100000)      \
  I(LastQTEditorPosX, "LastQTEditorPosX", -1000000)                           \
  I(LastQTEditorPosY, "LastQTEditorPosY", -1000000)                           \
  I(LastQTEditorSizeX, "LastQTEditorSizeX", -1000000)                         \
  I(LastQTEditorSizeY, "LastQTEditorSizeY", -1000000)                         \
  I(LastQTEditorListWidth, "LastQTEditorListWidth", -1000000)                 \
  B(LastQTEditorZoom, "LastQTEditorZoom", false)                              \
  I(LastQTSort, "LastQTSort", 0)                                              \
  I(LastQTEditorViewProfile, "LastQTEditorViewProfile", 0)                    \
  I(PrnSetupPosX, "PrnSetupPosX", -10000)                                     \
  I(PrnSetupPosY, "PrnSetupPosY", -10000)                                     \
  I(PrnSetupPosW, "PrnSetupPosW", -10000)                                     \
  I(PrnSetupPosH, "PrnSetupPosH", -10000)                                     \
  I(LastUserEditorTablePropLeft, "LastUserEditorTablePropLeft", -1)           \
  I(LastUserEditorTablePropTop, "LastUserEditorTablePropTop", -1)             \
  I(LastUserEditorTableInsertLeft, "LastUserEditorTableInsertLeft", -1)       \
  I(LastUserEditorTableInsertTop, "LastUserEditorTableInsertTop", -1)         \
  I(WeekWorkDays, "Week work days", 62)                                       \
  I(FirstDayOfWeek, "First day of week", 0)                                   \
  B(PurgeCompletedEvents, "PurgeCompletedEvents", false)                      \
  I(PurgeCompletedEventsAfter, "PurgeCompletedEventsAfter", 10)               \
  B(BirthdayCheck, "Birthday Check", true)

// The values of "General", at their defaults until a load.
struct TWorkplaceSettings {
  // Start-up.
  int Language = -1;  // -1: the language in force is kept
  std::u16string WorkingDirectory;
  std::u16string Version;
  // Environment.
  std::u16string AddressBookFile;  // read only
  int MessageBaseVersion = 0;
  int AssociationsStored = 0;
  bool NeedUndockMainQSearch = true;
  // Preferences with rules of their own.
  std::u16string RASLoginPwd;
  std::u16string SOCKSProxyPassword;
  std::u16string HttpProxyPassword;
  int RedialDelay = 120;  // seconds
  bool CopyToOutboxProhibited = false;  // read only
  std::u16string MslOrder2;
  // Lists kept as their lines joined by CR LF (HideInfoBlocks) or CR
  // (TemplatePreviewHeaders).
  std::u16string HideInfoBlocks;
  std::u16string TemplatePreviewHeaders = u"FROM\rTO\rCC\rSubject";
  std::int64_t LastBirthCheck = 0;
  std::array<std::uint8_t, 88> CCColumns{};
  std::array<std::uint8_t, 88> SOColumns{};
  // Quoting and wrapping, kept in the section "Editor" (part ssfEditor):
  // the wrap width of quoted text ("Left margin", 0 to 32000), how many
  // leading characters are searched for a quote prefix ("Quote Position", 1
  // to 60), wrapping long lines while quoting ("SmartWrapQuotes") and
  // wrapping in the plain message editor ("Wrap in Windows editor").
  int QuoteWrapWidth = 70;
  int QuoteNameLimit = 20;
  bool SmartWrapQuotes = true;
  bool WrapInWindowsEditor = false;
  // The Extended MAPI provider library that Exchange accounts use: an
  // absolute path ("MapiProviderLibrary"); empty when none is installed.
  // Written back only when set.
  std::u16string MapiProviderLibrary;

#define PELLAM_WP_FIELD_I(F, K, D) int F = D;
#define PELLAM_WP_FIELD_B(F, K, D) bool F = D;
#define PELLAM_WP_FIELD_T(F, K, D) std::u16string F = D;
#define PELLAM_WP_FIELD_P(F, K, D) std::u16string F = D;
#define PELLAM_WP_FIELD_LP(F, K) std::u16string F;
  PELLAM_WP_ENVIRONMENT_KEYS(PELLAM_WP_FIELD_I, PELLAM_WP_FIELD_B, PELLAM_WP_FIELD_T, PELLAM_WP_FIELD_P)
  PELLAM_WP_LASTDIR_KEYS(PELLAM_WP_FIELD_LP)
  PELLAM_WP_SELECTED_KEYS(PELLAM_WP_FIELD_I, PELLAM_WP_FIELD_B, PELLAM_WP_FIELD_T)
  PELLAM_WP_PREF_KEYS(PELLAM_WP_FIELD_I, PELLAM_WP_FIELD_B, PELLAM_WP_FIELD_T)
#undef PELLAM_WP_FIELD_I
#undef PELLAM_WP_FIELD_B
#undef PELLAM_WP_FIELD_T
#undef PELLAM_WP_FIELD_P
#undef PELLAM_WP_FIELD_LP
};
TWorkplaceSettings &WorkplaceSettings();
// Puts every value back to its default (tests; a fresh start).
void ResetWorkplaceSettings();

// The places of the OpenPGP key manager and of the signature validation log
// and the log's stay-on-top flag (section "PGP Windows", with the window
// sizes). kPgpWindowUnset marks a value never stored.
constexpr std::int32_t kPgpWindowUnset = static_cast<std::int32_t>(0x80000001u);
struct TPgpWindowBounds {
  std::int32_t Left = kPgpWindowUnset, Top = kPgpWindowUnset, Width = kPgpWindowUnset, Height = kPgpWindowUnset;
  bool operator==(const TPgpWindowBounds &) const = default;
};
struct TPgpWindowSettings {
  TPgpWindowBounds KeyManager;
  TPgpWindowBounds Log;
  bool LogStayOnTop = false;
};
TPgpWindowSettings &PgpWindowSettings();

// ---- what other parts of the configuration plug in ----

// The parts of the file that other settings code reads and writes, named
// after the step that runs them.
enum TWorkplaceSectionStep {
  wssLoadWindowSize,       // the window layout for the screen, else without resolution
  wssLoadGlobalPref2,      // Hints, DownloadImg, Analyze
  wssLoadEditor,           // Editor, Editor Colors, Editor Styles
  wssLoadTicker,           // Ticker
  wssLoadGlobalPref3,      // LDAP Search; Address selector, Memo Viewer, Header Pane, Address viewer
  wssLoadGlobalPref4,      // Mail Dispatcher, Message Preview, Source Viewer, Viewer, Finder
  wssLoadGlobalPref5,      // Log Stay on Top of Digital Keys
  wssLoadSelectedObject2,  // Top Index, Caret Index and the lists of Digital Keys
  wssLoadHdrData,          // Headers
  wssLoadXLTs,             // XLT
  wssLoadGlobalPref6,      // Hotkeys
  wssStoreWindowSize,      // the layout without resolution, then for the current one
  wssStoreGlobalPref2,     // Hints ... LDAP Search
  wssStoreEditor,
  wssStoreGlobalPref4,     // Mail Dispatcher ... Finder
  wssStoreTicker,
  wssStoreHdrData,
  wssStoreXLTs,
  wssStoreSelectedObject2, // Digital Keys
  wssStoreGlobalPref6,     // Hotkeys
};

struct TWorkplaceSectionHooks {
  std::function<void(TWorkplaceSectionStep, TConfigStorageIni &)> Section = [](TWorkplaceSectionStep,
                                                                               TConfigStorageIni &) {};
  // True when the LDAP list read by wssLoadGlobalPref3 dropped empty entries;
  // WriteLdapSearch then writes the list anew into the emptied section.
  std::function<bool()> LdapPurgeNeeded = [] { return false; };
  std::function<void(TConfigStorageIni &)> WriteLdapSearch = [](TConfigStorageIni &) {};
  // The older message-list column order converted to the newer text.
  std::function<std::u16string(const std::u16string &)> ConvertMslOrder = [](const std::u16string &Old) {
    return Old;
  };
  // The OpenPGP and S/MIME settings files.
  std::function<void()> LoadPgpSettings = [] {};
  std::function<void()> LoadSMIMESettings = [] {};
  std::function<void()> StorePgpSettings = [] {};
  std::function<void()> StoreSMIMESettings = [] {};
  // Applies the first day of the week to the calendar.
  std::function<void(int)> ApplyFirstDayOfWeek = [](int) {};
  // Removes the program's value from the per-user run-once list.
  std::function<void(const std::u16string &)> ClearRunOnceValue = [](const std::u16string &) {};
  // Whether the desktop session is ending.
  std::function<bool()> SessionEnding = [] { return false; };
  // The working directory, and how the process ends when it cannot be used.
  std::function<std::u16string()> WorkingDirectory;  // unset: GetDefaultMailDir
  std::function<void(int)> TerminateProcess;         // unset: TerminateProcessNow
};
TWorkplaceSectionHooks &WorkplaceSectionHooks();

// Where the passwords of "General" are kept: an encrypted store file of the
// working directory, never the plain global.ini. The configuration database
// may take their place by replacing the two hooks.
struct TWorkplaceSecretHooks {
  // True and the secret when one is stored under Name.
  std::function<bool(const std::u16string &Name, std::u16string &Secret)> Read;
  // Stores it; raises when it cannot.
  std::function<void(const std::u16string &Name, const std::u16string &Secret)> Write;
};
TWorkplaceSecretHooks &WorkplaceSecretHooks();
// The default secret store's file: "WorkplaceSecrets.ENI" of the working directory.
std::u16string WorkplaceSecretsFileName();

// ---- loading and storing ----

// The settings store over FileName, or global.ini of the program's folder when it is empty.
std::unique_ptr<TConfigStorageIni> CreateConfigStorage(const std::u16string &FileName, TSettingsStoreFlags Flags);
std::u16string GlobalIniFileName();

// Reads the parts in Flags. Never raises: a damaged or missing file reads as
// the defaults. A working directory that cannot be used ends the process.
void LoadWorkplaceSettingsEx(TSettingsStoreFlags Flags, const std::u16string &FileName = {});
// Writes the parts in Flags; raises when the file cannot be written.
void StoreWorkplaceSettingsEx(TSettingsStoreFlags Flags, const std::u16string &FileName = {});

void LoadStartupSettings();
void LoadMainSettings();
void StoreGlobalSettings();
void StoreEditorSettings();
void StoreLanguageSetting();
bool SetProgramLanguage(int Language);
// A new temporary file holding the backup selection; its name.
std::u16string StoreSettingsForBackup();
void LoadSettingsFromBackup(const std::u16string &FileName);
void ClearRunOnce();
