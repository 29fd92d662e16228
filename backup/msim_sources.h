#pragma once
// The ".MBX" mailbox files of the Internet Mail and News program (also kept
// by its successor's version 4): a 84-byte header beginning "JMF6", then
// records of a 16-byte header (marker 0x7F007F00, a word not read, the
// record's length with its header, the message's length) and the message.

#include <functional>
#include <string>

#include "backup/netscape_sources.h"
#include "backup/store_bytes.h"

// The marker that starts every record of a ".MBX" file.
inline constexpr std::uint32_t kMsimRecordMarker = 0x7F007F00u;

// One ".MBX" file: a mailbox named after the file without its extension.
class TImportMSIMFolder : public TImportFolder {
public:
  using TImportFolder::TImportFolder;
  std::unique_ptr<TImportFolder> Clone() const override;
  // Walks the records from offset 84 and stores the message of each whole
  // one; a damaged record is passed over 16 bytes at a time until a marker
  // is found again. False when the file or its header cannot be read.
  bool Convert(TImportDestination &Dest, const std::atomic<bool> &Stop, const TImportProgressNotify &Notify,
               TImportCounts &Counts) override;

  std::u16string FileNameW;
};

// Calls Record(offset of the message, its length, offset of the next
// record) for each whole record from offset 84 on; a record that fails the
// checks is passed over 16 bytes at a time. Record answers false to stop.
void WalkMsimRecords(TStoreBytes &Src, const std::function<bool(std::uint64_t, std::uint32_t, std::uint64_t)> &Record);

// Adds Dir/FileName to L when it is a mailbox: its 84-byte header begins
// "JMF6" and the 16 bytes after it begin with the record marker.
void CheckMsimMailbox(const std::u16string &Dir, const std::u16string &FileName, TImportFolderList &L);

// The mailboxes of the ".MBX" files (any case) of Dir, in name order.
TImportFolderList ReadMsimDir(const std::u16string &Dir);
