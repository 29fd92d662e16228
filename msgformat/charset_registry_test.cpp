/*
 * Checks the charset registry from lookup to conversion: a charset name, a name hash, a code page
 * or a user's order number goes in, and the converter that comes out is judged by its pointer, its
 * class or the text it produces. The registry, the ANSI code page and the offered list are shared
 * by the whole process, so the fixture rebuilds the first and restores the other two around each
 * test. A failed lookup is expected to give the default converter, which is why the tests compare
 * with DefaultXlat() instead of testing for null.
 */
#include "msgformat/charset_registry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "platform/utf.h"

namespace {

// A fresh registry over a fresh name index for each test.
class CharsetRegistryTest : public ::testing::Test {
protected:
  // Finalizing first drops converters left from earlier use of the process, so a lookup can't
  // succeed merely because another test created its converter.
  void SetUp() override {
    FinalizexCharsets();
    InitializexCharsets();
  }
  // Some tests change the ANSI code page or the offered list; both go back to their defaults here,
  // before the next SetUp builds a registry from them.
  void TearDown() override {
    FinalizexCharsets();
    SetLegacyAnsiCodePage(1252);
    SetOfferedCharsets(DefaultOfferedCharsets);
  }
};

// Builds a user table that maps each byte to itself except 0xE0, which gives 0xC0. That single
// difference shows whether a conversion really went through this table.
TCharsetRecord UserCharset(const char *Name, int OrderID) {
  TCharsetRecord rec;
  rec.Charset = Name;
  rec.Name = u"My table";
  rec.Script = 204;
  rec.CodePage = 1251;
  rec.OrderID = OrderID;
  for (int i = 0; i < 256; ++i) rec.Table[i] = static_cast<std::uint8_t>(i);
  rec.Table[0xE0] = 0xC0;
  rec.TableOK = true;
  return rec;
}

}  // namespace

// The KOI8-R bytes C1 C2 are U+0430 U+0431, which Windows-1251 stores as E0 E1; ConvertString
// therefore yields bytes of the Windows code page, not Unicode. The last check pins the hash to
// the six upper-case letters with start value 0xFFFFFFFF, so an index stored earlier still
// matches.
TEST_F(CharsetRegistryTest, Koi8rConvertsBothWaysAndIsKnownByItsNameHash) {
  TAbstractXLAT *x = GetXlatByName("koi8-r");
  EXPECT_EQ(x->ToUnicode("\xC1\xC2"), u"\u0430\u0431");
  EXPECT_EQ(x->FromUnicode(u"\u0430\u0431"), "\xC1\xC2");
  EXPECT_EQ(x->ConvertString("\xC1\xC2"), "\xE0\xE1");
  EXPECT_EQ(x->Index, Crc32OfAnsiCI("KOI8-R"));
  EXPECT_EQ(x->Index, Crc32Update("KOI8-R", 6, 0xFFFFFFFFu));
}

// Comparing pointers shows that the spellings share one converter rather than getting equal
// copies.
TEST_F(CharsetRegistryTest, QuotedAndPaddedNamesGiveTheSameConverter) {
  TAbstractXLAT *x = GetXlatByName("koi8-r");
  EXPECT_EQ(GetXlatByName("\"KOI8-R\""), x);
  EXPECT_EQ(GetXlatByName("  koi8-r  "), x);
  EXPECT_EQ(GetXlatByName("'koi8-r'"), x);
  EXPECT_EQ(GetXlatByName("csKOI8R"), x);
  // A quote on one side only is part of the name.
  EXPECT_EQ(GetXlatByName("\"koi8-r"), XlatTables().DefaultXlat());
}

TEST_F(CharsetRegistryTest, UnknownAndEmptyNamesGiveTheDefaultConverter) {
  TXLATTables &t = XlatTables();
  for (const char *name : {"", "   ", "x-no-such-charset", "\"\"", "''"}) {
    EXPECT_EQ(t.GetXlatByName(name), t.DefaultXlat()) << name;
    // Index 0 stands for the default converter, so a caller can store the result of a failed
    // lookup and still resolve it with GetXlat(0).
    EXPECT_EQ(t.IndexByName(name), 0u) << name;
  }
  EXPECT_EQ(t.DefaultXlat()->Charset, "Windows-1252");
  EXPECT_EQ(t.DefaultXlat()->Index, 0u);
  EXPECT_EQ(t.GetXlat(0), t.DefaultXlat());
  EXPECT_EQ(t.GetXlat(12345), t.DefaultXlat());
  EXPECT_EQ(t.NormalIndex(12345), 0u);
  EXPECT_EQ(t.IndexOfTable(nullptr), 0u);
}

TEST_F(CharsetRegistryTest, ConverterKindsFollowTheTable) {
  EXPECT_NE(dynamic_cast<TUsAsciiXLAT *>(GetXlatByName("US-ASCII")), nullptr);
  auto *utf8 = dynamic_cast<TWindowsXLAT *>(GetXlatByName("utf-8"));
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(utf8->MappedCP, 65001);
  EXPECT_NE(dynamic_cast<TIconvXLAT *>(GetXlatByName("koi8-r")), nullptr);
  // "iso-8859-9" is also a name of the later row "windows-1254".
  auto *turkish = dynamic_cast<TWindowsXLAT *>(GetXlatByName("iso-8859-9"));
  // The row added last under a name wins, so the result carries the later row's ID and code page
  // 1254 although another charset name was asked for.
  ASSERT_NE(turkish, nullptr);
  EXPECT_EQ(turkish->Charset, "windows-1254");
  EXPECT_EQ(turkish->MappedCP, 1254);
  EXPECT_EQ(GetXlatByName("ascii")->Charset, "iso-8859-1");
}

TEST_F(CharsetRegistryTest, CodePageIndexLeadsOnlyToCreatedConverters) {
  TXLATTables &t = XlatTables();
  // This check must come before the lookup by name: 20866 finds nothing until the koi8-r converter
  // exists, and the same number leads to it afterwards.
  EXPECT_EQ(t.GetXlat(20866), t.DefaultXlat());
  TAbstractXLAT *x = t.GetXlatByName("koi8-r");
  EXPECT_EQ(t.GetXlat(20866), x);
  EXPECT_EQ(t.NormalIndex(20866), x->Index);
  EXPECT_EQ(t.IndexOfTable(x), x->Index);
}

TEST_F(CharsetRegistryTest, StoredNameHashResolvesWithoutEarlierLookup) {
  TXLATTables &t = XlatTables();
  // Unlike a code page number, a name hash is enough to create the converter, so an index saved by
  // an earlier run works right after start-up.
  TAbstractXLAT *x = t.GetXlat(Crc32OfAnsiCI("KOI8-R"));
  ASSERT_NE(x, t.DefaultXlat());
  EXPECT_EQ(x->Charset, "koi8-r");
  EXPECT_EQ(t.GetXlatByName("koi8-r"), x);
  // An alias hash finds the canonical converter too.
  EXPECT_EQ(t.GetXlat(Crc32OfAnsiCI("LATIN1"))->Charset, "iso-8859-1");
}

TEST_F(CharsetRegistryTest, UserCharsetsByNameOrderNumberAndAfterReset) {
  TXLATTables &t = XlatTables();
  t.AddUserXLat(UserCharset("x-my-table", 7));
  // The order number 7 given in the record serves as a lookup key beside the name; the converter's
  // own Index is still the name hash.
  TAbstractXLAT *x = t.GetXlat(7);
  ASSERT_NE(x, t.DefaultXlat());
  EXPECT_TRUE(x->IsCustom());
  EXPECT_EQ(x->Index, Crc32OfAnsiCI("x-my-table"));
  EXPECT_EQ(x->DisplayName(), u"My table");
  // Bytes 0xC0 and 0xE0 both map to 0xC0 in this table, so the way back has two candidates; the
  // check below expects the higher one, 0xE0.
  EXPECT_EQ(x->ConvertString("\xE0"), "\xC0");
  // The back table was not stored: it is rebuilt from the table.
  EXPECT_EQ(x->RevertString("\xC0"), "\xE0");
  EXPECT_EQ(t.GetXlatByName("X-MY-TABLE"), x);

  TCharsetRecord changed = UserCharset("x-my-table", 7);
  changed.Table[0xE0] = 0xE0;
  t.AddUserXLat(changed);
  t.ResetUserTables();
  // The converter is fetched again after the reset instead of being used through x, since the
  // reset replaces the user tables.
  TAbstractXLAT *y = t.GetXlatByName("X-MY-TABLE");
  ASSERT_NE(y, t.DefaultXlat());
  EXPECT_EQ(y->ConvertString("\xE0"), "\xE0");
  EXPECT_EQ(t.GetXlat(7), y);

  // The blanks around the name must not matter, and after the reset both keys, the name and the
  // number 7, fall back to the default.
  t.DeleteTable(" x-my-table ");
  t.ResetUserTables();
  EXPECT_EQ(t.GetXlatByName("x-my-table"), t.DefaultXlat());
  EXPECT_EQ(t.GetXlat(7), t.DefaultXlat());
}

TEST_F(CharsetRegistryTest, UserCharsetsLoadFromContainers) {
  TDataContainer good, noName, shortTable;
  good.SetAStr(1, "X-Loaded");
  good.SetInt(2, 204);
  // A code page of 0 leaves the choice to the script: 204 must lead to 1251, as checked below.
  good.SetInt(3, 0);
  good.SetWStr(4, u"Loaded");
  good.SetInt(5, 3);
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(i);
  table[0xC1] = '\xE0';
  good.SetBinaryData(6, table.data(), 256);
  good.SetBool(8, true);
  // This container has a charset name but no display name in field 4, and it is expected to be
  // left out of the registry.
  noName.SetAStr(1, "x-nameless");
  shortTable.SetAStr(1, "x-short");
  shortTable.SetWStr(4, u"Short");
  shortTable.SetBinaryData(6, "abc", 3);
  shortTable.SetBool(8, true);
  XlatTables().LoadFromDataContainers({&good, &noName, &shortTable});

  TAbstractXLAT *x = GetXlatByName("x-loaded");
  ASSERT_TRUE(x->IsCustom());
  EXPECT_EQ(x->Charset, "x-loaded");
  EXPECT_EQ(x->WindowsCodePage, 1251);  // the code page of script 204
  // Two steps meet here: the loaded table turns 0xC1 into 0xE0, and code page 1251 reads 0xE0 as
  // U+0430.
  EXPECT_EQ(x->ToUnicode("\xC1"), u"\u0430");
  EXPECT_EQ(GetXlat(3), x);
  EXPECT_EQ(GetXlatByName("x-nameless"), XlatTables().DefaultXlat());
  TAbstractXLAT *s = GetXlatByName("x-short");
  ASSERT_TRUE(s->IsCustom());
  EXPECT_EQ(s->ConvertString("\xC1"), "\xC1");  // the short block was ignored
}

TEST_F(CharsetRegistryTest, CodePageCharsetNames) {
  TXLATTables &t = XlatTables();
  std::unique_ptr<TAnsiStringList> l(t.GetCPCharsetNames(1251, nullptr));
  ASSERT_TRUE(l);
  std::vector<std::string> names;
  for (int i = 0; i < l->Count(); ++i) names.push_back(l->Strings(i));
  EXPECT_EQ(names, (std::vector<std::string>{"cp866", "iso-8859-5", "koi8-r", "koi8-u", "maccyrillic",
                                             "windows-1251", "x-EBCDIC-CyrillicRussian",
                                             "x-EBCDIC-CyrillicSerbianBulgarian"}));
  // A code page without charsets gives a null list, not an empty one, so callers must test the
  // pointer before using it.
  EXPECT_EQ(t.GetCPCharsetNames(4242, nullptr), nullptr);

  // With the ANSI code page 1251, "us-ascii" comes first.
  FinalizexCharsets();
  // Row 0 takes its code page while the index is built, so the change has to fall between
  // finalizing and initializing.
  SetLegacyAnsiCodePage(1251);
  InitializexCharsets();
  XlatTables().AddUserXLat(UserCharset("x-my-table", 0));
  l.reset(XlatTables().GetCPCharsetNames(1251, nullptr));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Strings(0), "us-ascii");
  // The user charset has code page 1251 too; it comes after the built-in names and in upper case.
  EXPECT_EQ(l->Strings(l->Count() - 1), "X-MY-TABLE");
}

TEST_F(CharsetRegistryTest, EditListHoldsBuiltinUserAndOfferedMarks) {
  TXLATTables &t = XlatTables();
  t.AddUserXLat(UserCharset("x-my-table", 0));
  t.AddUserXLat(UserCharset("koi8-r", 0));  // a built-in name is not listed twice
  std::unique_ptr<TAnsiStringList> l(t.GetEditList(nullptr));
  int idx = -1;
  ASSERT_TRUE(l->Find("KOI8-R", idx));
  auto *koi = static_cast<TCharsetRecord *>(l->Objects(idx));
  // The built-in display text shows that the user record of the same name did not replace the row.
  EXPECT_EQ(koi->Name, u"Cyrillic (KOI8-R)");
  EXPECT_TRUE(koi->Visible);
  EXPECT_FALSE(koi->CanEdit);
  ASSERT_TRUE(l->Find("x-my-table", idx));
  auto *mine = static_cast<TCharsetRecord *>(l->Objects(idx));
  EXPECT_TRUE(mine->CanEdit);
  EXPECT_FALSE(mine->Visible);
  ASSERT_TRUE(l->Find("ibm437", idx));
  EXPECT_FALSE(static_cast<TCharsetRecord *>(l->Objects(idx))->Visible);
  // Two rows share the ID "iso-8859-13"; the list keeps names unique.
  int builtin = 0;
  for (int i = 0; i < l->Count(); ++i)
    if (!static_cast<TCharsetRecord *>(l->Objects(i))->CanEdit) ++builtin;
  // Of 135 rows, two share one ID, which leaves 134 built-in entries.
  EXPECT_EQ(builtin, kBuiltinCharsetCount - 1);
  // The caller owns the records; the unique_ptr destroys the list object alone.
  for (int i = 0; i < l->Count(); ++i) delete l->Objects(i);
}

TEST_F(CharsetRegistryTest, DisplayListOfOfferedCharsets) {
  // One backslash separates the names. The blanks around utf-8 are trimmed, while the unknown name
  // and the empty tail add no item, so two remain.
  SetOfferedCharsets("koi8-r\\ utf-8 \\x-unknown\\");
  auto items = XlatTables().GetCharsetDisplayList(false);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Text, u"Cyrillic (KOI8-R)");
  EXPECT_EQ(items[0].Index, Crc32OfAnsiCI("koi8-r"));
  EXPECT_EQ(items[1].Text, u"Unicode (UTF-8)");
  // With true the default set is listed, whatever was offered above.
  auto defaults = XlatTables().GetCharsetDisplayList(true);
  EXPECT_GT(defaults.size(), 20u);
}

TEST_F(CharsetRegistryTest, Utf7Helpers) {
  TXLATTables &t = XlatTables();
  // The 16 bits of U+00E9 split into the six-bit groups 0, 14 and 36, which are A, O and k in
  // Base64; '+' opens the run and '-' closes it.
  EXPECT_EQ(t.WideToUTF7(u"A\u00E9"), "A+AOk-");
  EXPECT_EQ(t.UTF7ToWide("A+AOk-"), u"A\u00E9");
}

// The HTML converter passes valid UTF-8 on as it is instead of through this
// table and back: the table must give such text back unchanged, with a byte
// order mark, NUL bytes, noncharacters and characters beyond the basic plane.
TEST_F(CharsetRegistryTest, Utf8TableGivesValidUtf8BackAsItIs) {
  TAbstractXLAT *x = GetXlatByName("utf-8");
  // The pieces include the edges of the sequence lengths and of the surrogate gap: U+07FF, U+0800,
  // U+D7FF, U+E000, U+10000 and U+10FFFF. NUL needs the counted constructor, as a plain literal
  // would end before it.
  const std::string pieces[] = {"a", " ", "\r\n", std::string(1, '\0'), "\xC3\xA9", "\xEF\xBB\xBF", "\xE2\x82\xAC",
                                "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xDF\xBF",
                                "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\x7F"};
  std::uint32_t seed = 29;
  for (int round = 0; round < 200; ++round) {
    std::string s;
    for (int i = 0; i < 40; ++i) {
      // A fixed seed repeats the same texts on each run, so a reported round can be reproduced.
      // The pick uses the bits from 16 up because the low bits of such a generator repeat quickly.
      // The first step gives 1937183378, then 29559, and modulo 17 that is piece 13, U+D7FF.
      seed = seed * 1103515245u + 12345u;
      s += pieces[(seed >> 16) % std::size(pieces)];
    }
    // Whole sequences joined stay valid; the assertion stops the test if a piece itself were
    // malformed.
    ASSERT_TRUE(IsValidUtf8(s));
    EXPECT_EQ(Utf16ToUtf8(x->ToUnicode(s)), s) << round;
  }
}
