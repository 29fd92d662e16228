/*
 * Checks account templates both through the global template services and as objects of their own:
 * sender fields, language texts, address handles, quick templates, settings and counters. The
 * accounts and folders are plain locals that each test fills and then binds with SetAccountData.
 * Two tests replace a global hook, the interface text source and the address book, and put it back
 * at the end so that other tests do not see it.
 */
#include "templates/account_template.h"

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "foundation/neighbour_services.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

TEST(AccountTemplate, ServicesMakeTemplatesThatKnowTheAccount) {
  TUser user;
  user.SetName(u"Work");
  // The outer spaces check that the address is trimmed before it is split into name and address.
  user.SetWStr(accv::FromAddr, u" Jane Doe <jane@example.org> ");
  user.SetWStr(accv::ReplyAddr, u"replies@example.org");

  // The services are already filled by the static installer of the template code, so the test
  // calls no install function.
  const TNameAddress from = TemplateServices().GetUserFromAddress(&user);
  EXPECT_EQ(U8(from.Name), "Jane Doe");
  EXPECT_EQ(U8(from.Address), "jane@example.org");
  EXPECT_EQ(U8(TemplateServices().GetUserReplyToAddress(&user).Address), "replies@example.org");
  EXPECT_EQ(U8(TemplateServices().GetUserFromAddress(nullptr).Address), "");

  std::unique_ptr<IAccountTemplate> t = TemplateServices().CreateAccountTemplate();
  ASSERT_NE(t, nullptr);
  t->SetAccountData(&user, nullptr);
  EXPECT_EQ(t->User(), &user);
  // The header's name becomes part of the macro that reads it back, %HDRKeywords.
  t->AddExtraHeader("Keywords", "one");
  EXPECT_EQ(U8(t->Parse(u"%ACCOUNTNAME|%ACCFROMNAME|%ACCREPLYADDR|%FROMADDR|%HDRKeywords")),
            "Work|Jane Doe|replies@example.org|jane@example.org|one");

  // Without an account the account macros are empty.
  TAccountTemplate none;
  EXPECT_EQ(U8(none.Parse(u"[%ACCOUNTNAME][%ACCFROMADDR][%FOLDERNAME]")), "[][][]");

  // Values copied between templates by number.
  TAccountTemplate copy;
  // The copy has no account of its own, so its From can only have come from t.
  copy.CopyFrom(*t, {tvFrom, tvReplyTo});
  EXPECT_EQ(U8(copy.GetWStr(tvFrom)), "Jane Doe <jane@example.org>");
}

TEST(AccountTemplate, LanguageTemplatesAreExpanded) {
  // The saved function is restored on the last line. Only EXPECT checks stand between, and they do
  // not leave the test when they fail.
  auto saved = InterfaceServices().GetNamedUIString;
  InterfaceServices().GetNamedUIString = [](const std::u16string &Name) -> std::u16string {
    // The outer spaces must be gone from the result. Any other name gives empty text, the missing
    // case below.
    return Name == u"greeting" ? u"  Hello %UPPER('world')  " : u"";
  };
  EXPECT_EQ(U8(TemplateServices().ProcessLngTemplate(u"greeting")), "Hello WORLD");
  EXPECT_EQ(U8(TemplateServices().ProcessLngTemplate(u"missing")), "");
  InterfaceServices().GetNamedUIString = saved;
}

class TRecordingBook : public ITemplateAddressBook {
public:
  ITemplateAddressEntry *FindAddress(const std::u16string &) override { return nullptr; }
  bool ExpandAddressHandles(TObject *Account, std::u16string &Addresses) override {
    SawAccount = Account;
    // The whole text has to match, and a text that is not known is left as it was.
    if (Addresses != u"boss") return false;
    Addresses = u"The Boss <boss@example.org>";
    return true;
  }
  TObject *SawAccount = nullptr;
};

TEST(AccountTemplate, AddressHandlesExpandForTheAccount) {
  TRecordingBook book;
  SetTemplateAddressBook(&book);
  TUser user;
  TAccountTemplate t;
  t.SetAccountData(&user, nullptr);
  // The two spellings, after an equals sign and quoted in brackets without spaces, must both reach
  // the book.
  t.Parse(u"%TO=boss%CC='boss'");
  EXPECT_EQ(U8(t.GetWStr(tvTo)), "The Boss <boss@example.org>");
  EXPECT_EQ(U8(t.GetWStr(tvCC)), "The Boss <boss@example.org>");
  EXPECT_EQ(book.SawAccount, &user);
  // The book is a local object, so the global pointer must be cleared before it goes away.
  SetTemplateAddressBook(nullptr);
}

// An account template whose account has two quick templates.
class TQuickTemplates : public TAccountTemplate {
public:
  bool FindQuickTemplate(const std::u16string &Name, std::u16string &Text) override {
    // This text marks itself as a signature while it is being parsed, and its final line breaks
    // should not show in the result.
    if (Name == u"sig") Text = u"%ISSIGNATURE%-\r\nRegards, %_1\r\n\r\n";
    else if (Name == u"args") Text = u"<%_1|%_2|%_3>\r\n";
    else return false;
    return true;
  }
};

TEST(AccountTemplate, QuickTemplates) {
  struct TCase {
    const char16_t *Template;
    const char *Expected;
  };
  // The second row ends in %_1 outside the inclusion, where the arguments are gone again, so it
  // adds nothing. In the last row the signature leaves its place empty, " end" follows directly,
  // and the signature comes after the separator at the very end.
  const TCase cases[] = {
      {u"%QINCLUDE('args','a','b')", "<a|b|>"},
      {u"%QT(args,x)%_1", "<x||>"},
      {u"%QINCLUDE(nothere)", "Cannot find a quick template \"nothere\""},
      {u"Body\r\n%QINCLUDE(sig,Jane) end", "Body\r\n end\r\n-- \r\nRegards, Jane"},
  };
  for (const auto &c : cases) {
    TQuickTemplates t;
    EXPECT_EQ(U8(t.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
}

}  // namespace

namespace {

TEST(AccountTemplate, AccountSettingsAndFolderCounters) {
  TUser user;
  user.SetName(u"Work");
  TAccountSettings a(user);
  a.Set_ProtocolType(uptIMAP);
  a.Set_AutoCheck(true);
  // A negative interval means seconds: -30 is to read "30 sec".
  a.SetAutoCheck(-30);
  a.SetMemo(u"notes");
  a.SetSmtp(u"  smtp.example.org ");
  // The folder is given no account, so its counters must work from the folder alone.
  TMailFolder folder;
  folder.SetTotal(12);
  folder.SetUnread(3);

  struct TCase {
    const char16_t *Template;
    const char *WithAccount;  // account and folder given
    const char *Without;      // neither
  };
  const TCase cases[] = {
      {u"%ACCOUNTPROTOCOL", "IMAP4", ""},
      {u"%ACCOUNTAUTOCHECK|%ACCOUNTCHECKONSTARTUP", "1|0", "|"},
      {u"%ACCOUNTCHECKINTERVAL %ACCOUNTCHECKUNIT", "30 sec", " "},
      {u"[%ACCOUNTSENDONFETCH]", "[]", "[]"},
      {u"%ACCMEMO|%ACCSENDSERVER", "notes|smtp.example.org", "|"},
      {u"%FOLDERUNREAD/%FOLDERTOTAL", "3/12", "/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TAccountTemplate with;
    with.SetAccountData(&user, &folder);
    EXPECT_EQ(U8(with.Parse(c.Template)), c.WithAccount);
    TAccountTemplate without;
    // A known macro without account or folder leaves nothing in the text, so what remains is the
    // row's own separators and brackets.
    EXPECT_EQ(U8(without.Parse(c.Template)), c.Without);
  }

  // The same account is changed to the opposite cases: a positive interval in minutes, sending on
  // fetch switched on, and the protocol whose name is last in the table.
  a.SetAutoCheck(5);
  a.Set_SendOnFetch(true);
  a.Set_ProtocolType(uptEws);
  TAccountTemplate t;
  t.SetAccountData(&user, nullptr);
  EXPECT_EQ(U8(t.Parse(u"%ACCOUNTCHECKINTERVAL %ACCOUNTCHECKUNIT|%ACCOUNTSENDONFETCH|%ACCOUNTPROTOCOL")),
            "5 min|1|EWS");
  // Folders without their final separator; the attachment folder lies in the home folder.
  const std::string home = U8(t.Parse(u"%ACCOUNTDIR"));
  const std::string attach = U8(t.Parse(u"%ACCOUNTATTACHDIR"));
  // This must be an ASSERT, because back() on an empty string is undefined.
  ASSERT_FALSE(home.empty());
  EXPECT_NE(home.back(), '/');
  EXPECT_NE(attach.back(), '/');
  // Exact equality also shows that no doubled separator is left between the two parts.
  EXPECT_EQ(attach, home + "/Attach");
  TAccountTemplate none;
  EXPECT_EQ(U8(none.Parse(u"[%ACCOUNTDIR|%ACCOUNTATTACHDIR]")), "[|]");
}

}  // namespace
