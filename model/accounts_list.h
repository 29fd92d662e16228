#pragma once
// The accounts list around UsersList (model/account.h): its lock and
// replacement, look-ups of an account by name and of a folder by a path that
// may name its account ("\\Account\Folder\Sub"), the creation of a folder
// branch from such a path, and the named account groups with their record in
// the groups file (typed values of the object streams).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/neighbour_services.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/folder_store.h"

// Guards the creation of the accounts list and the replacement of its content.
TPellamCriticalSection &UsersListLock();
// Under the list lock: the list becomes Users, in that order.
void ReplaceUsersList(const std::vector<TUser *> &Users);
// The first account whose name equals AName ignoring case (no trimming, no root rule).
TUser *LookupUserByName(const std::u16string &AName);
// The command line's view of the accounts list, in list order: each
// account, its name and whether checks of all accounts leave it out. Any
// thread (under the list lock).
std::vector<TCmdLineAccount> CmdLineAccounts();
// A folder by a path; "\\Account\" names the account, else AUser is searched.
TMailFolder *FindFolderByPath(const std::u16string &APath, TUser *AUser);
// Finds the folder a path names, creating the missing folders of the branch;
// nullptr when a named account does not exist.
TMailFolder *MakeFolderBranch(const std::u16string &APath, std::uintptr_t AOwnerWnd, TUser *AUser,
                              TMailFolder *AParent, bool ASelect);

// What the accounts list needs of other parts: the main window's synchronous
// send (message 3051), the account list file of the configuration, and the
// folder steps that belong with folder files.
struct TAccountsListServices {
  std::function<void(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L)> SendToMainWindow =
      [](std::uint32_t, std::uintptr_t, std::uintptr_t) {};
  // Writes the account list file and the root account's order file.
  std::function<void()> StoreAccountList = [] {};
  // Gives a folder made for a branch its own storage directory.
  std::function<void(TMailFolder *)> AssignWrapDirForCreatedFolder = [](TMailFolder *) {};
  // Asks for a rescan of one new folder.
  std::function<void(TMailFolder *)> RequestSingleFolderRescan = [](TMailFolder *F) {
    FolderStore().RunFolderAction("scan", {F});
  };
};
TAccountsListServices &AccountsListServices();

// ---- Typed values of the object streams

enum : std::uint8_t {
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaLString = 12,
  vaWString = 18,
  vaUTF8String = 20,
};

PELLAM_EXCEPTION_CLASS(EFilerValueError, Exception);

void WriteIntegerValue(TStream &S, std::int32_t V);
void WriteStringValue(TStream &S, const std::u16string &V);
// Any integer tag; EFilerValueError on another tag or a short stream.
std::int32_t ReadIntegerValue(TStream &S);
// Any string tag; EFilerValueError on another tag, a bad length or a short stream.
std::u16string ReadStringValue(TStream &S);

// ---- Account groups

class TUserGroup {
public:
  TUserGroup() = default;
  std::u16string Name;
  std::u16string Pass;
  std::vector<TUser *> L;  // members, not owned

  void StoreToStream(TStream &S) const;
  void LoadFromStream(TStream &S);
};

// The groups read from the groups file; nullptr when none was ever read.
std::unique_ptr<std::vector<std::unique_ptr<TUserGroup>>> &UserGroups();
TUserGroup *FindUserGroup(const std::u16string &AName);
void FreeUserGroups();
