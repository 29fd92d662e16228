#pragma once
// The rules of the account choosers that need no widgets: which accounts
// "Select accounts" lists and ticks, and the text its answer is. The account
// dialogs' choice of several accounts asks the window that installs itself
// as the presenter (dialogs/ui); without one nothing is chosen.

#include <functional>
#include <string>
#include <vector>

class TUser;

// The accounts of the accounts list whose password has been given, in order.
std::vector<TUser *> SelectableAccounts();
// The ticks of Accounts: with Accs "*" all; with other Accs text the
// accounts it names (one a line, without case); otherwise all but those
// NotSelected names; with neither, all.
std::vector<bool> InitialAccountTicks(const std::vector<TUser *> &Accounts, const std::u16string &Accs,
                                      const std::u16string &NotSelected);
// The ticked accounts' names separated by CR LF, or "*" when every one is
// ticked and AllowStar is set.
std::u16string SelectedAccountsText(const std::vector<TUser *> &Accounts, const std::vector<bool> &Ticks,
                                    bool AllowStar);
// The unticked accounts' names separated by CR LF.
std::u16string UnselectedAccountsText(const std::vector<TUser *> &Accounts, const std::vector<bool> &Ticks);

// Clears the "mailto" account flag of every unlocked account but U that
// has it; each one changed stores its values.
void ClearOtherMailtoAccounts(TUser &U);
// Makes U the account of "mailto" links: its flag set, every other unlocked
// account's cleared, the changed accounts stored and the account list written.
void MakeMailtoAccount(TUser &U);

// The window of "Select accounts": true on OK with the answer in Accs.
using TSelectAccsPresenter = std::function<bool(std::u16string &Accs)>;
TSelectAccsPresenter &SelectAccsPresenter();
