/*
 * Loads the message list of an IMAP folder in a task and, on request, queues a rescan with the
 * account's online task. A holder creates the task through NewListTask, so the variant that shows
 * deleted messages supplies its own, and Run stamps and starts it.
 */
#include "imap/imap_msglist_holders.h"

#include "imap/imap_maint_tasks.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/mail_tasks.h"
#include "model/message_record.h"
#include "model/folder_base_types.h"
#include "msglist/holders/holder_registry.h"

TMsgListImapFolderTask::TMsgListImapFolderTask(TMsgListHolder *AOwner, TMailFolder *AFolder, bool AIsForced,
                                               bool ARescan)
    : TMsgListFolderTaskAbstract(AOwner), fIsForced(AIsForced), fRescan(ARescan) {
  AddFolder(AFolder);
}

// Before a load, or when there was no folder, callers get a shared empty list, so the reference
// stays valid.
const TMsgList &TMsgListImapFolderTask::List() const {
  static const TMsgList kNone;
  return Msgs ? *Msgs : kNone;
}

void TMsgListImapFolderTask::MainAction() {
  // Set first so that the early returns below also leave the task finished.
  FFinished = true;
  if (!Folder) return;
  LoadFolderMessageHeaders(Folder, Owner, ShowDeleted() ? mdbAllNoExpunged : mdbNoDeletedExpunged, false, Msgs,
                           Filter.get());
  // The list is already loaded here, so a missing connection or a refused request only skips the
  // rescan.
  if (!fRescan) return;
  TUser *U = Folder->User;
  if (!U || !U->WillExecuteImapAction(iaFolderSelected)) return;
  TMailConnectionCentreTask *Online = U->GetOnlineTask();
  if (!Online) return;
  if (TImapCmdTask *T = ImapMaintTaskHooks().CreateListRescanTask(Folder, fIsForced)) {
    TProtocolCmdTask *r = T;
    // A refused request that r still points to must be released here.
    if (!Online->AddRequest(r) && r) T->FinishAndRelease();
  }
}

std::unique_ptr<TMsgListImapFolderTask> TImapFolderMsgListHolder::NewListTask(bool AIsForced, bool ARescan) {
  return std::make_unique<TMsgListImapFolderTask>(this, fFolder, AIsForced, ARescan);
}

std::unique_ptr<TMsgListImapFolderTask> TImapFolderAllMsgListHolder::NewListTask(bool AIsForced, bool ARescan) {
  return std::make_unique<TMsgListImapAllFolderTask>(this, fFolder, AIsForced, ARescan);
}

void TImapFolderMsgListHolder::Run(std::unique_ptr<TMsgListImapFolderTask> T, bool WaitForCompletion) {
  // Taken before the load, so a change counted meanwhile makes the two serials differ.
  T->StartSerial = fChangeSerial.load();
  if (Execute) {
    Execute(std::move(T), WaitForCompletion);
  } else if (MLHolders) {
    MLHolders->ExecuteTask(std::move(T), WaitForCompletion);
  } else {
    T->_Execute();
    // Ownership passes to TaskDone.
    TaskDone(T.release());
  }
}

void TImapFolderMsgListHolder::Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) {
  Run(NewListTask(RefreshType == hrtRoutine), WaitForCompletion);
}

// Without a rescan, MainAction stops after loading the headers.
void TImapFolderMsgListHolder::ReadAgain() { Run(NewListTask(false, false), false); }

bool TImapFolderMsgListHolder::ItsMe(TObject *AData, bool ViewDeleted) { return !ViewDeleted && AData == fFolder; }

bool TImapFolderAllMsgListHolder::ItsMe(TObject *AData, bool ViewDeleted) { return ViewDeleted && AData == fFolder; }

bool TImapFolderMsgListHolder::MessageOK(TMailMessage *M) { return M && !M->Deleted(); }

// Unlike the plain holder, this one keeps deleted messages until they are expunged.
bool TImapFolderAllMsgListHolder::MessageOK(TMailMessage *M) {
  return M && !(M->BaseFlags() & kBaseFlagExpunged);
}
