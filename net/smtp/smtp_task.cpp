/*
 * Sends chosen messages of an account as one task in the Connection Centre's list. The constructor
 * locks the messages and keeps only those it could get, CheckupList decides whether the task may
 * start, and Execute hands the lists to a TSendThread. The session reports back through window
 * messages to HandleTaskMessage, and its finishing message leads to ThreadFinished. BaseIdxs,
 * BaseUIDs and ServerUIDs run in parallel and must be cut at the same positions, while xQueue
 * lists the locks the destructor gives back.
 */
#include "net/smtp/smtp_task.h"

#include "foundation/event_waiter.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "net/smtp/msg_editor_services.h"
#include "net/smtp/smtp_session.h"
#include "msgformat/rfc_message.h"
#include "net/tasks/pop3_task_hooks.h"

namespace {

constexpr int kEvError = 1, kEvWarning = 2, kEvInfo = 4;
constexpr int kArgCount = 8, kArgText = 9;
// A sending waits this long for the POP3 logon it needs (POP before SMTP):
// longer than a password prompt of that logon stays open.
constexpr double kPopLogonWaitMinutes = 6;

// The index itself becomes the pointer value and is only a key, so it must not be dereferenced:
// index 5 gives address 5. Locking, testing and unlocking must all use this conversion to meet the
// same entry.
const void *LockKey(std::int32_t BaseIdx) { return reinterpret_cast<const void *>(static_cast<std::intptr_t>(BaseIdx)); }

}  // namespace

TSMTPConnectionCentreTask::TSMTPConnectionCentreTask(TUser *AUser, std::vector<std::int32_t> ABaseIdxs,
                                                     std::vector<std::uint32_t> ABaseUIDs,
                                                     std::vector<std::uint32_t> AServerUIDs, TObject *AForm,
                                                     HWND AFormWindow)
    : TBaseConnectionCentreMailTask(AUser),
      BaseIdxs(std::move(ABaseIdxs)),
      BaseUIDs(std::move(ABaseUIDs)),
      ServerUIDs(std::move(AServerUIDs)) {
  // Shorter UID lists are padded with 0 and longer ones cut, so that one position means the same
  // message in all three lists.
  BaseUIDs.resize(BaseIdxs.size(), 0);
  ServerUIDs.resize(BaseIdxs.size(), 0);
  // Running backwards keeps the positions still to be visited valid after an erase. With {10, 11,
  // 12} and 11 locked elsewhere, BaseIdxs ends as {10, 12} and xQueue as {12, 10}. An index given
  // twice is kept once, because its second visit finds the lock just taken.
  for (std::size_t i = BaseIdxs.size(); i-- > 0;) {
    if (FUser && FUser->IsMessageLocked(LockKey(BaseIdxs[i]))) {
      BaseIdxs.erase(BaseIdxs.begin() + static_cast<std::ptrdiff_t>(i));
      BaseUIDs.erase(BaseUIDs.begin() + static_cast<std::ptrdiff_t>(i));
      ServerUIDs.erase(ServerUIDs.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (FUser) FUser->LockMessage(LockKey(BaseIdxs[i]));
    xQueue.push_back(BaseIdxs[i]);
  }
  FirstBaseIdx = BaseIdxs.empty() ? -1 : BaseIdxs.front();
  // Either XForm or WHandle is set here, not both, and ThreadFinished picks the way to report an
  // error by that. Without AForm the window handle is ignored too.
  if (AForm && !MsgEditorServices().IsMsgEditor(AForm))
    WHandle = AFormWindow;
  else
    XForm = AForm;
  if (FUser) {
    TAccountSettings s(*FUser);
    // Separate SMTP credentials win over the iKey setting, which supplies a user name but no
    // password; with neither, the receiving logon is used for sending as well.
    if (s.Get_SpecSMTP()) {
      LogUser = s.GetSA_SMTP_User();
      LogPassword = s.GetSA_SMTP_Pwd();
    } else if (s.Get_iKeySMTP()) {
      LogUser = s.GetSA_SMTP_IKEYUser();
    } else {
      LogUser = s.GetReceiveUser();
      LogPassword = s.GetReceivePassword();
    }
    fCaptionW = BaseIdxs.empty() ? FormatW(GetLngString(1258), {FUser->Name()})
                                 : FormatW(GetLngString(1259), {FUser->Name(), static_cast<long long>(BaseIdxs.size())});
    fServerW = s.GetSmtp() + u" / SMTP";
  }
}

TSMTPConnectionCentreTask::~TSMTPConnectionCentreTask() {
  // Only xQueue counts here: a message left to another sending is no longer in it, so that
  // sending's lock survives this task.
  if (FUser)
    for (auto i : xQueue) FUser->UnLockMessage(LockKey(i));
  // The thread was given the address of StopEvent, which is declared after T and would be
  // destroyed before it. Resetting T here ends the thread object while that event still exists.
  T.reset();
}

void TSMTPConnectionCentreTask::Execute() {
  try {
    PostLogEvent(FUser, this, kEvInfo, LogArgInt(kArgCount, nullptr, static_cast<std::int64_t>(BaseIdxs.size())), 53,
                 2);
    SetState(mtsConnect);
    HWND wnd = NeedWindow();
    // The window must answer the probe before the thread gets it, since all results of the session
    // arrive as messages there. Each failed try asks NeedWindow again; after a hundred the last
    // window is used as it is.
    for (int i = 0; i < 100; ++i) {
      LRESULT answer = 0;
      if (SendMessageTimeout(wnd, kMsgSmtpProbe, 0, 0, nullptr, 5000, &answer) && answer == kSmtpProbeAnswer) break;
      wnd = NeedWindow();
    }
    T = std::make_unique<TSendThread>(FUser, WHandle, this, &StopEvent, wnd, ServerUIDs, BaseUIDs, BaseIdxs);
    T->Start();
  } catch (const Exception &e) {
    SetState(mtsError);
    PostLogEvent(FUser, nullptr, kEvError, LogArgStr(kArgText, e.Message()), 70, 2);
    throw;
  }
}

// Overlap with other sendings is settled first, so that a task with nothing left to send does not
// cause a POP3 logon. CT names the task this one yields to and stays null for the other answers.
TMailConnectionCentreTaskCheckupResult TSMTPConnectionCentreTask::CheckupList(
    const std::vector<TMailConnectionCentreTask *> &L, TMailConnectionCentreTask *&CT) {
  CT = nullptr;
  const bool popFirst = FUser && TAccountSettings(*FUser).Get_AuthPopBeforeSMTP();
  for (TMailConnectionCentreTask *t : L) {
    auto *other = dynamic_cast<TSMTPConnectionCentreTask *>(t);
    if (!other || other == this || other->FUser != FUser) continue;
    if (!other->xQueue.empty()) {
      for (std::size_t i = BaseIdxs.size(); i-- > 0;) {
        // A message the other task holds leaves all three lists. If it holds 10 and this task has
        // {10, 11, 12}, {11, 12} remain and the search goes on with the next task.
        if (std::find(other->xQueue.begin(), other->xQueue.end(), BaseIdxs[i]) == other->xQueue.end()) continue;
        BaseIdxs.erase(BaseIdxs.begin() + static_cast<std::ptrdiff_t>(i));
        BaseUIDs.erase(BaseUIDs.begin() + static_cast<std::ptrdiff_t>(i));
        ServerUIDs.erase(ServerUIDs.begin() + static_cast<std::ptrdiff_t>(i));
      }
      // The entry is dropped without unlocking, because the lock now belongs to the other sending
      // and the destructor must not release it.
      for (std::size_t i = xQueue.size(); i-- > 0;)
        if (std::find(other->xQueue.begin(), other->xQueue.end(), xQueue[i]) != other->xQueue.end())
          xQueue.erase(xQueue.begin() + static_cast<std::ptrdiff_t>(i));
      if (!BaseIdxs.empty()) continue;
    }
    CT = other;
    return mtcrFail;
  }
  if (!popFirst) return mtcrOK;
  for (TMailConnectionCentreTask *t : L) {
    auto *pop = dynamic_cast<TBaseConnectionCentreMailTask *>(t);
    // The first receiving task of the same account that is not IMAP decides the answer; later ones
    // are not looked at.
    if (t == this || t->FUser != FUser || !t->IsForMailRece() || t->IsIMAP() || !pop) continue;
    if (!t->Authenticated) {
      // The result is not needed: once the wait is over the call itself puts the task into the
      // error state, and the answer is mtcrWait either way.
      PopLogonOverdue();
      return mtcrWait;
    }
    // Only a link to this very task is removed, so another sending that waits for the same logon
    // keeps its own.
    if (pop->AuthPopBeforeSMTPTask == this) pop->UnlinkPopBeforeSmtp();
    return mtcrOK;
  }
  // No POP3 task of the account is there: one that only logs on is added,
  // and this task waits for its logon; a failed logon fails this task.
  if (PopLogonOverdue()) return mtcrWait;
  if (auto pop = Pop3TaskHooks().CreatePopMailTask(FUser, -1, false, true, false)) {
    // The link is made while this function still owns the task, as release() then gives it away.
    // On the next check the new task is found in L, which prevents a second one.
    if (auto *base = dynamic_cast<TBaseConnectionCentreMailTask *>(pop.get())) base->LinkPopBeforeSmtp(this);
    NetworkTaskServices().AddTaskToConnectionCentre(pop.release());
  }
  return mtcrWait;
}

bool TSMTPConnectionCentreTask::PopLogonOverdue() {
  const double now = MailTaskClock()();
  if (fPopWaitSince == 0) fPopWaitSince = now;
  // The clock counts in days, hence the factor 24 * 60. The start is set once and not moved by
  // later checks, so the limit covers the whole wait: after 5.9 minutes the task still waits,
  // after 6.1 it fails.
  if ((now - fPopWaitSince) * 24 * 60 < kPopLogonWaitMinutes) return false;
  // The logon never came (the check hangs, or was never made): the sending
  // fails and says why, instead of keeping a mail run waiting for ever.
  ErrorStrW = FormatW(u"The sending waits for a POP3 logon of the account (POP before SMTP), and none came within "
                      u"%d minutes",
                      {static_cast<long long>(kPopLogonWaitMinutes)});
  PostLogEvent(FUser, this, kEvError, LogArgStr(kArgText, ErrorStrW), 70, 2);
  SetState(mtsError);
  return true;
}

// True means the task is over now; false means the thread still runs and the end comes later
// through ThreadFinished.
bool TSMTPConnectionCentreTask::Disconnect(TMailTaskDisconnectKind AKind) {
  if (fState == mtsWait || fState == mtsError || fState == mtsFinished) {
    if (fState == mtsWait) SetState(mtsFinished);
    return true;
  }
  if (!T) {
    SetState(mtsError);
    return true;
  }
  switch (AKind) {
    case mtdGracefulWhenAllFinished: break;
    case mtdGracefulWhenCurrentFinished: T->DisconnectAfterCurrentMessage = true; break;
    case mtdHarsh:
      T->Terminate();
      // The event does more than signal the stop: ThreadFinished looks at it to log entry 74
      // instead of the normal closing entry.
      StopEvent.SetEvent();
      break;
    default: throw Exception(u"Unknown disconnect kind");
  }
  return false;
}

void TSMTPConnectionCentreTask::AbortSession() {
  if (T) T->Terminate();
}

bool TSMTPConnectionCentreTask::HandleTaskMessage(TWindowMessage &Msg, LRESULT &Result) {
  switch (Msg.Msg) {
    case kMsgSmtpStage:
      Result = 0;
      if (Msg.WParam == kSmtpStageSent) ++SentMessages;
      // The answer goes back to the session: a sending started from an editor stops at its first
      // failed message, others carry on with the next one.
      if (Msg.WParam == kSmtpStageFailed && XForm && MsgEditorServices().IsMsgEditor(XForm))
        Result = kSmtpStopAfterFailure;
      return false;
    case kMsgSmtpFinished:
      ThreadFinished();
      Result = 0;
      return true;
    case kMsgSmtpCloseViews: {
      const auto idx = static_cast<std::int32_t>(Msg.LParam);
      if (idx >= 0) {
        // CloseMsgEditorsFor stands before the || on purpose. The other way round,
        // short-circuiting would skip the call for every message after the first whose editor was
        // closed.
        EditorsClosed = MsgEditorServices().CloseMsgEditorsFor(FUser, idx) || EditorsClosed;
        if (WHandle) PostMessage(WHandle, kMsgSmtpSentToForm, reinterpret_cast<WPARAM>(FUser), idx);
      }
      Result = 0;
      return true;
    }
    case kMsgSmtpProbe:
      Result = kSmtpProbeAnswer;
      return false;
    case kMsgSmtpError:
      if (auto *s = dynamic_cast<TMsgStringW *>(Msg.Object.get()))
        ErrorStrW = s->FN;
      else
        ErrorStrW.clear();
      Msg.Object.reset();
      Result = 0;
      return true;
    case 3015:
    case 3016:
    case 3017:
    case 3103:
      // The object carried by these messages is released and the base class does not get to see
      // them.
      Msg.Object.reset();
      Result = 0;
      return true;
    case WM_POP_TASK_INFO:
      if (auto *i = dynamic_cast<TPOPTaskInfo *>(Msg.Object.get()); i && i->Flags.Has(ptfTotalMsgs))
        fTotalReported = i->R.TotalMsgs;
      return TBaseConnectionCentreMailTask::HandleTaskMessage(Msg, Result);
    default:
      return TBaseConnectionCentreMailTask::HandleTaskMessage(Msg, Result);
  }
}

void TSMTPConnectionCentreTask::ThreadFinished() {
  if (FUser && FUser->Outbox)
    MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, reinterpret_cast<std::uintptr_t>(FUser->Outbox), 0);
  fChanged = true;
  RFlags.Exclude(ptfEstimate);
  // An error set earlier must not be overwritten by the normal end.
  if (fState != mtsError) SetState(mtsFinished);
  if (T) {
    // Both flags have to be copied before T is moved away, since the code below decides on them
    // without the thread.
    SocketWasConnected = T->SocketWasConnected;
    SkipFinalMessage = T->SkipFinalMessage;
    if (TEventWaiter *w = EventWaiter())
      w->AddThreadToFree(new TFinishedThread<TSendThread>(std::move(T), "TSendThread"));
    else
      T.reset();
  }
  fStatusW = GetLngString(1247);
  RFlags.Exclude(ptfCurMsg);
  RFlags.Exclude(ptfCurSize);
  RFlags.Exclude(ptfCurRcv);
  if (SocketWasConnected && !SkipFinalMessage) {
    // A wait of 0 only tests the event. If 2 messages went out of 3 reported, an undisturbed end
    // logs 63 and then 52, a harsh stop only 74 with both counts.
    if (!StopEvent.WaitFor(0)) {
      PostLogEvent(FUser, this, kEvInfo, LogArgInt(kArgCount, nullptr, SentMessages), 63, 2);
      if (SentMessages < fTotalReported) PostLogEvent(FUser, this, kEvWarning, nullptr, 52, 2);
    } else {
      PostLogEvent(FUser, this, kEvError,
                   LogArgInt(kArgCount, LogArgInt(kArgCount, nullptr, fTotalReported), SentMessages), 74, 2);
    }
  }
  // Once the editor of a sent message has been closed there is none to show again. The error text
  // may be empty here.
  if (!EditorsClosed && XForm) MsgEditorServices().ReopenMsgEditor(XForm, ErrorStrW);
  if (WHandle && !ErrorStrW.empty())
    PostMessage(WHandle, kMsgSmtpFormError, 0, 0, std::make_unique<TSmtpErrorMessage>(FirstBaseIdx, FUser, ErrorStrW));
}

// Without a message the same five arguments are still built, with empty lists, a default date and
// an empty subject, so the format of a log entry finds each kind it expects.
std::unique_ptr<TLogArgument> MessageLogArgs(TRFCMessage *Msg, std::int64_t Size, std::unique_ptr<TLogArgument> Next) {
  TStringList senders, recipients;
  TDateTimeEx date;
  std::u16string subject;
  if (Msg) {
    Msg->DecodeParams();
    std::vector<std::u16string> s, r;
    Msg->GetSendersRecipients(&s, &r);
    for (const auto &x : s) senders.Add(x);
    for (const auto &x : r) recipients.Add(x);
    date = Msg->fDateEx;
    subject = Msg->SubjectW();
  }
  return LogArgStrings(2, senders,
                       LogArgStrings(13, recipients,
                                     LogArgInt(7, LogArgDateTime(16, date, LogArgStr(10, subject, std::move(Next))),
                                               Size)));
}
