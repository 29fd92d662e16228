// The transport settings' rules without a window: the port each connection
// mode edits, the EWS certificate flags, the protocol log records of the
// account's settings file, the sending values of the SMTP servers
// "On-The-Go" and the server list's cells and edits.

#include "dialogs/account_transport.h"

#include <gtest/gtest.h>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "platform/utf.h"

namespace {

TEST(TransportPorts, EachModeEditsItsField) {
  TTransportPorts p;
  const struct {
    bool Send;
    TUserProtocolType Kind;
    int Mode;
    std::int32_t TTransportPorts::*Field;
  } cases[] = {
      {true, uptPop, 0, &TTransportPorts::Smtp},     {true, uptPop, 1, &TTransportPorts::Smtp},
      {true, uptIMAP, 2, &TTransportPorts::SmtpTLS}, {false, uptPop, 1, &TTransportPorts::Pop},
      {false, uptPop, 2, &TTransportPorts::PopTLS},  {false, uptIMAP, 0, &TTransportPorts::Imap},
      {false, uptIMAP, 2, &TTransportPorts::ImapTLS},
  };
  for (const auto &c : cases) EXPECT_EQ(TransportPortField(p, c.Send, c.Kind, c.Mode), &(p.*c.Field));
  EXPECT_EQ(TransportPortField(p, false, uptExchange, 2), nullptr);
  EXPECT_TRUE(PortKeyAccepted(u'7'));
  EXPECT_TRUE(PortKeyAccepted(u'\b'));
  EXPECT_FALSE(PortKeyAccepted(u'a'));
  EXPECT_FALSE(PortKeyAccepted(u'-'));
}

TEST(EwsCertificateChecks, FlagsAndBoxesRoundTrip) {
  const struct {
    std::int32_t Stored;
    bool Skip, NoHost, NoExpiry;
    std::int32_t Back;
  } cases[] = {
      {0, true, false, false, 0},   {1, false, false, false, 1}, {12, false, true, true, 13},
      {5, false, true, false, 5},   {9, false, false, true, 9},
  };
  for (const auto &c : cases) {
    const TSslChecks b = SslChecksOf(c.Stored);
    EXPECT_EQ(b.SkipAll, c.Skip) << c.Stored;
    EXPECT_EQ(b.NoHostName, c.NoHost) << c.Stored;
    EXPECT_EQ(b.NoExpiry, c.NoExpiry) << c.Stored;
    EXPECT_EQ(SslFlagsOf(b), c.Back) << c.Stored;
  }
  // Skipping every check wins over the two exceptions.
  EXPECT_EQ(SslFlagsOf({true, true, true}), 0);
}

class ProtocolLog : public AccountFixture {};

TEST_F(ProtocolLog, SectionsFollowTheKind) {
  EXPECT_EQ(ProtocolLogSection(uptPop), "POP");
  EXPECT_EQ(ProtocolLogSection(uptIMAP), "IMAP");
  EXPECT_EQ(ProtocolLogSection(uptImapToPOP), "IMAP");
  EXPECT_EQ(ProtocolLogSection(uptExchange), "EXCHANGE");
  EXPECT_EQ(ProtocolLogSection(uptEws), "UNKNOWN");
}

TEST_F(ProtocolLog, WrittenRecordsReadBackWithTheirPathMacro) {
  TUser *U = AddWithDir(u"Work", uptIMAP);
  const std::u16string home = U->DirExpanded();
  // Nothing stored: off, the section's file in the account's folder.
  TProtocolLogging r = ReadProtocolLogging(home, "IMAP");
  EXPECT_FALSE(r.Logging);
  EXPECT_EQ(r.File, home + (home.back() == u'/' ? u"" : u"/") + u"IMAP.log");

  // A file in the default mail folder, where the file dialog starts (only its name is stored).
  r.Logging = true;
  r.File = GetDefaultMailDir() + u"imap-trace.log";
  TProtocolLogging s = ReadProtocolLogging(home, "SMTP");
  WriteProtocolLogging(home, r, s);

  TBigIniFile ini(home + GetProtocolIniFileName(), IsStoreEncrypted());
  EXPECT_TRUE(ini.ReadBool("IMAP", "Logging", false));
  EXPECT_EQ(ini.ReadStringU("IMAP", "Log Relative", u""), u"%WDIR%/imap-trace.log");
  EXPECT_EQ(ini.ReadStringU("IMAP", "Log", u""), r.File);
  EXPECT_FALSE(ini.ReadBool("SMTP", "Logging", true));
  EXPECT_EQ(ReadProtocolLogging(home, "IMAP"), r);
  EXPECT_EQ(ReadProtocolLogging(home, "SMTP"), s);
}

// The sending fields of an account that authenticates with its own user.
TSendingFields OwnUser(const std::u16string &Host) {
  TSendingFields f;
  f.Smtp = Host;
  f.ConnSend = 1;
  f.Port = 2525;
  f.SMTPAuth = true;
  f.SpecSMTP = true;
  f.User = u"tim";
  f.Password = u"secret";
  return f;
}

TEST(SmtpFields, ServerFromFieldsAndBack) {
  const struct {
    bool Auth, Spec, Token;
    std::int32_t Kind;
  } kinds[] = {{false, true, false, 0}, {true, true, false, 1}, {true, false, true, 3}, {true, false, false, 2}};
  for (const auto &k : kinds) {
    TSendingFields f = OwnUser(u"  smtp.example.org ");
    f.SMTPAuth = k.Auth;
    f.SpecSMTP = k.Spec;
    f.TokenSMTP = k.Token;
    auto s = SmtpServerFromFields(f);
    EXPECT_EQ(s->Server(), u"smtp.example.org");
    EXPECT_EQ(s->AuthType(), k.Kind);
    EXPECT_EQ(s->UseAuth(), k.Kind != 0);
    EXPECT_EQ(s->ConnectionType(), 1);
    TSendingFields back;
    SmtpServerIntoFields(*s, back);
    EXPECT_EQ(back.SMTPAuth, k.Auth);
    EXPECT_EQ(back.SpecSMTP, k.Kind == 1);
    EXPECT_EQ(back.TokenSMTP, k.Kind == 3);
    EXPECT_EQ(back.Port, 2525);
    EXPECT_EQ(back.ConnSend, 1);
  }
}

class SmtpChoice : public AccountFixture {
protected:
  TUser *WithServers(std::initializer_list<const char16_t *> Hosts) {
    TUser *U = AddWithDir(u"Work");
    TSmtpServerList list;
    for (const char16_t *h : Hosts) list.push_back(SmtpServerFromFields(OwnUser(h)));
    SetSMTPServers(*U, &list);
    return U;
  }
};

TEST_F(SmtpChoice, TickingSelectsAnEqualServerOrAddsTheSingleOne) {
  // The list holds the single server already: it is chosen, none is added.
  {
    TUser *U = WithServers({u"a.example.org", u"b.example.org"});
    TSmtpServerChoice c;
    c.Load(*U);
    c.Filled();
    EXPECT_EQ(c.Ticked(OwnUser(u"b.example.org")), 1);
    EXPECT_EQ(c.Servers().size(), 2u);
    EXPECT_FALSE(c.Modified());
  }
  // An empty list gets the single server first.
  {
    TSmtpServerChoice c;
    c.Load(*AddWithDir(u"Empty"));
    EXPECT_EQ(c.Ticked(OwnUser(u"a.example.org")), 0);
    ASSERT_EQ(c.Servers().size(), 1u);
    EXPECT_EQ(c.Servers()[0]->Server(), u"a.example.org");
  }
  // While a loaded list is being shown a different single server is not added.
  {
    TSmtpServerChoice c;
    c.Load(*WithServers({u"a.example.org"}));
    EXPECT_EQ(c.Ticked(OwnUser(u"c.example.org")), -1);
    EXPECT_EQ(c.Servers().size(), 1u);
    c.Filled();
    EXPECT_EQ(c.Ticked(OwnUser(u"c.example.org")), 1);
    EXPECT_TRUE(c.Modified());
  }
}

TEST_F(SmtpChoice, StoredIndexIsKeptWithinTheList) {
  TSmtpServerChoice c;
  c.Load(*WithServers({u"a", u"b", u"c"}));
  EXPECT_EQ(c.StoredIndex(-3), 0);
  EXPECT_EQ(c.StoredIndex(1), 1);
  EXPECT_EQ(c.StoredIndex(9), 2);
  TSmtpServerChoice none;
  none.Load(*AddWithDir(u"Empty"));
  EXPECT_EQ(none.StoredIndex(0), -1);
}

TEST_F(SmtpChoice, SwitchingServersKeepsTheEditsOfTheFirst) {
  TSmtpServerChoice c;
  c.Load(*WithServers({u"a", u"b"}));
  TSendingFields f;
  c.Select(0, f);
  EXPECT_EQ(f.User, u"tim");
  f.User = u"alice";
  f.SpecMD5 = true;
  c.Select(1, f);
  EXPECT_EQ(f.User, u"tim");
  EXPECT_FALSE(f.SpecMD5);
  c.Select(0, f);
  EXPECT_EQ(f.User, u"alice");
  EXPECT_TRUE(f.SpecMD5);
}

TEST_F(SmtpChoice, OkMakesTheChosenServerTheAccountsOwn) {
  TUser *U = WithServers({u"a.example.org", u"b.example.org"});
  TSmtpServerChoice c;
  c.Load(*U);
  TSendingFields f = SendingFieldsOf(*U);
  c.Select(1, f);
  f.Password = u"changed";
  c.Store(*U, true, 1, f);
  TAccountSettings S(*U);
  EXPECT_EQ(S.GetSmtp(), u"b.example.org");
  EXPECT_EQ(S.GetPort_Smtp(), 2525);
  EXPECT_EQ(S.GetConnSend(), 1);
  // Own credentials still authenticate: the switch is not folded into the kind.
  EXPECT_TRUE(S.Get_SMTPAuth());
  EXPECT_TRUE(S.Get_SpecSMTP());
  EXPECT_EQ(S.GetSA_SMTP_Pwd(), u"changed");
  EXPECT_EQ(U->GetInt(accs::ExtraSmtpIndex), 1);
  EXPECT_EQ(SendingSmtpServer(*U)->AuthPwd(), u"changed");
}

TEST_F(SmtpChoice, ConfiguredListKeepsTheFormerCurrentServer) {
  TSmtpServerChoice c;
  c.Load(*WithServers({u"a", u"b", u"c"}));
  TSendingFields f;
  c.Select(2, f);
  TSmtpListEdit edit(c.Servers());
  edit.Remove(0);
  const int at = edit.Move(1, false);
  EXPECT_EQ(at, 0);
  TSmtpServerList old = std::move(c.Servers());
  TSmtpServerList taken = edit.Take(old);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]->Server(), u"c");
  EXPECT_EQ(taken[1]->Server(), u"b");
  // The removed server stays with the caller.
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0]->Server(), u"a");
  EXPECT_EQ(c.Configured(std::move(taken)), 0);
  EXPECT_TRUE(c.Modified());
}

TEST(SmtpCells, TextsOfAServerRow) {
  TSmtpServer s;
  s.SetServer(u"smtp.example.org");
  s.SetConnectionType(2);
  s.SetPort(25);
  s.SetPortTLS(465);
  s.SetAuthType(2);
  s.SetAuthUser(u"tim");
  s.SetShared(true);
  EXPECT_EQ(SmtpCellText(s, smtps::Port), u"465");
  EXPECT_EQ(SmtpCellText(s, smtps::ConnectionType), u"TLS - dedicated");
  EXPECT_EQ(SmtpCellText(s, smtps::AuthUser), u"<default>");
  EXPECT_EQ(SmtpCellText(s, smtps::Shared), u"1");
  EXPECT_EQ(SmtpCellText(s, smtps::UseAuth), u"0");
  s.SetAuthType(1);
  EXPECT_EQ(SmtpCellText(s, smtps::AuthUser), u"tim");
  s.SetUseBioAuth(true);
  s.SetBioReader("Reader 1");
  EXPECT_EQ(SmtpCellText(s, smtps::AuthUser), u"Reader 1");
  s.SetConnectionType(1);
  EXPECT_EQ(SmtpCellText(s, smtps::Port), u"25");
  EXPECT_EQ(SmtpColumnHeader(smtps::PortTLS), SmtpColumnHeader(smtps::Port));
  EXPECT_EQ(SmtpColumnHeader(21), u"");
}

TEST(SmtpListEdits, AddedServersAreFreedWhenRemovedOrNotTaken) {
  TSmtpServerList from;
  from.push_back(std::make_unique<TSmtpServer>());
  TSmtpListEdit edit(from);
  auto added = std::make_unique<TSmtpServer>();
  added->SetServer(u"new");
  EXPECT_EQ(edit.Add(std::move(added)), 1);
  edit.Add(std::make_unique<TSmtpServer>());
  edit.Remove(1);
  EXPECT_EQ(edit.Servers().size(), 2u);
  // Dropped without Take: the one added server left is freed with the edit
  // (AddressSanitizer's leak check holds that).
}

}  // namespace
