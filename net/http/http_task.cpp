/*
 * Presents one HTTP request as a task of the connection centre. The constructor splits the URL,
 * and Execute turns the parts into a THttpRequest and hands it to a THTTPThread. A WM_USER message
 * to the task's message target makes UpdateFromThread translate the thread's state into the task's
 * own. The progress, status and column methods take a snapshot from the thread at each call, so
 * they also work before a thread exists, with zeros or placeholders.
 */
#include "net/http/http_task.h"

#include <cstdio>

#include "crypto/random_gen.h"
#include "foundation/links.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "msgformat/punycode.h"
#include "platform/utf.h"

namespace {

// The task clock counts in days, so differences are multiplied by this to get seconds.
constexpr double kSecondsPerDay = 86400.0;
constexpr std::uint32_t kDefaultTimeoutSecs = 60;

// Zero counts as unknown as well, which lets callers divide by the total once this has answered
// true.
bool KnownTotal(std::int64_t Total) { return Total > 0 && Total < kHttpUnknownLength; }

// Hours are not wrapped at a day: 3661 gives 01:01:01 and 90000 gives 25:00:00. Negative input
// shows as zero.
std::u16string HoursMinutesSeconds(std::int64_t S) {
  if (S < 0) S = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2.2lld:%2.2lld:%2.2lld", static_cast<long long>(S / 3600),
                static_cast<long long>(S / 60 % 60), static_cast<long long>(S % 60));
  return Utf8ToUtf16(buf);
}

// A named text of the user interface, or its English form while none is loaded.
std::u16string UIText(const char16_t *Name, const char16_t *Fallback) {
  std::u16string t = InterfaceServices().GetNamedUIString(Name);
  return t.empty() ? std::u16string(Fallback) : t;
}

// Bytes are shown up to 102399, whole kilobytes from 102400 (100K) and megabytes with two decimals
// from 1048576 (1.00M).
std::u16string AmountText(std::int64_t N) {
  if (N >= 1048576) return FormatW(u"%.2nM", {static_cast<double>(N) / 1048576});
  if (N >= 102400) return FormatW(u"%.0nK", {static_cast<double>(N) / 1024});
  return FormatW(u"%.0n", {static_cast<double>(N)});
}

}  // namespace

THttpConnectionCentreTask::THttpConnectionCentreTask(TUser *AUser,
                                                     std::unique_ptr<THttpConnectionCentreTaskParams> AParams)
    : TMailConnectionCentreTask(AUser), Params(std::move(AParams)) {
  // Comes before the split, and lets the rest of the class use Params without a null check.
  if (!Params) Params = std::make_unique<THttpConnectionCentreTaskParams>();
  SplitUrlA(Params->URL, "http", Scheme, Host, Port, Path);
  if (Scheme.empty()) Scheme = "http";
  // A URL that ends at its host still needs a request target.
  if (Path.empty()) Path = "/";
}

THttpConnectionCentreTask::~THttpConnectionCentreTask() {
  // Goes before the thread, because the target's handler captures this and would use Thread while
  // it is being destroyed.
  if (WindowHandle) DeallocateMessageTarget(WindowHandle);
  WindowHandle = 0;
  Thread.reset();
}

std::unique_ptr<THttpConnectionCentreTask> CreateHttpMailTask(TUser *AUser,
                                                              std::unique_ptr<THttpConnectionCentreTaskParams> AParams) {
  return std::make_unique<THttpConnectionCentreTask>(AUser, std::move(AParams));
}

TMailConnectionCentreTaskState THttpConnectionCentreTask::TaskStateOf(THttpRequestorState S) {
  switch (S) {
    case hrsWaiting: return mtsWait;
    case hrsConnecting: return mtsConnect;
    case hrsTransmittingRequest:
    case hrsWaitingHeader: return mtsLogon;
    case hrsWaitingBody: return mtsLogged;
    case hrsFinishedComplete: return mtsFinished;
    // Too many redirections and a body cut short are failures, not results.
    default: return mtsError;
  }
}

void THttpConnectionCentreTask::Execute() {
  SetState(mtsConnect);
  auto R = std::make_unique<THttpRequest>();
  R->Timeout = kDefaultTimeoutSecs;
  if (FUser) {
    const std::int32_t t = FUser->GetInt(accv::Timeout);
    // A zero or negative setting keeps the default; converted to unsigned, a negative one would
    // become a wait of many years.
    if (t > 0) R->Timeout = static_cast<std::uint32_t>(t);
    // Null when the user's generator is of another type. OwnsRandHandle stays false, so the
    // generator is only lent to the request.
    R->RandHandle = dynamic_cast<TRandAbstract *>(FUser->RandHandle());
  }
  R->Port = RequestPort();
  R->Protocol = Scheme;
  R->Host = Host;
  R->RequestString = Path;
  if (!WindowHandle)
    WindowHandle = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      // The message is only a signal; the handler fetches the current state itself, so a late
      // message cannot bring back an old one.
      if (M.Msg == WM_USER) UpdateFromThread();
      return 0;
    });
  R->StatusUpdateWindow = WindowHandle;
  R->StatusUpdateMessage = WM_USER;
  R->StatusUpdateParam = reinterpret_cast<std::uintptr_t>(this);
  // The lines are kept in UTF-8 already.
  for (const std::string &L : Params->Lines) R->Add(L);
  R->Method = Params->Method;
  R->Content = Params->Content;
  // The request is moved away here, so every field must be set above. No event is passed, as the
  // end is learned through the status message. The stream is passed as a plain pointer and must
  // stay valid while the thread writes.
  Thread = std::make_unique<THTTPThread>(std::move(R), nullptr, Params->Stream);
  Thread->Start();
}

std::int32_t THttpConnectionCentreTask::RequestPort() const {
  // At most five digits keeps stoi from overflowing. "70000" passes this test but falls out of the
  // range below and also gives 0, which selects the scheme's default port.
  if (Port.empty() || Port.size() > 5 || Port.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int p = std::stoi(Port);
  return p >= 1 && p <= 65535 ? p : 0;
}

void THttpConnectionCentreTask::UpdateFromThread() {
  if (!Thread) return;
  THttpRequestorState s;
  std::int64_t transferred, total;
  Thread->GetData(s, transferred, total);
  const TMailConnectionCentreTaskState m = TaskStateOf(s);
  // Several thread states share one task state, so going from transmitting to waiting for the
  // header reports nothing new.
  if (m != fState) SetState(m);
}

// True means the task is already over. One that never started is simply marked finished.
bool THttpConnectionCentreTask::Disconnect(TMailTaskDisconnectKind AKind) {
  if (fState == mtsWait || fState == mtsError || fState == mtsFinished) {
    if (fState == mtsWait) SetState(mtsFinished);
    return true;
  }
  if (!Thread) {
    SetState(mtsError);
    return true;
  }
  switch (AKind) {
    case mtdGraceful:
    case mtdGracefulWhenAllFinished:
    case mtdGracefulWhenCurrentFinished: return false;
    // Only asks the thread to stop; false tells the caller that the end is still to come.
    case mtdHarsh: Thread->Stop(); return false;
  }
  throw Exception(u"Unknown disconnect kind");
}

bool THttpConnectionCentreTask::Changed() {
  if (!Thread) return fChanged;
  // Taking the thread's flag clears it, so it is kept in fChanged until GetStatusW has shown the
  // change.
  if (Thread->TakeChanged()) fChanged = true;
  if (fChanged) return true;
  // From one second after Start the answer is true even without news, because the elapsed time has
  // to be redrawn.
  return Start > 0 && (MailTaskClock()() - Start) * kSecondsPerDay >= 1.0;
}

bool THttpConnectionCentreTask::GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize,
                                            std::int64_t &aTotalXfer, std::int64_t &aCurXfer) {
  aTotalSize = aCurSize = aTotalXfer = aCurXfer = 0;
  if (!Thread) return false;
  THttpRequestorState s;
  std::int64_t transferred, total;
  Thread->GetData(s, transferred, total);
  if (!KnownTotal(total)) return false;
  // One request is one item, so the item's figures and the transfer's figures are the same.
  aTotalSize = aTotalXfer = total;
  aCurSize = aCurXfer = transferred;
  return true;
}

std::u16string THttpConnectionCentreTask::Address() const {
  std::u16string a = Utf8ToUtf16(Scheme) + u"://" + DecodePunycodeHost(Host);
  if (!Port.empty()) a += u":" + Utf8ToUtf16(Port);
  return a + Utf8ToUtf16(Path);
}

std::int64_t THttpConnectionCentreTask::ElapsedSeconds() {
  if (!Thread || Start <= 0) return 0;
  THttpRequestorState s;
  std::int64_t transferred, total;
  Thread->GetData(s, transferred, total);
  // Finish counts only for a complete transfer and only if it is not before Start; otherwise the
  // time runs to the present.
  const double end = s == hrsFinishedComplete && Finish >= Start ? Finish : MailTaskClock()();
  const double secs = (end - Start) * kSecondsPerDay;
  return secs > 0 ? static_cast<std::int64_t>(secs) : 0;
}

void THttpConnectionCentreTask::GetStatusW(std::u16string &aServerW, std::u16string &aStatusW,
                                           std::u16string &aMsgW, std::u16string &aXFerW, std::u16string &aTimeW) {
  aServerW = DecodePunycodeHost(Host) + u" / HTTP";
  THttpRequestorState s = hrsWaiting;
  std::int64_t transferred = 0, total = 0;
  if (Thread) Thread->GetData(s, transferred, total);
  switch (s) {
    case hrsWaiting: aStatusW = UIText(u"New", u"New"); break;
    case hrsConnecting: aStatusW = UIText(u"ccConnecting", u"Connecting..."); break;
    case hrsTransmittingRequest:
    case hrsWaitingHeader: aStatusW = UIText(u"ccSending", u"Sending request..."); break;
    case hrsWaitingBody: aStatusW = UIText(u"ccDataRecv", u"Data receiving..."); break;
    case hrsFinishedComplete: aStatusW = UIText(u"ccFinished", u"Finished"); break;
    default: aStatusW = UIText(u"ccError", u"Error"); break;
  }
  aMsgW = Address();
  aXFerW = FormatW(UIText(u"ccTotalInfo", u"[Total: %s]"), {AmountText(transferred)});
  aTimeW = FormatW(UIText(u"ccElapInfo", u"[Elapsed: %s]"), {HoursMinutesSeconds(ElapsedSeconds())});
  fChanged = false;
}

std::u16string THttpConnectionCentreTask::GetParamW(std::int32_t Idx) {
  THttpRequestorState s = hrsWaiting;
  std::int64_t transferred = 0, total = 0;
  if (Thread) Thread->GetData(s, transferred, total);
  const std::int64_t elapsed = ElapsedSeconds();
  switch (Idx) {
    case 0: return Address();
    case 1:
      if (!KnownTotal(total)) return u"---";
      // Multiplying first keeps the precision: 500 of 2000 bytes gives 25%. The 64-bit product has
      // ample room.
      return FormatW(u"%d%%", {static_cast<long long>(transferred * 100 / total)});
    case 2: return u"1/1";
    case 3:
      if (s == hrsFinishedComplete && KnownTotal(total)) return u"Done";
      // Estimates the duration of the whole transfer from the average rate: 1000 of 4000 bytes in
      // 5 seconds is 200 a second, hence 00:00:20. Both extra conditions prevent a division by
      // zero.
      if (KnownTotal(total) && transferred > 0 && elapsed > 0)
        return HoursMinutesSeconds(static_cast<std::int64_t>(static_cast<double>(total) /
                                                             (static_cast<double>(transferred) / elapsed)));
      return u"---";
    case 4: return HoursMinutesSeconds(elapsed);
    case 5: return Thread ? AmountText(transferred) : u"---";
    case 6:
      if (elapsed <= 0) return u"---";
      // Average kilobytes per second since Start: 204800 bytes in 10 seconds shows 20.00.
      return FormatW(u"%.2n", {static_cast<double>(transferred) / 1024 / elapsed});
    case 7: return RasEntryNameW;
    default: return {};
  }
}
