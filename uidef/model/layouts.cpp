#include "uidef/model/layouts.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"

namespace {
std::atomic<int> gLiveElements{0}, gLiveItems{0}, gLiveLinks{0};
}  // namespace

void LogGuiDef(const std::u16string &Message) { WriteExLog(u"GUIDEF", Message); }

TPropertyLayoutElement::TPropertyLayoutElement() { ++gLiveElements; }

TPropertyLayoutElement::~TPropertyLayoutElement() {
  // Unlink the siblings held only here one by one, so that a long chain does
  // not free itself through as many nested destructor calls.
  while (Next && Next.use_count() == 1) {
    TElementRef n = std::move(Next);
    Next = std::move(n->Next);
  }
  --gLiveElements;
}

int TPropertyLayoutElement::LiveCount() { return gLiveElements.load(); }

TPropertyLink::TPropertyLink() { ++gLiveLinks; }
TPropertyLink::~TPropertyLink() { --gLiveLinks; }
int TPropertyLink::LiveCount() { return gLiveLinks.load(); }

TPropertyLinkParam &TPropertyLink::AddParam(TPropertyLinkParamType AValueType) {
  FParams.push_back(TPropertyLinkParam{AValueType, 0});
  return FParams.back();
}

void TPropertyLink::Apply() {
  TProperty *p = GetProperty();
  if (p && p->PropertyType() == ptTrigger) p->Trigger(FParams.empty() ? 0 : FParams.front().I);
}

std::shared_ptr<TPropertyLink> TPropertyLink::Duplicate(TPropertyCollection &PropertyCollection) {
  TProperty *p = GetProperty();
  if (p && p->Parent() == &PropertyCollection) return shared_from_this();
  auto link = std::make_shared<TPropertyLink>();
  if (p) link->FProperty = PropertyCollection.FindPropertyRef(p->Id());
  link->FSubPropId = FSubPropId;
  link->FParams = FParams;
  PropertyCollection.AddDupLink(link);
  return link;
}

TPropertyLayoutItem::TPropertyLayoutItem(std::uint32_t AId) : FId(AId) { ++gLiveItems; }
TPropertyLayoutItem::~TPropertyLayoutItem() { --gLiveItems; }
int TPropertyLayoutItem::LiveCount() { return gLiveItems.load(); }

const std::shared_ptr<TGuiTag> &TPropertyLayoutItem::GuiTag() {
  if (!FGuiTag) FGuiTag = std::make_shared<TGuiTag>();
  return FGuiTag;
}

const std::shared_ptr<TPropertyLink> &TPropertyLayoutItem::PropertyLink() {
  if (!FPropertyLink) FPropertyLink = std::make_shared<TPropertyLink>();
  return FPropertyLink;
}

TPropertyLayoutItem *TPropertyLayoutItem::Duplicate(TPropertyLayout &Layout) const {
  auto r = std::make_shared<TPropertyLayoutItem>(FId);
  if (FGuiTag) {
    r->FGuiTag = FGuiTag->Duplicate();
    r->FGuiTag->SetUpper(FGuiTag->Upper());
  }
  r->FPropertyLink = FPropertyLink;
  r->FType = FType;
  r->FShortcuts = FShortcuts;
  r->FNoShortcuts = FNoShortcuts;
  r->FHidden = FHidden;
  r->FIsCombo = FIsCombo;
  r->FPopTrigCol = FPopTrigCol;
  r->FPopTrigProp = FPopTrigProp;
  r->FCaptureControlName = FCaptureControlName;
  r->FDefault = FDefault;
  r->FIsSelectListSingleItem = FIsSelectListSingleItem;
  r->FValue = FValue;
  r->FParent = &Layout;
  return Layout.AdoptItem(std::move(r));
}

TPropertyLayoutItem *TPropertyLayoutItem::MakeRefItem(TPropertyLayout &Layout) {
  auto r = std::make_shared<TPropertyLayoutItem>(FId);
  r->GuiTag()->SetUpper(GuiTag());
  r->FPropertyLink = FPropertyLink;
  r->FType = FType;
  return Layout.AdoptItem(std::move(r));
}

void TPropertyLayoutItem::AddShortCut(std::uint16_t ShortCut) {
  FShortcuts.push_back(ShortCut);
  FNoShortcuts = false;
}

void TPropertyLayoutItem::ClearShortcuts() {
  FShortcuts.clear();
  FNoShortcuts = false;
}

void TPropertyLayoutItem::SetShortcutsNone() {
  FShortcuts.clear();
  FNoShortcuts = true;
}

void TPropertyLayoutItem::AssignShortcuts(const TPropertyLayoutItem &Source) {
  FShortcuts = Source.FShortcuts;
  FNoShortcuts = Source.FNoShortcuts;
}

std::uint16_t TPropertyLayoutItem::GetShortCut(int Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < FShortcuts.size() ? FShortcuts[static_cast<std::size_t>(Index)]
                                                                            : 0;
}

std::uint32_t LayoutTypeMenuBar() { return UIIdentOf(u"menubar"); }
std::uint32_t LayoutTypeToolbar() { return UIIdentOf(u"toolbar"); }
std::uint32_t LayoutTypePopupMenu() { return UIIdentOf(u"popupmenu"); }
std::uint32_t LayoutTypeShortcuts() { return UIIdentOf(u"shortcuts"); }

TPropertyLayout::TPropertyLayout(TPropertyManager *AManager, std::uint32_t AId, std::uint32_t ATypeId)
    : FId(AId), FTypeId(ATypeId), FManager(AManager) {}

TPropertyLayout::~TPropertyLayout() {
  ClearStringLink(CaptionLink);
  FPLElems.reset();
  FItems.clear();
}

TPropertyLayoutElement *TPropertyLayout::AddPropertyLayoutElement(TPropertyLayoutElementType AElementType) {
  auto e = std::make_shared<TPropertyLayoutElement>();
  e->ElementType = AElementType;
  TNest &n = FItemNest.back();
  TElementRef *slot = n.Last ? &n.Last->Next : (n.Parent ? &n.Parent->Child : &FPLElems);
  std::unordered_set<const TPropertyLayoutElement *> seen;
  while (*slot && seen.insert(slot->get()).second) slot = &(*slot)->Next;
  *slot = e;
  n.Last = e.get();
  return e.get();
}

void TPropertyLayout::AddParentElement(TPropertyLayoutElement *) {
  if (static_cast<int>(FItemNest.size()) >= kMaxLayoutDepth)
    throw EPropertyLayoutError(
        FormatW(u"Layout %s: elements are nested deeper than %d levels", {GetCRC32Name(FId), kMaxLayoutDepth}));
  // The elements that follow form the child chain of the element appended last.
  FItemNest.push_back(TNest{FItemNest.back().Last, nullptr});
}

void TPropertyLayout::RemoveParentElement() {
  if (FItemNest.size() > 1) FItemNest.pop_back();
}

TElementRef TPropertyLayout::CreateEmptyElement(TPropertyLayoutElementType AElementType) {
  auto e = std::make_shared<TPropertyLayoutElement>();
  e->ElementType = AElementType;
  return e;
}

TPropertyLayoutItem *TPropertyLayout::AddItem(std::uint32_t ItemId) {
  auto item = std::make_shared<TPropertyLayoutItem>(ItemId);
  if (IsImplicit()) item->SetParent(this);
  return AdoptItem(std::move(item));
}

TPropertyLayoutItem *TPropertyLayout::AdoptItem(std::shared_ptr<TPropertyLayoutItem> Item) {
  if (!Item) return nullptr;
  TPropertyLayoutItem *raw = Item.get();
  FItems.emplace(raw->Id(), std::move(Item));
  return raw;
}

std::shared_ptr<TPropertyLayoutItem> TPropertyLayout::ReleaseItem(TPropertyLayoutItem *Item) {
  if (!Item) return nullptr;
  auto range = FItems.equal_range(Item->Id());
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.get() == Item) {
      std::shared_ptr<TPropertyLayoutItem> r = std::move(it->second);
      FItems.erase(it);
      if (r->Parent() == this) r->SetParent(nullptr);
      return r;
    }
  return nullptr;
}

TPropertyLayoutItem *TPropertyLayout::FindItem(std::uint32_t ItemId) const {
  auto it = FItems.find(ItemId);
  return it == FItems.end() ? nullptr : it->second.get();
}

std::shared_ptr<TPropertyLayoutItem> TPropertyLayout::ItemRef(const TPropertyLayoutItem *Item) const {
  if (!Item) return nullptr;
  // Newest first: an item is usually asked for right after it was entered.
  auto range = FItems.equal_range(Item->Id());
  for (auto it = range.second; it != range.first;) {
    --it;
    if (it->second.get() == Item) return it->second;
  }
  return nullptr;
}

void TPropertyLayout::Clear() {
  if (IsImplicit()) FItems.clear();
  FPLElems.reset();
  FItemNest.assign(1, TNest{});
}

TPropertyLayoutElement *TPropertyLayout::GetFirstElement(TPropertyLayoutElement *Parent) const {
  return Parent ? Parent->Child.get() : FPLElems.get();
}

TPropertyLayoutElement *TPropertyLayout::GetLastElement(TPropertyLayoutElement *Parent) const {
  TPropertyLayoutElement *e = GetFirstElement(Parent);
  std::unordered_set<const TPropertyLayoutElement *> seen;
  while (e && e->Next && seen.insert(e).second) e = e->Next.get();
  return e;
}

namespace {
// The elements of one chain, each once.
template <class F> void EachInChain(TPropertyLayoutElement *First, F &&Fn) {
  std::unordered_set<const TPropertyLayoutElement *> seen;
  for (TPropertyLayoutElement *e = First; e && seen.insert(e).second; e = e->Next.get())
    if (!Fn(e)) return;
}
}  // namespace

TPropertyLayoutElement *TPropertyLayout::FindItemElement(TPropertyLayoutElement *Parent, std::uint32_t ColId,
                                                         std::uint32_t ItemId, bool IsSingleValue,
                                                         std::uint32_t Value, int Index) const {
  TPropertyLayoutElement *found = nullptr;
  int n = 0;
  EachInChain(GetFirstElement(Parent), [&](TPropertyLayoutElement *e) {
    if (e->ElementType == etFormatCmd || e->ColId != ColId || e->ItemId != ItemId) return true;
    if (IsSingleValue) {
      const TPropertyLayoutItem *item = e->Item();
      if (!item || !item->IsSelectListSingleItem() || item->SelectListValue() != Value) return true;
    }
    if (n++ == Index) {
      found = e;
      return false;
    }
    return true;
  });
  return found;
}

TPropertyLayoutElement *TPropertyLayout::FindFormatElement(TPropertyLayoutElement *Parent, int Index) const {
  TPropertyLayoutElement *found = nullptr;
  int n = 0;
  EachInChain(GetFirstElement(Parent), [&](TPropertyLayoutElement *e) {
    if (e->ElementType != etFormatCmd) return true;
    if (n++ == Index) {
      found = e;
      return false;
    }
    return true;
  });
  return found;
}

bool TPropertyLayout::Locate(const TPropertyLayoutElement *E, TLocated &L) {
  if (!E) return false;
  std::unordered_set<const TPropertyLayoutElement *> seen;
  // Depth first through the chain held by Head.
  auto search = [&](auto &self, TElementRef &Head, int Depth) -> bool {
    TElementRef *slot = &Head;
    TPropertyLayoutElement *prev = nullptr;
    TElementRef *prevSlot = nullptr;
    while (*slot && seen.insert(slot->get()).second) {
      TPropertyLayoutElement *cur = slot->get();
      if (cur == E) {
        L = TLocated{slot, prev, prevSlot};
        return true;
      }
      if (cur->Child && Depth < kMaxLayoutDepth && self(self, cur->Child, Depth + 1)) return true;
      prevSlot = slot;
      prev = cur;
      slot = &cur->Next;
    }
    return false;
  };
  return search(search, FPLElems, 1);
}

TElementRef TPropertyLayout::ElementRef(const TPropertyLayoutElement *E) const {
  TLocated l;
  return const_cast<TPropertyLayout *>(this)->Locate(E, l) ? *l.Slot : nullptr;
}

bool TPropertyLayout::IsFirstElement(const TPropertyLayoutElement *E) const {
  TLocated l;
  return const_cast<TPropertyLayout *>(this)->Locate(E, l) && !l.Prev;
}

bool TPropertyLayout::IsLastElement(const TPropertyLayoutElement *E) const {
  TLocated l;
  return const_cast<TPropertyLayout *>(this)->Locate(E, l) && !E->Next;
}

void TPropertyLayout::InsertElement(const TElementRef &Element, TPropertyLayoutElement *After, bool MakeChild) {
  if (!Element) return;
  if (!After) {
    TElementRef *slot = &FPLElems;
    std::unordered_set<const TPropertyLayoutElement *> seen;
    while (*slot && seen.insert(slot->get()).second) slot = &(*slot)->Next;
    Element->Next.reset();
    *slot = Element;
    return;
  }
  TLocated l;
  if (!Locate(After, l)) return;
  TPropertyLayoutElement *after = l.Slot->get();
  if (MakeChild) {
    Element->Next = after->Child;
    after->Child = Element;
  } else {
    Element->Next = after->Next;
    after->Next = Element;
  }
}

TPropertyLayoutElement *TPropertyLayout::DeleteElement(TPropertyLayoutElement *Element) {
  TLocated l;
  if (!Locate(Element, l)) return GetLastElement(nullptr);
  TElementRef keep = *l.Slot;
  *l.Slot = keep->Next;
  return nullptr;
}

void TPropertyLayout::MoveElement(TPropertyLayoutElement *Element, bool MoveUp) {
  TLocated l;
  if (!Locate(Element, l)) return;
  TElementRef e = *l.Slot;
  if (MoveUp) {
    if (!l.Prev) return;
    TElementRef prev = *l.PrevSlot;
    *l.PrevSlot = e;
    prev->Next = e->Next;
    e->Next = prev;
  } else {
    if (!e->Next) return;
    TElementRef next = e->Next;
    *l.Slot = next;
    e->Next = next->Next;
    next->Next = e;
  }
}

std::unique_ptr<TPropertyLayout> TPropertyLayout::Duplicate() const {
  auto r = std::make_unique<TPropertyLayout>(FManager, FId, FTypeId);
  r->FOwnerScope = FOwnerScope;
  r->FModState = FModState;
  CopyStringLink(CaptionLink, r->CaptionLink);
  r->FIsDup = true;
  r->FPLElems = r->CopyChain(FPLElems.get());
  return r;
}

TElementRef TPropertyLayout::CopyChain(const TPropertyLayoutElement *Source, int Depth) {
  TElementRef head;
  TElementRef *slot = &head;
  std::unordered_set<const TPropertyLayoutElement *> seen;
  for (const TPropertyLayoutElement *s = Source; s && seen.insert(s).second; s = s->Next.get()) {
    auto e = std::make_shared<TPropertyLayoutElement>();
    e->ElementType = s->ElementType;
    e->ItemId = s->ItemId;
    e->ColId = s->ColId;
    e->Parm = s->Parm;
    if (const TPropertyLayoutItem *item = s->Item()) e->LayoutItem = ItemRef(item->Duplicate(*this));
    if (s->Child && Depth < kMaxLayoutDepth) e->Child = CopyChain(s->Child.get(), Depth + 1);
    *slot = e;
    slot = &e->Next;
  }
  return head;
}

void TPropertyLayout::ResolveElementLinks(TPropertyLayoutElement *Element) {
  ResolveChain(Element ? Element : FPLElems.get(), 1);
  FIsResolved = true;
}

void TPropertyLayout::ResolveChain(TPropertyLayoutElement *First, int Depth) {
  if (Depth > kMaxLayoutDepth) return;
  auto findRoot = [&](std::uint32_t ColId) -> TPropertyCollection * {
    return FManager ? FManager->FindPropertyCollection(ColId) : nullptr;
  };
  EachInChain(First, [&](TPropertyLayoutElement *e) {
    TPropertyLayoutItem *item = e->Item();
    if (e->ElementType == etItemRef) {
      if (item && item->ItemType() == itSystemItem) return true;
      if (IsImplicit()) {
        if (item && item->ItemType() != itCaptureControl && e->Parm != 0) {
          if (TPropertyCollection *col = findRoot(e->ColId)) {
            if (std::shared_ptr<TProperty> prop = col->FindPropertyRef(e->Parm)) {
              item->GuiTag()->SetUpper(prop->SafeGuiTag());
              item->PropertyLink()->SetProperty(prop);
            } else {
              LogGuiDef(FormatW(u"Item [%s] is linked to unknown property [%s]",
                                {GetCRC32Name(e->ItemId), GetCRC32Name(e->Parm)}));
            }
          }
        }
      } else if (FManager) {
        TPropertyCollection *col = e->ColId ? findRoot(e->ColId) : nullptr;
        if (!col) col = FManager->CommonCollection();
        TPropertyLayout *imp = col ? col->GetImplicitLayout() : nullptr;
        if (imp) {
          TPropertyLayoutItem *impItem = imp->FindItem(e->ItemId);
          if (!impItem) {
            impItem = imp->AddItem(e->ItemId);
            impItem->SetChildElements(e->Child);
            std::shared_ptr<TProperty> prop;
            if (item && item->PropertyLinkRef() && item->PropertyLinkRef()->GetProperty())
              prop = col->FindPropertyRef(item->PropertyLinkRef()->GetProperty()->Id());
            if (!prop) prop = col->FindPropertyRef(e->ItemId);
            if (prop) {
              impItem->PropertyLink()->SetProperty(prop);
              if (item && !item->IsPropertyAttached()) item->PropertyLink()->SetProperty(prop);
            }
            if (prop && prop->HasGuiTag())
              impItem->GuiTag()->SetUpper(prop->GuiTag());
            else if (item)
              impItem->GuiTag()->SetUpper(item->GuiTagRef());
          } else if (item) {
            item->AssignPropertyLink(impItem->PropertyLinkRef());
            if (item->HasGuiTag() || impItem->HasGuiTag()) item->GuiTag()->SetUpper(impItem->GuiTagRef());
            item->SetChildElements(impItem->ChildElements());
          } else {
            e->LayoutItem = imp->ItemRef(impItem);
          }
        }
      }
      if (e->Child) ResolveChain(e->Child.get(), Depth + 1);
    } else if (e->ElementType == etUnresolvedItemRef) {
      TPropertyCollection *col = findRoot(e->ColId);
      if (!col) {
        LogGuiDef(FormatW(u"Cannot bind layout item [%s] to unknown property collection [%s]",
                          {GetCRC32Name(e->ItemId), GetCRC32Name(e->ColId)}));
        return true;
      }
      TPropertyLayout *imp = col->GetImplicitLayout();
      if (TPropertyLayoutItem *impItem = imp ? imp->FindItem(e->ItemId) : nullptr) {
        e->ElementType = etItemRef;
        e->LayoutItem = imp->ItemRef(impItem);
        e->Child = impItem->ChildElements();
      } else if (item && item->ChildElements()) {
        // Left as it is: the element brings its own sub-items.
      } else if (std::shared_ptr<TProperty> prop = imp ? col->FindPropertyRef(e->ItemId) : nullptr) {
        TPropertyLayoutItem *ni = imp->AddItem(e->ItemId);
        ni->PropertyLink()->SetProperty(prop);
        ni->GuiTag()->SetUpper(prop->SafeGuiTag());
        e->ElementType = etItemRef;
        e->LayoutItem = imp->ItemRef(ni);
      } else {
        LogGuiDef(FormatW(u"Cannot bind layout item [%s].[%s]", {GetCRC32Name(e->ColId), GetCRC32Name(e->ItemId)}));
      }
    }
    return true;
  });
}

void TLayoutCollection::Clear() {
  ClearStringLink(CaptionLink);
  FItems.clear();
}

TLayoutCollectionItem *TLayoutCollection::SetItem(std::uint32_t TypeId, std::uint32_t ItemId, const std::string &Ctrl) {
  const bool popup = TypeId == LayoutTypePopupMenu();
  for (auto &entry : FItems) {
    if (entry->TypeId != TypeId || entry->ItemId != ItemId) continue;
    if (popup && entry->Control != Ctrl) continue;
    entry->Control = Ctrl;
    return entry.get();
  }
  FItems.push_back(std::make_unique<TLayoutCollectionItem>(TLayoutCollectionItem{TypeId, ItemId, Ctrl}));
  return FItems.back().get();
}

TLayoutCollectionItem *TLayoutCollection::GetItem(int Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < FItems.size() ? FItems[static_cast<std::size_t>(Index)].get()
                                                                        : nullptr;
}

TLayoutCollectionItem *TLayoutCollection::FindItemByItemId(std::uint32_t ItemId) const {
  for (const auto &entry : FItems)
    if (entry->ItemId == ItemId) return entry.get();
  return nullptr;
}

TLayoutCollectionItem *TLayoutCollection::FindItem(std::uint32_t TypeId, std::uint32_t ItemId) const {
  for (const auto &entry : FItems)
    if (entry->TypeId == TypeId && entry->ItemId == ItemId) return entry.get();
  return nullptr;
}

bool TLayoutCollection::IsOwnerOf(const TLayoutCollectionItem *Item) const {
  return std::any_of(FItems.begin(), FItems.end(), [&](const auto &e) { return e.get() == Item; });
}

void TLayoutCollection::RemoveItem(const TLayoutCollectionItem *Entry) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto &e) { return e.get() == Entry; });
  if (it != FItems.end()) FItems.erase(it);
}

void TLayoutCollection::Assign(const TLayoutCollection &Source) {
  if (&Source == this) return;
  FItems.clear();
  for (const auto &entry : Source.FItems) FItems.push_back(std::make_unique<TLayoutCollectionItem>(*entry));
}
