// The model's start-up and shutdown steps build the character-set tables from
// the settings' table list (and free the list at the end) and load and store
// the password cache; the root
// account's sorting file has the store's name for it.

#include "config/editor_sections.h"
#include "config/password_cache.h"
#include "config/store_files.h"
#include "foundation/neighbour_services.h"
#include "model/model_startup.h"

namespace {

struct TRegisterSettingsStartupHooks {
  TRegisterSettingsStartupHooks() {
    auto &s = ModelStartupServices();
    s.LoadXlatTables = [] { LoadXlatTables(); };
    s.FreeCharTables = [] { XlatTableList().clear(); };
    s.LoadPasswordCache = [] { LoadPasswordCache(); };
    s.StorePasswordCache = [] { StorePasswordCache(); };
    ModelServices().GetAccountSrxFileName = [] { return GetAccountSrxFileName(); };
  }
} gRegisterSettingsStartupHooks;

}  // namespace
