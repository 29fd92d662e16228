#pragma once
// The model's start-up and shutdown steps: the main settings, the root
// account and the accounts of the account list at start; storing every
// pending change and freeing the model at shutdown. Each account of the list
// has one TAccountFiles, made when the account-list loader creates it.

#include <functional>
#include <memory>
#include <string>

#include "model/account.h"
#include "model/account_files.h"

// What the steps need of parts not built here; each hook may stay as it is.
struct TModelStartupServices {
  // Whether this process holds the single-instance lock (nothing is stored
  // without it); InstallModelHooks asks the command pipe's owner of the lock.
  std::function<bool()> HoldsInstanceLock = [] { return false; };
  // Whether the main window had been created; without it only the accounts' changes are stored.
  std::function<bool()> MainWindowCreated;  // unset: StartupOptions().MainFormCreated
  // The main window's request to write the account list and order at shutdown.
  std::function<bool()> AccountListStoreWanted = [] { return false; };
  // The steps of "InitRecords" that belong to other parts.
  std::function<void()> LoadXlatTables = [] {};
  std::function<void()> LoadPasswordCache = [] {};
  std::function<void()> CreateFolderCreator = [] {};
  // Writes global.ini and the OpenPGP and S/MIME settings (tests count it instead).
  std::function<void()> StoreGlobalSettings;  // unset: ::StoreGlobalSettings
  // Shutdown helpers of other parts.
  std::function<void()> StopImportantSound = [] {};
  std::function<void()> StorePasswordCache = [] {};
  std::function<void(TUser &)> StoreHistory = [](TUser &) {};
  std::function<void(TUser &)> StoreCertificateChoices = [](TUser &) {};
  std::function<void(TUser &)> Unlock = [](TUser &) {};
  std::function<void()> StopLogThread = [] {};
  std::function<void()> FreeCharTables = [] {};
  std::function<void()> FreeFolderCreator = [] {};
  std::function<void()> FreeSharedRandom = [] {};
  // The filters of an account (their own subsystem): identifiers of sets 1 to 6,
  // a new identifier for the n-th, dropping shared references, storing.
  std::function<void(TUser &)> LoadFilters = [](TUser &) {};
  std::function<std::vector<std::u16string>(TUser &)> FilterIds = [](TUser &) {
    return std::vector<std::u16string>();
  };
  std::function<std::u16string(TUser &, std::size_t)> RenewFilterId = [](TUser &, std::size_t) {
    return std::u16string();
  };
  std::function<void(TUser &, const std::u16string &)> DelSharedFilter = [](TUser &, const std::u16string &) {};
  std::function<void(TUser &)> StoreFilterChanges = [](TUser &) {};
};
TModelStartupServices &ModelStartupServices();

// The files of an account; made on first use, freed with the account.
TAccountFiles &AccountFiles(TUser &U);
// The account's folder as kept in the account list, in macro form.
std::u16string AccountDirRelative(TUser &U);
void SetAccountDirRelative(TUser &U, const std::u16string &Dir);
// The default account (nullptr when none).
TUser *&DefaultUser();
// Whether the account takes mail: not a feed, news or social network account.
bool IsMailAccount(TUser *U);
// The default account when it takes mail, else the first account of the
// list that does; nullptr when none does.
TUser *DefaultMailAccount();

// Connects the account list and the start-up hooks of lower layers to the model.
void InstallModelHooks();

// The steps, by their step names.
void InitRecords();
void CheckRootUser();
void StartupUsers();
// After the working folder is checked: tells the hooker and the event sounds
// that accounts were loaded, loads the root folders and adjusts the default account.
void InitRootFolders();
void StoreBeforeFinalize();
void FinalizeRecords();
// Stores the pending changes of every unlocked account, releases every lock, then the root's.
void StoreAllAccountChanges();
// The main window's close: the root account and then every unlocked account
// store their changed values and their folders (the locks stay).
void StoreAccountsAtClose();
// Frees the root account and every account of the list.
void FreeAllUsers();

// An external program started for a message, kept until it ends; FNW (often
// the message's temporary copy) is deleted when the object goes. The process
// is named by its id; hThread is kept for the callers that pass one (0 here).
class TExternalProc {
public:
  TExternalProc(long AProcess, long AThread, const std::u16string &AFileName);
  ~TExternalProc();
  TExternalProc(const TExternalProc &) = delete;
  TExternalProc &operator=(const TExternalProc &) = delete;
  // True once the process has ended with an exit code other than "still active" (259).
  bool Finished();

  long hProcess = 0;
  long hThread = 0;
  std::u16string FNW;

private:
  bool fEnded = false;
  int fExitCode = 0;
};

// True when the file lies directly in the attachment directory of an account of the list.
bool IsAccountAttachDir(const std::u16string &FileName);
