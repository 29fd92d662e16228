/*
 * Checks how property collections answer for clients, locks, selection lists, dynamic providers,
 * rules and the name registry. Tests that need a window copy or link resolution build through the
 * fixture's manager, M(); the others put a collection on the stack with a null manager.
 * TFakeProvider gives the list tests predictable entries, and TRecordingClient collects what the
 * properties report, so a test can compare both what was told and how often.
 */
#include "uidef/model/collections.h"

#include <gtest/gtest.h>

#include "uidef/model/uidef_test_support.h"

namespace {

// A provider of Count items with values 100, 101 ...; Reset answers Ready.
class TFakeProvider : public IDynamicItemProvider {
public:
  bool Reset(std::uint32_t) override {
    ++Resets;
    return Ready;
  }
  int GetCount(std::uint32_t) override { return Count; }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int) override { return nullptr; }
  std::uint16_t GetShortcut(std::uint32_t, int Index) override { return static_cast<std::uint16_t>(Index + 1); }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return DynStatus(disChecked); }
  std::intptr_t GetValue(std::uint32_t, int Index) override { return 100 + Index; }
  int GetNestingLevel(std::uint32_t, int) override { return 1; }
  void GetHint(std::uint32_t, int Index, std::u16string &Text) override { Text = u"hint" + Utf8ToUtf16(std::to_string(Index)); }
  int Count = 3;
  bool Ready = true;
  int Resets = 0;
};

class CollectionTest : public UidefTest {};

TEST_F(CollectionTest, ClientsRegisterOnCopiesOnly) {
  TPropertyCollection *root = M().CreatePropertyCollection(Id(u"MainForm"));
  auto client = std::make_shared<TRecordingClient>();
  try {
    root->RegisterPropertyClient(client);
    FAIL() << "a root took a client";
  } catch (const EPropertyCollectionError &e) {
    EXPECT_EQ(e.Message(), u"Default Property Collection cannot have Property Clients");
  }
  // Reply must exist on the root before the duplication, since the copy is then expected to have
  // it without defining it.
  root->DefineProperty(Id(u"Reply"))->SetType(ptTrigger);
  std::shared_ptr<TPropertyCollection> copy = M().DuplicatePropertyCollection(root->Id());
  copy->RegisterPropertyClient(client);
  copy->RegisterPropertyClient(client);  // registered twice, told twice
  copy->FindProperty(Id(u"Reply"))->Trigger(1);
  EXPECT_EQ(client->Values.size(), 2u);
  copy->UnregisterPropertyClient(client);
  copy->UnregisterPropertyClient(client);
  copy->UnregisterPropertyClient(client);  // not registered any more: nothing
  M().ReleasePropertyCollection(copy);
}

TEST_F(CollectionTest, NilCollectionsAndAbsentPropertiesGiveNeutralAnswers) {
  EXPECT_EQ(FindPropertyIn(nullptr, 1), nullptr);
  TPropertyCollection col(nullptr, Id(u"Small"));
  EXPECT_EQ(col._GetPropInt(Id(u"Absent")), 0);
  EXPECT_FALSE(col._GetPropBool(Id(u"Absent")));
  // Setting an absent property must not define it as a side effect, so the count below stays 0.
  col._SetPropInt(Id(u"Absent"), 5);
  EXPECT_EQ(col.GetPropertyCount(), 0);
  // Both temporaries live until the comparison ends, so different pointers mean two lists and not
  // one address used twice.
  EXPECT_NE(col.GetSelectionList(0), col.GetSelectionList(0));
}

TEST_F(CollectionTest, ALockedCollectionRefusesNewContent) {
  TPropertyCollection col(nullptr, Id(u"LockedOne"));
  col.DefineProperty(Id(u"Known"));
  col.SetLocked(true);
  EXPECT_NE(col.DefineProperty(Id(u"Known")), nullptr);  // an existing one is found
  try {
    col.DefineProperty(Id(u"Fresh"));
    FAIL();
  } catch (const EPropertyCollectionError &e) {
    EXPECT_EQ(e.Message(), u"Property collection LockedOne is locked, can't define property Fresh now");
  }
  // A refused call must change nothing: after the failures the collection still holds Known alone,
  // a count of 1.
  EXPECT_THROW(col.Clear(), EPropertyCollectionError);
  EXPECT_THROW(col.CreateRule(Id(u"Rule")), EPropertyCollectionError);
  EXPECT_EQ(col.GetPropertyCount(), 1);
}

TEST_F(CollectionTest, SelectionListsMixStaticAndDynamicEntries) {
  TPropertyCollection col(nullptr, Id(u"Lists"));
  auto provider = std::make_shared<TFakeProvider>();
  const std::uint32_t prov = Id(u"Accounts");
  col.RegisterDynamicItemProvider(prov, provider);
  std::shared_ptr<TSelectionList> list = col.GetSelectionList(Id(u"Choice"));
  list->AddIntItemPair(1, nullptr, 11);
  list->AddIntItemPair(2, nullptr, 12);
  list->AddIntDynItemPair(prov);
  list->AddIntItemPair(3, nullptr, 13);
  // The dynamic entry expands in place. The values by index are 1, 2, 100, 101, 102, 3, so the
  // last static entry moves to index 5.
  EXPECT_EQ(list->GetCount(), 6);
  EXPECT_EQ(list->GetValue(2), 100);
  EXPECT_EQ(list->GetValue(4), 102);
  EXPECT_EQ(list->GetValue(5), 3);
  EXPECT_EQ(list->GetShortCut(1), 12);
  // Index 3 of the list is item 1 of the provider, which must be asked with its own index.
  EXPECT_EQ(list->GetHint(3), u"hint1");
  EXPECT_EQ(list->GetHint(0), u"");
  EXPECT_EQ(list->GetNestingLevel(2), 1);
  EXPECT_EQ(list->GetItemStatus(2), DynStatus(disChecked));
  // Index 6 is one past the end and answers -1 instead of raising.
  EXPECT_EQ(list->GetValue(6), -1);
  EXPECT_EQ(list->FindValueIndex(101), 3);
  // GetCount still answers 3, so the drop to the three static entries shows that a false Reset
  // alone leaves the provider's items out.
  provider->Ready = false;
  EXPECT_EQ(list->Reset(), 3);
  EXPECT_EQ(list->FindValueIndex(101), -1);
}

TEST_F(CollectionTest, AProviderRebuildsOnlyTheListsThatUseIt) {
  TPropertyCollection col(nullptr, Id(u"Providers"));
  const std::uint32_t a = Id(u"ProvA"), b = Id(u"ProvB");
  std::shared_ptr<TSelectionList> la = col.GetSelectionList(0), lb = col.GetSelectionList(Id(u"ListB"));
  la->AddIntDynItemPair(a);
  lb->AddIntDynItemPair(b);
  TProperty *pa = col.DefineProperty(Id(u"UsesA"));
  TProperty *pb = col.DefineProperty(Id(u"UsesB"));
  pa->SetType(ptSelect);
  pb->SetType(ptSelect);
  auto ca = std::make_shared<TRecordingClient>(), cb = std::make_shared<TRecordingClient>();
  // The clients listen before the lists are attached, so the single state expected later also
  // shows that attaching reports nothing.
  pa->RegisterPropertyClient(ca);
  pb->RegisterPropertyClient(cb);
  pa->AttachSelectionList(la);
  pb->AttachSelectionList(lb);

  auto provider = std::make_shared<TFakeProvider>();
  col.RegisterDynamicItemProvider(a, provider);
  EXPECT_EQ(ca->States, std::vector<int>{kStateSelectionList});
  EXPECT_TRUE(cb->States.empty());
  // The registration itself rebuilt la, before anyone asked for its count; lb does not refer to a
  // and stays unbuilt.
  EXPECT_TRUE(la->IsLoaded());
  EXPECT_FALSE(lb->IsLoaded());
  col.UpdateDynamicItemProvider(b);  // nobody is registered under b: nothing
  EXPECT_TRUE(cb->States.empty());
  // A null provider still ends the registration under a: la becomes empty and its dependent is
  // told a second time.
  col.UnregisterDynamicItemProvider(a, nullptr);
  EXPECT_EQ(la->GetCount(), 0);
  EXPECT_EQ(ca->States.size(), 2u);
}

TEST_F(CollectionTest, ADetachedDependentLeavesAHoleThatTheNextOneFills) {
  TPropertyCollection col(nullptr, Id(u"Deps"));
  std::shared_ptr<TSelectionList> list = col.GetSelectionList(Id(u"Shared"));
  TProperty *p = col.DefineProperty(Id(u"First"));
  TProperty *q = col.DefineProperty(Id(u"Second"));
  p->AttachSelectionList(list);
  q->AttachSelectionList(list);
  // Detaching First empties slot 0 but keeps it, so Second stays at index 1 and the size stays 2.
  // Code that walks Dependents() must expect such slots, marked by a PropId of 0.
  p->AttachSelectionList(nullptr);
  ASSERT_EQ(list->Dependents().size(), 2u);
  EXPECT_EQ(list->Dependents()[0].PropId, 0u);
  p->AttachSelectionList(list);
  ASSERT_EQ(list->Dependents().size(), 2u);
  EXPECT_EQ(list->Dependents()[0].PropId, p->Id());
}

TEST_F(CollectionTest, RulesBindToTheirPropertiesAndReportStrangers) {
  TPropertyCollection *col = M().CreatePropertyCollection(Id(u"Ruled"));
  col->DefineProperty(Id(u"Present"))->SetType(ptBoolean);
  TPropertyRule *named = col->CreateRule(Id(u"Guard"));
  EXPECT_EQ(col->CreateRule(Id(u"Guard")), named);
  // A repeated name finds the existing rule, while identifier 0 makes a new one at each call.
  EXPECT_NE(col->CreateRule(0), col->CreateRule(0));
  named->AddActionValueReject(Id(u"Present"));
  named->AddActionValueReject(Id(u"Missing"));
  col->ResolveLinks();
  // An unknown property is logged and does not stop the binding of the known one.
  EXPECT_EQ(col->FindProperty(Id(u"Present"))->RuleRefs().size(), 1u);
  EXPECT_NE(ExLog().find("GUIDEF:Rejecting rule Guard references unknown property [Missing]"), std::string::npos)
      << ExLog();
}

TEST_F(CollectionTest, TheNameRegistryForgetsACollectionThatGoes) {
  const std::uint32_t kind = Id(u"MessageEditors");
  EXPECT_EQ(FindPropertyCollectionList(kind), nullptr);
  {
    TPropertyCollection editor(nullptr, Id(u"Editor"));
    RegisterPropertyCollectionHashes({kind}, &editor);
    ASSERT_NE(FindPropertyCollectionList(kind), nullptr);
    EXPECT_EQ(FindPropertyCollectionList(kind)->size(), 1u);
  }
  // The collection takes itself out when destroyed, otherwise the registry would keep a dangling
  // pointer. The list remains, empty, so the answer is no longer nullptr.
  EXPECT_TRUE(FindPropertyCollectionList(kind)->empty());
}

}  // namespace
