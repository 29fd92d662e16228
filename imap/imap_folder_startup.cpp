// Start-up of the IMAP folder tasks: the folder class of IMAP folders, their
// message-list holders, and the class of IMAP accounts with its folder tasks.

#include "foundation/startup_mgr.h"
#include "imap/imap_account_kind.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_folder_ops.h"
#include "imap/imap_msglist_holders.h"
#include "imap/imap_watcher.h"
#include "model/content_loader.h"
#include "imap/imap_content_tasks.h"
#include "imap/imap_copy_tasks.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_sync.h"
#include "model/folder_classes.h"
#include "model/imap_folders.h"
#include "msglist/holders/holder_registry.h"

namespace {

std::unique_ptr<TMailFolder> NewImapMailFolder() { return std::make_unique<TImapMailFolder>(); }

void InitImapMailFolders() {
  RegisterMsgListHolder(HolderClassOf<TImapFolderMsgListHolder>(), HolderClassOf<TImapFolderAllMsgListHolder>());
  // Without a folder creator only the class registration is skipped; the hooks below are still
  // set.
  if (TFolderCreator *C = FolderCreator()) C->RegisterFldClassByFlags(kImapFolderFlags, NewImapMailFolder);
  // Null counts as not being an IMAP folder, so callers need no check of their own.
  MsgLoaderServices().IsImapFolder = [](TMailFolder *F) { return F && F->IsIMAP(); };
  ImapFolderHooks().ClearWatcherCache = [](TMailFolder *F) {
    // False asks only for a watcher that already exists: a folder without one has no cache to
    // clear, and none is made for it. Each watcher obtained this way has to be released again.
    if (TImapFolderWatcher *W = GetFolderWatcher(F, false)) {
      W->ClearLocalCache();
      ReleaseFolderWatcher(W);
    }
  };
  RegisterImapAccountKind();
  ImapFolderListHooks().CreateDownloadFolderContentsTask = [](TMailFolder *F, TAbstractMailAction *A) -> TImapCmdTask * {
    return new TImapDownloadFolderContentsTask(A, F);
  };
  // The folder synchronisation's tasks for the other IMAP pieces, and the content download it queues.
  ImapFolderResponseHooks().CreateIdleRescanTask = [](TMailFolder *F, bool DontCheckExpunged) -> TImapCmdTask * {
    // The rescan belongs to no mail action, hence the null. This replaces the default hook, which
    // makes no task.
    return new TImapDownloadFolderContentsAutoIdleRescan_Task(nullptr, DontCheckExpunged, F);
  };
  ImapCopyTaskHooks().CreateGetCopyUidTask = [](TMailFolder *Dst,
                                                std::unique_ptr<TCopyUidResponse> R) -> TImapCmdTask * {
    auto *T = new TImapGetFolderContentsGetCopyUid_Task(nullptr, Dst);
    // The response moves into the task, which owns it from then on.
    T->SetCopyUidResponse(std::move(R));
    return T;
  };
  ImapSyncHooks().CreateFolderContentsContentTask = [](TAbstractMailAction *A, bool ForceFull, std::int64_t Size,
                                                       std::uint32_t UID, std::int32_t BaseIdx,
                                                       TMailFolder *F) -> TImapCmdTask * {
    // ForceFull selects the task for the full content; otherwise the message gets the one for
    // headers and text. The size, UID and base index are passed on unchanged to either.
    if (ForceFull) return new TImapGetMessageContentAsFolderContentsFullTask(A, Size, UID, BaseIdx, F);
    return new TImapGetMessageContentAsFolderContentsHeadersAndTextTask(A, false, Size, UID, BaseIdx, F);
  };
}

// This static object registers the function with the start-up manager, so the hooks are in place
// only once that step has run.
TStartupRegistration gStep{InitImapMailFolders, slmAppCreated, 250, u"InitImapMailFolders"};

}  // namespace
