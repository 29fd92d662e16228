/*
 * Converts between Unix mbox text and a message base: it quotes and unquotes body lines, writes
 * and recognises separator lines, and imports a whole mailbox. On import, lines come from a block
 * reader, a separator test cuts them into messages, and each message is stored between BeginWrite
 * and EndWriteEx. The separator test and the date getter share one date parser, so a line can be
 * accepted for its date alone. Small parsers for words, numbers, months and times feed that date
 * parser.
 */
#include "msgbase/unix_mailbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>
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
        // A last line without an LF is still returned once; the next call clears Line, finds fEof
        // set and returns false.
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
        // Steps over the LF too. If it was the last byte of the block, fPos equals fLen and the
        // next call reads a new block.
        fPos += n + 1;
        return true;
      }
      // The line goes on in the next block, so the part is kept and the loop reads more; a line
      // may span several blocks.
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

// Adds one '>' before "From ", in any case, even when '>' signs already stand there: "From x"
// becomes ">From x" and ">From x" becomes ">>From x". Quoting the already quoted form is what lets
// UnquoteMboxLine restore the line exactly.
std::string QuoteMboxLine(std::string_view Line) {
  std::size_t i = 0;
  while (i < Line.size() && Line[i] == '>') ++i;
  if (IsFromWord(Line.substr(i))) return ">" + std::string(Line);
  return std::string(Line);
}

std::string UnquoteMboxLine(std::string_view Line) {
  std::size_t i = 0;
  while (i < Line.size() && Line[i] == '>') ++i;
  // Takes off just one '>'. A bare "From " line has i == 0 and stays as it is, as does a '>' quote
  // before other text.
  if (i > 0 && IsFromWord(Line.substr(i))) return std::string(Line.substr(1));
  return std::string(Line);
}

std::string MboxSeparatorLine(const std::string &Address, TDateTime When) {
  static constexpr char kDays[] = "SunMonTueWedThuFriSat";
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  TSystemTime st;
  // A date that can't be converted becomes Thursday, 1 January 1970, so the separator still has a
  // complete date.
  if (!FileTimeToSystemTime(DateTimeToFileTime(When), st)) st = TSystemTime{1970, 1, 4, 1, 0, 0, 0, 0};
  const int dow = st.wDayOfWeek % 7;
  const int mo = st.wMonth >= 1 && st.wMonth <= 12 ? st.wMonth : 1;
  char buf[96];
  // The names are cut from the packed strings by offset: month 3 starts at 3 * (3 - 1) = 6, which
  // gives "Mar". This is why day and month are forced into range first.
  std::snprintf(buf, sizeof buf, " %.3s %.3s %2d %2.2d:%2.2d:%2.2d %4.4d\n", kDays + 3 * dow, kMonths + 3 * (mo - 1),
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wYear);
  return "From " + (Address.empty() ? std::string("MAILER-DAEMON") : Address) + buf;
}

namespace {

bool StartsFromNoCase(std::string_view L) {
  static const char from[] = "from ";
  if (L.size() < 5) return false;
  for (int i = 0; i < 5; ++i)
    if (std::tolower(static_cast<unsigned char>(L[static_cast<std::size_t>(i)])) != from[i]) return false;
  return true;
}

std::vector<std::string_view> Words(std::string_view S) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < S.size()) {
    while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < S.size() && S[i] != ' ' && S[i] != '\t') ++i;
    if (i > start) out.push_back(S.substr(start, i - start));
  }
  return out;
}

bool Number(std::string_view W, int &V) {
  // At most four digits keeps V at 9999 or less, so the sum can't overflow.
  if (W.empty() || W.size() > 4) return false;
  V = 0;
  for (const char c : W) {
    if (c < '0' || c > '9') return false;
    V = V * 10 + (c - '0');
  }
  return true;
}

int MonthOf(std::string_view W) {
  static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  if (W.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && std::tolower(static_cast<unsigned char>(W[static_cast<std::size_t>(i)])) == months[m][i];
    if (same) return m + 1;
  }
  return 0;
}

// "hh:mm:ss" (or "hh:mm").
bool TimeOf(std::string_view W, int &H, int &M, int &Sec) {
  const std::size_t a = W.find(':');
  if (a == std::string_view::npos) return false;
  const std::size_t b = W.find(':', a + 1);
  Sec = 0;
  // Without a second colon Sec stays 0. Second 60 is let through as a leap second. The outputs may
  // be changed even when the result is false.
  return Number(W.substr(0, a), H) &&
         Number(W.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1), M) &&
         (b == std::string_view::npos || Number(W.substr(b + 1), Sec)) && H < 24 && M < 60 && Sec < 61;
}

// The date of the words after the address: a month name, the day, the time
// and a four-digit year in the order the separator writers use.
bool ReadUMboxDate(std::string_view Line, TDateTime &When) {
  const std::vector<std::string_view> w = Words(Line);
  if (w.size() < 2) return false;
  int month = 0, day = 0, year = 0, h = 0, m = 0, sec = 0;
  bool haveTime = false, haveDay = false, haveYear = false;
  // Starts after "From" and the address. In "From a@b Tue Mar 5 10:20:30 2024", "Tue" matches
  // nothing, "Mar" gives month 3, "5" the day and "2024" the year. Four digits mean a year, one or
  // two a day, and the first match of each kind wins.
  for (std::size_t i = 2; i < w.size(); ++i) {
    std::string_view word = w[i];
    while (!word.empty() && (word.back() == ',' || word.back() == '\r' || word.back() == '\n')) word.remove_suffix(1);
    int n = 0;
    // Nine letters is the length of "September", the longest month name; MonthOf itself compares
    // just the first three.
    if (!month && word.size() <= 9 && MonthOf(word)) {
      month = MonthOf(word);
    } else if (!haveTime && TimeOf(word, h, m, sec)) {
      haveTime = true;
    } else if (Number(word, n)) {
      if (word.size() == 4 && !haveYear) {
        year = n;
        haveYear = true;
      } else if (word.size() <= 2 && !haveDay) {
        day = n;
        haveDay = true;
      }
    }
  }
  if (!(month && haveDay && haveYear && haveTime)) return false;
  TDateTime d = 0, t = 0;
  // Second 60 is encoded as 59. When is written only after both encodings succeed.
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(h, m, sec == 60 ? 59 : sec, 0, t)) return false;
  When = d + t;
  return true;
}

}  // namespace

// Accepts three forms after "From ": the empty sender "<>", a word with exactly one '@' followed
// by more than 10 characters, or a line with a full date. The last covers senders without '@',
// such as MAILER-DAEMON. "From here on" meets none of them and stays body text.
bool IsUMboxSeparator(std::string_view Line) {
  if (Line.size() <= 5 || !StartsFromNoCase(Line)) return false;
  std::string_view rest = Line.substr(5);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.rfind("<>", 0) == 0) return true;
  const std::size_t end = rest.find_first_of(" \t");
  const std::string_view word = rest.substr(0, end);
  const std::size_t ats = static_cast<std::size_t>(std::count(word.begin(), word.end(), '@'));
  if (ats == 1 && end != std::string_view::npos) {
    std::string_view after = rest.substr(end);
    while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
    if (after.size() > 10) return true;
  }
  TDateTime when = 0;
  return ReadUMboxDate(Line, when);
}

// Returns 0 when no full date can be read, which also happens for accepted separators such as
// "From <>".
TDateTime GetUMboxDate(std::string_view Line) {
  TDateTime when = 0;
  return ReadUMboxDate(Line, when) ? when : 0;
}

bool ImportUnixMailboxToBase(TUnixMsgBase &Base, const std::u16string &FileName, std::int32_t &Count,
                             bool MarkRead, std::int32_t *Found) {
  Count = 0;
  if (Found) *Found = 0;
  const int fd = ::open(Utf16ToUtf8(FileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The file is opened first, so an unreadable path never starts a write.
  if (!Base.BeginWrite()) {
    ::close(fd);
    return false;
  }
  const std::uint32_t flags = MarkRead ? 2u : 0u;
  std::string message, line;
  bool inMessage = false, tooLong = false, lastEmpty = false;
  // Ends the current message, at the next separator or at the end of input. Found counts oversized
  // messages too, Count just the stored ones. The size test on the trailing line break matters
  // because an oversized message has an already emptied buffer.
  auto flush = [&] {
    if (!inMessage) return;
    // The empty line that ends a message in the mailbox belongs to the mailbox.
    if (lastEmpty && message.size() >= 2) message.resize(message.size() - 2);
    if (Found) ++*Found;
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
      // The reader keeps the CR, so it's dropped here; otherwise an empty CRLF line wouldn't count
      // as empty, and adding "\r\n" below would double it.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (IsUMboxSeparator(line)) {
        flush();
        inMessage = true;
        lastEmpty = false;
        continue;
      }
      if (!inMessage) continue;  // text before the first separator is no message
      lastEmpty = line.empty();
      // The rest of an oversized message is dropped, but its lines still pass the separator test
      // above, so the next message is found.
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
  // Reached after a caught exception as well, so messages stored before it are still offered to
  // Commit and the write is always ended. If Commit fails, Count returns to 0 while Found keeps
  // its value.
  const bool committed = Base.Commit();
  Base.EndWriteEx();
  if (!committed) Count = 0;
  return committed;
}

bool ImportUnixMailbox(TMailFolder *Folder, const std::u16string &FileName, std::int32_t &Count, bool MarkRead,
                       std::int32_t *Found) {
  // Both outputs are set before the folder test, so they're defined even when a null Folder
  // returns false.
  Count = 0;
  if (Found) *Found = 0;
  if (!Folder) return false;
  TUnixMsgBase base(Folder);
  return ImportUnixMailboxToBase(base, FileName, Count, MarkRead, Found);
}

std::u16string UnfinishedImportText(const std::u16string &FolderName, std::size_t Missing, std::size_t Total) {
  return u"The import into \"" + FolderName + u"\" could not finish: " + Utf8ToUtf16(std::to_string(Missing)) +
         u" of " + Utf8ToUtf16(std::to_string(Total)) + u" messages were not imported; their source files are kept.";
}
