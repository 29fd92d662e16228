/*
 * Checks the manager through the lives of its objects: definition, copying, transformation,
 * locking, unloading and shutdown. The tests work on the manager that M() gives them and build
 * their objects from names turned into identifiers by Id(). Several compare raw pointers to tell a
 * cached or shared object from a new one, so the order of calls inside a test matters. Layouts are
 * compared by their number of top-level elements, which shows how many modification lists were
 * applied.
 */
#include "uidef/model/property_manager.h"

#include <gtest/gtest.h>

#include "foundation/startup_login.h"
#include "uidef/model/pref_services.h"
#include "uidef/model/uidef_test_support.h"

namespace {

// Adds a menu builder and an element counter to the common fixture. MenuWithMod can be called
// repeatedly: it reuses the collection and the layout, and defines the list of the given scope
// anew each time.
class PropertyManagerTest : public UidefTest {
protected:
  // A layout "Menu" of items A and B in collection Main, and a modification
  // list of Scope that appends item New.
  TPropertyLayout *MenuWithMod(std::uint32_t Scope) {
    TPropertyCollection *main = M().FindPropertyCollection(Id(u"Main"));
    if (!main) {
      main = M().CreatePropertyCollection(Id(u"Main"));
      // New goes into the collection's implicit layout and not into the menu, so it appears there
      // only through a modification list.
      main->OwnImplicitLayout()->AddItem(Id(u"New"));
    }
    // Asks for the original, so that the helper neither builds a transformed copy nor raises
    // TransformationCount.
    TPropertyLayout *L = M().LocatePropertyLayout(Id(u"Menu"), true);
    if (!L) {
      L = M().CreatePropertyLayout(Id(u"Menu"));
      for (const char16_t *n : {u"A", u"B"}) {
        TPropertyLayoutElement *e = L->AddPropertyLayoutElement(etItemRef);
        e->ItemId = Id(n);
        e->ColId = main->Id();
        e->LayoutItem = L->ItemRef(L->AddItem(e->ItemId));
      }
    }
    TPropertyLayoutMod *mod = M().DefinePropertyLayoutMod(Id(u"Menu"), Scope);
    TPropertyLayoutModItem *ins = mod->AddItem(plmiInsert);
    ins->Parm = plmpItemRef;
    // The single address node names the item to insert by collection and item identifier.
    ins->Addr = {TPropertyLayoutModItemAddressNode{atItem, main->Id(), Id(u"New"), false, 0, 0}};
    return L;
  }
  // Follows the Next chain from the root element, so nested elements are not counted.
  static int Count(TPropertyLayout *L) {
    int n = 0;
    for (TPropertyLayoutElement *e = L->RootElement(); e; e = e->Next.get()) ++n;
    return n;
  }
};

// Before the lock, a second definition replaces the root and moves the existing copy to it; after
// the lock the same call raises an exception.
TEST_F(PropertyManagerTest, RedefiningARootReRootsItsCopiesUntilTheLock) {
  const std::uint32_t id = Id(u"MainForm");
  M().CreatePropertyCollection(id)->DefineProperty(Id(u"Reply"))->SetType(ptTrigger);
  std::shared_ptr<TPropertyCollection> copy = M().DuplicatePropertyCollection(id);
  TPropertyCollection *second = M().CreatePropertyCollection(id);
  EXPECT_EQ(copy->GetRoot(), second);
  EXPECT_EQ(M().DuplicatePropertyCollection(Id(u"Undefined")), nullptr);
  M().LockDefaultObjects();
  try {
    M().CreatePropertyCollection(id);
    FAIL();
  } catch (const EPropertyManagerError &e) {
    EXPECT_EQ(e.Message(), u"Property collection MainForm cannot be redefined");
  }
  // Releasing must clear the caller's variable as well as the manager's entry, and both are
  // checked.
  M().ReleasePropertyCollection(copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(M().DuplicateCount(), 0);
}

// Separates what a copy owns from what it shares: values and enabled states are its own, while
// captions and static lists are shared with the root.
TEST_F(PropertyManagerTest, ACopyKeepsItsValuesAndSharesTheCaptions) {
  TPropertyCollection *root = M().CreatePropertyCollection(Id(u"Editor"));
  TProperty *wrap = root->DefineProperty(Id(u"Wrap"));
  wrap->SetType(ptBoolean);
  wrap->SetAsBoolean(true);
  wrap->SafeGuiTag()->SetAsString(kCaptionIndex, u"Wrap");
  TProperty *lang = root->DefineProperty(Id(u"Language"));
  lang->SetType(ptSelect);
  std::shared_ptr<TSelectionList> langs = root->GetSelectionList(0);
  // One dynamic entry is enough to make this unnamed list one that each copy duplicates.
  langs->AddIntDynItemPair(Id(u"Languages"));
  lang->AttachSelectionList(langs);
  TProperty *size = root->DefineProperty(Id(u"Size"));
  size->SetType(ptSelect);
  std::shared_ptr<TSelectionList> sizes = root->GetSelectionList(0);
  // A fixed entry only, so the copies attach the root's own list object.
  sizes->AddIntItemPair(10, nullptr, 0);
  size->AttachSelectionList(sizes);

  std::shared_ptr<TPropertyCollection> a = M().DuplicatePropertyCollection(root->Id());
  std::shared_ptr<TPropertyCollection> b = M().DuplicatePropertyCollection(root->Id());
  // Changes made in one copy must not show in the other, which still has the value and state taken
  // from the root.
  a->FindProperty(Id(u"Wrap"))->SetAsBoolean(false);
  a->FindProperty(Id(u"Wrap"))->Enable(false);
  EXPECT_TRUE(b->FindProperty(Id(u"Wrap"))->GetAsBoolean());
  EXPECT_TRUE(b->FindProperty(Id(u"Wrap"))->IsEnabled());
  // The caption is changed after the copies were made, so a plain copy of the text would still
  // read "Wrap".
  wrap->SafeGuiTag()->SetAsString(kCaptionIndex, u"Wrap lines");
  EXPECT_EQ(a->FindProperty(Id(u"Wrap"))->SafeGuiTag()->GetToolbarCaption(), u"Wrap lines");
  // The property passed belongs to the root, yet the copy accepts it as its own.
  EXPECT_TRUE(a->OwnesProperty(wrap));
  // A list with dynamic entries is the copy's own; a static one is shared.
  EXPECT_NE(a->FindProperty(Id(u"Language"))->SelectionList(), langs);
  EXPECT_EQ(a->FindProperty(Id(u"Language"))->SelectionList()->Parent(), a.get());
  EXPECT_EQ(a->FindProperty(Id(u"Size"))->SelectionList(), sizes);
  M().ReleasePropertyCollection(a);
  M().ReleasePropertyCollection(b);
  // With both copies gone, the one dependent left is the root's own Size property; a larger number
  // would mean that a released copy stayed attached.
  EXPECT_EQ(sizes->Dependents().size(), 1u);
}

// Follows one menu of two items through changes to its modification lists, checking the element
// count and the pointer after each change.
TEST_F(PropertyManagerTest, TransformedLayoutsAreCachedUntilAModificationListGoes) {
  TPropertyLayout *L = MenuWithMod(kUserConfigScope);
  M().DefinePropertyLayoutMod(Id(u"Menu"), kUserConfigScope);  // replaces the first one (empty now)
  ASSERT_EQ(M().FindPropertyLayoutModList(Id(u"Menu"))->size(), 1u);
  // Fills the list again, since the redefinition above left it without steps; the count stays at
  // one because the owner scope is the same.
  MenuWithMod(kUserConfigScope);
  ASSERT_EQ(M().FindPropertyLayoutModList(Id(u"Menu"))->size(), 1u);

  EXPECT_EQ(M().LocatePropertyLayout(Id(u"Menu"), true), L);
  TPropertyLayout *t1 = M().LocatePropertyLayout(Id(u"Menu"), false);
  TPropertyLayout *t2 = M().LocatePropertyLayout(Id(u"Menu"), false);
  EXPECT_NE(t1, L);
  EXPECT_EQ(t1, t2);
  // A and B from the layout plus New from the user's list.
  EXPECT_EQ(Count(t1), 3);
  EXPECT_EQ(Count(L), 2);  // the original never changes
  // Two requests, one transformation: the second was answered from the cache.
  EXPECT_EQ(M().TransformationCount(), 1);
  // Listed once, as stored: the transformed copy is no layout of its own (a
  // writer of the user's layouts would meet it twice).
  EXPECT_EQ(M().GetPropertyLayouts(L->OwnerScope()), std::vector<TPropertyLayout *>{L});

  MenuWithMod(0x1234);  // a second owner
  TPropertyLayout *both = M().LocatePropertyLayout(Id(u"Menu"), false);
  // Two stored items plus one from each of the two owners. This rebuild freed the copy that t1 and
  // t2 pointed to, so neither is used from here on.
  EXPECT_EQ(Count(both), 4);
  // Excluding the user's scope gives a fresh copy and leaves the cache alone.
  TPropertyLayout *without = M().LocatePropertyLayout(Id(u"Menu"), false, {kUserConfigScope});
  EXPECT_NE(without, both);
  // A and B plus the item of scope 0x1234, whose list is not excluded.
  EXPECT_EQ(Count(without), 3);
  EXPECT_EQ(M().LocatePropertyLayout(Id(u"Menu"), false), both);

  M().RemovePropertyLayoutMod(Id(u"Menu"), 0x1234, true);
  // The removal dropped the cached copy, so the old pointer in both is dead and a new one is
  // fetched. A and B plus the user's item make three.
  TPropertyLayout *fresh = M().LocatePropertyLayout(Id(u"Menu"), false);
  EXPECT_EQ(Count(fresh), 3);
  EXPECT_EQ(M().GetPropertyLayoutMods(kUserConfigScope).size(), 1u);
  // A redefined layout is transformed again, not taken from the cache.
  M().CreatePropertyLayout(Id(u"Menu"));
  // The new layout has no elements, but the user's list survived the redefinition and adds its one
  // item.
  EXPECT_EQ(Count(M().LocatePropertyLayout(Id(u"Menu"), false)), 1);
  EXPECT_EQ(M().LocatePropertyLayout(Id(u"Nothing"), false), nullptr);
}

// Shows the two sides of the lock: the default layout can no longer be replaced, while the same
// call that made the default layout collection now makes the user's.
TEST_F(PropertyManagerTest, LockedLayoutsAndLayoutCollections) {
  M().SetObjectScope(7);
  TPropertyLayout *L = M().CreatePropertyLayout(Id(u"Bar"));
  EXPECT_EQ(L->OwnerScope(), 7u);
  EXPECT_EQ(L->TypeId(), 1u);
  TLayoutCollection *def = M().CreateLayoutCollection(Id(u"MainLayouts"));
  def->SetItem(LayoutTypeToolbar(), Id(u"Bar"), "Dock");
  EXPECT_TRUE(def->IsDefault());
  M().LockDefaultObjects();
  EXPECT_EQ(M().CreatePropertyLayout(Id(u"Bar")), nullptr);
  M().SetObjectScope(kUserConfigScope);
  TLayoutCollection *user = M().CreateLayoutCollection(Id(u"MainLayouts"));
  EXPECT_NE(user, def);
  // The one item is Bar, taken over from the default collection when the user's was created.
  EXPECT_EQ(user->ItemCount(), 1);
  EXPECT_EQ(M().FindLayoutCollection(Id(u"MainLayouts"), false), user);
  EXPECT_EQ(M().FindLayoutCollection(Id(u"MainLayouts"), true), def);
  EXPECT_EQ(M().GetUserLayoutCollection(0), user);
  M().UnloadUserObjects();
  EXPECT_EQ(M().GetUserLayoutCollectionCount(), 0);
  // With the user's collection unloaded, the same lookup falls back to the default one.
  EXPECT_EQ(M().FindLayoutCollection(Id(u"MainLayouts"), false), def);
}

// Two named lists differ only in their source: one has a fixed entry, the other depends on the
// excluded provider. The loaded state after the update shows which of them were rebuilt.
TEST_F(PropertyManagerTest, ALanguageChangeRebuildsEveryListButTheExcludedProviders) {
  TPropertyCollection *root = M().CreatePropertyCollection(Id(u"Viewer"));
  std::shared_ptr<TSelectionList> fixed = root->GetSelectionList(Id(u"Fixed"));
  fixed->AddIntItemPair(1, nullptr, 0);
  std::shared_ptr<TSelectionList> accounts = root->GetSelectionList(Id(u"AccountList"));
  accounts->AddIntDynItemPair(Id(u"AccountsProvider"));
  std::vector<std::shared_ptr<TPropertyCollection>> copies;
  for (int i = 0; i < 3; ++i) copies.push_back(M().DuplicatePropertyCollection(root->Id()));
  M().UpdateAllDynamicItemProvider({Id(u"AccountsProvider")});
  EXPECT_TRUE(fixed->IsLoaded());
  EXPECT_FALSE(accounts->IsLoaded());
  for (auto &c : copies) {
    // Named lists are duplicated for each copy, so the root's state proves nothing about them and
    // every copy is checked separately.
    EXPECT_TRUE(c->FindSelectionList(Id(u"Fixed"))->IsLoaded());
    EXPECT_FALSE(c->FindSelectionList(Id(u"AccountList"))->IsLoaded());
    // Clears the element through the reference; the vector keeps its size, so the loop stays
    // valid.
    M().ReleasePropertyCollection(c);
  }
}

// The manager drops its own references first, so the one instance in the message is the copy held
// here.
TEST_F(PropertyManagerTest, ACopyStillHeldAtShutdownIsReported) {
  M().CreatePropertyCollection(Id(u"Leaky"));
  std::shared_ptr<TPropertyCollection> held = M().DuplicatePropertyCollection(Id(u"Leaky"));
  try {
    FinalizePropertyManager();
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Resource leak: 1 instance(s) of TPropertyCollection left\rCaller addresses listed below: ");
  }
  // The manager is gone even though the call ended in an exception.
  EXPECT_EQ(PropertyManager(), nullptr);
  // The held copy outlives its root and must then report none instead of a dangling pointer.
  EXPECT_EQ(held->GetRoot(), nullptr);
  held.reset();
  FinalizePropertyManager();  // nothing left now
}

// Reaches a window's collection through the hash it is registered under, first to switch a
// property and then, through the provider refresh, to rebuild a selection list.
TEST_F(PropertyManagerTest, ThePreferencesReachTheCollectionsOfAKind) {
  TPropertyCollection *root = M().CreatePropertyCollection(Id(u"Composer"));
  root->DefineProperty(Id(u"Plugins"))->SetType(ptTrigger);
  std::shared_ptr<TPropertyCollection> win = M().DuplicatePropertyCollection(root->Id());
  // The copy is registered and not the root, so the change below is looked for in the window's
  // property.
  RegisterPropertyCollectionHash(0x498538AF, win.get());
  TModelPropertyCollections &cols = ModelPropertyCollections();
  std::vector<int> found = cols.FindPropertyCollectionList(0x498538AF);
  ASSERT_EQ(found.size(), 1u);
  cols.PropColEnableProps(found[0], {Id(u"Plugins")}, false);
  EXPECT_FALSE(win->FindProperty(Id(u"Plugins"))->IsEnabled());
  M().ReleasePropertyCollection(win);
  // The index found earlier is now stale. The call must pass over it quietly, and the search after
  // it must return no entry.
  cols.PropColEnableProps(found[0], {Id(u"Plugins")}, true);  // gone: skipped
  EXPECT_TRUE(cols.FindPropertyCollectionList(0x498538AF).empty());

  // The login's refresh of item providers reaches the lists that use them.
  std::shared_ptr<TSelectionList> list = root->GetSelectionList(Id(u"Users"));
  list->AddIntDynItemPair(0x5F0E05BB);
  // A minimal provider with exactly one item, so its share in the list's count is known.
  struct TOne : IDynamicItemProvider {
    bool Reset(std::uint32_t) override { return true; }
    int GetCount(std::uint32_t) override { return 1; }
    std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int) override { return nullptr; }
    std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
    TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
    std::intptr_t GetValue(std::uint32_t, int) override { return 9; }
    int GetNestingLevel(std::uint32_t, int) override { return 0; }
    void GetHint(std::uint32_t, int, std::u16string &) override {}
  };
  root->RegisterDynamicItemProvider(0x5F0E05BB, std::make_shared<TOne>());
  // The single item comes from the provider, which is registered at the root under the identifier
  // that the list entry names.
  EXPECT_EQ(list->GetCount(), 1);
  list->AddIntItemPair(2, nullptr, 0);
  LoginServices().RefreshItemProviders({0x5F0E05BB});
  // One item from the provider plus the fixed entry with value 2.
  EXPECT_EQ(list->GetCount(), 2);
}

// Repeated definition and repeated start-up must both keep the existing object, which comparing
// the pointers proves.
TEST_F(PropertyManagerTest, GroupsAndStartUpSteps) {
  TPropertyGroup *g = M().DefinePropertyGroup(Id(u"Mail"));
  EXPECT_EQ(M().DefinePropertyGroup(Id(u"Mail")), g);
  EXPECT_EQ(M().FindPropertyGroup(Id(u"Other")), nullptr);
  TPropertyManager *before = PropertyManager();
  InitializePropertyManager();  // a second run does nothing
  EXPECT_EQ(PropertyManager(), before);
}

}  // namespace
