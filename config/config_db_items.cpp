/*
 * Gives the stored configuration items their behaviour: each keeps its data as numbered values,
 * and the methods here turn those values into names, ids, column set-ups, filters and options.
 * NewConfigItem picks the class for a stored type word, and an item is then read and changed
 * through its accessors. A view mode hands out threading and column objects that hold positions
 * rather than data, so what is set through them lands in the view mode's own values. Several
 * getters also write: UniqueID, UID, GetThreading and the option getters with a default fill in
 * what is absent. Setters leave saving to the caller except where SaveChanges is called.
 */
#include "config/config_db_items.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>

#include "config/config_db.h"
#include "config/config_db_services.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// The result lies in 0 to Limit - 1, as the distribution includes both its bounds. Limit should be
// at least 1, since 0 wraps to the full 32-bit range. One generator serves all callers, and the
// lock is needed because drawing a number changes its state.
std::uint32_t RandomBelow(std::uint32_t Limit) {
  static std::mutex m;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return std::uniform_int_distribution<std::uint32_t>(0, Limit - 1)(gen);
}

// The English names of the built-in view modes, for an interface that has
// no text of their keys.
std::u16string BuiltInViewModeName(const std::u16string &Key) {
  static const struct {
    const char16_t *Key, *Name;
  } kNames[] = {{u"vmDefThreadedView", u"Threaded view"},
                {u"vmDefToday", u"Today"},
                {u"vmDefYesterday", u"Yesterday"},
                {u"vmDefThisweek", u"This week"}};
  for (const auto &n : kNames)
    if (Key == n.Key) return n.Name;
  // An unknown key gives an empty text, which DisplayName takes as the sign to fall back to the
  // stored name.
  return {};
}

}  // namespace

// ---- header fields ------------------------------------------------------------------------

std::u16string ValueKeyName(TDataContainer &Item, std::int32_t Value, bool IgnoreCase) {
  // With IgnoreCase the key is upper-cased, so keys built from "Work" and "WORK" are equal. Keys
  // are comparable when they were made with the same IgnoreCase.
  const std::u16string text = Item.GetWStr(Value);
  return IgnoreCase ? UpperCaseW(text) : text;
}

std::u16string BuiltInHeaderDisplayName(int Kind) {
  static const char16_t *const kNames[] = {
      u"From:",     u"Reply-To:", u"X-Sender", u"Organisation:", u"To:",       u"CC:",
      u"BCC:",      u"Subject:",  u"Mailer",   u"Created",       u"Received",  u"Comments:",
      u"Message ID", u"Matter",   u"Follow up:", u"Return-Path:", nullptr,     nullptr,
      u"Tags",      u"Link to entire text"};
  // Kinds 16 and 17 have no built-in name and answer an empty text, just like a kind outside 0 to
  // 19. The position in the table is the stored kind, so entries can't be reordered or removed
  // without renaming existing headers.
  if (Kind < 0 || Kind >= static_cast<int>(std::size(kNames)) || kNames[Kind] == nullptr) return {};
  return kNames[Kind];
}

std::u16string TRFCHeader::GetDisplayNameW() {
  std::u16string name;
  // A header made by the user skips the built-in name even when it has a kind. HasIndex keeps a
  // header without any stored kind from being looked up in the table at all.
  if (!GetBool(rhUserMade) && HasIndex(rhKind)) name = BuiltInHeaderDisplayName(GetInt(rhKind));
  if (name.empty()) name = GetWStr(rhDisplayName);
  // Some built-in names carry no colon, so kind 8 comes out as "Mailer:". A colon anywhere in the
  // name is enough to leave it alone, and an empty name becomes ":".
  if (name.find(u':') == std::u16string::npos) name += u':';
  return name;
}

// ---- view modes ---------------------------------------------------------------------------

void TViewModeColumn::SetColIdx(int V) {
  // Columns lie six values apart, and the accessors below add 3, 4 and 5 to fColBase. For column
  // 2, fColBase is base + 15, so its index is at base + 18, its width at base + 19 and its type at
  // base + 20. SetDefaultColumns writes the same places with its own arithmetic, so both must
  // change together.
  fColIdx = V;
  fColBase = fVMThreading->GetBase() + 6 * V + 3;
}

int TViewModeColumn::Idx() { return fVMThreading->VM()->GetInt(fColBase + 3); }
void TViewModeColumn::SetIdx(int V) { fVMThreading->VM()->SetInt(fColBase + 3, V); }
int TViewModeColumn::Width() { return fVMThreading->VM()->GetInt(fColBase + 4); }
void TViewModeColumn::SetWidth(int V) { fVMThreading->VM()->SetInt(fColBase + 4, V); }
int TViewModeColumn::RType() { return fVMThreading->VM()->GetInt(fColBase + 5); }
void TViewModeColumn::SetRType(int V) { fVMThreading->VM()->SetInt(fColBase + 5, V); }

TViewModeThreading::TViewModeThreading(TViewMode *AVM, int AThreading) : fVM(AVM) {
  // The base must be set before the column object is made; at this point fColumn is still null, so
  // SetThreading skips moving it.
  SetThreading(AThreading);
  fColumn = std::make_unique<TViewModeColumn>(this);
}

void TViewModeThreading::SetThreading(int V) {
  fThreading = V;
  fBase = TViewMode::ThreadingBase(V);
  // The column object caches a position derived from the base. Setting its present index again
  // moves it to the new threading; without this it would go on reading the former one.
  if (fColumn) fColumn->SetColIdx(fColumn->ColIdx());
}

// The stored count is clamped on reading as well as on writing, so an odd value in the store can't
// drive a loop past kMaxColumns.
int TViewModeThreading::ColCount() { return std::clamp(fVM->GetInt(fBase + 2), 0, kMaxColumns); }
void TViewModeThreading::SetColCount(int V) { fVM->SetInt(fBase + 2, std::clamp(V, 0, kMaxColumns)); }

// The one column object of this threading is moved and returned, not a new one. A pointer from an
// earlier call therefore refers to the new column afterwards: read what is needed from one column
// before asking for the next. An index out of range is clamped to the nearest column, and the
// threading keeps ownership.
TViewModeColumn *TViewModeThreading::GetColumn(int Index) {
  fColumn->SetColIdx(std::clamp(Index, 0, kMaxColumns - 1));
  return fColumn.get();
}

bool TViewModeThreading::SingleColumn() { return fVM->GetBool(fBase + 220); }
void TViewModeThreading::SetSingleColumn(bool V) { fVM->SetBool(fBase + 220, V); }
int TViewModeThreading::SortBy() { return fVM->GetInt(fBase + 1); }
void TViewModeThreading::SetSortBy(int V) { fVM->SetInt(fBase + 1, V); }

// Counts the sort columns that are really there: the walk stops at the first missing entry. With a
// stored count of 3 and entries at base + 500 and base + 502 but none at base + 501, the answer is
// 1.
int TViewModeThreading::SortColumnCount() {
  const int stored = std::clamp(fVM->GetInt(fBase + 499), 0, kMaxSortColumns);
  int n = 0;
  while (n < stored && fVM->FindType(fBase + 500 + n) >= 0) ++n;
  return n;
}

void TViewModeThreading::SetSortColumnCount(int V) { fVM->SetInt(fBase + 499, std::clamp(V, 0, kMaxSortColumns)); }

int TViewModeThreading::GetSortColumn(int Index) {
  // An index out of range reads as 0 here and is ignored by SetSortColumn, unlike GetColumn, which
  // clamps. SetSortColumn does not raise the count, so SetSortColumnCount has to be called as well
  // for a new entry to be counted.
  if (Index < 0 || Index >= kMaxSortColumns) return 0;
  return fVM->GetInt(fBase + 500 + Index);
}

void TViewModeThreading::SetSortColumn(int Index, int Column) {
  if (Index < 0 || Index >= kMaxSortColumns) return;
  fVM->SetInt(fBase + 500 + Index, Column);
}

TViewMode::TViewMode() {
  // Each threading object keeps a pointer back to this view mode and is owned by it, so pointers
  // from GetThreading end with the view mode.
  for (int t = 0; t < kThreadingCount; ++t) fVMThreadings[t] = std::make_unique<TViewModeThreading>(this, t);
}

TViewMode::~TViewMode() = default;

void TViewMode::Assign(const TObject *O) {
  TStoredConfigItem::Assign(O);
  // The values now come from another item, so the next UniqueID call must look at the id afresh.
  fCheckedID = false;
}

void TViewMode::SetExpandAllThreads(bool V) {
  // An unchanged value is not written again. SetAutoSize follows the same rule.
  if (ExpandAllThreads() != V) SetBool(vmExpandAll, V);
}

void TViewMode::SetAutoSize(bool V) {
  if (AutoSize() != V) SetBool(vmAutoSize, V);
}

int TViewMode::ThreadBy() {
  const int t = GetInt(vmThreadBy);
  return t >= 0 && t < kThreadingCount ? t : 0;
}

// The id is the name followed by a decimal number from 0 to 2147483647, the tick count being mixed
// into the random part. The mask keeps the number within 31 bits. Nothing here compares the result
// with ids already in use.
std::string TViewMode::MakeUniqueID(const std::string &AName) {
  const auto tick = static_cast<std::uint32_t>(GetTickCount64());
  const std::uint32_t n = (RandomBelow(0x7FFFFFFFu) ^ tick) & 0x7FFFFFFFu;
  return AName + std::to_string(n);
}

// The id is checked once per loaded content, and fCheckedID is cleared again by Assign. An empty
// id is made from the stored name and then stays, even when the name changes later, because other
// items refer to the view mode by it.
std::string TViewMode::UniqueID() {
  if (!fCheckedID) {
    fCheckedID = true;
    if (GetAStr(vmUniqueID).empty()) {
      SetAStr(vmUniqueID, MakeUniqueID(Utf16ToUtf8(GetWStr(vmName))));
      // Only an item that already has a place in a store is saved at once; a free copy keeps its
      // new id in memory. The conversion of the id's type in the other branch is not saved here.
      if (Storage != nullptr && StoredID != DCS_NO_ID && StoredID != 0) SaveChanges();
    } else if (GetType(vmUniqueID) != dvtAnsiString) {
      SetType(vmUniqueID, dvtAnsiString);
    }
  }
  return GetAStr(vmUniqueID);
}

std::u16string TViewMode::DisplayName(bool GenericByStore) {
  // With GenericByStore the stored id is merely read. Otherwise UniqueID may create an id and save
  // the item, so asking for a name can change the view mode.
  const std::string id = GenericByStore ? StoredUniqueID() : UniqueID();
  if (id == kGenericID) return GetLngString(2190);
  const std::u16string key = GetWStr(vmNameKey);
  if (key.empty()) return GetWStr(vmName);
  // The name is looked for in order: the interface's text for the key, the built-in English name,
  // then the stored name. An interface without a text for u"vmDefToday" thus still shows "Today".
  std::u16string text = InterfaceServices().GetNamedUIString(key);
  if (text.empty()) text = BuiltInViewModeName(key);
  return text.empty() ? GetWStr(vmName) : text;
}

std::u16string TViewMode::Name() { return DisplayName(false); }

void TViewMode::SetName(const std::u16string &V) {
  // The display name is taken without making an id: an id made here would
  // come from the old name and then stay.
  if (IsGeneric()) return;
  const int idType = FindType(vmUniqueID);
  const bool ansiID = idType == dvtAnsiString;
  // The early return applies only to an id already in its final form; otherwise an unchanged name
  // still has to go on to the conversion below.
  if (ansiID && V == DisplayName(true)) return;
  SetWStr(vmName, V);
  if (idType >= 0 && !ansiID && !GetAStr(vmUniqueID).empty()) {
    // An id stored in another form is what folders and tabs refer to: it is
    // converted, not replaced.
    SetType(vmUniqueID, dvtAnsiString);
    return;
  }
  // A new id is made when none is stored, when an empty one is stored in another form, or when an
  // empty one of the right type meets a non-empty name. A view mode that already has an id keeps
  // it through every renaming.
  if (!ansiID || (!V.empty() && StoredUniqueID().empty())) {
    SetAStr(vmUniqueID, MakeUniqueID(Utf16ToUtf8(V)));
    SetType(vmUniqueID, dvtAnsiString);
  }
}

// An unknown threading falls back to 0. A set-up without columns is filled with the defaults
// first, so this getter can write to the view mode. The returned object belongs to the view mode.
TViewModeThreading *TViewMode::GetThreading(int AThreadBy) {
  const int t = AThreadBy >= 0 && AThreadBy < kThreadingCount ? AThreadBy : 0;
  if (GetInt(ThreadingBase(t) + 2) <= 0) SetDefaultColumns(t);
  return fVMThreadings[t].get();
}

void TViewMode::SetAllSorting(int AIndex, bool AOrder) {
  (void)AOrder;  // the sign of AIndex carries the direction
  auto sortOne = [AIndex](TViewModeThreading *T) {
    // The count, the first sort column and the sort-by value are set together, so both ways of
    // asking for the sorting agree and earlier secondary sort columns no longer count.
    T->SetSortColumnCount(1);
    T->SetSortColumn(0, AIndex);
    T->SetSortBy(AIndex);
  };
  // Through GetThreading: an empty set-up gets its columns first, which would
  // otherwise bring their default sort back later.
  for (int t = 0; t < kThreadingCount; ++t) sortOne(GetThreading(t));
  sortOne(CurThreading());
}

void TViewMode::AssignData(TViewMode *Source) {
  // Copying from itself has to stop here, because Clear below would empty the source before it is
  // read.
  if (Source == nullptr || Source == this) return;
  // The unique id, the name key and the view-tag values say what this mode
  // is; another mode's would rename it or make it another tag's default.
  static const std::vector<std::int32_t> kOwn = {vmUniqueID, vmNameKey, vmViewTag, vmTagDefault};
  // The id must exist before the own values are put aside; otherwise Clear would leave nothing to
  // restore, and a later id would be a new one. The name is taken as displayed for the same
  // reason, before its values go.
  UniqueID();
  const std::u16string name = Name();
  TDataContainer keep;
  keep.CopyFrom(this, kOwn);
  std::vector<std::int32_t> props;
  for (int i = 0; i < Source->SlotCount(); ++i) {
    const std::int32_t id = Source->GetIdxByN(i);
    if (id != vmName && std::find(kOwn.begin(), kOwn.end(), id) == kOwn.end()) props.push_back(id);
  }
  // The order matters: everything is cleared so that values the source lacks don't linger, then
  // the own values return, then the source's others are added. The name is written last, as it was
  // left out of both copies.
  Clear();
  CopyFrom(&keep, kOwn);
  CopyFrom(Source, props);
  SetWStr(vmName, name);
  fCheckedID = true;
}

// View modes outside a store, those with view tag 2 or 4 and those without a name don't count as
// custom. The call to Name may give the view mode an id.
bool TViewMode::IsCustom() {
  const std::int32_t tag = GetInt(vmViewTag);
  return Storage != nullptr && tag != 2 && tag != 4 && !Name().empty();
}

bool ViewModesEqual(TViewMode *A, TViewMode *B) {
  if (A == B) return true;
  // A null A stands for a view mode without an id, so it equals a B whose stored id is empty,
  // while a null B equals nothing but a null A. The order of the arguments therefore matters.
  if (A == nullptr) return B->StoredUniqueID().empty();
  if (B == nullptr) return false;
  return A->UniqueID() == B->UniqueID();
}

// Null entries sort last and the generic view mode first; the others go by name through
// CompareTextW. The result is reduced to -1, 0 or 1.
int CompareViewModes(TViewMode *A, TViewMode *B) {
  if (A == B) return 0;
  if (A == nullptr) return 1;
  if (B == nullptr) return -1;
  if (A->IsGeneric()) return -1;
  if (B->IsGeneric()) return 1;
  const int c = CompareTextW(A->Name(), B->Name());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Both outputs are replaced completely. Threadings 1 and 5 share one set-up, and any value not
// listed gets the default one. In cases 1 to 5 the sort column also leads the column list; in the
// default it is column 6, further along.
void GetDefaultColumnSetup(int ThreadBy, int &SortBy, std::vector<int> &Columns) {
  switch (ThreadBy) {
    case 1:
    case 5:
      SortBy = 4;
      Columns = {4, 1, 7, 8, 14, 2, 6, 10, 11, 5, 9};
      break;
    case 2:
      SortBy = 4;
      Columns = {4, 7, 8, 14, 1, 2, 3, 6, 5, 9};
      break;
    case 3:
      SortBy = 2;
      Columns = {2, 1, 7, 8, 14, 3, 4, 6, 5, 9};
      break;
    case 4:
      SortBy = 3;
      Columns = {3, 1, 7, 8, 14, 2, 4, 6, 5, 9};
      break;
    default:
      SortBy = 6;
      Columns = {1, 7, 8, 14, 2, 3, 4, 6, 5, 9};
      break;
  }
}

int DefaultColumnWidth(int Column) {
  static const int kWidths[] = {0, 26, 100, 100, 150, 80, 80, 24, 24, 70, 40, 40, 24, 150, 24, 40, 150, 150};
  // Column numbers start at 1 and serve directly as positions, so entry 0 is a filler. Numbers
  // outside 1 to 17 give width 0.
  return Column > 0 && Column < static_cast<int>(std::size(kWidths)) ? kWidths[Column] : 0;
}

// Overwrites the sort column, the column count and every default column of one threading. For
// threading 0 the count is 10; its first column, 1, goes to b + 6 with width 26 at b + 7 and type
// 0 at b + 8, and its eighth, 6, goes to b + 48 with width 80 and type 3. Sort columns from b +
// 499 on are not touched.
void TViewMode::SetDefaultColumns(int ThreadBy) {
  int sortBy = 0;
  std::vector<int> cols;
  GetDefaultColumnSetup(ThreadBy, sortBy, cols);
  const std::int32_t b = ThreadingBase(ThreadBy);
  SetInt(b + 1, sortBy);
  SetInt(b + 2, static_cast<std::int32_t>(cols.size()));
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const std::int32_t at = b + 6 * static_cast<std::int32_t>(c);
    SetInt(at + 6, cols[c]);
    SetInt(at + 7, DefaultColumnWidth(cols[c]));
    // Type byte: 3 for the two date columns and the size column.
    SetInt(at + 8, cols[c] == 5 || cols[c] == 6 || cols[c] == 9 ? 3 : 0);
  }
}

// ---- message-list tabs --------------------------------------------------------------------

TMessageListTab::TMessageListTab() { SetInt(mtNotSet, -1); }

// The name is kept twice, as wide text and as UTF-8, and both must change together because
// DisplayNameW falls back to the older value.
void TMessageListTab::SetNameW(const std::u16string &V) {
  SetWStr(mtName, V);
  SetAStr(mtOldName, Utf16ToUtf8(V));
}

std::u16string TMessageListTab::DisplayNameW() {
  std::u16string name = GetWStr(mtName);
  if (name.empty()) name = GetWStr(mtOldName);
  if (!name.empty()) return name;
  // Without a stored name the kind supplies one. A coloured tab asks for the name of its colour
  // group and uses "Coloured" when there is none; a kind not listed has an empty name.
  switch (ID()) {
    case 0: return u"All";
    case 1: return u"Unread";
    case 2: return u"Flagged";
    case 3: return u"Parked";
    case 5: return u"Virtual";
    case 4: {
      std::optional<std::u16string> group = ConfigDBNeighbours().FindColorGroupNameOrDefault(GetDword(mtColor));
      return group ? *group : std::u16string(u"Coloured");
    }
    default: return {};
  }
}

// Each status flag that is set adds \x01 and its letters, and \x01\x01 divides the flags from the
// search text. The first two flags with the text "abc" give "\x01u\x01f\x01\x01abc"; the text
// alone gives just "abc". Flags count only while mtStatusOn is set, and the text only while
// mtTextOn is.
std::u16string TMessageListTab::FilterText() {
  static const char16_t *const kFlags[] = {u"u", u"f", u"rp", u"urp", u"p", u"a"};
  std::u16string text;
  if (GetBool(mtStatusOn))
    for (int i = 0; i < 6; ++i)
      if (GetBool(mtStatusOn + 1 + i)) text += std::u16string(1, u'\x01') + kFlags[i];
  if (GetBool(mtTextOn)) {
    if (!text.empty()) text += u"\x01\x01";
    text += GetWStr(mtText);
  }
  return text;
}

// Tabs of different kinds never match. Kind 4 also compares the colour, kind 7 needs both
// identifiers equal, and kind 9 is content with either of its two folder values; for the other
// kinds the kind alone decides.
bool TMessageListTab::EqualFolderTab(TMessageListTab *Other) {
  if (Other == nullptr || Other->ID() != ID()) return false;
  switch (ID()) {
    case 4: return GetDword(mtColor) == Other->GetDword(mtColor);
    case 7: return GetInt64(mtIdent1) == Other->GetInt64(mtIdent1) && GetInt64(mtIdent2) == Other->GetInt64(mtIdent2);
    case 9:
      return GetInt64(mtFolder1) == Other->GetInt64(mtFolder1) || GetInt64(mtFolder2) == Other->GetInt64(mtFolder2);
    default: return true;
  }
}

std::int64_t TMessageListTab::UID() {
  std::int64_t uid = GetInt64(mtUID);
  if (uid != 0) return uid;
  // Now as a file time (100 ns units since 1601) with a random number OR-ed in.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The constant shifts the count from 1970 to 1601. The random part fills the low 31 bits, so it
  // can move the time forward by less than 215 seconds while telling apart tabs made at the same
  // moment.
  const std::int64_t fileTime =
      std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10 + 116444736000000000LL;
  uid = fileTime | static_cast<std::int64_t>(RandomBelow(0x80000000u));
  SetInt64(mtUID, uid);
  // The id is made once, on first request, and saved at once if the tab is in a store, so that it
  // is the same after the next load.
  if (Storage != nullptr) SaveChanges();
  return uid;
}

// A stored colour of 0 is returned as it is; the substitute is for a tab with no colour value at
// all.
std::uint32_t TMessageListTab::Color() { return HasIndex(mtColor) ? GetDword(mtColor) : 0x20000000u; }

// Builds a new, unstored tab that the caller owns and leaves this one in place. It answers nullptr
// for a kind it does not convert and whenever what the tab refers to can't be found, so callers
// must expect tabs without a successor.
std::unique_ptr<TMessageListTab> TOldMLTab::ConvertToNew() {
  std::unique_ptr<TMessageListTab> tab;
  switch (GetInt(TMessageListTab::mtKind)) {
    case 6: {  // view mode
      // View modes are looked up in the database this tab is stored in. A tab outside a TConfigDB,
      // or one whose view mode is gone, is not converted.
      auto *db = dynamic_cast<TConfigDB *>(Storage);
      TViewMode *vm = db != nullptr ? db->GetViewModeById(GetAStr(208)) : nullptr;
      if (vm == nullptr) return nullptr;
      tab = std::make_unique<TMessageListTab>();
      tab->SetNameW(vm->Name());
      tab->SetBool(233, true);
      tab->SetAStr(208, GetAStr(208));
      break;
    }
    case 7: {  // status
      struct TStatus {
        std::int32_t Ident;
        const char16_t *OnName, *OffName;
        std::int32_t OnValue, OffValue;
      };
      static const TStatus kStatus[] = {{245091, u"Unread", u"Read", 221, 229},
                                        {245092, u"Flagged", u"Unflagged", 222, 242},
                                        {245093, u"Attachments", u"W/o Attachments", 226, 243},
                                        {245094, u"Parked", u"Unparked", 225, 244}};
      // The first identifier picks the status and the second its direction. With 245091 and a
      // false second value the new tab is called "Read" and value 229 is set; with a true one it
      // is "Unread" with value 221.
      const std::int32_t ident = GetInt(TMessageListTab::mtIdent1);
      const bool positive = GetBool(TMessageListTab::mtIdent2);
      for (const TStatus &st : kStatus)
        if (st.Ident == ident) {
          tab = std::make_unique<TMessageListTab>();
          tab->SetNameW(positive ? st.OnName : st.OffName);
          tab->SetBool(TMessageListTab::mtStatusOn, true);
          tab->SetBool(positive ? st.OnValue : st.OffValue, true);
        }
      if (!tab) return nullptr;
      break;
    }
    case 9: {  // folder
      std::u16string name = GetWStr(TMessageListTab::mtName);
      // Tabs may carry their name only in the older UTF-8 value. A folder tab without either name,
      // or whose folder gives no id text, is dropped rather than shown blank.
      if (name.empty()) name = Utf8ToUtf16(GetAStr(TMessageListTab::mtOldName));
      if (name.empty()) return nullptr;
      const std::u16string ids = ConfigDBNeighbours().FolderIDText(GetInt64(TMessageListTab::mtFolder1), GetInt64(TMessageListTab::mtFolder2));
      if (ids.empty()) return nullptr;
      tab = std::make_unique<TMessageListTab>();
      tab->SetNameW(name);
      tab->SetInt(235, 3);
      tab->SetWStr(236, ids);
      break;
    }
    default: return nullptr;
  }
  // Reached by every kind that was converted, as the failures have returned before.
  tab->SetBool(230, true);
  tab->SetBool(231, true);
  return tab;
}

// ---- miscellaneous options ----------------------------------------------------------------

int TMiscOptions::IntDef(std::int32_t ID, int Default) {
  if (!HasIndex(ID)) {
    SetInt(ID, Default);
    SetModified(true);
  }
  return GetInt(ID);
}

bool TMiscOptions::BoolDef(std::int32_t ID, bool Default) {
  if (!HasIndex(ID)) {
    SetBool(ID, Default);
    SetModified(true);
  }
  return GetBool(ID);
}

std::u16string TMiscOptions::WStrDef(std::int32_t ID, const std::u16string &Default) {
  // An empty default is not stored, so the option stays absent and a later call with a real
  // default can still fill it in.
  if (!HasIndex(ID) && !Default.empty()) {
    SetWStr(ID, Default);
    SetModified(true);
  }
  return GetWStr(ID);
}

std::u16string TMiscOptions::PathDef(std::int32_t ID, const std::u16string &Default) {
  // Paths are stored with macros in place of known folders and expanded on each reading, so a
  // stored path follows a folder that moves. SetPathIfChanged collapses in the same way, which
  // also makes its comparison one of stored forms.
  return ExpandPathMacros(WStrDef(ID, CollapsePathMacros(Default)));
}

bool TMiscOptions::SetIntIfChanged(std::int32_t ID, int V) {
  // An absent value counts as changed, so a first call stores V even when it is 0. The result
  // tells the callers below whether there is anything to save.
  if (HasIndex(ID) && GetInt(ID) == V) return false;
  SetInt(ID, V);
  SetModified(true);
  return true;
}

void TMiscOptions::SetBoolIfChanged(std::int32_t ID, bool V) {
  if (HasIndex(ID) && GetBool(ID) == V) return;
  SetBool(ID, V);
  SetModified(true);
}

void TMiscOptions::SetWStrIfChanged(std::int32_t ID, const std::u16string &V) {
  if (HasIndex(ID) && GetWStr(ID) == V) return;
  SetWStr(ID, V);
  SetModified(true);
}

void TMiscOptions::SetPathIfChanged(std::int32_t ID, const std::u16string &V) {
  SetWStrIfChanged(ID, CollapsePathMacros(V));
}

void TMiscOptions::SetPrevFolderMntChecks(int V) {
  // Written to the store at once when the value differs, whereas the plain setters only mark the
  // item modified.
  if (SetIntIfChanged(moPrevFolderMntChecks, V)) SaveChanges();
}

void TMiscOptions::SetPrevFolderEditTab(int V) {
  if (SetIntIfChanged(moPrevFolderEditTab, V)) SaveChanges();
}

std::u16string TMiscOptions::BackUpFileName() {
  return PathDef(moBackUpFileName, GetDefaultMailDir() + u"autobackup.plk");
}

std::u16string TMiscOptions::BackUpFileNameUpdate() { return PathDef(moBackUpFileNameUpdate, u""); }

std::uint32_t TMiscOptions::BackUpStoredID() {
  if (!HasIndex(moBackUpStoredID)) {
    SetDword(moBackUpStoredID, 0);
    SetModified(true);
  }
  return GetDword(moBackUpStoredID);
}

void TMiscOptions::SetBackUpStoredID(std::uint32_t V) {
  if (HasIndex(moBackUpStoredID) && GetDword(moBackUpStoredID) == V) return;
  SetDword(moBackUpStoredID, V);
  SetModified(true);
}

std::u16string TMiscOptions::BackupPassword() { return UnscramblePassword(GetAStr(moBackupPassword), false); }

void TMiscOptions::SetBackupPassword(const std::u16string &V) {
  // The length check raises before anything is stored.
  const std::string stored = ScramblePassword(V, true);
  SetAStr(moBackupPassword, stored);
  SetModified(true);
}

// ---- viewer profiles, tags ----------------------------------------------------------------

const char16_t *const kViewerFontItemNames[kViewerFontCount] = {
    u"Regular Text",       u"Background",          u"Quoted Text  (odd)",       u"Quotation Prefix  (odd)",
    u"HyperLinks",         u"RFC 822 Headers",     u"Fixed Width Text",         u"Signature Text",
    u"Quoted Text  (even)", u"Quotation Prefix  (even)", u"Search text",        u"Search background"};

void TMsgViewerProfile::Assign(const TObject *O) {
  // The charset list and fonts are cached from the values just replaced, so both caches must go,
  // or the profile would answer with its former settings.
  TStoredConfigItem::Assign(O);
  fCharsets.clear();
  fFontsLoaded = false;
}

void TMsgViewerProfile::SetCharsets(const std::string &V) {
  SetAStr(332, V);
  fCharsets.clear();
}

bool TMsgViewerProfile::OKCharset(const std::string &ACharset) {
  if (fCharsets.empty()) {
    // The list is cached as upper-case names between \x01 marks: "utf-8, koi8-r" becomes
    // "\x01UTF-8\x01KOI8-R\x01". The leading mark also makes the cache of an empty list non-empty,
    // so it is not rebuilt on each call. The space added to the text flushes the last name.
    fCharsets = "\x01";
    std::string name;
    for (char c : GetAStr(332) + " ") {
      if (c == ' ' || c == ',' || c == ';') {
        if (!name.empty()) fCharsets += UpperCaseAsciiA(name) + "\x01";
        name.clear();
      } else {
        name += c;
      }
    }
  }
  if (ACharset.empty()) return false;
  // Searching with the marks on both sides matches whole names only, so ISO-8859-1 is not found in
  // a list that holds just ISO-8859-15.
  return fCharsets.find("\x01" + UpperCaseAsciiA(ACharset) + "\x01") != std::string::npos;
}

TMsgViewerSettings TMsgViewerProfile::ViewSettings() {
  // Fonts are read on first use and kept. Each has four values at the same offset in four ranges:
  // font 2 uses 120002 for the name, 220002 for the size, 320002 for the colour and 420002 for the
  // style. Callers get a copy, so changes must go through SetViewSettings.
  if (!fFontsLoaded) {
    for (int i = 0; i < kViewerFontCount; ++i) {
      TFontDesc &f = fFonts.Fonts[i];
      f.Name = GetWStr(120000 + i);
      f.Size = GetInt(220000 + i);
      f.Color = GetDword(320000 + i);
      f.Style = GetDword(420000 + i) & (fsBold | fsItalic | fsUnderline);
    }
    fFontsLoaded = true;
  }
  return fFonts;
}

void TMsgViewerProfile::SetViewSettings(const TMsgViewerSettings &V) {
  fFonts = V;
  for (int i = 0; i < kViewerFontCount; ++i) {
    const TFontDesc &f = V.Fonts[i];
    SetWStr(120000 + i, f.Name);
    SetInt(220000 + i, f.Size);
    SetDword(320000 + i, f.Color);
    SetDword(420000 + i, f.Style);
  }
  fFontsLoaded = true;
}

TTagLabel::TTagLabel() {
  // Both values start at 0x20000000, which is also what TMessageListTab::Color answers for a tab
  // without a colour.
  SetInt(1708, 0x20000000);
  SetDword(1721, 0x20000000u);
}

TTagType TTagLabel::TagType() {
  const std::int32_t v = GetInt(tlTagType);
  // A stored number outside the known range reads as ttKeyword, so a switch over the result meets
  // no unknown type.
  return v >= ttKeyword && v <= ttMultiListValues ? static_cast<TTagType>(v) : ttKeyword;
}

TConfigTagColors::TConfigTagColors() {
  SetInt(5100, 0xF0CAA6);
  SetInt(5101, 0xC0DCC0);
  SetInt(5102, 0xFFFFFF);
  SetInt(5103, 0);
}

// ---- factory ------------------------------------------------------------------------------

std::unique_ptr<TStoredConfigItem> NewConfigItem(std::uint32_t ATypeWord) {
  // Only bits 8 to 15 choose the class, so 0x1400 and 0x1405 both make a TViewMode, and a word of
  // 0 makes a plain TConfigBlock. An unknown kind gives nullptr, which callers must handle. A new
  // kind of item needs its case here to be created from its type word.
  switch (ATypeWord & 0xFF00u) {
    case 0x0200: return std::make_unique<TRFCHeader>();
    case 0x1300: return std::make_unique<TMLVColor>();
    case 0x0000: return std::make_unique<TConfigBlock>();
    case 0x1400: return std::make_unique<TViewMode>();
    case 0x2500: return std::make_unique<TMessageListTab>();
    case 0x1500: return std::make_unique<TOldMLTab>();
    case 0x1600: return std::make_unique<TCardFileLink>();
    case 0x1700: return std::make_unique<TMsgListStoredFilter>();
    case 0x2000: return std::make_unique<TConfirmationStorage>();
    case 0x2100: return std::make_unique<TMiscOptions>();
    case 0x2200: return std::make_unique<TMsgViewerProfile>();
    case 0x2300: return std::make_unique<TSpellerConfigBlock>();
    case 0x2400: return std::make_unique<TConfigFolderSets>();
    case 0x2600: return std::make_unique<TOldMLTabsConverted>();
    case 0x2700: return std::make_unique<TTagLabel>();
    case 0x2800: return std::make_unique<TConfigTagColors>();
    case 0x2900: return std::make_unique<TMsgHunterProfile>();
    case 0x2A00: return std::make_unique<TScreenProfile>();
    default: return nullptr;
  }
}

// Defines the ConfigDBNeighbours table, through which DisplayNameW gets colour group names and
// ConvertToNew gets folder id texts.
PL_HOOK_TABLE(TConfigDBNeighbours, ConfigDBNeighbours)
