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

// The task executor's own post, to its main-thread target: the small tasks,
// their lists, the tickets and the content actions (they carry owned objects
// that its handler takes).
std::function<void(std::uint32_t, std::uintptr_t, std::uintptr_t)> &TaskTargetPost() {
  static std::function<void(std::uint32_t, std::uintptr_t, std::uintptr_t)> p;
  return p;
}

bool ForTaskTarget(std::uint32_t Msg, std::uintptr_t W) {
  return (Msg == WM_MAIN_REQUEST &&
          (W == kMainRequestRunSmallTask || W == kMainRequestFinishSmallTasks || W == kMainRequestRunTicket)) ||
         Msg == WM_RUN_CONTENT_ACTION;
}

TStartupRegistration gInstall(InstallMainWindowServices, slmStartImmediately, 310, u"InstallMainWindowServices");

}  // namespace

void PostToMainWindowHandle(std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
  const HWND wnd = MainWindowHandle();
  if (ForTaskTarget(Msg, W) || !wnd) {
    if (TaskTargetPost()) TaskTargetPost()(Msg, W, L);
    return;
  }
  PostMessageSafe(wnd, Msg, static_cast<WPARAM>(W), static_cast<LPARAM>(L));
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

void InstallMainWindowServices() {
  TMainWindowServices &s = MainWindowServices();
  // The executor's post stays for its own messages; a second call keeps it.
  using TPost = void (*)(std::uint32_t, std::uintptr_t, std::uintptr_t);
  const TPost *current = s.PostToMainWindow.target<TPost>();
  if (!current || *current != &PostToMainWindowHandle) TaskTargetPost() = s.PostToMainWindow;
  s.PostToMainWindow = PostToMainWindowHandle;
  s.IsMainThread = [] { return IsMainThread(); };
  s.SendCreateOnlineTask = SendCreateOnlineTaskToMainWindow;
  AccountsListServices().SendToMainWindow = SendToMainWindowHandle;
}
