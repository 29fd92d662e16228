#pragma once
// The scan of the message base that fills the address history: a collector
// that gathers one record per correspondent from the address lists of
// messages (which side it was met on, its dates, and whether it behaves like
// a mailing list), the thread that walks the chosen folders with progress
// reports and a stop, and the step that puts the results into the history.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/date_time.h"

class TFolderBase;
class TMailFolder;
class TMailHistory;
class TMailMessage;

// The sides a message met an address on.
enum TAddressHistoryMsgFlag : std::uint8_t { cmfIncoming = 1, cmfOutgoing = 2 };

// One message of a correspondent: its place in its base and the sides.
struct TMailCollectMsg {
  std::int32_t Pos = 0;
  std::uint32_t UID = 0;
  TMailFolder *Folder = nullptr;
  std::uint8_t Flags = 0;
};

// A correspondent found by the scan.
class TCollectedAddr {
public:
  // The number of distinct display names that make an address a mailing list.
  static constexpr int kListNames = 11;

  TCollectedAddr(std::u16string AEMail, std::u16string AName, std::string_view AnsiName);
  // Records a message; answers true when this name was the one that made the
  // address a mailing list.
  bool AddMessage(std::int32_t Pos, std::uint32_t UID, TMailFolder *Folder, bool Outgoing, std::string_view AnsiName);
  // The other side met in the same message.
  void AddFlagToLast(bool Outgoing);

  std::u16string eMail;  // lower-cased
  std::u16string Name;
  std::vector<TMailCollectMsg> Msgs;
  TDateTime LastIn = 0, LastOut = 0, Latest = 0;
  bool IsML = false;

private:
  std::array<std::uint32_t, kListNames> fNameCRCs{};
  int fNames = 0;
};

// Gathers the correspondents of the messages handed to it.
class TAddrHistoryCollector {
public:
  // The address lists of a message (GetAddressList's slots: 1 From and 2
  // Reply-To are the incoming side, 3 To, 4 Cc and 5 Bcc the outgoing one),
  // their character table, and its receive date (local time).
  void AddAddressLists(const std::vector<std::string> &Lists, std::uint32_t Xlat, TDateTime Date, std::int32_t Pos,
                       std::uint32_t UID, TMailFolder *Folder);
  // The same from a message record, its header read through Base (a read
  // session on the message's base) when the record does not hold the lists.
  void AddMessage(TMailMessage *M, TFolderBase *Base);

  std::size_t Count() const { return fEmails.size(); }
  std::size_t MailingListCount() const { return fMLs; }
  // The record of an address (any letter case), or nullptr.
  const TCollectedAddr *Find(const std::u16string &EMail) const;
  // Orders every record by its latest date, oldest first (after the scan).
  void CreateTimed();
  const std::vector<TCollectedAddr *> &Timed() const { return fTimed; }
  // The records whose latest date is after CutOff.
  std::size_t CountAfter(TDateTime CutOff) const;

private:
  std::unordered_map<std::u16string, std::unique_ptr<TCollectedAddr>> fEmails;
  std::vector<TCollectedAddr *> fTimed;
  std::size_t fMLs = 0;
};

// The cut-off of the results: Value days (Unit 0), weeks (1) or months of 30 days (2) before Now.
TDateTime ScanCutOff(TDateTime Now, int Value, int Unit);
// Puts the records (all, or only those whose latest date is after CutOff
// when Limited; never those a stop line of the do-not-track list matches)
// into the history in time order and writes it; answers how many were
// given. The caller holds the history's lock.
int ApplyScanResults(TMailHistory &History, const TAddrHistoryCollector &Results, bool Limited, TDateTime CutOff);

// A progress report of the scan.
struct TAddrHistoryScanProgress {
  TMailFolder *CurFolder = nullptr;
  std::int32_t CurMsgCount = 0, CurMsg = 0;
  std::int64_t TotalMsgs = 0;
  std::size_t TotalCors = 0, TotalMLs = 0;
};

// The scan over a list of folders on a thread of its own. Reports and the
// end are handed to the callbacks on the scan's thread: at each folder's
// start, after its listing, at most every 250 ms within it and at its end.
class TAddrHistoryScanThread {
public:
  using TReport = std::function<void(const TAddrHistoryScanProgress &)>;
  // ImapMode 0 scans what IMAP folders hold locally, 2 skips them. Ticks is
  // the millisecond clock of the report interval.
  TAddrHistoryScanThread(const std::vector<TMailFolder *> &Folders, int ImapMode, TReport OnReport,
                         std::function<void()> OnFinished, std::function<std::uint64_t()> Ticks = {});
  // Stops the scan and waits for it.
  ~TAddrHistoryScanThread();
  TAddrHistoryScanThread(const TAddrHistoryScanThread &) = delete;
  TAddrHistoryScanThread &operator=(const TAddrHistoryScanThread &) = delete;

  void Start();
  // Asks the scan to end; it ends without the remaining folders.
  void Stop() { fStop.store(true); }
  bool Stopped() const { return fStop.load(); }
  bool Finished() const { return fFinished.load(); }
  void Wait();
  // The scan on the calling thread (Start runs it on its own).
  void Execute();
  // The collector, once the scan has finished.
  std::unique_ptr<TAddrHistoryCollector> TakeResults();

private:
  void ScanFolder(TMailFolder *F, TAddrHistoryScanProgress &P);
  std::vector<TMailFolder *> fFolders;
  int fImapMode;
  TReport fOnReport;
  std::function<void()> fOnFinished;
  std::function<std::uint64_t()> fTicks;
  std::unique_ptr<TAddrHistoryCollector> fResults;
  std::atomic<bool> fStop{false}, fFinished{false};
  std::thread fThread;
};
