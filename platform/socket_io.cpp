/*
 * Wraps POSIX sockets and an eventfd-based event so that one poll can wait on a socket and on
 * requests from other threads. Connecting and waiting share a pattern: the start time is noted
 * once, poll gets the remaining time on each pass, and an interrupted poll goes round again.
 * Sending and receiving make one attempt and leave the waiting to WaitSocket. Failures come back
 * as errno values, through a result or an Error parameter.
 */
#include "platform/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

// When eventfd fails, fFd is -1: Set and Reset then do nothing, IsSet answers false and the waits
// leave the event out.
TTerminateEvent::TTerminateEvent() : fFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TTerminateEvent::~TTerminateEvent() {
  if (fFd >= 0) close(fFd);
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
TTerminateEvent::TTerminateEvent(TTerminateEvent &&Other) noexcept : fFd(Other.fFd) { Other.fFd = -1; }

TTerminateEvent &TTerminateEvent::operator=(TTerminateEvent &&Other) noexcept {
  if (this != &Other) {
    if (fFd >= 0) close(fFd);
    fFd = Other.fFd;
    Other.fFd = -1;
  }
  return *this;
}

void TTerminateEvent::Set() {
  if (fFd < 0) return;
  const std::uint64_t one = 1;
  // The counter only grows; a full counter (never reached) is set already.
  while (write(fFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool TTerminateEvent::IsSet() const {
  if (fFd < 0) return false;
  // Polling with a zero time-out looks without reading, so the counter stays and the event remains
  // set for other waiters.
  pollfd p{fFd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void TTerminateEvent::Reset() {
  if (fFd < 0) return;
  // One read takes the whole counter back to zero: after three calls of Set, a single Reset clears
  // the event.
  std::uint64_t n = 0;
  // Non-blocking: a read of a clear event answers EAGAIN at once.
  while (read(fFd, &n, sizeof n) < 0 && errno == EINTR) {
  }
}

int CreateNonBlockingSocket(int Family, int Type, int Protocol) {
  return socket(Family, Type | SOCK_NONBLOCK | SOCK_CLOEXEC, Protocol);
}

void CloseSocketHandle(int Fd) {
  if (Fd > 0) close(Fd);
}

namespace {

using TClock = std::chrono::steady_clock;

// The milliseconds left of a wait begun at Start; negative TimeoutMs stays -1.
int RemainingMs(TClock::time_point Start, int TimeoutMs) {
  if (TimeoutMs < 0) return -1;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start).count();
  // With TimeoutMs 500, 180 ms spent leave 320; 510 ms spent give 0, never a negative number,
  // which poll would take as no limit.
  return spent >= TimeoutMs ? 0 : static_cast<int>(TimeoutMs - spent);
}

// Reading SO_ERROR also clears it, so a second call does not see the same error again.
int PendingError(int Fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

}  // namespace

TConnectWaitResult ConnectWithTimeout(int Fd, const sockaddr *Addr, socklen_t Len, int TimeoutMs,
                                      const TTerminateEvent *Abort, int &Error) {
  Error = 0;
  int rc;
  do {
    rc = connect(Fd, Addr, Len);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return TConnectWaitResult::Connected;
  if (errno != EINPROGRESS && errno != EAGAIN) {
    Error = errno;
    return TConnectWaitResult::Failed;
  }
  const auto start = TClock::now();
  for (;;) {
    // poll skips an entry whose descriptor is negative and reports no events for it, so a missing
    // event needs no separate case.
    pollfd p[2] = {{Fd, POLLOUT, 0}, {Abort && Abort->Valid() ? Abort->Handle() : -1, POLLIN, 0}};
    const int n = poll(p, 2, RemainingMs(start, TimeoutMs));
    if (n < 0) {
      if (errno == EINTR) continue;
      Error = errno;
      return TConnectWaitResult::Failed;
    }
    if (n == 0) {
      Error = ETIMEDOUT;
      return TConnectWaitResult::TimedOut;
    }
    // Tested before the socket, so an abort wins when both are ready in the same poll.
    if (p[1].revents & POLLIN) return TConnectWaitResult::Aborted;
    if (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
      // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
      Error = PendingError(Fd);
      return Error == 0 ? TConnectWaitResult::Connected : TConnectWaitResult::Failed;
    }
  }
}

std::int64_t RecvNonBlocking(int Fd, void *Buffer, std::size_t Size, int &Error) {
  Error = 0;
  for (;;) {
    const ssize_t n = recv(Fd, Buffer, Size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // Both names become EAGAIN, so callers test for one value.
    Error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

std::int64_t SendNonBlocking(int Fd, const void *Buffer, std::size_t Size, int &Error) {
  Error = 0;
  for (;;) {
    // A peer that has gone must not end the process with SIGPIPE.
    const ssize_t n = send(Fd, Buffer, Size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    Error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

TSocketPollResult WaitSocket(int Fd, bool WantRead, bool WantWrite, const TTerminateEvent *Abort, int TimeoutMs,
                             const TTerminateEvent *Wake) {
  TSocketPollResult r;
  const auto start = TClock::now();
  short events = 0;
  if (WantRead) events |= POLLIN;
  if (WantWrite) events |= POLLOUT;
  for (;;) {
    pollfd p[3] = {{Fd, events, 0},
                   {Abort && Abort->Valid() ? Abort->Handle() : -1, POLLIN, 0},
                   {Wake && Wake->Valid() ? Wake->Handle() : -1, POLLIN, 0}};
    const int n = poll(p, 3, RemainingMs(start, TimeoutMs));
    if (n < 0) {
      if (errno == EINTR) continue;
      r.Error = errno;
      return r;
    }
    if (n == 0) {
      r.TimedOut = true;
      return r;
    }
    // Several flags can be set in one result, for instance Readable with Closed when data is still
    // waiting after a hang-up.
    r.Aborted = (p[1].revents & POLLIN) != 0;
    r.Woken = (p[2].revents & POLLIN) != 0;
    r.Readable = (p[0].revents & POLLIN) != 0;
    r.Writable = (p[0].revents & POLLOUT) != 0;
    // poll reports these conditions even when neither reading nor writing was asked for. After a
    // plain hang-up Error may be 0 while Closed is true.
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      r.Closed = true;
      r.Error = (p[0].revents & POLLNVAL) ? EBADF : PendingError(Fd);
    }
    return r;
  }
}

int BindAndListen(int Fd, const sockaddr *Addr, socklen_t Len, int Backlog) {
  const int one = 1;
  // Must precede bind, which could otherwise be refused while old connections on the port linger
  // in TIME_WAIT.
  setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(Fd, Addr, Len) != 0) return errno;
  if (listen(Fd, Backlog) != 0) return errno;
  return 0;
}

bool LocalSocketAddress(int Fd, sockaddr_storage &Addr, socklen_t &Len) {
  // Goes in as the room in Addr and comes back as the size of the address.
  Len = sizeof Addr;
  return getsockname(Fd, reinterpret_cast<sockaddr *>(&Addr), &Len) == 0;
}
