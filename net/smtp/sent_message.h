#pragma once
// The after-send step of a message that left the account's Outbox, whether
// an SMTP session sent it or it was submitted through Exchange: the outgoing
// filters run on it and, unless one of them moved or deleted it, it moves
// from the Outbox to the Sent folder. A message that cannot be moved stays
// in the Outbox, parked, so that it is not sent a second time.

#include <cstdint>
#include <string>
#include <vector>

class TMailConnectionCentreTask;
class TMailFolder;
class TUser;

// The sent message: where it was in the Outbox when its sending began (the
// base UID finds it again if positions moved since), its size and its
// recipients as the log entries name them.
struct TSentMessageRef {
  std::int32_t BaseIdx = -1;
  std::uint32_t BaseUID = 0, ServerUID = 0;
  std::int64_t Size = 0;
  std::vector<std::string> Recipients;
};

// What became of it.
struct TSentMessageOutcome {
  // Sent, but it could not be moved to Sent: parked in the Outbox (event 133).
  bool Failed = false;
  // The folder it went to: Sent, or the folder a moving filter chose.
  TMailFolder *Target = nullptr;
  // The Outbox position whose open editors are to close, or -1.
  std::int32_t CloseIndex = -1;
};

// Runs the step on the calling thread (a session's worker; it waits for the
// actions it starts) and logs event 41 "message to %s sent (%d bytes)" or,
// when the move fails, event 133, both in the sending category of the task.
// Nothing happens without an Outbox, a Sent folder or a position.
TSentMessageOutcome FinishSentMessage(TUser *U, TMailConnectionCentreTask *Task, TMailFolder *Outbox,
                                      TMailFolder *Sent, const TSentMessageRef &M);
