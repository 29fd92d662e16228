/*
 * Finds a sent message again by its base UID, runs the outgoing filters over it and, if it is
 * still in place, moves it to the Sent folder. The outcome starts out empty, and an early return
 * leaves the fields it has not set at their defaults. The move is waited for, because its result
 * decides between event 41 and event 133 with parking; the parking itself is not waited for.
 */
#include "net/smtp/sent_message.h"

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/rules/filter_runs.h"
#include "foundation/charsets.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "net/tasks/task_executor.h"

namespace {

constexpr int kEvError = 1, kEvInfo = 4;
constexpr int kEvSent = 41, kEvSentNotMoved = 133;
constexpr int kArgRecipients = 13, kArgSize = 7;
// Events of a sending session.
constexpr int kCategorySending = 2;

std::unique_ptr<TLogArgument> RecipientsAndSize(const std::vector<std::string> &CC, std::int64_t Size) {
  TStringList l;
  for (const auto &c : CC) l.Add(DecodeUtf8OrAnsi(c));
  return LogArgStrings(kArgRecipients, l, LogArgInt(kArgSize, nullptr, Size));
}

// Marks the message parked without waiting for the action.
void Park(TMailFolder *Outbox, std::int32_t Index, const TSentMessageRef &M) {
  std::unique_ptr<TMailMessageAction> a = Outbox->GetMessageAction(u"flag");
  if (!a) return;
  a->AddFolderIdx(Outbox, Index, static_cast<std::int32_t>(M.BaseUID), static_cast<std::int32_t>(M.ServerUID));
  a->SetDword(stdv::FlagsOn, mmflag::Parked);
  StdActionRunner()(a.release(), 0);
}

}  // namespace

TSentMessageOutcome FinishSentMessage(TUser *U, TMailConnectionCentreTask *Task, TMailFolder *Outbox,
                                      TMailFolder *Sent, const TSentMessageRef &M) {
  TSentMessageOutcome R;
  if (M.BaseIdx < 0 || !Outbox || !Sent) return R;
  std::int32_t index = M.BaseIdx;
  {
    std::unique_ptr<TFolderBase> mb = OpenFolderBase(Outbox);
    TFolderSession read(*mb, TSessionKind::Read);
    if (!read) return R;
    const bool found = mb->AdjustIndexByBaseUID(index, M.BaseUID);
    read.End();
    if (!found) return R;
    bool deleted = false;
    const TMsgProcessOptions opts{mpoLogIn, mpoRemove, mpoSetRead, mpoSmtpSent};
    // The filters get a copy, so index still names the message for the move below.
    std::int32_t pos = index;
    if (TMailFolder *moved = RunMsgFilters(mb.get(), Outbox, pos, opts, nullptr, deleted, {kFilterKindOutgoing})) {
      R.Target = moved;
      return R;
    }
    if (deleted) return R;
  }
  std::unique_ptr<TMsgCopyAction> c = CreateMsgCopyAction(Outbox, Sent);
  bool failed = !c;
  if (c) {
    c->SetBool(copyv::Move, true);
    c->SetBool(copyv::MarkSourceRead, true);
    c->AddMsgIndirect(index, static_cast<std::int32_t>(M.BaseUID), 0);
    // The runner gets a bare pointer with emaKeep because c must outlive the run: its error fields
    // and copy count are read next. Park instead releases its action to the runner.
    StdActionRunner()(c.get(), emaWait | emaKeep);
    // A run that reports no error but copied nothing counts as failed too.
    failed = c->CommonError || c->SingleError || c->fCopyCount < 1;
  }
  if (failed) {
    PostLogEvent(U, Task, kEvError, RecipientsAndSize(M.Recipients, M.Size), kEvSentNotMoved, kCategorySending);
    Park(Outbox, index, M);
    R.Failed = true;
  } else {
    R.Target = Sent;
    PostLogEvent(U, Task, kEvInfo, RecipientsAndSize(M.Recipients, M.Size), kEvSent, kCategorySending);
  }
  // This is the position from when the sending began, not the adjusted index.
  R.CloseIndex = M.BaseIdx;
  return R;
}
