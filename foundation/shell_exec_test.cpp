/*
 * Opens files through a shell script that stands in for the opener, then checks what the script
 * was given and what came back. A test picks the script's exit code with UseOpener, makes its
 * calls, and compares the recorded lines, the error number and the text that the headless message
 * boxes pass to fBoxLines. The fixture gives each test its own temporary folder, which TMPDIR also
 * points to, so the working folder in the log is predictable.
 */
#include "foundation/shell_exec.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/sys_errors.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Puts a recording script in place of the opener: it appends its working
// folder and each argument on a line of its own, then exits with a chosen code.
class ShellOpenTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    fDir = fTemp.Path();
    fLog = fDir + "/calls.txt";
    setenv("TMPDIR", fDir.c_str(), 1);
    fBoxes = std::make_shared<THeadlessMessageBoxes>([this](const std::u16string &l) { fBoxLines.push_back(l); });
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    // The opener and the box presenter outlive a test, so both are put back; the presenter's
    // callback holds this fixture, which is about to go.
    SetShellOpenProgram("xdg-open");
    SetMessageBoxPresenter(nullptr);
    unsetenv("TMPDIR");
  }
  void UseOpener(int exitCode) {
    std::string script = fDir + "/opener";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\n{ echo \"cwd=$PWD\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> '" << fLog
                          << "'\nexit " << exitCode << "\n";
    chmod(script.c_str(), 0700);
    SetShellOpenProgram(script);
  }
  std::vector<std::string> Calls() {
    std::ifstream in(fLog);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  TTempDir fTemp{"shell"};
  std::string fDir, fLog;
  std::shared_ptr<THeadlessMessageBoxes> fBoxes;
  std::vector<std::u16string> fBoxLines;
};

TEST_F(ShellOpenTest, OneArgumentNoShell) {
  UseOpener(0);
  std::string pwned = fDir + "/pwned";
  // Both a command after a semicolon and a $(...) substitution would create the file if a shell
  // read the name.
  std::u16string name = Utf8ToUtf16("a b;touch " + pwned + " $(touch " + pwned + ")");
  EXPECT_TRUE(ShellOpenW(0, name));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cwd=" + Utf16ToUtf8(RemoveBackslash(GetTempDir())),
                                               "arg=" + Utf16ToUtf8(name)}));
  struct stat st {};
  EXPECT_NE(stat(pwned.c_str(), &st), 0);
  EXPECT_TRUE(fBoxLines.empty());

  std::system(("rm -f '" + fLog + "'").c_str());
  EXPECT_TRUE(ShellOpenW(0, u"-rf"));  // never an option of the opener
  EXPECT_EQ(Calls().back(), "arg=./-rf");
}

TEST_F(ShellOpenTest, NoProgramTriesTheDefaultVerbThenShowsTheError) {
  UseOpener(4);
  EXPECT_FALSE(ShellOpenW(0, u"/tmp/file.unknown"));
  EXPECT_EQ(Calls().size(), 4u);  // two attempts
  ASSERT_EQ(fBoxLines.size(), 1u);
  EXPECT_EQ(fBoxLines[0], u"[Pellam] (error) \"/tmp/file.unknown\" - No application is associated with the "
                          u"specified file for this operation -> 1");
}

TEST_F(ShellOpenTest, FallbackAndErrorCodes) {
  UseOpener(4);
  std::vector<std::u16string> offered;
  // Starts at 99 so that the 0 checked below proves a successful fallback writes it.
  std::uint32_t error = 99;
  EXPECT_TRUE(ShellExecuteOrAsk(0, u"open", u"x.msg", u"", SW_SHOWNORMAL,
                                [&](HWND, const std::u16string &f) {
                                  offered.push_back(f);
                                  return true;
                                },
                                SEE_MASK_FLAG_NO_UI, &error));
  EXPECT_EQ(offered, std::vector<std::u16string>{u"x.msg"});
  EXPECT_EQ(error, 0u);

  UseOpener(2);
  EXPECT_FALSE(ShellExecuteOrAsk(0, u"open", u"gone.txt", u"", SW_SHOWNORMAL, nullptr, 0, &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));
  EXPECT_TRUE(fBoxLines.empty());  // the caller took the error

  // The script still exits with 2, which gave ENOENT above, so the different numbers here show
  // that the verb and the parameters are refused on their own account.
  EXPECT_FALSE(ShellExecuteOrAsk(0, u"print", u"a.txt", u"", SW_SHOWNORMAL, nullptr, 0, &error));
  EXPECT_EQ(error, ERROR_NO_ASSOCIATION);
  EXPECT_FALSE(ShellExecuteOrAsk(0, u"open", u"prog", u"--flag", SW_SHOWNORMAL, nullptr, 0, &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(EINVAL));

  SetShellOpenProgram(fDir + "/missing-opener");
  EXPECT_FALSE(ShellExecuteOrAsk(0, u"open", u"a.txt", u"", SW_SHOWNORMAL, nullptr, 0, &error));
  EXPECT_EQ(error, ERROR_NO_ASSOCIATION);
}

}  // namespace
