// The start-up steps of the EWS accounts: "InitEwsMailFolders" readies the
// loader (the program is not shutting down) and registers the class of EWS
// accounts, which makes their Connection Centre tasks; "FinalizeEwsMailFolders" runs twice,
// first (before the application object goes) setting the shutting-down flag
// that stops callbacks and jobs, last unloading the library after its
// Shutdown. The account dialogs' server test goes through the bridge too.

#include <mutex>

#include "connectors/ews/ews_account_kind.h"
#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_flag_actions.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_send.h"
#include "dialogs/ews_probes.h"
#include "foundation/startup_mgr.h"
#include "model/folder_classes.h"
#include "model/model_services.h"

namespace ews {
namespace {

// The account dialogs' server test over the bridge: a facade without an
// account that reports what the library found, or why it failed, and logs
// nothing. The dialog's clear-text choice decides as the account's does.
class TBridgeServerTest : public ::TEwsFacade {
public:
  bool Connect(const std::u16string &Endpoint, int CertCheckFlags, const std::u16string &Password,
               const std::u16string &User, int) override {
    {
      std::lock_guard<std::mutex> G(fLock);
      if (fStopped) return false;
    }
    ews::TEwsFacade F(nullptr);
    F.SetAllowCleartextLogon(fAllowClearText);
    if (!F.Open(Endpoint, User, Password, CertCheckFlags, false)) {
      std::lock_guard<std::mutex> G(fLock);
      fError = F.OpenError();
      return false;
    }
    std::lock_guard<std::mutex> G(fLock);
    fEndpoint = F.Endpoint();
    if (fEndpoint.empty()) fEndpoint = Endpoint;
    fDisplayName = F.DisplayName();
    if (Endpoint.empty()) fReport = F.DebugDiscover();
    return !fStopped;
  }
  void AllowClearTextLogon(bool On) override { fAllowClearText = On; }
  std::u16string Error() const override {
    std::lock_guard<std::mutex> G(fLock);
    return fError;
  }
  // A connect under way is the library's to end; its answer is dropped.
  void Stop() override {
    std::lock_guard<std::mutex> G(fLock);
    fStopped = true;
  }
  std::u16string Endpoint() const override {
    std::lock_guard<std::mutex> G(fLock);
    return fEndpoint;
  }
  std::u16string DisplayName() const override {
    std::lock_guard<std::mutex> G(fLock);
    return fDisplayName;
  }
  std::u16string DiscoverReport() const override {
    std::lock_guard<std::mutex> G(fLock);
    return fReport;
  }

private:
  mutable std::mutex fLock;
  bool fStopped = false;
  bool fAllowClearText = false;
  std::u16string fEndpoint, fDisplayName, fReport, fError;
};

void InitEwsMailFolders() {
  SetEwsShuttingDown(false);
  InstallEwsHooks();
  if (TFolderCreator *C = FolderCreator())
    C->RegisterFldClassByFlags(kEwsFolderFlags, [] { return std::unique_ptr<TMailFolder>(new TEwsMailFolder()); });
  RegisterEwsMsgActions();
}

// The jobs are stopped by now; they get a moment to end before the
// application object goes (they hold no part of it that cannot wait).
void BeginEwsShutdown() {
  SetEwsShuttingDown(true);
  WakeEwsRescans();
  (void)WaitEwsJobs(300);
}

// The library is freed only once no job runs in it; otherwise it stays
// loaded until the process ends. The jobs answer their callbacks neutrally
// by now, so their library calls return soon. A facade freed later finds no
// entry point bound and calls nothing.
void FinalizeEwsMailFolders() {
  SetEwsShuttingDown(true);
  WakeEwsRescans();
  if (WaitEwsJobs(10000)) UnloadEwsLibrary();
}

TStartupRegistration gInit{InitEwsMailFolders, slmAppCreated, 255, u"InitEwsMailFolders"};
TStartupRegistration gBeforeDestroy{BeginEwsShutdown, slmBeforeAppDestroy, 15000, u"FinalizeEwsMailFolders"};
TStartupRegistration gShutdown{FinalizeEwsMailFolders, slmShutdown, 20061, u"FinalizeEwsMailFolders"};

}  // namespace

void InstallEwsHooks() {
  EwsFacadeFactory() = [] { return std::unique_ptr<::TEwsFacade>(std::make_unique<TBridgeServerTest>()); };
  RegisterEwsAccountKind();
}

}  // namespace ews
