// The start-up steps of the EWS accounts: "InitEwsMailFolders" readies the
// loader (the program is not shutting down) and fills the hooks that make an
// EWS account's Connection Centre task; "FinalizeEwsMailFolders" runs twice,
// first (before the application object goes) setting the shutting-down flag
// that stops callbacks and jobs, last unloading the library after its
// Shutdown.

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_library.h"
#include "foundation/startup_mgr.h"
#include "model/model_services.h"
#include "net/tasks/mail_checker_hooks.h"

namespace ews {
namespace {

std::unique_ptr<TMailConnectionCentreTask> NewLoadTask(TUser *U) {
  return std::make_unique<TEwsConnectionCentreTask>(U);
}

void InitEwsMailFolders() {
  SetEwsShuttingDown(false);
  InstallEwsHooks();
}

void BeginEwsShutdown() { SetEwsShuttingDown(true); }

void FinalizeEwsMailFolders() {
  SetEwsShuttingDown(true);
  UnloadEwsLibrary();
}

TStartupRegistration gInit{InitEwsMailFolders, slmAppCreated, 255, u"InitEwsMailFolders"};
TStartupRegistration gBeforeDestroy{BeginEwsShutdown, slmBeforeAppDestroy, 15000, u"FinalizeEwsMailFolders"};
TStartupRegistration gShutdown{FinalizeEwsMailFolders, slmShutdown, 20061, u"FinalizeEwsMailFolders"};

}  // namespace

void InstallEwsHooks() {
  MailCheckerHooks().CreateEwsMailTask = NewLoadTask;
  OnlineTaskServices().CreateEwsConnectionTask = NewLoadTask;
}

}  // namespace ews
