/*
 * Collects small writes in memory and sends them to a descriptor in blocks. Whatever depends on
 * the file's position or size flushes first, so the kernel's view matches what was written. The
 * first failure is reported once through OnError and makes later writes return 0.
 */
#include "model/fd_write_stream.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/sys_errors.h"

namespace {
constexpr std::size_t kBufferSize = 16384;
}

TFdWriteStream::TFdWriteStream(int Fd, bool OwnFd, std::function<void(const std::u16string &)> OnError)
    : fFd(Fd), fOwnFd(OwnFd), fOnError(std::move(OnError)) {
  fBuffer.reserve(kBufferSize);
}

// The flush can still call OnError, so whatever that callback captures must outlive the stream.
TFdWriteStream::~TFdWriteStream() {
  Flush();
  if (fOwnFd) ::close(fFd);
}

void TFdWriteStream::Fail() {
  // errno is saved first because the callback may overwrite it.
  const int Err = errno;
  fFailed = true;
  if (fOnError) fOnError(GetWin32ErrorText(static_cast<std::uint32_t>(Err)));
}

// Continues after partial writes and interrupted calls. The buffer is emptied even on failure, so
// its unwritten bytes are dropped.
bool TFdWriteStream::Flush() {
  std::size_t Done = 0;
  while (Done < fBuffer.size() && !fFailed) {
    ssize_t N = ::write(fFd, fBuffer.data() + Done, fBuffer.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      if (N == 0) errno = EIO;
      Fail();
      break;
    }
    Done += static_cast<std::size_t>(N);
  }
  fBuffer.clear();
  return !fFailed;
}

std::int64_t TFdWriteStream::Read(void *, std::int64_t) { return 0; }

std::int64_t TFdWriteStream::Write(const void *Buffer, std::int64_t Count) {
  if (fFailed || Count <= 0) return 0;
  const char *P = static_cast<const char *>(Buffer);
  if (fBuffer.size() + static_cast<std::size_t>(Count) > kBufferSize && !Flush()) return 0;
  // A block of 16384 bytes or more is written out at once; the flush above keeps the order.
  if (static_cast<std::size_t>(Count) >= kBufferSize) {
    fBuffer.assign(P, static_cast<std::size_t>(Count));
    return Flush() ? Count : 0;
  }
  fBuffer.append(P, static_cast<std::size_t>(Count));
  return Count;
}

std::int64_t TFdWriteStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  if (!Flush()) return -1;
  const int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fFd, Offset, Whence);
}

std::int64_t TFdWriteStream::GetSize() {
  Flush();
  struct stat St {};
  return ::fstat(fFd, &St) == 0 ? St.st_size : -1;
}

void TFdWriteStream::SetSize(std::int64_t NewSize) {
  if (Flush() && ::ftruncate(fFd, NewSize) != 0) Fail();
}
