#include "foundation/lists.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

std::atomic<int> gLive{0};
struct TCounted : TObject {
  TCounted() { ++gLive; }
  ~TCounted() override { --gLive; }
};

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(VarUInt, WrittenFormsAndReadBack) {
  struct Case {
    std::uint64_t value;
    const char *hex;
  } cases[] = {
      {0, "00"},
      {127, "7F"},
      {128, "81 00"},
      {300, "82 2C"},
      {16383, "FF 7F"},
      {16384, "81 80 00"},
      {0xFFFFFFFFu, "8F FF FF FF 7F"},
  };
  for (const auto &c : cases) {
    TMemoryStream s;
    ASSERT_TRUE(WriteVarUInt(s, static_cast<std::uint32_t>(c.value)));
    EXPECT_EQ(Hex(s.DataString()), c.hex) << c.value;
    s.SetPosition(0);
    std::uint32_t back = 1;
    EXPECT_TRUE(ReadVarUInt(s, back));
    EXPECT_EQ(back, c.value);

    TMemoryStream s64;
    ASSERT_TRUE(WriteVarUInt64(s64, c.value));
    EXPECT_EQ(Hex(s64.DataString()), c.hex);
  }
  TMemoryStream big;
  WriteVarUInt64(big, ~0ull);
  EXPECT_EQ(Hex(big.DataString()), "81 FF FF FF FF FF FF FF FF 7F");
  big.SetPosition(0);
  std::uint64_t v = 0;
  EXPECT_TRUE(ReadVarUInt64(big, v));
  EXPECT_EQ(v, ~0ull);
}

TEST(VarUInt, DamagedInputGetsADefinedAnswer) {
  std::uint32_t v = 7;
  TMemoryStream truncated(std::string("\x82", 1));
  EXPECT_FALSE(ReadVarUInt(truncated, v));
  TMemoryStream empty;
  EXPECT_FALSE(ReadVarUInt(empty, v));

  // Six continuation bytes: the reader stops after five and keeps the low bits.
  TMemoryStream endless(std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6));
  EXPECT_TRUE(ReadVarUInt(endless, v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_EQ(endless.GetPosition(), 5);

  // A string whose length claims 4 GB but whose bytes run out.
  TMemoryStream lying(std::string("\x8F\xFF\xFF\xFF\x7F" "abc", 8));
  std::string str = "keep";
  EXPECT_FALSE(ReadVarStrA(lying, str));
  EXPECT_EQ(str, "keep");
}

TEST(VarUInt, StringsRoundTrip) {
  TMemoryStream s;
  const std::string longer(300, 'x');
  ASSERT_TRUE(WriteVarStrA(s, ""));
  ASSERT_TRUE(WriteVarStrA(s, std::string("a\0b", 3)));
  ASSERT_TRUE(WriteVarStrA(s, longer));
  EXPECT_EQ(Hex(s.DataString().substr(0, 5)), "00 03 61 00 62");
  s.SetPosition(0);
  std::string a, b, c;
  EXPECT_TRUE(ReadVarStrA(s, a) && ReadVarStrA(s, b) && ReadVarStrA(s, c));
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, std::string("a\0b", 3));
  EXPECT_EQ(c, longer);
  std::uint8_t byte;
  EXPECT_FALSE(ReadStreamByte(s, byte));
}

TEST(SortedValueLists, DuplicatesAndOrder) {
  TIntegerList ints;
  for (int v : {5, 1, 3}) ints.Add(v);
  EXPECT_EQ(ints.GetValue(0), 5) << "an integer list starts unsorted";
  ints.SetSorted(true);
  EXPECT_EQ(ints.GetValue(0), 1);
  EXPECT_EQ(ints.Add(3), 1);
  EXPECT_EQ(ints.Count(), 3);
  ints.Duplicates = dupError;
  try {
    ints.Add(5);
    FAIL();
  } catch (const EListError &e) {
    EXPECT_EQ(e.Message(), u"TIntegerList.Add=duplicate");
  }
  ints.Duplicates = dupAccept;
  ints.Add(3);
  int index;
  EXPECT_TRUE(ints.Find(3, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(ints.Find(4, index));
  EXPECT_EQ(index, 3);

  // Values far apart still sort by value.
  TIntegerList wide;
  wide.SetSorted(true);
  for (int v : {2000000000, -2000000000, 0}) wide.Add(v);
  EXPECT_EQ(wide.GetValue(0), -2000000000);
  EXPECT_EQ(wide.GetValue(2), 2000000000);
  EXPECT_TRUE(wide.Find(-2000000000, index));

  TDwordList dwords;
  dwords.SetSorted(true);
  for (std::uint32_t v : {0x80000000u, 1u, 0xFFFFFFFFu}) dwords.Add(v);
  EXPECT_EQ(dwords.GetValue(0), 1u);
  EXPECT_EQ(dwords.GetValue(2), 0xFFFFFFFFu);
  EXPECT_THROW(dwords.GetValue(3), EListError);
}

TEST(SortedValueLists, PointerSetIgnoresPresentPointers) {
  int a[4] = {};
  TSortedPointerList set;
  EXPECT_TRUE(set.Add(&a[2]));
  EXPECT_TRUE(set.Add(&a[0]));
  EXPECT_FALSE(set.Add(&a[2]));
  EXPECT_EQ(set.Count(), 2);
  EXPECT_TRUE(set.Found(&a[0]));
  EXPECT_FALSE(set.Found(&a[1]));
  EXPECT_EQ(set.GetValue(0), &a[0]);
}

TEST(BinaryStringLists, OrdinalOrderAndCaseSensitivityRequired) {
  TBinaryAnsiStringList ansi;
  for (const char *s : {"a", "B", "\xE9", "z"}) ansi.Add(s);
  ansi.Sort();
  EXPECT_EQ(ansi.CommaText(), "B,a,z,\xE9");

  TBinaryStringList wide;
  wide.Add(u"b");
  wide.Add(u"a");
  try {
    wide.Sort();
    FAIL();
  } catch (const EStringListError &e) {
    EXPECT_EQ(e.Message(), u"TBinaryStringList without case sensitivity is not supported");
  }
  wide.SetCaseSensitive(true);
  wide.Add(u"\uFFFF");
  wide.Add(u"A");
  wide.SetSorted(true);
  EXPECT_EQ(wide.CommaText(), u"A,a,b,\uFFFF");
  int index;
  EXPECT_FALSE(wide.Find(u"B", index));
}

TEST(StringMemStream, WritesLines) {
  TStringMemStream s;
  s.WriteStr("a", true);
  s.WriteStr("", true);
  s.WriteStr("b", false);
  EXPECT_EQ(s.DataString(), "a\r\n\r\nb");
}

TEST(BufReaderStream, ShortSourceAnswersWhatItHas) {
  TMemoryStream source("0123456789");
  TBufReaderStream reader(64, &source, false);
  char buffer[100];
  EXPECT_EQ(reader.Read(buffer, 100), 10);
  EXPECT_EQ(reader.Read(buffer, 100), 0);
  EXPECT_EQ(reader.Write("x", 1), 0);
  EXPECT_EQ(reader.Seek(-3, soEnd), 7);
  EXPECT_EQ(reader.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "78");
  reader.Seek(-5, soBeginning);
  EXPECT_EQ(reader.Read(buffer, 4), 0) << "a position before the start reads nothing";
  reader.Error = true;
  reader.Seek(0, soBeginning);
  EXPECT_EQ(reader.Read(buffer, 4), 0);
}

TEST(BufReaderStream, MixedReadsAndSeeksMatchTheSource) {
  std::mt19937 random(1234);
  std::string data(300000, '\0');
  for (char &c : data) c = static_cast<char>(random());
  auto reader = NewBufReader(std::make_unique<TMemoryStream>(data));
  EXPECT_EQ(reader->GetSize(), 300000);
  std::int64_t pos = 0;
  std::vector<char> buffer(200000);
  for (int step = 0; step < 2000; ++step) {
    if (random() % 8 == 0) {
      pos = random() % 310000;
      ASSERT_EQ(reader->Seek(pos, soBeginning), pos);
    }
    std::int64_t want = random() % 4 == 0 ? random() % 150000 : random() % 9000;
    std::int64_t got = reader->Read(buffer.data(), want);
    std::int64_t expected = std::max<std::int64_t>(0, std::min<std::int64_t>(want, 300000 - pos));
    ASSERT_EQ(got, expected) << "step " << step;
    ASSERT_EQ(std::string(buffer.data(), got), data.substr(std::min<std::int64_t>(pos, 300000), got));
    pos += got;
  }
  // A second source replaces the first (and its buffered bytes).
  reader->SetStream(new TMemoryStream("other"), true);
  char small[8];
  EXPECT_EQ(reader->Read(small, 8), 5);
  EXPECT_EQ(std::string(small, 5), "other");
}

TEST(PartialStream, WindowBoundsReadsWritesAndSeeks) {
  std::string data(200, '.');
  for (int i = 0; i < 200; ++i) data[i] = static_cast<char>(i);
  TMemoryStream source(data);
  TPartialStream window(&source, 100, 50, false);
  EXPECT_EQ(source.GetPosition(), 100);
  EXPECT_EQ(window.GetSize(), 50);
  char buffer[80];
  EXPECT_EQ(window.Read(buffer, 80), 50);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 100);
  EXPECT_EQ(window.Read(buffer, 80), 0);

  struct Case {
    std::int64_t offset;
    TSeekOrigin origin;
    std::int64_t answer;
  } seeks[] = {
      {70, soBeginning, 50}, {-5, soBeginning, 0}, {10, soBeginning, 10}, {5, soCurrent, 15},
      {-100, soCurrent, 0},  {-10, soEnd, 40},      {10, soEnd, 50},      {-80, soEnd, 0},
  };
  for (const auto &c : seeks) {
    EXPECT_EQ(window.Seek(c.offset, c.origin), c.answer) << c.offset << " from " << c.origin;
    EXPECT_EQ(source.GetPosition(), 100 + c.answer);
  }

  window.Seek(-2, soEnd);
  EXPECT_EQ(window.Write("ABCD", 4), 2) << "writing never extends the window";
  EXPECT_EQ(source.DataString().substr(148, 3), std::string("AB") + static_cast<char>(150));
  EXPECT_EQ(source.GetSize(), 200);

  auto *owned = new TMemoryStream("xyz");
  TPartialStream owning(owned, 1, 10, true);  // the window may pass the source's end
  EXPECT_EQ(owning.ReadString(10), "yz");
}

TEST(ListHelpers, JoinSplitAndTexts) {
  TAnsiStringList ansi;
  EXPECT_EQ(AnsiListToText(&ansi), "");
  ansi.Add("");
  EXPECT_EQ(AnsiListToText(&ansi), "");
  ansi.Clear();
  ansi.Add("a");
  ansi.Add("b");
  EXPECT_EQ(AnsiListToText(&ansi), "a, b");
  EXPECT_EQ(AnsiListToText(nullptr), "");

  TStringList wide;
  wide.Add(u"a");
  wide.Add(u"b");
  EXPECT_EQ(StringsToText(&wide), u"a, b");
  EXPECT_EQ(JoinStringsChar(&wide, u'"'), u"\"a\", \"b\"");
  EXPECT_EQ(JoinStringsChar(&wide, u'\0'), u"a, b");
  EXPECT_EQ(JoinQuoted(&wide, u'\''), u"'a', 'b'");
  EXPECT_EQ(JoinQuoted(nullptr, u'\''), u"");

  struct Case {
    std::u16string text, delim;
    bool trim;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u"a, b ,c", u",", true, {u"a", u"b", u"c"}},
      {u"a, b", u",", false, {u"a", u" b"}},
      {u"a;;b;", u";", false, {u"a", u"", u"b"}},
      {u"a--b", u"--", false, {u"a", u"b"}},
      {u"whole", u"", false, {u"whole"}},
      {u"", u",", false, {}},
  };
  for (auto c : cases) {
    TStringList list;
    SplitToList(&list, c.text, c.delim, c.trim);
    EXPECT_TRUE(c.text.empty());
    std::vector<std::u16string> got;
    for (const auto &s : list) got.push_back(s);
    EXPECT_EQ(got, c.pieces);
  }
}

TEST(ListHelpers, NulTaggedNumbers) {
  struct Case {
    std::u16string text;
    std::int64_t value;
  } cases[] = {
      {std::u16string(u"\0" u"42", 3), 42},
      {u"42", 0},
      {std::u16string(u"\0", 1), 0},
      {std::u16string(u"\0" u"4x", 3), 0},
      {std::u16string(u"\0" u"-7", 3), -7},
      {std::u16string(u"\0" u"140737488355328", 16), 140737488355328},  // a 64-bit address
      {std::u16string(u"\0" u"9223372036854775808", 20), 0},          // out of range
  };
  for (const auto &c : cases) EXPECT_EQ(DecodeNulTaggedNumber(c.text), c.value);
}

TEST(ListHelpers, PointerListsCopyCompareAndSort) {
  int items[5] = {4, 1, 3, 0, 2};
  auto one = NewListWith(&items[0]);
  EXPECT_EQ(one->Count(), 1);
  auto copy = CopyList(one.get());
  EXPECT_EQ(CompareLists(one.get(), copy.get()), 0);
  copy->Add(&items[1]);
  EXPECT_EQ(CompareLists(one.get(), copy.get()), 1);
  TList empty;
  EXPECT_EQ(CompareLists(nullptr, &empty), 0);
  EXPECT_EQ(CopyList(nullptr)->Count(), 0);

  void *array[5];
  for (int i = 0; i < 5; ++i) array[i] = &items[i];
  QuickSortPointers(nullptr, array, 0, 4, [](void *, void *a, void *b) {
    return *static_cast<int *>(a) - *static_cast<int *>(b);
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<int *>(array[i]), i);
  EXPECT_THROW(empty.Delete(0), EListError);
}

TEST(ListHelpers, FreeingListsAndObjectsInVariables) {
  auto *owned = new std::vector<std::unique_ptr<TCounted>>();
  owned->push_back(std::make_unique<TCounted>());
  owned->push_back(std::make_unique<TCounted>());
  FreeListWithItems(owned);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(gLive, 0);
  FreeListWithItems(owned);  // already null: nothing happens

  auto *strings = new TAnsiStringList();
  auto *shared = new TCounted();
  strings->AddObject("a", shared);
  strings->AddObject("b", shared);  // one object under two strings is freed once
  strings->AddObject("c", new TCounted());
  strings->Add("d");
  FreeAnsiStringsWithObjects(strings);
  EXPECT_EQ(strings, nullptr);
  EXPECT_EQ(gLive, 0);

  TStringList wide;
  wide.AddObject(u"x", new TCounted());
  FreeStringsObjects(&wide);
  EXPECT_EQ(wide.Count(), 0);
  EXPECT_EQ(gLive, 0);
  auto *wideVar = new TBinaryStringList();
  wideVar->AddObject(u"y", new TCounted());
  FreeStringsWithObjects(wideVar);
  EXPECT_EQ(gLive, 0);

  // Threads racing to free one variable free it once.
  for (int round = 0; round < 50; ++round) {
    TCounted *victim = new TCounted();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { AtomicFreeAndNil(victim); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(victim, nullptr);
  }
  EXPECT_EQ(gLive, 0);
}

}  // namespace
