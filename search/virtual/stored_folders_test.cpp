// Virtual folders in an account's folder store: made by the window's
// commands, written, and made again from their storage signatures with their
// settings and handled folders when the store is loaded anew.

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder_classes.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "search/virtual/virtual_folders.h"
#include "tests/support/temp_dir.h"

namespace {

class StoredFoldersTest : public ModelTest {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    CreateFolderCreator();
    InitVirtualFolders();
    TVirtualMailFolder::ResetInitFolders();
  }
  void TearDown() override {
    FinalizeVFolders();
    FreeFolderCreator();
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  // An account whose folder tree lives in the store of the test's folder.
  std::unique_ptr<TUser> Account() {
    auto U = NewUser(u"Home");
    U->FolderDB = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(fDir + "/ACCOUNT.FLB"));
    UsersList().push_back(U.get());
    return U;
  }
  TTempDir fTemp{"vfolders"};
  std::string fDir;
};

TEST_F(StoredFoldersTest, AFilterFolderComesBackWithItsSettingsAndFolders) {
  std::uint32_t rootId;
  const std::u16string condition = u"{0\r\n0`2`0`invoice\r\n}";
  {
    auto U = Account();
    U->CreateFolders();
    U->FillStdFolders();
    rootId = U->Folders->StoredID;
    TFilterMailFolder *V = CreateFilterFolder(U.get(), U->Inbox, DefaultHandledFolders(U.get(), U->Inbox));
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->Owner, U->Inbox);
    EXPECT_EQ(V->GetName(), GetLngString(2300));
    // A second one under the same parent gets a name of its own.
    TFilterMailFolder *W = CreateFilterFolder(U.get(), U->Inbox, {U->Inbox, U->SentBox});
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->GetName(), GetLngString(2300) + u" 2");
    V->SetPreSearchFlags(vfpre::Unread | vfpre::Attachments);
    V->SetFilter(condition, true);
    V->SetUseCounters(true);
    U->StoreFolders();
    UsersList().clear();
  }
  auto U = Account();
  U->Folders = dynamic_cast<TMailFolder *>(U->FolderDB->ItemByDwordID(rootId));
  ASSERT_NE(U->Folders, nullptr);
  U->FoldersLoaded();
  auto *V = dynamic_cast<TFilterMailFolder *>(U->FindFolder(u"Inbox\\" + GetLngString(2300)));
  auto *W = dynamic_cast<TFilterMailFolder *>(U->FindFolder(u"Inbox\\" + GetLngString(2300) + u" 2"));
  ASSERT_NE(V, nullptr);
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(V->PreSearchFlags(), vfpre::Unread | vfpre::Attachments);
  EXPECT_EQ(V->Filter(), condition);
  EXPECT_TRUE(V->NeedsAdvFiltering());
  EXPECT_TRUE(V->UseCounters());
  EXPECT_TRUE(V->AutoSync());
  TVirtualMailFolder::InitFolders();
  std::vector<TMailFolder *> handled;
  W->GetHandledFolders(handled);
  EXPECT_EQ(handled, (std::vector<TMailFolder *>{U->Inbox, U->SentBox}));
  EXPECT_TRUE(V->Handles(U->Inbox));
  EXPECT_FALSE(V->Handles(U->SentBox));
}

TEST_F(StoredFoldersTest, AStoredFilterFolderThatNoTreeHoldsLeavesItsParentAndTheStore) {
  auto U = Account();
  U->CreateFolders();
  U->FillStdFolders();
  TFilterMailFolder *V = CreateFilterFolder(U.get(), U->Inbox, {U->Inbox});
  ASSERT_NE(V, nullptr);
  const std::uint32_t id = V->StoredID;
  ASSERT_EQ(U->FolderDB->ItemByDwordID(id), V);
  // Its parent left the tree (as a deleted folder does), the folder still in the store.
  TMailFolder loose;
  U->Inbox->DeleteSubFolder(V);
  V->Owner = &loose;
  loose.AddSubFolder(V);
  TVirtualMailFolder::InitFolders();
  EXPECT_EQ(loose.Count(), 0);
  EXPECT_EQ(U->FolderDB->ItemByDwordID(id), nullptr);
}

TEST_F(StoredFoldersTest, ANewAggregateFolderGoesBeforeTheTrashOfItsParent) {
  auto U = Account();
  U->CreateFolders();
  U->FillStdFolders();
  ASSERT_EQ(U->Trash->Owner, U->Folders);
  EXPECT_EQ(CreateAggregateFolder(U->Folders, u"  "), nullptr);
  EXPECT_EQ(CreateAggregateFolder(U->Folders, u"inbox"), nullptr);
  const int trashAt = U->Folders->FindSubfolder(U->Trash);
  TAggregateFolder *G = CreateAggregateFolder(U->Folders, u" News ");
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->GetName(), u"News");
  EXPECT_EQ(U->Folders->FindSubfolder(G), trashAt);
  EXPECT_EQ(U->Folders->FindSubfolder(U->Trash), trashAt + 1);
  EXPECT_EQ(G->GetInt(fldv::ColumnsType), mlvfctAccount);
  // Under a folder that does not hold the Trash: appended.
  TAggregateFolder *H = CreateAggregateFolder(G, u"Blogs");
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(G->FindSubfolder(H), G->Count() - 1);
  // Renaming: to its own name changes nothing, to a sibling's is refused.
  EXPECT_FALSE(RenameAggregateFolder(G, u"News"));
  EXPECT_FALSE(RenameAggregateFolder(G, u"outbox"));
  EXPECT_TRUE(RenameAggregateFolder(G, u"Feeds"));
  EXPECT_EQ(G->GetName(), u"Feeds");
}

}  // namespace
