// INI files in memory and on disk, plain and through the store cipher, and
// the settings store's value conventions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Gives each test a fresh folder and a store key before its body runs; both go in TearDown, so no
// test sees files or a key left by another.
class IniFiles : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = MakeTempDir();
    ASSERT_FALSE(fDir.empty());
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    std::filesystem::remove_all(Utf16ToUtf8(fDir));
  }
  std::u16string File(const char16_t *Name) { return AppendPathW(fDir, Name); }
  // Binary mode here and in Raw keeps CR, LF and 0x1A bytes as given, which the tests on line ends
  // and exact file text depend on.
  void Put(const std::u16string &Path, const std::string &Data) {
    std::ofstream out(Utf16ToUtf8(Path), std::ios::binary);
    out << Data;
  }
  std::string Raw(const std::u16string &Path) {
    std::ifstream in(Utf16ToUtf8(Path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string fDir;
};

}  // namespace

TEST_F(IniFiles, ReadsLinesSectionsAndTrimming) {
  // Mixes CRLF, lone LF and lone CR as line ends. Blanks around a whole line go, but the blank
  // before "=" stays in the key, so "   key = spaced   " is stored under "key ". A ";" starts no
  // comment: that line is an ordinary key.
  Put(File(u"a.ini"),
      "orphan=1\r\n[ Sec ]\r\n   key = spaced   \r\n  x=1  \n\x1A\r\n;comment=kept\rnoeq\r\n\r\n[Empty]\r\n[Other]\nk=\n");
  TBigIniFile ini(File(u"a.ini"), false);
  EXPECT_FALSE(ini.HasChanged());
  EXPECT_EQ(ini.ReadStringA("sec", "x", "d"), "1");
  EXPECT_EQ(ini.ReadStringA("Sec", " x ", "d"), "1");   // the key is trimmed
  EXPECT_EQ(ini.ReadStringA("Sec", "key", "d"), "d");   // "key " before "=" is not "key"
  EXPECT_EQ(ini.ReadStringA("Sec", ";comment", "d"), "kept");
  EXPECT_EQ(ini.ReadStringA("Other", "k", "d"), "");
  EXPECT_EQ(ini.ReadStringA("Missing", "k", "d"), "d");
  EXPECT_EQ(ini.ReadStringA("", "orphan", "d"), "d");  // lines before the first section are dropped
  TAnsiStringList keys;
  ini.ReadSection("SEC", keys);
  // The four are "key ", "x", ";comment" and the empty name of "noeq"; the line holding just 0x1A
  // and the blank line before [Empty] leave no entry.
  ASSERT_EQ(keys.Count(), 4);
  EXPECT_EQ(keys.Get(0), "key ");
  EXPECT_EQ(keys.Get(3), "");  // the line without "="
  EXPECT_EQ(ini.AllSectionsText(), "Sec\r\nEmpty\r\nOther\r\n");
  EXPECT_EQ(ini.SectionItemsText("other"), "k=\r\n");
}

// Keys and sections are found by the collation, case aside: plain ASCII
// names of other letters or lengths never match, while names beyond ASCII
// (ANSI code page bytes) still match in the other case.
TEST_F(IniFiles, NamesMatchInAnyCaseAndOnlyTheirOwnKey) {
  // The bytes C4 and E4 are one letter in two cases, as are C9 and E9. Width stands twice, with 1
  // and 7, so a first match can be told from a later one.
  Put(File(u"n.ini"),
      "[Main]\r\nWidth=1\r\nwidth2=2\r\nHeight=3\r\nw-idth=4\r\n\xC4rger=5\r\nnoequals\r\nWIDTH=7\r\nlast=8\r\n"
      "[\xC9t\xE9]\r\nk=6\r\n");
  TBigIniFile ini(File(u"n.ini"), false);
  struct TCase {
    const char *Section, *Key, *Value;
  };
  const TCase cases[] = {
      {"Main", "width", "1"},      {"MAIN", "WIDTH2", "2"},   {"main", "hEIGHT", "3"},
      {"Main", "W-IDTH", "4"},     {"Main", "widt", "-"},     {"Main", "width3", "-"},
      {"Main", "wjdth", "-"},      {"Main", "\xE4rger", "5"}, {"Main", "\xC4RGER", "5"},
      {"\xE9t\xE9", "K", "6"},     {"\xC9T\xC9", "k", "6"},   {"Mainx", "width", "-"},
      // The first of two lines with one key wins; a line without "=" has no key.
      {"Main", "WIDTH", "1"},      {"Main", "noequals", "-"}, {"Main", "LAST", "8"},
      {"Main", "\xC4rgerx", "-"}, {"Main", "\xC4rge", "-"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
    EXPECT_EQ(ini.ReadStringA(c.Section, c.Key, "-"), c.Value);
  }
}

TEST_F(IniFiles, FirstOfTwoSectionsWithOneNameWins) {
  // [a] repeats [A] in the other case. Its z=3 cannot be read, so the second section is dropped
  // whole and not merged into the first.
  Put(File(u"d.ini"), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nx=2\r\nz=3\r\n");
  {
    TBigIniFile ini(File(u"d.ini"), false);
    EXPECT_EQ(ini.ReadStringA("A", "x", ""), "1");
    EXPECT_EQ(ini.ReadStringA("A", "z", "none"), "none");
    ini.WriteString("B", "y", "5");
  }
  EXPECT_EQ(Raw(File(u"d.ini")), "[A]\r\nx=1\r\n\r\n[B]\r\ny=5\r\n\r\n");
}

TEST_F(IniFiles, EraseCallbackChoosesAndMergesOccurrences) {
  TSectionList list;
  list.AddSection("S");
  list.SectionItems(0)->Add("a=1");
  list.AddSection("t");
  list.AddSection("s");
  list.SectionItems(2)->Add("b=2");
  list.AddSection("S");
  list.SectionItems(3)->Add("c=3");
  int calls = 0;
  // Keeps the later one each time, moving the earlier lines into it.
  EXPECT_TRUE(list.EraseDuplicates([&](const std::string &, TAStringList &Sl1, TAStringList &Sl2) {
    ++calls;
    // Returning false erases Sl1, so its lines must be copied first. First call: a=1 joins b=2,
    // giving b=2, a=1. Second call: those two join c=3, giving c=3, b=2, a=1, the order checked
    // below.
    for (int i = 0; i < Sl1.Count(); ++i) Sl2.Add(Sl1.Get(i));
    return false;
  }));
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), "t");
  EXPECT_EQ(list.Get(1), "S");
  EXPECT_EQ(list.SectionItems(1)->Text(), "c=3\r\nb=2\r\na=1\r\n");
  // With no repeated names left there is nothing to choose between, so a null callback will do and
  // the answer is false.
  EXPECT_FALSE(list.EraseDuplicates(nullptr));
  EXPECT_EQ(list.IndexOf("s"), 1);
  EXPECT_EQ(list.IndexOf("T"), 0);
  EXPECT_EQ(list.IndexOf("u"), -1);
}

TEST_F(IniFiles, IntegersAndBooleans) {
  TBigIniFile ini(std::u16string(), false);
  struct {
    const char *text;
    std::int32_t expected;
  } cases[] = {{"0x1F", 31}, {"0X1f", 31}, {"$1F", 31}, {"-12", -12}, {"abc", 77}, {"", 77},
               {"1F", 77},   {"0x", 77},   {"4294967297", 1}, {"99999999999999999999", 77}, {" 5", 77}};
  // The default 77 marks a text that is no number. Hexadecimal needs 0x or $, so "1F" fails.
  // 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1, while the twenty nines exceed 64 bits and
  // give the default. The blank in " 5" is refused, as a value written in memory is not trimmed.
  for (const auto &c : cases) {
    ini.WriteString("N", "v", c.text);
    EXPECT_EQ(ini.ReadInteger("N", "v", 77), c.expected) << c.text;
  }
  ini.WriteString("N", "b", "2");
  EXPECT_TRUE(ini.ReadBool("N", "b", false));
  ini.WriteString("N", "b", "junk");
  EXPECT_TRUE(ini.ReadBool("N", "b", true));
  EXPECT_FALSE(ini.ReadBool("N", "b", false));
  ini.WriteBool("N", "b", true);
  ini.WriteInteger("N", "i", -5);
  // v still holds the last table text with its blank, and rewriting b changed its line in place,
  // ahead of the newer i.
  EXPECT_EQ(ini.SectionItemsText("N"), "v= 5\r\nb=1\r\ni=-5\r\n");
}

TEST_F(IniFiles, WritesChangeOnlyWhatDiffers) {
  Put(File(u"w.ini"), "[S]\r\nkey=v\r\n[T]\r\nt=1\r\n");
  {
    TBigIniFile ini(File(u"w.ini"), false);
    ini.WriteString("S", "key", "v");
    EXPECT_FALSE(ini.HasChanged());
  }
  EXPECT_EQ(Raw(File(u"w.ini")), "[S]\r\nkey=v\r\n[T]\r\nt=1\r\n");  // untouched
  {
    TBigIniFile ini(File(u"w.ini"), false);
    // The key takes the letters of the latest write, while the section header keeps its own: [S]
    // stays, key becomes KEY.
    ini.WriteString("s", "KEY", "v");  // same value, other letters
    EXPECT_TRUE(ini.HasChanged());
  }
  EXPECT_EQ(Raw(File(u"w.ini")), "[S]\r\nKEY=v\r\n\r\n[T]\r\nt=1\r\n\r\n");
  {
    TBigIniFile ini(File(u"w.ini"), false);
    // The emptied [T] is missing from the text below, since a section without lines is not written
    // out.
    ini.WriteString("T", "", "");  // empty key with a section empties it
    ini.WriteString("New", "n", "1");
  }
  EXPECT_EQ(Raw(File(u"w.ini")), "[S]\r\nKEY=v\r\n\r\n[New]\r\nn=1\r\n\r\n");
}

// A section erased and written again with the same lines marks the file
// changed, yet the flush leaves the file in place (the same inode); a changed
// value is on disk when the file is opened again.
TEST_F(IniFiles, AFlushOfTheSameTextLeavesTheFileAndAChangeReachesIt) {
  // A write that puts a new file in place changes the inode, so comparing inodes tells a skipped
  // write from a rewrite with equal text. 0 stands for a missing file.
  const auto inode = [&](const std::u16string &Path) {
    struct stat st {};
    return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    const std::u16string file = File(encrypted ? u"same.eni" : u"same.ini");
    {
      TBigIniFile ini(file, encrypted);
      ini.WriteString("S", "a", "1");
      ini.WriteString("S", "b", "2");
    }
    const auto before = inode(file);
    ASSERT_NE(before, 0u);
    {
      TBigIniFile ini(file, encrypted);
      ini.EraseSection("S");
      ini.WriteString("S", "a", "1");
      ini.WriteString("S", "b", "2");
      EXPECT_TRUE(ini.HasChanged());
      ini.FlushFile();
    }
    EXPECT_EQ(inode(file), before);
    {
      TBigIniFile ini(file, encrypted);
      ini.EraseSection("S");
      ini.WriteString("S", "a", "1");
      ini.WriteString("S", "b", "3");
    }
    EXPECT_NE(inode(file), before);
    TBigIniFile back(file, encrypted);
    EXPECT_EQ(back.ReadStringA("S", "b", ""), "3");
    EXPECT_EQ(back.ReadStringA("S", "a", ""), "1");
  }
}

TEST_F(IniFiles, StreamIniIsNeverWrittenAndReadAllListsSections) {
  TMemoryStream ms(std::string("[A]\r\nx=1\r\n[B]\r\n[C]\r\ny=2"));
  auto ini = TBigIniFile::CreateFromStream(&ms);
  EXPECT_EQ(ini->ReadStringA("C", "y", ""), "2");
  ini->WriteString("A", "x", "9");
  ini->FlushFile();
  // The flush settles the change without touching a file, yet the new x=9 stays readable in
  // memory.
  EXPECT_FALSE(ini->HasChanged());
  TAnsiStringList all;
  ini->ReadAll(all);
  EXPECT_EQ(all.Text(), "[A]\r\nx=9\r\n\r\n[C]\r\ny=2\r\n\r\n");
}

TEST_F(IniFiles, WideBackwardFormRoundTrips) {
  TBigIniFile ini(std::u16string(), false);
  const std::u16string text = u"Gr\u00FC\u00DFe \u043C\u0438\u0440";
  ini.WriteWideString_BackwardCompatible_Deprecated("S", "w", text);
  // The text is kept as escaped UTF-16 bytes: the plain letter G is 47 00, and its zero byte shows
  // up as a backslash and two zeros.
  EXPECT_NE(ini.ReadStringA("S", "w", "").find("\\00"), std::string::npos);
  EXPECT_EQ(ini.ReadWideString_BackwardCompatible_Deprecated("S", "w", u""), text);
  EXPECT_EQ(ini.ReadWideString_BackwardCompatible_Deprecated("S", "none", u"def"), u"def");
  ini.WriteStringU("S", "u", text);
  EXPECT_EQ(ini.ReadStringU("S", "u", u""), text);
  EXPECT_EQ(ini.ReadUTF8String("S", "none", text), text);
}

TEST_F(IniFiles, EncryptedFileGoesThroughTheCipher) {
  {
    TConfigStorageIni store(File(u"x.ENI"));
    store.WriteInteger(u"Number", 1234567);
  }
  const std::string raw = Raw(File(u"x.ENI"));
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.find("Number"), std::string::npos);
  {
    TConfigStorageIni store(File(u"x.ENI"));
    EXPECT_EQ(store.ReadInteger(u"Number", 0), 1234567);
  }
  ClearStoreKey();
  EXPECT_THROW(TConfigStorageIni store(File(u"x.ENI")), E_OTFE_Not_Initialized);
  // A plain INI can be read before the key exists.
  Put(File(u"plain.ini"), "[General]\r\nk=1\r\n");
  TConfigStorageIni plain(File(u"plain.ini"));
  EXPECT_EQ(plain.ReadInteger(u"k", 0), 1);
}

TEST_F(IniFiles, DamagedEncryptedFileReadsAsEmpty) {
  // The explicit length 33 keeps the zero byte and the 0x1A behind it; a plain literal would end
  // at the zero.
  Put(File(u"bad.ENI"), std::string("garbage that is no cipher text \0\x1A", 33));
  TConfigStorageIni store(File(u"bad.ENI"));
  EXPECT_EQ(store.ReadInteger(u"k", 9), 9);
}

TEST_F(IniFiles, FailedWriteRaisesFromFlushAndKeepsTheChanges) {
  const std::u16string path = File(u"nodir/f.ini");
  TBigIniFile ini(path, false);
  ini.WriteString("S", "k", "v");
  // The folder is missing, so the write fails. The change mark must survive that, or the second
  // flush would find nothing to write and the value would be lost.
  EXPECT_ANY_THROW(ini.FlushFile());
  EXPECT_TRUE(ini.HasChanged());
  ASSERT_TRUE(ForceDirectoriesLogged(File(u"nodir")));
  ini.FlushFile();
  EXPECT_EQ(Raw(path), "[S]\r\nk=v\r\n\r\n");
}

TEST_F(IniFiles, TextsAreWrittenWithTheirUtf8Twins) {
  const std::u16string text = u"Caf\u00E9 \u20AC \u4E16";
  {
    TConfigStorageIni store(File(u"t.ini"));
    store.SetSection(u"Texts");
    // U+4E16 has no place in a code page where E9 is é, so the plain line loses it and just the
    // UTF-8 twin can give the text back whole.
    store.WriteNonPathString(u"Name", text);
    store.WriteNonPathString(u"K\u00E9y", u"x");
  }
  const std::string raw = Raw(File(u"t.ini"));
  EXPECT_NE(raw.find("NameAbsUTF8=" + Utf16ToUtf8(text) + "\r\nName=" + UnicodeToCodePage(text, CP_ACP) + "\r\n"),
            std::string::npos);
  EXPECT_NE(raw.find("K yAbsUTF8=x\r\nK y=x\r\n"), std::string::npos);
  {
    TConfigStorageIni store(File(u"t.ini"));
    store.SetSection(u"Texts");
    EXPECT_EQ(store.ReadNonPathString(u"Name", u""), text);
    EXPECT_EQ(store.ReadNonPathString(u"Missing", u"\u4E16def"), u"\u4E16def");
  }
  // Without the twin the plain line (ANSI, or the old escaped UTF-16) is read.
  Put(File(u"t2.ini"), "[General]\r\nA=Caf\xE9\r\nW=" + EscapeSpecialA(std::string("h\0i\0", 4)) + "\r\n");
  TConfigStorageIni store(File(u"t2.ini"));
  EXPECT_EQ(store.ReadNonPathString(u"A", u""), u"Caf\u00E9");
  EXPECT_EQ(store.ReadNonPathString(u"W", u""), u"hi");
}

TEST_F(IniFiles, PathsAreWrittenInThreeForms) {
  const std::u16string mailDir = GetDefaultMailDir();
  const std::u16string path = mailDir + u"sub/file.txt";
  {
    TConfigStorageIni store(File(u"p.ini"));
    store.WritePathString(u"Last path", path);
  }
  const std::string raw = Raw(File(u"p.ini"));
  // %WDIR% stands for the mail folder without its last slash. The first two lines hold it in place
  // of the real folder; the third holds the full path.
  EXPECT_NE(raw.find("Last path UTF8=%WDIR%/sub/file.txt\r\nLast pathRelative=%WDIR%/sub/file.txt\r\nLast path=" +
                     Utf16ToUtf8(path) + "\r\n"),
            std::string::npos)
      << raw;
  TConfigStorageIni store(File(u"p.ini"));
  EXPECT_EQ(store.ReadPathString(u"Last path", u""), path);
  // A file from a moved folder: the macro forms win over the stale plain path.
  Put(File(u"m.ini"), "[General]\r\nP Relative=%WDIR%/a/b\r\nPRelative=%WDIR%/x/../y\r\nP=/old/place/y\r\n"
                      "Q=rel/../q\r\nE=\r\n");
  TConfigStorageIni moved(File(u"m.ini"));
  // PRelative wins over both the similar "P Relative" line and the stale P, and x/../y is folded
  // to y.
  EXPECT_EQ(moved.ReadPathString(u"P", u""), mailDir + u"y");
  EXPECT_EQ(moved.ReadPathString(u"Q", u""), ExpandFileNameW(u"q"));
  // A key that is present but empty gives the empty text, not the default. A default that is used
  // is tidied like a stored path, so /d/./e becomes /d/e.
  EXPECT_EQ(moved.ReadPathString(u"E", u"/d"), u"");
  EXPECT_EQ(moved.ReadPathString(u"None", u"/d/./e"), u"/d/e");
}

TEST_F(IniFiles, SectionsIntegersAndBinaryBlocks) {
  TConfigStorageIni store(File(u"s.ini"));
  EXPECT_EQ(store.Section(), "General");
  store.SetSection(u"Editor", u"Colors");
  EXPECT_EQ(store.Section(), "Editor__Colors");
  store.SetSection(u"Editor Colors", u"Editor\\Colors");
  EXPECT_EQ(store.Section(), "Editor Colors");
  store.SetSection(u"");
  EXPECT_EQ(store.Section(), "General");
  store.WriteInteger(u"n", 50);
  // The bounds are inclusive, and a value outside them gives the default: 50 against 0 to 49
  // answers 7, not 49.
  EXPECT_EQ(store.ReadIntegerC(u"n", 7, 0, 49), 7);
  EXPECT_EQ(store.ReadIntegerC(u"n", 7, 50, 50), 50);
  EXPECT_EQ(store.DefaultKeyName(), u"Default");

  const std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  store.WriteBinaryData(u"Blk", block, 8);
  std::uint8_t back[8] = {};
  EXPECT_TRUE(store.ReadBinaryDataFixedBlock(u"Blk", back, 8));
  EXPECT_EQ(std::memcmp(block, back, 8), 0);
  std::uint8_t seven[8];
  // The 0xEE filler shows whether a failed read touched the buffer; the loop below expects it
  // unchanged after a block of the wrong size, a missing key, bad base64 and a size of 0.
  std::memset(seven, 0xEE, 8);
  store.WriteBinaryData(u"Seven", block, 7);
  for (const char16_t *key : {u"Seven", u"Missing"}) EXPECT_FALSE(store.ReadBinaryDataFixedBlock(key, seven, 8));
  // These are the twelve characters for bytes 1 to 8 with the closing = replaced by !, so the
  // length is right and one character is not.
  store.WriteNonPathString(u"Bad", u"AQIDBAUGBwg!");  // not base64
  EXPECT_FALSE(store.ReadBinaryDataFixedBlock(u"Bad", seven, 8));
  EXPECT_FALSE(store.ReadBinaryDataFixedBlock(u"Blk", seven, 0));
  for (std::uint8_t b : seven) EXPECT_EQ(b, 0xEE);
  store.DeleteSection();
  EXPECT_EQ(store.ReadInteger(u"n", -1), -1);
}
