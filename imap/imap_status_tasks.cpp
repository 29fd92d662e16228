/*
 * Fetches folder counters with one STATUS command for each folder of a task. While tasks wait in
 * the queue, JoinWith moves folders from a new task into a waiting one. Start drops the folder
 * selected on its connection, sends the commands and notes each tag in FoldersList;
 * CommandCompleted takes entries out by tag, and the task ends once the list is empty. FoldersCS
 * guards that list throughout.
 */
#include "imap/imap_status_tasks.h"

#include <algorithm>
#include <mutex>

#include "foundation/messages.h"
#include "imap/imap_account_task.h"
#include "imap/imap_commands.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_thread.h"
#include "model/folder.h"

namespace {

// Changes a to z alone, whatever the locale, so other bytes of a name stay as they are.
std::string AsciiUpper(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TImapFoldersCounterStatusTask::TImapFoldersCounterStatusTask(TAbstractMailAction *AAction, TMailFolder *AFolder)
    : TImapCmdTask(AAction) {
  // The -1 stands until Start has sent the folder's STATUS and stores its tag.
  FoldersList.push_back({AFolder, -1});
  xData()->SetFolder(AFolder);
}

std::u16string TImapFoldersCounterStatusTask::Caption() { return GetLngString(3364); }

bool TImapFoldersCounterStatusTask::HasFolder(TMailFolder *AFolder) {
  std::lock_guard<TPellamCriticalSection> g(FoldersCS);
  return std::any_of(FoldersList.begin(), FoldersList.end(), [&](const auto &R) { return R.Folder == AFolder; });
}

// Returns a copy, so callers can go through the folders without holding FoldersCS.
std::vector<TMailFolder *> TImapFoldersCounterStatusTask::Folders() {
  std::lock_guard<TPellamCriticalSection> g(FoldersCS);
  std::vector<TMailFolder *> r;
  for (const auto &R : FoldersList) r.push_back(R.Folder);
  return r;
}

void TImapFoldersCounterStatusTask::GetAffectedFolders(std::vector<TMailFolder *> &L) {
  TImapCmdTask::GetAffectedFolders(L);
  for (TMailFolder *F : Folders()) L.push_back(F);
}

// True means ANew has been emptied and can be dropped. With M = 3, {Work, Lists} absorbs a new
// {Work} as a duplicate.
bool TImapFoldersCounterStatusTask::JoinFolders(TImapFoldersCounterStatusTask &ANew, std::int32_t M) {
  if (M < 1) M = 5;
  bool absorbed = false;
  {
    std::lock_guard<TPellamCriticalSection> gNew(ANew.FoldersCS);
    std::lock_guard<TPellamCriticalSection> gOld(FoldersCS);
    auto &mine = FoldersList;
    auto &theirs = ANew.FoldersList;
    // A new task that already holds M folders or more is left whole, duplicates included.
    if (static_cast<std::int32_t>(theirs.size()) < M) {
      theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                                  [&](const auto &R) {
                                    return std::any_of(mine.begin(), mine.end(),
                                                       [&](const auto &X) { return X.Folder == R.Folder; });
                                  }),
                   theirs.end());
      // Folders move one by one until M is reached, so a merge can be partial: with M = 5, four
      // folders and two new ones become five and one, and the result is false.
      if (mine.size() >= theirs.size())
        while (!theirs.empty() && static_cast<std::int32_t>(mine.size()) < M) {
          mine.push_back(theirs.front());
          theirs.erase(theirs.begin());
        }
      absorbed = theirs.empty();
    }
  }
  // Reset even when false is returned, since folders may have moved; zero makes the normal task
  // work out its priority again.
  FPriority = 0;
  ANew.FPriority = 0;
  return absorbed;
}

TImapCmdTask *TImapFoldersCounterStatusTask::JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapFoldersCounterStatusTask *>(ATask);
  // Once started, a task has already sent its commands, and a folder added then would get none.
  if (!other || other == this || Status() != ctsWait) return nullptr;
  if (!JoinFolders(*other, AQueueThread.fMaxFoldersPerScan.load())) return nullptr;
  ProtocolCmdTasksJoined(other);
  return this;
}

void TImapFoldersCounterStatusTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  TMailFolder *selected = static_cast<TMailFolder *>(AThread.SelectedFolder());
  bool wasSelected = false;
  {
    std::lock_guard<TPellamCriticalSection> g(FoldersCS);
    auto it = std::find_if(FoldersList.begin(), FoldersList.end(), [&](const auto &R) { return R.Folder == selected; });
    if (selected && it != FoldersList.end()) {
      FoldersList.erase(it);
      wasSelected = true;
    }
  }
  if (wasSelected) {
    {
      // FoldersCS has been released by now, so the two locks are not nested here, and the callback
      // below runs under neither.
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      selected->SetBool(imtv::SearchUnseenValid, false);
    }
    if (RequestCounterSearch) RequestCounterSearch(selected);
  }
  std::vector<TMailFolder *> folders = Folders();
  // If the selected folder was the only one, no command goes out and no completion would come to
  // end the task.
  if (folders.empty()) {
    ImapCmdTaskFinished();
    return;
  }
  SetDataStatus(1);
  const TImapStatusRfcCommandReplyItems all{sciTotal, sciUnread, sciRecent, sciUidNext, sciUIDValidity};
  for (TMailFolder *F : folders) {
    const std::int32_t tag = SendCommand(std::make_unique<TImapStatusRfcCommand>(F->GetImapNameEncodedA(), all));
    std::lock_guard<TPellamCriticalSection> g(FoldersCS);
    for (auto &R : FoldersList)
      if (R.Folder == F) R.CmdSeq = tag;
  }
}

void TImapFoldersCounterStatusTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  bool done;
  {
    std::lock_guard<TPellamCriticalSection> g(FoldersCS);
    // The result code is not looked at: a refused STATUS also takes its folder off the list, or
    // the task would never end.
    FoldersList.erase(std::remove_if(FoldersList.begin(), FoldersList.end(),
                                     [N](const auto &R) { return R.CmdSeq == N; }),
                      FoldersList.end());
    done = FoldersList.empty();
  }
  if (done) ImapCmdTaskFinished();
}

std::int32_t TImapFoldersCounterStatusTaskNormal::MyPriority() {
  // Zero means not worked out yet.
  if (FPriority > 0) return FPriority;
  std::int32_t p = 10;
  for (TMailFolder *F : Folders())
    if (AsciiUpper(F->GetAStr(fldv::ImapName)) == "INBOX") p = 39;
  FPriority = p;
  return p;
}

TImapFoldersCounterStatusTaskBackground::TImapFoldersCounterStatusTaskBackground(TAbstractMailAction *AAction,
                                                                                 TMailFolder *AFolder)
    : TImapFoldersCounterStatusTask(AAction, AFolder) {
  fIgnoredWhenDisconnected = true;
}
