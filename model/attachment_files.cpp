/*
 * Turns attachments into files on disk and hands them to other programs. ShellAction asks for
 * confirmation, writes a read-only copy with SaveTempW into the folder from AttachTempFolder, has
 * it checked when the options say so, and passes it to the print program or the shell opener; the
 * user may choose SaveW instead. SaveW settles the path, writes through SaveToFileW and runs the
 * check afterwards, since the checker takes a path. Both writers send the data through
 * WriteDataToFd and remove their partial file on failure. The last folder and the print program
 * are shared state under gFilesLock.
 */
#include "model/attachment_files.h"

#include "foundation/hook_tables.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/attach_protection.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/shell_exec.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/fd_write_stream.h"
#include "platform/utf.h"

extern char **environ;

namespace {

// LastDir and PrintProgram hand out bare references and take no lock, so their callers hold this
// one. It is not recursive: calling one of the public setters while holding it would block.
std::mutex gFilesLock;  // the last attachment folder and the print program

// Allocated once and never freed, so code that still runs while the process exits finds a live
// string.
std::u16string &LastDir() {
  static std::u16string *dir = new std::u16string();
  return *dir;
}

std::string &PrintProgram() {
  static std::string *program = new std::string("lp");
  return *program;
}

// Writes the attachment's decoded data through Fd; false when they did not all go.
bool WriteDataToFd(TAttach &A, int Fd) {
  // The callers close Fd themselves: they still need it for fchmod, and the result of close counts
  // for them.
  TFdWriteStream S(Fd, false);
  bool Ok = A.WriteToStream(S);
  // Flush stands first so that it runs even when WriteToStream returned false.
  return S.Flush() && Ok;
}

// A new file, never through a link: the descriptor, or -1 with errno.
int CreateExclusive(const std::string &Path) {
  // O_EXCL makes a taken name fail with EEXIST, also when it is a dangling link, and SaveTempW
  // reads that errno to try the next name.
  return ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string Os(const std::u16string &S) { return Utf16ToUtf8(S); }

// Cuts the name's stem so that the whole name stays well inside the system's
// limit of a name (the extension is kept when it is short).
std::u16string BoundedName(const std::u16string &Name) {
  // UTF-8 bytes count here, not characters, as the usual limit of 255 is one of bytes. The room
  // left takes the "(100)" that SaveTempW may add: 205 bytes.
  constexpr std::size_t kMaxBytes = 200;
  if (Utf16ToUtf8(Name).size() <= kMaxBytes) return Name;
  std::u16string Dir, Stem, Ext;
  SplitFileNameW(Name, Dir, Stem, Ext);
  if (Utf16ToUtf8(Ext).size() > 32) Ext.clear();
  std::u16string Cut = Stem;
  while (!Cut.empty() && Utf16ToUtf8(Cut + Ext).size() > kMaxBytes) Cut.pop_back();
  // No lone high surrogate at the end of the cut.
  if (!Cut.empty() && Cut.back() >= 0xD800 && Cut.back() < 0xDC00) Cut.pop_back();
  return Cut + Ext;
}

std::u16string Hex31(std::uint32_t V) {
  // Digits come lowest first and go in at the front: 0x2F gives "F", then "2F". The do loop also
  // runs once for 0, so the result is "0" and not empty.
  static const char16_t Digits[] = u"0123456789ABCDEF";
  std::u16string R;
  do {
    R.insert(R.begin(), Digits[V & 15]);
    V >>= 4;
  } while (V);
  return R;
}

// The account services' report of a check whose pending event was posted here.
bool DefaultReportAVResult(TUser *User, const std::u16string &Report, int Code, bool Show, HWND Owner) {
  return ReportAVResult(User, Report, Code, nullptr, Show, Owner);
}

// Runs the print program on File; 0 or a system error number.
std::uint32_t RunPrintProgram(const std::u16string &File) {
  std::string program;
  {
    // The name is copied and the lock released before the wait: ProcessMessages below may run a
    // handler that calls SetAttachPrintProgram on this same thread.
    std::lock_guard<std::mutex> guard(gFilesLock);
    program = PrintProgram();
  }
  std::string file = Os(File);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The "--" ends the options, so a file name that begins with "-" is still taken as a file.
  std::vector<char *> argv = {program.data(), const_cast<char *>("--"), file.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno, and there is no child to wait
  // for then.
  if (rc != 0) return static_cast<std::uint32_t>(rc);
  // The print system takes the file at once; a program still running after
  // the wait has it and is left to end (and be reaped) on its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A nonzero exit status or death by a signal has no system error number of its own; EIO stands
    // for both.
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
    // The child can no longer be waited for, as with ECHILD when SIGCHLD is ignored. Its status is
    // unknown, and the run counts as a success.
    if (r < 0 && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() >= deadline) {
      // pid is captured by value because this frame is gone when the program ends. Without the
      // waitpid the child would stay a zombie.
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return 0;
    }
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

PL_HOOK_TABLE(TAttachFileServices, AttachFileServices)

std::u16string LastAttachmentDir() {
  std::lock_guard<std::mutex> guard(gFilesLock);
  return LastDir();
}

void SetLastAttachmentDir(const std::u16string &Dir) {
  std::lock_guard<std::mutex> guard(gFilesLock);
  LastDir() = Dir;
}

void SetAttachPrintProgram(std::string Program) {
  std::lock_guard<std::mutex> guard(gFilesLock);
  PrintProgram() = std::move(Program);
}

std::uint32_t PrintAttachmentFile(const std::u16string &File) { return RunPrintProgram(File); }

std::u16string AttachTempFolder() {
  std::u16string Temp = GetTempDir();
  if (Temp.empty()) return std::u16string();
  std::u16string Dir = AddBackslash(Temp) + u"pellam";
  const std::string d = Os(Dir);
  // EEXIST is the normal case after the first call, but the name may then be anything. The lstat
  // below does not follow a link, so a link fails S_ISDIR.
  if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return std::u16string();
  struct stat st {};
  if (::lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::u16string();
  return Dir + u"/";
}

std::u16string SafeAttachmentFileName(const std::u16string &Name) {
  std::u16string R = Name;
  for (char16_t &C : R) {
    if (C < 32 || C == 127) {
      C = u'_';
      continue;
    }
    switch (C) {
      case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
        C = u'_';
        break;
      default: break;
    }
  }
  // These two pass the loop unchanged although they name folders; ".." becomes "__".
  if (R == u"." || R == u"..") R.assign(R.size(), u'_');
  return R;
}

bool AVCheckAttachmentFile(const std::u16string &AttachName, const std::u16string &Path, int EventId, TUser *User,
                           HWND Owner) {
  const bool verbose = User && TAccountSettings(*User).GetVerboseLog();
  auto postPending = [&] {
    PostLogEvent(User, nullptr, 4,
                 std::make_unique<TLogArgString>(0, AttachName, std::make_unique<TLogArgString>(0, Path, nullptr)),
                 EventId, 5);
  };
  // Verbose logs show every check; others only a check that found something.
  if (verbose) postPending();
  std::u16string Report;
  const int Code = AttachFileServices().AVCheckFile(Path, Report);
  // Without verbose logging, code 0 and kAVNoChecker post nothing here. For another code the event
  // goes out before the report below, so the name and path precede what the report logs.
  if (!verbose && Code != 0 && Code != kAVNoChecker) postPending();
  auto &Hook = AttachFileServices().ReportAVResult;
  return Hook ? Hook(User, Report, Code, true, Owner) : DefaultReportAVResult(User, Report, Code, true, Owner);
}

std::u16string TAttach::SaveTempW() {
  const std::u16string F = AttachTempFolder();
  if (F.empty()) return std::u16string();
  std::u16string Dir, Stem, Ext;
  std::u16string Name = GetFileNameW();
  // Only the last name of a path written with either separator.
  std::size_t Sep = Name.find_last_of(u"/\\");
  // This cut must come before SafeAttachmentFileName, which turns separators into "_":
  // "../../x.txt" has to give "x.txt", not ".._.._x.txt".
  if (Sep != std::u16string::npos) Name.erase(0, Sep + 1);
  Name = SafeAttachmentFileName(Name);
  if (Name.empty()) Name = u"FILE.DAT";
  Name = BoundedName(Name);
  SplitFileNameW(Name, Dir, Stem, Ext);

  std::u16string Path;
  int Fd = CreateExclusive(Os(F + Name));
  if (Fd >= 0) Path = F + Name;
  // A taken name leads to the numbers 1 to 100. Another error, such as a name the file system
  // rejects, skips to the random names below, which keep nothing but the extension.
  if (Fd < 0 && errno == EEXIST) {
    for (int i = 1; i <= 100 && Fd < 0; ++i) {
      std::u16string Candidate = F + FormatW(u"%s(%d)%s", {Stem, i, Ext});
      Fd = CreateExclusive(Os(Candidate));
      if (Fd >= 0) Path = Candidate;
      else if (errno != EEXIST) break;
    }
  }
  for (int i = 0; i < 11 && Fd < 0; ++i) {
    std::uint32_t R = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char *>(&R), sizeof R) != 1) break;
    std::u16string Candidate = F + Hex31(R & 0x7FFFFFFFu) + Ext;
    Fd = CreateExclusive(Os(Candidate));
    if (Fd >= 0) Path = Candidate;
  }
  if (Fd < 0) return std::u16string();

  bool Ok = false;
  try {
    Ok = WriteDataToFd(*this, Fd);
  } catch (...) {
    ::close(Fd);
    ::unlink(Os(Path).c_str());
    throw;
  }
  // A copy is never writable nor executable: the opening program reads it.
  if (Ok) Ok = ::fchmod(Fd, 0400) == 0;
  // close can report a write error that came late, so its failure removes the copy as well.
  if (::close(Fd) != 0) Ok = false;
  if (!Ok) {
    ::unlink(Os(Path).c_str());
    return std::u16string();
  }
  return Path;
}

// Throws EDosStreamError when the temporary file cannot be created, passes on what the writing
// throws, and returns false for later failures. Until the rename succeeds the target keeps its old
// content.
bool TAttach::SaveToFileW(const std::u16string &Path) {
  std::string Target = Os(ExpandFileNameW(Path));
  std::string Folder = Target.substr(0, Target.rfind('/') + 1);
  // The temporary file stands in the target's own folder because rename works just within one file
  // system. A Target without "/" gives npos + 1 = 0, hence an empty Folder.
  std::string Tmpl = Folder + ".pellam-save-XXXXXX";
  std::vector<char> Buf(Tmpl.begin(), Tmpl.end());
  Buf.push_back('\0');
  int Fd = ::mkostemp(Buf.data(), O_CLOEXEC);
  if (Fd < 0) {
    // Saved at once, since the calls that build the message may change errno.
    const std::uint32_t Err = static_cast<std::uint32_t>(errno);
    throw EDosStreamError(FormatW(GetLngString(262), {Path}) + u"\r\n\r\n" + GetWin32ErrorText(Err), -1, Path, Err);
  }
  const std::string Temp(Buf.data());
  bool Ok = false;
  try {
    Ok = WriteDataToFd(*this, Fd);
  } catch (...) {
    ::close(Fd);
    ::unlink(Temp.c_str());
    throw;
  }
  // The file keeps the rights of the one it replaces; a new one gets 0644.
  struct stat Old {};
  mode_t Mode = ::stat(Target.c_str(), &Old) == 0 && S_ISREG(Old.st_mode) ? (Old.st_mode & 0777) : 0644;
  // mkostemp creates the file with 0600, hence the fchmod. The fsync comes before the rename so
  // that the target's name does not pass to data still waiting to be written.
  if (Ok) Ok = ::fchmod(Fd, Mode) == 0 && ::fsync(Fd) == 0;
  if (::close(Fd) != 0) Ok = false;
  if (Ok) Ok = ::rename(Temp.c_str(), Target.c_str()) == 0;
  if (!Ok) ::unlink(Temp.c_str());
  return Ok;
}

void TAttach::DeleteTempFileW(const std::u16string &Path) {
  const std::u16string F = AttachTempFolder();
  if (F.empty() || Path.empty()) return;
  const std::string Root = CanonicalPath(F);
  const std::string P = Os(Path);
  struct stat st {};
  // Only a file itself (never a link) directly inside the folder.
  if (Root.empty() || ::lstat(P.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::size_t Slash = P.rfind('/');
  if (Slash == std::string::npos) return;
  // Both sides are made canonical, so a temporary folder reached through a link still matches. The
  // parent must equal Root: a file in a subfolder is left alone.
  const std::string Parent = CanonicalPath(Utf8ToUtf16(Slash == 0 ? std::string("/") : P.substr(0, Slash)));
  if (Parent != Root) return;
  ::unlink(P.c_str());
}

bool TAttach::SaveW(HWND AOwner, TUser *AUser, const std::u16string &AOptionalFileName) {
  std::u16string P = AOptionalFileName;
  if (P.empty()) {
    std::u16string Proposed = SafeAttachmentFileName(ExtractSafeFileName(GetFileNameW()));
    if (!AttachFileServices().SaveFileDialog(AOwner, GetLngString(12), LastAttachmentDir(), Proposed, P) ||
        P.empty())
      throw EAttachSaveCancel(u"");
    std::u16string Dir, Stem, Ext;
    SplitFileNameW(P, Dir, Stem, Ext);
    // Reached after a dialog choice; a path given by the caller does not change the remembered
    // folder.
    SetLastAttachmentDir(Dir);
  }
  if (!SaveToFileW(P)) return false;
  if (AttachFileServices().AVCheckBeforeSave() &&
      !AVCheckAttachmentFile(GetFileNameW(), P, kAVEventCheckSaved, AUser, AOwner)) {
    ::unlink(Os(P).c_str());
    return false;
  }
  return true;
}

void TAttach::ShellAction(const std::u16string &Verb, HWND AOwner, TUser *AUser) {
  switch (ConfirmOpenAttachment(GetFileNameW(), AOwner)) {
    case kOpenAttachOpen: break;
    case kOpenAttachSave:
      try {
        SaveW(AOwner, AUser, std::u16string());
      } catch (const EAttachSaveCancel &) {
        // The user cancelled the save.
      }
      return;
    default: return;
  }
  const std::u16string T = SaveTempW();
  if (T.empty()) return;
  if (AttachFileServices().AVCheckBeforeOpen() &&
      !AVCheckAttachmentFile(GetFileNameW(), T, kAVEventCheckOpened, AUser, AOwner)) {
    // DeleteTempFileW checks the path itself, so a T outside the temporary folder stays on disk.
    DeleteTempFileW(T);
    return;
  }
  std::uint32_t Error = 0;
  bool Ok;
  if (Verb == u"print") {
    Error = RunPrintProgram(T);
    Ok = Error == 0;
  } else {
    Ok = ShellExecuteOrAsk(AOwner, Verb, T, u"", SW_SHOWNORMAL, nullptr, 0, &Error);
  }
  // The copy stays in the folder after success and failure alike; a program that was started may
  // still have to read it.
  if (!Ok) ErrorBox(FormatW(GetLngString(262), {T}) + u"\r\n\r\n" + GetWin32ErrorText(Error), AOwner);
}
