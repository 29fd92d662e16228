#pragma once
// TSMTPConnectionCentreTask: the sending of an account's Outbox messages as
// one Connection Centre task. It locks the messages it is given, waits until
// no other sending of the same messages runs (and, with "POP before SMTP",
// until a POP3 logon happened), runs the SMTP session thread, counts what
// was sent and, at the end, writes the closing log entries, shows a message
// editor that asked for the sending again and tells the requesting window
// of an error.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "net/tasks/base_cc_mail_task.h"

class TSendThread;
class TUser;

// Window messages of the task beyond the session's.
constexpr std::uint32_t kMsgSmtpProbe = 3009;       // answered with 1122 once the window works
constexpr LRESULT kSmtpProbeAnswer = 1122;
constexpr std::uint32_t kMsgSmtpSentToForm = 3071;  // to the requesting window: account, base index
constexpr std::uint32_t kMsgSmtpFormError = 3012;   // to the requesting window: a TSmtpErrorMessage

// An error of a sending, posted to the window that asked for it.
class TSmtpErrorMessage : public TObject {
public:
  TSmtpErrorMessage(std::int32_t ABaseIndex, TUser *AUser, std::u16string AErrorText)
      : BaseIndex(ABaseIndex), FUser(AUser), ErrorText(std::move(AErrorText)) {}
  std::int32_t BaseIndex;
  TUser *FUser;
  std::u16string ErrorText;
};

class TSMTPConnectionCentreTask : public TBaseConnectionCentreMailTask {
public:
  // Takes the messages to send (message-base index, base UID, server UID of
  // each, in sending order): those already locked by another sending are
  // left out, the others locked. AForm is the window that asked: a message
  // editor is kept as the form, any other only by its window handle.
  TSMTPConnectionCentreTask(TUser *AUser, std::vector<std::int32_t> ABaseIdxs, std::vector<std::uint32_t> ABaseUIDs,
                            std::vector<std::uint32_t> AServerUIDs, TObject *AForm, HWND AFormWindow = 0);
  // Unlocks every message still locked and ends a running thread.
  ~TSMTPConnectionCentreTask() override;
  const char *ClassName() const override { return "TSMTPConnectionCentreTask"; }

  std::int32_t IconIndex() override { return 1; }
  void Execute() override;
  bool IsForMailRece() override { return false; }
  bool IsForMailSend() override { return true; }
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                     TMailConnectionCentreTask *&CT) override;
  bool HandleTaskMessage(TWindowMessage &Msg, LRESULT &Result) override;
  void AbortSession() override;

  // The thread, when one runs (tests).
  TSendThread *Thread() const { return T.get(); }

  bool SkipFinalMessage = false;
  bool SocketWasConnected = false;
  std::vector<std::int32_t> BaseIdxs;
  std::vector<std::uint32_t> BaseUIDs, ServerUIDs;
  std::vector<std::int32_t> xQueue;  // the base indexes this task locked
  std::int32_t SentMessages = 0;
  std::u16string ErrorStrW;
  bool EditorsClosed = false;
  HWND WHandle = 0;
  std::int32_t FirstBaseIdx = -1;

private:
  void ThreadFinished();
  // The wait for the POP3 logon of POP before SMTP starts with the first
  // call; true once it lasted a few minutes, and the task ended in error.
  bool PopLogonOverdue();
  double fPopWaitSince = 0;  // TDateTime of the first wait
  std::unique_ptr<TSendThread> T;
  TPellamEvent StopEvent{true, false};
  std::int64_t fTotalReported = 0;
};

// The log arguments that describe a message, head first: its senders (kind
// 2), recipients (13), Size (7), date with its UTC offset (16; zero without
// a message) and subject (10), followed by Next.
class TRFCMessage;
class TLogArgument;
std::unique_ptr<TLogArgument> MessageLogArgs(TRFCMessage *Msg, std::int64_t Size, std::unique_ptr<TLogArgument> Next);
