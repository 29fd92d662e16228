#pragma once
// A worker thread that runs a list of folder actions made by their handlers
// (folder_actions.h) with one parameter container shared by all of them.
// The run keeps the actions and the parameters alive until its last action
// ended, so the caller may let go of it at once.

#include <memory>
#include <vector>

#include "msgbase/folder_actions.h"

class TDataContainer;

class TFldTaskExecThread {
public:
  // Each action's Params is set to the container (nullptr: none).
  TFldTaskExecThread(std::vector<std::unique_ptr<TFolderAction>> Actions, std::unique_ptr<TDataContainer> Params);
  ~TFldTaskExecThread();
  TFldTaskExecThread(const TFldTaskExecThread &) = delete;
  TFldTaskExecThread &operator=(const TFldTaskExecThread &) = delete;

  TDataContainer *Params() const { return fParams.get(); }
  std::size_t ActionCount() const { return fActions.size(); }
  // Starts the worker (once); the updater hears of each folder and of the end (nil folder).
  std::shared_ptr<TFolderActionRun> Start(TFolderActionUpdater Updater = nullptr);

private:
  std::vector<std::unique_ptr<TFolderAction>> fActions;
  std::shared_ptr<TDataContainer> fParams;
  std::shared_ptr<TFolderActionRun> fRun;
};

// Starts the actions on a thread of their own and keeps the run until it
// ends (WaitFldTaskThreads waits for the runs still going).
void ExecuteFldTaskThread(std::unique_ptr<TFldTaskExecThread> T);
void WaitFldTaskThreads();
