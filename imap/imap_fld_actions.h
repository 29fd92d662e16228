#pragma once
// Folder actions on IMAP folders: the keywords "mark.all.read", "compress",
// "purge", "purge.compress", "undupe", "cache.clear" and "combine" become
// command tasks on the account's queue (one per folder); the action then waits
// until they have all finished or a stop is asked for. "scan" is claimed and
// does nothing, so the local scan never runs on IMAP folders.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "foundation/small_tasks.h"
#include "msgbase/folder_actions.h"

class TImapCmdTask;
class TMailFolder;

// Parameter of a folder-action run: the task updater (a TTaskUpdater *, not
// owned) that hears of the tasks the actions make.
inline constexpr std::int32_t kFolderActionTaskUpdaterValue = 1545;
// Parameters of "combine": the path of the folder that gets the combined
// message, the id of the split message, and whether to mark the parts deleted.
inline constexpr std::int32_t kCombineTargetValue = 1564;
inline constexpr std::int32_t kCombineIDValue = 1560;
inline constexpr std::int32_t kCombineDeleteValue = 1566;
// Progress value the target updater gets once per finished task.
inline constexpr std::int32_t kFolderActionTaskDone = 5311;

class TImapFolderAction;

// Repeats a folder action's tasks' reports to the run's updater, with the
// folder action reported in place of the single tasks, and tells the action
// first when a task starts or finishes.
class TImapFldActionUpdater : public TTaskUpdateRepeater {
public:
  using TTaskUpdateRepeater::TTaskUpdateRepeater;
  const char *ClassName() const override { return "TImapFldActionUpdater"; }
  TObject *SubstituteTask(TObject *ATask) override;
  void TaskStarted(TObject *ATask) override;
  void TaskFinished(TObject *ATask) override;
  // Cleared (under the action's lock) before the action goes.
  void Detach();

  TObject *XTask = nullptr;
  std::function<void(TObject *)> OnTaskStarted, OnTaskFinished;

private:
  std::mutex fLock;
};

// The base of the IMAP folder actions: ProcessFolder makes what the folder
// needs, then the action waits (checking at least once a second) for the
// tasks it made, or for a stop.
class TImapFolderAction : public TFolderAction, public TObject {
public:
  TImapFolderAction(TMailFolder *AFolder);
  ~TImapFolderAction() override;
  void Execute() override;
  // Works on one folder, giving the tasks it makes AUpdater.
  virtual void ProcessFolder(TMailFolder *F, TTaskUpdater *AUpdater) = 0;
  // A stop was asked for, or no task waits and none runs.
  bool ActionTerminated();

  // Tasks made and not yet finished; tasks started and not finished.
  int WaitingTasks();
  std::int32_t ActiveTasks();

protected:
  // Records a task made for the run, and one that will never report.
  void TaskCreated(TObject *T);
  void TaskDropped(TObject *T);
  TImapFldActionUpdater *fUpdater = nullptr;

private:
  // Shared with the updater's handlers, which may outlive the action.
  struct TState {
    std::mutex Lock;
    std::condition_variable Changed;
    std::unordered_set<TObject *> CreatedTasks;
    std::int32_t ActiveTasks = 0;
    int WaitingTasks = 0;
    TTaskUpdater *Target = nullptr;
    TObject *Action = nullptr;
    void Finished(TObject *T);
  };
  std::shared_ptr<TState> fState;
};

// Makes one task per folder through its factory and queues it on the
// folder's account, when the account may connect for it now.
class TImapSimpleFolderAction : public TImapFolderAction {
public:
  using TTaskFactory = std::function<TImapCmdTask *(TMailFolder *F, TDataContainer *Params)>;
  TImapSimpleFolderAction(TMailFolder *AFolder, TTaskFactory AFactory)
      : TImapFolderAction(AFolder), fFactory(std::move(AFactory)) {}
  void ProcessFolder(TMailFolder *F, TTaskUpdater *AUpdater) override;

private:
  TTaskFactory fFactory;
};

// "cache.clear": deletes the folder's base and its index in the account's
// IMAP folder and nothing else; no task, so the action ends at once.
class TImapClearFolderCacheAction : public TImapFolderAction {
public:
  using TImapFolderAction::TImapFolderAction;
  void ProcessFolder(TMailFolder *F, TTaskUpdater *AUpdater) override;
};

// The handler of an IMAP keyword: 100 for IMAP folders, -1 for any other.
class TImapFolderActionHandler : public TFolderActionHandler {
public:
  explicit TImapFolderActionHandler(std::function<std::unique_ptr<TFolderAction>(TMailFolder *)> AMake)
      : fMake(std::move(AMake)) {}
  int ProcessesFolder(TMailFolder *Folder) override;
  std::unique_ptr<TFolderAction> CreateAction(TMailFolder *Folder) override { return fMake(Folder); }

private:
  std::function<std::unique_ptr<TFolderAction>(TMailFolder *)> fMake;
};

// Registers a keyword whose action makes one task per IMAP folder.
void RegisterImapSimpleFolderAction(const std::string &Keyword, TImapSimpleFolderAction::TTaskFactory AFactory);

// Start-up and shutdown steps of the folder actions.
void InitImapFldActions();
void DoneImapFldActions();
