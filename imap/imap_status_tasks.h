#pragma once
// Folder counters by STATUS for folders that are not selected on the
// connection that runs the task. Requests for several folders merge into
// one task up to the connection count (at most 5 folders); a task that
// holds the INBOX runs before the other counter tasks.

#include <functional>
#include <vector>

#include "foundation/locks.h"
#include "imap/imap_cmd_tasks.h"

class TImapFoldersCounterStatusTask : public TImapCmdTask {
public:
  TImapFoldersCounterStatusTask(TAbstractMailAction *AAction, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapFoldersCounterStatusTask"; }
  std::u16string Caption() override;
  bool CanBeAbortedWithoutConsequences() override { return true; }
  std::int32_t Priority() override { return MyPriority(); }
  virtual std::int32_t MyPriority() = 0;
  bool HasFolder(TMailFolder *AFolder);
  std::vector<TMailFolder *> Folders();
  void GetAffectedFolders(std::vector<TMailFolder *> &L) override;
  bool JoinsAcrossFolders() const override { return true; }
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;
  // The merge itself, with M the most folders one task may hold.
  bool JoinFolders(TImapFoldersCounterStatusTask &ANew, std::int32_t M);
  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;

  // Asked for a precise count of a folder that is selected on the
  // connection (STATUS is never sent for it). Set by whoever queues the task.
  std::function<void(TMailFolder *)> RequestCounterSearch;

protected:
  struct TImapFoldersCounterStatusRec {
    TMailFolder *Folder;
    std::int32_t CmdSeq;
  };
  std::int32_t FPriority = 0;
  std::vector<TImapFoldersCounterStatusRec> FoldersList;
  TPellamCriticalSection FoldersCS;
};

class TImapFoldersCounterStatusTaskNormal : public TImapFoldersCounterStatusTask {
public:
  using TImapFoldersCounterStatusTask::TImapFoldersCounterStatusTask;
  const char *ClassName() const override { return "TImapFoldersCounterStatusTaskNormal"; }
  // 10, or 39 when one of the folders is the INBOX; kept until a merge.
  std::int32_t MyPriority() override;
};

class TImapFoldersCounterStatusTaskAfterCopy : public TImapFoldersCounterStatusTask {
public:
  using TImapFoldersCounterStatusTask::TImapFoldersCounterStatusTask;
  const char *ClassName() const override { return "TImapFoldersCounterStatusTaskAfterCopy"; }
  std::int32_t MyPriority() override { return 7; }
};

class TImapFoldersCounterStatusTaskBackground : public TImapFoldersCounterStatusTask {
public:
  TImapFoldersCounterStatusTaskBackground(TAbstractMailAction *AAction, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapFoldersCounterStatusTaskBackground"; }
  std::int32_t MyPriority() override { return 6; }
};
