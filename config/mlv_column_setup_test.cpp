#include "config/mlv_column_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/config_db_items.h"

namespace {

const std::uint8_t *SetupOf(const std::uint8_t *Rec, int I) { return Rec + 1 + I * kMLVThreadingSize; }

std::vector<std::uint8_t> DefaultSetup(int ThreadBy) {
  std::vector<std::uint8_t> s(kMLVThreadingSize);
  GetDefaultColumnSetup(ThreadBy, s.data());
  return s;
}

bool IsDefaultSetup(const std::uint8_t *Rec, int I) {
  return std::memcmp(SetupOf(Rec, I), DefaultSetup(I).data(), kMLVThreadingSize) == 0;
}

// A 521-byte record whose blocks hold Count columns.
std::vector<std::uint8_t> ShortRecord(std::int32_t Count) {
  std::vector<std::uint8_t> r(kMLVShortRecSize, 0);
  r[0] = 2;
  for (int i = 0; i < 5; ++i) {
    std::uint8_t *b = r.data() + 1 + 104 * i;
    b[0] = 4;  // sort by Subject
    for (int c = 0; c < 16; ++c) {
      b[4 + 6 * c] = static_cast<std::uint8_t>(30 + c);  // width
      b[4 + 6 * c + 4] = static_cast<std::uint8_t>(c % 2 ? 5 : 2);  // id
      b[4 + 6 * c + 5] = 0x77;
    }
    for (int k = 0; k < 4; ++k) b[100 + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Count) >> (8 * k));
  }
  return r;
}

}  // namespace

TEST(MLVRecords, AWrittenRecordHasItsFieldsAtTheirOffsets) {
  TViewMode vm;
  vm.SetThreadBy(3);
  vm.SetAutoSize(true);
  TViewModeThreading *t = vm.GetThreading(1);
  t->SetSortBy(-5);
  t->SetColCount(2);
  t->GetColumn(0)->SetIdx(4);
  t->GetColumn(0)->SetWidth(0x0102);
  t->GetColumn(0)->SetRType(0);
  t->GetColumn(1)->SetIdx(5);
  t->GetColumn(1)->SetWidth(80);
  t->GetColumn(1)->SetRType(3);
  TMLVRec rec;
  std::memset(rec, 0xEE, sizeof rec);
  SaveToMLVRec(vm, rec);
  EXPECT_EQ(rec[0], 3);
  EXPECT_EQ(rec[901], 1);
  const std::uint8_t *s = rec + 1 + kMLVThreadingSize;
  const std::uint8_t golden[] = {0xFB, 0xFF, 0xFF, 0xFF,                   // sort column -5
                                 0x02, 0x01, 0x00, 0x00, 4, 0, 0,         // width 258, Subject
                                 80,   0,    0,    0,    5, 0, 3};         // width 80, Created, type 3
  EXPECT_EQ(std::memcmp(s, golden, sizeof golden), 0);
  EXPECT_EQ(s[179], 2);
  // The set-ups of the other modes hold their default columns; bytes past
  // the last column are left as the buffer had them.
  for (int i : {0, 2, 3, 4}) {
    const std::vector<std::uint8_t> def = DefaultSetup(i);
    const std::size_t used = 4 + 7 * def[179];
    EXPECT_EQ(std::memcmp(SetupOf(rec, i), def.data(), used), 0) << i;
    EXPECT_EQ(SetupOf(rec, i)[179], def[179]);
    EXPECT_EQ(SetupOf(rec, i)[used], 0xEE);
  }
}

TEST(MLVRecords, StoredRecordsOfEachSizeAndCount) {
  TMLVRec rec;
  struct {
    std::int32_t Count;
    bool Kept;
  } shortCases[] = {{0, false}, {1, true}, {15, true}, {16, false}, {-1, false}};
  for (const auto &c : shortCases) {
    std::vector<std::uint8_t> r = ShortRecord(c.Count);
    ReadMLVRec(r.data(), r.size(), rec);
    EXPECT_EQ(rec[0], 2);
    EXPECT_EQ(rec[901], 0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(IsDefaultSetup(rec, i), !c.Kept) << c.Count;
      if (!c.Kept) continue;
      const std::uint8_t *s = SetupOf(rec, i);
      EXPECT_EQ(s[179], c.Count);
      EXPECT_EQ(s[0], 4);
      EXPECT_EQ(s[4], 30);  // width
      EXPECT_EQ(s[8], 2);   // id
      EXPECT_EQ(s[9], 0x77);
      EXPECT_EQ(s[10], 0);  // type of From
      if (c.Count > 1) {
        EXPECT_EQ(s[4 + 7 + 6], 3);  // type of Created
      }
    }
  }

  // The full form keeps every count a save writes (1 to 25).
  TMLVRec full;
  MakeDefaultMLVRec(full);
  struct {
    std::uint8_t Count;
    bool Kept;
  } fullCases[] = {{0, false}, {1, true}, {16, true}, {25, true}, {26, false}, {255, false}};
  for (const auto &c : fullCases) {
    full[1 + 2 * kMLVThreadingSize + 179] = c.Count;
    ReadMLVRec(full, sizeof full, rec);
    EXPECT_EQ(IsDefaultSetup(rec, 2), !c.Kept) << int(c.Count);
    if (c.Kept) {
      EXPECT_EQ(SetupOf(rec, 2)[179], c.Count);
    }
  }

  // Any other size: the defaults, auto-size off.
  std::vector<std::uint8_t> odd(700, 1);
  ReadMLVRec(odd.data(), odd.size(), rec);
  TMLVRec def;
  MakeDefaultMLVRec(def);
  EXPECT_EQ(std::memcmp(rec, def, sizeof rec), 0);
  EXPECT_EQ(rec[901], 0);
}

TEST(MLVRecords, TwentyColumnsSurviveTheFullFormButNotTheShortOne) {
  TViewMode vm;
  TViewModeThreading *t = vm.GetThreading(0);
  t->SetColCount(20);
  for (int c = 0; c < 20; ++c) {
    t->GetColumn(c)->SetIdx(c + 1);
    t->GetColumn(c)->SetWidth(10 + c);
  }
  TMLVRec rec{};
  SaveToMLVRec(vm, rec);
  TMLVRec back;
  ReadMLVRec(rec, sizeof rec, back);
  TViewMode again;
  again.SetSortBy(0, 99);
  again.GetThreading(0)->SetSortColumnCount(1);
  again.SetExpandAllThreads(true);
  LoadViewModeFromMLVRec(back, again);
  EXPECT_FALSE(again.ExpandAllThreads());
  ASSERT_EQ(again.GetThreading(0)->ColCount(), 20);
  EXPECT_EQ(again.GetThreading(0)->GetColumn(19)->Idx(), 20);
  EXPECT_EQ(again.GetThreading(0)->GetColumn(19)->Width(), 29);
  EXPECT_EQ(again.GetThreading(0)->SortColumnCount(), 0);
  EXPECT_EQ(again.GetThreading(0)->SortBy(), 6);

  std::uint8_t shortRec[kMLVShortRecSize] = {};
  MLVRecToShortFormat(shortRec, rec);
  ReadMLVRec(shortRec, sizeof shortRec, back);
  EXPECT_TRUE(IsDefaultSetup(back, 0));

  // More than 25 columns are cut to 25 in the record.
  t->SetColCount(30);
  SaveToMLVRec(vm, rec);
  EXPECT_EQ(SetupOf(rec, 0)[179], 25);
  // A nil mode writes nothing.
  EXPECT_FALSE(GetColumnSetup(nullptr, rec));
  vm.SetExpandAllThreads(true);
  EXPECT_TRUE(GetColumnSetup(&vm, rec));
}
