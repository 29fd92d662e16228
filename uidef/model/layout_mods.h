#pragma once
// Layout modification lists: the user's changes to a built-in menu, toolbar,
// popup or shortcut set, kept as steps (select an element, insert after it
// or into it, delete, update, move) that the property manager replays on a
// copy of the built-in layout whenever it is shown. Elements are addressed
// by what they are (collection, item, selection value, occurrence), not by
// position, so the changes survive changes of the built-in definitions.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "uidef/model/layouts.h"

PELLAM_EXCEPTION_CLASS(EPropertyLayoutMod, Exception);

enum TPropertyLayoutModItemType { plmiUnknown, plmiSelect, plmiInsert, plmiInsertInto, plmiDelete, plmiUpdate, plmiMove };
enum TPropertyLayoutModParmType { plmpNone, plmpFormatCmd, plmpItemRef, plmpItemUpdate, plmpSystemItem };
enum TPropertyLayoutModItemAddressType { atNone, atItem, atFormatCmd, atPosition };

struct TPropertyLayoutModItemAddressNode {
  TPropertyLayoutModItemAddressType AddressType = atNone;
  std::uint32_t ColId = 0;
  std::uint32_t ItemId = 0;  // atPosition: 0 the first element of the chain, else the last
  bool IsSingleValue = false;
  std::uint32_t Value = 0;
  int Index = 0;  // atItem: the occurrence among equal elements; atFormatCmd: the format element
};
// Outermost first.
using TPropertyLayoutModItemAddress = std::vector<TPropertyLayoutModItemAddressNode>;

struct TPropertyLayoutModItem {
  TPropertyLayoutModItemType ItemType = plmiUnknown;
  TPropertyLayoutModItemAddress Addr;
  TPropertyLayoutModParmType Parm = plmpNone;
  TPropertyLayoutItem *Item = nullptr;  // owned by the list's private layout
  int Tag = 0;                          // a move's distance; negative moves up
};

// Called after each step with whether it failed and the current element.
using TModApplyLoopback =
    std::function<void(TPropertyLayoutModItem &Item, bool Failed, TPropertyLayoutElement *Element)>;

class TPropertyLayoutMod {
public:
  TPropertyLayoutMod();
  ~TPropertyLayoutMod();
  TPropertyLayoutMod(const TPropertyLayoutMod &) = delete;
  TPropertyLayoutMod &operator=(const TPropertyLayoutMod &) = delete;

  std::uint32_t Id() const { return FId; }
  void SetId(std::uint32_t Id) { FId = Id; }
  std::uint32_t OwnerScope() const { return FOwnerScope; }
  void SetOwnerScope(std::uint32_t Scope) { FOwnerScope = Scope; }
  std::uint32_t DefaultPropertyCollectionId() const { return FDefPropColId; }
  void SetDefaultPropertyCollectionId(std::uint32_t Id) { FDefPropColId = Id; }
  // The private layout that owns the items the steps carry.
  TPropertyLayout &PropertyLayoutX() { return *FPropLayX; }

  void Clear();
  TPropertyLayoutModItem *AddItem(TPropertyLayoutModItemType AType);
  // Raises EPropertyLayoutMod outside the list.
  TPropertyLayoutModItem *GetItem(int Index) const;
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  // Appends a step made elsewhere; its carried item enters the private layout.
  void AddFormed(std::unique_ptr<TPropertyLayoutModItem> Item, std::shared_ptr<TPropertyLayoutItem> Carried = nullptr);
  // Takes a step out without freeing it; its carried item leaves the private
  // layout and is handed back with it.
  std::unique_ptr<TPropertyLayoutModItem> RemoveFormed(TPropertyLayoutModItem *Item,
                                                       std::shared_ptr<TPropertyLayoutItem> *Carried = nullptr);

  // Replays the steps on PropertyLayout.
  void Apply(TPropertyLayout &PropertyLayout, const TModApplyLoopback &Loopback = nullptr);

  // The address of E in Layout; a cycle of child links met on the way is cut.
  static void GetElementAddr(TPropertyLayoutElement *E, TPropertyLayout &Layout, TPropertyLayoutModItemAddress &Result);
  static void CopyModItemAddress(const TPropertyLayoutModItemAddress &Src, TPropertyLayoutModItemAddress &Dest) {
    Dest = Src;
  }

private:
  std::uint32_t FId = 0;
  std::vector<std::unique_ptr<TPropertyLayoutModItem>> FItems;
  std::uint32_t FDefPropColId = 0;
  std::unique_ptr<TPropertyLayout> FPropLayX;
  std::uint32_t FOwnerScope = 0;
};

// Gives Target the settings an update carries in Carried (captions, image, shortcuts, flags).
void ApplyItemSettings(TPropertyLayoutItem &Carried, TPropertyLayoutItem &Target);
