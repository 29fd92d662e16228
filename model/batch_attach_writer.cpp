#include "model/batch_attach_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files_paths.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "platform/utf.h"

namespace {

// A stream over a file descriptor it owns; write errors go to OnError.
class TOwnedFdStream : public TStream {
public:
  TOwnedFdStream(int Fd, std::function<void(const std::u16string &)> OnError)
      : fFd(Fd), fOnError(std::move(OnError)) {}
  ~TOwnedFdStream() override { ::close(fFd); }
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    ssize_t n;
    do n = ::read(fFd, Buffer, static_cast<std::size_t>(Count));
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : n;
  }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    const char *p = static_cast<const char *>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::write(fFd, p + done, static_cast<std::size_t>(Count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Report();
        break;
      }
      done += n;
    }
    return done;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fFd, Offset, whence);
  }
  std::int64_t GetSize() override {
    struct stat st {};
    return ::fstat(fFd, &st) == 0 ? st.st_size : -1;
  }
  void SetSize(std::int64_t NewSize) override {
    if (::ftruncate(fFd, NewSize) != 0) Report();
  }

private:
  void Report() {
    if (fOnError) fOnError(GetWin32ErrorText(static_cast<std::uint32_t>(errno)));
  }
  int fFd;
  std::function<void(const std::u16string &)> fOnError;
};

}  // namespace

void TBatchAttachmentWriter::SaveAttachment(TAttach &A) {
  const std::u16string N = SafeAttachmentFileName(A.GetFileNameW());
  std::u16string P = AddBackslash(Dir) + N;
  // A part without a name would name the folder itself.
  if (N.empty()) throw EAttachCannotCreateFile(P, GetWin32ErrorText(EISDIR));
  std::unique_ptr<TStream> S = OpenStream(P);
  if (S) A.WriteToStream(*S);
}

std::unique_ptr<TStream> TBatchWriterNoOver::CreateStream(const std::u16string &FName, int &Error) {
  errno = 0;
  int Flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (!OpensExisting()) Flags |= O_EXCL;
  int Fd = ::open(Utf16ToUtf8(FName).c_str(), Flags, 0644);
  if (Fd < 0) {
    Error = errno;
    LastError = GetWin32ErrorText(static_cast<std::uint32_t>(Error));
    return nullptr;
  }
  Error = 0;
  return std::make_unique<TOwnedFdStream>(Fd, [this](const std::u16string &Msg) { LastError = Msg; });
}

std::unique_ptr<TStream> TBatchWriterNoOver::OpenStream(std::u16string &FName) {
  int Error = 0;
  std::unique_ptr<TStream> S = CreateStream(FName, Error);
  if (S) return S;
  if (Error == EEXIST) throw EAttachAlreadyExists(FName, LastError);
  throw EAttachCannotCreateFile(FName, LastError);
}

std::unique_ptr<TStream> TBatchOverWriter::OpenStream(std::u16string &FName) {
  int Error = 0;
  std::unique_ptr<TStream> S = CreateStream(FName, Error);
  if (!S) throw EAttachCannotCreateFile(FName, LastError);
  if (S->GetSize() > 0) S->SetSize(0);
  return S;
}

std::unique_ptr<TStream> TBatchIncrementWriter::OpenStream(std::u16string &FName) {
  std::u16string D, Stem, Ext;
  SplitFileNameW(FName, D, Stem, Ext);
  std::u16string Name = FName;
  for (int n = 1;; ++n) {
    int Error = 0;
    std::unique_ptr<TStream> S = CreateStream(Name, Error);
    if (S) {
      FName = Name;
      return S;
    }
    if (Error != EEXIST) throw EAttachCannotCreateFile(Name, LastError);
    if (n > kMaxNumberedNames) throw EAttachAlreadyExists(Name, LastError);
    Name = D + FormatW(u"%s(%d)%s", {Stem, n, Ext});
  }
}
