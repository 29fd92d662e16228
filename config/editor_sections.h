#pragma once
// The message editor's sections of global.ini (Editor, Editor Colors, Editor
// Styles), the user-defined character-set tables (XLT), and the preference
// sections Hints, DownloadImg, Analyze and LDAP Search. The values live here;
// the settings code of global.ini reads and writes them in its steps.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ini_files.h"
#include "foundation/data_container.h"

struct TEditorSettings {
  std::u16string Headers = u"TO:CC:SUBJECT";
  bool EmptySubjectWarning = true;
  bool Autospell = true;
  bool SpellCheckComplete = false;
  bool HTMLTool = true;
  bool InsertTextualSmiles = false;
  std::u16string Languages = u"AM";
  std::int32_t Format = 0;
  std::int32_t PreferenceIndex = 0;
  std::int32_t AccountOptionsIndex = 0;
  bool ReplyHtml = true;
  bool SaveHtmlWithDefFont = false;
  std::int32_t HTMLReplayBoxWidth = 2;
  std::int32_t HTMLReplayBoxColor = 16711680;
  // The window keys, which the window layout store writes.
  std::int32_t Left = -100000;
  std::int32_t Top = -100000;
  std::int32_t Height = 0;
  std::int32_t Width = 0;
  bool Maximized = false;
  std::int32_t AttachmentsPanel = -1;
  bool ConfirmReceipt = false;
  std::int32_t OrgTextHeight = 80;
  std::int32_t LastSpellDicIndex = 0;
  std::int32_t LastSpellDlgPosX = -1;
  std::int32_t LastSpellDlgPosY = -1;
  std::u16string LastSpellAddDic;
  bool ShowOriginalText = false;
  bool LockToolbars = false;
  std::int32_t OriginalHeight = 100;
  // Key codes with modifier bits (0x2000 Shift, 0x4000 Control).
  std::int32_t ShiftF2 = 8305;
  std::int32_t F2 = 113;
  std::int32_t CtrlEnter = 16397;
  std::u16string AttPaneDock = u"+";
  std::int32_t AttPaneDockPos = 0;
  std::int32_t AttPaneDockRow = 0;
  std::int32_t AttPaneDockSize = 0;
  std::int32_t AttPaneFloatTop = 0;
  std::int32_t AttPaneFloatLeft = 0;
  std::int32_t AttPaneFloatWidth = 0;
  std::int32_t AttPaneFloatHeight = 0;
  // The option set of the plain-text editor.
  std::array<std::uint8_t, 4> Options{0x37, 0x01, 0x01, 0x00};
  // "SmartWrapQuotes", "Left margin", "Wrap in Windows editor" and "Quote
  // Position" of this section are the quoting values of TWorkplaceSettings.
  std::int32_t Autosave = 60;
  std::u16string Font = u"Courier New";
  std::int32_t FontSize = 9;
  std::int32_t FontCharset = 1;
};

// The editor's four kinds of text: plain text, quotation, even-level quotation, references.
enum TEditorTextKind { etkText, etkQuotation, etkQuotationEven, etkReferences };
struct TEditorTextColor {
  std::uint32_t TextColor = 0;
  std::uint32_t BackColor = 0;
  std::uint8_t Style = 0;
};
struct TEditorColors {
  std::uint32_t Background = 0xFF000005;  // the system's window colour
  std::uint32_t SelectedBackground = 0xFF00000D;
  std::uint32_t SelectedText = 0xFF00000E;
  std::array<TEditorTextColor, 4> Kinds{{{0xFF000008, 0xFF000005, 0},
                                         {128, 0xFF000005, 0},
                                         {32896, 0xFF000005, 0},
                                         {16711680, 0xFF000005, 0}}};
};

struct THintSettings {
  std::u16string LastMassAnalizeNotSelectetAccas;
  std::int32_t DisplayType = 0;
  std::int32_t WaitBeforeShow = 15;  // 1 to 100
  std::int32_t TimeBeforeHide = 35;  // 20 to 500
  std::int32_t HideDistance = 200;
  std::int32_t MaxWidth = 500;
  std::int32_t MaxHeight = 300;
  bool AutoOpenUrl = true;
  std::int32_t OpenPart = 2;
  std::int32_t OpenWaitTime = 2;
  // The hint kinds switched off, each followed by ";".
  std::u16string HtmlHintNotSelectedHints = u";ImgDownloadMngr;MsgHint;MsgHintAttach;MsgHintFlags;MsgHintFrom;MsgHintParked;";
  bool SetupButton = true;
  bool MoveOnMouse = true;
};

struct TDownloadImgSettings {
  std::int32_t DowloadImgTotalSize = 0;
  std::int32_t DowloadImgLiveTime = 72;
  bool RememberCopyMoveFolder = true;
  bool ShowQuickReply = true;
  bool ShowQuickReplyMsgView = true;
  bool ShowQuickReplyFinder = false;
  std::int32_t QuickReplyLastHeight = 120;
  std::int32_t QuickReplyLastHeightMsgView = 100;
  std::int32_t QuickReplyLastHeightFinder = 100;
};

// Folder texts are paths inside an account, beginning with a backslash.
struct TAnalyzeSettings {
  std::u16string AnalyzeRootFolder = u"\\Analyze";
  std::u16string AnalyzeArchiveFolder = u"\\Analyze\\Archive";
  std::u16string AnalyzeSpamFolder = u"\\Analyze\\Spam";
  std::u16string AnalyzeIgnoreList;
  std::u16string AnalyzeAccounts = u"*";
  std::u16string AnalyzSendersXtvSetup;
  bool AnalyzeSheduler = true;
  bool AnalyzeShedulerNewMsgs = false;
  bool AnalyzeAutoRefilter = true;
  bool AnalyzeAutoEnterToInbox = true;
  bool AnalyzeShedulerRunIfTimeExist = true;
  std::int32_t AnalyzeGropuMsgCount = 20;
  std::int32_t AnalyzeShedulerDays = 10;
  std::int32_t AnalyzeShedulersMsgCount = 500;
  std::int32_t AnalyzeShedulerTimeToRunH = 14;  // 0 to 24
  std::int32_t AnalyzeShedulerTimeToRunM = 0;   // 0 to 60
};

// The last inputs of the directory search window.
struct TLdapSearchSettings {
  std::u16string Name, EMail, Org, Address, Phones;
  bool SimpleAny = false;
  bool AdvancedAny = false;
  // Absent until the search window or a load makes it.
  std::optional<std::vector<std::u16string>> Advanced;
  std::array<std::int32_t, 3> Columns{};
};

TEditorSettings &EditorSettings();
TEditorColors &EditorColors();
THintSettings &HintSettings();
TDownloadImgSettings &DownloadImgSettings();
TAnalyzeSettings &AnalyzeSettings();
TLdapSearchSettings &LdapSearchSettings();
// Every value of this file back to its default, the table list emptied.
void ResetEditorSections();

// The user character-set tables, as typed value containers: 1 name, 2 script,
// 3 code page, 4 lookup text, 5 order, 6 table and 7 reverse table (256 bytes
// each), 8 and 9 whether they were loaded.
std::vector<std::unique_ptr<TDataContainer>> &XlatTableList();
// The first table whose lookup text equals Text exactly, or nullptr.
TDataContainer *FindXlatTable(const std::u16string &Text);
// Builds the character-set tables of the message format from the list.
void LoadXlatTables();

// The steps of the workplace settings that these sections take part in.
void LoadEditorSections(TConfigStorageIni &S);   // Editor, Editor Colors, Editor Styles
void StoreEditorSections(TConfigStorageIni &S);  // the keys that are not window keys
void LoadGlobalPrefSections(TConfigStorageIni &S);   // Hints, DownloadImg, Analyze
void StoreGlobalPrefSections(TConfigStorageIni &S);  // Hints, DownloadImg, Analyze, LDAP Search
// True when the load dropped empty advanced entries, so the section must be written anew.
bool LoadLdapSearch(TConfigStorageIni &S);
void StoreLdapSearch(TConfigStorageIni &S);
void LoadXltSections(TConfigStorageIni &S);
void StoreXltSections(TConfigStorageIni &S);
// Writes the editor's window keys into the current section (the layout store).
void StoreEditorWindowKeys(TConfigStorageIni &S);
