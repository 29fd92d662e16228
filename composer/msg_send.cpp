#include "composer/msg_send.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/hook_tables.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/after_store.h"
#include "model/envelope_recipients.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"

namespace {

// The stores still running, counted; the end of the program waits for them.
struct TRunningStores {
  std::mutex Lock;
  std::condition_variable Ended;
  int Count = 0;
};
TRunningStores &RunningStores() {
  static auto *stores = new TRunningStores();  // threads may still end after the statics went
  return *stores;
}

// Counts a store from its start on the window's thread to its worker's end.
class TRunningStore {
public:
  TRunningStore() {
    std::lock_guard<std::mutex> g(RunningStores().Lock);
    ++RunningStores().Count;
  }
  ~TRunningStore() {
    TRunningStores &r = RunningStores();
    std::lock_guard<std::mutex> g(r.Lock);
    if (--r.Count == 0) r.Ended.notify_all();
  }
  TRunningStore(const TRunningStore &) = delete;
  TRunningStore &operator=(const TRunningStore &) = delete;
};

// How long the end of the program waits for the editor's stores.
constexpr std::uint32_t kShutdownStoreWaitMs = 30000;

void FinalizeMEdit() {
  if (!WaitForOutboxStores(kShutdownStoreWaitMs))
    WriteExLog(u"MEdit", u"a message of an editor was still being stored in the Outbox when the program ended");
}
TStartupRegistration gFinalizeMEdit(FinalizeMEdit, slmShutdown, 16570, u"FinalizeMEdit");

// One message stored in the Outbox's open write session; Record (when the
// store succeeded) receives its record with a use for the caller.
TStoreResult StoreInSession(TFolderBase &Base, TStream &S, std::uint32_t Flags, std::uint64_t UserFlags,
                            const std::string &CustomData, TMailMessage *&Record) {
  Record = nullptr;
  S.Seek(0, soBeginning);
  TMailMessage *M = nullptr;
  TStoreResult r = Base.StoreMsg(&S, std::string(), Flags, 0, std::u16string(), &M, CustomData);
  if (r.Stored() && M) {
    M->IncUse();
    if (UserFlags != 0 && Base.SetUserFlagsLocalBaseEx(r.Index, UserFlags, 0)) M->SetUserFlags(UserFlags);
  }
  Record = M;
  return r;
}

// The worker of one store: the message and its copies in one write session
// of the Outbox, the Outbox committed, and only then the replaced copy
// deleted, the answered message marked and the follow-ups run. A copy that
// cannot be stored fails the whole store (its recipient would get nothing);
// a store that is not on the disk counts as failed.
struct TOutboxStoreJob {
  TComposedMessage Message;
  TOutboxStoreRequest Request;
};

void ExecOutboxStore(std::unique_ptr<TOutboxStoreJob> Job, [[maybe_unused]] std::unique_ptr<TRunningStore> Running) {
  TOutboxStoreRequest &q = Job->Request;
  TStoreFinished r;
  r.DelayEventId = q.DelayEventId;
  std::vector<TMailMessage *> records;  // each with a use of ours, the message's first
  try {
    std::u16string why;
    {
      TFolderSession mb(q.Outbox, TSessionKind::Write, true);
      if (!mb) {
        why = u"The Outbox cannot be written: " + q.Outbox->BaseName();
      } else {
        TMailMessage *M = nullptr;
        const TStoreResult s = StoreInSession(mb.Base(), *Job->Message.Message, Job->Message.Flags, q.UserFlags,
                                              std::string(), M);
        if (!s.Stored()) why = s.Reason;
        if (M) records.push_back(M);
        for (TEnvelopeCopy &c : Job->Message.Copies) {
          if (!why.empty()) break;
          if (!c.Message) {
            why = u"a copy for a Bcc recipient was not made";
            break;
          }
          TMailMessage *C = nullptr;
          const TStoreResult cs = StoreInSession(mb.Base(), *c.Message, Job->Message.Flags, 0,
                                                 EnvelopeRecipientsData(c.Recipients), C);
          if (!cs.Stored()) {
            why = u"a copy for a Bcc recipient could not be stored in the Outbox: " + cs.Reason;
            break;
          }
          if (C) records.push_back(C);
          r.Copies.push_back({cs.Index, cs.BaseUID, C ? C->ServerDwordUID() : 0});
        }
        // A message with Bcc copies goes out whole or not at all: when any
        // part of it could not be stored, what was stored of it is dropped,
        // so that no recipient gets a message the others never get. A base
        // that cannot drop them (another session writes the Outbox beside
        // this one) gets them flagged deleted instead.
        if (!why.empty()) {
          if ((s.Stored() || !r.Copies.empty()) && !mb->Rollback()) {
            if (s.Stored()) mb->SetMsgFlagsLocalBaseEx(s.Index, mmflag::Deleted, 0);
            for (const TStoredCopy &c : r.Copies) mb->SetMsgFlagsLocalBaseEx(c.Index, mmflag::Deleted, 0);
          }
          if (!mb->Commit()) WriteExLog(u"MEdit", u"the parts stored of a failed message could not be committed");
        }
        // The user's save ends here: what it stored is on the disk before the window hears of it.
        if (why.empty() && !mb->Commit()) why = u"The Outbox cannot be written to the disk: " + mb->CommitError();
        if (why.empty()) {
          r.Index = s.Index;
          r.BaseUID = s.BaseUID;
          r.ServerUID = M ? M->ServerDwordUID() : 0;
          r.Folder = q.Outbox;
        }
      }
    }
    if (!why.empty()) {
      const Exception e(why);
      WriteExLog(u"MEdit", u"the message was not stored in the Outbox", &e);
      r.Copies.clear();
    } else {
      for (std::size_t i = 0; i < records.size(); ++i) {
        TAfterStore after;
        after.Record = records[i];
        if (i == 0) {
          if (q.EditedFolder && q.EditedIdx >= 0) {
            after.ReplacedFolder = q.EditedFolder;
            after.ReplacedIdx = q.EditedIdx;
            after.ReplacedBaseUID = static_cast<std::int32_t>(q.EditedBaseUID);
            after.ReplacedServerUID = static_cast<std::int32_t>(q.EditedServerUID);
          }
          if (!q.Draft) {
            if (q.RepliedFolder && q.RepliedIdx >= 0) {
              after.AnsweredFolder = q.RepliedFolder;
              after.AnsweredIdx = q.RepliedIdx;
              after.AnsweredBaseUID = static_cast<std::int32_t>(q.RepliedBaseUID);
              after.AnsweredServerUID = static_cast<std::int32_t>(q.RepliedServerUID);
            }
            after.MarkReplied = q.MarkReplied;
            after.MarkForwarded = q.MarkForwarded;
          }
          after.AnsweredUrl = q.RepliedId;
          after.FollowUps = std::move(q.FlagActions);
        }
        AfterStoreServices().AfterStore(after);
      }
    }
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"TExecStoreActionThread", &e);
    r = TStoreFinished();
    r.DelayEventId = q.DelayEventId;
  }
  for (TMailMessage *M : records) M->DecUse();
  // The message's file goes with its stream, now that its bytes are stored (or not).
  Job->Message.Message.reset();
  Job->Message.Copies.clear();
  r.MarkUnmodified = q.ResetModified && r.Index >= 0;
  r.PostAction = std::move(q.Post);
  if (TTaskUpdater *u = q.Updater) {
    try {
      u->UpdateInt(nullptr, kStoreReportIndex, r.Index);
      u->UpdateInt(nullptr, kStoreReportBaseUID, r.BaseUID);
      u->UpdatePtr(nullptr, kStoreReportFolder, r.Folder);
    } catch (const std::exception &e) {
      WriteExLog(u"MEdit", u"TMEditStoreUpdater", &e);
    }
    u->DecUse();
  }
  if (!q.Report(std::move(r))) WriteExLog(u"MEdit", u"the editor window closed before its store finished");
}

}  // namespace

bool StartOutboxStore(TComposedMessage &&Message, TOutboxStoreRequest &&Request) {
  if (!Request.Outbox || !Message.Message || !Request.Report) return false;
  auto job = std::make_unique<TOutboxStoreJob>();
  job->Message = std::move(Message);
  job->Request = std::move(Request);
  if (job->Request.Updater) job->Request.Updater->IncUse();
  // Counted before the thread starts, so that the end of the program cannot miss it.
  auto running = std::make_unique<TRunningStore>();
  std::thread(ExecOutboxStore, std::move(job), std::move(running)).detach();
  return true;
}

bool WaitForOutboxStores(std::uint32_t TimeoutMs) {
  TRunningStores &r = RunningStores();
  std::unique_lock<std::mutex> g(r.Lock);
  return r.Ended.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&r] { return r.Count == 0; });
}

PL_HOOK_TABLE(TComposeAntiVirusOptions, ComposeAntiVirusOptions)

PL_HOOK_TABLE(TEditorAccountDialogs, EditorAccountDialogs)
