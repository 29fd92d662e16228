/*
 * Keeps earlier inputs per identifier in a map of lists and turns that map into a compact binary
 * file and back. Public calls reach a list through FindList, which normalises the identifier with
 * KeyOf, as loading does, so both agree on one key. Trimming happens in Add alone; changing a
 * limit or loading leaves the lines as they are. A load replaces the whole map, and a save
 * compares bytes first, which works because the map and the parked set are both ordered.
 */
#include "config/input_history.h"

#include <algorithm>

#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

// ---- one list

void TInputHistoryList::Park(const std::u16string &S, bool OnOff) {
  // The set compares exactly, while IndexOf ignores case. S need not be among the lines: a text
  // can be parked before it is ever added.
  if (OnOff) {
    if (!fPark) fPark = std::make_unique<std::set<std::u16string>>();
    fPark->insert(S);
  } else if (fPark) {
    fPark->erase(S);
  }
}

std::vector<std::u16string> TInputHistoryList::Parked() const {
  return fPark ? std::vector<std::u16string>(fPark->begin(), fPark->end()) : std::vector<std::u16string>();
}

void TInputHistoryList::Clear() {
  Lines.clear();
  fPark.reset();
}

int TInputHistoryList::IndexOf(const std::u16string &S) const {
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (CompareTextW(Lines[i], S) == 0) return static_cast<int>(i);
  return -1;
}

// ---- the histories

std::u16string TInputHistory::KeyOf(const std::u16string &ID) { return UpperCaseW(TrimW(ID)); }

// A new list takes the common maximum of the moment. The pointer stays good while other lists are
// added, because the map owns the list through a unique_ptr; Clear and LoadFromStream end it.
TInputHistoryList *TInputHistory::FindList(const std::u16string &ID, bool Create) {
  const std::u16string key = KeyOf(ID);
  auto it = fHistory.find(key);
  if (it != fHistory.end()) return it->second.get();
  if (!Create) return nullptr;
  auto list = std::make_unique<TInputHistoryList>();
  list->MaxLimit = fMaxLimit;
  return fHistory.emplace(key, std::move(list)).first->second.get();
}

const TInputHistoryList *TInputHistory::FindList(const std::u16string &ID) const {
  auto it = fHistory.find(KeyOf(ID));
  return it == fHistory.end() ? nullptr : it->second.get();
}

void TInputHistory::Add(const std::u16string &ID, const std::u16string &Str) {
  if (Str.empty()) return;
  TInputHistoryList &L = *FindList(ID, true);
  // The older copy goes before the insert, so the newest spelling stands at the front: adding abc
  // to xyz, ABC gives abc, xyz.
  if (const int i = L.IndexOf(Str); i >= 0) L.Lines.erase(L.Lines.begin() + i);
  L.Lines.insert(L.Lines.begin(), Str);
  // From the oldest end towards line 1: the newest line stays, parked lines are stepped over.
  for (std::size_t i = L.Lines.size() - 1; i >= 1; --i) {
    // Limit 3, blue parked, black just added: black, red, green, blue, grey. grey goes, blue is
    // stepped over, green goes, and at i = 1 three lines remain. Erasing at i shifts lines already
    // visited, so going down skips none. With too many parked lines the list stays over its limit.
    if (static_cast<std::int64_t>(L.Lines.size()) <= L.MaxLimit) break;
    if (!L.IsParked(L.Lines[i])) L.Lines.erase(L.Lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TInputHistory::Delete(const std::u16string &ID, const std::u16string &Str) {
  TInputHistoryList *L = FindList(ID, false);
  if (!L || L->IsParked(Str)) return;
  if (const int i = L->IndexOf(Str); i >= 0) L->Lines.erase(L->Lines.begin() + i);
}

void TInputHistory::Park(const std::u16string &ID, const std::u16string &Str, bool OnOff) {
  FindList(ID, true)->Park(Str, OnOff);
}

void TInputHistory::GetList(const std::u16string &ID, TStrings &L) const {
  if (const TInputHistoryList *H = FindList(ID))
    for (const std::u16string &S : H->Lines) L.Add(S);
}

void TInputHistory::GetExList(const std::u16string &ID, TStrings &L) const {
  if (const TInputHistoryList *H = FindList(ID))
    for (const std::u16string &S : H->Lines) L.Add((H->IsParked(S) ? u"+" : u" ") + S);
}

int TInputHistory::GetItemCount(const std::u16string &ID) const {
  const TInputHistoryList *H = FindList(ID);
  return H ? static_cast<int>(H->Lines.size()) : 0;
}

void TInputHistory::SetMaxLimit(const std::u16string &ID, std::int32_t Value) { FindList(ID, true)->MaxLimit = Value; }

std::int32_t TInputHistory::MaxLimitOf(const std::u16string &ID) const {
  const TInputHistoryList *H = FindList(ID);
  return H ? H->MaxLimit : fMaxLimit;
}

void TInputHistory::SetCommonMaxLimit(std::int32_t Value) {
  // Compared before fMaxLimit changes, since the old value tells which lists follow it. From 40 to
  // 20, a list at 40 moves and one set to 16 stays; one set to 40 by hand moves too.
  for (auto &[key, list] : fHistory)
    if (list->MaxLimit == fMaxLimit) list->MaxLimit = Value;
  fMaxLimit = Value;
}

// ---- the file

namespace {

void WriteInt(TStream &S, std::int32_t V) {
  // Low byte first, whatever the machine: -5 is written as FB FF FF FF.
  const auto u = static_cast<std::uint32_t>(V);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  S.WriteBuffer(b, 4);
}

void WriteText(TStream &S, const std::u16string &T) {
  const std::string u = Utf16ToUtf8(T);
  WriteInt(S, static_cast<std::int32_t>(u.size()));
  if (!u.empty()) S.WriteString(u);
}

bool ReadInt(TStream &S, std::int32_t &V) {
  std::uint8_t b[4];
  if (!ReadFully(S, b, 4)) return false;
  V = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  return true;
}

// A length that runs past the data (or is negative) ends the reading.
bool ReadBytes(TStream &S, std::string &Out) {
  std::int32_t n = 0;
  if (!ReadInt(S, n) || n < 0 || n > S.GetSize() - S.GetPosition()) return false;
  Out = S.ReadString(n);
  return static_cast<std::int32_t>(Out.size()) == n;
}

bool ReadEntry(TStream &S, std::u16string &Out) {
  std::string raw;
  if (!ReadBytes(S, raw)) return false;
  // The mark names the rest as UTF-8 outright; without it DecodeUtf8OrAnsi has to tell the two
  // apart from the bytes.
  Out = raw.starts_with(":w8:") ? Utf8ToUtf16(std::string_view(raw).substr(4)) : DecodeUtf8OrAnsi(raw);
  return true;
}

// A count is never more than the bytes left could hold (four per entry at least).
bool ReadCount(TStream &S, std::int32_t &N) {
  // With 10 bytes left a count of 3 is refused, since three length fields alone need 12.
  return ReadInt(S, N) && N >= 0 && N <= (S.GetSize() - S.GetPosition()) / 4;
}

}  // namespace

bool TInputHistory::LoadFromStream(TStream &S) {
  Clear();
  std::int32_t n = 0;
  if (!ReadCount(S, n)) return true;
  for (std::int32_t i = 0; i < n; ++i) {
    std::string rawKey;
    if (!ReadBytes(S, rawKey)) break;
    // Keys are written as UTF-8; older files may hold them in the ANSI code page.
    const std::u16string key = KeyOf(DecodeUtf8OrAnsi(rawKey));
    auto list = std::make_unique<TInputHistoryList>();
    // Limits are not in the file, so loaded lists start at the common maximum and a limit of their
    // own has to be set after loading.
    list->MaxLimit = fMaxLimit;
    TInputHistoryList *L = list.get();
    // Entered into the map before its lines are read, so a list cut short keeps what came in. L
    // stays valid, as the move passes ownership and not the object. A key met twice keeps the
    // later list.
    fHistory[key] = std::move(list);
    std::int32_t m = 0;
    bool ok = ReadCount(S, m);
    for (std::int32_t k = 0; ok && k < m; ++k) {
      std::u16string e;
      ok = ReadEntry(S, e);
      if (ok) L->Lines.push_back(e);
    }
    std::int32_t p = 0;
    ok = ok && ReadCount(S, p);
    for (std::int32_t k = 0; ok && k < p; ++k) {
      std::u16string e;
      ok = ReadEntry(S, e);
      if (ok) L->Park(e, true);
    }
    if (!ok) break;
  }
  return true;
}

bool TInputHistory::SaveToStream(TStream &S) const {
  WriteInt(S, static_cast<std::int32_t>(fHistory.size()));
  for (const auto &[key, list] : fHistory) {
    WriteText(S, key);
    WriteInt(S, static_cast<std::int32_t>(list->Lines.size()));
    for (const std::u16string &e : list->Lines) WriteText(S, e);
    const std::vector<std::u16string> parked = list->Parked();
    WriteInt(S, static_cast<std::int32_t>(parked.size()));
    for (const std::u16string &e : parked) WriteText(S, e);
  }
  return true;
}

bool TInputHistory::LoadFromFile(const std::u16string &FName) {
  TMemoryStream data;
  try {
    // Returns before LoadFromStream, so a missing file leaves the present histories as they are.
    if (!LoadStoreFileToStream(FName, data)) return false;
  } catch (const std::exception &) {
    // What could be read is loaded.
  }
  data.SetPosition(0);
  return LoadFromStream(data);
}

bool TInputHistory::SaveToFile(const std::u16string &FName) const {
  TMemoryStream data;
  SaveToStream(data);
  // The file's deciphered content is compared, so that an unchanged history
  // is not written again in the encrypted store either.
  TMemoryStream old;
  bool same = false;
  try {
    // A missing or unreadable file counts as different and is written.
    same = LoadStoreFileToStream(FName, old) && old.DataString() == data.DataString();
  } catch (const std::exception &) {
    same = false;
  }
  if (!same) SaveStreamToStoreFile(FName, data);
  return true;
}

// ---- a history that may be missing

void InputHistoryAdd(TInputHistory *H, const std::u16string &ID, const std::u16string &Str) {
  if (H) H->Add(ID, Str);
}

void InputHistoryDelete(TInputHistory *H, const std::u16string &ID, const std::u16string &Str) {
  if (H) H->Delete(ID, Str);
}

void InputHistoryGetList(TInputHistory *H, const std::u16string &ID, TStrings &L) {
  if (H) H->GetList(ID, L);
}

std::int32_t InputHistoryCommonMaxLimit(TInputHistory *H) { return H ? H->CommonMaxLimit() : kDefaultHistoryLimit; }
