#include "foundation/locks.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"

namespace {

// The registry of live sections. Both the list and its lock live to the very
// end of the process, so that sections destroyed by static destructors still
// find them.
struct TSectionRegistry {
  std::recursive_mutex Lock;
  std::vector<const TPellamCriticalSection *> Sections;
};

TSectionRegistry &Registry() {
  static TSectionRegistry *registry = new TSectionRegistry();
  return *registry;
}

void RegisterSection(const TPellamCriticalSection *section) {
  std::lock_guard<std::recursive_mutex> guard(Registry().Lock);
  Registry().Sections.push_back(section);
}

void UnregisterSection(const TPellamCriticalSection *section) {
  std::lock_guard<std::recursive_mutex> guard(Registry().Lock);
  auto &list = Registry().Sections;
  // Sections tend to die in the reverse order of their birth: search from the end.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (*it == section) {
      list.erase(std::next(it).base());
      return;
    }
  }
}

std::u16string ErrorText(const char16_t *prefix, int code) {
  std::u16string text = prefix;
  for (char c : std::to_string(code)) text += static_cast<char16_t>(c);
  return text;
}

std::mutex gRetryWaitLock;
std::function<void()> gRetryWait;  // empty: the normal 5-second wait

void RetryWait() {
  std::function<void()> wait;
  {
    std::lock_guard<std::mutex> guard(gRetryWaitLock);
    wait = gRetryWait;
  }
  if (wait)
    wait();
  else
    SleepMs(5000);
}

}  // namespace

// The state of one event.
class TEventObject {
public:
  TEventObject(bool manualReset, bool state) : ManualReset(manualReset), State(state) {}

  std::mutex Lock;
  std::condition_variable Changed;
  const bool ManualReset;
  bool State;
  int MainWaiters = 0;  // main-thread waits in MsgWaitFor

  // Under Lock: takes the signal (an auto-reset event is reset by it).
  bool TakeSignal() {
    if (!State) return false;
    if (!ManualReset) State = false;
    return true;
  }
};

[[gnu::noinline]] TPellamCriticalSection::TPellamCriticalSection()
    : Caller(__builtin_return_address(0)) {
  RegisterSection(this);
}

[[gnu::noinline]] TPellamCriticalSection::TPellamCriticalSection(std::u16string AName)
    : Name(std::move(AName)), Caller(__builtin_return_address(0)) {
  RegisterSection(this);
}

TPellamCriticalSection::~TPellamCriticalSection() { UnregisterSection(this); }

std::size_t LiveSectionCount() {
  std::lock_guard<std::recursive_mutex> guard(Registry().Lock);
  return Registry().Sections.size();
}

void ForEachLiveSection(const std::function<void(const TPellamCriticalSection &)> &Visit) {
  std::lock_guard<std::recursive_mutex> guard(Registry().Lock);
  for (const TPellamCriticalSection *section : Registry().Sections) Visit(*section);
}

TPellamEvent::TPellamEvent(bool ManualReset, bool InitialState)
    : FEvent(std::make_shared<TEventObject>(ManualReset, InitialState)) {}

TPellamEvent::~TPellamEvent() = default;

void TPellamEvent::SetEventByHandle(const TEventHandle &AEvent) {
  if (!AEvent) throw Exception(ErrorText(u"TPellamEvent.SetEvent.error=", EINVAL));
  bool wakeMain;
  {
    std::lock_guard<std::mutex> guard(AEvent->Lock);
    AEvent->State = true;
    wakeMain = AEvent->MainWaiters > 0;
    AEvent->Changed.notify_all();
  }
  if (wakeMain) WakeMessageLoop();
}

void TPellamEvent::ResetEventByHandle(const TEventHandle &AEvent) {
  if (!AEvent) throw Exception(ErrorText(u"TPellamEvent.ResetEvent.error=", EINVAL));
  std::lock_guard<std::mutex> guard(AEvent->Lock);
  AEvent->State = false;
}

bool TPellamEvent::WaitFor(std::uint32_t ATimeout) {
  TEventObject &event = *FEvent;
  std::unique_lock<std::mutex> lock(event.Lock);
  if (ATimeout == INFINITE)
    event.Changed.wait(lock, [&] { return event.State; });
  else
    event.Changed.wait_for(lock, std::chrono::milliseconds(ATimeout), [&] { return event.State; });
  return event.TakeSignal();
}

bool TPellamEvent::MsgWaitFor(std::uint32_t ATimeout) {
  // Without a queue to serve (another thread, or a quit already pending that
  // stops delivery), this is a plain wait.
  if (!IsMainThread() || QuitRequested()) return WaitFor(ATimeout);

  TEventObject &event = *FEvent;
  struct TWaiterMark {
    TEventObject &Event;
    explicit TWaiterMark(TEventObject &e) : Event(e) {
      std::lock_guard<std::mutex> guard(Event.Lock);
      ++Event.MainWaiters;
    }
    ~TWaiterMark() {
      std::lock_guard<std::mutex> guard(Event.Lock);
      --Event.MainWaiters;
    }
  } mark(event);

  bool signalled = false;
  DispatchingWait(
      [&] {
        {
          std::lock_guard<std::mutex> guard(event.Lock);
          if (event.TakeSignal()) {
            signalled = true;
            return true;
          }
        }
        return QuitRequested();
      },
      ATimeout);
  return signalled;
}

int PostMessageSafe(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam,
                    std::unique_ptr<TObject> Object) {
  TPostResult posted = PostMessageKeep(Wnd, Msg, WParam, LParam, Object);
  if (posted == TPostResult::Posted) return 1;
  if (posted == TPostResult::NoTarget) return 0;
  if (IsMainThread()) {
    // Waiting here would hold the very loop that empties the queue: deliver now.
    LRESULT ignored = 0;
    if (!SendMessageTimeout(Wnd, Msg, WParam, LParam, std::move(Object), INFINITE, &ignored)) return 0;
    return -1;
  }
  RetryWait();
  return PostMessageKeep(Wnd, Msg, WParam, LParam, Object) == TPostResult::Posted ? 1 : 0;
}

void SetPostMessageSafeRetryWait(std::function<void()> Wait) {
  std::lock_guard<std::mutex> guard(gRetryWaitLock);
  gRetryWait = std::move(Wait);
}

void SleepMs(std::uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
