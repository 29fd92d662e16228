/*
 * Implements a TCP socket whose blocking calls are made of non-blocking ones plus waits, so that
 * setting its terminate event from another thread ends those waits. A connect passes the limit per
 * second, resolves the name, walks the addresses found and, if a SOCKS proxy is configured, holds
 * the proxy dialogue before the session layer starts. Readiness is remembered between calls: a
 * call that would block clears a flag, and a wait sets it again. Live sockets are kept in a
 * process-wide list so that they can be terminated together; its lock also covers the closing of a
 * handle on destruction and its hand-over to another socket.
 */
#include "net/socket/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "config/workplace_settings.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "net/socket/name_resolution.h"
#include "platform/utf.h"

namespace {

// The lock and the list are built on first use, so a socket constructed during static
// initialisation elsewhere finds them ready.
std::mutex &SocketListLock() {
  static std::mutex m;
  return m;
}
std::set<TSocket *> &SocketList() {
  static std::set<TSocket *> list;
  return list;
}

struct TConnectionRate {
  std::mutex Lock;
  // No real second is -1, so the first connect starts a new count.
  std::int64_t Second = -1;
  int Count = 0;
};
TConnectionRate &ConnectionRate() {
  static TConnectionRate r;
  return r;
}

// A negative poll time-out means no limit. Large values are capped, since a plain conversion would
// make them negative: 3000000000 becomes 2147483647.
int PollTimeout(std::uint32_t Ms) { return Ms == kSocketInfinite ? -1 : static_cast<int>(std::min<std::uint32_t>(Ms, INT_MAX)); }

// Waits until a connect may begin within the process-wide limit per UTC second.
void WaitForConnectSlot() {
  auto &clock = SocketClock();
  auto &rate = ConnectionRate();
  for (;;) {
    // Read again on each round, so a socket that is waiting here follows a changed setting.
    const int limit = WorkplaceSettings().MaxConnectionsPerSecond;
    // A limit of 0 or less means no limit.
    if (limit <= 0) return;
    {
      std::lock_guard<std::mutex> g(rate.Lock);
      const std::int64_t second = clock.NowUtcMs() / 1000;
      // Compared for difference and not for order, so a clock that is set back starts a new count
      // too.
      if (second != rate.Second) {
        rate.Second = second;
        rate.Count = 0;
      }
      // With a limit of 2, the callers that get 0 and 1 pass, and the one that gets 2 waits, as 2
      // >= 3 is false. Refused callers are counted as well, which does no harm because the count
      // restarts with the next second.
      const int c = rate.Count++;
      if (limit >= c + 1) return;
    }
    // The sleep is outside the lock, so other threads can go on checking. At just over a second it
    // ends in a later second, where the socket competes for a slot again.
    clock.Sleep(1001);
  }
}

bool IsLocalHost(const std::string &A) {
  if (A == "127.0.0.1" || A == "::1") return true;
  // This keeps the loop's index inside both strings, and a longer name such as "localhost.lan" is
  // not taken for local.
  if (A.size() != 9) return false;
  static const char kLocal[] = "localhost";
  for (std::size_t i = 0; i < 9; ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != kLocal[i]) return false;
  return true;
}

std::string TrimSpaces(const std::string &S) {
  const auto first = S.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks ends here; substr would throw if it were given npos as its start.
  if (first == std::string::npos) return {};
  return S.substr(first, S.find_last_not_of(" \t\r\n") - first + 1);
}

void SocketLog(const std::string &Text) { WriteExLog(u"Socket", Utf8ToUtf16(Text)); }

}  // namespace

TSocketClock &SocketClock() {
  static TSocketClock c{[] { return NowUtcMs(); },
                        [](int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }};
  return c;
}

void ResetConnectionRateForTest() {
  auto &rate = ConnectionRate();
  std::lock_guard<std::mutex> g(rate.Lock);
  rate.Second = -1;
  rate.Count = 0;
}

TSocket::TSocket(int ATimeoutSecs) {
  // The cap keeps the product in milliseconds below kSocketInfinite, so a very long time-out is
  // not mistaken for none. 5 gives 5000, and 0 or a negative number gives no limit.
  constexpr int kMaxSecs = static_cast<int>((kSocketInfinite - 1) / 1000);
  Timeout = ATimeoutSecs <= 0 ? kSocketInfinite : static_cast<std::uint32_t>(std::min(ATimeoutSecs, kMaxSecs)) * 1000u;
  {
    std::lock_guard<std::mutex> g(SocketListLock());
    SocketList().insert(this);
  }
  FSocketState = ssCreated;
}

TSocket::~TSocket() {
  TerminateSocket();
  // Held until the erase, so TerminateAllSockets either finds the socket whole or does not find it
  // at all.
  std::lock_guard<std::mutex> g(SocketListLock());
  if (SocketHandle >= 0) {
    CloseSocketHandle(SocketHandle);
    SocketHandle = -1;
    FSocketState = ssClosed;
  }
  SocketList().erase(this);
}

void TerminateAllSockets() {
  std::lock_guard<std::mutex> g(SocketListLock());
  // TerminateSocket runs with the list's lock held and so must not take that lock itself:
  // std::mutex is not recursive.
  for (TSocket *s : SocketList()) s->TerminateSocket();
}

namespace {

// At the end of the program every socket still alive is terminated, and its
// owner is given a moment to leave its waits.
struct TSocketUnitFinaliser {
  TSocketUnitFinaliser() {
    // The list and its lock are made first, so that they outlive this object.
    SocketListLock();
    SocketList();
  }
  ~TSocketUnitFinaliser() {
    bool any;
    {
      // The lock is let go before TerminateAllSockets, which takes it again. A program with no
      // sockets left skips the delay at exit.
      std::lock_guard<std::mutex> g(SocketListLock());
      any = !SocketList().empty();
    }
    if (!any) return;
    TerminateAllSockets();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};
TSocketUnitFinaliser gSocketUnitFinaliser;

}  // namespace

void TSocket::TerminateSocket() {
  // The state changes before the event is set, so a thread woken by the event already finds the
  // new state.
  FSocketState = ssTerminatedByUser;
  ExitFromBlockingCallEvent.Set();
}

// The type and protocol are used three times: in the request to the resolver, in the filter over
// its answers, and when the descriptor is created. A class that changes them must keep them a
// matching pair.
int TSocket::SocketType() { return SOCK_STREAM; }
int TSocket::SocketProtocol() { return IPPROTO_TCP; }

std::int64_t TSocket::Read(void *Buffer, std::int64_t Count) {
  const std::int64_t n = ReadBlocking(Buffer, Count);
  // Only bytes received move the position; an error or an end of stream leaves it alone, and so
  // does Write.
  if (n > 0) VPos64 += n;
  return n;
}

std::int64_t TSocket::Write(const void *Buffer, std::int64_t Count) { return WriteBlocking(Buffer, Count); }

// Only the position counter changes. Nothing on the connection is skipped or read again.
std::int64_t TSocket::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: VPos64 = Offset; break;
    case soCurrent: VPos64 += Offset; break;
    case soEnd: VPos64 = Offset + 2147483647; break;
  }
  return VPos64;
}

bool TSocket::WriteStr(const std::string &S, bool CRLF) {
  const std::string text = CRLF ? S + "\r\n" : S;
  // Nothing to send counts as failure, but an empty S with CRLF still sends an empty line.
  if (text.empty()) return false;
  std::size_t sent = 0;
  while (sent < text.size()) {
    const std::int64_t n = Write(text.data() + sent, static_cast<std::int64_t>(text.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- non-blocking primitives and waits ----

TNonBlockingResult TSocket::ReadNonBlocking(void *Buffer, std::int64_t Size, std::int64_t &Actually) {
  // Cleared before the first return, so no caller sees an old count beside an error or a retry.
  Actually = 0;
  if (SocketTerminatedByUser()) return nbrError;
  int err = 0;
  const std::int64_t n = RecvNonBlocking(SocketHandle, Buffer, static_cast<std::size_t>(Size), err);
  // Zero bytes count as success at this level; BlockingRead takes them as the end of the stream.
  if (n >= 0) {
    Actually = RecvActually = n;
    return nbrOK;
  }
  if (err == EAGAIN) {
    // WaitFor watches only for what the flags do not already claim. Were this left set, it would
    // not look for new data.
    fCanRead = false;
    return nbrShouldRetryLater;
  }
  FLastError = err;
  return nbrError;
}

TNonBlockingResult TSocket::WriteNonBlocking(const void *Data, std::int64_t Size, std::int64_t &Actually) {
  Actually = 0;
  if (SocketTerminatedByUser()) return nbrError;
  int err = 0;
  const std::int64_t n = SendNonBlocking(SocketHandle, Data, static_cast<std::size_t>(Size), err);
  if (n >= 0) {
    Actually = SendActually = n;
    return nbrOK;
  }
  if (err == EAGAIN) {
    // Cleared for the same reason as in reading: the next wait then watches for room to send.
    fCanWrite = false;
    return nbrShouldRetryLater;
  }
  FLastError = err;
  return nbrError;
}

TSocketWaitEvents TSocket::CurrentFlags() const {
  TSocketWaitEvents f = 0;
  if (fCanWrite) f |= SweSet(sweWrite);
  if (fCanRead) f |= SweSet(sweRead);
  if (fClosed) f |= SweSet(sweClose);
  if (SocketTerminatedByUser()) f |= SweSet(sweTerminated);
  return f;
}

TSocketWaitEvents TSocket::WaitFor(std::uint32_t ATimeout) {
  if (SocketTerminatedByUser()) return CurrentFlags();
  // The socket's readiness is kept in the flags until a call finds it gone,
  // so only what is not known already is waited for.
  const TSocketPollResult r =
      WaitSocket(SocketHandle, !fCanRead, !fCanWrite, &ExitFromBlockingCallEvent, PollTimeout(ATimeout), fWakeEvent);
  // The remembered flags come along with the time-out, so a caller may see sweRead and sweTimeout
  // together and must choose which to test first.
  if (r.TimedOut) return CurrentFlags() | SweSet(sweTimeout);
  const bool any = r.Readable || r.Writable || r.Closed || r.Aborted || r.Woken;
  // Neither an event nor a time-out was reported. The first such result stores its error; a later
  // one that finds an error stored marks the socket closed, which ends the wait loops of the
  // blocking calls.
  if (!any) {
    if (FLastError != 0)
      fClosed = true;
    else
      FLastError = r.Error;
    return CurrentFlags();
  }
  if (r.Writable) fCanWrite = true;
  if (r.Readable) fCanRead = true;
  if (r.Closed) {
    fClosed = true;
    // A close without an error code keeps the error already stored.
    if (r.Error != 0) FLastError = r.Error;
  }
  TSocketWaitEvents f = CurrentFlags();
  // These two are reported for this call alone, whereas readiness and the close stay in the
  // members.
  if (r.Aborted) f |= SweSet(sweExitFromBlockingCall);
  if (r.Woken) f |= SweSet(sweWoken);
  return f;
}

// The blocking calls go through the virtual non-blocking primitives and wait,
// so that a derived socket's records are read and written the same way;
// during the proxy dialogue they use this class's own primitives.
std::int64_t TSocket::WriteBlocking(const void *Data, std::int64_t Len) {
  return BlockingWrite(Data, Len, FSocketState.load() == ssProxyNegotiating);
}
std::int64_t TSocket::ReadBlocking(void *Buffer, std::int64_t Len) {
  return BlockingRead(Buffer, Len, FSocketState.load() == ssProxyNegotiating);
}
std::int64_t TSocket::PlainWriteBlocking(const void *Data, std::int64_t Len) { return BlockingWrite(Data, Len, true); }
std::int64_t TSocket::PlainReadBlocking(void *Buffer, std::int64_t Len) { return BlockingRead(Buffer, Len, true); }

// Returns after the first successful send, which may cover just part of Len, so SendAll and
// WriteStr loop over it. An error, a time-out, a close and a termination all give 0.
std::int64_t TSocket::BlockingWrite(const void *Data, std::int64_t Len, bool Plain) {
  if (SocketTerminatedByUser()) return 0;
  if (Len <= 0) return Len;
  for (;;) {
    std::int64_t n = 0;
    // The qualified name bypasses virtual dispatch, which keeps proxy traffic out of a derived
    // socket's own primitives.
    switch (Plain ? TSocket::WriteNonBlocking(Data, Len, n) : WriteNonBlocking(Data, Len, n)) {
      case nbrError: return 0;
      case nbrOK: return n;
      case nbrShouldRetryLater:
        for (;;) {
          const TSocketWaitEvents e = Plain ? TSocket::WaitFor(Timeout) : WaitFor(Timeout);
          if (SweHas(e, sweTerminated) || SweHas(e, sweTimeout) || SweHas(e, sweClose)) return 0;
          // This leaves only the waiting loop, after which the send is tried again. A wake-up
          // without sweWrite waits once more, with the full Timeout.
          if (SweHas(e, sweWrite)) break;
        }
        break;
      default: throw Exception(u"TNonOverlappedSocket.WriteBlocking unknown nbr");
    }
  }
}

// Collects what is available and waits only while it has nothing. For example, with Len 100 and 60
// bytes present it returns 60 as soon as the next call would block; a caller that needs all 100
// has to loop, as RecvExactly does.
std::int64_t TSocket::BlockingRead(void *Buffer, std::int64_t Len, bool Plain) {
  if (SocketTerminatedByUser()) return 0;
  if (Len <= 0) return Len;
  auto *p = static_cast<char *>(Buffer);
  std::int64_t got = 0;
  for (;;) {
    std::int64_t n = 0;
    switch (Plain ? TSocket::ReadNonBlocking(p + got, Len - got, n) : ReadNonBlocking(p + got, Len - got, n)) {
      // Bytes already collected are delivered even though an error followed them.
      case nbrError: return got;
      case nbrOK:
        if (n <= 0) return got;
        got += n;
        if (got >= Len) return got;
        break;
      case nbrShouldRetryLater:
        if (got > 0) return got;
        for (;;) {
          const TSocketWaitEvents e = Plain ? TSocket::WaitFor(Timeout) : WaitFor(Timeout);
          // Data already there is read before a close or a termination is seen.
          if (SweHas(e, sweRead)) break;
          // A time-out is a failure, not an end of the stream.
          if (SweHas(e, sweTimeout) && FLastError == 0) FLastError = ETIMEDOUT;
          if (SweHas(e, sweTerminated) || SweHas(e, sweTimeout) || SweHas(e, sweClose)) return 0;
        }
        break;
      default: throw Exception(u"TNonOverlappedSocket.ReadBlocking unknown nbr");
    }
  }
}

// ---- connecting ----

bool TSocket::ConnectOrListenPuny(const std::string &AAddr, std::uint16_t APort, bool AListen) {
  WaitForConnectSlot();
  // The wait for a slot can last seconds, so a termination during it is noticed before the state
  // is changed.
  if (SocketTerminatedByUser()) return false;
  FSocketState = ssConnectingNetworkLayer;
  fPeerPort = APort;
  const std::string addr = TrimSpaces(AAddr);
  const auto &ws = WorkplaceSettings();
  // Listening, local destinations and a blank proxy host go direct, whatever the proxy version.
  const bool proxy = !AListen && ws.SOCKSProxyEnabled && !TrimSpaces(Utf16ToUtf8(ws.SOCKSProxyHost)).empty() &&
                     !IsLocalHost(addr);
  bool ok;
  if (!proxy)
    ok = ConnectNetworkLayer(addr, APort, AListen);
  else if (ws.SOCKSProxyVersion == 4)
    ok = Socks4Connect(addr, APort);
  else
    ok = Socks5Connect(addr, APort);
  if (!ok || SocketTerminatedByUser()) return false;
  // The state leaves ssProxyNegotiating before the session layer starts, so blocking calls made
  // there go through the virtual primitives again.
  FSocketState = ssConnectedSessionLayer;
  ConnectedSessionLayer();
  return true;
}

bool TSocket::ConnectNetworkLayer(const std::string &Address, std::uint16_t Port, bool Listen) {
  if (Address.empty()) {
    FLastError = EADDRNOTAVAIL;
    return false;
  }
  TNameResolver &R = NameResolver();
  // Another round follows only when a back-end has just been marked unavailable. The choice then
  // moves on from the Ex lookup to the plain one, and finally to HostByNameConnect.
  for (;;) {
    bool retry = false;
    bool ok;
    if (!R.GetAddrInfoExUnavailable())
      ok = AddrListConnect(true, Address, Port, Listen, retry);
    else if (!R.GetAddrInfoUnavailable())
      ok = AddrListConnect(false, Address, Port, Listen, retry);
    else
      ok = HostByNameConnect(Address, Port);
    if (ok) return ConnectedNetworkLayer();
    if (!retry) return false;
  }
}

bool TSocket::ConnectedNetworkLayer() {
  // A fresh connection can take data; nothing has arrived yet.
  fCanWrite = true;
  fCanRead = false;
  // A flag left from an earlier connection would make the first wait on this one report a close.
  fClosed = false;
  return true;
}

// On success the descriptor stays open in SocketHandle. On failure it is closed and SocketHandle
// is -1 again, ready for the next address; StopWalk tells the caller not to try one.
bool TSocket::TryAddress(const void *Addr, unsigned AddrLen, int Family, int Index, bool Multiple, bool Listen,
                         bool &StopWalk) {
  StopWalk = false;
  const int fd = CreateNonBlockingSocket(Family, SocketType(), SocketProtocol());
  // StopWalk stays false here, so a system without IPv6, for example, goes on to the IPv4 entries.
  if (fd < 0) return false;
  SocketHandle = fd;
  AddressFamily = Family;
  TConnectEventArgs args;
  args.CurrentAddress =
      NameResolver().GetHostNameByAddr(static_cast<const sockaddr *>(Addr), static_cast<socklen_t>(AddrLen), true);
  args.Index = Index;
  args.Multiple = Multiple;
  if (FOnConnectTryEvent && !FOnConnectTryEvent(*this, args)) {
    CloseSocketHandle(SocketHandle);
    SocketHandle = -1;
    StopWalk = true;
    return false;
  }
  // Drops the error of the address tried before, which would otherwise outlive a success on this
  // one.
  FLastError = 0;
  if (Listen) {
    const int err = BindAndListen(fd, static_cast<const sockaddr *>(Addr), static_cast<socklen_t>(AddrLen), 5);
    // Once a descriptor exists, listening settles on this address: the walk ends whether or not
    // the bind succeeds.
    StopWalk = true;
    if (err == 0) return true;
    FLastError = err;
    CloseSocketHandle(SocketHandle);
    SocketHandle = -1;
    return false;
  }
  int err = 0;
  const TConnectWaitResult r = ConnectWithTimeout(fd, static_cast<const sockaddr *>(Addr),
                                                  static_cast<socklen_t>(AddrLen), PollTimeout(Timeout),
                                                  &ExitFromBlockingCallEvent, err);
  if (r == TConnectWaitResult::Connected) return true;
  if (err != 0) FLastError = err;
  CloseSocketHandle(SocketHandle);
  SocketHandle = -1;
  // The handler can end the walk by answering false, and it runs after the failed descriptor has
  // been closed.
  if (FOnConnectFailEvent && !FOnConnectFailEvent(*this, args)) StopWalk = true;
  // A terminated socket tries nothing more.
  if (SocketTerminatedByUser()) StopWalk = true;
  return false;
}

bool TSocket::AddrListConnect(bool Ex, const std::string &Address, std::uint16_t Port, bool Listen, bool &Retry) {
  Retry = false;
  TNameResolver &R = NameResolver();
  TAddrInfoList list;
  int status = 0;
  const std::string service = std::to_string(Port);
  const bool resolved =
      Ex ? R.GetAddrInfoExAsync(Address, service, SocketType(), &ExitFromBlockingCallEvent, status, list,
                                SocketProtocol())
         : R.GetAddrInfoAsync(Address, service, SocketType(), &ExitFromBlockingCallEvent, status, list,
                              SocketProtocol());
  if (!resolved) {
    // An abandoned lookup has left status as it was, so it must not be stored as an error.
    if (SocketTerminatedByUser()) return false;
    // This is an EAI_ code, not an errno value like the errors from connecting.
    FLastError = status;
    // A back-end that could not run at all is not asked again: the next one is.
    if (status == EAI_SYSTEM && R.MarkUnavailable(Ex)) Retry = true;
    return false;
  }
  const bool multiple = list.size() > 1;
  int index = 0;
  for (const auto &e : list) {
    // Skipped entries are counted too, so the index passed to the events is the position in the
    // resolver's list: if entry 0 is filtered out, the first attempt has index 1.
    const int i = index++;
    if (e.SockType != SocketType() || e.Protocol != SocketProtocol()) continue;
    bool stop = false;
    if (TryAddress(&e.Addr, e.AddrLen, e.Family, i, multiple, Listen, stop)) return true;
    if (stop) return false;
  }
  return false;
}

bool TSocket::HostByNameConnect(const std::string &Address, std::uint16_t Port) {
  auto tryOne = [&](std::uint32_t A, int Index, bool Multiple, bool &Stop) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is converted to network byte order, while A is already in it and is copied
    // unchanged.
    sa.sin_port = htons(Port);
    std::memcpy(&sa.sin_addr, &A, 4);
    return TryAddress(&sa, sizeof sa, AF_INET, Index, Multiple, false, Stop);
  };
  in_addr numeric{};
  // A dotted IPv4 address is tried directly, without a lookup.
  if (inet_pton(AF_INET, Address.c_str(), &numeric) == 1) {
    bool stop = false;
    if (tryOne(numeric.s_addr, 0, false, stop)) {
      FLastError = 0;
      return true;
    }
    return false;
  }
  const std::vector<std::uint32_t> hosts = NameResolver().GetHostByNameAsync(Address, &ExitFromBlockingCallEvent);
  // Tested before the empty list, because a terminated lookup gives one too and would pass for an
  // unknown host.
  if (SocketTerminatedByUser()) return false;
  if (hosts.empty()) {
    FLastError = EADDRNOTAVAIL;
    return false;
  }
  const bool multiple = hosts.size() > 1;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    bool stop = false;
    if (tryOne(hosts[i], static_cast<int>(i), multiple, stop)) {
      FLastError = 0;
      return true;
    }
    if (stop) break;
  }
  return false;
}

// ---- the proxy dialogues (never encrypted: the plain primitives) ----

bool TSocket::SendAll(const std::string &Data) {
  std::size_t sent = 0;
  while (sent < Data.size()) {
    const std::int64_t n = PlainWriteBlocking(Data.data() + sent, static_cast<std::int64_t>(Data.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A reply may arrive in pieces, so reading goes on until Len bytes are there; a close or time-out
// midway fails. It never asks for more than Len, which leaves bytes after the proxy's reply for
// the session.
bool TSocket::RecvExactly(void *Buffer, std::int64_t Len) {
  auto *p = static_cast<char *>(Buffer);
  std::int64_t got = 0;
  while (got < Len) {
    const std::int64_t n = PlainReadBlocking(p + got, Len - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

// An empty name passes, so callers test for that separately. Blanks, line ends and other control
// characters do not.
bool IsGreetingName(const std::string &Name) {
  for (unsigned char c : Name)
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']')) return false;
  return true;
}

// Answers the method chosen, 0 for none or 2 for user name and password, and -1 for a failed read,
// a wrong version or another method.
int ReadSocks5MethodReply(const TSocksRecv &Recv) {
  unsigned char reply[2];
  if (!Recv(reply, 2) || reply[0] != 0x05) return -1;
  return reply[1] == 0x00 || reply[1] == 0x02 ? reply[1] : -1;
}

bool ReadSocks5LogonReply(const TSocksRecv &Recv) {
  unsigned char reply[2];
  return Recv(reply, 2) && reply[0] == 0x01 && reply[1] == 0x00;
}

// BoundName is filled only after the whole reply has been read. True with an empty BoundName is
// possible: the proxy accepted but gave no usable name.
bool ReadSocks5ConnectReply(const TSocksRecv &Recv, std::string &BoundName) {
  BoundName.clear();
  unsigned char reply[4];
  if (!Recv(reply, 4) || reply[1] != 0x00) return false;
  std::string bound;
  switch (reply[3]) {
    case 0x01: {
      unsigned char a[4];
      if (!Recv(a, 4)) return false;
      bound = "[" + std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
              std::to_string(a[3]) + "]";
      break;
    }
    case 0x03: {
      unsigned char len = 0;
      if (!Recv(&len, 1)) return false;
      std::string name(len, '\0');
      if (len > 0 && !Recv(name.data(), len)) return false;
      // The proxy's bytes go into the greeting only when they are a name.
      if (IsGreetingName(name)) bound = name;
      break;
    }
    case 0x04: {
      unsigned char a[16];
      // The IPv6 address is not used, but it has to be read so that the port is found behind it.
      if (!Recv(a, 16)) return false;
      break;
    }
    default: break;
  }
  unsigned char port[2];
  // The port is read and dropped; left unread, its two bytes would appear as the first data of the
  // session.
  if (!Recv(port, 2)) return false;
  BoundName = bound;
  return true;
}

bool ReadSocks4Reply(const TSocksRecv &Recv) {
  unsigned char reply[8];
  // All 8 bytes are consumed, although only the second, where 0x5A means granted, decides.
  return Recv(reply, 8) && reply[1] == 0x5A;
}

bool TSocket::Socks5Connect(const std::string &D, std::uint16_t P) {
  const auto &ws = WorkplaceSettings();
  // The length has to fit the request's single length byte, and it is checked before the proxy is
  // contacted.
  if (D.size() >= 255) {
    FLastError = EADDRNOTAVAIL;
    return false;
  }
  if (!ConnectNetworkLayer(TrimSpaces(Utf16ToUtf8(ws.SOCKSProxyHost)), static_cast<std::uint16_t>(ws.SOCKSProxyPort),
                           false))
    return false;
  FSocketState = ssProxyNegotiating;
  const bool auth = ws.SOCKSProxyAuthentication;
  // Built from single characters, so a zero byte counts as content: three bytes for the version,
  // the number of methods and the one method offered.
  if (!SendAll(std::string{'\x05', '\x01', auth ? '\x02' : '\x00'})) return false;
  const TSocksRecv recv = [this](void *Buffer, std::size_t Len) {
    return RecvExactly(Buffer, static_cast<std::int64_t>(Len));
  };
  const int method = ReadSocks5MethodReply(recv);
  if (method == 0x02) {
    const std::string user = Utf16ToUtf8(ws.SOCKSProxyUsername);
    const std::string pass = Utf16ToUtf8(ws.SOCKSProxyPassword);
    // One length byte carries each field: a longer one is refused, not cut.
    if (user.size() > 255 || pass.size() > 255) {
      SocketLog("SOCKS5 proxy logon refused: the user name or password is longer than 255 bytes in UTF-8");
      FLastError = EADDRNOTAVAIL;
      return false;
    }
    std::string req;
    // User "ab" with password "xyz" gives 01 02 a b 03 x y z: a version byte, then each field
    // behind its length.
    req += '\x01';
    req += static_cast<char>(user.size());
    req += user;
    req += static_cast<char>(pass.size());
    req += pass;
    if (!SendAll(req)) return false;
    if (!ReadSocks5LogonReply(recv)) return false;
  } else if (method != 0x00) {
    return false;
  }
  // Address type 3 sends the destination as a name, so the proxy resolves it. The port follows
  // high byte first: 587 goes out as 02 4B.
  std::string req{'\x05', '\x01', '\x00', '\x03'};
  req += static_cast<char>(D.size());
  req += D;
  req += static_cast<char>(P >> 8);
  req += static_cast<char>(P & 0xFF);
  if (!SendAll(req)) return false;
  std::string bound;
  if (!ReadSocks5ConnectReply(recv, bound)) return false;
  if (!bound.empty()) CachedSockName = bound;
  // The peer is recorded as the destination asked for, not as the proxy that the descriptor is
  // connected to.
  CachedPeerName = D;
  return true;
}

bool TSocket::Socks4Connect(const std::string &D, std::uint16_t P) {
  const auto &ws = WorkplaceSettings();
  if (!ConnectNetworkLayer(TrimSpaces(Utf16ToUtf8(ws.SOCKSProxyHost)), static_cast<std::uint16_t>(ws.SOCKSProxyPort),
                           false))
    return false;
  FSocketState = ssProxyNegotiating;
  // This request carries an IPv4 address and no name, so unlike in Socks5Connect the destination
  // is resolved on this side.
  std::uint32_t a = 0;
  in_addr numeric{};
  if (inet_pton(AF_INET, D.c_str(), &numeric) == 1) {
    a = numeric.s_addr;
  } else {
    const auto hosts = NameResolver().GetHostByNameAsync(D, &ExitFromBlockingCallEvent);
    if (hosts.empty()) {
      if (!SocketTerminatedByUser())
        SocketLog("SOCKS4 proxy: the destination " + D + " has no IPv4 address");
      FLastError = EADDRNOTAVAIL;
      return false;
    }
    // Only the first address is tried; the others are not used if the proxy refuses it.
    a = hosts.front();
  }
  std::string req{'\x04', '\x01', static_cast<char>(P >> 8), static_cast<char>(P & 0xFF)};
  req.append(reinterpret_cast<const char *>(&a), 4);
  // Ends the user name field, which is sent empty. The address before it is already in network
  // byte order.
  req += '\0';
  if (!SendAll(req)) return false;
  if (!ReadSocks4Reply([this](void *Buffer, std::size_t Len) {
        return RecvExactly(Buffer, static_cast<std::int64_t>(Len));
      })) {
    FLastError = EADDRNOTAVAIL;
    return false;
  }
  CachedPeerName = D;
  return true;
}

// ---- names and hand-over ----

std::string TSocket::SockName() {
  if (!CachedSockName.empty()) return CachedSockName;
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (SocketHandle < 0 || !LocalSocketAddress(SocketHandle, ss, len)) return "[127.0.0.1]";
  const auto *sa = reinterpret_cast<const sockaddr *>(&ss);
  TNameResolver &R = NameResolver();
  std::string name = R.GetHostNameByAddr(sa, len, false);
  const std::string numeric = R.GetHostNameByAddr(sa, len, true);
  auto all = [&](auto pred) {
    for (unsigned char c : name)
      if (!pred(c)) return false;
    return true;
  };
  if (!name.empty() && all([](unsigned char c) { return std::isdigit(c) || c == '.' || c == ':'; }))
    name = "[" + name + "]";
  // A host name with a character outside the permitted set, such as the underscore in "my_host",
  // gives way to the numeric address.
  if (!IsGreetingName(name)) name = "[" + numeric + "]";
  if (name.empty()) name = numeric.empty() ? "[127.0.0.1]" : "[" + numeric + "]";
  CachedSockName = name.substr(0, 255);
  return CachedSockName;
}

// Takes over Other's connection with its position, errors, flags and names. Other loses the
// handle, so destroying it does not close the connection.
void TSocket::SetUnderlyingSocket(TSocket *Other) {
  if (!Other) return;
  VPos64 = Other->VPos64;
  Timeout = Other->Timeout;
  FLastError = Other->FLastError;
  FSocketState = Other->FSocketState.load();
  AddressFamily = Other->AddressFamily;
  CachedSockName = Other->CachedSockName;
  CachedPeerName = Other->CachedPeerName;
  fCanRead = Other->fCanRead;
  fCanWrite = Other->fCanWrite;
  fClosed = Other->fClosed;
  fPeerPort = Other->fPeerPort;
  std::lock_guard<std::mutex> g(SocketListLock());
  // A different descriptor still held here is closed first, as it would leak once overwritten.
  if (SocketHandle >= 0 && SocketHandle != Other->SocketHandle) CloseSocketHandle(SocketHandle);
  SocketHandle = Other->SocketHandle;
  Other->SocketHandle = -1;
  // The terminate event moves along with the connection, while fWakeEvent is copied and stays set
  // in Other as well.
  ExitFromBlockingCallEvent = std::move(Other->ExitFromBlockingCallEvent);
  fWakeEvent = Other->fWakeEvent;
}
