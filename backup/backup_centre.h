#pragma once
// The maintenance centre's rules that need no window: its states, the
// opening modes and their start pages, the options built from the ticked
// boxes, what a worker's stop code means for the window, and the drive
// information of its progress page.

#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup_options.h"

class TAddressBook;

// The state of the centre (its field Action).
enum TBckCenterAction : int {
  bckSelect = 0,            // a start page is shown; nothing runs
  bckBackupSelect = 1,      // the account page of a backup
  bckRestoreSelect = 2,     // the account page of a restore
  bckSyncSelect = 3,        // the account page of a synchronisation
  bckBackupProgress = 4,    // a backup runs
  bckRestoreProgress = 5,   // a restore runs
  bckWaitFinish = 6,        // the work ended; OK closes the window
  bckSync1 = 7,
  bckSync2 = 8,
  bckSync3 = 9,
  bckAutoBackUp = 10,       // an automatic backup starts when the window is shown
  bckBckFolderSelect = 11,  // the folder page of a backup
  bckRestoreFolderSelect = 12,
  bckSyncFolderSelect = 13,
  bckSyncWait1 = 14,
  bckSyncWaitPL1 = 15,
  bckSyncWaitPL2 = 16,
};

// The opening modes: the three start sheets' tags (the checksums of their
// command names) and the new-account wizard's restore.
constexpr std::uint32_t kCentreModeBackup = 0x26275435;
constexpr std::uint32_t kCentreModeRestore = 0xE7711CDF;
constexpr std::uint32_t kCentreModeSynchronise = 0x79D950AA;
constexpr std::uint32_t kCentreModeWizardRestore = 1122;

enum TCentreStartPage { cspBackup, cspRestore, cspSynchronise };
// The start page of a mode; every unknown mode opens the Backup page.
TCentreStartPage StartPageOfMode(std::uint32_t Mode);
// Whether the start sheet tagged SheetTag shows its tab for the mode: only
// the mode's own sheet does (the Restore sheet also for the wizard's mode).
bool StartTabVisible(std::uint32_t SheetTag, std::uint32_t Mode);

// One check box of an options table: whether the window has it, its tick
// and whether it is enabled.
struct TOptionCheck {
  bool Exists = false;
  bool Checked = false;
  bool Enabled = false;
};
// The bits of the ticked, enabled boxes that exist; bit numbers of 16 and
// more are ignored, as are boxes without a bit.
TBackupOptions OptionsFromChecks(const std::vector<TOptionCheck> &Checks, const std::vector<int> &Bits);

// The backup road's tables: account properties, folders with messages,
// address books and global options; the attachment files and the external
// attachments stored in the bodies.
extern const std::vector<int> kBackupCheckBits;
extern const std::vector<int> kBackupAttachBits;

// The options of a backup: the four boxes, the attachment boxes (only with
// an unencrypted store), the global options bringing the colours, hot keys
// and editor settings, and bkoUpdate for the update method.
TBackupOptions BackupRoadOptions(const std::vector<TOptionCheck> &Checks, const std::vector<TOptionCheck> &Attach,
                                 bool StoreEncrypted, bool UpdateMethod);

// What the end of a worker's run (its stop code: 1 when stopped or failed,
// plus 100 for each error after which the work went on) means.
enum TCentreRunEnd {
  creStopped,           // back to the start page
  creFinished,          // the final page, "finished"
  creFinishedWithErrors  // the final page, "finished with some errors"
};
TCentreRunEnd RunEndOfStopCode(std::int64_t StopCode);

// The size and free labels of a drive: the total, and the free space with
// its percentage ("%s (%s%%)"). Ok false when the drive cannot be asked.
struct TDriveInfoTexts {
  bool Ok = false;
  std::u16string Size;
  std::u16string Free;
};
// The drive holding Path; a path not made yet is asked through the nearest
// folder above it that exists.
TDriveInfoTexts DriveInfoOf(const std::u16string &Path);
// The labels for the given figures.
TDriveInfoTexts DriveInfoTexts(std::uint64_t Total, std::uint64_t Free);

// The address books offered for a backup: the default book first, then every
// other book that is no certificate book, then the root and the intermediate
// certificate books.
std::vector<TAddressBook *> BooksToOffer(TAddressBook *Default, const std::vector<TAddressBook *> &All);

