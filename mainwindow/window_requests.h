#pragma once
// Requests that other parts post or send to the main window for mail work
// of one account: fetch (3034), send the queue (3035), send one queued
// message (3038), the mail library's question for the window (3083), and
// the requests that open a message editor (3166). None acts once the program
// is closing. Main thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/main_requests.h"
#include "platform/message_loop.h"

class TMsgEditorCall;
class TUser;
struct TMsgEditOpenExisting;

inline constexpr std::uint32_t WM_MAIN_FETCH_ACCOUNT = 3034;
inline constexpr std::uint32_t WM_MAIN_SEND_ACCOUNT = 3035;
inline constexpr std::uint32_t WM_MAIN_SEND_MESSAGE = 3038;
inline constexpr std::uint32_t WM_MAIN_MAPI_WINDOW = 3083;
// WParam kMsgEditorCallRequest: a TMsgEditorCall (composer/editor_calls.h);
// WParam 0: the message makers' TMsgEditOpenExisting (model/auto_makers.h).
inline constexpr std::uint32_t WM_MAIN_OPEN_EDITOR = 3166;

// Requests on the window's own state (the window handles them): the
// accounts or the check lists changed (3049: folders and unread count again;
// 3062: the commands' states again), the window enabled or not (3077,
// WParam), an information text (3104, a TSentStringW), the pane sizes again
// (3159), the tray icon after the preferences (3162), and the view modes
// after their editor (3125).
inline constexpr std::uint32_t WM_MAIN_ACCOUNTS_CHANGED = 3049;
inline constexpr std::uint32_t WM_MAIN_INVALIDATE_COMMANDS = 3062;
inline constexpr std::uint32_t WM_MAIN_ENABLE = 3077;
inline constexpr std::uint32_t WM_MAIN_INFO_TEXT = 3104;
inline constexpr std::uint32_t WM_MAIN_UPDATE_SIZES = 3159;
inline constexpr std::uint32_t WM_MAIN_UPDATE_TRAY_ICON = 3162;
inline constexpr std::uint32_t WM_MAIN_VIEW_MODES_CHANGED = 3125;

// A mail import from Outlook (3124) or Outlook Express (3126) finished: the
// window offers to import that program's contacts into the address book.
inline constexpr std::uint32_t WM_MAIN_OFFER_OUTLOOK_CONTACTS = 3124;
inline constexpr std::uint32_t WM_MAIN_OFFER_OUTLOOK_EXPRESS_CONTACTS = 3126;

// What the requests do; tests replace them.
struct TWindowRequestActions {
  std::function<void(TUser *)> Fetch;
  std::function<void(TUser *)> SendQueue;
  // Sends the queued Outbox message at that index of the account.
  std::function<void(TUser *, std::int32_t)> SendOne;
  std::function<void()> ActivateMain = [] {};
  // Run a request of 3166 and free it. The editor lives above the window,
  // so the start-up fills them; until then a request is only freed.
  std::function<void(std::unique_ptr<TMsgEditorCall>)> RunEditorCall;
  std::function<void(std::unique_ptr<TMsgEditOpenExisting>)> OpenExisting;
};
TWindowRequestActions &WindowRequestActions();

// Handles the messages above; false for every other one.
bool HandleWindowRequest(TWindowMessage &M, LRESULT &Result);

// Codes of the main window's request 3071 that the list pane and the viewer
// post (WParam the code): the preferences at a page (LParam the page), the
// preferences page a viewer names (LParam), a link (a TSentStringW carried
// by the message), the message finder for a folder (LParam), addresses for
// the address history (a TSentStringW; 45 shows the first one always) and
// showing a message in its own folder (LParam the message), and the tag
// manager's menu tags changed (UpdateTagMenus). The message
// itself is WM_MAIN_REQUEST (foundation/main_requests.h).
namespace mainreq {
inline constexpr WPARAM Preferences = 24;
inline constexpr WPARAM OpenLink = 25;
inline constexpr WPARAM MessageFinder = 30;
inline constexpr WPARAM MessageFinderFor = 32;
inline constexpr WPARAM ViewerPreferences = 39;
inline constexpr WPARAM AddToHistory = 44;
inline constexpr WPARAM AddToHistoryShow = 45;
// The address history's set-up wizard, left open on its own and without its IMAP page.
inline constexpr WPARAM AddrHistorySetup = 46;
// The same with the names of the address list read as UTF-8.
inline constexpr WPARAM AddToHistoryUtf8 = 47;
inline constexpr WPARAM AddToHistoryUtf8Show = 49;
inline constexpr WPARAM FollowMessage = 55;
inline constexpr WPARAM InvalidateCommands = 35;
inline constexpr WPARAM UpdateListTabs = 53;
inline constexpr WPARAM UpdateTagMenus = 57;
inline constexpr WPARAM CreateFeed = 58;
}  // namespace mainreq
