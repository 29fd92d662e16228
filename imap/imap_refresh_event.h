#pragma once
// The recurring folder refresh of an IMAP account: due at once after the
// login, then every RecurringSeconds (never again when that is 0); each run
// queues a background STATUS request for every IMAP folder of the account.

#include <cstdint>

#include "imap/imap_account_task.h"

class TImapRefreshFoldersEvent : public TImapRecurringEvent {
public:
  TImapRefreshFoldersEvent(TImapConnectionCentreMailTask &ATask, std::int64_t ARecurringSeconds)
      : RecurringSeconds(ARecurringSeconds), fTask(ATask) {}
  // Never while the account is not logged in.
  std::int64_t GetDue() override;
  void ExecuteEvent() override;

  std::int64_t RecurringSeconds;
  std::int64_t LastExecuteTime = 0, NextExecuteTime = 0;

private:
  TImapConnectionCentreMailTask &fTask;
};
