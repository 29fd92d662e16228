#include "net/socket/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "net/socket/socket_test_support.h"

using namespace sockets_test;

namespace {

using TClock = std::chrono::steady_clock;

std::int64_t MsSince(TClock::time_point T) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - T).count();
}

// Sends Data in pieces and reads each piece back from the echo before the next.
std::string EchoRoundTrip(TSocket &S, const std::string &Data) {
  std::string back;
  const std::size_t piece = 64 * 1024;
  for (std::size_t off = 0; off < Data.size(); off += piece) {
    const std::string part = Data.substr(off, piece);
    if (!S.WriteStr(part, false)) return back;
    std::string got(part.size(), '\0');
    std::size_t have = 0;
    while (have < got.size()) {
      const std::int64_t n = S.Read(got.data() + have, static_cast<std::int64_t>(got.size() - have));
      if (n <= 0) return back;
      have += static_cast<std::size_t>(n);
    }
    back += got;
  }
  return back;
}

std::string RandomBytes(std::size_t N) {
  std::mt19937 gen(45);
  std::string s(N, '\0');
  for (auto &c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class SocketTest : public ::testing::Test {
protected:
  TSocketSettingsGuard fGuard;
};

TEST_F(SocketTest, ProxyPeersCarryAMegabyteByteExactToTheDestination) {
  struct TCase {
    const char *Name;
    const char *Script;
    const char *Tool;
    int Version;
    bool Auth;
    const char16_t *Password;
    bool Reaches;
  };
  const TCase cases[] = {
      {"danted SOCKS4", "danted.sh", "danted", 4, false, u"", true},
      {"danted SOCKS5", "danted.sh", "danted", 5, false, u"", true},
      {"microsocks SOCKS5, right password", "microsocks.sh", "microsocks", 5, true, u"s3cret", true},
      {"microsocks SOCKS5, wrong password", "microsocks.sh", "microsocks", 5, true, u"wrong", false},
  };
  TServer echo("127.0.0.2", Echo);
  const std::string data = RandomBytes(1024 * 1024);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (!ServerInstalled(c.Tool)) {
      if (std::getenv("CI")) FAIL() << c.Tool << " is not installed (scripts/install-deps.sh)";
      GTEST_SKIP() << c.Tool << " is not installed";
    }
    std::vector<std::string> extra;
    if (std::string(c.Script) == "microsocks.sh") extra = {"tester", "s3cret"};
    TPeerScript peer(c.Script, extra);
    ASSERT_NE(peer.Port(), 0) << "the proxy did not start";
    UseProxy(c.Version, c.Auth, peer.Port(), u"tester", c.Password);
    const int before = echo.Accepted();
    TSocket s(10);
    const bool ok = s.ConnectPuny("127.0.0.2", echo.Port());
    ASSERT_EQ(ok, c.Reaches) << "error " << s.LastError();
    if (!ok) {
      EXPECT_EQ(echo.Accepted(), before);
      continue;
    }
    EXPECT_EQ(s.PeerName(), "127.0.0.2");
    EXPECT_TRUE(EchoRoundTrip(s, data) == data);
  }
}

TEST_F(SocketTest, LocalNamesConnectDirectlyWhileOtherAddressesUseTheProxy) {
  TServer echo4("127.0.0.1", Echo);
  TServer echo6("::1", Echo);
  TServer echo2("127.0.0.2", Echo);
  // A proxy that takes the connection and answers nothing.
  TServer proxy("127.0.0.1", [](int Fd) {
    char b[16];
    recv(Fd, b, sizeof b, 0);
  });
  UseProxy(5, false, proxy.Port());
  struct TCase {
    const char *Host;
    std::uint16_t Port;
    bool Direct;
  };
  const TCase cases[] = {{"LocalHost", echo4.Port(), true},
                         {"localhost", echo4.Port(), true},
                         {"127.0.0.1", echo4.Port(), true},
                         {"::1", echo6.Port(), true},
                         {" 127.0.0.1 ", echo4.Port(), true},
                         {"127.0.0.2", echo2.Port(), false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Host);
    const int proxied = proxy.Accepted();
    TSocket s(2);
    const bool ok = s.ConnectPuny(c.Host, c.Port);
    if (c.Direct) {
      ASSERT_TRUE(ok) << "error " << s.LastError();
      EXPECT_EQ(EchoRoundTrip(s, "ping"), "ping");
      EXPECT_EQ(proxy.Accepted(), proxied);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(proxy.Accepted(), proxied + 1);
    }
  }
}

// A proxy that answers each expected request with its reply, in turn.
struct TScriptedCase {
  const char *Name;
  int Version;
  bool Auth;
  std::u16string User;
  const char *Destination;
  std::vector<std::pair<std::string, std::string>> Steps;  // what must arrive, then what is sent back
  bool Connects;
  int Error;
  const char *SockName;
};

TEST_F(SocketTest, ProxyRepliesAndRequestsFollowTheSocksDialogues) {
  using namespace std::string_literals;
  const std::string port = "\x01\xBB"s;  // 443
  const std::string greet = "\x05\x01\x00"s, greetAuth = "\x05\x01\x02"s;
  const std::string socks4 = "\x04\x01"s + port + "\x0A\x00\x00\x07\x00"s;
  const TScriptedCase cases[] = {
      {"SOCKS5 without acceptable method", 5, false, u"", "mail.example", {{greet, "\x05\xFF"s}}, false, 0, nullptr},
      {"SOCKS5 granted with an IPv4 bound address",
       5,
       false,
       u"",
       "mail.example",
       {{greet, "\x05\x00"s},
        {"\x05\x01\x00\x03\x0Cmail.example"s + port, "\x05\x00\x00\x01\x0A\x01\x02\x03\x00\x19"s}},
       true,
       0,
       "[10.1.2.3]"},
      {"SOCKS5 with logon, granted with a bound name",
       5,
       true,
       u"u",
       "10.9.9.9",
       {{greetAuth, "\x05\x02"s},
        {"\x01\x01u\x02pw"s, "\x01\x00"s},
        {"\x05\x01\x00\x03\x08"s + "10.9.9.9" + port, "\x05\x00\x00\x03\x04gate\x00\x19"s}},
       true,
       0,
       "gate"},
      {"SOCKS5 logon refused",
       5,
       true,
       u"u",
       "mail.example",
       {{greetAuth, "\x05\x02"s}, {"\x01\x01u\x02pw"s, "\x01\x01"s}},
       false,
       0,
       nullptr},
      {"SOCKS5 connect refused",
       5,
       false,
       u"",
       "mail.example",
       {{greet, "\x05\x00"s}, {"\x05\x01\x00\x03\x0Cmail.example"s + port, "\x05\x05\x00\x01"s}},
       false,
       0,
       nullptr},
      {"SOCKS5 user name over 255 bytes",
       5,
       true,
       std::u16string(128, u'\u00E9'),
       "mail.example",
       {{greetAuth, "\x05\x02"s}},
       false,
       EADDRNOTAVAIL,
       nullptr},
      {"SOCKS4 granted", 4, false, u"", "10.0.0.7", {{socks4, "\x00\x5A\x00\x00\x00\x00\x00\x00"s}}, true, 0, nullptr},
      {"SOCKS4 rejected",
       4,
       false,
       u"",
       "10.0.0.7",
       {{socks4, "\x00\x5B\x00\x00\x00\x00\x00\x00"s}},
       false,
       EADDRNOTAVAIL,
       nullptr},
      {"SOCKS4 destination with IPv6 only", 4, false, u"", "fd00::7", {}, false, EADDRNOTAVAIL, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string expected;
    for (const auto &step : c.Steps) expected += step.first;
    std::promise<std::string> received;
    auto got = received.get_future();
    TServer proxy("127.0.0.1", [&](int Fd) {
      std::string all;
      for (const auto &step : c.Steps) {
        std::string req(step.first.size(), '\0');
        if (!RecvAll(Fd, req.data(), req.size())) break;
        all += req;
        SendAll(Fd, step.second);
      }
      received.set_value(all);
      char b[64];
      recv(Fd, b, sizeof b, 0);
    });
    UseProxy(c.Version, c.Auth, proxy.Port(), c.User, u"pw");
    TSocket s(3);
    EXPECT_EQ(s.ConnectPuny(c.Destination, 443), c.Connects);
    EXPECT_EQ(s.LastError(), c.Error);
    if (c.SockName) {
      EXPECT_EQ(s.SockName(), c.SockName);
    }
    s.TerminateSocket();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(got.get(), expected);
  }
  // The refusals that cannot be told by the proxy's answer are logged, without the secrets.
  const std::string log = fGuard.ExLog();
  EXPECT_NE(log.find("Socket:SOCKS5 proxy logon refused"), std::string::npos) << log;
  EXPECT_NE(log.find("Socket:SOCKS4 proxy: the destination fd00::7 has no IPv4 address"), std::string::npos) << log;
  EXPECT_EQ(log.find("pw"), std::string::npos) << log;
}

TEST_F(SocketTest, ConnectTimeOutEndsWithETIMEDOUT) {
  TFullBacklog full;
  TSocket s(2);
  const auto start = TClock::now();
  EXPECT_FALSE(s.ConnectPuny("127.0.0.1", full.Port()));
  const auto spent = MsSince(start);
  EXPECT_EQ(s.LastError(), ETIMEDOUT);
  EXPECT_GE(spent, 1900);
  EXPECT_LT(spent, 5000);
}

TEST_F(SocketTest, TerminateFromAnotherThreadEndsAnUnlimitedConnectAndAWaitingRead) {
  {
    TFullBacklog full;
    TSocket s(0);
    EXPECT_EQ(s.TimeoutMs(), kSocketInfinite);
    std::atomic<bool> terminated{false};
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      terminated = true;
      s.TerminateSocket();
    });
    const auto start = TClock::now();
    EXPECT_FALSE(s.ConnectPuny("127.0.0.1", full.Port()));
    const auto spent = MsSince(start);
    EXPECT_TRUE(terminated.load());  // it waited until then
    EXPECT_LT(spent, 1500 + 1000);
    EXPECT_TRUE(s.SocketTerminatedByUser());
    killer.join();
  }
  {
    TServer silent("127.0.0.1", [](int Fd) {
      char b[16];
      recv(Fd, b, sizeof b, 0);
    });
    TSocket s(0);
    ASSERT_TRUE(s.ConnectPuny("127.0.0.1", silent.Port()));
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      s.TerminateSocket();
    });
    char buf[8];
    const auto start = TClock::now();
    EXPECT_EQ(s.ReadBlocking(buf, sizeof buf), 0);
    EXPECT_LT(MsSince(start), 300 + 1000);
    killer.join();
    // A terminated socket refuses further I/O.
    EXPECT_EQ(s.ReadBlocking(buf, sizeof buf), 0);
    EXPECT_FALSE(s.WriteStr("x", false));
  }
}

// A resolver that answers every name with a fixed list.
class TListResolver : public TNameResolver {
public:
  explicit TListResolver(TAddrInfoList L) : fList(std::move(L)) {}
  std::vector<std::uint32_t> GetHostByNameAsync(const std::string &, const TTerminateEvent *) override { return {}; }
  bool GetAddrInfoAsync(const std::string &H, const std::string &P, int T, const TTerminateEvent *A, int &S,
                        TAddrInfoList &R, int Pr) override {
    return GetAddrInfoExAsync(H, P, T, A, S, R, Pr);
  }
  bool GetAddrInfoExAsync(const std::string &, const std::string &, int, const TTerminateEvent *, int &,
                          TAddrInfoList &R, int) override {
    R = fList;
    return true;
  }
  std::string GetHostNameByAddr(const sockaddr *A, socklen_t L, bool N) override {
    return fSystem.GetHostNameByAddr(A, L, N);
  }
  bool GetAddrInfoUnavailable() override { return false; }
  bool GetAddrInfoExUnavailable() override { return false; }
  bool MarkUnavailable(bool) override { return false; }

private:
  TAddrInfoList fList;
  TSystemNameResolver fSystem;
};

TEST_F(SocketTest, RefusedFirstAddressReachesTheFailEventAndTheSecondIsTried) {
  TServer echo("127.0.0.1", Echo);
  std::uint16_t closedPort = 0;
  close(ListenOn("127.0.0.1", 1, closedPort));  // nothing listens there now
  TListResolver fake({MakeAddrInfoEntry("127.0.0.1", closedPort), MakeAddrInfoEntry("127.0.0.1", echo.Port())});
  SetNameResolver(&fake);
  std::vector<TConnectEventArgs> tried, failed;
  TSocket s(5);
  s.FOnConnectTryEvent = [&](TSocket &, const TConnectEventArgs &A) {
    tried.push_back(A);
    return true;
  };
  s.FOnConnectFailEvent = [&](TSocket &, const TConnectEventArgs &A) {
    failed.push_back(A);
    return true;
  };
  ASSERT_TRUE(s.ConnectPuny("two.example", 25));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Index, 0);
  EXPECT_TRUE(failed[0].Multiple);
  EXPECT_EQ(failed[0].CurrentAddress, "127.0.0.1");
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_EQ(tried[1].Index, 1);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(EchoRoundTrip(s, "hello"), "hello");

  // A fail event answering false stops the walk at the first address.
  TSocket t(5);
  t.FOnConnectFailEvent = [](TSocket &, const TConnectEventArgs &) { return false; };
  EXPECT_FALSE(t.ConnectPuny("two.example", 25));
  EXPECT_EQ(t.LastError(), ECONNREFUSED);
}

TEST_F(SocketTest, EleventhConnectWithinOneSecondStartsInTheNextSecond) {
  TServer echo("127.0.0.1", Echo);
  struct TCase {
    int Limit;
    std::vector<std::int64_t> Seconds;  // the second each of eleven connects starts in
  };
  const std::int64_t s0 = 1'000'000;
  const TCase cases[] = {
      {10, {s0, s0, s0, s0, s0, s0, s0, s0, s0, s0, s0 + 1}},
      {3, {s0, s0, s0, s0 + 1, s0 + 1, s0 + 1, s0 + 2, s0 + 2, s0 + 2, s0 + 3, s0 + 3}},
      {0, std::vector<std::int64_t>(11, s0)},
      {-1, std::vector<std::int64_t>(11, s0)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Limit);
    ResetConnectionRateForTest();
    WorkplaceSettings().MaxConnectionsPerSecond = c.Limit;
    std::int64_t now = s0 * 1000 + 400;
    SocketClock().NowUtcMs = [&] { return now; };
    SocketClock().Sleep = [&](int Ms) { now += Ms; };
    std::vector<std::int64_t> seconds;
    for (int i = 0; i < 11; ++i) {
      TSocket s(5);
      s.FOnConnectTryEvent = [&](TSocket &, const TConnectEventArgs &) {
        seconds.push_back(now / 1000);
        return true;
      };
      ASSERT_TRUE(s.ConnectPuny("127.0.0.1", echo.Port()));
    }
    EXPECT_EQ(seconds, c.Seconds);
  }
}

// A wake event set from another thread ends a long wait with sweWoken and
// leaves the connection as it was; once reset, waits run to their end again.
TEST_F(SocketTest, AWakeEventEndsAWaitButNotTheConnection) {
  TServer silent("127.0.0.1", [](int Fd) {
    char b[16];
    recv(Fd, b, sizeof b, 0);
  });
  TSocket s(0);
  ASSERT_TRUE(s.ConnectPuny("127.0.0.1", silent.Port()));
  // Writable from the start: only reads are waited for below.
  (void)s.WaitFor(0);
  TTerminateEvent wake;
  s.SetWakeEvent(&wake);
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    wake.Set();
  });
  const TSocketWaitEvents e = s.WaitFor(60000);
  waker.join();
  EXPECT_TRUE(SweHas(e, sweWoken));
  EXPECT_FALSE(SweHas(e, sweTimeout));
  EXPECT_FALSE(SweHas(e, sweTerminated));
  EXPECT_FALSE(s.SocketTerminatedByUser());
  wake.Reset();
  EXPECT_FALSE(wake.IsSet());
  const TSocketWaitEvents later = s.WaitFor(100);
  EXPECT_TRUE(SweHas(later, sweTimeout));
  EXPECT_FALSE(SweHas(later, sweWoken));
  EXPECT_TRUE(s.WriteStr("still open", true));
  s.SetWakeEvent(nullptr);
}

TEST_F(SocketTest, WriteStrOfAnEmptyTextSendsOnlyWhatCRLFAdds) {
  TServer echo("127.0.0.1", Echo);
  struct TCase {
    bool CRLF;
    bool Result;
    std::string Sent;
  };
  const TCase cases[] = {{false, false, ""}, {true, true, "\r\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.CRLF);
    TSocket s(5);
    ASSERT_TRUE(s.ConnectPuny("127.0.0.1", echo.Port()));
    EXPECT_EQ(s.WriteStr("", c.CRLF), c.Result);
    ASSERT_TRUE(s.WriteStr("|", false));
    std::string got;
    char ch;
    while (s.Read(&ch, 1) == 1 && ch != '|') got += ch;
    EXPECT_EQ(got, c.Sent);
  }
}

// A socket whose own primitives change every byte, as an encrypting one would.
class TFlippingSocket : public TSocket {
public:
  using TSocket::TSocket;
  TNonBlockingResult WriteNonBlocking(const void *Data, std::int64_t Size, std::int64_t &Actually) override {
    std::string flipped(static_cast<const char *>(Data), static_cast<std::size_t>(Size));
    for (auto &c : flipped) c = static_cast<char>(c ^ 0x20);
    return TSocket::WriteNonBlocking(flipped.data(), Size, Actually);
  }
  TNonBlockingResult ReadNonBlocking(void *Buffer, std::int64_t Size, std::int64_t &Actually) override {
    const TNonBlockingResult r = TSocket::ReadNonBlocking(Buffer, Size, Actually);
    auto *p = static_cast<char *>(Buffer);
    for (std::int64_t i = 0; i < Actually; ++i) p[i] = static_cast<char>(p[i] ^ 0x01);
    return r;
  }
};

TEST_F(SocketTest, DerivedPrimitivesCarryTheSessionButNeverTheProxyDialogue) {
  using namespace std::string_literals;
  std::promise<std::string> session;
  auto got = session.get_future();
  // A SOCKS4 proxy that grants the request and then reports the first session bytes.
  TServer proxy("127.0.0.1", [&](int Fd) {
    std::string req(9, '\0');
    if (!RecvAll(Fd, req.data(), req.size()) || req != "\x04\x01\x00\x19\x0A\x00\x00\x07\x00"s) {
      session.set_value("bad request");
      return;
    }
    SendAll(Fd, "\x00\x5A\x00\x00\x00\x00\x00\x00"s);
    std::string data(4, '\0');
    session.set_value(RecvAll(Fd, data.data(), data.size()) ? data : std::string());
    SendAll(Fd, "pong");
  });
  UseProxy(4, false, proxy.Port());
  TFlippingSocket s(5);
  ASSERT_TRUE(s.ConnectPuny("10.0.0.7", 25));
  ASSERT_TRUE(s.WriteStr("ping", false));
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(got.get(), "PING");
  std::string back(4, '\0');
  ASSERT_EQ(s.Read(back.data(), 4), 4);
  EXPECT_EQ(back, "qnof");
  EXPECT_EQ(s.Seek(0, soCurrent), 4);
}

TEST_F(SocketTest, TakingOverAConnectionMovesTheHandleAndTheTerminateEvent) {
  TServer echo("127.0.0.1", Echo);
  auto plain = std::make_unique<TSocket>(5);
  ASSERT_TRUE(plain->ConnectPuny("127.0.0.1", echo.Port()));
  TSocket taker(0);
  taker.SetUnderlyingSocket(plain.get());
  EXPECT_EQ(plain->Handle(), -1);
  EXPECT_EQ(taker.TimeoutMs(), 5000u);
  EXPECT_EQ(taker.SocketState(), ssConnectedSessionLayer);
  plain.reset();  // freeing the old object leaves the connection alone
  EXPECT_EQ(EchoRoundTrip(taker, "still there"), "still there");
}

TEST_F(SocketTest, ListeningBindsTheLocalAddressWithoutTheProxy) {
  TServer proxy("127.0.0.1", [](int) {});
  UseProxy(5, false, proxy.Port());
  std::uint16_t port = 0;
  close(ListenOn("127.0.0.2", 1, port));
  TSocket listener(5);
  ASSERT_TRUE(listener.ConnectOrListenPuny("127.0.0.2", port, true)) << listener.LastError();
  EXPECT_EQ(proxy.Accepted(), 0);
  WorkplaceSettings().SOCKSProxyEnabled = false;
  TSocket client(5);
  EXPECT_TRUE(client.ConnectPuny("127.0.0.2", port));
}

// The local name comes through the resolver, here with a PTR answer of the test's choosing.
TEST_F(SocketTest, SockNameIsTheReverseNameOrTheBracketedAddress) {
  TServer echo("127.0.0.1", Echo);
  struct TCase {
    int PtrStatus;
    const char *PtrAnswer;
    const char *Expected;
  };
  const TCase cases[] = {
      {0, "relay.example.org", "relay.example.org"},
      {0, "bad name!", "[127.0.0.1]"},
      {0, "", "1.0.0.127.in-addr.arpa"},
      {2, "", "[127.0.0.1]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Expected);
    TResolverBackEnds b = SystemResolverBackEnds();
    b.QueryPtr = [&](const std::string &, std::string &Ptr) {
      Ptr = c.PtrAnswer;
      return c.PtrStatus;
    };
    TSystemNameResolver r(b);
    SetNameResolver(&r);
    TSocket s(5);
    ASSERT_TRUE(s.ConnectPuny("127.0.0.1", echo.Port()));
    EXPECT_EQ(s.SockName(), c.Expected);
    SetNameResolver(nullptr);
  }
}

}  // namespace

// The bound address of a SOCKS5 reply becomes the name the client greets a
// server with: a name from the proxy that a greeting cannot carry (a line
// break, a blank) is dropped, so that the proxy cannot write into the session.
TEST(SocksReplies, TheBoundNameIsKeptOnlyWhenAGreetingCanCarryIt) {
  using namespace std::string_literals;
  const std::string port = "\x00\x19"s;
  const struct {
    const char *Name;
    std::string Reply;
    bool Granted;
    std::string Bound;
  } cases[] = {
      {"IPv4", "\x05\x00\x00\x01\x0A\x01\x02\x03"s + port, true, "[10.1.2.3]"},
      {"host name", "\x05\x00\x00\x03\x04gate"s + port, true, "gate"},
      {"host name with a line break", "\x05\x00\x00\x03\x0Bgate\r\nRSET\r"s + port, true, ""},
      {"host name with a blank", "\x05\x00\x00\x03\x06gate x"s + port, true, ""},
      {"empty host name", "\x05\x00\x00\x03\x00"s + port, true, ""},
      {"IPv6", "\x05\x00\x00\x04"s + std::string(16, '\x01') + port, true, ""},
      {"refused", "\x05\x05\x00\x01\x0A\x01\x02\x03"s + port, false, ""},
      {"cut short in the name", "\x05\x00\x00\x03\x08gate"s, false, ""},
      {"cut short before the port", "\x05\x00\x00\x01\x0A\x01\x02\x03"s, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::size_t pos = 0;
    const TSocksRecv recv = [&](void *Buffer, std::size_t Len) {
      if (Len > c.Reply.size() - pos) return false;
      std::memcpy(Buffer, c.Reply.data() + pos, Len);
      pos += Len;
      return true;
    };
    std::string bound = "stale";
    EXPECT_EQ(ReadSocks5ConnectReply(recv, bound), c.Granted);
    EXPECT_EQ(bound, c.Bound);
  }
}
