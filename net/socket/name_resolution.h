#pragma once
// Forward and reverse name lookups for the sockets. A forward lookup runs
// apart from the calling thread (a thread of its own, or glibc's asynchronous
// getaddrinfo_a), so that a socket whose terminate event is set stops waiting
// at once; a lookup given up on runs to its end and is freed by a later one.
// The sockets reach the resolver through NameResolver(), which tests replace.

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket_io.h"

// One entry of a resolved address list.
struct TAddrInfoEntry {
  int Family = 0;
  int SockType = 0;
  int Protocol = 0;
  sockaddr_storage Addr{};
  socklen_t AddrLen = 0;
};
using TAddrInfoList = std::vector<TAddrInfoEntry>;

// An entry for an IPv4 or IPv6 numeric address and a port (tests and fakes).
TAddrInfoEntry MakeAddrInfoEntry(const std::string &NumericAddress, std::uint16_t Port, int SockType = SOCK_STREAM,
                                 int Protocol = 6);

// The resolver the sockets use.
class TNameResolver {
public:
  virtual ~TNameResolver() = default;
  // The IPv4 addresses of Host (network byte order); empty when none or abandoned.
  virtual std::vector<std::uint32_t> GetHostByNameAsync(const std::string &Host, const TTerminateEvent *Abort) = 0;
  // True when the lookup finished and succeeded; Result then holds the list.
  // A failed lookup leaves its error code in Status; an abandoned one leaves
  // Status and Result as they were.
  virtual bool GetAddrInfoAsync(const std::string &Host, const std::string &Port, int SockType,
                                const TTerminateEvent *Abort, int &Status, TAddrInfoList &Result, int Protocol) = 0;
  virtual bool GetAddrInfoExAsync(const std::string &Host, const std::string &Port, int SockType,
                                  const TTerminateEvent *Abort, int &Status, TAddrInfoList &Result, int Protocol) = 0;
  // The host name of an address, or its numeric text when NumericOnly; empty when nothing is known.
  virtual std::string GetHostNameByAddr(const sockaddr *Addr, socklen_t Len, bool NumericOnly) = 0;
  // Whether the back-ends may be used (a start-up switch turns them off).
  virtual bool GetAddrInfoUnavailable() = 0;
  virtual bool GetAddrInfoExUnavailable() = 0;
  // Called when a back-end failed and should not be tried again; answers
  // whether this call marked it (it was usable until now).
  virtual bool MarkUnavailable(bool Ex) = 0;
};

// The blocking system calls that the system resolver runs; tests put in their own.
struct TResolverBackEnds {
  // getaddrinfo: 0 or an EAI_ code.
  std::function<int(const std::string &Host, const std::string &Port, int SockType, int Protocol,
                    TAddrInfoList &Out)>
      GetAddrInfo;
  // gethostbyname_r: the IPv4 addresses.
  std::function<std::vector<std::uint32_t>(const std::string &Host)> GetHostByName;
  // getnameinfo with the given flags: 0 and Host, or an EAI_ code.
  std::function<int(const sockaddr *Addr, socklen_t Len, int Flags, std::string &Host)> GetNameInfo;
  // A PTR query through the DNS client: 0 and the answer's first PTR name
  // (empty when the answer held none), or a non-zero error.
  std::function<int(const std::string &Name, std::string &Ptr)> QueryPtr;
  // gethostbyaddr_r for a 4-byte address: the name, empty on failure.
  std::function<std::string(std::uint32_t Address)> GetHostByAddr;
  // Whether the DNS client may be asked.
  bool DnsClientAvailable = true;
};
TResolverBackEnds SystemResolverBackEnds();

// The resolver over the system's calls.
class TSystemNameResolver : public TNameResolver {
public:
  explicit TSystemNameResolver(TResolverBackEnds BackEnds = SystemResolverBackEnds());
  ~TSystemNameResolver() override;

  std::vector<std::uint32_t> GetHostByNameAsync(const std::string &Host, const TTerminateEvent *Abort) override;
  bool GetAddrInfoAsync(const std::string &Host, const std::string &Port, int SockType, const TTerminateEvent *Abort,
                        int &Status, TAddrInfoList &Result, int Protocol) override;
  bool GetAddrInfoExAsync(const std::string &Host, const std::string &Port, int SockType,
                          const TTerminateEvent *Abort, int &Status, TAddrInfoList &Result, int Protocol) override;
  std::string GetHostNameByAddr(const sockaddr *Addr, socklen_t Len, bool NumericOnly) override;
  bool GetAddrInfoUnavailable() override;
  bool GetAddrInfoExUnavailable() override;
  bool MarkUnavailable(bool Ex) override;

  // Lookups given up on that have not been freed yet.
  std::size_t AbandonedLookupCount();

  struct TState;

private:
  std::string IPv4Name(const sockaddr *Addr, socklen_t Len, bool NumericOnly);
  TState *fState;
};

TNameResolver &NameResolver();
// Puts R in the system resolver's place (tests); null puts the system's back.
void SetNameResolver(TNameResolver *R);
