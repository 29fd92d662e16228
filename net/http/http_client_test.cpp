/*
 * Checks the HTTP client by running real requests against local peers and by calling its parts
 * directly. Fetch carries a request through a THTTPThread to its end and returns the state, body,
 * status code and total; the network tests compare tables of such outcomes, and often the peer's
 * own log, with what they expect. The remaining tests need no socket: they look at how a request
 * is cut into writes, at Digest answers, and at challenge parsing and Base64. Proxy settings and
 * SSL_CERT_FILE are shared by the whole process, so the fixture resets the former around every
 * test, and the tests that set the latter put it back at their end.
 */
#include "net/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>

#include "config/workplace_settings.h"
#include "net/http/http_test_support.h"

namespace {

// The result of one request.
struct TOutcome {
  THttpRequestorState State = hrsWaiting;
  std::string Body;
  // Stays empty when the thread left no collector behind.
  std::string StatusCode;
  std::int64_t Total = 0;
};

// Runs one request on a thread of its own and returns only after that thread has ended. The thread
// uses out and done by pointer, so both are declared before T and outlive it. An empty Method lets
// the request fall back to GET.
TOutcome Fetch(const std::string &Scheme, const std::string &Host, int Port, const std::string &Target,
               const std::string &Method = "", const std::string &Content = "",
               const std::vector<std::string> &Lines = {}, int TimeoutSecs = 20) {
  auto R = std::make_unique<THttpRequest>();
  R->Protocol = Scheme;
  R->Host = Host;
  R->Port = Port;
  R->RequestString = Target;
  R->Method = Method;
  R->Content = Content;
  R->Timeout = TimeoutSecs;
  for (const auto &L : Lines) R->Add(L);
  TMemoryStream out;
  TPellamEvent done(true, false);
  THTTPThread T(std::move(R), &done, &out);
  T.Start();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
  // function that has a result. After a failed wait the code still goes on to join the thread.
  EXPECT_TRUE(done.WaitFor(60000));
  // The event is set by the thread while it is still running, but the collector and the header
  // fields may be read only once it has ended, so the join has to come before the lines below.
  T.WaitFor();
  TOutcome o;
  std::int64_t transferred;
  T.GetData(o.State, transferred, o.Total);
  // Built from pointer and length, so a body holding NUL bytes is compared whole.
  o.Body = std::string(static_cast<const char *>(out.Memory()), static_cast<std::size_t>(out.GetSize()));
  if (T.Collector) o.StatusCode = T.Collector->StatusCode;
  return o;
}

class HttpClientTest : public ::testing::Test {
protected:
  // Resetting before the test keeps out a proxy configured earlier in the process. Resetting after
  // it also covers a test that left early through ASSERT, since TearDown still runs then.
  void SetUp() override { ResetWorkplaceSettings(); }
  void TearDown() override { ResetWorkplaceSettings(); }
};

TEST_F(HttpClientTest, BodiesAreFramedByLengthChunksOrTheClose) {
  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  struct {
    const char *Path;
    THttpRequestorState State;
    // Bytes that reached the destination stream, counted for failures too: a body cut short keeps
    // what came before the cut, 16 bytes for /chunkcut.
    std::size_t Bytes;
  } cases[] = {
      {"/len/5000", hrsFinishedComplete, 5000},
      {"/len/0", hrsFinishedComplete, 0},
      {"/close/30000", hrsFinishedComplete, 30000},  // neither length nor chunks: read to the close
      {"/chunked/2500", hrsFinishedComplete, 2500},
      {"/chunkext", hrsFinishedComplete, 26},         // "1a;name"
      {"/chunkcut", hrsFinishedIncomplete, 16},       // no last chunk before the close
      {"/hugechunk", hrsServerReplyFormatError, 0},   // a chunk larger than any body is refused at once
      {"/badchunk", hrsServerReplyFormatError, 0},
      {"/overlong/10", hrsFinishedComplete, 10},      // bytes beyond the length are not the body
      {"/bighdr", hrsServerReplyFormatError, 0},
      {"/status/404", hrsServerStatusError, 0},
      {"/redir/10", hrsFinishedComplete, 7},          // ten redirections are followed
      {"/redir/11", hrsTooManyRedirections, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    const TOutcome o = Fetch("http", "127.0.0.1", peer.Port, c.Path);
    EXPECT_EQ(o.State, c.State);
    EXPECT_EQ(o.Body.size(), c.Bytes);
    // A chunked body, or one read to the close, has no size up front and its collector answers
    // kHttpUnknownLength. Once finished, the thread has to report the real count, so /chunked/2500
    // must end with a total of 2500, not 2147483647.
    if (c.State == hrsFinishedComplete) {
      EXPECT_EQ(o.Total, static_cast<std::int64_t>(c.Bytes));
    }
  }
  // The size alone would not show bytes of the size line slipping into the body. Hexadecimal 1a is
  // 26, the length of the alphabet, and the extension after the semicolon must leave no trace.
  EXPECT_EQ(Fetch("http", "127.0.0.1", peer.Port, "/chunkext").Body, "abcdefghijklmnopqrstuvwxyz");
  // A server that stalls in a body ended by the close has not ended it.
  EXPECT_EQ(Fetch("http", "127.0.0.1", peer.Port, "/slowclose", "", "", {}, 1).State, hrsSocketError);
  // A status error still leaves the parsed status line in the collector, which is how a caller
  // learns the code.
  EXPECT_EQ(Fetch("http", "127.0.0.1", peer.Port, "/status/404").StatusCode, "404");
}

// Each row sends the same 300-byte body and Authorization line, so only target and method vary.
// POST turns into a GET without a body on 302 and 303, while PUT goes through 302 unchanged. The
// last row reaches the same listener under another host name: the origin is judged by the name,
// not by where the connection ends up, so the credentials must be dropped.
TEST_F(HttpClientTest, RedirectionsChangeMethodAndKeepCredentialsAtTheirOrigin) {
  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  const std::string port = std::to_string(peer.Port);
  struct {
    const char *Name;
    std::string Target, Method;
    const char *EchoedMethod;
    bool AuthorizationArrives;
    // The length the echo reports for the body it received: 300 when the body was sent again, 0
    // when the redirection dropped it.
    const char *EchoedBody;
  } cases[] = {
      {"303 after POST", "/303", "POST", "\"method\": \"GET\"", true, "\"body\": 0"},
      {"302 after POST", "/302", "POST", "\"method\": \"GET\"", true, "\"body\": 0"},
      {"302 after PUT keeps method and body", "/302", "PUT", "\"method\": \"PUT\"", true, "\"body\": 300"},
      {"same origin", "/to?http://127.0.0.1:" + port + "/echo", "PUT", "\"method\": \"PUT\"", true,
       "\"body\": 300"},
      {"another host", "/to?http://localhost:" + port + "/echo", "PUT", "\"method\": \"PUT\"", false,
       "\"body\": 300"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome o = Fetch("http", "127.0.0.1", peer.Port, c.Target, c.Method, std::string(300, 'b'),
                             {"Authorization: Basic c2VjcmV0"});
    // The checks below read the echoed request, so they mean nothing unless the whole answer
    // arrived.
    ASSERT_EQ(o.State, hrsFinishedComplete) << o.Body;
    EXPECT_NE(o.Body.find(c.EchoedMethod), std::string::npos) << o.Body;
    // Compares presence with expectation in both directions: a header that is lost at its own
    // origin fails just like one that leaks to another host.
    EXPECT_EQ(o.Body.find("Authorization") != std::string::npos, c.AuthorizationArrives) << o.Body;
    EXPECT_NE(o.Body.find(c.EchoedBody), std::string::npos) << o.Body;
  }
}

TEST_F(HttpClientTest, ControlCharactersInTheRequestAreRefusedBeforeSending) {
  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  struct {
    const char *Name;
    // Strings rather than char pointers, because the last row contains a NUL. Its explicit length
    // 8 counts the six characters of "X-A: 1", the NUL and the x; without it the string would end
    // at the NUL and the row would test nothing.
    std::string Target, Method, Line;
  } cases[] = {{"target", "/echo\r\nX: y", "", "X-A: 1"},
               {"method", "/echo", "GET /x HTTP/1.1\r\n", "X-A: 1"},
               {"line", "/echo", "", "X-A: 1\r\nX-Injected: 2"},
               {"nul", "/echo", "", std::string("X-A: 1\0x", 8)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // A refused request ends in the same state as a failed connection, so this check alone cannot
    // tell the two apart; the empty log after the loop does.
    EXPECT_EQ(Fetch("http", "127.0.0.1", peer.Port, c.Target, c.Method, "", {c.Line}).State, hrsSocketError);
  }
  EXPECT_EQ(peer.Log(), "") << "nothing reached the server";
}

// Records each write, to see how the request is cut into writes.
class TWriteRecorder : public TStream {
public:
  std::int64_t Read(void *, std::int64_t) override { return 0; }
  // Claims the full count each time, as Transfer succeeds only when every byte went out. One entry
  // per call keeps the boundaries between writes visible.
  std::int64_t Write(const void *B, std::int64_t N) override {
    Writes.emplace_back(static_cast<const char *>(B), static_cast<std::size_t>(N));
    return N;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  std::vector<std::string> Writes;
};

// The rows sit on both sides of the limit: 4096 bytes still travel with the header, 4097 cause a
// second write.
TEST_F(HttpClientTest, SmallBodiesGoWithTheHeaderLargerOnesInASecondWrite) {
  struct {
    std::size_t Body;
    std::size_t Writes;
  } cases[] = {{0, 1}, {100, 1}, {4096, 1}, {4097, 2}, {5000, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    THttpRequest R;
    R.Host = "example.org";
    R.Port = 8080;
    R.RequestString = "/up";
    R.Method = c.Body ? "POST" : "";
    R.Content = std::string(c.Body, 'z');
    R.Add("X-Extra: 1");
    TWriteRecorder w;
    // Without an authentication scheme and with the proxy flag off, the target is written as
    // given, which the request line below relies on.
    ASSERT_TRUE(R.Transfer(w, nullptr, false));
    // Has to be an ASSERT, because Writes[0] and Writes[1] are indexed below.
    ASSERT_EQ(w.Writes.size(), c.Writes);
    const std::string &head = w.Writes[0];
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(head.rfind(c.Body ? "POST /up HTTP/1.1\r\n" : "GET /up HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nHost: example.org:8080\r\nConnection: close\r\nX-Extra: 1\r\n"), std::string::npos);
    if (c.Body) {
      // The trailing empty line in the pattern makes Content-length the last field, directly
      // before the body.
      EXPECT_NE(head.find("Content-length: " + std::to_string(c.Body) + "\r\n\r\n"), std::string::npos);
    }
    if (c.Writes == 2) {
      EXPECT_EQ(w.Writes[1], R.Content);
    }
  }
}

TEST_F(HttpClientTest, ProxyAuthenticationSchemes) {
  THttpPeer origin;
  ASSERT_GT(origin.Port, 0);
  struct {
    const char *Mode;
    THttpRequestorState State;
  } cases[] = {{"none", hrsFinishedComplete},
               {"basic", hrsFinishedComplete},
               {"digest", hrsFinishedComplete},
               {"ntlm", hrsFinishedComplete},
               {"negotiate-ntlm", hrsFinishedComplete},  // NTLM is chosen over Negotiate
               {"negotiate", hrsServerStatusError}};     // nothing the client speaks
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    // A new proxy for each row, so its log holds this row's requests only and each scheme starts
    // from a first challenge.
    THttpPeer proxy({"--proxy", c.Mode, "--user", "tester", "--password", "s3cret"});
    ASSERT_GT(proxy.Port, 0);
    // The thread reads the proxy settings when it is created, so they must be filled in before
    // Fetch is called.
    auto &G = WorkplaceSettings();
    G.HttpProxyEnabled = true;
    G.HttpProxyHost = u"127.0.0.1";
    G.HttpProxyPort = proxy.Port;
    G.HttpProxyAuthentication = true;
    G.HttpProxyUsername = u"tester";
    G.HttpProxyPassword = u"s3cret";
    const TOutcome o = Fetch("http", "127.0.0.1", origin.Port, "/len/100");
    EXPECT_EQ(o.State, c.State);
    if (c.State == hrsFinishedComplete) {
      EXPECT_EQ(o.Body.size(), 100u);
      // The proxy saw the absolute target.
      EXPECT_NE(proxy.Log().find("\"target\": \"http://127.0.0.1:" + std::to_string(origin.Port) + "/len/100\""),
                std::string::npos)
          << proxy.Log();
    } else {
      // The proxy's last refusal stays in the collector when no offered scheme can be answered.
      EXPECT_EQ(o.StatusCode, "407");
    }
  }
}

TEST_F(HttpClientTest, HttpsChecksTheCertificateDirectlyAndThroughATunnel) {
  // Declared before the peers and therefore destroyed after them, as the TLS peer is given the
  // certificate and key as paths into this directory.
  TTempDir certs("httpcerts");
  ASSERT_TRUE(MakeLocalhostCertificate(certs.Path()));
  const std::string crt = certs / "rsa.crt";
  // The system engine trusts exactly this certificate here.
  const char *old = std::getenv("SSL_CERT_FILE");
  // Copied at once, because the setenv that follows may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("SSL_CERT_FILE", crt.c_str(), 1);
  THttpPeer tls({"--tls", crt, certs / "rsa.key"});
  THttpPeer plain;
  ASSERT_GT(tls.Port, 0);
  ASSERT_GT(plain.Port, 0);

  EXPECT_EQ(Fetch("https", "localhost", tls.Port, "/len/3000").Body.size(), 3000u);
  EXPECT_EQ(Fetch("https", "localhost", tls.Port, "/chunked/5000").State, hrsFinishedComplete);
  EXPECT_EQ(Fetch("https", "127.0.0.1", tls.Port, "/len/10").State, hrsSocketError) << "the name does not match";
  // A body ended by the close is whole only after close_notify; a close
  // without it may have cut the body short.
  const TOutcome closed = Fetch("https", "localhost", tls.Port, "/close/100000");
  EXPECT_EQ(closed.State, hrsFinishedComplete);
  EXPECT_EQ(closed.Body.size(), 100000u);
  // The client answers with close_notify of its own when it lets the connection go.
  for (int i = 0; i < 100 && tls.Log().find("\"close_notify\": \"/close/100000\"") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The peer may write this entry after Fetch has returned, so the loop above polls its log for up
  // to 100 rounds of 20 ms, about two seconds, before the check decides.
  EXPECT_NE(tls.Log().find("\"close_notify\": \"/close/100000\""), std::string::npos) << tls.Log();
  EXPECT_EQ(Fetch("https", "localhost", tls.Port, "/cut/100000").State, hrsSocketError);
  // Never from https down to http.
  const std::string down = "/to?http://127.0.0.1:" + std::to_string(plain.Port) + "/echo";
  // The refused redirection ends as a status error, and the empty log of the plain server proves
  // that no request was sent to it.
  EXPECT_EQ(Fetch("https", "localhost", tls.Port, down).State, hrsServerStatusError);
  EXPECT_EQ(plain.Log(), "");

  THttpPeer proxy({"--proxy", "basic", "--user", "tester", "--password", "s3cret"});
  ASSERT_GT(proxy.Port, 0);
  // Set only now, so that the requests above went directly to the server; every Fetch from here on
  // goes through the proxy.
  auto &G = WorkplaceSettings();
  G.HttpProxyEnabled = true;
  G.HttpProxyHost = u"127.0.0.1";
  G.HttpProxyPort = proxy.Port;
  G.HttpProxyAuthentication = true;
  G.HttpProxyUsername = u"tester";
  G.HttpProxyPassword = u"s3cret";
  const TOutcome o = Fetch("https", "localhost", tls.Port, "/echo");
  EXPECT_EQ(o.State, hrsFinishedComplete);
  EXPECT_NE(o.Body.find("\"target\": \"/echo\""), std::string::npos) << "the origin sees its own target";
  EXPECT_NE(proxy.Log().find("\"method\": \"CONNECT\", \"target\": \"localhost:" + std::to_string(tls.Port)),
            std::string::npos)
      << proxy.Log();
  EXPECT_EQ(proxy.Log().find("/echo"), std::string::npos) << "the proxy never sees the request inside";
  EXPECT_EQ(Fetch("https", "127.0.0.1", tls.Port, "/len/10").State, hrsSocketError)
      << "the tunnel does not lift the name check";

  // A variable that was not set before is removed again rather than set to an empty string, which
  // would be a different environment.
  if (old)
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
}

TEST_F(HttpClientTest, NginxThroughTinyproxy) {
  for (const char *tool : {"nginx", "tinyproxy"}) {
    // Tries the two fixed directories as well, since /usr/sbin is often not on an ordinary user's
    // PATH.
    if (!peer_tool::HaveTool(tool) && access((std::string("/usr/sbin/") + tool).c_str(), X_OK) != 0 &&
        access((std::string("/usr/bin/") + tool).c_str(), X_OK) != 0) {
      // On a CI machine a missing tool is a failure, so the test cannot silently drop out there;
      // elsewhere it is skipped.
      if (std::getenv("CI")) FAIL() << tool << " is not installed (scripts/install-deps.sh)";
      GTEST_SKIP() << tool << " is not installed";
    }
  }
  TScriptedPeer nginx("nginx.sh", {});
  TScriptedPeer proxy("tinyproxy.sh", {"tester", "s3cret"});
  ASSERT_TRUE(nginx.Started && proxy.Started);
  const int port = nginx.PortOf("PORT"), tlsPort = nginx.PortOf("TLS_PORT");
  ASSERT_GT(port, 0);
  ASSERT_GT(tlsPort, 0);
  const char *old = std::getenv("SSL_CERT_FILE");
  const std::string saved = old ? old : "";
  ::setenv("SSL_CERT_FILE", nginx.File("rsa.crt").c_str(), 1);

  // Directly: a static file, and one behind a redirection.
  TOutcome o = Fetch("http", "127.0.0.1", port, "/file.bin");
  EXPECT_EQ(o.State, hrsFinishedComplete);
  EXPECT_EQ(o.Body.size(), 200000u);
  o = Fetch("http", "127.0.0.1", port, "/moved");
  EXPECT_EQ(o.State, hrsFinishedComplete);
  EXPECT_EQ(o.Body.size(), 200000u);
  EXPECT_EQ(Fetch("https", "localhost", tlsPort, "/file.bin").Body.size(), 200000u);

  auto &G = WorkplaceSettings();
  G.HttpProxyEnabled = true;
  G.HttpProxyHost = u"127.0.0.1";
  G.HttpProxyPort = proxy.PortOf("PORT");
  G.HttpProxyAuthentication = true;
  G.HttpProxyUsername = u"tester";
  G.HttpProxyPassword = u"s3cret";
  struct {
    const char *Name;
    std::string Scheme, Host;
    int Port;
    std::string Target;
    THttpRequestorState State;
  } cases[] = {
      {"plain through the proxy", "http", "127.0.0.1", port, "/moved", hrsFinishedComplete},
      {"https through a tunnel", "https", "localhost", tlsPort, "/file.bin", hrsFinishedComplete},
      {"a certificate for another name", "https", "127.0.0.1", tlsPort, "/file.bin", hrsSocketError},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    o = Fetch(c.Scheme, c.Host, c.Port, c.Target);
    EXPECT_EQ(o.State, c.State);
    if (c.State == hrsFinishedComplete) {
      EXPECT_EQ(o.Body.size(), 200000u);
    }
  }
  // Changing the settings affects only threads created afterwards, so this password is first used
  // by the next Fetch.
  G.HttpProxyPassword = u"wrong";
  o = Fetch("http", "127.0.0.1", port, "/file.bin");
  EXPECT_EQ(o.State, hrsServerStatusError);
  // Compares only the class of the code, so the test does not depend on which 4xx answer the proxy
  // picks.
  EXPECT_EQ(o.StatusCode.substr(0, 1), "4") << "the proxy refuses the wrong password";

  if (old)
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
}

TEST_F(HttpClientTest, DigestAuthorizationFollowsTheChallenge) {
  struct {
    const char *Challenge;
    const char *Expected;
  } cases[] = {
      // The example of RFC 2617, section 3.5, with our client nonce.
      {"realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", cnonce=\"0a4f113b\", qop=\"auth\", nc=00000001"},
  };
  for (const auto &c : cases) {
    TProxyAuthenticateDigest D;
    D.User = u"Mufasa";
    D.Password = u"Circle Of Life";
    ASSERT_TRUE(D.SetParams(c.Challenge));
    // auth-int is offered too: the client takes it, so offer auth alone for the RFC's figure.
    D.qopoptions = {"AUTH"};
    // The response is a hash that includes the client nonce, so a random one would give a
    // different figure on each run.
    D.FixedCNonce = "0a4f113b";
    THttpRequest R;
    // Method stays empty and counts as GET, the method of the RFC's example; it is part of the
    // hash too.
    R.RequestString = "/dir/index.html";
    EXPECT_EQ(D.GetAuthorization(R), c.Expected);
  }
  TProxyAuthenticateDigest none;
  EXPECT_FALSE(none.SetParams("nonce=\"x\"")) << "a challenge without a realm is refused";
}

// The values of a challenge come back in the answer's header line: quotes and
// backslashes are escaped there, and a value with a line break or a NUL
// makes the challenge one the client does not answer.
TEST_F(HttpClientTest, DigestValuesOfTheChallengeCannotLeaveTheirQuotedStrings) {
  using namespace std::string_literals;
  struct {
    const char *What;
    std::string Challenge;
    bool Answered;
    // Null for the refused rows, which leave the loop body before it is used.
    const char *Realm;  // as the answer writes it
  } cases[] = {
      {"quote and backslash", "realm=\"a\\\"b\\\\c\", nonce=\"n\"", true, "realm=\"a\\\"b\\\\c\""},
      {"NUL in the realm", "realm=\"pro\0xy\", nonce=\"n\""s, false, nullptr},
      {"line break in the nonce", "realm=\"proxy\", nonce=\"n\r\nX-Injected: 1\"", false, nullptr},
      {"line feed in the opaque value", "realm=\"proxy\", nonce=\"n\", opaque=\"o\nX\"", false, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TProxyAuthenticateDigest D;
    D.User = u"tester";
    D.Password = u"secret";
    ASSERT_EQ(D.SetParams(c.Challenge), c.Answered);
    if (!c.Answered) continue;
    THttpRequest R;
    R.RequestString = "/";
    const std::string answer = D.GetAuthorization(R);
    // The challenge's realm is read as a"b\c and must be escaped again on the way out, so the
    // answer carries the same text as the challenge did.
    EXPECT_NE(answer.find(c.Realm), std::string::npos) << answer;
    // Appending the NUL to a std::string makes a set of three characters; written inside a plain
    // literal, it would end the set early.
    EXPECT_EQ(answer.find_first_of("\r\n"s + '\0'), std::string::npos) << answer;
  }
}

TEST_F(HttpClientTest, AuthParametersStopAtTheFirstMalformedOne) {
  const auto p = ReadAuthParams("realm=\"a \\\"b\\\"\", nonce=tok_1, bad param, after=1");
  // "bad param" has no equals sign, so reading stops there and the well-formed after=1 behind it
  // is not returned.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].second, "a \"b\"");
  EXPECT_EQ(p[1].first, "nonce");
  EXPECT_EQ(p[1].second, "tok_1");
  std::string back;
  ASSERT_TRUE(HttpBase64Decode(HttpBase64Encode("user:pass"), back));
  EXPECT_EQ(back, "user:pass");
  EXPECT_EQ(HttpBase64Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_FALSE(HttpBase64Decode("ab*c", back));
}

}  // namespace
