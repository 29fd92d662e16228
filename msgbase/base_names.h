#pragma once
// Names of the files that belong to a folder's message base. The base file
// ("MESSAGES.PLB" plain, "MESSAGES.EPB" encrypted) names the others by
// extension.

#include <functional>
#include <string>

class TMailFolder;

// The new index file of a base file: ".PLN" for a plain base, ".EPN" otherwise.
std::u16string GetNewIndexFileNameOf(const std::u16string &BaseFileName);
// The UID file of a base file: ".UID" for a plain base, ".EID" otherwise.
std::u16string GetUIDFileName(const std::u16string &BaseFileName);
// The feed UID file of a feed folder's base file: its name with ".FID" for
// the extension (in both kinds of store; its content passes the cipher).
std::u16string GetFeedUIDFileNameOf(const std::u16string &BaseFileName);
// The older-format index of a base file: ".PLI" / ".EPI".
std::u16string GetOldIndexFileNameOf(const std::u16string &BaseFileName);
// The marker that says a compression's new files are complete: "MESSAGES.compress".
std::u16string GetCompressMarkerFileName(const std::u16string &BaseFileName);
// The file a compression writes before it replaces FileName: FileName + ".new".
std::u16string GetCompressNewFileName(const std::u16string &FileName);
// True when the base file name has the plain extension ".PLB".
bool IsPlainBaseFileName(const std::u16string &BaseFileName);
// Deletes an older-format index beside the base file; true when one was deleted.
bool DeleteOlderFormatIndex(const std::u16string &BaseFileName);

// The base file of a folder. By default: for an IMAP folder its value 246 in
// the "IMAP" directory of its account's home directory; for an ordinary one
// the folder's own base file (TMailFolder::BaseName: "MESSAGES" with the base
// extension in the folder's directory); none for a virtual folder or one
// without a directory. A higher layer may set another.
std::function<std::u16string(TMailFolder *)> &MsgBaseFileNameOfFolder();
