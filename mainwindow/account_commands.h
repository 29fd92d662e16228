#pragma once
// The main window's commands on whole accounts: deleting the current account
// (with or without its files), setting its password, finding folders that
// lie in its home directory but not in its tree, and the inbox analyser.
// Headless over the model; the dialogs and the window's parts go through the
// hooks below, which the window fills. Main thread.

#include <functional>
#include <string>
#include <vector>

#include "model/account_services.h"

class TMainCommandDispatcher;
class TUser;

// The answers of the dialog "Delete Mail Account".
enum TAccountDeleteChoice : int { adcNo = 0, adcKeepFiles = 1, adcDeleteFiles = 2 };

// One address the inbox analyser found, with its incoming and sent counts.
struct TAnalysedAddress {
  std::u16string Address;
  int Incoming = 0, Sent = 0;
};

// What the account commands need of the window and of dialogs not built
// here. The defaults: no current account, checks pass, dialogs cancelled.
struct TAccountCommandUi {
  std::function<TUser *()> CurrentAccount = [] { return static_cast<TUser *>(nullptr); };
  std::function<bool(TUser *)> AccessCheck = [](TUser *) { return true; };
  // The account the run was logged in with (none: nullptr).
  std::function<TUser *()> DefaultAccount = [] { return AccountServicesHooks().LogonUser(); };
  // "Delete Mail Account" with the question for the account.
  std::function<TAccountDeleteChoice(TUser *, const std::u16string &Question)> DeleteAccountDialog =
      [](TUser *, const std::u16string &) { return adcNo; };
  // The tree, the ticker and the message-list holders let go of the account
  // (before its folders go), and the folder frame removes it.
  std::function<void(TUser *)> ForgetAccount = [](TUser *) {};
  // The account list is stored; the unread count and tray follow.
  std::function<void()> AccountsChanged = [] {};
  std::function<void(TUser *, const std::u16string &)> PlaySound = [](TUser *, const std::u16string &) {};
  // "Set account password": true with the new password when confirmed.
  std::function<bool(TUser *, const std::u16string &Old, std::u16string &New)> PasswordDialog =
      [](TUser *, const std::u16string &, std::u16string &) { return false; };
  // The ticker forgets the messages of all the account's folders.
  std::function<void(TUser *)> TickerForgetAccount = [](TUser *) {};
  // The folder tree is filled again.
  std::function<void()> RefillTree = [] {};
  // "Select accounts": the accounts left out in and out; false when cancelled.
  std::function<bool(std::vector<std::u16string> &Unselected)> SelectAccounts =
      [](std::vector<std::u16string> &) { return false; };
  // The stored list of accounts left out of the analyser.
  std::function<std::vector<std::u16string>()> LoadUnselected = [] { return std::vector<std::u16string>(); };
  std::function<void(const std::vector<std::u16string> &)> StoreUnselected = [](const std::vector<std::u16string> &) {};
  // "Analyzing accounts" over the accounts: false when cancelled.
  std::function<bool(const std::vector<TUser *> &, std::vector<TAnalysedAddress> &)> AnalyseAccounts =
      [](const std::vector<TUser *> &, std::vector<TAnalysedAddress> &) { return false; };
  // The "Inbox Analyzer" window (non-modal) with the addresses.
  std::function<void(const std::vector<TAnalysedAddress> &)> ShowAnalyser = [](const std::vector<TAnalysedAddress> &) {};
};
TAccountCommandUi &AccountCommandUi();

// The accounts taken out of the account list; they live until the window's end.
std::vector<TUser *> &DeletedAccounts();

// "AccountDelete": the refusals (as warning boxes), the question and the
// deletion; true when the account was deleted.
bool DeleteCurrentAccount();
// Removes Dir and everything inside it without following a symbolic link:
// a link is removed as a link, never what it points to. False when Dir is
// itself a link or something could not go.
bool RemoveTreeNoFollow(const std::u16string &Dir);

// "AccountLock": the new password of the current account; true when set.
bool SetAccountPassword();

// The walk of "FindLostFolders" over the account's home directory: adds the
// folders found and answers how many.
int AddLostFolders(TUser *U);
// "FindLostFolders" with its message; answers how many were added.
int FindLostFolders();

// "AnalyzeMails".
void RunInboxAnalyser();
// A scheduled "Analyze messages" event: the analyser over the accounts it
// was last given (the stored list of those left out), without asking.
void RunScheduledInboxAnalyser();

// The account commands in the window's command table.
void RegisterAccountCommands(TMainCommandDispatcher &D);
