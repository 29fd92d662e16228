#include "msglist/holders/ticker_holders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "filters/msgactions/msglist_changers.h"
#include "foundation/date_time.h"
#include "foundation/lists.h"
#include "model/folder.h"
#include "model/msglist_changers.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"
#include "platform/utf.h"

namespace {

class TickerTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    U = NewUser(u"A");
    T = NewFolder(U, "ticker");
    T->SetBool(fldv::OKTicker, true);
    Other = NewFolder(U, "other");
    Other->SetBool(fldv::OKTicker, false);
  }
  TMsgListHolder *Ticker() { return MLHolders->GetHolder(TRollwireHolder::kClassID, nullptr, false, true); }
  // Scans the ticker folder and waits for its result.
  void Scan(TRecordingViewer &V) {
    const std::size_t before = V.Events.size();
    Ticker()->InvalidateFolder(T);
    ASSERT_TRUE(PumpUntil([&] { return V.Events.size() > before && MLHolders->RunningTaskCount() == 0; }));
  }
  // V watches the ticker, which then scans its folder.
  void WatchTicker(TRecordingViewer &V) {
    V.Holders.push_back(Ticker());
    Ticker()->RegisterViewer(&V);
    Scan(V);
  }
  // Announces the stored message Idx of F with its record, as a fetch does.
  void AnnounceStored(TMailFolder *F, std::int32_t Idx) {
    std::vector<TMailMessage *> records;
    for (TMailMessage *M : Records(F))
      if (M->BaseIdx == Idx) records.push_back(M);
      else M->DecUse();
    ASSERT_EQ(records.size(), 1u);
    MLHolders->BroadcastChange(std::make_unique<TRecordsAdder>(F, records));
    MLHolders->FlushPendingAdd();
  }
  TUser *U = nullptr;
  TMailFolder *T = nullptr, *Other = nullptr;
};

TEST_F(TickerTest, ReadAndUnreadMarksMoveMessagesOutOfAndIntoTheTicker) {
  const auto a = Fill(T, {1, 2});
  const auto r = Fill(T, {3}, mmflag::Read);
  TRecordingViewer V;
  WatchTicker(V);
  EXPECT_EQ(Held(Ticker()), a);
  EXPECT_TRUE(Ticker()->GotListOnce());

  // Read: it leaves the ticker.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(T, a[0], 0, mmflag::Read, 0, 0));
  ASSERT_EQ(V.Events.back().Kind, "deleted");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{a[0]});
  EXPECT_EQ(Held(Ticker()), std::vector<std::int32_t>{a[1]});

  // Unread again (its base unchanged, so its real header is read): it comes back with its subject.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(T, r[0], mmflag::Read, 0, 0, 0));
  ASSERT_EQ(V.Events.back().Kind, "added");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{r[0]});
  EXPECT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[1], r[0]}));
  TMailMessage *M = nullptr;
  Ticker()->ForEachMessage([&](TMsgListHolder *, TMailMessage *X, bool &) {
    if (X->BaseIdx == r[0]) M = X;
  });
  ASSERT_NE(M, nullptr);
  EXPECT_FALSE(M->SubjW().empty());

  // Changes in a folder the ticker does not show are ignored.
  const auto o = Fill(Other, {4}, mmflag::Read);
  const std::size_t seen = V.Events.size();
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(Other, o[0], mmflag::Read, 0, 0, 0));
  EXPECT_EQ(V.Events.size(), seen);
  EXPECT_EQ(Ticker()->HasMessage(Other, o[0], 0, ""), 0);
}

TEST_F(TickerTest, StoredRecordsAreLetGoAndTheTickerKeepsWhatItDraws) {
  const auto first = Fill(T, {1});
  TRecordingViewer V;
  WatchTicker(V);
  ASSERT_EQ(Held(Ticker()), first);

  // Two messages stored and announced with their records, as a fetch does.
  const auto stored = Fill(T, {2, 3});
  std::vector<TMailMessage *> all = Records(T), records, mine;
  for (TMailMessage *M : all) {
    if (std::find(stored.begin(), stored.end(), M->BaseIdx) == stored.end()) {
      M->DecUse();
      continue;
    }
    M->Priority = M->BaseIdx == stored[0] ? 2 : -1;
    M->IncUse();  // the test's own use, beside the one the announcement lets go
    records.push_back(M);
    mine.push_back(M);
  }
  ASSERT_EQ(mine.size(), 2u);
  ASSERT_FALSE(mine[0]->ID().empty());
  MLHolders->BroadcastChange(std::make_unique<TRecordsAdder>(T, records));
  MLHolders->FlushPendingAdd();
  ASSERT_EQ(Held(Ticker()), (std::vector<std::int32_t>{first[0], stored[0], stored[1]}));

  for (TMailMessage *M : mine) {
    EXPECT_EQ(M->UseCount(), 1) << "the ticker keeps a use of the stored record " << M->BaseIdx;
    TMailMessage *K = nullptr;
    Ticker()->ForEachMessage([&](TMsgListHolder *, TMailMessage *X, bool &) {
      if (X->BaseIdx == M->BaseIdx) K = X;
    });
    ASSERT_NE(K, nullptr);
    EXPECT_NE(K, M);
    EXPECT_EQ(K->Folder, T);
    EXPECT_EQ(K->FromName(), M->FromName());
    EXPECT_EQ(K->ToNameW(), M->ToNameW());
    EXPECT_EQ(K->SubjW(), M->SubjW());
    EXPECT_FALSE(K->SubjW().empty());
    EXPECT_EQ(K->Size, M->Size);
    EXPECT_EQ(K->Priority, M->Priority);
    EXPECT_EQ(K->_RcvDateUTC, M->_RcvDateUTC);
    EXPECT_EQ(K->_DateUTC, M->_DateUTC);
    EXPECT_EQ(K->Unread(), M->Unread());
    // Nothing the strip does not draw.
    EXPECT_TRUE(K->ID().empty());
  }

  // A kept record still follows reads: read, the message leaves the ticker.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(T, stored[0], 0, mmflag::Read, 0, 0));
  EXPECT_EQ(Held(Ticker()), (std::vector<std::int32_t>{first[0], stored[1]}));
  for (TMailMessage *M : mine) M->DecUse();
}

// The ticker's record of each message it holds, by base index.
std::map<std::int32_t, TMailMessage *> TickerRecords(TMsgListHolder *H) {
  std::map<std::int32_t, TMailMessage *> r;
  H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r[M->BaseIdx] = M; });
  return r;
}

// Sets and clears flags of a message in its base and announces the change, as an action does.
void ChangeFlags(TMailFolder *F, std::int32_t Idx, std::uint32_t On, std::uint32_t Off) {
  TUnixMsgBase MB(F);
  ASSERT_TRUE(MB.BeginWrite());
  const std::uint32_t old = MB.SetMsgFlagsLocalBaseEx(Idx, On, Off);
  const std::uint32_t now = MB.GetMsgFlags(Idx);
  MB.EndWrite();
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, Idx, old, now, 0, 0));
}

TEST_F(TickerTest, TheTickerSharesTheFolderListsRecordsAndBothFollowEveryChange) {
  const auto a = Fill(T, {1, 2, 3, 4});
  const auto r = Fill(T, {5}, mmflag::Read);
  // The folder's own list is read first, then the ticker.
  auto *FH = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(T, false, true));
  TRecordingViewer VF, V;
  Show(FH, VF);
  WatchTicker(V);
  ASSERT_EQ(Held(Ticker()), a);
  for (const auto &[idx, M] : TickerRecords(Ticker())) EXPECT_EQ(M, FH->FindMessage(T, idx)) << idx;

  // An arrival announced with its stored record joins both lists as one record.
  const auto stored = Fill(T, {6});
  AnnounceStored(T, stored[0]);
  std::vector<std::int32_t> want = a;
  want.push_back(stored[0]);
  ASSERT_EQ(Held(Ticker()), want);
  EXPECT_EQ(TickerRecords(Ticker())[stored[0]], FH->FindMessage(T, stored[0]));

  // The folder's list, made first, takes a change first: a new priority is
  // on the shared record before the ticker sees the change, which its viewer
  // still hears of.
  MLHolders->BroadcastChange(TMsgListPriorityChanger::CreateSinglePriority(T, a[3], 0, 2));
  ASSERT_EQ(V.Events.back().Kind, "changed");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{a[3]});
  EXPECT_EQ(TickerRecords(Ticker())[a[3]]->Priority, 2);

  // Each change reaches the ticker's viewer once, whichever list applied it
  // to the shared record first; a read or deleted message leaves the ticker.
  struct {
    std::int32_t Idx;
    std::uint32_t On, Off;
    const char *Told;
    bool StaysInTicker, StaysInFolderList;
  } cases[] = {
      {a[0], mmflag::Flagged | mmflag::Read, 0, "deleted", false, true},
      {a[1], mmflag::Deleted, 0, "deleted", false, false},
      {r[0], 0, mmflag::Read, "added", true, true},
  };
  for (const auto &c : cases) {
    const std::size_t before = V.Events.size();
    ChangeFlags(T, c.Idx, c.On, c.Off);
    ASSERT_EQ(V.Events.size(), before + 1) << c.Idx;
    EXPECT_EQ(V.Events.back().Kind, c.Told) << c.Idx;
    EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{c.Idx});
    const auto held = Held(Ticker());
    EXPECT_EQ(std::find(held.begin(), held.end(), c.Idx) != held.end(), c.StaysInTicker) << c.Idx;
    EXPECT_EQ(FH->FindMessage(T, c.Idx) != nullptr, c.StaysInFolderList) << c.Idx;
  }
  ASSERT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[2], a[3], r[0], stored[0]}));

  // The folder's list closes and is swept: the ticker keeps whole records
  // (the sanitizer build catches one that dangles) and still follows reads.
  FH->UnregisterViewer(&VF);
  Now = FH->EmptyTime + 30000;
  Tick(kMLHSweepTimer);
  ASSERT_FALSE(MLHolders->HasHolder(FH));
  for (const auto &[idx, M] : TickerRecords(Ticker())) {
    EXPECT_EQ(M->Folder, T);
    EXPECT_FALSE(M->SubjW().empty()) << idx;
  }
  ChangeFlags(T, a[2], mmflag::Read, 0);
  EXPECT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[3], r[0], stored[0]}));
  // A reload of the ticker reads the same messages again.
  Scan(V);
  EXPECT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[3], r[0], stored[0]}));
}

// The ticker's base indexes of F in the order it holds them.
std::vector<std::int32_t> TickerOrderOf(TMsgListHolder *H, TMailFolder *F) {
  std::vector<std::int32_t> r;
  H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) {
    if (M->Folder == F) r.push_back(M->BaseIdx);
  });
  return r;
}

// Messages arriving while the ticker and the folder's list both watch the
// folder, whichever of the two read it first: the ticker holds the unread
// messages in key order (arrivals announced last-stored first end at the
// bottom all the same), the list every message, each message one record the
// two share once the list has read, and a read or a deletion of an arrival
// reaches both while the other arrival stays shared.
TEST_F(TickerTest, ArrivalsSeenByTheTickerAndTheListAreOneRecordInOrderWhicheverReadFirst) {
  enum TOrder { ListFirst, TickerFirst, ListReadAfterArrivals };
  struct {
    TOrder Order;
    std::uint32_t Change;
    bool StaysInList;
  } cases[] = {
      {ListFirst, mmflag::Read, true},          {ListFirst, mmflag::Deleted, false},
      {TickerFirst, mmflag::Read, true},        {TickerFirst, mmflag::Deleted, false},
      {ListReadAfterArrivals, mmflag::Read, true}, {ListReadAfterArrivals, mmflag::Deleted, false},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Order)) + " change " + std::to_string(c.Change));
    TMailFolder *F = NewFolder(U, "arrivals" + std::to_string(n++));
    F->SetBool(fldv::OKTicker, true);
    const auto a = Fill(F, {1, 2});
    const auto r = Fill(F, {3}, mmflag::Read);
    auto *FH = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(F, false, true));
    TRecordingViewer VF, V;
    V.Holders.push_back(Ticker());
    Ticker()->RegisterViewer(&V);
    auto scanTicker = [&] {
      const std::size_t before = V.Events.size();
      Ticker()->InvalidateFolder(F);
      ASSERT_TRUE(PumpUntil([&] { return V.Events.size() > before && MLHolders->RunningTaskCount() == 0; }));
    };
    if (c.Order == ListFirst) Show(FH, VF);
    scanTicker();
    if (c.Order == TickerFirst) Show(FH, VF);
    ASSERT_EQ(TickerOrderOf(Ticker(), F), a);

    const auto s = Fill(F, {4, 5});
    AnnounceStored(F, s[1]);
    AnnounceStored(F, s[0]);
    if (c.Order == ListReadAfterArrivals) Show(FH, VF);
    const std::vector<std::int32_t> unread = {a[0], a[1], s[0], s[1]};
    EXPECT_EQ(TickerOrderOf(Ticker(), F), unread);
    EXPECT_EQ(Held(FH), (std::vector<std::int32_t>{a[0], a[1], r[0], s[0], s[1]}));
    const auto records = TickerRecords(Ticker());
    for (std::int32_t idx : unread) {
      TMailMessage *M = FH->FindMessage(F, idx);
      ASSERT_NE(M, nullptr) << idx;
      EXPECT_EQ(records.at(idx), M) << idx;
      EXPECT_EQ(M->UseCount(), 2) << idx;  // the list's and the ticker's
      EXPECT_TRUE(M->Unread());
    }
    TMailMessage *kept = FH->FindMessage(F, s[1]);
    const std::u16string keptSubject = kept->SubjW();

    ChangeFlags(F, s[0], c.Change, 0);
    EXPECT_EQ(TickerOrderOf(Ticker(), F), (std::vector<std::int32_t>{a[0], a[1], s[1]}));
    EXPECT_EQ(FH->FindMessage(F, s[0]) != nullptr, c.StaysInList);
    if (c.StaysInList) {
      EXPECT_FALSE(FH->FindMessage(F, s[0])->Unread());
      EXPECT_EQ(FH->FindMessage(F, s[0])->UseCount(), 1);  // the list's alone
    }
    EXPECT_EQ(FH->FindMessage(F, s[1]), kept);
    EXPECT_EQ(TickerRecords(Ticker()).at(s[1]), kept);
    EXPECT_EQ(kept->UseCount(), 2);
    EXPECT_EQ(kept->SubjW(), keptSubject);
    ASSERT_EQ(V.Events.back().Kind, "deleted");
    EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{s[0]});
    FH->UnregisterViewer(&VF);
    Ticker()->UnregisterViewer(&V);
  }
}

// Many arrivals, announced one by one in either order or all at once, with
// the folder's list shown or not: the ticker holds each once in base order
// and finds each by its place, follows the reads and deletions of those it
// holds, takes a message made unread back at its place, and lets every one
// go with its account's folders.
TEST_F(TickerTest, ManyArrivalsAreHeldInOrderAndFoundByTheirPlacesThroughReadsAndDeletions) {
  enum TAnnounce { Ascending, Descending, AllAtOnce };
  const struct {
    TAnnounce Announce;
    int Count;
    bool ListShown;
  } cases[] = {
      {Ascending, 70, false}, {Descending, 70, false}, {AllAtOnce, 300, false},
      {Descending, 40, true}, {AllAtOnce, 70, true},
  };
  auto *ticker = static_cast<TSMLHolder *>(Ticker());
  std::vector<std::pair<TMailFolder *, std::vector<std::int32_t>>> shown;
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Announce)) + " of " + std::to_string(c.Count) +
                 (c.ListShown ? " beside the list" : ""));
    TMailFolder *F = NewFolder(U, "many" + std::to_string(n++));
    F->SetBool(fldv::OKTicker, true);
    const auto first = Fill(F, {1});
    auto *FH = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(F, false, true));
    TRecordingViewer VF, V;
    if (c.ListShown) Show(FH, VF);
    V.Holders.push_back(Ticker());
    Ticker()->RegisterViewer(&V);
    const std::size_t scanned = V.Events.size();
    Ticker()->InvalidateFolder(F);
    ASSERT_TRUE(PumpUntil([&] { return V.Events.size() > scanned && MLHolders->RunningTaskCount() == 0; }));
    ASSERT_EQ(TickerOrderOf(Ticker(), F), first);

    std::vector<std::uint32_t> seeds;
    for (int i = 0; i < c.Count; ++i) seeds.push_back(static_cast<std::uint32_t>(100 + i));
    const auto s = Fill(F, seeds);
    if (c.Announce == AllAtOnce) {
      std::vector<TMailMessage *> records;
      for (TMailMessage *M : Records(F)) {
        if (M->BaseIdx != first[0]) records.push_back(M);
        else M->DecUse();
      }
      ASSERT_EQ(records.size(), s.size());
      MLHolders->BroadcastChange(std::make_unique<TRecordsAdder>(F, records));
      MLHolders->FlushPendingAdd();
    } else if (c.Announce == Ascending) {
      for (std::int32_t idx : s) AnnounceStored(F, idx);
    } else {
      for (auto it = s.rbegin(); it != s.rend(); ++it) AnnounceStored(F, *it);
    }
    std::vector<std::int32_t> held = first;
    held.insert(held.end(), s.begin(), s.end());
    ASSERT_EQ(TickerOrderOf(Ticker(), F), held);
    for (std::int32_t idx : held) {
      TMailMessage *M = ticker->FindMessage(F, idx);
      ASSERT_NE(M, nullptr) << idx;
      EXPECT_EQ(M->BaseIdx, idx);
      EXPECT_EQ(Ticker()->HasMessage(F, idx, M->BaseUID(), ""), 100) << idx;
      if (c.ListShown) {
        EXPECT_EQ(M, FH->FindMessage(F, idx)) << idx;
      }
    }

    // Every third read, every third after it deleted, from the back and the front.
    std::vector<std::int32_t> gone;
    for (std::size_t i = s.size(); i-- > 0;)
      if (i % 3 == 0) {
        ChangeFlags(F, s[i], mmflag::Read, 0);
        gone.push_back(s[i]);
      }
    for (std::size_t i = 0; i < s.size(); ++i)
      if (i % 3 == 1) {
        ChangeFlags(F, s[i], mmflag::Deleted, 0);
        gone.push_back(s[i]);
      }
    std::erase_if(held, [&](std::int32_t idx) { return std::find(gone.begin(), gone.end(), idx) != gone.end(); });
    ASSERT_EQ(TickerOrderOf(Ticker(), F), held);
    for (std::int32_t idx : gone) {
      EXPECT_EQ(ticker->FindMessage(F, idx), nullptr) << idx;
      EXPECT_EQ(Ticker()->HasMessage(F, idx, 0, ""), 0) << idx;
    }
    for (std::int32_t idx : held) EXPECT_EQ(Ticker()->HasMessage(F, idx, 0, ""), 100) << idx;

    // A read one made unread again comes back at its place, once.
    ChangeFlags(F, s[3], 0, mmflag::Read);
    ASSERT_EQ(V.Events.back().Kind, "added");
    EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{s[3]});
    held.insert(std::lower_bound(held.begin(), held.end(), s[3]), s[3]);
    ASSERT_EQ(TickerOrderOf(Ticker(), F), held);
    ASSERT_NE(ticker->FindMessage(F, s[3]), nullptr);
    EXPECT_EQ(ticker->FindMessage(F, s[3])->BaseIdx, s[3]);
    shown.emplace_back(F, held);
    FH->UnregisterViewer(&VF);
    Ticker()->UnregisterViewer(&V);
  }
  // Every folder keeps what it held through the other folders' arrivals.
  for (const auto &[F, held] : shown) EXPECT_EQ(TickerOrderOf(Ticker(), F), held);
  ASSERT_TRUE(ticker->DropFoldersOf(U));
  EXPECT_TRUE(Held(Ticker()).empty());
  for (const auto &[F, held] : shown)
    for (std::int32_t idx : held) EXPECT_EQ(Ticker()->HasMessage(F, idx, 0, ""), 0) << idx;
}

// What the lists show of a record, to hold against the record of the same
// message read from its base.
std::string Shown(TMailMessage *M) {
  return Utf16ToUtf8(M->FromName() + u"|" + M->FromAddrW() + u"|" + M->ToNameW() + u"|" + M->SubjW()) + "|" +
         std::to_string(M->Size) + "|" + std::to_string(M->BaseFlags()) + "|" + std::to_string(M->_DateUTC);
}

// A message stored as a fetch stores it: the lists take the copy of its
// record a fetch announces, which reads its texts back from the base when
// shown; they show it, follow its flags, drop it when deleted or moved away,
// and a restart reads the very same record from the base.
TEST_F(TickerTest, AStoredRecordsThinCopyIsWhatTheListsShowAndChangeAsAReadOne) {
  const auto a = Fill(T, {1});
  auto *FH = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(T, false, true));
  TRecordingViewer VF, V;
  Show(FH, VF);
  WatchTicker(V);
  ASSERT_EQ(Held(Ticker()), a);

  std::vector<TMailMessage *> records, mine;
  {
    TUnixMsgBase MB(T);
    ASSERT_TRUE(MB.BeginWrite());
    for (std::uint32_t seed : {2u, 3u, 4u, 5u}) {
      TMemoryStream S(TestMessage(seed));
      TMailMessage *R = nullptr;
      ASSERT_GE(MB.StoreMsgExMemo(&S, "uid" + std::to_string(seed), 0, 0, u"", &R), 0);
      ASSERT_NE(R, nullptr);
      TMailMessagePtr storedRecord(R);
      // The sender handed on as a fetch does.
      std::u16string name, addr;
      R->DecodedSender(name, addr);
      EXPECT_EQ(addr, u"sender" + Utf8ToUtf16(std::to_string(seed % 7)) + u"@example.org");
      R->Folder = T;
      TMailMessage *Thin = MB.ThinCopyOfStored(*R);  // the announcement's use
      EXPECT_TRUE(Thin->TextsLeftAtSource()) << seed;
      Thin->IncUse();  // the test's own
      records.push_back(Thin);
      mine.push_back(Thin);
    }
    MB.EndWrite();
  }
  MLHolders->BroadcastChange(std::make_unique<TRecordsAdder>(T, records));
  MLHolders->FlushPendingAdd();
  std::vector<std::int32_t> stored;
  for (TMailMessage *M : mine) stored.push_back(M->BaseIdx);
  ASSERT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[0], stored[0], stored[1], stored[2], stored[3]}));
  const auto records0 = Records(T);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    SCOPED_TRACE(i);
    TMailMessage *M = mine[i];
    EXPECT_EQ(FH->FindMessage(T, M->BaseIdx), M);
    EXPECT_EQ(TickerRecords(Ticker())[M->BaseIdx], M);
    // The same record a load of the base makes, byte for byte.
    TMailMessage *L = records0[static_cast<std::size_t>(M->BaseIdx)];
    TMemoryStream a1, b1;
    M->SaveToStreamNew(a1);
    L->SaveToStreamNew(b1);
    EXPECT_EQ(a1.DataString(), b1.DataString());
    EXPECT_EQ(Shown(M), Shown(L));
  }
  for (TMailMessage *M : records0) M->DecUse();

  // Flags, a deletion and a move, each written to the base and announced.
  ChangeFlags(T, stored[0], mmflag::Flagged, 0);
  EXPECT_TRUE(mine[0]->BaseFlags() & mmflag::Flagged);
  EXPECT_EQ(FH->FindMessage(T, stored[0]), mine[0]);
  ChangeFlags(T, stored[1], mmflag::Read, 0);
  EXPECT_FALSE(mine[1]->Unread());
  EXPECT_EQ(FH->FindMessage(T, stored[1]), mine[1]);
  ChangeFlags(T, stored[2], mmflag::Deleted, 0);
  EXPECT_EQ(FH->FindMessage(T, stored[2]), nullptr);
  std::int32_t movedTo = -1;
  {
    TUnixMsgBase Src(T), Dst(Other);
    ASSERT_TRUE(Src.BeginWrite());
    ASSERT_TRUE(Dst.BeginWrite());
    movedTo = Dst.CopyChainEx(Src, stored[3], mcoMove);
    ASSERT_GE(movedTo, 0);
    EXPECT_TRUE(Src.fIndex->GetFlags(stored[3]) & mmflag::Deleted);
    Dst.EndWrite();
    Src.EndWrite();
  }
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(T, stored[3], 0, mmflag::Deleted, 0, 0));
  EXPECT_EQ(FH->FindMessage(T, stored[3]), nullptr);
  EXPECT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[0], stored[0]}));
  EXPECT_EQ(Held(FH), (std::vector<std::int32_t>{a[0], stored[0], stored[1]}));
  const std::string movedShown = Shown(mine[3]);

  // A restart: the lists read the folders from their bases again and show
  // what they showed of the stored records, changes included.
  const std::string shown0 = Shown(mine[0]), shown1 = Shown(mine[1]);
  for (TMailMessage *M : mine) M->DecUse();
  FH->UnregisterViewer(&VF);
  Ticker()->UnregisterViewer(&V);
  FreeMLHolders();
  ProcessMessages();
  FinalizeMBase();
  CreateMLHolders();
  auto *again = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(T, false, true));
  TRecordingViewer VA;
  Show(again, VA);
  EXPECT_EQ(Held(again), (std::vector<std::int32_t>{a[0], stored[0], stored[1]}));
  ASSERT_NE(again->FindMessage(T, stored[0]), nullptr);
  EXPECT_EQ(Shown(again->FindMessage(T, stored[0])), shown0);
  ASSERT_NE(again->FindMessage(T, stored[1]), nullptr);
  EXPECT_EQ(Shown(again->FindMessage(T, stored[1])), shown1);
  const auto moved = Records(Other);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]->SubjW(), u"message 5");
  for (TMailMessage *M : moved) M->DecUse();
  EXPECT_NE(movedShown.find("message 5"), std::string::npos);
}

TEST_F(TickerTest, ATickerReadFirstTakesTheFolderListsRecordsAndTheListOutlivesTheTicker) {
  const auto a = Fill(T, {1, 2, 3});
  TRecordingViewer V, VF;
  V.Holders.push_back(Ticker());
  Ticker()->RegisterViewer(&V);
  // The ticker reads first (its own copies), then the folder's list: the
  // ticker takes the list's records once the list has read them, and its
  // viewer gets them under the same keys.
  Scan(V);
  ASSERT_EQ(Held(Ticker()), a);
  auto *FH = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(T, false, true));
  Show(FH, VF);
  ASSERT_EQ(V.Events.back().Kind, "added");
  EXPECT_EQ(V.Events.back().Indexes, a);
  ASSERT_EQ(Held(Ticker()), a);
  for (const auto &[idx, M] : TickerRecords(Ticker())) EXPECT_EQ(M, FH->FindMessage(T, idx)) << idx;
  // A reload of the ticker keeps sharing them.
  Scan(V);
  ASSERT_EQ(Held(Ticker()), a);
  for (const auto &[idx, M] : TickerRecords(Ticker())) EXPECT_EQ(M, FH->FindMessage(T, idx)) << idx;

  // The ticker lets go of the account's folders (as when the account's
  // folders are made anew); the folder's list keeps its records.
  ASSERT_TRUE(static_cast<TSMLHolder *>(Ticker())->DropFoldersOf(U));
  EXPECT_TRUE(Held(Ticker()).empty());
  ASSERT_EQ(Held(FH), a);
  for (std::int32_t idx : a) {
    TMailMessage *M = FH->FindMessage(T, idx);
    ASSERT_NE(M, nullptr);
    EXPECT_FALSE(M->SubjW().empty()) << idx;
    EXPECT_TRUE(M->Unread());
  }
  // A read after that reaches the folder's list alone.
  ChangeFlags(T, a[0], mmflag::Read, 0);
  EXPECT_FALSE(FH->FindMessage(T, a[0])->Unread());
  EXPECT_TRUE(Held(Ticker()).empty());
}

// A viewer that runs a step when its holder has taken in a list.
class TRefillHookViewer : public TRecordingViewer {
public:
  void MLVRefill(TMsgListHolder *H) override {
    TRecordingViewer::MLVRefill(H);
    if (OnRefill) std::exchange(OnRefill, nullptr)();
  }
  std::function<void()> OnRefill;
};

// The keys a viewer was left with: what it was told was added, less what it
// was told was deleted, in order.
std::vector<std::int32_t> ToldHeld(const TRecordingViewer &V) {
  std::set<std::int32_t> held;
  for (const auto &E : V.Events)
    for (std::int32_t idx : E.Indexes) {
      if (E.Kind == "added") held.insert(idx);
      else if (E.Kind == "deleted") held.erase(idx);
    }
  return {held.begin(), held.end()};
}

// The account's folder objects are made anew (its folders restored) while
// the ticker waits for a folder in each of the ways it can: the ticker never
// reaches the old object again, and it ends with the unread messages of the
// new one, as its own read or its list's.
TEST_F(TickerTest, AFolderMadeAnewWhileTheTickerWaitsForItIsReadUnderItsNewObject) {
  enum TWait {
    ScanResultOnItsWay,     // the scan's result for the folder is not delivered yet
    LeftToListOnItsWay,     // the scan's word that it left the folder to its list, not delivered yet
    ListReadOnItsWay,       // the folder's list reads
    ScanRunning,            // the ticker's scan of the folder runs
    AwaitedFromList,        // the scan left the folder to its list, whose read is on its way
  };
  const struct {
    TWait Wait;
    const char *Name;
  } cases[] = {
      {ScanResultOnItsWay, "scan's result on its way"},
      {LeftToListOnItsWay, "word of a folder left to its list on its way"},
      {ListReadOnItsWay, "list's read on its way"},
      {ScanRunning, "scan running"},
      {AwaitedFromList, "folder awaited from its list's read"},
  };
  U->SetOKPassword(true);
  U->CreateFolders();
  UsersList().push_back(U);
  std::vector<std::unique_ptr<TMailFolder>> objects;
  struct TListed {
    TUser *User;
    std::vector<std::unique_ptr<TMailFolder>> &Objects;
    ~TListed() {
      for (auto &F : Objects) User->Folders->DeleteSubFolder(F.get());
      std::erase(UsersList(), User);
    }
  } listed{U, objects};
  // The folder's object as the account's folder file makes it: one base.
  auto makeObject = [&] {
    auto F = std::make_unique<TMailFolder>();
    F->AfterConstruction();
    F->SetData(U, U->Folders, u"watched");
    F->SetBool(fldv::OKTicker, true);
    U->Folders->AddSubFolder(F.get());
    fFiles[F.get()] = Utf8ToUtf16(fDir + "watched.PLB");
    objects.push_back(std::move(F));
    return objects.back().get();
  };
  TMailFolder *W = makeObject();
  // As restoring the account does: the holders let go, the new object is
  // made (before the old one goes, so that it never takes its address), the
  // old one is freed, the holders read again.
  auto makeAnew = [&] {
    MLHolders->ReleaseAccountFolders(U);
    TMailFolder *old = W;
    W = makeObject();
    U->Folders->DeleteSubFolder(old);
    fFiles.erase(old);
    std::erase_if(objects, [old](const auto &F) { return F.get() == old; });
  };
  const auto want = Fill(W, {1, 2, 3});
  Fill(W, {4}, mmflag::Read);
  TRecordingViewer V;
  V.Holders.push_back(Ticker());
  Ticker()->RegisterViewer(&V);
  ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0 && Held(Ticker()) == want; }));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto *FH = static_cast<TFolderMsgListHolder *>(MLHolders->GetFolderHolder(W, false, true));
    // The scan's result for W, handed to the registry to deliver.
    auto postResult = [&](bool LeftToList) {
      TMsgList L;
      if (!LeftToList) {
        for (TMailMessage *M : Records(W)) {
          if (M->Unread()) L.push_back(M);
          else M->DecUse();
        }
      }
      auto R = std::make_unique<TTickerSingleFolderTask>(Ticker(), W, L);
      R->FromFolderList = LeftToList;
      MLHolders->TaskFinished(std::move(R));
    };
    switch (c.Wait) {
      case ScanResultOnItsWay: postResult(false); break;
      case LeftToListOnItsWay:
        FH->Refresh(hrtRoutine, false);
        ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0 && FH->GotListOnce(); }));
        postResult(true);
        break;
      case ListReadOnItsWay: FH->Refresh(hrtRoutine, false); break;
      case ScanRunning: Ticker()->InvalidateFolder(W); break;
      case AwaitedFromList: {
        FH->ReadAhead();
        TMsgList none;
        auto R = std::make_unique<TTickerSingleFolderTask>(Ticker(), W, none);
        R->FromFolderList = true;
        Ticker()->TaskDone(R.release());
        break;
      }
    }
    makeAnew();
    EXPECT_FALSE(MLHolders->HasHolder(FH));
    MLHolders->AccountFoldersReplaced();
    ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0 && Held(Ticker()) == want; }))
        << ::testing::PrintToString(Held(Ticker()));
    ProcessMessages();
    EXPECT_EQ(Held(Ticker()), want);
    EXPECT_EQ(ToldHeld(V), want);
    for (const auto &[idx, M] : TickerRecords(Ticker())) {
      EXPECT_EQ(M->Folder, W) << idx;
      EXPECT_FALSE(M->SubjW().empty()) << idx;
    }
    // The new object is followed: a message read there leaves the ticker.
    ChangeFlags(W, want[0], mmflag::Read, 0);
    EXPECT_EQ(Held(Ticker()), std::vector<std::int32_t>(want.begin() + 1, want.end()));
    ChangeFlags(W, want[0], 0, mmflag::Read);
    ASSERT_TRUE(PumpUntil([&] { return Held(Ticker()) == want; }));
  }
  Ticker()->UnregisterViewer(&V);
}

TEST_F(TickerTest, TheTickerShowsTheSameMessagesWhicheverOfItAndTheFolderListReadsFirst) {
  enum TOrder {
    ListReadsFirst,         // the list has read before the ticker's scan
    ScanRunsWhileListReads, // both read at once: the scan leaves the folder to the list
    ScanResultFirst,        // the scan's word arrives before the list has read
    ListClosedBeforeRead,   // the list's viewer leaves before its read is in
    ListLoadFails,          // the list's read cannot open the folder's base
    ArrivalBetween,         // a message arrives while the ticker waits for the list
  };
  const struct {
    TOrder Order;
    const char *Name;
  } cases[] = {
      {ListReadsFirst, "list reads first"},
      {ScanRunsWhileListReads, "scan while the list reads"},
      {ScanResultFirst, "scan's result first"},
      {ListClosedBeforeRead, "list closed before it reads"},
      {ListLoadFails, "list's load fails"},
      {ArrivalBetween, "arrival between the two"},
  };
  const auto a = Fill(T, {1, 2, 3});
  Fill(T, {4}, mmflag::Read);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto *FH = static_cast<TFolderMsgListHolder *>(MLHolders->GetFolderHolder(T, false, true));
    ASSERT_FALSE(FH->GotListOnce());
    TRecordingViewer V;
    TRefillHookViewer VF;
    VF.Holders.push_back(FH);
    V.Holders.push_back(Ticker());
    Ticker()->RegisterViewer(&V);
    // The scan's answer for a folder it left to the folder's own list, handed
    // over before anything else is delivered.
    auto leftToList = [&] {
      TMsgList none;
      auto R = std::make_unique<TTickerSingleFolderTask>(Ticker(), T, none);
      R->FromFolderList = true;
      Ticker()->TaskDone(R.release());
    };
    std::vector<std::int32_t> want = a;
    switch (c.Order) {
      case ListReadsFirst:
        Show(FH, VF);
        Scan(V);
        break;
      case ScanRunsWhileListReads:
        FH->ReadAhead();
        Ticker()->InvalidateFolder(T);
        break;
      case ScanResultFirst:
        FH->ReadAhead();
        leftToList();
        // The ticker waits for the list: the list's read is the only one.
        EXPECT_TRUE(Held(Ticker()).empty());
        EXPECT_EQ(MLHolders->RunningTaskCount(), 1);
        break;
      case ListClosedBeforeRead:
        FH->RegisterViewer(&VF);
        leftToList();
        FH->UnregisterViewer(&VF);
        // A sweep while the read is on its way leaves the list to it.
        Now += 60000;
        Tick(kMLHSweepTimer);
        break;
      case ListLoadFails: {
        // The list finds no base; the folder's base is back for the ticker's
        // own scan, which the failed read must start.
        const std::u16string base = fFiles[T];
        std::filesystem::create_directories(fDir + "unreadable.PLB");
        fFiles[T] = Utf8ToUtf16(fDir + "unreadable.PLB");
        VF.OnRefill = [&, base] { fFiles[T] = base; };
        FH->RegisterViewer(&VF);
        leftToList();
        ASSERT_TRUE(PumpUntil([&] { return FH->GotListOnce(); }));
        EXPECT_FALSE(FH->LastReadWhole());
        EXPECT_TRUE(Held(FH).empty());
        break;
      }
      case ArrivalBetween: {
        FH->ReadAhead();
        leftToList();
        const auto stored = Fill(T, {5});
        AnnounceStored(T, stored[0]);
        const auto early = Held(Ticker());
        EXPECT_NE(std::find(early.begin(), early.end(), stored[0]), early.end()) << "the arrival is shown at once";
        want.push_back(stored[0]);
        break;
      }
    }
    ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0 && Held(Ticker()) == want; }))
        << ::testing::PrintToString(Held(Ticker()));
    ProcessMessages();
    EXPECT_EQ(Held(Ticker()), want);
    EXPECT_EQ(ToldHeld(V), want);
    // Where the list has read the whole folder the ticker holds its records.
    if (MLHolders->HasHolder(FH) && FH->LastReadWhole()) {
      for (const auto &[idx, M] : TickerRecords(Ticker())) EXPECT_EQ(M, FH->FindMessage(T, idx)) << idx;
    }
    for (const auto &[idx, M] : TickerRecords(Ticker())) EXPECT_FALSE(M->SubjW().empty()) << idx;
    // A list whose read failed still takes in what arrives since: the ticker
    // shares its record of an arrival instead of keeping a copy of its own.
    if (c.Order == ListLoadFails) {
      const auto stored = Fill(T, {6});
      AnnounceStored(T, stored[0]);
      ASSERT_TRUE(PumpUntil([&] { return Held(Ticker()).size() == want.size() + 1; }));
      TMailMessage *M = FH->FindMessage(T, stored[0]);
      ASSERT_NE(M, nullptr);
      EXPECT_EQ(TickerRecords(Ticker()).at(stored[0]), M);
      EXPECT_EQ(M->UseCount(), 2);  // the list's and the ticker's
      // Read, it leaves the ticker and the cases after this one.
      ChangeFlags(T, stored[0], mmflag::Read, 0);
      ASSERT_TRUE(PumpUntil([&] { return Held(Ticker()) == want; }));
    }
    // The list goes; a read after that still reaches the ticker.
    if (MLHolders->HasHolder(FH)) {
      if (FH->HasViewers()) FH->UnregisterViewer(&VF);
      Now += 60000;
      Tick(kMLHSweepTimer);
      ASSERT_FALSE(MLHolders->HasHolder(FH));
    }
    ChangeFlags(T, a[0], mmflag::Read, 0);
    EXPECT_EQ(Held(Ticker()), std::vector<std::int32_t>(want.begin() + 1, want.end()));
    ChangeFlags(T, a[0], 0, mmflag::Read);
    // The next case starts from an empty ticker.
    ASSERT_TRUE(static_cast<TSMLHolder *>(Ticker())->DropFoldersOf(U));
    Ticker()->UnregisterViewer(&V);
  }
}

TEST_F(TickerTest, AReplacementThatRenumbersASharedRecordLeavesNoStalePlaceInTheTicker) {
  const auto a = Fill(T, {1, 2});
  auto *FH = static_cast<TSMLHolder *>(MLHolders->GetFolderHolder(T, false, true));
  TRecordingViewer VF, V;
  Show(FH, VF);
  WatchTicker(V);
  ASSERT_EQ(TickerRecords(Ticker())[a[0]], FH->FindMessage(T, a[0]));

  // The folder's list moves the shared record to place 40 in place.
  auto *R = new TMailMessage();
  R->Folder = T;
  R->BaseIdx = 40;
  R->SetItem(7, "replacement@example.org");
  auto C = std::make_unique<TReplaceMsgChanger>(R, a[0]);
  R->Free();
  const std::size_t before = V.Events.size();
  MLHolders->BroadcastChange(std::move(C));
  ASSERT_TRUE(PumpUntil([&] { return MLHolders->RunningTaskCount() == 0; }));
  ProcessMessages();
  // The viewer lost the old place (told by key; the record it names is at its new place now).
  EXPECT_TRUE(std::any_of(V.Events.begin() + static_cast<std::ptrdiff_t>(before), V.Events.end(),
                          [](const auto &E) { return E.Kind == "deleted"; }));
  EXPECT_EQ(Held(Ticker()), (std::vector<std::int32_t>{a[1], 40}));
  // A read of the message at its new place takes it out of the ticker.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(T, 40, 0, mmflag::Read, 0, 0));
  EXPECT_EQ(Held(Ticker()), std::vector<std::int32_t>{a[1]});
}

TEST_F(TickerTest, ASecondRequestToLoadEveryFolderIsServedAndOneAfterALoadGetsItsOwn) {
  // A load of every folder walks the open accounts' folder trees.
  U->SetOKPassword(true);
  U->CreateFolders();
  TMailFolder *W = NewTreeFolder(U, u"watched");
  W->SetBool(fldv::OKTicker, true);
  UsersList().push_back(U);
  struct TListed {
    TUser *User;
    ~TListed() { std::erase(UsersList(), User); }
  } listed{U};
  const auto first = Fill(W, {1, 2});
  Fill(W, {3}, mmflag::Read);
  TRecordingViewer V;
  V.Holders.push_back(Ticker());
  // The start asks twice: the viewer's registration and the ticker's own request.
  Ticker()->RegisterViewer(&V);
  Ticker()->Refresh(hrtRoutine, false);
  ASSERT_TRUE(PumpUntil([&] { return !V.Events.empty() && MLHolders->RunningTaskCount() == 0; }));
  EXPECT_EQ(Held(Ticker()), first);

  // Stored while no load waits: the next request loads the folder again.
  const auto later = Fill(W, {4});
  Ticker()->Refresh(hrtRoutine, false);
  std::vector<std::int32_t> all = first;
  all.insert(all.end(), later.begin(), later.end());
  ASSERT_TRUE(PumpUntil([&] { return Held(Ticker()) == all && MLHolders->RunningTaskCount() == 0; }));
  Ticker()->ForEachMessage([&](TMsgListHolder *, TMailMessage *X, bool &) {
    EXPECT_EQ(X->Folder, W);
    EXPECT_TRUE(X->ID().empty()) << "the ticker's copy keeps only what it draws";
    EXPECT_FALSE(X->SubjW().empty());
  });
  Ticker()->UnregisterViewer(&V);
}

// 2 March 2026 10:00 UTC as file-time ticks.
TFileTime FixedNow() { return kUnixEpochTicks + 1772445600LL * 10000000LL; }

TEST_F(TickerTest, AMessageMadeUnreadWhoseHeaderCannotBeReadStaysABlankDatedNow) {
  Fill(T, {1});
  TRecordingViewer V;
  WatchTicker(V);
  SetUtcClock(FixedNow);
  struct Restore {
    ~Restore() { SetUtcClock(nullptr); }
  } restore;
  // Index 40 is not in the base, so only the blank record can take the change.
  MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(T, 40, mmflag::Read, 0, 0, 0));
  ASSERT_EQ(V.Events.back().Kind, "added");
  EXPECT_EQ(V.Events.back().Indexes, std::vector<std::int32_t>{40});
  TMailMessage *M = nullptr;
  Ticker()->ForEachMessage([&](TMsgListHolder *, TMailMessage *X, bool &) {
    if (X->BaseIdx == 40) M = X;
  });
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Folder, T);
  EXPECT_TRUE(M->Unread());
  EXPECT_EQ(M->_DateUTC, FileTimeToDateTime(FixedNow()));
  EXPECT_EQ(M->_RcvDateUTC, FileTimeToDateTime(FixedNow()));
}

TEST_F(TickerTest, ASecondResultForAFolderReplacesTheFirstAndTheHolderIsNeverSwept) {
  const auto a = Fill(T, {1, 2});
  TRecordingViewer V;
  WatchTicker(V);
  const auto b = Fill(T, {3});
  V.Events.clear();
  Scan(V);
  ASSERT_EQ(V.Kinds(), (std::vector<std::string>{"deleted", "added"}));
  EXPECT_EQ(V.Events[0].Indexes, a);
  EXPECT_EQ(V.Events[1].Indexes, (std::vector<std::int32_t>{a[0], a[1], b[0]}));

  TMsgListHolder *H = Ticker();
  H->UnregisterViewer(&V);
  V.Holders.clear();
  Now += 10 * kMLHKeepEmptyMs;
  Tick(kMLHSweepTimer);
  EXPECT_TRUE(MLHolders->HasHolder(H));
}

// A viewer that fails when told of deleted messages.
class TThrowingViewer : public TRecordingViewer {
public:
  void MLVMessagesDeleted(TMsgListHolder *H, T64HashTable &L) override {
    TRecordingViewer::MLVMessagesDeleted(H, L);
    throw std::runtime_error("viewer failed");
  }
};

// The whole list of a folder is to be taken again (as a server's folder
// that was cleared); it names no records.
class TFolderListAgainChanger : public TMsgListChanger {
public:
  explicit TFolderListAgainChanger(TMailFolder *AFolder) : fFolder(AFolder) {}
  TMLChangeAction ChangeAction() override { return mlaEntireFolder; }
  TMailFolder *GetFolder(std::int32_t I) override { return I == 0 ? fFolder : nullptr; }
  std::vector<TMailMessage *> *GetFolderMessageList(bool, TMailFolder *F, std::vector<TMailMessage *> *L,
                                                    void *) override {
    return F == fFolder && !L ? new std::vector<TMailMessage *>() : L;
  }

private:
  TMailFolder *fFolder;
};

TEST_F(TickerTest, RecordsTheTickerLetsGoAreReleasedEvenWhenAViewerThrowsOnTheirDeletion) {
  enum TWay { Reload, Replacement, EntireFolder };
  const struct {
    TWay Way;
    const char *Name;
    std::uint32_t Seed;
  } ways[] = {
      {Reload, "the folder read again", 1},
      {Replacement, "a replacement that renumbers", 2},
      {EntireFolder, "the folder's whole list taken again", 3},
  };
  for (const auto &w : ways) {
    const TWay way = w.Way;
    SCOPED_TRACE(w.Name);
    const auto a = Fill(T, {w.Seed});
    TThrowingViewer V;
    V.Holders.push_back(Ticker());
    Ticker()->RegisterViewer(&V);
    Scan(V);
    TMailMessage *M = TickerRecords(Ticker())[a[0]];
    ASSERT_NE(M, nullptr);
    M->IncUse();
    ASSERT_EQ(M->UseCount(), 2);
    const std::size_t before = V.Events.size();
    if (way == Reload) {
      Ticker()->InvalidateFolder(T);
    } else if (way == EntireFolder) {
      try {
        MLHolders->BroadcastChange(std::make_unique<TFolderListAgainChanger>(T));
      } catch (const std::runtime_error &) {
      }
    } else {
      auto *R = new TMailMessage();
      R->Folder = T;
      R->BaseIdx = a[0] + 50;
      R->SetItem(7, "replacement@example.org");
      auto C = std::make_unique<TReplaceMsgChanger>(R, a[0]);
      R->Free();
      try {
        MLHolders->BroadcastChange(std::move(C));
      } catch (const std::runtime_error &) {
      }
    }
    ASSERT_TRUE(PumpUntil([&] {
      return MLHolders->RunningTaskCount() == 0 &&
             std::any_of(V.Events.begin() + static_cast<std::ptrdiff_t>(before), V.Events.end(),
                         [](const auto &E) { return E.Kind == "deleted"; });
    }));
    ProcessMessages();
    EXPECT_EQ(M->UseCount(), 1) << "only the test's own use is left";
    M->DecUse();
    Ticker()->UnregisterViewer(&V);
    static_cast<TSMLHolder *>(Ticker())->DropFoldersOf(U);
  }
}

TEST_F(TickerTest, TheTickerBrowseListTakesNewUnreadMessagesOfTickerFoldersOnly) {
  const auto a = Fill(T, {1, 2});
  TRecordingViewer Load;
  TMsgListHolder *FH = MLHolders->GetFolderHolder(T, false, true);
  Show(FH, Load);
  TList L;
  L.Add(FH->GetMessage(0));
  TMsgListHolder *H = MLHolders->GetHolder(TMsgTickerSimpleListHolder::kClassID, &L, false, true);
  TRecordingViewer V;
  V.Holders.push_back(H);
  H->RegisterViewer(&V);
  ASSERT_EQ(Held(H), std::vector<std::int32_t>{a[0]});

  struct {
    TMailFolder *F;
    std::uint32_t Flags;
    bool Taken;
  } cases[] = {{T, 0, true}, {T, mmflag::Read, false}, {Other, 0, false}};
  for (const auto &c : cases) {
    const std::int32_t idx = Fill(c.F, {7}, c.Flags)[0];
    MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(c.F, idx, 0, true));
    MLHolders->FlushPendingAdd();
    EXPECT_EQ(H->HasMessage(c.F, idx, 0, "") == 100, c.Taken) << idx;
  }
  EXPECT_EQ(H->GetMsgViewCaption(nullptr), u"Mail Ticker - Browse Messages");
}

}  // namespace
