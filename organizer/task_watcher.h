#pragma once
// The scheduler's clock: a thread that keeps the near-future starts,
// reminders and ends of the events in three time-ordered queues, wakes when
// the next one is due (at least once a minute), starts and ends occurrences,
// hands their actions to executor threads and re-arms repeating events. Window
// work goes to the main window as posted messages (3119); the events list
// tells the main window of stored events (3118), which re-arms them here.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "organizer/events_file.h"

// The notices to the main window: WParam 0 an occurrence started (LParam the
// event), 1 a reminder is due, 2 an occurrence ended (LParam and the message's
// object a TTaskTimeRec, which the window frees).
constexpr std::uint32_t WM_EVENT_NOTICE = 3119;
// The planner asks the main window to delete an event (LParam the event).
constexpr std::uint32_t WM_EVENT_DELETE = 3120;

// One queue entry: when it is due, and for a reminder the start it announces.
class TTaskTimeRec : public TObject {
public:
  TTaskTimeRec(TTimeTemplate *AE, std::int64_t AT, std::int64_t AST) : T(AT), ST(AST), e(AE) {}
  std::int64_t T = 0;
  std::int64_t ST = 0;
  TTimeTemplate *e = nullptr;  // owned by the events list
};

class TTaskWatcher {
public:
  // MainWindow answers the main window's handle; 0 once it is gone.
  TTaskWatcher(TEventList &List, std::function<HWND()> MainWindow);
  ~TTaskWatcher();
  TTaskWatcher(const TTaskWatcher &) = delete;
  TTaskWatcher &operator=(const TTaskWatcher &) = delete;

  // Starts the thread; Stop ends it (at once from its wait) and waits for it.
  void Resume();
  void Stop();
  bool Running() const { return fThread.joinable() && !fTerminated; }

  // Arms or re-arms an event (a running occurrence keeps its end).
  void Add(TTimeTemplate *e);
  // Takes the event's starts and reminders off, and its running end unless LetMeFinish.
  void Delete(TTimeTemplate *e, bool LetMeFinish);
  // The event's one reminder: at T, for the start ST.
  void AddNotifier(TTimeTemplate *e, std::int64_t T, std::int64_t ST);
  // Rebuilds the starts and reminders from the events list; ThinkPast also
  // reminds of and runs the occurrences missed while the program was closed.
  void RethinkQueue(bool ThinkPast);
  // Handles what is due at the clock's now: starts, then reminders, then ends.
  void HandleDue();

  // The queues as they stand (copies), the one due first last.
  std::vector<TTaskTimeRec> Starts();
  std::vector<TTaskTimeRec> Reminders();
  std::vector<TTaskTimeRec> Ends();

private:
  using TQueue = std::vector<std::unique_ptr<TTaskTimeRec>>;
  void Execute();
  void Signal();
  void CatchUp(TTimeTemplate *E, std::int64_t Now);
  void Arm(TTimeTemplate *E, std::int64_t Now, std::int64_t Horizon);
  static void Sort(TQueue &Q);
  static std::vector<TTaskTimeRec> Copy(const TQueue &Q);

  TEventList &fList;
  std::function<HWND()> fMainWindow;
  TQueue fQueue, fWQueue, fEQueue;
  TPellamCriticalSection fCS{u"TaskWatcher"};
  std::mutex fWaitLock;
  std::condition_variable fWake;
  bool fSignalled = false;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};

// Runs the start (FromEnd false) or end actions of an event: mode 1 keeps
// those before the first one that waits for the reminder's confirmation,
// mode 2 (confirmed) runs from that one on, mode 0 all. A one-shot event
// leaves the events list once its actions are handed over.
void RunEventActions(TEventList *List, TTimeTemplate *E, bool FromEnd, int Mode);
void DispatchActions(std::vector<std::unique_ptr<TTimeAction>> List, int Mode);
// Stops the executor threads after their current action and waits for them.
void FinishEventActions();
// Waits until no executor thread runs (tests).
void WaitForEventActions();
