#pragma once
// The property manager: the one registry of the user-interface model. It
// holds the root property collections, the layouts, the default and user
// layout collections, the property groups, the modification lists that owners
// (the user's configuration) apply to layouts, and the per-window copies of
// collections. The language front end fills it, windows take their copies
// from it, the controller asks it for layouts with every modification
// applied, and the customisation dialogs change modification lists through it.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "uidef/model/collections.h"
#include "uidef/model/layout_mods.h"
#include "uidef/model/layouts.h"

PELLAM_EXCEPTION_CLASS(EPropertyManagerError, Exception);

// The owner scope of the user's configuration.
inline constexpr std::uint32_t kUserConfigScope = 0x4810DA78;

// The controller that turns layouts into menus and toolbars.
class IUserInterfaceController {
public:
  virtual ~IUserInterfaceController() = default;
  // Forget every binding to a collection that is about to go.
  virtual void PropertyCollectionReleased(TPropertyCollection *Collection) = 0;
  virtual void RecreateUserInterfaceLater() = 0;
  // The manager is going: release everything built from it and forget it.
  virtual void PropertyManagerDestroyed() {}
};
class IUserInterfaceProvider {
public:
  virtual ~IUserInterfaceProvider() = default;
};

class TPropertyManager {
public:
  TPropertyManager();
  ~TPropertyManager();
  TPropertyManager(const TPropertyManager &) = delete;
  TPropertyManager &operator=(const TPropertyManager &) = delete;

  // Root collections. Redefining a locked root raises EPropertyManagerError;
  // an unlocked one is replaced and its per-window copies take the new root.
  TPropertyCollection *CreatePropertyCollection(std::uint32_t Ident);
  TPropertyCollection *FindPropertyCollection(std::uint32_t Ident) const;
  // Item ItemId of the implicit layout of root ColId (the common collection for 0).
  TPropertyLayoutItem *FindPropertyLayoutItem(std::uint32_t ColId, std::uint32_t ItemId) const;
  // The common collection (identifier 0) that unnamed references bind to.
  TPropertyCollection *CommonCollection() const { return FConPropCol.get(); }

  // A new per-window copy of root Ident (nullptr when there is none). The
  // window holds it until ReleasePropertyCollection; a copy still held when
  // the manager goes is reported as a leak at shutdown.
  std::shared_ptr<TPropertyCollection> DuplicatePropertyCollection(std::uint32_t Ident);
  // Tells the controller; a per-window copy leaves the manager and the variable is cleared.
  void ReleasePropertyCollection(std::shared_ptr<TPropertyCollection> &PropertyCollection);
  int DuplicateCount() const { return static_cast<int>(FDupPropCols.size()); }

  void UpdateDynamicItemProvider(std::uint32_t Id);
  // Rebuilds every selection list of roots and copies except those fed by ExceptList.
  void UpdateAllDynamicItemProvider(const std::vector<std::uint32_t> &ExceptList);

  TPropertyGroup *DefinePropertyGroup(std::uint32_t Ident);
  TPropertyGroup *FindPropertyGroup(std::uint32_t Ident) const;

  // A new layout of type 1 in the current owner scope, replacing an unlocked
  // one of the same identifier; nullptr when a locked one has it.
  TPropertyLayout *CreatePropertyLayout(std::uint32_t Ident);
  // The layout to show: with OnlyOriginal the layout itself; else a copy with
  // the modification lists applied, cached while nothing changes. A request
  // with a non-empty Exclude skips the lists of those scopes and works on a
  // fresh copy that the cache never sees (valid until the next such request
  // for the same identifier; callers copy it).
  TPropertyLayout *LocatePropertyLayout(std::uint32_t Ident, bool OnlyOriginal,
                                        const std::vector<std::uint32_t> &Exclude = {});
  TPropertyLayout *AddPropertyLayout(std::unique_ptr<TPropertyLayout> PropertyLayout);
  // Takes the layout and its transformed copy out; the caller owns them.
  std::vector<std::unique_ptr<TPropertyLayout>> DeletePropertyLayout(std::uint32_t Id);
  void RemovePropertyLayouts();
  // The stored layouts of an owner, each once (not their transformed copies).
  std::vector<TPropertyLayout *> GetPropertyLayouts(std::uint32_t OwnerScope) const;
  int TransformationCount() const { return FPropLayTransformed; }

  TPropertyLayoutMod *DefinePropertyLayoutMod(std::uint32_t Ident, std::uint32_t OwnerScopeId);
  TPropertyLayoutMod *FindPropertyLayoutMod(std::uint32_t LayoutId, std::uint32_t OwnerScope) const;
  const std::vector<std::unique_ptr<TPropertyLayoutMod>> *FindPropertyLayoutModList(std::uint32_t LayoutId) const;
  // With FreeIt false the list is handed back to the caller.
  std::unique_ptr<TPropertyLayoutMod> RemovePropertyLayoutMod(std::uint32_t LayoutId, std::uint32_t OwnerScope,
                                                              bool FreeIt);
  std::vector<TPropertyLayoutMod *> GetPropertyLayoutMods(std::uint32_t OwnerScope) const;

  // Before the lock: the default collection; after it: the user's, made from the default one.
  TLayoutCollection *CreateLayoutCollection(std::uint32_t Ident);
  TLayoutCollection *FindLayoutCollection(std::uint32_t Ident, bool DefaultOnly) const;
  int GetUserLayoutCollectionCount() const { return static_cast<int>(FLockedLayCols.size()); }
  TLayoutCollection *GetUserLayoutCollection(int Index) const;

  void SetObjectScope(std::uint32_t AObjectOwner) { FCurrentOwnerScope = AObjectOwner; }
  std::uint32_t GetObjectScope() const { return FCurrentOwnerScope; }
  void ResolveObjectLinks();
  void LockDefaultObjects();
  void UnloadUserObjects();
  bool IsLocked() const { return FLocked; }

  void SetUserInterfaceController(IUserInterfaceController *Controller) { FUICtrl = Controller; }
  IUserInterfaceController *UserInterfaceController() const { return FUICtrl; }
  int GetUserInterfaceProviderCount() const { return static_cast<int>(FPropProv.size()); }
  IUserInterfaceProvider *GetUserInterfaceProvider(int Index) const;

private:
  std::map<std::uint32_t, std::shared_ptr<TPropertyCollection>> FPropCols;
  std::map<std::uint32_t, std::unique_ptr<TPropertyLayout>> FPropLays;
  std::map<std::uint32_t, std::unique_ptr<TLayoutCollection>> FLayCols;
  bool FLocked = false;
  std::shared_ptr<TPropertyCollection> FConPropCol;
  std::vector<std::shared_ptr<TPropertyCollection>> FDupPropCols;
  std::map<std::uint32_t, std::unique_ptr<TPropertyLayout>> FModPropLays;
  std::map<std::uint32_t, std::unique_ptr<TPropertyLayout>> FExcludedLays;
  std::map<std::uint32_t, std::vector<std::unique_ptr<TPropertyLayoutMod>>> FPropLayMods;
  std::map<std::uint32_t, std::unique_ptr<TLayoutCollection>> FLockedLayCols;
  std::map<std::uint32_t, std::unique_ptr<TPropertyGroup>> FPropGroups;
  std::vector<std::shared_ptr<IUserInterfaceProvider>> FPropProv;
  IUserInterfaceController *FUICtrl = nullptr;
  std::uint32_t FCurrentOwnerScope = 0;
  int FPropLayTransformed = 0;
};

// The program's manager (nullptr before "InitializePropertyManager" and after
// "FinalizePropertyManager").
TPropertyManager *PropertyManager();
// Creates the manager; only the first call of a run does anything.
void InitializePropertyManager();
// Frees the manager; raises "Resource leak: ..." when a collection outlives it.
void FinalizePropertyManager();
