/*
 * Lets the instances of one user find each other and exchange messages over a Unix socket. An
 * instance first takes the lock file; its holder creates the server and accepts clients, and
 * others connect to the same path. Both ends compare the peer's user with their own before a
 * connection is handed out. Sequenced-packet sockets keep message boundaries, so one send matches
 * one receive. Functions returning a descriptor give it to the caller, or -1 with errno set.
 */
#include "platform/instance_pipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"

namespace {

// The socket's address. A path longer than an address holds (a deep runtime
// folder) is reached through a handle of its folder, "/proc/self/fd/N/name",
// which the kernel resolves to the same file; the handle lives as long as
// the address is used.
struct TPipeAddress {
  sockaddr_un Address;
  int Folder = -1;
  TPipeAddress() { std::memset(&Address, 0, sizeof Address); }
  ~TPipeAddress() {
    if (Folder >= 0) close(Folder);
  }
  // A copy would close the same handle a second time.
  TPipeAddress(const TPipeAddress &) = delete;
  TPipeAddress &operator=(const TPipeAddress &) = delete;

  bool Fill(const std::string &Path) {
    Address.sun_family = AF_UNIX;
    // An empty name would leave a leading zero byte, which Linux does not take as a file path.
    if (Path.empty()) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string name = Path;
    // A name as long as the array is refused too, since one zero byte must remain to end it; the
    // constructor's memset supplies that byte.
    if (name.size() >= sizeof Address.sun_path) {
      const std::size_t slash = Path.rfind('/');
      if (slash == std::string::npos || slash + 1 == Path.size()) {
        errno = ENAMETOOLONG;
        return false;
      }
      Folder = open(slash == 0 ? "/" : Path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (Folder < 0) return false;
      // With handle 5, a long path ending in "/name" becomes "/proc/self/fd/5/name". The last part
      // alone can still be too long, hence the second check.
      name = "/proc/self/fd/" + std::to_string(Folder) + Path.substr(slash);
      if (name.size() >= sizeof Address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
      }
    }
    std::memcpy(Address.sun_path, name.data(), name.size());
    return true;
  }
  sockaddr *Get() { return reinterpret_cast<sockaddr *>(&Address); }
};

bool PeerCredentials(int Fd, pid_t &Pid, uid_t &Uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  Pid = cred.pid;
  Uid = cred.uid;
  return true;
}

}  // namespace

std::string GetInstanceRuntimeDir() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path would depend on the working folder, so it is treated like a missing one.
  if (runtime == nullptr || runtime[0] != '/') return GetPrivateTempDir();
  std::string dir = std::string(runtime);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A runtime folder named but not there (a session that has ended) is as
  // good as none.
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return GetPrivateTempDir();
  dir += "/pellam";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  // A folder that already existed is accepted by mkdir's EEXIST, so its privacy is checked here.
  // Failure gives an empty string, with no fallback to the temporary folder.
  if (!IsPrivateFolder(dir)) return std::string();
  return dir + "/";
}

int AcquireInstanceLock(const std::string &Path, bool &AlreadyHeld) {
  AlreadyHeld = false;
  // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock;
  // O_NOFOLLOW refuses a symbolic link as the file.
  int fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    // Tells a lock held elsewhere from other failures. errno is saved first because close may
    // change it.
    AlreadyHeld = err == EWOULDBLOCK;
    errno = err;
    return -1;
  }
  return fd;
}

void ReleaseInstanceLock(int Fd) {
  if (Fd < 0) return;
  // Unlocking explicitly frees the lock even if a forked child still has a copy of the descriptor.
  // The file stays, as deleting it could let two instances lock different files under one name.
  flock(Fd, LOCK_UN);
  close(Fd);
}

int CreatePipeServer(const std::string &Path) {
  TPipeAddress address;
  if (!address.Fill(Path)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Only the holder of the instance lock creates the server, so a socket
  // file left here belongs to an instance that has ended.
  struct stat st {};
  // bind fails on an existing name, so the old socket goes first. Anything that is not a socket is
  // left alone and makes bind fail.
  if (lstat(Path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(Path.c_str());
  if (bind(fd, address.Get(), sizeof address.Address) != 0 || listen(fd, 16) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool AcceptPipeClient(int Server, TPipePeer &Peer) {
  for (;;) {
    int fd = accept4(Server, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return false;
    }
    pid_t pid = 0;
    uid_t uid = 0;
    if (!PeerCredentials(fd, pid, uid) || uid != geteuid()) {
      // A client of another user is dropped and the wait goes on; only a failing accept ends the
      // loop, with Peer left untouched.
      close(fd);
      continue;
    }
    Peer.Fd = fd;
    Peer.Pid = pid;
    Peer.Uid = uid;
    return true;
  }
}

void ShutdownPipeServer(int Server) {
  // Wakes a thread blocked in accept, which closing would not do. The descriptor stays open and
  // still has to be closed.
  if (Server >= 0) shutdown(Server, SHUT_RDWR);
}

int ConnectPipe(const std::string &Path, pid_t &ServerPid) {
  ServerPid = 0;
  TPipeAddress address;
  if (!address.Fill(Path)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, address.Get(), sizeof address.Address) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  uid_t uid = 0;
  // ServerPid means something only when a descriptor is returned, as it may already be filled when
  // the user does not match.
  if (!PeerCredentials(fd, ServerPid, uid) || uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool SendPipeMessage(int Fd, const std::string &Bytes) {
  if (Bytes.size() > kPipeMessageMax) {
    errno = EMSGSIZE;
    return false;
  }
  for (;;) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a signal that would end
    // the process.
    ssize_t sent = send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent == static_cast<ssize_t>(Bytes.size());
  }
}

// Gives 1 for a message, -1 for an error, and 0 alike for a timeout, a closed peer and an empty
// message. A negative timeout waits without limit.
int ReceivePipeMessage(int Fd, std::string &Bytes, int TimeoutMs) {
  Bytes.clear();
  pollfd p{Fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&p, 1, TimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    break;
  }
  char buffer[kPipeMessageMax];
  for (;;) {
    // MSG_TRUNC answers the message's true length, so a longer one is seen
    // (and dropped) rather than read in part.
    ssize_t got = recv(Fd, buffer, sizeof buffer, MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (static_cast<std::size_t>(got) > kPipeMessageMax) {
      errno = EMSGSIZE;
      return -1;
    }
    Bytes.assign(buffer, static_cast<std::size_t>(got));
    return 1;
  }
}

void ClosePipe(int Fd) {
  if (Fd >= 0) close(Fd);
}

std::uint32_t CurrentThreadNumber() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

// Never blocks: 1 means the child has ended and is now reaped, 0 that it still runs. Asking again
// after a 1 normally gives -1, because the child is gone.
int ReapChildProcess(pid_t Pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(Pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == Pid) return 1;
    if (r == 0) return 0;
    return -1;
  }
}
