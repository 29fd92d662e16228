// The folder sets over the configuration store's real container, read again
// from its file after each change, and the shadow checker of archive trees.

#include "backup/centre_folder_sets.h"

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class CentreFolderSetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetConfigDBFileNameForTest(Utf8ToUtf16(fTemp.Path() + "/CONFIG.EDB"));
  }
  void TearDown() override {
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  static TConfigFolderSets *Store(bool AutoCreate) { return GetConfigDB()->FolderSets(AutoCreate); }
  // Sets written straight into the store, as an earlier run left them.
  static void Stored(const std::vector<TStoredFolderSet> &Sets) {
    TConfigFolderSets *c = Store(true);
    c->SetInt(kFolderSetCount, static_cast<std::int32_t>(Sets.size()));
    for (const TStoredFolderSet &s : Sets) {
      c->SetWStr(FolderSetNameId(s.Number), s.Name);
      c->SetWStr(FolderSetListId(s.Number), s.Folders);
      c->SetBool(FolderSetSubId(s.Number), s.SubFolders);
    }
    c->SaveChanges();
  }
  // The store as the next start reads it.
  static std::vector<TStoredFolderSet> Reread() {
    FreeConfigDB();
    std::vector<TStoredFolderSet> out;
    TConfigFolderSets *c = Store(false);
    if (!c) return out;
    for (int i = 0; i < c->GetInt(kFolderSetCount); ++i)
      out.push_back({i, c->GetWStr(FolderSetNameId(i)), c->GetWStr(FolderSetListId(i)), c->GetBool(FolderSetSubId(i))});
    return out;
  }
  static std::vector<std::u16string> Names(const TCentreFolderSets &S) {
    std::vector<std::u16string> out;
    for (const TStoredFolderSet &s : S.Sets()) out.push_back(s.Name);
    return out;
  }

  TTempDir fTemp{"centre-sets"};
};

TEST_F(CentreFolderSetsTest, ANewSetTakesTheFirstFreeNameAndTheNextNumber) {
  Stored({{0, u"Folder set 3", u"1:2:\\\\A\\X", false}, {1, u"folder SET 1", u"3:4:\\\\A\\Y", true}});
  TCentreFolderSets sets(Store);
  sets.Load();
  EXPECT_EQ(Names(sets), (std::vector<std::u16string>{u"folder SET 1", u"Folder set 3"}));
  EXPECT_EQ(sets.ProposedName(), u"Folder set 2");
  EXPECT_TRUE(sets.NameTaken(u"FOLDER SET 3"));
  const TStoredFolderSet &made = sets.Add(u"Folder set 2", u"5:6:\\\\B\\Z", true);
  EXPECT_EQ(made.Number, 2);
  EXPECT_EQ(sets.ProposedName(), u"Folder set 4");
  EXPECT_EQ(Reread().back(), (TStoredFolderSet{2, u"Folder set 2", u"5:6:\\\\B\\Z", true}));
}

TEST_F(CentreFolderSetsTest, DeletingASetMovesTheLastOneIntoItsSlot) {
  const std::vector<TStoredFolderSet> three = {
      {0, u"Alpha", u"1:1:\\\\A\\One", false}, {1, u"Beta", u"2:2:\\\\A\\Two", false}, {2, u"Gamma", u"3:3:\\\\A\\Three", true}};
  struct TCase {
    int Deleted;
    std::vector<TStoredFolderSet> After;
  } cases[] = {
      {0, {{0, u"Gamma", u"3:3:\\\\A\\Three", true}, {1, u"Beta", u"2:2:\\\\A\\Two", false}}},
      {2, {{0, u"Alpha", u"1:1:\\\\A\\One", false}, {1, u"Beta", u"2:2:\\\\A\\Two", false}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Deleted);
    Stored(three);
    TCentreFolderSets sets(Store);
    sets.Load();
    sets.Delete(c.Deleted);
    EXPECT_EQ(Reread(), c.After);
    // The window's copy follows: the moved set answers to its new number.
    for (const TStoredFolderSet &s : c.After) {
      const TStoredFolderSet *mine = sets.ByNumber(s.Number);
      ASSERT_NE(mine, nullptr);
      EXPECT_EQ(*mine, s);
    }
  }
}

TEST_F(CentreFolderSetsTest, RenameAndSaveWriteTheStoreOnlyWhereItsContainerExists) {
  // With the container: the new name and the folders are stored.
  Stored({{0, u"Alpha", u"1:1:\\\\A\\One", false}});
  {
    TCentreFolderSets sets(Store);
    sets.Load();
    sets.Rename(0, u"Omega");
    sets.Save(0, u"9:9:\\\\A\\Nine", true);
    EXPECT_EQ(Reread(), (std::vector<TStoredFolderSet>{{0, u"Omega", u"9:9:\\\\A\\Nine", true}}));
  }
  // Without it (a set of the window alone): only the window's copy changes.
  FreeConfigDB();
  TTempDir empty("centre-sets-empty");
  SetConfigDBFileNameForTest(Utf8ToUtf16(empty.Path() + "/CONFIG.EDB"));
  TCentreFolderSets sets([](bool AutoCreate) { return AutoCreate ? nullptr : Store(false); });
  sets.Load();
  const int number = sets.Add(u"Mine", u"", false).Number;
  sets.Rename(number, u"Yours");
  EXPECT_EQ(Names(sets), std::vector<std::u16string>{u"Yours"});
  EXPECT_EQ(Store(false), nullptr);
  FreeConfigDB();
}

TEST(ShadowFolderChecker, EachNameOfTheSetTicksOneArchiveNodeWhateverItsCase) {
  TShadowFolderChecker checker({u"\\\\Work\\Inbox", u"\\\\Work\\Sent"});
  EXPECT_TRUE(checker.CheckShadow(u"\\\\WORK\\inbox"));
  EXPECT_FALSE(checker.CheckShadow(u"\\\\Work\\Inbox")) << "the name was used up";
  EXPECT_FALSE(checker.CheckShadow(u"\\\\Work\\Drafts"));
  EXPECT_TRUE(checker.CheckShadow(u"\\\\Work\\Sent"));
}

}  // namespace
