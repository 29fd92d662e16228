#pragma once
// Window handles and messages of the main thread.
//
// A message target is a handler registered on the main thread under a handle.
// Any thread posts messages to a handle; the main thread delivers them in the
// order they were posted when it drains the queue (RunMessageLoop,
// ProcessMessages, or the Qt binding in platform/qt/). A message may carry an
// object: the receiver may take it; whatever is not taken, and every object of
// a message that cannot be delivered, is freed by the queue.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/object.h"

using HWND = std::uintptr_t;   // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr std::uint32_t WM_ENDSESSION = 0x0016;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_USER = 0x0400;

// One message as the handler sees it.
struct TWindowMessage {
  HWND Wnd = 0;
  std::uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  std::unique_ptr<TObject> Object;  // the receiver may move it out
};

using TMessageHandler = std::function<LRESULT(TWindowMessage &)>;

// The thread that owns the windows. The first call to SetMainThread (or to
// AllocateMessageTarget when none was set) fixes it.
void SetMainThread();
bool IsMainThread();

// Registers a handler and returns its handle (never 0). Main thread only.
HWND AllocateMessageTarget(TMessageHandler handler);
// Removes a target; messages still queued for it are dropped and their objects freed.
void DeallocateMessageTarget(HWND wnd);
bool IsMessageTarget(HWND wnd);

enum class TPostResult { Posted, NoTarget, QueueFull };

// Thread-safe. A message that is not posted has its object freed.
TPostResult PostMessageEx(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                          std::unique_ptr<TObject> object = nullptr);
// As PostMessageEx, but an object that is not posted stays in `object`, so
// that the caller can deliver it another way or post it again.
TPostResult PostMessageKeep(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                            std::unique_ptr<TObject> &object);
// True when the message was queued.
bool PostMessage(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                 std::unique_ptr<TObject> object = nullptr);

// Delivers a message and waits for its result. On the main thread the handler
// is called at once. On another thread the message is queued and the caller
// waits at most timeoutMs for its handling to begin; false when the target is
// gone or the time ran out, and then the message is never delivered (a
// handling that began in time is waited for to its end).
bool SendMessageTimeout(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                        std::unique_ptr<TObject> object, std::uint32_t timeoutMs,
                        LRESULT *result);

// While one lives, the main thread takes no blocking sends from other
// threads: the ones queued and not yet handled fail at once, and later ones
// fail without being queued. For a main thread that waits for workers
// without dispatching (ending them at shutdown): a worker that asks it
// something (a prompt, a question) is answered "failed" instead of waiting
// out its time-out while the main thread waits for it.
class TBlockingSendsRefused {
public:
  TBlockingSendsRefused();
  ~TBlockingSendsRefused();
  TBlockingSendsRefused(const TBlockingSendsRefused &) = delete;
  TBlockingSendsRefused &operator=(const TBlockingSendsRefused &) = delete;
};

// Most messages a queue holds before posts fail with QueueFull (10000 unless changed).
void SetMessageQueueQuota(std::size_t quota);
std::size_t MessageQueueLength();

// Timers: a WM_TIMER message with WParam = id to the target every intervalMs.
// Setting an existing id again restarts it. Main thread or any thread.
bool SetTimer(HWND wnd, WPARAM id, std::uint32_t intervalMs);
bool KillTimer(HWND wnd, WPARAM id);

// Asks the loop to end with the given exit code (thread-safe).
void PostQuitMessage(int exitCode);
bool QuitRequested();
int QuitExitCode();
// Forgets a quit request, so that a new loop can run (tests, nested loops).
void ResetQuitRequest();

// Delivers every queued message and every due timer; returns the number handled.
// Main thread only. Stops early when a quit is requested.
int ProcessMessages();
// Runs until PostQuitMessage; returns its exit code. Main thread only.
int RunMessageLoop();
// Blocks the calling (main) thread until a message is queued, a timer is due,
// WakeMessageLoop is called, or timeoutMs passes. True when woken early.
bool WaitForMessages(std::uint32_t timeoutMs);
// Wakes a thread in WaitForMessages (used by events set on other threads).
void WakeMessageLoop();

// Milliseconds until the next timer is due (0 when one is due now), or -1 without timers.
std::int64_t NextTimerDueMs();

// A binding to another event loop (Qt) installs a hook that is called, from any
// thread, whenever the main thread should drain the queue, and a hook that runs
// that loop's own pending events during a dispatching wait on the main thread.
void SetMessageLoopWakeHook(std::function<void()> hook);
void SetForeignEventsHook(std::function<void()> hook);
void ProcessForeignEvents();

// A monotonic count of milliseconds.
std::uint64_t GetTickCount64();

// Waits on the main thread until done() answers true or timeoutMs passes
// (0xFFFFFFFF waits without end), delivering messages and foreign events all
// the while. Other threads wake it with WakeMessageLoop after changing what
// done() reads. On another thread it only sleeps between checks.
bool DispatchingWait(const std::function<bool()> &done, std::uint32_t timeoutMs);
