/*
 * Two IMAP tasks, one sending NOOP and one sending IDLE. Start keeps the number of the sent
 * command in LastCmd, and CommandCompleted finishes the task when that number comes back.
 * CmdTaskExitFromIdle asks the thread to leave IDLE through a flag.
 */
#include "imap/imap_idle_tasks.h"

#include "foundation/messages.h"
#include "imap/imap_commands.h"
#include "imap/imap_thread.h"

std::u16string TImapNoopCmdTask::Caption() { return GetLngString(3340); }

void TImapNoopCmdTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  LastCmd = SendCommand(std::make_unique<TImapNoopRfcCommand>());
}

void TImapNoopCmdTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  if (N == LastCmd) ImapCmdTaskFinished();
}

TImapIdleCmdTask::TImapIdleCmdTask() {
  fIgnoredWhenDisconnected = true;
  SetDataStatus(10);
}

std::u16string TImapIdleCmdTask::Caption() { return GetLngString(3358); }

void TImapIdleCmdTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  LastCmd = SendCommand(std::make_unique<TImapIdleRfcCommand>());
}

std::unique_ptr<TImapRfcCommand> TImapIdleCmdTask::GetContinuationCmd(const std::string &) {
  GotContinuationCmd = true;
  return nullptr;
}

void TImapIdleCmdTask::CmdTaskExitFromIdle() {
  // exchange returns the old value, so only the first call gets past this line.
  if (Exited.exchange(1) != 0) return;
  if (fThread) fThread->ThreadExitFromIdle = 1;
}

void TImapIdleCmdTask::ProcessResponse(TImapStdResponse AResponse, TImapTokenList &) {
  // BYE announces that the server is closing the connection, so the login no longer holds.
  if (AResponse == isrBye && fThread) {
    fThread->SetAuthenticated(false);
    fThread->GotIdleBye = true;
  }
}

void TImapIdleCmdTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  if (N == LastCmd) ImapCmdTaskFinished();
}
