/*
 * Checks the sequence table against a simple model, and the watcher against a real message base in
 * a fixture folder. The watcher tests store messages directly, let a watcher act on them, then
 * read the flags back through a fresh session and inspect the changers that the fixture's holders
 * collected. Most watchers here live on the stack, outside the registry, which has a test of its
 * own.
 */
#include "imap/imap_watcher.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"

namespace {

// The table against a plain ordered map that renumbers every later entry.
TEST(ImapSeqTable, MatchesRenumberingOfEveryLaterEntry) {
  // A fixed seed repeats the same steps on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  // 5 fits in one block; 1500 and 6000 leave more than 1024 entries even after the gaps, so blocks
  // are split.
  for (std::uint32_t n : {5u, 1500u, 6000u}) {
    SCOPED_TRACE(n);
    TImapSeqTable t;
    std::map<std::uint32_t, std::uint32_t> model;
    for (std::uint32_t s = 1; s <= n; ++s) {
      if (s % 11 == 3) continue;  // sparse: some numbers never fetched
      t.Add(s, 1000 + s);
      model[s] = 1000 + s;
    }
    for (int step = 0; step < static_cast<int>(n); ++step) {
      // Gives 1 to n + 2, so some steps hit numbers past the end.
      std::uint32_t s = 1 + rng() % (n + 2);
      // One step in three adds or overwrites, the others purge, so insertions also land in blocks
      // that already carry a shift.
      if (step % 3 == 0) {
        // Values from 50000 up can't be confused with the initial ones, which end at 7000.
        t.Add(s, 50000 + static_cast<std::uint32_t>(step));
        model[s] = 50000 + static_cast<std::uint32_t>(step);
        continue;
      }
      // Taken before the purge; a miss must answer false and leave the numbering alone.
      const bool had = model.count(s) != 0;
      ASSERT_EQ(t.Purge(s), had) << "purge " << s;
      if (had) {
        std::map<std::uint32_t, std::uint32_t> next;
        for (auto [k, v] : model)
          if (k < s) next[k] = v;
          else if (k > s) next[k - 1] = v;
        model.swap(next);
      }
    }
    ASSERT_EQ(t.Count(), model.size());
    // Runs past both ends: 0 and n + 3 are never added and have to answer 0.
    for (std::uint32_t s = 0; s <= n + 3; ++s) {
      auto it = model.find(s);
      ASSERT_EQ(t.Find(s), it == model.end() ? 0u : it->second) << "seq " << s;
    }
  }
}

// Provides a user and an empty folder. The helpers open their own sessions on the base, so they
// see what was really written and not what a watcher remembers.
class ImapWatcherTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"imap");
    fF = NewFolder(fUser, "watched");
  }
  // Stores messages with these server UIDs and flags; answers their indexes.
  std::vector<std::int32_t> Store(const std::vector<std::uint32_t> &UIDs, std::uint32_t Flags = 0) {
    std::vector<std::int32_t> r;
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginWrite());
    for (std::uint32_t u : UIDs) {
      TMemoryStream S(TestMessage(u));
      // The server UID is handed over as decimal text; the watcher later finds it as a number.
      r.push_back(MB.StoreMsgExMemo(&S, std::to_string(u), Flags, 0, u""));
    }
    MB.EndWrite();
    return r;
  }
  std::uint32_t FlagsAt(std::int32_t Idx) {
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginRead());
    std::uint32_t f = MB.GetMsgFlags(Idx);
    MB.EndRead();
    return f;
  }
  std::int32_t Count() {
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginRead());
    std::int32_t n = MB.Count();
    MB.EndRead();
    return n;
  }
  TUser *fUser = nullptr;
  TMailFolder *fF = nullptr;
};

TEST_F(ImapWatcherTest, AnExpungeMarksItsMessageGoneAndRenumbersTheRest) {
  std::vector<std::uint32_t> uids;
  for (std::uint32_t i = 1; i <= 10; ++i) uids.push_back(100 + i);
  auto idx = Store(uids);
  // Message 5 unread and deleted, counters known.
  {
    TUnixMsgBase MB(fF);
    ASSERT_TRUE(MB.BeginWrite());
    // idx[4] is the message with UID 105, which gets sequence number 5 below.
    MB.SetMsgFlagsLocalBaseEx(idx[4], mmflag::Deleted, 0);
    MB.EndWrite();
  }
  // The numbers are the value ids the watcher uses: 346 validates 345, 329 and 328, and 339
  // validates 338. The remaining pair, 330 and 331, is not set up here.
  fF->SetBool(346, true);
  fF->SetInt(345, 6);
  fF->SetInt(329, 2);
  fF->SetInt(328, 3);
  fF->SetBool(339, true);
  fF->SetInt(338, 10);
  TImapFolderWatcher W(fF);
  for (std::uint32_t s = 1; s <= 10; ++s) W.AddSeq(s, 100 + s);
  W.Expunged(5);
  EXPECT_EQ(FlagsAt(idx[4]) & kImapGoneMark, kImapGoneMark);
  // Looks at both direct neighbours and both ends, so a mark on the wrong record shows.
  for (int i : {0, 3, 5, 9}) EXPECT_EQ(FlagsAt(idx[static_cast<std::size_t>(i)]) & kImapGoneFlag, 0u) << i;
  // Numbers above 5 moved down by one: 5 now gives UID 106 and 9 gives 110, which leaves 10
  // without an entry.
  for (std::uint32_t s = 5; s <= 9; ++s) EXPECT_EQ(W.FindUidBySeq(s), 101 + s) << s;
  EXPECT_EQ(W.FindUidBySeq(10), 0u);
  EXPECT_EQ(W.BaseIndexOf(105), -1);
  EXPECT_EQ(W.NumberOfMessagesInLocalBaseCache(), 9);
  EXPECT_EQ(fF->GetInt(345), 5);
  EXPECT_EQ(fF->GetInt(329), 1);
  EXPECT_EQ(fF->GetInt(328), 2);
  EXPECT_EQ(fF->GetInt(338), 9);
  auto changes = fHolders->Of<TMsgListFlagChanger>();
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_EQ(changes[0]->fMsgs.size(), 1u);
  EXPECT_EQ(changes[0]->FolderMessage(fF, 0), idx[4]);
}

TEST_F(ImapWatcherTest, AnExpungeBeforeAnyFetchAsksForACountAndChangesNothing) {
  auto idx = Store({7, 8, 9});
  TImapFolderWatcher W(fF);
  std::vector<TMailFolder *> asked;
  W.OnCounterSearchNeeded = [&](TMailFolder *F) { asked.push_back(F); };
  // No sequence number was added, so 3 has no UID; the watcher calls the callback and stops before
  // the base.
  W.Expunged(3);
  EXPECT_EQ(asked, std::vector<TMailFolder *>{fF});
  for (auto i : idx) EXPECT_EQ(FlagsAt(i), 0u);
  EXPECT_TRUE(fHolders->Changers.empty());
}

// The base files themselves go through the folder store (a fixture folder
// has no folder path of its own); what the watcher decides is seen here.
TEST_F(ImapWatcherTest, AnExpungeOfAUidWithNoLocalCopyClearsTheLocalCache) {
  auto idx = Store({7, 8});
  TImapFolderWatcher W(fF);
  // UID 99 is not among the stored 7 and 8, so the lookup misses again after the rebuild.
  W.AddSeq(1, 99);
  W.Expunged(1);
  for (auto i : idx) EXPECT_EQ(FlagsAt(i), 0u);
  // The sequence entry is removed although no local record was found.
  EXPECT_EQ(W.FindUidBySeq(1), 0u);
  ASSERT_EQ(fHolders->Changers.size(), 1u);
  EXPECT_EQ(fHolders->Changers[0]->ChangeAction(), mlaEntireFolder);
}

TEST_F(ImapWatcherTest, DownloadedRecordsAreStoredOncePerUid) {
  Store({5});
  TImapFolderWatcher W(fF);
  // The records are plain allocations; SetMessages frees the duplicates and keeps the ones it
  // stores.
  auto rec = [](std::uint32_t U) {
    auto *M = new TMailMessage();
    M->SetServerDwordUID(true, U);
    M->SetBaseFlags(mmflag::Remote);
    return M;
  };
  std::vector<TMailMessage *> L{rec(5), rec(6), rec(6), rec(7)};
  // 5 is already local and the second 6 repeats the first, which leaves 6 and 7.
  EXPECT_EQ(W.SetMessages(L, true), 2);
  EXPECT_TRUE(L.empty());
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(W.HighUID(), 7u);
  std::vector<TMailMessage *> again{rec(7)};
  EXPECT_EQ(W.SetMessages(again, true), 0);
  EXPECT_EQ(Count(), 3);
  // The second call stored nothing, so it must not have broadcast either.
  ASSERT_EQ(fHolders->Changers.size(), 1u);
  TMsgListChanger &C = *fHolders->Changers[0];
  EXPECT_EQ(C.ChangeAction(), mlaAdd);
  ASSERT_EQ(C.FolderMessageCount(fF), 2);
  // The changer carries the records it stored: the lists take them without reading the base again.
  std::unique_ptr<std::vector<TMailMessage *>> carried(C.GetFolderMessageList(true, fF, nullptr, nullptr));
  ASSERT_NE(carried, nullptr);
  ASSERT_EQ(carried->size(), 2u);
  for (std::size_t i = 0; i < carried->size(); ++i) {
    TMailMessage *M = (*carried)[i];
    EXPECT_EQ(M->ServerDwordUID(), 6u + i);
    EXPECT_EQ(M->Folder, fF);
    EXPECT_EQ(M->BaseIdx, C.FolderMessage(fF, static_cast<std::int32_t>(i)));
    EXPECT_EQ(M->BaseIdx, W.BaseIndexOf(6u + static_cast<std::uint32_t>(i)));
    // Gives back one use for each record in the returned list.
    M->DecUse();
  }
  EXPECT_EQ(C.GetFolderMessageList(true, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ImapWatcherTest, ListingMarksGoneOnlyUidsItCoveredAndDidNotSee) {
  auto idx = Store({1, 2, 3, 4, 9});
  TImapFolderWatcher W(fF);
  W.VanishExpunged({1, 3}, 4);
  const std::uint32_t expect[] = {0, kImapGoneMark, 0, kImapGoneMark, 0};
  for (std::size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(FlagsAt(idx[i]) & kImapGoneMark, expect[i]) << i;
  // Five stored less the two now gone: the index was dropped and its rebuild skips gone messages.
  EXPECT_EQ(W.NumberOfMessagesInLocalBaseCache(), 3);
}

TEST_F(ImapWatcherTest, TheRegistryKeepsOneWatcherPerFolderWhileHeld) {
  TImapFolderWatcher *A = GetFolderWatcher(fF, true);
  // Passing false is enough here, since the watcher already exists.
  TImapFolderWatcher *B = GetFolderWatcher(fF, false);
  EXPECT_EQ(A, B);
  EXPECT_EQ(A->RefCount, 2);
  ReleaseFolderWatcher(B);
  ReleaseFolderWatcher(A);
  // After both releases the entry is gone, and false keeps the call from creating a new one.
  EXPECT_EQ(GetFolderWatcher(fF, false), nullptr);
}

}  // namespace
