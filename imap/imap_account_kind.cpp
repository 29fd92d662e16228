/*
 * Makes the tasks and folders of an IMAP account for the mail checker base, so generic code
 * reaches them through the overrides once RegisterImapAccountKind has tied the class to uptIMAP.
 * The log-in probe is built on CreateOnlineTask, so a test account logs in with the same session
 * code as a real one. Tasks are returned to the caller or handed to a session.
 */
#include "imap/imap_account_kind.h"

#include "imap/imap_account_task.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_folder_ops.h"
#include "imap/imap_login.h"
#include "model/account.h"
#include "model/imap_folders.h"

std::unique_ptr<TMailConnectionCentreTask> TImapAccountKind::CreateOnlineTask() {
  return std::make_unique<TImapConnectionCentreMailTask>(fUser);
}

std::unique_ptr<TMailConnectionCentreTask> TImapAccountKind::CreateLoginProbe() {
  // Without the subscription check the session goes from the log-in
  // straight to the log-out queued here.
  if (fUser) fUser->SetBool(accv::ImapCheckSubscriptions, false);
  std::unique_ptr<TMailConnectionCentreTask> task = CreateOnlineTask();
  if (!task) return task;
  // GetOnline reads the subscription flag, so the flag must be cleared before this call. The
  // log-out then waits in the session's queue until a connection has authenticated; AddRequest
  // takes the pointer by reference and nulls it once it owns the task.
  task->GetOnline();
  TProtocolCmdTask *logout = new TImapLogoutTask();
  task->AddRequest(logout);
  return task;
}

std::unique_ptr<TMailFolder> TImapAccountKind::NewFolderOfKind() const {
  auto F = std::make_unique<TImapMailFolder>();
  F->AfterConstruction();
  return F;
}

TProtocolCmdTask *TImapAccountKind::CreateDownloadAllFoldersTask(bool IsManual) {
  if (fUser) return TImapDownloadAllFoldersTask::ForCheck(*fUser, IsManual);
  return new TImapDownloadAllFoldersTask(nullptr, IsManual);
}

TProtocolCmdTask *TImapAccountKind::CreateFolderBranchTask(const std::u16string &APath) {
  return new TImapCreateFolderBranchTask(fUser, APath, true);
}

void RegisterImapAccountKind() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TImapAccountKind>(uptIMAP)); }
