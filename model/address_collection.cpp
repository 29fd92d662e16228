/*
 * Supplies the shared hook table, whose hooks do nothing until replaced.
 */
#include "model/address_collection.h"

#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TAddressCollectionHooks, AddressCollectionHooks)
