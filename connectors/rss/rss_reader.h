#pragma once
// Feed folders, feed readers and the reading task. A feed account's folders
// that carry a feed URL are TRssMailFolder; fetching the account makes a
// TRssConnectionCentreTask, which reads every enabled feed of the account's
// tree, at most kRssMaxReaders at a time in tree order, each reader
// downloading, parsing and storing one feed on a worker thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connectors/rss/rss_http_client.h"
#include "connectors/rss/rss_parser.h"
#include "model/folder.h"
#include "model/mail_tasks.h"

inline constexpr std::uint32_t kRssFolderFlags = 0x18471848;
inline constexpr int kRssMaxReaders = 8;
// The account-log category of feed readings.
inline constexpr int kRssLogCategory = 11;

namespace rssv {
constexpr std::int32_t FeedUrl = 381;
constexpr std::int32_t FeedDisabled = 382;
}  // namespace rssv

class TRssMailFolder : public TMailFolder {
public:
  const char *ClassName() const override { return "TRssMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TRssMailFolder>(); }
  // Its list view mode comes from the account's.
  void AfterConstruction() override;
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtRSS; }
  std::uint32_t GetStorageFlags() override { return kRssFolderFlags; }
  bool DefaultOKTicker() const override { return false; }

  std::u16string FeedUrl() { return GetWStr(rssv::FeedUrl); }
  void SetFeedUrl(const std::u16string &V) { SetWStr(rssv::FeedUrl, V); }
  bool FeedEnabled() { return !GetBool(rssv::FeedDisabled); }
  void SetFeedEnabled(bool V) { SetBool(rssv::FeedDisabled, !V); }
};

// Registers the folder class with the folder creator (the start-up step does it).
void RegisterRssFolderClass();
// The start-up step "InitRssFolder": the folder class and the class of feed
// accounts (connectors/rss/rss_account_kind.h).
void InstallRssFolderHooks();

enum TRssProgressEventType {
  rssStart, rssFinish, rssGettingFeed, rssParsingFeed, rssGettingItems, rssSuccess, rssError, rssCanceled, rssFeedName
};

class ERssCancel : public ERssException {
public:
  using ERssException::ERssException;
  const char *ClassName() const override { return "ERssCancel"; }
};

// A failure of one reading: its class, the user text for it and the exception's message.
struct TRssReadingError {
  std::string ErrorClass;
  std::u16string ErrorDetails;
  std::u16string GetErrorString() const;
};

class IRssParser;
class TFilterRunPlan;
class TRssAbstractReader;
using TRssOnProgress = std::function<void(TRssAbstractReader *Sender, TRssProgressEventType Type,
                                          const std::u16string &FeedName, const TRssReadingError *Error)>;

// Downloads and parses one feed on the calling thread, reporting its phases;
// what becomes of the items is the subclass's.
class TRssAbstractReader {
public:
  explicit TRssAbstractReader(TRssClock AClock = RssSystemClock()) : FClock(std::move(AClock)) {}
  virtual ~TRssAbstractReader() = default;
  // The whole reading; true on success. rssFinish is the last event.
  bool ReadFeed();
  // The reader stops at its next event, and a running download is aborted.
  void Cancel() { FCanceled = true; }

  TRssOnProgress FOnProgress;
  // How long a download may take (tests shorten it).
  std::uint32_t DownloadSeconds = kRssDownloadSeconds;

protected:
  virtual std::u16string GetFeedUrl() = 0;
  virtual void ReadItems(IRssParser &Parser, const std::u16string &Url) = 0;

private:
  void DoProgress(TRssProgressEventType T, const std::u16string &Name = {}, const TRssReadingError *E = nullptr);
  TRssClock FClock;
  std::atomic<bool> FCanceled{false};
};

// Reads one feed into its folder.
class TRssFolderReader : public TRssAbstractReader {
public:
  explicit TRssFolderReader(TRssMailFolder *AFolder, TRssClock AClock = RssSystemClock())
      : TRssAbstractReader(std::move(AClock)), FFolder(AFolder) {}
  TRssMailFolder *Folder() const { return FFolder; }
  // How many items this reading stored.
  int Stored = 0;
  // The filter runs of the task's reading (none: the reader makes its own).
  std::shared_ptr<TFilterRunPlan> Filters;

protected:
  std::u16string GetFeedUrl() override;
  void ReadItems(IRssParser &Parser, const std::u16string &Url) override;

private:
  TRssMailFolder *FFolder;
};

// Tests a feed URL for the feed editor: downloads and parses the feed and
// reports its name, storing nothing, on a thread of its own.
class TRssFeedTester : public TRssAbstractReader {
public:
  using TRssAbstractReader::TRssAbstractReader;
  // Cancels a test still running and waits for its thread.
  ~TRssFeedTester() override;
  // Starts the test of Url; its events arrive on the tester's thread. One test at a time.
  void TestFeedAsync(const std::u16string &Url);

protected:
  std::u16string GetFeedUrl() override { return FFeedUrl; }
  void ReadItems(IRssParser &, const std::u16string &) override {}

private:
  std::u16string FFeedUrl;
  std::thread fThread;
};

class TRssConnectionCentreTask : public TMailConnectionCentreTask {
public:
  explicit TRssConnectionCentreTask(TUser *AUser);
  // Cancels the readers still running and waits for them.
  ~TRssConnectionCentreTask() override;
  const char *ClassName() const override { return "TRssConnectionCentreTask"; }

  void Execute() override;
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  bool Changed() override;
  std::u16string GetParamW(std::int32_t Idx) override;
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                      TMailConnectionCentreTask *&CT) override;
  bool GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                   std::int64_t &aCurXfer) override;
  void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW, std::u16string &aXFerW,
                  std::u16string &aTimeW) override;
  // The items its feeds stored so far, all feeds together.
  std::int32_t FeedItemsStored() override;

  // Waits (tests) until the task finished or Ms passed; true when finished.
  bool WaitFinished(std::uint32_t Ms);
  // The most readers that ran at once (tests and the benchmark).
  int MostReadersAtOnce() const { return fMostAtOnce; }
  // Reader settings of this task (tests).
  TRssClock Clock = RssSystemClock();
  std::uint32_t DownloadSeconds = kRssDownloadSeconds;

private:
  void Worker();
  void OnProgress(TRssFolderReader *R, TRssProgressEventType T, const TRssReadingError *E);
  void Finish();
  void LogFeedError(TRssMailFolder *F, const TRssReadingError &E);

  std::mutex FTaskCS;
  std::condition_variable fDone;
  std::vector<TRssMailFolder *> fQueue;
  std::size_t fNext = 0;
  std::vector<TRssFolderReader *> FReaders;
  std::vector<std::thread> fThreads;
  // Made before the readers start: they store in parallel.
  std::shared_ptr<TFilterRunPlan> fFilters;
  int FTotalFeedCount = 0, FFeedsProcessed = 0, FErrorCount = 0;
  std::int32_t fItemsStored = 0;
  int fRunning = 0, fMostAtOnce = 0;
  bool fFinished = false, fFinishing = false, fCancelAll = false;
  std::atomic<bool> FChanged{false};
};
