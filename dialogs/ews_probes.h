#pragma once
// The Exchange Web Services search of the new-account wizard and of the
// account dialog's "Test now!": the endpoints tried for an address, and the
// connection that tells whether one answers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Port codes of an EWS probe: the endpoint made of the host over http or
// https, or the host text taken as a complete endpoint.
enum TEwsPortCode : int { epHttp = 80, epHttps = 443, epEndpoint = 80443 };

struct TEwsProbe {
  int PortCode = epHttps;
  std::u16string Host;  // empty: the endpoint is left to discovery
  std::u16string User;
  int Priority = 0;
};

// The endpoint a probe connects to: "http://" or "https://" + Host +
// "/ews/exchange.asmx", Host itself for epEndpoint, empty without a host.
std::u16string EwsEndpointFor(int PortCode, const std::u16string &Host);

// The probes of an EWS search. UserId empty: the address is the user. A
// given Endpoint is probed as it is (priority 201, and 203 with the address
// as user when that differs from the user id); otherwise discovery (202, 203)
// and "mail." + domain (priority 0) and the domain itself (200) over http
// (P) and https (P + 1), and https with the address (P + 3) when it differs.
std::vector<TEwsProbe> EwsProbesFor(const std::u16string &Address, const std::u16string &UserId,
                                    const std::u16string &Endpoint);

// One EWS connection. Until the Exchange connector lands, the program's own
// stand-in tries the endpoint over HTTP: over https it logs in with the
// user's password, over http it sends no credentials and only tells whether
// the host answers.
class TEwsFacade {
public:
  virtual ~TEwsFacade() = default;
  // Runs on a probe's thread; true when the endpoint answered.
  virtual bool Connect(const std::u16string &Endpoint, int CertCheckFlags, const std::u16string &Password,
                       const std::u16string &User, int TimeoutSecs) = 0;
  // Any thread: ends a connection still trying.
  virtual void Stop() = 0;
  // Before Connect: the account's clear-text choice (without it the password
  // never goes to a plain http:// endpoint).
  virtual void AllowClearTextLogon(bool) {}
  // After a Connect that failed: why, when known.
  virtual std::u16string Error() const { return {}; }
  // After Connect: the endpoint that answered, the user's display name and
  // the discovery report (empty when unknown).
  virtual std::u16string Endpoint() const = 0;
  virtual std::u16string DisplayName() const { return {}; }
  virtual std::u16string DiscoverReport() const { return {}; }
};

// Makes the facade of each probe; the HTTP stand-in unless a test or the
// Exchange connector sets it.
std::function<std::unique_ptr<TEwsFacade>()> &EwsFacadeFactory();
