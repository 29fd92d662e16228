#pragma once
// The users and folders of a Pegasus Mail installation: "PMAIL.usr" lists
// the users, each user's "PMAIL.INI" names its folder directory, and the
// folders are listed in "HIERARCH.PM" or, by version 2, in tray files. A
// folder is a ".PMM" file of messages ended by Ctrl-Z behind a 128-byte
// header, or an ".MBX" file in the Eudora form.

#include <string>
#include <vector>

#include "backup/eudora_sources.h"

// One ".PMM" folder file: the first message begins at the first byte (the
// header is part of it) and each message ends at a Ctrl-Z.
class TImportPegasFolder : public TImportUnixFolder {
public:
  using TImportUnixFolder::TImportUnixFolder;
  std::unique_ptr<TImportFolder> Clone() const override;

protected:
  // A line holding Ctrl-Z: the text before the first one ends the message,
  // the text after it begins the next.
  bool CheckStr(std::string_view Line, std::string_view &Before, std::string_view &After, TDateTime &DT) const override;
  bool StartFromStart() const override { return true; }
};

// The five fields of a "HIERARCH.PM" line: two numbers, the folder's own
// identifier, its parent's and its name; a backslash takes the next
// character as it is and a field in double quotes loses them.
std::vector<std::string> ParseHierarchyLine(const std::string &Line);

// Adds the container "User <User>" with the folders of the user's folder
// directory to L when it has any: from "HIERARCH.PM", or from the tray
// files when "PMAIL.INI" gives a program version beginning "v2.".
void ReadPegasusUser(const std::u16string &Base, const std::u16string &User, TImportFolderList &L);

// The folders of the tray file File and, in Name, the tray's name.
TImportFolderList ReadPegasusTrayList(const std::u16string &File, std::u16string &Name);

// The users of the mail directory Dir ("PMAIL.usr", else Dir is one user's directory).
TImportFolderList ReadPegasusMailDir(const std::u16string &Dir);
