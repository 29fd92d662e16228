// Starts the whole core as the program does, without a display, and lists
// every hook that is still at its neutral default afterwards. The list must
// equal the allow-list below: a unit that stops registering what it owns
// fails here with the hook's name, and a hook that its owner now fills must
// leave the allow-list, which only shrinks as the later folders arrive.
//
// Runs from a copy of the binary in a temporary folder (see CMakeLists.txt),
// so that the working folder beside it is a fresh one.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "config/attach_protection.h"
#include "config/settings_services.h"
#include "config/confirmations.h"
#include "config/other_config_items.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "filters/engine/other_conditions.h"
#include "filters/msgactions/msg_action_hooks.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "filters/rules/filter_plugin_events.h"
#include "foundation/app_hooker.h"
#include "foundation/hook_tables.h"
#include "foundation/log_events.h"
#include "foundation/log_window_services.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/pl_info.h"
#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/task_finisher.h"
#include "model/account_dialogs.h"
#include "model/account_files.h"
#include "model/account_legacy_files.h"
#include "model/account_order.h"
#include "model/account_filters.h"
#include "model/account_log.h"
#include "model/account_settings.h"
#include "model/attachment_files.h"
#include "model/accounts_list.h"
#include "model/account_services.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/auto_makers.h"
#include "model/content_loader.h"
#include "model/event_sounds.h"
#include "model/folder_counters.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "model/imap_folders.h"
#include "model/message_maker.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "model/msgbase_wrappers.h"
#include "model/secure_content.h"
#include "model/security_objects.h"
#include "model/template_makers.h"
#include "model/url_containers.h"
#include "msgformat/mail_services.h"
#include "imap/imap_copy_tasks.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_maint_tasks.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_sync.h"
#include "imap/imap_ui_hooks.h"
#include "net/pop3/pop3_dispatch.h"
#include "net/smtp/msg_editor_services.h"
#include "net/tasks/base_cc_mail_task.h"
#include "net/tasks/connection_centre.h"
#include "net/tasks/mail_checker_hooks.h"
#include "net/tasks/pop3_task_hooks.h"
#include "net/tasks/task_executor.h"
#include "net/tls/tls_socket.h"
#include "msgformat/new_header_maker.h"
#include "msgformat/tnef.h"
#include "msgformat/xrfc_parser.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "templates/editor_word_classes.h"
#include "templates/forms/form_submission.h"
#include "templates/forms/named_lists.h"
#include "tests/support/temp_dir.h"

namespace {

// Hooks whose owners come later, with the folder that will fill them. An
// entry "Table.*" stands for every hook of a table that nobody fills yet.
const std::vector<std::string> kAllowList = {
    // foundation: ErrorBox defaults to the foundation's own routine and is a
    // test seam.
    "FoundationServices.ErrorBox",
    // foundation: the application hooker's defaults reach the main window's
    // deferred releases and its existence (16; the edition's window fills
    // the latter when it exists).
    "AppHookerServices.ReleaseDeferredObjects",
    "AppHookerServices.HasMainForm",
    // foundation: the account properties window and the first start's
    // account wizard (dialogs/ui, not linked into the core) edit and make an
    // account.
    "AppHookerServices.EditAccount",
    "AppHookerServices.RunNewAccountWizard",
    // foundation: the accounts (4) give the command line the folder of
    // "/REFILTER".
    "CmdLineServices.ResolveRefilterFolder",
    // foundation: the login dialog comes with the windows (foundation/ui).
    "LoginServices.ShowDialog",
    // foundation: message security (18) names its results in the log.
    "LogEventServices.SecurityResultText",
    // model: the account log's seams fall back to the account files and the
    // workplace settings when unset; tests set them.
    "AccountLogServices.*",
    // config: settings of later folders (the message list's column order,
    // the run-once entry of the main window);
    // the working directory and the process end are test seams.
    "WorkplaceSectionHooks.ConvertMslOrder",
    "WorkplaceSectionHooks.WorkingDirectory",
    "WorkplaceSectionHooks.TerminateProcess",
    // config: the screen (config/ui under Qt) and the
    // header-pane colours (3, other items).
    "SettingsSectionServices.CurrentScreen",
    // net (7): ASN.1; message security (18): CMS.
    "SelfTestServices.Asn1SelfTest",
    "SelfTestServices.CmsSelfTest",
    // the message editors (14): their unfinished work; the editor window
    // (composer/ui, not linked into the core) fills it.
    "InterfaceServices.SaveUnfinishedWork",
    // The main window (16): its message list's sender filter, which the
    // inbox analyser window uses; the list frame has no sender filter yet.
    // net (7): the task executor's hourglass and progress window come with its Qt side.
    "TaskExecUiHooks.*",
    // net (7): the TLS trust prompt and the modal level come with net/ui under Qt.
    "TlsSocketServices.*",
    // net (7): the server message manager window of a POP3 session comes with net/ui under Qt.
    "PopDispatcherHooks.*",
    // The main window (16) gives the security dialogs its own form; the
    // active form comes with the windows.
    "SecurityFormServices.ActiveForm",
    // plug-ins (23): the plug-in objects' address book window (its refresh
    // and the address pickers) comes with the address book windows (20).
    "PLXAddrBookWindow.*",
    // organizer: the event editor's persons list picks and edits contacts
    // through the address book windows (20).
    "EventLinkServices.*",
    // model: the account's files and folders for filters (8) and templates (10).
    "AccountFilesServices.WorkingDir",
    "AccountFilesServices.GetDefViewMode",
    "AccountFilesServices.ShowError",
    "AccountSettingsServices.*",
    // model: the account dialogs (26) default to the message-box presenter
    // for the choice of one account (the Qt folder browser
    // comes with the windows; the password prompts are the dialogs'); the start-up login,
    // main window (16) and message security (18) reach the account services;
    // their PostLogEvent defaults to the program's log events; the event
    // sounds' folder and player fall back to the program's sounds folder
    // and PlaySoundDyn.
    // "Select the Account" is a window of dialogs/ui, which the core does not link.
    "AccountDialogServices.UserSelectDlg",
    "AccountDialogServices.BrowseForFolder",
    "AccountServicesHooks.PostLogEvent",
    "AccountServicesHooks.ActiveForm",
    "AccountServicesHooks.MainWindow",
    "EventSoundServices.*",
    // model: the column setups and language of the older account files go to
    // the message list (15) and the language files (1); the rule folders'
    // defaults and the write session around the conversion stay the model's.
    "LegacyFileServices.DefaultRuleFolders",
    "LegacyFileServices.BeginWrite",
    "LegacyFileServices.EndWrite",
    "LegacyFileServices.LanguageCodePage",
    // model: the logon of a slave account (1) and the folder registry's
    // delete observers for the top-level order.
    "AccountOrderServices.*",
    // message parts and their loading: viewer (12), IMAP (9, a part still
    // on the server), templates (10), message security (18).
    "AttachStorageServices.FetchRemotePart",
    "AttachServices.AddShellIcons",
    // attachment files: the save dialog of the windows (16); the checkers over
    // a file and a stream and the report of a check are the account
    // services' own by default.
    "AttachFileServices.SaveFileDialog",
    "AttachFileServices.AVCheckFile",
    "AttachFileServices.AVCheckMessageStream",
    "AttachFileServices.ReportAVResult",
    // config: the Shift key state of the windows (16).
    "OpenProtectionServices.*",
    // config: the touch-screen test, which config/ui fills where Qt runs.
    "ConfigItemHooks.*",
    "MsgLoaderServices.FolderUniqueID",
    "MsgLoaderServices.AccountSaveTemplate",
    "MsgLoaderServices.HeaderIsAddressList",
    "MessageMakerServices.CreateTemplateProcessor",
    "MessageMakerServices.UseXMailer",
    // model: the automatic makers' message-action executor (sorting office, 8).
    "AutoMakerServices.ExecMailAction",
    "HtmlTemplateServices.*",
    "TnefModelHooks.*",
    // filters/msgactions: the attachment actions name the external
    // attachment files.
    "MsgActionHooks.ExternalAttachmentFiles",
    // filters/msgactions: the message editor (14) and the message viewer
    // (12) open, list and set up their windows. The editor window
    // (composer/ui, not linked into the core) fills OpenEditor and OpenEditors.
    "MsgEditorHooks.*",
    "MsgViewerHooks.SaveMessageFileDialog",
    // viewer/parts: the attachment openers reach the view frame (12), the
    // message-list window (15), the picture viewer window, the vCard import
    // (19) and the card-file form (10).
    "AttachOpenerHooks.*",
    // viewer/source: the source window comes with the viewer's windows
    // (viewer/ui, not linked into the core).
    "SrcViewHooks.*",
    // model: the QR code window (organizer/ui, not linked into the core)
    // takes the viewer's, the editor's and the main window's QR requests.
    "ModelOrganizerServices.ShowQrForText",
    "ModelOrganizerServices.ShowQrWindow",
    "ModelOrganizerServices.ShowQrFromClipboard",
    "ModelOrganizerServices.ShowQrForContact",
    // The notes pad window (organizer/ui, not linked into the core) opens
    // from the main window, at its planner for the scheduler command, and
    // saves its pad at shutdown.
    "ModelOrganizerServices.ShowSmartPad",
    "ModelOrganizerServices.ShowScheduler",
    "OrganizerServices.DoneSmartPellam",
    // filters/engine: the screen saver's state is the desktop's, asked over
    // the session bus by the program's wiring (app, not linked into the core).
    "FilterConditionHooks.ScreenSaverActive",
    // net/tasks: the mail checkers reach the IMAP client's task banner (9, a
    // window), and the main window (16) for the locked-account choice.
    "MailCheckerHooks.RunImapBanner",
    // imap: the IMAP windows (imap/ui, not linked into the core) open the
    // folder manager of an account's online task.
    "ImapUiHooks.*",
    "MailCheckerHooks.ChooseLockedDispatch",
    // net/tasks: the Connection Centre reaches its own window (net/ui, not linked headless).
    "ConnectionCentreHooks.CreateWindow",
    // net/smtp: the message editor (composer, 14) closes and reopens its
    // windows around a sending and opens messages that must be secured; the
    // editor window (composer/ui, not linked into the core) fills them.
    "MsgEditorServices.*",
    // texteditor: the editor's windows (texteditor/ui) give the styles their
    // measuring canvas over the screen's fonts.
    "TextStyleServices.MeasuringCanvas",
    // templates/forms: the form submission's file dialog, errors window,
    // list picker and the submission window itself come with the form windows.
    "FormSubmissionServices.ChooseFile",
    "FormSubmissionServices.ShowErrors",
    "FormSubmissionServices.ShowListPicker",
    "FormSubmissionServices.ShowCardFileSubmiter",
    // templates/forms: the list data window comes with the form windows
    // (templates/ui), which the headless core does not link.
    "ListWindowServices.EditData",
    // mainwindow: the main window's commands reach its windows, which
    // mainwindow/ui fills (not linked into the core): the account, feed,
    // folder, mail and MAPI commands, the close order, the splash form, the
    // key token's window and the folder selection.
    "AccountCommandUi.*",
    // Of the feed commands, the main window (mainwindow/ui) fills all, the
    // viewers' header lists among them.
    "FeedCommandUi.CurrentFolder",
    "FeedCommandUi.OpenViewerHeaderLists",
    "FeedCommandUi.StoredViewerHeaderLists",
    "FeedCommandUi.StoreViewerProfiles",
    "FeedCommandUi.StoreAccountList",
    "FeedCommandUi.AccountAdded",
    "FeedCommandUi.SelectOpmlFileToOpen",
    "FeedCommandUi.SelectOpmlFileToSave",
    "FeedCommandUi.Fetch",
    "FeedCommandUi.TreeRequest",
    // connectors/rss: the feed dialogs come with the subscription window
    // (connectors/ui, not linked into the core).
    "RssFeedDialogs.NewFeedDialog",
    "RssFeedDialogs.EditFeedDialog",
    "FolderCommandUi.*",
    "FolderCommandHooks.*",
    "MailCommandHooks.*",
    // The main window's close: the window (mainwindow/ui) fills the steps
    // that need its widgets; the others are unset, where the close takes the
    // program's own, or test seams. The accounts, the exit folder processing
    // and the connections' end are filled by their owners.
    "MainCloseHooks.ClearExitWhenDone",
    "MainCloseHooks.CloseLogWindow",
    "MainCloseHooks.CloseWindow",
    "MainCloseHooks.CmdLineOperationRunning",
    "MainCloseHooks.DetachListFrame",
    "MainCloseHooks.DisconnectWhenAllFinished",
    "MainCloseHooks.FinalCleanUp",
    "MainCloseHooks.FindersMayClose",
    "MainCloseHooks.FinishTasks",
    "MainCloseHooks.HideTrayIcon",
    "MainCloseHooks.LocalNow",
    "MainCloseHooks.ModalDialogOpen",
    "MainCloseHooks.MsgEditors",
    "MainCloseHooks.ProcessMessages",
    "MainCloseHooks.Quit",
    "MainCloseHooks.RecordTreeState",
    "MainCloseHooks.ReleaseReadyLock",
    "MainCloseHooks.RunningConnections",
    "MainCloseHooks.SelectedTreePath",
    "MainCloseHooks.SessionEnding",
    "MainCloseHooks.Sleep",
    "MainCloseHooks.StopSmallTasks",
    "MainCloseHooks.StopTimers",
    "MainCloseHooks.StoreGlobalSettings",
    "MainCloseHooks.StoreTabs",
    "MainCloseHooks.StoreViewState",
    "MainCloseHooks.StoreWindowState",
    "MainCloseHooks.Ticks",
    "MapiRequestUi.*",
    "SplashHooks.*",
    "KeyTokenWindowHooks.*",
    "WindowFolderHooks.*",
    // mainwindow: the scheduler's messages reach the organizer through the
    // program's own start-up wiring (app), which the core does not link.
    "SchedulerWindowHooks.*",
    // mainwindow: the first run's clock and settings writer come with the
    // main window (16), its automatic backup question with backup (24).
    "FirstRunHooks.*",
    // backup: a restore's colour groups and scheduler events are given to
    // their owners by the program (app, not linked into the core).
    "RestoreServices.LoadColourGroups",
    "RestoreServices.ImportEvents",
    // composer: the editor's account dialogs come with the dialogs (26), its
    // picture viewer with the viewer's windows (viewer/ui).
    "EditorAccountDialogs.*",
    "EditorViewerHooks.*",
    // msglist: the list pane's window, links and folder selector come with
    // msglist/ui and mainwindow/ui; the account menus' rebuild with the main
    // window (16); the favourite sets' rows with the folder tree's window;
    // the flag, attachment and header popups with the list's window; the
    // preview's content and text cache with the message view frame (12).
    // The tag manager (search, 22) names the tags; the event editor
    // (organizer/ui) edits the reminders' events.
    // The main window's requests (mainwindow/ui) repaint an account's rows
    // when its colour group changes.
    "MsgListWindowHooks.AccountColorChanged",
    "MsgListWindowHooks.AltDown",
    "MsgListWindowHooks.AskMultiForward",
    "MsgListWindowHooks.CloseOwnerWindow",
    "MsgListWindowHooks.ConfirmAttachFiles",
    "MsgListWindowHooks.CopyToClipboard",
    "MsgListWindowHooks.CreateFilter",
    "MsgListWindowHooks.CtrlDown",
    "MsgListWindowHooks.EditEvent",
    "MsgListWindowHooks.EditQuickTemplates",
    "MsgListWindowHooks.EditReminderAction",
    "MsgListWindowHooks.EditTags",
    "MsgListWindowHooks.ExtractAttachments",
    "MsgListWindowHooks.FeedSpam",
    "MsgListWindowHooks.FillNewEditor",
    "MsgListWindowHooks.FocusInViewer",
    "MsgListWindowHooks.ImportMailboxes",
    "MsgListWindowHooks.OpenListViewerForMessage",
    "MsgListWindowHooks.OpenToolWindow",
    "MsgListWindowHooks.PostMainWindowRequest",
    "MsgListWindowHooks.PrintMessages",
    "MsgListWindowHooks.PrintSetup",
    "MsgListWindowHooks.QuickTemplateText",
    "MsgListWindowHooks.Refilter",
    "MsgListWindowHooks.SaveNewViewMode",
    "MsgListWindowHooks.SelectAccount",
    "MsgListWindowHooks.SelectFolder",
    "MsgListWindowHooks.SetupColumns",
    "MsgListWindowHooks.ShellOpen",
    "MsgListWindowHooks.ShiftDown",
    "MsgListWindowHooks.ShowAddressViewer",
    "MsgListWindowHooks.ShowMemoWindow",
    "MsgListWindowHooks.ShowRedirector",
    "MsgListWindowHooks.ViewerCharset",
    "MsgListWindowHooks.ViewerSaveAttachments",
    "MsgListLinkHooks.*",
    "FolderSelectorServices.*",
    "FolderSorterServices.*",
    "FavouriteSetHooks.*",
    // msglist: the address books' windows (addrbook/ui) make the address-history tab.
    "AddrHistoryTabHooks.MakeHandler",
    "MsgListMouseHooks.*",
    "PaneHooks.*",
    "PreviewCacheHooks.*",
    // msglist: the address books (19) add senders; the program's wiring
    // (app, not linked into the core) names the account's default book.
    "AccountInfoHooks.DefaultAddrBookName",
    "MsgListAddressBookHooks.*",
    // viewer/parts: the browser-hosted HTML view (viewer/webview/ui).
    "WebBrowserServices.*",
    // mainwindow: the requests that open items, the folder requests'
    // warning and the window requests that reach an editor or the main
    // window are filled by the main window (mainwindow/ui) and the program's
    // wiring (app), which the core does not link.
    "OpenRequestActions.*",
    "FolderRequestActions.Warning",
    "WindowRequestActions.ActivateMain",
    "WindowRequestActions.OpenExisting",
    "WindowRequestActions.RunEditorCall",
    // dialogs: the account properties window (dialogs/ui, app).
    "AccountEditServices.*",
    // addrbook: the sign-in window of a web account (addrbook/ui).
    "OAuthSignInHooks.ShowSignIn",
    // plugins: the trust prompt (plugins/bridge/ui) and the current objects
    // of the windows (app); the crypto service's account is a test seam
    // (unset, it takes the model's account).
    "PLXBridgeHooks.ConfirmTrustedRoot",
    "PLXCurrentObjects.*",
    "PLXCryptoServices.AccountOf",
    // security: the OpenPGP engine's boxes, log and windows and the S/MIME
    // certificate import come with the program's wiring (app); the engine's
    // clock is a test seam (unset, it takes the system's).
    "PgpHost.*",
    "PgpOwnEngineWindows.*",
    "SecurityObjectServices.ImportPKCS7Certificates",
};

std::string TableOf(const std::string &Name) { return Name.substr(0, Name.find('.')); }

}  // namespace

TEST(CoreStartup, HooksLeftAtTheirDefaultsAreExactlyTheAllowedOnes) {
  // Without a display the token's PIN prompts are answered from here (tests only);
  // the token is the default one, made in the working folder.
  ::setenv("PELLAM_TOKEN_PIN", "1234", 1);
  ::unsetenv("SOFTHSM2_CONF");
  SetCommandLineParams({});
  // The instance lock and the command pipe of this run, apart from any other.
  ::setenv("XDG_RUNTIME_DIR", ProcessTempDir("core-hooks-runtime").c_str(), 1);
  // The message loop ends as soon as the main form's stage is done.
  StartupManager()->Register(
      +[] { PostQuitMessage(0); }, slmMainFormCreated, INT_MAX, u"");
  ASSERT_EQ(ProgramMain(), 0);
  // The configuration's own start-up steps ran: the store key is loaded.
  EXPECT_TRUE(StoreKeyIsSet());
  // The message base registered the model's folder store.
  TFolderStore *store = SetFolderStore(nullptr);
  SetFolderStore(store);
  EXPECT_NE(store, nullptr) << "the message base registered no folder store";
  // The mail checkers filled the protocol handler table.
  for (TUserProtocolType t : {uptPop, uptIMAP, uptExchange, uptRSS, uptEws}) {
    bool found = false;
    for (const TProtocolHandlerClass &C : ProtocolHandlerClasses()) found = found || C.ProtocolID == t;
    EXPECT_TRUE(found) << "no protocol handler for protocol " << t;
  }

  const std::vector<THookSlotState> hooks = RegisteredHookSlots();
  std::set<std::string> tables, filledTables, atDefault;
  for (const auto &h : hooks) {
    tables.insert(TableOf(h.Name));
    if (h.AtDefault)
      atDefault.insert(h.Name);
    else
      filledTables.insert(TableOf(h.Name));
  }
  std::set<std::string> allowed;
  for (const auto &entry : kAllowList) {
    if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, ".*") == 0) {
      const std::string table = entry.substr(0, entry.size() - 2);
      EXPECT_TRUE(tables.count(table)) << entry << " names no table";
      EXPECT_FALSE(filledTables.count(table)) << table << " has filled hooks now: allow its others one by one";
      for (const auto &h : hooks)
        if (TableOf(h.Name) == table) allowed.insert(h.Name);
    } else {
      allowed.insert(entry);
      EXPECT_TRUE(atDefault.count(entry)) << entry << " is filled now (or gone): take it off the allow-list";
    }
  }
  for (const auto &name : atDefault)
    EXPECT_TRUE(allowed.count(name)) << name << " is still at its neutral default: its owner did not fill it";

  RunShutdownStage();
}
