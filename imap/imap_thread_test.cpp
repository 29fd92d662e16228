#include "imap/imap_thread.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "imap/imap_thread_test_support.h"
#include "model/account.h"
#include "model/account_settings.h"

namespace {

using namespace imap_test;

bool WaitUntil(const std::function<bool()> &Cond, int MaxMs = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
  while (!Cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::unique_ptr<TImapRfcCommand> Capability() { return std::make_unique<TImapCapabilityRfcCommand>(); }

// What a login task saw of the server after each CAPABILITY answer.
struct TSeen {
  std::vector<TImapSessionCapabilities> Caps;
  std::vector<std::vector<std::string>> Auth;
};

// CAPABILITY, LOGIN, CAPABILITY and then the commands of Then, in order;
// LOGOUT expects the server's BYE.
std::unique_ptr<IImapThreadTask> LoginTask(TSeen *Seen, std::vector<std::string> Then = {}, void *Folder = nullptr) {
  auto t = std::make_unique<TOneCommandTask>("TTestLoginTask", Capability);
  t->OnStart = [Folder](TImapThread &T) {
    if (Folder) T.SetSelectedFolder(Folder);
  };
  auto step = std::make_shared<int>(0);
  t->OnDone = [Seen, Then, step](TImapThread &T, TImapStdResponse Kind, std::int32_t &Tag) {
    if (Kind != isrOK) return false;
    const int s = (*step)++;
    if (s == 0 || s == 2) {
      if (Seen) Seen->Caps.push_back(T.GetCapabilitiesSet()), Seen->Auth.push_back(T.AuthTypes());
    }
    if (s == 0) {
      Tag = T.SendCommand(std::make_unique<TImapLoginRfcCommand>("tester", "secret"));
      return true;
    }
    if (s == 1) {
      T.SetAuthenticated();
      Tag = T.SendCommand(Capability());
      return true;
    }
    const std::size_t next = static_cast<std::size_t>(s - 2);
    if (next >= Then.size()) return false;
    if (Then[next] == "LOGOUT") T.GotLogoutBye = true;
    Tag = T.SendCommand(std::make_unique<TImapRfcCommandSimple>(Then[next]));
    return true;
  };
  return t;
}

TImapConnectionSettings Plain(std::uint16_t Port, const std::string &Trace = "") {
  TImapConnectionSettings s;
  s.Server = "127.0.0.1";
  s.Port = Port;
  s.Timeout = 30;
  s.AccountName = u"Test account";
  s.TraceFile = Utf8ToUtf16(Trace);
  return s;
}

bool Has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

TEST(ImapThreadDovecot, PlainSessionTracesWithoutPasswordAndLogsOutGracefully) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer peer;
  ASSERT_NE(peer.Port, 0);
  TTempDir dir("imaptrace");
  const std::string trace = dir / "IMAP_1.log";
  TTestQueue q;
  TSeen seen;
  q.MakeLogin = [&] { return LoginTask(&seen, {"NOOP", "LOGOUT"}); };
  TTestUpdater updater;
  TImapConnectionSettings s = Plain(peer.Port, trace);
  s.TestUpdater = &updater;
  TImapThread t(q, s);
  EXPECT_EQ(RunUntilEnd(t), itcsGracefulLogout);

  ASSERT_EQ(seen.Caps.size(), 2u);
  // Before login Dovecot names its mechanisms; the answer after login
  // replaces both the set and the mechanisms.
  EXPECT_TRUE(seen.Caps[0].Has(iscAuthPlain));
  EXPECT_EQ(seen.Auth[0], (std::vector<std::string>{"LOGIN", "PLAIN"}));
  EXPECT_FALSE(seen.Caps[1].Has(iscAuthPlain));
  EXPECT_TRUE(seen.Caps[1].Has(iscIDLE));
  EXPECT_TRUE(seen.Auth[1].empty());
  EXPECT_TRUE(updater.Has(kImapTestConnecting));
  EXPECT_TRUE(updater.Has(kImapTestConnected));
  EXPECT_FALSE(updater.Has(kImapTestCompletionStatus));

  const std::string log = ReadFileText(trace);
  for (const char *part : {" S: * OK", " C: 00001 CAPABILITY\r\n", " C: 00002 LOGIN \"tester\" ***\r\n",
                           " C: 00004 NOOP\r\n", " C: 00005 LOGOUT\r\n", " S: * BYE"})
    EXPECT_TRUE(Has(log, part)) << part << "\n" << log;
  EXPECT_FALSE(Has(log, "secret")) << log;
  struct stat st {};
  ASSERT_EQ(stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ImapThreadDovecot, StartTlsRefusedEndsTheConnectionBeforeAnyLogin) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer peer;  // ssl = no
  ASSERT_NE(peer.Port, 0);
  TTempDir dir("imaptrace");
  const std::string trace = dir / "IMAP_1.log";
  TTestQueue q;
  q.MakeLogin = [&] { return LoginTask(nullptr); };
  TTestUpdater updater;
  TImapConnectionSettings s = Plain(peer.Port, trace);
  s.ConnRece = 1;
  s.StartTlsRequired = true;
  s.TestUpdater = &updater;
  TImapThread t(q, s);
  EXPECT_EQ(RunUntilEnd(t), itcsUnexpectedImapIrrecoverableError);
  EXPECT_TRUE(updater.Has(kImapTestStartTlsFailed));
  EXPECT_TRUE(q.HasLog(1, 70));
  const std::string log = ReadFileText(trace);
  EXPECT_TRUE(Has(log, " C: TLS0 STARTTLS")) << log;
  EXPECT_FALSE(Has(log, "LOGIN \"")) << log;
  EXPECT_FALSE(Has(log, "CAPABILITY\r\n")) << log;
}

TEST(ImapThreadDovecot, IdleFollowsTheLastTaskAndDoneLetsTheNextOneRun) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer peer;
  ASSERT_NE(peer.Port, 0);
  TTempDir dir("imaptrace");
  const std::string trace = dir / "IMAP_1.log";
  TTestQueue q;
  q.MakeLogin = [&] { return LoginTask(nullptr); };
  TImapThread t(q, Plain(peer.Port, trace));
  t.Start();
  ASSERT_TRUE(WaitUntil([&] { return q.IdleTasks == 1 && Has(ReadFileText(trace), " S: + idling"); }))
      << ReadFileText(trace);
  ASSERT_TRUE(t.CanTakeTask());
  {
    std::lock_guard<std::recursive_mutex> l(q.TaskCS());
    t.AssignCmdTask(std::make_unique<TOneCommandTask>("TTestNoopTask", [] {
      return std::make_unique<TImapNoopRfcCommand>();
    }));
  }
  ASSERT_TRUE(WaitUntil([&] { return q.Finished >= 3; })) << ReadFileText(trace);
  t.Terminate();
  t.WaitForEnd();
  EXPECT_EQ(t.CompletionStatus(), itcsUnexpectedExternalUserAbort);
  const std::string log = ReadFileText(trace);
  const std::size_t idle = log.find(" IDLE\r\n"), done = log.find(" C: DONE\r\n"), noop = log.find(" NOOP\r\n");
  ASSERT_NE(idle, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  ASSERT_NE(noop, std::string::npos) << log;
  EXPECT_LT(idle, done);
  EXPECT_LT(done, noop);
  // One DONE for the one IDLE.
  EXPECT_EQ(log.find(" C: DONE\r\n", done + 1), std::string::npos) << log;
}

TEST(ImapThreadDovecot, WithoutIdleAnIdleConnectionSendsNoopOrLogsOut) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer peer({"basic"});
  ASSERT_NE(peer.Port, 0);
  int folder = 0;
  for (void *selected : {static_cast<void *>(nullptr), static_cast<void *>(&folder)}) {
    TTempDir dir("imaptrace");
    const std::string trace = dir / "IMAP_1.log";
    TTestQueue q;
    TSeen seen;
    q.MakeLogin = [&] { return LoginTask(&seen, {}, selected); };
    TImapWaitTimes times;
    times.NoopOrLogout = 300;
    TImapThread t(q, Plain(peer.Port, trace), times);
    if (!selected) {
      EXPECT_EQ(RunUntilEnd(t), itcsGracefulLogout);
      EXPECT_EQ(q.LogoutTasks, 1);
      EXPECT_EQ(q.NoopTasks, 0);
    } else {
      t.Start();
      EXPECT_TRUE(WaitUntil([&] { return q.NoopTasks >= 2 && q.Finished >= 3; }));
      t.Terminate();
      t.WaitForEnd();
      EXPECT_EQ(q.LogoutTasks, 0);
      EXPECT_TRUE(Has(ReadFileText(trace), " NOOP\r\n"));
    }
    EXPECT_EQ(q.IdleTasks, 0);
    ASSERT_EQ(seen.Caps.size(), 2u);
    EXPECT_FALSE(seen.Caps[1].Has(iscIDLE));
    EXPECT_FALSE(seen.Caps[1].Has(iscLITERAL_PLUS));
  }
}

TEST(ImapThreadDovecot, TlsAndStartTlsCheckTheCertificateAgainstTheAccountsHost) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer peer({"tls"});
  ASSERT_NE(peer.Port, 0);
  ASSERT_NE(peer.ImapsPort, 0);
  TTrustedPeerCert trust(peer.CertFile());
  ASSERT_TRUE(trust.Loaded());
  struct Case {
    const char *Name;
    int ConnRece;
    const char *Host;  // the certificate names "localhost"
    TImapThreadCompletionStatus Status;
  };
  const Case cases[] = {
      {"TLS from the first byte", 2, "localhost", itcsGracefulLogout},
      {"STARTTLS", 1, "localhost", itcsGracefulLogout},
      // A failed handshake is no socket error.
      {"TLS, another host", 2, "127.0.0.1", itcsUnexpectedException},
      {"STARTTLS, another host", 1, "127.0.0.1", itcsUnexpectedImapIrrecoverableError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir("imaptrace");
    const std::string trace = dir / "IMAP_1.log";
    TTestQueue q;
    TSeen seen;
    q.MakeLogin = [&] { return LoginTask(&seen, {"LOGOUT"}); };
    TTestUpdater updater;
    TImapConnectionSettings s = Plain(peer.Port, trace);
    s.Server = c.Host;
    s.PortTLS = peer.ImapsPort;
    s.ConnRece = c.ConnRece;
    s.StartTlsRequired = true;
    s.TestUpdater = &updater;
    TImapThread t(q, s);
    EXPECT_EQ(RunUntilEnd(t), c.Status);
    // The connecting event gets the host (and the port) as its arguments.
    EXPECT_EQ(q.LogText(10), Utf8ToUtf16(c.Host));
    const std::string log = ReadFileText(trace);
    if (c.Status == itcsGracefulLogout) {
      EXPECT_EQ(seen.Caps.size(), 2u);
      EXPECT_TRUE(Has(log, " C: 00002 LOGIN \"tester\" ***")) << log;
      EXPECT_FALSE(Has(log, "secret")) << log;
    } else {
      EXPECT_TRUE(seen.Caps.empty());
      EXPECT_FALSE(Has(log, "LOGIN \"")) << log;
      EXPECT_EQ(updater.Has(kImapTestStartTlsFailed), c.ConnRece == 1);
      // The server was reached: the text names the failed handshake and its alert, not a socket.
      if (c.ConnRece == 2) {
        EXPECT_EQ(t.ErrorText(), u"The TLS handshake with the IMAP server 127.0.0.1 on port " +
                                     Utf8ToUtf16(std::to_string(peer.ImapsPort)) + u" failed: Access denied")
            << Utf16ToUtf8(t.ErrorText());
      }
    }
  }
}

// A Dovecot that accepts only TLS 1.3 ends the TLS 1.2 handshake without an
// alert: IMAP over TLS and STARTTLS fail with what that likely means, and
// nothing of the logon goes out.
TEST(ImapThreadDovecot, AServerOfOnlyTls13FailsWithTheReason) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer peer({"tls", "tls13"});
  ASSERT_NE(peer.ImapsPort, 0);
  TTrustedPeerCert trust(peer.CertFile());
  ASSERT_TRUE(trust.Loaded());
  const char *const kReason =
      "the server closed the connection during the TLS handshake; it may accept only TLS 1.3 or other ciphers";
  for (const int connRece : {2, 1}) {
    SCOPED_TRACE(connRece == 2 ? "TLS from the first byte" : "STARTTLS");
    TTempDir dir("imaptrace");
    const std::string trace = dir / "IMAP_1.log";
    TTestQueue q;
    TSeen seen;
    q.MakeLogin = [&] { return LoginTask(&seen, {"LOGOUT"}); };
    TTestUpdater updater;
    TImapConnectionSettings s = Plain(peer.Port, trace);
    s.Server = "localhost";
    s.PortTLS = peer.ImapsPort;
    s.ConnRece = connRece;
    s.StartTlsRequired = true;
    s.TestUpdater = &updater;
    TImapThread t(q, s);
    EXPECT_NE(RunUntilEnd(t), itcsGracefulLogout);
    EXPECT_TRUE(seen.Caps.empty());
    EXPECT_FALSE(Has(ReadFileText(trace), "LOGIN \""));
    EXPECT_NE(Utf16ToUtf8(t.ErrorText()).find(kReason), std::string::npos) << Utf16ToUtf8(t.ErrorText());
  }
}

// A stream of Size zero bytes that holds nothing in memory.
class TZeroStream : public TStream {
public:
  explicit TZeroStream(std::int64_t ASize) : fSize(ASize) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    std::int64_t n = std::min(Count, fSize - fPos);
    std::memset(Buffer, 'z', static_cast<std::size_t>(n));
    fPos += n;
    return n;
  }
  std::int64_t Write(const void *, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    fPos = Origin == soBeginning ? Offset : (Origin == soCurrent ? fPos + Offset : fSize + Offset);
    return fPos;
  }
  std::int64_t GetSize() override { return fSize; }

private:
  std::int64_t fSize, fPos = 0;
};

TEST(ImapThreadScripted, HostileServersEndTheConnectionWithTheirStatus) {
  struct Case {
    const char *Name;
    std::string Script;
    std::function<std::unique_ptr<IImapThreadTask>()> Login;
    std::function<void(TImapConnectionSettings &, TImapWaitTimes &)> Tune;
    TImapThreadCompletionStatus Status;
    std::function<void(TTestQueue &, TTestUpdater &, const std::string &Trace)> Check;
  };
  auto capability = [] { return std::make_unique<TOneCommandTask>("TTestLoginTask", Capability); };
  const Case cases[] = {
      {"unasked BYE", "S * OK hi\nC \\d+ CAPABILITY\nS * BAD odd\nS * BYE shutting down\nHOLD\n", capability,
       nullptr, itcsUnexpectedBye,
       [](TTestQueue &q, TTestUpdater &u, const std::string &) {
         EXPECT_TRUE(q.HasLog(2, 33));  // BAD: a warning
         EXPECT_TRUE(q.HasLog(1, 33));  // BYE: an error
         EXPECT_TRUE(u.Has(kImapTestCompletionStatus));
       }},
      {"PREAUTH greeting", "S * PREAUTH welcome\nC \\d+ CAPABILITY\nS * BYE bye\nHOLD\n", capability, nullptr,
       itcsUnexpectedBye,
       [](TTestQueue &, TTestUpdater &u, const std::string &) { EXPECT_TRUE(u.Has(kImapTestAuthenticated)); }},
      {"closed while idle", "S * OK hi\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\nCLOSE\n",
       capability, nullptr, itcsSocketClosedDuringIdle,
       [](TTestQueue &q, TTestUpdater &, const std::string &) { EXPECT_FALSE(q.HasLog(1, 70)); }},
      {"number without keyword", "S * OK hi\nC \\d+ CAPABILITY\nS * 12\nHOLD\n", capability, nullptr,
       itcsUnexpectedImapIrrecoverableError,
       [](TTestQueue &q, TTestUpdater &, const std::string &) {
         EXPECT_EQ(q.LogText(70), u"Server generated erroneous response");
       }},
      {"closed", "S * OK hi\nC \\d+ CAPABILITY\nCLOSE\n", capability, nullptr, itcsUnexpectedSocketClosedNoError,
       [](TTestQueue &q, TTestUpdater &, const std::string &) {
         EXPECT_EQ(q.LogText(70), u"Connection unexpectedly closed");
       }},
      {"silent, short account time-out", "S * OK hi\nC \\d+ CAPABILITY\nHOLD\n", capability,
       [](TImapConnectionSettings &s, TImapWaitTimes &w) {
         s.Timeout = 30;
         w.SecondMs = 10;
       },
       itcsUnexpectedSocketError,
       [](TTestQueue &q, TTestUpdater &, const std::string &) {
         EXPECT_EQ(q.LogText(70), u"The server didn't reply anything to the CAPABILITY command in 90 seconds");
       }},
      {"silent, long account time-out", "S * OK hi\nC \\d+ CAPABILITY\nHOLD\n", capability,
       [](TImapConnectionSettings &s, TImapWaitTimes &w) {
         s.Timeout = 120;
         w.SecondMs = 10;
       },
       itcsUnexpectedSocketError,
       [](TTestQueue &q, TTestUpdater &, const std::string &) {
         EXPECT_EQ(q.LogText(70), u"The server didn't reply anything to the CAPABILITY command in 120 seconds");
       }},
      {"continuation while commands wait", "S * OK hi\nSLEEP 0.5\nS + go on\nHOLD\n",
       [] {
         return std::make_unique<TOneCommandTask>("TTestAppendTask", [] {
           auto a = std::make_unique<TImapAppendRfcCommand>("INBOX", true);
           const std::int64_t size = 256 * 1024 * 1024;
           a->AddAppendMessage("()", "\"19-Dec-2026 10:00:00 +0000\"", size);
           a->AddStream(std::make_unique<TZeroStream>(size));
           a->AddCrLf();
           return a;
         });
       },
       nullptr, itcsUnexpectedException,
       [](TTestQueue &q, TTestUpdater &, const std::string &) {
         EXPECT_EQ(q.LogText(70), u"ProcessContinuationRequest -- queue must be empty");
       }},
      {"STARTTLS after a bad greeting", "S * BYE not now\nHOLD\n", capability,
       [](TImapConnectionSettings &s, TImapWaitTimes &) {
         s.ConnRece = 1;
         s.StartTlsRequired = true;
       }, itcsUnexpectedImapIrrecoverableError,
       [](TTestQueue &q, TTestUpdater &u, const std::string &trace) {
         EXPECT_TRUE(u.Has(kImapTestStartTlsFailed));
         EXPECT_EQ(q.LogText(70), u"STARTTLS Error: Unexpected greeting before STARTTLS");
         EXPECT_FALSE(Has(trace, "TLS0 STARTTLS")) << trace;
       }},
      {"STARTTLS refused", "S * OK hi\nC TLS0 STARTTLS\nS * OK first\nS TLS0 NO never\nHOLD\n", capability,
       [](TImapConnectionSettings &s, TImapWaitTimes &) {
         s.ConnRece = 1;
         s.StartTlsRequired = true;
       }, itcsUnexpectedImapIrrecoverableError,
       [](TTestQueue &, TTestUpdater &u, const std::string &trace) {
         EXPECT_TRUE(u.Has(kImapTestStartTlsFailed));
         EXPECT_TRUE(Has(trace, " C: STARTTLS refused")) << trace;
         EXPECT_FALSE(Has(trace, "CAPABILITY")) << trace;
       }},
      {"bytes after the STARTTLS answer", "S * OK hi\nC TLS0 STARTTLS\nS TLS0 OK go\\r\\n* OK injected\nHOLD\n",
       capability, [](TImapConnectionSettings &s, TImapWaitTimes &) {
         s.ConnRece = 1;
         s.StartTlsRequired = true;
       },
       itcsUnexpectedImapIrrecoverableError,
       [](TTestQueue &, TTestUpdater &u, const std::string &trace) {
         EXPECT_TRUE(u.Has(kImapTestStartTlsFailed));
         EXPECT_TRUE(Has(trace, " C: Data after the STARTTLS answer")) << trace;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(c.Script);
    ASSERT_NE(peer.Port, 0);
    TTempDir dir("imaptrace");
    const std::string trace = dir / "IMAP_1.log";
    TTestQueue q;
    q.MakeLogin = c.Login;
    TTestUpdater updater;
    TImapConnectionSettings s = Plain(peer.Port, trace);
    s.TestUpdater = &updater;
    TImapWaitTimes w;
    if (c.Tune) c.Tune(s, w);
    TImapThread t(q, s, w);
    EXPECT_EQ(RunUntilEnd(t), c.Status);
    c.Check(q, updater, ReadFileText(trace));
  }
}

TEST(ImapThreadScripted, DoneWaitsForTheContinuationWhenTheExitRequestComesFirst) {
  TScriptPeer peer(
      "S * OK hi\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 IDLE\nS $T OK done\nC \\d+ IDLE\nSLEEP 0.6\n"
      "S + idling\nC DONE\nS $T OK idle done\nC \\d+ NOOP\nS $T OK noop done\nHOLD\n");
  ASSERT_NE(peer.Port, 0);
  TTempDir dir("imaptrace");
  const std::string trace = dir / "IMAP_1.log";
  TTestQueue q;
  q.MakeLogin = [] { return std::make_unique<TOneCommandTask>("TTestLoginTask", Capability); };
  TImapWaitTimes w;
  w.IdleStart = 100;
  {
    TImapThread t(q, Plain(peer.Port, trace), w);
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadFileText(trace), " C: 00002 IDLE"); })) << ReadFileText(trace);
    {
      std::lock_guard<std::recursive_mutex> l(q.TaskCS());
      t.AssignCmdTask(std::make_unique<TOneCommandTask>("TTestNoopTask", [] {
        return std::make_unique<TImapNoopRfcCommand>();
      }));
    }
    ASSERT_TRUE(WaitUntil([&] { return q.Finished >= 3; })) << ReadFileText(trace);
  }
  // The connection is closed: the script must have run to its end.
  EXPECT_EQ(peer.Wait(), 0);
  const std::string log = ReadFileText(trace);
  const std::size_t plus = log.find(" S: + idling"), done = log.find(" C: DONE\r\n");
  ASSERT_NE(plus, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(plus, done) << log;
  EXPECT_EQ(log.find(" C: DONE\r\n", done + 1), std::string::npos) << log;
}

TEST(ImapThread, SettingsComeFromTheAccount) {
  TUser u;
  TAccountSettings a(u);
  a.SetConnRece(2);
  a.Set_ReceiveStartTlsRequired(true);
  a.SetPort_Imap(1143);
  a.SetPort_Imap_TLS(1993);
  a.SetTimeout(45);
  a.Set_ImapDontUseIdleCmd(true);
  u.SetWStr(accv::Name, u"Work");
  const TImapConnectionSettings s = ImapConnectionSettingsOf(u, "imap.example");
  EXPECT_EQ(s.Server, "imap.example");
  EXPECT_EQ(s.ConnRece, 2);
  EXPECT_TRUE(s.StartTlsRequired);
  EXPECT_EQ(s.Port, 1143);
  EXPECT_EQ(s.PortTLS, 1993);
  EXPECT_EQ(s.Timeout, 45);
  EXPECT_TRUE(s.DontUseIdle);
  EXPECT_FALSE(s.ResetIdle);
  EXPECT_EQ(s.AccountName, u"Work");
  EXPECT_EQ(s.Account, &u);
  // Unset ports are the protocol's own.
  TUser fresh;
  EXPECT_EQ(ImapConnectionSettingsOf(fresh, "x").Port, 143);
  EXPECT_EQ(ImapConnectionSettingsOf(fresh, "x").PortTLS, 993);
}

TEST(ImapThread, NobodyListeningIsASocketError) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
  close(fd);  // nothing listens on the port now
  TTestQueue q;
  q.MakeLogin = [] { return LoginTask(nullptr); };
  TTestUpdater updater;
  TImapConnectionSettings s = Plain(ntohs(a.sin_port));
  s.TestUpdater = &updater;
  TImapThread t(q, s);
  EXPECT_EQ(RunUntilEnd(t), itcsUnexpectedSocketError);
  EXPECT_TRUE(updater.Has(kImapTestConnecting));
  EXPECT_TRUE(updater.Has(kImapTestConnectFailed));
  EXPECT_FALSE(updater.Has(kImapTestConnected));
}

TEST(ImapThread, NoServerNameEndsWithoutTouchingTheNetwork) {
  TTestQueue q;
  bool loginMade = false;
  q.MakeLogin = [&] {
    loginMade = true;
    return nullptr;
  };
  TTestUpdater updater;
  TImapConnectionSettings s = Plain(1);
  s.Server.clear();
  s.TestUpdater = &updater;
  TImapThread t(q, s);
  EXPECT_EQ(RunUntilEnd(t), itcsUnexpectedSocketError);
  EXPECT_TRUE(q.HasLog(1, 141));
  EXPECT_EQ(q.LogText(141),
            u"You haven't specified IMAP4 server for account Test account. Please fill needed information in "
            u"Account/Properties/Transport");
  EXPECT_TRUE(q.QueueTerminated);
  EXPECT_FALSE(updater.Has(kImapTestConnecting));
  EXPECT_FALSE(loginMade);
}

}  // namespace
