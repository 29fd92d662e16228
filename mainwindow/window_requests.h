#pragma once
// Requests that other parts post or send to the main window for mail work
// of one account: fetch (3034), send the queue (3035), send one queued
// message (3038), and the mail library's question for the window (3083).
// None acts once the program is closing. Main thread.

#include <cstdint>
#include <functional>

#include "platform/message_loop.h"

class TUser;

inline constexpr std::uint32_t WM_MAIN_FETCH_ACCOUNT = 3034;
inline constexpr std::uint32_t WM_MAIN_SEND_ACCOUNT = 3035;
inline constexpr std::uint32_t WM_MAIN_SEND_MESSAGE = 3038;
inline constexpr std::uint32_t WM_MAIN_MAPI_WINDOW = 3083;

// What the requests do; tests replace them.
struct TWindowRequestActions {
  std::function<void(TUser *)> Fetch;
  std::function<void(TUser *)> SendQueue;
  // Sends the queued Outbox message at that index of the account.
  std::function<void(TUser *, std::int32_t)> SendOne;
  std::function<void()> ActivateMain = [] {};
};
TWindowRequestActions &WindowRequestActions();

// Handles the messages above; false for every other one.
bool HandleWindowRequest(TWindowMessage &M, LRESULT &Result);
