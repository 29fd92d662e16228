#include "foundation/neighbour_services.h"

TConfigServices &ConfigServices() {
  static TConfigServices services;
  return services;
}
TModelServices &ModelServices() {
  static TModelServices services;
  return services;
}
TSelfTestServices &SelfTestServices() {
  static TSelfTestServices services;
  return services;
}
TNetworkStartFlags &NetworkStartFlags() {
  static TNetworkStartFlags flags;
  return flags;
}
TNetworkServices &NetworkServices() {
  static TNetworkServices services;
  return services;
}
TInterfaceServices &InterfaceServices() {
  static TInterfaceServices services;
  return services;
}
TAddressBookServices &AddressBookServices() {
  static TAddressBookServices services;
  return services;
}
TPluginServices &PluginServices() {
  static TPluginServices services;
  return services;
}
TBackupServices &BackupServices() {
  static TBackupServices services;
  return services;
}
TFoundationServices &FoundationServices() {
  static TFoundationServices services;
  return services;
}
TMainWindowHooks &MainWindowHooks() {
  static TMainWindowHooks hooks;
  return hooks;
}
TCmdLineServices &CmdLineServices() {
  static TCmdLineServices services;
  return services;
}
