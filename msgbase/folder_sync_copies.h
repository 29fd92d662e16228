#pragma once
// A folder's messages copied for an archive or a synchronisation partner,
// through the base's own read session (the folder stays open for its users):
// all of them or those another list lacks, into a new temporary base, and
// the folder's synchronisation list (see TUnixMsgBase::SyncList); and a
// restored copy merged back into a folder's base.

#include <cstdint>
#include <string>

class TMailFolder;

// What one copy did: OK false when a base could not be opened, read or
// written (the reason is in the exception log).
struct TFolderCopyResult {
  bool OK = false;
  // Why the temporary base could not be written (a full disk), when that failed.
  std::u16string TargetError;
  std::int32_t Copied = 0;  // messages put into the temporary base
  std::string NewList;      // the folder's synchronisation list (not for a partner's copy)
};

// The synchronisation list of the base SourceBase of Folder; an absent base
// has none (empty, true).
[[nodiscard]] bool ReadFolderSyncList(const std::u16string &SourceBase, TMailFolder *Folder, std::string &List);
// Copies into the new base TempBase the live messages of SourceBase whose
// keys OldList lacks (every one without a list). An absent source base gives
// nothing to copy and an empty list.
TFolderCopyResult CopyFolderForBackup(const std::u16string &SourceBase, TMailFolder *Folder,
                                      const std::u16string &TempBase, const std::string *OldList);
// Copies into TempBase the messages of SourceBase whose keys PartnerList lacks.
TFolderCopyResult CopyFolderForPartner(const std::u16string &SourceBase, TMailFolder *Folder,
                                       const std::u16string &TempBase, const std::string &PartnerList);

enum class TFolderRestoreResult { Restored, NotABase, Failed };
// Adds to the base FolderBase of Folder the messages of the restored base
// CopyBase (empty: none) whose keys it lacks, then gives its messages whose
// keys List holds the list's flags; never deletes. With FromPartner only the
// missing messages are added. The target is committed once. A folder that
// has no base yet takes the copy's files, renamed into place (so CopyBase
// should lie on the folder's file system). NotABase when CopyBase does not
// open as a message base (nothing was changed).
TFolderRestoreResult RestoreFolderFromCopy(const std::u16string &FolderBase, TMailFolder *Folder,
                                           const std::u16string &CopyBase, const std::string &List,
                                           bool FromPartner);
