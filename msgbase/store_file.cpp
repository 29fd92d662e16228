#include "msgbase/store_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "platform/utf.h"

namespace {

// The file stream under a data file's stream. Reads and writes are
// positioned (pread, pwrite: no seeks); writes that continue one another are
// gathered and handed to the system in one call when the stream is flushed,
// read where they go, written elsewhere, resized or closed, or when they pass
// kMaxPending bytes, so the system sees them in the order they were made.
// Counts the bytes it writes. Failures raise EDosStreamError as the plain
// file stream does (with the system's reason), at the latest on Flush.
class TMsgBaseFileStream : public TDosStream {
public:
  static constexpr std::size_t kMaxPending = 1 << 20;
  static constexpr std::size_t kKeptRoom = 64 << 10;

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
    // Only a read of gathered bytes hands them over first: the blocks of one
    // change (the cipher stream reads the next block while the one before
    // waits) then reach the system in one call.
    if (!fPending.empty() && fPos < fPendingAt + static_cast<std::int64_t>(fPending.size()) &&
        fPos + Count > fPendingAt)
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
  // Takes the file's length again from the system.
  void TakeSizeAgain() { fFileSize = std::max<std::int64_t>(FileSize(), 0); }

  std::int64_t Written() const { return fWritten; }

  // Hands the gathered writes to the system.
  void WritePending() {
    if (fPending.empty()) return;
    const std::int64_t at = fPendingAt;
    const auto count = static_cast<std::int64_t>(fPending.size());
    // The buffer keeps its room for the next writes (up to kKeptRoom: an
    // open folder should not hold on to a large write's buffer); its bytes
    // are gone whatever happens below (after a failure they are lost with it).
    struct TClear {
      std::string &S;
      ~TClear() {
        if (S.capacity() > kKeptRoom)
          std::string().swap(S);
        else
          S.clear();
      }
    } clear{fPending};
    if (Status() != 0) return;  // a write failed before: these are lost with it
    if (const int e = InjectedFileFault(TFileFault::Write, FileName())) {
      SetErrorCode(static_cast<std::uint32_t>(e));
      ReportStatus(-3, true);
      return;
    }
    std::int64_t done = 0;
    while (done < count) {
      const ssize_t n = pwrite(F, fPending.data() + done, static_cast<std::size_t>(count - done), at + done);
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

namespace {

// zlib's crc32 over any length (it takes at most a uInt at a time).
std::uint32_t ZlibCrc32(const unsigned char *P, std::size_t Left, std::uint32_t Crc) {
  uLong crc = Crc;
  while (Left > 0) {
    const uInt n = Left > (1u << 30) ? (1u << 30) : static_cast<uInt>(Left);
    crc = crc32(crc, P, n);
    P += n;
    Left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load16(const unsigned char *P) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(P));
}

// X folded over 128 bits with the constants K and added to Next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold16(__m128i X, __m128i K, __m128i Next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x11), Next), _mm_clmulepi64_si128(X, K, 0x00));
}

// The same CRC-32 (reflected polynomial 0xEDB88320) by folding with
// carry-less multiplication, four 16-byte lanes at a time, then a Barrett
// reduction ("Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Intel, 2009). Len is at least 64 and a multiple of 16; Crc
// is the register value (the complement of a CRC), and so is the answer.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldCrc32(const unsigned char *Buf, std::size_t Len,
                                                                std::uint32_t Crc) {
  alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = Load16(Buf), x2 = Load16(Buf + 16), x3 = Load16(Buf + 32), x4 = Load16(Buf + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
  Buf += 64;
  Len -= 64;
  while (Len >= 64) {
    x1 = Fold16(x1, x0, Load16(Buf));
    x2 = Fold16(x2, x0, Load16(Buf + 16));
    x3 = Fold16(x3, x0, Load16(Buf + 32));
    x4 = Fold16(x4, x0, Load16(Buf + 48));
    Buf += 64;
    Len -= 64;
  }
  // Four lanes folded into one, then the remaining 16-byte blocks.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
  x1 = Fold16(x1, x0, x2);
  x1 = Fold16(x1, x0, x3);
  x1 = Fold16(x1, x0, x4);
  while (Len >= 16) {
    x1 = Fold16(x1, x0, Load16(Buf));
    Buf += 16;
    Len -= 16;
  }
  // 128 bits to 64, then to 32 by Barrett reduction.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, x3), x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasFoldCrc32() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

std::uint32_t StoreCrc32(std::string_view Bytes, std::uint32_t Crc) {
  const auto *p = reinterpret_cast<const unsigned char *>(Bytes.data());
  std::size_t left = Bytes.size();
#if defined(__x86_64__)
  // Every payload and index entry is checked with it: the processor's
  // carry-less multiply makes it several times faster than the table.
  if (left >= 64 && HasFoldCrc32()) {
    const std::size_t whole = left & ~static_cast<std::size_t>(15);
    Crc = ~FoldCrc32(p, whole, ~Crc);
    p += whole;
    left -= whole;
  }
#endif
  return ZlibCrc32(p, left, Crc);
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

void TStoreFile::ReadAgain() {
  if (fFile) static_cast<TMsgBaseFileStream *>(fFile)->TakeSizeAgain();
  if (fCipher) fCipher->Discard();
}

void TStoreFile::ThrowWriteError() const {
  throw EMsgBaseError(u"Message base write error: " + GetWin32ErrorText(fFile->ErrorCode()) + u": " + fFileName);
}

void TStoreFile::Flush() {
  if (fCipher)
    fCipher->Flush();
  else if (fFile)
    fFile->Flush();
  if (fFile && fFile->Status() == -3) ThrowWriteError();
}

void TStoreFile::Sync() {
  Flush();
  if (!fFile) return;
  const int injected = InjectedFileFault(TFileFault::FileSync, fFileName);
  if (injected != 0 || fdatasync(fFile->Handle()) != 0) {
    const int e = injected != 0 ? injected : errno;
    throw EMsgBaseError(u"Message base sync error: " + GetWin32ErrorText(static_cast<std::uint32_t>(e)) + u": " +
                        fFileName);
  }
}

std::int64_t TStoreFile::WholeWriteUnit() const {
  if (!fCipher) return kWholeWriteUnit;
  // A disk block is written whole only when it is one page or lies inside one.
  if (kWholeWriteUnit % fCipher->DiskBlockSize() != 0) return 0;
  return fCipher->DataUnitSize();
}

bool TStoreFile::WritesWhole(std::int64_t Offset, std::int64_t Count) const {
  if (Offset < 0 || Count <= 0) return Count == 0;
  const std::int64_t unit = WholeWriteUnit();
  if (unit <= 0) return false;
  return Offset / unit == (Offset + Count - 1) / unit;
}

void TStoreFile::KeepIVOnAppend() {
  if (fCipher) fCipher->SetKeepIVOnAppend(true);
}

std::int64_t TStoreFile::BytesWritten() const {
  return fFile ? static_cast<const TMsgBaseFileStream *>(fFile)->Written() : 0;
}

void TStoreFile::Truncate(std::int64_t NewSize) {
  fStream->SetSize(NewSize);
  if (fFile && fFile->Status() == -3) ThrowWriteError();
}

bool ReplaceFile(const std::u16string &From, const std::u16string &To) {
  return std::rename(Utf16ToUtf8(From).c_str(), Utf16ToUtf8(To).c_str()) == 0;
}
