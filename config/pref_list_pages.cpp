/*
 * Keeps header fields, form links, character-set tables and hot keys in memory while they are
 * edited and carries the result back on demand. Load fills a list, the editing calls change it by
 * index and note what happened, and Store sends the differences on. Header fields and form links
 * tell stored records from new ones by StoredID, so a new one deleted again leaves nothing to
 * remove. Character-set tables are tracked by pointer as added or changed, and by name once
 * deleted. Hot keys carry no such notes, and Store sets each of them.
 */
#include "config/pref_list_pages.h"

#include <algorithm>

#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/window_layout.h"
#include "foundation/ansi_strings.h"
#include "foundation/name_hashes.h"

// ---- Message Headers ----

namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes above 127 pass
// unchanged.
std::string LowerAscii(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// An empty string counts as blank too, because all_of is true over an empty range.
bool BlankW(const std::u16string &S) {
  return std::all_of(S.begin(), S.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

}  // namespace

bool IsHeaderFieldName(const std::string &Name) {
  // Needed because all_of would accept an empty name.
  if (Name.empty()) return false;
  return std::all_of(Name.begin(), Name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned value keeps bytes from 128 up out of the range on platforms where char is
    // signed. Control characters fail as well, which matters because a CR or LF inside a name
    // would end the header line.
    return u > 32 && u < 127 && c != ':';
  });
}

// The checks run in a fixed order and the first one that fails decides. RfcName is cut in place
// even when the field is refused, while Other is set only along with 1841. Others must not contain
// the field being edited, or its own name would be reported as a duplicate;
// THeaderFieldsEdit::Others leaves it out.
int CheckHeaderField(std::string &RfcName, std::u16string &DisplayName, const std::vector<TRFCHeader *> &Others,
                     std::u16string &Other) {
  // Colons are cut only at the end: "X-Tracking::" becomes "X-Tracking", but ":X" keeps its colon
  // and is refused later with 5070. For " : " both ends meet at 1 and the name becomes empty.
  std::size_t begin = 0, end = RfcName.size();
  while (begin < end && (RfcName[begin] == ' ' || RfcName[begin] == '\t')) ++begin;
  while (end > begin && (RfcName[end - 1] == ' ' || RfcName[end - 1] == '\t' || RfcName[end - 1] == ':')) --end;
  RfcName = RfcName.substr(begin, end - begin);
  static const char *const internal[] = {"mime-version",        "content-type", "x-priority",
                                         "priority",            "content-description",
                                         "content-transfer-encoding", "content-md5", "content-id",
                                         "content-location",    "content-disposition", "x-mailer"};
  const std::string lower = LowerAscii(RfcName);
  // Comes before the display name check, so an internal name is refused without its display name
  // being filled in.
  for (const char *name : internal)
    if (lower == name) return 1919;
  if (BlankW(DisplayName)) {
    // The field is still refused this time, but the caller now holds a usable display name, so a
    // repeated check can get past this point.
    DisplayName = std::u16string(RfcName.begin(), RfcName.end());
    return 1920;
  }
  if (RfcName.empty()) return 1921;
  if (!IsHeaderFieldName(RfcName)) return 5070;
  for (TRFCHeader *o : Others)
    if (LowerAscii(o->Name()) == lower) {
      Other = o->GetDisplayNameW();
      return 1841;
    }
  return 0;
}

THeaderFieldsEdit::THeaderFieldsEdit() = default;
THeaderFieldsEdit::~THeaderFieldsEdit() = default;

// Null entries are skipped, so an index into fHeaders need not equal the index in the store.
void THeaderFieldsEdit::Load(TConfigDB &Db) {
  fHeaders.clear();
  for (int i = 0; i < Db.RFCHeaderCount(); ++i)
    if (TRFCHeader *h = Db.GetHeader(i)) {
      auto clone = std::make_unique<TRFCHeader>();
      clone->Assign(h);
      fHeaders.push_back(std::move(clone));
    }
  fLoaded = true;
}

std::vector<TRFCHeader *> THeaderFieldsEdit::Others(const TRFCHeader *Except) const {
  std::vector<TRFCHeader *> out;
  for (const auto &h : fHeaders)
    if (h.get() != Except) out.push_back(h.get());
  return out;
}

// The rhUserMade flag is what later lets Delete accept the field.
std::unique_ptr<TRFCHeader> THeaderFieldsEdit::NewField() {
  auto h = std::make_unique<TRFCHeader>();
  h->SetBool(TRFCHeader::rhPickList, true);
  h->SetBool(TRFCHeader::rhGroup, true);
  h->SetBool(TRFCHeader::rhUserMade, true);
  return h;
}

int THeaderFieldsEdit::Append(std::unique_ptr<TRFCHeader> Field) {
  // Marks the field as never stored. Changed() finds it by this value, so fChanged stays as it is,
  // and deleting the field again takes the list back to unchanged.
  Field->StoredID = DCS_NO_ID;
  Field->SetInt(TRFCHeader::rhKind, -1);
  Field->SetModified(true);
  fHeaders.push_back(std::move(Field));
  return Count() - 1;
}

// To be called after a field was edited through its pointer. Without it fChanged stays false, and
// Store may return before it looks at the field.
void THeaderFieldsEdit::MarkEdited(int Index) {
  if (Index < 0 || Index >= Count()) return;
  Field(Index)->SetModified(true);
  fChanged = true;
}

bool THeaderFieldsEdit::Delete(int Index) {
  if (Index < 0 || Index >= Count() || !Field(Index)->GetBool(TRFCHeader::rhUserMade)) return false;
  std::unique_ptr<TRFCHeader> h = std::move(fHeaders[static_cast<std::size_t>(Index)]);
  fHeaders.erase(fHeaders.begin() + Index);
  // Only a field that has a record in the store is kept for removal; one added since Load is freed
  // on return.
  if (h->StoredID != DCS_NO_ID && h->StoredID != 0) {
    fDelHeaders.push_back(std::move(h));
    fChanged = true;
  }
  return true;
}

// Swaps two entries rather than shifting those between them: Index 5 with By -1 exchanges 5 and 4.
// A target outside the list is ignored, so the first entry cannot go up nor the last one down.
void THeaderFieldsEdit::Move(int Index, int By) {
  const int to = Index + By;
  if (Index < 0 || Index >= Count() || to < 0 || to >= Count()) return;
  std::swap(fHeaders[static_cast<std::size_t>(Index)], fHeaders[static_cast<std::size_t>(to)]);
  fChanged = true;
}

bool THeaderFieldsEdit::Changed() const {
  if (fChanged) return true;
  for (const auto &h : fHeaders)
    if (h->StoredID == DCS_NO_ID || h->StoredID == 0) return true;
  return false;
}

bool THeaderFieldsEdit::Store(TConfigDB &Db, bool &Wrote) {
  Wrote = false;
  if (!Changed()) return true;
  // On failure the flags and the deleted fields are kept, so a later Store can try again.
  if (!Db.BeginWrite()) return false;
  for (int i = Count() - 1; i >= 0; --i) {
    TRFCHeader *h = Field(i);
    // The list order is the position. Comparing first avoids touching fields that are already in
    // place.
    if (h->GetInt(TRFCHeader::rhPosition) != i) h->SetInt(TRFCHeader::rhPosition, i);
    // Only what changed is written: a field added and deleted again, or a
    // list merely looked at, leaves the store as it was.
    if (h->Modified()) {
      Db.UpdateItem(h);
      Wrote = true;
    }
  }
  for (auto &h : fDelHeaders) {
    Db.RemoveItem(h.get());
    Wrote = true;
  }
  fDelHeaders.clear();
  Db.EndWrite();
  fChanged = false;
  return true;
}

// ---- Submission Forms ----

TCardFilesEdit::TCardFilesEdit() = default;
TCardFilesEdit::~TCardFilesEdit() = default;

void TCardFilesEdit::Load(TConfigDB &Db) {
  fLinks.clear();
  for (int i = 0; i < Db.CardFileCount(); ++i)
    if (TCardFileLink *l = Db.GetCardFile(i)) {
      auto clone = std::make_unique<TCardFileLink>();
      clone->Assign(l);
      fLinks.push_back(std::move(clone));
    }
}

// Sets fChanged at once, unlike the header fields. A link added and deleted again therefore still
// lets Store open the database, but it then writes nothing and returns false.
int TCardFilesEdit::Append(std::unique_ptr<TCardFileLink> Link) {
  Link->SetModified(true);
  fLinks.push_back(std::move(Link));
  fChanged = true;
  return Count() - 1;
}

void TCardFilesEdit::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  std::unique_ptr<TCardFileLink> l = std::move(fLinks[static_cast<std::size_t>(Index)]);
  fLinks.erase(fLinks.begin() + Index);
  if (l->StoredID != DCS_NO_ID && l->StoredID != 0) {
    fDeleted.push_back(std::move(l));
    fChanged = true;
  }
}

void TCardFilesEdit::Edited(int Index) {
  if (Index < 0 || Index >= Count()) return;
  fLinks[static_cast<std::size_t>(Index)]->SetModified(true);
  fChanged = true;
}

// False covers both nothing to write and a database that did not open. In the second case fChanged
// and fDeleted survive for another attempt.
bool TCardFilesEdit::Store(TConfigDB &Db) {
  if (!fChanged || !Db.BeginWrite()) return false;
  bool wrote = false;
  for (auto &l : fLinks)
    if (l->Modified()) {
      Db.UpdateItem(l.get());
      wrote = true;
    }
  for (auto &l : fDeleted) {
    Db.RemoveItem(l.get());
    wrote = true;
  }
  fDeleted.clear();
  Db.EndWrite();
  fChanged = false;
  return wrote;
}

// 0 and 1 have their own text; every other value, negative ones included, shows as HTML.
std::u16string CardFileFormatText(int Format) { return Format == 0 ? u"RFC-1866" : Format == 1 ? u"XML" : u"HTML"; }

// ---- Character Sets (XLAT) ----

TXlatTablesEdit::TXlatTablesEdit() = default;
TXlatTablesEdit::~TXlatTablesEdit() = default;

void TXlatTablesEdit::Load(TXLATTables &Tables) {
  // Kept for VerifyXLAT, so the registry has to outlive its use there.
  fTables = &Tables;
  std::unique_ptr<TAnsiStringList> list(Tables.GetEditList(nullptr));
  fList.clear();
  for (int i = 0; i < list->Count(); ++i)
    fList.emplace_back(static_cast<TCharsetRecord *>(list->Objects(i)));
  fLoaded = true;
}

std::unique_ptr<TCharsetRecord> TXlatTablesEdit::NewTable() {
  auto t = std::make_unique<TCharsetRecord>();
  for (int b = 0; b < 256; ++b) {
    t->Table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b == 0 ? 32 : b);
    // The way back starts out the same: 200 goes to 200 and back, while 0 comes back as 32.
    t->BackTable[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b == 0 ? 32 : b);
  }
  t->TableOK = t->BackOK = true;
  t->CanEdit = true;
  return t;
}

// The working list is searched first, without regard to ASCII case, so a table added but not yet
// stored is found. Before Load there is no registry to ask, and the answer is false.
bool TXlatTablesEdit::VerifyXLAT(const std::string &Charset) {
  const std::string lower = LowerAscii(Charset);
  for (const auto &t : fList)
    if (LowerAscii(t->Charset) == lower) return true;
  return fTables && fTables->IndexByName(Charset) != 0;
}

bool TXlatTablesEdit::Has(const std::vector<TCharsetRecord *> &L, TCharsetRecord *R) const {
  return std::find(L.begin(), L.end(), R) != L.end();
}

int TXlatTablesEdit::Add(std::unique_ptr<TCharsetRecord> Table) {
  Table->CanEdit = true;
  // The pointer has to be taken before the move empties Table. It stays valid when fList grows,
  // since the vector moves the owners and not the records.
  fAdded.push_back(Table.get());
  fList.push_back(std::move(Table));
  return Count() - 1;
}

void TXlatTablesEdit::MarkChanged(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TCharsetRecord *t = Table(Index);
  // An added table is written in full by Store anyway, so listing it as changed would write it
  // twice.
  if (!Has(fAdded, t) && !Has(fChanged, t)) fChanged.push_back(t);
}

// Clears the pointers in fChanged and fAdded before the erase frees the record, or Store would
// follow dangling ones. A table added since Load just disappears, while any other leaves its name
// for Store.
void TXlatTablesEdit::Delete(int Index) {
  if (Index < 0 || Index >= Count() || !Table(Index)->CanEdit) return;
  TCharsetRecord *t = Table(Index);
  fChanged.erase(std::remove(fChanged.begin(), fChanged.end(), t), fChanged.end());
  if (Has(fAdded, t)) fAdded.erase(std::remove(fAdded.begin(), fAdded.end(), t), fAdded.end());
  else fDeleted.push_back(t->Charset);
  fList.erase(fList.begin() + Index);
}

// Notes no change, because Store finds it by comparing the whole visible list with the offered
// one.
void TXlatTablesEdit::SetVisible(int Index, bool Visible) {
  if (Index >= 0 && Index < Count()) Table(Index)->Visible = Visible;
}

namespace {

// Finds the item by the exact name in value 1, case included. The list owns the result, which
// stays valid until that item is erased.
TDataContainer *UserTableItem(const std::string &Charset, bool Create) {
  const std::u16string key(Charset.begin(), Charset.end());
  for (auto &t : XlatTableList())
    if (t->GetWStr(1) == key) return t.get();
  if (!Create) return nullptr;
  XlatTableList().push_back(std::make_unique<TDataContainer>());
  XlatTableList().back()->SetWStr(1, key);
  return XlatTableList().back().get();
}

void WriteUserTable(const TCharsetRecord &R) {
  TDataContainer *t = UserTableItem(R.Charset, true);
  t->SetWStr(4, R.Name);
  t->SetWStr(1, std::u16string(R.Charset.begin(), R.Charset.end()));
  // An OrderID of 0 is replaced by a checksum of the name that ignores case, so the number is the
  // same at each write.
  t->SetInt(5, R.OrderID != 0 ? R.OrderID : static_cast<std::int32_t>(Crc32OfAnsiCI(R.Charset)));
  t->SetInt(2, R.Script);
  t->SetInt(3, R.CodePage);
  t->SetBinaryData(6, R.Table.data(), 256);
  t->SetBool(8, true);
  t->SetBinaryData(7, R.BackTable.data(), 256);
  t->SetBool(9, true);
}

}  // namespace

bool TXlatTablesEdit::Store(TXLATTables &Tables) {
  // Without a Load fList is empty, and the code below would replace the offered character sets
  // with nothing.
  if (!fLoaded) return false;
  bool changed = false;
  // Deletions come first, so a name deleted and then added again ends up with the new table
  // instead of losing it.
  for (const std::string &name : fDeleted) {
    try {
      Tables.DeleteTable(name);
    } catch (const std::exception &) {
      // The next table is still handled.
    }
    // Runs even after DeleteTable threw, so the stored item goes in either case.
    auto &list = XlatTableList();
    const std::u16string key(name.begin(), name.end());
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &t) { return t->GetWStr(1) == key; }),
               list.end());
    changed = true;
  }
  for (TCharsetRecord *t : fChanged) WriteUserTable(*t), changed = true;
  for (TCharsetRecord *t : fAdded) {
    WriteUserTable(*t);
    Tables.AddUserXLat(*t);
    changed = true;
  }
  // Called once, after all items and added tables are in place.
  if (changed) Tables.ResetUserTables();
  std::string visible;
  // Joins the names in list order with a backslash between them, so two visible sets a and b give
  // a\b. A different order alone counts as a change.
  for (const auto &t : fList)
    if (t->Visible) visible += t->Charset + "\\";
  if (!visible.empty()) visible.pop_back();
  if (visible != GetOfferedCharsets()) {
    SetOfferedCharsets(visible);
    changed = true;
  }
  fDeleted.clear();
  fAdded.clear();
  fChanged.clear();
  return changed;
}

// Bytes up to 32 ignore the cell: 0 with "x" stays 0. Above that 65 with "B" gives 66, while 200
// with a control character stays 200. The unsigned comparison lets a cell of 0xFE count as 254.
std::uint8_t XlatCellByte(int Byte, const std::string &Cell) {
  if (Byte <= 32 || Byte > 255) return static_cast<std::uint8_t>(Byte & 0xFF);
  if (!Cell.empty() && static_cast<unsigned char>(Cell[0]) >= 32) return static_cast<std::uint8_t>(Cell[0]);
  return static_cast<std::uint8_t>(Byte);
}

// ---- System Hot Keys ----

void THotKeysEdit::Load(THotKeyList &List) {
  fEntries.clear();
  fKeys.clear();
  for (int i = 0; i < List.Count(); ++i) {
    fEntries.push_back(List.GetItem(i));
    fKeys.push_back(List.GetHKey(fEntries.back().Id));
  }
  fLoaded = true;
}

// 0 stands for no key and may be held by many entries. A caller that keeps an entry's present key
// has to allow for that itself, as the entry is not left out.
bool THotKeysEdit::VerifyHK(std::uint32_t Key) const {
  return Key == 0 || std::find(fKeys.begin(), fKeys.end(), Key) == fKeys.end();
}

void THotKeysEdit::Store(THotKeyList &List) {
  if (!fLoaded) return;
  auto &config = HotkeyConfigList();
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    List.SetHKey(fEntries[i].Id, fKeys[i]);
    const auto id = static_cast<std::int32_t>(fEntries[i].Id);
    // Entries are matched by Id and not by position, so configured keys for other Ids stay
    // untouched.
    auto it = std::find_if(config.begin(), config.end(), [&](const THotkeyItemConfig &c) { return c.Id == id; });
    if (it == config.end()) config.push_back({id, static_cast<std::uint16_t>(fKeys[i])});
    else it->Key = static_cast<std::uint16_t>(fKeys[i]);
  }
}
