#pragma once
// Folder actions: work on local folders named by a keyword ("scan",
// "compress", "empty", "undupe", ...). Handlers are registered by keyword;
// for each folder the handler that answers the highest ProcessesFolder score
// makes the action. RunFolderAction runs the actions of a folder list in a
// worker thread and tells the updater about each folder.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TMailFolder;
class TDataContainer;

// Told after each folder is done (from the worker thread) and once at the end (nil folder).
using TFolderActionUpdater = std::function<void(TMailFolder *Folder)>;

class TFolderAction {
public:
  explicit TFolderAction(TMailFolder *AFolder) : Folder(AFolder) {}
  virtual ~TFolderAction() = default;
  virtual void Execute() = 0;
  // An action that goes on working after Execute returns (it completes on
  // its own later) answers True until it is done; the base is done at once.
  virtual bool StillRunning() { return false; }

  TMailFolder *Folder;
  TDataContainer *Params = nullptr;  // the runner's parameter container, may be nil
  std::atomic<bool> *Cancel = nullptr;
  bool Terminated = false;
};

class TFolderActionHandler {
public:
  virtual ~TFolderActionHandler() = default;
  // How well the handler fits the folder; 0 or less: not at all.
  virtual int ProcessesFolder(TMailFolder *Folder) = 0;
  virtual std::unique_ptr<TFolderAction> CreateAction(TMailFolder *Folder) = 0;
};

// A handler made of a maker for any folder that has a base file (score 1).
std::shared_ptr<TFolderActionHandler> MakeFolderActionHandler(
    std::function<std::unique_ptr<TFolderAction>(TMailFolder *)> Create, int Score = 1);

void RegisterFolderAction(const std::string &Keyword, std::shared_ptr<TFolderActionHandler> Handler);
// The registered handler of the keyword that scores highest for the folder; nil when none.
std::shared_ptr<TFolderActionHandler> FindFolderActionHandler(const std::string &Keyword, TMailFolder *Folder);

// How long a wait for a folder-action run lasts at most.
inline constexpr std::uint32_t kFolderActionWaitMs = 60 * 1000;

// One run of a folder action over a list of folders. The worker thread keeps
// the run alive until it ends, so a run may be let go while it still works.
class TFolderActionRun {
public:
  ~TFolderActionRun();
  // Waits up to TimeoutMs for the worker to end (delivering window messages
  // meanwhile on the main thread) and joins it; false when it still runs.
  bool Wait(std::uint32_t TimeoutMs = kFolderActionWaitMs);
  void Cancel() { fCancel = true; }
  bool Done() const { return fDone; }
  // Folders an action ran on.
  int Processed() const { return fProcessed; }
  // The folder is being freed: the run passes it over (its updater is not
  // told of it) and, while its worker works on it, this waits for the action
  // to end; from the worker itself it only passes the folder over.
  void Forget(TMailFolder *Folder);

private:
  friend std::shared_ptr<TFolderActionRun> RunFolderAction(const std::string &, TDataContainer *,
                                                           const std::vector<TMailFolder *> &, TFolderActionUpdater,
                                                           std::uint32_t);
  friend std::shared_ptr<TFolderActionRun> RunFolderActionList(std::vector<std::unique_ptr<TFolderAction>>,
                                                               TFolderActionUpdater);
  // The worker's step I: false past the last; otherwise Folder is the
  // folder to work on (nil when it was forgotten), marked as under way.
  bool BeginStep(std::size_t I, TMailFolder *&Folder);
  void EndStep();

  std::mutex fLock;  // guards the folders, the skipped actions and the current folder
  std::condition_variable fStepEnded;
  std::vector<TMailFolder *> fFolders;  // RunFolderAction's list; forgotten ones nil
  std::vector<std::unique_ptr<TFolderAction>> fActions;  // RunFolderActionList's list
  std::vector<bool> fSkipped;  // actions on forgotten folders
  TMailFolder *fCurrent = nullptr;
  std::atomic<std::thread::id> fWorker{};
  std::thread fThread;
  std::atomic<bool> fCancel{false};
  std::atomic<bool> fDone{false};
  std::atomic<bool> fEnded{false};  // the worker is past its last call
  std::atomic<int> fProcessed{0};
};

// Starts a worker thread that runs the keyword's action on each folder (a
// folder no handler fits is passed over, the updater still told). Answers the run; nil for no folders.
std::shared_ptr<TFolderActionRun> RunFolderAction(const std::string &Keyword, TDataContainer *Params,
                                                  const std::vector<TMailFolder *> &Folders,
                                                  TFolderActionUpdater Updater = nullptr, std::uint32_t Flags = 0);

// Appends to List one action for the keyword per folder (and, WithSubFolders,
// per sub-folder, depth first), made by the handler that fits each folder;
// folders no handler fits are passed over. Params goes to each action.
void CreateFolderActionList(const std::string &Keyword, TDataContainer *Params,
                            const std::vector<TMailFolder *> &Folders,
                            std::vector<std::unique_ptr<TFolderAction>> &List, bool WithSubFolders);
// Starts a worker thread that runs the actions in order (the run owns them).
std::shared_ptr<TFolderActionRun> RunFolderActionList(std::vector<std::unique_ptr<TFolderAction>> List,
                                                      TFolderActionUpdater Updater = nullptr);

// The "scan" action: counts the folder's messages and sets its counters
// (total live, unread, scanned).
class TScanFolderAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override;
  std::int32_t Total = 0, Deleted = 0, Parked = 0, Unread = 0;
};

// The "scan.filter" action: walks every index record of the folder's base
// through the load filter given as value 1544 of the parameters (held by its
// owner; the action takes no use of it), which collects what it accepts.
constexpr std::int32_t kScanFilterLoadFilterValue = 1544;
class TScanFilterFolderAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override;
  std::int32_t Taken = 0;  // records the filter took
};

// The "scan.filter.partial" action: only the records at the base indices of
// value 1545 (an integer array) go to the load filter of value 1544, which
// sees each through IsMessageOK alone.
constexpr std::int32_t kScanFilterIndicesValue = 1545;
class TScanFilterPartialFolderAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override;
  std::int32_t Taken = 0;  // records the filter took
};

// The "purge" action: purges the folder by its own age and count limits.
// Value 1546 of the parameters, when there, is the moment (Unix seconds) the
// ages are counted from; without it, the clock's.
constexpr std::int32_t kPurgeNowValue = 1546;
class TPurgeFolderAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override;
  std::int32_t Purged = 0;  // messages the purge deleted
};

// Start-up steps: registers the local-folder actions and the model's folder
// store; the other waits for runs still going and clears the registry.
void InitializeFldActions();
void FinalizeFldActions();
// Runs the action named Keyword on the folders in a worker thread and keeps
// the run until it ends (the model's folder store starts actions here).
void StartFolderAction(const std::string &Keyword, const std::vector<TMailFolder *> &Folders);
// Waits (each at most kFolderActionWaitMs) for the runs StartFolderAction started.
void WaitFolderActions();
// Every run still alive forgets the folder (TFolderActionRun::Forget): the
// folder store calls it as a folder is freed.
void ForgetFolderInActions(TMailFolder *Folder);
