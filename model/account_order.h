#pragma once
// The root account's ordered top-level list (XList) of accounts and common
// folders, its order file, and the notifications that carry renames, moves
// and deletions of accounts and folders into the filters and deletion folders
// that name them. The notifications themselves are members of TUser
// (model/account.h); this header holds what they need of other parts.

#include <functional>
#include <string>

class TUser;
class TMailFolder;

// A filter of the sorting office that names folders by their full searchable
// path; the filters of an account's store answer it.
class TFolderReferencingFilter {
public:
  virtual ~TFolderReferencingFilter() = default;
  // References to AOldName become ANewName (with Partially, references that
  // begin with AOldName get that beginning replaced); true when any changed.
  virtual bool FolderChanged(const std::u16string &AOldName, const std::u16string &ANewName, bool Partially) = 0;
};

// The writing side of an account's filter store.
class TFilterStoreMaintenance {
public:
  virtual ~TFilterStoreMaintenance() = default;
  virtual void StoreModified() = 0;
  virtual void Compress() = 0;
};

struct TAccountOrderServices {
  // The home directory of the account the user logged on to at start-up when
  // it is a slave account; empty otherwise (the order file then lives in the
  // working directory).
  std::function<std::u16string()> SlaveLogonHomeDir;
  // The folder registry's delete observers (a deleted folder).
  std::function<void(TMailFolder *)> NotifyFldDeleteObservers;
};
TAccountOrderServices &AccountOrderServices();

// The folder of the order file (with a trailing slash).
std::u16string AccountOrderDir();
// Fills the root account's start-up hook and the account list's order writer.
void InstallAccountOrderHooks();
