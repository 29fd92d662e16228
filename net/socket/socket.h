#pragma once
// TSocket: the one TCP endpoint of the program. Every protocol session owns
// one; the TLS socket derives from it and puts its records on the virtual
// read and write seams. It is a stream over a non-blocking socket, with a
// time-out on every wait, a terminate event that any thread may set to end a
// blocked call at once, a process-wide limit on new connections per second,
// three name-resolution back-ends and a SOCKS4 or SOCKS5 proxy client.
//
// Failures are results: connects answer false and reads and writes 0, with
// an errno value in LastError (EADDRNOTAVAIL when no usable address was
// found and for proxy refusals, ETIMEDOUT for a connect time-out; a negative
// EAI_ code when the name could not be resolved). Host names arrive in their
// ASCII form (EncodeIDNAddress), hence "Puny".

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/streams.h"
#include "platform/socket_io.h"

enum TSocketState {
  ssUnknown,
  ssCreated,
  ssConnectingNetworkLayer,
  ssProxyNegotiating,
  ssConnectedSessionLayer,
  ssTerminatedByUser,
  ssClosed,
};

enum TSocketWaitEvent { sweRead, sweWrite, sweClose, sweTerminated, sweTimeout, sweExitFromBlockingCall, sweWoken };
using TSocketWaitEvents = std::uint8_t;
constexpr TSocketWaitEvents SweSet(TSocketWaitEvent E) { return static_cast<TSocketWaitEvents>(1u << E); }
constexpr bool SweHas(TSocketWaitEvents S, TSocketWaitEvent E) { return (S & SweSet(E)) != 0; }

enum TNonBlockingResult { nbrError, nbrOK, nbrShouldRetryLater };

// What the connect events are told about the address being tried.
struct TConnectEventArgs {
  std::string CurrentAddress;  // numeric text of the address
  int Index = 0;               // its place in the resolved list, from 0
  bool Multiple = false;       // the list has more than one entry
};

class TSocket;
// A try event answering false cancels the connect; a fail event answering
// false stops trying further addresses. An empty event counts as true.
using TOnConnectTryEvent = std::function<bool(TSocket &Sender, const TConnectEventArgs &Args)>;
using TOnConnectFailEvent = std::function<bool(TSocket &Sender, const TConnectEventArgs &Args)>;

// No limit for Timeout.
constexpr std::uint32_t kSocketInfinite = 0xFFFFFFFFu;

class TSocket : public TStream {
public:
  // Every wait of the socket ends after ATimeoutSecs seconds; 0 waits without limit.
  explicit TSocket(int ATimeoutSecs);
  ~TSocket() override;
  TSocket(const TSocket &) = delete;
  TSocket &operator=(const TSocket &) = delete;

  // The stream: Read is ReadBlocking and moves the position; Write is
  // WriteBlocking and leaves it; Seek only moves the counted position.
  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

  virtual int SocketType();      // SOCK_STREAM
  virtual int SocketProtocol();  // TCP (6)
  // Sends until something went: the bytes written, 0 on failure, termination or time-out.
  virtual std::int64_t WriteBlocking(const void *Data, std::int64_t Len);
  // Receives until Len bytes are in or nothing more comes now; 0 on failure,
  // termination, time-out or when the peer closed.
  virtual std::int64_t ReadBlocking(void *Buffer, std::int64_t Len);
  virtual TNonBlockingResult WriteNonBlocking(const void *Data, std::int64_t Size, std::int64_t &Actually);
  virtual TNonBlockingResult ReadNonBlocking(void *Buffer, std::int64_t Size, std::int64_t &Actually);
  // Connects (through the proxy when one is set and the host is not local)
  // or, with AListen, binds and listens on the resolved local address.
  virtual bool ConnectOrListenPuny(const std::string &AAddr, std::uint16_t APort, bool AListen);
  virtual bool ConnectedNetworkLayer();
  virtual void ConnectedSessionLayer() {}
  // Waits up to ATimeout ms for the socket's next event or the terminate event.
  virtual TSocketWaitEvents WaitFor(std::uint32_t ATimeout);
  // A wait of this socket also ends (with sweWoken) while AEvent is set; its
  // owner sets it from any thread and resets it. Null: no wake event.
  void SetWakeEvent(const TTerminateEvent *AEvent) { fWakeEvent = AEvent; }

  bool ConnectPuny(const std::string &AAddr, std::uint16_t APort) { return ConnectOrListenPuny(AAddr, APort, false); }
  // Sends S (with CRLF: followed by CR LF) wholly; true when every byte went.
  // Nothing to send answers false.
  bool WriteStr(const std::string &S, bool CRLF);
  // Ends every wait of the socket now and refuses further I/O. Any thread.
  void TerminateSocket();
  bool IsError() const { return FLastError != 0; }
  int LastError() const { return FLastError; }
  bool SocketTerminatedByUser() const { return FSocketState.load() == ssTerminatedByUser; }
  TSocketState SocketState() const { return FSocketState.load(); }
  // The local name of the connection ("[n.n.n.n]" when it has no usable name).
  std::string SockName();
  // Takes over Other's connection, position, state and terminate event.
  void SetUnderlyingSocket(TSocket *Other);
  // The underlying descriptor; -1 when none.
  int Handle() const { return SocketHandle; }
  std::uint32_t TimeoutMs() const { return Timeout; }
  const std::string &PeerName() const { return CachedPeerName; }
  // The port the socket was connected to; 0 before a connect.
  std::uint16_t PeerPort() const { return fPeerPort; }

  TOnConnectFailEvent FOnConnectFailEvent;
  TOnConnectTryEvent FOnConnectTryEvent;

protected:
  // The blocking calls over this class's own primitives, which the proxy
  // dialogue uses even in a derived socket that encrypts.
  std::int64_t PlainWriteBlocking(const void *Data, std::int64_t Len);
  std::int64_t PlainReadBlocking(void *Buffer, std::int64_t Len);
  bool ConnectNetworkLayer(const std::string &Address, std::uint16_t Port, bool Listen);

  std::string CachedSockName;  // at most 255 bytes
  std::string CachedPeerName;  // the destination when connected through a proxy
  std::uint32_t Timeout = kSocketInfinite;
  int SocketHandle = -1;
  std::atomic<TSocketState> FSocketState{ssUnknown};
  int AddressFamily = 0;
  std::int64_t SendActually = 0;
  std::int64_t RecvActually = 0;
  bool fCanRead = false;
  bool fCanWrite = false;
  bool fClosed = false;
  std::uint16_t fPeerPort = 0;
  int FLastError = 0;
  std::int64_t VPos64 = 0;
  TTerminateEvent ExitFromBlockingCallEvent;
  const TTerminateEvent *fWakeEvent = nullptr;

private:
  std::int64_t BlockingWrite(const void *Data, std::int64_t Len, bool Plain);
  std::int64_t BlockingRead(void *Buffer, std::int64_t Len, bool Plain);
  bool AddrListConnect(bool Ex, const std::string &Address, std::uint16_t Port, bool Listen, bool &Retry);
  bool HostByNameConnect(const std::string &Address, std::uint16_t Port);
  bool TryAddress(const void *Addr, unsigned AddrLen, int Family, int Index, bool Multiple, bool Listen,
                  bool &StopWalk);
  bool Socks5Connect(const std::string &D, std::uint16_t P);
  bool Socks4Connect(const std::string &D, std::uint16_t P);
  bool SendAll(const std::string &Data);
  bool RecvExactly(void *Buffer, std::int64_t Len);
  TSocketWaitEvents CurrentFlags() const;
};

// The replies of a SOCKS proxy, read through Recv, which reads exactly the
// bytes asked for or fails.
using TSocksRecv = std::function<bool(void *Buffer, std::size_t Len)>;
// The method a SOCKS5 proxy chose: 0 (no logon) or 2 (user name and
// password); -1 for any other answer.
int ReadSocks5MethodReply(const TSocksRecv &Recv);
// Whether the proxy accepted the user name and password.
bool ReadSocks5LogonReply(const TSocksRecv &Recv);
// Whether the proxy made the connection. BoundName: the address it bound as
// the name the client greets with ("[a.b.c.d]", or the host name the proxy
// gave when it is one a greeting can carry), empty otherwise.
bool ReadSocks5ConnectReply(const TSocksRecv &Recv, std::string &BoundName);
// Whether a SOCKS4 proxy granted the connection.
bool ReadSocks4Reply(const TSocksRecv &Recv);
// Whether Name may stand in a greeting as this machine's name: letters,
// digits, '-', '.', ':', '[' and ']' only.
bool IsGreetingName(const std::string &Name);

// Ends every wait of every live socket (at program exit).
void TerminateAllSockets();

// The clock and sleep of the connection-rate limit (tests put in their own).
struct TSocketClock {
  std::function<std::int64_t()> NowUtcMs;
  std::function<void(int Ms)> Sleep;
};
TSocketClock &SocketClock();
// Forgets the connects counted in the current second (tests).
void ResetConnectionRateForTest();
