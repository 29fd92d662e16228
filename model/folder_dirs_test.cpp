/*
 * Checks how a folder's name, owner, account and custom directory become its directory in the
 * plain and the encrypted store. The folders are built bare, and the tests set Owner and User by
 * hand to choose which rule applies. The kind of store is a shared switch, so the tests set it
 * before they ask for a folder's directory.
 */
#include "model/folder_dirs.h"

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/model_test_support.h"
#include "platform/utf.h"

namespace {

class FolderDirsTest : public ModelTest {
protected:
  void TearDown() override {
    SetStoreEncrypted(true);
    ModelTest::TearDown();
  }
  static std::unique_ptr<TMailFolder> Folder(const std::u16string &Name) {
    auto F = std::make_unique<TMailFolder>();
    F->AfterConstruction();
    F->SetPhysicalName(Name);
    return F;
  }
};

// A character is written as ";" and the hex of its code: "/" is 0x2F and gives ";2F", a tab is 9
// and gives ";09", padded to two digits. ";" is escaped too, as ";3B", so a name that already
// holds ";3A" cannot be confused with an escaped ":".
TEST_F(FolderDirsTest, PlainStoreNestsEscapedNamesBelowTheHome) {
  SetStoreEncrypted(false);
  const std::u16string home = HomeDirOf(nullptr);
  ASSERT_FALSE(home.empty());
  EXPECT_NE(home.back(), u'/');
  struct {
    std::u16string Name, Dir;
  } cases[] = {
      {u"Inbox", u"Inbox"},
      {u"In/box", u"In;2Fbox"},
      {u"a:b;c", u"a;3Ab;3Bc"},
      {u"tab\there", u"tab;09here"},
      {u"q?\"*<>|\\", u"q;3F;22;2A;3C;3E;7C;5C"},
  };
  for (const auto &c : cases) {
    auto top = Folder(c.Name);
    EXPECT_EQ(FolderDirOf(top.get()), AppendPathW(home, c.Dir)) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(EscapeFolderDirName(c.Name), c.Dir);
  }
  auto top = Folder(u"Top");
  auto sub = Folder(u"Sub");
  // Setting Owner is enough here: the directory is found by walking up the owners, so Top need not
  // list Sub.
  sub->Owner = top.get();
  EXPECT_EQ(FolderDirOf(sub.get()), AppendPathW(AppendPathW(home, u"Top"), u"Sub"));
  // A damaged tree whose owners run in a circle still ends.
  top->Owner = sub.get();
  (void)FolderDirOf(sub.get());
  top->Owner = nullptr;
  EXPECT_EQ(FolderDirOf(nullptr), u"");
}

TEST_F(FolderDirsTest, EncryptedStoreKeepsTheEightDotThreeNameItGaveOnce) {
  SetStoreEncrypted(true);
  auto top = Folder(u"Top");
  auto sub = Folder(u"Sub");
  sub->Owner = top.get();
  const std::u16string wrap = Utf8ToUtf16(NameToHexFileName(Utf16ToUtf8(sub->RelativePathW(u"Sub"))));
  ASSERT_EQ(wrap.size(), 12u);
  EXPECT_EQ(wrap[8], u'.');
  const std::u16string dir = AppendPathW(HomeDirOf(sub.get()), wrap);
  // This first request stores the 8.3 name in the folder, so it has to come before the check of
  // the stored value and before the rename.
  EXPECT_EQ(FolderDirOf(sub.get()), dir);
  EXPECT_EQ(sub->TDataContainer::GetWStr(fldv::StoreDirName), wrap);
  // Renamed or moved, the folder keeps its files where they are.
  sub->SetPhysicalName(u"Renamed");
  sub->Owner = nullptr;
  EXPECT_EQ(FolderDirOf(sub.get()), dir);
}

TEST_F(FolderDirsTest, ACustomDirectoryWinsAndAnAccountFolderLivesInItsHome) {
  auto U = NewUser(u"Account");
  auto F = Folder(u"Box");
  F->User = U.get();
  EXPECT_EQ(HomeDirOf(F.get()), TAccountFiles(*U).HomeDir());
  F->TDataContainer::SetWStr(fldv::FolderDir, u"/some/where/");
  for (bool encrypted : {false, true}) {
    SetStoreEncrypted(encrypted);
    EXPECT_EQ(FolderDirOf(F.get()), u"/some/where");
  }
}

}  // namespace
