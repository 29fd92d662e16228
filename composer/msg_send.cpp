#include "composer/msg_send.h"

#include <chrono>
#include <thread>

#include "foundation/report_except.h"
#include "model/envelope_recipients.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "platform/utf.h"

namespace {

// Values of the store action that only the editor sets.
constexpr std::int32_t kStoreTempFileName = 487;
constexpr std::int32_t kStoreResetModified = 488;
constexpr std::int32_t kStorePostAction = 489;

void RunToEnd(TMailMessageAction &A) {
  A.SetBool(mactv::KeepAfterRun, true);
  A._Execute();
  while (!A.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Stores a copy for some recipients only in the Outbox, its envelope
// recipients in the record's custom data; the stored copy, Index -1 when
// it was not stored.
TStoredCopy StoreCopy(TMailFolder *Outbox, TEnvelopeCopy &C, std::uint32_t Flags) {
  TStoredCopy stored;
  std::unique_ptr<TMailMessageAction> a = Outbox->GetMessageAction(u"store");
  if (!a || !C.Message) return stored;
  const std::string envelope = EnvelopeRecipientsData(C.Recipients);
  a->SetPtr(stdv::Stream, C.Message.release());
  a->SetBool(stdv::FreeStream, true);
  a->SetPtr(stdv::Folder, Outbox);
  a->SetAStr(stdv::ServerUID, std::string());
  a->SetDword(stdv::Flags, Flags);
  a->SetPtr(stdv::CustomData, const_cast<char *>(envelope.data()));
  a->SetDword(stdv::CustomSize, static_cast<std::uint32_t>(envelope.size()));
  RunToEnd(*a);
  stored.Index = a->GetInt(stdv::Index);
  stored.BaseUID = static_cast<std::uint32_t>(a->GetInt64(stdv::BaseUID));
  stored.ServerUID = static_cast<std::uint32_t>(a->GetInt64(stdv::StoredServerUID));
  return stored;
}

// Frees what a store action that is not run holds: the message's stream
// and the follow-up actions, which the run would have taken.
void DropUnrunStore(TMailMessageAction &A) {
  if (A.GetBool(stdv::FreeStream)) delete static_cast<TStream *>(A.GetPtr(stdv::Stream));
  A.SetPtr(stdv::Stream, nullptr);
  delete static_cast<std::vector<std::unique_ptr<TMailMessageAction>> *>(A.GetPtr(stdv::FollowUps));
  A.SetPtr(stdv::FollowUps, nullptr);
}

// Takes stored copies back out of the Outbox (flags them deleted), so that
// none of them goes out.
void WithdrawCopies(TMailFolder *Outbox, const std::vector<TStoredCopy> &Copies) {
  if (Copies.empty()) return;
  std::unique_ptr<TMailMessageAction> a = Outbox->GetMessageAction(u"flag");
  bool added = false;
  if (a)
    for (const TStoredCopy &c : Copies)
      added |= a->AddFolderIdx(Outbox, c.Index, static_cast<std::int32_t>(c.BaseUID), static_cast<std::int32_t>(c.ServerUID));
  if (!added) {
    WriteExLog(u"MEdit", u"the copies stored for Bcc recipients could not be taken back out of the Outbox");
    return;
  }
  a->SetDword(stdv::FlagsOn, mmflag::Deleted);
  RunToEnd(*a);
}

// The worker: stores the copies for Bcc recipients, then runs the action to
// its end and posts the result back to the window. The sending is all or
// nothing: a copy that cannot be stored fails the whole store before the
// message itself is stored (its recipient would get nothing), and a message
// that cannot be stored takes the copies stored before it back out.
void ExecStoreAction(std::unique_ptr<TMailMessageAction> A, std::vector<TEnvelopeCopy> Copies, std::uint32_t Flags,
                     std::unique_ptr<TPostStoreAction> Post, std::function<bool(TStoreFinished)> Report,
                     bool ResetModified, std::int32_t DelayEventId, TTaskUpdater *Updater) {
  TStoreFinished r;
  r.DelayEventId = DelayEventId;
  auto *outbox = static_cast<TMailFolder *>(A->GetPtr(stdv::Folder));
  try {
    bool copiesStored = true;
    for (TEnvelopeCopy &c : Copies) {
      const TStoredCopy stored = outbox ? StoreCopy(outbox, c, Flags) : TStoredCopy();
      if (stored.Index < 0) {
        WriteExLog(u"MEdit", u"a copy for a Bcc recipient could not be stored in the Outbox");
        copiesStored = false;
        break;
      }
      r.Copies.push_back(stored);
    }
    if (!copiesStored) {
      DropUnrunStore(*A);
    } else {
      RunToEnd(*A);
      r.Index = A->GetInt(stdv::Index);
      r.BaseUID = static_cast<std::uint32_t>(A->GetInt64(stdv::BaseUID));
      r.ServerUID = static_cast<std::uint32_t>(A->GetInt64(stdv::StoredServerUID));
      r.Folder = static_cast<TMailFolder *>(A->GetPtr(stdv::Folder));
    }
    if (r.Index < 0 || !r.Folder) {
      r.Index = -1;
      if (outbox) WithdrawCopies(outbox, r.Copies);
      r.Copies.clear();
    }
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"TExecStoreActionThread", &e);
    r.Index = -1;
    try {
      if (outbox) WithdrawCopies(outbox, r.Copies);
    } catch (const std::exception &e2) {
      WriteExLog(u"MEdit", u"TExecStoreActionThread", &e2);
    }
    r.Copies.clear();
  }
  r.MarkUnmodified = ResetModified && r.Index >= 0;
  r.PostAction = std::move(Post);
  if (Updater) {
    try {
      Updater->UpdateInt(A.get(), kStoreReportIndex, r.Index);
      Updater->UpdateInt(A.get(), kStoreReportBaseUID, r.BaseUID);
      Updater->UpdatePtr(A.get(), kStoreReportFolder, r.Folder);
    } catch (const std::exception &e) {
      WriteExLog(u"MEdit", u"TMEditStoreUpdater", &e);
    }
    Updater->DecUse();
  }
  A.reset();
  if (!Report(std::move(r))) WriteExLog(u"MEdit", u"the editor window closed before its store finished");
}

}  // namespace

bool StartOutboxStore(TComposedMessage &&Message, TOutboxStoreRequest &&Request) {
  if (!Request.Outbox || !Message.Message) return false;
  std::unique_ptr<TMailMessageAction> a = Request.Outbox->GetMessageAction(u"store");
  if (!a) return false;
  a->SetPtr(stdv::Stream, Message.Message.release());
  a->SetBool(stdv::FreeStream, true);
  a->SetPtr(stdv::Folder, Request.Outbox);
  a->SetAStr(stdv::ServerUID, std::string());
  a->SetAStr(411, Message.MessageId);
  a->SetDword(stdv::Flags, Message.Flags);
  a->SetInt64(stdv::UserFlagsOn, static_cast<std::int64_t>(Request.UserFlags));
  if (Request.EditedFolder && Request.EditedIdx >= 0) {
    a->SetBool(stdv::DeleteReplaced, true);
    a->SetPtr(stdv::ReplacedFolder, Request.EditedFolder);
    a->SetInt(stdv::ReplacedIdx, Request.EditedIdx);
    a->SetInt(stdv::ReplacedBaseUID, static_cast<std::int32_t>(Request.EditedBaseUID));
    a->SetDword(stdv::ReplacedServerUID, Request.EditedServerUID);
  }
  if (!Request.Draft) {
    if (Request.RepliedFolder && Request.RepliedIdx >= 0) {
      a->SetPtr(stdv::AnsweredFolder, Request.RepliedFolder);
      a->SetInt(stdv::AnsweredIdx, Request.RepliedIdx);
      a->SetInt(stdv::AnsweredBaseUID, static_cast<std::int32_t>(Request.RepliedBaseUID));
      a->SetDword(stdv::AnsweredServerUID, Request.RepliedServerUID);
    }
    a->SetBool(stdv::MarkReplied, Request.MarkReplied);
    a->SetBool(stdv::MarkForwarded, Request.MarkForwarded);
  }
  if (!Request.FlagActions.empty())
    a->SetPtr(stdv::FollowUps, new std::vector<std::unique_ptr<TMailMessageAction>>(std::move(Request.FlagActions)));
  if (!Request.RepliedId.empty()) a->SetWStr(stdv::AnsweredUrl, Request.RepliedId);
  a->SetWStr(kStoreTempFileName, Utf8ToUtf16(Message.FileName));
  a->SetBool(kStoreResetModified, Request.ResetModified);
  a->SetPtr(kStorePostAction, nullptr);  // the post-store action travels beside the action
  if (Request.Updater) {
    Request.Updater->IncUse();
    a->SetUpdater(Request.Updater);
  }
  std::thread(ExecStoreAction, std::move(a), std::move(Message.Copies), Message.Flags, std::move(Request.Post),
              std::move(Request.Report), Request.ResetModified, Request.DelayEventId, Request.Updater)
      .detach();
  return true;
}

TConnectorSendServices &ConnectorSendServices() {
  static TConnectorSendServices services;
  return services;
}

TComposeAntiVirusOptions &ComposeAntiVirusOptions() {
  static TComposeAntiVirusOptions options;
  return options;
}

TEditorAccountDialogs &EditorAccountDialogs() {
  static TEditorAccountDialogs services;
  return services;
}
