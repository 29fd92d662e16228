#pragma once
// The start-up login: accounts that belong to a user who must log on first
// (the account option _Slave). When any account has that option, the start
// asks for a user name and a password (the login dialog, or the command line),
// opens the accounts that user may see, locks each against use by another
// instance, and keeps the user's rights for the rest of the session. The
// accounts are reached through ILoginAccount, which the account model fills
// in; the dialog through TLoginServices::ShowDialog, which the window layer
// fills in.

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One account as the login sees it.
class ILoginAccount {
public:
  virtual ~ILoginAccount() = default;
  virtual std::u16string Name() = 0;
  // The account's own password (GuiPassword).
  virtual std::u16string GuiPassword() = 0;
  virtual bool Slave() = 0;
  // A Boolean value of the account by its identifier.
  virtual bool BoolValue(std::int32_t Id) = 0;
  // Opens the account for this session with the typed password.
  virtual void SetCurGuiPsw(const std::u16string &Password) = 0;
  virtual void ExpandFolders() = 0;
  // Takes the account's lock file; false when another process holds it.
  virtual bool Lock() = 0;
  // Message 275 with the account's name, its lock file and the error's text.
  virtual std::u16string LockErrorText() = 0;
  // Hidden (locked) for this session, or shown.
  virtual void SetIsLocked(bool Locked) = 0;
};

// A user group: a name, a password and its accounts.
struct TLoginGroup {
  std::u16string Name;
  std::u16string Password;
  std::vector<ILoginAccount *> Accounts;
};

// The session rights: 104 elements.
using TSessionRights = std::bitset<104>;
inline constexpr int kRightSlave = 30;
inline constexpr int kRightEditShortcuts = 72;

struct TLoginServices {
  // The accounts in the order of the account list, and the user groups.
  std::function<std::vector<ILoginAccount *>()> Accounts = [] { return std::vector<ILoginAccount *>(); };
  std::function<std::vector<TLoginGroup>()> Groups = [] { return std::vector<TLoginGroup>(); };
  // Rebuilds the root account's list after accounts were hidden.
  std::function<void()> InitRoot = [] {};
  // Shows the login dialog modally with the fields as given; true on OK with
  // the fields as typed. Without a window layer nobody can log on.
  std::function<bool(std::u16string &User, std::u16string &Password)> ShowDialog =
      [](std::u16string &, std::u16string &) { return false; };
  // The user-interface customisation is allowed or not, and the property
  // manager refreshes the dynamic item providers of these identifiers.
  std::function<void(bool Enabled)> EnableUICustomisation = [](bool) {};
  std::function<void(const std::vector<std::uint32_t> &Ids)> RefreshItemProviders =
      [](const std::vector<std::uint32_t> &) {};
};
TLoginServices &LoginServices();

// Runs the login once: true when the start may go on (no login needed, or a
// successful one), false when the user cancelled.
bool StartupLogin();
// The rights of one account.
TSessionRights AccountRights(ILoginAccount &Account);
// Splits at ";" into trimmed, non-empty items; double quotes protect ";",
// and two double quotes inside quotes stand for one.
std::vector<std::u16string> SplitQuotedList(const std::u16string &Text);
// The user name and password of the command line ("/LOGIN", "/MAIL" or
// "/FOCUS" with U=, USER=, P=, PWD=, PASSWORD=, or PFD=N / PASSWORDFD=N for
// the first line read from descriptor N, 0 being standard input, so that
// the password never stands in the arguments); true when a user name was
// found. Only the first call of a process looks.
bool CommandLineLogin(std::u16string &User, std::u16string &Password);
// Overwrites the values of P=, PWD= and PASSWORD= in those switches of the
// process's own arguments with "*", so that other users do not read them
// (in /proc/PID/cmdline); main calls it first, after copying the arguments.
void HideCommandLinePasswords(int Argc, char **Argv);

// The session after the login: the account and group logged on with (none
// before), the rights, and whether the visible accounts were restricted
// (the main window's RemoveNonAdminUsers).
ILoginAccount *LoginAccount();
const TLoginGroup *LoginGroup();
const TSessionRights &SessionRights();
bool LoginRemovedNonAdminUsers();
// Whether a login was made with a slave account (no account may then be
// created from the command line).
bool LoggedOnWithSlaveAccount();

// Equal texts, in a time that does not depend on where they differ.
bool SecretsEqual(const std::u16string &A, const std::u16string &B);
// Overwrites the text's characters before it is cleared.
void WipeSecret(std::u16string &S);

// For tests: forgets the session and lets the command line be read again.
void ResetLoginForTest();
