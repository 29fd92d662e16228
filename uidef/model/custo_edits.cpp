/*
 * Records a user's changes to a layout and stores them as a modification of the defined layout, or
 * as a whole layout for a user toolbar. LoadContainer duplicates the layout and replays the stored
 * modification, which fills the edit list through AddModItem. The editing calls of TContainerInfo
 * then change the duplicate and the list together, and SaveContainer writes the result back. The
 * list's current address is shared state: it must be selected before a change is recorded, because
 * the new record copies it.
 */
#include "uidef/model/custo_edits.h"

#include <algorithm>

#include "foundation/startup_login.h"
#include "platform/utf.h"
#include "uidef/model/ident_cache.h"

namespace {

bool SameNode(const TPropertyLayoutModItemAddressNode &A, const TPropertyLayoutModItemAddressNode &B) {
  // Value counts only when both nodes are single values; otherwise a difference in it is ignored.
  return A.AddressType == B.AddressType && A.ItemId == B.ItemId && A.ColId == B.ColId && A.Index == B.Index &&
         A.IsSingleValue == B.IsSingleValue && (!A.IsSingleValue || A.Value == B.Value);
}

bool IsInsertOrUpdate(TPropertyLayoutModItemType T) { return T == plmiInsert || T == plmiInsertInto || T == plmiUpdate; }

}  // namespace

bool SameModItemAddress(const TPropertyLayoutModItemAddress &A, const TPropertyLayoutModItemAddress &B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), SameNode);
}

bool CoversModItemAddress(const TPropertyLayoutModItemAddress &Cover, const TPropertyLayoutModItemAddress &Addr) {
  // True when Cover is a prefix of Addr, so {A} covers {A} and {A, B}, but {A, B} does not cover
  // {A}. An empty Cover covers every address. The size test comes first because std::equal reads
  // as many nodes from Addr as Cover has.
  return Cover.size() <= Addr.size() && std::equal(Cover.begin(), Cover.end(), Addr.begin(), SameNode);
}

// A Pos beyond the end appends. The returned pointer survives later insertions, since the vector
// moves only the owning pointers, but not the erasing of its record.
TCustoEditItem *TCustoEditList::Make(std::size_t Pos, TPropertyLayoutModItemType AType) {
  auto item = std::make_unique<TCustoEditItem>();
  item->State = NewState;
  item->ModItemType = AType;
  return FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(std::min(Pos, FItems.size())), std::move(item))
      ->get();
}

TCustoEditItem *TCustoEditList::Add(TPropertyLayoutModItemType AType) { return Make(FItems.size(), AType); }

TCustoEditItem *TCustoEditList::Insert(int Index, TPropertyLayoutModItemType AType) {
  return Make(static_cast<std::size_t>(std::max(Index, 0)), AType);
}

// Index must name an existing record; it is not clamped as in Insert.
void TCustoEditList::Delete(int Index) { FItems.erase(FItems.begin() + Index); }

// The address follows from E's place in the layout, so select again after a change that moves E.
void TCustoEditList::SelectElement(TPropertyLayoutElement *E) {
  if (!E || !FPropLay)
    FCurItemAddr.clear();
  else
    TPropertyLayoutMod::GetElementAddr(E, *FPropLay, FCurItemAddr);
}

// Indices come in list order. Records with ModItem set stand for stored steps that could not be
// applied and belong to no element.
std::vector<std::size_t> TCustoEditList::RecordsOf(const TPropertyLayoutElement *E) const {
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (!FItems[i]->ModItem && E && FItems[i]->Element.get() == E) r.push_back(i);
  return r;
}

TCustoEditItem *TCustoEditList::PrepareUpdateItem(TPropertyLayoutElement *E) {
  if (!E) return nullptr;
  IsModified = true;
  // An element that is inserted or updated already carries its whole item
  // there. One that has only moves gets an update after them, so that the
  // change is not lost.
  for (std::size_t i : RecordsOf(E))
    if (IsInsertOrUpdate(FItems[i]->ModItemType)) {
      // An insert must now carry the changed item too, and StoreEdits copies it for this
      // parameter. The null result means only that no record was added.
      FItems[i]->ModItemParm = plmpItemUpdate;
      return nullptr;
    }
  TCustoEditItem *r = Add(plmiUpdate);
  r->Element = FPropLay ? FPropLay->ElementRef(E) : nullptr;
  r->Addr = FCurItemAddr;
  r->ModItemParm = plmpItemUpdate;
  return r;
}

// Folds the moves of an element into one record that keeps the address of the first: +1, +1 and -1
// leave a Tag of 1. A Tag of 0 is skipped by StoreEdits.
TCustoEditItem *TCustoEditList::PrepareMoveItem(TPropertyLayoutElement *E, int Dir) {
  if (!E) return nullptr;
  IsModified = true;
  const std::vector<std::size_t> recs = RecordsOf(E);
  std::size_t pos = FItems.size();
  for (std::size_t i : recs) {
    if (FItems[i]->ModItemType == plmiMove) {
      FItems[i]->Tag += Dir;
      return FItems[i].get();
    }
    // A first move goes right after the element's last insert or update: with inserts of E and F
    // recorded, moving E gives position 1, between them.
    if (IsInsertOrUpdate(FItems[i]->ModItemType)) pos = i + 1;
  }
  TCustoEditItem *r = Make(pos, plmiMove);
  r->Element = FPropLay ? FPropLay->ElementRef(E) : nullptr;
  r->Addr = FCurItemAddr;
  r->Tag = Dir;
  return r;
}

TCustoEditItem *TCustoEditList::PrepareDeleteItem() {
  IsModified = true;
  // Records of the element and of everything below it go. When the element
  // itself was inserted here, nothing of it remains to be stored; otherwise
  // (an element of the definitions, whatever was recorded for it or under
  // it) the deletion is recorded.
  bool insertedHere = false;
  // Backwards, so that erasing a record does not shift those still to be checked.
  for (std::size_t i = FItems.size(); i-- > 0;) {
    TCustoEditItem &rec = *FItems[i];
    if (rec.ModItem || !rec.Element) continue;
    // The recorded address will not do here: for an insert it names the place selected at that
    // time, not the new element.
    TPropertyLayoutModItemAddress present;
    if (FPropLay) TPropertyLayoutMod::GetElementAddr(rec.Element.get(), *FPropLay, present);
    if (!CoversModItemAddress(FCurItemAddr, present)) continue;
    // Under a covering address, equal length means the element itself. A longer one belongs to a
    // child, whose insertion does not make the parent's deletion needless.
    if ((rec.ModItemType == plmiInsert || rec.ModItemType == plmiInsertInto) &&
        present.size() == FCurItemAddr.size())
      insertedHere = true;
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
  }
  TCustoEditItem *r = nullptr;
  if (!insertedHere) {
    r = Add(plmiDelete);
    r->Addr = FCurItemAddr;
  }
  FCurItemAddr.clear();
  return r;
}

// The record takes the address selected before the insertion, and only then does the new element
// become the current one. E must already be in the layout for that.
TCustoEditItem *TCustoEditList::RecordInsert(TPropertyLayoutElement *E, bool Into) {
  IsModified = true;
  TCustoEditItem *r = Add(Into ? plmiInsertInto : plmiInsert);
  r->Element = FPropLay && E ? FPropLay->ElementRef(E) : nullptr;
  r->Addr = FCurItemAddr;
  SelectElement(E);
  return r;
}

void TContainerInfo::AddModItem(TPropertyLayoutModItem &ModItem, bool Failed, TPropertyLayoutElement *Element) {
  if (!edl) return;
  TCustoEditList &l = *edl;
  if (Failed) {
    // The record only points to the failed step, which the modification still owns, so that
    // StoreEdits can hand it on as it was stored.
    TCustoEditItem *r = l.Add(plmiUnknown);
    r->State = eisUnknown;
    r->ModItem = &ModItem;
    l.ClearAddress();
    return;
  }
  switch (ModItem.ItemType) {
    case plmiSelect: l.SelectAddress(ModItem.Addr); break;
    case plmiInsert:
    case plmiInsertInto:
      // RecordInsert does not set the parameter; without this copy, a stored item change would be
      // lost at the next save.
      if (TCustoEditItem *r = l.RecordInsert(Element, ModItem.ItemType == plmiInsertInto)) r->ModItemParm = ModItem.Parm;
      break;
    case plmiDelete: l.PrepareDeleteItem(); break;
    case plmiUpdate: l.PrepareUpdateItem(Element); break;
    case plmiMove: l.PrepareMoveItem(Element, ModItem.Tag); break;
    default: break;
  }
}

void TContainerInfo::InsertElement(const TElementRef &E, TPropertyLayoutElement *Selected, bool AsChild,
                                   TPropertyLayoutModParmType Parm) {
  if (!plt || !E) return;
  const bool into = AsChild && Selected && Selected->Item();
  if (into) {
    TPropertyLayoutItem *parent = Selected->Item();
    if (parent->ItemType() != itItemContainer && parent->ItemType() != itItemContainerCombo)
      parent->SetType(itItemContainerCombo);
  }
  // Selected before the layout changes, so that the record names the place of insertion; without a
  // selected element the address is empty.
  if (edl) edl->SelectElement(Selected);
  plt->InsertElement(E, Selected, into);
  // The parent's item and its element must refer to the same chain of children, now with the new
  // one in it.
  if (into) Selected->Item()->SetChildElements(Selected->Child);
  IsModified = true;
  if (edl)
    if (TCustoEditItem *r = edl->RecordInsert(E.get(), into)) r->ModItemParm = Parm;
}

void TContainerInfo::RemoveElement(TPropertyLayoutElement *E) {
  if (!plt || !E) return;
  // Holds a reference to E while its records are erased and the layout deletes it.
  TElementRef keep = plt->ElementRef(E);
  if (edl) {
    edl->SelectElement(E);
    edl->PrepareDeleteItem();
  }
  plt->DeleteElement(E);
  IsModified = true;
}

void TContainerInfo::MoveElement(TPropertyLayoutElement *E, int Dir) {
  if (!plt || !E || Dir == 0) return;
  // The record needs the address from before the move; the second selection below follows E to its
  // new place.
  if (edl) edl->SelectElement(E);
  plt->MoveElement(E, Dir < 0);
  IsModified = true;
  if (edl) {
    edl->PrepareMoveItem(E, Dir);
    edl->SelectElement(E);
  }
}

void TContainerInfo::ElementUpdated(TPropertyLayoutElement *E) {
  if (!plt || !E) return;
  IsModified = true;
  if (edl) {
    edl->SelectElement(E);
    edl->PrepareUpdateItem(E);
  }
}

TElementRef MakeActionElement(TPropertyLayout &Layout, const TPropertyLayoutElement &Action, bool IsValue,
                              std::uint32_t Value) {
  TElementRef e = TPropertyLayout::CreateEmptyElement(etItemRef);
  e->ItemId = Action.ItemId;
  e->ColId = Action.ColId;
  if (const TPropertyLayoutItem *src = Action.Item()) {
    // The value and the children are set on a copy made in Layout, so the item of Action is left
    // alone.
    TPropertyLayoutItem *item = src->Duplicate(Layout);
    item->SetChildElements(Layout.CopyChain(src->ChildElements().get()));
    if (IsValue) item->SetSelectListValue(Value);
    // The element must name the copy. Action's own identifier stays only when Action has no item.
    e->ItemId = item->Id();
    e->LayoutItem = Layout.ItemRef(item);
    e->Child = item->ChildElements();
  }
  return e;
}

TElementRef MakeContainerElement(TPropertyLayout &Layout, const std::u16string &Caption) {
  // The identifier is new, so a recorded insert of this element needs plmpItemUpdate; otherwise
  // StoreEdits may write the identifier without the item and its caption.
  TPropertyLayoutItem *item = Layout.AddItem(IdentCache().MakeUniqueId());
  item->SetType(itItemContainer);
  SetStringLinkText(item->GuiTag()->GetCaptionLink(kCaptionIndex), Caption);
  TElementRef e = TPropertyLayout::CreateEmptyElement(etItemRef);
  e->ItemId = item->Id();
  e->LayoutItem = Layout.ItemRef(item);
  return e;
}

std::unique_ptr<TContainerInfo> NewUserToolbarContainer(TPropertyManager &Manager, TLayoutCollection &LayCol,
                                                         const std::u16string &Caption) {
  // The layout keeps identifier 0 until it is first stored. There is no edit list, because a user
  // toolbar is stored whole. IsModified gets it stored even when nothing is added, and Loaded
  // keeps LoadContainer from looking it up.
  auto ci = std::make_unique<TContainerInfo>();
  ci->Caption = Caption;
  ci->LayCol = &LayCol;
  ci->NewLci = std::make_unique<TLayoutCollectionItem>();
  ci->NewLci->TypeId = LayoutTypeToolbar();
  ci->lci = ci->NewLci.get();
  ci->plt = std::make_unique<TPropertyLayout>(&Manager, 0, LayoutTypeToolbar());
  ci->plt->SetOwnerScope(kUserConfigScope);
  SetStringLinkText(ci->plt->CaptionLink, Caption);
  ci->IsModified = true;
  ci->Loaded = true;
  return ci;
}

void LoadContainer(TPropertyManager &Manager, TContainerInfo &Ci, const std::vector<std::uint32_t> &RemovedMods) {
  if (Ci.Loaded || !Ci.lci) return;
  // Set before the lookup, so that a layout that is not found is not looked up again.
  Ci.Loaded = true;
  TPropertyLayout *layout = Manager.LocatePropertyLayout(Ci.lci->ItemId, false, {kUserConfigScope});
  if (!layout) return;
  Ci.plt = layout->Duplicate();
  // A layout of the user's own scope is saved whole and needs no edit list.
  if (Ci.plt->OwnerScope() == kUserConfigScope) return;
  Ci.edl = std::make_unique<TCustoEditList>(Ci.plt.get());
  TPropertyLayoutMod *mod = Manager.FindPropertyLayoutMod(Ci.lci->ItemId, kUserConfigScope);
  if (!mod || std::find(RemovedMods.begin(), RemovedMods.end(), Ci.lci->ItemId) != RemovedMods.end()) return;
  Ci.plm = mod;
  Ci.edl->NewState = eisLoaded;
  mod->Apply(*Ci.plt, [&Ci](TPropertyLayoutModItem &Item, bool Failed, TPropertyLayoutElement *E) {
    Ci.AddModItem(Item, Failed, E);
  });
  // The replay marks its records as loaded, sets IsModified and leaves an address behind. All
  // three are put back, otherwise an untouched container would be stored again.
  Ci.edl->NewState = eisNew;
  Ci.edl->IsModified = false;
  Ci.edl->ClearAddress();
}

std::u16string UserToolbarName(const TLayoutCollection &LayCol, const std::u16string &Caption) {
  const std::u16string base =
      GetCRC32Name(LayCol.Id()) + u"_" + Utf8ToUtf16(EncodeIdentChars(Utf16ToUtf8(Caption)));
  // Tries the base name, then the base with 1, 2 and so on, until the collection has no item of
  // that name.
  for (int n = 0;; ++n) {
    const std::u16string name = n == 0 ? base : base + Utf8ToUtf16(std::to_string(n));
    if (!LayCol.FindItemByItemId(UIIdentOf(name))) return name;
  }
}

namespace {

void StoreUserToolbar(TPropertyManager &Manager, TContainerInfo &Ci) {
  // The stored layout goes first, since the edited one takes over its identifier.
  if (Ci.plt->Id() != 0) Manager.DeletePropertyLayout(Ci.plt->Id());
  if (Ci.plt->Id() == 0 && Ci.LayCol) {
    const std::uint32_t id = IdentCache().RegisterString(UserToolbarName(*Ci.LayCol, Ci.Caption));
    Ci.plt->SetPropertyLayoutType(LayoutTypeToolbar());
    Ci.plt->SetId(id);
    // lci must point to the collection's entry before NewLci, its target so far, is freed.
    Ci.lci = Ci.LayCol->SetItem(LayoutTypeToolbar(), id, ";100;100");
    Ci.NewLci.reset();
  }
  // Ci.plt is empty from here on, so later editing and saving calls return early.
  Manager.AddPropertyLayout(std::move(Ci.plt));
}

// A step for the new modification; Carried is the element's item, duplicated into the modification's layout.
TPropertyLayoutModItem *AddStep(TPropertyLayoutMod &Mod, TPropertyLayoutModItemType AType,
                                const TPropertyLayoutItem *Carried) {
  TPropertyLayoutModItem *step = Mod.AddItem(AType);
  if (Carried) step->Item = Carried->Duplicate(Mod.PropertyLayoutX());
  return step;
}

void StoreEdits(TPropertyManager &Manager, TContainerInfo &Ci) {
  TCustoEditList &l = *Ci.edl;
  const std::uint32_t layoutId = Ci.plt->Id();
  // The old modification must live to the end of the function, because records of failed steps
  // point into it. With no records left it is not replaced.
  std::unique_ptr<TPropertyLayoutMod> old = Manager.RemovePropertyLayoutMod(layoutId, kUserConfigScope, false);
  Ci.plm = nullptr;
  if (l.Count() == 0) return;
  TPropertyLayoutMod &mod = *Manager.DefinePropertyLayoutMod(layoutId, kUserConfigScope);
  // Follows the address that the steps written so far leave selected. An update and then a move at
  // the same address need one select step between them.
  TPropertyLayoutModItemAddress last;
  for (int i = 0; i < l.Count(); ++i) {
    TCustoEditItem &rec = *l.GetItem(i);
    if (rec.ModItem) {
      std::shared_ptr<TPropertyLayoutItem> carried;
      if (old) {
        std::unique_ptr<TPropertyLayoutModItem> step = old->RemoveFormed(rec.ModItem, &carried);
        mod.AddFormed(std::move(step), std::move(carried));
      }
      rec.ModItem = nullptr;
      continue;
    }
    if (rec.ModItemType == plmiMove && rec.Tag == 0) continue;
    if (!SameModItemAddress(rec.Addr, last)) {
      mod.AddItem(plmiSelect)->Addr = rec.Addr;
      last = rec.Addr;
    }
    TPropertyLayoutElement *e = rec.Element.get();
    const TPropertyLayoutItem *item = e ? e->Item() : nullptr;
    TPropertyLayoutModItemAddress present;
    if (e) TPropertyLayoutMod::GetElementAddr(e, *Ci.plt, present);
    switch (rec.ModItemType) {
      case plmiInsert:
      case plmiInsertInto: {
        // The item is stored only when it was changed or is a single list value; other inserts
        // keep just ColId and ItemId.
        const bool carry = rec.ModItemParm == plmpItemUpdate || (item && item->IsSelectListSingleItem());
        TPropertyLayoutModItem *step = AddStep(mod, rec.ModItemType, carry ? item : nullptr);
        TPropertyLayoutModItemAddressNode node;
        if (e) {
          node.ColId = e->ColId;
          node.ItemId = e->ItemId;
        }
        step->Addr = {node};
        step->Parm = rec.ModItemParm;
        // Recording an insert makes the new element current, so a following record at its address
        // needs no select step.
        last = present;
        break;
      }
      case plmiDelete:
        mod.AddItem(plmiDelete);
        last.clear();
        break;
      case plmiUpdate: AddStep(mod, plmiUpdate, item)->Parm = rec.ModItemParm; break;
      case plmiMove:
        mod.AddItem(plmiMove)->Tag = rec.Tag;
        last = present;
        break;
      default: break;
    }
  }
}

}  // namespace

void SaveContainer(TPropertyManager &Manager, TContainerInfo &Ci) {
  if (!Ci.IsModified && !(Ci.edl && Ci.edl->Count() > 0)) return;
  if (!Ci.plt) return;
  if (Ci.IsUserToolbar()) {
    StoreUserToolbar(Manager, Ci);
  } else if (Ci.edl && Ci.edl->IsModified) {
    StoreEdits(Manager, Ci);
  }
  Ci.edl.reset();
  Ci.IsModified = false;
}

namespace {

bool gCustomisationEnabled = true;

struct TInstallCustomisationHook {
  TInstallCustomisationHook() {
    // Installed during static initialisation. The flag is set before the listener runs, so a
    // listener that asks UICustomisationEnabled() gets the new value. Calling an empty
    // std::function would throw, hence the test.
    LoginServices().EnableUICustomisation = [](bool Enabled) {
      gCustomisationEnabled = Enabled;
      if (UICustomisationListener()) UICustomisationListener()(Enabled);
    };
  }
} gInstallCustomisationHook;

}  // namespace

bool UICustomisationEnabled() { return gCustomisationEnabled; }

std::function<void(bool Enabled)> &UICustomisationListener() {
  // One slot for the whole program: assigning a listener replaces the previous one. As a local
  // static it exists from the first call, even during static initialisation.
  static std::function<void(bool)> listener;
  return listener;
}
