/*
 * Drives the directory client through real connections and checks the events, result codes and
 * states it ends in. Most tests talk to one slapd shared by the suite, with ldapsearch and the
 * server's log as independent witnesses; the rest use a scripted Python peer that can misbehave,
 * or no connection at all. A test configures a client, calls Connect, and then pumps the message
 * loop until the recorded events or the log show the outcome, since events reach the handlers
 * through posted messages. Because the log and the certificate environment outlive a single test,
 * log counts are compared with a baseline and changed settings are put back.
 */
#include "addrbook/net/ldap_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "net/tls/tls_socket.h"
#include "net/tls/tls_verify.h"
#include "platform/message_loop.h"
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "tests/support/port_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// What one client saw, and the waits on it.
struct TRun {
  TLDAPClient C;
  bool Connected = false, Bound = false, Disconnected = false, Done = false;
  std::vector<std::string> Fails;
  std::vector<int> BindIDs;
  std::set<std::string> Found;
  int FoundCount = 0;
  // Starts at -1 so that a search that never ended cannot pass for result code 0, success.
  std::int32_t DoneCode = -1;

  // The handlers capture this, so a TRun has to stay where it was built; the client's deleted copy
  // operations keep it from being copied or moved.
  TRun() {
    C.OnConnect = [this](TLDAPClient &) { Connected = true; };
    C.OnBind = [this](TLDAPClient &) { Bound = true; };
    C.OnDisconnect = [this](TLDAPClient &) { Disconnected = true; };
    C.OnConnectFail = [this](TLDAPClient &, const std::string &S) { Fails.push_back(S); };
    C.OnBindResult = [this](TLDAPClient &, int ID, std::int32_t, const std::string &, const std::string &) {
      BindIDs.push_back(ID);
    };
    // Names go into a set because the order of replies does not matter when comparing with
    // ldapsearch. The separate counter also sees a repeated entry, which the set would swallow.
    C.OnFound = [this](TLDAPClient &, int, TLdapSearchResultEntry &E) {
      Found.insert(E.ObjectName);
      ++FoundCount;
    };
    C.OnSearchDone = [this](TLDAPClient &, int, TLdapResult &R) {
      Done = true;
      DoneCode = R.ResultCode;
    };
  }
  // Delivers messages until Cond holds (at most 20 s).
  bool Until(const std::function<bool()> &Cond) {
    // Messages are delivered before Cond is tested, and the deadline is checked last, so an event
    // arriving in the final round still counts. The wait is cut into 50 ms slices because some
    // conditions read the server's log, which changes without posting a message here.
    const std::uint64_t start = GetTickCount64();
    for (;;) {
      ProcessMessages();
      if (Cond()) return true;
      if (GetTickCount64() - start > 20000) return false;
      WaitForMessages(50);
    }
  }
  // True means only that the attempt reached one of three outcomes, so callers still check Bound
  // or Fails. Connected is left out: with AutoBind a bind normally follows, and stopping at the
  // connection would be too early.
  bool Settled() { return Until([this] { return Bound || !Fails.empty() || Disconnected; }); }
};

// The three lists are the pieces before, between and after the stars. "(cn=*son 001*5)" has no
// initial piece, "son 001" as an inner one and "5" as the final one.
std::unique_ptr<TLdapFilter> Substring(const std::string &Attr, std::vector<std::string> Initial,
                                       std::vector<std::string> Any, std::vector<std::string> Final) {
  auto f = std::make_unique<TLdapFilterSubstring>();
  f->Attribute = Attr;
  f->fInitial = std::move(Initial);
  f->fAny = std::move(Any);
  f->fFinal = std::move(Final);
  return f;
}

// T can be any filter class with Attribute and Value, which lets one helper serve equality,
// ordering and approximate matches.
template <class T>
std::unique_ptr<TLdapFilter> Assertion(const std::string &Attr, const std::string &Value) {
  auto f = std::make_unique<T>();
  f->Attribute = Attr;
  f->Value = Value;
  return f;
}

std::unique_ptr<TLdapFilter> Present(const std::string &Attr) {
  auto f = std::make_unique<TLdapFilterPresent>();
  f->Attribute = Attr;
  return f;
}

// Both operands are moved into the new filter, so a nested expression is one tree with a single
// owner, ready to be consumed by Search.
template <class T>
std::unique_ptr<TLdapFilter> Complex(std::unique_ptr<TLdapFilter> A, std::unique_ptr<TLdapFilter> B) {
  auto f = std::make_unique<T>();
  f->AddFilter(std::move(A));
  f->AddFilter(std::move(B));
  return f;
}

std::unique_ptr<TLdapFilter> Not(std::unique_ptr<TLdapFilter> A) {
  auto f = std::make_unique<TLdapFilterNOT>();
  f->SetFilter(std::move(A));
  return f;
}

// Rule has to reach the server for the case-sensitive cases to mean anything: cn normally compares
// without regard to case, so a dropped rule would let "person 00009" match "Person 00009".
std::unique_ptr<TLdapFilter> Extensible(const std::string &Rule, const std::string &Type, const std::string &V) {
  auto f = std::make_unique<TLdapFilterExtensibleMatch>();
  f->MatchingRule = Rule;
  f->Type = Type;
  f->Match = V;
  return f;
}

// A file that cannot be opened reads as an empty string, so a wait on the log just keeps polling
// until its deadline.
std::string ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LdapClientTest : public ::testing::Test {
protected:
  // When a needed program is missing this returns before touching anything, leaving Server and
  // SavedCertFile null; the teardown relies on that to leave the environment alone.
  static void SetUpTestSuite() {
    if (!peer_server::MissingServer({"slapd", "slapadd", "ldapsearch"}, "slapd").empty()) return;
    Server = new TPeerServer("slapd.sh", {});
    // The engines trust exactly the server's own certificate here.
    const char *old = std::getenv("SSL_CERT_FILE");
    // The value is copied because the pointer from getenv may become invalid at the next setenv.
    // HadCertFile tells a variable that was unset from one set to an empty string, which the copy
    // alone cannot.
    SavedCertFile = new std::string(old ? old : "");
    HadCertFile = old != nullptr;
    ::setenv("SSL_CERT_FILE", Server->Value("CA_FILE").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
    if (SavedCertFile) {
      if (HadCertFile)
        ::setenv("SSL_CERT_FILE", SavedCertFile->c_str(), 1);
      else
        ::unsetenv("SSL_CERT_FILE");
      delete SavedCertFile;
      SavedCertFile = nullptr;
    }
  }
  void SetUp() override { PELLAM_NEED_SERVER("slapd", "slapd", "slapadd", "ldapsearch"); }

  // StartTLS uses the plain port, since such a connection begins in the clear and is upgraded;
  // only lctTls goes to the TLS port. Authentication stays at laNone, so a client that is merely
  // aimed binds anonymously. Call it before Connect, which hands the settings to the connection
  // thread.
  static void Aim(TLDAPClient &C, TLdapConnectionType Type = lctRegular) {
    C.Server = u"localhost";
    C.ConnectionType = Type;
    C.Port = Server->PortOf(Type == lctTls ? "TLS_PORT" : "PORT");
    C.SearchBase = u"dc=example,dc=test";
    C.SearchScope = lssWholeSubtree;
    C.TimeoutSecs = 10;
  }
  // Leaves AllowPasswordWithoutTls at false, so a test that binds over an unencrypted connection
  // has to set it or the bind is refused locally.
  static void WithPassword(TLDAPClient &C) {
    C.Authentication = laSimple;
    C.User = u"cn=reader,dc=example,dc=test";
    C.Password = u"reader-secret";
  }
  // The DNs ldapsearch finds with the filter as text.
  static std::set<std::string> LdapSearch(const std::string &Filter) {
    // Turning line wrapping off keeps a long DN on one line, where the prefix test below can take
    // it whole. The attribute "1.1" requests no attributes, so little but the DNs comes back.
    std::string out;
    EXPECT_TRUE(peer_tool::RunToolOk({"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                                      "ldap://127.0.0.1:" + Server->Value("PORT"), "-b", "dc=example,dc=test",
                                      Filter, "1.1"},
                                     out));
    std::set<std::string> dns;
    for (const std::string &line : peer_tool::SplitLines(out))
      if (line.rfind("dn: ", 0) == 0) dns.insert(line.substr(4));
    return dns;
  }
  static std::string Log() { return ReadFile(Server->File("slapd.log")); }
  // How often Needle stands in the server's log.
  static std::size_t LogCount(const std::string &Needle) {
    // The log accumulates over the suite, so a count means something only against one taken
    // earlier in the same test.
    std::size_t n = 0;
    const std::string log = Log();
    for (std::size_t p = log.find(Needle); p != std::string::npos; p = log.find(Needle, p + 1)) ++n;
    return n;
  }

  static TPeerServer *Server;
  static std::string *SavedCertFile;
  static bool HadCertFile;
};
TPeerServer *LdapClientTest::Server = nullptr;
std::string *LdapClientTest::SavedCertFile = nullptr;
bool LdapClientTest::HadCertFile = false;

TEST(LdapClientSuffixTest, ConnectFailuresAndRefusedBindsAreNamed) {
  const struct {
    int Error;
    const char *Want;
  } errors[] = {{ECONNRESET, " (WSAECONNRESET)"}, {ECONNABORTED, " (WSAECONNABORTED)"}, {ENOTCONN, " (WSAENOTCONN)"},
                {ENETDOWN, " (WSAENETDOWN)"},     {EAGAIN, " (WSAEWOULDBLOCK)"},      {ECONNREFUSED, ""},
                {ETIMEDOUT, ""}};
  // Errors outside the reported group give an empty suffix rather than a generic text;
  // ECONNREFUSED and ETIMEDOUT stand for that case.
  for (const auto &c : errors) EXPECT_EQ(LdapConnectFailSuffix(c.Error), c.Want) << c.Error;
  EXPECT_EQ(LdapBindFailSuffix(49), " (InvalidCredentials) ");
  EXPECT_EQ(LdapBindFailSuffix(8), " (StrongAuthRequired) ");
  EXPECT_EQ(LdapBindFailSuffix(53), "");
}

TEST(LdapClientSuffixTest, SendWithoutAConnectionSendsNothingAndFreesTheFilter) {
  TLDAPClient c;
  TLdapMessage m;
  EXPECT_EQ(c.Send(m), -1);
  EXPECT_EQ(c.Search(Present("cn"), false), -1);
  EXPECT_EQ(c.Abandon(3), -1);
  EXPECT_EQ(c.StartBind(), -1);
}

TEST_F(LdapClientTest, AnonymousAndSimpleBindsSucceedAndAWrongPasswordIsNamed) {
  {
    TRun r;
    Aim(r.C);
    TLdapMessage early;
    EXPECT_EQ(r.C.Send(early), -1) << "nothing is sent before the connection";
    ASSERT_EQ(r.C.Connect(), 0);
    // The first attempt is still lcsConnecting, as no message has been delivered yet, and that
    // already counts as an existing connection.
    EXPECT_EQ(r.C.Connect(), -1);
    ASSERT_TRUE(r.Settled());
    EXPECT_TRUE(r.Bound);
    EXPECT_EQ(r.C.State(), lcsBinded);
    // AutoBind sends the bind without a call from the test. Numbering starts at 1, so a number
    // used up by the early Send would make this 2.
    EXPECT_EQ(r.BindIDs, std::vector<int>{1}) << "the refused send left the number unused";
  }
  {
    TRun r;
    Aim(r.C);
    WithPassword(r.C);
    r.C.AllowPasswordWithoutTls = true;
    ASSERT_EQ(r.C.Connect(), 0);
    ASSERT_TRUE(r.Settled());
    EXPECT_TRUE(r.Bound);
    EXPECT_TRUE(r.Fails.empty());
  }
  {
    TRun r;
    Aim(r.C);
    WithPassword(r.C);
    r.C.Password = u"wrong";
    r.C.AllowPasswordWithoutTls = true;
    ASSERT_EQ(r.C.Connect(), 0);
    ASSERT_TRUE(r.Settled());
    EXPECT_EQ(r.Fails, std::vector<std::string>{" (InvalidCredentials) "});
    // A refused bind does not close the connection or return the state to lcsConnected; the client
    // stays in lcsBinding and the owner decides what follows.
    EXPECT_EQ(r.C.State(), lcsBinding);
    EXPECT_FALSE(r.Bound);
  }
}

TEST_F(LdapClientTest, FiltersFindWhatLdapsearchFindsWithTheSameFilterAsText) {
  // Each Text and Make pair must describe the same filter, as the text goes to ldapsearch and the
  // object to the client. Make is a factory because Search consumes its filter.
  const struct {
    const char *Text;
    std::function<std::unique_ptr<TLdapFilter>()> Make;
  } cases[] = {
      {"(cn=Person 0001*)", [] { return Substring("cn", {"Person 0001"}, {}, {}); }},
      {"(cn=*son 001*5)", [] { return Substring("cn", {}, {"son 001"}, {"5"}); }},
      {"(&(title=Engineer)(uidNumber<=50))",
       [] {
         return Complex<TLdapFilterAND>(Assertion<TLdapFilterEqual>("title", "Engineer"),
                                        Assertion<TLdapFilterLessOrEqual>("uidNumber", "50"));
       }},
      {"(|(uid=user00003)(uid=user00150))",
       [] {
         return Complex<TLdapFilterOR>(Assertion<TLdapFilterEqual>("uid", "user00003"),
                                       Assertion<TLdapFilterEqual>("uid", "user00150"));
       }},
      {"(&(uidNumber>=150)(!(title=Engineer)))",
       [] {
         return Complex<TLdapFilterAND>(Assertion<TLdapFilterGreaterOrEqual>("uidNumber", "150"),
                                        Not(Assertion<TLdapFilterEqual>("title", "Engineer")));
       }},
      {"(mail=user00042@example.test)", [] { return Assertion<TLdapFilterEqual>("mail", "user00042@example.test"); }},
      {"(uidNumber>=190)", [] { return Assertion<TLdapFilterGreaterOrEqual>("uidNumber", "190"); }},
      {"(uidNumber<=5)", [] { return Assertion<TLdapFilterLessOrEqual>("uidNumber", "5"); }},
      {"(sn~=Surname00007)", [] { return Assertion<TLdapFilterApproximate>("sn", "Surname00007"); }},
      {"(title=*)", [] { return Present("title"); }},
      {"(cn:caseExactMatch:=Person 00009)", [] { return Extensible("caseExactMatch", "cn", "Person 00009"); }},
      {"(cn:caseExactMatch:=person 00009)", [] { return Extensible("caseExactMatch", "cn", "person 00009"); }},
  };
  TRun r;
  Aim(r.C);
  ASSERT_EQ(r.C.Connect(), 0);
  ASSERT_TRUE(r.Settled());
  ASSERT_TRUE(r.Bound);
  for (const auto &c : cases) {
    const std::set<std::string> want = LdapSearch(c.Text);
    // The searches share one connection and one TRun, so Found and Done are reset each round; a
    // stale Done would end the wait at once, with the previous search's results.
    r.Found.clear();
    r.Done = false;
    ASSERT_GT(r.C.Search(c.Make(), false), 0) << c.Text;
    ASSERT_TRUE(r.Until([&] { return r.Done; })) << c.Text;
    EXPECT_EQ(r.DoneCode, 0) << c.Text;
    EXPECT_EQ(r.Found, want) << c.Text;
  }
  // The cases are not all empty or all alike: ldapsearch itself tells them apart.
  EXPECT_EQ(LdapSearch("(uidNumber<=5)").size(), 6u);
  // Two empty sets also compare equal, so matching results alone prove little. Six hits for one
  // filter and none for another show that the reference answers depend on the filter.
  EXPECT_TRUE(LdapSearch("(cn:caseExactMatch:=person 00009)").empty());
}

TEST_F(LdapClientTest, ASizeLimitEndsTheSearchWithItsResultCode) {
  TRun r;
  Aim(r.C);
  r.C.SearchSizeLimit = 10;
  ASSERT_EQ(r.C.Connect(), 0);
  ASSERT_TRUE(r.Settled());
  ASSERT_GT(r.C.Search(Present("uid"), false), 0);
  ASSERT_TRUE(r.Until([&] { return r.Done; }));
  // Counts deliveries, not distinct names, so an eleventh entry would show even if it repeated an
  // earlier one.
  EXPECT_EQ(r.FoundCount, 10);
  EXPECT_EQ(r.DoneCode, 4);
}

TEST_F(LdapClientTest, AbandonAndDisconnectReachTheServer) {
  TRun r;
  Aim(r.C);
  // Taken before connecting, because earlier tests have already left unbinds in the shared log.
  const std::size_t unbinds = LogCount(" UNBIND");
  ASSERT_EQ(r.C.Connect(), 0);
  ASSERT_TRUE(r.Settled());
  const int search = r.C.Search(Present("objectClass"), false);
  ASSERT_GT(search, 0);
  // An abandon is a message with its own number: here the bind takes 1, the search 2 and the
  // abandon 3, while the log line names the search it targets, "ABANDON msg=2".
  const int abandon = r.C.Abandon(search);
  EXPECT_EQ(abandon, search + 1);
  const std::string want = "ABANDON msg=" + std::to_string(search);
  ASSERT_TRUE(r.Until([&] { return Log().find(want) != std::string::npos; })) << Log();
  // The state changes at once, but the connection thread writes the unbind later, which is why the
  // log has to be polled. That polling also delivers messages, so a disconnect event posted
  // meanwhile would have been noticed by the check after it.
  r.C.Disconnect();
  EXPECT_EQ(r.C.State(), lcsDisconnected);
  ASSERT_TRUE(r.Until([&] { return LogCount(" UNBIND") == unbinds + 1; })) << Log();
  EXPECT_FALSE(r.Disconnected) << "the owner's own disconnect raises no event";
  TLdapMessage m;
  EXPECT_EQ(r.C.Send(m), -1);
}

TEST_F(LdapClientTest, TlsAndStartTlsBindWithThePasswordAndSearch) {
  for (const TLdapConnectionType type : {lctTls, lctStartTls}) {
    TRun r;
    Aim(r.C, type);
    WithPassword(r.C);  // no permission needed: the connection is encrypted
    ASSERT_EQ(r.C.Connect(), 0);
    ASSERT_TRUE(r.Settled()) << type;
    EXPECT_TRUE(r.Bound) << type;
    EXPECT_TRUE(r.Fails.empty()) << type << (r.Fails.empty() ? "" : r.Fails[0]);
    ASSERT_GT(r.C.Search(Assertion<TLdapFilterEqual>("uid", "user00077"), false), 0);
    ASSERT_TRUE(r.Until([&] { return r.Done; })) << type;
    // Comparing the whole set also catches extra entries, not just a missing one.
    EXPECT_EQ(r.Found, std::set<std::string>{"uid=user00077,ou=people,dc=example,dc=test"}) << type;
  }
}

TEST_F(LdapClientTest, ACertificateForAnotherHostEndsInConnectFail) {
  for (const TLdapConnectionType type : {lctTls, lctStartTls}) {
    TRun r;
    Aim(r.C, type);
    // Reaches the same server by address, so the connection itself works and only the name check
    // can fail.
    r.C.Server = u"127.0.0.1";  // the certificate names localhost only
    ASSERT_EQ(r.C.Connect(), 0);
    ASSERT_TRUE(r.Settled()) << type;
    ASSERT_EQ(r.Fails.size(), 1u) << type;
    // The failure names the host and what was wrong with its certificate.
    EXPECT_EQ(r.Fails[0],
              " (The certificate of 127.0.0.1 is refused: The server host name (\"127.0.0.1\") does not match the "
              "certificate.) ")
        << type;
    // For StartTLS too, OnConnect waits for the handshake: a working TCP connection is not
    // reported as connected while its certificate is unaccepted.
    EXPECT_FALSE(r.Connected) << type;
    EXPECT_EQ(r.C.State(), lcsDisconnected) << type;
  }
}

TEST_F(LdapClientTest, AServerOfAnUnknownRootIsPutToTheTrustPrompt) {
  // No root is trusted now: the server's own certificate is unknown.
  TTempDir roots("ldaproots");
  std::ofstream(roots / "none.pem") << "";
  ::setenv("SSL_CERT_FILE", (roots / "none.pem").c_str(), 1);
  // Drops remembered certificate decisions, so that an earlier acceptance cannot answer in place
  // of the prompt.
  ForgetServerCertificates();
  const auto saved = TlsSocketServices().ShowTlsTrustForm;
  int asked = 0, answer = tprCancel;
  std::u16string askedHost;
  // Captures locals by reference, so the saved handler must be back before this test returns.
  // Reading answer at call time lets each round change the reply without installing a new handler.
  TlsSocketServices().ShowTlsTrustForm = [&](TTLSAbstractSocket &S, tlsVerifyResult, int) {
    ++asked;
    askedHost = S.VerifiedHost;
    return answer;
  };
  // Cancel has to come first: an accepted certificate is remembered for the run, and a Cancel
  // round after it would never be asked.
  for (const int a : {static_cast<int>(tprCancel), static_cast<int>(tprOK)}) {
    answer = a;
    asked = 0;
    TRun r;
    Aim(r.C, lctTls);
    ASSERT_EQ(r.C.Connect(), 0);
    ASSERT_TRUE(r.Settled()) << a;
    EXPECT_EQ(asked, 1) << a;
    EXPECT_EQ(askedHost, u"localhost");
    EXPECT_EQ(r.Bound, a == tprOK) << a;
    ASSERT_EQ(r.Fails.size(), a == tprOK ? 0u : 1u) << a;
    // A refused unknown root names the host and the untrusted root.
    if (a != tprOK) {
      EXPECT_EQ(r.Fails[0], " (The certificate of localhost is refused: Invalid server certificate (root not trusted).) ") << a;
    }
  }

  // A client closed while its handshake waits for the prompt: the main
  // thread answers the question on the way, rather than waiting for ever.
  answer = tprCancel;
  asked = 0;
  ForgetServerCertificates();  // the OK above holds for the run
  // Empties the queue so that the next message to appear comes from the new connection.
  ProcessMessages();
  ASSERT_EQ(MessageQueueLength(), 0u);
  {
    TLDAPClient c;
    Aim(c, lctTls);
    ASSERT_EQ(c.Connect(), 0);
    // Sleeps without delivering messages, for up to 2000 × 10 ms = 20 s, so the question stays
    // pending in the queue. The client then leaves its scope with the handshake thread still
    // waiting, and asked becomes 1 only if its destruction lets the prompt run.
    for (int i = 0; i < 2000 && MessageQueueLength() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(MessageQueueLength(), 0u) << "the handshake asks the main thread";
  }
  EXPECT_EQ(asked, 1);
  TlsSocketServices().ShowTlsTrustForm = saved;
  ForgetServerCertificates();
  ::setenv("SSL_CERT_FILE", Server->Value("CA_FILE").c_str(), 1);
}

TEST_F(LdapClientTest, APasswordIsNotSentInTheClearWithoutTheBooksPermission) {
  TRun r;
  Aim(r.C);
  WithPassword(r.C);
  const std::size_t binds = LogCount(" BIND "), unbinds = LogCount(" UNBIND");
  ASSERT_EQ(r.C.Connect(), 0);
  // Waits for both events, since the refusal comes through OnConnectFail although the connection
  // itself succeeded; that is also why the state stays lcsConnected.
  ASSERT_TRUE(r.Until([&] { return r.Connected && !r.Fails.empty(); }));
  EXPECT_EQ(r.Fails, std::vector<std::string>{" (ConfidentialityRequired) "});
  EXPECT_EQ(r.C.State(), lcsConnected);
  r.C.Disconnect();
  // The unbind is awaited before binds are counted. It is the last request on the connection, so
  // once it is logged a bind sent earlier would be in the log as well.
  ASSERT_TRUE(r.Until([&] { return LogCount(" UNBIND") == unbinds + 1; })) << Log();
  EXPECT_EQ(LogCount(" BIND "), binds) << Log();
}

TEST(LdapClientPeerTest, ARefusedConnectionIsReportedWithoutASuffix) {
  TRun r;
  // A port nothing listens on: a listener that is closed again at once.
  TPortPeerProcess gone({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/ldap_script_peer.py", "cut"});
  // The port is read while the peer still runs; stopping it afterwards leaves a number that was
  // just valid but has no listener.
  const std::uint16_t port = gone.Port;
  gone.Stop();
  r.C.Server = u"127.0.0.1";
  r.C.Port = port;
  ASSERT_EQ(r.C.Connect(), 0);
  ASSERT_TRUE(r.Settled());
  // One failure with an empty suffix, not an empty list: ECONNREFUSED has no suffix, and the cause
  // is available from LastError.
  EXPECT_EQ(r.Fails, std::vector<std::string>{""});
  EXPECT_EQ(r.C.LastError(), ECONNREFUSED);
  EXPECT_EQ(r.C.State(), lcsDisconnected);
  EXPECT_EQ(r.C.Connect(), 0) << "the failed connection is forgotten";
}

TEST(LdapClientPeerTest, HostileRepliesEndTheConnectionWithAReport) {
  // The two length cases sit on either side of kLdapMaxMessageLength: 1024000 is still accepted,
  // and 1024001 ends the connection with EMSGSIZE. Garbage is survivable, as the search still
  // completes and the connection stays up.
  const struct {
    const char *Mode;
    bool SearchDone;  // the search's answer arrives
    int Error;        // why the connection ended (0: it did not)
  } cases[] = {
      {"garbage", true, 0},
      {"length:1024000", true, 0},
      {"length:1024001", false, EMSGSIZE},
      {"five-byte-length", false, EPROTO},
      {"cut", false, ECONNRESET},
      {"close-after-bind", false, ECONNRESET},
  };
  for (const auto &c : cases) {
    TPortPeerProcess peer({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/peers/ldap_script_peer.py", c.Mode});
    ASSERT_GT(peer.Port, 0) << c.Mode;
    TRun r;
    r.C.Server = u"127.0.0.1";
    r.C.Port = peer.Port;
    ASSERT_EQ(r.C.Connect(), 0);
    ASSERT_TRUE(r.Settled()) << c.Mode;
    EXPECT_TRUE(r.Bound) << c.Mode;
    // In this mode the peer hangs up by itself, so the connection may already be gone and Search
    // could return -1.
    if (std::string(c.Mode) != "close-after-bind") {
      ASSERT_GT(r.C.Search(Present("cn"), false), 0) << c.Mode;
    }
    // Either event ends the wait, and the checks below then tell which one came; waiting for Done
    // alone would run into the deadline in the modes that cut the connection.
    ASSERT_TRUE(r.Until([&] { return r.Done || r.Disconnected; })) << c.Mode;
    EXPECT_EQ(r.Done, c.SearchDone) << c.Mode;
    EXPECT_EQ(r.Disconnected, c.Error != 0) << c.Mode;
    if (c.Error) {
      EXPECT_EQ(r.C.LastError(), c.Error) << c.Mode;
      EXPECT_EQ(r.C.State(), lcsDisconnected) << c.Mode;
    }
    // Ends the connection in the modes where it survived, before waiting for the script to exit;
    // its exit status is part of the test.
    r.C.Disconnect();
    EXPECT_EQ(peer.Wait(), 0) << c.Mode;
  }
}

}  // namespace
