#pragma once
// Peers for the socket tests: an echo server on a loopback address, a
// listener whose backlog is full (connects to it never complete), a scripted
// one-connection server, the proxy start scripts, and a guard that puts the
// proxy settings and the connect clock back after a test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/workplace_settings.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "net/socket/name_resolution.h"
#include "net/socket/socket.h"
#include "platform/socket_io.h"
#include "platform/utf.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace sockets_test {

// A listening TCP socket on Address (numeric, IPv4 or IPv6) and a free port.
inline int ListenOn(const std::string &Address, int Backlog, std::uint16_t &Port) {
  const TAddrInfoEntry e = MakeAddrInfoEntry(Address, 0);
  const int fd = socket(e.Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&e.Addr), e.AddrLen) != 0 || listen(fd, Backlog) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on " + Address);
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  Port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                                        : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  return fd;
}

// Accepts connections until it is destroyed and runs Serve on each, on a thread of its own.
class TServer {
public:
  TServer(const std::string &Address, std::function<void(int Fd)> Serve) : fServe(std::move(Serve)) {
    fFd = ListenOn(Address, 16, fPort);
    fThread = std::thread([this] { Loop(); });
  }
  ~TServer() {
    fStop.Set();
    fThread.join();
    for (auto &t : fWorkers) t.join();
    close(fFd);
  }
  std::uint16_t Port() const { return fPort; }
  int Accepted() const { return fAccepted.load(); }

private:
  void Loop() {
    for (;;) {
      pollfd p[2] = {{fFd, POLLIN, 0}, {fStop.Handle(), POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents & POLLIN) return;
      const int c = accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++fAccepted;
      fWorkers.emplace_back([this, c] {
        fServe(c);
        close(c);
      });
    }
  }
  std::function<void(int)> fServe;
  int fFd = -1;
  std::uint16_t fPort = 0;
  TTerminateEvent fStop;
  std::atomic<int> fAccepted{0};
  std::thread fThread;
  std::vector<std::thread> fWorkers;
};

// Sends back everything it receives until the peer closes.
inline void Echo(int Fd) {
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(Fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = send(Fd, buf + off, static_cast<std::size_t>(n - off), MSG_NOSIGNAL);
      if (w <= 0) return;
      off += w;
    }
  }
}

inline bool RecvAll(int Fd, void *Buf, std::size_t Len) {
  auto *p = static_cast<char *>(Buf);
  for (std::size_t got = 0; got < Len;) {
    const ssize_t n = recv(Fd, p + got, Len - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

inline void SendAll(int Fd, const std::string &S) {
  for (std::size_t off = 0; off < S.size();) {
    const ssize_t w = send(Fd, S.data() + off, S.size() - off, MSG_NOSIGNAL);
    if (w <= 0) return;
    off += static_cast<std::size_t>(w);
  }
}

// A listener on 127.0.0.1 whose accept queue is full: a new connect to it
// stays unanswered.
class TFullBacklog {
public:
  TFullBacklog() {
    fFd = ListenOn("127.0.0.1", 0, fPort);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(fPort);
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    for (int i = 0; i < 8; ++i) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
      fFillers.push_back(c);
      pollfd p{c, POLLOUT, 0};
      // A connect that stays pending shows the queue is full.
      if (poll(&p, 1, 300) == 0) return;
    }
    throw std::runtime_error("the backlog of the listener does not fill");
  }
  ~TFullBacklog() {
    for (int c : fFillers) close(c);
    close(fFd);
  }
  std::uint16_t Port() const { return fPort; }

private:
  int fFd = -1;
  std::uint16_t fPort = 0;
  std::vector<int> fFillers;
};

// True when the server program is installed (daemons may sit in sbin, off a user's PATH).
inline bool ServerInstalled(const std::string &Name) { return peer_server::HaveServer(Name); }

// A peer started by a script of tests/peers/ in a temporary folder; stopped when it goes.
class TPeerScript {
public:
  TPeerScript(const std::string &Script, const std::vector<std::string> &Extra) : fDir("sockpeer") {
    fScript = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/" + Script;
    std::vector<std::string> args = {fScript, "start", fDir.Path()};
    args.insert(args.end(), Extra.begin(), Extra.end());
    std::string out;
    if (!peer_tool::RunToolOk(args, out)) return;
    const auto at = out.find("PORT=");
    if (at == std::string::npos) return;
    fPort = static_cast<std::uint16_t>(std::stoi(out.substr(at + 5)));
  }
  ~TPeerScript() {
    std::string out;
    peer_tool::RunToolOk({fScript, "stop", fDir.Path()}, out);
  }
  std::uint16_t Port() const { return fPort; }

private:
  TTempDir fDir;
  std::string fScript;
  std::uint16_t fPort = 0;
};

// Puts the proxy settings, the rate limit, the connect clock, the start-up
// switches and the resolver back after a test; the limit is off meanwhile,
// and the exception log goes to a temporary folder.
class TSocketSettingsGuard {
public:
  TSocketSettingsGuard()
      : fLogDir("socklog"), fSettings(WorkplaceSettings()), fClock(SocketClock()), fFlags(NetworkStartFlags()) {
    WorkplaceSettings().MaxConnectionsPerSecond = 0;
    WorkplaceSettings().SOCKSProxyEnabled = false;
    ResetConnectionRateForTest();
    SetExLogFolderForTest(Utf8ToUtf16(fLogDir.Path()));
  }
  ~TSocketSettingsGuard() {
    WorkplaceSettings() = fSettings;
    SocketClock() = fClock;
    NetworkStartFlags() = fFlags;
    SetNameResolver(nullptr);
    ResetConnectionRateForTest();
    SetExLogFolderForTest(u"");
  }
  // The exception log written during the test, as UTF-8.
  std::string ExLog() const {
    std::ifstream f(fLogDir / "ex_log.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return Utf16ToUtf8(text);
  }

private:
  TTempDir fLogDir;
  TWorkplaceSettings fSettings;
  TSocketClock fClock;
  TNetworkStartFlags fFlags;
};

inline void UseProxy(int Version, bool Auth, std::uint16_t Port, const std::u16string &User = {},
                     const std::u16string &Password = {}) {
  auto &ws = WorkplaceSettings();
  ws.SOCKSProxyEnabled = true;
  ws.SOCKSProxyHost = u"127.0.0.1";
  ws.SOCKSProxyPort = Port;
  ws.SOCKSProxyVersion = Version;
  ws.SOCKSProxyAuthentication = Auth;
  ws.SOCKSProxyUsername = User;
  ws.SOCKSProxyPassword = Password;
}

}  // namespace sockets_test
