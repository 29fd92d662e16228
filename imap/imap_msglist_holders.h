#pragma once
// The message lists of IMAP folders: the holder of a folder's list without
// messages marked deleted, the one that shows them too, and their list task,
// which loads the cached headers of the folder and then asks the server for a
// rescan. The holders join the message lists' registry when that arrives; the
// refresh rule and the list task are complete here.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filters/msgactions/msglist_holders.h"

class TMailFolder;
class TMailMessage;

// Loads the cached headers of an IMAP folder (deleted mode 3 with
// ShowDeleted, else 4, through the quick filter when one is set), then, when
// the account may connect for a selected folder now, queues a rescan of the
// folder: a forced one when fIsForced is set.
class TMsgListImapFolderTask {
public:
  TMsgListImapFolderTask(TMailFolder *AFolder, bool AIsForced = false);
  virtual ~TMsgListImapFolderTask();
  virtual bool ShowDeleted() const { return false; }
  void MainAction();
  // Asks the task to stop; answers whether the main action has begun.
  bool Terminate() { return FFinished; }
  bool Terminated() const { return FFinished; }
  // The loaded records (one use each, dropped with the task).
  const std::vector<TMailMessage *> &List() const { return fList; }

  std::function<bool(TMailMessage *)> Filter;
  bool FFinished = false;
  bool fIsForced;

private:
  TMailFolder *fFolder;
  std::vector<TMailMessage *> fList;
};

class TMsgListImapAllFolderTask : public TMsgListImapFolderTask {
public:
  using TMsgListImapFolderTask::TMsgListImapFolderTask;
  bool ShowDeleted() const override { return true; }
};

// The list of an IMAP folder without messages marked deleted (holder class 4).
class TImapFolderMsgListHolder {
public:
  explicit TImapFolderMsgListHolder(TMailFolder *AFolder) : fFolder(AFolder) {}
  virtual ~TImapFolderMsgListHolder() = default;
  static constexpr std::int32_t ClassID = 4;
  TMailFolder *Folder() const { return fFolder; }
  virtual std::unique_ptr<TMsgListImapFolderTask> NewListTask(bool AIsForced) const;
  // A routine refresh asks the server for a forced rescan; the other kinds
  // for the ordinary one. The task runs through Execute.
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion);
  virtual bool MessageOK(TMailMessage *M) const;
  virtual bool ItsMe(const TMailFolder *AData, bool ViewDeleted) const { return !ViewDeleted && AData == fFolder; }

  // Runs a list task (the message lists' worker; at once when none is set).
  std::function<void(std::unique_ptr<TMsgListImapFolderTask> Task, bool WaitForCompletion)> Execute;

private:
  TMailFolder *fFolder;
};

// The list of an IMAP folder that also shows messages marked deleted; only
// messages gone from the server stay out.
class TImapFolderAllMsgListHolder : public TImapFolderMsgListHolder {
public:
  using TImapFolderMsgListHolder::TImapFolderMsgListHolder;
  std::unique_ptr<TMsgListImapFolderTask> NewListTask(bool AIsForced) const override;
  bool MessageOK(TMailMessage *M) const override;
  bool ItsMe(const TMailFolder *AData, bool ViewDeleted) const override { return ViewDeleted && AData == Folder(); }
};
