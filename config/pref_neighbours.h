#pragma once
// What the preferences dialog asks of the subsystems above configuration:
// the editors' styles, the system hot keys, property collections, dynamic
// menu items, the menu navigators and the root account's values. Each is an
// interface the owning subsystem implements; a missing one is skipped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The live plain-text editor controls.
class TEditorStyleControls {
public:
  virtual ~TEditorStyleControls() = default;
  // Gives every live editor the style provider of the generic profile again.
  virtual void ResetToGenericStyles() = 0;
};

struct THotKeyRecord {
  std::uint32_t Id = 0;
  std::u16string Name;
};

// The global list of system-wide hot keys.
class THotKeyList {
public:
  virtual ~THotKeyList() = default;
  virtual int Count() = 0;
  virtual THotKeyRecord GetItem(int Position) = 0;
  virtual std::uint32_t GetHKey(std::uint32_t Id) = 0;
  virtual void SetHKey(std::uint32_t Id, std::uint32_t Key) = 0;
};

// Property collections registered under a name hash.
class TPropertyCollections {
public:
  virtual ~TPropertyCollections() = default;
  virtual std::vector<int> FindPropertyCollectionList(std::uint32_t NameHash) = 0;
  virtual void PropColEnableProps(int Collection, const std::vector<std::uint32_t> &Ids, bool Enabled) = 0;
};

// Run-time menu items of dynamic providers.
class TDynamicItemProviders {
public:
  virtual ~TDynamicItemProviders() = default;
  virtual void UpdateDynamicItemProvider(std::uint32_t Id) = 0;
};

// Every menu navigator button.
class TMenuNavigators {
public:
  virtual ~TMenuNavigators() = default;
  virtual void SetNavigatorsVisible(bool Visible) = 0;
};

// The root account's values the frame edits.
class TPrefAccountValues {
public:
  virtual ~TPrefAccountValues() = default;
  virtual std::u16string VFolderTemplate() = 0;
  // Sets the template and stores the root account's changes.
  virtual void SetVFolderTemplate(const std::u16string &Template) = 0;
};

// The stores OK writes and close compacts; the default is the real one
// (global.ini and the configuration database).
class TPrefStores {
public:
  virtual ~TPrefStores() = default;
  virtual void StoreGlobalSettings();
  virtual void CompressConfigStore();
};

class TConfigDB;
class TPrefPageServices;
class TPrefPluginHost;
class TPrefAVHost;

struct TPrefNeighbours {
  TEditorStyleControls *EditorStyles = nullptr;
  THotKeyList *HotKeys = nullptr;
  TPropertyCollections *PropertyCollections = nullptr;
  TDynamicItemProviders *DynamicItems = nullptr;
  TMenuNavigators *MenuNavigators = nullptr;
  TPrefAccountValues *Account = nullptr;
  TPrefStores *Stores = nullptr;  // nullptr: the real stores
  TConfigDB *ConfigDB = nullptr;  // nullptr: the program's configuration database
  TPrefPageServices *PageServices = nullptr;  // nullptr: every call skipped
  std::function<double()> Now;  // the local time for samples; unset: the clock
  TPrefPluginHost *Plugins = nullptr;  // nullptr: no plug-in subsystem, the lists stay empty
  TPrefAVHost *AntiVirus = nullptr;
};
