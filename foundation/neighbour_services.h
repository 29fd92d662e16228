#pragma once
// What the start-up code of the foundation needs of higher subsystems. Each
// group is a table of hooks that the owning subsystem fills when it
// initialises; until then a neutral default answers (no accounts, nothing to
// load, every self-test passing), so that the start-up sequence runs on its own
// and tests can put fakes in. The foundation never includes a higher folder.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "platform/message_loop.h"

class TSmallTask;

// Configuration and data-container store.
// The configuration registers its own start-up steps (the store key and the
// start-up part of the settings); these are what the foundation's steps read.
struct TConfigServices {
  std::function<bool()> IsStoreEncrypted = [] { return true; };
  // The main-window setting ShowTask of TMainWindowConfig.
  std::function<bool()> MainWindowShowTask = [] { return true; };
  std::function<std::u16string()> ToolbarThemeName = [] { return std::u16string(); };
  // The address-book window's default profile path from the workplace settings.
  std::function<std::u16string()> AddrBookDefaultProfilePath = [] { return std::u16string(); };
};
TConfigServices &ConfigServices();

// Account, folder and message model.
struct TModelServices {
  std::function<int()> AccountCount = [] { return 0; };
  std::function<void()> AdjustDefaultUser = [] {};
  // The root account's sorting file name, relative to the default mail folder.
  std::function<std::u16string()> GetAccountSrxFileName = [] { return std::u16string(u"ACCOUNT.SRX"); };
  std::function<void()> RootLoadSorting = [] {};
  std::function<void()> RootInitRoot = [] {};
  std::function<void()> RootFoldersLoaded = [] {};
  // TUser.ABLoaded on every account.
  std::function<void()> AccountsABLoaded = [] {};
  std::function<void(const std::u16string &event, int account, int flag)> QueueEventSound =
      [](const std::u16string &, int, int) {};
  std::function<void()> CreateLogThread = [] {};
  // Writes one text line to the log of every account (event type, id, category).
  std::function<void(int type, int id, int category, const std::u16string &text)> LogToEveryAccount =
      [](int, int, int, const std::u16string &) {};
  // The account's address-window profile file name, for a login made with a slave account.
  std::function<std::u16string()> LoginAccountAdrProfile = [] { return std::u16string(); };
  // The first run: refreshes the first account's standard folders and puts
  // the welcome message into its Inbox (once per process); answers the
  // Inbox (opaque), nullptr when there is none.
  std::function<void *()> CreateWelcomeMessage = [] { return static_cast<void *>(nullptr); };
};
TModelServices &ModelServices();

// Self-tests of the cryptographic core, the network layer and message security,
// run by the self-test thread in this order. Each answers false on failure;
// the NTLM and ASN.1 tests raise by themselves.
struct TSelfTestServices {
  // Each engine fills its own self-test; a slot left empty belongs to an
  // engine that is not built, and start-up notes it as not available.
  std::function<bool()> Sha224SelfTest;
  std::function<bool()> Sha256SelfTest;
  std::function<bool()> Sha384SelfTest;
  std::function<bool()> Sha512SelfTest;
  std::function<bool()> PgpCoreSelfTest;
  std::function<bool()> RunCryptoSelfTests;
  std::function<void()> NtlmSelfTest;
  std::function<void()> Asn1SelfTest;
  std::function<bool()> TlsSelfTest;
  std::function<bool()> CmsSelfTest;
};
TSelfTestServices &SelfTestServices();

// Network sessions and mail transport.
struct TNetworkStartFlags {
  bool LogIpResolver = false;
  bool NoGetAddrInfo[5] = {false, false, false, false, false};
  bool NoIKeyPoll = false;
  bool Pop3ForceTop = false;
};
TNetworkStartFlags &NetworkStartFlags();

struct TNetworkServices {
  std::function<int()> DialUpConnectionCount = [] { return 0; };
  std::function<bool()> ConnectionCentreExists = [] { return false; };
  std::function<void()> CreateConnectionCentre = [] {};
};
TNetworkServices &NetworkServices();

// User interface: UI definitions, glyphs, editors.
struct TInterfaceServices {
  std::function<void()> CompileUIDefinitions = [] {};
  std::function<std::u16string(const std::u16string &name)> GetNamedUIString = [](const std::u16string &) {
    return std::u16string();
  };
  std::function<void(const std::u16string &theme)> ApplyToolbarTheme = [](const std::u16string &) {};
  std::function<void()> CheckResources = [] {};
  std::function<void()> LoadControlGlyphs = [] {};
  // The open message editors store their unfinished work for a restart.
  std::function<void()> SaveUnfinishedWork = [] {};
};
TInterfaceServices &InterfaceServices();

// Address books and their window.
struct TAddressBookServices {
  std::function<std::u16string()> GetAddrBookIniFileName = [] { return std::u16string(u"ADDRBOOK.INI"); };
  std::function<bool()> WindowHasAddressBook = [] { return true; };
  std::function<void(const std::u16string &profile)> SetProfile = [](const std::u16string &) {};
  std::function<void(const std::u16string &folder)> CreateDefaultProfile = [](const std::u16string &) {};
  std::function<void(const std::u16string &profile)> StoreGridColumns = [](const std::u16string &) {};
  // Rebuilds the tree of the address book window (its certificates follow the S/MIME engine).
  std::function<void()> FillTree = [] {};
};
TAddressBookServices &AddressBookServices();

// Plug-ins and anti-virus libraries.
struct TPluginInfo {
  bool ComNeeded = false;
  std::function<void()> SetBridge = [] {};
};
// The window events plug-ins hear of (the codes of the plug-in interface).
enum TPluginWindowEvent : int {
  pweMainFormAfterCreate = 1,
  pweMainFormBeforeShow = 2,
  pweMainFormAfterShow = 3,
  pweMainFormBeforeClose = 4,
  pweCurAccountChanged = 5,
  pweCurFolderChanged = 6,
  pweCurMessageChanged = 7,
};
struct TPluginServices {
  std::function<void()> CreateCoreBridge = [] {};
  std::function<void()> LoadAVSettings = [] {};
  std::function<void()> LoadPlugins = [] {};
  std::function<std::vector<TPluginInfo>()> LoadedPlugins = [] { return std::vector<TPluginInfo>(); };
  // Tells the plug-ins of a window event.
  std::function<void(int EventID)> NotifyEvent = [](int) {};
};
TPluginServices &PluginServices();

// Backup and restore.
struct TBackupServices {
  // Opens a backup file and answers whether its header names a backup (item 28 not empty).
  std::function<bool(const std::u16string &file, bool encrypted)> BackupHeaderNamesBackup =
      [](const std::u16string &, bool) { return false; };
  // Restores the backup with the option bits and waits for the restore to
  // end; false when it could not be read or restored whole.
  std::function<bool(const std::u16string &file, bool encrypted, std::uint32_t options)> RestoreBackup =
      [](const std::u16string &, bool, std::uint32_t) { return false; };
  // Creates or updates the scheduler event of the automatic backup from the backup options.
  std::function<void()> UpdateAutoBackupEvent = [] {};
};
TBackupServices &BackupServices();

// Other foundation units that later work completes: the start-up login, the
// crash reporter's list of unreported exception classes, the help file (the
// language's help file of the program's folder unless replaced), the Simple
// MAPI installer and the message box shown for a failed start (the program's
// error box when unset).
struct TFoundationServices {
  std::function<bool()> StartupLogin = [] { return true; };
  std::function<void(const std::string &className)> AddReportItem = [](const std::string &) {};
  std::function<void(const std::u16string &folder)> SetExceptionLogFileDir = [](const std::u16string &) {};
  std::function<void()> SetupHelpFile = [] { ::SetupHelpFile(); };
  // Makes the program the desktop's mail handler: 0 done, 1 the program is
  // missing, 2 the user's files cannot be written, 3 the desktop's tool failed.
  std::function<int(const std::u16string &libraryName)> InstallMapiHandler = [](const std::u16string &) {
    return 3;
  };
  std::function<void(const std::u16string &text)> ErrorBox;  // unset: ErrorBox of the message boxes
};
TFoundationServices &FoundationServices();

// The main window (subsystem 16): where the command line, the command pipe
// and the event waiter post their requests. It takes the pipe's pending lines
// with TakePendingPipeCommands (foundation/command_pipe.h) when it first
// handles its start-up parameters.
struct TMainWindowHooks {
  // The main window's message target; 0 while there is none (posts then fail
  // and their objects are freed).
  std::function<HWND()> MessageTarget = [] { return HWND(0); };
  // Runs a small task on the main thread; true when it took the task (and so
  // its ownership), false without a main window (the caller keeps it).
  std::function<bool(TSmallTask *task)> AddSmallTaskToMainForm = [](TSmallTask *) { return false; };
  // The main window's requests that the edition's window does not handle
  // itself (the command line's check, send and exit requests among them);
  // true when handled, with the answer in Result.
  std::function<bool(TWindowMessage &Message, LRESULT &Result)> HandleRequest = [](TWindowMessage &, LRESULT &) {
    return false;
  };
};
TMainWindowHooks &MainWindowHooks();

// What the command-line tasks need of the accounts and of the command-line
// mail, import, export and account-creation tasks.
struct TCmdLineAccount {
  void *Account = nullptr;  // opaque to the foundation; handed back to the main window
  std::u16string Name;
  bool IgnoreAllCheck = false;  // left out of checks of all accounts
};
struct TCmdLineFolder {
  enum TKind { fkPlain, fkInbox, fkJunk, fkSent };
  void *Folder = nullptr;  // nullptr: no folder, or the password did not fit
  TKind Kind = fkPlain;
};
struct TCmdLineServices {
  // The accounts in the order of the account list.
  std::function<std::vector<TCmdLineAccount>()> Accounts = [] { return std::vector<TCmdLineAccount>(); };
  // The folder of "/REFILTER" from its FOLDER and USER values; an account that
  // is not open must have the given password.
  std::function<TCmdLineFolder(const std::u16string &folder, const std::u16string &user,
                               const std::u16string &password)>
      ResolveRefilterFolder = [](const std::u16string &, const std::u16string &, const std::u16string &) {
        return TCmdLineFolder();
      };
  // "/MAIL", "/IMPORT", "/EXPORT", "/CARDFILE", "/LDIFIMPORT", "/LDIFEXPORT",
  // "/FOCUS": the switch and the text after it.
  std::function<void(const std::u16string &sw, const std::u16string &cmd)> DataTask =
      [](const std::u16string &, const std::u16string &) {};
  // "/ADD": creates or changes an account from the text after the switch.
  std::function<void(const std::u16string &cmd)> AddUserTask = [](const std::u16string &) {};
};
TCmdLineServices &CmdLineServices();
