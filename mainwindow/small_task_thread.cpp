#include "mainwindow/small_task_thread.h"

#include <chrono>
#include <exception>

#include "foundation/main_requests.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "mainwindow/main_form.h"
#include "model/auto_makers.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"

TReadFolderThread::TReadFolderThread(TClock AClock) : fClock(std::move(AClock)) {
  if (!fClock) fClock = [] { return static_cast<std::int64_t>(GetTickCount64()); };
}

TReadFolderThread::~TReadFolderThread() { Stop(); }

void TReadFolderThread::Start() {
  if (!fThread.joinable()) fThread = std::thread([this] { Execute(); });
}

void TReadFolderThread::AddSmallTask(std::unique_ptr<TSmallTask> Task) {
  if (!Task) return;
  {
    std::lock_guard<std::mutex> g(fLock);
    fTasks.push_back(std::move(Task));
    fWoken = true;
  }
  fSleep.notify_one();
}

std::int64_t TReadFolderThread::Walk() {
  const std::int64_t now = fClock();
  bool waiting = false;
  std::int64_t earliest = 0;
  std::size_t pos = 0;
  for (;;) {
    std::unique_ptr<TSmallTask> due;
    {
      std::lock_guard<std::mutex> g(fLock);
      if (pos >= fTasks.size()) break;
      TSmallTask *T = fTasks[pos].get();
      if (T->ExecTime == 0 || T->ExecTime < now) {
        due = std::move(fTasks[pos]);
        fTasks.erase(fTasks.begin() + static_cast<std::ptrdiff_t>(pos));
      } else {
        if (!waiting || T->ExecTime < earliest) earliest = T->ExecTime;
        waiting = true;
        ++pos;
      }
    }
    if (!due) continue;
    // The lock is never held while a task runs.
    try {
      due->_Execute();
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"TReadFolderThread.1", &e);
    }
  }
  if (!waiting) return -1;
  // A task due exactly now runs on the next walk, which the clock must have
  // passed: at least a millisecond.
  return earliest - now > 0 ? earliest - now : 1;
}

void TReadFolderThread::Execute() {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(fLock);
      if (fTerminated) break;
    }
    const std::int64_t wait = Walk();
    std::unique_lock<std::mutex> l(fLock);
    if (wait < 0)
      fSleep.wait(l, [this] { return fWoken || fTerminated; });
    else
      fSleep.wait_for(l, std::chrono::milliseconds(wait), [this] { return fWoken || fTerminated; });
    fWoken = false;
  }
  RunAtExit();
}

void TReadFolderThread::RunAtExit() {
  std::vector<std::unique_ptr<TSmallTask>> tasks;
  {
    std::lock_guard<std::mutex> g(fLock);
    tasks = std::move(fTasks);
    fTasks.clear();
  }
  try {
    for (auto &T : tasks)
      if (T->ExecOnExit()) T->_Execute();
  } catch (const std::exception &e) {
    WriteExLog(u"MainForm", u"TReadFolderThread.ReadFolder.2", &e);
  }
  // The tasks go with the list, run or not.
}

void TReadFolderThread::Stop() {
  {
    std::lock_guard<std::mutex> g(fLock);
    fTerminated = true;
  }
  fSleep.notify_one();
  if (fThread.joinable())
    fThread.join();
  else
    RunAtExit();
}

std::size_t TReadFolderThread::Count() {
  std::lock_guard<std::mutex> g(fLock);
  return fTasks.size();
}

namespace {

std::mutex gThreadLock;
std::unique_ptr<TReadFolderThread> gThread;

}  // namespace

bool AddSmallTaskToMainForm(TSmallTask *Task) {
  if (!Task) return true;
  if (!MailerForm()) return false;
  if (Task->NeedsGUIThread()) {
    // The receiver runs and frees it; an undeliverable post frees it as well.
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                          reinterpret_cast<std::uintptr_t>(Task));
    return true;
  }
  std::lock_guard<std::mutex> g(gThreadLock);
  if (!gThread) {
    gThread = std::make_unique<TReadFolderThread>();
    gThread->Start();
  }
  gThread->AddSmallTask(std::unique_ptr<TSmallTask>(Task));
  return true;
}

void StopMainFormSmallTasks() {
  std::unique_ptr<TReadFolderThread> t;
  {
    std::lock_guard<std::mutex> g(gThreadLock);
    t = std::move(gThread);
  }
  if (t) t->Stop();
}

namespace {

// The main window's runner fills the small-task hook of the foundation when
// the program links this folder.
[[maybe_unused]] const bool gHooksFilled = [] {
  MainWindowHooks().AddSmallTaskToMainForm = [](TSmallTask *T) { return AddSmallTaskToMainForm(T); };
  // The makers' tasks: the window takes them; without a window they run at
  // once on the caller's thread and are freed, as before the window came.
  AutoMakerServices().AddSmallTaskToMainForm = [](std::unique_ptr<TSmallTask> T) {
    if (!T) return;
    if (AddSmallTaskToMainForm(T.get())) {
      (void)T.release();
      return;
    }
    T->_Execute();
  };
  return true;
}();

}  // namespace
