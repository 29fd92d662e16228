#pragma once
// TRestoreThread: puts the content of maintenance archives back into the
// installation in a worker thread: account files, folders merged into their
// message bases, attachment files, hot keys, editor settings, colours and the
// global preferences, as its options ask and for the accounts and folders
// chosen. It reports through the window protocol of TBckProcessThread and
// works without a window (WH 0) too.
//
// An archive is outside input: a stored name is used only when it is one bare
// file name that the restore knows for its kind of item; every other one is
// skipped and reported. Every file the restore writes is written beside its
// target and renamed over it when whole, never through a symbolic link.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_thread.h"

class TAddressBook;
class TMailFolder;
class TUser;

// What the restore needs of higher folders, each filled by its owner.
struct TRestoreServices {
  // Loads the colour groups from the file (read through the store cipher)
  // and makes them the current ones; false when it is no colour groups file.
  std::function<bool(const std::u16string &File)> LoadColourGroups = [](const std::u16string &) { return false; };
  // Imports the scheduler's events of an events file (read through the
  // store cipher) into the running event list; false while there is none.
  std::function<bool(const std::u16string &File)> ImportEvents = [](const std::u16string &) { return false; };
  // The pad file a further notes pad of the archive is merged into (its
  // file name as the archive names it): the configured pad of that name, or
  // a new pad of the notes pad's settings; with whether it passes through
  // the store cipher. Empty when there is none.
  std::function<std::pair<std::u16string, bool>(const std::u16string &PadName)> PadFile =
      [](const std::u16string &) { return std::pair<std::u16string, bool>(); };
  // Before a pad file (the main pad's or a further one's) is merged into:
  // the notes pad forgets what it knows of the file's bytes.
  std::function<void(const std::u16string &File)> PadRestored = [](const std::u16string &) {};
  // The address book window's open books; none without the window.
  std::function<std::vector<TAddressBook *>()> AddressBooks = [] { return std::vector<TAddressBook *>(); };
  // On the window's thread: a new book made from an ADDRESS item's
  // descriptor (name 5, file name 12 reduced to a bare name, directory
  // settings), opened in the window; null when none was made.
  std::function<TAddressBook *(TStringContainer &Descriptor)> CreateAddressBook = [](TStringContainer &) {
    return static_cast<TAddressBook *>(nullptr);
  };
};

// The window's side of a restore's requests: code 11 imports the request's
// LDIF stream into its book, code 12 makes a book from its descriptor; each
// answers the request.
void HandleImportBookRequest(TExportABMsg &Request);
// A book of the address book window made from an archive's ADDRESS item
// (name 5, memo 31, type 32, the directory's settings 33 to 43 and 54, the
// file's bare name 12 in the profile's folder): loaded from its file when
// that exists, else saved empty there; the window's book of that file when it
// has one. Null without the window or a profile.
TAddressBook *CreateBookFromDescriptor(TStringContainer &Descriptor);
void HandleCreateBookRequest(TExportABMsg &Request);
// The window's side of code 18: merges the archive's configuration database
// File into the running one on the thread that owns it; 1 when it was read.
LRESULT HandleConfigDBRequest(const std::u16string &File);
TRestoreServices &RestoreServices();

// True when Name is one bare file name: not empty, no "/" or "\", not "."
// or "..", no drive ("C:") and no control characters.
bool IsBareArchiveName(const std::string &Name);
// The stored name reduced to a valid single folder name (for an account
// home made from an archive's account name); empty when nothing is left.
std::u16string SafeFolderName(const std::u16string &Name);

// The folder name of a new home for the archive account Name, one that Free
// answers true for: the name itself when it is one valid folder name, else
// the series "%s.%3.3x" (0 to 4095) of the name or, for a name that is no
// folder name, of its first eight letters and digits ("Work: home" gives
// "Workhome.000"). Empty when nothing is left or the series is used up.
std::u16string RestoreHomeName(const std::u16string &Name, const std::function<bool(const std::u16string &)> &Free);
// A new account named Name (of the protocol type Protocol) with a new home
// named by RestoreHomeName in the working directory, in the account list and
// under the root account; null when no home can be made.
TUser *CreateRestoreAccount(const std::u16string &Name, int Protocol);
// The accounts a restore made: their settings loaded and the account list stored.
void StoreRestoreAccounts(const std::vector<TUser *> &Made);

class TRestoreThread : public TBckProcessThread {
public:
  // A thread that is not started yet. AList: the archives' header
  // containers as ReadArchiveHeader answered them (copied); AUsers: the
  // account map (copied); AFolderList: the folder keys "\\Account\Path" to
  // restore, nothing for every folder.
  TRestoreThread(HWND aWH, TPellamEvent *aStopEvent, const std::vector<TStringContainer *> &AList,
                 const std::vector<const TUserWrap *> &AUsers, TBackupOptions AOptions,
                 std::unique_ptr<std::vector<std::u16string>> AFolderList);
  ~TRestoreThread() override;

  // Runs the work on the calling thread (what Start runs on a thread of its own).
  void RunHere() { Execute(); }

  // Archive accounts the map leaves out are the installation's accounts of
  // the same name. Those it has no account for are made when this is set;
  // bkoSync3 makes them only in an installation of fewer than two accounts.
  bool CreateMissingAccounts = false;
  // The parts the run reported as not restored (folders, items, names
  // refused, accounts not made); a fatal error sets Error instead.
  int Failures = 0;
  // The accounts the run made.
  std::vector<TUser *> Created;
  // The names the run refused, as the reports named them (for tests and logs).
  std::vector<std::u16string> Skipped;

protected:
  void Execute() override;

private:
  void RestoreArchive(TStringContainer &Header);
  TUser *FindOrCreateRestoreAccount(const std::u16string &Name, int Protocol);
  // The installation's account an archive account the map leaves out goes to.
  TUser *MapArchiveAccount(const std::u16string &Name);
  // An item of the archive that could not be read (message 1158 with its
  // name), reported and logged; the restore goes on.
  void ReportItemFailure(const std::u16string &Name);
  // The LParam of brcRestoreDone for how the run ended.
  LPARAM RestoreDoneCode();
  std::vector<std::unique_ptr<TStringContainer>> ListRegion(TStringContainer &Item);
  // Reports Name as not restored when the listing Items of the region from
  // Start to End ended before End.
  void CheckRegionEnd(const std::vector<std::unique_ptr<TStringContainer>> &Items, std::int64_t Start,
                      std::int64_t End, const std::u16string &Name);
  // Unpacks the data of Item into a new file in Dir (mode 0600), through the
  // store cipher when asked; its path, or empty when it does not unpack.
  std::u16string ExtractItemToTempFile(TStringContainer &Item, const std::u16string &Dir, bool Cipher,
                                       const std::u16string &Extension = u"");
  // Extracts Item beside Target and renames it over Target.
  bool ExtractOver(TStringContainer &Item, const std::u16string &Target, bool Cipher);
  void SkipName(const std::string &Name, const std::u16string &Why);

  void RestoreAccountItem(TUser &U, TStringContainer &Item);
  // The account files that list what the account fetched from its server
  // (read and deleted messages, Exchange keys), by their plain names in upper case.
  static bool IsAccountKeyList(const std::string &UpperName);
  // Such a list put back at Target: taken whole where the home has none,
  // else the keys of both; false when it could not be.
  bool RestoreAccountKeyList(TUser &U, TStringContainer &Item, const std::u16string &Target,
                             const std::string &UpperName);
  void RestoreFoldersItem(TUser &U, TStringContainer &Item);
  void RestoreFolder(TUser &U, TStringContainer &Item, int Index, int Total);
  // The base file of F, its folder made; empty when it has none inside the working directory.
  std::u16string FolderBaseFile(TMailFolder &F);
  // A base of an earlier version: a Unix mailbox is read into F; false for
  // anything else.
  bool RestoreOlderBase(TMailFolder &F, const std::u16string &Base);
  void ReportFolderFailure(const std::u16string &Name);
  // The files of a folder item beside the base's (a feed's item UIDs, by
  // their extension in upper case), unpacked to Path.
  struct TRestoredSideFile {
    std::string Extension;
    std::u16string Path;
  };
  static bool IsFolderSideFile(const std::string &Extension);
  // Puts the side files of the folder whose base is Target back once its messages are.
  void RestoreFolderSideFiles(TMailFolder &F, const std::u16string &Target, const std::vector<TRestoredSideFile> &Files);
  // The restored feed UID file renamed into place at Target, or merged into
  // the one there; false when neither could be done.
  bool MergeFeedUidFile(const std::u16string &Restored, const std::u16string &Target);
  void RestoreAttachmentsItem(TUser &U, TStringContainer &Item);
  void RestoreAddressItem(TStringContainer &Item);
  TAddressBook *FindOrCreateAddressBook(TStringContainer &Item);
  void RestoreColoursItem(TStringContainer &Item);
  void SendSettingsStream(TStringContainer &Item, WPARAM Code);
  void RestorePreferencesItem(TStringContainer &Item);
  void RestorePreferenceFiles(TStringContainer &Item);
  // The archive's configuration database merged into the running one.
  void RestoreConfigDB(TStringContainer &Item);
  // The accounts put in the order the archive names them (5100, 5101, ...).
  void RestoreAccountOrder(TStringContainer &Item);
  // A notes pad's text merged line by line into its file: the main notes
  // file, or the pad file of the notes pad's settings.
  void RestorePadFile(TStringContainer &Item, const std::string &Name);
  void RestoreDictionary(TStringContainer &Item, const std::string &Name);

  std::vector<std::unique_ptr<TStringContainer>> fContainers;
  std::vector<std::unique_ptr<TUserWrap>> fUsers;
  std::unique_ptr<std::set<std::u16string>> fFolderKeys;  // upper-cased
  std::u16string fPassword;
  std::u16string fArchivePath;
  std::unique_ptr<TDosStream> fArchive;
  std::u16string fTempDir;
};

// Restores the archive File at start-up, without a window, with the option
// bits Options: its accounts go to the installation's accounts of the same
// names (those missing are made) and take what they lack. False when the
// archive could not be read or restored whole (the reasons are logged).
bool RestoreBackupAtStartup(const std::u16string &File, TBackupOptions Options);
