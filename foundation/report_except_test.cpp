/*
 * Drives the exception log in a temporary folder and reads the file back byte by byte. The fixture
 * fixes the folder, clock, time zone and locale, so Prefix can give the exact start of a line. The
 * timing switch and the command line are shared by the whole process, so tests that use them set
 * them first.
 */
#include "foundation/report_except.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/date_time.h"
#include "foundation/params.h"
#include "foundation/system_info.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

TFileTime gNow = 0;
TFileTime FixedClock() { return gNow; }

class ExLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    // 2020-03-03 09:05:07.007 UTC, written in German short forms.
    gNow = UnixTimeToFileTime(1583226307) + 7 * 10000;
    SetUtcClock(FixedClock);
    setenv("TZ", "UTC", 1);
    // A changed TZ is sure to count only after tzset.
    tzset();
    setenv("LC_ALL", "de_DE.UTF-8", 1);
  }
  void TearDown() override {
    SetExLogFolderForTest(u"");
    SetUtcClock(nullptr);
    unsetenv("LC_ALL");
    SetCommandLineParams({});
    // The switch is cached, so without this the next test would keep this test's answer.
    ResetStartupTimingSwitchForTest();
  }
  std::string RawLog() const {
    std::ifstream in(fDir + "ex_log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The lines of the log after its byte-order mark, without CR LF.
  std::vector<std::u16string> LogLines() const {
    std::string raw = RawLog();
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
    std::u16string text;
    // Low byte first: 41 00 gives U+0041. The unsigned casts keep bytes from 80 up from being
    // sign-extended into the other half.
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                           (static_cast<unsigned char>(raw[i + 1]) << 8)));
    std::vector<std::u16string> lines;
    std::size_t start = 0, crlf;
    // Leaves start behind the last CR LF, so text after it shows up as a difference in length
    // below.
    while ((crlf = text.find(u"\r\n", start)) != std::u16string::npos) {
      lines.push_back(text.substr(start, crlf - start));
      start = crlf + 2;
    }
    EXPECT_EQ(start, text.size()) << "the log ends with CR LF";
    return lines;
  }
  static std::u16string Prefix() {
    struct passwd *pw = getpwuid(geteuid());
    // A name that is cut may come without its terminator; the zero fill and the byte held back
    // supply it.
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    return u"v" + GetFileVersionText() + u" 64-bit " + Utf8ToUtf16(pw ? pw->pw_name : "") + u"/" +
           Utf8ToUtf16(host) + u" 3.3.2020 09:05:07.7 ";
  }
  TTempDir fTemp{"exlog"};
  std::string fDir;
};

TEST_F(ExLogTest, LinesHaveTheirShapeAndReadBack) {
  // Prefix spells out 64-bit, so other builds stop here.
  ASSERT_EQ(GetProgramBits(), 64);
  WriteExLog(u"Language", u"File does not exist (/opt/p/p.lng)");
  EAbort abort(u"Stopped by the user");
  WriteExLog(u"Hooker", u"TApplicationHooker.GetAvailableLanguages", &abort);
  std::runtime_error plain("disk full");
  WriteExLog(u"Store", u"Flush", &plain);

  std::string raw = RawLog();
  EXPECT_EQ(raw.find("\xFF\xFE", 2), std::string::npos);  // one mark, at the start only
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Prefix() + u"Language:File does not exist (/opt/p/p.lng)");
  EXPECT_EQ(lines[1], Prefix() + u"Hooker:TApplicationHooker.GetAvailableLanguages EAbort Stopped by the user");
  // The log names a std::runtime_error by its base, std::exception.
  EXPECT_EQ(lines[2], Prefix() + u"Store:Flush std::exception disk full");
  EXPECT_EQ(GetExLogFileName(), Utf8ToUtf16(fDir + "ex_log.txt"));
}

TEST_F(ExLogTest, MillisecondsHaveNoLeadingZeros) {
  // File times count steps of 100 ns, 10,000 to the millisecond, so this is 250 ms past the
  // second.
  gNow = UnixTimeToFileTime(1583226307) + 250 * 10000;
  EXPECT_THAT(Utf16ToUtf8(FormatExLogLine(u"U", u"P", nullptr)), ::testing::HasSubstr(" 09:05:07.250 U:P\r\n"));
  gNow = UnixTimeToFileTime(1583226307);
  EXPECT_THAT(Utf16ToUtf8(FormatExLogLine(u"U", u"P", nullptr)), ::testing::HasSubstr(" 09:05:07.0 U:P\r\n"));
}

// The mark depends on a length of 0, not on who created the file.
TEST_F(ExLogTest, AnEmptyExistingFileGetsTheMarkFirst) {
  std::ofstream(fDir + "ex_log.txt").close();
  WriteExLog(u"A", u"first");
  WriteExLog(u"A", u"second");
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(Utf16ToUtf8(lines[1]), ::testing::EndsWith(" A:second"));
}

TEST_F(ExLogTest, UnwritableFoldersAndHeldFilesLoseTheLineQuietly) {
  // O_CREAT makes the file but no folders, so the open fails.
  SetExLogFolderForTest(Utf8ToUtf16(fDir + "missing/"));
  EXPECT_NO_THROW(WriteExLog(u"A", u"lost"));
  EXPECT_FALSE(std::filesystem::exists(fDir + "missing"));

  std::ofstream(fDir + "file") << "x";
  SetExLogFolderForTest(Utf8ToUtf16(fDir + "file/"));  // a file where the folder should be
  EXPECT_NO_THROW(WriteExLog(u"A", u"lost"));

  // Another writer holds the file: the line is dropped, the next one is written.
  SetExLogFolderForTest(Utf8ToUtf16(fDir));
  // A flock lock belongs to the open file, not the process, so this descriptor shuts out the one
  // that WriteExLog opens.
  int fd = open((fDir + "ex_log.txt").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  WriteExLog(u"A", u"dropped");
  // The lock is tried before the first byte, so not even the mark is written.
  EXPECT_EQ(RawLog(), "");
  flock(fd, LOCK_UN);
  close(fd);
  WriteExLog(u"A", u"kept");
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(Utf16ToUtf8(lines[0]), ::testing::EndsWith(" A:kept"));
}

// The count matters as much as the shape: the file lock does not wait, so threads without the
// shared LogLock could drop lines and fall short of 4 * 50 = 200.
TEST_F(ExLogTest, LinesFromManyThreadsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) WriteExLog(u"T" + Utf8ToUtf16(std::to_string(t)), u"line " + Utf8ToUtf16(std::to_string(i)));
    });
  for (auto &th : threads) th.join();
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 200u);
  for (const auto &line : lines) EXPECT_EQ(line.rfind(Prefix(), 0), 0u) << Utf16ToUtf8(line);
}

// The first call stores Off, so the matching parameter set afterwards is ignored until the reset.
TEST_F(ExLogTest, StartupTimingNotesFollowTheSwitchOnce) {
  SetCommandLineParams({u"/other"});
  ResetStartupTimingSwitchForTest();
  StartupTimingLog(u"Startup time is 5");
  SetCommandLineParams({u"/Startup_Timing_LOG"});
  StartupTimingLog(u"not looked at again");
  EXPECT_FALSE(std::filesystem::exists(fDir + "ex_log.txt"));

  ResetStartupTimingSwitchForTest();
  StartupTimingLog(u"Startup time is 7");
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(Utf16ToUtf8(lines[0]), ::testing::MatchesRegex(".* <debug [0-9]+>:Startup time is 7"));
}

TEST(ExLogParams, FindParamExactIgnoresCase) {
  SetCommandLineParams({u"/a", u"/STARTUP_timing_log", u"/startup_timing_log", u"/startup_timing_logx"});
  // Positions start at 1, and the first match wins over the equal one at 3.
  EXPECT_EQ(FindParamExact(u"/startup_TIMING_log"), 2);
  EXPECT_EQ(FindParamExact(u"/startup_timing"), 0);
  EXPECT_EQ(FindParamExact(u"/b"), 0);
  // No fixture runs here, so the parameters are cleared by hand.
  SetCommandLineParams({});
}

}  // namespace
