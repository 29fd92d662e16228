/*
 * Exercises the container from outside: values go in through the setters and come back through the
 * getters, the heap counters and the exact bytes of the stream form. Bytes builds a byte image by
 * hand, Saved turns a container into one and LoadBytes feeds one back, so the stream tests mostly
 * run as set, save, load, compare. Later tests cover the sub-item tail, calls on a destroyed
 * container, and two threads on shared containers, where ShareBetweenThreads comes before the
 * threads start.
 */
#include "foundation/data_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/streams.h"

namespace {

// Builds the image byte by byte because a string made from a literal would end at the first zero.
// Taking ints lets 0xFF and 'a' stand in the same list.
std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s.push_back(static_cast<char>(b));
  return s;
}

std::string Saved(TDataContainer &C) {
  TMemoryStream m;
  C.SaveToStream(m);
  return m.DataString();
}

bool LoadBytes(TDataContainer &C, const std::string &B) {
  TMemoryStream m(B);
  return C.LoadFromStream(m);
}

TEST(DataContainerStreamTest, ByteImagesAreExact) {
  TDataContainer empty;
  // With no slots the form is the zero count alone; the heap size and freed count are left out.
  EXPECT_EQ(Saved(empty), Bytes({0, 0, 0, 0}));

  TDataContainer c;
  c.SetInt(7, 5);
  // The 25 bytes are the count (4), one slot (type 1, ID 4, variant 8), the heap size (4) and the
  // freed count (4). An inline value leaves both heap numbers at 0.
  EXPECT_EQ(Saved(c), Bytes({1, 0, 0, 0, 1, 7, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  TDataContainer a;
  a.SetAStr(1, "ab");
  // Len is 2 but the heap size is 3: the terminating zero takes heap space and is not counted in
  // Len.
  EXPECT_EQ(Saved(a), Bytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0}));

  TDataContainer w;
  w.SetWStr(2, u"ab");
  // Len counts UTF-16 units, not bytes: 2 units plus the terminator make (2 + 1) * 2 = 6 heap
  // bytes.
  EXPECT_EQ(Saved(w),
            Bytes({1, 0, 0, 0, 3, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}));
}

TEST(DataContainerStreamTest, EveryTypeSurvivesARoundTripByteForByte) {
  TDataContainer c;
  c.SetAStr(1, "text");
  c.SetInt(2, -7);
  // Needs more than 32 bits, so a path that cut it to a Dword would show up.
  c.SetInt64(3, 0x123456789ALL);
  c.SetWStr(4, u"w\u00e9");
  c.SetBool(5, true);
  const std::uint8_t bin[] = {0, 1, 2, 0xFF};
  c.SetBinaryData(6, bin, 4);
  // -2.25 has an exact binary form, so comparing the doubles with EXPECT_EQ holds.
  c.SetFloat(7, -2.25);
  const std::string first = Saved(c);

  TDataContainer d;
  ASSERT_TRUE(LoadBytes(d, first));
  EXPECT_FALSE(d.Modified());
  EXPECT_EQ(d.GetAStr(1), "text");
  EXPECT_EQ(d.GetInt(2), -7);
  EXPECT_EQ(d.GetInt64(3), 0x123456789ALL);
  EXPECT_EQ(d.GetWStr(4), u"w\u00e9");
  EXPECT_TRUE(d.GetBool(5));
  EXPECT_EQ(d.GetBinaryDataSize(6), 4);
  EXPECT_EQ(d.GetFloat(7), -2.25);
  EXPECT_TRUE(c.CompareDC(&d) == false);  // binary values never count as equal
  // Comparing the saved bytes covers the binary value too, which CompareDC cannot confirm.
  EXPECT_EQ(Saved(d), first);
}

TEST(DataContainerStreamTest, HeapBlocksAreReusedShrunkAndMoved) {
  TDataContainer c;
  c.SetAStr(1, "0123456789");
  c.SetAStr(2, "zz");
  c.SetAStr(1, "abc");
  EXPECT_EQ(c.GetAStr(1), "abc");
  // The old block took 11 bytes with its terminator and "abc" takes 4 of them in place, so 11 - 4
  // = 7 are counted as free.
  EXPECT_EQ(c.DataFree(), 7);
  EXPECT_EQ(c.SlotAt(0).Pos(), 0u);
  // Skips the count (4), two slots (2 * 13 = 26) and the two heap numbers (8) to reach the first
  // heap bytes.
  EXPECT_EQ(Saved(c).substr(4 + 26 + 8, 4), Bytes({'a', 'b', 'c', 0}));

  TDataContainer d;
  d.SetAStr(1, "0123456789");
  d.SetAStr(2, "zz");
  d.SetAStr(1, std::string(20, 'x'));
  // Twenty characters do not fit the 11-byte block and "zz" lies behind it, so the text moves to
  // the heap's end and the whole old block becomes free.
  EXPECT_EQ(d.DataFree(), 11);
  EXPECT_EQ(d.SlotAt(0).Pos(), 14u);  // after "0123456789\0" and "zz\0"
  EXPECT_EQ(d.GetAStr(2), "zz");

  // The last block grows in place.
  TDataContainer e;
  e.SetAStr(1, "ab");
  e.SetAStr(1, "abcdef");
  EXPECT_EQ(e.SlotAt(0).Pos(), 0u);
  EXPECT_EQ(e.DataTop(), 7);
  EXPECT_EQ(e.DataFree(), 0);
}

TEST(DataContainerStreamTest, SavingCompressesWhenMostOfTheHeapIsFree) {
  TDataContainer c;
  c.SetAStr(1, std::string(100, 'a'));
  c.SetAStr(2, std::string(50, 'b'));
  c.SetAStr(3, "keep");
  c.SetAStr(1, "");
  c.SetAStr(2, "");
  // Guards the test's own premise: 101 + 51 = 152 freed bytes must exceed half the heap's size, or
  // saving would have no reason to compress.
  ASSERT_GT(c.DataFree(), c.DataSize() / 2);
  const std::string s = Saved(c);
  EXPECT_EQ(c.DataFree(), 0);
  EXPECT_EQ(c.DataTop(), 5);
  // The two emptied texts keep their slots, so three are written, followed by the 5 heap bytes of
  // "keep" and its terminator: 4 + 39 + 8 + 5 = 56.
  EXPECT_EQ(s.size(), 4u + 3 * 13 + 8 + 5);
  TDataContainer d;
  ASSERT_TRUE(LoadBytes(d, s));
  EXPECT_EQ(d.GetAStr(3), "keep");
  EXPECT_EQ(d.GetAStr(1), "");
  EXPECT_EQ(d.FindType(1), dvtAnsiString);
}

TEST(DataContainerStreamTest, DamagedStreamsAreRefusedAndLeaveTheContainerEmpty) {
  TDataContainer src;
  src.SetAStr(1, "ab");
  src.SetInt(2, 9);
  const std::string good = Saved(src);  // 4 + 26 + 4 + 4 + 3 = 41 bytes
  ASSERT_EQ(good.size(), 41u);

  std::string slotOutside = good;
  // Slot 0 starts at offset 4 with type (1), ID (4) and Pos (4), which puts the low byte of Len at
  // 4 + 9.
  slotOutside[4 + 9] = 3;  // Len 3: block and terminator need 4 of the 3 heap bytes
  std::string freeTooLarge = good;
  // The freed count follows the 4-byte heap size, which starts at offset 30. Four freed bytes
  // cannot come out of a heap of 3.
  freeTooLarge[4 + 26 + 4] = 4;
  std::string negativeCount = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
  // 0x40000000 slots of 13 bytes need more than 32 bits to express, so a size computed in 32 bits
  // would wrap to a smaller number.
  std::string hugeCount = Bytes({0x00, 0x00, 0x00, 0x40});
  std::string hugeHeap = good.substr(0, 30) + Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});

  const struct {
    const char *Name;
    std::string Data;
  } cases[] = {
      {"no count", Bytes({1, 0})},
      {"count beyond the stream", Bytes({100, 0, 0, 0})},
      {"negative count", negativeCount},
      {"huge count", hugeCount},
      {"ends inside the slots", good.substr(0, 20)},
      {"ends inside the heap size", good.substr(0, 32)},
      {"ends inside the freed count", good.substr(0, 36)},
      {"ends inside the heap", good.substr(0, 40)},
      {"heap size beyond the stream", hugeHeap},
      {"slot outside the heap", slotOutside},
      {"free count above the heap", freeTooLarge},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TDataContainer c;
    c.SetAStr(5, "old");
    // SetAStr marked the container as changed; clearing the flag here lets the last check show
    // that a refused load does not set it.
    c.SetModified(false);
    EXPECT_FALSE(LoadBytes(c, tc.Data));
    EXPECT_EQ(c.SlotCount(), 0);
    EXPECT_EQ(c.DataTop(), 0);
    EXPECT_FALSE(c.Modified());
  }
  TDataContainer ok;
  EXPECT_TRUE(LoadBytes(ok, good));
  // The container still holds the two values of the load before, so this also shows that loading
  // replaces the contents instead of adding to them.
  EXPECT_TRUE(LoadBytes(ok, Bytes({0, 0, 0, 0})));
  EXPECT_EQ(ok.SlotCount(), 0);
}

TEST(DataContainerStreamTest, ReservedAndPointerSlotsFromAStreamAreKeptOpaque) {
  // A type-4 slot and a pointer slot holding 0x11223344, with a stray Len.
  const std::string form = Bytes({2, 0, 0, 0,  //
                                  4, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                  8, 2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 9, 0, 0, 0,  //
                                  0, 0, 0, 0, 0, 0, 0, 0});
  TDataContainer c;
  ASSERT_TRUE(LoadBytes(c, form));
  EXPECT_EQ(c.GetType(1), dvtReserved);
  EXPECT_EQ(c.GetAStr(1), "");
  EXPECT_EQ(c.GetInt(1), 0);
  c.SetInt(1, 99);
  c.SetAStr(1, "ignored");
  EXPECT_EQ(c.GetPtr(2), nullptr);  // never an address in this process
  EXPECT_EQ(c.GetAStr(2), "");
  EXPECT_TRUE(c.GetBool(2));
  std::uint8_t raw[4];
  EXPECT_EQ(c.GetBinaryData(2, raw, 4), 4);
  EXPECT_EQ(raw[0], 0x44);
  // Equal bytes prove two things at once: the two writes to the reserved slot changed nothing, and
  // the pointer's stray Len of 9 went through unaltered.
  EXPECT_EQ(Saved(c), form);
}

// A new slot starts with zero bytes and the flag follows a change of those bytes, so storing zero
// adds the slot yet leaves Modified false. Empty text differs: it adds no slot at all.
TEST(DataContainerStreamTest, ZeroValuesCreateSlotsWithoutMarkingChanges) {
  const std::vector<std::pair<const char *, std::function<void(TDataContainer &, bool)>>> setters = {
      {"Int", [](TDataContainer &c, bool one) { c.SetInt(1, one ? 1 : 0); }},
      {"Int64", [](TDataContainer &c, bool one) { c.SetInt64(1, one ? 1 : 0); }},
      {"Bool", [](TDataContainer &c, bool one) { c.SetBool(1, one); }},
      {"Float", [](TDataContainer &c, bool one) { c.SetFloat(1, one ? 1.0 : 0.0); }},
      {"Ptr", [](TDataContainer &c, bool one) { c.SetPtr(1, one ? &c : nullptr); }},
  };
  for (const auto &[name, set] : setters) {
    SCOPED_TRACE(name);
    TDataContainer c;
    set(c, false);
    EXPECT_TRUE(c.HasIndex(1));
    EXPECT_FALSE(c.Modified());
    set(c, true);
    EXPECT_TRUE(c.Modified());
  }
  TDataContainer t;
  t.SetAStr(1, "");
  t.SetWStr(2, u"");
  EXPECT_EQ(t.SlotCount(), 0);
}

TEST(DataContainerStreamTest, ClearAndAssignSetModifiedAsStated) {
  TDataContainer c;
  c.Clear();
  EXPECT_FALSE(c.Modified());
  // Storing zero leaves Modified false, so the flag seen after the next Clear comes from Clear
  // having removed a slot.
  c.SetInt(1, 0);
  c.Clear();
  EXPECT_TRUE(c.Modified());
  TDataContainer d;
  d.SetAStr(3, "x");
  c.Assign(&d);
  // The flag was still set from Clear, so Assign itself must have reset it.
  EXPECT_FALSE(c.Modified());
  EXPECT_EQ(c.GetAStr(3), "x");
}

TEST(DataContainerStreamTest, CheckLoadFromStreamProbesTwoBlocks) {
  auto probe = [](const std::string &B, int Max) {
    TMemoryStream m(B);
    return TDataContainer::CheckLoadFromStream(m, Max);
  };
  EXPECT_TRUE(probe(Bytes({2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 'c'}), 100));
  EXPECT_FALSE(probe(Bytes({2, 0, 0, 0, 'a', 'b', 2, 0, 0, 0, 'c'}), 100));
  // Same bytes as the accepted case; the first block's length of 2 is over the limit of 1.
  EXPECT_FALSE(probe(Bytes({2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 'c'}), 1));
  EXPECT_FALSE(probe(Bytes({9, 0, 0, 0, 'a', 'b'}), 100));
  EXPECT_FALSE(probe(Bytes({2, 0}), 100));
}

// A container whose stream form carries sub-items of class 1.
class TListContainer : public TDataContainer {
public:
  // Owns the children. An entry may be nullptr, as the round-trip test below stores one.
  std::vector<std::unique_ptr<TDataContainer>> Items;
  bool HasSubItems() override { return true; }
  int SubItemCount() override { return static_cast<int>(Items.size()); }
  // Idx must lie within 0..SubItemCount() - 1, since the vector's operator[] does not check it.
  TDataContainer *GetItem(std::int32_t Idx) override { return Items[static_cast<std::size_t>(Idx)].get(); }
  std::int32_t SubItemClassNo(TDataContainer *) override { return 1; }
  std::unique_ptr<TDataContainer> NewSubItem(std::int32_t ClassNo) override {
    return ClassNo == 1 ? std::make_unique<TDataContainer>() : nullptr;
  }
  int AddSubItem(std::unique_ptr<TDataContainer> AItem) override {
    Items.push_back(std::move(AItem));
    return static_cast<int>(Items.size()) - 1;
  }
};

TEST(DataContainerStreamTest, SubItemTailRoundTripsAndDamageFailsTheLoad) {
  TListContainer list;
  list.SetInt(1, 3);
  list.Items.push_back(std::make_unique<TDataContainer>());
  list.Items.back()->SetAStr(1, "child");
  list.Items.push_back(nullptr);
  const std::string form = Saved(list);

  TListContainer back;
  ASSERT_TRUE(LoadBytes(back, form));
  // Two entries went in, but the nullptr one does not come back as an item.
  ASSERT_EQ(back.Items.size(), 1u);
  EXPECT_EQ(back.Items[0]->GetAStr(1), "child");
  EXPECT_EQ(back.GetInt(1), 3);

  TListContainer broken;
  EXPECT_FALSE(LoadBytes(broken, form.substr(0, form.size() - 2)));
  // The container's own slots precede the damaged tail and are intact, yet they are dropped as
  // well: a load succeeds as a whole or leaves nothing.
  EXPECT_EQ(broken.SlotCount(), 0);
}

// Calls on a container whose destructor has run: the misuse the registry and
// the marker catch. Exempt from the sanitizer's own object-type check, which
// would stop at the call before the container could.
__attribute__((no_sanitize("undefined"))) int FindInDestroyed(TDataContainer *C, std::int32_t Idx) {
  return C->FindIdx(Idx);
}
// The qualified name calls this destructor directly, without virtual dispatch through the dead
// object.
__attribute__((no_sanitize("undefined"))) void DestroyAgain(TDataContainer *C) { C->TDataContainer::~TDataContainer(); }

TEST(DataContainerLifeTest, AUseAfterDestructionIsRefusedWithTheMarkerText) {
  // Placement in a local buffer keeps the memory in existence after the explicit destructor call,
  // whereas delete would hand it back to the allocator.
  alignas(TDataContainer) unsigned char storage[sizeof(TDataContainer)];
  auto *c = new (storage) TDataContainer;
  c->SetInt(1, 1);
  c->~TDataContainer();
  try {
    FindInDestroyed(c, 1);
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "TDataContainer.FindIdx --- ALREADY DESTROYED!");
  }
}

TEST(DataContainerLifeDeathTest, ASecondDestructionIsReported) {
  if (!DataContainerLiveRegistryEnabled()) GTEST_SKIP() << "the registry of live containers is off in this build";
  // This style runs the statement in a freshly started copy of the test program instead of a plain
  // fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        alignas(TDataContainer) unsigned char storage[sizeof(TDataContainer)];
        auto *c = new (storage) TDataContainer;
        c->~TDataContainer();
        DestroyAgain(c);
      },
      "TDataContainer.Destroy --- ALREADY DESTROYED!");
}

}  // namespace

// An account's settings are stored by a check's thread while a send's thread
// reads them: new values grow the slots and the heap under the reader.
TEST(DataContainerSharing, ValuesAddedOnOneThreadLeaveAnotherThreadsReadsWhole) {
  TDataContainer C;
  C.ShareBetweenThreads();
  const std::u16string user = u"tester@example.org";
  C.SetWStr(1, user);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    // ID 2 is absent until the first round ends and then holds 0 to 99, so a negative number could
    // only be a torn or stale read.
    while (!done)
      if (C.GetWStr(1) != user || C.GetInt(2) < 0) ++wrong;
  });
  // The integers use IDs 10 to 4009 and the texts 100000 to 103999, so each store adds a slot, and
  // the texts of 1 to 40 units keep the heap growing as well.
  for (std::int32_t round = 0; round < 100; ++round) {
    for (std::int32_t k = 0; k < 40; ++k) {
      C.SetInt(10 + round * 40 + k, round);
      C.SetWStr(100000 + round * 40 + k, std::u16string(static_cast<std::size_t>(k + 1), u'x'));
    }
    C.SetInt(2, round);
  }
  done = true;
  // The reader uses C and the counters by reference, so it must end before they go out of scope,
  // and before wrong is read.
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Copies and comparisons between two shared containers take both locks: two
// threads working on the same pair in opposite roles finish, and a copy
// holds what its source held at one moment.
TEST(DataContainerSharing, TwoSharedContainersCopyEachOtherFromTwoThreads) {
  TDataContainer A, B;
  A.ShareBetweenThreads();
  B.ShareBetweenThreads();
  for (std::int32_t id = 1; id <= 20; ++id) {
    A.SetWStr(id, u"same");
    B.SetWStr(id, u"same");
  }
  // With A and B swapped between the threads, taking the two locks one after the other could leave
  // each thread holding one and waiting for the other, and the joins would never return. Both
  // sides hold "same" under 1 to 20, so the order of the copies does not affect the final check; a
  // source copied while half filled would.
  auto work = [](TDataContainer &To, TDataContainer &From) {
    for (int round = 0; round < 2000; ++round) {
      To.Assign(&From);
      // The modulo keeps these IDs within 100 to 149, clear of the texts, and stops the containers
      // from growing with the rounds.
      To.SetInt(100 + round % 50, round);
      (void)To.Compare(&From, 1);
      To.CopyFrom(&From, 1, 20, 0);
    }
  };
  std::thread one([&] { work(A, B); });
  std::thread two([&] { work(B, A); });
  one.join();
  two.join();
  for (std::int32_t id = 1; id <= 20; ++id) {
    EXPECT_EQ(A.GetWStr(id), u"same");
    EXPECT_EQ(B.GetWStr(id), u"same");
  }
}
