#include "mainwindow/window_services.h"

#include <functional>

#include "foundation/locks.h"
#include "foundation/startup_mgr.h"
#include "mainwindow/main_form.h"
#include "mainwindow/open_requests.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"

namespace {

// The task executor's own post, to its main-thread target: it takes every
// post while there is no main window.
std::function<void(std::uint32_t, std::uintptr_t, std::uintptr_t)> &TaskTargetPost() {
  static std::function<void(std::uint32_t, std::uintptr_t, std::uintptr_t)> p;
  return p;
}

TStartupRegistration gInstall(InstallMainWindowServices, slmStartImmediately, 310, u"InstallMainWindowServices");

}  // namespace

void PostToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
  const HWND wnd = MainWindowHandle();
  if (!wnd) {
    if (TaskTargetPost()) TaskTargetPost()(Msg, W, L);
    return;
  }
  // The executor's small tasks, their lists, tickets and content actions go
  // to the window too; its handler hands them to the executor.
  PostTaskExecMessage(wnd, Msg, W, L);
}

void SendToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
  const HWND wnd = MainWindowHandle();
  if (!wnd) return;
  LRESULT r = 0;
  SendMessageTimeout(wnd, Msg, static_cast<WPARAM>(W), static_cast<LPARAM>(L), nullptr, kMainWindowSendWaitMs, &r);
}

TMailConnectionCentreTask *SendCreateOnlineTaskToMainWindow(TUser *U) {
  if (!U) return nullptr;
  if (IsMainThread()) return U->GetOnlineTask();
  const HWND wnd = MainWindowHandle();
  LRESULT r = 0;
  if (!wnd || !SendMessageTimeout(wnd, WM_MAIN_CREATE_ONLINE_TASK, 0, reinterpret_cast<LPARAM>(U), nullptr,
                                  kMainWindowSendWaitMs, &r))
    return nullptr;
  return reinterpret_cast<TMailConnectionCentreTask *>(r);
}

void ReplaceAccountFoldersOnMainWindow(TUser &U, const std::function<void()> &Replace) {
  const HWND wnd = MainWindowHandle();
  LRESULT r = 0;
  // The window answers 1 once it ran the replacement; a send that failed was never delivered.
  if (wnd && SendMessageTimeout(wnd, WM_MAIN_REPLACE_FOLDERS, 0, 0, std::make_unique<TFolderReplacement>(U, Replace),
                                kFolderReplacementWaitMs, &r) &&
      r == 1)
    return;
  ReplaceFoldersUnderTasks(U, Replace);
}

void InstallMainWindowServices() {
  TMainWindowServices &s = MainWindowServices();
  // The executor's post stays for its own messages; a second call keeps it.
  using TPost = void (*)(std::uint32_t, std::uintptr_t, std::uintptr_t);
  const TPost *current = s.PostToMainWindow.target<TPost>();
  if (!current || *current != &PostToMainWindowHandle) TaskTargetPost() = s.PostToMainWindow;
  s.PostToMainWindow = PostToMainWindowHandle;
  s.IsMainThread = [] { return IsMainThread(); };
  s.SendCreateOnlineTask = SendCreateOnlineTaskToMainWindow;
  s.ReplaceAccountFolders = ReplaceAccountFoldersOnMainWindow;
  AccountsListServices().SendToMainWindow = SendToMainWindowHandle;
}
