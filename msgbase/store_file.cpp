#include "msgbase/store_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "platform/utf.h"

namespace {

// The file stream under a data file's stream. Reads and writes are
// positioned (pread, pwrite: no seeks); writes that continue one another are
// gathered and handed to the system in one call when the stream is flushed,
// read, written elsewhere, resized or closed, or when they pass
// kMaxPending bytes, so the system sees them in the order they were made.
// Counts the bytes it writes. Failures raise EDosStreamError as the plain
// file stream does (with the system's reason), at the latest on Flush.
class TMsgBaseFileStream : public TDosStream {
public:
  static constexpr std::size_t kMaxPending = 1 << 20;

  TMsgBaseFileStream(const std::u16string &FileName, TFileOpenFlags Mode) : TDosStream(FileName, Mode, emAlways) {
    fFileSize = std::max<std::int64_t>(FileSize(), 0);
  }
  ~TMsgBaseFileStream() override {
    try {
      WritePending();
    } catch (const std::exception &e) {
      // Closing cannot report further; the log keeps the reason, and opening
      // the base again checks what reached the file.
      WriteExLog(u"MBase", u"Close " + FileName(), &e);
    }
  }

  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    if (Status() != 0 || Count <= 0) return 0;
    WritePending();
    auto *p = static_cast<char *>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
      const ssize_t n = pread(F, p + done, static_cast<std::size_t>(Count - done), fPos + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        SetErrorCode(static_cast<std::uint32_t>(errno));
        fPos += done;
        ReportStatus(-2, true);
        return done;
      }
      if (n == 0) break;
      done += n;
    }
    fPos += done;
    return done;
  }

  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    if (Status() != 0 || Count <= 0) return 0;
    if (!fPending.empty() && fPos != fPendingAt + static_cast<std::int64_t>(fPending.size())) WritePending();
    if (fPending.empty()) fPendingAt = fPos;
    fPending.append(static_cast<const char *>(Buffer), static_cast<std::size_t>(Count));
    fPos += Count;
    if (fPending.size() >= kMaxPending) WritePending();
    return Count;
  }

  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : GetSize();
    if ((Offset > 0 && base > INT64_MAX - Offset) || base + Offset < 0) {
      SetErrorCode(EINVAL);
      ReportStatus(-4, true);
      return -1;
    }
    fPos = base + Offset;
    return fPos;
  }
  std::int64_t GetPosition() override { return fPos; }
  void SetPosition(std::int64_t Pos) override { Seek(Pos, soBeginning); }

  std::int64_t GetSize() override {
    return std::max(fFileSize, fPending.empty() ? 0 : fPendingAt + static_cast<std::int64_t>(fPending.size()));
  }
  void SetSize(std::int64_t NewSize) override {
    WritePending();
    if (ftruncate(F, NewSize) != 0) {
      SetErrorCode(static_cast<std::uint32_t>(errno));
      ReportStatus(-3, true);
      return;
    }
    fFileSize = NewSize;
  }
  void Truncate() override { SetSize(fPos); }
  void Flush() override { WritePending(); }

  std::int64_t Written() const { return fWritten; }

  // Hands the gathered writes to the system.
  void WritePending() {
    if (fPending.empty()) return;
    std::string bytes;
    bytes.swap(fPending);
    const std::int64_t at = fPendingAt;
    const auto count = static_cast<std::int64_t>(bytes.size());
    if (Status() != 0) return;  // a write failed before: these are lost with it
    std::int64_t done = 0;
    while (done < count) {
      const ssize_t n = pwrite(F, bytes.data() + done, static_cast<std::size_t>(count - done), at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        SetErrorCode(static_cast<std::uint32_t>(n < 0 ? errno : ENOSPC));
        fFileSize = std::max(fFileSize, at + done);
        ReportStatus(-3, true);
        return;
      }
      done += n;
      fWritten += n;
    }
    fFileSize = std::max(fFileSize, at + count);
  }

private:
  std::int64_t fPos = 0;
  std::int64_t fFileSize = 0;     // as the system has it
  std::string fPending;           // gathered writes, from fPendingAt on
  std::int64_t fPendingAt = 0;
  std::int64_t fWritten = 0;
};

}  // namespace

std::uint32_t StoreCrc32(std::string_view Bytes, std::uint32_t Crc) {
  // zlib takes at most a uInt at a time.
  const auto *p = reinterpret_cast<const Bytef *>(Bytes.data());
  std::size_t left = Bytes.size();
  uLong crc = Crc;
  while (left > 0) {
    uInt n = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t StoreCrc32Combine(std::uint32_t CrcA, std::uint32_t CrcB, std::int64_t LengthB) {
  return static_cast<std::uint32_t>(crc32_combine64(CrcA, CrcB, static_cast<z_off64_t>(LengthB)));
}

std::unique_ptr<TStream> OpenMsgBaseFileStream(const std::u16string &FileName, TStoreFileMode Mode,
                                               TDosStream *&Underlying) {
  // No access hint: the kernel's own read-ahead suits both the sequential
  // index load and compression and the reads of single messages.
  TFileOpenFlags flags = foRead | foWrite | foShareAllowRead;
  switch (Mode) {
    case TStoreFileMode::OpenExisting: break;
    case TStoreFileMode::OpenAlways: flags |= foAlways; break;
    case TStoreFileMode::CreateNew: flags |= foNew; break;
  }
  auto file = std::make_unique<TMsgBaseFileStream>(FileName, flags);
  TDosStream *raw = file.get();
  std::unique_ptr<TStream> owned(std::move(file));
  std::unique_ptr<TStream> wrapped = WrapStoreStream(std::move(owned));
  Underlying = raw;
  return wrapped;
}

TStoreFile::TStoreFile(const std::u16string &FileName, TStoreFileMode Mode)
    : fFileName(FileName),
      fStream(OpenMsgBaseFileStream(FileName, Mode, fFile)),
      fCipher(dynamic_cast<TCipherStream *>(fStream.get())) {}

std::int64_t TStoreFile::ReadAt(std::int64_t Offset, void *Buffer, std::int64_t Count) {
  if (Offset < 0 || Count < 0) return 0;
  if (fStream->Seek(Offset, soBeginning) != Offset) return 0;
  std::int64_t done = 0;
  auto *p = static_cast<char *>(Buffer);
  while (done < Count) {
    std::int64_t n = fStream->Read(p + done, Count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void TStoreFile::ReadExactAt(std::int64_t Offset, void *Buffer, std::int64_t Count) {
  if (ReadAt(Offset, Buffer, Count) != Count) throw EMsgBaseError("Message base read error");
}

void TStoreFile::WriteAt(std::int64_t Offset, std::string_view Bytes) {
  if (fStream->Seek(Offset, soBeginning) != Offset) throw EMsgBaseError("Message base seek error");
  fStream->WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

void TStoreFile::Flush() {
  if (fCipher)
    fCipher->Flush();
  else if (fFile)
    fFile->Flush();
  if (fFile && fFile->Status() == -3) throw EMsgBaseError("Message base write error");
}

void TStoreFile::PushWritten() {
  if (fFile) static_cast<TMsgBaseFileStream *>(fFile)->WritePending();
}

void TStoreFile::Sync() {
  Flush();
  if (fFile && fdatasync(fFile->Handle()) != 0) {
    const int e = errno;
    throw EMsgBaseError(u"Message base sync error: " + GetWin32ErrorText(static_cast<std::uint32_t>(e)) + u": " +
                        fFileName);
  }
}

std::int64_t TStoreFile::BytesWritten() const {
  return fFile ? static_cast<const TMsgBaseFileStream *>(fFile)->Written() : 0;
}

void TStoreFile::Truncate(std::int64_t NewSize) {
  fStream->SetSize(NewSize);
  if (fFile && fFile->Status() == -3) throw EMsgBaseError("Message base write error");
}

bool SyncFolder(const std::u16string &Dir) {
  int fd = open(Utf16ToUtf8(Dir.empty() ? u"." : Dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool ReplaceFile(const std::u16string &From, const std::u16string &To) {
  return std::rename(Utf16ToUtf8(From).c_str(), Utf16ToUtf8(To).c_str()) == 0;
}
