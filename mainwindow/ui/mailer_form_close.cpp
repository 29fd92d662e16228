// The main window's start and end: the show and the two activation phases,
// minimising to the tray and restoring, the tray click, the status bar's log
// line and encryption state, and the close query and close over the rules of
// mainwindow/main_close.h.

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/hook_tables.h"
#include "foundation/neighbour_services.h"
#include "foundation/pl_info.h"
#include "foundation/ui/log_window.h"
#include "foundation/report_except.h"
#include "mainwindow/first_run.h"
#include "mainwindow/last_folder.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/main_close.h"
#include "mainwindow/main_timers.h"
#include "mainwindow/ready_lock.h"
#include "mainwindow/status_log.h"
#include "mainwindow/ui/mailer_form.h"
#include "organizer/message_ticker.h"
#include "mainwindow/ui/tray_icon.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/foldertree/folder_tree_rows.h"
#include "model/account.h"
#include "model/account_log.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "msglist/ui/message_list_frame.h"
#include "uidef/ui/gui_controller.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/instance_pipe.h"

namespace {

constexpr std::uint32_t kMsgFirstAct = 3057;
constexpr std::uint32_t kMsgSecondAct = 3058;

void Debug(const char16_t *Text) { StartupTimingLog(Text); }

int UnreadOf(TMailFolder *F) {
  if (!F) return 0;
  int n = F->Unread();
  for (int i = 0; i < F->Count(); ++i) n += UnreadOf(F->GetSubfolder(i));
  return n;
}

// The unread messages of every account whose password is known and of the root account.
int UnreadSum() {
  int n = 0;
  for (TUser *U : UsersList())
    if (U && U->OKPassword()) n += UnreadOf(U->Folders);
  if (TUser *root = RootUser()) n += UnreadOf(root->Folders);
  return n;
}

// Runs Act; an exception is logged with Place and ignored (the tray's
// visibility changes may fail on a desktop without a tray).
template <class F>
void Guarded(const char16_t *Place, F Act) {
  try {
    Act();
  } catch (const std::exception &e) {
    WriteExLog(u"MainForm", Place, &e);
  }
}

}  // namespace

void TMailerForm::InitLifecycle() {
  setMinimumSize(200, 150);
  MainLifecycle() = TMainLifecycle();
  MainLifecycle().WindowMade = true;
  fLogView = std::make_unique<TUserLogView>();
  FTrayIcon = std::make_unique<TMainTrayIcon>(SmallIcon());
  FTrayIcon->OnClick = [this] { TrayIcoClick(); };
  fStatusBar->OnClick = [this](std::uint32_t Id) { StatusBarClick(Id); };
  // The account and log elements follow the focused account.
  ffFolders->OnFolderFocus = [this, focus = std::move(ffFolders->OnFolderFocus)](TObject *Data) {
    if (focus) focus(Data);
    if (!MainLifecycle().Closed) UpdateUserLog();
  };
  FTrayIcon->OnMenu = [this] { return TrayMenu(); };
  // The mail-icon animation: the static icons are taken when it starts, as
  // the window gets its own icon only when it is first shown.
  fIconTimer = new QTimer(this);
  fIconTimer->setInterval(static_cast<int>(TMailIconAnimation::kInterval));
  fIconAnimation = std::make_unique<TMailIconAnimation>(TMailIconAnimationActions{
      [this](bool Run) {
        if (!Run) {
          fIconTimer->stop();
          return;
        }
        fStaticWindowIcon = windowIcon();
        fStaticTrayIcon = FTrayIcon ? FTrayIcon->Icon() : QIcon();
        fIconTimer->start();
      },
      [this](int Frame) {
        setWindowIcon(MailIconFrame(fStaticWindowIcon, Frame));
        if (FTrayIcon) FTrayIcon->SetIcon(MailIconFrame(fStaticTrayIcon, Frame));
      },
      [this] {
        setWindowIcon(fStaticWindowIcon);
        if (FTrayIcon) FTrayIcon->SetIcon(fStaticTrayIcon);
      }});
  connect(fIconTimer, &QTimer::timeout, this, [this] {
    if (!MainLifecycle().Closed) fIconAnimation->Tick(WorkplaceSettings().IconAni);
  });
  // The log line follows the written logs on its own timer.
  fUserLogTimer = new QTimer(this);
  fUserLogTimer->setSingleShot(true);
  fUserLogTimer->setInterval(kUserLogInterval);
  connect(fUserLogTimer, &QTimer::timeout, this, [this] { FlushUserLog(); });
  // The focus given back to the panes when another window asks for it.
  fFocusTimer = new QTimer(this);
  fFocusTimer->setInterval(static_cast<int>(TFocusReturn::kInterval));
  fFocusReturn = std::make_unique<TFocusReturn>(TFocusReturnHooks{
      [this] {
        QWidget *f = QApplication::focusWidget();
        return f && f != this && isAncestorOf(f);
      },
      [this] { return ViewerFocusTarget() != nullptr; },
      [this] {
        if (QWidget *w = ViewerFocusTarget()) w->setFocus(Qt::OtherFocusReason);
      },
      [this] {
        return LFrame && LFrame->XMLV().isVisible() && LFrame->XMLV().isEnabled() &&
               LFrame->XMLV().focusPolicy() != Qt::NoFocus;
      },
      [this] {
        if (LFrame) LFrame->XMLV().setFocus(Qt::OtherFocusReason);
      },
      [this](bool Run) {
        if (Run)
          fFocusTimer->start();
        else
          fFocusTimer->stop();
      }});
  connect(fFocusTimer, &QTimer::timeout, this, [this] {
    if (MainLifecycle().Closed)
      fFocusReturn->Stop();
    else
      fFocusReturn->Tick();
  });
  ApplyTaskBarButton();
  TMainCloseHooks &H = MainCloseHooks();
  H.StoreViewState = [this] {
    if (VFrame) VFrame->SaveHdrData();
  };
  H.StoreWindowState = [this] { SaveSizes(); };
  H.ModalDialogOpen = [] { return QApplication::activeModalWidget() != nullptr; };
  H.HideTrayIcon = [this] { HideTrayIcon(); };
  H.CloseLogWindow = [] {
    if (IsAccountLogVisible()) HideAccountLog();
  };
  H.DetachListFrame = [this] {
    if (LFrame) LFrame->Pane().CheckRead(true);
  };
  H.ReleaseReadyLock = [] { MainReadyLock().Release(); };
  H.SelectedTreePath = [this] {
    auto *F = dynamic_cast<TMailFolder *>(ffFolders->GetSelectedData());
    return F ? F->FullDisplayName() : std::u16string();
  };
  H.CloseWindow = [this] { close(); };
  // The folder tree keeps its tabs' state and its rows' expansion in the
  // folder sets and the folders, which the accounts then store.
  H.StoreTabs = [this] {
    if (TFolderTreePane *tree = ffFolders ? ffFolders->TreePane() : nullptr) tree->StoreTabs();
  };
  H.RecordTreeState = [this] {
    if (TFolderTreePane *tree = ffFolders ? ffFolders->TreePane() : nullptr)
      if (TFldTreeColumns *columns = tree->Columns()) columns->GrabTreeState();
  };
  // Nothing of the window's own is shown after this: the tree lets go of its rows.
  H.FinalCleanUp = [this] {
    if (TFolderTreePane *tree = ffFolders ? ffFolders->TreePane() : nullptr) tree->Clear();
  };
  // A check or send handed over by a second start tells its result in the
  // log line, whichever account is shown: the start's caller may be a script
  // the user cannot see. Its lines are the element's hint.
  MailCommandHooks().ShowHandedOverResult = [this](const std::u16string &Lines, bool Failed) {
    if (MainLifecycle().Closed) return;
    const std::size_t end = Lines.find(u'\n');
    const std::u16string first = end == std::u16string::npos ? Lines : Lines.substr(0, end) + u" \u2026";
    fStatusBar->SetLogLine(first, Failed ? LogLineImage(u'!') : kNoLogImage, Lines);
  };
}

void TMailerForm::DoneLifecycle() {
  ResetHookTable(MailCommandHooks(), &TMailCommandHooks::ShowHandedOverResult);
  SetTickerShowModeListener(nullptr);
  // The window's own steps go back to their defaults; those of the other
  // owners stay.
  ResetHookTable(MainCloseHooks(), &TMainCloseHooks::StoreViewState, &TMainCloseHooks::StoreWindowState,
                 &TMainCloseHooks::ModalDialogOpen, &TMainCloseHooks::HideTrayIcon, &TMainCloseHooks::CloseLogWindow,
                 &TMainCloseHooks::DetachListFrame, &TMainCloseHooks::ReleaseReadyLock,
                 &TMainCloseHooks::SelectedTreePath, &TMainCloseHooks::CloseWindow, &TMainCloseHooks::StoreTabs,
                 &TMainCloseHooks::RecordTreeState, &TMainCloseHooks::FinalCleanUp);
  MainReadyLock().Release();
  if (fIconTimer) fIconTimer->stop();
  if (fFocusTimer) fFocusTimer->stop();
  fFocusReturn.reset();
  fIconAnimation.reset();
  FTrayIcon.reset();
}

// ---- show and activation

void TMailerForm::InvalidateFolders() {
  if (MFCtl) MFCtl->InvalidateFolders();
  if (!isVisible()) {
    fInvalidateFoldersOnShow = true;
    return;
  }
  if (TFolderTreePane *tree = ffFolders ? ffFolders->TreePane() : nullptr) tree->InvalidateFolders();
}

void TMailerForm::FormShow() {
  Debug(u"FormShow.Begin");
  if (fInvalidateFoldersOnShow) {
    fInvalidateFoldersOnShow = false;
    if (TFolderTreePane *tree = ffFolders ? ffFolders->TreePane() : nullptr) tree->InvalidateFolders();
    Debug(u"InvalidateFolders");
  }
  if (fShownOnce) return;
  fShownOnce = true;
  if (MFCtl) {
    MFCtl->Shown = true;
    MFCtl->FirstShow();
  }
  Debug(u"MFCtl.FirstShow");
  ActivateSelf();
  Debug(u"FormShow.End");
}

void TMailerForm::ActivateSelf() {
  TMainLifecycle &L = MainLifecycle();
  if (L.Activated || L.Closed) return;
  L.Activated = true;
  Debug(u"TMailerForm.ActivateSelf");
  PluginServices().NotifyEvent(pweMainFormAfterShow);
  UpdateCryptoState();
  UpdateTrayHint(UnreadSum());
  // Other programs test the lock file to learn that the window is ready.
  MainReadyLock().Acquire(GetInstanceRuntimeDir(), StartupOptions().InstanceSuffix);
  PostMessage(fHandle, kMsgFirstAct, 0, 0);
}

bool TMailerForm::LifecycleMessage(TWindowMessage &M) {
  TMainLifecycle &L = MainLifecycle();
  switch (M.Msg) {
    case kMsgFirstAct: {
      if (L.Closed) return true;
      Debug(u"WMUFirstAct");
      std::vector<TObject *> rows;
      for (TUser *U : UsersList())
        if (U) rows.push_back(U);
      AdjustSizes();
      Debug(u"AdjustSizes");
      SetLastFolder(rows, ffFolders->GetSelectedData());
      Debug(u"SetLastFolder");
      L.StartupComplete = true;
      const bool firstRun = IsFirstRun(WorkplaceSettings());
      PostMessage(fHandle, kMsgSecondAct, 0, 0);
      Guarded(u"WMUFirstAct: backup prompt",
              [&] { CheckFirstRunAndBackup(WorkplaceSettings(), firstRun, FirstRunHooks()); });
      return true;
    }
    case kMsgSecondAct:
      if (L.Closed) return true;
      Debug(u"WMUSecondActStart");
      // The settings may have changed since the window was made.
      ApplyTaskBarButton();
      // A window without a task-bar button has its tray icon from the start,
      // as when it is restored: the icon is its way back.
      if (WorkplaceSettings().AlwaysInTray || windowFlags().testFlag(Qt::Tool))
        Guarded(u"SecondAct: TrayIcon := Visible", [this] { FTrayIcon->SetVisible(true); });
      Debug(u"TrayIco.Visible");
      // Main timers: the hand-over of command lines and the check at start
      // follow the second activation.
      StartParamTimer();
      StartMailCheckAtStartup();
      // The Connection Centre's menu shows its show mode (there is no dial-up
      // display mode of its own here).
      fCommands.AssignPropInt(CommandId(u"DisplayConnectionCenter"), WorkplaceSettings().MonitorShow);
      Debug(u"WMUSecondActEnd");
      return true;
    case WM_ACCOUNT_LOG_WRITTEN:
      if (L.Closed) return true;
      // The log thread writes after every pass, many times a second during
      // a fetch: the accounts are noted and the bar follows on the timer.
      if (std::find(fLogWrittenUsers.begin(), fLogWrittenUsers.end(), M.LParam) == fLogWrittenUsers.end())
        fLogWrittenUsers.push_back(M.LParam);
      if (!fUserLogTimer->isActive()) fUserLogTimer->start();
      return true;
    default: return false;
  }
}

// ---- minimising, restoring and the tray

void TMailerForm::DoMinimize(bool ForceTray) {
  const TWorkplaceSettings &W = WorkplaceSettings();
  const TMinimizeAction a = MinimizeActionOf(W.MiniTray || ForceTray, W.AlwaysInTray, W.TaskBarShow);
  // A window without a task-bar button keeps its tray icon when minimised,
  // else nothing would bring it back.
  if (a.ShowTray || windowFlags().testFlag(Qt::Tool))
    Guarded(u"DoMinimize: TrayIco := Visible", [this] { FTrayIcon->SetVisible(true); });
  fInStateChange = true;
  if (a.Hide) {
    hide();
  } else if (!isMinimized()) {
    showMinimized();
  }
  fInStateChange = false;
  fCommands.EnableAndShowProps({CommandId(u"AppRestore")}, true);
  fCommands.EnableAndShowProps({CommandId(u"AppMinimise")}, false);
}

void TMailerForm::DoActivateMain(bool KeepMaximized) {
  const TWorkplaceSettings &W = WorkplaceSettings();
  Guarded(u"DoActivateMain: TrayIco Change Visible",
          [&] { FTrayIcon->SetVisible(TrayVisibleWhenRestored(W.AlwaysInTray, W.TaskBarShow)); });
  fInStateChange = true;
  // A minimised window comes back as it was before: maximised or normal.
  if (isMinimized() && windowState().testFlag(Qt::WindowMaximized))
    showMaximized();
  else if (isMinimized())
    showNormal();
  else if (isMaximized() && !KeepMaximized)
    showNormal();
  else if (!isVisible())
    show();
  fInStateChange = false;
  AdjustSizes();
  raise();
  activateWindow();
  fCommands.EnableAndShowProps({CommandId(u"AppRestore")}, false);
  fCommands.EnableAndShowProps({CommandId(u"AppMinimise")}, true);
}

void TMailerForm::HideTrayIcon() {
  if (FTrayIcon) FTrayIcon->SetVisible(false);
}

void TMailerForm::TrayIcoClick() {
  if (MainLifecycle().Closed) return;
  if (TrayClickHides(isVisible(), isMinimized(), fLastDeactivate, GetTickCount64()))
    DoMinimize();
  else
    DoActivateMain(true);
}

QMenu *TMailerForm::TrayMenu() {
  if (MainLifecycle().Closed) return nullptr;
  TGuiController *gui = GuiController();
  return gui ? gui->Popup(*fDocks, "TrayPop") : nullptr;
}

void TMailerForm::ApplyTaskBarButton() {
  // Without the task-bar button the window is a tool window, which the
  // desktop leaves off its task bar; only where a tray can bring it back.
  const bool skip = !WorkplaceSettings().TaskBarShow && TMainTrayIcon::Available();
  if (windowFlags().testFlag(Qt::Tool) == skip) return;
  const bool shown = isVisible();
  fInStateChange = true;
  setWindowFlag(Qt::Tool, skip);
  if (shown) show();
  fInStateChange = false;
}

void TMailerForm::UpdateUnreadState() { UpdateTrayHint(UnreadSum()); }

QWidget *TMailerForm::ViewerFocusTarget() {
  QWidget *root = VFrame ? VFrame->Widget() : nullptr;
  if (!root || !root->isVisible() || !root->isEnabled()) return nullptr;
  auto takes = [](QWidget *w) { return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); };
  // The part last focused in the viewer, else its first part that takes the focus.
  if (QWidget *last = root->focusWidget(); last && takes(last)) return last;
  if (takes(root)) return root;
  for (QWidget *w : root->findChildren<QWidget *>())
    if (takes(w)) return w;
  return nullptr;
}

void TMailerForm::UpdateTrayIconVisible() {
  // A window hidden to the tray, or one without a task-bar button, keeps
  // its icon: it is the way back.
  const bool visible = WorkplaceSettings().AlwaysInTray || !isVisible() || windowFlags().testFlag(Qt::Tool);
  Guarded(u"WMUUpdateTrayIconVisible", [this, visible] { FTrayIcon->SetVisible(visible); });
}

void TMailerForm::UpdateTrayHint(int Unread) {
  if (FTrayIcon) FTrayIcon->SetHint(TrayHint(Unread));
  if (fIconAnimation && !MainLifecycle().Closed) fIconAnimation->UnreadChanged(Unread, WorkplaceSettings().IconAni);
}

bool TMailerForm::LifecycleChange(QEvent *E) {
  if (E->type() == QEvent::ActivationChange && !isActiveWindow()) fLastDeactivate = GetTickCount64();
  if (E->type() != QEvent::WindowStateChange || fInStateChange || MainLifecycle().Closed) return false;
  auto *S = static_cast<QWindowStateChangeEvent *>(E);
  // The window manager's minimise and restore arrive as state changes.
  if (isMinimized() && !(S->oldState() & Qt::WindowMinimized)) {
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) DoMinimize();
    });
    return true;
  }
  if (!isMinimized() && (S->oldState() & Qt::WindowMinimized)) {
    fCommands.EnableAndShowProps({CommandId(u"AppRestore")}, false);
    fCommands.EnableAndShowProps({CommandId(u"AppMinimise")}, true);
  }
  return false;
}

// ---- the status bar's log line and encryption state

bool TMailerForm::UserLogUpdatePending() const { return !fLogWrittenUsers.empty(); }

void TMailerForm::FlushUserLog() {
  std::vector<std::uintptr_t> written;
  written.swap(fLogWrittenUsers);
  if (written.empty() || MainLifecycle().Closed) return;
  if (MFCtl) MFCtl->UserLogUpdated();
  // The pointers are compared only: an account may have gone since.
  const auto current = reinterpret_cast<std::uintptr_t>(LFrame ? LFrame->Pane().CurUser() : nullptr);
  if (LFrame && std::find(written.begin(), written.end(), current) != written.end()) UpdateUserLog();
}

void TMailerForm::UpdateUserLog() {
  if (!fLogView || !LFrame) return;
  TUser *U = LFrame->Pane().CurUser();
  TUserLogInput in;
  in.HasAccount = U != nullptr;
  in.PasswordEntered = U && U->OKPassword();
  in.ShowsInfoPage = LFrame->Pane().CurFolder() == nullptr;
  if (in.HasAccount && in.PasswordEntered) {
    U->LogCS.Enter();
    for (int i = 0; i < U->LogW.GetCount(); ++i) in.Lines.emplace_back(LogLineType(*U, i), U->LogW.Get(i));
    U->LogCS.Leave();
  }
  // The list frame has no information page to reload yet: the answer is not used.
  (void)fLogView->Update(in);
  const TLogLine &shown = fLogView->Shown();
  std::u16string hints;
  for (const TLogLine &l : fLogView->Hints()) hints += (hints.empty() ? u"" : u"\n") + l.Text;
  fStatusBar->SetLogLine(shown.Text, shown.Image, hints);
  // The account element follows the current account with the log line.
  fStatusBar->SetAccount(U ? U->Name() : std::u16string());
}

void TMailerForm::UpdateCryptoState() {
  if (fCryptoKnownPlain) return;
  const bool encrypted = IsStoreEncrypted();
  const TCryptoState s = CryptoStateOf(encrypted);
  fStatusBar->SetCryptoState(s.Caption, s.Glyph, s.Hint);
  fCryptoKnownPlain = !encrypted;
}

void TMailerForm::StatusBarClick(std::uint32_t ElementId) {
  if (MainLifecycle().Closed || !LFrame) return;
  if (ElementId == kStatusAccount) {
    // The account's popup opens at the bar's top-left corner.
    TUser *U = LFrame->Pane().CurUser();
    TGuiController *gui = GuiController();
    if (!U || !gui) return;
    if (QMenu *M = gui->Popup(*fDocks, U->ProtocolType() == uptIMAP ? "pnIMAPpopup" : "pnPOPpopup"))
      M->popup(fStatusBar->mapToGlobal(QPoint(0, 0)));
  } else if (ElementId == kStatusLogLine) {
    // The log window goes when it shows, else it opens for the current account.
    if (IsAccountLogVisible())
      HideAccountLog();
    else if (TUser *U = LFrame->Pane().CurUser())
      ShowAccountLog(U, this);
  }
}

// ---- the close

bool TMailerForm::CloseRequested(QCloseEvent *E) {
  TMainLifecycle &L = MainLifecycle();
  if (L.Closed) return true;
  // The window's close button minimises when the options say so.
  if (E->spontaneous() && WorkplaceSettings().MinimizeOnClose) {
    DoMinimize();
    return false;
  }
  if (!MainFormCloseQuery(MainCloseHooks())) return false;
  PluginServices().NotifyEvent(pweMainFormBeforeClose);
  MainFormClose(MainCloseHooks());
  return true;
}
