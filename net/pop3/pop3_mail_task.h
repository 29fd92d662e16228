#pragma once
// The POP3 Connection Centre tasks: TPOPMailTask runs one POP3 session for
// an account (it decides whether it may run beside the other tasks, starts
// the session thread, and writes the summary when the session ends);
// TPOPMailURLTask opens the one message a mail URL names.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/pop3/pop3_session.h"
#include "net/tasks/base_cc_mail_task.h"

class TPOPMailTask : public TBaseConnectionCentreMailTask {
public:
  // aDispatch: below 0 no server message manager, 0 when needed, above 0
  // always; AAuthorizeOnly: log on only (POP before SMTP).
  TPOPMailTask(TUser *AUser, std::int32_t aDispatch, bool ADispatchNew, bool AAuthorizeOnly, bool aNeedSound);
  ~TPOPMailTask() override;
  const char *ClassName() const override { return "TPOPMailTask"; }

  void Execute() override;
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                     TMailConnectionCentreTask *&CT) override;
  bool HandleTaskMessage(TWindowMessage &Msg, LRESULT &Result) override;
  void AbortSession() override;
  // The mail URL of the message to open; empty here.
  virtual std::u16string GetURL() { return {}; }
  // fCaptionW and fServerW from the account and the task's kind.
  void SetCaption();

  std::unique_ptr<TPopThread> T;
  HWND Dispatcher = 0;
  bool NeedSound = false;
  bool DispatchNew = false;
  bool AuthorizeOnly = false;
  std::int32_t Dispatch = 0;
  std::atomic<std::int32_t> MsgStoredSuccessfully{0};
  std::atomic<std::int32_t> MsgDeletedBeforeFiltering{0};

private:
  void SessionEnded();
  // Opens the server message manager over the session's list (message 3015).
  void OpenDispatcher(const std::shared_ptr<TPopDispatchEvent> &Ev);
};

class TPOPMailURLTask : public TPOPMailTask {
public:
  TPOPMailURLTask(TUser *AUser, std::int32_t aDispatch, const std::u16string &AURL);
  const char *ClassName() const override { return "TPOPMailURLTask"; }
  std::u16string GetURL() override { return fURL; }
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                     TMailConnectionCentreTask *&CT) override;
  std::u16string fURL;
};

// Fills the mail checkers' hooks that make these tasks (done at start-up).
void InstallPop3TaskHooks();
