#pragma once
// Untagged answers about the selected folder, applied to its watcher and
// its temporary counters: FETCH becomes a message record (its UID taken
// from the sequence table when the answer names none), EXPUNGE marks the
// local copy gone, EXISTS, RECENT and the UIDVALIDITY and UIDNEXT codes
// update the counters and ask for a recount and a rescan when the folder
// changed.

#include <functional>
#include <memory>

#include "imap/imap_flag_replies.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_responses.h"

class TMailFolder;
class TImapFolderWatcher;
class TImapCmdTask;

struct TImapFolderRequests {
  // A precise count of the folder.
  std::function<void(TMailFolder *)> CounterSearch;
  // A rescan of the folder's contents; DontCheckExpunged unless this answer
  // gave the folder its first EXISTS or RECENT count.
  std::function<void(TMailFolder *, bool DontCheckExpunged)> Rescan;
};

// The maker of the rescan an untagged count asks for (the folder
// synchronisation fills it); null makes no task.
struct TImapFolderResponseHooks {
  std::function<TImapCmdTask *(TMailFolder *, bool DontCheckExpunged)> CreateIdleRescanTask =
      [](TMailFolder *, bool) { return static_cast<TImapCmdTask *>(nullptr); };
};
TImapFolderResponseHooks &ImapFolderResponseHooks();

// The record of an untagged FETCH ("n FETCH (...)"), null for anything else.
std::unique_ptr<TImapMessage> ImapMessageFromFetch(const TImapTokenList &R);

// Applies an untagged answer of Kind for W's folder. A FETCH's record is
// handed back for the running task. An EXPUNGE the watcher cannot place asks
// Req for a counter search, unless the watcher has a requester of its own.
std::unique_ptr<TImapMessage> ApplySelectedFolderResponse(TImapFolderWatcher &W, TImapStdResponse Kind,
                                                          const TImapTokenList &R, const TImapFolderRequests &Req);

// The flags of a FETCH record applied to the local copy of its message.
TImapFlagApplyResult ApplyImapMessageFlags(TMailFolder *F, const TImapMessage &M);

// The connection's side: the watcher of the folder selected on AConnection
// is held while that folder stays selected (its sequence numbers start
// afresh with each selection); the answer is applied to it, and the flags
// of a FETCH reach the local copy. A message that became read, unread,
// deleted or undeleted there, or flags of a message that cannot be placed,
// ask Req for a counter search, so that the folder's counts are the
// server's again.
void ApplyConnectionFolderResponse(const void *AConnection, TMailFolder *ASelected, TImapStdResponse Kind,
                                   const TImapTokenList &R, const TImapFolderRequests &Req);
// The connection ended or left its folder: its watcher is released.
void ReleaseConnectionWatcher(const void *AConnection);

// An untagged STATUS answer ("STATUS name (MESSAGES n ...)") applied to the
// folder it names: the STATUS values are kept, a new UIDVALIDITY discards
// the local copy, and a folder that may have changed is recounted.
void ApplyImapStatusResponse(TMailFolder *F, const TImapTokenList &R, const TImapFolderRequests &Req);
// The mailbox an untagged STATUS answer names, empty for anything else.
std::string ImapStatusMailbox(const TImapTokenList &R);
