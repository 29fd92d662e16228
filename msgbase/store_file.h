#pragma once
// The files of a message base as the base sees them: a stream opened through
// one routine (so that the store's cipher stream can sit over every file),
// positioned reads and writes, flushing to the system and to the disk. The
// records are built with the foundation's little-endian field helpers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/file_streams.h"
#include "foundation/little_endian.h"
#include "foundation/streams.h"
#include "msgbase/msgbase_errors.h"

class TCipherStream;


// The published CRC-32 (zlib's crc32) of the bytes, continuing from Crc (0 for a new one).
std::uint32_t StoreCrc32(std::string_view Bytes, std::uint32_t Crc = 0);

// ---- The one opening routine ------------------------------------------------

enum class TStoreFileMode { OpenExisting, OpenAlways, CreateNew };

// Opens a data file of a message base for reading and writing and answers the
// stream to use for it (the store's wrapper over the file stream) together
// with the file stream underneath, which stays owned by the answered stream.
// Raises EDosStreamError when the file cannot be opened.
std::unique_ptr<TStream> OpenMsgBaseFileStream(const std::u16string &FileName, TStoreFileMode Mode,
                                               TDosStream *&Underlying);

// The smallest page of the system's file cache: a write inside one such
// page, at its alignment, is taken whole or not at all when the process is
// killed.
constexpr std::int64_t kWholeWriteUnit = 4096;

// One open data file of a message base.
class TStoreFile {
public:
  TStoreFile(const std::u16string &FileName, TStoreFileMode Mode);
  TStoreFile(const TStoreFile &) = delete;
  TStoreFile &operator=(const TStoreFile &) = delete;

  const std::u16string &FileName() const { return fFileName; }
  std::int64_t Size() { return fStream->GetSize(); }
  // Reads up to Count bytes at Offset; answers the number read.
  std::int64_t ReadAt(std::int64_t Offset, void *Buffer, std::int64_t Count);
  // Reads exactly Count bytes at Offset or raises EMsgBaseError.
  void ReadExactAt(std::int64_t Offset, void *Buffer, std::int64_t Count);
  // Writes all of the bytes at Offset or raises.
  void WriteAt(std::int64_t Offset, std::string_view Bytes);
  // Hands what the streams hold to the system, the cipher stream's block
  // being filled included (survives the end of the process). Cheap after
  // every small append to a file that keeps its IVs on appends.
  void Flush();
  // Flush, then make the system write the file to the disk (survives a power
  // cut); raises EMsgBaseError with the system's reason when it cannot.
  void Sync();
  // True when the Count bytes at Offset lie in one block that the system
  // takes into its cache whole: a process killed inside a write that spans
  // blocks can leave the first of them written and the rest as they were,
  // never part of one. The block is one disk block of the cipher stream, or
  // one page (kWholeWriteUnit) of a plain file.
  bool WritesWhole(std::int64_t Offset, std::int64_t Count) const;
  // The length of the blocks WritesWhole speaks of, counted in the file's
  // own bytes from its start; 0 when no write is taken whole.
  std::int64_t WholeWriteUnit() const;
  // Ends the file at NewSize.
  void Truncate(std::int64_t NewSize);
  // Forgets what the handle knows of the file (its length, a block cached),
  // so that the next read sees what another handle wrote since. Only for a
  // handle that writes nothing.
  void ReadAgain();
  // Lets the cipher stream keep a block's IV when the file only grows at its
  // end (TCipherStream::SetKeepIVOnAppend): for files whose every append
  // starts with a record header beginning with a magic.
  void KeepIVOnAppend();
  // The descriptor of the file underneath (for locks and syncs).
  int Handle() const { return fFile ? fFile->Handle() : -1; }
  // Bytes handed to the file underneath since it was opened.
  std::int64_t BytesWritten() const;
  // The errno of the last failed transfer of the file underneath (0 none).
  int ErrorCode() const { return fFile ? static_cast<int>(fFile->ErrorCode()) : 0; }

private:
  // Raises EMsgBaseError with the system's reason for the file's failed write.
  [[noreturn]] void ThrowWriteError() const;

  std::u16string fFileName;
  TDosStream *fFile = nullptr;
  std::unique_ptr<TStream> fStream;
  TCipherStream *fCipher = nullptr;  // fStream when the store is encrypted
};

// POSIX rename, replacing an existing target; false on failure.
bool ReplaceFile(const std::u16string &From, const std::u16string &To);
