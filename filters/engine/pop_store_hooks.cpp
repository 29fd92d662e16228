#include "filters/engine/pop_store_hooks.h"

std::vector<TPOPStoreHook> &POPStoreHooks() {
  static std::vector<TPOPStoreHook> hooks;
  return hooks;
}
