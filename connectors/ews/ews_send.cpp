/*
 * Runs the job that sends queued Outbox messages through the library and then tidies up.
 * RunEwsSave holds the Outbox base open for writing over the whole queue, turns each message into
 * a body and a chain of attachment records, and passes raw pointers to these to the library. An
 * accepted message is removed by TEwsDeleteLocalItem through that same base; a refused one is
 * logged and stays. Afterwards a separate job sleeps on a shared condition variable, which
 * shutdown can wake, and then queues an account load.
 */
#include "connectors/ews/ews_send.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "filters/msgactions/msglist_changers.h"
#include "foundation/charsets.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_services.h"
#include "msgformat/header_names.h"
#include "msgformat/part_items.h"
#include "net/smtp/msg_editor_services.h"
#include "platform/utf.h"

namespace ews {
namespace {

// The folder views and the unread hint are refreshed (main window message).
constexpr std::uint32_t kRefreshFolderViews = 3049;
constexpr std::uint32_t kFolderTreeRebuilt = 111;
// The standard fields of the recipients and the subject.
constexpr std::int32_t kFieldTo = 75, kFieldCc = 76, kFieldBcc = 77, kFieldSubject = 1;

void Log(TUser *U, const std::u16string &Text) {
  PostLogEvent(U, nullptr, 4, LogArgStr(9, Text), kEvText, kEwsLogCategory);
}

std::u16string CannotOpen(TMailFolder *F) {
  return FormatW(GetLngString(3620), {F->FullDisplayName(), F->PathName()});
}

// The bytes of the part's decoded data.
std::string PartData(TAttach &A) {
  // A part without a stream yields an empty string, so its attachment record gets size 0 and a
  // null data pointer.
  std::unique_ptr<TMemoryStream> M = A.GetMemStream();
  return M ? M->DataString() : std::string();
}

struct TRescanWaits {
  std::mutex Lock;
  std::condition_variable Wake;
};
// The static is built on first use and shared by the default wait and WakeEwsRescans, which must
// use the same mutex and condition variable.
TRescanWaits &RescanWaits() {
  static TRescanWaits W;
  return W;
}

}  // namespace

void BuildAttachmentList(TMsgContent &Content, TEwsAttachmentList &List) {
  // A list used before drops its old records here, so Head() is null when the new content has no
  // attachments.
  List = TEwsAttachmentList();
  // Parts 1 to the last, leaving out the body texts the loader put beside
  // part 0 (the plain text it makes of an HTML body): they are the message's
  // body, not files of it.
  std::vector<TAttach *> Parts;
  for (int I = 1; I < Content.PartCount(); ++I)
    if (TAttach *A = Content.GetPart(I); A && !A->GetBool(content_id::IsBodyText)) Parts.push_back(A);
  if (Parts.empty()) return;
  const std::size_t Count = Parts.size();
  // Every text is in place before a record points to it: the vectors are not
  // resized afterwards.
  List.fNames.resize(Count);
  List.fTypes.resize(Count);
  List.fCids.resize(Count);
  List.fData.resize(Count);
  // Tells an inline part whose content id is empty (pointer to an empty text) from a part that is
  // not inline (null pointer).
  List.fHasCid.assign(Count, false);
  List.fRecords.resize(Count);
  for (std::size_t I = 0; I < Count; ++I) {
    TAttach *A = Parts[I];
    List.fNames[I] = A->GetFileNameW();
    List.fTypes[I] = A->GetAStr(part_item::MainType) + "/" + A->GetAStr(part_item::SubType);
    if (A->GetBool(attach_id::Inline)) {
      List.fCids[I] = Utf16ToUtf8(A->GetCID());
      List.fHasCid[I] = true;
    }
    List.fData[I] = PartData(*A);
  }
  // A second pass, because assigning to a string can move its characters and leave an earlier
  // c_str() dangling. With two parts, record 0 links to record 1 and record 1 ends the chain with
  // null.
  for (std::size_t I = 0; I < Count; ++I) {
    TAttachmentInfo &R = List.fRecords[I];
    R.name = List.fNames[I].c_str();
    R.tip = List.fTypes[I].c_str();
    R.contentId = List.fHasCid[I] ? List.fCids[I].c_str() : nullptr;
    R.size = static_cast<std::uint32_t>(List.fData[I].size());
    R.ptr = List.fData[I].empty() ? nullptr : List.fData[I].data();
    R.next = I + 1 < Count ? &List.fRecords[I + 1] : nullptr;
  }
}

TEwsSendBody EwsSendBody(TMsgContent &Content) {
  TEwsSendBody B;
  TAttach *P = Content.PartCount() > 0 ? Content.GetPart(0) : nullptr;
  if (!P) return B;
  if (P->GetDword(attach_id::SubTypeHash) == HeaderNameHash("HTML")) {
    // The part's bytes in the part's own charset: an HTML body in UTF-8
    // arrives as it was written.
    const std::string Bytes = PartData(*P);
    // The charset comes from the first of two fields that is filled; with neither, the bytes go to
    // DecodeUtf8OrAnsi instead of the charset decoder.
    std::u16string Charset = Utf8ToUtf16(P->GetAStr(attach_id::CharsetName));
    if (Charset.empty()) Charset = Utf8ToUtf16(P->GetAStr(part_item::Charset));
    if (Charset.empty()) {
      B.Text = DecodeUtf8OrAnsi(Bytes);
    } else {
      bool Valid = false;
      B.Text = DecodeTextByCharset(Bytes, Charset, Valid);
    }
    B.Plain = false;
    return B;
  }
  B.Text = Content.TextW();
  return B;
}

TEwsDeleteLocalItem::TEwsDeleteLocalItem(TUser *AUser, const std::u16string &Subject, TFolderBase *Base,
                                         std::int32_t AMPos, std::shared_ptr<TEwsTaskLink> Link)
    : fUser(AUser), fSubject(Subject), fMBase(Base), MPos(AMPos), fLink(std::move(Link)) {}

// Returns false without an Outbox, but throws when it has to open the base itself and cannot open
// it or begin writing.
bool TEwsDeleteLocalItem::Execute() {
  const std::u16string Text = FormatW(GetLngString(3635), {fSubject});
  Log(fUser, Text);
  TMailFolder *Outbox = fUser ? fUser->Outbox : nullptr;
  if (!Outbox) return false;
  std::unique_ptr<TFolderBase> Own;
  TFolderBase *MB = fMBase;
  // Own is set only when no base was passed in. It decides at the end who commits: a caller's base
  // is left open and uncommitted, as RunEwsSave goes on using it for the next message.
  if (!MB) {
    Own = OpenFolderBase(Outbox);
    if (!Own || !Own->BeginWrite()) throw std::runtime_error(Utf16ToUtf8(CannotOpen(Outbox)));
    MB = Own.get();
  }
  if (fLink) fLink->Status(Text);
  // Read before the chain is freed, because the broadcast below needs the flags from both before
  // and after.
  const std::uint32_t Old = MB->GetMsgFlags(MPos);
  std::string Id;
  (void)MB->FreeChainExP(MPos, true, true, &Id, false);
  const std::uint32_t New = MB->GetMsgFlags(MPos);
  BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(Outbox, MPos, Old, New, 0, 0));
  MsgEditorServices().CloseMsgEditorsFor(fUser, MPos);
  Log(fUser, FormatW(GetLngString(3636), {fSubject}));
  if (Own) {
    (void)Own->Commit();
    Own->EndWriteEx();
  }
  return true;
}

// A refused message is logged and the queue goes on; an exception, such as for an unreadable
// message, ends the queue. Positions are not adjusted after a removal, so this relies on
// FreeChainExP leaving the later messages at their positions.
void RunEwsSave(TUser *U, std::vector<std::int32_t> Queue, const std::shared_ptr<TEwsTaskLink> &Link) {
  Log(U, u"Begin sending message(s)...");
  TProtocolHandler *Handler = U && U->EnsureProtocolHandler() ? U->ProtocolHandler() : nullptr;
  // Both live outside the try block because the code after it needs them: RemoveJob must also
  // follow an exception, and Rescan stays false unless the loop was left normally.
  TEwsFacade *F = nullptr;
  bool Rescan = false;
  try {
    F = GetEwsFacade(U, Handler, Link);
    if (!F) {
      Link->State(mtsFinished);
      return;
    }
    F->Progress = 0;
    Link->Status(u"Initializing...");
    const std::int32_t N = static_cast<std::int32_t>(Queue.size());
    Log(U, FormatW(u"Sending %d message(s)...", {N}));
    TMailFolder *Outbox = U->Outbox;
    // Returning here skips the RemoveJob after the try block, so this path calls it itself.
    if (!Outbox) {
      Link->State(mtsFinished);
      F->RemoveJob();
      return;
    }
    std::unique_ptr<TFolderBase> MB = OpenFolderBase(Outbox);
    if (!MB || !MB->BeginWrite()) throw std::runtime_error(Utf16ToUtf8(CannotOpen(Outbox)));
    Outbox->BeginLoading();
    F->Progress = 3;
    // The base stays open for writing, and the Outbox in its loading phase,
    // for the whole queue; both end on every way out.
    struct TEnd {
      TFolderBase &MB;
      TMailFolder *Outbox;
      const std::shared_ptr<TEwsTaskLink> &Link;
      // End is declared after MB and so destroyed first, while the base still exists. During an
      // exception this runs before the catch block, so the removal of messages already sent is
      // committed even when a later one fails.
      ~TEnd() {
        Outbox->EndLoading();
        (void)MB.Commit();
        MB.EndWriteEx();
        Link->State(mtsFinished);
      }
    } End{*MB, Outbox, Link};
    // Looked up once for the queue. Without the send entry each message takes the failure branch;
    // without the release entry only the release is skipped.
    auto send = EwsProc<TEwsSendMailProc>(eSendMail);
    auto release = EwsProc<TEwsUnregisterResourceWithAccountProc>(eUnregisterResourceWithAccount);
    for (std::int32_t n = 1; n <= N; ++n) {
      // Checked between messages only, so a send under way is not cut short here.
      if (EwsWorkStopped(F)) break;
      const std::int32_t Index = Queue[static_cast<std::size_t>(n - 1)];
      const std::u16string Status = FormatW(GetLngString(3621), {n, N});
      Log(U, Status);
      Link->Status(Status);
      TMsgContentLoader Loader;
      Loader.User = U;
      std::unique_ptr<TMsgContent> C = Loader.LoadFromMsgBaseByIndex(MB.get(), Index);
      if (!C) throw std::runtime_error("The message at " + std::to_string(Index) + " of the Outbox cannot be read");
      const std::u16string To = C->GetStdFieldW(kFieldTo), Cc = C->GetStdFieldW(kFieldCc),
                           Bcc = C->GetStdFieldW(kFieldBcc), Subject = C->GetStdFieldW(kFieldSubject);
      // Body and Attachments must outlive the send call, which gets pointers into them.
      const TEwsSendBody Body = EwsSendBody(*C);
      TEwsAttachmentList Attachments;
      BuildAttachmentList(*C, Attachments);
      Log(U, FormatW(GetLngString(3622), {Subject, n, N}));
      TEwsErrorBuffer B;
      void *Sent = send ? send(F->Handle(), To.c_str(), Cc.c_str(), Bcc.c_str(), Subject.c_str(), Body.Text.c_str(),
                               Body.Plain ? 1 : 0, 0, 0, Attachments.Head(), B.Clear())
                        : nullptr;
      if (Sent) {
        Log(U, FormatW(GetLngString(3623), {Subject, n, N}));
        if (release) release(F->Handle(), Sent);
        TEwsDeleteLocalItem(U, Subject, MB.get(), Index, Link).Execute();
      } else {
        // Built only to carry the text into the log; it is not thrown, so the loop continues.
        const std::runtime_error E(B.Text());
        WriteExLog(u"EWS", u"TEwsSaveItem.Execute", &E);
      }
      // Refused messages count too. The cast makes the product a double, so n * 100 cannot
      // overflow; after message 1 of 4 the value is 25.
      F->Progress = static_cast<double>(n) * 100 / N;
    }
    F->Progress = 100;
    // Also true for an empty queue or one stopped early, unless the program is shutting down.
    Rescan = !EwsShuttingDown();
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) WriteExLog(u"EWS", u"TEwsSaveItem.Execute", &E);
    // Needed for exceptions thrown before End exists; after that its destructor has already set
    // the state.
    Link->State(mtsFinished);
  }
  if (F) F->RemoveJob();
  if (Rescan) {
    // A job of its own, since it may sleep for a minute. It captures only the pointer, so the
    // account has to outlive the wait.
    StartEwsJob(nullptr, [U] { RunEwsRescanSentItems(U); });
    MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, kFolderTreeRebuilt, 0);
    MainWindowServices().PostToMainWindow(kRefreshFolderViews, 0, 0);
  }
}

std::function<bool(std::chrono::milliseconds)> &EwsRescanWait() {
  static std::function<bool(std::chrono::milliseconds)> Wait = [](std::chrono::milliseconds Ms) {
    std::unique_lock<std::mutex> G(RescanWaits().Lock);
    // wait_for returns the predicate's value, hence the negation: true means the whole time passed
    // without shutdown. The predicate is tested before sleeping, so a shutdown already begun gives
    // false at once.
    return !RescanWaits().Wake.wait_for(G, Ms, [] { return EwsShuttingDown(); });
  };
  return Wait;
}

void WakeEwsRescans() {
  // The flag must be set before this call. Taking the lock keeps a waiter from missing the wake
  // between testing the flag and falling asleep.
  std::lock_guard<std::mutex> G(RescanWaits().Lock);
  RescanWaits().Wake.notify_all();
}

std::function<void(TUser *)> &EwsQueueAccountLoad() {
  static std::function<void(TUser *)> Queue = [](TUser *U) {
    NetworkTaskServices().AddTaskToConnectionCentre(new TEwsConnectionCentreTask(U));
  };
  return Queue;
}

void RunEwsRescanSentItems(TUser *U) {
  if (!U || !U->SentBox) return;
  // The flag is tested again because the wait can be replaced, and shutdown may begin just after
  // it returns true.
  if (!EwsRescanWait()(kEwsRescanDelay) || EwsShuttingDown()) return;
  EwsQueueAccountLoad()(U);
}

// The caller gets a plain pointer from new and has to pass it on or delete it.
TMailConnectionCentreTask *CreateEwsSendTask(TUser *AUser, const std::vector<std::int32_t> &Queue) {
  auto *T = new TEwsConnectionCentreTask(AUser);
  T->CreateEwsTask(Queue);
  return T;
}

}  // namespace ews
