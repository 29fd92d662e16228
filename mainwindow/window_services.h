#pragma once
// The main window's side of the model's window services: whether a caller
// is on the main thread, posts and sends to the main window's handle, and
// the online task that a worker asks the main thread to make (3176). Filled
// at start once the task executor's main-thread target exists; that target
// takes the posts while there is no main window.

#include <cstdint>

class TMailConnectionCentreTask;
class TUser;

// The longest a worker waits for the main window's answer to a send.
inline constexpr std::uint32_t kMainWindowSendWaitMs = 30000;

// What the hooks are filled with (tests call them directly).
void PostToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L);
void SendToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L);
// From a worker: 3176 sent to the main window, which answers the account's
// task; on the main thread the account's own. nullptr without a window or
// when the answer did not come in time.
TMailConnectionCentreTask *SendCreateOnlineTaskToMainWindow(TUser *U);

void InstallMainWindowServices();
