/*
 * Writes attachments as files into one folder, with a policy per class for names already taken.
 * SaveAttachment builds the path and OpenStream applies the policy: refuse, overwrite, or try
 * numbered names. All three open through CreateStream, which reports failure by an error code and
 * LastError, and OpenStream turns that into an exception.
 */
#include "model/batch_attach_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "model/fd_write_stream.h"
#include "platform/utf.h"

// P is not const because OpenStream may change it to the name really used.
void TBatchAttachmentWriter::SaveAttachment(TAttach &A) {
  const std::u16string N = SafeAttachmentFileName(A.GetFileNameW());
  std::u16string P = AddBackslash(Dir) + N;
  // A part without a name would name the folder itself.
  if (N.empty()) throw EAttachCannotCreateFile(P, GetWin32ErrorText(EISDIR));
  std::unique_ptr<TStream> S = OpenStream(P);
  if (S) A.WriteToStream(*S);
}

std::uint32_t TBatchWriterNoOver::GetOpenFlags() const {
  return foRead | foWrite | foNew | foFailExist | foShareAllowRead;
}

std::uint32_t TBatchOverWriter::GetOpenFlags() const { return foRead | foWrite | foAlways | foShareAllowRead; }

std::unique_ptr<TStream> TBatchWriterNoOver::CreateStream(const std::u16string &FName, int &Error) {
  errno = 0;
  // Never through a link planted in the folder.
  int Flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // With O_EXCL a link at that name counts as existing and gives EEXIST; without it O_NOFOLLOW
  // makes the open fail.
  if (GetOpenFlags() & foFailExist) Flags |= O_EXCL;
  int Fd = ::open(Utf16ToUtf8(FName).c_str(), Flags, 0644);
  struct stat St {};
  // Only a regular file is written (a pipe planted there would hang the writer).
  if (Fd >= 0 && (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode))) {
    ::close(Fd);
    Fd = -1;
    // Set after close, which may itself change errno.
    errno = EINVAL;
  }
  if (Fd < 0) {
    Error = errno;
    LastError = GetWin32ErrorText(static_cast<std::uint32_t>(Error));
    return nullptr;
  }
  Error = 0;
  // The callback writes to this object, so the stream must not outlive the writer.
  return std::make_unique<TFdWriteStream>(Fd, true, [this](const std::u16string &Msg) { LastError = Msg; });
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
  // Emptied only after CreateStream accepted the file. Otherwise 10 bytes written over 100 would
  // leave 90 old ones behind.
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
    // Only a taken name is worth another number; other errors would repeat.
    if (Error != EEXIST) throw EAttachCannotCreateFile(Name, LastError);
    // The first pass tries the plain name, so pass n tries number n - 1 and the last number tried
    // is kMaxNumberedNames.
    if (n > kMaxNumberedNames) throw EAttachAlreadyExists(Name, LastError);
    Name = D + FormatW(u"%s(%d)%s", {Stem, n, Ext});
  }
}
