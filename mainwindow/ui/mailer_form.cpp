#include "mainwindow/ui/mailer_form.h"

#include "mainwindow/mapi_requests.h"
#include "mainwindow/window_services.h"
#include "mainwindow/scheduler_window_hooks.h"

#include "addrbook/addr_window_data.h"
#include "backup/ui/backup_centre.h"
#include "mainwindow/ui/list_viewer_hooks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "config/window_layout.h"
#include "foundation/ui/splash_form.h"
#include "foundation/data_container.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/message_boxes.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "widgets/ui/menu_navigator.h"
#include "widgets/theme_manager.h"
#include "widgets/ui/theme_colors_qt.h"
#include "widgets/ui/vista_tab_set.h"
#include "mainwindow/main_close.h"
#include "composer/editor_calls.h"
#include "foundation/cmdline_data_params.h"
#include "mainwindow/command_dispatch.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/main_timers.h"
#include "mainwindow/ldif_job.h"
#include "foundation/text_format.h"
#include "foundation/messages.h"
#include "addrbook/book_ldif.h"
#include "addrbook/ui/addr_history_dialogs.h"
#include "addrbook/ui/addr_window.h"
#include "widgets/ui/progress_form.h"
#include "mainwindow/small_task_thread.h"
#include "mainwindow/folder_requests.h"
#include "mainwindow/open_requests.h"
#include "mainwindow/window_requests.h"
#include "net/tasks/task_executor.h"
#include "imap/imap_folder_counters.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/pane/msglist_pane.h"
#include "mainwindow/status_log.h"
#include "mainwindow/ui/pane_host.h"
#include "mainwindow/ui/main_requests.h"
#include "mainwindow/ui/refilter_requests.h"
#include "mainwindow/ui/main_hot_keys.h"
#include "widgets/ui/small_dialogs.h"
#include "mainwindow/ui/tray_icon.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msgbase/cmdline_data_tasks.h"
#include "msglist/foldertree/folder_drops.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_commands_ui.h"
#include "msglist/ui/msglist_viewer.h"
#include "search/virtual/virtual_folders.h"
#include "organizer/message_ticker.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"

namespace {

// What the user sees of an LDIF job: the hourglass while it runs, and the
// progress window of a long import ("Importing addresses").
class TLdifProgressWindow : public ILdifImportProgress {
public:
  explicit TLdifProgressWindow(QObject *AOwner) : fOwner(AOwner) { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TLdifProgressWindow() override {
    Close();
    QApplication::restoreOverrideCursor();
  }
  void Open(std::uint32_t Max) override {
    fForm = CreateProgressForm(fOwner, QString::fromStdU16String(GetLngString(369)), QString(), Max);
    fForm->show();
  }
  void Update(std::uint32_t Position, int Imported) override {
    if (!fForm) return;
    fForm->SetValue(Position);
    fForm->SetStatus(QString::fromStdU16String(FormatW(GetLngString(368), {Imported})));
  }
  void Close() override {
    if (fForm) fForm->close();
    fForm = nullptr;
  }

private:
  QObject *fOwner;
  QPointer<TProgressForm> fForm;
};

constexpr std::uint32_t kMsgPostCommand = 3071;
constexpr WPARAM kCommandSelectFolder = 8;
constexpr WPARAM kCommandAddToHistory = 48;

// The window as the client of its command collection.
class TMailerFormClient : public IPropertyClient {
public:
  explicit TMailerFormClient(TMailerForm &F) : fForm(&F) {}
  void PropertyValueChanged(TProperty &Property, std::uint32_t) override {
    if (fForm) fForm->CommandChanged(Property);
  }
  void Detach() { fForm = nullptr; }

private:
  TMailerForm *fForm;
};

void Debug(const char16_t *Text) { StartupTimingLog(Text); }

QWidget *Panel(QWidget *Parent, const char *Name) {
  auto *w = new QWidget(Parent);
  w->setObjectName(QString::fromLatin1(Name));
  auto *l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return w;
}

TPaneRect RectOf(const QRect &R) { return {R.left(), R.top(), R.width(), R.height()}; }

// ---- folder tree rules: what the window does with the tree's collapses,
// drops and header clicks.

TUser *AccountOf(TObject *Data) {
  if (auto *U = dynamic_cast<TUser *>(Data)) return U;
  if (auto *F = dynamic_cast<TMailFolder *>(Data)) return F->User;
  return nullptr;
}

void DropFilesOn(const std::vector<std::u16string> &Files, TUser *U, const std::u16string &To, TMailFolder *F) {
  TSendFileHooks h;
  h.ImportFiles = [](TMailFolder *F, const std::vector<std::u16string> &Names) {
    TCmdImportParams p;
    p.In = Names;
    ImportFilesToFolder(p, F);
  };
  h.EditorWithFiles = [](TUser *U, TMailFolder *F, const std::vector<std::u16string> &Names,
                         const std::u16string &To) {
    auto call = std::make_unique<TMsgEditorCall>();
    if (U) call->SetUser(U);
    if (F) call->SetFolder(F);
    if (!To.empty()) call->SetField(u"to", To);
    call->AddFileNames(&Names);
    PostMsgEditorCall(std::move(call));
  };
  SendFileList(Files, U, To, F, h);
}

}  // namespace

void TMailerForm::WireFolderTreeRules() {
  TFolderTreePane *tree = ffFolders->TreePane();
  if (!tree) return;
  // Collapsing an account of the encrypted store forgets its password.
  // Its folder changes are marked, and the log line of its status goes with the password.
  tree->OnItemCollapsed = [this](TFolderTreePane *, TObject *Data) {
    auto *U = dynamic_cast<TUser *>(Data);
    if (!U) return;
    U->SetChanges(uchFolders, true);
    if (!ForgetAccountOnCollapse(U)) return;
    InvalidateFolders();
    UpdateUserLog();
  };
  tree->OnFilesDragOver = [](TFolderTreePane *, bool FromOwnList) { return DropIsValid(FromOwnList); };
  tree->OnFilesDropped = [](TFolderTreePane *, const std::vector<std::u16string> &Files, TObject *Target) {
    DropFilesOn(Files, AccountOf(Target), u"", dynamic_cast<TMailFolder *>(Target));
  };
  // The tree's drop rules chose the account, folder and recipient (an
  // address-history row gives the address).
  FolderTreeSendFileList() = DropFilesOn;
  // A click on the tree's header opens the frame's "Sort Folders and
  // Accounts" dialog (attached by the folder frame); the window has no
  // separate folder header of its own for SortAccountFolders.
}

TDummy::TDummy() {
  setObjectName(QStringLiteral("Dummy"));
  setAttribute(Qt::WA_DontShowOnScreen);
}

TMailerForm::TMailerForm() {
  setObjectName(QStringLiteral("MailerForm"));
  setWindowFlags(Qt::Window);
  // Closing the main window ends the program, as for any main window.
  setAttribute(Qt::WA_QuitOnClose, true);
  setWindowTitle(QStringLiteral("Pellam"));
  // The role names the main window among the program's windows for the desktop.
  setWindowRole(QStringLiteral("main"));
  resize(853, 606);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // A main window is a window of its own unless told otherwise.
  fDocks = new QMainWindow(this);
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("Docks"));
  outer->addWidget(fDocks);
  pnWindow = new TPaneHost(fDocks);
  fDocks->setCentralWidget(pnWindow);

  TreePanel = Panel(pnWindow, "TreePanel");
  ffFolders = CreateFolderPane(TreePanel);
  TreePanel->layout()->addWidget(ffFolders->Widget());
  ffFolders->OnFolderFocus = [this](TObject *Data) { FolderFocus(Data); };
  WireFolderTreeRules();  // folder tree rules

  pnMsg_List = Panel(pnWindow, "pnMsg_List");
  MsgInDock = new QMainWindow(pnMsg_List);
  MsgInDock->setWindowFlags(Qt::Widget);
  MsgInDock->setObjectName(QStringLiteral("MsgInDock"));
  pnMsg_List->layout()->addWidget(MsgInDock);
  LFrame = new TMessageListFrame(0, MsgInDock);
  LFrame->setObjectName(QStringLiteral("LFrame"));
  MsgInDock->setCentralWidget(LFrame);
  // The window's own viewer shows the list's messages.
  LFrame->Viewer().hide();
  VFrame = CreateViewFrame(pnWindow);
  LFrame->Pane().SetVFrame(VFrame);

  pnWindow->SetPaneWidget(mpTreePanel, TreePanel);
  pnWindow->SetPaneWidget(mpMsgList, pnMsg_List);
  pnWindow->SetPaneWidget(mpViewer, VFrame->Widget());

  // The status bar under the docks: the account button, the log line, the
  // shown messages (hidden), the counters and the encryption state.
  fStatusBar = new TMainStatusBar(this);
  outer->addWidget(fStatusBar);

  fClient = std::make_shared<TMailerFormClient>(*this);
  fDummy = std::make_unique<TDummy>();
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
  PublishMainWindowHandle(fHandle);
  SetMailerForm(this);
  // Start and end: the lifecycle flags, the tray icon and the close hooks.
  InitLifecycle();
  // The sizes are kept when the message loop ends, before the settings are stored.
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { SaveSizes(); });
}

TMailerForm::~TMailerForm() {
  // Start and end: the close hooks, the ready mark and the tray icon go first.
  DoneLifecycle();
  Finalize();
  SetMailerForm(nullptr);
  PublishMainWindowHandle(0);
  DeallocateMessageTarget(fHandle);
  // The list lets go of the viewer before the viewer goes, and the viewer of the list.
  LFrame->Pane().SetVFrame(nullptr);
  VFrame->Setup(nullptr);
  delete LFrame;
  LFrame = nullptr;
}

void TMailerForm::Finalize() {
  ReleaseMainHotKeys();  // system hot keys
  TTipperForm::OnCommandState = nullptr;  // the tip of the day
  StopMainTimers();
  CloseSplashScreen();  // when the window went before its DelayAboutTimer
  StopMainFormSmallTasks();
  ReleaseCommandDispatch();  // command dispatch
  if (auto *c = static_cast<TMailerFormClient *>(fClient.get())) c->Detach();
  if (TGuiController *gui = GuiController()) gui->ReleaseInterface(*fDocks);
  // Message commands: the list pane's collection and its menus go with the
  // window's own, before the property manager does.
  if (LFrame) {
    if (TGuiController *gui = GuiController()) gui->ReleaseInterface(*MsgInDock);
    LFrame->Pane().Commands().ReleasePropertyCollection();
  }
  if (FPropCol) {
    ffFolders->SetPropertyCollection(nullptr);
    FPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *m = PropertyManager()) m->ReleasePropertyCollection(FPropCol);
    FPropCol.reset();
  }
  fCommands.SetCollection(nullptr, nullptr);
  MFCtl.reset();
  if (TThemeManager *t = ThemeManager(); t && fThemeHandle) t->Detach(fThemeHandle);
  fThemeHandle = 0;
  // The list holders and the accounts go in the later shutdown steps: the
  // list and the viewer let go of what they show first.
  if (LFrame) {
    LFrame->Pane().CheckRead(true);
    LFrame->Pane().SetHolder(nullptr);
  }
  if (VFrame) VFrame->Clear();
}

QList<QAction *> *TMailerForm::GlobalActions() {
  if (!fDummy) return nullptr;
  fGlobalActions = fDummy->actions();
  return &fGlobalActions;
}

LRESULT TMailerForm::WndProc(TWindowMessage &M) {
  FreeReleasedForms();
  // The task executor's work for the main thread (small tasks, tickets,
  // content actions) runs also while the window closes: workers wait for it.
  if (HandleTaskExecMainThreadMessage(M)) return 0;
  // A Simple MAPI request after the window closed fails at once: its
  // service would wait for an answer that never comes.
  if (M.Msg == WM_MAPI_REQUEST && MainLifecycle().Closed) {
    if (auto *R = reinterpret_cast<TMapiAutoMsg *>(M.LParam)) {
      R->Result = kMapiFailure;
      TPellamEvent::SetEventByHandle(R->hEvent);
    }
    return 0;
  }
  // Start and end: the activation phases and the log line; nothing works once closed.
  if (LifecycleMessage(M) || MainLifecycle().Closed) return 0;
  switch (M.Msg) {
    case WM_MODEL_FOLDER_TREE_CHANGED: FillFolders(true, false, u"", nullptr); return 0;
    // A restore makes an account's folder objects anew (sent by its worker, which waits).
    case WM_MAIN_REPLACE_FOLDERS:
      if (auto *R = dynamic_cast<TFolderReplacement *>(M.Object.get())) {
        ReplaceAccountFolders(R->User, R->Replace);
        return 1;
      }
      return 0;
    // Separate list viewers that workers asked for open here, on the main thread.
    case WM_OPEN_MSGLIST_VIEWER: HandleMsgListViewerRequests(); return 0;
    // Another window gives the focus back: the panes take it once they can.
    case WM_MAIN_RETURN_FOCUS:
      if (fFocusReturn) fFocusReturn->Start();
      return 0;
    // The tip of the day: the requester checked whether it is due.
    // While a modal dialog is up (the first account's set-up at the first
    // start) the tip waits for it: it would take the keyboard from that dialog.
    case WM_TIP_OF_THE_DAY:
      if (QApplication::activeModalWidget()) {
        const HWND h = fHandle;
        QTimer::singleShot(500, this, [h] { PostMessage(h, WM_TIP_OF_THE_DAY, 0, 0); });
        return 0;
      }
      ShowTipOfTheDay(true);
      return 0;
    // A folder's counters changed (IMAP), or the accounts did: the tree
    // repaints its counts and the tray's hint follows the unread sum.
    case WM_IMAP_FOLDER_COUNTERS_CHANGED:
    case WM_MAIN_ACCOUNTS_CHANGED:
      if (M.LParam || M.Msg == WM_MAIN_ACCOUNTS_CHANGED) InvalidateFolders();
      UpdateUnreadState();
      return 0;
    // An IMAP folder's no-select state changed: its row repaints.
    case WM_IMAP_FOLDER_NOSELECT_CHANGED:
      if (TFolderTreePane *tree = ffFolders->TreePane()) tree->InvalidateFolders();
      return 0;
    case WM_MAIN_VIEW_MODES_CHANGED:
      if (TPropertyManager *m = PropertyManager()) m->UpdateDynamicItemProvider(CommandId(u"QueryViewModes"));
      UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiViewMode});
      return 0;
    case WM_MAIN_INVALIDATE_COMMANDS: InvalidateCommands(); return 0;
    case WM_MAIN_COLOUR_GROUPS_CHANGED:
      UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiColors});
      InvalidateFolders();
      InvalidateCommands();
      return 0;
    case WM_MAIN_ENABLE: setEnabled(M.WParam != 0); return 0;
    case WM_MAIN_INFO_TEXT:
      if (const auto *S = dynamic_cast<const TSentStringW *>(M.Object.get()))
        InfoBox(S->SW, fHandle);
      return 0;
    case WM_MAIN_UPDATE_SIZES:
      SizesAdjusted = false;
      AdjustSizes();
      return 0;
    // After the preferences: the tray icon's visibility, and the icon
    // animation as its option now says.
    case WM_MAIN_UPDATE_TRAY_ICON:
      UpdateTrayIconVisible();
      UpdateUnreadState();
      return 0;
    case WM_MAIN_OFFER_OUTLOOK_CONTACTS:
    case WM_MAIN_OFFER_OUTLOOK_EXPRESS_CONTACTS:
      if (TAddrWindow *W = AddrBookWindow())
        W->OfferImportAfterMailImport(M.Msg == WM_MAIN_OFFER_OUTLOOK_CONTACTS ? TAddrWindow::osOutlook
                                                                               : TAddrWindow::osOutlookExpress);
      return 0;
    // The command line's LDIF import or export, on the books of the address book window.
    // A scheduled backup action: the centre runs it with the action's settings
    // while the action's thread waits for the end.
    case WM_RUN_BACKUP_ACTION:
      if (auto *values = reinterpret_cast<TDataContainer *>(M.LParam))
        RunAutoBackup(*values, QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm").toStdU16String(), this);
      return 0;
    case WM_CMDLINE_LDIF_JOB:
      if (M.WParam != kLdifJobParam) break;
      if (const auto *job = dynamic_cast<const TLdifImpExData *>(M.Object.get()))
        if (TAddrWindowData *data = AddrWindow()) {
          TLdifProgressWindow progress(this);
          RunLdifJob(*job, *data, &progress);
        }
      return 0;
    case kMsgPostCommand:
      if (M.WParam == mainreq::InvalidateCommands) {
        InvalidateCommands();
        return 0;
      }
      if (M.WParam == kCommandSelectFolder) {
        FillFolders(false, true, u"", reinterpret_cast<TObject *>(M.LParam));
        return 0;
      }
      // "Add addresses to Address History" (the menu's AddrHstAddAddress), modal.
      if (M.WParam == kCommandAddToHistory) {
        AddToAddressHistory(this);
        return 0;
      }
      break;
    default: break;
  }
  // The scheduler's notices: stored events, starts, reminders, ends and deletions (3118 to 3120).
  if (M.Msg >= kSchedulerFirstMessage && M.Msg <= kSchedulerLastMessage && SchedulerWindowHooks().HandleMessage(M))
    return 0;
  if (HandleCommandMessage(M)) return 0;  // command dispatch
  if (HandleMainRequest(*this, M)) return 0;  // the list's and viewer's requests (3071)
  // What the window does not handle itself goes to the edition's hooker.
  LRESULT result = 0;
  if (HandleWindowRequest(M, result)) return result;
  // Opening requests: new messages, items, error texts, plug-in files, account variables.
  if (HandleOpenRequest(M, result)) return result;
  // Check all, folder processing, command texts and warnings (3071).
  if (HandleFolderRequest(M)) return 0;
  // The "Re-filter Messages" window of the command line and the filter editor (3136).
  if (HandleRefilterRequest(*this, M)) return 0;
  if (TApplicationHooker *h = GetAppHooker(); h && h->MainWindowMsgHook(M, result)) return result;
  if (M.Msg >= 3000 && M.Msg < 4000 && OnUnhandledRequest) OnUnhandledRequest(M);
  return result;
}

void TMailerForm::DoInitialize() {
  if (fInitialized) return;
  fInitialized = true;
  Debug(u"fHelpControler");
  MFCtl = std::make_unique<TMainFormController>(this);
  Debug(u"DefaultMainFormController.Create");
  MFCtl->SetupFrames();
  Debug(u"MFCtl.SetupFrames");
  Debug(u"LoadGraphics");
  VFrame->Setup(&LFrame->Pane());
  LFrame->Pane().OnCountsChanged = [this](TMsgListPane *P, int Total, int Shown, int) {
    TMailFolder *F = P->CurFolder();
    CountsChanged(Total, F ? F->Unread() : 0, Shown);
  };
  Debug(u"LFrame.Setup(vtMainForm)");
  TVirtualMailFolder::InitFolders();
  Debug(u"TVirtualMailFolder.InitFolders");
  Debug(u"LoadIcons");
  // The tree needs its sets before it is filled.
  ffFolders->Setup();
  FillFolders(false, false, u"", nullptr);
  Debug(u"FillFolders");
  Debug(u"CalcFolderFont");
  // Message commands: the list frame came before the user interface's
  // definitions were loaded; its collection and menus are made now, so that
  // the window's layouts below can add the collection to the window's.
  AttachMsgListCommands(*LFrame);
  MFCtl->CreateLayouts();
  fCommands.SetCollection(FPropCol.get(), fClient);
  SetupCommandDispatch();  // command dispatch
  InstallListViewerHooks(*this);  // the list viewers' folder and account commands, the memo window
  Debug(u"InitPropCol");
  VFrame->Setup(&LFrame->Pane());
  Debug(u"VFrame.Setup");
  VFrame->Clear();
  Debug(u"VFrame.Clear");
  VFrame->LoadHdrData();
  Debug(u"VFrame.LoadHdrData");
  setWindowTitle(QStringLiteral("Pellam"));
  if (MFCtl->HandleSpecControls()) pnWindow->hide();
  // The automatic checks run from here on.
  StartMainTimers();
  BindMainHotKeys();  // system hot keys
  // The tip of the day: its command is off and its value true while the tip window is up.
  TTipperForm::OnCommandState = [this](bool Open) {
    fCommands.EnableProps({CommandId(u"ActionTipOfTheDay")}, !Open);
    fCommands.AssignPropBool(CommandId(u"ActionTipOfTheDay"), Open);
  };
  Debug(u"FlyIcon");

  // Placement on the screens' work areas.
  TMainWindowConfig &cfg = MainWindowConfig();
  std::vector<TPaneRect> areas;
  TPaneRect primary{0, 0, 1024, 768};
  if (QScreen *s = QGuiApplication::primaryScreen()) primary = RectOf(s->availableGeometry());
  for (QScreen *s : QGuiApplication::screens()) areas.push_back(RectOf(s->availableGeometry()));
  const TMainFormPlacement p =
      PlaceMainForm({cfg.X, cfg.Y, cfg.Width, cfg.Height, cfg.ShowMax}, primary, areas, CmdLineMailRequested());
  if (p.Centred) {
    cfg.X = p.Bounds.Left;
    cfg.Y = p.Bounds.Top;
    cfg.Width = p.Bounds.Width;
    cfg.Height = p.Bounds.Height;
    cfg.SplitMode = p.SplitMode;
    // A first start shows the viewer and the status bar.
    WorkplaceSettings().ShowAutoview = true;
    WorkplaceSettings().ShowLog = true;
  }
  ApplyPlacement(p);
  Debug(u"Position");
  Debug(u"ShowSmiley");
  fStatusBar->LoadImages();
  Debug(u"StatusBarIcons");
  fStatusBar->Account().Hint = GetNamedUIString(u"ShowAccountMenu");
  fStatusBar->MsgShown().Hint = GetNamedUIString(u"FilterStatusHint");
  fStatusBar->MsgCounts().Hint = GetNamedUIString(u"CountersStatusHint");
  Debug(u"StatusBarElements");
  Debug(u"FLogImages");
  MFCtl->CreateLayouts();
  Debug(u"InitPropCol");
  fStatusBar->setVisible(WorkplaceSettings().ShowLog);
  fCommands.AssignPropBool(CommandId(u"ViewStatusBar"), !fStatusBar->isHidden());
  ffFolders->SetShowTabs(WorkplaceSettings().FolderTabs);
  fCommands.AssignPropBool(CommandId(u"ViewFolderTabs"), WorkplaceSettings().FolderTabs);
  Debug(u"SetFolderTabs");
  LFrame->MLVTabs().setVisible(WorkplaceSettings().MsgListTabs);
  Debug(u"SetMsgListTabs");
  fCommands.ShowProps({CommandId(u"DownloadLanguagePack")}, false);
  Debug(u"CheckLanguages");
  Debug(u"FillSubmitMenu");
  // Store encryption is always on here, so "AccountLock" stays.
  fCommands.EnableAndShowProps({CommandId(u"CheckForUpdate"), CommandId(u"SocialNetwork")}, false);
  Debug(u"RegisterPopup#1");
  Debug(u"RegisterPopup#2");
  Debug(u"RegisterPopup#3");
  ffFolders->SetPropertyCollection(FPropCol.get());
  Debug(u"ffFolders.PropertyCollection");
  Debug(u"fFolders.MsgCtlPropertyCollection");
  // The window's own controls draw in the style's colours; it is attached so
  // that the theme manager knows it. The application's palette and style
  // changes reach the manager from now on.
  InstallThemeWatcher();
  if (TThemeManager *t = ThemeManager()) fThemeHandle = t->Attach([](const TThemeColors &) {});
  Debug(u"ThemeManager.Attach");
  if (TApplicationHooker *h = GetAppHooker(); h && !h->MenuWebsiteEnabled())
    fCommands.ShowProps({CommandId(u"ActionWebHomepage")}, false);
  fCommands.ShowProps({CommandId(u"ActionMenuNavigator")}, WorkplaceSettings().MenuNavigator);
  // The menu navigator: a button in the menu bar's corner while the setting is on.
  fMenuNavigator = new TMenuNavigator(this);
  fMenuNavigator->SetVisible(WorkplaceSettings().MenuNavigator);
}

void TMailerForm::ApplyPlacement(const TMainFormPlacement &P) {
  setGeometry(P.Bounds.Left, P.Bounds.Top, P.Bounds.Width, P.Bounds.Height);
  // A window started minimised keeps the stored maximised state for its restore.
  if (P.State == mfsMinimized)
    setWindowState(P.Maximized ? Qt::WindowMinimized | Qt::WindowMaximized : Qt::WindowMinimized);
  else if (P.State == mfsMaximized)
    setWindowState(Qt::WindowMaximized);
}

void TMailerForm::ApplyLayoutCollection(std::uint32_t LayoutCollectionId) {
  TGuiController *gui = GuiController();
  if (!gui || !FPropCol) return;
  // Message commands: the list pane's collection ("MsgCtl") stands beside the
  // window's own, so the window's [MsgCtl] items reach the pane.
  std::vector<TPropertyCollection *> cols{FPropCol.get()};
  if (TPropertyCollection *msgCtl = LFrame ? LFrame->Pane().Commands().PropCol() : nullptr) cols.push_back(msgCtl);
  gui->ApplyLayoutCollection(*fDocks, cols, LayoutCollectionId, "Main Form", {"View Frame"});
}

// ---- panes

void TMailerForm::SetSplitMode(int Mode) {
  TPaneLayout &L = pnWindow->Layout();
  L.SetClientSize(pnWindow->width(), pnWindow->height());
  L.SetSplitMode(Mode);
  MainWindowConfig().SplitMode = L.SplitMode();
  pnWindow->Relayout();
}

void TMailerForm::SetViewerVisible(bool Visible) {
  TPaneLayout &L = pnWindow->Layout();
  L.SetClientSize(pnWindow->width(), pnWindow->height());
  L.SetViewerVisible(Visible);
  WorkplaceSettings().ShowAutoview = Visible;
  pnWindow->Relayout();
}

void TMailerForm::AdjustSizes() {
  if (SizesAdjusted || isMinimized()) return;
  SizesAdjusted = true;
  pnWindow->show();
  // The splits take their sizes from the pane area's size: the layouts give
  // it its size now rather than when they next run.
  if (QLayout *l = layout()) l->activate();
  if (QLayout *l = fDocks->layout()) l->activate();
  TMainWindowConfig &cfg = MainWindowConfig();
  int w = 0, h = 0;
  if (QScreen *s = screen()) {
    w = s->geometry().width();
    h = s->geometry().height();
  }
  const int mode = SplitModeForScreen(cfg.SplitMode, w, h);
  fCommands.AssignPropInt(CommandId(u"WinSplitMode"), mode);
  fCommands.AssignPropInt(CommandId(u"TickerMode"), ViewSections().Ticker.ShowMode);
  SetSplitMode(mode);
  fShowViewer = WorkplaceSettings().ShowAutoview;
  SetViewerVisible(fShowViewer);
  fCommands.AssignPropBool(CommandId(u"ViewMsgAuto"), fShowViewer);
  const auto bytes = cfg.Layout.ToBytes();
  pnWindow->Layout().ApplyStoredSizes(std::string(bytes.begin(), bytes.end()));
  pnWindow->Relayout();
  // The tree has its size now: the folder shown last is focused in view.
  FocusStartFolder();
  ffFolders->Widget()->setFocus();
}

void TMailerForm::StorePaneSizes() {
  if (!SizesAdjusted) return;
  const std::string b = WritePaneRecord(pnWindow->Layout().CurrentRecord());
  MainWindowConfig().Layout.FromBytes(reinterpret_cast<const std::uint8_t *>(b.data()), b.size());
}

void TMailerForm::SaveSizes() {
  StorePaneSizes();
  if (!SizesAdjusted) return;
  TMainWindowConfig &cfg = MainWindowConfig();
  const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (r.isValid()) {
    cfg.X = r.left();
    cfg.Y = r.top();
    cfg.Width = r.width();
    cfg.Height = r.height();
  }
  cfg.ShowMax = isMaximized();
  cfg.SplitMode = pnWindow->Layout().SplitMode();
}

void TMailerForm::GetProfileControls(std::array<QWidget *, 5> &Controls) {
  Controls = {pnWindow->PaneWidget(mpMPanel), TreePanel, pnWindow->PaneWidget(mpBottomPanel), nullptr, nullptr};
}

void TMailerForm::SaveToScreenProfile(TDataContainer &Profile) {
  TBasicForm::SaveToScreenProfile(Profile);
  Profile.SetInt(GetScreenProfileBase() + 20, pnWindow->Layout().SplitMode() + kProfileSplitModeOffset);
}

void TMailerForm::LoadFromScreenProfile(TDataContainer &Profile, int OldWidth, int OldHeight) {
  const int b = GetScreenProfileBase();
  QScreen *s = screen();
  const QRect area = s ? s->geometry() : QRect(0, 0, 1024, 768);
  if (Profile.GetInt(b + 10) > 0) {
    setGeometry(Profile.GetInt(b + 8), Profile.GetInt(b + 9), Profile.GetInt(b + 10), Profile.GetInt(b + 11));
  } else if (OldWidth > 0 && OldHeight > 0) {
    const TPaneRect r = ScaleToScreen(RectOf(geometry()), OldWidth, OldHeight, area.width(), area.height());
    setGeometry(r.Left, r.Top, r.Width, r.Height);
  }
  const int mode =
      SplitModeForScreen(Profile.GetInt(b + 20) - kProfileSplitModeOffset, area.width(), area.height());
  if (mode != pnWindow->Layout().SplitMode()) SetSplitMode(mode);
}

void TMailerForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // Start and end: the first show activates the window.
  FormShow();
  // The first activation applies the stored sizes, once the window has its size.
  if (!SizesAdjusted) QTimer::singleShot(0, this, [this] { AdjustSizes(); });
}

void TMailerForm::changeEvent(QEvent *E) {
  TBasicForm::changeEvent(E);
  // An activation makes the window's list pane the one the memo window follows.
  if (E->type() == QEvent::ActivationChange && isActiveWindow() && LFrame) LFrame->Pane().Commands().FormActivated();
  // Start and end: deactivation times and the window manager's minimise and restore.
  if (LifecycleChange(E)) return;
  if (E->type() == QEvent::WindowStateChange && !isMinimized() && !SizesAdjusted && isVisible())
    QTimer::singleShot(0, this, [this] { AdjustSizes(); });
}

void TMailerForm::keyPressEvent(QKeyEvent *E) {
  // Escape does not close the main window as it closes a dialog.
  if (E->key() == Qt::Key_Escape) {
    E->ignore();
    return;
  }
  TBasicForm::keyPressEvent(E);
}

void TMailerForm::closeEvent(QCloseEvent *E) {
  // Start and end: the close query (or the minimise of the close button) and the close.
  if (!CloseRequested(E)) {
    E->ignore();
    return;
  }
  SaveSizes();
  TBasicForm::closeEvent(E);
}

// ---- folders and commands

void TMailerForm::FillFolders(bool ForceFill, bool ForceFocus, const std::u16string &FocusPath, TObject *FocusObject) {
  // An unlocked account opens expanded when it is the default one, or when it
  // was expanded and its password is known.
  for (TUser *U : UsersList())
    if (U && !U->IsLocked()) U->SetExpanded(TAccountSettings(*U).Get_DefMailTo() || (U->Expanded() && U->OKPassword()));
  if (ForceFill || !ForceFocus) ffFolders->Refill();
  TObject *target = FocusObject;
  if (!target && !FocusPath.empty()) target = FindFolderByPath(FocusPath, nullptr);
  // The shown folder left its account's tree (an IMAP account's first check
  // puts the server's INBOX in the place of the local Inbox): the list shows
  // the account's Inbox rather than keep a folder the tree no longer has.
  TMailFolder *shown = LFrame ? LFrame->Pane().CurFolder() : nullptr;
  if (!target && shown && shown->IsDeleted() && shown->User && shown->User->Inbox && shown->User->Inbox != shown)
    target = shown->User->Inbox;
  if (target) ffFolders->SetSelectedDataEx(target);
}

void TMailerForm::ReplaceAccountFolders(TUser &U, const std::function<void()> &Replace) {
  // The list tasks on their way end first (what they deliver meanwhile may
  // move the list or the tree), before anything here is looked at.
  if (MLHolders) MLHolders->FinishRunningTasks();
  TMsgListPane &pane = LFrame->Pane();
  // What the list and the tree show is found again by its path: the objects go.
  TMailFolder *shown = pane.CurFolder();
  const bool showsOurs = shown && shown->User == &U;
  TObject *selected = ffFolders->GetSelectedData();
  auto *selectedFolder = dynamic_cast<TMailFolder *>(selected);
  const bool selectedOurs = selectedFolder && selectedFolder->User == &U;
  std::u16string focusPath;
  if (showsOurs)
    focusPath = shown->FullDisplayName();
  else if (selectedOurs)
    focusPath = selectedFolder->FullDisplayName();
  TObject *focusObject = focusPath.empty() ? selected : nullptr;
  // The tree's rows go first, while their folders still live: a row taken
  // away may move the list to another folder. Then every list on one of the
  // folders leaves its holder and the view mode it took from it.
  if (TFolderTreePane *tree = ffFolders->TreePane()) tree->Clear();
  if (MLHolders) MLHolders->ReleaseAccountFolders(&U);
  if (TMailFolder *now = pane.CurFolder(); now && now->User == &U) pane.SetCurUser(&U);
  // A separate list window on one of the folders shows the new one of its path.
  std::vector<std::pair<TMsgListViewer *, std::u16string>> windows;
  for (TMsgListViewer *V : TMsgListViewer::OpenViewers()) {
    TMsgListPane &p = V->LFrame().Pane();
    if (TMailFolder *F = p.CurFolder(); F && F->User == &U) {
      windows.emplace_back(V, F->FullDisplayName());
      p.SetCurUser(&U);
    }
  }
  // The message actions on the folders end or move to the new objects.
  ReplaceFoldersUnderTasks(U, Replace);
  if (MLHolders) MLHolders->AccountFoldersReplaced();
  for (const auto &[V, path] : windows) {
    const std::vector<TMsgListViewer *> &open = TMsgListViewer::OpenViewers();
    if (std::find(open.begin(), open.end(), V) == open.end()) continue;
    if (TMailFolder *F = FindFolderByPath(path, nullptr)) V->LFrame().Pane().SetCurFolder(F);
  }
  FillFolders(true, false, focusPath, focusObject);
}

namespace {

// What the window shows first: the folder shown last, else the first
// account's Inbox.
TObject *StartFolderTarget() {
  if (TObject *target = FindFolderByPath(WorkplaceSettings().LastFolder, nullptr)) return target;
  for (TUser *U : UsersList())
    if (U && U->Inbox) return U->Inbox;
  return nullptr;
}

// The list of the folder the window is about to show starts reading now,
// before the other parts that look at the folder's messages start (the
// ticker takes that list's records instead of reading the folder too); the
// window's list pane takes this read when it opens the folder.
void ReadStartFolderAhead() {
  auto *form = dynamic_cast<TMailerForm *>(MailerForm());
  if (!form || !MLHolders || form->ListFrame().Pane().ShowDeleted()) return;
  auto *F = dynamic_cast<TMailFolder *>(StartFolderTarget());
  if (!F || F->GetHolderID() != TFolderMsgListHolder::kClassID) return;
  if (auto *H = dynamic_cast<TFolderMsgListHolder *>(MLHolders->GetFolderHolder(F, false, true))) H->ReadAhead();
}

TStartupRegistration gReadStartFolderAhead(ReadStartFolderAhead, slmMainFormCreated, 362, u"ReadStartFolderAhead");

}  // namespace

void TMailerForm::FocusStartFolder() {
  if (ffFolders->GetSelectedData()) return;
  if (TObject *target = StartFolderTarget()) ffFolders->SetSelectedDataEx(target);
}

void TMailerForm::FolderFocus(TObject *Data) {
  if (!Data) return;
  TMsgListPane &pane = LFrame->Pane();
  if (auto *F = dynamic_cast<TMailFolder *>(Data)) {
    fFocusFirstMessage = F != pane.CurFolder();
    // Folder tree and selection: the folder's last viewed message is focused
    // again, unless the unread move brought the list here.
    pane.FocusOnLast = fUnreadMoveDirection == 0;
    pane.SetCurFolder(F);
    pane.FocusOnLast = false;
    WorkplaceSettings().LastFolder = F->FullDisplayName();
  } else if (auto *U = dynamic_cast<TUser *>(Data)) {
    pane.SetCurUser(U);
  }
  FocusChangedForCommands(Data);  // command dispatch
}

void TMailerForm::CommandChanged(TProperty &Property) {
  const std::uint32_t id = Property.Id();
  if (id == CommandId(u"WinSplitMode")) {
    SetSplitMode(static_cast<int>(Property.GetAsInteger()));
    SetViewerVisible(fShowViewer);
  } else if (id == CommandId(u"ViewMsgAuto")) {
    fShowViewer = Property.GetAsBoolean();
    SetViewerVisible(fShowViewer);
  } else if (id == CommandId(u"ViewFolderTabs")) {
    WorkplaceSettings().FolderTabs = Property.GetAsBoolean();
    ffFolders->SetShowTabs(WorkplaceSettings().FolderTabs);
  } else if (id == CommandId(u"TickerMode")) {
    SetTickerShowMode(static_cast<std::int32_t>(Property.GetAsInteger()));
  } else if (id == CommandId(u"ViewStatusBar")) {
    fStatusBar->setVisible(Property.GetAsBoolean());
    WorkplaceSettings().ShowLog = Property.GetAsBoolean();
  } else {
    DispatchCommand(Property);  // command dispatch
  }
}

void TMailerForm::CountsChanged(int Total, int Unread, int Shown) {
  // A folder newly shown focuses its first unread message, else its first one.
  if (fFocusFirstMessage && Total > 0) {
    TMsgListPane &pane = LFrame->Pane();
    // Folder tree and selection: the unread move goes on in its own
    // direction. The focus is taken again until the list reports a focused
    // message: a holder that fills its list twice loses the first focus.
    const int direction = fUnreadMoveDirection ? fUnreadMoveDirection : 12;
    if (pane.LastMessage()) {
      fFocusFirstMessage = false;
      fUnreadMoveDirection = 0;
    } else if (!pane.FocusOn(direction, false, false)) {
      pane.FocusOn(10, false, false);
    }
  }
  fStatusBar->MsgCounts().SetCaption(CountersText(Total, Unread));
  fStatusBar->MsgShown().SetCaption(QString::number(Shown).toStdU16String());
  fStatusBar->MsgShown().SetVisible(ShownCountVisible(Shown, Total));
}
