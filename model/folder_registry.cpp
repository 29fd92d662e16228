#include "model/folder_registry.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "config/config_db_services.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"

namespace {

struct TFolderKeyNumbers {
  std::mutex Lock;
  std::unordered_map<std::uint32_t, TMailFolder *> Live;
  std::uint32_t Last = 0;
};
TFolderKeyNumbers &KeyNumbers() {
  static TFolderKeyNumbers *N = new TFolderKeyNumbers();  // folders may outlive static destruction
  return *N;
}

}  // namespace

std::uint32_t TakeFolderKeyNumber(TMailFolder *Folder) {
  TFolderKeyNumbers &n = KeyNumbers();
  std::lock_guard g(n.Lock);
  // After a wrap-around the numbers still in use are passed over.
  do {
    ++n.Last;
  } while (n.Last == 0 || n.Live.count(n.Last));
  n.Live.emplace(n.Last, Folder);
  return n.Last;
}

void ReleaseFolderKeyNumber(std::uint32_t Number) {
  TFolderKeyNumbers &n = KeyNumbers();
  std::lock_guard g(n.Lock);
  n.Live.erase(Number);
}

TMailFolder *FolderKeyToObject(std::uint32_t Number) {
  TFolderKeyNumbers &n = KeyNumbers();
  std::lock_guard g(n.Lock);
  auto it = n.Live.find(Number);
  return it == n.Live.end() ? nullptr : it->second;
}

std::int64_t FolderMsgKey64(std::int32_t Index, const TMailFolder *Folder) {
  const std::uint64_t high = static_cast<std::uint64_t>(Folder ? Folder->KeyNumber() : 0) << 32;
  // A negative index is sign-extended over the high half.
  return static_cast<std::int64_t>(high | static_cast<std::uint64_t>(static_cast<std::int64_t>(Index)));
}

namespace {

// The account whose look-ups search every account: the root account, else any listed one.
TUser *LookupUser() {
  if (RootUser()) return RootUser();
  return UsersList().empty() ? nullptr : UsersList().front();
}

// A trimmed decimal 64-bit number; 0 for anything else (also on overflow).
std::int64_t FieldToInt64(const std::u16string &S) {
  std::u16string t = TrimW(S);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  if (i >= t.size()) return 0;
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(t[i] - u'0');
    if (v > (static_cast<std::uint64_t>(INT64_MAX) - d) / 10) return 0;
    v = v * 10 + d;
  }
  return neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// The configuration database converts folder tabs of the older form through
// the root account's folders.
struct TConfigFolderIDTextHook {
  TConfigFolderIDTextHook() {
    ConfigDBNeighbours().FolderIDText = [](std::int64_t UID1, std::int64_t UID2) {
      TUser *root = RootUser();
      TMailFolder *f = root != nullptr ? root->FindFolderByID(false, UID1, UID2) : nullptr;
      if (f == nullptr) return std::u16string();
      TFolderIDList list;
      list.AddFolder(f);
      return list.Text();
    };
  }
};
TConfigFolderIDTextHook gConfigFolderIDTextHook;

}  // namespace

// ---- TFolderIDList

TFolderIDList::TFolderIDList() : IDs(4) {}

void TFolderIDList::SetCapacity(int V) {
  if (V > Capacity()) IDs.resize(static_cast<std::size_t>(V));
}

void TFolderIDList::Clear() {
  IDs.assign(4, TFolderIDRecord());
  fCount = 0;
}

void TFolderIDList::AddFolder(TMailFolder *AFolder) {
  if (!AFolder || IndexOf(AFolder, true) >= 0) return;
  if (fCount >= Capacity()) SetCapacity(std::max(4, Capacity() * 2));
  IDs[static_cast<std::size_t>(fCount++)] = {AFolder, AFolder->UID1(), AFolder->UID2()};
  fSorted = false;
}

void TFolderIDList::FillFromList(const std::vector<TMailFolder *> &Folders) {
  SetCapacity(fCount + static_cast<int>(Folders.size()));
  for (TMailFolder *F : Folders)
    if (F) IDs[static_cast<std::size_t>(fCount++)] = {F, F->UID1(), F->UID2()};
  Sort();
}

void TFolderIDList::Sort() {
  if (fCount > 1)
    std::sort(IDs.begin(), IDs.begin() + fCount, [](const TFolderIDRecord &a, const TFolderIDRecord &b) {
      return a.ID_1 != b.ID_1 ? a.ID_1 < b.ID_1 : a.ID_2 < b.ID_2;
    });
  fSorted = true;
}

std::int64_t TFolderIDList::EntryCompare(std::size_t I, std::int64_t ID1, std::int64_t ID2) const {
  const TFolderIDRecord &r = IDs[I];
  if (r.ID_1 != ID1) return r.ID_1 < ID1 ? -1 : 1;
  if (r.ID_2 != ID2) return r.ID_2 < ID2 ? -1 : 1;
  return 0;
}

int TFolderIDList::IndexOf(TMailFolder *F, bool NeedExist) {
  if (!F) return -1;
  const std::int64_t id1 = F->UID1(), id2 = F->UID2();
  if (fSorted) {
    int lo = 0, hi = fCount - 1;
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      const std::int64_t c = EntryCompare(static_cast<std::size_t>(mid), id1, id2);
      if (c == 0) return mid;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return NeedExist ? -1 : lo;
  }
  for (int i = fCount - 1; i >= 0; --i)
    if (EntryCompare(static_cast<std::size_t>(i), id1, id2) == 0) return i;
  return NeedExist ? -1 : fCount;
}

bool TFolderIDList::HasFolder(TMailFolder *F) {
  if (!F) return false;
  if (IndexOf(F, true) >= 0) return true;
  if (!fSubFolders) return false;
  for (TMailFolder *O = F->Owner; O; O = O->Owner)
    if (IndexOf(O, true) >= 0) return true;
  return false;
}

TMailFolder *TFolderIDList::GetFolder(int Idx) {
  if (Idx < 0 || Idx >= fCount) return nullptr;
  TFolderIDRecord &r = IDs[static_cast<std::size_t>(Idx)];
  if (!r.F)
    if (TUser *U = LookupUser()) r.F = U->FindFolderByID(false, r.ID_1, r.ID_2);
  return r.F;
}

void TFolderIDList::GetFolderList(std::vector<TMailFolder *> &AList, bool WithSubFolders) {
  AList.reserve(AList.size() + static_cast<std::size_t>(fCount));
  if (!WithSubFolders) {
    for (int i = 0; i < fCount; ++i) AList.push_back(GetFolder(i));
    return;
  }
  std::unordered_set<TMailFolder *> added;
  added.reserve(static_cast<std::size_t>(fCount) * 2);
  // Depth bounded by the tree itself; folder trees are shallow.
  auto addTree = [&](auto &&self, TMailFolder *F, bool Self) -> void {
    if (!F) return;
    if (Self && !F->IsVirtual() && added.insert(F).second) AList.push_back(F);
    for (int i = 0; i < F->Count(); ++i) self(self, F->GetSubfolder(i), true);
  };
  for (int i = 0; i < fCount; ++i)
    if (TMailFolder *F = GetFolder(i)) addTree(addTree, F, F->Owner != nullptr);
}

std::u16string TFolderIDList::Text() {
  std::u16string out;
  for (int i = 0; i < fCount; ++i) {
    const TFolderIDRecord &r = IDs[static_cast<std::size_t>(i)];
    out += u"," + FormatW(u"%d:%d", {r.ID_1, r.ID_2});
    if (TMailFolder *F = GetFolder(i)) out += u":" + F->FullUserNameSearchable();
  }
  return out.empty() ? out : out.substr(1);
}

void TFolderIDList::SetText(const std::u16string &S) {
  Clear();
  SetCapacity(static_cast<int>(std::count(S.begin(), S.end(), u',')) + 1);
  TUser *U = LookupUser();
  std::int64_t id1 = 0, id2 = 0;
  bool have1 = false, have2 = false;
  std::size_t start = 0;
  auto closeEntry = [&](std::size_t end) {
    std::u16string path = S.substr(start, end - start);
    // An entry without a path ("ID1:ID2", as an unresolved entry reads) ends
    // with its second identifier.
    if (have1 && !have2) {
      id2 = FieldToInt64(path);
      path.clear();
    }
    if (id1 > 0 && id2 > 0) {
      TFolderIDRecord r{nullptr, id1, id2};
      if (U) r.F = U->FindFolderByID(false, id1, id2);
      if (!r.F && !path.empty() && U) {
        r.F = U->FindFolder(path);
        if (r.F) {
          r.ID_1 = r.F->UID1();
          r.ID_2 = r.F->UID2();
        }
      }
      if (fCount >= Capacity()) SetCapacity(fCount + 1);
      IDs[static_cast<std::size_t>(fCount++)] = r;
    }
    id1 = id2 = 0;
    have1 = have2 = false;
  };
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c == u'/') {
      ++i;  // the next character belongs to the field as it stands
    } else if (c == u':' && (!have1 || !have2)) {
      const std::int64_t v = FieldToInt64(S.substr(start, i - start));
      if (!have1) {
        id1 = v;
        have1 = true;
      } else {
        id2 = v;
        have2 = true;
      }
      start = i + 1;
    } else if (c == u',') {
      closeEntry(i);
      start = i + 1;
    }
  }
  closeEntry(S.size());
  Sort();
}

// ---- TFolderSet

void TFolderSet::Add(TMailFolder *Fld) {
  if (Fld && fList && !Has(Fld)) fList->push_back(Fld);
}

bool TFolderSet::Has(TMailFolder *Fld) const {
  if (!Fld || !fList) return false;
  for (TMailFolder *F : *fList)
    if (F == Fld || (F && F->Equal(Fld))) return true;
  return false;
}

void TFolderSet::Remove(TMailFolder *Fld) {
  if (!fList) return;
  auto it = std::find(fList->begin(), fList->end(), Fld);
  if (it != fList->end()) fList->erase(it);
}

// ---- TFolderHash

std::uint32_t TFolderHash::FolderKey(TMailFolder *Fld) {
  return static_cast<std::uint32_t>(Fld->UID1()) ^ static_cast<std::uint32_t>(Fld->UID2());
}

TFolderInfo *TFolderHash::Find(TMailFolder *Fld) {
  if (!Fld) return nullptr;
  auto it = fHash.find(FolderKey(Fld));
  return it == fHash.end() ? nullptr : it->second.get();
}

TFolderInfo *TFolderHash::GetFolder(TMailFolder *Fld) {
  if (!Fld) return nullptr;
  auto &slot = fHash[FolderKey(Fld)];
  if (!slot) slot = std::make_unique<TFolderInfo>();
  return slot.get();
}

void TFolderHash::AddObserver(TMailFolder *Fld, TMailFolder *Observer) {
  if (!Fld || !Observer) return;
  std::lock_guard<TPellamCriticalSection> g(FolderObserverLock());
  TFolderInfo *fi = GetFolder(Fld);
  ++fi->Count;
  if (std::find(fi->Observers.begin(), fi->Observers.end(), Observer) == fi->Observers.end())
    fi->Observers.push_back(Observer);
  TFolderInfo *oi = GetFolder(Observer);
  ++oi->Count;
  if (std::find(oi->IsObserverFor.begin(), oi->IsObserverFor.end(), Fld) == oi->IsObserverFor.end())
    oi->IsObserverFor.push_back(Fld);
}

void TFolderHash::DelObserver(TMailFolder *Fld, TMailFolder *Observer) {
  std::lock_guard<TPellamCriticalSection> g(FolderObserverLock());
  if (TFolderInfo *fi = Find(Fld)) std::erase(fi->Observers, Observer);
  if (TFolderInfo *oi = Find(Observer)) std::erase(oi->IsObserverFor, Fld);
}

void TFolderHash::CreateDup(TMailFolder *Dest, TMailFolder *Src) {
  if (!Dest || !Src) return;
  std::lock_guard<TPellamCriticalSection> g(FolderObserverLock());
  TFolderInfo *si = GetFolder(Src);
  // Copies: Dest may share Src's record.
  const std::vector<TMailFolder *> observers = si->Observers, observed = si->IsObserverFor;
  for (TMailFolder *O : observers) AddObserver(Dest, O);
  for (TMailFolder *X : observed) AddObserver(X, Dest);
}

void TFolderHash::FolderDeleted(TMailFolder *Fld) {
  std::lock_guard<TPellamCriticalSection> g(FolderObserverLock());
  TFolderInfo *fi = Find(Fld);
  if (!fi) return;
  --fi->Count;
  const std::vector<TMailFolder *> observers = fi->Observers, observed = fi->IsObserverFor;
  for (auto it = observers.rbegin(); it != observers.rend(); ++it) DelObserver(Fld, *it);
  for (auto it = observed.rbegin(); it != observed.rend(); ++it) DelObserver(*it, Fld);
}

const std::vector<TMailFolder *> &TFolderHash::GetObservers(TMailFolder *Fld) {
  static const std::vector<TMailFolder *> kNone;
  TFolderInfo *fi = GetFolder(Fld);
  return fi ? fi->Observers : kNone;
}

bool TFolderHash::HasObservers(TMailFolder *Fld) { return !GetObservers(Fld).empty(); }

void TFolderHash::AddOpObserver(int Kind, TFolderOpObserver *O) {
  if (Kind >= 0 && Kind < fopKinds && O) fOpObservers[Kind].push_back(O);
}

void TFolderHash::RemoveOpObserver(int Kind, TFolderOpObserver *O) {
  if (Kind >= 0 && Kind < fopKinds) std::erase(fOpObservers[Kind], O);
}

void TFolderHash::NotifyOp(int Kind, TMailFolder *Fld) {
  const std::vector<TFolderOpObserver *> list = fOpObservers[Kind];
  for (TFolderOpObserver *O : list) O->FolderOperation(Fld);
}

void TFolderHash::NotifyFldBaseChangedObservers(TMailFolder *Fld) { NotifyOp(fopBaseChanged, Fld); }
void TFolderHash::NotifyFldDeleteObservers(TMailFolder *Fld) { NotifyOp(fopDeleted, Fld); }

namespace {
std::unique_ptr<TFolderHash> &RegistrySlot() {
  static std::unique_ptr<TFolderHash> R;
  return R;
}
}  // namespace

TFolderHash *FolderRegistry() { return RegistrySlot().get(); }
void CreateFolderRegistry() {
  if (!RegistrySlot()) RegistrySlot() = std::make_unique<TFolderHash>();
}
void FreeFolderRegistry() { RegistrySlot().reset(); }

TPellamCriticalSection &FolderObserverLock() {
  static TPellamCriticalSection CS(u"FolderObserverLock");
  return CS;
}

TPellamCriticalSection &VirtualFolderLock() {
  static TPellamCriticalSection CS(u"VirtualFolderLock");
  return CS;
}
