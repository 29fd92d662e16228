#pragma once
// The event waiter: one background thread that does the waiting the main
// thread must not do. It frees worker threads after they have ended, reaps
// started child processes once they have exited, and runs the Simple MAPI
// requests that other programs send, one after another in queue order.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "platform/message_loop.h"
#include "platform/object.h"

// A thread that ends by itself and is freed by whoever waits for it.
class TFreeableThread : public TObject {
public:
  // The name reports give the thread.
  virtual const char *ClassName() const { return "TThread"; }
  // Waits at most Ms for the thread's end; true when it has ended and its
  // resources can go (the object may then be freed).
  virtual bool WaitForEnd(std::uint32_t Ms) = 0;
};

// A session thread whose body has posted its last message, handed to the
// waiter that frees it: waiting for it joins a thread that ends at once.
template <class T> class TFinishedThread : public TFreeableThread {
public:
  TFinishedThread(std::unique_ptr<T> AThread, const char *Name) : fThread(std::move(AThread)), fName(Name) {}
  const char *ClassName() const override { return fName; }
  bool WaitForEnd(std::uint32_t) override {
    fThread->WaitFor();
    return true;
  }

private:
  std::unique_ptr<T> fThread;
  const char *fName;
};

// A std::thread that runs one body and ends.
class TBodyThread : public TFreeableThread {
public:
  explicit TBodyThread(std::function<void()> Body, const char *Name = "TThread");
  ~TBodyThread() override;
  const char *ClassName() const override { return fName; }
  bool WaitForEnd(std::uint32_t Ms) override;

private:
  const char *fName;
  std::mutex fLock;
  std::condition_variable fEnded;
  bool fDone = false;
  std::thread fThread;
};

// What runs the Simple MAPI requests that the Simple MAPI service received
// (the plug-in and hook subsystem gives the implementation).
class ISimpleMapiHandler {
public:
  virtual ~ISimpleMapiHandler() = default;
  virtual void HandleMapiRequest(WPARAM wParam, LPARAM lParam) = 0;
};
// The handler the waiter calls; nullptr drops the calls.
void SetSimpleMapiHandler(ISimpleMapiHandler *Handler);

class TEventWaiter {
public:
  // ThreadWaitMs: how long one pass waits for a handed-over thread to end.
  explicit TEventWaiter(std::uint32_t ThreadWaitMs = 10000);
  // Stops the thread when it runs, then frees the queued calls and the
  // queued threads that have ended (one that still runs after the thread
  // wait is reported and kept); queued child processes are left as they are.
  ~TEventWaiter();
  TEventWaiter(const TEventWaiter &) = delete;
  TEventWaiter &operator=(const TEventWaiter &) = delete;

  // Starts the thread (once).
  void Start();
  bool Started() const { return fThread.joinable(); }
  // Tells the thread to end, wakes it and waits for it.
  void Stop();

  // Takes the thread object; a thread that is queued already is not queued again.
  void AddThreadToFree(TFreeableThread *T);
  // A child process of this one, reaped once it has ended.
  void AddProcessToFree(pid_t Pid);
  // Queues one Simple MAPI request.
  void AddMapiCall(WPARAM W, LPARAM L);
  // Wakes the thread (the alert of a second start does it too).
  void SetEvent();

  // For tests: the number of entries still queued.
  std::size_t QueuedThreads();
  std::size_t QueuedProcesses();
  std::size_t QueuedCalls();

private:
  struct TMapiCallMsg {
    WPARAM wParam;
    LPARAM lParam;
  };
  void Execute();

  const std::uint32_t fThreadWaitMs;
  TPellamEvent fEvent{false, false};
  TPellamCriticalSection CS{u"TEventWaiter"};
  std::deque<TMapiCallMsg> Q;
  std::deque<TFreeableThread *> TL;
  std::vector<pid_t> ProcessesToFree;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};

// The process-wide waiter: made by the start-up step "InitEventWaiter",
// started by the main window once it is shown (StartEventWaiter), stopped and
// freed by "FreeEventWaiter". nullptr outside that time.
TEventWaiter *EventWaiter();
void InitEventWaiter();
void StartEventWaiter();
void FreeEventWaiter();
