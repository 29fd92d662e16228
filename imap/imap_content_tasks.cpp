/*
 * Downloads message contents from an IMAP folder and stores them in the folder's local message
 * base. Once the folder is selected, a task fetches its message whole, alone or with a batch in
 * one command, or asks for the structure first and then only for the required parts. Arriving
 * bodies go into streams the task supplies and are stored when a batch answer or the command is
 * complete. Changes of flags, size and priority are broadcast to the message lists, and waiting
 * actions move to a proxy that a small task serves through the main window.
 */
#include "imap/imap_content_tasks.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <typeinfo>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "imap/imap_commands.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/folder_store.h"
#include "msgbase/base_names.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

namespace {

constexpr std::int32_t kStatusStarted = 1;
constexpr std::int32_t kProgressTotal = 481, kProgressReceived = 482;

// Without list holders there is nobody to tell, and C is destroyed on return.
void Broadcast(std::unique_ptr<TMsgListChanger> C) {
  if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(C));
}

// One open session of a folder's message base, shared by every task that
// holds it; the last one to let go closes it.
class TBaseHold {
public:
  explicit TBaseHold(TMailFolder *F) : fSession(F, TSessionKind::Read) {}

private:
  TFolderSession fSession;
};

}  // namespace

// The result is a shared_ptr<void>, so a caller can keep the base open but cannot reach the
// session. Null is a normal result, for no folder or no base file yet.
std::shared_ptr<void> HoldImapFolderBase(TMailFolder *F) {
  if (!F) return nullptr;
  static std::mutex lock;
  // Keyed by base file name, so folder objects with the same base share one session. The pointers
  // are weak: the map alone keeps nothing open.
  static std::map<std::u16string, std::weak_ptr<TBaseHold>> holds;
  const std::u16string name = MsgBaseFileNameOfFolder()(F);
  // A folder without a base yet gets one from its first write, not from here.
  if (name.empty() || !IsExistingFile(name)) return nullptr;
  // The lock covers lookup and creation together; otherwise two threads could each open a session
  // for the same base.
  std::lock_guard<std::mutex> g(lock);
  std::weak_ptr<TBaseHold> &w = holds[name];
  std::shared_ptr<TBaseHold> h = w.lock();
  if (!h) {
    // Forgotten holds go as new ones come, so the map stays as small as the
    // number of folders downloading.
    for (auto it = holds.begin(); it != holds.end();)
      it = it->second.expired() && it->first != name ? holds.erase(it) : std::next(it);
    h = std::make_shared<TBaseHold>(F);
    // w is still valid after the sweep, which spares the entry of this name; erasing other nodes
    // of a std::map leaves references intact.
    w = h;
  }
  return h;
}

// Decides by the size expected, before any byte has arrived. A size equal to the limit already
// goes to the temporary stream, and a negative one counts as small.
std::unique_ptr<TStream> MakeImapBodyStream(std::int64_t ASize) {
  if (ASize < kImapMemoryBodyLimit) return std::make_unique<TMemoryStream>();
  return std::make_unique<TTempBufStream>(0x10000, true);
}

// ---- TImapGetMessageContentTaskAbstract

TImapGetMessageContentTaskAbstract::TImapGetMessageContentTaskAbstract(TAbstractMailAction *AAction, bool AForceFull,
                                                                       std::int64_t ASize, std::uint32_t AServerUID,
                                                                       std::int32_t ABaseIndex, TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction), fBaseIndex(ABaseIndex), fServerUID(AServerUID), fSize(ASize),
      fForceFull(AForceFull) {
  // A negative index means there is no local record to store into.
  if (ABaseIndex < 0) throw Exception(u"TImapGetMessageContentTask.Create ABaseIndex < 0");
  // Taken at creation, so the base stays open while the task waits in the queue too, and until the
  // task is destroyed.
  fBaseHold = HoldImapFolderBase(AFolder);
}

TImapGetMessageContentTaskAbstract::~TImapGetMessageContentTaskAbstract() = default;

std::u16string TImapGetMessageContentTaskAbstract::Caption() { return GetLngString(3365); }

// The index is the one last known to the task and may have shifted since; StoreAt corrects it by
// UID before use. -1 means the UID is not one of this task's messages.
std::int32_t TImapGetMessageContentTaskAbstract::FindBaseIndexByServerUID(std::uint32_t AServerUID) {
  if (AServerUID == fServerUID) return fBaseIndex;
  for (const TBatchMessage &m : fBatch)
    if (m.UID == AServerUID) return m.BaseIndex;
  return -1;
}

// Absorbs a second request for the same message. Returns this when ATask was joined, or null when
// both must run, for example when this task has already left the waiting state.
TImapCmdTask *TImapGetMessageContentTaskAbstract::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapGetMessageContentTaskAbstract *>(ATask);
  // A task that carries a batch keeps it: its other messages would be lost.
  if (!other || other == this || Status() != ctsWait || !other->fBatch.empty() || other->fFolder != fFolder ||
      other->fBaseIndex != fBaseIndex || other->fServerUID != fServerUID || other->Priority() != Priority())
    return nullptr;
  ProtocolCmdTasksJoined(other);
  return this;
}

bool TImapGetMessageContentTaskAbstract::AddToBatch(TImapGetMessageContentTaskAbstract &AOther) {
  if (&AOther == this || !Batchable() || typeid(AOther) != typeid(*this) || AOther.fFolder != fFolder ||
      AOther.fForceFull != fForceFull || !AOther.fBatch.empty())
    return false;
  // Batch answers are stored without a proxy, so an action waiting on one of the messages would
  // never hear of it. Tasks with actions therefore stay single.
  if (Status() != ctsWait || AOther.Status() != ctsWait || !Actions().empty() || !AOther.Actions().empty())
    return false;
  // The task's own message is not in fBatch, hence the + 1. With three entries four messages are
  // taken, and a limit of five admits one more.
  if (fBatch.size() + 1 >= kImapBatchMessages) return false;
  // Negative sizes count as zero, so they cannot make room for other messages.
  std::int64_t bytes = std::max<std::int64_t>(fSize, 0) + std::max<std::int64_t>(AOther.fSize, 0);
  for (const TBatchMessage &m : fBatch) {
    if (m.UID == AOther.fServerUID) return false;
    bytes += std::max<std::int64_t>(m.Size, 0);
  }
  // The task's own UID is compared here because the loop sees only the batch. A sum of exactly
  // kImapBatchBytes still fits.
  if (AOther.fServerUID == fServerUID || bytes > kImapBatchBytes) return false;
  // A message fetched in parts needs its structure first: it comes alone.
  if (!WantsFullMessage() || !AOther.WantsFullMessage()) return false;
  fBatch.push_back({AOther.fServerUID, AOther.fBaseIndex, AOther.fSize});
  ProtocolCmdTasksJoined(&AOther);
  return true;
}

void TImapGetMessageContentTaskAbstract::Reset() {
  TImapSelectFolderTask::Reset();
  // What a cut connection delivered stays stored: only the rest is fetched again.
  fBatch.erase(std::remove_if(fBatch.begin(), fBatch.end(), [](const TBatchMessage &M) { return M.Stored; }),
               fBatch.end());
  // The first message left over takes the place of the task's own. With own UID 5 and 6 stored and
  // 7 and 8 open, the task becomes UID 7 with a batch of 8. With nothing left over fOwnStored
  // stays true.
  if (fOwnStored && !fBatch.empty()) {
    fServerUID = fBatch.front().UID;
    fBaseIndex = fBatch.front().BaseIndex;
    fSize = fBatch.front().Size;
    fBatch.erase(fBatch.begin());
    fOwnStored = false;
  }
  fBodyUID = 0;
  // With no fetch kind chosen, GetDataStream refuses bodies until the folder is selected again and
  // a fetch starts.
  fGetMessageContentKind = gmsUndef;
  fMessage.reset();
  fBodyStream.reset();
  fPartStreams.clear();
}

bool TImapGetMessageContentTaskAbstract::WantsFullMessage() {
  if (fForceFull) return true;
  TUser *U = TaskUser();
  if (!U) U = fFolder->User;
  // With no user there are no settings to ask, so the message is fetched whole.
  if (!U) return true;
  TAccountSettings a(*U);
  if (!a.Get_ImapGetTextOnly()) return true;
  // The division drops the remainder: with a limit of 50, 52223 bytes count as 50 and come whole,
  // while 52224 bytes count as 51 and are fetched by structure.
  return a.Get_ImapUseGetTextLimit() && fSize / 1024 <= a.GetImapFullTextLimit();
}

namespace {
// Base flags of a message whose whole text is not in the local base.
constexpr std::uint32_t kNotWholeFlags = mmflag::Remote | mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly;
}  // namespace

void TImapGetMessageContentTaskAbstract::DropWholeMessages() {
  TFolderSession MB(fFolder, TSessionKind::Read);
  // If the base cannot be opened nothing is marked, and all messages are fetched.
  if (!MB) return;
  // Idx is a copy, so the correction does not reach the stored indexes. A message no longer in the
  // base counts as not whole and stays in the fetch.
  const auto whole = [&MB](std::uint32_t UID, std::int32_t Idx) {
    MB->AdjustIndexByServerUID(Idx, UID);
    return Idx >= 0 && !(MB->GetMsgFlags(Idx) & kNotWholeFlags);
  };
  if (!fOwnStored && whole(fServerUID, fBaseIndex)) fOwnStored = true;
  for (TBatchMessage &m : fBatch)
    if (!m.Stored && whole(m.UID, m.BaseIndex)) m.Stored = true;
}

void TImapGetMessageContentTaskAbstract::FetchFull() {
  fGetMessageContentKind = gmsGetFull;
  // Two listings of a folder queue downloads of the same messages: what an
  // earlier download stored whole is not fetched again. A task that an
  // action waits on fetches all the same, since the action hears of its store.
  if (Actions().empty()) DropWholeMessages();
  std::vector<std::uint32_t> uids;
  if (!fOwnStored) uids.push_back(fServerUID);
  for (const TBatchMessage &m : fBatch)
    if (!m.Stored) uids.push_back(m.UID);
  // This exit is essential: an empty list would be written as 1:* and fetch the whole folder.
  if (uids.empty()) {
    ImapCmdTaskFinished();
    return;
  }
  // Ascending, so that neighbours become ranges.
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  // LastCmd is what CommandCompleted compares with to recognise the end of this fetch. The UID is
  // requested so that StoreBatchAnswer can tell the bodies apart.
  LastCmd = SendCommand(
      std::make_unique<TImapUidFetchRfcCommand>(uids, TImapFetchAttributes{ifaUID, ifaFlags, ifaRfc822Peek}));
}

void TImapGetMessageContentTaskAbstract::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusStarted);
  // A batch holds only messages fetched whole.
  if (!fBatch.empty() || WantsFullMessage()) {
    FetchFull();
    return;
  }
  // First of two steps: ProcessResponse continues when the structure arrives.
  fGetMessageContentKind = gmsGetStructure;
  LastCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(
      std::vector<std::uint32_t>{fServerUID}, TImapFetchAttributes{ifaUID, ifaSize, ifaFlags, ifaStructure}));
}

// The sections of the required parts below the current one: a required
// multipart part brings its MIME header and its whole section, any other
// required part its section, a part left on the server what its children bring.
void TImapGetMessageContentTaskAbstract::AddRequiredSections(std::vector<std::string> &ASections) {
  // Walks the structure with the cursor inside fMessage, so the position is shared by all levels
  // of the recursion.
  if (!fMessage->StructChild()) return;
  do {
    const std::string spec = fMessage->GetStructStr(imsp::Specifier);
    // A required multipart 2 gives "2.MIME" and "2", and its children are not visited, since
    // section 2 contains them. If 1 is not required but 1.1 is, only "1.1" is added.
    if (fMessage->GetStructBool(imsp::Required)) {
      std::string type = fMessage->GetStructStr(imsp::FullType);
      std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
      if (type.rfind("MULTIPART", 0) == 0) ASections.push_back(spec + ".MIME");
      ASections.push_back(spec);
    } else {
      AddRequiredSections(ASections);
    }
  } while (fMessage->StructSibling());
  // Back to the part the call started from; the sibling loop of the calling level depends on it.
  fMessage->StructParent();
}

void TImapGetMessageContentTaskAbstract::FetchParts() {
  fGetMessageContentKind = gmsGetParts;
  std::vector<std::string> sections;
  fMessage->StructRoot();
  AddRequiredSections(sections);
  auto cmd = std::make_unique<TImapUidFetchRfcCommand>(std::vector<std::uint32_t>{fServerUID},
                                                       TImapFetchAttributes{ifaUID, ifaFlags});
  // The message header is requested whatever the parts are; DataStreamComplete attaches it to the
  // root.
  cmd->AddBodyPart(true, "HEADER");
  for (const std::string &s : sections) cmd->AddBodyPart(true, s);
  LastCmd = SendCommand(std::move(cmd));
}

void TImapGetMessageContentTaskAbstract::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  // The base class goes first, as it handles the selection that the next test asks about.
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  if (!IsFolderSelected() || Kind != isrFetch) return;
  // Each batch message is stored as its answer arrives, so a lost connection costs only those not
  // yet stored. A single message waits for CommandCompleted.
  if (fGetMessageContentKind == gmsGetFull && !fBatch.empty()) {
    StoreBatchAnswer(R);
    return;
  }
  if (fGetMessageContentKind != gmsGetStructure) return;
  std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R);
  // A server may send FETCH data nobody asked for, such as a flag change. Answers without a
  // structure or with another UID are passed over; one without any UID is accepted.
  if (!M || !M->Has(imvStructure) || (M->Has(imvUID) && M->ServerUID() != fServerUID)) return;
  if (!M->Has(imvSize)) M->SetSize(fSize);
  std::int64_t partial = 0;
  // Both branches send a command and so replace LastCmd. The completion of the structure fetch
  // then no longer matches and does not end the task early.
  if (M->HasOptionalParts(partial)) {
    fPartialSize = partial;
    fMessage = std::move(M);
    FetchParts();
  } else {
    FetchFull();
  }
}

void TImapGetMessageContentTaskAbstract::CheckAnnouncedSize(std::uint32_t AMsgUID, std::int64_t ASize) {
  // The listing's size of the message; a body whose UID comes after it may
  // be any message of the batch.
  std::int64_t announced = fSize;
  // With own size 1000 and batch sizes 4000 and 2500, an unknown UID is measured against 4000 and
  // a known one against its own entry.
  for (const TBatchMessage &m : fBatch)
    if (AMsgUID == 0 ? m.Size > announced : m.UID == AMsgUID) announced = m.Size;
  // A negative listed size switches the check off. Growth up to and including the slack is
  // accepted.
  if (announced < 0 || ASize <= announced + kImapBodyGrowthSlack) return;
  throw EImapUnexpectedImapIrrecoverableErrorParsing(
      FormatW(u"The server announced %s bytes for the message of UID %s in \"%s\", listed with %s bytes: the "
              u"message is not taken",
              {Utf8ToUtf16(std::to_string(ASize)), Utf8ToUtf16(std::to_string(AMsgUID ? AMsgUID : fServerUID)),
               fFolder->GetImapNameDecodedW(), Utf8ToUtf16(std::to_string(announced))}));
}

TStream *TImapGetMessageContentTaskAbstract::GetDataStream(int, std::uint32_t AMsgUID, const std::string &,
                                                           std::int64_t ASize) {
  // Null declines the body; this one arrived while no body was being fetched.
  if (fGetMessageContentKind != gmsGetFull && fGetMessageContentKind != gmsGetParts) return nullptr;
  if (AMsgUID != 0 && AMsgUID != fServerUID &&
      std::none_of(fBatch.begin(), fBatch.end(), [AMsgUID](const TBatchMessage &M) { return M.UID == AMsgUID; }))
    return nullptr;
  // Checked before a stream is made, so an oversized body is never buffered.
  CheckAnnouncedSize(AMsgUID, ASize);
  // May be 0 when the server puts the UID after the body; StoreBatchAnswer then takes it from the
  // complete answer.
  fBodyUID = AMsgUID;
  fReceiving = MakeImapBodyStream(ASize);
  // The caller gets a bare pointer while fReceiving keeps ownership until DataStreamComplete.
  return fReceiving.get();
}

void TImapGetMessageContentTaskAbstract::StoreBatchAnswer(TImapTokenList &R) {
  // Moved out so that the next answer starts without a body. An answer that brought none, for
  // instance flags only, ends here.
  std::unique_ptr<TStream> body = std::move(fBodyStream);
  if (!body) return;
  std::uint32_t uid = fBodyUID;
  fBodyUID = 0;
  // Looks for the atom UID directly followed by a number. A UID found this way overrides the one
  // noted when the body began.
  if (TImapAnswerToken *items = R.GetSubItem(2); items && items->TokenType == ttList)
    for (int i = 0; i + 1 < items->GetCount(); ++i) {
      TImapAnswerToken *t = items->GetSubItem(i), *v = items->GetSubItem(i + 1);
      if (t->TokenType == ttAtom && t->GetAtom() == iaUID && v->TokenType == ttNumber) {
        uid = static_cast<std::uint32_t>(v->GetNumber());
        break;
      }
    }
  // An empty body is no message: the record stays as it was, to be fetched again.
  if (uid == 0 || body->GetSize() == 0) return;
  if (uid == fServerUID && !fOwnStored) {
    // Marked before storing, so a message that has left the base is not requested again after a
    // reset.
    fOwnStored = true;
    // A failure is only reported and the rest of the batch goes on, whereas StoreContent ends the
    // task with an error.
    if (!StoreAt(*body, fServerUID, fBaseIndex, false))
      NotifyError(0, u"TImapGetMessageContentTask negative index");
    return;
  }
  // A body whose UID matches no open entry is dropped, a second copy of a stored message included.
  for (TBatchMessage &m : fBatch)
    if (m.UID == uid && !m.Stored) {
      m.Stored = true;
      if (!StoreAt(*body, m.UID, m.BaseIndex, false)) NotifyError(0, u"TImapGetMessageContentTask negative index");
      return;
    }
}

void TImapGetMessageContentTaskAbstract::GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&,
                                                               std::int64_t AReceived, std::int64_t ASize) {
  if (!GetUpdater()) return;
  NotifyUpdateInt(kProgressTotal, ASize);
  NotifyUpdateInt(kProgressReceived, AReceived);
}

void TImapGetMessageContentTaskAbstract::DataStreamComplete(int, std::uint32_t, const std::string &APartID,
                                                            TStream *&AStream) {
  std::unique_ptr<TStream> S;
  // Either way S becomes the only owner: the task's own stream is moved out of fReceiving, another
  // one is adopted from the caller.
  if (fReceiving && AStream == fReceiving.get())
    S = std::move(fReceiving);
  else
    S.reset(AStream);
  // Clears the caller's pointer, since the stream now belongs to this task.
  AStream = nullptr;
  if (!S) return;
  if (fGetMessageContentKind == gmsGetFull) {
    fBodyStream = std::move(S);
    return;
  }
  if (fGetMessageContentKind != gmsGetParts || !fMessage) return;
  std::shared_ptr<TStream> shared(std::move(S));
  // Keeps the part alive until the command completes, when WriteSkeleton runs.
  fPartStreams.push_back(shared);
  std::string name = APartID;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  if (name == "HEADER") {
    fMessage->StructRoot();
    fMessage->SetStructPtr(imsp::HeaderStream, shared);
    return;
  }
  // Trailing letters and dots are cut off: "2.1.MIME" becomes "2.1", while a plain "2.1" stays as
  // it is. A name without a part number, such as "TEXT", ends up empty and is ignored.
  std::string spec = name;
  while (!spec.empty() && (spec.back() == '.' || (spec.back() >= 'A' && spec.back() <= 'Z'))) spec.pop_back();
  if (spec.empty() || !fMessage->SeekPart(spec)) return;
  // A shortened name was a header section, an unchanged one the part's body.
  fMessage->SetStructPtr(spec.size() < name.size() ? imsp::HeaderStream : imsp::BodyStream, shared);
}

void TImapGetMessageContentTaskAbstract::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                          TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  // Completions of other commands, such as the structure fetch already followed by a new one, must
  // not end the task.
  if (!IsFolderSelected() || N != LastCmd) return;
  // An answer other than OK may leave a body cut short: nothing is stored.
  if (Code == isrOK) {
    // A FETCH that brought no body, or an empty one, stores nothing: the
    // record stays on the server's side and the next download asks again.
    if (fGetMessageContentKind == gmsGetFull && fBodyStream && fBodyStream->GetSize() > 0) {
      StoreContent(*fBodyStream);
    } else if (fGetMessageContentKind == gmsGetParts && fMessage) {
      // The skeleton has to be written before the part streams and fMessage are released below.
      std::unique_ptr<TStream> skeleton = MakeImapBodyStream(fPartialSize);
      fMessage->WriteSkeleton(*skeleton);
      StoreContent(*skeleton);
    }
  }
  fBodyStream.reset();
  fPartStreams.clear();
  fMessage.reset();
  ImapCmdTaskFinished();
}

void TImapGetMessageContentTaskAbstract::StoreContent(TStream &S) {
  // The message left the local base meanwhile: the task ends with the error.
  if (!StoreAt(S, fServerUID, fBaseIndex, true)) FinishWithError(0, u"TImapGetMessageContentTask negative index");
}

// False means one thing only: the message is no longer in the base. True does not prove that a
// text was stored. ABaseIndex is corrected in place.
bool TImapGetMessageContentTaskAbstract::StoreAt(TStream &S, std::uint32_t UID, std::int32_t &ABaseIndex,
                                                 bool AProxy) {
  TImapMsgLoadedTask *loaded = nullptr;
  {
    TFolderSession Session(fFolder, TSessionKind::Write);
    if (!Session) return true;
    TFolderBase &MB = Session.Base();
    std::int32_t idx = ABaseIndex;
    MB.AdjustIndexByServerUID(idx, UID);
    if (idx < 0) return false;
    // Flags, priority and size are noted before the store, because the broadcasts below need old
    // and new values.
    std::uint32_t oldFlags = MB.GetMsgFlags(idx);
    std::int32_t oldPriority = 0, oldSize = 0;
    if (TMailMessage *M = MB.GetMsgHeader(idx, fFolder)) {
      oldPriority = M->Priority;
      oldSize = M->Size;
      M->Free();
    }
    // The stream has just been filled and stands at its end; without rewinding, the base would
    // read nothing.
    S.SetPosition(0);
    TMailMessage *rec = nullptr;
    if (fGetMessageContentKind == gmsGetFull && !(oldFlags & kNotWholeFlags)) {
      // Stored whole meanwhile (by a download fetched alongside): a second
      // copy of its text would only make the base grow.
      ABaseIndex = idx;
      if (AProxy) loaded = new TImapMsgLoadedTask(CreateProxy());
      fBaseFlags = oldFlags;
    } else if (MB.AddRemoteMsgEx(idx, &S, &rec, fGetMessageContentKind == gmsGetParts, false)) {
      // Must come before CreateProxy: StoreContent passes fBaseIndex itself by reference, and the
      // proxy is built from it.
      ABaseIndex = idx;
      if (AProxy) loaded = new TImapMsgLoadedTask(CreateProxy());
      fBaseFlags = MB.GetMsgFlags(idx);
      // Starting from the old values means that no returned record leads to no priority or size
      // broadcast.
      std::int32_t newPriority = oldPriority, newSize = oldSize;
      if (rec) {
        newPriority = rec->Priority;
        newSize = rec->Size;
      }
      if (newPriority != oldPriority)
        Broadcast(TMsgListPriorityChanger::CreateSinglePriority(fFolder, idx, oldPriority, newPriority));
      if (fBaseFlags != oldFlags) Broadcast(TMsgListFlagChanger::CreateSingleFlag(fFolder, idx, oldFlags, fBaseFlags, 0, 0));
      if (newSize != oldSize) Broadcast(TMsgListSizeChanger::CreateSingleSize(fFolder, idx, oldSize, newSize));
    }
    if (rec) rec->Free();
    // Called whether or not a text was added, and while the write session is still open.
    ContentStored(MB);
  }
  // Posted only after the block above has closed the write session, so the small task does not
  // meet a base still held for writing here. The inner cast makes the integer carry a TObject
  // address.
  if (loaded)
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                          reinterpret_cast<std::uintptr_t>(static_cast<TObject *>(loaded)));
  return true;
}

TImapGetMessageContentTaskProxy *TImapGetMessageContentTaskAbstract::CreateProxy() {
  auto *P = new TImapGetMessageContentTaskProxy(nullptr, fForceFull, fSize, fServerUID, fBaseIndex, fFolder);
  P->Assign(this);
  // The waiting actions go over to the proxy, so they can still be served after this task has
  // finished.
  PassActionsTo(P);
  return P;
}

// ---- TImapMsgLoadedTask

TImapMsgLoadedTask::TImapMsgLoadedTask(TImapGetMessageContentTaskProxy *AT)
    : fFolder(AT->Folder()), fBaseIndex(AT->BaseIndex()), FT(AT) {}

// Finishes the proxy even when MainAction never ran.
TImapMsgLoadedTask::~TImapMsgLoadedTask() {
  if (FT) FT->FinishAndRelease();
}

void TImapMsgLoadedTask::MainAction() {
  // Works on a copy, so an action that leaves the proxy's list during GotContent does not disturb
  // the loop.
  const std::vector<TAbstractMailAction *> actions = FT->Actions();
  // Runs from last to first: two actions give i = 1, then 0, and an empty list skips the body
  // although i is unsigned.
  for (std::size_t i = actions.size(); i-- > 0;) {
    auto *A = dynamic_cast<TSingleMsgAction *>(actions[i]);
    if (!A) continue;
    A->GotContent(false);
  }
}
