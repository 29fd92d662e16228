#include "addrbook/book_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <exception>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_layout.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

using namespace addrbook;

namespace {

// The file's bytes as they lie on disk, read under a shared lock.
bool ReadRawLocked(const std::u16string &FileName, std::string &Out) {
  const int fd = ::open(Utf16ToUtf8(FileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::flock(fd, LOCK_SH);
  Out.clear();
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) Out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return n == 0;
}

bool StartsWithBookSign(const std::string &B) {
  return B.size() >= 4 && Get32(reinterpret_cast<const std::uint8_t *>(B.data())) == kBookSign;
}

}  // namespace

int RecoverBookEntries(const std::u16string &FileName, TAddressBook &Into) {
  std::string plain;
  if (!ReadRawLocked(FileName, plain)) return -1;
  // A plain book file is taken as it is; any other file is read through the
  // store's cipher, which every book this program writes goes through.
  if (!StartsWithBookSign(plain)) {
    plain.clear();
    if (IsStoreEncrypted()) {
      try {
        TMemoryStream all;
        if (TBookFile::ReadFileLocked(FileName, all)) plain = all.DataString();
      } catch (const std::exception &e) {
        WriteExLog(u"AddrBook", u"Recover", &e);
        plain.clear();
      }
    }
    if (!StartsWithBookSign(plain)) return -1;
  }
  // The scan checks sign, size and CRC at every position, so records behind
  // padding or a damaged slot table are found; deleted entries come along.
  TAddressBook found([&Into] { return Into.Now(); });
  TBookFile::LoadFromCorruptedBytes(found, reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size(),
                                    /*LoadDeleted=*/true);
  int added = 0;
  Into.BeginUpdate();
  for (int i = 0, n = found.Count(); i < n; ++i)
    if (TAddressItem *I = found.GetItem(i); I && Into.Add(I)) ++added;
  Into.EndUpdate();
  return added;
}
