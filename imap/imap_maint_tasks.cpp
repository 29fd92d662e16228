#include "imap/imap_maint_tasks.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <utility>

#include "filters/msgactions/msglist_holders.h"
#include "foundation/file_streams.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "filters/msgactions/msglist_changers.h"
#include "imap/imap_account_task.h"
#include "imap/imap_append_tasks.h"
#include "imap/imap_fld_actions.h"
#include "imap/imap_watcher.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/msg_actions.h"
#include "filters/msgactions/std_msg_actions.h"
#include "msgbase/dupe_finder.h"
#include "msgbase/folder_actions.h"
#include "msgbase/folder_helpers.h"
#include "model/folder_store.h"
#include "net/tasks/task_executor.h"

PL_HOOK_TABLE(TImapMaintTaskHooks, ImapMaintTaskHooks)

namespace {

constexpr std::int32_t kStatusWorking = 1;
constexpr std::int64_t kMemoryStreamLimit = 102400;

const TImapAnswerToken *Item(const TImapTokenList &R, int I) { return I < R.GetCount() ? R.GetSubItem(I) : nullptr; }

// The place of the keyword in an untagged answer ("* 3 FETCH (...)": 2).
int KeywordIndex(const TImapTokenList &R) {
  int i = 0;
  if (Item(R, i) && Item(R, i)->TokenType == ttAtom && Item(R, i)->GetTextA() == "*") ++i;
  if (Item(R, i) && Item(R, i)->TokenType == ttNumber) ++i;
  return i;
}

// The number before the keyword, -1 when there is none.
std::int64_t NumberOf(const TImapTokenList &R) {
  const int kw = KeywordIndex(R);
  return kw > 0 && Item(R, kw - 1)->TokenType == ttNumber ? Item(R, kw - 1)->GetNumber() : -1;
}

// The size an item list of a FETCH answer names, -1 when none.
std::int64_t FetchedSize(const TImapTokenList &R) {
  for (int t = KeywordIndex(R) + 1; t < R.GetCount(); ++t) {
    const TImapAnswerToken *L = R.GetSubItem(t);
    if (!L || L->TokenType != ttList) continue;
    for (int i = 0; i + 1 < L->GetCount(); i += 2)
      if (L->GetSubItem(i)->GetAtom() == iaRfcSize) return L->GetSubItem(i + 1)->GetNumber();
  }
  return -1;
}

// Queues a task on the same account as the connection that runs ATask.
void QueueBeside(TImapCmdTask &ATask, TImapCmdTask *ANew) {
  if (!ANew) return;
  TImapThread *T = ATask.ImapThread();
  auto *q = T ? dynamic_cast<TImapQueueThread *>(&T->Queue()) : nullptr;
  if (q) q->AddTask(ANew);
  else ANew->FinishAndRelease();
}

}  // namespace

std::unique_ptr<TStream> NewImapDataStream(std::int64_t ASize) {
  if (ASize >= 0 && ASize < kMemoryStreamLimit) return std::make_unique<TMemoryStream>();
  return std::make_unique<TTempDosStream>(true);
}

// ---- TImapCompressFolderTask

std::u16string TImapCompressFolderTask::Caption() { return GetLngString(3341); }

void TImapCompressFolderTask::Reset() {
  TImapSelectFolderTask::Reset();
  fSizes.clear();
  fTotal = 0;
  fFreeSpace = 0;
  State = 0;
}

void TImapCompressFolderTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusWorking);
  NotifyUpdateStr(maintv::Heading, GetLngString(3161));
  NotifyUpdateStr(maintv::Line, FormatW(GetLngString(1877), {fFolder->FullDisplayName()}));
  if (GetBool(maintv::ReportFreed)) {
    State = kCompressFetchingSizes;
    LastCmd = SendCommand(std::make_unique<TImapRfcCommandSimple>("FETCH 1:* (UID RFC822.SIZE)"));
  } else {
    SendExpunge();
  }
}

void TImapCompressFolderTask::SendExpunge() {
  State = kCompressExpunging;
  LastCmd = SendCommand(std::make_unique<TImapExpungeRfcCommand>());
}

void TImapCompressFolderTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  const std::int64_t n = NumberOf(R);
  // The count comes with the SELECT already, before the folder counts as selected.
  if (Kind == isrExists && n >= 0) {
    fTotal = static_cast<std::int32_t>(std::min<std::int64_t>(n, kMaxSizeEntries));
    return;
  }
  if (!IsFolderSelected()) return;
  if (Kind == isrFetch && State == kCompressFetchingSizes) {
    // The table never passes the message count the server announced.
    if (n < 1 || n > fTotal) return;
    const std::int64_t size = FetchedSize(R);
    if (size <= 0) return;
    if (static_cast<std::int64_t>(fSizes.size()) < n) fSizes.resize(static_cast<std::size_t>(fTotal), 0);
    fSizes[static_cast<std::size_t>(n - 1)] = size;
  } else if (Kind == isrExpunge && State == kCompressExpunging) {
    if (n < 1 || n > static_cast<std::int64_t>(fSizes.size()) || fTotal <= 0) return;
    fFreeSpace += fSizes[static_cast<std::size_t>(n - 1)];
    fSizes.erase(fSizes.begin() + (n - 1));
    fTotal = std::min<std::int32_t>(fTotal, static_cast<std::int32_t>(fSizes.size()) + 1) - 1;
  }
}

void TImapCompressFolderTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd) return;
  // Whatever the server answered, the next step runs on what came.
  if (State == kCompressFetchingSizes) SendExpunge();
  else if (State == kCompressExpunging) Finish();
}

void TImapCompressFolderTask::Finish() {
  if (fFreeSpace > 0) NotifyUpdateInt(maintv::FreedBytes, fFreeSpace);
  try {
    TFolderSession MB(fFolder, TSessionKind::Write);
    if (MB) {
      MB->Compress();
      MB.End(true);
    }
  } catch (const std::exception &E) {
    WriteExLog(u"ImapFldActions", u"Compress", &E);
  }
  if (TImapFolderWatcher *W = GetFolderWatcher(fFolder, false)) {
    W->Refresh();
    ReleaseFolderWatcher(W);
  }
  // The compressed base renumbered its records: the open lists are made again.
  if (auto H = GetMsgListHolders()) H->RefreshFolder(fFolder, hrtMajorChange);
  ImapCmdTaskFinished();
}

// ---- TImapMarkAllKnownReadTask

std::u16string TImapMarkAllKnownReadTask::Caption() { return GetLngString(3347); }

void TImapMarkAllKnownReadTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusWorking);
  NotifyUpdateStr(maintv::Heading, GetLngString(3165));
  NotifyUpdateStr(maintv::Line, FormatW(GetLngString(3166), {fFolder->FullDisplayName()}));
  // Not silent: the FETCH answers bring the new flags into the local base.
  LastCmd = SendCommand(std::make_unique<TImapUidSetFlagsRfcCommand>(
      isaAdd, std::make_unique<TImapFlagSet>(TIMAPStdFlags{isfSeen}), std::string("1:*")));
}

void TImapMarkAllKnownReadTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd) return;
  if (Code == isrOK) QueueBeside(*this, ImapMaintTaskHooks().CreateAutoIdleRescanTask(fFolder));
  ImapCmdTaskFinished();
}

// ---- TImapLoadAttachTask

TImapLoadAttachTask::TImapLoadAttachTask(TAbstractMailAction *AAction, const std::string &APartID,
                                         std::uint32_t AMsgUID, TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction), fMsgUID(AMsgUID), fPartID(APartID.empty() ? "TEXT" : APartID) {}

TImapLoadAttachTask::~TImapLoadAttachTask() = default;

std::u16string TImapLoadAttachTask::Caption() { return GetLngString(3359); }

void TImapLoadAttachTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusWorking);
  auto cmd = std::make_unique<TImapUidFetchRfcCommand>(fMsgUID, fMsgUID, TImapFetchAttributes{ifaUID});
  cmd->AddBodyPart(true, fPartID);
  LastCmd = SendCommand(std::move(cmd));
}

TStream *TImapLoadAttachTask::GetDataStream(int, std::uint32_t, const std::string &, std::int64_t ASize) {
  if (!IsFolderSelected() || fLoaded) return nullptr;
  fReceiving = NewImapDataStream(ASize);
  NotifyUpdateInt(maintv::AttachSize, ASize);
  return fReceiving.get();
}

void TImapLoadAttachTask::GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&,
                                                std::int64_t AReceived, std::int64_t) {
  NotifyUpdateInt(maintv::AttachReceived, AReceived);
}

void TImapLoadAttachTask::DataStreamComplete(int, std::uint32_t, const std::string &, TStream *&AStream) {
  if (!fReceiving || AStream != fReceiving.get()) return;
  AStream = nullptr;
  fLoaded = std::move(fReceiving);
  fLoaded->Seek(0, soBeginning);
}

void TImapLoadAttachTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd) return;
  // The stream waits in the task for whoever takes it, also after a failed FETCH.
  if (fLoaded) NotifyUpdatePtr(maintv::AttachStream, fLoaded.get());
  ImapCmdTaskFinished();
}

std::unique_ptr<TStream> TImapLoadAttachTask::TakeStream() { return std::move(fLoaded); }

// ---- TImapPurgeFolderTask

std::u16string TImapPurgeFolderTask::Caption() { return GetLngString(3361); }

void TImapPurgeFolderTask::FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) {
  TImapGetFolderContentsTaskAbstract::FolderSelected(N, Code, Info);
  SetDataStatus(kStatusWorking);
  NotifyUpdateStr(maintv::Heading, GetLngString(3162));
  NotifyUpdateStr(maintv::Line, FormatW(GetLngString(1876), {fFolder->FullDisplayName()}));
}

void TImapPurgeFolderTask::ListingFinished() {
  bool posted = false;
  std::unique_ptr<TMailMessageAction> A;
  try {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (MB) {
      std::int32_t total = 0, deleted = 0, parked = 0, unread = 0;
      MB->ScanMessagesEx(total, deleted, parked, unread);
      if (total > 0) {
        TFolderPurgeLister lister(fFolder, total);
        if (lister.ToDeleteCount > 0) MB->GetFilteredMsgHeaders(&lister);
        if (!lister.Msgs.empty()) {
          A = CreateMsgDeleteAction(fFolder, lister.AltDel ? 1 : 0);
          if (A) {
            NotifyUpdateInt(maintv::PurgedCount, static_cast<std::int64_t>(lister.Msgs.size()));
            A->AddMsgList(lister.Msgs, false);
          }
        }
      }
      MB.End();
    }
  } catch (const std::exception &E) {
    WriteExLog(u"ImapFldActions", u"Purge", &E);
    A.reset();
  }
  if (A) {
    A->SetUpdater(GetUpdater());
    PostImapSmallTask(std::make_unique<TImapActionPurgeCompressTask>(std::move(A), GetBool(maintv::ReportFreed),
                                                                     CompressAfter(), fFolder, GetUpdater()));
    posted = true;
  }
  // The compress runs also when there was nothing to purge.
  if (CompressAfter() && !posted)
    PostImapSmallTask(std::make_unique<TImapActionPurgeCompressTask>(nullptr, GetBool(maintv::ReportFreed), true,
                                                                     fFolder, GetUpdater()));
  TImapGetFolderContentsTaskAbstract::ListingFinished();
}

TImapCmdTask *TImapPurgeCompressFolderTask::JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapPurgeFolderTask *>(ATask);
  if (other && other != this && !other->CompressAfter() && other->Folder() == fFolder && Status() == ctsWait) {
    ProtocolCmdTasksJoined(other);
    return this;
  }
  return TImapPurgeFolderTask::JoinWith(AQueueThread, ATask);
}

// ---- TImapDelDupesTask

std::u16string TImapDelDupesTask::Caption() { return GetLngString(3348); }

void TImapDelDupesTask::ListingFinished() {
  std::unique_ptr<TMailMessageAction> A;
  try {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (MB) {
      std::int32_t total = 0, deleted = 0, parked = 0, unread = 0;
      MB->ScanMessagesEx(total, deleted, parked, unread);
      if (total > 1) {
        TDupeFinder finder;
        MB->GetFilteredMsgHeaders(&finder, mbdHide);
        if (!finder.Dupes.empty()) {
          A = CreateMsgDeleteAction(fFolder, GetPurgeSettings()(fFolder).AltDel ? 1 : 0);
          if (A) A->AddMsgList(finder.Dupes, false);
        }
      }
      MB.End();
    }
  } catch (const std::exception &E) {
    WriteExLog(u"ImapFldActions", u"KillDupes", &E);
    A.reset();
  }
  if (A) {
    A->SetUpdater(GetUpdater());
    PostImapSmallTask(std::make_unique<TImapActionExecTask>(std::move(A), GetUpdater()));
  }
  TImapGetFolderContentsTaskAbstract::ListingFinished();
}

// ---- TImapCombineMessageParts

namespace {

constexpr const char16_t *kMissingParts = u"Could not find all needed parts to combine the message";

// A trimmed decimal number; Otherwise when the text is not one (or too long to be a part number).
std::int64_t DecimalOr(const std::string &T, std::int64_t Otherwise) {
  std::size_t b = T.find_first_not_of(" \t\r\n"), e = T.find_last_not_of(" \t\r\n");
  if (b == std::string::npos || e - b + 1 > 9) return Otherwise;
  std::int64_t v = 0;
  for (std::size_t i = b; i <= e; ++i) {
    if (T[i] < '0' || T[i] > '9') return Otherwise;
    v = v * 10 + (T[i] - '0');
  }
  return v;
}

std::int64_t PartNumber(TMailMessage *M) { return DecimalOr(M->GetItem(25), 0); }
std::int64_t PartTotal(TMailMessage *M) { return DecimalOr(M->GetItem(26), -1); }

void SortByPartNumber(std::vector<TMailMessage *> &L) {
  std::stable_sort(L.begin(), L.end(), [](TMailMessage *A, TMailMessage *B) { return PartNumber(A) < PartNumber(B); });
}

// What follows the header of a stored part: everything after the first
// empty line; nothing when there is none.
std::string TextAfterHeader(const std::string &T) {
  std::size_t p = 0;
  while (p < T.size()) {
    const std::size_t nl = T.find('\n', p);
    if (nl == std::string::npos) return {};
    std::size_t end = nl;
    if (end > p && T[end - 1] == '\r') --end;
    const bool empty = end == p;
    p = nl + 1;
    if (empty) return T.substr(p);
  }
  return {};
}

void Broadcast(std::unique_ptr<TMsgListChanger> C) {
  if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(C));
}

}  // namespace

bool TCombineFilter::IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) {
  if (Msgs.size() >= kMaxParts) {
    Stop = true;
    return false;
  }
  return M && M->IsPartial() && !ID.empty() && M->GetItem(24) == ID;
}

TImapCombineMessageParts::~TImapCombineMessageParts() { ReleaseParts(); }

void TImapCombineMessageParts::ReleaseParts() {
  for (TMailMessage *M : fMsgs) M->DecUse();
  fMsgs.clear();
}

void TImapCombineMessageParts::Reset() {
  TImapGetFolderContentsTaskAbstract::Reset();
  fFetchingParts = false;
  fReceiving.reset();
  ReleaseParts();
}

bool TImapCombineMessageParts::CheckSequence(std::vector<std::uint32_t> &ARemote) {
  std::vector<TMailMessage *> kept;
  std::int64_t expected = 1, total = -1;
  bool haveTotal = false;
  for (TMailMessage *M : fMsgs) {
    const std::int64_t t = PartTotal(M);
    if (t > 0) {
      if (!haveTotal) total = t;
      else if (t != total) total = 0;  // the parts disagree
      haveTotal = true;
    }
    if (PartNumber(M) == expected) {
      kept.push_back(M);
      if (!M->IsLocal()) ARemote.push_back(M->ServerDwordUID());
      ++expected;
    } else {
      M->DecUse();  // a gap or a repeat
    }
  }
  fMsgs = std::move(kept);
  if (fMsgs.empty()) return false;
  return !haveTotal || (total > 0 && total == static_cast<std::int64_t>(fMsgs.size()));
}

void TImapCombineMessageParts::ListingFinished() {
  FillMissingCopyUidResponses();
  ReleaseParts();
  bool open = false;
  try {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (MB) {
      open = true;
      TCombineFilter filter(GetAStr(maintv::CombineID));
      bool hasPartial = false;
      MB->GetFilteredMsgHeaders(&filter, mbdHide, mmflag::Partial, &hasPartial);
      fMsgs = std::move(filter.Msgs);
      filter.Msgs.clear();
      MB.End();
    }
  } catch (const std::exception &E) {
    WriteExLog(u"ImapFldActions", u"Combine", &E);
    open = false;
  }
  if (!open) {
    ImapCmdTaskFinished();
    return;
  }
  SortByPartNumber(fMsgs);
  std::vector<std::uint32_t> remote;
  if (!CheckSequence(remote)) {
    NotifyUpdateStr(maintv::ErrorText, kMissingParts);
    ImapCmdTaskFinished();
    return;
  }
  if (remote.empty()) {
    CombineParts();
    ImapCmdTaskFinished();
    return;
  }
  fFetchingParts = true;
  auto cmd = std::make_unique<TImapUidFetchRfcCommand>(remote, TImapFetchAttributes{ifaUID});
  cmd->AddBodyPart(true, "");
  LastCmd = SendCommand(std::move(cmd));
}

void TImapCombineMessageParts::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  // The listing is over while the parts come: their answers are no listing.
  if (fFetchingParts) TImapSelectFolderTask::ProcessResponse(Kind, R);
  else TImapGetFolderContentsTaskAbstract::ProcessResponse(Kind, R);
}

void TImapCombineMessageParts::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  if (!fFetchingParts) {
    TImapGetFolderContentsTaskAbstract::CommandCompleted(N, Code, Info);
    return;
  }
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd || Status() == ctsFinished) return;
  // Whatever the server answered: what arrived is combined when it is all there.
  fFetchingParts = false;
  fReceiving.reset();
  CombineParts();
  ImapCmdTaskFinished();
}

TStream *TImapCombineMessageParts::GetDataStream(int, std::uint32_t, const std::string &, std::int64_t ASize) {
  if (!fFetchingParts || !IsFolderSelected()) return nullptr;
  fReceiving = NewImapDataStream(ASize);
  NotifyUpdateInt(maintv::AttachSize, ASize);
  return fReceiving.get();
}

void TImapCombineMessageParts::GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&,
                                                     std::int64_t AReceived, std::int64_t) {
  NotifyUpdateInt(maintv::AttachReceived, AReceived);
}

void TImapCombineMessageParts::DataStreamComplete(int, std::uint32_t AMsgUID, const std::string &,
                                                  TStream *&AStream) {
  if (!fReceiving || AStream != fReceiving.get()) return;
  std::unique_ptr<TStream> S = std::move(fReceiving);
  AStream = nullptr;
  StorePart(AMsgUID, *S);
}

void TImapCombineMessageParts::StorePart(std::uint32_t AServerUID, TStream &S) {
  TMailMessage *P = nullptr;
  for (TMailMessage *M : fMsgs)
    if (AServerUID != 0 && M->ServerDwordUID() == AServerUID && !M->IsLocal()) P = M;
  if (!P) return;
  TFolderSession MB(fFolder, TSessionKind::Write);
  if (!MB) return;
  std::int32_t idx = P->BaseIdx;
  if (MB->AdjustIndexByServerUID(idx, AServerUID)) {
    const std::uint32_t oldFlags = MB->GetMsgFlags(idx);
    const std::int32_t oldPriority = P->Priority, oldSize = P->Size;
    TMailMessage *rec = nullptr;
    S.SetPosition(0);
    if (MB->AddRemoteMsgEx(idx, &S, &rec, false, false)) {
      const std::uint32_t newFlags = MB->GetMsgFlags(idx);
      const std::int32_t newPriority = rec ? rec->Priority : oldPriority, newSize = rec ? rec->Size : oldSize;
      if (newPriority != oldPriority)
        Broadcast(TMsgListPriorityChanger::CreateSinglePriority(fFolder, idx, oldPriority, newPriority));
      if (newFlags != oldFlags) Broadcast(TMsgListFlagChanger::CreateSingleFlag(fFolder, idx, oldFlags, newFlags, 0, 0));
      if (newSize != oldSize) Broadcast(TMsgListSizeChanger::CreateSingleSize(fFolder, idx, oldSize, newSize));
      P->BaseIdx = idx;
      P->SetBaseFlags(newFlags);
      P->Priority = newPriority;
      P->Size = newSize;
    }
    if (rec) rec->Free();
  }
  MB.End();
}

void TImapCombineMessageParts::CombineParts() {
  if (fMsgs.empty()) return;
  for (TMailMessage *M : fMsgs)
    if (!M->IsLocal()) return;  // a part did not arrive
  SortByPartNumber(fMsgs);
  auto S = std::make_unique<TTempDosStream>(true);
  {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (!MB) return;
    for (TMailMessage *M : fMsgs) {
      std::int32_t idx = M->BaseIdx;
      std::string text;
      if (!MB->AdjustIndexByServerUID(idx, M->ServerDwordUID()) || !MB->ReadMessage(idx, text)) continue;
      const std::string body = TextAfterHeader(text);
      if (!body.empty()) S->Write(body.data(), static_cast<std::int64_t>(body.size()));
    }
    MB.End();
  }
  // An infected joined message is stored cured or without its infected
  // parts; when no such copy could be written it is not stored and the parts stay.
  S->SetPosition(0);
  auto cleaned = std::make_unique<TTempDosStream>(true);
  std::u16string report;
  const int av = AVCheckJoinedMessage(*S, *cleaned, report);
  if (av > 0) {
    NotifyUpdateStr(maintv::ErrorText, FormatW(GetLngString(2575), {TrimW(report)}));
    if (cleaned->GetSize() <= 0) return;
    S = std::move(cleaned);
  }
  const std::u16string path = GetWStr(maintv::CombineTarget);
  TUser *R = RootUser() ? RootUser() : fFolder->User;
  TMailFolder *Target = R ? R->FindFolder(path) : nullptr;
  if (!Target) return;
  // The parts are marked deleted only once the joined message is stored.
  std::unique_ptr<TMailMessageAction> flag =
      GetBool(maintv::CombineDelete) ? fFolder->GetMessageAction(u"flag") : nullptr;
  if (flag) {
    for (TMailMessage *M : fMsgs) flag->AddMsg(M);
    flag->SetDword(stdv::FlagsOn, mmflag::Deleted);
    flag->SetUpdater(GetUpdater());
  }
  S->SetPosition(0);
  if (!dynamic_cast<TImapMailFolder *>(Target)) {
    // A local target: the joined message counts as stored once its base is
    // committed, and only then do the parts go.
    TAfterStore after;
    if (flag) after.FollowUps.push_back(std::move(flag));
    const TStoreResult r = SaveMessageInFolder(Target, *S, 0, 0, &after);
    if (!r.IsDurable()) NotifyUpdateStr(maintv::ErrorText, r.Reason);
    return;
  }
  // An IMAP target takes the message with APPEND; the parts are marked once
  // the server holds it and the target's local base has it on the disk.
  TImapStoreRequest req;
  req.Folder = Target;
  req.Stream = S.release();
  req.OwnStream = true;
  TTaskUpdater *U = GetUpdater();
  if (U) U->IncUse();
  auto followUps = std::make_shared<TMsgActionList>();
  if (flag) followUps->push_back(std::move(flag));
  req.Done = [U, followUps](const TStoreResult &Res, TMailMessage *M) {
    if (Res.IsDurable() && M) {
      TAfterStore after;
      after.Record = M;
      after.FollowUps = std::move(*followUps);
      AfterStoreServices().AfterStore(after);
    } else if (U) {
      U->UpdateStr(nullptr, maintv::ErrorText, Res.Reason);
    }
    followUps->clear();
    if (U) U->DecUse();
  };
  QueueImapStore(std::move(req));
}

// ---- TImapActionExecTask

TImapActionExecTask::TImapActionExecTask(std::unique_ptr<TMailMessageAction> AAction, TTaskUpdater *ANotifyUpdater)
    : A(std::move(AAction)), NotifyUpdater(ANotifyUpdater) {
  if (NotifyUpdater) {
    NotifyUpdater->IncUse();
    NotifyUpdater->TaskStarted(this);
  }
}

TImapActionExecTask::~TImapActionExecTask() { TImapActionExecTask::NotifyFinish(); }

void TImapActionExecTask::NotifyFinish() {
  if (TTaskUpdater *U = std::exchange(NotifyUpdater, nullptr)) {
    U->TaskFinished(this);
    U->DecUse();
  }
  TSmallTask::NotifyFinish();
}

void TImapActionExecTask::RunAction() {
  if (!A) return;
  A->SetUpdater(NotifyUpdater);
  ExecMailAction(A.get(), emaWait | emaKeep);
  A.reset();
}

void TImapActionExecTask::MainAction() {
  try {
    RunAction();
  } catch (...) {
    NotifyFinish();
    throw;
  }
  NotifyFinish();
}

// ---- TImapActionPurgeCompressTask

TImapActionPurgeCompressTask::TImapActionPurgeCompressTask(std::unique_ptr<TMailMessageAction> AAction,
                                                           bool ASendReports, bool ACompressAfter,
                                                           TMailFolder *AFolder, TTaskUpdater *ANotifyUpdater)
    : TImapActionExecTask(std::move(AAction), ANotifyUpdater),
      CompressAfter(ACompressAfter),
      SendReports(ASendReports),
      F(AFolder) {}

void TImapActionPurgeCompressTask::MainAction() {
  try {
    RunAction();
    if (CompressAfter && F) {
      TDataContainer params;
      if (SendReports) params.SetBool(maintv::ReportFreed, true);
      if (NotifyUpdater) params.SetPtr(kFolderActionTaskUpdaterValue, NotifyUpdater);
      if (auto run = RunFolderAction("compress", &params, {F})) run->Wait();
    }
  } catch (...) {
    NotifyFinish();
    throw;
  }
  NotifyFinish();
}

void PostImapSmallTask(std::unique_ptr<TSmallTask> ATask) {
  if (!ATask) return;
  if (!MainWindowServices().MainWindowExists()) return;  // the task and its action go here
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                        reinterpret_cast<std::uintptr_t>(static_cast<TObject *>(ATask.release())));
}
