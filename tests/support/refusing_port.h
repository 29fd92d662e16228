#pragma once
// A port on 127.0.0.1 that refuses connections for as long as the object
// lives: the test binds it and never listens on it. A port that was merely
// free a moment ago may meanwhile be taken, or still be held by a server's
// processes that are on their way out (which accept a connection and never
// answer); this one is the test's own, so nobody else can listen there.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

class TRefusingPort {
public:
  TRefusingPort() {
    fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fFd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fFd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      Port = ntohs(a.sin_port);
  }
  ~TRefusingPort() {
    if (fFd >= 0) ::close(fFd);
  }
  TRefusingPort(const TRefusingPort &) = delete;
  TRefusingPort &operator=(const TRefusingPort &) = delete;

  // 0 when no port could be bound.
  std::uint16_t Port = 0;

private:
  int fFd = -1;
};
