#pragma once
// What the account log window needs of an account, and the handle by which
// the accounts' log writer reaches the window. The account model fills the
// hooks; the window (foundation/ui/log_window.h) only calls them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_loop.h"
#include "platform/object.h"

// A new log line for the window: WParam the account, the object a TSentStringW.
inline constexpr std::uint32_t WM_ACCOUNT_LOG_LINE = 3014;
// The main window's request to open a link (the object a TSentStringW).
inline constexpr std::uint32_t WM_OPEN_LINK_REQUEST = 33;

struct TLogWindowServices {
  std::function<std::u16string(TObject *Account)> AccountName = [](TObject *) { return std::u16string(); };
  // The account's single-password check before its log is shown; true when
  // the account is open or the user unlocked it. Unfilled, no log is shown.
  std::function<bool(TObject *Account)> CheckSinglePassword = [](TObject *) { return false; };
  std::function<bool(TObject *Account)> LogHighlight = [](TObject *) { return false; };
  // Stores the option and marks the account's settings changed.
  std::function<void(TObject *Account, bool On)> SetLogHighlight = [](TObject *, bool) {};
  // The deciphered log file, read under the account's log lock; raises when it cannot be read.
  std::function<std::string(TObject *Account)> ReadLogFile = [](TObject *) { return std::string(); };
  // Deletes the log file under the account's log lock.
  std::function<void(TObject *Account)> ClearLogFile = [](TObject *) {};
  // Writes the account's changed settings.
  std::function<void(TObject *Account)> StoreSettings = [](TObject *) {};
  // The main window that opens links (0: none).
  std::function<HWND()> MainWindow = [] { return HWND(0); };
};
TLogWindowServices &LogWindowServices();

// The log window's message target while it exists and is visible, else 0.
std::atomic<HWND> &AccountLogWindow();
