/*
 * Counts a folder's messages by a chain of UID commands, each sent only when the one before it has
 * completed. FolderSelected starts the chain, ProcessResponse gathers the answer, and
 * CommandCompleted uses it and picks the next step by fSearchKind. UpdateBaseFlags compares each
 * search result with the local records, and a disagreement adds a flag listing at the end. Values
 * shared with other code are set on the folder, the search counts among them under FolderLock.
 */
#include "imap/imap_counter_search.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/messages.h"
#include "imap/imap_commands.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_watcher.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/folder_store.h"
#include "platform/utf.h"

namespace {

constexpr std::int32_t kStatusStarted = 1;

// IMAP treats INBOX in any letter case as the same mailbox. The whole name has to match, so
// INBOX.x does not.
bool IsInboxName(const std::string &AEncodedName) {
  if (AEncodedName.size() != 5) return false;
  std::string s = AEncodedName;
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s == "INBOX";
}

// The first set holds flags that must be present, the second flags that must be absent, so unseen
// is Seen in the second place.
std::unique_ptr<TISKeyFlags> SearchKeyOf(TImapFolderCounterSearchKind AKind) {
  switch (AKind) {
    case fskSearchDeleted: return std::make_unique<TISKeyFlags>(std::make_unique<TImapFlagSet>(TIMAPStdFlags{isfDeleted}), nullptr);
    case fskSearchUnseen: return std::make_unique<TISKeyFlags>(nullptr, std::make_unique<TImapFlagSet>(TIMAPStdFlags{isfSeen}));
    case fskSearchDrafts: return std::make_unique<TISKeyFlags>(std::make_unique<TImapFlagSet>(TIMAPStdFlags{isfDraft}), nullptr);
    default: return nullptr;
  }
}

}  // namespace

// Walks both lists at once and advances the side with the smaller UID, so both must be sorted. {1,
// 3, 5} and {2, 3, 4, 5} meet at 3 and 5 and give 2.
std::int32_t CountCommonUIDs(const std::vector<std::uint32_t> &A, const std::vector<std::uint32_t> &B) {
  std::int32_t n = 0;
  auto a = A.begin(), b = B.begin();
  while (a != A.end() && b != B.end()) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++n;
      ++a;
      ++b;
    }
  }
  return n;
}

TImapFolderCounterSearchTask::TImapFolderCounterSearchTask(TAbstractMailAction *AAction, TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction) {}

std::u16string TImapFolderCounterSearchTask::Caption() { return GetLngString(3363); }

std::int32_t TImapFolderCounterSearchTask::Priority() {
  return IsInboxName(fFolder->GetImapNameEncodedA()) ? 38 : 9;
}

TImapCmdTask *TImapFolderCounterSearchTask::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapFolderCounterSearchTask *>(ATask);
  // Joins only while this task still waits: once started, it may already have counted and would
  // miss what the later request is about.
  if (!other || other == this || other->fFolder != fFolder || Status() != ctsWait) return nullptr;
  ProtocolCmdTasksJoined(other);
  return this;
}

void TImapFolderCounterSearchTask::Reset() {
  TImapSelectFolderTask::Reset();
  fSearchKind = fskUndef;
  fSearchResultUIDs.clear();
  fDeletedUIDs.clear();
  fNeedFlagUpdate = false;
  // A rerun needs both of these cleared: FetchFlags throws when a list is left over, and
  // CommandCompleted ignores completions while fFinished is set.
  fFlagRepliesFromServer.reset();
  fFinished = false;
}

void TImapFolderCounterSearchTask::ImapCmdTaskFinished() {
  fFinished = true;
  TImapSelectFolderTask::ImapCmdTaskFinished();
}

void TImapFolderCounterSearchTask::Search(TImapFolderCounterSearchKind AKind) {
  fSearchKind = AKind;
  // ProcessResponse merges into this list, so the previous search's UIDs have to go before the new
  // answer arrives.
  fSearchResultUIDs.clear();
  LastCmd = SendCommand(std::make_unique<TImapUidSearchRfcCommand>("1:*", 0, SearchKeyOf(AKind)));
}

void TImapFolderCounterSearchTask::FetchFlags() {
  fSearchKind = fskFetchFlags;
  fNeedFlagUpdate = false;
  if (fFlagRepliesFromServer) throw Exception(u"fFlagRepliesFromServer <> nil");
  fFlagRepliesFromServer = std::make_unique<TFlagRepliesFromServerList>(true);
  LastCmd = SendCommand(
      std::make_unique<TImapUidFetchRfcCommand>(std::string("1:*"), TImapFetchAttributes{ifaUID, ifaFlags}));
}

void TImapFolderCounterSearchTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusStarted);
  fIsOutbox = fFolder->GetFolderType() == fldtOutbox;
  Search(fskSearchDeleted);
}

void TImapFolderCounterSearchTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  if (!IsFolderSelected()) return;
  if (Kind == isrSearch) {
    if (R.GetCount() < 1 || R.GetSubItem(0)->TokenType != ttAtom) return;
    for (int i = 1; i < R.GetCount(); ++i) {
      const TImapAnswerToken *t = R.GetSubItem(i);
      if (t->TokenType != ttNumber || t->GetNumber() <= 0 || t->GetNumber() > 0xFFFFFFFFll) continue;
      const auto uid = static_cast<std::uint32_t>(t->GetNumber());
      // Sorted insertion without duplicates, which binary_search and CountCommonUIDs rely on. An
      // answer spread over several SEARCH lines adds up too: 5, 3, 5 becomes 3, 5.
      auto it = std::lower_bound(fSearchResultUIDs.begin(), fSearchResultUIDs.end(), uid);
      if (it == fSearchResultUIDs.end() || *it != uid) fSearchResultUIDs.insert(it, uid);
    }
  } else if (Kind == isrFetch && fSearchKind == fskFetchFlags && fFlagRepliesFromServer) {
    if (auto M = ImapMessageFromFetch(R)) fFlagRepliesFromServer->Add(*M);
  }
}

void TImapFolderCounterSearchTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  // Only the completion of the command sent last moves the chain on; others, or one after the
  // task's end, must not start a step.
  if (!IsFolderSelected() || N != LastCmd || fFinished) return;
  switch (fSearchKind) {
    case fskSearchDeleted: {
      UpdateBaseFlags(fskSearchDeleted);
      // Kept apart because Search empties the result list, while the unseen and draft steps still
      // need the deleted UIDs.
      fDeletedUIDs = fSearchResultUIDs;
      {
        std::lock_guard<TPellamCriticalSection> g(FolderLock());
        fFolder->SetInt(imtv::SearchDeletedAll, static_cast<std::int32_t>(fDeletedUIDs.size()));
      }
      Search(fskSearchUnseen);
      break;
    }
    case fskSearchUnseen: {
      UpdateBaseFlags(fskSearchUnseen);
      // With 2, 4, 5, 6 unseen and 2, 3, 6, 8 deleted, the lists share 2 and 6: of 4 unseen
      // messages 2 are deleted, which leaves 2 unread.
      const std::int32_t deletedUnseen = CountCommonUIDs(fSearchResultUIDs, fDeletedUIDs);
      {
        std::lock_guard<TPellamCriticalSection> g(FolderLock());
        fFolder->SetInt(imtv::SearchUnseenAll, static_cast<std::int32_t>(fSearchResultUIDs.size()));
        fFolder->SetInt(imtv::SearchDeletedUnseen, deletedUnseen);
        fFolder->SetBool(imtv::SearchUnseenValid, true);
      }
      RefreshImapFolderCounters(fFolder);
      if (fIsOutbox)
        Search(fskSearchDrafts);
      else if (fNeedFlagUpdate)
        FetchFlags();
      else
        ImapCmdTaskFinished();
      break;
    }
    case fskSearchDrafts: {
      UpdateBaseFlags(fskSearchDrafts);
      fFolder->Set_Parked(static_cast<std::int32_t>(fSearchResultUIDs.size()) -
                          CountCommonUIDs(fSearchResultUIDs, fDeletedUIDs));
      if (fNeedFlagUpdate)
        FetchFlags();
      else
        ImapCmdTaskFinished();
      break;
    }
    case fskFetchFlags: {
      // A refused listing names no message, and must not mark every local one gone.
      if (fFlagRepliesFromServer) ApplyImapFlagReplies(fFolder, *fFlagRepliesFromServer, Code == isrOK);
      fFlagRepliesFromServer.reset();
      ImapCmdTaskFinished();
      break;
    }
    default:
      throw Exception(u"Unexpected fSearchKind = " + Utf8ToUtf16(std::to_string(static_cast<int>(fSearchKind))));
  }
}

void TImapFolderCounterSearchTask::UpdateBaseFlags(TImapFolderCounterSearchKind AKind) {
  std::uint32_t mask;
  bool expectSet;
  switch (AKind) {
    case fskSearchDeleted: mask = mmflag::Deleted, expectSet = true; break;
    // The server lists messages without \Seen, so a listed one should have its Read bit clear.
    case fskSearchUnseen: mask = mmflag::Read, expectSet = false; break;
    case fskSearchDrafts: mask = mmflag::Parked, expectSet = true; break;
    default:
      throw Exception(u"Unknown SearchKind " + Utf8ToUtf16(std::to_string(static_cast<int>(AKind))) +
                      u" in UpdateBaseFlags");
  }
  TImapFolderWatcher *W = GetFolderWatcher(fFolder, true);
  struct TEntry {
    std::int32_t Idx;
    std::uint32_t UID, Flags;
  };
  // Entries are collected first so that the read session is over before a write session opens.
  std::vector<TEntry> entries;
  {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (MB) {
      for (std::int32_t i = 0; i < MB->Count(); ++i) {
        const std::uint32_t flags = MB->GetMsgFlags(i);
        if (flags & kImapGoneFlag) continue;
        TMailMessage *M = MB->GetMsgHeader(i, fFolder);
        if (!M) continue;
        if (M->ServerDwordUID() != 0) entries.push_back({i, M->ServerDwordUID(), flags});
        M->Free();
      }
      MB.End();
    }
  }
  bool disagree = false;
  std::unordered_set<std::uint32_t> seen;
  TFolderSession writer;
  auto C = std::make_unique<TMsgListFlagChanger>(fFolder, 0);
  for (const TEntry &E : entries) {
    if (!seen.insert(E.UID).second) {
      // A later entry of a UID held twice: the first one stands for the message.
      if (!writer) {
        writer = TFolderSession(fFolder, TSessionKind::Write);
        if (!writer) break;
        if (W) W->DropUidIndex();
      }
      // The base may have changed between the two sessions; an index now out of range or a record
      // with other flags is left alone.
      if (E.Idx >= writer->Count() || writer->GetMsgFlags(E.Idx) != E.Flags) continue;
      const std::uint32_t old = writer->SetMsgFlagsLocalBaseEx(E.Idx, kImapGoneMark, 0);
      if (old == 0xFFFFFFFFu) break;
      C->AddMsg(E.Idx, old, old | kImapGoneMark);
    }
    // A UID should be in the result exactly when its local bit has the expected state. An unread
    // local record whose UID the server lacks passes the deleted search (not flagged, not found),
    // but the unseen search should have found it, so the two disagree.
    const bool found = std::binary_search(fSearchResultUIDs.begin(), fSearchResultUIDs.end(), E.UID);
    if (found != (((E.Flags & mask) != 0) == expectSet)) disagree = true;
  }
  writer.End();
  if (W) ReleaseFolderWatcher(W);
  if (!C->fMsgs.empty())
    if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(C));
  // Raised here but not lowered, so a disagreement in an early search lasts until FetchFlags or
  // Reset clears it.
  if (disagree) fNeedFlagUpdate = true;
}
