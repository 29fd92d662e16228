/*
 * Keeps unreadable data files from being overwritten. A loader's report enters the path in a
 * process-wide table and shows one message per path; before writing, a store has the file renamed
 * or copied to a free numbered name, and success takes the path out of the table. Threads share
 * the table under one mutex, which is held for the set operations alone and not during file work,
 * logging or a message box.
 */
#include "config/damaged_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

PELLAM_EXCEPTION_CLASS(EDamagedFile, Exception);

// The two sets part ways once a file is kept: its path leaves Reported but stays in Told, so fresh
// damage under the same name is logged and tracked without a second message.
struct TDamagedFiles {
  std::mutex Lock;
  std::set<std::u16string> Reported;  // not yet kept aside
  std::set<std::u16string> Told;      // the user has seen a message for these
};

// Allocated once and not freed, so it still works for stores destroyed while the process exits.
TDamagedFiles &State() {
  static auto *s = new TDamagedFiles;
  return *s;
}

// Call it before anything else can change errno.
std::u16string ErrnoText() { return Utf8ToUtf16(std::strerror(errno)); }

bool Exists(const std::string &Path) {
  // lstat does not follow links, so even a dangling symbolic link counts as a taken name.
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

std::string KeptName(const std::string &Path, int N) {
  return N == 1 ? Path + ".damaged" : Path + ".damaged-" + std::to_string(N);
}

// Renames without replacing an existing file; false with errno set.
bool RenameNoReplace(const std::string &From, const std::string &To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the flag or the call is not supported. Others, EEXIST among them, go
  // back to Keep, which then tries the next number.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link cannot replace either.
  if (::link(From.c_str(), To.c_str()) != 0) return false;
  return ::unlink(From.c_str()) == 0;
}

bool CopyTo(const std::string &From, const std::string &To) {
  const int in = ::open(From.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  // O_EXCL makes a name taken in the meantime fail with EEXIST instead of being overwritten.
  const int out = ::open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    // Closing the input may change errno, which Keep examines.
    const int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  std::vector<char> buf(64 * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // A write may take fewer bytes than asked: if 40000 of 65536 go out, the next turn starts at
    // 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  const int e = errno;
  // The copy has to be on disk before it counts, because the caller may rewrite the original right
  // afterwards.
  if (ok && ::fsync(out) != 0) ok = false;
  ::close(in);
  if (::close(out) != 0) ok = false;
  // An incomplete copy is removed, so it neither passes for a kept file nor uses up a number.
  if (!ok) {
    ::unlink(To.c_str());
    errno = e;
  }
  return ok;
}

// Tries the numbered names in turn: with ".damaged" and ".damaged-2" present, the file goes to
// ".damaged-3". A missing file returns empty before the table is touched, and a failure throws, so
// in both cases a reported path stays reported.
std::u16string Keep(const std::u16string &Unit, const std::u16string &FileName, bool Copy) {
  const std::string from = Utf16ToUtf8(FileName);
  if (!Exists(from)) return {};
  // A bounded series: a folder full of kept files is itself a fault to report.
  for (int n = 1; n <= 1000; ++n) {
    const std::string to = KeptName(from, n);
    if (Exists(to)) continue;
    const bool ok = Copy ? CopyTo(from, to) : RenameNoReplace(from, to);
    if (!ok) {
      // Another process or thread took the name after the check above; the exclusive rename or
      // create noticed it, and the next number is tried.
      if (errno == EEXIST) continue;
      throw EDamagedFile(u"The damaged file \"" + FileName + u"\" cannot be kept as \"" + Utf8ToUtf16(to) +
                         u"\": " + ErrnoText());
    }
    const std::u16string kept = Utf8ToUtf16(to);
    if (!SyncFolderOf(kept)) {
      // The damaged file is kept all the same; after a power cut it may be
      // found under its old name again, and is then kept aside once more.
      EDamagedFile e(u"The folder of \"" + kept + u"\" cannot be synced: " + ErrnoText());
      WriteExLog(Unit, u"KeepDamagedFile", &e);
    }
    EDamagedFile note(u"The damaged file \"" + FileName + u"\" is kept as \"" + kept + u"\"");
    WriteExLog(Unit, u"KeepDamagedFile", &note);
    {
      std::lock_guard<std::mutex> g(State().Lock);
      // Done for a copy as well: with its contents kept, the original may be rewritten.
      State().Reported.erase(FileName);
    }
    return kept;
  }
  throw EDamagedFile(u"No free name to keep the damaged file \"" + FileName + u"\"");
}

}  // namespace

void ReportDamagedFile(const std::u16string &Unit, const std::u16string &FileName, const std::u16string &What) {
  EDamagedFile e(u"\"" + FileName + u"\" cannot be read (" + What + u"); it is kept as it is");
  WriteExLog(Unit, u"ReportDamagedFile", &e);
  bool tell;
  {
    std::lock_guard<std::mutex> g(State().Lock);
    State().Reported.insert(FileName);
    // True only for the first insertion of this path, which limits the message to one even when
    // several threads report it at once.
    tell = State().Told.insert(FileName).second;
  }
  if (!tell) return;
  // Shown after the lock is released, since a message box can wait on the user while other threads
  // need the table.
  const std::u16string text = FormatW(GetLngString(1158), {FileName});
  if (FoundationServices().ErrorBox)
    FoundationServices().ErrorBox(text);
  else
    ErrorBox(text);
}

bool IsReportedDamaged(const std::u16string &FileName) {
  std::lock_guard<std::mutex> g(State().Lock);
  return State().Reported.count(FileName) != 0;
}

std::u16string KeepDamagedFileAside(const std::u16string &Unit, const std::u16string &FileName) {
  return Keep(Unit, FileName, false);
}

// For a caller that must leave the original in place, such as a store that already holds it open
// and locked.
std::u16string KeepDamagedFileCopy(const std::u16string &Unit, const std::u16string &FileName) {
  return Keep(Unit, FileName, true);
}

// Turns the exception of a failed move into false, on which the caller must not write. A path that
// was not reported, or whose file is gone, gives true.
bool KeepAsideIfReportedDamaged(const std::u16string &Unit, const std::u16string &FileName) {
  if (!IsReportedDamaged(FileName)) return true;
  try {
    KeepDamagedFileAside(Unit, FileName);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(Unit, u"KeepDamagedFile", &e);
    return false;
  }
}
