#pragma once
// Small tasks that run later: each runs once its ExecTime (milliseconds of
// the runner's clock) has come, and one that asks for it (ExecOnExit) runs at
// exit if it has not run before; the others are freed unrun at exit. The main
// window takes such tasks when it exists (its small-task thread runs them, the
// main thread those that need it); until then the process's own runner keeps
// them on the main thread, ticking once a second, and the shutdown step
// "DoneDelayedTasks" ends it. Runners are used on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/small_tasks.h"
#include "platform/message_loop.h"

class TDelayedTaskRunner {
public:
  using TClock = std::function<std::int64_t()>;
  // Clock: milliseconds, the platform's tick count when empty. Ticking: run
  // due tasks on a platform timer (main thread); without it RunDue is called
  // by the owner.
  explicit TDelayedTaskRunner(TClock AClock = {}, bool ATicking = false);
  ~TDelayedTaskRunner();
  TDelayedTaskRunner(const TDelayedTaskRunner &) = delete;
  TDelayedTaskRunner &operator=(const TDelayedTaskRunner &) = delete;

  std::int64_t Now() const { return fClock(); }
  // The runner owns the task from now on; nullptr does nothing.
  void Add(std::unique_ptr<TSmallTask> Task);
  // Runs every task whose time has come, in the order of their times;
  // answers how many ran. A task that raises is logged and freed.
  int RunDue();
  // Exit: runs the tasks that ask for it, frees all.
  void RunAtExit();
  std::size_t Count() const { return fTasks.size(); }

private:
  void Run(std::unique_ptr<TSmallTask> Task);

  TClock fClock;
  bool fTicking;
  HWND fTimerWnd = 0;
  bool fRunning = false;
  std::vector<std::unique_ptr<TSmallTask>> fTasks;
};

// The process's runner (the platform's clock, ticking).
TDelayedTaskRunner &DelayedTasks();
// Hands Task to the main window's runner when it takes it, else to
// DelayedTasks().
void HandToDelayedRunner(std::unique_ptr<TSmallTask> Task);
