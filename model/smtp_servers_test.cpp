/*
 * Checks the SMTP server records against accounts made by NewUser, mostly by storing values one
 * way and reading them back another. The case tables run the same checks over several settings.
 * Expected ports that a test does not set are the defaults of the account settings.
 */
#include "model/smtp_servers.h"

#include <gtest/gtest.h>

#include "model/account_settings.h"
#include "model/model_test_support.h"

namespace {

class SmtpServersTest : public ModelTest {
protected:
  // Builds a list entry with its own user name, for example u-one.example for one.example. An
  // empty password is left unset instead of stored as empty, since EqualsTo tells a missing value
  // from a present one.
  static std::unique_ptr<TSmtpServer> Server(const std::u16string &Host, const std::u16string &Pwd = u"") {
    auto s = std::make_unique<TSmtpServer>();
    s->SetServer(Host);
    s->SetActive(true);
    s->SetPort(587);
    s->SetAuthType(1);
    s->SetAuthUser(u"u-" + Host);
    if (!Pwd.empty()) s->SetAuthPwd(Pwd);
    return s;
  }
  static TSmtpServerList List(std::initializer_list<const char16_t *> Hosts) {
    TSmtpServerList L;
    for (const char16_t *h : Hosts) L.push_back(Server(h));
    return L;
  }
};

TEST_F(SmtpServersTest, ListsSkipServersWithoutAHostAndKeepTheirCount) {
  auto U = NewUser(u"A");
  TSmtpServerList two = List({u"one.example", u"two.example"});
  // The second server loses its host but keeps its block, so the count stays 2 while the list read
  // back has one entry.
  two[1]->SetServer(u"");
  SetSMTPServers(*U, &two);
  EXPECT_EQ(U->GetInt(accs::ExtraSmtpCount), 2);
  auto got = GetSMTPServers(*U);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]->Server(), u"one.example");
  EXPECT_FALSE((*got)[0]->FromAccount());

  TSmtpServerList three = List({u"a.example", u"b.example", u"c.example"});
  SetSMTPServers(*U, &three);
  TSmtpServerList one = List({u"z.example"});
  // The shorter list overwrites block 0 and the count. Block 2, whose host is at 650061, is not
  // touched.
  SetSMTPServers(*U, &one);
  EXPECT_EQ(U->GetInt(accs::ExtraSmtpCount), 1);
  got = GetSMTPServers(*U);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]->Server(), u"z.example");
  EXPECT_EQ((*got)[0]->Port(), 587);
  // Blocks beyond the count stay in the container, unread.
  EXPECT_EQ(U->GetWStr(650000 + 30 * 2 + 1), u"c.example");

  SetSMTPServers(*U, nullptr);
  EXPECT_EQ(U->GetInt(accs::ExtraSmtpCount), 0);
  EXPECT_TRUE(GetSMTPServers(*U)->empty());
}

TEST_F(SmtpServersTest, OwnValuesGoInAndOutOfTheAccount) {
  // The rows with several flags set fix the order of precedence: Spec before IKey, and IKey before
  // Auth.
  struct {
    bool Spec, IKey, Auth;
    int AuthType;
  } loads[] = {
      {true, false, true, 1}, {true, true, true, 1}, {false, true, true, 3},
      {false, false, true, 2}, {false, false, false, 0},
  };
  for (const auto &c : loads) {
    auto U = NewUser(u"A");
    TAccountSettings S(*U);
    S.Set_SpecSMTP(c.Spec);
    S.Set_iKeySMTP(c.IKey);
    S.Set_SMTPAuth(c.Auth);
    TSmtpServer s;
    s.LoadFromUser(*U, -1);
    EXPECT_EQ(s.AuthType(), c.AuthType) << c.Spec << c.IKey << c.Auth;
    EXPECT_EQ(s.UseAuth(), c.Auth);
  }

  auto U = NewUser(u"A");
  TAccountSettings S(*U);
  S.SetSmtp(u"smtp.example");
  S.SetConnSend(2);
  S.SetPort_Smtp(2525);
  S.SetSA_SMTP_User(u"me");
  S.SetSA_SMTP_Pwd(u"top secret");
  S.Set_AuthPopBeforeSMTP(true);
  TSmtpServer own;
  own.LoadFromUser(*U, -1);
  EXPECT_TRUE(own.FromAccount());
  EXPECT_FALSE(own.Modified());
  EXPECT_EQ(own.Server(), u"smtp.example");
  EXPECT_TRUE(own.Active());
  EXPECT_EQ(own.ConnectionType(), 2);
  EXPECT_EQ(own.Port(), 2525);
  // The test sets no TLS port, so 465 comes from the settings' default.
  EXPECT_EQ(own.PortTLS(), 465);
  EXPECT_EQ(own.AuthUser(), u"me");
  EXPECT_EQ(own.AuthPwd(), u"top secret");
  EXPECT_TRUE(own.PopBeforeSMTP());

  // Storing type 3 must raise the token flag and leave the other two down, as the type is spread
  // over three account flags.
  own.SetAuthType(3);
  own.SetAuthPwd(u"new secret");
  own.StoreIntoUser(*U, -1);
  EXPECT_TRUE(S.Get_iKeySMTP());
  EXPECT_FALSE(S.Get_SpecSMTP());
  EXPECT_FALSE(S.Get_SMTPAuth());
  // The account's own password keeps its scrambled form.
  EXPECT_EQ(S.GetSA_SMTP_Pwd(), u"new secret");
  EXPECT_NE(U->GetWStr(accs::SA_SMTP_Pwd), u"new secret");
  EXPECT_EQ(U->GetWStr(accs::SA_SMTP_Pwd).find(u"new secret"), std::u16string::npos);
}

TEST_F(SmtpServersTest, SendingUsesTheChosenServerOnlyWhenItExists) {
  auto U = NewUser(u"A");
  TAccountSettings(*U).SetSmtp(u"own.example");
  TSmtpServerList two = List({u"one.example", u"two.example"});
  SetSMTPServers(*U, &two);
  // Index 5 has no stored block and -1 names no list entry, so both fall back to the account's own
  // server; the last row ignores a valid index because the list is not in use.
  struct {
    bool InUse;
    int Index;
    const char16_t *Host;
  } cases[] = {
      {true, 1, u"two.example"},
      {true, 0, u"one.example"},
      {true, 5, u"own.example"},
      {true, -1, u"own.example"},
      {false, 1, u"own.example"},
  };
  for (const auto &c : cases) {
    U->SetBool(accs::ExtraSmtpInUse, c.InUse);
    U->SetInt(accs::ExtraSmtpIndex, c.Index);
    auto s = SendingSmtpServer(*U);
    EXPECT_EQ(s->Server(), c.Host) << c.InUse << " " << c.Index;
    EXPECT_EQ(s->FromAccount(), std::u16string(c.Host) == u"own.example");
  }
}

TEST_F(SmtpServersTest, EqualsToComparesValuesOneToTwentyTwo) {
  auto a = Server(u"h.example", u"pw");
  auto b = Server(u"h.example", u"pw");
  // FromAccount has identifier 29, outside the compared range 1 to 22, so the records still count
  // as equal.
  a->SetBool(smtps::FromAccount, true);
  EXPECT_TRUE(a->EqualsTo(b.get()));
  b->SetShared(false);  // present in one only
  EXPECT_FALSE(a->EqualsTo(b.get()));
  a->SetShared(false);
  EXPECT_TRUE(a->EqualsTo(b.get()));
  b->SetAuthPwd(u"other");
  EXPECT_FALSE(a->EqualsTo(b.get()));
}

TEST_F(SmtpServersTest, DisplayUserByAuthentication) {
  // In the first row UseBioAuth is set too, yet the user name shows: the type goes before it.
  struct {
    int AuthType;
    bool Bio;
    const char16_t *Text;
  } cases[] = {
      {1, true, u"User = u-h"},
      {2, false, u"< Same as POP >"},
      {3, false, u"< Token user = tok >"},
      {0, true, u"BIO, reader=R1"},
      {0, false, u"< No Authentication >"},
  };
  for (const auto &c : cases) {
    TSmtpServer s;
    s.SetAuthType(c.AuthType);
    s.SetAuthUser(u"u-h");
    s.SetAuthTokenUser(u"tok");
    s.SetUseBioAuth(c.Bio);
    s.SetBioReader("R1");
    EXPECT_EQ(s.GetDisplayUser(), c.Text);
  }
}

TEST_F(SmtpServersTest, AbstractPortsByConnectionType) {
  // Connection type 3 is outside the known range and gives port 0 both ways. The RSS account has
  // an outgoing port but no incoming one.
  struct {
    TUserProtocolType Type;
    int Conn;
    int Smtp, Receive;
  } cases[] = {
      {uptPop, 0, 25, 110},  {uptPop, 1, 25, 110},   {uptPop, 2, 465, 995}, {uptPop, 3, 0, 0},
      {uptIMAP, 0, 25, 143}, {uptIMAP, 2, 465, 993}, {uptRSS, 0, 25, 0},
  };
  for (const auto &c : cases) {
    auto U = NewUser(u"A", c.Type);
    TAccountSettings S(*U);
    S.SetConnSend(c.Conn);
    S.SetConnRece(c.Conn);
    EXPECT_EQ(SmtpAbstrPort(*U), c.Smtp) << c.Type << " " << c.Conn;
    EXPECT_EQ(ReceiveAbstrPort(*U), c.Receive) << c.Type << " " << c.Conn;
  }
}

}  // namespace
