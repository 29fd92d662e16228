#pragma once
// The program entry and the start-up steps of the program's own start-up unit:
// the CRC self-test, the command-line options and actions, the configuration
// and working-directory start, the installation restore, the plug-in start,
// the start-up threads and the client parts.

#include <string>
#include <vector>

// Raises "CRC32 Test Error" or "CRC32Fast Test Error" when a CRC routine is wrong.
void Crc32SelfTest();

// The main routine: self-test, the stages around the GUI application's
// initialisation and message loop. Answers the exit code; the caller runs the
// shutdown stage afterwards (RunShutdownStage).
int ProgramMain();

// Process-wide values that the start-up options set.
struct TStartupOptions {
  int ForwardCount = 0;          // parameters a second instance forwards
  std::u16string InstanceSuffix; // from "/Reg:"
  std::u16string CleanupFolder;  // from the "WAIT" form
  std::u16string CleanupFile;    // from the "DELETE" form
  bool NoAccounts = false;       // no account existed when the client parts started
  bool SelfTestFailed = false;
  bool MainFormCreated = false;    // the edition's main window was made
  std::u16string MoreButtonsHint;  // the named UI text "hMoreButtons", for the main window
};
TStartupOptions &StartupOptions();

// Removes the cleanup folder with everything in it and deletes the cleanup
// file that the "WAIT" and "DELETE" forms named (run by the account model's
// last shutdown step).
void RemoveStartupCleanupTargets();

// The start-up steps, by their step names; each is registered with its stage
// and priority by this unit, and callable on its own for tests.
void CheckPellamCommandLineOptions();
void CheckPellamCommandLineActions();
void SetIgnoreExceptions();
void RunInitTbxUtilsThread();
void WaitInitTbxUtilsThread();
void StartPellam();
// The exception log's folder, the start-up language and the working folder;
// the model's step "CreateLogThread" follows with the log thread.
void PrepareWorkDir();
void SetupTokenAfterLoadMasterKey();
// The restore of an installation backup; the model's step "InitRootFolders"
// follows with the accounts and the root folders.
void CheckWDir();
// The named UI text "hMoreButtons" for the main window.
void LoadMoreButtonsHint();
void InitializePlugins();
void RunStartupThreads();
void WaitForStartupThreads();
void InitClientParts();
// The last part of the client parts, after the glyphs and the connection centre.
void BeforeMainformInitialize();
void FreePipeThread();

// Restores an installation backup named by "/RTBK:" or found as "install.plk"
// in the temporary folder.
void RestoreInstallBackup();
// Tells of a start-up restore of File that failed: the archive was no backup
// (WasBackup false) or was not restored whole. The sentence goes to stderr
// and the exception log; one asked for on the command line ends the process
// with exit code 1.
void ReportFailedInstallRestore(const std::u16string &File, bool WasBackup, bool FromCommandLine);
// Deletes the files that were opened from messages in an earlier session.
void KillTempOpenAttachmentFiles();

// Test hooks: the wait of "/DELAY" and the end of the process.
void SetStartupSleepForTest(void (*sleep)(unsigned milliseconds));
void SetStartupExitForTest(void (*exitNow)(int code));
// Replaces the start of a new instance of the program with the given arguments.
void SetStartupRestartForTest(bool (*spawnSelf)(const std::vector<std::string> &args));
void ResetStartupStateForTest();
