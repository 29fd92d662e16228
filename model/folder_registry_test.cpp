#include "model/folder_registry.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/config_db_items.h"
#include "model/model_test_support.h"

namespace {

class TVirtualTestFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

class RegistryTest : public ModelTest {
protected:
  void SetUp() override {
    U = NewUser(u"Acc");
    Root = U->Folders;
    Inbox = Ids(Sub(U.get(), Root, u"Inbox"), 100, 1);
    Work = Ids(Sub(U.get(), Root, u"Work"), 50, 2);
    Deep = Ids(Sub(U.get(), Work, u"Deep"), 50, 1);
    Deeper = Ids(Sub(U.get(), Deep, u"Deeper"), 7, 7);
    Root->fUID1 = 1;
    Root->fUID2 = 1;
    UsersList().push_back(U.get());
  }
  static TMailFolder *Ids(TMailFolder *F, std::int64_t A, std::int64_t B) {
    F->fUID1 = A;
    F->fUID2 = B;
    return F;
  }
  std::unique_ptr<TUser> U;
  TMailFolder *Root = nullptr, *Inbox = nullptr, *Work = nullptr, *Deep = nullptr, *Deeper = nullptr;
};

TEST_F(RegistryTest, TextResolvesByIdentifiersAndFallsBackToThePath) {
  TFolderIDList L;
  L.SetText(u"5:6:\\\\Acc\\Inbox");
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(L.GetFolder(0), Inbox);
  EXPECT_EQ(L.Record(0).ID_1, 100);
  EXPECT_EQ(L.Record(0).ID_2, 1) << "a folder found by path gives its own identifiers";

  L.SetText(u"50:2:\\\\Acc\\Elsewhere, 7 : 7 ");
  ASSERT_EQ(L.Count(), 2);
  EXPECT_EQ(L.GetFolder(0), Deeper) << "sorted by identifiers";
  EXPECT_EQ(L.GetFolder(1), Work) << "identifiers win over the path";
}

TEST_F(RegistryTest, TextEntriesWithGarbageEscapesAndCommas) {
  struct {
    const char16_t *Text;
    int Count;
    std::int64_t FirstID1;
  } cases[] = {
      {u"", 0, 0},
      {u",,,", 0, 0},
      {u"0:6:\\\\Acc\\Inbox", 0, 0},      // first identifier 0: dropped whatever its path
      {u"x:6:\\\\Acc\\Inbox", 0, 0},      // not a number reads as 0
      {u"-3:6", 0, 0},                    // not above 0
      {u"9:9", 1, 9},                     // unresolved, kept
      {u"9:9:a:b:c,,8:8", 2, 8},          // colons after the second belong to the path
      {u"9:9:a/,b,8:8", 2, 8},            // an escaped comma stays in the path
      {u"9:9:a,b,8:8", 2, 8},             // "b" has no identifiers: dropped
      {u"99999999999999999999:1", 0, 0},  // overflow reads as 0
  };
  for (const auto &c : cases) {
    TFolderIDList L;
    L.SetText(c.Text);
    ASSERT_EQ(L.Count(), c.Count) << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    if (c.Count) { EXPECT_EQ(L.Record(0).ID_1, c.FirstID1); }
    EXPECT_TRUE(L.Sorted());
  }
}

TEST_F(RegistryTest, TextReadsResolvedEntriesWithTheirPath) {
  TFolderIDList L;
  L.AddFolder(Inbox);
  L.SetCapacity(2);
  L.SetText(L.Text() + u",123:456");
  EXPECT_EQ(L.Text(), u"100:1:" + Inbox->FullUserNameSearchable() + u",123:456");
  EXPECT_EQ(L.Text().rfind(u"100:1:\\\\Acc\\Inbox", 0), 0u);
  TFolderIDList Empty;
  EXPECT_EQ(Empty.Text(), u"");
}

TEST_F(RegistryTest, AddFolderIndexOfAndCapacity) {
  TFolderIDList L;
  EXPECT_EQ(L.Capacity(), 4);
  for (TMailFolder *F : {Inbox, Work, Deep, Deeper, Root}) L.AddFolder(F);
  L.AddFolder(Work);
  EXPECT_EQ(L.Count(), 5);
  EXPECT_FALSE(L.Sorted());
  for (TMailFolder *F : {Inbox, Work, Deep, Deeper, Root}) EXPECT_GE(L.IndexOf(F), 0);
  TMailFolder *Other = Ids(Sub(U.get(), Root, u"Other"), 60, 0);
  EXPECT_EQ(L.IndexOf(Other, false), 5) << "unsorted: the count";
  EXPECT_EQ(L.IndexOf(nullptr, false), -1);
  L.Sort();
  EXPECT_EQ(L.IndexOf(Root), 0);
  EXPECT_EQ(L.IndexOf(Other, true), -1);
  EXPECT_EQ(L.IndexOf(Other, false), 4) << "between (50,2) and (100,1)";
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Capacity(), 4);
  EXPECT_EQ(L.GetFolder(0), nullptr);
  EXPECT_EQ(L.GetFolder(-1), nullptr);
}

TEST_F(RegistryTest, SortUsesSignedOrder) {
  TMailFolder *Neg = Ids(Sub(U.get(), Root, u"Neg"), -5, 3);
  TMailFolder *High = Ids(Sub(U.get(), Root, u"High"), 50, static_cast<std::int64_t>(0x80000001LL));
  TFolderIDList L;
  L.FillFromList({Inbox, High, Neg, Work});
  EXPECT_EQ(L.GetFolder(0), Neg);
  EXPECT_EQ(L.GetFolder(1), Work);
  EXPECT_EQ(L.GetFolder(2), High);
  EXPECT_EQ(L.GetFolder(3), Inbox);
}

TEST_F(RegistryTest, HasFolderLooksUpTheOwnerChainOnlyWithSubFolders) {
  TFolderIDList L;
  L.AddFolder(Work);
  EXPECT_FALSE(L.HasFolder(Deeper));
  L.fSubFolders = true;
  EXPECT_TRUE(L.HasFolder(Deeper));
  EXPECT_FALSE(L.HasFolder(Inbox));
  EXPECT_FALSE(L.HasFolder(nullptr));
}

TEST_F(RegistryTest, FolderListWithSubFoldersSkipsTheRootAndVirtualFolders) {
  TVirtualTestFolder V;
  V.SetData(U.get(), Work, u"Virtual");
  Ids(&V, 70, 0);
  Work->AddSubFolder(&V);
  TMailFolder *UnderV = Ids(Sub(U.get(), &V, u"UnderV"), 71, 0);
  TFolderIDList L;
  L.AddFolder(Root);
  L.AddFolder(Deep);  // also inside Root's tree: added once
  std::vector<TMailFolder *> got;
  L.GetFolderList(got, true);
  EXPECT_EQ(got, (std::vector<TMailFolder *>{Inbox, Work, Deep, Deeper, UnderV}));
  got.clear();
  TFolderIDList M;
  M.SetText(u"3:3,100:1,50:1");
  M.GetFolderList(got, false);
  EXPECT_EQ(got, (std::vector<TMailFolder *>{nullptr, Deep, Inbox}));
  Work->DeleteSubFolder(&V);
}

TEST_F(RegistryTest, FolderSetKeepsOneOfEqualFolders) {
  std::vector<TMailFolder *> list;
  TFolderSet S(&list);
  TMailFolder Twin;
  Twin.User = U.get();
  Twin.fUID1 = 100;
  Twin.fUID2 = 1;
  S.Add(Inbox);
  S.Add(&Twin);
  S.Add(nullptr);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(S.Has(&Twin));
  S.Remove(&Twin);  // another object: nothing removed
  EXPECT_EQ(list.size(), 1u);
  S.Remove(Inbox);
  EXPECT_FALSE(S.Has(Inbox));
  TFolderSet None(nullptr);
  None.Add(Inbox);
  EXPECT_FALSE(None.Has(Inbox));
}

TEST_F(RegistryTest, ObserverRelationsDuplicatesAndDeletion) {
  CreateFolderRegistry();
  TFolderHash &H = *FolderRegistry();
  TMailFolder *Virt = Ids(Sub(U.get(), Root, u"V"), 200, 5);
  TMailFolder *Copy = Ids(Sub(U.get(), Root, u"V2"), 201, 5);
  H.AddObserver(Inbox, Virt);
  H.AddObserver(Inbox, Virt);
  H.AddObserver(Work, Virt);
  H.AddObserver(Virt, Deep);
  EXPECT_EQ(H.GetObservers(Inbox), std::vector<TMailFolder *>{Virt});
  EXPECT_EQ(H.GetFolder(Inbox)->Count, 2);
  EXPECT_EQ(H.GetFolder(Virt)->IsObserverFor, (std::vector<TMailFolder *>{Inbox, Work}));

  H.CreateDup(Copy, Virt);
  EXPECT_EQ(H.GetObservers(Inbox), (std::vector<TMailFolder *>{Virt, Copy}));
  EXPECT_EQ(H.GetObservers(Copy), std::vector<TMailFolder *>{Deep});

  H.FolderDeleted(Virt);
  for (TMailFolder *F : {Inbox, Work, Deep, Copy}) {
    const TFolderInfo *fi = H.GetFolder(F);
    EXPECT_EQ(std::count(fi->Observers.begin(), fi->Observers.end(), Virt), 0);
    EXPECT_EQ(std::count(fi->IsObserverFor.begin(), fi->IsObserverFor.end(), Virt), 0);
  }
  EXPECT_TRUE(H.HasObservers(Inbox));
  EXPECT_FALSE(H.HasObservers(Virt));
  H.FolderDeleted(nullptr);
  EXPECT_EQ(H.GetFolder(nullptr), nullptr);

  struct TRec : TFolderOpObserver {
    std::vector<TMailFolder *> Seen;
    void FolderOperation(TMailFolder *F) override { Seen.push_back(F); }
  } del, base;
  H.AddOpObserver(fopDeleted, &del);
  H.AddOpObserver(fopBaseChanged, &base);
  H.NotifyFldDeleteObservers(Work);
  H.NotifyFldBaseChangedObservers(Inbox);
  EXPECT_EQ(del.Seen, std::vector<TMailFolder *>{Work});
  EXPECT_EQ(base.Seen, std::vector<TMailFolder *>{Inbox});
  FreeFolderRegistry();
  EXPECT_EQ(FolderRegistry(), nullptr);
}

// Message keys of live folders never meet: each folder's number is its own,
// whatever the folders' addresses, and leads back to the folder while it lives.
TEST(FolderKeys, MessageKeyHalves) {
  auto F = std::make_unique<TMailFolder>();
  auto G = std::make_unique<TMailFolder>();
  const std::uint32_t f = F->KeyNumber(), g = G->KeyNumber();
  EXPECT_NE(f, 0u);
  EXPECT_NE(f, g);
  struct TCase {
    std::int32_t Index;
    const TMailFolder *Folder;
    std::int64_t Key;
  } cases[] = {
      {7, F.get(), static_cast<std::int64_t>((static_cast<std::uint64_t>(f) << 32) | 7u)},
      {7, G.get(), static_cast<std::int64_t>((static_cast<std::uint64_t>(g) << 32) | 7u)},
      {0x7FFFFFFF, F.get(), static_cast<std::int64_t>((static_cast<std::uint64_t>(f) << 32) | 0x7FFFFFFFu)},
      {7, nullptr, 7},
      {-1, F.get(), -1},
  };
  for (const TCase &c : cases) EXPECT_EQ(FolderMsgKey64(c.Index, c.Folder), c.Key) << c.Index;
  EXPECT_EQ(FolderKeyToObject(static_cast<std::uint32_t>(static_cast<std::uint64_t>(FolderMsgKey64(3, G.get())) >> 32)),
            G.get());
  EXPECT_EQ(FolderKeyToObject(0), nullptr);
  // A folder that is gone is looked up no more, and its number is not handed out again.
  G.reset();
  EXPECT_EQ(FolderKeyToObject(g), nullptr);
  auto H = std::make_unique<TMailFolder>();
  EXPECT_NE(H->KeyNumber(), g);
  EXPECT_NE(H->KeyNumber(), f);
  EXPECT_EQ(FolderKeyToObject(H->KeyNumber()), H.get());
}

}  // namespace

namespace {

TEST_F(RegistryTest, OldFolderTabsOfTheConfigurationFindTheirFolderThroughTheRootAccount) {
  TOldMLTab tab;
  tab.SetInt(TMessageListTab::mtKind, 9);
  tab.SetWStr(TMessageListTab::mtName, u"Work tab");
  tab.SetInt64(TMessageListTab::mtFolder1, 50);
  tab.SetInt64(TMessageListTab::mtFolder2, 2);
  EXPECT_EQ(tab.ConvertToNew(), nullptr) << "without a root account no folder is found";
  RootUser() = U.get();
  std::unique_ptr<TMessageListTab> converted = tab.ConvertToNew();
  ASSERT_NE(converted, nullptr);
  TFolderIDList L;
  L.SetText(converted->GetWStr(236));
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(L.GetFolder(0), Work);
  tab.SetInt64(TMessageListTab::mtFolder1, 51);
  EXPECT_EQ(tab.ConvertToNew(), nullptr) << "a folder that is gone";
}

}  // namespace
