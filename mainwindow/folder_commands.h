#pragma once
// The main window's folder commands over the current folder or account of
// the list frame: the maintenance actions by keyword ("undupe", "compress",
// "purge.compress", "mark.all.read", "empty") with their questions, deleting
// a folder in one of its three modes, and importing message files and Unix
// mailboxes into the current folder. The work is headless over the model and
// the message base; what needs the window or a dialog goes through the hooks
// below, which the window fills. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/protocol_handler.h"

class TFolderAction;
class TMailFolder;
class TMainCommandDispatcher;
class TUser;

// Flags of a keyword run with progress: show the reports, and keep quiet when nothing was processed.
constexpr std::uint32_t kFolderRunShowReports = 1, kFolderRunNoNothingMessage = 2;

// The question of marking all read from the configuration's confirmations:
// number 6 with the account's root name when no folder is selected, else
// number 8 with the folder's name, with its check box for the subfolders
// (preset from the stored option and stored back) when it has some. True
// without a configuration or with the confirmation switched off.
bool ConfirmMarkAllReadByStore(TMailFolder *Target, bool NoFolder, bool OfferSubfolders, bool &WithSubfolders);

// What the folder commands need of the window and of dialogs not built here.
// The defaults: no current folder or account, every check passes, every
// dialog cancelled, runs go straight to the folder-action worker.
struct TFolderCommandUi {
  std::function<TUser *()> CurrentAccount = [] { return static_cast<TUser *>(nullptr); };
  std::function<TMailFolder *()> CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  // The account access check of the folder tree.
  std::function<bool(TUser *)> AccessCheck = [](TUser *) { return true; };
  // The tree selects the folder and the list shows it.
  std::function<void(TMailFolder *)> SelectFolder = [](TMailFolder *) {};
  // The folder tree is filled again (after folders were deleted or added).
  std::function<void()> RefillTree = [] {};
  // The tree row, the message-list holders and the ticker let go of a folder about to be deleted.
  std::function<void(TMailFolder *)> ForgetFolder = [](TMailFolder *) {};
  // The "Processing Folders" window over an action list (flags above); the
  // default runs the list on the folder-action worker and waits for it.
  std::function<void(std::vector<std::unique_ptr<TFolderAction>> &, std::uint32_t Flags)> RunWithProgress;
  // An open dialog for files (Filter "description|pattern|..."); the chosen
  // paths, none when cancelled.
  std::function<std::vector<std::u16string>(const std::u16string &Title, const std::u16string &Filter,
                                            const std::u16string &InitialDir, bool Multi)>
      ChooseFiles = [](const std::u16string &, const std::u16string &, const std::u16string &, bool) {
        return std::vector<std::u16string>();
      };
  // Marking all read: the question for Target (NoFolder: the whole account),
  // OfferSubfolders with a check box whose state is in and out of
  // WithSubfolders; false when cancelled.
  std::function<bool(TMailFolder *Target, bool NoFolder, bool OfferSubfolders, bool &WithSubfolders)>
      ConfirmMarkAllRead = ConfirmMarkAllReadByStore;
  // The dialog "Delete Mail Folder" for the folder: the chosen mode, fdmNone
  // when cancelled; OfferTrash false hides the "to the Trash" choice.
  std::function<TFolderDeleteMode(TMailFolder *, bool OfferTrash)> DeleteFolderDialog =
      [](TMailFolder *, bool) { return fdmNone; };
  // The non-modal dialog "Delete a folder" of an IMAP folder.
  std::function<void(TMailFolder *)> DeleteImapFolder = [](TMailFolder *) {};
  // The event sound of an account ("ActionFolderDeleteTrash", ...).
  std::function<void(TUser *, const std::u16string &)> PlaySound = [](TUser *, const std::u16string &) {};
  // The "Message Base Maintenance Centre" (modal).
  std::function<void()> MaintenanceCentre = [] {};
  // The "Re-filter Messages" window (modal) over the current folder and the
  // list's selected messages.
  std::function<void()> Refilter = [] {};
  // The list reads its holder again (all of it after a major change) and,
  // with ResetFilter, shows its first display filter.
  std::function<void(bool ResetFilter, bool ForceMajorChange)> RefreshList = [](bool, bool) {};
  // "Copy column settings to...": the list's column settings go to the
  // folders the user chooses.
  std::function<void()> DistributeColumns = [] {};
  // A message list viewer on the current folder at the list's last message.
  std::function<void()> Browse = [] {};
  // The progress window "Importing mailbox" while mailbox files are
  // imported: told of each file before it is read (its name, the messages
  // imported so far, its place among Total files), closed by ImportDone.
  std::function<void(const std::u16string &File, std::int32_t Messages, std::int32_t Index, std::int32_t Total)>
      ImportProgress = [](const std::u16string &, std::int32_t, std::int32_t, std::int32_t) {};
  std::function<void()> ImportDone = [] {};
  // The "Import Mailboxes" wizard (modal), which copies other programs'
  // mailboxes into the folders of an account, starting on this one.
  std::function<void(TUser *)> ImportWizard = [](TUser *) {};
};
TFolderCommandUi &FolderCommandUi();

// Registers the keyword actions the commands run that the message base's
// registry names otherwise ("mark.all.read", "purge.compress"); the
// registration of the commands does it.
void InstallFolderCommandActions();

// The question emptying F asks first: empty when F holds no messages.
std::u16string EmptyFolderQuestion(TMailFolder *F);
// "FolderEmpty" on the current folder; false when nothing was started.
bool EmptyCurrentFolder();
// "undupe", "compress" or "purge.compress" on the current folder, with the reports shown.
bool RunKeywordOnCurrentFolder(const std::string &Keyword);
// Emptying, compacting and removing duplicates renumber a folder's
// messages: when the main window's list shows one of Folders, it reads the
// folder anew.
void RereadShownFolder(const std::vector<TMailFolder *> &Folders);
// The folders "FolderMarkRead" marks: the current folder (with its
// subfolders, recursively, when WithSubfolders), or with none the account's
// every folder.
std::vector<TMailFolder *> MarkAllReadFolders(TMailFolder *Current, TUser *Account, bool WithSubfolders);
// "FolderMarkRead" with its question; false when nothing was marked.
bool MarkAllReadCurrent();

// Message 274 with the lock file and the lock error when the account cannot
// be locked for a change (shown when ShowError); true when it is locked.
bool LockCurrentAccount(TUser *U, bool ShowError);
// Gives the lock of LockCurrentAccount back when it goes, on every way out
// of the command that took it.
class TAccountUnlocker {
public:
  explicit TAccountUnlocker(TUser *AUser) : fUser(AUser) {}
  ~TAccountUnlocker();
  TAccountUnlocker(const TAccountUnlocker &) = delete;
  TAccountUnlocker &operator=(const TAccountUnlocker &) = delete;

private:
  TUser *fUser;
};
// "FolderDelete" on the current folder: the checks, the mode and the deletion;
// the mode carried out (fdmNone when refused or cancelled). Moved counts the
// messages that went to the Trash.
TFolderDeleteMode DeleteCurrentFolder(std::int32_t *Moved = nullptr);
// An IMAP folder its server deleted or unsubscribed goes here too, with its
// sub-folders and their files.
void RemoveDeletedImapFolder(TMailFolder *F);

// The kinds of "MessageImport" (the command's value): message files, Unix mailboxes.
enum TImportKind : int { ikMessageFiles = 0, ikUnixMailbox = 1 };
// "MessageImport" into the current folder (the account's Inbox without
// one); answers the number of messages stored.
std::int32_t ImportMessages(TImportKind Kind);
// Stores each message file in F (".ESG" files through the store's cipher
// stream); answers how many were stored. The first file's folder becomes
// the last import directory.
std::int32_t ImportMessageFiles(const std::vector<std::u16string> &Files, TMailFolder *F);
// The directory the import dialogs start in (kept while the program runs).
std::u16string &LastImportDir();

// The folder commands in the window's command table.
void RegisterFolderCommands(TMainCommandDispatcher &D);
