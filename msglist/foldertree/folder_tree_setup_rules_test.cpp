// The folder tree's setup dialogs without windows: the column lines and
// what OK gives back, the folder-set lines with deletion on OK only, the
// favourites name check, and sorting accounts and folders.

#include "msglist/foldertree/folder_tree_setup_rules.h"

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "msglist/foldertree/folder_sets.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

using TCols = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Ids 1 and 2 start ticked and 3 unticked. Once all are cleared, the fallback supplies 200 for the
// name column and not the 150 it had.
TEST(FldColumnLines, NothingTickedGivesTheNameColumnAlone200Wide) {
  std::vector<TFldColumn> L = FldColumnLines({{1, 150}, {2, 60}}, {1, 2, 3});
  for (TFldColumn &C : L) C.OK = false;
  EXPECT_EQ(FldColumnsAfterOK(L), (TCols{{1, 200}}));
}

// The ticked lines keep the order and widths of Current, 3 before 1, while the unticked ones
// follow the order of Possible with default widths: 80 for id 2 and 160 for id 25.
TEST(FldColumnLines, CurrentColumnsComeFirstThenUnusedPossibleIdsOnceEach) {
  const std::vector<TFldColumn> L = FldColumnLines({{3, 90}, {99, 10}, {1, 150}}, {1, 2, 2, 3, 0, 25});
  TCols Got;
  std::vector<bool> Ticked;
  for (const TFldColumn &C : L) {
    Got.push_back({C.Idx, C.Width});
    Ticked.push_back(C.OK);
  }
  // 99 is not possible; 2 listed twice gives one line; 0 gives none.
  EXPECT_EQ(Got, (TCols{{3, 90}, {1, 150}, {2, 80}, {25, 160}}));
  EXPECT_EQ(Ticked, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(FldColumnsAfterOK(L), (TCols{{3, 90}, {1, 150}}));
}

// Goes through the sources of a name in turn: own text over the header, the header, the fixed
// word, the placeholder. Id 5 has no width of its own and gets 100.
TEST(FldColumnLines, DisplayNamesAndDefaultWidths) {
  EXPECT_EQ(FldColumnName(29, u"Unread"), u"Unread (without subfolders)");
  EXPECT_EQ(FldColumnName(2, u"Ungelesen"), u"Ungelesen");
  EXPECT_EQ(FldColumnName(20, u""), u"InMessageCount");
  EXPECT_EQ(FldColumnName(77, u""), u"< ??? >");
  EXPECT_EQ(FldColumnDefaultWidth(31), 50);
  EXPECT_EQ(FldColumnDefaultWidth(24), 120);
  EXPECT_EQ(FldColumnDefaultWidth(5), 100);
}

// Opens a folder tab store in a temporary directory and adds one favourites set to the "MainForm"
// collection. C and Fav are plain pointers obtained through Store, so they must not be used after
// TearDown resets it.
class FolderSetConfigTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    Store = OpenFolderTabStore(Utf8ToUtf16(fDir));
    C = Store->GetCollection(u"MainForm");
    Fav = AddFavourites(u"Work things");
  }
  void TearDown() override {
    // The store goes first, while its key and log folder are still set.
    Store.reset();
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  // Returns the object that UpdateItem answers, not S, which ends with this function. The write is
  // opened before the update and closed after the set has joined the collection.
  TFavouriteFolderHandler *AddFavourites(const std::u16string &Name) {
    TFavouriteFolderHandler S;
    S.SetListName(Name);
    EXPECT_TRUE(Store->BeginWrite());
    auto *Stored = dynamic_cast<TFavouriteFolderHandler *>(Store->UpdateItem(&S));
    C->AddSet(Stored);
    Store->EndWrite();
    return Stored;
  }
  // Answers -1 when the set has no line, an index CanEdit rejects and Delete ignores.
  int LineOf(TFolderSetConfigModel &M, TFldTabHandler *S) {
    for (std::size_t i = 0; i < M.Lines.size(); ++i)
      if (M.Lines[i].Set == S) return static_cast<int>(i);
    return -1;
  }
  TTempDir fTemp{"fldsetup"};
  std::string fDir;
  std::unique_ptr<TTabHandlerStorage> Store;
  TFolderSetCollection *C = nullptr;
  TFavouriteFolderHandler *Fav = nullptr;
};

// The first model is dropped without Apply, so the collection keeps its count and the set. A
// second model built from it shows the line again, and there Apply makes the deletion real.
TEST_F(FolderSetConfigTest, DeletingAFavouritesSetAndCancellingKeepsIt) {
  const std::int32_t Before = C->Count();
  {
    TFolderSetConfigModel M(*C);
    EXPECT_FALSE(M.CanEdit(0));  // the all-folders set
    const int Line = LineOf(M, Fav);
    ASSERT_TRUE(M.CanEdit(Line));
    M.Delete(Line);
    EXPECT_EQ(LineOf(M, Fav), -1);
  }  // cancelled
  EXPECT_EQ(C->Count(), Before);
  EXPECT_TRUE(C->HasTab(Fav));
  TFolderSetConfigModel M(*C);
  M.Delete(LineOf(M, Fav));
  M.Apply();
  EXPECT_EQ(C->Count(), Before - 1);
}

TEST_F(FolderSetConfigTest, OkTakesTheLineOrderAndTheUntickedSetsAsHidden) {
  TFolderSetConfigModel M(*C);
  ASSERT_GE(M.Lines.size(), 3u);
  EXPECT_FALSE(M.Lines[0].HasCheck);  // the all-folders set cannot be hidden
  TFldTabHandler *Second = M.Lines[1].Set;
  // The tick is cleared before the move. Move swaps whole lines, so the cleared tick travels with
  // the set to index 0, and Apply must deliver both the new place and the hidden state.
  M.Lines[1].Checked = false;
  EXPECT_EQ(M.Move(1, -1), 0);
  M.Apply();
  EXPECT_EQ(C->GetSet(0), Second);
  EXPECT_TRUE(C->IsHidden(Second));
}

TEST_F(FolderSetConfigTest, AFavouritesNameOfAnotherSetInOtherCaseIsRefused) {
  TFavouriteFolderHandler *Other = AddFavourites(u"Private");
  // Trimming leaves "work THINGS", which equals the "Work things" added by SetUp when case is
  // ignored. Other is the set being edited, so it is not compared with itself.
  EXPECT_EQ(FavouriteSetNameError(u"  work THINGS ", Other, *C), 2860);
  EXPECT_EQ(FavouriteSetNameError(u"Private", Other, *C), 0);  // its own name
  EXPECT_EQ(FavouriteSetNameError(u"   ", Other, *C), 2861);
  EXPECT_EQ(FavouriteSetNameErrorText(2860, u" Work "),
            u"There is a folder set named \"Work\" already.\r\rPlease choose another name");
}

class FolderSorterTest : public MsgActionsBaseTest {
protected:
  // The counts are set directly on the account, so a test can sort by them without creating
  // messages.
  TUser *Account(const std::u16string &Name, int Unread, int Total) {
    TUser *U = NewUser(Name);
    U->CreateFolders();
    U->SetUnreadMsgs(Unread);
    U->SetTotalMsgs(Total);
    return U;
  }
  TMailFolder *Sub(TUser *U, TMailFolder *Parent, const std::u16string &Name, int Unread = 0) {
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U, Parent, Name);
    Parent->AddSubFolder(F);
    F->SetUnread(Unread);
    return F;
  }
};

TEST_F(FolderSorterTest, AccountsByUnreadDescendingPutTheMostUnreadFirstAndEqualCountsByNameDescending) {
  TUser *Root = NewUser(u"");
  // Sorting the top level returns early without a root user that has an XList, so the test
  // supplies both.
  Root->XList = std::make_unique<std::vector<TObject *>>();
  Root->CreateFolders();
  RootUser() = Root;
  TUser *A = Account(u"Alpha", 2, 10), *B = Account(u"Beta", 9, 10), *G = Account(u"Gamma", 2, 10);
  TMailFolder *Common = Sub(Root, Root->Folders, u"Common");
  *Root->XList = {A, Common, G, B};
  int Menus = 0;
  FolderSorterServices().RebuildAccountMenus = [&Menus] { ++Menus; };
  // Beta leads with 9 unread; Alpha and Gamma tie at 2, and the descending key puts Gamma first.
  // Common stood second but ends up behind the accounts, although folders are not sorted here.
  SortFoldersAndAccounts(A, fstAccountsOnly, -3, false);
  // The hook refers to the local Menus, so it is replaced before the test ends.
  FolderSorterServices() = TFolderSorterServices();
  EXPECT_EQ(*Root->XList, (std::vector<TObject *>{B, G, A, Common}));
  EXPECT_EQ(Menus, 1);
  // Ascending by name: a folder sorts before an account; descending reverses that too.
  EXPECT_LT(CompareSortEntries(Common, A, 1), 0);
  EXPECT_GT(CompareSortEntries(Common, A, -1), 0);
  EXPECT_EQ(CompareSortEntries(A, A, -2), 0);
}

TEST_F(FolderSorterTest, SubItemsSortRecursivelyAndMarkReorderedFoldersModified) {
  TUser *U = Account(u"Work", 0, 0);
  TMailFolder *Z = Sub(U, U->Folders, u"Zulu"), *M = Sub(U, U->Folders, u"Mike");
  TMailFolder *Z2 = Sub(U, Z, u"b"), *Z1 = Sub(U, Z, u"a");
  // Cleared so that the later check sees the mark set by sorting Zulu's own sub-folders, not one
  // left from building the tree.
  Z->SetModified(false);
  SortFoldersAndAccounts(U, fstSubItems, 1, true);
  EXPECT_EQ(U->Folders->GetFolderList().Items(), (std::vector<TMailFolder *>{M, Z}));
  EXPECT_EQ(Z->GetFolderList().Items(), (std::vector<TMailFolder *>{Z1, Z2}));
  EXPECT_TRUE(Z->Modified());
  // The current level of a folder: its parent's sub-folders, not deeper.
  SortFoldersAndAccounts(Z1, fstCurrentLevel, -1, false);
  EXPECT_EQ(Z->GetFolderList().Items(), (std::vector<TMailFolder *>{Z2, Z1}));
  EXPECT_EQ(U->Folders->GetFolderList().Items(), (std::vector<TMailFolder *>{M, Z}));
}

}  // namespace
