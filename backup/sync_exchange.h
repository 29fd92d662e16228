#pragma once
// Keeping two installations in step through a data exchange folder both
// reach. Each side announces itself with a signal file "%8.8x.bsn" named by
// its sync number; a partner is a signal file whose pulse word changed
// between two scans. Once the user confirmed the partner's number, the two
// sides agree on the accounts (and the folders), then run three steps in
// lockstep: step 1 writes the own "PL1" file (the folders' lists), step 2
// the own "PL2" file (what the partner's PL1 lacks), step 3 restores the
// partner's PL2. Everything happens on ticks of a tick source the window
// passes in; the files are written by the backup writer and read by the
// restore worker, which the window runs.
//
// The folder is shared with whoever can write it: only the partner whose
// number the user confirmed is ever read, and with a pass phrase the data
// files are protected like a password-protected archive and a partner's file
// that is unprotected, or does not open with the phrase, is refused.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_centre.h"
#include "backup/backup_options.h"
#include "platform/message_loop.h"

class TAddressBook;
class TBckProcessThread;
class TFolderIDList;
class TStringContainer;
class TUser;

// The pulse words K0 to K3 (fixed in every build: both sides must agree) and
// the mask a new sync number is combined with.
constexpr std::uint32_t kSyncPulseWords[4] = {0x6B3D19A7, 0xD2487EC5, 0x39F2A60B, 0xA4C15D73};
constexpr std::uint32_t kSyncNumberMask = 0x5E1B0C94;

// The signal file's steps (its second word once it holds the sync number itself).
enum TSyncSignalStep : std::int32_t {
  sssBackToAccounts = 0,  // back to the account page (also a fresh file)
  sssAccountsChosen = 1,  // id 11: the accounts' names
  sssFoldersChosen = 2,   // ids 50 and 51: the folders and "Include subfolders"
  sssStep1Done = 3,
  sssStep2Done = 4,
};

// Whether Path is a signal file of a live installation: its name is eight
// hexadecimal digits before ".bsn", and its first word XOR that number is one
// of the pulse words. Word: the first word read.
bool CheckSignalFile(const std::u16string &Path, std::uint32_t &Word);
// The sync number a signal file's name gives ("0a1b2c3d.bsn"); false for any
// other name.
bool SyncNumberOfName(const std::u16string &Name, std::uint32_t &Number);
// "%8.8x" of a sync number, as the pages show it.
std::u16string SyncNumberText(std::uint32_t Number);

// Where the ticks come from: the window's one-second timer, or a test's.
class TSyncTickSource {
public:
  virtual ~TSyncTickSource() = default;
  virtual void Start(std::function<void()> OnTick) = 0;
  virtual void Stop() = 0;
};

// What the synchronisation asks of the maintenance centre.
class TSyncWindow {
public:
  virtual ~TSyncWindow() = default;
  // The Synchronise page again (the state is bckSelect).
  virtual void ShowSyncStart() = 0;
  // The waiting page with its text.
  virtual void ShowWaiting(const std::u16string &Text) = 0;
  // The account page filled with the installation's accounts.
  virtual void ShowAccounts() = 0;
  virtual std::vector<TUser *> CheckedAccounts() = 0;
  virtual void CheckAccounts(const std::vector<TUser *> &Accounts) = 0;
  // The folder page filled with the ticked accounts' folders; false when it has none.
  virtual bool ShowFolders() = 0;
  // The folder page's ticked folders as a folder list text, "Include subfolders".
  virtual std::u16string FolderListText() = 0;
  virtual bool IncludeSubfolders() = 0;
  // Ticks the partner's folders (a folder list text) and "Include subfolders".
  virtual void ApplyPartnerFolders(const std::u16string &Folders, bool SubFolders) = 0;
  // The folders to write when the folder list is asked for.
  virtual std::unique_ptr<TFolderIDList> FolderSelection() = 0;
  // Runs a step's worker under Title (the worker reports to the window's
  // handle); its end comes back through TSyncExchange::WorkerEnded.
  virtual void RunWorker(std::unique_ptr<TBckProcessThread> Worker, const std::u16string &Title,
                         const std::u16string &Target) = 0;
  // The restore of step 3 ended with the stop code (0: finished).
  virtual void Finished(std::int64_t StopCode) = 0;
};

// The data exchange folder of the last start while the program runs.
std::u16string &LastSyncFolder();

// What the user chose on the Synchronise page.
struct TSyncChoice {
  std::u16string Folder;               // the data exchange folder
  TBackupOptions Options = 0;          // the synchronisation rows' options
  bool SelectFolders = false;          // "Let me specify the folder list"
  std::u16string PassPhrase;           // empty: the data files are not protected
  std::vector<TAddressBook *> Books;   // the address books to write
};

class TSyncExchange {
public:
  TSyncExchange(TSyncWindow &Window, TSyncTickSource &Ticks, HWND Handle);
  // Removes the own signal file and both sides' data files of a run.
  ~TSyncExchange();
  TSyncExchange(const TSyncExchange &) = delete;
  TSyncExchange &operator=(const TSyncExchange &) = delete;

  // OK on the Synchronise page: the own signal file made and the waiting
  // page shown. False (nothing changed) when the folder cannot be made or the
  // signal file cannot be written.
  bool StartSyncWait(const TSyncChoice &Choice);
  // One tick of the source.
  void Tick();
  // OK in a synchronisation state: the partner's number confirmed, the
  // accounts or the folders chosen.
  void OKClick();
  // Cancel in a synchronisation state; false when the window should close.
  bool CancelClick();
  // A worker's end: the code of its report (7, 8 or 4) and its stop code.
  void WorkerEnded(WPARAM Code, std::int64_t StopCode);

  TBckCenterAction State() const { return fAction; }
  // The own number, and the partner's once one was found (0 before).
  std::uint32_t SyncNumber() const { return fSyncNum; }
  std::uint32_t PartnerNumber() const { return fPartnerNum; }
  bool PartnerFound() const { return fOKStartSync; }
  bool PartnerConfirmed() const { return fConfirmed; }
  // The own signal file, empty when there is none.
  std::u16string SignalPath() const;
  std::u16string RemoteName() const { return fRemoteName; }
  // The text of the waiting page while it looks for a partner.
  std::u16string WaitingText() const;

  // The pause of the backup writer before it reports a data file done (ms).
  std::uint32_t SyncDoneDelayMs = 1100;
  // The random numbers of new sync numbers (the system's unless set).
  std::function<std::uint32_t()> Random;

private:
  bool PulseSyncSignal();
  bool ReadRemoteSignal();
  bool WriteSyncSignal(std::int32_t Step);
  void ScanSignalFiles(bool Take);
  void GiveUp();
  void BackToStart();
  void EnterAccountPage();
  void ChooseAccounts();
  void StartSyncStep(int Step);
  void StartSyncRestore();
  // The partner's data file with Ext, read as Kind; null after a box said why.
  std::unique_ptr<TStringContainer> OpenPartnerFile(const std::u16string &Ext, int Kind);
  void RemoveRunFiles();

  TSyncWindow &fWindow;
  TSyncTickSource &fTicks;
  HWND fHandle;
  TSyncChoice fChoice;
  TBckCenterAction fAction = bckSelect;
  bool fTicking = false;

  bool fOKStartSync = false;
  bool fConfirmed = false;
  std::u16string fSyncDir;   // ends in "/"
  std::u16string fSyncName;  // the own signal file's name
  std::uint32_t fSyncNum = 0;
  std::uint32_t fPartnerNum = 0;
  std::int32_t fPulseStep = 0;
  std::u16string fRemoteName;
  // What identifies the partner's file as last read: its size, last write and
  // inode (a whole-file rewrite always gives a new inode).
  struct TFileAge {
    std::int64_t Size = -1, TimeNs = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileAge &) const = default;
  } fLastRemoteAge;
  std::int32_t fRemoteSyncStep = -1;
  std::int32_t fSyncMissCount = 0;
  std::unique_ptr<TStringContainer> fRemoteSyncData;
  std::map<std::u16string, std::uint32_t> fWaitSyncFiles;
  bool fOwnChosen = false;  // this side confirmed its accounts
};
