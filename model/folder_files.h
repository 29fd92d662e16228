#pragma once
// A folder's files and their upkeep: where the directory and base file of an
// ordinary folder are (model/folder_dirs.h holds the naming policy), how a
// rename or a move of the tree moves them, how they are deleted, the folder's
// deletion and purge settings, and the rules that protect the standard
// folders. The maintenance operations themselves (TMailFolder::Empty, Purge,
// Compress, ...) go through the folder store (model/folder_store.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TMailFolder;
class TUser;

// Folder values of the deletion and purge settings.
namespace fldv {
constexpr std::int32_t PurgeDays = 201;
constexpr std::int32_t PurgeMsgs = 202;
constexpr std::int32_t MaxDays = 220;
constexpr std::int32_t MaxMsgs = 221;
constexpr std::int32_t OwnDelSettings = 257;
constexpr std::int32_t DelMode = 258;
constexpr std::int32_t DelFolderName = 259;
constexpr std::int32_t AltDelMode = 260;
constexpr std::int32_t AltDelFolderName = 261;
constexpr std::int32_t CompressEmpty = 262;
constexpr std::int32_t ImapTmpFirst = 328;
constexpr std::int32_t ImapTmpLast = 348;
}  // namespace fldv

// Seams of the file operations: the move of one file (the system's move that
// may copy across file systems), the error box of a failed move, and the
// random bytes of new directory names. Tests replace them.
struct TFolderFilesHooks {
  std::function<bool(const std::u16string &From, const std::u16string &To, int &Err)> MoveFile;
  std::function<void(const std::u16string &Text)> ShowError;
  std::function<bool(void *Buffer, std::size_t Count)> RandBytes;
};
TFolderFilesHooks &FolderFilesHooks();

// Set once the program has finished starting (the main window's first
// activation); rescans of single folders wait for it.
std::atomic<bool> &ProgramStartFinished();

// Gives a new folder of account U a random 8.3 directory name in the
// encrypted store (value 299); a name that exists already is drawn again.
// Raises a silent abort when no random bytes can be had.
void AssignWrapDirForCreatedFolder(TMailFolder *F, TUser *U);

// Moves the folder's base files (in the plain store first those of its
// sub-folders) from below AOldRoot to the same place below ANewRoot. A
// folder with a custom directory stays unless ForceCustom (which clears it).
// A missing old directory moves nothing. A failure puts the folder's own
// files back and removes the new directory. Answers success.
bool MovePhysicallyNested(TMailFolder *F, const std::u16string &AOldRoot, const std::u16string &ANewRoot,
                          bool ForceCustom);
// Deletes the folder's base files and, when it is then empty and lies inside
// the working directory, its directory; resets its counters.
void DeletePhysicallyEx(TMailFolder *F);

// The purge settings: MaxDays / MaxMsgs -1 when that limit is off.
void GetPurgeSettings(TMailFolder *F, bool &AltDel, bool &DelUnread, std::int32_t &MaxDays, std::int32_t &MaxMsgs);
bool CompressOnEmpty(TMailFolder *F);
// The delete mode (0 Trash, 1 delete, 2 the chosen folder) and target folder
// for deleting messages of F, with Alt the alternative deletion.
std::int32_t GetDeleteMode(TMailFolder *F, bool Alt, TMailFolder *&Target);
// Resolves the own deleted-items folders from values 259 and 261.
void FixupDelFolders(TMailFolder *F);
// Keep the own deleted-items folders of F (and, on a rename, of its subtree)
// right when AFolder is deleted or renamed.
void FolderDeleted(TMailFolder *F, TMailFolder *AFolder);
void FolderRenamed(TMailFolder *F, TMailFolder *AFolder);

// False for an account's Inbox, Sent, Outbox and Trash (with Prompt an error box says so).
bool CanBeDeleted(TMailFolder *F, bool Prompt);
// The name is one of the standard folder names.
bool IsSpecial(TMailFolder *F);
// A new folder of the store's class for Flags, named Name under Parent at
// Pos (appended when out of range), entered in U's folder store, which is
// written. nullptr when the store cannot make that class again.
TMailFolder *NewStoredFolder(TUser *U, TMailFolder *Parent, std::uint32_t Flags, const std::u16string &Name, int Pos);
// Where a new sub-folder of Parent goes: just before the account's Trash when
// that is one of Parent's own folders, else at the end (-1).
int PositionBeforeTrash(TMailFolder *Parent);
// Messages may not be copied into the folder (the Outbox, when the workplace says so).
bool CopyProhibited(TMailFolder *F);
// Tells the folder's observers that its base changed.
void NotifyBaseChange(TMailFolder *F);
// Sets the IMAP temporary values to 0 and False under the folder lock.
void ClearImapTmpData(TMailFolder *F);

// Registers the folder-file hooks of the account files and the accounts list.
void InstallFolderFileHooks();
