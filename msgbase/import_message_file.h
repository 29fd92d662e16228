#pragma once
// One message file stored in a folder through a write session of its base,
// committed before it counts as stored. A file whose name ends in
// ".ESG" is one the program wrote itself through the store's cipher stream
// and is read back through it; any other file is read as it stands.

#include <cstdint>
#include <string>

class TMailFolder;
class TMailMessage;

// Stores the file's bytes as a message of Folder (unread, the source file
// left alone) and tells the lists; answers the stored message's base
// position, -1 when the folder's base did not store it or could not be
// written to the disk. When Record is given, the stored message's record is
// handed over there (a use for the caller). Raises when the file cannot be
// read.
std::int32_t ImportMessageFile(TMailFolder *Folder, const std::u16string &FileName, TMailMessage **Record = nullptr);

// True for a name with the extension ".ESG" (any letter case).
bool IsStoreCipherMessageFile(const std::u16string &FileName);
