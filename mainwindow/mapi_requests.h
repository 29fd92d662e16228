#pragma once
// Simple MAPI requests on the main window. The Simple MAPI service runs on a
// worker thread; a request that needs the user interface comes to the main
// window as message 3084 with a request code and the request object, and the
// service waits on the request's event until it is answered. The request is
// the service's: the main window fills it and signals its event (or hands it
// to a message editor, which answers it later) and never frees it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "platform/message_loop.h"

class TContact;
class TMailFolder;
class TStream;
class TUser;

inline constexpr std::uint32_t WM_MAPI_REQUEST = 3084;
// How long the service waits for an answer (48 hours).
inline constexpr std::uint32_t kMapiRequestWaitMs = 172800000u;

// Simple MAPI result codes used here.
inline constexpr int kMapiSuccess = 0, kMapiUserAbort = 1, kMapiFailure = 2, kMapiAttachmentNotFound = 12;

// One attachment of a send request, read from its file.
struct TMapiAttachment {
  std::u16string Name;         // the display name
  std::u16string ContentType;  // by the name's extension
  std::string Data;
};

// The request object of the service.
struct TMapiAutoMsg {
  TEventHandle hEvent;
  std::int64_t lhSession = 0;
  HWND uiParam = 0;
  int Result = kMapiSuccess;
  std::uint32_t FLAGS = 0;  // the command's flags
  void *ResultPtr = nullptr;  // a contact (codes 1) or an account (code 4)
  TUser *User = nullptr;
  TStream *TmpStream = nullptr;  // a whole message, or nothing
  std::u16string AddresseeW, UserNameW;
  bool ReadOnly = false, Dialog = false;
  std::u16string _ABNm, _ABAd;
  std::u16string _To, _CC, _BCC;
  std::vector<std::u16string> Files;      // attachment paths, read as data only
  std::vector<std::u16string> FileNames;  // their display names, same order
};

// The windows a request reaches; the window and the address book fill these.
struct TMapiRequestUi {
  // Code 1: the address book resolves AddresseeW; Result and ResultPtr set.
  std::function<void(TMapiAutoMsg &)> ResolveName = [](TMapiAutoMsg &R) { R.Result = kMapiFailure; };
  // Code 2: the address book shows the contact; Result set.
  std::function<void(TMapiAutoMsg &)> ShowDetails = [](TMapiAutoMsg &R) { R.Result = kMapiFailure; };
  // Code 3: the address picker over the three lists; false when cancelled.
  std::function<bool(TUser *, std::u16string &To, std::u16string &CC, std::u16string &BCC)> PickAddresses =
      [](TUser *, std::u16string &, std::u16string &, std::u16string &) { return false; };
  // Code 4: "Select the Account" with an account preselected; nullptr when cancelled.
  std::function<TUser *(TUser *Preselected)> SelectAccount = [](TUser *) { return static_cast<TUser *>(nullptr); };
  // The list frame's current account.
  std::function<TUser *()> CurrentAccount = [] { return static_cast<TUser *>(nullptr); };
  // Codes 5 and 6: a message editor for the account on Folder, with the
  // whole message (empty: a new message from the account's template) and
  // the attachments; the editor answers the request when it is done.
  std::function<void(TUser *, TMailFolder *Folder, const std::string &Message,
                     std::vector<TMapiAttachment> &Attachments, TMapiAutoMsg &Request)>
      OpenEditor = [](TUser *, TMailFolder *, const std::string &, std::vector<TMapiAttachment> &,
                      TMapiAutoMsg &Request) { Request.Result = kMapiFailure; };
};
TMapiRequestUi &MapiRequestUi();

// Handles one request (WParam the code, the request object); sets the
// request's event except for codes 5 and 6 that opened an editor.
void MAPICmdHandler(WPARAM Code, TMapiAutoMsg *Request);
