#include "connectors/ews/ews_account_kind.h"

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_send.h"

namespace ews {

std::unique_ptr<TMailConnectionCentreTask> TEwsAccountKind::CreateCheckTask() {
  return std::make_unique<TEwsConnectionCentreTask>(fUser);
}

std::unique_ptr<TMailConnectionCentreTask> TEwsAccountKind::CreateOnlineTask() {
  return std::make_unique<TEwsConnectionCentreTask>(fUser);
}

TMailConnectionCentreTask *TEwsAccountKind::CreateSendTask(const std::vector<std::int32_t> &Queue) {
  return CreateEwsSendTask(fUser, Queue);
}

void RegisterEwsAccountKind() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TEwsAccountKind>(uptEws)); }

}  // namespace ews
