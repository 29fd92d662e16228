/*
 * Turns messages that reach the main window into mail work. HandleWindowRequest reads the message
 * number and its parameters, then calls an entry of the table that WindowRequestActions holds, so
 * an action can be swapped without touching the decoding. Account and editor requests stop at the
 * ProgramClosing check, and an editor request belongs to the handler from the moment it arrives.
 */
#include "mainwindow/window_requests.h"

#include "foundation/hook_tables.h"

#include <mutex>
#include <vector>

#include "composer/editor_calls.h"
#include "mainwindow/mail_requests.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/auto_makers.h"
#include "model/model_services.h"
#include "net/smtp/smtp_task.h"

// Three headers give this message a constant of their own. If one drifted, its requests would miss
// the case below and the object in LParam would not be freed there.
static_assert(WM_MAIN_OPEN_EDITOR == WM_RUN_MSG_EDITOR_CALL && WM_MAIN_OPEN_EDITOR == WM_AUTOMAKER_OPEN_EDITOR);

namespace {

constexpr WPARAM kMapiAskWindow = 112;
constexpr LRESULT kMapiNoWindow = 1122;
constexpr WPARAM kHighestAccountIndex = 32767;

// Index is compared with the stored values, not used as a position. With Indexes {3, 7} and Index
// 7 the match is i = 1, and that i also picks both UIDs, so the three lists must run parallel. An
// index that is not queued sends nothing.
void SendOneMessage(TUser *U, std::int32_t Index) {
  if (!U->OKCheck()) return;
  const TQueuedOutbox queued = QueuedOutboxMessages(U);
  for (std::size_t i = 0; i < queued.Indexes.size(); ++i) {
    if (queued.Indexes[i] != Index) continue;
    NetworkTaskServices().AddTaskToConnectionCentre(
        new TSMTPConnectionCentreTask(U, {queued.Indexes[i]}, {queued.BaseUIDs[i]}, {queued.ServerUIDs[i]}, nullptr));
    return;
  }
}

TUser *AccountAt(WPARAM Index) {
  if (Index > kHighestAccountIndex) return nullptr;
  // Held over the size check and the read together, so a writer taking the same lock cannot shrink
  // the list in between.
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  const std::vector<TUser *> &l = UsersList();
  return Index < l.size() ? l[Index] : nullptr;
}

bool Closing() { return MainWindowServices().ProgramClosing(); }

}  // namespace

TWindowRequestActions &WindowRequestActions() {
  static TWindowRequestActions a = hook_tables::RegisteredTableOver<TWindowRequestActions>(
      "WindowRequestActions", &WindowRequestActions, [] {
    TWindowRequestActions d;
    d.Fetch = [](TUser *U) { U->Fetch(false); };
    d.SendQueue = [](TUser *U) { SendMailOfAccounts({U}); };
    d.SendOne = SendOneMessage;
    return d;
  }());
  return a;
}
PL_REGISTER_HOOK_TABLE(WindowRequestActions)

bool HandleWindowRequest(TWindowMessage &M, LRESULT &Result) {
  TWindowRequestActions &a = WindowRequestActions();
  switch (M.Msg) {
    case WM_MAIN_FETCH_ACCOUNT:
    case WM_MAIN_SEND_ACCOUNT: {
      Result = 0;
      auto *U = reinterpret_cast<TUser *>(M.LParam);
      if (!U || Closing()) return true;
      if (M.Msg == WM_MAIN_FETCH_ACCOUNT)
        a.Fetch(U);
      else
        a.SendQueue(U);
      return true;
    }
    case WM_MAIN_SEND_MESSAGE: {
      Result = 0;
      if (Closing()) return true;
      if (TUser *U = AccountAt(M.WParam)) a.SendOne(U, static_cast<std::int32_t>(M.LParam));
      return true;
    }
    case WM_MAIN_MAPI_WINDOW:
      if (M.WParam == kMapiAskWindow) {
        Result = static_cast<LRESULT>(MainWindowHandle());
        a.ActivateMain();
      } else {
        Result = kMapiNoWindow;
      }
      return true;
    case WM_MAIN_OPEN_EDITOR: {
      // The two requests on this number are told apart by WParam; each is
      // freed here whether it runs or not.
      Result = 0;
      if (M.WParam == kMsgEditorCallRequest) {
        std::unique_ptr<TMsgEditorCall> call(reinterpret_cast<TMsgEditorCall *>(M.LParam));
        // Calling an empty std::function throws, so the entry is tested before the request is
        // moved into it.
        if (call && !Closing() && a.RunEditorCall) a.RunEditorCall(std::move(call));
      } else {
        std::unique_ptr<TMsgEditOpenExisting> req(reinterpret_cast<TMsgEditOpenExisting *>(M.LParam));
        if (req && !Closing() && a.OpenExisting) a.OpenExisting(std::move(req));
      }
      return true;
    }
    default: return false;
  }
}
