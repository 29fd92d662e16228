#pragma once
// The filters an account answers for: which filter a hot key runs, the
// account's filter store (ACCOUNT.SRB, loaded on first use), which filters of
// other accounts it shares, and which filter sets apply to it. The store and
// its filters belong to the sorting office; the model sees them through the
// small interfaces below, and the sorting office fills the factory hook.
//
// Filters are handed out as shared pointers and the account keeps only weak
// references and identifiers, so a store that is unloaded or re-read never
// leaves a dangling filter behind in another account's shared lists.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/object.h"

class TUser;
class TAbstractMsgFilterList;

// Filter sets: incoming, outgoing, read, replied, selective download, and set 6.
constexpr int kFirstFilterSet = 1, kLastFilterSet = 6;

// A filter of the sorting office.
class TAbstractMessageFilter {
public:
  virtual ~TAbstractMessageFilter() = default;
  // The filter's unique identifier text.
  virtual std::u16string UID() = 0;
  // The filter list the filter stands in (nullptr when it stands in none).
  virtual TAbstractMsgFilterList *List() = 0;
};

// The filters of one set of a store, in their order.
class TAbstractMsgFilterList {
public:
  virtual ~TAbstractMsgFilterList() = default;
  virtual int Count() = 0;
  virtual std::shared_ptr<TAbstractMessageFilter> GetFilter(int Idx) = 0;
  // The position of F, -1 when it is not in the list.
  virtual int IndexOfFilter(const TAbstractMessageFilter *F) = 0;
  // The set number (1 to 6) of the list.
  virtual int Genre() = 0;
};

// An account's filter store over its filter file.
class TAbstractFilterStorage {
public:
  virtual ~TAbstractFilterStorage() = default;
  // The list of a set 1 to 6 (nullptr for other numbers).
  virtual TAbstractMsgFilterList *GetFilterSet(int Set) = 0;
  // Re-reads what other processes changed in the file.
  virtual void Update() = 0;
  // Points the store at the filter file of a moved home directory.
  virtual void SetFileName(const std::u16string &FileName) = 0;
};

// What the account's filters need of the sorting office.
struct TAccountFilterServices {
  // Creates the store of an account over its filter file (which it loads).
  std::function<std::unique_ptr<TAbstractFilterStorage>(TUser &, const std::u16string &FileName)> CreateFilterStorage;
};
TAccountFilterServices &AccountFilterServices();

using TFilterRef = std::shared_ptr<TAbstractMessageFilter>;

class TAccountFilters {
public:
  explicit TAccountFilters(TUser &AUser) : fUser(AUser) {}
  TAccountFilters(const TAccountFilters &) = delete;
  TAccountFilters &operator=(const TAccountFilters &) = delete;

  // Hot keys. A key 0 registers nothing; several filters may share a key.
  void RegisterFilter(std::uint16_t HotKey, const std::u16string &UID);
  // Removes the entry under HotKey that holds UID (nothing when none does).
  void DeRegisterFilter(std::uint16_t HotKey, const std::u16string &UID);
  // The filter of the first entry under the key, or null.
  TFilterRef FindFilter(std::uint16_t HotKey);

  // The filter store, loaded first when it is not (through the account files);
  // threads that ask at once load it once.
  TAbstractFilterStorage *GetFilterDB();
  bool FilterDBLoaded();
  void UnloadSorting();
  // Frees the store and loads it again.
  void HardUpdateSorting();
  // A loaded store is pointed at the filter file of the account's home directory.
  void ChangeDirDependencies();
  // The first filter of sets 1 to 6 whose UID equals the text (case-sensitive).
  TFilterRef GetFilterByUID(const std::u16string &UID);
  // Whether a loaded store holds any filter (false when none is loaded).
  bool HasAnyFilter();

  // Shared filters: filters of other accounts that this account runs too.
  bool SharesFilter(const std::u16string &UID);
  // Adds a filter that stands in a list of set 1 to 6 to that set's shared
  // list, in the order of the filter's own list; one entry per UID. The first
  // argument is not used.
  void AddSharedFilter(TObject *Unused, const TFilterRef &F);
  // Removes every entry with the UID from all sets.
  void DelSharedFilter(const std::u16string &UID);
  // The shared filters of a set that can be found now, in order.
  std::vector<TFilterRef> SharedFilters(int Set);
  // Links the filters named in the account's stored list (value 33194); a
  // filter not found now stays named and is looked for again on later use.
  void InitSharedFilters(const std::vector<std::u16string> &UIDs);
  // The identifiers of every shared filter, found or not.
  std::vector<std::u16string> SharedFilterIds();

  // The hooks of the account files: whether a store exists, re-reading it, creating it.
  void CreateFilterDB(const std::u16string &FileName);
  void UpdateFilterDB();

private:
  struct TSharedEntry {
    std::u16string UID;
    std::weak_ptr<TAbstractMessageFilter> Filter;
  };
  // The filter of an entry: the one held while it lives, else found again by UID.
  TFilterRef Resolve(TSharedEntry &E);
  // Moves the pending identifiers whose filters can be found into their sets.
  void ResolvePending();
  void MarkModified();
  void Pack(int Set);

  TUser &fUser;
  // Held while the store is loaded, made, replaced or freed.
  std::recursive_mutex fStoreLock;
  std::unique_ptr<TAbstractFilterStorage> fFilterDB;
  std::map<std::uint16_t, std::vector<std::u16string>> fHotKeyFilters;
  std::vector<TSharedEntry> fShared[kLastFilterSet];
  std::vector<std::u16string> fPendingShared;  // named in 33194, not found yet
};

// The filters of an account (kept with its files).
TAccountFilters &AccountFilters(TUser &U);

// The filter sets that apply to the account: POP3 {1, 2, 3, 4, 5}, RSS {1, 3},
// every other protocol {1, 2, 3, 4}.
std::set<int> ActualFilters(TUser &U);

// Fills the filter hooks of the account files and of the model's start-up.
void InstallAccountFilterHooks();
