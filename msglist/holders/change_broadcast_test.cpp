/*
 * Sends changes through the message list holders and checks what reaches a recording holder, in
 * what order and in what batches. The fixture registers the recorder as a holder class and fetches
 * its instance; each delivered change then adds an entry to Seen. Single additions may be held
 * back and merged, so several tests tick the pending-add timer before they look at the last batch.
 * The final test asks the addition changers directly, without broadcasting.
 */
#include "msglist/holders/change_broadcasters.h"

#include <gtest/gtest.h>

#include <thread>

#include "filters/msgactions/msglist_changers.h"
#include "model/folder.h"
#include "msglist/holders/holders_test_support.h"

namespace {

// A holder that records every change delivered to it: its kind and the
// number of messages it names in the watched folder.
class TChangeRecorder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 93;  // an identifier no holder class of the program uses
  // Shared by the class and set in SetUp before the recorder is fetched, so it is in place for the
  // first change delivered.
  static inline TMailFolder *Watched = nullptr;
  std::int32_t ClassID() const override { return kClassID; }
  bool KeepAlways() override { return true; }
  bool ListValid() override { return true; }
  void Refresh(THolderRefreshType, bool) override {}
  // Changes to other folders are recorded too, with the count they have for Watched, which is 0.
  void ProcessChange(TMsgListChanger &C) override {
    Seen.push_back({C.ChangeAction(), C.FolderMessageCount(Watched)});
  }
  std::vector<std::pair<TMLChangeAction, std::int32_t>> Seen;
};

class BroadcastTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    F = NewFolder(NewUser(u"A"), "f");
    TChangeRecorder::Watched = F;
    RegisterMsgListHolder(HolderClassOf<TChangeRecorder>());
    // The cast holds because the identifier asked for is the one the recorder class has just been
    // registered under.
    R = static_cast<TChangeRecorder *>(MLHolders->GetHolder(TChangeRecorder::kClassID, nullptr, false, true));
  }
  // An addition of one message record of F at Idx.
  std::unique_ptr<TMsgListChanger> AddOne(std::int32_t Idx) {
    auto *M = new TMailMessage();
    M->Folder = F;
    M->BaseIdx = Idx;
    auto C = TMessageAddBroadcaster::CreateFromMsg(M);
    M->Free();
    return C;
  }
  // Leaves out other kinds of change and gives the size of each delivered addition, in order of
  // arrival.
  std::vector<std::int32_t> AddBatches() {
    std::vector<std::int32_t> r;
    for (const auto &s : R->Seen)
      if (s.first == mlaAdd) r.push_back(s.second);
    return r;
  }
  TMailFolder *F = nullptr;
  TChangeRecorder *R = nullptr;
};

TEST_F(BroadcastTest, ThirtyFiveSingleAdditionsArriveAsThirtyOneAndFour) {
  // The first 30 gather into one batch. The next does not fit: the batch is delivered, and that
  // addition arrives on its own. The remaining four gather again and stay pending, which makes 30
  // + 1 + 4 = 35.
  for (std::int32_t i = 0; i < 35; ++i) MLHolders->BroadcastChange(AddOne(i));
  EXPECT_EQ(AddBatches(), (std::vector<std::int32_t>{30, 1}));
  EXPECT_GE(NextTimerDueMs(), 0) << "the last four wait for timer 32";
  Tick(kMLHPendingAddTimer);
  EXPECT_EQ(AddBatches(), (std::vector<std::int32_t>{30, 1, 4}));
}

TEST_F(BroadcastTest, AdditionsNeverMergeAcrossFoldersOrFromSingleStoredMessages) {
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F, 0, 1, true));
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F, 1, 2, true));
  // Both arrive separately and without a timer tick, although they concern the same folder.
  EXPECT_EQ(AddBatches(), (std::vector<std::int32_t>{1, 1}));
  // Alternating folders: each addition flushes the one before.
  TMailFolder *G = NewFolder(NewUser(u"B"), "g");
  auto *M = new TMailMessage();
  M->Folder = G;
  // The addition to G pushes out the one at 5, and the one at 6 pushes out G's, recorded as 0
  // because F is the folder counted. The tick delivers the last, so 1, 0, 1 follow the first two
  // entries.
  MLHolders->BroadcastChange(AddOne(5));
  MLHolders->BroadcastChange(TMessageAddBroadcaster::CreateFromMsg(M));
  MLHolders->BroadcastChange(AddOne(6));
  M->Free();
  Tick(kMLHPendingAddTimer);
  EXPECT_EQ(AddBatches(), (std::vector<std::int32_t>{1, 1, 1, 0, 1}));
}

TEST_F(BroadcastTest, AnAdditionThenAFlagChangeArriveInThatOrder) {
  MLHolders->BroadcastChange(AddOne(3));
  // The flag change does not overtake the waiting addition: it forces the delivery first, with no
  // tick needed.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, 3, 0, mmflag::Read, 0, 0));
  ASSERT_EQ(R->Seen.size(), 2u);
  EXPECT_EQ(R->Seen[0].first, mlaAdd);
  EXPECT_EQ(R->Seen[1].first, mlaChange);
}

TEST_F(BroadcastTest, ABroadcastFromAWorkerArrivesWhenTheLoopRuns) {
  // The join makes sure the broadcast has been made before Seen is checked, so an empty Seen shows
  // that delivery waits for the main thread's loop.
  std::thread([this] {
    GetMsgListHolders()->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, 0, 0, mmflag::Read, 0, 0));
  }).join();
  EXPECT_TRUE(R->Seen.empty());
  ProcessMessages();
  ASSERT_EQ(R->Seen.size(), 1u);
  EXPECT_EQ(R->Seen[0].first, mlaChange);
}

TEST_F(BroadcastTest, AClearedFolderEmptiesItsListAndRefillsEveryViewer) {
  Fill(F, {1, 2, 3});
  TMsgListHolder *H = MLHolders->GetFolderHolder(F, false, true);
  TRecordingViewer V1, V2;
  Show(H, V1);
  Show(H, V2);
  ASSERT_EQ(H->GetCount(), 3);
  // Waits for the refill caused by the second viewer, so that it is not counted later as one
  // caused by the clearing.
  PumpUntil([&] { return V1.Refills >= 2; });  // the second viewer's load
  const int r1 = V1.Refills, r2 = V2.Refills;
  MLHolders->BroadcastChange(std::make_unique<TMsgListClearBroadcaster>(F));
  EXPECT_EQ(H->GetCount(), 0);
  EXPECT_EQ(V1.Refills, r1 + 1);
  EXPECT_EQ(V2.Refills, r2 + 1);
}

TEST_F(BroadcastTest, TheAdditionChangersHandOutTheirMessages) {
  const std::vector<std::int32_t> idx = Fill(F, {1, 2});
  // A stored message is read when asked for; one that cannot be read gives an empty list.
  TSingleMsgAddBroadcaster S(F, idx[1], 0, false);
  // The caller owns the returned list and deletes it; the use held on the message inside is given
  // back separately with DecUse.
  std::unique_ptr<TMsgList> L(S.GetFolderMessageList(true, F, nullptr, nullptr));
  ASSERT_TRUE(L && L->size() == 1u);
  EXPECT_EQ((*L)[0]->BaseIdx, idx[1]);
  EXPECT_EQ((*L)[0]->SubjW(), u"message 2");
  (*L)[0]->DecUse();
  // A folder that matches but a message that cannot be read gives an empty list, whereas a
  // question about another folder gives a null pointer.
  TSingleMsgAddBroadcaster Missing(F, 99, 0, false);
  L.reset(Missing.GetFolderMessageList(true, F, nullptr, nullptr));
  ASSERT_TRUE(L);
  EXPECT_TRUE(L->empty());
  // Another folder's question gets nothing from either changer.
  EXPECT_EQ(S.GetFolderMessageList(true, NewFolder(nullptr, "x"), nullptr, nullptr), nullptr);
  EXPECT_EQ(AddOne(0)->GetFolderMessageList(true, nullptr, nullptr, nullptr), nullptr);
  // Thirty messages take no more.
  auto A = AddOne(0);
  // The changer starts with one message, so 29 more fill it to 30 and the next is refused.
  // Positions count from 0: 29 is the last, and 30 answers -1.
  for (std::int32_t i = 1; i < 30; ++i) EXPECT_TRUE(A->Assign(AddOne(i).get()));
  EXPECT_FALSE(A->Assign(AddOne(30).get()));
  EXPECT_EQ(A->FolderMessageCount(F), 30);
  EXPECT_EQ(A->FolderMessage(F, 29), 29);
  EXPECT_EQ(A->FolderMessage(F, 30), -1);
}

}  // namespace
