#pragma once
// The account list of the working directory (the "Users" section of the
// encrypted USERDEPT store INI) and the account-groups file. The accounts
// themselves belong to the account model, a higher layer: it fills
// AccountListModel() with the operations this unit needs, and every account
// is named here by its index in the accounts list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ini_files.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"

PELLAM_EXCEPTION_CLASS(ECantWriteUserDepot, ELoggedException);

// The index that stands for the root account in the filter hooks.
constexpr std::size_t kRootAccountIndex = static_cast<std::size_t>(-1);

struct TAccountListModel {
  // The accounts list.
  std::function<std::size_t()> Count = [] { return std::size_t{0}; };
  std::function<std::u16string(std::size_t)> Name = [](std::size_t) { return std::u16string(); };
  std::function<std::u16string(std::size_t)> DirExpanded = [](std::size_t) { return std::u16string(); };
  std::function<bool(std::size_t)> Locked = [](std::size_t) { return false; };
  // Creates an account, appends it to the list, names it, sets its folder
  // (in macro form) and loads its settings.
  std::function<void(const std::u16string &Name, const std::u16string &DirRelative)> AddAccount =
      [](const std::u16string &, const std::u16string &) {};
  std::function<void(std::size_t)> LoadSorting = [](std::size_t) {};
  // The default account (an index, or -1).
  std::function<std::ptrdiff_t()> DefaultAccount = [] { return std::ptrdiff_t{-1}; };
  std::function<void(std::ptrdiff_t)> SetDefaultAccount = [](std::ptrdiff_t) {};
  // The mail-link flag; clearing it also stores the account's changes.
  std::function<bool(std::size_t)> DefMailTo = [](std::size_t) { return false; };
  std::function<void(std::size_t)> ClearDefMailTo = [](std::size_t) {};
  // The root account's order file.
  std::function<void()> StoreOrder = [] {};
  // The account groups: emptied, one more read from a stream, the number
  // held, one written; GroupsExist is false before any load.
  std::function<void()> ResetGroups = [] {};
  std::function<void(TStream &)> LoadGroup = [](TStream &) {};
  std::function<bool()> GroupsExist = [] { return false; };
  std::function<std::size_t()> GroupCount = [] { return std::size_t{0}; };
  std::function<void(std::size_t, TStream &)> StoreGroup = [](std::size_t, TStream &) {};
  // Filters of an account (kRootAccountIndex: the root account), sets 1 to 6 in order.
  std::function<bool()> HasRoot = [] { return false; };
  std::function<void(std::size_t)> LoadFilters = [](std::size_t) {};
  std::function<std::vector<std::u16string>(std::size_t)> FilterIds = [](std::size_t) {
    return std::vector<std::u16string>();
  };
  // Removes every shared-filter reference to an identifier from all accounts and the root.
  std::function<void(const std::u16string &)> DelSharedFilter = [](const std::u16string &) {};
  // Gives the n-th filter of an account a new identifier; answers it.
  std::function<std::u16string(std::size_t Account, std::size_t Filter)> RenewFilterId =
      [](std::size_t, std::size_t) { return std::u16string(); };
  // Writes the modified items of a changed account's filter store and compresses it.
  std::function<void(std::size_t)> StoreFilterChanges = [](std::size_t) {};
};
TAccountListModel &AccountListModel();

// The name of the account that handles mail links, as read from the list.
std::u16string &DefaultMailtoName();

std::u16string AccountListFileName();
std::u16string GroupsFileName();

std::unique_ptr<TConfigStorageIni> OpenAccountListStorage(bool ReadOnly);
bool LoadUsersDepotData(bool ReadOnly);
void LoadAccountsAtStartup();
void AdjustDefaultUser();
// Raises ECantWriteUserDepot when the file cannot be opened.
void WriteAccountListFile();
void StoreAccountList();
void LoadUserGroups();
void StoreUserGroups();
void CheckupFilters();

// The signature texts of the groups file and of the quick-template files.
std::u16string GroupsFileSignature();
std::u16string QuickTemplateFileSignature();
