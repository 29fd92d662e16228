#pragma once
// The settings of a scheduled backup as a scheduler action keeps them (the
// value numbers of its container), and the preset of the maintenance centre
// that an automatic run is made from.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/data_container.h"

// The message sent to the main window to run a scheduled backup: LParam the
// action (a TDataContainer of the values below), valid until the handler returns.
constexpr std::uint32_t WM_RUN_BACKUP_ACTION = 3140;

// The values of a backup action's container.
enum TBackupActionValue : std::int32_t {
  bavAccountProp = 10,
  bavFoldwMess = 11,
  bavAddrBooks = 12,
  bavAddrBooksName = 13,  // older form: the books' names, one a line, or "all"
  bavGlobOptions = 14,
  bavAttach = 15,
  bavExtAttach = 16,
  bavStandartBackup = 17,  // true: a new archive; false: an update of FileNameUpdate
  bavFileName = 18,
  bavFileNameUpdate = 19,
  bavComment = 20,
  bavTimeToComment = 21,
  bavAccounts = 22,  // "all", or the account names, one a line
  bavWithPassword = 23,
  bavPassword = 24,
  bavAddrBookIDs = 25,  // "all", or the books' ids, one a line
  bavSpecificFoldersOnly = 26,
  bavSpecificFolders = 27,
  bavSpecificSubfolders = 28,
  bavFolderSet = 29,
  bavKeepToFolderSet = 30,
};

// What the centre is preset with for one automatic run.
struct TAutoBackupPreset {
  bool AccountProp = true, FoldwMess = true, AddrBooks = true, GlobOptions = true, Attach = true, ExtAttach = false;
  bool Update = false;  // update the archive FileNameUpdate into FileName
  std::u16string FileName, FileNameUpdate, Comment;
  bool AllAccounts = true;
  std::vector<std::u16string> Accounts;  // the names when not all
  bool AllBooks = true;
  std::vector<std::u16string> BookIDs;  // the books' unique ids when not all
  bool WithPassword = false;
  std::u16string Password;
  bool SpecificFoldersOnly = false, SpecificSubfolders = false;
  std::u16string SpecificFolders;  // folder id list text
};

// The preset of an action's values; Stamp (the run's time as text) follows
// the comment when the action asks for a time stamp.
TAutoBackupPreset AutoBackupPresetOf(TDataContainer &Values, const std::u16string &Stamp);
// The lines of a list value ("all" or names one a line, an empty line for the
// account without a name);
// All is set for "all".
std::vector<std::u16string> BackupListLines(const std::u16string &Text, bool &All);

// What the OK button of the automatic backup settings checks.
struct TGlbBackupEntries {
  bool Password = false;  // "Protect the archive with a password"
  std::u16string Psw, PswCfm;
  bool Update = false;  // an update to an existing archive
  std::u16string BackFile, BackOld;
};
enum TGlbBackupPage { gbpGeneral, gbpMore, gbpFolders };
enum TGlbBackupField { gbfNone, gbfPsw, gbfPswCfm, gbfBackFile, gbfBackOld };
struct TGlbBackupRefusal {
  int Message = 0;  // 0: the entries are accepted
  TGlbBackupPage Page = gbpGeneral;
  TGlbBackupField Field = gbfNone;
};
// The first rule the entries break: the password missing (2752) or not
// confirmed (225), the file of the chosen method empty (1196).
TGlbBackupRefusal CheckGlbBackupEntries(const TGlbBackupEntries &E);
// The accounts value: "all", or each name followed by CR LF (the account
// without a name an empty line).
std::u16string BackupListValue(bool All, const std::vector<std::u16string> &Names);
