/*
 * Checks the collections through items that count their own destruction, so that ownership is
 * tested along with order and lookup. Integer keys cover growth, bisection and duplicates; the
 * string tests cover insertion order, case and locale order.
 */
#include "foundation/collections.h"

#include <gtest/gtest.h>

namespace {

// Integers kept in order, with a count of freed items.
struct TNumber : TObject {
  explicit TNumber(int v, int *freed) : value(v), freedCount(freed) {}
  ~TNumber() override { ++*freedCount; }
  int value;
  int *freedCount;
};

class TNumberColl : public TSortedColl {
public:
  ~TNumberColl() override { FreeAll(); }
  const void *KeyOf(void *Item) const override { return &static_cast<TNumber *>(Item)->value; }
  int Compare(const void *A, const void *B) const override {
    int a = *static_cast<const int *>(A), b = *static_cast<const int *>(B);
    // Comparing instead of subtracting avoids overflow for distant values.
    return a < b ? -1 : a > b ? 1 : 0;
  }
};

}  // namespace

TEST(Collections, PlainCollectionGrowsAndFreesItsItems) {
  int freed = 0;
  {
    TColl c;
    // Passes the initial 32 slots, so the array grows to 96 and then to 160.
    for (int i = 0; i < 100; ++i) c.Insert(new TNumber(i, &freed));
    EXPECT_EQ(c.Count(), 100);
    c.AtInsert(0, new TNumber(-1, &freed));
    EXPECT_EQ(static_cast<TNumber *>(c.At(0))->value, -1);
    EXPECT_EQ(static_cast<TNumber *>(c.At(100))->value, 99);
    void *item = c.At(50);
    EXPECT_EQ(c.IndexOf(item), 50);
    // Spare slots hold null pointers, but the search stops at Count and does not see them.
    EXPECT_EQ(c.IndexOf(nullptr), -1);
    EXPECT_THROW(c.At(101), ECollError);
    EXPECT_THROW(c.At(-1), ECollError);
    c.MakeShared();
    EXPECT_TRUE(c.Shared());
  }
  // The 100 numbers and the one put in front, freed by the end of the inner block.
  EXPECT_EQ(freed, 101);
}

TEST(Collections, SortedCollectionWithAndWithoutDuplicates) {
  // Declared before the collection because the items still count into it when the collection is
  // destroyed.
  int freed = 0;
  TNumberColl c;
  for (int v : {5, 1, 3, 9, 7}) c.Insert(new TNumber(v, &freed));
  auto *dup = new TNumber(3, &freed);
  c.Insert(dup);  // key present: not inserted, the caller keeps it
  EXPECT_EQ(c.Count(), 5);
  EXPECT_EQ(c.IndexOf(dup), 1);  // by key without duplicates
  delete dup;
  std::vector<int> order;
  for (int i = 0; i < c.Count(); ++i) order.push_back(static_cast<TNumber *>(c.At(i))->value);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 7, 9}));
  int index = -1, key = 6;
  EXPECT_FALSE(c.Search(&key, index));
  EXPECT_EQ(index, 3);

  c.Duplicates = true;
  auto *a = new TNumber(7, &freed), *b = new TNumber(7, &freed);
  c.Insert(a);
  // Each new 7 takes the first equal position, so b ends at 3, a at 4 and the earlier 7 at 5.
  c.Insert(b);
  key = 7;
  EXPECT_TRUE(c.Search(&key, index));
  EXPECT_EQ(index, 3);  // the first of the equal keys
  // With duplicates IndexOf finds the item itself among the equal keys.
  EXPECT_EQ(c.At(c.IndexOf(a)), a);
  EXPECT_EQ(c.At(c.IndexOf(b)), b);
  // Has an equal key but was never inserted, so only comparing pointers can tell it apart.
  TNumber stranger(7, &freed);
  EXPECT_EQ(c.IndexOf(&stranger), -1);
}

TEST(Collections, StringCollections) {
  TStringColl s;
  s.Add(u"zeta");
  s.Add(u"Alpha");
  s.Add(u"alpha");
  EXPECT_EQ(s.GetString(0), u"zeta");  // Add keeps insertion order
  EXPECT_EQ(s._FoundU(u"alpha"), 2);
  EXPECT_EQ(s._FoundU(u"ALPHA"), -1);

  TStringColl sorted;
  // Set before the first insert, since it decides the order that later searches depend on.
  sorted.IgnoreCase = true;
  for (auto w : {u"pear", u"Apple", u"apple", u"banana"}) sorted.InsertString(w);
  ASSERT_EQ(sorted.Count(), 3);  // "apple" equals "Apple" ignoring case
  EXPECT_EQ(sorted.GetString(0), u"Apple");
  EXPECT_EQ(sorted.GetString(2), u"pear");

  TDblStringColl pairs;
  pairs.Insert(new TDblString(u"b", u"2"));
  pairs.Insert(new TDblString(u"a", u"1"));
  EXPECT_EQ(static_cast<TDblString *>(pairs.At(0))->Value, u"1");

  // By code unit "B" (66) would come before "a" (97).
  EXPECT_LT(CompareTextLocale(u"apple", u"Banana", false), 0);  // locale order, not code units
  EXPECT_EQ(CompareTextLocale(u"Apple", u"aPPLE", true), 0);
  EXPECT_NE(CompareTextLocale(u"Apple", u"aPPLE", false), 0);
}
