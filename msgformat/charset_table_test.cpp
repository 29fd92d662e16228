/*
 * Checks the built-in charset table without the converter registry: which row a name leads to, how
 * names and code pages translate, and how row 0 follows the ANSI code page. Expected row numbers
 * are written out, so inserting or moving rows means updating them. The table is shared by the
 * whole process, and the test that rebuilds it must leave it built for 1252.
 */
#include "msgformat/charset_table.h"

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"

namespace {

// FindBuiltinCharset takes a hash and can't trim, so the blanks are cut off here first. The name
// must hold some other character; for blanks alone substr would throw.
int RowOf(const char *Name) {
  std::string name(Name);
  std::size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
  const TCSetDBRecord *rec = FindBuiltinCharset(Crc32OfAnsiCI(name.substr(b, e - b + 1)));
  return rec ? BuiltinCharsetRow(rec) : -1;
}

}  // namespace

TEST(CharsetTable, NamesLeadToTheRowAddedLast) {
  EnsureCharsetTable();
  struct {
    const char *Name;
    int Row;
  } cases[] = {
      {"ISO-8859-1", 133}, {" ISO-8859-1 ", 133}, {"Latin1", 133}, {"US-ASCII", 0}, {"ascii", 133},
      {"csISO", 133},      {"ASMO-708", 3},       {"iso-8859-13", 121}, {"ISO8859-13", 121},
      {"ISO_8859-13:1998", 8}, {"l5", 118},      {"euc-kr", 105},    {"iso-8859-9", 123},
      {"latin5", 123},     {"koi8_r", 29},        {"x-no-such", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(RowOf(c.Name), c.Row) << c.Name;
}

TEST(CharsetTable, CanonicalNamesAndCodePageNames) {
  EXPECT_EQ(CanonicalCharsetName("csKOI8R"), "koi8-r");
  EXPECT_EQ(CanonicalCharsetName("  LATIN1 "), "iso-8859-1");
  EXPECT_EQ(CanonicalCharsetName("x-no-such"), "");
  EXPECT_EQ(CanonicalCharsetName(""), "");
  EXPECT_EQ(CodePageToCharset(1251), "Windows-1251");
  EXPECT_EQ(CodePageToCharset(50222), "iso-2022-jp");
  EXPECT_EQ(CodePageToCharset(65001), "utf-8");
  EXPECT_EQ(CodePageToCharset(99), "CP99");
}

TEST(CharsetTable, RowsAndHashes) {
  EnsureCharsetTable();
  TCSetDBRecord *rows = BuiltinCharsets();
  for (int i = 0; i < kBuiltinCharsetCount; ++i) {
    // Hashing the ID untrimmed also proves that no ID carries outer blanks that change its hash.
    EXPECT_EQ(rows[i].NameHash, Crc32OfAnsiCI(rows[i].ID)) << rows[i].ID;
    EXPECT_NE(*rows[i].LngID, '\0') << rows[i].ID;
    EXPECT_NE(*BuiltinCharsetDefaultText(i), '\0') << rows[i].ID;
  }
  EXPECT_EQ(rows[29].NameHash, Crc32OfAnsiCI("KOI8-R"));
  EXPECT_EQ(BuiltinCharsetRow(nullptr), -1);
}

TEST(CharsetTable, RowZeroFollowsTheAnsiCodePage) {
  // Needed because an earlier test may have built the index, and initializing again would then
  // leave row 0 as it was.
  FinalizeCharsetTable();
  SetLegacyAnsiCodePage(1251);
  InitializeCharsetTable();
  const TCSetDBRecord &row0 = BuiltinCharsets()[0];
  EXPECT_EQ(row0.WCP, 1251);
  EXPECT_EQ(row0.CP, 1251);
  EXPECT_EQ(row0.Script, 204);
  FinalizeCharsetTable();
  SetLegacyAnsiCodePage(1252);
  InitializeCharsetTable();
  EXPECT_EQ(BuiltinCharsets()[0].Script, 0);
  EXPECT_EQ(CodePageToFontCharset(874), 222);
  EXPECT_EQ(CodePageToFontCharset(65001), 1);
}
