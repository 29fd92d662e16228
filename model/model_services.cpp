#include "model/model_services.h"

#include "foundation/hook_tables.h"

#include <atomic>

// Each table is made on first use, so that units filling it from their own
// initialisation never meet an unbuilt object.
std::vector<TProtocolHandlerClass> &ProtocolHandlerClasses() {
  static std::vector<TProtocolHandlerClass> T;
  return T;
}
void RegisterProtocolHandlerClass(TProtocolHandlerClass C) {
  for (TProtocolHandlerClass &E : ProtocolHandlerClasses())
    if (E.ProtocolID == C.ProtocolID) {
      E = std::move(C);
      return;
    }
  ProtocolHandlerClasses().push_back(std::move(C));
}
PL_HOOK_TABLE(TNetworkTaskServices, NetworkTaskServices)
PL_HOOK_TABLE(TMainWindowServices, MainWindowServices)
std::uintptr_t NewMainThreadTicket() {
  static std::atomic<std::uintptr_t> next{1};
  return next.fetch_add(1);
}
PL_HOOK_TABLE(TPluginModelServices, PluginModelServices)
PL_HOOK_TABLE(TModelOrganizerServices, ModelOrganizerServices)
