#pragma once
// The re-entrant lock that guards every shared list, queue and object, the
// event whose wait keeps the main thread's window messages flowing, and the
// posting of window messages between threads that survives a full queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/message_loop.h"
#include "platform/object.h"

// A time-out that never runs out.
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

// A re-entrant lock: the thread that holds it may enter it again (and leaves
// it as often). Every live section is kept in a process-wide registry with its
// name and the code address that created it.
class TPellamCriticalSection : public TObject {
public:
  TPellamCriticalSection();
  // A section that carries a name (shown where live sections are listed).
  explicit TPellamCriticalSection(std::u16string AName);
  ~TPellamCriticalSection() override;
  TPellamCriticalSection(const TPellamCriticalSection &) = delete;
  TPellamCriticalSection &operator=(const TPellamCriticalSection &) = delete;

  void Enter() { FSection.lock(); }
  void Acquire() { FSection.lock(); }
  void Leave() { FSection.unlock(); }
  void Release() { FSection.unlock(); }
  // The standard lock names, so that std::lock_guard and std::unique_lock take the section.
  void lock() { FSection.lock(); }
  void unlock() { FSection.unlock(); }

  const std::u16string Name;
  // The code address from which the section was created.
  const void *const Caller;

private:
  std::recursive_mutex FSection;
};

// The number of sections alive now.
std::size_t LiveSectionCount();
// Calls Visit for every live section, oldest first, under the registry lock
// (Visit must not create or destroy sections).
void ForEachLiveSection(const std::function<void(const TPellamCriticalSection &)> &Visit);

// The state behind an event; a handle keeps it alive, so setting an event
// through a handle whose TPellamEvent is gone is harmless.
class TEventObject;
using TEventHandle = std::shared_ptr<TEventObject>;

// An event that threads signal and wait for. A manual-reset event stays
// signalled until reset; an auto-reset event is reset by the one wait it ends.
// Failures raise Exception with the texts "TPellamEvent.SetEvent.error=%d",
// "TPellamEvent.ResetEvent.error=%d" (code EINVAL for an empty handle).
class TPellamEvent : public TObject {
public:
  TPellamEvent(bool ManualReset, bool InitialState);
  ~TPellamEvent() override;
  TPellamEvent(const TPellamEvent &) = delete;
  TPellamEvent &operator=(const TPellamEvent &) = delete;

  TEventHandle GetHandle() const { return FEvent; }
  void SetEvent() { SetEventByHandle(FEvent); }
  void ResetEvent() { ResetEventByHandle(FEvent); }
  // Signal or reset any event given by its handle; setting wakes a main thread
  // that waits for it in MsgWaitFor at once.
  static void SetEventByHandle(const TEventHandle &AEvent);
  static void ResetEventByHandle(const TEventHandle &AEvent);

  // Waits up to ATimeout ms (INFINITE: without limit); true when signalled.
  bool WaitFor(std::uint32_t ATimeout);
  // As WaitFor, but on the main thread window messages (and the GUI's own
  // events) are delivered while it waits; a quit request arriving during the
  // wait ends it with false and stays pending for the message loop. On other
  // threads it is WaitFor.
  bool MsgWaitFor(std::uint32_t ATimeout);

private:
  TEventHandle FEvent;
};

// Posts a window message that must not be lost to a full queue. When the
// queue is full, the main thread delivers the message at once instead, and
// any other thread waits (5 seconds) and posts once more. Answers 1 when
// posted, -1 when delivered at once, 0 when it could not be delivered (no such
// target, or still full): the object is then freed.
int PostMessageSafe(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam,
                    std::unique_ptr<TObject> Object = nullptr);
// Replaces the wait of another thread before its second post (SleepMs (5000));
// an empty function restores it. For tests.
void SetPostMessageSafeRetryWait(std::function<void()> Wait);

// Suspends the calling thread.
void SleepMs(std::uint32_t Milliseconds);
