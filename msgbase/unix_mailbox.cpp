#include "msgbase/unix_mailbox.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/report_except.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

namespace {

bool IsFromWord(std::string_view Rest) {
  if (Rest.size() < 5) return false;
  static constexpr char kFrom[] = "from ";
  for (int i = 0; i < 5; ++i) {
    char c = Rest[static_cast<std::size_t>(i)];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFrom[i]) return false;
  }
  return true;
}

// Reads a file line by line in blocks; each line comes without its LF (a CR
// before the LF is kept).
class TLineReader {
public:
  explicit TLineReader(int Fd) : fFd(Fd) {}
  // False at the end of the file.
  bool Next(std::string &Line) {
    Line.clear();
    for (;;) {
      if (fPos >= fLen) {
        if (fEof) return !Line.empty();
        const ssize_t n = ::read(fFd, fBuf, sizeof fBuf);
        if (n <= 0) {
          fEof = true;
          return !Line.empty();
        }
        fLen = static_cast<std::size_t>(n);
        fPos = 0;
      }
      const char *start = fBuf + fPos;
      const void *lf = memchr(start, '\n', fLen - fPos);
      if (lf) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char *>(lf) - start);
        Line.append(start, n);
        fPos += n + 1;
        return true;
      }
      Line.append(start, fLen - fPos);
      fPos = fLen;
      // A line longer than a whole message is cut: its message is skipped anyway.
      if (Line.size() > kMaxMboxMessageSize) return true;
    }
  }

private:
  int fFd;
  char fBuf[65536];
  std::size_t fPos = 0, fLen = 0;
  bool fEof = false;
};

}  // namespace

std::string QuoteMboxLine(std::string_view Line) {
  std::size_t i = 0;
  while (i < Line.size() && Line[i] == '>') ++i;
  if (IsFromWord(Line.substr(i))) return ">" + std::string(Line);
  return std::string(Line);
}

std::string UnquoteMboxLine(std::string_view Line) {
  std::size_t i = 0;
  while (i < Line.size() && Line[i] == '>') ++i;
  if (i > 0 && IsFromWord(Line.substr(i))) return std::string(Line.substr(1));
  return std::string(Line);
}

std::string MboxSeparatorLine(const std::string &Address, TDateTime When) {
  static constexpr char kDays[] = "SunMonTueWedThuFriSat";
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  TSystemTime st;
  if (!FileTimeToSystemTime(DateTimeToFileTime(When), st)) st = TSystemTime{1970, 1, 4, 1, 0, 0, 0, 0};
  const int dow = st.wDayOfWeek % 7;
  const int mo = st.wMonth >= 1 && st.wMonth <= 12 ? st.wMonth : 1;
  char buf[96];
  std::snprintf(buf, sizeof buf, " %.3s %.3s %2d %2.2d:%2.2d:%2.2d %4.4d\n", kDays + 3 * dow, kMonths + 3 * (mo - 1),
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wYear);
  return "From " + (Address.empty() ? std::string("MAILER-DAEMON") : Address) + buf;
}

bool ImportUnixMailboxToBase(TUnixMsgBase &Base, const std::u16string &FileName, std::int32_t &Count,
                             bool MarkRead) {
  Count = 0;
  const int fd = ::open(Utf16ToUtf8(FileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!Base.BeginWrite()) {
    ::close(fd);
    return false;
  }
  const std::uint32_t flags = MarkRead ? 2u : 0u;
  std::string message, line;
  bool inMessage = false, tooLong = false, lastEmpty = false;
  auto flush = [&] {
    if (!inMessage) return;
    // The empty line that ends a message in the mailbox belongs to the mailbox.
    if (lastEmpty && message.size() >= 2) message.resize(message.size() - 2);
    if (!tooLong) {
      TMemoryStream m(std::move(message));
      if (Base.StoreMsgExMemo(&m, {}, flags, 0, u"") >= 0) ++Count;
    } else {
      WriteExLog(u"MBase", u"ImportUnixMailbox: a message over the size limit was skipped");
    }
    message.clear();
    tooLong = false;
  };
  TLineReader reader(fd);
  try {
    while (reader.Next(line)) {
      if (line.compare(0, 5, "From ") == 0) {
        flush();
        inMessage = true;
        lastEmpty = false;
        continue;
      }
      if (!inMessage) continue;  // text before the first separator is no message
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lastEmpty = line.empty();
      if (tooLong) continue;
      message += UnquoteMboxLine(line);
      message += "\r\n";
      if (message.size() > kMaxMboxMessageSize) {
        tooLong = true;
        message.clear();
      }
    }
    flush();
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"ImportUnixMailbox", &e);
  }
  ::close(fd);
  const bool committed = Base.Commit();
  Base.EndWriteEx();
  if (!committed) Count = 0;
  return committed;
}

bool ImportUnixMailbox(TMailFolder *Folder, const std::u16string &FileName, std::int32_t &Count, bool MarkRead) {
  Count = 0;
  if (!Folder) return false;
  TUnixMsgBase base(Folder);
  return ImportUnixMailboxToBase(base, FileName, Count, MarkRead);
}
