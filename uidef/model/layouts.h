#pragma once
// Property layouts: one menu bar, toolbar, popup menu or shortcut set as a
// tree of elements, each a format command (a separator and the like) or a
// reference to a layout item. A layout item is a command as layouts show it:
// captions and image (a GUI tag), shortcuts, the property it is linked to (a
// property link) and, for a container, the sub-items it opens. Items defined
// inside a collection live in its implicit layout; named layouts refer to
// them by collection and item identifier and are bound once all definitions
// are read. A layout collection says which layouts a kind of window shows.
//
// Ownership: a layout owns the items of its item table; elements refer to
// items without owning them (a reference to an item that is gone reads as
// none); element chains are shared by the elements, items and copies that
// reach them and go with the last of those.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "uidef/model/gui_tags.h"

class TProperty;
class TPropertyCollection;
class TPropertyLayout;
class TPropertyLayoutItem;
class TPropertyManager;

PELLAM_EXCEPTION_CLASS(EPropertyLayoutError, Exception);

// Writes a binding or rule message to the exception log under "GUIDEF".
void LogGuiDef(const std::u16string &Message);

// Layout trees deeper than this are refused when built and not searched further.
inline constexpr int kMaxLayoutDepth = 40;

enum TPropertyLayoutElementType { etUndefined, etFormatCmd, etItemRef, etUnresolvedItemRef, etResolvedItem };

struct TPropertyLayoutElement {
  using Ref = std::shared_ptr<TPropertyLayoutElement>;
  TPropertyLayoutElement();
  ~TPropertyLayoutElement();  // frees a long sibling chain without deep recursion
  TPropertyLayoutElement(const TPropertyLayoutElement &) = delete;
  TPropertyLayoutElement &operator=(const TPropertyLayoutElement &) = delete;

  TPropertyLayoutItem *Item() const { return LayoutItem.lock().get(); }

  TPropertyLayoutElementType ElementType = etUndefined;
  std::uint32_t ItemId = 0;
  std::uint32_t ColId = 0;  // for a format command: its kind
  std::uint32_t Parm = 0;   // implicit layouts: the linked property; format commands: the argument
  std::weak_ptr<TPropertyLayoutItem> LayoutItem;
  Ref Next;
  Ref Child;

  static int LiveCount();
};
using TElementRef = TPropertyLayoutElement::Ref;

enum TPropertyLinkParamType { lptUnknown, lptInt, lptTag };
struct TPropertyLinkParam {
  TPropertyLinkParamType ValueType = lptUnknown;
  int I = 0;
};

// The property a layout item is linked to, shared by the items of a layout
// and its copies. It does not keep the property alive.
class TPropertyLink : public std::enable_shared_from_this<TPropertyLink> {
public:
  TPropertyLink();
  ~TPropertyLink();
  TPropertyLink(const TPropertyLink &) = delete;
  TPropertyLink &operator=(const TPropertyLink &) = delete;

  TProperty *GetProperty() const { return FProperty.lock().get(); }
  void SetProperty(const std::shared_ptr<TProperty> &P) { FProperty = P; }
  std::uint32_t SubPropertyId() const { return FSubPropId; }
  void SetSubProperty(std::uint32_t Id) { FSubPropId = Id; }
  TPropertyLinkParam &AddParam(TPropertyLinkParamType AValueType);
  const TPropertyLinkParam &GetPropertyLinkParam(int Index) const { return FParams.at(static_cast<std::size_t>(Index)); }
  int ParamCount() const { return static_cast<int>(FParams.size()); }
  // Fires a trigger property with the first parameter (0 without one).
  void Apply();
  // The link for a per-window collection: itself when its property belongs
  // there, else a new link to that collection's property of the same
  // identifier, kept by the collection.
  std::shared_ptr<TPropertyLink> Duplicate(TPropertyCollection &PropertyCollection);

  static int LiveCount();

private:
  std::weak_ptr<TProperty> FProperty;
  std::uint32_t FSubPropId = 0;
  std::vector<TPropertyLinkParam> FParams;
};

enum TPropertyLayoutItemType {
  itUndefined, itItem, itDynamicItem, itItemContainer, itItemContainerCombo, itSystemItem, itCaptureControl
};

class TPropertyLayoutItem {
public:
  explicit TPropertyLayoutItem(std::uint32_t AId);
  ~TPropertyLayoutItem();
  TPropertyLayoutItem(const TPropertyLayoutItem &) = delete;
  TPropertyLayoutItem &operator=(const TPropertyLayoutItem &) = delete;

  std::uint32_t Id() const { return FId; }
  TPropertyLayout *Parent() const { return FParent; }
  void SetParent(TPropertyLayout *P) { FParent = P; }

  // A full copy entered in Layout (same link, one reference more).
  TPropertyLayoutItem *Duplicate(TPropertyLayout &Layout) const;
  // A light copy entered in Layout whose tag inherits everything from this one's.
  TPropertyLayoutItem *MakeRefItem(TPropertyLayout &Layout);

  const std::shared_ptr<TGuiTag> &GuiTag();  // made on first use
  bool HasGuiTag() const { return FGuiTag != nullptr; }
  const std::shared_ptr<TGuiTag> &GuiTagRef() const { return FGuiTag; }
  void SetGuiTag(std::shared_ptr<TGuiTag> Tag) { FGuiTag = std::move(Tag); }
  const std::shared_ptr<TPropertyLink> &PropertyLink();  // made on first use
  const std::shared_ptr<TPropertyLink> &PropertyLinkRef() const { return FPropertyLink; }
  void AssignPropertyLink(std::shared_ptr<TPropertyLink> Link) { FPropertyLink = std::move(Link); }
  bool IsPropertyAttached() const { return FPropertyLink && FPropertyLink->GetProperty(); }

  const TElementRef &ChildElements() const { return FChildElems; }
  void SetChildElements(TElementRef Element) { FChildElems = std::move(Element); }

  void AddShortCut(std::uint16_t ShortCut);
  void ClearShortcuts();
  void SetShortcutsNone();
  void AssignShortcuts(const TPropertyLayoutItem &Source);
  std::uint16_t GetShortCut(int Index) const;
  int ShortCutCount() const { return static_cast<int>(FShortcuts.size()); }
  bool NoShortcuts() const { return FNoShortcuts; }

  TPropertyLayoutItemType ItemType() const { return FType; }
  void SetType(TPropertyLayoutItemType AType) { FType = AType; }
  bool IsCombo() const { return FIsCombo; }
  void SetCombo() { FIsCombo = true; }
  bool IsSelectListSingleItem() const { return FIsSelectListSingleItem; }
  std::uint32_t SelectListValue() const { return FValue; }
  void SetSelectListValue(std::uint32_t AValue) {
    FIsSelectListSingleItem = true;
    FValue = AValue;
  }
  bool IsHidden() const { return FHidden; }
  void MakeHidden(bool Value) { FHidden = Value; }
  bool IsDefault() const { return FDefault; }
  void SetDefault() { FDefault = true; }
  std::uint32_t PopupTriggerCollectionId() const { return FPopTrigCol; }
  std::uint32_t PopupTriggerPropertyId() const { return FPopTrigProp; }
  void SetPopupTrigger(std::uint32_t ColId, std::uint32_t PropId) {
    FPopTrigCol = ColId;
    FPopTrigProp = PropId;
  }
  const std::string &CaptureControlName() const { return FCaptureControlName; }
  void SetCaptureControlName(const std::string &ControlName) { FCaptureControlName = ControlName; }
  std::uint32_t UpdateFlags() const { return 0; }

  static int LiveCount();

private:
  std::uint32_t FId;
  std::shared_ptr<TPropertyLink> FPropertyLink;
  TElementRef FChildElems;
  TPropertyLayoutItemType FType = itUndefined;
  std::shared_ptr<TGuiTag> FGuiTag;
  std::vector<std::uint16_t> FShortcuts;
  bool FHidden = false;
  bool FDefault = false;
  bool FIsSelectListSingleItem = false;
  std::uint32_t FValue = 0;
  std::uint32_t FPopTrigCol = 0;
  std::uint32_t FPopTrigProp = 0;
  std::string FCaptureControlName;
  TPropertyLayout *FParent = nullptr;
  bool FNoShortcuts = false;
  bool FIsCombo = false;
};

enum TModificationState { msDefault, msUserModified, msUserDefined };

// Layout types by the name hashes of their names.
std::uint32_t LayoutTypeMenuBar();
std::uint32_t LayoutTypeToolbar();
std::uint32_t LayoutTypePopupMenu();
std::uint32_t LayoutTypeShortcuts();

class TPropertyLayout {
public:
  TPropertyLayout(TPropertyManager *AManager, std::uint32_t AId, std::uint32_t ATypeId);
  ~TPropertyLayout();
  TPropertyLayout(const TPropertyLayout &) = delete;
  TPropertyLayout &operator=(const TPropertyLayout &) = delete;

  std::uint32_t Id() const { return FId; }
  void SetId(std::uint32_t Id) { FId = Id; }
  std::uint32_t TypeId() const { return FTypeId; }
  void SetPropertyLayoutType(std::uint32_t TypeId) { FTypeId = TypeId; }
  bool IsImplicit() const { return FTypeId == 0; }
  std::uint32_t GetCurrentContext() const { return FCurrentContext; }
  void SetCurrentContext(std::uint32_t Id) { FCurrentContext = Id; }
  std::uint32_t OwnerScope() const { return FOwnerScope; }
  void SetOwnerScope(std::uint32_t Scope) { FOwnerScope = Scope; }
  TPropertyManager *Manager() const { return FManager; }

  // Building: elements go to the chain being built; AddParentElement opens a
  // child chain under the element appended last, RemoveParentElement closes
  // it. Raises EPropertyLayoutError beyond kMaxLayoutDepth levels.
  TPropertyLayoutElement *AddPropertyLayoutElement(TPropertyLayoutElementType AElementType);
  void AddParentElement(TPropertyLayoutElement *Element = nullptr);
  void RemoveParentElement();
  static TElementRef CreateEmptyElement(TPropertyLayoutElementType AElementType);
  TPropertyLayoutItem *AddItem(std::uint32_t ItemId);
  // Enters an item made elsewhere in the table (the layout then owns it).
  TPropertyLayoutItem *AdoptItem(std::shared_ptr<TPropertyLayoutItem> Item);
  // Takes an item out of the table; the caller holds it from now on.
  std::shared_ptr<TPropertyLayoutItem> ReleaseItem(TPropertyLayoutItem *Item);
  TPropertyLayoutItem *FindItem(std::uint32_t ItemId) const;
  std::shared_ptr<TPropertyLayoutItem> ItemRef(const TPropertyLayoutItem *Item) const;
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  // Implicit layouts free their items; every layout forgets its chain.
  void Clear();

  TPropertyLayoutElement *RootElement() const { return FPLElems.get(); }
  const TElementRef &RootRef() const { return FPLElems; }
  TPropertyLayoutElement *GetFirstElement(TPropertyLayoutElement *Parent) const;
  TPropertyLayoutElement *GetLastElement(TPropertyLayoutElement *Parent) const;
  TPropertyLayoutElement *FindItemElement(TPropertyLayoutElement *Parent, std::uint32_t ColId, std::uint32_t ItemId,
                                          bool IsSingleValue, std::uint32_t Value, int Index) const;
  TPropertyLayoutElement *FindFormatElement(TPropertyLayoutElement *Parent, int Index) const;
  bool IsFirstElement(const TPropertyLayoutElement *E) const;
  bool IsLastElement(const TPropertyLayoutElement *E) const;
  // After nullptr appends at the top level; MakeChild makes Element After's first child.
  void InsertElement(const TElementRef &Element, TPropertyLayoutElement *After, bool MakeChild);
  // Unlinks Element (its children and item stay) and answers nullptr; an
  // element not in the layout is left alone and the last top-level one answered.
  TPropertyLayoutElement *DeleteElement(TPropertyLayoutElement *Element);
  void MoveElement(TPropertyLayoutElement *Element, bool MoveUp);
  // The strong reference of an element of this layout (nullptr when absent).
  TElementRef ElementRef(const TPropertyLayoutElement *E) const;

  std::unique_ptr<TPropertyLayout> Duplicate() const;
  // A copy of the chain from Source, its items duplicated into this layout.
  TElementRef CopyChain(const TPropertyLayoutElement *Source, int Depth = 1);
  // Binds the chain from Element (the whole layout for nullptr).
  void ResolveElementLinks(TPropertyLayoutElement *Element = nullptr);

  bool IsModified() const { return FIsModified; }
  void SetModified(bool V) { FIsModified = V; }
  TModificationState ModificationState() const { return FModState; }
  void SetModificationState(TModificationState S) { FModState = S; }
  bool IsLocked() const { return FIsLocked; }
  void SetLocked(bool V) { FIsLocked = V; }
  bool IsDefault() const { return FIsDefault; }
  void SetDefault(bool V) { FIsDefault = V; }
  bool IsDup() const { return FIsDup; }
  bool IsResolved() const { return FIsResolved; }
  bool NeedTransform() const { return FNeedTransform; }
  void SetNeedTransform(bool V) { FNeedTransform = V; }
  TStringLink CaptionLink;

private:
  struct TLocated {
    TElementRef *Slot = nullptr;  // the link that holds the element
    TPropertyLayoutElement *Prev = nullptr;    // previous sibling
    TElementRef *PrevSlot = nullptr;           // the link that holds the previous sibling
  };
  bool Locate(const TPropertyLayoutElement *E, TLocated &L);
  void ResolveChain(TPropertyLayoutElement *E, int Depth);

  std::uint32_t FId;
  std::uint32_t FTypeId;
  TElementRef FPLElems;
  std::multimap<std::uint32_t, std::shared_ptr<TPropertyLayoutItem>> FItems;
  struct TNest {
    TPropertyLayoutElement *Parent = nullptr;  // nullptr: the top level
    TPropertyLayoutElement *Last = nullptr;
  };
  std::vector<TNest> FItemNest{TNest{}};
  std::uint32_t FCurrentContext = 0;
  TPropertyManager *FManager;
  bool FIsModified = false;
  TModificationState FModState = msDefault;
  bool FIsLocked = false;
  bool FIsDefault = false;
  std::uint32_t FOwnerScope = 0;
  bool FIsDup = false;
  bool FIsResolved = false;
  bool FNeedTransform = false;
};

struct TLayoutCollectionItem {
  std::uint32_t TypeId = 0;
  std::uint32_t ItemId = 0;
  std::string Control;
};

class TLayoutCollection {
public:
  TLayoutCollection(TPropertyManager *AManager, std::uint32_t AId) : FId(AId), FManager(AManager) {}
  ~TLayoutCollection() { Clear(); }

  std::uint32_t Id() const { return FId; }
  void Clear();
  // Popups are reused only for the same layout and control; other types for the same layout.
  TLayoutCollectionItem *SetItem(std::uint32_t TypeId, std::uint32_t ItemId, const std::string &Ctrl);
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TLayoutCollectionItem *GetItem(int Index) const;
  TLayoutCollectionItem *FindItemByItemId(std::uint32_t ItemId) const;
  TLayoutCollectionItem *FindItem(std::uint32_t TypeId, std::uint32_t ItemId) const;
  bool IsOwnerOf(const TLayoutCollectionItem *Item) const;
  void RemoveItem(const TLayoutCollectionItem *Entry);
  void Assign(const TLayoutCollection &Source);

  bool IsDefault() const { return FIsDef; }
  void SetDefault(bool V) { FIsDef = V; }
  TModificationState ModificationState() const { return FModState; }
  void SetModificationState(TModificationState S) { FModState = S; }
  std::uint32_t OwnerScope() const { return FOwnerScope; }
  void SetOwnerScope(std::uint32_t S) { FOwnerScope = S; }
  TPropertyManager *Manager() const { return FManager; }
  TStringLink CaptionLink;

private:
  std::uint32_t FId;
  TPropertyManager *FManager;
  std::vector<std::unique_ptr<TLayoutCollectionItem>> FItems;
  TModificationState FModState = msDefault;
  bool FIsDef = false;
  std::uint32_t FOwnerScope = 0;
};
