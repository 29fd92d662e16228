/*
 * Lists an IMAP folder into the local base and, in the downloading tasks, queues fetches of
 * message content afterwards. Once the folder is selected, FolderSelected asks for the messages
 * above the highest known UID; ProcessMessage gathers their records in MsgCache and SendCache
 * writes them in batches. CommandCompleted moves fGetFolderContentsKind on from new messages to an
 * optional pass over the old UIDs, and then calls ListingFinished, where derived tasks add their
 * own work. The last two functions find the folder or account whose download options apply.
 */
#include "imap/imap_sync.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "filters/msgactions/msg_copy_action.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "imap/imap_account_task.h"
#include "imap/imap_commands.h"
#include "imap/imap_content_tasks.h"
#include "imap/imap_filter_tasks.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_watcher.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/folder_store.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TImapSyncHooks, ImapSyncHooks)

namespace {

// The one group of every folder-contents task: the queue offers them to
// each other whatever their classes.
const char kFolderContentsJoinGroup = 0;

constexpr std::int32_t kStatusListing = 1;
// The bit of a message's flags that picks between the Read and the Unread download preference.
constexpr std::uint32_t kReadFlag = 0x2;

std::u16string ClassNameW(const TImapCmdTask &T) { return Utf8ToUtf16(T.ClassName()); }

}  // namespace

// ---- TImapGetFolderContentsTaskAbstract

TImapGetFolderContentsTaskAbstract::TImapGetFolderContentsTaskAbstract(TAbstractMailAction *AAction,
                                                                       TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction), Clock([] { return NowUtcFileTime(); }), FolderToEndLoading(AFolder) {
  // Paired with EndLoading in the destructor, so the folder counts as loading for the task's whole
  // life, its wait in the queue included.
  if (FolderToEndLoading) FolderToEndLoading->BeginLoading();
}

TImapGetFolderContentsTaskAbstract::~TImapGetFolderContentsTaskAbstract() {
  // Records still in the cache belong to the task; null entries are passed over.
  for (TMailMessage *M : MsgCache)
    if (M) M->Free();
  MsgCache.clear();
  if (fWatcher) ReleaseFolderWatcher(fWatcher);
  if (FolderToEndLoading) FolderToEndLoading->EndLoading();
}

const void *TImapGetFolderContentsTaskAbstract::JoinGroup() const { return &kFolderContentsJoinGroup; }

void TImapGetFolderContentsTaskAbstract::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusListing);
  if (!fBaseHold) fBaseHold = HoldImapFolderBase(fFolder);
  LastMsgTime = Clock();
  if (!fWatcher) fWatcher = GetFolderWatcher(fFolder, true);
  // Fixed here for the whole listing: it is the lower bound of the first pass and the upper bound
  // of the second, so messages arriving meanwhile cannot be taken for expunged ones.
  fHighUID = fWatcher->HighUID();
  const std::int32_t local = fWatcher->NumberOfMessagesInLocalBaseCache();
  // A local copy far short of the server is listed again from the start
  // (records it holds already are dropped when the batch is written).
  if (local < fWatcher->Exists() && local < 5) fHighUID = 0;
  fGetFolderContentsKind = fcsGetNewMessages;
  fServerUIDs.clear();
  TImapFetchAttributes attrs;
  for (TImapFetchAttribute A : {ifaUID, ifaSize, ifaDate, ifaFlags, ifaEnvelope, ifaStructure}) attrs.Include(A);
  // A highest UID of 120 gives "121:*". In IMAP the star stands for the last message and a range
  // may run backwards, so that message is returned even when nothing is new.
  LastCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(std::to_string(fHighUID + 1) + ":*", attrs));
}

void TImapGetFolderContentsTaskAbstract::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  // A FETCH that arrives before FolderSelected has set the kind is not part of the listing.
  if (Kind != isrFetch || !IsFolderSelected() || fGetFolderContentsKind == fcsUndef) return;
  if (std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R)) ProcessMessage(*M);
}

void TImapGetFolderContentsTaskAbstract::ProcessMessage(TImapMessage &M) {
  // Must stand before the envelope test: the second pass asks for no envelopes, so its answers
  // count here and then leave at the next check.
  if ((fGetFolderContentsKind == fcsUpdateFlags || fGetFolderContentsKind == fcsDiscoverExpunged) &&
      M.Has(imvUID))
    fServerUIDs.push_back(M.ServerUID());
  if (!M.Has(imvEnvelope) || !M.Has(imvUID)) return;
  if (TMailMessage *rec = M.MakeMailMessage(fFolder)) {
    rec->SetRemote(true);
    MsgCache.push_back(rec);
  }
  // Batches go by time, not by count, and the clock is looked at when a record arrives. Whatever
  // is left at the end of the command is written by CommandCompleted.
  if (Clock() - LastMsgTime > kBatchInterval) SendCache();
}

// Writes the cached records and empties the cache. The time is reset even when there was nothing
// to write, which starts a new batch interval.
void TImapGetFolderContentsTaskAbstract::SendCache() {
  if (!MsgCache.empty() && fWatcher) {
    CacheSent = true;
    const std::int32_t added = fWatcher->SetMessages(MsgCache, true);
    if (added > 0 && fThread) fThread->Queue().NewMessagesStored(added);
    // A base the first batch made is held from now on.
    if (!fBaseHold) fBaseHold = HoldImapFolderBase(fFolder);
    // What the base did not take (it could not be written) is listed again next time.
    for (TMailMessage *M : MsgCache)
      if (M) M->Free();
    MsgCache.clear();
  }
  LastMsgTime = Clock();
}

void TImapGetFolderContentsTaskAbstract::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                          TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  // Completions of other commands, such as the one that selected the folder, must not move the
  // listing on.
  if (!IsFolderSelected() || N != LastCmd || Status() == ctsFinished) return;
  switch (fGetFolderContentsKind) {
    case fcsGetNewMessages: {
      // The last batch has to be in the base before the listing goes on or ends.
      SendCache();
      // Everything from UID 1 has just been listed, so there are no older messages to check.
      if (fHighUID == 0) {
        ListingFinished();
        return;
      }
      bool refetch;
      {
        // Read and cleared under one lock: a rescan asked for after this sets the flag anew and is
        // served by the next listing.
        std::lock_guard<TPellamCriticalSection> g(FolderLock());
        refetch = fFolder->GetBool(fldv::ImapRefetchFlags);
        if (refetch) fFolder->SetBool(fldv::ImapRefetchFlags, false);
      }
      TImapFetchAttributes attrs;
      attrs.Include(ifaUID);
      // A wanted flag refresh comes before DontCheckExpunged. Its answers carry the UIDs too, so
      // the check for expunged messages is done along with it.
      if (refetch) {
        fGetFolderContentsKind = fcsUpdateFlags;
        attrs.Include(ifaFlags);
      } else if (DontCheckExpunged) {
        ListingFinished();
        return;
      } else {
        fGetFolderContentsKind = fcsDiscoverExpunged;
      }
      fServerUIDs.clear();
      LastCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(1u, fHighUID, attrs));
      return;
    }
    case fcsUpdateFlags:
    case fcsDiscoverExpunged:
      // Only a complete answer tells which messages are gone: a refused
      // FETCH reported none, and would mark every old message gone.
      if (Code == isrOK) {
        if (!fWatcher) throw Exception(ClassNameW(*this) + u".VanishExpunged Watcher = nil");
        // A server may report a message more than once: answers for 9, 3 and 9 are handed over as
        // {3, 9}.
        std::sort(fServerUIDs.begin(), fServerUIDs.end());
        fServerUIDs.erase(std::unique(fServerUIDs.begin(), fServerUIDs.end()), fServerUIDs.end());
        fWatcher->VanishExpunged(fServerUIDs, fHighUID);
      }
      ListingFinished();
      return;
    case fcsUndef:
      // When selecting failed, FolderSelected never set a kind, so this state is expected; in
      // other cases it is an error in the sequence.
      if (FailedToSelectFolder()) return;
      throw Exception(ClassNameW(*this) + u".CommandCompleted fGetFolderContentsKind=UNDEF");
    default:
      throw Exception(ClassNameW(*this) + u".CommandCompleted Unexpected state = " +
                      Utf8ToUtf16(std::to_string(static_cast<int>(fGetFolderContentsKind))));
  }
}

// TImapDownloadFolderContentsTaskAbstract repeats these steps and puts its downloads before the
// last one, so a step added here has to be added there as well.
void TImapGetFolderContentsTaskAbstract::ListingFinished() {
  FillMissingCopyUidResponses();
  RunFiltersOnNewMessages();
  ImapCmdTaskFinished();
}

void TImapGetFolderContentsTaskAbstract::RunFiltersOnNewMessages() {
  if (!AutoRunFilters() || MainWindowServices().ProgramClosing() || !fWatcher) return;
  // The filter run below combines this folder with the watcher's highest UID, which means nothing
  // for another folder.
  if (fWatcher->Folder() != fFolder) throw Exception(u"FilterFolder inconsistency");
  TUser *U = TaskUser();
  if (!U) U = fFolder->User;
  if (!U || TAccountSettings(*U).Get_ImapIgnoreFilters()) return;
  StartImapFolderFilterRun(U, fFolder, fWatcher->HighUID());
}

// Completes copy records that lack their place in the destination, which is this task's folder.
// The response pairs UIDs by position: with sources {10, 11} and destinations {51, 52}, a record
// copied from 11 is at position 1, gets UID 52, and the local hash turns that into a base index.
void TImapGetFolderContentsTaskAbstract::FillMissingCopyUidResponses() {
  if (!CopyUidResponse) return;
  const TCopyUidResponse &R = *CopyUidResponse;
  std::unordered_map<std::uint32_t, std::int32_t> dstIdx;
  bool built = false;
  // Opened only once a copy needs its destination's UIDs.
  TFolderSession MB;
  for (TAbstractMailAction *A : Actions()) {
    auto *C = dynamic_cast<TMsgCopyAction *>(A);
    if (!C) continue;
    // Bounded by the count and by the vector's size, since the two may differ.
    for (std::int32_t j = 0; j < C->fCopyCount && j < static_cast<std::int32_t>(C->fCopyMessages.size()); ++j) {
      TMsgCopyActionRec &Rec = *C->GetCopyRecPtr(j);
      if (Rec.DstBaseIdx >= 0 && Rec.DstBaseUID != 0) continue;
      const auto srcUID = static_cast<std::uint32_t>(Rec.SrcBaseUID);
      auto it = std::find(R.f_uSrcBaseUIDs.begin(), R.f_uSrcBaseUIDs.end(), srcUID);
      if (it == R.f_uSrcBaseUIDs.end()) continue;
      const std::size_t k = static_cast<std::size_t>(it - R.f_uSrcBaseUIDs.begin());
      // A destination list shorter than the source list has no partner for this UID.
      if (k >= R.f_DstServerUIDs.size()) continue;
      if (!built) {
        built = true;
        MB = TFolderSession(fFolder, TSessionKind::Read);
        // Without an open base none of the remaining records can be completed either, so the whole
        // search ends.
        if (!MB) return;
        dstIdx = MB->GetMsgServerIDHash(0);
      }
      auto d = dstIdx.find(R.f_DstServerUIDs[k]);
      if (d == dstIdx.end()) continue;
      TMailMessage *M = MB->GetMsgHeader(d->second, fFolder);
      if (!M) continue;
      Rec.DstBaseIdx = d->second;
      Rec.DstBaseUID = static_cast<std::int32_t>(M->BaseUID());
      Rec.DstFlags = M->BaseFlags();
      M->Free();
    }
  }
  MB.End();
}

// Merges two waiting listings of the same folder and returns the task that stays, or nullptr when
// both must stay. The one that stays takes the other over through ProtocolCmdTasksJoined.
TImapCmdTask *TImapGetFolderContentsTaskAbstract::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapGetFolderContentsTaskAbstract *>(ATask);
  if (!other || other == this || other->fFolder != fFolder || Status() != ctsWait) return nullptr;
  const std::uint8_t a = DownloadsContent(), b = other->DownloadsContent();
  const std::int32_t pa = Priority(), pb = other->Priority();
  bool keepNew;
  // Both do the same amount of work, so the newer one stays unless its priority is lower.
  if (a == b) {
    keepNew = pb >= pa;
  } else if (a != 0 && b != 0) {
    // Two different kinds of download cannot stand in for each other.
    return nullptr;
  } else if (a != 0) {
    // The downloading task has to be the one that stays, but it must not slow down a more urgent
    // listing: a download at 10 and a listing at 20 remain separate. The branch below is the
    // mirror image.
    if (pb > pa) return nullptr;
    keepNew = false;
  } else {
    if (pa > pb) return nullptr;
    keepNew = true;
  }
  if (keepNew) {
    other->ProtocolCmdTasksJoined(this);
    return other;
  }
  ProtocolCmdTasksJoined(other);
  return this;
}

// ---- The downloading tasks

TImapDownloadFolderContentsTaskAbstract::TImapDownloadFolderContentsTaskAbstract(TAbstractMailAction *AAction,
                                                                                 TMailFolder *AFolder)
    : TImapGetFolderContentsTaskAbstract(AAction, AFolder), fAction(AAction) {}

// Ends the listing by queueing a content task for each message that the download options ask for.
// The local base is closed again before the tasks go to the queue.
void TImapDownloadFolderContentsTaskAbstract::ListingFinished() {
  FillMissingCopyUidResponses();
  RunFiltersOnNewMessages();
  // P may be a folder, the account or null. The account counts as mode 2, and null gives mode 0,
  // which downloads nothing.
  TDataContainer *P = GetImapFldDwnOptions(fFolder);
  // The account decides for every folder that leaves it the question.
  const std::int32_t mode = dynamic_cast<TUser *>(P) ? 2 : (P ? P->GetInt(dwnv::Mode) : 0);
  TUser *U = TaskUser();
  if (!U) U = fFolder->User;
  TMailConnectionCentreTask *online = U ? U->GetOnlineTask() : nullptr;
  if (mode != 0 && P && online) {
    const std::int32_t prefUnread = P->GetInt(dwnv::Unread), prefRead = P->GetInt(dwnv::Read);
    std::vector<TImapCmdTask *> tasks;
    {
      TFolderSession MB(fFolder, TSessionKind::Read);
      if (MB) {
        // Runs from the highest index down, so the records at the end of the base come first in
        // the queue.
        for (std::int32_t i = MB->Count() - 1; i >= 0; --i) {
          TMailMessage *M = MB->GetMsgHeader(i, fFolder);
          if (!M) continue;
          const std::uint32_t flags = M->BaseFlags(), uid = M->ServerDwordUID();
          const std::int32_t pref = (flags & kReadFlag) ? prefRead : prefUnread;
          const bool gone = flags & kImapGoneFlag;
          TImapCmdTask *T = nullptr;
          // Without a server UID, or when gone from the server or purely local, a message has
          // nothing to fetch.
          if (uid != 0 && !gone && !M->IsLocal()) {
            // Preference 1 passes over messages marked RemoteTxtOnly, while 2 fetches regardless
            // of that mark; other values fetch nothing.
            if (pref == 1 && !M->RemoteTxtOnly())
              T = ImapSyncHooks().CreateFolderContentsContentTask(fAction, false, M->Size, uid, i, fFolder);
            else if (pref == 2)
              T = ImapSyncHooks().CreateFolderContentsContentTask(fAction, true, M->Size, uid, i, fFolder);
          }
          // Freed before the first continue, so that every path releases the header; nothing below
          // may read M.
          M->Free();
          if (!T) continue;
          // Neighbours that may share a fetch go as one task: one command
          // brings them all instead of one round trip each.
          auto *content = dynamic_cast<TImapGetMessageContentTaskAbstract *>(T);
          // Just the last task is tried, so a batch ends at the first message that does not fit
          // it.
          auto *open = tasks.empty() ? nullptr : dynamic_cast<TImapGetMessageContentTaskAbstract *>(tasks.back());
          if (content && open && open->AddToBatch(*content)) continue;
          tasks.push_back(T);
        }
        MB.End();
      }
    }
    // All at once: the queue places them in one walk instead of one walk each.
    if (auto *imap = dynamic_cast<TImapConnectionCentreMailTask *>(online)) {
      imap->AddRequests(tasks);
    } else {
      for (TImapCmdTask *T : tasks) {
        TProtocolCmdTask *R = T;
        // A refused task was not taken over by the queue and is deleted here.
        if (!online->AddRequest(R)) delete T;
      }
    }
  }
  ImapCmdTaskFinished();
}

std::u16string TImapDownloadFolderContentsTask::Caption() { return GetLngString(5180); }
std::u16string TImapDownloadFolderContentsUserInterfaceRescan_Task::Caption() { return GetLngString(5181); }

TImapDownloadFolderContentsForceRescan_Task::TImapDownloadFolderContentsForceRescan_Task(TAbstractMailAction *AAction,
                                                                                         TMailFolder *AFolder)
    : TImapDownloadFolderContentsTaskAbstract(AAction, AFolder) {
  // Set when the task is created, not when it runs: whichever listing of this folder first reaches
  // the check in CommandCompleted does the refresh and clears the flag.
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  if (AFolder) AFolder->SetBool(fldv::ImapRefetchFlags, true);
}
std::u16string TImapDownloadFolderContentsForceRescan_Task::Caption() { return GetLngString(5182); }

TImapDownloadFolderContentsAutoIdleRescan_Task::TImapDownloadFolderContentsAutoIdleRescan_Task(
    TAbstractMailAction *AAction, bool ADontCheckExpunged, TMailFolder *AFolder)
    : TImapDownloadFolderContentsTaskAbstract(AAction, AFolder) {
  fIgnoredWhenDisconnected = true;
  DontCheckExpunged = ADontCheckExpunged;
}
std::u16string TImapDownloadFolderContentsAutoIdleRescan_Task::Caption() { return GetLngString(5183); }

TImapGetFolderContentsGetCopyUid_Task::TImapGetFolderContentsGetCopyUid_Task(TAbstractMailAction *AAction,
                                                                             TMailFolder *AFolder)
    : TImapGetFolderContentsTaskAbstract(AAction, AFolder) {
  // Skips the pass over the old UIDs unless a flag refresh is pending for the folder.
  DontCheckExpunged = true;
}
std::u16string TImapGetFolderContentsGetCopyUid_Task::Caption() { return GetLngString(3353); }

// ---- Download preferences

TDataContainer *GetImapFldDwnOptions(TMailFolder *AFolder) {
  if (!AFolder) return nullptr;
  int depth = 0;
  // The depth limit ends the walk even if the owners form a ring; the account then decides.
  for (TMailFolder *F = AFolder; F && depth < 10000; F = F->Owner, ++depth) {
    switch (F->GetInt(dwnv::Mode)) {
      case 0: break;
      // Mode 1 holds for the folder itself and not for those below it. If Work has mode 1 and its
      // subfolder A has 0, Work gets its own options, while A looks past Work to the folders above
      // and at last the account.
      case 1:
        if (F == AFolder) return F;
        break;
      // Mode 2 holds for the folder and everything below it, so the nearest one on the way up
      // decides.
      case 2: return F;
      default: throw Exception(u"(GetImapFldDwnOptions) Unknown mode");
    }
  }
  return AFolder->User;
}

TDataContainer *GetImapFldDwnOptionsInherited(TMailFolder *AFolder) {
  if (!AFolder) return nullptr;
  if (AFolder->Owner) return GetImapFldDwnOptions(AFolder->Owner);
  return AFolder->User;
}
