/*
 * Drives a filter folder's holder, its index and its background tasks over two small folders, and
 * compares the list, counters and viewer events with values worked out by hand. Most tests make a
 * filter folder with NewFilterFolder, take its holder with HolderOf and refresh it, directly or
 * through Watch, before changing flags or adding mail. Setting HoldTasks keeps started tasks in
 * Held, so a test can look at the state between a change and its check. Tasks records the names of
 * started tasks, which shows whether a refresh scanned or reloaded.
 */
#include "search/virtual/vf_holder.h"

#include <gtest/gtest.h>

#include "msgbase/folder_actions.h"
#include "msglist/holders/change_broadcasters.h"
#include "search/virtual/vf_test_support.h"

namespace {

using FilterFolderTest = VirtualFoldersTest;
using mmflag::Attach;
using mmflag::AttachMask;
using mmflag::Deleted;
using mmflag::Read;

// A (0..3): unread, read, with attachments, unread with attachments and
// another bit of the attachment mask; B (0..1): read with attachments, unread.
class FilledFilterFolderTest : public FilterFolderTest {
protected:
  // The order of the fills fixes the base indexes that the expectations name: A gets 0 to 3 and B
  // gets 0 and 1. Four of the six are unread (A 0, A 2, A 3, B 1), the starting count of several
  // tests.
  void SetUp() override {
    FilterFolderTest::SetUp();
    Fill(A, {1});
    Fill(A, {2}, Read);
    Fill(A, {3}, Attach);
    Fill(A, {4}, AttachMask);
    Fill(B, {5}, Read | Attach);
    Fill(B, {6});
  }
};

// The deleted message becomes A 4 and stays out even with no pre-search flag set. A 3 carries the
// whole attachment mask, yet vfpre::Attachments does not let it through: a further bit of the mask
// rules it out, so that case lists A 2 and B 0. The two flags together narrow the list, leaving A
// 2 alone.
TEST_F(FilledFilterFolderTest, AScanListsWhatThePreSearchFlagsLetThrough) {
  Fill(A, {7}, Deleted);
  struct TCase {
    std::uint32_t PreSearch;
    TListed Listed;
    std::int32_t Unread;
  } cases[] = {
      {0, {{'a', 0}, {'a', 1}, {'a', 2}, {'a', 3}, {'b', 0}, {'b', 1}}, 4},
      {vfpre::Attachments, {{'a', 2}, {'b', 0}}, 1},
      {vfpre::Unread, {{'a', 0}, {'a', 2}, {'a', 3}, {'b', 1}}, 4},
      {vfpre::Unread | vfpre::Attachments, {{'a', 2}}, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.PreSearch);
    TFilterMailFolder *V = NewFilterFolder({A, B}, c.PreSearch);
    TVFFilterHolder *H = HolderOf(V);
    H->Refresh(hrtRoutine, false);
    EXPECT_EQ(Listed(H), c.Listed);
    EXPECT_EQ(V->Total(), static_cast<std::int32_t>(c.Listed.size()));
    EXPECT_EQ(V->Unread(), c.Unread);
    EXPECT_TRUE(V->Scanned());
    // Every listed message is found in the index.
    for (const auto &[f, idx] : c.Listed) EXPECT_GE(H->Index()->ItemIndex(f == 'a' ? A : B, idx), 0);
    EXPECT_EQ(H->Index()->Count(), static_cast<std::int32_t>(c.Listed.size()));
  }
}

// Counts the records that reach the message test.
class TCountingFilter : public TVFSearchFilter {
public:
  using TVFSearchFilter::TVFSearchFilter;
  // Notes the base index before the inherited test decides, so Seen also holds messages the
  // condition then refuses.
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override {
    Seen.push_back(M->BaseIdx);
    return TVFSearchFilter::IsMessageOK(M, MB, Stop);
  }
  std::vector<std::int32_t> Seen;
};

// Runs the folder scan directly, with no holder, to see the two stages apart. The flag stage drops
// A 1, which is read; A 0, A 2 and A 3 get as far as the message test, and the subject condition
// then keeps A 2 and A 3.
TEST_F(FilledFilterFolderTest, AConditionIsTestedOnlyOnRecordsThatPassTheFlags) {
  // Subject "message 3" or "message 4" (A 2 and A 3), unread only.
  TFilterMailFolder *V = NewFilterFolder({A}, vfpre::Unread, u"{0\r\n0`2`0`message 3\r\n1`2`0`message 4\r\n}");
  ASSERT_TRUE(V->NeedsAdvFiltering());
  auto *filter = new TCountingFilter(V, nullptr, false);
  filter->IncUse();
  TDataContainer params;
  params.SetPtr(kScanFilterLoadFilterValue, filter);
  TScanFilterFolderAction scan(A);
  scan.Params = &params;
  scan.Execute();
  // The read message (A 1) never had its header loaded.
  EXPECT_EQ(filter->Seen, (std::vector<std::int32_t>{0, 2, 3}));
  std::vector<std::int32_t> taken;
  for (TMailMessage *M : filter->Msgs) taken.push_back(M->BaseIdx);
  EXPECT_EQ(taken, (std::vector<std::int32_t>{2, 3}));
  filter->DecUse();
}

// Stopping the task before it runs makes each walk return before reading anything and leaves
// Complete false. The made-up counters 42 and 7 would be overwritten if the holder took such a
// result for a real count. The holder must still note that a list has arrived, or whoever waits
// for the first one would go on waiting.
TEST_F(FilledFilterFolderTest, AStoppedScanHandsOverWithoutTouchingTheCounters) {
  TFilterMailFolder *V = NewFilterFolder({A, B});
  V->SetTotal(42);
  V->SetUnread(7);
  TVFFilterHolder *H = HolderOf(V);
  H->RunTask = [](std::unique_ptr<TMsgListHolderTask> T, bool) {
    T->Terminate();
    T->MainAction();
    // TaskDone takes over the task, hence release(); Owner is read before that empties the
    // pointer.
    T->Owner->TaskDone(T.release());
  };
  H->Refresh(hrtRoutine, false);
  EXPECT_EQ(V->Total(), 42);
  EXPECT_EQ(V->Unread(), 7);
  EXPECT_FALSE(V->Scanned());
  EXPECT_TRUE(H->GotListOnce());
}

// With 4 entries, deleting 5 from position 2 ends at min(4, 7) = 4 and leaves 0 and 1. A start at
// the end (3 of 3) or below zero deletes nothing. Entry 0 survives in each case that leaves any
// entry, so looking it up afterwards must give position 0, or -1 for the emptied index.
TEST(VFMessageIndexTest, DeleteKeepsTheOrderAndClampsAtTheEnd) {
  struct TCase {
    std::int32_t Entries, From, Count;
    std::vector<std::int32_t> Left;
  } cases[] = {
      {4, 2, 5, {0, 1}}, {1, 0, 1, {}}, {4, 1, 2, {0, 3}}, {3, 3, 1, {0, 1, 2}}, {3, -1, 1, {0, 1, 2}},
  };
  for (const TCase &c : cases) {
    auto *X = new TVFMessageIndex();
    X->IncUse();
    TMailFolder F;
    for (std::int32_t i = 0; i < c.Entries; ++i) {
      auto *M = new TMailMessage();
      M->IncUse();
      M->Folder = &F;
      M->BaseIdx = i;
      X->Add(M);
      // The index copied the fields it needs, so the message can go before the entries are read.
      M->DecUse();
    }
    X->Delete(c.From, c.Count);
    std::vector<std::int32_t> left;
    for (std::int32_t i = 0; i < X->Count(); ++i) left.push_back(X->Item(i).BaseIndex);
    EXPECT_EQ(left, c.Left);
    EXPECT_EQ(X->ItemIndex(&F, 0), c.Left.empty() ? -1 : 0);
    X->DecUse();
  }
  // An index that never got an entry must also end cleanly with its last use.
  auto *X = new TVFMessageIndex();
  X->IncUse();
  X->DecUse();
}

// The three scans counted are the first hrtStartup, the refresh made by Watch and the routine
// refresh after it; the second hrtStartup adds none. Once the viewer is gone and ViewersEmpty has
// run, a routine refresh starts the loader instead.
TEST_F(FilledFilterFolderTest, RefreshScansFirstAndReloadsFromTheIndexOnceTheViewersHaveGone) {
  TFilterMailFolder *V = NewFilterFolder({A, B}, vfpre::Attachments);
  TVFFilterHolder *H = HolderOf(V);
  // hrtStartup scans a new holder once.
  H->Refresh(hrtStartup, false);
  H->Refresh(hrtStartup, false);
  EXPECT_EQ(Tasks, std::vector<std::string>{"TVFFilterScanner"});
  TRecordingViewer W;
  Watch(H, W);  // a viewer's routine refresh scans again
  H->Refresh(hrtRoutine, false);
  EXPECT_EQ(std::count(Tasks.begin(), Tasks.end(), "TVFFilterScanner"), 3);
  H->UnregisterViewer(&W);
  W.Holders.clear();
  H->ViewersEmpty();
  Tasks.clear();
  H->Refresh(hrtRoutine, false);
  EXPECT_EQ(Tasks, std::vector<std::string>{"TVFListLoader"});
  EXPECT_EQ(Listed(H), (TListed{{'a', 2}, {'b', 0}}));
  // A listed message deleted in its base behind the holder's back makes the index stale: a full scan.
  {
    TUnixMsgBase MB(B);
    // Writing to the base directly sends no change to the holder, so its index goes on naming B 0
    // until the loader meets the deleted record.
    ASSERT_TRUE(MB.BeginWrite());
    MB.SetMsgFlagsLocalBaseEx(0, Deleted, 0);
    MB.EndWrite();
  }
  Tasks.clear();
  H->Refresh(hrtRoutine, false);
  EXPECT_EQ(Tasks, (std::vector<std::string>{"TVFListLoader", "TVFFilterScanner"}));
  EXPECT_EQ(Listed(H), (TListed{{'a', 2}}));
  EXPECT_EQ(V->Total(), 1);
}

// The unread count and the list change at different moments. Marking A 2 read takes the count from
// 4 to 3 at once, while the total stays 4 until the held check runs. The check then lowers the
// total alone: a second subtraction would give 2 unread.
TEST_F(FilledFilterFolderTest, AMessageMarkedReadInAnUnreadFolderLeavesQuietly) {
  TFilterMailFolder *V = NewFilterFolder({A, B}, vfpre::Unread);
  TVFFilterHolder *H = HolderOf(V);
  TRecordingViewer W;
  Watch(H, W);
  ASSERT_EQ(V->Unread(), 4);
  HoldTasks = true;
  W.Events.clear();
  ChangeFlags(A, 2, Read, 0);
  // The count drops at once; the check task takes the message out.
  EXPECT_EQ(V->Unread(), 3);
  EXPECT_EQ(V->Total(), 4);
  EXPECT_EQ(Held.size(), 1u);
  RunHeld();
  EXPECT_EQ(Listed(H), (TListed{{'a', 0}, {'a', 3}, {'b', 1}}));
  EXPECT_EQ(V->Total(), 3);
  EXPECT_EQ(V->Unread(), 3);
  EXPECT_EQ(H->Index()->ItemIndex(A, 2), -1);
  EXPECT_EQ(W.Kinds(), std::vector<std::string>{"changed"});
}

// B 1 was unread, so the total goes from 6 to 5 and the unread count from 4 to 3 without waiting
// for a refresh.
TEST_F(FilledFilterFolderTest, AMessageDeletedInAHandledFolderLeavesAtOnceAndTheViewersHear) {
  TFilterMailFolder *V = NewFilterFolder({A, B});
  TVFFilterHolder *H = HolderOf(V);
  TRecordingViewer W;
  Watch(H, W);
  W.Events.clear();
  ChangeFlags(B, 1, Deleted, 0);
  EXPECT_EQ(Listed(H), (TListed{{'a', 0}, {'a', 1}, {'a', 2}, {'a', 3}, {'b', 0}}));
  EXPECT_EQ(V->Total(), 5);
  EXPECT_EQ(V->Unread(), 3);
  ASSERT_FALSE(W.Events.empty());
  EXPECT_EQ(W.Events.front().Kind, "deleted");
  EXPECT_EQ(W.Events.front().Indexes, std::vector<std::int32_t>{1});
  // A change in a folder it does not handle is not its business.
  TMailFolder *C = NewTreeFolder(U, u"c");
  Fill(C, {9});
  Tasks.clear();
  W.Events.clear();
  ChangeFlags(C, 0, Read, 0);
  EXPECT_TRUE(Tasks.empty());
  EXPECT_TRUE(W.Events.empty());
  EXPECT_EQ(H->HasMessage(C, 0, 0, ""), 0);
}

// B already holds 0 and 1, so the new messages get 2, 3 and 4. The last has no attachment and
// stays out although it is broadcast too. Unread becomes 3: A 2 and the two new ones, as B 0 is
// read.
TEST_F(FilledFilterFolderTest, NewMailOfAHandledFolderJoinsTheList) {
  TFilterMailFolder *V = NewFilterFolder({A, B}, vfpre::Attachments);
  TVFFilterHolder *H = HolderOf(V);
  TRecordingViewer W;
  Watch(H, W);
  W.Events.clear();
  const std::vector<std::int32_t> added = Fill(B, {7, 8}, Attach);
  Fill(B, {9});
  for (std::int32_t idx : {added[0], added[1], added[1] + 1})
    MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(B, idx, 0, true));
  EXPECT_EQ(Listed(H), (TListed{{'a', 2}, {'b', 0}, {'b', 2}, {'b', 3}}));
  EXPECT_EQ(V->Total(), 4);
  EXPECT_EQ(V->Unread(), 3);
  ASSERT_FALSE(W.Events.empty());
  EXPECT_EQ(W.Events.back().Kind, "added");
}

// The second change joins the held check because that task has not taken its list yet. A 0 still
// matches and was listed, so it lands in CheckChange; A 1 is read and was not listed, so it
// appears in no result.
TEST_F(FilledFilterFolderTest, QuickChangesAreCheckedByOneTaskAndSortedByWhatTheyWere) {
  TFilterMailFolder *V = NewFilterFolder({A, B}, vfpre::Unread);
  TVFFilterHolder *H = HolderOf(V);
  H->Refresh(hrtRoutine, false);
  HoldTasks = true;
  Tasks.clear();
  // A listed message changed and still matching, and an unlisted one that still does not.
  ChangeFlags(A, 0, mmflag::Flagged, 0);
  ChangeFlags(A, 1, mmflag::Flagged, 0);
  ASSERT_EQ(Held.size(), 1u);
  EXPECT_EQ(Tasks, std::vector<std::string>{"TVFMsgListChecker"});
  auto *C = static_cast<TVFMsgListChecker *>(Held.front().get());
  EXPECT_EQ(C->Items.Items.size(), 2u);
  // Run by hand, so that the results can be read before TaskDone consumes them.
  C->MainAction();
  EXPECT_TRUE(C->AddedMsgs.empty());
  EXPECT_TRUE(C->DelMsgs.Items.empty());
  ASSERT_EQ(C->CheckChange.Items.size(), 1u);
  EXPECT_EQ(C->CheckChange.Items[0].Index, 0);
  EXPECT_EQ(H->WaitingCheck(), nullptr);
  H->TaskDone(Held.front().release());
  Held.clear();
  EXPECT_EQ(Listed(H), (TListed{{'a', 0}, {'a', 2}, {'a', 3}, {'b', 1}}));
}

TEST_F(FilledFilterFolderTest, HasMessageTellsListedFromHandledFromOtherFolders) {
  TFilterMailFolder *V = NewFilterFolder({A}, vfpre::Attachments);
  TVFFilterHolder *H = HolderOf(V);
  EXPECT_EQ(H->HasMessage(A, 0, 0, ""), 1);
  H->Refresh(hrtRoutine, false);
  EXPECT_EQ(H->HasMessage(A, 2, 0, ""), 100);
  EXPECT_EQ(H->HasMessage(A, 0, 0, ""), 2);
  EXPECT_EQ(H->HasMessage(B, 0, 0, ""), 0);
}

// Setting the count to 0 by hand puts it out of step with the list, so marking A 0 read would take
// it to -1. The holder counts afresh instead, giving 3 (A 2, A 3, B 1), and starts one scan.
TEST_F(FilledFilterFolderTest, AnUnreadCountBelowZeroIsRecountedAndRescanned) {
  TFilterMailFolder *V = NewFilterFolder({A, B});
  TVFFilterHolder *H = HolderOf(V);
  TRecordingViewer W;
  Watch(H, W);
  V->SetUnread(0);
  Tasks.clear();
  ChangeFlags(A, 0, Read, 0);
  EXPECT_EQ(V->Unread(), 3);
  EXPECT_EQ(std::count(Tasks.begin(), Tasks.end(), "TVFFilterScanner"), 1);
}

}  // namespace

namespace {

TEST_F(FilledFilterFolderTest, TheScanOfAFilterFolderStartsItsHoldersFirstScan) {
  TFilterMailFolder *V = NewFilterFolder({B});
  ASSERT_NE(FindFolderActionHandler("scan", V), nullptr);
  EXPECT_EQ(FindFolderActionHandler("scan", V), FindFolderActionHandler("scan", V));
  // A folder with a base of its own keeps the scan of its base.
  EXPECT_NE(FindFolderActionHandler("scan", V), FindFolderActionHandler("scan", A));
  auto run = RunFolderAction("scan", nullptr, {V});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->Wait());
  auto *H = static_cast<TVFFilterHolder *>(MLHolders->GetHolder(TVFFilterHolder::kClassID, V, false, false));
  ASSERT_NE(H, nullptr);
  EXPECT_TRUE(H->ScanStarted());
  // The action merely starts the scan, so its end does not mean the list is in; the test pumps
  // messages until the folder counts as scanned.
  EXPECT_TRUE(PumpUntil([&] { return V->Scanned(); }));
  EXPECT_EQ(Listed(H), (TListed{{'b', 0}, {'b', 1}}));
}

}  // namespace
