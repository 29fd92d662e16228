#pragma once
// Property collections: the commands of one kind of window under the
// collection's name hash. The definitions make one root collection per kind;
// every open window gets a per-window copy (the property manager's) that
// keeps its own values and states and shares the root's captions and images.
// A collection also holds selection lists, dynamic item providers, rejecting
// rules and the implicit layout of the items defined inside it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "uidef/model/properties.h"

class TPropertyLayout;
class TPropertyLink;
class TPropertyManager;

PELLAM_EXCEPTION_CLASS(EPropertyCollectionError, Exception);

enum TDynamicItemState { disChecked, disDisabled, disInvisible, disSeparator, disCompressed };
using TDynamicItemStatus = std::uint32_t;  // bit n: TDynamicItemState n
inline constexpr TDynamicItemStatus DynStatus(TDynamicItemState S) { return 1u << S; }

// Run-time menu entries supplied by a window or service, under the provider
// identifier it was registered with.
class IDynamicItemProvider {
public:
  virtual ~IDynamicItemProvider() = default;
  // Rebuilds the items; false: none now.
  virtual bool Reset(std::uint32_t Id) = 0;
  virtual int GetCount(std::uint32_t Id) = 0;
  virtual std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) = 0;
  virtual std::uint16_t GetShortcut(std::uint32_t Id, int Index) = 0;
  virtual TDynamicItemStatus GetItemStatus(std::uint32_t Id, int Index) = 0;
  virtual std::intptr_t GetValue(std::uint32_t Id, int Index) = 0;
  virtual int GetNestingLevel(std::uint32_t Id, int Index) = 0;
  virtual void GetHint(std::uint32_t Id, int Index, std::u16string &Text) = 0;
};
using TDynamicItemProviderRef = std::shared_ptr<IDynamicItemProvider>;

// A rule rejects every change of the properties it names.
class TPropertyRule {
public:
  TPropertyRule(TPropertyCollection *AParent, std::uint32_t AId) : FParent(AParent), FId(AId) {}
  void AddActionValueReject(std::uint32_t Ident) { FRejects.push_back(Ident); }
  bool Rejects(std::uint32_t Ident) const;
  const std::vector<std::uint32_t> &RejectedIds() const { return FRejects; }
  std::uint32_t Id() const { return FId; }
  TPropertyCollection *Parent() const { return FParent; }

private:
  TPropertyCollection *FParent;
  std::uint32_t FId;
  std::vector<std::uint32_t> FRejects;
};

class TPropertyGroup {
public:
  explicit TPropertyGroup(std::uint32_t AId) : FId(AId) {}
  ~TPropertyGroup() { ClearStringLink(CaptionLink); }
  std::uint32_t Id() const { return FId; }
  TStringLink CaptionLink;

private:
  std::uint32_t FId;
};

enum TSelectionPairType { sptUnknown, sptIntItem, sptIntDynItem };
struct TSelectionPair {
  TSelectionPairType PairType = sptUnknown;
  std::intptr_t I = -1;
  std::shared_ptr<TGuiTag> GuiTag;
  std::uint16_t ShortCut = 0;
  std::uint32_t Id = 0;
};
struct TPropertyRef {
  std::uint32_t CollId = 0;
  std::uint32_t PropId = 0;
};

// The selectable values of a selection command: static entries and the
// entries of dynamic providers, looked up in the owning collection.
class TSelectionList {
public:
  TSelectionList(TPropertyCollection *AParent, std::uint32_t AId) : FId(AId), FParent(AParent) {}

  std::uint32_t Id() const { return FId; }
  TPropertyCollection *Parent() const { return FParent; }
  void ForgetParent() { FParent = nullptr; }

  void AddIntItemPair(std::intptr_t I, std::shared_ptr<TGuiTag> GuiTag, std::uint16_t ShortCut);
  void AddIntDynItemPair(std::uint32_t Ident);
  const std::vector<TSelectionPair> &Pairs() const { return FItems; }
  bool HasDynPair(std::uint32_t Ident) const;
  bool HasAnyDynPair() const;

  // Rebuilds the visible entries and tells the dependent properties (kind 3).
  int Reset();
  // The visible entries, rebuilt first when not built yet.
  int GetCount();
  bool IsLoaded() const { return FLoaded; }
  bool ContainsDyns() const { return FContainsDyns; }

  std::shared_ptr<TGuiTag> GetGuiTag(int Index);
  std::uint16_t GetShortCut(int Index);
  std::intptr_t GetValue(int Index);
  int GetNestingLevel(int Index);
  std::u16string GetHint(int Index);
  TDynamicItemStatus GetItemStatus(int Index);
  int FindValueIndex(std::intptr_t AValue);

  void AddDependent(std::uint32_t CollId, std::uint32_t PropId);
  void RemoveDependent(std::uint32_t CollId, std::uint32_t PropId);
  const std::vector<TPropertyRef> &Dependents() const { return FDepProp; }
  // A copy of the pairs for another collection, not built; the properties
  // that attach it record themselves as its dependents.
  std::shared_ptr<TSelectionList> CopyFor(TPropertyCollection *AParent) const;

private:
  struct TLookupEntry {
    std::uint32_t Id = 0;
    IDynamicItemProvider *DIP = nullptr;
    int Index = 0;
  };
  const TLookupEntry *Entry(int Index) const;

  std::uint32_t FId;
  TPropertyCollection *FParent;
  std::vector<TSelectionPair> FItems;
  std::vector<TLookupEntry> FLookup;
  bool FContainsDyns = false;
  bool FLoaded = false;
  std::vector<TPropertyRef> FDepProp;
  std::vector<std::size_t> FDepHoles;
};

class TPropertyCollection {
public:
  TPropertyCollection(TPropertyManager *AManager, std::uint32_t AId);
  ~TPropertyCollection();
  TPropertyCollection(const TPropertyCollection &) = delete;
  TPropertyCollection &operator=(const TPropertyCollection &) = delete;

  std::uint32_t Id() const { return FId; }
  TPropertyManager *Manager() const { return FManager; }
  // A number that names this collection among the live ones (never reused).
  int Serial() const { return FSerial; }

  // Raises when locked.
  void Clear();
  TProperty *DefineProperty(std::uint32_t Id);
  TProperty *FindProperty(std::uint32_t Id) const;
  std::shared_ptr<TProperty> FindPropertyRef(std::uint32_t Id) const;
  int GetPropertyCount() const { return static_cast<int>(FProps.size()); }
  TProperty *GetProperty(int Index) const;  // key order

  TPropertyRule *CreateRule(std::uint32_t Ident);
  const std::vector<std::pair<std::uint32_t, std::shared_ptr<TPropertyRule>>> &Rules() const { return FRules; }

  bool _GetPropBool(std::uint32_t Id) const;
  void _SetPropBool(std::uint32_t Id, bool V);
  std::intptr_t _GetPropInt(std::uint32_t Id) const;
  void _SetPropInt(std::uint32_t Id, std::intptr_t V);
  std::uint32_t _GetPropDword(std::uint32_t Id) const;
  void _SetPropDword(std::uint32_t Id, std::uint32_t V);
  bool _GetPropEnabled(std::uint32_t Id) const;
  void _SetPropEnabled(std::uint32_t Id, bool V);
  bool _GetPropVisible(std::uint32_t Id) const;
  void _SetPropVisible(std::uint32_t Id, bool V);
  void EnableProperty(std::uint32_t Id, bool NewState);
  void ShowProperty(std::uint32_t Id, bool Show);
  void EnableProperties(const std::vector<std::uint32_t> &IDs, bool NewState);
  void ShowProperties(const std::vector<std::uint32_t> &IDs, bool Show);

  // Raise EPropertyCollectionError on a root collection.
  void RegisterPropertyClient(const TPropertyClientRef &AClient);
  void UnregisterPropertyClient(const TPropertyClientRef &AClient);
  const std::vector<TPropertyClientRef> &Clients() const { return FClients; }

  bool IsRoot() const { return !FIsCopy; }
  bool IsCopy() const { return FIsCopy; }
  // The root of a per-window copy (nullptr for a root, or when the root is gone).
  TPropertyCollection *GetRoot() const { return FRoot.lock().get(); }
  void SetRoot(const std::shared_ptr<TPropertyCollection> &Root);
  bool OwnesProperty(const TProperty *AProperty) const;
  // The root's implicit layout for a copy, the own one for a root.
  TPropertyLayout *GetImplicitLayout() const;
  TPropertyLayout *OwnImplicitLayout() const { return FImpLayout.get(); }

  void SetCurrentPropertyGroup(TPropertyGroup *) {}
  TPropertyGroup *GetCurrentPropertyGroup() const { return nullptr; }

  std::shared_ptr<TSelectionList> FindSelectionList(std::uint32_t Ident) const;
  // Ident 0 makes a new unnamed list every time.
  std::shared_ptr<TSelectionList> GetSelectionList(std::uint32_t Ident);
  const std::map<std::uint32_t, std::shared_ptr<TSelectionList>> &NamedSelectionLists() const { return FSelLists; }
  const std::vector<std::shared_ptr<TSelectionList>> &UnnamedSelectionLists() const { return FNonameSelLists; }
  // A list of this collection holding a copy of Source's entries, under
  // Source's identifier (a new unnamed list for 0); not built yet.
  std::shared_ptr<TSelectionList> AdoptListCopy(const TSelectionList &Source);

  void RegisterDynamicItemProvider(std::uint32_t Id, const TDynamicItemProviderRef &AProvider);
  void UnregisterDynamicItemProvider(std::uint32_t Id, const TDynamicItemProviderRef &AProvider);
  IDynamicItemProvider *GetDynamicItemProvider(std::uint32_t Id) const;
  void UpdateDynamicItemProvider(std::uint32_t Id);
  // Rebuilds every list without a dynamic entry of the providers in ExceptList.
  void RebuildSelectionLists(const std::vector<std::uint32_t> &ExceptList);

  // Keeps a link duplicated into this collection (one reference).
  void AddDupLink(const std::shared_ptr<TPropertyLink> &Link) { FDupLinks.push_back(Link); }

  // Notifications from the properties.
  void NotifyValueChanged(TProperty &Property, std::uint32_t Sid);
  void NotifyStateChanged(TProperty &Property, int Kind);

  // Binds the implicit layout and the rules (the manager's ResolveObjectLinks).
  void ResolveLinks();
  bool IsLocked() const { return FIsLocked; }
  void SetLocked(bool Value) { FIsLocked = Value; }
  TStringLink CaptionLink;

  // The collections alive now, and the one with a serial (nullptr when gone).
  static int LiveCount();
  static void WithLiveCollection(int Serial, const std::function<void(TPropertyCollection &)> &F);

private:
  void CheckLocked(const char16_t *Fmt, std::uint32_t Other) const;
  void RebuildListsOf(std::uint32_t ProviderId);

  std::uint32_t FId;
  int FSerial;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<TProperty>>> FProps;  // sorted by key
  std::vector<std::pair<std::uint32_t, std::shared_ptr<TPropertyRule>>> FRules;
  std::vector<TPropertyClientRef> FClients;
  std::vector<std::shared_ptr<TPropertyLink>> FDupLinks;
  std::unique_ptr<TPropertyLayout> FImpLayout;
  TPropertyManager *FManager;
  std::weak_ptr<TPropertyCollection> FRoot;
  bool FIsCopy = false;
  std::vector<std::pair<std::uint32_t, TDynamicItemProviderRef>> FDynProvs;
  std::map<std::uint32_t, std::shared_ptr<TSelectionList>> FSelLists;
  std::vector<std::shared_ptr<TSelectionList>> FNonameSelLists;
  bool FIsLocked = false;
};

// The collection-name registry: a window announces its per-window collection
// under the identifiers of the command sets it serves.
void RegisterPropertyCollectionHash(std::uint32_t Hash, TPropertyCollection *Collection);
void UnregisterPropertyCollectionHash(std::uint32_t Hash, TPropertyCollection *Collection);
void RegisterPropertyCollectionHashes(const std::vector<std::uint32_t> &Hashes, TPropertyCollection *Collection);
void UnregisterPropertyCollectionHashes(const std::vector<std::uint32_t> &Hashes, TPropertyCollection *Collection);
// The collections of Hash; nullptr when it was never registered.
const std::vector<TPropertyCollection *> *FindPropertyCollectionList(std::uint32_t Hash);
// Forgets the whole registry (shutdown).
void ClearPropertyCollectionHashes();

// Nil-safe helpers.
inline TProperty *FindPropertyIn(const TPropertyCollection *C, std::uint32_t Id) {
  return C ? C->FindProperty(Id) : nullptr;
}
