/*
 * Exercises property layouts as trees of elements, chained through Next and nested through Child,
 * from building and editing to binding, copying and release. Most trees are built with Ref, which
 * appends at the layout's current level, while AddParentElement and RemoveParentElement move that
 * level down and up. The binding tests first fill the collections and layouts, then call
 * ResolveObjectLinks, and read the outcome from the elements, their items and the log. One further
 * test covers collections of layout entries.
 */
#include "uidef/model/layouts.h"

#include <gtest/gtest.h>

#include "uidef/model/uidef_test_support.h"

namespace {

class LayoutTest : public UidefTest {
protected:
  // An item-reference element for collection Col and item Name, appended.
  static TPropertyLayoutElement *Ref(TPropertyLayout &L, const std::u16string &Name, std::uint32_t Col = 0) {
    // The item is made in the layout itself under the element's own id, so Item() can be used
    // before anything is resolved.
    TPropertyLayoutElement *e = L.AddPropertyLayoutElement(etItemRef);
    e->ItemId = Id(Name);
    e->ColId = Col;
    e->LayoutItem = L.ItemRef(L.AddItem(e->ItemId));
    return e;
  }
  // Follows Next only, so the result is one level of the tree; a nested level needs its own call
  // with Child.get(). Elements store just the hash of a name, which GetCRC32Name turns back into
  // text.
  static std::vector<std::u16string> Names(TPropertyLayoutElement *First) {
    std::vector<std::u16string> r;
    for (TPropertyLayoutElement *e = First; e; e = e->Next.get()) r.push_back(GetCRC32Name(e->ItemId));
    return r;
  }
};

TEST_F(LayoutTest, BuildingOpensAndClosesChildChains) {
  TPropertyLayout &L = *M().CreatePropertyLayout(Id(u"Menu"));
  TPropertyLayoutElement *a = Ref(L, u"A");
  // The element appended last, A, becomes the parent of what follows, until RemoveParentElement
  // returns to A's own chain.
  L.AddParentElement();
  Ref(L, u"B");
  TPropertyLayoutElement *c = Ref(L, u"C");
  L.RemoveParentElement();
  TPropertyLayoutElement *d = Ref(L, u"D");
  EXPECT_EQ(Names(L.RootElement()), (std::vector<std::u16string>{u"A", u"D"}));
  EXPECT_EQ(Names(a->Child.get()), (std::vector<std::u16string>{u"B", u"C"}));
  // With an element the search is among its children, with null among the top-level elements.
  EXPECT_EQ(L.GetLastElement(a), c);
  EXPECT_EQ(L.GetLastElement(nullptr), d);
  // First and last are judged within the element's own chain: C ends A's children although D was
  // appended after it.
  EXPECT_TRUE(L.IsLastElement(c));
  EXPECT_FALSE(L.IsFirstElement(c));
}

TEST_F(LayoutTest, EditsKeepTheTreeWithinItsChains) {
  TPropertyLayout &L = *M().CreatePropertyLayout(Id(u"Edits"));
  // The starting tree is A and D at the top, B and C under A, and Inner under B.
  TPropertyLayoutElement *a = Ref(L, u"A");
  L.AddParentElement();
  TPropertyLayoutElement *b = Ref(L, u"B");
  L.AddParentElement();
  TPropertyLayoutElement *inner = Ref(L, u"Inner");
  L.RemoveParentElement();
  TPropertyLayoutElement *c = Ref(L, u"C");
  L.RemoveParentElement();
  TPropertyLayoutElement *d = Ref(L, u"D");
  EXPECT_TRUE(L.IsFirstElement(inner));  // first child of a first child

  L.MoveElement(b, true);  // first of its chain: nothing
  L.MoveElement(d, false);  // last of its chain: nothing
  EXPECT_EQ(Names(a->Child.get()), (std::vector<std::u16string>{u"B", u"C"}));
  EXPECT_EQ(Names(L.RootElement()), (std::vector<std::u16string>{u"A", u"D"}));
  // C trades places with B and becomes the head of the chain, so A's Child has to point at C
  // afterwards.
  L.MoveElement(c, true);
  EXPECT_EQ(Names(a->Child.get()), (std::vector<std::u16string>{u"C", u"B"}));
  // Moving the first top-level element changes RootElement as well, which now has to give D.
  L.MoveElement(a, false);
  EXPECT_EQ(Names(L.RootElement()), (std::vector<std::u16string>{u"D", u"A"}));

  TElementRef foreign = TPropertyLayout::CreateEmptyElement(etFormatCmd);
  EXPECT_EQ(L.DeleteElement(foreign.get()), a);  // not in the layout: the last top-level one
  EXPECT_EQ(Names(L.RootElement()), (std::vector<std::u16string>{u"D", u"A"}));
  // C was moved to the front above, so it has no predecessor in its chain, and the result is null.
  EXPECT_EQ(L.DeleteElement(c), nullptr);
  EXPECT_EQ(Names(a->Child.get()), std::vector<std::u16string>{u"B"});

  TElementRef sep = TPropertyLayout::CreateEmptyElement(etFormatCmd);
  // The element is then found under A and not at the top level. The second insert, next to an
  // element of no layout, must not add a top-level one either.
  L.InsertElement(sep, a, true);
  EXPECT_EQ(L.FindFormatElement(a, 0), sep.get());
  L.InsertElement(TPropertyLayout::CreateEmptyElement(etFormatCmd), foreign.get(), false);  // not in the layout
  EXPECT_EQ(L.FindFormatElement(nullptr, 0), nullptr);
}

TEST_F(LayoutTest, NestingIsBounded) {
  TPropertyLayout &L = *M().CreatePropertyLayout(Id(u"Deep"));
  Ref(L, u"Level");
  // The top level counts as the first, so the loop opens one level fewer than the limit. With a
  // limit of 4 it would run for 1, 2 and 3 and fill four levels, and the next opening throws.
  for (int i = 1; i < kMaxLayoutDepth; ++i) {
    L.AddParentElement();
    Ref(L, u"Level");
  }
  EXPECT_THROW(L.AddParentElement(), EPropertyLayoutError);
  // Closes exactly as many levels as were opened, which works out only if the refused opening left
  // the current level alone.
  for (int i = 1; i < kMaxLayoutDepth; ++i) L.RemoveParentElement();
  L.AddParentElement();  // an empty child chain closes without harm
  L.RemoveParentElement();
  // Landing directly behind the root element shows that the building position is back at the top
  // level.
  TPropertyLayoutElement *after = Ref(L, u"After");
  EXPECT_EQ(L.RootElement()->Next.get(), after);
}

TEST_F(LayoutTest, BindingReportsWhatItCannotFindAndStillCountsAsResolved) {
  TPropertyCollection *main = M().CreatePropertyCollection(Id(u"Main"));
  TProperty *reply = main->DefineProperty(Id(u"Reply"));
  reply->SetType(ptTrigger);
  reply->SafeGuiTag()->SetAsString(kCaptionIndex, u"Reply");
  TPropertyLayout &L = *M().CreatePropertyLayout(Id(u"Bar"));
  // Three references follow: one into an unknown collection, one that can be bound, and one to an
  // unknown property of a known collection.
  TPropertyLayoutElement *lost = L.AddPropertyLayoutElement(etUnresolvedItemRef);
  lost->ItemId = Id(u"X");
  lost->ColId = Id(u"Nowhere");
  TPropertyLayoutElement *bound = L.AddPropertyLayoutElement(etUnresolvedItemRef);
  bound->ItemId = Id(u"Reply");
  bound->ColId = main->Id();
  TPropertyLayoutElement *unknown = L.AddPropertyLayoutElement(etUnresolvedItemRef);
  unknown->ItemId = Id(u"Forward");
  unknown->ColId = main->Id();
  M().ResolveObjectLinks();

  // Resolved means that the binding pass has run, not that it found everything. A failed element
  // keeps its unresolved type, while a bound one turns into etItemRef.
  EXPECT_TRUE(L.IsResolved());
  EXPECT_EQ(lost->ElementType, etUnresolvedItemRef);
  const std::string log = ExLog();
  EXPECT_NE(log.find("GUIDEF:Cannot bind layout item [X] to unknown property collection [Nowhere]"), std::string::npos)
      << log;
  EXPECT_NE(log.find("GUIDEF:Cannot bind layout item [Main].[Forward]"), std::string::npos) << log;
  M().ResolveObjectLinks();  // a resolved layout is not bound again
  EXPECT_EQ(ExLog(), log);
  ASSERT_EQ(bound->ElementType, etItemRef);
  ASSERT_NE(bound->Item(), nullptr);
  EXPECT_EQ(bound->Item()->PropertyLinkRef()->GetProperty(), reply);
  EXPECT_EQ(bound->Item()->GuiTag()->GetToolbarCaption(), u"Reply");
  // The bound element uses the very item that the collection's implicit layout holds under the
  // property's id, hence the comparison of pointers.
  EXPECT_EQ(main->OwnImplicitLayout()->FindItem(Id(u"Reply")), bound->Item());
}

TEST_F(LayoutTest, ItemReferencesBindToTheImplicitItemsOfTheirCollection) {
  TPropertyCollection *main = M().CreatePropertyCollection(Id(u"Main"));
  TProperty *print = main->DefineProperty(Id(u"Print"));
  print->SetType(ptTrigger);
  TPropertyLayout &imp = *main->OwnImplicitLayout();
  TPropertyLayoutElement *ie = imp.AddPropertyLayoutElement(etItemRef);
  ie->ItemId = Id(u"PrintItem");
  ie->ColId = main->Id();
  // The item's id and the property's id differ here, so Parm has to name the property that the
  // item is linked to.
  ie->Parm = print->Id();
  TPropertyLayoutItem *implicitItem = imp.AddItem(ie->ItemId);
  ie->LayoutItem = imp.ItemRef(implicitItem);
  implicitItem->GuiTag()->SetAsString(kHintIndex, u"Prints");
  TPropertyLayoutElement *dangling = imp.AddPropertyLayoutElement(etItemRef);
  dangling->ItemId = Id(u"Ghost");
  dangling->ColId = main->Id();
  dangling->Parm = Id(u"NoSuchCommand");
  dangling->LayoutItem = imp.ItemRef(imp.AddItem(dangling->ItemId));

  TPropertyLayout &L = *M().CreatePropertyLayout(Id(u"Tools"));
  TPropertyLayoutElement *e = Ref(L, u"PrintItem", main->Id());
  M().ResolveObjectLinks();
  EXPECT_EQ(implicitItem->PropertyLinkRef()->GetProperty(), print);
  // Resolving gives the outer item the same link object as the implicit item, and the hint set on
  // the implicit item is readable through it.
  EXPECT_EQ(e->Item()->PropertyLinkRef(), implicitItem->PropertyLinkRef());
  EXPECT_EQ(e->Item()->GuiTag()->GetHint(), u"Prints");
  EXPECT_NE(ExLog().find("GUIDEF:Item [Ghost] is linked to unknown property [NoSuchCommand]"), std::string::npos);

  // A duplicate has items of its own sharing the links.
  const long before = implicitItem->PropertyLinkRef().use_count();
  std::unique_ptr<TPropertyLayout> dup = L.Duplicate();
  ASSERT_NE(dup->RootElement(), nullptr);
  TPropertyLayoutItem *copied = dup->RootElement()->Item();
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, e->Item());
  EXPECT_EQ(copied->PropertyLinkRef(), e->Item()->PropertyLinkRef());
  // The copy has a single item, so sharing raises the count by exactly one; a link object of its
  // own would leave the count unchanged.
  EXPECT_EQ(implicitItem->PropertyLinkRef().use_count(), before + 1);
  EXPECT_TRUE(dup->IsDup());
  EXPECT_FALSE(dup->IsResolved());

  // Apply writes the link's parameter to the linked property, so the 7 can be read back from
  // Print.
  e->Item()->PropertyLinkRef()->AddParam(lptInt).I = 7;
  auto client = std::make_shared<TRecordingClient>();
  print->RegisterPropertyClient(client);
  e->Item()->PropertyLinkRef()->Apply();
  EXPECT_EQ(print->GetAsInteger(), 7);
}

TEST_F(LayoutTest, LayoutCollectionEntries) {
  TLayoutCollection lc(nullptr, Id(u"MainWindowLayouts"));
  const std::uint32_t popup = LayoutTypePopupMenu(), bar = LayoutTypeToolbar(), menu = Id(u"FolderPopup");
  // For popup menus the control is part of an entry's identity, so FolderTree and MessageList make
  // two entries and the repeated call adds none. For a toolbar a new control replaces the old one,
  // Dock1 by Dock2. That leaves 2 + 1 = 3 entries.
  lc.SetItem(popup, menu, "FolderTree");
  lc.SetItem(popup, menu, "MessageList");
  lc.SetItem(popup, menu, "FolderTree");
  lc.SetItem(bar, Id(u"MainBar"), "Dock1");
  TLayoutCollectionItem *toolbar = lc.SetItem(bar, Id(u"MainBar"), "Dock2");
  EXPECT_EQ(lc.ItemCount(), 3);
  EXPECT_EQ(toolbar->Control, "Dock2");
  EXPECT_EQ(lc.FindItem(bar, Id(u"MainBar")), toolbar);
  // Valid indexes are 0 to 2 here; the first one past the end gives null.
  EXPECT_EQ(lc.GetItem(3), nullptr);
  TLayoutCollection other(nullptr, Id(u"Other"));
  other.Assign(lc);
  EXPECT_EQ(other.ItemCount(), 3);
  other.RemoveItem(toolbar);  // an entry of another collection
  EXPECT_EQ(other.ItemCount(), 3);
  EXPECT_FALSE(other.IsOwnerOf(toolbar));
}

TEST_F(LayoutTest, ElementsItemsAndLinksAreFreedWithTheirLastHolder) {
  // The counts cover the whole process, so the test compares with these starting values and not
  // with zero.
  const int elements = TPropertyLayoutElement::LiveCount(), items = TPropertyLayoutItem::LiveCount(),
            links = TPropertyLink::LiveCount(), tags = TGuiTag::LiveCount();
  {
    auto L = std::make_unique<TPropertyLayout>(nullptr, Id(u"Temp"), 1);
    // With a chain this long, releasing each Next from its predecessor's destructor would nest
    // 20000 calls deep.
    for (int i = 0; i < 20000; ++i) Ref(*L, u"Many")->Item()->PropertyLink();
    TPropertyLayoutElement *first = L->RootElement();
    L->AddParentElement();
    Ref(*L, u"Child");
    // The first and the last top-level element now hold the same child, which must be freed once,
    // when the second of them lets go.
    first->Child = L->GetLastElement(nullptr)->Child;  // a shared chain
    std::unique_ptr<TPropertyLayout> dup = L->Duplicate();
    // The layout has 20000 elements at the top and one child, 20001 in all, so together with a
    // full copy at least 40002 are alive.
    EXPECT_GT(TPropertyLayoutElement::LiveCount(), elements + 40000);
  }
  EXPECT_EQ(TPropertyLayoutElement::LiveCount(), elements);
  EXPECT_EQ(TPropertyLayoutItem::LiveCount(), items);
  EXPECT_EQ(TPropertyLink::LiveCount(), links);
  EXPECT_EQ(TGuiTag::LiveCount(), tags);
}

}  // namespace
