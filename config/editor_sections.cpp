/*
 * Keeps the editor, colour, hint, image download, analysis and LDAP search settings in one
 * process-wide store, with a separate list of charset translation tables, and moves both between
 * memory and a TConfigStorageIni. The load functions write straight into that shared state, which
 * callers reach through the accessor functions, and the store functions write it back. The storage
 * object has a current section, so keys go wherever the last SetSection call pointed; some
 * functions select it themselves and others rely on their caller. Translation tables take a second
 * step: LoadXltSections fills the list, and LoadXlatTables then passes it to the registry.
 */
#include "config/editor_sections.h"

#include <algorithm>

#include "config/section_keys.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"

namespace {

// Byte length of the forward and the reverse table. The read buffers, the size check before
// copying and the written blocks all depend on this one value, so they have to change together.
constexpr int kTableSize = 256;
// No settings file names more tables or entries than this; a larger count is damage.
constexpr int kMaxListEntries = 4096;

// Groups the settings so that ResetEditorSections can restore every default with one assignment.
// The translation tables live outside it and are cleared separately.
struct TEditorSectionValues {
  TEditorSettings Editor;
  TEditorColors Colors;
  THintSettings Hints;
  TDownloadImgSettings DownloadImg;
  TAnalyzeSettings Analyze;
  TLdapSearchSettings Ldap;
};

// Built on first use and never deleted, so code that runs during static destruction can still
// reach the settings. Only the construction is guarded by the language; reads and writes of the
// fields take no lock.
TEditorSectionValues &Values() {
  static auto *v = new TEditorSectionValues;
  return *v;
}

// Expects the caller to have selected the "Editor" section. It also reads the window and pane
// placement keys, which StoreEditorSections leaves out and StoreEditorWindowKeys writes.
void ReadEditorKeys(TConfigStorageIni &S, TEditorSettings &E) {
  ReadSectionKeys(S, {KeyT(u"Headers", E.Headers), KeyB(u"Empty Subject Warning", E.EmptySubjectWarning),
                      KeyB(u"Autospell", E.Autospell), KeyB(u"SpellCheckComplete", E.SpellCheckComplete),
                      KeyB(u"HTMLTool", E.HTMLTool),
                      KeyB(u"Insert textual smiles to html messages", E.InsertTextualSmiles),
                      KeyT(u"Languages", E.Languages), KeyI(u"Format", E.Format),
                      KeyI(u"Preference Index", E.PreferenceIndex),
                      KeyI(u"Account options Index", E.AccountOptionsIndex)});
  // The older misspelt key stands in for the newer one where that is missing.
  E.ReplyHtml = S.ReadBool(u"ReplyHtml", S.ReadBool(u"ReplayHtml", E.ReplyHtml));
  ReadSectionKeys(
      S, {KeyB(u"SaveHtmlWithDefFont", E.SaveHtmlWithDefFont), KeyI(u"HTMLReplayBoxWidth", E.HTMLReplayBoxWidth),
          KeyI(u"HTMLReplayBoxColor", E.HTMLReplayBoxColor), KeyI(u"Left", E.Left), KeyI(u"Top", E.Top),
          KeyI(u"Height", E.Height), KeyI(u"Width", E.Width), KeyB(u"Maximized", E.Maximized),
          KeyI(u"Attachments panel", E.AttachmentsPanel), KeyB(u"Confirm receipt", E.ConfirmReceipt),
          KeyI(u"OrgTextHeight", E.OrgTextHeight), KeyI(u"LastSpellDicIndex", E.LastSpellDicIndex),
          KeyI(u"LastSpellDlgPosX", E.LastSpellDlgPosX), KeyI(u"LastSpellDlgPosY", E.LastSpellDlgPosY),
          // Written as a path by the layout store; read from its plain line.
          KeyT(u"LastSpellAddDic", E.LastSpellAddDic), KeyB(u"Show original text", E.ShowOriginalText),
          KeyB(u"Lock Toolbars", E.LockToolbars), KeyI(u"Original Height", E.OriginalHeight),
          KeyI(u"ShiftF2", E.ShiftF2), KeyI(u"F2", E.F2), KeyI(u"CtrlEnter", E.CtrlEnter),
          KeyT(u"AttPane Dock", E.AttPaneDock), KeyI(u"AttPane DockPos", E.AttPaneDockPos),
          KeyI(u"AttPane DockRow", E.AttPaneDockRow), KeyI(u"AttPane DockSize", E.AttPaneDockSize),
          KeyI(u"AttPane FloatTop", E.AttPaneFloatTop), KeyI(u"AttPane FloatLeft", E.AttPaneFloatLeft),
          KeyI(u"AttPane FloatWidth", E.AttPaneFloatWidth), KeyI(u"AttPane FloatHeight", E.AttPaneFloatHeight)});
  // The length comes from the array itself, here and in StoreEditorSections, so resizing the array
  // changes the block size on both sides at once.
  S.ReadBinaryDataFixedBlock(u"Options", E.Options.data(), static_cast<int>(E.Options.size()));
  ReadSectionKeys(S, {KeyI(u"Autosave", E.Autosave),
                      KeyT(u"Font", E.Font), KeyI(u"Font Size", E.FontSize),
                      KeyI(u"Font Charset", E.FontCharset)});
}

// Lets the integer keys work on unsigned colours. The result is a reference to the same storage,
// so a value read through it lands in the colour itself. The bits stay as they are: 0xFF000000 is
// seen as -16777216 and turns back into the same colour. Accessing an object through its signed
// counterpart is allowed by the aliasing rules.
std::int32_t &AsInt(std::uint32_t &V) { return reinterpret_cast<std::int32_t &>(V); }

// The position of a name is also the index into the Kinds array of the colours, as both style
// loops use one counter for the two. Reordering the names would attach saved styles to other kinds
// of text.
const char16_t *const kStyleKeys[4] = {u"Text", u"Quotation", u"QuotationEven", u"References"};

void ReadHints(TConfigStorageIni &S, THintSettings &H) {
  S.SetSection(u"Hints");
  ReadSectionKeys(S, {KeyT(u"LastMassAnalizeNotSelectetAccas", H.LastMassAnalizeNotSelectetAccas),
                      KeyI(u"Display Type", H.DisplayType)});
  // The two delays are read apart from the other keys because they carry bounds, 1 to 100 here and
  // 20 to 500 for the next one. WriteHints gives no bounds, so limits apply on reading only.
  H.WaitBeforeShow = S.ReadIntegerC(u"WaitBeforeShow", H.WaitBeforeShow, 1, 100);
  H.TimeBeforeHide = S.ReadIntegerC(u"TimeBeforeHide", H.TimeBeforeHide, 20, 500);
  ReadSectionKeys(S, {KeyI(u"HideDistance", H.HideDistance), KeyI(u"MaxWidth", H.MaxWidth),
                      KeyI(u"MaxHeight", H.MaxHeight), KeyB(u"AutoOpenUrl", H.AutoOpenUrl),
                      KeyI(u"OpenPart", H.OpenPart), KeyI(u"OpenWaitTime", H.OpenWaitTime),
                      KeyT(u"HtmlHintNotSelectedHints", H.HtmlHintNotSelectedHints),
                      KeyB(u"SetupButton", H.SetupButton), KeyB(u"MoveOnMouse", H.MoveOnMouse)});
}

void WriteHints(TConfigStorageIni &S, THintSettings &H) {
  S.SetSection(u"Hints");
  WriteSectionKeys(
      S, {KeyT(u"LastMassAnalizeNotSelectetAccas", H.LastMassAnalizeNotSelectetAccas),
          KeyI(u"Display Type", H.DisplayType), KeyI(u"WaitBeforeShow", H.WaitBeforeShow),
          KeyI(u"TimeBeforeHide", H.TimeBeforeHide), KeyI(u"HideDistance", H.HideDistance),
          KeyI(u"MaxWidth", H.MaxWidth), KeyI(u"MaxHeight", H.MaxHeight), KeyB(u"AutoOpenUrl", H.AutoOpenUrl),
          KeyI(u"OpenPart", H.OpenPart), KeyI(u"OpenWaitTime", H.OpenWaitTime),
          KeyT(u"HtmlHintNotSelectedHints", H.HtmlHintNotSelectedHints), KeyB(u"SetupButton", H.SetupButton),
          KeyB(u"MoveOnMouse", H.MoveOnMouse)});
}

// One key list serves both directions, so a key added here is both loaded and saved. The entries
// refer to the fields of D, which is how reading fills them.
void DownloadImgKeys(TConfigStorageIni &S, TDownloadImgSettings &D, bool Read) {
  S.SetSection(u"DownloadImg");
  const std::initializer_list<TSectionKey> keys = {
      KeyI(u"DowloadImgTotalSize", D.DowloadImgTotalSize),
      KeyI(u"DowloadImgLiveTime", D.DowloadImgLiveTime),
      KeyB(u"RememberCopyMoveFolder", D.RememberCopyMoveFolder),
      KeyB(u"ShowQuickReply", D.ShowQuickReply),
      KeyB(u"ShowQuickReplyMsgView", D.ShowQuickReplyMsgView),
      KeyB(u"ShowQuickReplyFinder", D.ShowQuickReplyFinder),
      KeyI(u"QuickReplyLastHeight", D.QuickReplyLastHeight),
      KeyI(u"QuickReplyLastHeightMsgView", D.QuickReplyLastHeightMsgView),
      KeyI(u"QuickReplyLastHeightFinder", D.QuickReplyLastHeightFinder)};
  Read ? ReadSectionKeys(S, keys) : WriteSectionKeys(S, keys);
}

// Works like DownloadImgKeys with a shared list, except for the hour and minute of the scheduled
// run, which are handled separately because reading them takes bounds.
void AnalyzeKeys(TConfigStorageIni &S, TAnalyzeSettings &A, bool Read) {
  S.SetSection(u"Analyze");
  const std::initializer_list<TSectionKey> keys = {
      KeyT(u"AnalyzeRootFolder", A.AnalyzeRootFolder),
      KeyT(u"AnalyzeArchiveFolder", A.AnalyzeArchiveFolder),
      KeyT(u"AnalyzeSpamFolder", A.AnalyzeSpamFolder),
      KeyT(u"AnalyzeIgnoreList", A.AnalyzeIgnoreList),
      KeyT(u"AnalyzeAccounts", A.AnalyzeAccounts),
      KeyT(u"AnalyzSendersXtvSetup", A.AnalyzSendersXtvSetup),
      KeyB(u"AnalyzeSheduler", A.AnalyzeSheduler),
      KeyB(u"AnalyzeShedulerNewMsgs", A.AnalyzeShedulerNewMsgs),
      KeyB(u"AnalyzeAutoRefilter", A.AnalyzeAutoRefilter),
      KeyB(u"AnalyzeAutoEnterToInbox", A.AnalyzeAutoEnterToInbox),
      KeyB(u"AnalyzeShedulerRunIfTimeExist", A.AnalyzeShedulerRunIfTimeExist),
      KeyI(u"Analyze_GropuMsgCount", A.AnalyzeGropuMsgCount),
      KeyI(u"AnalyzeShedulerDays", A.AnalyzeShedulerDays),
      KeyI(u"AnalyzeShedulersMsgCount", A.AnalyzeShedulersMsgCount)};
  // A new key that needs bounds has to be added to both branches by hand; a plain one goes into
  // the shared list above.
  if (Read) {
    ReadSectionKeys(S, keys);
    A.AnalyzeShedulerTimeToRunH = S.ReadIntegerC(u"AnalyzeShedulerTimeToRunH", A.AnalyzeShedulerTimeToRunH, 0, 24);
    A.AnalyzeShedulerTimeToRunM = S.ReadIntegerC(u"AnalyzeShedulerTimeToRunM", A.AnalyzeShedulerTimeToRunM, 0, 60);
  } else {
    WriteSectionKeys(S, keys);
    S.WriteInteger(u"AnalyzeShedulerTimeToRunH", A.AnalyzeShedulerTimeToRunH);
    S.WriteInteger(u"AnalyzeShedulerTimeToRunM", A.AnalyzeShedulerTimeToRunM);
  }
}

// The 8-bit form of the offered charsets: characters above 127 become spaces.
std::string OfferedToAscii(const std::u16string &S) {
  std::string out;
  out.reserve(S.size());
  for (char16_t c : S) out += c < 128 ? static_cast<char>(c) : ' ';
  return out;
}

// Widens char by char, which is exact only below 128. Where char is signed, a byte such as 0xE9
// would become 0xFFE9, so the input has to be plain ASCII.
std::u16string AsciiToWide(const std::string &S) { return std::u16string(S.begin(), S.end()); }

}  // namespace

// These accessors return references into the shared store. They stay valid after
// ResetEditorSections, which assigns new values in place, but the values seen through them change.
TEditorSettings &EditorSettings() { return Values().Editor; }
TEditorColors &EditorColors() { return Values().Colors; }
THintSettings &HintSettings() { return Values().Hints; }
TDownloadImgSettings &DownloadImgSettings() { return Values().DownloadImg; }
TAnalyzeSettings &AnalyzeSettings() { return Values().Analyze; }
TLdapSearchSettings &LdapSearchSettings() { return Values().Ldap; }

// Owns the translation tables; others get raw pointers into it. Each container uses numbered
// fields: 1 section name, 2 script, 3 code page, 4 lookup text, 5 order, 6 forward table, 7
// reverse table, and 8 and 9 flags telling whether 6 and 7 were read.
std::vector<std::unique_ptr<TDataContainer>> &XlatTableList() {
  static auto *list = new std::vector<std::unique_ptr<TDataContainer>>;
  return *list;
}

// Clearing the list destroys the containers, so pointers obtained from FindXlatTable must not be
// used afterwards.
void ResetEditorSections() {
  Values() = TEditorSectionValues();
  XlatTableList().clear();
}

// Compares the whole text with field 4, the value of the section's default key, and not with the
// section name in field 1. With duplicates the first in list order wins, and no match gives null.
// The list keeps ownership, so the pointer lasts only until a reset or the next LoadXltSections.
TDataContainer *FindXlatTable(const std::u16string &Text) {
  for (auto &t : XlatTableList())
    if (t->GetWStr(4) == Text) return t.get();
  return nullptr;
}

// Passes raw pointers while ownership stays with XlatTableList. LoadXltSections does not call
// this, so it has to run after a load before the registry can take in the new tables.
void LoadXlatTables() {
  std::vector<TDataContainer *> list;
  for (auto &t : XlatTableList()) list.push_back(t.get());
  XlatTables().LoadFromDataContainers(list);
}

// Current values serve as the defaults for several reads, so what a missing key yields depends on
// what was in memory before. Call ResetEditorSections first to start from the built-in defaults.
void LoadEditorSections(TConfigStorageIni &S) {
  TEditorSettings &E = EditorSettings();
  S.SetSection(u"Editor");
  ReadEditorKeys(S, E);

  TEditorColors &C = EditorColors();
  S.SetSection(u"Editor Colors", u"Editor\\Colors");
  C.Background = static_cast<std::uint32_t>(S.ReadInteger(u"Background", static_cast<std::int32_t>(C.Background)));
  // Kinds have no background key of their own, so the common one is copied to them. This has to
  // follow the read of Background, or they would keep the earlier colour.
  for (auto &kind : C.Kinds) kind.BackColor = C.Background;
  auto &text = C.Kinds[etkText].TextColor;
  ReadSectionKeys(S, {KeyI(u"Text", AsInt(text)), KeyI(u"Selected Background", AsInt(C.SelectedBackground)),
                      KeyI(u"Selected Text", AsInt(C.SelectedText)),
                      KeyI(u"Quotation", AsInt(C.Kinds[etkQuotation].TextColor)),
                      KeyI(u"QuotationEven", AsInt(C.Kinds[etkQuotationEven].TextColor)),
                      KeyI(u"References", AsInt(C.Kinds[etkReferences].TextColor))});

  S.SetSection(u"Editor Styles");
  // A style takes one byte, hence the block length of 1, which StoreEditorSections repeats.
  for (int k = 0; k < 4; ++k) S.ReadBinaryDataFixedBlock(kStyleKeys[k], &C.Kinds[static_cast<std::size_t>(k)].Style, 1);
}

// Saves ReplyHtml under the newer key only. The background colours of the separate kinds are not
// written either, since loading derives them from Background.
void StoreEditorSections(TConfigStorageIni &S) {
  TEditorSettings &E = EditorSettings();
  S.SetSection(u"Editor");
  WriteSectionKeys(S, {KeyT(u"Headers", E.Headers), KeyB(u"Empty Subject Warning", E.EmptySubjectWarning),
                       KeyB(u"Autospell", E.Autospell), KeyB(u"SpellCheckComplete", E.SpellCheckComplete),
                       KeyB(u"HTMLTool", E.HTMLTool),
                       KeyB(u"Insert textual smiles to html messages", E.InsertTextualSmiles),
                       KeyT(u"Languages", E.Languages), KeyI(u"Format", E.Format),
                       KeyI(u"Preference Index", E.PreferenceIndex),
                       KeyI(u"Account options Index", E.AccountOptionsIndex), KeyB(u"ReplyHtml", E.ReplyHtml),
                       KeyB(u"SaveHtmlWithDefFont", E.SaveHtmlWithDefFont),
                       KeyI(u"HTMLReplayBoxWidth", E.HTMLReplayBoxWidth),
                       KeyI(u"HTMLReplayBoxColor", E.HTMLReplayBoxColor), KeyB(u"Confirm receipt", E.ConfirmReceipt),
                       KeyB(u"Show original text", E.ShowOriginalText), KeyB(u"Lock Toolbars", E.LockToolbars),
                       KeyI(u"Original Height", E.OriginalHeight), KeyI(u"ShiftF2", E.ShiftF2), KeyI(u"F2", E.F2),
                       KeyI(u"CtrlEnter", E.CtrlEnter)});
  S.WriteBinaryData(u"Options", E.Options.data(), static_cast<int>(E.Options.size()));
  WriteSectionKeys(S, {KeyI(u"Autosave", E.Autosave),
                       KeyT(u"Font", E.Font), KeyI(u"Font Size", E.FontSize),
                       KeyI(u"Font Charset", E.FontCharset)});

  TEditorColors &C = EditorColors();
  S.SetSection(u"Editor Colors", u"Editor\\Colors");
  WriteSectionKeys(S, {KeyI(u"Background", AsInt(C.Background)), KeyI(u"Text", AsInt(C.Kinds[etkText].TextColor)),
                       KeyI(u"Selected Background", AsInt(C.SelectedBackground)),
                       KeyI(u"Selected Text", AsInt(C.SelectedText)),
                       KeyI(u"Quotation", AsInt(C.Kinds[etkQuotation].TextColor)),
                       KeyI(u"QuotationEven", AsInt(C.Kinds[etkQuotationEven].TextColor)),
                       KeyI(u"References", AsInt(C.Kinds[etkReferences].TextColor))});
  S.SetSection(u"Editor Styles");
  for (int k = 0; k < 4; ++k) S.WriteBinaryData(kStyleKeys[k], &C.Kinds[static_cast<std::size_t>(k)].Style, 1);
}

// Selects no section, so the keys go to whichever one the caller made current. LoadEditorSections
// reads them back from "Editor".
void StoreEditorWindowKeys(TConfigStorageIni &S) {
  TEditorSettings &E = EditorSettings();
  WriteSectionKeys(S, {KeyI(u"Height", E.Height), KeyI(u"Width", E.Width), KeyI(u"Left", E.Left),
                       KeyI(u"Top", E.Top), KeyB(u"Maximized", E.Maximized),
                       KeyI(u"Attachments panel", E.AttachmentsPanel), KeyI(u"OrgTextHeight", E.OrgTextHeight),
                       KeyI(u"LastSpellDicIndex", E.LastSpellDicIndex),
                       KeyI(u"LastSpellDlgPosX", E.LastSpellDlgPosX), KeyI(u"LastSpellDlgPosY", E.LastSpellDlgPosY),
                       KeyP(u"LastSpellAddDic", E.LastSpellAddDic), KeyT(u"AttPane Dock", E.AttPaneDock),
                       KeyI(u"AttPane DockPos", E.AttPaneDockPos), KeyI(u"AttPane DockRow", E.AttPaneDockRow),
                       KeyI(u"AttPane DockSize", E.AttPaneDockSize), KeyI(u"AttPane FloatTop", E.AttPaneFloatTop),
                       KeyI(u"AttPane FloatLeft", E.AttPaneFloatLeft),
                       KeyI(u"AttPane FloatWidth", E.AttPaneFloatWidth),
                       KeyI(u"AttPane FloatHeight", E.AttPaneFloatHeight)});
}

// Leaves out the LDAP search settings, although StoreGlobalPrefSections saves them; they are
// loaded by LoadLdapSearch, which has a result for its caller.
void LoadGlobalPrefSections(TConfigStorageIni &S) {
  ReadHints(S, HintSettings());
  DownloadImgKeys(S, DownloadImgSettings(), true);
  AnalyzeKeys(S, AnalyzeSettings(), true);
}

void StoreGlobalPrefSections(TConfigStorageIni &S) {
  WriteHints(S, HintSettings());
  DownloadImgKeys(S, DownloadImgSettings(), false);
  AnalyzeKeys(S, AnalyzeSettings(), false);
  // StoreLdapSearch writes to the current section, and AnalyzeKeys has just left that at
  // "Analyze", so the section has to be switched before the call.
  S.SetSection(u"LDAP Search");
  StoreLdapSearch(S);
}

// Returns true when blank advanced entries were dropped, meaning that the list in memory is now
// shorter than the stored one.
bool LoadLdapSearch(TConfigStorageIni &S) {
  TLdapSearchSettings &L = LdapSearchSettings();
  S.SetSection(u"LDAP Search");
  ReadSectionKeys(S, {KeyT(u"Name", L.Name), KeyT(u"E-mail", L.EMail), KeyT(u"Org", L.Org),
                      KeyT(u"Address", L.Address), KeyT(u"Phones", L.Phones), KeyB(u"Simple Any", L.SimpleAny),
                      KeyB(u"Advanced Any", L.AdvancedAny)});
  // The count comes from the file and drives the loop below, so it is limited first: -5 becomes 0
  // and 10000 becomes 4096.
  const int count = std::clamp(S.ReadInteger(u"Advanced count", 0), 0, kMaxListEntries);
  std::vector<std::u16string> entries;
  for (int n = 0; n < count; ++n)
    entries.push_back(S.ReadNonPathString(NumberedKey(u"Advanced #", n), std::u16string()));
  for (int n = 0; n < 3; ++n) L.Columns[static_cast<std::size_t>(n)] =
      S.ReadInteger(NumberedKey(u"Column #", n), L.Columns[static_cast<std::size_t>(n)]);
  bool removed = false;
  // Runs from the end so that erasing an entry does not shift those still to be checked. The test
  // happens before the decrement, which lets the unsigned index stop at 0 without wrapping. For
  // "a", " ", "b" it looks at 2, 1 and 0, removes 1 and leaves "a", "b".
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (!TrimW(entries[i]).empty()) continue;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
  }
  // Set even when the list is empty, so a later StoreLdapSearch writes a count of 0 instead of
  // skipping the list.
  L.Advanced = std::move(entries);
  return removed;
}

// Writes to the current section, which the caller must have selected.
void StoreLdapSearch(TConfigStorageIni &S) {
  TLdapSearchSettings &L = LdapSearchSettings();
  WriteSectionKeys(S, {KeyT(u"Name", L.Name), KeyT(u"E-mail", L.EMail), KeyT(u"Org", L.Org),
                       KeyT(u"Address", L.Address), KeyT(u"Phones", L.Phones), KeyB(u"Simple Any", L.SimpleAny),
                       KeyB(u"Advanced Any", L.AdvancedAny)});
  // While no list has been set, the count and entries already in the storage are left alone. With
  // a list, the count decides how many entries a later load reads, so it must match the loop
  // below.
  if (L.Advanced) {
    S.WriteInteger(u"Advanced count", static_cast<std::int32_t>(L.Advanced->size()));
    for (std::size_t n = 0; n < L.Advanced->size(); ++n)
      S.WriteNonPathString(NumberedKey(u"Advanced #", static_cast<int>(n)), (*L.Advanced)[n]);
  }
  for (int n = 0; n < 3; ++n) S.WriteInteger(NumberedKey(u"Column #", n), L.Columns[static_cast<std::size_t>(n)]);
}

// Rebuilds the table list from the comma-separated names under "XLT", each of which has its own
// subsection. The old containers are destroyed first, so earlier pointers to them become invalid.
void LoadXltSections(TConfigStorageIni &S) {
  auto &list = XlatTableList();
  list.clear();
  S.SetSection(u"XLT");
  // The current set is the default for a missing "Displayed" key. It is widened for the read and
  // narrowed again afterwards because the storage works with UTF-16 while the charset registry
  // takes 8-bit text.
  SetOfferedCharsets(OfferedToAscii(S.ReadNonPathString(u"Displayed", AsciiToWide(GetOfferedCharsets()))));
  std::u16string names = S.ReadNonPathString(u"List", std::u16string());
  std::size_t at = 0;
  // Splits the names at commas. For "A,,B" the start goes 0, 2, 3 and then 5, which is past the
  // length of 4 and ends the loop; the empty middle name is skipped. An empty string gives one
  // empty name and stops. The limit counts tables accepted so far, not names seen.
  while (at <= names.size() && static_cast<int>(list.size()) < kMaxListEntries) {
    std::size_t end = names.find(u',', at);
    if (end == std::u16string::npos) end = names.size();
    const std::u16string name = TrimW(std::u16string_view(names).substr(at, end - at));
    // Moved on before the checks below, because their continue statements would otherwise repeat
    // the same name forever.
    at = end + 1;
    if (name.empty() || !S.SetSection(u"XLT\\" + name)) continue;
    auto table = std::make_unique<TDataContainer>();
    table->SetWStr(1, name);
    const std::int32_t script = S.ReadInteger(u"Script", 0);
    table->SetInt(2, script);
    // A missing code page is derived from the script, so the script has to be read first.
    table->SetInt(3, S.ReadInteger(u"CodePage", FontCharsetToCodePage(script)));
    const std::u16string lookup = S.ReadNonPathString(S.DefaultKeyName(), std::u16string());
    // FindXlatTable searches by this text, so a section without it is dropped and the unfinished
    // container is freed with its unique_ptr.
    if (lookup.empty()) continue;
    table->SetWStr(4, lookup);
    table->SetInt(5, S.ReadInteger(u"Order", 0));
    std::uint8_t buf[kTableSize] = {};
    // Fields 6 and 8 are set together and only after a successful read, so an absent flag means
    // there is no forward table. Fields 7 and 9 follow the same rule for the reverse one.
    if (S.ReadBinaryDataFixedBlock(u"Table", buf, kTableSize)) {
      table->SetBinaryData(6, buf, kTableSize);
      table->SetBool(8, true);
    }
    std::uint8_t back[kTableSize] = {};
    if (S.ReadBinaryDataFixedBlock(u"Reverse Table", back, kTableSize)) {
      table->SetBinaryData(7, back, kTableSize);
      table->SetBool(9, true);
    }
    list.push_back(std::move(table));
  }
}

// Writes a subsection for each table and collects the names on the way, so the "List" key can only
// be written at the end.
void StoreXltSections(TConfigStorageIni &S) {
  S.SetSection(u"XLT");
  S.WriteNonPathString(u"Displayed", AsciiToWide(GetOfferedCharsets()));
  std::u16string names;
  for (auto &t : XlatTableList()) {
    const std::u16string name = t->GetWStr(1);
    S.SetSection(u"XLT\\" + name);
    S.WriteInteger(u"Script", t->GetInt(2));
    S.WriteInteger(u"CodePage", t->GetInt(3));
    S.WriteNonPathString(S.DefaultKeyName(), t->GetWStr(4));
    // Both tables are written at their full size whether they were loaded or not.
    for (int id : {6, 7}) {
      std::uint8_t buf[kTableSize] = {};
      // Copies only when the stored size is exactly 256 bytes, which is what the buffer holds.
      // Otherwise the buffer keeps its zeros and those are written.
      if (t->GetBinaryDataSize(id) == kTableSize) t->GetBinaryData(id, buf, kTableSize);
      S.WriteBinaryData(id == 6 ? u"Table" : u"Reverse Table", buf, kTableSize);
    }
    if (!names.empty()) names += u',';
    names += name;
  }
  // The loop has moved the current section to the last table's own, so "XLT" must be selected
  // again or the list would end up in there.
  S.SetSection(u"XLT");
  S.WriteNonPathString(u"List", names);
}
