/*
 * Converts between a list of accounts and the texts that store a choice among them, and keeps the
 * "mailto:" mark on one account. Ticks run parallel to the account list, so both must come from
 * the same list in the same order. The choice window itself is reached through a presenter, which
 * a startup step connects to the account dialog services.
 */
#include "dialogs/account_choice.h"

#include <algorithm>

#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "model/accounts_list.h"

namespace {

bool Named(TUser *U, const std::vector<std::u16string> &Names) {
  const std::u16string name = U->Name();
  return std::any_of(Names.begin(), Names.end(),
                     [&](const std::u16string &N) { return CompareTextW(TrimW(N), name) == 0; });
}

std::u16string Joined(const std::vector<TUser *> &Accounts, const std::vector<bool> &Ticks, bool Ticked) {
  std::u16string text;
  // Stops at the shorter list; line breaks stand only between names.
  for (std::size_t i = 0; i < Accounts.size() && i < Ticks.size(); ++i) {
    if (Ticks[i] != Ticked) continue;
    if (!text.empty()) text += u"\r\n";
    text += Accounts[i]->Name();
  }
  return text;
}

}  // namespace

std::vector<TUser *> SelectableAccounts() {
  std::vector<TUser *> list;
  for (TUser *U : UsersList())
    if (U && U->OKPassword()) list.push_back(U);
  return list;
}

std::vector<bool> InitialAccountTicks(const std::vector<TUser *> &Accounts, const std::u16string &Accs,
                                      const std::u16string &NotSelected) {
  std::vector<bool> ticks(Accounts.size(), true);
  if (TrimW(Accs) == u"*") return ticks;
  const bool byAccs = !TrimW(Accs).empty();
  const std::vector<std::u16string> names = SplitLinesW(byAccs ? Accs : NotSelected);
  // Accs lists the ticked accounts, NotSelected the unticked ones. For accounts A and B, Accs "A"
  // ticks only A; with Accs blank, NotSelected "A" ticks only B. If both are blank, no name
  // matches and all are ticked.
  for (std::size_t i = 0; i < Accounts.size(); ++i) ticks[i] = Named(Accounts[i], names) == byAccs;
  return ticks;
}

std::u16string SelectedAccountsText(const std::vector<TUser *> &Accounts, const std::vector<bool> &Ticks,
                                    bool AllowStar) {
  const bool all = Ticks.size() == Accounts.size() && std::all_of(Ticks.begin(), Ticks.end(), [](bool T) { return T; });
  // all_of is true for an empty list, so no accounts must be ruled out here or they would give
  // "*".
  if (all && AllowStar && !Accounts.empty()) return u"*";
  return Joined(Accounts, Ticks, true);
}

std::u16string UnselectedAccountsText(const std::vector<TUser *> &Accounts, const std::vector<bool> &Ticks) {
  return Joined(Accounts, Ticks, false);
}

TSelectAccsPresenter &SelectAccsPresenter() {
  static TSelectAccsPresenter presenter;
  return presenter;
}

namespace {

void InstallAccountChoice() {
  AccountDialogServices().SelectAccs = [](std::u16string &Accs) {
    // Looked up at each call, so a presenter set after startup still works; without one the answer
    // is false.
    const TSelectAccsPresenter &p = SelectAccsPresenter();
    return p && p(Accs);
  };
}

TStartupRegistration gInstallAccountChoice(InstallAccountChoice, slmAppCreated, 2, u"InstallAccountChoice");

}  // namespace

void ClearOtherMailtoAccounts(TUser &U) {
  std::vector<TUser *> others;
  {
    // The lock covers only the search; the changes are stored after it is released. Locked
    // accounts are passed over and keep their mark.
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (TUser *A : UsersList())
      if (A && A != &U && !A->IsLocked() && TAccountSettings(*A).Get_DefMailTo()) others.push_back(A);
  }
  for (TUser *A : others) {
    TAccountSettings(*A).Set_DefMailTo(false);
    AccountFiles(*A).StoreChanges();
  }
}

void MakeMailtoAccount(TUser &U) {
  if (!TAccountSettings(U).Get_DefMailTo()) {
    TAccountSettings(U).Set_DefMailTo(true);
    AccountFiles(U).StoreChanges();
  }
  // Runs even when U already had the mark, since another account may carry it as well.
  ClearOtherMailtoAccounts(U);
  AccountsListServices().StoreAccountList();
}
