// The edition's hooker: it creates the main window, runs the first-account
// dialog of the first run and puts the welcome message into the new Inbox,
// names the maker's pages for the menus and answers the desktop's session
// end. The main window comes from the main window's unit when that is linked
// (MainFormCreationHook), else it is a plain window with the program's
// title; the hooker takes the requests of the command line and the command
// pipe that bring it forward, minimise it or end the program.

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/event_waiter.h"
#include "foundation/files_paths.h"
#include "foundation/gui_app.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "foundation/ui/first_account_dialog.h"
#include "foundation/ui/help_window.h"
#include "foundation/ui/id_psw_dlg.h"
#include "foundation/ui/main_form_creation.h"
#include "foundation/ui/splash_form.h"
#include "platform/process.h"
#include "platform/utf.h"

std::function<std::unique_ptr<QWidget>()> &MainFormCreationHook() {
  static std::function<std::unique_ptr<QWidget>()> hook;
  return hook;
}

namespace {

constexpr std::uint32_t kMsgFolderTreeChanged = 3051;
constexpr WPARAM kRebuildFolderTree = 111;
constexpr WPARAM kRequestSelectFolder = 8;

// True while the first account is being made (its dialog's event loop runs).
bool gMakingFirstAccount = false;

// Shows the main window unless it shows already. While the first account's
// dialog is up the window waits for it: shown over the dialog it would take
// the keyboard from it.
void ShowAfterFirstAccount(QPointer<QWidget> W) {
  if (!W || W->isVisible()) return;
  if (gMakingFirstAccount) {
    QTimer::singleShot(50, W, [W] { ShowAfterFirstAccount(W); });
    return;
  }
  W->show();
}

class TOndrelHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {
    if (auto &make = MainFormCreationHook()) {
      // The main window places itself while the start-up finishes it; it is
      // shown then, or once the event loop runs at the latest.
      fMainWindow = make();
      QPointer<QWidget> w = fMainWindow.get();
      QMetaObject::invokeMethod(w, [w] { ShowAfterFirstAccount(w); }, Qt::QueuedConnection);
    } else {
      auto plain = std::make_unique<QMainWindow>();
      plain->setWindowTitle(QStringLiteral("Pellam"));
      plain->resize(1000, 700);
      plain->show();
      fMainWindow = std::move(plain);
      // The application's window takes the main window's messages.
      MainWindowHooks().MessageTarget = [] { return GuiApplication().Handle(); };
    }
    // The splash goes once the start is complete and the event loop runs;
    // the main window closes it itself, two seconds after it came up at the
    // earliest (its DelayAboutTimer).
    if (!MainFormCreationHook())
      QMetaObject::invokeMethod(
          fMainWindow.get(), [] { CloseSplashScreen(); }, Qt::QueuedConnection);
    AppHookerServices().HasMainForm = [this] { return fMainWindow != nullptr; };
    // The main window's unit answers the close requests for its window; the
    // plain window closes at once.
    if (!MainFormCreationHook()) {
      AppHookerServices().MainFormCloseQuery = [] { return true; };
      AppHookerServices().CloseMainForm = [this] {
        if (fMainWindow) fMainWindow->close();
        GuiApplication().Terminate();
      };
    }
    // The desktop's session manager asks before the session ends; a refusal
    // cancels the end where the manager lets the program interact.
    if (qApp)
      QObject::connect(qApp, &QGuiApplication::commitDataRequest, fMainWindow.get(), [this](QSessionManager &M) {
        TWindowMessage query;
        query.Msg = WM_QUERYENDSESSION;
        LRESULT answer = 1;
        if (MainWindowMsgHook(query, answer) && answer == 0 && M.allowsInteraction()) M.cancel();
      });
    StartEventWaiter();
    // The main window takes the command lines once it is up (its ParamTimer);
    // the plain window takes the program's own parameters and the lines that
    // a second start sent while this one was starting at once. Later lines
    // run as they come.
    if (!MainFormCreationHook()) {
      std::vector<std::u16string> params;
      for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
      QueueOrOpenCmdLines(CommandsFromParams(params));
      QueueOrOpenCmdLines(TakePendingPipeCommands());
    }
  }
  void ShowMailWindowDirectly() override {
    if (fMainWindow) fMainWindow->show();
  }
  bool MainWindowMsgHook(TWindowMessage &Message, LRESULT &Result) override {
    if (fMainWindow) switch (Message.Msg) {
        case WM_CMDLINE_ACTIVATE: {
          // The token of the start that asked lets the compositor hand us the focus.
          const std::string token = TakeActivationToken();
          if (!token.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
          fMainWindow->showNormal();
          fMainWindow->raise();
          fMainWindow->activateWindow();
          return true;
        }
        case WM_CMDLINE_MINIMIZE: fMainWindow->showMinimized(); return true;
        case WM_CMDLINE_TERMINATE: GuiApplication().Terminate(); return true;
        default: break;
      }
    return TApplicationHooker::MainWindowMsgHook(Message, Result);
  }
  // The first-account wizard when the dialogs provide one, else the small
  // first-account dialog; true when an account was made.
  bool CreateFirstUser() override {
    if (auto &wizard = AppHookerServices().RunNewAccountWizard) return wizard();
    return RunFirstAccountDialog();
  }
  bool CreateAndEditAdditionalAccount(TObject *) override {
    if (auto &wizard = AppHookerServices().ShowNewAccountWizard) {
      wizard();
      return true;
    }
    return false;
  }
  void CreateWelcomeMessageAndFocusInbox() override {
    void *inbox = ModelServices().AccountCount() > 0 ? ModelServices().CreateWelcomeMessage() : nullptr;
    PostMessage(MainWindowHooks().MessageTarget(), kMsgFolderTreeChanged, kRebuildFolderTree, 0);
    if (inbox) PostCommand(kRequestSelectFolder, reinterpret_cast<LPARAM>(inbox));
  }
  // The maker's site, the language part and the edition's product folder.
  void GetMenuHomepageUrlW(std::u16string &Url) override {
    Url = MakerWebsite();
    if (Url.empty()) return;
    const int l = CurrentLanguage();
    Url += (l == 1 ? u"ru" : l == 8 ? u"de" : u"en");
    Url += u"/products/ondrel/";
  }
  // The servers the program talks to (IMAP, POP3 and the rest) have no
  // command that changes an account's password: the user is told so, and
  // the stored password stays as it is.
  void ChangePasswordOnServer(TObject *, TObject *) override { InfoBox(GetLngString(5547)); }
  void ShowProgramHelp() override { ShowHelpWindow(); }
  bool MenuWebsiteEnabled() override { return !MakerWebsite().empty(); }
  bool MenuContactAuthorsEnabled() override { return !MakerWebsite().empty(); }
  int GetNewSoftTokenMasterPassword(TObject *Owner, std::u16string &Password) override {
    Password.clear();
    if (auto &dialog = AppHookerServices().SetPasswordDlgEx)
      return dialog(GetLngString(2096), GetLngString(2097), 250, 2001, Owner, Password);
    return 0;
  }
  // The main window goes before the shutdown frees what its panes hold on
  // to (their menus' property collections, the definitions, the bases); the
  // windows still open beside it (message editors and the like) go first.
  void FreeMainWindow() {
    FreeSelfOwnedWindows();
    MainWindowHooks().MessageTarget = [] { return HWND(0); };
    AppHookerServices().HasMainForm = [] { return false; };
    AppHookerServices().CloseMainForm = [] {};
    fMainWindow.reset();
  }
  ~TOndrelHooker() override { FreeMainWindow(); }

private:
  // The parentless windows that free themselves when they close: nothing
  // else owns them, so they are freed here. Windows that an owner keeps
  // (without that attribute) are left to the owner.
  void FreeSelfOwnedWindows() {
    if (!qApp) return;
    std::vector<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w != fMainWindow.get() && !w->parentWidget() && w->testAttribute(Qt::WA_DeleteOnClose))
        windows.emplace_back(w);
    // Freeing one may free others it owns: each is looked at again first.
    for (const QPointer<QWidget> &w : windows)
      if (w) delete w.data();
  }

  std::unique_ptr<QWidget> fMainWindow;
};

// The answer a test gives the first-account dialog through the environment:
// "cancel", "skip" (no first run: tests of other things start without an
// account as before) or "name|address|incoming server|POP3 or IMAP|SMTP server".
// Read only under PELLAM_TEST.
bool TestSkipsFirstRun() {
  const char *answer = std::getenv("PELLAM_TEST_FIRST_ACCOUNT");
  return std::getenv("PELLAM_TEST") && answer && std::string(answer) == "skip";
}

void InstallTestAnswer() {
  const char *answer = std::getenv("PELLAM_TEST_FIRST_ACCOUNT");
  if (!std::getenv("PELLAM_TEST") || !answer || FirstAccountDialogAnswerHook()) return;
  const std::u16string text = Utf8ToUtf16(answer);
  FirstAccountDialogAnswerHook() = [text](TFirstAccountDlg &D) {
    if (text == u"cancel") return false;
    std::vector<std::u16string> f;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find(u'|', start)) != std::u16string::npos; start = bar + 1)
      f.push_back(text.substr(start, bar - start));
    f.push_back(text.substr(start));
    if (f.size() != 5) return false;
    D.SetAnswers({f[0], f[1], f[2], f[4], UpperCaseW(f[3]) == u"IMAP"});
    return true;
  };
}

// Without an account: the address-book profile of the default mail folder,
// then the first-account dialog. Cancelling it ends the process at once
// (exit code 0), before anything is stored; an accepted dialog that made no
// account ends it as a failed start (exit code 1).
void CreateFirstUserStep() {
  if (ModelServices().AccountCount() > 0 || TestSkipsFirstRun()) return;
  AddressBookServices().SetProfile(AppendPathW(GetDefaultMailDir(), AddressBookServices().GetAddrBookIniFileName()));
  InstallTestAnswer();
  TApplicationHooker *hooker = GetAppHooker();
  // The splash would cover the dialog.
  CloseSplashScreen();
  // Without a display nobody sees the wizard: the run says so and fails
  // instead of waiting on it.
  if (!FirstAccountDialogAnswerHook() && !DialogsCanBeShown()) {
    RefuseHeadlessWindow("no account is set up: start Pellam once on a display to create one");
    SetIsFirstInstance(false);
    TerminateProcessNow(1);
  }
  gMakingFirstAccount = true;
  const bool made = hooker->CreateFirstUser();
  gMakingFirstAccount = false;
  if (!made) {
    SetIsFirstInstance(false);
    const bool failed = FirstAccountDialogWasAccepted();
    if (failed) std::fputs("the first account could not be made\n", stderr);
    TerminateProcessNow(failed ? 1 : 0);
  }
  hooker->CreateWelcomeMessageAndFocusInbox();
  BackupServices().UpdateAutoBackupEvent();
}

TStartupRegistration gCreateFirstUser(CreateFirstUserStep, slmMainFormCreated, 5510, u"CreateFirstUser");
TStartupRegistration gFreeMainWindow(
    [] {
      if (auto *hooker = dynamic_cast<TOndrelHooker *>(GetAppHooker())) hooker->FreeMainWindow();
    },
    slmShutdown, 19858, u"FreeMainWindow");

struct TRegisterEdition {
  TRegisterEdition() {
    SetAppHookerClass([] { return std::unique_ptr<TApplicationHooker>(new TOndrelHooker()); });
  }
} gRegisterEdition;

}  // namespace
