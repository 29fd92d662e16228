/*
 * Connects the account model to the rest of the program and runs its part of startup and shutdown.
 * At startup the registered steps fill the hook tables, load the settings, make the root account,
 * load the other accounts and then set up the root's folders; at shutdown they write what changed
 * and then free everything. Other subsystems reach accounts by list position through the lambdas
 * installed here, which look the account up anew at each call. File access for an account goes
 * through one record per TUser, made on demand under a lock and dropped before the account is
 * deleted. A small class for a child process and its file, and a test for attachment folders,
 * close the file.
 */
#include "model/model_startup.h"

#include "config/file_write_failures.h"

#include "foundation/hook_tables.h"

#include "model/account_legacy_files.h"
#include "model/account_order.h"
#include "model/folder_classes.h"
#include "model/folder_files.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "config/account_list.h"
#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/command_pipe.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/pl_info.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/account_certificates.h"
#include "model/account_filters.h"
#include "model/account_log.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/message_maker.h"
#include "model/content_loader.h"
#include "model/folder_files.h"
#include "model/folder_registry.h"
#include "model/folder_settings.h"
#include "model/msg_actions.h"
#include "model/url_containers.h"
#include "foundation/text_utils.h"
#include "msgformat/header_encoding.h"
#include "platform/utf.h"

namespace {

// Keyed by the account's address, so a record must go before its TUser is deleted; otherwise a new
// account at the same address would be given the old one's files.
struct TAccountRecord {
  std::unique_ptr<TAccountFiles> Files;
};

std::map<TUser *, TAccountRecord> &Records() {
  static std::map<TUser *, TAccountRecord> records;
  return records;
}

// The records are made on first use, which may come from several threads at
// once (the readers of an account's feeds, the store threads of accounts
// checked together): the map and each new record are made under this lock.
std::mutex &RecordsLock() {
  static std::mutex lock;
  return lock;
}

// The record is freed outside the lock: its files may ask for records again.
void DropRecord(TUser *U) {
  // The node handle is declared outside the inner block so that it is destroyed after the guard
  // has released the lock. The mutex is not recursive: a record destructor that called
  // AccountFiles under it would deadlock. An account without a record gives an empty node, and
  // nothing happens.
  decltype(Records().extract(U)) node;
  {
    std::lock_guard<std::mutex> g(RecordsLock());
    node = Records().extract(U);
  }
}

// Gives nullptr past the end, and also for a slot that FreeAllUsers has already emptied, so
// callers test the result rather than the index.
TUser *AccountAt(std::size_t i) {
  auto &list = UsersList();
  return i < list.size() ? list[i] : nullptr;
}

// Filter calls use one reserved index for the root account, which is not looked up in the list; it
// is tested first, before the value is taken as a position.
TUser *FilterAccount(std::size_t i) { return i == kRootAccountIndex ? RootUser() : AccountAt(i); }

// Without a hook, every account counts as unlocked.
bool AccountLocked(TUser &U) {
  auto &hook = AccountFilesServices().IsLocked;
  return hook && hook(U);
}

// A hook, when set, takes precedence over the flag in the startup options.
bool MainWindowWasCreated() {
  auto &hook = ModelStartupServices().MainWindowCreated;
  return hook ? hook() : StartupOptions().MainFormCreated;
}

// Writes only the parts whose change flag is set. WithMsgData is false for the root account, whose
// message list is left alone even if flagged.
void StoreOwnChanges(TUser &U, bool WithMsgData) {
  auto &files = AccountFiles(U);
  if (U.GetChanges(uchFolders)) files.StoreFolders();
  if (U.GetChanges(uchTemplates)) files.StoreTemplates();
  // A list that cannot be written is in the exception log; the next session
  // of the account finds the older list and fetches again what it lacks.
  if (WithMsgData && U.GetChanges(uchMsg)) (void)files.StoreMsgData();
  if (U.GetChanges(uchSettings)) files.StoreChanges();
}

// The model's steps, in their stages and priorities; "FinalizeUserGroups"
// (19926) is registered with the groups in model/accounts_list.cpp.
TStartupRegistration gSteps[] = {
    {CreateLogThread, slmAppCreated, 216, u"CreateLogThread"},
    {InitRecords, slmAppCreated, 230, u"InitRecords"},
    {CheckRootUser, slmAppCreated, 400, u"CheckRootUser"},
    {StartupUsers, slmAppCreated, 450, u"StartupUsers"},
    {InitRootFolders, slmAppCreated, 456, u"InitRootFolders"},
    {StoreBeforeFinalize, slmShutdown, 16540, u"StoreBeforeFinalize"},
    {FinalizeRecords, slmShutdown, 20000, u"FinalizeRecords"},
};

}  // namespace

PL_HOOK_TABLE(TModelStartupServices, ModelStartupServices)

TAccountFiles &AccountFiles(TUser &U) {
  // The lock covers both the lookup and the construction, so two threads asking at once get the
  // same object. The TAccountFiles constructor must therefore not call AccountFiles itself. The
  // returned reference stays good until DropRecord, because adding other accounts to the map does
  // not move it.
  std::lock_guard<std::mutex> g(RecordsLock());
  auto &rec = Records()[&U];
  if (!rec.Files) rec.Files = std::make_unique<TAccountFiles>(U);
  return *rec.Files;
}

std::u16string AccountDirRelative(TUser &U) { return U.DirRelative(); }

void SetAccountDirRelative(TUser &U, const std::u16string &Dir) { U.SetDirRelative(Dir); }

// Returns the pointer by reference so that callers can assign it. It does not own the account;
// FreeAllUsers clears it when that account is deleted.
TUser *&DefaultUser() {
  static TUser *user = nullptr;
  return user;
}

// Works by exclusion: a protocol type not named here counts as mail, so a new kind that is not
// mail has to be added to the test.
bool IsMailAccount(TUser *U) {
  if (!U) return false;
  const TUserProtocolType t = U->ProtocolType();
  return t != uptRSS && t != uptNNTP && t != uptSocialNetwork;
}

// Falls back on the first mail account in list order. With an RSS account as default and a list of
// RSS, NNTP, mail, the third is returned; with no mail account the result is nullptr.
TUser *DefaultMailAccount() {
  if (IsMailAccount(DefaultUser())) return DefaultUser();
  for (TUser *U : UsersList())
    if (IsMailAccount(U)) return U;
  return nullptr;
}

// Only stores the lambdas for the most part, so it can run before any account exists; they read
// the list when called.
void InstallModelHooks() {
  ModelStartupServices().HoldsInstanceLock = [] { return IsFirstInstance(); };
  // Attachment names follow the account's header encoding and its choice
  // of quoted-printable for 8-bit text.
  AttachServices().HeaderEncodingMode = [](TUser *U) {
    return U ? static_cast<int>(TAccountSettings(*U).Get_HeaderEncoding()) : static_cast<int>(hemAuto);
  };
  AttachServices().EightBitAsQuotedPrintable = [](TUser *U) {
    return U && TAccountSettings(*U).Get_8BitEncode() == u8eQP;
  };
  // The header definitions of the configuration reach the message maker.
  ReadHeaderDefinitionsFromConfig();
  auto &files = AccountFilesServices();
  // A directory hook that is already set is kept.
  if (!files.DirExpanded)
    files.DirExpanded = [](TUser &U) { return ExpandPathMacros(AccountDirRelative(U)); };

  auto &m = AccountListModel();
  m.Count = [] { return UsersList().size(); };
  m.Name = [](std::size_t i) { return AccountAt(i) ? AccountAt(i)->Name() : std::u16string(); };
  m.DirExpanded = [](std::size_t i) { return AccountAt(i) ? AccountFiles(*AccountAt(i)).HomeDir() : std::u16string(); };
  m.Locked = [](std::size_t i) { return AccountAt(i) && AccountLocked(*AccountAt(i)); };
  // The list takes the raw pointer and FreeAllUsers deletes it later. The directory is set before
  // LoadSettings, since the default DirExpanded hook above builds the path from it.
  m.AddAccount = [](const std::u16string &Name, const std::u16string &DirRelative) {
    auto *user = new TUser();
    user->AfterConstruction();
    UsersListLock().Enter();
    UsersList().push_back(user);
    UsersListLock().Leave();
    user->SetName(Name);
    SetAccountDirRelative(*user, DirRelative);
    AccountFiles(*user).LoadSettings(false);
  };
  m.LoadSorting = [](std::size_t i) {
    if (TUser *U = AccountAt(i)) AccountFiles(*U).LoadSorting(false);
  };
  // Position of the default account, or -1 when it is not in the list; SetDefaultAccount takes the
  // same -1 back as "no default".
  m.DefaultAccount = []() -> std::ptrdiff_t {
    auto &list = UsersList();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == DefaultUser()) return static_cast<std::ptrdiff_t>(i);
    return -1;
  };
  // An index past the end clears the default too, as AccountAt then gives nullptr.
  m.SetDefaultAccount = [](std::ptrdiff_t i) { DefaultUser() = i < 0 ? nullptr : AccountAt(static_cast<std::size_t>(i)); };
  m.DefMailTo = [](std::size_t i) { return AccountAt(i) && TAccountSettings(*AccountAt(i)).Get_DefMailTo(); };
  // The cleared flag is written at once instead of waiting for the next store of changes.
  m.ClearDefMailTo = [](std::size_t i) {
    if (TUser *U = AccountAt(i)) {
      TAccountSettings(*U).Set_DefMailTo(false);
      AccountFiles(*U).StoreChanges();
    }
  };
  // Leaves an existing but empty list, which GroupsExist tells apart from no list at all.
  m.ResetGroups = [] { UserGroups() = std::make_unique<std::vector<std::unique_ptr<TUserGroup>>>(); };
  m.LoadGroup = [](TStream &S) {
    auto group = std::make_unique<TUserGroup>();
    // The group is read before it joins the list, so a stream that throws leaves the list as it
    // was.
    group->LoadFromStream(S);
    if (!UserGroups()) UserGroups() = std::make_unique<std::vector<std::unique_ptr<TUserGroup>>>();
    UserGroups()->push_back(std::move(group));
  };
  m.GroupsExist = [] { return UserGroups() != nullptr; };
  m.GroupCount = [] { return UserGroups() ? UserGroups()->size() : std::size_t{0}; };
  // Has no check of its own: i must be below GroupCount, which is 0 when there is no list.
  m.StoreGroup = [](std::size_t i, TStream &S) { (*UserGroups())[i]->StoreToStream(S); };
  m.HasRoot = [] { return RootUser() != nullptr; };
  m.LoadFilters = [](std::size_t i) {
    if (TUser *U = FilterAccount(i)) ModelStartupServices().LoadFilters(*U);
  };
  m.FilterIds = [](std::size_t i) {
    TUser *U = FilterAccount(i);
    return U ? ModelStartupServices().FilterIds(*U) : std::vector<std::u16string>();
  };
  // The filter is named by its id, not by an account, so it is removed from the listed accounts
  // and from the root, which the list loop does not cover.
  m.DelSharedFilter = [](const std::u16string &Id) {
    for (TUser *U : UsersList())
      if (U) ModelStartupServices().DelSharedFilter(*U, Id);
    if (RootUser()) ModelStartupServices().DelSharedFilter(*RootUser(), Id);
  };
  m.RenewFilterId = [](std::size_t i, std::size_t f) {
    TUser *U = FilterAccount(i);
    return U ? ModelStartupServices().RenewFilterId(*U, f) : std::u16string();
  };
  m.StoreFilterChanges = [](std::size_t i) {
    if (TUser *U = FilterAccount(i)) ModelStartupServices().StoreFilterChanges(*U);
  };

  auto &model = ModelServices();
  model.AccountCount = [] { return static_cast<int>(UsersList().size()); };
  model.AdjustDefaultUser = [] { AdjustDefaultUser(); };
  CmdLineServices().Accounts = [] { return CmdLineAccounts(); };

  AccountsListServices().StoreAccountList = [] { StoreAccountList(); };
  // A message opened in a folder is read with the folder's view charset.
  MsgLoaderServices().FolderViewCharset = [](TMailFolder *F) { return F ? DefaultViewXLT(F) : std::string(); };
  // The link of a partial message names its folder; a message saved as text
  // takes the folder's save template, which falls back on the account's.
  MsgLoaderServices().FolderFullName = [](TMailFolder *F) {
    return F ? F->FullUserNameSearchable() : std::u16string();
  };
  MsgLoaderServices().FolderSaveTemplate = [](TMailFolder *F) { return F ? SaveTemplateW(F) : std::u16string(); };
  // An attachment file that moved is looked for in its account's attachment
  // folder, then in those of the accounts whose password is known.
  AttachStorageServices().AttachDir = [](TUser *U) { return U ? AccountFiles(*U).AttachDir() : std::u16string(); };
  AttachStorageServices().UnlockedAttachDirs = [] {
    std::vector<std::u16string> dirs;
    for (TUser *U : UsersList())
      if (U && !U->IsLocked()) dirs.push_back(AccountFiles(*U).AttachDir());
    return dirs;
  };
  InstallAccountViewModeHooks();
  InstallMessageLinkHooks();
  InstallAccountFilterHooks();
  InstallAccountOrderHooks();
  InstallLegacyFileHooks();
  InstallAccountCertificateHooks();
  InstallAccountHistoryHooks();
  InstallFolderFileHooks();
  InstallFolderClassHooks();
}

// The hooks go in before the settings are read and before the later steps load accounts, so that
// nothing loaded afterwards meets an unfilled table.
void InitRecords() {
  CreateFolderRegistry();
  InstallModelHooks();
  LoadMainSettings();
  StartupTimingLog(u"Config_LoadSettings");
  auto &services = ModelStartupServices();
  services.LoadXlatTables();
  StartupTimingLog(u"LoadXlat");
  services.LoadPasswordCache();
  StartupTimingLog(u"LoadPasswords");
  services.CreateFolderCreator();
  StartupTimingLog(u"FldCreator.RegisterFldClassByFlags");
}

// Runs after the accounts are loaded. The hooker's notice and the startup sound are skipped when
// there are none, but the root's folders are set up in either case.
void InitRootFolders() {
  auto &model = ModelServices();
  if (model.AccountCount() > 0) {
    GetAppHooker()->UsersLoaded();
    model.QueueEventSound(u"PellamStartup", 0, 1);
  }
  struct stat st;
  std::string srx = Utf16ToUtf8(AppendPathW(GetDefaultMailDir(), model.GetAccountSrxFileName()));
  // The root's sorting is read only if its file exists as a regular file, and before RootInitRoot
  // runs.
  if (stat(srx.c_str(), &st) == 0 && S_ISREG(st.st_mode)) model.RootLoadSorting();
  model.RootInitRoot();
  StartupTimingLog(u"RootUser.InitRoot");
  model.RootFoldersLoaded();
  model.AdjustDefaultUser();
  StartupTimingLog(u"AdjustDefaultUser");
  // With this switch the log gets three addresses: a function of the program, a library function
  // and a local variable. Comparing them between runs shows whether each region moves.
  if (FindParamStartingWith(u"/TESTASLR") > 0) {
    auto hex = [](const void *p) {
      char buffer[32];
      // Pads to at least eight digits, so 0x1234 becomes 00001234; a 64-bit address takes up to
      // sixteen and still fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%08llX",
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
      return Utf8ToUtf16(buffer);
    };
    int onStack = 0;
    model.LogToEveryAccount(4, 70, 1,
                            u"ASLR Info: EXE=" + hex(reinterpret_cast<const void *>(&InitRootFolders)) + u", DLL=" +
                                hex(reinterpret_cast<const void *>(&dlsym)) + u", STK=" + hex(&onStack));
  }
}

void CheckRootUser() {
  // A reference to the global pointer, so the assignment below publishes the new account before
  // the hooker is told of it.
  TUser *&root = RootUser();
  if (!root) {
    auto *user = new TUser();
    user->AfterConstruction();
    user->XList = std::make_unique<std::vector<TObject *>>();
    root = user;
    GetAppHooker()->RootUserCreated();
  }
  // Settings and templates are loaded whether the root was just made or already there.
  auto &files = AccountFiles(*root);
  files.LoadSettings(false);
  StartupTimingLog(u"RootUser.LoadSettings");
  files.LoadTemplates(false);
  StartupTimingLog(u"RootUser.LoadTemplates");
}

void StartupUsers() {
  LoadAccountsAtStartup();
  GetAppHooker()->ConfigLoaded();
}

// A locked account is not written, but Unlock is called for it as for the others, after any
// storing. The root comes last, without message data, history or Unlock.
void StoreAllAccountChanges() {
  auto &services = ModelStartupServices();
  for (TUser *U : UsersList()) {
    if (!U) continue;
    if (!AccountLocked(*U)) {
      StoreOwnChanges(*U, true);
      if (U->GetChanges(uchSCEmailCrAPI)) services.StoreCertificateChoices(*U);
      services.StoreHistory(*U);
    }
    services.Unlock(*U);
  }
  if (TUser *root = RootUser()) StoreOwnChanges(*root, false);
}

// Unlike StoreAllAccountChanges, it calls no Unlock and stores no history or certificate choices.
// StoreFolders of the account runs in addition, whatever the change flags say.
void StoreAccountsAtClose() {
  if (TUser *root = RootUser()) {
    StoreOwnChanges(*root, false);
    root->StoreFolders();
  }
  for (TUser *U : UsersList()) {
    if (!U || AccountLocked(*U)) continue;
    StoreOwnChanges(*U, true);
    U->StoreFolders();
  }
}

void StoreBeforeFinalize() {
  auto &services = ModelStartupServices();
  services.StopImportantSound();
  // A process without the instance lock writes nothing, so it cannot overwrite the files of the
  // instance that holds it.
  if (!services.HoldsInstanceLock()) return;
  // Program-wide data is written only if the main window came up; a run that ended earlier still
  // stores the changes of its accounts below.
  if (MainWindowWasCreated()) {
    if (services.AccountListStoreWanted()) StoreAccountList();
    if (services.StoreGlobalSettings)
      services.StoreGlobalSettings();
    else
      ::StoreGlobalSettings();
    services.StorePasswordCache();
    StoreUserGroups();
  }
  StoreAllAccountChanges();
  // Nothing writes the files after this: a change still kept for one is lost.
  NoteFilesLostAtClose();
}

void FreeAllUsers() {
  try {
    if (TUser *root = RootUser()) {
      // The record goes first because its files object was built on this account and must not
      // outlive it.
      DropRecord(root);
      delete root;  // the destructor clears RootUser()
      RootUser() = nullptr;
    }
    auto &list = UsersList();
    for (auto &entry : list) {
      // The slot is emptied before the delete, so code that walks the list from a destructor finds
      // nullptr instead of a half-destroyed account. An already empty slot is harmless: no record
      // is found and deleting nullptr does nothing.
      TUser *U = entry;
      entry = nullptr;
      if (DefaultUser() == U) DefaultUser() = nullptr;
      DropRecord(U);
      delete U;
    }
    UsersListLock().Enter();
    list.clear();
    UsersListLock().Leave();
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"58", &e);
  }
}

// The log thread is stopped before the accounts are deleted, so it cannot work on one that is
// gone, and the configuration database is freed last. An exception is logged and ends the
// sequence; it does not leave the function.
void FinalizeRecords() {
  try {
    auto &services = ModelStartupServices();
    FreeFolderRegistry();
    services.StopLogThread();
    FreeAllUsers();
    services.FreeCharTables();
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    RemoveStartupCleanupTargets();
    services.FreeFolderCreator();
    services.FreeSharedRandom();
    FreeConfigDB();
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"Finalize Records", &e);
  }
}

TExternalProc::TExternalProc(long AProcess, long AThread, const std::u16string &AFileName)
    : hProcess(AProcess), hThread(AThread), FNW(AFileName) {}

TExternalProc::~TExternalProc() {
  // Reaps the child when it has ended, so no zombie stays behind.
  if (!fEnded && hProcess > 0) Finished();
  // The object owns the named file and removes it even if the child is still running; an empty
  // name means there is none.
  if (!FNW.empty()) ::unlink(Utf16ToUtf8(FNW).c_str());
}

// Polls without blocking, so it can be called repeatedly. Once the child is reaped, fEnded stops
// further waits: the system may give the same process number to another child.
bool TExternalProc::Finished() {
  constexpr int kStillActive = 259;
  if (!fEnded && hProcess > 0) {
    int status = 0;
    pid_t r = ::waitpid(static_cast<pid_t>(hProcess), &status, WNOHANG);
    if (r == static_cast<pid_t>(hProcess)) {
      fEnded = true;
      // A normal exit keeps its code, so exit(3) gives 3; a child ended by a signal gives 128 plus
      // the signal, so signal 9 gives 137.
      fExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return fEnded && fExitCode != kStillActive;
}

// True only for a file directly in an account's attachment folder. For "/m/Attach/sub/a.txt" the
// folder compared is "/m/Attach/sub", which does not match "/m/Attach". A name without a slash has
// no folder and gives false.
bool IsAccountAttachDir(const std::u16string &FileName) {
  std::size_t slash = FileName.find_last_of(u'/');
  if (slash == std::u16string::npos) return false;
  // Both sides get the trailing separator, so a folder stored with or without one compares the
  // same.
  std::u16string dir = AddBackslash(FileName.substr(0, slash));
  for (TUser *U : UsersList()) {
    if (!U) continue;
    if (CompareTextW(dir, AddBackslash(AccountFiles(*U).AttachDir())) == 0) return true;
  }
  return false;
}
