#pragma once
// The worker threads of protocol connections. TSocketThread owns the socket
// the session talks through; TSocketLogThread adds the window that receives
// progress messages and the account-log category of its entries. The TLS
// session thread (net/tls/tls_thread.h) builds on these.

#include <atomic>
#include <memory>
#include <thread>

#include "net/socket/socket.h"
#include "platform/message_loop.h"

class TUser;

class TSocketThread {
public:
  TSocketThread() = default;
  // Waits for the thread when it was started and frees the socket.
  virtual ~TSocketThread();
  TSocketThread(const TSocketThread &) = delete;
  TSocketThread &operator=(const TSocketThread &) = delete;

  // Runs Execute on a thread of its own (once).
  void Start();
  // Asks the thread to end: the socket's waits end at once.
  void Terminate();
  // Waits for Execute to return.
  void WaitFor();
  bool Terminated() const { return fTerminated.load(); }
  // Execute has returned (the main thread's loop is woken then).
  bool Finished() const { return fFinished.load(); }

  // The socket the session talks through; the derived thread makes it.
  std::unique_ptr<TSocket> Socket;

protected:
  virtual void Execute() = 0;
  // What the destructor does: ends a thread still running (Terminate) and
  // waits for it. A derived thread whose socket uses its own members calls
  // it in its destructor, before it frees the socket.
  void EndThread();

private:
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::thread fThread;
};

class TSocketLogThread : public TSocketThread {
public:
  // The account the session works for (null when none).
  virtual TUser *FUser() = 0;
  // The category of the account-log entries (3 for fetching, 2 for sending...).
  virtual int LogCategory() = 0;

  HWND InfoHandle = 0;  // receives the derived thread's progress messages
  bool Error = false;   // set by the derived thread when the session failed
};
