#include "imap/imap_msglist_holders.h"

#include "imap/imap_maint_tasks.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/mail_tasks.h"
#include "model/message_record.h"
#include "msgbase/base_index_api.h"
#include "model/folder_store.h"

TMsgListImapFolderTask::TMsgListImapFolderTask(TMailFolder *AFolder, bool AIsForced)
    : fIsForced(AIsForced), fFolder(AFolder) {}

TMsgListImapFolderTask::~TMsgListImapFolderTask() {
  for (TMailMessage *M : fList) M->DecUse();
}

void TMsgListImapFolderTask::MainAction() {
  FFinished = true;
  if (!fFolder) return;
  {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (MB) {
      std::vector<TMailMessage *> all;
      MB->LoadMsgHeaders(all, fFolder, ShowDeleted() ? mdbAllNoExpunged : mdbNoDeletedExpunged);
      MB.End();
      for (TMailMessage *M : all) {
        if (!Filter || Filter(M)) fList.push_back(M);
        else M->DecUse();
      }
    }
  }
  TUser *U = fFolder->User;
  if (!U || !U->WillExecuteImapAction(iaFolderSelected)) return;
  TMailConnectionCentreTask *Online = U->GetOnlineTask();
  if (!Online) return;
  if (TImapCmdTask *T = ImapMaintTaskHooks().CreateListRescanTask(fFolder, fIsForced)) {
    TProtocolCmdTask *r = T;
    if (!Online->AddRequest(r) && r) T->FinishAndRelease();
  }
}

std::unique_ptr<TMsgListImapFolderTask> TImapFolderMsgListHolder::NewListTask(bool AIsForced) const {
  return std::make_unique<TMsgListImapFolderTask>(fFolder, AIsForced);
}

std::unique_ptr<TMsgListImapFolderTask> TImapFolderAllMsgListHolder::NewListTask(bool AIsForced) const {
  return std::make_unique<TMsgListImapAllFolderTask>(Folder(), AIsForced);
}

void TImapFolderMsgListHolder::Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) {
  auto T = NewListTask(RefreshType == hrtRoutine);
  if (Execute) Execute(std::move(T), WaitForCompletion);
  else T->MainAction();
}

bool TImapFolderMsgListHolder::MessageOK(TMailMessage *M) const { return M && !M->Deleted(); }

bool TImapFolderAllMsgListHolder::MessageOK(TMailMessage *M) const {
  return M && !(M->BaseFlags() & kBaseFlagExpunged);
}
