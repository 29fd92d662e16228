#include "filters/rules/quick_filters.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "model/account_filters.h"

namespace {

class QuickFiltersTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    InstallFilterRunHooks();
    fUser = NewUser(u"Acc");
    RootUser() = fUser;
    UsersList().push_back(fUser);
    AccountFilters(*fUser).CreateFilterDB(Utf8ToUtf16(fDir + "Acc.ERB"));
    ASSERT_NE(AccountFilterStore(*fUser), nullptr);
    fInbox = NewTreeFolder(fUser, u"Inbox");
    fLists = NewTreeFolder(fUser, u"Lists");
  }
  void TearDown() override {
    AccountFilters(*fUser).UnloadSorting();
    MsgActionsBaseTest::TearDown();
  }
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr, *fLists = nullptr;
};

TEST_F(QuickFiltersTest, BlankDetectTextsMakeAFilterWithoutConditionsThatStillMoves) {
  TQuickFilter q;
  q.Name = u"From the shop";
  q.Conditions = {{qcfSender, u"  "}, {qcfSubject, u""}, {qcfRecipient, u"\t"}};
  q.MoveFolder = fLists->FullUserNameSearchable();
  TMessageFilter *f = StoreQuickFilter(*fUser, q, 1, false);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->FilterText().empty());
  EXPECT_TRUE(f->IsActive());
  f->LoadItems();
  ASSERT_EQ(f->Count(), 1);
  auto *move = dynamic_cast<TFilterMoveAction *>(f->GetAction(0));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->FFolder, fLists->FullUserNameSearchable());
  // It runs on any incoming message and moves it.
  const std::int32_t idx = Fill(fInbox, {7})[0];
  TUnixFolderBase mb(fInbox);
  std::int32_t pos = idx;
  bool deleted = false;
  TMailFolder *moved = RunMsgFilters(&mb, fInbox, pos, {}, nullptr, deleted, {1});
  EXPECT_EQ(moved, fLists);
}

TEST_F(QuickFiltersTest, ConditionsJoinWithAndAndTheFilterGoesFirstOrLast) {
  TQuickFilter a;
  a.Name = u"a";
  a.Conditions = {{qcfSender, u"news@shop.test", qcmIs}, {qcfSubject, u"offer"}};
  a.MarkRead = true;
  TQuickFilter b;
  b.Name = u"b";
  b.Conditions = {{qcfSender, u"facebookmail.com", qcmEndsWith}};
  TMessageFilter *fa = StoreQuickFilter(*fUser, a, 2, false);
  TMessageFilter *fb = StoreQuickFilter(*fUser, b, 2, true);
  ASSERT_TRUE(fa && fb);
  TMsgFilterList *set = AccountFilterStore(*fUser)->GetFilterSet(2);
  ASSERT_EQ(set->Count(), 2);
  EXPECT_EQ(set->GetFilter(0), fb);
  EXPECT_EQ(set->GetFilter(1), fa);
  EXPECT_NE(fa->FilterText().find(u"news@shop.test"), std::u16string::npos);
  EXPECT_NE(fa->FilterText().find(u"offer"), std::u16string::npos);
  EXPECT_NE(QuickFilterText(a).find(u"MarkRead"), std::u16string::npos);
}

TEST_F(QuickFiltersTest, AFolderPathThatNamesNoFolderIsMade) {
  bool existed = true;
  TMailFolder *f = FindOrMakeFolderPath(*fUser, u"\\Analyze\\news@shop.test", existed);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(f->DisplayName(), u"news@shop.test");
  ASSERT_NE(fUser->Folders->FindSubfolder(u"Analyze"), nullptr);
  EXPECT_EQ(fUser->Folders->FindSubfolder(u"Analyze")->FindSubfolder(u"news@shop.test"), f);
  EXPECT_EQ(FindOrMakeFolderPath(*fUser, u"\\Analyze\\news@shop.test", existed), f);
  EXPECT_TRUE(existed);
  EXPECT_EQ(FindOrMakeFolderPath(*fUser, u"\\Lists", existed), fLists);
  EXPECT_TRUE(existed);
  EXPECT_EQ(FindOrMakeFolderPath(*fUser, u"\\", existed), nullptr);
}

}  // namespace
