/*
 * Sends the queued messages of a local Outbox through an open MAPI store, one at a time.
 * MapiSendMail checks the link and runs a sender, which opens the Exchange Outbox, notes the base
 * UIDs of the queue, loads the key lists and walks the queue. Each message is composed from the
 * local base, converted, submitted, entered in the key lists and finished locally, in that order.
 * Progress counters are shared with the task under its FLock, and closing editors goes to the main
 * thread as a job.
 */
#include "connectors/mapi/mapi_send.h"

#include "connectors/mapi/mapi_receive.h"
#include "connectors/mapi/mapi_task.h"
#include "connectors/mapi/rfc_to_mapi.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_startup.h"
#include "net/smtp/msg_editor_services.h"
#include "net/smtp/sent_message.h"
#include "platform/utf.h"

using namespace mapi;

namespace {

constexpr ULONG FORCE_SUBMIT = 0x1;

template <class I> void ReleaseIf(I *&P) {
  if (P) P->Release();
  P = nullptr;
}

// Two digits a byte, high half first: bytes 0A FF give "0AFF". The loop variable is unsigned
// because a negative value would index before the digit table.
std::u16string Hex(const std::string &Bytes) {
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string R;
  for (unsigned char c : Bytes) {
    R += d[c >> 4];
    R += d[c & 15];
  }
  return R;
}

// Closes the editors of a sent message on the main thread.
class TCloseEditorsJob : public TMapiJob {
public:
  TCloseEditorsJob(TMapiConnectionCentreTask *T, TUser *U, std::int32_t Index)
      : TMapiJob(T), fUser(U), fIndex(Index) {}
  void Execute() override { MsgEditorServices().CloseMsgEditorsFor(fUser, fIndex); }

private:
  TUser *fUser;
  std::int32_t fIndex;
};

class TMapiSender {
public:
  explicit TMapiSender(TMapiSendLink &L) : fL(L), fUser(*L.User) {}
  void Run();

private:
  void Log(const std::u16string &T) {
    if (fL.Log) fL.Log(T);
  }
  void LogKeyCounts(const char16_t *Format);
  bool OpenOutbox();
  bool ReadQueueUIDs();
  void SendOne(std::size_t I, IAddrBook *AB, bool &Stop);
  void Progress(std::int64_t CurMsg);

  TMapiSendLink &fL;
  TUser &fUser;
  IMAPIFolder *fOutbox = nullptr;
  TMailFolder *fLocalOutbox = nullptr, *fSent = nullptr;
  // Runs parallel to fL.Queue. A 0 marks a position outside the folder, which SendOne skips.
  std::vector<std::uint32_t> fUIDs;
};

void TMapiSender::LogKeyCounts(const char16_t *Format) {
  std::int64_t Records = 0, Searches = 0;
  {
    TAccountFiles &A = AccountFiles(fUser);
    std::lock_guard<TPellamCriticalSection> g(fUser.DeleteMessageCS);
    if (A.ExchangeRecordKeys) Records = A.ExchangeRecordKeys->Count();
    if (A.ExchangeSearchKeys) Searches = A.ExchangeSearchKeys->Count();
  }
  Log(FormatW(Format, {Records, Searches}));
}

bool TMapiSender::OpenOutbox() {
  if (fL.OutboxId.empty()) return false;
  IMapiUnknown *Obj = nullptr;
  ULONG Type = 0;
  if (!fL.CheckResult(fL.Store->OpenEntry(static_cast<ULONG>(fL.OutboxId.size()),
                                          reinterpret_cast<const ENTRYID *>(fL.OutboxId.data()), IID_IMAPIFolder,
                                          MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &Type, &Obj),
                      u"Cannot open the Outbox folder"))
    return false;
  // An OpenEntry that succeeds without giving an object becomes an error here, so one check
  // reports both cases. fOutbox holds its own reference, so Obj can go either way.
  const HRESULT R = Obj ? Obj->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void **>(&fOutbox)) : E_NOINTERFACE;
  ReleaseIf(Obj);
  if (!fL.CheckResult(R, u"QueryInterface(IID_IMAPIFolder)")) {
    fOutbox = nullptr;
    return false;
  }
  return true;
}

// The base UIDs of the queued positions, read before anything moves: a
// message found again by its UID is the one queued, whatever left the
// Outbox in between.
bool TMapiSender::ReadQueueUIDs() {
  TFolderSession Base(fLocalOutbox, TSessionKind::Read);
  if (!Base) return false;
  const std::int32_t Count = Base->Count();
  for (std::int32_t Pos : fL.Queue) fUIDs.push_back(Pos >= 0 && Pos < Count ? Base->Entry(Pos).BaseUID : 0);
  return true;
}

void TMapiSender::Progress(std::int64_t CurMsg) {
  std::lock_guard<TPellamCriticalSection> g(fL.Task->FLock);
  fL.Task->FCurMsg = CurMsg;
}

// Stop is set only when no Exchange message can be created. A message that cannot be composed,
// converted or submitted stays in the local Outbox, and the loop goes on with the next.
void TMapiSender::SendOne(std::size_t I, IAddrBook *AB, bool &Stop) {
  const std::int32_t Pos = fL.Queue[I];
  const std::uint32_t UID = fUIDs[I];
  IMessage *Msg = nullptr;
  if (!fL.CheckResult(fOutbox->CreateMessage(IID_IMessage, 0, &Msg), u"Cannot create a new message") || !Msg) {
    Stop = true;
    return;
  }
  TMemoryStream Text;
  std::vector<std::string> Recipients;
  bool Composed = false;
  if (UID) {
    // The read session lives only in this block, so it is closed before FinishSentMessage works on
    // the same folder.
    TFolderSession Base(fLocalOutbox, TSessionKind::Read);
    std::int32_t Index = Pos;
    std::uint32_t Flags = 0;
    Composed = Base && Base->AdjustIndexByBaseUID(Index, UID) &&
               Base->ComposeMessageToStream(Index, &fUser, nullptr, std::string(), 0, Flags, Text, true, nullptr,
                                            &Recipients);
  }
  if (!Composed) {
    // Never saved, so Exchange keeps nothing of it.
    ReleaseIf(Msg);
    return;
  }
  TMapiMsgProps Keys;
  bool Submitted = false;
  if (RfcToMapiMessage(Msg, Text, *fL.Mapi, &Keys, fL.SentId, StoreTakesHtml(fL.SupportMask), AB))
    Submitted = fL.CheckResult(Msg->SubmitMessage(FORCE_SUBMIT), u"Cannot SubmitMessage");
  ReleaseIf(Msg);
  if (!Submitted) {
    // Without an entry identifier there is nothing to delete by. Id points into Keys.EntryId
    // without a copy, so Keys must outlive the call.
    if (!Keys.EntryId.empty()) {
      SBinary Id{static_cast<ULONG>(Keys.EntryId.size()),
                 reinterpret_cast<std::uint8_t *>(const_cast<char *>(Keys.EntryId.data()))};
      fL.CheckResult(fOutbox->DeleteMessages(&Id, 1, 0), u"Cannot delete a message in the Outbox");
    }
    return;
  }
  Log(u"Adding a new message to the list of received messages");
  Log(u"RECORD_KEY" + Hex(Keys.RecordKey));
  Log(u"SEARCH_KEY" + Hex(Keys.SearchKey));
  // Entered before the local move, so that a submitted message which then fails to leave the local
  // Outbox is still known by its keys.
  AddSubmittedExchangeKeys(fUser, Keys.RecordKey, Keys.SearchKey);
  {
    std::lock_guard<TPellamCriticalSection> g(fL.Task->FLock);
    // Counts submitted messages, while Progress counts those tried. With three queued and the
    // second CreateMessage failing, this grows by 1 and FCurMsg ends at 2.
    ++fL.Task->FTransferredMsg;
  }
  LogKeyCounts(u"Now there are %d record keys and %d search keys in the list");
  const TSentMessageOutcome R = FinishSentMessage(&fUser, fL.Task, fLocalOutbox, fSent,
                                                  {Pos, UID, 0, Text.GetSize(), Recipients});
  if (R.CloseIndex >= 0) fL.SendJob(std::make_unique<TCloseEditorsJob>(fL.Task, &fUser, R.CloseIndex));
}

void TMapiSender::Run() {
  Log(u"Sending mail...");
  if (!OpenOutbox()) return;
  IAddrBook *AB = fL.AddressBook ? fL.AddressBook() : nullptr;
  if (AB) {
    fLocalOutbox = fUser.Outbox;
    fSent = fUser.SentBox;
    if (!fLocalOutbox) {
      fL.LogFailure(0, u"The account has no Outbox folder");
    } else if (!fSent) {
      // A sent message that cannot leave the Outbox would go again next time.
      fL.LogFailure(0, u"The account has no Sent folder");
    } else if (!ReadQueueUIDs()) {
      fL.LogFailure(0, FormatW(u"Cannot open the %s folder for reading, file %s",
                               {fLocalOutbox->FullDisplayName(), fLocalOutbox->BaseName()}));
    } else {
      AccountFiles(fUser).LoadExchangeIds();
      LogKeyCounts(u"There are %d record keys and %d search keys in the list");
      bool Stop = false;
      // Termination is looked at between messages, so one already begun is carried through.
      for (std::size_t I = 0; I < fL.Queue.size() && !Stop && !fL.Terminated(); ++I) {
        fL.Task->SetTaskStatus(FormatW(u"Sending message %d of %d",
                                       {static_cast<std::int64_t>(I + 1), static_cast<std::int64_t>(fL.Queue.size())}));
        SendOne(I, AB, Stop);
        Progress(static_cast<std::int64_t>(I + 1));
      }
    }
  }
  // Whatever ended the loop, the keys of what was submitted are written now.
  AccountFiles(fUser).StoreExchangeIds();
  ReleaseIf(fOutbox);
}

}  // namespace

// Without one of these four pointers nothing is done and nothing logged. Log and AddressBook may
// be empty, but Terminated, CheckResult, LogFailure and SendJob are called untested and must be
// set.
void MapiSendMail(TMapiSendLink &Link) {
  if (!Link.Mapi || !Link.Store || !Link.User || !Link.Task) return;
  TMapiSender S(Link);
  S.Run();
}

// Null for no user or an empty queue. The positions are copied, and the caller owns the returned
// task.
TMailConnectionCentreTask *CreateMapiSendTask(TUser *U, const std::vector<std::int32_t> &Queue) {
  if (!U || Queue.empty()) return nullptr;
  return TMapiConnectionCentreTask::CreateMapiTask(U, std::make_unique<std::vector<std::int32_t>>(Queue)).release();
}
