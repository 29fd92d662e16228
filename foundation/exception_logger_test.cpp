/*
 * Drives the logger through direct LogException calls and reads the report file back, counting
 * reports by their "Date: " heading. The fixture sets state shared by the whole process, namely
 * the report names, the report folder and the ignored class, and does so before its tests call
 * anything else. Command-line masking and run-time library loading need none of that state, so
 * they run as plain tests.
 */
#include "foundation/exception_logger.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/neighbour_services.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace reporting_demo {
// Only EAbort is put on the ignore list, so this class stays unreported only if the logger also
// follows its base classes.
PELLAM_EXCEPTION_CLASS(ENestedQuiet, EAbort);
PELLAM_EXCEPTION_CLASS(ELoud, Exception);
}  // namespace reporting_demo

namespace {

// A file that cannot be opened yields an empty string, so a log that was never created counts as
// zero reports.
std::string ReadAll(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Reports(const std::string &Log) {
  int n = 0;
  for (std::size_t at = Log.find("Date: "); at != std::string::npos; at = Log.find("Date: ", at + 1)) ++n;
  return n;
}

class ExceptionLoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitExceptionLogNames();
    // The start-up sequence reaches the logger through its hooks.
    FoundationServices().SetExceptionLogFileDir(Utf8ToUtf16(fDir.Path()));
    FoundationServices().AddReportItem("EAbort");
  }
  // The folder is reset while fDir still exists; the logger's path is global and would otherwise
  // outlast the directory.
  void TearDown() override { SetExceptionLogFileDir(u""); }
  TTempDir fDir{"exreports"};
};

TEST_F(ExceptionLoggerTest, ReportFoldersKeepTheFileNamesAndEmptyRestoresTheProgramsFolder) {
  const std::string name = GetExceptionsLogFileName().substr(GetExceptionsLogFileName().rfind('/') + 1);
  EXPECT_EQ(GetExceptionsLogFileName(), fDir.Path() + "/" + name);
  // "_Exceptions.log" has 15 characters. The assertion stops the test here because size() - 15 is
  // unsigned and would wrap on a shorter name.
  ASSERT_GT(name.size(), 15u);
  EXPECT_EQ(name.substr(name.size() - 15), "_Exceptions.log");
  SetExceptionLogFileDir(Utf8ToUtf16(fDir.Path() + "/"));  // a trailing slash is not doubled
  EXPECT_EQ(GetExceptionsLogFileName(), fDir.Path() + "/" + name);
  EXPECT_EQ(GetSnapshotsLogFileName(), fDir.Path() + "/" + name.substr(0, name.size() - 15) + "_Snapshots.log");
  SetExceptionLogFileDir(u"");
  // rfind with start 0 can match only at the beginning, so a result other than 0 means the path no
  // longer starts with the temporary folder.
  EXPECT_NE(GetExceptionsLogFileName().rfind(fDir.Path(), 0), 0u);
}

TEST_F(ExceptionLoggerTest, ListedClassesAndTheirDescendantsInAnyNamespaceLeaveNoReport) {
  const std::string log = GetExceptionsLogFileName();
  const reporting_demo::ENestedQuiet quiet("quiet");
  LogException(&quiet, 0x1234, false);
  EXPECT_EQ(Reports(ReadAll(log)), 0);
  const reporting_demo::ELoud loud(u"Gr\u00FC\u00DFe");
  LogException(&loud, 0x1234, false);
  const std::string text = ReadAll(log);
  EXPECT_EQ(Reports(text), 1);
  EXPECT_NE(text.find("ClassName: ELoud\r\n"), std::string::npos);
  // The message in the ANSI code page (1252).
  EXPECT_NE(text.find("Message: Gr\xFC\xDF" "e\r\n"), std::string::npos);
  EXPECT_NE(text.find("Address: 0000000000001234\r\n"), std::string::npos);
  EXPECT_NE(text.find(" 0000000000001234 [?]\r\n"), std::string::npos);  // an address in no module
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ExceptionLoggerTest, SuspendedLoggingWritesNothing) {
  const Exception e("x");
  SuspendExceptionLogging();
  LogException(&e, 0, false);
  // Reports made while suspended are dropped, not queued: the count is still 0 after resuming and
  // reaches 1 only with the next call.
  ResumeExceptionLogging();
  EXPECT_EQ(Reports(ReadAll(GetExceptionsLogFileName())), 0);
  LogException(&e, 0, false);
  EXPECT_EQ(Reports(ReadAll(GetExceptionsLogFileName())), 1);
}

TEST(MaskedCommandLine, PasswordValuesBecomeStars) {
  // Args plays argv. A masked value ends at the next semicolon or comma, and an argument
  // containing a blank is shown in quotes.
  const struct {
    std::vector<const char *> Args;
    const char *Line;
  } cases[] = {
      {{"prog"}, "prog"},
      {{"prog", "/LOGIN U=a;P=secret"}, "prog \"/LOGIN U=a;P=***\""},
      {{"prog", "/LOGIN", "u=a;pwd=s1;x=2"}, "prog /LOGIN u=a;pwd=***;x=2"},
      {{"prog", "/ADD", "NAME=P=q,OUTPWD=s2,INPASSWORD=s3,Password=s4"},
       "prog /ADD NAME=P=***,OUTPWD=***,INPASSWORD=***,Password=***"},
      // Keys that merely end in a secret's name are kept.
      {{"prog", "GROUP=x", "APP=y"}, "prog GROUP=x APP=y"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MaskedCommandLine(static_cast<int>(c.Args.size()), c.Args.data()), c.Line) << c.Line;
}

TEST(RunTimeLibraries, FailuresRaiseWithTheirTexts) {
  try {
    LoadLibraryOrRaise("libpellam-none.so");
    FAIL();
  } catch (const ELoadLibrary &e) {
    EXPECT_EQ(e.Message(), u"Could not load libpellam-none.so");
  }
  // The C library is already part of the process, so this load needs no test file of its own.
  void *libc = LoadLibraryOrRaise("libc.so.6");
  EXPECT_NE(GetProcAddressOrRaise(libc, "libc.so.6", "strlen"), nullptr);
  try {
    GetProcAddressOrRaise(libc, "libc.so.6", "NoSuchEntry");
    FAIL();
  } catch (const EGetProcAddress &e) {
    EXPECT_EQ(e.Message(), u"Could not load NoSuchEntry from libc.so.6");
  }
}

}  // namespace
