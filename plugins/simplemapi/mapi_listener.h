#pragma once
// The listener of Simple MAPI calls: a thread that accepts connections on the
// program's socket "simplemapi" (in the runtime folder, mode 0700; the socket
// itself 0600), serves only peers of this user id (SO_PEERCRED, checked on
// each connection), reads one request of at most 64 MB and queues the call
// for the event waiter's thread, which answers it on the same connection.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>

// One call: the connection it came on (closed with the call) and its request.
struct TMapiCall {
  TMapiCall(int AFd, pid_t APid, std::string ARequest) : Fd(AFd), Pid(APid), Request(std::move(ARequest)) {}
  ~TMapiCall();
  TMapiCall(const TMapiCall &) = delete;
  TMapiCall &operator=(const TMapiCall &) = delete;
  // Writes the reply (nothing for an empty one) and closes the connection.
  void Answer(const std::string &Reply);
  int Fd;
  pid_t Pid;
  std::string Request;
};

// Whether a peer of that user id is served by a program of the other.
bool MapiPeerAllowed(uid_t Peer, uid_t Own);

class TMapiListener {
public:
  using TQueue = std::function<void(std::unique_ptr<TMapiCall>)>;
  TMapiListener(std::string Path, TQueue Queue);
  ~TMapiListener();
  TMapiListener(const TMapiListener &) = delete;
  TMapiListener &operator=(const TMapiListener &) = delete;
  // Replaces a stale socket of that name, listens and starts the thread;
  // false (with errno) when the socket cannot be made.
  bool Start();
  // Ends the thread and removes the socket.
  void Stop();
  const std::string &Path() const { return fPath; }

private:
  void Execute();
  std::string fPath;
  TQueue fQueue;
  int fServer = -1;
  int fWake = -1;
  std::thread fThread;
};

// The program's socket: "simplemapi" in the instance's runtime folder; empty
// when there is no private runtime folder.
std::string MapiServerSocketPath();
