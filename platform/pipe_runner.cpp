/*
 * Starts a program with posix_spawn and then serves its pipes from one poll loop on the calling
 * thread until each of them is closed, after which it collects the exit status. The child's pipe
 * ends are first moved to high descriptor numbers, so that the spawn's file actions can lay them
 * out from 0 upwards without gaps. The parent must drop its copies of those ends before the loop,
 * because end of file is what finishes it. The callbacks of the request run inside the loop, so a
 * slow one holds up the other pipes as well.
 */
#include "platform/pipe_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Resetting to -1 makes a second call on the same variable harmless, so CloseAll can run at any
// stage; the poll loop also reads -1 as "this stream is finished".
void CloseFd(int &Fd) {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

// A descriptor moved above the numbers the child's descriptors take, so
// that the dup2 steps of the spawn never overwrite a source still needed.
int MoveHigh(int &Fd) {
  const int High = ::fcntl(Fd, F_DUPFD_CLOEXEC, 10);
  CloseFd(Fd);
  Fd = High;
  return High;
}

// The flag belongs to this end of the pipe alone; the child's end is a separate open description
// and keeps blocking as programs expect.
void SetNonBlocking(int Fd) { ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK); }

// Larger pipes mean fewer switches between the program and this process
// when much data flows; a refusal (the system's limit) keeps the default.
void WidenPipe(int Fd) { ::fcntl(Fd, F_SETPIPE_SZ, 1 << 20); }

std::string NameOf(const std::string &Entry) { return Entry.substr(0, Entry.find('=')); }

// The inherited environment with Env's entries in place of those of the same name.
std::vector<std::string> MakeEnvironment(const std::vector<std::string> &Env) {
  std::vector<std::string> R;
  for (char **e = environ; e && *e; ++e) {
    const std::string Entry = *e;
    bool Replaced = false;
    for (const std::string &New : Env)
      if (NameOf(New) == NameOf(Entry)) Replaced = true;
    if (!Replaced) R.push_back(Entry);
  }
  for (const std::string &New : Env) R.push_back(New);
  return R;
}

bool IsExecutableFile(const std::string &Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

// SIGPIPE stays blocked in this thread while the runner writes to a program
// that may have gone; a signal raised meanwhile is taken off afterwards.
class TSigPipeBlock {
public:
  TSigPipeBlock() {
    sigemptyset(&fSet);
    sigaddset(&fSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &fSet, &fOld);
  }
  ~TSigPipeBlock() {
    sigset_t Pending;
    sigpending(&Pending);
    // A SIGPIPE left pending would end the process once the old mask returns, so it is consumed
    // first. If the caller already had it blocked, it stays pending for the caller.
    if (sigismember(&Pending, SIGPIPE) && !sigismember(&fOld, SIGPIPE)) {
      const timespec Zero{0, 0};
      sigtimedwait(&fSet, nullptr, &Zero);
    }
    pthread_sigmask(SIG_SETMASK, &fOld, nullptr);
  }

private:
  sigset_t fSet, fOld;
};

}  // namespace

std::string SearchExeOnPath(const std::string &Name) {
  if (Name.empty()) return {};
  if (Name.find('/') != std::string::npos) return IsExecutableFile(Name) ? Name : std::string();
  const char *Path = std::getenv("PATH");
  const std::string P = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t Start = 0;
  // With "/usr/bin:/bin" (13 characters) Start goes 0, 9, 14 and the loop stops; the last entry
  // needs no colon after it.
  while (Start <= P.size()) {
    std::size_t End = P.find(':', Start);
    if (End == std::string::npos) End = P.size();
    std::string Dir = P.substr(Start, End - Start);
    // An empty entry stands for the current folder, which is not searched:
    // a program must not be picked up from wherever the program was started.
    if (!Dir.empty() && Dir[0] == '/') {
      if (Dir.back() != '/') Dir.push_back('/');
      if (IsExecutableFile(Dir + Name)) return Dir + Name;
    }
    Start = End + 1;
  }
  return {};
}

bool SplitCommandLine(const std::string &Line, std::vector<std::string> &Args) {
  Args.clear();
  std::string Cur;
  // Tells an empty quoted word from no word at all: '' sets it without adding a character, so an
  // empty argument is still pushed.
  bool InWord = false;
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (InWord) Args.push_back(Cur);
      Cur.clear();
      InWord = false;
    } else if (c == '\'') {
      InWord = true;
      const std::size_t End = Line.find('\'', i + 1);
      if (End == std::string::npos) return false;
      Cur += Line.substr(i + 1, End - i - 1);
      // Leaves i on the closing quote, which the loop's own step then passes. The word stays open,
      // so a'b c'd gives the single argument ab cd.
      i = End;
    } else if (c == '"') {
      InWord = true;
      ++i;
      for (;; ++i) {
        if (i >= Line.size()) return false;
        if (Line[i] == '"') break;
        // Before any other character the backslash itself is kept and the next character follows
        // on the next turn.
        if (Line[i] == '\\' && i + 1 < Line.size() && std::strchr("\\\"$`", Line[i + 1])) ++i;
        Cur += Line[i];
      }
    } else if (c == '\\') {
      InWord = true;
      if (i + 1 < Line.size()) Cur += Line[++i];
    } else {
      InWord = true;
      Cur += c;
    }
  }
  if (InWord) Args.push_back(Cur);
  return true;
}

TPipeRunResult RunWithPipes(const TPipeRunRequest &Request) {
  TPipeRunResult R;
  // in[0] child's stdin, out[1] and err[1] child's stdout and stderr,
  // pass[0] the child's pass-phrase end, status[1] the child's status end.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, pass[2] = {-1, -1}, status[2] = {-1, -1};
  auto CloseAll = [&] {
    for (int *p : {in, out, err, pass, status}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  const bool WantPass = !Request.PassPhrase.empty();
  bool Ok = ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0;
  if (Ok && WantPass) Ok = ::pipe2(pass, O_CLOEXEC) == 0;
  if (Ok && Request.WantStatus) Ok = ::pipe2(status, O_CLOEXEC) == 0;
  if (Ok) Ok = MoveHigh(in[0]) >= 0 && MoveHigh(out[1]) >= 0 && MoveHigh(err[1]) >= 0;
  if (Ok && WantPass) Ok = MoveHigh(pass[0]) >= 0;
  if (Ok && Request.WantStatus) Ok = MoveHigh(status[1]) >= 0;
  if (!Ok) {
    // Taken before CloseAll, whose close calls may change errno.
    R.Error = errno;
    CloseAll();
    return R;
  }
  TSigPipeBlock NoSigPipe;
  if (WantPass) {
    // A pass phrase is far smaller than a pipe's buffer: written whole now.
    const std::string &P = Request.PassPhrase;
    std::size_t Done = 0;
    while (Done < P.size()) {
      const ssize_t n = ::write(pass[1], P.data() + Done, P.size() - Done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        R.Error = errno;
        CloseAll();
        return R;
      }
      Done += static_cast<std::size_t>(n);
    }
    // Without this close the program would read the phrase and then wait for an end of file that
    // never comes.
    CloseFd(pass[1]);
  }
  // The numbers are handed out without a gap, so the status pipe takes 3 when there is no pass
  // phrase, and one close-from step can shut everything above the last one.
  const int PassFd = 3, StatusFd = WantPass ? 4 : 3;
  const std::string PassText = std::to_string(PassFd), StatusText = std::to_string(StatusFd);
  for (const std::string &A : Request.Args) {
    std::string S;
    for (char c : A) {
      if (c == kPassPhraseFdPlaceholder && WantPass)
        S += PassText;
      else if (c == kStatusFdPlaceholder && Request.WantStatus)
        S += StatusText;
      else
        S += c;
    }
    R.Args.push_back(S);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Each dup2 also clears close-on-exec on its target number, which is why just these copies
  // survive into the program.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (WantPass) posix_spawn_file_actions_adddup2(&fa, pass[0], PassFd);
  if (Request.WantStatus) posix_spawn_file_actions_adddup2(&fa, status[1], StatusFd);
  // Whatever else is open in this process (without close-on-exec) stays here.
  posix_spawn_file_actions_addclosefrom_np(&fa, (WantPass ? 1 : 0) + (Request.WantStatus ? 1 : 0) + 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  // The child would otherwise inherit the SIGPIPE block set above, and an ignored SIGPIPE would
  // also outlive the exec; both are reset so that it meets a closed pipe in the usual way.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(Request.Program.c_str()));
  // These pointers lead into the strings of R.Args, which must not change until the spawn has
  // returned.
  for (std::string &A : R.Args) argv.push_back(A.data());
  argv.push_back(nullptr);
  std::vector<std::string> EnvText = MakeEnvironment(Request.Env);
  std::vector<char *> envp;
  for (std::string &E : EnvText) envp.push_back(E.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const std::string Path = SearchExeOnPath(Request.Program);
  // posix_spawn returns its error number instead of setting errno, so ENOENT for a program not
  // found fits the same variable.
  const int rc = Path.empty() ? ENOENT : posix_spawn(&pid, Path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // If the parent kept the write ends, its reads would never see end of file; if it kept in[0],
  // writing to a program that has gone would not fail with EPIPE.
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(pass[0]);
  CloseFd(status[1]);
  if (rc != 0) {
    R.Error = rc;
    CloseAll();
    return R;
  }

  WidenPipe(in[1]);
  WidenPipe(out[0]);
  // A blocking write of a large chunk could wait for a program that is itself waiting for its
  // output to be read.
  SetNonBlocking(in[1]);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);
  if (status[0] >= 0) SetNonBlocking(status[0]);
  if (!Request.StdIn) CloseFd(in[1]);
  std::vector<char> InBuf(1 << 20), ReadBuf(1 << 20);
  std::size_t InLen = 0, InPos = 0;
  // Sinks and Readers share the index k. Readers holds pointers so that closing through it marks
  // the original descriptor as -1.
  const std::function<void(const char *, std::size_t)> *Sinks[3] = {&Request.StdOut, &Request.StdErr,
                                                                    &Request.Status};
  int *Readers[3] = {&out[0], &err[0], &status[0]};
  for (;;) {
    // New input is fetched just when the last chunk is fully written, as a write may take only
    // part of it. A return of 0 closes the pipe, which is the program's end of input.
    if (in[1] >= 0 && InPos == InLen) {
      InLen = Request.StdIn(InBuf.data(), InBuf.size());
      InPos = 0;
      if (InLen == 0) CloseFd(in[1]);
    }
    pollfd fds[4];
    // Gives the stream behind each poll slot, since closed streams leave no gap: with standard
    // error finished and the other three open, Map starts 0, 2, 3.
    int Map[4];
    nfds_t n = 0;
    for (int k = 0; k < 3; ++k)
      if (*Readers[k] >= 0) {
        fds[n] = {*Readers[k], POLLIN, 0};
        Map[n++] = k;
      }
    if (in[1] >= 0) {
      fds[n] = {in[1], POLLOUT, 0};
      Map[n++] = 3;
    }
    if (n == 0) break;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // Hang-ups and errors are reported here too, though not asked for; the read or write that
      // follows then finds the end and closes the descriptor.
      if (!fds[i].revents) continue;
      const int k = Map[i];
      if (k == 3) {
        const ssize_t w = ::write(in[1], InBuf.data() + InPos, InLen - InPos);
        if (w > 0)
          InPos += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
          CloseFd(in[1]);  // the program stopped reading; the rest is not wanted
        continue;
      }
      const ssize_t got = ::read(*Readers[k], ReadBuf.data(), ReadBuf.size());
      if (got > 0) {
        // Without a sink the data is still read off, so the program does not block on a full pipe.
        if (*Sinks[k]) (*Sinks[k])(ReadBuf.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseFd(*Readers[k]);
      }
    }
  }
  // Comes before waitpid so that, if poll failed, a program still using its pipes meets closed
  // ends and does not block on them while this process waits.
  CloseAll();
  int st = 0;
  pid_t w;
  do w = ::waitpid(pid, &st, 0);
  while (w < 0 && errno == EINTR);
  if (w == pid) {
    R.Ran = true;
    // A program killed by signal 9 gives 137, as a shell would report it.
    R.ExitCode = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
  } else {
    R.Error = errno;
  }
  return R;
}
