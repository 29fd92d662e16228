/*
 * Creates the MAPI check and send tasks for the handler's own user, and registers the class under
 * uptExchange so that accounts of that type get it.
 */
#include "connectors/mapi/mapi_account_kind.h"

#include "connectors/mapi/mapi_send.h"
#include "connectors/mapi/mapi_task.h"

std::unique_ptr<TMailConnectionCentreTask> TMapiAccountKind::CreateCheckTask() {
  return TMapiConnectionCentreTask::CreateMapiTask(fUser);
}

TMailConnectionCentreTask *TMapiAccountKind::CreateSendTask(const std::vector<std::int32_t> &Queue) {
  return CreateMapiSendTask(fUser, Queue);
}

void RegisterMapiAccountKind() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TMapiAccountKind>(uptExchange)); }
