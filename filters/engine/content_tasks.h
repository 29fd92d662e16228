#pragma once
// Verification and decryption of a filtered message's content. They run on
// the main thread: from another thread the task is posted to the main window
// (request 3071, code 0x29, a ticket as data) and the caller waits until the
// main thread has run it.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "foundation/small_tasks.h"

class TMsgContent;
class TStream;

inline constexpr std::uint32_t kFilterTaskRequest = 3071;
inline constexpr std::uintptr_t kFilterTaskCode = 0x29;

class TAsyncSmallTask : public TSmallTask {
public:
  const char *ClassName() const override { return "TAsyncSmallTask"; }
  // Runs the task on the main thread and returns when it has ended.
  void Exec();
  // Marks the task ended (also after an exception) and wakes the caller.
  void SetEvent();
  void _Execute() override;

private:
  std::mutex fLock;
  std::condition_variable fCond;
  bool fDone = false;
  std::exception_ptr fError;  // raised on the main thread, raised again by Exec
  friend bool RunPostedFilterTask(std::uintptr_t Ticket);
};

// Runs the task a posted ticket stands for; false when the ticket is unknown.
bool RunPostedFilterTask(std::uintptr_t Ticket);

class TVerifyContentTask : public TAsyncSmallTask {
public:
  explicit TVerifyContentTask(TMsgContent *AContent) : Content(AContent) {}
  void MainAction() override;
  TMsgContent *Content;
  bool HasSignature = false, SignedOK = false;
};

class TDecryptContentTask : public TAsyncSmallTask {
public:
  TDecryptContentTask(TMsgContent *AContent, TStream *AStream, bool AMustBS)
      : Content(AContent), Stream(AStream), MustBS(AMustBS) {}
  void MainAction() override;
  TMsgContent *Content;
  TStream *Stream;
  bool MustBS;
  bool IsEncrypted = false, HasSignature = false, SignedOK = false;
};
