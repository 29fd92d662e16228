#include "uidef/model/layout_mods.h"

#include <gtest/gtest.h>

#include "uidef/model/uidef_test_support.h"

namespace {

class LayoutModTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    fMain = M().CreatePropertyCollection(Id(u"Main"));
    for (const char16_t *name : {u"New", u"X"}) fMain->OwnImplicitLayout()->AddItem(Id(name));
    fL = M().CreatePropertyLayout(Id(u"Menu"));
  }
  // Appends an element of collection Main whose item stands for Value when given.
  TPropertyLayoutElement *Ref(const std::u16string &Name, int Value = -1) {
    TPropertyLayoutElement *e = fL->AddPropertyLayoutElement(etItemRef);
    e->ItemId = Id(Name);
    e->ColId = fMain->Id();
    TPropertyLayoutItem *item = fL->AddItem(e->ItemId);
    if (Value >= 0) item->SetSelectListValue(static_cast<std::uint32_t>(Value));
    e->LayoutItem = fL->ItemRef(item);
    return e;
  }
  TPropertyLayoutModItemAddressNode Node(const std::u16string &Name, int Index = 0) const {
    TPropertyLayoutModItemAddressNode n;
    n.AddressType = atItem;
    n.ColId = fMain->Id();
    n.ItemId = Id(Name);
    n.Index = Index;
    return n;
  }
  std::vector<std::u16string> Names(TPropertyLayoutElement *First) const {
    std::vector<std::u16string> r;
    for (TPropertyLayoutElement *e = First; e; e = e->Next.get()) {
      std::u16string n = GetCRC32Name(e->ItemId);
      if (e->Item() && e->Item()->IsSelectListSingleItem()) n += Utf8ToUtf16(std::to_string(e->Item()->SelectListValue()));
      r.push_back(n);
    }
    return r;
  }
  // Applies Mod and gives the Failed flag of each step.
  std::vector<bool> ApplyLogged(TPropertyLayoutMod &Mod) {
    std::vector<bool> failed;
    Mod.Apply(*fL, [&](TPropertyLayoutModItem &, bool F, TPropertyLayoutElement *) { failed.push_back(F); });
    return failed;
  }
  TPropertyCollection *fMain = nullptr;
  TPropertyLayout *fL = nullptr;
  TPropertyLayoutMod fMod;
};

TEST_F(LayoutModTest, AFailedSelectLeavesTheNextInsertAtTheEndOfTheTopLevel) {
  Ref(u"A");
  fL->AddParentElement();
  Ref(u"B");
  fL->RemoveParentElement();
  Ref(u"C");
  fMod.AddItem(plmiSelect)->Addr = {Node(u"A"), Node(u"Missing")};
  TPropertyLayoutModItem *insert = fMod.AddItem(plmiInsert);
  insert->Parm = plmpItemRef;
  insert->Addr = {Node(u"New")};
  fMod.AddItem(plmiDelete);
  fMod.AddItem(plmiUpdate);  // nothing current after the delete
  fMod.AddItem(plmiUnknown);
  EXPECT_EQ(ApplyLogged(fMod), (std::vector<bool>{true, false, false, true, true}));
  EXPECT_EQ(Names(fL->RootElement()), (std::vector<std::u16string>{u"A", u"C"}));

  TPropertyLayoutMod again;
  TPropertyLayoutModItem *ins = again.AddItem(plmiInsert);
  ins->Parm = plmpItemRef;
  ins->Addr = {Node(u"New")};
  again.AddItem(plmiSelect)->Addr = {Node(u"A"), Node(u"Missing")};
  TPropertyLayoutModItem *into = again.AddItem(plmiInsertInto);  // nothing selected: nothing made
  into->Parm = plmpFormatCmd;
  EXPECT_EQ(ApplyLogged(again), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Names(fL->RootElement()), (std::vector<std::u16string>{u"A", u"C", u"New"}));
  EXPECT_EQ(fL->GetLastElement(nullptr)->Item()->Parent(), fL);
}

TEST_F(LayoutModTest, InsertingIntoAnUntypedItemMakesItAComboContainer) {
  TPropertyLayoutElement *c = Ref(u"C");
  fMod.AddItem(plmiSelect)->Addr = {Node(u"C")};
  TPropertyLayoutModItem *into = fMod.AddItem(plmiInsertInto);
  into->Parm = plmpItemRef;
  into->Addr = {Node(u"New")};
  TPropertyLayoutModItem *sep = fMod.AddItem(plmiInsert);
  sep->Parm = plmpFormatCmd;
  TPropertyLayoutModItem *sys = fMod.AddItem(plmiInsert);
  sys->Parm = plmpSystemItem;
  sys->Addr = {Node(u"Clock")};
  EXPECT_EQ(ApplyLogged(fMod), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(c->Item()->ItemType(), itItemContainerCombo);
  ASSERT_NE(c->Child, nullptr);
  EXPECT_EQ(GetCRC32Name(c->Child->ItemId), u"New");
  ASSERT_NE(c->Child->Next, nullptr);
  EXPECT_EQ(c->Child->Next->ElementType, etFormatCmd);
  ASSERT_NE(c->Child->Next->Next, nullptr);
  EXPECT_EQ(c->Child->Next->Next->Item()->ItemType(), itSystemItem);
}

TEST_F(LayoutModTest, AddressesFindTheirElementsAfterTheMenuChanges) {
  Ref(u"A");
  TPropertyLayoutElement *x0 = Ref(u"X");
  Ref(u"B");
  TPropertyLayoutElement *x1 = Ref(u"X");
  TPropertyLayoutModItemAddress a0, a1;
  TPropertyLayoutMod::GetElementAddr(x0, *fL, a0);
  TPropertyLayoutMod::GetElementAddr(x1, *fL, a1);
  ASSERT_EQ(a1.size(), 1u);
  EXPECT_EQ(a0[0].Index, 0);
  EXPECT_EQ(a1[0].Index, 1);
  EXPECT_EQ(a1[0].AddressType, atItem);

  // The built-in menu gains a command between them.
  TElementRef gained = TPropertyLayout::CreateEmptyElement(etItemRef);
  gained->ColId = fMain->Id();
  gained->ItemId = Id(u"Gained");
  fL->InsertElement(gained, fL->RootElement(), false);
  fMod.AddItem(plmiSelect)->Addr = a1;
  fMod.AddItem(plmiDelete);
  EXPECT_EQ(ApplyLogged(fMod), (std::vector<bool>{false, false}));
  EXPECT_NE(fL->ElementRef(x0), nullptr);
  EXPECT_EQ(fL->ElementRef(x1), nullptr);
}

TEST_F(LayoutModTest, ASingleValueIsFoundByValueNotByPosition) {
  Ref(u"Lang", 1);
  TPropertyLayoutElement *two = Ref(u"Lang", 2);
  Ref(u"Lang", 3);
  TPropertyLayoutModItemAddress addr;
  TPropertyLayoutMod::GetElementAddr(two, *fL, addr);
  ASSERT_EQ(addr.size(), 1u);
  EXPECT_TRUE(addr[0].IsSingleValue);
  EXPECT_EQ(addr[0].Value, 2u);
  EXPECT_EQ(addr[0].Index, 0);
  fL->MoveElement(two, false);
  EXPECT_EQ(Names(fL->RootElement()), (std::vector<std::u16string>{u"Lang1", u"Lang3", u"Lang2"}));
  fMod.AddItem(plmiSelect)->Addr = addr;
  fMod.AddItem(plmiMove)->Tag = -3;  // stops at the first place
  ApplyLogged(fMod);
  EXPECT_EQ(Names(fL->RootElement()), (std::vector<std::u16string>{u"Lang2", u"Lang1", u"Lang3"}));
}

TEST_F(LayoutModTest, UpdatesChangeShortcutsOnlyWhenTheyCarrySome) {
  TPropertyLayoutElement *e = Ref(u"Reply");
  e->Item()->AddShortCut(0x4052);
  e->Item()->GuiTag()->SetAsString(kCaptionIndex, u"Reply");
  TPropertyLayoutItem *plain = fMod.PropertyLayoutX().AddItem(Id(u"Reply"));
  plain->GuiTag()->SetAsString(kMenuCaptionIndex, u"&Reply");
  plain->GuiTag()->SetImageRef(0x77);
  TPropertyLayoutItem *none = fMod.PropertyLayoutX().AddItem(Id(u"Reply"));
  none->SetShortcutsNone();
  none->MakeHidden(true);
  for (TPropertyLayoutItem *carried : {plain, none}) {
    fMod.AddItem(plmiSelect)->Addr = {Node(u"Reply")};
    fMod.AddItem(plmiUpdate)->Item = carried;
  }
  fMod.Apply(*fL);
  EXPECT_TRUE(e->Item()->NoShortcuts());
  EXPECT_EQ(e->Item()->ShortCutCount(), 0);
  EXPECT_TRUE(e->Item()->IsHidden());
  EXPECT_EQ(e->Item()->GuiTag()->GetMenuCaption(), u"&Reply");
  EXPECT_EQ(e->Item()->GuiTag()->ImageRef(), 0x77u);
  // The second update carried no caption link: the caption inherits again.
  EXPECT_EQ(e->Item()->GuiTag()->GetToolbarCaption(), u"");

  TPropertyLayoutMod keep;
  TPropertyLayoutElement *f = Ref(u"Forward");
  f->Item()->AddShortCut(0x4046);
  keep.AddItem(plmiSelect)->Addr = {Node(u"Forward")};
  keep.AddItem(plmiUpdate)->Item = keep.PropertyLayoutX().AddItem(Id(u"Forward"));
  keep.Apply(*fL);
  EXPECT_EQ(f->Item()->GetShortCut(0), 0x4046);
}

TEST_F(LayoutModTest, StepsOutsideTheListRaise) {
  fMod.SetId(Id(u"Menu"));
  fMod.AddItem(plmiSelect);
  try {
    fMod.GetItem(3);
    FAIL();
  } catch (const EPropertyLayoutMod &e) {
    EXPECT_EQ(e.Message(), u"[PropLayMod Menu]: Item index out of bounds (3)");
  }
  auto step = std::make_unique<TPropertyLayoutModItem>();
  TPropertyLayoutModItem *raw = step.get();
  fMod.AddFormed(std::move(step), std::make_shared<TPropertyLayoutItem>(Id(u"Carried")));
  EXPECT_EQ(raw->Item->Parent(), &fMod.PropertyLayoutX());
  std::shared_ptr<TPropertyLayoutItem> carried;
  std::unique_ptr<TPropertyLayoutModItem> back = fMod.RemoveFormed(raw, &carried);
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(carried->Parent(), nullptr);
  EXPECT_EQ(fMod.PropertyLayoutX().FindItem(Id(u"Carried")), nullptr);
  EXPECT_EQ(fMod.ItemCount(), 1);
}

TEST_F(LayoutModTest, AnAddressCutsACycleOfChildLinks) {
  TPropertyLayoutElement *a = Ref(u"A");
  fL->AddParentElement();
  TPropertyLayoutElement *b = Ref(u"B");
  fL->RemoveParentElement();
  TPropertyLayoutElement *c = Ref(u"C");
  b->Child = fL->ElementRef(a);  // A -> B -> A ...
  TPropertyLayoutModItemAddress addr;
  TPropertyLayoutMod::GetElementAddr(c, *fL, addr);
  ASSERT_EQ(addr.size(), 1u);
  EXPECT_EQ(addr[0].ItemId, Id(u"C"));
  EXPECT_TRUE(a->Child == nullptr || b->Child == nullptr);
}

}  // namespace
