/*
 * Uploads one message to an IMAP folder with APPEND, learns the UID the server gave it, and writes
 * the same message into the folder's local base under that UID. A request enters from the program
 * or from a mail action, is checked against the account, and becomes a task on the account's
 * connection. From there each completed command picks the next one through State: APPEND, then, if
 * its answer holds no UID, SELECT, UID SEARCH and at last UID FETCH. HighUID, taken before the
 * upload, is the line between old messages and the new one in both lookups. The one source stream
 * is read for the upload and again for the local copy, so it must last as long as the task.
 */
#include "imap/imap_append_tasks.h"

#include <ctime>
#include <unistd.h>

#include <utility>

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
#include "model/after_store.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgformat/message_ids.h"
#include "model/folder_store.h"

namespace {

constexpr int kLogErrorType = 1;

// Gives 0 when the folder has no watcher. The later lookup then starts at UID 1 and covers the
// whole folder.
std::uint32_t WatcherHighUID(TMailFolder *F) {
  TImapFolderWatcher *W = GetFolderWatcher(F, true);
  if (!W) return 0;
  const std::uint32_t h = W->HighUID();
  ReleaseFolderWatcher(W);
  return h;
}

// A refusal found here ends the request on the spot: an owned stream is freed, Done hears the
// reason and the result is false. After the move into the task the request's fields are spent, so
// fail must not be used below that line.
bool QueueStoreTask(TImapStoreRequest ARequest, std::int32_t APriority, TAbstractMailAction *AAction) {
  TMailFolder *F = ARequest.Folder;
  auto fail = [&](const std::u16string &Why) {
    if (ARequest.OwnStream) delete std::exchange(ARequest.Stream, nullptr);
    if (ARequest.Done) ARequest.Done(TStoreResult::Failed(Why), nullptr);
    return false;
  };
  if (!F || !F->User || !F->User->WillExecuteImapAction(iaExplicitConnect))
    return fail(u"The account does not connect to its server");
  auto *online = dynamic_cast<TImapConnectionCentreMailTask *>(F->User->GetOnlineTask());
  if (!online) return fail(u"The account has no connection to its server");
  auto *T = new TImapStoreTask(std::move(ARequest), AAction);
  T->fBasePriority = APriority;
  TProtocolCmdTask *r = T;
  // The task exists by now, so a refused request is ended through the task itself, and the result
  // is still true.
  if (!online->AddRequest(r)) T->FinishAndRelease();
  return true;
}

}  // namespace

bool QueueImapStore(TImapStoreRequest ARequest, std::int32_t APriority) {
  return QueueStoreTask(std::move(ARequest), APriority, nullptr);
}

void TImapMsgStoreAction::MainAction() {
  // Index starts at -1, the value for "not stored", so a run that ends early does not leave an
  // older index behind.
  SetInt(stdv::Index, -1);
  TImapStoreRequest R;
  R.Folder = static_cast<TMailFolder *>(GetPtr(stdv::Folder));
  R.FromFile = GetWStr(stdv::FromFile);
  // A file name wins over a stream: Stream and FreeStream are read only when FromFile is empty.
  if (R.FromFile.empty()) {
    R.Stream = static_cast<TStream *>(GetPtr(stdv::Stream));
    R.OwnStream = GetBool(stdv::FreeStream);
  }
  R.DeleteFileAfter = GetWStr(kStoreDeleteFileValue);
  R.Flags = GetDword(stdv::Flags);
  R.XLT = GetDword(stdv::Xlat);
  R.RcvTimeUnix = GetDword(stdv::RcvTime);
  R.MsgId = GetAStr(kStoreMsgIdValue);
  R.Memo = GetWStr(stdv::Memo);
  if (auto *p = static_cast<const char *>(GetPtr(stdv::CustomData)))
    R.CustomData.assign(p, GetDword(stdv::CustomSize));
  // Told while the task runs, so while this action waits for it.
  R.Done = [this](const TStoreResult &Res, TMailMessage *M) {
    // Stored is not enough here. A message that is in the local base but not yet durable completes
    // the action with -1 and the reason.
    if (Res.IsDurable() && M)
      CompleteStoreAction(M->BaseIdx, M);
    else
      CompleteStoreAction(-1, nullptr, Res.Reason);
  };
  QueueStoreTask(std::move(R), GetInt(490), this);
}

// StoreFolder is read from Request, not from ARequest, which has been moved from by then. This
// relies on Request being declared before StoreFolder in the class.
TImapStoreTask::TImapStoreTask(TImapStoreRequest ARequest, TAbstractMailAction *AAction)
    : TImapCmdTask(AAction), Request(std::move(ARequest)), StoreFolder(Request.Folder), WaitedFor(AAction != nullptr) {
  SetDataFolder(StoreFolder);
}

TImapStoreTask::~TImapStoreTask() {
  // Without a waiting action, a store that never reached the local base says so here.
  if (!WaitedFor) TellDone(TStoreResult::Failed(NotStoredWhy), nullptr);
  // FreeSourceStream is set in Start. While it is false, neither the stream nor the file named by
  // DeleteFileAfter is touched.
  if (!FreeSourceStream) return;
  delete InStream;
  if (!Request.DeleteFileAfter.empty()) ::unlink(Utf16ToUtf8(Request.DeleteFileAfter).c_str());
}

void TImapStoreTask::TellDone(const TStoreResult &R, TMailMessage *M) {
  // The flag is set before the call, so only the first outcome gets through. After a successful
  // StoreLocally, the failure told by the destructor goes nowhere.
  if (std::exchange(DoneTold, true) || !Request.Done) return;
  Request.Done(R, M);
}

std::u16string TImapStoreTask::Caption() { return GetLngString(3360); }

void TImapStoreTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  SetDataStatus(1);
  bool myStream = false;
  if (!Request.FromFile.empty()) {
    auto S = std::make_unique<TBufStream>(Request.FromFile, foRead | foShareAllowRead | foShareAllowWrite,
                                          emAfterCreation, 16384);
    // A file that did not open leaves InStream null, which ends the task below before any command
    // is sent.
    if (S->Status() >= 0) {
      InStream = S.release();
      myStream = true;
    }
  } else {
    InStream = Request.Stream;
  }
  FreeSourceStream = myStream || Request.OwnStream;
  if (!InStream) {
    NotStoredWhy = u"No message to store";
    NotifyError(kCopyErrSourceNotOpened, NotStoredWhy);
    ImapCmdTaskFinished();
    return;
  }
  const std::string flags = ImapFlagListOfMsgFlags(Request.Flags);
  std::int64_t when = Request.RcvTimeUnix;
  if (when == 0) when = static_cast<std::int64_t>(std::time(nullptr));
  const bool plus = AThread.GetCapabilitiesSet().Has(iscLITERAL_PLUS);
  auto C = std::make_unique<TImapAppendRfcCommand>(StoreFolder->GetImapNameEncodedA(), plus);
  const std::int64_t size = InStream->GetSize();
  C->AddAppendMessage(flags, UnixUtcTimeToImapDateTime(when), size);
  // With LITERAL+ the message follows its announced size at once, closed by CRLF. Without it only
  // the size goes out now, and GetContinuationCmd supplies the same bytes when the server asks for
  // them.
  if (plus) {
    C->AddStream(std::make_unique<TPartialStream>(InStream, 0, size, false));
    C->AddCrLf();
  }
  // Must be read before APPEND is sent. Read later, it could already count the new message, and
  // the lookup above HighUID would miss it.
  HighUID = WatcherHighUID(StoreFolder);
  State = istsAppendMessage;
  LastCmd = SendCommand(std::move(C));
}

std::unique_ptr<TImapRfcCommand> TImapStoreTask::GetContinuationCmd(const std::string &) {
  if (!InStream) return nullptr;
  // The literal has to begin at the first byte, because the size announced in APPEND was that of
  // the whole stream.
  InStream->SetPosition(0);
  return std::make_unique<TImapRfcCommandContinuationStreamAndString>(InStream, "\r\n", false);
}

void TImapStoreTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  if (State == istsSearchForUID && Kind == isrSearch) {
    // "* SEARCH n...": only UIDs above the old highest count ("n:*" always
    // names the last message, however old).
    std::vector<std::uint32_t> found;
    // Item 0 is the word SEARCH, so the numbers start at 1. With HighUID 5, "SEARCH 5 9" leaves
    // only 9.
    for (int i = 1; i < R.GetCount(); ++i) {
      TImapAnswerToken *t = R.GetSubItem(i);
      if (t && t->TokenType == ttNumber && static_cast<std::uint32_t>(t->GetNumber()) > HighUID)
        found.push_back(static_cast<std::uint32_t>(t->GetNumber()));
    }
    // Only a single hit is conclusive. None or several leave UidWasFound false, and the completed
    // search then goes on to the envelopes.
    if (found.size() == 1 && !UidWasFound) {
      UidWasFound = true;
      StoreLocally(std::to_string(found[0]));
    }
  } else if (State == istsFindUIDByFetchEnvelope && Kind == isrFetch && !UidWasFound) {
    std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R);
    // The range "n:*" can return an old message here as well, so the UID is checked against
    // HighUID again. UidWasFound makes the first matching envelope win.
    if (!M || !M->Has(imvEnvelope) || !M->Has(imvUID) || M->ServerUID() <= HighUID) return;
    const std::string id = ExtractMsgID(M->Value(18));
    if (!id.empty() && id == Request.MsgId) {
      UidWasFound = true;
      StoreLocally(std::to_string(M->ServerUID()));
    }
  }
}

void TImapStoreTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  // SendCommand gives -1 when there is no connection, so a negative number never counts as the
  // awaited command.
  if (N != LastCmd || N < 0) return;
  LastCmd = -1;
  if (Code != isrOK) {
    NotStoredWhy = ImapServerText(Info);
    if (fThread) fThread->LogAccountEvent(kLogErrorType, 70, LogArgStr(1, ImapServerText(Info)));
    ImapCmdTaskFinished();
    return;
  }
  switch (State) {
    case istsAppendMessage: {
      // From here on the message is on the server, so the default reason would be untrue if no
      // local copy follows.
      NotStoredWhy = u"The server took the message but did not tell its number";
      // The tagged answer reads tag, OK, then the bracketed code. In "[APPENDUID 7 42]" item 0 is
      // the name, 1 the folder's UIDVALIDITY and 2 the UID, here 42.
      TImapAnswerToken *code = Info.GetSubItem(2);
      const bool appendUid = code && code->TokenType == ttOptionalList && code->GetCount() > 2 &&
                             code->GetSubItem(0)->TokenType == ttAtom &&
                             UpperCaseAsciiA(code->GetSubItem(0)->GetTextA()) == "APPENDUID" &&
                             code->GetSubItem(1)->TokenType == ttNumber;
      if (appendUid) {
        std::unique_ptr<TDwordList> uids;
        // One message was appended, so just one UID is accepted. Any other set ends the task with
        // no local copy.
        if (ParseImapUidSet(code->GetSubItem(2)->GetTextA(), uids) && uids && uids->Count() == 1)
          StoreLocally(std::to_string(uids->GetValue(0)));
        ImapCmdTaskFinished();
        return;
      }
      // An empty Message-ID would match every message that has the field.
      if (Request.MsgId.empty()) {
        ImapCmdTaskFinished();
        return;
      }
      // UID SEARCH and UID FETCH work on the selected folder, while APPEND needs none. That is why
      // the SELECT comes only now.
      fThread->SetSelectingFolder(StoreFolder);
      State = istsSelectBeforeSearch;
      LastCmd = SendCommand(std::make_unique<TImapSelectRfcCommand>(StoreFolder->GetImapNameEncodedA()));
      return;
    }
    case istsSelectBeforeSearch:
      fThread->SetSelectingFolder(nullptr);
      fThread->SetSelectedFolder(StoreFolder);
      State = istsSearchForUID;
      // With HighUID 5 the range is "6:*", with 0 it is "1:*".
      LastCmd = SendCommand(std::make_unique<TImapUidSearchRfcCommand>(
          std::to_string(HighUID + 1) + ":*", 0,
          std::make_unique<TISKeyHeaderText>("Message-Id", Utf8ToUtf16(Request.MsgId))));
      return;
    case istsSearchForUID: {
      // The SEARCH line arrives before its command completes, so the local store has already been
      // tried at this point.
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
  // The upload has moved the stream, so it is rewound before the local copy is read from it.
  InStream->SetPosition(0);
  std::uint32_t rcv = Request.RcvTimeUnix;
  if (rcv == 0) rcv = static_cast<std::uint32_t>(std::time(nullptr));
  TMailMessage *M = nullptr;
  const TStoreResult R = StoreAndCommit(StoreFolder, *InStream, Request.Flags, rcv, AServerUID, &M, Request.XLT,
                                        Request.Memo, Request.CustomData);
  // On failure the reason is kept for the destructor to tell, and a record that was handed out is
  // still released.
  if (!R.Stored() || !M) {
    if (M) M->DecUse();
    NotStoredWhy = R.Reason;
    return;
  }
  // The local base holds the message under its UID, on the disk or not yet.
  if (TImapFolderWatcher *W = GetFolderWatcher(StoreFolder, true)) {
    // The watcher learns the index and the UID together, so it can tie the new local message to
    // the one on the server.
    W->Appended(R.Index, static_cast<std::uint32_t>(std::stoul(AServerUID)));
    ReleaseFolderWatcher(W);
  }
  // Done reads BaseIdx from the record, so both fields are filled in first. The use is dropped
  // after the call, and a Done that keeps the record needs a use of its own.
  M->Folder = StoreFolder;
  M->BaseIdx = R.Index;
  TellDone(R, M);
  M->DecUse();
}
