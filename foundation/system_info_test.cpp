/*
 * Checks the version texts, the operating-system and processor answers, and the registry store
 * against a real INI file. The version tests change process-wide state, so the suffix is put back
 * and the shutdown step runs in a child process. System answers are compared with what uname
 * reports on the same machine, not with fixed names. The registry fixture writes a small store for
 * each test, points the program at it, and returns to the default file afterwards.
 */
#include "foundation/system_info.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SystemInfoVersion, TextsAndShortenedFileVersion) {
  // Pairs of input and expected text. "2.x.0" shows that only the last component is judged,
  // "3.0.00" that several zeros still read as zero, and "3.1." that an empty component ends the
  // shortening.
  struct {
    const char16_t *in, *out;
  } cases[] = {
      {u"7.0.0.0", u"7.0"}, {u"7.4.0.1", u"7.4.0.1"}, {u"5.1.0.0", u"5.1"},   {u"5.1.0.2", u"5.1.0.2"},
      {u"1.0", u"1.0"},     {u"1.0.0", u"1.0"},       {u"2.x.0", u"2.x"},     {u"3.0.00", u"3.0"},
      {u"3.1.", u"3.1."},
  };
  for (const auto &c : cases) EXPECT_EQ(ShortenFileVersion(c.in), c.out) << Utf16ToUtf8(c.in);

  EXPECT_EQ(GetProductName(), u"Pellam");
  EXPECT_EQ(GetVersionInfoItem(1), Utf8ToUtf16(PELLAM_VERSION_TEXT));
  EXPECT_EQ(GetFileVersionText(), ShortenFileVersion(Utf8ToUtf16(PELLAM_VERSION_TEXT ".0")));
  EXPECT_EQ(GetVersionInfoItem(3), GetFileVersionText());
  EXPECT_FALSE(GetLegalCopyright().empty());
  EXPECT_EQ(GetVersionInfoItem(6), u"");
  EXPECT_EQ(GetVersionInfoItem(-1), u"");
  EXPECT_EQ(GetProgramBits(), static_cast<int>(sizeof(void *) * 8));

  EXPECT_EQ(GetInternalNameText(), u"Pellam");
  SetInternalNameSuffix(u"_test");
  EXPECT_EQ(GetInternalName(), u"Pellam_test");
  // The mailer name follows the internal name; its ASCII form drops what is above 127.
  EXPECT_EQ(GetProgramNameVersion(), u"Pellam_test (v" + GetFileVersionText() + u")");
  // Each accented letter turns into one underscore: the suffix's own underscore, then one for the
  // first letter, the t, and one for the last give "__t_".
  SetInternalNameSuffix(u"_\u00E9t\u00E9");
  EXPECT_EQ(GetProgramNameVersionAscii(), u"Pellam__t_ (v" + GetFileVersionText() + u")");
  // The suffix is shared by the whole process, so leaving it set would change the names that later
  // tests see.
  SetInternalNameSuffix(u"");

  // After the shutdown step the file version is gone. The child starts the
  // test afresh: a forked copy of a process whose earlier tests left threads
  // behind can hang on a lock one of them held.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // FinalizeVersionInfo runs in the child only, so this process keeps its version texts. The exit
  // code carries the result back: 0 when the text is empty.
  EXPECT_EXIT(
      {
        FinalizeVersionInfo();
        std::exit(GetFileVersionText().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SystemInfoVersion, FindVersionValueScansTheBlock) {
  // "\0001.2" is one zero unit followed by "1.2": an octal escape takes up to three digits, so a
  // shorter form would swallow the 1.
  const char16_t block[] = u"ProductName\0\0Pellam\0FileVersion\0001.2\0Empty\0\0\0Tail\0end";
  // Leaves out the zero that the compiler adds to the literal, so the last value has no terminator
  // and must end at the given size.
  const std::size_t size = sizeof block / sizeof block[0] - 1;
  EXPECT_EQ(FindVersionValue(block, u"ProductName", size), u"Pellam");  // one extra zero skipped
  EXPECT_EQ(FindVersionValue(block, u"FileVersion", size), u"1.2");
  EXPECT_EQ(FindVersionValue(block, u"Empty", size), u"");
  EXPECT_EQ(FindVersionValue(block, u"Tail", size), u"end");  // runs to the end of the block
  // Two units fewer cut "end" down to "e", which proves that the scan stops at the size and not at
  // a zero.
  EXPECT_EQ(FindVersionValue(block, u"Tail", size - 2), u"e");
  EXPECT_EQ(FindVersionValue(block, u"Missing", size), u"");
  EXPECT_EQ(FindVersionValue(block, u"Product", size), u"");  // must be followed by a zero
  EXPECT_EQ(FindVersionValue(nullptr, u"x", 10), u"");
}

TEST(SystemInfoOs, LinuxFactsAndNeutralWindowsValues) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  std::string text = Utf16ToUtf8(GetWindowsVersionText());
  // Looks for the kernel release alone, because the distribution's name differs from machine to
  // machine.
  EXPECT_THAT(text, ::testing::HasSubstr(u.release));
  EXPECT_FALSE(GetWindowsPlatformName().empty());
  EXPECT_EQ(GetWindowsVersionKind(), 0);
  EXPECT_EQ(GetWindowsEditionKind(), 0);
  EXPECT_EQ(GetWindowsEditionText(), u"");
  EXPECT_EQ(GetWindowsServicePackNumber(), 0);
  EXPECT_EQ(GetWindowsServicePackText(), u"");
  std::string description = Utf16ToUtf8(GetWindowsVersionDescription());
  // No service pack: the blank before it and the one before the architecture stand side by side.
  if (std::string(u.machine) == "x86_64") EXPECT_EQ(description, text + "  X64 (AMD or Intel)");
  else EXPECT_THAT(description, ::testing::StartsWith(text + "  "));
  EXPECT_EQ(GetProcessSessionId(), 0u);
  EXPECT_EQ(ScreenPixelsPerInchY(), 96);
  EXPECT_FALSE(InitCommonControlsExDyn(0xFF));
}

TEST(SystemInfoCpu, FeaturesOnThisProcessor) {
#if defined(__x86_64__)
  EXPECT_TRUE(CpuidAvailable());
  EXPECT_GE(MaxExtendedCpuidLeaf(), 0x80000001u);
  EXPECT_TRUE(CpuHasNx());  // every x86-64 processor has the no-execute bit
  EXPECT_TRUE(CpuHasTsc());
  EXPECT_EQ(CpuHasNx(), (CpuidExtendedFeatures() & (1u << 20)) != 0);
#endif
  std::uint64_t a = ReadTimeStampCounter();
  usleep(1000);
  // Asks only for a different value, since the count may be processor ticks or nanoseconds.
  EXPECT_NE(ReadTimeStampCounter(), a);
}

class RegistryStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    // The file mixes what the reader must cope with: a byte order mark, a comment, both kinds of
    // line end, blanks around a value, and a section name with slashes, a doubled one and a
    // trailing one.
    std::ofstream ini(fDir + "/registry.ini");
    ini << "\xEF\xBB\xBF; values for tests\r\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellam\\Test]\r\n"
        << "Name = Caf\xC3\xA9 \r\n"
        << "Long=" << std::string(300, 'x') << "\r\n"
        << "Empty=\r\n"
        << "[HKEY_CURRENT_USER/Software//Other/]\n"
        << "Desktop=/home/u/Desk\n";
    SetRegistryStoreFile(Utf8ToUtf16(fDir + "/registry.ini"));
  }
  void TearDown() override {
    // An empty name selects the default store again, so later tests do not read from this
    // fixture's directory.
    SetRegistryStoreFile(u"");
  }
  TTempDir fTemp{"reg"};
  std::string fDir;
};

TEST_F(RegistryStoreTest, ReadsValuesOfAnyLength) {
  // Key and value names differ in case from the file, and the blanks around the value are gone.
  EXPECT_EQ(ReadRegStr(HKEY_LOCAL_MACHINE, u"software\\pellam\\TEST", u"name"), u"Caf\u00E9");
  EXPECT_EQ(ReadRegStr(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Pellam\\Test", u"Long"), std::u16string(300, u'x'));
  // The file spells this section with slashes, so the match depends on both names being
  // normalized.
  EXPECT_EQ(ReadRegStr(HKEY_CURRENT_USER, u"Software\\Other", u"Desktop"), u"/home/u/Desk");
  EXPECT_EQ(ReadRegStr(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", u"Name"), u"");
  EXPECT_EQ(ReadRegStr(HKEY_CURRENT_USER, u"SOFTWARE\\Pellam\\Test", u"Name"), u"");  // another root
  EXPECT_EQ(OpenRegKeyRead(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing"), INVALID_REG_KEY);
  EXPECT_EQ(OpenRegKey(12345, u"x", KEY_QUERY_VALUE), INVALID_REG_KEY);
  EXPECT_EQ(ReadRegStrValue(INVALID_REG_KEY, u"Name"), u"");

  HKEY key = OpenRegKeyRead(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Pellam\\Test");
  ASSERT_NE(key, INVALID_REG_KEY);
  EXPECT_EQ(ReadRegStrValue(key, u"NAME"), u"Caf\u00E9");
  CloseRegKey(key);
  EXPECT_EQ(ReadRegStrValue(key, u"NAME"), u"");  // closed

  // The starting text shows that a failed read clears the variable and does not leave it alone.
  std::u16string value = u"junk";
  EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Pellam\\Test", u"Empty", value));
  EXPECT_EQ(value, u"");
  EXPECT_EQ(ReadRegistryStringDef(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Pellam\\Test", u"Empty", u"def"), u"def");
  EXPECT_EQ(ReadRegistryStringDef(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Pellam\\Test", u"Name", u"def"), u"Caf\u00E9");

  // A store file that does not exist reads as one without keys: the answer is empty and nothing is
  // thrown.
  SetRegistryStoreFile(Utf8ToUtf16(fDir + "/none.ini"));
  EXPECT_EQ(ReadRegStr(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Pellam\\Test", u"Name"), u"");
}

}  // namespace
