/*
 * Passes requests from the preferences and login side on to the live collections and the property
 * manager. Collections cross this border as serials, not pointers: the lookup hands them out, and
 * WithLiveCollection turns one back into a collection for the call.
 */
#include "uidef/model/pref_services.h"

#include "foundation/startup_login.h"
#include "uidef/model/property_manager.h"

std::vector<int> TModelPropertyCollections::FindPropertyCollectionList(std::uint32_t NameHash) {
  std::vector<int> r;
  // The leading :: selects the free function, as the plain name would find this method. A null
  // list gives an empty result.
  if (const std::vector<TPropertyCollection *> *list = ::FindPropertyCollectionList(NameHash))
    for (TPropertyCollection *c : *list) r.push_back(c->Serial());
  return r;
}

void TModelPropertyCollections::PropColEnableProps(int Collection, const std::vector<std::uint32_t> &Ids,
                                                   bool Enabled) {
  TPropertyCollection::WithLiveCollection(Collection,
                                          [&](TPropertyCollection &C) { C.EnableProperties(Ids, Enabled); });
}

void TModelDynamicItemProviders::UpdateDynamicItemProvider(std::uint32_t Id) {
  if (TPropertyManager *m = PropertyManager()) m->UpdateDynamicItemProvider(Id);
}

TModelPropertyCollections &ModelPropertyCollections() {
  static TModelPropertyCollections collections;
  return collections;
}

TModelDynamicItemProviders &ModelDynamicItemProviders() {
  static TModelDynamicItemProviders providers;
  return providers;
}

namespace {
// The constant exists for its initialiser, which installs the login hook during static
// initialisation.
const bool gInstalled = [] {
  LoginServices().RefreshItemProviders = [](const std::vector<std::uint32_t> &Ids) {
    for (std::uint32_t id : Ids) ModelDynamicItemProviders().UpdateDynamicItemProvider(id);
  };
  return true;
}();
}  // namespace
