#include "imap/imap_append_tasks.h"

#include <ctime>
#include <unistd.h>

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
#include "imap/imap_commands.h"
#include "imap/imap_copy_tasks.h"
#include "imap/imap_exceptions.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "imap/imap_thread.h"
#include "imap/imap_watcher.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgformat/message_ids.h"
#include "model/folder_store.h"

namespace {

constexpr int kLogErrorType = 1;

std::uint32_t WatcherHighUID(TMailFolder *F) {
  TImapFolderWatcher *W = GetFolderWatcher(F, true);
  if (!W) return 0;
  const std::uint32_t h = W->HighUID();
  ReleaseFolderWatcher(W);
  return h;
}

}  // namespace

void TImapMsgStoreAction::MainAction() {
  auto *F = static_cast<TMailFolder *>(GetPtr(stdv::Folder));
  SetInt(stdv::Index, -1);
  if (!F || !F->User || !F->User->WillExecuteImapAction(iaExplicitConnect)) {
    EndStoreUnlessEnded(u"The account does not connect to its server");
    return;
  }
  auto *online = dynamic_cast<TImapConnectionCentreMailTask *>(F->User->GetOnlineTask());
  if (!online) {
    EndStoreUnlessEnded(u"The account has no connection to its server");
    return;
  }
  auto *T = new TImapStoreTask(this);
  T->fBasePriority = GetInt(490);
  TProtocolCmdTask *r = T;
  if (!online->AddRequest(r)) T->FinishAndRelease();
}

TImapStoreTask::TImapStoreTask(TAbstractMsgStoreAction *AAction)
    : TImapCmdTask(AAction), StoreAction(AAction),
      StoreFolder(static_cast<TMailFolder *>(AAction->GetPtr(stdv::Folder))) {
  SetDataFolder(StoreFolder);
}

TImapStoreTask::~TImapStoreTask() {
  if (!FreeSourceStream) return;
  delete InStream;
  const std::u16string victim = StoreAction ? StoreAction->GetWStr(kStoreDeleteFileValue) : std::u16string();
  if (!victim.empty()) ::unlink(Utf16ToUtf8(victim).c_str());
}

std::u16string TImapStoreTask::Caption() { return GetLngString(3360); }

void TImapStoreTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  SetDataStatus(1);
  const std::u16string file = StoreAction->GetWStr(stdv::FromFile);
  if (!file.empty()) {
    auto S = std::make_unique<TBufStream>(file, foRead | foShareAllowRead | foShareAllowWrite, emAfterCreation, 16384);
    if (S->Status() >= 0) {
      InStream = S.release();
      MyStream = true;
    }
  } else {
    InStream = static_cast<TStream *>(StoreAction->GetPtr(stdv::Stream));
  }
  FreeSourceStream = MyStream || StoreAction->GetBool(stdv::FreeStream);
  if (!InStream) {
    NotifyError(kCopyErrSourceNotOpened, u"No message to store");
    ImapCmdTaskFinished();
    return;
  }
  const std::string flags = ImapFlagListOfMsgFlags(StoreAction->GetDword(stdv::Flags));
  std::int64_t when = StoreAction->GetDword(stdv::RcvTime);
  if (when == 0) when = static_cast<std::int64_t>(std::time(nullptr));
  const bool plus = AThread.GetCapabilitiesSet().Has(iscLITERAL_PLUS);
  auto C = std::make_unique<TImapAppendRfcCommand>(StoreFolder->GetImapNameEncodedA(), plus);
  const std::int64_t size = InStream->GetSize();
  C->AddAppendMessage(flags, UnixUtcTimeToImapDateTime(when), size);
  if (plus) {
    C->AddStream(std::make_unique<TPartialStream>(InStream, 0, size, false));
    C->AddCrLf();
  }
  HighUID = WatcherHighUID(StoreFolder);
  State = istsAppendMessage;
  LastCmd = SendCommand(std::move(C));
}

std::unique_ptr<TImapRfcCommand> TImapStoreTask::GetContinuationCmd(const std::string &) {
  if (!InStream) return nullptr;
  InStream->SetPosition(0);
  return std::make_unique<TImapRfcCommandContinuationStreamAndString>(InStream, "\r\n", false);
}

void TImapStoreTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  if (State == istsSearchForUID && Kind == isrSearch) {
    // "* SEARCH n...": only UIDs above the old highest count ("n:*" always
    // names the last message, however old).
    std::vector<std::uint32_t> found;
    for (int i = 1; i < R.GetCount(); ++i) {
      TImapAnswerToken *t = R.GetSubItem(i);
      if (t && t->TokenType == ttNumber && static_cast<std::uint32_t>(t->GetNumber()) > HighUID)
        found.push_back(static_cast<std::uint32_t>(t->GetNumber()));
    }
    if (found.size() == 1 && !UidWasFound) {
      UidWasFound = true;
      StoreLocally(std::to_string(found[0]));
    }
  } else if (State == istsFindUIDByFetchEnvelope && Kind == isrFetch && !UidWasFound) {
    std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R);
    if (!M || !M->Has(imvEnvelope) || !M->Has(imvUID) || M->ServerUID() <= HighUID) return;
    const std::string id = ExtractMsgID(M->Value(18));
    if (!id.empty() && id == StoreAction->GetAStr(kStoreMsgIdValue)) {
      UidWasFound = true;
      StoreLocally(std::to_string(M->ServerUID()));
    }
  }
}

void TImapStoreTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd || N < 0) return;
  LastCmd = -1;
  if (Code != isrOK) {
    if (fThread) fThread->LogAccountEvent(kLogErrorType, 70, LogArgStr(1, ImapServerText(Info)));
    ImapCmdTaskFinished();
    return;
  }
  switch (State) {
    case istsAppendMessage: {
      TImapAnswerToken *code = Info.GetSubItem(2);
      const bool appendUid = code && code->TokenType == ttOptionalList && code->GetCount() > 2 &&
                             code->GetSubItem(0)->TokenType == ttAtom &&
                             UpperCaseAsciiA(code->GetSubItem(0)->GetTextA()) == "APPENDUID" &&
                             code->GetSubItem(1)->TokenType == ttNumber;
      if (appendUid) {
        std::unique_ptr<TDwordList> uids;
        if (ParseImapUidSet(code->GetSubItem(2)->GetTextA(), uids) && uids && uids->Count() == 1)
          StoreLocally(std::to_string(uids->GetValue(0)));
        ImapCmdTaskFinished();
        return;
      }
      // An empty Message-ID would match every message that has the field.
      if (StoreAction->GetAStr(kStoreMsgIdValue).empty()) {
        ImapCmdTaskFinished();
        return;
      }
      fThread->SetSelectingFolder(StoreFolder);
      State = istsSelectBeforeSearch;
      LastCmd = SendCommand(std::make_unique<TImapSelectRfcCommand>(StoreFolder->GetImapNameEncodedA()));
      return;
    }
    case istsSelectBeforeSearch:
      fThread->SetSelectingFolder(nullptr);
      fThread->SetSelectedFolder(StoreFolder);
      State = istsSearchForUID;
      LastCmd = SendCommand(std::make_unique<TImapUidSearchRfcCommand>(
          std::to_string(HighUID + 1) + ":*", 0,
          std::make_unique<TISKeyHeaderText>("Message-Id", Utf8ToUtf16(StoreAction->GetAStr(kStoreMsgIdValue)))));
      return;
    case istsSearchForUID: {
      if (UidWasFound) {
        ImapCmdTaskFinished();
        return;
      }
      TImapFetchAttributes attrs;
      attrs.Include(ifaUID);
      attrs.Include(ifaEnvelope);
      State = istsFindUIDByFetchEnvelope;
      LastCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(
          std::to_string(HighUID + 1) + ":*", attrs));
      return;
    }
    case istsFindUIDByFetchEnvelope:
      ImapCmdTaskFinished();
      return;
  }
  throw EImapUnexpectedException(u"(TImapStoreTask.CommandCompleted) Unexpected state " +
                                 Utf8ToUtf16(std::to_string(static_cast<int>(State))));
}

void TImapStoreTask::StoreLocally(const std::string &AServerUID) {
  TFolderSession MB(StoreFolder, TSessionKind::Write, true);
  if (!MB) return;
  InStream->SetPosition(0);
  std::string custom;
  if (auto *p = static_cast<const char *>(StoreAction->GetPtr(stdv::CustomData)))
    custom.assign(p, StoreAction->GetDword(stdv::CustomSize));
  std::uint32_t rcv = StoreAction->GetDword(stdv::RcvTime);
  if (rcv == 0) rcv = static_cast<std::uint32_t>(std::time(nullptr));
  TMailMessage *M = nullptr;
  const TStoreResult R = MB->StoreMsg(InStream, AServerUID, StoreAction->GetDword(stdv::Flags),
                                      StoreAction->GetDword(stdv::Xlat), StoreAction->GetWStr(stdv::Memo), &M, custom,
                                      rcv);
  MB.End();
  const std::int32_t idx = R.Index;
  if (!R.Stored() || !M) return;
  if (TImapFolderWatcher *W = GetFolderWatcher(StoreFolder, true)) {
    W->Appended(idx, static_cast<std::uint32_t>(std::stoul(AServerUID)));
    ReleaseFolderWatcher(W);
  }
  M->Folder = StoreFolder;
  M->BaseIdx = idx;
  M->IncUse();
  StoreAction->SetAStr(stdv::StoredServerUID, AServerUID);
  StoreAction->CompleteStoreAction(idx, M);
  M->DecUse();
}
