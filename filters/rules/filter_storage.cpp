/*
 * Keeps an account's filters and filter sets in a data-container store and connects that store to
 * the model. The base class manages the stored items; the class here decides which type of item to
 * make and keeps in fSets a direct pointer to the set in use for each kind from 1 to 6.
 * CheckInItems and GetFilterSet fill those slots, and ItemsDeleted empties them. The model reaches
 * the store through an adapter made by a hook, so InstallFilterStoreHooks has to run before an
 * account creates its filter store.
 */
#include "filters/rules/filter_storage.h"

#include <algorithm>

#include "model/account.h"
#include "model/account_filters.h"
#include "model/model_startup.h"

TFilterStorage::TFilterStorage(TUser *AUser, std::u16string AFileName)
    : TDCStorageExplicitFilename(std::move(AFileName)), User(AUser) {}

TMsgFilterList *TFilterStorage::GetFilterSet(int Idx) {
  if (Idx < 1 || Idx > 6) return nullptr;
  if (fSets[Idx - 1]) return fSets[Idx - 1];
  try {
    // The local set is only a template: UpdateItem returns the store's own item, and that pointer
    // is the one to keep, since fresh ends with this block.
    TMsgFilterList fresh(User);
    fresh.SetGenre(Idx);
    TStoredDC *own = UpdateItem(&fresh);
    // The store's table holds it only when it was written; an unwritten copy
    // is not remembered, so that the next call tries again.
    if (auto *set = dynamic_cast<TMsgFilterList *>(own); set && ItemByDwordID(set->StoredID) == set) {
      set->User = User;
      fSets[Idx - 1] = set;
    }
  } catch (const std::exception &) {
    // A set that cannot be made reads as empty to the callers.
  }
  // Read from the slot again, so a failed attempt gives nullptr unless CheckInItems has filled the
  // slot meanwhile.
  return fSets[Idx - 1];
}

// Flags 512 to 767 (0x200 to 0x2FF) mean a filter; any other value makes a filter set.
std::unique_ptr<TStoredDC> TFilterStorage::NewItem(std::uint32_t AFlags) {
  if (AFlags >= 512 && AFlags <= 767) return std::make_unique<TMessageFilter>(User);
  return std::make_unique<TMsgFilterList>(User);
}

void TFilterStorage::CheckInItems(const TDCSItemList &AItems, bool Added) {
  TDCStorageExplicitFilename::CheckInItems(AItems, Added);
  for (TStoredDC *item : AItems) {
    auto *set = dynamic_cast<TMsgFilterList *>(item);
    if (!set) continue;
    const std::int32_t kind = set->Genre();
    if (kind < 1 || kind > 6) continue;
    // The first set of a kind keeps the slot. A second one stays in the store as an item but is
    // not shown through GetFilterSet.
    if (!fSets[kind - 1]) fSets[kind - 1] = set;
    if (fSets[kind - 1] == set) set->User = User;
  }
}

void TFilterStorage::ItemsDeleted(const TDCSItemList &AItems) {
  // Only the root user's filters are shared with other accounts by identifier, so a deletion in
  // another account's store leaves the sharing lists alone.
  if (User && User == RootUser()) {
    for (TStoredDC *item : AItems)
      if (auto *f = dynamic_cast<TMessageFilter *>(item)) {
        const std::u16string uid = f->GetUID();
        for (TUser *U : UsersList())
          if (U) AccountFilters(*U).DelSharedFilter(uid);
      }
  }
  // Taken by reference so that the slot itself is emptied; otherwise GetFilterSet would go on
  // returning a deleted set. The base class gets the items last, after they have been read here.
  for (auto *&set : fSets)
    for (TStoredDC *item : AItems)
      if (set == item) set = nullptr;
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

std::vector<TMessageFilter *> TFilterStorage::Filters() {
  std::vector<TMessageFilter *> out;
  for (int i = 0, n = Count(); i < n; ++i)
    if (auto *f = dynamic_cast<TMessageFilter *>(GetStoredItem(i))) out.push_back(f);
  return out;
}

// Reads the slots directly instead of calling GetFilterSet, so that listing never creates a set.
// With A in set 1, B in set 2 and A again in set 3 the result is A, B.
std::vector<TMessageFilter *> TFilterStorage::SetFilters() {
  std::vector<TMessageFilter *> out;
  for (int kind = 1; kind <= 6; ++kind) {
    TMsgFilterList *set = fSets[kind - 1];
    if (!set) continue;
    for (int i = 0, n = set->Count(); i < n; ++i) {
      TMessageFilter *f = set->GetFilter(i);
      if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
  }
  return out;
}

// ---- the model's view

namespace {

// Adapts the store to the interface the model knows and owns it. Store() leads back to the
// concrete store for code that needs more than the interface offers.
class TModelFilterStorage : public TAbstractFilterStorage {
public:
  explicit TModelFilterStorage(std::unique_ptr<TFilterStorage> S) : fStore(std::move(S)) {}
  TAbstractMsgFilterList *GetFilterSet(int Set) override {
    TMsgFilterList *set = fStore->GetFilterSet(Set);
    return set ? &set->ModelView() : nullptr;
  }
  void Update() override { fStore->Update(); }
  void SetFileName(const std::u16string &FileName) override { fStore->SetFileName(FileName); }
  TFilterStorage *Store() { return fStore.get(); }

private:
  std::unique_ptr<TFilterStorage> fStore;
};

}  // namespace

TFilterStorage *AccountFilterStore(TUser &U) {
  auto *model = dynamic_cast<TModelFilterStorage *>(AccountFilters(U).GetFilterDB());
  return model ? model->Store() : nullptr;
}

TFilterStorage *FilterStoreOf(TAbstractFilterStorage &DB) {
  auto *model = dynamic_cast<TModelFilterStorage *>(&DB);
  return model ? model->Store() : nullptr;
}

void InstallFilterStoreHooks() {
  AccountFilterServices().CreateFilterStorage = [](TUser &U, const std::u16string &FileName) {
    return std::unique_ptr<TAbstractFilterStorage>(
        std::make_unique<TModelFilterStorage>(CreateDCStorage<TFilterStorage>(&U, FileName)));
  };
  auto &startup = ModelStartupServices();
  // Called only for its side effect of loading the store; the returned pointer is not needed.
  startup.LoadFilters = [](TUser &U) { AccountFilterStore(U); };
  startup.FilterIds = [](TUser &U) {
    std::vector<std::u16string> ids;
    if (TFilterStorage *store = AccountFilterStore(U))
      for (TMessageFilter *f : store->SetFilters()) ids.push_back(f->GetUID());
    return ids;
  };
  // N counts in the order of SetFilters, the same order FilterIds reports. The new identifier is
  // set in memory and marked as modified; StoreFilterChanges writes it. An empty string means no
  // store or an N past the end.
  startup.RenewFilterId = [](TUser &U, std::size_t N) {
    TFilterStorage *store = AccountFilterStore(U);
    if (!store) return std::u16string();
    const std::vector<TMessageFilter *> filters = store->SetFilters();
    if (N >= filters.size()) return std::u16string();
    const std::u16string uid = MakeFilterUID();
    filters[N]->SetUID(uid);
    filters[N]->SetModified(true);
    return uid;
  };
  startup.StoreFilterChanges = [](TUser &U) {
    if (TFilterStorage *store = AccountFilterStore(U)) {
      store->StoreModified();
      store->Compress();
    }
  };
}
