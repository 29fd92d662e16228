#pragma once
// What the preferences dialog and the start-up login ask of the command
// model: the per-window collections registered under a name hash, with their
// commands enabled or disabled, and the refresh of dynamic item providers.
// The program installs these into the dialog's neighbours at start-up.

#include "config/pref_neighbours.h"

// Collections are named by their serial; a collection that has gone is skipped.
class TModelPropertyCollections : public TPropertyCollections {
public:
  std::vector<int> FindPropertyCollectionList(std::uint32_t NameHash) override;
  void PropColEnableProps(int Collection, const std::vector<std::uint32_t> &Ids, bool Enabled) override;
};

// Refreshes the lists fed by a provider in every collection of the manager.
class TModelDynamicItemProviders : public TDynamicItemProviders {
public:
  void UpdateDynamicItemProvider(std::uint32_t Id) override;
};

TModelPropertyCollections &ModelPropertyCollections();
TModelDynamicItemProviders &ModelDynamicItemProviders();
