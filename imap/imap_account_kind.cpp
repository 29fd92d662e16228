#include "imap/imap_account_kind.h"

#include "imap/imap_folder_list.h"
#include "imap/imap_folder_ops.h"

TProtocolCmdTask *TImapAccountKind::CreateDownloadAllFoldersTask(bool IsManual) {
  if (fUser) return TImapDownloadAllFoldersTask::ForCheck(*fUser, IsManual);
  return new TImapDownloadAllFoldersTask(nullptr, IsManual);
}

TProtocolCmdTask *TImapAccountKind::CreateFolderBranchTask(const std::u16string &APath) {
  return new TImapCreateFolderBranchTask(fUser, APath, true);
}

void RegisterImapAccountKind() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TImapAccountKind>(uptIMAP)); }
