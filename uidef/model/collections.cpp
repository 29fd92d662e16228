/*
 * Keeps a collection's properties, rules, selection lists, dynamic item providers and clients, and
 * a process-wide record of the collections that exist. A selection list stores its items as they
 * were added; Reset flattens them into lookup rows, asking the parent collection for the provider
 * behind a dynamic item. Registering, removing or updating a provider resets the lists that draw
 * on it, and a reset tells the properties that depend on the list. Locking stops new properties
 * and rules from being defined, while existing ones are still found. Collections can be reached by
 * serial or by name hash.
 */
#include "uidef/model/collections.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/text_format.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/layouts.h"

namespace {

// The live collections, by serial, under one lock.
struct TLiveCollections {
  // Recursive because WithLiveCollection runs its callback with the lock held, and that callback
  // may itself create, count or destroy collections on the same thread.
  std::recursive_mutex Lock;
  std::map<int, TPropertyCollection *> BySerial;
  // Only counts up, so the serial of a destroyed collection is not handed to a later one.
  int NextSerial = 1;
};
// Both are never destroyed: collections held by other static objects (a
// property manager, a pane's command set) are freed at exit after any
// function's static of this file could have gone, and still leave them.
TLiveCollections &Live() {
  static auto *live = new TLiveCollections;
  return *live;
}

std::map<std::uint32_t, std::vector<TPropertyCollection *>> &NameRegistry() {
  static auto *registry = new std::map<std::uint32_t, std::vector<TPropertyCollection *>>;
  return *registry;
}

}  // namespace

// --- Rules ---

bool TPropertyRule::Rejects(std::uint32_t Ident) const {
  return std::find(FRejects.begin(), FRejects.end(), Ident) != FRejects.end();
}

// --- Selection lists ---

void TSelectionList::AddIntItemPair(std::intptr_t I, std::shared_ptr<TGuiTag> GuiTag, std::uint16_t ShortCut) {
  TSelectionPair p;
  p.PairType = sptIntItem;
  p.I = I;
  p.GuiTag = std::move(GuiTag);
  p.ShortCut = ShortCut;
  FItems.push_back(std::move(p));
}

// One such pair stands for all the rows its provider supplies; Reset expands it, so the pair's own
// value of -1 is never read as a row's value.
void TSelectionList::AddIntDynItemPair(std::uint32_t Ident) {
  TSelectionPair p;
  p.PairType = sptIntDynItem;
  p.I = -1;
  p.Id = Ident;
  FItems.push_back(std::move(p));
}

bool TSelectionList::HasDynPair(std::uint32_t Ident) const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [&](const TSelectionPair &p) { return p.PairType == sptIntDynItem && p.Id == Ident; });
}

bool TSelectionList::HasAnyDynPair() const {
  return std::any_of(FItems.begin(), FItems.end(), [](const TSelectionPair &p) { return p.PairType == sptIntDynItem; });
}

// Rebuilds the rows from the items and returns their number. With a fixed item, a dynamic item
// whose provider counts 3, and another fixed item, there are 5 rows: row 2 is the provider's item
// 1, and row 4 points back to FItems[2].
int TSelectionList::Reset() {
  FLookup.clear();
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const TSelectionPair &p = FItems[i];
    if (p.PairType == sptIntDynItem) {
      FContainsDyns = true;
      IDynamicItemProvider *dip = FParent ? FParent->GetDynamicItemProvider(p.Id) : nullptr;
      // A provider that is not registered, or whose own Reset answers false, adds no rows; the
      // other items keep theirs, in order.
      if (!dip || !dip->Reset(p.Id)) continue;
      const int n = std::max(0, dip->GetCount(p.Id));
      for (int k = 0; k < n; ++k) FLookup.push_back(TLookupEntry{p.Id, dip, k});
    } else {
      FLookup.push_back(TLookupEntry{0, nullptr, static_cast<int>(i)});
    }
  }
  // Set before the dependents are told, so that one of them asking for the count gets the new rows
  // instead of starting another Reset.
  FLoaded = true;
  // The loop runs over a copy because a property told of the rebuild may add or remove dependents
  // of this list.
  if (FParent)
    for (const TPropertyRef dep : std::vector<TPropertyRef>(FDepProp)) {
      // A pair of zeros is a slot emptied by RemoveDependent.
      if (dep.CollId == 0 && dep.PropId == 0) continue;
      if (TProperty *prop = FParent->FindProperty(dep.PropId)) prop->SelectionListRebuilt();
    }
  return static_cast<int>(FLookup.size());
}

int TSelectionList::GetCount() {
  if (!FLoaded) Reset();
  return static_cast<int>(FLookup.size());
}

// The pointer leads into FLookup and is good only until the next Reset. Of the row readers, only
// GetCount builds missing rows; the others answer as for a bad index until the rows exist.
const TSelectionList::TLookupEntry *TSelectionList::Entry(int Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < FLookup.size() ? &FLookup[static_cast<std::size_t>(Index)]
                                                                         : nullptr;
}

std::shared_ptr<TGuiTag> TSelectionList::GetGuiTag(int Index) {
  const TLookupEntry *e = Entry(Index);
  if (!e) return nullptr;
  // A row's index counts within the provider when it has one, and within FItems otherwise.
  return e->DIP ? e->DIP->GetGuiTag(e->Id, e->Index) : FItems[static_cast<std::size_t>(e->Index)].GuiTag;
}

std::uint16_t TSelectionList::GetShortCut(int Index) {
  const TLookupEntry *e = Entry(Index);
  if (!e) return 0;
  return e->DIP ? e->DIP->GetShortcut(e->Id, e->Index) : FItems[static_cast<std::size_t>(e->Index)].ShortCut;
}

std::intptr_t TSelectionList::GetValue(int Index) {
  const TLookupEntry *e = Entry(Index);
  // A bad index gives -1, which a real row may also have as its value, so the result alone does
  // not tell the two apart.
  if (!e) return -1;
  return e->DIP ? e->DIP->GetValue(e->Id, e->Index) : FItems[static_cast<std::size_t>(e->Index)].I;
}

int TSelectionList::GetNestingLevel(int Index) {
  const TLookupEntry *e = Entry(Index);
  return e && e->DIP ? e->DIP->GetNestingLevel(e->Id, e->Index) : 0;
}

std::u16string TSelectionList::GetHint(int Index) {
  const TLookupEntry *e = Entry(Index);
  std::u16string text;
  if (e && e->DIP) e->DIP->GetHint(e->Id, e->Index, text);
  return text;
}

TDynamicItemStatus TSelectionList::GetItemStatus(int Index) {
  const TLookupEntry *e = Entry(Index);
  return e && e->DIP ? e->DIP->GetItemStatus(e->Id, e->Index) : 0;
}

// Returns the first of several equal values, and searches only rows already built: before the
// first Reset or GetCount it finds nothing.
int TSelectionList::FindValueIndex(std::intptr_t AValue) {
  for (int i = 0; i < static_cast<int>(FLookup.size()); ++i)
    if (GetValue(i) == AValue) return i;
  return -1;
}

// Fills the most recently emptied slot before growing the vector. The same pair added twice is
// stored twice.
void TSelectionList::AddDependent(std::uint32_t CollId, std::uint32_t PropId) {
  if (!FDepHoles.empty()) {
    FDepProp[FDepHoles.back()] = TPropertyRef{CollId, PropId};
    FDepHoles.pop_back();
  } else {
    FDepProp.push_back(TPropertyRef{CollId, PropId});
  }
}

void TSelectionList::RemoveDependent(std::uint32_t CollId, std::uint32_t PropId) {
  // Clears every entry equal to the pair without shifting the others. The test for a nonzero id
  // keeps an empty slot from matching a pair of zeros and being recorded as a hole twice.
  for (std::size_t i = 0; i < FDepProp.size(); ++i)
    if (FDepProp[i].CollId == CollId && FDepProp[i].PropId == PropId && (CollId || PropId)) {
      FDepProp[i] = TPropertyRef{};
      FDepHoles.push_back(i);
    }
  if (FDepHoles.empty()) FDepHoles.shrink_to_fit();
}

// The copy shares the tags of the fixed items but takes neither rows nor dependents, so it builds
// its rows from the providers of its new parent.
std::shared_ptr<TSelectionList> TSelectionList::CopyFor(TPropertyCollection *AParent) const {
  auto r = std::make_shared<TSelectionList>(AParent, FId);
  r->FItems = FItems;
  return r;
}

// --- Collections ---

TPropertyCollection::TPropertyCollection(TPropertyManager *AManager, std::uint32_t AId)
    : FId(AId), FImpLayout(std::make_unique<TPropertyLayout>(AManager, 0, 0)), FManager(AManager) {
  FImpLayout->SetCurrentContext(AId);
  TLiveCollections &live = Live();
  std::lock_guard<std::recursive_mutex> guard(live.Lock);
  FSerial = live.NextSerial++;
  live.BySerial[FSerial] = this;
}

TPropertyCollection::~TPropertyCollection() {
  ClearStringLink(CaptionLink);
  FIsLocked = false;
  FProps.clear();
  // Lists are shared and may outlive the collection, so those that point here must drop the
  // pointer; otherwise a later Reset would ask a destroyed parent for providers.
  for (auto &[id, list] : FSelLists)
    if (list->Parent() == this) list->ForgetParent();
  for (auto &list : FNonameSelLists)
    if (list->Parent() == this) list->ForgetParent();
  FNonameSelLists.clear();
  FSelLists.clear();
  FDynProvs.clear();
  FRules.clear();
  FDupLinks.clear();
  FClients.clear();
  FImpLayout.reset();
  // A collection that goes leaves every list of the name registry.
  for (auto &[hash, list] : NameRegistry()) list.erase(std::remove(list.begin(), list.end(), this), list.end());
  TLiveCollections &live = Live();
  std::lock_guard<std::recursive_mutex> guard(live.Lock);
  live.BySerial.erase(FSerial);
}

int TPropertyCollection::LiveCount() {
  TLiveCollections &live = Live();
  std::lock_guard<std::recursive_mutex> guard(live.Lock);
  return static_cast<int>(live.BySerial.size());
}

// Lets a caller keep a number instead of a pointer: for a collection that is gone, F is simply not
// called. The lock is held while F runs, so other threads wait to create or count collections.
void TPropertyCollection::WithLiveCollection(int Serial, const std::function<void(TPropertyCollection &)> &F) {
  TLiveCollections &live = Live();
  std::lock_guard<std::recursive_mutex> guard(live.Lock);
  auto it = live.BySerial.find(Serial);
  if (it != live.BySerial.end()) F(*it->second);
}

void TPropertyCollection::CheckLocked(const char16_t *Fmt, std::uint32_t Other) const {
  if (FIsLocked) throw EPropertyCollectionError(FormatW(Fmt, {GetCRC32Name(FId), GetCRC32Name(Other)}));
}

void TPropertyCollection::Clear() {
  CheckLocked(u"Property collection %s is locked, can't be cleared", 0);
  FProps.clear();
}

// FProps stays sorted by id, which the binary searches here and in FindPropertyRef rely on. An id
// already defined returns its property even when the collection is locked; only a new one throws.
TProperty *TPropertyCollection::DefineProperty(std::uint32_t Id) {
  auto it = std::lower_bound(FProps.begin(), FProps.end(), Id, [](const auto &e, std::uint32_t k) { return e.first < k; });
  if (it != FProps.end() && it->first == Id) return it->second.get();
  CheckLocked(u"Property collection %s is locked, can't define property %s now", Id);
  it = FProps.insert(it, {Id, std::make_shared<TProperty>(this, Id)});
  return it->second.get();
}

std::shared_ptr<TProperty> TPropertyCollection::FindPropertyRef(std::uint32_t Id) const {
  auto it = std::lower_bound(FProps.begin(), FProps.end(), Id, [](const auto &e, std::uint32_t k) { return e.first < k; });
  return it != FProps.end() && it->first == Id ? it->second : nullptr;
}

TProperty *TPropertyCollection::FindProperty(std::uint32_t Id) const { return FindPropertyRef(Id).get(); }

// The index follows ascending ids, not the order of definition, and defining a property with a
// smaller id shifts the later ones.
TProperty *TPropertyCollection::GetProperty(int Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < FProps.size() ? FProps[static_cast<std::size_t>(Index)].second.get()
                                                                        : nullptr;
}

TPropertyRule *TPropertyCollection::CreateRule(std::uint32_t Ident) {
  // Id 0 means an unnamed rule: each call makes a new one. A named rule is made once and then
  // returned, also under lock.
  if (Ident != 0)
    for (auto &[id, rule] : FRules)
      if (id == Ident) return rule.get();
  CheckLocked(u"Property collection %s is locked, can't define rule %s", Ident);
  FRules.emplace_back(Ident, std::make_shared<TPropertyRule>(this, Ident));
  return FRules.back().second.get();
}

// Through these accessors an unknown id reads as false or 0, and writing to it does nothing, so
// callers need not check that a property exists.
bool TPropertyCollection::_GetPropBool(std::uint32_t Id) const {
  TProperty *p = FindProperty(Id);
  return p && p->GetAsBoolean();
}
void TPropertyCollection::_SetPropBool(std::uint32_t Id, bool V) {
  if (TProperty *p = FindProperty(Id)) p->SetAsBoolean(V);
}
std::intptr_t TPropertyCollection::_GetPropInt(std::uint32_t Id) const {
  TProperty *p = FindProperty(Id);
  return p ? p->GetAsInteger() : 0;
}
void TPropertyCollection::_SetPropInt(std::uint32_t Id, std::intptr_t V) {
  if (TProperty *p = FindProperty(Id)) p->SetAsInteger(V);
}
std::uint32_t TPropertyCollection::_GetPropDword(std::uint32_t Id) const {
  TProperty *p = FindProperty(Id);
  return p ? p->GetAsDWORD() : 0;
}
void TPropertyCollection::_SetPropDword(std::uint32_t Id, std::uint32_t V) {
  if (TProperty *p = FindProperty(Id)) p->SetAsDword(V);
}
bool TPropertyCollection::_GetPropEnabled(std::uint32_t Id) const {
  TProperty *p = FindProperty(Id);
  return p && p->IsEnabled();
}
void TPropertyCollection::_SetPropEnabled(std::uint32_t Id, bool V) { EnableProperty(Id, V); }
bool TPropertyCollection::_GetPropVisible(std::uint32_t Id) const {
  TProperty *p = FindProperty(Id);
  return p && p->IsVisible();
}
void TPropertyCollection::_SetPropVisible(std::uint32_t Id, bool V) { ShowProperty(Id, V); }

void TPropertyCollection::EnableProperty(std::uint32_t Id, bool NewState) {
  if (TProperty *p = FindProperty(Id)) p->Enable(NewState);
}
void TPropertyCollection::ShowProperty(std::uint32_t Id, bool Show) {
  if (TProperty *p = FindProperty(Id)) p->Show(Show);
}
void TPropertyCollection::EnableProperties(const std::vector<std::uint32_t> &IDs, bool NewState) {
  for (std::uint32_t id : IDs) EnableProperty(id, NewState);
}
void TPropertyCollection::ShowProperties(const std::vector<std::uint32_t> &IDs, bool Show) {
  for (std::uint32_t id : IDs) ShowProperty(id, Show);
}

void TPropertyCollection::RegisterPropertyClient(const TPropertyClientRef &AClient) {
  if (IsRoot()) throw EPropertyCollectionError(u"Default Property Collection cannot have Property Clients");
  if (AClient) FClients.push_back(AClient);
}

void TPropertyCollection::UnregisterPropertyClient(const TPropertyClientRef &AClient) {
  if (IsRoot()) throw EPropertyCollectionError(u"Default Property Collection cannot have Property Clients");
  // Removes one registration only; a client registered twice still gets its notices once per
  // change after this.
  auto it = std::find(FClients.begin(), FClients.end(), AClient);
  if (it != FClients.end()) FClients.erase(it);
}

void TPropertyCollection::SetRoot(const std::shared_ptr<TPropertyCollection> &Root) {
  FRoot = Root;
  FIsCopy = true;
}

// Accepts the collection's own properties and, for a copy, those of its root.
bool TPropertyCollection::OwnesProperty(const TProperty *AProperty) const {
  if (!AProperty) return false;
  return AProperty->Parent() == this || (GetRoot() && AProperty->Parent() == GetRoot());
}

// A copy uses the layout of its root, not the one its constructor made; the result is null when
// the root cannot be reached, so callers must check it.
TPropertyLayout *TPropertyCollection::GetImplicitLayout() const {
  if (FIsCopy) {
    TPropertyCollection *root = GetRoot();
    return root ? root->FImpLayout.get() : nullptr;
  }
  return FImpLayout.get();
}

std::shared_ptr<TSelectionList> TPropertyCollection::FindSelectionList(std::uint32_t Ident) const {
  auto it = FSelLists.find(Ident);
  return it == FSelLists.end() ? nullptr : it->second;
}

std::shared_ptr<TSelectionList> TPropertyCollection::GetSelectionList(std::uint32_t Ident) {
  // Every call with 0 adds another unnamed list, so the caller has to keep the result: no later
  // lookup by id finds it.
  if (Ident == 0) {
    FNonameSelLists.push_back(std::make_shared<TSelectionList>(this, 0));
    return FNonameSelLists.back();
  }
  auto &slot = FSelLists[Ident];
  if (!slot) slot = std::make_shared<TSelectionList>(this, Ident);
  return slot;
}

std::shared_ptr<TSelectionList> TPropertyCollection::AdoptListCopy(const TSelectionList &Source) {
  // Replaces a list already held under that id; whoever still shares the old one keeps it, but
  // rebuilds started here no longer reach it.
  if (Source.Id() != 0) return FSelLists[Source.Id()] = Source.CopyFor(this);
  FNonameSelLists.push_back(Source.CopyFor(this));
  return FNonameSelLists.back();
}

// The lists are gathered first and reset afterwards, because Reset calls providers and properties,
// which may add lists and so disturb a loop over the containers. The shared pointers also keep
// each list alive until its turn.
void TPropertyCollection::RebuildListsOf(std::uint32_t ProviderId) {
  std::vector<std::shared_ptr<TSelectionList>> lists;
  for (auto &[id, list] : FSelLists)
    if (list->HasDynPair(ProviderId)) lists.push_back(list);
  for (auto &list : FNonameSelLists)
    if (list->HasDynPair(ProviderId)) lists.push_back(list);
  for (auto &list : lists) list->Reset();
}

// Leaves out a list as soon as it draws on one of the named providers, even if it has other
// sources. Lists with fixed items only are rebuilt too.
void TPropertyCollection::RebuildSelectionLists(const std::vector<std::uint32_t> &ExceptList) {
  auto excluded = [&](const TSelectionList &L) {
    return std::any_of(ExceptList.begin(), ExceptList.end(), [&](std::uint32_t id) { return L.HasDynPair(id); });
  };
  std::vector<std::shared_ptr<TSelectionList>> lists;
  for (auto &[id, list] : FSelLists)
    if (!excluded(*list)) lists.push_back(list);
  for (auto &list : FNonameSelLists)
    if (!excluded(*list)) lists.push_back(list);
  for (auto &list : lists) list->Reset();
}

void TPropertyCollection::RegisterDynamicItemProvider(std::uint32_t Id, const TDynamicItemProviderRef &AProvider) {
  if (!AProvider) return;
  FDynProvs.emplace_back(Id, AProvider);
  RebuildListsOf(Id);
}

void TPropertyCollection::UnregisterDynamicItemProvider(std::uint32_t Id, const TDynamicItemProviderRef &) {
  auto it = std::find_if(FDynProvs.begin(), FDynProvs.end(), [&](const auto &e) { return e.first == Id; });
  if (it == FDynProvs.end()) return;
  // The provider must leave before the rebuild, since rows hold plain pointers to it and the
  // rebuild looks it up again. If another provider is registered under the same id, the rows then
  // come from that one.
  FDynProvs.erase(it);
  RebuildListsOf(Id);
}

IDynamicItemProvider *TPropertyCollection::GetDynamicItemProvider(std::uint32_t Id) const {
  // Among several providers with one id, the earliest registered answers.
  for (const auto &[id, prov] : FDynProvs)
    if (id == Id) return prov.get();
  return nullptr;
}

void TPropertyCollection::UpdateDynamicItemProvider(std::uint32_t Id) {
  if (GetDynamicItemProvider(Id)) RebuildListsOf(Id);
}

// Works on a copy of the client list, so a client may register or unregister during the round. A
// client that throws keeps those after it from being told, but the caller does not see the
// exception.
void TPropertyCollection::NotifyValueChanged(TProperty &Property, std::uint32_t Sid) {
  try {
    for (const TPropertyClientRef &c : std::vector<TPropertyClientRef>(FClients))
      if (!Property.IsSilent(c.get())) c->PropertyValueChanged(Property, Sid);
  } catch (...) {
    // A failing window client ends the round; the property's change stands.
  }
}

void TPropertyCollection::NotifyStateChanged(TProperty &Property, int Kind) {
  // Only clients that also implement the state interface are told. Unlike in NotifyValueChanged,
  // an exception passes on to the caller.
  for (const TPropertyClientRef &c : std::vector<TPropertyClientRef>(FClients))
    if (auto *s = dynamic_cast<IPropertyStateClient *>(c.get())) s->PropertyStateChanged(Property, Kind);
}

// Has to run after the properties are defined: a rejected id that is not found by then is logged
// and gets no link to the rule.
void TPropertyCollection::ResolveLinks() {
  FImpLayout->ResolveElementLinks();
  for (auto &[id, rule] : FRules)
    for (std::uint32_t rejected : rule->RejectedIds()) {
      if (TProperty *p = FindProperty(rejected))
        p->AddRuleRef(rule);
      else
        LogGuiDef(FormatW(u"Rejecting rule %s references unknown property [%s]",
                          {id ? GetCRC32Name(id) : std::u16string(u"<unnamed>"), GetCRC32Name(rejected)}));
    }
}

// --- The collection-name registry ---

void RegisterPropertyCollectionHash(std::uint32_t Hash, TPropertyCollection *Collection) {
  // One hash can name several collections, kept in order of registration. Registering a collection
  // twice lists it twice, and unregistering removes one entry at a time.
  if (Collection) NameRegistry()[Hash].push_back(Collection);
}

void UnregisterPropertyCollectionHash(std::uint32_t Hash, TPropertyCollection *Collection) {
  auto it = NameRegistry().find(Hash);
  if (it == NameRegistry().end()) return;
  auto &list = it->second;
  auto pos = std::find(list.begin(), list.end(), Collection);
  if (pos != list.end()) list.erase(pos);
}

void RegisterPropertyCollectionHashes(const std::vector<std::uint32_t> &Hashes, TPropertyCollection *Collection) {
  for (std::uint32_t h : Hashes) RegisterPropertyCollectionHash(h, Collection);
}

void UnregisterPropertyCollectionHashes(const std::vector<std::uint32_t> &Hashes, TPropertyCollection *Collection) {
  for (std::uint32_t h : Hashes) UnregisterPropertyCollectionHash(h, Collection);
}

// Null means the hash was never registered or the registry was cleared; a hash whose collections
// have all left gives an empty list instead. The result is the registry's own list, so it changes
// with later registrations and must not be kept past ClearPropertyCollectionHashes.
const std::vector<TPropertyCollection *> *FindPropertyCollectionList(std::uint32_t Hash) {
  auto it = NameRegistry().find(Hash);
  return it == NameRegistry().end() ? nullptr : &it->second;
}

void ClearPropertyCollectionHashes() { NameRegistry().clear(); }
