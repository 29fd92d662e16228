/*
 * Keeps the model's objects in maps keyed by identifier and hands out raw pointers into them, so
 * replacing or removing an entry ends the life of pointers given out earlier. FPropLays holds the
 * stored layouts, FModPropLays their cached transformed copies and FExcludedLays the copies built
 * for requests that leave scopes out. The NeedTransform flag on a stored layout ties these
 * together: changes to modification lists set it, and LocatePropertyLayout rebuilds the copy and
 * clears it. LockDefaultObjects divides the manager's life, since roots and layouts locked there
 * can no longer be redefined and new layout collections then go to the user's table.
 */
#include "uidef/model/property_manager.h"

#include <utility>

#include <algorithm>

#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "uidef/model/ident_cache.h"

// The collection receives this while the manager is still being built. Members declared after
// FConPropCol, such as FDupPropCols, do not exist yet at that point, so the collection's
// constructor must not reach back into them. The common collection stays outside FPropCols, so
// loops over the roots do not visit it.
TPropertyManager::TPropertyManager() : FConPropCol(std::make_shared<TPropertyCollection>(this, 0)) {}

// FUICtrl is emptied before the controller is called, so a ReleasePropertyCollection made during
// that call does not notify the controller again. Layouts then go before the collections their
// elements name, and per-window copies before their roots. Clearing FDupPropCols drops the
// manager's references only; a copy that a window still holds lives on and is counted by
// FinalizePropertyManager.
TPropertyManager::~TPropertyManager() {
  // The controller releases its windows' interfaces while the collections
  // they are bound to still exist, and stops using this manager.
  if (IUserInterfaceController *controller = std::exchange(FUICtrl, nullptr)) controller->PropertyManagerDestroyed();
  FPropProv.clear();
  FPropLayMods.clear();
  FLayCols.clear();
  FLockedLayCols.clear();
  FModPropLays.clear();
  FExcludedLays.clear();
  FPropLays.clear();
  FDupPropCols.clear();
  FPropCols.clear();
  FPropGroups.clear();
  FConPropCol.reset();
}

TPropertyCollection *TPropertyManager::CreatePropertyCollection(std::uint32_t Ident) {
  std::shared_ptr<TPropertyCollection> old;
  auto it = FPropCols.find(Ident);
  if (it != FPropCols.end()) {
    // The lock is checked per collection, so after LockDefaultObjects a new identifier can still
    // be defined; only the roots that existed then refuse.
    if (it->second->IsLocked())
      throw EPropertyManagerError(FormatW(u"Property collection %s cannot be redefined", {GetCRC32Name(Ident)}));
    // The local reference keeps the replaced root alive until the function returns, so it outlasts
    // the loop that moves its copies over to the new root.
    old = std::move(it->second);
    FPropCols.erase(it);
  }
  auto col = std::make_shared<TPropertyCollection>(this, Ident);
  FPropCols[Ident] = col;
  if (old)
    for (auto &copy : FDupPropCols)
      if (copy->Id() == Ident) copy->SetRoot(col);
  return col.get();
}

TPropertyCollection *TPropertyManager::FindPropertyCollection(std::uint32_t Ident) const {
  auto it = FPropCols.find(Ident);
  return it == FPropCols.end() ? nullptr : it->second.get();
}

TPropertyLayoutItem *TPropertyManager::FindPropertyLayoutItem(std::uint32_t ColId, std::uint32_t ItemId) const {
  TPropertyCollection *col = ColId ? FindPropertyCollection(ColId) : FConPropCol.get();
  return col ? col->OwnImplicitLayout()->FindItem(ItemId) : nullptr;
}

// Builds the copy in a fixed order: root link and caption first, then the named selection lists,
// then the properties. The named lists must come before the properties, because each property
// looks up its list in the copy by identifier.
std::shared_ptr<TPropertyCollection> TPropertyManager::DuplicatePropertyCollection(std::uint32_t Ident) {
  auto it = FPropCols.find(Ident);
  if (it == FPropCols.end()) return nullptr;
  TPropertyCollection &root = *it->second;
  auto copy = std::make_shared<TPropertyCollection>(this, Ident);
  FDupPropCols.push_back(copy);
  copy->SetRoot(it->second);
  CopyStringLink(root.CaptionLink, copy->CaptionLink);
  for (const auto &[id, list] : root.NamedSelectionLists()) copy->AdoptListCopy(*list);
  for (int i = 0; i < root.GetPropertyCount(); ++i) {
    const TProperty &src = *root.GetProperty(i);
    TProperty *p = copy->DefineProperty(src.Id());
    p->CopyStateFrom(src);
    const std::shared_ptr<TSelectionList> &sl = src.SelectionList();
    // A property without a list is finished here; the rest picks one of three cases. A named list
    // maps to the copy's list of the same identifier, an unnamed list with dynamic entries gets a
    // copy of its own, and an unnamed static list, such as one holding the single value 10, is
    // shared with the root.
    if (!sl) continue;
    std::shared_ptr<TSelectionList> mine;
    if (sl->Id() != 0)
      mine = copy->FindSelectionList(sl->Id());
    else if (sl->HasAnyDynPair())
      mine = copy->AdoptListCopy(*sl);
    else
      mine = sl;
    p->AttachSelectionList(mine);
  }
  return copy;
}

void TPropertyManager::ReleasePropertyCollection(std::shared_ptr<TPropertyCollection> &PropertyCollection) {
  if (!PropertyCollection) return;
  // The controller is told while the collection is still alive and still registered, so it can
  // drop its bindings by pointer.
  if (FUICtrl) FUICtrl->PropertyCollectionReleased(PropertyCollection.get());
  auto it = std::find(FDupPropCols.begin(), FDupPropCols.end(), PropertyCollection);
  // A collection that is not a per-window copy, for example a root, is left as it is: the
  // controller has been told, but the caller's variable keeps its value.
  if (it == FDupPropCols.end()) return;
  FDupPropCols.erase(it);
  PropertyCollection.reset();
}

void TPropertyManager::UpdateDynamicItemProvider(std::uint32_t Id) {
  for (auto &[id, col] : FPropCols) col->UpdateDynamicItemProvider(Id);
  // Walks a snapshot of the vector. Its references keep each copy alive and the loop valid even if
  // an update adds or releases a per-window copy.
  for (auto &col : std::vector<std::shared_ptr<TPropertyCollection>>(FDupPropCols)) col->UpdateDynamicItemProvider(Id);
}

void TPropertyManager::UpdateAllDynamicItemProvider(const std::vector<std::uint32_t> &ExceptList) {
  for (auto &[id, col] : FPropCols) col->RebuildSelectionLists(ExceptList);
  for (auto &col : std::vector<std::shared_ptr<TPropertyCollection>>(FDupPropCols))
    col->RebuildSelectionLists(ExceptList);
}

// Finds or creates: a second definition returns the existing group, so pointers to it stay valid.
TPropertyGroup *TPropertyManager::DefinePropertyGroup(std::uint32_t Ident) {
  auto &slot = FPropGroups[Ident];
  if (!slot) slot = std::make_unique<TPropertyGroup>(Ident);
  return slot.get();
}

TPropertyGroup *TPropertyManager::FindPropertyGroup(std::uint32_t Ident) const {
  auto it = FPropGroups.find(Ident);
  return it == FPropGroups.end() ? nullptr : it->second.get();
}

TPropertyLayout *TPropertyManager::CreatePropertyLayout(std::uint32_t Ident) {
  auto &slot = FPropLays[Ident];
  // Looking up the slot adds an empty entry for a new identifier, hence the null test before the
  // lock test.
  if (slot && slot->IsLocked()) return nullptr;
  slot = std::make_unique<TPropertyLayout>(this, Ident, 1);
  slot->SetOwnerScope(FCurrentOwnerScope);
  // A copy transformed from the replaced layout would show the old one.
  FModPropLays.erase(Ident);
  FExcludedLays.erase(Ident);
  const auto *mods = FindPropertyLayoutModList(Ident);
  // Modification lists may be defined before their layout or outlast an earlier one. They are
  // picked up here, so the first LocatePropertyLayout applies them to the new layout.
  slot->SetNeedTransform(mods && !mods->empty());
  return slot.get();
}

// Chooses between the stored layout, the cached copy and a newly built one. Lists are applied in
// the order they were defined: a layout of two items with two lists that append one item each
// gives four. A rebuild frees the previous copy, so callers must not keep the pointer across
// changes to the lists.
TPropertyLayout *TPropertyManager::LocatePropertyLayout(std::uint32_t Ident, bool OnlyOriginal,
                                                        const std::vector<std::uint32_t> &Exclude) {
  auto it = FPropLays.find(Ident);
  if (it == FPropLays.end()) return nullptr;
  TPropertyLayout *layout = it->second.get();
  if (OnlyOriginal) return layout;
  const std::vector<std::unique_ptr<TPropertyLayoutMod>> *mods = FindPropertyLayoutModList(Ident);
  const bool hasMods = mods && !mods->empty();
  if (!Exclude.empty()) {
    // With no lists there is nothing to leave out, so the stored layout itself serves and no copy
    // is made.
    if (!hasMods) return layout;
    std::unique_ptr<TPropertyLayout> fresh = layout->Duplicate();
    for (const auto &mod : *mods)
      if (std::find(Exclude.begin(), Exclude.end(), mod->OwnerScope()) == Exclude.end()) mod->Apply(*fresh);
    ++FPropLayTransformed;
    auto &slot = FExcludedLays[Ident];
    slot = std::move(fresh);
    return slot.get();
  }
  // A clear flag with no cached copy means the layout has no modifications to show, so the stored
  // one is returned.
  if (!layout->NeedTransform()) {
    auto cached = FModPropLays.find(Ident);
    return cached != FModPropLays.end() ? cached->second.get() : layout;
  }
  // A layout that needs transforming starts again from a fresh copy: applying
  // the lists once more to an older transformed copy would repeat its steps.
  auto &slot = FModPropLays[Ident];
  slot = layout->Duplicate();
  if (hasMods)
    for (const auto &mod : *mods) mod->Apply(*slot);
  ++FPropLayTransformed;
  // Cleared only after the copy is complete; later requests then return the same pointer until a
  // change sets the flag again.
  layout->SetNeedTransform(false);
  return slot.get();
}

TPropertyLayout *TPropertyManager::AddPropertyLayout(std::unique_ptr<TPropertyLayout> PropertyLayout) {
  if (!PropertyLayout) return nullptr;
  // The identifier is read before the pointer is moved from. A layout already stored under it is
  // freed by the assignment.
  auto &slot = FPropLays[PropertyLayout->Id()];
  slot = std::move(PropertyLayout);
  return slot.get();
}

// The result holds the transformed copy first, if there is one, then the stored layout; it is
// empty when the identifier is unknown.
std::vector<std::unique_ptr<TPropertyLayout>> TPropertyManager::DeletePropertyLayout(std::uint32_t Id) {
  std::vector<std::unique_ptr<TPropertyLayout>> r;
  for (auto *table : {&FModPropLays, &FPropLays}) {
    auto it = table->find(Id);
    if (it == table->end()) continue;
    r.push_back(std::move(it->second));
    table->erase(it);
  }
  return r;
}

// The modification lists stay, so a layout created later under an old identifier is again marked
// for transformation.
void TPropertyManager::RemovePropertyLayouts() {
  FModPropLays.clear();
  FExcludedLays.clear();
  FPropLays.clear();
}

std::vector<TPropertyLayout *> TPropertyManager::GetPropertyLayouts(std::uint32_t OwnerScope) const {
  // The stored layouts only: a transformed copy stands for its stored one.
  std::vector<TPropertyLayout *> r;
  for (const auto &[id, l] : FPropLays)
    if (l->OwnerScope() == OwnerScope) r.push_back(l.get());
  return r;
}

// Keeps at most one list per layout and owner scope. Defining it again discards the old steps and
// moves the owner to the end of the order of application. The returned list is empty: fill it
// before the next LocatePropertyLayout, which caches the result and clears the flag.
TPropertyLayoutMod *TPropertyManager::DefinePropertyLayoutMod(std::uint32_t Ident, std::uint32_t OwnerScopeId) {
  auto &list = FPropLayMods[Ident];
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &m) { return m->OwnerScope() == OwnerScopeId; }),
             list.end());
  auto layout = FPropLays.find(Ident);
  if (layout != FPropLays.end()) layout->second->SetNeedTransform(true);
  auto mod = std::make_unique<TPropertyLayoutMod>();
  mod->SetId(Ident);
  mod->SetOwnerScope(OwnerScopeId);
  list.push_back(std::move(mod));
  return list.back().get();
}

TPropertyLayoutMod *TPropertyManager::FindPropertyLayoutMod(std::uint32_t LayoutId, std::uint32_t OwnerScope) const {
  if (const auto *list = FindPropertyLayoutModList(LayoutId))
    for (const auto &m : *list)
      if (m->OwnerScope() == OwnerScope) return m.get();
  return nullptr;
}

// The pointer may lead to an empty vector, because removing the last list leaves its map entry in
// place. Callers therefore test for both null and empty.
const std::vector<std::unique_ptr<TPropertyLayoutMod>> *TPropertyManager::FindPropertyLayoutModList(
    std::uint32_t LayoutId) const {
  auto it = FPropLayMods.find(LayoutId);
  return it == FPropLayMods.end() ? nullptr : &it->second;
}

std::unique_ptr<TPropertyLayoutMod> TPropertyManager::RemovePropertyLayoutMod(std::uint32_t LayoutId,
                                                                              std::uint32_t OwnerScope, bool FreeIt) {
  auto it = FPropLayMods.find(LayoutId);
  if (it == FPropLayMods.end()) return nullptr;
  auto &list = it->second;
  auto pos = std::find_if(list.begin(), list.end(), [&](const auto &m) { return m->OwnerScope() == OwnerScope; });
  if (pos == list.end()) return nullptr;
  std::unique_ptr<TPropertyLayoutMod> mod = std::move(*pos);
  list.erase(pos);
  // The cached copy still shows the removed steps, so it is dropped and the layout is flagged for
  // rebuilding from the remaining lists.
  FModPropLays.erase(LayoutId);
  auto layout = FPropLays.find(LayoutId);
  if (layout != FPropLays.end()) layout->second->SetNeedTransform(true);
  // With FreeIt true the result is null whether or not a list was found, so it cannot tell the
  // caller which happened.
  if (FreeIt) mod.reset();
  return mod;
}

std::vector<TPropertyLayoutMod *> TPropertyManager::GetPropertyLayoutMods(std::uint32_t OwnerScope) const {
  std::vector<TPropertyLayoutMod *> r;
  for (const auto &[id, list] : FPropLayMods)
    for (const auto &m : list)
      if (m->OwnerScope() == OwnerScope) r.push_back(m.get());
  return r;
}

TLayoutCollection *TPropertyManager::CreateLayoutCollection(std::uint32_t Ident) {
  if (!FLocked) {
    auto &slot = FLayCols[Ident];
    if (!slot) {
      slot = std::make_unique<TLayoutCollection>(this, Ident);
      slot->SetDefault(true);
      slot->SetOwnerScope(FCurrentOwnerScope);
    }
    return slot.get();
  }
  auto &slot = FLockedLayCols[Ident];
  if (!slot) {
    slot = std::make_unique<TLayoutCollection>(this, Ident);
    slot->SetOwnerScope(FCurrentOwnerScope);
    auto def = FLayCols.find(Ident);
    // The user's collection starts from the default's content at its first creation only; a later
    // call returns it with the user's changes intact.
    if (def != FLayCols.end()) slot->Assign(*def->second);
  }
  return slot.get();
}

// The user's collection hides the default one of the same identifier, unless DefaultOnly asks for
// the default.
TLayoutCollection *TPropertyManager::FindLayoutCollection(std::uint32_t Ident, bool DefaultOnly) const {
  if (!DefaultOnly) {
    auto it = FLockedLayCols.find(Ident);
    if (it != FLockedLayCols.end()) return it->second.get();
  }
  auto it = FLayCols.find(Ident);
  return it == FLayCols.end() ? nullptr : it->second.get();
}

// The index follows identifier order, not creation order, so adding a collection can shift the
// indexes of others.
TLayoutCollection *TPropertyManager::GetUserLayoutCollection(int Index) const {
  if (Index < 0 || Index >= GetUserLayoutCollectionCount()) return nullptr;
  return std::next(FLockedLayCols.begin(), Index)->second.get();
}

IUserInterfaceProvider *TPropertyManager::GetUserInterfaceProvider(int Index) const {
  return Index >= 0 && Index < GetUserInterfaceProviderCount() ? FPropProv[static_cast<std::size_t>(Index)].get()
                                                               : nullptr;
}

// Can be run again after more objects are loaded: once the manager is locked, locked roots are
// skipped, and so are layouts already resolved.
void TPropertyManager::ResolveObjectLinks() {
  for (auto &[id, col] : FPropCols)
    if (!FLocked || !col->IsLocked()) col->ResolveLinks();
  for (auto &[id, layout] : FPropLays)
    if (!layout->IsResolved()) layout->ResolveElementLinks();
}

void TPropertyManager::LockDefaultObjects() {
  for (auto &[id, col] : FPropCols) col->SetLocked(true);
  for (auto &[id, layout] : FPropLays) layout->SetLocked(true);
  FLocked = true;
}

void TPropertyManager::UnloadUserObjects() {
  FLockedLayCols.clear();
  FModPropLays.clear();
  FExcludedLays.clear();
  // The modification lists survive the unload. Without the flag, LocatePropertyLayout would find
  // no cached copy and return the stored layout unmodified.
  for (auto &[id, layout] : FPropLays)
    if (FindPropertyLayoutModList(id)) layout->SetNeedTransform(true);
}

namespace {
// A static local is constructed at its first use, so the slot is ready even for code that runs
// during static initialisation.
std::unique_ptr<TPropertyManager> &ManagerSlot() {
  static std::unique_ptr<TPropertyManager> manager;
  return manager;
}
}  // namespace

TPropertyManager *PropertyManager() { return ManagerSlot().get(); }

void InitializePropertyManager() {
  if (!ManagerSlot()) ManagerSlot() = std::make_unique<TPropertyManager>();
}

void FinalizePropertyManager() {
  // The manager goes first, so that its own references do not count; what LiveCount then reports
  // is held elsewhere. The slot is already empty when the exception is raised, so a second call
  // after the holder lets go can finish and clear the hashes.
  ManagerSlot().reset();
  const int left = TPropertyCollection::LiveCount();
  if (left > 0)
    throw Exception(FormatW(u"Resource leak: %d instance(s) of TPropertyCollection left\rCaller addresses listed below: %s",
                            {left, u""}));
  ClearPropertyCollectionHashes();
}

namespace {
TStartupRegistration gInitializePropertyManager(InitializePropertyManager, slmStartImmediately, 20,
                                                u"InitializePropertyManager");
TStartupRegistration gFinalizePropertyManager(FinalizePropertyManager, slmShutdown, 19860, u"FinalizePropertyManager");
}  // namespace
