#pragma once
// The rules of the "Create New Account" wizard that need no window: its
// port table, the completions of the address and user fields, the word
// delete of Ctrl+Backspace, the home folders it refuses, and making the
// account from its answers.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/server_presets.h"

class TUser;

// ---- Ports

// The usual port of a protocol row (TPresetPortRow) and connection type
// (0 regular, 1 STARTTLS, 2 TLS): IMAP 143 or 993, POP 110 or 995, SMTP 25
// or 465, any other row 80.
int UsualPort(int Row, int ConnType);

// The wizard's ports: the ones the presets gave and the ones the user typed,
// per protocol row and connection type, and the type last shown for each
// row, so that switching the type away and back brings a typed port back.
class TNewAccountPorts : public IPresetPortTable {
public:
  static constexpr int kRows = 6;
  TNewAccountPorts();
  void ClearPorts() override;
  void SetPort(int Row, int ConnType, int Port) override;
  int Port(int Row, int ConnType) const;
  // A change of connection type or protocol: the port field showed Shown
  // (0 when it held no number) for PrevRow, which is kept for the type last
  // shown there; the answer is the port to show for Row and ConnType (the
  // kept one, else the usual one). PrevRow -1: nothing shown yet.
  int Switch(int PrevRow, int Shown, int Row, int ConnType);

private:
  std::array<std::array<int, 3>, kRows> fCustomPorts{};
  std::array<int, kRows> fLastCustomPorts{};
};

// ---- Completion and editing

// The drop-down list of the address field as the user types: with the caret
// at the end, nothing selected, a text ending in "@" that differs from
// LastCheckUser, the text followed by each known domain (LastCheckUser then
// becomes the text); nullopt when the list stays as it is.
std::optional<std::vector<std::u16string>> AddressCompletions(const std::u16string &Text, bool CaretAtEnd,
                                                              std::u16string &LastCheckUser,
                                                              const std::vector<std::u16string> &Domains);
// The user field typed up to an "@" that begins Address (case ignored) is
// completed to the whole address; nullopt otherwise.
std::optional<std::u16string> CompleteUserName(const std::u16string &Text, const std::u16string &Address);
// Ctrl+Backspace: removes the separators right before Caret, then the word
// before them. Separators: blank, ` ! # $ ( ) * + , - . / : < = > ? @ [ ] _ { } ~.
void DeleteWordBeforeCaret(std::u16string &Text, int &Caret);

// ---- Presets

// The first host the preset names among Order.
std::u16string FirstPresetHost(const TMailServerInfo &Info, std::initializer_list<TMailSrvProto> Order);

// ---- Home folders and names

// A folder in a form fit to compare: "\" as "/", no trailing separators, and
// ASCII letters in lower case.
std::u16string HomeFolderKey(const std::u16string &Folder);
// True when Folder cannot be a new account's home: it is the working
// directory, or an account's home, or lies inside one, or holds one.
bool HomeFolderTaken(const std::u16string &Folder, const std::u16string &WorkDir,
                     const std::vector<std::u16string> &Homes);
// The homes of the accounts of the accounts list.
std::vector<std::u16string> AccountHomes();
// The account whose home is Folder (case and trailing separators ignored), or nullptr.
TUser *AccountWithHome(const std::u16string &Folder);
// The working directory the accounts' homes are made in.
std::u16string NewAccountWorkDir();
// True when Folder holds an account's settings file or folder tree.
bool FolderHoldsAccount(const std::u16string &Folder);
// The account whose settings file Folder holds, made in memory with its
// values loaded so that the wizard's fields can be filled from it; nothing
// is written. None when the folder holds no settings file or already is an
// account's home.
std::unique_ptr<TUser> AccountInFolder(const std::u16string &Folder);

// ---- Making the account

struct TNewAccountAnswers {
  int SetupMode = 1;  // 0 or 1 IMAP or POP, 2 EWS, 3 MAPI
  std::u16string Address, FullName;
  std::u16string AccountName;
  std::u16string HomeDir;  // empty: the working directory plus the account's name
  bool Imap = true;
  std::u16string IncomingHost;
  int IncomingPort = 0;  // 0: the usual one
  int ConnRece = 0;      // 0 regular, 1 STARTTLS, 2 TLS
  std::u16string User, Password;
  std::u16string SmtpHost;
  int SmtpPort = 0;
  int ConnSend = 0;
  bool SmtpAuth = true;
  std::string ImapRootUtf7;  // the preset's IMAP root
  std::u16string EwsEndpoint;
  int EwsCertCheckFlags = 1;
  std::u16string ExchangeServer, ExchangeMailbox;
};

enum TNewAccountProblem : int {
  napNone,
  napNoName,        // "Please enter your name:"
  napInvalidName,   // "Please enter valid name:"
  napNameTaken,     // "There is an account with this name"
  napHomeTaken,     // "Please choose another home folder:"
  napHomeNotMade,   // the folder could not be made: the wizard stays open
};
// What keeps the answers from making an account, or napNone.
TNewAccountProblem CheckNewAccount(const TNewAccountAnswers &A);
// Makes the account: its home folder, its settings (the folder's own when it
// holds an account's files already: only the name comes from the answers),
// joins the accounts list, stores the list, and tells the main window. The
// account, or nullptr with Problem set. The password leaves A wiped.
TUser *CreateNewAccount(TNewAccountAnswers &A, TNewAccountProblem &Problem);

// Brings back the account whose files a folder holds, named after the
// folder: rhNoAccountFiles when it holds none, rhAlreadyHome (Owner named)
// when an account lives there, rhFailed when the account cannot be made
// (Problem says why: a name taken, a folder inside another account's home).
enum TRestoreHomeResult : int { rhRestored, rhNoAccountFiles, rhAlreadyHome, rhFailed };
TRestoreHomeResult RestoreAccountFromHome(const std::u16string &Folder, std::u16string &Owner,
                                          TNewAccountProblem &Problem);

// ---- The window

// Shows the wizard, non-modally; the dialogs' windows fill it.
std::function<void()> &NewAccountWizardPresenter();
