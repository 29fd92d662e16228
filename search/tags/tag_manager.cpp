/*
 * Keeps the table of known tags and the lists of tags that refer to it. TagTokens splits a tag
 * text into names, GetTagIndex turns each name into an index into fTags, and TTagList stores those
 * indexes, asking the manager for names and colour groups. Statistics are loaded at construction
 * and saved on removal, settings changes and destruction; label settings and the common font and
 * colours are read on first use. Where both locks are held, CS is taken before the tag
 * configuration lock. Before InitTagManager, TagManager() is null and texts add no tags.
 */
#include "search/tags/tag_manager.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/model_services.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/utf.h"
#include "search/colours/colour_groups.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// Stands for "no colour of its own"; kNone read from a label is turned into this before drawing.
constexpr TColor kDefault = 0x20000000u;
constexpr TColor kNone = 0x1FFFFFFFu;
// Seven days in file-time units.
constexpr std::int64_t kWeek = 6048000000000LL;
constexpr std::size_t kMenuTags = 15;

// The tag configuration lock: the loading of labels and the appending of
// entries to tag lists. Code holding it never takes the manager lock.
TPellamCriticalSection &TagConfigLock() {
  static TPellamCriticalSection CS(u"TagConfig");
  return CS;
}

std::unique_ptr<TTagManager> &Manager() {
  static std::unique_ptr<TTagManager> m;
  return m;
}

// Blanks (only U+0020 counts as the signal) trimmed with everything up to U+0020.
std::u16string TrimmedName(const std::u16string &S) {
  if (S.empty() || (S.front() != u' ' && S.back() != u' ')) return S;
  return TrimW(S);
}

// Takes the name already upper-cased, so spellings that differ only in case share one hash.
std::uint32_t NameHash(const std::u16string &Upper) { return Crc32OfUnicode(Upper, 0xFFFFFFFFu); }

TFileTime Now() { return ModelOrganizerServices().LocalNowFT(); }

// The menu order: tags with statistics first, those used within the week by
// rate, the others by uses; ties by name from Z to A.
bool MenuBefore(const TTagInfo *A, const TTagInfo *B, TFileTime WeekAgo) {
  // Tags without statistics compare equal here and are ordered by name alone.
  auto order = [WeekAgo](const TTagInfo *A, const TTagInfo *B) -> int {
    const bool sa = A->StartDate > 0, sb = B->StartDate > 0;
    if (sa != sb) return sa ? -1 : 1;
    if (!sa) return 0;
    const bool wa = A->LastDate > WeekAgo, wb = B->LastDate > WeekAgo;
    if (wa != wb) return wa ? -1 : 1;
    double ka = A->UseCount, kb = B->UseCount;
    if (wa) {
      const double da = static_cast<double>(A->LastDate - A->StartDate);
      const double db = static_cast<double>(B->LastDate - B->StartDate);
      // The rate is uses divided by the time from first to last use: 10 uses over 2 days come
      // before 12 over 6 days. A tag used once has a span of 0 and gets rate 0, which also avoids
      // the division by zero.
      ka = da > 0 ? A->UseCount / da : 0;
      kb = db > 0 ? B->UseCount / db : 0;
    }
    if (ka != kb) return ka > kb ? -1 : 1;
    return 0;
  };
  const int o = order(A, B);
  if (o != 0) return o < 0;
  return CompareTextW(A->Name, B->Name) > 0;
}

// "%.2f" with a full stop whatever the locale.
std::string FormatCount(double V) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

// A count written with a full stop or a decimal comma; -1 when unreadable.
double ParseCount(std::string S) {
  // "3,50" and "3.50" both give 3.5. Text left over after the number makes the whole count
  // unreadable.
  std::replace(S.begin(), S.end(), ',', '.');
  double v = -1;
  const auto r = std::from_chars(S.data(), S.data() + S.size(), v);
  if (r.ec != std::errc() || r.ptr != S.data() + S.size()) return -1;
  return v;
}

bool ParseFileTime(const std::string &S, TFileTime &V) {
  const auto r = std::from_chars(S.data(), S.data() + S.size(), V);
  return r.ec == std::errc() && r.ptr == S.data() + S.size() && V >= 0;
}

// The last token of S (blanks and tabs separate), taken off S; empty when none.
std::string PopToken(std::string &S) {
  const std::size_t end = S.find_last_not_of(" \t");
  if (end == std::string::npos) {
    S.clear();
    return {};
  }
  const std::size_t start = S.find_last_of(" \t", end);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  std::string t = S.substr(from, end + 1 - from);
  // The blank before the token stays on S; the next call skips it. "to do 100 200 3.00" gives
  // "3.00", "200" and "100" in turn and leaves "to do ".
  S.erase(from);
  return t;
}

}  // namespace

// ---- TTagManager ----

TTagManager::TTagManager() {
  // Slot 0 is a placeholder, so that index 0 can mean "no tag" everywhere; real tags start at 1.
  fTags.push_back(std::make_unique<TTagInfo>());
  LoadStatistics();
}

TTagManager::~TTagManager() {
  // An exception leaving a destructor would end the program, so a failed save is only logged.
  try {
    SaveStatistics();
  } catch (const std::exception &e) {
    WriteExLog(u"tag_manager", u"Destroy", &e);
  }
}

// The pointer stays usable after the lock is released: entries are held by unique_ptr and are not
// taken out of fTags, so growth of the vector moves only the owners.
TTagInfo *TTagManager::Info(std::int32_t Index) {
  std::lock_guard g(CS);
  return Index > 0 && Index < static_cast<std::int32_t>(fTags.size()) ? fTags[Index].get() : nullptr;
}

std::int32_t TTagManager::Count() {
  std::lock_guard g(CS);
  return static_cast<std::int32_t>(fTags.size());
}

// Looks the name up by the hash of its upper-cased form and appends an entry when allowed. The
// first spelling is kept: after "Work", a call with "WORK" returns the same index. A blank name
// gives 0, as does an unknown one without AutoCreate.
std::int32_t TTagManager::GetTagIndex(const std::u16string &ATag, bool AutoCreate) {
  const std::u16string name = TrimmedName(ATag);
  if (name.empty()) return 0;
  const std::u16string upper = UpperCaseW(name);
  const std::uint32_t hash = NameHash(upper);
  std::int32_t index = 0;
  {
    std::lock_guard g(CS);
    if (const auto it = fTagHash.find(hash); it != fTagHash.end()) return it->second;
    if (!AutoCreate) return 0;
    auto t = std::make_unique<TTagInfo>();
    t->Name = name;
    t->UpperName = upper;
    t->UCrc = hash;
    t->Index = index = static_cast<std::int32_t>(fTags.size());
    fTags.push_back(std::move(t));
    fTagHash[hash] = index;
    fStatModified = true;
  }
  // Called after the lock's block has ended, since UpdateMenuTags takes the lock itself and may
  // post to the main window.
  UpdateMenuTags();
  return index;
}

std::u16string TTagManager::GetTagName(std::int32_t Index) {
  std::lock_guard g(CS);
  return Index > 0 && Index < static_cast<std::int32_t>(fTags.size()) ? fTags[Index]->Name : std::u16string();
}

// Proc runs with the manager lock held, so it should be short and must not wait for a thread that
// needs the manager.
void TTagManager::EnumTags(const std::function<void(std::int32_t, const std::u16string &, double)> &Proc) {
  std::lock_guard g(CS);
  for (std::size_t i = 1; i < fTags.size(); ++i)
    if (!fTags[i]->Deleted) Proc(fTags[i]->Index, fTags[i]->Name, fTags[i]->UseCount);
}

std::vector<std::pair<std::u16string, std::int32_t>> TTagManager::GetMenuTags() {
  bool build = false;
  {
    std::lock_guard g(CS);
    build = !fHasMenu;
  }
  // The first caller builds the menu list; later calls return the stored one, which the changes to
  // tags keep current.
  if (build) UpdateMenuTags();
  std::lock_guard g(CS);
  std::vector<std::pair<std::u16string, std::int32_t>> out;
  for (const TTagInfo *t : fCurMenuTags) out.emplace_back(t->Name, t->Index);
  return out;
}

void TTagManager::NotifyTagUse(const std::vector<std::int32_t> &ATags) {
  const TFileTime now = Now();
  {
    std::lock_guard g(CS);
    for (const std::int32_t i : ATags) {
      // Index 0 and indexes outside the table are skipped. An index listed twice counts as two
      // uses.
      if (i <= 0 || i >= static_cast<std::int32_t>(fTags.size())) continue;
      TTagInfo &t = *fTags[i];
      t.UseCount += 1;
      // The first use starts the period from which MenuBefore works out the rate.
      if (t.StartDate == 0) t.StartDate = now;
      t.LastDate = now;
    }
    fStatModified = true;
  }
  UpdateMenuTags();
}

// Takes one name per line, in any case; unknown names are ignored. Saving and the menu update
// follow only when something was removed, and after both locks are released.
void TTagManager::RemoveTags(const std::u16string &ATags) {
  bool removed = false;
  {
    std::lock_guard g(CS);
    std::lock_guard c(TagConfigLock());
    std::size_t pos = 0;
    while (pos <= ATags.size()) {
      std::size_t end = ATags.find_first_of(u"\r\n", pos);
      if (end == std::u16string::npos) end = ATags.size();
      const std::u16string line = TrimW(ATags.substr(pos, end - pos));
      // Steps over one line-break character, so CR LF yields an empty line in between, which is
      // skipped.
      pos = end + 1;
      if (line.empty()) continue;
      const auto it = fTagHash.find(NameHash(UpperCaseW(line)));
      if (it == fTagHash.end()) continue;
      // The entry is only marked and its hash dropped. Indexes held by tag lists keep pointing at
      // the same name, and adding the name again creates a new entry with fresh statistics.
      fTags[it->second]->Deleted = true;
      fTagHash.erase(it);
      removed = true;
    }
    if (removed) fStatModified = true;
  }
  if (!removed) return;
  SaveStatistics();
  UpdateMenuTags();
}

// Drops the cached font, colours and label settings, so that the next drawing reads them from the
// configuration again.
void TTagManager::SettingsChanged(bool UpdateTagDisplay) {
  SaveStatistics();
  fGotDisplay = false;
  UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiColors});
  {
    std::lock_guard c(TagConfigLock());
    for (auto &t : fTags) t->GotConfig = false;
  }
  if (UpdateTagDisplay) WithMLHolders([](TMLHolders &H) { H.ResetAllMessages(); });
}

void TTagManager::LoadConfig(TTagInfo &T) {
  std::lock_guard c(TagConfigLock());
  if (T.GotConfig) return;
  // Set before the label is looked up, so a tag without a label keeps the defaults below and is
  // not searched for at each drawing.
  T.GotConfig = true;
  T.Color = T.FontColor = kDefault;
  T.UseColorGroup = T.ColorGroupOverrides = false;
  T.ColorGroupID = 0;
  TConfigDB *db = GetConfigDB();
  TTagLabel *label = db ? db->GetTagLabel(T.Name) : nullptr;
  if (!label) return;
  // An absent colour must become kDefault and not 0, because 0 is black.
  T.Color = label->HasIndex(TTagLabel::tlColor) ? label->GetDword(TTagLabel::tlColor) : kDefault;
  T.FontColor = label->HasIndex(TTagLabel::tlFontColor) ? label->FontColor() : kDefault;
  T.UseColorGroup = label->GetBool(TTagLabel::tlUseColorGroup);
  T.ColorGroupID = label->GetDword(TTagLabel::tlColorGroupID);
  T.ColorGroupOverrides = label->GetBool(TTagLabel::tlColorGroupOverrides);
}

// The group and the force flag are filled in even when the label does not use its group; only the
// return value tells whether they apply.
bool TTagManager::HasColorGroup(std::int32_t Index, std::uint32_t &AGroup, bool &Force) {
  TTagInfo *t = Info(Index);
  AGroup = 0;
  Force = false;
  if (!t) return false;
  LoadConfig(*t);
  AGroup = t->ColorGroupID;
  Force = t->ColorGroupOverrides;
  return t->UseColorGroup;
}

// True when at least one of the two colours is the tag's own; the other then comes back as
// kDefault. For an unknown index the outputs are left as they were.
bool TTagManager::HasSpecialColor(std::int32_t Index, TColor &TextColor, TColor &BKColor) {
  TTagInfo *t = Info(Index);
  if (!t) return false;
  LoadConfig(*t);
  TextColor = t->FontColor == kNone ? kDefault : t->FontColor;
  BKColor = t->Color == kNone ? kDefault : t->Color;
  return TextColor != kDefault || BKColor != kDefault;
}

void TTagManager::LoadTagDisplay() {
  if (fGotDisplay) return;
  TConfigDB *db = GetConfigDB();
  // Without a configuration the flag stays unset, so a later call tries again.
  if (!db) return;
  TConfigTagColors *c = db->TagColors();
  fBKColors[0] = c->GetDword(TConfigTagColors::tcPrimaryColor);
  fBKColors[1] = c->GetDword(TConfigTagColors::tcSecondaryColor);
  fTextColors[0] = c->GetDword(TConfigTagColors::tcPrimaryTextColor);
  fTextColors[1] = c->GetDword(TConfigTagColors::tcSecondaryTextColor);
  TCanvasFont f;
  if (c->GetBool(TConfigTagColors::tcUseFont) && !c->GetWStr(TConfigTagColors::tcFontName).empty()) {
    f.Name = c->GetWStr(TConfigTagColors::tcFontName);
    if (c->GetInt(TConfigTagColors::tcFontSize) > 0) f.Size = c->GetInt(TConfigTagColors::tcFontSize);
    f.Style = c->GetDword(TConfigTagColors::tcFontStyle) & 0x0F;
  } else {
    // The message list's own font; without one the canvas's default face.
    if (!GetMsgListOwnFontName().empty()) f.Name = GetMsgListOwnFontName();
    if (GetMsgListFontSize() > 0) f.Size = GetMsgListFontSize();
  }
  fFont = f;
  fGotDisplay = true;
}

// Idx 0 takes the primary pair and 1 the secondary one; any other value starts from the window
// colours. The tag's own colours then replace them one by one, so a tag with only a background
// keeps the text colour of the pair.
void TTagManager::GetTagColors(int Idx, std::int32_t ATagIndex, TColor &TextColor, TColor &BKColor) {
  LoadTagDisplay();
  if (Idx == 0 || Idx == 1) {
    TextColor = fTextColors[Idx];
    BKColor = fBKColors[Idx];
  } else {
    TextColor = clWindowText;
    BKColor = clWindow;
  }
  TColor t = kDefault, b = kDefault;
  if (HasSpecialColor(ATagIndex, t, b)) {
    if (t != kDefault) TextColor = t;
    if (b != kDefault) BKColor = b;
  }
}

// Prepares the canvas for one tag in a row of tags. The caller passes a negative Step for the
// first tag and hands the same variable back for the next: -1 draws with the primary colours and
// leaves 1, which draws with the secondary ones and leaves 0.
void TTagManager::SetupCanvas(TCanvas &C, std::int32_t TagIndex, int &Step, std::u16string &Tag, TColor &TextColor,
                              TColor &BKColor) {
  Tag = GetTagName(TagIndex);
  // An unknown tag changes neither the canvas nor Step, so it does not disturb the alternation.
  if (Tag.empty()) return;
  LoadTagDisplay();
  TCanvasFont font = C.Font();
  // Only the first tag sets the tag font; later ones keep the canvas's font and change its colour.
  if (Step < 0) {
    font = fFont;
    Step = 0;
  }
  GetTagColors(Step, TagIndex, TextColor, BKColor);
  Step = Step == 0 ? 1 : 0;
  font.Color = TextColor;
  C.SetFont(font);
}

TCanvasFont TTagManager::TagFont() {
  LoadTagDisplay();
  return fFont;
}

int TTagManager::MinRowHeight(TTextMeasurer &Measurer) { return Measurer.Metrics(TagFont()).Height + 2; }

// Rebuilds the menu's tags from the table and tells the main window only when the set of tags
// differs. A mere change of order among the same tags is not passed on.
void TTagManager::UpdateMenuTags() {
  std::vector<TTagInfo *> all;
  {
    // The entries are gathered under the lock and sorted after it is released.
    std::lock_guard g(CS);
    for (std::size_t i = 1; i < fTags.size(); ++i)
      if (!fTags[i]->Deleted) all.push_back(fTags[i].get());
  }
  const TFileTime weekAgo = Now() - kWeek;
  std::sort(all.begin(), all.end(), [weekAgo](const TTagInfo *A, const TTagInfo *B) {
    return MenuBefore(A, B, weekAgo);
  });
  bool changed = false;
  {
    std::lock_guard g(CS);
    if (!fHasMenu) {
      fHasMenu = true;
      changed = !all.empty();
    } else if (all.size() <= kMenuTags) {
      // With the sizes equal, finding each tag in the old list is enough to show that both hold
      // the same ones.
      changed = all.size() != fCurMenuTags.size() ||
                std::any_of(all.begin(), all.end(), [this](const TTagInfo *T) {
                  return std::find(fCurMenuTags.begin(), fCurMenuTags.end(), T) == fCurMenuTags.end();
                });
    } else {
      // Beyond 15 tags only the leading ones matter: a tag that moves into the first 15 causes an
      // update, one that moves from place 20 to 16 does not.
      changed = std::any_of(all.begin(), all.begin() + kMenuTags, [this](const TTagInfo *T) {
        return std::find(fCurMenuTags.begin(), fCurMenuTags.end(), T) == fCurMenuTags.end();
      });
    }
    if (changed) fCurMenuTags.assign(all.begin(), all.begin() + std::min(all.size(), kMenuTags));
  }
  // The main window rebuilds its tag menus.
  if (changed) MainWindowServices().PostToMainWindow(3071, 57, 0);
}

// Reads one tag per line: name, first use, last use, count. The fields are taken from the right
// because the name may contain blanks. A line that cannot be read is skipped and the others still
// load.
void TTagManager::LoadStatistics() {
  TAnsiStringList lines;
  try {
    if (!LoadAnsiStringsFromStoreFile(SettingsWorkingDir() + GetTagStatFileName(), lines)) return;
  } catch (const std::exception &e) {
    WriteExLog(u"tag_manager", u"LoadStatistics", &e);
    return;
  }
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = lines.Strings(i);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const double count = ParseCount(PopToken(line));
    if (count < 0) continue;
    TFileTime last = 0, first = 0;
    if (!ParseFileTime(PopToken(line), last) || !ParseFileTime(PopToken(line), first)) continue;
    const std::size_t end = line.find_last_not_of(" \t");
    if (end == std::string::npos) continue;
    const std::u16string name = DecodeUtf8OrAnsi(line.substr(0, end + 1));
    // Creates the entry and releases the lock before returning, so the lock is taken anew to fill
    // in the figures. A name that occurs twice keeps those of its last line.
    const std::int32_t index = GetTagIndex(name, true);
    if (index <= 0) continue;
    std::lock_guard g(CS);
    TTagInfo &t = *fTags[index];
    t.UseCount = count;
    t.StartDate = first;
    t.LastDate = last;
  }
  std::lock_guard g(CS);
  // GetTagIndex marked the statistics as changed for each new entry; without this reset, merely
  // loading would cause a save.
  fStatModified = false;
}

void TTagManager::SaveStatistics() {
  std::string text;
  {
    std::lock_guard g(CS);
    if (!fStatModified) return;
    // Deleted tags are left out, which is how a removal reaches the file. The order of the fields
    // must match what LoadStatistics takes off the end of each line.
    for (std::size_t i = 1; i < fTags.size(); ++i) {
      const TTagInfo &t = *fTags[i];
      if (t.Deleted) continue;
      if (!text.empty()) text += "\r\n";
      text += Utf16ToUtf8(t.Name) + " " + std::to_string(t.StartDate) + " " + std::to_string(t.LastDate) + " " +
              FormatCount(t.UseCount);
    }
    fStatModified = false;
  }
  TMemoryStream data(text);
  SaveStreamToStoreFile(SettingsWorkingDir() + GetTagStatFileName(), data);
}

TTagManager *TagManager() { return Manager().get(); }

void InitTagManager() {
  // A second call keeps the existing manager and its statistics.
  if (!Manager()) Manager() = std::make_unique<TTagManager>();
}

void DoneTagManager() {
  // Moved out first, so TagManager() already returns null while the destructor saves.
  std::unique_ptr<TTagManager> m = std::move(Manager());
  m.reset();
}

// ---- TTagList ----

namespace {

// Separators are skipped before a name, blanks among them, whereas EndsPlain leaves the blank out
// so that an unquoted name may contain one.
bool IsSeparator(char16_t C) { return (C >= 1 && C <= 0x20) || C == u',' || C == u';'; }
bool EndsPlain(char16_t C) { return C < 0x20 || C == u',' || C == u';'; }
int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

void AppendCode(std::u16string &Out, std::uint32_t Code) {
  if (Code > 0x10FFFF) Code = 0xFFFD;
  if (Code >= 0x10000) {
    // Beyond U+FFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    Code -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (Code >> 10));
    Out += static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
  } else {
    Out += static_cast<char16_t>(Code);
  }
}

// Reads a backslash sequence at T[Pos] (the backslash) into Out, decoded;
// Pos ends after it. A backslash at the very end is dropped.
void ReadEscape(const std::u16string &T, std::size_t &Pos, std::u16string &Out) {
  ++Pos;
  if (Pos >= T.size()) return;
  const char16_t c = T[Pos++];
  if (c == u'n' || c == u'N') {
    Out += u"\r\n";
  } else if ((c == u'x' || c == u'X') && Pos < T.size() && HexValue(T[Pos]) >= 0) {
    std::uint32_t code = 0;
    while (Pos < T.size() && HexValue(T[Pos]) >= 0) {
      // The cap keeps a long run of digits from overflowing; AppendCode turns the capped value
      // into U+FFFD.
      code = std::min<std::uint32_t>(code * 16 + static_cast<std::uint32_t>(HexValue(T[Pos])), 0x110000);
      ++Pos;
    }
    // The semicolon ends the number and is swallowed: "\x41;b" reads as "Ab", whereas "\x41b" is
    // the single code 0x41B.
    if (Pos < T.size() && T[Pos] == u';') ++Pos;
    AppendCode(Out, code);
  } else {
    // Any other character stands for itself, among them a quote, a backslash, and an x without a
    // hex digit after it.
    Out += c;
  }
}

// A quoted run from after its opening quote to its closing quote (Pos after
// it); false when the text ends first.
bool ReadQuoted(const std::u16string &T, std::size_t &Pos, std::u16string &Out) {
  while (Pos < T.size()) {
    if (T[Pos] == u'"') {
      ++Pos;
      return true;
    }
    if (T[Pos] == u'\\')
      ReadEscape(T, Pos, Out);
    else
      Out += T[Pos++];
  }
  return false;
}

}  // namespace

// Splits a tag text into names, in order and with duplicates kept. Blanks at the end of an
// unquoted name remain, so callers trim: "to do ; x" gives "to do " and "x".
std::vector<std::u16string> TagTokens(const std::u16string &T) {
  std::vector<std::u16string> out;
  std::size_t pos = 0;
  while (pos < T.size()) {
    // Zero is tested separately because IsSeparator starts at 1; EndsPlain stops at it, so without
    // this test the loop would not move on.
    if (IsSeparator(T[pos]) || T[pos] == 0) {
      ++pos;
      continue;
    }
    std::u16string token;
    bool complete = true;
    if (T[pos] == u'"') {
      ++pos;
      complete = ReadQuoted(T, pos, token);
    } else {
      while (pos < T.size() && !EndsPlain(T[pos]) && T[pos] != u'=') {
        if (T[pos] == u'\\')
          ReadEscape(T, pos, token);
        else
          token += T[pos++];
      }
    }
    // A value after the name is read past and dropped: "due=5; a" gives "due" and "a". A quoted
    // value goes through ReadQuoted so that separators inside it do not start a new name.
    if (complete && pos < T.size() && T[pos] == u'=') {
      ++pos;
      std::u16string value;
      if (pos < T.size() && T[pos] == u'"') {
        ++pos;
        ReadQuoted(T, pos, value);
      } else {
        while (pos < T.size() && !EndsPlain(T[pos])) ++pos;
      }
    }
    // A name whose closing quote is missing is dropped, as is an empty one such as "" or the one
    // before "=5".
    if (complete && !token.empty()) out.push_back(std::move(token));
  }
  return out;
}

TTagList::TTagList(const std::u16string &ATags) { AddText(ATags); }

TTagList::~TTagList() {
  if (fUseCount.load() != 0) WriteExLog(u"tag_manager", u"Attempting to destroy TagVList which is still used");
}

// Gives up one use and deletes the list with the last one, so a counted list must have been
// created with new.
void TTagList::DecUse() {
  const std::int32_t left = fUseCount.fetch_sub(1) - 1;
  if (left < 0) {
    // The count is restored before throwing, so the surplus call leaves it as it was.
    fUseCount.fetch_add(1);
    throw Exception(u"TTagList.DecUse - negative reference counter");
  }
  if (left == 0) delete this;
}

// Makes unknown names known to the manager and appends them all. Tags already in the list are not
// filtered out here, unlike in AddTags.
void TTagList::AddText(const std::u16string &AText) {
  TTagManager *m = TagManager();
  if (!m || AText.empty()) return;
  std::vector<TTagVRec> found;
  for (const std::u16string &t : TagTokens(AText))
    if (const std::int32_t i = m->GetTagIndex(t, true); i > 0) found.push_back({i, false, -1});
  fValues.insert(fValues.end(), found.begin(), found.end());
}

std::u16string TTagList::Text() const {
  TTagManager *m = TagManager();
  std::u16string out;
  if (!m) return out;
  for (const TTagVRec &v : fValues) {
    const std::u16string n = m->GetTagName(v.TagIndex);
    // Skips an index without a name, so no empty entry gets into the text.
    if (n.empty()) continue;
    if (!out.empty()) out += u"; ";
    out += n;
  }
  return out;
}

std::int32_t TTagList::GetTag(int Index) const {
  return Index >= 0 && Index < Count() ? fValues[Index].TagIndex : 0;
}

std::u16string TTagList::GetTagName(int Index) const {
  TTagManager *m = TagManager();
  return m && Index >= 0 && Index < Count() ? m->GetTagName(fValues[Index].TagIndex) : std::u16string();
}

std::vector<std::int32_t> TTagList::GetTagIndexes() const {
  std::vector<std::int32_t> out;
  for (const TTagVRec &v : fValues) out.push_back(v.TagIndex);
  return out;
}

bool TTagList::HasTag(std::int32_t ATag) const {
  return std::any_of(fValues.begin(), fValues.end(), [ATag](const TTagVRec &V) { return V.TagIndex == ATag; });
}

// With AllOF each tag must be present, otherwise one is enough. An empty request is false in both
// modes.
bool TTagList::HasTags(const std::vector<std::int32_t> &ATags, bool AllOF) const {
  if (ATags.empty()) return false;
  for (const std::int32_t t : ATags) {
    const bool has = HasTag(t);
    if (has && !AllOF) return true;
    if (!has && AllOF) return false;
  }
  // Reaching the end means nothing was missing with AllOF, and nothing was found without it.
  return AllOF;
}

// Appends the tags of L that are not here yet and returns whether the list grew. Only indexes are
// compared, so the manager lock is not needed under the configuration lock.
bool TTagList::AddTags(const TTagList &L) {
  const std::size_t before = fValues.size();
  std::lock_guard c(TagConfigLock());
  for (const TTagVRec &v : L.fValues)
    if (!HasTag(v.TagIndex)) fValues.push_back({v.TagIndex, true, -1});
  return fValues.size() != before;
}

bool TTagList::ClearTags(const TTagList &L) {
  const std::size_t before = fValues.size();
  std::erase_if(fValues, [&L](const TTagVRec &V) { return L.HasTag(V.TagIndex); });
  return fValues.size() != before;
}

bool TTagList::AddTags(const ITagList &Other) {
  const auto *l = dynamic_cast<const TTagList *>(&Other);
  // Another kind of list is converted through its text. Both calls pick the TTagList overload as
  // the exact match, so this does not call itself.
  return l ? AddTags(*l) : AddTags(TTagList(Other.Text()));
}

bool TTagList::RemoveTags(const ITagList &Other) {
  const auto *l = dynamic_cast<const TTagList *>(&Other);
  // The conversion by text makes names known that the manager had not seen, even though they are
  // only to be removed.
  return l ? ClearTags(*l) : ClearTags(TTagList(Other.Text()));
}

bool TTagList::FindColorGroup(std::uint32_t &AGroupID, bool &AOverride) {
  // Cleared first, so a false result comes with group 0 and no override.
  AGroupID = 0;
  AOverride = false;
  TTagManager *m = TagManager();
  if (!m || fValues.empty()) return false;
  bool found = false;
  for (const TTagVRec &v : fValues) {
    std::uint32_t group = 0;
    bool force = false;
    if (!m->HasColorGroup(v.TagIndex, group, force)) continue;
    if (!found) {
      found = true;
      AGroupID = group;
      AOverride = force;
      if (force) break;
    } else if (force) {
      AGroupID = group;
    }
  }
  return found;
}
