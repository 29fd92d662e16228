#include "msglist/holders/holder_registry.h"

#include <algorithm>

#include "foundation/exceptions.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "msgbase/scan_actions.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/folder_holders.h"

TMLHolders *MLHolders = nullptr;

namespace {
std::mutex &PaneHooksLock();
TMsgListPaneHooks &PaneHooks();
}  // namespace

TMsgListPaneHooks GetMsgListPaneHooks() {
  std::lock_guard<std::mutex> g(PaneHooksLock());
  return PaneHooks();
}

void SetMsgListPaneHooks(TMsgListPaneHooks Hooks) {
  std::lock_guard<std::mutex> g(PaneHooksLock());
  PaneHooks() = std::move(Hooks);
}

namespace {

std::mutex gClassesLock;

std::mutex &PaneHooksLock() {
  static std::mutex m;
  return m;
}
PL_HOOK_TABLE(TMsgListPaneHooks, PaneHooks)
std::vector<TMLHolderRegistryRec> &Classes() {
  static std::vector<TMLHolderRegistryRec> c;
  return c;
}

// The registry as the message actions hold it: every call goes to the live
// registry under the holders lock, and what arrives when there is none is
// dropped (a changer freed).
class TMLHoldersGate : public IMsgListHolders {
public:
  void ContentAvailable(TMailFolder *F, std::uint32_t UID,
                        const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &R) override {
    WithMLHolders([&](TMLHolders &H) { H.ContentAvailable(F, UID, R); });
    // The panes take it outside the holders lock: they may wait for the main thread.
    if (TMsgListPaneHooks P = GetMsgListPaneHooks(); P.ContentAvailable) P.ContentAvailable(F, UID, R);
  }
  TMsgTextSelection *ViewSelection(void *Frame) override {
    TMsgTextSelection *S = nullptr;
    WithMLHolders([&](TMLHolders &H) { S = H.ViewSelection(Frame); });
    if (!S)
      if (TMsgListPaneHooks P = GetMsgListPaneHooks(); P.ViewSelection) S = P.ViewSelection(Frame);
    return S;
  }
  void AddPreviewText(const std::u16string &Text, std::uint64_t Hash) override {
    WithMLHolders([&](TMLHolders &H) { H.AddPreviewText(Text, Hash); });
  }
  void BroadcastChange(std::unique_ptr<TMsgListChanger> C) override {
    WithMLHolders([&](TMLHolders &H) { H.BroadcastChange(std::move(C)); });
  }
  void RefreshFolder(TMailFolder *Folder, THolderRefreshType Kind) override {
    WithMLHolders([&](TMLHolders &H) { H.RefreshFolder(Folder, Kind); });
  }
};

// A changer or a task travelling through the registry's window; freed with
// the message when it cannot be delivered.
struct TChangerEnvelope : TObject {
  std::unique_ptr<TMsgListChanger> C;
};

std::uint32_t ElapsedSince(std::uint32_t Since) { return HoldersTickCount() - Since; }

}  // namespace

// Runs one task and reports to the registry's window; freed by the registry.
class TMLHTaskThread {
public:
  TMLHTaskThread(HWND AWnd, TMsgListHolderTask *ATask, std::shared_ptr<TPellamEvent> AFinished)
      : fhWnd(AWnd), FTask(ATask), fFinished(std::move(AFinished)) {}
  ~TMLHTaskThread() {
    if (fThread.joinable()) fThread.join();
  }
  void Start() { fThread = std::thread([this] { Execute(); }); }
  void Execute() {
    try {
      FTask->_Execute();
    } catch (const std::exception &E) {
      WriteExLog(u"holder_registry", u"TMLHTaskThread.Execute", &E);
    }
    PostMessageSafe(fhWnd, WM_MLH_TASK_THREAD_DONE, 0, reinterpret_cast<LPARAM>(this));
    if (fFinished) fFinished->SetEvent();
  }
  HWND fhWnd;
  TMsgListHolderTask *FTask;  // not owned
  std::shared_ptr<TPellamEvent> fFinished;

private:
  std::thread fThread;
};

TScanFolderReportTask::TScanFolderReportTask(TMsgListHolder *AOwner, std::unique_ptr<TScanFolderReport> AReport)
    : TMsgListHolderTask(AOwner), Report(std::move(AReport)) {}

TScanFolderReportTask::~TScanFolderReportTask() = default;

TPellamCriticalSection &HoldersLock() {
  static TPellamCriticalSection *cs = new TPellamCriticalSection(u"MLHolders");
  return *cs;
}

void RegisterMsgListHolder(CMsgListHolder AClass, CMsgListHolder ACompanion) {
  if (!AClass) return;
  if (ACompanion && ACompanion.ClassID != AClass.ClassID)
    throw Exception("MsgListHolder and its ViewDeleted companion have different class IDs");
  std::lock_guard<std::mutex> l(gClassesLock);
  for (const TMLHolderRegistryRec &R : Classes())
    if (R.Class.New == AClass.New) return;
  Classes().push_back({AClass, ACompanion});
}

std::vector<TMLHolderRegistryRec> RegisteredMsgListHolders() {
  std::lock_guard<std::mutex> l(gClassesLock);
  return Classes();
}

TMLHolders::TMLHolders() {
  fhWnd = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
}

TMLHolders::~TMLHolders() {
  if (MLHolders == this) MLHolders = nullptr;
  // Nothing more reaches the window: queued changers and tasks are freed with their messages.
  DeallocateMessageTarget(fhWnd);
  std::vector<std::unique_ptr<TMLHTaskThread>> threads;
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    threads.swap(fTasks);
  }
  // The threads end their work first; their tasks have nobody to go to.
  for (auto &T : threads) {
    TMsgListHolderTask *task = T->FTask;
    T.reset();
    delete task;
  }
  fInvalidateHolders.clear();
  fAddPending.reset();
  std::vector<std::unique_ptr<TMsgListHolder>> holders;
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    holders.swap(fHolders);
  }
  holders.clear();
  fDeletedHolders.clear();
  // Tasks still on the wait list are finished by whoever runs them; their
  // TaskFinished then finds no registry and frees them.
  std::lock_guard<TPellamCriticalSection> w(fWaitListCS);
  fWaitList.clear();
}

TMsgListHolder *TMLHolders::GetHolder(std::int32_t AID, TObject *AData, bool ViewDeleted, bool AutoCreate) {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (auto &H : fHolders)
    if (H->ClassID() == AID && H->ItsMe(AData, ViewDeleted)) return H.get();
  if (!AutoCreate) return nullptr;
  for (const TMLHolderRegistryRec &R : RegisteredMsgListHolders()) {
    if (R.Class.ClassID != AID) continue;
    const CMsgListHolder &C = ViewDeleted && R.Companion ? R.Companion : R.Class;
    std::unique_ptr<TMsgListHolder> H(C.New());
    H->Create(AData);
    H->OnViewersEmpty = [this](TMsgListHolder *E) { ScheduleSweep(E); };
    fHolders.push_back(std::move(H));
    return fHolders.back().get();
  }
  return nullptr;
}

TMsgListHolder *TMLHolders::GetFolderHolder(TMailFolder *F, bool ViewDeleted, bool AutoCreate) {
  if (!F) return nullptr;
  return GetHolder(F->GetHolderID(), F, ViewDeleted, AutoCreate);
}

void TMLHolders::RefreshHolder(std::int32_t AID, TObject *AData, THolderRefreshType RefreshType) {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  TMsgListHolder *plain = GetHolder(AID, AData, false, false);
  TMsgListHolder *all = GetHolder(AID, AData, true, false);
  if (plain) plain->Refresh(RefreshType, false);
  if (all && all != plain) all->Refresh(RefreshType, false);
}

PL_HOOK_TABLE(TPreviewCacheHooks, PreviewCacheHooks)

namespace {
void DropPreviews(TMailFolder *F) {
  if (auto &drop = PreviewCacheHooks().DropFolder; F && drop) drop(F);
}
}  // namespace

void TMLHolders::AddPreviewText(const std::u16string &Text, std::uint64_t Hash) {
  if (auto &add = PreviewCacheHooks().AddText) add(Text, static_cast<std::int64_t>(Hash));
}

void TMLHolders::RefreshFolder(TMailFolder *AFolder, THolderRefreshType RefreshType) {
  // Compressing, purging or emptying reuses base indexes: the folder's cached
  // previews would show on other messages.
  if (RefreshType == hrtMajorChange) DropPreviews(AFolder);
  if (AFolder) RefreshHolder(AFolder->GetHolderID(), AFolder, RefreshType);
}

void TMLHolders::ExecuteTask(std::unique_ptr<TMsgListHolderTask> ATask, bool WaitForCompletion) {
  if (!ATask) return;
  std::shared_ptr<TPellamEvent> done;
  if (WaitForCompletion) done = std::make_shared<TPellamEvent>(true, false);
  TMLHTaskThread *T = nullptr;
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    StampOwner(*ATask);
    fTasks.push_back(std::make_unique<TMLHTaskThread>(fhWnd, ATask.release(), done));
    T = fTasks.back().get();
    T->Start();
  }
  if (!done) return;
  if (IsMainThread()) {
    // The wait delivers messages (the other lists keep working); the
    // thread's report is handled before this returns.
    DispatchingWait([&done] { return done->WaitFor(0); }, INFINITE);
    ProcessMessages();
  } else {
    done->WaitFor(INFINITE);
  }
}

void TMLHolders::TaskFinished(std::unique_ptr<TMsgListHolderTask> ATask) {
  if (!ATask) return;
  {
    std::lock_guard<TPellamCriticalSection> w(fWaitListCS);
    fWaitList.erase(std::remove(fWaitList.begin(), fWaitList.end(), ATask.get()), fWaitList.end());
  }
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    StampOwner(*ATask);
  }
  PostMessageSafe(fhWnd, WM_MLH_TASK_FINISHED, 0, 0, std::move(ATask));
}

void TMLHolders::BroadcastChange(std::unique_ptr<TMsgListChanger> C) {
  if (!C) return;
  if (auto *clear = dynamic_cast<TMsgListClearBroadcaster *>(C.get())) DropPreviews(clear->GetFolder(0));
  if (IsMainThread()) {
    DeliverChange(std::move(C));
    return;
  }
  auto E = std::make_unique<TChangerEnvelope>();
  E->C = std::move(C);
  PostMessageSafe(fhWnd, WM_MLH_BROADCAST, 0, 0, std::move(E));
}

void TMLHolders::InvalidateMessage(TMailFolder *AFolder, std::int32_t AIndex) {
  if (!IsMainThread()) {
    PostMessageSafe(fhWnd, WM_MLH_INVALIDATE_MSG, reinterpret_cast<WPARAM>(AFolder), AIndex);
    return;
  }
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (std::size_t i = 0; i < fHolders.size(); ++i) fHolders[i]->InvalidateMessage(AFolder, AIndex);
}

void TMLHolders::InvalidateMessages(TInvalidateMessageItems Items) {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (std::size_t i = 0; i < fHolders.size(); ++i) fHolders[i]->InvalidateMessages(Items);
}

void TMLHolders::InvalidateHolder(TMsgListHolder *AHolder) {
  if (!IsMainThread()) {
    PostMessageSafe(fhWnd, WM_MLH_INVALIDATE_HOLDER, 0, reinterpret_cast<LPARAM>(AHolder));
    return;
  }
  SetTimer(fhWnd, kMLHInvalidateTimer, kMLHInvalidateDelayMs);
  if (std::find(fInvalidateHolders.begin(), fInvalidateHolders.end(), AHolder) == fInvalidateHolders.end())
    fInvalidateHolders.push_back(AHolder);
}

bool TMLHolders::IsFolderViewed(TMailFolder *AFolder) {
  std::lock_guard<TPellamCriticalSection> w(fWaitListCS);
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (auto &H : fHolders)
    if (H->IsFolderViewed(AFolder)) return true;
  return false;
}

void TMLHolders::FolderDeleted(TMailFolder *F) {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (std::size_t i = fHolders.size(); i-- > 0;) {
    bool remove = false;
    fHolders[i]->FolderDeleted(F, remove);
    if (remove) {
      fDeletedHolders.push_back(std::move(fHolders[i]));
      fHolders.erase(fHolders.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void TMLHolders::FinishRunningTasks() {
  // Their results reach their holders while the folders they name still live.
  if (RunningTaskCount() > 0) DispatchingWait([this] { return RunningTaskCount() == 0; }, kMLHFinishTasksWaitMs);
}

void TMLHolders::ReleaseAccountFolders(TUser *U) {
  FinishRunningTasks();
  std::vector<std::unique_ptr<TMsgListHolder>> gone;
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    for (std::size_t i = fHolders.size(); i-- > 0;) {
      TMsgListHolder *H = fHolders[i].get();
      TMailFolder *F = H->AssociatedFolder();
      if (!F || F->User != U) continue;
      gone.push_back(std::move(fHolders[i]));
      fHolders.erase(fHolders.begin() + static_cast<std::ptrdiff_t>(i));
      fInvalidateHolders.erase(std::remove(fInvalidateHolders.begin(), fInvalidateHolders.end(), H),
                               fInvalidateHolders.end());
    }
  }
  // Each tells its viewers as it goes (they leave it and its view mode); a
  // task still running for one finds it gone and is dropped.
  gone.clear();
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (auto &H : fHolders)
    if (auto *S = dynamic_cast<TSMLHolder *>(H.get()); S && S->DropFoldersOf(U)) fReadAfterReplace.push_back(S);
}

void TMLHolders::AccountFoldersReplaced() {
  std::vector<TMsgListHolder *> list;
  list.swap(fReadAfterReplace);
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (TMsgListHolder *H : list)
    if (HolderLive(H)) H->Refresh(hrtRoutine, false);
}

void TMLHolders::SessionEnd() {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (std::size_t i = 0; i < fHolders.size(); ++i) fHolders[i]->BeforeSessionEnd();
}

void TMLHolders::ResetAllMessages() {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (std::size_t i = 0; i < fHolders.size(); ++i) fHolders[i]->ResetAllMessages();
}

bool TMLHolders::HolderLive(TMsgListHolder *H) {
  for (auto &X : fHolders)
    if (X.get() == H) return true;
  return false;
}

void TMLHolders::StampOwner(TMsgListHolderTask &T) {
  if (!T.OwnerSerial && HolderLive(T.Owner)) T.OwnerSerial = T.Owner->Serial();
}

bool TMLHolders::TaskOwnerLive(TMsgListHolderTask *T) {
  return T && T->OwnerSerial && HolderLive(T->Owner) && T->Owner->Serial() == T->OwnerSerial;
}

bool TMLHolders::HasHolder(TMsgListHolder *H) {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  return HolderLive(H);
}

std::int32_t TMLHolders::HolderCount() {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  return static_cast<std::int32_t>(fHolders.size());
}

std::int32_t TMLHolders::RunningTaskCount() {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  return static_cast<std::int32_t>(fTasks.size());
}

std::int32_t TMLHolders::WaitListCount() {
  std::lock_guard<TPellamCriticalSection> w(fWaitListCS);
  return static_cast<std::int32_t>(fWaitList.size());
}

void TMLHolders::DeliverToAll(TMsgListChanger &C) {
  // A holder that the change makes leave (or join) the list is not skipped
  // or visited twice: the walk goes by position over the list as it stands.
  for (std::size_t i = 0; i < fHolders.size(); ++i) fHolders[i]->ProcessChange(C);
}

void TMLHolders::DeliverChange(std::unique_ptr<TMsgListChanger> C) {
  if (!C) return;
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  if (C->ChangeAction() != mlaAdd) {
    FlushPendingAdd();
  } else if (!fAddPending) {
    fAddPending = std::move(C);
    SetTimer(fhWnd, kMLHPendingAddTimer, kMLHPendingAddDelayMs);
    return;
  } else if (fAddPending->Assign(C.get())) {
    SetTimer(fhWnd, kMLHPendingAddTimer, kMLHPendingAddDelayMs);
    return;  // merged; C is freed
  } else {
    FlushPendingAdd();
  }
  DeliverToAll(*C);
}

void TMLHolders::FlushPendingAdd() {
  if (!fAddPending) return;
  KillTimer(fhWnd, kMLHPendingAddTimer);
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  // Taken out first: a holder that raises leaves nothing pending behind.
  std::unique_ptr<TMsgListChanger> P = std::move(fAddPending);
  DeliverToAll(*P);
}

void TMLHolders::ScheduleSweep(TMsgListHolder *) {
  if (fNeedRescan) return;
  SetTimer(fhWnd, kMLHSweepTimer, kMLHSweepIntervalMs);
  fNeedRescan = true;
}

void TMLHolders::Sweep() {
  std::vector<std::unique_ptr<TMsgListHolder>> gone;
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    fNeedRescan = false;
    for (std::size_t i = fHolders.size(); i-- > 0;) {
      TMsgListHolder *H = fHolders[i].get();
      if (H->KeepAlways() || H->HasViewers()) continue;
      if (H->KeptForTask()) {
        // Looked at again once its task has let go.
        fNeedRescan = true;
        continue;
      }
      if (ElapsedSince(H->EmptyTime) >= kMLHKeepEmptyMs) {
        gone.push_back(std::move(fHolders[i]));
        fHolders.erase(fHolders.begin() + static_cast<std::ptrdiff_t>(i));
        fInvalidateHolders.erase(std::remove(fInvalidateHolders.begin(), fInvalidateHolders.end(), H),
                                 fInvalidateHolders.end());
      } else {
        fNeedRescan = true;
      }
    }
    if (!fNeedRescan) KillTimer(fhWnd, kMLHSweepTimer);
  }
}

void TMLHolders::InvalidateTimer() {
  KillTimer(fhWnd, kMLHInvalidateTimer);
  std::vector<TMsgListHolder *> list;
  list.swap(fInvalidateHolders);
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  for (TMsgListHolder *H : list)
    if (HolderLive(H)) H->Refresh(hrtInvalidate, false);
}

void TMLHolders::DeliverTask(std::unique_ptr<TMsgListHolderTask> T) {
  std::lock_guard<TPellamCriticalSection> l(HoldersLock());
  // A task whose owner is gone is freed, never delivered.
  if (!T || !TaskOwnerLive(T.get())) return;
  TMsgListHolder *owner = T->Owner;
  owner->TaskDone(T.release());
  if (!HolderLive(owner)) return;
  for (std::size_t i = 0; i < fHolders.size(); ++i)
    if (fHolders[i].get() != owner) fHolders[i]->OtherHolderTaskDone(owner);
}

void TMLHolders::ThreadDone(TMLHTaskThread *T) {
  FlushPendingAdd();
  std::unique_ptr<TMLHTaskThread> thread;
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    auto it = std::find_if(fTasks.begin(), fTasks.end(), [T](auto &X) { return X.get() == T; });
    if (it == fTasks.end()) return;
    thread = std::move(*it);
    fTasks.erase(it);
  }
  std::unique_ptr<TMsgListHolderTask> task(thread->FTask);
  thread.reset();  // joins the thread, which has posted its last message
  if (task->Terminated()) {
    DeliverTask(std::move(task));
    return;
  }
  {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    if (task->HasPreResult() && TaskOwnerLive(task.get())) task->Owner->TaskPreResult(task.get());
  }
  std::lock_guard<TPellamCriticalSection> w(fWaitListCS);
  fWaitList.push_back(task.release());
}

LRESULT TMLHolders::WndProc(TWindowMessage &M) {
  try {
    switch (M.Msg) {
      case WM_MLH_TASK_THREAD_DONE: ThreadDone(reinterpret_cast<TMLHTaskThread *>(M.LParam)); return 0;
      case WM_MLH_TASK_FINISHED: {
        FlushPendingAdd();
        std::unique_ptr<TObject> O = std::move(M.Object);
        if (auto *T = dynamic_cast<TMsgListHolderTask *>(O.get())) {
          O.release();
          DeliverTask(std::unique_ptr<TMsgListHolderTask>(T));
        }
        return 0;
      }
      case WM_MLH_BROADCAST:
        if (auto *E = dynamic_cast<TChangerEnvelope *>(M.Object.get())) DeliverChange(std::move(E->C));
        return 0;
      case WM_MLH_INVALIDATE_MSG:
        InvalidateMessage(reinterpret_cast<TMailFolder *>(M.WParam), static_cast<std::int32_t>(M.LParam));
        return 0;
      case WM_MLH_INVALIDATE_HOLDER: InvalidateHolder(reinterpret_cast<TMsgListHolder *>(M.LParam)); return 0;
      case WM_TIMER:
        if (M.WParam == kMLHSweepTimer) Sweep();
        else if (M.WParam == kMLHInvalidateTimer) InvalidateTimer();
        else if (M.WParam == kMLHPendingAddTimer) FlushPendingAdd();
        return 0;
      default: return 0;
    }
  } catch (const std::exception &E) {
    WriteExLog(u"holder_registry", u"TMLHolders.WndProc", &E);
  }
  return 0;
}

namespace {
std::shared_ptr<TMLHoldersGate> gGate;
std::unique_ptr<TMLHolders> gRegistry;
// Other threads reach the registry under this lock, which its freeing takes
// too. The main thread, which alone makes and frees it, needs none. Taken
// before the wait-list lock and the holders lock.
std::recursive_mutex gLifetimeLock;
}  // namespace

void CreateMLHolders() {
  if (MLHolders) return;
  {
    std::lock_guard<std::recursive_mutex> l(gLifetimeLock);
    gRegistry = std::make_unique<TMLHolders>();
    MLHolders = gRegistry.get();
  }
  gGate = std::make_shared<TMLHoldersGate>();
  SetMsgListHolders(gGate);
  // The virtual folders' scan holder exists from the start (when its class is registered).
  MLHolders->GetHolder(18, nullptr, false, true);
}

void FreeMLHolders() {
  if (gGate && GetMsgListHolders() == gGate) SetMsgListHolders(nullptr);
  gGate.reset();
  std::unique_ptr<TMLHolders> R;
  {
    std::lock_guard<std::recursive_mutex> l(gLifetimeLock);
    R = std::move(gRegistry);
    MLHolders = nullptr;
  }
  R.reset();
}

bool WithMLHolders(const std::function<void(TMLHolders &)> &Fn) {
  if (IsMainThread()) {
    if (!MLHolders) return false;
    Fn(*MLHolders);
    return true;
  }
  std::lock_guard<std::recursive_mutex> l(gLifetimeLock);
  if (!MLHolders) return false;
  Fn(*MLHolders);
  return true;
}

namespace {

std::mutex gLoadingLock;
std::vector<std::pair<std::int32_t, TMailFolder *>> gLoading;

}  // namespace

void MarkMessageLoading(TMailFolder *AFolder, std::int32_t AIndex) {
  {
    std::lock_guard<std::mutex> l(gLoadingLock);
    const std::pair<std::int32_t, TMailFolder *> e{AIndex, AFolder};
    if (std::find(gLoading.begin(), gLoading.end(), e) == gLoading.end()) gLoading.push_back(e);
  }
  WithMLHolders([&](TMLHolders &H) { H.InvalidateMessage(AFolder, AIndex); });
}

void UnmarkMessageLoading(TMailFolder *AFolder, std::int32_t AIndex) {
  {
    std::lock_guard<std::mutex> l(gLoadingLock);
    const std::pair<std::int32_t, TMailFolder *> e{AIndex, AFolder};
    gLoading.erase(std::remove(gLoading.begin(), gLoading.end(), e), gLoading.end());
  }
  WithMLHolders([&](TMLHolders &H) { H.InvalidateMessage(AFolder, AIndex); });
}

bool IsMessageLoading(TMailFolder *AFolder, std::int32_t AIndex) {
  std::lock_guard<std::mutex> l(gLoadingLock);
  return std::find(gLoading.begin(), gLoading.end(), std::make_pair(AIndex, AFolder)) != gLoading.end();
}

bool IsProtectedSpecialFolder(TMailFolder *F, const std::u16string &AText) {
  // A top-level folder: no owner, or the account's folder root as owner.
  if (!F || !F->IsRootFolder() || !IsSpecial(F)) return false;
  if (TUser *U = F->User) {
    if (U->IsRoot() && !F->AlphaFolders) return false;
    if (!U->IsRoot() && U->NameBox == F) return false;
  }
  if (!AText.empty()) ErrorBox(AText);
  return true;
}
