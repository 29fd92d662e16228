#include "uidef/model/layout_mods.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "foundation/text_format.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"

TPropertyLayoutMod::TPropertyLayoutMod() : FPropLayX(std::make_unique<TPropertyLayout>(nullptr, 0, 0)) {}

TPropertyLayoutMod::~TPropertyLayoutMod() {
  Clear();
  FPropLayX.reset();
}

void TPropertyLayoutMod::Clear() { FItems.clear(); }

TPropertyLayoutModItem *TPropertyLayoutMod::AddItem(TPropertyLayoutModItemType AType) {
  FItems.push_back(std::make_unique<TPropertyLayoutModItem>());
  FItems.back()->ItemType = AType;
  return FItems.back().get();
}

TPropertyLayoutModItem *TPropertyLayoutMod::GetItem(int Index) const {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FItems.size())
    throw EPropertyLayoutMod(
        FormatW(u"[PropLayMod %s]: Item index out of bounds (%d)", {GetCRC32Name(FId), Index}));
  return FItems[static_cast<std::size_t>(Index)].get();
}

void TPropertyLayoutMod::AddFormed(std::unique_ptr<TPropertyLayoutModItem> Item,
                                   std::shared_ptr<TPropertyLayoutItem> Carried) {
  if (!Item) return;
  if (Carried) {
    Carried->SetParent(FPropLayX.get());
    Item->Item = FPropLayX->AdoptItem(std::move(Carried));
  }
  FItems.push_back(std::move(Item));
}

std::unique_ptr<TPropertyLayoutModItem> TPropertyLayoutMod::RemoveFormed(TPropertyLayoutModItem *Item,
                                                                         std::shared_ptr<TPropertyLayoutItem> *Carried) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto &p) { return p.get() == Item; });
  if (it == FItems.end()) return nullptr;
  std::unique_ptr<TPropertyLayoutModItem> r = std::move(*it);
  FItems.erase(it);
  std::shared_ptr<TPropertyLayoutItem> carried = FPropLayX->ReleaseItem(r->Item);
  if (carried) carried->SetParent(nullptr);
  if (Carried) *Carried = std::move(carried);
  return r;
}

void ApplyItemSettings(TPropertyLayoutItem &Carried, TPropertyLayoutItem &Target) {
  if (Carried.HasGuiTag()) {
    const TGuiTag &from = *Carried.GuiTagRef();
    TGuiTag &to = *Target.GuiTag();
    if (const std::uint32_t image = from.ImageRef()) to.SetImageRef(image);
    for (int i : {kCaptionIndex, kMenuCaptionIndex, kHintIndex}) CopyStringLink(from.GetCaptionLink(i), to.GetCaptionLink(i));
  }
  if (Carried.NoShortcuts())
    Target.SetShortcutsNone();
  else if (Carried.ShortCutCount() > 0)
    Target.AssignShortcuts(Carried);
  if (Carried.IsDefault()) Target.SetDefault();
  if (Carried.IsHidden()) Target.MakeHidden(true);
  if (Carried.IsSelectListSingleItem()) Target.SetSelectListValue(Carried.SelectListValue());
}

void TPropertyLayoutMod::Apply(TPropertyLayout &PropertyLayout, const TModApplyLoopback &Loopback) {
  TPropertyLayout &L = PropertyLayout;
  TPropertyLayoutElement *cur = L.GetLastElement(nullptr);
  bool valid = cur != nullptr;
  for (std::size_t n = 0; n < FItems.size(); ++n) {
    TPropertyLayoutModItem &step = *FItems[n];
    bool failed = true;
    const TPropertyLayoutModItemAddressNode first = step.Addr.empty() ? TPropertyLayoutModItemAddressNode{} : step.Addr[0];
    const std::uint32_t firstCol = first.ColId ? first.ColId : FDefPropColId;
    switch (step.ItemType) {
      case plmiSelect: {
        TPropertyLayoutElement *parent = nullptr, *found = nullptr;
        for (const TPropertyLayoutModItemAddressNode &node : step.Addr) {
          TPropertyLayoutElement *e = nullptr;
          switch (node.AddressType) {
            case atNone: continue;
            case atItem:
              e = L.FindItemElement(parent, node.ColId ? node.ColId : FDefPropColId, node.ItemId, node.IsSingleValue,
                                    node.Value, node.Index);
              break;
            case atFormatCmd: e = L.FindFormatElement(parent, node.Index); break;
            case atPosition: e = node.ItemId == 0 ? L.GetFirstElement(parent) : L.GetLastElement(parent); break;
          }
          found = e;
          if (!e) break;
          parent = e;
        }
        cur = found;
        valid = found != nullptr;
        failed = !valid;
        break;
      }
      case plmiInsert:
      case plmiInsertInto: {
        const bool into = step.ItemType == plmiInsertInto;
        TElementRef e;
        if (!into || valid) {
          if (step.Parm == plmpFormatCmd) {
            e = TPropertyLayout::CreateEmptyElement(etFormatCmd);
          } else if (step.Parm == plmpItemRef || step.Parm == plmpItemUpdate) {
            TPropertyLayoutItem *src = step.Item && step.Item->ItemType() == itItemContainer ? step.Item : nullptr;
            if (!src && L.Manager()) src = L.Manager()->FindPropertyLayoutItem(firstCol, first.ItemId);
            if (src) {
              TPropertyLayoutItem *copy = src->Duplicate(L);
              // The sub-items are copied too: edits of this layout never reach the source's chain.
              copy->SetChildElements(L.CopyChain(src->ChildElements().get()));
              e = TPropertyLayout::CreateEmptyElement(etItemRef);
              e->ItemId = copy->Id();
              e->ColId = firstCol;
              e->LayoutItem = L.ItemRef(copy);
              e->Child = copy->ChildElements();
              if (step.Parm == plmpItemUpdate && step.Item) ApplyItemSettings(*step.Item, *copy);
            }
          } else if (step.Parm == plmpSystemItem) {
            TPropertyLayoutItem *item = L.AddItem(first.ItemId);
            item->SetType(itSystemItem);
            e = TPropertyLayout::CreateEmptyElement(etItemRef);
            e->ItemId = first.ItemId;
            e->ColId = firstCol;
            e->LayoutItem = L.ItemRef(item);
          }
        }
        if (e) {
          if (into) {
            if (TPropertyLayoutItem *target = cur->Item())
              if (target->ItemType() == itUndefined) target->SetType(itItemContainerCombo);
            L.InsertElement(e, cur, true);
          } else {
            L.InsertElement(e, valid ? cur : nullptr, false);
          }
          cur = e.get();
          valid = true;
          failed = false;
        } else {
          cur = nullptr;
          valid = false;
        }
        break;
      }
      case plmiDelete:
        if (valid) {
          L.DeleteElement(cur);
          cur = nullptr;
          valid = false;
          failed = false;
        }
        break;
      case plmiUpdate:
        if (valid && cur->Item() && step.Item) {
          ApplyItemSettings(*step.Item, *cur->Item());
          failed = false;
        }
        break;
      case plmiMove:
        if (valid) {
          for (int i = 0; i < std::abs(step.Tag); ++i) L.MoveElement(cur, step.Tag < 0);
          failed = false;
        }
        break;
      default: break;
    }
    if (Loopback) Loopback(step, failed, cur);
  }
}

namespace {

bool SameAddressedItem(const TPropertyLayoutElement &e, std::uint32_t ColId, std::uint32_t ItemId, bool IsSingle,
                       std::uint32_t Value) {
  if (e.ElementType == etFormatCmd || e.ColId != ColId || e.ItemId != ItemId) return false;
  if (!IsSingle) return true;
  const TPropertyLayoutItem *item = e.Item();
  return item && item->IsSelectListSingleItem() && item->SelectListValue() == Value;
}

// Whether the child chain of S holds E. A child equal to an element on the
// way down closes a cycle: its child link is cut and Cut is set.
bool SubtreeHolds(TPropertyLayoutElement *S, const TPropertyLayoutElement *E,
                  std::vector<TPropertyLayoutElement *> &Ancestors, bool &Cut) {
  if (static_cast<int>(Ancestors.size()) >= kMaxLayoutDepth) return false;
  Ancestors.push_back(S);
  std::unordered_set<const TPropertyLayoutElement *> seen;
  bool found = false;
  for (TPropertyLayoutElement *c = S->Child.get(); c && seen.insert(c).second; c = c->Next.get()) {
    if (c == E) {
      found = true;
      break;
    }
    if (std::find(Ancestors.begin(), Ancestors.end(), c) != Ancestors.end()) {
      c->Child.reset();
      Cut = true;
      break;
    }
    if (c->Child && SubtreeHolds(c, E, Ancestors, Cut)) {
      found = true;
      break;
    }
    if (Cut) break;
  }
  Ancestors.pop_back();
  return found;
}

}  // namespace

void TPropertyLayoutMod::GetElementAddr(TPropertyLayoutElement *E, TPropertyLayout &Layout,
                                        TPropertyLayoutModItemAddress &Result) {
  Result.clear();
  if (!E) return;
  std::vector<TPropertyLayoutElement *> path;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path.clear();
    bool cut = false;
    TPropertyLayoutElement *chain = Layout.RootElement();
    while (chain && !cut) {
      TPropertyLayoutElement *next = nullptr;
      bool done = false;
      std::unordered_set<const TPropertyLayoutElement *> seen;
      for (TPropertyLayoutElement *s = chain; s && seen.insert(s).second; s = s->Next.get()) {
        if (s == E) {
          done = true;
          break;
        }
        std::vector<TPropertyLayoutElement *> ancestors(path.begin(), path.end());
        if (SubtreeHolds(s, E, ancestors, cut)) {
          path.push_back(s);
          next = s->Child.get();
          break;
        }
        if (cut) break;
      }
      if (done || cut || static_cast<int>(path.size()) >= kMaxLayoutDepth) break;
      chain = next;
    }
    if (!cut) break;
  }
  path.push_back(E);

  TPropertyLayoutElement *chain = Layout.RootElement();
  for (TPropertyLayoutElement *pe : path) {
    TPropertyLayoutModItemAddressNode node;
    const TPropertyLayoutItem *item = pe->Item();
    if (pe->ElementType == etFormatCmd) {
      node.AddressType = atFormatCmd;
    } else {
      node.AddressType = atItem;
      node.ColId = pe->ColId;
      node.ItemId = pe->ItemId;
      node.IsSingleValue = item && item->IsSelectListSingleItem();
      node.Value = item ? item->SelectListValue() : 0;
    }
    // The occurrence counts as the select step finds elements, so that an
    // address always leads back to its element.
    int index = 0;
    bool found = false;
    std::unordered_set<const TPropertyLayoutElement *> seen;
    for (TPropertyLayoutElement *s = chain; s && seen.insert(s).second; s = s->Next.get()) {
      if (s == pe) {
        found = true;
        break;
      }
      if (node.AddressType == atFormatCmd ? s->ElementType == etFormatCmd
                                           : SameAddressedItem(*s, node.ColId, node.ItemId, node.IsSingleValue, node.Value))
        ++index;
    }
    node.Index = found ? index : -1;
    Result.push_back(node);
    chain = pe->Child.get();
  }
}
