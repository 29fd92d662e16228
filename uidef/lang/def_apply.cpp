#include "uidef/lang/def_apply.h"

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "uidef/lang/def_compile.h"
#include "uidef/model/property_manager.h"
#include "uidef/model/shortcut_texts.h"

TDefUserContexts &DefUserContexts() {
  static TDefUserContexts contexts;
  return contexts;
}

std::int32_t DefIntValue(const TDefNode &Node) {
  return Node.Kind == nkIntCrc32 ? static_cast<std::int32_t>(Crc32OfAnsiCI(Node.Str)) : Node.Num;
}

namespace {

class TApplier {
public:
  explicit TApplier(const TDefTree &Tree) : FTree(Tree), FCache(DefIdentCache()), FManager(*PropertyManager()) {}

  void Declaration(const TDefNode &D) {
    switch (D.Kind) {
      case nkUdfContext: UserContext(D); break;
      case nkPropCol: PropertyCollection(D); break;
      case nkPropLay: PropertyLayout(D); break;
      case nkLayCol: LayoutCollection(D); break;
      case nkUpdatePropLay: LayoutModification(D); break;
      default: break;  // a top-level value set and the no-op declarations
    }
  }

private:
  std::uint32_t Id(std::intptr_t Handle) { return FCache.RegisterIdent(Handle); }

  void ApplyText(const TDefNode &Text, TStringLink &Link) {
    ClearStringLink(Link);
    switch (Text.Kind) {
      case nkTextLiteral:
        Link.StrFunction = sfUTF8Constant;
        Link.Str = Text.Str;
        break;
      case nkTextStr:
        Link.StrFunction = sfStrFunc;
        Link.Str = FTree.Idents.Text(Text.Id);
        break;
      case nkTextLng:
        Link.StrFunction = sfLngFunc;
        Link.StrId = Id(Text.Id);
        break;
      default: break;
    }
  }

  void GuiAttribute(const TDefNode &A, TGuiTag &Tag) {
    switch (A.Kind) {
      case nkCaption: ApplyText(*A.A, Tag.GetCaptionLink(A.Num)); break;
      case nkImageRef: Tag.SetImageRef(Id(A.Id)); break;
      case nkPopupRef: Tag.SetPopupRef(Id(A.Id)); break;
      case nkImageNone: Tag.SetImageRefNone(); break;
      case nkHelpContext: Tag.SetHelpContext(A.Num); break;
      default: break;
    }
  }

  // The collection and item of a reference; a bare one takes Context.
  std::pair<std::uint32_t, std::uint32_t> Reference(const TDefNode &R, std::uint32_t Context) {
    if (R.Kind == nkRefFull) return {Id(R.Id), Id(R.Id2)};
    return {Context, Id(R.Id)};
  }

  void ItemAttributes(const std::vector<TDefNode *> &Attrs, TPropertyLayoutItem &Item, std::uint32_t Context) {
    for (const TDefNode *a : Attrs) {
      switch (a->Kind) {
        case nkAttrGuiTag: GuiAttribute(*a->A, *Item.GuiTag()); break;
        case nkShortcut: Item.AddShortCut(TextToShortCut(a->Str)); break;
        case nkHidden: Item.MakeHidden(true); break;
        case nkPopupTrigger: {
          const auto [col, prop] = Reference(*a->A, Context);
          Item.SetPopupTrigger(col, prop);
          break;
        }
        case nkDefaultItem: Item.SetDefault(); break;
        case nkValue: Item.SetSelectListValue(static_cast<std::uint32_t>(DefIntValue(*a->A))); break;
        case nkShortcutNone: Item.SetShortcutsNone(); break;
        case nkCombo: Item.SetCombo(); break;
        default: break;
      }
    }
  }

  void FillSelectionList(const TDefNode &Set, TSelectionList &List) {
    for (const TDefNode *e : Set.Items) {
      if (e->Kind == nkIntDynItem) {
        List.AddIntDynItemPair(Id(e->Id));
        continue;
      }
      auto tag = std::make_shared<TGuiTag>();
      std::uint16_t shortcut = 0;
      for (const TDefNode *a : e->Items) {
        if (a->Kind == nkAttrGuiTag)
          GuiAttribute(*a->A, *tag);
        else if (a->Kind == nkShortcut)
          shortcut = TextToShortCut(a->Str);
      }
      List.AddIntItemPair(DefIntValue(*e->A), tag, shortcut);
    }
  }

  void Property(const TDefNode &P, TPropertyCollection &Col) {
    TProperty &prop = *Col.DefineProperty(Id(P.Id));
    const TDefNode &type = *P.A;
    switch (type.Kind) {
      case nkTypeBoolean: prop.SetType(ptBoolean); break;
      case nkTypeInteger: prop.SetType(ptInteger); break;
      case nkTypeString: prop.SetType(ptString); break;
      case nkTypeTrigger: prop.SetType(ptTrigger); break;
      case nkTypeFont: prop.SetType(ptFont); break;
      case nkTypeColor: prop.SetType(ptColor); break;
      case nkTypeSelect:
      case nkTypeMultiSelect: {
        prop.SetType(type.Kind == nkTypeSelect ? ptSelect : ptSelectMultiple);
        std::shared_ptr<TSelectionList> list;
        if (type.A->Kind == nkRangeDef) {
          list = Col.GetSelectionList(0);
          FillSelectionList(*type.A, *list);
        } else {
          list = Col.GetSelectionList(Id(type.A->Id));
        }
        prop.AttachSelectionList(list);
        break;
      }
      default: break;
    }
    if (const TDefNode *d = P.B) {
      const TPropertyType t = prop.PropertyType();
      if (d->Kind == nkDefaultInt && (t == ptInteger || t == ptSelect))
        prop.SetAsInteger(DefIntValue(*d->A), 0);
      else if (d->Kind == nkDefaultString && t == ptString)
        prop.SetAsString(CodePageToUnicode(d->Str, LegacyAnsiCodePage()), 0);
      else if (d->Kind == nkDefaultCheck && t == ptBoolean)
        prop.SetAsBoolean(d->Num != 0, 0);
    }
    for (const TDefNode *a : P.Items) {
      switch (a->Kind) {
        case nkAttrGuiTag: GuiAttribute(*a->A, *prop.SafeGuiTag()); break;
        case nkChangeMode: prop.SetChangeMode(a->Num == 0 ? pcmNeverChange : pcmForceChange); break;
        case nkGroup: prop.AddPropertyGroup(Id(a->Id)); break;
        default: break;
      }
    }
  }

  void CollectionItem(const TDefNode &I, TPropertyCollection &Col) {
    TPropertyLayout *L = Col.GetImplicitLayout();
    if (!L) return;
    TPropertyLayoutElement *e = L->AddPropertyLayoutElement(etItemRef);
    e->ColId = L->GetCurrentContext();
    e->ItemId = Id(I.Id);
    TPropertyLayoutItem *item = L->AddItem(e->ItemId);
    e->LayoutItem = L->ItemRef(item);
    ItemAttributes(I.Items, *item, L->GetCurrentContext());
    if (I.Kind == nkCaptureControlItem) {
      item->SetType(itCaptureControl);
      item->SetCaptureControlName(FTree.Idents.Text(I.Id2));
      return;
    }
    const TDefNode &link = *I.A;
    e->Parm = Id(link.Id);
    if (link.Kind == nkSimpleLinkParms) {
      for (const TDefNode *p : link.Items) {
        if (p->Kind == nkParmTag)
          item->PropertyLink()->AddParam(lptTag).I = p->Num;
        else
          item->PropertyLink()->AddParam(lptInt).I = DefIntValue(*p->A);
      }
    } else if (link.Kind == nkSubPropLink) {
      item->PropertyLink()->SetSubProperty(Id(link.Id2));
    }
  }

  void PropertyCollection(const TDefNode &D) {
    TPropertyCollection *col = nullptr;
    try {
      col = FManager.CreatePropertyCollection(Id(D.Id));
    } catch (const EPropertyManagerError &e) {
      // A collection the manager refuses to create skips its body.
      WriteExLog(u"GUIDEF", e.Message());
      return;
    }
    if (!col) return;
    for (const TDefNode *c : D.Items) ApplyText(*c->A, col->CaptionLink);
    for (const TDefNode *m : D.Items2) {
      switch (m->Kind) {
        case nkPropDef: Property(*m, *col); break;
        case nkPropGroup: {
          TPropertyGroup *g = FManager.DefinePropertyGroup(Id(m->Id));
          for (const TDefNode *c : m->Items) ApplyText(*c->A, g->CaptionLink);
          break;
        }
        case nkNnmRuleDef: {
          TPropertyRule *rule = col->CreateRule(0);
          for (const TDefNode *a : m->Items)
            if (a->Kind == nkValueReject) rule->AddActionValueReject(Id(a->Id));
          break;
        }
        case nkSelectSet: FillSelectionList(*m->A, *col->GetSelectionList(Id(m->Id))); break;
        case nkItemDef: CollectionItem(*m->A, *col); break;
        case nkUdfContext: UserContext(*m); break;
        default: break;  // a named rule
      }
    }
  }

  void Elements(const std::vector<TDefNode *> &Elems, TPropertyLayout &L) {
    for (const TDefNode *el : Elems) {
      switch (el->Kind) {
        case nkElemUse: L.SetCurrentContext(Id(el->Id)); break;
        case nkElemFormat: {
          TPropertyLayoutElement *e = L.AddPropertyLayoutElement(etFormatCmd);
          e->ColId = static_cast<std::uint32_t>(el->Num);
          e->Parm = 0;
          break;
        }
        case nkElemItemRef: {
          const auto [col, item] = Reference(*el->A, L.GetCurrentContext());
          TPropertyLayoutElement *e = L.AddPropertyLayoutElement(etUnresolvedItemRef);
          e->ColId = col;
          e->ItemId = item;
          break;
        }
        case nkElemPartialItem:
        case nkElemContainer:
        case nkElemContainerCombo: {
          const auto [col, itemId] = Reference(*el->A, L.GetCurrentContext());
          TPropertyLayoutItem *item = L.AddItem(itemId);
          ItemAttributes(el->Items, *item, L.GetCurrentContext());
          TPropertyLayoutElement *e = L.AddPropertyLayoutElement(etItemRef);
          e->ColId = col;
          e->ItemId = itemId;
          e->LayoutItem = L.ItemRef(item);
          if (el->Kind == nkElemPartialItem) break;
          L.AddParentElement(e);
          Elements(el->Items2, L);
          L.RemoveParentElement();
          item->SetType(el->Kind == nkElemContainer ? itItemContainer : itItemContainerCombo);
          // The item borrows the chain: the layout's element holds it too.
          item->SetChildElements(e->Child);
          break;
        }
        case nkElemSystemItem: {
          TPropertyLayoutItem *item = L.AddItem(Id(el->Id));
          item->SetType(itSystemItem);
          TPropertyLayoutElement *e = L.AddPropertyLayoutElement(etItemRef);
          e->ItemId = item->Id();
          e->LayoutItem = L.ItemRef(item);
          break;
        }
        default: break;
      }
    }
  }

  void PropertyLayout(const TDefNode &D) {
    TPropertyLayout *L = FManager.CreatePropertyLayout(Id(D.Id));
    if (!L) return;
    for (const TDefNode *a : D.Items) {
      if (a->Kind == nkLayType)
        L->SetPropertyLayoutType(static_cast<std::uint32_t>(DefIntValue(*a->A)));
      else if (a->Kind == nkLayCaption)
        ApplyText(*a->A, L->CaptionLink);
    }
    Elements(D.Items2, *L);
  }

  void LayoutCollection(const TDefNode &D) {
    TLayoutCollection *lc = FManager.CreateLayoutCollection(Id(D.Id));
    if (!lc) return;
    if (D.A) ApplyText(*D.A, lc->CaptionLink);
    for (const TDefNode *e : D.Items)
      lc->SetItem(static_cast<std::uint32_t>(DefIntValue(*e->A)), Id(e->Id), e->Num ? e->Str : std::string());
  }

  TPropertyLayoutModItemAddressNode ModNode(const TDefNode &Ref, TPropertyLayoutMod &Mod) {
    TPropertyLayoutModItemAddressNode n;
    const auto [col, item] = Reference(Ref, Mod.DefaultPropertyCollectionId());
    n.ColId = col;
    n.ItemId = item;
    return n;
  }

  // The steps of inserted elements: the first one "into" when Into is set.
  void InsertSteps(const std::vector<TDefNode *> &Elems, bool Into, TPropertyLayoutMod &Mod) {
    for (const TDefNode *el : Elems) {
      if (el->Kind == nkElemUse) {
        Mod.SetDefaultPropertyCollectionId(Id(el->Id));
        continue;
      }
      TPropertyLayoutModItem *step = Mod.AddItem(Into ? plmiInsertInto : plmiInsert);
      Into = false;
      switch (el->Kind) {
        case nkElemFormat: step->Parm = plmpFormatCmd; break;
        case nkElemItemRef:
          step->Parm = plmpItemRef;
          step->Addr = {ModNode(*el->A, Mod)};
          break;
        case nkElemPartialItem:
        case nkElemContainer:
        case nkElemContainerCombo: {
          step->Parm = plmpItemUpdate;
          step->Addr = {ModNode(*el->A, Mod)};
          TPropertyLayoutItem *item = Mod.PropertyLayoutX().AddItem(step->Addr[0].ItemId);
          item->SetType(el->Kind == nkElemPartialItem ? itItem
                        : el->Kind == nkElemContainer ? itItemContainer
                                                      : itItemContainerCombo);
          ItemAttributes(el->Items, *item, 0);
          step->Item = item;
          if (el->Kind != nkElemPartialItem) InsertSteps(el->Items2, true, Mod);
          break;
        }
        case nkElemSystemItem: {
          step->Parm = plmpSystemItem;
          TPropertyLayoutModItemAddressNode n;
          n.ItemId = Id(el->Id);
          step->Addr = {n};
          break;
        }
        default: break;
      }
    }
  }

  void LayoutModification(const TDefNode &D) {
    TPropertyLayoutMod &mod = *FManager.DefinePropertyLayoutMod(Id(D.Id), FManager.GetObjectScope());
    for (const TDefNode *s : D.Items) {
      switch (s->Kind) {
        case nkModSelect: {
          TPropertyLayoutModItem *step = mod.AddItem(plmiSelect);
          // "A in B in C": the outermost container first.
          for (const TDefNode *part = s->A; part; part = part->B) {
            TPropertyLayoutModItemAddressNode n;
            switch (part->Kind) {
              case nkAddrItem:
              case nkAddrValItem:
                n = ModNode(*part->A, mod);
                n.AddressType = atItem;
                n.Index = part->Num;
                if (part->Kind == nkAddrValItem) {
                  n.IsSingleValue = true;
                  n.Value = static_cast<std::uint32_t>(DefIntValue(*part->C));
                }
                break;
              case nkAddrFormat:
                n.AddressType = atFormatCmd;
                n.Index = part->Num;
                break;
              default:
                n.AddressType = atPosition;
                n.ItemId = static_cast<std::uint32_t>(part->Num2);
                break;
            }
            step->Addr.insert(step->Addr.begin(), n);
          }
          break;
        }
        case nkModInsert:
        case nkModInsertInto: InsertSteps(s->Items, s->Kind == nkModInsertInto, mod); break;
        case nkModDelete: mod.AddItem(plmiDelete); break;
        case nkModUpdate: {
          TPropertyLayoutModItem *step = mod.AddItem(plmiUpdate);
          step->Item = mod.PropertyLayoutX().AddItem(0);
          ItemAttributes(s->Items, *step->Item, 0);
          break;
        }
        case nkModMove: mod.AddItem(plmiMove)->Tag = s->Num; break;
        default: break;
      }
    }
  }

  void UserContext(const TDefNode &D) {
    const std::uint32_t key = static_cast<std::uint32_t>(DefIntValue(*D.A));
    TDefUserContexts &u = DefUserContexts();
    auto number = [&] {
      bool ok = !D.Str.empty();
      std::int64_t v = 0;
      std::size_t i = D.Str[0] == '-' ? 1 : 0;
      if (i == D.Str.size()) ok = false;
      for (; ok && i < D.Str.size(); ++i) {
        if (D.Str[i] < '0' || D.Str[i] > '9' || v > 100000000) ok = false;
        v = v * 10 + (D.Str[i] - '0');
      }
      return ok ? static_cast<int>(D.Str[0] == '-' ? -v : v) : 0;
    };
    if (key == Crc32OfAnsiCI("theme"))
      u.Theme = CodePageToUnicode(D.Str, LegacyAnsiCodePage());
    else if (key == Crc32OfAnsiCI("ToolbarCaptionMode"))
      u.ToolbarCaptionMode = number();
    else if (key == Crc32OfAnsiCI("SimpleToolbarIcons"))
      u.SimpleToolbarIcons = number();
    else if (key == Crc32OfAnsiCI("SimpleShortcutAssign"))
      u.SimpleShortcutAssign = number();
  }

  const TDefTree &FTree;
  TIdentCRC32Cache &FCache;
  TPropertyManager &FManager;
};

}  // namespace

void ApplyDefDeclaration(const TDefTree &Tree, const TDefNode &Declaration) {
  InitializePropertyManager();
  TApplier(Tree).Declaration(Declaration);
}
