#pragma once
// The window layout and view sections of global.ini: the main window's
// record, the positions of the windows kept per screen resolution and pixel
// density, the settings of the viewers, the finder, the key window, the
// ticker, the header lists of the viewer contexts, and the system hot keys.
// The values live here; the settings code of global.ini reads and writes them
// in its steps.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/ini_files.h"
#include "config/settings_services.h"
#include "foundation/data_container.h"

// ---- the main window ----

struct TLayoutRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The panel layout of the main window, kept as a 116-byte block: the sign,
// then seven rectangles (also addressed as CRects).
constexpr std::uint32_t kWindowLayoutSign = 0x19099091;
constexpr int kWindowLayoutSize = 116;
struct TWindowLayout {
  std::uint32_t Sign = kWindowLayoutSign;
  enum { MPanel, BPanel, TPanel, LPanel, VPanel, Res1, Res2 };
  std::array<TLayoutRect, 7> CRects{};
  std::array<std::uint8_t, kWindowLayoutSize> ToBytes() const;
  // False, leaving this unchanged, unless the block is 116 bytes with the sign.
  bool FromBytes(const std::uint8_t *Data, std::size_t Size);
};

// The main window's record: the values this file keeps (the layout keys of
// "General") and those that are never stored. Its other display settings
// (Show Toolbar, TaskBarShow, ...) are values of WorkplaceSettings() under the
// same keys, so that each has one home.
struct TMainWindowConfig {
  std::int32_t RasTaskHeight = 0;
  std::int32_t RASDetailHeight = 0;
  std::int32_t Height = 0, Width = 0, X = 0, Y = 0;
  TWindowLayout Layout;
  std::int32_t AttachWidth = 0;
  std::int32_t SplitMode = 0;
  bool ShowMax = false;
  bool Loading = false;
  std::int32_t _LastSplit = 0, _LastMPHeight = 0, _LastMPWidth = 0, _LastPPHeight = 0, _LastPPWidth = 0;
  // TaskBarShow of the workplace settings.
  bool ShowTask() const;
};
TMainWindowConfig &MainWindowConfig();

// ---- the other windows: their layout keys and view keys ----

// Positions start "not set".
constexpr std::int32_t kNotSet = -2147483647;

struct TLogLayout {
  std::array<std::int32_t, 4> FolderHeader{};  // "Folder Header #1" to "#4"
  std::int32_t LogWidth = 0, LogHeight = 0, LogTop = 0, LogLeft = 0;
  bool LogMaximized = false;
  std::int32_t LogHighlight = 0, InfoTab = 0;  // read from General itself
};

struct TFontSetting {
  std::u16string Font;
  std::int32_t Size = 0, Color = 0, Style = 0, Charset = 0;
};

struct TMemoViewerSettings {
  TFontSetting Font;
  bool StayOnTop = false, Display = false;
};

struct TAddressViewerSettings {
  bool OnTop = false, Display = false;
  TFontSetting Font;
};

struct TAddressSelectorSettings {
  std::u16string Book;
  std::int32_t Sorting = -1000000;
  bool SortReverse = false;
  std::int32_t Separator = 0;  // layout
};

struct TMailDispatcherSettings {
  std::int32_t HeaderWindow = -1;
  bool ShowHeader = false;
  std::int32_t ClientHeight = -1;
  std::array<std::int32_t, 11> Header{};  // layout, "Header #0" to "#10"
};

// The source window's record as the settings keep it; colours with red in
// the low byte. The defaults are the window's own (a white page, navy
// headers, black text, blue links).
struct TSourceViewerSettings {
  std::u16string FontName = u"Courier New";
  std::int32_t FontSize = 10, FontCharset = 1;
  bool RememberPos = false;
  std::array<std::int32_t, 11> Color = {0xFFFFFF, 0x800000, 0x800000, 0x000000, 0x800000, 0x800000,
                                        0x808080, 0xFF0000, 0x008000, 0xFF0000, 0xFF0000};  // "Color #1" to "#11"
  std::int32_t Left = -100000, Top = -100000, Width = 560, Height = 380;  // layout (-100000: not set)
  bool Zoomed = false;                                                     // layout
};

struct TViewerSettings {
  bool ShowDigestList = true, ShowMessagesList = false, LockToolbars = false;
  std::int32_t ShowAttachments = 0;
  bool ShowKludges = false, ShowHeader = true;
  std::u16string ViewModeID;
  bool UsePellamHtmlViewer = true, UsePellamDownloadImgRules = true;
  // Layout. A position of kViewerPosNone is none remembered.
  static constexpr std::int32_t kViewerPosNone = -2147483647;
  std::int32_t Height = 0, Width = 0, Top = kViewerPosNone, Left = kViewerPosNone, Separator = 0,
               SeparatorWinHeight = 0, SplitMode = 0;
  std::array<std::int32_t, 4> ListWinSize{};  // Top, Right, Bottom, Left
  std::array<std::int32_t, 4> ListSize{};
  bool MsgListTabs = true, Maximized = false;
  std::int32_t TplEditHeight = 0, TplEditWidth = 0, TplEditLeft = 0, TplEditTop = 0;
  std::int32_t AddressBookHeight = 0, AddressBookWidth = 0, AttachmentsPanel = 0, ViewerAPart = 0;
  std::array<std::int32_t, 11> Header{};
  // The finder's view-mode record; kept only when 902 bytes long.
  std::vector<std::uint8_t> FinderColumnsEx;
};
constexpr int kFinderColumnsExSize = 902;

struct TFinderSettings {
  std::int32_t ShowAttachments = 0;
  bool ShowKludges = false, ShowHeader = true, LockToolbars = true, Zoomed = false;
  std::u16string ViewModeID;
  // Layout.
  std::int32_t Width = 0, Height = 0, Left = 0, Top = 0, FolderListHeight = 0, MessageListHeight = 0;
  std::u16string Scopes;
  std::int32_t Mode = 0, Scope = 0;
};

// The key window: its layout, and the lists of opened keys it restores.
constexpr std::size_t kMaxKeyWindowEntries = 32;
struct TDigitalKeysSettings {
  bool LogStayOnTop = false;
  std::int32_t TopIndex = 0, CaretIndex = 0;
  std::vector<std::int32_t> OpenA, OpenB;
  std::int32_t LogLeft = 0, LogTop = 0, LogWidth = 0, LogHeight = 0;
  std::int32_t KeysLeft = 0, KeysTop = 0, KeysWidth = 0, KeysHeight = 0;
};

enum TTickerOption { mtoOnTop, mtoZoom, mtoNormal, mtoHigh, mtoLow, mtsFast, mtsNormal, mtsSlow, mtoThin };
using TTickerOptions = std::int32_t;  // bits by TTickerOption
struct TTickerSettings {
  std::int32_t Top = kNotSet, Left = kNotSet, Width = kNotSet;
  bool Zoomed = false;
  std::int32_t NormalWidth = kNotSet;  // below 50
  TTickerOptions Options = kNotSet;
  std::u16string Font;
  std::int32_t FontSize = kNotSet, FontStyle = kNotSet;
  std::int32_t ShowMode = 2;
  std::int32_t PerformAction = 0;
  bool CheckMaxAge = false, CheckMinAge = false;
  std::int32_t MaxAgeLimit = 0, MinAgeLimit = 0, MaxAgeMeasure = 0, MinAgeMeasure = 0;
  std::u16string LastViewModeID;
  std::int32_t Color = 0x654545;
  std::int32_t Opacity = 192;
};

struct TViewSections {
  TLogLayout Log;
  std::int32_t ImageViewerColor = 0x808080;  // the picture viewer's background: grey until chosen
  TMemoViewerSettings MemoViewer;
  TAddressViewerSettings AddressViewer;
  TAddressSelectorSettings AddressSelector;
  TMailDispatcherSettings MailDispatcher;
  std::array<TFontSetting, 12> MessagePreview{};  // "#1 Font" ... "#12 Style"
  TSourceViewerSettings SourceViewer;
  TViewerSettings Viewer;
  TFinderSettings Finder;
  TDigitalKeysSettings DigitalKeys;
  TTickerSettings Ticker;
};
TViewSections &ViewSections();

// ---- viewer header profiles ----

// One typed value container per viewer context: 1 name, 2 header fields (one
// a line), 3 header pane shown, 4 attachment pane mode, 5 its alignment,
// 6 small images, 7 show sizes, 8 pane width, 9 attachment command.
std::vector<std::unique_ptr<TDataContainer>> &ViewerHeaderProfiles();
// "MainForm" (0), "Finder" (2), "Inplace" (3), else "FolderView".
std::u16string ViewerContextName(int Kind);
// The profile named Name exactly; a new one with the default fields when none.
TDataContainer *DefaultViewerHeaderList(const std::u16string &Name);
// Appends Field to every profile that does not list it yet (compared in upper case).
void AddHeaderToAllViewers(const std::u16string &Field);

// ---- hot keys ----

struct THotkeyItemConfig {
  std::int32_t Id = 0;
  std::uint16_t Key = 0;
};
std::vector<THotkeyItemConfig> &HotkeyConfigList();
// Sets the key of every hot key of the system list that has an item.
void ApplyHotkeyConfig();
// Copies every hot key of the system list into its item, making it when needed.
void CaptureHotkeyConfig();

// Everything here back to its defaults.
void ResetWindowLayout();

// ---- the steps of the workplace settings ----

// The section name of the screen: "res%dx%d dpi%dx%d".
std::u16string ScreenResolutionName(const TScreenMetrics &Screen);
// Writes the layout keys into the sections without and with Name.
void StoreWindowLayout(TConfigStorageIni &S, const std::u16string &Name);
// Reads the layout kept for Name; false, reading nothing more, when it does not fit the screen.
bool LoadWindowLayout(TConfigStorageIni &S, const std::u16string &Name);
// The layout of the current screen, else the one without resolution.
void LoadWindowLayouts(TConfigStorageIni &S);
void StoreWindowLayouts(TConfigStorageIni &S);

void LoadViewSections3(TConfigStorageIni &S);  // Address selector, Memo Viewer, Header Pane, Address viewer, ImageViewer
void StoreViewSections3(TConfigStorageIni &S);
void LoadViewSections4(TConfigStorageIni &S);  // Mail Dispatcher, Message Preview, Source Viewer, Viewer, Finder
void StoreViewSections4(TConfigStorageIni &S);
void LoadDigitalKeysPref(TConfigStorageIni &S);  // Log Stay on Top
void LoadDigitalKeysSelected(TConfigStorageIni &S);
void StoreDigitalKeys(TConfigStorageIni &S);  // cuts the lists to 32 entries first
void LoadTicker(TConfigStorageIni &S);
void StoreTicker(TConfigStorageIni &S);
void LoadHeaderProfiles(TConfigStorageIni &S);
void StoreHeaderProfiles(TConfigStorageIni &S);
void LoadHotkeys(TConfigStorageIni &S);
void StoreHotkeys(TConfigStorageIni &S);
