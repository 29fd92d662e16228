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

#include "msglist/holders/folder_holders.h"

class TMailFolder;
class TMailMessage;

// Loads the cached headers of an IMAP folder (deleted mode 3 with
// ShowDeleted, else 4, through the quick filter when one is set), then, when
// the account may connect for a selected folder now and the task asks for
// it, queues a rescan of the folder: a forced one when fIsForced is set.
class TMsgListImapFolderTask : public TMsgListFolderTaskAbstract {
public:
  TMsgListImapFolderTask(TMsgListHolder *AOwner, TMailFolder *AFolder, bool AIsForced = false, bool ARescan = true);
  const char *ClassName() const override { return "TMsgListImapFolderTask"; }
  virtual bool ShowDeleted() const { return false; }
  void SetFilter(TXTMLFilter *AFilter) override {
    Filter = AFilter ? std::make_unique<TXTMessageFilter>(AFilter) : nullptr;
  }
  void MainAction() override;
  // Asks the task to stop; answers whether the main action has begun.
  bool Terminate() override { return FFinished; }
  bool Terminated() override { return FFinished; }
  // The loaded records (uncounted, freed with the task unless handed over).
  const TMsgList &List() const;

  // The shared quick-filter chain; nullptr loads every message.
  std::unique_ptr<TXTMessageFilter> Filter;
  bool FFinished = false;
  bool fIsForced;
  // Whether the server is asked for a rescan after the cache was read.
  bool fRescan;
};

class TMsgListImapAllFolderTask : public TMsgListImapFolderTask {
public:
  using TMsgListImapFolderTask::TMsgListImapFolderTask;
  const char *ClassName() const override { return "TMsgListImapAllFolderTask"; }
  bool ShowDeleted() const override { return true; }
};

// The list of an IMAP folder without messages marked deleted (holder class 4).
class TImapFolderMsgListHolder : public TFolderMsgListHolder {
public:
  static constexpr std::int32_t kClassID = 4;
  TImapFolderMsgListHolder() = default;
  // A holder of AFolder made outside the registry.
  explicit TImapFolderMsgListHolder(TMailFolder *AFolder) { SetFolder(AFolder); }
  std::int32_t ClassID() const override { return kClassID; }
  TMailFolder *Folder() const { return fFolder; }
  virtual std::unique_ptr<TMsgListImapFolderTask> NewListTask(bool AIsForced, bool ARescan = true);
  // A routine refresh asks the server for a forced rescan; the other kinds
  // for the ordinary one. The task runs through Execute when it is set, else
  // on the registry's task thread.
  void Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) override;
  bool MessageOK(TMailMessage *M) override;
  bool ItsMe(TObject *AData, bool ViewDeleted) override;

  // Runs a list task in place of the registry (tests).
  std::function<void(std::unique_ptr<TMsgListImapFolderTask> Task, bool WaitForCompletion)> Execute;

protected:
  // The cache is read again without asking the server once more.
  void ReadAgain() override;

private:
  void Run(std::unique_ptr<TMsgListImapFolderTask> T, bool WaitForCompletion);
};

// The list of an IMAP folder that also shows messages marked deleted; only
// messages gone from the server stay out.
class TImapFolderAllMsgListHolder : public TImapFolderMsgListHolder {
public:
  using TImapFolderMsgListHolder::TImapFolderMsgListHolder;
  std::unique_ptr<TMsgListImapFolderTask> NewListTask(bool AIsForced, bool ARescan = true) override;
  bool MessageOK(TMailMessage *M) override;
  bool ItsMe(TObject *AData, bool ViewDeleted) override;
};
