#pragma once
// What a restore takes of its archives: the accounts and the folders the
// archives hold, read from their headers and item lists, and the account
// map and folder keys handed to the restore worker for the user's choice.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_thread.h"

class TStringContainer;

// The accounts a backup archive's header names (5100, 5101, ... up to the
// first gap), in the archive's order.
std::vector<std::u16string> ArchiveAccountNames(TStringContainer &Header);
// The caption of an archive's account on the account page: the root
// account's name of code 1 reads as the common folders and filters.
std::u16string ArchiveAccountCaption(const std::u16string &Name);
// Names with those of Add appended that it lacks (compared without case).
void MergeAccountNames(std::vector<std::u16string> &Names, const std::vector<std::u16string> &Add);
// The account page's order: more than two accounts by name (without case);
// two stay in archive order.
void SortArchiveAccounts(std::vector<std::u16string> &Names);
// The account map of a restore: each archive account in Chosen maps to the
// installed account Find gives for its name, every other one to no account,
// so that the restore leaves it out.
std::vector<std::unique_ptr<TUserWrap>> RestoreAccountMap(const std::vector<std::u16string> &Names,
                                                          const std::vector<std::u16string> &Chosen,
                                                          const std::function<TUser *(const std::u16string &)> &Find);

// One folder an archive holds: its account's name and its path ("Inbox",
// "Projects\2026"), as the archive stores them.
struct TArchiveFolder {
  std::u16string Account;
  std::u16string Path;
};
// The folders of the archive whose header is Header (as ReadArchiveHeader
// answered it), in archive order; nothing when its item lists do not read.
std::vector<TArchiveFolder> ReadArchiveFolderNames(TStringContainer &Header);
// The key by which the restore worker knows a folder: "\\Account\Path".
std::u16string RestoreFolderKey(const TArchiveFolder &F);

// The answers to "Account %s does not exist - do you wish to create it?".
enum TCreateAnswer { caCreate, caSkip, caCancel };
// Which of the archive accounts Missing (not in the installation) a restore
// makes. Ask puts the question for one name and sets ApplyFurther when its
// answer holds for the rest. AnswerAll or an installation without accounts
// makes them all without asking; otherwise a slave login makes none without
// asking. The names to make, or nothing when the user cancelled.
std::optional<std::vector<std::u16string>> DecideMissingAccounts(
    const std::vector<std::u16string> &Missing, bool AnswerAll, bool NoAccounts, bool SlaveLogin,
    const std::function<TCreateAnswer(const std::u16string &Name, bool &ApplyFurther)> &Ask);
