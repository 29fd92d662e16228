/*
 * Tests the login task end to end and the mechanisms on their own. SetAccount prepares an account,
 * RunLogin runs a real connection thread against a scripted peer, a Dovecot server or a recording
 * relay, and the TLoginRun it returns carries the state, capabilities and trace that the tests
 * compare. TLoginHost stands in for the account's online task and counts what the login asked of
 * it. In the scripts, C lines hold the pattern of a client command and S lines the server's
 * answer, so both the order and the content of the traffic are fixed.
 */
#include "imap/imap_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/store_files.h"
#include "crypto/hashes.h"
#include "crypto/token_api.h"
#include "crypto/token_test_support.h"
#include "imap/imap_thread_test_support.h"
#include "model/account.h"
#include "net/auth/auth_test_support.h"
#include "model/account_settings.h"
#include "msgformat/mime_coders.h"

namespace {

using namespace imap_test;

// The account task's part in a login, recorded.
class TLoginHost : public IImapLoginHost {
public:
  // Counted before Give is looked at, so a cancelled prompt shows up in Asked as well.
  bool TaskRequestLoginData(std::string &UserName, std::string &Password) override {
    ++Asked;
    if (!Give) return false;
    UserName = User;
    Password = Pass;
    return true;
  }
  void LoginSucceeded() override { ++Logged; }
  void SetFatalErrorLogged() override { Fatal = true; }

  // False plays a user who cancels the prompt.
  bool Give = true;
  std::string User = "tester", Pass = "secret";
  // Atomic because the login task writes them while the connection runs on its own thread.
  std::atomic<int> Asked{0}, Logged{0};
  std::atomic<bool> Fatal{false};
};

// AClearText: the account lets the password go in clear text (the peers of
// most tests speak without TLS on the loopback).
void SetAccount(TUser &U, int AAuthMethod, bool AClearText = true) {
  TAccountSettings a(U);
  a.SetAuthMethod(AAuthMethod);
  a.Set_AllowCleartextLogon(AClearText);
  // The same name as TLoginHost::User. The key token mechanism reads it from the account, the
  // others get theirs from the host.
  a.SetReceiveUser(u"tester");
  // The key token test stores its password under this account name, and TImapCramMD5AuthToken
  // looks it up by the same name.
  U.SetWStr(accv::Name, u"Work");
}

// The settings keep a pointer to the account, so U has to outlive the connection.
TImapConnectionSettings Plain(std::uint16_t Port, TUser &U, const std::string &Trace,
                              const std::string &Server = "127.0.0.1") {
  TImapConnectionSettings s;
  s.Server = Server;
  s.Port = Port;
  s.Timeout = 20;
  s.AccountName = u"Work";
  s.Account = &U;
  s.TraceFile = Utf8ToUtf16(Trace);
  return s;
}

TImapWaitTimes Quick() {
  TImapWaitTimes t;
  t.NoopOrLogout = 200;
  t.IdleStart = 60000;
  return t;
}

// What one login left behind.
struct TLoginRun {
  TImapThreadCompletionStatus Status = itcsUndefined;
  bool Authenticated = false;
  bool Tls = false;
  TImapSessionCapabilities Caps;
  std::string Trace;
};

// Runs a connection whose first task is a real login task until the login
// task finished (or the connection ended), then ends the connection.
TLoginRun RunLogin(std::uint16_t Port, TUser &U, TLoginHost &Host, bool UntilEnd = false,
                   const std::string &Server = "127.0.0.1", std::vector<TLogged> *Logged = nullptr,
                   std::int32_t ConnRece = 0) {
  // The order of declaration matters: the thread is destroyed first, then the queue it refers to,
  // and last the directory that holds its trace.
  TTempDir dir("imaplogin");
  const std::string trace = dir / "trace.log";
  TTestQueue q;
  // Captures the host by reference; it must live until the connection has ended, which RunLogin
  // waits for before returning.
  q.MakeLogin = [&Host] { return std::make_unique<TImapLoginTask>(Host); };
  TImapConnectionSettings settings = Plain(Port, U, trace, Server);
  settings.ConnRece = ConnRece;
  TImapThread t(q, settings, Quick());
  t.Start();
  TLoginRun r;
  // Bounds the polling, so a login that neither finishes nor fails is stopped after 20 seconds and
  // shows up in the caller's checks.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Failing logins throw instead of finishing their task, so their callers set UntilEnd and wait
  // for the thread itself to end. For the others one finished task is enough.
  while (!t.Terminated() && (UntilEnd || q.Finished.load() == 0) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read before Terminate, because ending the session can run a logout, and TImapLogoutTask clears
  // the authenticated state.
  r.Authenticated = t.Authenticated();
  r.Tls = t.IsTls();
  r.Caps = t.GetCapabilitiesSet();
  t.Terminate();
  t.WaitForEnd();
  // The status and the trace are taken after WaitForEnd, when the thread can no longer change the
  // one or write to the other.
  r.Status = t.CompletionStatus();
  r.Trace = ReadFileText(trace);
  // The connection has ended: nothing logs any more.
  if (Logged) *Logged = q.Logged;
  return r;
}

bool Has(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

// Scripted servers: what is sent, and what is not, for each account setting.
TEST(ImapLoginScripted, CommandsFollowTheServersAnnouncementsAndTheAccountsMethod) {
  // One row is one server and one account setting. LoggedOn also selects how RunLogin waits, and
  // SecondCapability is looked at only for rows that log on with the LOGIN command and without
  // PREAUTH.
  struct TCase {
    const char *Name;
    int AuthMethod;
    const char *Script;
    bool LoggedOn;
    std::vector<std::string> InTrace, NotInTrace;
    bool SecondCapability;  // asked again after the login
  } cases[] = {
      {"no ID: CAPABILITY then LOGIN; the OK's code carries the new capabilities", 0,
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
       "C \\d+ LOGIN \"tester\" \"secret\"\nS $T OK [CAPABILITY IMAP4rev1 UIDPLUS UNSELECT] Logged in\nHOLD\n",
       true, {"LOGIN \"tester\" ***"}, {" ID (", "secret"}, false},
      {"ID when announced; without a code the capabilities are asked again", 0,
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 ID\nS $T OK done\n"
       "C \\d+ ID .*\nS * ID NIL\nS $T OK id\nC \\d+ LOGIN \"tester\" \"secret\"\nS $T OK Logged in\n"
       "C \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 ID UIDPLUS\nS $T OK done\nHOLD\n",
       true, {" ID ("}, {"secret"}, true},
      {"LOGINDISABLED: no LOGIN goes out", 0,
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 LOGINDISABLED\nS $T OK done\nHOLD\n",
       false, {"refuses the LOGIN command"}, {"LOGIN \"tester\""}, false},
      {"NTLM not announced: fails with 3271 before anything is sent", 4,
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 AUTH=PLAIN\nS $T OK done\nHOLD\n",
       false, {"authenticate failure: unsupported authentication mechanism"}, {"AUTHENTICATE", "LOGIN "}, false},
      {"RPA has no mechanism: 3267", 5,
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 AUTH=RPA\nS $T OK done\nHOLD\n",
       false, {"Unsupported authentication method selected"}, {"AUTHENTICATE", "LOGIN "}, false},
      {"PREAUTH: no credentials at all", 0,
       "S * PREAUTH welcome\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\nHOLD\n",
       true, {}, {"LOGIN", "AUTHENTICATE"}, false},
      {"NO: the server's text, the fatal mark, no second try", 0,
       "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
       "C \\d+ LOGIN \"tester\" \"secret\"\nS $T NO [AUTHENTICATIONFAILED] Wrong password\nHOLD\n",
       false, {"Wrong password"}, {}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(c.Script);
    // A failed ASSERT leaves the whole test, not just this row; the EXPECT checks below let the
    // remaining rows run.
    ASSERT_NE(peer.Port, 0);
    TUser u;
    SetAccount(u, c.AuthMethod);
    TLoginHost host;
    const TLoginRun r = RunLogin(peer.Port, u, host, !c.LoggedOn);
    EXPECT_EQ(peer.Wait(), 0) << r.Trace;
    EXPECT_EQ(r.Authenticated, c.LoggedOn) << r.Trace;
    if (!c.LoggedOn) {
      // Missing mechanisms, a disabled LOGIN and a NO from the server all have to end as a failed
      // login, with LoginSucceeded never called.
      EXPECT_EQ(r.Status, itcsLoginFailed) << r.Trace;
      EXPECT_EQ(host.Logged.load(), 0);
    }
    for (const std::string &s : c.InTrace) EXPECT_TRUE(Has(r.Trace, s)) << s << "\n" << r.Trace;
    // Several rows list "secret" here although their script demands it in the LOGIN command: the
    // password must reach the server but appear in the trace as ***.
    for (const std::string &s : c.NotInTrace) EXPECT_FALSE(Has(r.Trace, s)) << s << "\n" << r.Trace;
    // Counts the client's CAPABILITY commands. The line end right after the word leaves out the
    // server's lists, which go on with "IMAP4rev1", and the codes inside an OK.
    std::size_t caps = 0;
    for (std::size_t p = r.Trace.find(" CAPABILITY\r\n"); p != std::string::npos;
         p = r.Trace.find(" CAPABILITY\r\n", p + 1))
      ++caps;
    // The PREAUTH row is left out because it logs on without a login command, and its script never
    // announces UIDPLUS.
    if (c.LoggedOn && c.AuthMethod == 0 && std::string(c.Script).find("PREAUTH") == std::string::npos) {
      EXPECT_EQ(caps, c.SecondCapability ? 2u : 1u) << r.Trace;
      // In these scripts UIDPLUS is announced only after the login, so its presence proves that
      // the later list replaced or extended the first.
      EXPECT_TRUE(r.Caps.Has(iscUIDPLUS)) << r.Trace;
    }
  }
}

// "STARTTLS when offered" on an account that does not require it yet: a
// server that offers it makes the account require it from then on; one that
// does not gets the session in clear text, never silently.
TEST(ImapLoginScripted, StartTlsWhenOfferedIsRememberedAndItsAbsenceLogged) {
  // Ends inside the CAPABILITY line, so each row goes on with the capabilities it wants announced.
  const std::string caps = "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 ";
  struct TCase {
    const char *Name;
    std::string Script;
    bool Required;  // afterwards
    bool Warned;
  } cases[] = {
      {"not offered: LOGIN in clear as the account allows, with a warning",
       caps + "AUTH=PLAIN\nS $T OK done\nC \\d+ LOGIN \"tester\" \"secret\"\n"
              "S $T OK [CAPABILITY IMAP4rev1] Logged in\nHOLD\n",
       false, true},
      {"offered: required from now on", caps + "STARTTLS AUTH=PLAIN\nS $T OK done\nC \\d+ STARTTLS\nS $T NO not today\nHOLD\n",
       true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(c.Script);
    ASSERT_NE(peer.Port, 0);
    TUser u;
    SetAccount(u, 0, true);
    TLoginHost host;
    std::vector<TLogged> logged;
    // Required doubles as UntilEnd: the row that offers STARTTLS then refuses it, which ends the
    // connection. The last argument sets ConnRece to 1, the value under which an offer is
    // remembered and its absence is logged.
    const TLoginRun r = RunLogin(peer.Port, u, host, c.Required, "127.0.0.1", &logged, 1);
    EXPECT_EQ(peer.Wait(), 0) << r.Trace;
    // Holds in the refused row too, because the requirement is stored before STARTTLS is sent and
    // the failure does not take it back.
    EXPECT_EQ(TAccountSettings(u).Get_ReceiveStartTlsRequired(), c.Required);
    // What was learnt is kept with the account's settings: the requirement,
    // or that the user was told of the unencrypted connection.
    EXPECT_TRUE(u.GetChanges(uchSettings));
    EXPECT_EQ(TAccountSettings(u).Get_ClearTextNoticeShown(), c.Warned);
    bool warned = false;
    // Type 2 is the warning type of the account log. Exactly the row without an offer may contain
    // such a line.
    for (const TLogged &l : logged)
      warned = warned || (l.Type == 2 && l.Text.find(u"does not offer STARTTLS") != std::u16string::npos);
    EXPECT_EQ(warned, c.Warned) << r.Trace;
  }
}

// Without TLS the password never leaves in clear text unless the account
// allows it: STARTTLS when offered, CRAM-MD5 in place of LOGIN, else nothing.
TEST(ImapLoginScripted, WithoutTlsNoPasswordLeavesInClearTextUnlessTheAccountAllowsIt) {
  const std::string caps = "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 ";
  // ClearTextAllowed is the account's permission, not the expected result: the row with a refused
  // STARTTLS has it set and must still fail.
  struct TCase {
    const char *Name;
    bool ClearTextAllowed;
    std::string Script;
    bool LoggedOn;
    TImapThreadCompletionStatus Status;  // when not logged on
    std::vector<std::string> InTrace, NotInTrace;
  } cases[] = {
      {"LOGIN and PLAIN only: refused before anything is sent", false,
       caps + "AUTH=PLAIN AUTH=LOGIN\nS $T OK done\nHOLD\n", false, itcsLoginFailed,
       {"password is not sent in clear text"}, {"LOGIN \"", "AUTHENTICATE", "secret"}},
      {"CRAM-MD5 offered: it takes the place of LOGIN", false,
       caps + "AUTH=PLAIN AUTH=CRAM-MD5\nS $T OK done\nC \\d+ AUTHENTICATE CRAM-MD5\n"
              "S + PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\nC dGVzdGVyI[A-Za-z0-9+/=]+\n"
              "S $T OK Logged in\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\nHOLD\n",
       true, itcsUndefined, {"AUTHENTICATE CRAM-MD5"}, {"LOGIN \"", "secret"}},
      {"allowed by the account: LOGIN in clear", true,
       caps + "AUTH=PLAIN\nS $T OK done\nC \\d+ LOGIN \"tester\" \"secret\"\n"
              "S $T OK [CAPABILITY IMAP4rev1] Logged in\nHOLD\n",
       true, itcsUndefined, {"LOGIN \"tester\" ***"}, {"secret"}},
      {"STARTTLS offered, then refused: no way back to clear text, even when allowed", true,
       caps + "STARTTLS AUTH=PLAIN\nS $T OK done\nC \\d+ STARTTLS\nS $T NO not today\nHOLD\n", false,
       itcsUnexpectedImapIrrecoverableError, {"STARTTLS refused (not today)"}, {"LOGIN \"", "AUTHENTICATE"}},
      {"STARTTLS answered with bytes after the OK", false,
       caps + "STARTTLS\nS $T OK done\nC \\d+ STARTTLS\nS $T OK begin\\r\\n* OK injected\nHOLD\n", false,
       itcsUnexpectedImapIrrecoverableError, {"Data after the STARTTLS answer"}, {"LOGIN \"", "AUTHENTICATE"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptPeer peer(c.Script);
    ASSERT_NE(peer.Port, 0);
    TUser u;
    SetAccount(u, 0, c.ClearTextAllowed);
    TLoginHost host;
    const TLoginRun r = RunLogin(peer.Port, u, host, !c.LoggedOn);
    EXPECT_EQ(peer.Wait(), 0) << r.Trace;
    EXPECT_EQ(r.Authenticated, c.LoggedOn) << r.Trace;
    if (!c.LoggedOn) {
      // The statuses differ by cause: refusing to send the password is a failed login, while
      // trouble with STARTTLS is an irrecoverable error.
      EXPECT_EQ(r.Status, c.Status) << r.Trace;
      // In these rows the decision falls before any credentials are needed, so the user must not
      // have been prompted.
      EXPECT_EQ(host.Asked.load(), 0) << r.Trace;
    }
    for (const std::string &s : c.InTrace) EXPECT_TRUE(Has(r.Trace, s)) << s << "\n" << r.Trace;
    for (const std::string &s : c.NotInTrace) EXPECT_FALSE(Has(r.Trace, s)) << s << "\n" << r.Trace;
  }
}

// Dovecot offering STARTTLS on a plain connection, watched from the wire by a
// recording relay: the connection goes under TLS before any login, and no
// password crosses in clear whether the certificate holds or not.
TEST(ImapLoginDovecot, PlainConnectionGoesUnderStartTlsAndNoPasswordCrossesInClear) {
  PELLAM_NEED_DOVECOT();
  TDovecotPeer dovecot({"tls"});
  ASSERT_NE(dovecot.Port, 0);
  TTrustedPeerCert trust(dovecot.CertFile());
  ASSERT_TRUE(trust.Loaded());
  struct TCase {
    const char *Name;
    const char *Host;  // the certificate names "localhost"
    bool ClearTextAllowed;
    bool LoggedOn;
  } cases[] = {
      {"certificate holds", "localhost", false, true},
      {"certificate for another host, clear text allowed", "127.0.0.1", true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new relay for each row, so that ClientBytes holds the traffic of that one connection.
    TRecordingProxy proxy(dovecot.Port);
    ASSERT_NE(proxy.Port, 0);
    TUser u;
    SetAccount(u, 0, c.ClearTextAllowed);
    TLoginHost host;
    const TLoginRun r = RunLogin(proxy.Port, u, host, !c.LoggedOn, c.Host);
    EXPECT_EQ(r.Authenticated, c.LoggedOn) << r.Trace;
    // After a failed certificate check the connection must not count as being under TLS.
    EXPECT_EQ(r.Tls, c.LoggedOn) << r.Trace;
    if (c.LoggedOn) {
      // The trace is written inside the connection and shows the LOGIN command, masked; the relay
      // checks below show that the same command was not readable on the wire.
      EXPECT_TRUE(Has(r.Trace, " LOGIN \"tester\" ***")) << r.Trace;
    } else {
      EXPECT_EQ(r.Status, itcsUnexpectedImapIrrecoverableError) << r.Trace;
      // The certificate failure comes before the login, so no password was even asked for,
      // although this account allows clear text.
      EXPECT_EQ(host.Asked.load(), 0);
    }
    // The relay sees the bytes as they travel. STARTTLS itself is still readable; from the
    // handshake on the content is encrypted, so LOGIN must be missing even in the row that logs
    // on.
    const std::string wire = proxy.ClientBytes();
    EXPECT_TRUE(Has(wire, " STARTTLS\r\n")) << wire;
    EXPECT_FALSE(Has(wire, "secret"));
    EXPECT_FALSE(Has(wire, "LOGIN"));
  }
}

// Asked stays at 1 after the refusal: the login neither prompts again nor sends the same password
// a second time. UntilEnd is set because the NO ends the connection.
TEST(ImapLoginScripted, RefusedLoginMarksTheFatalErrorAndAsksOnce) {
  TScriptPeer peer(
      "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\n"
      "C \\d+ LOGIN \"tester\" \"secret\"\nS $T NO Wrong password\nHOLD\n");
  TUser u;
  SetAccount(u, 0);
  TLoginHost host;
  const TLoginRun r = RunLogin(peer.Port, u, host, true);
  EXPECT_EQ(r.Status, itcsLoginFailed);
  EXPECT_TRUE(host.Fatal.load());
  EXPECT_EQ(host.Asked.load(), 1);
}

// The script ends after CAPABILITY, and the search for "LOGIN " with its space confirms that no
// command went out; the logged text spells "Login" differently and does not match.
TEST(ImapLoginScripted, CancelledPromptEndsTheLoginWithItsText) {
  TScriptPeer peer("S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1\nS $T OK done\nHOLD\n");
  TUser u;
  SetAccount(u, 0);
  TLoginHost host;
  host.Give = false;
  const TLoginRun r = RunLogin(peer.Port, u, host, true);
  EXPECT_EQ(r.Status, itcsLoginFailed);
  EXPECT_TRUE(Has(r.Trace, "Login data was not provided by the user")) << r.Trace;
  EXPECT_FALSE(Has(r.Trace, "LOGIN ")) << r.Trace;
}

// The answers of the mechanisms to the server's continuation requests.
TEST(ImapAuthMechanisms, AnswersAreBase64OfTheRightCredential) {
  // The account is shared by the blocks below, while each block has its own host, so the counts
  // and credentials of one do not reach the next.
  TUser u;
  SetAccount(u, 0);
  const TStreamMimeCoder &b64 = Base64Coder();
  {
    TLoginHost host;
    TImapLoginAuth m(host, &u);
    // Anything but the four user prompts asks for the password.
    const struct {
      const char *Prompt, *Answer;
    } prompts[] = {{"Username", "tester"}, {"user name", "tester"}, {"Password:", "secret"}, {"Pass", "secret"}};
    // One mechanism object answers all four prompts, which is what lets the next check see that
    // the data were requested just once.
    for (const auto &p : prompts) EXPECT_EQ(b64.DecodeStr(m.GetNextToken(b64.EncodeStr(p.Prompt))), p.Answer) << p.Prompt;
    EXPECT_EQ(host.Asked.load(), 1);  // the login data are asked once per exchange
  }
  {
    TLoginHost host;
    TImapPlainAuth m(host, &u);
    // The length is given because the string holds zero bytes and would end at the first one: 1 +
    // 6 + 1 + 6 = 14.
    EXPECT_EQ(b64.DecodeStr(m.GetNextToken("")), std::string("\0tester\0secret", 14));
  }
  {
    TLoginHost host;
    TImapCramMD5Auth m(host, &u);
    const std::string answer = m.GetNextToken(b64.EncodeStr("<1896.697170952@postoffice.example.net>"));
    // The answer has to be a single line, since GetContinuationCmd adds the line end itself.
    // "tester", a space and 32 hex digits make 39 bytes, or 52 base64 characters, which an encoder
    // that folds its lines could break.
    EXPECT_EQ(answer.find_first_of("\r\n"), std::string::npos);
    // RFC 2195's example, with its user and secret.
    host.User = "tim";
    host.Pass = "tanstaaftanstaaf";
    // A new mechanism is needed: m has already stored "tester" and "secret" and would not notice
    // the host's new values.
    TImapCramMD5Auth rfc(host, &u);
    EXPECT_EQ(b64.DecodeStr(rfc.GetNextToken(b64.EncodeStr("<1896.697170952@postoffice.reston.mci.net>"))),
              "tim b913a602c7eda7a495b4e6e7334d3890");
  }
  {
    TLoginHost host;
    host.Give = false;
    TImapCramMD5Auth m(host, &u);
    // A cancelled prompt must give no answer at all, not a digest computed with an empty password.
    EXPECT_EQ(m.GetNextToken(b64.EncodeStr("<1@x>")), "");
  }
  {
    // The reserved marker stands for an empty password.
    TLoginHost host;
    host.Pass = kImapEmptyPasswordMarker;
    TImapPlainAuth m(host, &u);
    // The password part is empty but its separator stays: 1 + 6 + 1 = 8 bytes.
    EXPECT_EQ(b64.DecodeStr(m.GetNextToken("")), std::string("\0tester\0", 8));
  }
}

// Pins both the setting numbers and the order of the table. 0, 1 and 7 have no name and mean the
// LOGIN command; 5 and 6 have a name although the table has no such mechanism.
TEST(ImapAuthMechanisms, TheTableMapsSettingsToMechanisms) {
  const struct {
    int AuthMethod;
    const char *Name;
  } methods[] = {{0, ""}, {1, ""}, {2, "CRAM-MD5"}, {3, "CRAM-MD5-TOKEN"}, {4, "MSN"},
                 {5, "RPA"}, {6, "MUTUAL-CRAM-GOST"}, {7, ""}};
  for (const auto &m : methods) EXPECT_EQ(ImapAuthMethodName(m.AuthMethod), m.Name) << m.AuthMethod;
  const struct {
    const char *ID, *AuthID;
  } table[] = {{"LOGIN", "LOGIN"}, {"PLAIN", "PLAIN"}, {"XOAUTH2", "XOAUTH2"},
               {"CRAM-MD5", "CRAM-MD5"}, {"CRAM-MD5-TOKEN", "CRAM-MD5"}, {"MSN", "NTLM"}};
  // Must hold before the loop, which uses the expected table's size to index the real one.
  ASSERT_EQ(ImapAuthMechanisms().size(), std::size(table));
  TUser u;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    EXPECT_STREQ(ImapAuthMechanisms()[i].ID, table[i].ID);
    EXPECT_STREQ(ImapAuthMechanisms()[i].AuthID, table[i].AuthID);
  }
  // Index 2 is XOAUTH2, as the loop has just confirmed.
  EXPECT_FALSE(ImapAuthMechanisms()[2].IsValidFor(u));  // XOAUTH2 is never chosen
}

// Dovecot: the account's methods against a real server.
TEST(ImapLoginDovecot, MethodsLogOnAndTheCapabilitiesAfterLoginAreKept) {
  PELLAM_NEED_DOVECOT();
  struct TCase {
    const char *Name;
    std::vector<std::string> Profile;
    int AuthMethod;
    const char *Password;
    // UidPlus is compared only when the login succeeds. The reduced profile expects it absent, so
    // the check also notices a capability set that claims too much.
    bool LoggedOn, UidPlus;
  } cases[] = {
      {"LOGIN, default profile", {}, 0, "secret", true, true},
      {"LOGIN, reduced profile", {"basic"}, 0, "secret", true, false},
      {"CRAM-MD5", {"cram"}, 2, "secret", true, true},
      {"wrong password", {}, 0, "wrong", false, false},
      {"CRAM-MD5 not offered", {}, 2, "secret", false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDovecotPeer dovecot(c.Profile);
    ASSERT_NE(dovecot.Port, 0);
    TUser u;
    SetAccount(u, c.AuthMethod);
    TLoginHost host;
    host.Pass = c.Password;
    const TLoginRun r = RunLogin(dovecot.Port, u, host, !c.LoggedOn);
    EXPECT_EQ(r.Authenticated, c.LoggedOn) << r.Trace;
    // Exactly one success is reported, also when the capabilities are asked again after the login.
    EXPECT_EQ(host.Logged.load(), c.LoggedOn ? 1 : 0) << r.Trace;
    if (c.LoggedOn) {
      EXPECT_EQ(r.Caps.Has(iscUIDPLUS), c.UidPlus) << r.Trace;
    } else {
      EXPECT_EQ(r.Status, itcsLoginFailed) << r.Trace;
    }
    // Searches the whole trace, server texts included, for the password this row used, both for
    // accepted and for refused logins.
    EXPECT_FALSE(Has(r.Trace, c.Password)) << r.Trace;
    // ID goes out before authentication, so it is expected in the failing rows as well.
    EXPECT_TRUE(Has(r.Trace, " ID (")) << r.Trace;  // Dovecot announces ID
  }
}

// Boxes that answer the token's password prompts from a list.
class TPasswordBoxes : public token_test::TRecordingBoxes {
public:
  // Each password prompt uses up the first entry of the list. An empty list answers false, as a
  // cancelled box would, and prompts of other kinds go to the base class.
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    if (Request.Kind != TInputKind::Password) return TRecordingBoxes::AskInput(Request, Answer);
    if (Passwords.empty()) return false;
    Answer = Utf8ToUtf16(Passwords.front());
    Passwords.erase(Passwords.begin());
    return true;
  }
  std::vector<std::string> Passwords;
};

// Adds nothing to the token fixture; it gives these tests a suite name of their own.
class ImapLoginToken : public token_test::TSoftHsmFixture {};

// CRAM-MD5 answered by the key token: the account's password lives only on
// the (SoftHSM2) token, and Dovecot accepts the answer.
TEST_F(ImapLoginToken, CramMd5ByTheKeyTokenLogsOnWithoutAskingThePassword) {
  PELLAM_NEED_DOVECOT();
  auto boxes = std::make_shared<TPasswordBoxes>();
  // Installed before the token is set up, so that prompts raised from here on are answered by the
  // test and not by a real window.
  SetMessageBoxPresenter(boxes);
  InitToken();
  TPkcs11TokenAPI api;
  ASSERT_TRUE(api.SelectTokenW(0)) << boxes->All();
  const std::string serial = api.SelectedSernum();
  // Filled just before the password is stored, and enough for two password prompts.
  boxes->Passwords = {"secret", "secret"};
  // The name "Work" and the serial number are the pair by which the login later finds the
  // password: SetAccount gives the account that name, and SetReceTokenSN below the same number.
  ASSERT_TRUE(api.SetAccPwd(0, 0, "Work", serial, 1)) << boxes->All();

  TDovecotPeer dovecot({"cram"});
  ASSERT_NE(dovecot.Port, 0);
  TUser u;
  // Method 3 selects CRAM-MD5-TOKEN, which announces itself to the server as CRAM-MD5.
  SetAccount(u, 3);
  TAccountSettings(u).SetReceTokenSN(serial);
  TLoginHost host;
  // A wrong password on purpose: if the login took the host's data instead of the token's, Dovecot
  // would refuse it.
  host.Pass = "not this one";
  const TLoginRun r = RunLogin(dovecot.Port, u, host);
  EXPECT_TRUE(r.Authenticated) << r.Trace;
  EXPECT_EQ(host.Asked.load(), 0);
  EXPECT_NE(r.Trace.find("AUTHENTICATE CRAM-MD5"), std::string::npos) << r.Trace;
}

// NTLM against a scripted server that sends a fixed challenge and checks the
// authenticate message with an independent NTLM implementation.
TEST(ImapLoginScripted, NtlmAnswersTheChallengeWithAMessageAnotherImplementationAccepts) {
  std::vector<std::string> python;
  PELLAM_NEED_PYTHON_MODULE("ntlm_auth", python);
  TTempDir dir("imapntlm");
  // MD4 is in OpenSSL's legacy provider, which python's hashlib needs loaded.
  const std::string conf = dir / "openssl.cnf";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the peer's python reads it.
  std::ofstream(conf) << "openssl_conf = init\n[init]\nproviders = prov\n[prov]\ndefault = on\nlegacy = on\n"
                         "[on]\nactivate = 1\n";
  std::vector<std::string> command = {"env", "OPENSSL_CONF=" + conf};
  // If the python command already starts with "env", that word is skipped because the new command
  // has its own: "env X=1 python3" becomes "env OPENSSL_CONF=... X=1 python3".
  command.insert(command.end(), python.front() == "env" ? python.begin() + 1 : python.begin(), python.end());
  // The bare "+" triggers the mechanism's step 0, whose answer needs no server text. The NTLM line
  // then covers step 1, with the user and password the answer is checked against.
  TScriptPeer peer(
      "S * OK ready\nC \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 AUTH=NTLM\nS $T OK done\n"
      "C \\d+ AUTHENTICATE NTLM\nS +\nC TlRMTVNTUAABAAAA.*\nNTLM tester secret\nS $T OK Logged in\n"
      "C \\d+ CAPABILITY\nS * CAPABILITY IMAP4rev1 AUTH=NTLM\nS $T OK done\nHOLD\n",
      command);
  ASSERT_NE(peer.Port, 0);
  TUser u;
  SetAccount(u, 4);
  TLoginHost host;
  const TLoginRun r = RunLogin(peer.Port, u, host);
  EXPECT_TRUE(r.Authenticated) << r.Trace;
  EXPECT_EQ(peer.Wait(), 0) << r.Trace;
  // The exchange must not leave the password readable in the trace.
  EXPECT_EQ(r.Trace.find("secret"), std::string::npos) << r.Trace;
}

}  // namespace
