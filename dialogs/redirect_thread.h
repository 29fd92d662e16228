#pragma once
// Redirecting messages unchanged to new recipients: the values each folder's
// "redirect" action gets, the progress that the worker shares with the
// redirect window, and the worker that runs the actions and then waits for
// those still running. Once started a redirect cannot be taken back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/locks.h"

class TMailMessage;
class TMailMessageAction;
class TUser;

// What the pressed button asks for the redirected messages.
enum TRedirectMode { rdmSend = 1, rdmQueue = 2, rdmDraft = 3 };

struct TRedirectRequest {
  std::u16string To, CC, BCC;  // trimmed
  TUser *Account = nullptr;    // the account that sends
  TRedirectMode Mode = rdmSend;
  // Whether any recipient is given.
  bool HasRecipient() const { return !To.empty() || !CC.empty() || !BCC.empty(); }
};

// One "redirect" action per message whose folder offers one, with the
// request's values; messages without one are left out.
std::vector<std::unique_ptr<TMailMessageAction>> MakeRedirectActions(const std::vector<TMailMessage *> &Messages,
                                                                     const TRedirectRequest &R);

// The progress the worker writes and the window reads, under one lock.
class TRedirectProgress {
public:
  struct TState {
    std::u16string SenderName, Subject;  // the message being processed
    // First phase: the message's index; second phase: first the number of
    // actions still running, then the progress position.
    std::int32_t Position = 0;
    bool SecondPhase = false;  // waiting for running actions has begun
    bool SwitchPhase = false;  // the display is to switch to the second phase
  };
  // The state when it changed since the last look (the change and the
  // switch request are then cleared); false when nothing changed.
  bool TakeChange(TState &S);
  void SetMessage(std::int32_t Index, const std::u16string &Sender, const std::u16string &Subject);
  void BeginWaiting(std::int32_t Remaining);
  void SetPosition(std::int32_t Position);

private:
  std::mutex fLock;
  TState fState;
  bool fModified = false;
};

class TRedirectThread {
public:
  // Takes the actions; Stop is set by the window to stop early and by the
  // worker when it ends.
  TRedirectThread(std::shared_ptr<TRedirectProgress> Data, std::shared_ptr<TPellamEvent> Stop,
                  std::vector<std::unique_ptr<TMailMessageAction>> Actions);
  // Waits for the worker; the actions still held are freed.
  ~TRedirectThread();
  TRedirectThread(const TRedirectThread &) = delete;
  TRedirectThread &operator=(const TRedirectThread &) = delete;

  void Start();
  void WaitFor();
  // The work (the thread runs it; tests may call it directly).
  void Execute();
  // The pause between two looks at actions still running.
  std::uint32_t PollMs = 50;

private:
  bool Stopped() const;
  std::shared_ptr<TRedirectProgress> fData;
  std::shared_ptr<TPellamEvent> fStop;
  std::vector<std::unique_ptr<TMailMessageAction>> fActions;
  std::thread fThread;
};
