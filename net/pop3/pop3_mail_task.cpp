/*
 * Runs one POP3 mail check, or only a login, as a task whose session lives in a thread of its own.
 * Execute creates the TPopThread and gives it the task's window, and the thread's reports come
 * back as window messages to HandleTaskMessage. The end message leads to SessionEnded, which
 * settles the state, logs the counts and gives the thread away. The task and its thread share the
 * two message counters, and an open dispatcher window receives results through the task. The
 * functions at the end enter the tasks' factories into the hook table.
 */
#include "net/pop3/pop3_mail_task.h"

#include "foundation/date_time.h"
#include "foundation/event_waiter.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/posted_objects.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "net/tasks/pop3_task_hooks.h"
#include "platform/utf.h"

namespace {

constexpr int kCategoryFetch = 3;

}  // namespace

TPOPMailTask::TPOPMailTask(TUser *AUser, std::int32_t aDispatch, bool ADispatchNew, bool AAuthorizeOnly,
                           bool aNeedSound)
    : TBaseConnectionCentreMailTask(AUser), NeedSound(aNeedSound), DispatchNew(ADispatchNew),
      AuthorizeOnly(AAuthorizeOnly), Dispatch(aDispatch) {
  if (AUser) {
    TAccountSettings A(*AUser);
    LogUser = A.GetReceiveUser();
    LogPassword = A.GetReceivePassword();
  }
  SetCaption();
}

// Stops a session that still runs before the members it points to go away: Execute gave the thread
// the addresses of this task's counters.
TPOPMailTask::~TPOPMailTask() {
  UnlinkPopBeforeSmtp();
  if (T) {
    T->Terminate();
    T->CloseSocketNow();
    T.reset();
  }
  // Overwrites the characters while the string still owns its buffer.
  std::fill(LogPassword.begin(), LogPassword.end(), u'\0');
}

void TPOPMailTask::SetCaption() {
  const std::u16string Name = FUser ? FUser->Name() : std::u16string();
  if (Dispatch <= 0)
    fCaptionW = FormatW(AuthorizeOnly ? u"%s - POP authentication" : u"%s - check mail", {Name});
  else
    fCaptionW = FormatW(DispatchNew ? u"%s - Dispatch NEW messages" : u"%s - Dispatch ALL messages", {Name});
  fServerW = (FUser ? TAccountSettings(*FUser).GetReceiveHost() : std::u16string()) + u" / POP3";
}

// Refuses the task when the same user already has an unfinished one with the same AuthorizeOnly
// value, and makes it wait for one with the other value. With a login-only task listed before a
// check, a new check first gets mtcrWait, then mtcrFail from the second entry, and CT names that
// second task.
TMailConnectionCentreTaskCheckupResult TPOPMailTask::CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                                 TMailConnectionCentreTask *&CT) {
  CT = nullptr;
  TMailConnectionCentreTaskCheckupResult R = mtcrOK;
  for (TMailConnectionCentreTask *X : L) {
    auto *P = dynamic_cast<TPOPMailTask *>(X);
    if (!P || P == this || P->FUser != FUser || P->IsFinished()) continue;
    CT = P;
    if (P->AuthorizeOnly == AuthorizeOnly) return mtcrFail;
    R = mtcrWait;
  }
  return R;
}

// Never answers mtcrFail: behind any unfinished POP task of the same user it waits, and CT is the
// last such task in the list.
TMailConnectionCentreTaskCheckupResult TPOPMailURLTask::CheckupList(
    const std::vector<TMailConnectionCentreTask *> &L, TMailConnectionCentreTask *&CT) {
  CT = nullptr;
  TMailConnectionCentreTaskCheckupResult R = mtcrOK;
  for (TMailConnectionCentreTask *X : L) {
    auto *P = dynamic_cast<TPOPMailTask *>(X);
    if (!P || P == this || P->FUser != FUser || P->IsFinished()) continue;
    CT = P;
    R = mtcrWait;
  }
  return R;
}

// Needs a user, since FUser is dereferenced without a test. A failure sets mtsError and is thrown
// on to the caller; only an Exception is logged too.
void TPOPMailTask::Execute() {
  try {
    SetCaption();
    SetState(mtsConnect);
    FUser->LastFetch = NowLocal();
    TAccountSettings A(*FUser);
    // Read again here, so a password changed since construction counts; an account that asks for
    // its password starts with an empty one.
    LogPassword = A.Get_AskReceivePassword() ? std::u16string() : A.GetReceivePassword();
    PostLogEvent(FUser, this, 4, nullptr, 34, kCategoryFetch);
    R.CPS = -1;
    const HWND W = NeedWindow();
    T = std::make_unique<TPopThread>(FUser, W, Dispatch, DispatchNew, AuthorizeOnly, this, GetURL());
    T->LogUser = LogUser;
    T->LogPassword = LogPassword;
    T->NeedLogonSound = NeedSound;
    T->StoredCounter = &MsgStoredSuccessfully;
    T->DroppedCounter = &MsgDeletedBeforeFiltering;
    // Comes last, so the thread finds its credentials and counter pointers already set.
    T->Start();
  } catch (const Exception &E) {
    SetState(mtsError);
    PostLogEvent(FUser, this, 1, LogArgStr(9, E.Message()), 70, kCategoryFetch);
    throw;
  } catch (...) {
    SetState(mtsError);
    throw;
  }
}

// Returns true when no session is left to wait for, and false when one has yet to end. The
// graceful kinds leave the thread running to a later end.
bool TPOPMailTask::Disconnect(TMailTaskDisconnectKind AKind) {
  if (fState == mtsWait || fState == mtsError || fState == mtsFinished) {
    if (fState == mtsWait) SetState(mtsFinished);
    return true;
  }
  if (!T) {
    SetState(mtsError);
    return true;
  }
  if (!IsLivePopThread(T.get())) {
    SetState(mtsError);
    return true;
  }
  switch (AKind) {
    case mtdGracefulWhenAllFinished: break;
    case mtdGracefulWhenCurrentFinished: T->FinishRequest = true; break;
    case mtdHarsh:
      T->Terminate();
      // Once off the live list, the thread fails the check above, so a repeated call ends in
      // mtsError and returns true.
      ForgetLivePopThread(T.get());
      T->CloseSocketNow();
      if (T->DispatcherHandle) PostMessage(T->DispatcherHandle, WM_CLOSE, 0, 0);
      break;
    default: throw Exception(u"Unknown disconnect kind");
  }
  return false;
}

void TPOPMailTask::AbortSession() {
  if (!T) return;
  T->CloseSocketNow();
  T->Terminate();
}

void TPOPMailTask::SessionEnded() {
  fChanged = true;
  RFlags.Exclude(ptfEstimate);
  // An error set earlier outlasts the end of the session.
  if (fState != mtsError) SetState(mtsFinished);
  fStatusW = u"Finished";
  RFlags.Exclude(ptfCurMsg);
  RFlags.Exclude(ptfCurSize);
  RFlags.Exclude(ptfCurRcv);
  if (AuthPopBeforeSMTPTask && !Authenticated) AuthPopBeforeSMTPTask->SetState(mtsError);
  if (!T) return;
  const std::int32_t Stored = MsgStoredSuccessfully.load();
  const std::int32_t Dropped = MsgDeletedBeforeFiltering.load();
  if (!T->Error)
    PostLogEvent(FUser, this, fState == mtsFinished ? 4 : 2, LogArgInt(8, nullptr, Stored), 15, kCategoryFetch);
  // Logs a shortfall: with CurMsg 5, 3 stored and 1 dropped, 4 < 5 is reported. A single message
  // that was not stored stays unreported here.
  if (Stored + Dropped < R.CurMsg && (Stored > 0 || R.CurMsg > 1))
    PostLogEvent(FUser, this, 1, LogArgInt(8, LogArgInt(8, nullptr, Stored), R.CurMsg), 140, kCategoryFetch);
  // The waiter takes over the thread object, so it isn't destroyed inside this message handler;
  // without a started waiter, the reset below destroys it.
  if (TEventWaiter *W = EventWaiter(); W && W->Started())
    W->AddThreadToFree(new TFinishedThread<TPopThread>(std::move(T), "TPopThread"));
  T.reset();
}

bool TPOPMailTask::HandleTaskMessage(TWindowMessage &Msg, LRESULT &Result) {
  Result = 0;
  switch (Msg.Msg) {
    case WM_POP_DISPATCHER_RESULT:
      if (Dispatcher && IsMessageTarget(Dispatcher)) {
        PostMessageEx(Dispatcher, Msg.Msg, Msg.WParam, Msg.LParam, std::move(Msg.Object));
      } else if (Msg.WParam == 0) {
        // With no dispatcher window to take the result, the temporary file it names would be left
        // behind.
        if (auto *S = dynamic_cast<TSentStringW *>(Msg.Object.get())) DeleteTempFile(S->SW);
      }
      Msg.Object.reset();
      return true;
    case WM_POP_SESSION_ENDED: SessionEnded(); return true;
    case WM_POP_OPEN_DISPATCHER:
      if (auto *Req = dynamic_cast<TSharedRequest<TPopDispatchEvent> *>(Msg.Object.get())) OpenDispatcher(Req->Request);
      Msg.Object.reset();
      return true;
    case WM_POP_DISPATCHER_CLOSED:
    case WM_POP_DISPATCHER_GONE: Dispatcher = 0; return true;
    case WM_POP_RETRIEVE_ENDED: fChanged = true; return true;
    case WM_POP_SESSION_RUNS: Result = T ? 111 : 0; return false;
    case WM_POP_LOGIN_OUTCOME:
      Authenticated = Msg.LParam == 0;
      if (Authenticated) ConfirmAccountPassword(FUser);
      if (fOnAuthenticate) fOnAuthenticate(FUser, Authenticated);
      return true;
    default: return TBaseConnectionCentreMailTask::HandleTaskMessage(Msg, Result);
  }
}

void TPOPMailTask::OpenDispatcher(const std::shared_ptr<TPopDispatchEvent> &Ev) {
  if (!Ev || !Ev->ML) return;
  std::vector<std::unique_ptr<TPopMessage>> Msgs;
  for (std::int32_t I = 0; I < Ev->ML->Count(); ++I) {
    const TPopMsgFlags F = Ev->ML->GetFlags(I);
    // Message numbers start at 1, list indexes at 0: index 0 becomes message 1. Entries without a
    // fetched header are left out.
    if (F.Has(pmfHeader)) Msgs.push_back(std::make_unique<TPopMessage>(I + 1, Ev->ML->GetHeader(I), F, Ev->ML->GetSize(I)));
  }
  if (Msgs.empty()) {
    // Nothing to show: the session goes on with the flags it has.
    PostMessage(fhWnd, WM_POP_DISPATCHER_CLOSED, 0, 0);
    // The answer is stored before the event is set, so whoever wakes on the event finds it there.
    if (Ev->A) Ev->A->store(paOK);
    Ev->E->SetEvent();
    return;
  }
  Dispatcher = PopDispatcherHooks().Open(*this, FUser, std::move(Msgs), Ev, fhWnd);
}

TPOPMailURLTask::TPOPMailURLTask(TUser *AUser, std::int32_t aDispatch, const std::u16string &AURL)
    : TPOPMailTask(AUser, aDispatch, true, false, true), fURL(AURL) {}

void InstallPop3TaskHooks() {
  TPop3TaskHooks &H = Pop3TaskHooks();
  H.CreatePopMailTask = [](TUser *U, std::int32_t D, bool New, bool AuthOnly, bool Sound) {
    return std::unique_ptr<TMailConnectionCentreTask>(std::make_unique<TPOPMailTask>(U, D, New, AuthOnly, Sound));
  };
  H.CreatePopMailUrlTask = [](TUser *U, std::int32_t D, const std::u16string &Url) {
    return std::unique_ptr<TMailConnectionCentreTask>(std::make_unique<TPOPMailURLTask>(U, D, Url));
  };
}

namespace {

TStartupRegistration gInitPoP(InstallPop3TaskHooks, slmStartImmediately, 190, u"InitPoP");

}  // namespace
