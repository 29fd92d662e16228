#pragma once
// The keep-alive tasks a connection starts when it has nothing to do: NOOP
// while a folder is selected on a server without IDLE, and IDLE, which the
// queue treats as a free connection and ends with DONE when it hands the
// connection another task.

#include <atomic>

#include "imap/imap_cmd_tasks.h"

class TImapNoopCmdTask : public TImapCmdTask {
public:
  const char *ClassName() const override { return "TImapNoopCmdTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 1; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
};

class TImapIdleCmdTask : public TImapCmdTask {
public:
  TImapIdleCmdTask();
  const char *ClassName() const override { return "TImapIdleCmdTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 1; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  bool IsIdleCommand() const override { return true; }
  void Start(TImapThread &AThread) override;
  // The server accepted IDLE. DONE itself is sent by the connection once
  // both this "+" and the request to end have come, whichever is later, so
  // that exactly one DONE follows each IDLE.
  std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &AText) override;
  // Asked from the queue thread: sets Exited once and asks the connection to end the IDLE.
  void CmdTaskExitFromIdle() override;
  void ProcessResponse(TImapStdResponse AResponse, TImapTokenList &Tokens) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void SetDoneSent() override { fDoneSent = true; }
  bool DoneSent() const override { return fDoneSent.load(); }

  std::atomic<std::int32_t> Exited{0};
  std::atomic<bool> GotContinuationCmd{false};

private:
  std::atomic<bool> fDoneSent{false};
};
