/*
 * Defines the accessors through which start-up code reaches the hook tables of higher subsystems,
 * and the one for the network start flags.
 */
#include "foundation/neighbour_services.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TConfigServices, ConfigServices)
PL_HOOK_TABLE(TModelServices, ModelServices)
PL_HOOK_TABLE(TSelfTestServices, SelfTestServices)
TNetworkStartFlags &NetworkStartFlags() {
  // Built on the first call with the flags all false; callers share this object through the
  // reference.
  static TNetworkStartFlags flags;
  return flags;
}
PL_HOOK_TABLE(TNetworkServices, NetworkServices)
PL_HOOK_TABLE(TInterfaceServices, InterfaceServices)
PL_HOOK_TABLE(TAddressBookServices, AddressBookServices)
PL_HOOK_TABLE(TPluginServices, PluginServices)
PL_HOOK_TABLE(TBackupServices, BackupServices)
PL_HOOK_TABLE(TFoundationServices, FoundationServices)
PL_HOOK_TABLE(TMainWindowHooks, MainWindowHooks)
PL_HOOK_TABLE(TCmdLineServices, CmdLineServices)
