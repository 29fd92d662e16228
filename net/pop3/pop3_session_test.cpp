/*
 * Runs the POP3 session thread against scripted servers and checks what it sent, stored, logged
 * and remembered. Most tests are tables. A case gets a fresh peer with its script, the account is
 * pointed at the peer's port, the session runs to its end, and the thread object, event log,
 * message store and account lists are compared with what the case wants. The account and the log
 * are shared by the cases of one test, so loops reset what an earlier case would leave behind.
 * Tests that need a window to answer the session start the thread themselves and pump messages
 * meanwhile.
 */
#include "net/pop3/pop3_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "filters/engine/pop_store_hooks.h"
#include "foundation/date_time.h"
#include "foundation/name_hashes.h"
#include "crypto/hashes.h"
#include "crypto/token_api.h"
#include "msgformat/mime_coders.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tls/tls_socket.h"

namespace {

using namespace pop3_test;

// The start shared by most scripts, up to the accepted PASS. No CAPA comes before USER, because
// the fixture allows a clear-text logon and the session then has no need to look for a challenge
// logon.
const char *const kLogin =
    "S +OK ready\n"
    "C USER tester\n"
    "S +OK\n"
    "C PASS secret\n"
    "S +OK logged in\n";

// Gives the CRC-32 as eight lowercase hex digits with leading zeros, the form the session uses for
// the unique IDs it makes itself. The start value is all ones and the result is printed as
// returned, so both must match what the session does.
std::string Crc(const std::string &S) {
  char B[16];
  std::snprintf(B, sizeof B, "%8.8x", Crc32Update(S.data(), S.size(), 0xFFFFFFFFu));
  return B;
}

// Compares whole strings. A sent password command is therefore found as "PASS", the form it is
// remembered in, and "RETR 1" does not match "RETR 10".
bool Contains(const std::vector<std::string> &L, const std::string &S) {
  return std::find(L.begin(), L.end(), S) != L.end();
}

class Pop3SessionTest : public Pop3Test {
protected:
  // The base class runs first because it provides the account U. The scripts log on without TLS by
  // USER/PASS, which the session refuses unless the account value allows it.
  void SetUp() override {
    Pop3Test::SetUp();
    TAccountSettings(*U).Container().SetBool(kAccAllowPlainPopLogon, true);
    TAccountSettings(*U).SetTopLines(0);
  }
};

// The scripted exchanges: each names what the client must send and what the
// session must make of the server's answers.
TEST_F(Pop3SessionTest, ScriptedSessions) {
  // Prepare may be empty and runs last before the session, so it can override the defaults the
  // loop sets. Check runs once the session has ended but while the thread object still exists, so
  // it can read the object's lists and counters.
  struct TCase {
    const char *Name;
    std::string Script;
    std::function<void()> Prepare;
    std::function<void(TPopThread &)> Check;
  };
  const std::string Msg1 = "From: a@example.org\r\nSubject: one\r\n\r\n.x\r\nend\r\n";
  // Scripts that fetch a single message go straight to RETR. Where two are fetched, a CAPA comes
  // before the first RETR, since only then can it matter whether the server takes commands ahead
  // of its answers.
  const TCase Cases[] = {
      {"an empty mailbox gets neither LIST nor UIDL",
       std::string(kLogin) + "C STAT\nS +OK 0 0\nC QUIT\nS +OK bye\n", {},
       [&](TPopThread &T) {
         EXPECT_EQ(T.SentCommands(), (std::vector<std::string>{"USER tester", "PASS", "STAT", "QUIT"}));
         EXPECT_TRUE(Payloads(Inbox).empty());
       }},
      {"without UIDL: one TOP per message, CRC-32 UIDs, dot-unstuffing, size 0 expected as 5 bytes",
       std::string(kLogin) +
           "C STAT\nS +OK 2 40\nC LIST\nS +OK\nS 1 0\nS 2 12\nS .\n"
           "C UIDL\nS -ERR no\n"
           "C TOP 1 1\nS +OK\nS From: a@example.org\nS Subject: one\nS X-Other: 1\nS \nS .\n"
           "C TOP 2 1\nS +OK\nS .\n"
           "C CAPA\nS -ERR no\n"
           "C RETR 1\nS +OK\nS From: a@example.org\nS Subject: one\nS \nS ...x\nS end\nS .\n"
           "C RETR 2\nS +OK\nS Subject: two\nS \nS b\nS .\n"
           "C QUIT\nS +OK\n",
       {},
       [&](TPopThread &T) {
         const auto P = Payloads(Inbox);
         // An ASSERT inside one of these lambdas leaves only the lambda: the loop still waits for
         // the peer and goes on to the next case.
         ASSERT_EQ(P.size(), 2u) << EventDump();
         // The server sends "...x" and one leading dot is removed, which leaves "..x". The "."
         // alone on its line ends the message and is not stored.
         EXPECT_EQ(P[0], "From: a@example.org\r\nSubject: one\r\n\r\n..x\r\nend\r\n");
         EXPECT_EQ(P[1], "Subject: two\r\n\r\nb\r\n");
         // The TOP answer also held an X-Other line, which is absent here: only the From and
         // Subject lines enter the checksum, each with its line end.
         EXPECT_EQ(T.ML.GetUID(0), Crc("From: a@example.org\r\nSubject: one\r\n"));
         EXPECT_EQ(T.ML.GetUID(1), Crc("2 12")) << "an empty TOP answer stands for the number and size";
         EXPECT_EQ(T.ML.GetSize(0), 0);
         // The size reported is that of the stored text after the dot was removed, line ends
         // included: 21 + 14 + 2 + 5 + 5 = 47 bytes, not the 0 that LIST gave.
         EXPECT_EQ(EventArgs(26), (std::vector<std::string>{"a@example.org", std::to_string(P[0].size()), "one", "Pop"}))
             << EventDump();
         const TAccountFiles &F = AccountFiles(*U);
         ASSERT_EQ(F.ReadMsgs.Count(), 2);
         // An entry of the list of read messages has 15 characters ahead of the unique ID, so the
         // ID is compared from there on.
         EXPECT_EQ(F.ReadMsgs.Strings(0).substr(15), T.ML.GetUID(0));
       }},
      {"a negative USER reply ends the session without a password prompt",
       "S +OK ready\nC USER tester\nS -ERR who\nHOLD\n",
       [&] { TAccountSettings(*U).SetReceivePassword(u""); },
       [&](TPopThread &T) {
         // The password is empty, so a prompt would be due before PASS. The refusal of USER has to
         // end the session before that.
         EXPECT_EQ(Log.PasswordRequests, 0);
         EXPECT_EQ(T.SentCommands(), std::vector<std::string>{"USER tester"});
         EXPECT_TRUE(HasEvent(33, "who"));
       }},
      {"the CANCEL answer to the prompt ends without a second one",
       "S +OK ready\nC USER tester\nS +OK\nHOLD\n",
       [&] {
         TAccountSettings(*U).SetReceivePassword(u"");
         // The literal is split because C and A are hex digits: written in one piece, the escape
         // would run on as \x02CA and swallow the first two letters.
         Log.Answer = u"\x01\x02" u"CANCEL";
       },
       [&](TPopThread &T) {
         EXPECT_EQ(Log.PasswordRequests, 1);
         EXPECT_FALSE(Contains(T.SentCommands(), "PASS"));
       }},
      {"a prompt answer logs on",
       std::string(kLogin) + "C STAT\nS +OK 0 0\nC QUIT\nS +OK\n",
       [&] {
         TAccountSettings(*U).SetReceivePassword(u"");
         Log.Answer = u"secret";
       },
       [&](TPopThread &) { EXPECT_EQ(Log.PasswordRequests, 1); }},
      {"a user name changed in the prompt goes to the server before PASS",
       "S +OK ready\nC USER ann@example.org\nS +OK\nC USER tester\nS +OK\nC PASS secret\nS +OK in\n"
       "C STAT\nS +OK 0 0\nC QUIT\nS +OK\n",
       [&] {
         TAccountSettings(*U).SetReceivePassword(u"");
         TAccountSettings(*U).SetReceiveUser(u"ann@example.org");
         Log.Answer = u"secret";
       },
       [&](TPopThread &T) {
         EXPECT_EQ(Log.PasswordRequests, 1);
         EXPECT_FALSE(T.Error) << EventDump();
         // The name from the prompt needs a USER of its own, answered before PASS goes out.
         // Comparing the whole list proves the order and that nothing else was sent.
         EXPECT_EQ(T.SentCommands(),
                   (std::vector<std::string>{"USER ann@example.org", "USER tester", "PASS", "STAT", "QUIT"}));
       }},
      {"an extra line after PASS ends the session",
       "S +OK ready\nC USER tester\nS +OK\nC PASS secret\nS +OK in\\r\\n+OK extra\nHOLD\n", {},
       [&](TPopThread &T) {
         // Both lines come from one S line of the script, so the extra one is there when PASS has
         // been answered. Taken for the answer to STAT, it would shift every later reply by one
         // command.
         EXPECT_TRUE(HasEvent(70, "The server has sent an unexpected reply: +OK extra")) << EventDump();
         EXPECT_FALSE(Contains(T.SentCommands(), "STAT"));
         EXPECT_TRUE(T.Error);
       }},
      {"a connection dropping mid-message leaves nothing stored",
       std::string(kLogin) + "C STAT\nS +OK 1 10\nC LIST\nS +OK\nS 1 10\nS .\nC UIDL\nS +OK\nS 1 u1\nS .\n"
                             "C RETR 1\nS +OK\nS Subject: cut\nCLOSE\n",
       {},
       [&](TPopThread &) {
         EXPECT_TRUE(Payloads(Inbox).empty());
         EXPECT_TRUE(HasEvent(64)) << EventDump();
         // The broken message must not be remembered as read, or the next session would skip a
         // message that was never stored.
         EXPECT_EQ(AccountFiles(*U).ReadMsgs.Count(), 0);
       }},
      {"/POP3FORCETOP fetches with TOP and the listed size + 1",
       std::string(kLogin) + "C STAT\nS +OK 1 7\nC LIST\nS +OK\nS 1 7\nS .\nC UIDL\nS +OK\nS 1 u1\nS .\n"
                             "C TOP 1 8\nS +OK\nS A: b\nS \nS c\nS .\nC QUIT\nS +OK\n",
       [&] { PopForceTop() = [] { return true; }; },
       [&](TPopThread &) { EXPECT_EQ(Payloads(Inbox), std::vector<std::string>{"A: b\r\n\r\nc\r\n"}); }},
      {"message numbers beyond the listing and hostile UIDs",
       std::string(kLogin) + "C STAT\nS +OK 1 7\nC LIST\nS +OK\nS 1 7\nS 99999999999999 5\nS .\n"
                             "C UIDL\nS +OK\nS 1 bad\\x01uid\nS 4000000000 x\nS .\n"
                             "C TOP 1 1\nS +OK\nS Subject: h\nS .\n"
                             "C RETR 1\nS +OK\nS Subject: h\nS \nS x\nS .\nC QUIT\nS +OK\n",
       {},
       [&](TPopThread &T) {
         // Both odd numbers are too large for a signed 32-bit integer, whose maximum is
         // 2147483647. They must neither wrap round to a valid index nor enlarge the list beyond
         // the one message STAT reported.
         EXPECT_EQ(T.ML.Count(), 1);
         // The ID with a control character in it is refused, so the message is treated as one
         // without an ID: its header is fetched with TOP and the checksum takes the ID's place.
         EXPECT_EQ(T.ML.GetUID(0), Crc("Subject: h\r\n"));
         EXPECT_EQ(Payloads(Inbox).size(), 1u);
       }},
      {"a message the disk has no room for ends the check with a sentence naming the disk and the room",
       std::string(kLogin) + "C STAT\nS +OK 1 4000000000000000000\nC LIST\nS +OK\nS 1 4000000000000000000\nS .\n"
                             "C UIDL\nS +OK\nS 1 huge1\nS .\nHOLD\n",
       {},
       [&](TPopThread &T) {
         const std::string Folder = Utf16ToUtf8(GetTempDir());
         EXPECT_TRUE(HasEvent(66, "Low disk space for the message store: the disk of " + Folder + " has ")) << EventDump();
         // The amount is the listed size plus 5. Three times that is about 1.2e19, beyond the
         // signed 64-bit maximum of about 9.2e18, which is why the session compares the amount
         // with a third of the free space instead of multiplying it.
         EXPECT_TRUE(HasEvent(66, "bytes free, and receiving a message of 4000000000000000005 bytes needs three times"))
             << EventDump();
         EXPECT_TRUE(T.Error);
         EXPECT_TRUE(Payloads(Inbox).empty());
       }},
      {"a message above the size limit is fetched with TOP and stored as a notice",
       std::string(kLogin) + "C STAT\nS +OK 1 150000\nC LIST\nS +OK\nS 1 150000\nS .\nC UIDL\nS +OK\nS 1 big1\nS .\n"
                             "C TOP 1 2\nS +OK\nS Subject: big\nS \nS first\nS second\nS .\nC QUIT\nS +OK\n",
       [&] {
         // Limiting must be switched on besides setting the limit. The 2 top lines appear in the
         // script as "TOP 1 2".
         TAccountSettings A(*U);
         A.SetSizeLimit(100);
         A.Set_LimitSize(true);
         A.SetTopLines(2);
       },
       [&](TPopThread &) {
         // The event gives the size in units of 1024 bytes, taken up to the next whole number:
         // 150000 / 1024 = 146.48, shown as 147.
         EXPECT_EQ(EventArgs(25).at(0), "147") << EventDump();
         const auto P = Payloads(Inbox);
         ASSERT_EQ(P.size(), 1u);
         const std::string Word = "Subject: =?utf-8?B?";
         const std::size_t B = P[0].find(Word);
         ASSERT_NE(B, std::string::npos) << P[0];
         // The search starts behind the opening of the encoded word. A question mark cannot occur
         // in Base64 text, so the next "?=" is its end. Only this first word is decoded, hence the
         // whole subject must be in it.
         const std::size_t E = P[0].find("?=", B + Word.size());
         const std::string Subject = Base64Coder().DecodeStr(P[0].substr(B + Word.size(), E - B - Word.size()));
         EXPECT_EQ(Subject, "[LARGE MESSAGE] big (Large message arrived to your address)");
         EXPECT_NE(P[0].find("the message number on the server is 1."), std::string::npos);
         EXPECT_NE(P[0].find("pop://tester@127.0.0.1/big1\r\n"), std::string::npos);
         const std::string Kept = "\r\n\r\nSubject: big\r\n\r\nfirst\r\nsecond\r\n";
         // Without this check a shorter payload would make the unsigned subtraction below wrap
         // round, and substr would throw instead of reporting a failed comparison.
         ASSERT_GE(P[0].size(), Kept.size());
         EXPECT_EQ(P[0].substr(P[0].size() - Kept.size()), Kept) << "the received part after the notice";
         // The loop resets the user, the password and the TOP switch but not these values. Left in
         // place, they would apply to the cases that follow.
         TAccountSettings A(*U);
         A.SetSizeLimit(0);
         A.Set_LimitSize(false);
         A.SetTopLines(0);
       }},
      {"a message growing far beyond its listed size ends the session",
       std::string(kLogin) + "C STAT\nS +OK 1 5\nC LIST\nS +OK\nS 1 5\nS .\nC UIDL\nS +OK\nS 1 g1\nS .\n"
                             "C RETR 1\nS +OK\nS Subject: g\nS \nS " + std::string(200, 'g') + "\nS .\nHOLD\n",
       [&] { PopGrowthSlack() = [] { return std::int64_t(50); }; },
       [&](TPopThread &T) {
         // Puts back the usual 64 MiB, as the loop does not reset this hook. With the 50 bytes set
         // for this case, a message listed with 5 bytes may grow to about 55, and its body line of
         // 200 goes past that.
         PopGrowthSlack() = [] { return std::int64_t(64) << 20; };
         EXPECT_TRUE(HasEvent(70, "grows far beyond")) << EventDump();
         EXPECT_TRUE(T.Error);
         EXPECT_TRUE(Payloads(Inbox).empty());
       }},
      {"an endless LIST ends the session with a sentence after the lines STAT counted",
       std::string(kLogin) + "C STAT\nS +OK 3 30\nC LIST\nS +OK\nFLOOD 1 10\n", {},
       [&](TPopThread &T) {
         // STAT reported 3 messages and kPopListingSlack passes over 1000 more lines, so the
         // listing is given up after about 1003 lines instead of being read until memory runs out.
         EXPECT_TRUE(HasEvent(70, "listing is longer than the number of messages it reported")) << EventDump();
         EXPECT_TRUE(T.Error);
         // The session stops at the failed LIST and does not go on to UIDL with a half-read
         // listing.
         EXPECT_FALSE(Contains(T.SentCommands(), "UIDL"));
         EXPECT_TRUE(Payloads(Inbox).empty());
       }},
      {"an endless UIDL ends the session the same way",
       std::string(kLogin) + "C STAT\nS +OK 2 20\nC LIST\nS +OK\nS 1 10\nS 2 10\nS .\nC UIDL\nS +OK\nFLOOD 1 u1\n", {},
       [&](TPopThread &T) {
         // Here LIST was complete and the bound is about 2 + 1000 lines. No message may be
         // fetched, since the IDs that tell known messages from new ones are not reliable.
         EXPECT_TRUE(HasEvent(70, "listing is longer than the number of messages it reported")) << EventDump();
         EXPECT_TRUE(T.Error);
         EXPECT_FALSE(Contains(T.SentCommands(), "RETR 1"));
         EXPECT_TRUE(Payloads(Inbox).empty());
       }},
      {"a LIST line longer than a listing's ends the session",
       std::string(kLogin) + "C STAT\nS +OK 1 7\nC LIST\nS +OK\nS 1 " + std::string(600, '7') + "\nS .\nHOLD\n", {},
       [&](TPopThread &T) {
         // A line with 600 digits is above kPopMaxListingLine (512) but far below the general
         // limit of a reply line, so it is the narrower limit for listings that is tested.
         EXPECT_TRUE(HasEvent(70, "has a line that is too long")) << EventDump();
         EXPECT_TRUE(T.Error);
       }},
      {"an endless line ends the session with an error",
       std::string(kLogin) + "C STAT\nS +OK 1 7\nC LIST\nS +OK\nR 1 " + std::string(1100000, '7') + "\nHOLD\n", {},
       [&](TPopThread &T) {
         // 1100000 digits exceed kPopMaxLineLength, which is 1 << 20 = 1048576. The reader must
         // stop while the line is still incomplete.
         EXPECT_TRUE(HasEvent(70, "too long")) << EventDump();
         EXPECT_TRUE(T.Error);
         EXPECT_TRUE(Payloads(Inbox).empty());
       }},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case starts as if the account had never received anything. An ID such as u1 left from
    // an earlier case would make the session skip the message, so the emptied lists are also
    // written back.
    AccountFiles(*U).ReadMsgs.Clear();
    AccountFiles(*U).DelMsgs.Clear();
    ASSERT_TRUE(AccountFiles(*U).StoreMsgData());
    TAccountSettings(*U).SetReceivePassword(u"secret");
    TAccountSettings(*U).SetReceiveUser(u"tester");
    Log.Answer.clear();
    // Undoes the switch a case may have set in Prepare; otherwise later cases would send TOP where
    // their scripts expect RETR.
    PopForceTop() = [] { return false; };
    // Removes the stored messages of the case before, so that Payloads shows only what this case
    // stored. A file that does not exist is no error here, and the result of the removal is not
    // looked at.
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    // HasEvent searches the collected entries, and an event of an earlier case would satisfy a
    // later check.
    fEntries.clear();
    TScriptPeer Peer(C.Script);
    ASSERT_NE(Peer.Port, 0);
    // The port is known only once the peer is running, so the peer is created before the account
    // is set up.
    UsePort(Peer.Port);
    if (C.Prepare) C.Prepare();
    auto T = Run();
    EXPECT_TRUE(Log.Ended);
    C.Check(*T);
    T.reset();
    // A result of 0 means the exchange went as scripted, which also checks the commands the
    // session sent against the C lines.
    EXPECT_EQ(Peer.Wait(), 0);
  }
}

// What is hidden depends on the state. Before the logon an unknown word may be the data of an
// exchange and becomes "***" as a whole, while command names such as USER and CAPA stay readable.
// PASS is recognised in either case of letters, and a command of several lines loses all of its
// data, not just the first line.
TEST(PopCommands, SecretsAreNotRemembered) {
  const struct {
    std::string Cmd;
    bool LoggedOn;
    std::string Want;
  } Cases[] = {
      {"PASS secret", false, "PASS"},
      {"pass secret", false, "PASS"},
      {"APOP tester 0123456789abcdef0123456789abcdef", false, "APOP tester ***"},
      {"AUTH X-BIO dGVzdGVyNg==\r\nQUJD", false, "AUTH X-BIO ***"},
      {"AUTH CRAM-MD5", false, "AUTH CRAM-MD5"},
      {"dGVzdGVyIDAxMjM=", false, "***"},
      {"USER tester", false, "USER tester"},
      {"CAPA", false, "CAPA"},
      {"RETR 1", true, "RETR 1"},
  };
  for (const auto &C : Cases) EXPECT_EQ(LoggableCommand(C.Cmd, C.LoggedOn), C.Want) << C.Cmd;
}

// An account that logs on with USER/PASS and does not allow clear text,
// on a connection without TLS: a challenge logon the server offers takes
// USER/PASS's place; without one no password is sent and the error names
// the account. STARTTLS asked for but not offered leaves the connection
// unencrypted, with the same rule.
TEST_F(Pop3SessionTest, WithoutTlsNoPasswordGoesOutInClearText) {
  // Takes back what SetUp allowed; this is the setting under test.
  TAccountSettings(*U).Container().SetBool(kAccAllowPlainPopLogon, false);
  // ConnRece is the account's connection kind: 0 is plain and 1 asks for STARTTLS. Sent is the
  // complete list of commands in their remembered form, and Event is null where the logon succeeds
  // and no error is expected.
  struct TCase {
    const char *Name;
    int ConnRece;
    std::string Script;
    bool LogsOn;
    std::vector<std::string> Sent;
    const char *Event;  // a piece of an event's text
  };
  // Where the session logs on, the client's answer is matched by a pattern, because it contains a
  // digest: 32 hex digits for APOP, and Base64 text whose start is fixed by the user name for
  // CRAM-MD5.
  const TCase Cases[] = {
      {"no CAPA and no APOP stamp", 0, "S +OK ready\nC CAPA\nS -ERR unknown\nHOLD\n", false, {"CAPA"},
       "Account \"Pop\": the server 127.0.0.1 offers neither TLS nor a challenge logon"},
      {"STARTTLS asked for, the server offers only PLAIN", 1,
       "S +OK ready\nC CAPA\nS +OK\nS SASL PLAIN LOGIN\nS USER\nS .\nHOLD\n", false, {"CAPA"},
       "does not offer STARTTLS"},
      {"CRAM-MD5 offered", 0,
       "S +OK ready\nC CAPA\nS +OK\nS SASL PLAIN CRAM-MD5\nS .\nC AUTH CRAM-MD5\nS + PDEuMkB0ZXN0Pg==\n"
       "C dGVzdGVyI[A-Za-z0-9+/=]+\nS +OK in\nC STAT\nS +OK 0 0\nC QUIT\nS +OK\n",
       true, {"CAPA", "AUTH CRAM-MD5", "***", "STAT", "QUIT"}, nullptr},
      {"an APOP stamp in the greeting", 0,
       "S +OK ready <1.2@test>\nC CAPA\nS -ERR\nC APOP tester [0-9a-f]{32}\nS +OK in\nC STAT\nS +OK 0 0\n"
       "C QUIT\nS +OK\n",
       true, {"CAPA", "APOP tester ***", "STAT", "QUIT"}, nullptr},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TakeEvents();
    fEntries.clear();
    TScriptPeer Peer(C.Script);
    UsePort(Peer.Port, C.ConnRece);
    auto T = Run();
    // The exact list matters more than the error: a USER or PASS anywhere in it would show that
    // the logon was tried in clear text.
    EXPECT_EQ(T->SentCommands(), C.Sent) << EventDump();
    EXPECT_EQ(T->Error, !C.LogsOn) << EventDump();
    if (C.Event) {
      EXPECT_TRUE(HasEvent(70, C.Event)) << EventDump();
    }
    if (C.LogsOn) {
      EXPECT_EQ(Peer.Wait(), 0);
    }
  }
}

// STARTTLS when offered: a server that offers it makes the account require
// it from then on; an account that requires it sends nothing past CAPA to a
// server that does not offer it (someone on the way may have removed the
// offer), and the check fails saying so.
TEST_F(Pop3SessionTest, StartTlsOnceOfferedIsRequiredAndNeverStrippedQuietly) {
  TAccountSettings(*U).Container().SetBool(kAccAllowPlainPopLogon, true);
  struct TCase {
    const char *Name;
    bool RequiredBefore;
    std::string Script;
    std::vector<std::string> Sent;
    bool RequiredAfter, Fails;
    const char *Event;
  };
  // The first case has the server refuse STLS and still wants the requirement set, which proves
  // that it is stored before the answer arrives. The third greets with an APOP stamp, yet not even
  // this logon, which hides the password, may be tried.
  const TCase Cases[] = {
      {"offered: remembered before STLS goes out", false,
       "S +OK ready\nC CAPA\nS +OK\nS STLS\nS USER\nS .\nC STLS\nS -ERR not now\nHOLD\n", {"CAPA", "STLS"}, true,
       true, "from now on this account requires it"},
      {"taken, and the handshake ended without an alert: the reason, nothing more", false,
       "S +OK ready\nC CAPA\nS +OK\nS STLS\nS .\nC STLS\nS +OK begin TLS\n", {"CAPA", "STLS"}, true, true,
       "closed the connection during the TLS handshake; it may accept only TLS 1.3 or other ciphers"},
      {"required and not offered: nothing more but QUIT", true,
       "S +OK ready <1.2@test>\nC CAPA\nS +OK\nS USER\nS .\nC QUIT\nS +OK\n", {"CAPA", "QUIT"}, true, true,
       "which this account requires"},
      {"not required and not offered: in clear, said in the log", false,
       "S +OK ready\nC CAPA\nS +OK\nS USER\nS .\nC USER tester\nS +OK\nC PASS secret\nS +OK in\nC STAT\nS +OK 0 0\n"
       "C QUIT\nS +OK\n",
       {"CAPA", "USER tester", "PASS", "STAT", "QUIT"}, false, false, "the connection is not encrypted"},
  };
  // The first unencrypted session of the account is told to the user as well.
  auto notices = std::make_shared<std::vector<std::u16string>>();
  auto savedNotice = TlsSocketServices().ShowClearTextNotice;
  TlsSocketServices().ShowClearTextNotice = [notices](const std::u16string &T) { notices->push_back(T); };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TakeEvents();
    fEntries.clear();
    // Set for each case because the sessions change it: the first case leaves it on, and the
    // second has to start with it off.
    TAccountSettings(*U).Set_ReceiveStartTlsRequired(C.RequiredBefore);
    TScriptPeer Peer(C.Script);
    UsePort(Peer.Port, 1);
    auto T = Run();
    EXPECT_EQ(T->SentCommands(), C.Sent) << EventDump();
    EXPECT_EQ(T->Error, C.Fails) << EventDump();
    EXPECT_EQ(TAccountSettings(*U).Get_ReceiveStartTlsRequired(), C.RequiredAfter);
    EXPECT_TRUE(HasEvent(70, C.Event)) << EventDump();
    // A missing offer is no handshake failure: none was tried.
    if (C.RequiredBefore) {
      EXPECT_FALSE(HasEvent(90)) << EventDump();
    }
    if (!C.Fails) {
      EXPECT_EQ(Peer.Wait(), 0);
    }
    // The vector is not cleared between cases. Only the last case gets as far as an unencrypted
    // logon, so the count stays 0 until then and is 1 after it.
    EXPECT_EQ(notices->size(), C.Fails ? 0u : 1u);
  }
  // Once told, the next unencrypted session only logs.
  {
    // Runs with the same account, whose requirement is still off after the last case. The count
    // checked below must therefore stay at 1.
    TScriptPeer Peer("S +OK ready\nC CAPA\nS +OK\nS USER\nS .\nC USER tester\nS +OK\nC PASS secret\nS +OK in\n"
                     "C STAT\nS +OK 0 0\nC QUIT\nS +OK\n");
    UsePort(Peer.Port, 1);
    auto T = Run();
    EXPECT_FALSE(T->Error) << EventDump();
    EXPECT_EQ(Peer.Wait(), 0);
  }
  ASSERT_EQ(notices->size(), 1u);
  EXPECT_NE(notices->front().find(u"does not offer STARTTLS"), std::u16string::npos);
  // The services are shared by the whole process, so the hook is put back for the tests that
  // follow.
  TlsSocketServices().ShowClearTextNotice = savedNotice;
}

// The DELE of a message goes out only after the store thread made it
// durable; while the store thread works the connection gets NOOPs.
TEST_F(Pop3SessionTest, DeleAfterStoringAndKeepAliveWhileStoring) {
  TAccountSettings(*U).Set_DelMessages(true);
  // The store ends only once the session waits for it a second time: the
  // first slice of 400 ms ends with a NOOP, and the second is long enough for
  // the store to end in it, so exactly one NOOP goes out whatever the load.
  auto slices = std::make_shared<std::atomic<int>>(0);
  // The session's thread counts here while the store hook reads the number, hence the atomic. The
  // increment comes first: call 1 yields 400 ms, and from call 2 on it is 30000 ms.
  PopStoreWaitSliceMs() = [slices] { return ++*slices == 1 ? 400u : 30000u; };
  using HSlow = TTestStoreHook<1>;
  TRegisteredHooks<HSlow> Registered;
  HSlow::Before = [slices](TUser *, TPOPQueueMessage &, bool &) {
    // Holds the store until the second wait has begun. It gives up after 3000 x 10 ms = 30
    // seconds, so a session that never waits again fails the test instead of hanging it.
    for (int i = 0; i < 3000 && *slices < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  TScriptPeer Peer(std::string(kLogin) +
                   "C STAT\nS +OK 1 7\nC LIST\nS +OK\nS 1 7\nS .\nC UIDL\nS +OK\nS 1 u1\nS .\n"
                   "C RETR 1\nS +OK\nS A: b\nS \nS c\nS .\n"
                   "C NOOP\nS +OK\nC DELE 1\nS +OK\nC QUIT\nS +OK\n");
  UsePort(Peer.Port);
  auto T = Run();
  const auto Sent = T->SentCommands();
  EXPECT_EQ(Peer.Wait(), 0);
  EXPECT_TRUE(Contains(Sent, "NOOP"));
  EXPECT_EQ(Payloads(Inbox).size(), 1u);
  EXPECT_TRUE(AccountFiles(*U).DelMsgs.IndexOf("u1") >= 0) << "kept until the server no longer has it";
  EXPECT_EQ(T->DeletedMessages, 1);
}

// A server that announces PIPELINING gets a window of RETRs before its
// first answer, and the answers are stored in the order of the messages;
// one that does not gets each RETR only after the answer to the one before.
// A RETR refused in the middle of a window costs that message alone; a
// connection cut in the middle of one keeps what came whole, nothing of the
// rest, and deletes nothing.
TEST_F(Pop3SessionTest, RetrievalPipelinesOnlyWhereTheServerAnnouncesIt) {
  const std::string List = std::string(kLogin) +
                           "C STAT\nS +OK 3 60\nC LIST\nS +OK\nS 1 20\nS 2 20\nS 3 20\nS .\n"
                           "C UIDL\nS +OK\nS 1 u1\nS 2 u2\nS 3 u3\nS .\n";
  const std::string Announced = "C CAPA\nS +OK\nS USER\nS PIPELINING\nS .\n";
  // Three commands with no answer between them: the peer gets through this part only if the
  // session sends all of them unanswered.
  const std::string Window = "C RETR 1\nC RETR 2\nC RETR 3\n";
  auto Answer = [](int N) {
    return "S +OK\nS Subject: " + std::to_string(N) + "\nS \nS body " + std::to_string(N) + "\nS .\n";
  };
  // NOTHING stands between the RETR and its answer, the moment at which a pipelining session would
  // already have sent the next command.
  auto OneAtATime = [&](int N) { return "C RETR " + std::to_string(N) + "\nNOTHING\n" + Answer(N); };
  struct TCase {
    const char *Name;
    bool Delete;
    std::string Script;
    std::vector<int> Stored;
    bool Error;
  };
  // The DELE commands are matched by a set of numbers because their order is not fixed by the
  // script. The pattern would also take the same number twice, so the loop after the run looks for
  // each number by itself.
  const TCase Cases[] = {
      {"announced: the window goes out before the first answer, each DELE after its store", true,
       List + Announced + Window + Answer(1) + Answer(2) + Answer(3) +
           "C DELE [123]\nS +OK\nC DELE [123]\nS +OK\nC DELE [123]\nS +OK\nC QUIT\nS +OK\n",
       {1, 2, 3}, false},
      {"CAPA unknown: one RETR at a time", false,
       List + "C CAPA\nS -ERR unknown command\n" + OneAtATime(1) + OneAtATime(2) + OneAtATime(3) + "C QUIT\nS +OK\n",
       {1, 2, 3}, false},
      {"CAPA without PIPELINING: one RETR at a time", false,
       List + "C CAPA\nS +OK\nS USER\nS UIDL\nS .\n" + OneAtATime(1) + OneAtATime(2) + OneAtATime(3) +
           "C QUIT\nS +OK\n",
       {1, 2, 3}, false},
      {"a RETR refused in the window costs that message alone", true,
       List + Announced + Window + Answer(1) + "S -ERR no such message\n" + Answer(3) +
           "C DELE [13]\nS +OK\nC DELE [13]\nS +OK\nC QUIT\nS +OK\n",
       {1, 3}, false},
      {"a cut in the middle of the window keeps the whole messages and commits no deletion", true,
       List + Announced + Window + Answer(1) + "S +OK\nS Subject: 2\nS \nS half of it\nCLOSE\n", {1}, true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TAccountSettings(*U).Set_DelMessages(C.Delete);
    AccountFiles(*U).ReadMsgs.Clear();
    AccountFiles(*U).DelMsgs.Clear();
    ASSERT_TRUE(AccountFiles(*U).StoreMsgData());
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    fEntries.clear();
    TScriptPeer Peer(C.Script);
    ASSERT_NE(Peer.Port, 0);
    UsePort(Peer.Port);
    auto T = Run();
    EXPECT_TRUE(Log.Ended);
    std::vector<std::string> Want;
    // The messages must come out in the order they were asked for. For the refused RETR this also
    // shows that the answer after it was credited to message 3 and not to message 2.
    for (int N : C.Stored) Want.push_back("Subject: " + std::to_string(N) + "\r\n\r\nbody " + std::to_string(N) + "\r\n");
    EXPECT_EQ(Payloads(Inbox), Want) << EventDump();
    EXPECT_EQ(T->Error, C.Error) << EventDump();
    EXPECT_EQ(Log.Received, static_cast<LPARAM>(C.Stored.size()));
    const std::vector<std::string> Sent = T->SentCommands();
    if (C.Error) {
      // A DELE may have gone out before the cut showed; without QUIT the
      // server removes nothing.
      EXPECT_FALSE(Contains(Sent, "QUIT"));
    } else {
      for (int N = 1; N <= 3; ++N) {
        const bool WasStored = std::find(C.Stored.begin(), C.Stored.end(), N) != C.Stored.end();
        // A DELE is wanted only where the account deletes and the message was stored. A refused
        // message must stay on the server.
        EXPECT_EQ(Contains(Sent, "DELE " + std::to_string(N)), C.Delete && WasStored) << N;
      }
    }
    T.reset();
    EXPECT_EQ(Peer.Wait(), 0);
  }
  TAccountSettings(*U).Set_DelMessages(false);
}

// A DELE that never reached the server because the connection broke goes
// out in the next session, from the account's list of messages to delete,
// before that session fetches anything new.
TEST_F(Pop3SessionTest, ADeleCutOffIsSentByTheNextSession) {
  TAccountSettings(*U).Set_DelMessages(true);
  const std::string List = "C STAT\nS +OK 1 7\nC LIST\nS +OK\nS 1 7\nS .\nC UIDL\nS +OK\nS 1 u1\nS .\n";
  {
    // The message arrives whole and the connection ends right after it, so it can be stored while
    // its DELE can no longer be answered.
    TScriptPeer Peer(std::string(kLogin) + List + "C RETR 1\nS +OK\nS A: b\nS \nS c\nS .\nCLOSE\n");
    UsePort(Peer.Port);
    auto T = Run();
    EXPECT_EQ(Peer.Wait(), 0) << EventDump();
    EXPECT_EQ(T->DeletedMessages, 0);
  }
  EXPECT_EQ(Payloads(Inbox).size(), 1u);
  // This entry is all that carries the deletion over to the next session. It is kept by unique ID,
  // because message numbers hold for one session only.
  EXPECT_GE(AccountFiles(*U).DelMsgs.IndexOf("u1"), 0);
  {
    // A new message is listed before the one still to delete.
    TScriptPeer Peer(std::string(kLogin) +
                     "C STAT\nS +OK 2 14\nC LIST\nS +OK\nS 1 7\nS 2 7\nS .\nC UIDL\nS +OK\nS 1 u0\nS 2 u1\nS .\n"
                     "C DELE 2\nS +OK\nC RETR 1\nS +OK\nS A: n\nS \nS d\nS .\nC DELE 1\nS +OK\nC QUIT\nS +OK\n");
    UsePort(Peer.Port);
    auto T = Run();
    EXPECT_EQ(Peer.Wait(), 0) << EventDump();
    // Counts the deletion left over and that of the new message.
    EXPECT_EQ(T->DeletedMessages, 2);
  }
  EXPECT_EQ(Payloads(Inbox).size(), 2u) << "nothing is fetched twice";
}

// The logons that do not send the password, against servers that check them.
TEST_F(Pop3SessionTest, RpaAndNtlmLogons) {
  struct TCase {
    const char *Name;
    TPopAuthMethod Method;
    std::vector<std::string> PeerArgs;
    std::u16string User, Password;
    bool WantOk;
    int WantEvent;
  };
  // The wrong RPA passphrase differs from the right one only in its capitals, so it also checks
  // that these take part in the computation.
  const TCase Cases[] = {
      {"RPA", pamRpa, {"rpa", "joe", "Pass Phrase", "mail.example@EXAMPLE.COM"}, u"joe", u"Pass Phrase", true, 114},
      {"RPA, wrong passphrase", pamRpa, {"rpa", "joe", "Pass Phrase", "mail.example@EXAMPLE.COM"}, u"joe",
       u"pass phrase", false, 115},
      {"NTLM", pamNtlm, {"ntlm", "tester", "s3cret", "DOM"}, u"tester", u"s3cret", true, 89},
      {"NTLM, wrong password", pamNtlm, {"ntlm", "tester", "s3cret", "DOM"}, u"tester", u"other", false, 33},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    fEntries.clear();
    TScriptPeer Peer("pop3_auth_peer.py", C.PeerArgs);
    ASSERT_NE(Peer.Port, 0);
    UsePort(Peer.Port);
    TAccountSettings A(*U);
    A.SetAuthMethod(C.Method);
    A.SetReceiveUser(C.User);
    A.SetReceivePassword(C.Password);
    A.SetNewPassword(false);
    auto T = Run();
    EXPECT_EQ(T->Authenticated.load(), C.WantOk) << EventDump();
    EXPECT_TRUE(HasEvent(C.WantEvent)) << EventDump();
    // The peer checks the credentials itself and ends with 0 only when it accepted them, so its
    // result has to agree with the session's own view.
    EXPECT_EQ(Peer.Wait() == 0, C.WantOk);
    EXPECT_EQ(Log.PasswordRequests, 0);
  }
}

// X-BIO: the record the task window captured goes with the logon; the
// server acknowledges each of its lines.
TEST_F(Pop3SessionTest, BiometricLogon) {
  TAccountSettings A(*U);
  A.SetReceEnableBIO(true);
  A.SetReceBioReader("reader-1");
  std::string SeenReader;
  // Plays the task window: it fills in the record of the request and returns 1, the sign that a
  // capture was made. Messages of other kinds, or with another object, get 0.
  const HWND Bio = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg != WM_POP_BIO_CAPTURE) return 0;
    auto *R = dynamic_cast<TSharedRequest<TBioAuthRec> *>(M.Object.get());
    if (!R) return 0;
    SeenReader = R->Request->Reader;
    // Two lines of four Base64 characters stand for 3 bytes each, hence the length 6. The logon
    // sends the user name followed by this length, here "tester6", and then the lines one by one.
    R->Request->EncodedBir = "QUJD\r\nREVG";
    R->Request->birlen = 6;
    return 1;
  });
  const std::string Head = Base64Coder().EncodeStr("tester6");
  TScriptPeer Peer("S +OK ready\nC AUTH\nS +OK\nS USER\nS X-BIO\nS .\nC AUTH X-BIO " + Head +
                   "\nC QUJD\nC REVG\nS + 1\nS + 2\nS + done\nC STAT\nS +OK 0 0\nC QUIT\nS +OK\n");
  UsePort(Peer.Port);
  auto T = std::make_unique<TPopThread>(U, Bio, 0, false, false, nullptr, u"");
  T->Start();
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The capture request goes to a window of this thread. It is answered only while messages are
  // processed here, so waiting for the session without pumping would leave it without a record.
  // The limit is 20 seconds.
  while (!T->Authenticated && std::chrono::steady_clock::now() < Until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  // Pumps for up to half a second more, because the session still has STAT and QUIT to do and may
  // post to the window meanwhile.
  for (int K = 0; K < 50; ++K) ProcessMessages(), WaitForMessages(10);
  T->WaitFor();
  ProcessMessages();
  DeallocateMessageTarget(Bio);
  EXPECT_TRUE(T->Authenticated.load()) << EventDump();
  EXPECT_EQ(SeenReader, "reader-1");
  EXPECT_TRUE(HasEvent(98)) << EventDump();
  EXPECT_EQ(Peer.Wait(), 0);
}

// With caching on, the record of a successful X-BIO logon is used again by
// the next logon without a capture until it expires.
TEST_F(Pop3SessionTest, BiometricRecordIsCachedUntilItExpires) {
  TAccountSettings A(*U);
  A.SetReceEnableBIO(true);
  A.SetReceCacheBIOEnabled(true);
  A.SetReceCacheBIOTime(5);
  int Captures = 0;
  bool Ended = false;
  const HWND Bio = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    // Only notes the end; the next line then returns 0 for this message.
    if (M.Msg == WM_POP_SESSION_ENDED) Ended = true;
    if (M.Msg != WM_POP_BIO_CAPTURE) return 0;
    auto *R = dynamic_cast<TSharedRequest<TBioAuthRec> *>(M.Object.get());
    if (!R) return 0;
    ++Captures;
    R->Request->EncodedBir = "QUJD";
    R->Request->birlen = 3;
    return 1;
  });
  // All three logons use this script. The server sees the same record whether it was captured or
  // came from the cache, so only the count of captures tells the two apart.
  const std::string Script = "S +OK ready\nC AUTH\nS +OK\nS X-BIO\nS .\nC AUTH X-BIO " +
                             Base64Coder().EncodeStr("tester3") +
                             "\nC QUJD\nS + 1\nS + done\nC STAT\nS +OK 0 0\nC QUIT\nS +OK\n";
  struct TCase {
    const char *Name;
    bool Expire;  // the cache has expired before the logon
    int Captures;
  };
  // The captures are counted over all cases: 1 after the first, still 1 after the cached logon,
  // and 2 once the record had expired.
  const TCase Cases[] = {{"first logon captures", false, 1}, {"second uses the cache", false, 1},
                         {"expired cache captures again", true, 2}};
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // One unit of 100 ns in the past is enough to make the record count as expired.
    if (C.Expire) U->ReceBioCacheExpires = NowUtcFileTime() - 1;
    TScriptPeer Peer(Script);
    UsePort(Peer.Port);
    Ended = false;
    auto T = std::make_unique<TPopThread>(U, Bio, 0, false, false, nullptr, u"");
    T->Start();
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Ended && std::chrono::steady_clock::now() < Until) {
      ProcessMessages();
      WaitForMessages(20);
    }
    T->WaitFor();
    ProcessMessages();
    EXPECT_TRUE(T->Authenticated.load()) << EventDump();
    EXPECT_EQ(Captures, C.Captures);
    EXPECT_EQ(Peer.Wait(), 0);
    EXPECT_EQ(U->ReceBioCacheEncoded, "QUJD");
    // A minute is 600000000 units of 100 ns. With a cache time of 5 minutes, more than 4 must be
    // left right after a logon.
    EXPECT_GT(U->ReceBioCacheExpires, NowUtcFileTime() + 4 * 600000000LL);
  }
  DeallocateMessageTarget(Bio);
  // The record is kept in the account, not in the session, so it has to be cleared separately.
  ClearReceBioCache(*U);
}

// CRAM-MD5 with the key token: the task window has the token compute the
// digest of the server's challenge.
class TFakeToken : public TAbstractTokenAPI {
public:
  std::unique_ptr<TTokenIdentity> StartupSelectID(HWND) override { return nullptr; }
  bool LoadMasterKey(HWND, const std::string &, TSecretBytes &) override { return false; }
  // Answers with the HMAC-MD5 of the challenge under a fixed key and writes its 16 bytes into the
  // caller's buffer. The other arguments are noted in Seen, so the test can check what the session
  // passed through the task window.
  bool AuthHmac(HWND, const std::string &AccountName, std::uint8_t Digest[16], const std::string &Challenge,
                int Action, const std::string &TokenSernum) override {
    Seen = AccountName + "|" + TokenSernum + "|" + std::to_string(Action);
    const TMD5Digest D = HMACMD5Buf("token-secret", Challenge);
    std::copy(D.begin(), D.end(), Digest);
    return true;
  }
  std::string Seen;
};

TEST_F(Pop3SessionTest, CramMd5WithTheKeyToken) {
  auto Token = std::make_unique<TFakeToken>();
  // Ownership passes to SetTokenAPI, so this plain pointer is good only until the token is
  // replaced. That is why Seen is copied before SetTokenAPI(nullptr) below.
  TFakeToken *Fake = Token.get();
  SetTokenAPI(std::move(Token));
  TAccountSettings A(*U);
  A.SetAuthMethod(pamCramMd5Token);
  A.SetReceTokenSN("SN-1");
  // With the token no password is needed, and the empty one must not lead to a prompt.
  A.SetReceivePassword(u"");
  const std::string Challenge = "<1896.697170952@127.0.0.1>";
  // The expected answer is the Base64 form of the user name, a space and the digest in hex,
  // computed with the key the fake token uses.
  const std::string Answer = Base64Coder().EncodeStr("tester " + HMACMD5Hex("token-secret", Challenge));
  TScriptPeer Peer("S +OK ready\nC AUTH CRAM-MD5\nS + " + Base64Coder().EncodeStr(Challenge) + "\nC " + Answer +
                   "\nS +OK\nC STAT\nS +OK 0 0\nC QUIT\nS +OK\n");
  UsePort(Peer.Port);
  TPOPMailTask Task(U, -1, false, false, false);
  auto T = std::make_unique<TPopThread>(U, Task.NeedWindow(), -1, false, false, &Task, u"");
  T->Start();
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The real task's window handles the token request, and it does so only while this thread
  // processes messages. The loop watches the task's flag and not the thread's, so the news of the
  // logon must also have reached the task.
  while (!Task.Authenticated && std::chrono::steady_clock::now() < Until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  T->WaitFor();
  ProcessMessages();
  const std::string Seen = Fake->Seen;
  SetTokenAPI(nullptr);
  EXPECT_TRUE(T->Authenticated.load()) << EventDump();
  EXPECT_EQ(Seen, "Pop|SN-1|1") << "the account's name, its token serial and the CRAM-MD5 action";
  EXPECT_EQ(Peer.Wait(), 0);
  EXPECT_TRUE(HasEvent(30)) << EventDump();
  EXPECT_EQ(Log.PasswordRequests, 0);
}

}  // namespace
