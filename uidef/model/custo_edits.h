#pragma once
// The customiser's record of edits. The customise dialog edits a private copy
// of a layout; for a layout that comes from the definitions only the user's
// edits are kept, as the layout modification of the user's configuration.
// TCustoEditList holds, for one container, the ordered edits that become that
// modification: first those of the modification the user has already, then
// every insert, delete, update and move made in the dialog. LoadContainer and
// SaveContainer bring a container from the property manager and back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uidef/model/layout_mods.h"
#include "uidef/model/property_manager.h"

enum TCustoEditItemState { eisUnknown, eisNew, eisLoaded };

struct TCustoEditItem {
  TCustoEditItemState State = eisNew;
  TElementRef Element;  // nullptr for a deletion and for a stored step kept as it is
  TCustoEditItem *Parent = nullptr;
  TPropertyLayoutModItemAddress Addr;
  TPropertyLayoutModItemType ModItemType = plmiUnknown;
  TPropertyLayoutModParmType ModItemParm = plmpNone;
  int Tag = 0;                               // a move: the sum of its directions (-1 up, 1 down)
  TPropertyLayoutModItem *ModItem = nullptr;  // eisUnknown: the stored step, carried over unchanged
};

// Same number of nodes, and each pair agrees in type, item, collection, index and single value.
bool SameModItemAddress(const TPropertyLayoutModItemAddress &A, const TPropertyLayoutModItemAddress &B);
// Cover is not longer than Addr and equals its leading nodes.
bool CoversModItemAddress(const TPropertyLayoutModItemAddress &Cover, const TPropertyLayoutModItemAddress &Addr);

class TCustoEditList {
public:
  explicit TCustoEditList(TPropertyLayout *PropLay) : FPropLay(PropLay) {}
  TCustoEditList(const TCustoEditList &) = delete;
  TCustoEditList &operator=(const TCustoEditList &) = delete;

  void Clear() { FItems.clear(); }
  TCustoEditItem *Add(TPropertyLayoutModItemType AType);
  TCustoEditItem *Insert(int Index, TPropertyLayoutModItemType AType);
  void Delete(int Index);
  TCustoEditItem *GetItem(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
  int Count() const { return static_cast<int>(FItems.size()); }

  void SelectAddress(const TPropertyLayoutModItemAddress &Addr) { FCurItemAddr = Addr; }
  // The current address becomes E's address in the working layout; nullptr clears it.
  void SelectElement(TPropertyLayoutElement *E);
  void ClearAddress() { FCurItemAddr.clear(); }
  const TPropertyLayoutModItemAddress &CurrentAddress() const { return FCurItemAddr; }

  TCustoEditItem *PrepareUpdateItem(TPropertyLayoutElement *E);
  // For the element at the current address (and everything below it).
  TCustoEditItem *PrepareDeleteItem();
  TCustoEditItem *PrepareMoveItem(TPropertyLayoutElement *E, int Dir);
  TCustoEditItem *RecordInsert(TPropertyLayoutElement *E, bool Into);

  // Edits were made since the container was loaded.
  bool IsModified = false;
  // The state new records get (eisLoaded while a stored modification is replayed).
  TCustoEditItemState NewState = eisNew;

private:
  TCustoEditItem *Make(std::size_t Pos, TPropertyLayoutModItemType AType);
  // Index of the records of E, in order (stored steps kept as they are take no part).
  std::vector<std::size_t> RecordsOf(const TPropertyLayoutElement *E) const;

  std::vector<std::unique_ptr<TCustoEditItem>> FItems;
  TPropertyLayout *FPropLay;
  TPropertyLayoutModItemAddress FCurItemAddr;
};

// One container of the customiser: a menu bar, toolbar, popup menu or
// shortcut list of a layout collection, or the collection's own node.
struct TContainerInfo {
  std::u16string Caption;
  TLayoutCollection *LayCol = nullptr;       // the collection the container belongs to
  TLayoutCollectionItem *lci = nullptr;      // nullptr for a collection's own node
  std::unique_ptr<TLayoutCollectionItem> NewLci;  // the entry of a new user toolbar until it is stored
  std::unique_ptr<TPropertyLayout> plt;      // the working copy
  TPropertyLayoutMod *plm = nullptr;         // the user's stored modification of the layout
  std::unique_ptr<TCustoEditList> edl;       // nullptr for user toolbars
  bool IsModified = false;
  bool Loaded = false;

  bool IsUserToolbar() const { return plt && plt->OwnerScope() == kUserConfigScope; }
  // The loop-back of the stored modification's replay on the working copy.
  void AddModItem(TPropertyLayoutModItem &ModItem, bool Failed, TPropertyLayoutElement *Element);

  // Edits of the working copy, each marking the container modified and
  // entering the record of edits. E goes after Selected (after the last
  // top-level element for nullptr); with AsChild it becomes Selected's first
  // child, and Selected's item a combo container unless it is a container.
  void InsertElement(const TElementRef &E, TPropertyLayoutElement *Selected, bool AsChild,
                     TPropertyLayoutModParmType Parm);
  void RemoveElement(TPropertyLayoutElement *E);
  // Dir -1 moves E before its previous sibling, 1 after its next one.
  void MoveElement(TPropertyLayoutElement *E, int Dir);
  // E's item was changed (caption, hint, image, hidden flag, shortcuts).
  void ElementUpdated(TPropertyLayoutElement *E);
};

// A new element of Layout standing for the item of the action element Action
// (an element of a collection's implicit layout); with Value set, the item
// stands for that selection value.
TElementRef MakeActionElement(TPropertyLayout &Layout, const TPropertyLayoutElement &Action, bool IsValue = false,
                              std::uint32_t Value = 0);
// A new submenu container of Layout captioned Caption, with a fresh identifier.
TElementRef MakeContainerElement(TPropertyLayout &Layout, const std::u16string &Caption);

// A container for a new, empty user toolbar named Caption in LayCol.
std::unique_ptr<TContainerInfo> NewUserToolbarContainer(TPropertyManager &Manager, TLayoutCollection &LayCol,
                                                         const std::u16string &Caption);
// Loads the container's working copy once; RemovedMods lists the layouts
// whose user modification waits for removal and is not to be applied.
void LoadContainer(TPropertyManager &Manager, TContainerInfo &Ci, const std::vector<std::uint32_t> &RemovedMods = {});
// Stores a modified container in the property manager (on apply).
void SaveContainer(TPropertyManager &Manager, TContainerInfo &Ci);
// The name a new user toolbar of LayCol captioned Caption gets.
std::u16string UserToolbarName(const TLayoutCollection &LayCol, const std::u16string &Caption);

// Whether the user may customise the interface; the login's rights decide
// (LoginServices().EnableUICustomisation). Listener hears each change.
bool UICustomisationEnabled();
std::function<void(bool Enabled)> &UICustomisationListener();
