/*
 * Checks path splitting and joining, name rules, folder and file operations, path macros,
 * temporary files and the choice of the working directory against expected values. Tests that
 * touch the disk build on a fixture that gives each of them its own folder, while the pure text
 * tests need none. Most tests walk a table of inputs and results in one loop, and pass the input
 * along so that a failure names its row. Environment variables, the folder cache and the file
 * fault hook belong to the whole process, so tests that change them generally put them back before
 * they end.
 */
#include "foundation/files_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"
#include "tests/support/temp_dir.h"

namespace {

std::string U8(const std::u16string &s) { return Utf16ToUtf8(s); }
std::u16string U16(const std::string &s) { return Utf8ToUtf16(s); }
// Bytes of a literal that may hold zero bytes.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  // N counts the closing zero of the literal, so N - 1 drops just that one. Building the string
  // from a plain pointer would stop at the first zero byte inside the data.
  return std::string(s, N - 1);
}

// A fresh folder under the temporary directory, removed at the end.
class TempFolderTest : public ::testing::Test {
protected:
  // fDir ends in a slash, so the helpers below can append a bare name or a relative path such as
  // "sub/a".
  void SetUp() override { fDir = fTemp.Path() + "/"; }
  std::u16string Path(const std::string &name) const { return U16(fDir + name); }
  // The stream is a temporary that is closed at the end of the statement, so the data can be read
  // back by the next call. An existing file is cut to nothing first, which lets tests write the
  // same name again.
  void Write(const std::string &name, const std::string &data) const {
    std::ofstream(fDir + name, std::ios::binary) << data;
  }
  // A missing file gives an empty string, the same as an empty file, so existence has to be
  // checked in another way.
  std::string Read(const std::string &name) const {
    std::ifstream in(fDir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TTempDir fTemp{"paths"};
  std::string fDir;
};

// The folder part keeps its last separator and the extension keeps its dot, so dir + name + ext
// gives the path back. Both slash kinds separate folders, and a dot in a folder name such as
// "dir.x" does not start an extension.
TEST(PathNames, SplittingAndExtensions) {
  struct {
    const char16_t *path, *dir, *name, *ext;
  } splits[] = {
      {u"/a/b/report.txt", u"/a/b/", u"report", u".txt"},
      {u"C:\\dir.x\\file", u"C:\\dir.x\\", u"file", u""},
      {u"mixed\\dir/arch.tar.gz", u"mixed\\dir/", u"arch.tar", u".gz"},
      {u"noext", u"", u"noext", u""},
  };
  for (const auto &c : splits) {
    std::u16string dir, name, ext;
    SplitFileNameW(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << U8(c.path);
    EXPECT_EQ(name, c.name) << U8(c.path);
    EXPECT_EQ(ext, c.ext) << U8(c.path);
  }
  EXPECT_EQ(SetFileExtension(u"a.b\\c", u"txt"), u"a.txt");  // the last dot of the whole text
  EXPECT_EQ(SetFileExtension(u"x.doc", u""), u"x");
  EXPECT_EQ(SetFileExtension(u"x", u".eml"), u"x.eml");
  EXPECT_EQ(ExtractFileStemW(u"/m/arch.tar.gz"), u"arch.tar");
  // The position counts from 1. In "/m.d/a.eml" the dot is the seventh character, giving 7;
  // "/m/.hidden" has ten characters and no extension, giving 11, one past the end.
  std::size_t pos = 0;
  EXPECT_EQ(SplitExtensionW(u"/m/.hidden", pos), u"/m/.hidden");
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(SplitExtensionW(u"/m.d/a.eml", pos), u"/m.d/a");
  EXPECT_EQ(pos, 7u);
  // The extension comes back in capitals with its dot, the same form as the entries given to
  // FileExtInList, so "x.eml" is found under ".EML".
  EXPECT_EQ(GetFileExtUpper(u"pic.Jpeg"), u".JPEG");
  EXPECT_TRUE(FileExtInList(u"x.eml", {u".MSG", u".EML"}));
  // The two flags widen the set separately: ".BMP" is refused with only the first flag and
  // accepted with only the second, ".HTM" is accepted with the first, and ".PNG" needs neither.
  EXPECT_TRUE(IsPictureFileExt(u".PNG", false, false));
  EXPECT_FALSE(IsPictureFileExt(u".BMP", true, false));
  EXPECT_TRUE(IsPictureFileExt(u".BMP", false, true));
  EXPECT_TRUE(IsPictureFileExt(u".HTM", true, false));
}

// NormalizeDirSlash turns a trailing run of either slash into one forward slash and leaves inner
// separators as they are, so "C:\Dir\\\" keeps its first backslash. Trailing blanks go too, but a
// text of blanks alone comes back unchanged.
TEST(PathNames, JoiningAndInserting) {
  // InsertIntoFileName puts the text before the dot with 0 and after it with 1; a name without a
  // dot gets one, so "d.e/a" becomes "d.e/a.x". InsertBeforeExtension goes in front of a whole run
  // of dots, so "a..log" becomes "a_2..log". FilterIndexToExt counts pairs from 0 and takes the
  // first mask of the pair, and "*.*" yields no extension.
  struct {
    std::u16string got, expected;
  } cases[] = {
      {AppendPathW(u"/a", u"b"), u"/a/b"},
      {AppendPathW(u"/a/", u"/b"), u"/a/b"},
      {AppendPathW(u"", u"b"), u"b"},
      {AddBackslash(u"/a"), u"/a/"},
      {AddBackslash(u""), u""},
      {RemoveBackslash(u"/a/"), u"/a"},
      {NormalizeDirSlash(u"/Dir///"), u"/Dir/"},
      {NormalizeDirSlash(u"C:\\Dir\\\\\\"), u"C:\\Dir/"},
      {NormalizeDirSlash(u"/Dir  "), u"/Dir/"},
      {NormalizeDirSlash(u"   "), u"   "},
      {CombinePath(u"/a", u"  \\/b/c"), u"/a/b/c"},
      {NumberedFileName(u"/out", u"letter.eml", 3), u"/out/letter(3).eml"},
      {NumberedFileName(u"/out", u"README", 2), u"/out/README(2)"},
      {InsertBeforeExtension(u"IMAP.log", u"_2"), u"IMAP_2.log"},
      {InsertBeforeExtension(u"IMAPlog", u"_2"), u"IMAPlog_2"},
      {InsertBeforeExtension(u"a..log", u"_2"), u"a_2..log"},
      {InsertBeforeExtension(u"dir.v2/log", u"_2"), u"dir.v2/log_2"},
      {InsertIntoFileName(u"a.txt", u"x", 0), u"ax.txt"},
      {InsertIntoFileName(u"a.txt", u"x", 1), u"a.xtxt"},
      {InsertIntoFileName(u"d.e/a", u"x", 0), u"d.e/a.x"},
      {ExtractFileDriveW(u"C:\\x"), u"C:"},
      {ExtractFileDriveW(u"\\\\srv\\share\\x"), u"\\\\srv\\share"},
      {ExtractFileDriveW(u"/home/x"), u""},
      {ExtractRootPathW(u"/home/x/y"), u"/"},
      {ExtractRootPathW(u"//srv/share/x"), u"//srv/share/"},
      {FilterIndexToExt(u"Mail|*.eml;*.msg|Text|*.txt|", 0), u"eml"},
      {FilterIndexToExt(u"Mail|*.eml;*.msg|Text|*.txt|", 1), u"txt"},
      {FilterIndexToExt(u"All|*.*|Text|*.txt", 1), u""},  // the last pair is not closed
      {FilterIndexToExt(u"All|*.*|", 0), u""},
      {FilterIndexToExt(u"Log|ex_log.txt|", 0), u"txt"},
      {ExpandFileNameW(u"/a/./b/../c\\d/"), u"/a/c/d/"},
      {ExpandFileNameW(u"/../.."), u"/"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << U8(c.expected);
  // A relative name is resolved against the current folder of the process, so the expected value
  // is built at run time and cannot sit in the table.
  EXPECT_EQ(ExpandFileNameW(u"rel"), AddBackslash(ReadCurrentDir()) + u"rel");

  // The stem keeps the dot but has no extension after it, ready for one to be appended. This
  // expectation ties the test to a binary called foundation_tests.
  std::u16string stem = GetExePathStem();
  EXPECT_THAT(U8(stem), ::testing::EndsWith("/foundation_tests."));
  setenv("PELLAM_PATHS_TEST", "/x", 1);
  // Only a name between two percent signs that is set in the environment is replaced; an unknown
  // name and a lone percent sign stay as written.
  EXPECT_EQ(ExpandEnvStrings(u"%PELLAM_PATHS_TEST%/a %NO_SUCH_VAR_X% 100%"), u"/x/a %NO_SUCH_VAR_X% 100%");
}

// Without flags the mask must cover the whole text and letter case is ignored, also outside ASCII,
// as "Ä*" shows. In "*ab*b" the second b needs a character of its own: "ab" has used its b already
// and fails, while "abxb" has one left and matches.
TEST(PathMasks, WildcardTable) {
  struct {
    const char16_t *text, *mask;
    unsigned flags;
    bool match;
  } cases[] = {
      {u"Report.TXT", u"*.txt", 0, true},
      {u"Report.TXT", u"*.tx", 0, false},
      {u"Report.TXT", u"rep*", 0, true},
      {u"Report.TXT", u"*port*", 0, true},
      {u"Report.TXT", u"*.txt", MASK_CASE_SENSITIVE, false},
      {u"xxabcxx", u"abc", MASK_ANYWHERE, true},
      {u"xxabcxx", u"abc", 0, false},
      {u"ab", u"*ab*b", 0, false},
      {u"abxb", u"*ab*b", 0, true},
      {u"a1c", u"a?c", 0, true},
      {u"ac", u"a?c", 0, false},
      {u"", u"*", 0, true},
      {u"", u"?", 0, false},
      {u"x", u"", 0, false},
      {u"äbc", u"Ä*", 0, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchesMaskExW(c.text, c.mask, c.flags), c.match) << U8(c.text) << " ~ " << U8(c.mask);
  EXPECT_TRUE(MatchesMaskW(u"A.EML", u"a.eml"));
}

// Mode 0 is the strictest and refuses a dot at the start or the end. Mode 1 lets ".hidden" through
// but still refuses "." and "..". Separators, a colon, a tab and the empty name are refused even
// in mode 2.
TEST(PathFileNames, ValidityAndSafeNames) {
  struct {
    const char16_t *name;
    int mode;
    bool valid;
  } names[] = {
      {u"mail.eml", 0, true}, {u".hidden", 0, false}, {u"end.", 0, false}, {u".hidden", 1, true},
      {u"..", 1, false},      {u".", 1, false},       {u"a/b", 2, false},  {u"a\\b", 2, false},
      {u"", 2, false},        {u"a:b", 2, false},     {u"tab\t", 2, false}, {u"ok name", 2, true},
  };
  for (const auto &c : names) EXPECT_EQ(IsValidFileName(c.name, c.mode), c.valid) << U8(c.name) << c.mode;

  // Both functions first drop the folders, after either slash. MakeSafeFileName must always give a
  // name that can be used: "dir/" becomes "FILE.DAT", device names get a "#" in front, and a final
  // dot is replaced. ExtractSafeFileName may answer an empty text, leaves device names alone and
  // strips surrounding quotes instead of replacing them.
  struct {
    const char16_t *in, *safe, *extracted;
  } safe[] = {
      {u"../../etc/passwd", u"passwd", u"passwd"},
      {u"a\\b\\CON.txt", u"#CON.txt", u"CON.txt"},
      {u"..", u"._", u"._"},
      {u"dir/", u"FILE.DAT", u""},
      {u"what?.", u"what__", u"what_."},
      {u"\"quoted\"", u"_quoted_", u"quoted"},
      {u"lpt1", u"#lpt1", u"lpt1"},
  };
  for (const auto &c : safe) {
    EXPECT_EQ(MakeSafeFileName(c.in), c.safe) << U8(c.in);
    EXPECT_EQ(ExtractSafeFileName(c.in), c.extracted) << U8(c.in);
  }
  // The text is changed in place, each bad character by one replacement, so its length stays the
  // same.
  std::u16string s = u"a*b|c";
  EXPECT_TRUE(ReplaceBadFileNameChars(s, u'-'));
  EXPECT_EQ(s, u"a-b-c");
  // An extension does not free a device name, and letter case and the folder do not matter. Com10
  // passes because the reserved names have a single digit, so a mere prefix test would be wrong
  // here.
  EXPECT_FALSE(IsValidNewFileName(u"nul.txt", 0));
  EXPECT_FALSE(IsUsableFileName(u"/any/where/Com3.log"));
  EXPECT_TRUE(IsUsableFileName(u"/any/where/Com10.log"));
}

TEST_F(TempFolderTest, UsableNamesDoNotOpenPipesOrDevices) {
  // With nobody at the writing end, a plain open for reading would wait without end. Code that
  // opens the pipe would therefore hang this test rather than fail an expectation.
  ASSERT_EQ(mkfifo((fDir + "pipe").c_str(), 0600), 0);
  Write("plain.txt", "x");
  EXPECT_FALSE(IsUsableFileName(Path("pipe")));  // returns at once: no open on the pipe
  EXPECT_TRUE(IsReservedFileName(Path("pipe")));
  EXPECT_FALSE(IsUsableFileName(u"/dev/null"));
  EXPECT_TRUE(IsUsableFileName(Path("plain.txt")));
  EXPECT_TRUE(IsUsableFileName(Path("missing.txt")));
  EXPECT_TRUE(IsUsableFileName(U16(fDir)));

  // Reading the pipe does not block either: it has no size, so no content.
  std::string data;
  int error = -1;
  EXPECT_EQ(ReadFileToStrA(Path("pipe"), data, error), 1);
  EXPECT_EQ(data, "");
}

TEST_F(TempFolderTest, FolderStatesAndCreation) {
  Write("file", "x");
  ASSERT_EQ(mkdir((fDir + "sub").c_str(), 0700), 0);
  struct {
    std::u16string path;
    // 1 is an existing folder; 0 is a missing one whose parent exists, so it could be created in
    // one step; -1 is everything else: an empty path, a file, or a parent that is missing or is a
    // file.
    int state;
  } states[] = {
      {u"", -1},
      {Path("sub"), 1},
      {Path("sub/"), 1},
      {Path("file"), -1},
      {Path("missing"), 0},
      {Path("missing/deeper"), -1},
      {Path("file/below"), -1},
      {u"/", 1},
  };
  for (const auto &c : states) EXPECT_EQ(CheckDirectory(c.path), c.state) << U8(c.path);
  EXPECT_EQ(ExistingDirOrEmpty(Path("sub")), Path("sub"));
  EXPECT_EQ(ExistingDirOrEmpty(Path("file")), u"");
  // The search climbs until a folder exists: "sub/a/b/c" ends at "sub", without a closing slash,
  // and a path with nothing real in it ends at the root.
  EXPECT_EQ(NearestExistingDir(Path("sub/a/b/c")), Path("sub"));
  EXPECT_EQ(NearestExistingDir(u"/no-such-folder-pellam/x"), u"/");

  EXPECT_TRUE(ForceDirectoriesLogged(Path("new/a/b/")));
  EXPECT_EQ(CheckDirectory(Path("new/a/b")), 1);
  // The mode is checked on "new/a", a folder made on the way, because restricting only the last
  // one would leave its parents open to others.
  struct stat st {};
  ASSERT_EQ(stat((fDir + "new/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ForceDirectoriesLogged(Path("sub/")));
  // A file in the way makes the call fail, as the last part of the path and as a parent alike,
  // while a folder that is already there counts as success.
  EXPECT_FALSE(ForceDirectoriesLogged(Path("file")));
  EXPECT_FALSE(ForceDirectoriesLogged(Path("file/below")));
  EXPECT_EQ(CheckDirectory(Path("file/below")), -1);

  std::uint64_t total = 0, free = 0;
  EXPECT_TRUE(GetDiskSpace(U16(fDir), total, free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // A failed query clears the total, so the numbers of the successful call above cannot be
  // mistaken for an answer.
  EXPECT_FALSE(GetDiskSpace(Path("missing/x"), total, free));
  EXPECT_EQ(total, 0u);
}

TEST_F(TempFolderTest, PathMacrosExpandAndCollapse) {
  TSavedEnv savedConfig("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", (fDir + "config").c_str(), 1);
  ASSERT_EQ(mkdir((fDir + "config").c_str(), 0700), 0);
  // The cache has to be cleared after the variable is set, so that the folders are worked out from
  // the new value. The second reset at the end keeps later tests from getting paths inside this
  // test's folder.
  ResetFolderCache();
  const std::u16string wdir = GetDefaultMailDir();
  const std::u16string prog = U16(GetProgramDir());
  ASSERT_THAT(U8(wdir), ::testing::EndsWith("/MAIL/"));
  EXPECT_EQ(GetAppDataDir(), Path("config/"));
  std::vector<std::u16string> values = GetPathMacroValues();
  // The order of the values is part of the contract: the working directory is at 0 and the
  // application data folder at 2, and callers may index them.
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[0], wdir);
  EXPECT_EQ(values[2], Path("config/"));

  // Each macro value already ends in a slash, so the separator after the macro is absorbed, and
  // backslashes in the rest become slashes. Only a bare name gets the working directory in front;
  // "sub/file.txt" has a folder part and stays relative.
  struct {
    std::u16string stored, expanded;
  } expand[] = {
      {u"file.txt", wdir + u"file.txt"},
      {u"%WDIR%\\a", wdir + u"a"},
      {u"%WDIR%/sub\\x.ini", wdir + u"sub/x.ini"},
      {u"%PROGRAMDIR%\\lang\\en.lng", prog + u"lang/en.lng"},
      {u"%APPDATA%\\pellam", Path("config/pellam")},
      {u"/etc/pellam.conf", u"/etc/pellam.conf"},  // absolute: no working directory in front
      {u"sub/file.txt", u"sub/file.txt"},
      {u"%WDIR%", wdir + u"%WDIR%"},  // no separator after the macro: a bare name
      {u"%UNKNOWN%\\x", u"%UNKNOWN%/x"},
      {u"", u""},
  };
  for (const auto &c : expand) EXPECT_EQ(ExpandPathMacros(c.stored), c.expanded) << U8(c.stored);

  // Only ASCII letters are raised, by 32 as from "a" (97) to "A" (65), which leaves a path of the
  // same length that differs in case alone.
  std::u16string upperWdir;
  for (char16_t ch : wdir) upperWdir.push_back(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
  struct {
    std::u16string path, collapsed;
  } collapse[] = {
      {wdir + u"Accounts/a.ini", u"%WDIR%/Accounts/a.ini"},  // before %PROGRAMDIR%, which also holds it
      {prog + u"lang/en.lng", u"%PROGRAMDIR%/lang/en.lng"},
      {Path("config/x"), u"%APPDATA%/x"},
      {upperWdir + u"x", upperWdir + u"x"},  // other letter case is another folder here
      {u"/elsewhere/x", u"/elsewhere/x"},
  };
  for (const auto &c : collapse) {
    EXPECT_EQ(CollapsePathMacros(c.path), c.collapsed) << U8(c.path);
    // Collapsing and then expanding must give the very same path, or a stored path would point
    // elsewhere after it is loaded again. This also holds for the rows that no macro fits.
    EXPECT_EQ(ExpandPathMacros(CollapsePathMacros(c.path)), c.path) << U8(c.path);
  }
  ResetFolderCache();
}

TEST_F(TempFolderTest, NumberedAndRotatingBackupNames) {
  Write("x1000.plk", "taken");
  // The trailing digits are counted up and keep their width, so 009 becomes 010 and 0 becomes 1;
  // 999 grows to 1000. A name without digits starts at 001, and a missing extension becomes
  // ".plk". Numbers already in use are skipped: x999 leads to x1000, which is taken, and so to
  // x1001.
  struct {
    std::string path, next;
  } cases[] = {
      {"x999.plk", "x1001.plk"},  // x1000.plk exists
      {"Backup.plk", "Backup001.plk"},
      {"Backup009.plk", "Backup010.plk"},
      {"Backup", "Backup001.plk"},
      {"y999.plk", "y1000.plk"},
      {"n0.zip", "n1.zip"},
  };
  for (const auto &c : cases) EXPECT_EQ(NextNumberedBackupName(Path(c.path)), Path(c.next)) << c.path;

  Write("data.cdb", "one");
  // The rename moves the file away, so the next Write makes a new "data.cdb". The second round
  // finds "data.bak" in use and goes on to "data.bk1".
  EXPECT_EQ(RenameToBackupName(Path("data.cdb")), Path("data.bak"));
  Write("data.cdb", "two");
  EXPECT_EQ(RenameToBackupName(Path("data.cdb")), Path("data.bk1"));
  EXPECT_EQ(Read("data.bak"), "one");  // never replaced
  EXPECT_EQ(Read("data.bk1"), "two");
  EXPECT_EQ(RenameToBackupName(Path("gone.cdb")), u"");  // an error other than "exists" stops the series

  Write("a", "A");
  Write("b", "B");
  // Without the replace flag an existing target makes the move fail and both files stay as they
  // were, which is why the same move can be repeated with the flag.
  EXPECT_FALSE(MoveFileExDyn(Path("a"), Path("b"), 0));
  EXPECT_EQ(Read("b"), "B");
  EXPECT_TRUE(MoveFileExDyn(Path("a"), Path("b"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("b"), "A");
  EXPECT_TRUE(RenameFileTo(Path("b"), Path("c")));
  EXPECT_TRUE(IsExistingFile(Path("c")));
  EXPECT_FALSE(IsExistingFile(Path("b")));
}

TEST_F(TempFolderTest, TemporaryFilesArePrivateAndUnpredictable) {
  std::u16string temp = GetTempDir();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), u'/');
  struct stat st {};
  // lstat looks at the entry itself, so a link standing in for the folder would fail the directory
  // check. The closing slash has to go first, because with it the system would follow the link.
  ASSERT_EQ(lstat(U8(RemoveBackslash(temp)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // The call creates the file as well as naming it, which reserves the name; whoever asked for it
  // has to delete it again.
  std::u16string a = MakeTempFileName(), b = MakeTempFileName();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.compare(0, temp.size(), temp), 0);
  EXPECT_TRUE(IsExistingFile(a));
  EXPECT_TRUE(DeleteTempFile(a));
  EXPECT_FALSE(IsExistingFile(a));
  EXPECT_TRUE(DeleteTempFile(b));

  std::u16string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(CheckDirectory(dir), 1);
  EXPECT_TRUE(DirRemove(dir));

  // Files outside the temporary folder are left alone, also when reached through "..".
  Write("keep", "x");
  EXPECT_FALSE(DeleteTempFile(Path("keep")));
  std::u16string sneaky = temp;
  // One "../" is needed for each folder in the path: "/tmp/p/" has three slashes, so two steps
  // lead to the root. The path of "keep" then follows without its leading slash, since the text
  // already ends in one. A check that only compares the beginning of the path would let this
  // through.
  for (std::size_t i = 0, n = std::count(temp.begin(), temp.end(), u'/') - 1; i < n; ++i) sneaky += u"../";
  EXPECT_FALSE(DeleteTempFile(sneaky + Path("keep").substr(1)));
  EXPECT_TRUE(IsExistingFile(Path("keep")));

  // The folder must exist already: a missing one is not created and the answer is an empty name.
  std::u16string inDir = MakeTempFileNameIn(U16(fDir));
  EXPECT_EQ(inDir.compare(0, fDir.size(), U16(fDir)), 0);
  EXPECT_EQ(MakeTempFileNameIn(Path("missing")), u"");
}

TEST_F(TempFolderTest, TemporaryFolderFollowsTmpdirAndRefusesOpenFolders) {
  const char *old = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv gave. Afterwards the
  // pointer only tells whether the variable was set at all, so that an unset one is not restored
  // as an empty one.
  const std::string saved = old ? old : "";
  const std::string usual = fDir + "pellam-" + std::to_string(geteuid());
  setenv("TMPDIR", fDir.c_str(), 1);
  EXPECT_EQ(GetTempDir(), U16(usual + "/"));
  EXPECT_EQ(GetPrivateTempDir(), usual + "/");

  // Opened up to others: neither the platform folder nor the cached one serves any longer.
  ASSERT_EQ(chmod(usual.c_str(), 0755), 0);
  // The two functions differ once the usual folder is unfit: GetPrivateTempDir answers an empty
  // text, while GetTempDir makes another folder whose name starts with the usual one and a hyphen.
  // The extra character in the comparison below covers that hyphen.
  EXPECT_EQ(GetPrivateTempDir(), "");
  std::u16string fresh = GetTempDir();
  EXPECT_EQ(fresh.compare(0, usual.size() + 1, U16(usual + "-")), 0);
  EXPECT_TRUE(IsPrivateFolder(U8(RemoveBackslash(fresh))));

  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  // With the variable put back, the answer must leave this test's folder, which shows that a
  // cached folder is not kept across a change of TMPDIR.
  EXPECT_NE(GetTempDir().compare(0, fDir.size(), U16(fDir)), 0);
}

// A byte order mark picks the order of the UTF-16 units and is not part of the text. Without one
// the bytes are read as UTF-8 if they are valid, and through the single-byte code page if not.
TEST_F(TempFolderTest, ReadingWholeFiles) {
  struct {
    // Some literals are cut in two because a hex escape takes in every hex digit that follows:
    // without the cut, the letters a and b would become part of the number before them.
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xFF\xFE", u""},
      {B("\xFF\xFE" "a\0\xAC\x20" "b"), u"a\u20AC"},  // odd byte count: the last byte is dropped
      {B("\xFE\xFF\0a\x20\xAC"), u"a\u20AC"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"caf\xE9 \x80", u"caf\u00E9 \u20AC"},  // the ANSI code page
      {"\xE9", u"\u00E9"},                      // a single byte is widened
      {"", u""},
  };
  // The files are called t0, t1 and so on by their row, and checks further down rely on it: t1
  // holds 2 + 2 + 2 + 1 = 7 bytes. Rows added in front would shift these names.
  int i = 0;
  for (const auto &c : cases) {
    std::string name = "t" + std::to_string(i++);
    Write(name, c.bytes);
    // The outputs start with wrong values, so the test also shows that the text is replaced rather
    // than appended to, and that the error is set to 0 on success.
    std::u16string text = u"junk";
    int error = -1;
    EXPECT_EQ(ReadTextFileW(Path(name), text, error), 1) << name;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text, c.text) << name;
  }
  std::string data = "junk";
  int error = 0;
  EXPECT_EQ(ReadFileToStrA(Path("missing"), data, error), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(data, "");

  EXPECT_EQ(GetFileSize64(Path("t1")), 7);
  EXPECT_EQ(GetFileSize64(Path("missing")), -1);
  EXPECT_EQ(GetFileSize64OrZero(Path("missing")), 0);
  std::int64_t written = 0;
  EXPECT_EQ(FindFileSizeAndTime(Path("T1"), written), 7);  // found ignoring case
  EXPECT_GT(written, 116444736000000000LL);
  // A file that is not found also resets the time to 0, so the value of the earlier call does not
  // linger.
  EXPECT_EQ(FindFileSizeAndTime(Path("none"), written), -1);
  EXPECT_EQ(written, 0);
  // The answer has the spelling found on disk. When nothing matches, GetExactFileName gives its
  // argument back, while FindExactFileName gives an empty text, so only the second tells whether
  // the file is there.
  EXPECT_EQ(GetExactFileName(Path("T3")), Path("t3"));
  EXPECT_EQ(GetExactFileName(Path("zz")), Path("zz"));
  EXPECT_EQ(FindExactFileName(Path("zz")), u"");
}

TEST_F(TempFolderTest, RewritesTruncationAndAttributes) {
  Write("box", "old contents");
  int error = 0;
  ASSERT_TRUE(WriteFileAtomically(Path("box"), "new", error));
  EXPECT_EQ(Read("box"), "new");
  std::size_t entries = 0;
  // Each entry adds one, so a leftover of any name would raise the count above the single file
  // "box".
  for (auto &e : std::filesystem::directory_iterator(fDir)) entries += !e.path().empty();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  EXPECT_FALSE(WriteFileAtomically(Path("missing/box"), "x", error));
  EXPECT_NE(error, 0);

  int fd = open((fDir + "box").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The position is set to 2 so that a resize which moves it is noticed. It must stay at 2 even
  // when the file is cut to 1 byte and the position lies past the end.
  ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
  EXPECT_TRUE(TruncateFileAt(fd, error, 10));  // beyond the end: the file grows
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
  EXPECT_EQ(GetFileSize64(Path("box")), 10);
  EXPECT_TRUE(TruncateFileAt(fd, error, 1));
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
  EXPECT_EQ(Read("box"), "n");
  close(fd);
  EXPECT_FALSE(TruncateFileAt(-1, error, 0));
  EXPECT_EQ(error, EBADF);

  EXPECT_EQ(GetFileAttributesW(Path("box")), FILE_ATTRIBUTE_NORMAL);
  // Both calls answer the attributes after the change, not before it. The normal attribute stands
  // for none of the others, so it disappears when read-only is set and returns when that is
  // cleared.
  EXPECT_EQ(ChangeFileAttributes(Path("box"), FILE_ATTRIBUTE_READONLY, true), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(SetFileAttributesChanged(Path("box"), FILE_ATTRIBUTE_READONLY, false), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ChangeFileAttributes(Path("none"), FILE_ATTRIBUTE_READONLY, true), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(U16(fDir)), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(FileDelete(Path("box")));
  EXPECT_FALSE(FileDelete(Path("box")));
}

// The durability calls answer what happened: a folder sync of a folder
// that exists or not, and one or a whole-file write that a fault makes fail
// (then the old file is kept, or, when only the folder sync failed, the new
// one is in place and the call still answers false).
TEST_F(TempFolderTest, FolderSyncsAndWholeFileWritesAnswerTheirFaults) {
  ASSERT_TRUE(std::filesystem::create_directory(fDir + "sub"));
  Write("box", "old");
  struct TCase {
    const char *Name;
    TFileFault Kind;  // the call that fails
    int Errno;        // 0: none fails
    bool Synced;      // SyncFolder of the folder
    bool Written;     // WriteFileAtomically of "box"
    const char *Box;  // the file afterwards
    TFileSync Sync = TFileSync::ToDisk;
  };
  // In the disk-full row only the write is made to fail, so the separate folder sync still
  // succeeds and "box" keeps its old contents. When the folder sync fails, the new file is already
  // in place, and the call still reports the error.
  const TCase Cases[] = {
      {"no fault", TFileFault::FolderSync, 0, true, true, "new"},
      {"the folder sync fails", TFileFault::FolderSync, EIO, false, false, "new"},
      {"the disk is full", TFileFault::Write, ENOSPC, true, false, "old"},
      {"a write for the system only has no folder sync to fail", TFileFault::FolderSync, EIO, false, true, "new",
       TFileSync::ToSystem},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Every round starts from "old" again; otherwise the "new" of an earlier row could pass for a
    // finished write.
    Write("box", "old");
    std::vector<std::string> Asked;
    // The hook notes each path it is asked about and returns the error to simulate, with 0 letting
    // the real call go on. It refers to variables of this round, so it has to be taken out before
    // the round ends.
    SetFileFaultHook([&](TFileFault K, const std::u16string &P) {
      Asked.push_back(U8(P));
      return K == C.Kind ? C.Errno : 0;
    });
    errno = 0;
    const bool Synced = SyncFolder(U16(fDir + "sub"));
    // errno is saved at once because the expectations that follow may make system calls of their
    // own. It was cleared before the call since a success need not reset it.
    const int SyncErrno = errno;
    EXPECT_EQ(Synced, C.Synced);
    EXPECT_EQ(SyncErrno, C.Synced ? 0 : C.Errno);
    int Error = 0;
    EXPECT_EQ(WriteFileAtomically(Path("box"), "new", Error, C.Sync), C.Written);
    EXPECT_EQ(Error, C.Written ? 0 : C.Errno);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(Read("box"), C.Box);
    // The seam hears the folder and the file by their names.
    EXPECT_THAT(Asked, ::testing::Contains(fDir + "sub"));
    EXPECT_THAT(Asked, ::testing::Contains(fDir + "box"));
  }
  const bool Missing = SyncFolder(Path("no-such-folder"));
  const int MissingErrno = errno;
  EXPECT_FALSE(Missing);
  EXPECT_EQ(MissingErrno, ENOENT);
  EXPECT_TRUE(SyncFolderOf(Path("box")));
  EXPECT_TRUE(SyncFolder(u""));  // the working folder
}

// The owning descriptor closes what it holds once, when it goes, is closed,
// or is given another one; Release hands it over unclosed.
TEST_F(TempFolderTest, AFileDescriptorIsClosedOnceByItsOwner) {
  Write("f", "x");
  // F_GETFD fails for a number that is not open and changes nothing for one that is.
  const auto IsOpen = [](int Fd) { return fcntl(Fd, F_GETFD) != -1; };
  int First = -1, Second = -1;
  {
    TFileDescriptor D(open((fDir + "f").c_str(), O_RDONLY));
    First = D.Get();
    ASSERT_TRUE(D.Valid());
    TFileDescriptor Moved(std::move(D));
    // The source is left holding nothing, so its destructor cannot close a number that now belongs
    // to Moved.
    EXPECT_FALSE(D.Valid());
    EXPECT_EQ(Moved.Get(), First);
    // The new file is opened while First is still open, so it gets a different number. Were First
    // closed beforehand, the system would hand out the lowest free number, perhaps First again,
    // and the check below would mean nothing.
    Moved = TFileDescriptor(open((fDir + "f").c_str(), O_RDONLY));
    Second = Moved.Get();
    EXPECT_FALSE(IsOpen(First)) << "the one it held before is closed";
    EXPECT_TRUE(IsOpen(Second));
  }
  EXPECT_FALSE(IsOpen(Second));
  TFileDescriptor D(open((fDir + "f").c_str(), O_RDONLY));
  // After Release the caller owns the number, so the test closes it by hand.
  const int Kept = D.Release();
  EXPECT_FALSE(D.Valid());
  EXPECT_TRUE(IsOpen(Kept));
  close(Kept);
  TFileDescriptor Closed(open((fDir + "f").c_str(), O_RDONLY));
  EXPECT_TRUE(Closed.Close());
  EXPECT_TRUE(Closed.Close()) << "nothing left to close";
}

TEST_F(TempFolderTest, ListsOfExistingFiles) {
  Write("a", "1");
  Write("b", "2");
  const std::u16string a = Path("a"), b = Path("b"), m = Path("m");
  // A text without a line break is one name and is not trimmed, while the lines of a longer list
  // lose their blanks and an empty line in the middle is skipped. With all false the last line
  // decides in these rows: m then b passes, a then m fails.
  struct {
    std::u16string text;
    bool all, result;
  } cases[] = {
      {u"", true, false},
      {a, true, true},
      {u" " + a, false, false},  // a single name is taken as it stands
      {a + u"\r\n  " + b + u"  ", true, true},
      {a + u"\r\n\r\n" + b, true, true},
      {m + u"\n" + b, true, false},
      {m + u"\n" + b, false, true},
      {a + u"\n" + m, false, false},
      {a + u"\n" + b + u"\r\n", true, false},  // a final line break leaves an empty last line
  };
  for (const auto &c : cases) EXPECT_EQ(IsListOfExistingFiles(c.text, c.all), c.result) << U8(c.text) << c.all;
}

// The match must end at a separator, or "/ab" would count as lying in "/a". A closing slash on the
// root makes no difference, and an empty root holds nothing.
TEST(FilesPaths, PathInsideAFolderIsStrictlyBelowIt) {
  struct {
    const char *path, *root;
    bool inside;
  } cases[] = {
      {"/a/b", "/a", true}, {"/a/b/c", "/a/", true}, {"/a", "/a", false}, {"/ab", "/a", false},
      {"/a/b", "/", true},  {"/", "/", false},        {"/a/b", "", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsPathInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
  // Links and ".." are resolved before the comparison.
  EXPECT_EQ(CanonicalPath(u"/tmp/../tmp/."), CanonicalPath(u"/tmp"));
  // A path that cannot be resolved gives an empty text, which as a root in IsPathInside would
  // contain nothing.
  EXPECT_EQ(CanonicalPath(u"/no/such/pellam/path"), "");
}

}  // namespace

TEST(WorkingDirectory, ChoiceFollowsSwitchSettingLayoutAndXdgFolders) {
  // The rows follow the order of choice for the working directory: the switch, then the setting,
  // then MAIL/ beside the program, then the data folder of the user. The switch and the setting
  // move the working directory only; the settings folder depends on the layout and the
  // configuration folder, and falls back to the program's folder when there is no home.
  struct Case {
    const char *What;
    std::u16string Switch, Setting;
    bool Portable;
    std::u16string DataHome, ConfigHome, Home;
    std::u16string WorkDir, SettingsDir;
  };
  const Case kCases[] = {
      {"an installed program", u"", u"", false, u"", u"", u"/home/jo", u"/home/jo/.local/share/pellam/",
       u"/home/jo/.config/pellam/"},
      {"XDG folders", u"", u"", false, u"/x/data", u"/x/conf/", u"/home/jo", u"/x/data/pellam/", u"/x/conf/pellam/"},
      {"relative XDG folders count as unset", u"", u"", false, u"data", u"conf", u"/home/jo",
       u"/home/jo/.local/share/pellam/", u"/home/jo/.config/pellam/"},
      {"MAIL/ beside the program", u"", u"", true, u"/x/data", u"/x/conf", u"/home/jo", u"/opt/p/MAIL/", u"/opt/p/"},
      {"the setting wins over the layout", u"", u"/srv/mail", true, u"", u"", u"/home/jo", u"/srv/mail/", u"/opt/p/"},
      {"a relative setting lies in the settings folder", u"", u"box/../mail", false, u"", u"", u"/home/jo",
       u"/home/jo/.config/pellam/mail/", u"/home/jo/.config/pellam/"},
      {"the switch wins over the setting", u"/w/", u"/srv/mail", true, u"", u"", u"/home/jo", u"/w/", u"/opt/p/"},
      {"a relative switch lies in the current folder", u"here", u"", false, u"", u"", u"/home/jo", u"/cwd/here/",
       u"/home/jo/.config/pellam/"},
      {"no home at all", u"", u"", false, u"", u"", u"", u"/opt/p/MAIL/", u"/opt/p/"},
  };
  for (const Case &c : kCases) {
    // Everything the choice depends on is passed in, so the rows need neither real folders nor
    // changes to the environment.
    TWorkDirSources s;
    s.Switch = c.Switch;
    s.CurrentDir = u"/cwd";
    s.ProgramDir = u"/opt/p/";
    s.PortableLayout = c.Portable;
    s.DataHome = c.DataHome;
    s.ConfigHome = c.ConfigHome;
    s.Home = c.Home;
    std::u16string askedIn;
    const std::u16string setting = c.Setting;
    // The callback records the folder it is asked about, so the test can check where the setting
    // was looked for as well as what came of it.
    s.ReadSetting = [&askedIn, setting](const std::u16string &Dir) {
      askedIn = Dir;
      return setting;
    };
    const TWorkDirChoice choice = ChooseWorkDir(s);
    EXPECT_EQ(Utf16ToUtf8(choice.WorkDir), Utf16ToUtf8(c.WorkDir)) << c.What;
    EXPECT_EQ(Utf16ToUtf8(choice.SettingsDir), Utf16ToUtf8(c.SettingsDir)) << c.What;
    // The setting is read where the settings file lives.
    if (c.Switch.empty()) { EXPECT_EQ(Utf16ToUtf8(askedIn), Utf16ToUtf8(c.SettingsDir)) << c.What; }
  }
}

// PELLAM_TEST set or unset for the life of a test, then as it was.
class TTestMark {
public:
  // The old value is copied before the variable changes, and fHad keeps an unset variable apart
  // from an empty one. Since the destructor restores it, this also works when a failed ASSERT
  // leaves the test early.
  explicit TTestMark(bool Set) : fHad(std::getenv("PELLAM_TEST") != nullptr) {
    if (fHad) fValue = std::getenv("PELLAM_TEST");
    if (Set) setenv("PELLAM_TEST", "1", 1);
    else unsetenv("PELLAM_TEST");
  }
  ~TTestMark() {
    if (fHad) setenv("PELLAM_TEST", fValue.c_str(), 1);
    else unsetenv("PELLAM_TEST");
  }

private:
  bool fHad;
  std::string fValue;
};

TEST(WorkingDirectory, UndecidedProcessesKeepThePortableLayoutOfTheBinary) {
  TTestMark plain(false);
  EXPECT_EQ(GetDefaultMailDir(), Utf8ToUtf16(GetProgramDir()) + u"MAIL/");
  EXPECT_EQ(GetSettingsDir(), Utf8ToUtf16(GetProgramDir()));
}

// Test processes run side by side: each that decides nothing keeps its mail
// folder and settings in a private temporary folder, not beside its binary.
TEST(WorkingDirectory, UndecidedTestProcessesHaveAPrivateFolderOfTheirOwn) {
  TTestMark test(true);
  const std::string settings = Utf16ToUtf8(GetSettingsDir());
  EXPECT_EQ(Utf16ToUtf8(GetDefaultMailDir()), settings + "MAIL/");
  EXPECT_NE(settings, GetProgramDir());
  ASSERT_EQ(settings.back(), '/');
  // The path ends in a slash, so parent_path removes only that: "/t/x/" becomes "/t/x". Without
  // this step filename() would be empty, and the parent used further down would be the folder
  // itself.
  const std::filesystem::path folder = std::filesystem::path(settings).parent_path();
  EXPECT_EQ(folder.filename().string().rfind("pellam-test-", 0), 0u) << settings;
  struct stat st {};
  ASSERT_EQ(stat(settings.c_str(), &st), 0) << settings;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask covers all rights of the group and of others, and none of them may be set.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_TRUE(std::filesystem::is_directory(settings + "MAIL"));
  // The program's temporary folder is in it too while $TMPDIR is the folder
  // the process started with (in which the private folder was made).
  const char *old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", folder.parent_path().c_str(), 1);
  EXPECT_EQ(GetPrivateTempDir(), settings + "pellam-" + std::to_string(geteuid()) + "/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// The folder goes, with what is in it, when the process that made it ends; a
// forked child that ends leaves its parent's folder in place.
TEST(WorkingDirectory, TheTestProcessFolderGoesWithTheProcessThatMadeIt) {
  TTestMark test(true);
  // In this style the child runs the program anew instead of going on from a copy of this process,
  // so it makes its own folder and does not inherit one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string childs;
  // The child shares no memory with the test, so it reports its folder on the error stream and the
  // matcher picks it up there. It puts a file and nested folders inside, so removing an empty
  // folder would not be enough, and it leaves through std::exit, which runs the exit handlers.
  EXPECT_EXIT(
      {
        const std::string made = Utf16ToUtf8(GetSettingsDir());
        std::ofstream(made + "global.ini") << "[Settings]\n";
        std::filesystem::create_directories(made + "MAIL/inbox");
        std::fprintf(stderr, "made %s\n", made.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Truly([&childs](const std::string &Err) {
        const std::size_t at = Err.find("made ");
        // The path lies between "made " and the line end. For "made /t/x/" the line break is at
        // 10, so 10 - 0 - 5 = 5 characters are taken from position 5.
        if (at != std::string::npos) childs = Err.substr(at + 5, Err.find('\n', at) - at - 5);
        return at != std::string::npos;
      }));
  // An empty path does not exist either, so without this check the next one would pass although no
  // folder had been reported.
  ASSERT_FALSE(childs.empty());
  EXPECT_FALSE(std::filesystem::exists(childs)) << childs;

  // The folder is made before the fork, so the child inherits the knowledge of it and could remove
  // it by mistake.
  const std::string own = Utf16ToUtf8(GetSettingsDir());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the exit handler does, without the static destructors: the child
    // of a process with threads may find their locks held by threads it has not.
    (void)GetSettingsDir();
    RemoveTestProcessDir();
    std::_Exit(0);
  }
  int status = 0;
  // Waiting first makes sure the child has ended, and so has tried the removal, before the folder
  // is looked for.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(std::filesystem::is_directory(own)) << own;
}

// Only the last dot of the name itself counts: the dot in "dir.d" belongs to a folder, and the one
// that starts ".profile" does not begin an extension. A path that ends in a slash has no name and
// gives an empty text.
TEST(FilePaths, ExtractFileNameNoExtDropsFolderAndLastExtension) {
  struct TCase {
    std::u16string Path, Name;
  };
  const TCase cases[] = {
      {u"/home/ann/notes.txt", u"notes"},       {u"C:\\Mail\\archive.tar.gz", u"archive.tar"},
      {u"readme", u"readme"},                   {u"/home/ann/.profile", u".profile"},
      {u"dir.d/file", u"file"},                 {u"/home/ann/", u""},
  };
  // Copying the units one by one into a narrow string is enough for the message because the paths
  // in this table are plain ASCII.
  for (const TCase &c : cases) EXPECT_EQ(ExtractFileNameNoExt(c.Path), c.Name) << std::string(c.Path.begin(), c.Path.end());
}
