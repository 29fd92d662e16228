#include "msglist/model/ml_test_support.h"

#include "filters/msgactions/msglist_holders.h"
#include "foundation/messages.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>

namespace {

class MsgListModelTest : public MsgListModelBase {
protected:
  // The key table of one deleted message.
  static void DeleteKeys(TMsgListRoot &R, const std::vector<TMailMessage *> &L) {
    T64HashTable T;
    for (TMailMessage *M : L) T.Add(M, MsgListKey(M));
    R.MessagesDeleted(T);
  }
  void Remove(TMsgListRoot &R, const std::vector<TMailMessage *> &L) {
    for (TMailMessage *M : L) Holder.Remove(M);
    DeleteKeys(R, L);
  }
  // Every message the holder keeps is found by its key at its own row, none
  // of Gone is, and every row's message finds that row.
  void ExpectKeysFindRows(TMsgListRoot &R, const std::vector<TMailMessage *> &Gone, const std::string &What) {
    ASSERT_EQ(R.MessageCount(), static_cast<std::int32_t>(Holder.Msgs.size())) << What;
    for (TMailMessage *M : Holder.Msgs) {
      TMsgListItem *row = R.FindMessage64(MsgListKey(M));
      ASSERT_NE(row, nullptr) << What;
      EXPECT_EQ(row->GetMessage(), M) << What;
    }
    for (TMailMessage *M : Gone) EXPECT_EQ(R.FindMessage64(MsgListKey(M)), nullptr) << What;
    for (std::int32_t i = 0; i < R.MessageCount(); ++i)
      ASSERT_EQ(R.FindMessage64(MsgListKey(R.GetIdxMsg(i))), R.GetIdxItem(i)) << What;
  }
};

class TSubjectFilter : public TXTMLFilter {
public:
  explicit TSubjectFilter(std::u16string ASubj) : Subj(std::move(ASubj)) {}
  bool MessageOK(TMailMessage *M) override { return M->SubjW() != Subj; }
  std::u16string Subj;
};

TEST_F(MsgListModelTest, AnEmptyHolderGivesNoRowsAndReportsCountsOnlyWhenTheyChange) {
  int reports = 0;
  Root = CreateMsgListRoot(0, &Host);
  Root->OnMsgCountsChanged = [&](TMsgListRoot *) { ++reports; };
  Root->SetHolder(&Holder);
  EXPECT_EQ(Host.Nodes_.VisibleCount(), 0);
  EXPECT_EQ(Root->MsgsShown(), 0);
  EXPECT_EQ(Root->MsgsTotal(), 0);
  EXPECT_EQ(reports, 0);
  Holder.Add(Msg(1, u"one", 46000));
  Root->FillItems(true, false);
  EXPECT_EQ(reports, 1);
  Root->FillItems(true, false);
  EXPECT_EQ(reports, 1) << "an unchanged list reports nothing";
  EXPECT_EQ(Tree(), "one\n");
}

TEST_F(MsgListModelTest, AFilterCountsEveryMessageButShowsOnlyThoseItPassesAndTheSameFilterDoesNotRefill) {
  Holder.Add(Msg(1, u"keep", 46000));
  Holder.Add(Msg(2, u"drop", 46000.1));
  TMsgListRoot &R = Make(0, {5});
  int changed = 0;
  R.OnFilterChanged = [&](TMsgListRoot *) { ++changed; };
  TSubjectFilter F(u"drop");
  R.SetFilter(&F);
  EXPECT_EQ(Tree(), "keep\n");
  EXPECT_EQ(R.MsgsShown(), 1);
  EXPECT_EQ(R.MsgsTotal(), 2);
  EXPECT_EQ(changed, 1);
  const std::int32_t node = R.FindMessage64(MsgListKey(Holder.Msgs[0]))->Node;
  R.SetFilter(&F);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(R.FindMessage64(MsgListKey(Holder.Msgs[0]))->Node, node) << "no refill";
  R.SetFilterEx(&F, true, true);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(R.AddMessage(Holder.Msgs[1]), nullptr) << "the filter rejects it";
  EXPECT_EQ(R.AddMessage(Holder.Msgs[0]), nullptr) << "already held";
  R.SetFilter(nullptr);
  EXPECT_EQ(Tree(), "drop\nkeep\n");
}

TEST_F(MsgListModelTest, DateGroupsWithoutMembersHaveNoRowAndTheOldestGoToTheLastGroup) {
  Holder.Add(Msg(1, u"noon today", 46000.5));
  Holder.Add(Msg(2, u"years ago", 40000));
  Holder.Add(Msg(3, u"yesterday", 45999.2));
  Make(0, {5}, true);
  EXPECT_EQ(Tree(), "Today\n  noon today\nYesterday\n  yesterday\nMore than one year ago\n  years ago\n");
  EXPECT_TRUE(Host.View_.TreeLines) << "date groups draw tree lines";
}

TEST_F(MsgListModelTest, DeletingTheOnlyMessageOfADateOrStringGroupRemovesTheGroupRow) {
  TMailMessage *a = Msg(1, u"alpha", 46000.5), *b = Msg(2, u"beta", 45999.5), *c = Msg(3, u"beta", 45999.6);
  for (TMailMessage *M : {a, b, c}) Holder.Add(M);
  TMsgListRoot &R = Make(0, {5}, true);
  Remove(R, {a});
  EXPECT_EQ(Tree(), "Yesterday\n  beta\n  beta\n");
  EXPECT_EQ(R.MsgsShown(), 2);
  EXPECT_EQ(R.MsgsTotal(), 2);

  TMsgListRoot &S = Make(2, {4}, true);
  Remove(S, {b});
  EXPECT_EQ(Tree(), "Yesterday\n  beta\n    beta\n");
  Holder.Add(a);
  S.FillItems(true, false);
  EXPECT_EQ(Tree(), "Today\n  alpha\n    alpha\nYesterday\n  beta\n    beta\n");
  Remove(S, {c});
  EXPECT_EQ(Tree(), "Today\n  alpha\n    alpha\n") << "the string group and its date group went";
}

TEST_F(MsgListModelTest, DeletingTheFocusedMessageAmongSeveralFocusesTheNextInTreeOrderElseThePrevious) {
  std::vector<TMailMessage *> m;
  for (int i = 0; i < 5; ++i) {
    m.push_back(Msg(i, u"m" + std::u16string(1, char16_t(u'0' + i)), 46000.0 - i));
    Holder.Add(m.back());
  }
  TMsgListRoot &R = Make(0, {5});
  ASSERT_EQ(Tree(), "m0\nm1\nm2\nm3\nm4\n");
  Host.Nodes_.SetSelectedItem(R.FindMessage64(MsgListKey(m[1]))->Node);
  Remove(R, {m[1], m[2]});
  EXPECT_EQ(Tree(), "m0\nm3\nm4\n");
  EXPECT_EQ(Host.View_.Focused, R.FindMessage64(MsgListKey(m[3]))->Node);

  Host.Nodes_.SetSelectedItem(R.FindMessage64(MsgListKey(m[4]))->Node);
  Remove(R, {m[4], m[3]});
  EXPECT_EQ(Tree(), "m0\n");
  EXPECT_EQ(Host.View_.Focused, R.FindMessage64(MsgListKey(m[0]))->Node) << "none below: the previous";
}

TEST_F(MsgListModelTest, DeletingAThreadParentRefillsAndASingleLeafIsRemovedInPlace) {
  TMailMessage *p = Msg(1, u"parent", 46000.1, "<p@x>");
  TMailMessage *c = Msg(2, u"Re: parent", 46000.2, "<c@x>", "<p@x>");
  TMailMessage *d = Msg(3, u"other", 46000.3, "<d@x>");
  for (TMailMessage *M : {p, c, d}) Holder.Add(M);
  TMsgListRoot &R = Make(1, {-5});
  Host.Nodes_.ExpandAll(true);
  ASSERT_EQ(Tree(), "parent\n  Re: parent\nother\n");
  Remove(R, {p});
  EXPECT_EQ(Tree(), "Re: parent\nother\n");
  EXPECT_NE(R.FindMessage64(MsgListKey(d)), nullptr);
  EXPECT_EQ(R.MessageCount(), 2);
  const std::int32_t before = R.FindMessage64(MsgListKey(d))->Node;
  Remove(R, {c});
  EXPECT_EQ(Tree(), "other\n");
  EXPECT_EQ(R.FindMessage64(MsgListKey(d))->Node, before) << "a leaf goes without a refill";
}

TEST_F(MsgListModelTest, AReplacedMessageKeepsItsRowAndNodeUnderItsNewKey) {
  TMailMessage *a = Msg(1, u"a", 46000), *moved = Msg(7, u"a", 46000);
  Holder.Add(a);
  TMsgListRoot &R = Make(0);
  TMsgListItem *row = R.FindMessage64(MsgListKey(a));
  const std::int32_t node = row->Node;
  T64HashTable L;
  L.Add(moved, MsgListKey(a));
  EXPECT_EQ(R.MessagesReplaced(L), 1);
  EXPECT_EQ(R.FindMessage64(MsgListKey(a)), nullptr);
  EXPECT_EQ(R.FindMessage64(MsgListKey(moved)), row);
  EXPECT_EQ(row->Node, node);
}

TEST_F(MsgListModelTest, ARefillReusesTheRowsOfMessagesListedAgainAndForgetsWhatTheLastFillMadeOfThem) {
  TMailMessage *p = Msg(1, u"parent", 46000.1, "<p@x>");
  TMailMessage *c = Msg(2, u"Re: parent", 46000.2, "<c@x>", "<p@x>");
  TMailMessage *d = Msg(3, u"other", 46000.3, "<d@x>");
  for (TMailMessage *M : {p, c, d}) Holder.Add(M);
  {
    // Flat, under date groups and without: the same rows, new parents.
    TMsgListRoot &R = Make(0, {-5}, true);
    TMsgListItem *rowP = R.FindMessage64(MsgListKey(p));
    ASSERT_NE(rowP->GetParent(Host.Nodes_), nullptr);
    Holder.Remove(c);
    R.SetDateGroupsEx(false, true);
    EXPECT_EQ(R.FindMessage64(MsgListKey(p)), rowP);
    EXPECT_EQ(rowP->GetParent(Host.Nodes_), nullptr);
    EXPECT_EQ(R.FindMessage64(MsgListKey(c)), nullptr);
    EXPECT_EQ(Tree(), "parent\nother\n");
    Holder.Add(c);
  }
  // Threads: a reused row keeps no child and no total of the last fill.
  TMsgListRoot &R = Make(1, {-5});
  TMsgListItem *rowP = R.FindMessage64(MsgListKey(p));
  ASSERT_EQ(rowP->GetTotalCount(), 2);
  ASSERT_EQ(rowP->GetTime(11), 46000.2);
  Holder.Remove(c);
  R.FillItems(true, false);
  EXPECT_EQ(R.FindMessage64(MsgListKey(p)), rowP);
  EXPECT_EQ(rowP->GetCount(), 0);
  EXPECT_EQ(rowP->GetTotalCount(), 1);
  EXPECT_EQ(rowP->GetTime(11), 46000.1);
  EXPECT_EQ(Tree(), "parent\nother\n");
  // A record that replaced a listed one under the same key gets a row of its own.
  TMailMessage *again = Msg(3, u"other again", 46000.3, "<d@x>");
  Holder.Remove(d);
  Holder.Add(again);
  R.FillItems(true, false);
  ASSERT_NE(R.FindMessage64(MsgListKey(again)), nullptr);
  EXPECT_EQ(R.FindMessage64(MsgListKey(again))->GetMessage(), again);
  EXPECT_EQ(Tree(), "parent\nother again\n");
  // An unchanged refill keeps every row in its place and the keys finding them.
  TMsgListItem *rowAgain = R.FindMessage64(MsgListKey(again));
  R.FillItems(true, false);
  EXPECT_EQ(R.FindMessage64(MsgListKey(p)), rowP);
  EXPECT_EQ(R.FindMessage64(MsgListKey(again)), rowAgain);
  EXPECT_EQ(R.FindMessage64(MsgListKey(c)), nullptr);
  EXPECT_EQ(R.GetIdxItem(0), rowP);
}

// Key counts on both sides of the steps at which the index grows (its first
// room holds twelve keys, and it grows by half from then on): every key finds
// its position and absent keys nothing, after inserts, after keys spread over
// the table went (with the positions after each lowered) and after the gone
// keys came back at the end; an index reserved for the count answers the same.
TEST(MsgKeyIndexTest, FindsEveryKeyOnBothSidesOfEachGrowthStep) {
  const int counts[] = {1, 12, 13, 14, 24, 25, 26, 36, 37, 38, 54, 55, 56, 81, 82, 83, 500, 5000, 70000};
  for (const int count : counts)
    for (const bool reserved : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << (reserved ? " reserved" : " grown"));
      TMsgKeyTable table;
      TMsgKeyIndex index(&table);
      if (reserved) index.Reserve(static_cast<std::size_t>(count));
      const auto keyOf = [](int I) { return (static_cast<std::int64_t>(I % 7) << 32) | (I * 5 + 1); };
      for (int i = 0; i < count; ++i) {
        table.emplace_back(keyOf(i), nullptr);
        ASSERT_TRUE(index.Insert(keyOf(i), i));
        ASSERT_FALSE(index.Insert(keyOf(i), i + 1)) << "the first entry keeps its key";
      }
      const auto check = [&](const char *What) {
        ASSERT_EQ(index.Count(), table.size()) << What;
        for (std::size_t p = 0; p < table.size(); ++p)
          ASSERT_EQ(index.Find(table[p].first), static_cast<std::int64_t>(p)) << What << " " << p;
        for (const std::int64_t absent : {std::int64_t{0}, keyOf(count), std::int64_t{-5}})
          EXPECT_EQ(index.Find(absent), -1) << What;
      };
      check("inserted");
      std::vector<std::int64_t> gone;
      const std::size_t every = std::max<std::size_t>(3, table.size() / 200);
      for (std::size_t p = table.size(); p-- > 0;)
        if (p % every == 0) {
          gone.push_back(table[p].first);
          index.Erase(table[p].first);
          table.erase(table.begin() + static_cast<std::ptrdiff_t>(p));
          index.ShiftDown(static_cast<std::int64_t>(p));
        }
      check("erased");
      for (const std::int64_t key : gone) EXPECT_EQ(index.Find(key), -1);
      for (const std::int64_t key : gone) {
        table.emplace_back(key, nullptr);
        ASSERT_TRUE(index.Insert(key, static_cast<std::int64_t>(table.size() - 1)));
      }
      check("added again");
    }
}

// The key index reads its keys from the table it is bound to; it must answer
// as a key -> position map kept beside the table would, through the steps a
// root takes: rows added, removed (later rows move up, a second row under
// the key takes it over), keys replaced, the entries traded with the index
// of a table holding the same keys, clears and reserves.
TEST(MsgKeyIndexTest, AnswersAsAKeyToPositionMapThroughAddsRemovesReplacesAndTrades) {
  TMsgKeyTable table, other;
  TMsgKeyIndex index(&table), otherIndex(&other);
  std::unordered_map<std::int64_t, std::int64_t> map;
  std::mt19937 random(31);
  // Few distinct keys, so that duplicates and long probe runs come up;
  // negative and wide keys too.
  const auto anyKey = [&] {
    const std::int64_t k = static_cast<std::int64_t>(random() % 400);
    switch (random() % 3) {
      case 0: return k;
      case 1: return -k - 1;
      default: return (k << 40) | 7;
    }
  };
  const auto insert = [&](std::int64_t Key, std::int64_t Pos) {
    const bool added = map.emplace(Key, Pos).second;
    EXPECT_EQ(index.Insert(Key, Pos), added);
  };
  const auto check = [&](int Step) {
    ASSERT_EQ(index.Count(), map.size()) << "step " << Step;
    for (std::int64_t k = 0; k < 400; ++k)
      for (const std::int64_t key : {k, -k - 1, (k << 40) | 7}) {
        const auto it = map.find(key);
        ASSERT_EQ(index.Find(key), it == map.end() ? -1 : it->second) << "step " << Step << " key " << key;
      }
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = random() % 100;
    if (op < 50 || table.empty()) {
      const std::int64_t key = anyKey();
      table.emplace_back(key, nullptr);
      insert(key, static_cast<std::int64_t>(table.size() - 1));
    } else if (op < 80) {
      const std::size_t pos = random() % table.size();
      const std::int64_t key = table[pos].first;
      index.Erase(key);
      map.erase(key);
      table.erase(table.begin() + static_cast<std::ptrdiff_t>(pos));
      index.ShiftDown(static_cast<std::int64_t>(pos));
      for (auto &[k, p] : map)
        if (p > static_cast<std::int64_t>(pos)) --p;
      for (std::size_t i = pos; i < table.size(); ++i)
        if (table[i].first == key) {
          insert(key, static_cast<std::int64_t>(i));
          break;
        }
    } else if (op < 95) {
      const std::size_t pos = random() % table.size();
      const std::int64_t oldKey = table[pos].first, newKey = anyKey();
      if (index.Find(oldKey) != static_cast<std::int64_t>(pos)) continue;
      index.Erase(oldKey);
      map.erase(oldKey);
      table[pos].first = newKey;
      index.Set(newKey, static_cast<std::int64_t>(pos));
      map[newKey] = static_cast<std::int64_t>(pos);
    } else if (op < 98) {
      // A refill that put every row back in its place takes the old index.
      other = table;
      otherIndex.Clear();
      otherIndex.SwapEntries(index);
      EXPECT_EQ(index.Count(), 0u);
      for (const auto &[k, p] : map) EXPECT_EQ(otherIndex.Find(k), p);
      index.SwapEntries(otherIndex);
    } else {
      index.Clear();
      map.clear();
      index.Reserve(table.size());
      for (std::size_t i = 0; i < table.size(); ++i) insert(table[i].first, static_cast<std::int64_t>(i));
    }
    check(step);
    if (HasFatalFailure()) return;
  }
}

// Every held message is found under its key and nothing else is, after rows
// were added in place, deleted one and many at a time, replaced and refilled;
// flat and as threads.
TEST_F(MsgListModelTest, EveryListedMessageIsFoundByItsKeyAfterAddsDeletesReplacesAndRefills) {
  for (const std::int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Root.reset();
    while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
    std::vector<TMailMessage *> gone;
    for (int i = 0; i < 700; ++i) Holder.Add(Msg(1000 * mode + i, u"s" + std::u16string(1, u'a' + i % 26), 46000 + i));
    TMsgListRoot &R = Make(mode, {4});
    const auto check = [&](const char *What) { ExpectKeysFindRows(R, gone, What); };
    check("filled");
    // One at a time: each leaves the table and the later rows move up.
    for (int i = 0; i < 40; ++i) {
      TMailMessage *M = Holder.Msgs[static_cast<std::size_t>(i * 13 % static_cast<int>(Holder.Msgs.size()))];
      gone.push_back(M);
      Remove(R, {M});
    }
    check("single deletes");
    std::vector<TMailMessage *> batch(Holder.Msgs.begin() + 100, Holder.Msgs.begin() + 160);
    gone.insert(gone.end(), batch.begin(), batch.end());
    Remove(R, batch);
    check("batch delete");
    std::vector<TMailMessage *> added;
    for (int i = 0; i < 50; ++i) {
      added.push_back(Msg(5000 + 1000 * mode + i, u"new", 45000 + i));
      Holder.Add(added.back());
    }
    R.MessagesAdded(added, false);
    check("added");
    // A record moved to another place of the base keeps its row under the new key.
    T64HashTable L;
    TMailMessage *old = Holder.Msgs[10];
    TMailMessage *moved = Msg(9000 + 1000 * mode, old->SubjW(), old->_DateUTC);
    L.Add(moved, MsgListKey(old));
    TMsgListItem *row = R.FindMessage64(MsgListKey(old));
    EXPECT_EQ(R.MessagesReplaced(L), 1);
    EXPECT_EQ(R.FindMessage64(MsgListKey(moved)), row);
    EXPECT_EQ(R.FindMessage64(MsgListKey(old)), nullptr);
    Holder.Remove(old);
    Holder.Add(moved);
    gone.push_back(old);
    R.FillItems(true, false);
    check("refilled");
    R.FillItems(true, false);
    check("refilled unchanged");
  }
}

TEST_F(MsgListModelTest, FindMessageFallsBackToTheBaseUidAndThenTheMessageId) {
  TMailMessage *a = Msg(1, u"a", 46000, "<a@x>");
  a->SetBaseUID(77);
  Holder.Add(a);
  TMsgListRoot &R = Make(0);
  TMsgListItem *row = R.FindMessage64(MsgListKey(a));
  EXPECT_EQ(R.FindMessage(1, 0, &Folder, ""), row);
  EXPECT_EQ(R.FindMessage(9, 77, &Folder, ""), row);
  EXPECT_EQ(R.FindMessage(9, 78, &Folder, "<a@x>"), row);
  EXPECT_EQ(R.FindMessage(9, 78, &Folder, "<b@x>"), nullptr);
  EXPECT_EQ(R.FindMessage(9, 77, nullptr, ""), nullptr) << "the base UID of another folder";
}

TEST_F(MsgListModelTest, ColumnTenOfAGroupRowIsItsTotalAndEmptyForNone) {
  TMailMessage *a = Msg(1, u"same", 46000), *b = Msg(2, u"same", 46000.1);
  a->SetUnread(true);
  b->SetUnread(false);
  Holder.Add(a);
  Holder.Add(b);
  TMsgListRoot &R = Make(2, {4});
  ASSERT_EQ(R.GetCount(), 1);
  TMsgListItem *g = R.GetItem(0);
  EXPECT_EQ(g->GetWStr(10), u"2");
  EXPECT_EQ(g->GetWStr(11), u"1");
  TMsgListStringGroup empty(u"none");
  EXPECT_EQ(empty.GetWStr(10), u"");
  EXPECT_EQ(empty.GetWStr(11), u"");
  EXPECT_EQ(R.FindMessage64(MsgListKey(a))->GetWStr(10), u"1");
}

TEST_F(MsgListModelTest, AddMessagesGivesUpForARefillWhenASecondPassesBeforeHalfTheList) {
  std::uint32_t tick = 5000;
  SetHoldersClock([&] { return tick += 600; });
  TMsgListRoot &R = Make(0);
  std::vector<TMailMessage *> L;
  for (int i = 0; i < 6; ++i) L.push_back(Msg(i, u"x", 46000));
  Holder.Add(L[0]);
  R.AddMessages(L);
  // Ticks of 600 ms: after the second message 1200 ms have passed, at position 1 of 6.
  EXPECT_EQ(R.MessageCount(), 1) << "refilled from the holder";
  SetHoldersClock([&] { return tick; });
  R.AddMessages(L);
  EXPECT_EQ(R.MessageCount(), 6);
  SetHoldersClock({});
}

// Which date group a message of each day lands in, for clocks on chosen days.
TEST_F(MsgListModelTest, DateGroupEdgesFollowTheInjectedClock) {
  TDateTime d = 0;
  auto day = [&](int Y, int M, int D) {
    TryEncodeDate(Y, M, D, d);
    return d;
  };
  struct TCase {
    TDateTime Now;
    TDateTime Msg;
    int Group;
    const char *Why;
  };
  const TCase cases[] = {
      {day(2025, 12, 8) + 0.5, day(2025, 12, 8) + 0.1, 2594, "Monday: today"},
      {day(2025, 12, 9) + 0.5, day(2025, 12, 8) + 0.1, 2595, "Tuesday: Monday is yesterday"},
      {day(2025, 12, 10) + 0.5, day(2025, 12, 8) + 0.1, 2596, "Wednesday: Monday is earlier this week"},
      {day(2025, 12, 10) + 0.5, day(2025, 12, 11) + 0.1, 2594, "a future message is today"},
      {day(2025, 12, 10) + 0.5, day(2025, 12, 5) + 0.1, 2597, "the Friday before is last week"},
      {day(2025, 4, 30) + 0.5, day(2025, 1, 2), 2603, "April: January is three months ago"},
      {day(2025, 2, 10) + 0.5, day(2024, 10, 2), 2605, "February: October of last year"},
      {day(2025, 2, 10) + 0.5, day(2023, 10, 2), 2606, "older than last year"},
      {day(2025, 8, 10) + 0.5, day(2025, 2, 2), 2604, "August: February is this year, more than three months ago"},
  };
  for (const TCase &c : cases) {
    Now = c.Now;
    TMsgListRoot &R = Make(0, {5}, true);
    R.FillDates();
    EXPECT_EQ(R.DateGroupOf(c.Msg)->ID, c.Group) << c.Why;
  }
  // Monday and Tuesday have no "Earlier, this week"; January to April leave
  // "This year, more than three months ago" without members.
  for (int dayOfMonth : {8, 9}) {
    Now = day(2025, 12, dayOfMonth) + 0.5;
    Make(0, {5}, true).FillDates();
    for (auto &g : Root->Dates()) EXPECT_NE(g->ID, 2596);
  }
  for (int month = 1; month <= 4; ++month) {
    Now = day(2025, month, 28) + 0.5;
    Make(0, {5}, true).FillDates();
    for (double t = day(2024, 12, 1); t < Now; t += 1)
      EXPECT_NE(Root->DateGroupOf(t)->ID, 2604) << "month " << month << " day " << t;
  }
}

TEST_F(MsgListModelTest, DNamesFindDateAndStringGroupsAgainAfterARefill) {
  Holder.Add(Msg(1, u"Topic", 46000.5));
  Holder.Add(Msg(2, u"Re: topic", 45999.5));
  TMsgListRoot &R = Make(2, {4}, true);
  EXPECT_NE(R.DNameGetNode("^2594"), 0);
  EXPECT_EQ(R.DNameGetNode("^2596"), 0);
  TMsgListItem *today = dynamic_cast<TMsgListItem *>(Host.Nodes_.GetData(R.DNameGetNode("^2594")));
  ASSERT_NE(today, nullptr);
  TMsgListItem *group = today->GetItem(0);
  const std::string name = group->DName();
  EXPECT_EQ(name, "<^2594\\TOPIC");
  R.FillItems(true, false);
  const std::int32_t node = R.DNameGetNode(name);
  ASSERT_NE(node, 0);
  EXPECT_EQ(dynamic_cast<TMsgListItem *>(Host.Nodes_.GetData(node))->FullRowText(), u"Topic");
  R.DNameSelectExpand({name}, {"^2595"});
  EXPECT_TRUE(Host.Nodes_.GetExpanded(R.DNameGetNode("^2595")));
  EXPECT_TRUE(Host.Nodes_.GetSelected(node));
}

TEST_F(MsgListModelTest, AMessageRowDescribesItsStatesAndFieldsInOrder) {
  TMailMessage *a = Msg(1, u"Hello", 46000.25);
  From(a, u"Anna", "anna@x.org");
  a->SetUnread(false);
  a->SetFlagged(true);
  a->SetReplied(true);
  a->SetAttach(true);
  a->SetFlag(mmf_AttachCount, true);
  a->SetItem(51, "2");
  TMsgMessageListItem row(a);
  const std::u16string t = row.GetTextW();
  EXPECT_EQ(t.substr(0, t.find(u"\tcreated")),
            u"flagged\tread\treplied\tattachments\tMessage from\tAnna\tto\t\tsubject\tHello");
  EXPECT_NE(t.find(u"\treceived\t"), std::u16string::npos);
  // The Size column's text follows the received date.
  EXPECT_FALSE(row.GetWStr(9).empty());
  EXPECT_NE(t.find(u"\tsize\t" + row.GetWStr(9)), std::u16string::npos);
  EXPECT_LT(t.find(u"\treceived\t"), t.find(u"\tsize\t"));
  TMsgListStringGroup group(u"Topic");
  EXPECT_EQ(group.GetTextW(), u"Topic");
  // A thread's row is its message's row: it speaks as the flat list's row does.
  TMsgThreadListItem threadRow(a);
  EXPECT_EQ(threadRow.GetTextW(), t);
}

// Keeps the changers broadcast to it.
class TRecordingHolders : public IMsgListHolders {
public:
  void ContentAvailable(TMailFolder *, std::uint32_t,
                        const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &) override {}
  TMsgTextSelection *ViewSelection(void *) override { return nullptr; }
  void AddPreviewText(const std::u16string &, std::uint64_t) override {}
  void BroadcastChange(std::unique_ptr<TMsgListChanger> C) override { Changes.push_back(std::move(C)); }
  std::vector<std::unique_ptr<TMsgListChanger>> Changes;
};

TEST_F(MsgListModelTest, BroadcastMessageAddedHandsTheHoldersAnAdderOfTheMessage) {
  TMailMessage *a = Msg(1, u"a", 46000);
  BroadcastMessageAdded(a);
  EXPECT_EQ(a->UseCount(), 1) << "without holders nothing happens";
  auto holders = std::make_shared<TRecordingHolders>();
  SetMsgListHolders(holders);
  BroadcastMessageAdded(a);
  SetMsgListHolders(nullptr);
  ASSERT_EQ(holders->Changes.size(), 1u);
  auto *adder = dynamic_cast<TSingleMsgAdder *>(holders->Changes[0].get());
  ASSERT_NE(adder, nullptr);
  std::vector<TMailMessage *> L;
  adder->GetFolderMessageList(false, &Folder, &L, nullptr);
  EXPECT_EQ(L, std::vector<TMailMessage *>{a});
}

TEST_F(MsgListModelTest, TheRootClassFollowsTheThreadByMode) {
  for (int mode = 0; mode <= 9; ++mode) EXPECT_EQ(CreateMsgListRoot(mode, &Host)->ThreadingID(), mode);
  EXPECT_EQ(GetLngString(2596), u"Earlier, this week");
}

}  // namespace

namespace {

// The subjects of the shown rows in the order the control draws them.
std::string ShownRows(TXTVNodes &N) {
  std::string out;
  for (std::int32_t r = 0; r < N.VisibleCount(); ++r)
    if (auto *row = dynamic_cast<TMsgListItem *>(N.GetData(N.GetVisibleItem(r))))
      out += Utf16ToUtf8(row->GetMessage()->SubjW()) + " ";
  return out;
}

}  // namespace

// Messages added to a shown flat list become rows inserted at their places by
// the sort: the rows there keep their nodes and the focus (no refill), the
// counts grow, a filtered message counts without a row, and the list reads
// as a refill of the same messages would.
TEST_F(MsgListModelTest, AddedMessagesAreRowsInsertedAtTheirPlacesWithoutARefill) {
  struct TCase {
    const char *Name;
    TXTIntegerArray Sorting;
    std::string Shown;
  } cases[] = {
      {"subject", {4}, "a b c d e f g h "},
      {"subject descending", {-4}, "h g f e d c b a "},
      {"date, newest first", {5}, "h g b a d f e c "},
      {"unsorted: table order", {}, "b d f a e g c h "},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Root.reset();
    while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
    for (auto [subj, date] : {std::pair{u"b", 46003.0}, {u"d", 46002.0}, {u"f", 46001.0}})
      Holder.Add(Msg(static_cast<std::int32_t>(Holder.Msgs.size()), subj, date));
    TMsgListRoot &R = Make(0, c.Sorting);
    TSubjectFilter hidden(u"x");
    R.SetFilter(&hidden);
    std::vector<std::int32_t> nodes;
    for (TMailMessage *M : Holder.Msgs) nodes.push_back(R.FindMessage64(MsgListKey(M))->Node);
    Host.Nodes_.SetSelectedItem(nodes[1]);
    int reports = 0;
    R.OnMsgCountsChanged = [&](TMsgListRoot *) { ++reports; };
    const auto add = [&](std::vector<std::pair<const char16_t *, TDateTime>> Msgs) {
      std::vector<TMailMessage *> L;
      for (auto [subj, date] : Msgs) {
        L.push_back(Msg(static_cast<std::int32_t>(Holder.Msgs.size()), subj, date));
        Holder.Add(L.back());
      }
      R.MessagesAdded(L, false);
    };
    add({{u"a", 46002.5}});
    add({{u"e", 46000.5}});
    add({{u"g", 46004.0}});
    add({{u"c", 45999.0}, {u"x", 46005.0}, {u"h", 46006.0}});
    EXPECT_EQ(ShownRows(Host.Nodes_), c.Shown);
    EXPECT_EQ(R.MsgsShown(), 8);
    EXPECT_EQ(R.MsgsTotal(), 9);
    EXPECT_EQ(reports, 4);
    for (std::size_t i = 0; i < nodes.size(); ++i)
      EXPECT_EQ(R.FindMessage64(MsgListKey(Holder.Msgs[i]))->Node, nodes[i]) << "no refill";
    EXPECT_EQ(Host.Nodes_.SelectedItem(), nodes[1]);
    const std::string tree = Tree();
    R.FillItems(true, false);
    EXPECT_EQ(Tree(), tree) << "a refill shows the same list";
    EXPECT_EQ(ShownRows(Host.Nodes_), c.Shown);
    R.SetFilter(nullptr);
  }
}

// Lists of sizes on both sides of the steps at which the message table, its
// key index, the shown order and the visible rows grow take batches of added
// messages in place: every row is found by its key, the rows there keep their
// nodes, the shown rows follow the sort (or arrival when unsorted), deleted
// messages leave it and a refill shows the same list; a threaded list over
// the same messages is found by key throughout too.
TEST_F(MsgListModelTest, BatchesAddedAcrossTheGrowthStepsOfAListKeepItsOrderNodesAndKeys) {
  struct TCase {
    std::int32_t Mode;
    TXTIntegerArray Sorting;
  } modes[] = {{0, {4}}, {0, {-4}}, {0, {}}, {1, {4}}};
  const int starts[] = {1, 11, 12, 13, 16, 17, 23, 24, 25, 63, 64, 65, 200};
  const int batches[] = {1, 16, 3, 7, 2, 16, 5};
  for (const TCase &c : modes)
    for (const int start : starts) {
      SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " sorting " << (c.Sorting.empty() ? 0 : c.Sorting[0])
                                      << " start " << start);
      Root.reset();
      while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
      std::mt19937 random(static_cast<unsigned>(start));
      // Distinct subjects in an order of their own, so that every place of the list is hit.
      std::vector<int> subjects(static_cast<std::size_t>(3 * start + 120));
      for (std::size_t i = 0; i < subjects.size(); ++i) subjects[i] = static_cast<int>(i);
      std::shuffle(subjects.begin(), subjects.end(), random);
      std::size_t next = 0;
      const auto make = [&] {
        char subj[16];
        std::snprintf(subj, sizeof subj, "s%05d", subjects[next]);
        TMailMessage *M =
            Msg(static_cast<std::int32_t>(10 + next), Utf8ToUtf16(subj), 46000 + static_cast<double>(next));
        ++next;
        return M;
      };
      for (int i = 0; i < start; ++i) Holder.Add(make());
      TMsgListRoot &R = Make(c.Mode, c.Sorting);
      std::vector<TMailMessage *> gone;
      const auto expected = [&] {
        std::vector<std::string> rows;
        for (TMailMessage *M : Holder.Msgs) rows.push_back(Utf16ToUtf8(M->SubjW()));
        if (!c.Sorting.empty()) std::sort(rows.begin(), rows.end());
        if (!c.Sorting.empty() && c.Sorting[0] < 0) std::reverse(rows.begin(), rows.end());
        std::string out;
        for (const std::string &r : rows) out += r + " ";
        return out;
      };
      const auto check = [&](const std::string &What) {
        ExpectKeysFindRows(R, gone, What);
        if (HasFatalFailure()) return;
        if (c.Mode == 0) {
          EXPECT_EQ(ShownRows(Host.Nodes_), expected()) << What;
        }
      };
      check("filled");
      std::vector<std::pair<TMailMessage *, std::int32_t>> nodes;
      for (TMailMessage *M : Holder.Msgs) nodes.emplace_back(M, R.FindMessage64(MsgListKey(M))->Node);
      for (std::size_t b = 0; next < subjects.size(); ++b) {
        const int size = std::min(batches[b % std::size(batches)], static_cast<int>(subjects.size() - next));
        std::vector<TMailMessage *> L;
        for (int i = 0; i < size; ++i) {
          L.push_back(make());
          Holder.Add(L.back());
        }
        R.MessagesAdded(L, false);
        check("batch " + std::to_string(b));
        if (c.Mode == 0) {
          for (auto [M, node] : nodes)
            ASSERT_EQ(R.FindMessage64(MsgListKey(M))->Node, node) << "no refill, batch " << b;
        }
      }
      // A few go, one at a time and in a batch, then more come.
      for (int i = 0; i < 5; ++i) {
        TMailMessage *M = Holder.Msgs[static_cast<std::size_t>(random() % Holder.Msgs.size())];
        gone.push_back(M);
        Remove(R, {M});
      }
      check("deleted");
      subjects.push_back(static_cast<int>(subjects.size()) + 1);
      subjects.push_back(static_cast<int>(subjects.size()) - 2);
      R.MessagesAdded({[&] { TMailMessage *M = make(); Holder.Add(M); return M; }(),
                       [&] { TMailMessage *M = make(); Holder.Add(M); return M; }()},
                      false);
      check("added after deletes");
      const std::string tree = Tree();
      R.FillItems(true, false);
      EXPECT_EQ(Tree(), tree) << "a refill shows the same list";
      check("refilled");
    }
}

// The flat root's own rows in order (GetCount, GetItem) read as the shown
// rows through arrivals at the top, the bottom and between, a deletion (no
// sorted rows until the next fill), arrivals after it, and date groups on and
// off; the focus stays on its message throughout.
TEST_F(MsgListModelTest, TheFlatRootsRowsInOrderAreItsShownRowsThroughArrivalsDeletesAndDateGroups) {
  struct TCase {
    const char *Name;
    TXTIntegerArray Sorting;
    std::string Final;
  } cases[] = {
      {"subject", {4}, "a c d e k m n p q z "},
      {"subject descending", {-4}, "z q p n m k e d c a "},
      {"date, newest first", {5}, "n e p c m a d k q z "},
      {"unsorted: table order", {}, "c k a z d e m n p q "},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Root.reset();
    while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
    std::int32_t idx = 0;
    const auto msg = [&](const char16_t *Subj, TDateTime Date) { return Msg(++idx, Subj, Date); };
    for (auto [subj, date] : {std::pair{u"c", 46003.0}, {u"k", 46001.0}, {u"m", 46003.5}}) Holder.Add(msg(subj, date));
    TMsgListRoot &R = Make(0, c.Sorting);
    const auto rows = [&] {
      std::string out;
      for (std::int32_t i = 0; i < R.GetCount(); ++i) out += Utf16ToUtf8(R.GetItem(i)->GetMessage()->SubjW()) + " ";
      return out;
    };
    const auto add = [&](std::vector<std::pair<const char16_t *, TDateTime>> Msgs) {
      std::vector<TMailMessage *> L;
      for (auto [subj, date] : Msgs) {
        L.push_back(msg(subj, date));
        Holder.Add(L.back());
      }
      R.MessagesAdded(L, false);
    };
    TMailMessage *focus = Holder.Msgs[1];
    Host.Nodes_.SetSelectedItem(R.FindMessage64(MsgListKey(focus))->Node);
    Host.Nodes_.SetSelected(Host.Nodes_.SelectedItem(), true);
    const auto check = [&](const std::string &What, std::int32_t Count) {
      EXPECT_EQ(R.GetCount(), Count) << What;
      if (Count > 0) {
        EXPECT_EQ(rows(), ShownRows(Host.Nodes_)) << What;
      }
      EXPECT_EQ(R.GetItem(Count), nullptr) << What;
      EXPECT_EQ(R.GetItem(-1), nullptr) << What;
      EXPECT_EQ(R.MsgsShown(), static_cast<std::int32_t>(Holder.Msgs.size())) << What;
      std::vector<TObject *> selected;
      Host.Nodes_.GetSelectedList(&selected);
      ASSERT_EQ(selected.size(), 1u) << What;
      EXPECT_EQ(static_cast<TMsgListItem *>(selected[0])->GetMessage(), focus) << What;
    };
    check("filled", 3);
    add({{u"a", 46002.0}});
    check("one at the top or between", 4);
    add({{u"z", 45990.0}, {u"d", 46001.5}});
    check("at the bottom and between", 6);
    Remove(R, {Holder.Msgs[2]});
    EXPECT_EQ(ShownRows(Host.Nodes_).find("m "), std::string::npos);
    check("deleted", 0);
    add({{u"e", 46004.0}});
    check("an arrival after the deletion refills", 6);
    add({{u"m", 46002.5}, {u"n", 46005.0}, {u"p", 46003.8}, {u"q", 45995.0}});
    check("a batch after the refill", 10);
    R.SetDateGroups(true);
    check("date groups", 0);
    R.SetDateGroups(false);
    check("date groups off", 10);
    EXPECT_EQ(ShownRows(Host.Nodes_), c.Final);
    const std::string tree = Tree();
    R.FillItems(true, false);
    EXPECT_EQ(Tree(), tree) << "a refill shows the same list";
    check("refilled", 10);
  }
}

// A message row's group is the row of its node's parent (none under the
// root): a changed message repaints its own row and its shown groups, and
// their totals count it anew.
TEST_F(MsgListModelTest, AChangedMessageRepaintsAndRecountsTheGroupsItIsShownIn) {
  struct TCase {
    const char *Name;
    std::int32_t Mode;
    bool DateGroups;
    std::size_t Groups;
  } cases[] = {
      {"flat", 0, false, 0},
      {"flat under date groups", 0, true, 1},
      {"subject groups", 2, false, 1},
      {"subject groups under date groups", 2, true, 2},
      {"sender groups", 3, false, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Root.reset();
    while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
    TMailMessage *a = Msg(1, u"alpha", 46000.4), *b = Msg(2, u"alpha", 46000.3), *d = Msg(3, u"delta", 45999.5);
    for (TMailMessage *M : {a, b, d}) {
      From(M, u"Ann", "ann@example.org");
      M->SetUnread(true);
      Holder.Add(M);
    }
    TMsgListRoot &R = Make(c.Mode, {4}, c.DateGroups);
    TXTVNodes &N = Host.Nodes_;
    if (c.Mode != 0) N.ExpandAll(true);
    TMsgListItem *row = R.FindMessage64(MsgListKey(b));
    ASSERT_TRUE(row->Node > 0 && N.GetData(row->Node) == row);
    std::vector<TMsgListItem *> groups;
    for (TMsgListItem *p = row->GetParent(N); p; p = p->GetParent(N)) groups.push_back(p);
    ASSERT_EQ(groups.size(), c.Groups);
    std::vector<std::int32_t> before;
    for (TMsgListItem *g : groups) {
      EXPECT_TRUE(g->IsGroup());
      EXPECT_TRUE(N.IsParentOf(row->Node, g->Node));
      before.push_back(g->GetUnreadCount());
    }
    b->SetUnread(false);
    Host.View_.InvalidatedItems.clear();
    row->InvalidateWithParents(N, &Host.View_);
    const auto &painted = Host.View_.InvalidatedItems;
    EXPECT_NE(std::find(painted.begin(), painted.end(), row->Node), painted.end());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_NE(std::find(painted.begin(), painted.end(), groups[i]->Node), painted.end()) << i;
      EXPECT_EQ(groups[i]->GetUnreadCount(), before[i] - 1) << i;
    }
    // Rows of a refill without groups have none.
    R.SetDateGroupsEx(false, true);
    if (c.Mode == 0) {
      EXPECT_EQ(R.FindMessage64(MsgListKey(b))->GetParent(N), nullptr);
    }
  }
}
