// Workplace settings: the parts of global.ini chosen by the flags, the rules
// for dependent and legacy values, the passwords kept out of the plain file
// and the working-directory check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "config/damage_test_support.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

// Fixture for tests of process-wide state: the settings, the section and secret hooks, the legacy
// code pages and the store key are globals, so SetUp saves or resets them and TearDown puts them
// back. Each test works in its own temporary folder, with global.ini directly in it and MAIL/
// below it as the working directory. A test that changes any other global has to restore it
// itself.
class WorkplaceSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = MakeTempDir();
    ASSERT_FALSE(fDir.empty());
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    ResetWorkplaceSettings();
    // The copies must be taken before the WorkingDirectory hook is replaced below, or TearDown
    // would put back a hook that names a deleted folder.
    fSavedHooks = WorkplaceSectionHooks();
    fSavedSecrets = WorkplaceSecretHooks();
    fAnsi = LegacyAnsiCodePage();
    fOem = LegacyOemCodePage();
    const std::u16string work = AppendPathW(fDir, u"MAIL/");
    // The path is captured by value, since the hook is called long after SetUp has returned.
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
  }
  void TearDown() override {
    // The hooks go back first: lambdas set by a test may refer to locals of its body, which are
    // gone by now, so nothing that might call them may run before this.
    WorkplaceSectionHooks() = fSavedHooks;
    WorkplaceSecretHooks() = fSavedSecrets;
    SetLegacyAnsiCodePage(fAnsi);
    SetLegacyOemCodePage(fOem);
    ResetWorkplaceSettings();
    ClearStoreKey();
    std::filesystem::remove_all(Utf16ToUtf8(fDir));
  }
  std::u16string Ini() { return AppendPathW(fDir, u"global.ini"); }
  // Replaces the whole file. Binary mode keeps the "\r\n" exactly as given, and the stream closes
  // on return, so a load that follows sees all of the data.
  void Put(const std::string &Data) {
    std::ofstream out(Utf16ToUtf8(Ini()), std::ios::binary);
    out << Data;
  }
  // Returns the bytes undecoded and undecrypted. A file that cannot be opened gives an empty
  // string, not an error.
  std::string Raw(const std::u16string &Path) {
    std::ifstream in(Utf16ToUtf8(Path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string fDir;
  TWorkplaceSectionHooks fSavedHooks;
  TWorkplaceSecretHooks fSavedSecrets;
  int fAnsi = 0, fOem = 0;
};

}  // namespace

TEST_F(WorkplaceSettingsTest, FlagNames) {
  EXPECT_EQ(SettingsStoreFlagName(ssfXLTs), u"ssfXLTs");
  EXPECT_EQ(SettingsStoreFlagsText(SsfSet(ssfStartup) | SsfSet(ssfEditor) | SsfSet(ssfWorkingDir)),
            u"ssfStartup, ssfEditor, ssfWorkingDir");
  // The three checks tell the two selections apart: the start-up part is not in the main one, and
  // the working directory is in the main one but not in the backup one.
  EXPECT_FALSE(SsfHas(kMainSettingsStoreFlags, ssfStartup));
  EXPECT_TRUE(SsfHas(kMainSettingsStoreFlags, ssfWorkingDir));
  EXPECT_FALSE(SsfHas(kBackupSettingsStoreFlags, ssfWorkingDir));
}

// The file also holds keys of other parts. They must have no effect here: ShowTips stays true
// although the file says 0, and MaxTasks stays 10 although it says 3.
TEST_F(WorkplaceSettingsTest, StartupReadsOnlyItsKeys) {
  Put("[General]\r\nLanguage=7\r\nWorking Directory=/w\r\nVersion=9.9\r\nShow Tips=0\r\nMax tasks=3\r\n"
      "Last save path=/x\r\nLastViewModeID=v\r\nLegacyAnsiCodePage=1251\r\nLegacyOemCodePage=866\r\n");
  LoadWorkplaceSettingsEx(SsfSet(ssfStartup), Ini());
  const TWorkplaceSettings &w = WorkplaceSettings();
  EXPECT_EQ(w.Language, 7);
  EXPECT_EQ(w.WorkingDirectory, u"/w");
  EXPECT_EQ(w.Version, u"9.9");
  EXPECT_TRUE(w.ShowTips);
  EXPECT_EQ(w.MaxTasks, 10);
  EXPECT_EQ(w.LastSavePath, u"");
  EXPECT_EQ(w.LastViewModeID, u"");
  EXPECT_EQ(LegacyAnsiCodePage(), 1251);
  EXPECT_EQ(LegacyOemCodePage(), 866);
  // An unknown code page keeps the one in force.
  Put("[General]\r\nLegacyAnsiCodePage=77777\r\n");
  // There is no reset before this second load, so the code page in force is the 1251 set by the
  // first one.
  LoadWorkplaceSettingsEx(SsfSet(ssfStartup), Ini());
  EXPECT_EQ(LegacyAnsiCodePage(), 1251);
}

TEST_F(WorkplaceSettingsTest, DependentAndLegacyValues) {
  // A usable "Redial delay" wins, so 45 stays 45 although the legacy key is there. With 0 or junk
  // the legacy "Dial Treshhold" counts, times 60: 5 gives 300 and 2 gives 120. A negative delay is
  // itself multiplied by 60: -3 gives -180.
  struct {
    const char *lines;
    int delay;
  } cases[] = {{"Redial delay=0\r\nDial Treshhold=5\r\n", 300},
               {"Redial delay=45\r\nDial Treshhold=5\r\n", 45},
               {"Redial delay=-3\r\n", -180},
               {"Redial delay=junk\r\nDial Treshhold=2\r\n", 120},
               {"", 120}};
  for (const auto &c : cases) {
    // Without the reset, a value loaded for one case could pass for the result of the next.
    ResetWorkplaceSettings();
    Put(std::string("[General]\r\n") + c.lines);
    LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
    EXPECT_EQ(WorkplaceSettings().RedialDelay, c.delay) << c.lines;
  }
  ResetWorkplaceSettings();
  // The "new:" prefix marks what went through the hook, so the check below proves that an empty
  // MslOrder2 was filled by converting the old MslOrder.
  WorkplaceSectionHooks().ConvertMslOrder = [](const std::u16string &Old) { return u"new:" + Old; };
  Put("[General]\r\nMslOrder=1,2,3\r\nMslOrder2=\r\n");
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(WorkplaceSettings().MslOrder2, u"new:1,2,3");
  // The store writes the converted order under the new key, so a later load finds MslOrder2
  // filled.
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_NE(Raw(Ini()).find("MslOrder2=new:1,2,3\r\n"), std::string::npos);
  EXPECT_NE(Raw(Ini()).find("MslOrder=1,2,3\r\n"), std::string::npos);  // a store never removes keys
}

TEST_F(WorkplaceSettingsTest, StoreAndLoadRoundTrip) {
  TWorkplaceSettings &w = WorkplaceSettings();
  const std::u16string work = GetDefaultMailDir();  // the folder of the %WDIR% macro
  // One path lies inside the working directory and one outside, because they are stored
  // differently: with a folder ".../MAIL/", the path ".../MAIL/saved" becomes "%WDIR%/saved",
  // while "/elsewhere/sync" must come back unchanged.
  w.LastSavePath = work + u"saved";
  w.LastSyncPath = u"/elsewhere/sync";
  w.MaxTasks = 4;
  w.ShowTips = false;
  w.MsgListTabs = false;
  // U+4E16 does not fit a Western single-byte code page, which is why the check further down looks
  // at the UTF-8 key of this value.
  w.QuickSearchStyle = u"\u00AB%\u00BB \u4E16";
  // Holds a line break and a literal backslash. Both need escaping: the first to stay on one ini
  // line, the second so that "\x" is not taken for an escape when it is read back.
  w.HideInfoBlocks = u"one\r\ntwo\\x";
  // The value needs more than 32 bits and its eight bytes all differ, so a cut or a wrong byte
  // order would show.
  w.LastBirthCheck = 0x0102030405060708LL;
  // A low and a high index are set, so an array stored only in part would fail the check on entry
  // 87.
  w.CCColumns[0] = 9;
  w.CCColumns[87] = 7;
  w.Language = 3;
  StoreWorkplaceSettingsEx(kAllSettingsStoreFlags, Ini());
  const std::string raw = Raw(Ini());
  // The three lines are searched for as one string, so their order and their being adjacent are
  // checked too: the two macro forms first, then the full path.
  EXPECT_NE(raw.find("Last save path UTF8=%WDIR%/saved\r\nLast save pathRelative=%WDIR%/saved\r\nLast save path=" +
                     Utf16ToUtf8(work) + "saved\r\n"),
            std::string::npos);
  EXPECT_NE(raw.find("MsgListTAbs=0\r\n"), std::string::npos);
  // This test sets neither this value nor MessageBaseVersion; a store writes them all the same.
  EXPECT_NE(raw.find("EncryptedLayerMode=6\r\n"), std::string::npos);
  EXPECT_NE(raw.find("MessageBaseVersion=3\r\n"), std::string::npos);
  EXPECT_NE(raw.find("QuickSearchStyleAbsUTF8=" + Utf16ToUtf8(w.QuickSearchStyle)), std::string::npos);
  EXPECT_EQ(raw.find("one\r\ntwo"), std::string::npos);  // the list stays on one line
  // Even with all flags the working directory itself is not written.
  EXPECT_EQ(raw.find("Working Directory"), std::string::npos);

  // The reset drops the values set above, so whatever the checks below find came from the file.
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(kAllSettingsStoreFlags, Ini());
  const TWorkplaceSettings &r = WorkplaceSettings();
  EXPECT_EQ(r.LastSavePath, work + u"saved");
  EXPECT_EQ(r.LastSyncPath, u"/elsewhere/sync");
  EXPECT_EQ(r.MaxTasks, 4);
  EXPECT_FALSE(r.ShowTips);
  EXPECT_FALSE(r.MsgListTabs);
  EXPECT_EQ(r.QuickSearchStyle, u"\u00AB%\u00BB \u4E16");
  EXPECT_EQ(r.HideInfoBlocks, u"one\r\ntwo\\x");
  // Not set by this test: the default uses bare "\r" separators, and these have to survive the ini
  // file as well.
  EXPECT_EQ(r.TemplatePreviewHeaders, u"FROM\rTO\rCC\rSubject");
  EXPECT_EQ(r.LastBirthCheck, 0x0102030405060708LL);
  EXPECT_EQ(r.CCColumns[0], 9);
  EXPECT_EQ(r.CCColumns[87], 7);
  EXPECT_EQ(r.Language, 3);
  EXPECT_EQ(r.MessageBaseVersion, 3);
}

TEST_F(WorkplaceSettingsTest, DamagedFileReadsAsDefaults) {
  std::string junk = "[General]\r\nMax tasks=0xZZ\r\nShow Tips\0=0\r\n\x1A\r\nCC Columns=!!!!\r\nXlat Table=";
  junk += std::string(200000, '9');
  junk += "\r\nDial retries=";
  // The explicit length keeps the leading zero byte; built from the bare literal, the string would
  // be empty.
  junk += std::string("\0\x1A\x01", 3);
  // A second [General] section with a valid value. MaxTasks is still expected to be 10, so the
  // first section counts, and its unreadable "0xZZ" gives the default.
  junk += "\r\n[General]\r\nMax tasks=1\r\n";
  Put(junk);
  LoadWorkplaceSettingsEx(kAllSettingsStoreFlags, Ini());
  const TWorkplaceSettings &r = WorkplaceSettings();
  EXPECT_EQ(r.MaxTasks, 10);
  EXPECT_TRUE(r.ShowTips);
  EXPECT_EQ(r.XlatTable, 0);
  EXPECT_EQ(r.DialRetries, 10);
  EXPECT_EQ(r.CCColumns[0], 0);
  // A missing file: the defaults.
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(kAllSettingsStoreFlags, AppendPathW(fDir, u"none.ini"));
  EXPECT_EQ(WorkplaceSettings().QuickSearchTabColor, 32768);
}

// Follows a password from the plain file to the encrypted one: a load accepts the scrambled line
// in global.ini, and the next store moves the password to the secrets file and drops the line.
TEST_F(WorkplaceSettingsTest, PasswordsGoToTheEncryptedStore) {
  const std::string scrambled = ScramblePassword(u"s0cks-secret", true);
  Put("[General]\r\nSOCKS Proxy Password=" + scrambled + "\r\nHttp Proxy Password=not scrambled\r\n");
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(WorkplaceSettings().SOCKSProxyPassword, u"s0cks-secret");
  EXPECT_EQ(WorkplaceSettings().HttpProxyPassword, u"");
  // This password was never in global.ini. Neither its text nor its key name may turn up there
  // after the store.
  WorkplaceSettings().RASLoginPwd = u"ras-pw";
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  const std::string plain = Raw(Ini());
  EXPECT_EQ(plain.find(scrambled), std::string::npos);
  EXPECT_EQ(plain.find("ras-pw"), std::string::npos);
  EXPECT_EQ(plain.find("RAS Login Pwd"), std::string::npos);
  const std::string secrets = Raw(WorkplaceSecretsFileName());
  // Asserted first because a missing file also reads as empty, and the search for "ras-pw" below
  // would then prove nothing.
  ASSERT_FALSE(secrets.empty());
  EXPECT_EQ(secrets.find("ras-pw"), std::string::npos);
  ResetWorkplaceSettings();
  // The plain file no longer holds the passwords, so this load has to take them from the secrets
  // file.
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(WorkplaceSettings().SOCKSProxyPassword, u"s0cks-secret");
  EXPECT_EQ(WorkplaceSettings().RASLoginPwd, u"ras-pw");

  // Without the store key the secret cannot be kept: the plain line stays.
  ClearStoreKey();
  Put("[General]\r\nSOCKS Proxy Password=" + scrambled + "\r\n");
  // With the secrets file gone, the scrambled line is the one place left from which the password
  // can come.
  std::filesystem::remove(Utf16ToUtf8(WorkplaceSecretsFileName()));
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(WorkplaceSettings().SOCKSProxyPassword, u"s0cks-secret");
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_NE(Raw(Ini()).find(scrambled), std::string::npos);
}

// Pins the order in which the section hooks run. The load order does not mirror the store order:
// the store handles SelectedObject2 after HdrData and XLTs, the load before them, and the load has
// the extra steps GlobalPref3 and GlobalPref5.
TEST_F(WorkplaceSettingsTest, SectionHooksRunInOrder) {
  std::vector<TWorkplaceSectionStep> steps;
  WorkplaceSectionHooks().Section = [&](TWorkplaceSectionStep Step, TConfigStorageIni &S) {
    steps.push_back(Step);
    if (Step == wssStoreEditor) {
      // Switches the section and does not switch it back, to show that the steps after this hook
      // do not depend on it doing so.
      S.SetSection(u"Editor");
      S.WriteInteger(u"Tab", 4);
    }
  };
  bool ldapWritten = false;
  // Answers true so that the store gets as far as calling WriteLdapSearch.
  WorkplaceSectionHooks().LdapPurgeNeeded = [] { return true; };
  WorkplaceSectionHooks().WriteLdapSearch = [&](TConfigStorageIni &S) {
    ldapWritten = true;
    // No section is chosen here, yet the line is expected under [LDAP Search]: the caller selects
    // the section before it calls this hook.
    S.WriteInteger(u"Count", 1);
  };
  StoreWorkplaceSettingsEx(kAllSettingsStoreFlags, Ini());
  EXPECT_EQ(steps, (std::vector<TWorkplaceSectionStep>{wssStoreWindowSize, wssStoreGlobalPref2, wssStoreEditor,
                                                       wssStoreGlobalPref4, wssStoreTicker, wssStoreHdrData,
                                                       wssStoreXLTs, wssStoreSelectedObject2, wssStoreGlobalPref6}));
  EXPECT_NE(Raw(Ini()).find("[Editor]\r\nTab=4\r\n"), std::string::npos);
  // A hook that changes the section leaves "General" current for what follows.
  EXPECT_NE(Raw(Ini()).find("[General]"), std::string::npos);
  steps.clear();
  LoadWorkplaceSettingsEx(kAllSettingsStoreFlags, Ini());
  EXPECT_EQ(steps, (std::vector<TWorkplaceSectionStep>{wssLoadWindowSize, wssLoadGlobalPref2, wssLoadEditor,
                                                       wssLoadTicker, wssLoadGlobalPref3, wssLoadGlobalPref4,
                                                       wssLoadGlobalPref5, wssLoadSelectedObject2, wssLoadHdrData,
                                                       wssLoadXLTs, wssLoadGlobalPref6}));
  EXPECT_TRUE(ldapWritten);
  EXPECT_NE(Raw(Ini()).find("[LDAP Search]\r\nCount=1\r\n"), std::string::npos);
}

TEST_F(WorkplaceSettingsTest, UnusableWorkingDirectoryEndsTheProgram) {
  // A file where the folder should be.
  const std::u16string blocker = AppendPathW(fDir, u"blocker");
  // The temporary stream closes at the end of the statement, so the file exists before the load. A
  // regular file in the path makes it impossible to create MAIL/ below it.
  std::ofstream(Utf16ToUtf8(blocker)) << "x";
  WorkplaceSectionHooks().WorkingDirectory = [blocker] { return blocker + u"/MAIL/"; };
  std::u16string shown;
  int exitCode = -1;
  // TearDown does not restore this service, so the test keeps the old box and puts it back right
  // after the load.
  auto savedBox = FoundationServices().ErrorBox;
  FoundationServices().ErrorBox = [&](const std::u16string &Text) { shown = Text; };
  // Recording the code instead of ending the process lets the load return and the checks run. The
  // value -1 stands for "not called".
  WorkplaceSectionHooks().TerminateProcess = [&](int Code) { exitCode = Code; };
  LoadWorkplaceSettingsEx(SsfSet(ssfEnvironment), Ini());
  FoundationServices().ErrorBox = savedBox;
  EXPECT_EQ(exitCode, 1);
  EXPECT_NE(shown.find(u"Failed to create working directory"), std::u16string::npos);
  EXPECT_NE(shown.find(blocker), std::u16string::npos);

  // A usable one is made, and the probe file is gone again.
  exitCode = -1;
  // Several levels are missing here, and the load has to create all of them.
  const std::u16string work = AppendPathW(fDir, u"deep/er/MAIL/");
  WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
  LoadWorkplaceSettingsEx(SsfSet(ssfEnvironment), Ini());
  EXPECT_EQ(exitCode, -1);
  EXPECT_TRUE(std::filesystem::is_directory(Utf16ToUtf8(work)));
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(work + u"test.tmp")));
}

TEST_F(WorkplaceSettingsTest, FailedStoreRaisesAndKeepsTheSettings) {
  WorkplaceSettings().MaxTasks = 2;
  // The folder "no/dir" does not exist, so the file cannot be created. The caller learns of it by
  // the exception, and the settings in memory stay as they were.
  EXPECT_ANY_THROW(StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, AppendPathW(fDir, u"no/dir/global.ini")));
  EXPECT_EQ(WorkplaceSettings().MaxTasks, 2);
}

TEST_F(WorkplaceSettingsTest, ProgramStartLoadsTheStartupPart) {
  // The start-up step reads the start-up part (global.ini of the program's folder).
  ResetWorkplaceSettings();
  LoadStartupSettings();
  // "Max tasks" does not belong to the start-up part, so the default holds whatever the file in
  // the program's folder says.
  EXPECT_EQ(WorkplaceSettings().MaxTasks, 10);
}

TEST_F(WorkplaceSettingsTest, BackupSelectionRoundTrips) {
  WorkplaceSettings().MaxTasks = 6;
  WorkplaceSettings().Language = 5;
  // The result names a temporary file that belongs to the caller, who deletes it when done.
  const std::u16string file = StoreSettingsForBackup();
  ASSERT_FALSE(file.empty());
  ResetWorkplaceSettings();
  LoadSettingsFromBackup(file);
  EXPECT_EQ(WorkplaceSettings().MaxTasks, 6);
  EXPECT_EQ(WorkplaceSettings().Language, -1);  // the start-up part is not in a backup
  DeleteTempFile(file);
}

TEST_F(WorkplaceSettingsTest, DamagedSecretsAreKeptToldOnceAndNeverWrittenBackEmpty) {
  // The same 16 characters as the store key set in SetUp.
  const std::string key = "0123456789abcdef";
  struct Case {
    const char *Name;
    TFileDamage Damage;
    // The byte to flip. 0x7FFFFFFF stands for the middle of the file, worked out below as half its
    // size, since the size is not known until the file is stored.
    std::size_t At;
  } cases[] = {
      {"flipped first byte", TFileDamage::FlipByte, 0},
      {"flipped byte in the first block", TFileDamage::FlipByte, 21},
      {"flipped byte in the middle", TFileDamage::FlipByte, 0x7FFFFFFF},
      {"truncated", TFileDamage::Truncate, 0},
      {"another key", TFileDamage::AnotherKey, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // A working directory per case: the user is told once per file.
    const std::u16string work = AppendPathW(fDir, Utf8ToUtf16("MAIL" + std::to_string(++n) + "/"));
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    // The log goes to the folder of this case, so the text read below cannot come from an earlier
    // one.
    SetExLogFolderForTest(work);
    ResetWorkplaceSettings();
    WorkplaceSettings().SOCKSProxyPassword = u"socks-pw";
    WorkplaceSettings().HttpProxyPassword = u"http-pw";
    WorkplaceSettings().RASLoginPwd = u"ras-pw";
    StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
    const std::string file = Utf16ToUtf8(WorkplaceSecretsFileName());
    DamageStoreFile(file, c.Damage, key, c.At == 0x7FFFFFFF ? Raw(WorkplaceSecretsFileName()).size() / 2 : c.At);
    const std::string damaged = Raw(WorkplaceSecretsFileName());
    // Lives for one case, so the count of boxes starts at zero each time.
    TBoxRecorderScope boxes;

    // Two normal starts and stops.
    for (int run = 0; run < 2; ++run) {
      ResetWorkplaceSettings();
      LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
      StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
    }
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
    EXPECT_TRUE(Raw(WorkplaceSecretsFileName()) == damaged);
    ASSERT_EQ(boxes.Boxes->Texts.size(), 1u);
    EXPECT_NE(boxes.Boxes->Texts[0].find("WorkplaceSecrets.ENI"), std::string::npos) << boxes.Boxes->Texts[0];
    EXPECT_NE(ReadExLogText(Utf16ToUtf8(work) + "ex_log.txt").find(file), std::string::npos);
    // All three passwords end in "pw", so one search covers them. The key name "RAS Login Pwd"
    // does not match because of its capital P.
    EXPECT_EQ(Raw(Ini()).find("pw"), std::string::npos);

    // A password the user sets goes to a new file once the damaged one is kept.
    WorkplaceSettings().HttpProxyPassword = u"new-http";
    StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
    EXPECT_TRUE(ReadRawFile(file + ".damaged") == damaged);
    ResetWorkplaceSettings();
    LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
    EXPECT_EQ(WorkplaceSettings().HttpProxyPassword, u"new-http");
    // Still one box: storing and reading the new file adds no message.
    EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
  }
  SetExLogFolderForTest(u"");
}

TEST_F(WorkplaceSettingsTest, UnchangedAndNeverReadPasswordsAreNotWritten) {
  TBoxRecorderScope boxes;
  // Only one of the three passwords is set, so the secrets file is stored without the keys of the
  // others.
  WorkplaceSettings().SOCKSProxyPassword = u"socks-pw";
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  const std::string stored = Raw(WorkplaceSecretsFileName());
  // The file lacks the other two keys; a start and stop neither rewrites it
  // nor stores them as "no password".
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(WorkplaceSettings().SOCKSProxyPassword, u"socks-pw");
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_TRUE(Raw(WorkplaceSecretsFileName()) == stored);
  std::string plain;
  // Gives the decrypted text, in which key names can be searched for.
  LoadStoreFileToAnsiString(WorkplaceSecretsFileName(), plain);
  EXPECT_EQ(plain.find("Http Proxy Password"), std::string::npos) << plain;
  // Clearing a password the store held is a change and is written.
  WorkplaceSettings().SOCKSProxyPassword.clear();
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(WorkplaceSettings().SOCKSProxyPassword, u"");
  // A key that is absent from the secrets file is not treated as damage, so no box appears.
  EXPECT_TRUE(boxes.Boxes->Texts.empty());
}

TEST_F(WorkplaceSettingsTest, WorkingDirectorySettingIsReadForTheChoiceOfTheFolder) {
  auto &reader = WorkDirSettingReader();
  ASSERT_TRUE(reader);
  const std::u16string dir = AddBackslash(fDir);
  EXPECT_EQ(reader(dir), u"");  // no global.ini yet
  // Both forms of the setting are present and differ; the UTF-8 one wins. The bytes C3 B6 are one
  // character, so the result also shows that it was decoded as UTF-8.
  Put("[General]\r\nWorking Directory=/plain/old\r\nWorking DirectoryAbsUTF8=/srv/J\xC3\xB6rg\r\n");
  EXPECT_EQ(Utf16ToUtf8(reader(dir)), "/srv/J\xC3\xB6rg");
  Put("[General]\r\nLanguage=7\r\n");
  EXPECT_EQ(reader(dir), u"");
}

TEST_F(WorkplaceSettingsTest, QuotingSettingsLiveInTheEditorSection) {
  // The editor part reads and writes them; other parts leave them alone.
  Put("[Editor]\r\nLeft margin=64\r\nQuote Position=12\r\nSmartWrapQuotes=0\r\nWrap in Windows editor=1\r\n");
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  // The file says 64, but this part does not read the editor section, so the default 70 stays.
  EXPECT_EQ(WorkplaceSettings().QuoteWrapWidth, 70);
  LoadWorkplaceSettingsEx(SsfSet(ssfEditor), Ini());
  // A reference, not a copy: the checks after the next load see the new values through it.
  const TWorkplaceSettings &r = WorkplaceSettings();
  EXPECT_EQ(r.QuoteWrapWidth, 64);
  EXPECT_EQ(r.QuoteNameLimit, 12);
  EXPECT_FALSE(r.SmartWrapQuotes);
  EXPECT_TRUE(r.WrapInWindowsEditor);

  // Missing keys keep the values in force; values out of range are bounded.
  Put("[Editor]\r\nLeft margin=999999\r\nQuote Position=-4\r\n");
  LoadWorkplaceSettingsEx(SsfSet(ssfEditor), Ini());
  EXPECT_EQ(r.QuoteWrapWidth, 32000);
  EXPECT_EQ(r.QuoteNameLimit, 1);
  EXPECT_FALSE(r.SmartWrapQuotes);
  EXPECT_TRUE(r.WrapInWindowsEditor);

  ResetWorkplaceSettings();
  WorkplaceSettings().QuoteWrapWidth = 72;
  // Starts from no file, so the section examined below holds just what this store writes.
  std::filesystem::remove(Utf16ToUtf8(Ini()));
  StoreWorkplaceSettingsEx(SsfSet(ssfEditor), Ini());
  const std::string raw = Raw(Ini());
  const std::size_t editor = raw.find("[Editor]\r\n");
  ASSERT_NE(editor, std::string::npos) << raw;
  // Cuts out the editor section up to the next "[" at the start of a line. The cut drops the last
  // line's "\r\n", so it is added again for the searches below. If no section follows, the huge
  // count makes substr run to the end of the text.
  const std::string section = raw.substr(editor, raw.find("\r\n[", editor) - editor) + "\r\n";
  // The leading "\n" ties each key to the start of a line, so the end of a longer key name cannot
  // match. Only the margin was set to 72; the other three lines are defaults.
  for (const char *line : {"\nSmartWrapQuotes=1\r\n", "\nLeft margin=72\r\n", "\nWrap in Windows editor=0\r\n",
                           "\nQuote Position=20\r\n"})
    EXPECT_NE(section.find(line), std::string::npos) << line << " in " << section;
  ResetWorkplaceSettings();
  LoadWorkplaceSettingsEx(SsfSet(ssfEditor), Ini());
  EXPECT_EQ(WorkplaceSettings().QuoteWrapWidth, 72);
}

TEST_F(WorkplaceSettingsTest, OpenPgpWindowPlacesGoWithTheWindowSizes) {
  EXPECT_EQ(PgpWindowSettings().Log, TPgpWindowBounds());
  // As a signed 32-bit number this is -2147483647, the mark of a window without a stored place.
  EXPECT_EQ(PgpWindowSettings().Log.Left, static_cast<std::int32_t>(0x80000001u));
  PgpWindowSettings().KeyManager = {10, 20, 600, 400};
  // A negative Left is a real position and must come back as -5, not be taken for unset.
  PgpWindowSettings().Log = {-5, 30, 700, 200};
  PgpWindowSettings().LogStayOnTop = true;
  StoreWorkplaceSettingsEx(SsfSet(ssfWindowSize), Ini());
  EXPECT_NE(Raw(Ini()).find("[PGP Windows]\r\n"), std::string::npos);
  ResetWorkplaceSettings();
  // Another part leaves them at their unset values.
  LoadWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  EXPECT_EQ(PgpWindowSettings().KeyManager, TPgpWindowBounds());
  LoadWorkplaceSettingsEx(SsfSet(ssfWindowSize), Ini());
  EXPECT_EQ(PgpWindowSettings().KeyManager, (TPgpWindowBounds{10, 20, 600, 400}));
  EXPECT_EQ(PgpWindowSettings().Log, (TPgpWindowBounds{-5, 30, 700, 200}));
  EXPECT_TRUE(PgpWindowSettings().LogStayOnTop);
}

namespace {

TEST_F(WorkplaceSettingsTest, ARestoredSessionKeepsItsRunOnceEntryOnceTheDesktopSessionEnds) {
  std::vector<std::u16string> cleared;
  WorkplaceSectionHooks().ClearRunOnceValue = [&cleared](const std::u16string &Name) { cleared.push_back(Name); };
  // The session manager's end of the session reaches the main window's hook
  // (and stays ended for the rest of the process).
  TAppHookerServices savedApp = AppHookerServices();
  AppHookerServices().CloseMainForm = [] {};
  TWindowMessage end;
  end.Msg = WM_ENDSESSION;
  // For WM_ENDSESSION a nonzero WParam means that the session really is ending; zero would mean
  // that the end was called off.
  end.WParam = 1;
  LRESULT result = 0;
  ASSERT_TRUE(GetAppHooker()->MainWindowMsgHook(end, result));
  AppHookerServices() = savedApp;
  struct TCase {
    bool RestoreSession;
    std::size_t Cleared;
  } cases[] = {{true, 0}, {false, 1}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.RestoreSession);
    // Both cases share the vector, so it is emptied before each count. With RestoreSession on, no
    // entry is removed; with it off, one is.
    cleared.clear();
    WorkplaceSettings().RestoreSession = c.RestoreSession;
    ClearRunOnce();
    EXPECT_EQ(cleared.size(), c.Cleared);
  }
}

}  // namespace
