/*
 * Checks mail folders against real store files and small in-memory trees. The store tests build a
 * tree in an inner scope, save it, let the store object end, and then open the same path again, so
 * the second half reads what was written to disk. Stored identifiers are carried across that gap
 * as plain numbers, because the folder pointers end with their store. Tests that need an account
 * build one with NewUser and hang folders below it with Sub, and then compare list order, names,
 * texts and identity values exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// The key and the log folder are set through free functions and so outlive the fixture object.
// TearDown therefore undoes both before it hands over to the base class; otherwise the next test
// would start with this one's key.
class FolderTest : public ModelTest {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  // Gives the same path on each call within a test, which is what lets a second storage object
  // find the file written by the first.
  std::u16string StorePath() { return Utf8ToUtf16(fDir + "/ACCOUNT.FLB"); }
  TTempDir fTemp{"folders"};
  std::string fDir;
};

TEST_F(FolderTest, IdentityIsMadeOnFirstUseAndSurvivesReloadAndRename) {
  // The clock is pinned because UID1 is taken from it: the value expected below is exactly this
  // file time.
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
    // 2147483646 is two less than 2 to the 31st, so UID2 is positive and fits a signed 32-bit
    // number.
    EXPECT_LE(u2, 2147483646);
    EXPECT_EQ(F->UID1(), u1);  // fixed once made
    F->SetPhysicalName(u"Renamed projects");
    F->SetModified(true);
    store->StoreModified();
  }
  // With the clock now at 1, an identity made afresh after loading would differ from u1. Equality
  // below therefore shows that it was read from the file.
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
    // The identifiers are copied out while the store still lives; the four pointers cannot be used
    // after this scope.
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
  // Rebuilding the child lists while loading must not count as an edit, or a plain open would lead
  // to a rewrite.
  EXPECT_FALSE(root->Modified());
}

TEST_F(FolderTest, ChildIdentifierTextIsFiveHexDigitsLowFirst) {
  TMailFolder parent, one, two;
  one.StoredID = 1;
  two.StoredID = 0x2A;
  parent.AddSubFolder(&one);
  parent.AddSubFolder(&two);
  TMemoryStream m;
  // Saving is what fills the SubFolderIDs field, so the text is read back from the container after
  // this call.
  parent.SaveToStream(m);
  // Each identifier takes five hex digits, lowest digit first, with no separator: 1 gives 10000
  // and 0x2A gives A2000. The qualified call reads the raw field and bypasses any override in
  // TMailFolder.
  EXPECT_EQ(parent.TDataContainer::GetWStr(fldv::SubFolderIDs), u"10000A2000");
  TMailFolder leaf;
  TMemoryStream m2;
  leaf.SaveToStream(m2);
  EXPECT_EQ(leaf.TDataContainer::GetWStr(fldv::SubFolderIDs), u"");
}

TEST_F(FolderTest, TypeCodesComeFromTopLevelNames) {
  auto U = NewUser(u"A");
  // The whole name must match, in any letter case: "TRASH" gives 3, while "Sentx" and "SENT MAIL2"
  // give 0 although they begin with a known name. Two names, "Sent" and "sent mail", share code 4.
  const struct {
    const char16_t *Name;
    std::int32_t Code;
  } top[] = {{u"inbox", 1}, {u"Outbox", 2}, {u"TRASH", 3}, {u"Sent", 4}, {u"sent mail", 4},
             {u"$KNOWN$", 5}, {u"$name$", 6}, {u"$QRNTN$", 8}, {u"$JUNK$", 9}, {u"$CHAT$", 10},
             {u"$TICKER$", 11}, {u"Sentx", 0}, {u"SENT MAIL2", 0}, {u"", 0}};
  for (const auto &t : top) EXPECT_EQ(Sub(U.get(), U->Folders, t.Name)->FolderType, t.Code) << Utf16ToUtf8(t.Name);

  TMailFolder *sent = Sub(U.get(), U->Folders, u"sent mail");
  EXPECT_EQ(sent->DisplayName(), GetLngString(1399));
  // The same name one level down gets no type code, and so it shows its own name instead of the
  // translated standard text.
  TMailFolder *deeper = Sub(U.get(), sent, u"sent mail");
  EXPECT_EQ(deeper->FolderType, 0);
  EXPECT_EQ(deeper->DisplayName(), u"sent mail");
  // A display name set by the user wins over both the standard text and the physical name. It is
  // written through the base class so that it lands in the raw field.
  sent->TDataContainer::SetWStr(fldv::UserDisplayName, u"Mine");
  deeper->TDataContainer::SetWStr(fldv::UserDisplayName, u"Mine too");
  EXPECT_EQ(sent->DisplayName(), u"Mine");
  EXPECT_EQ(deeper->GetWStr(1), u"Mine too");
  // The display path begins with two backslashes and the account name and uses display names. The
  // searchable path below leaves the account out and uses physical names.
  EXPECT_EQ(deeper->FullDisplayName(), u"\\\\A\\Mine\\Mine too");
  EXPECT_EQ(deeper->FullNameSearchable(), u"sent mail\\sent mail");
  EXPECT_EQ(deeper->RelativePathW(u"x"), u"sent mail\\x");
}

TEST_F(FolderTest, EqualNeedsTheSameAccount) {
  auto a = NewUser(u"A");
  auto b = NewUser(u"B");
  TMailFolder *fa = Sub(a.get(), a->Folders, u"X");
  TMailFolder *fb = Sub(b.get(), b->Folders, u"X");
  // Both identity numbers are copied across, so the account is the one thing left that can make
  // the two folders unequal.
  fb->SetInt64(fldv::UID1, fa->UID1());
  fb->SetInt64(fldv::UID2, fa->UID2());
  EXPECT_FALSE(fa->Equal(fb));
  EXPECT_TRUE(fa->Equal(fa));
  // Within one account the name does not matter: X and Y are equal once both UIDs agree.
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
  // The first sibling of a name stays, compared without regard to case, and the check also goes
  // down into the folder that stays. Here x2 and x3 lose to x1, and in2 loses to in1, which makes
  // three removed folders.
  std::vector<TMailFolder *> removed = U->Folders->FixDuplicates();
  ASSERT_EQ(p->Count(), 2);
  EXPECT_EQ(p->GetSubfolder(0), x1);
  EXPECT_EQ(p->GetSubfolder(1), y);
  EXPECT_EQ(x1->Count(), 1);
  EXPECT_EQ(x1->GetSubfolder(0), in1);
  EXPECT_EQ(removed.size(), 3u);
  for (TMailFolder *R : {x2, x3, in2}) EXPECT_NE(std::find(removed.begin(), removed.end(), R), removed.end());
  // A removed folder is detached but can still be read, so the caller gets usable pointers in the
  // answer.
  EXPECT_EQ(x3->Owner, nullptr);
}

TEST_F(FolderTest, ValidityNeedsOwnersAndNames) {
  auto U = NewUser(u"A");
  U->FillStdFolders();
  TMailFolder *s = Sub(U.get(), U->Inbox, u"S");
  EXPECT_TRUE(U->Folders->CheckValidity());
  // The folder is still in Inbox's list while its Owner points to Trash; validity needs the two
  // directions to agree.
  s->Owner = U->Trash;  // a foreign owner
  EXPECT_FALSE(U->Folders->CheckValidity());
  // The owner is put right first, so that the next failure can come from the empty name alone.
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
  // Adding a folder that is already a child answers -1 and leaves the list as it was, as the order
  // checked below shows.
  EXPECT_EQ(p->AddSubFolder(a), -1);
  p->InsertSubFolder(3, a);  // listed before 3: lands at the end
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{b, c, a}));
  p->InsertSubFolder(0, a);
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{a, b, c}));
  // A position beyond the end is taken as the end, whereas deleting at index 7 further down is
  // ignored.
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
  // At this point the list is a, b. The stored position of b is 2 although its index is 1, and
  // both fields were zeroed first so that the value must come from this call.
  p->StoreSubFolderPositions();
  EXPECT_EQ(b->GetInt(fldv::SiblingPos), 2);
  // This puts b in front, giving b, a; restoring then sorts by the stored positions and brings
  // back a, b.
  p->InsertSubFolder(0, b);
  p->RestoreSubFolderPositions();
  EXPECT_EQ(p->GetFolderList().Items(), (std::vector<TMailFolder *>{a, b}));
}

TEST_F(FolderTest, DisplayTextsAndComputedIds) {
  // Fixed separators keep the expected texts independent of the machine's locale: 1234 must come
  // out as "1,234".
  SetFormatSeparators(u',', u'.');
  auto U = NewUser(u"A");
  TMailFolder *f = Sub(U.get(), U->Folders, u"F");
  EXPECT_EQ(f->GetWStr(2), u"");  // not scanned
  f->SetBool(fldv::Scanned, true);
  f->SetInt(fldv::Unread, 1234);
  f->SetInt(fldv::SubUnread, 5);
  f->SetInt(fldv::Total, 2000);
  // Text 2 joins the folder's own unread count with that of its subfolders in brackets; text 29
  // below gives the first number alone.
  EXPECT_EQ(f->GetWStr(2), u"1,234 (5)");
  EXPECT_EQ(f->GetWStr(29), u"1,234");
  EXPECT_EQ(f->GetWStr(3), u"2,000");
  EXPECT_EQ(f->GetWStr(4), u"+");
  EXPECT_EQ(f->GetWStr(62), u"A");
  // Text 5 is computed, so a write to it has no effect and it still reads as empty.
  f->SetWStr(5, u"written");
  EXPECT_EQ(f->GetWStr(5), u"");
  EXPECT_THROW(f->GetImapNameEncodedA(), Exception);
  TMailFolder loose;
  EXPECT_EQ(loose.GetWStr(62), u"<none>");
}

}  // namespace

namespace {

class AlphaFoldersTest : public ModelTest {};

TEST_F(AlphaFoldersTest, GroupsOfFiftyAndChunks) {
  auto U = NewUser(u"A");
  TMailFolder *p = Sub(U.get(), U->Folders, u"P");
  // Numbers are padded to three digits so that text order equals number order: 7 becomes "007" and
  // the folder is named, for example, "D007 x".
  auto add = [&](const char16_t *Prefix, int N) {
    for (int i = 0; i < N; ++i) {
      char16_t buf[8];
      buf[0] = static_cast<char16_t>(u'0' + i / 100);
      buf[1] = static_cast<char16_t>(u'0' + i / 10 % 10);
      buf[2] = static_cast<char16_t>(u'0' + i % 10);
      buf[3] = 0;
      Sub(U.get(), p, std::u16string(Prefix) + buf + u" x");
    }
  };
  // Up to 50 folders stay one plain list. Above that they are cut into chunks of 50, but a single
  // left-over joins the chunk before it: 101 gives 50 and 51, while 52 gives 50 and 2.
  const struct {
    const char16_t *Prefix;
    int N;
    std::vector<std::size_t> Chunks;  // empty: one plain list
  } cases[] = {{u"b", 50, {}}, {u"C", 51, {51}}, {u"D", 52, {50, 2}}, {u"E", 101, {50, 51}}};
  for (const auto &c : cases) add(c.Prefix, c.N);
  // None of these three names begins with a letter from A to Z (one is empty, one starts with a
  // digit, one with an umlaut), so they share the last group, "Other".
  Sub(U.get(), p, u"");
  Sub(U.get(), p, u"9lives");
  Sub(U.get(), p, u"\u00c4rger");
  p->CalcAlphaFolders();
  ASSERT_NE(p->AlphaFolders, nullptr);
  ASSERT_EQ(p->AlphaFolders->size(), 5u);
  // The index g runs over the groups and the table together, so the table's prefixes must stay
  // consecutive letters from B. The lower-case "b" row also shows that a group letter is upper
  // case.
  for (std::size_t g = 0; g < 4; ++g) {
    const TAlphaGroup &grp = (*p->AlphaFolders)[g];
    EXPECT_EQ(grp.Letter, std::u16string(1, static_cast<char16_t>(u'B' + g)));
    std::vector<std::size_t> sizes;
    for (const auto &ch : grp.Chunks) sizes.push_back(ch.second.size());
    EXPECT_EQ(grp.Chunked, !cases[g].Chunks.empty());
    EXPECT_EQ(sizes, cases[g].Chunks);
    if (!grp.Chunked) { EXPECT_EQ(grp.Folders.size(), static_cast<std::size_t>(cases[g].N)); }
  }
  const TAlphaGroup &d = (*p->AlphaFolders)[2];
  // A chunk is labelled with the start of its first and last names, without the " x" that follows
  // the number.
  EXPECT_EQ(d.Chunks[0].first, u"D000 - D049");
  EXPECT_EQ(d.Chunks[1].first, u"D050 - D051");
  const TAlphaGroup &other = (*p->AlphaFolders)[4];
  EXPECT_EQ(other.Letter, u"Other");
  EXPECT_EQ(other.Folders.size(), 3u);
}

TEST_F(AlphaFoldersTest, NewBaseNamesAreFreshEightDigitNames) {
  auto U = NewUser(u"A");
  TMailFolder *f = Sub(U.get(), U->Folders, u"F");
  const std::u16string n = U->GetNewMBName();
  ASSERT_EQ(n.size(), 12u);
  EXPECT_EQ(n.substr(8), GetMsgBaseExt());
  // Recording n as a folder's base file makes it a name in use, which the generator must then
  // avoid.
  f->TDataContainer::SetWStr(fldv::BaseFile, n);
  for (int i = 0; i < 50; ++i) EXPECT_NE(U->GetNewMBName(), n);
}

}  // namespace

namespace {

TEST_F(FolderTest, AccountTreeInItsStoreSurvivesReloadAndDeletion) {
  std::uint32_t rootId;
  std::int64_t u1, u2;
  {
    auto U = NewUser(u"Home");
    U->FolderDB = CreateDCStorage<TFolderStorage>(StorePath());
    U->CreateFolders();
    U->FillStdFolders();
    TMailFolder *keep = Sub(U.get(), U->Inbox, u"2024");
    TMailFolder *gone = Sub(U.get(), U->Inbox, u"Old");
    Sub(U.get(), gone, u"Older");
    u1 = keep->UID1();
    u2 = keep->UID2();
    rootId = U->Folders->StoredID;
    U->StoreFolders();
    // The deletion comes after the save, so it has to reach the file as well. It takes the child
    // "Older" with it, which the count of six items after reloading confirms.
    U->DeleteFolder(gone);
    EXPECT_EQ(U->Inbox->Count(), 1);
  }
  auto U = NewUser(u"Home");
  U->FolderDB = CreateDCStorage<TFolderStorage>(StorePath());
  U->Folders = dynamic_cast<TMailFolder *>(U->FolderDB->ItemByDwordID(rootId));
  ASSERT_NE(U->Folders, nullptr);
  // The store and the root must be in place before this call; the account's Inbox and SentBox
  // references are checked right after it.
  U->FoldersLoaded();
  ASSERT_NE(U->Inbox, nullptr);
  ASSERT_NE(U->SentBox, nullptr);
  EXPECT_EQ(U->Folders->Count(), 4);
  EXPECT_EQ(U->FolderDB->StoredItemCount(), 6);  // root, four standard folders, 2024
  TMailFolder *y = U->FindFolder(u"Inbox\\2024");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->UID1(), u1);
  EXPECT_EQ(y->UID2(), u2);
  EXPECT_EQ(U->FindFolder(u"Inbox\\Old"), nullptr);
  EXPECT_TRUE(U->Folders->CheckValidity());
  EXPECT_EQ(y->User, U.get());
  EXPECT_EQ(y->FolderType, 0);
}

}  // namespace

namespace {

using FolderCopyTest = ModelTest;

TEST_F(FolderCopyTest, CloneKeepsIdentityAndAllFolderListKeepsTheFirstKey) {
  auto U = NewUser(u"A");
  TMailFolder *p = Sub(U.get(), U->Folders, u"P");
  TMailFolder *a = Sub(U.get(), p, u"a");
  TMailFolder *b = Sub(U.get(), p, u"b");
  // The list is keyed by the text in field 5000, parent before children. Since p and b both hold
  // "k1", b is left out and two entries remain.
  p->SetAStr(5000, "k1");
  a->SetAStr(5000, "k2");
  b->SetAStr(5000, "k1");
  std::vector<std::pair<std::string, TMailFolder *>> dict;
  p->GetAllFolderList(5000, dict);
  ASSERT_EQ(dict.size(), 2u);
  EXPECT_EQ(dict[0].second, p);
  EXPECT_EQ(dict[1].second, a);

  p->SetInt(fldv::Total, 9);
  // The caller owns the clone. It has the same UIDs and account as p, which is why Equal holds
  // although it is a separate object.
  std::unique_ptr<TMailFolder> c = p->CloneFolder();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->UID1(), p->UID1());
  EXPECT_EQ(c->UID2(), p->UID2());
  EXPECT_EQ(c->GetSearchableName(), u"P");
  EXPECT_EQ(c->User, U.get());
  EXPECT_EQ(c->Total(), 0);  // counters are not copied
  EXPECT_TRUE(c->Equal(p));
  EXPECT_EQ(p->GetNewFolderNameW(), GetLngString(31));
}

}  // namespace
