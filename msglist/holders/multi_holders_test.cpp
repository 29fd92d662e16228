#include "msglist/holders/multi_holders.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msglist_changers.h"
#include "foundation/lists.h"
#include "model/folder.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/holders/simple_list_holders.h"

namespace {

class MultiHolderTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    U = NewUser(u"A");
    F1 = NewFolder(U, "one");
    F2 = NewFolder(U, "two");
  }
  // The folder set in the order given.
  std::unique_ptr<THashTable> Set(std::initializer_list<TMailFolder *> L) {
    auto T = std::make_unique<THashTable>();
    std::uint32_t i = 0;
    for (TMailFolder *F : L) T->AddUnsorted(F, i++);
    return T;
  }
  TMsgListHolder *Aggregate(THashTable &S) { return MLHolders->GetHolder(TAggregateFolderHolder::kClassID, &S, false, true); }
  // Waits until both sources have loaded and the merged list holds N messages.
  bool Loaded(TMsgListHolder *H, int N) {
    return PumpUntil([&] {
      Tick(kMLHInvalidateTimer);
      return MLHolders->RunningTaskCount() == 0 && H->GetCount() == N;
    });
  }
  static std::vector<std::pair<TMailFolder *, std::int32_t>> Items(TMsgListHolder *H) {
    std::vector<std::pair<TMailFolder *, std::int32_t>> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r.emplace_back(M->Folder, M->BaseIdx); });
    std::sort(r.begin(), r.end());
    return r;
  }
  TUser *U = nullptr;
  TMailFolder *F1 = nullptr, *F2 = nullptr;
};

TEST_F(MultiHolderTest, AnAggregateShowsEachMessageOfBothFoldersOnceAndFollowsADeletion) {
  const auto a = Fill(F1, {1, 2, 3});
  const auto b = Fill(F2, {4, 5});
  auto S = Set({F1, F2});
  TMsgListHolder *H = Aggregate(*S);
  TRecordingViewer V;
  V.Holders.push_back(H);
  H->RegisterViewer(&V);
  ASSERT_TRUE(Loaded(H, 5));
  std::vector<std::pair<TMailFolder *, std::int32_t>> want;
  for (auto i : a) want.emplace_back(F1, i);
  for (auto i : b) want.emplace_back(F2, i);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Items(H), want);

  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F2, b[0], 0, mmflag::Deleted, 0, 0));
  ASSERT_FALSE(V.Events.empty());
  EXPECT_EQ(V.Events.back().Kind, "deleted");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{b[0]});
  EXPECT_EQ(H->GetCount(), 4);
  EXPECT_EQ(H->HasMessage(F2, b[0], 0, ""), 0);
  for (int i = 0; i < H->GetCount(); ++i) EXPECT_FALSE(H->GetMessage(i)->Folder == F2 && H->GetMessage(i)->BaseIdx == b[0]);
}

TEST_F(MultiHolderTest, TheSameFoldersInTheSameOrderGiveTheSameHolder) {
  auto S12 = Set({F1, F2});
  auto S12b = Set({F1, F2});
  auto S21 = Set({F2, F1});
  TMsgListHolder *H = MLHolders->GetHolder(TMultiHolderMLHolder::kClassID, S12.get(), false, true);
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(MLHolders->GetHolder(TMultiHolderMLHolder::kClassID, S12b.get(), false, true), H);
  TMsgListHolder *Other = MLHolders->GetHolder(TMultiHolderMLHolder::kClassID, S21.get(), false, true);
  EXPECT_NE(Other, H);
  EXPECT_EQ(MLHolders->GetHolder(TMultiHolderMLHolder::kClassID, S21.get(), false, true), Other);
  EXPECT_TRUE(H->IsFolderViewed(F2));
  EXPECT_FALSE(H->IsFolderViewed(NewFolder(U, "three")));
}

TEST_F(MultiHolderTest, DeletingMoreThanFiveMessagesResynchronisesAndRefillsOnceAfterTheDelay) {
  const auto a = Fill(F1, {1, 2, 3, 4, 5, 6, 7, 8});
  Fill(F2, {9});
  auto S = Set({F1, F2});
  TMsgListHolder *H = Aggregate(*S);
  TRecordingViewer V;
  V.Holders.push_back(H);
  H->RegisterViewer(&V);
  ASSERT_TRUE(Loaded(H, 9));
  const int refills = V.Refills;

  auto C = std::make_unique<TMsgListFlagChanger>(F1, 6);
  for (int i = 0; i < 6; ++i) C->AddMsg(a[static_cast<std::size_t>(i)], 0, mmflag::Deleted);
  MLHolders->BroadcastChange(std::move(C));
  // Before the invalidation timer the viewers saw the deletion, no refill.
  EXPECT_EQ(V.Refills, refills);
  Tick(kMLHInvalidateTimer);
  EXPECT_EQ(V.Refills, refills + 1);
  Tick(kMLHInvalidateTimer);
  EXPECT_EQ(V.Refills, refills + 1);
  EXPECT_EQ(H->GetCount(), 3);
}

TEST_F(MultiHolderTest, AggregateSummaryViewNeedsASetAndEverySourceAskingForIt) {
  TAggregateFolderHolder none;
  EXPECT_FALSE(none.ForceSummaryView());
  auto Empty = Set({});
  TMsgListHolder *H = Aggregate(*Empty);
  EXPECT_TRUE(H->ForceSummaryView());
  auto S = Set({F1});
  EXPECT_FALSE(Aggregate(*S)->ForceSummaryView());
}

// ---- fixed lists

class SimpleListTest : public MultiHolderTest {};

TEST_F(SimpleListTest, AnEmptyListHoldsNothingAndHasItsListOnlyWhenGiven) {
  TList Empty;
  TMsgListHolder *H = MLHolders->GetHolder(TSimpleListMsgHolder::kClassID, &Empty, false, true);
  EXPECT_EQ(H->GetCount(), 0);
  EXPECT_TRUE(H->GotListOnce());
  TSimpleListMsgHolder None;
  None.Create(nullptr);
  EXPECT_EQ(None.GetCount(), 0);
  EXPECT_FALSE(None.GotListOnce());
}

TEST_F(SimpleListTest, RemovalsAndFlagChangesApplyAndAdditionsDoNot) {
  const auto a = Fill(F1, {1, 2, 3});
  TRecordingViewer Load;
  TMsgListHolder *FH = MLHolders->GetFolderHolder(F1, false, true);
  Show(FH, Load);
  TList L;
  L.Add(FH->GetMessage(0));
  L.Add(FH->GetMessage(1));
  TMsgListHolder *H = MLHolders->GetHolder(TSimpleListMsgHolder::kClassID, &L, false, true);
  TRecordingViewer V;
  V.Holders.push_back(H);
  H->RegisterViewer(&V);
  ASSERT_EQ(Held(H), (std::vector<std::int32_t>{a[0], a[1]}));

  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F1, a[0], 0, mmflag::Read, 0, 0));
  ASSERT_FALSE(V.Events.empty());
  EXPECT_EQ(V.Events.back().Kind, "changed");
  EXPECT_FALSE(H->GetMessage(0)->Unread());
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F1, a[1], 0, mmflag::Deleted, 0, 0));
  EXPECT_EQ(V.Events.back().Kind, "deleted");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{a[1]});
  EXPECT_EQ(Held(H), std::vector<std::int32_t>{a[0]});
  // A change of a message not in the list and an addition leave it alone.
  const std::size_t seen = V.Events.size();
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F1, a[2], 0, mmflag::Read, 0, 0));
  const std::int32_t added = Fill(F1, {4})[0];
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F1, added, 0, true));
  MLHolders->FlushPendingAdd();
  EXPECT_EQ(V.Events.size(), seen);
  EXPECT_EQ(Held(H), std::vector<std::int32_t>{a[0]});
  // No folder offers a check of a fixed list, so a refresh finds nothing.
  H->Refresh(hrtRoutine, true);
  EXPECT_EQ(V.Events.size(), seen);
  EXPECT_EQ(Held(H), std::vector<std::int32_t>{a[0]});
}

}  // namespace
