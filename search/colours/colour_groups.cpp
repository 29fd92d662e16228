/*
 * Keeps the colour groups of the message list, works out their colours, fonts and row heights, and
 * reads and writes them in the colours file. A group stores a marker for each colour that was not
 * chosen and resolves it on reading, while fonts and heights are computed on first use and kept
 * until ResetData. The groups in use live in one shared state whose list holds the default group
 * at index 0 and is created on first access. Loading or replacing builds a new list aside, swaps
 * it in and raises a generation number, by which callers such as the folder tree notice that their
 * copies are stale.
 */
#include "search/colours/colour_groups.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "config/ini_files.h"
#include "config/other_config_items.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "widgets/treeview/draw_helpers.h"

// The handle is put in upper case first, so handles that differ only in case give the same
// identifier.
std::uint32_t ColorGroupID(const std::u16string &Handle) { return Crc32OfAnsi(Utf16ToUtf8(UpperCaseW(Handle))); }

// The same checksum over the ANSI bytes. It differs from ColorGroupID once the handle has letters
// beyond ASCII, and ItemIndex accepts either of the two.
std::uint32_t ColorGroupAnsiID(const std::u16string &Handle) {
  return Crc32OfAnsi(UnicodeToCodePage(UpperCaseW(Handle), LegacyAnsiCodePage()));
}

// ---- TColorGroup ----

TColorGroup::TColorGroup() { Clear(); }

void TColorGroup::Clear() {
  ResetData();
  fName.clear();
  // The handle "<>" marks the default group. Going through SetHandle sets both checksums with it.
  SetHandle(u"<>");
  fFontSize = 100;
  fFontName.clear();
  fChangeFont = fChangeFontSize = false;
  for (int s = 0; s < kColorGroupStates; ++s) {
    fColors[s] = TStateColors();
    // Bold is the default of the three unread states; GetStyle reads only the Normal and Unread
    // entries.
    fColors[s].Style = (s == cgiNormal || s == cgiSelected || s == cgiNASelected) ? 0 : std::uint8_t(cfsBold);
  }
  for (TSingleColFontData &r : fSingleFonts) r = TSingleColFontData();
}

void TColorGroup::Assign(const TColorGroup &Other) {
  Clear();
  fName = Other.fName;
  fHandle = Other.fHandle;
  fCRC = Other.fCRC;
  fAnsiCRC = Other.fAnsiCRC;
  fColors = Other.fColors;
  for (int r = 0; r < 3; ++r) {
    fSingleFonts[r] = Other.fSingleFonts[r];
    // The built font is not taken over: GetFontHeight builds it again for this group when it is
    // next asked.
    fSingleFonts[r].Font.reset();
  }
  fChangeFont = Other.fChangeFont;
  fChangeFontSize = Other.fChangeFontSize;
  fFontSize = Other.fFontSize;
  fFontName = Other.fFontName;
  fSummaryRows = Other.fSummaryRows;
  ResetData();
}

// Has to run after a change to the list's font or to a font setting, since GetFontHeight returns a
// kept height without comparing the font it is given.
void TColorGroup::ResetData() {
  fHeights.fill(0);
  for (TSingleColFontData &r : fSingleFonts) r.Font.reset();
}

std::u16string TColorGroup::Name() const { return fName.empty() ? GetLngString(910) : fName; }

// This is the text for display. WriteGroup stores RawHandle instead, so that the file keeps a
// handle that does not depend on the language.
std::u16string TColorGroup::Handle() const { return fHandle == u"<>" ? GetLngString(911) : fHandle; }

// Keeps both checksums in step with the handle. A list copies them when the group is added, so the
// handle must be set before that, as LoadColorGroups does.
void TColorGroup::SetHandle(const std::u16string &V) {
  fHandle = V;
  fCRC = ColorGroupID(V);
  fAnsiCRC = ColorGroupAnsiID(V);
}

// The marker is resolved at each call and never written back, so an unset colour keeps following
// the system colour or the state it inherits from.
TColor TColorGroup::GetColor(TCGColorID S) const {
  return fColors[S].Text == kCGDefaultColor ? GetDefColor(S) : fColors[S].Text;
}
TColor TColorGroup::GetBkColor(TCGColorID S) const {
  return fColors[S].Back == kCGDefaultColor ? GetDefBkColor(S) : fColors[S].Back;
}
TColor TColorGroup::GetSCIColor(TCGColorID S) const {
  return fColors[S].SCI == kCGDefaultColor ? GetDefSCIColor(S) : fColors[S].SCI;
}

TColor TColorGroup::GetDefColor(TCGColorID S) const {
  switch (S) {
    case cgiNormal: return clWindowText;
    // An unread state without a colour of its own takes that of its read counterpart: with Normal
    // set to red and Unread unset, Unread gives red too. The read states end in system colours, so
    // the calls cannot go round in a circle.
    case cgiUnread: return GetColor(cgiNormal);
    case cgiSelected: return clHighlightText;
    case cgiSelUnread: return GetColor(cgiSelected);
    case cgiNASelected: return clBtnText;
    case cgiNASelUnread: return GetColor(cgiNASelected);
  }
  return clWindowText;
}

TColor TColorGroup::GetDefBkColor(TCGColorID S) const {
  switch (S) {
    case cgiNormal: return clWindow;
    case cgiUnread: return GetBkColor(cgiNormal);
    case cgiSelected: return clHighlight;
    case cgiSelUnread: return GetBkColor(cgiSelected);
    case cgiNASelected: return clBtnFace;
    case cgiNASelUnread: return GetBkColor(cgiNASelected);
  }
  return clWindow;
}

TColor TColorGroup::GetDefSCIColor(TCGColorID S) const {
  switch (S) {
    case cgiNormal: return clWindowText;
    case cgiUnread: return clHotLight;
    case cgiSelected: return clHighlightText;
    // Unlike the text colour, this one is blended with the unread SCI colour, so setting that
    // colour for cgiUnread also shifts the defaults of both selected unread states.
    case cgiSelUnread: return MixColors(GetColor(cgiSelected), GetSCIColor(cgiUnread), 0.3);
    case cgiNASelected: return clBtnText;
    case cgiNASelUnread: return MixColors(GetColor(cgiNASelected), GetSCIColor(cgiUnread), 0.3);
  }
  return clWindowText;
}

namespace {
bool ReadStyleState(TCGColorID S) { return S == cgiNormal || S == cgiSelected || S == cgiNASelected; }
}  // namespace

// Six states share two styles: Normal, Selected and NASelected use the Normal entry, the unread
// ones the Unread entry. That is why ReadGroup and WriteGroup handle a style for the first two
// states only.
std::uint8_t TColorGroup::GetStyle(TCGColorID S) const {
  return fColors[ReadStyleState(S) ? cgiNormal : cgiUnread].Style;
}

// Setting the style of a selected state therefore changes the unselected one as well.
void TColorGroup::SetStyle(TCGColorID S, std::uint8_t Style) {
  fColors[ReadStyleState(S) ? cgiNormal : cgiUnread].Style = Style;
}

void TColorGroup::SetSummaryRows(std::int64_t V) {
  // Clamped while still 64 bits wide, so a negative value becomes 1 instead of wrapping to a huge
  // unsigned one; 500 becomes 200.
  const auto rows = static_cast<std::uint32_t>(std::clamp<std::int64_t>(V, 1, 200));
  if (rows == fSummaryRows) return;
  fSummaryRows = rows;
  // Only the summary height depends on the number of rows; the five font heights stay valid.
  fHeights[5] = 0;
}

namespace {

// A font from the settings over the list's font: a percentage below 25 is no change.
std::optional<TCanvasFont> BuildFont(bool ChangeFont, const std::u16string &Name, bool ChangeSize, int Percent,
                                     const TCanvasFont &ListFont) {
  const bool sized = ChangeSize && Percent >= 25;
  // An asked-for font without a name counts as no font change, and a valid size still applies
  // below.
  if (ChangeFont && !Name.empty()) {
    TCanvasFont f = ListFont;
    f.Name = Name;
    if (sized) f.Size = Percent * ListFont.Size / 100;
    return f;
  }
  if (sized) {
    TCanvasFont f = ListFont;
    f.Size = Percent * ListFont.Size / 100;
    return f;
  }
  // No value means that nothing differs from the list's font; the callers then use that font
  // itself.
  return std::nullopt;
}

}  // namespace

TCanvasFont TColorGroup::GroupFont(const TCanvasFont &ListFont) const {
  return BuildFont(fChangeFont, fFontName, fChangeFontSize, fFontSize, ListFont).value_or(ListFont);
}

// Slots 0 and 1 measure the group's font, slots 2 to 4 the fonts of the three single-column rows.
// For a row this call also builds the font that GetSCFont returns, so it must come before
// GetSCFont after every ResetData.
int TColorGroup::GetFontHeight(int Index, const TCanvasFont &ListFont, TTextMeasurer &Measurer) {
  const int slot = std::clamp(Index, 0, 4);
  if (fHeights[slot] > 0) return fHeights[slot];
  int h = 0;
  if (slot >= 2) {
    TSingleColFontData &r = fSingleFonts[slot - 2];
    const bool ownName = r.ChangeFont && !r.FontName.empty();
    const bool ownSize = r.ChangeSize && r.SizePercent >= 25;
    // Name and size fall back to the group separately: a row with only its own size of 80 percent,
    // in a group that sets a font name, gets the group's name at 80 percent of the list's size.
    r.Font = BuildFont(ownName ? true : fChangeFont, ownName ? r.FontName : fFontName, ownSize ? true : fChangeFontSize,
                       ownSize ? r.SizePercent : fFontSize, ListFont);
    h = Measurer.Metrics(r.Font.value_or(ListFont)).Height;
  } else {
    h = Measurer.Metrics(GroupFont(ListFont)).Height;
  }
  fHeights[slot] = h;
  return h;
}

int TColorGroup::GetSummaryHeight(const TCanvasFont &ListFont, TTextMeasurer &Measurer) {
  if (fHeights[5] > 0) return fHeights[5];
  const int a = GetFontHeight(2, ListFont, Measurer), s = GetFontHeight(3, ListFont, Measurer),
            m = GetFontHeight(4, ListFont, Measurer);
  const int rows = static_cast<int>(fSummaryRows);
  // With all three heights 16 and two summary rows this is 24 + 2 + 16 + 2 + 32 + 8 + 2 = 86; the
  // result is never below 32.
  fHeights[5] = std::max(32, a * 15 / 10 + 2 + s + 2 + m * rows + m / 2 + 2);
  return fHeights[5];
}

// Null when the row looks like the list's font, and also while GetFontHeight has not yet built the
// font.
const TCanvasFont *TColorGroup::GetSCFont(int R) const {
  const auto &f = fSingleFonts[std::clamp(R, 0, 2)].Font;
  return f ? &*f : nullptr;
}

std::uint32_t TColorGroup::GetSCFontStyle(int R, std::uint32_t Style) const {
  const TSingleColFontData &r = fSingleFonts[std::clamp(R, 0, 2)];
  // The masked bits are taken from the row, the others from the list: Style 1 with mask 3 and row
  // style 2 gives 2.
  return (Style & ~static_cast<std::uint32_t>(r.StyleMask)) | r.Style;
}

// ---- TColorGroupList ----

TColorGroup *TColorGroupList::GetItem(int Index) const {
  // An index out of range gives null, which FindItem relies on when ItemIndex returns -1.
  return Index >= 0 && Index < Count() ? fItems[Index].Group.get() : nullptr;
}

std::u16string TColorGroupList::GetName(int Index) const {
  const TColorGroup *g = GetItem(Index);
  return g ? g->Name() : std::u16string();
}

std::uint32_t TColorGroupList::GetID(int Index) const {
  return Index >= 0 && Index < Count() ? fItems[Index].ID : 0;
}

std::u16string TColorGroupList::GetNameByID(std::uint32_t ID, const std::u16string &Default) const {
  const TColorGroup *g = FindItem(ID);
  return g ? g->Name() : Default;
}

TColorGroup *TColorGroupList::FindItem(std::uint32_t ID) const { return GetItem(ItemIndex(ID)); }

// The first entry that matches by either identifier wins, so identifiers stored from the ANSI form
// of a handle still find their group.
int TColorGroupList::ItemIndex(std::uint32_t ID) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[i].ID == ID || fItems[i].AnsiID == ID) return i;
  return -1;
}

int TColorGroupList::IndexOf(const TColorGroup *G) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[i].Group.get() == G) return i;
  return -1;
}

// The identifiers are read before the group is moved into the list and are kept beside it; lookups
// use these copies and not the group's own.
int TColorGroupList::Add(std::unique_ptr<TColorGroup> G) {
  const std::uint32_t id = G->ID(), ansi = G->AnsiID();
  fItems.push_back({id, ansi, std::move(G)});
  return Count() - 1;
}

// An index out of range is clamped to the nearest end. The result is the new number of items, not
// the position as with Add.
int TColorGroupList::Insert(int Index, std::unique_ptr<TColorGroup> G) {
  const std::uint32_t id = G->ID(), ansi = G->AnsiID();
  fItems.insert(fItems.begin() + std::clamp(Index, 0, Count()), TItem{id, ansi, std::move(G)});
  return Count();
}

// Ownership passes to the caller, and a result that is not kept destroys the group.
std::unique_ptr<TColorGroup> TColorGroupList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  std::unique_ptr<TColorGroup> g = std::move(fItems[Index].Group);
  fItems.erase(fItems.begin() + Index);
  return g;
}

void TColorGroupList::ResetData() {
  for (TItem &i : fItems) i.Group->ResetData();
}

// Orders by whichever identifier comes first in the list, so a listed one sorts before one that is
// not there; two unknown ones compare equal. Only ID counts here, not AnsiID.
int TColorGroupList::CompareCRCIndex(std::uint32_t ID1, std::uint32_t ID2) const {
  if (ID1 == ID2) return 0;
  for (const TItem &i : fItems) {
    if (i.ID == ID1) return -1;
    if (i.ID == ID2) return 1;
  }
  return 0;
}

// ---- The current groups and the file ----

namespace {

// Current is null until InitColorGroups runs and again after FinalizeColorGroups. An empty
// FontName and a FontSize of 0 mean that none was chosen.
struct TColourState {
  std::unique_ptr<TColorGroupList> Current;
  std::u16string FontName;
  int FontSize = 0;
  int FontCharset = 1;  // DEFAULT_CHARSET
  std::uint32_t Generation = 0;
};

TColourState &State() {
  static TColourState s;
  return s;
}

// Indexed by TCGColorID and joined to the key names, as in "Unread Text Color". These strings are
// part of the file format: changing one makes the settings already stored under it unreadable.
const char *const kStatePrefix[kColorGroupStates] = {"", "Unread ", "Selected ", "SelUnread ", "NASelected ",
                                                     "NASelUnread "};
const char *const kRowPrefix[3] = {"AddrInfo", "Subject", "Summary"};

std::u16string ColoursFileName() { return SettingsWorkingDir() + GetColorsIniFileName(); }

std::string HexColour(std::uint32_t V) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(V));
  return buf;
}

// Eight hexadecimal digits at most; anything else is the default marker.
std::uint32_t ReadHex(TBigIniFile &Ini, const std::string &Section, const std::string &Key,
                      std::uint32_t Default = kCGDefaultColor) {
  const std::string s = Ini.ReadStringA(Section, Key, std::string());
  if (s.empty() || s.size() > 8) return Default;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // The whole string must be used up: "12G" parses as far as the G and still gives Default.
  if (ec != std::errc() || end != s.data() + s.size()) return Default;
  // WriteGroup writes eight F digits for an unset colour, and here they turn back into the
  // caller's default.
  return v == 0xFFFFFFFFu ? Default : v;
}

// Expects a freshly made group: row settings missing from the file keep the values that G already
// has.
void ReadGroup(TBigIniFile &Ini, const std::string &Sec, int N, TColorGroup &G) {
  G.SetName(Ini.ReadUTF8String(Sec, "Name", u"Group " + Utf8ToUtf16(std::to_string(N))));
  G.SetHandle(Ini.ReadUTF8String(Sec, "Handle", std::u16string()));
  G.SetChangeFont(Ini.ReadInteger(Sec, "UseCustomFont", 0) != 0);
  G.SetFontName(Ini.ReadUTF8String(Sec, "CustomFontName", std::u16string()));
  G.SetChangeFontSize(Ini.ReadInteger(Sec, "UseCustomFontSize", 0) != 0);
  G.SetFontSize(Ini.ReadInteger(Sec, "CustomFontSize", 100));
  G.SetSummaryRows(Ini.ReadInteger(Sec, "SummaryRows", 2));
  for (int s = 0; s < kColorGroupStates; ++s) {
    const std::string p = kStatePrefix[s];
    const auto id = static_cast<TCGColorID>(s);
    G.SetColor(id, ReadHex(Ini, Sec, p + "Text Color"));
    G.SetBkColor(id, ReadHex(Ini, Sec, p + "Background Color"));
    G.SetSCIColor(id, ReadHex(Ini, Sec, p + "SummaryInfo Color"));
    if (s < 2) G.SetStyle(id, static_cast<std::uint8_t>(ReadHex(Ini, Sec, p + "Text Style", 0)));
  }
  for (int r = 0; r < 3; ++r) {
    const std::string p = kRowPrefix[r];
    TSingleColFontData &row = G.Row(r);
    row.ChangeFont = Ini.ReadBool(Sec, p + "SingleCol Change Font", row.ChangeFont);
    row.FontName = Ini.ReadUTF8String(Sec, p + "SingleCol Font", row.FontName);
    row.ChangeSize = Ini.ReadBool(Sec, p + "SingleCol Change Font Size", row.ChangeSize);
    row.SizePercent = Ini.ReadInteger(Sec, p + "SingleCol Font Size", row.SizePercent);
    const std::uint32_t style = ReadHex(Ini, Sec, p + "SingleCol Text Style", 0xFFFFFFFFu);
    // All bits set stands for a missing or unreadable value, so the row keeps its default style
    // instead of getting 0.
    if (style != 0xFFFFFFFFu) row.Style = static_cast<std::uint8_t>(style);
    const std::uint32_t mask = ReadHex(Ini, Sec, p + "SingleCol Text Style Mask", 0xFFFFFFFFu);
    if (mask != 0xFFFFFFFFu) row.StyleMask = static_cast<std::uint8_t>(mask);
  }
  // The rows were changed through a reference, past the setters, so computed fonts and heights are
  // dropped here.
  G.ResetData();
}

void WriteGroup(TBigIniFile &Ini, const std::string &Sec, const TColorGroup &G) {
  Ini.WriteString(Sec, "Name", Utf16ToUtf8(G.Name()));
  Ini.WriteString(Sec, "Handle", Utf16ToUtf8(G.RawHandle()));
  Ini.WriteInteger(Sec, "UseCustomFont", G.ChangeFont() ? 1 : 0);
  Ini.WriteString(Sec, "CustomFontName", Utf16ToUtf8(G.FontName()));
  Ini.WriteInteger(Sec, "UseCustomFontSize", G.ChangeFontSize() ? 1 : 0);
  Ini.WriteInteger(Sec, "CustomFontSize", G.FontSize());
  Ini.WriteInteger(Sec, "SummaryRows", static_cast<std::int32_t>(G.SummaryRows()));
  for (int s = 0; s < kColorGroupStates; ++s) {
    const std::string p = kStatePrefix[s];
    const auto id = static_cast<TCGColorID>(s);
    auto marker = [](TColor C) { return C == kCGDefaultColor ? 0xFFFFFFFFu : C; };
    // The stored colours are written, not the resolved ones; otherwise an unset colour would be
    // frozen at the system colour of the moment.
    Ini.WriteString(Sec, p + "Text Color", HexColour(marker(G.StoredColor(id))));
    Ini.WriteString(Sec, p + "Background Color", HexColour(marker(G.StoredBkColor(id))));
    Ini.WriteString(Sec, p + "SummaryInfo Color", HexColour(marker(G.StoredSCIColor(id))));
    if (s < 2) Ini.WriteString(Sec, p + "Text Style", HexColour(G.GetStyle(id)));
  }
  for (int r = 0; r < 3; ++r) {
    const std::string p = kRowPrefix[r];
    const TSingleColFontData &row = G.Row(r);
    Ini.WriteBool(Sec, p + "SingleCol Change Font", row.ChangeFont);
    Ini.WriteString(Sec, p + "SingleCol Font", Utf16ToUtf8(row.FontName));
    Ini.WriteBool(Sec, p + "SingleCol Change Font Size", row.ChangeSize);
    Ini.WriteInteger(Sec, p + "SingleCol Font Size", row.SizePercent);
    Ini.WriteString(Sec, p + "SingleCol Text Style", HexColour(row.Style));
    Ini.WriteString(Sec, p + "SingleCol Text Style Mask", HexColour(row.StyleMask));
  }
}

// The handles of the groups sit on the lines of Main: a Count beyond them
// (a damaged or hostile file) reads nothing more.
int MainLineCount(TBigIniFile &Ini) {
  TAnsiStringList lines;
  Ini.ReadSectionValues("Main", lines);
  return lines.Count();
}

// The section of a handle: named in UTF-8, else (older files) in the ANSI code page.
std::optional<std::string> GroupSection(TBigIniFile &Ini, const std::u16string &Handle) {
  // A section counts only if its own Handle entry matches. A missing section reads as an empty
  // handle, which cannot match because LoadColorGroups has already skipped empty ones.
  for (const std::string &name : {Utf16ToUtf8(Handle), UnicodeToCodePage(Handle, LegacyAnsiCodePage())}) {
    const std::string sec = "Group #" + name;
    if (CompareTextW(Ini.ReadUTF8String(sec, "Handle", std::u16string()), Handle) == 0) return sec;
  }
  return std::nullopt;
}

// Destroys the old list with its groups, so pointers and references to them end here.
void Replace(std::unique_ptr<TColorGroupList> List) {
  State().Current = std::move(List);
  ++State().Generation;
  if (State().Current->Count() == 0) {
    // InitColorGroups does nothing while a list exists, so the empty one must go before it can
    // make a list with a default group.
    State().Current.reset();
    InitColorGroups();
  }
}

}  // namespace

TColorGroupList &CurrentColorGroups() {
  InitColorGroups();
  return *State().Current;
}

// Index 0 always exists, since an empty list never stays current.
TColorGroup &DefaultColorGroup() { return *CurrentColorGroups().GetItem(0); }

TColorGroup &FindColorGroupOrDefault(std::uint32_t ID) {
  TColorGroup *g = CurrentColorGroups().FindItem(ID);
  return g ? *g : DefaultColorGroup();
}

// An unknown identifier gives 0, the position of the default group.
int ColorGroupIndexOf(std::uint32_t ID) { return std::max(0, CurrentColorGroups().ItemIndex(ID)); }

std::uint32_t ColorGroupIDAt(int Index) { return CurrentColorGroups().GetID(Index); }

int CompareColorGroupIDs(std::uint32_t ID1, std::uint32_t ID2) {
  if (ID1 == ID2) return 0;
  // Messages store 0 for the default group, but the list holds that group under the checksum of
  // its handle, so 0 has to be ordered here, before the list is searched.
  if (ID1 == 0) return -1;
  if (ID2 == 0) return 1;
  return CurrentColorGroups().CompareCRCIndex(ID1, ID2);
}

void SortColorGroupItems(std::vector<TColorGroup *> &Items, int First, int Last) {
  // Last is inclusive, hence the + 1 below. A range that does not fit leaves the items as they
  // are.
  if (First < 0 || Last >= static_cast<int>(Items.size()) || First >= Last) return;
  std::sort(Items.begin() + First, Items.begin() + Last + 1, [](const TColorGroup *A, const TColorGroup *B) {
    // Null entries sort first, and two of them compare equal, as std::sort requires of its
    // ordering.
    if (!A || !B) return !A && B;
    return CompareTextW(A->Name(), B->Name()) < 0;
  });
}

std::uint32_t ColorGroupsGeneration() { return State().Generation; }

// May be called at any time: it acts only when there is no list, and then makes one that holds
// just the default group.
void InitColorGroups() {
  if (State().Current) return;
  State().Current = std::make_unique<TColorGroupList>();
  State().Current->Add(std::make_unique<TColorGroup>());
  ++State().Generation;
}

// Without a file name the program's own file replaces the current groups; with one, the groups of
// that file that are not yet known are added behind the current ones, and the list's font settings
// stay untouched.
void LoadColorGroups(const std::u16string &FileName) {
  const bool merging = !FileName.empty();
  try {
    TBigIniFile ini(merging ? FileName : ColoursFileName(), IsStoreEncrypted());
    TColourState &st = State();
    // Filled aside, so an exception while the groups are read leaves the current list in place.
    auto list = std::make_unique<TColorGroupList>();
    std::vector<TColorGroup *> current;  // merging: the groups that stay
    if (merging) {
      for (int i = 0; i < CurrentColorGroups().Count(); ++i) current.push_back(CurrentColorGroups().GetItem(i));
    } else {
      st.FontName = ini.ReadUTF8String("Main", "Font", st.FontName);
      st.FontSize = ini.ReadInteger("Main", "Font size", st.FontSize);
      st.FontCharset = ini.ReadInteger("Main", "Font script", st.FontCharset);
    }
    auto known = [&](std::uint32_t ID) {
      if (list->ItemIndex(ID) >= 0) return true;
      return std::any_of(current.begin(), current.end(),
                         [ID](const TColorGroup *G) { return G->ID() == ID || G->AnsiID() == ID; });
    };
    // A Count of 1000000 over a Main section of 12 lines makes at most 12 rounds.
    const int count = std::min(ini.ReadInteger("Main", "Count", 0), MainLineCount(ini));
    for (int n = 1; n <= count; ++n) {
      const std::u16string handle = ini.ReadUTF8String("Main", "Group #" + std::to_string(n), std::u16string());
      if (handle.empty()) continue;
      const std::optional<std::string> sec = GroupSection(ini, handle);
      // Tested before the group is read: the first of two equal handles wins, and when merging a
      // current group is never overwritten.
      if (!sec || known(ColorGroupID(handle))) continue;
      auto g = std::make_unique<TColorGroup>();
      ReadGroup(ini, *sec, n, *g);
      list->Add(std::move(g));
    }
    if (merging) {
      while (list->Count() > 0) CurrentColorGroups().Add(list->Delete(0));
      // The list object stays the same here, so the generation is raised by hand to make callers
      // drop their copies.
      ++st.Generation;
      return;
    }
    // The default group must end up at index 0: found at 3 it is moved to the front, found at 0 it
    // stays.
    const int def = list->ItemIndex(DefaultColorGroup().ID());
    if (def > 0) {
      list->Insert(0, list->Delete(def));
    } else if (def < 0) {
      // The file has no default group, so the current one is carried over, as a copy because
      // Replace destroys the old list.
      auto copy = std::make_unique<TColorGroup>();
      copy->Assign(DefaultColorGroup());
      list->Insert(0, std::move(copy));
    }
    Replace(std::move(list));
  } catch (const std::exception &e) {
    WriteExLog(u"colour_groups", u"LoadColorGroups", &e);
  }
}

void SaveColorGroups() {
  try {
    TBigIniFile ini(ColoursFileName(), IsStoreEncrypted());
    ini.WriteString("Main", "Font", Utf16ToUtf8(GetMsgListFontName()));
    ini.WriteInteger("Main", "Font size", State().FontSize);
    ini.WriteInteger("Main", "Font script", State().FontCharset);
    const TColorGroupList &list = CurrentColorGroups();
    ini.WriteInteger("Main", "Count", list.Count());
    // Sections of groups that have left the list are not removed; loading does not see them,
    // because it follows the handles listed in Main.
    for (int i = 0; i < list.Count(); ++i) {
      const TColorGroup &g = *list.GetItem(i);
      ini.WriteString("Main", "Group #" + std::to_string(i + 1), Utf16ToUtf8(g.RawHandle()));
      WriteGroup(ini, "Group #" + Utf16ToUtf8(g.RawHandle()), g);
    }
    ini.FlushFile();
  } catch (const std::exception &e) {
    WriteExLog(u"colour_groups", u"SaveColorGroups", &e);
  }
}

void FinalizeColorGroups() {
  State().Current.reset();
  State().FontName.clear();
  // Copies made from the released groups become stale. A later CurrentColorGroups would start
  // again with a lone default group.
  ++State().Generation;
}

// Takes ownership of the groups and saves at once. Null entries are dropped, and the first
// remaining group becomes the default one, so the caller's order matters.
void ReplaceColorGroups(std::vector<std::unique_ptr<TColorGroup>> Groups) {
  auto list = std::make_unique<TColorGroupList>();
  for (auto &g : Groups)
    if (g) list->Add(std::move(g));
  Replace(std::move(list));
  SaveColorGroups();
}

std::u16string GetMsgListFontName() { return State().FontName.empty() ? u"MS Sans Serif" : State().FontName; }
// Returns the stored name even when empty, so that a caller can tell "none chosen" from the
// substitute that GetMsgListFontName gives.
std::u16string GetMsgListOwnFontName() { return State().FontName; }
int GetMsgListFontSize() { return State().FontSize; }
int GetMsgListFontCharset() { return State().FontCharset; }
void SetMsgListFontName(const std::u16string &V) { State().FontName = V; }
// Heights already computed for the groups do not follow this by themselves; they last until
// ResetData.
void SetMsgListFontSize(int V) { State().FontSize = V; }
void SetMsgListFontCharset(int V) { State().FontCharset = V; }

// At start-up this runs before LoadColorGroups, which uses the current size as its fallback: a
// size in the file wins, and 10 remains when the file has none.
void ApplyTouchScreenFontSize() {
  if (ConfigItemHooks().TouchScreenReady()) SetMsgListFontSize(10);
}
