/*
 * Forwards the default store calls to the program's settings and configuration database.
 */
#include "config/pref_neighbours.h"

#include "config/config_db.h"
#include "config/workplace_settings.h"

// The leading :: picks the free function; without it the method would call itself.
void TPrefStores::StoreGlobalSettings() { ::StoreGlobalSettings(); }

void TPrefStores::CompressConfigStore() {
  if (TConfigDB *db = GetConfigDB()) db->Compress();
}
