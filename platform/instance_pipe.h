#pragma once
// The single running instance and the command pipe between instances: a lock
// file held with flock and a SOCK_SEQPACKET Unix socket, both in a private
// folder of this user. Every connection's peer must run under our user id.
// Answers are plain results and errno values; the foundation raises.

#include <cstdint>
#include <string>
#include <sys/types.h>

// The largest message the pipe carries; longer ones are dropped.
inline constexpr std::size_t kPipeMessageMax = 4096;

// The folder of the lock file and the socket with a trailing "/":
// $XDG_RUNTIME_DIR/pellam, or the private temporary folder (pellam-<uid>)
// when XDG_RUNTIME_DIR is unset or names no folder. Created 0700; empty when it exists with
// another owner, other rights or as a link.
std::string GetInstanceRuntimeDir();

// Takes the lock file without waiting. Answers the descriptor that holds it
// (kept open for the life of the process), or -1 with AlreadyHeld set when
// another process holds it, or -1 with errno for another failure.
int AcquireInstanceLock(const std::string &Path, bool &AlreadyHeld);
void ReleaseInstanceLock(int Fd);

// The server end: removes a stale socket of that name and listens. -1 with errno.
int CreatePipeServer(const std::string &Path);

// One accepted connection with the credentials of its peer.
struct TPipePeer {
  int Fd = -1;
  pid_t Pid = 0;
  uid_t Uid = 0;
};
// Waits for the next client. Connections whose peer has another user id are
// closed here and never returned. False when accept fails (the server was
// shut down, or errno for another failure).
bool AcceptPipeClient(int Server, TPipePeer &Peer);
// Wakes a thread in AcceptPipeClient for good (it then answers false).
void ShutdownPipeServer(int Server);

// Connects to a server. -1 with errno: ENOENT or ECONNREFUSED when nobody
// serves the name, EAGAIN when the server's backlog is full. The server's
// process number is returned in ServerPid; a server of another user is
// refused (EPERM).
int ConnectPipe(const std::string &Path, pid_t &ServerPid);

// Sends Bytes as one message (at most kPipeMessageMax). False with errno.
bool SendPipeMessage(int Fd, const std::string &Bytes);
// Receives one message within TimeoutMs (-1: no limit). Answers 1 with the
// message, 0 when the peer closed or the time ran out, -1 on failure and for a
// message longer than kPipeMessageMax (which is consumed and dropped).
int ReceivePipeMessage(int Fd, std::string &Bytes, int TimeoutMs);
void ClosePipe(int Fd);

// The kernel's number of the calling thread.
std::uint32_t CurrentThreadNumber();

// Whether the child process has ended, reaping it when it has (waitpid with
// WNOHANG). 1: ended and reaped; 0: still running; -1: no such child.
int ReapChildProcess(pid_t Pid);
