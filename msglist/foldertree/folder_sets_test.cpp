// Folder sets and their store: the default sets of a new form, colour-group
// sets that come and go with their groups, the visible and hidden lists, the
// stored column layout, and the store read again after a restart in the
// encrypted store, whole or damaged.

#include "msglist/foldertree/folder_sets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class FolderSetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    FolderColorGroupHandles() = [this] { return Groups; };
    fWatcher = FavouriteSetWatchers().Register([this](TFldTabHandler *, int Kind, int, std::uint32_t Id) {
      Deleted.push_back({Kind, Id});
    });
  }
  void TearDown() override {
    Store.reset();
    FolderColorGroupHandles() = nullptr;
    FavouriteSetWatchers().Unregister(fWatcher);
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  TTabHandlerStorage &Open() {
    Store = OpenFolderTabStore(Utf8ToUtf16(fDir));
    return *Store;
  }
  // Closes the store, writing what changed, and opens it again.
  TTabHandlerStorage &Restart() {
    Store->CheckModification();
    return Open();
  }
  static std::vector<std::string> Classes(TFolderSetCollection &C) {
    std::vector<std::string> r;
    for (std::int32_t i = 0; i < C.Count(); ++i) r.push_back(C.GetSet(i)->ClassName());
    return r;
  }

  TTempDir fTemp{"foldersets"};
  std::string fDir;
  std::vector<TFolderColorGroupRef> Groups{{u"Red", 11, u"Red"}, {u"Blue", 12, u"Blue"}};
  std::vector<std::pair<int, std::uint32_t>> Deleted;
  int fWatcher = 0;
  std::unique_ptr<TTabHandlerStorage> Store;
};

const std::vector<std::string> kDefaults{"TAllFoldersHandler",   "TUnreadFoldersHandler", "TVirtualFoldersHandler",
                                         "TColorFoldersHandler", "TColorFoldersHandler",  "TAddrHistoryHandler"};

TEST_F(FolderSetsTest, ANewFormGetsTheDefaultSetsAllStoredAndSurvivesARestart) {
  TFolderSetCollection *C = Open().GetCollection(u"MainForm");
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(Classes(*C), kDefaults);
  for (std::int32_t i = 0; i < C->Count(); ++i) EXPECT_EQ(Store->ItemByDwordID(C->GetSet(i)->StoredID), C->GetSet(i));
  EXPECT_EQ(Store->GetCollection(u"mainform"), C);

  // Layout, sort keys, hidden sets and the focused path come back after a restart.
  TFldTreeColumns cols;
  cols.Add(1, 200);
  cols.Add(9, 60);
  C->GetSet(0)->GrabColumnState(cols);
  C->GetSet(0)->SetSorting({-3, 1});
  // One pair beyond 32 bits keeps all its bits; a shorter list later drops the rest.
  C->GetSet(0)->SetCustomFolderSorting({{7, 8}, {1, 2}, {3, 4}});
  C->GetSet(0)->SetCustomFolderSorting({{0x123456789LL, -5}, {1, 2}});
  C->GetSet(0)->SetWStr(fsetv::FocusedPath, u"\\Work\\Inbox");
  C->GetSet(0)->SetModified(true);
  C->SetTabVisibile(C->GetSet(1), false);
  C->StoreHiddenList();
  const std::uint32_t unreadId = C->GetSet(1)->StoredID;
  EXPECT_TRUE(std::filesystem::exists(fDir + "FolderTabs.EDB"));

  C = Restart().GetCollection(u"MainForm");
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(Classes(*C), kDefaults);
  TFldTabHandler *all = C->GetSet(0);
  TFldTreeColumns back;
  all->SetupColumns(back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetIndex(1), 9);
  EXPECT_EQ(back.GetWidth(0), 200);
  EXPECT_EQ(all->Sorting(), (TXTIntegerArray{-3, 1}));
  const std::vector<TFldUIDRecord> pairs = all->CustomFolderSorting();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].UID1, 0x123456789LL);
  EXPECT_EQ(pairs[0].UID2, -5);
  EXPECT_EQ(pairs[1].UID1, 1);
  EXPECT_EQ(pairs[1].UID2, 2);
  all->SetInt(fsetv::CustomSortCount, 1000);  // a damaged count reads only the pairs present
  EXPECT_EQ(all->CustomFolderSorting().size(), 3u);
  EXPECT_EQ(all->GetWStr(fsetv::FocusedPath), u"\\Work\\Inbox");
  EXPECT_TRUE(C->IsHidden(C->GetSet(1)));
  EXPECT_EQ(C->GetSet(1)->StoredID, unreadId);
  EXPECT_EQ(std::string(static_cast<TColorFoldersHandler *>(C->GetSet(3))->ClassName()), "TColorFoldersHandler");
  EXPECT_EQ(static_cast<TColorFoldersHandler *>(C->GetSet(3))->GroupHandle(), u"Red");
}

TEST_F(FolderSetsTest, ColourGroupSetsFollowTheirGroups) {
  TFolderSetCollection *C = Open().GetCollection(u"MainForm");
  // A lost colour-group set is made again when the list is next built.
  C->DeleteSet(C->FindCG(u"Blue"));
  ASSERT_EQ(C->FindCG(u"Blue"), nullptr);
  Deleted.clear();
  C = Restart().GetCollection(u"MainForm");
  EXPECT_EQ(Classes(*C).size(), kDefaults.size());
  EXPECT_NE(C->FindCG(u"Blue"), nullptr);

  // A set whose group was deleted leaves the list and the store; every
  // watcher learns of the deletion (a second one does not replace the first).
  TFldTabHandler *red = C->FindCG(u"RED");
  ASSERT_NE(red, nullptr);
  const std::uint32_t redId = red->StoredID;
  std::vector<std::uint32_t> second;
  const int other = FavouriteSetWatchers().Register(
      [&](TFldTabHandler *, int Kind, int, std::uint32_t Id) { second.push_back(Kind == 2 ? Id : 0); });
  Groups = {{u"Blue", 12, u"Blue"}};
  C->RecalcVisible(false);
  FavouriteSetWatchers().Unregister(other);
  EXPECT_EQ(C->FindCG(u"Red"), nullptr);
  EXPECT_EQ(Store->ItemByDwordID(redId), nullptr);
  EXPECT_EQ(Deleted, (std::vector<std::pair<int, std::uint32_t>>{{2, redId}}));
  EXPECT_EQ(second, std::vector<std::uint32_t>{redId});
  C = Restart().GetCollection(u"MainForm");
  EXPECT_EQ(C->FindCG(u"Red"), nullptr);
  EXPECT_EQ(C->Count(), static_cast<std::int32_t>(kDefaults.size()) - 1);
}

TEST_F(FolderSetsTest, VisibilityHiddenSetsAndDeletedHandles) {
  Groups.clear();
  TFolderSetCollection *C = Open().GetCollection(u"MainForm");
  int changes = 0;
  C->OnVisibleChanged = [&changes](TObject *) { ++changes; };
  // Every set hidden: the first is still shown.
  for (std::int32_t i = 0; i < C->Count(); ++i) C->SetTabVisibile(C->GetSet(i), false);
  ASSERT_EQ(C->VisibleTabCount(), 1);
  EXPECT_EQ(C->GetVisibleTab(0), C->GetSet(0));
  EXPECT_GT(changes, 0);
  // Forcing the hidden all-folders set visible unhides it and stores the hidden list.
  C->SetTabVisibile(C->GetSet(0), false);
  C->SetTabVisibile(C->GetSet(1), true);
  C->RecalcVisible(false);
  EXPECT_EQ(C->VisibleIndexOf(C->GetSet(0)), -1);
  std::int32_t idx = -2;
  EXPECT_EQ(C->GetForceVisible(6, idx), C->GetSet(0));
  EXPECT_EQ(idx, 0);
  EXPECT_FALSE(C->IsHidden(C->GetSet(0)));
  EXPECT_EQ(C->GetInt(fsetv::HiddenCount), 2);
  // SetDeleted matches handles exactly.
  Groups = {{u"Red", 11, u"Red"}};
  C->RethinkColourGroups();
  const std::int32_t n = C->Count();
  C->SetDeleted(u"*RED");
  EXPECT_EQ(C->Count(), n);
  C->SetDeleted(u"*Red");
  EXPECT_EQ(C->Count(), n - 1);
}

TEST_F(FolderSetsTest, TheConfiguredOrderAndHiddenSetsAreStoredAndDescribed) {
  TFolderSetCollection *C = Open().GetCollection(u"MainForm");
  ASSERT_EQ(Classes(*C), kDefaults);
  TFldTabHandler *all = C->GetSet(0), *unread = C->GetSet(1), *red = C->GetSet(3), *blue = C->GetSet(4);
  // FindTab: exactly that class, after the previous one.
  EXPECT_EQ(C->FindTab<TColorFoldersHandler>(), red);
  EXPECT_EQ(C->FindTab<TColorFoldersHandler>(red), blue);
  EXPECT_EQ(C->FindTab<TColorFoldersHandler>(blue), nullptr);
  EXPECT_EQ(C->FindTab<TVirtualFolderSetHandler>(), nullptr);
  EXPECT_EQ(C->FindTab<TFavouriteFolderHandler>(), nullptr);

  // Unread first, blue hidden; a set of no collection and the duplicate are ignored.
  TUnreadFoldersHandler stranger;
  const std::vector<TFldTabHandler *> order{unread, &stranger, unread, blue};
  C->SetupTabList(&order, {blue, &stranger});
  EXPECT_EQ(C->GetSet(0), unread);
  EXPECT_EQ(C->GetSet(1), blue);
  EXPECT_EQ(C->GetSet(2), all);
  EXPECT_EQ(C->Count(), 6);
  EXPECT_TRUE(C->IsHidden(blue));
  EXPECT_EQ(C->VisibleIndex(1), -1);  // blue
  EXPECT_EQ(C->VisibleIndex(0), 0);   // unread
  EXPECT_EQ(C->VisibleIndex(2), 1);   // all folders
  EXPECT_EQ(C->VisibleIndex(6), -1);
  EXPECT_EQ(C->VisibleIndex(-1), -1);

  // The descriptions: every set, or the visible ones only.
  std::vector<std::unique_ptr<TDataContainer>> info;
  C->GetTabsInfo(info, false);
  ASSERT_EQ(info.size(), 6u);
  EXPECT_EQ(info[0]->GetInt(1201), 2);
  EXPECT_EQ(info[1]->GetInt(1201), 3);
  EXPECT_EQ(info[1]->GetDword(1505), 12u);
  EXPECT_EQ(info[2]->GetInt(1201), 0);
  info.clear();
  C->GetTabsInfo(info, true);
  EXPECT_EQ(static_cast<std::int32_t>(info.size()), C->VisibleTabCount());
  EXPECT_EQ(info[0]->GetInt(1201), 2);

  // Notifiers: one per computed set; the virtual set's binds no frame.
  auto notifiers = C->CreateNotificators(nullptr);
  EXPECT_EQ(notifiers.size(), 4u);

  // The order and the hidden set come back after a restart; no order keeps the current one.
  Restart();
  TFolderSetCollection *again = Store->GetCollection(u"MainForm");
  ASSERT_EQ(again->Count(), 6);
  EXPECT_EQ(again->GetSet(0)->ClassName(), std::string("TUnreadFoldersHandler"));
  EXPECT_EQ(again->GetSet(1)->Handle(), u"*Blue");
  EXPECT_TRUE(again->IsHidden(again->GetSet(1)));
  again->SetupTabList(nullptr, {});
  EXPECT_EQ(again->GetSet(1)->Handle(), u"*Blue");
  EXPECT_FALSE(again->IsHidden(again->GetSet(1)));
}

TEST_F(FolderSetsTest, ColumnsOutsideTheStoredRangeAndTheDefaultLayout) {
  TAllFoldersHandler set;
  EXPECT_EQ(set.GetColumnID(0), -1);
  EXPECT_EQ(set.GetColumnWidth(0), 0);
  TFldTreeColumns cols;
  for (bool zeroStored : {false, true}) {
    if (zeroStored) {
      set.SetBool(fsetv::ColumnsGrabbed, true);
      set.SetInt(fsetv::ColumnCount, 0);
    }
    set.SetupColumns(cols);
    ASSERT_EQ(cols.Count(), 3);
    EXPECT_EQ((std::vector<std::int32_t>{cols.GetIndex(0), cols.GetWidth(0), cols.GetIndex(1), cols.GetWidth(1),
                                         cols.GetIndex(2), cols.GetWidth(2)}),
              (std::vector<std::int32_t>{1, 180, 2, 80, 3, 80}));
  }
  EXPECT_EQ(set.GetColumnID(3), -1);
  EXPECT_EQ(set.GetColumnID(-1), -1);
  EXPECT_EQ(set.GetColumnWidth(3), 0);
  // A count larger than the values stored never reads past them.
  set.SetInt(fsetv::ColumnCount, 1000);
  set.SetupColumns(cols);
  EXPECT_EQ(cols.Count(), 3);
}

TEST_F(FolderSetsTest, ADamagedTabFileLoadsWhatItCan) {
  Open().GetCollection(u"MainForm");
  Store->CheckModification();
  Store.reset();
  const std::string file = fDir + "FolderTabs.EDB";
  const auto size = std::filesystem::file_size(file);
  for (auto cut : {size / 2, size - 7, std::uintmax_t{10}}) {
    std::filesystem::copy_file(file, fDir + "whole", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(file, cut);
    TFolderSetCollection *C = Open().GetCollection(u"MainForm");
    ASSERT_NE(C, nullptr) << cut;
    EXPECT_GE(C->Count(), 1);
    Store.reset();
    std::filesystem::copy_file(fDir + "whole", file, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
