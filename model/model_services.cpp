#include "model/model_services.h"

#include <atomic>

// Each table is made on first use, so that units filling it from their own
// initialisation never meet an unbuilt object.
std::vector<TProtocolHandlerClass> &ProtocolHandlerClasses() {
  static std::vector<TProtocolHandlerClass> T;
  return T;
}
TNetworkTaskServices &NetworkTaskServices() {
  static TNetworkTaskServices S;
  return S;
}
TOnlineTaskServices &OnlineTaskServices() {
  static TOnlineTaskServices S;
  return S;
}
TMainWindowServices &MainWindowServices() {
  static TMainWindowServices S;
  return S;
}
std::uintptr_t NewMainThreadTicket() {
  static std::atomic<std::uintptr_t> next{1};
  return next.fetch_add(1);
}
TPluginModelServices &PluginModelServices() {
  static TPluginModelServices S;
  return S;
}
TModelOrganizerServices &ModelOrganizerServices() {
  static TModelOrganizerServices S;
  return S;
}
