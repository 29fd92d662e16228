#include "model/model_services.h"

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
TPluginModelServices &PluginModelServices() {
  static TPluginModelServices S;
  return S;
}
TModelOrganizerServices &ModelOrganizerServices() {
  static TModelOrganizerServices S;
  return S;
}
