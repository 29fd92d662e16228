#pragma once
// The main window's side of the requests that the list pane and the viewer
// post to it (message 3071 with the codes of mainwindow/window_requests.h),
// the card-file editor's send (22), the changed header definitions (34), and
// the tool windows the pane's commands open. The start-up fills the
// pane's hooks (PostMainWindowRequest, OpenToolWindow) with these; a request
// travels with its text as a TSentStringW owned by the message. Main thread.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_loop.h"

class QWidget;
class TMailFolder;
class TMailerForm;
class TMsgListPane;
class TUser;

// What the requests open; tests replace them.
struct TMainRequestActions {
  // The global preferences dialog at a page, modal over Owner.
  std::function<void(int Page, QWidget *Owner)> ShowPreferences;
  // A POP or POPS link opens in the account it names.
  std::function<void(TUser *U, const std::u16string &Url)> OpenPopLink;
  // Any other link: the list opens it as one of its own.
  std::function<void(TMailerForm &F, const std::u16string &Url)> OpenLink;
  // The "S/MIME Preferences" window, modal over Owner.
  std::function<void(QWidget *Owner)> ShowSMIMEPrefs;
  // The "Account Log" window for an account.
  std::function<void(TUser *U, QWidget *Owner)> ShowAccountLog;
  // A protected file chosen in a dialog opened, decrypted or verified for
  // the account; the "Sign/Encrypt file" window for the account.
  std::function<void(TUser *U, QWidget *Owner)> DecryptOrVerifyFile;
  std::function<void(TUser *U, QWidget *Owner)> ShowFileSigner;
  // A new message finder window over every open account (Folder nullptr)
  // or over a folder and its subfolders.
  std::function<void(TMailFolder *Folder)> ShowMessageFinder;
  // A new message finder over every open account searching at once the
  // messages whose sender or recipients hold the address.
  std::function<void(const std::u16string &Address)> FindAddressMessages;
  // A request or a tool whose window this program does not have yet: the
  // user is told that it is not available yet, and the log gets a line that
  // names it.
  std::function<void(const std::u16string &What)> NotAvailable;
};
TMainRequestActions &MainRequestActions();

// What a command is called where the user reads it: its menu caption
// without the accelerator's '&' and the trailing "...".
std::u16string CommandDisplayName(const std::u16string &MenuCaption);

// "Account Properties..." of an account: the settings window when the
// dialogs provide one (after OK the menus that list the accounts follow),
// else the note that it is not available yet.
void EditAccountProperties(TUser *U, const std::u16string &What);

// The account whose receive host (without case) and user name equal those of
// a POP or POPS link; nullptr for another link, a locked account or none.
TUser *AccountOfPopLink(const std::u16string &Url);

// Handles request 3071 with the codes above for the window; false for every
// other message and code.
bool HandleMainRequest(TMailerForm &F, TWindowMessage &M);

// What the pane's hooks are filled with: a request posted to the main
// window's handle (dropped with its text when there is no window), and the
// tool window of a pane command's name hash.
void PostMainRequest(std::uint32_t Code, std::intptr_t Param, const std::u16string &Text);
void OpenPaneToolWindow(TMsgListPane &P, std::uint32_t Command);

// Fills the list pane's hooks: requests are posted to the main window's
// handle, tool windows open over the active window; and the window's
// opening requests (mainwindow/open_requests.h) with its windows.
void InstallMainRequestHooks();
void InstallOpenRequestActions();
// The key-token watch hides the visible windows and shows them again.
void InstallKeyTokenWindows();
