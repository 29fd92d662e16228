#include "msgbase/store_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/sys_errors.h"
#include "platform/utf.h"

namespace {

// The file stream under a data file's stream, counting what it writes.
class TCountingDosStream : public TDosStream {
public:
  using TDosStream::TDosStream;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    const std::int64_t n = TDosStream::Write(Buffer, Count);
    if (n > 0) fWritten += n;
    return n;
  }
  std::int64_t Written() const { return fWritten; }

private:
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
  TFileOpenFlags flags = foRead | foWrite | foShareAllowRead | foRandom;
  switch (Mode) {
    case TStoreFileMode::OpenExisting: break;
    case TStoreFileMode::OpenAlways: flags |= foAlways; break;
    case TStoreFileMode::CreateNew: flags |= foNew; break;
  }
  auto file = std::make_unique<TCountingDosStream>(FileName, flags, emAlways);
  TDosStream *raw = file.get();
  std::unique_ptr<TStream> owned(std::move(file));
  std::unique_ptr<TStream> wrapped = WrapStoreStream(std::move(owned));
  Underlying = raw;
  return wrapped;
}

TStoreFile::TStoreFile(const std::u16string &FileName, TStoreFileMode Mode)
    : fFileName(FileName), fStream(OpenMsgBaseFileStream(FileName, Mode, fFile)) {}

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
  if (auto *cipher = dynamic_cast<TCipherStream *>(fStream.get()))
    cipher->Flush();
  else if (auto *dos = dynamic_cast<TDosStream *>(fStream.get()))
    dos->Flush();
  if (fFile && fFile->Status() == -3) throw EMsgBaseError("Message base write error");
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
  return fFile ? static_cast<const TCountingDosStream *>(fFile)->Written() : 0;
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
