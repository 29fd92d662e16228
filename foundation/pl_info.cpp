#include "foundation/pl_info.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/app_hooker.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/charsets.h"
#include "foundation/gui_app.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

void DefaultSleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void DefaultExit(int code) { TerminateProcessNow(code); }

bool DefaultSpawn(const std::vector<std::string> &args) { return SpawnProcess(GetProgramFileName(), args); }

void (*gSleep)(unsigned) = DefaultSleep;
bool (*gSpawnSelf)(const std::vector<std::string> &) = DefaultSpawn;
void (*gExitNow)(int) = DefaultExit;

// The texts of a start-up restore that failed: no backup, or one not restored whole.
constexpr int kMsgRestoreNoBackup = 6803;
constexpr int kMsgRestorePartly = 6804;

std::unique_ptr<std::thread> gTbxUtilsThread;
std::unique_ptr<std::thread> gInterfaceScriptsThread;
std::unique_ptr<std::thread> gSelfTestThread;
bool gAddrBooksLoaded = false;

// A whole decimal number of 32 bits with an optional sign and blanks around
// it, or def. The text utilities have no signed form that takes "+" and blanks.
long long StrToIntDefW(const std::u16string &text, long long def) {
  std::u16string s = TrimW(text);
  if (s.empty()) return def;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == u'-' || s[0] == u'+') {
    negative = s[0] == u'-';
    i = 1;
  }
  if (i >= s.size()) return def;
  long long value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return def;
    value = value * 10 + (s[i] - u'0');
    if (value > 0x7FFFFFFFLL + 1) return def;
  }
  value = negative ? -value : value;
  if (value > 0x7FFFFFFFLL || value < -0x80000000LL) return def;
  return value;
}

// "%XX" sequences decoded as UTF-8 bytes; a "%" without two hex digits stays.
std::u16string PercentDecodeW(const std::u16string &s) {
  std::string bytes;
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  std::string pending;
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      pending.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
      continue;
    }
    if (!pending.empty()) {
      out += Utf8ToUtf16(pending);
      pending.clear();
    }
    out.push_back(s[i]);
  }
  if (!pending.empty()) out += Utf8ToUtf16(pending);
  return out;
}

bool FileExistsW(const std::u16string &name) {
  struct stat st;
  return !name.empty() && stat(Utf16ToUtf8(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ShowError(const std::u16string &text) {
  if (FoundationServices().ErrorBox)
    FoundationServices().ErrorBox(text);
  else
    ErrorBox(text);
}

void Timing(const char16_t *text) { StartupTimingLog(text); }

void Restart(const std::vector<std::string> &args) {
  gSpawnSelf(args);
  gExitNow(0);
}

void JoinThread(std::unique_ptr<std::thread> &thread) {
  if (thread && thread->joinable()) thread->join();
  thread.reset();
}

// Writes the text of a failed self-test as the exception it stands for.
void Require(bool passed, const char *failure) {
  if (!passed) throw Exception(failure);
}

// Runs one engine's self-test: false raises with its failure text. An engine
// that is not built left its slot empty: the test is noted as not available
// and start-up goes on.
void RunSelfTest(const std::function<bool()> &Test, const char *Name) {
  if (!Test) {
    StartupTimingLog(Utf8ToUtf16(Name) + u" not available");
    return;
  }
  Require(Test(), Name);
}
void RunSelfTest(const std::function<void()> &Test, const char *Name) {
  if (!Test) {
    StartupTimingLog(Utf8ToUtf16(Name) + u" not available");
    return;
  }
  Test();
}

void SelfTestThreadBody() {
  Timing(u"TSelfTestThread - Start");
  try {
    auto &tests = SelfTestServices();
    RunSelfTest(tests.Sha224SelfTest, "SHA224SelfTest");
    RunSelfTest(tests.Sha256SelfTest, "SHA256SelfTest");
    RunSelfTest(tests.Sha384SelfTest, "SHA384SelfTest");
    RunSelfTest(tests.Sha512SelfTest, "SHA512SelfTest");
    Timing(u"ShaNewSelfTest");
    RunSelfTest(tests.PgpCoreSelfTest, "PgpCoreSelfTest");
    Timing(u"PgpCoreSelfTest");
    GetAppHooker()->BeforeCiphersSelfTest();
    RunSelfTest(tests.RunCryptoSelfTests, "DoCiphersSelfTest");
    Timing(u"CiphersSelfTest");
    if (FindParamStartingWith(u"/DISABLE_NTLM_SELF_TEST") == 0) {
      RunSelfTest(tests.NtlmSelfTest, "NTLMSelfTest");
      Timing(u"NTLMSelfTest");
    } else {
      Timing(u"NTLM Self-test disabled by command line");
    }
    RunSelfTest(tests.Asn1SelfTest, "ASN1SelfTest");
    Timing(u"ASN1SelfTest");
    RunSelfTest(tests.TlsSelfTest, "DoTLSSelfTest");
    Timing(u"DoTLSSelfTest");
    RunSelfTest(tests.CmsSelfTest, "smCMSSelfTest");
    Timing(u"smCMSSelfTest");
    Timing(u"TSelfTestThread - Done");
  } catch (const std::exception &e) {
    StartupOptions().SelfTestFailed = true;
    WriteExLog(u"plmain", u"SelfTest", &e);
    ShowError(ExceptionMessage(e));
  }
}

// The interface owner (17) will register this once it compiles the UI definitions.
void InterfaceScriptsThreadBody() {
  Timing(u"TInterfaceScriptsThread.Start");
  try {
    InterfaceServices().CompileUIDefinitions();
  } catch (const ESilentException &) {
    // Raised after the user was told: nothing more to say.
  } catch (const std::exception &e) {
    WriteExLog(u"plmain", u"TInterfaceScriptsThread", &e);
    InterfaceServices().SaveUnfinishedWork();
  }
  Timing(u"TInterfaceScriptsThread.Finish");
}

// The plug-in owner (23) will register the plug-in start-up as its own step.
void InitializePluginBridge() {
  const bool removeAll = FindParamStartingWith(u"/REMOVE_ALL_PLUGINS") > 0;
  try {
    if (removeAll) ShowError(GetLngString(3137));
    PluginServices().LoadAVSettings();
    PluginServices().LoadPlugins();
    if (removeAll) Restart({});
    // Plug-ins that ask for COM get nothing more here: there is no COM to start.
    for (auto &plugin : PluginServices().LoadedPlugins())
      if (plugin.SetBridge) plugin.SetBridge();
  } catch (const std::exception &e) {
    WriteExLog(u"plmain", u"InitializePluginBridge", &e);
    if (!removeAll) Restart({"/REMOVE_ALL_PLUGINS"});
  }
}

// The address-book owner (19) will register the loading of the address books.
void LoadAddrBooks() {
  if (gAddrBooksLoaded) return;
  gAddrBooksLoaded = true;
  // A refused or cancelled start-up login is a start that failed.
  if (!FoundationServices().StartupLogin()) {
    gExitNow(1);
    return;
  }
  auto &books = AddressBookServices();
  std::u16string profile = ModelServices().LoginAccountAdrProfile();
  if (profile.empty()) {
    std::u16string path = ConfigServices().AddrBookDefaultProfilePath();
    if (path.empty())
      profile = AppendPathW(GetDefaultMailDir(), books.GetAddrBookIniFileName());
    else if (path.find(u'\\') == std::u16string::npos && path.find(u'/') == std::u16string::npos)
      profile = AppendPathW(GetDefaultMailDir(), path);
    else
      profile = path;
  }
  books.SetProfile(profile);
  if (!books.WindowHasAddressBook()) {
    std::size_t slash = profile.find_last_of(u"/\\");
    books.CreateDefaultProfile(slash == std::u16string::npos ? std::u16string() : profile.substr(0, slash + 1));
    books.StoreGridColumns(profile);
  }
  ModelServices().AccountsABLoaded();
}

int RemoveEntry(const char *path, const struct stat *, int type, struct FTW *) {
  if (type == FTW_DP)
    rmdir(path);
  else
    unlink(path);
  return 0;
}

void SetDefaultProgramsHandler() {}
void FinalizeDefaultProgramsHandler() {}

TStartupRegistration gSteps[] = {
    {CheckPellamCommandLineOptions, slmStartImmediately, 4, u"CheckPellamCommandLineOptions"},
    {CheckPellamCommandLineActions, slmStartImmediately, 6, u"CheckPellamCommandLineActions"},
    {SetDefaultProgramsHandler, slmStartImmediately, 120, u"SetDefaultProgramsHandler"},
    {RunInitTbxUtilsThread, slmStartImmediately, 223, u"RunInitTbxUtilsThread"},
    {SetIgnoreExceptions, slmStartImmediately, 233, u"SetIgnoreExceptions"},
    // The start of the application. The steps of the configuration fall
    // between these by their priorities: the store key's set-up (205), the
    // start-up part of the settings (210) and the loading of the key (225);
    // the model's log thread starts at 216 and its records follow at 230.
    {StartPellam, slmAppCreated, 200, u"StartPellam"},
    {PrepareWorkDir, slmAppCreated, 215, u"PrepareWorkDir"},
    {SetupTokenAfterLoadMasterKey, slmAppCreated, 228, u"SetupTokenAfterLoadMasterKey"},
    {CheckWDir, slmAppCreated, 455, u"CheckWDir"},
    {LoadMoreButtonsHint, slmAppCreated, 457, u"LoadMoreButtonsHint"},
    {InitializePlugins, slmAppCreated, 1000, u"InitializePlugins"},
    {RunStartupThreads, slmMainFormCreated, 4010, u"RunStartupThreads"},
    {InitClientParts, slmMainFormCreated, 5005, u"InitClientParts"},
    {BeforeMainformInitialize, slmMainFormCreated, 5008, u"BeforeMainformInitialize"},
    {FreePipeThread, slmShutdown, 15000, u"FreePipeThread"},
    {FinalizeDefaultProgramsHandler, slmShutdown, 19700, u"FinalizeDefaultProgramsHandler"},
};

}  // namespace

TStartupOptions &StartupOptions() {
  static TStartupOptions options;
  return options;
}

void Crc32SelfTest() {
  static const char kText[] = "The quick brown fox jumps over the lazy dog";
  if (Crc32OfAnsi(std::string(kText, 43)) != 0xBEB05CC6u) throw Exception("CRC32 Test Error");
  if (Crc32CFast(0, kText, 43) != 0x22620404u) throw Exception("CRC32Fast Test Error");
}

void CheckPellamCommandLineOptions() {
  auto &options = StartupOptions();
  options.ForwardCount = ParamCount();

  if (int idx = FindParamStartingWith(u"/Reg:"); idx > 0 && options.InstanceSuffix.empty()) {
    std::u16string param = ParamStr(idx);
    std::u16string upper = param;
    std::transform(upper.begin(), upper.end(), upper.begin(), UpCaseAsciiChar);
    std::size_t at = upper.find(u"/REG:");
    if (at != std::u16string::npos) {
      std::u16string rest = param.substr(at + 5);
      options.InstanceSuffix = rest.substr(0, rest.find(u' '));
      // The instance mutex, the command pipe and the alerter take their
      // names from the internal name, so a second set of data runs apart.
      SetInternalNameSuffix(options.InstanceSuffix);
    }
  }

  auto &net = NetworkStartFlags();
  if (FindParamStartingWith(u"/LOGIPRESOLVER") > 0) net.LogIpResolver = true;
  if (FindParamStartingWith(u"/NO_GETADDRINFO") > 0)
    for (bool &flag : net.NoGetAddrInfo) flag = true;
  if (FindParamStartingWith(u"/NOIKEYPOLL") > 0) net.NoIKeyPoll = true;
  net.Pop3ForceTop = FindParamStartingWith(u"/POP3FORCETOP") > 0;

  if (ParamStr(1) == u"WAIT") {
    long long handle = StrToIntDefW(ParamStr(2), -1);
    if (int rc = SignalInheritedEvent(static_cast<long>(handle)); rc != 0)
      ShowError(u"SetEvent Failed " + IntToStrW(rc));
    std::u16string folder = ParamStr(3);
    std::u16string spaced;
    for (char16_t c : folder) {
      if (c == u'+')
        spaced += u"%20";
      else
        spaced.push_back(c);
    }
    options.CleanupFolder = PercentDecodeW(spaced);
    options.ForwardCount = 0;
  }
  if (ParamStr(1) == u"DELETE") {
    std::u16string target = TrimW(ParamStr(2));
    if (target.size() >= 3 && target.compare(0, 3, u"***") == 0) {
      options.CleanupFile = target.substr(3);
      options.ForwardCount = 0;
    }
  }
}

void CheckPellamCommandLineActions() {
  if (int idx = FindParamStartingWith(u"/DELAY"); idx > 0) {
    std::u16string text = ParamStr(idx).substr(6);
    if (!text.empty() && text[0] == u':') text.erase(0, 1);
    long long ms = StrToIntDefW(text, 1000);
    if (ms < 0) ms = 1000;  // a negative wait is no number of milliseconds
    gSleep(static_cast<unsigned>(ms));
  }
  if (FindParamStartingWith(u"/INSTALLMAPI") > 0) FoundationServices().InstallMapiHandler(u"libpellam-mapi.so");
}

void SetIgnoreExceptions() {
  for (const char *name : {"ESilentException", "EAbort", "EJpeg", "ERssException", "EEncodingError", "EDOMParseError"})
    FoundationServices().AddReportItem(name);
}

void RunInitTbxUtilsThread() {
  // The toolbar pack of this GUI library needs no initialisation of its own;
  // the thread keeps its place and its timing notes in the start-up order.
  gTbxUtilsThread = std::make_unique<std::thread>([] {
    Timing(u"InitTbxUtils - Start");
    Timing(u"InitTbxUtils - Finish");
  });
}

void WaitInitTbxUtilsThread() {
  if (!gTbxUtilsThread) return;
  Timing(u"WaitInitTbxUtilsThread#1");
  JoinThread(gTbxUtilsThread);
  Timing(u"WaitInitTbxUtilsThread#2");
}

void StartPellam() {
  TApplicationHooker *hooker = GetAppHooker();
  Timing(u"Application.Initialize");
  std::u16string title;
  hooker->ApplicationTitle(title);
  GuiApplication().SetTitle(title);
  hooker->SetupTokenBeforeCfgLoadStartup();
}

void PrepareWorkDir() {
  TApplicationHooker *hooker = GetAppHooker();
  FoundationServices().SetExceptionLogFileDir(GetDefaultMailDir());
  Timing(u"SetExceptionLogFileDir");
  hooker->StartupCheckLanguage();
  Timing(u"StartupCheckLanguage");
  hooker->SetupTokenBeforeDefineWorkDir();
  Timing(u"SetupTokenBeforeDefineWorkDir");
  hooker->DefineWorkDir();
  Timing(u"DefineWorkDir");
  // The model's log thread follows in its own step (216).
}

void SetupTokenAfterLoadMasterKey() { GetAppHooker()->SetupTokenAfterLoadMasterKey(); }

void CheckWDir() {
  // The backup owner (24) will register the restore of an installation backup.
  RestoreInstallBackup();
  if (ModelServices().AccountCount() == 0) RestoreInstallBackup();
  // The accounts and the root folders follow in the model's step (456).
}

void LoadMoreButtonsHint() {
  // The interface owner (17) will register this once it fills the named UI texts.
  StartupOptions().MoreButtonsHint = InterfaceServices().GetNamedUIString(u"hMoreButtons");
}

void InitializePlugins() {
  Timing(u"TPluginsThread.Start");
  PluginServices().CreateCoreBridge();
  Timing(u"InitializePluginBridge");
  InitializePluginBridge();
  Timing(u"TPluginsThread.Done");
}

void RunStartupThreads() {
  gInterfaceScriptsThread = std::make_unique<std::thread>(InterfaceScriptsThreadBody);
  gSelfTestThread = std::make_unique<std::thread>(SelfTestThreadBody);
}

void WaitForStartupThreads() {
  if (gInterfaceScriptsThread) {
    Timing(u"WaitInterfaceScriptsThread#1");
    JoinThread(gInterfaceScriptsThread);
    Timing(u"WaitInterfaceScriptsThread#2");
  }
  WaitInitTbxUtilsThread();
  // The interface owner (17) will register the toolbar theme once it applies themes.
  std::u16string theme = ConfigServices().ToolbarThemeName();
  if (!theme.empty()) InterfaceServices().ApplyToolbarTheme(theme);
  // The glyphs follow in a step of their own (5006), once the themes are in.
}

void InitClientParts() {
  StartupOptions().NoAccounts = ModelServices().AccountCount() == 0;
  FoundationServices().SetupHelpFile();
  Timing(u"SetupHelpFile");
  KillTempOpenAttachmentFiles();
  Timing(u"KillTempOpenAttachmentFiles");
  LoadAddrBooks();
  Timing(u"LoadAddrBooks");
  // The root's second start stays in this step: it falls between the address
  // books and the wait for the start-up threads, both of which stay here.
  ModelServices().RootInitRoot();
  WaitForStartupThreads();
  // The glyphs (5006) and the connection centre (5007) come next, each in
  // its owner's step; BeforeMainformInitialize (5008) closes the client parts.
}

void BeforeMainformInitialize() { GetAppHooker()->BeforeMainformInitialize(); }

void FreePipeThread() {
  WaitInitTbxUtilsThread();
  JoinThread(gInterfaceScriptsThread);
  JoinThread(gSelfTestThread);
  if (StartupOptions().SelfTestFailed) gExitNow(1);
}

void RestoreInstallBackup() {
  std::u16string file;
  bool fromTemp = false;
  if (int idx = FindParamStartingWith(u"/RTBK:"); idx > 0) file = ParamStr(idx).substr(6);
  if (file.empty() || !FileExistsW(file)) {
    const std::u16string asked = file;
    file = GetTempDir() + u"install.plk";
    if (!FileExistsW(file)) {
      // A backup named on the command line that is not there is no restore either.
      if (!asked.empty()) ReportFailedInstallRestore(asked, false, true);
      return;
    }
    fromTemp = true;
  }
  const bool encrypted = ConfigServices().IsStoreEncrypted();
  const bool isBackup = BackupServices().BackupHeaderNamesBackup(file, encrypted);
  const bool restored = isBackup && BackupServices().RestoreBackup(file, encrypted, 1023);
  if (fromTemp) unlink(Utf16ToUtf8(file).c_str());
  if (!restored) ReportFailedInstallRestore(file, isBackup, !fromTemp);
}

void ReportFailedInstallRestore(const std::u16string &File, bool WasBackup, bool FromCommandLine) {
  // A restore asked for on the command line that did not restore whole ends
  // the start: the user hears why, and the exit code says it failed. What
  // was restored stays; a later run adds only what is still missing.
  const std::u16string text = FormatW(GetLngString(WasBackup ? kMsgRestorePartly : kMsgRestoreNoBackup), {File});
  WriteExLog(u"plmain", text);
  const std::string line = Utf16ToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  if (FromCommandLine) gExitNow(1);
}

void KillTempOpenAttachmentFiles() {
  std::string dir = Utf16ToUtf8(GetTempDir()) + "pellam";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // Only the files directly inside; links are removed, never followed.
  nftw(dir.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

void RemoveStartupCleanupTargets() {
  auto &options = StartupOptions();
  if (!options.CleanupFolder.empty() && options.CleanupFolder != u"/")
    nftw(Utf16ToUtf8(options.CleanupFolder).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  if (!options.CleanupFile.empty()) unlink(Utf16ToUtf8(options.CleanupFile).c_str());
}

int ProgramMain() {
  Crc32SelfTest();
  auto fileTime = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() / 100;
  };
  const long long start = fileTime();

  TStartupManager *manager = StartupManager();
  manager->Execute(slmStartImmediately);
  GuiApplication().Initialize();
  try {
    manager->Execute(slmAppCreated);
  } catch (const EAbort &) {
    // No store key (a wrong PIN, a token that cannot be used, a cancelled
    // prompt): the step showed why, and the start failed.
    return 1;
  }
  TApplicationHooker *hooker = GetAppHooker();
  hooker->CreateMainForm();
  StartupOptions().MainFormCreated = true;
  GuiApplication().SetMessageHook([hooker](TWindowMessage &m) {
    LRESULT result = 0;
    return hooker->MainWindowMsgHook(m, result);
  });
  manager->Execute(slmBkLoad);
  manager->Execute(slmMainFormCreated);
  if (!ConfigServices().MainWindowShowTask()) hooker->ShowMailWindowDirectly();
  // The start-up time is told once the message loop has taken up what the
  // window's show queued before it, its first activation among them: a
  // session ended by whoever waited for the line then finds the start complete
  // and stores the settings, as it does for a user who closes the window.
  HWND timing = AllocateMessageTarget([&](TWindowMessage &) -> LRESULT {
    StartupTimingLog(u"Startup time is " + WidenBytes(Int64ToStrA(fileTime() - start)));
    return 0;
  });
  PostMessage(timing, 0, 0, 0);
  int code = GuiApplication().Run();
  DeallocateMessageTarget(timing);
  manager->Execute(slmBeforeAppDestroy);
  return code;
}

void SetStartupSleepForTest(void (*sleep)(unsigned)) { gSleep = sleep ? sleep : DefaultSleep; }
void SetStartupExitForTest(void (*exitNow)(int)) { gExitNow = exitNow ? exitNow : DefaultExit; }
void SetStartupRestartForTest(bool (*spawnSelf)(const std::vector<std::string> &args)) {
  gSpawnSelf = spawnSelf ? spawnSelf : DefaultSpawn;
}

void ResetStartupStateForTest() {
  StartupOptions() = TStartupOptions();
  NetworkStartFlags() = TNetworkStartFlags();
  SetInternalNameSuffix(u"");
  gAddrBooksLoaded = false;
  JoinThread(gTbxUtilsThread);
  JoinThread(gInterfaceScriptsThread);
  JoinThread(gSelfTestThread);
}
