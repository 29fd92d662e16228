/*
 * Reads the feeds of a user's RSS folders on several threads. Execute queues the enabled folders
 * and starts the workers; each Worker takes one folder after another and runs a reader on it,
 * whose ReadFeed downloads, parses and stores the feed and reports its stages through FOnProgress.
 * OnProgress counts ends and errors from those reports, and the thread that counts the last feed
 * calls Finish. The queue, the reader list and the counters are shared under FTaskCS, which must
 * not be held when Finish or a join is called. TRssFeedTester runs the same ReadFeed on a thread
 * of its own.
 */
#include "connectors/rss/rss_reader.h"

#include <chrono>

#include "connectors/rss/rss_account_kind.h"
#include "connectors/rss/rss_messages.h"
#include "foundation/log_events.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/account.h"
#include "model/folder_classes.h"
#include "platform/utf.h"

namespace {

constexpr int kEvtStarting = 144, kEvtFinished = 145, kEvtFinishedWithErrors = 146, kEvtFeedError = 147;

struct TErrorText {
  const char *Class;
  const char16_t *Name;
  const char16_t *English;
};
const TErrorText kErrorTexts[] = {
    {"ERssParserError", u"RssParserError", u"RSS parsing error"},
    {"ERssParserEmptyXml", u"RssParserEmptyXml", u"Empty XML was received"},
    {"ERssParserUnsupportedFormat", u"RssParserUnsupportedFormat", u"Unsupported RSS format"},
    {"ERssParserInvalidXml", u"RssParserInvalidXml", u"Invalid XML was received"},
    {"ERssHttpClientError", u"RssHttpClientError", u"RSS downloading error"},
    {"ERssHttpClientSesOpenError", u"RssHttpClientSesOpenError", u"Cannot open Internet session"},
    {"ERssHttpClientUrlOpenError", u"RssHttpClientUrlOpenError", u"Cannot open specified URL"},
    {"ERssHttpClientReadError", u"RssHttpClientReadError", u"Cannot read from specified URL"},
    {"ERssCancel", u"RssCancel", u"Reading was cancelled by user"},
};

std::unique_ptr<TMailFolder> NewRssMailFolder() { return std::make_unique<TRssMailFolder>(); }

// Parents come before their subfolders. A disabled or deleted feed folder is left out, yet its
// subfolders are still searched.
void CollectFeeds(TMailFolder *F, std::vector<TRssMailFolder *> &Out) {
  if (!F) return;
  if (auto *R = dynamic_cast<TRssMailFolder *>(F); R && R->FeedEnabled() && !R->IsDeleted()) Out.push_back(R);
  for (int i = 0; i < F->Count(); ++i) CollectFeeds(F->GetSubfolder(i), Out);
}

TStartupRegistration gStep{InstallRssFolderHooks, slmAppCreated, 260, u"InitRssFolder"};

}  // namespace

void TRssMailFolder::AfterConstruction() {
  TMailFolder::AfterConstruction();
  SetInt(fldv::ColumnsType, mlvfctViewMode);
}

void RegisterRssFolderClass() {
  if (TFolderCreator *C = FolderCreator(); C && !C->GetFolderClassByFlags(kRssFolderFlags))
    C->RegisterFldClassByFlags(kRssFolderFlags, NewRssMailFolder);
}

void InstallRssFolderHooks() {
  RegisterRssFolderClass();
  RegisterRssAccountKind();
}

// The named interface text wins, and the English one stands in when that is empty. A class without
// a row gives its name, as in "Unexpected exception std::exception".
std::u16string TRssReadingError::GetErrorString() const {
  for (const TErrorText &T : kErrorTexts)
    if (ErrorClass == T.Class) {
      const std::u16string S = InterfaceServices().GetNamedUIString(T.Name);
      return S.empty() ? std::u16string(T.English) : S;
    }
  return u"Unexpected exception " + Utf8ToUtf16(ErrorClass);
}

// This is where a cancel takes effect: the next ordinary stage throws. The four exempt events are
// sent outside ReadFeed's try block or from its handlers; a throw there would leave ReadFeed, and
// without rssFinish the feed would not be counted as processed.
void TRssAbstractReader::DoProgress(TRssProgressEventType T, const std::u16string &Name, const TRssReadingError *E) {
  if (FCanceled && T != rssStart && T != rssFinish && T != rssError && T != rssCanceled)
    throw ERssCancel(u"Reading canceled");
  if (FOnProgress) FOnProgress(this, T, Name, E);
}

bool TRssAbstractReader::ReadFeed() {
  bool Ok = false;
  DoProgress(rssStart);
  try {
    DoProgress(rssGettingFeed);
    const std::u16string Url = GetFeedUrl();
    const TRssPage Page = TRssHttpClient::GetPageByUrl(Url, &FCanceled, DownloadSeconds);
    DoProgress(rssParsingFeed);
    std::unique_ptr<IRssParser> P;
    try {
      P = CreateRssParser(Page.Body, Page.Charset, FClock);
    } catch (ERssParserError &E) {
      // The status decides nothing, but a failed reading names it.
      if (Page.Status && (Page.Status < 200 || Page.Status > 299))
        E.SetMessage(E.Message() + u" (HTTP status: " + Utf8ToUtf16(Page.StatusLine) + u")");
      // Rethrows the object caught by reference, so the longer message and the original class both
      // survive; GetErrorString picks its text by that class.
      throw;
    }
    DoProgress(rssFeedName, P->GetFeedName());
    DoProgress(rssGettingItems);
    ReadItems(*P, Url);
    DoProgress(rssSuccess);
    Ok = true;
  } catch (const ERssCancel &E) {
    const TRssReadingError R{E.ClassName(), E.Message()};
    DoProgress(rssCanceled, {}, &R);
  } catch (const Exception &E) {
    // A download that the cancel aborted ends as cancelled, not as failed.
    const bool Cancelled = FCanceled;
    const TRssReadingError R = Cancelled ? TRssReadingError{"ERssCancel", u"Reading canceled"}
                                         : TRssReadingError{E.ClassName(), E.Message()};
    DoProgress(Cancelled ? rssCanceled : rssError, {}, &R);
  } catch (const std::exception &E) {
    const TRssReadingError R{"std::exception", Utf8ToUtf16(E.what())};
    DoProgress(rssError, {}, &R);
  }
  DoProgress(rssFinish);
  return Ok;
}

std::u16string TRssFolderReader::GetFeedUrl() { return FFolder->FeedUrl(); }

void TRssFolderReader::ReadItems(IRssParser &Parser, const std::u16string &Url) {
  TRssMessageBase Base(FFolder, Filters);
  TRssMessageComposer Composer(Base);
  Composer.FFeedUrl = Url;
  Base.BeginUpdate();
  try {
    Parser.GetItems(Composer);
  } catch (...) {
    // Items stored before the failure count too, and EndUpdate must match BeginUpdate on this path
    // as well.
    Stored = Base.StoredCount();
    Base.EndUpdate();
    throw;
  }
  Stored = Base.StoredCount();
  Base.EndUpdate();
}

TRssFeedTester::~TRssFeedTester() {
  // The thread works on this object, so it has to end first; destroying a joinable std::thread
  // would also terminate the program.
  Cancel();
  if (fThread.joinable()) fThread.join();
}

void TRssFeedTester::TestFeedAsync(const std::u16string &Url) {
  // Waits for a test still running: its thread uses this object, and assigning to a joinable
  // std::thread would terminate the program.
  if (fThread.joinable()) fThread.join();
  FFeedUrl = Url;
  fThread = std::thread([this] {
    try {
      ReadFeed();
    } catch (const std::exception &E) {
      WriteExLog(u"RSS", u"TestFeed", &E);
    }
  });
}

TRssConnectionCentreTask::TRssConnectionCentreTask(TUser *AUser) : TMailConnectionCentreTask(AUser) {}

TRssConnectionCentreTask::~TRssConnectionCentreTask() {
  {
    // The lock is released before the joins, since a worker needs FTaskCS to finish its feed;
    // joining under it would deadlock.
    std::lock_guard<std::mutex> L(FTaskCS);
    fCancelAll = true;
    for (TRssFolderReader *R : FReaders) R->Cancel();
  }
  for (std::thread &T : fThreads)
    if (T.joinable()) T.join();
}

void TRssConnectionCentreTask::Execute() {
  SetState(mtsConnect);
  PostLogEvent(FUser, this, 4, nullptr, kEvtStarting, kRssLogCategory);
  {
    // The readers wait for the lock, so the total is known before any is counted.
    std::lock_guard<std::mutex> L(FTaskCS);
    CollectFeeds(FUser ? FUser->Folders : nullptr, fQueue);
    FTotalFeedCount = static_cast<int>(fQueue.size());
    if (!fQueue.empty()) fFilters = NewRssFilterPlan(FUser);
    const int N = std::min(FTotalFeedCount, kRssMaxReaders);
    for (int i = 0; i < N; ++i) fThreads.emplace_back([this] { Worker(); });
  }
  // With no feeds no rssFinish will come, so the task is finished here.
  if (FTotalFeedCount == 0) Finish();
}

void TRssConnectionCentreTask::Worker() {
  for (;;) {
    TRssMailFolder *F = nullptr;
    {
      std::lock_guard<std::mutex> L(FTaskCS);
      if (fCancelAll || fNext >= fQueue.size()) return;
      F = fQueue[fNext++];
    }
    TRssFolderReader R(F, Clock);
    R.DownloadSeconds = DownloadSeconds;
    R.Filters = fFilters;
    R.FOnProgress = [this, &R](TRssAbstractReader *, TRssProgressEventType T, const std::u16string &,
                               const TRssReadingError *E) { OnProgress(&R, T, E); };
    {
      std::lock_guard<std::mutex> L(FTaskCS);
      // Points to the local reader of this loop pass. OnProgress takes it off the list on
      // rssFinish, inside ReadFeed, before R is destroyed.
      FReaders.push_back(&R);
      fMostAtOnce = std::max(fMostAtOnce, ++fRunning);
      // A cancel that came after this feed was taken and before its reader
      // was listed reached the other readers only.
      if (fCancelAll) R.Cancel();
    }
    try {
      R.ReadFeed();
    } catch (const std::exception &E) {
      WriteExLog(u"RSS", u"ReadFeed", &E);
    }
  }
}

// Runs on the worker's thread. ReadFeed sends the error before rssFinish, so a feed's error is in
// FErrorCount by the time its end is counted and Finish reads the totals.
void TRssConnectionCentreTask::OnProgress(TRssFolderReader *R, TRssProgressEventType T, const TRssReadingError *E) {
  if (T == rssFinish) {
    bool Last = false;
    {
      std::lock_guard<std::mutex> L(FTaskCS);
      std::erase(FReaders, R);
      fItemsStored += R->Stored;
      --fRunning;
      ++FFeedsProcessed;
      Last = FFeedsProcessed >= FTotalFeedCount;
      FChanged = true;
    }
    if (Last) Finish();
    return;
  }
  if ((T != rssError && T != rssCanceled) || !E) return;
  {
    std::lock_guard<std::mutex> L(FTaskCS);
    ++FErrorCount;
  }
  LogFeedError(R->Folder(), *E);
}

void TRssConnectionCentreTask::LogFeedError(TRssMailFolder *F, const TRssReadingError &E) {
  PostLogEvent(FUser, this, 1,
               LogArgStr(9, F->FeedUrl(),
                         LogArgStr(9, E.GetErrorString(), LogArgStr(9, F->FullDisplayName(), LogArgStr(9, E.ErrorDetails)))),
               kEvtFeedError, kRssLogCategory);
}

// Outside FTaskCS: the state change reaches the Connection Centre.
void TRssConnectionCentreTask::Finish() {
  int Processed, Errors;
  {
    std::lock_guard<std::mutex> L(FTaskCS);
    if (fFinishing) return;
    fFinishing = true;
    Processed = FFeedsProcessed;
    Errors = FErrorCount;
  }
  if (Errors)
    PostLogEvent(FUser, this, 4, LogArgInt(8, LogArgInt(8, nullptr, Errors), Processed), kEvtFinishedWithErrors,
                 kRssLogCategory);
  else
    PostLogEvent(FUser, this, 4, LogArgInt(8, nullptr, Processed), kEvtFinished, kRssLogCategory);
  SetState(mtsFinished);
  FChanged = true;
  std::lock_guard<std::mutex> L(FTaskCS);
  // Set after the closing event and the state change, so WaitFinished returns true only when both
  // are done.
  fFinished = true;
  // Notified with the lock held: a thread in WaitFinished cannot go on, and perhaps destroy the
  // task, before this call returns.
  fDone.notify_all();
}

bool TRssConnectionCentreTask::WaitFinished(std::uint32_t Ms) {
  std::unique_lock<std::mutex> L(FTaskCS);
  return fDone.wait_for(L, std::chrono::milliseconds(Ms), [this] { return fFinished; });
}

// True when the task had not begun or was already over. False otherwise, even when the Finish
// below has just completed it.
bool TRssConnectionCentreTask::Disconnect(TMailTaskDisconnectKind) {
  if (fState == mtsWait) {
    SetState(mtsFinished);
    return true;
  }
  std::vector<TRssMailFolder *> Waiting;
  bool Last = false;
  {
    std::lock_guard<std::mutex> L(FTaskCS);
    if (fFinished) return true;
    for (TRssFolderReader *R : FReaders) R->Cancel();
    fCancelAll = true;
    Waiting.assign(fQueue.begin() + static_cast<std::ptrdiff_t>(fNext), fQueue.end());
    // Leaves the workers nothing to take, and a second call finds no waiting feeds to count again.
    fNext = fQueue.size();
    // The feeds not begun yet end as cancelled too, each counted and logged.
    FErrorCount += static_cast<int>(Waiting.size());
    FFeedsProcessed += static_cast<int>(Waiting.size());
    // With 10 feeds, 6 begun and 4 waiting, 4 are added here; if 5 of the 6 had ended, the count
    // is 9 and the running reader's rssFinish completes the task. With nothing waiting the count
    // did not change here, so the end belongs to a reader.
    Last = !Waiting.empty() && FFeedsProcessed >= FTotalFeedCount;
  }
  const TRssReadingError E{"ERssCancel", u"Reading canceled"};
  for (TRssMailFolder *F : Waiting) LogFeedError(F, E);
  if (Last) Finish();
  return false;
}

bool TRssConnectionCentreTask::Changed() { return FChanged.load(); }

std::int32_t TRssConnectionCentreTask::FeedItemsStored() {
  std::lock_guard<std::mutex> L(FTaskCS);
  return fItemsStored;
}

std::u16string TRssConnectionCentreTask::GetParamW(std::int32_t Idx) {
  if (Idx == 0) return FUser ? FUser->Name() : std::u16string();
  if (Idx == 1) {
    std::lock_guard<std::mutex> L(FTaskCS);
    if (FTotalFeedCount == 0) return u"0%";
    // Rounds to the nearest percent: 1 of 3 gives (100 + 1) / 3 = 33, 2 of 3 gives (200 + 1) / 3 =
    // 67.
    const int P = (FFeedsProcessed * 100 + FTotalFeedCount / 2) / FTotalFeedCount;
    return Utf8ToUtf16(std::to_string(P)) + u"%";
  }
  return {};
}

// Allows one unfinished RSS task for each user; the one already there is handed back in CT.
TMailConnectionCentreTaskCheckupResult TRssConnectionCentreTask::CheckupList(
    const std::vector<TMailConnectionCentreTask *> &L, TMailConnectionCentreTask *&CT) {
  CT = nullptr;
  for (TMailConnectionCentreTask *T : L)
    if (T != this && T->FUser == FUser && dynamic_cast<TRssConnectionCentreTask *>(T) && !T->IsFinished()) {
      CT = T;
      return mtcrFail;
    }
  return mtcrOK;
}

bool TRssConnectionCentreTask::GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                                           std::int64_t &aCurXfer) {
  aTotalSize = aCurSize = aTotalXfer = aCurXfer = 0;
  return false;
}

void TRssConnectionCentreTask::GetStatusW(std::u16string &, std::u16string &aStatusW, std::u16string &aMsgW,
                                          std::u16string &, std::u16string &) {
  std::lock_guard<std::mutex> L(FTaskCS);
  // Cleared under the lock that OnProgress holds when setting it, so a feed counted after this
  // text is built raises it again.
  FChanged = false;
  aStatusW = u"Reading RSS feeds...";
  aMsgW = u"[ " + Utf8ToUtf16(std::to_string(FFeedsProcessed)) + u" / " + Utf8ToUtf16(std::to_string(FTotalFeedCount)) +
          u" ]";
}
