#pragma once
// The main window's lifecycle without its widgets: the flags of the first
// activation and the close, the close query that may refuse, and the close
// itself, which stores the window's state, stops all work and waits for the
// running connections. Each step reaches the rest of the program through
// TMainCloseHooks: the window (mainwindow/ui) fills what needs its widgets,
// tests fill them all with fakes. The rules here also answer the program's
// "closing" question and the application hooker's close requests. Main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"

// The flags of the one main window and the program-wide ones it sets.
struct TMainLifecycle {
  bool WindowMade = false;        // the main window was made in this run
  bool Activated = false;         // the first activation ran
  bool Closed = false;            // the close began: no handler of the window works any more
  bool Closing = false;           // set with Closed; the close query refuses while it is set
  bool ExitTasksOnceRun = false;  // the exit folder processing ran
  bool StartupComplete = false;   // set by the first activation; nothing is stored before
  bool CloseRequested = false;
  int CloseCount = 0;
  TFileTime CloseTime = 0;  // local time of the accepted close
};
TMainLifecycle &MainLifecycle();

// An open message editor as the close sees it.
class IMainCloseEditor {
public:
  virtual ~IMainCloseEditor() = default;
  // Its own close query: whether it may close.
  virtual bool FormCloseQuery() = 0;
  // Stores the unfinished message for the next start.
  virtual void SaveForRestart() = 0;
  virtual bool SavedForRestart() = 0;
  // Closes without asking (posted).
  virtual void PostClose() = 0;
};

struct TMainCloseHooks {
  // ---- the close query
  // The desktop session ends.
  std::function<bool()> SessionEnding;
  // The toolbar lock, the viewer's header settings and the modified
  // configuration values are stored.
  std::function<void()> StoreViewState = [] {};
  // The maximised flag, the normal bounds and the pane sizes.
  std::function<void()> StoreWindowState = [] {};
  std::function<void()> StoreGlobalSettings;  // unset: the program's global settings
  std::function<bool()> ModalDialogOpen = [] { return false; };
  // The names of the connections still running (receive and send threads).
  std::function<std::vector<std::u16string>()> RunningConnections;
  // A command-line operation runs (unset: the running jobs list is not empty).
  std::function<bool()> CmdLineOperationRunning;
  // The open message editors, oldest first; unset: none of them is known here.
  std::function<std::vector<IMainCloseEditor *>()> MsgEditors = [] { return std::vector<IMainCloseEditor *>(); };
  // The open message finder windows may close.
  std::function<bool()> FindersMayClose = [] { return true; };
  std::function<void()> RecordTreeState = [] {};
  // The folder maintenance that each folder's settings ask for on exit.
  std::function<void()> ExitFolderProcessing = [] {};
  // The Connection Centre disconnects its tasks once all are finished.
  std::function<void()> DisconnectWhenAllFinished;
  std::function<void()> ClearExitWhenDone;  // unset: the mail run's flags
  std::function<TFileTime()> LocalNow;     // unset: the local clock

  // ---- the close
  std::function<void()> StoreTabs = [] {};
  std::function<void()> CloseLogWindow = [] {};
  // The Connection Centre's "Exit right now?" check and dialog, the harsh
  // disconnects and the end of every socket.
  std::function<void()> FinishTasks;
  std::function<void()> HideTrayIcon = [] {};
  std::function<void()> DetachListFrame = [] {};
  std::function<void()> StoreAccounts = [] {};
  std::function<void()> ReleaseReadyLock = [] {};
  std::function<void()> StopTimers;  // unset: the main window's timers
  std::function<void()> ProcessMessages;  // unset: the pending messages once
  // The selected tree path while an account is current (empty: none).
  std::function<std::u16string()> SelectedTreePath = [] { return std::u16string(); };
  std::function<void()> StopSmallTasks;  // unset: the small-task thread
  std::function<void()> TerminateConnections = [] {};
  // The wait for the running connections: its sleep and its clock (ms).
  std::function<void(int Ms)> Sleep;
  std::function<std::uint64_t()> Ticks;
  std::function<void()> FinalCleanUp = [] {};
  // Ends the message loop with the exit code.
  std::function<void(int Code)> Quit;
  // Closes the window as its close button does (query, then close).
  std::function<void()> CloseWindow;
};
TMainCloseHooks &MainCloseHooks();

// The close query: whether the window may close now. An exception in the
// stores allows the close; a refusal clears the exit-when-done flag.
bool MainFormCloseQuery(TMainCloseHooks &H);

// The close, once: stores, stops and waits in order, then quits with exit
// code 0. The wait for the running connections gives up after kCloseWaitMs,
// logging the names still running, and the close goes on.
inline constexpr std::uint64_t kCloseWaitMs = 60000;
void MainFormClose(TMainCloseHooks &H);

// The program accepted to close (or the close began).
bool MainProgramClosing();
