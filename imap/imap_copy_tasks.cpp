#include "imap/imap_copy_tasks.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <ctime>

#include "filters/msgactions/msglist_changers.h"
#include "foundation/file_streams.h"
#include "foundation/lists.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/charsets.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"
#include "imap/imap_account_task.h"
#include "imap/imap_exceptions.h"
#include "imap/imap_flag_tasks.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_status_tasks.h"
#include "imap/imap_thread.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/folder_store.h"

namespace {

// Base flags of a message whose body is not, or not wholly, in the local base.
constexpr std::uint32_t kRemoteBodyFlags = 0x430000;
// Flags a fetched copy in a local folder does not take over.
constexpr std::uint32_t kFetchedCopyDropFlags = 0x200 | 0x10000 | 0x20000 | 0x80000 | 0x400000 | 0x4000000;
// Literals from this size on go to a temporary file.
constexpr std::int64_t kMemoryLiteralLimit = 102400;

TImapConnectionCentreMailTask *ImapOnline(TUser *U) {
  return U ? dynamic_cast<TImapConnectionCentreMailTask *>(U->GetOnlineTask()) : nullptr;
}

bool Queue(TUser *U, TImapCmdTask *T) {
  TImapConnectionCentreMailTask *online = ImapOnline(U);
  TProtocolCmdTask *r = T;
  if (online && online->AddRequest(r)) return true;
  T->FinishAndRelease();
  return false;
}

void QueueCounterRefresh(TUser *U, TMailFolder *F) {
  if (U && F) Queue(U, new TImapFoldersCounterStatusTaskAfterCopy(nullptr, F));
}

std::unique_ptr<TStream> LiteralStream(std::int64_t ASize) {
  if (ASize >= 0 && ASize < kMemoryLiteralLimit) return std::make_unique<TMemoryStream>();
  return std::make_unique<TTempDosStream>(true);
}

// The bracketed response code of a tagged answer ("tag OK [NAME ...] text")
// when its first item is the atom Name, else null.
TImapAnswerToken *ResponseCode(TImapTokenList &R, const char *Name) {
  TImapAnswerToken *t = R.GetSubItem(2);
  if (!t || (t->TokenType != ttOptionalList && t->TokenType != ttList) || t->GetCount() < 1) return nullptr;
  TImapAnswerToken *w = t->GetSubItem(0);
  if (!w || w->TokenType != ttAtom || UpperCaseAsciiA(w->GetTextA()) != Name) return nullptr;
  return t;
}

// Reports AText to the task's updaters and the account's log and ends the
// task; the connection goes on.
void FailTask(TImapCmdTask *T, const std::u16string &AText) {
  T->NotifyError(kCopyErrMessageNotCopied, AText);
  if (TImapThread *C = T->ImapThread()) C->LogAccountEvent(1, 70, LogArgStr(1, AText));
  T->LastCmd = -1;
  T->ImapCmdTaskFinished();
}

std::string FolderName(TMailFolder *F) { return F ? F->GetImapNameEncodedA() : std::string(); }

// Commits a local destination before the server forgets a source; false when the disk refused.
bool CommitDestination(TMailFolder *F) {
  TFolderSession MB(F, TSessionKind::Write);
  if (!MB) return false;
  const bool ok = MB->Commit();
  MB.End();
  return ok;
}

}  // namespace

PL_HOOK_TABLE(TImapCopyTaskHooks, ImapCopyTaskHooks)

// ---- Conversions

std::string ImapFlagListOfMsgFlags(std::uint32_t AFlags) { return "(" + StdFlagsText(MsgFlagsToImapStdFlags(AFlags)) + ")"; }

std::string UnixUtcTimeToImapDateTime(std::int64_t AUnixTime) {
  if (AUnixTime == 0) throw Exception(u"UnixUtcTimeToImapDateTime time cannot be zero");
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(AUnixTime);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%2d-%s-%4.4d %2.2d:%2.2d:%2.2d +0000\"", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

TIMAPStdFlags SourceServerFlagsAfterCopy(TMsgBaseCopyOptions AOptions) {
  TIMAPStdFlags f;
  if (AOptions & mcoMarkSourceRead) f.Include(isfSeen);
  if (AOptions & mcoMove) f.Include(isfDeleted);
  return f;
}

void RecordCopyResult(TProtocolCmdTask *ATask, TMailFolder *ASource, TMailFolder *ADest, std::int32_t ASrcBaseIdx,
                      std::uint32_t ASrcBaseUID, std::int32_t ADstBaseIdx, std::uint32_t ADstBaseUID,
                      std::uint32_t ADstFlags) {
  if (!ATask) return;
  if (ADstBaseUID == 0)
    throw Exception(FormatW(u"The message was not written to the destination folder while copying from %s to %s",
                            {ASource ? ASource->FullDisplayName() : u"", ADest ? ADest->FullDisplayName() : u""}));
  for (TAbstractMailAction *A : ATask->Actions()) {
    auto *C = dynamic_cast<TMsgCopyAction *>(A);
    if (!C || C->fSource != ASource || C->fDestination != ADest) continue;
    for (std::int32_t i = 0; i < C->fCopyCount; ++i) {
      TMsgCopyActionRec &R = *C->GetCopyRecPtr(i);
      if (R.SrcBaseIdx != ASrcBaseIdx || static_cast<std::uint32_t>(R.SrcBaseUID) != ASrcBaseUID) continue;
      R.DstBaseIdx = ADstBaseIdx;
      R.DstBaseUID = static_cast<std::int32_t>(ADstBaseUID);
      R.DstFlags = ADstFlags;
    }
  }
}

// ---- Actions

bool TImapCopyAction_LocalToRemote::CanCopy(TMailFolder *S, TMailFolder *D) {
  return S && D && !S->IsIMAP() && D->IsIMAP();
}
bool TImapCopyAction_RemoteToLocal::CanCopy(TMailFolder *S, TMailFolder *D) {
  return S && D && S->IsIMAP() && !D->IsIMAP();
}
bool TImapCopyAction_RemoteToRemoteSameAccount::CanCopy(TMailFolder *S, TMailFolder *D) {
  return S && D && S->IsIMAP() && D->IsIMAP() && S->User == D->User;
}
bool TImapCopyAction_RemoteToRemoteDifferentAccounts::CanCopy(TMailFolder *S, TMailFolder *D) {
  return S && D && S->IsIMAP() && D->IsIMAP() && S->User != D->User;
}

std::vector<TMsgCopyActionClass> ImapMsgCopyActionClasses() {
  auto cls = [](auto Make, bool (*Can)(TMailFolder *, TMailFolder *)) {
    return TMsgCopyActionClass{Make, [] { return TImapMsgCopyAction::Priority(); }, Can};
  };
  return {
      cls([](TMailFolder *S, TMailFolder *D) -> std::unique_ptr<TMsgCopyAction> {
            return std::make_unique<TImapCopyAction_RemoteToLocal>(S, D);
          },
          &TImapCopyAction_RemoteToLocal::CanCopy),
      cls([](TMailFolder *S, TMailFolder *D) -> std::unique_ptr<TMsgCopyAction> {
            return std::make_unique<TImapCopyAction_LocalToRemote>(S, D);
          },
          &TImapCopyAction_LocalToRemote::CanCopy),
      cls([](TMailFolder *S, TMailFolder *D) -> std::unique_ptr<TMsgCopyAction> {
            return std::make_unique<TImapCopyAction_RemoteToRemoteSameAccount>(S, D);
          },
          &TImapCopyAction_RemoteToRemoteSameAccount::CanCopy),
      cls([](TMailFolder *S, TMailFolder *D) -> std::unique_ptr<TMsgCopyAction> {
            return std::make_unique<TImapCopyAction_RemoteToRemoteDifferentAccounts>(S, D);
          },
          &TImapCopyAction_RemoteToRemoteDifferentAccounts::CanCopy),
  };
}

void TImapCopyAction_FromRemote::MainAction() {
  if (!fSource || !fDestination) return;
  if (!ToLocal() && (!fDestination->User || !fDestination->User->WillExecuteImapAction(iaExplicitConnect))) return;
  TUser *U = fSource->User;
  if (!ImapOnline(U)) return;
  PreMarkMoved();
  TMsgBaseCopyOptions options = GetMsgBaseCopyOptions() & ~(mcoMove | mcoMarkSourceRead);
  if (GetBool(copyv::Move)) options |= mcoMove;
  if (GetBool(copyv::MarkSourceRead)) options |= mcoMarkSourceRead;
  TFolderSession MB(fSource, TSessionKind::Read);
  if (!MB) return;
  std::vector<TImapCmdTask *> tasks;
  for (std::int32_t i = 0; i < fCopyCount; ++i) {
    const TMsgCopyActionRec &R = GetCopyRec(i);
    if (!MB->ValidIndex(R.SrcBaseIdx)) continue;
    const std::uint32_t uid = MB->Entry(R.SrcBaseIdx).ServerUID;
    if (uid == 0) continue;
    TImapCopyFromRemoteParamsData P;
    P.FSrcBaseIdx = R.SrcBaseIdx;
    P.FSrcBaseUID = MB->Entry(R.SrcBaseIdx).BaseUID;
    P.FSrcServerUID = uid;
    P.FSrcBaseFlags = MB->Entry(R.SrcBaseIdx).Flags;
    P.FSourceSize = MB->Entry(R.SrcBaseIdx).Size;
    TImapCmdTask *T;
    if (SameAccount()) {
      T = new TImapCopyRemoteToRemoteSameAccountTask(this, options, P, fDestination, fSource);
    } else if (ToLocal()) {
      T = new TImapCopyRemoteToLocalTask(this, options, P, fDestination, fSource);
    } else {
      TImapCopyRemoteToRemoteDifParams D;
      D.FSourceFolder = fSource;
      D.FDestinationFolder = fDestination;
      D.fSourceBaseIndex = P.FSrcBaseIdx;
      D.fSourceBaseUID = P.FSrcBaseUID;
      D.fSourceServerUID = uid;
      D.fSourceMessageSize = P.FSourceSize;
      D.FCopyOptions = options;
      T = new TImapCopyRemoteToRemoteDifferentAccountsFetchTask(this, D);
    }
    T->SetUpdater(fUpdater);
    T->fBasePriority = GetInt(490);
    tasks.push_back(T);
  }
  MB.End();
  for (TImapCmdTask *T : tasks) Queue(U, T);
}

void TImapCopyAction_LocalToRemote::MainAction() {
  if (!fSource || !fDestination) return;
  TUser *U = fDestination->User;
  if (!U || !U->WillExecuteImapAction(iaExplicitConnect) || !ImapOnline(U)) return;
  PreMarkMoved();
  const TMsgBaseCopyOptions options = GetMsgBaseCopyOptions();
  TFolderSession MB(fSource, TSessionKind::Read);
  if (!MB) return;
  std::vector<TImapCmdTask *> tasks;
  for (std::int32_t i = 0; i < fCopyCount; ++i) {
    const TMsgCopyActionRec &R = GetCopyRec(i);
    if (!MB->ValidIndex(R.SrcBaseIdx)) continue;
    const std::int64_t size = MB->Entry(R.SrcBaseIdx).Size;
    auto *T = new TImapCopyLocalToRemoteTask(this, options, static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX)),
                                             MB->Entry(R.SrcBaseIdx).BaseUID, R.SrcBaseIdx, fDestination, fSource);
    T->SetUpdater(fUpdater);
    T->fBasePriority = GetInt(490);
    tasks.push_back(T);
  }
  MB.End();
  for (TImapCmdTask *T : tasks) Queue(U, T);
}

// ---- TImapCopyFromRemoteTask

TImapCopyFromRemoteTask::TImapCopyFromRemoteTask(TAbstractMailAction *AAction, TMsgBaseCopyOptions AOptions,
                                                 const TImapCopyFromRemoteParamsData &AParams, TMailFolder *ADst,
                                                 TMailFolder *ASrc)
    : TImapSelectFolderTask(ASrc, AAction), FDstFolder(ADst), FCopyOptions(AOptions) {
  FParams.push_back(AParams);
}

std::u16string TImapCopyFromRemoteTask::Caption() { return GetLngString(3343); }

void TImapCopyFromRemoteTask::GetAffectedFolders(std::vector<TMailFolder *> &L) {
  L.push_back(fFolder);
  L.push_back(FDstFolder);
}

std::vector<std::uint32_t> TImapCopyFromRemoteTask::ServerUIDs() const {
  std::vector<std::uint32_t> r;
  for (const auto &P : FParams) r.push_back(P.FSrcServerUID);
  return r;
}

bool TImapCopyFromRemoteTask::FindBaseIndexAndUidByServerUID(std::uint32_t AServerUID, std::int32_t &ABaseIdx,
                                                             std::uint32_t &ABaseUID) {
  for (const auto &P : FParams)
    if (P.FSrcServerUID == AServerUID) {
      ABaseIdx = P.FSrcBaseIdx;
      ABaseUID = P.FSrcBaseUID;
      return true;
    }
  ABaseIdx = -1;
  ABaseUID = 0;
  return false;
}

bool TImapCopyFromRemoteTask::TakeRecordOf(TImapCopyFromRemoteTask *O) {
  if (!O || O == this || Status() != ctsWait || O->fFolder != fFolder || O->FDstFolder != FDstFolder ||
      O->FCopyOptions != FCopyOptions || O->FParams.size() > 1)
    return false;
  FParams.insert(FParams.end(), O->FParams.begin(), O->FParams.end());
  O->FParams.clear();
  ProtocolCmdTasksJoined(O);
  return true;
}

void TImapCopyFromRemoteTask::SendMain(std::unique_ptr<TImapRfcCommand> C) {
  fMainCmd = SendCommand(std::move(C));
  LastCmd = fMainCmd;
}

void TImapCopyFromRemoteTask::MainCommandDone(bool AOK, TImapTokenList &Info) {
  if (!AOK) {
    LastCmd = -1;
    ImapCmdTaskFinished();
    return;
  }
  FMainCommandCompleted = true;
  ProcessCopyResult(Info);
  SetSourceFlags();
}

void TImapCopyFromRemoteTask::SetSourceFlags() {
  if (fFlagsHandled) return;
  fFlagsHandled = true;
  const TIMAPStdFlags flags = SourceServerFlagsAfterCopy(FCopyOptions);
  std::vector<std::uint32_t> uids = ServerUIDs();
  if (!DestinationWritten() || !flags.Bits() || uids.empty()) {
    LastCmd = -1;
    ImapCmdTaskFinished();
    return;
  }
  TUser *U = TaskUser();
  if (flags.Has(isfDeleted) && U && U->GetBool(kAccExpungeAfterDelete)) FExpungeCommand = ImapExpungeCommand(fThread, uids);
  fFlagsCmd = SendCommand(std::make_unique<TImapUidSetFlagsRfcCommand>(isaAdd, std::make_unique<TImapFlagSet>(flags), uids));
  LastCmd = fFlagsCmd;
}

void TImapCopyFromRemoteTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd || N < 0) return;
  if (N == fMainCmd) {
    MainCommandDone(Code == isrOK, Info);
  } else if (N == fFlagsCmd) {
    if (Code != isrOK) {
      LastCmd = -1;
      ImapCmdTaskFinished();
      return;
    }
    // A server answers a store that changed nothing (\Seen set silently
    // before the copy) without FETCH: those flags are asked for, so that the
    // local source follows the server.
    std::vector<std::uint32_t> unseen;
    for (std::uint32_t u : ServerUIDs())
      if (!fFlagsSeen.count(u)) unseen.push_back(u);
    if (!unseen.empty()) {
      TImapFetchAttributes attrs;
      attrs.Include(ifaUID);
      attrs.Include(ifaFlags);
      fFlagsFetchCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(unseen, attrs));
      LastCmd = fFlagsFetchCmd;
      return;
    }
    AfterSourceFlags();
  } else if (N == fFlagsFetchCmd) {
    AfterSourceFlags();
  } else if (N == fExpungeCmd) {
    LastCmd = -1;
    ImapCmdTaskFinished();
  }
}

void TImapCopyFromRemoteTask::AfterSourceFlags() {
  // Expunge only what the server took as deleted.
  if (FExpungeCommand) {
    fExpungeCmd = SendCommand(std::move(FExpungeCommand));
    LastCmd = fExpungeCmd;
    return;
  }
  LastCmd = -1;
  ImapCmdTaskFinished();
}

void TImapCopyFromRemoteTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  if (Kind != isrFetch || LastCmd != fFlagsCmd || LastCmd < 0) return;
  std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R);
  if (M && M->Has(imvFlags) && M->Has(imvUID)) fFlagsSeen.insert(M->ServerUID());
}

// ---- Same account

std::u16string TImapCopyRemoteToRemoteSameAccountTask::Caption() { return GetLngString(3369); }

TImapCmdTask *TImapCopyRemoteToRemoteSameAccountTask::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *O = dynamic_cast<TImapCopyRemoteToRemoteSameAccountTask *>(ATask);
  if (!O || !TakeRecordOf(O)) return nullptr;
  std::sort(FParams.begin(), FParams.end(), [](const auto &a, const auto &b) { return a.FSrcBaseUID < b.FSrcBaseUID; });
  return this;
}

void TImapCopyRemoteToRemoteSameAccountTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(1);
  const std::u16string text = GetLngString(FCopyOptions & mcoMove ? 3310 : 3307);
  NotifyUpdateStr(424, text);
  for (TProtocolCmdTask *J = fJoinedTasks; J; J = J->fNextJoinedTask) J->NotifyUpdateStr(424, text);
  if (FCopyOptions & mcoMarkSourceRead) {
    fMarkingSouceAsRead = true;
    TIMAPStdFlags seen;
    seen.Include(isfSeen);
    fSeenCmd = SendCommand(std::make_unique<TImapUidSetFlagsRfcCommand>(isaAddSilent, std::make_unique<TImapFlagSet>(seen),
                                                                         ServerUIDs()));
    LastCmd = fSeenCmd;
    return;
  }
  SendCopy();
}

void TImapCopyRemoteToRemoteSameAccountTask::SendCopy() {
  SendMain(std::make_unique<TImapUidCopyRfcCommand>(ServerUIDs(), FolderName(FDstFolder)));
}

void TImapCopyRemoteToRemoteSameAccountTask::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                              TImapTokenList &Info) {
  if (IsFolderSelected() && N == LastCmd && N == fSeenCmd && N >= 0) {
    TImapSelectFolderTask::CommandCompleted(N, Code, Info);
    fMarkingSouceAsRead = false;
    SendCopy();
    return;
  }
  TImapCopyFromRemoteTask::CommandCompleted(N, Code, Info);
}

void TImapCopyRemoteToRemoteSameAccountTask::ProcessCopyResult(TImapTokenList &R) {
  TImapAnswerToken *code = ResponseCode(R, "COPYUID");
  if (!code || code->GetCount() < 4 || code->GetSubItem(1)->TokenType != ttNumber) return;
  std::unique_ptr<TDwordList> src, dst;
  if (!ParseImapUidSet(code->GetSubItem(2)->GetTextA(), src) || !ParseImapUidSet(code->GetSubItem(3)->GetTextA(), dst) ||
      !src || !dst || src->Count() != dst->Count())
    return;
  auto resp = std::make_unique<TCopyUidResponse>();
  resp->f_CopyOptions = FCopyOptions;
  resp->f_SourceFolder = fFolder;
  resp->f_DestinationFolder = FDstFolder;
  resp->f_DstUidValidity = static_cast<std::uint32_t>(code->GetSubItem(1)->GetNumber());
  for (int i = 0; i < src->Count(); ++i) {
    std::int32_t idx;
    std::uint32_t baseUID;
    if (!FindBaseIndexAndUidByServerUID(src->GetValue(i), idx, baseUID))
      throw Exception(u"FindBaseIndexAndUidByServerUID not found in TImapCopyRemoteToRemoteSameAccountTask");
    resp->f_iSrcBaseIdxs.push_back(idx);
    resp->f_uSrcBaseUIDs.push_back(baseUID);
    resp->f_SrcServerUIDs.push_back(src->GetValue(i));
    resp->f_DstServerUIDs.push_back(dst->GetValue(i));
  }
  if (!ImapCopyTaskHooks().CreateGetCopyUidTask) return;
  TImapCmdTask *T = ImapCopyTaskHooks().CreateGetCopyUidTask(FDstFolder, std::move(resp));
  if (!T) return;
  fRescanSent = true;
  PassActionsTo(T);
  Queue(TaskUser(), T);
}

void TImapCopyRemoteToRemoteSameAccountTask::ImapCmdTaskFinished() {
  if (!fRescanSent) {
    fRescanSent = true;
    QueueCounterRefresh(TaskUser(), FDstFolder);
  }
  TImapCopyFromRemoteTask::ImapCmdTaskFinished();
}

// ---- IMAP to a local folder

std::u16string TImapCopyRemoteToLocalTask::Caption() { return GetLngString(3366); }

TImapCmdTask *TImapCopyRemoteToLocalTask::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *O = dynamic_cast<TImapCopyRemoteToLocalTask *>(ATask);
  return O && TakeRecordOf(O) ? this : nullptr;
}

bool TImapCopyRemoteToLocalTask::CopyLocalBodies() {
  // Both sessions end when the function is left, also when a step throws.
  TFolderSession src, dst;
  TMsgBaseCopyOptions o = mcoClearIMAP | (FCopyOptions & (mcoRunByFilter | mcoMarkSourceRead));
  for (const auto &P : FParams) {
    if (P.FSrcBaseFlags & kRemoteBodyFlags) continue;
    if (!src) {
      src = TFolderSession(fFolder, TSessionKind::Read);
      if (!src) {
        FailTask(this, u"Cannot open the message base for " + fFolder->FullDisplayName());
        return false;
      }
      dst = TFolderSession(FDstFolder, TSessionKind::Write, true);
      if (!dst) {
        src.End();
        FailTask(this, u"Cannot open the message base for " + FDstFolder->FullDisplayName());
        return false;
      }
    }
    std::int32_t idx = P.FSrcBaseIdx;
    if (!src->AdjustIndexByBaseUID(idx, P.FSrcBaseUID)) continue;
    TMsgCopyActionRec rec;
    // A message that cannot be copied stays on the server untouched.
    if (!dst->CopyChainEx(src.Base(), idx, o, &rec).Stored()) continue;
    RecordCopyResult(this, fFolder, FDstFolder, P.FSrcBaseIdx, P.FSrcBaseUID, rec.DstBaseIdx,
                     static_cast<std::uint32_t>(rec.DstBaseUID), rec.DstFlags);
    fWrittenUIDs.push_back(P.FSrcServerUID);
  }
  src.End();
  dst.End();
  return true;
}

void TImapCopyRemoteToLocalTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(1);
  if (!CopyLocalBodies()) return;
  std::vector<std::uint32_t> remote;
  for (const auto &P : FParams)
    if (P.FSrcBaseFlags & kRemoteBodyFlags) remote.push_back(P.FSrcServerUID);
  if (remote.empty()) {
    TImapTokenList none;
    FMainCommandCompleted = true;
    MainCommandDone(true, none);
    return;
  }
  TImapFetchAttributes attrs;
  attrs.Include(ifaUID);
  attrs.Include(ifaFlags);
  auto C = std::make_unique<TImapUidFetchRfcCommand>(remote, attrs);
  C->AddBodyPart(true, "");
  SendMain(std::move(C));
}

TStream *TImapCopyRemoteToLocalTask::GetDataStream(int, std::uint32_t, const std::string &, std::int64_t ASize) {
  fBodyStream = LiteralStream(ASize);
  return fBodyStream.get();
}

void TImapCopyRemoteToLocalTask::DataStreamComplete(int, std::uint32_t AMsgUID, const std::string &, TStream *&AStream) {
  if (!AStream || AStream != fBodyStream.get()) return;
  std::unique_ptr<TStream> S = std::move(fBodyStream);
  AStream = nullptr;
  StoreFetchedMessage(AMsgUID, *S);
}

void TImapCopyRemoteToLocalTask::StoreFetchedMessage(std::uint32_t AServerUID, TStream &S) {
  const TImapCopyFromRemoteParamsData *P = nullptr;
  for (const auto &R : FParams)
    if (R.FSrcServerUID == AServerUID) P = &R;
  if (!P) return;
  TFolderSession src(fFolder, TSessionKind::Write);
  if (!src) return;
  std::int32_t idx = P->FSrcBaseIdx;
  if (!src->AdjustIndexByServerUID(idx, AServerUID)) {
    src.End();
    return;
  }
  std::uint32_t flags = src->Entry(idx).Flags;
  if (flags & kRemoteBodyFlags) {
    S.SetPosition(0);
    src->AddRemoteMsgEx(idx, &S, nullptr, false, false);
  }
  const std::uint32_t time = src->Entry(idx).TimeUnix;
  const std::uint32_t xlt = src->Entry(idx).XLT;
  const std::uint32_t baseUID = src->Entry(idx).BaseUID;
  src.End(true);

  flags &= ~kFetchedCopyDropFlags;
  if (FCopyOptions & mcoRunByFilter) flags |= kFlagRunByFilter;
  TFolderSession dst(FDstFolder, TSessionKind::Write);
  if (!dst) return;
  S.SetPosition(0);
  const TStoreResult stored = dst->StoreMsg(&S, std::string(), flags, xlt, u"", nullptr, std::string(), time);
  const std::int32_t n = stored.Stored() ? stored.Index : -1;
  const std::uint32_t dstUID = n >= 0 ? dst->Entry(n).BaseUID : 0;
  const std::uint32_t dstFlags = n >= 0 ? dst->Entry(n).Flags : 0;
  dst.End(true);
  if (n < 0) return;
  RecordCopyResult(this, fFolder, FDstFolder, P->FSrcBaseIdx, baseUID, n, dstUID, dstFlags);
  fWrittenUIDs.push_back(AServerUID);
  fDestinationWritten = true;
}

void TImapCopyRemoteToLocalTask::MainCommandDone(bool AOK, TImapTokenList &Info) {
  if (AOK && !fWrittenUIDs.empty()) {
    fDestinationWritten = true;
    // The server forgets the sources only after the copies are on the disk.
    if ((FCopyOptions & mcoMove) && !CommitDestination(FDstFolder)) fDestinationWritten = false;
  }
  // Only the messages whose copy was written get the source flags.
  std::vector<TImapCopyFromRemoteParamsData> written;
  for (const auto &P : FParams)
    if (std::find(fWrittenUIDs.begin(), fWrittenUIDs.end(), P.FSrcServerUID) != fWrittenUIDs.end()) written.push_back(P);
  FParams = std::move(written);
  TImapCopyFromRemoteTask::MainCommandDone(AOK, Info);
}

// ---- A local folder to IMAP

TImapCopyLocalToRemoteTask::TImapCopyLocalToRemoteTask(TAbstractMailAction *AAction, TMsgBaseCopyOptions AOptions,
                                                       std::int32_t ASrcSize, std::uint32_t ASrcBaseUID,
                                                       std::int32_t ASrcBaseIdx, TMailFolder *ADst, TMailFolder *ASrc)
    : TImapCmdTask(AAction), FSourceFolder(ASrc), FDestinationFolder(ADst), FCopyOptions(AOptions) {
  TImapCopyFromLocalParams P;
  P.FSrcBaseIdx = ASrcBaseIdx;
  P.FSrcBaseUID = ASrcBaseUID;
  P.FSrcSize = ASrcSize;
  FParams.push_back(std::move(P));
  SetDataFolder(ADst);
}

std::u16string TImapCopyLocalToRemoteTask::Caption() { return GetLngString(3367); }

void TImapCopyLocalToRemoteTask::GetAffectedFolders(std::vector<TMailFolder *> &L) {
  L.push_back(FSourceFolder);
  L.push_back(FDestinationFolder);
}

std::int64_t TImapCopyLocalToRemoteTask::TotalSize() const {
  std::int64_t s = 0;
  for (const auto &P : FParams) s += P.FSrcSize;
  return s;
}

TImapCmdTask *TImapCopyLocalToRemoteTask::JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) {
  auto *O = dynamic_cast<TImapCopyLocalToRemoteTask *>(ATask);
  if (!O || O == this || Status() != ctsWait || O->FSourceFolder != FSourceFolder ||
      O->FDestinationFolder != FDestinationFolder || O->FCopyOptions != FCopyOptions ||
      FParams.size() < O->FParams.size() || !AQueueThread.GetCapabilitiesSet().Has(iscMULTIAPPEND) ||
      TotalSize() > kMaxJoinedSize)
    return nullptr;
  std::size_t taken = 0;
  while (taken < O->FParams.size() && TotalSize() <= kMaxJoinedSize) FParams.push_back(std::move(O->FParams[taken++]));
  O->FParams.erase(O->FParams.begin(), O->FParams.begin() + static_cast<std::ptrdiff_t>(taken));
  std::sort(FParams.begin(), FParams.end(), [](const auto &a, const auto &b) { return a.FSrcBaseUID < b.FSrcBaseUID; });
  if (!O->FParams.empty()) return nullptr;
  ProtocolCmdTasksJoined(O);
  return this;
}

void TImapCopyLocalToRemoteTask::PrepareMessages() {
  TFolderSession MB(FSourceFolder, TSessionKind::Read);
  if (!MB) {
    NotifyError(kCopyErrSourceNotOpened, u"Cannot open the message base for " + FSourceFolder->FullDisplayName());
    FParams.clear();
    return;
  }
  std::vector<TImapCopyFromLocalParams> ready;
  for (auto &P : FParams) {
    std::int32_t idx = P.FSrcBaseIdx;
    bool ok = MB->AdjustIndexByBaseUID(idx, P.FSrcBaseUID);
    if (ok) {
      P.FSrcBaseIdx = idx;
      auto S = std::make_unique<TMemoryStream>();
      std::uint32_t cflags = 0;
      ok = MB->ComposeMessageToStream(idx, FSourceFolder->User, nullptr, std::string(), 0, cflags, *S) &&
           S->GetSize() > 0 && MB->Entry(idx).TimeUnix != 0;
      if (ok) {
        S->SetPosition(0);
        P.fBodyStream = std::move(S);
        P.SImapFlags = ImapFlagListOfMsgFlags(MB->Entry(idx).Flags);
        P.SImapDate = UnixUtcTimeToImapDateTime(MB->Entry(idx).TimeUnix);
      }
    }
    if (ok) {
      ready.push_back(std::move(P));
    } else {
      // Left out and reported; the others go on.
      NotifyError(kCopyErrMessageNotCopied,
                  FormatW(u"Cannot copy message from %s to %s",
                          {FSourceFolder->FullDisplayName(), FDestinationFolder->FullDisplayName()}));
    }
  }
  MB.End();
  FParams = std::move(ready);
}

std::unique_ptr<TImapRfcCommand> TImapCopyLocalToRemoteTask::GenerateCmd() {
  const TImapSessionCapabilities caps = fThread->GetCapabilitiesSet();
  const bool multi = caps.Has(iscMULTIAPPEND);
  if (FParams.size() > 1 && !multi)
    throw Exception(u"TImapCopyLocalToRemoteTask.GenerateCmd - multiple messages without MultiAppend");
  auto C = std::make_unique<TImapAppendRfcCommand>(FolderName(FDestinationFolder), fPlusLiterals);
  if (fPlusLiterals) {
    for (auto &P : FParams) {
      C->AddAppendMessage(P.SImapFlags, P.SImapDate, P.fBodyStream->GetSize());
      C->AddStream(std::make_unique<TPartialStream>(P.fBodyStream.get(), 0, P.fBodyStream->GetSize(), false));
    }
    C->AddCrLf();
  } else {
    C->AddAppendMessage(FParams[0].SImapFlags, FParams[0].SImapDate, FParams[0].fBodyStream->GetSize());
  }
  FContinuationIdx = 0;
  return C;
}

void TImapCopyLocalToRemoteTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  SetDataStatus(1);
  fPlusLiterals = AThread.GetCapabilitiesSet().Has(iscLITERAL_PLUS);
  PrepareMessages();
  if (FParams.empty()) {
    ImapCmdTaskFinished();
    return;
  }
  LastCmd = SendCommand(GenerateCmd());
}

std::unique_ptr<TImapRfcCommand> TImapCopyLocalToRemoteTask::GetContinuationCmd(const std::string &) {
  if (fPlusLiterals) throw Exception(u"TImapCopyLocalToRemoteTask.GetContinuationCmd is not compatible with LiteralPlus");
  if (FContinuationIdx < 0 || static_cast<std::size_t>(FContinuationIdx) >= FParams.size()) return nullptr;
  TImapCopyFromLocalParams &P = FParams[static_cast<std::size_t>(FContinuationIdx++)];
  std::string tail = "\r\n";
  if (static_cast<std::size_t>(FContinuationIdx) < FParams.size()) {
    const TImapCopyFromLocalParams &Next = FParams[static_cast<std::size_t>(FContinuationIdx)];
    tail.clear();
    AppendMessageArgs(Next.SImapFlags, Next.SImapDate, Next.fBodyStream->GetSize(), tail, false);
  }
  P.fBodyStream->SetPosition(0);
  return std::make_unique<TImapRfcCommandContinuationStreamAndString>(P.fBodyStream.get(), tail, false);
}

void TImapCopyLocalToRemoteTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &) {
  if (N != LastCmd || N < 0) return;
  LastCmd = -1;
  if (Code == isrOK) {
    if (FCopyOptions & mcoMove) {
      TFolderSession MB(FSourceFolder, TSessionKind::Write);
      if (MB) {
        auto A = std::make_unique<TMultiMsgAction>(u"flag");
        A->fFolder = FSourceFolder;
        for (const auto &P : FParams) {
          std::int32_t idx = P.FSrcBaseIdx;
          if (!MB->AdjustIndexByBaseUID(idx, P.FSrcBaseUID)) continue;
          std::uint32_t on = mmflag::Deleted | (FCopyOptions & mcoMarkSourceRead ? mmflag::Read : 0);
          const std::uint32_t old = MB->SetMsgFlagsLocalBaseEx(idx, on, 0);
          if (old == 0xFFFFFFFFu || (old | on) == old) continue;
          TSetMessagePropertiesActionRec R;
          R.MsgIndex = idx;
          R.MsgUID = P.FSrcBaseUID;
          R.OldFlags = old;
          R.NewFlags = old | on;
          A->fMsgs.push_back(R);
        }
        MB.End(true);
        if (!A->fMsgs.empty()) BroadcastChange(std::make_unique<TMsgListFlagChanger>(*A, false));
      }
    }
    QueueCounterRefresh(TaskUser(), FDestinationFolder);
  }
  ImapCmdTaskFinished();
}

// ---- IMAP to IMAP of another account

TImapCopyRemoteToRemoteDifferentAccountsFetchTask::TImapCopyRemoteToRemoteDifferentAccountsFetchTask(
    TAbstractMailAction *AAction, const TImapCopyRemoteToRemoteDifParams &AParams)
    : TImapSelectFolderTask(AParams.FSourceFolder, AAction), FParams(AParams) {}

std::u16string TImapCopyRemoteToRemoteDifferentAccountsFetchTask::Caption() { return GetLngString(3368); }

void TImapCopyRemoteToRemoteDifferentAccountsFetchTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(1);
  TImapFetchAttributes attrs;
  attrs.Include(ifaUID);
  attrs.Include(ifaFlags);
  auto C = std::make_unique<TImapUidFetchRfcCommand>(std::vector<std::uint32_t>{FParams.fSourceServerUID}, attrs);
  C->AddBodyPart(true, "");
  LastCmd = SendCommand(std::move(C));
}

TStream *TImapCopyRemoteToRemoteDifferentAccountsFetchTask::GetDataStream(int, std::uint32_t, const std::string &,
                                                                          std::int64_t) {
  fBodyStream = LiteralStream(FParams.fSourceMessageSize);
  return fBodyStream.get();
}

void TImapCopyRemoteToRemoteDifferentAccountsFetchTask::DataStreamComplete(int, std::uint32_t, const std::string &,
                                                                           TStream *&AStream) {
  if (!AStream) return;
  if (AStream != fBodyStream.get())
    throw EImapUnexpectedException(u"TImapCopyRemoteToRemoteDifferentAccountsFetchTask AStream <> FBodyStream");
  AStream = nullptr;
  TFolderSession src(fFolder, TSessionKind::Write);
  if (!src) return;
  std::int32_t idx = FParams.fSourceBaseIndex;
  if (!src->AdjustIndexByServerUID(idx, FParams.fSourceServerUID)) {
    src.End();
    return;
  }
  if (src->Entry(idx).Flags & kRemoteBodyFlags) {
    fBodyStream->SetPosition(0);
    src->AddRemoteMsgEx(idx, fBodyStream.get(), nullptr, false, false);
  }
  FParams.fDestinationFlags = src->Entry(idx).Flags;
  FParams.fDestinationUnixTimeUTC = src->Entry(idx).TimeUnix;
  FParams.fDestinationXLT = src->Entry(idx).XLT;
  src.End(true);
  auto *T = new TImapCopyRemoteToRemoteDifferentAccountsAppendTask(nullptr, FParams, std::move(fBodyStream));
  PassActionsTo(T);
  Queue(FParams.FDestinationFolder->User, T);
}

void TImapCopyRemoteToRemoteDifferentAccountsFetchTask::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                                         TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd || N < 0) return;
  LastCmd = -1;
  fBodyStream.reset();
  ImapCmdTaskFinished();
}

TImapCopyRemoteToRemoteDifferentAccountsAppendTask::TImapCopyRemoteToRemoteDifferentAccountsAppendTask(
    TAbstractMailAction *AAction, const TImapCopyRemoteToRemoteDifParams &AParams, std::unique_ptr<TStream> ABody)
    : TImapCmdTask(AAction), FParams(AParams), fBodyStream(std::move(ABody)) {
  SetDataFolder(AParams.FDestinationFolder);
}

std::u16string TImapCopyRemoteToRemoteDifferentAccountsAppendTask::Caption() { return GetLngString(3356); }

void TImapCopyRemoteToRemoteDifferentAccountsAppendTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  SetDataStatus(1);
  // The fetched text must be the message the index describes.
  if (!fBodyStream || fBodyStream->GetSize() != FParams.fSourceMessageSize) {
    FailTask(this, u"Sizes differ!!");
    return;
  }
  const bool plus = AThread.GetCapabilitiesSet().Has(iscLITERAL_PLUS);
  auto C = std::make_unique<TImapAppendRfcCommand>(FolderName(FParams.FDestinationFolder), plus);
  C->AddAppendMessage(ImapFlagListOfMsgFlags(FParams.fDestinationFlags),
                      UnixUtcTimeToImapDateTime(FParams.fDestinationUnixTimeUTC), fBodyStream->GetSize());
  if (plus) {
    C->AddStream(std::make_unique<TPartialStream>(fBodyStream.get(), 0, fBodyStream->GetSize(), false));
    C->AddCrLf();
  }
  LastCmd = SendCommand(std::move(C));
}

std::unique_ptr<TImapRfcCommand> TImapCopyRemoteToRemoteDifferentAccountsAppendTask::GetContinuationCmd(
    const std::string &) {
  if (!fBodyStream) return nullptr;
  fBodyStream->SetPosition(0);
  return std::make_unique<TImapRfcCommandContinuationStreamAndString>(fBodyStream.get(), "\r\n", false);
}

void TImapCopyRemoteToRemoteDifferentAccountsAppendTask::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                                          TImapTokenList &) {
  if (N != LastCmd || N < 0) return;
  LastCmd = -1;
  if (Code == isrOK) {
    QueueCounterRefresh(TaskUser(), FParams.FDestinationFolder);
    auto *T = new TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask(nullptr, FParams);
    PassActionsTo(T);
    Queue(FParams.FSourceFolder->User, T);
  }
  ImapCmdTaskFinished();
}

TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask::TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask(
    TAbstractMailAction *AAction, const TImapCopyRemoteToRemoteDifParams &AParams)
    : TImapSelectFolderTask(AParams.FSourceFolder, AAction), FParams(AParams) {}

std::u16string TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask::Caption() { return GetLngString(3345); }

void TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask::FolderSelected(std::int32_t, TImapStdResponse,
                                                                                TImapTokenList *) {
  const TIMAPStdFlags flags = SourceServerFlagsAfterCopy(FParams.FCopyOptions);
  if (!flags.Bits()) {
    LastCmd = -1;
    ImapCmdTaskFinished();
    return;
  }
  LastCmd = SendCommand(std::make_unique<TImapUidSetFlagsRfcCommand>(
      isaAdd, std::make_unique<TImapFlagSet>(flags), std::vector<std::uint32_t>{FParams.fSourceServerUID}));
}

void TImapCopyRemoteToRemoteDifferentAccountsSetSourceFlagsTask::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                                                  TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd || N < 0) return;
  LastCmd = -1;
  ImapCmdTaskFinished();
}
