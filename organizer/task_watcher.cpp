/*
 * Starts, reminds of and ends scheduled events from a background thread. Three queues under fCS
 * hold the coming starts, reminders and ends, each sorted with the soonest at the back. Execute
 * fills them through RethinkQueue, sleeps until the nearest entry is due, and lets HandleDue post
 * notices to the main window and queue the next occurrence. Changes from other threads go through
 * Add, Delete or AddNotifier, which signal the sleeper to look again. The actions run on detached
 * executor threads, recorded in a shared list so that shutdown can wait for them.
 */
#include "organizer/task_watcher.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "foundation/report_except.h"
#include "model/folder.h"
#include "organizer/file_times.h"

namespace {

// Moments count in units of 100 nanoseconds, so 5000000 is half a second; kMaxWaitMs is in
// milliseconds.
constexpr std::int64_t kHalfSecond = 5000000;
constexpr std::int64_t kMaxWaitMs = 60000;
constexpr std::int64_t kTenMicroseconds = 100;

// The midnight that ends tomorrow: at 10:00 on the 15th it is 0:00 on the 17th.
std::int64_t Horizon(std::int64_t Now) { return DateOfFT(Now) + 2 * kFTDay; }

// The reminder lead of an event: its notification time when it reminds.
std::int64_t Lead(TTimeTemplate *E) { return E->Notification() ? E->NotificationTime() : 0; }

// ---- executors ----

class TEventActionExecutor;

// The executors' threads are detached and cannot be joined, so this list and its condition
// variable are the means to wait for them.
struct TExecutors {
  std::mutex Lock;
  std::condition_variable Ended;
  std::vector<TEventActionExecutor *> Live;
};

TExecutors &Executors() {
  static TExecutors e;
  return e;
}

// Runs its actions one after the other on its own thread and frees itself when done.
class TEventActionExecutor {
public:
  explicit TEventActionExecutor(std::vector<std::unique_ptr<TTimeAction>> AList) : Q(std::move(AList)) {}
  void Start() {
    {
      // Registered before the thread exists, so a WaitForEventActions called right after a
      // dispatch already counts it.
      std::lock_guard<std::mutex> hold(Executors().Lock);
      Executors().Live.push_back(this);
    }
    // The thread may finish and delete this object at once, so no member may be touched after this
    // line.
    std::thread([this] { Execute(); }).detach();
  }
  // Read between two actions only: an action already running is left to finish.
  std::atomic<bool> Terminated{false};

private:
  void Execute() {
    bool stop = false;
    for (auto &action : Q) {
      if (stop || Terminated) break;
      try {
        action->Execute(stop);
      } catch (const std::exception &e) {
        // The action's failure is its own; the next ones still run.
        WriteExLog(u"TimeUtil", u"TEventActionExecutor.Execute", &e);
      }
    }
    // The actions are destroyed before the executor leaves the list, so they are gone when
    // WaitForEventActions returns.
    Q.clear();
    TExecutors &all = Executors();
    std::lock_guard<std::mutex> hold(all.Lock);
    all.Live.erase(std::remove(all.Live.begin(), all.Live.end(), this), all.Live.end());
    all.Ended.notify_all();
    // The lock is still held here, but it belongs to the static registry and not to this object,
    // so releasing it afterwards touches no freed memory.
    delete this;
  }
  std::vector<std::unique_ptr<TTimeAction>> Q;
};

}  // namespace

// The first action marked taConfirmNotify divides the list. With actions A, B and C and B marked,
// mode 1 runs A, mode 2 runs B and C, and mode 0 runs all three.
void DispatchActions(std::vector<std::unique_ptr<TTimeAction>> List, int Mode) {
  const auto confirm = std::find_if(List.begin(), List.end(), [](const std::unique_ptr<TTimeAction> &A) {
    return A->GetBool(taConfirmNotify);
  });
  if (Mode == 1 && confirm != List.end()) List.erase(confirm, List.end());
  if (Mode == 2 && confirm != List.end()) List.erase(List.begin(), confirm);
  if (List.empty()) return;
  (new TEventActionExecutor(std::move(List)))->Start();
}

void WaitForEventActions() {
  TExecutors &all = Executors();
  std::unique_lock<std::mutex> hold(all.Lock);
  all.Ended.wait(hold, [&] { return all.Live.empty(); });
}

void FinishEventActions() {
  {
    TExecutors &all = Executors();
    std::lock_guard<std::mutex> hold(all.Lock);
    // An executor needs this lock to leave the list and delete itself, so the pointers hold while
    // the flags are set. The lock must be released before waiting, or none of them could leave.
    for (TEventActionExecutor *e : all.Live) e->Terminated = true;
  }
  WaitForEventActions();
}

void RunEventActions(TEventList *List, TTimeTemplate *E, bool FromEnd, int Mode) {
  std::lock_guard<TPellamCriticalSection> hold(FolderLock());
  const bool oneShot = E->GetBool(ttvOneShot);
  DispatchActions(E->GetActionList(FromEnd), Mode);
  if (oneShot && List) List->DeleteEvent(E);
}

// ---- the watcher ----

TTaskWatcher::TTaskWatcher(TEventList &List, std::function<HWND()> MainWindow)
    : fList(List), fMainWindow(std::move(MainWindow)) {}

TTaskWatcher::~TTaskWatcher() { Stop(); }

void TTaskWatcher::Resume() {
  // A second call while the thread exists does nothing. After Stop has joined it, a new one can be
  // started.
  if (fThread.joinable()) return;
  fTerminated = false;
  fThread = std::thread([this] { Execute(); });
}

void TTaskWatcher::Stop() {
  // The flag is set before the signal, so the woken thread finds it and leaves its loop.
  fTerminated = true;
  Signal();
  if (fThread.joinable()) {
    // A thread cannot join itself, so a Stop that comes from the watcher's own thread detaches it
    // instead.
    if (fThread.get_id() == std::this_thread::get_id())
      fThread.detach();
    else
      fThread.join();
  }
}

void TTaskWatcher::Signal() {
  std::lock_guard<std::mutex> hold(fWaitLock);
  // The flag remembers a signal given while the thread is not waiting; its next wait then returns
  // at once.
  fSignalled = true;
  fWake.notify_all();
}

void TTaskWatcher::Sort(TQueue &Q) {
  // Latest first, so the soonest entry is at the back, where it is cheap to remove. Entries of the
  // same moment keep their order.
  std::stable_sort(Q.begin(), Q.end(), [](const auto &A, const auto &B) { return A->T > B->T; });
}

std::vector<TTaskTimeRec> TTaskWatcher::Copy(const TQueue &Q) {
  std::vector<TTaskTimeRec> c;
  for (const auto &r : Q) c.push_back(*r);
  return c;
}

std::vector<TTaskTimeRec> TTaskWatcher::Starts() {
  std::lock_guard<TPellamCriticalSection> hold(fCS);
  return Copy(fQueue);
}
std::vector<TTaskTimeRec> TTaskWatcher::Reminders() {
  std::lock_guard<TPellamCriticalSection> hold(fCS);
  return Copy(fWQueue);
}
std::vector<TTaskTimeRec> TTaskWatcher::Ends() {
  std::lock_guard<TPellamCriticalSection> hold(fCS);
  return Copy(fEQueue);
}

void TTaskWatcher::Delete(TTimeTemplate *e, bool LetMeFinish) {
  {
    std::lock_guard<TPellamCriticalSection> hold(fCS);
    auto drop = [e](TQueue &Q) {
      Q.erase(std::remove_if(Q.begin(), Q.end(), [e](const auto &R) { return R->e == e; }), Q.end());
    };
    drop(fQueue);
    drop(fWQueue);
    // With LetMeFinish an occurrence already running keeps its end entry, so its end actions still
    // come.
    if (!LetMeFinish) drop(fEQueue);
  }
  Signal();
}

void TTaskWatcher::AddNotifier(TTimeTemplate *e, std::int64_t T, std::int64_t ST) {
  std::lock_guard<TPellamCriticalSection> hold(fCS);
  // An event has at most one reminder, so a new or snoozed one replaces the old.
  fWQueue.erase(std::remove_if(fWQueue.begin(), fWQueue.end(), [e](const auto &R) { return R->e == e; }),
                fWQueue.end());
  fWQueue.push_back(std::make_unique<TTaskTimeRec>(e, T, ST));
  Sort(fWQueue);
  // The thread may sleep past the new entry (a snoozed reminder a few seconds away): it looks again.
  Signal();
}

// The caller must hold fCS and sort fQueue afterwards, since the entry is simply appended.
void TTaskWatcher::Arm(TTimeTemplate *E, std::int64_t Now, std::int64_t Horizon) {
  std::int64_t lead = 0, t = 0;
  {
    std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
    lead = Lead(E);
    t = E->NextTime(Now, Horizon + lead);
  }
  if (t <= 0 || t >= Horizon) return;
  fQueue.push_back(std::make_unique<TTaskTimeRec>(E, t, 0));
  // A reminder is queued only if its moment is still ahead: for a start at 14:00 with 15 minutes'
  // lead, nothing is added at 13:50.
  if (lead > 0 && t - lead > Now) AddNotifier(E, t - lead, t);
}

void TTaskWatcher::Add(TTimeTemplate *e) {
  // Removes the old entries first, so that a changed event is not queued twice.
  Delete(e, true);
  {
    std::lock_guard<TPellamCriticalSection> hold(fCS);
    const std::int64_t now = LocalNowFT();
    Arm(e, now, Horizon(now));
    Sort(fQueue);
  }
  Signal();
}

void TTaskWatcher::RethinkQueue(bool ThinkPast) {
  {
    std::lock_guard<TPellamCriticalSection> eventsLock(EventsLock());
    std::lock_guard<TPellamCriticalSection> hold(fCS);
    // The end queue is left alone, so occurrences that are already running still finish.
    fQueue.clear();
    fWQueue.clear();
    const std::int64_t now = LocalNowFT();
    const std::int64_t horizon = Horizon(now);
    // A catch-up stores a copy of the event, which may reorder the list: walk a snapshot.
    std::vector<TTimeTemplate *> events;
    for (int i = 0; i < fList.EventCount(); ++i) events.push_back(fList.GetEvent(i));
    // Walking backwards suits the stable sort: events due at the same moment end up with the first
    // of the list at the back, which is handled first.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      TTimeTemplate *e = *it;
      if (!e->CanExec) continue;
      if (ThinkPast && e->GetBool(ttvCatchUp)) CatchUp(e, now);
      Arm(e, now, horizon);
    }
    Sort(fQueue);
    Sort(fWQueue);
  }
  Signal();
}

void TTaskWatcher::CatchUp(TTimeTemplate *E, std::int64_t Now) {
  const std::int64_t last = TruncToSecondsFT(E->GetInt64(ttvLastStart));
  const std::int64_t nowS = TruncToSecondsFT(Now);
  // 1899-12-30 00:00: from the beginning, up to the event's own end.
  constexpr std::int64_t kBeginning = 94353120000000000LL;
  // A last start of 0 means none is recorded, so the search covers the event's whole past.
  const std::int64_t n = last != 0 ? E->NextTime(last, Now) : E->NextTime(kBeginning, 0);
  if (n == 0 || n <= last || n >= Now) return;
  // The newest missed occurrences, at most as many as value 81 asks for.
  const std::size_t keep = static_cast<std::size_t>(std::max(1, E->GetInt(ttvMissedCount)));
  std::deque<std::int64_t> ring;
  for (std::int64_t c = n; c != 0 && c < nowS;) {
    // Only the newest are kept: with 9:00, 10:00, 11:00 and 12:00 missed and a count of 2, the
    // ring ends with 11:00 and 12:00.
    ring.push_back(c);
    if (ring.size() > keep) ring.pop_front();
    // Searching from just after c keeps it from being found again. If it still is, the search
    // skips a minute, and a result before c ends the loop.
    std::int64_t next = E->NextTime(c + kTenMicroseconds, nowS);
    if (next == c) next = E->NextTime(c + 60 * kFTSecond, nowS);
    c = next < c ? 0 : next;
  }
  // The only one may lie within the second that is now: nothing was missed.
  if (ring.empty()) return;
  const HWND wnd = fMainWindow();
  for (auto it = ring.rbegin(); it != ring.rend(); ++it)
    if (E->Notification()) {
      auto rec = std::make_unique<TTaskTimeRec>(E, *it, *it);
      // Taken before the call, because the record is moved away in the same call's arguments.
      const LPARAM l = reinterpret_cast<LPARAM>(rec.get());
      PostMessageSafe(wnd, WM_EVENT_NOTICE, 1, l, std::move(rec));
    }
  // The newest missed occurrence becomes the last start, so the next catch-up begins after it.
  E->SetInt64(ttvLastStart, ring.back());
  TTimeTemplate copy;
  copy.Assign(E);
  fList.UpdateEvent(&copy);
  // The actions run once, however many occurrences were missed.
  if (E->GetBool(ttvRunMissed)) {
    RunEventActions(&fList, E, false, E->Notification() ? 1 : 0);
    RunEventActions(&fList, E, true, 0);
  }
}

void TTaskWatcher::HandleDue() {
  std::lock_guard<TPellamCriticalSection> hold(fCS);
  const std::int64_t now = LocalNowFT();
  const std::int64_t horizon = Horizon(now);
  bool rearmed = false;
  for (std::size_t i = fQueue.size(); i-- > 0;) {
    TTaskTimeRec *r = fQueue[i].get();
    // The entries further down start later, so the first one not yet due ends the loop.
    if (r->T > now) break;
    TTimeTemplate *e = r->e;
    TTaskTimeRec *end = nullptr;
    std::int64_t lead = 0;
    {
      std::lock_guard<TPellamCriticalSection> tl(TemplateLock());
      auto rec = std::make_unique<TTaskTimeRec>(e, now + e->DurationTime(), 0);
      // The record lives on the heap, so this pointer holds when fEQueue grows; the end may still
      // be shortened below.
      end = rec.get();
      fEQueue.push_back(std::move(rec));
      e->SetInt64(ttvLastStart, now);
    }
    const HWND wnd = fMainWindow();
    if (wnd == 0) {
      fTerminated = true;
      break;
    }
    PostMessageSafe(wnd, WM_EVENT_NOTICE, 0, reinterpret_cast<LPARAM>(e));
    {
      std::lock_guard<TPellamCriticalSection> tl(TemplateLock());
      lead = Lead(e);
    }
    RunEventActions(&fList, e, false, e->Notification() ? 1 : 0);
    std::int64_t t = now;
    {
      std::lock_guard<TPellamCriticalSection> tl(TemplateLock());
      // Repeats until the occurrence lies after now, so that an entry is not queued again for a
      // moment already handled.
      do t = e->NextTime(t, horizon + lead);
      while (t != 0 && t <= now);
    }
    // A running occurrence ends half a second before the next one starts.
    if (t != 0 && t <= end->T) end->T = t - kHalfSecond;
    if (t != 0 && t < horizon + lead) {
      r->T = t;
      rearmed = true;
      if (lead > 0 && t - lead > now) AddNotifier(e, t - lead, t);
    } else {
      // The loop counts down, so removing entry i does not shift those still to be visited.
      fQueue.erase(fQueue.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  Sort(fEQueue);
  if (rearmed) {
    Sort(fQueue);
    Sort(fWQueue);
  }
  // The kind is also the number sent with the notice: 1 for a reminder, 2 for an end, while starts
  // went out above with 0.
  for (int kind = 1; kind <= 2 && !fTerminated; ++kind) {
    TQueue &q = kind == 1 ? fWQueue : fEQueue;
    while (!q.empty() && q.back()->T <= now) {
      std::unique_ptr<TTaskTimeRec> r = std::move(q.back());
      q.pop_back();
      if (kind == 2) RunEventActions(&fList, r->e, true, 0);
      const HWND wnd = fMainWindow();
      if (wnd == 0) {
        fTerminated = true;
        break;
      }
      const LPARAM l = reinterpret_cast<LPARAM>(r.get());
      PostMessageSafe(wnd, WM_EVENT_NOTICE, static_cast<WPARAM>(kind), l, std::move(r));
    }
  }
}

void TTaskWatcher::Execute() {
  if (fTerminated) return;
  try {
    RethinkQueue(true);
  } catch (const std::exception &e) {
    WriteExLog(u"TimeUtil", u"TTaskWatcher.Execute", &e);
  }
  while (!fTerminated) {
    std::int64_t wait = kMaxWaitMs;
    {
      std::lock_guard<TPellamCriticalSection> hold(fCS);
      const std::int64_t now = LocalNowFT();
      for (const TQueue *q : {&fQueue, &fWQueue, &fEQueue})
        if (!q->empty()) wait = std::min(wait, (q->back()->T - now) / 10000);
    }
    if (wait > 0) {
      // fCS has been released by now, so other threads can change the queues during the sleep. The
      // condition also filters out wake-ups without a signal.
      std::unique_lock<std::mutex> hold(fWaitLock);
      fWake.wait_for(hold, std::chrono::milliseconds(wait), [this] { return fSignalled || fTerminated.load(); });
      fSignalled = false;
    }
    if (fTerminated) break;
    try {
      // After a wake-up by signal nothing may be due; the pass then changes nothing and the wait
      // is worked out afresh. An exception is logged and costs only this pass.
      HandleDue();
    } catch (const std::exception &e) {
      WriteExLog(u"TimeUtil", u"TTaskWatcher.Execute", &e);
    }
  }
}
