#include <gtest/gtest.h>

#include <cstdlib>

#include "config/store_files.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_test_support.h"
#include "platform/utf.h"

namespace {

class FolderTest : public ModelTest {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellam-folders-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fDir = tmpl;
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    std::system(("rm -rf '" + fDir + "'").c_str());
    ModelTest::TearDown();
  }
  std::u16string StorePath() { return Utf8ToUtf16(fDir + "/ACCOUNT.FLB"); }
  std::string fDir;
};

TEST_F(FolderTest, IdentityIsMadeOnFirstUseAndSurvivesReloadAndRename) {
  ModelOrganizerServices().LocalNowFT = [] { return TFileTime(133500000000000000); };
  std::uint32_t id;
  std::int64_t u1, u2;
  {
    auto store = CreateDCStorage<TFolderStorage>(StorePath());
    auto *F = dynamic_cast<TMailFolder *>(store->CreateItem(0));
    ASSERT_NE(F, nullptr);
    id = F->StoredID;
    F->SetPhysicalName(u"Projects");
    u1 = F->UID1();
    u2 = F->UID2();
    EXPECT_EQ(u1, 133500000000000000);
    EXPECT_GT(u2, 0);
    EXPECT_LE(u2, 2147483646);
    EXPECT_EQ(F->UID1(), u1);  // fixed once made
    F->SetPhysicalName(u"Renamed projects");
    F->SetModified(true);
    store->StoreModified();
  }
  ModelOrganizerServices().LocalNowFT = [] { return TFileTime(1); };
  auto again = CreateDCStorage<TFolderStorage>(StorePath());
  auto *G = dynamic_cast<TMailFolder *>(again->ItemByDwordID(id));
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->GetSearchableName(), u"Renamed projects");
  EXPECT_EQ(G->UID1(), u1);
  EXPECT_EQ(G->UID2(), u2);
}

TEST_F(FolderTest, TreeIsStoredAsChildIdentifiersAndRebuiltOnLoad) {
  std::uint32_t rootId, aId, bId, cId;
  {
    auto store = CreateDCStorage<TFolderStorage>(StorePath());
    auto mk = [&](const std::u16string &N) {
      auto *F = dynamic_cast<TMailFolder *>(store->CreateItem(0));
      F->SetPhysicalName(N);
      return F;
    };
    TMailFolder *root = mk(u"");
    TMailFolder *a = mk(u"Inbox"), *b = mk(u"Lists"), *c = mk(u"Deep");
    root->AddSubFolder(a);
    root->AddSubFolder(b);
    b->AddSubFolder(c);
    rootId = root->StoredID, aId = a->StoredID, bId = b->StoredID, cId = c->StoredID;
    for (TMailFolder *F : {root, a, b, c}) F->SetModified(true);
    store->StoreModified();
  }
  auto store = CreateDCStorage<TFolderStorage>(StorePath());
  auto *root = dynamic_cast<TMailFolder *>(store->ItemByDwordID(rootId));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->GetSubfolder(0)->StoredID, aId);
  EXPECT_EQ(root->GetSubfolder(1)->StoredID, bId);
  ASSERT_EQ(root->GetSubfolder(1)->Count(), 1);
  EXPECT_EQ(root->GetSubfolder(1)->GetSubfolder(0)->StoredID, cId);
  EXPECT_EQ(root->GetSubfolder(1)->GetSubfolder(0)->Owner, root->GetSubfolder(1));
  EXPECT_FALSE(root->Modified());
}

TEST_F(FolderTest, ChildIdentifierTextIsFiveHexDigitsLowFirst) {
  TMailFolder parent, one, two;
  one.StoredID = 1;
  two.StoredID = 0x2A;
  parent.AddSubFolder(&one);
  parent.AddSubFolder(&two);
  TMemoryStream m;
  parent.SaveToStream(m);
  EXPECT_EQ(parent.TDataContainer::GetWStr(fldv::SubFolderIDs), u"10000A2000");
  TMailFolder leaf;
  TMemoryStream m2;
  leaf.SaveToStream(m2);
  EXPECT_EQ(leaf.TDataContainer::GetWStr(fldv::SubFolderIDs), u"");
}

TEST_F(FolderTest, TypeCodesComeFromTopLevelNames) {
  auto U = NewUser(u"A");
  const struct {
    const char16_t *Name;
    std::int32_t Code;
  } top[] = {{u"inbox", 1}, {u"Outbox", 2}, {u"TRASH", 3}, {u"Sent", 4}, {u"sent mail", 4},
             {u"$KNOWN$", 5}, {u"$name$", 6}, {u"$QRNTN$", 8}, {u"$JUNK$", 9}, {u"$CHAT$", 10},
             {u"$TICKER$", 11}, {u"Sentx", 0}, {u"SENT MAIL2", 0}, {u"", 0}};
  for (const auto &t : top) EXPECT_EQ(Sub(U.get(), U->Folders, t.Name)->FolderType, t.Code) << Utf16ToUtf8(t.Name);

  TMailFolder *sent = Sub(U.get(), U->Folders, u"sent mail");
  EXPECT_EQ(sent->DisplayName(), GetLngString(1399));
  TMailFolder *deeper = Sub(U.get(), sent, u"sent mail");
  EXPECT_EQ(deeper->FolderType, 0);
  EXPECT_EQ(deeper->DisplayName(), u"sent mail");
  sent->TDataContainer::SetWStr(fldv::UserDisplayName, u"Mine");
  deeper->TDataContainer::SetWStr(fldv::UserDisplayName, u"Mine too");
  EXPECT_EQ(sent->DisplayName(), u"Mine");
  EXPECT_EQ(deeper->GetWStr(1), u"Mine too");
  EXPECT_EQ(deeper->FullDisplayName(), u"\\\\A\\Mine\\Mine too");
  EXPECT_EQ(deeper->FullNameSearchable(), u"sent mail\\sent mail");
  EXPECT_EQ(deeper->RelativePathW(u"x"), u"sent mail\\x");
}

TEST_F(FolderTest, EqualNeedsTheSameAccount) {
  auto a = NewUser(u"A");
  auto b = NewUser(u"B");
  TMailFolder *fa = Sub(a.get(), a->Folders, u"X");
  TMailFolder *fb = Sub(b.get(), b->Folders, u"X");
  fb->SetInt64(fldv::UID1, fa->UID1());
  fb->SetInt64(fldv::UID2, fa->UID2());
  EXPECT_FALSE(fa->Equal(fb));
  EXPECT_TRUE(fa->Equal(fa));
  TMailFolder *fa2 = Sub(a.get(), a->Folders, u"Y");
  fa2->SetInt64(fldv::UID1, fa->UID1());
  fa2->SetInt64(fldv::UID2, fa->UID2());
  EXPECT_TRUE(fa->Equal(fa2));
}

TEST_F(FolderTest, FixDuplicatesDropsLaterSiblingsOfTheSameName) {
  auto U = NewUser(u"A");
  TMailFolder *p = Sub(U.get(), U->Folders, u"P");
  TMailFolder *x1 = Sub(U.get(), p, u"News");
  TMailFolder *y = Sub(U.get(), p, u"Other");
  TMailFolder *x2 = Sub(U.get(), p, u"NEWS");
  TMailFolder *x3 = Sub(U.get(), p, u"news");
  TMailFolder *in1 = Sub(U.get(), x1, u"Sub");
  TMailFolder *in2 = Sub(U.get(), x1, u"sub");
  std::vector<TMailFolder *> removed = U->Folders->FixDuplicates();
  ASSERT_EQ(p->Count(), 2);
  EXPECT_EQ(p->GetSubfolder(0), x1);
  EXPECT_EQ(p->GetSubfolder(1), y);
  EXPECT_EQ(x1->Count(), 1);
  EXPECT_EQ(x1->GetSubfolder(0), in1);
  EXPECT_EQ(removed.size(), 3u);
  for (TMailFolder *R : {x2, x3, in2}) EXPECT_NE(std::find(removed.begin(), removed.end(), R), removed.end());
  EXPECT_EQ(x3->Owner, nullptr);
}

TEST_F(FolderTest, ValidityNeedsOwnersAndNames) {
  auto U = NewUser(u"A");
  U->FillStdFolders();
  TMailFolder *s = Sub(U.get(), U->Inbox, u"S");
  EXPECT_TRUE(U->Folders->CheckValidity());
  s->Owner = U->Trash;  // a foreign owner
  EXPECT_FALSE(U->Folders->CheckValidity());
  s->Owner = U->Inbox;
  s->SetPhysicalName(u"");
  EXPECT_FALSE(U->Folders->CheckValidity());
  TMailFolder loose;  // no account: an empty name is not valid
  EXPECT_FALSE(loose.CheckValidity());
}

TEST_F(FolderTest, SubFolderListOperations) {
  auto U = NewUser(u"A");
  TMailFolder *p = Sub(U.get(), U->Folders, u"P");
  TMailFolder *a = Sub(U.get(), p, u"a"), *b = Sub(U.get(), p, u"b"), *c = Sub(U.get(), p, u"c");
  EXPECT_EQ(p->AddSubFolder(a), -1);
  p->InsertSubFolder(3, a);  // listed before 3: lands at the end
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{b, c, a}));
  p->InsertSubFolder(0, a);
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{a, b, c}));
  p->InsertSubFolder(99, b);
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{a, c, b}));
  p->DeleteSubFolder(7);
  EXPECT_EQ(p->Count(), 3);
  p->DeleteSubFolder(c);
  EXPECT_EQ(c->Owner, nullptr);
  EXPECT_EQ(p->Count(), 2);
  EXPECT_TRUE(p->IsParentOf(b));
  EXPECT_FALSE(b->IsParentOf(p));
  EXPECT_EQ(b->RootParent(), p);

  b->SetInt(fldv::SiblingPos, 0);
  a->SetInt(fldv::SiblingPos, 0);
  p->StoreSubFolderPositions();
  EXPECT_EQ(b->GetInt(fldv::SiblingPos), 2);
  p->InsertSubFolder(0, b);
  p->RestoreSubFolderPositions();
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{a, b}));
}

TEST_F(FolderTest, DisplayTextsAndComputedIds) {
  SetFormatSeparators(u',', u'.');
  auto U = NewUser(u"A");
  TMailFolder *f = Sub(U.get(), U->Folders, u"F");
  EXPECT_EQ(f->GetWStr(2), u"");  // not scanned
  f->SetBool(fldv::Scanned, true);
  f->SetInt(fldv::Unread, 1234);
  f->SetInt(fldv::SubUnread, 5);
  f->SetInt(fldv::Total, 2000);
  EXPECT_EQ(f->GetWStr(2), u"1,234 (5)");
  EXPECT_EQ(f->GetWStr(29), u"1,234");
  EXPECT_EQ(f->GetWStr(3), u"2,000");
  EXPECT_EQ(f->GetWStr(4), u"+");
  EXPECT_EQ(f->GetWStr(62), u"A");
  f->SetWStr(5, u"written");
  EXPECT_EQ(f->GetWStr(5), u"");
  EXPECT_THROW(f->GetImapNameEncodedA(), Exception);
  TMailFolder loose;
  EXPECT_EQ(loose.GetWStr(62), u"<none>");
}

}  // namespace
