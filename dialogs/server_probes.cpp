/*
 * Lists the hosts and ports worth trying for a mail domain and tries each on its own thread. Start
 * and StartEws register a run and launch its thread, which connects, fills a result and posts it
 * to the message target; the handler there lowers the pending counts and calls the report. The
 * counts have no lock, so starting probes and handling results belong on the same thread. fLock
 * covers the list of runs and the socket and facade pointers, through which the destructor breaks
 * off connections.
 */
#include "dialogs/server_probes.h"

#include "foundation/text_utils.h"
#include "msgformat/encoded_words.h"
#include "net/socket/socket.h"

namespace {

constexpr std::uint32_t kMsgProbeResult = 3185;

struct TProbeRow {
  const char16_t *Prefix;  // nullptr: the domain itself
  bool Pop, Imap, Smtp;
  int Priority;
};

constexpr TProbeRow kProbeRows[] = {
    {u"mail", true, true, true, 0},  {u"smtp", false, false, true, 100}, {u"pop", true, false, false, 100},
    {u"imap", false, true, false, 100}, {u"pop3", true, false, false, 50}, {u"imap4", false, true, false, 50},
    {nullptr, true, true, true, 200},
};

}  // namespace

std::vector<TServerProbe> ServerProbesFor(const std::u16string &Domain) {
  std::u16string d = TrimW(Domain);
  while (!d.empty() && d.front() == u'.') d.erase(0, 1);
  while (!d.empty() && d.back() == u'.') d.pop_back();
  std::vector<TServerProbe> probes;
  // A domain of nothing but blanks or dots ends up empty here and gives no probes, instead of
  // hosts such as "mail.".
  if (d.empty()) return probes;
  // The first port gets the row's priority and all later ones that plus one, without rising
  // further: for "mail" SMTP gets 25 at 0, then 587 and 465 both at 1.
  auto add = [&](const std::u16string &Host, int Protocol, std::initializer_list<int> Ports, int Priority) {
    int p = Priority;
    for (int port : Ports) {
      probes.push_back({Host, port, Protocol, p});
      p = Priority + 1;
    }
  };
  for (const TProbeRow &row : kProbeRows) {
    const std::u16string host = row.Prefix ? std::u16string(row.Prefix) + u"." + d : d;
    if (row.Pop) add(host, ppPop, {110, 995}, row.Priority);
    if (row.Imap) add(host, ppImap, {143, 993}, row.Priority);
    if (row.Smtp) add(host, ppSmtp, {25, 587, 465}, row.Priority);
  }
  return probes;
}

// Held through a unique_ptr, so its address stays the same while fRuns grows; the thread works
// with a plain pointer to it.
struct TServerSearch::TRun {
  std::thread Thread;
  TSocket *Socket = nullptr;      // while it connects; under fLock
  TEwsFacade *Facade = nullptr;  // the same for an EWS probe
};

TServerSearch::TServerSearch(TReport Report, int TimeoutSecs)
    : fReport(std::move(Report)), fTimeoutSecs(TimeoutSecs) {
  fTarget = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    if (M.Msg != kMsgProbeResult) return 0;
    --fPending;
    auto *result = dynamic_cast<TTestServerResult *>(M.Object.get());
    if (result && result->Protocol == ppEws) --fEwsPending;
    if (result && fReport) fReport(*result);
    return 0;
  });
}

TServerSearch::~TServerSearch() {
  DeallocateMessageTarget(fTarget);
  // Set before the lock is taken. A thread that gets the lock later sees it and does not connect;
  // one that had the lock earlier has stored its pointer, and the loop stops it.
  fClosing = true;
  {
    std::lock_guard<std::mutex> guard(fLock);
    for (auto &run : fRuns) {
      if (run->Socket) run->Socket->TerminateSocket();
      if (run->Facade) run->Facade->Stop();
    }
  }
  // Joined without the lock, because each thread still takes it to clear its pointer. Holding it
  // here would deadlock.
  for (auto &run : fRuns)
    if (run->Thread.joinable()) run->Thread.join();
}

TServerSearch::TRun *TServerSearch::AddRun(bool Ews) {
  auto run = std::make_unique<TRun>();
  TRun *r = run.get();
  {
    std::lock_guard<std::mutex> guard(fLock);
    fRuns.push_back(std::move(run));
  }
  // Counted before the thread exists, so a quick result can't be subtracted first.
  ++fStarted;
  ++fPending;
  if (Ews) ++fEwsPending;
  return r;
}

void TServerSearch::StartEws(const TEwsProbe &Probe, const std::u16string &Password, int CertCheckFlags,
                             bool AllowClearTextLogon) {
  TRun *r = AddRun(true);
  r->Thread = std::thread([this, r, Probe, Password, CertCheckFlags, AllowClearTextLogon] {
    auto result = std::make_unique<TTestServerResult>();
    result->Port = Probe.PortCode;
    result->Priority = Probe.Priority;
    result->Protocol = ppEws;
    // Declared outside the try so that the facade still exists when the catch clears r->Facade.
    // The destructor thus never calls Stop on a freed one.
    std::unique_ptr<TEwsFacade> facade;
    try {
      facade = EwsFacadeFactory()();
      {
        std::lock_guard<std::mutex> guard(fLock);
        if (!fClosing) r->Facade = facade.get();
      }
      if (r->Facade) {
        facade->AllowClearTextLogon(AllowClearTextLogon);
        if (facade->Connect(EwsEndpointFor(Probe.PortCode, Probe.Host), CertCheckFlags, Password, Probe.User,
                            fTimeoutSecs)) {
          result->Server = facade->Endpoint();
          result->DisplayName = facade->DisplayName();
          if (Probe.Host.empty()) result->AdditionalInfo = facade->DiscoverReport();
        } else {
          result->Error = facade->Error();
        }
      }
      std::lock_guard<std::mutex> guard(fLock);
      r->Facade = nullptr;
    } catch (const std::exception &) {
      result->Server.clear();
      std::lock_guard<std::mutex> guard(fLock);
      r->Facade = nullptr;
    }
    PostMessageEx(fTarget, kMsgProbeResult, 0, 0, std::move(result));
  });
}

void TServerSearch::Start(const TServerProbe &Probe) {
  TRun *r = AddRun(false);
  r->Thread = std::thread([this, r, Probe] {
    auto result = std::make_unique<TTestServerResult>();
    result->Server = Probe.Server;
    result->Port = Probe.Port;
    result->Priority = Probe.Priority;
    result->Protocol = Probe.Protocol;
    result->Code = -1;
    try {
      TSocket socket(fTimeoutSecs);
      {
        std::lock_guard<std::mutex> guard(fLock);
        if (!fClosing) r->Socket = &socket;
      }
      if (r->Socket) {
        std::string host;
        EncodeIDNAddress(Probe.Server, false, host);
        const bool ok = socket.ConnectPuny(host, static_cast<std::uint16_t>(Probe.Port));
        // A failed connection may report error 0, which would read as success, so it becomes -1.
        result->Code = ok ? 0 : (socket.LastError() != 0 ? socket.LastError() : -1);
      }
      std::lock_guard<std::mutex> guard(fLock);
      r->Socket = nullptr;
    } catch (const std::exception &) {
      std::lock_guard<std::mutex> guard(fLock);
      r->Socket = nullptr;
    }
    // Read before the call: arguments have no fixed order of evaluation, and the move may empty
    // result first.
    const int code = result->Code;
    PostMessageEx(fTarget, kMsgProbeResult, static_cast<WPARAM>(code), 0, std::move(result));
  });
}
