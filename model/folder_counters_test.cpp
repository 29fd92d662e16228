/*
 * Drives the folder counters on a four-level chain and checks the stored values, the propagated
 * sums, the watcher calls and the repaints. The fixture records each notice in a vector, so a test
 * can compare the exact arguments and the number of calls. The last two tests change counters from
 * a worker thread, one to see notices arrive through the message queue and one to read names
 * during the writes.
 */
#include "model/folder_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include "model/folder.h"
#include "model/model_test_support.h"
#include "platform/message_loop.h"

namespace {

using TCall = std::tuple<TObject *, std::int32_t, std::int32_t, std::int32_t>;

// Builds the chain root, A, B, C below one account. The watcher lists and tree services are
// process-wide, so what SetUp installs has to be taken out again in TearDown.
class CountersTest : public ModelTest {
protected:
  void SetUp() override {
    U = NewUser(u"Acc");
    Root = U->CreateRootFolder(u"Acc", 0);
    A = Sub(U.get(), Root, u"A");
    B = Sub(U.get(), A, u"B");
    C = Sub(U.get(), B, u"C");
    UnreadID = FolderUnreadWatchers().Register(
        [this](TObject *S, std::int32_t K, std::int32_t V, std::int32_t O) { UnreadCalls.emplace_back(S, K, V, O); });
    ReadID = FolderReadWatchers().Register(
        [this](TObject *S, std::int32_t K, std::int32_t V, std::int32_t O) { ReadCalls.emplace_back(S, K, V, O); });
    ColorID = FolderColorGroupWatchers().Register(
        [this](TObject *S, std::int32_t K, std::int32_t V, std::int32_t O) { ColorCalls.emplace_back(S, K, V, O); });
    FolderTreeServices().InvalidateFolderInAllFrames = [this](TMailFolder *F) { Repaints.push_back(F); };
  }
  void TearDown() override {
    // The registered lambdas hold this fixture's pointer; left in the list, they would be called
    // after it is gone.
    FolderUnreadWatchers().Unregister(UnreadID);
    FolderReadWatchers().Unregister(ReadID);
    FolderColorGroupWatchers().Unregister(ColorID);
    FolderTreeServices() = TFolderTreeServices();
    ModelTest::TearDown();
  }
  std::unique_ptr<TUser> U;
  TMailFolder *Root = nullptr, *A = nullptr, *B = nullptr, *C = nullptr;
  std::int32_t UnreadID = 0, ReadID = 0, ColorID = 0;
  std::vector<TCall> UnreadCalls, ReadCalls, ColorCalls;
  std::vector<TMailFolder *> Repaints;
};

// A folder whose counts stay its own, as a virtual folder with UseCounters off.
class TOwnCountsFolder : public TMailFolder {
public:
  bool PropagatesCounters() override { return false; }
  void GetBatchCounters(std::int32_t &T, std::int32_t &ST, std::int32_t &Un, std::int32_t &SU) override {
    TMailFolder::GetBatchCounters(T, ST, Un, SU);
    // Only the own counts are hidden. The sub-folder counts stay, so messages in folders below
    // this one still reach the sums of its parents.
    T = Un = 0;
  }
};

TEST_F(CountersTest, UnreadChangeThreeLevelsDownReachesEveryLevelAndTheAccount) {
  C->SetUnread(2);
  EXPECT_EQ(B->SubUnread(), 2);
  EXPECT_EQ(U->UnreadMsgs(), 2);
  int changes = 0;
  // Set after the first change, so only the step from 2 to 5 is counted. The chain ends at the
  // account once, hence one call for three levels.
  U->OnChange = [&](TUser *) { ++changes; };
  C->SetUnread(5);
  EXPECT_EQ(C->Unread(), 5);
  for (TMailFolder *F : {B, A, Root}) EXPECT_EQ(F->SubUnread(), 5) << "raised by 3 at every level";
  EXPECT_EQ(U->UnreadMsgs(), 5);
  EXPECT_EQ(changes, 1);
  // Totals travel the same way and apart from the unread counts.
  C->SetTotal(10);
  B->SetTotal(1);
  // 10 from C, which came up through B, plus B's own 1.
  EXPECT_EQ(A->SubTotal(), 11);
  EXPECT_EQ(Root->SubTotal(), 11);
  EXPECT_EQ(U->TotalMsgs(), 11);
  EXPECT_EQ(A->SubUnread(), 5);
}

TEST_F(CountersTest, WatchersAreToldWhenAnOwnCounterLeavesAndReachesZero) {
  C->SetUnread(3);
  C->SetUnread(3);
  ASSERT_EQ(UnreadCalls.size(), 1u);
  EXPECT_EQ(UnreadCalls[0], TCall(C, 1, 3, 0));
  EXPECT_EQ(U->UnreadMsgs(), 3) << "the same value twice propagates once";
  C->SetUnread(4);
  EXPECT_EQ(UnreadCalls.size(), 1u) << "3 to 4 crosses no zero";
  EXPECT_TRUE(ReadCalls.empty());
  C->SetUnread(0);
  ASSERT_EQ(ReadCalls.size(), 1u);
  // The last argument is new minus old: 0 - 4 = -4.
  EXPECT_EQ(ReadCalls[0], TCall(C, 1, 0, -4));
  EXPECT_EQ(U->UnreadMsgs(), 0);
  EXPECT_EQ(A->SubUnread(), 0);
}

TEST_F(CountersTest, SubFolderCounterTellsNoWatcherButPropagates) {
  // Changes the sub-folder count, for which CounterChanged skips the watchers but still passes the
  // difference to the owner.
  B->SetSubUnread(7);
  EXPECT_TRUE(UnreadCalls.empty());
  EXPECT_EQ(A->SubUnread(), 7);
  EXPECT_EQ(Root->SubUnread(), 7);
  EXPECT_EQ(U->UnreadMsgs(), 7);
}

TEST_F(CountersTest, FolderThatKeepsItsCountsStopsTheChainAndIsRepainted) {
  TOwnCountsFolder V;
  V.SetData(U.get(), A, u"Virtual");
  A->AddSubFolder(&V);
  V.SetUnread(4);
  V.SetUnread(4);
  EXPECT_EQ(V.Unread(), 4);
  EXPECT_EQ(A->SubUnread(), 0);
  EXPECT_EQ(U->UnreadMsgs(), 0);
  EXPECT_EQ(Repaints, (std::vector<TMailFolder *>{&V, &V}));
  // The second SetUnread(4) finds old equal to new, so it repaints but gives no notice.
  ASSERT_EQ(UnreadCalls.size(), 1u) << "watchers still hear of its own counter";
  // A change below it stops at it as well.
  TMailFolder *W = Sub(U.get(), &V, u"Below");
  // The 2 is added to V's sub-folder count first; only then does V's refusal to propagate end the
  // climb, so A stays at 0.
  W->SetUnread(2);
  EXPECT_EQ(V.SubUnread(), 2);
  EXPECT_EQ(A->SubUnread(), 0);
  EXPECT_EQ(U->UnreadMsgs(), 0);
  // V lives on the stack, so A must drop its pointer before V goes out of scope.
  A->DeleteSubFolder(&V);
}

TEST_F(CountersTest, RecalcTotalsSumsTheChildrenAndClearsNegativeOwnCounts) {
  // SetInt writes the slot directly, with no propagation or notice, which lets the test start from
  // counts that do not agree.
  C->SetInt(fldv::Unread, -3);
  C->SetInt(fldv::Total, 4);
  B->SetInt(fldv::Unread, 2);
  B->SetInt(fldv::Total, 6);
  // A stale sum that must be replaced, not added to.
  A->SetInt(fldv::SubUnread, 99);
  TOwnCountsFolder V;
  V.SetData(U.get(), A, u"Virtual");
  A->AddSubFolder(&V);
  V.SetInt(fldv::Total, 50);
  Root->RecalcTotals();
  EXPECT_EQ(C->Unread(), 0);
  EXPECT_EQ(B->SubUnread(), 0);
  EXPECT_EQ(B->SubTotal(), 4);
  // B's own 2 plus its sub-folder 0, because C's -3 was cleared to 0 before being summed.
  EXPECT_EQ(A->SubUnread(), 2);
  // B's own 6 plus the 4 from C; V's 50 is left out.
  EXPECT_EQ(A->SubTotal(), 10) << "a folder that keeps its counts adds none of its own";
  EXPECT_EQ(Root->SubTotal(), 10);
  EXPECT_TRUE(UnreadCalls.empty());
  A->DeleteSubFolder(&V);
}

TEST_F(CountersTest, ResetClearsAllCountersWithoutNotices) {
  C->SetUnread(3);
  UnreadCalls.clear();
  C->SetSubTotal(2);
  // Kind 6 is the highest valid kind, so the loop below covers both ends of the range.
  C->AddToCounter(6, 0, 5);
  C->ResetCounters();
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < 7; ++k) EXPECT_EQ(C->GetCounter(k, w), 0);
  // C's unread count fell from 3 to 0, which through SetUnread would have called the read watcher.
  EXPECT_TRUE(ReadCalls.empty());
  EXPECT_EQ(B->SubUnread(), 3) << "resetting does not propagate";
}

TEST_F(CountersTest, LoadingPhasesRepaintAtTheEdgesAndRefuseAnExcessEnd) {
  A->BeginLoading();
  A->BeginLoading();
  EXPECT_TRUE(A->IsLoading());
  A->EndLoading();
  A->EndLoading();
  EXPECT_FALSE(A->IsLoading());
  // Four calls give two repaints, one as the count reaches 1 and one as it returns to 0.
  EXPECT_EQ(Repaints, (std::vector<TMailFolder *>{A, A}));
  try {
    A->EndLoading();
    FAIL() << "no exception";
  } catch (const EFolderLoadingError &E) {
    EXPECT_EQ(E.Message().rfind(u"Excessive EndLoading for the folder ", 0), 0u);
    EXPECT_NE(E.Message().find(u"A"), std::u16string::npos);
  }
  Repaints.clear();
  // Raises the count from the -1 left by the refused call to 0, so the folder does not count as
  // loading yet.
  A->BeginLoading();
  EXPECT_FALSE(A->IsLoading());
  EXPECT_TRUE(Repaints.empty());
}

TEST_F(CountersTest, ParkedCountAndColourGroupNotifyOnlyOnChange) {
  A->Set_Parked(2);
  A->Set_Parked(2);
  EXPECT_EQ(A->_Parked(), 2);
  EXPECT_EQ(Repaints.size(), 1u);
  A->SetColorGroup(4);
  A->SetColorGroup(4);
  ASSERT_EQ(ColorCalls.size(), 1u);
  EXPECT_EQ(ColorCalls[0], TCall(A, 6, 4, 0));
  A->SetColorGroup(1);
  EXPECT_EQ(ColorCalls.back(), TCall(A, 6, 1, 4));
}

TEST_F(CountersTest, WorkerChangesReachTheMainThreadThroughTheMessageQueue) {
  // Makes the current thread the main one, which the pane's handler checks when the message is
  // delivered.
  SetMainThread();
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  HWND pane = AllocateMessageTarget([&](TWindowMessage &M) {
    EXPECT_TRUE(IsMainThread());
    seen.emplace_back(M.WParam, M.LParam);
    return LRESULT(0);
  });
  // The pane's watcher only posts; it may run on any thread.
  std::int32_t id = FolderUnreadWatchers().Register([pane](TObject *S, std::int32_t K, std::int32_t V, std::int32_t) {
    if (K == FolderChangeUnread) PostMessage(pane, WM_USER + 1, reinterpret_cast<WPARAM>(S), V);
  });
  std::thread worker([this] { C->SetUnread(9); });
  worker.join();
  // The watcher ran on the worker and only queued a message; the handler runs here, on the thread
  // that made the pane.
  ProcessMessages();
  // Unregistered before the pane is destroyed, so that no later change posts to a window that no
  // longer exists.
  FolderUnreadWatchers().Unregister(id);
  DeallocateMessageTarget(pane);
  ASSERT_EQ(seen.size(), 1u);
  // The watcher posted a TObject pointer, so C is converted to the same type before the addresses
  // are compared.
  EXPECT_EQ(seen[0].first, reinterpret_cast<WPARAM>(static_cast<TObject *>(C)));
  EXPECT_EQ(seen[0].second, 9);
  EXPECT_EQ(U->UnreadMsgs(), 9);
}

// A session of the folder's base sets its counts and its scanned mark from a
// worker thread while the main window looks the folder up by name: the first
// values of a folder grow its slots, which a reader must never see half done.
TEST_F(CountersTest, AWorkerSettingNewValuesLeavesTheNameReadableOnAnotherThread) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done)
      if (C->GetSearchableName() != u"C" || A->FindSubfolder(u"B") != B) ++wrong;
  });
  std::thread worker([this] {
    for (std::int32_t round = 0; round < 200; ++round) {
      // SetScanned and ExchangeCounter call no watcher, so the worker leaves the fixture's vectors
      // alone.
      C->SetScanned(round % 2 == 0);
      (void)C->ExchangeCounter(0, round, 0);
      // A new identifier each round keeps the folder's slots growing while the reader runs;
      // reusing one would grow them only once.
      C->SetInt(100000 + round, round);
      C->SetWStr(200000 + round, std::u16string(static_cast<std::size_t>(round % 17 + 1), u'x'));
    }
  });
  worker.join();
  // Set after the worker has joined, so the reader keeps looking names up until the last write is
  // done.
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(C->GetInt(100199), 199);
}

}  // namespace
