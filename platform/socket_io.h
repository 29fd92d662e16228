#pragma once
// Non-blocking TCP sockets over POSIX: socket creation, a connect that waits
// with a time-out and gives up when a terminate event fires, single
// non-blocking sends and receives, and a wait on a socket together with its
// terminate event. Errors are errno values.

#include <sys/socket.h>

#include <cstdint>
#include <string>

// A manual-reset event that any thread may set and that a poll can wait on
// (an eventfd; only Reset reads its counter back). Move-only.
class TTerminateEvent {
public:
  TTerminateEvent();
  ~TTerminateEvent();
  TTerminateEvent(const TTerminateEvent &) = delete;
  TTerminateEvent &operator=(const TTerminateEvent &) = delete;
  TTerminateEvent(TTerminateEvent &&Other) noexcept;
  TTerminateEvent &operator=(TTerminateEvent &&Other) noexcept;

  void Set();
  bool IsSet() const;
  // Clears the event, so that polls wait on it again.
  void Reset();
  // The descriptor polls see readable once the event is set; -1 when none.
  int Handle() const { return fFd; }
  bool Valid() const { return fFd >= 0; }

private:
  int fFd = -1;
};

// A new non-blocking, close-on-exec socket; -1 with errno on failure.
int CreateNonBlockingSocket(int Family, int Type, int Protocol);
void CloseSocketHandle(int Fd);

enum class TConnectWaitResult { Connected, Failed, TimedOut, Aborted };

// Connects Fd to Addr, waiting at most TimeoutMs (negative: no limit) and
// leaving as soon as Abort is set (Abort may be null). Error gets the errno
// value of a failure (ETIMEDOUT for a time-out, 0 for an abort).
TConnectWaitResult ConnectWithTimeout(int Fd, const sockaddr *Addr, socklen_t Len, int TimeoutMs,
                                      const TTerminateEvent *Abort, int &Error);

// One recv or send without waiting. Answers the byte count (0 from a receive:
// the peer closed), or -1 with Error set; EAGAIN means "try again later".
std::int64_t RecvNonBlocking(int Fd, void *Buffer, std::size_t Size, int &Error);
std::int64_t SendNonBlocking(int Fd, const void *Buffer, std::size_t Size, int &Error);

// What WaitSocket saw.
struct TSocketPollResult {
  bool Readable = false;
  bool Writable = false;
  bool Closed = false;     // hang-up or an error condition on the socket
  bool Aborted = false;    // the terminate event is set
  bool Woken = false;      // the wake event is set
  bool TimedOut = false;
  int Error = 0;           // the socket's pending error, or the poll's errno
};

// Waits until Fd is readable (WantRead) or writable (WantWrite), the terminate
// event or the wake event (either may be null) is set or TimeoutMs passes
// (negative: no limit).
TSocketPollResult WaitSocket(int Fd, bool WantRead, bool WantWrite, const TTerminateEvent *Abort, int TimeoutMs,
                             const TTerminateEvent *Wake = nullptr);

// Binds Fd to Addr and listens with Backlog; errno value or 0.
int BindAndListen(int Fd, const sockaddr *Addr, socklen_t Len, int Backlog);

// The local address of Fd; false when it has none.
bool LocalSocketAddress(int Fd, sockaddr_storage &Addr, socklen_t &Len);
