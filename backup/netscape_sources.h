#pragma once
// The mail folders of the Netscape family of programs and their successors:
// each mailbox an mbox file without extension beside a summary file (".snm"
// or ".msf"), its sub-folders in a directory of the mailbox's name with
// ".sbd" appended; the profiles listed in "registry.dat" or "profiles.ini".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/mailbox_import.h"

using TImportFolderList = std::vector<std::unique_ptr<TImportFolder>>;

// The mailboxes of directory Dir with their sub-folders. Mask is the summary
// files' extension (".snm" or ".msf"). A file beside a summary is a mailbox
// when it is longer than 30 bytes and begins with "From "; a folder without
// one is kept for its ".sbd" sub-folders. Symbolic links are not followed
// and the sub-folders end 64 levels down.
TImportFolderList ReadNetscapeDir(const std::u16string &Dir, const std::u16string &Mask);

// Adds the profile ADisplayName over the profile directory ProfileDir to L
// when its "Mail" directory holds anything: a container per account
// directory, then the mailboxes directly in "Mail".
void NetscapeRecursion(const std::u16string &ADisplayName, const std::u16string &ProfileDir,
                       const std::u16string &Mask, TImportFolderList &L);

// The existing profile directories that a Mozilla "registry.dat" names.
std::vector<std::u16string> ScanMozillaRegistryDat(const std::u16string &FileName);

// One profile of a "profiles.ini": its display name and directory.
struct TMozillaProfile {
  std::u16string DisplayName, Dir;
};
// The profiles of BaseDir's "profiles.ini" in the order of their sections
// "Profile0", "Profile1", ... up to the first without a Path.
std::vector<TMozillaProfile> ReadThunderbirdProfiles(const std::u16string &BaseDir);

// The folders where Thunderbird keeps its profiles under Home, in the order
// they are tried: ~/.thunderbird, ~/.mozilla-thunderbird, the Flatpak and the
// Snap folders.
std::vector<std::u16string> ThunderbirdBaseDirs(const std::u16string &Home);

// The mailboxes of every profile of the first of Bases that lists any in its
// "profiles.ini"; when none does, the folder that AskDir has the user name
// (empty when cancelled) is read as a base folder and then as a mail folder.
// Empty when nothing was found.
TImportFolderList FindThunderbirdMailboxes(const std::vector<std::u16string> &Bases,
                                           const std::function<std::u16string()> &AskDir);
