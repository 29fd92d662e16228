/*
 * Runs GetCookie on files written to a temporary directory, which TDirProcessor gives as the base
 * of relative names. As lines are drawn at random, the tests compare with a set of allowed lines
 * and repeat the draw. They cover the small, UTF-16 and large file paths, references between
 * files, missing files and restricted mode.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "templates/template_processor.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }
std::u16string W(const std::string &S) { return CodePageToUnicode(S, CP_UTF8); }

class TDirProcessor : public TTemplateProcessor {
public:
  TDirProcessor(std::string ADir, TTemplateTrust ATrust = ttOwn) : TTemplateProcessor(ATrust), Dir(std::move(ADir)) {}
  std::u16string GetDefaultFileDir() override { return W(Dir); }
  std::string Dir;
};

TEST(TemplateCookie, ReadsALineOfEachKindOfFile) {
  TTempDir dir("cookie");
  std::string utf16 = "\xFF\xFE";
  // A zero byte after each ASCII character makes UTF-16 with the low byte first, as the mark FF FE
  // announces.
  for (char c : std::string("first\r\n\r\nsecond\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  test_files::WriteFile(dir / "utf16.txt", utf16);
  test_files::WriteFile(dir / "small.txt", "one\r\n\r\ntwo\n  \nthree");
  test_files::WriteFile(dir / "ref.txt", "#small.txt");
  test_files::WriteFile(dir / "literal.txt", "##hash line");
  // Byte E9 alone is not valid UTF-8; the expected result needs it decoded through a single-byte
  // code page.
  test_files::WriteFile(dir / "latin1.txt", "caf\xE9");
  struct TCase {
    const char *File;
    std::set<std::string> Allowed;
  };
  const TCase cases[] = {
      {"utf16.txt", {"first", "second"}},
      {"small.txt", {"one", "two", "three"}},
      {"ref.txt", {"one", "two", "three"}},
      {"literal.txt", {"#hash line"}},
      {"latin1.txt", {"caf\xC3\xA9"}},
  };
  TDirProcessor p(dir.Path());
  // No set holds an empty string, so a blank line that slips through in any of the ten draws
  // fails.
  for (const auto &c : cases)
    for (int i = 0; i < 10; ++i) {
      std::string got = U8(p.GetCookie(W(c.File), ""));
      EXPECT_TRUE(c.Allowed.count(got)) << c.File << ": " << got;
    }
}

TEST(TemplateCookie, LargeFileGivesWholeLines) {
  TTempDir dir("cookie");
  std::string big;
  std::set<std::string> lines;
  // 200000 bytes is well above the 32768 up to which a file is read whole, so every draw goes
  // through LineAround.
  for (int i = 0; big.size() < 200000; ++i) {
    std::string line = "line number " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x');
    if (i % 7 == 0) line += std::string(3000, 'y');  // lines longer than one block
    lines.insert(line);
    big += line + "\r\n";
  }
  test_files::WriteFile(dir / "big.txt", big);
  TDirProcessor p(dir.Path());
  for (int i = 0; i < 200; ++i) {
    std::string got = U8(p.GetCookie(u"big.txt", ""));
    // A line cut at either end is not in the set, so this checks both directions of the search for
    // line breaks.
    ASSERT_TRUE(lines.count(got)) << got.substr(0, 80);
  }
}

TEST(TemplateCookie, ReferencesStopAfterElevenRounds) {
  TTempDir dir("cookie");
  // The file names itself, so only the limit on rounds ends the call.
  test_files::WriteFile(dir / "loop.txt", "#loop.txt");
  test_files::WriteFile(dir / "empty.txt", "\r\n\r\n");
  TDirProcessor p(dir.Path());
  EXPECT_EQ(U8(p.GetCookie(u"loop.txt", "")), "");
  EXPECT_EQ(U8(p.GetCookie(u"empty.txt", "")), "");
}

TEST(TemplateCookie, MissingFileAndRestrictedMode) {
  TTempDir dir("cookie");
  test_files::WriteFile(dir / "small.txt", "one");
  TDirProcessor p(dir.Path());
  EXPECT_EQ(U8(p.GetCookie(u"missing.txt", "")), U8(FormatW(GetLngString(262), {std::u16string(u"missing.txt")})));
  // The path from the temporary directory is absolute and is used without the default folder.
  EXPECT_EQ(U8(p.GetCookie(W(dir / "small.txt"), "")), "one");
  TDirProcessor restricted(dir.Path(), ttRestricted);
  EXPECT_EQ(U8(restricted.GetCookie(u"small.txt", "")), "");
  EXPECT_EQ(U8(restricted.GetCookie(u"missing.txt", "")), "");
}

}  // namespace
