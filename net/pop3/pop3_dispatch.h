#pragma once
// The server message manager of a POP3 session: while it is open the
// session waits (keeping the connection alive) and answers only through the
// record below, which the task window hands to the window it opens. The
// window lives in a higher folder and fills PopDispatcherHooks at start-up.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/rules/pop_msg_flags.h"
#include "foundation/date_time.h"
#include "foundation/locks.h"
#include "platform/message_loop.h"
#include "platform/object.h"

class TPopMsgList;
class TUser;
class TPOPMailTask;

// The answers the manager gives the waiting session.
enum TPopAction : int { paNone, paOK, paCancel, paRece };

// What the session hands to the task window with message 3015. The event is
// auto-reset and set after each answer; the pointers lead to the session's
// own fields and are touched only while the session runs (message 3108).
class TPopDispatchEvent : public TObject {
public:
  std::shared_ptr<TPellamEvent> E = std::make_shared<TPellamEvent>(false, false);
  TPopMsgList *ML = nullptr;
  std::atomic<int> *A = nullptr;
  std::int32_t *M = nullptr;
  std::atomic<HWND> *DispatcherHandle = nullptr;
};

// One message as the manager lists it.
class TPopMessage {
public:
  TPopMessage(std::int32_t AN, const std::string &AHeader, TPopMsgFlags AFlags, std::int64_t ASize);
  std::int32_t N = 0;
  TPopMsgFlags Flags;
  std::u16string fFromW, fFromNameW, fToW, fToNameW;
  std::u16string fSubjW, fSubjCutResW, fTimeW;
  std::string fMsgID;
  TDateTime Time = 0;
  std::int64_t Size = 0;
  std::string FHeaders;
};

// The shown and the name texts of the addresses of some header fields: each
// address once, "Name <address>" or the address alone.
void PopAddressTexts(const std::string &Header, const std::vector<std::string> &Fields, std::u16string &Shown,
                     std::u16string &Names);

struct TPopDispatcherHooks {
  // Opens the manager for the task's session and answers its window handle
  // (0 when none opened: the default cancels, so nothing is fetched or
  // deleted without the user).
  std::function<HWND(TPOPMailTask &Task, TUser *U, std::vector<std::unique_ptr<TPopMessage>> Msgs,
                     std::shared_ptr<TPopDispatchEvent> Ev, HWND TaskWnd)>
      Open = [](TPOPMailTask &, TUser *, std::vector<std::unique_ptr<TPopMessage>>,
                std::shared_ptr<TPopDispatchEvent> Ev, HWND) -> HWND {
    if (Ev->A) Ev->A->store(paCancel);
    Ev->E->SetEvent();
    return 0;
  };
};
TPopDispatcherHooks &PopDispatcherHooks();

// How long the session waits for an answer between two NOOP commands
// (30 seconds; tests shorten it).
std::function<std::uint32_t()> &PopDispatcherWaitSliceMs();
