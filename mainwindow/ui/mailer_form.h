#pragma once
// The main window: the folder tree, the message list and the viewer in one
// of seven pane layouts, the menu bar and toolbars of its command
// collection, and the status bar with the list's counters. It is made at
// start by the edition's hooker, finished by the start-up steps of its unit
// (mainwindow/main_form.h) and publishes its message target for every part
// that posts requests to it.

#include <QMainWindow>

#include <functional>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "mainwindow/focus_return.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/icon_animation.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_form_placement.h"
#include "mainwindow/ui/main_status_bar.h"
#include "mainwindow/ui/main_panes.h"

class QCloseEvent;
class QTimer;
class QMenu;
class QPoint;
class TMainTrayIcon;
class TMainCommandDispatcher;
class TMainFormProviders;
class TFolderTreePane;
class TMessageListFrame;
class TUserLogView;
class TPaneHost;
class TMailFolder;
class TMailMessage;
class TUser;

// The hidden form that holds the program's global actions.
class TDummy : public QWidget {
public:
  TDummy();
};

class TMailerForm : public TBasicForm, public IMailerForm {
  Q_OBJECT
public:
  TMailerForm();
  ~TMailerForm() override;

  // IMailerForm
  void DoInitialize() override;
  TMainFormController *Controller() override { return MFCtl.get(); }
  std::shared_ptr<TPropertyCollection> &PropCol() override { return FPropCol; }
  TPropertyClientRef PropertyClient() override { return fClient; }
  void ApplyLayoutCollection(std::uint32_t LayoutCollectionId) override;
  TForm *AsTForm() override { return AsForm(this); }
  void Finalize() override;

  // The global actions (of TDummy), nullptr when that form does not exist.
  QList<QAction *> *GlobalActions();

  HWND Handle() const { return fHandle; }
  QMainWindow &Docks() { return *fDocks; }
  TPaneHost &Panes() { return *pnWindow; }
  IFolderPane &Folders() { return *ffFolders; }
  TMessageListFrame &ListFrame() { return *LFrame; }
  IViewFrame &ViewFrame() { return *VFrame; }
  TMainFormCommands &Commands() { return fCommands; }
  TMainStatusBar &StatusBar() { return *fStatusBar; }
  TMxVistaStatusBarElement &MsgCounts() { return fStatusBar->MsgCounts(); }
  TMxVistaStatusBarElement &MsgShown() { return fStatusBar->MsgShown(); }

  // The folders' rows are to be painted again (counters, accounts, a
  // password forgotten): the controller hears of it, and a shown window's
  // tree repaints now, a hidden one's at its next show.
  void InvalidateFolders();

  // Pane layout.
  void SetSplitMode(int Mode);
  void SetViewerVisible(bool Visible);
  // The stored pane sizes, once until SizesAdjusted is cleared.
  void AdjustSizes();
  void StorePaneSizes();
  bool SizesAdjusted = false;

  // Binds the accounts and fills the folder tree; with ForceFocus the object
  // (or else the folder of the path) is focused.
  void FillFolders(bool ForceFill, bool ForceFocus, const std::u16string &FocusPath, TObject *FocusObject);
  // The account's folder objects are made anew by Replace: the lists and the
  // tree let go of the old ones first, and the tree then shows the new ones
  // with the folder shown before (found by its path) selected again.
  void ReplaceAccountFolders(TUser &U, const std::function<void()> &Replace);
  // At the first activation: the folder shown last, else the first account's Inbox.
  void FocusStartFolder();
  // The folder tree moved to an account or folder: the list shows it.
  void FolderFocus(TObject *Data);
  // Folder tree rules: the tree's collapse, drop and header-sort hooks.
  void WireFolderTreeRules();
  // The command collection's change of a command.
  void CommandChanged(TProperty &Property);
  // Counts of the list: the counters element and the shown-messages element.
  void CountsChanged(int Total, int Unread, int Shown);

  // The placement at start: stored bounds, work areas, a start for a mail link.
  void ApplyPlacement(const TMainFormPlacement &P);

  // The window's entries of a screen profile: its rectangle, the sizes of
  // MPanel, TreePanel and BottomPanel, and the split mode.
  int GetScreenProfileBase() override { return kMainFormSizeBase; }
  void GetProfileControls(std::array<QWidget *, 5> &Controls) override;
  void SaveToScreenProfile(TDataContainer &Profile) override;
  void LoadFromScreenProfile(TDataContainer &Profile, int OldWidth, int OldHeight) override;

  // ---- start and end (mailer_form_close.cpp): the show and the activation
  // phases, minimising to the tray and restoring, the status bar's log line
  // and encryption state, the close query and the close.
  void FormShow();
  void ActivateSelf();
  // ForceTray minimises to the tray as if "MiniTray" were on (the hot key's way).
  void DoMinimize(bool ForceTray = false);
  void DoActivateMain(bool KeepMaximized);
  void HideTrayIcon();
  void TrayIcoClick();
  void UpdateTrayHint(int Unread);
  // The tray's hint from the unread messages of the open accounts.
  void UpdateUnreadState();
  // The tray icon shown exactly when "AlwaysInTray" is on, unless the icon
  // is the hidden window's way back.
  void UpdateTrayIconVisible();
  void UpdateUserLog();
  // Whether a written log waits for the status bar's next update: during a
  // fetch the log line and the log view follow every kUserLogInterval ms
  // at most, and always end on the last line.
  bool UserLogUpdatePending() const;
  static constexpr int kUserLogInterval = 75;
  void UpdateCryptoState();
  // A click on the status bar element of that id.
  void StatusBarClick(std::uint32_t ElementId);
  TMainTrayIcon &TrayIcon() { return *FTrayIcon; }
  TMxVistaStatusBarElement &LogLine() { return fStatusBar->LogLine(); }
  TMxVistaStatusBarElement &CryptoState() { return fStatusBar->CryptoState(); }
  // The task-bar button option: without it the window skips the task bar
  // (while a system tray can bring it back).
  void ApplyTaskBarButton();

  // Told of each message of the program's request range (3000 to 3999) that
  // reached the window and that neither the window nor the edition's hooker
  // handled: its sender waits for a window that does not exist.
  std::function<void(const TWindowMessage &)> OnUnhandledRequest;

protected:
  void keyPressEvent(QKeyEvent *E) override;
  void showEvent(QShowEvent *E) override;
  void changeEvent(QEvent *E) override;
  void closeEvent(QCloseEvent *E) override;

private:
  // ---- start and end (mailer_form_close.cpp)
  void InitLifecycle();
  void DoneLifecycle();
  bool LifecycleMessage(TWindowMessage &M);
  bool LifecycleChange(QEvent *E);
  bool CloseRequested(QCloseEvent *E);
  // The tray layout of the window's interface (nullptr before it is built).
  QMenu *TrayMenu();
  std::unique_ptr<TMainTrayIcon> FTrayIcon;
  // The mail-icon animation on its timer, and the static icons it replaces.
  std::unique_ptr<TMailIconAnimation> fIconAnimation;
  QTimer *fIconTimer = nullptr;
  QIcon fStaticWindowIcon, fStaticTrayIcon;
  // The focus given back to the panes after message 3184, on its timer.
  std::unique_ptr<TFocusReturn> fFocusReturn;
  QTimer *fFocusTimer = nullptr;
  // The widget of the viewer's shown part that can take the focus, or none.
  QWidget *ViewerFocusTarget();
  std::unique_ptr<TUserLogView> fLogView;
  // The accounts whose log was written since the last update, and its timer.
  std::vector<std::uintptr_t> fLogWrittenUsers;
  QTimer *fUserLogTimer = nullptr;
  void FlushUserLog();
  std::uint64_t fLastDeactivate = 0;
  bool fShownOnce = false, fInStateChange = false, fCryptoKnownPlain = false;
  bool fInvalidateFoldersOnShow = false;  // the tree repaints at the next show

  LRESULT WndProc(TWindowMessage &M);
  void SaveSizes();

  HWND fHandle = 0;
  std::unique_ptr<TMainFormController> MFCtl;
  std::shared_ptr<TPropertyCollection> FPropCol;
  TPropertyClientRef fClient;
  TMainFormCommands fCommands;
  std::unique_ptr<TDummy> fDummy;
  QList<QAction *> fGlobalActions;

  QMainWindow *fDocks = nullptr;  // TopDock, LeftDock, BottomDock and RightDock
  TPaneHost *pnWindow = nullptr;
  QWidget *TreePanel = nullptr, *pnMsg_List = nullptr;
  QMainWindow *MsgInDock = nullptr;
  std::unique_ptr<IFolderPane> ffFolders;
  TMessageListFrame *LFrame = nullptr;
  IViewFrame *VFrame = nullptr;
  TMainStatusBar *fStatusBar = nullptr;  // under the docks (mainwindow/ui/main_status_bar.h)
  bool fInitialized = false;
  int fThemeHandle = 0;
  bool fShowViewer = true;
  // ---- command dispatch and the mail commands (mailer_form_commands.cpp)
  void SetupCommandDispatch();
  void ReleaseCommandDispatch();
  void FocusChangedForCommands(TObject *Data);
  // The command states for the current folder, account and focus.
  void InvalidateCommands();
  // The popup of the tree row under the mouse (the focused row's).
  void ShowFolderPopup(const QPoint &At);
  // The list asked for an unread message (mode 0 first, 1 previous, 2 next, 3 last).
  void MoveNextPrevUnread(int Mode);
  // The list asked for the previous or next message of the account's viewed-messages history.
  void MoveInViewedHistory(bool Previous);
  // Request 3071 code 10: the list focuses the message in its folder.
  void FocusViewedMessage(TMailMessage *M);
  // Message 3154 with 0: the image download manager's window (one at a time).
  void ShowImageDownloadManager();
  QPointer<QWidget> fImageManager;
  // The list may show another folder only in an open account whose row the tree selects.
  bool CanChangeToFolder(TMailFolder *F);
  TFolderTreePane *TreePane();
  void NextFolderTab(bool Previous);
  void DispatchCommand(TProperty &Property);
  bool HandleCommandMessage(TWindowMessage &M);
  TUser *CurrentAccount();
  bool ShiftHeld() const;
  std::unique_ptr<TMainCommandDispatcher> fDispatch;
  // The menu navigator of the window (a child QObject, freed with the window).
  class TMenuNavigator *fMenuNavigator = nullptr;
  std::shared_ptr<TMainFormProviders> fProviders;
  TFocusedAccount fFocusedAccount;
  TMailFolder *fFocusedFolder = nullptr;
  QWidget *LastACtl = nullptr;     // the folder tree or the list, whichever had the focus last
  int fUnreadMoveDirection = 0;    // a folder reached by the unread move focuses this way (12 first, 13 last unread; 0: as usual)
  int fShiftOverride = -1;  // Shift as it was when a posted command was given (-1: ask now)
  // ---- end of command dispatch

  bool fFocusFirstMessage = false;  // the folder shown last has had no message focused yet  // the viewer-visible flag the first activation applies
};
