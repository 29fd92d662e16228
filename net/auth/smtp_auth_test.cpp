/*
 * Runs the SMTP logon step against a scripted server and checks what it writes, which results and
 * events it reports and what it answers. A logon test sets up the account, queues the replies it
 * expects to be read, calls Authenticate once per session and then looks at the session's records.
 * Replies are used up in order, so a step that reads too many or too few shifts every later
 * answer. Challenges reach the authenticator through the session's back pointer, which has to be
 * set before the first read.
 */
#include "net/auth/smtp_auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "msgformat/mime_coders.h"

namespace {

// A session whose server answers from a script: each reply is one or more
// lines, the last one deciding. Everything the step does is recorded.
class TScriptedSession : public TSmtpAuthSession {
public:
  explicit TScriptedSession(TUser &U) : fUser(U) {}
  TSmtpAuthenticator *Auth = nullptr;
  std::deque<std::vector<std::string>> Replies;
  std::vector<std::string> Written;
  // Filled by both AuthSetError and AuthLog, so a test sees the order of the events but not which
  // of the two calls brought them.
  std::vector<int> Events;  // event ids, in order
  std::vector<int> Results;  // 3006 (20004, x)
  int PasswordAsks = 0, BioCaptures = 0, TokenCalls = 0;
  bool Cleartext = true;
  bool TokenOk = true;
  // Three lines of four base64 characters, three bytes each, which gives the length of 9 that
  // AuthCaptureBio reports. The number of lines decides how many replies the biometric tests
  // queue.
  std::string BioRecord = "QUJD\nREVG\nR0hJ";
  std::string Reply;

  TUser *AuthUser() override { return &fUser; }
  bool AuthWrite(const std::string &Text) override {
    Written.push_back(Text);
    return true;
  }
  bool AuthReadReply() override {
    // An exhausted script acts as a refusal without text, so a step that reads too far gets false
    // instead of waiting.
    if (Replies.empty()) {
      Reply.clear();
      return false;
    }
    auto lines = Replies.front();
    Replies.pop_front();
    // The lines go to the decoder before the reply is judged, so the challenge is in place when
    // the step gets its answer.
    for (const auto &l : lines)
      if (Auth->Decoding()) Auth->DecodeChallengeLine(l);
    const std::string &last = lines.back();
    // Cuts the code and its separator: "235 ok" leaves "ok", a bare "235" leaves nothing. A
    // scripted line must begin with its code, or std::stoi throws.
    Reply = last.size() > 4 ? last.substr(4) : std::string();
    const int code = std::stoi(last.substr(0, 3));
    // 3xx counts as positive because a 334 asks for the next part of the exchange: 334 and 235 go
    // on, 504 and 535 are refusals.
    return code >= 200 && code < 400;
  }
  std::string &AuthReplyText() override { return Reply; }
  void AuthSetError(int, int Id, std::unique_ptr<TLogArgument>) override { Events.push_back(Id); }
  void AuthLog(int, int Id) override { Events.push_back(Id); }
  void AuthPostResult(int R) override { Results.push_back(R); }
  void AuthClearError() override {}
  bool AuthAskPassword(std::string &U, std::string &P) override {
    ++PasswordAsks;
    U = "asked";
    P = "typed";
    return true;
  }
  bool AuthTokenDigest(const std::string &, std::uint8_t (&D)[16]) override {
    ++TokenCalls;
    // The digest is filled in even when TokenOk is false, so a test can tell whether bytes from a
    // failed call are used.
    for (int i = 0; i < 16; ++i) D[i] = static_cast<std::uint8_t>(i);
    return TokenOk;
  }
  bool AuthCaptureBio(std::string &E, std::int32_t &L) override {
    ++BioCaptures;
    E = BioRecord;
    L = 9;
    return true;
  }
  bool AuthTerminated() override { return false; }
  void AuthTerminate() override {}
  bool AuthCleartextAllowed() override { return Cleartext; }

private:
  TUser &fUser;
};

std::string B64(const std::string &S) { return Base64Coder().EncodeStr(S); }

// An account that wants SMTP authentication with a stored name and password, joined to a session
// and an authenticator. Members are built in the order declared and each later one refers to the
// one before, so the order must stay.
struct TAuthFixture {
  TUser User;
  TScriptedSession S{User};
  TSmtpAuthenticator A{S};
  TAuthFixture() {
    // AuthReadReply uses this pointer unchecked, and it can only be set once both objects exist.
    S.Auth = &A;
    TAccountSettings s(User);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tim");
    s.SetSA_SMTP_Pwd(u"tanstaaftanstaaf");
  }
};

// A zero bit adds nothing to the set, so an unknown name (GSSAPI) and a mechanism barred by secure
// mode (PLAIN with true) end up alike.
TEST(SmtpAuthTest, MechanismTokensMapToBitsAndSecureModeKeepsOnlyChallengeResponse) {
  struct Case {
    const char *Token;
    bool Secure;
    std::uint8_t Bit;
  } cases[] = {
      {"PLAIN", false, smtpMechPlain}, {"LOGIN", false, smtpMechLogin},   {"MSN", false, smtpMechMSN},
      {"NTLM", false, smtpMechNTLM},   {"CRAM-MD5", false, smtpMechCramMD5}, {"X-BIO", false, smtpMechXBio},
      {"PLAIN", true, 0},              {"LOGIN", true, 0},                {"NTLM", true, 0},
      {"CRAM-MD5", true, smtpMechCramMD5}, {"X-BIO", true, smtpMechXBio}, {"GSSAPI", false, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(SmtpMechanismBit(c.Token, c.Secure), c.Bit) << c.Token << " " << c.Secure;
}

// Name, password, challenge and digest are the example of RFC 2195, so the expected value does not
// depend on the code under test.
TEST(SmtpAuthTest, CramMD5AnswersTheChallengeWithTheKeyedDigest) {
  TAuthFixture f;
  f.S.Replies = {{"334 " + B64("<1896.697170952@postoffice.reston.mci.net>")}, {"235 ok"}};
  // PLAIN is offered as well; two writes in all show that the walk stops at the first success.
  EXPECT_TRUE(f.A.Authenticate(smtpMechCramMD5 | smtpMechPlain));
  ASSERT_EQ(f.S.Written.size(), 2u);
  EXPECT_EQ(f.S.Written[0], "AUTH CRAM-MD5");
  EXPECT_EQ(Base64Coder().DecodeStr(f.S.Written[1]), "tim b913a602c7eda7a495b4e6e7334d3890");
  EXPECT_EQ(f.S.Results, std::vector<int>{0});
}

TEST(SmtpAuthTest, KeyTokenDigestIsSentAndItsFailureDropsTheMechanism) {
  for (bool tokenOk : {true, false}) {
    TAuthFixture f;
    TAccountSettings s(f.User);
    // Replaces the fixture's credentials by the key token, whose user name "tok" must then appear
    // in the response instead of "tim".
    s.Set_SpecSMTP(false);
    s.Set_iKeySMTP(true);
    s.SetSA_SMTP_IKEYUser(u"tok");
    f.S.TokenOk = tokenOk;
    f.S.Replies = {{"334 " + B64("<c@h>")}, {"235 ok"}};
    f.A.Authenticate(smtpMechCramMD5);
    ASSERT_GE(f.S.Written.size(), 2u);
    EXPECT_EQ(f.S.PasswordAsks, 0) << "a token needs no password";
    // The response goes out in both runs. After a failed token call it holds zeros although the
    // fake wrote 00 to 0f, so the bytes of a failed call are not passed on.
    EXPECT_EQ(Base64Coder().DecodeStr(f.S.Written[1]),
              "tok " + std::string(tokenOk ? "000102030405060708090a0b0c0d0e0f" : "00000000000000000000000000000000"));
    if (tokenOk) {
      EXPECT_EQ(f.S.Results, std::vector<int>{0});
    } else {
      // Dropped with nothing else offered: the account asks to authenticate,
      // so the logon failed and nothing may go out without it.
      EXPECT_EQ(f.S.Results, (std::vector<int>{-5, -4})) << "dropped, nothing else offered";
    }
  }
}

// A result of 0 is success, -4 a failed logon, and -5 says that no mechanism was left. What
// follows -5 depends on the walk: with nothing usable offered it is 0 and the step answers true,
// with every mechanism tried and refused it is -4 and the answer is false.
TEST(SmtpAuthTest, RefusalsFallBackDownTheMechanismSet) {
  struct Case {
    const char *Name;
    std::uint8_t Mechs;
    bool Cleartext;
    std::deque<std::vector<std::string>> Replies;
    std::vector<std::string> Commands;  // the commands sent (not the responses)
    std::vector<int> Results;
    bool Outcome;
    bool Event47;
  } cases[] = {
      {"cram refused, login password refused with RSET accepted, plain accepted",
       smtpMechCramMD5 | smtpMechLogin | smtpMechPlain,
       true,
       {{"334 " + B64("<x@y>")}, {"535 no"}, {"334 VXNlcm5hbWU6"}, {"334 UGFzc3dvcmQ6"}, {"535 bad"}, {"250 reset"},
        {"334 go"}, {"235 ok"}},
       {"AUTH CRAM-MD5", "AUTH LOGIN", "RSET", "AUTH PLAIN"},
       {0},
       true,
       false},
      {"login password refused and RSET refused ends failed",
       smtpMechLogin | smtpMechPlain,
       true,
       {{"334 VXNlcm5hbWU6"}, {"334 UGFzc3dvcmQ6"}, {"535 bad"}, {"503 no"}},
       {"AUTH LOGIN", "RSET"},
       {-4},
       false,
       true},
      {"AUTH command refused drops without RSET",
       smtpMechLogin | smtpMechPlain,
       true,
       {{"504 no login"}, {"334 go"}, {"235 ok"}},
       {"AUTH LOGIN", "AUTH PLAIN"},
       {0},
       true,
       false},
      {"without TLS plain and login are not used",
       smtpMechLogin | smtpMechPlain,
       false,
       {},
       {},
       {-5, 0},
       true,
       false},
      {"nothing offered", 0, true, {}, {}, {-5, 0}, true, false},
      {"every offered mechanism refused ends failed",
       smtpMechCramMD5 | smtpMechPlain,
       true,
       {{"504 no cram"}, {"504 no plain"}},
       {"AUTH CRAM-MD5", "AUTH PLAIN"},
       {-5, -4},
       false,
       true},
  };
  // In the second case LOGIN fails at its password, and RSET has to succeed before the next
  // mechanism may start. Its 503 ends the walk with -4 and PLAIN is not sent; with 250, as in the
  // first case, PLAIN follows. A refusal of the AUTH command itself, such as 504, needs no RSET.
  for (auto &c : cases) {
    TAuthFixture f;
    f.S.Cleartext = c.Cleartext;
    f.S.Replies = c.Replies;
    EXPECT_EQ(f.A.Authenticate(c.Mechs), c.Outcome) << c.Name;
    // Keeps only the commands. A base64 response cannot match "AUTH ", as that alphabet has no
    // space.
    std::vector<std::string> commands;
    for (const auto &w : f.S.Written)
      if (w.rfind("AUTH ", 0) == 0 || w == "RSET") commands.push_back(w);
    EXPECT_EQ(commands, c.Commands) << c.Name;
    EXPECT_EQ(f.S.Results, c.Results) << c.Name;
    // Event 47 goes with a failed outcome and 46 with a leading -5, so the case refused to the end
    // expects both.
    const bool has47 = std::find(f.S.Events.begin(), f.S.Events.end(), 47) != f.S.Events.end();
    EXPECT_EQ(has47, c.Event47) << c.Name;
    const bool has46 = std::find(f.S.Events.begin(), f.S.Events.end(), 46) != f.S.Events.end();
    // front() needs an element, so a case added to the table must expect at least one result.
    EXPECT_EQ(has46, c.Results.front() == -5) << c.Name;
  }
}

TEST(SmtpAuthTest, PlainResponseHoldsTheWholeCredentials) {
  TAuthFixture f;
  TAccountSettings s(f.User);
  // Together far beyond 255 bytes: all of it must go.
  s.SetSA_SMTP_User(std::u16string(200, u'u'));
  s.SetSA_SMTP_Pwd(std::u16string(200, u'p'));
  f.S.Replies = {{"334 go"}, {"235 ok"}};
  EXPECT_TRUE(f.A.Authenticate(smtpMechPlain));
  // One command and one response: the 402 bytes (1 + 200 + 1 + 200) make 536 base64 characters,
  // which must go out in a single write.
  ASSERT_EQ(f.S.Written.size(), 2u);
  EXPECT_EQ(Base64Coder().DecodeStr(f.S.Written[1]), std::string(1, '\0') + std::string(200, 'u') + std::string(1, '\0') + std::string(200, 'p'));
}

// An answer is not kept for the next mechanism. LOGIN is refused at its command with 504 and has
// still asked once; PLAIN asks again, hence two.
TEST(SmtpAuthTest, MissingPasswordIsAskedForEachMechanismTried) {
  TAuthFixture f;
  TAccountSettings s(f.User);
  s.SetSA_SMTP_Pwd(u"");
  f.S.Replies = {{"504 no"}, {"334 go"}, {"235 ok"}};
  EXPECT_TRUE(f.A.Authenticate(smtpMechLogin | smtpMechPlain));
  EXPECT_EQ(f.S.PasswordAsks, 2);
  // The length of 12 (1 + 5 + 1 + 5) must be given because the text starts with a NUL. The name
  // typed in replaces the stored "tim" too.
  EXPECT_EQ(Base64Coder().DecodeStr(f.S.Written.back()), std::string("\0asked\0typed", 12));
}

// One write carries the command and the three record lines, and the server answers each of these
// four lines. Reading fewer replies would leave an old one to be taken for the answer to the next
// command.
TEST(SmtpAuthTest, BiometricRecordOfThreeLinesReadsFourRepliesAndIsCached) {
  TAuthFixture f;
  TAccountSettings s(f.User);
  s.SetSendEnableBIO(true);
  s.SetSendCacheBIOEnabled(true);
  s.SetSendCacheBIOTime(5);
  f.S.Replies = {{"334 a"}, {"334 b"}, {"334 c"}, {"235 ok"}};
  EXPECT_TRUE(f.A.Authenticate(smtpMechXBio | smtpMechPlain));
  ASSERT_EQ(f.S.Written.size(), 1u);
  // The encoded part is the name, a NUL and the record's length in decimal: 3 + 1 + 1 = 5 bytes.
  EXPECT_EQ(f.S.Written[0], "AUTH X-BIO " + B64(std::string("tim\0" "9", 5)) + "\r\n" + f.S.BioRecord);
  EXPECT_TRUE(f.S.Replies.empty()) << "all four replies read";
  EXPECT_EQ(f.S.BioCaptures, 1);
  // The cache belongs to the account, not to the authenticator, which is what lets the later
  // sessions below find it.
  EXPECT_GT(f.User.SendBioCacheExpires, NowUtcFileTime());

  // A second session within the lifetime reuses the record.
  TScriptedSession second(f.User);
  TSmtpAuthenticator a2(second);
  second.Auth = &a2;
  second.Replies = {{"334 a"}, {"334 b"}, {"334 c"}, {"235 ok"}};
  EXPECT_TRUE(a2.Authenticate(smtpMechXBio));
  EXPECT_EQ(second.BioCaptures, 0);
  EXPECT_EQ(second.Written, f.S.Written);

  // Past the lifetime the reader is asked again.
  f.User.SendBioCacheExpires = NowUtcFileTime() - 1;
  TScriptedSession third(f.User);
  TSmtpAuthenticator a3(third);
  third.Auth = &a3;
  third.Replies = {{"334 a"}, {"334 b"}, {"334 c"}, {"235 ok"}};
  EXPECT_TRUE(a3.Authenticate(smtpMechXBio));
  EXPECT_EQ(third.BioCaptures, 1);
}

// A refusal before the last reply drops X-BIO and the walk goes on to PLAIN. One on the fourth
// reply fails the logon with -4, and PLAIN is not tried although it is offered.
TEST(SmtpAuthTest, BiometricRefusalsDropEarlyAndFailOnTheLastReply) {
  struct Case {
    std::deque<std::vector<std::string>> Replies;
    std::vector<int> Results;
    bool PlainTried;
  } cases[] = {
      {{{"334 a"}, {"535 no"}, {"334 go"}, {"235 ok"}}, {0}, true},
      {{{"334 a"}, {"334 b"}, {"334 c"}, {"535 no"}}, {-4}, false},
  };
  for (auto &c : cases) {
    TAuthFixture f;
    TAccountSettings(f.User).SetSendEnableBIO(true);
    // In the first case reading must stop at the 535, because the two replies after it belong to
    // PLAIN.
    f.S.Replies = c.Replies;
    f.A.Authenticate(smtpMechXBio | smtpMechPlain);
    EXPECT_EQ(f.S.Results, c.Results);
    const bool plainTried = std::find(f.S.Written.begin(), f.S.Written.end(), "AUTH PLAIN") != f.S.Written.end();
    EXPECT_EQ(plainTried, c.PlainTried);
  }
}

// Event 97 must come before any other and is only a warning: the logon goes on with PLAIN.
TEST(SmtpAuthTest, BiometricLogonWithoutServerSupportWarnsAndGoesOn) {
  TAuthFixture f;
  TAccountSettings(f.User).SetSendEnableBIO(true);
  f.S.Replies = {{"334 go"}, {"235 ok"}};
  EXPECT_TRUE(f.A.Authenticate(smtpMechPlain));
  ASSERT_FALSE(f.S.Events.empty());
  EXPECT_EQ(f.S.Events.front(), 97);
  EXPECT_EQ(f.S.Written.front(), "AUTH PLAIN");
}

// Unlike an empty mechanism set, which posts -5 and 0, an account with authentication off posts no
// result at all and still answers true.
TEST(SmtpAuthTest, AuthenticationOffSendsNothing) {
  TAuthFixture f;
  TAccountSettings(f.User).Set_SMTPAuth(false);
  EXPECT_TRUE(f.A.Authenticate(smtpMechPlain | smtpMechCramMD5));
  EXPECT_TRUE(f.S.Written.empty());
  EXPECT_TRUE(f.S.Results.empty());
}

}  // namespace
