/*
 * Runs an outside program over pipes, shows its messages, copies between streams and files, and
 * keeps pass phrases for a limited time. RunGnuPG turns a TPgpRun into a pipe request whose
 * callbacks work directly on the caller's streams. Both ShowPgpOutput functions build CR LF text
 * and pass it to one replaceable window function. The cache is a plain vector that Find prunes as
 * it searches, and Add calls Find first so that a key is not stored twice.
 */
#include "security/openpgp/pgp_ext_exe.h"

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/pipe_runner.h"
#include "platform/utf.h"

// ---- TpgpHostExtExe ----

std::string TpgpHostExtExe::GetExePath() {
  if (ExePathChecked) return FExePath;
  // Set before the search, so a failed search is remembered too and later calls return the empty
  // path at once.
  ExePathChecked = true;
  const std::string Name = ExeFileName();
  std::string Path = SearchExeOnPath(Name);
  // An overlong path counts as not found, which makes CheckAvail false.
  if (Path.size() > 4096) Path.clear();
  FExePath = Path;
  return FExePath;
}

// ---- running a program ----

namespace {

std::function<void(const char *, std::size_t)> SinkOf(TStream *S) {
  if (!S) return {};
  return [S](const char *p, std::size_t n) { S->Write(p, static_cast<std::int64_t>(n)); };
}

// The command line as the log shows it: arguments with blanks quoted.
std::string CommandLineText(const std::string &Program, const std::vector<std::string> &Args) {
  std::string R = Program;
  for (const std::string &A : Args) {
    R += ' ';
    // For display only: the run takes the argument vector, so these quotes never reach the
    // program.
    if (A.find_first_of(" \t\"") != std::string::npos)
      R += '"' + A + '"';
    else
      R += A;
  }
  return R;
}

}  // namespace

bool RunGnuPG(TForm *, const std::string &Program, const TPgpRun &Run, int &ExitCode) {
  // Stays -1 when the program could not be started, so it cannot be taken for a successful 0.
  ExitCode = -1;
  TPipeRunRequest Q;
  Q.Program = Program;
  Q.Args = Run.Args;
  Q.Env = Run.Env;
  if (Run.StdIn) {
    TStream *In = Run.StdIn;
    Q.StdIn = [In](char *b, std::size_t n) {
      const std::int64_t got = In->Read(b, static_cast<std::int64_t>(n));
      // A negative result cast to std::size_t would become a huge count, so an error is reported
      // as 0, like the end of the stream.
      return got > 0 ? static_cast<std::size_t>(got) : std::size_t(0);
    };
  }
  Q.PassPhrase = Run.PassPhrase;
  Q.WantStatus = Run.Status != nullptr;
  Q.Status = SinkOf(Run.Status);
  Q.StdErr = SinkOf(Run.StdErr);
  Q.StdOut = SinkOf(Run.StdOut);
  const bool LogIt = FindParamStartingWith(u"/LOG_PGP_COMMAND_LINE") > 0;
  TPipeRunResult R = RunWithPipes(Q);
  // Clears only the request's copy; the one in Run is const here and stays with the caller.
  WipeString(Q.PassPhrase);
  if (LogIt) WriteExLog(u"pgplog", Utf8ToUtf16(CommandLineText(Program, R.Args.empty() ? Run.Args : R.Args)));
  if (!R.Ran) {
    ErrorBox(Utf8ToUtf16(CommandLineText(Program, Run.Args)) + u"\r\n\r\n" +
             Utf8ToUtf16(std::strerror(R.Error ? R.Error : ENOENT)));
    return false;
  }
  // True says only that the program ran: a failure it reports itself shows in ExitCode.
  ExitCode = R.ExitCode;
  return true;
}

// ---- output windows ----

std::function<void(TForm *, const std::u16string &, const std::u16string &)> &PgpOutputWindow() {
  // Returned by reference, so assigning to the result replaces the window for both functions
  // below.
  static std::function<void(TForm *, const std::u16string &, const std::u16string &)> F =
      [](TForm *, const std::u16string &Title, const std::u16string &Text) {
        MessageBoxCaption(Text, MB_OK, 0, Title.empty() ? std::u16string(u"Execution Error") : Title);
      };
  return F;
}

void ShowPgpOutputA(TForm *AOwner, const std::u16string &Title, const std::string &Text) {
  std::u16string Out;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    // Runs after the cut at the line feed, so the CR of a CR LF pair becomes a trailing blank.
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed
    // and be blanked too.
    for (char &c : Line)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    Out += DecodeUtf8OrAnsi(Line) + u"\r\n";
    // For "a\nb" Start goes 0, 2, 4 and the loop ends; a final line feed adds no empty line.
    Start = End + 1;
  }
  PgpOutputWindow()(AOwner, Title, Out);
}

void ShowPgpOutputUtf8(TForm *AOwner, const std::u16string &Title, const std::vector<std::string> &Lines) {
  std::u16string Out;
  for (std::string L : Lines) {
    UnescapeBackslashHexA(L);  // a malformed escape leaves the line as it stands
    Out += DecodeUtf8OrAnsi(L) + u"\r\n";
  }
  PgpOutputWindow()(AOwner, Title, Out);
}

// ---- files ----

bool SaveRestToFile(TStream *Stream, const std::u16string &FileName) {
  try {
    const int Fd = ::open(Utf16ToUtf8(FileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (Fd < 0) return false;
    const std::int64_t Left = Stream->GetSize() - Stream->GetPosition();
    std::int64_t Done = 0;
    std::vector<char> Buf(64 * 1024);
    bool Ok = true;
    while (Done < Left && Ok) {
      const std::int64_t n = Stream->Read(Buf.data(), std::min<std::int64_t>(Left - Done, std::int64_t(Buf.size())));
      if (n <= 0) break;
      Ok = ::write(Fd, Buf.data(), static_cast<std::size_t>(n)) == n;
      Done += n;
    }
    ::close(Fd);
    // An empty rest gives an empty file and true. After a failure the partly written file stays on
    // disk.
    return Ok && Done == Left;
  } catch (const std::exception &E) {
    WriteExLog(u"pgptop", u"1", &E);
    return false;
  }
}

bool CopyFileToStream(TStream *Stream, const std::u16string &FileName) {
  try {
    const int Fd = ::open(Utf16ToUtf8(FileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    std::vector<char> Buf(64 * 1024);
    bool Ok = true;
    for (;;) {
      const ssize_t n = ::read(Fd, Buf.data(), Buf.size());
      // Zero is the normal end of the file; only a negative count is a failure. Bytes already
      // copied stay in Stream.
      if (n < 0) Ok = false;
      if (n <= 0) break;
      if (Stream->Write(Buf.data(), n) != n) {
        Ok = false;
        break;
      }
    }
    ::close(Fd);
    return Ok;
  } catch (const std::exception &E) {
    WriteExLog(u"pgptop", u"2", &E);
    return false;
  }
}

// ---- the pass-phrase cache ----

std::uint64_t SystemFileTimeNow() {
  using namespace std::chrono;
  const auto Since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // Moves the epoch from 1970 back to 1601: 11,644,473,600 seconds of 10,000,000 ticks each.
  return static_cast<std::uint64_t>(Since1970) + 116444736000000000ull;
}

namespace {

constexpr std::uint64_t kFileTimeMinute = 60ull * 10000000ull;

void WipeRecord(TPlainPasswordCacheRecord &R) {
  R.fTime = 0;
  WipeString(R.PlainPassword);
  WipeString(R.KeyId);
  WipeString(R.Email);
}

}  // namespace

TPlainPasswordCache::~TPlainPasswordCache() {
  for (auto &R : fList) WipeRecord(R);
}

std::uint64_t TPlainPasswordCache::NowTime() const { return Now ? Now() : SystemFileTimeNow(); }

bool TPlainPasswordCache::Find(const std::string &Key, std::string &Dest, std::size_t MaxLen, int Minutes,
                               std::string *KeyIdDest) {
  const std::uint64_t T = NowTime();
  // Walks backwards so that erasing entry i does not shift those still to be visited. The walk
  // stops at a match, so expired records before it remain and still count in Count.
  for (std::size_t i = fList.size(); i-- > 0;) {
    TPlainPasswordCacheRecord &R = fList[i];
    if (R.fTime < T) {
      // Must precede the erase, which releases the strings without clearing them.
      WipeRecord(R);
      fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (R.Email == Key) {
      Dest = R.PlainPassword.substr(0, MaxLen);
      if (KeyIdDest) *KeyIdDest = R.KeyId;
      // Counted from now, not from the old expiry: 5 minutes give T + 3,000,000,000. Zero or
      // negative Minutes give T itself, so the entry lasts only until the clock moves on.
      R.fTime = T + static_cast<std::uint64_t>(Minutes > 0 ? Minutes : 0) * kFileTimeMinute;
      return true;
    }
  }
  return false;
}

void TPlainPasswordCache::Add(const std::string &Key, std::string &PassPhrase, std::size_t MaxLen, int Minutes,
                              const std::string &KeyId) {
  // The stored pass phrase wins over the one passed in, and KeyId is ignored; to replace a live
  // entry, call Remove first.
  if (Find(Key, PassPhrase, MaxLen, Minutes)) return;
  TPlainPasswordCacheRecord R;
  R.fTime = NowTime() + static_cast<std::uint64_t>(Minutes > 0 ? Minutes : 0) * kFileTimeMinute;
  // The stored length is capped here regardless of MaxLen, which limits only what Find copies out.
  R.PlainPassword = PassPhrase.substr(0, 255);
  R.KeyId = KeyId;
  R.Email = Key;
  fList.push_back(std::move(R));
}

void TPlainPasswordCache::Remove(const std::string &Key) {
  for (std::size_t i = fList.size(); i-- > 0;)
    if (fList[i].Email == Key) {
      WipeRecord(fList[i]);
      fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
