/*
 * Makes the load and send tasks and the folder objects for the EWS account in fUser, and registers
 * that factory class under uptEws.
 */
#include "connectors/ews/ews_account_kind.h"

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_mail_folder.h"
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

std::unique_ptr<TMailFolder> TEwsAccountKind::NewFolderOfKind() const {
  auto F = std::make_unique<TEwsMailFolder>();
  // Called by hand because make_unique runs just the C++ constructor; the folder is handed out
  // after this second step.
  F->AfterConstruction();
  return F;
}

void RegisterEwsAccountKind() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TEwsAccountKind>(uptEws)); }

}  // namespace ews
