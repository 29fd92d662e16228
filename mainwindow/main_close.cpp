#include "mainwindow/main_close.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/gui_app.h"
#include "foundation/hook_tables.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/running_jobs.h"
#include "foundation/task_finisher.h"
#include "mainwindow/mail_run.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_timers.h"
#include "mainwindow/small_task_thread.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "msgbase/folder_actions.h"
#include "net/socket/socket.h"
#include "platform/message_loop.h"

namespace {

constexpr int kCloseWaitStepMs = 50;
// Days from 1601-01-01 to 1899-12-30, and 100-ns ticks in a day.
constexpr double kFileTimeEpochDays = 109205.0;
constexpr double kTicksPerDay = 864000000000.0;

const char16_t *const kUnit = u"MainForm";

// Guards the list of open editors while they are asked and told.
std::recursive_mutex &EditorsLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::vector<std::u16string> RunningConnections(TMainCloseHooks &H) {
  if (H.RunningConnections) return H.RunningConnections();
  // The message-storing threads of fetching accounts are the connections
  // that write mail: the close waits for them.
  std::vector<std::u16string> names;
  for (const TStoringThread &t : ShutdownServices().StoringThreads()) names.push_back(t.AccountName);
  return names;
}

bool CmdLineOperationRunning(TMainCloseHooks &H) {
  return H.CmdLineOperationRunning ? H.CmdLineOperationRunning() : HasRunningImports();
}

void StoreGlobal(TMainCloseHooks &H) {
  if (H.StoreGlobalSettings)
    H.StoreGlobalSettings();
  else
    ::StoreGlobalSettings();
}

TFileTime LocalNow(TMainCloseHooks &H) {
  if (H.LocalNow) return H.LocalNow();
  return static_cast<TFileTime>((NowLocal() + kFileTimeEpochDays) * kTicksPerDay);
}

// Runs one step of the close; an exception is logged with its place and the
// close goes on.
template <class F>
void Step(const char16_t *Place, F Act) {
  try {
    Act();
  } catch (const std::exception &e) {
    WriteExLog(kUnit, Place, &e);
  } catch (...) {
    WriteExLog(kUnit, Place);
  }
}

void DefaultFinishTasks() {
  TShutdownConnectionCentre *cc = ShutdownServices().ConnectionCentre();
  if (!cc) return;
  bool needDisconnect = false;
  std::vector<TShutdownTask> tasks;
  // Without its dialog here the tasks are told to stop after their current
  // item; the exit wait below gives them their time.
  if (!cc->OKQuit(needDisconnect, tasks))
    cc->DisconnectAllTasks(needDisconnect ? mtdHarsh : mtdGracefulWhenCurrentFinished);
}

void SaveUnfinishedWork(TMainCloseHooks &H) {
  std::lock_guard<std::recursive_mutex> guard(EditorsLock());
  for (IMainCloseEditor *E : H.MsgEditors())
    if (E && !E->SavedForRestart()) Step(u"SaveUnfinishedWork", [E] { E->SaveForRestart(); });
  // The editor windows that the list above does not hold save themselves.
  Step(u"SaveUnfinishedWork", [] { InterfaceServices().SaveUnfinishedWork(); });
}

void WaitForConnections(TMainCloseHooks &H) {
  auto ticks = [&H]() -> std::uint64_t { return H.Ticks ? H.Ticks() : GetTickCount64(); };
  const std::uint64_t start = ticks();
  for (;;) {
    std::vector<std::u16string> running = RunningConnections(H);
    if (running.empty()) return;
    if (ticks() - start >= kCloseWaitMs) {
      // A hung connection must not keep the program from ending: the message
      // base keeps what it stored, and the log names what was left.
      std::u16string names;
      for (const std::u16string &n : running) names += (names.empty() ? u"" : u", ") + n;
      WriteExLog(kUnit, u"FormClose: still running after 60 s: " + names);
      return;
    }
    if (H.Sleep)
      H.Sleep(kCloseWaitStepMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitStepMs));
    if (H.ProcessMessages)
      H.ProcessMessages();
    else
      ProcessMessages();
  }
}

// The folders of every unlocked account whose settings compress them on
// exit are compressed, one account after the other, before the close goes on.
void CompressFoldersOnExit() {
  for (TUser *U : UsersList()) {
    if (!U || U->IsLocked() || !U->Folders || !TAccountSettings(*U).Get_CompressFoldersOnExit()) continue;
    std::vector<TMailFolder *> folders;
    std::function<void(TMailFolder *, int)> add = [&](TMailFolder *F, int Depth) {
      // Folder trees are shallow; the bound keeps a damaged tree from running away.
      for (int i = 0; F && Depth < 256 && i < F->Count(); ++i) {
        folders.push_back(F->GetSubfolder(i));
        add(F->GetSubfolder(i), Depth + 1);
      }
    };
    add(U->Folders, 0);
    std::erase(folders, nullptr);
    if (auto run = RunFolderAction("compress", nullptr, folders, {}, 0)) run->Wait();
  }
}

}  // namespace

TMainLifecycle &MainLifecycle() {
  static TMainLifecycle state;
  return state;
}

PL_HOOK_TABLE(TMainCloseHooks, MainCloseHooks)

bool MainProgramClosing() {
  const TMainLifecycle &L = MainLifecycle();
  return L.Closed || L.CloseCount > 0;
}

bool MainFormCloseQuery(TMainCloseHooks &H) {
  TMainLifecycle &L = MainLifecycle();
  if (L.Closed) return true;
  // Before the first activation nothing was loaded that needs storing.
  if (!L.StartupComplete) return true;
  bool canClose = true;
  try {
    H.StoreViewState();
    if (H.SessionEnding ? H.SessionEnding() : SessionEnding()) {
      StoreGlobal(H);
      return true;
    }
    H.StoreWindowState();
    L.CloseRequested = true;
    {
      TPellamCriticalSection *lists = TaskListsLock();
      if (lists) lists->Enter();
      struct TLeave {
        TPellamCriticalSection *Lock;
        ~TLeave() {
          if (Lock) Lock->Leave();
        }
      } leave{lists};
      canClose = !L.Closing && !H.ModalDialogOpen() && RunningConnections(H).empty() && !CmdLineOperationRunning(H);
    }
    if (canClose) {
      std::lock_guard<std::recursive_mutex> guard(EditorsLock());
      for (IMainCloseEditor *E : H.MsgEditors())
        if (E && !E->FormCloseQuery()) {
          canClose = false;
          break;
        }
    }
    if (canClose) canClose = H.FindersMayClose();
    H.RecordTreeState();
    // A window that stays keeps its settings stored now; one that closes has
    // them stored once, at the program's end, with what the close changed.
    if (!canClose) StoreGlobal(H);
    if (canClose && !L.ExitTasksOnceRun) {
      L.ExitTasksOnceRun = true;
      TRunningImportScope job(u"Processing folders on closing");
      H.ExitFolderProcessing();
    }
    if (canClose) {
      if (H.DisconnectWhenAllFinished) {
        H.DisconnectWhenAllFinished();
      } else if (TShutdownConnectionCentre *cc = ShutdownServices().ConnectionCentre()) {
        cc->DisconnectAllTasks(mtdGracefulWhenAllFinished);
      }
      ++L.CloseCount;
      L.CloseTime = LocalNow(H);
      return true;
    }
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"TMailerForm.FormCloseQuery", &e);
    return true;
  } catch (...) {
    WriteExLog(kUnit, u"TMailerForm.FormCloseQuery");
    return true;
  }
  if (H.ClearExitWhenDone)
    H.ClearExitWhenDone();
  else
    ClearExitWhenDone();
  return false;
}

void MainFormClose(TMainCloseHooks &H) {
  TMainLifecycle &L = MainLifecycle();
  if (L.Closed) return;
  L.Closed = L.Closing = true;
  const bool started = L.StartupComplete;
  Step(u"FormClose: StoreTabs", [&] { H.StoreTabs(); });
  Step(u"FormClose: CloseLogWindow", [&] { H.CloseLogWindow(); });
  Step(u"FormClose: FinishTasks", [&] { H.FinishTasks ? H.FinishTasks() : DefaultFinishTasks(); });
  if (started) SaveUnfinishedWork(H);
  {
    std::lock_guard<std::recursive_mutex> guard(EditorsLock());
    std::vector<IMainCloseEditor *> editors = H.MsgEditors();
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
      if (*it) Step(u"FormClose: CloseEditors", [E = *it] { E->PostClose(); });
  }
  Step(u"HideTrayIcon", [&] { H.HideTrayIcon(); });
  Step(u"FormClose: DetachListFrame", [&] { H.DetachListFrame(); });
  if (started) Step(u"FormClose: StoreAccounts", [&] { H.StoreAccounts(); });
  Step(u"FormClose: ReadyLock", [&] { H.ReleaseReadyLock(); });
  if (started) Step(u"FormClose: StoreWindowState", [&] { H.StoreWindowState(); });
  Step(u"FormClose: StopTimers", [&] { H.StopTimers ? H.StopTimers() : StopMainTimers(); });
  Step(u"HideTrayIcon", [&] { H.HideTrayIcon(); });
  Step(u"FormClose: ProcessMessages", [&] { H.ProcessMessages ? H.ProcessMessages() : (void)ProcessMessages(); });
  // The selected folder goes to the disk with the other settings at the
  // program's end; a close that has connections to wait for stores them
  // first, so that a wait cut short loses none.
  if (started)
    Step(u"FormClose: StoreWorkplaceSettings", [&] {
      const std::u16string path = H.SelectedTreePath();
      if (!path.empty()) WorkplaceSettings().LastFolder = path;
      if (!RunningConnections(H).empty()) StoreGlobal(H);
    });
  Step(u"FormClose: StopSmallTasks", [&] { H.StopSmallTasks ? H.StopSmallTasks() : StopMainFormSmallTasks(); });
  Step(u"FormClose: TerminateConnections", [&] { H.TerminateConnections(); });
  Step(u"FormClose: WaitForConnections", [&] { WaitForConnections(H); });
  Step(u"FormClose: FinalCleanUp", [&] { H.FinalCleanUp(); });
  if (H.Quit)
    H.Quit(0);
  else
    GuiApplication().Terminate();
}

namespace {

struct TRegisterMainClose {
  TRegisterMainClose() {
    MainWindowServices().ProgramClosing = [] { return MainProgramClosing(); };
    TMainCloseHooks &H = MainCloseHooks();
    // The close's steps that the window's widgets take no part in.
    H.ExitFolderProcessing = [] { CompressFoldersOnExit(); };
    H.StoreAccounts = [] { StoreAccountsAtClose(); };
    // Every receive and send connection's socket ends: its thread leaves its waits.
    H.TerminateConnections = [] { TerminateAllSockets(); };
    AppHookerServices().MainFormCloseQuery = [] { return MainFormCloseQuery(MainCloseHooks()); };
    AppHookerServices().CloseMainForm = [] {
      TMainCloseHooks &H = MainCloseHooks();
      if (H.CloseWindow)
        H.CloseWindow();
      else
        MainFormClose(H);
    };
    // A window closed before its first activation loaded nothing for the
    // user: the stored settings stay as they were. A run without the window
    // stores them as before.
    ModelStartupServices().StoreGlobalSettings = [] {
      const TMainLifecycle &L = MainLifecycle();
      if (!L.WindowMade || L.StartupComplete) ::StoreGlobalSettings();
    };
    // The window writes the account list and order when it changes them (an
    // account made, removed or moved): nothing of them waits for the end.
    ModelStartupServices().AccountListStoreWanted = [] { return false; };
    // The program puts no value on a run-once list of this system (the
    // desktop's session manager restarts programs from its own saved
    // session): there is nothing to take off.
    WorkplaceSectionHooks().ClearRunOnceValue = [](const std::u16string &) {};
  }
} gRegisterMainClose;

}  // namespace
