#pragma once
// The main window's side of the model's window services: whether a caller
// is on the main thread, posts and sends to the main window's handle, and
// the online task that a worker asks the main thread to make (3176). Filled
// at start once the task executor's main-thread target exists; that target
// takes the posts while there is no main window.

#include <cstdint>
#include <functional>

#include "platform/object.h"

class TMailConnectionCentreTask;
class TUser;

// An account's folder objects made anew on the main thread (sent by
// ReplaceAccountFoldersOnMainWindow with a TFolderReplacement).
inline constexpr std::uint32_t WM_MAIN_REPLACE_FOLDERS = 3190;
// The longest a restore waits for the main window to take its folders.
inline constexpr std::uint32_t kFolderReplacementWaitMs = 120000;

class TFolderReplacement : public TObject {
public:
  TFolderReplacement(TUser &AUser, const std::function<void()> &AReplace) : User(AUser), Replace(AReplace) {}
  TUser &User;
  const std::function<void()> &Replace;
};

// The longest a worker waits for the main window's answer to a send.
inline constexpr std::uint32_t kMainWindowSendWaitMs = 30000;

// What the hooks are filled with (tests call them directly).
void PostToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L);
void SendToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L);
// From a worker: 3176 sent to the main window, which answers the account's
// task; on the main thread the account's own. nullptr without a window or
// when the answer did not come in time.
TMailConnectionCentreTask *SendCreateOnlineTaskToMainWindow(TUser *U);

// The model's ReplaceAccountFolders: the replacement sent to the main window,
// which lets go of the old folders, runs it and shows the new ones; run here
// when there is no main window or it did not take it in time.
void ReplaceAccountFoldersOnMainWindow(TUser &U, const std::function<void()> &Replace);

void InstallMainWindowServices();
