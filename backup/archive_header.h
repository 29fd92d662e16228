#pragma once
// The start of a maintenance archive: magic, protection marker, the header
// payload's length L and the payload (the packed header container, encrypted
// under the archive's password when there is one). The top-level items
// follow from offset 12 + L.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_options.h"
#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"
#include "platform/message_loop.h"

class TRandAbstract;

constexpr std::uint32_t kBackupArchiveMagic = 0x19500601;
constexpr std::uint32_t kSyncStep1Magic = 0x19510605;
constexpr std::uint32_t kSyncStep2Magic = 0x19470101;
// Backups of earlier versions, read as backups.
constexpr std::uint32_t kOlderArchiveMagics[] = {0x19790620, 0x19600506};
constexpr std::uint32_t kProtectedArchiveMarker = 0xFF00FF00;

enum TArchiveKind { akBackup = 0, akSyncStep1 = 1, akSyncStep2 = 2 };

// Raised after a write error was reported: "Could not write to file "%s"".
class EbackupCantWrite : public Exception {
public:
  explicit EbackupCantWrite(const std::u16string &FileName);
};

// What the header records of a backup.
struct TArchiveHeaderInfo {
  TBackupOptions Options = 0;
  std::vector<std::u16string> Accounts;  // the selected accounts' names
  std::vector<std::u16string> Books;     // the selected address books' names
  std::u16string Comment;
  std::int64_t TimeUtc = 0;  // seconds since 1970, the caller's clock
};

// Writes the header at the archive stream's position. Rand: the salt's
// generator when protected (null: the system's). Raises EbackupCantWrite
// with ArchivePath on a short write.
void WriteArchiveHeader(TStream &Archive, const std::u16string &ArchivePath, const TArchiveHeaderInfo &Info,
                        const std::u16string &Password, TArchiveKind Kind, TRandAbstract *Rand = nullptr);

// Reads the header from the start of Archive. A protected archive takes
// Password, or asks for one (AskPassword) when it is empty. Answers the
// header container with 24 (the path), 26 (the first item's offset), 27
// (the password) and 28 ("+") added; an empty container (no 28) when L runs
// past the file; nothing after a refusal, which a box has told the user:
// 1175 for a file of another kind, 1173 for a wrong password or a damaged
// protected archive, 1174 for a damaged one.
std::unique_ptr<TStringContainer> ReadArchiveHeader(TStream &Archive, const std::u16string &ArchivePath,
                                                    const std::u16string &Password, TArchiveKind Expected,
                                                    HWND Owner = 0);
