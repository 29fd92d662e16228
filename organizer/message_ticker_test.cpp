#include "organizer/message_ticker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "model/account.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/model_test_support.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

// A holder over a fixed list of records, as the ticker holder hands them out.
class TListHolder : public TMsgListHolder {
public:
  ~TListHolder() override {
    DetachViewers();
    for (TMailMessage *M : Msgs) M->DecUse();
  }
  TMailMessage *GetMessage(std::int32_t Idx) override { return Msgs[static_cast<std::size_t>(Idx)]; }
  std::int32_t GetCount() override { return static_cast<std::int32_t>(Msgs.size()); }
  std::int32_t ClassID() const override { return 99; }
  bool ListValid() override { return true; }
  void Refresh(THolderRefreshType, bool) override {}
  void ProcessChange(TMsgListChanger &) override {}
  std::int32_t ForEachMessage(const TMLHForEachEvent &F) override {
    bool stop = false;
    for (std::size_t i = 0; i < Msgs.size() && !stop; ++i) F(this, Msgs[i], stop);
    return -1;
  }
  TMsgList Msgs;
};

constexpr TDateTime kMinute = 1.0 / 1440;

class MessageTickerTest : public ModelTest {
protected:
  void SetUp() override {
    U = NewUser(u"A");
    Inbox = Sub(U.get(), U->Folders, u"Inbox");
    Other = Sub(U.get(), U->Folders, u"Other");
  }
  // A record of F at base position Idx, received Age days before now.
  TMailMessage *Record(TMailFolder *F, std::int32_t Idx, std::int32_t Priority, TDateTime Age) {
    auto *M = new TMailMessage();
    M->IncUse();
    M->Folder = F;
    M->BaseIdx = Idx;
    M->Priority = Priority;
    M->_RcvDateUTC = Now - Age;
    M->SetItem(13, "Subject " + std::to_string(Idx));
    H.Msgs.push_back(M);
    return M;
  }
  // Hands the records to the table as the holder announces new messages.
  void Announce(TTickerTable &T, const TMsgList &L) { T.MLVMessagesAdded(&H, L, false); }
  TTickerTable Table() { return TTickerTable([this] { return Now; }, [this] { return Tick; }); }

  std::unique_ptr<TUser> U;
  TMailFolder *Inbox = nullptr, *Other = nullptr;
  TListHolder H;
  TDateTime Now = 46000.5;  // a fixed time in UTC
  std::uint32_t Tick = 1000;
};

TEST_F(MessageTickerTest, AgeLimitsInDaysByUnit) {
  struct {
    std::int32_t Limit, Measure;
    double Days;
  } cases[] = {{86400, 0, 1}, {1440, 1, 1}, {36, 2, 1.5}, {2, 3, 2}, {2, 4, 14}, {5, 5, 0}, {5, -1, 0}};
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(AgeToDays(c.Limit, c.Measure), c.Days) << c.Measure;
}

TEST_F(MessageTickerTest, OptionsOfSpeedAndOpacity) {
  EXPECT_EQ(TickDelayOf(TickBit(mtsSlow)), 75);
  EXPECT_EQ(TickDelayOf(TickBit(mtsFast)), 25);
  EXPECT_EQ(TickDelayOf(TickBit(mtsNormal)), 50);
  EXPECT_EQ(TickOptionsOrDefault(kNotSet), kDefaultTickOptions);
  EXPECT_EQ(TickOptionsOrDefault(0), 0);
  for (int v : {48, 192, 254}) EXPECT_TRUE(OpacityTranslucent(v)) << v;
  for (int v : {0, 47, 255, 256}) EXPECT_FALSE(OpacityTranslucent(v)) << v;
}

TEST_F(MessageTickerTest, AFilteredOutPriorityStaysInTheTableAndIsNeverCounted) {
  TTickerTable T = Table();
  T.Filter.Options = TickBit(mtoHigh);
  Announce(T, {Record(Inbox, 1, 0, 0), Record(Inbox, 2, 2, 0), Record(Inbox, 3, -1, 0)});
  EXPECT_EQ(T.Count(), 4);  // the summary and three messages
  EXPECT_EQ(T.CountVisibleMsgs(), 1);
  const auto order = T.DrawOrder(300, 100, 2 * (300 + 100));
  for (TTickMsg *M : order) EXPECT_TRUE(M->IsSummary() || M->Priority > 0);
  ASSERT_GE(order.size(), 2u);
  EXPECT_TRUE(order[0]->IsSummary());
  EXPECT_EQ(order[0]->Width, 300);
  EXPECT_EQ(order[1]->FPosition, 2);
}

// A priority beyond a block's range keeps its sign, and so its box and its
// colour; a summary panel wider than a block's range is drawn as wide as it goes.
TEST_F(MessageTickerTest, APriorityOutOfABlocksRangeKeepsItsSign) {
  struct {
    std::int32_t Priority;
    std::int32_t Kept;
  } cases[] = {{INT32_MIN, INT16_MIN}, {-70000, INT16_MIN}, {-2, -2}, {0, 0},
               {1, 1},                 {70000, INT16_MAX},  {INT32_MAX, INT16_MAX}};
  for (const TTickerOption box : {mtoLow, mtoNormal, mtoHigh}) {
    TTickerTable T = Table();
    T.Filter.Options = TickBit(box);
    TMsgList L;
    for (const auto &c : cases) L.push_back(Record(Inbox, static_cast<std::int32_t>(L.size()) + 1, c.Priority, 0));
    Announce(T, L);
    ASSERT_EQ(T.Count(), 8);
    for (std::int32_t i = 1; i < T.Count(); ++i) {
      const auto &c = cases[i - 1];
      EXPECT_EQ(T.Item(i).Priority, c.Kept) << c.Priority;
      const TTickerOption want = c.Priority < 0 ? mtoLow : c.Priority > 0 ? mtoHigh : mtoNormal;
      EXPECT_EQ(T.Visible(T.Item(i)), want == box) << c.Priority << " box " << box;
    }
  }
  TTickerTable T = Table();
  Announce(T, {Record(Inbox, 1, 0, 0)});
  const auto order = T.DrawOrder(100000, 100, 100000 + 100);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0]->Width, TTickMsg::kMaxWidth);
  EXPECT_EQ(order[1]->Width, 100);
}

TEST_F(MessageTickerTest, AMessageYoungerThanTheMinimumAgeIsKeptAndShownOnceOldEnough) {
  TTickerTable T = Table();
  T.Filter.CheckMinAge = true;
  T.Filter.MinAge = AgeToDays(10, 1);
  Announce(T, {Record(Inbox, 1, 0, 2 * kMinute)});
  EXPECT_EQ(T.Count(), 2);
  EXPECT_EQ(T.CountVisibleMsgs(), 0);
  EXPECT_TRUE(T.DrawOrder(300, 100, 800).empty());
  Now += 8 * kMinute;
  Tick += 601;
  EXPECT_EQ(T.CountVisibleMsgs(), 1);
  EXPECT_EQ(T.DrawOrder(300, 100, 800).size(), 4u);  // the summary and the block, twice
}

TEST_F(MessageTickerTest, AMaximumOfZeroDaysHidesEveryOlderMessage) {
  TTickerTable T = Table();
  T.Filter = TTickerFilter::FromSettings([] {
    TTickerSettings S;
    S.CheckMaxAge = true;
    S.MaxAgeLimit = 0;
    S.MaxAgeMeasure = 3;
    return S;
  }());
  Announce(T, {Record(Inbox, 1, 0, 0), Record(Inbox, 2, 0, kMinute), Record(Inbox, 3, 0, 2)});
  EXPECT_EQ(T.CountVisibleMsgs(), 1);
}

TEST_F(MessageTickerTest, TheRefillTakesOnlyWhatPassesTheFilterNow) {
  TTickerTable T = Table();
  T.SetHolder(&H);
  T.Filter.Options = TickBit(mtoNormal);
  Record(Inbox, 1, 0, 0);
  Record(Inbox, 2, 1, 0);
  Record(Other, 3, 0, 0);
  int updates = 0;
  T.OnUpdateShow = [&](bool Redraw) { updates += Redraw; };
  T.FillFromHolder();
  EXPECT_EQ(T.Count(), 3);
  EXPECT_EQ(updates, 1);
  T.SetHolder(nullptr);
}

TEST_F(MessageTickerTest, RemovingAFolderRemovesItsBlocksAndKeepsTheShownBlock) {
  TTickerTable T = Table();
  Announce(T, {Record(Inbox, 1, 0, 0), Record(Other, 2, 0, 0), Record(Inbox, 3, 0, 0), Record(Other, 4, 0, 0)});
  // The strip shows the last block of Other, after Inbox's blocks or not.
  for (std::int32_t i = 1; i < T.Count(); ++i)
    if (T.Item(i).Folder == Other) T.CurM = i;
  const std::int32_t shown = T.Item(T.CurM).FPosition;
  int draws = 0;
  T.OnDraw = [&] { ++draws; };
  EXPECT_TRUE(T.ClearFolder(Inbox));
  EXPECT_EQ(T.Count(), 3);
  EXPECT_EQ(T.Item(T.CurM).FPosition, shown);
  EXPECT_EQ(draws, 1);
  EXPECT_FALSE(T.ClearFolder(Inbox));
  EXPECT_EQ(draws, 1);
  EXPECT_TRUE(T.ClearAccount(U.get()));
  EXPECT_EQ(T.Count(), 1);
  EXPECT_EQ(T.CurM, 0);
}

// A folder object made where one went (often the same address) has a key
// number of its own: the messages of each keep their own keys, in order,
// whether they come a few or many at once, and a departure of the new
// folder's messages leaves the old folder's alone.
TEST_F(MessageTickerTest, AFolderMadeWhereOneWentKeysItsMessagesByItsOwnNumber) {
  for (const int Size : {3, 40}) {
    SCOPED_TRACE(Size);
    TTickerTable T = Table();
    auto oldFolder = std::make_unique<TMailFolder>();
    oldFolder->AfterConstruction();
    TMsgList first, second;
    std::vector<std::int64_t> oldKeys;
    for (std::int32_t i = 0; i < Size; ++i) {
      first.push_back(Record(oldFolder.get(), 2 * i, 0, 0));
      oldKeys.push_back(FolderMsgKey64(2 * i, oldFolder.get()));
    }
    Announce(T, first);
    oldFolder.reset();
    auto newFolder = std::make_unique<TMailFolder>();
    newFolder->AfterConstruction();
    T64HashTable gone;
    std::set<std::int64_t> expected(oldKeys.begin(), oldKeys.end());
    for (std::int32_t i = 0; i < Size; ++i) {
      TMailMessage *M = Record(newFolder.get(), 2 * i + 1, 0, 0);
      second.push_back(M);
      const std::int64_t k = FolderMsgKey64(2 * i + 1, newFolder.get());
      expected.insert(k);
      gone.Add(M, k);
    }
    Announce(T, second);
    std::vector<std::int64_t> keys;
    for (std::int32_t i = 1; i < T.Count(); ++i) keys.push_back(T.Key(i));
    EXPECT_EQ(keys, std::vector<std::int64_t>(expected.begin(), expected.end()));
    gone.Sort();
    T.MLVMessagesDeleted(&H, gone);
    keys.clear();
    for (std::int32_t i = 1; i < T.Count(); ++i) keys.push_back(T.Key(i));
    EXPECT_EQ(keys, oldKeys);
    for (TMailMessage *M : first) M->Folder = nullptr;
  }
}

TEST_F(MessageTickerTest, ALargeDeletionKeepsTheOtherBlocksInOrderAndTheShownBlock) {
  TMsgList L;
  for (std::int32_t i = 1; i <= 3000; ++i) L.push_back(Record(Inbox, i, 0, 0));
  struct {
    const char *What;
    std::int32_t Shown;              // FPosition shown before
    std::function<bool(std::int32_t)> Gone;  // by FPosition
    std::int32_t ShownAfter;         // FPosition shown after (0: the summary)
  } cases[] = {
      {"every other", 1501, [](std::int32_t P) { return P % 2 == 0; }, 1501},
      {"all before the shown", 2001, [](std::int32_t P) { return P < 2001; }, 2001},
      {"the shown one and those after", 1001, [](std::int32_t P) { return P >= 1001; }, 0},
      {"the shown one", 601, [](std::int32_t P) { return P == 601; }, 602},
  };
  for (const auto &c : cases) {
    TTickerTable X = Table();
    Announce(X, L);
    ASSERT_EQ(X.Count(), 3001);
    for (std::int32_t i = 1; i < X.Count(); ++i)
      if (X.Item(i).FPosition == c.Shown) X.CurM = i;
    T64HashTable gone;
    std::vector<std::int32_t> left;
    for (TMailMessage *M : L) {
      if (c.Gone(M->BaseIdx)) gone.Add(M, FolderMsgKey64(M->BaseIdx, M->Folder));
      else left.push_back(M->BaseIdx);
    }
    gone.Sort();
    X.MLVMessagesDeleted(&H, gone);
    std::vector<std::int32_t> shown;
    std::vector<std::int64_t> keys;
    for (std::int32_t i = 1; i < X.Count(); ++i) {
      shown.push_back(X.Item(i).FPosition);
      keys.push_back(X.Key(i));
      EXPECT_EQ(X.Key(i), FolderMsgKey64(X.Item(i).FPosition, X.Item(i).Folder)) << c.What;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.What;
    EXPECT_EQ(shown, left) << c.What;
    EXPECT_TRUE(X.Item(0).IsSummary()) << c.What;
    EXPECT_EQ(X.CurM == 0 ? 0 : X.Item(X.CurM).FPosition, c.ShownAfter) << c.What;
  }
}

TEST_F(MessageTickerTest, TheVisibleCountIsRecomputedOnlyWhenTheTableChangedOr600msPassed) {
  TTickerTable T = Table();
  Announce(T, {Record(Inbox, 1, 0, 0), Record(Inbox, 2, 0, 0)});
  EXPECT_EQ(T.CountVisibleMsgs(), 2);
  T.Filter.Options = 0;  // nothing passes now
  Tick += 600;
  EXPECT_EQ(T.CountVisibleMsgs(), 2);  // cached
  Tick += 1;
  EXPECT_EQ(T.CountVisibleMsgs(), 0);
  T.Filter.Options = kDefaultTickOptions;
  Announce(T, {Record(Inbox, 3, 0, 0)});
  EXPECT_EQ(T.CountVisibleMsgs(), 3);  // the table grew
  T.Filter.Options = 0;
  Tick = 5;  // the tick count wrapped
  EXPECT_EQ(T.CountVisibleMsgs(), 0);
}

TEST_F(MessageTickerTest, HolderDeletionsAndChangesReachTheBlocks) {
  TTickerTable T = Table();
  TMailMessage *a = Record(Inbox, 1, 0, 0);
  Announce(T, {a, Record(Inbox, 2, 0, 0)});
  a->Priority = 2;
  T64HashTable changed;
  changed.Add(a, FolderMsgKey64(1, Inbox));
  T.MLVMessagesChanged(&H, changed);
  EXPECT_EQ(T.Item(1).Priority, 2);
  // A received time changed: a limit of a day's age hides it from then on,
  // in the count, the scrolling and the drawing.
  T.Filter.CheckMaxAge = true;
  T.Filter.MaxAge = 1;
  a->_RcvDateUTC = Now - 3;
  T.MLVMessagesChanged(&H, changed);
  EXPECT_EQ(T.Item(1)._RcvUTC, Now - 3);
  EXPECT_FALSE(T.Visible(T.Item(1)));
  Tick += 601;
  EXPECT_EQ(T.CountVisibleMsgs(), 1);
  for (const TTickMsg *M : T.DrawOrder(10, 10, 40)) EXPECT_NE(M->FPosition, 1);
  T.Filter.CheckMaxAge = false;
  T.MLVMessagesDeleted(&H, changed);
  ASSERT_EQ(T.Count(), 2);
  EXPECT_EQ(T.Item(1).FPosition, 2);
}

// An announcement of a few messages and one of many (a folder's first
// listing) leave the table as the messages announced one at a time do:
// sorted by key, a message met again (already in the table or twice in the
// announcement) holding its last block only. Removing many blocks at once
// keeps the strip on the block it showed.
TEST_F(MessageTickerTest, ManyMessagesAtOnceLeaveTheTableAsOneAtATime) {
  for (const int Size : {5, 60}) {
    SCOPED_TRACE(Size);
    std::vector<TMailMessage *> inTable, announced;
    for (int i = 0; i < 4; ++i) inTable.push_back(Record(Other, 1000 + i * 7, 0, 0));
    for (int i = 0; i < Size; ++i) announced.push_back(Record(i % 2 ? Inbox : Other, (i * 37) % 101, 0, 0));
    // Met again: a message the table holds, and one twice in the announcement.
    TMailMessage *again = Record(Other, inTable[1]->BaseIdx, 0, 0);
    TMailMessage *twice = Record(Inbox, 5000, 0, 0), *twiceLast = Record(Inbox, 5000, 0, 0);
    announced.insert(announced.begin() + 2, twice);
    announced.push_back(again);
    announced.push_back(twiceLast);

    TTickerTable together = Table(), single = Table();
    Announce(together, TMsgList(inTable.begin(), inTable.end()));
    Announce(single, TMsgList(inTable.begin(), inTable.end()));
    Announce(together, TMsgList(announced.begin(), announced.end()));
    for (TMailMessage *M : announced) Announce(single, {M});

    ASSERT_EQ(together.Count(), single.Count());
    for (std::int32_t i = 1; i < together.Count(); ++i) {
      EXPECT_EQ(together.Key(i), single.Key(i)) << i;
      EXPECT_EQ(together.Item(i).Msg, single.Item(i).Msg) << i;
      if (i > 1) {
        EXPECT_LT(together.Key(i - 1), together.Key(i));
      }
    }
    bool sawAgain = false, sawTwiceLast = false;
    for (std::int32_t i = 1; i < together.Count(); ++i) {
      EXPECT_NE(together.Item(i).Msg, inTable[1]);
      EXPECT_NE(together.Item(i).Msg, twice);
      sawAgain = sawAgain || together.Item(i).Msg == again;
      sawTwiceLast = sawTwiceLast || together.Item(i).Msg == twiceLast;
    }
    EXPECT_TRUE(sawAgain);
    EXPECT_TRUE(sawTwiceLast);

    // The strip shows an Other block after many Inbox blocks; the Inbox goes.
    std::int32_t shown = -1;
    for (std::int32_t i = together.Count() - 1; i >= 1 && shown < 0; --i)
      if (together.Item(i).Folder == Other) shown = i;
    ASSERT_GT(shown, 0);
    together.CurM = shown;
    TMailMessage *const shownMsg = together.Item(shown).Msg;
    T64HashTable gone;
    for (std::int32_t i = 1; i < together.Count(); ++i)
      if (together.Item(i).Folder == Inbox) gone.Add(together.Item(i).Msg, together.Key(i));
    ASSERT_GT(gone.Count(), 0);
    together.MLVMessagesDeleted(&H, gone);
    for (std::int32_t i = 1; i < together.Count(); ++i) EXPECT_EQ(together.Item(i).Folder, Other);
    EXPECT_EQ(together.Item(together.CurM).Msg, shownMsg);
  }
}

// The pool's places never move while their blocks live, a place let go is
// taken by the next block made, and blocks over several slabs go in any order.
TEST(TickMsgPoolTest, PlacesStayPutAndThoseLetGoAreTakenAgain) {
  struct {
    const char *What;
    int Made;
    std::function<bool(int)> Freed;  // by the order made
  } cases[] = {
      {"one slab, every other", 100, [](int I) { return I % 2 == 1; }},
      {"several slabs, a whole middle slab", 1000, [](int I) { return I >= 256 && I < 512; }},
      {"several slabs, all but the last", 700, [](int I) { return I < 699; }},
      {"several slabs, all", 700, [](int) { return true; }},
  };
  for (const auto &c : cases) {
    TTickMsgPool P;
    std::vector<TTickMsg *> made;
    for (int i = 0; i < c.Made; ++i) {
      made.push_back(P.Make());
      made.back()->FPosition = i;
    }
    std::set<TTickMsg *> freed;
    for (int i = c.Made - 1; i >= 0; --i)
      if (c.Freed(i)) {
        freed.insert(made[static_cast<std::size_t>(i)]);
        P.Free(made[static_cast<std::size_t>(i)]);
      }
    EXPECT_EQ(P.Live(), static_cast<std::size_t>(c.Made) - freed.size()) << c.What;
    std::set<TTickMsg *> places(made.begin(), made.end());
    EXPECT_EQ(places.size(), made.size()) << c.What;
    for (int i = 0; i < c.Made; ++i) {
      if (!c.Freed(i)) {
        EXPECT_EQ(made[static_cast<std::size_t>(i)]->FPosition, i) << c.What;
      }
    }
    // As many new blocks as went: a fresh one is empty, and while a place
    // let go within a slab kept is left, a new block takes one of those.
    std::size_t reused = 0;
    for (std::size_t k = 0; k < freed.size(); ++k) {
      TTickMsg *M = P.Make();
      EXPECT_EQ(M->FPosition, -1) << c.What;
      EXPECT_EQ(M->Msg, nullptr) << c.What;
      EXPECT_FALSE(M->HasTexts()) << c.What;
      if (freed.count(M)) ++reused;
      made.push_back(M);
    }
    if (c.Made - static_cast<int>(freed.size()) > 0 && c.Made <= 256) {
      EXPECT_EQ(reused, freed.size()) << c.What;
    }
    EXPECT_EQ(P.Live(), static_cast<std::size_t>(c.Made)) << c.What;
  }
}

// Many arrivals across the ends of the table's chunks and the pool's slabs,
// announced one at a time, in large batches and out of order, then read,
// deleted and moved messages going, a folder let go and the strip started
// again: the table is always what the messages announced make of it, sorted
// by key, each record with one use for its entry, and the strip draws the
// blocks in order. Only the blocks drawn last are kept, each at its place in
// memory while its message is held; those of messages gone or met again go.
TEST_F(MessageTickerTest, ManyArrivalsAndDeparturesKeepTheBlocksInOrderAndInPlace) {
  constexpr std::int32_t kMany = 700;
  struct {
    const char *What;
    std::size_t Batch;  // announced so many at a time
    bool Reversed;      // the highest position first
  } cases[] = {{"one at a time", 1, false},
               {"a few at a time", 16, true},
               {"batches", 97, false},
               {"reversed batches", 300, true},
               {"all at once", kMany + 2, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    for (TMailMessage *M : H.Msgs) M->DecUse();
    H.Msgs.clear();
    TMsgList all;
    for (std::int32_t i = 0; i < kMany; ++i) all.push_back(Record(i % 3 ? Inbox : Other, 10 + i, i % 5 - 2, 0));
    TMsgList order = all;
    if (c.Reversed) std::reverse(order.begin(), order.end());
    TTickerTable T = Table();
    T.SetHolder(&H);
    T.Filter.Options = kDefaultTickOptions & ~TickBit(mtoLow);  // held, not drawn
    std::map<std::int64_t, TMailMessage *> expect;
    std::map<std::int64_t, TTickMsg *> placeOf;
    auto check = [&](const char *Step) {
      SCOPED_TRACE(Step);
      ASSERT_EQ(T.Count(), static_cast<std::int32_t>(expect.size()) + 1);
      std::size_t stillDrawn = 0;
      for (const auto &[k, B] : placeOf) stillDrawn += B != nullptr && expect.count(k) > 0;
      EXPECT_EQ(T.BlocksHeld(), stillDrawn + 1);
      EXPECT_TRUE(T.Item(0).IsSummary());
      auto at = expect.begin();
      std::map<std::int64_t, TTickMsg *> places;
      for (std::int32_t i = 1; i < T.Count(); ++i, ++at) {
        EXPECT_EQ(T.Key(i), at->first);
        EXPECT_EQ(T.Item(i).Msg, at->second);
        EXPECT_EQ(T.Item(i).FPosition, at->second->BaseIdx);
        EXPECT_EQ(T.Item(i).Folder, at->second->Folder);
        places[T.Key(i)] = &T.Item(i);
        auto was = placeOf.find(T.Key(i));
        if (was != placeOf.end() && was->second != nullptr) {
          EXPECT_EQ(was->second, &T.Item(i));
        }
      }
      EXPECT_EQ(T.BlocksHeld(), expect.size() + 1);
      // The holder's use, and one for a block.
      for (TMailMessage *M : H.Msgs) {
        const std::int64_t k = FolderMsgKey64(M->BaseIdx, M->Folder);
        const auto e = expect.find(k);
        EXPECT_EQ(M->UseCount(), e != expect.end() && e->second == M ? 2 : 1);
      }
      // The strip draws from the first block on every visible one in key order.
      T.CurM = 1;
      T.CurX = 0;
      std::vector<std::int64_t> drawn, visible;
      for (const auto &[k, M] : expect)
        if (T.Visible(*places[k])) visible.push_back(k);
      placeOf.clear();
      const auto order = T.DrawOrder(10, 10, 10 * static_cast<std::int32_t>(visible.size()));
      for (TTickMsg *M : order) {
        if (M->IsSummary()) break;
        drawn.push_back(FolderMsgKey64(M->FPosition, M->Folder));
        placeOf[drawn.back()] = M;
        EXPECT_EQ(M, places[drawn.back()]);
      }
      EXPECT_EQ(drawn, visible);
      // The blocks asked for and not drawn went; a double click opens the
      // first block drawn, and past the drawing the table's first visible one.
      EXPECT_EQ(T.BlocksHeld(), drawn.size() + 1);
      if (!visible.empty()) {
        EXPECT_EQ(T.OpenTarget(order, 0), order[0]);
        EXPECT_EQ(T.OpenTarget(order, 10 * static_cast<std::int32_t>(visible.size())), order[0]);
      } else {
        EXPECT_EQ(T.OpenTarget(order, 0), nullptr);
      }
      EXPECT_EQ(T.BlocksHeld(), drawn.size() + 1);
    };
    for (std::size_t from = 0; from < order.size(); from += c.Batch) {
      TMsgList L(order.begin() + static_cast<std::ptrdiff_t>(from),
                 order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), from + c.Batch)));
      Announce(T, L);
      for (TMailMessage *M : L) expect[FolderMsgKey64(M->BaseIdx, M->Folder)] = M;
    }
    check("arrived");

    // Some come again as new records (a folder read anew): their blocks are
    // made anew, the others stay where they are.
    TMsgList again;
    for (std::int32_t i = 0; i < kMany; i += 7) {
      TMailMessage *M = Record(all[static_cast<std::size_t>(i)]->Folder, all[static_cast<std::size_t>(i)]->BaseIdx, 0, 0);
      again.push_back(M);
      const std::int64_t k = FolderMsgKey64(M->BaseIdx, M->Folder);
      expect[k] = M;
      placeOf[k] = nullptr;
    }
    Announce(T, again);
    check("met again");

    // Read or deleted: the holder lets them go; moved: the old place goes and
    // the message arrives in the other folder.
    T64HashTable gone;
    TMsgList moved;
    for (std::int32_t i = 0; i < kMany; ++i) {
      TMailMessage *M = all[static_cast<std::size_t>(i)];
      const std::int64_t k = FolderMsgKey64(M->BaseIdx, M->Folder);
      if (i % 4 == 1 || (i > 250 && i < 520)) {
        gone.Add(expect[k], k);
        expect.erase(k);
        if (i % 8 == 1 && M->Folder == Inbox) moved.push_back(Record(Other, 5000 + i, 1, 0));
      }
    }
    gone.Sort();
    T.MLVMessagesDeleted(&H, gone);
    check("read, deleted and moved away");
    Announce(T, moved);
    for (TMailMessage *M : moved) expect[FolderMsgKey64(M->BaseIdx, M->Folder)] = M;
    check("moved in");

    // The ticker lets go of a folder, then of the account.
    EXPECT_TRUE(T.ClearFolder(Other));
    std::erase_if(expect, [&](const auto &E) { return E.second->Folder == Other; });
    check("folder let go");

    // The strip starts again: it drops its blocks and takes the holder's.
    T.MLVClear(&H);
    expect.clear();
    placeOf.clear();
    check("cleared");
    // The holder lists each message once, by its latest record.
    std::map<std::int64_t, TMailMessage *> latest;
    for (TMailMessage *M : H.Msgs) {
      TMailMessage *&slot = latest[FolderMsgKey64(M->BaseIdx, M->Folder)];
      if (slot) slot->DecUse();
      slot = M;
    }
    H.Msgs.clear();
    for (const auto &[k, M] : latest) H.Msgs.push_back(M);
    T.Filter.Options = kDefaultTickOptions;
    T.MLVRefill(&H);
    for (TMailMessage *M : H.Msgs) expect[FolderMsgKey64(M->BaseIdx, M->Folder)] = M;
    check("started again");
    EXPECT_TRUE(T.ClearAccount(U.get()));
    expect.clear();
    check("account let go");
    T.SetHolder(nullptr);
  }
}

// The strip draws a few blocks of many, and only those have blocks. Read,
// deleted and moved messages going while it scrolls keep it on the block it
// showed at the pixel it had reached (on the next one when the shown message
// goes), the blocks drawn of the messages left stay where they are, and the
// next drawing and a double click's target follow the table as it is now.
TEST_F(MessageTickerTest, ScrollingAcrossDeparturesKeepsTheShownBlockAndDrawsAFew) {
  constexpr std::int32_t kMany = 2000, kShown = 1001;
  TMsgList L;
  for (std::int32_t i = 0; i < kMany; ++i) L.push_back(Record(Inbox, i, i % 4 == 3 ? -1 : 0, 0));
  struct {
    const char *What;
    std::function<bool(std::int32_t)> Gone;  // by position
    std::int32_t ShownAfter;                 // the position shown after
  } cases[] = {
      {"nothing", [](std::int32_t) { return false; }, kShown},
      {"all before the shown", [](std::int32_t P) { return P < kShown; }, kShown},
      {"every other around it", [](std::int32_t P) { return P % 2 == 0; }, kShown},
      {"some of those drawn", [](std::int32_t P) { return P > kShown && P < kShown + 6; }, kShown},
      {"the shown one", [](std::int32_t P) { return P == kShown; }, kShown + 1},
      {"all but a few far after", [](std::int32_t P) { return P < 1990; }, 1990},
  };
  // What the strip draws from the first of Keys at or after From: positions, the summary as -1.
  const auto drawFrom = [](const std::map<std::int64_t, TMailMessage *> &Keys, std::int64_t From) {
    std::vector<std::int32_t> want;
    std::int32_t width = 0;
    auto at = Keys.lower_bound(From);
    while (width < 60) {
      if (at == Keys.end()) {
        want.push_back(-1);
        width += 20;
        at = Keys.begin();
        continue;
      }
      if (at->second->Priority >= 0) {
        want.push_back(at->second->BaseIdx);
        width += 10;
      }
      ++at;
    }
    return want;
  };
  const auto positions = [](const std::vector<TTickMsg *> &Order) {
    std::vector<std::int32_t> got;
    for (const TTickMsg *M : Order) got.push_back(M->IsSummary() ? -1 : M->FPosition);
    return got;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TTickerTable T = Table();
    T.SetHolder(&H);
    T.Filter.Options = kDefaultTickOptions & ~TickBit(mtoLow);
    Announce(T, L);
    std::map<std::int64_t, TMailMessage *> expect;
    for (TMailMessage *M : L) expect[FolderMsgKey64(M->BaseIdx, M->Folder)] = M;
    const std::int64_t shownKey = FolderMsgKey64(kShown, Inbox);
    T.CurM = static_cast<std::int32_t>(std::distance(expect.begin(), expect.find(shownKey))) + 1;
    T.CurX = 0;
    // A summary 20 wide and blocks 10 wide in a bitmap of 60: six blocks.
    const auto before = T.DrawOrder(20, 10, 60);
    const auto drawnBefore = positions(before);
    EXPECT_EQ(drawnBefore, drawFrom(expect, shownKey));
    EXPECT_EQ(T.BlocksHeld(), before.size() + 1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(T.Step());
    EXPECT_EQ(T.OpenTarget(before, 5), before[0]);

    // Read or deleted; of those, every third moved to Other.
    T64HashTable gone;
    TMsgList moved;
    for (TMailMessage *M : L) {
      if (!c.Gone(M->BaseIdx)) continue;
      const std::int64_t k = FolderMsgKey64(M->BaseIdx, M->Folder);
      gone.Add(M, k);
      expect.erase(k);
      if (M->BaseIdx % 3 == 0) moved.push_back(Record(Other, M->BaseIdx, 0, 0));
    }
    gone.Sort();
    std::set<TTickMsg *> drawnLeft;
    for (TTickMsg *M : before)
      if (!M->IsSummary() && !c.Gone(M->FPosition)) drawnLeft.insert(M);
    T.MLVMessagesDeleted(&H, gone);
    Announce(T, moved);
    for (TMailMessage *M : moved) expect[FolderMsgKey64(M->BaseIdx, M->Folder)] = M;
    EXPECT_EQ(T.BlocksHeld(), drawnLeft.size() + 1);
    ASSERT_EQ(T.Count(), static_cast<std::int32_t>(expect.size()) + 1);
    std::int32_t i = 1;
    for (const auto &[k, M] : expect) {
      EXPECT_EQ(T.Key(i), k);
      if (drawnLeft.count(&T.Item(i))) drawnLeft.erase(&T.Item(i));
      ++i;
    }
    EXPECT_TRUE(drawnLeft.empty()) << "blocks drawn that moved in memory: " << drawnLeft.size();
    ASSERT_GT(T.CurM, 0);
    EXPECT_EQ(T.Item(T.CurM).FPosition, c.ShownAfter);
    EXPECT_EQ(T.Item(T.CurM).Folder, Inbox);
    EXPECT_EQ(T.CurX, 4);
    if (c.ShownAfter == kShown) {
      EXPECT_EQ(&T.Item(T.CurM), before[0]);
    }

    // The shown block scrolls out where it would have (a block not drawn yet
    // has no width: the strip moves on at once), and the next drawing begins
    // at the next visible message.
    const bool wasDrawn =
        std::find(drawnBefore.begin(), drawnBefore.end(), c.ShownAfter) != drawnBefore.end();
    int steps = 0;
    while (!T.Step()) ++steps;
    EXPECT_EQ(steps, wasDrawn ? 6 : 0);
    const std::int64_t nextKey = T.CurM > 0 ? T.Key(T.CurM) : 0;
    EXPECT_EQ(nextKey, [&] {
      auto at = expect.upper_bound(FolderMsgKey64(c.ShownAfter, Inbox));
      while (at != expect.end() && at->second->Priority < 0) ++at;
      return at == expect.end() ? std::int64_t{0} : at->first;
    }());
    const auto after = T.DrawOrder(20, 10, 60);
    if (T.CurM > 0) {
      EXPECT_EQ(positions(after), drawFrom(expect, nextKey));
    }
    std::size_t messages = 0;
    for (const TTickMsg *M : after) messages += !M->IsSummary();
    EXPECT_EQ(T.BlocksHeld(), messages + 1);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(T.OpenTarget(after, 0), after[0]->IsSummary() ? after[1] : after[0]);
    EXPECT_EQ(T.OpenTarget(after, 1000)->FPosition, T.Item(1).FPosition);
    // A use for the holder, and one for each entry.
    for (TMailMessage *M : L) EXPECT_EQ(M->UseCount(), c.Gone(M->BaseIdx) ? 1 : 2) << M->BaseIdx;
    for (TMailMessage *M : moved) EXPECT_EQ(M->UseCount(), 2) << M->BaseIdx;
    T.SetHolder(nullptr);
  }
}

TEST_F(MessageTickerTest, OnlyTheBlocksDrawnHoldTheirTextsAndAChangeRemakesThem) {
  TTickerTable T = Table();
  TMailMessage *first = Record(Inbox, 1, 0, 0);
  Announce(T, {first, Record(Inbox, 2, 0, 0), Record(Inbox, 3, 0, 0), Record(Inbox, 4, 0, 0)});
  // Widths: summary 20, blocks 10; a bitmap of 30 shows two blocks from CurM.
  struct {
    std::int32_t From;
    std::vector<std::int32_t> Drawn;  // the positions drawn, which alone hold texts
  } cases[] = {{1, {1, 2, 3}}, {2, {2, 3, 4}}, {4, {4}}, {1, {1, 2, 3}}};
  for (const auto &c : cases) {
    T.CurM = c.From;
    T.CurX = 0;
    std::vector<std::int32_t> drawn;
    for (TTickMsg *M : T.DrawOrder(20, 10, 30)) {
      if (M->IsSummary()) continue;
      drawn.push_back(M->FPosition);
      EXPECT_EQ(M->Texts()._SubjW, u"Subject " + Utf8ToUtf16(std::to_string(M->FPosition))) << c.From;
    }
    EXPECT_EQ(drawn, c.Drawn) << c.From;
    for (std::int32_t i = 1; i < T.Count(); ++i) {
      const bool shown = std::find(drawn.begin(), drawn.end(), T.Item(i).FPosition) != drawn.end();
      EXPECT_EQ(T.Item(i).HasTexts(), shown) << c.From << " block " << T.Item(i).FPosition;
      if (!shown) {
        EXPECT_TRUE(T.Item(i).Texts().SizeW.empty() && T.Item(i).Texts()._SubjW.empty());
      }
    }
  }
  // A change of a drawn message shows at once; one not drawn waits for its turn.
  first->SetItem(13, "Changed");
  first->SetFlag(mmf_SubjW, false);
  T64HashTable changed;
  changed.Add(first, FolderMsgKey64(1, Inbox));
  T.MLVMessagesChanged(&H, changed);
  EXPECT_EQ(T.Item(1).Texts()._SubjW, u"Changed");
  T.CurM = 4;
  T.DrawOrder(20, 10, 30);
  EXPECT_FALSE(T.Item(1).HasTexts());
  T.MLVMessagesChanged(&H, changed);
  EXPECT_FALSE(T.Item(1).HasTexts());
}

// A block's texts, once made, are those of its last refresh: the age that
// chose the time or the date is the refresh's, and a change of the message
// refreshed shows its new size.
TEST_F(MessageTickerTest, ABlocksTextsAreThoseOfItsLastRefresh) {
  TTickerTable T = Table();
  TMailMessage *recent = Record(Inbox, 1, 0, kMinute);
  TMailMessage *old = Record(Inbox, 2, 0, 3);
  recent->Size = 2048;
  old->Size = 2048;
  Announce(T, {recent, old});
  ASSERT_EQ(T.Count(), 3);
  T.Item(1).MakeTexts(Now);
  T.Item(2).MakeTexts(Now);
  const TTickTexts &r = T.Item(1).Texts();
  const TTickTexts &o = T.Item(2).Texts();
  EXPECT_FALSE(r.TimeW.empty());
  EXPECT_FALSE(o.DateW.empty());
  EXPECT_EQ(r.XTimeW, r.TimeW);
  EXPECT_EQ(o.XTimeW, o.DateW);
  EXPECT_NE(o.DateW, o.TimeW);
  EXPECT_EQ(r.SizeW, FormatByteSize(2048));
  EXPECT_EQ(r._SubjW, u"Subject 1");
  EXPECT_EQ(o._SubjW, u"Subject 2");

  // Five days on, the changed message is refreshed: its new size, and its
  // date in place of its time.
  Now += 5;
  recent->Size = 5 * 1024 * 1024;
  T64HashTable changed;
  changed.Add(recent, FolderMsgKey64(1, Inbox));
  T.MLVMessagesChanged(&H, changed);
  const TTickTexts &again = T.Item(1).Texts();
  EXPECT_EQ(again.SizeW, FormatByteSize(5 * 1024 * 1024));
  EXPECT_NE(again.SizeW, FormatByteSize(2048));
  EXPECT_EQ(again._SubjW, u"Subject 1");
  EXPECT_EQ(again.XTimeW, again.DateW);
}

TEST_F(MessageTickerTest, ScrollingMovesAPixelAStepAndSkipsHiddenBlocks) {
  TTickerTable T = Table();
  T.Filter.Options = TickBit(mtoNormal);
  Announce(T, {Record(Inbox, 1, 0, 0), Record(Inbox, 2, 1, 0), Record(Inbox, 3, 0, 0)});
  T.DrawOrder(20, 10, 200);  // the widths: summary 20, blocks 10
  int steps = 0;
  while (!T.Step()) ++steps;
  EXPECT_EQ(steps, 20);
  EXPECT_EQ(T.CurM, 1);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(T.Step());
  EXPECT_TRUE(T.Step());
  EXPECT_EQ(T.CurM, 3);  // the high-priority block is skipped
  for (int i = 0; i < 11; ++i) T.Step();
  EXPECT_EQ(T.CurM, 0);
  EXPECT_EQ(T.CurX, 0);
}

TEST_F(MessageTickerTest, ADoubleClickOpensTheBlockUnderThePointerOrTheFirstAfterTheSummary) {
  TTickerTable T = Table();
  Announce(T, {Record(Inbox, 1, 0, 0), Record(Inbox, 2, 0, 0), Record(Inbox, 3, 0, 0)});
  T.CurM = 1;
  T.CurX = 30;
  const auto order = T.DrawOrder(300, 100, 2 * (300 + 100));
  // Drawn from block 1 scrolled by 30: block 1 ends at 70, block 2 at 170,
  // block 3 at 270, the summary at 570, block 1 again at 670.
  struct {
    int X, Position;
  } cases[] = {{0, 1}, {69, 1}, {70, 2}, {269, 3}, {300, 1}, {569, 1}};
  for (const auto &c : cases) {
    TTickMsg *M = T.OpenTarget(order, c.X);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->FPosition, c.Position) << c.X;
  }
  // Past the drawing: the first visible message of the table.
  EXPECT_EQ(T.OpenTarget(order, 5000)->FPosition, 1);
  EXPECT_EQ(T.OpenTarget({}, 0)->FPosition, 1);
}

TEST_F(MessageTickerTest, DockingAtTheTopOrBottomOfTheWorkArea) {
  const TTickRect work{0, 20, 1000, 700};
  struct {
    TTickRect Strip;
    bool Docks;
    TTickRect Docked;
  } cases[] = {{{100, 20, 300, 30}, true, {0, 20, 1000, 30}},
               {{100, -5, 300, 30}, true, {0, 20, 1000, 30}},
               {{100, 690, 300, 30}, true, {0, 690, 1000, 30}},
               {{100, 21, 300, 30}, false, {}},
               {{100, 689, 300, 30}, false, {}}};
  for (const auto &c : cases) {
    TTickRect docked;
    EXPECT_EQ(TickerDockRect(c.Strip, work, docked), c.Docks) << c.Strip.Top;
    if (c.Docks) {
      EXPECT_EQ(docked, c.Docked) << c.Strip.Top;
    }
  }
  EXPECT_EQ(TickerSizedWidth(10, 100), 50);
  EXPECT_EQ(TickerSizedWidth(60, 100), 60);
}

// The ticker's blocks over messages stored in real bases.
class StoredTickerTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    U = NewUser(u"A");
    A = NewFolder(U, "a");
    B = NewFolder(U, "b");
  }
  // A block's record as the ticker holder keeps it: the subject alone.
  TMsgList Kept(TMailFolder *F) {
    TMsgList L;
    for (TMailMessage *M : Records(F)) {
      L.push_back(M->SummaryCopy({13}));
      M->DecUse();
    }
    return L;
  }
  TUser *U = nullptr;
  TMailFolder *A = nullptr, *B = nullptr;
  TListHolder H;
  TDateTime Now = 46000.5;
};

TEST_F(StoredTickerTest, TheBrowseListGetsEachVisibleMessagesWholeRecord) {
  Fill(A, {1, 2});
  Fill(B, {3});
  TTickerTable T([this] { return Now; }, [] { return 0u; });
  TMsgList kept = Kept(A), more = Kept(B);
  kept.insert(kept.end(), more.begin(), more.end());
  ASSERT_EQ(kept.size(), 3u);
  kept[1]->Priority = -1;  // filtered out below
  T.MLVMessagesAdded(&H, kept, false);
  T.Filter.Options &= ~TickBit(mtoLow);
  T.Filter.CheckMaxAge = false;

  TMsgList L = T.VisibleRecords();
  ASSERT_EQ(L.size(), 2u);
  std::vector<TMailMessage *> whole = Records(A), inB = Records(B);
  whole.insert(whole.end(), inB.begin(), inB.end());
  ASSERT_EQ(whole.size(), 3u);
  std::set<std::pair<TMailFolder *, std::int32_t>> listed;
  for (TMailMessage *R : L) {
    listed.insert({R->Folder, R->BaseIdx});
    EXPECT_EQ(std::find(kept.begin(), kept.end(), R), kept.end());
    auto same = std::find_if(whole.begin(), whole.end(),
                             [&](TMailMessage *W) { return W->Folder == R->Folder && W->BaseIdx == R->BaseIdx; });
    ASSERT_NE(same, whole.end());
    EXPECT_FALSE(R->ID().empty());
    EXPECT_EQ(R->ID(), (*same)->ID());
    EXPECT_EQ(R->FromName(), (*same)->FromName());
  }
  const std::set<std::pair<TMailFolder *, std::int32_t>> visible = {{A, whole[0]->BaseIdx}, {B, whole[2]->BaseIdx}};
  EXPECT_EQ(listed, visible);
  ReleaseMsgList(&L);
  for (TMailMessage *M : whole) M->DecUse();
  for (TMailMessage *M : kept) M->DecUse();
  T.SetHolder(nullptr);
}

}  // namespace
