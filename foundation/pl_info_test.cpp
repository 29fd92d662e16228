/*
 * Calls the start-up steps one at a time with their outside effects replaced, then runs the whole
 * start in child processes. A step test sets the command line through Params, calls the step and
 * checks StartupOptions(), the recorded sleeps, exits, error boxes and restarts, or the files left
 * on disk. These values and hook tables are process-wide, so the fixture resets them before and
 * after each test. The ProgramMain tests work without the fixture: each sets up its stages and
 * hooks inside a death-test child and is judged by exit code and stderr text.
 */
#include "foundation/pl_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/app_hooker.h"
#include "foundation/system_info.h"
#include "foundation/exceptions.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/startup_mgr.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"
#include "tests/support/temp_dir.h"

namespace {

// The sleep, exit and restart hooks are plain function pointers, so the lambdas installed for them
// cannot capture. What they record therefore lives at namespace scope, and SetUp empties it before
// each test.
std::vector<unsigned> gSlept;
std::vector<int> gExits;
std::vector<std::u16string> gErrors;
std::vector<std::vector<std::string>> gRestarts;

class StartupStepsTest : public ::testing::Test {
protected:
  // The recorded exit returns to its caller instead of ending the process, so a test can go on to
  // check the state after a step that asked for the end.
  void SetUp() override {
    ResetStartupStateForTest();
    gSlept.clear();
    gExits.clear();
    gErrors.clear();
    SetStartupSleepForTest([](unsigned ms) { gSlept.push_back(ms); });
    SetStartupExitForTest([](int code) { gExits.push_back(code); });
    gRestarts.clear();
    // Answers true, as a restart that worked, while no second process is started.
    SetStartupRestartForTest([](const std::vector<std::string> &args) {
      gRestarts.push_back(args);
      return true;
    });
    FoundationServices().ErrorBox = [](const std::u16string &text) { gErrors.push_back(text); };
    // Steps that look in the temporary folder then find only what the test itself put there, below
    // this test's own folder.
    setenv("TMPDIR", fTemp.c_str(), 1);
  }
  // Some tests fill the hook tables with lambdas that refer to their own local variables. Those
  // variables are gone when the test body returns, so the tables are put back here, before another
  // test can call a slot.
  void TearDown() override {
    ResetStartupStateForTest();
    SetCommandLineParams({});
    SetStartupSleepForTest(nullptr);
    SetStartupExitForTest(nullptr);
    SetStartupRestartForTest(nullptr);
    fFoundation.Restore();
    fSelfTest.Restore();
    fPlugins.Restore();
  }
  // The hook tables as the program's units filled them, and TMPDIR.
  TSavedState<TFoundationServices> fFoundation{FoundationServices()};
  // Taken when the fixture is constructed, which is before SetUp and the test body change a slot.
  TSavedState<TSelfTestServices> fSelfTest{SelfTestServices()};
  TSavedState<TPluginServices> fPlugins{PluginServices()};
  TSavedEnv fTmpDir{"TMPDIR"};
  static void Params(std::vector<std::u16string> params) { SetCommandLineParams(params); }
  // Has to stay declared before fTemp, which is initialised from its path; members are initialised
  // in the order of declaration.
  TTempDir fTempDir{"steps"};
  std::string fTemp = fTempDir.Path();
};

}  // namespace

// Goes through three states: both routines right, the general one wrong, then only the fast one
// wrong. Each wrong routine must be told by its own message.
TEST_F(StartupStepsTest, CrcSelfTestStopsABrokenBuild) {
  EXPECT_NO_THROW(Crc32SelfTest());
  // A CRC routine that applies the final complement gives the published value
  // 0x414FA339 for the test text, and the start must stop.
  SetCrc32UpdateRoutineForTest([](const void *data, std::size_t len, std::uint32_t crc) -> std::uint32_t {
    // The replacement takes itself out before it calls Crc32Update, so that call reaches the
    // regular routine and not this lambda again. It also means that only one call gives the wrong
    // value.
    SetCrc32UpdateRoutineForTest(nullptr);
    std::uint32_t value = ~Crc32Update(data, len, crc);
    return value;
  });
  try {
    Crc32SelfTest();
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "CRC32 Test Error");
  }
  // The general routine is the regular one again by now, so the self-test gets past its first
  // check and meets the constant 0 in the fast one.
  SetCrc32CRoutine([](std::uint32_t, const void *, std::size_t) -> std::uint32_t { return 0; });
  try {
    Crc32SelfTest();
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "CRC32Fast Test Error");
  }
  // TearDown does not touch the CRC routines, so the test puts this one back itself.
  SetCrc32CRoutine(nullptr);
}

// The number may follow the name with or without a colon, and the name's case does not matter:
// "/DELAY:250" and "/DELAY75" wait 250 and 75 ms. Anything that is no plain number, such as "x",
// "-5" or nothing, gives the default of 1000 ms.
TEST_F(StartupStepsTest, DelayOption) {
  struct Case {
    std::u16string param;
    unsigned ms;
  } cases[] = {{u"/DELAY", 1000}, {u"/DELAY:250", 250}, {u"/delay:x", 1000}, {u"/DELAY:", 1000},
               {u"/DELAY75", 75},  {u"/DELAY:-5", 1000}};
  for (const auto &c : cases) {
    gSlept.clear();
    Params({c.param});
    CheckPellamCommandLineActions();
    ASSERT_EQ(gSlept.size(), 1u) << Utf16ToUtf8(c.param);
    EXPECT_EQ(gSlept[0], c.ms) << Utf16ToUtf8(c.param);
  }
  // Without the option there is no wait at all, not one of zero length.
  gSlept.clear();
  Params({u"/NOLOGO"});
  CheckPellamCommandLineActions();
  EXPECT_TRUE(gSlept.empty());
}

// The suffix ends at the first blank ("a b" gives "a"), the first of two options wins, and
// "/Register" is not taken for "/Reg:" because the colon is missing.
TEST_F(StartupStepsTest, InstanceSuffixAndNetworkSwitches) {
  struct Case {
    std::vector<std::u16string> params;
    std::u16string suffix;
  } cases[] = {{{u"/Reg:work"}, u"work"}, {{u"/Reg:a b"}, u"a"}, {{u"/reg:Home", u"/Reg:other"}, u"Home"},
               {{u"/Register"}, u""},     {{}, u""}};
  for (const auto &c : cases) {
    ResetStartupStateForTest();
    // Read anew for each case, after the reset, because the step changes what GetInternalNameText
    // answers: with "/Reg:work" the name ends in "work" afterwards.
    const std::u16string base = GetInternalNameText();
    Params(c.params);
    CheckPellamCommandLineOptions();
    EXPECT_EQ(StartupOptions().InstanceSuffix, c.suffix);
    EXPECT_EQ(GetInternalNameText(), base + c.suffix);
    EXPECT_EQ(StartupOptions().ForwardCount, static_cast<int>(c.params.size()));
  }
  // The one switch "/NO_GETADDRINFO" sets every element of NoGetAddrInfo. NoIKeyPoll, which no
  // parameter here asks for, has to stay false.
  Params({u"/logipresolver", u"/NO_GETADDRINFO", u"/POP3FORCETOP"});
  CheckPellamCommandLineOptions();
  EXPECT_TRUE(NetworkStartFlags().LogIpResolver);
  for (bool flag : NetworkStartFlags().NoGetAddrInfo) EXPECT_TRUE(flag);
  EXPECT_FALSE(NetworkStartFlags().NoIKeyPoll);
  EXPECT_TRUE(NetworkStartFlags().Pop3ForceTop);
}

// The form is "WAIT", an event handle as decimal text, and a folder. The step signals the event
// and only notes the folder; the folder is removed later by RemoveStartupCleanupTargets.
TEST_F(StartupStepsTest, WaitFormSignalsTheParentAndRemovesTheFolderAtShutdown) {
  int event = eventfd(0, EFD_CLOEXEC);
  // Above 2, so the number passed on the command line cannot be one of the standard streams.
  ASSERT_GT(event, 2);
  std::string folder = fTemp + "/Set up";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A folder inside with a file in it makes the removal go down the tree; a plain rmdir of the
  // outer folder would fail.
  ASSERT_EQ(mkdir((folder + "/inner").c_str(), 0700), 0);
  int fd = open((folder + "/inner/file.txt").c_str(), O_CREAT | O_WRONLY, 0600);
  close(fd);

  // A plus sign stands for a blank in the folder parameter: "Set+up" has to arrive as "Set up",
  // the folder made above.
  Params({u"WAIT", Utf8ToUtf16(std::to_string(event)), Utf8ToUtf16(fTemp + "/Set+up")});
  CheckPellamCommandLineOptions();
  std::uint64_t count = 0;
  // The event's counter starts at 0 and each signal adds to it, so reading 1 means that the step
  // signalled exactly once.
  ASSERT_EQ(read(event, &count, sizeof count), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(gErrors.empty());
  EXPECT_EQ(StartupOptions().CleanupFolder, Utf8ToUtf16(folder));
  // The three parameters belong to the "WAIT" form itself, so none is left to forward to another
  // instance.
  EXPECT_EQ(StartupOptions().ForwardCount, 0);
  close(event);

  RemoveStartupCleanupTargets();
  struct stat st;
  EXPECT_NE(stat(folder.c_str(), &st), 0);

  // A handle that is no event is refused and shown; the start goes on.
  Params({u"WAIT", u"abc", u"x"});
  CheckPellamCommandLineOptions();
  ASSERT_EQ(gErrors.size(), 1u);
  // rfind with position 0 matches only at the start of the text, so the check leaves open what
  // follows the fixed words.
  EXPECT_EQ(gErrors[0].rfind(u"SetEvent Failed ", 0), 0u);
}

// The file name counts only behind the marker "***"; blanks around the whole parameter are
// dropped. As with "WAIT", the step just notes the name and RemoveStartupCleanupTargets does the
// deleting.
TEST_F(StartupStepsTest, DeleteForm) {
  std::string file = fTemp + "/old.exe";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  Params({u"DELETE", Utf8ToUtf16(" ***" + file + " ")});
  CheckPellamCommandLineOptions();
  EXPECT_EQ(StartupOptions().CleanupFile, Utf8ToUtf16(file));
  EXPECT_EQ(StartupOptions().ForwardCount, 0);
  RemoveStartupCleanupTargets();
  EXPECT_NE(access(file.c_str(), F_OK), 0);

  // Clears the name noted by the first half; otherwise the check for an empty CleanupFile below
  // would see the old one.
  ResetStartupStateForTest();
  Params({u"DELETE", Utf8ToUtf16(file)});  // without the marker nothing is deleted
  CheckPellamCommandLineOptions();
  EXPECT_TRUE(StartupOptions().CleanupFile.empty());
  // Without the marker this is not the "DELETE" form, so both words count as ordinary parameters:
  // 2 here, against 0 above.
  EXPECT_EQ(StartupOptions().ForwardCount, 2);
}

// Compares the whole list, so a class that is added to, dropped from or moved within
// SetIgnoreExceptions has to be changed here too.
TEST_F(StartupStepsTest, IgnoredExceptionClassesInOrder) {
  std::vector<std::string> names;
  FoundationServices().AddReportItem = [&](const std::string &n) { names.push_back(n); };
  SetIgnoreExceptions();
  EXPECT_EQ(names, (std::vector<std::string>{"ESilentException", "EAbort", "EJpeg", "ERssException",
                                             "EEncodingError", "EDOMParseError"}));
}

// One self-test answering false sets SelfTestFailed, shows that test's name in a single error box
// and leads to one exit with code 1.
TEST_F(StartupStepsTest, FailedSelfTestIsShownAndEndsTheProcessAtShutdown) {
  SelfTestServices().Sha384SelfTest = [] { return false; };
  bool tlsRan = false;
  // The assignment both records the call and answers true, so SHA-384 stays the only failure this
  // test brings in. The flag must remain false: after a failed self-test the TLS one is not run.
  SelfTestServices().TlsSelfTest = [&] { return tlsRan = true; };
  RunStartupThreads();
  FreePipeThread();
  EXPECT_TRUE(StartupOptions().SelfTestFailed);
  ASSERT_EQ(gErrors.size(), 1u);
  EXPECT_EQ(gErrors[0], u"SHA384SelfTest");
  EXPECT_FALSE(tlsRan);
  EXPECT_EQ(gExits, (std::vector<int>{1}));
}

// An empty slot must count neither as a failure nor as the end of the run. The four cases cover
// slots that answer a bool and, with Asn1SelfTest, one that answers nothing.
TEST_F(StartupStepsTest, ASelfTestOfAnEngineNotBuiltIsSkippedAndTheOthersStillRun) {
  // Each case leaves one slot empty, as when its engine is not linked in.
  const std::vector<std::function<void(TSelfTestServices &)>> leaveEmpty = {
      [](TSelfTestServices &t) { t.Sha224SelfTest = nullptr; },
      [](TSelfTestServices &t) { t.PgpCoreSelfTest = nullptr; },
      [](TSelfTestServices &t) { t.Asn1SelfTest = nullptr; },
      [](TSelfTestServices &t) { t.CmsSelfTest = nullptr; },
  };
  for (std::size_t i = 0; i < leaveEmpty.size(); ++i) {
    ResetStartupStateForTest();
    gErrors.clear();
    gExits.clear();
    int ran = 0;
    auto &t = SelfTestServices();
    // Eight slots answer a bool and can share one counting lambda, whose result is true from the
    // first call on. The NTLM and ASN.1 slots have no result and are filled separately, which
    // makes ten.
    for (auto *slot : {&t.Sha224SelfTest, &t.Sha256SelfTest, &t.Sha384SelfTest, &t.Sha512SelfTest, &t.PgpCoreSelfTest,
                       &t.RunCryptoSelfTests, &t.TlsSelfTest, &t.CmsSelfTest})
      *slot = [&ran] { return ++ran > 0; };
    t.NtlmSelfTest = [&ran] { ++ran; };
    t.Asn1SelfTest = [&ran] { ++ran; };
    // Must come after the slots are filled, or the loop above would fill the emptied one again.
    // Ten slots less this one give the 9 expected below.
    leaveEmpty[i](t);
    RunStartupThreads();
    FreePipeThread();
    EXPECT_FALSE(StartupOptions().SelfTestFailed) << "case " << i;
    EXPECT_TRUE(gErrors.empty()) << "case " << i;
    EXPECT_EQ(ran, 9) << "case " << i << ": every other self-test ran";
    EXPECT_TRUE(gExits.empty()) << "case " << i;
  }
}

// Leaves the slots as the linked units filled them, so here the program's real self-tests run and
// have to pass.
TEST_F(StartupStepsTest, PassingSelfTestEndsNothing) {
  RunStartupThreads();
  FreePipeThread();
  EXPECT_FALSE(StartupOptions().SelfTestFailed);
  EXPECT_TRUE(gExits.empty());
}

// A plug-in that cannot be loaded must not keep the program from starting: the step starts a new
// instance with "/REMOVE_ALL_PLUGINS" and ends this one with code 0.
TEST_F(StartupStepsTest, PluginLoadFailureRestartsWithoutPlugins) {
  PluginServices().LoadPlugins = [] { throw Exception("bad plug-in"); };
  InitializePlugins();
  EXPECT_EQ(gExits, (std::vector<int>{0}));
  EXPECT_EQ(gRestarts, (std::vector<std::vector<std::string>>{{"/REMOVE_ALL_PLUGINS"}}));

  // The recovery start tells the user, removes them (the loader's part) and starts once more.
  gExits.clear();
  PluginServices().LoadPlugins = [] {};
  Params({u"/REMOVE_ALL_PLUGINS"});
  InitializePlugins();
  ASSERT_EQ(gErrors.size(), 1u);
  EXPECT_NE(gErrors[0].find(u"All plugins have been removed"), std::u16string::npos);
  EXPECT_EQ(gExits, (std::vector<int>{0}));
  // The second restart carries no arguments. If the option were passed on again, every new
  // instance would remove the plug-ins and restart once more.
  EXPECT_EQ(gRestarts.back(), std::vector<std::string>{});
}

// The files lie in "pellam" inside a folder of the temporary directory that carries the user id.
// That inner folder goes as well, while keep.txt beside them stays.
TEST_F(StartupStepsTest, KillTempOpenAttachmentFilesEmptiesOnlyItsFolder) {
  std::string temp = fTemp + "/pellam-" + std::to_string(getuid());
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  std::string dir = temp + "/pellam";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string keep = fTemp + "/keep.txt";
  close(open(keep.c_str(), O_CREAT | O_WRONLY, 0600));
  // Read-only on purpose: removing a file needs write permission on its folder, not on the file,
  // so mode 0400 must not stop the clean-up.
  close(open((dir + "/a.pdf").c_str(), O_CREAT | O_WRONLY, 0400));
  ASSERT_EQ(symlink(keep.c_str(), (dir + "/link").c_str()), 0);
  KillTempOpenAttachmentFiles();
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  EXPECT_EQ(access(keep.c_str(), F_OK), 0);  // a link is removed, its target kept
}

// Each row is one start. A backup named by "/RTBK:" that fails ends the process with code 1, even
// when the file is missing; install.plk that fails is only reported, and a missing one is not
// mentioned at all.
TEST_F(StartupStepsTest, AStartUpRestoreThatFailsSaysSoAndACommandLineOneEndsWithExitCode1) {
  // The fixture does not save this table, so the test keeps its own copy before it replaces the
  // slots.
  TSavedState<TBackupServices> savedBackup(BackupServices());
  const std::string temp = fTemp + "/pellam-" + std::to_string(getuid());
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  const std::string named = fTemp + "/backup.plk", installPlk = temp + "/install.plk";
  struct TCase {
    const char *Name;
    bool Named;          // /RTBK: names the backup (else install.plk in the temporary folder)
    bool Exists;         // the file is there
    bool IsBackup;       // its header names a backup
    bool Restored;       // the restore restored it whole
    const char *Stderr;  // a part of what stderr gets, or nothing at all
    std::vector<int> Exits;
  } cases[] = {
      {"a whole restore", true, true, true, true, nullptr, {}},
      {"a damaged header", true, true, false, false, "cannot be read as a backup", {1}},
      {"a restore left parts out", true, true, true, false, "was not restored whole", {1}},
      {"a named backup that is not there", true, false, false, false, "cannot be read as a backup", {1}},
      {"install.plk not restored whole is told, the start goes on", false, true, true, false,
       "was not restored whole", {}},
      {"no backup at all", false, false, false, false, nullptr, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    gExits.clear();
    // Both files are removed first so that nothing left by an earlier row is found; the last row
    // depends on there being no install.plk.
    unlink(named.c_str());
    unlink(installPlk.c_str());
    const std::string file = c.Named ? named : installPlk;
    if (c.Exists) close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    Params(c.Named ? std::vector<std::u16string>{u"pellam", u"/RTBK:" + Utf8ToUtf16(named)}
                   : std::vector<std::u16string>{u"pellam"});
    int restores = 0;
    BackupServices().BackupHeaderNamesBackup = [&c](const std::u16string &, bool) { return c.IsBackup; };
    BackupServices().RestoreBackup = [&](const std::u16string &F, bool, std::uint32_t Options) {
      ++restores;
      EXPECT_EQ(Utf16ToUtf8(F), file);
      EXPECT_EQ(Options, 1023u);
      return c.Restored;
    };
    testing::internal::CaptureStderr();
    RestoreInstallBackup();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gExits, c.Exits);
    // The restore is started only after the header check has accepted the file. A damaged header
    // must give 0 calls, not one that fails.
    EXPECT_EQ(restores, c.IsBackup ? 1 : 0);
    if (c.Stderr) {
      EXPECT_NE(err.find(c.Stderr), std::string::npos) << err;
      EXPECT_NE(err.find(file), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    // install.plk goes once it was restored or not.
    if (!c.Named) {
      EXPECT_NE(access(installPlk.c_str(), F_OK), 0);
    }
  }
}

namespace {

// A start of the program takes the instance lock: each start in a test gets
// a runtime folder of its own, so that starts running side by side never
// meet as first and second instance.
// The end of a death test's child after a start: at once, without the exit
// steps, and without leaving its temporary folders behind.
[[noreturn]] void EndChild(int Code) {
  // Has to come first, since ExitAtOnce does not return and no exit step would remove the folders
  // later.
  RemoveTestProcessDir();
  ExitAtOnce(Code);
}

// Has to be called before ProgramMain, which takes the lock. It is called inside the death-test
// child, so the parent's environment stays as it is.
void UsePrivateRuntimeDir() {
  ::setenv("XDG_RUNTIME_DIR", ProcessTempDir("pl-info-runtime").c_str(), 1);
}

// A hooker that ends the start while the application is created.
class TNoKeyHooker : public TApplicationHooker {
public:
  // This text must not show up: the test that uses this hooker accepts nothing on stderr but the
  // shutdown marker.
  void CreateMainForm() override { std::fprintf(stderr, "main form created\n"); }
  void SetupTokenAfterLoadMasterKey() override { throw EAbort(""); }
};

class TRecordingHooker : public TApplicationHooker {
public:
  void CreateMainForm() override { std::fprintf(stderr, "[main form]"); }
};
}  // namespace

// Every stage writes a marker and the expected text is their exact sequence. The main-form-created
// stage also posts the quit message, without which the message loop would not end and ProgramMain
// would not return. The last marker shows that StartupManager() answers null once the shutdown
// stage has run.
TEST(ProgramMainDeathTest, RunsTheStagesInOrder) {
  // In this style the child starts the test program afresh and runs only this test up to the
  // statement, so it does not inherit a copy of the parent's threads and locks in mid-use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCommandLineParams({});
        SetAppHookerClass([] { return std::unique_ptr<TApplicationHooker>(new TRecordingHooker()); });
        auto *m = StartupManager();
        m->Register(+[] { std::fprintf(stderr, "[immediately]"); }, slmStartImmediately, 1000000, u"");
        m->Register(+[] { std::fprintf(stderr, "[app created]"); }, slmAppCreated, 1000000, u"");
        m->Register(+[] { std::fprintf(stderr, "[main form created]"); PostQuitMessage(0); }, slmMainFormCreated,
                    1000000, u"");
        m->Register(+[] { std::fprintf(stderr, "[before destroy]"); }, slmBeforeAppDestroy, 1, u"");
        m->Register(+[] { std::fprintf(stderr, "[shutdown]"); }, slmShutdown, 1, u"");
        UsePrivateRuntimeDir();
        int code = ProgramMain();
        RunShutdownStage();
        std::fprintf(stderr, "[manager %s]", StartupManager() ? "alive" : "gone");
        EndChild(code);
      },
      ::testing::ExitedWithCode(0),
      "\\[immediately\\]\\[app created\\]\\[main form\\]\\[main form created\\]\\[before destroy\\]\\[shutdown\\]"
      "\\[manager gone\\]");
}

// A start that ends without the store key failed: no later stage runs, the
// shutdown stage does, and the exit code says so.
TEST(ProgramMainDeathTest, AbortWhileTheAppIsCreatedEndsTheStartAsFailed) {
  // The pattern is anchored at both ends, so a single word from the later stage or from
  // CreateMainForm would fail the test. The exit code 1 is the value that ProgramMain returned,
  // handed on by EndChild.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCommandLineParams({});
        SetAppHookerClass([] { return std::unique_ptr<TApplicationHooker>(new TNoKeyHooker()); });
        StartupManager()->Register(+[] { std::fprintf(stderr, "later stage ran\n"); }, slmMainFormCreated, 1, u"");
        StartupManager()->Register(+[] { std::fprintf(stderr, "[shutdown ran]"); }, slmShutdown, 1, u"");
        UsePrivateRuntimeDir();
        int code = ProgramMain();
        RunShutdownStage();
        EndChild(code);
      },
      ::testing::ExitedWithCode(1), "^\\[shutdown ran\\]$");
}

// The self-test comes before the first stage, and its exception leaves ProgramMain for the caller
// to catch. The anchored pattern shows that the slmStartImmediately step did not run; had nothing
// been thrown, the child would end with 0 and fail the test.
TEST(ProgramMainDeathTest, BrokenCrcStopsTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCrc32UpdateRoutineForTest(
            [](const void *, std::size_t, std::uint32_t) -> std::uint32_t { return 0x414FA339u; });
        StartupManager()->Register(+[] { std::fprintf(stderr, "stage ran\n"); }, slmStartImmediately, 1, u"");
        UsePrivateRuntimeDir();
        try {
          ProgramMain();
        } catch (const Exception &e) {
          std::fprintf(stderr, "[%s]", e.what());
          EndChild(1);
        }
        EndChild(0);
      },
      ::testing::ExitedWithCode(1), "^\\[CRC32 Test Error\\]$");
}
