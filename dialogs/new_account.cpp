/*
 * Applies the wizard's answers: it keeps ports, completes typed text, judges home folders and
 * makes accounts. Folder checks compare normalised keys, so a home is recognised despite
 * differences in case or separators. Making an account runs in a fixed order: the answers are
 * checked, the folder is made, settings are loaded or written, and the account then joins the
 * shared list under its lock before being stored. Restoring a folder takes the same path with
 * answers that give just the folder and a name.
 */
#include "dialogs/new_account.h"

#include <algorithm>
#include <mutex>

#include "config/store_files.h"
#include "foundation/app_hooker.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/imap_folders.h"
#include "model/model_services.h"
#include "model/model_startup.h"

// ---- Ports

int UsualPort(int Row, int ConnType) {
  const bool tls = ConnType == 2;
  switch (Row) {
    case pprImap: return tls ? 993 : 143;
    case pprPop: return tls ? 995 : 110;
    case pprSmtp: return tls ? 465 : 25;
    default: return 80;
  }
}

// -1 marks a row that has not been shown yet; 0 would not do, as it is the regular connection
// type.
TNewAccountPorts::TNewAccountPorts() { fLastCustomPorts.fill(-1); }

// Forgets preset and typed ports alike, but not the type last shown for each row.
void TNewAccountPorts::ClearPorts() {
  for (auto &row : fCustomPorts) row.fill(0);
}

void TNewAccountPorts::SetPort(int Row, int ConnType, int Port) {
  if (Row < 0 || Row >= kRows || ConnType < 0 || ConnType > 2) return;
  fCustomPorts[Row][ConnType] = Port;
}

// Answers 0 both for an invalid row or type and for a port nobody set; unlike Switch it does not
// fall back to the usual port.
int TNewAccountPorts::Port(int Row, int ConnType) const {
  if (Row < 0 || Row >= kRows || ConnType < 0 || ConnType > 2) return 0;
  return fCustomPorts[Row][ConnType];
}

// Storing comes before reading, so a number typed for the same row and type is returned at once.
// Example: IMAP last showed type 0 and the field holds 1430; switching to type 2 keeps 1430 under
// type 0, answers 993 if no TLS port is kept, and remembers type 2.
int TNewAccountPorts::Switch(int PrevRow, int Shown, int Row, int ConnType) {
  // The number belongs to the type remembered for PrevRow, because ConnType is already the new
  // choice. A Shown of 0 leaves an earlier kept port in place.
  if (PrevRow >= 0 && PrevRow < kRows && Shown > 0 && fLastCustomPorts[PrevRow] != -1)
    fCustomPorts[PrevRow][fLastCustomPorts[PrevRow]] = Shown;
  if (Row < 0 || Row >= kRows) return 0;
  const int type = std::clamp(ConnType, 0, 2);
  int port = fCustomPorts[Row][type];
  if (port < 1) port = UsualPort(Row, type);
  fLastCustomPorts[Row] = type;
  return port;
}

// ---- Completion and editing

std::optional<std::vector<std::u16string>> AddressCompletions(const std::u16string &Text, bool CaretAtEnd,
                                                              std::u16string &LastCheckUser,
                                                              const std::vector<std::u16string> &Domains) {
  // LastCheckUser changes only when a list is given out, so the same text does not bring the list
  // up twice in a row.
  if (!CaretAtEnd || Text.empty() || Text.back() != u'@' || Text == LastCheckUser) return std::nullopt;
  LastCheckUser = Text;
  std::vector<std::u16string> list;
  list.reserve(Domains.size());
  for (const std::u16string &d : Domains) list.push_back(Text + d);
  return list;
}

std::optional<std::u16string> CompleteUserName(const std::u16string &Text, const std::u16string &Address) {
  // Address must be longer than Text, so there is something left to complete. The answer is
  // Address itself, so its letter case replaces what was typed.
  if (Text.empty() || Text.back() != u'@' || Address.size() <= Text.size()) return std::nullopt;
  if (!StartsTextW(Address, Text)) return std::nullopt;
  return Address;
}

namespace {

bool IsWordSeparator(char16_t c) {
  return std::u16string_view(u" `!#$()*+,-./:<=>?@[]_{}~").find(c) != std::u16string_view::npos;
}

}  // namespace

// Text after the caret stays. With "Ann Lee  " and the caret at 9, the first loop passes the
// blanks down to 7, the second passes "Lee" down to 4, and "Ann " remains. At the start of the
// text nothing is removed.
void DeleteWordBeforeCaret(std::u16string &Text, int &Caret) {
  int end = std::clamp(Caret, 0, static_cast<int>(Text.size()));
  int start = end;
  while (start > 0 && IsWordSeparator(Text[start - 1])) --start;
  while (start > 0 && !IsWordSeparator(Text[start - 1])) --start;
  Text.erase(start, end - start);
  Caret = start;
}

// ---- Presets

std::u16string FirstPresetHost(const TMailServerInfo &Info, std::initializer_list<TMailSrvProto> Order) {
  // The caller's order is the precedence; an empty answer means that none of the listed protocols
  // has a host.
  for (TMailSrvProto p : Order)
    if (!Info.Protocols[p].Host.empty()) return Info.Protocols[p].Host;
  return std::u16string();
}

// ---- Home folders and names

std::u16string HomeFolderKey(const std::u16string &Folder) {
  // "\Mail\ANN\" becomes "/mail/ann". The trailing loop stops at one character, so the root stays
  // "/" and does not turn into the empty key.
  std::u16string key = TrimW(Folder);
  for (char16_t &c : key) {
    if (c == u'\\') c = u'/';
    else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  while (key.size() > 1 && key.back() == u'/') key.pop_back();
  return key;
}

namespace {

// True when Inner is Outer or lies inside it (both keys).
bool WithinFolder(const std::u16string &Inner, const std::u16string &Outer) {
  if (Inner == Outer) return true;
  // The root's key already ends in "/", so the test below would look for a second separator and
  // miss "/w".
  if (Outer == u"/") return !Inner.empty() && Inner.front() == u'/';
  // The character after the prefix must be a separator; this keeps "/w/ann2" from counting as
  // inside "/w/ann".
  return Inner.size() > Outer.size() && Inner.compare(0, Outer.size(), Outer) == 0 && Inner[Outer.size()] == u'/';
}

}  // namespace

bool HomeFolderTaken(const std::u16string &Folder, const std::u16string &WorkDir,
                     const std::vector<std::u16string> &Homes) {
  const std::u16string key = HomeFolderKey(Folder);
  // The working directory is refused only when it is the folder itself, since default homes lie
  // inside it.
  if (key.empty() || key == HomeFolderKey(WorkDir)) return true;
  for (const std::u16string &home : Homes) {
    const std::u16string h = HomeFolderKey(home);
    // An empty key would pass as a prefix of any path starting with "/" and make every such folder
    // look taken.
    if (h.empty()) continue;
    if (WithinFolder(key, h) || WithinFolder(h, key)) return true;
  }
  return false;
}

std::vector<std::u16string> AccountHomes() {
  std::vector<std::u16string> homes;
  // The lock guards the walk; callers get copies of the paths and need no lock to use them.
  std::lock_guard<TPellamCriticalSection> guard(UsersListLock());
  for (TObject *o : UsersList())
    if (auto *u = dynamic_cast<TUser *>(o)) homes.push_back(AccountFiles(*u).HomeDir());
  return homes;
}

TUser *AccountWithHome(const std::u16string &Folder) {
  const std::u16string key = HomeFolderKey(Folder);
  std::lock_guard<TPellamCriticalSection> guard(UsersListLock());
  for (TObject *o : UsersList())
    if (auto *u = dynamic_cast<TUser *>(o))
      if (HomeFolderKey(AccountFiles(*u).HomeDir()) == key) return u;
  return nullptr;
}

std::u16string NewAccountWorkDir() {
  const auto &hook = AccountFilesServices().WorkingDir;
  return hook ? hook() : GetDefaultMailDir();
}

bool FolderHoldsAccount(const std::u16string &Folder) {
  // Either file is enough here, whereas AccountInFolder insists on the settings file.
  return !Folder.empty() && (IsExistingFile(AppendPathW(Folder, GetAccountCfnFileName())) ||
                             IsExistingFile(AppendPathW(Folder, GetAccountFoldersFileName())));
}

std::unique_ptr<TUser> AccountInFolder(const std::u16string &Folder) {
  const std::u16string folder = RemoveBackslash(ExpandFileNameW(TrimW(Folder)));
  if (folder.empty() || AccountWithHome(folder) || !IsExistingFile(AppendPathW(folder, GetAccountCfnFileName())))
    return nullptr;
  auto user = std::make_unique<TUser>();
  user->AfterConstruction();
  user->IsTestUser = true;
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text becomes the name.
  user->SetName(folder.substr(folder.rfind(u'/') + 1));
  user->SetDirRelative(CollapsePathMacros(folder));
  try {
    AccountFiles(*user).LoadSettings(false);
  } catch (const std::exception &e) {
    WriteExLog(u"new_account", u"AccountInFolder " + folder, &e);
    return nullptr;
  }
  return user;
}

// ---- Making the account

namespace {

// The check and the making both call this, so the folder that was judged is the one that gets
// made.
std::u16string HomeFolderOf(const TNewAccountAnswers &A) {
  const std::u16string typed = TrimW(A.HomeDir);
  if (!typed.empty()) return RemoveBackslash(ExpandFileNameW(typed));
  return AppendPathW(NewAccountWorkDir(), TrimW(A.AccountName));
}

// EWS and Exchange return early and set no ports or SMTP values. An EWS account without a user
// name signs in with the address.
void SetServerValues(TUser &U, TNewAccountAnswers &A) {
  TAccountSettings S(U);
  S.SetFromName(A.FullName);
  S.SetFromAddr(A.Address);
  switch (A.SetupMode) {
    case 2:
      S.Set_ProtocolType(uptEws);
      S.SetReceiveHost(A.EwsEndpoint);
      S.SetReceiveUser(A.User.empty() ? A.Address : A.User);
      S.SetReceivePassword(A.Password);
      U.SetInt(33252, A.EwsCertCheckFlags);
      return;
    case 3:
      S.Set_ProtocolType(uptExchange);
      S.SetReceiveHost(TrimW(A.ExchangeServer));
      S.SetReceiveUser(TrimW(A.ExchangeMailbox));
      return;
    default: break;
  }
  S.SetReceiveHost(TrimW(A.IncomingHost));
  S.SetReceiveUser(A.User);
  S.SetSmtp(TrimW(A.SmtpHost));
  const int rece = std::clamp(A.ConnRece, 0, 2), send = std::clamp(A.ConnSend, 0, 2);
  S.SetConnRece(rece);
  // A connection the user chose to secure with STARTTLS never goes on
  // without it.
  S.Set_ReceiveStartTlsRequired(rece == 1);
  // TLS ports have settings of their own: IMAP with type 2 and port 0 stores 993 as the TLS port,
  // while type 1 stores 143 as the plain one.
  const int inPort = A.IncomingPort > 0 ? A.IncomingPort : UsualPort(A.Imap ? pprImap : pprPop, rece);
  if (A.Imap) {
    S.Set_ProtocolType(uptIMAP);
    rece == 2 ? S.SetPort_Imap_TLS(inPort) : S.SetPort_Imap(inPort);
    if (!A.ImapRootUtf7.empty()) S.SetImapRootUtf7Encoded(A.ImapRootUtf7);
  } else {
    S.Set_ProtocolType(uptPop);
    rece == 2 ? S.SetPort_Pop_TLS(inPort) : S.SetPort_Pop(inPort);
  }
  S.SetReceivePassword(A.Password);
  S.SetConnSend(send);
  S.Set_SendStartTlsRequired(send == 1);
  const int outPort = A.SmtpPort > 0 ? A.SmtpPort : UsualPort(pprSmtp, send);
  send == 2 ? S.SetPort_Smtp_TLS(outPort) : S.SetPort_Smtp(outPort);
  S.Set_SMTPAuth(A.SmtpAuth);
}

}  // namespace

TNewAccountProblem CheckNewAccount(const TNewAccountAnswers &A) {
  const std::u16string name = TrimW(A.AccountName);
  // A missing full name is accepted when the folder holds an account's files, because its own
  // settings will be used. RestoreAccountFromHome depends on this, as it leaves FullName empty.
  if (TrimW(A.FullName).empty() && !FolderHoldsAccount(HomeFolderOf(A))) return napNoName;
  if (name.empty() || !IsValidFileName(name, 0)) return napInvalidName;
  if (LookupUserByName(name)) return napNameTaken;
  if (HomeFolderTaken(HomeFolderOf(A), NewAccountWorkDir(), AccountHomes())) return napHomeTaken;
  return napNone;
}

TUser *CreateNewAccount(TNewAccountAnswers &A, TNewAccountProblem &Problem) {
  // The destructor runs on every way out, including refusals and exceptions, so a caller that
  // tries again must fill in the password anew.
  struct TWipe {
    TNewAccountAnswers &A;
    ~TWipe() { WipeSecret(A.Password); }
  } wipe{A};
  Problem = CheckNewAccount(A);
  if (Problem != napNone) return nullptr;
  const std::u16string home = HomeFolderOf(A);
  if (!ForceDirectoriesLogged(home)) {
    Problem = napHomeNotMade;
    return nullptr;
  }
  auto made = std::make_unique<TUser>();
  TUser *U = made.get();
  U->AfterConstruction();
  U->SetName(TrimW(A.AccountName));
  TAccountFiles &files = AccountFiles(*U);
  U->SetDirRelative(CollapsePathMacros(home));
  files.SetDefaultTemplates(true);
  if (FolderHoldsAccount(home)) {
    // The folder's own settings (and folder tree) make the account; only its
    // name is ours.
    try {
      // A folder that has just the folder tree skips this load.
      if (IsExistingFile(AppendPathW(home, GetAccountCfnFileName()))) files.LoadSettings(false);
      files.LoadSorting(false);
      files.ABLoaded();
    } catch (const std::exception &e) {
      WriteExLog(u"new_account", u"loading " + home, &e);
    }
    U->SetName(TrimW(A.AccountName));
  } else {
    SetServerValues(*U, A);
  }
  files.LoadFolders(false);
  // The protocol is asked of the account and not of the answers, since loaded settings may name
  // another one.
  if (U->ProtocolType() == uptIMAP) FixupImapFolders(*U);
  {
    std::lock_guard<TPellamCriticalSection> guard(UsersListLock());
    // The list takes over the pointer here; until then an exception would free the account. The
    // inner block ends the lock before the slower steps below.
    UsersList().push_back(made.release());
  }
  U->FixupKnownFilters();
  if (TUser *root = RootUser())
    if (root->XList) root->XList->push_back(U);
  // The account's own changes are stored before the accounts list that names it.
  files.StoreChanges();
  AccountsListServices().StoreAccountList();
  // The message carries a bare pointer, so the account has to exist still when the message is
  // handled.
  PostMessageSafe(MainWindowHooks().MessageTarget(), WM_MODEL_FOLDER_TREE_CHANGED, 1, reinterpret_cast<LPARAM>(U));
  if (U->ProtocolType() == uptEws) U->FillStdFoldersByServer();
  return U;
}

TRestoreHomeResult RestoreAccountFromHome(const std::u16string &Folder, std::u16string &Owner,
                                          TNewAccountProblem &Problem) {
  Problem = napNone;
  const std::u16string folder = RemoveBackslash(ExpandFileNameW(TrimW(Folder)));
  // Files are looked for first, so a home whose files are gone answers rhNoAccountFiles even if an
  // account lives there.
  if (!FolderHoldsAccount(folder)) return rhNoAccountFiles;
  if (TUser *u = AccountWithHome(folder)) {
    Owner = u->Name();
    return rhAlreadyHome;
  }
  TNewAccountAnswers a;
  a.HomeDir = folder;
  a.AccountName = folder.substr(folder.rfind(u'/') + 1);
  try {
    // An exception after the check passed gives rhFailed with Problem still napNone, so callers
    // cannot count on a reason being set.
    return CreateNewAccount(a, Problem) ? rhRestored : rhFailed;
  } catch (const std::exception &e) {
    WriteExLog(u"new_account", u"RestoreAccountFromHome " + folder, &e);
    return rhFailed;
  }
}

// ---- The window

std::function<void()> &NewAccountWizardPresenter() {
  // A local static is built on first use, so code that runs during static initialisation can
  // already reach it.
  static std::function<void()> presenter;
  return presenter;
}


namespace {

// The main window's "New Account..." opens the wizard the dialogs' windows
// present.
const bool gInstalled = [] {
  // Installed during static initialisation. The presenter is read at each call, so it may be set
  // later; while it is empty the command does nothing.
  AppHookerServices().ShowNewAccountWizard = [] {
    if (auto &show = NewAccountWizardPresenter()) show();
  };
  return true;
}();

}  // namespace
