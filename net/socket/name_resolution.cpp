/*
 * Turns host names into addresses and addresses into names. A forward lookup can be left early
 * through a terminate event: the unfinished work is parked in the resolver's state, under its
 * lock, and later calls free it once it has ended. The plain forward lookups each run a back-end
 * function on a thread of their own, while the extended one queues a getaddrinfo_a request and
 * looks at it between short waits. Reverse lookups run on the calling thread and fall back from a
 * name to the numeric address. SetNameResolver replaces the whole resolver.
 */
#include "net/socket/name_resolution.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

void ResolverLog(const std::string &Text) {
  if (!NetworkStartFlags().LogIpResolver) return;
  WriteExLog(u"ip_resolver", Utf8ToUtf16(Text));
}

// Copies the entries so that the caller can free the addrinfo chain at once. One without an
// address, or longer than a sockaddr_storage, is left out, which bounds the memcpy.
TAddrInfoList ToList(const addrinfo *Res) {
  TAddrInfoList out;
  for (const addrinfo *a = Res; a; a = a->ai_next) {
    if (!a->ai_addr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TAddrInfoEntry e;
    e.Family = a->ai_family;
    e.SockType = a->ai_socktype;
    e.Protocol = a->ai_protocol;
    std::memcpy(&e.Addr, a->ai_addr, a->ai_addrlen);
    e.AddrLen = a->ai_addrlen;
    out.push_back(e);
  }
  return out;
}

addrinfo Hints(int SockType, int Protocol) {
  addrinfo h{};
  h.ai_flags = 0;
  h.ai_family = AF_UNSPEC;
  h.ai_socktype = SockType;
  h.ai_protocol = Protocol;
  return h;
}

// Out changes only on success; the return value is getaddrinfo's own code, 0 or an EAI_ value.
int SystemGetAddrInfo(const std::string &Host, const std::string &Port, int SockType, int Protocol,
                      TAddrInfoList &Out) {
  const addrinfo h = Hints(SockType, Protocol);
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(Host.c_str(), Port.empty() ? nullptr : Port.c_str(), &h, &res);
  if (rc == 0) {
    Out = ToList(res);
    freeaddrinfo(res);
  }
  return rc;
}

std::vector<std::uint32_t> SystemGetHostByName(const std::string &Host) {
  std::vector<std::uint32_t> out;
  hostent he{};
  hostent *result = nullptr;
  int herr = 0;
  std::vector<char> buf(8192);
  // ERANGE means the buffer was too small for the answer. It doubles from 8 KiB, and the last try
  // is made with 1 MiB.
  while (gethostbyname_r(Host.c_str(), &he, buf.data(), buf.size(), &result, &herr) == ERANGE &&
         buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (!result || result->h_addrtype != AF_INET || result->h_length != 4) return out;
  for (char **p = result->h_addr_list; p && *p; ++p) {
    std::uint32_t a;
    std::memcpy(&a, *p, 4);
    out.push_back(a);
  }
  return out;
}

int SystemGetNameInfo(const sockaddr *Addr, socklen_t Len, int Flags, std::string &Host) {
  char host[1025];
  char serv[1025];
  const int rc = getnameinfo(Addr, Len, host, sizeof host, serv, sizeof serv, Flags);
  if (rc == 0) Host = host;
  return rc;
}

// Returns 0 when an answer came, even one without a PTR record, and Ptr is then left as it was. A
// failed query gives the resolver's h_errno, or -1 when there is none.
int SystemQueryPtr(const std::string &Name, std::string &Ptr) {
  struct __res_state rs {};
  if (res_ninit(&rs) != 0) return -1;
  // A reverse name is a courtesy: never wait long for it.
  rs.retrans = 2;
  rs.retry = 1;
  unsigned char answer[4096];
  const int len = res_nquery(&rs, Name.c_str(), ns_c_in, ns_t_ptr, answer, sizeof answer);
  int rc = 0;
  if (len < 0) {
    rc = rs.res_h_errno != 0 ? rs.res_h_errno : -1;
  } else {
    ns_msg msg;
    if (ns_initparse(answer, len, &msg) == 0) {
      const int count = ns_msg_count(msg, ns_s_an);
      for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0 || ns_rr_type(rr) != ns_t_ptr) continue;
        char name[NS_MAXDNAME];
        // Names in a DNS answer may point back to earlier parts of it, so expanding one needs the
        // bounds of the whole message, not just the record's data.
        if (ns_name_uncompress(ns_msg_base(msg), ns_msg_end(msg), ns_rr_rdata(rr), name, sizeof name) < 0) continue;
        Ptr = name;
        break;
      }
    }
  }
  res_nclose(&rs);
  return rc;
}

std::string SystemGetHostByAddr(std::uint32_t Address) {
  hostent he{};
  hostent *result = nullptr;
  int herr = 0;
  std::vector<char> buf(8192);
  while (gethostbyaddr_r(&Address, 4, AF_INET, &he, buf.data(), buf.size(), &result, &herr) == ERANGE &&
         buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return result && result->h_name ? std::string(result->h_name) : std::string();
}

std::string DottedAddress(std::uint32_t A) {
  const auto *b = reinterpret_cast<const unsigned char *>(&A);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string Trim(const std::string &S) {
  const auto first = S.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return S.substr(first, S.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Parses only, without any lookup. Text that is neither an IPv4 nor an IPv6 address leaves the
// family, address and length of the entry at their defaults.
TAddrInfoEntry MakeAddrInfoEntry(const std::string &NumericAddress, std::uint16_t Port, int SockType, int Protocol) {
  TAddrInfoEntry e;
  e.SockType = SockType;
  e.Protocol = Protocol;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, NumericAddress.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(Port);
    e.Family = AF_INET;
    std::memcpy(&e.Addr, &v4, sizeof v4);
    e.AddrLen = sizeof v4;
  } else if (inet_pton(AF_INET6, NumericAddress.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(Port);
    e.Family = AF_INET6;
    std::memcpy(&e.Addr, &v6, sizeof v6);
    e.AddrLen = sizeof v6;
  }
  return e;
}

TResolverBackEnds SystemResolverBackEnds() {
  TResolverBackEnds b;
  b.GetAddrInfo = SystemGetAddrInfo;
  b.GetHostByName = SystemGetHostByName;
  b.GetNameInfo = SystemGetNameInfo;
  b.QueryPtr = SystemQueryPtr;
  b.GetHostByAddr = SystemGetHostByAddr;
  return b;
}

// ---- lookups apart from the caller ----

namespace {

// One forward lookup on a thread of its own; shared by the thread and the caller.
struct TLookup {
  TTerminateEvent Done;
  std::atomic<bool> Finished{false};  // the thread function has returned its result
  int Status = 0;
  bool BoolResult = false;
  TAddrInfoList List;
  std::vector<std::uint32_t> Hosts;
};

struct TAbandonedThread {
  std::shared_ptr<TLookup> Lookup;
  std::thread Thread;
};

// One getaddrinfo_a request; it must stay in place until glibc is done with it.
struct TAsyncRequest {
  // Cb points into these strings and at HintsRec, so the request lives on the heap and only its
  // unique_ptr moves when it is parked.
  std::string Host, Port;
  addrinfo HintsRec{};
  gaicb Cb{};
};

}  // namespace

struct TSystemNameResolver::TState {
  TResolverBackEnds BackEnds;
  std::mutex Lock;  // the abandoned lists and the marks
  std::list<TAbandonedThread> AbandonedThreads;
  std::list<std::unique_ptr<TAsyncRequest>> AbandonedRequests;
  bool GetAddrInfoMissing = false;
  bool GetAddrInfoExMissing = false;

  // Frees every abandoned lookup that has ended.
  void FreeFinished() {
    // Ended threads are collected here and joined after the lock is released, so that no other
    // caller waits on a join.
    std::list<TAbandonedThread> ended;
    {
      std::lock_guard<std::mutex> g(Lock);
      for (auto it = AbandonedThreads.end(); it != AbandonedThreads.begin();) {
        --it;
        if (it->Lookup->Finished.load()) {
          // The walk runs backwards: next was already looked at, so stepping back from it reaches
          // the entry before the one just moved out.
          auto next = std::next(it);
          ended.splice(ended.end(), AbandonedThreads, it);
          it = next;
        }
      }
      for (auto it = AbandonedRequests.begin(); it != AbandonedRequests.end();) {
        if (gai_error(&(*it)->Cb) != EAI_INPROGRESS) {
          if ((*it)->Cb.ar_result) freeaddrinfo((*it)->Cb.ar_result);
          it = AbandonedRequests.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto &t : ended) t.Thread.join();
  }

  // Runs Work on a thread and waits for it or for Abort. True when it ended first.
  bool Run(const std::shared_ptr<TLookup> &L, std::function<void(TLookup &)> Work, const TTerminateEvent *Abort) {
    FreeFinished();
    std::thread t([L, Work = std::move(Work)] {
      Work(*L);
      // Finished is set before Done so that a caller woken by Done finds this lookup marked as
      // ended. The results are written before both.
      L->Finished.store(true);
      L->Done.Set();
    });
    for (;;) {
      // poll skips a descriptor of -1, so without a valid Abort only the lookup can end the wait.
      // When both are ready the result wins, as Done is looked at first.
      pollfd p[2] = {{L->Done.Handle(), POLLIN, 0}, {Abort && Abort->Valid() ? Abort->Handle() : -1, POLLIN, 0}};
      const int n = poll(p, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && (p[0].revents & POLLIN)) {
        t.join();
        FreeFinished();
        return true;
      }
      if (n > 0 && (p[1].revents & POLLIN)) break;
      if (n < 0) break;
    }
    std::lock_guard<std::mutex> g(Lock);
    // The thread may still write to L, so after false the caller must not read the results. The
    // list keeps the thread until FreeFinished can join it.
    AbandonedThreads.push_back(TAbandonedThread{L, std::move(t)});
    return false;
  }
};

TSystemNameResolver::TSystemNameResolver(TResolverBackEnds BackEnds) : fState(new TState) {
  fState->BackEnds = std::move(BackEnds);
}

TSystemNameResolver::~TSystemNameResolver() {
  fState->FreeFinished();
  {
    std::lock_guard<std::mutex> g(fState->Lock);
    // A lookup still running holds only its own shared record: let it end alone.
    for (auto &t : fState->AbandonedThreads) t.Thread.detach();
    for (auto &r : fState->AbandonedRequests) {
      if (gai_cancel(&r->Cb) == EAI_CANCELED || gai_error(&r->Cb) != EAI_INPROGRESS) {
        if (r->Cb.ar_result) freeaddrinfo(r->Cb.ar_result);
      } else {
        (void)r.release();  // glibc still writes into it
      }
    }
  }
  // The guard's block above has to close first, since the mutex it unlocks is part of the state
  // deleted here.
  delete fState;
}

std::size_t TSystemNameResolver::AbandonedLookupCount() {
  // FreeFinished takes the same lock, which is not recursive, so it has to run before the guard.
  fState->FreeFinished();
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->AbandonedThreads.size() + fState->AbandonedRequests.size();
}

bool TSystemNameResolver::GetAddrInfoUnavailable() {
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->GetAddrInfoMissing || NetworkStartFlags().NoGetAddrInfo[1];
}

bool TSystemNameResolver::GetAddrInfoExUnavailable() {
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->GetAddrInfoExMissing || NetworkStartFlags().NoGetAddrInfo[0];
}

// Answers true only for the call that first sets the mark, so a caller can react once. The two
// marks are independent, and nothing here clears them.
bool TSystemNameResolver::MarkUnavailable(bool Ex) {
  std::lock_guard<std::mutex> g(fState->Lock);
  bool &mark = Ex ? fState->GetAddrInfoExMissing : fState->GetAddrInfoMissing;
  const bool was = mark;
  mark = true;
  return !was;
}

std::vector<std::uint32_t> TSystemNameResolver::GetHostByNameAsync(const std::string &Host,
                                                                   const TTerminateEvent *Abort) {
  auto L = std::make_shared<TLookup>();
  // The thread gets its own copies of the function and the host, so an abandoned lookup can
  // outlive the resolver. An empty result may mean no back end, an abort or no address.
  auto fn = fState->BackEnds.GetHostByName;
  if (!fn) return {};
  if (!fState->Run(L, [fn, Host](TLookup &X) { X.Hosts = fn(Host); }, Abort)) return {};
  return std::move(L->Hosts);
}

bool TSystemNameResolver::GetAddrInfoAsync(const std::string &Host, const std::string &Port, int SockType,
                                           const TTerminateEvent *Abort, int &Status, TAddrInfoList &Result,
                                           int Protocol) {
  auto fn = fState->BackEnds.GetAddrInfo;
  if (!fn || GetAddrInfoUnavailable()) {
    Status = EAI_SYSTEM;
    return false;
  }
  auto L = std::make_shared<TLookup>();
  // Starting from the caller's value keeps Status unchanged on success, as the thread writes it
  // only on failure. An abort leaves both Status and Result alone.
  L->Status = Status;
  const bool ended = fState->Run(
      L,
      [fn, Host, Port, SockType, Protocol](TLookup &X) {
        TAddrInfoList out;
        const int rc = fn(Host, Port, SockType, Protocol, out);
        if (rc == 0) {
          X.List = std::move(out);
          X.BoolResult = true;
        } else {
          X.Status = rc;
        }
      },
      Abort);
  if (!ended) return false;
  Status = L->Status;
  if (L->BoolResult) Result = std::move(L->List);
  return L->BoolResult;
}

bool TSystemNameResolver::GetAddrInfoExAsync(const std::string &Host, const std::string &Port, int SockType,
                                             const TTerminateEvent *Abort, int &Status, TAddrInfoList &Result,
                                             int Protocol) {
  if (GetAddrInfoExUnavailable()) {
    Status = EAI_SYSTEM;
    return false;
  }
  fState->FreeFinished();
  auto req = std::make_unique<TAsyncRequest>();
  req->Host = Host;
  req->Port = Port;
  req->HintsRec = Hints(SockType, Protocol);
  req->Cb.ar_name = req->Host.c_str();
  req->Cb.ar_service = req->Port.empty() ? nullptr : req->Port.c_str();
  req->Cb.ar_request = &req->HintsRec;
  gaicb *list[1] = {&req->Cb};
  const int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    Status = rc;
    return false;
  }
  // glibc offers no descriptor to poll: the request's state is looked at
  // between waits on the terminate event, growing from 50 us to 10 ms.
  // gai_suspend is not used: when its wait times out (or a signal ends it)
  // just as the lookup ends, its record, which lives on this thread's stack,
  // stays on glibc's list of the request, and glibc's helper thread writes
  // through it after this function has returned: into a stack in other use,
  // or a fault in the helper, where every signal is blocked, so that the
  // process ends by SIGSEGV without any report.
  for (long waitUs = 50;; waitUs = std::min(waitUs * 2, 10000L)) {
    const int err = gai_error(&req->Cb);
    if (err != EAI_INPROGRESS) {
      bool ok = false;
      if (err == 0) {
        Result = ToList(req->Cb.ar_result);
        ok = true;
      } else {
        Status = err;
      }
      if (req->Cb.ar_result) freeaddrinfo(req->Cb.ar_result);
      fState->FreeFinished();
      return ok;
    }
    // Looked at only after the request's state, so a lookup that has ended is delivered even if
    // the abort came meanwhile.
    if (Abort && Abort->IsSet()) break;
    pollfd p{Abort && Abort->Valid() ? Abort->Handle() : -1, POLLIN, 0};
    // The waits run 50, 100, 200 and so on to 6400 us, then stay at 10000. The result of ppoll is
    // not needed: a timeout, a signal or the event each lead to another round.
    const timespec wait{0, waitUs * 1000};
    ppoll(&p, 1, &wait, nullptr);
  }
  // Only a cancelled request may be destroyed here. One being worked on, or just ended, is parked,
  // and FreeFinished later frees it with its result.
  if (gai_cancel(&req->Cb) == EAI_CANCELED) return false;
  std::lock_guard<std::mutex> g(fState->Lock);
  fState->AbandonedRequests.push_back(std::move(req));
  return false;
}

std::string TSystemNameResolver::IPv4Name(const sockaddr *Addr, socklen_t Len, bool NumericOnly) {
  // Anything but a complete IPv4 address gives an empty string, which callers also get for IPv6.
  if (!Addr || Len < static_cast<socklen_t>(sizeof(sockaddr_in)) || Addr->sa_family != AF_INET) return {};
  std::uint32_t a;
  std::memcpy(&a, &reinterpret_cast<const sockaddr_in *>(Addr)->sin_addr, 4);
  const std::string dotted = DottedAddress(a);
  std::string name;
  if (!NumericOnly) {
    const auto &b = fState->BackEnds;
    if (b.DnsClientAvailable && b.QueryPtr) {
      const auto *p = reinterpret_cast<const unsigned char *>(&a);
      const std::string arpa = std::to_string(p[3]) + "." + std::to_string(p[2]) + "." + std::to_string(p[1]) + "." +
                               std::to_string(p[0]) + ".in-addr.arpa";
      ResolverLog("Resolving " + arpa + " using DnsQuery");
      std::string ptr;
      const int rc = b.QueryPtr(arpa, ptr);
      if (rc == 0) {
        // An answer without a PTR record names the query itself.
        name = ptr.empty() ? arpa : ptr;
      } else {
        ResolverLog("DnsQuery returned error " + std::to_string(rc) + " (" + hstrerror(rc) + ")");
      }
    } else if (b.GetHostByAddr) {
      ResolverLog("Resolving " + dotted + " using gethostbyaddr");
      name = b.GetHostByAddr(a);
      if (name.empty()) ResolverLog("gethostbyaddr returned an error");
    }
  }
  return name.empty() ? dotted : name;
}

std::string TSystemNameResolver::GetHostNameByAddr(const sockaddr *Addr, socklen_t Len, bool NumericOnly) {
  if (!NumericOnly) ResolverLog("GetHostNameByAddr with " + std::to_string(Len) + " bytes");
  const bool noNameInfo = NetworkStartFlags().NoGetAddrInfo[2] || !fState->BackEnds.GetNameInfo;
  // An address of IPv4 length goes this way even when getnameinfo is there, so getnameinfo serves
  // the other lengths, such as IPv6.
  if (noNameInfo || Len == static_cast<socklen_t>(sizeof(sockaddr_in))) return IPv4Name(Addr, Len, NumericOnly);
  std::string host;
  // Any value but 0 will do: it sends a NumericOnly call straight to the numeric lookup below.
  int rc = -1;
  if (!NumericOnly) {
    ResolverLog("Using getnameinfo");
    // NI_NAMEREQD makes a missing name an error instead of a numeric answer, and that error leads
    // to the numeric call.
    rc = fState->BackEnds.GetNameInfo(Addr, Len, NI_NAMEREQD, host);
  }
  if (rc != 0) rc = fState->BackEnds.GetNameInfo(Addr, Len, NI_NUMERICHOST, host);
  if (rc == 0) return Trim(host);
  return IPv4Name(Addr, Len, NumericOnly);
}

namespace {
TNameResolver *gInstalled = nullptr;
}

TNameResolver &NameResolver() {
  static TSystemNameResolver system;
  return gInstalled ? *gInstalled : system;
}

// R is not owned and must stay alive while installed; null brings the system resolver back. The
// pointer has no lock, so set it while no other thread is resolving.
void SetNameResolver(TNameResolver *R) { gInstalled = R; }
