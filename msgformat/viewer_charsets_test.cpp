/*
 * Checks the charset tables through their public calls: lookup and caching, recoding through a
 * parent, the built-in Windows-1251 tables, system code pages and UTF-8. Two helpers wrap the
 * buffer calls, and the expected values are either written out as bytes or worked out with the
 * general code page functions. The tables are shared by the whole process, so the tests use the
 * same instances, and the one that changes the ANSI code page puts it back.
 */
#include "msgformat/viewer_charsets.h"

#include <gtest/gtest.h>

#include "foundation/charsets.h"

namespace {

// A buffer as long as the input is enough, since these conversions give at most one byte per input
// byte; the resize drops what UTF-8 leaves over.
std::string ToWin(TXLatTable *t, std::string_view s) {
  std::string out(s.size(), '\0');
  int room = static_cast<int>(out.size());
  int n = t->ConverToWin(s.data(), static_cast<int>(s.size()), room, out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Follows the two-step calling form: a query with no room, then the conversion into a buffer of
// the size answered.
std::string FromWinW(TXLatTable *t, std::u16string_view s) {
  int zero = 0;
  int size = t->ConverFromWinW(s.data(), static_cast<int>(s.size()), zero, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  int room = size;
  int n = t->ConverFromWinW(s.data(), static_cast<int>(s.size()), room, out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(ViewerCharsets, NamesLeadToTheirTables) {
  TXLatTable *koi = GetXLatTableByName("koi8-r");
  ASSERT_NE(koi, nullptr);
  EXPECT_EQ(koi->InterCharSet(), csidkoi8r);
  // Compares pointers, so a second table built for the same code would fail here.
  EXPECT_EQ(koi, GetXLatTableFor(csidkoi8r));  // cached
  EXPECT_EQ(koi->GetCodePage(), 1251);
  EXPECT_EQ(koi->GetCharSet(), 204);
  EXPECT_TRUE(koi->NeedRecode());
  EXPECT_EQ(koi->NameA(), "KOI8R");
  auto *conv = dynamic_cast<TXLatTableConvert *>(koi);
  ASSERT_NE(conv, nullptr);
  // The parent must be the cached Windows-1251 table itself, not a copy of it.
  EXPECT_EQ(conv->ParentXLat(), GetXLatTableFor(csidWin1251));

  // This name is known but its charset has no table; the next one is not in the name table at all.
  // Both answer null.
  EXPECT_EQ(GetXLatTableByName("ISO-2022-JP"), nullptr);
  EXPECT_EQ(GetXLatTableByName("no-such-charset"), nullptr);
  EXPECT_EQ(GetXLatTableByName(""), nullptr);
  EXPECT_EQ(GetXLatTableFor(csidautodetect), nullptr);
  EXPECT_EQ(GetXLatTableFor(csiderror), nullptr);

  // Mixed spellings and cases, with the code page the table must report. For "mac" that is 1251,
  // because it leads to the IBM866 recode table and so to its parent's page.
  struct {
    const char *Name;
    TCharSetsCode Code;
    int CodePage;
  } const cases[] = {
      {"windows-1251", csidWin1251, 1251}, {"Big5", csidChinBig5, 950},   {"iso-8859-9", csidWin1254, 1254},
      {"latin9", csidiso_8859_15, 28605},  {"utf-8", csidUTF8, 1250},     {"latin-1", csidiso_8859_1, 1252},
      {"ISO-8859-4", csidiso_8859_4, 1257}, {"windows-874", csidTHAI, 874}, {"mac", csidibm866, 1251},
  };
  for (const auto &c : cases) {
    TXLatTable *t = GetXLatTableByName(c.Name);
    ASSERT_NE(t, nullptr) << c.Name;
    EXPECT_EQ(t->InterCharSet(), c.Code) << c.Name;
    EXPECT_EQ(t->GetCodePage(), c.CodePage) << c.Name;
  }
}

TEST(ViewerCharsets, RecodeTablesConvertThroughTheParent) {
  TXLatTable *koi = GetXLatTableFor(csidkoi8r);
  // KOI8-R C1 C2 are the Cyrillic letters a and be, which Windows-1251 keeps at E0 E1.
  EXPECT_EQ(ToWin(koi, "\xC1\xC2"), "\xE0\xE1");
  EXPECT_EQ(koi->ConverToWinStrW("\xC1\xC2 ok"), u"\u0430\u0431 ok");
  // Input is KOI8-R, output is Windows-1251: A3 D6 recodes to B8 E6, whose capitals are A8 C6.
  EXPECT_EQ(koi->UpperCase("\xA3\xD6"), "\xA8\xC6");  // io, zhe to the 1251 capitals
  EXPECT_EQ(koi->LowerCase("\xB3\xF6"), "\xB8\xE6");
  EXPECT_EQ(FromWinW(koi, u"\u0430\u0431z"), "\xC1\xC2z");
  // Back from Windows bytes.
  std::string win = "\xE0\xE1";
  std::string out(2, '\0');
  int room = 2;
  EXPECT_EQ(koi->ConverFromWin(win.data(), 2, room, out.data()), 2);
  EXPECT_EQ(out, "\xC1\xC2");
  // Size queries.
  int zero = 0;
  // No room and no buffer: the answer is the size needed, and nothing is written.
  EXPECT_EQ(koi->ConverToWin(win.data(), 2, zero, nullptr), 2);

  TXLatTable *greek = GetXLatTableFor(csidiso_8859_7);
  EXPECT_EQ(greek->ConverToWinStrW("\xE1\xE2\xE3"), u"\u03B1\u03B2\u03B3");
  TXLatTable *latin2 = GetXLatTableFor(csidiso_8859_2);
  // Goes through Windows-1250, where these letters sit at other bytes: B1 becomes B9 and A6
  // becomes 8C before decoding.
  EXPECT_EQ(latin2->ConverToWinStrW("\xB1\xA6"), u"\u0105\u015A");  // a-ogonek, S-acute
}

// Each recode table agrees with ICU: a byte whose character the parent code
// page holds maps to that byte, every other byte to itself. The ASCII half
// maps to itself (ICU's IBM866 swaps the controls 1A, 1C and 7F; the
// published table does not).
TEST(ViewerCharsets, RecodeTablesAgreeWithIcu) {
  // CodePage is the charset's own page, used to decode the byte independently; the parent's page
  // is asked from the table.
  struct {
    TCharSetsCode Code;
    int CodePage;
  } const cases[] = {
      {csidkoi8r, 20866},      {csidkoi8u, 21866},      {csidiso_8859_5, 28595}, {csidibm866, 866},
      {csidiso_8859_4, 28594}, {csidiso_8859_7, 28597}, {csidiso_8859_2, 28592},
  };
  for (const auto &c : cases) {
    TXLatTable *t = GetXLatTableFor(c.Code);
    ASSERT_NE(t, nullptr);
    int parent = t->GetCodePage();
    for (int b = 0; b < 128; ++b) EXPECT_EQ(ToWin(t, std::string(1, static_cast<char>(b)))[0], b);
    for (int b = 128; b < 256; ++b) {
      std::string byte(1, static_cast<char>(b));
      bool invalid = false;
      std::u16string w = CodePageToUnicodeChecked(byte, c.CodePage, invalid);
      // The default is the byte itself, which stands when the byte has no character or the parent
      // lacks it, as with the box-drawing characters of KOI8-R.
      std::string expected = byte;
      if (!invalid && w.size() == 1) {
        std::string inParent = UnicodeToCodePage(w, parent);
        bool bad = false;
        // A replacement character or a near match in the parent would not decode to the same text,
        // so the round trip keeps it from being expected.
        if (inParent.size() == 1 && CodePageToUnicodeChecked(inParent, parent, bad) == w && !bad)
          expected = inParent;
      }
      EXPECT_EQ(ToWin(t, byte), expected) << t->NameA() << " byte " << b;
    }
  }
}

TEST(ViewerCharsets, Win1251BuiltInTables) {
  TXLatTable *t = GetXLatTableFor(csidWin1251);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->NeedRecode());
  EXPECT_EQ(FromWinW(t, u"\u0401"), "\xA8");
  // U+4E00 is not in Windows-1251 and gives one zero byte. The string is built with a length,
  // because a plain literal would end at the zero and compare as empty.
  EXPECT_EQ(FromWinW(t, u"\u4E00"), std::string(1, '\0'));
  // Covers an ASCII unit, which skips the search, and two units found in the sorted table.
  EXPECT_EQ(FromWinW(t, u"A\u0098\u044F"), "A\x98\xFF");
  EXPECT_EQ(t->ConverToWinStrW("\x98\xC0\xFF"), u"\u0098\u0410\u044F");
  EXPECT_EQ(t->UpperCase("abc\xE0\xFF\xB8\xB5"), "ABC\xC0\xDF\xA8\xB5");  // micro sign has no capital here
  EXPECT_EQ(t->LowerCase("\xC0\xDF\xA8"), "\xE0\xFF\xB8");
  // Every byte of 80-FF agrees with ICU and comes back.
  for (int b = 0x80; b < 0x100; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::u16string w = t->ConverToWinStrW(byte);
    ASSERT_EQ(w.size(), 1u);
    bool invalid = false;
    std::u16string icu = CodePageToUnicodeChecked(byte, 1251, invalid);
    // Bytes that ICU reports as invalid are left out of the comparison only; the round trip below
    // must still hold for them.
    if (!invalid) {
      EXPECT_EQ(w, icu) << b;
    }
    EXPECT_EQ(FromWinW(t, w), byte) << b;
  }
}

TEST(ViewerCharsets, NativeCodePageTables) {
  TXLatTable *t = GetXLatTableFor(csidWin1252);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ConverToWinStrW("caf\xE9 \x80"), u"caf\u00E9 \u20AC");
  EXPECT_EQ(FromWinW(t, u"caf\u00E9"), "caf\xE9");
  EXPECT_EQ(ToWin(t, "\xE9\x80"), "\xE9\x80");  // already Windows text
  TXLatTable *gb = GetXLatTableFor(csidChin2312);
  // Two double-byte characters: 4 bytes become 2 units.
  EXPECT_EQ(gb->ConverToWinStrW("\xD6\xD0\xCE\xC4"), u"\u4E2D\u6587");
  // Room for fewer units than the text holds.
  std::u16string out(1, u'\0');
  int room = 1;
  // The text needs 2 units but the room is 1, so the conversion stops after the first and reports
  // 1 both as its result and in room.
  EXPECT_EQ(gb->ConverToWinW("\xD6\xD0\xCE\xC4", 4, room, out.data()), 1);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(out, u"\u4E2D");
  // System case follows the ANSI code page.
  int saved = LegacyAnsiCodePage();
  SetLegacyAnsiCodePage(1252);
  TXLatTable *def = GetXLatTableFor(csiddefault);
  // FF has its capital at 9F in 1252; the capital of the micro sign B5 is not in that page, so B5
  // stays.
  EXPECT_EQ(def->UpperCase("abc\xE9\xFF\xB5"), "ABC\xC9\x9F\xB5");
  // The change of page must make the case table rebuild itself: B9 and E8 now have the capitals A5
  // and C8.
  SetLegacyAnsiCodePage(1250);
  EXPECT_EQ(def->UpperCase("\xB9\xE8"), "\xA5\xC8");  // a-ogonek, c-caron
  // The setting is process-wide. The checks since it was changed are EXPECTs, which go on after a
  // failure, so this line is still reached.
  SetLegacyAnsiCodePage(saved);
}

TEST(ViewerCharsets, Utf8Table) {
  TXLatTable *t = GetXLatTableFor(csidUTF8);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->NeedRecode());
  // A0 after an ASCII letter becomes a blank. The literal is split because B would otherwise be
  // read as part of the hex escape.
  EXPECT_EQ(t->ConverToWinStrW("A\xA0" "B"), u"A B");
  // Here A0 follows C2, a lead byte, so it is a true no-break space and is kept.
  EXPECT_EQ(t->ConverToWinStrW("\xC2\xA0"), u"\u00A0");
  EXPECT_EQ(t->ConverToWinStrW("\xF0\x9F\x98\x80!"), u"\U0001F600!");
  EXPECT_EQ(t->ConverToWinStrW(""), u"");
  // C4 85 decodes to U+0105, which is B9 in Windows-1250, so 3 bytes become 2.
  EXPECT_EQ(ToWin(t, "\xC4\x85z"), "\xB9z");  // a-ogonek in Windows-1250
  int room = 4;
  char buf[4];
  // The UTF-8 table does not convert back: it answers 0 even with room in the buffer.
  EXPECT_EQ(t->ConverFromWinW(u"ab", 2, room, buf), 0);
}

}  // namespace
