#pragma once
// The main window's runner of small tasks. A task that must run on the main
// thread is posted to the window (request 3071 code 0x25: it runs there and
// is freed); every other one goes to one worker thread, TReadFolderThread,
// which runs the tasks when they are due (ExecTime, milliseconds of the
// thread's clock; 0: at once), one at a time in the order it finds them
// due, and sleeps exactly until the earliest waiting task is due or a new
// one arrives. When it stops, the waiting tasks that ask for it
// (ExecOnExit) run once more and all are freed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/small_tasks.h"

class TReadFolderThread {
public:
  using TClock = std::function<std::int64_t()>;
  // Clock: milliseconds, the platform's tick count when empty. Without
  // Start the owner walks the list itself (tests).
  explicit TReadFolderThread(TClock AClock = {});
  // Stops the thread (as Stop) when it still runs.
  ~TReadFolderThread();
  TReadFolderThread(const TReadFolderThread &) = delete;
  TReadFolderThread &operator=(const TReadFolderThread &) = delete;

  void Start();
  // The thread owns the task from now on and is woken; any thread.
  void AddSmallTask(std::unique_ptr<TSmallTask> Task);
  // One walk of the list: runs each task whose ExecTime is 0 or earlier than
  // the time the walk began; answers how long to sleep in milliseconds, -1
  // when no task waits.
  std::int64_t Walk();
  // Tells the thread to end, wakes it and waits for it; then runs the
  // waiting tasks that ask for it and frees every task.
  void Stop();
  std::size_t Count();

private:
  void Execute();
  void RunAtExit();

  TClock fClock;
  std::mutex fLock;  // the list and the wake-up
  std::condition_variable fSleep;
  bool fWoken = false, fTerminated = false;
  std::vector<std::unique_ptr<TSmallTask>> fTasks;
  std::thread fThread;
};

// Hands a task to the main window: false when there is no main window (the
// caller keeps the task), else the window owns it. Any thread.
bool AddSmallTaskToMainForm(TSmallTask *Task);
// The window's final clean-up: ends its thread (as TReadFolderThread::Stop).
void StopMainFormSmallTasks();
