#pragma once
// The files of an account's home directory: where the directory is, which
// files move and vanish with the account, and the loading and storing of the
// account's values, message bookkeeping, quick templates, folder tree and
// Exchange keys. Every file goes through the store stream wrapper, so in the
// encrypted store nothing is written in the clear. TAccountFiles holds the
// per-account file state (lists, stores and file ages) next to its TUser.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_db_items.h"
#include "config/user_variables.h"
#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "model/account_legacy_files.h"
#include "model/arena_strings.h"
#include "model/account_settings.h"
#include "model/template_stores.h"

class TUser;
class TMailFolder;
class TAccountFilters;
class TAccountCertificates;

PELLAM_EXCEPTION_CLASS(ECorruptedFolderDB, Exception);

// A contact-card address book of the address book window's list.
struct TAddressBookInfo {
  std::u16string UID;
  std::u16string Name;
  std::u16string FileName;
  // Offered as an account's default book: not a directory (LDAP) book nor a
  // certificate-authority book.
  bool Offered = true;
};

// What the account files need of higher subsystems; each hook may stay empty.
struct TAccountFilesServices {
  // The working directory (default: GetDefaultMailDir).
  std::function<std::u16string()> WorkingDir;
  // The account's expanded directory setting (empty: working directory + name).
  std::function<std::u16string(TUser &)> DirExpanded;
  // Whether another process holds the account (its lock).
  std::function<bool(TUser &)> IsLocked;
  // The global default view mode of a tag (0 message list, 1 virtual folders, 2 ticker).
  std::function<void(int Tag, TDataContainer &Out)> GetDefViewMode;
  // Older formats, read once when their successor is missing.
  std::function<void(TUser &)> LoadLegacyValues;
  std::function<void(TUser &)> LoadLegacyFolders;
  std::function<std::vector<std::unique_ptr<TQTemplate>>(TUser &)> LoadLegacyTemplates;
  // Links the shared filters named in value 33194 (not on the root account).
  std::function<void(TUser &, const std::vector<std::u16string> &)> InitSharedFilters;
  // The identifiers of the account's shared filters, for value 33194.
  std::function<std::vector<std::u16string>(TUser &)> SharedFilterIds;
  // The address books of the address book window; empty when it does not exist.
  std::function<bool(std::vector<TAddressBookInfo> &)> AddressBooks;
  // Moves the folder files of a top-level folder and its sub-folders to a new root.
  std::function<void(TMailFolder *, const std::u16string &NewRoot)> MovePhysicallyNested;
  // The filter store of the account (its own subsystem): whether it is loaded,
  // re-reading its file, creating it over a file, and the older rules.
  std::function<bool(TUser &)> FilterStoreLoaded;
  std::function<void(TUser &)> UpdateFilterStore;
  std::function<void(TUser &, const std::u16string &FileName)> CreateFilterStore;
  std::function<void(TUser &)> LoadLegacyRules;
  std::function<void(TUser &)> ConvertRulesToStore;
  // Shows the error box of a failed move.
  std::function<void(const std::u16string &Text)> ShowError;
};
TAccountFilesServices &AccountFilesServices();

class TAccountFiles {
public:
  explicit TAccountFiles(TUser &AUser);
  ~TAccountFiles();
  TUser &User() { return fUser; }
  TAccountSettings Settings();

  // Directories and names.
  std::u16string HomeDir();
  std::u16string AttachDir();
  static std::u16string GetAttachDir(const std::u16string &ADir);
  std::u16string vCardFName();
  std::u16string PFXFName();
  std::u16string SCEFName();
  std::u16string SMIMERandSeedFile();
  // Full name of a file of the data-file table (a name beginning with "/").
  std::u16string FileInHome(const std::u16string &TableName);
  // The names (each beginning with "/") that move and vanish with the account.
  static std::unique_ptr<TStringList> GetCoreFileNames();

  // Loading.
  void LoadSettings(bool DoSync);
  void LoadValues(bool DoSync);
  void SetDefaultTemplates(bool AForce);
  void LoadMsgData(bool DoSync);
  void LoadTemplates(bool DoSync);
  TQTStorage *QTBase();
  void LoadFolders(bool DoSync);
  // Makes the folder objects anew from the folder file (through
  // MainWindowServices().ReplaceAccountFolders).
  void ReloadFolders();
  void SetupFolderDB();
  void ConfigDB();
  void LoadSorting(bool DoSync);
  // Deletes a filter file last written in 2004 before 27 August.
  void DropEarlySortingFile();
  void LoadExchangeIds();
  void ABLoaded();
  bool CheckUpdate();

  // Storing.
  void StoreChanges();
  void StoreFolders();
  void StoreModifiedFolders();
  void StoreTemplates();
  // Writes the read list and the delete list, each synced to the disk; false
  // (the first reason in Why, every one in the exception log) when either
  // could not be written.
  [[nodiscard]] bool StoreMsgData(std::u16string *Why = nullptr);
  void StoreExchangeIds();
  void CompressFolderDB();

  // Moving and deleting.
  bool MoveToNewDir(const std::u16string &ANewDir);
  void DelHomeDir();

  // State.
  std::unique_ptr<TStringList> QTemplates;
  std::unique_ptr<TQTStorage> fQTBase;
  // The account's named variables and user lists, made by LoadSettings.
  std::unique_ptr<TDCVariableContainer> variables;
  std::unique_ptr<TDCListsContainer> UserLists;
  // The read list ("%14d UID" per message fetched) is long and kept compact.
  TArenaAnsiStrings ReadMsgs;
  TAnsiStringList DelMsgs;
  std::unique_ptr<TAnsiStringList> ExchangeRecordKeys, ExchangeSearchKeys;
  bool NewExchangeIds = false;
  bool NeedLoadSorting = true;
  std::int64_t FLXAge = -1, CFGAge = -1, SRXAge = -1, SRBAge = -1;
  TAccountSettings::TSoundTimeCache SoundTime;  // cleared by LoadValues
  TViewMode ViewModes[3];                        // FMViewMode, FVViewMode, FTickerViewMode
  bool Expanded = false;  // the root folder's expanded state, kept by the account
  const TAddressBookInfo *DefAddrBook = nullptr;
  // Confirms a pending store key once a value file was read whole.
  void ConfirmStoreKey();
  // Column setups of an older value file: message list, virtual list, ticker, default.
  std::string LegacyColumnBlocks[4];
  // The rule lists of sets 1 to 5 read from an older rules file, until converted into the filter store.
  TLegacyRuleLists Rules;
  std::vector<TAddressBookInfo> fAddressBooks;
  // The account's filters and certificates, made on first use
  // (model/account_filters.cpp, model/account_certificates.cpp).
  TAccountFilters &Filters();
  TAccountCertificates &Certificates();

private:
  // What a list's file held when this object last read or wrote it: the
  // file's identity, times and first bytes, and the count and digest of the list.
  struct TListOnDisk {
    bool Known = false;
    std::uint64_t Device = 0, Inode = 0, Digest = 0;
    std::int64_t Size = 0, ChangedNs = 0, ModifiedNs = 0;
    std::string Head;  // the file's first bytes (an encrypted file's own salt among them)
    int Count = 0;
  };
  // Whether the file at Path is the one Known recorded and List still equals it.
  static bool ListOnDisk(const std::u16string &Path, const TAnsiStrings &List, const TListOnDisk &Known);
  // Records that the file at Path now holds List (forgets when it cannot be looked at).
  static void NoteListOnDisk(const std::u16string &Path, const TAnsiStrings &List, TListOnDisk &Known);
  bool Locked();
  void LinkFolderStoreEvents();
  bool RestoreFolderStoreBackup();
  void StoreConvertedFolders();
  void ConvertTemplatesToStore(std::vector<std::unique_ptr<TQTemplate>> Items);
  void StoreFolderBranch(TMailFolder *F);
  TUser &fUser;
  std::unique_ptr<TAccountFilters> fFilters;
  std::unique_ptr<TAccountCertificates> fCertificates;
  bool fRootFromStore = false;  // the last ConfigDB found the root folder in the store
  // The read and delete lists as their files hold them: a list that still
  // equals its unchanged file is neither read again nor written.
  TListOnDisk fReadOnDisk, fDelOnDisk;
  std::mutex fOnDiskLock;
};

// Fills the message list's hooks for the account's view modes and column
// records (the folders whose columns are the account's reach them).
void InstallAccountViewModeHooks();

// The file of an account's folder-tree store: the home directory followed by
// the folder-tree file name; without an account the bare file name.
std::u16string FolderStorageFileName(TAccountFiles *Files);

// Last write time (file ticks) of a file, -1 when it cannot be read.
std::int64_t AccountFileAge(const std::u16string &FileName);
