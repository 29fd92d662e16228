#pragma once
// The Connection Centre: the one queue where every network task of every
// account is admitted, started, watched and removed. Tasks are handed over
// with AddTaskToConnectionCentre from any thread; from then on the centre
// owns them and frees them when they are done. All of this runs on the main
// thread; other threads reach it only by posted messages. The window that
// shows the queue comes with the user interface; this is its task management.
//
// Dial-up: this system's dial-up component is a neutral layer without a
// service, so the network counts as always connected and a task naming a
// dial-up entry runs as soon as it is admitted.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/task_finisher.h"
#include "model/mail_tasks.h"
#include "net/socket/dial_up.h"
#include "platform/message_loop.h"

class TUser;
class TEventWatcher;
class TConnectMonitor;

// Messages of the centre's own target: a task handed over by another
// thread (the task travels as the message's object), log events of a
// task's account (first parameter: the watcher), a task was removed, and
// the request to bring the window forward (first parameter 1 from the user).
inline constexpr std::uint32_t WM_CC_ADD_TASK = 3157;
inline constexpr std::uint32_t WM_CC_LOG_EVENTS = 3014;
inline constexpr std::uint32_t WM_CC_TASK_REMOVED = 3110;
inline constexpr std::uint32_t WM_CC_SHOW = 1034;

// What the centre needs of the windows above it; neutral until they fill it.
struct TConnectionCentreHooks {
  // Address book windows: synchronise the account's address books for a mail check.
  std::function<void(TUser *AUser)> SyncAddressBooksForMailCheck = [](TUser *) {};
  // Main window: it waits to close until the network work is done.
  std::function<bool()> MainWindowWaitsToExit = [] { return false; };
  // Main window: the request being handled was made interactively.
  std::function<bool()> RequestFromUser = [] { return false; };
  // The centre's window: made, as the centre's view, the first time the
  // program wants the centre on the main thread and no view exists.
  std::function<void(TConnectMonitor *M)> CreateWindow = [](TConnectMonitor *) {};
  // Main window: a task leaves the queue (it ended, or was disconnected); it
  // is freed soon after.
  std::function<void(TMailConnectionCentreTask *T)> TaskLeaving = [](TMailConnectionCentreTask *) {};
  // Main window: a task that ended in error stays in the queue for a few
  // seconds, so that the centre's window shows its error; a run started only
  // to check or send mail answers false and ends at the error.
  std::function<bool()> ErrorsStayOnView = [] { return true; };
};
TConnectionCentreHooks &ConnectionCentreHooks();

// What the centre's window hears of the queue. The window sets itself as
// the view while it exists; without one the centre runs the same way.
class IConnectionCentreView {
public:
  virtual ~IConnectionCentreView() = default;
  // A task joined, or the refresh looked at every task.
  virtual void TaskListChanged() = 0;
  // The task leaves the queue now (it may be freed right after).
  virtual void TaskLeaving(TMailConnectionCentreTask *T) = 0;
  // A log line of a queued task.
  virtual void LogLine(TObject *Sender, const std::u16string &S) = 0;
  // The centre decided to show or hide its window.
  virtual void VisibilityChanged(bool Visible) = 0;
  // The centre is being freed.
  virtual void CentreGone() = 0;
};

class TConnectMonitor : public TShutdownConnectionCentre {
public:
  // Allocates the window's message target. Main thread.
  TConnectMonitor();
  // Frees every task of the queue and of DeletedTasks.
  ~TConnectMonitor() override;
  TConnectMonitor(const TConnectMonitor &) = delete;
  TConnectMonitor &operator=(const TConnectMonitor &) = delete;

  HWND Handle() const { return fHandle; }

  // Admission: a task already queued is ignored; a duplicate that
  // CheckupList refuses is freed (ATask becomes nullptr) after handing its
  // dial attempts to the queued one; every other task joins the queue and
  // is tried at once. FromUser: the request was made interactively.
  void AddTask(TMailConnectionCentreTask *&ATask, bool FromUser = false);
  // Starts the task when the queue lets it run; false when it keeps waiting.
  bool TryExec(TMailConnectionCentreTask *T);
  // Starts the task unless the limit of running tasks of its kind is reached.
  bool ExecuteTask(TMailConnectionCentreTask *T);
  // The 250 ms refresh: removes ended tasks (errors after 5 seconds unless
  // ErrorsStayOnView answers false, never parked ones) and tries the waiting ones again.
  void Refresh();
  // The 1000 ms check that frees disconnected tasks once they stopped.
  void DeletedCheck();
  // After a removal: starts waiting SMTP tasks once nothing else runs.
  void TaskRemoved();

  // Asks a queued task to disconnect; true when it left the queue for DeletedTasks.
  bool DisconnectTask(TMailTaskDisconnectKind AKind, TMailConnectionCentreTask *T);
  // Removes waiting and ended tasks and disconnects the running ones (only
  // those without consequences when asked); true when every task went.
  bool DisconnectAllTasks(TMailTaskDisconnectKind AKind, bool OnlyThatAllowWithoutConsequences);
  void DisconnectAllTasksHarsh();
  void DisconnectAllTasksThatAllowHarshWithoutConsequences() {}
  // Takes the task out of the queue and frees it.
  void DelObject(TMailConnectionCentreTask *T);
  // A task is being freed by someone else: it leaves the queue, the
  // disconnected tasks and the selection, without being asked anything.
  void TaskFreed(TMailConnectionCentreTask *T);
  // True when nothing but IMAP online tasks runs; otherwise the running
  // tasks are added to AbortTasks (when given) and AbortNeeded is set.
  bool OKQuit(bool &AbortNeeded, std::vector<TMailConnectionCentreTask *> *AbortTasks);

  bool AutoDisconnect() const;
  void SetAutoDisconnect(bool V) { fAutoHangupChecked = V; }

  // The task's fOnAuthenticate: starts the account's waiting SMTP tasks.
  void UserAuth(TUser *AUser, bool OK);
  // The task's fOnAddLog: the log view of the window shows the line.
  void DoAddLogW(TObject *Sender, const std::u16string &SW);
  // Message 3014: the waiting log events of the watcher go to its task's log.
  void HandleLogEvents(TEventWatcher *Watcher);

  // Stores the show mode and shows or hides the window by it.
  void UpdateVisibility(std::int32_t Mode);
  bool Visible() const { return fVisible; }
  // Shows or hides the window whatever the mode (the main window's toggle).
  void SetVisible(bool V);

  // TShutdownConnectionCentre
  bool OKQuit(bool &NeedDisconnect, std::vector<TShutdownTask> &Tasks) override;
  void DisconnectAllTasks(TMailTaskDisconnectKind Kind) override { DisconnectAllTasks(Kind, false); }

  const std::vector<TMailConnectionCentreTask *> &RequestQueue() const { return fRequestQueue; }
  const std::vector<TMailConnectionCentreTask *> &DeletedTasks() const { return fDeletedTasks; }
  bool UpdateTimerOn() const { return fUpdateTimerOn; }
  bool DeletedTimerOn() const { return fDeletedTimerOn; }
  TMailConnectionCentreTask *Selected() const { return fSelected; }
  // The window's selection; a task that is not queued selects none.
  void Select(TMailConnectionCentreTask *T) { fSelected = Queued(T) ? T : nullptr; }
  void SetView(IConnectionCentreView *V) { fView = V; }
  IConnectionCentreView *View() const { return fView; }

  TRAS RAS;

private:
  LRESULT WndProc(TWindowMessage &M);
  void SetUpdateTimer(bool On);
  void SetDeletedTimer(bool On);
  bool Queued(const TMailConnectionCentreTask *T) const;
  void RemoveFromQueue(TMailConnectionCentreTask *T);
  void WorkDone();
  void PostShow(bool FromUser);

  HWND fHandle = 0;
  std::vector<TMailConnectionCentreTask *> fRequestQueue;
  std::vector<TMailConnectionCentreTask *> fDeletedTasks;
  TMailConnectionCentreTask *fSelected = nullptr;
  IConnectionCentreView *fView = nullptr;
  bool fUpdateTimerOn = false, fDeletedTimerOn = false;
  bool fVisible = false;
  bool fAutoHangupChecked = true;
  bool WasConnect = false;
  std::u16string LastADEntryW;
};

// The program-wide Connection Centre, or nullptr before its first use.
TConnectMonitor *ConnectMonitor();
// Makes it when there is none. Main thread.
TConnectMonitor *CreateConnectMonitor();
// Frees it and every task it holds (the main window closed; tests).
void FreeConnectMonitor();

// Hands a task to the Connection Centre from any thread; the centre owns it
// from here on. On a thread other than the main one the task is posted.
// A task added on the main thread while the main window handles a user's
// request or while UserSendFlag is set counts as started by the user.
void AddTaskToConnectionCentre(TMailConnectionCentreTask *ATask);
// A sending started by the user: the message editor sets it while it makes
// its sending task and hands it over, and clears it afterwards. Main thread.
bool &UserSendFlag();
// Makes the message target through which other threads hand tasks over.
// Main thread; called at start-up.
void InstallConnectionCentreReceiver();
void RemoveConnectionCentreReceiver();
// Stores the show mode ("Monitor show") and shows or hides the window.
void UpdateConnectionCentreVisibility(std::int32_t Mode);
