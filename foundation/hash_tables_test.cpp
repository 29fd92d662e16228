/*
 * These tests pin down the behaviour of a table sorted by unsigned 32-bit keys, a second one
 * sorted by signed 64-bit keys, an index of named strings, a chain of ranges and some helpers for
 * object lists. Small tests state exact positions, capacities and return values. Larger ones apply
 * the same operations to the table and to a plain model, or to two tables set up differently, and
 * compare both after each change or stage. Random input comes from fixed seeds, so a failing step
 * repeats on the next run. Most objects live on the test's stack and outlast their table's use;
 * the tests that check freeing use a counting class instead.
 */
#include "foundation/hash_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "foundation/streams.h"

namespace {

// An object that counts how many of its kind are alive.
class TCounted : public TObject {
public:
  // One counter serves the whole program and no test resets it. The tests that read it expect it
  // to start from zero, so an object left alive by one of them would upset the counts of the next.
  static inline int Alive = 0;
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

// Writes the value as four bytes, lowest first: 1000000 is 0x000F4240 and becomes 40 42 0F 00. The
// cast to unsigned comes before the shift so that -1 gives four FF bytes without shifting a
// negative number.
std::string Le32(std::int32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(static_cast<std::uint32_t>(V) >> (8 * i)));
  return s;
}

// Writes each UTF-16 code unit low byte first, so U+00E9 becomes E9 00. No length and no
// terminator are added; callers put the count of code units in front themselves.
std::string Utf16Le(const std::u16string &S) {
  std::string s;
  for (char16_t c : S) {
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

// The keys are chosen around the sign bit: read as signed, 0x80000000 would be the smallest and
// come first. Here it must come last, after 1 and 0x7FFFFFFF, although it was added first.
TEST(HashTableTest, SearchesOrderKeysUnsigned) {
  THashTable t;
  // The last argument chooses what a miss returns. With false it is the position where the key
  // would be inserted, which is 0 in an empty table; with true only an exact match counts and a
  // miss gives -1.
  EXPECT_EQ(t.HashIndex(5, nullptr, false), 0);
  EXPECT_EQ(t.HashIndex(5, nullptr, true), -1);
  TObject a, b, c;
  t.AddObject(&a, 0x80000000u);
  t.AddObject(&b, 0x7FFFFFFFu);
  t.AddObject(&c, 1);
  EXPECT_EQ(t._GetHash(0), 1u);
  EXPECT_EQ(t._GetHash(1), 0x7FFFFFFFu);
  EXPECT_EQ(t._GetHash(2), 0x80000000u);
  EXPECT_EQ(t.HashIndex(0, nullptr, false), 0);
  EXPECT_EQ(t.HashIndex(0x7FFFFFFF, nullptr, false), 1);
  // The absent key 0x7FFFFFFE lies between 1 and 0x7FFFFFFF, so its insertion point is 1, the same
  // position the exact key gave above. A key beyond the last one gives the count, 3.
  EXPECT_EQ(t.HashIndex(0x7FFFFFFE, nullptr, false), 1);
  EXPECT_EQ(t.HashIndex(0x90000000u, nullptr, false), 3);
  EXPECT_EQ(t.IndexOfObject(&a), 2);
  // Reading an object at a position past the end answers null.
  EXPECT_EQ(t._GetItem(7), nullptr);
}

TEST(HashTableTest, NewestObjectOfAKeyComesFirst) {
  THashTable t;
  TObject a, b, other;
  t.AddObject(&other, 3);
  t.AddObject(&a, 7);
  t.AddObject(&b, 7);
  EXPECT_EQ(t.ObjectByHash(7), &b);
  std::vector<TObject *> all;
  EXPECT_TRUE(t.GetHash(7, all));
  EXPECT_EQ(all, (std::vector<TObject *>{&b, &a}));
  EXPECT_TRUE(t.DeleteObject(&a, 7));
  // The pair of object and key is already gone, so the second delete reports false even though the
  // key still holds another object.
  EXPECT_FALSE(t.DeleteObject(&a, 7));
  t.AddObject(&a, 7);
  // The object added again joins the one that stayed, so deleting the whole key removes two
  // entries and leaves just the entry under key 3.
  EXPECT_EQ(t.DeleteHash(7), 2);
  EXPECT_EQ(t.Count(), 1);
  EXPECT_FALSE(t.HasHash(7));
}

// The expected capacity is the requested count plus a step that depends on the capacity held
// before. From 4 the step is 4, so 5 gives 9 and 1020 gives 1024; from 16 it is 16, so 17 gives
// 33; from 1024 it is 256, so 1025 gives 1281.
TEST(HashTableTest, ArrayGrowsInSmallStepsThenByTwoHundredFiftySix) {
  THashTable t;
  EXPECT_EQ(t.Capacity(), 4);
  TObject o;
  for (int i = 0; i < 5; ++i) t.AddObject(&o, static_cast<std::uint32_t>(i));
  EXPECT_EQ(t.Capacity(), 9);
  THashTable big;
  big.CheckCapacity(1020);
  // This has to stop the test on failure, because the next expectation holds only when growth
  // starts from a capacity of exactly 1024.
  ASSERT_EQ(big.Capacity(), 1024);
  big.CheckCapacity(1025);
  EXPECT_EQ(big.Capacity(), 1281);
  THashTable mid;
  mid.CheckCapacity(12);
  EXPECT_EQ(mid.Capacity(), 16);
  mid.CheckCapacity(17);
  EXPECT_EQ(mid.Capacity(), 33);
}

TEST(HashTableTest, UnsortedAddsReindexInsertDeleteAndAssign) {
  THashTable t;
  TObject o[5];
  const std::uint32_t keys[] = {50, 10, 40, 20, 30};
  for (int i = 0; i < 5; ++i) t.AddUnsorted(&o[i], keys[i]);
  // The entries were appended as 50, 10, 40, 20, 30, and only this call puts them in key order.
  // The position checks below rely on it.
  t.Reindex();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.GetFastHash(i), static_cast<std::uint32_t>((i + 1) * 10));
  EXPECT_EQ(t.ObjectByHash(40), &o[2]);
  // Removes the two entries from position 1, which are 20 and 30. What remains is 10, 40, 50, so
  // position 1 now holds 40.
  t.AtDelete(1, 2);
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(t.GetFastHash(1), 40u);
  // A start at or past the end and a count of zero must both leave the table as it is.
  t.AtDelete(5, 1);
  t.AtDelete(0, 0);
  EXPECT_EQ(t.Count(), 3);
  // A position beyond the end is taken as the end: with three entries the new one lands at
  // position 3. Its key 60 is the largest, so the table also stays in key order.
  t.AtInsert(99, &o[0], 60);
  EXPECT_EQ(t.GetFastHash(3), 60u);
  THashTable copy;
  // The copy holds its own entries that point to the same objects, so clearing the source
  // afterwards must not empty it.
  copy.Assign(t);
  EXPECT_EQ(copy.Count(), 4);
  EXPECT_EQ(copy.ObjectByHash(60), &o[0]);
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(copy.Count(), 4);
}

TEST(HashTableTest, FreeItemsDeletesTheObjects) {
  auto *t = new THashTable;
  t->AddObject(new TCounted, 1);
  t->AddObject(new TCounted, 2);
  EXPECT_EQ(TCounted::Alive, 2);
  // Deletes the objects but keeps the table usable, as the next add shows. The call three lines on
  // deletes the table too and sets the caller's pointer to null; a null table is accepted here as
  // well.
  FreeTableItems(t);
  EXPECT_EQ(TCounted::Alive, 0);
  t->AddObject(new TCounted, 3);
  FreeTableAndItems(t);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(TCounted::Alive, 0);
  FreeTableItems(nullptr);
}

TEST(HashTableTest, LockedOperationsMayRunFromSeveralThreads) {
  THashTable t;
  TObject o;
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 500; ++i) {
        // The four threads write disjoint keys: thread k adds k, k + 4, k + 8 and so on, which
        // together cover 0 to 1999 exactly once. After the join, position i must therefore hold
        // key i, and an insert lost between threads would show in the count.
        t.AddObject(&o, static_cast<std::uint32_t>(i * 4 + k));
        // The answer depends on how the threads interleave, so it is not checked. The call is
        // there to run look-ups alongside the inserts.
        t.HasHash(static_cast<std::uint32_t>(i));
      }
    });
  // The order is read only after all threads have ended, so those reads have no writer beside
  // them.
  for (auto &th : threads) th.join();
  ASSERT_EQ(t.Count(), 2000);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(t.GetFastHash(i), static_cast<std::uint32_t>(i));
}

// Random changes and look-ups against a plain sorted array that does each
// operation at once: gathered inserts, the key index and the table order
// must agree with it after every step (small keys, so keys repeat).
TEST(HashTableTest, AgreesWithAPlainSortedArrayUnderRandomChanges) {
  THashTable t;
  std::vector<RHashRecord> ref;
  TObject objs[8];
  std::mt19937 rng(12345);
  // Finds the first entry whose key is not below K. Inserting there puts a new entry ahead of
  // older ones with an equal key, which is the newest-first order AddObject must give.
  auto firstOf = [&](std::uint32_t K) {
    return std::lower_bound(ref.begin(), ref.end(), K, [](const RHashRecord &R, std::uint32_t V) { return R.Hash < V; });
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    // Forty keys and eight objects over 4000 steps make the same key, and even the same key with
    // the same object, occur several times at once.
    const std::uint32_t k = rng() % 40;
    TObject *o = &objs[rng() % 8];
    switch (rng() % 9) {
      case 0:
      case 1:
      case 2:
        t.AddObject(o, k);
        ref.insert(firstOf(k), RHashRecord{k, o});
        break;
      case 3: {
        // The search stops at the object or at the first entry of another key, whichever comes
        // first, so the key has to be checked again before the entry counts as found. If the same
        // pair is stored twice, the newest one goes.
        auto it = std::find_if(firstOf(k), ref.end(), [&](const RHashRecord &R) { return R.Hash != k || R.Data == o; });
        const bool there = it != ref.end() && it->Hash == k;
        ASSERT_EQ(t.DeleteObject(o, k), there);
        if (there) ref.erase(it);
        break;
      }
      case 4: {
        auto from = firstOf(k);
        auto to = std::find_if(from, ref.end(), [&](const RHashRecord &R) { return R.Hash != k; });
        ASSERT_EQ(t.DeleteHash(k), static_cast<int>(to - from));
        ref.erase(from, to);
        break;
      }
      case 5:
        if (!ref.empty()) {
          const int at = static_cast<int>(rng() % ref.size()), n = 1 + static_cast<int>(rng() % 3);
          t.AtDelete(at, n);
          // The position is valid but position plus count may pass the end. The model clips the
          // range there, and the table must do the same.
          ref.erase(ref.begin() + at, ref.begin() + std::min<int>(at + n, static_cast<int>(ref.size())));
        }
        break;
      case 6:
        if (!ref.empty()) {
          const int at = static_cast<int>(rng() % ref.size());
          t._SetItem(at, o);
          ref[static_cast<std::size_t>(at)].Data = o;
        }
        break;
      case 7: {
        // Appended out of order, then sorted; equal keys keep their order.
        t.AddUnsorted(o, k);
        ref.push_back({k, o});
        // Half the key is never above the key just appended, so the table is usually out of order
        // here and Reindex has real work to do.
        t.AddUnsorted(o, k / 2);
        ref.push_back({k / 2, o});
        t.Reindex();
        std::stable_sort(ref.begin(), ref.end(), [](const RHashRecord &A, const RHashRecord &B) { return A.Hash < B.Hash; });
        break;
      }
      default: {
        // The range includes the position just past the last entry, where the table must answer
        // null.
        const int at = static_cast<int>(rng() % (ref.size() + 1));
        ASSERT_EQ(t._GetItem(at), at < static_cast<int>(ref.size()) ? ref[static_cast<std::size_t>(at)].Data : nullptr);
        break;
      }
    }
    // The key look-ups, which answer without merging the gathered inserts.
    const std::uint32_t q = rng() % 40;
    std::vector<TObject *> want, got;
    for (auto it = firstOf(q); it != ref.end() && it->Hash == q; ++it) want.push_back(it->Data);
    ASSERT_EQ(t.HasHash(q), !want.empty());
    ASSERT_EQ(t.ObjectByHash(q), want.empty() ? nullptr : want.front());
    ASSERT_EQ(t.GetHash(q, got), !want.empty());
    ASSERT_EQ(got, want);
    ASSERT_EQ(t.Count(), static_cast<int>(ref.size()));
    // Reading by position merges the gathered inserts. Doing it after every step would leave the
    // gathered state hardly tested, so the full comparison runs only every fiftieth step.
    if (step % 50 == 0) {
      ASSERT_EQ(t.IndexOfHash(q), want.empty() ? -1 : static_cast<int>(firstOf(q) - ref.begin()));
      for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(t._GetHash(static_cast<int>(i)), ref[i].Hash) << i;
        ASSERT_EQ(t._GetItem(static_cast<int>(i)), ref[i].Data) << i;
      }
    }
  }
}

// A run appended at once leaves the same table as its entries appended one
// by one: the same order, the same key look-ups (the key index kept for a
// short run into a long table, made again after a long one), then the same
// order after Reindex.
TEST(HashTableTest, RunsAppendLikeSingleUnsortedAdds) {
  TObject objs[8];
  std::mt19937 rng(87);
  const struct {
    int Before, Run;
  } cases[] = {{0, 300}, {500, 20}, {20, 500}, {100, 100}, {50, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Before << " then " << c.Run);
    THashTable one, run;
    for (int i = 0; i < c.Before; ++i) {
      const std::uint32_t k = rng() % 60;
      TObject *o = &objs[rng() % 8];
      one.AddObject(o, k);
      run.AddObject(o, k);
    }
    // A look-up first, so that a key index exists when the run comes.
    EXPECT_EQ(one.ObjectByHash(7), run.ObjectByHash(7));
    std::vector<RHashRecord> recs;
    for (int i = 0; i < c.Run; ++i) recs.push_back({static_cast<std::uint32_t>(rng() % 60), &objs[rng() % 8]});
    for (const RHashRecord &r : recs) one.AddUnsorted(r.Data, r.Hash);
    run.AddUnsortedRun(recs.data(), recs.size());
    // A failing assertion inside this lambda leaves only the lambda, so the test goes on with
    // Reindex and the next comparison.
    const auto same = [&] {
      ASSERT_EQ(run.Count(), one.Count());
      for (int i = 0; i < one.Count(); ++i) {
        ASSERT_EQ(run._GetHash(i), one._GetHash(i)) << i;
        ASSERT_EQ(run._GetItem(i), one._GetItem(i)) << i;
      }
      for (std::uint32_t k = 0; k < 60; ++k) {
        std::vector<TObject *> a, b;
        ASSERT_EQ(run.GetHash(k, b), one.GetHash(k, a)) << k;
        ASSERT_EQ(b, a) << k;
        ASSERT_EQ(run.ObjectByHash(k), one.ObjectByHash(k)) << k;
      }
    };
    // Compared before Reindex, while the appended part may still be out of key order. Positions
    // must agree there too, not just the sorted result afterwards.
    same();
    one.Reindex();
    run.Reindex();
    same();
  }
}

// A large table filled entry by entry keeps at most an eighth of its entries
// to spare (a small one at most half), and one whose fill is known keeps none;
// the entries and their order are those of a table filled as before.
TEST(HashTableTest, ALargeTableKeepsLittleRoomToSpareAndAKnownFillNone) {
  TObject objs[5];
  enum TFill { OneByOne, InRuns, InRunsReserved, OutOfOrder };
  const struct {
    TFill Fill;
    std::size_t Count;
    bool Keyed;
  } cases[] = {
      {OneByOne, 100, true},        {OneByOne, 5000, false},       {OneByOne, 100000, true},
      {OneByOne, 100000, false},    {InRuns, 70000, true},         {InRunsReserved, 70000, true},
      {InRunsReserved, 300, false}, {OutOfOrder, 30000, false},    {OutOfOrder, 30000, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Fill) << " of " << c.Count << (c.Keyed ? " keyed" : ""));
    THashTable t;
    t.SetKeyIndexed(c.Keyed);
    std::vector<RHashRecord> expected;
    std::mt19937 rng(static_cast<unsigned>(c.Count));
    for (std::size_t i = 0; i < c.Count; ++i)
      expected.push_back({static_cast<std::uint32_t>(c.Fill == OutOfOrder ? rng() % (c.Count / 4) : i * 3),
                          &objs[i % 5]});
    if (c.Fill == InRunsReserved) t.Reserve(c.Count);
    if (c.Fill == OneByOne || c.Fill == OutOfOrder) {
      for (const RHashRecord &r : expected) t.AddObject(r.Data, r.Hash);
    } else {
      // Runs of 256 with a shorter last one: 70000 entries make 273 full runs and one of 112. The
      // keys rise by three from entry to entry, so the runs join in key order and no Reindex is
      // needed.
      for (std::size_t i = 0; i < c.Count; i += 256)
        t.AddUnsortedRun(expected.data() + i, std::min<std::size_t>(256, c.Count - i));
    }
    ASSERT_EQ(static_cast<std::size_t>(t.Count()), c.Count);
    // Sorted inserts put the newest of a key first.
    std::reverse(expected.begin(), expected.end());
    // The list was reversed first, so the stable sort leaves the newest entry of each key in
    // front. This matters for the fill out of order, where 30000 entries share at most 7500 keys.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const RHashRecord &A, const RHashRecord &B) { return A.Hash < B.Hash; });
    const std::span<const RHashRecord> got = t.Entries();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].Hash, expected[i].Hash) << i;
      ASSERT_EQ(got[i].Data, expected[i].Data) << i;
    }
    // The room allowed beyond the entries: none after a reserve, 12500 for 100000 entries, 3750
    // for 30000, and 2516 for 5000, which is below the limit of 16384 and so may keep half plus
    // 16.
    const std::size_t spare = c.Fill == InRunsReserved ? 0 : c.Count >= 16384 ? c.Count / 8 : c.Count / 2 + 16;
    EXPECT_GE(t.Room(), c.Count);
    EXPECT_LE(t.Room(), c.Count + spare);
    EXPECT_EQ(t.ObjectByHash(expected.front().Hash), expected.front().Data);
  }
}

// A table without a key index answers every operation as one with it, in
// and out of key order, with equal keys, and when the index is turned off or
// on while the table holds entries (gathered sorted inserts among them).
TEST(HashTableTest, WithoutAKeyIndexTheTableAnswersAsOneWithIt) {
  TObject objs[6];
  const struct {
    const char *Name;
    unsigned Seed;
    std::uint32_t Keys;   // keys drawn below this
    bool OffFromStart;    // else turned off after the first fill
    bool OnAgainHalfway;  // the index turned on again halfway
    bool AddsOnly;        // sorted inserts alone, many gathered at a time
  } cases[] = {
      {"few keys, many repeats", 7, 12, true, false, false},
      {"spread keys", 8, 5000, true, false, false},
      {"off after a fill", 9, 60, false, false, false},
      {"on again halfway", 10, 60, true, true, false},
      {"inserts out of order alone", 11, 100000, true, false, true},
      {"inserts out of order, on again halfway", 12, 300, true, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(c.Seed);
    THashTable keyed, plain;
    if (c.OffFromStart) plain.SetKeyIndexed(false);
    for (int i = 0; i < 300; ++i) {
      const std::uint32_t k = rng() % c.Keys;
      TObject *o = &objs[rng() % 6];
      keyed.AddObject(o, k);
      plain.AddObject(o, k);
    }
    if (!c.OffFromStart) {
      EXPECT_TRUE(plain.KeyIndexed());
      plain.SetKeyIndexed(false);
    }
    EXPECT_FALSE(plain.KeyIndexed());
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      // With inserts alone, positions were last read at step 1400, so about a hundred later
      // inserts may still be gathered when the index is turned on here. It has to cover those as
      // well as the merged entries.
      if (c.OnAgainHalfway && step == 1500) plain.SetKeyIndexed(true);
      const std::uint32_t k = rng() % c.Keys;
      TObject *o = &objs[rng() % 6];
      const int n = keyed.Count();
      // One past the last entry is drawn too, so both tables must also agree on what a delete, a
      // write or an insert does at the end.
      const int at = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
      switch (c.AddsOnly ? 0 : rng() % 12) {
        case 0:
        case 1:
        case 2:
          keyed.AddObject(o, k);
          plain.AddObject(o, k);
          break;
        case 3:
          ASSERT_EQ(plain.DeleteObject(o, k), keyed.DeleteObject(o, k));
          break;
        case 4:
          ASSERT_EQ(plain.DeleteHash(k), keyed.DeleteHash(k));
          break;
        case 5:
          keyed.AtDelete(at, 2);
          plain.AtDelete(at, 2);
          break;
        case 6:
          keyed._SetItem(at, o);
          plain._SetItem(at, o);
          break;
        case 7:
          // Out of key order until the next Reindex (sometimes much later).
          keyed.AddUnsorted(o, k);
          plain.AddUnsorted(o, k);
          break;
        case 8:
          keyed.AtInsert(at, o, k);
          plain.AtInsert(at, o, k);
          break;
        case 9:
          // Changing a key in place can break the ascending order, so later steps also run on an
          // unsorted table until a Reindex or a Clear.
          keyed._SetHash(at, k);
          plain._SetHash(at, k);
          break;
        case 10:
          if (rng() % 4 == 0) {
            keyed.Reindex();
            plain.Reindex();
          }
          break;
        default:
          if (rng() % 50 == 0) {
            keyed.Clear();
            plain.Clear();
          }
          break;
      }
      const std::uint32_t q = rng() % c.Keys;
      std::vector<TObject *> want, got;
      ASSERT_EQ(plain.GetHash(q, got), keyed.GetHash(q, want));
      ASSERT_EQ(got, want);
      ASSERT_EQ(plain.HasHash(q), keyed.HasHash(q));
      ASSERT_EQ(plain.ObjectByHash(q), keyed.ObjectByHash(q));
      ASSERT_EQ(plain.Count(), keyed.Count());
      // Positions merge what was gathered: with inserts alone, seldom.
      if (step % (c.AddsOnly ? 1400 : 1) == 0) {
        ASSERT_EQ(plain.IndexOfHash(q), keyed.IndexOfHash(q));
      }
      if (step % (c.AddsOnly ? 1400 : 100) == 0 || step == 2999)
        for (int i = 0; i < keyed.Count(); ++i) {
          ASSERT_EQ(plain._GetHash(i), keyed._GetHash(i)) << i;
          ASSERT_EQ(plain._GetItem(i), keyed._GetItem(i)) << i;
        }
    }
    EXPECT_EQ(plain.KeyIndexed(), c.OnAgainHalfway);
  }
}

// Appending 30 and 10 and then placing 20 at position 1 gives the order 30, 20, 10. That is why
// key 10 is found at position 2 while the table is out of order, and at position 0 once Reindex
// has run.
TEST(HashTableTest, PlacedByHandTheTableKeepsItsOrderUntilReindex) {
  THashTable t;
  TObject a, b, c;
  t.AddUnsorted(&a, 30);
  t.AddUnsorted(&b, 10);
  t.AtInsert(1, &c, 20);
  // Looked up by key in any order; positions stay as placed.
  EXPECT_EQ(t.ObjectByHash(10), &b);
  EXPECT_EQ(t.IndexOfHash(10), 2);
  EXPECT_EQ(t._GetItem(0), &a);
  EXPECT_EQ(t._GetItem(1), &c);
  // The entry keeps its place and its object but answers to a new key. The old key must stop being
  // found at once, without waiting for Reindex.
  t._SetHash(0, 40);
  EXPECT_FALSE(t.HasHash(30));
  EXPECT_EQ(t.ObjectByHash(40), &a);
  t.Reindex();
  EXPECT_EQ(t._GetHash(0), 10u);
  EXPECT_EQ(t._GetHash(1), 20u);
  EXPECT_EQ(t._GetHash(2), 40u);
  EXPECT_EQ(t.IndexOfHash(40), 2);
}

// Keys compare as signed here, so -3 sorts before 5. The sorted order is -3, 5, 100, which puts
// the insertion point of 50 at 2, of 200 at 3 and of -10 at 0.
TEST(Hash64TableTest, SortsOnDemandAndSearchesSigned) {
  T64HashTable t;
  TObject a, b, c;
  EXPECT_EQ(t.HashIndex(1, false), 0);
  t.Add(&a, 5);
  EXPECT_EQ(t.HashIndex(5, true), 0);
  EXPECT_EQ(t.HashIndex(9, false), 1);
  EXPECT_EQ(t.HashIndex(1, false), 0);
  t.Add(&b, -3);
  t.Add(&c, 100);
  EXPECT_FALSE(t.Sorted());
  EXPECT_EQ(t.HashIndex(-3, true), 0);  // AutoSort sorts before the search
  EXPECT_TRUE(t.Sorted());
  EXPECT_EQ(t.GetHash(0), -3);
  EXPECT_EQ(t.GetItem(2), &c);
  EXPECT_EQ(t.HashIndex(50, false), 2);
  EXPECT_EQ(t.HashIndex(200, false), 3);
  EXPECT_EQ(t.HashIndex(-10, false), 0);
  EXPECT_EQ(t.HashIndex(50, true), -1);
  EXPECT_TRUE(t.HasHash(100));
  // Writing 1000 at position 0 puts it ahead of 5 and 100, so the table must give up its sorted
  // mark for the next search to be right.
  t.SetHash(0, 1000);
  EXPECT_FALSE(t.Sorted());
}

TEST(Hash64TableTest, ResultListAndEnumProcSeeEveryEntryOfAKeyUntilStop) {
  // Both modes have to find all three entries of key 7: sorted they stand together as 1, 7, 7, 7,
  // while without sorting they stay apart as 7, 1, 7, 7.
  for (bool autoSort : {true, false}) {
    SCOPED_TRACE(autoSort);
    T64HashTable t;
    t.SetAutoSort(autoSort);
    TObject o[4];
    t.Add(&o[0], 7);
    t.Add(&o[1], 1);
    t.Add(&o[2], 7);
    t.Add(&o[3], 7);
    std::vector<TObject *> found;
    EXPECT_GE(t.HashIndex(7, true, &found), 0);
    EXPECT_EQ(found.size(), 3u);
    int calls = 0;
    t.HashIndex(7, true, nullptr, [&](T64HashTable *Sender, std::int64_t Hash, int, TObject *, bool &Stop) {
      EXPECT_EQ(Sender, &t);
      EXPECT_EQ(Hash, 7);
      // Sets the flag on the second call. The key has three entries, so a third call would show
      // that the flag was ignored.
      Stop = ++calls == 2;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t.HashIndex(8, true), -1);
    EXPECT_EQ(t.HashIndex(8, false), autoSort ? 4 : 4);
  }
}

TEST(Hash64TableTest, SortedTableWithoutAutoSortInsertsInPlace) {
  T64HashTable t;
  t.SetAutoSort(false);
  TObject o;
  t.Add(&o, 30);
  t.Add(&o, 10);
  t.Sort();
  // After the explicit sort the table holds 10, 30. An add to a sorted table goes to its place and
  // returns that position, here 1, so the sorted mark survives.
  EXPECT_EQ(t.Add(&o, 20), 1);
  EXPECT_TRUE(t.Sorted());
  EXPECT_EQ(t.GetHash(2), 30);
  EXPECT_EQ(t.Capacity(), 4);
  // Three entries fit the capacity of 4; three more make six, so the capacity grows to 8.
  for (int i = 0; i < 3; ++i) t.Add(&o, 40 + i);
  EXPECT_EQ(t.Capacity(), 8);
}

// Keys equal positions, so the keys left over show which places were removed. A count of 5 from
// position 3 removes just the last two, and a start past the end removes nothing.
TEST(Hash64TableTest, DeleteClipsAtTheEnd) {
  const struct {
    int Idx, Count;
    std::vector<std::int64_t> Left;
  } cases[] = {
      {1, 2, {0, 3, 4}}, {3, 5, {0, 1, 2}}, {4, 3, {0, 1, 2, 3}}, {2, 0, {0, 1, 2, 3, 4}}, {9, 1, {0, 1, 2, 3, 4}},
  };
  for (const auto &tc : cases) {
    T64HashTable t;
    TObject o;
    for (int i = 0; i < 5; ++i) t.Add(&o, i);
    t.Delete(tc.Idx, tc.Count);
    std::vector<std::int64_t> left;
    for (int i = 0; i < t.Count(); ++i) left.push_back(t.GetHash(i));
    EXPECT_EQ(left, tc.Left) << tc.Idx << "," << tc.Count;
  }
}

TEST(Hash64TableTest, AddListAndRemoveDuplicates) {
  TObject a, b;
  T64HashTable t, more;
  t.Add(&a, 1);
  t.Add(nullptr, 2);
  more.Add(&b, 2);
  more.Add(&b, 3);
  more.Add(&b, 1);
  // With true, a key already present is not added again. Key 1 keeps its own object, key 2 had
  // none and takes the new one, and key 3 is new, which makes three entries.
  t.AddList(&more, true);
  EXPECT_EQ(t.Count(), 3);
  t.Sort();
  EXPECT_EQ(t.GetItem(0), &a);
  EXPECT_EQ(t.GetItem(1), &b);  // the entry without object took the new one
  t.AddList(&more, false);
  EXPECT_EQ(t.Count(), 6);
  t.Add(&a, 3);
  // An entry is a duplicate only if both key and object agree. The seven entries hold 2 with b
  // twice and 3 with b twice, so two go and five stay; key 3 keeps one entry for each of its two
  // objects.
  t.RemoveDuplicates();
  std::vector<std::pair<std::int64_t, TObject *>> left;
  for (int i = 0; i < t.Count(); ++i) left.emplace_back(t.GetHash(i), t.GetItem(i));
  ASSERT_EQ(left.size(), 5u);
  EXPECT_EQ(std::count(left.begin(), left.end(), std::make_pair(std::int64_t{3}, &b)), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), std::make_pair(std::int64_t{3}, &a)), 1);
  t.AddList(nullptr, true);
  auto *owned = new T64HashTable;
  owned->Add(new TCounted, 1);
  owned->FreeItems();
  EXPECT_EQ(TCounted::Alive, 0);
  delete owned;
}

TEST(NamedStrIndexTest, AddValuesResolvesEscapesAndKeepsTheValueAsWritten) {
  TNamedStrIndex idx;
  // Lines without an equals sign or without a name are skipped, which leaves three. Blanks around
  // the name are dropped but the blank before the value stays. In the value, backslash and n
  // become a line break of two characters, while a doubled backslash becomes a single one, so the
  // n after it remains a letter.
  idx.AddValues(u"Caption = Hello\\nWorld\r\nno equals here\n = nameless\nPath=C:\\\\dir\\\\n\rB=2");
  EXPECT_EQ(idx.Count(), 3);
  EXPECT_EQ(idx.GetItem(u"Caption"), u" Hello\r\nWorld");
  EXPECT_EQ(idx.GetItem(u"caption"), u" Hello\r\nWorld");
  EXPECT_EQ(idx.GetItem(u"Path"), u"C:\\dir\\n");
  EXPECT_EQ(idx.GetItem(u"b"), u"2");
  // An absent name and a name with an empty value both answer an empty string, so this call cannot
  // tell them apart.
  EXPECT_EQ(idx.GetItem(u"missing"), u"");
}

TEST(NamedStrIndexTest, NamesSortWithAsciiFoldingAndAnswerInsertionPoints) {
  TNamedStrIndex idx;
  EXPECT_EQ(idx.IndexOfName(u"x", false), 0);
  EXPECT_EQ(idx.IndexOfName(u"x", true), -1);
  for (const char16_t *n : {u"MIDDLE", u"ALPHA", u"ZULU", u"CAPTION", u"CAP"}) idx.Add(n, n);
  std::vector<std::u16string> names;
  for (int i = 0; i < idx.Count(); ++i) names.push_back(idx.NameAt(i));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ALPHA", u"CAP", u"CAPTION", u"MIDDLE", u"ZULU"}));
  EXPECT_EQ(idx.IndexOfName(u"caption", true), 2);
  EXPECT_EQ(idx.IndexOfName(u"b", false), 1);
  // An exact search that misses returns minus one minus the insertion point: the place for this
  // name is 1, giving -2, and in the empty index above it was 0, giving -1.
  EXPECT_EQ(idx.IndexOfName(u"b", true), -2);
  EXPECT_EQ(idx.IndexOfName(u"zz", false), 5);
  // Names are compared as upper case. The underscore lies after Z but before a in ASCII, so
  // folding to lower case would move it to the front and change this answer.
  EXPECT_EQ(idx.IndexOfName(u"_", false), 5);  // '_' sorts after the upper-case letters
  EXPECT_EQ(idx.IndexOfName(u"a", false), 0);
}

TEST(NamedStrIndexTest, ReplacedValuesAreCompressedAway) {
  TNamedStrIndex idx;
  for (int round = 0; round < 200; ++round) {
    // The value grows from 1 to 40 characters and then starts over, so replaced text keeps piling
    // up. The last round is 199, whose length is 199 % 40 + 1 = 40, the value expected below.
    idx.Add(u"k", std::u16string(static_cast<std::size_t>(round % 40 + 1), u'a'));
    idx.Add(u"other", u"stays");
  }
  EXPECT_EQ(idx.GetItem(u"k"), std::u16string(40, u'a'));
  EXPECT_EQ(idx.GetItem(u"other"), u"stays");
  // Replaced text may wait for a while, but not beyond half of the whole text plus a small
  // allowance. An explicit Compress then leaves none.
  EXPECT_LE(idx.FreeSize(), idx.TextSize() / 2 + 40);
  idx.Add(u"k", u"");
  EXPECT_EQ(idx.GetItem(u"k"), u"");
  idx.Compress();
  EXPECT_EQ(idx.FreeSize(), 0);
  EXPECT_EQ(idx.GetItem(u"other"), u"stays");
}

TEST(NamedStrIndexTest, LoadsUtf16CodePageAndUtf8PairsAndRefusesDamage) {
  // The data is a pair count, then for each pair a length and the name, a length and the value. In
  // UTF-16 lengths count code units, not bytes: the value of two characters takes four bytes. The
  // second pair has an empty value.
  std::string utf16 = Le32(2) + Le32(1) + Utf16Le(u"A") + Le32(2) + Utf16Le(u"\u00e9!") + Le32(1) + Utf16Le(u"B") +
                      Le32(0);
  TNamedStrIndex idx;
  TMemoryStream m16(utf16);
  EXPECT_TRUE(idx.LoadFromStream(m16, true, 0));
  EXPECT_EQ(idx.GetItem(u"a"), u"\u00e9!");
  EXPECT_EQ(idx.GetItem(u"B"), u"");

  TMemoryStream m1252(Le32(1) + Le32(1) + "N" + Le32(1) + "\x80");
  EXPECT_TRUE(idx.LoadFromStream(m1252, true, 1252));
  EXPECT_EQ(idx.Count(), 1);
  EXPECT_EQ(idx.GetItem(u"N"), u"\u20AC");
  // The length counts bytes for a code page, so one character of two UTF-8 bytes has length 2.
  // Passing false keeps the pairs already loaded, hence a count of 2, whereas true replaced them
  // before.
  TMemoryStream m8(Le32(1) + Le32(1) + "U" + Le32(2) + "\xC3\xA9");
  EXPECT_TRUE(idx.LoadFromStream(m8, false, 65001));
  EXPECT_EQ(idx.GetItem(u"U"), u"\u00e9");
  EXPECT_EQ(idx.Count(), 2);

  // The damaged inputs are a pair count with no data behind it, a name length longer than the
  // rest, a second pair that is absent and a negative count. Each load must fail and leave the
  // index empty, although clearing was not asked for.
  for (const std::string &bad : {Le32(1000000), Le32(1) + Le32(50) + "AB", Le32(2) + Le32(1) + Utf16Le(u"A") + Le32(0),
                                 Le32(-1)}) {
    TMemoryStream m(bad);
    EXPECT_FALSE(idx.LoadFromStream(m, false, 0));
    EXPECT_EQ(idx.Count(), 0);
  }
}

TEST(RangeChainTest, ExcludeSplitsShrinksAndPackFreesEmptyNodes) {
  auto *node = new TXYPart(0, 100, nullptr, nullptr);
  // Taking 10 to 15 out of 0 to 100 cuts the range in two: the node keeps 0 to 10, and a new node
  // linked after it holds 15 to 100, which is 85 long.
  EXPECT_TRUE(node->Exclude(10, 5));
  ASSERT_NE(node->Next, nullptr);
  EXPECT_EQ(node->Size, 10);
  EXPECT_EQ(node->Next->Start, 15);
  EXPECT_EQ(node->Next->Size, 85);
  EXPECT_EQ(node->Next->Prev, node);
  EXPECT_TRUE(node->Exclude(0, 0));
  EXPECT_FALSE(node->Exclude(5, 20));   // crosses the gap
  EXPECT_FALSE(node->Exclude(12, 2));   // inside the gap
  EXPECT_TRUE(node->Exclude(90, 10));   // reached through the next node
  EXPECT_EQ(node->Next->Size, 75);
  // The range lies wholly in the previous node, which shrinks from its front: the start moves to
  // 10 and the size to 0. The empty node stays linked until the chain is packed.
  EXPECT_TRUE(node->Next->Exclude(0, 10));  // reached through the previous node
  EXPECT_EQ(node->Size, 0);
  EXPECT_EQ(node->Start, 10);
  // Packing frees the empty node and returns the first one left, so the old pointer to the freed
  // node must not be used from here on. When all nodes are empty the result is null and nothing
  // remains to free.
  TXYPart *first = PackXYParts(node->Next);
  EXPECT_EQ(first->Start, 15);
  EXPECT_EQ(first->Prev, nullptr);
  EXPECT_EQ(first->Next, nullptr);
  EXPECT_TRUE(first->Exclude(15, 75));
  EXPECT_EQ(PackXYParts(first), nullptr);

  auto *a = new TXYPart(0, 10, nullptr, nullptr);
  // The constructor links the new node into its neighbours itself, so giving a as the previous
  // node also sets the next pointer of a.
  auto *b = new TXYPart(20, 10, a, nullptr);
  auto *c = new TXYPart(30, 0, b, nullptr);
  (void)c;
  new TXYPart(12, 3, a, b);  // linked between a and b
  EXPECT_EQ(a->Next->Start, 12);
  EXPECT_EQ(b->Prev->Start, 12);
  FreeXYParts(b);
}

TEST(ListHelpersTest, DuplicatesGoAndTablesOfPointers) {
  TObject a, b, c;
  std::vector<TObject *> list{&a, &b, &a, &c, &b};
  DeleteListDuplicates(list);
  // The last occurrence of each object stays: a from the third place, then c, then b from the end.
  EXPECT_EQ(list, (std::vector<TObject *>{&a, &c, &b}));

  std::vector<TObject *> again{&c, &a, &c, &b};
  RemoveListDuplicates(again);
  std::vector<TObject *> sorted{&a, &b, &c};
  // std::less gives a consistent order even for pointers to separate objects, which the plain
  // comparison operator does not promise. RemoveListDuplicates returns this address order when it
  // drops something.
  std::sort(sorted.begin(), sorted.end(), std::less<TObject *>());
  EXPECT_EQ(again, sorted);
  std::vector<TObject *> unique{&c, &a};
  RemoveListDuplicates(unique);
  EXPECT_EQ(unique, (std::vector<TObject *>{&c, &a}));  // nothing dropped, order kept

  THashTable *table = HashTableOfPointers({&a, &b, &c}, nullptr);
  EXPECT_EQ(table->Count(), 3);
  // An object's key is the low 32 bits of its address, so the look-up must cut the address in the
  // same way. The caller owns the returned table and deletes it below.
  EXPECT_EQ(table->ObjectByHash(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&b))), &b);
  for (int i = 1; i < 3; ++i) EXPECT_LE(table->GetFastHash(i - 1), table->GetFastHash(i));
  delete table;
}


// Key counts on both sides of each step where the key index grows: its first
// room (twelve keys), the split into parts (1024 keys), and large tables
// filled one key at a time (as a folder's list fills while mail arrives) or
// in one run (the index then made once for all of them). Every key finds its
// object, absent keys find nothing, the order is ascending, and deletes of
// every other key leave the rest found.
TEST(HashTableTest, LookupsDeletesAndOrderHoldOnBothSidesOfEachIndexGrowth) {
  struct TCase {
    int Count;
    bool Run;        // filled by one unsorted run instead of sorted inserts
    bool Counting;   // keys count up (base indexes) instead of random
  };
  const TCase cases[] = {{1, false, true},      {11, false, true},     {12, false, false},  {13, false, true},
                         {1023, false, true},   {1024, false, false},  {1025, false, true}, {1025, true, false},
                         {8193, false, true},
                         {20000, true, true},   {100000, false, true}, {100000, true, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + (c.Run ? " in a run" : " one by one") + (c.Counting ? ", counting" : ", random"));
    std::mt19937 rng(static_cast<std::uint32_t>(c.Count));
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> seen;
    while (static_cast<int>(keys.size()) < c.Count) {
      const std::uint32_t k = c.Counting ? static_cast<std::uint32_t>(keys.size()) * 3 + 7 : rng();
      keys.push_back(k);
    }
    if (!c.Counting) {
      // Random draws may repeat, and a repeated key would break the check that each key finds its
      // own object. Dropping repeats can leave fewer keys than the case asks for, so the code
      // below uses the size of the list. The shuffle undoes the sorting.
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      std::shuffle(keys.begin(), keys.end(), rng);
    }
    // Sized once, after the keys are final, because the table keeps pointers into this vector and
    // growing it would move the objects.
    std::vector<TObject> objs(keys.size());
    THashTable t;
    if (c.Run) {
      std::vector<RHashRecord> run;
      for (std::size_t i = 0; i < keys.size(); ++i) run.push_back({keys[i], &objs[i]});
      t.AddUnsortedRun(run.data(), run.size());
      t.Reindex();
    } else {
      for (std::size_t i = 0; i < keys.size(); ++i) t.AddObject(&objs[i], keys[i]);
    }
    ASSERT_EQ(t.Count(), static_cast<int>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(t.ObjectByHash(keys[i]), &objs[i]) << keys[i];
    }
    // Counting keys run 7, 10, 13 and so on, so the last key plus one, 1 and 2 are absent. A
    // random key set might contain one of them, which is why each is looked up in the list first.
    const std::uint32_t absent[] = {keys.back() + 1, 1, 2, 0xFFFFFFFFu};
    for (const std::uint32_t a : absent)
      if (std::find(keys.begin(), keys.end(), a) == keys.end()) {
        EXPECT_FALSE(t.HasHash(a)) << a;
      }
    const auto ascending = [&] {
      const auto e = t.Entries();
      for (std::size_t i = 1; i < e.size(); ++i)
        if (e[i - 1].Hash >= e[i].Hash) return false;
      return true;
    };
    EXPECT_TRUE(ascending());
    for (std::size_t i = 0; i < keys.size(); i += 2) {
      ASSERT_TRUE(t.DeleteObject(&objs[i], keys[i])) << keys[i];
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(t.ObjectByHash(keys[i]), i % 2 ? &objs[i] : nullptr) << keys[i];
      if (i % 2) {
        const int at = t.IndexOfHash(keys[i]);
        ASSERT_GE(at, 0);
        ASSERT_EQ(t.Entries()[static_cast<std::size_t>(at)].Hash, keys[i]);
      }
    }
    EXPECT_TRUE(ascending());
    // Added again, a key's newest object comes first.
    for (std::size_t i = 0; i < keys.size(); i += 2) t.AddObject(&objs[i], keys[i]);
    // The second key now holds its own object and, as the newest, the first object, which also
    // stays under its own key. The case with a single key has no second one and skips this.
    if (keys.size() > 1) t.AddObject(&objs[0], keys[1]);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(t.ObjectByHash(keys[i]), i == 1 ? &objs[0] : &objs[i]) << keys[i];
    }
  }
}

// Keys holding one, two or three objects while the key index grows through
// its steps (first room, the split into parts, a part's growth): each key
// answers its objects newest first; whole keys deleted and single objects
// taken from keys of two (which then hold one) leave every other key's
// objects as they were, as deletes shift the following slots back.
TEST(HashTableTest, KeysOfSeveralObjectsKeepThemAcrossIndexGrowthAndDeletes) {
  const int counts[] = {5, 12, 13, 1023, 1025, 6000};
  for (const int count : counts) {
    SCOPED_TRACE(count);
    std::vector<TObject> objs(static_cast<std::size_t>(3 * count));
    THashTable t;
    // The multiplier is odd, so multiplying modulo 2 to the 32 maps distinct numbers to distinct
    // keys. Keys are spread widely without collisions, and the key made from the count itself is
    // certain to be absent.
    const auto keyOf = [](int I) { return static_cast<std::uint32_t>(I) * 2654435761u; };
    std::vector<std::vector<TObject *>> want(static_cast<std::size_t>(count));
    // Round by round, so that keys gain their second and third objects while the index grows.
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < count; ++i)
        if (round <= i % 3) {
          // Each key has three places of its own in the vector, one for each round, so no object
          // is shared between keys. Key number i gets i % 3 + 1 objects.
          TObject *o = &objs[static_cast<std::size_t>(3 * i + round)];
          t.AddObject(o, keyOf(i));
          want[static_cast<std::size_t>(i)].insert(want[static_cast<std::size_t>(i)].begin(), o);
        }
    const auto check = [&](const char *What) {
      for (int i = 0; i < count; ++i) {
        std::vector<TObject *> got;
        ASSERT_EQ(t.GetHash(keyOf(i), got), !want[static_cast<std::size_t>(i)].empty()) << What << " " << i;
        ASSERT_EQ(got, want[static_cast<std::size_t>(i)]) << What << " " << i;
        ASSERT_EQ(t.ObjectByHash(keyOf(i)), got.empty() ? nullptr : got.front()) << What << " " << i;
      }
      EXPECT_FALSE(t.HasHash(keyOf(count)));
    };
    check("filled");
    for (int i = 0; i < count; i += 4) {
      ASSERT_EQ(t.DeleteHash(keyOf(i)), static_cast<int>(want[static_cast<std::size_t>(i)].size()));
      want[static_cast<std::size_t>(i)].clear();
    }
    check("keys deleted");
    for (int i = 1; i < count; i += 3) {
      std::vector<TObject *> &w = want[static_cast<std::size_t>(i)];
      // These keys began with two objects, but every fourth key was emptied above, such as number
      // 4, and has nothing left to take.
      if (w.size() != 2) continue;
      // The back of the list is the oldest object, so the newest stays as the only one and the key
      // must still answer with it.
      ASSERT_TRUE(t.DeleteObject(w.back(), keyOf(i)));
      w.pop_back();
    }
    check("objects deleted");
  }
}

}  // namespace

