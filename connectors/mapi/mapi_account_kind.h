#pragma once
// The account kind of Exchange accounts over Extended MAPI: a check runs the
// connection task over the account's Exchange folders, and the Outbox goes
// out through a task that submits each message to the Exchange Outbox.

#include <cstdint>
#include <memory>
#include <vector>

#include "net/tasks/mail_checkers.h"

class TMapiAccountKind : public TUserXChangeMailChecker {
public:
  using TUserXChangeMailChecker::TUserXChangeMailChecker;
  // The connection task that downloads the account's Exchange folders.
  std::unique_ptr<TMailConnectionCentreTask> CreateCheckTask() override;
  // The sending task over these Outbox positions; none for an empty queue.
  TMailConnectionCentreTask *CreateSendTask(const std::vector<std::int32_t> &Queue) override;
};

// Registers TMapiAccountKind as the class of Exchange accounts (start-up).
void RegisterMapiAccountKind();
