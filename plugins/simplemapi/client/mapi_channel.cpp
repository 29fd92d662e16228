/*
 * Finds, opens and speaks over a local Unix socket. MapiClientSocketPath picks a folder and yields
 * a path only if the folder passes the ownership check, and ConnectMapiSocket turns that path into
 * a descriptor the caller must close. WriteMapiFrame and ReadMapiFrame then move length-prefixed
 * blocks over it, looping because a stream socket may take or give fewer bytes than asked.
 */
#include "plugins/simplemapi/client/mapi_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool IsOwnPrivateFolder(const std::string &Dir) {
  struct stat st {};
  if (lstat(Dir.c_str(), &st) != 0) return false;
  // lstat does not follow a symbolic link, so a link to a private folder fails S_ISDIR. The mask
  // rejects group and other permissions: 0700 & 077 is 0, but 0750 & 077 is 050.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool IsFolder(const char *Dir) {
  struct stat st {};
  return Dir && Dir[0] == '/' && stat(Dir, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSlash(std::string Dir) {
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  return Dir;
}

// Waits until Fd can be read (Events POLLIN) or written; false on time-out or failure.
bool WaitFor(int Fd, short Events, int TimeoutMs) {
  pollfd p{Fd, Events, 0};
  for (;;) {
    const int r = poll(&p, 1, TimeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// 1 read whole, 0 the peer closed or time ran out, -1 failure.
int ReadExactly(int Fd, char *P, std::size_t N, int TimeoutMs) {
  while (N > 0) {
    if (!WaitFor(Fd, POLLIN, TimeoutMs)) return 0;
    const ssize_t r = recv(Fd, P, N, 0);
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    P += r;
    N -= static_cast<std::size_t>(r);
  }
  return 1;
}

}  // namespace

std::string MapiClientSocketPath() {
  std::string dir;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) {
    dir = WithoutTrailingSlash(runtime) + "/pellam";
  } else {
    const char *tmp = std::getenv("TMPDIR");
    dir = WithoutTrailingSlash(IsFolder(tmp) ? tmp : "/tmp") + "/pellam-" + std::to_string(geteuid());
  }
  if (!IsOwnPrivateFolder(dir)) return std::string();
  return dir + "/" + kMapiSocketName;
}

bool WriteMapiFrame(int Fd, const std::string &Bytes) {
  if (Bytes.size() > 0xFFFFFFFFu) return false;
  const std::uint32_t n = static_cast<std::uint32_t>(Bytes.size());
  std::string frame(4, '\0');
  // The low byte goes first whatever the host's byte order: 300 bytes give 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  frame += Bytes;
  const char *p = frame.data();
  std::size_t left = frame.size();
  while (left > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would by default end the
    // process that loaded this library.
    const ssize_t w = send(Fd, p, left, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && WaitFor(Fd, POLLOUT, 30000)) continue;
      return false;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

int ReadMapiFrame(int Fd, std::string &Bytes, std::size_t Max, int TimeoutMs) {
  Bytes.clear();
  char head[4];
  const int r = ReadExactly(Fd, head, 4, TimeoutMs);
  if (r <= 0) return r;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
  // Checked before the resize, so an announced length above Max allocates nothing.
  if (n > Max) return -1;
  Bytes.resize(n);
  const int body = n ? ReadExactly(Fd, Bytes.data(), n, TimeoutMs) : 1;
  if (body <= 0) Bytes.clear();
  return body;
}

int ConnectMapiSocket(const std::string &Path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps one byte of sun_path for the terminating zero that memcpy copies along.
  if (Path.empty() || Path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, Path.c_str(), Path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so the user id does not depend on anything the server
  // sends.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}
