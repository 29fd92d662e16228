/*
 * Runs work on mail folders in background threads, choosing the code for each folder by a keyword
 * and a score. A run walks its list step by step: BeginStep marks the folder under fLock, the
 * action executes, and EndStep clears the mark and wakes whoever waits. ForgetFolderInActions
 * reaches the live runs through weak pointers, so that a folder being freed is passed over in the
 * steps still to come. The handler registry and the runs begun by StartFolderAction share
 * ActionsLock, which is let go before a handler is asked or a run is waited for.
 * InitializeFldActions has to run before the built-in keywords can be found.
 */
#include "msgbase/folder_actions.h"

#include "msgbase/unix_folder_store.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/folder_helpers.h"
#include "msgbase/scan_actions.h"
#include "msgbase/unix_msg_base.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// A function-local static exists from its first use, even when a static initialiser elsewhere
// registers a handler. The mutex is not recursive: code holding it must not call
// RegisterFolderAction or FindFolderActionHandler, which lock it themselves.
std::mutex &ActionsLock() {
  static std::mutex m;
  return m;
}
// One keyword may have several handlers. Equal keys keep their order of registration, which
// settles ties in FindFolderActionHandler.
std::multimap<std::string, std::shared_ptr<TFolderActionHandler>> &Handlers() {
  static std::multimap<std::string, std::shared_ptr<TFolderActionHandler>> h;
  return h;
}
// Runs started through the model's hook, kept until they end or the program shuts down.
std::vector<std::shared_ptr<TFolderActionRun>> &HookRuns() {
  static std::vector<std::shared_ptr<TFolderActionRun>> r;
  return r;
}

class TMadeHandler : public TFolderActionHandler {
public:
  TMadeHandler(std::function<std::unique_ptr<TFolderAction>(TMailFolder *)> C, int S)
      : fCreate(std::move(C)), fScore(S) {}
  int ProcessesFolder(TMailFolder *Folder) override {
    // Zero keeps a nil folder, or one with no base file name, away from fCreate, because a handler
    // is chosen only for a score above 0.
    return Folder && !MsgBaseFileNameOfFolder()(Folder).empty() ? fScore : 0;
  }
  std::unique_ptr<TFolderAction> CreateAction(TMailFolder *Folder) override { return fCreate(Folder); }

private:
  std::function<std::unique_ptr<TFolderAction>(TMailFolder *)> fCreate;
  int fScore;
};

// Wraps a callable as an action. The callable gets the folder alone, without Params or Cancel, so
// once begun it runs to its end even when the run is cancelled, and its return value is dropped.
template <typename Fn>
class TFnAction : public TFolderAction {
public:
  TFnAction(TMailFolder *F, Fn A) : TFolderAction(F), fFn(A) {}
  void Execute() override { fFn(Folder); }

private:
  Fn fFn;
};
template <typename Fn>
std::shared_ptr<TFolderActionHandler> FnHandler(Fn A) {
  return MakeFolderActionHandler([A](TMailFolder *F) { return std::make_unique<TFnAction<Fn>>(F, A); });
}

}  // namespace

std::shared_ptr<TFolderActionHandler> MakeFolderActionHandler(
    std::function<std::unique_ptr<TFolderAction>(TMailFolder *)> Create, int Score) {
  return std::make_shared<TMadeHandler>(std::move(Create), Score);
}

void RegisterFolderAction(const std::string &Keyword, std::shared_ptr<TFolderActionHandler> Handler) {
  if (!Handler) return;
  std::lock_guard<std::mutex> g(ActionsLock());
  Handlers().emplace(Keyword, std::move(Handler));
}

std::shared_ptr<TFolderActionHandler> FindFolderActionHandler(const std::string &Keyword, TMailFolder *Folder) {
  std::vector<std::shared_ptr<TFolderActionHandler>> list;
  {
    // The handlers are copied out under the lock and asked after it is released, so
    // ProcessesFolder may itself use the registry. The shared pointers keep them alive if
    // FinalizeFldActions clears the map meanwhile.
    std::lock_guard<std::mutex> g(ActionsLock());
    auto r = Handlers().equal_range(Keyword);
    for (auto it = r.first; it != r.second; ++it) list.push_back(it->second);
  }
  std::shared_ptr<TFolderActionHandler> best;
  int bestScore = 0;
  for (auto &h : list) {
    const int s = h->ProcessesFolder(Folder);
    // Strictly greater, from a start of 0: scores 1, 1, 3 choose the third handler, 1, 1 the one
    // registered first, and 0 or less none.
    if (s > bestScore) {
      best = h;
      bestScore = s;
    }
  }
  return best;
}

namespace {

void LogStillRunning(const std::u16string &Place) {
  const Exception late(u"a folder action did not end in time");
  WriteExLog(u"FldActions", Place, &late);
}

// Every run whose worker may still hold folders, for the folders that are
// freed meanwhile. Never destroyed: folders go until the very end of the program.
struct TLiveRuns {
  std::mutex Lock;
  std::vector<std::weak_ptr<TFolderActionRun>> Runs;
};
TLiveRuns &LiveRuns() {
  static auto *R = new TLiveRuns;
  return *R;
}

void AddLiveRun(const std::shared_ptr<TFolderActionRun> &Run) {
  TLiveRuns &live = LiveRuns();
  std::lock_guard<std::mutex> g(live.Lock);
  // Ended runs are swept out at each new start, so the list does not grow with the number of runs
  // made. Weak pointers keep the list from prolonging a run's life.
  std::erase_if(live.Runs, [](const std::weak_ptr<TFolderActionRun> &R) { return R.expired(); });
  live.Runs.push_back(Run);
}

}  // namespace

void ForgetFolderInActions(TMailFolder *Folder) {
  if (!Folder) return;
  std::vector<std::shared_ptr<TFolderActionRun>> runs;
  {
    TLiveRuns &live = LiveRuns();
    std::lock_guard<std::mutex> g(live.Lock);
    for (const auto &w : live.Runs)
      if (auto r = w.lock()) runs.push_back(std::move(r));
  }
  // Called without the registry's lock, since Forget may wait for a whole action, and an action
  // that starts another run needs that lock in AddLiveRun.
  for (auto &r : runs) r->Forget(Folder);
}

void TFolderActionRun::Forget(TMailFolder *Folder) {
  if (!Folder) return;
  std::unique_lock<std::mutex> l(fLock);
  // Entries become nil instead of being erased, because the worker counts its steps by position.
  // Erasing B from {A, B, C} before step 2 would move C to position 1, and C would be missed.
  std::replace(fFolders.begin(), fFolders.end(), Folder, static_cast<TMailFolder *>(nullptr));
  for (std::size_t i = 0; i < fActions.size(); ++i)
    if (fActions[i] && fActions[i]->Folder == Folder) fSkipped[i] = true;
  // An action that frees its own folder goes on to the next one.
  if (fWorker.load() == std::this_thread::get_id()) return;
  // Returns at once unless the worker is on this folder. The entries were changed first, under the
  // same lock, so a folder listed twice cannot come up again after the wait.
  fStepEnded.wait(l, [&] { return fCurrent != Folder; });
}

// Choosing the folder and setting fCurrent happen under one lock. A Forget on another thread
// therefore comes either before, and the step gets nil, or after, and it waits for EndStep.
bool TFolderActionRun::BeginStep(std::size_t I, TMailFolder *&Folder) {
  std::lock_guard<std::mutex> g(fLock);
  // A run uses one of the two lists. With an empty action list the code falls through to fFolders,
  // which is empty too, so the run ends at step 0.
  if (!fActions.empty()) {
    if (I >= fActions.size()) return false;
    // The action keeps its own Folder pointer when skipped, which lets the worker tell a forgotten
    // folder from an action made without one.
    Folder = fSkipped[I] ? nullptr : fActions[I]->Folder;
    fCurrent = Folder;
    return true;
  }
  if (I >= fFolders.size()) return false;
  Folder = fFolders[I];
  fCurrent = Folder;
  return true;
}

void TFolderActionRun::EndStep() {
  {
    std::lock_guard<std::mutex> g(fLock);
    fCurrent = nullptr;
  }
  fStepEnded.notify_all();
}

TFolderActionRun::~TFolderActionRun() {
  if (fThread.joinable()) {
    // The worker's closure holds a reference to the run, so the last one may be dropped on the
    // worker itself. A thread cannot join itself, hence the detach.
    if (fThread.get_id() == std::this_thread::get_id()) fThread.detach();
    else fThread.join();
  }
}

bool TFolderActionRun::Wait(std::uint32_t TimeoutMs) {
  if (!fThread.joinable()) return true;
  // An action or updater that waits for its own run would never see it end, so it is answered
  // false at once.
  if (fThread.get_id() == std::this_thread::get_id()) return false;
  // Waits for fEnded, not fDone: fDone is set before the updater's last call, and a join at that
  // point could block without delivering messages while that call is still going.
  if (!DispatchingWait([this] { return fEnded.load(); }, TimeoutMs)) return false;
  fThread.join();  // the worker has made its last call: this returns at once
  return true;
}

// Params is kept as a bare pointer, so the caller must keep the container alive until the worker
// has ended. Keyword, Folders and Updater are copied.
std::shared_ptr<TFolderActionRun> RunFolderAction(const std::string &Keyword, TDataContainer *Params,
                                                  const std::vector<TMailFolder *> &Folders,
                                                  TFolderActionUpdater Updater, std::uint32_t Flags) {
  (void)Flags;
  if (Folders.empty()) return nullptr;
  auto run = std::make_shared<TFolderActionRun>();
  TFolderActionRun *r = run.get();
  r->fFolders = Folders;
  // Known before the worker starts, so that a folder freed from now on is passed over.
  AddLiveRun(run);
  r->fThread = std::thread([r, keep = run, Keyword, Params, Updater] {
    // The worker records its own id, because fThread may not be assigned yet when the first action
    // calls Forget.
    r->fWorker = std::this_thread::get_id();
    TMailFolder *f = nullptr;
    for (std::size_t i = 0; !r->fCancel && r->BeginStep(i, f); ++i) {
      if (!f) {
        r->EndStep();
        continue;
      }
      try {
        // The handler is looked up at each step, so once FinalizeFldActions has cleared the
        // registry the remaining folders find none and are not counted as processed.
        auto h = FindFolderActionHandler(Keyword, f);
        // The action lives inside the try block and is destroyed before EndStep, so a Forget
        // waiting for this folder does not return while the action still exists.
        auto a = h ? h->CreateAction(f) : nullptr;
        if (a) {
          a->Params = Params;
          a->Cancel = &r->fCancel;
          a->Execute();
          a->Terminated = true;
          ++r->fProcessed;
        }
      } catch (const std::exception &e) {
        // A failed action is logged and the run goes on to the next folder; Terminated and the
        // processed count are left as they were.
        WriteExLog(u"FldActions", u"RunFolderAction", &e);
      }
      r->EndStep();
      if (Updater) Updater(f);
    }
    r->fDone = true;
    if (Updater) Updater(nullptr);
    r->fEnded = true;
  });
  return run;
}

void CreateFolderActionList(const std::string &Keyword, TDataContainer *Params,
                            const std::vector<TMailFolder *> &Folders,
                            std::vector<std::unique_ptr<TFolderAction>> &List, bool WithSubFolders) {
  // Adds a folder before its subfolders, and walks the subfolders even when the folder itself got
  // no action. Overlapping input is not merged: with WithSubFolders, a folder listed beside its
  // parent gets two actions.
  std::function<void(TMailFolder *, int)> add = [&](TMailFolder *F, int Depth) {
    if (!F) return;
    if (auto h = FindFolderActionHandler(Keyword, F))
      if (auto a = h->CreateAction(F)) {
        a->Params = Params;
        List.push_back(std::move(a));
      }
    // Folder trees are shallow; the bound keeps a damaged tree from running away.
    if (WithSubFolders && Depth < 256)
      for (int i = 0; i < F->Count(); ++i) add(F->GetSubfolder(i), Depth + 1);
  };
  for (TMailFolder *f : Folders) add(f, 0);
}

std::shared_ptr<TFolderActionRun> RunFolderActionList(std::vector<std::unique_ptr<TFolderAction>> List,
                                                      TFolderActionUpdater Updater) {
  auto run = std::make_shared<TFolderActionRun>();
  TFolderActionRun *r = run.get();
  // Nil entries go first, so that each index names a real action and fSkipped, sized next, matches
  // fActions one to one. The size has to be read before List is moved from.
  std::erase(List, nullptr);
  r->fSkipped.assign(List.size(), false);
  r->fActions = std::move(List);
  AddLiveRun(run);
  r->fThread = std::thread([r, keep = run, Updater] {
    r->fWorker = std::this_thread::get_id();
    TMailFolder *f = nullptr;
    for (std::size_t i = 0; !r->fCancel && r->BeginStep(i, f); ++i) {
      TFolderAction *a = r->fActions[i].get();
      // An action's folder is nil when it was forgotten (or made without one:
      // such an action runs all the same).
      if (!f && a->Folder) {
        r->EndStep();
        continue;
      }
      try {
        a->Cancel = &r->fCancel;
        // These actions belong to the run and stay alive until it is destroyed, unlike those
        // RunFolderAction makes for a single step.
        a->Execute();
        a->Terminated = true;
        ++r->fProcessed;
      } catch (const std::exception &e) {
        WriteExLog(u"FldActions", u"RunFolderActionList", &e);
      }
      r->EndStep();
      if (Updater) Updater(f);
    }
    r->fDone = true;
    if (Updater) Updater(nullptr);
    r->fEnded = true;
  });
  return run;
}

void TScanFolderAction::Execute() {
  TUnixMsgBase mb(Folder);
  TStoredCounts c;
  // When the scan fails the four counters keep their initial 0, which looks the same as an empty
  // folder.
  if (!mb.ScanFolderCounts(c)) return;
  Total = c.Total;
  Deleted = c.Deleted;
  Parked = c.Parked;
  Unread = c.Unread;
}

void TScanFilterFolderAction::Execute() {
  // The cast checks nothing at run time: the value must have been stored as a TMBaseDefLoadFilter
  // pointer and must outlive the run.
  auto *filter = Params ? static_cast<TMBaseDefLoadFilter *>(Params->GetPtr(kScanFilterLoadFilterValue)) : nullptr;
  if (!filter || !Folder) return;
  TUnixMsgBase mb(Folder);
  if (!mb.BeginRead()) return;
  bool partial = false;
  Taken = mb.fIndex->GetFilteredMessageHeaders(filter, partial, 0, -1, 0, 0, mb.fSeam);
  mb.EndRead();
}

void TScanFilterPartialFolderAction::Execute() {
  auto *filter = Params ? static_cast<TMBaseDefLoadFilter *>(Params->GetPtr(kScanFilterLoadFilterValue)) : nullptr;
  if (!filter || !Folder) return;
  const std::vector<std::int32_t> indices = Params->GetIntArray(kScanFilterIndicesValue);
  // No indices means no work, so the base is not even opened and Taken stays 0.
  if (indices.empty()) return;
  TUnixMsgBase mb(Folder);
  if (!mb.BeginRead()) return;
  Taken = mb.fIndex->GetMessageHeadersAt(filter, indices, mb.fSeam);
  mb.EndRead();
}

void TPurgeFolderAction::Execute() {
  if (!Params || !Params->HasIndex(kPurgeNowValue)) {
    Purged = PurgeFolderMessages(Folder);
    return;
  }
  const TFolderPurgeSettings s = GetPurgeSettings()(Folder);
  const auto now = static_cast<std::uint32_t>(Params->GetInt64(kPurgeNowValue));
  // Enabled is tested here because PurgeFolderMessagesWith does not look at it;
  // PurgeFolderMessages above does its own test.
  if (s.Enabled) Purged = PurgeFolderMessagesWith(Folder, s, now);
}

// The built-in actions are registered once until FinalizeFldActions.
static bool &BuiltInsRegistered() {
  static bool done = false;
  return done;
}

void InitializeFldActions() {
  {
    std::lock_guard<std::mutex> g(ActionsLock());
    if (BuiltInsRegistered()) return;
    // The flag is set and the lock released before the registrations below, since
    // RegisterFolderAction takes the same mutex.
    BuiltInsRegistered() = true;
  }
  RegisterFolderAction("scan", MakeFolderActionHandler([](TMailFolder *F) {
                         return std::make_unique<TScanFolderAction>(F);
                       }));
  RegisterFolderAction("scan.filter", MakeFolderActionHandler([](TMailFolder *F) {
                         return std::make_unique<TScanFilterFolderAction>(F);
                       }));
  RegisterFolderAction("scan.filter.partial", MakeFolderActionHandler([](TMailFolder *F) {
                         return std::make_unique<TScanFilterPartialFolderAction>(F);
                       }));
  RegisterFolderAction("scan.email", MakeFolderActionHandler([](TMailFolder *F) {
                         return std::make_unique<TScanEmailFolderAction>(F);
                       }));
  RegisterFolderAction("compress", FnHandler([](TMailFolder *F) {
                         TUnixMsgBase mb(F);
                         if (!mb.BeginWrite()) return;
                         mb.Compress();
                         mb.EndWriteEx();
                       }));
  RegisterFolderAction("empty", FnHandler([](TMailFolder *F) { EmptyFolderMessages(F); }));
  RegisterFolderAction("undupe", FnHandler([](TMailFolder *F) { KillFolderDupes(F, nullptr, nullptr, nullptr); }));
  RegisterFolderAction("purge", MakeFolderActionHandler([](TMailFolder *F) {
                         return std::make_unique<TPurgeFolderAction>(F);
                       }));
  RegisterFolderAction("markread", FnHandler([](TMailFolder *F) { MarkFolderAllRead(F); }));
  RegisterFolderAction("check.integrity", FnHandler([](TMailFolder *F) {
                         // Opening checks the index against the base and repairs it.
                         TUnixMsgBase mb(F);
                         if (mb.BeginRead()) mb.EndReadEx();
                       }));

  // The model reaches folders' bases and these actions through the folder store.
  InstallUnixFolderStore();
}

void StartFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders) {
  // No parameters are passed, so "purge" started here counts ages from the clock, while
  // "scan.filter" finds no filter and returns at once.
  auto run = RunFolderAction(Keyword, nullptr, Folders);
  if (!run) return;
  std::lock_guard<std::mutex> g(ActionsLock());
  auto &runs = HookRuns();
  // Dropping a run that is done does not pull it from under its worker, which holds its own
  // reference until the thread function is finished.
  std::erase_if(runs, [](const std::shared_ptr<TFolderActionRun> &R) { return R->Done(); });
  runs.push_back(std::move(run));
}

void WaitFolderActions() {
  std::vector<std::shared_ptr<TFolderActionRun>> runs;
  {
    std::lock_guard<std::mutex> g(ActionsLock());
    // Copied, then waited for without the lock: a worker needs ActionsLock to find its handler and
    // would otherwise be stuck until the wait timed out.
    runs = HookRuns();
  }
  for (auto &r : runs)
    if (!r->Wait()) LogStillRunning(u"WaitFolderActions");
}

void FinalizeFldActions() {
  std::vector<std::shared_ptr<TFolderActionRun>> runs;
  {
    std::lock_guard<std::mutex> g(ActionsLock());
    runs.swap(HookRuns());
    Handlers().clear();
    BuiltInsRegistered() = false;
  }
  // All runs are cancelled before the first wait, so they wind down side by side. Cancelling takes
  // effect between steps, or earlier in an action that watches its Cancel pointer.
  for (auto &r : runs) r->Cancel();
  // A run that does not stop in time is let go: its worker keeps the run alive.
  for (auto &r : runs)
    if (!r->Wait()) LogStillRunning(u"FinalizeFldActions");
  RemoveUnixFolderStore();
}

static TStartupRegistration sInitFldActions(InitializeFldActions, slmStartImmediately, 0, u"InitializeFldActions");
static TStartupRegistration sFinalizeFldActions(FinalizeFldActions, slmShutdown, 2147483647, u"FinalizeFldActions");
