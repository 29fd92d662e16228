/*
 * Compares the charset converters with the command line tools uconv and iconv, then pins down edge
 * cases with fixed byte strings. The peer test builds a converter straight from each table row,
 * while most of the others ask the shared registry by name and so also exercise its lookup.
 * Expected bytes come from the peer, from the code page functions or from literals. The converters
 * found by name live in one registry for the whole process, so a test that changes global state
 * has to put it back.
 */
#include "msgformat/charset_converters.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

extern char **environ;

namespace {

bool RunTool(const std::vector<std::string> &argv, std::string &out) { return peer_tool::RunToolOk(argv, out); }

// Compares IDs exactly, case included, and returns the first match as a reference into the
// built-in table. An unknown ID throws, so a misspelt name fails the test instead of testing some
// other row.
const TCSetDBRecord &Row(const char *ID) {
  EnsureCharsetTable();
  TCSetDBRecord *rows = BuiltinCharsets();
  for (int i = 0; i < kBuiltinCharsetCount; ++i)
    if (std::string(rows[i].ID) == ID) return rows[i];
  throw std::runtime_error(ID);
}

// Either option will do, since a tool need only succeed with one of them to count as present.
bool ToolExists(const char *name) {
  std::string out;
  return RunTool({name, "--version"}, out) || RunTool({name, "-l"}, out);
}

// Converts the bytes of a file with the peer named by an engine ("icu:X" is
// ICU's uconv, "iconv:X" glibc's iconv), stopping at the first character
// the target lacks.
bool PeerConvert(const std::string &Engine, bool ToCharset, const std::string &Data, std::string &Out) {
  // mkstemp writes the final name over the X's, so this must be a writable array; the same array
  // then names the file for the tool and for unlink.
  char path[] = "/tmp/pellam-charset-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  // A short write counts as failure: no tool runs on partial data, and the file is still removed
  // below.
  bool written = write(fd, Data.data(), Data.size()) == static_cast<ssize_t>(Data.size());
  close(fd);
  bool ok = false;
  if (written) {
    // Splits at the first colon: "icu:windows-1252" gives kind "icu" and name "windows-1252". Any
    // kind other than "icu" goes to iconv.
    std::string kind = Engine.substr(0, Engine.find(':'));
    std::string name = Engine.substr(Engine.find(':') + 1);
    // UTF-8 is the fixed other side, so Data is UTF-8 when ToCharset is true and Out is UTF-8 when
    // it is false.
    std::string from = ToCharset ? "UTF-8" : name, to = ToCharset ? name : "UTF-8";
    if (kind == "icu")
      ok = RunTool({"uconv", "--callback", "stop", "-f", from, "-t", to, path}, Out);
    else
      ok = RunTool({"iconv", "-f", from, "-t", to, path}, Out);
  }
  unlink(path);
  return ok;
}

// Sample texts of each font charset; the ASCII line serves every charset.
std::vector<std::u16string> SamplesOf(int Script) {
  // Order matters in this list: the peer test takes the first sample its tool can convert, so the
  // most demanding text of a script comes first.
  std::vector<std::u16string> s;
  switch (Script) {
    case 0: s.push_back(u"Gr\u00FC\u00DFe, caf\u00E9 \u00C5ngstr\u00F6m"); break;
    case 238: s.push_back(u"\u017B\u00F3\u0142\u0107 \u0142\u00F3d\u017A \u010Ce\u0161tina"); break;
    case 204: s.push_back(u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440"); break;
    case 161: s.push_back(u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"); break;
    case 162: s.push_back(u"T\u00FCrk\u00E7e \u011F\u0131\u015F\u0130"); s.push_back(u"T\u00FCrk\u00E7e"); break;
    case 177: s.push_back(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"); break;
    case 178: s.push_back(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645"); break;
    case 186: s.push_back(u"\u0104\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E"); break;
    case 222: s.push_back(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"); break;
    // Kanji, katakana and ASCII together make the converter change between character sets; the
    // katakana-only text is for a charset without kanji.
    case 128: s.push_back(u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 abc"); s.push_back(u"\u30C6\u30AD\u30B9\u30C8"); break;
    case 129: s.push_back(u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8"); break;
    case 134: s.push_back(u"\u4E2D\u6587\u7B80\u4F53\u5B57"); break;
    case 136: s.push_back(u"\u4E2D\u6587\u7E41\u9AD4\u5B57"); break;
    // The dot below stays a separate combining character because windows-1258 has no single code
    // for the combined letter.
    case 163: s.push_back(u"Vi\u00EA\u0323t"); break;
    // Devanagari, an accented Latin letter and a Chinese character together fit only a charset of
    // very wide range; the others fall back to the ASCII line.
    default: s.push_back(u"\u0928\u092E\u0938\u094D\u0924\u0947 \u00E9\u4E2D"); break;
  }
  // Added last on purpose: if it came first, the peer test would stop at it and never compare the
  // script's own letters.
  s.push_back(u"Hello, world 123 (test)");
  return s;
}

// The rows that neither ICU nor glibc iconv serves on Debian 12; they give the
// default converter.
const std::set<std::string> kRowsWithoutTable = {
    "ASMO-708",  "macarabic",     "x-mac-chinesesimp", "big5-2003",      "x-Chinese-CNS",
    "x-Chinese-Eten", "x-mac-chinesetrad", "x-Europa", "machebrew", "x-EBCDIC-KoreanExtended",
    "x-mac-japanese", "x-mac-korean", "x-IA5"};

}  // namespace

TEST(CharsetConverters, EveryRowAgreesWithItsPeerTool) {
  if (!ToolExists("uconv") || !ToolExists("iconv"))
    GTEST_SKIP() << "uconv (icu-devtools) and iconv are needed; scripts/install-deps.sh installs them";
  EnsureCharsetTable();
  TCSetDBRecord *rows = BuiltinCharsets();
  std::set<std::string> withoutTable;
  int compared = 0;
  for (int i = 0; i < kBuiltinCharsetCount; ++i) {
    const TCSetDBRecord &rec = rows[i];
    // The engines of a row are separated by "|" and only the first one serves as the peer; with no
    // bar in the string, find gives npos and substr keeps it whole.
    std::string engines = BuiltinCharsetEngines(i);
    if (engines.empty()) {
      withoutTable.insert(rec.ID);
      // A name shared by several rows resolves to just one of them, so the fallback to the default
      // converter is checked only for a row its own name leads to.
      if (FindBuiltinCharset(Crc32OfAnsiCI(rec.ID)) == &rec) {
        EXPECT_EQ(GetXlatByName(rec.ID), XlatTables().DefaultXlat()) << rec.ID;
      }
      continue;
    }
    // Row 0 stands for the ANSI code page.
    std::string peer = i == 0 ? "icu:windows-" + std::to_string(LegacyAnsiCodePage())
                              : engines.substr(0, engines.find('|'));
    // Built directly from the row instead of by name, so that a row whose name resolves to a
    // different row is compared as well.
    std::unique_ptr<TAbstractXLAT> x;
    if (i == 0)
      x = std::make_unique<TUsAsciiXLAT>(rec);
    else if (rec.WinCP)
      x = std::make_unique<TWindowsXLAT>(rec);
    else
      x = std::make_unique<TIconvXLAT>(rec);
    bool done = false;
    for (const std::u16string &sample : SamplesOf(rec.Script)) {
      std::string bytes;
      // A failure here means that the charset lacks a character of this sample, so the next,
      // easier one is tried.
      if (!PeerConvert(peer, true, Utf16ToUtf8(sample), bytes)) continue;
      EXPECT_EQ(x->FromUnicode(sample), bytes) << "row " << i << " " << rec.ID << " via " << peer;
      EXPECT_EQ(x->ToUnicode(bytes), sample) << "row " << i << " " << rec.ID << " via " << peer;
      std::string back;
      // The peer must also read its own bytes back to the same text; otherwise the sample would be
      // no sound reference for the two comparisons above.
      ASSERT_TRUE(PeerConvert(peer, false, bytes, back)) << rec.ID;
      EXPECT_EQ(back, Utf16ToUtf8(sample)) << rec.ID;
      done = true;
      break;
    }
    EXPECT_TRUE(done) << "no sample of row " << i << " " << rec.ID << " converts with " << peer;
    if (done) ++compared;
  }
  // Compares the whole set, so the test fails both when a listed row gains an engine and when an
  // unlisted one loses its own.
  EXPECT_EQ(withoutTable, kRowsWithoutTable);
  EXPECT_EQ(compared, kBuiltinCharsetCount - static_cast<int>(kRowsWithoutTable.size()));
}

TEST(CharsetConverters, IconvInvalidByteCostsOneReplacementUnit) {
  TIconvXLAT latin3(Row("iso-8859-3"));  // A5 is unassigned in ISO-8859-3
  bool errors = false;
  std::u16string r = latin3.ToUnicodeEx("ab\xA5\xE7", errors);
  EXPECT_TRUE(errors);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r.substr(0, 2), u"ab");
  EXPECT_EQ(r[3], u'\u00E7');
  EXPECT_FALSE(latin3.CanDecode("ab\xA5", 3));
  EXPECT_TRUE(latin3.CanDecode("ab\xE7", 3));

  // With recovery the whole text is read again in the charset's code page.
  TIconvXLAT sjis(Row("shift_jis"));
  // 82 A0 and 82 A2 are two hiragana letters, and the 80 between them is no Shift_JIS character.
  std::string text = "\x82\xA0\x80\x82\xA2";
  std::u16string recovered = sjis.ToUnicodeEx(text, errors);
  EXPECT_TRUE(errors);
  EXPECT_EQ(recovered, CodePageToUnicode(text, 932));

  EXPECT_EQ(latin3.ToUnicodeEx("", errors), u"");
  EXPECT_TRUE(errors);
}

TEST(CharsetConverters, TruncatedAndStatefulInputGivesDefinedResults) {
  bool errors = false;
  // Each input breaks off inside a multi-byte character, an escape sequence or a shifted run.
  // Prefix is the text that must survive in front of the break.
  struct TCase {
    const char *Charset;
    std::string Bytes;
    std::u16string Prefix;
  } cases[] = {
      {"euc-jp", "ab\xA4", u"ab"},
      {"shift_jisx0213", "ab\x82", u"ab"},
      {"euc-jisx0213", "ab\x8F\xA1", u"ab"},
      {"gb18030", "ab\x81\x30", u"ab"},
      {"iso-2022-jp", "ab\x1B", u"ab"},
      {"iso-2022-jp", "ab\x1B$Bxy\x1B", u"ab"},
      {"iso-2022-jp-3", "ab\x1B$(Q", u"ab"},
      {"iso-2022-kr", "\x1B$)Cab\x0E", u"ab"},
      {"utf-7", "ab+AOk", u"ab"},
      {"hz-gb-2312", "ab~{", u"ab"},
  };
  for (const TCase &c : cases) {
    TAbstractXLAT *x = GetXlatByName(c.Charset);
    // Without this check a charset that fell back to the default converter could pass the loose
    // conditions below.
    ASSERT_NE(x, XlatTables().DefaultXlat()) << c.Charset;
    std::u16string r = x->ToUnicodeEx(c.Bytes, errors);
    EXPECT_EQ(r.substr(0, c.Prefix.size()), c.Prefix) << c.Charset;
    // Bad input must not grow: the 8 bytes of the second iso-2022-jp case may give at most 8
    // units.
    EXPECT_LE(r.size(), c.Bytes.size()) << c.Charset;
    // The results of these two calls are not compared; they only have to return, since an
    // exception would fail the test.
    x->CanDecode(c.Bytes, static_cast<int>(c.Bytes.size()));
    x->ConvertString(c.Bytes);
  }
  // A stray ESC inside ISO-2022-JP text keeps the text around it (glibc
  // drops the ESC without reporting it).
  TIconvXLAT jp(Row("iso-2022-jp-3"));
  // The literal is split because "c" and "d" are hex digits and would otherwise become part of the
  // \x1B escape.
  std::u16string r = jp.ToUnicodeEx("ab\x1B" "cd", errors);
  EXPECT_EQ(r.substr(0, 2), u"ab");
  EXPECT_EQ(r.substr(r.size() - 2), u"cd");
}

TEST(CharsetConverters, StatefulEncodingEndsInTheInitialState) {
  TAbstractXLAT *jp = GetXlatByName("iso-2022-jp");
  std::string bytes = jp->FromUnicode(u"\u65E5\u672C\u8A9E");
  // A shorter result would make size() - 3 wrap round and substr throw, so the test stops here
  // first.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\x1B(B");
  // An unmappable character becomes a question mark written in ASCII mode.
  std::string q = jp->FromUnicode(u"\u65E5\U0001F600\u65E5");
  // The emoji takes two UTF-16 units but yields one question mark. ESC ( B has to come before it,
  // because in two-byte mode 3F would be read as half of a kanji; the text after the mark must
  // still decode as kanji.
  EXPECT_NE(q.find("\x1B(B?"), std::string::npos) << q;
  EXPECT_EQ(jp->ToUnicode(q), u"\u65E5?\u65E5");
}

TEST(CharsetConverters, FromUnicodeReplacesMissingCharacters) {
  TAbstractXLAT *w1252 = GetXlatByName("windows-1252");
  ASSERT_NE(dynamic_cast<TWindowsXLAT *>(w1252), nullptr);
  // The expected replacement is computed, not written out, because this converter follows the code
  // page function, whereas the iconv based one below writes "?".
  EXPECT_EQ(w1252->FromUnicode(u"a\u0410b"), "a" + UnicodeToCodePage(u"\u0410", 1252) + "b");
  TAbstractXLAT *latin1 = GetXlatByName("iso-8859-1");
  ASSERT_NE(dynamic_cast<TIconvXLAT *>(latin1), nullptr);
  EXPECT_EQ(latin1->FromUnicode(u"a\u0410b"), "a?b");
  // A surrogate pair is one character and costs one question mark, not two.
  EXPECT_EQ(latin1->FromUnicode(u"a\U0001F600b"), "a?b");
  EXPECT_EQ(latin1->FromUnicode(u"a\xD800"), "a?");  // a lone surrogate
  EXPECT_FALSE(latin1->CanEncode(u"a\u0410", 2));
  // The second argument limits how many units are looked at: with 2 the Cyrillic letter at index 2
  // is not reached, while one line above it lies within the limit.
  EXPECT_TRUE(latin1->CanEncode(u"a\u00E9\u0410", 2));
  EXPECT_TRUE(latin1->CanEncode(u"a\u00E9", 0));  // the whole text
  EXPECT_FALSE(w1252->CanEncode(u"a\u0410", 2));
  EXPECT_TRUE(w1252->CanEncode(u"a\u20AC", 2));
  EXPECT_FALSE(w1252->CanEncode(u"a", -1));
}

TEST(CharsetConverters, ConvertAndRevertKeepBadBytes) {
  TAbstractXLAT *latin3 = GetXlatByName("iso-8859-3");
  ASSERT_NE(dynamic_cast<TIconvXLAT *>(latin3), nullptr);
  // A5 is invalid in ISO-8859-3 and is copied; E7 becomes windows-1254 E7.
  EXPECT_EQ(latin3->ConvertString("a\xA5\xE7"), "a\xA5\xE7");
  // KOI8-R box drawing (80) has no windows-1251 form: the byte is copied.
  TAbstractXLAT *koi = GetXlatByName("koi8-r");
  // C1 is the small Cyrillic letter a in KOI8-R and E0 is the same letter in windows-1251;
  // RevertString goes the opposite way.
  EXPECT_EQ(koi->ConvertString("\x80\xC1"), "\x80\xE0");
  EXPECT_EQ(koi->RevertString("\xE0\xE1"), "\xC1\xC2");
  // A charset without a Windows charset of its own converts to the ANSI
  // code page of its script.
  TAbstractXLAT *eucjp = GetXlatByName("euc-jp");
  // A4 A2 is a hiragana letter in EUC-JP, and 82 A0 is the same letter in code page 932.
  EXPECT_EQ(eucjp->ConvertString("\xA4\xA2"), "\x82\xA0");
}

TEST(CharsetConverters, MemoryStreamEncoding) {
  TMemoryStream m;
  m.Write("\xE0\xE1", 2);  // windows-1251
  GetXlatByName("koi8-r")->EncodeMStream(m);
  EXPECT_EQ(m.DataString(), "\xC1\xC2");
  // The stream is left positioned at the end of the new content, 2 bytes here.
  EXPECT_EQ(m.GetPosition(), 2);

  TMemoryStream w;
  std::u16string text = u"\u00E9t\u00E9";
  // This stream holds UTF-16, 3 units in 6 bytes, where the one above held 8-bit text; encoding
  // shrinks it to 3 bytes.
  w.Write(text.data(), static_cast<std::int64_t>(text.size() * 2));
  GetXlatByName("windows-1252")->EncodeMStream(w);
  EXPECT_EQ(w.DataString(), "\xE9t\xE9");
}

TEST(CharsetConverters, UserTableAndAsciiTests) {
  TCSetDBRecord rec{"x-user", "", "", "", false, false, 1251, 1251, false, 204, 0};
  TUserXLAT user(rec);
  // The explicit length keeps the leading NUL, which a plain literal would end at. The initial
  // table turns that NUL into a space.
  EXPECT_EQ(user.ConvertString(std::string("\0a", 2)), " a");
  TXlatTable t = user.GetTable();
  t[0xE0] = 0xC0;
  user.SetTable(t);
  EXPECT_EQ(user.ConvertString("\xE0"), "\xC0");
  // SetTable changes the forward direction only, so C0 still reverts to itself until SyncTables
  // rebuilds the back table from the forward one.
  EXPECT_EQ(user.RevertString("\xC0"), "\xC0");
  user.SyncTables();
  EXPECT_EQ(user.RevertString("\xC0"), "\xE0");
  // The user table applies before the code page: E0 becomes C0, which is U+0410 in windows-1251.
  // FromUnicode takes the same two steps backwards.
  EXPECT_EQ(user.ToUnicode("\xE0"), u"\u0410");
  EXPECT_EQ(user.FromUnicode(u"\u0410"), "\xE0");
  // Starts as false so that the check shows that empty input sets the flag.
  bool errors = false;
  user.ToUnicodeEx("", errors);
  EXPECT_TRUE(errors);
  EXPECT_EQ(user.DisplayName(), u"x-user");

  TUsAsciiXLAT ascii(Row("us-ascii"));
  EXPECT_TRUE(ascii.CanEncode(u"abc", 3));
  EXPECT_FALSE(ascii.CanEncode(u"ab\u00E9", 3));
  EXPECT_TRUE(ascii.CanEncode(u"ab\u00E9", 2));
  // A length of 0 passes here although the text is not ASCII, unlike the iso-8859-1 converter
  // above, for which 0 means the whole text.
  EXPECT_TRUE(ascii.CanEncode(u"\u00E9", 0));
}

TEST(CharsetConverters, MissingTablesRaiseOnlyFromTheTests) {
  // No engine knows this name: the conversions answer with empty results, and only the CanEncode
  // and CanDecode questions throw.
  TCSetDBRecord rec{"x-no-such-table", "", "", "windows-1252", false, false, 0, 1252, false, 0, 0};
  TIconvXLAT x(rec);
  EXPECT_EQ(x.FromUnicode(u"abc"), "");
  EXPECT_EQ(x.ToUnicode("abc"), u"");
  EXPECT_EQ(x.ConvertString("abc"), "");
  EXPECT_THROW(x.CanEncode(u"abc", 3), EIConvError);
  try {
    x.CanDecode("abc", 3);
    FAIL();
  } catch (const EIConvError &e) {
    EXPECT_EQ(ExceptionMessage(e), u"Could not perform conversion from \"x-no-such-table\" into \"UTF-16LE\"");
  }
}

TEST(CharsetConverters, DisplayNames) {
  EXPECT_EQ(GetXlatByName("koi8-r")->DisplayName(), u"Cyrillic (KOI8-R)");
  EXPECT_EQ(GetXlatByName("CP949")->DisplayName(), u"Korean (CP949)");
  // The hook is global, so it is saved and put back at the end; otherwise later tests would see
  // the translated name. A failed EXPECT does not leave the function, so the restore still runs.
  auto saved = InterfaceServices().GetNamedUIString;
  InterfaceServices().GetNamedUIString = [](const std::u16string &name) {
    return name == u"CSet_koi8r" ? std::u16string(u"Kyrillisch") : std::u16string();
  };
  EXPECT_EQ(GetXlatByName("koi8-r")->DisplayName(), u"Kyrillisch");
  InterfaceServices().GetNamedUIString = saved;
}

TEST(CharsetConverters, ThreadsConvertAtOnce) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, and each thread writes only its own element,
  // so the counters need no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      const char *names[] = {"koi8-r", "iso-2022-jp", "shift_jis", "windows-1251"};
      // Looked up inside the thread, so the registry is asked from several threads at once as well
      // as the converters.
      TAbstractXLAT *x = GetXlatByName(names[t]);
      std::u16string text = t == 0 || t == 3 ? u"\u041F\u0440\u0438\u0432\u0435\u0442" : u"\u65E5\u672C\u8A9E";
      for (int i = 0; i < 2000; ++i)
        if (x->ToUnicode(x->FromUnicode(text)) != text) ++failures[static_cast<std::size_t>(t)];
    });
  // All threads must have ended before failures is read.
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}
