#pragma once
// The queue through which the attachment extraction's worker talks to its
// window: status values (a number or a text under an identifier) that a slow
// window sees only in their latest state, commands posted without waiting,
// and questions sent to the window's thread that the worker waits for. The
// window drains the queue from a timer (CheckCommands); when it goes away it
// answers every waiting question "abort" first (Close), so that a worker
// blocked in Send always wakes up.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TEAExecutor;

// Command identifiers of status changes; any other value is a command.
constexpr std::int32_t kInformStrChanged = -1;
constexpr std::int32_t kInformIntChanged = -2;

// A question's answer: what the executor chose (0 use FName, 1 abort, 10 skip).
struct TEAAnswer {
  int Result = 1;
  std::u16string FName;
};

// One queue entry as the handlers receive it.
struct TInformCommand {
  std::int32_t Cmd = 0;
  std::int32_t DataId = 0;  // the status identifier, or the command's number
  std::int64_t Param = 0;
  std::shared_ptr<TEAExecutor> Object;  // the question of a sent command
};

class TEAInformer {
public:
  TEAInformer() = default;
  TEAInformer(const TEAInformer &) = delete;
  TEAInformer &operator=(const TEAInformer &) = delete;

  // Queues a command without waiting.
  void Post(std::int32_t Cmd, std::int32_t DataId, std::int64_t Param);
  // Queues a question and waits until the window has run it, or until Close;
  // after Close it answers "abort" at once.
  TEAAnswer Send(std::int32_t Cmd, std::int32_t DataId, std::shared_ptr<TEAExecutor> Object);
  // Stores the value; a number entry of that identifier still waiting to be
  // handled takes the new value, else a new entry is queued.
  void SetStatusInt(std::int32_t Id, std::int64_t Value);
  // Stores the text; a new entry is queued only when none of that identifier waits.
  void SetStatusStr(std::int32_t Id, const std::u16string &Text);
  std::int64_t StatusInt(std::int32_t Id) const;
  std::u16string StatusStr(std::int32_t Id) const;

  // Window thread: hands the queued entries to the handlers (an exception
  // of a handler is swallowed) and answers the questions among them. A call
  // made while a handler runs (a dialog's own event loop) does nothing.
  void CheckCommands();
  // Answers every question not yet answered "abort", and every later one too.
  void Close();
  // Entries queued and not yet handled (tests).
  std::size_t Pending() const;

  std::function<void(const TInformCommand &C)> OnProcessCommand;
  std::function<void(std::int32_t Id, const std::u16string &Text)> OnStrChange;
  std::function<void(std::int32_t Id, std::int64_t Value)> OnIntChange;

private:
  struct TReply {
    bool Done = false;
    TEAAnswer Answer;
  };
  struct TEntry {
    TInformCommand C;
    std::shared_ptr<TReply> Reply;  // a sent command's answer
  };
  // Marks the reply answered (once) and wakes the waiting worker; under fLock.
  void Finish(TReply &R, const TEAAnswer &A);

  mutable std::mutex fLock;
  std::condition_variable fAnswered;
  std::vector<TEntry> fCommands;
  std::size_t fLastExec = 0;  // entries the window is handling now
  std::map<std::int32_t, std::int64_t> fInts;
  std::map<std::int32_t, std::u16string> fStrs;
  std::atomic<bool> fChanged{false};
  bool fClosed = false;
  bool fInCheck = false;  // window thread only
};
