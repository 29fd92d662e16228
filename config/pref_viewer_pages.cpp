/*
 * Supplies the data behind the editor, message viewer, source viewer and header preference pages:
 * option bits, fonts and colours per item, sample texts and the edits in progress. A preview
 * passes through three steps: sample lines are cut into runs, each run carries a class name, and
 * the class name is mapped to an item number whose font or colour applies. Item numbers index the
 * rule table, the Fonts array and the stored settings alike, so their order must agree. Profile
 * and header colour edits work on copies, which reach the database or the global settings in
 * Store.
 */
#include "config/pref_viewer_pages.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "config/config_db.h"
#include "config/other_config_items.h"
#include "config/window_layout.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

// ---- Editor preferences ----

const std::vector<TEditorOptionBox> &EditorOptionBoxes() {
  // The number is a bit position counted across the four option bytes, and the flag marks a box
  // that shows the opposite of its bit. Only cbFreeCaret is inverted: it is ticked while bit 13 is
  // clear.
  static const std::vector<TEditorOptionBox> boxes = {
      {"cbAutoIndent", 0, false},    {"cbBSIndent", 1, false},        {"cbSmartTab", 2, false},
      {"cbAutowrap", 4, false},      {"cbWrapJustify", 5, false},     {"cbPersistentSel", 7, false},
      {"cbOverwriteSel", 8, false},  {"cbBriefCaret", 9, false},      {"cbPreserveSpaces", 10, false},
      {"cbBlockInsertCaret", 11, false}, {"cbFreeCaret", 13, true},   {"cbFindAtCaret", 16, false},
      {"cbAutoFmt", 22, false},      {"cbDotDoubleSpace", 24, false},
  };
  return boxes;
}

bool EditorOptionChecked(const std::array<std::uint8_t, 4> &Options, const TEditorOptionBox &Box) {
  // Bit 13 lies in byte 13 / 8 = 1 at position 13 % 8 = 5. Positions must stay within 0 to 31, as
  // the array has four bytes.
  const bool set = (Options[static_cast<std::size_t>(Box.Bit / 8)] >> (Box.Bit % 8)) & 1;
  return set != Box.Inverted;
}

// Mirror of EditorOptionChecked. Bits without a box keep their value, because just the one masked
// bit is changed.
void SetEditorOptionChecked(std::array<std::uint8_t, 4> &Options, const TEditorOptionBox &Box, bool Checked) {
  std::uint8_t &byte = Options[static_cast<std::size_t>(Box.Bit / 8)];
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (Box.Bit % 8));
  // For an inverted box, ticking clears the bit: true != true is false, so the else branch runs.
  if (Checked != Box.Inverted) byte = static_cast<std::uint8_t>(byte | mask);
  else byte = static_cast<std::uint8_t>(byte & ~mask);
}

// ---- viewer items ----

const TViewerItemRule &ViewerItemRule(int Item) {
  // The row number is the item number used everywhere, for instance 7 for the signature that
  // ViewerItemOfClass gives for ADDR. Moving a row would shift stored settings to another item.
  static const TViewerItemRule rules[kViewerItemCount] = {
      {u"Regular Text", true, true, true, true, kClWindowText, false},
      {u"Background", true, false, false, false, kClWindow, false},
      {u"Quoted Text  (odd)", true, true, true, true, kClWindowText, false},
      {u"Quotation Prefix  (odd)", true, true, true, false, kClWindowText, false},
      {u"HyperLinks", true, true, false, false, kViewerBlue, false},
      {u"RFC 822 Headers", true, false, true, true, kClWindowText, false},
      {u"Fixed Width Text", false, false, true, true, kClWindowText, true},
      {u"Signature Text", true, true, true, true, kClWindowText, false},
      {u"Quoted Text  (even)", true, true, true, true, kClWindowText, false},
      {u"Quotation Prefix  (even)", true, true, true, false, kClWindowText, false},
      {u"Search text", true, false, false, false, 0xFFFFFF, false},
      {u"Search background", true, false, false, false, 0x000000, false},
  };
  // A number out of range yields the first or last rule instead of reading outside the table.
  return rules[std::clamp(Item, 0, kViewerItemCount - 1)];
}

TViewerItemControls ViewerItemControlsOf(const TMsgViewerSettings &Settings, int Item) {
  TViewerItemControls c;
  // Checked before the rule is fetched, since ViewerItemRule clamps and would present a wrong
  // number as a real item. The caller gets untouched default controls.
  if (Item < 0 || Item >= kViewerItemCount) return c;
  const TViewerItemRule &r = ViewerItemRule(Item);
  const TFontDesc &f = Settings.Fonts[Item];
  c.ColourEnabled = r.Colour;
  c.StyleEnabled = r.Style;
  c.FaceEnabled = r.Face;
  c.SizeEnabled = r.Size;
  c.Colour = f.Color;
  // An item that has no colour of its own counts as showing the default, whatever its font record
  // holds.
  c.ShowsDefault = !r.Colour || f.Color == r.DefaultColour;
  // Face, size and style are filled in only where the item supports them; otherwise the control
  // keeps its initial value.
  if (r.Face) c.Face = f.Name;
  if (r.Size) c.Size = f.Size;
  if (r.Style) {
    c.Bold = f.Style & fsBold;
    c.Italic = f.Style & fsItalic;
    c.Underline = f.Style & fsUnderline;
  }
  return c;
}

TMsgViewerSettings BuiltInViewerSettings() {
  TMsgViewerSettings s;
  for (int i = 0; i < kViewerItemCount; ++i) {
    TFontDesc &f = s.Fonts[i];
    f.Name = i == 6 ? u"Courier New" : u"Arial";
    f.Size = 10;
    f.Color = ViewerItemRule(i).DefaultColour;
    // Hyperlinks (4) start underlined and RFC headers (5) bold. The casts give the branches one
    // common type.
    f.Style = i == 4 ? std::uint32_t(fsUnderline) : i == 5 ? std::uint32_t(fsBold) : 0u;
  }
  return s;
}

TMsgViewerSettings GlobalViewerSettings() {
  TMsgViewerSettings s = BuiltInViewerSettings();
  const auto &stored = ViewSections().MessagePreview;
  for (int i = 0; i < kViewerItemCount; ++i) {
    const TFontSetting &f = stored[static_cast<std::size_t>(i)];
    // An empty font name marks an item that was never stored, so the built-in font, size, colour
    // and style stay together for it.
    if (f.Font.empty()) continue;
    s.Fonts[i] = {f.Font, f.Size, static_cast<std::uint32_t>(f.Color),
                  static_cast<std::uint32_t>(f.Style) & (fsBold | fsItalic | fsUnderline)};
  }
  return s;
}

// Writes each item, colour-only ones too. Their font name matters although no page shows it: an
// item saved with an empty name reads back as the built-in one, colour included.
void SetGlobalViewerSettings(const TMsgViewerSettings &Settings) {
  auto &stored = ViewSections().MessagePreview;
  for (int i = 0; i < kViewerItemCount; ++i) {
    TFontSetting &f = stored[static_cast<std::size_t>(i)];
    const TFontDesc &d = Settings.Fonts[i];
    f.Font = d.Name;
    f.Size = d.Size;
    f.Color = static_cast<std::int32_t>(d.Color);
    f.Style = static_cast<std::int32_t>(d.Style);
  }
}

namespace {

// Folds only the letters a to z; other characters must match exactly.
bool SameTextCI(const std::u16string &A, const char16_t *B) {
  const std::u16string b(B);
  if (A.size() != b.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char16_t x = A[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int ViewerItemOfClass(const std::u16string &Class) {
  static const std::pair<const char16_t *, int> classes[] = {{u"ADDR", 7},  {u"ODD", 3},       {u"EVEN", 9},
                                                             {u"QODD", 2},  {u"QEVEN", 8},     {u"RFCHeader", 5},
                                                             {u"HR", 4}};
  for (const auto &[name, item] : classes)
    if (SameTextCI(Class, name)) return item;
  // Unknown and empty names fall back to regular text.
  return 0;
}

std::u16string PreviewCharsetName(int AnsiCodePage) {
  // Pages outside 1250 to 1258 use 1251: 1252 gives "Windows-1252", while 932 gives
  // "Windows-1251".
  const int cp = AnsiCodePage >= 1250 && AnsiCodePage <= 1258 ? AnsiCodePage : 1251;
  const std::string text = "Windows-" + std::to_string(cp);
  return std::u16string(text.begin(), text.end());
}

std::vector<std::u16string> ViewerPreviewLines(int AnsiCodePage) {
  // The national line: the characters 0xF8 ... 0xFE of the code page, kept
  // as their byte values; the preview decodes them with the declared set.
  std::u16string national;
  for (char16_t c = 0xF8; c <= 0xFE; ++c) national += c;
  std::vector<std::u16string> lines = {
      u"From: Anna Berg <anna@example.org>",
      u"To: Carl Dunn <carl@example.net>",
      u"Subject: The colours of the viewer",
      u"",
      u"Hello Carl,",
      u"",
      u"Anna wrote:",
      u"> The first level of a quotation,",
      u">> and the second level under it.",
      u"> Back at the first level.",
      u"",
      u"The pages are at https://www.example.com/colours for a look.",
      national,
      u"",
      u"-- ",
      u"Anna Berg, the signature",
  };
  // The first empty line ends the header, so the two MIME lines go in front of it. Behind it they
  // would be shown as message text.
  const auto blank = std::find(lines.begin(), lines.end(), std::u16string());
  lines.insert(blank, {u"MIME-Version: 1.0", u"Content-type: text/plain; charset=" + PreviewCharsetName(AnsiCodePage)});
  return lines;
}

std::vector<TPrefFontEntry> ProfileFontList(const std::vector<TPrefFontFamily> &Families) {
  std::vector<TPrefFontEntry> out;
  for (const TPrefFontFamily &f : Families) {
    // Prefers the shorter face name, so that the variants of a family fall together: "Arial Bold"
    // with face "Arial" is listed as "Arial". A face name of one character or none is not used.
    const bool byFace = f.FullName.size() > f.FaceName.size() && f.FaceName.size() > 1;
    out.push_back({byFace ? f.FaceName : f.FullName, f.FixedPitch});
  }
  auto before = [](const TPrefFontEntry &A, const TPrefFontEntry &B) { return A.Name < B.Name; };
  auto same = [](const TPrefFontEntry &A, const TPrefFontEntry &B) { return A.Name == B.Name; };
  // Sorting brings equal names side by side, which std::unique needs. Being stable, it keeps the
  // family that came first, and that entry's pitch flag is the one that counts.
  std::stable_sort(out.begin(), out.end(), before);
  out.erase(std::unique(out.begin(), out.end(), same), out.end());
  return out;
}

std::vector<std::u16string> ProfileFontNames(const std::vector<TPrefFontEntry> &List, bool FixedPitchOnly) {
  std::vector<std::u16string> out;
  for (const TPrefFontEntry &e : List)
    if (!FixedPitchOnly || e.FixedPitch) out.push_back(e.Name);
  return out;
}

// Returns one entry per input line, with an empty entry for a blank line, so both lists can be
// walked by the same index. Header and signature are states carried from line to line; once the
// signature has begun it lasts to the end.
std::vector<TPreviewLine> ViewerPreviewRuns(const std::vector<std::u16string> &Lines) {
  std::vector<TPreviewLine> out;
  bool inHeader = true, inSignature = false;
  for (const std::u16string &line : Lines) {
    TPreviewLine runs;
    // The blank line itself already belongs to the body.
    if (inHeader && line.empty()) inHeader = false;
    // The trailing space is part of the signature mark; a line of two bare dashes does not match.
    if (line == u"-- ") inSignature = true;
    if (inHeader) {
      runs.push_back({line, u"RFCHeader"});
    } else if (inSignature) {
      if (!line.empty()) runs.push_back({line, u"ADDR"});
    } else if (!line.empty() && line[0] == u'>') {
      // Counts the unbroken run of marks at the start. ">> and" has level 2, giving ">>" as EVEN
      // and " and" as QEVEN, while "> > and" has level 1 because the space stops the count.
      std::size_t level = 0;
      while (level < line.size() && line[level] == u'>') ++level;
      const bool odd = level % 2 == 1;
      runs.push_back({line.substr(0, level), odd ? u"ODD" : u"EVEN"});
      if (level < line.size()) runs.push_back({line.substr(level), odd ? u"QODD" : u"QEVEN"});
    } else {
      // Web addresses within the text.
      std::size_t from = 0;
      while (from < line.size()) {
        std::size_t at = line.find(u"https://", from);
        if (at == std::u16string::npos) at = line.find(u"http://", from);
        if (at == std::u16string::npos) {
          runs.push_back({line.substr(from), u""});
          break;
        }
        if (at > from) runs.push_back({line.substr(from, at - from), u""});
        std::size_t end = line.find(u' ', at);
        if (end == std::u16string::npos) end = line.size();
        runs.push_back({line.substr(at, end - at), u"HR"});
        // The space after the address is left to open the next plain run.
        from = end;
      }
    }
    out.push_back(std::move(runs));
  }
  return out;
}

// ---- Source Viewer ----

const char16_t *SourceItemCaption(int Item) {
  static const char16_t *const captions[kSourceItemCount] = {
      u"Font", u"Header fields colour", u"Header text colour", u"Plain text colour",
      u"MIME part header fields colour", u"MIME part header text colour", u"MIME preamble/postamble colour",
      u"MIME part boundary (odd) colour", u"MIME part boundary (even) colour", u"Link colour",
      u"Message-ID link colour", u"Background colour"};
  return captions[std::clamp(Item, 0, kSourceItemCount - 1)];
}

// Tries the plain names, then the hashed ones, then the message viewer's classes. Results 1 to 10
// match the rows of SourceItemCaption, but 0 does not stand for its "Font" row: it means the
// background or an unknown name.
int SourceItemOfClass(const std::u16string &Class) {
  static const char16_t *const names[] = {u"SrcBackground", u"SrcHeader",       u"SrcHeaderText", u"SrcPlainText",
                                          u"SrcMimeHeader", u"SrcMimeHeaderText", u"SrcMimeComment",
                                          u"SrcBoundaryOdd", u"SrcBoundaryEven", u"SrcLink",      u"SrcMsgIDLink"};
  for (int i = 0; i < 11; ++i)
    if (SameTextCI(Class, names[i])) return i;
  static const std::pair<std::uint32_t, int> hashes[] = {{0xE3616F4A, 9}, {0xE9C81EF2, 10}, {0xFD274FB7, 5},
                                                         {0x74AE56A7, 2}, {0x2B525E5F, 4},  {0xF00BE8CB, 1},
                                                         {0xF73F297E, 8}, {0x803819E8, 7}};
  const std::uint32_t crc = Crc32OfTextCI(Class);
  for (const auto &[h, item] : hashes)
    if (h == crc) return item;
  return ViewerItemOfClass(Class);
}

// ---- profiles ----

TViewProfilesEdit::TViewProfilesEdit() : fViewSet(GlobalViewerSettings()), fDefViewSet(fViewSet) {}
TViewProfilesEdit::~TViewProfilesEdit() = default;

// Clones the profiles, so that edits leave the database objects alone until Store. Null entries
// are skipped, which means that an index here may differ from the one in the database.
void TViewProfilesEdit::Load(TConfigDB &Db) {
  fVPs.clear();
  for (int i = 0; i < Db.ViewProfileCount(); ++i)
    if (TMsgViewerProfile *p = Db.GetViewProfile(i)) {
      auto clone = std::make_unique<TMsgViewerProfile>();
      clone->Assign(p);
      fVPs.push_back(std::move(clone));
    }
  fLoaded = true;
  // An index of -1 means that the default settings are shown, not a profile.
  fCurrent = -1;
  fViewSet = fDefViewSet;
  fViewSetChange = false;
}

// Changes only the shown settings. They reach a profile or the defaults when SaveShown runs, on
// the next ChooseProfile or Store.
void TViewProfilesEdit::EditItem(int Item, const TFontDesc &Desc) {
  if (Item < 0 || Item >= kViewerItemCount) return;
  fViewSet.Fonts[Item] = Desc;
  fViewSetChange = true;
}

bool TViewProfilesEdit::Contains(const std::vector<TMsgViewerProfile *> &L, TMsgViewerProfile *P) const {
  return std::find(L.begin(), L.end(), P) != L.end();
}

void TViewProfilesEdit::MarkChanged(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TMsgViewerProfile *p = Profile(Index);
  // Added profiles are written by Store anyway, and a changed one needs listing once; a second
  // entry would write it twice.
  if (!Contains(fAddedVP, p) && !Contains(fChangedVP, p)) fChangedVP.push_back(p);
}

// Puts pending edits where they belong, the current profile or the defaults. Without edits it does
// nothing, so merely looking at a profile does not mark it as changed.
void TViewProfilesEdit::SaveShown() {
  if (!fViewSetChange) return;
  if (fCurrent >= 0 && fCurrent < Count()) {
    Profile(fCurrent)->SetViewSettings(fViewSet);
    MarkChanged(fCurrent);
  } else {
    fDefViewSet = fViewSet;
    fDefViewSetChange = true;
  }
  fViewSetChange = false;
}

void TViewProfilesEdit::ChooseProfile(int Index) {
  // Must come before fCurrent changes, or the edits would land in the newly chosen profile.
  SaveShown();
  fCurrent = Index >= 0 && Index < Count() ? Index : -1;
  fViewSet = fCurrent >= 0 ? Profile(fCurrent)->ViewSettings() : fDefViewSet;
}

// Takes ownership and returns the new index, or -1 for null. With FromShown the profile receives
// the settings on screen, unsaved edits included; otherwise it gets the defaults as last saved.
int TViewProfilesEdit::Add(std::unique_ptr<TMsgViewerProfile> P, bool FromShown) {
  if (!P) return -1;
  // Cuts the tie to any stored item the profile was copied from, so that it counts as new.
  P->StoredID = DCS_NO_ID;
  P->Storage = nullptr;
  P->SetViewSettings(FromShown ? fViewSet : fDefViewSet);
  // Taken before the move. The pointer stays valid while fVPs grows, because the vector moves the
  // unique_ptrs and not the profiles.
  fAddedVP.push_back(P.get());
  fVPs.push_back(std::move(P));
  const int index = Count() - 1;
  if (FromShown) {
    fCurrent = index;
    // The edits now belong to the new profile. Left set, the flag would mark them as still
    // pending.
    fViewSetChange = false;
  }
  return index;
}

void TViewProfilesEdit::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TMsgViewerProfile *p = Profile(Index);
  if (Index == fCurrent) {
    // Drops the edits of the deleted profile. Otherwise ChooseProfile below would save them, with
    // fCurrent at -1, into the defaults.
    fViewSetChange = false;
    fCurrent = -1;
  } else if (fCurrent > Index) {
    // Keeps the same profile current: with 3 shown and 1 deleted, it moves to 2.
    --fCurrent;
  }
  std::unique_ptr<TMsgViewerProfile> owned = std::move(fVPs[static_cast<std::size_t>(Index)]);
  fVPs.erase(fVPs.begin() + Index);
  fChangedVP.erase(std::remove(fChangedVP.begin(), fChangedVP.end(), p), fChangedVP.end());
  // A profile added in this edit is unknown to the database and is freed when owned goes out of
  // scope. Others wait in fDeletedVP for Store.
  if (Contains(fAddedVP, p)) fAddedVP.erase(std::remove(fAddedVP.begin(), fAddedVP.end(), p), fAddedVP.end());
  else fDeletedVP.push_back(std::move(owned));
  ChooseProfile(fCurrent);
}

// The result tells only whether the database was touched; saving new default settings does not
// count. With no database, or before Load, profile changes stay pending while the defaults are
// still written.
bool TViewProfilesEdit::Store(TConfigDB *Db) {
  // Brings the last edits into the lists that are written below.
  SaveShown();
  bool changed = false;
  if (fLoaded && Db) {
    for (TMsgViewerProfile *p : fAddedVP) Db->UpdateItem(p), changed = true;
    for (TMsgViewerProfile *p : fChangedVP) Db->UpdateItem(p), changed = true;
    for (auto &p : fDeletedVP)
      if (p->StoredID != DCS_NO_ID && p->StoredID != 0) Db->RemoveItem(p.get()), changed = true;
    fAddedVP.clear();
    fChangedVP.clear();
    fDeletedVP.clear();
  }
  if (fDefViewSetChange) SetGlobalViewerSettings(fDefViewSet);
  return changed;
}

// ---- header pane colours ----

void THeaderColorsEdit::Load() {
  if (fLoaded) return;
  fLoaded = true;
  if (TDataContainer *g = HeaderPaneColors()) fWork.Assign(g);
}

std::uint32_t THeaderColorsEdit::Colour(bool Editor, int Item) {
  Load();
  // Editor and viewer colours share one container and are kept apart by their base number.
  return fWork.GetDword((Editor ? kEditorHeaderColorBase : kViewerHeaderColorBase) + Item);
}

void THeaderColorsEdit::SetColour(bool Editor, int Item, std::uint32_t C) {
  Load();
  fWork.SetDword((Editor ? kEditorHeaderColorBase : kViewerHeaderColorBase) + Item, C);
}

void THeaderColorsEdit::Store() {
  // Ensures that a Store without any earlier access writes back the loaded colours and not an
  // empty container.
  Load();
  if (TDataContainer *g = HeaderPaneColors()) g->Assign(&fWork);
}

std::uint32_t HeaderPaneDefaultColour(int) { return 0x20000000; }

// ---- Header Layout: the sample header pane ----

std::u16string SampleHeaderAddress(const std::u16string &First, const std::u16string &Family,
                                   const std::u16string &Domain) {
  std::u16string address = First + u"@" + Family + u"." + Domain;
  for (char16_t &ch : address)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return First + u" " + Family + u" <" + address + u">";
}

std::vector<TPrefHeaderSampleLine> HeaderSampleLines(TConfigDB *Db, const std::function<int(int)> &Random) {
  static const char16_t *const kFirst[] = {u"Anna", u"Brian", u"Clara", u"David", u"Emma", u"Frank"};
  static const char16_t *const kFamily[] = {u"Miller", u"Baker", u"Carter", u"Fisher", u"Turner", u"Walker"};
  static const char16_t *const kDomain[] = {u"example", u"sample", u"test", u"mail", u"post", u"office"};
  auto draw = [&](int Count) {
    // Whatever Random returns is forced into 0 to Count - 1, so it can index the name tables
    // directly.
    const int n = std::clamp(Random(Count), 0, Count - 1);
    return n;
  };
  auto addresses = [&](int Most) {
    // Gives 1 to Most addresses; with Most at 1, as for From, exactly one.
    const int count = 1 + draw(Most);
    std::u16string out;
    for (int i = 0; i < count; ++i) {
      if (i) out += u", ";
      out += SampleHeaderAddress(kFirst[draw(6)], kFamily[draw(6)], kDomain[draw(6)]);
    }
    return out;
  };
  // Prefers the display name kept in the database. Without a database, a matching header or a
  // name, the field name itself is shown.
  auto label = [&](const std::string &Field) {
    if (Db)
      if (TRFCHeader *h = Db->FindRFCHeader(Field)) {
        const std::u16string shown = h->GetWStr(TRFCHeader::rhDisplayName);
        if (!shown.empty()) return shown;
      }
    return Utf8ToUtf16(Field);
  };
  std::vector<TPrefHeaderSampleLine> lines;
  for (const auto &[field, most] : std::initializer_list<std::pair<const char *, int>>{
           {"To", 5}, {"From", 1}, {"Reply-to", 1}, {"CC", 5}, {"BCC", 5}})
    lines.push_back({field, label(field), addresses(most), true});
  for (const char *field : {"Subject", "Comments"}) {
    const std::u16string l = label(field);
    lines.push_back({field, l, FormatW(GetLngString(draw(2) == 0 ? 2460 : 2461), {l})});
  }
  return lines;
}

// The boundary classes alternate in the order of the lines: odd, even, then odd for the closing
// one. Empty entries are the blank lines that separate headers from bodies.
std::vector<TPreviewLine> SourcePreviewRuns() {
  auto field = [](const char16_t *Name, const char16_t *Text, bool Mime) {
    return TPreviewLine{{Name, Mime ? u"SrcMimeHeader" : u"SrcHeader"},
                        {Text, Mime ? u"SrcMimeHeaderText" : u"SrcHeaderText"}};
  };
  return {
      field(u"From:", u" Anna Berg <anna@example.org>", false),
      {{u"Message-ID:", u"SrcHeader"}, {u" ", u"SrcHeaderText"}, {u"<1@example.org>", u"SrcMsgIDLink"}},
      field(u"MIME-Version:", u" 1.0", false),
      field(u"Content-Type:", u" multipart/mixed; boundary=\"b1\"", false),
      {},
      {{u"A preamble.", u"SrcMimeComment"}},
      {{u"--b1", u"SrcBoundaryOdd"}},
      field(u"Content-Type:", u" text/plain", true),
      {},
      {{u"The text, ", u"SrcPlainText"}, {u"https://www.example.com/", u"SrcLink"}},
      {{u"--b1", u"SrcBoundaryEven"}},
      field(u"Content-Type:", u" text/html", true),
      {},
      {{u"<p>The second part.</p>", u"SrcPlainText"}},
      {{u"--b1--", u"SrcBoundaryOdd"}},
  };
}

int SourceColourOfClass(const std::u16string &Class) {
  // Text without a class has no colour of its own, reported as -1 to keep it apart from item 0.
  if (Class.empty()) return -1;
  const int item = SourceItemOfClass(Class);
  // Item 0, the background or an unknown class, is returned as it is and never passed to
  // SourceItemColour.
  return item == 0 ? 0 : SourceItemColour(item);
}
