#include "platform/process.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <spawn.h>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace {
std::vector<std::string> &Arguments() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

std::string GetProgramFileName() {
  char buffer[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string GetProgramDir() {
  std::string path = GetProgramFileName();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

void SetProcessArguments(const std::vector<std::string> &args) { Arguments() = args; }
const std::vector<std::string> &GetProcessArguments() { return Arguments(); }

void TerminateProcessNow(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}

void TuneLargeBlockReuse() {
  // Blocks up to 8 MB come from the heap; the top of the heap, and of each
  // thread's arena, is given back once 8 MB lie free there. A freed block of
  // a few megabytes stays for reuse, while a task thread that held tens of
  // megabytes for a while (a big list or index made on it) does not keep
  // them mapped after it is done.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void GiveBackFreeHeap() { malloc_trim(0); }

void InstallTerminationHandler(std::function<void()> onTerminate) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onTerminate = std::move(onTerminate)]() {
    int signal = 0;
    if (sigwait(&set, &signal) == 0 && onTerminate) onTerminate();
    // Later signals of the same kinds stay blocked: the shutdown in progress
    // is not interrupted by a second request.
  }).detach();
}

bool SpawnProcess(const std::string &path, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the termination signals unblocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

long StartChildProcess(const std::vector<std::string> &Argv, bool Detached) {
  if (Argv.empty() || Argv.front().empty()) return -1;
  std::vector<char *> argv;
  for (const auto &a : Argv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (Detached) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (Detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<long>(pid) : -1;
}

int WaitForChildProcess(long Pid) {
  if (Pid <= 0) return -1;
  int status = 0;
  pid_t got = 0;
  do {
    got = waitpid(static_cast<pid_t>(Pid), &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<pid_t>(Pid)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReapChildProcess(long Pid) {
  if (Pid <= 0) return;
  // The thread only sleeps in waitpid; it ends with the child.
  std::thread([Pid] { WaitForChildProcess(Pid); }).detach();
}

int SignalInheritedEvent(long handle) {
  if (handle <= 2 || handle > INT32_MAX) return EBADF;
  int fd = static_cast<int>(handle);
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  bool isPipe = S_ISFIFO(st.st_mode);
  bool isEventFd = false;
  if (!isPipe) {
    char link[64] = {0};
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    isEventFd = n > 0 && std::string(link, static_cast<std::size_t>(n)) == "anon_inode:[eventfd]";
  }
  if (!isPipe && !isEventFd) return EBADF;
  std::uint64_t one = 1;
  ssize_t written = isEventFd ? write(fd, &one, sizeof one) : write(fd, "1", 1);
  return written > 0 ? 0 : errno;
}

std::string GetSystemTempDir() {
  const char *env = std::getenv("TMPDIR");
  struct stat st {};
  if (env && env[0] == '/' && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string base = env;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
  }
  return "/tmp";
}

bool IsPrivateFolder(const std::string &Path) {
  struct stat st {};
  return lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

namespace {
// The system's temporary folder as the process found it at its start.
const std::string &StartTempDir() {
  static const std::string dir = GetSystemTempDir();
  return dir;
}
[[maybe_unused]] const bool gStartTempDirTaken = !StartTempDir().empty();

struct TTestProcessDir {
  std::string Path;  // with a trailing "/"; empty when it could not be made
  pid_t Owner = 0;
};
std::atomic<const TTestProcessDir *> gMadeTestDir{nullptr};  // once made

const char kTestDirPrefix[] = "pellam-test-";

// The folders of test processes that ended without their exit handlers (a
// death test's child, a killed program): named after their maker's process
// id, they go when that process is gone.
void SweepEndedTestDirs(const std::string &Base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, sizeof kTestDirPrefix - 1, kTestDirPrefix) != 0) continue;
    const char *p = name.c_str() + sizeof kTestDirPrefix - 1;
    char *stop = nullptr;
    const long pid = std::strtol(p, &stop, 10);
    if (stop == p || *stop != '-' || pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    std::error_code rm;
    std::filesystem::remove_all(it->path(), rm);
  }
}

void RemoveMadeTestDir() {
  const TTestProcessDir *d = gMadeTestDir.load();
  std::error_code ec;
  if (d && getpid() == d->Owner) {
    std::filesystem::remove_all(d->Path, ec);
    SweepEndedTestDirs(StartTempDir());
  }
}

const TTestProcessDir &TestProcessDir() {
  static const TTestProcessDir *dir = [] {
    auto *made = new TTestProcessDir();  // read by late exit handlers too
    const std::string &base = StartTempDir();
    const std::string folder = base + (base == "/" ? "" : "/");
    SweepEndedTestDirs(folder);
    std::string tmpl = folder + kTestDirPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(tmpl.data())) {
      made->Path = tmpl + "/";
      made->Owner = getpid();
      gMadeTestDir = made;
      std::atexit(RemoveMadeTestDir);
    }
    return made;
  }();
  return *dir;
}
}  // namespace

void RemoveTestProcessDir() { RemoveMadeTestDir(); }

std::string GetTestProcessDir() { return std::getenv("PELLAM_TEST") ? TestProcessDir().Path : std::string(); }

std::string GetPrivateTempDir() {
  std::string base = GetSystemTempDir();
  // A test process keeps it in its own folder while the system folder is the
  // one it started with: the tests running side by side share none of it.
  if (base == StartTempDir()) {
    const std::string own = GetTestProcessDir();
    if (!own.empty()) base = own.substr(0, own.size() - 1);
  }
  if (base.back() != '/') base.push_back('/');
  std::string dir = base + "pellam-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  if (!IsPrivateFolder(dir)) return std::string();
  return dir + "/";
}
