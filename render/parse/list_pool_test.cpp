/*
 * Checks the list pool through its public calls: index and block reuse, moves on growth, editing,
 * compaction and the freeing of stored objects. All tests but the last build their own pool, so
 * the indices and block starts they expect depend on no other test. The last uses the shared pool,
 * because the freeing functions work on that one.
 */
#include "render/parse/list_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace render {
namespace {

// The pool keeps the address as an untyped cell and reads it back as a TObject pointer, so TObject
// has to stay the first base; its virtual destructor leads the delete here.
struct TCounted : TObject {
  explicit TCounted(int &Alive) : fAlive(Alive) { ++fAlive; }
  ~TCounted() override { --fAlive; }
  int &fAlive;
};

TEST(ListPool, FirstListIsTwoAndDeletedIndicesComeBackLastFirst) {
  TUniList P;
  const int A = P.NewList(), B = P.NewList();
  // The pool's constructor has already taken index 1 for a list of its own, and 0 stands for no
  // list.
  EXPECT_EQ(A, 2);
  EXPECT_EQ(B, 3);
  P.DeleteList(A);
  P.DeleteList(B);
  EXPECT_EQ(P.NewList(), B);
  EXPECT_EQ(P.NewList(), A);
}

TEST(ListPool, DeletingNoListChangesNothing) {
  TUniList P;
  const int A = P.NewList();
  P.Add(A, 7);
  P.DeleteList(A);
  const int Dels = P.DelCount();
  const std::int64_t Free = P.DataFree();
  // No list, a negative index, a list already deleted and an index beyond those handed out.
  // Chaining A a second time would later give one index to two owners.
  for (int Bad : {0, -1, A, 1000}) P.DeleteList(Bad);
  EXPECT_EQ(P.DelCount(), Dels);
  EXPECT_EQ(P.DataFree(), Free);
  EXPECT_EQ(P.NewList(), A);
}

TEST(ListPool, NinthAddMovesToSixteenCellsAndTheOldBlockIsReused) {
  TUniList P;
  const int A = P.NewList();
  const int Old = P.BlockStart(A);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(P.Add(A, i * 10), i);
  EXPECT_EQ(P.BlockPower(A), 4);
  // The move frees 8 cells against 32 counted as used, too few to start a compaction, which would
  // have emptied this chain.
  EXPECT_EQ(P.FreeBlockHead(3), Old);
  const int B = P.NewList();
  EXPECT_EQ(P.BlockStart(B), Old);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(P.GetInt(A, i), i * 10);
}

TEST(ListPool, InsertDeletePackAndSearch) {
  TUniList P;
  const int A = P.NewList();
  EXPECT_EQ(P.Insert(A, 5, 42), 5);  // an empty list stores at 0 whatever was asked
  EXPECT_EQ(P.GetInt(A, 0), 42);
  // A bare 0 would be ambiguous between the integer and the pointer overload.
  P.Add(A, TUniCell{0});
  P.Add(A, 44);
  P.Insert(A, 1, 43);
  EXPECT_EQ((std::vector<TUniCell>{P.GetInt(A, 0), P.GetInt(A, 1), P.GetInt(A, 2), P.GetInt(A, 3)}),
            (std::vector<TUniCell>{42, 43, 0, 44}));
  P.Pack(A);
  EXPECT_EQ(P.GetCount(A), 3);
  EXPECT_EQ(P.IndexOf(A, 44), 2);
  EXPECT_EQ(P.Remove(A, 43), 1);
  EXPECT_EQ(P.Remove(A, 43), -1);
  EXPECT_EQ(P.GetInt(A, 1), 44);
  const int Z = P.NewList();
  P.Add(Z, TUniCell{0});
  P.Add(Z, TUniCell{0});
  P.Pack(Z);
  EXPECT_EQ(P.GetCount(Z), 0);
}

TEST(ListPool, SetCapacityGrowsOnlyAboveTheBlock) {
  TUniList P;
  const int A = P.NewList();
  const int Start = P.BlockStart(A);
  P.SetCapacity(A, 8);
  EXPECT_EQ(P.BlockStart(A), Start);
  EXPECT_EQ(P.BlockPower(A), 3);
  P.Add(A, 1);
  // 100 - 1 = 99 takes 7 bits, so the block becomes 2^7 = 128 cells.
  P.SetCapacity(A, 100);
  EXPECT_EQ(P.BlockPower(A), 7);
  EXPECT_EQ(P.GetInt(A, 0), 1);
}

TEST(ListPool, CompactionKeepsEveryList) {
  TUniList P;
  std::vector<int> Lists;
  for (int i = 0; i < 3000; ++i) {
    const int L = P.NewList();
    for (int k = 0; k < i % 40; ++k) P.Add(L, i * 1000 + k);
    Lists.push_back(L);
  }
  // Freeing every other list releases at least as many cells as stay used.
  for (std::size_t i = 0; i < Lists.size(); i += 2) P.DeleteList(Lists[i]);
  // The deletions may already have compacted the pool; the explicit call brings the free count to
  // 0 either way.
  P.Compress();
  EXPECT_EQ(P.DataFree(), 0);
  for (std::size_t i = 1; i < Lists.size(); i += 2) {
    ASSERT_EQ(P.GetCount(Lists[i]), static_cast<int>(i % 40));
    for (int k = 0; k < static_cast<int>(i % 40); ++k) ASSERT_EQ(P.GetInt(Lists[i], k), static_cast<TUniCell>(i * 1000 + k));
  }
}

TEST(ListPool, CompactionAndGrowthKeepListsWhoseBlocksStandOutOfOrder) {
  TUniList P;
  std::vector<int> Lists;
  for (int i = 0; i < 2000; ++i) Lists.push_back(P.NewList());
  // Growing lists from the last to the first puts later lists' blocks
  // before earlier ones, and reuses freed blocks wherever they stand.
  for (int Round = 0; Round < 3; ++Round)
    for (std::size_t i = Lists.size(); i-- > 0;)
      for (int k = 0; k < static_cast<int>(i % 13); ++k) P.Add(Lists[i], static_cast<TUniCell>(i * 100 + k));
  for (std::size_t i = 0; i < Lists.size(); i += 3) P.DeleteList(Lists[i]);
  P.Compress();
  EXPECT_EQ(P.DataFree(), 0);
  // Far more cells than the pool starts with: its cells stay where they are.
  P.SetSizes(4 * 1048576, 0);
  for (std::size_t i = 1; i < Lists.size(); i += 3) P.Add(Lists[i], -7);
  for (std::size_t i = 0; i < Lists.size(); ++i) {
    if (i % 3 == 0) continue;
    const int Count = 3 * static_cast<int>(i % 13);
    ASSERT_EQ(P.GetCount(Lists[i]), Count + (i % 3 == 1 ? 1 : 0)) << i;
    for (int k = 0; k < Count; ++k) {
      // The three rounds appended the same i % 13 values: for i = 5, position 7 holds 500 + 7 % 5
      // = 502. Where i % 13 is 0, Count is 0 too, so the division by zero is never reached.
      ASSERT_EQ(P.GetInt(Lists[i], k), static_cast<TUniCell>(i * 100 + k % (i % 13)));
    }
    if (i % 3 == 1) {
      EXPECT_EQ(P.GetInt(Lists[i], Count), -7);
    }
  }
}

TEST(ListPool, FreeingObjectsKeepsOrDeletesTheList) {
  int Alive = 0;
  int L = UniList().NewList();
  UniList().Add(L, new TCounted(Alive));
  // A null cell counts as an element, and freeing it does nothing.
  UniList().Add(L, nullptr);
  UniList().Add(L, new TCounted(Alive));
  FreeUniListObjects(L);
  EXPECT_EQ(Alive, 0);
  EXPECT_EQ(UniList().GetCount(L), 0);
  UniList().Add(L, new TCounted(Alive));
  FreeUniListAndObjects(L);
  EXPECT_EQ(Alive, 0);
  EXPECT_EQ(L, 0);
}

}  // namespace
}  // namespace render
