#pragma once
// Where a folder keeps its files on disk. An ordinary folder has one
// directory: its custom directory when it names one, else a default one. In
// the encrypted store the default is a fixed 8.3 name made from the folder's
// path below the account's home directory, kept with the folder once made,
// so renaming or moving a folder never moves its files; in the plain store it
// is the folder's escaped name below its parent's directory (or the home
// directory for a top folder). The message base puts its files there.

#include <cstdint>
#include <string>

class TMailFolder;

// Folder values of the policy: a custom directory, and the 8.3 directory name
// the encrypted store gave the folder.
namespace fldv {
constexpr std::int32_t FolderDir = 209;
constexpr std::int32_t StoreDirName = 299;
}  // namespace fldv

// The home directory of the folder's account, or the working directory's
// mail directory for a folder of no account (no final separator).
std::u16string HomeDirOf(TMailFolder *F);
// The folder's directory (no final separator); empty when it has none.
std::u16string FolderDirOf(TMailFolder *F);
// A folder name as a directory name of the plain store: characters that no
// file name may hold, and ";", become ";" and two hex digits of their low byte.
std::u16string EscapeFolderDirName(const std::u16string &Name);
