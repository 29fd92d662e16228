#include "backup/backup_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "backup/archive_header.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

constexpr const char16_t *kUnit = u"BckCentr";

bool IsAlnum(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

// The suffix after "<stem>.$" of a part: a number as the writer counts
// (1 and up, no leading zero) or the six characters of mkstemp.
bool IsPartSuffix(const std::string &S) {
  if (S.empty()) return false;
  bool digits = S[0] != '0';
  for (char c : S) digits = digits && c >= '0' && c <= '9';
  if (digits && S.size() <= 4) return true;
  if (S.size() != 6) return false;
  for (char c : S)
    if (!IsAlnum(c)) return false;
  return true;
}

bool IsTempSuffix(const std::string &S) {
  if (S.size() != 10 || S.compare(0, 4, ".tmp") != 0) return false;
  for (std::size_t i = 4; i < S.size(); ++i)
    if (!IsAlnum(S[i])) return false;
  return true;
}

// Private to this user: owned by it, no rights for the group or others.
bool IsPrivate(const struct stat &St) { return St.st_uid == ::geteuid() && (St.st_mode & 077) == 0; }

bool StartsAsArchive(int Fd) {
  std::uint8_t head[4] = {};
  const ssize_t n = ::pread(Fd, head, sizeof head, 0);
  if (n == 0) return true;  // killed before the header
  if (n != static_cast<ssize_t>(sizeof head)) return false;
  const std::uint32_t magic = static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
                              static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  return magic == kBackupArchiveMagic || magic == kSyncStep1Magic || magic == kSyncStep2Magic;
}

void LogFailure(const std::string &Path, int Error) {
  const Exception e(u"The leftover of a stopped backup \"" + Utf8ToUtf16(Path) +
                    u"\" cannot be removed: " + Utf8ToUtf16(std::strerror(Error)));
  WriteExLog(kUnit, u"RemoveBackupLeftovers", &e);
}

enum class TPartState { Gone, Held, Removed, NotOurs };

// Removes the part Path when it is a killed run's; a part held by a live
// run, or a file that is not a part of ours, stays.
TPartState RemovePart(const std::string &Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? TPartState::Gone : TPartState::NotOurs;
  TPartState state = TPartState::NotOurs;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsPrivate(st) && StartsAsArchive(fd)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      state = TPartState::Held;
    } else if (::unlink(Path.c_str()) == 0 || errno == ENOENT) {
      state = TPartState::Removed;
    } else {
      LogFailure(Path, errno);
    }
  }
  ::close(fd);
  return state;
}

bool RemoveTempFolder(const std::string &Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !IsPrivate(st)) return false;
  std::error_code ec;
  // remove_all takes symbolic links away without following them.
  std::filesystem::remove_all(Path, ec);
  if (ec) {
    LogFailure(Path, ec.value());
    return false;
  }
  return true;
}

}  // namespace

int RemoveBackupLeftovers(const std::u16string &ArchiveFileName) {
  const std::string target = Utf16ToUtf8(ArchiveFileName);
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  std::string stem = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  const std::string lead = stem + ".$";
  std::vector<std::string> parts, folders;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= lead.size() || name.compare(0, lead.size(), lead) != 0) continue;
      const std::string rest = name.substr(lead.size());
      const std::size_t tmp = rest.find(".tmp");
      if (tmp == std::string::npos) {
        if (IsPartSuffix(rest)) parts.push_back(name);
      } else if (IsPartSuffix(rest.substr(0, tmp)) && IsTempSuffix(rest.substr(tmp))) {
        folders.push_back(name);
      }
    }
    ::closedir(d);
  }
  const std::string base = dir == "/" ? dir : dir + "/";
  int removed = 0;
  for (const std::string &p : parts)
    if (RemovePart(base + p) == TPartState::Removed) ++removed;
  for (const std::string &f : folders) {
    // A folder goes with its part: when that is gone, or was a killed run's.
    const std::string part = f.substr(0, f.size() - 10);
    const TPartState state = RemovePart(base + part);
    if (state == TPartState::Removed) ++removed;
    if ((state == TPartState::Gone || state == TPartState::Removed) && RemoveTempFolder(base + f)) ++removed;
  }
  return removed;
}

bool HoldBackupPart(int Fd) { return Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0; }
