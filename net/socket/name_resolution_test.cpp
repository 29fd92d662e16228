/*
 * Runs the system resolver over its real back-ends or over fakes, by itself or under a connecting
 * socket. A test copies the system's back-ends, replaces the calls it wants to steer or count, and
 * builds a resolver on the result; where a socket has to use that resolver, SetNameResolver
 * installs it first. The fakes hold references to locals of the test, so a lookup that hangs in
 * one has to be let go and collected before the test body ends. Start-up switches are set through
 * NetworkStartFlags, and the exception log is read through the fixture's guard.
 */
#include "net/socket/name_resolution.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/socket/socket_test_support.h"

using namespace sockets_test;

namespace {

using TClock = std::chrono::steady_clock;

// Taken from the steady clock, so a change of the system time during a test cannot distort the
// result.
std::int64_t MsSince(TClock::time_point T) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - T).count();
}

// A getaddrinfo that hangs until it is let go.
struct THang {
  // M guards Released. The flag carries the release, not the notification, so a Wait that begins
  // after Release returns at once.
  std::mutex M;
  std::condition_variable Cv;
  bool Released = false;
  void Release() {
    std::lock_guard<std::mutex> g(M);
    Released = true;
    Cv.notify_all();
  }
  int Wait() {
    std::unique_lock<std::mutex> g(M);
    Cv.wait(g, [&] { return Released; });
    // Once let go, the lookup ends as a failed one, with its output list untouched.
    return EAI_NONAME;
  }
};

class NameResolutionTest : public ::testing::Test {
protected:
  // gtest builds a new fixture object for each test, so the guard is made before a test's body and
  // destroyed after it.
  TSocketSettingsGuard fGuard;
};

TEST_F(NameResolutionTest, HungLookupIsLeftOnTerminationAndFreedByALaterLookup) {
  THang hang;
  TResolverBackEnds b = SystemResolverBackEnds();
  // Just the one made-up host hangs. Other names reach the real getaddrinfo, which the collecting
  // lookups further down rely on.
  b.GetAddrInfo = [&](const std::string &Host, const std::string &Port, int T, int P, TAddrInfoList &Out) {
    if (Host == "hang.example") return hang.Wait();
    return SystemResolverBackEnds().GetAddrInfo(Host, Port, T, P, Out);
  };
  TSystemNameResolver r(b);
  SetNameResolver(&r);
  NetworkStartFlags().NoGetAddrInfo[0] = true;  // the thread back-end, which the hang sits in

  // A time-out of 0 means no limit, and the lookup is handed nothing but the terminate event, so
  // the killer thread alone can end this wait.
  TSocket s(0);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.TerminateSocket();
  });
  const auto start = TClock::now();
  EXPECT_FALSE(s.ConnectPuny("hang.example", 25));
  // Termination comes after about 300 ms and the call has 1000 ms more to return. A connect that
  // waited for its lookup would never get here, because Release is called further down.
  EXPECT_LT(MsSince(start), 300 + 1000);
  killer.join();
  // The lookup's thread still sits in hang.Wait, so it cannot have been freed yet.
  EXPECT_EQ(r.AbandonedLookupCount(), 1u);

  hang.Release();
  // Once the hung lookup has ended, the next lookup frees it.
  const auto deadline = TClock::now() + std::chrono::seconds(10);
  std::size_t left = 1;
  // Each pass makes a real lookup, because a lookup is what frees the ended ones; asking for the
  // count does not. The released thread may need a moment to finish, hence the 20 ms pauses, for
  // up to 10 seconds.
  while (left != 0 && TClock::now() < deadline) {
    int status = 0;
    TAddrInfoList list;
    EXPECT_TRUE(r.GetAddrInfoAsync("127.0.0.1", "25", SOCK_STREAM, nullptr, status, list, IPPROTO_TCP));
    left = r.AbandonedLookupCount();
    if (left != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(left, 0u);
}

// Lookups through getaddrinfo_a by several threads at once, each waiter
// woken again and again by a signal while glibc's helper threads finish its
// request: a lookup may end at any moment of its waiter's wait, and none may
// leave anything of that waiter with glibc once it has returned (a waiter's
// record left behind is written by the helper later, which ended the
// process by a fault in the helper thread, where no handler runs).
TEST_F(NameResolutionTest, LookupsThatEndWhileTheirWaitersAreWokenAllAnswer) {
  TSystemNameResolver r;
  struct sigaction wake {}, saved {};
  // An empty handler is enough to interrupt a wait. Without one SIGURG is ignored by default and
  // would wake nobody.
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  ASSERT_EQ(sigaction(SIGURG, &wake, &saved), 0);
  constexpr int kThreads = 8, kLookups = 400;
  std::atomic<int> answered{0}, running{kThreads};
  std::atomic<bool> released{false};
  std::vector<pthread_t> ids(kThreads);
  std::vector<std::thread> lookups;
  std::mutex idsLock;
  for (int t = 0; t < kThreads; ++t)
    lookups.emplace_back([&, t] {
      {
        std::lock_guard<std::mutex> g(idsLock);
        ids[static_cast<std::size_t>(t)] = pthread_self();
      }
      for (int i = 0; i < kLookups; ++i) {
        int status = 0;
        TAddrInfoList list;
        // The port runs from 1000 to 1399, so the requests of one thread differ from each other.
        if (r.GetAddrInfoExAsync("127.0.0.1", std::to_string(1000 + i), SOCK_STREAM, nullptr, status, list,
                                 IPPROTO_TCP) &&
            !list.empty())
          ++answered;
      }
      --running;
      // The thread stays until the signals have stopped: none reaches a thread that ended.
      while (!released.load()) std::this_thread::yield();
    });
  while (running.load() > 0) {
    {
      std::lock_guard<std::mutex> g(idsLock);
      // A zero id belongs to a thread that has not recorded itself yet and is passed over.
      for (const pthread_t id : ids)
        if (id) pthread_kill(id, SIGURG);
    }
    std::this_thread::yield();
  }
  // Set after the last round of signals, so each id signalled belonged to a thread still running.
  released = true;
  for (std::thread &t : lookups) t.join();
  sigaction(SIGURG, &saved, nullptr);
  EXPECT_EQ(answered.load(), kThreads * kLookups);
}

TEST_F(NameResolutionTest, NoGetAddrInfoSwitchResolvesByHostNameAndGivesIPv6NoReverseName) {
  TServer echo("127.0.0.1", Echo);
  struct TCalls {
    int AddrInfo = 0, HostByName = 0;
  } calls;
  TResolverBackEnds b = SystemResolverBackEnds();
  // The originals are kept as copies, since the wrappers that call them are about to take their
  // places in b.
  auto sysAddrInfo = b.GetAddrInfo;
  auto sysHostByName = b.GetHostByName;
  b.GetAddrInfo = [&](const std::string &H, const std::string &P, int T, int Pr, TAddrInfoList &Out) {
    ++calls.AddrInfo;
    return sysAddrInfo(H, P, T, Pr, Out);
  };
  b.GetHostByName = [&](const std::string &H) {
    ++calls.HostByName;
    return sysHostByName(H);
  };
  TSystemNameResolver r(b);
  SetNameResolver(&r);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  const auto *v6addr = reinterpret_cast<const sockaddr *>(&v6);

  // Without the switch an IPv6 address has a name (at least its numeric text).
  EXPECT_NE(r.GetHostNameByAddr(v6addr, sizeof v6, false), "");

  // Both entries are set here. The first test sets entry 0 alone, which leaves the thread back-end
  // in use.
  for (bool &flag : NetworkStartFlags().NoGetAddrInfo) flag = true;
  EXPECT_TRUE(r.GetAddrInfoUnavailable());
  EXPECT_TRUE(r.GetAddrInfoExUnavailable());
  TSocket s(5);
  ASSERT_TRUE(s.ConnectPuny("localhost", echo.Port())) << s.LastError();
  // With both back-ends off, the connect goes through HostByNameConnect. "localhost" is not a
  // numeric address, so it costs exactly one host name lookup.
  EXPECT_EQ(calls.HostByName, 1);
  EXPECT_EQ(calls.AddrInfo, 0);
  EXPECT_EQ(r.GetHostNameByAddr(v6addr, sizeof v6, false), "");
  EXPECT_EQ(r.GetHostNameByAddr(v6addr, sizeof v6, true), "");
}

TEST_F(NameResolutionTest, IPv4ReverseNamesComeFromThePtrAnswerOrTheDottedAddress) {
  struct TCase {
    const char *Name;
    bool DnsClient;
    int PtrStatus;
    const char *PtrAnswer;
    const char *HostByAddr;
    bool NumericOnly;
    const char *Expected;
  };
  // A query that succeeds without a name yields the query name itself, while a failed one yields
  // the dotted address. The "never" in the DNS error row would show up if gethostbyaddr were asked
  // after a failed query.
  const TCase cases[] = {
      {"PTR record", true, 0, "mx.example.org", "", false, "mx.example.org"},
      {"answer without PTR record", true, 0, "", "", false, "4.3.2.10.in-addr.arpa"},
      {"DNS error", true, 3, "", "never", false, "10.2.3.4"},
      {"no DNS client: gethostbyaddr", false, 0, "", "host.lan", false, "host.lan"},
      {"no DNS client, no name", false, 0, "", "", false, "10.2.3.4"},
      {"numeric only", true, 0, "mx.example.org", "host.lan", true, "10.2.3.4"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string asked;
    TResolverBackEnds b = SystemResolverBackEnds();
    b.DnsClientAvailable = c.DnsClient;
    b.QueryPtr = [&](const std::string &Name, std::string &Ptr) {
      asked = Name;
      Ptr = c.PtrAnswer;
      return c.PtrStatus;
    };
    b.GetHostByAddr = [&](std::uint32_t) { return std::string(c.HostByAddr); };
    TSystemNameResolver r(b);
    const TAddrInfoEntry e = MakeAddrInfoEntry("10.2.3.4", 25);
    EXPECT_EQ(r.GetHostNameByAddr(reinterpret_cast<const sockaddr *>(&e.Addr), e.AddrLen, c.NumericOnly),
              c.Expected);
    if (c.DnsClient && !c.NumericOnly) {
      EXPECT_EQ(asked, "4.3.2.10.in-addr.arpa");
    }
  }
}

TEST_F(NameResolutionTest, LogSwitchWritesEachReverseLookupStepToTheExceptionLog) {
  TResolverBackEnds b = SystemResolverBackEnds();
  b.QueryPtr = [](const std::string &, std::string &) { return 2; };
  TSystemNameResolver r(b);
  const TAddrInfoEntry e = MakeAddrInfoEntry("10.2.3.4", 25);
  const auto *sa = reinterpret_cast<const sockaddr *>(&e.Addr);
  r.GetHostNameByAddr(sa, e.AddrLen, false);
  EXPECT_EQ(fGuard.ExLog(), "");  // nothing without the switch

  NetworkStartFlags().LogIpResolver = true;
  EXPECT_EQ(r.GetHostNameByAddr(sa, e.AddrLen, false), "10.2.3.4");
  const std::string log = fGuard.ExLog();
  // The 16 bytes are the size of an IPv4 socket address. The last fragment stops at the
  // parenthesis, so the wording of the error text is left open.
  for (const char *line : {"ip_resolver:GetHostNameByAddr with 16 bytes",
                           "ip_resolver:Resolving 4.3.2.10.in-addr.arpa using DnsQuery",
                           "ip_resolver:DnsQuery returned error 2 ("})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
