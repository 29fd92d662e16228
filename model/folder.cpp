/*
 * Holds the tree of mail folders: names and types, links between parent and child, counters,
 * stored identity, saving and loading. Raw values live in the data container; GetWStr puts
 * computed texts in front of them, so code here that needs the stored value calls TDataContainer
 * directly. Loading takes two steps: LoadFromStream reads one folder, then SiblingsLoaded turns
 * its saved list of IDs into pointers. Subfolder lists hold plain pointers and are changed under
 * FolderLock. Walks through the tree are often bounded in depth, since a damaged file can contain
 * loops.
 */
#include "model/folder.h"

#include <algorithm>
#include <random>

#include "config/config_db_items.h"
#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder_classes.h"
#include "model/folder_registry.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

// One lock serves all folders. Being local to the function, it is built at first use, whatever the
// order of static initialisation.
TPellamCriticalSection &FolderLock() {
  static TPellamCriticalSection CS(u"FolderLock");
  return CS;
}

namespace {

struct TFolderLockGuard {
  TFolderLockGuard() { FolderLock().Enter(); }
  ~TFolderLockGuard() { FolderLock().Leave(); }
};

std::u16string AsciiToWide(const std::string &S) { return std::u16string(S.begin(), S.end()); }

// Characters outside ASCII become "?", so the result has one byte for each UTF-16 unit.
std::string WideToAscii(const std::u16string &S) {
  std::string out;
  out.reserve(S.size());
  for (char16_t c : S) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string Num(std::int64_t V) { return FormatW(u"%0.0n", {static_cast<double>(V)}); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// ---- Type codes

const std::u16string &FolderTypeTable() {
  // Each entry is laid out as code, newline, name, \x02. The code is a character of its own
  // directly before the newline, which is where FolderTypeOfName picks it up.
  static const std::u16string T = [] {
    static const struct {
      char16_t Code;
      const char16_t *Name;
    } kEntries[] = {{1, u"INBOX"},  {2, u"OUTBOX"},   {3, u"TRASH"},   {4, u"SENT"},
                    {4, u"SENT MAIL"}, {5, u"$KNOWN$"}, {6, u"$NAME$"}, {8, u"$QRNTN$"},
                    {9, u"$JUNK$"}, {10, u"$CHAT$"}, {11, u"$TICKER$"}};
    std::u16string t;
    for (const auto &e : kEntries) {
      t.push_back(e.Code);
      t.push_back(u'\n');
      t += e.Name;
      t.push_back(u'\x02');
    }
    return t;
  }();
  return T;
}

// The delimiters force a whole-name match: "SENT" is searched as "\nSENT\x02" and cannot hit "SENT
// MAIL". The name must already be in upper case. Code 10 is itself a newline, yet "\n$CHAT$\x02"
// matches at the second of the two newlines, so the character before it is still the code. An
// unknown name gives 0.
std::int32_t FolderTypeOfName(const std::u16string &UpperName) {
  const std::u16string key = u"\n" + UpperName + u"\x02";
  const std::u16string &t = FolderTypeTable();
  std::size_t p = t.find(key);
  if (p == std::u16string::npos || p == 0) return 0;
  return static_cast<std::int32_t>(t[p - 1]);
}

// ---- TMailFolders

int TMailFolders::IndexOf(const TMailFolder *F) const {
  auto it = std::find(fItems.begin(), fItems.end(), F);
  return it == fItems.end() ? -1 : static_cast<int>(it - fItems.begin());
}

void TMailFolders::Insert(int Idx, TMailFolder *F) {
  // Out-of-range positions go to the nearest end, so a negative index inserts at the front.
  Idx = std::clamp(Idx, 0, Count());
  fItems.insert(fItems.begin() + Idx, F);
}

void TMailFolders::Delete(int Idx) {
  if (Idx >= 0 && Idx < Count()) fItems.erase(fItems.begin() + Idx);
}

TMailFolder *TMailFolders::FindFolder(std::u16string_view AName) const {
  std::size_t i = 0;
  while (i < AName.size() && (AName[i] == u'\\' || IsBlank(AName[i]))) ++i;
  std::u16string_view rest = AName.substr(i);
  std::size_t sep = rest.find(u'\\');
  std::u16string first = TrimW(rest.substr(0, sep));
  TMailFolder *found = nullptr;
  for (TMailFolder *F : fItems)
    if (F && CompareTextW(F->GetSearchableName(), first) == 0) {
      found = F;
      break;
    }
  if (!found) return nullptr;
  if (sep == std::u16string_view::npos) return found;
  std::u16string tail = TrimW(rest.substr(sep + 1));
  if (tail.empty()) return found;
  return found->GetFolderList().FindFolder(tail);
}

// Searches by one stored value through the whole tree, each folder before its subfolders, and
// returns the first match.
TMailFolder *TMailFolders::FindFolder(const std::u16string &AName, std::int32_t AKey) const {
  for (TMailFolder *F : fItems) {
    if (!F) continue;
    if (CompareTextW(F->TDataContainer::GetWStr(AKey), AName) == 0) return F;
    if (TMailFolder *R = F->GetFolderList().FindFolder(AName, AKey)) return R;
  }
  return nullptr;
}

// ---- TMailFolder

TMailFolder::TMailFolder() : fKeyNumber(TakeFolderKeyNumber(this)) {
  // A folder's values are read by the windows while the base's sessions,
  // the checks and the folder actions set its counts and flags from their
  // own threads; a value set for the first time grows the slots under a
  // reader.
  ShareBetweenThreads();
  AfterConstruction();
}

void TMailFolder::AfterConstruction() {
  SetBool(fldv::OKTicker, DefaultOKTicker());
  SetBool(fldv::PurgeWithAltDel, true);
  SetBool(fldv::GroupBaseChanges, false);
  // Setting the defaults above must not leave a new folder marked as changed, so the flag is
  // cleared last.
  fModified = false;
}

TMailFolder::~TMailFolder() {
  // A worker thread may still hold the folder in its list of work.
  FolderStore().ForgetFolder(this);
  // Gives back the number taken in the constructor.
  ReleaseFolderKeyNumber(fKeyNumber);
}

// The account and owner are set before the name, because SetPhysicalName works out the folder
// type, and that depends on whether this is a top-level folder.
void TMailFolder::SetData(TUser *AUser, TMailFolder *AOwner, const std::u16string &AName) {
  User = AUser;
  Owner = AOwner;
  SetPhysicalName(AName);
}

void TMailFolder::Assign(const TObject *O) { AssignEx(O, false); }

void TMailFolder::AssignEx(const TObject *O, bool DoTotals) {
  // The source's identity is made first, so that a copy is the same folder.
  if (auto *F = dynamic_cast<const TMailFolder *>(O)) const_cast<TMailFolder *>(F)->UID1();
  TStoredDC::Assign(O);
  SetPhysicalName(GetSearchableName());
  if (auto *F = dynamic_cast<const TMailFolder *>(O)) {
    // Plain Assign and CloneFolder come here with DoTotals false, so their copies start with zero
    // counts.
    if (!DoTotals) ResetCounters();
    fInfected = F->fInfected;
    fSubInfected = F->fSubInfected;
    // Replaces the type that SetPhysicalName worked out above, when Owner was not yet the
    // source's.
    FolderType = F->FolderType;
    Clipped = F->Clipped;
    User = F->User;
    Owner = F->Owner;
  }
}

// The second number appears only when positive: 5 and 0 give "5", 5 and 3 give "5 (3)".
std::u16string TMailFolder::FormatCounters(std::int32_t A, std::int32_t B) {
  if (B <= 0) return Num(A);
  return FormatW(u"%0.0n (%0.0n)", {static_cast<double>(A), static_cast<double>(B)});
}

// Indexes 1 to 20 are reserved for computed texts: those without a case give an empty string
// instead of a stored value. Above 20 only the listed ones are computed and the rest come from the
// container.
std::u16string TMailFolder::GetWStr(std::int32_t Idx) {
  switch (Idx) {
    case 1: return DisplayName();
    case 2:
    case 29:
      // Index 2 shows the folder's own unread count with that of its subfolders, 29 its own alone.
      // Both are blank when nothing is unread or the folder has not been scanned.
      if (!Scanned()) return {};
      if (Idx == 29) return Unread() != 0 ? Num(Unread()) : std::u16string();
      if (Unread() != 0 || SubUnread() != 0) return FormatCounters(Unread(), SubUnread());
      return {};
    case 3:
    case 30:
      // A negative total counts as not known and is shown as blank, while a total of 0 is shown as
      // a number.
      if (Total() < 0 || !Scanned()) return {};
      return Idx == 30 ? Num(Total()) : FormatCounters(Total(), SubTotal());
    case 4: return GetBool(fldv::OKTicker) ? u"+" : u"";
    case 5: return GetBool(fldv::UseDefColumns) ? u"+" : u"";
    case 7:
      if (fInfected <= 0 && fSubInfected <= 0) return {};
      if (fSubInfected <= 0) return Num(fInfected);
      return FormatW(u"%0.0n (%0.0n)", {static_cast<double>(fInfected), static_cast<double>(fSubInfected)});
    case 8: return GetInt(fldv::DeletedCount) > 0 ? Num(GetInt(fldv::DeletedCount)) : std::u16string();
    case 25: return FullUserNameSearchable();
    case 62: return User ? User->Name() : std::u16string(u"<none>");
    default:
      if (Idx >= 1 && Idx <= 20) return {};
      return TDataContainer::GetWStr(Idx);
  }
}

std::u16string TMailFolder::GetExtendedHint() {
  const std::u16string dir = PathName();
  const std::u16string size = GetWStr(9);
  return FormatW(GetLngString(3565), {dir, size});
}

void TMailFolder::SetWStr(std::int32_t Idx, const std::u16string &V) {
  // Writes to the computed range are ignored, as in SetAStr below. The folder's own code passes
  // this by through TDataContainer::SetWStr.
  if (Idx <= 20) return;
  TDataContainer::SetWStr(Idx, V);
}

void TMailFolder::SetAStr(std::int32_t Idx, const std::string &V) {
  if (Idx <= 20) return;
  TDataContainer::SetAStr(Idx, V);
}

// Returns the new position, or -1 for null or a folder already in the list. The folder's Owner is
// not set here, although CheckValidity expects it to point to this folder.
int TMailFolder::AddSubFolder(TMailFolder *AFolder) {
  int r = -1;
  {
    TFolderLockGuard g;
    if (AFolder && _SubFolders.IndexOf(AFolder) < 0) {
      _SubFolders.Add(AFolder);
      r = _SubFolders.Count() - 1;
    }
  }
  fModified = true;
  return r;
}

void TMailFolder::InsertSubFolder(int APos, TMailFolder *AFolder) {
  if (!AFolder) return;
  {
    TFolderLockGuard g;
    int old = _SubFolders.IndexOf(AFolder);
    if (old >= 0) {
      _SubFolders.Delete(old);
      // APos refers to the list before the removal, so it moves down by one when the old place lay
      // in front of it. In A, B, C, inserting A at 3 becomes position 2 and gives B, C, A.
      if (old < APos) --APos;
    }
    if (APos > _SubFolders.Count()) APos = _SubFolders.Count();
    _SubFolders.Insert(APos, AFolder);
  }
  fModified = true;
}

void TMailFolder::DeleteSubFolder(int APos) {
  TFolderLockGuard g;
  TMailFolder *F = _SubFolders.Folders(APos);
  if (!F) return;
  _SubFolders.Delete(APos);
  // The folder object is not freed here. Without an owner it now answers IsRootFolder with true.
  F->Owner = nullptr;
  fModified = true;
}

void TMailFolder::DeleteSubFolder(TMailFolder *AFolder) { DeleteSubFolder(_SubFolders.IndexOf(AFolder)); }

// Gathers this folder and everything below it, parents first. When two folders share a key the
// first one met keeps it, but the subfolders of the second are still visited.
void TMailFolder::GetAllFolderList(std::int32_t AKey, std::vector<std::pair<std::string, TMailFolder *>> &Dict) {
  static thread_local int depth = 0;
  if (depth > 1000) return;
  ++depth;
  const std::string key = GetAStr(AKey);
  if (std::none_of(Dict.begin(), Dict.end(), [&key](const auto &E) { return E.first == key; }))
    Dict.emplace_back(key, this);
  for (TMailFolder *F : _SubFolders.Items())
    if (F) F->GetAllFolderList(AKey, Dict);
  --depth;
}

std::unique_ptr<TMailFolder> TMailFolder::CloneFolder() const {
  std::unique_ptr<TDataContainer> C = NewInstance();
  auto *F = dynamic_cast<TMailFolder *>(C.get());
  if (!F) return nullptr;
  // Ownership passes to R only after the cast has succeeded; on the failure path above, C still
  // frees the object.
  C.release();
  std::unique_ptr<TMailFolder> R(F);
  R->Assign(this);
  return R;
}

// "Root" here means top level: no owner at all, or directly below the account's own root folder.
bool TMailFolder::IsRootFolder() const { return !Owner || (User && Owner == User->Folders); }

TMailFolder *TMailFolder::RootParent() {
  TMailFolder *F = this;
  // Depth bound: a damaged tree with a cycle of owners must not hang the walk.
  for (int depth = 0; F && !F->IsRootFolder() && depth < 10000; ++depth) F = F->Owner;
  return F;
}

// True for indirect parents too, and for the folder itself.
bool TMailFolder::IsParentOf(const TMailFolder *F) const {
  for (int depth = 0; F && depth < 10000; ++depth, F = F->Owner)
    if (F == this) return true;
  return false;
}

// The list this folder belongs in: its owner's, or the account's top-level list when it has no
// owner. Null when there is neither.
TMailFolders *TMailFolder::OwnerList() {
  if (Owner) return &Owner->_SubFolders;
  if (User && User->Folders) return &User->Folders->_SubFolders;
  return nullptr;
}

// The first half of the folder's identity, a time stamp made on first request and stored. Zero
// means "not made yet". UID2 is made along with it, so asking for one half gives the folder both.
std::int64_t TMailFolder::UID1() {
  if (fUID1 != 0) return fUID1;
  std::int64_t v = GetInt64(fldv::UID1);
  if (v == 0) {
    v = ModelOrganizerServices().LocalNowFT();
    SetInt64(fldv::UID1, v);
    UID2();
  }
  return v;
}

std::int64_t TMailFolder::UID2() {
  if (fUID2 != 0) return fUID2;
  std::int64_t v = GetInt64(fldv::UID2);
  if (v == 0) {
    static thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> dist(0, 2147483646);
    while (v == 0) v = dist(gen);
    SetInt64(fldv::UID2, v);
  }
  return v;
}

// Two objects count as the same folder when account and both identity values agree, which holds
// for a copy made by AssignEx. The comparison may create missing values, so it can change the
// stored data.
bool TMailFolder::Equal(TMailFolder *Fld) {
  if (Fld == this) return true;
  if (!Fld || Fld->User != User) return false;
  return Fld->UID1() == UID1() && Fld->UID2() == UID2();
}

std::u16string TMailFolder::UniqueNameW() {
  return FormatW(u"%x:%x:%s", {static_cast<long long>(UID1()), static_cast<long long>(UID2()),
                               FullUserNameSearchable()});
}

// Names still held as 8-bit text are decoded with the legacy code page on each call;
// SetPhysicalName is what converts the stored value.
std::u16string TMailFolder::GetSearchableName() {
  if (FindType(fldv::Name) == dvtAnsiString)
    return CodePageToUnicode(TDataContainer::GetAStr(fldv::Name), LegacyAnsiCodePage());
  return TDataContainer::GetWStr(fldv::Name);
}

void TMailFolder::SetPhysicalName(const std::u16string &AName) {
  // Older files keep the name as 8-bit text; it is held as UTF-16 from now on.
  if (FindType(fldv::Name) == dvtAnsiString) SetType(fldv::Name, dvtWideString);
  TDataContainer::SetWStr(fldv::Name, AName);
  GetFolderType();
}

// Only top-level folders get a type from their name: "Trash" there is looked up as "TRASH" and
// gives 3, while the same name deeper in the tree gives 0. The result is also kept in FolderType,
// so it has to be worked out again when name or owner changes.
std::int32_t TMailFolder::GetFolderType() {
  std::int32_t code = 0;
  if (IsRootFolder()) {
    code = FolderTypeOfName(UpperCaseW(GetSearchableName()));
    if (code == 0) code = FolderTypeOfName(UpperCaseW(TDataContainer::GetWStr(fldv::Name)));
  }
  FolderType = code;
  return code;
}

// A name chosen by the user wins, then the translated name of a special folder, then the decoded
// name. It relies on the FolderType kept by the last GetFolderType or AssignEx.
std::u16string TMailFolder::DisplayName() {
  std::u16string own = TDataContainer::GetWStr(fldv::UserDisplayName);
  if (!own.empty()) return own;
  switch (FolderType) {
    case fldtInbox: return GetLngString(1397);
    case fldtOutbox: return GetLngString(1398);
    case fldtTrash: return GetLngString(1403);
    case fldtSent: return GetLngString(1399);
    case fldtKnown: return GetLngString(1400);
    case fldtNames: return GetLngString(1401);
    case fldtQuarantine: return GetLngString(1404);
    case fldtJunk: return GetLngString(2035);
    case fldtChat: return GetLngString(2312);
    default: return DecodedName();
  }
}

namespace {
// The folders from the top-level one down to F (the account's root folder left out).
std::vector<TMailFolder *> PathOf(TMailFolder *F) {
  std::vector<TMailFolder *> chain;
  for (int depth = 0; F && depth < 10000; ++depth) {
    // The account's root folder stops the walk before it is added; a top-level folder is added
    // first and then stops it.
    if (F->User && F == F->User->Folders) break;
    chain.push_back(F);
    if (F->IsRootFolder()) break;
    F = F->Owner;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}
}  // namespace

// Gives a path such as "\\Account\Inbox\Work", with display names at each level.
std::u16string TMailFolder::FullDisplayName() {
  std::u16string s = u"\\\\" + (User ? User->Name() : std::u16string());
  for (TMailFolder *F : PathOf(this)) s += u"\\" + F->DisplayName();
  return s;
}

std::u16string TMailFolder::FullNameSearchable() {
  std::u16string s;
  try {
    for (TMailFolder *F : PathOf(this)) {
      if (!s.empty()) s += u"\\";
      s += F->GetSearchableName();
    }
  } catch (const std::exception &e) {
    // The name is given as far as the chain of parents could be read.
    WriteExLog(u"Folder", u"FullNameSearchable", &e);
  }
  return s;
}

std::u16string TMailFolder::FullUserNameSearchable() {
  if (!User) return FullNameSearchable();
  return u"\\\\" + User->Name() + u"\\" + FullNameSearchable();
}

// Climbs through the owners until one is missing or has no name: "2020" below "Work" below a
// nameless root gives "Work\2020".
std::u16string TMailFolder::RelativePathW(const std::u16string &AName) {
  if (Owner && !Owner->GetSearchableName().empty())
    return Owner->RelativePathW(Owner->GetSearchableName()) + u"\\" + AName;
  return AName;
}

// Throws on an empty name instead of returning it, so GetImapNameDecodedW throws as well.
std::string TMailFolder::GetImapNameEncodedA() {
  std::string s = TDataContainer::GetAStr(fldv::ImapName);
  if (s.empty()) throw Exception(FormatW(u"Folder %s has empty IMAP name", {FullDisplayName()}));
  return s;
}

std::u16string TMailFolder::GetImapNameDecodedW() {
  std::u16string W;
  DecodeImapUTF7(GetImapNameEncodedA(), W);
  return W;
}

// The order decides when several tests apply: an IMAP folder is ftImap even if its account has a
// social source.
TFolderTypeSource TMailFolder::FolderTypeSource() {
  if (IsIMAP()) return ftImap;
  if (IsVirtual()) return ftVirtual;
  if (User && !User->TDataContainer::GetWStr(accv::SocialSource).empty()) return ftSocial;
  return ftPop3;
}

// Works from the bottom up, so that each child's subtotals are fresh before they are added.
// Children with 5 (plus 3 below) and 2 (plus 0) give a subtotal of 10. Sums run in 64 bits and are
// clamped, since many large counts could overflow the stored 32-bit value.
void TMailFolder::RecalcTotals() {
  std::int64_t subTotal = 0, subUnread = 0;
  for (TMailFolder *F : _SubFolders.Items()) {
    if (!F) continue;
    F->RecalcTotals();
    std::int32_t t = 0, st = 0, u = 0, su = 0;
    F->GetBatchCounters(t, st, u, su);
    subTotal += static_cast<std::int64_t>(t) + st;
    subUnread += static_cast<std::int64_t>(u) + su;
  }
  // Taken after the recursion, so the lock covers only this folder's own writes.
  TFolderLockGuard g;
  SetInt(fldv::SubTotal, static_cast<std::int32_t>(std::clamp<std::int64_t>(subTotal, 0, INT32_MAX)));
  SetInt(fldv::SubUnread, static_cast<std::int32_t>(std::clamp<std::int64_t>(subUnread, 0, INT32_MAX)));
  if (GetInt(fldv::Total) < 0) SetInt(fldv::Total, 0);
  if (GetInt(fldv::Unread) < 0) SetInt(fldv::Unread, 0);
}

void TMailFolder::ResetCounters() {
  TFolderLockGuard g;
  // Only values the folder already holds are zeroed, so no new slots are added for the others.
  for (std::int32_t id = fldv::Total; id <= 374; ++id)
    if (HasIndex(id)) SetInt(id, 0);
}

std::shared_ptr<IPLXFolder> TMailFolder::PlxIntf() {
  // Made on first request and then shared; later calls return the same object.
  if (!fPlxIntf) fPlxIntf = PluginModelServices().CreateFolderIntf(this);
  return fPlxIntf;
}

// ---- Persistence

void TMailFolder::SaveToStream(TStream &S) {
  std::vector<std::uint32_t> ids;
  for (TMailFolder *F : _SubFolders.Items())
    if (F) ids.push_back(F->StoredID);
  // Subfolders are saved as a text list of their stored IDs, in their present order;
  // SiblingsLoaded reads it back. The base method is needed so that no override of SetWStr comes
  // in between.
  TDataContainer::SetWStr(fldv::SubFolderIDs, AsciiToWide(StoredIDsToText(ids)));
  StorePrintControlValues(this);
  // The identity must exist before the values are written, or the folder would get a new one after
  // the next load.
  UID1();
  UID2();
  TStoredDC::SaveToStream(S);
}

bool TMailFolder::LoadFromStream(TStream &S) {
  bool r = TStoredDC::LoadFromStream(S);
  UID1();
  UID2();
  SetPhysicalName(GetSearchableName());
  // The parent is not known yet; its SiblingsLoaded sets Owner once the stored items can be looked
  // up by ID.
  Owner = nullptr;
  return r;
}

void TMailFolder::SiblingsLoaded(TDCStorageAbstract *AStorage) {
  std::string text = WideToAscii(TDataContainer::GetWStr(fldv::SubFolderIDs));
  // A text of four characters or fewer is taken as no list at all, and the present subfolders then
  // stay as they are.
  std::vector<std::uint32_t> ids = text.size() <= 4 ? std::vector<std::uint32_t>() : TextToStoredIDs(text);
  if (!ids.empty() && AStorage) {
    TMailFolders list;
    for (std::uint32_t id : ids)
      if (auto *F = dynamic_cast<TMailFolder *>(AStorage->ItemByDwordID(id))) {
        // A damaged list may name this folder or one twice; a folder is listed once and never under itself.
        if (F == this || list.IndexOf(F) >= 0) continue;
        F->Owner = this;
        F->User = User;
        list.Add(F);
      }
    // The new list is built without the lock and put in place under it, so code that takes the
    // lock never sees it half filled. IDs that match no folder in the storage have been left out.
    TFolderLockGuard g;
    _SubFolders = list;
  }
  fModified = false;
}

void TMailFolder::StoreSubFolderPositions() {
  for (int i = 0; i < Count(); ++i)
    if (TMailFolder *F = GetSubfolder(i)) {
      // Positions start at 1, since RestoreSubFolderPositions treats zero and below as "no
      // position".
      F->SetInt(fldv::SiblingPos, i + 1);
      F->StoreSubFolderPositions();
    }
}

void TMailFolder::RestoreSubFolderPositions() {
  {
    TFolderLockGuard g;
    // Folders with a position come first in rising order, the others follow in the order they had,
    // which the stable sort preserves: positions 0, 2, 1 become 1, 2, 0.
    std::stable_sort(_SubFolders.Items().begin(), _SubFolders.Items().end(), [](TMailFolder *A, TMailFolder *B) {
      std::int32_t a = A->GetInt(fldv::SiblingPos), b = B->GetInt(fldv::SiblingPos);
      if (a > 0 && b > 0) return a < b;
      return a > 0 && b <= 0;
    });
  }
  for (TMailFolder *F : _SubFolders.Items()) F->RestoreSubFolderPositions();
}

// Among siblings whose names compare equal the earliest stays: of "Inbox", "Work", "inbox" the
// last is removed. The subfolders of a removed folder are not moved to the one that stays. The
// returned list holds the folders taken out at every level.
std::vector<TMailFolder *> TMailFolder::FixDuplicates() {
  std::vector<TMailFolder *> removed;
  static thread_local int depth = 0;
  if (depth > 1000) return removed;
  struct TDepth {
    TDepth() { ++depth; }
    ~TDepth() { --depth; }
  } guard;
  // Runs backwards, so removing entry i does not shift the entries still to be visited.
  for (int i = Count() - 1; i >= 0; --i) {
    TMailFolder *F = GetSubfolder(i);
    if (!F) continue;
    std::vector<TMailFolder *> inner = F->FixDuplicates();
    removed.insert(removed.end(), inner.begin(), inner.end());
    const std::u16string name = F->Name();
    for (int j = i - 1; j >= 0; --j) {
      TMailFolder *E = GetSubfolder(j);
      if (E && CompareTextW(E->Name(), name) == 0) {
        DeleteSubFolder(i);
        removed.push_back(F);
        if (F->Storage) F->Storage->RemoveItem(F);
        break;
      }
    }
  }
  return removed;
}

bool TMailFolder::CheckValidity() {
  // A damaged tree may loop; a depth beyond any real tree counts as invalid.
  static thread_local int depth = 0;
  if (depth > 1000) return false;
  struct TDepth {
    TDepth() { ++depth; }
    ~TDepth() { --depth; }
  } guard;
  // The account's own root folder may be nameless; any other folder needs a name. Below, each
  // child must also point back to this folder and be valid itself, so one bad folder makes the
  // whole tree invalid.
  bool self = (!Owner && User && User->Folders == this) || !GetSearchableName().empty();
  if (!self) return false;
  for (TMailFolder *F : _SubFolders.Items())
    if (!F || F->Owner != this || !F->CheckValidity()) return false;
  return true;
}

// Sorts the direct subfolders into groups by first letter for AlphaFolders, with 26 letters and
// one group for the rest. Empty groups are left out. On an exception AlphaFolders stays null.
void TMailFolder::CalcAlphaFolders() {
  AlphaFolders.reset();
  try {
    std::vector<std::vector<TMailFolder *>> groups(27);
    for (TMailFolder *F : _SubFolders.Items()) {
      if (!F) continue;
      const std::u16string n = F->GetSearchableName();
      // An empty name is treated as a blank and lands in "Other", as do digits and letters outside
      // A to Z.
      char16_t c = n.empty() ? u' ' : n[0];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      groups[c >= u'A' && c <= u'Z' ? c - u'A' : 26].push_back(F);
    }
    auto firstWord = [](TMailFolder *F) {
      const std::u16string n = F->GetSearchableName();
      // Cuts at the first blank or comma; with neither, find_first_of gives npos and the whole
      // name is kept.
      return n.substr(0, n.find_first_of(u" ,"));
    };
    auto groups_ = std::make_unique<std::vector<TAlphaGroup>>();
    for (int g = 0; g < 27; ++g) {
      std::vector<TMailFolder *> &list = groups[static_cast<std::size_t>(g)];
      if (list.empty()) continue;
      std::stable_sort(list.begin(), list.end(), [](TMailFolder *A, TMailFolder *B) {
        return CompareTextW(A->TDataContainer::GetWStr(fldv::Name), B->TDataContainer::GetWStr(fldv::Name)) < 0;
      });
      TAlphaGroup grp;
      grp.Letter = g < 26 ? std::u16string(1, static_cast<char16_t>(u'A' + g)) : std::u16string(u"Other");
      if (list.size() <= 50) {
        grp.Folders = list;
      } else {
        grp.Chunked = true;
        std::vector<TMailFolder *> chunk;
        for (std::size_t i = 0; i < list.size(); ++i) {
          chunk.push_back(list[i]);
          const std::size_t following = list.size() - i - 1;
          // A chunk closes at 50 only if at least two folders follow, so no chunk is left with a
          // single one: 51 folders make one chunk of 51, 52 make 50 and 2, 101 make 50 and 51.
          if ((chunk.size() == 50 && following >= 2) || following == 0) {
            // The label runs from the first word of the first folder to that of the last, such as
            // "Alpha - Azure".
            std::u16string name = chunk.size() == 1 ? chunk.front()->GetSearchableName()
                                                    : firstWord(chunk.front()) + u" - " + firstWord(chunk.back());
            grp.Chunks.emplace_back(std::move(name), std::move(chunk));
            // A vector that was moved from has no guaranteed content, so it is emptied before it
            // is filled again.
            chunk.clear();
          }
        }
      }
      groups_->push_back(std::move(grp));
    }
    // Published only when complete, so a failure on the way leaves no partial groups behind.
    AlphaFolders = std::move(groups_);
  } catch (const std::exception &E) {
    WriteExLog(u"Records", u"30", &E);
    AlphaFolders.reset();
  }
}

// ---- TFolderStorage

std::unique_ptr<TStoredDC> TFolderStorage::NewItem(std::uint32_t AFlags) {
  // The class registered for the item's storage flags; a plain folder for
  // flags nobody registered (and before the creator exists).
  if (TFolderCreator *C = FolderCreator()) return C->CreateFolderByFlags(AFlags, true);
  auto F = std::make_unique<TMailFolder>();
  F->AfterConstruction();
  return F;
}
