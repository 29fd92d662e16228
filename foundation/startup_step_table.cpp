/*
 * Holds the expected start-up and shutdown steps as constant data and compares them with the steps
 * a manager lists as registered; nothing here registers or runs a step. CompareStartupSteps sorts
 * the differences into four lists: unknown names, known names at another stage or priority, steps
 * registered more often than the table allows, and rows still without a registration.
 * DescribeStartupStep and PendingBySubsystem turn steps and rows into readable text. The
 * registered list has to be taken before the stages run, because TStartupManager drops steps from
 * its list as it runs them.
 */
#include "foundation/startup_step_table.h"

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

#include "platform/utf.h"

namespace {

// Rows ascend by stage and, within a stage, by priority. Matching does not depend on this order,
// but the Pending list follows it. A name alone does not identify a row: FreePipeThread stands at
// 15000 and at 16520 of slmShutdown, and FinalizeEwsMailFolders in both slmBeforeAppDestroy and
// slmShutdown. Rows of equal priority, such as the two at 260 in slmAppCreated, have no guaranteed
// order between them, as the manager sorts with std::sort, which is not stable. The last number
// indexes the folder list in SubsystemFolder, so 9 gives "imap".
const std::vector<TStartupStepRow> kTable = {
    {slmStartImmediately, 0, u"InitializeAbLDif", "ABLdif", 19},
    {slmStartImmediately, 0, u"InitializeAntiSpam", "AntiSpam", 23},
    {slmStartImmediately, 0, u"InitializeAntiVirus", "AntiVirus", 23},
    {slmStartImmediately, 0, u"InitializeFldActions", "FldActions", 5},
    {slmStartImmediately, 0, u"InitializeThemeManager", "VistaUtils", 16},
    {slmStartImmediately, 4, u"CheckPellamCommandLineOptions", "PLInfo", 1},
    {slmStartImmediately, 5, u"FillEnglishLng", "LngStrs", 1},
    {slmStartImmediately, 6, u"CheckPellamCommandLineActions", "CmdLineActions", 1},
    {slmStartImmediately, 10, u"InitializexCharsets", "xCharsets", 2},
    {slmStartImmediately, 20, u"InitializePropertyManager", "Properties", 17},
    {slmStartImmediately, 25, u"InitImapFldActions", "ImapFldActions", 9},
    {slmStartImmediately, 30, u"InitParser", "uGentleIntf", 17},
    {slmStartImmediately, 60, u"InitWSocket", "WSocket", 7},
    {slmStartImmediately, 70, u"InitializeRegExt", "RegExt", 1},
    {slmStartImmediately, 80, u"InitWinHTML", "WinHtmlWB", 12},
    {slmStartImmediately, 90, u"TimeUtil.InitData", "TimeUtil", 25},
    {slmStartImmediately, 110, u"InitializeFinishTasks", "FinishTasks", 1},
    {slmStartImmediately, 120, u"SetDefaultProgramsHandler", "DefaultPrograms", 1},
    {slmStartImmediately, 130, u"InitializeMailTask", "MailTask", 7},
    {slmStartImmediately, 140, u"InitializeMHColors", "Config", 3},
    {slmStartImmediately, 150, u"InitMsgActions", "StdMsgActions", 8},
    {slmStartImmediately, 160, u"InitImapMsgActions", "ImapMsgActions", 9},
    {slmStartImmediately, 170, u"InitializeAttach", "Attach", 4},
    {slmStartImmediately, 171, u"InitializeSysLocales", "IMacro", 23},
    {slmStartImmediately, 180, u"InitSMTP", "SMTP", 7},
    {slmStartImmediately, 190, u"InitPoP", "POP", 7},
    {slmStartImmediately, 200, u"InitMEdit", "MEdit", 14},
    {slmStartImmediately, 210, u"InitMainForm", "MainForm", 16},
    {slmStartImmediately, 220, u"InitializeImap", "IMAP", 9},
    {slmStartImmediately, 221, u"InitializeMailCheckers", "MailCheckers", 7},
    {slmStartImmediately, 222, u"InitializeTBXThemes", "InitTbxUtilsThread", 0},
    {slmStartImmediately, 223, u"RunInitTbxUtilsThread", "InitTbxUtilsThread", 1},
    {slmStartImmediately, 224, u"InitializeTBX", "InitTbxUtilsThread", 0},
    {slmStartImmediately, 230, u"InitializeHunspell", "WmeHunspell", 13},
    {slmStartImmediately, 231, u"InitializeSSCE", "WmeSSCE", 13},
    {slmStartImmediately, 232, u"InitializeCSAPI", "WmeCSAPI", 13},
    {slmStartImmediately, 233, u"SetIgnoreExceptions", "PLInfo", 1},
    {slmStartImmediately, 244, u"InitializeMsgLoad", "PKCS7in", 18},
    {slmStartImmediately, 245, u"InitializeAbstractHooker", "AbstractHooker", 1},
    {slmStartImmediately, 290, u"CheckTheMutex", "PLInfo", 1},
    {slmStartImmediately, 291, u"CreatePipe", "PLInfo", 1},
    {slmStartImmediately, 300, u"InitializeTaskExecutor", "TaskExecutor", 7},
    {slmStartImmediately, 310, u"InitColorGroups", "ColorGrps", 22},
    {slmStartImmediately, 330, u"RegisterMsgActions", "MsgComplexActions", 8},
    {slmAppCreated, 190, u"InitializeGrpUtil", "GrpUtil", 15},
    {slmAppCreated, 200, u"StartPellam", "PLInfo", 1},
    {slmAppCreated, 230, u"InitRecords", "Records", 4},
    {slmAppCreated, 240, u"InitTagmanager", "TagMan", 22},
    {slmAppCreated, 250, u"InitImapMailFolders", "ImapMailFld", 9},
    {slmAppCreated, 255, u"InitEwsMailFolders", "EwsFolders", 21},
    {slmAppCreated, 260, u"InitRssFolder", "RssFolder", 21},
    {slmAppCreated, 260, u"InitVirtualFolders", "VirtualFolders", 22},
    {slmAppCreated, 350, u"InitEventWaiter", "AdvUtil", 1},
    {slmAppCreated, 390, u"LoadMsgReminders", "Records", 4},
    {slmAppCreated, 395, u"LoadColorGroups", "ColorGrps", 22},
    {slmAppCreated, 400, u"CheckRootUser", "Records", 4},
    {slmAppCreated, 420, u"InitializeMsgListHolders", "MsgListHolders", 15},
    {slmAppCreated, 450, u"StartupUsers", "Records", 4},
    {slmAppCreated, 455, u"CheckWDir", "PLInfo", 1},
    {slmAppCreated, 460, u"SetTabSetStyle", "MainForm", 16},
    {slmAppCreated, 550, u"InitializeTBXProps", "TBXProps", 17},
    {slmAppCreated, 560, u"Confirmations_RegisterAll", "Confirmations", 26},
    {slmAppCreated, 570, u"InitClipbrd", "RegExt", 1},
    {slmAppCreated, 580, u"InitStatusBar", "PLInfo", 16},
    {slmAppCreated, 590, u"InitTabSetRsc", "PLInfo", 16},
    {slmAppCreated, 1000, u"InitializePlugins", "PLInfo", 1},
    {slmMainFormCreated, 360, u"InitTimeUtil", "TimeUtil", 25},
    {slmMainFormCreated, 4000, u"DisplaySplash", "PLInfo", 1},
    {slmMainFormCreated, 4010, u"RunStartupThreads", "PLInfo", 1},
    {slmMainFormCreated, 5000, u"InitAddrBook", "AddrBook", 20},
    {slmMainFormCreated, 5005, u"InitClientParts", "PLInfo", 1},
    {slmMainFormCreated, 5010, u"StartMainform", "MainForm", 16},
    {slmMainFormCreated, 5020, u"AddrBookSetup", "AddrBook", 20},
    {slmMainFormCreated, 5040, u"UpdateAntivirusMsgCtls", "GlbPrefs", 3},
    {slmMainFormCreated, 5500, u"ApplyMainFormLayouts", "MainForm", 16},
    {slmMainFormCreated, 5510, u"CreateFirstUser", "OndrelHooker", 1},
    {slmBeforeAppDestroy, 7000, u"CloseFormsOnExit", "AdvUtil", 1},
    {slmBeforeAppDestroy, 15000, u"FinalizeEwsMailFolders", "EwsFolders", 21},
    {slmShutdown, 0, u"FinalizeThemeManager", "VistaUtils", 16},
    {slmShutdown, 15000, u"FreePipeThread", "PLInfo", 1},
    {slmShutdown, 16490, u"DoneXMsgList", "XMsgListExt", 15},
    {slmShutdown, 16500, u"DoneTabSetRsc", "PLInfo", 16},
    {slmShutdown, 16510, u"DoneStatusBar", "PLInfo", 16},
    {slmShutdown, 16520, u"FreePipeThread", "PLInfo", 1},
    {slmShutdown, 16530, u"DoneSmartPellam", "SmartPad", 25},
    {slmShutdown, 16540, u"StoreBeforeFinalize", "Records", 4},
    {slmShutdown, 16545, u"DoneAnnonceMgr", "MsgAnnounces", 15},
    {slmShutdown, 16550, u"FinalizeWMESpell", "WMESpell", 13},
    {slmShutdown, 16560, u"FinalizeMainForm", "MainForm", 16},
    {slmShutdown, 16570, u"FinalizeMEdit", "MEdit", 14},
    {slmShutdown, 16580, u"FinalizeMailCheckers", "MailCheckers", 7},
    {slmShutdown, 16590, u"FinalizePOP", "POP", 7},
    {slmShutdown, 16610, u"DoneImapFldActions", "ImapFldActions", 9},
    {slmShutdown, 16620, u"FinalizeSMTP", "SMTP", 7},
    {slmShutdown, 16630, u"FinalizeSysLocales", "IMacro", 23},
    {slmShutdown, 16640, u"FinalizeAttach", "Attach", 4},
    {slmShutdown, 16650, u"DoneImapMsgActions", "ImapMsgActions", 9},
    {slmShutdown, 16670, u"FinalizeConfig", "Config", 3},
    {slmShutdown, 19680, u"FinalizeMHColors", "Config", 3},
    {slmShutdown, 19685, u"FinalizeImap", "IMAP", 9},
    {slmShutdown, 19690, u"FinalizeMailTask", "MailTask", 7},
    {slmShutdown, 19700, u"FinalizeDefaultProgramsHandler", "DefaultPrograms", 1},
    {slmShutdown, 19711, u"FinalizeFolderImages", "SelFld", 15},
    {slmShutdown, 19720, u"FinalizeFinishTask", "FinishTasks", 1},
    {slmShutdown, 19730, u"FinalizeTimeUtil", "TimeUtil", 25},
    {slmShutdown, 19740, u"FinalizeMTicker", "MTicker", 25},
    {slmShutdown, 19750, u"FinalizeMsgListHolders", "MsgListHolders", 15},
    {slmShutdown, 19760, u"FinalizeMsgListFrame", "MsgListFrame", 15},
    {slmShutdown, 19770, u"FinalizeColorGroups", "ColorGrps", 22},
    {slmShutdown, 19780, u"DoneTagmanager", "TagMan", 22},
    {slmShutdown, 19790, u"DoneWinHTML", "WinHtmlWB", 12},
    {slmShutdown, 19795, u"FinalizeGlobalDyno", "GlobalProviders", 20},
    {slmShutdown, 19798, u"FinalizePictureViewer", "fPictureViewer4", 12},
    {slmShutdown, 19800, u"FinalizeLngStrs", "LngStrs", 1},
    {slmShutdown, 19805, u"FinalizeMsgLoad", "PKCS7in", 18},
    {slmShutdown, 19810, u"FinalizeLanguage", "Language", 1},
    {slmShutdown, 19820, u"FinalizeStreamMimeCoder", "StreamMimeCoder", 2},
    {slmShutdown, 19825, u"FinalizeFldFrame", "FldFrame", 15},
    {slmShutdown, 19827, u"FinalizeGuiUtils", "GuiUtils", 16},
    {slmShutdown, 19830, u"FinalizeRegExt", "RegExt", 1},
    {slmShutdown, 19840, u"FinalizexCharsets", "xCharsets", 2},
    {slmShutdown, 19850, u"FinalizeTaskExecutor", "TaskExecutor", 7},
    {slmShutdown, 19855, u"FinalizeAuthDB", "AuthDB", 19},
    {slmShutdown, 19860, u"FinalizePropertyManager", "Properties", 17},
    {slmShutdown, 19865, u"FinalizeAddrHistory", "AddrHistory", 19},
    {slmShutdown, 19870, u"FinalizeGrpUtil", "GrpUtil", 15},
    {slmShutdown, 19880, u"FinalizeTBXProps", "TBXProps", 17},
    {slmShutdown, 19882, u"FinalizeTBX", "InitTbxUtilsThread", 0},
    {slmShutdown, 19883, u"FinalizeTBXUtils", "InitTbxUtilsThread", 0},
    {slmShutdown, 19884, u"FinalizeTBXThemes", "InitTbxUtilsThread", 0},
    {slmShutdown, 19890, u"FinalizeParserScope", "uGentleIntf", 17},
    {slmShutdown, 19900, u"FinalizeMAPIAuto", "MAPIAuto", 23},
    {slmShutdown, 19910, u"FinalizeABCGrid", "ABCGrid", 20},
    {slmShutdown, 19920, u"FinalizeMBase", "MBase", 5},
    {slmShutdown, 19925, u"DoneAppHooker", "AbstractHooker", 1},
    {slmShutdown, 19926, u"FinalizeUserGroups", "UserGroup", 4},
    {slmShutdown, 19930, u"FinalizeSSPI", "SSPI", 7},
    {slmShutdown, 19940, u"FinalizeIpResolver", "ip_resolver", 7},
    {slmShutdown, 19950, u"FinalizeWSock", "WSocket", 7},
    {slmShutdown, 19960, u"FinalizeMapiObj", "MAPIAuto", 23},
    {slmShutdown, 19965, u"FinalizeAdvUtil", "AdvUtil", 1},
    {slmShutdown, 19975, u"FinalizeStdMsgActions", "StdMsgActions", 8},
    {slmShutdown, 19980, u"FinalizeCreateDir", "SignVerifyResult", 1},
    {slmShutdown, 19982, u"FinalizeWDizezAd", "WDizezAd", 13},
    {slmShutdown, 20000, u"FinalizeRecords", "Records", 4},
    {slmShutdown, 20010, u"FinalizeVFolders", "VirtualFolders", 22},
    {slmShutdown, 20020, u"FinalizexLog", "xLog", 1},
    {slmShutdown, 20030, u"FreeEventWaiter", "AdvUtil", 1},
    {slmShutdown, 20040, u"FinalizeHUtils", "StartupMgr", 1},
    {slmShutdown, 20050, u"FinalizeUtils", "StartupMgr", 1},
    {slmShutdown, 20060, u"FinalizeCiphStrm", "CiphStrm", 6},
    {slmShutdown, 20061, u"FinalizeEwsMailFolders", "EwsFolders", 21},
    {slmShutdown, INT32_MAX, u"FinalizeAbLDif", "ABLdif", 19},
    {slmShutdown, INT32_MAX, u"FinalizeAntiSpam", "AntiSpam", 23},
    {slmShutdown, INT32_MAX, u"FinalizeAntiVirus", "AntiVirus", 23},
    {slmShutdown, INT32_MAX, u"FinalizeFldActions", "FldActions", 5},
};

// Steps of this program that have no row: work that the table folds into a
// neighbouring step, or that only this platform needs.
const std::vector<TExtraStartupStep> kExtra = {
    {u"StartSimpleMapiService", "listens on the Simple MAPI socket once the main window exists, so that other programs' calls reach the waiter thread"},
    {u"InstallMapiConnector", "lets the mail checkers make the connection tasks of Exchange accounts over the Extended MAPI provider"},
    {u"InitGlobalDyno", "hands the program-wide menu lists (accounts, languages, headers, address book favourites) to the windows that register them"},
    {u"FreeMainWindow", "frees the main window and the windows still open beside it while the menu definitions, the property collections and the message bases they use still exist"},
    {u"InitializeMsgListPanes", "lets the reply and forward actions ask a message list pane for the state of its view"},
    {u"InitializeFolderTrees", "lets the folder counters repaint a folder's row in every folder tree pane"},
    {u"DoneFolderTrees", "writes the folder tab store's changes and closes it"},
    {u"InitContentLoaderAccess", "binds the content loader to the message base and the security layer"},
    {u"FinalizeExternalProcs", "empties the list of programs the filters started without waiting for them"},
    {u"WaitForRepliedFilterThreads", "waits for the threads that filter replied messages before the bases close"},
    {u"InitializeSecureContent", "installs the hooks through which loaded messages reach their secure parts"},
    {u"InstallMessageDataProvider", "installs the provider that parsed messages ask for their stored data"},
    {u"InstallQtMessageBoxes", "routes message boxes to Qt dialogs once the application object exists"},
    {u"InstallLoginPrompts", "answers the mail tasks' password requests with the login dialog on the main thread"},
    {u"LoadTrustedServers", "reads the server certificates the user added to the trusted ones from the encrypted store"},
    {u"RemoveLoginPrompts", "frees the login prompts' dispatcher, so that a worker still waiting is told no"},
    {u"InstallIdPswDlg", "shows the mail tasks' login prompts in the ID-and-password dialog once the application object exists"},
    {u"InstallPasswordPrompts", "makes the main thread's dispatcher of the workers' password prompts and fills the account dialogs' password hooks"},
    {u"RemovePasswordPrompts", "frees the password prompts' dispatcher, so that a worker still waiting gets Cancel"},
    {u"InstallEnterPswDlg", "shows the password prompts in the password dialog once the application object exists"},
    {u"InstallConfirmationBox", "asks the model's and the switchable confirmations with the program's own confirmation box"},
    {u"InstallConfirmationDlg", "shows the confirmation box in its window once the application object exists"},
    {u"InstallAccountChoice", "answers the account dialogs' choice of several accounts through the window of \"Select accounts\", or with none before it exists"},
    {u"InstallUserSelectDlg", "lets the user choose one account in \"Select the Account\" once the application object exists"},
    {u"InstallSelectAccs", "lets the user tick several accounts in \"Select accounts\" once the application object exists"},
    {u"InstallSetPasswordDlg", "makes the main thread's dispatcher of the workers' set-password requests and fills the application hooker's set-password hook"},
    {u"RemoveSetPasswordDlg", "frees the set-password dispatcher, so that a worker still waiting is answered false"},
    {u"InstallSetPasswordDlgWindow", "shows the set-password requests in the set-password dialog once the application object exists"},
    {u"InstallFolderSelectorHooks", "lets the list pane's copy and move commands choose their folder in the folder selector"},
    {u"InstallMsgListViewerHooks", "lets the list pane's open command show a message in a separate list viewer window"},
    {u"InstallMainRequestHooks", "lets the list pane's requests and tool commands reach the main window"},
    {u"InstallMainWindowServices", "routes the model's posts and sends to the main window once the task executor's target exists"},
    {u"InstallMemoEditorHooks", "lets the list pane's memo command show and hide the memo window"},
    {u"InstallAddressViewerHooks", "lets the list pane's Address Viewer command show and hide the address viewer"},
    {u"InstallRssFeedEditor", "lets the feed commands subscribe to a feed, and a feed folder's properties change it, in the dialog \"RSS Feed Folder\" once the application object exists"},
    {u"InstallMsgTaggerHooks", "lets the list pane's tag command open the tag dialog"},
    {u"InstallMenuNavigators", "lets the preferences switch the menu navigator buttons of the open windows"},
    {u"InstallUnixFolderStore", "binds the local folders to the message base of this platform"},
    {u"SetupTokenBeforeCfgLoadStartup", "the part of StartPellam that sets up the store key's token"},
    {u"CfgLoadStartup", "the part of StartPellam that loads the start-up settings"},
    {u"PrepareWorkDir", "the part of StartPellam that prepares the exception log's folder and the working folder"},
    {u"CreateLogThread", "the part of StartPellam that starts the log thread of the accounts"},
    {u"LoadMasterKey", "the part of StartPellam that loads the master key of the store"},
    {u"SetupTokenAfterLoadMasterKey", "the part of StartPellam that runs after the master key is loaded"},
    {u"InitRootFolders", "the part of CheckWDir that announces the loaded accounts and loads the root folders"},
    {u"LoadMoreButtonsHint", "the last part of CheckWDir, the named UI text of the main window's buttons"},
    {u"LoadControlGlyphs", "the part of InitClientParts that loads the glyph resources and the controls' glyphs"},
    {u"CreateConnectionCentre", "the part of InitClientParts that starts the connection centre when dial-up links exist"},
    {u"BeforeMainformInitialize", "the last part of InitClientParts, after the glyphs and the connection centre"},
    {u"InitDragLoop", "installs the drag loop over Qt's drags for the drag sources"},
    {u"DoneDragLoop", "removes the drag loop before the windows go"},
    {u"DoneDelayedTasks", "runs the delayed small tasks that must run at exit and frees the others"},
    {u"InstallQrWindow", "lets the viewer's, the editor's and the main window's QR commands open the QR code window"},
    {u"CloseQrWindow", "frees an open QR code window while the application object still exists"},
    {u"InstallSmartPad", "lets the notes pad's hot key, the list pane's \"&Notes\" and Tools > Notes open the notes pad, Tools > Scheduler the same window at its planner, and saves an open pad at shutdown"},
    {u"InstallOpenLinkColourGroups", "lets the open-link action's colour condition see the colour group of a stored message"},
    {u"InstallEventEditorHooks", "lets a filter's event action, the list pane's reminders and new events open the event editor"},
    {u"CloseAllEventEditors", "frees the open event editors while the application object still exists"},
    {u"InstallVCardURLServices", "lets address-book links and addresses open as the entry's card"},
    {u"InstallMessageTicker", "registers the message ticker's strip for the show mode, the folder commands and the preferences' ticker page"},
    {u"ReadStartFolderAhead", "has the list of the folder the main window shows first read before the message ticker starts, so that the ticker shares its records"},
    {u"StartMessageTicker", "applies the stored show mode of the message ticker once the main window and the list holders exist"},
};

// Gives the enumerator's own spelling, so that a described step can be searched for in the
// sources. The switch has no default branch, which lets compilers that check enum switches warn
// when a new stage is added without a name here.
const char *ModeName(TStartupLoadMode Mode) {
  switch (Mode) {
    case slmNone: return "slmNone";
    case slmStartImmediately: return "slmStartImmediately";
    case slmAppCreated: return "slmAppCreated";
    case slmBkLoad: return "slmBkLoad";
    case slmMainFormCreated: return "slmMainFormCreated";
    case slmBeforeAppDestroy: return "slmBeforeAppDestroy";
    case slmShutdown: return "slmShutdown";
  }
  // Reached only for a value that is no enumerator; the enum has int as its fixed underlying type,
  // so a cast can produce one.
  return "?";
}

}  // namespace

// Returns a reference, not a copy. That matters for CompareStartupSteps, whose Pending list points
// into the table it was given: with this table the pointers stay good until static objects are
// destroyed. The vector is itself filled during static initialisation, and the order between
// source files is not fixed, so a static initialiser elsewhere must not rely on it being filled.
const std::vector<TStartupStepRow> &StartupStepTable() { return kTable; }
// The same lifetime and initialisation order apply as for the table. These entries carry no stage
// or priority, so they can excuse a step by its name but cannot say where it belongs.
const std::vector<TExtraStartupStep> &ExtraStartupSteps() { return kExtra; }

// Maps a row's subsystem number to a source folder by position in the array. For example, 0 gives
// "platform", 7 gives "net" and 20 gives "addrbook/ui".
std::string SubsystemFolder(int Subsystem) {
  // The position is the number stored in the table rows, so a new folder has to go at the end.
  // Inserting one in the middle would silently relabel the rows with higher numbers. There are 27
  // entries, which makes 26 ("dialogs") the highest valid number.
  static const char *const kFolders[] = {
      "platform", "foundation", "msgformat", "config",   "model",      "msgbase",   "crypto",
      "net",      "filters",    "imap",      "templates", "render",    "viewer",    "texteditor",
      "composer", "msglist",    "mainwindow", "uidef",   "security",   "addrbook",  "addrbook/ui",
      "connectors", "search",   "plugins",   "backup",   "organizer",  "dialogs"};
  // The negative test comes first and the size is cast to int, so that the comparison stays
  // signed. Both -1 and 27 give "?" instead of reading outside the array.
  if (Subsystem < 0 || Subsystem >= static_cast<int>(std::size(kFolders))) return "?";
  return kFolders[Subsystem];
}

// Joins stage, priority and name with single spaces. A step InitParser at priority 30 of
// slmStartImmediately becomes "slmStartImmediately 30 InitParser". The name is converted from
// UTF-16 because the result is a narrow string.
std::string DescribeStartupStep(const TStartupStepInfo &Step) {
  return std::string(ModeName(Step.Mode)) + " " + std::to_string(Step.Priority) + " " + Utf16ToUtf8(Step.Name);
}

// Works in two passes: each registered step first uses up one matching table row or is filed as a
// difference, then the rows nobody used are collected. Registered steps and rows may come in any
// order. The differences keep the order of their input, Registered for the first three lists and
// Table for Pending. Pending holds pointers to the elements of Table, so the caller must keep that
// vector alive and unchanged for as long as it reads the report; a temporary table would leave
// them dangling.
TStartupStepReport CompareStartupSteps(const std::vector<TStartupStepInfo> &Registered,
                                       const std::vector<TStartupStepRow> &Table,
                                       const std::vector<TExtraStartupStep> &Extra) {
  TStartupStepReport report;
  // How many rows each (name, stage, priority) has left to match.
  using TKey = std::pair<std::u16string, std::pair<int, std::int32_t>>;
  // The vector keeps the rows themselves and not just a number, because the second pass must tell
  // which rows were left over. An emptied vector stays in the map on purpose: a key that is
  // present but has no rows left marks a repeated registration, while an absent key means that the
  // table never had this combination.
  std::map<TKey, std::vector<const TStartupStepRow *>> open;
  // The loop variable has to be a reference, since its address is stored; a copy would give a
  // pointer that dies with the iteration.
  for (const TStartupStepRow &row : Table) open[{row.Name, {row.Mode, row.Priority}}].push_back(&row);
  // Looks for the name at any stage and priority. It is asked only after the exact key was not
  // found, so a hit means that the step exists but is registered in another place.
  auto inTable = [&Table](const std::u16string &name) {
    return std::any_of(Table.begin(), Table.end(), [&name](const TStartupStepRow &r) { return name == r.Name; });
  };
  // Compares names only. An extra step is therefore accepted at any stage and priority and any
  // number of times, and one that is never registered is not reported either.
  auto isExtra = [&Extra](const std::u16string &name) {
    return std::any_of(Extra.begin(), Extra.end(), [&name](const TExtraStartupStep &e) { return name == e.Name; });
  };
  for (const TStartupStepInfo &step : Registered) {
    // Uses find and not operator[], which would insert an empty vector for an unknown key; a
    // second step with that key would then look like a repeated one.
    auto it = open.find({step.Name, {step.Mode, step.Priority}});
    if (it != open.end() && !it->second.empty()) {
      // One registration uses up one row. If a table has several identical rows, they are used
      // from the last to the first, so the earlier ones are those that can remain pending.
      it->second.pop_back();
    } else if (it != open.end()) {
      // The key is known but its rows are used up. With StartPellam registered twice at priority
      // 200 of slmAppCreated, the first takes the only row and the second lands here.
      report.Repeated.push_back(step);
    } else if (inTable(step.Name)) {
      // The row with the right place is not used up by this. If InitParser is registered at
      // priority 31 instead of 30, the step is listed here and its row at 30 also appears in
      // Pending, so one wrong number shows up twice in the report. This test comes before the one
      // for extra steps, so a name found in both lists is held to the table.
      report.Misplaced.push_back(step);
    } else if (!isExtra(step.Name)) {
      // Neither list has the name, whatever its stage or priority. A renamed step ends here under
      // its new name, while the row with the old name becomes pending.
      report.Unknown.push_back(step);
    }
  }
  // Walks Table again instead of the map, so that Pending follows the order of the table and not
  // the map's order, which sorts by name first.
  for (const TStartupStepRow &row : Table) {
    // The first pass over Table made an entry for every row's key, so operator[] finds an existing
    // one here and never adds to the map.
    auto &left = open[{row.Name, {row.Mode, row.Priority}}];
    // Compares addresses, not contents, which keeps identical rows apart: with two equal rows and
    // one registration, only the row whose pointer is still in the list is reported.
    if (std::find(left.begin(), left.end(), &row) != left.end()) report.Pending.push_back(&row);
  }
  return report;
}

// Builds one line of text for each subsystem that has pending rows, in ascending order of its
// number; subsystems without any get no line, and an empty Pending gives an empty result. It reads
// the rows through the report's pointers, so the compared table must still exist.
std::vector<std::string> PendingBySubsystem(const TStartupStepReport &Report) {
  // Keyed by the number and not by the folder name, so two numbers outside the folder list keep
  // separate lines although both are shown as "?".
  std::map<int, std::string> lines;
  for (const TStartupStepRow *row : Report.Pending) {
    std::string &line = lines[row->Subsystem];
    // A line is empty only before its first name, so the heading is written once and later names
    // get a comma. InitSMTP and InitPoP pending together give "net (7): InitSMTP, InitPoP".
    line += line.empty() ? SubsystemFolder(row->Subsystem) + " (" + std::to_string(row->Subsystem) + "): " : ", ";
    line += Utf16ToUtf8(row->Name);
  }
  std::vector<std::string> result;
  // The map is local and not needed afterwards, so the texts are moved out; its key order becomes
  // the order of the result.
  for (auto &[subsystem, line] : lines) result.push_back(std::move(line));
  return result;
}
