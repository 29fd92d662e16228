#pragma once
// One message file stored in a folder: the file is handed as a stream to the
// folder's "store" action, which runs invisibly. A file whose name ends in
// ".ESG" is one the program wrote itself through the store's cipher stream
// and is read back through it; any other file is read as it stands.

#include <cstdint>
#include <string>

class TMailFolder;
class TMailMessage;

// Stores the file's bytes as a message of Folder (unread, the source file
// left alone); answers the stored message's base position, -1 when the
// folder has no store action or did not store it. When Record is given and
// the store answers the stored message's record, it is handed over there (a
// use for the caller); otherwise it is released. Raises when the file cannot
// be read.
std::int32_t ImportMessageFile(TMailFolder *Folder, const std::u16string &FileName, TMailMessage **Record = nullptr);

// True for a name with the extension ".ESG" (any letter case).
bool IsStoreCipherMessageFile(const std::u16string &FileName);
