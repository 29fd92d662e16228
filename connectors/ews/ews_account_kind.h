#pragma once
// The account kind of EWS accounts: a check and the account's online
// session both run the load task over the bridge, the Outbox goes out
// through the bridge's sending task, and a folder of the account is deleted
// on the server before it leaves the tree (TEwsMailFolder::DoServerDelete).

#include <cstdint>
#include <memory>
#include <vector>

#include "net/tasks/mail_checkers.h"

namespace ews {

class TEwsAccountKind : public TUserEwsMailChecker {
public:
  using TUserEwsMailChecker::TUserEwsMailChecker;
  // The load task that brings the account's folders and messages.
  std::unique_ptr<TMailConnectionCentreTask> CreateCheckTask() override;
  // The account's online task: the load task as well.
  std::unique_ptr<TMailConnectionCentreTask> CreateOnlineTask() override;
  // The sending task over these Outbox positions (an empty queue sends the whole Outbox).
  TMailConnectionCentreTask *CreateSendTask(const std::vector<std::int32_t> &Queue) override;
  // The account's folders are TEwsMailFolder.
  std::unique_ptr<TMailFolder> NewFolderOfKind() const override;
};

// Registers TEwsAccountKind as the class of EWS accounts (start-up).
void RegisterEwsAccountKind();

}  // namespace ews
