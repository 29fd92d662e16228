// Input histories: adding, trimming around parked lines, deleting and
// parking, the common maximum, and the history file in the plain and the
// encrypted store, with old ANSI and ":w8:" entries and damaged files.

#include "config/input_history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::u16string> Lines(const TInputHistory &H, const std::u16string &ID, bool Ex = false) {
  TStringList L;
  if (Ex)
    H.GetExList(ID, L);
  else
    H.GetList(ID, L);
  std::vector<std::u16string> r;
  for (int i = 0; i < L.Count(); ++i) r.push_back(L.Strings(i));
  return r;
}

using V = std::vector<std::u16string>;

// Builds a history with the lines given oldest first, parking some.
TInputHistory Make(std::int32_t Max, const V &OldestFirst, const V &Parked) {
  TInputHistory H;
  // The roomy limit keeps the setup from trimming, and lowering it at the end trims nothing
  // either, so the test's own Add meets the full list.
  H.SetMaxLimit(u"t", 100);
  for (const std::u16string &S : OldestFirst) H.Add(u"t", S);
  for (const std::u16string &S : Parked) H.Park(u"t", S, true);
  H.SetMaxLimit(u"t", Max);
  return H;
}

TEST(InputHistoryTest, AddingMovesTheOlderCopyAndTrimsAroundParkedLines) {
  struct TCase {
    std::int32_t Max;
    V OldestFirst, Parked;
    std::u16string Added;
    V Expected;
  } cases[] = {
      {40, {u"xyz", u"ABC"}, {}, u"abc", {u"abc", u"xyz"}},
      {3, {u"grey", u"blue", u"green", u"red"}, {u"blue"}, u"black", {u"black", u"red", u"blue"}},
      {2, {u"palm", u"pine"}, {u"pine", u"palm"}, u"oak", {u"oak", u"pine", u"palm"}},
      {1, {u"a", u"b"}, {}, u"c", {u"c"}},
      {40, {u"a"}, {}, u"", {u"a"}},
  };
  for (const TCase &c : cases) {
    TInputHistory H = Make(c.Max, c.OldestFirst, c.Parked);
    // " T " reaches the list made as "t", since the key is trimmed and upper-cased. In the third
    // row both older lines are parked, so three lines stay at a limit of 2; the last row adds an
    // empty text and changes nothing.
    H.Add(u" T ", c.Added);
    EXPECT_EQ(Lines(H, u"t"), c.Expected) << Utf16ToUtf8(c.Added);
  }
}

TEST(InputHistoryTest, ParkedEntriesAreKeptUntilUnparkedAndMarkedInTheExtendedList) {
  TInputHistory H = Make(40, {u"xyz", u"abc"}, {u"abc"});
  EXPECT_EQ(Lines(H, u"T", true), (V{u"+abc", u" xyz"}));
  H.Delete(u"t", u"abc");
  EXPECT_EQ(Lines(H, u"t"), (V{u"abc", u"xyz"}));
  H.Park(u"t", u"abc", false);
  // Once unparked, the same delete that was refused above goes through.
  H.Delete(u"t", u"abc");
  EXPECT_EQ(Lines(H, u"t"), (V{u"xyz"}));
  H.Delete(u"t", u"missing");
  H.Delete(u"none", u"xyz");
  EXPECT_EQ(H.GetItemCount(u"t"), 1);
  EXPECT_EQ(H.GetItemCount(u"none"), 0);
  // No history at all: nothing happens.
  InputHistoryAdd(nullptr, u"t", u"a");
  TStringList L;
  InputHistoryGetList(nullptr, u"t", L);
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(InputHistoryCommonMaxLimit(nullptr), 40);
}

TEST(InputHistoryTest, TheCommonMaximumMovesOnlyTheListsThatFollowedIt) {
  TInputHistory H;
  for (int i = 0; i < 40; ++i) H.Add(u"long", u"line " + Utf8ToUtf16(std::to_string(i)));
  H.SetMaxLimit(u"MessageFinderSearches", 16);
  H.SetCommonMaxLimit(20);
  EXPECT_EQ(H.MaxLimitOf(u"long"), 20);
  EXPECT_EQ(H.MaxLimitOf(u"messagefindersearches"), 16);
  // The 40 lines outlive the new limit until this Add, which brings them to 41 and then trims to
  // 20.
  H.Add(u"long", u"new");
  EXPECT_EQ(H.GetItemCount(u"long"), 20);
  H.Add(u"later", u"x");
  EXPECT_EQ(H.MaxLimitOf(u"later"), 20);
}

class InputHistoryFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path() + "/"));
    fFile = Utf8ToUtf16(fTemp.Path() + "/ACCOUNT.HIS");
  }
  void TearDown() override {
    // Key, store mode and log folder are set through free functions and outlive the fixture, so
    // they are reset for the next test.
    ClearStoreKey();
    SetStoreEncrypted(true);
    SetExLogFolderForTest(u"");
  }
  ino_t Inode() {
    struct stat st {};
    return ::stat(Utf16ToUtf8(fFile).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Builds the format's low-byte-first number apart from the code under test, so a change to the
  // file layout shows up here.
  static std::string Int(std::int32_t V) {
    const auto u = static_cast<std::uint32_t>(V);
    return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                       static_cast<char>(u >> 24)};
  }
  // Length in bytes and then the bytes, as a text stands in the file.
  static std::string Str(const std::string &S) { return Int(static_cast<std::int32_t>(S.size())) + S; }
  TTempDir fTemp{"inputhistory"};
  std::u16string fFile;
};

TEST_F(InputHistoryFileTest, AHistoryRoundTripsInBothStoresAndAnUnchangedOneIsNotWrittenAgain) {
  for (const bool encrypted : {false, true}) {
    SetStoreEncrypted(encrypted);
    if (encrypted) SetStoreKey("0123456789abcdef", 16, 2);
    // gone is parked but never added, so a parked text without a line goes through the file as
    // well.
    TInputHistory H = Make(40, {u"zwölf", u"abc"}, {u"abc", u"gone"});
    H.Add(u"SearchText", u"Grüße");
    ASSERT_TRUE(H.SaveToFile(fFile));
    // The inode stands for the file's identity: equal after an idle save, different once more is
    // added.
    const ino_t first = Inode();
    ASSERT_NE(first, 0u);
    H.SaveToFile(fFile);
    EXPECT_EQ(Inode(), first) << "an unchanged history is written again";
    TInputHistory R;
    ASSERT_TRUE(R.LoadFromFile(fFile));
    EXPECT_EQ(Lines(R, u"t", true), (V{u"+abc", u" zwölf"}));
    EXPECT_EQ(Lines(R, u"searchtext"), (V{u"Grüße"}));
    H.Add(u"t", u"more");
    H.SaveToFile(fFile);
    EXPECT_NE(Inode(), first);
  }
  TInputHistory Missing;
  EXPECT_FALSE(Missing.LoadFromFile(fFile + u".none"));
}

TEST_F(InputHistoryFileTest, AnsiAndMarkedEntriesLoadAsTheSameTextAsUtf8) {
  // café as UTF-8, behind ":w8:", and in the ANSI code page; the key in any case with blanks.
  const std::string data = Int(1) + Str(" search ") + Int(3) + Str("caf\xc3\xa9") + Str(":w8:caf\xc3\xa9") +
                           Str("caf\xe9") + Int(1) + Str("caf\xe9");
  TMemoryStream S(data);
  TInputHistory H;
  H.LoadFromStream(S);
  // Loading keeps all three equal lines, as merging copies is left to Add.
  EXPECT_EQ(Lines(H, u"SEARCH"), (V{u"café", u"café", u"café"}));
  // The parked text came in ANSI and the first line in UTF-8; the plus shows that both decode to
  // the same string.
  EXPECT_EQ(Lines(H, u"search", true)[0], u"+café");
}

TEST_F(InputHistoryFileTest, ADamagedFileLoadsWhatCouldBeRead) {
  TInputHistory H = Make(40, {u"two", u"one"}, {u"one"});
  H.Add(u"second", u"x");
  TMemoryStream whole;
  H.SaveToStream(whole);
  const std::string bytes = whole.DataString();
  // Cuts at every length from nothing to the whole file, so the data ends inside counts, lengths
  // and texts in turn; a load must still answer true and invent no lines.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    TMemoryStream S(bytes.substr(0, cut));
    TInputHistory R;
    EXPECT_TRUE(R.LoadFromStream(S));
    EXPECT_LE(R.GetItemCount(u"t"), 2);
    EXPECT_LE(R.GetItemCount(u"second"), 1);
  }
  // Counts and lengths far beyond the data stop the reading.
  for (const std::string &bad : {Int(0x7fffffff), Int(1) + Int(-5), Int(1) + Str("k") + Int(1) + Int(0x40000000)}) {
    // In turn: a count of 2^31 - 1 with no bytes behind it, a key length of -5, and a line length
    // of 2^30 after a valid key and count. The last one leaves k in the map with no lines.
    TMemoryStream S(bad);
    TInputHistory R;
    EXPECT_TRUE(R.LoadFromStream(S));
    EXPECT_EQ(R.GetItemCount(u"k"), 0);
  }
}

}  // namespace
