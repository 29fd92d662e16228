#pragma once
// The store of Outlook Express 5 and 6, read directly: "folders.dbx" lists
// the folders, each folder's ".dbx" file its messages. A ".dbx" file is a
// tree of index nodes whose entries point at information objects (a folder's
// or a message's description); a message's text is a chain of 528-byte
// blocks. Every offset, count and length is checked against the file, each
// node, object and block is read once, and nothing is read past the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/netscape_sources.h"
#include "backup/store_bytes.h"
#include "foundation/date_time.h"

// A folder's description in "folders.dbx".
struct Toe5_FolderInfo {
  std::u16string FolderName;
  std::u16string FolderFile;
  std::uint32_t FolderID = 0, ParentFolderID = 0;
};

// A message's description in a folder's file.
struct Toe5_MessageInfo {
  std::uint32_t HeaderPosition = 0;  // the description's own offset
  std::uint32_t MsgFlags = 0;        // 0x80: the message was read
  std::uint32_t Position = 0;        // the first block of its text
  std::uint32_t Size = 0;
  TFileTime Received = 0;
};

// The information objects of a store file in the order of the index walk:
// folder descriptions (those with a file or name entry) or message ones.
std::vector<Toe5_FolderInfo> ReadDbxFolders(TStoreBytes &Src);
std::vector<Toe5_MessageInfo> ReadDbxMessages(TStoreBytes &Src);

// Appends the text of the message at Position to Out; stops at a block that
// is not where it claims, uses more than its 512 bytes, was read before or
// would pass MaxBytes in all. False when the text was cut at MaxBytes.
bool ReadDbxMessageText(TStoreBytes &Src, std::uint32_t Position, std::string &Out, std::size_t MaxBytes);

// False for a text ending CR LF "." CR LF CR LF that has no header part
// (no blank line before those seven characters).
bool IsCompleteOEMessage(const std::string &Text);

// One folder of the store as the importer reads it: its file and messages.
class TImportOEFolder : public TImportFolder {
public:
  using TImportFolder::TImportFolder;
  std::unique_ptr<TImportFolder> Clone() const override;
  // Stores each message whose text reads and is complete, read when bit
  // 0x80 of its flags is set, received at its Received time.
  bool Convert(TImportDestination &Dest, const std::atomic<bool> &Stop, const TImportProgressNotify &Notify,
               TImportCounts &Counts) override;

  std::u16string FileNameW;  // the folder's ".dbx" file; empty: nothing to read
  std::vector<Toe5_MessageInfo> Messages;
};

// The folder tree of the store in directory Dir: a folder whose parent
// matches no folder is top-level; each description is placed once. Empty
// with Found false when "folders.dbx" does not open.
TImportFolderList ReadOEStore(const std::u16string &Dir, bool &Found);
