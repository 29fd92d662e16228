#include "foundation/report_except.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/params.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// The log lock: it exists before any second thread writes and lives to the
// end of the process, so that handlers that run during shutdown still log.
TPellamCriticalSection &LogLock() {
  static TPellamCriticalSection *lock = new TPellamCriticalSection(u"ExceptionLog");
  return *lock;
}
[[maybe_unused]] TPellamCriticalSection &gEarlyLock = LogLock();  // created while the units initialise

std::u16string UserName() {
  struct passwd pw, *result = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
    return TrimW(Utf8ToUtf16(result->pw_name));
  return std::u16string();
}

std::u16string ComputerName() {
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) != 0) return std::u16string();
  return TrimW(Utf8ToUtf16(host));
}

// "<short date> <time with seconds>.<milliseconds>" of the local time now.
std::u16string LocalDateTime() {
  TSystemTime now;
  if (!FileTimeToSystemTime(UtcFileTimeToLocalFileTime(NowUtcFileTime()), now)) now = TSystemTime();
#ifdef PELLAM_FUZZ_BUILD
  // The fuzz targets log on every damaged input: fixed digits instead of the
  // locale's date and time formats, which cost far more than the rest of a line.
  char b[32];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%u", unsigned{now.wYear}, unsigned{now.wMonth},
                unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond},
                unsigned{now.wMilliseconds});
  return Utf8ToUtf16(b);
#else
  return FormatDateSysTime(std::u16string(), now, std::string(), 0) + u" " +
         FormatTimeSysTime(std::u16string(), now, std::string(), 0) + u"." +
         Utf8ToUtf16(std::to_string(now.wMilliseconds));
#endif
}

std::mutex gFolderLock;
std::u16string gFolderOverride;

std::u16string LogFolder() {
  {
    std::lock_guard<std::mutex> guard(gFolderLock);
    if (!gFolderOverride.empty()) return gFolderOverride;
  }
  std::u16string dir = GetDefaultMailDir();
  if (dir.empty()) dir = GetAppDataDir();
  return dir;
}

void AppendToLog(const std::string &path, std::string bytes) {
  std::lock_guard<TPellamCriticalSection> guard(LogLock());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st {};
  // Keep other processes out while the line is appended; only a plain file takes lines.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    close(fd);
    return;
  }
  if (end == 0) bytes.insert(0, "\xFF\xFE", 2);
  const char *p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

namespace {
enum class TSwitch { Unknown, On, Off };
std::atomic<TSwitch> gTimingSwitch{TSwitch::Unknown};

}  // namespace

std::u16string GetExLogFileName() { return AppendPathW(LogFolder(), u"ex_log.txt"); }

void SetExLogFolderForTest(const std::u16string &Folder) {
  std::lock_guard<std::mutex> guard(gFolderLock);
  gFolderOverride = Folder;
}

std::u16string FormatExLogLine(const std::u16string &UnitName, const std::u16string &Place, const std::exception *E) {
  std::u16string line = u"v" + GetFileVersionText() + u" " + Utf8ToUtf16(std::to_string(GetProgramBits())) +
                        u"-bit " + UserName() + u"/" + ComputerName() + u" " + LocalDateTime() + u" " + UnitName +
                        u":" + Place;
  if (E) line += u" " + Utf8ToUtf16(ExceptionClassName(*E)) + u" " + ExceptionMessage(*E);
  return line + u"\r\n";
}

void WriteExLog(const std::u16string &UnitName, const std::u16string &Place, const std::exception *E) {
  try {
    // The line is built before the lock is taken.
    std::u16string line = FormatExLogLine(UnitName, Place, E);
    std::string bytes;
    bytes.reserve(line.size() * 2 + 2);
    for (char16_t ch : line) {
      bytes.push_back(static_cast<char>(ch & 0xFF));
      bytes.push_back(static_cast<char>(ch >> 8));
    }
    AppendToLog(Utf16ToUtf8(GetExLogFileName()), std::move(bytes));
  } catch (...) {
    // The log is the last resort of error handlers: it loses the line rather than raise.
  }
}

int FindParamExact(const std::u16string &S) {
  int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    std::u16string p = ParamStr(i);
    UErrorCode status = U_ZERO_ERROR;
    int cmp = u_strCaseCompare(reinterpret_cast<const UChar *>(p.data()), static_cast<int32_t>(p.size()),
                               reinterpret_cast<const UChar *>(S.data()), static_cast<int32_t>(S.size()),
                               U_FOLD_CASE_DEFAULT, &status);
    if (U_SUCCESS(status) && cmp == 0) return i;
  }
  return 0;
}

void StartupTimingLog(const std::u16string &Text) {
  TSwitch state = gTimingSwitch.load();
  if (state == TSwitch::Unknown) {
    state = FindParamExact(u"/STARTUP_TIMING_LOG") > 0 ? TSwitch::On : TSwitch::Off;
    gTimingSwitch = state;
  }
  if (state != TSwitch::On) return;
  long tid = static_cast<long>(syscall(SYS_gettid));
  WriteExLog(u"<debug " + Utf8ToUtf16(std::to_string(tid)) + u">", Text, nullptr);
}

void ResetStartupTimingSwitchForTest() { gTimingSwitch = TSwitch::Unknown; }
