#pragma once
// The application hooker: the one object through which the program asks the
// edition how to create the main window, where the working data lives, how
// the store key is set up, which menu entries exist, what the first run does
// and how help opens. The virtual operations carry the default answers; an
// edition derives from it and overrides some. Other code calls the hooks and
// never tests the edition.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/object.h"

// A procedure of the lists that the hooker runs when the program ends.
struct TProcToCallOnExit {
  std::function<void()> Proc;
};

class TApplicationHooker : public TObject {
public:
  TApplicationHooker() = default;
  // Runs AfterFinalize.
  ~TApplicationHooker() override;

  // Creates the main window (and whatever the edition shows beside it).
  virtual void CreateMainForm() = 0;
  // Registers the store hooks of the anti-virus and anti-spam plug-ins.
  virtual void RegisterPopStoreHooks();
  virtual void DefineWorkDir() {}
  // The root account was made.
  virtual void RootUserCreated() {}
  // The program's product name.
  virtual void ApplicationTitle(std::u16string &Title);
  // The main window form was created (opaque to the foundation).
  virtual void MailerFormCreated(TObject *) {}
  virtual void UsersLoaded() {}
  // The account list was loaded.
  virtual void ConfigLoaded() {}
  // "Version %s (%d-bit)" with the shortened file version.
  virtual void GetVersionForSplashScreen(std::u16string &Text);
  // The first-account wizard; true when it made an account.
  virtual bool CreateFirstUser() { return false; }
  virtual bool TickerSupported() { return true; }
  // Calls the procedures, then frees the objects, of the two lists of each.
  virtual void BeforeFinalize();
  virtual void AfterFinalize();
  // Once per process: the language of the "/LNG=" parameter (see ChooseStartupLanguage).
  virtual void StartupCheckLanguage();
  // The language numbers of the language file, added to List; their count.
  virtual int GetAvailableLanguages(std::vector<int> &List);
  virtual void GetSupportUrlW(std::u16string &Url) { Url.clear(); }
  // The maker's home page for the menu; empty without a web-site address.
  virtual void GetMenuHomepageUrlW(std::u16string &Url) { Url.clear(); }
  virtual void ConfigMainSettingsSaved() {}
  // A certificate chain's root is acceptable for Purpose.
  virtual bool CryptoAPIRootCertOK(const void *, const char *) { return true; }
  virtual bool NewAccountEmailValid(const std::u16string &, TObject *) { return true; }
  virtual void AdjustDefaultsForNewAccount(TObject *) {}
  virtual bool MenuWebsiteEnabled() { return false; }
  virtual bool MenuContactAuthorsEnabled() { return false; }
  virtual void BeforeMainformInitialize() {}
  // False keeps the main window hidden.
  virtual bool BeforeMainformShow() { return true; }
  virtual void SetupTokenAfterLoadMasterKey() {}
  virtual void SetupTokenBeforeDefineWorkDir() {}
  virtual void BeforeCiphersSelfTest() {}
  virtual void LoadMasterKey() {}
  // What the edition does before the configuration's own step sets up the
  // store key; raising EAbort ends the start quietly.
  virtual void SetupTokenBeforeCfgLoadStartup() {}
  // Asks for the master password of a new key token; 0 when cancelled.
  virtual int GetNewSoftTokenMasterPassword(TObject *, std::u16string &Password) {
    Password.clear();
    return 0;
  }
  // Puts the welcome message into the first account's Inbox and shows it.
  virtual void CreateWelcomeMessageAndFocusInbox() {}
  virtual bool CreateAndEditAdditionalAccount(TObject *) { return false; }
  virtual void ChangePasswordOnServer(TObject *, TObject *) {}
  virtual bool CanCreateNewAccounts() { return true; }
  // Posts request Command (message 3071) with Data to the main window.
  virtual void PostCommand(WPARAM Command, LPARAM Data);
  virtual void ShowUserLog(TObject *, TObject *) {}
  // Opens the settings of an account (the first argument) over Owner at the
  // page of a value name (empty: the first page); non-zero after OK.
  virtual int EditUser(TObject *Account, TObject *Owner, const std::u16string &Value);
  // The application's help request: opens the help, clears CallHelp, true.
  virtual bool FormHelp(std::uint16_t Command, std::intptr_t Data, bool &CallHelp);
  virtual void OnCloseStayOnTops(TObject *) {}
  // A message to the application's window; true when handled, with the
  // answer in Result. Answers the session-end queries.
  virtual bool MainWindowMsgHook(TWindowMessage &Message, LRESULT &Result);
  // Opens an address with the desktop's opener.
  virtual void OpenURL(const std::u16string &Address);
  // Shows the help the program carries, for when no help page is found.
  virtual void ShowProgramHelp() {}
  // The desktop takes the program's icon from the application object.
  virtual void UpdateDefaultIcons(HWND) {}
  // Makes the mail window visible when the setting ShowTask is off.
  virtual void ShowMailWindowDirectly() {}

  std::vector<std::unique_ptr<TObject>> fObjectsToFreeOnExitBeforeFinalize, fObjectsToFreeOnExitAfterFinalize;
  std::vector<TProcToCallOnExit> fProcToCallOnExitBeforeFinalize, fProcToCallOnExitAfterFinalize;
};

using THookerFactory = std::function<std::unique_ptr<TApplicationHooker>()>;

// The edition's unit sets the class to instantiate before the hooker is first used.
void SetAppHookerClass(THookerFactory Factory);
// The hooker, created on first use from the registered class.
TApplicationHooker *GetAppHooker();
// Frees the hooker (the last shutdown steps, and tests).
void FreeAppHooker();

// What the hooker's defaults need of the main window and of the plug-ins.
struct TAppHookerServices {
  // Plug-ins: the store hooks of the anti-virus and anti-spam checkers.
  std::function<void()> RegisterPopStoreHooks = [] {};
  // Main window: frees the objects that wait for a deferred release.
  std::function<void()> ReleaseDeferredObjects = [] {};
  // Main window: whether it exists, its close query, closing it at once.
  std::function<bool()> HasMainForm = [] { return false; };
  std::function<bool()> MainFormCloseQuery = [] { return true; };
  std::function<void()> CloseMainForm = [] {};
  // Dialogs: the "Create New Account" wizard, modal (true when it made an
  // account) and non-modal; unset while the dialogs have none.
  std::function<bool()> RunNewAccountWizard;
  std::function<void()> ShowNewAccountWizard;
  // Dialogs: the settings of an account at the page of a value name; true
  // after OK. Unset while the dialogs have none.
  std::function<bool(TObject *Account, TObject *Owner, const std::u16string &Value)> EditAccount;
  // Dialogs: the set-password dialog (caption, note, longest password, help
  // context, owner); answers its result, 0 when cancelled. Unset: none.
  std::function<int(const std::u16string &Caption, const std::u16string &Note, int MaxLength, int HelpContext,
                    TObject *Owner, std::u16string &Password)>
      SetPasswordDlgEx;
};
TAppHookerServices &AppHookerServices();

// The second parameter's flag of a session-end query that only this program
// is asked to end.
inline constexpr LPARAM ENDSESSION_CLOSEAPP = 0x1;
// The session ends: set by WM_ENDSESSION.
bool SessionEnding();
// How many session-end queries came.
int QueryEndSessionCount();
// A termination signal: the session ends, and so does the message loop. Any thread.
void EndSessionBySignal();

// The start-up language choice: the first "/LNG=" or "-LNG=" parameter whose
// two characters after "=" read as a number sets it ("/LNG=xx" resets it to
// Default); the language becomes current when LanguageFile offers it.
// Answers the language chosen.
int ChooseStartupLanguage(const std::vector<std::u16string> &Params, const std::u16string &LanguageFile,
                          int Default);
// The default: the English of the built-in table (section 0 of the language file).
inline constexpr int kDefaultLanguage = 0;

// The maker's web-site address ("https://host/"), a build setting; empty
// hides the menu entries and the online help. Tests replace it.
std::u16string MakerWebsite();
void SetMakerWebsite(std::u16string Address);
// The online help address of a topic in a language; empty without a site.
std::u16string OnlineHelpUrl(int Language, std::intptr_t Topic);

// Help commands of FormHelp.
inline constexpr std::uint16_t HELP_CONTEXT = 0x0001, HELP_QUIT = 0x0002, HELP_CONTENTS = 0x0003,
                               HELP_FINDER = 0x000B, HELP_SETPOPUP_POS = 0x000D;
// Opens the help for a command: the online address for the languages the
// maker's site serves, else the local help the program ships (the
// application's help file), else the online address.
void OpenHelp(std::uint16_t Command, std::intptr_t Data);
