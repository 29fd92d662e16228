/*
 * Checks the pair format byte for byte, the treatment of incomplete and low pairs, the replacing
 * of files, the reversed table and the font script lookups. Tests that touch files work in a
 * TTempDir. ReadBytes looks at a saved file directly, so the written form is checked independently
 * of LoadXltFile.
 */
#include "msgformat/xlt_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XltFiles, SwapIsWrittenAsTwoPairsAndReadsBack) {
  TTempDir dir("xlt");
  TXlatTable t = IdentityXlatTable();
  t[0xC0] = 0xE0;
  t[0xE0] = 0xC0;
  t[0x41] = 0x10;  // below 32: not written
  const std::string path = dir / "swap.xlt";
  ASSERT_TRUE(SaveXltFile(Utf8ToUtf16(path), t));
  EXPECT_EQ(ReadBytes(path), std::string("\xC0\xE0\xE0\xC0", 4));
  TXlatTable back{};
  ASSERT_TRUE(LoadXltFile(Utf8ToUtf16(path), back));
  // The file holds no pair for 0x41, so loading gives that byte its identity value; all other
  // bytes must match what was saved.
  t[0x41] = 0x41;
  EXPECT_EQ(back, t);
}

TEST(XltFiles, ReadingIgnoresOddByteAndLowPairs) {
  struct TCase {
    std::string Bytes;
    int Changed, To;  // the one source byte that changes, or -1
  } cases[] = {
      {std::string("\xC0\xE0\x41", 3), 0xC0, 0xE0},
      {std::string("\x10\xE0", 2), -1, 0},
      {std::string("\xC0\x05", 2), -1, 0},
      {std::string(), -1, 0},
  };
  for (const auto &c : cases) {
    TXlatTable expected = IdentityXlatTable();
    if (c.Changed >= 0) expected[static_cast<std::size_t>(c.Changed)] = static_cast<std::uint8_t>(c.To);
    EXPECT_EQ(XltTableFromBytes(c.Bytes), expected);
  }
}

TEST(XltFiles, SavingReplacesAnExistingFileAndMissingFilesAreNotRead) {
  TTempDir dir("xlt");
  const std::string path = dir / "t.xlt";
  { std::ofstream(path, std::ios::binary) << "old contents"; }
  ASSERT_TRUE(SaveXltFile(Utf8ToUtf16(path), IdentityXlatTable()));
  // An identity table yields no pairs, so a successful save leaves an empty file where the old
  // text stood.
  EXPECT_EQ(ReadBytes(path), "");
  TXlatTable t = IdentityXlatTable();
  // A marker that differs from identity: it shows that a failed load neither resets nor fills the
  // table.
  t[0x50] = 0x51;
  EXPECT_FALSE(LoadXltFile(Utf8ToUtf16(dir / "none.xlt"), t));
  EXPECT_EQ(t[0x50], 0x51);
}

TEST(XltFiles, ConvertBuildsTheBackTable) {
  TXlatTable into = IdentityXlatTable();
  into[0xC0] = 0xE0;
  TXlatTable back = ConvertXlat(into);
  EXPECT_EQ(back[0xE0], 0xC0);
  // No byte was moved onto 0xC0, so its entry in the back table keeps the identity value.
  EXPECT_EQ(back[0xC0], 0xC0);
  // Two bytes onto one: the higher source wins.
  into[0xD0] = 0xE0;
  back = ConvertXlat(into);
  EXPECT_EQ(back[0xE0], 0xD0);
}

TEST(XltFiles, FontScriptsMapBothWays) {
  EXPECT_EQ(ScriptIndexToCharset(0), 1);
  EXPECT_EQ(ScriptIndexToCharset(6), 204);
  EXPECT_EQ(ScriptIndexToCharset(17), 0);
  EXPECT_EQ(ScriptIndexToCharset(18), 1);
  EXPECT_EQ(ScriptIndexToCharset(-1), 1);
  // The round trip holds for every index only while no two scripts share a charset.
  for (int i = 0; i < kFontScriptCount; ++i) EXPECT_EQ(CharsetToScriptIndex(ScriptIndexToCharset(i)), i);
  EXPECT_EQ(CharsetToScriptIndex(99), 0);
}

}  // namespace
