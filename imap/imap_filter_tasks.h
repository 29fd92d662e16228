#pragma once
// The incoming filters on the new messages of an IMAP folder. After each
// synchronisation the UIDs not filtered yet are reserved and a filter task
// is queued for them: it downloads the headers or bodies the filters need
// and hands the messages to a filter thread, which runs the filters one
// message after the other, off the connection's thread. The highest UID
// filtered is kept per folder, so that no message is filtered twice.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/event_waiter.h"
#include "imap/imap_cmd_tasks.h"
#include "msgbase/load_filters.h"

class TMailFolder;
class TMailMessage;
class TUser;

// The folder's last filtered UID, raised to the UID a running filter task
// has reserved; when the answer is below AProposed, AProposed is reserved.
std::uint32_t GetLastFilteredUID(TMailFolder *F, std::uint32_t AProposed);
// Records AUID as filtered (the mark only grows) and drops a reservation
// that is not above it; with AReleaseReservation the reservation goes in
// any case (a run that missed messages of its range).
void SetLastFilteredUID(TMailFolder *F, std::uint32_t AUID, bool AReleaseReservation = false);

// At the end of a synchronisation: reserves the UIDs up to AHighUID not
// filtered yet and queues a filter task for them through the account's
// online task, or marks them filtered at once when no incoming filter
// processes the folder.
void StartImapFolderFilterRun(TUser *U, TMailFolder *F, std::uint32_t AHighUID);

enum TImapFolderFilterMode { ffmFromToLast, ffmList, ffmRange };

// Runs the filters of the given sets on the messages it is handed, in
// order; a null entry ends it after the current batch. It records the
// highest UID it filtered (below the first missed one, when the task tells
// it of one) and hands itself to the event waiter, which frees it.
class TImapFilterThread : public TFreeableThread {
public:
  // Made suspended; Start runs it.
  TImapFilterThread(std::vector<std::int32_t> AFilters, bool AFindMaxUID);
  ~TImapFilterThread() override;
  const char *ClassName() const override { return "TImapFilterThread"; }
  void Start();
  bool WaitForEnd(std::uint32_t Ms) override;

  // Appends a message (one counted reference taken) or, with null, the end marker.
  void AddMessage(TMailMessage *M);
  void AddMessages(const std::vector<TMailMessage *> &L);
  // The lowest UID of the range that the task could not fetch; the mark stays below it.
  void SetFirstMissedUID(TMailFolder *F, std::uint32_t AUID);

private:
  void Execute();
  std::vector<std::int32_t> Filters;
  std::vector<TMailMessage *> Msgs;
  bool FindMaxUID;
  TMailFolder *fMissedFolder = nullptr;
  std::uint32_t fFirstMissedUID = 0;
  std::mutex fEventLock;
  std::condition_variable fEvent;
  bool fSignalled = false;
  std::thread fThread;
  // Held by Start while it stores the thread's handle: the thread runs only
  // once the handle is stored, so a thread that frees itself detaches it.
  std::mutex fStartLock;
  std::mutex fEndLock;
  std::condition_variable fEndCond;
  bool fEnded = false;
};

// Waits at most Ms for every started filter thread to end, those that free
// themselves among them (they can be neither joined nor asked); true when
// none runs any more.
bool WaitForImapFilterThreads(std::uint32_t Ms);

// Sorts the messages of a UID range of a folder into those that can be
// filtered at once and those whose header or body must be fetched first.
class TImapFilterPartChecker : public TMBaseDefLoadFilter {
public:
  ~TImapFilterPartChecker() override;
  bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override;
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;

  // Each entry holds one counted reference, released with the checker.
  std::vector<TMailMessage *> CheckRightAway, CheckDownload;
  std::uint32_t LowUID = 0, HighUID = 0;  // HighUID 0: no upper bound
  bool NeedBody = false, NeedHeader = false;
};

// Filters a UID range of one folder with the given filter sets.
class TImapFilterFolderTask : public TImapSelectFolderTask {
public:
  static constexpr std::int32_t kStateBodies = 120, kStateHeaders = 121;

  // The UIDs from AFirstUID to ALastUID (0: no upper bound).
  static TImapFilterFolderTask *CreateWithRange(TAbstractMailAction *AAction, std::uint32_t ALastUID,
                                                std::uint32_t AFirstUID, std::vector<std::int32_t> AFilters,
                                                TMailFolder *AFolder);
  TImapFilterFolderTask(TAbstractMailAction *AAction, std::vector<std::int32_t> AFilters, TMailFolder *AFolder);
  ~TImapFilterFolderTask() override;
  const char *ClassName() const override { return "TImapFilterFolderTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 11; }
  bool CanBeAbortedWithoutConsequences() override { return false; }

  // True when the folder's account has a filter store whose set AFilterSet processes the folder.
  static bool ProcessesFolder(TMailFolder *F, std::int32_t AFilterSet);

  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                         std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;

  std::uint32_t FirstUID() const { return fFirstUID; }
  std::uint32_t LastUID() const { return fLastUID; }
  // Bodies of this size and more are received into a temporary file.
  static constexpr std::int64_t kMemoryStreamLimit = 102400;

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  void MakeFilterThread();
  void EndFiltering();

  TImapFolderFilterMode fMode = ffmFromToLast;
  std::uint32_t fFirstUID = 0, fLastUID = 0;
  std::vector<TMailMessage *> fMessages;
  TImapFilterThread *fFilterThread = nullptr;
  std::unordered_map<std::uint32_t, TMailMessage *> fDLMsgs;
  bool fHeadersOnly = false;
  std::vector<std::int32_t> fFilters;
  std::vector<std::int32_t> fAllFilters;
  std::unique_ptr<TStream> fStream;
};
