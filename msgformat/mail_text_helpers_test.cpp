#include "msgformat/mail_text_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

struct TempDir {
  TTempDir Temp{"mth"};
  fs::path Path = Temp.Path();
  std::u16string W() const { return Utf8ToUtf16(Path.string() + "/"); }
  void File(const std::string &Name, const std::string &Data = "x") const { std::ofstream(Path / Name) << Data; }
};

}  // namespace

TEST(MailTextHelpers, ByteSizesUseTheirMessagesAndNumberFormat) {
  EXPECT_EQ(U8(FormatByteSize(1023)), "1,023 bytes");
  EXPECT_EQ(U8(FormatByteSize(-5)), "-5 bytes");
  EXPECT_EQ(U8(FormatByteSize(1024)), "1 KB");
  EXPECT_EQ(U8(FormatByteSize(1048576)), "1.00 MB");
  EXPECT_EQ(U8(FormatByteSize(1073741824)), "1.00 GB");
  EXPECT_EQ(U8(FormatByteSize(5LL * 1073741824 / 2)), "2.50 GB");
}

TEST(MailTextHelpers, MaskListsTestTheFirstItemEvenWhenEmpty) {
  EXPECT_TRUE(MatchesMaskList(u"report.TXT", u"*.doc; *.txt"));
  EXPECT_TRUE(MatchesMaskList(u"report.txt", u";*.txt"));
  EXPECT_FALSE(MatchesMaskList(u"report.txt", u";*.doc,,"));
  EXPECT_TRUE(MatchesMaskList(u"", u""));
  EXPECT_FALSE(MatchesMaskList(u"a", u""));
}

TEST(MailTextHelpers, CtimeDateOfMailboxSeparators) {
  TSystemTime t;
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 9;
  t.wMinute = 7;
  t.wSecond = 3;
  TFileTime ft;
  ASSERT_TRUE(SystemTimeToFileTime(t, ft));
  EXPECT_EQ(DateTimeToCtimeStr(FileTimeToDateTime(ft)), " Tue Mar  5 09:07:03 2024");
}

TEST(MailTextHelpers, NameAndAddress) {
  EXPECT_EQ(U8(FormatNameAddr(u"", u"a@b")), "a@b");
  EXPECT_EQ(U8(FormatNameAddr(u"a@b", u"a@b")), "a@b");
  EXPECT_EQ(U8(FormatNameAddr(u"John Doe", u"jd@h")), "John Doe <jd@h>");
  EXPECT_EQ(U8(FormatNameAddr(u"Doe, John", u"jd@h")), "\"Doe, John\" <jd@h>");
  EXPECT_EQ(U8(QuotePhraseIfNeeded(u"say \"hi\".\\")), "\"say \\\"hi\\\".\\\\\"");
  EXPECT_EQ(U8(QuotePhraseIfNeeded(u"tab\there")), "tab\there");
}

TEST(MailTextHelpers, NumberedFilesAndFolders) {
  TempDir d;
  EXPECT_EQ(NextFileNumberInDir(d.W(), u"*.eml"), 1);
  EXPECT_TRUE(IsDirectoryEmpty(d.W()));
  fs::create_directory(d.Path / ".hidden");
  EXPECT_TRUE(IsDirectoryEmpty(d.W()));
  for (const char *n : {"7.eml", "12.eml", "12a.eml", "99999999999.eml", "40.txt"}) d.File(n);
  EXPECT_EQ(NextFileNumberInDir(d.W(), u"*.eml"), 13);
  EXPECT_FALSE(IsDirectoryEmpty(d.W()));
  EXPECT_EQ(NextFileNumberInDir(u"/nonexistent-folder/", u"*"), 1);
  EXPECT_TRUE(IsDirectoryEmpty(u"/nonexistent-folder/"));
}

TEST(MailTextHelpers, MoveDirectoryTreeMovesFilesAndKeepsFolders) {
  TempDir d;
  fs::create_directories(d.Path / "src" / "sub");
  d.File("src/a.txt", "A");
  d.File("src/b.txt", "B");
  fs::create_directories(d.Path / "dst");
  d.File("dst/b.txt", "old");
  const std::u16string src = d.W() + u"src/", dst = d.W() + u"dst/";
  MoveDirectoryTree(src, dst, true);
  EXPECT_TRUE(fs::exists(d.Path / "src/a.txt"));
  EXPECT_TRUE(fs::exists(d.Path / "dst/a.txt"));

  fs::remove(d.Path / "dst/a.txt");
  MoveDirectoryTree(src, dst, false);
  EXPECT_TRUE(fs::exists(d.Path / "dst/a.txt"));
  EXPECT_FALSE(fs::exists(d.Path / "src/a.txt"));
  // An existing file of the same name is never replaced; the source stays.
  std::ifstream in(d.Path / "dst/b.txt");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "old");
  EXPECT_TRUE(fs::exists(d.Path / "src/b.txt"));
  EXPECT_TRUE(fs::exists(d.Path / "src/sub"));  // not empty: the folder stays

  fs::remove(d.Path / "src/b.txt");
  fs::remove(d.Path / "src/sub");
  MoveDirectoryTree(src, dst, false);
  EXPECT_FALSE(fs::exists(d.Path / "src"));
}

TEST(MailTextHelpers, SplitFirstLastName) {
  struct Case {
    std::u16string name;
    const char *first, *last;
  } cases[] = {
      {u"Smith, John", "John", "Smith"},
      {u"John Smith, Jr.", "John", "Smith"},
      {u"Madonna", "Madonna", "Madonna"},
      {u"jdoe@example.com", "Jdoe", "Jdoe"},
      {u"john.smith@example.com", "john", "smith"},
      {u"@example.com", "", ""},
      {u"\"John Q. Public\"", "John", "Public"},
      {u"Smith, John Paul", "John", "Smith"},
      {u"Smith,,", "Smith", "Smith"},
      {u"", "", ""},
  };
  for (const auto &c : cases) {
    std::u16string f, l;
    SplitFirstLastName(c.name, f, l);
    EXPECT_EQ(U8(f), c.first) << U8(c.name);
    EXPECT_EQ(U8(l), c.last) << U8(c.name);
  }
}

TEST(MailTextHelpers, InitialsStopAtTen) {
  EXPECT_EQ(U8(GetInitials(u"Jean-Luc Picard")), "JLP");
  EXPECT_EQ(U8(GetInitials(u"a b c d e f g h i j k l")), "abcdefghij");
  EXPECT_EQ(GetInitialsA("\xC3\x89mile Zola"), "\xC3\x89Z");
  EXPECT_EQ(U8(GetInitials(u"  (x)  ")), "x");
  EXPECT_EQ(U8(RemoveCRs(u"a\r\nb\rc")), "a\nbc");
}

TEST(MailTextHelpers, FoldAnsiTextAtBlanks) {
  EXPECT_EQ(FoldAnsiText("short", 80), "short");
  EXPECT_EQ(FoldAnsiText("aaa bbb ccc", 5), "aaa\r\n bbb\r\n ccc");
  EXPECT_EQ(FoldAnsiText("References: <a@b> <c@d>", 12), "References:\r\n <a@b> <c@d>");
  EXPECT_EQ(FoldAnsiText("References: <a@b> <c@d>", 9), "References:\r\n <a@b>\r\n <c@d>");
  EXPECT_EQ(FoldAnsiText("averyveryverylongword tail", 5), "averyveryverylongword\r\n tail");
  EXPECT_EQ(FoldAnsiText("   lead", 80), "lead");
  EXPECT_EQ(FoldAnsiText("", 10), "");
}

TEST(MailTextHelpers, ReplyPrefixes) {
  struct Strip {
    std::u16string in;
    const char *out;
  } strips[] = {
      {u"  Re: Re[3]: News", "News"}, {u"Ret: x", "Ret: x"},       {u"Re[2] : x", "x"},
      {u"Re: AW[2] : Re[]: Hello", "Hello"}, {u"Re: Re[x]: y", "Re[x]: y"}, {u"Re", "Re"},
      {u"AW: ", ""},
  };
  for (const auto &c : strips) EXPECT_EQ(U8(StripReplyPrefix(c.in)), c.out) << U8(c.in);

  struct Parse {
    std::u16string in;
    bool ok;
    int count, pos;
  } parses[] = {
      {u"Re: Hello", true, 1, 4},   {u"AW[2]: Re: x", true, 3, 11}, {u" Re: x", false, 0, 1},
      {u"Re[]: x", false, 0, 1},    {u"Re[2] x", false, 0, 1},     {u"Re[2]: Re: x", true, 3, 11},
      {u"Re", false, 0, 1},
  };
  for (const auto &c : parses) {
    int count = -9, pos = -9;
    EXPECT_EQ(ParseReplyPrefix(c.in, count, pos), c.ok) << U8(c.in);
    EXPECT_EQ(count, c.count) << U8(c.in);
    EXPECT_EQ(pos, c.pos) << U8(c.in);
  }
  EXPECT_EQ(U8(SubjectToFileName(u"Re: Minutes: 3/4", u"eml")), "Minutes  3 4.eml");
  EXPECT_EQ(U8(SubjectToFileName(u"Re: notes  ", u"")), "notes");
}

TEST(MailTextHelpers, MergeTextLinesKeepsLinesOfA) {
  TStringList a, b, out;
  a.Add(u"x");
  a.Add(u"y");
  b.Add(u"x");
  b.Add(u"z");
  MergeTextLines(a, b, out);
  ASSERT_EQ(out.GetCount(), 3);
  EXPECT_EQ(U8(out.Get(0)), "x");
  EXPECT_EQ(U8(out.Get(1)), "y");
  EXPECT_EQ(U8(out.Get(2)), "z");

  TStringList a2, b2, out2;
  for (auto s : {u"1", u"old", u"2", u"3", u"4"}) a2.Add(s);
  for (auto s : {u"new", u"1", u"2", u"3", u"4"}) b2.Add(s);
  MergeTextLines(a2, b2, out2);
  std::string joined;
  for (int i = 0; i < out2.GetCount(); ++i) joined += U8(out2.Get(i)) + ",";
  EXPECT_EQ(joined, "1,old,new,1,2,3,4,");
}

TEST(MailTextHelpers, DecodeTextByByteOrderMark) {
  struct Case {
    std::string bytes;
    int cp;
    std::u16string text;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0b\0", 6), 1200, u"ab"},
      {std::string("\xFE\xFF\0a\0b", 6), 1201, u"ab"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", 65001, u"caf\u00E9"},
      {"\xEF\xBB\xBF" "caf\xE9", 1252, u"\u00EF\u00BB\u00BF" "caf\u00E9"},
      {"plain \xE9", 1252, u"plain \u00E9"},
  };
  for (const auto &c : cases) {
    int cp = 0;
    EXPECT_EQ(U8(DecodeTextDetectBom(c.bytes, 1252, "", cp)), U8(c.text));
    EXPECT_EQ(cp, c.cp);
  }
  int cp = 0;
  EXPECT_EQ(U8(DecodeTextDetectBom("\xC1\xC2", 1252, "koi8-r", cp)), "\xD0\xB0\xD0\xB1");
  EXPECT_EQ(cp, 1251);  // the converter's Windows code page
  // A UTF-8 mark before bytes that are not UTF-8 falls through to the charset.
  EXPECT_EQ(DecodeTextDetectBom("\xEF\xBB\xBF\xC1", 1252, "koi8-r", cp).size(), 4u);

  struct MarkCase {
    std::string bytes, charset, found;
    bool ok;
    std::u16string text;
  } marks[] = {
      {std::string("\xFF\xFE" "a\0", 4), "", "unicode", true, u"a"},
      {std::string("\xFE\xFF\0a", 4), "", "unicodeFFFE", true, u"a"},
      {"\xEF\xBB\xBF" "a", "", "utf-8", true, u"a"},
      {"\xE9t\xE9", "", "", false, u"\u00E9t\u00E9"},
      {"\xC1\xC2", "KOI8-R", "koi8-r", true, u"\u0430\u0431"},
      {"\xFF", "utf-8", "utf-8", false, u"\uFFFD"},
  };
  for (const auto &c : marks) {
    std::string found = "?";
    std::u16string text;
    EXPECT_EQ(DecodeTextDetectBomCharset(c.bytes, c.charset, found, text), c.ok) << c.bytes;
    EXPECT_EQ(found, c.found) << c.bytes;
    if (c.ok || c.charset.empty()) {
      EXPECT_EQ(U8(text), U8(c.text)) << c.bytes;
    }
  }
  EXPECT_EQ(UnicodeToCharset(u"\u0430\u0431", 20866), "\xC1\xC2");
  EXPECT_EQ(UnicodeToCharset(u"caf\u00E9", 1252), "caf\xE9");
  std::u16string gb = DecodeTextDetectBom("\x84\x31\x95\x33" "A", 1252, "", cp);
  EXPECT_EQ(cp, 54936);
  EXPECT_EQ(U8(gb), "\xEF\xBB\xBF" "A");  // the mark stays in this case
}

TEST(MailTextHelpers, MaskListsAndTextFiles) {
  TempDir d;
  EXPECT_EQ(ExpandFileMaskList(u"  "), nullptr);
  auto one = ExpandFileMaskList(d.W() + u"missing.txt");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->GetCount(), 1);
  EXPECT_EQ(ExpandFileMaskList(d.W() + u"*.txt"), nullptr);

  d.File("a.txt", "A\tb\nc");
  d.File(".hidden.txt", "H");
  d.File("b.txt", std::string("B\0", 2));
  struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d.Path / "a.txt").c_str(), times, 0), 0);
  auto all = ExpandFileMaskList(d.W() + u"*.txt");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->GetCount(), 2);
  auto newest = ExpandFileMaskList(u">" + d.W() + u"*.txt");
  ASSERT_NE(newest, nullptr);
  ASSERT_EQ(newest->GetCount(), 1);
  EXPECT_EQ(U8(newest->Get(0)), U8(d.W() + u"a.txt"));

  EXPECT_EQ(U8(LoadTextFileDecoded(d.W() + u"a.txt", 1252, "")), "A       b\r\nc");
  EXPECT_EQ(U8(LoadTextFilesForMacro(u">" + d.W() + u"*.txt", 1252, u"")), "A       b\r\nc");
  EXPECT_EQ(U8(LoadTextFilesForMacro(d.W() + u"a.txt", 1252, u"hint")), "");
  EXPECT_NE(U8(LoadTextFileDecoded(d.W() + u"none.txt", 1252, "")).find("none.txt"), std::string::npos);

  int fd = OpenExistingForWrite(d.W() + u"a.txt", 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  EXPECT_EQ(OpenExistingForWrite(d.W() + u"new.txt", 0), -1);
  EXPECT_FALSE(fs::exists(d.Path / "new.txt"));
}

TEST(MailTextHelpers, NormalizeTemplateText) {
  std::u16string out;
  EXPECT_FALSE(NormalizeTemplateText(u"a\tb\r\nc", out));  // tabs alone change nothing
  ASSERT_TRUE(NormalizeTemplateText(std::u16string(u"ab\tc\nx\n\r\ty\0z", 12), out));
  EXPECT_EQ(U8(out), "ab      c\r\nx\r\n        y z");
  ASSERT_TRUE(NormalizeTemplateText(u"a\rb", out));
  EXPECT_EQ(U8(out), "a\r\nb");
}

TEST(MailTextHelpers, StoredPasswordsRoundTripAndRefuseDamage) {
  for (std::u16string p : {std::u16string(u"x"), std::u16string(u"s\u00E9cret \u20AC"), std::u16string(250, u'a')}) {
    std::string s = ScramblePassword(p, true);
    EXPECT_EQ(s.find(U8(p)), std::string::npos);
    EXPECT_EQ(UnscramblePassword(s, true), p);
  }
  EXPECT_EQ(ScramblePassword(u"", true), "");
  EXPECT_THROW(ScramblePassword(std::u16string(251, u'a'), true), Exception);
  std::string long251 = ScramblePassword(std::u16string(251, u'a'), false);
  EXPECT_EQ(UnscramblePassword(long251, true), u"");
  EXPECT_EQ(UnscramblePassword(long251, false), std::u16string(251, u'a'));
  // Not a stored form: positive header, too few bytes, garbage.
  for (const char *bad : {"AAAAAA==", "/f///w==", "!!!!", "", "QUJD"}) EXPECT_EQ(UnscramblePassword(bad, false), u"") << bad;
}
