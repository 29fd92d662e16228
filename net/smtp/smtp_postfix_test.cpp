// Sending the Outbox through a real Postfix (tests/peers/postfix.sh) that
// logs clients on through Dovecot's SASL socket and delivers example.test
// into one Maildir per recipient.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/account_settings.h"
#include "net/smtp/smtp_test_support.h"
#include "net/tls/tls_verify.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_server.h"
#include "tests/support/cert_files.h"
#include "tests/support/peer_tool.h"

using namespace smtp_test;

namespace {

// One account with an Outbox and a Sent folder, sending to servers that each test starts itself. A
// test stores messages with Queue, takes their expected bytes with Composed, runs a session with
// Send and then checks the Maildirs and the two folders. The verify engine and the root book are
// shared by the whole process, so TearDown puts them back.
class SmtpPostfixTest : public MsgActionsBaseTest {
protected:
  // No port is set here, because it is known only once a test has started its servers.
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fUser = NewUser(u"Sender");
    fOutbox = NewTreeFolder(fUser, u"Outbox");
    fSent = NewTreeFolder(fUser, u"Sent");
    TAccountSettings s(*fUser);
    s.SetSmtp(u"localhost");
    s.SetTimeout(20);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tester");
    s.SetSA_SMTP_Pwd(u"secret");
    fOldEngine = TlsVerifyEngineClass();
    SetTlsVerifyEngineClass(tveInternal);
    // A root added by an earlier test must not count in this one.
    SetTrustedRootBook(nullptr);
  }
  void TearDown() override {
    SetTrustedRootBook(nullptr);
    SetTlsVerifyEngineClass(fOldEngine);
    MsgActionsBaseTest::TearDown();
  }
  // Stores Text in the Outbox (with Flags) and answers its index.
  std::int32_t Queue(const std::string &Text, std::uint32_t Flags = 0) {
    TUnixMsgBase mb(fOutbox);
    EXPECT_TRUE(mb.BeginWrite());
    TMemoryStream m(Text);
    const std::int32_t idx = mb.StoreMsgExMemo(&m, "", Flags, 0, u"");
    mb.EndWrite();
    return idx;
  }
  // What the session sends for the message at Index.
  std::string Composed(std::int32_t Index) {
    // Call this before Send: a message that was sent leaves the Outbox, and there is nothing left
    // to compose at its index.
    TUnixMsgBase mb(fOutbox);
    TMemoryStream out;
    std::uint32_t flags = 0;
    EXPECT_TRUE(mb.BeginRead());
    EXPECT_TRUE(mb.ComposeMessageToStream(Index, fUser, nullptr, std::string(), 0, flags, out));
    mb.EndRead();
    return std::string(static_cast<const char *>(out.Memory()), static_cast<std::size_t>(out.GetSize()));
  }
  // Sends the given Outbox messages; answers the thread's window records.
  void Send(std::uint16_t Port, const std::vector<std::int32_t> &Idx, TRecordingTaskWindow &W) {
    TAccountSettings s(*fUser);
    // The mode decides which port setting is filled, so a test must call SetConnSend before Send.
    if (s.GetConnSend() == 2)
      s.SetPort_Smtp_TLS(Port);
    else
      s.SetPort_Smtp(Port);
    // The three lists run in parallel by position. The server UIDs are all 0; a base UID of 0,
    // used when the base has no index, makes the queue take the position as it is.
    std::vector<std::uint32_t> uids, server(Idx.size(), 0);
    {
      TUnixMsgBase mb(fOutbox);
      mb.BeginRead();
      for (auto i : Idx) uids.push_back(mb.fIndex ? mb.fIndex->GetBaseUID(i) : 0);
      mb.EndRead();
    }
    TSendThread t(fUser, 0, nullptr, nullptr, W.Handle(), server, uids, Idx);
    RunToEnd(t, W, 60000);
  }
  // Moved messages still count in the total until they are purged, so Live is the total less the
  // deleted ones; parked messages stay in it. The results are out parameters because ASSERT needs
  // a void function. If the read fails they are not set, so callers start them at 0.
  void Counts(TMailFolder *F, std::int32_t &Live, std::int32_t &Unread) {
    TUnixMsgBase mb(F);
    std::int32_t total = 0, deleted = 0, parked = 0;
    ASSERT_TRUE(mb.BeginRead());
    mb.ScanMessagesEx(total, deleted, parked, Unread);
    mb.EndRead();
    Live = total - deleted;
  }

  TUser *fUser = nullptr;
  TMailFolder *fOutbox = nullptr, *fSent = nullptr;
  TTlsVerifyEngineClass fOldEngine{};
};

// Extra must be empty or whole header lines that end in CR LF, since the line break added after it
// closes the header. N goes into the subject and the Message-ID, which keeps the messages of one
// test apart.
std::string Message(int N, const std::string &To, const std::string &Extra, const std::string &Body) {
  return "From: Tim <tim@example.test>\r\nTo: " + To + "\r\nSubject: message " + std::to_string(N) +
         "\r\nMessage-ID: <m" + std::to_string(N) + "@example.test>\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n" +
         Extra + "\r\n" + Body;
}

// Sends the same five messages once per connection mode and compares each delivered copy with what
// was composed. Each message has its own risk: a line that begins with a dot, a multipart body
// with an attachment, 8-bit text, a receipt request, and a plain one that shows the session lasts
// to the end.
TEST_F(SmtpPostfixTest, OutboxGoesThroughStartTlsWithCramMd5AndDirectTlsWithPlain) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("r1,r2,r3,r4,r5", 2);
  // The internal verify engine chosen in SetUp judges the servers by this book, so their
  // certificate has to be in it.
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  const std::string attach =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n";
  const std::string attachBody =
      "--b1\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAECAwQFBgcICQ==\r\n--b1--\r\n";
  const std::string eightBit = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n";
  struct Case {
    const char *Name;
    int Mode;
    bool SecureOnly;  // only CRAM-MD5 may be used
    int LogonEvent;   // 45 software CRAM-MD5, 43 PLAIN
  } cases[] = {{"STARTTLS with CRAM-MD5", 1, true, 45}, {"direct TLS with PLAIN", 2, false, 43}};
  int round = 0;
  for (const auto &c : cases) {
    TAccountSettings s(*fUser);
    s.SetConnSend(c.Mode);
    // Both rounds use the same account, so the second has to switch this off again before PLAIN
    // can be used.
    s.Set_SA_cbSpecMD5(c.SecureOnly);
    std::vector<std::int32_t> idx = {
        Queue(Message(1, "r1@example.test", "", "plain text\r\n.leading dot\r\n")),
        Queue(Message(2, "r2@example.test", attach, attachBody)),
        Queue(Message(3, "r3@example.test", eightBit, "gr\xc3\xbc\xc3\x9f dich\r\n")),
        Queue(Message(4, "r4@example.test", "Disposition-Notification-To: tim@example.test\r\n", "receipt\r\n")),
        Queue(Message(5, "r5@example.test", "", "last\r\n")),
    };
    std::vector<std::string> composed;
    for (auto i : idx) composed.push_back(Composed(i));
    TRecordingTaskWindow w;
    // A new log for each round keeps the logon event of the first from satisfying the check of the
    // second.
    TEventLog log(fUser);
    Send(c.Mode == 2 ? servers.SmtpsPort : servers.SmtpPort, idx, w);
    EXPECT_TRUE(log.Has(c.LogonEvent)) << c.Name;
    EXPECT_EQ(log.FormatErrors, std::vector<int>{}) << c.Name;
    EXPECT_EQ(w.Stage(kSmtpStageAuth), std::vector<LPARAM>{0}) << c.Name;
    // Postfix offered STARTTLS: the account requires it from now on.
    if (c.Mode == 1) {
      EXPECT_TRUE(TAccountSettings(*fUser).Get_SendStartTlsRequired()) << c.Name;
    }
    EXPECT_EQ(w.Stage(kSmtpStageSent).size(), 5u) << c.Name << "\n" << w.Describe() << log.Describe() << servers.LogTail();
    std::vector<std::pair<std::string, std::size_t>> expected;
    // The Maildirs are not emptied between rounds: each holds one copy after the first and two
    // after the second.
    for (int n = 1; n <= 5; ++n) expected.push_back({"r" + std::to_string(n), static_cast<std::size_t>(round + 1)});
    EXPECT_TRUE(servers.WaitForMaildirs(expected)) << c.Name;
    for (int n = 0; n < 5; ++n) {
      const auto copies = servers.Maildir("r" + std::to_string(n + 1));
      // This has to be an ASSERT, because back() below must not run on an empty list.
      ASSERT_EQ(copies.size(), static_cast<std::size_t>(round + 1)) << c.Name << " r" << n + 1;
      // The delivered file has LF line ends and lines added by the server, so both sides are
      // brought to one form before they are compared.
      EXPECT_EQ(WithoutServerLines(copies.back()), CrLfToLf(composed[n])) << c.Name << " r" << n + 1;
    }
    std::int32_t live = 0, unread = 0;
    Counts(fOutbox, live, unread);
    EXPECT_EQ(live, 0) << c.Name;
    Counts(fSent, live, unread);
    // Sent keeps the messages of earlier rounds as well, so it holds 5 and then 10.
    EXPECT_EQ(live, 5 * (round + 1)) << c.Name;
    EXPECT_EQ(unread, 0) << c.Name;
    ++round;
  }
}

// A logon Postfix refuses sends nothing: the message stays in the Outbox
// and the sending fails with Postfix's answer.
TEST_F(SmtpPostfixTest, ARefusedLogonSendsNothingAndFailsWithTheServersAnswer) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("r1", 1);
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  TAccountSettings s(*fUser);
  s.SetConnSend(1);
  s.SetSA_SMTP_Pwd(u"wrong");
  const std::vector<std::int32_t> idx = {Queue(Message(1, "r1@example.test", "", "never sent\r\n"))};
  TRecordingTaskWindow w;
  TEventLog log(fUser);
  // The lists are built here and not by Send, because the test needs the thread object afterwards
  // for its error text.
  std::vector<std::uint32_t> uids, server(idx.size(), 0);
  {
    TUnixMsgBase mb(fOutbox);
    mb.BeginRead();
    for (auto i : idx) uids.push_back(mb.fIndex ? mb.fIndex->GetBaseUID(i) : 0);
    mb.EndRead();
  }
  s.SetPort_Smtp(servers.SmtpPort);
  TSendThread t(fUser, 0, nullptr, nullptr, w.Handle(), server, uids, idx);
  RunToEnd(t, w, 60000);
  EXPECT_TRUE(w.Stage(kSmtpStageSent).empty()) << w.Describe();
  // Only the fixed beginning is compared; what follows is the server's own wording.
  EXPECT_NE(t.ErrorStrW().find(u"The server refused the logon: "), std::u16string::npos) << Utf16ToUtf8(t.ErrorStrW());
  std::int32_t live = 0, unread = 0;
  Counts(fOutbox, live, unread);
  EXPECT_EQ(live, 1);
}

// One message names five recipients. The wait shows that nobody was left out, and the exact count
// after it that nobody got a second copy.
TEST_F(SmtpPostfixTest, RecipientLimitOfTheServerStillReachesEveryone) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("r1,r2,r3,r4,r5", 2);
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  TAccountSettings(*fUser).SetConnSend(1);
  const std::int32_t i = Queue(Message(
      1, "r1@example.test, r2@example.test, r3@example.test, r4@example.test, r5@example.test", "", "all\r\n"));
  TRecordingTaskWindow w;
  Send(servers.SmtpPort, {i}, w);
  EXPECT_TRUE(servers.WaitForMaildirs({{"r1", 1}, {"r2", 1}, {"r3", 1}, {"r4", 1}, {"r5", 1}}));
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(servers.Maildir("r" + std::to_string(n)).size(), 1u) << "r" << n;
}

// The limit of 40 KB is 40960 bytes and the body has at least 102400, so the message needs three
// parts. The two messages queued behind it show that neither a split nor a refusal stops the rest
// of the queue.
TEST_F(SmtpPostfixTest, OverSizeMessageGoesInPartsAndMovesToSentAfterTheLast) {
  PELLAM_NEED_SERVERS();
  TMailServers servers("r1,r2", 1000);
  TrustedRootBook().AddRoot(PemCertificateDer(servers.Cert()));
  TAccountSettings s(*fUser);
  s.SetConnSend(1);
  s.SetMaxMsgSize(40);
  std::string body;
  for (int n = 0; body.size() < 100 * 1024; ++n) body += "line " + std::to_string(n) + " of the long message\r\n";
  // Without the flag 0x1000 the message would go out whole, whatever its size.
  const std::int32_t big = Queue(Message(1, "r1@example.test", "", body), 0x1000);
  // An address group without members gives no recipients, which PrepareQueue refuses with event 58
  // and by parking the message.
  const std::int32_t nobody = Queue(Message(2, "undisclosed-recipients:;", "", "to nobody\r\n"));
  const std::int32_t next = Queue(Message(3, "r2@example.test", "", "next\r\n"));
  TEventLog log(fUser);
  TRecordingTaskWindow w;
  Send(servers.SmtpPort, {big, nobody, next}, w);
  EXPECT_TRUE(servers.WaitForMaildirs({{"r1", 3}, {"r2", 1}}));
  EXPECT_EQ(servers.Maildir("r1").size(), 3u);
  EXPECT_EQ(servers.Maildir("r2").size(), 1u);
  EXPECT_TRUE(log.Has(58));
  EXPECT_EQ(log.FormatErrors, std::vector<int>{});
  std::int32_t live = 0, unread = 0;
  Counts(fSent, live, unread);
  // The three parts leave a single message in Sent, and the other one is the message to r2.
  EXPECT_EQ(live, 2);
  TUnixMsgBase mb(fOutbox);
  ASSERT_TRUE(mb.BeginRead());
  // PrepareQueue waits for the parking action, so the flag is already stored when Send returns.
  EXPECT_TRUE(mb.GetMsgFlags(nobody) & mmflag::Parked);
  mb.EndRead();
}

// A server that cannot start ends its test with the reason its script gave
// (its standard error), not with a fixture that goes on without it.
TEST(PeerServerStart, AScriptThatCannotStartItsServerThrowsItsReason) {
  // The first script exists but lacks a setting it needs; the second does not exist at all. Both
  // the script's name and the reason have to be in the exception's text.
  const struct {
    const char *Script;
    std::vector<std::string> Args;
    const char *Reason;
  } cases[] = {
      {"postfix.sh", {}, "AUTH_SOCKET missing"},
      {"no_such_peer.sh", {}, "cannot start"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Script);
    try {
      const TPeerServer server(c.Script, c.Args);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << "no exception";
    } catch (const EPeerStart &e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.Script), std::string::npos) << what;
      EXPECT_NE(what.find(c.Reason), std::string::npos) << what;
    }
  }
}

// A helper of a fixture whose server did not come up.
void StartWithoutServer() { ASSERT_NE(0, 0) << "the server did not start"; }

// Run only by the test below, in a process of its own: it must end at the
// helper's failed ASSERT.
TEST(PeerServerStart, DISABLED_HelperWithAFailedAssert) {
  // A failed ASSERT by itself only returns from the helper, and the caller would go on to the next
  // line. That line prints a mark for the test below to look for.
  StartWithoutServer();
  std::printf("went on after the helper\n");
}

// Starts this test program again with a filter for the disabled test, so that the intended failure
// stays out of this run's results.
TEST(PeerServerStart, AFailedAssertInAFixturesHelperEndsTheTest) {
  int code = -1;
  const std::string out = peer_tool::RunTool({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                              "--gtest_filter=PeerServerStart.DISABLED_HelperWithAFailedAssert"},
                                             "", &code, {}, true);
  // Google Test ends with 1 when a test failed; a crash would give another code.
  EXPECT_EQ(code, 1) << out;
  // This shows that the helper really ran; otherwise the missing mark below would prove nothing.
  EXPECT_NE(out.find("the server did not start"), std::string::npos) << out;
  EXPECT_EQ(out.find("went on after the helper"), std::string::npos) << out;
}

}  // namespace
