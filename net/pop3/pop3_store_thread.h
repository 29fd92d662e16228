#pragma once
// The store thread of a POP3 session: the session queues every fetched
// message (a complete temporary file) and goes on talking to the server; this
// thread stores the messages one by one in arrival order into the target
// folder's message base (one write session of each folder per batch), lets
// the plug-ins' store hooks see them first, runs the incoming filters,
// remembers them as read, and hands each message's DELE
// command back to the session only after the message base's durability point
// has returned for it and the account's read and delete lists are on the
// disk with it. Before it stores a message it notes it in the account's
// pending stores, so that a session after a crash, or after a disk that
// refused the lists, knows what was stored (net/pop3/pop3_store_journal.h);
// a message those cannot note is not stored but left on the server for the
// next check. At the end it tells the main window which folders got mail.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/engine/pop_store_hooks.h"
#include "filters/rules/filter_runs.h"
#include "foundation/streams.h"
#include "model/folder_store.h"
#include "net/pop3/pop3_store_journal.h"
#include "platform/object.h"

class TMailFolder;
class TMailMessage;
class TUser;

// What the store thread tells the session that feeds it (any thread).
class IStoreThreadFeeder {
public:
  virtual ~IStoreThreadFeeder() = default;
  // A DELE the session may now send: the message is stored durably.
  virtual void QueueDelete(const std::string &DelCap, const std::string &DelCmd) = 0;
  // A message could not be stored.
  virtual void StoreFailed() = 0;
  // A message was stored, or dropped by a store hook.
  virtual void MessageStored() = 0;
  virtual void MessageDropped() = 0;
  // The task whose log and outcome hear of the failures that leave the
  // check unfinished (null: the account's log only).
  virtual const void *LogTask() { return nullptr; }
};

// The object that makes the store hooks of its run (their session).
class TStoreThread : public TObject {
public:
  // Starts at once. AFeeder may be null (nobody sends DELE commands).
  TStoreThread(TUser *AUser, IStoreThreadFeeder *AFeeder);
  // Asks for the end, waits for the queue to drain and the thread to end.
  ~TStoreThread() override;
  TStoreThread(const TStoreThread &) = delete;
  TStoreThread &operator=(const TStoreThread &) = delete;

  // Queues a message: takes the stream. Off the main thread it first waits
  // while the queue is full. ID is the read identifier when no
  // folder is given (its UID is kept), else the UID itself. A message
  // without a file name is held in memory (its stream) until it is stored.
  void AddFileW(const std::u16string &FNW, std::unique_ptr<TStream> &AFStream, const std::string &ID, bool AOpen,
                TMailFolder *AFolder, const std::string &AReadId, const std::string &ADelCap,
                const std::string &ADelCmd, std::int64_t AFileSize, bool AForceRead);
  // Queues an entry made by the caller (with fields AddFileW does not set).
  void AddEntry(std::unique_ptr<TPOPQueueMessage> Q);
  // The loop ends once the queue is empty.
  void RequestExit();
  // Waits at most Ms for the end; true when the thread has ended.
  bool WaitForEnd(std::uint32_t Ms);

  // The folders that received mail in this run, in order of first use (after the end).
  std::vector<TMailFolder *> Folders() const;
  std::int32_t LastPos() const { return fLastPos; }
  // The bytes of the queued messages held in memory, not yet stored.
  std::int64_t QueuedInMemory() const { return fInMemory.load(); }
  // Whether any store hook sees this run's messages (they then need files).
  bool RunsStoreHooks() const { return fHasHooks; }

protected:
  // Called after each message that was stored or dropped by a hook, before
  // the entry (and with it its file) is freed.
  virtual void MsgStoredEx(TPOPQueueMessage &) {}
  // Called after each durability point the thread attempted: Durable tells
  // whether every message handled since the previous one is on the disk.
  virtual void BatchCommitted(bool /*Durable*/) {}
  // Whether messages are noted in the account's pending stores before they
  // are stored (a session that settles them reads that file afterwards).
  virtual bool NotesPendingStores() const { return true; }

private:
  void Execute();
  void StoreOne(TPOPQueueMessage &Q);
  // An exception while one message was handled: the exception log and the
  // account's log (and the task's, ToTask, when the message is not stored).
  void LogFailure(const std::exception &E, bool ToTask = false);
  // The same for an exception of no known kind.
  void LogUnknownFailure();
  void Bookkeeping(TPOPQueueMessage &Q);
  // Rec is the stored record (may be null); the lists hear of it when the
  // message stays where it was stored.
  void RunFilters(TPOPQueueMessage &Q, TMailFolder *F, std::int32_t N, TMailMessage *Rec);
  // Rec, stored in F, is told to the lists with the messages stored next to
  // it in F: when the queue runs empty, the folder changes, or enough wait.
  void AnnounceAdded(TMailFolder *F, TMailMessage *Rec);
  void FlushAdded();
  // Before Q is stored: Q and the messages queued behind it go into the
  // account's pending stores, in one write for all of them.
  void NotePendingStores(TPOPQueueMessage &Q);
  // The write session this batch holds on F for one more store (begun,
  // with its changes held, on the first store into F); nullptr when F's
  // base does not open.
  TFolderBase *HeldBase(TMailFolder *F);
  // The durability point of the folders written since the last one and of
  // the account's read and delete lists, then the DELE commands that waited
  // for it. When any of it fails, no DELE goes out and the session fails.
  void CommitBatch();
  // Takes the batch's entries out of the account's read and delete lists.
  void ForgetBatchInLists();
  void ReportNotDurable(const std::u16string &Why);
  // A failure that leaves the check's bookkeeping unfinished: the session
  // fails, and its task and the account's log get the sentence.
  void ReportUnfinished(const std::u16string &Sentence);
  void AnnounceFolders();

  TUser *FUser;
  IStoreThreadFeeder *fFeeder;
  TMailFolder *Inbox = nullptr;
  TMailFolder *LastFolder = nullptr;
  std::int32_t fLastPos = -1;

  mutable std::mutex CS;
  std::condition_variable oSleep;
  std::deque<std::unique_ptr<TPOPQueueMessage>> Queue;
  std::condition_variable fRoom;  // the queue has room again, or the thread ends
  bool ExitRequest = false;
  bool fEnded = false;
  std::condition_variable fEndedCV;
  std::vector<TMailFolder *> fFolders;
  std::vector<TMailFolder *> fUncommitted;
  std::int32_t fStoresSinceCommit = 0;  // messages handled since the last durability point
  // Stored messages of one folder not yet told to the lists (a use of each held).
  TMailFolder *fAddedFolder = nullptr;
  std::vector<TMailMessage *> fAdded;
  // A stored message the lists did not hear of as it was stored, or one that
  // filters or hooks may have changed after its record was made: the lists
  // read the Inbox again at the end. Otherwise they hold every message
  // already, and a second reading would only hold the folder twice.
  bool fListsMissSome = false;
  // A write session held on each folder of the batch, so that the base
  // stays open from one message to the next; ended at the durability point.
  // Its stores' index entries are held back and written a few hundred at a time.
  struct THeldSession {
    TFolderSession Session;
    std::int32_t Held = 0;  // stores whose index entries are held back
  };
  std::vector<THeldSession> fHeld;
  // A read session on each folder stored into, held from its first store to
  // the thread's end: the base (its index in memory) stays open from one
  // batch to the next instead of being read again after each durability
  // point, which itself is made as before.
  std::vector<TFolderSession> fKeptOpen;
  // Why index entries held back in this batch could not be written (empty: they could).
  std::u16string fChangesLost;
  std::vector<std::pair<std::string, std::string>> fPendingDeletes;
  // What the batch added to the account's read list and delete list.
  std::vector<std::string> fBatchReadIds, fBatchDelIds;
  // The entries of the account's pending stores not yet covered by a
  // durability point, in queue order; Done once their message was handled.
  struct TNoted {
    const TPOPQueueMessage *Msg;
    TPendingStore Entry;
    bool Done = false;
  };
  std::vector<TNoted> fNoted;
  std::size_t fNotedAhead = 0;  // messages at the queue's front already noted
  // A batch did not become durable (and the session heard of it).
  bool fNotDurableReported = false;
  // Messages left unstored because the pending stores that were to name
  // them could not be written (a store without that record could be
  // stored again by the next check), and why.
  std::vector<const TPOPQueueMessage *> fNotNoted;
  std::u16string fNoteFailure;
  std::int32_t fLeftOnServer = 0;
  std::atomic<std::int64_t> fInMemory{0};
  // The hooks of this run, made before the thread starts and freed when it ends.
  TPOPStoreHookList fHooks;
  bool fHasHooks = false;
  // The account's incoming filters of this run, loaded once before it starts:
  // without a filter or a plug-in that hears runs, a message is not read again.
  TFilterRunPlan fFilters;
  std::thread fThread;
};
