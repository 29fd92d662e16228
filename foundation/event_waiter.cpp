#include "foundation/event_waiter.h"

#include <algorithm>
#include <atomic>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "platform/instance_pipe.h"
#include "platform/utf.h"

namespace {

std::atomic<ISimpleMapiHandler *> gMapiHandler{nullptr};
std::unique_ptr<TEventWaiter> gWaiter;

TStartupRegistration gInitStep(InitEventWaiter, slmAppCreated, 350, u"InitEventWaiter");
TStartupRegistration gFreeStep(FreeEventWaiter, slmShutdown, 20030, u"FreeEventWaiter");
// The unit's own closing step keeps its place in the closing order; the
// waiter is freed by its own step, so nothing is left to release here.
void FinalizeAdvUtil() {}
TStartupRegistration gFinalizeAdvUtil(FinalizeAdvUtil, slmShutdown, 19965, u"FinalizeAdvUtil");

}  // namespace

TBodyThread::TBodyThread(std::function<void()> Body, const char *Name) : fName(Name) {
  fThread = std::thread([this, Body = std::move(Body)] {
    try {
      Body();
    } catch (const std::exception &e) {
      WriteExLog(u"AdvUtil", Utf8ToUtf16(fName), &e);
    }
    std::lock_guard<std::mutex> guard(fLock);
    fDone = true;
    fEnded.notify_all();
  });
}

TBodyThread::~TBodyThread() {
  // Only freed once it has ended; joining then returns at once.
  if (fThread.joinable()) fThread.join();
}

bool TBodyThread::WaitForEnd(std::uint32_t Ms) {
  std::unique_lock<std::mutex> lock(fLock);
  if (!fEnded.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return fDone; })) return false;
  lock.unlock();
  if (fThread.joinable()) fThread.join();
  return true;
}

void SetSimpleMapiHandler(ISimpleMapiHandler *Handler) { gMapiHandler.store(Handler); }

TEventWaiter::TEventWaiter(std::uint32_t ThreadWaitMs) : fThreadWaitMs(ThreadWaitMs) {}

TEventWaiter::~TEventWaiter() {
  Stop();
  for (TFreeableThread *t : TL) {
    // A thread that still runs keeps its object: freeing it would end the
    // process, and the shutdown must not wait for it without end.
    if (t->WaitForEnd(fThreadWaitMs)) {
      delete t;
      continue;
    }
    Exception timedOut(u"Timed out wating for the " + Utf8ToUtf16(t->ClassName()) + u" thread");
    WriteExLog(u"AdvUtil", u"TEventWaiter.Destroy", &timedOut);
  }
  TL.clear();
  Q.clear();
  ProcessesToFree.clear();
}

void TEventWaiter::Start() {
  if (fThread.joinable()) return;
  fTerminated = false;
  fThread = std::thread([this] { Execute(); });
}

void TEventWaiter::Stop() {
  fTerminated = true;
  fEvent.SetEvent();
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

void TEventWaiter::AddThreadToFree(TFreeableThread *T) {
  if (T == nullptr) return;
  {
    std::lock_guard<TPellamCriticalSection> guard(CS);
    if (std::find(TL.begin(), TL.end(), T) == TL.end()) TL.push_back(T);
  }
  fEvent.SetEvent();
}

void TEventWaiter::AddProcessToFree(pid_t Pid) {
  {
    std::lock_guard<TPellamCriticalSection> guard(CS);
    ProcessesToFree.push_back(Pid);
  }
  fEvent.SetEvent();
}

void TEventWaiter::AddMapiCall(WPARAM W, LPARAM L) {
  {
    std::lock_guard<TPellamCriticalSection> guard(CS);
    Q.push_back({W, L});
  }
  fEvent.SetEvent();
}

void TEventWaiter::SetEvent() { fEvent.SetEvent(); }

std::size_t TEventWaiter::QueuedThreads() {
  std::lock_guard<TPellamCriticalSection> guard(CS);
  return TL.size();
}
std::size_t TEventWaiter::QueuedProcesses() {
  std::lock_guard<TPellamCriticalSection> guard(CS);
  return ProcessesToFree.size();
}
std::size_t TEventWaiter::QueuedCalls() {
  std::lock_guard<TPellamCriticalSection> guard(CS);
  return Q.size();
}

void TEventWaiter::Execute() {
  while (!fTerminated) {
    fEvent.WaitFor(1000);
    if (fTerminated) break;

    // Take the work of this pass under the lock; never wait or run a call
    // while holding it.
    std::size_t threads = 0;
    bool haveCall = false;
    TMapiCallMsg call{};
    {
      std::lock_guard<TPellamCriticalSection> guard(CS);
      if (!Q.empty()) {
        call = Q.front();
        Q.pop_front();
        haveCall = true;
      }
      threads = TL.size();
      for (std::size_t i = ProcessesToFree.size(); i-- > 0;) {
        try {
          // Reaped (ended) or no child of ours any more: either way it goes.
          if (ReapChildProcess(ProcessesToFree[i]) != 0) ProcessesToFree.erase(ProcessesToFree.begin() + i);
        } catch (const std::exception &e) {
          WriteExLog(u"AdvUtil", u"TEventWaiter.Execute.1", &e);
        }
      }
    }

    // Threads: every queued one is handled in this pass. One that has not
    // ended in time is reported and stays queued for the next pass.
    // A thread stays in the queue while it is waited for, so that handing
    // it over again meanwhile does not queue it twice.
    for (std::size_t i = 0; i < threads && !fTerminated; ++i) {
      TFreeableThread *t = nullptr;
      {
        std::lock_guard<TPellamCriticalSection> guard(CS);
        if (TL.empty()) break;
        t = TL.front();
      }
      const bool ended = t->WaitForEnd(fThreadWaitMs);
      {
        std::lock_guard<TPellamCriticalSection> guard(CS);
        TL.pop_front();
        if (!ended) TL.push_back(t);
      }
      if (ended) {
        delete t;
        continue;
      }
      Exception timedOut(u"Timed out wating for the " + Utf8ToUtf16(t->ClassName()) + u" thread");
      WriteExLog(u"AdvUtil", u"TEventWaiter.Execute.2", &timedOut);
    }

    // Simple MAPI calls, one after another in queue order.
    while (haveCall && !fTerminated) {
      try {
        if (ISimpleMapiHandler *handler = gMapiHandler.load()) handler->HandleMapiRequest(call.wParam, call.lParam);
      } catch (const std::exception &e) {
        // The failed call is dropped; the later ones wait for the next pass.
        WriteExLog(u"AdvUtil", u"TEventWaiter.Execute.3", &e);
        break;
      }
      std::lock_guard<TPellamCriticalSection> guard(CS);
      haveCall = !Q.empty();
      if (haveCall) {
        call = Q.front();
        Q.pop_front();
      }
    }
  }
}

TEventWaiter *EventWaiter() { return gWaiter.get(); }

void InitEventWaiter() {
  if (!gWaiter) gWaiter = std::make_unique<TEventWaiter>();
}

void StartEventWaiter() {
  if (gWaiter) gWaiter->Start();
}

void FreeEventWaiter() { gWaiter.reset(); }
