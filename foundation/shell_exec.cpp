/*
 * Opens files and plays sounds by starting helper programs. ShellExecuteRaw checks the request,
 * starts the opener and waits a few seconds for its exit code, which becomes an error number;
 * ShellExecuteOrAsk adds the busy cursor, the fallback and the error box around it. Sounds use the
 * same Spawn but their own wait. Every child started is waited for, on a detached thread or in the
 * calling one, so none remains a zombie. The opener's name is shared state under gProgramLock.
 */
#include "foundation/shell_exec.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/sys_errors.h"
#include "platform/utf.h"

extern char **environ;

namespace {

std::mutex gProgramLock;
// The string is never deleted, so it stays valid for threads that still run while statics are
// destroyed at exit.
std::string &OpenProgram() {
  static std::string *program = new std::string("xdg-open");
  return *program;
}

// How long an open waits to learn whether the opener failed; an opener that
// is still running then has handed the file to a program.
constexpr std::uint32_t kOpenerVerdictMs = 5000;

// Shared by the waiting thread and the caller through a shared_ptr. Whichever finishes last frees
// it, so a caller that gives up early leaves the thread valid memory.
struct TChildState {
  std::mutex Lock;
  bool Done = false;
  int Status = 0;
};

// Starts Program with Args in Directory, stdin/stdout/stderr on /dev/null and
// no other descriptor inherited. Answers 0 or an errno value.
int Spawn(const std::string &Program, const std::vector<std::string> &Args, const std::string &Directory, pid_t &Pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // File actions run in the order they were added: 0 to 2 are reopened first, then everything from
  // 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Changes directory in the child only, so a relative file name is resolved against Directory
  // there while this process stays where it is.
  if (!Directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, Directory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches the child from our terminal, so a Ctrl+C there does not end the
  // opened program.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<char *> argv;
  // The array borrows its pointers from Program and Args, which outlive the call. The casts only
  // satisfy the C signature, and the null pointer must come last.
  argv.push_back(const_cast<char *>(Program.c_str()));
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawnp(&Pid, Program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Waits a bounded time for the child (dispatching messages on the main
// thread); the child is reaped in the background whatever happens.
bool WaitForChild(pid_t Pid, std::uint32_t TimeoutMs, int &Status) {
  auto state = std::make_shared<TChildState>();
  std::thread([Pid, state] {
    int status = 0;
    // A signal can interrupt waitpid before the child ends; only that case is retried.
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      state->Done = true;
      state->Status = status;
    }
    // Comes after Done is set and the lock released, so a woken loop that tests the condition
    // finds it true.
    WakeMessageLoop();
  }).detach();
  bool done = DispatchingWait(
      [&] {
        std::lock_guard<std::mutex> guard(state->Lock);
        return state->Done;
      },
      TimeoutMs);
  // On a timeout Status is left alone, and the detached thread goes on waiting for the child.
  if (!done) return false;
  std::lock_guard<std::mutex> guard(state->Lock);
  Status = state->Status;
  return true;
}

// The opener's exit code as an error number.
std::uint32_t OpenerError(int Status) {
  // A child ended by a signal has no exit code to translate.
  if (!WIFEXITED(Status)) return ERROR_NO_ASSOCIATION;
  switch (WEXITSTATUS(Status)) {
    case 0: return 0;
    case 1: return EINVAL;  // the opener did not understand its arguments
    case 2: return ENOENT;  // the file does not exist
    default: return ERROR_NO_ASSOCIATION;  // no tool or no program for the file
  }
}

// Searches PATH from left to right for an executable aplay and answers an empty string when there
// is none. With "/usr/bin:/bin" it tries "/usr/bin/aplay", then "/bin/aplay". Empty entries, such
// as one after a trailing colon, are skipped.
std::string PlayerProgram() {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/aplay";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Shows the busy cursor for the life of the object. Holding the presenter ensures the one that
// switched it on also switches it off, on every way out of the scope.
class TBusyCursor {
public:
  TBusyCursor() : fPresenter(GetMessageBoxPresenter()) { fPresenter->SetBusyCursor(true); }
  ~TBusyCursor() { fPresenter->SetBusyCursor(false); }

private:
  std::shared_ptr<TMessageBoxPresenter> fPresenter;
};

}  // namespace

void SetShellOpenProgram(std::string Program) {
  std::lock_guard<std::mutex> guard(gProgramLock);
  OpenProgram() = std::move(Program);
}

bool ShellExecuteRaw(HWND, const std::u16string &Verb, const std::u16string &File, const std::u16string &Parameters,
                     const std::u16string &Directory, int, std::uint32_t &Error, std::uint32_t) {
  Error = 0;
  if (!(Verb.empty() || Verb == u"open" || Verb == u"explore")) {
    Error = ERROR_NO_ASSOCIATION;
    return false;
  }
  // The opener is given one file and nothing else, so parameters are refused, not dropped. The
  // check for an empty name also protects the look at target[0].
  if (!Parameters.empty() || File.empty()) {
    Error = EINVAL;
    return false;
  }
  std::string target = Utf16ToUtf8(File);
  // A name that begins with "-" would read as an option of the opener.
  if (target[0] == '-') target = "./" + target;

  std::string program;
  {
    // Copies the name under the lock and lets go before the wait, so SetShellOpenProgram is not
    // held up for up to five seconds.
    std::lock_guard<std::mutex> guard(gProgramLock);
    program = OpenProgram();
  }
  pid_t pid = 0;
  int rc = Spawn(program, {target}, Utf16ToUtf8(Directory), pid);
  if (rc != 0) {
    // ENOENT here comes from starting the opener, not from its verdict on the file. Mapping it to
    // "no association" lets ShellExecuteOrAsk offer its fallback, whereas a missing file reported
    // by exit code 2 stays ENOENT.
    Error = rc == ENOENT ? ERROR_NO_ASSOCIATION : static_cast<std::uint32_t>(rc);
    return false;
  }
  int status = 0;
  if (!WaitForChild(pid, kOpenerVerdictMs, status)) return true;  // still showing the file
  Error = OpenerError(status);
  return Error == 0;
}

bool ShellExecuteOrAsk(HWND Owner, const std::u16string &Verb, const std::u16string &File,
                       const std::u16string &Parameters, int ShowCmd, const TShellFallback &Fallback,
                       std::uint32_t Mask, std::uint32_t *Error) {
  TBusyCursor busy;
  std::u16string temp = GetTempDir();
  std::uint32_t error = 0;
  bool ok = ShellExecuteRaw(Owner, Verb, File, Parameters, temp, ShowCmd, error, Mask);
  // Only a missing association under the verb "open" leads to the fallback; other errors, such as
  // a missing file, go straight to the report.
  if (!ok && error == ERROR_NO_ASSOCIATION && Verb == u"open") {
    // A fallback that answers true has dealt with the file, so the error is cleared. Without one,
    // or when it declines, the request is tried again with an empty verb, and that result counts.
    if (Fallback && Fallback(Owner, File)) {
      ok = true;
      error = 0;
    } else {
      ok = ShellExecuteRaw(Owner, u"", File, Parameters, temp, ShowCmd, error, Mask);
    }
  }
  // A caller that passes Error does its own reporting and sees no box.
  if (Error) {
    *Error = ok ? 0 : error;
  } else if (!ok) {
    ErrorBox(u"\"" + File + u"\" - " + GetWin32ErrorText(error), Owner);
  }
  return ok;
}

bool ShellOpenW(HWND Owner, const std::u16string &File) {
  return ShellExecuteOrAsk(Owner, u"open", File, u"", SW_SHOWNORMAL, nullptr, SEE_MASK_FLAG_NO_UI, nullptr);
}

bool ShellOpen(HWND Owner, const std::u16string &File) { return ShellOpenW(Owner, File); }

bool PlaySoundDyn(const std::u16string &Sound, std::uint32_t Flags) {
  // The result is kept for the life of the process, so a player installed later, or a changed
  // PATH, is not noticed.
  static const std::string player = PlayerProgram();  // looked up once
  if (player.empty() || Sound.empty()) return false;
  std::string file = Utf16ToUtf8(Sound);
  struct stat st {};
  // Sound must name an existing regular file; a directory or a mere sound name answers false
  // before anything is started.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (file[0] == '-') file = "./" + file;
  pid_t pid = 0;
  if (Spawn(player, {"-q", file}, std::string(), pid) != 0) return false;
  auto reap = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  // With SND_ASYNC a detached thread collects the child and the call returns at once; otherwise it
  // blocks until the player ends. True means the player was started, since its exit code is not
  // examined.
  if (Flags & SND_ASYNC) std::thread(reap).detach();
  else reap();
  return true;
}

void PlayBeep(int) { GetMessageBoxPresenter()->Beep(); }
