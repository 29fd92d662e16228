#pragma once
// Requests that open things on the main window: a new message from a text
// (3023), an item named by a text or a stored message (3024), a vCard file
// (3070), an error box that is not shown twice (3072), a file a plug-in
// prints or deletes (3116), account variables from the command line (3158)
// and an account's online task made on the main thread (3176). Texts come
// from other programs and from messages: web and mail links go to the
// desktop's opener, any other link only after the user confirmed it, and
// nothing runs through a shell. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_loop.h"
#include "platform/object.h"

class TMailConnectionCentreTask;
class TMailFolder;
class TUser;

inline constexpr std::uint32_t WM_MAIN_NEW_MESSAGE = 3023;
inline constexpr std::uint32_t WM_MAIN_OPEN_ITEM = 3024;
inline constexpr std::uint32_t WM_MAIN_IMPORT_VCARD = 3070;
inline constexpr std::uint32_t WM_MAIN_ERROR_TEXT = 3072;
inline constexpr std::uint32_t WM_MAIN_PROCESS_FILE = 3116;
inline constexpr std::uint32_t WM_MAIN_ACCOUNT_VARS = 3158;
inline constexpr std::uint32_t WM_MAIN_CREATE_ONLINE_TASK = 3176;

// 3023 modes: 2 opens file names (the command line's files); 3, 5 and 6 make
// the list's new message of that mode from the text (5: a mail link).
inline constexpr WPARAM kNewMessageFiles = 2, kNewMessageMailto = 5;
// 3024 with this WParam: the carried text names the item.
inline constexpr WPARAM kOpenItemText = 100;

// The plug-in layer's print or delete request for a file (3116, carried).
class TProcessMessage : public TObject {
public:
  TObject *FOwner = nullptr;
  bool Del = false;
  bool Print = false;
  std::u16string FNameW;
};

// One variable of an account (3158).
using TAccountVariable = std::pair<std::u16string, std::u16string>;

// What the requests do; the windows fill them at start, tests replace them.
struct TOpenRequestActions {
  // A new message in a mode of 3023 from the text.
  std::function<void(WPARAM Mode, const std::u16string &Text)> NewMessage = [](WPARAM, const std::u16string &) {};
  // The desktop's opener for a link or file (an argument vector, no shell).
  std::function<void(const std::u16string &Target)> ShellOpen = [](const std::u16string &) {};
  // The user confirms opening this exact target; false: nothing opens.
  std::function<bool(const std::u16string &Target)> ConfirmOpen = [](const std::u16string &) { return false; };
  // A message list viewer on a disk folder or a file, for the account.
  std::function<void(const std::u16string &Path, TUser *U)> OpenDiskFolder = [](const std::u16string &, TUser *) {};
  std::function<void(const std::u16string &Path, TUser *U)> OpenFile = [](const std::u16string &, TUser *) {};
  // A list viewer on a stored message's folder at the message.
  std::function<void(TMailFolder *F, std::int32_t Index)> OpenMessage = [](TMailFolder *, std::int32_t) {};
  // Imports a vCard file into the address book.
  std::function<void(const std::u16string &Path)> ImportVCard = [](const std::u16string &) {};
  // A modal error box (returns when the user closed it).
  std::function<void(const std::u16string &Text)> ErrorBox = [](const std::u16string &) {};
  // Prints a file; true once the print job has read it (only then may the
  // file be deleted), false when it could not tell.
  std::function<bool(const std::u16string &Path)> PrintFile = [](const std::u16string &) { return false; };
  // "Account Properties" for the account with the variables; true on OK.
  std::function<bool(TUser *U, const std::u16string &Caption, const std::vector<TAccountVariable> &Vars)>
      AccountProperties = [](TUser *, const std::u16string &, const std::vector<TAccountVariable> &) { return false; };
  // The account list is stored.
  std::function<void()> StoreAccountList = [] {};
  // The account last chosen for command-line work, else the list's account.
  std::function<TUser *()> WindowAccount = [] { return static_cast<TUser *>(nullptr); };
  // Posts a request back to the main window (the opened item's next step).
  std::function<void(std::uint32_t Msg, WPARAM W, std::unique_ptr<TObject> Carried)> Repost;
};
TOpenRequestActions &OpenRequestActions();

// Opens an item that a text names: a "mailto:" link, another link, a disk
// folder (the name ends with "/"), a vCard file or another file.
void OpenItemText(const std::u16string &Text);

// The parts of a "PLvars:values('Account','Kind','names','values')" text;
// false when it does not begin so or has not four parts.
struct TAccountVarsText {
  std::u16string Account, Kind;
  std::vector<std::u16string> Names, Values;
};
bool ParseAccountVars(const std::u16string &Text, TAccountVarsText &Out);

// Handles the messages above; false for every other one. Result is the
// answer for a sender.
bool HandleOpenRequest(TWindowMessage &M, LRESULT &Result);

// The error texts of 3072 shown right now (empty while no box is open).
std::size_t ErrorTextsShown();
