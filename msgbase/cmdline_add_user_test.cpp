// "/ADD" over real accounts in a temporary working directory: the settings
// it makes, the account list it writes and a restart that reads it again.

#include "msgbase/cmdline_add_user.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/account_list.h"
#include "config/workplace_settings.h"
#include "foundation/cmdline_test_target.h"
#include "foundation/params.h"
#include "foundation/startup_login.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "msgbase/login_accounts.h"

namespace {

// Points the working directory at a "work" folder below the fixture's own directory, so that the
// account list and folders of a test stay there.
class CmdLineAddUser : public AccountFixture {
protected:
  void SetUp() override {
    // The base goes first, because fDir is used on the next line.
    AccountFixture::SetUp();
    const std::u16string work = Utf8ToUtf16(fDir + "/work/");
    SavedWorkDir = WorkplaceSectionHooks().WorkingDirectory;
    // Captures the path by value, since the hook outlives this function.
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    Root();
  }
  void TearDown() override {
    // The hook is shared by the whole process; left in place, it would send later tests to this
    // test's folder.
    WorkplaceSectionHooks().WorkingDirectory = SavedWorkDir;
    AccountFixture::TearDown();
  }
  TUser *Made(const std::u16string &Name) { return LookupUserByName(Name); }
  std::function<std::u16string()> SavedWorkDir;
};

// Each row must name an account of its own: a name already present would change that account
// instead of adding one, and the size check below would fail.
TEST_F(CmdLineAddUser, NewAccountSettingsFromTheTable) {
  struct TCase {
    std::u16string Cmd;
    std::function<void(TUser &)> Check;
  };
  const TCase cases[] = {
      {u"U=A1;TLS;IMAP",
       [](TUser &U) {
         // TLS without a port moves only the port of the chosen protocol, here IMAP.
         EXPECT_EQ(U.GetInt(accs::Port_Imap), 993);
         EXPECT_EQ(U.GetInt(accs::Port_Pop), 110);  // the POP3 port keeps the new account's standard one
         EXPECT_EQ(TAccountSettings(U).Get_ProtocolType(), uptIMAP);
         EXPECT_EQ(TAccountSettings(U).GetConnRece(), 2);
       }},
      {u"U=A2;TLS;SMTPTLS",
       [](TUser &U) {
         EXPECT_EQ(U.GetInt(accs::Port_Pop), 995);
         // The counterpart of the first row: without IMAP the POP3 port moves to 995 and the IMAP
         // port stays at 143.
         EXPECT_EQ(U.GetInt(accs::Port_Imap), 143);
         EXPECT_EQ(U.GetInt(accs::Port_Smtp), 465);
       }},
      {u"U=A3;TLS;POPPORT=1995", [](TUser &U) { EXPECT_EQ(U.GetInt(accs::Port_Pop), 1995); }},
      {u"U=A4;MAXSIZE=1", [](TUser &U) { EXPECT_FALSE(TAccountSettings(U).Get_LimitSize()); }},
      {u"U=A5;MAXSIZE=2",
       [](TUser &U) {
         // The smallest size that counts as a limit; the row before shows that 1 does not.
         EXPECT_TRUE(TAccountSettings(U).Get_LimitSize());
         EXPECT_EQ(TAccountSettings(U).GetSizeLimit(), 2);
       }},
      {u"U=A6;AUTOCHECK=CHECKED",
       [](TUser &U) {
         EXPECT_TRUE(TAccountSettings(U).Get_AutoCheck());
         // The command gives no interval, and ApplyParams replaces an interval of 0 with 15.
         EXPECT_EQ(TAccountSettings(U).GetAutoCheck(), 15);
       }},
      {u"U=A7;AUTOCHECK=maybe", [](TUser &U) { EXPECT_FALSE(TAccountSettings(U).Get_AutoCheck()); }},
      {u"U=A8;Org=Works;Org=Later;Signature=x;ColorGroup=oops;NOSUCH=1",
       [](TUser &U) {
         EXPECT_EQ(TAccountSettings(U).GetOrg(), u"Works");  // the first item of a name gives the value
         // "oops" is not a number, so the colour group stays 0, and the unknown NOSUCH is passed
         // over without stopping the command.
         EXPECT_EQ(TAccountSettings(U).GetColorGroup(), 0u);
       }},
      {u":U=A9;IN=pop.example.org;INUSER=me;INPASSWORD=pw;COMBINED;NOSMTPAUTH",
       [](TUser &U) {
         // The colon in front of the first parameter is dropped, as the account is still found and
         // filled.
         TAccountSettings S(U);
         EXPECT_EQ(S.GetReceiveHost(), u"pop.example.org");
         EXPECT_EQ(S.GetReceiveUser(), u"me");
         EXPECT_EQ(S.GetReceivePassword(), u"pw");
         EXPECT_TRUE(S.Get_SendOnFetch());
         EXPECT_FALSE(S.Get_SMTPAuth());
         // A new account has its flags written even without a mark, so a missing DEFERRED mark
         // gives false.
         EXPECT_FALSE(S.Get_DeferredSend());
       }},
      // What the first-account dialog sends: the hosts without ports, the
      // ports and their security.
      {u"U=A10;IN=\"localhost\";OUT=\"localhost\";STARTTLS;POPPORT=39625;SMTPTLS;Port_Smtp_TLS=1465",
       [](TUser &U) {
         TAccountSettings S(U);
         EXPECT_EQ(S.GetReceiveHost(), u"localhost");
         EXPECT_EQ(S.GetConnRece(), 1);
         // STARTTLS is mode 1, which brings no default port, so the explicit one is all that is
         // written.
         EXPECT_EQ(S.GetPort_Pop(), 39625);
         EXPECT_EQ(S.GetConnSend(), 2);
         // ApplyParams has no parameter for this port; the value arrives as a named item through
         // the settings table.
         EXPECT_EQ(S.GetPort_Smtp_TLS(), 1465);
         EXPECT_FALSE(S.Get_AllowCleartextLogon());
       }},
      {u"U=A11;IN=\"::1\";IMAP;TLS;Port_Imap_TLS=9993;SMTPSTARTTLS;SMTPPORT=587",
       [](TUser &U) {
         TAccountSettings S(U);
         // The quotes are removed while the colons inside the address survive.
         EXPECT_EQ(S.GetReceiveHost(), u"::1");
         EXPECT_EQ(S.Get_ProtocolType(), uptIMAP);
         EXPECT_EQ(S.GetConnRece(), 2);
         EXPECT_EQ(S.GetPort_Imap_TLS(), 9993);
         EXPECT_EQ(S.GetConnSend(), 1);
         EXPECT_EQ(S.GetPort_Smtp(), 587);
       }},
  };
  TRecordingMainWindow main;
  for (const TCase &c : cases) {
    const std::size_t before = UsersList().size();
    ApplyAccountParams(c.Cmd);
    // The commands are plain ASCII, so narrowing them character by character gives a readable
    // failure message.
    ASSERT_EQ(UsersList().size(), before + 1) << std::string(c.Cmd.begin(), c.Cmd.end());
    // New accounts are appended, so the last one is the one this command made.
    c.Check(*UsersList().back());
  }
  // The messages are posted and may arrive later. After the wait, the exact count shows one
  // message per new account.
  main.WaitFor(std::size(cases));
  ASSERT_EQ(main.Messages.size(), std::size(cases));
  for (const TRecordedMessage &m : main.Messages) {
    EXPECT_EQ(m.Msg, WM_MODEL_FOLDER_TREE_CHANGED);
    EXPECT_EQ(m.W, 0u);
  }
}

// Walks through the refusals in turn on one account, so each check also relies on the earlier
// commands having left it unchanged.
TEST_F(CmdLineAddUser, AnExistingAccountChangesOnlyWithAMarkedRowAndTheRightPassword) {
  TUser *old = Add(u"Old");
  TAccountSettings(*old).SetGuiPassword(u"pw");
  ApplyAccountParams(u"U=old;TLS;IMAP;P=pw");  // connection modes set no mark
  EXPECT_EQ(old->GetInt(TAccountSettings::ID_ConnRece), 0);
  // Still one account: the lower-case "old" found "Old", otherwise a second one would have been
  // created.
  EXPECT_EQ(UsersList().size(), 1u);
  // FROMNAME would be enough to allow a change, so only the wrong password can stop this one.
  ApplyAccountParams(u"U=Old;FROMNAME=Wrong;P=nope");
  EXPECT_EQ(TAccountSettings(*old).GetFromName(), u"");
  ApplyAccountParams(u"U=Old;FROMNAME=Right;TLS;P=pw");
  EXPECT_EQ(TAccountSettings(*old).GetFromName(), u"Right");
  // Once another parameter sets a mark, the connection mode of the same command is applied too.
  EXPECT_EQ(TAccountSettings(*old).GetConnRece(), 2);
  ApplyAccountParams(u"U=Old;F=Inbox;FROMNAME=Folder;P=pw");  // FOLDER: nothing at all
  EXPECT_EQ(TAccountSettings(*old).GetFromName(), u"Right");
}

TEST_F(CmdLineAddUser, ANewAccountIsInTheListFileAndARestartLoadsIt) {
  ApplyAccountParams(u"USER=Fresh;FROMADDR=f@example.org;SMTPPORT=2525");
  ASSERT_NE(Made(u"Fresh"), nullptr);
  ASSERT_TRUE(RootUser()->XList);
  // The account must be reachable through the root's own list as well as through UsersList().
  EXPECT_NE(std::find(RootUser()->XList->begin(), RootUser()->XList->end(), Made(u"Fresh")),
            RootUser()->XList->end());
  // The account names its folder in the session that made it as after a
  // restart: a fetch checks the free space of that folder.
  const std::u16string dir = Made(u"Fresh")->DirExpanded();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::is_directory(Utf16ToUtf8(dir)));
  // Frees the accounts in memory, so what is found afterwards can only come from the files.
  // Earlier TUser pointers are dead from here; dir is a copy.
  FreeAllUsers();
  ASSERT_EQ(UsersList().size(), 0u);
  LoadAccountsAtStartup();
  TUser *back = Made(u"Fresh");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(TAccountSettings(*back).GetFromAddr(), u"f@example.org");
  EXPECT_EQ(back->GetInt(accs::Port_Smtp), 2525);
  // The folder set at creation and the one worked out at startup must agree, or the account would
  // lose its files after a restart.
  EXPECT_EQ(back->DirExpanded(), dir);
}

TEST_F(CmdLineAddUser, NothingIsCreatedAfterALoginWithASlaveAccount) {
  TUser *boss = Add(u"Boss");
  TAccountSettings(*boss).Set_Slave(true);
  TAccountSettings(*boss).SetGuiPassword(u"pw");
  // Clears the login state first, so that StartupLogin below evaluates these parameters afresh.
  ResetLoginForTest();
  const TLoginServices saved = LoginServices();
  InstallLoginAccounts();
  SetCommandLineParams({u"pellam", u"/LOGIN U=Boss;P=pw"});
  ASSERT_TRUE(StartupLogin());
  ApplyAccountParams(u"U=Sneaky;IN=pop.example.org");
  // The command is valid in itself and would create the account without the slave login.
  EXPECT_EQ(LookupUserByName(u"Sneaky"), nullptr);
  boss->Unlock();
  // Parameters, login services and login state are process-wide and are put back for the tests
  // that follow.
  SetCommandLineParams({});
  LoginServices() = saved;
  ResetLoginForTest();
}

// Needs no fixture: setting by name changes the account in memory and does not store it.
TEST(AccountSettingByName, ConvertsByTheSettingsKind) {
  TUser U;
  U.AfterConstruction();
  struct TCase {
    const char16_t *Name, *Value;
    bool Ok;
  };
  // The rows share one account and run in order: AutoCheck becomes 7, then "seven" is refused.
  const TCase cases[] = {
      {u"_AutoCheck", u"True", true}, {u"_autocheck", u"1", true}, {u"AutoCheck", u"7", true},
      {u"AutoCheck", u"seven", false}, {u"Port_Pop", u"1110", true}, {u"Signature", u"x", false},
      {u"ReceiveUser", u"bob", true},
  };
  for (const TCase &c : cases) EXPECT_EQ(SetAccountSettingByName(U, c.Name, c.Value), c.Ok) << (int)c.Ok;
  TAccountSettings S(U);
  EXPECT_TRUE(S.Get_AutoCheck());
  // Still 7, so a value that does not convert leaves the earlier one untouched.
  EXPECT_EQ(S.GetAutoCheck(), 7);
  EXPECT_EQ(S.GetPort_Pop(), 1110);
  EXPECT_EQ(S.GetReceiveUser(), u"bob");
}

}  // namespace
