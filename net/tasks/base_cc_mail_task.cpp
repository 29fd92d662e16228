/*
 * Gathers what a mail session thread reports through window messages and turns it into the texts
 * and numbers the Connection Centre shows. HandleTaskMessage receives the messages: progress is
 * merged into R and RFlags, while password, token and biometric requests are answered inside the
 * request object that the message shares with the session thread. Numbers are shown by the flags
 * that have arrived so far. Login prompts and the account changes that follow them run on the main
 * thread, which a worker reaches through MailTaskPromptHooks.
 */
#include "net/tasks/base_cc_mail_task.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "crypto/token_api.h"
#include "foundation/exceptions.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/mime_coders.h"
#include "net/auth/bio_library.h"

namespace {

constexpr int kLogCategoryFetch = 3;
// The longest line of a base64-encoded biometric record.
constexpr std::size_t kBirLineLength = 498;

// One capture at a time for the whole process, whichever task asks; a request that comes meanwhile
// gets 0.
std::atomic<bool> gBioCaptureRunning{false};
std::atomic<bool> gBioFirstAttemptLogged{false};

// Keeps a received count from passing its total: 1050 of 1000 bytes counts as 1000, so a
// percentage stops at 100.
std::int64_t Clip(std::int64_t V, std::int64_t Max) { return std::min(V, Max); }

}  // namespace

// K follows the order of the ptf flags. Other values, such as ptfStatus, land in the spare field
// RR.
std::int64_t &TPOPTaskInfoRecord::Field(int K) {
  switch (K) {
    case ptfTotalMsgs: return TotalMsgs;
    case ptfTotalSize: return TotalSize;
    case ptfTotalRcv: return TotalRcv;
    case ptfCurMsg: return CurMsg;
    case ptfCurSize: return CurSize;
    case ptfCurRcv: return CurRcv;
    case ptfCPS: return CPS;
    case ptfEstimate: return Estimate;
    default: return RR;
  }
}

std::unique_ptr<TPOPTaskInfo> TPOPTaskInfo::CreateW(TPOPTaskInfoFlags AFlags, const std::u16string &aStatusW) {
  auto I = std::make_unique<TPOPTaskInfo>();
  I->Flags = AFlags;
  I->StatusW = aStatusW;
  return I;
}

PL_HOOK_TABLE(TMailTaskPromptHooks, MailTaskPromptHooks)

namespace {

// Only compares the pointer and never reads through it, so it can be asked about an account that
// went away while a request was waiting.
bool IsLiveAccount(TUser *U) {
  const std::vector<TUser *> &users = UsersList();
  return U && std::find(users.begin(), users.end(), U) != users.end();
}

// The prompt itself and what OK keeps. Main thread.
bool AskAndKeepLogin(TUser *U, TAccountLoginRequest &R) {
  TMailLoginPrompt P;
  P.Caption = R.Caption.empty() ? std::u16string(u"Enter ID and password") : R.Caption;
  P.UserLabel = u"&Username:";
  P.Owner = R.Owner;
  P.ShowCheckBox = !R.AlwaysAsk;
  if (P.ShowCheckBox) {
    P.CheckBoxText = u"Update &Account's data";
    P.Checked = R.Keep;
  }
  P.User = R.User;
  P.Password = R.Password;
  // OK with an empty password counts as a cancel.
  const bool ok = MailTaskPromptHooks().AskLogin(P) && !P.Password.empty();
  // Cleared first, so a cancelled prompt does not hand back the tick it started with.
  R.Keep = false;
  if (ok) {
    R.User = P.User;
    // Wiped before the assignment, which may release the old buffer with the password still in it.
    WipeSecret(R.Password);
    R.Password = P.Password;
    R.Keep = P.ShowCheckBox && P.Checked;
    if (R.Keep && IsLiveAccount(U)) {
      TAccountSettings A(*U);
      // An unchanged login is not written again; otherwise a password already confirmed would be
      // marked as new.
      if (R.User != A.GetReceiveUser() || R.Password != A.GetReceivePassword()) {
        A.SetReceiveUser(R.User);
        A.SetReceivePassword(R.Password);
        // Stays set until ConfirmPasswordNow clears it after an accepted logon.
        A.SetNewPassword(true);
        AccountFiles(*U).StoreChanges();
      }
    }
  }
  WipeSecret(P.Password);
  return ok;
}

void ConfirmPasswordNow(TUser *U) {
  if (!IsLiveAccount(U)) return;
  TAccountSettings A(*U);
  // With nothing waiting for confirmation, a successful logon costs no write of the account files.
  if (!A.GetNewPassword()) return;
  A.SetNewPassword(false);
  AccountFiles(*U).StoreChanges();
}

}  // namespace

bool AskAccountLogin(TUser *U, TAccountLoginRequest &R) {
  if (IsMainThread()) return AskAndKeepLogin(U, R);
  // Shared, so that a prompt answered after the worker stopped waiting
  // writes into what is still there.
  struct TShared {
    TAccountLoginRequest R;
    bool Ok = false;
    // Runs when the last holder lets go, be it the worker or a prompt that was answered late.
    ~TShared() { WipeSecret(R.Password); }
  };
  auto shared = std::make_shared<TShared>();
  shared->R = R;
  // False either when the work did not run in time or when the prompt was not accepted; R is
  // unchanged in both cases.
  if (!MailTaskPromptHooks().OnMainThread([shared, U] { shared->Ok = AskAndKeepLogin(U, shared->R); }, true) ||
      !shared->Ok)
    return false;
  WipeSecret(R.Password);
  R = shared->R;
  return true;
}

void ConfirmAccountPassword(TUser *U) {
  if (IsMainThread())
    ConfirmPasswordNow(U);
  else
    MailTaskPromptHooks().OnMainThread([U] { ConfirmPasswordNow(U); }, false);
}

// Hours are not wrapped into days: 3725 gives 01:02:05 and 360000 gives 100:00:00. Negative values
// count as 0.
std::u16string FormatHMS(std::int64_t Seconds) {
  if (Seconds < 0) Seconds = 0;
  return FormatW(u"%2.2d:%2.2d:%2.2d", {static_cast<long long>(Seconds / 3600),
                                         static_cast<long long>((Seconds / 60) % 60),
                                         static_cast<long long>(Seconds % 60)});
}

TBaseConnectionCentreMailTask::TBaseConnectionCentreMailTask(TUser *AUser) : TMailConnectionCentreTask(AUser) {}

TBaseConnectionCentreMailTask::~TBaseConnectionCentreMailTask() {
  // The task may be on either side of a link: the first call releases it as the POP3 side, the
  // next as the SMTP side.
  UnlinkPopBeforeSmtp();
  if (fPopLogonTask) fPopLogonTask->UnlinkPopBeforeSmtp();
  if (fhWnd) DeallocateMessageTarget(fhWnd);
  fhWnd = 0;
}

// Frees both ends from earlier partners first, which keeps links one to one. If A serves S and B
// now links to S, A loses its pointer before S points to B. A null task just unlinks.
void TBaseConnectionCentreMailTask::LinkPopBeforeSmtp(TBaseConnectionCentreMailTask *SmtpTask) {
  UnlinkPopBeforeSmtp();
  if (!SmtpTask) return;
  if (SmtpTask->fPopLogonTask) SmtpTask->fPopLogonTask->UnlinkPopBeforeSmtp();
  AuthPopBeforeSMTPTask = SmtpTask;
  SmtpTask->fPopLogonTask = this;
}

void TBaseConnectionCentreMailTask::UnlinkPopBeforeSmtp() {
  if (AuthPopBeforeSMTPTask) AuthPopBeforeSMTPTask->fPopLogonTask = nullptr;
  AuthPopBeforeSMTPTask = nullptr;
}

HWND TBaseConnectionCentreMailTask::NeedWindow() {
  // A kept handle that no longer names a message target is replaced by a new one.
  if (fhWnd && IsMessageTarget(fhWnd)) return fhWnd;
  fhWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    LRESULT Result = 0;
    // Result reaches the sender only when HandleTaskMessage returns false. The token and biometric
    // cases return false for that reason, so their 1 or 0 gets through.
    if (HandleTaskMessage(M, Result)) return 0;
    return Result;
  });
  return fhWnd;
}

bool TBaseConnectionCentreMailTask::AlwaysAskPwd() {
  return FUser && TAccountSettings(*FUser).Get_AskReceivePassword();
}

std::u16string TBaseConnectionCentreMailTask::GetDefPassword() {
  return FUser ? TAccountSettings(*FUser).GetReceivePassword() : std::u16string();
}

// Start and the clock count in days, hence the factor 86400. The small addend stops rounding from
// losing a second: 4.9999999 becomes 5, not 4. A clock that was set back gives 0.
std::int64_t TBaseConnectionCentreMailTask::SecondsSinceStart() {
  if (Start == 0) return 0;
  double Days = MailTaskClock()() - Start;
  if (Days <= 0) return 0;
  return static_cast<std::int64_t>(std::floor(Days * 86400.0 + 1e-6));
}

bool TBaseConnectionCentreMailTask::Changed() {
  if (fChanged) return true;
  // From one second after the start this stays true, so the elapsed time keeps being redrawn even
  // without new reports.
  return Start != 0 && SecondsSinceStart() >= 1;
}

bool TBaseConnectionCentreMailTask::GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize,
                                                std::int64_t &aTotalXfer, std::int64_t &aCurXfer) {
  // With no known total the arguments are left untouched.
  if (!RFlags.Has(ptfTotalSize) || R.TotalSize <= 0) return false;
  aTotalSize = R.TotalSize;
  aTotalXfer = Clip(R.TotalRcv, R.TotalSize);
  aCurSize = R.CurSize;
  aCurXfer = Clip(R.CurRcv, R.CurSize);
  return true;
}

void TBaseConnectionCentreMailTask::GetStatusW(std::u16string &aServerW, std::u16string &aStatusW,
                                               std::u16string &aMsgW, std::u16string &aXFerW,
                                               std::u16string &aTimeW) {
  fChanged = false;
  aServerW = fServerW;
  aStatusW = RFlags.Has(ptfStatus) ? fStatusW : std::u16string();
  aMsgW.clear();
  aXFerW.clear();
  aTimeW.clear();
  // Each text has its own try block: a format that fails empties and logs that text alone, and the
  // others still appear.
  try {
    if (Start != 0) {
      if (RFlags.Has(ptfEstimate))
        aTimeW = FormatW(GetLngString(1257), {FormatHMS(SecondsSinceStart()), FormatHMS(R.Estimate)});
      else
        aTimeW = FormatW(GetLngString(1256), {FormatHMS(SecondsSinceStart())});
    }
  } catch (const std::exception &E) {
    aTimeW.clear();
    WriteExLog(u"POP", u"3", &E);
  }
  try {
    if (RFlags.Has(ptfTotalMsgs)) {
      // Message 3 of 10 gives "[ 3 / 10 ]"; before the first message it is "[Total: 10]".
      if (RFlags.Has(ptfCurMsg) && R.CurMsg > 0)
        aMsgW = FormatW(u"[ %d / %d ]", {static_cast<long long>(R.CurMsg), static_cast<long long>(R.TotalMsgs)});
      else
        aMsgW = FormatW(u"[Total: %d]", {static_cast<long long>(R.TotalMsgs)});
    }
  } catch (const std::exception &E) {
    aMsgW.clear();
    WriteExLog(u"POP", u"4", &E);
  }
  try {
    if (RFlags.Has(ptfTotalSize)) {
      if (RFlags.Has(ptfTotalRcv)) {
        aXFerW = FormatW(u"[ %s bytes / %s bytes ]",
                         {FormatByteSize(Clip(R.TotalRcv, R.TotalSize)), FormatByteSize(R.TotalSize)});
        if (RFlags.Has(ptfCPS)) aXFerW = FormatW(u"%s [%d CPS]", {aXFerW, static_cast<long long>(R.CPS)});
      } else {
        aXFerW = FormatW(u"[ Expected volume: %s bytes ]", {FormatByteSize(R.TotalSize)});
      }
    }
  } catch (const std::exception &E) {
    aXFerW.clear();
    WriteExLog(u"POP", u"5", &E);
  }
}

std::u16string TBaseConnectionCentreMailTask::GetParamW(std::int32_t Idx) {
  switch (Idx) {
    case 0: return fCaptionW;
    case 1:
      // A finished task shows 100% whatever was counted.
      if (fState == mtsFinished) return u"100%";
      // Integer division rounds down, so 999 of 1000 bytes is 99%.
      if (RFlags.Has(ptfTotalSize) && RFlags.Has(ptfTotalRcv) && R.TotalSize > 0)
        return FormatW(u"%d%%", {static_cast<long long>(Clip(R.TotalRcv, R.TotalSize) * 100 / R.TotalSize)});
      return u"0%";
    case 2: {
      if (fState == mtsWait || fState == mtsFinished) return {};
      std::u16string S = RFlags.Has(ptfCurMsg) ? FormatW(u"%d", {static_cast<long long>(R.CurMsg)}) : u"0";
      S += u"/";
      S += RFlags.Has(ptfTotalMsgs) ? FormatW(u"%d", {static_cast<long long>(R.TotalMsgs)}) : u"?";
      return S;
    }
    case 3: return RFlags.Has(ptfEstimate) ? FormatHMS(R.Estimate) : std::u16string();
    case 4: return Start != 0 ? FormatHMS(SecondsSinceStart()) : std::u16string();
    case 5:
      if (!RFlags.Has(ptfTotalSize)) return {};
      if (RFlags.Has(ptfTotalRcv))
        return FormatW(u"%s/%s", {FormatByteSize(Clip(R.TotalRcv, R.TotalSize)), FormatByteSize(R.TotalSize)});
      return FormatW(u"0/%s", {FormatByteSize(R.TotalSize)});
    // In units of 1024 bytes: 1536 bytes per second is shown as 1.5 with two decimals.
    case 6: return RFlags.Has(ptfCPS) ? FormatW(u"%.2n", {static_cast<double>(R.CPS) / 1024.0}) : std::u16string();
    case 7: return RasEntryNameW;
    default: return {};
  }
}

void TBaseConnectionCentreMailTask::TakeTaskInfo(TPOPTaskInfo &Info) {
  // Flags only accumulate, and the loop copies just the fields flagged in this message. A report
  // carrying only ptfTotalRcv therefore leaves an earlier TotalSize valid. ptfStatus lies outside
  // the loop because it marks a text, not a number.
  RFlags = TPOPTaskInfoFlags::FromBits(static_cast<std::uint16_t>(RFlags.Bits() | Info.Flags.Bits()));
  for (int K = ptfTotalMsgs; K <= ptfEstimate; ++K)
    if (Info.Flags.Has(static_cast<TPOPTaskInfoFlag>(K))) R.Field(K) = Info.R.Field(K);
  fChanged = true;
  if (Info.Flags.Has(ptfStatus)) fStatusW = Info.StatusW;
}

void TBaseConnectionCentreMailTask::AskPassword(TPOPSentString &Req) {
  TAccountLoginRequest L;
  L.Caption = fCaptionW;
  L.Owner = OwnerForm;
  L.AlwaysAsk = AlwaysAskPwd();
  if (!L.AlwaysAsk) {
    // Must come before the default password is filled in: the box starts ticked only if the task
    // already held a password.
    L.Keep = !LogPassword.empty();
    if (LogPassword.empty()) LogPassword = GetDefPassword();
  }
  L.User = LogUser;
  L.Password = LogPassword;
  if (AskAccountLogin(FUser, L)) {
    LogUser = L.User;
    {
      std::lock_guard<TPellamCriticalSection> Lock(SessionStatusLock());
      LogPassword = L.Password;
      Req.S = L.Password;
      Req.S2 = LogUser;
    }
    StorePassword = L.Keep;
  } else {
    // Without a password the session cannot log on (nobody answered, or no
    // window exists to ask): the account's log says why it ends.
    PostLogEvent(FUser, this, 1, LogArgStr(9, u"The logon needs a password, and none was given"), 70,
                 IsForMailSend() ? 2 : 3);
    AbortSession();
  }
  WipeSecret(L.Password);
  // Set last and on both paths: the answer has to be complete before the waiting session thread
  // goes on, and a refusal must wake it too.
  Req.E.SetEvent();
}

// Returns 1 once the token has written the digest to PDigest. A failure is logged under the task,
// account and category named in the request.
LRESULT TBaseConnectionCentreMailTask::TokenDigest(TIkeyAuthRec &Req) {
  if (!Req.PDigest) return 0;
  TAbstractTokenAPI &Api = GetTokenAPI();
  const HWND Owner = 0;
  if (Api.AuthHmac(Owner, Req.AccountName, Req.PDigest, Req.ChallengeString, Req.Action, Req.TokenSerNum)) return 1;
  PostLogEvent(Req.FUser, Req.FTask, 1, LogArgStr(9, u"Hardware CRAM-MD5 digest failed"), 70, Req.LogCategory);
  return 0;
}

LRESULT TBaseConnectionCentreMailTask::BioCapture(TBioAuthRec &Req) {
  bool Expected = false;
  if (!gBioCaptureRunning.compare_exchange_strong(Expected, true)) return 0;
  // Clears the running flag on every way out, exceptions included. It is declared after the
  // exchange has succeeded, so a refused request cannot clear the flag of the capture in progress.
  struct TRelease {
    ~TRelease() { gBioCaptureRunning = false; }
  } Release;
  TBioApi *Api = LoadBioLibrary();
  if (!Api) return 0;
  // The reader name is logged once per process, before the capture, so a failed first attempt
  // leaves an entry as well.
  if (!gBioFirstAttemptLogged.exchange(true)) {
    std::u16string Reader(Req.Reader.begin(), Req.Reader.end());
    PostLogEvent(Req.FUser, Req.FTask, 4, LogArgStr(9, Reader), 100, Req.LogCategory);
  }
  std::string Record;
  if (!BioCaptureRecord(*Api, Req.Reader, Req.Reader.empty(), 0, Record) || Record.empty()) return 0;
  const std::string Enc = Base64Coder().EncodeStr(Record);
  std::string Lines;
  // Line breaks go between lines, not after the last: 1000 characters become lines of 498, 498 and
  // 4 with two breaks.
  for (std::size_t I = 0; I < Enc.size(); I += kBirLineLength) {
    if (I) Lines += "\r\n";
    Lines += Enc.substr(I, kBirLineLength);
  }
  Req.EncodedBir = std::move(Lines);
  // Length of the raw record, not of its base64 text.
  Req.birlen = static_cast<std::int32_t>(Record.size());
  return 1;
}

bool TBaseConnectionCentreMailTask::HandleTaskMessage(TWindowMessage &Msg, LRESULT &Result) {
  switch (Msg.Msg) {
    case WM_POP_TASK_INFO:
      if (auto *I = dynamic_cast<TPOPTaskInfo *>(Msg.Object.get())) TakeTaskInfo(*I);
      // Drops only the message's hold on the object. An object of an unexpected type is discarded
      // without effect, yet the message still counts as handled.
      Msg.Object.reset();
      Result = 0;
      return true;
    case WM_POP_ASK_PASSWORD:
      if (auto *S = dynamic_cast<TSharedRequest<TPOPSentString> *>(Msg.Object.get()); S && S->Request)
        AskPassword(*S->Request);
      Msg.Object.reset();
      Result = 0;
      return true;
    case WM_POP_TOKEN_DIGEST: {
      auto *Rec = dynamic_cast<TSharedRequest<TIkeyAuthRec> *>(Msg.Object.get());
      Result = Rec && Rec->Request ? TokenDigest(*Rec->Request) : 0;
      Msg.Object.reset();
      return false;
    }
    case WM_POP_BIO_CAPTURE: {
      auto *Rec = dynamic_cast<TSharedRequest<TBioAuthRec> *>(Msg.Object.get());
      Result = Rec && Rec->Request ? BioCapture(*Rec->Request) : 0;
      Msg.Object.reset();
      return false;
    }
    default:
      Result = 0;
      return false;
  }
}
