#pragma once
// The filter store of an account: one data-container store file holding the
// account's filter sets and all their filters. A filter is one item however
// many sets list it; sets name their filters by stored identifier. The store
// is made by the account on first use (the model's filter hooks, filled by
// InstallFilterStoreHooks) and re-read when the file changed on disk.

#include <cstdint>
#include <memory>
#include <string>

#include "config/data_store.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/message_filters.h"

class TUser;

class TFilterStorage : public TDCStorageExplicitFilename {
public:
  TFilterStorage(TUser *AUser, std::u16string AFileName);
  const char *ClassName() const override { return "TFilterStorage"; }

  // The set of kind 1 to 6: the one loaded, or a new one written at once;
  // nullptr when it cannot be made (or outside 1 to 6).
  TMsgFilterList *GetFilterSet(int Idx);
  // The set of kind 1 to 6 when the store holds one; never makes one.
  TMsgFilterList *LoadedFilterSet(int Idx) const { return Idx >= 1 && Idx <= 6 ? fSets[Idx - 1] : nullptr; }
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;

  // Every filter of the store, in the order of the store's table.
  std::vector<TMessageFilter *> Filters();
  // The filters of sets 1 to 6, each once, in set and tree order.
  std::vector<TMessageFilter *> SetFilters();

  // Lives as long as the store: the model's shared pointers to filters hold it.
  const std::shared_ptr<int> &Life() const { return fLife; }

  TUser *User = nullptr;

private:
  TMsgFilterList *fSets[6] = {};
  std::shared_ptr<int> fLife = std::make_shared<int>(0);
};

// The filter store of an account, loading it first when it is not loaded;
// nullptr when the account has none.
TFilterStorage *AccountFilterStore(TUser &U);
// The store behind the model's view of a filter store (nullptr for a view
// of another kind).
class TAbstractFilterStorage;
TFilterStorage *FilterStoreOf(TAbstractFilterStorage &DB);

// Fills the model's filter hooks: the store factory of the account filters
// and the start-up steps' filter checks.
void InstallFilterStoreHooks();
