#include "plugins/simplemapi/mapi_listener.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/instance_pipe.h"
#include "plugins/simplemapi/client/mapi_channel.h"

namespace {

// How long a connected peer may take to send its request.
constexpr int kRequestReadMs = 30000;

}  // namespace

TMapiCall::~TMapiCall() {
  if (Fd >= 0) close(Fd);
}

void TMapiCall::Answer(const std::string &Reply) {
  if (Fd < 0) return;
  if (!Reply.empty()) WriteMapiFrame(Fd, Reply);
  close(Fd);
  Fd = -1;
}

bool MapiPeerAllowed(uid_t Peer, uid_t Own) { return Peer == Own; }

std::string MapiServerSocketPath() {
  const std::string dir = GetInstanceRuntimeDir();
  return dir.empty() ? std::string() : dir + kMapiSocketName;
}

TMapiListener::TMapiListener(std::string Path, TQueue Queue) : fPath(std::move(Path)), fQueue(std::move(Queue)) {}

TMapiListener::~TMapiListener() { Stop(); }

bool TMapiListener::Start() {
  if (fThread.joinable()) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fPath.empty() || fPath.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, fPath.c_str(), fPath.size() + 1);
  fServer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fServer < 0) return false;
  // A socket left by an earlier run that ended without removing it.
  struct stat st {};
  if (lstat(fPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(fPath.c_str());
  // Made 0600 from the start: nobody else may connect even for a moment.
  const mode_t old = umask(0177);
  const bool bound = bind(fServer, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || listen(fServer, 16) != 0) {
    const int err = errno;
    close(fServer);
    fServer = -1;
    errno = err;
    return false;
  }
  fWake = eventfd(0, EFD_CLOEXEC);
  if (fWake < 0) {
    const int err = errno;
    close(fServer);
    fServer = -1;
    unlink(fPath.c_str());
    errno = err;
    return false;
  }
  fThread = std::thread([this] { Execute(); });
  return true;
}

void TMapiListener::Stop() {
  if (fThread.joinable()) {
    const std::uint64_t one = 1;
    if (write(fWake, &one, sizeof one) < 0) {
      // The thread then ends at its next poll's error; nothing else to do.
    }
    fThread.join();
  }
  if (fServer >= 0) {
    close(fServer);
    fServer = -1;
    unlink(fPath.c_str());
  }
  if (fWake >= 0) {
    close(fWake);
    fWake = -1;
  }
}

void TMapiListener::Execute() {
  for (;;) {
    pollfd p[2] = {{fServer, POLLIN, 0}, {fWake, POLLIN, 0}};
    const int r = poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(fServer, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        !MapiPeerAllowed(cred.uid, geteuid())) {
      close(fd);
      continue;
    }
    std::string request;
    // A request above the limit is refused unread, as is one cut short.
    if (ReadMapiFrame(fd, request, kMapiRequestMax, kRequestReadMs) != 1) {
      close(fd);
      continue;
    }
    fQueue(std::make_unique<TMapiCall>(fd, cred.pid, std::move(request)));
  }
}
