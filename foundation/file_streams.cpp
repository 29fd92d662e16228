/*
 * Carries stream calls out on a POSIX descriptor and adds a memory window on top of it. The plain
 * stream stores errno and then calls ReportStatus, which sets the status and calls the handler or
 * throws, so code after a report must also cope with a return. In the buffered stream Buf[0] lies
 * at file offset RealPos, BufBytes bytes are valid, and the logical position is RealPos + BufPos.
 * The descriptor's own offset may differ from that position until Flush brings them together.
 */
#include "foundation/file_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Formats a text with one string argument: the first "%s" takes it, later
// ones stay empty, "%%" is a percent sign; nothing else is interpreted.
std::u16string FormatWithString(const std::u16string &Format, const std::u16string &Arg) {
  // With the argument "x", "%s at %s 5%%" becomes "x at  5%": the second "%s" yields nothing. The
  // argument is copied without being scanned, so a percent sign in a file name stays as it is.
  std::u16string out;
  bool used = false;
  for (std::size_t i = 0; i < Format.size(); ++i) {
    if (Format[i] == u'%' && i + 1 < Format.size()) {
      if (Format[i + 1] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
      if (Format[i + 1] == u's') {
        if (!used) out += Arg;
        used = true;
        ++i;
        continue;
      }
    }
    out.push_back(Format[i]);
  }
  return out;
}

std::u16string Number(long long n) { return Utf8ToUtf16(std::to_string(n)); }

}  // namespace

// ---- EDosStreamError -------------------------------------------------------------

EDosStreamError::EDosStreamError(const std::u16string &AMsg, std::int32_t AStatus, const std::u16string &AFNameW,
                                 std::uint32_t AErrorCode)
    : EStreamError(AMsg.find(AFNameW) != std::u16string::npos ? AMsg : TrimW(AMsg + u" " + AFNameW)),
      F_Msg(AMsg),
      F_Status(AStatus),
      F_FNameW(AFNameW),
      F_ErrorCode(AErrorCode) {}

// ---- TDosStream --------------------------------------------------------------------

TDosStream::TDosStream(const std::u16string &Fn, TFileOpenFlags Mode, TDosStreamExceptionMode AExceptionMode)
    : fExceptionMode(AExceptionMode), FNameW(Fn) {
  fManualDeleteOnClose = (Mode & fo_ManualDeleteOnClose) != 0;
  fDeleteOnClose = (Mode & foDelClose) != 0;

  bool write = (Mode & foWrite) != 0;
  // A mode with neither foRead nor foWrite opens for reading.
  bool read = (Mode & foRead) != 0 || !write;
  fReadAllowed = read;
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  // Share modes have no meaning for POSIX descriptors: other openers are not held off.

  int disposition = 0;
  // Later flags override earlier ones, so foNew wins over foAlways. OR-ing in 5 turns 0, 1 and 4
  // into 5, which needs an existing file, but turns 2 into 7, which has no case and ends as
  // EINVAL. That is how foTruncate with plain foNew is refused.
  if (Mode & foAlways) disposition = 4;
  if (Mode & foNew) disposition = (Mode & foFailExist) ? 1 : 2;
  if (Mode & foTruncate) disposition |= 5;
  if (disposition == 0) disposition = 3;
  int openError = 0;
  switch (disposition) {
    case 1: flags |= O_CREAT | O_EXCL; break;           // create new
    case 2: flags |= O_CREAT | O_TRUNC; break;          // create always
    case 3: break;                                      // open existing
    case 4: flags |= O_CREAT; break;                    // open always
    case 5:                                             // truncate existing
      // Truncating without write access is refused here, and open is then not called.
      if (!write) openError = EINVAL;
      flags |= O_TRUNC;
      break;
    default: openError = EINVAL; break;                 // no such disposition
  }
  // These permissions matter only when open creates the file. The descriptor that creates a 0400
  // file can still write to it.
  mode_t perms = (Mode & fo_ReadOnly) ? 0400 : 0600;

  if (openError == 0) {
    std::string name = Utf16ToUtf8(Fn);
    do {
      F = open(name.c_str(), flags, perms);
    } while (F < 0 && errno == EINTR);
    if (F < 0) openError = errno;
  }
  if (F < 0) {
    // No handler can be set during construction, so the failure either throws or, with
    // emAfterCreation, leaves an object with Status -1 and no descriptor.
    fErrorCode = static_cast<std::uint32_t>(openError);
    ReportStatus(-1, fExceptionMode == emAlways);
    return;
  }
  if (Mode & foRandom) {
    posix_fadvise(F, 0, 0, POSIX_FADV_RANDOM);
  } else if (Mode & foSequental) {
    posix_fadvise(F, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ReportStatus(0, false);
  // This moves the offset once and is not O_APPEND: a later seek can still lead to writes
  // elsewhere. TBufStream takes its starting offset after this constructor has finished.
  if (Mode & foAppend) TDosStream::Seek(0, soEnd);
}

std::unique_ptr<TDosStream> TDosStream::CreateW(const std::u16string &Fn, TFileOpenFlags Mode,
                                                TDosStreamExceptionMode AExceptionMode) {
  return std::make_unique<TDosStream>(Fn, Mode, AExceptionMode);
}

TDosStream::~TDosStream() {
  if (F >= 0) close(F);
  // Derived destructors run first, so a buffered stream has flushed through the descriptor before
  // it is closed and the name removed.
  if (!FNameW.empty() && (fManualDeleteOnClose || fDeleteOnClose)) unlink(Utf16ToUtf8(FNameW).c_str());
}

// The status is stored before the handler runs or the exception leaves, so both can rely on
// Status().
void TDosStream::ReportStatus(std::int32_t Code, bool CanRaise) {
  if (fStatus == 0 && Code == 0) return;
  // A failed write stays: what should have been written is lost, and a later
  // success must not make the stream look sound.
  if (Code == 0 && fStatus == -3) return;
  fStatus = Code;
  // Recovery leaves fErrorCode unchanged; the code describes a current failure only while Status
  // is not 0.
  if (Code == 0) return;

  std::u16string msg;
  // After an open that failed quietly, the table text and file name are left out, and later
  // failures carry only the system's text.
  if (!(fExceptionMode == emAfterCreation && F < 0)) {
    switch (Code) {
      case -1: msg = GetLngString(262); break;
      case -2: msg = GetLngString(263) + u" %s"; break;
      case -3: msg = GetLngString(264) + u" %s"; break;
      case -4: msg = GetLngString(1706) + u" %s"; break;
      default: return;
    }
    // Adds quotes only when the table text has none: a text ending in " %s" ends in "
    // \"/dev/full\"" once the name is filled in.
    if (msg.find(u'"') == std::u16string::npos) ReplaceAllW(u"%s", u"\"%s\"", msg);
    if (!msg.empty()) msg = FormatWithString(msg, FNameW);
  }
  if (fErrorCode != 0) {
    if (!msg.empty()) msg += u" ";
    msg += GetWin32ErrorText(fErrorCode);
  }
  // A handler takes the place of the exception, even where raising is allowed.
  if (fOnError) {
    fOnError(*this, msg);
    return;
  }
  if (CanRaise) throw EDosStreamError(msg, fStatus, FNameW, fErrorCode);
}

std::int64_t TDosStream::FileSize() const {
  struct stat st {};
  if (F < 0 || fstat(F, &st) != 0) return -1;
  return st.st_size;
}

std::int64_t TDosStream::FileSeek(std::int64_t Offset, int Whence) const {
  if (F < 0) {
    // Callers read errno after a failed seek, so it must be set although no system call was made.
    errno = EBADF;
    return -1;
  }
  return lseek(F, Offset, Whence);
}

std::int64_t TDosStream::Read(void *Buffer, std::int64_t Count) {
  // A failed stream returns 0, just as the end of the file does; Status tells them apart. A
  // successful Seek makes reading possible again, except after a failed write.
  if (fStatus != 0 || Count <= 0) return 0;
  auto *p = static_cast<char *>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    // One call may deliver fewer bytes than asked for, so the loop goes on until Count is reached
    // or 0 marks the end of the file.
    ssize_t n = read(F, p + done, static_cast<std::size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fErrorCode = static_cast<std::uint32_t>(errno);
      ReportStatus(-2, true);
      return done;
    }
    if (n == 0) break;
    done += n;
  }
  ReportStatus(0, true);
  return done;
}

std::int64_t TDosStream::Write(const void *Buffer, std::int64_t Count) {
  if (fStatus != 0 || Count <= 0) return 0;
  // A non-zero result is treated as the errno of a failed write, and nothing reaches the file.
  if (const int e = InjectedFileFault(TFileFault::Write, FNameW)) {
    fErrorCode = static_cast<std::uint32_t>(e);
    ReportStatus(-3, true);
    return 0;
  }
  auto *p = static_cast<const char *>(Buffer);
  std::int64_t done = 0;
  while (done < Count) {
    ssize_t n = write(F, p + done, static_cast<std::size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC is reported instead. Treating 0 as a
      // failure also keeps the loop from running forever.
      fErrorCode = static_cast<std::uint32_t>(n < 0 ? errno : ENOSPC);
      ReportStatus(-3, true);
      return done;
    }
    done += n;
  }
  ReportStatus(0, true);
  return done;
}

std::int64_t TDosStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soCurrent ? SEEK_CUR : Origin == soEnd ? SEEK_END : SEEK_SET;
  // Status is not checked first: this is the way out of a read or seek failure.
  std::int64_t pos = FileSeek(Offset, whence);
  if (pos < 0) {
    fErrorCode = static_cast<std::uint32_t>(errno);
    ReportStatus(-4, true);
  } else {
    ReportStatus(0, true);
  }
  return pos;
}

std::int64_t TDosStream::GetPosition() { return Seek(0, soCurrent); }
void TDosStream::SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }

std::int64_t TDosStream::GetSize() { return std::max<std::int64_t>(FileSize(), 0); }

void TDosStream::SetSize(std::int64_t NewSize) {
  // The position is restored even when it lies past the new end. With position 50 and NewSize 20,
  // the next plain write lands at 50 and bytes 20 to 49 read as zero.
  std::int64_t pos = GetPosition();
  Flush();
  SetPosition(NewSize);
  Truncate();
  SetPosition(pos);
}

void TDosStream::Flush() {}

void TDosStream::Truncate() {
  Flush();
  // The cut happens at the descriptor's offset. The Flush before it matters for the buffered
  // stream, where it moves that offset to the logical position.
  std::int64_t pos = FileSeek(0, SEEK_CUR);
  int rc = pos < 0 ? -1 : ftruncate(F, pos);
  if (rc != 0) {
    fErrorCode = static_cast<std::uint32_t>(errno);
    ReportStatus(-3, true);
  } else {
    ReportStatus(0, true);
  }
}

// The count written is dropped here, so a failure shows only through the exception, the handler or
// Status.
void TDosStream::WriteStr(const std::string &S) { Write(S.data(), static_cast<std::int64_t>(S.size())); }
void TDosStream::WriteLn(const std::string &S) { WriteStr(S + "\r\n"); }
void TDosStream::WriteLn(const std::u16string &S) { WriteStr(Utf16ToUtf8(S) + "\r\n"); }

// ---- TBufStream ------------------------------------------------------------------------

TBufStream::TBufStream(const std::u16string &Fn, TFileOpenFlags Mode, TDosStreamExceptionMode AExceptionMode,
                       std::int64_t ABufSize)
    : TDosStream(Fn, Mode, AExceptionMode) {
  BufSize = std::max<std::int64_t>(ABufSize, 0);
  Buf.resize(static_cast<std::size_t>(BufSize));
  FBuffered = true;
  // With foAppend the offset is already at the end of the file, so the window must start there and
  // not at 0.
  if (F >= 0) RealPos = std::max<std::int64_t>(FileSeek(0, SEEK_CUR), 0);
}

TBufStream::~TBufStream() {
  // Flush can throw, and an exception leaving a destructor would end the program. It must run
  // here, while the base class still holds the descriptor open.
  try {
    Flush();
  } catch (const std::exception &e) {
    WriteExLog(u"DosStream", u"TBufStream.Destroy", &e);
  }
}

void TBufStream::LogUnwrittenWindow(const std::u16string &Place) {
  WriteExLog(u"DosStream", Place + u": " + Number(BufBytes) + u" bytes at offset " + Number(RealPos) +
                               u" not written to " + FileName());
}

// On success the window stays valid and the caller clears BufModified. On failure the flag is
// cleared here, so that a later Flush or the destructor does not try the same bytes again.
bool TBufStream::WriteWindow() {
  std::int64_t written = 0;
  try {
    // The descriptor often stands elsewhere, for example behind the window after a refill, so it
    // is moved back to the window's start.
    if (FileSeek(RealPos, SEEK_SET) < 0) {
      LogUnwrittenWindow(u"TBufStream.Flush");
      BufModified = false;
      SetErrorCode(static_cast<std::uint32_t>(errno));
      ReportStatus(-3, true);
      return false;
    }
    written = TDosStream::Write(Buf.data(), BufBytes);
  } catch (...) {
    LogUnwrittenWindow(u"TBufStream.Flush");
    BufModified = false;
    throw;
  }
  // With a handler set, Write returns a short count instead of throwing, which leads to the lines
  // below.
  if (written == BufBytes) return true;
  LogUnwrittenWindow(u"TBufStream.Flush");
  BufModified = false;
  // Write has normally reported its own failure already; the check avoids a second report.
  if (Status() == 0) ReportStatus(-3, true);
  return false;
}

void TBufStream::Flush() {
  if (BufSize == 0 && BufBytes == 0) return;
  if (Status() != 0) {
    // A failed stream writes nothing more; a changed window is reported, not dropped silently.
    if (BufModified && BufBytes > 0) {
      LogUnwrittenWindow(u"TBufStream.Flush (stream failed before)");
      BufModified = false;
    }
    return;
  }
  if (BufModified && BufBytes > 0) WriteWindow();
  // Moves the file offset to the logical position before the window is emptied. With RealPos 100,
  // 30 bytes held and BufPos 12, writing ends at 130, and the seek then makes RealPos 112.
  std::int64_t pos = FileSeek(RealPos + BufPos, SEEK_SET);
  RealPos = pos >= 0 ? pos : RealPos + BufPos;
  BufPos = BufBytes = 0;
  BufModified = false;
}

std::int64_t TBufStream::Read(void *Buffer, std::int64_t Count) {
  if (!FBuffered) return TDosStream::Read(Buffer, Count);
  if (Count <= 0 || Status() != 0) return 0;
  // Served from memory only if the whole request lies in the window. With 16 bytes held and BufPos
  // 8, a read of 20 takes all 20 from the file, not 8 from memory and 12 from disk.
  if (BufPos + Count <= BufBytes) {
    std::memcpy(Buffer, Buf.data() + BufPos, static_cast<std::size_t>(Count));
    BufPos += Count;
    return Count;
  }
  // Changed bytes must reach the file before the direct read, which also needs the offset at the
  // logical position.
  Flush();
  if (Status() != 0) return 0;
  std::int64_t got = TDosStream::Read(Buffer, Count);
  std::int64_t pos = FileSeek(0, SEEK_CUR);
  if (pos >= 0) RealPos = pos;
  // Refill the window behind the bytes read; nothing beyond the end of the file.
  std::int64_t fill = std::min<std::int64_t>(BufSize, FileSize() - RealPos);
  // At or past the end of the file fill is not positive, and the window stays empty.
  BufBytes = fill > 0 ? TDosStream::Read(Buf.data(), fill) : 0;
  BufPos = 0;
  return got;
}

std::int64_t TBufStream::Write(const void *Buffer, std::int64_t Count) {
  if (!FBuffered) return TDosStream::Write(Buffer, Count);
  if (Count <= 0 || Status() != 0) return 0;
  if (BufPos + Count <= BufSize) {
    std::memcpy(Buf.data() + BufPos, Buffer, static_cast<std::size_t>(Count));
    BufPos += Count;
    // Overwriting inside the window keeps the valid bytes behind the new data; BufBytes grows only
    // when the write passes them.
    if (BufBytes < BufPos) BufBytes = BufPos;
    BufModified = true;
    return Count;
  }
  Flush();
  if (Status() != 0) return 0;
  // With a window of 30 the limit is 20: a write of 20 goes into the emptied window, one of 21
  // straight to the file. Whatever passes this test is sure to fit the buffer.
  if (Count > (2 * BufSize) / 3) {
    std::int64_t written = TDosStream::Write(Buffer, Count);
    std::int64_t pos = FileSeek(0, SEEK_CUR);
    if (pos >= 0) RealPos = pos;
    return written;
  }
  std::memcpy(Buf.data(), Buffer, static_cast<std::size_t>(Count));
  BufPos = BufBytes = Count;
  BufModified = true;
  // The window mirrors whole file ranges: the bytes after the new data come
  // along, so that writing the window back leaves them as they are.
  if (ReadAllowed()) {
    std::int64_t size = FileSize();
    std::int64_t after = RealPos + Count;
    if (size > after && FileSeek(after, SEEK_SET) >= 0) {
      // With a window of 30, RealPos 25, Count 10 and a file of 100 bytes, n is min(20, 65) = 20,
      // so the window covers offsets 25 to 54.
      std::int64_t n = std::min<std::int64_t>(BufSize - Count, size - after);
      BufBytes = Count + TDosStream::Read(Buf.data() + Count, n);
    }
  }
  return Count;
}

std::int64_t TBufStream::GetPosition() {
  if (!FBuffered) return TDosStream::GetPosition();
  return RealPos + BufPos;
}

void TBufStream::SetPosition(std::int64_t Pos) {
  if (!FBuffered) {
    TDosStream::SetPosition(Pos);
    return;
  }
  if (RealPos <= Pos && Pos < RealPos + BufBytes) {
    // Going back inside a changed first window writes it out at once.
    if (RealPos == 0 && Pos < BufPos && BufModified && Status() == 0 && WriteWindow()) BufModified = false;
    // A move inside the window changes only BufPos and keeps the bytes held. The window's end
    // itself is outside this range and takes the Flush path below.
    BufPos = Pos - RealPos;
    return;
  }
  Flush();
  std::int64_t pos = FileSeek(Pos, SEEK_SET);
  // A refused seek, such as one to a negative offset, places the position at the end of the file.
  if (pos < 0) pos = std::max<std::int64_t>(FileSize(), 0);
  RealPos = pos;
}

std::int64_t TBufStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  if (!FBuffered) return TDosStream::Seek(Offset, Origin);
  // Seeking from the end uses GetSize, so bytes still waiting in the window count as part of the
  // file.
  std::int64_t target = Origin == soCurrent ? GetPosition() + Offset : Origin == soEnd ? GetSize() + Offset : Offset;
  SetPosition(target);
  return GetPosition();
}

std::int64_t TBufStream::GetSize() {
  std::int64_t size = FileSize();
  if (size < 0) return 0;
  if (!FBuffered) return size;
  // Bytes of the window not yet written count, wherever the position stands in it.
  std::int64_t end = BufModified ? RealPos + BufBytes : 0;
  // File size 100, 10 unwritten bytes at RealPos 100, position moved back to 105: the candidates
  // are 100, 105 and 110, and 110 is the size.
  return std::max({size, GetPosition(), end});
}

void TBufStream::SetSize(std::int64_t NewSize) {
  // The base method calls the overridden position and flush methods, so the window is written out
  // before the file is cut or extended.
  TDosStream::SetSize(NewSize);
  BufPos = BufBytes = 0;
  BufModified = false;
}

void TBufStream::SetBuffered(bool Value) {
  if (Value == FBuffered) return;
  if (!Value) {
    // Flush leaves the descriptor at the logical position, so unbuffered work continues at the
    // same place.
    Flush();
    FBuffered = false;
    return;
  }
  std::int64_t pos = FileSeek(0, SEEK_CUR);
  RealPos = pos >= 0 ? pos : 0;
  BufPos = BufBytes = 0;
  BufModified = false;
  FBuffered = true;
}

// ---- Temporary streams and helpers -------------------------------------------------------

// The temporary streams open a new empty file of the temporary folder; when
// none can be made the name is empty and the open reports the failure.
namespace {
constexpr TFileOpenFlags kTempMode = foRead | foWrite | foAlways | foShareAllowRead | foShareAllowWrite;
}

TTempDosStream::TTempDosStream(bool ADeleteOnClose)
    : TDosStream(MakeTempFileName(), kTempMode | (ADeleteOnClose ? fo_ManualDeleteOnClose : 0u), emAlways) {}

TTempBufStream::TTempBufStream(std::int64_t ABufSize, bool ADeleteOnClose)
    : TBufStream(MakeTempFileName(), kTempMode | (ADeleteOnClose ? fo_ManualDeleteOnClose : 0u), emAlways,
                 ABufSize) {}

std::int32_t GetDosStreamStatus(TStream &Stream) {
  auto *dos = dynamic_cast<TDosStream *>(&Stream);
  return dos ? dos->Status() : 0;
}

bool SaveMemStreamToFile(const std::u16string &FileName, TMemoryStream &MemStream) {
  TDosStream file(FileName, foWrite | foAlways, emAlways);
  std::int64_t size = MemStream.GetSize();
  // foAlways keeps old contents, so the size is set first; otherwise the tail of a longer old file
  // would remain. Failures throw here because the mode is emAlways and no handler is set.
  file.SetSize(size);
  return file.Write(MemStream.Memory(), size) == size;
}

bool LoadFileToMemStream(const std::u16string &FileName, TMemoryStream &MemStream) {
  // Only a failed open gives false. A read error after a good open still throws.
  TDosStream file(FileName, foRead, emAfterCreation);
  if (file.Status() != 0) return false;
  std::int64_t size = file.GetSize();
  MemStream.SetSize(size);
  std::int64_t got = size > 0 ? file.Read(MemStream.Memory(), size) : 0;
  // Trims the stream to the bytes that really arrived, in case the file gave fewer than its size
  // promised.
  MemStream.SetSize(got);
  MemStream.Seek(0, soBeginning);
  return true;
}
