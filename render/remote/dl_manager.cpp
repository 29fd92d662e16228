/*
 * Fetches remote pictures for messages, keeps them in a file storage and tells the asking windows
 * when a download ends. An address is first made absolute and checked, then looked up in the
 * storage, and for a new one the rules decide whether it is refused or queued. A queued picture
 * has one task, however many windows ask for it, and each request is kept in a separate list until
 * the task ends. The download thread touches no manager list: it posts its own address as a
 * message, and NewFileDownloadInfo must be called with that value to save the data, free the slot
 * and answer the requests.
 */
#include "render/remote/dl_manager.h"

#include <algorithm>

#include "foundation/links.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "net/http/http_client.h"
#include "platform/utf.h"

namespace {

// The longest address taken from a message.
constexpr std::size_t kMaxUrlLength = 8192;

// A memory stream that takes no byte beyond its cap: the HTTP client then
// ends with a write error instead of filling the memory.
class TCappedStream : public TMemoryStream {
public:
  explicit TCappedStream(std::int64_t Cap) : fCap(Cap) {}
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    // A block is taken whole or not at all: with a cap of 100 and 90 bytes held, 10 more fit,
    // while 11 are refused and the size stays 90.
    if (GetSize() + Count > fCap) return 0;
    return TMemoryStream::Write(Buffer, Count);
  }

private:
  std::int64_t fCap;
};

// Changes ASCII letters only, which is enough for comparing schemes.
std::u16string Lower(std::u16string S) {
  for (char16_t &c : S)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return S;
}

// Drops "user:password@" from the authority of an absolute address.
void DropUserInfo(std::u16string &Url) {
  const std::size_t sep = Url.find(u"://");
  if (sep == std::u16string::npos) return;
  const std::size_t start = sep + 3;
  const std::size_t end = std::min(Url.find_first_of(u"/?#", start), Url.size());
  // The last "@" counts, so "a@b@h" is cut down to "h".
  const std::size_t at = Url.rfind(u'@', end - 1);
  if (at != std::u16string::npos && at >= start && at < end) Url.erase(start, at + 1 - start);
}

}  // namespace

// Returns the absolute http or https address of a picture, or an empty string when the address is
// refused. DownLoadUrl uses the result as the key for the storage, so the same text must give the
// same result here.
std::u16string ResolveImageUrl(const std::u16string &Url, const std::u16string &Base) {
  if (Url.empty() || Url.size() > kMaxUrlLength) return {};
  // Spaces and control characters, line breaks among them, refuse the whole address; nothing is
  // stripped or escaped.
  for (char16_t c : Url)
    if (c < 0x21 || c == 0x7F) return {};
  std::u16string url, scheme, host, port, path;
  MakeUrlFromText(Url, url);
  // Credentials in an address are never sent.
  DropUserInfo(url);
  SplitUrlW(url, u"http", scheme, host, port, path);
  if (host.empty()) {
    if (url[0] != u'/') return {};
    std::u16string base = Base;
    if (!base.empty() && (base.front() == u'"' || base.front() == u'\'')) base.erase(0, 1);
    if (!base.empty() && (base.back() == u'"' || base.back() == u'\'')) base.pop_back();
    if (!base.empty() && base.back() == u'/') base.pop_back();
    if (base.empty() || base.size() > kMaxUrlLength) return {};
    for (char16_t c : base)
      if (c < 0x21 || c == 0x7F) return {};
    url = base + url;
    // The base can carry credentials too, so the joined address is treated and split anew.
    DropUserInfo(url);
    SplitUrlW(url, u"http", scheme, host, port, path);
    if (host.empty()) return {};
  }
  scheme = Lower(scheme);
  // Only the web's two schemes: a message never reads local files nor talks other protocols.
  if (scheme != u"http" && scheme != u"https") return {};
  // The "://" must be present in the address itself, whatever scheme the split reported.
  if (url.find(u"://") == std::u16string::npos) return {};
  if (host.empty() || host.find(u'@') != std::u16string::npos) return {};
  if (!port.empty()) {
    // At most five digits reach stoi, so it can neither overflow nor meet a sign; "70000" passes
    // this test and is refused by the range below.
    if (port.size() > 5 || port.find_first_not_of(u"0123456789") != std::u16string::npos) return {};
    const int p = std::stoi(Utf16ToUtf8(port));
    if (p < 1 || p > 65535) return {};
  }
  // Rebuilt from the checked parts, with the scheme in lower case and the port only when one was
  // given.
  return scheme + u"://" + host + (port.empty() ? u"" : u":" + port) + path;
}

// ---- the download thread ----

TDDownLoadThread::TDDownLoadThread(std::u16string Url, HWND Wnd, std::uint32_t Msg, const TDLLimits &Limits)
    : ffileURL(std::move(Url)), fbhndl(Wnd), fbmsg(Msg), fLimits(Limits) {}

// Waits for Execute to end. Its loop looks at fStopping every 50 ms and then stops the HTTP
// client, so a running transfer is cut short rather than finished.
TDDownLoadThread::~TDDownLoadThread() {
  fStopping = true;
  if (fThread.joinable()) fThread.join();
}

void TDDownLoadThread::Start() {
  fThread = std::thread([this] { Execute(); });
}

// Runs on the download thread. Every outcome, an exception included, ends in a state, a stream and
// one posted message, because the manager frees the slot only when that message is handled.
void TDDownLoadThread::Execute() {
  TDLState result = dlsErrorConnect;
  try {
    std::string scheme, host, port, path;
    SplitUrlA(Utf16ToUtf8(ffileURL), "http", scheme, host, port, path);
    auto R = std::make_unique<THttpRequest>();
    R->Protocol = scheme;
    R->Host = host;
    R->Port = port.empty() ? 0 : std::stoi(port);
    R->RequestString = path;
    R->Timeout = static_cast<std::uint32_t>(fLimits.SocketTimeoutSecs);
    auto data = std::make_unique<TCappedStream>(fLimits.MaxBytes);
    TPellamEvent finished(true, false);
    // The client gets plain pointers to the event and the stream. Both are declared before it and
    // so are destroyed after it.
    THTTPThread http(std::move(R), &finished, data.get());
    http.Start();
    fstate = dlsConnected;
    const std::uint64_t deadline = GetTickCount64() + fLimits.TotalTimeoutMs;
    bool late = false;
    while (!finished.WaitFor(50)) {
      if (fStopping || GetTickCount64() >= deadline) {
        late = true;
        http.Stop();
        // Stop only asks the client to end; the event must be awaited before its data and state
        // are used.
        finished.WaitFor(INFINITE);
        break;
      }
    }
    http.WaitFor();
    THttpRequestorState st;
    std::int64_t transferred, total;
    http.GetData(st, transferred, total);
    // The header arrived when the client kept its fields and let the status line go.
    const bool body = http.EntityHeader && !http.Collector;
    // A transfer that was stopped or ran past the deadline does not count as done, even if it
    // completed at the last moment.
    if (!late && st == hrsFinishedComplete) {
      result = dlsDone;
    } else if (st == hrsStreamWriteError) {
      result = dlsErrorDownloadSaveToFile;  // beyond the size limit
    } else if (body) {
      result = dlsErrorDownloadSocket;
    } else {
      result = dlsErrorConnect;  // no answer, a refused status or redirection
    }
    fstream = std::move(data);
  } catch (const std::exception &) {
    result = dlsErrorConnect;
  }
  // After an exception no stream was handed over; an empty one takes its place so that the pointer
  // is never null.
  if (!fstream) fstream = std::make_unique<TMemoryStream>();
  // The state is set after the stream, and the message is posted last, since its receiver takes
  // over the data and destroys this object.
  fstate = result;
  PostMessageSafe(fbhndl, fbmsg, reinterpret_cast<WPARAM>(this), 0);
}

// ---- the manager ----

TDLManager::TDLManager(std::uint32_t ConMsgId, HWND NotifyWnd, TImgRulesMngr *Rules, std::u16string CacheDir,
                       TRemoteClock Clock)
    : fconmsgid(ConMsgId),
      fNotifyWnd(NotifyWnd),
      fRules(Rules),
      fileStorage(std::make_unique<TFileStorage>(std::move(CacheDir), std::move(Clock))) {}

// Tasks and requests point to records obtained from the storage, so they go before it. The flag
// makes DownLoadUrl turn down new work from here on.
TDLManager::~TDLManager() {
  destroing = true;
  fFidList.clear();  // each thread is stopped and waited for
  fReSendStreamsList.clear();
  fBlockedList.clear();
  fileStorage.reset();
}

void TDLManager::LoadFilesBD() { fileStorage->LoadBD(); }

// Counts a finished thread too until NewFileDownloadInfo removes its task, as its buffer is still
// held.
int TDLManager::Downloading() const {
  return static_cast<int>(
      std::count_if(fFidList.begin(), fFidList.end(), [](const TTask &T) { return T.thread != nullptr; }));
}

int TDLManager::Pending() const {
  return static_cast<int>(std::count_if(fFidList.begin(), fFidList.end(), [](const TTask &T) { return T.pending; }));
}

// A message full of remote pictures must not start a download (and its
// buffer of up to the size limit) for each of them at once.
void TDLManager::Start(TTask &Task) {
  // A limit of zero or less still lets one download run; otherwise pending tasks would never
  // start.
  if (Downloading() >= std::max(1, Limits.Parallel)) {
    Task.pending = true;
    return;
  }
  Task.pending = false;
  Task.thread = std::make_unique<TDDownLoadThread>(Task.fid->furl, fNotifyWnd, fconmsgid, Limits);
  // The task owns the thread object before it runs, so the posted pointer can be matched with a
  // task.
  Task.thread->Start();
}

void TDLManager::StartPending() {
  for (TTask &t : fFidList)
    if (t.pending && Downloading() < std::max(1, Limits.Parallel)) Start(t);
}

// Adds a task if the record has none and remembers who wants the answer. Request.fid must already
// be Fid, as the requests are later found by it. A sleeping record gets a task but no thread.
void TDLManager::Queue(TFileInfoData *Fid, const TSendInfo &Request) {
  auto it = std::find_if(fFidList.begin(), fFidList.end(), [&](const TTask &T) { return T.fid == Fid; });
  if (it == fFidList.end()) {
    fFidList.push_back(TTask{Fid, nullptr});
    if (!Fid->fSleep) Start(fFidList.back());
  }
  // A window asking again for the same picture is listed once.
  for (const auto &r : fReSendStreamsList)
    if (r->fid == Fid && r->bhndl == Request.bhndl && r->bmsg == Request.bmsg && r->bid == Request.bid &&
        r->info == Request.info)
      return;
  fReSendStreamsList.push_back(std::make_unique<TSendInfo>(Request));
}

// Returns true only when Out holds a stream. False covers a refused address, a blocked one and a
// queued one alike; for a queued one the answer comes later as message Msg with Id.
bool TDLManager::DownLoadUrl(const std::u16string &Url, const std::u16string &Context, const std::u16string &Base,
                             TStorageType Type, HWND Wnd, std::uint32_t Msg, std::uintptr_t Id,
                             TBackinfotype BackInfo, std::unique_ptr<TMemoryStream> &Out, bool Force) {
  const std::u16string url = ResolveImageUrl(Url, Base);
  if (url.empty() || destroing) return false;
  TFileInfoData *fid = fileStorage->FindFidByUrl(url);
  // Without a window there is nobody to notify, so only an already stored file is served and
  // nothing is queued.
  if (!Wnd) {
    if (!fid || !fid->CheckFilePresent()) return false;
    Out = fid->Stream();
    return Out != nullptr;
  }
  TSendInfo request;
  request.bhndl = Wnd;
  request.bmsg = Msg;
  request.bid = Id;
  request.bInfo = BackInfo;
  request.info = Context;
  if (fid) {
    request.fid = fid;
    // A known record is not put to the rules again; they decide only when an address is first
    // seen.
    if (!fid->CheckFilePresent()) {
      Queue(fid, request);
      return false;
    }
    Out = fid->Stream();
    // A stored file marked for reloading is handed out at once and also queued, so the window gets
    // the old picture now and a message later.
    if (!Out || fid->fNeedToReload) Queue(fid, request);
    return Out != nullptr;
  }
  const TUrlCheckResult decision = Force ? ucrPermit : fRules ? fRules->CheckUrl(url, Context) : ucrNotInRule;
  if (decision == ucrDeny) {
    auto b = std::make_unique<TBlockedInfo>();
    static_cast<TSendInfo &>(*b) = request;
    b->fUrl = url;
    b->fAst = Type;
    fBlockedList.push_back(std::move(b));
    return false;
  }
  // The last argument tells the storage that no rule decided, which is also the case when there
  // are no rules.
  fid = fileStorage->CreateFIDByUrl(url, Type, decision == ucrNotInRule);
  request.fid = fid;
  Queue(fid, request);
  return false;
}

void TDLManager::NewFileDownloadInfo(WPARAM Thread) {
  auto it = std::find_if(fFidList.begin(), fFidList.end(), [&](const TTask &T) {
    return T.thread && reinterpret_cast<WPARAM>(T.thread.get()) == Thread;
  });
  if (it == fFidList.end()) {
    // The pointer is not dereferenced: its thread may be gone.
    const Exception e(u"Thread not found in fDldTaskList");
    WriteExLog(u"DownloadManager", u"NewFileDownloadInfo", &e);
    return;
  }
  TFileInfoData *fid = it->fid;
  std::unique_ptr<TDDownLoadThread> thread = std::move(it->thread);
  fFidList.erase(it);
  // The finished task has just left the list, so its slot can go to a pending one before the data
  // is saved.
  StartPending();
  TDLState state = thread->State();
  // Saving is tried only after a complete download, and a failed save is reported to the windows
  // as an error.
  if (state == dlsDone && !fid->DoSaveStream(thread->Data())) state = dlsErrorDownloadSaveToFile;
  // Joins the thread, which has nothing left to do after posting its message.
  thread.reset();
  std::vector<std::unique_ptr<TSendInfo>> told;
  // The requests leave the list before any window is told. They are then answered from the newest
  // to the oldest, with the request's id and the final state.
  for (auto r = fReSendStreamsList.begin(); r != fReSendStreamsList.end();) {
    if ((*r)->fid == fid) {
      told.push_back(std::move(*r));
      r = fReSendStreamsList.erase(r);
    } else {
      ++r;
    }
  }
  for (auto r = told.rbegin(); r != told.rend(); ++r)
    PostMessage((*r)->bhndl, (*r)->bmsg, (*r)->bid, static_cast<LPARAM>(state));
}

int TDLManager::GetUnknownUrlsCount() const {
  return static_cast<int>(std::count_if(fFidList.begin(), fFidList.end(), [](const TTask &T) { return T.Waiting(); }));
}

std::vector<TUnknownUrl> TDLManager::GetUnknownUrls() const {
  std::vector<TUnknownUrl> out;
  for (const TTask &t : fFidList) {
    if (!t.Waiting()) continue;
    TUnknownUrl u{t.fid->furl, {}};
    // One entry per request: two windows with the same context list it twice.
    for (const auto &r : fReSendStreamsList)
      if (r->fid == t.fid) u.Contexts.push_back(r->info);
    out.push_back(std::move(u));
  }
  return out;
}

// Tells whether the context has a request whose task is waiting. Addresses are added to Urls
// without clearing it, and Urls may be null when only the answer matters.
bool TDLManager::HaveInfo(const std::u16string &Context, std::vector<std::u16string> *Urls) const {
  bool found = false;
  for (const auto &r : fReSendStreamsList) {
    if (r->info != Context) continue;
    auto t = std::find_if(fFidList.begin(), fFidList.end(), [&](const TTask &T) { return T.fid == r->fid; });
    if (t == fFidList.end() || !t->Waiting()) continue;
    found = true;
    if (Urls) Urls->push_back(r->fid->furl);
  }
  return found;
}

// Starts the waiting task of one address, or every waiting task for "-". With "-" and a window,
// that window's blocked pictures are requested again first. The result speaks of waiting tasks
// only, and Start may leave such a task pending when all slots are taken.
bool TDLManager::ForceDownloadUrl(const std::u16string &Url, HWND Wnd) {
  const bool all = Url == u"-";
  if (all && Wnd) {
    std::vector<TBlockedInfo> retry;
    for (const auto &b : fBlockedList)
      if (b->bhndl == Wnd) retry.push_back(*b);
    for (const TBlockedInfo &b : retry) {
      std::unique_ptr<TMemoryStream> out;
      // The forced request skips the rules and so cannot be blocked again. The stored address is
      // already absolute and needs no base.
      if (DownLoadUrl(b.fUrl, b.info, u"", b.fAst, b.bhndl, b.bmsg, b.bid, b.bInfo, out, true))
        PostMessage(b.bhndl, b.bmsg, 0, 0);
    }
  }
  bool started = false;
  for (auto t = fFidList.rbegin(); t != fFidList.rend(); ++t) {
    if (!t->Waiting()) continue;
    if (!all && UpperCaseW(t->fid->furl) != UpperCaseW(Url)) continue;
    Start(*t);
    started = true;
    if (!all) break;
  }
  return started;
}

void TDLManager::ForceDownloadUrlFilterInfo(const std::u16string &Context) {
  std::vector<std::u16string> urls;
  HaveInfo(Context, &urls);
  for (const std::u16string &u : urls) ForceDownloadUrl(u, 0);
}

void TDLManager::DropRequestsOf(TFileInfoData *Fid) {
  fReSendStreamsList.erase(std::remove_if(fReSendStreamsList.begin(), fReSendStreamsList.end(),
                                          [&](const auto &R) { return R->fid == Fid; }),
                           fReSendStreamsList.end());
}

// Gives up waiting tasks with their requests and stored records; "-" means all of them and empties
// the blocked list too. Other tasks are left alone.
bool TDLManager::ForceDeleteUrl(const std::u16string &Url) {
  const bool all = Url == u"-";
  if (all) fBlockedList.clear();
  bool removed = false;
  // Walking backwards keeps the indexes still to be visited valid after an erase.
  for (std::size_t i = fFidList.size(); i-- > 0;) {
    TTask &t = fFidList[i];
    if (!t.Waiting()) continue;
    if (!all && UpperCaseW(t.fid->furl) != UpperCaseW(Url)) continue;
    TFileInfoData *fid = t.fid;
    // Copied because the record holding the text is about to be deleted. Its task and requests go
    // first, so that none is left pointing to it.
    const std::u16string url = fid->furl;
    fFidList.erase(fFidList.begin() + static_cast<std::ptrdiff_t>(i));
    DropRequestsOf(fid);
    fileStorage->DeleteFidsByUrl(url);
    removed = true;
    if (!all) break;
  }
  return removed;
}

void TDLManager::ReCheckWaitedUrls() {
  if (!fRules) return;
  // Decisions are collected before any is carried out, since ForceDeleteUrl erases from the lists
  // walked here. An address that no rule covers stays waiting.
  std::vector<std::pair<std::u16string, TUrlCheckResult>> decided;
  for (const auto &r : fReSendStreamsList) {
    auto t = std::find_if(fFidList.begin(), fFidList.end(), [&](const TTask &T) { return T.fid == r->fid; });
    if (t == fFidList.end() || !t->Waiting()) continue;
    decided.emplace_back(r->fid->furl, fRules->CheckUrl(r->fid->furl, r->info));
  }
  for (const auto &[url, result] : decided) {
    if (result == ucrPermit)
      ForceDownloadUrl(url, 0);
    else if (result == ucrDeny)
      ForceDeleteUrl(url);
  }
}
