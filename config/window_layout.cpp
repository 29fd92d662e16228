#include "config/window_layout.h"

#include <algorithm>

#include "config/editor_sections.h"
#include "config/other_config_items.h"
#include "config/section_keys.h"
#include "config/workplace_settings.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"

namespace {

// No stored list is longer than this; a larger count is damage.
constexpr int kMaxStoredCount = 4096;
const char16_t *const kDefaultHeaderFields = u"FROM\r\nTO\r\nCC\r\nBCC\r\nSUBJECT";
// The hot keys kept in the settings; 1004 is not among them.
constexpr int kHotkeyIds[] = {1000, 1001, 1002, 1003, 1005, 1006, 1007, 1008, 1009, 1010};

struct TLayoutValues {
  TMainWindowConfig Main;
  TViewSections View;
  std::vector<std::unique_ptr<TDataContainer>> Profiles;
  std::vector<THotkeyItemConfig> Hotkeys;
};

TLayoutValues &Values() {
  static auto *v = new TLayoutValues;
  return *v;
}

std::uint32_t Get32(const std::uint8_t *P) {
  return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}
void Put32(std::uint8_t *P, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(V >> (8 * i));
}

void NumberedInts(TConfigStorageIni &S, const char16_t *Prefix, std::int32_t *Values, int First, int Count, bool Read) {
  for (int n = 0; n < Count; ++n) {
    const std::u16string key = NumberedKey(Prefix, First + n);
    if (Read)
      Values[n] = S.ReadInteger(key, Values[n]);
    else
      S.WriteInteger(key, Values[n]);
  }
}

void ReadWindowLayoutBlock(TConfigStorageIni &S, TWindowLayout &L) {
  std::uint8_t buf[kWindowLayoutSize];
  if (S.ReadBinaryDataFixedBlock(u"Panel layout", buf, kWindowLayoutSize)) L.FromBytes(buf, kWindowLayoutSize);
}

// The keys that a layout load and store both name in the Viewer section.
void ViewerLayoutKeys(TConfigStorageIni &S, TViewerSettings &V, bool Read) {
  const std::initializer_list<TSectionKey> keys = {
      KeyI(u"Height", V.Height), KeyI(u"Width", V.Width), KeyI(u"Top", V.Top), KeyI(u"Left", V.Left),
      KeyI(u"Separator", V.Separator), KeyI(u"Split Mode", V.SplitMode),
      KeyI(u"ListTop WinSize", V.ListWinSize[0]), KeyI(u"ListRight WinSize", V.ListWinSize[1]),
      KeyI(u"ListBottom WinSize", V.ListWinSize[2]), KeyI(u"ListLeft WinSize", V.ListWinSize[3]),
      KeyI(u"ListTop Size", V.ListSize[0]), KeyI(u"ListRight Size", V.ListSize[1]),
      KeyI(u"ListBottom Size", V.ListSize[2]), KeyI(u"ListLeft Size", V.ListSize[3]),
      KeyB(u"MsgListTabs", V.MsgListTabs), KeyB(u"Maximized", V.Maximized),
      KeyI(u"TplEdit Height", V.TplEditHeight), KeyI(u"TplEdit Width", V.TplEditWidth),
      KeyI(u"TplEdit Left", V.TplEditLeft), KeyI(u"TplEdit Top", V.TplEditTop),
      KeyI(u"Address Book Height", V.AddressBookHeight), KeyI(u"Address Book Width", V.AddressBookWidth),
      KeyI(u"Attachments panel", V.AttachmentsPanel), KeyI(u"Viewer A part", V.ViewerAPart)};
  Read ? ReadSectionKeys(S, keys) : WriteSectionKeys(S, keys);
  if (Read) V.SeparatorWinHeight = S.ReadInteger(u"SeparatorWinHeight", V.SeparatorWinHeight);
  NumberedInts(S, u"Header #", V.Header.data(), 0, 11, Read);
  if (Read) {
    std::vector<std::uint8_t> block(kFinderColumnsExSize);
    if (S.ReadBinaryDataFixedBlock(u"Finder columns Ex", block.data(), kFinderColumnsExSize))
      V.FinderColumnsEx = std::move(block);
  } else if (V.FinderColumnsEx.size() == kFinderColumnsExSize) {
    S.WriteBinaryData(u"Finder columns Ex", V.FinderColumnsEx.data(), kFinderColumnsExSize);
  }
}

void FinderLayoutKeys(TConfigStorageIni &S, TFinderSettings &F, bool Read) {
  const std::initializer_list<TSectionKey> keys = {
      KeyI(u"Width", F.Width), KeyI(u"Height", F.Height), KeyI(u"Left", F.Left), KeyI(u"Top", F.Top),
      KeyI(u"Folder List height", F.FolderListHeight), KeyI(u"Message List height", F.MessageListHeight),
      KeyT(u"Scopes", F.Scopes), KeyI(u"Mode", F.Mode), KeyI(u"Scope", F.Scope)};
  Read ? ReadSectionKeys(S, keys) : WriteSectionKeys(S, keys);
}

void DigitalKeysLayoutKeys(TConfigStorageIni &S, TDigitalKeysSettings &D, bool Read) {
  const std::initializer_list<TSectionKey> keys = {
      KeyI(u"Log Left", D.LogLeft),   KeyI(u"Log Top", D.LogTop),   KeyI(u"Log Width", D.LogWidth),
      KeyI(u"Log Height", D.LogHeight), KeyI(u"Keys Left", D.KeysLeft), KeyI(u"Keys Top", D.KeysTop),
      KeyI(u"Keys Width", D.KeysWidth), KeyI(u"Keys Height", D.KeysHeight)};
  Read ? ReadSectionKeys(S, keys) : WriteSectionKeys(S, keys);
}

void SourceViewerLayoutKeys(TConfigStorageIni &S, TSourceViewerSettings &V, bool Read) {
  const std::initializer_list<TSectionKey> keys = {KeyI(u"Left", V.Left), KeyI(u"Top", V.Top),
                                                   KeyI(u"Width", V.Width), KeyI(u"Height", V.Height),
                                                   KeyB(u"Zoomed", V.Zoomed)};
  Read ? ReadSectionKeys(S, keys) : WriteSectionKeys(S, keys);
}

void FontKeys(TConfigStorageIni &S, TFontSetting &F, const char16_t *Size, const char16_t *Charset,
              const char16_t *Color, const char16_t *Style, bool Read) {
  std::vector<TSectionKey> keys = {KeyT(u"Font", F.Font), KeyI(Size, F.Size)};
  if (Charset) keys.push_back(KeyI(Charset, F.Charset));
  if (Color) keys.push_back(KeyI(Color, F.Color));
  if (Style) keys.push_back(KeyI(Style, F.Style));
  for (const TSectionKey &k : keys) Read ? ReadSectionKeys(S, {k}) : WriteSectionKeys(S, {k});
}

void ReadIntList(TConfigStorageIni &S, std::vector<std::int32_t> &List) {
  List.clear();
  const int count = std::clamp(S.ReadInteger(u"Count", 0), 0, kMaxStoredCount);
  for (int n = 1; n <= count; ++n) List.push_back(S.ReadInteger(NumberedKey(u"#", n), 0));
}

void WriteIntList(TConfigStorageIni &S, std::vector<std::int32_t> &List) {
  if (List.size() > kMaxKeyWindowEntries) List.resize(kMaxKeyWindowEntries);
  S.WriteInteger(u"Count", static_cast<std::int32_t>(List.size()));
  for (std::size_t n = 0; n < List.size(); ++n) S.WriteInteger(NumberedKey(u"#", static_cast<int>(n + 1)), List[n]);
}

// CR LF in memory, ":" in the file.
std::u16string FieldsFromFile(const std::u16string &S) {
  std::u16string out;
  for (char16_t c : S) {
    if (c == u':')
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

std::u16string FieldsToFile(const std::u16string &S) {
  std::u16string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'\r' && i + 1 < S.size() && S[i + 1] == u'\n') {
      out += u':';
      ++i;
    } else if (S[i] == u'\r' || S[i] == u'\n') {
      out += u':';
    } else {
      out += S[i];
    }
  }
  return out;
}

std::vector<std::u16string> Lines(const std::u16string &S) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at <= S.size()) {
    std::size_t end = S.find(u"\r\n", at);
    if (end == std::u16string::npos) end = S.size();
    out.push_back(S.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

std::unique_ptr<TDataContainer> NewProfile(const std::u16string &Name) {
  auto p = std::make_unique<TDataContainer>();
  p->SetWStr(1, Name);
  p->SetWStr(2, kDefaultHeaderFields);
  p->SetBool(3, true);
  p->SetInt(4, 0);
  p->SetInt(5, 0);
  p->SetBool(6, false);
  p->SetBool(7, false);
  p->SetInt(8, 100);
  p->SetInt(9, -1);
  return p;
}

struct TProfileKey {
  const char16_t *Key;
  int Id;
  bool Boolean;
};
constexpr TProfileKey kProfileKeys[] = {{u"Header", 3, true},        {u"AttahmentPane", 4, false},
                                        {u"AttPaneAlign", 5, false}, {u"AttSmallImages", 6, true},
                                        {u"ShowSize", 7, true},      {u"AttPaneWidth", 8, false},
                                        {u"AttachCommand", 9, false}};

}  // namespace

// ---- the main window ----

std::array<std::uint8_t, kWindowLayoutSize> TWindowLayout::ToBytes() const {
  std::array<std::uint8_t, kWindowLayoutSize> out{};
  Put32(out.data(), Sign);
  for (std::size_t r = 0; r < CRects.size(); ++r) {
    std::uint8_t *p = out.data() + 4 + r * 16;
    Put32(p, static_cast<std::uint32_t>(CRects[r].Left));
    Put32(p + 4, static_cast<std::uint32_t>(CRects[r].Top));
    Put32(p + 8, static_cast<std::uint32_t>(CRects[r].Right));
    Put32(p + 12, static_cast<std::uint32_t>(CRects[r].Bottom));
  }
  return out;
}

bool TWindowLayout::FromBytes(const std::uint8_t *Data, std::size_t Size) {
  if (!Data || Size != kWindowLayoutSize || Get32(Data) != kWindowLayoutSign) return false;
  Sign = kWindowLayoutSign;
  for (std::size_t r = 0; r < CRects.size(); ++r) {
    const std::uint8_t *p = Data + 4 + r * 16;
    CRects[r] = {static_cast<std::int32_t>(Get32(p)), static_cast<std::int32_t>(Get32(p + 4)),
                 static_cast<std::int32_t>(Get32(p + 8)), static_cast<std::int32_t>(Get32(p + 12))};
  }
  return true;
}

bool TMainWindowConfig::ShowTask() const { return WorkplaceSettings().TaskBarShow; }

TMainWindowConfig &MainWindowConfig() { return Values().Main; }
TViewSections &ViewSections() { return Values().View; }
std::vector<std::unique_ptr<TDataContainer>> &ViewerHeaderProfiles() { return Values().Profiles; }
std::vector<THotkeyItemConfig> &HotkeyConfigList() { return Values().Hotkeys; }

void ResetWindowLayout() {
  Values().Main = TMainWindowConfig();
  Values().View = TViewSections();
  Values().Profiles.clear();
  Values().Hotkeys.clear();
}

std::u16string ScreenResolutionName(const TScreenMetrics &Screen) {
  std::string s = "res" + std::to_string(Screen.Width) + "x" + std::to_string(Screen.Height) + " dpi" +
                  std::to_string(Screen.DpiX) + "x" + std::to_string(Screen.DpiY);
  return std::u16string(s.begin(), s.end());
}

// ---- layout sections ----

void StoreWindowLayout(TConfigStorageIni &S, const std::u16string &Name) {
  TMainWindowConfig &M = MainWindowConfig();
  TViewSections &V = ViewSections();
  TWorkplaceSettings &W = WorkplaceSettings();
  const TScreenMetrics screen = SettingsSectionServices().CurrentScreen();
  S.SetSection(u"General", Name);
  S.WriteInteger(u"Screen width", screen.Width);
  S.WriteInteger(u"Screen height", screen.Height);
  S.WriteInteger(u"Screen DPI X", screen.DpiX);
  S.WriteInteger(u"Screen DPI Y", screen.DpiY);
  NumberedInts(S, u"Folder Header #", V.Log.FolderHeader.data(), 1, 4, false);
  WriteSectionKeys(S, {KeyI(u"Log width", V.Log.LogWidth), KeyI(u"Log height", V.Log.LogHeight),
                       KeyI(u"Log Top", V.Log.LogTop), KeyI(u"Log Left", V.Log.LogLeft),
                       KeyB(u"Log Maximized", V.Log.LogMaximized), KeyI(u"RAS Task Height", M.RasTaskHeight),
                       KeyI(u"RAS Detail Height", M.RASDetailHeight), KeyI(u"Split mode", M.SplitMode),
                       KeyB(u"Zoomed", M.ShowMax), KeyI(u"Top", M.Y), KeyI(u"Left", M.X), KeyI(u"Height", M.Height),
                       KeyI(u"Width", M.Width)});
  const auto block = M.Layout.ToBytes();
  S.WriteBinaryData(u"Panel layout", block.data(), kWindowLayoutSize);
  S.WriteInteger(u"Attachments panel", M.AttachWidth);
  S.WriteBinaryData(u"CC Columns", W.CCColumns.data(), static_cast<int>(W.CCColumns.size()));
  S.WriteBinaryData(u"SO Columns", W.SOColumns.data(), static_cast<int>(W.SOColumns.size()));
  S.SetSection(u"ImageViewer", Name);
  S.WriteInteger(u"Color", V.ImageViewerColor);
  S.SetSection(u"Editor", Name);
  StoreEditorWindowKeys(S);
  S.SetSection(u"Mail Dispatcher", Name);
  NumberedInts(S, u"Header #", V.MailDispatcher.Header.data(), 0, 11, false);
  S.SetSection(u"Source Viewer", Name);
  SourceViewerLayoutKeys(S, V.SourceViewer, false);
  S.SetSection(u"Viewer", Name);
  ViewerLayoutKeys(S, V.Viewer, false);
  S.SetSection(u"Finder", Name);
  FinderLayoutKeys(S, V.Finder, false);
  S.SetSection(u"Digital Keys", Name);
  DigitalKeysLayoutKeys(S, V.DigitalKeys, false);
  S.SetSection(u"Address selector", Name);
  S.WriteInteger(u"Separator", V.AddressSelector.Separator);
}

bool LoadWindowLayout(TConfigStorageIni &S, const std::u16string &Name) {
  TMainWindowConfig &M = MainWindowConfig();
  TViewSections &V = ViewSections();
  const TScreenMetrics screen = SettingsSectionServices().CurrentScreen();
  S.SetSection(u"General", Name);
  const int dpiX = S.ReadInteger(u"Screen DPI X", screen.DpiX);
  const int dpiY = S.ReadInteger(u"Screen DPI Y", screen.DpiY);
  const int width = S.ReadInteger(u"Screen width", Name.empty() ? screen.Width : 0);
  const int height = S.ReadInteger(u"Screen height", screen.Height);
  const bool sameDensity = dpiX == screen.DpiX && dpiY == screen.DpiY;
  const bool sameSize = width == screen.Width && height == screen.Height;
  const bool largerWithoutName = Name.empty() && width >= screen.Width && height >= screen.Height;
  if (!sameDensity || !(sameSize || largerWithoutName)) return false;

  NumberedInts(S, u"Folder Header #", V.Log.FolderHeader.data(), 1, 4, true);
  ReadSectionKeys(S, {KeyI(u"Log width", V.Log.LogWidth), KeyI(u"Log height", V.Log.LogHeight),
                      KeyI(u"Log Top", V.Log.LogTop), KeyI(u"Log Left", V.Log.LogLeft),
                      KeyB(u"Log Maximized", V.Log.LogMaximized)});
  S.SetSection(u"General");
  ReadSectionKeys(S, {KeyI(u"Log highlight", V.Log.LogHighlight), KeyI(u"InfoTab", V.Log.InfoTab)});
  S.SetSection(u"General", Name);
  ReadSectionKeys(S, {KeyI(u"RAS Detail Height", M.RASDetailHeight), KeyI(u"RAS Task Height", M.RasTaskHeight),
                      KeyB(u"Zoomed", M.ShowMax), KeyI(u"Left", M.X), KeyI(u"Top", M.Y), KeyI(u"Height", M.Height),
                      KeyI(u"Width", M.Width)});
  ReadWindowLayoutBlock(S, M.Layout);
  M.SplitMode = S.ReadInteger(u"Split mode", 0);
  M.AttachWidth = S.ReadInteger(u"Attachments panel", M.AttachWidth);
  S.SetSection(u"ImageViewer", Name);
  V.ImageViewerColor = S.ReadInteger(u"Color", V.ImageViewerColor);
  S.SetSection(u"Mail Dispatcher", Name);
  NumberedInts(S, u"Header #", V.MailDispatcher.Header.data(), 0, 11, true);
  S.SetSection(u"Source Viewer", Name);
  SourceViewerLayoutKeys(S, V.SourceViewer, true);
  S.SetSection(u"Viewer", Name);
  ViewerLayoutKeys(S, V.Viewer, true);
  S.SetSection(u"Finder", Name);
  FinderLayoutKeys(S, V.Finder, true);
  S.SetSection(u"Digital Keys", Name);
  DigitalKeysLayoutKeys(S, V.DigitalKeys, true);
  S.SetSection(u"Address selector", Name);
  V.AddressSelector.Separator = S.ReadInteger(u"Separator", V.AddressSelector.Separator);
  return true;
}

void LoadWindowLayouts(TConfigStorageIni &S) {
  if (!LoadWindowLayout(S, ScreenResolutionName(SettingsSectionServices().CurrentScreen())))
    LoadWindowLayout(S, std::u16string());
}

void StoreWindowLayouts(TConfigStorageIni &S) {
  StoreWindowLayout(S, std::u16string());
  StoreWindowLayout(S, ScreenResolutionName(SettingsSectionServices().CurrentScreen()));
}

// ---- view sections ----

namespace {

void ViewSections3(TConfigStorageIni &S, bool Read) {
  TViewSections &V = ViewSections();
  auto keys = [&](std::initializer_list<TSectionKey> K) { Read ? ReadSectionKeys(S, K) : WriteSectionKeys(S, K); };
  S.SetSection(u"Address selector");
  keys({KeyT(u"Book", V.AddressSelector.Book), KeyI(u"Sorting", V.AddressSelector.Sorting),
        KeyB(u"SortReverse", V.AddressSelector.SortReverse)});
  S.SetSection(u"Memo Viewer");
  FontKeys(S, V.MemoViewer.Font, u"Font Size", nullptr, u"Font Color", nullptr, Read);
  keys({KeyI(u"Font Charset", V.MemoViewer.Font.Charset), KeyI(u"Font Style", V.MemoViewer.Font.Style),
        KeyB(u"StayOnTop", V.MemoViewer.StayOnTop), KeyB(u"Display", V.MemoViewer.Display)});
  if (TDataContainer *colors = HeaderPaneColors()) {
    S.SetSection(u"Header Pane");
    for (int i = 0; i < 10; ++i) {
      for (auto [prefix, base] : {std::pair{u"EditorColor#", 20000}, std::pair{u"ViewerColor#", 10000}}) {
        const std::u16string key = NumberedKey(prefix, i + 1);
        if (Read)
          colors->SetInt(base + i, S.ReadInteger(key, colors->FindType(base + i) < 0 ? 0x20000000
                                                                                      : colors->GetInt(base + i)));
        else
          S.WriteInteger(key, colors->GetInt(base + i));
      }
    }
  }
  S.SetSection(u"Address viewer");
  keys({KeyB(u"On Top", V.AddressViewer.OnTop), KeyB(u"Display", V.AddressViewer.Display)});
  FontKeys(S, V.AddressViewer.Font, u"Font size", u"Font charset", u"Font color", nullptr, Read);
  S.SetSection(u"ImageViewer");
  keys({KeyI(u"Color", V.ImageViewerColor)});
}

void ViewSections4(TConfigStorageIni &S, bool Read) {
  TViewSections &V = ViewSections();
  auto keys = [&](std::initializer_list<TSectionKey> K) { Read ? ReadSectionKeys(S, K) : WriteSectionKeys(S, K); };
  S.SetSection(u"Mail Dispatcher");
  keys({KeyI(u"Header window", V.MailDispatcher.HeaderWindow), KeyB(u"Show header", V.MailDispatcher.ShowHeader),
        KeyI(u"Client Height", V.MailDispatcher.ClientHeight)});
  S.SetSection(u"Message Preview");
  if (!Read) S.WriteInteger(u"Count", 12);
  for (int n = 1; n <= 12; ++n) {
    TFontSetting &f = V.MessagePreview[static_cast<std::size_t>(n - 1)];
    keys({KeyT(NumberedKey(u"#", n, u" Font").c_str(), f.Font)});
    keys({KeyI(NumberedKey(u"#", n, u" Size").c_str(), f.Size)});
    keys({KeyI(NumberedKey(u"#", n, u" Color").c_str(), f.Color)});
    keys({KeyI(NumberedKey(u"#", n, u" Style").c_str(), f.Style)});
  }
  TSourceViewerSettings &sv = V.SourceViewer;
  S.SetSection(u"Source Viewer");
  keys({KeyT(u"FontName", sv.FontName), KeyI(u"FontSize", sv.FontSize), KeyI(u"FontCharset", sv.FontCharset),
        KeyB(u"RememberPos", sv.RememberPos)});
  NumberedInts(S, u"Color #", sv.Color.data(), 1, 11, Read);
  TViewerSettings &vw = V.Viewer;
  S.SetSection(u"Viewer");
  keys({KeyB(u"Show Digest List", vw.ShowDigestList), KeyB(u"Show Messages List", vw.ShowMessagesList),
        KeyB(u"Lock Toolbars", vw.LockToolbars), KeyI(u"Show Attachments", vw.ShowAttachments),
        KeyB(u"Show Kludges", vw.ShowKludges), KeyB(u"Show Header", vw.ShowHeader), KeyT(u"ViewModeID", vw.ViewModeID),
        KeyB(u"UsePellamHtmlViewer", vw.UsePellamHtmlViewer),
        KeyB(u"UsePellamDownloadImgRules", vw.UsePellamDownloadImgRules)});
  TFinderSettings &fd = V.Finder;
  S.SetSection(u"Finder");
  keys({KeyI(u"Show Attachments", fd.ShowAttachments), KeyB(u"Show Kludges", fd.ShowKludges),
        KeyB(u"Show Header", fd.ShowHeader), KeyB(u"Lock Toolbars", fd.LockToolbars), KeyB(u"Zoomed", fd.Zoomed),
        KeyT(u"ViewModeID", fd.ViewModeID)});
}

}  // namespace

void LoadViewSections3(TConfigStorageIni &S) { ViewSections3(S, true); }
void StoreViewSections3(TConfigStorageIni &S) { ViewSections3(S, false); }
void LoadViewSections4(TConfigStorageIni &S) { ViewSections4(S, true); }
void StoreViewSections4(TConfigStorageIni &S) { ViewSections4(S, false); }

void LoadDigitalKeysPref(TConfigStorageIni &S) {
  TDigitalKeysSettings &D = ViewSections().DigitalKeys;
  S.SetSection(u"Digital Keys");
  D.LogStayOnTop = S.ReadBool(u"Log Stay on Top", D.LogStayOnTop);
}

void LoadDigitalKeysSelected(TConfigStorageIni &S) {
  TDigitalKeysSettings &D = ViewSections().DigitalKeys;
  S.SetSection(u"Digital Keys");
  D.TopIndex = S.ReadInteger(u"Top Index", D.TopIndex);
  D.CaretIndex = S.ReadInteger(u"Caret Index", D.CaretIndex);
  S.SetSection(u"Digital Keys\\OpenA");
  ReadIntList(S, D.OpenA);
  S.SetSection(u"Digital Keys\\OpenB");
  ReadIntList(S, D.OpenB);
}

void StoreDigitalKeys(TConfigStorageIni &S) {
  TDigitalKeysSettings &D = ViewSections().DigitalKeys;
  S.SetSection(u"Digital Keys");
  S.WriteBool(u"Log Stay on Top", D.LogStayOnTop);
  S.WriteInteger(u"Top Index", D.TopIndex);
  S.WriteInteger(u"Caret Index", D.CaretIndex);
  S.SetSection(u"Digital Keys\\OpenA");
  WriteIntList(S, D.OpenA);
  S.SetSection(u"Digital Keys\\OpenB");
  WriteIntList(S, D.OpenB);
}

void LoadTicker(TConfigStorageIni &S) {
  TTickerSettings &T = ViewSections().Ticker;
  S.SetSection(u"Ticker");
  ReadSectionKeys(S, {KeyI(u"Top", T.Top), KeyI(u"Left", T.Left), KeyI(u"Width", T.Width), KeyB(u"Zoomed", T.Zoomed),
                      KeyI(u"Normal Width", T.NormalWidth), KeyI(u"TickerOptions", T.Options),
                      KeyT(u"Font", T.Font), KeyI(u"Font size", T.FontSize), KeyI(u"Font style", T.FontStyle)});
  if (T.NormalWidth >= 50) T.NormalWidth = 50;
  if (SettingsSectionServices().TickerSupported())
    T.ShowMode = S.ReadInteger(u"ShowMode", T.ShowMode);
  else
    T.ShowMode = 0;
  ReadSectionKeys(S, {KeyI(u"PerformAction", T.PerformAction), KeyB(u"Check Max Age", T.CheckMaxAge),
                      KeyB(u"Check Min Age", T.CheckMinAge), KeyI(u"Max Age Limit", T.MaxAgeLimit),
                      KeyI(u"Min Age Limit", T.MinAgeLimit), KeyI(u"Max Age Measure", T.MaxAgeMeasure),
                      KeyI(u"Min Age Measure", T.MinAgeMeasure), KeyT(u"LastViewModeID", T.LastViewModeID),
                      KeyI(u"Color", T.Color), KeyI(u"Opacity", T.Opacity)});
}

void StoreTicker(TConfigStorageIni &S) {
  TTickerSettings &T = ViewSections().Ticker;
  S.SetSection(u"Ticker");
  WriteSectionKeys(S, {KeyI(u"Top", T.Top), KeyI(u"Left", T.Left), KeyI(u"Width", T.Width), KeyB(u"Zoomed", T.Zoomed),
                       KeyI(u"Normal Width", T.NormalWidth), KeyI(u"TickerOptions", T.Options),
                       KeyT(u"Font", T.Font), KeyI(u"Font size", T.FontSize), KeyI(u"Font style", T.FontStyle),
                       KeyI(u"ShowMode", T.ShowMode), KeyI(u"PerformAction", T.PerformAction),
                       KeyB(u"Check Max Age", T.CheckMaxAge), KeyB(u"Check Min Age", T.CheckMinAge),
                       KeyI(u"Max Age Limit", T.MaxAgeLimit), KeyI(u"Min Age Limit", T.MinAgeLimit),
                       KeyI(u"Max Age Measure", T.MaxAgeMeasure), KeyI(u"Min Age Measure", T.MinAgeMeasure),
                       KeyT(u"LastViewModeID", T.LastViewModeID), KeyI(u"Color", T.Color),
                       KeyI(u"Opacity", T.Opacity)});
}

// ---- viewer header profiles ----

std::u16string ViewerContextName(int Kind) {
  switch (Kind) {
    case 0: return u"MainForm";
    case 2: return u"Finder";
    case 3: return u"Inplace";
    default: return u"FolderView";
  }
}

TDataContainer *DefaultViewerHeaderList(const std::u16string &Name) {
  auto &list = ViewerHeaderProfiles();
  for (auto &p : list)
    if (p->GetWStr(1) == Name) return p.get();
  list.push_back(NewProfile(Name));
  return list.back().get();
}

void AddHeaderToAllViewers(const std::u16string &Field) {
  const std::u16string field = TrimW(Field);
  const std::u16string upper = UpperCaseW(field);
  for (auto &p : ViewerHeaderProfiles()) {
    std::u16string fields = p->GetWStr(2);
    bool present = false;
    for (const std::u16string &line : Lines(fields))
      if (UpperCaseW(line) == upper) present = true;
    if (present) continue;
    if (!fields.empty() && fields.size() >= 2 && fields.compare(fields.size() - 2, 2, u"\r\n") != 0) fields += u"\r\n";
    p->SetWStr(2, fields + field);
  }
}

void LoadHeaderProfiles(TConfigStorageIni &S) {
  auto &list = ViewerHeaderProfiles();
  list.clear();
  S.SetSection(u"Headers");
  for (const char16_t *context : {u"Inplace", u"MainForm", u"Finder", u"FolderView"}) {
    auto p = NewProfile(context);
    const std::u16string prefix = std::u16string(context) + u".";
    for (const TProfileKey &k : kProfileKeys) {
      if (k.Boolean)
        p->SetBool(k.Id, S.ReadBool(prefix + k.Key, p->GetBool(k.Id)));
      else
        p->SetInt(k.Id, S.ReadInteger(prefix + k.Key, p->GetInt(k.Id)));
    }
    p->SetWStr(2, FieldsFromFile(S.ReadNonPathString(context, FieldsToFile(kDefaultHeaderFields))));
    list.push_back(std::move(p));
  }
}

void StoreHeaderProfiles(TConfigStorageIni &S) {
  auto &list = ViewerHeaderProfiles();
  if (list.empty()) return;
  S.SetSection(u"Headers");
  for (auto &p : list) {
    const std::u16string name = p->GetWStr(1);
    S.WriteNonPathString(name, FieldsToFile(p->GetWStr(2)));
    for (const TProfileKey &k : kProfileKeys) {
      if (k.Boolean)
        S.WriteBool(name + u"." + k.Key, p->GetBool(k.Id));
      else
        S.WriteInteger(name + u"." + k.Key, p->GetInt(k.Id));
    }
  }
}

// ---- hot keys ----

void LoadHotkeys(TConfigStorageIni &S) {
  auto &list = HotkeyConfigList();
  list.clear();
  S.SetSection(u"Hotkeys");
  for (int id : kHotkeyIds) {
    const std::string name = std::to_string(id);
    const std::int32_t key = S.ReadInteger(std::u16string(name.begin(), name.end()), -1);
    if (key > 0) list.push_back({id, static_cast<std::uint16_t>(key)});
  }
}

void StoreHotkeys(TConfigStorageIni &S) {
  S.SetSection(u"Hotkeys");
  for (const THotkeyItemConfig &item : HotkeyConfigList()) {
    const std::string name = std::to_string(item.Id);
    S.WriteInteger(std::u16string(name.begin(), name.end()), item.Key);
  }
}

void ApplyHotkeyConfig() {
  auto &services = SettingsSectionServices();
  for (const THotkeyState &hotkey : services.Hotkeys())
    for (const THotkeyItemConfig &item : HotkeyConfigList())
      if (item.Id == hotkey.Id) {
        services.SetHotkey(hotkey.Id, item.Key);
        break;
      }
}

void CaptureHotkeyConfig() {
  auto &list = HotkeyConfigList();
  for (const THotkeyState &hotkey : SettingsSectionServices().Hotkeys()) {
    auto it = std::find_if(list.begin(), list.end(), [&](const THotkeyItemConfig &i) { return i.Id == hotkey.Id; });
    if (it == list.end()) {
      list.push_back({hotkey.Id, hotkey.Key});
    } else {
      it->Key = hotkey.Key;
    }
  }
}
