#include "model/account_filters.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <mutex>

#include "config/store_files.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"

PL_HOOK_TABLE(TAccountFilterServices, AccountFilterServices)

// Made on first use, which several threads of the account may reach at once.
TAccountFilters &TAccountFiles::Filters() {
  static std::mutex made;
  std::lock_guard<std::mutex> g(made);
  if (!fFilters) fFilters = std::make_unique<TAccountFilters>(fUser);
  return *fFilters;
}

TAccountFilters &AccountFilters(TUser &U) { return AccountFiles(U).Filters(); }

// ---- hot keys

void TAccountFilters::RegisterFilter(std::uint16_t HotKey, const std::u16string &UID) {
  if (HotKey == 0) return;
  fHotKeyFilters[HotKey].push_back(UID);
}

void TAccountFilters::DeRegisterFilter(std::uint16_t HotKey, const std::u16string &UID) {
  if (HotKey == 0) return;
  auto it = fHotKeyFilters.find(HotKey);
  if (it == fHotKeyFilters.end()) return;
  // Only the entry of this filter goes: another filter on the same key keeps its own.
  auto &uids = it->second;
  auto pos = std::find(uids.begin(), uids.end(), UID);
  if (pos == uids.end()) return;
  uids.erase(pos);
  if (uids.empty()) fHotKeyFilters.erase(it);
}

TFilterRef TAccountFilters::FindFilter(std::uint16_t HotKey) {
  auto it = fHotKeyFilters.find(HotKey);
  if (it == fHotKeyFilters.end() || it->second.empty()) return nullptr;
  return GetFilterByUID(it->second.front());
}

// ---- the store

void TAccountFilters::CreateFilterDB(const std::u16string &FileName) {
  std::lock_guard<std::recursive_mutex> g(fStoreLock);
  auto &create = AccountFilterServices().CreateFilterStorage;
  fFilterDB = create ? create(fUser, FileName) : nullptr;
}

void TAccountFilters::UpdateFilterDB() {
  if (fFilterDB) fFilterDB->Update();
}

TAbstractFilterStorage *TAccountFilters::GetFilterDB() {
  std::lock_guard<std::recursive_mutex> g(fStoreLock);
  if (!fFilterDB) AccountFiles(fUser).LoadSorting(false);
  return fFilterDB.get();
}

bool TAccountFilters::FilterDBLoaded() {
  std::lock_guard<std::recursive_mutex> g(fStoreLock);
  return fFilterDB != nullptr;
}

void TAccountFilters::UnloadSorting() {
  std::lock_guard<std::recursive_mutex> g(fStoreLock);
  fFilterDB.reset();
}

void TAccountFilters::HardUpdateSorting() {
  std::lock_guard<std::recursive_mutex> g(fStoreLock);
  fFilterDB.reset();
  AccountFiles(fUser).LoadSorting(true);
}

void TAccountFilters::ChangeDirDependencies() {
  if (fFilterDB) fFilterDB->SetFileName(AccountFiles(fUser).FileInHome(GetAccountSortingFileName()));
}

TFilterRef TAccountFilters::GetFilterByUID(const std::u16string &UID) {
  TAbstractFilterStorage *db = GetFilterDB();
  if (!db) return nullptr;
  for (int set = kFirstFilterSet; set <= kLastFilterSet; ++set) {
    TAbstractMsgFilterList *list = db->GetFilterSet(set);
    if (!list) continue;
    const int n = list->Count();
    for (int i = 0; i < n; ++i) {
      TFilterRef f = list->GetFilter(i);
      if (f && f->UID() == UID) return f;
    }
  }
  return nullptr;
}

bool TAccountFilters::HasAnyFilter() {
  if (!fFilterDB) return false;
  for (int set = kFirstFilterSet; set <= kLastFilterSet; ++set) {
    TAbstractMsgFilterList *list = fFilterDB->GetFilterSet(set);
    if (list && list->Count() > 0) return true;
  }
  return false;
}

// ---- shared filters

namespace {

// A filter of another account with the UID: the root account's first, then
// the accounts of the list in order.
TFilterRef FindOthersFilter(TUser &Self, const std::u16string &UID) {
  std::vector<TUser *> others;
  if (RootUser() && RootUser() != &Self) others.push_back(RootUser());
  for (TUser *U : UsersList())
    if (U && U != &Self) others.push_back(U);
  for (TUser *U : others)
    if (TFilterRef f = AccountFilters(*U).GetFilterByUID(UID)) return f;
  return nullptr;
}

int SetOf(const TFilterRef &F) {
  TAbstractMsgFilterList *list = F ? F->List() : nullptr;
  if (!list) return 0;
  const int set = list->Genre();
  return set >= kFirstFilterSet && set <= kLastFilterSet ? set : 0;
}

}  // namespace

void TAccountFilters::MarkModified() {
  fUser.SetModified(true);
  fUser.SetChanges(uchSettings, true);
}

TFilterRef TAccountFilters::Resolve(TSharedEntry &E) {
  if (TFilterRef f = E.Filter.lock()) return f;
  TFilterRef f = FindOthersFilter(fUser, E.UID);
  E.Filter = f;
  return f;
}

void TAccountFilters::ResolvePending() {
  for (auto it = fPendingShared.begin(); it != fPendingShared.end();) {
    TFilterRef f = FindOthersFilter(fUser, *it);
    const int set = SetOf(f);
    if (!set) {
      ++it;
      continue;
    }
    auto &shared = fShared[set - 1];
    const bool have = std::any_of(shared.begin(), shared.end(), [&](const TSharedEntry &E) { return E.UID == *it; });
    if (!have) shared.push_back({*it, f});
    it = fPendingShared.erase(it);
  }
}

void TAccountFilters::Pack(int Set) {
  auto &shared = fShared[Set - 1];
  shared.erase(std::remove_if(shared.begin(), shared.end(), [](const TSharedEntry &E) { return E.UID.empty(); }),
               shared.end());
}

bool TAccountFilters::SharesFilter(const std::u16string &UID) {
  for (const auto &shared : fShared)
    for (const auto &e : shared)
      if (e.UID == UID) return true;
  return std::find(fPendingShared.begin(), fPendingShared.end(), UID) != fPendingShared.end();
}

void TAccountFilters::AddSharedFilter(TObject *, const TFilterRef &F) {
  const int set = SetOf(F);
  if (!set) return;
  Pack(set);
  const std::u16string uid = F->UID();
  auto &shared = fShared[set - 1];
  for (const auto &e : shared)
    if (e.UID == uid) return;
  TAbstractMsgFilterList *own = F->List();
  const int pos = own->IndexOfFilter(F.get());
  auto at = shared.end();
  for (auto it = shared.begin(); it != shared.end(); ++it) {
    TFilterRef other = Resolve(*it);
    if (other && own->IndexOfFilter(other.get()) > pos) {
      at = it;
      break;
    }
  }
  shared.insert(at, {uid, F});
  fPendingShared.erase(std::remove(fPendingShared.begin(), fPendingShared.end(), uid), fPendingShared.end());
  MarkModified();
}

void TAccountFilters::DelSharedFilter(const std::u16string &UID) {
  for (auto &shared : fShared)
    shared.erase(std::remove_if(shared.begin(), shared.end(), [&](const TSharedEntry &E) { return E.UID == UID; }),
                 shared.end());
  fPendingShared.erase(std::remove(fPendingShared.begin(), fPendingShared.end(), UID), fPendingShared.end());
  MarkModified();
}

std::vector<TFilterRef> TAccountFilters::SharedFilters(int Set) {
  std::vector<TFilterRef> out;
  if (Set < kFirstFilterSet || Set > kLastFilterSet) return out;
  ResolvePending();
  for (auto &e : fShared[Set - 1])
    if (TFilterRef f = Resolve(e)) out.push_back(f);
  return out;
}

void TAccountFilters::InitSharedFilters(const std::vector<std::u16string> &UIDs) {
  for (auto &shared : fShared) shared.clear();
  fPendingShared.clear();
  for (const auto &uid : UIDs)
    if (!uid.empty() && std::find(fPendingShared.begin(), fPendingShared.end(), uid) == fPendingShared.end())
      fPendingShared.push_back(uid);
}

std::vector<std::u16string> TAccountFilters::SharedFilterIds() {
  std::vector<std::u16string> ids;
  for (const auto &shared : fShared)
    for (const auto &e : shared) ids.push_back(e.UID);
  ids.insert(ids.end(), fPendingShared.begin(), fPendingShared.end());
  return ids;
}

// ---- sets and hooks

std::set<int> ActualFilters(TUser &U) {
  switch (U.ProtocolType()) {
    case uptPop: return {1, 2, 3, 4, 5};
    case uptRSS: return {1, 3};
    default: return {1, 2, 3, 4};
  }
}

void InstallAccountFilterHooks() {
  auto &files = AccountFilesServices();
  files.InitSharedFilters = [](TUser &U, const std::vector<std::u16string> &Ids) {
    AccountFilters(U).InitSharedFilters(Ids);
  };
  files.SharedFilterIds = [](TUser &U) { return AccountFilters(U).SharedFilterIds(); };
  files.FilterStoreLoaded = [](TUser &U) { return AccountFilters(U).FilterDBLoaded(); };
  files.UpdateFilterStore = [](TUser &U) { AccountFilters(U).UpdateFilterDB(); };
  files.CreateFilterStore = [](TUser &U, const std::u16string &FileName) { AccountFilters(U).CreateFilterDB(FileName); };
  ModelStartupServices().DelSharedFilter = [](TUser &U, const std::u16string &Id) {
    AccountFilters(U).DelSharedFilter(Id);
  };
}
