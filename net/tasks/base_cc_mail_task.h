#pragma once
// The common base of the POP3 and SMTP Connection Centre tasks: a hidden
// window to which the session thread reports, the progress record and status
// texts the Connection Centre shows, the answers to the thread's requests for
// a password, a key-token digest or a biometric record, and the login the
// session uses. Also the records that travel from a session thread to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/enum_set.h"
#include "foundation/locks.h"
#include "model/mail_tasks.h"
#include "platform/message_loop.h"

// Messages of the task window.
inline constexpr std::uint32_t WM_POP_DISPATCHER_RESULT = 3001;  // results for the server message manager
inline constexpr std::uint32_t WM_POP_TASK_INFO = 3003;          // a TPOPTaskInfo
inline constexpr std::uint32_t WM_POP_SESSION_ENDED = 3004;      // LParam: messages received
inline constexpr std::uint32_t WM_POP_FOLDERS_GOT_MAIL = 3005;   // the folders that got mail
inline constexpr std::uint32_t WM_POP_ASK_PASSWORD = 3010;       // a TPOPSentString
inline constexpr std::uint32_t WM_POP_OPEN_DISPATCHER = 3015;    // a TPopDispatchEvent (sent)
inline constexpr std::uint32_t WM_POP_DISPATCHER_CLOSED = 3016;
inline constexpr std::uint32_t WM_POP_DISPATCHER_GONE = 3017;
inline constexpr std::uint32_t WM_POP_RETRIEVE_ENDED = 3103;
inline constexpr std::uint32_t WM_POP_TOKEN_DIGEST = 3105;       // a TIkeyAuthRec (sent)
inline constexpr std::uint32_t WM_POP_SESSION_RUNS = 3108;       // answers 111 while a session runs
inline constexpr std::uint32_t WM_POP_LOGIN_OUTCOME = 3109;      // LParam 0: logged on
inline constexpr std::uint32_t WM_POP_BIO_CAPTURE = 3123;        // a TBioAuthRec (sent)

enum TPOPTaskInfoFlag : int {
  ptfTotalMsgs, ptfTotalSize, ptfTotalRcv, ptfCurMsg, ptfCurSize, ptfCurRcv, ptfCPS, ptfEstimate, ptfStatus
};
using TPOPTaskInfoFlags = TEnumSet<TPOPTaskInfoFlag, std::uint16_t>;

// The progress of a session; flag k of TPOPTaskInfoFlags (0 to 7) marks field k valid.
struct TPOPTaskInfoRecord {
  std::int64_t TotalMsgs = 0;  // messages to receive
  std::int64_t TotalSize = 0;  // bytes to receive
  std::int64_t TotalRcv = 0;   // bytes received
  std::int64_t CurMsg = 0;     // number of the current message, from 1
  std::int64_t CurSize = 0;
  std::int64_t CurRcv = 0;
  std::int64_t CPS = 0;        // bytes per second
  std::int64_t Estimate = 0;   // seconds left
  std::int64_t RR = 0;         // not used
  // Field k (0 to 7) in the order above.
  std::int64_t &Field(int K);
};

// Progress, totals or a status text from a session thread (message 3003).
class TPOPTaskInfo : public TObject {
public:
  static std::unique_ptr<TPOPTaskInfo> CreateW(TPOPTaskInfoFlags AFlags, const std::u16string &aStatusW = {});
  TPOPTaskInfoFlags Flags;
  TPOPTaskInfoRecord R;
  std::u16string StatusW;
};

// The password request (message 3010): the window fills S (password) and S2
// (user), or leaves S empty when the user cancelled, and sets E.
class TPOPSentString : public TObject {
public:
  explicit TPOPSentString(const std::u16string &A) : S(A) {}
  TPellamEvent E{false, false};
  std::u16string S, S2;
};

// A CRAM-MD5 digest computed with the key token (message 3105).
class TIkeyAuthRec : public TObject {
public:
  std::int32_t Action = 1;  // 1: answer a CRAM-MD5 challenge
  std::string AccountName, TokenSerNum, ChallengeString;
  std::uint8_t *PDigest = nullptr;  // 16 bytes the window fills
  TMailConnectionCentreTask *FTask = nullptr;
  TUser *FUser = nullptr;
  std::int32_t LogCategory = 0;
};

// A biometric record captured for an X-BIO logon (message 3123).
class TBioAuthRec : public TObject {
public:
  std::int32_t LoginAttempt = 0;
  std::string Reader;
  std::string EncodedBir;  // base64 in lines of at most 498 characters, filled by the window
  TMailConnectionCentreTask *FTask = nullptr;
  TUser *FUser = nullptr;
  std::int32_t LogCategory = 0;
  std::int32_t birlen = 0;  // length of the record in bytes
};

// The object that carries a request the session thread keeps a share of, so
// that neither side frees it while the other still uses it (messages 3010,
// 3105 and 3123 travel as one of these).
template <class T> class TSharedRequest : public TObject {
public:
  explicit TSharedRequest(std::shared_ptr<T> P) : Request(std::move(P)) {}
  std::shared_ptr<T> Request;
};

// The ID-and-password dialog the task shows for a password request.
struct TMailLoginPrompt {
  std::u16string Caption;
  std::u16string UserLabel;  // "&Username:"
  bool ShowCheckBox = true;
  std::u16string CheckBoxText;
  bool Checked = false;
  std::u16string User, Password;
  TObject *Owner = nullptr;
};
struct TMailTaskPromptHooks {
  // True on OK with the fields as typed; a run without windows cancels. Main thread.
  std::function<bool(TMailLoginPrompt &)> AskLogin = [](TMailLoginPrompt &) { return false; };
  // Runs Work on the main thread from another one: with Wait, true once it
  // ran there (the wait is bounded; Work may still run later); without, true
  // once it is on its way. False when no main thread takes work.
  std::function<bool(std::function<void()> Work, bool Wait)> OnMainThread = [](std::function<void()>, bool) {
    return false;
  };
};
TMailTaskPromptHooks &MailTaskPromptHooks();

// The login data request of an account's mail task.
struct TAccountLoginRequest {
  std::u16string Caption;
  std::u16string User, Password;  // shown in the prompt; as typed after OK
  // The account asks at every session: no "Update Account's data".
  bool AlwaysAsk = false;
  // In: whether "Update Account's data" starts ticked; out: it was, and the
  // answers went into the account's settings.
  bool Keep = false;
  TObject *Owner = nullptr;
};
// Asks the user name and password (from any thread: a worker waits for the
// prompt on the main thread). With "Update Account's data" a corrected name
// and the password are stored in the account's encrypted settings, on the
// main thread, as a password no logon has accepted yet. False when the
// prompt was cancelled, gave no password, or could not be shown.
bool AskAccountLogin(TUser *U, TAccountLoginRequest &R);
// A logon of the account was accepted: a stored password that waited for
// one is confirmed (a refused logon no longer asks it again). Any thread; from
// a worker the change is made on the main thread afterwards.
void ConfirmAccountPassword(TUser *U);

// "%2.2d:%2.2d:%2.2d" of hours, minutes and seconds.
std::u16string FormatHMS(std::int64_t Seconds);

class TBaseConnectionCentreMailTask : public TMailConnectionCentreTask {
public:
  // The Connection Centre task of the account, without a window yet.
  explicit TBaseConnectionCentreMailTask(TUser *AUser);
  // Releases the window when there is one.
  ~TBaseConnectionCentreMailTask() override;
  const char *ClassName() const override { return "TBaseConnectionCentreMailTask"; }

  // The hidden window, made when there is none (main thread).
  HWND NeedWindow();
  // A message of the task window; true when handled, with its result in Result.
  virtual bool HandleTaskMessage(TWindowMessage &Msg, LRESULT &Result);
  // Ends the running session at once (socket closed, thread terminated).
  virtual void AbortSession() = 0;
  // The account asks for the password at every session.
  virtual bool AlwaysAskPwd();
  // The account's receive password, empty without an account.
  virtual std::u16string GetDefPassword();

  bool Changed() override;
  std::u16string GetParamW(std::int32_t Idx) override;
  bool GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                   std::int64_t &aCurXfer) override;
  void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW, std::u16string &aXFerW,
                  std::u16string &aTimeW) override;

  // The lock under which the password handed to the session is written; the
  // session reads its login fields under the same lock.
  virtual TPellamCriticalSection &SessionStatusLock() { return fOwnStatusLock; }

  // POP before SMTP: a POP3 task that logs on for an SMTP task waiting
  // for that logon. Each side unlinks the other when it goes, so neither
  // is left pointing at a freed task.
  void LinkPopBeforeSmtp(TBaseConnectionCentreMailTask *SmtpTask);
  void UnlinkPopBeforeSmtp();
  // On the POP3 task: the SMTP task waiting for its logon, or nullptr.
  TBaseConnectionCentreMailTask *AuthPopBeforeSMTPTask = nullptr;

  HWND fhWnd = 0;
  TPOPTaskInfoFlags RFlags;
  TPOPTaskInfoRecord R;
  std::u16string LogUser, LogPassword;
  bool StorePassword = false;
  std::u16string fCaptionW;
  std::u16string fServerW;
  std::u16string fStatusW;

protected:
  // Whole seconds since Start (0 when not started).
  std::int64_t SecondsSinceStart();

private:
  void TakeTaskInfo(TPOPTaskInfo &Info);
  void AskPassword(TPOPSentString &Req);
  LRESULT TokenDigest(TIkeyAuthRec &Req);
  LRESULT BioCapture(TBioAuthRec &Req);
  TPellamCriticalSection fOwnStatusLock;
  // On the SMTP task: the POP3 task whose logon it waits for, or nullptr.
  TBaseConnectionCentreMailTask *fPopLogonTask = nullptr;
};
