/*
 * Checks the list of Exchange probes as text, then runs probes through TServerSearch against a
 * local HTTP peer. RunProbes starts them, dispatches messages until none is pending and returns
 * the results; the tests then compare these with the peer's log of what really arrived. The log
 * shows whether a password was sent, which the results alone cannot tell. A failed probe still
 * reports, with an empty Server.
 */
#include "dialogs/ews_probes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dialogs/server_probes.h"
#include "net/http/http_test_support.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// The probes as "host port user priority;" ("-" for discovery, "full" for a whole endpoint).
std::u16string Probes(const std::vector<TEwsProbe> &List) {
  std::u16string out;
  for (const TEwsProbe &p : List) {
    const char16_t *port = p.PortCode == epHttp ? u"80" : p.PortCode == epHttps ? u"443" : u"full";
    out += (p.Host.empty() ? u"-" : p.Host) + u" " + port + u" " + p.User + u" " +
           Utf8ToUtf16(std::to_string(p.Priority)) + u";";
  }
  return out;
}

// The list is joined into one string, so the order of the probes is checked along with their
// content. The spaces around the first endpoint must be trimmed, and the 203 and 3 entries appear
// only where user id and address differ.
TEST(EwsProbes, WhatIsProbed) {
  struct TCase {
    const char16_t *Address, *UserId, *Endpoint, *Want;
  } cases[] = {
      // A full endpoint is probed as it is.
      {u"a@ex.test", u"", u" https://srv.test/EWS/x.asmx ", u"https://srv.test/EWS/x.asmx full a@ex.test 201;"},
      {u"a@ex.test", u"dom\\a", u"https://srv.test/e", u"https://srv.test/e full dom\\a 201;https://srv.test/e full a@ex.test 203;"},
      // Discovery first, then mail.D and D over http and https.
      {u"a@ex.test", u"", u"",
       u"- 443 a@ex.test 202;mail.ex.test 80 a@ex.test 0;mail.ex.test 443 a@ex.test 1;"
       u"ex.test 80 a@ex.test 200;ex.test 443 a@ex.test 201;"},
      // A user id of another domain gives the domain; the address also tries https.
      {u"a@ex.test", u"b@corp.test", u"",
       u"- 443 b@corp.test 202;- 443 a@ex.test 203;mail.corp.test 80 b@corp.test 0;mail.corp.test 443 b@corp.test 1;"
       u"mail.corp.test 443 a@ex.test 3;corp.test 80 b@corp.test 200;corp.test 443 b@corp.test 201;corp.test 443 a@ex.test 203;"},
      {u"", u"", u"", u""},
  };
  for (const TCase &c : cases) EXPECT_EQ(Probes(EwsProbesFor(c.Address, c.UserId, c.Endpoint)), c.Want);
}

TEST(EwsProbes, Endpoints) {
  EXPECT_EQ(EwsEndpointFor(epHttp, u"mail.ex.test"), u"http://mail.ex.test/ews/exchange.asmx");
  EXPECT_EQ(EwsEndpointFor(epHttps, u"ex.test"), u"https://ex.test/ews/exchange.asmx");
  EXPECT_EQ(EwsEndpointFor(epEndpoint, u"https://x.test/e"), u"https://x.test/e");
  EXPECT_EQ(EwsEndpointFor(epHttps, u""), u"");
}

// Runs probes against the HTTP peer and answers their results in order of arrival.
std::vector<TTestServerResult> RunProbes(const std::vector<TEwsProbe> &List) {
  SetMainThread();
  // Declared before the search, so it outlives the object whose callback writes to it.
  std::vector<TTestServerResult> results;
  TServerSearch search([&](const TTestServerResult &R) { results.push_back(R); }, 5);
  for (const TEwsProbe &p : List) search.StartEws(p, u"s3cret", 1);
  // Without this check, a StartEws that started nothing would let the wait below end at once.
  EXPECT_EQ(search.EwsPending(), static_cast<int>(List.size()));
  // The limit keeps a probe that does not report from hanging the test; the callers' size checks
  // then fail instead.
  DispatchingWait([&] { return search.EwsPending() == 0; }, 20000);
  EXPECT_EQ(search.Pending(), 0);
  return results;
}

TEST(EwsProbes, HttpProbeSendsNoCredentials) {
  THttpPeer peer;
  const std::u16string host = u"127.0.0.1:" + Utf8ToUtf16(std::to_string(peer.Port));
  const auto results = RunProbes({{epHttp, host, u"a@ex.test", 0}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Protocol, ppEws);
  // Port holds the probe's port code, not the TCP port, which travels inside the host text.
  EXPECT_EQ(results[0].Port, epHttp);
  // The host answered: the endpoint is offered, though no password went out.
  EXPECT_EQ(results[0].Server, u"http://" + host + u"/ews/exchange.asmx");
  const std::string log = peer.Log();
  // Finding the request in the log first gives the next check its meaning: an empty log would also
  // hold no credentials.
  EXPECT_NE(log.find("/ews/exchange.asmx"), std::string::npos) << log;
  // The first letter is left out so that "Authorization" and "authorization" are both found.
  EXPECT_EQ(log.find("uthorization"), std::string::npos) << log;
}

// The port code is epEndpoint here, yet no log-on is sent: the scheme of the URL decides that, and
// this one is http.
TEST(EwsProbes, FullEndpointAnswersAsGiven) {
  THttpPeer peer;
  const std::u16string endpoint = u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(peer.Port)) + u"/echo";
  const auto probes = EwsProbesFor(u"a@ex.test", u"", endpoint);
  ASSERT_EQ(probes.size(), 1u);
  const auto results = RunProbes(probes);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Server, endpoint);
  EXPECT_EQ(results[0].Priority, 201);
  EXPECT_EQ(results[0].Port, epEndpoint);
  const std::string log = peer.Log();
  EXPECT_NE(log.find("\"POST\""), std::string::npos) << log;
  EXPECT_EQ(log.find("uthorization"), std::string::npos) << log;
  // Looks for the password as plain text anywhere in the request; in a Basic header it would be
  // encoded, which the check above covers.
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST(EwsProbes, HttpsProbeLogsInOnlyToATrustedHost) {
  TTempDir certs("ewscerts");
  ASSERT_TRUE(MakeLocalhostCertificate(certs.Path()));
  const std::string crt = certs / "rsa.crt";
  const char *old = std::getenv("SSL_CERT_FILE");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("SSL_CERT_FILE", crt.c_str(), 1);
  {
    THttpPeer peer({"--tls", crt, certs / "rsa.key"});
    const std::u16string port = Utf8ToUtf16(std::to_string(peer.Port));
    const std::u16string trusted = u"https://localhost:" + port + u"/echo";
    // The certificate names "localhost": the same server by its address is refused before any log-on.
    const auto results = RunProbes({{epEndpoint, trusted, u"a@ex.test", 201},
                                    {epEndpoint, u"https://127.0.0.1:" + port + u"/other", u"a@ex.test", 203}});
    ASSERT_EQ(results.size(), 2u);
    // Results come in order of arrival, which is not fixed, so the priority tells the two probes
    // apart.
    for (const auto &r : results) EXPECT_EQ(r.Server, r.Priority == 201 ? trusted : u"") << r.Priority;
    const std::string log = peer.Log();
    EXPECT_NE(log.find("Basic YUBleC50ZXN0OnMzY3JldA=="), std::string::npos) << log;
    // The path is missing from the log, so the second probe ended before its request was sent and
    // not because of a status code.
    EXPECT_EQ(log.find("/other"), std::string::npos) << log;
  }
  // An unset variable differs from an empty one, so it is removed again if it was not there
  // before.
  if (old)
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
}

// The two probes fail at different points, the first in connecting to port 1 and the second in the
// check for "://", and must look the same to the caller.
TEST(EwsProbes, UnreachableEndpointReportsEmptyServer) {
  const auto results = RunProbes({{epEndpoint, u"https://127.0.0.1:1/ews/exchange.asmx", u"a", 201}, {epEndpoint, u"no scheme", u"a", 201}});
  ASSERT_EQ(results.size(), 2u);
  for (const auto &r : results) EXPECT_EQ(r.Server, u"");
}

}  // namespace
