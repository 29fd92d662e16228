/*
 * Hands messages from any thread to handlers that run on the main thread. Posts, and blocking
 * sends of other threads, go into one queue under State().Lock and wake the loop; ProcessMessages
 * first delivers the due timers, which do not pass through the queue, and then the queued
 * messages. A blocking send also shares a TSendState with its queue entry, through which the main
 * thread reports the result. Handlers and hooks run outside State().Lock, because they may call
 * back into these functions and the mutex is not recursive.
 */
#include "platform/message_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the waiting sender and the queue entry, so it lives until both have let go. Its Lock
// decides the race between a time-out and the start of delivery: only one of Started and Abandoned
// can become true.
struct TSendState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Started = false;    // the handler was called
  bool Abandoned = false;  // the sender stopped waiting first: never delivered
  bool Finished = false;
  bool Delivered = false;
  LRESULT Result = 0;
};

// Marks a sent message as being delivered now; false when its sender gave up
// waiting before (then it is dropped, as the sender was told).
bool StartSend(const std::shared_ptr<TSendState> &send) {
  if (!send) return true;
  std::lock_guard<std::mutex> guard(send->Lock);
  if (send->Abandoned) return false;
  send->Started = true;
  return true;
}

struct TQueuedMessage {
  HWND Wnd = 0;
  std::uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  std::unique_ptr<TObject> Object;
  std::shared_ptr<TSendState> Send;  // set for a blocking send
};

struct TTimer {
  std::uint32_t Interval = 0;
  Clock::time_point Due;
};

struct TLoopState {
  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<TQueuedMessage> Queue;
  std::unordered_map<HWND, std::shared_ptr<TMessageHandler>> Targets;
  std::map<std::pair<HWND, WPARAM>, TTimer> Timers;
  std::size_t Quota = 10000;
  HWND NextHandle = 1;
  bool WakeRequested = false;
  std::function<void()> WakeHook;
  std::function<void()> ForeignHook;
};

TLoopState &State() {
  static TLoopState *state = new TLoopState();  // lives to the very end of the process
  return *state;
}

std::atomic<bool> gMainThreadSet{false};
std::thread::id gMainThread;
std::atomic<bool> gQuit{false};
int gSendsRefused = 0;  // TBlockingSendsRefused alive; under State().Lock
std::atomic<int> gQuitCode{0};

void CallWakeHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    hook = State().WakeHook;
  }
  if (hook) hook();
}

// Posted messages have no TSendState, hence the null check. State().Lock and send->Lock are never
// held together, so no order between them has to be kept.
void FinishSend(const std::shared_ptr<TSendState> &send, bool delivered, LRESULT result) {
  if (!send) return;
  std::lock_guard<std::mutex> guard(send->Lock);
  send->Finished = true;
  send->Delivered = delivered;
  send->Result = result;
  send->Done.notify_all();
}

// Answers a shared copy, so a handler that deallocates its own target while it runs is destroyed
// only after it returns.
std::shared_ptr<TMessageHandler> FindHandler(HWND wnd) {
  std::lock_guard<std::mutex> guard(State().Lock);
  auto it = State().Targets.find(wnd);
  return it == State().Targets.end() ? nullptr : it->second;
}

// Delivers one message on the main thread; the object is freed afterwards
// unless the handler took it.
void Deliver(TQueuedMessage &queued) {
  auto handler = FindHandler(queued.Wnd);
  if (!handler) {
    queued.Object.reset();
    FinishSend(queued.Send, false, 0);
    return;
  }
  if (!StartSend(queued.Send)) {
    queued.Object.reset();
    return;
  }
  TWindowMessage message;
  message.Wnd = queued.Wnd;
  message.Msg = queued.Msg;
  message.WParam = queued.WParam;
  message.LParam = queued.LParam;
  message.Object = std::move(queued.Object);
  LRESULT result = 0;
  try {
    result = (*handler)(message);
  } catch (...) {
    // A throwing handler still counts as delivered, with result 0. Without this the sender would
    // wait without end, since Started is set. The exception then goes on to the caller of
    // ProcessMessages.
    FinishSend(queued.Send, true, 0);
    throw;
  }
  FinishSend(queued.Send, true, result);
}

}  // namespace

void SetMainThread() {
  gMainThread = std::this_thread::get_id();
  // Set after gMainThread: a thread that reads true here also sees the id written before it,
  // though the id itself is not atomic.
  gMainThreadSet = true;
}

bool IsMainThread() {
  return gMainThreadSet && std::this_thread::get_id() == gMainThread;
}

HWND AllocateMessageTarget(TMessageHandler handler) {
  if (!gMainThreadSet) SetMainThread();
  std::lock_guard<std::mutex> guard(State().Lock);
  HWND wnd = State().NextHandle++;
  State().Targets[wnd] = std::make_shared<TMessageHandler>(std::move(handler));
  return wnd;
}

void DeallocateMessageTarget(HWND wnd) {
  std::deque<TQueuedMessage> dropped;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    State().Targets.erase(wnd);
    for (auto it = State().Timers.begin(); it != State().Timers.end();) {
      if (it->first.first == wnd)
        it = State().Timers.erase(it);
      else
        ++it;
    }
    auto &queue = State().Queue;
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->Wnd == wnd) {
        dropped.push_back(std::move(*it));
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &queued : dropped) FinishSend(queued.Send, false, 0);
  // objects of dropped messages are freed here, outside the lock
}

bool IsMessageTarget(HWND wnd) {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Targets.count(wnd) != 0;
}

TPostResult PostMessageEx(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                          std::unique_ptr<TObject> object) {
  // An object that was not posted is freed when `object` goes out of scope.
  return PostMessageKeep(wnd, msg, wparam, lparam, object);
}

TPostResult PostMessageKeep(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                            std::unique_ptr<TObject> &object) {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Targets.count(wnd) == 0) return TPostResult::NoTarget;
    if (State().Queue.size() >= State().Quota) return TPostResult::QueueFull;
    // The object is moved only here, past both checks, so after NoTarget or QueueFull the caller
    // still owns it.
    State().Queue.push_back(TQueuedMessage{wnd, msg, wparam, lparam, std::move(object), nullptr});
    State().Wake.notify_all();
  }
  CallWakeHook();
  return TPostResult::Posted;
}

bool PostMessage(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                 std::unique_ptr<TObject> object) {
  return PostMessageEx(wnd, msg, wparam, lparam, std::move(object)) == TPostResult::Posted;
}

bool SendMessageTimeout(HWND wnd, std::uint32_t msg, WPARAM wparam, LPARAM lparam,
                        std::unique_ptr<TObject> object, std::uint32_t timeoutMs,
                        LRESULT *result) {
  if (IsMainThread()) {
    // The main thread would wait for itself if it queued the message, so it calls the handler
    // directly. This overtakes messages already queued and ignores both the time-out and
    // gSendsRefused.
    TQueuedMessage queued{wnd, msg, wparam, lparam, std::move(object), nullptr};
    auto handler = FindHandler(wnd);
    if (!handler) return false;
    TWindowMessage message;
    message.Wnd = wnd;
    message.Msg = msg;
    message.WParam = wparam;
    message.LParam = lparam;
    message.Object = std::move(queued.Object);
    LRESULT r = (*handler)(message);
    if (result) *result = r;
    return true;
  }
  auto send = std::make_shared<TSendState>();
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    // The quota is not checked for sends: with a full queue a post fails while a send is still
    // queued.
    if (State().Targets.count(wnd) == 0 || gSendsRefused > 0) return false;
    State().Queue.push_back(TQueuedMessage{wnd, msg, wparam, lparam, std::move(object), send});
    State().Wake.notify_all();
  }
  CallWakeHook();
  std::unique_lock<std::mutex> lock(send->Lock);
  // With timeoutMs 100 and a handler that starts at 90 and ends at 400, the first wait ends at 100
  // with Started set and the second lasts until 400, so the call answers true. wait_for gives the
  // lock up while it sleeps and holds it again afterwards, so Started cannot change between its
  // test and the setting of Abandoned.
  if (!send->Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return send->Finished; })) {
    // Not yet taken up: it never will be, so the failure told is what
    // happens. Already being handled: its end is waited for, so that a
    // message handled is never reported as failed.
    if (!send->Started) {
      send->Abandoned = true;
      return false;
    }
    send->Done.wait(lock, [&] { return send->Finished; });
  }
  if (!send->Delivered) return false;
  if (result) *result = send->Result;
  return true;
}

TBlockingSendsRefused::TBlockingSendsRefused() {
  std::deque<TQueuedMessage> refused;
  {
    // Counting up and clearing the queue under one lock leaves no gap: a send is either queued
    // before and taken out here, or sees the count and fails. A count rather than a flag lets
    // several of these objects live at once.
    std::lock_guard<std::mutex> guard(State().Lock);
    ++gSendsRefused;
    auto &queue = State().Queue;
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->Send) {
        refused.push_back(std::move(*it));
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Their senders are told, and their objects freed, outside the lock.
  for (auto &queued : refused) FinishSend(queued.Send, false, 0);
}

TBlockingSendsRefused::~TBlockingSendsRefused() {
  std::lock_guard<std::mutex> guard(State().Lock);
  --gSendsRefused;
}

void SetMessageQueueQuota(std::size_t quota) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Quota = quota;
}

std::size_t MessageQueueLength() {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Queue.size();
}

bool SetTimer(HWND wnd, WPARAM id, std::uint32_t intervalMs) {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Targets.count(wnd) == 0) return false;
    // An interval of 0 would be due again at once in every pass, and WaitForMessages would not
    // block any more.
    if (intervalMs == 0) intervalMs = 1;
    State().Timers[{wnd, id}] = TTimer{intervalMs, Clock::now() + std::chrono::milliseconds(intervalMs)};
    State().Wake.notify_all();
  }
  CallWakeHook();
  return true;
}

bool KillTimer(HWND wnd, WPARAM id) {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Timers.erase({wnd, id}) != 0;
}

void PostQuitMessage(int exitCode) {
  // The code is stored before the flag, so a loop that sees gQuit returns the right code. gQuit is
  // set outside State().Lock; WakeMessageLoop then takes that lock, so a waiter cannot miss it
  // between its check and its sleep.
  gQuitCode = exitCode;
  gQuit = true;
  WakeMessageLoop();
}

bool QuitRequested() { return gQuit; }
int QuitExitCode() { return gQuitCode; }
void ResetQuitRequest() {
  gQuit = false;
  gQuitCode = 0;
}

int ProcessMessages() {
  int handled = 0;
  // Timers that are due now, each delivered once per pass.
  std::vector<std::pair<HWND, WPARAM>> due;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    auto now = Clock::now();
    for (auto &[key, timer] : State().Timers) {
      if (timer.Due <= now) {
        due.push_back(key);
        // Counts from now, not from the old due time, so missed ticks are not made up: a 10 ms
        // timer reached 35 ms late fires once and is next due in 10 ms.
        timer.Due = now + std::chrono::milliseconds(timer.Interval);
      }
    }
  }
  for (auto &[wnd, id] : due) {
    if (gQuit) return handled;
    TQueuedMessage tick{wnd, WM_TIMER, id, 0, nullptr, nullptr};
    Deliver(tick);
    ++handled;
  }
  // Messages queued when the pass began; later ones wait for the next pass so
  // that a handler that posts to itself cannot hold the loop.
  std::size_t budget;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    budget = State().Queue.size();
  }
  while (budget-- > 0 && !gQuit) {
    TQueuedMessage queued;
    {
      std::lock_guard<std::mutex> guard(State().Lock);
      // The queue can run out before the budget does, since a handler may deallocate a target or
      // process messages itself.
      if (State().Queue.empty()) break;
      queued = std::move(State().Queue.front());
      State().Queue.pop_front();
    }
    Deliver(queued);
    ++handled;
  }
  return handled;
}

int RunMessageLoop() {
  if (!gMainThreadSet) SetMainThread();
  while (!gQuit) {
    ProcessMessages();
    if (gQuit) break;
    WaitForMessages(1000);
  }
  return gQuitCode;
}

std::int64_t NextTimerDueMs() {
  std::lock_guard<std::mutex> guard(State().Lock);
  if (State().Timers.empty()) return -1;
  auto now = Clock::now();
  auto next = Clock::time_point::max();
  for (auto &[key, timer] : State().Timers) next = std::min(next, timer.Due);
  if (next <= now) return 0;
  // The cast cuts off fractions, so 1 is added to keep the wait from ending before the timer is
  // due: 4.6 ms left gives 4 + 1 = 5.
  return std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
}

bool WaitForMessages(std::uint32_t timeoutMs) {
  std::int64_t timerDue = NextTimerDueMs();
  std::int64_t wait = timeoutMs;
  if (timerDue >= 0 && timerDue < wait) wait = timerDue;
  std::unique_lock<std::mutex> lock(State().Lock);
  // WakeRequested stays set until a wait consumes it, so a wake that comes before the wait ends it
  // at once. A wait cut short for a timer answers false, like one that times out.
  bool woken = State().Wake.wait_for(lock, std::chrono::milliseconds(wait), [] {
    return !State().Queue.empty() || State().WakeRequested || gQuit.load();
  });
  State().WakeRequested = false;
  return woken;
}

void WakeMessageLoop() {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    State().WakeRequested = true;
    State().Wake.notify_all();
  }
  CallWakeHook();
}

void SetMessageLoopWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().WakeHook = std::move(hook);
}

void SetForeignEventsHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().ForeignHook = std::move(hook);
}

void ProcessForeignEvents() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    hook = State().ForeignHook;
  }
  if (hook) hook();
}

std::uint64_t GetTickCount64() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

bool DispatchingWait(const std::function<bool()> &done, std::uint32_t timeoutMs) {
  const bool forever = timeoutMs == 0xFFFFFFFFu;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  const bool main = IsMainThread();
  for (;;) {
    if (main) {
      ProcessMessages();
      ProcessForeignEvents();
    }
    if (done()) return true;
    // done() and the foreign events may change without a signal on Wake, so both are looked at
    // again after about 20 ms at most. With 50 ms in all, the slices are about 20, 20 and 10.
    std::int64_t slice = 20;
    if (!forever) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return done();
      slice = std::min<std::int64_t>(slice, left);
    }
    if (main)
      WaitForMessages(static_cast<std::uint32_t>(slice));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
  }
}
