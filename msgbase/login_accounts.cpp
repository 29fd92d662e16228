/*
 * Connects the account model to the start-up login by filling its hooks with functions that read
 * the account and group lists on each call. An account is handed out as a view kept in one shared
 * map, so the same TUser gives the same pointer in the account list and in a group. LoginUser
 * relies on this when it turns the login's chosen view back into its account.
 */
#include "msgbase/login_accounts.h"

#include <map>
#include <memory>
#include <mutex>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/startup_login.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/account_services.h"
#include "model/model_startup.h"

namespace {

// Forwards to the account without owning it, so the TUser must outlive the use of its view.
class TUserLoginAccount : public ILoginAccount {
public:
  explicit TUserLoginAccount(TUser *U) : fUser(U) {}
  std::u16string Name() override { return fUser->Name(); }
  std::u16string GuiPassword() override { return TAccountSettings(*fUser).GetGuiPassword(); }
  bool Slave() override { return TAccountSettings(*fUser).Get_Slave(); }
  bool BoolValue(std::int32_t Id) override { return fUser->GetBool(Id); }
  void SetCurGuiPsw(const std::u16string &Password) override { fUser->SetCurGuiPsw(Password); }
  void ExpandFolders() override { fUser->SetExpanded(true); }
  bool Lock() override { return fUser->Lock(); }
  std::u16string LockErrorText() override { return fUser->LockErrorText(); }
  void SetIsLocked(bool Locked) override { fUser->SetIsLocked(Locked); }

private:
  TUser *fUser;
};

// Guards the map in Views, both when a view is made and when LoginUser searches it.
std::mutex gViewsLock;
std::map<TUser *, std::unique_ptr<TUserLoginAccount>> &Views() {
  static std::map<TUser *, std::unique_ptr<TUserLoginAccount>> views;
  return views;
}

}  // namespace

ILoginAccount *LoginAccountOf(TUser *U) {
  if (!U) return nullptr;
  std::lock_guard<std::mutex> guard(gViewsLock);
  // An account seen for the first time gets an empty slot, filled below; the view's address stays
  // the same while the map grows.
  auto &slot = Views()[U];
  if (!slot) slot = std::make_unique<TUserLoginAccount>(U);
  return slot.get();
}

void InstallLoginAccounts() {
  TLoginServices &s = LoginServices();
  s.Accounts = [] {
    std::vector<ILoginAccount *> list;
    for (TUser *U : UsersList())
      if (U) list.push_back(LoginAccountOf(U));
    return list;
  };
  s.Groups = [] {
    std::vector<TLoginGroup> groups;
    if (!UserGroups()) return groups;
    for (const auto &g : *UserGroups()) {
      if (!g) continue;
      TLoginGroup lg;
      lg.Name = g->Name;
      lg.Password = g->Pass;
      for (TUser *U : g->L)
        if (U) lg.Accounts.push_back(LoginAccountOf(U));
      groups.push_back(std::move(lg));
    }
    return groups;
  };
  s.InitRoot = [] {
    if (TUser *R = RootUser()) R->InitRoot();
  };
  // The account the start-up login chose, for the choices of an account.
  AccountServicesHooks().LogonUser = [] { return LoginUser(); };
  // A login with a slave account keeps its address books in a profile of
  // its own, in the account's home folder.
  ModelServices().LoginAccountAdrProfile = [] {
    // An empty text stands for no separate profile, also when no account is found for the login.
    if (!LoggedOnWithSlaveAccount()) return std::u16string();
    TUser *user = LoginUser();
    return user ? AppendPathW(AccountFiles(*user).HomeDir(), GetAccountAdrFileName()) : std::u16string();
  };
}

TUser *LoginUser() {
  ILoginAccount *account = LoginAccount();
  if (!account) return nullptr;
  std::lock_guard<std::mutex> guard(gViewsLock);
  // The map is keyed by account, so the view is sought entry by entry; one not made here gives
  // nullptr.
  for (const auto &[user, view] : Views())
    if (view.get() == account) return user;
  return nullptr;
}

namespace {
// The constant exists only so that its initialiser installs the hooks.
const bool gInstalled = [] {
  InstallLoginAccounts();
  return true;
}();
}  // namespace
