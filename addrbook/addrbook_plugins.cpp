/*
 * Defines the table of plug-in object makers that AddrBookPluginServices() returns.
 */
#include "addrbook/addrbook_plugins.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TAddrBookPluginServices, AddrBookPluginServices)
