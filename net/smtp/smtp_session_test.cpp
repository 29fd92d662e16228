/*
 * Checks the parsers for replies, extensions and addresses on tables of lines, then runs whole
 * send sessions against a scripted server on the local machine. A session test stores the server's
 * port in the account, fills the thread's queue by hand, runs the thread to its end and then looks
 * at the client's lines in the peer's transcript, the stages posted to the recording window and
 * the hooks that the thread subclass overrides. In a script, S lines are the server's and C lines
 * are patterns for the client's. The account asks for a logon by default, so a session meant to
 * send without one turns that off first.
 */
#include "net/smtp/smtp_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/account.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "msgformat/mime_coders.h"
#include "net/smtp/smtp_test_support.h"
#include "tests/support/fixtures.h"

using namespace smtp_test;

namespace {

// The code comes from the last piece that begins with a positive number: "250 first\r354 second"
// splits at the bare CR and gives 354, not 250. Code 0 stands for a line that ends no reply, be it
// a continuation such as "250-SIZE 100", a text without a number, "000" or an empty line.
TEST(SmtpReplyTest, ReplyLinesGiveCodeAndText) {
  struct Case {
    std::string Line;
    int Code;
    std::string Text;
  } cases[] = {
      {"250 OK", 250, "250 OK"},
      {"xyz\n250 OK", 250, "250 OK"},
      {"250 first\r354 second", 354, "354 second"},
      {"250-SIZE 100", 0, "250-SIZE 100"},
      {"abc", 0, "abc"},
      {"000 zero", 0, "000 zero"},
      {"", 0, ""},
  };
  for (const auto &c : cases) {
    std::string text;
    EXPECT_EQ(ParseSmtpReplyLine(c.Line, text), c.Code) << c.Line;
    EXPECT_EQ(text, c.Text) << c.Line;
  }
}

// Keywords match as whole words and in either case: "250-DSNX" sets nothing, while "250-auth"
// counts as AUTH. The form with an equals sign, "AUTH=LOGIN PLAIN", gives the same result as the
// one with a space. When a secure logon is asked for, LOGIN and PLAIN are dropped from the
// mechanisms, yet the AUTH bit is still set, so "offers AUTH" does not mean "has a usable
// mechanism".
TEST(SmtpReplyTest, ExtensionLinesSetTheirBitsAndMechanisms) {
  struct Case {
    std::string Line;
    bool Secure;
    std::uint8_t Ext;
    std::uint8_t Mechs;
    std::int64_t Size;
  } cases[] = {
      {"250-AUTH=LOGIN PLAIN", false, smtpExtAuth, smtpMechLogin | smtpMechPlain, 0},
      {"250 AUTH LOGIN PLAIN", false, smtpExtAuth, smtpMechLogin | smtpMechPlain, 0},
      {"250-auth cram-md5 ntlm msn x-bio", false, smtpExtAuth,
       smtpMechCramMD5 | smtpMechNTLM | smtpMechMSN | smtpMechXBio, 0},
      {"250-AUTH LOGIN PLAIN CRAM-MD5", true, smtpExtAuth, smtpMechCramMD5, 0},
      {"250-SIZE 10240000", false, smtpExtSize, 0, 10240000},
      {"250-DSN", false, smtpExtDSN, 0, 0},
      {"250-STARTTLS", false, smtpExtStartTLS, 0, 0},
      {"250-PIPELINING", false, smtpExtPipelining, 0, 0},
      {"250-ENHANCEDSTATUSCODES", false, smtpExtEnhancedStatusCodes, 0, 0},
      {"250-8BITMIME", false, 0, 0, 0},
      {"250-DSNX", false, 0, 0, 0},
      {"250 ", false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // The parser adds to what it is given, so that the lines of one reply can build up a set. Each
    // row therefore starts from zero, or bits of the row before would show up in it.
    std::uint8_t ext = 0, mechs = 0;
    std::int64_t size = 0;
    ParseSmtpExtensionLine(c.Line, c.Secure, ext, mechs, size);
    EXPECT_EQ(ext, c.Ext) << c.Line;
    EXPECT_EQ(mechs, c.Mechs) << c.Line;
    EXPECT_EQ(size, c.Size) << c.Line;
  }
}

// A CR LF inside an address would end the command line and turn the rest into a command of its
// own, as the second row tries with RCPT TO. The row with a NUL gives its length, 3, because a
// string built from the bare literal would stop at the NUL and hold only "a". DEL (0x7f) counts as
// a control character too.
TEST(SmtpReplyTest, EnvelopeAddressesWithControlCharactersAreUnsafe) {
  struct Case {
    std::string A;
    bool Safe;
  } cases[] = {
      {"a@b.example", true}, {"a@b\r\nRCPT TO:<x@y>", false}, {std::string("a\0b", 3), false},
      {"a\tb@c", false},     {"a>b@c", false},                {"", false},
      {"\x7f@c", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsSafeEnvelopeAddress(c.A), c.Safe) << c.A;
}

// A send thread whose after-send hooks are recorded.
class TWatchedSendThread : public TSendThread {
public:
  using TSendThread::TSendThread;
  // Filled in sending order by the thread and not locked, so the tests read it only after RunToEnd
  // has returned. The same holds for Flags.
  std::vector<std::uint32_t> SentUIDs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Flags;  // UID, flags
  int PasswordAsks = 0;

protected:
  // Replaces the real after-send work, so no message is unlocked, filtered or moved to Sent. One
  // call stands for one finished message, however many transactions it took.
  void TextSent(const TSendQueueEntry &E) override { SentUIDs.push_back(E.BaseUID); }
  void FlagMessage(const TSendQueueEntry &E, std::uint32_t F, bool) override { Flags.push_back({E.BaseUID, F}); }
  // Gives no user or password and answers false, so a logon here can rest only on the name and
  // password that SetUp stores.
  bool RequestPassword(std::string &, std::string &) override {
    ++PasswordAsks;
    return false;
  }
};

// Gives each test one account, a task that does nothing and a window that records what the thread
// posts. The thread keeps pointers to the account and the task, so a test must let go of its
// thread before TearDown; the tests do so by holding it in a local variable.
class SmtpSessionTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fUser = Add(u"Sender");
    fUser->UpdateFolders();
    TAccountSettings s(*fUser);
    s.SetSmtp(u"127.0.0.1");
    // 0 is a plain connection; the tests further down use 1 for STARTTLS and 2 for TLS from the
    // start.
    s.SetConnSend(0);
    s.SetTimeout(20);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tim");
    s.SetSA_SMTP_Pwd(u"secret");
    // Without this the clear-text mechanisms would be left out on the plain connection, and the
    // AUTH PLAIN sessions would end before their first message.
    s.Set_AllowCleartextLogon(true);
    fTask = std::make_unique<TNullTask>(fUser);
  }
  void TearDown() override {
    // The task was built on the account, so it goes before the base class takes the account down.
    fTask.reset();
    AccountFixture::TearDown();
  }
  // A queue entry with a prepared file of Body.
  TSendQueueEntry Entry(std::uint32_t UID, const std::string &Body, std::vector<std::string> CC,
                        std::uint32_t RRQ = 0) {
    TSendQueueEntry e;
    // The UID doubles as the index. It must not be negative, since -1 means unset and -2 marks a
    // part of a split message.
    e.BaseIdx = static_cast<std::int32_t>(UID);
    e.BaseUID = UID;
    e.FileW = WritePrepared(fDir + "/msg" + std::to_string(UID), Body);
    e.From = "tim@example.test";
    e.CC = std::move(CC);
    e.RRQ = RRQ;
    return e;
  }
  std::unique_ptr<TWatchedSendThread> Thread(std::uint16_t Port, std::vector<TSendQueueEntry> Q) {
    // The port goes into the account's settings, not to the thread, and so must be stored before
    // the session starts.
    TAccountSettings(*fUser).SetPort_Smtp(Port);
    auto t = std::make_unique<TWatchedSendThread>(fUser, 0, fTask.get(), nullptr, fWindow.Handle(),
                                                  std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{},
                                                  std::vector<std::int32_t>{});
    // The three index lists are passed empty and the finished entries are put straight into the
    // queue, so nothing has to be composed from an Outbox. The thread's destructor deletes the
    // prepared files that are left.
    t->Queue = std::move(Q);
    return t;
  }
  // Keeps the client lines that begin with one of the listed verbs and drops the rest, such as
  // base64 answers and message text. A body line beginning with a verb would be kept as well, so
  // bodies used with this helper must not have one.
  static std::vector<std::string> Commands(const std::vector<std::string> &Transcript) {
    std::vector<std::string> out;
    for (const auto &l : Transcript)
      for (const char *v : {"EHLO", "HELO", "MAIL", "RCPT", "DATA", "RSET", "QUIT", "AUTH", "STARTTLS"})
        if (l.rfind(v, 0) == 0) out.push_back(l);
    return out;
  }

  // The thread needs a task to belong to, but these tests start it themselves, so every override
  // does nothing or gives an empty answer.
  class TNullTask : public TMailConnectionCentreTask {
  public:
    using TMailConnectionCentreTask::TMailConnectionCentreTask;
    void Execute() override {}
    bool Disconnect(TMailTaskDisconnectKind) override { return true; }
    bool Changed() override { return false; }
    std::u16string GetParamW(std::int32_t) override { return {}; }
    bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
    void GetStatusW(std::u16string &, std::u16string &, std::u16string &, std::u16string &,
                    std::u16string &) override {}
  };

  TUser *fUser = nullptr;
  std::unique_ptr<TNullTask> fTask;
  // Its records build up over a whole test. A loop that runs several sessions on it clears Records
  // and Finished before each; the other loops make a window of their own per case.
  TRecordingTaskWindow fWindow;
};

// Ends right after the client's EHLO, so that each test writes the reply itself and with it
// chooses the extensions on offer.
const char *kGreeting =
    "S 220 scripted ESMTP\n"
    "C EHLO .*\n";

TEST_F(SmtpSessionTest, BodyIsDotStuffedAndEndsWithCrLfDotCrLf) {
  TSmtpScriptPeer peer(std::string(kGreeting) +
                       "S 250-scripted\nS 250-SIZE 1000000\nS 250 AUTH=PLAIN\n"
                       "C AUTH PLAIN\nS 334 \nC .*\nS 235 ok\n"
                       "C MAIL FROM:<tim@example.test> SIZE=\\d+\nS 250 ok\n"
                       "C RCPT TO:<a@example.test>\nS 250 ok\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\n"
                       "C RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  // The body mixes all the line ends: ".\r\n" must go out as "..", ".leading" as "..leading", the
  // bare LF and the bare CR must each end a line, and "last", which has no line end, must get one
  // before the closing dot. Otherwise the lone dot would end the message early, or the closing dot
  // would stick to the text.
  auto t = Thread(peer.Port, {Entry(7, "Subject: x\r\n\r\n.\r\n.leading\nbare LF\rbare CR\r\nlast", {"a@example.test"})});
  RunToEnd(*t, fWindow);
  EXPECT_EQ(peer.Wait(), 0);
  const auto tr = peer.Transcript();
  const auto data = std::find(tr.begin(), tr.end(), "DATA");
  ASSERT_NE(data, tr.end());
  // The transcript holds the client's lines only, so the body runs from after DATA to before the
  // last two, RSET and QUIT. The closing dot stays in the range and is compared too.
  const std::vector<std::string> body(data + 1, tr.end() - 2);
  EXPECT_EQ(body, (std::vector<std::string>{"Subject: x", "", "..", "..leading", "bare LF", "bare CR", "last", "."}));
  EXPECT_EQ(t->SentUIDs, std::vector<std::uint32_t>{7});
  EXPECT_EQ(t->Flags, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 0x02}}));
  EXPECT_EQ(fWindow.Stage(kSmtpStageSent), std::vector<LPARAM>{0});
  EXPECT_EQ(fWindow.Stage(kSmtpStageAuth), std::vector<LPARAM>{0});
  const std::string plain = Base64Coder().DecodeStr(tr[2]);
  EXPECT_EQ(plain, std::string("\0tim\0secret", 11));
}

TEST_F(SmtpSessionTest, Refused503MailFromIsRetriedOnceAfterRset) {
  // The server offers no logon, and this account sends without one.
  TAccountSettings(*fUser).Set_SMTPAuth(false);
  // The 503 to the first MAIL FROM is answered with RSET and the same command once more. As this
  // server announces no SIZE, MAIL FROM carries no SIZE parameter here.
  TSmtpScriptPeer peer(std::string(kGreeting) +
                       "S 250 scripted\n"
                       "C MAIL FROM:<tim@example.test>\nS 503 bad sequence\n"
                       "C RSET\nS 250 ok\n"
                       "C MAIL FROM:<tim@example.test>\nS 250 ok\n"
                       "C RCPT TO:<a@example.test>\nS 250 ok\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\n"
                       "C RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  auto t = Thread(peer.Port, {Entry(1, "a\r\n", {"a@example.test"})});
  RunToEnd(*t, fWindow);
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(t->SentUIDs.size(), 1u);
}

TEST_F(SmtpSessionTest, TooManyRecipientsStartsANewTransactionWithTheRefusedOne) {
  // The server offers no logon, and this account sends without one.
  TAccountSettings(*fUser).Set_SMTPAuth(false);
  // The 452 does not fail r2. The first transaction delivers to r1 alone, and a second one starts
  // with r2, the refused address, and goes on to r3, so nobody is skipped or served twice. No RSET
  // is needed between them, because the accepted DATA has ended the first.
  TSmtpScriptPeer peer(std::string(kGreeting) +
                       "S 250 scripted\n"
                       "C MAIL FROM:<tim@example.test>\nS 250 ok\n"
                       "C RCPT TO:<r1@example.test>\nS 250 ok\n"
                       "C RCPT TO:<r2@example.test>\nS 452 4.5.3 Too many recipients\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\n"
                       "C MAIL FROM:<tim@example.test>\nS 250 ok\n"
                       "C RCPT TO:<r2@example.test>\nS 250 ok\n"
                       "C RCPT TO:<r3@example.test>\nS 250 ok\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\n"
                       "C RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  auto t = Thread(peer.Port, {Entry(1, "a\r\n", {"r1@example.test", "r2@example.test", "r3@example.test"})});
  RunToEnd(*t, fWindow);
  EXPECT_EQ(peer.Wait(), 0);
  // Two transactions, but one message: it is reported as sent once, after the last recipient is
  // served.
  EXPECT_EQ(t->SentUIDs.size(), 1u);
}

TEST_F(SmtpSessionTest, DeliveryNotificationOnlyWhenAskedAndAnnounced) {
  // The server offers no logon, and this account sends without one.
  TAccountSettings(*fUser).Set_SMTPAuth(false);
  // NOTIFY needs both the request in the entry (0xFFFF) and DSN in the server's reply; each of the
  // last two rows takes one of them away.
  struct Case {
    bool Dsn;
    std::uint32_t RRQ;
    const char *Rcpt;
  } cases[] = {
      {true, 0xFFFF, "RCPT TO:<a@example.test> NOTIFY=SUCCESS,FAILURE"},
      {true, 0, "RCPT TO:<a@example.test>"},
      {false, 0xFFFF, "RCPT TO:<a@example.test>"},
  };
  for (const auto &c : cases) {
    TRecordingTaskWindow w;
    TSmtpScriptPeer peer(std::string(kGreeting) + (c.Dsn ? "S 250-x\nS 250 DSN\n" : "S 250 x\n") +
                         "C MAIL FROM:.*\nS 250 ok\nC RCPT .*\nS 250 ok\n"
                         "C DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
    ASSERT_NE(peer.Port, 0);
    TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
    TWatchedSendThread t(fUser, 0, fTask.get(), nullptr, w.Handle(), {}, {}, {});
    t.Queue = {Entry(1, "a\r\n", {"a@example.test"}, c.RRQ)};
    RunToEnd(t, w);
    EXPECT_EQ(peer.Wait(), 0);
    const auto cmds = Commands(peer.Transcript());
    // The script accepts whatever follows RCPT, so the exact command is checked here. A NOTIFY too
    // many or too few makes the search fail.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), c.Rcpt), cmds.end()) << c.Rcpt;
  }
}

TEST_F(SmtpSessionTest, FailedMessageEndsTheSessionOnlyWhenTheRequesterSaysSo) {
  // The server offers no logon, and this account sends without one.
  TAccountSettings(*fUser).Set_SMTPAuth(false);
  // With the answer 0 the session goes on after the 550 and sends message 2. With
  // kSmtpStopAfterFailure it goes from the first RSET straight to QUIT, and message 2 is never
  // begun.
  for (LRESULT answer : {LRESULT{0}, kSmtpStopAfterFailure}) {
    TRecordingTaskWindow w;
    w.StopAnswer = answer;
    const std::string second = answer == 0 ? "C MAIL FROM:.*\nS 250 ok\nC RCPT .*\nS 250 ok\n"
                                             "C DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\n"
                                           : "";
    // The first RSET clears the refused transaction in both runs. The second comes only when the
    // session goes on to the next message.
    TSmtpScriptPeer peer(std::string(kGreeting) + "S 250 x\n" +
                         "C MAIL FROM:.*\nS 550 no such sender\nC RSET\nS 250 ok\n" +
                         (answer == 0 ? "C RSET\nS 250 ok\n" : "") + second + "C QUIT\nS 221 bye\n");
    ASSERT_NE(peer.Port, 0);
    TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
    TWatchedSendThread t(fUser, 0, fTask.get(), nullptr, w.Handle(), {}, {}, {});
    t.Queue = {Entry(1, "a\r\n", {"a@example.test"}), Entry(2, "b\r\n", {"b@example.test"})};
    RunToEnd(t, w);
    EXPECT_EQ(peer.Wait(), 0) << answer;
    EXPECT_EQ(w.Stage(kSmtpStageFailed).size(), 1u);
    EXPECT_EQ(t.SentUIDs, answer == 0 ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{}) << answer;
  }
}

TEST_F(SmtpSessionTest, RecipientWithLineBreakNeverReachesTheServer) {
  // The server offers no logon, and this account sends without one.
  TAccountSettings(*fUser).Set_SMTPAuth(false);
  // No MAIL FROM appears in the script: the bad recipient is found before the transaction opens,
  // so the server learns nothing of the message.
  TSmtpScriptPeer peer(std::string(kGreeting) + "S 250 x\nC RSET\nS 250 ok\nC RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  // Made before the thread, so that it is there for the whole session and outlives the thread.
  TEventLog log(fUser);
  auto t = Thread(peer.Port, {Entry(1, "a\r\n", {"a@example.test\r\nRCPT TO:<evil@example.test>"})});
  RunToEnd(*t, fWindow);
  EXPECT_EQ(peer.Wait(), 0);
  for (const auto &l : peer.Transcript()) EXPECT_EQ(l.find("evil"), std::string::npos) << l;
  EXPECT_TRUE(t->SentUIDs.empty());
  EXPECT_TRUE(log.Has(58));
}

// An account that asks for SMTP authentication sends nothing without a
// logon: when the server offers no mechanism the account may use (none at
// all, or only clear-text ones where a secure logon is asked for) the
// sending fails with the reason; only an account without authentication
// sends without one.
TEST_F(SmtpSessionTest, WithoutAPossibleLogonOnlyAnAccountWithoutAuthenticationSends) {
  struct TCase {
    const char *Name;
    bool Auth, SecureOnly;
    std::string Offer;
    bool Sent;
  } cases[] = {
      {"secure logon asked for, only clear text offered", true, true, "S 250-x\nS 250 AUTH LOGIN PLAIN\n", false},
      {"no mechanism offered", true, false, "S 250 x\n", false},
      {"the account sends without a logon", false, false, "S 250 x\n", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TAccountSettings(*fUser).Set_SMTPAuth(c.Auth);
    // SetUp allows clear-text logons, so in the first row it is this setting alone that rules out
    // LOGIN and PLAIN. Both settings stay in the account between rows and are therefore written
    // for each.
    TAccountSettings(*fUser).Set_SA_cbSpecMD5(c.SecureOnly);
    const std::string send = "C MAIL FROM:.*\nS 250 ok\nC RCPT .*\nS 250 ok\nC DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\n";
    TSmtpScriptPeer peer(std::string(kGreeting) + c.Offer + (c.Sent ? send : "") + "C QUIT\nS 221 bye\n");
    ASSERT_NE(peer.Port, 0);
    TEventLog log(fUser);
    fWindow.Records.clear();
    fWindow.Finished = false;
    auto t = Thread(peer.Port, {Entry(1, "a\r\n", {"a@example.test"})});
    RunToEnd(*t, fWindow);
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(t->SentUIDs.size(), c.Sent ? 1u : 0u);
    EXPECT_EQ(log.FormatErrors, std::vector<int>{});
    if (c.Sent) {
      EXPECT_EQ(t->ErrorStrW(), u"");
    } else {
      // The second value tells the two failures apart: 0 when no mechanism was there to try, -4 in
      // the next test, where one was tried and refused.
      EXPECT_EQ(fWindow.Stage(kSmtpStageAuth), (std::vector<LPARAM>{-5, 0}));
      EXPECT_TRUE(log.Has(46));
      EXPECT_NE(t->ErrorStrW().find(u"No logon is possible"), std::u16string::npos) << Utf16ToUtf8(t->ErrorStrW());
    }
  }
}

TEST_F(SmtpSessionTest, ALogonEveryMechanismRefusedSendsNothing) {
  // The 504 refuses the only mechanism on offer, so none is left. The client must then quit
  // instead of going on to MAIL FROM without a logon.
  TSmtpScriptPeer peer(std::string(kGreeting) + "S 250-x\nS 250 AUTH PLAIN\n" +
                       "C AUTH PLAIN.*\nS 504 not now\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  TEventLog log(fUser);
  auto t = Thread(peer.Port, {Entry(1, "a\r\n", {"a@example.test"})});
  RunToEnd(*t, fWindow);
  EXPECT_EQ(peer.Wait(), 0);
  for (const auto &l : peer.Transcript()) EXPECT_NE(l.rfind("MAIL", 0), 0u) << l;
  EXPECT_EQ(fWindow.Stage(kSmtpStageAuth), (std::vector<LPARAM>{-5, -4}));
  EXPECT_TRUE(log.Has(47));
  EXPECT_TRUE(t->SentUIDs.empty());
  // The sending fails with the server's answer.
  EXPECT_NE(t->ErrorStrW().find(u"The server refused the logon: not now"), std::u16string::npos)
      << Utf16ToUtf8(t->ErrorStrW());
}

// Without TLS the clear-text mechanisms are left out, and the log names the
// account that got no logon; STARTTLS asked for but not offered leaves the
// session unencrypted under the same rule, and the log says so.
TEST_F(SmtpSessionTest, CleartextMechanismsAreLeftOutWithoutTlsUnlessAllowed) {
  struct TCase {
    const char *Name;
    int ConnSend;
    std::string Script;
    std::u16string Event;
  };
  // In the second row the client greets a second time after it finds no STARTTLS, which is why the
  // script holds two EHLO exchanges. The clear-text rule still applies after that.
  const TCase cases[] = {
      {"a plain connection", 0, "S 250-x\nS 250 AUTH LOGIN PLAIN\nC QUIT\nS 221 bye\n",
       u"Account \"Sender\": the server offers neither TLS nor a challenge logon"},
      {"STARTTLS not offered", 1, "S 250-x\nS 250 AUTH PLAIN\nC EHLO .*\nS 250-x\nS 250 AUTH PLAIN\nC QUIT\nS 221 bye\n",
       u"does not offer STARTTLS"},
  };
  TAccountSettings(*fUser).Set_AllowCleartextLogon(false);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TAccountSettings(*fUser).SetConnSend(c.ConnSend);
    TSmtpScriptPeer peer(std::string(kGreeting) + c.Script);
    ASSERT_NE(peer.Port, 0);
    TEventLog log(fUser);
    fWindow.Records.clear();
    fWindow.Finished = false;
    auto t = Thread(peer.Port, {});
    // A test session ends after the logon step, so the queue can stay empty.
    t->TestOnly = true;
    RunToEnd(*t, fWindow);
    EXPECT_EQ(peer.Wait(), 0);
    for (const auto &l : peer.Transcript()) {
      EXPECT_NE(l.rfind("AUTH", 0), 0u) << l;
      EXPECT_NE(l.rfind("STARTTLS", 0), 0u) << l;
    }
    EXPECT_EQ(fWindow.Stage(kSmtpStageAuth), (std::vector<LPARAM>{-5, 0}));
    EXPECT_TRUE(log.HasText(c.Event));
    EXPECT_EQ(log.FormatErrors, std::vector<int>{});
  }
}

// STARTTLS when offered: a server that offers it makes the account require
// it from then on; an account that requires it sends no message and no
// logon to a server that does not offer it, and the sending fails saying so.
TEST_F(SmtpSessionTest, StartTlsOnceOfferedIsRequiredAndNeverStrippedQuietly) {
  struct TCase {
    const char *Name;
    bool RequiredBefore;
    std::string Script;
    std::vector<std::string> Commands;
    bool RequiredAfter, Sent;
    std::u16string Event, Error;
  };
  // The first row's server offers STARTTLS but then refuses it with 454. The requirement must be
  // stored all the same, and the client must neither log on nor send in clear. In the second row
  // the session ends after one EHLO, with no try at a logon although AUTH PLAIN is offered.
  const TCase cases[] = {
      {"offered: remembered before STARTTLS goes out", false,
       "S 250-x\nS 250 STARTTLS\nC STARTTLS\nS 454 not now\nHOLD\n", {"EHLO", "STARTTLS"},
       true, false, u"from now on this account requires it", u""},
      {"required and not offered: no logon, no message", true,
       "S 250-x\nS 250 AUTH PLAIN\nC QUIT\nS 221 bye\n", {"EHLO", "QUIT"}, true, false, u"",
       u"which this account requires"},
      {"not required and not offered: sent in clear, said in the log", false,
       "S 250-x\nS 250 AUTH PLAIN\nC EHLO .*\nS 250-x\nS 250 AUTH PLAIN\nC AUTH PLAIN\nS 334 \nC .*\nS 235 ok\n"
       "C MAIL FROM:.*\nS 250 ok\nC RCPT TO:.*\nS 250 ok\nC DATA\nS 354 go\nDATA\nS 250 queued\n"
       "C RSET\nS 250 ok\nC QUIT\nS 221 bye\n",
       {"EHLO", "EHLO", "AUTH", "MAIL", "RCPT", "DATA", "RSET", "QUIT"}, false, true, u"the connection is not encrypted", u""},
  };
  TAccountSettings(*fUser).SetConnSend(1);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The first row leaves the requirement switched on in the account, so each row sets its own
    // starting value.
    TAccountSettings(*fUser).Set_SendStartTlsRequired(c.RequiredBefore);
    TSmtpScriptPeer peer(std::string(kGreeting) + c.Script);
    ASSERT_NE(peer.Port, 0);
    TEventLog log(fUser);
    fWindow.Records.clear();
    fWindow.Finished = false;
    auto t = Thread(peer.Port, {Entry(3, "Subject: x\r\n\r\nbody", {"a@example.test"})});
    RunToEnd(*t, fWindow);
    EXPECT_EQ(TAccountSettings(*fUser).Get_SendStartTlsRequired(), c.RequiredAfter);
    EXPECT_EQ(t->SentUIDs.size(), c.Sent ? 1u : 0u);
    if (!c.Event.empty()) {
      EXPECT_TRUE(log.HasText(c.Event));
    }
    if (!c.Error.empty()) {
      EXPECT_NE(t->ErrorStrW().find(c.Error), std::u16string::npos) << Utf16ToUtf8(t->ErrorStrW());
    }
    // The connection closes with the session.
    t.reset();
    EXPECT_EQ(peer.Wait(), 0);
    std::vector<std::string> verbs;
    // Cuts each command at its first space, so "MAIL FROM:<...>" becomes "MAIL"; DATA has no space
    // and stays whole. The full list is compared, so an extra AUTH or MAIL fails the row.
    for (const auto &l : Commands(peer.Transcript())) verbs.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(verbs, c.Commands);
  }
}

// A server that takes STARTTLS, or one of SMTP over TLS, and closes during
// the handshake without an alert: the sending fails with what that likely
// means, and the message stays queued.
TEST_F(SmtpSessionTest, AHandshakeEndedWithoutAnAlertFailsTheSendingWithTheReason) {
  struct TCase {
    const char *Name;
    int ConnSend;
    std::string Script;
  };
  // After the 220 to STARTTLS, or from the first byte with TLS from the start, the client waits
  // for a handshake and gets the end of the stream instead. The second script has no greeting,
  // since a 220 would come only inside TLS.
  const TCase cases[] = {
      {"STARTTLS", 1, std::string(kGreeting) + "S 250-x\nS 250 STARTTLS\nC STARTTLS\nS 220 go ahead\n"},
      {"SMTP over TLS", 2, "SLEEP 0.2\nCLOSE\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TAccountSettings(*fUser).SetConnSend(c.ConnSend);
    TAccountSettings(*fUser).Set_SendStartTlsRequired(false);
    TSmtpScriptPeer peer(c.Script);
    ASSERT_NE(peer.Port, 0);
    // Thread stores the plain port and this line the TLS port, so both rows reach the peer
    // whichever of the two the connection kind uses.
    TAccountSettings(*fUser).SetPort_Smtp_TLS(peer.Port);
    TEventLog log(fUser);
    fWindow.Records.clear();
    fWindow.Finished = false;
    auto t = Thread(peer.Port, {Entry(3, "Subject: x\r\n\r\nbody", {"a@example.test"})});
    RunToEnd(*t, fWindow);
    EXPECT_TRUE(t->SentUIDs.empty());
    EXPECT_NE(t->ErrorStrW().find(u"closed the connection during the TLS handshake; it may accept only TLS 1.3 or "
                                  u"other ciphers"),
              std::u16string::npos)
        << Utf16ToUtf8(t->ErrorStrW());
    // A plain end of the stream leaves no system error, and the text for error 0 is "Success" on
    // Linux. It must not end up behind the reason for a failure.
    EXPECT_FALSE(t->ErrorStrW().ends_with(u"Success")) << Utf16ToUtf8(t->ErrorStrW());
    t.reset();
    EXPECT_EQ(peer.Wait(), 0);
  }
  TAccountSettings(*fUser).SetConnSend(0);
}

TEST_F(SmtpSessionTest, NtlmLogonExchangesThreeTokens) {
  // A type 2 message with the server challenge 1122334455667788.
  const std::string type2 =
      "TlRMTVNTUAACAAAADAAMADAAAAA1goniESIzRFVmd4gAAAAAAAAAAGIAYgA8AAAARABPAE0AQQBJAE4AAgAMAEQATwBNAEEASQBOAAEADABTAE"
      "UAUgBWAEUAUgAEABQAZABvAG0AYQBpAG4ALgBjAG8AbQADACIAcwBlAHIAdgBlAHIALgBkAG8AbQBhAGkAbgAuAGMAbwBtAAAAAAA=";
  // The client sends AUTH NTLM alone and its first token only after the empty 334. The patterns
  // fix just the beginning of the client's two tokens and leave the rest open. With an empty
  // queue, QUIT follows the 235 directly.
  TSmtpScriptPeer peer(std::string(kGreeting) + "S 250-x\nS 250 AUTH NTLM\n" + "C AUTH NTLM\nS 334 \n" +
                       "C TlRMTVNTUAAB.*\nS 334 " + type2 + "\nC TlRMTVNTUAAD.*\nS 235 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  auto t = Thread(peer.Port, {});
  t->TestOnly = true;
  RunToEnd(*t, fWindow);
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(fWindow.Stage(kSmtpStageAuth), std::vector<LPARAM>{0});
}

TEST_F(SmtpSessionTest, HostileRepliesEndTheSessionWithoutHanging) {
  struct Case {
    const char *Name;
    std::string Script;
    std::u16string Error{};  // a piece of the session's error, when it names one
    // Set for the flood only. There the server never stops by itself, so the session ends only if
    // the client gives up and closes.
    bool HangsUp = false;
  } cases[] = {
      {"endless line", "S 220 x\nC EHLO .*\nR 250-" + std::string(200000, 'a') + "\nSLEEP 0.2\nCLOSE\n"},
      {"a greeting that never ends", "R 220 \nFLOOD\n", u"a line of more than 1 MiB without its end", true},
      {"endless continuation", [] {
         std::string s = "S 220 x\nC EHLO .*\n";
         // 1500 continuation lines pass the limit of 1000, and the peer then holds the connection
         // open. The session must end through its own count, not because the server closes.
         for (int i = 0; i < 1500; ++i) s += "S 250-more\n";
         return s + "HOLD\n";
       }(), u"runs past 1000 lines"},
      {"closed in the greeting", "R 220-x\r\nCLOSE\n"},
      {"refused greeting", "S 554 go away\nHOLD\n"},
  };
  for (const auto &c : cases) {
    TRecordingTaskWindow w;
    TSmtpScriptPeer peer(c.Script);
    ASSERT_NE(peer.Port, 0);
    TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
    // Declared after the window and the peer, so it is destroyed first: its destructor waits for
    // the thread while both still exist.
    TWatchedSendThread t(fUser, 0, fTask.get(), nullptr, w.Handle(), {}, {}, {});
    t.Queue = {Entry(1, "a\r\n", {"a@example.test"})};
    RunToEnd(t, w, 20000);
    // Even a session broken off by the server's replies must report its end to the window, or the
    // task would wait for it forever.
    EXPECT_TRUE(w.Finished) << c.Name;
    EXPECT_TRUE(t.SentUIDs.empty()) << c.Name;
    if (!c.Error.empty()) {
      EXPECT_NE(t.ErrorStrW().find(c.Error), std::u16string::npos) << c.Name << ": " << Utf16ToUtf8(t.ErrorStrW());
    }
    // The client stopped reading and closed, long before the flood ended.
    if (c.HangsUp) {
      EXPECT_EQ(peer.Wait(), 0) << c.Name;
    }
  }
}

}  // namespace
