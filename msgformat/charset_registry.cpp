/*
 * Turns charset names and numeric indexes into converters, building each on first request and
 * caching it under the case-insensitive hash of its names. fTables owns the converters built on
 * request, while fNames and fItems only point to them. The registry lock covers creation, the user
 * records and the offered list; a lookup by index first tries the hash tables without it. User
 * records are separate from the converters built from them, so a changed record takes effect for a
 * converter already built only after ResetUserTables.
 */
#include "msgformat/charset_registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"

const char *const DefaultOfferedCharsets =
    "iso-8859-1\\iso-8859-2\\iso-8859-3\\iso-8859-4\\iso-8859-5\\iso-8859-6\\iso-8859-7\\iso-8859-8\\"
    "iso-8859-15\\iso-2022-jp\\euc-jp\\iso-2022-kr\\euc-cn\\CP1026\\gb2312\\big5\\cp936\\iso-2022-cn\\"
    "koi8-r\\koi8-u\\windows-1251\\windows-1253\\windows-1254\\windows-874\\utf-8\\mac-cyrillic\\";

namespace {

// A function-local static, so the list is ready even if another static initializer asks for it
// first. Callers hold the registry lock while they use the reference.
std::string &OfferedCharsetsValue() {
  static std::string value = DefaultOfferedCharsets;
  return value;
}

// Calls Visit for each trimmed, non-empty name of a "\"-separated list.
template <class F> void ForEachOffered(const std::string &List, F Visit) {
  std::size_t pos = 0;
  while (pos < List.size()) {
    std::size_t end = List.find('\\', pos);
    if (end == std::string::npos) end = List.size();
    std::string name = TrimA(std::string_view(List).substr(pos, end - pos));
    if (!name.empty()) Visit(name);
    pos = end + 1;
  }
}

// Owns the registry and is touched only under the lock; the atomic pointer below is the copy that
// callers may read without it.
std::unique_ptr<TXLATTables> &XlatTablesSlot() {
  static std::unique_ptr<TXLATTables> tables;
  return tables;
}

// The registry once created, read without the lock by every caller.
std::atomic<TXLATTables *> &XlatTablesPtr() {
  static std::atomic<TXLATTables *> ptr{nullptr};
  return ptr;
}

// The user list compares keys with case, so adding, finding and deleting must all fold the name in
// this same way to meet the same entry.
std::string UserKey(std::string_view Name) { return UpperCaseAsciiA(TrimA(Name)); }

// True when the conversion tables of a built-in row exist on this system.
bool HasTables(const TCSetDBRecord &Rec) {
  // An empty engine string means that no engine serves the row; a Windows charset can then still
  // work through its code page, except for UTF-16.
  if (*BuiltinCharsetEngines(BuiltinCharsetRow(&Rec))) return true;
  return Rec.WinCP && Rec.WCP != CP_UTF16 && IsCodePageSupported(Rec.WCP);
}

TStartupRegistration gInitializexCharsets(InitializexCharsets, slmStartImmediately, 10, u"InitializexCharsets");
TStartupRegistration gFinalizexCharsets(FinalizexCharsets, slmShutdown, 19840, u"FinalizexCharsets");

}  // namespace

std::string GetOfferedCharsets() {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  // Returns a copy, so the caller can walk the list after the lock is released.
  return OfferedCharsetsValue();
}

void SetOfferedCharsets(const std::string &Value) {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  OfferedCharsetsValue() = Value;
}

void TCharsetRecord::Assign(const TObject *Source) {
  // The cast gives nullptr for a null Source as well as for an object of another class, and the
  // record then stays as it was.
  auto *src = dynamic_cast<const TCharsetRecord *>(Source);
  if (!src || src == this) return;
  *this = *src;
}

TXLATTables::TXLATTables() {
  // Sorted for the lookups by Find. Case can count because the keys are upper-cased before they
  // get here.
  fUserIndexes.SetSorted(true);
  fUserIndexes.SetCaseSensitive(true);
  std::string id = "Windows-" + std::to_string(LegacyAnsiCodePage());
  // rec points into id, so id has to stay alive while the converter is being built.
  TCSetDBRecord rec{id.c_str(), "", "", "", false, true, 0, 0, false, 1, 0};
  fZeroXlat = std::make_unique<TWindowsXLAT>(rec);
}

TXLATTables::~TXLATTables() {
  // The list holds plain pointers to the user records, so they are freed by hand here, as also in
  // AddUserXLat and DeleteTable.
  for (int i = 0; i < fUserIndexes.Count(); ++i) delete fUserIndexes.Objects(i);
}

// Files a converter under the same hash in both tables, so that it is found by name and by index.
// Callers first put it into fTables, which keeps it alive.
void TXLATTables::Remember(TAbstractXLAT *X, std::uint32_t Hash) {
  fNames.AddObject(X, Hash);
  fItems.AddObject(X, Hash);
}

// Runs with the registry lock held by GetXlatByName, after a failed cache lookup; calling it twice
// for one row would build a second converter.
TAbstractXLAT *TXLATTables::CreateBuiltin(const TCSetDBRecord &Rec) {
  std::unique_ptr<TAbstractXLAT> x;
  if (TrimA(Rec.ID) == "us-ascii")
    x = std::make_unique<TUsAsciiXLAT>(Rec);
  else if (Rec.WinCP)
    x = std::make_unique<TWindowsXLAT>(Rec);
  else
    x = std::make_unique<TIconvXLAT>(Rec);
  // The plain pointer is taken before the move empties x.
  TAbstractXLAT *result = x.get();
  fTables.push_back(std::move(x));
  std::uint32_t hashes[64];
  int count = 0;
  BuiltinCharsetHashes(&Rec, hashes, count, 64);
  for (int i = 0; i < count; ++i)
    // Only the names that lead to this row: a name shared with a later row
    // belongs to that row.
    if (FindBuiltinCharset(hashes[i]) == &Rec) Remember(result, hashes[i]);
  // The code page number becomes an index too, but only in fItems: after this, GetXlat(1251) can
  // find a created converter whose WCP is 1251, while lookups by name are not affected.
  fItems.AddObject(result, static_cast<std::uint32_t>(Rec.WCP));
  return result;
}

TAbstractXLAT *TXLATTables::GetXlatByName(std::string_view Name) {
  std::string name = TrimA(Name);
  // Quotes go only as a matching pair with something between them: "utf-8" in quotes becomes
  // utf-8, while a bare pair of quotes stays a two-character name.
  if (name.size() > 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
    name = name.substr(1, name.size() - 2);
  if (name.empty()) return fZeroXlat.get();
  std::uint32_t hash = Crc32OfAnsiCI(name);
  // Held from the cache lookup to the end of creation, so two threads asking for the same new name
  // share one converter.
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  if (auto *x = static_cast<TAbstractXLAT *>(fNames.ObjectByHash(hash))) return x;
  // Built-in names are tried before the user records, so a user charset cannot replace a built-in
  // one of the same name.
  if (const TCSetDBRecord *rec = FindBuiltinCharset(hash)) {
    // A charset that no table serves here is read as unknown.
    if (!HasTables(*rec)) return fZeroXlat.get();
    return CreateBuiltin(*rec);
  }
  int idx = -1;
  if (fUserIndexes.Find(UpperCaseAsciiA(name), idx)) {
    auto *user = static_cast<TCharsetRecord *>(fUserIndexes.Objects(idx));
    // A record without a code page of its own takes the one that belongs to its Script.
    int codePage = user->CodePage ? user->CodePage : FontCharsetToCodePage(user->Script);
    TCSetDBRecord rec{user->Charset.c_str(), "", "", "", false, false, codePage, codePage, false,
                      user->Script, hash};
    auto x = std::make_unique<TUserXLAT>(rec);
    x->fDisplayName = user->Name;
    if (user->TableOK) x->SetTable(user->Table);
    // SyncTables derives the back table from the forward one, so this must follow SetTable; a
    // stored back table is taken as it is.
    if (user->BackOK)
      x->SetBackTable(user->BackTable);
    else
      x->SyncTables();
    TAbstractXLAT *result = x.get();
    fTables.push_back(std::move(x));
    Remember(result, hash);
    // The order number is a second index in fItems, filed only when positive, as 0 stands for the
    // default converter.
    if (user->OrderID > 0) fItems.AddObject(result, static_cast<std::uint32_t>(user->OrderID));
    return result;
  }
  // The miss is not cached, so a user charset added later under this name is found by the next
  // request.
  return fZeroXlat.get();
}

// Tries the cheap sources first: converters already created, then the order numbers of user
// records, then the built-in name hashes. The last two end in GetXlatByName, which builds the
// converter and files it, so the next call with that index finds it at once.
TAbstractXLAT *TXLATTables::GetXlat(std::uint32_t AIndex) {
  if (AIndex == 0) return fZeroXlat.get();
  if (auto *x = static_cast<TAbstractXLAT *>(fItems.ObjectByHash(AIndex))) return x;
  if (auto *x = static_cast<TAbstractXLAT *>(fNames.ObjectByHash(AIndex))) return x;
  // The name is copied out because the record may be deleted as soon as the lock is released, and
  // GetXlatByName takes the lock itself.
  std::string userName;
  {
    std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
    for (int i = 0; i < fUserIndexes.Count(); ++i) {
      auto *user = static_cast<TCharsetRecord *>(fUserIndexes.Objects(i));
      if (user->OrderID > 0 && static_cast<std::uint32_t>(user->OrderID) == AIndex) {
        userName = user->Charset;
        break;
      }
    }
  }
  if (!userName.empty()) return GetXlatByName(userName);
  if (const TCSetDBRecord *rec = FindBuiltinCharset(AIndex)) return GetXlatByName(rec->ID);
  return fZeroXlat.get();
}

std::uint32_t TXLATTables::IndexByName(std::string_view Name) {
  TAbstractXLAT *x = GetXlatByName(Name);
  // The default converter is reported as 0, which GetXlat turns back into the default converter.
  return x == fZeroXlat.get() ? 0 : x->Index;
}

std::uint32_t TXLATTables::IndexOfTable(TAbstractXLAT *Converter) {
  if (!Converter || Converter == fZeroXlat.get()) return 0;
  // Goes back through the name, so the result is the index of the converter that the name leads to
  // now.
  return IndexByName(Converter->Charset);
}

std::uint32_t TXLATTables::NormalIndex(std::uint32_t AIndex) {
  if (AIndex == 0) return 0;
  // Brings the several numbers of one converter, such as a code page, an order number or the hash
  // of an alias, to the single Index it carries.
  return GetXlat(AIndex)->Index;
}

void TXLATTables::LoadFromDataContainers(const std::vector<TDataContainer *> &AList) {
  for (TDataContainer *dc : AList) {
    if (!dc) continue;
    TCharsetRecord rec;
    rec.Name = dc->GetWStr(4);
    // A container without a display name is skipped whole, even if its other values are filled in.
    if (rec.Name.empty()) continue;
    rec.Charset = LowerCaseAsciiA(dc->GetAStr(1));
    rec.Script = dc->GetInt(2);
    rec.CodePage = dc->GetInt(3);
    rec.OrderID = dc->GetInt(5);
    // A table counts only if its flag is set and the block has exactly 256 bytes, one per byte
    // value; otherwise TableOK stays false and the converter keeps its initial table.
    if (dc->GetBool(8) && dc->GetBinaryDataSize(6) == 256) {
      dc->GetBinaryData(6, rec.Table.data(), 256);
      rec.TableOK = true;
    }
    if (dc->GetBool(9) && dc->GetBinaryDataSize(7) == 256) {
      dc->GetBinaryData(7, rec.BackTable.data(), 256);
      rec.BackOK = true;
    }
    AddUserXLat(rec);
  }
}

// Stores its own copy, so the caller keeps Record. A name that is blank after trimming is ignored.
// A converter already built from an earlier record of this name stays in use until
// ResetUserTables.
void TXLATTables::AddUserXLat(const TCharsetRecord &Record) {
  std::string key = UserKey(Record.Charset);
  if (key.empty()) return;
  auto copy = std::make_unique<TCharsetRecord>();
  copy->Assign(&Record);
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  int idx = -1;
  if (fUserIndexes.Find(key, idx)) {
    // The same name again replaces the earlier record.
    delete fUserIndexes.Objects(idx);
    // The key does not change, so the sorted order holds and only the object is exchanged.
    fUserIndexes.SetObjects(idx, copy.release());
  } else {
    fUserIndexes.AddObject(key, copy.release());
  }
}

// Removes the record only: a converter already built from it is still found by name until
// ResetUserTables. An unknown name does nothing.
void TXLATTables::DeleteTable(std::string_view AName) {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  int idx = -1;
  if (!fUserIndexes.Find(UserKey(AName), idx)) return;
  delete fUserIndexes.Objects(idx);
  fUserIndexes.Delete(idx);
}

// Frees the custom converters and leaves the built-in ones and the user records alone. Callers
// must not go on using a pointer to a custom converter after this.
void TXLATTables::ResetUserTables() {
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  // Each entry goes through the table's own lock: other threads may be
  // reading the tables meanwhile.
  auto dropFrom = [](THashTable &table, TObject *x) {
    // One converter can sit under several hashes. They are collected first, because deleting
    // during the walk would change the positions being walked.
    std::vector<std::uint32_t> hashes;
    for (int i = 0, n = table.Count(); i < n; ++i)
      if (table._GetItem(i) == x) hashes.push_back(table._GetHash(i));
    for (std::uint32_t hash : hashes) table.DeleteObject(x, hash);
  };
  for (auto it = fTables.begin(); it != fTables.end();) {
    if ((*it)->IsCustom()) {
      // Both tables must forget the converter before erase frees it; otherwise a later lookup
      // would hand out a dead pointer.
      dropFrom(fNames, it->get());
      dropFrom(fItems, it->get());
      it = fTables.erase(it);
    } else {
      ++it;
    }
  }
}

TAnsiStringList *TXLATTables::GetEditList(TAnsiStringList *L) {
  if (!L) {
    L = new TAnsiStringList();
    L->SetSorted(true);
    L->SetDuplicates(dupIgnore);
  }
  L->SetCaseSensitive(false);
  L->Clear();
  TCSetDBRecord *rows = BuiltinCharsets();
  for (int i = 0; i < kBuiltinCharsetCount; ++i) {
    auto rec = std::make_unique<TCharsetRecord>();
    rec->Charset = rows[i].ID;
    rec->Name = BuiltinCharsetDisplayText(rows[i].LngID);
    int idx = -1;
    if (L->Find(rec->Charset, idx)) continue;  // the same ID twice: keep the first
    // Copied first, because the order in which arguments are evaluated is not fixed: release()
    // could run before rec->Charset is read and leave rec empty.
    std::string key = rec->Charset;
    L->AddObject(key, rec.release());
  }
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  for (int i = 0; i < fUserIndexes.Count(); ++i) {
    auto *user = static_cast<TCharsetRecord *>(fUserIndexes.Objects(i));
    int idx = -1;
    // A user charset with a built-in name is left out, in line with GetXlatByName, where the
    // built-in one wins.
    if (FindBuiltinCharset(Crc32OfAnsiCI(TrimA(user->Charset))) || L->Find(user->Charset, idx)) continue;
    auto rec = std::make_unique<TCharsetRecord>();
    rec->Assign(user);
    rec->CanEdit = true;
    // Filled in on the list's copy only; the stored record keeps 0 and goes on following its
    // Script.
    if (rec->CodePage == 0) rec->CodePage = FontCharsetToCodePage(rec->Script);
    std::string key = rec->Charset;
    L->AddObject(key, rec.release());
  }
  // Reads the value directly because the lock is already held here. Offered names that are not in
  // the list are passed over.
  ForEachOffered(OfferedCharsetsValue(), [&](const std::string &name) {
    int idx = -1;
    if (L->Find(name, idx)) static_cast<TCharsetRecord *>(L->Objects(idx))->Visible = true;
  });
  return L;
}

TAnsiStringList *TXLATTables::GetCPCharsetNames(int CodePage, TAnsiStringList *L) {
  std::vector<std::string> names;
  // Compares without regard to case and keeps the first spelling: after "koi8-r" a later "KOI8-R"
  // is dropped. The built-in rows are added first, so their spelling wins over the upper-cased
  // user keys.
  auto add = [&](const std::string &name) {
    std::string upper = UpperCaseAsciiA(name);
    for (const std::string &n : names)
      if (UpperCaseAsciiA(n) == upper) return;
    names.push_back(name);
  };
  TCSetDBRecord *rows = BuiltinCharsets();
  EnsureCharsetTable();
  for (int i = 0; i < kBuiltinCharsetCount; ++i)
    if (rows[i].CP == CodePage) add(rows[i].ID);
  {
    std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
    for (int i = 0; i < fUserIndexes.Count(); ++i) {
      auto *user = static_cast<TCharsetRecord *>(fUserIndexes.Objects(i));
      if (user->CodePage == CodePage) add(fUserIndexes.Strings(i));
    }
  }
  if (!L) {
    // Only a caller who passed no list can get nullptr; a list passed in comes back even when
    // nothing was added.
    if (names.empty()) return nullptr;
    L = new TAnsiStringList();
  }
  for (const std::string &n : names) L->Add(n);
  return L;
}

std::vector<TCharsetDisplayItem> TXLATTables::GetCharsetDisplayList(bool Defaults) {
  std::vector<TCharsetDisplayItem> items;
  // Works on a copy of the list, so the registry lock is not held across the walk and
  // GetXlatByName can take it for each name.
  ForEachOffered(Defaults ? std::string(DefaultOfferedCharsets) : GetOfferedCharsets(),
                 [&](const std::string &name) {
                   TAbstractXLAT *x = GetXlatByName(name);
                   // Names that resolve to the default converter are unknown here or have no
                   // tables, so they are not shown.
                   if (x != fZeroXlat.get()) items.push_back({x->DisplayName(), x->Index});
                 });
  // The stable sort keeps charsets with equal display text in the order in which they are offered.
  std::stable_sort(items.begin(), items.end(), [](const TCharsetDisplayItem &a, const TCharsetDisplayItem &b) {
    return CompareTextW(a.Text, b.Text) < 0;
  });
  return items;
}

// UTF-7 is looked up like any other name, so if it has no tables on the system the default
// converter does the work.
std::string TXLATTables::WideToUTF7(std::u16string_view S) { return GetXlatByName("UTF-7")->FromUnicode(S); }

std::u16string TXLATTables::UTF7ToWide(std::string_view S) { return GetXlatByName("UTF-7")->ToUnicode(S); }

TXLATTables &XlatTables() {
  // The usual path takes no lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the finished registry.
  if (TXLATTables *t = XlatTablesPtr().load(std::memory_order_acquire)) return *t;
  std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
  auto &slot = XlatTablesSlot();
  // Checked again under the lock, since another thread may have created the registry between the
  // load above and this point.
  if (!slot) {
    EnsureCharsetTable();
    slot = std::make_unique<TXLATTables>();
    XlatTablesPtr().store(slot.get(), std::memory_order_release);
  }
  return *slot;
}

void InitializexCharsets() {
  InitializeCharsetTable();
  XlatTables();
}

void FinalizexCharsets() {
  {
    std::lock_guard<TPellamCriticalSection> guard(CharsetRegistryLock());
    // The pointer is cleared before the registry is freed, so that a new caller goes to the lock
    // instead of picking up a dying object. The built-in table goes last, after the converters
    // made from its rows.
    XlatTablesPtr().store(nullptr, std::memory_order_release);
    XlatTablesSlot().reset();
  }
  FinalizeCharsetTable();
}

TAbstractXLAT *UndeclaredTextXlat(std::string_view Bytes) {
  // The cast matters where char is signed: C3 would then be negative and never reach 0x80. Pure
  // ASCII gives false and so the default converter, although it is valid UTF-8 too.
  const bool eightBit =
      std::any_of(Bytes.begin(), Bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // C3 A9 is valid UTF-8 and selects utf-8, while a lone E9 is not and leaves the text to the
  // default converter.
  if (eightBit && IsValidUtf8(Bytes)) return XlatTables().GetXlatByName("utf-8");
  return XlatTables().DefaultXlat();
}
