#include "net/tasks/connection_centre.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

#include "config/workplace_settings.h"
#include "foundation/collections.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/account.h"
#include "foundation/exceptions.h"
#include "foundation/log_events.h"
#include "foundation/neighbour_services.h"
#include "model/model_services.h"

namespace {

constexpr WPARAM kUpdateTimer = 1;
constexpr WPARAM kDeletedCheckTimer = 3;
constexpr std::uint32_t kUpdateIntervalMs = 250;
constexpr std::uint32_t kDeletedCheckIntervalMs = 1000;
// How long a task that ended in error stays in the queue: 5 seconds of a day.
constexpr double kErrorGrace = 5.787037037e-5;

TConnectMonitor *gMonitor = nullptr;
// Where other threads post new tasks: the centre's window, else the receiver.
std::atomic<HWND> gMonitorHandle{0};
HWND gReceiver = 0;

bool IsRunning(TMailConnectionCentreTaskState S) { return S == mtsConnect || S == mtsLogon || S == mtsLogged; }
bool HasEnded(TMailConnectionCentreTask *T) { return T->IsFinished() || T->State() == mtsError; }
bool SameEntryText(const std::u16string &A, const std::u16string &B) { return CompareTextLocale(A, B, true) == 0; }

// A task handed over by another thread reaches the main thread here.
void TakePostedTask(TWindowMessage &M) {
  std::unique_ptr<TObject> obj = std::move(M.Object);
  auto *T = dynamic_cast<TMailConnectionCentreTask *>(obj.get());
  if (!T) return;
  obj.release();
  if (MainWindowServices().ProgramClosing()) {
    delete T;
    return;
  }
  AddTaskToConnectionCentre(T);
}

}  // namespace

PL_HOOK_TABLE(TConnectionCentreHooks, ConnectionCentreHooks)

TConnectMonitor::TConnectMonitor() {
  fAutoHangupChecked = WorkplaceSettings().AutoHangup;
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
}

TConnectMonitor::~TConnectMonitor() {
  try {
    if (IConnectionCentreView *view = fView) {
      fView = nullptr;
      view->CentreGone();
    }
    KillTimer(fHandle, kUpdateTimer);
    KillTimer(fHandle, kDeletedCheckTimer);
    DeallocateMessageTarget(fHandle);
    std::vector<TMailConnectionCentreTask *> all;
    all.swap(fRequestQueue);
    all.insert(all.end(), fDeletedTasks.begin(), fDeletedTasks.end());
    fDeletedTasks.clear();
    fSelected = nullptr;
    for (TMailConnectionCentreTask *T : all) delete T;
  } catch (const std::exception &e) {
    WriteExLog(u"RasMon", u"1", &e);
  }
}

bool TConnectMonitor::Queued(const TMailConnectionCentreTask *T) const {
  return std::find(fRequestQueue.begin(), fRequestQueue.end(), T) != fRequestQueue.end();
}

void TConnectMonitor::RemoveFromQueue(TMailConnectionCentreTask *T) {
  if (Queued(T)) {
    if (fView) fView->TaskLeaving(T);
    ConnectionCentreHooks().TaskLeaving(T);
  }
  fRequestQueue.erase(std::remove(fRequestQueue.begin(), fRequestQueue.end(), T), fRequestQueue.end());
  if (fSelected == T) fSelected = nullptr;
}

void TConnectMonitor::SetUpdateTimer(bool On) {
  if (On == fUpdateTimerOn) return;
  fUpdateTimerOn = On;
  if (On)
    SetTimer(fHandle, kUpdateTimer, kUpdateIntervalMs);
  else
    KillTimer(fHandle, kUpdateTimer);
}

void TConnectMonitor::SetDeletedTimer(bool On) {
  if (On == fDeletedTimerOn) return;
  fDeletedTimerOn = On;
  if (On)
    SetTimer(fHandle, kDeletedCheckTimer, kDeletedCheckIntervalMs);
  else
    KillTimer(fHandle, kDeletedCheckTimer);
}

void TConnectMonitor::SetVisible(bool V) {
  const bool changed = V != fVisible;
  fVisible = V;
  if (changed && fView) fView->VisibilityChanged(V);
}

void TConnectMonitor::PostShow(bool FromUser) {
  const std::int32_t mode = WorkplaceSettings().MonitorShow;
  if (mode == 0 || mode == 1) PostMessage(fHandle, WM_CC_SHOW, FromUser ? 1 : 0, 0);
}

void TConnectMonitor::AddTask(TMailConnectionCentreTask *&ATask, bool FromUser) {
  if (!ATask || Queued(ATask)) return;
  TMailConnectionCentreTask *other = nullptr;
  if (ATask->CheckupList(fRequestQueue, other) == mtcrFail) {
    // A duplicate of a queued task: it goes, its dial attempts stay.
    const std::int32_t left = ATask->RetryLeft;
    delete ATask;
    ATask = nullptr;
    if (other && Queued(other) && other->State() == mtsWait && !other->RasEntryNameW.empty())
      other->RetryLeft = std::max(other->RetryLeft, left);
  } else {
    TMailConnectionCentreTask *T = ATask;
    fRequestQueue.push_back(T);
    T->fOnAuthenticate = [this](TUser *U, bool OK) { UserAuth(U, OK); };
    T->fOnAddLog = [this](TObject *Sender, const std::u16string &S) { DoAddLogW(Sender, S); };
    // A task that finished leaves the queue at once, not at the next tick
    // of the update timer (any thread may set the state; the post is safe).
    T->fOnStateChange = [H = fHandle](TMailConnectionCentreTask *Sender) {
      if (Sender->State() == mtsFinished) PostMessage(H, WM_TIMER, kUpdateTimer, 0);
    };
    if (TryExec(T) && fRequestQueue.size() == 1) fSelected = T;
    SetUpdateTimer(!fRequestQueue.empty());
  }
  if (fView) fView->TaskListChanged();
  PostShow(FromUser);
}

bool TConnectMonitor::TryExec(TMailConnectionCentreTask *T) {
  TMailConnectionCentreTask *other = nullptr;
  if (T->CheckupList(fRequestQueue, other) != mtcrOK) return false;
  if (T->RasEntryNameW.empty()) return ExecuteTask(T);
  // Without a dial-up service the network is always there.
  if (RAS.GetConnections() == kRasNotAvailable) return ExecuteTask(T);
  for (int i = 0; i < RAS.Connections.Count(); ++i) {
    if (!T->UseAnyRAS && !SameEntryText(RAS.Connections.EntryName(i), T->RasEntryNameW)) continue;
    if (ExecuteTask(T)) return true;
  }
  return false;
}

bool TConnectMonitor::ExecuteTask(TMailConnectionCentreTask *T) {
  const TWorkplaceSettings &G = WorkplaceSettings();
  if (G.LimitTasks && G.MaxTasks >= 1) {
    std::int32_t running = 0;
    for (TMailConnectionCentreTask *O : fRequestQueue) {
      if (O == T || !IsRunning(O->State()) || O->IsFinished()) continue;
      if (O->RasEntryNameW != T->RasEntryNameW || typeid(*O) != typeid(*T)) continue;
      if (++running >= G.MaxTasks) return false;
    }
  }
  try {
    T->Execute();
  } catch (const std::exception &e) {
    // A task that cannot start ends in error and leaves with the others.
    WriteExLog(u"RasMon", u"ExecuteTask", &e);
    T->SetState(mtsError);
    return true;
  }
  if (T->IsForMailRece() && T->FUser) ConnectionCentreHooks().SyncAddressBooksForMailCheck(T->FUser);
  return true;
}

void TConnectMonitor::WorkDone() {
  if (ConnectionCentreHooks().MainWindowWaitsToExit()) MainWindowServices().PostToMainWindow(WM_CLOSE, 0, 0);
  SetUpdateTimer(false);
  if (WorkplaceSettings().MonitorShow == 0) SetVisible(false);
}

void TConnectMonitor::Refresh() {
  if (fRequestQueue.empty()) {
    if (fVisible) WorkDone();
    SetUpdateTimer(false);
    return;
  }
  const double now = MailTaskClock()();
  const bool errorsStay = ConnectionCentreHooks().ErrorsStayOnView();
  for (std::size_t i = fRequestQueue.size(); i-- > 0;) {
    if (i >= fRequestQueue.size()) continue;
    TMailConnectionCentreTask *T = fRequestQueue[i];
    T->Changed();
    if (!HasEnded(T) || T->Parked) continue;
    if (!T->IsFinished() && errorsStay && now - T->Finish <= kErrorGrace) continue;
    RemoveFromQueue(T);
    PostMessage(fHandle, WM_CC_TASK_REMOVED, 0, 0);
    if (fRequestQueue.empty()) WorkDone();
    delete T;
  }
  const std::vector<TMailConnectionCentreTask *> snapshot = fRequestQueue;
  for (TMailConnectionCentreTask *T : snapshot)
    if (Queued(T) && T->State() == mtsWait) TryExec(T);
  if (fView) fView->TaskListChanged();
}

void TConnectMonitor::TaskRemoved() {
  for (TMailConnectionCentreTask *T : fRequestQueue)
    if (T->State() != mtsWait && !HasEnded(T)) return;
  std::vector<TMailConnectionCentreTask *> smtp;
  for (TMailConnectionCentreTask *T : fRequestQueue)
    if (T->State() == mtsWait && T->IsForMailSend() &&
        (T->RasEntryNameW.empty() || T->UseAnyRAS || SameEntryText(T->RasEntryNameW, RAS.FEntryName)))
      smtp.push_back(T);
  if (!smtp.empty()) {
    for (TMailConnectionCentreTask *T : smtp)
      if (Queued(T)) ExecuteTask(T);
    return;
  }
  if (AutoDisconnect() && WasConnect) RAS.DisConnect();
  SetUpdateTimer(!fRequestQueue.empty());
}

bool TConnectMonitor::DisconnectTask(TMailTaskDisconnectKind AKind, TMailConnectionCentreTask *T) {
  if (!Queued(T) || !T->Disconnect(AKind)) return false;
  RemoveFromQueue(T);
  fDeletedTasks.push_back(T);
  SetDeletedTimer(true);
  Refresh();
  return true;
}

bool TConnectMonitor::DisconnectAllTasks(TMailTaskDisconnectKind AKind, bool OnlyThatAllowWithoutConsequences) {
  bool all = true;
  for (std::size_t i = fRequestQueue.size(); i-- > 0;) {
    if (i >= fRequestQueue.size()) continue;
    TMailConnectionCentreTask *T = fRequestQueue[i];
    if (T->State() == mtsWait || HasEnded(T)) {
      RemoveFromQueue(T);
      delete T;
      continue;
    }
    if (OnlyThatAllowWithoutConsequences && !T->CanBeDisconnectedHarshWithoutConsequences()) {
      all = false;
      continue;
    }
    if (T->Disconnect(AKind)) {
      RemoveFromQueue(T);
      fDeletedTasks.push_back(T);
      SetDeletedTimer(true);
    } else {
      all = false;
    }
  }
  return all;
}

void TConnectMonitor::DisconnectAllTasksHarsh() {
  if (DisconnectAllTasks(mtdHarsh, false)) {
    RAS.DisConnect();
    LastADEntryW.clear();
  }
  if (fRequestQueue.empty()) {
    if (WorkplaceSettings().MonitorShow == 0) SetVisible(false);
    if (ConnectionCentreHooks().MainWindowWaitsToExit()) MainWindowServices().PostToMainWindow(WM_CLOSE, 0, 0);
  }
}

void TConnectMonitor::DeletedCheck() {
  for (std::size_t i = fDeletedTasks.size(); i-- > 0;) {
    TMailConnectionCentreTask *T = fDeletedTasks[i];
    if (T->State() == mtsWait || HasEnded(T)) {
      fDeletedTasks.erase(fDeletedTasks.begin() + static_cast<std::ptrdiff_t>(i));
      delete T;
    }
  }
  SetDeletedTimer(!fDeletedTasks.empty());
}

void TConnectMonitor::DelObject(TMailConnectionCentreTask *T) {
  if (!Queued(T)) return;
  RemoveFromQueue(T);
  delete T;
}

void TConnectMonitor::TaskFreed(TMailConnectionCentreTask *T) {
  // The task is half gone: the view is told by its pointer only, and the
  // main window's report, which reads the task, is left out.
  if (Queued(T) && fView) fView->TaskLeaving(T);
  fRequestQueue.erase(std::remove(fRequestQueue.begin(), fRequestQueue.end(), T), fRequestQueue.end());
  fDeletedTasks.erase(std::remove(fDeletedTasks.begin(), fDeletedTasks.end(), T), fDeletedTasks.end());
  if (fSelected == T) fSelected = nullptr;
}

bool TConnectMonitor::OKQuit(bool &AbortNeeded, std::vector<TMailConnectionCentreTask *> *AbortTasks) {
  bool ok = true;
  for (TMailConnectionCentreTask *T : fRequestQueue) {
    if (T->State() <= mtsError || T->State() == mtsFinished || T->IsIMAP()) continue;
    AbortNeeded = true;
    if (AbortTasks) AbortTasks->push_back(T);
    ok = false;
  }
  return ok;
}

bool TConnectMonitor::OKQuit(bool &NeedDisconnect, std::vector<TShutdownTask> &Tasks) {
  std::vector<TMailConnectionCentreTask *> running;
  const bool ok = OKQuit(NeedDisconnect, &running);
  for (TMailConnectionCentreTask *T : running) Tasks.push_back({T, T->GetParamW(0)});
  return ok;
}

bool TConnectMonitor::AutoDisconnect() const {
  return WorkplaceSettings().RASAlwaysAutoDisconnect || fAutoHangupChecked;
}

void TConnectMonitor::UserAuth(TUser *AUser, bool /*OK*/) {
  const std::vector<TMailConnectionCentreTask *> snapshot = fRequestQueue;
  for (TMailConnectionCentreTask *T : snapshot)
    if (Queued(T) && T->State() == mtsWait && T->IsForMailSend() && T->FUser == AUser) T->Execute();
}

void TConnectMonitor::DoAddLogW(TObject *Sender, const std::u16string &SW) {
  // The log view of the window shows the selected task's lines; without a
  // window the lines stay in the task's own log.
  if (fView) fView->LogLine(Sender, SW);
}

void TConnectMonitor::HandleLogEvents(TEventWatcher *Watcher) {
  if (!Watcher || !FindEventWatcher(Watcher)) return;
  std::vector<std::u16string> lines;
  std::u16string firstError;
  for (TLogEvent *E : Watcher->TakeEvents()) {
    try {
      lines.push_back(E->FormatMessage());
      if ((E->FEventType & kLogEventErrorBits) && firstError.empty()) firstError = lines.back();
    } catch (const std::exception &e) {
      WriteExLog(u"RasMon", u"FormatMessage", &e);
    }
    E->Release();
  }
  TMailConnectionCentreTask *owner = nullptr;
  for (const auto *L : {&fRequestQueue, &fDeletedTasks})
    for (TMailConnectionCentreTask *T : *L)
      if (T->EventWatcher.get() == Watcher) owner = T;
  if (!owner) throw Exception(u"RemoveEventWatcher is not called properly");
  if (owner->FirstErrorW.empty()) owner->FirstErrorW = firstError;
  for (const std::u16string &S : lines) {
    owner->AddLogLine(S);
    if (owner->fOnAddLog) owner->fOnAddLog(owner, S);
  }
}

void TConnectMonitor::UpdateVisibility(std::int32_t Mode) {
  WorkplaceSettings().MonitorShow = Mode;
  SetVisible(Mode == 1 || (Mode == 0 && !fRequestQueue.empty()));
}

LRESULT TConnectMonitor::WndProc(TWindowMessage &M) {
  try {
    switch (M.Msg) {
      case WM_TIMER:
        if (M.WParam == kUpdateTimer) Refresh();
        else if (M.WParam == kDeletedCheckTimer) DeletedCheck();
        break;
      case WM_CC_TASK_REMOVED: TaskRemoved(); break;
      case WM_CC_LOG_EVENTS: HandleLogEvents(reinterpret_cast<TEventWatcher *>(M.WParam)); break;
      case WM_CC_ADD_TASK: TakePostedTask(M); break;
      case WM_CC_SHOW:
        if (M.WParam == 1 || (WorkplaceSettings().MonitorShow == 0 && !fVisible)) SetVisible(true);
        break;
      default: break;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"RasMon", u"WndProc", &e);
  }
  return 0;
}

// ---- The program-wide centre

TConnectMonitor *ConnectMonitor() { return gMonitor; }

namespace {

// The centre as the program wants it: with its window, once there is one.
TConnectMonitor *WantConnectMonitor() {
  TConnectMonitor *M = CreateConnectMonitor();
  if (!M->View()) ConnectionCentreHooks().CreateWindow(M);
  return M;
}

}  // namespace

TConnectMonitor *CreateConnectMonitor() {
  if (!gMonitor) {
    gMonitor = new TConnectMonitor();
    gMonitorHandle = gMonitor->Handle();
  }
  return gMonitor;
}

void FreeConnectMonitor() {
  TConnectMonitor *M = gMonitor;
  gMonitor = nullptr;
  gMonitorHandle = 0;
  // Freeing the tasks waits for their threads without dispatching: a thread
  // that asks the user something meanwhile (a certificate's trust, a
  // password) is answered at once instead of holding the program's end.
  TBlockingSendsRefused refused;
  delete M;
}

void AddTaskToConnectionCentre(TMailConnectionCentreTask *ATask) {
  if (!ATask) return;
  if (!IsMainThread()) {
    HWND target = gMonitorHandle.load();
    if (!target) target = gReceiver;
    // A task that cannot be posted is freed by the queue.
    PostMessage(target, WM_CC_ADD_TASK, 0, 0, std::unique_ptr<TObject>(ATask));
    return;
  }
  TConnectMonitor *M = WantConnectMonitor();
  if (!ATask->EventWatcher)
    ATask->EventWatcher = RegisterEventWatcher(ATask->FUser, ATask, 0, TEventHandle(), WM_CC_LOG_EVENTS, M->Handle(), 0);
  M->AddTask(ATask, ConnectionCentreHooks().RequestFromUser() || UserSendFlag());
}

bool &UserSendFlag() {
  static bool flag = false;
  return flag;
}

void InstallConnectionCentreReceiver() {
  if (gReceiver) return;
  gReceiver = AllocateMessageTarget([](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_CC_ADD_TASK) {
      try {
        TakePostedTask(M);
      } catch (const std::exception &e) {
        WriteExLog(u"RasMon", u"AddTask", &e);
      }
    }
    return 0;
  });
}

void RemoveConnectionCentreReceiver() {
  if (!gReceiver) return;
  DeallocateMessageTarget(gReceiver);
  gReceiver = 0;
}

void UpdateConnectionCentreVisibility(std::int32_t Mode) { WantConnectMonitor()->UpdateVisibility(Mode); }

namespace {

// The neighbours reach the centre through their service tables.
[[maybe_unused]] const bool gServicesFilled = [] {
  NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *T) { AddTaskToConnectionCentre(T); };
  // The centre lives on the main thread; a task freed on another thread was
  // never handed to it (one that could not be posted there).
  NetworkTaskServices().TaskFreed = [](TMailConnectionCentreTask *T) {
    if (gMonitor && IsMainThread()) gMonitor->TaskFreed(T);
  };
  NetworkServices().DialUpConnectionCount = [] {
    TRAS probe;
    TRAS &R = gMonitor ? gMonitor->RAS : probe;
    R.GetConnections();
    return R.Connections.Count();
  };
  NetworkServices().ConnectionCentreExists = [] { return gMonitor != nullptr; };
  NetworkServices().CreateConnectionCentre = [] { WantConnectMonitor(); };
  ShutdownServices().ConnectionCentre = []() -> TShutdownConnectionCentre * { return gMonitor; };
  return true;
}();

// The client parts start the connection centre when dial-up links exist and
// none is open yet; it follows the glyphs and precedes the main window.
void CreateConnectionCentre() {
  auto &net = NetworkServices();
  if (net.DialUpConnectionCount() > 0 && !net.ConnectionCentreExists()) {
    net.CreateConnectionCentre();
    StartupTimingLog(u"plmain.RasMonitor");
  }
}

TStartupRegistration gSteps[] = {
    {CreateConnectionCentre, slmMainFormCreated, 5007, u"CreateConnectionCentre"},
};

}  // namespace
