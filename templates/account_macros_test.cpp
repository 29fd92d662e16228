/*
 * Expands account, folder, cookie, key and file macros against two accounts and a fake environment
 * and compares the text or the sender fields that result. The fixture fills both accounts and
 * registers them in the global environment and user list, and TearDown unhooks them again. Most
 * tests walk a table of templates and build a fresh template object for each row, because macros
 * such as %ACCOUNT change the object that expands them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "config/user_variables.h"
#include "foundation/charsets.h"
#include "foundation/dep_status.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "templates/account_template.h"
#include "templates/builtin_macros.h"
#include "templates/template_environment.h"
#include "tests/support/temp_dir.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

// Stands in for the rest of the program. Tests set Current and HasManager directly and may change
// them between two expansions.
class TFakeEnvironment : public ITemplateEnvironment {
public:
  TUser *CurrentAccount() override { return Current; }
  std::string PgpGetArmoredPubKey(const std::u16string &Key) override {
    // The key is recorded before the answer is chosen, so a lookup that finds nothing leaves its
    // trace too.
    Asked.push_back(U8(Key));
    return Key == u"known@example.org" ? "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nkey\r\n" : "";
  }
  bool DownloadImageState(std::u16string &Dir, int &Mode, int &Waiting) override {
    // On false the three output arguments stay as the caller set them.
    if (!HasManager) return false;
    Dir = u"/images";
    Mode = 3;
    Waiting = 7;
    return true;
  }
  TUser *Current = nullptr;
  bool HasManager = false;
  std::vector<std::string> Asked;
};

class AccountMacros : public ::testing::Test {
protected:
  void SetUp() override {
    SetTemplateEnvironment(&Env);
    User.AfterConstruction();
    User.SetName(u"Work");
    User.SetWStr(accv::FromAddr, u"Jane Doe <jane@example.org>");
    User.SetWStr(accv::ReplyAddr, u"desk@example.org");
    TAccountSettings a(User);
    // The spaces around the organisation and the host are deliberate: the expected texts have
    // none, so the macros must trim them.
    a.SetOrg(u" Example Ltd ");
    a.SetReceiveHost(u"  pop.example.org ");
    // With these two connection values the receive port comes from the TLS setting, 1995, and the
    // send port from the plain one, 2525.
    a.SetConnRece(2);
    a.SetPort_Pop_TLS(1995);
    a.SetConnSend(0);
    a.SetPort_Smtp(2525);
    Other.AfterConstruction();
    Other.SetName(u"Home");
    Other.SetWStr(accv::FromAddr, u"J. Doe <j@home.example>");
    Other.SetWStr(accv::ReplyAddr, u"j@home.example");
    // The list holds plain pointers to the fixture's members. %ACCOUNT=Home needs Other to be in
    // it.
    UsersList() = {&User, &Other};
  }
  // Both globals point into the fixture, so they must be cleared before its members are destroyed.
  void TearDown() override {
    SetTemplateEnvironment(nullptr);
    UsersList().clear();
  }
  // Makes a folder of the account and hangs it under the account's root, where %FOLDER can find it
  // by name.
  TMailFolder *TreeFolder(TUser &U, const std::u16string &Name) {
    TMailFolder *F = U.NewFolderObject();
    F->SetData(&U, U.Folders, Name);
    U.Folders->AddSubFolder(F);
    return F;
  }
  TFakeEnvironment Env;
  TUser User, Other;
};

TEST_F(AccountMacros, ServerPortAndCurrentAccountMacros) {
  struct Case {
    const char16_t *Template;
    const char *Expected;
  } cases[] = {
      {u"%ACCRECEIVESERVER:%ACCRECEIVEPORT", "pop.example.org:1995"},
      {u"%ACCSENDPORT", "2525"},
      {u"[%ACCOUNTISCURRENT]", "[]"},
  };
  // Env.Current is still null in this loop, so %ACCOUNTISCURRENT expands to nothing.
  for (const auto &c : cases) {
    TAccountTemplate t;
    t.SetAccountData(&User, nullptr);
    EXPECT_EQ(U8(t.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
  Env.Current = &User;
  TAccountTemplate t;
  t.SetAccountData(&User, nullptr);
  EXPECT_EQ(U8(t.Parse(u"[%ACCOUNTISCURRENT]")), "[1]");
  // Without an account the settings macros return empty text before they look at a setting or at
  // the current account, so just the separators remain.
  TAccountTemplate none;
  EXPECT_EQ(U8(none.Parse(u"[%ACCRECEIVESERVER|%ACCRECEIVEPORT|%ACCOUNTISCURRENT]")), "[||]");
}

TEST_F(AccountMacros, FolderSenderValuesFallBackToTheAccount) {
  TMailFolder *Own = TreeFolder(User, u"Sales");
  // 215 is the folder's own From name and 225 its organisation. Nothing else is set, so the other
  // values come from the account.
  Own->SetWStr(215, u"Sales Desk");
  Own->SetWStr(225, u"Sales Dept");
  TMailFolder *Plain = TreeFolder(User, u"Plain");
  struct Case {
    TMailFolder *Folder;
    const char *Expected;
  } cases[] = {
      {Own, "Sales Desk|jane@example.org|desk@example.org|desk@example.org|Sales Dept"},
      {Plain, "Jane Doe|jane@example.org|desk@example.org|desk@example.org|Example Ltd"},
      {nullptr, "||||"},
  };
  for (const auto &c : cases) {
    TAccountTemplate t;
    t.SetAccountData(&User, c.Folder);
    EXPECT_EQ(U8(t.Parse(u"%FOLDERFROMNAME|%FOLDERFROMADDR|%FOLDERREPLYNAME|%FOLDERREPLYADDR|%FOLDERORGANISATION")),
              c.Expected);
  }
  // A folder with its own From name only: its name with the account's address.
  TAccountTemplate t;
  t.SetAccountData(&User, Own);
  EXPECT_EQ(U8(t.GetWStr(tvFrom)), "Sales Desk <jane@example.org>");
  EXPECT_EQ(U8(t.GetWStr(tvOrganization)), "Sales Dept");
}

TEST_F(AccountMacros, AccountAndFolderMacrosSwitchTheSender) {
  TMailFolder *Sales = TreeFolder(User, u"Sales");
  Sales->SetWStr(215, u"Sales Desk");
  Sales->SetWStr(225, u"Sales Dept");
  // SetAccountData does not fill the organisation, so rows that switch nothing expect it empty
  // although Work has one. In the third row Sales is sought in Home, which has no such folder, and
  // the second macro changes nothing.
  struct Case {
    const char16_t *Template;
    const char *From, *ReplyTo, *Organization, *Account;
  } cases[] = {
      // The other account's Reply-To equals its From: no Reply-To.
      {u"%ACCOUNT=Home", "J. Doe <j@home.example>", "", "", "Home"},
      {u"%ACCOUNT=Nobody", "Jane Doe <jane@example.org>", "desk@example.org", "", "Work"},
      {u"%ACCOUNT=Home%FOLDER=Sales", "J. Doe <j@home.example>", "", "", "Home"},
      {u"%FOLDER=Sales", "Sales Desk <jane@example.org>", "desk@example.org", "Sales Dept", "Work"},
      {u"%FOLDER=Missing", "Jane Doe <jane@example.org>", "desk@example.org", "", "Work"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TAccountTemplate t;
    t.SetAccountData(&User, nullptr);
    // The switching macros expand to nothing, so the parsed text is just the name of the account
    // in force afterwards. Parse must run before the fields are read.
    EXPECT_EQ(U8(t.Parse(std::u16string(c.Template) + u"%ACCOUNTNAME")), c.Account);
    EXPECT_EQ(U8(t.GetWStr(tvFrom)), c.From);
    EXPECT_EQ(U8(t.GetWStr(tvReplyTo)), c.ReplyTo);
    EXPECT_EQ(U8(t.GetWStr(tvOrganization)), c.Organization);
  }
}

TEST_F(AccountMacros, TheAccountsCookieListAndItsFileLines) {
  TTempDir dir("cookies");
  const std::string file = dir.Path() + "/more.txt";
  std::ofstream(file) << "from the file\n";
  // Lines are drawn at random, so each list has at most one line that is not empty, which makes
  // the result predictable. The last list has none and must still come to an end.
  struct Case {
    std::u16string List;
    const char *Expected;
  } cases[] = {
      {u"\r\n  only line  \r\n\r\n", "only line"},
      {u"##not a file", "#not a file"},
      {u"#" + std::u16string(file.begin(), file.end()), "from the file"},
      {u"\r\n\r\n", ""},
  };
  for (const auto &c : cases) {
    TAccountSettings(User).SetCookies(c.List);
    TAccountTemplate t;
    t.SetAccountData(&User, nullptr);
    EXPECT_EQ(U8(t.Parse(u"%COOKIE")), c.Expected) << U8(c.List);
    // A received template draws nothing from the account's files.
    TAccountTemplate r(ttRestricted);
    r.SetAccountData(&User, nullptr);
    EXPECT_EQ(U8(r.Parse(u"%COOKIE")), "") << U8(c.List);
  }
}

class TFakeVariables : public TDCVariableContainer {
public:
  TFakeVariables() : TDCVariableContainer(u"") {}
  // The comparison is case-sensitive: "Plan" gives gold and "plan" nothing, which shows that the
  // macro passes the name on unchanged.
  std::u16string GetValue(const std::u16string &Name) override { return Name == u"Plan" ? u"gold" : u""; }
};

TEST_F(AccountMacros, MacrosOfTheProgramsOtherParts) {
  AccountFiles(User).variables = std::make_unique<TFakeVariables>();
  // The processors below are bound to no account. %ACCOUNTVAR finds its account through
  // Env.Current, as the empty result after Current is cleared confirms.
  Env.Current = &User;
  Env.HasManager = true;
  struct Case {
    const char16_t *Template;
    TTemplateTrust Trust;
    const char *Expected;
  } cases[] = {
      {u"[%ACCOUNTVAR(Plan)][%ACCOUNTVAR(plan)]", ttOwn, "[gold][]"},
      {u"[%ACCOUNTVAR(Plan)]", ttRestricted, "[]"},
      {u"%DOWNLOADIMGDIR|%DOWNLOADIMGMODE|%DOWNLOADIMGWAITING", ttOwn, "/images|3|7"},
      {u"%INSERTPGPKEY=known@example.org", ttOwn, "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nkey\r\n"},
      {u"[%INSERTPGPKEY]", ttOwn, "[]"},
      {u"[%MESSAGEPARKED]", ttOwn, "[]"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p(c.Trust);
    p.SetWStr(tvFrom, u"Me <me@example.org>");
    EXPECT_EQ(U8(p.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
  // Without a key the From address is looked up.
  EXPECT_EQ(Env.Asked.back(), "me@example.org");
  Env.HasManager = false;
  Env.Current = nullptr;
  TTemplateProcessor p;
  // Without a manager the folder and the mode are empty, but the waiting count still prints as 0.
  EXPECT_EQ(U8(p.Parse(u"[%DOWNLOADIMGDIR|%DOWNLOADIMGMODE|%DOWNLOADIMGWAITING][%ACCOUNTVAR(Plan)]")), "[||0][]");
  EXPECT_EQ(p.Parse(u"%DEPSTATUSCAPTION"), GetDepStatusCaption());
  AccountFiles(User).variables.reset();
}

TEST_F(AccountMacros, TheParkedMarkAndTheInternalAddressOfTheMessage) {
  TMemoryStream S(std::string("From: a@example.org\r\nSubject: s\r\nMessage-ID: <id1@example.org>\r\n\r\nbody\r\n"));
  TMsgContentLoader L;
  std::unique_ptr<TMsgContent> M = L.LoadFromStream(&S);
  ASSERT_NE(M, nullptr);
  // The parked macro follows BaseFlags: 0x08 gives 1 and 0 gives nothing. The internal address
  // must be the same in both rounds.
  for (std::uint32_t flags : {0u, 0x08u}) {
    M->BaseFlags = flags;
    TTemplateProcessor p;
    p.AssignMsg(M.get(), true);
    EXPECT_EQ(U8(p.Parse(u"[%MESSAGEPARKED]")), flags ? "[1]" : "[]");
    EXPECT_EQ(p.Parse(u"%MSGURLID"), M->MsgIDURL(false));
  }
}

TEST_F(AccountMacros, IncludedFilesAreReadInTheNamedCharacterSet) {
  TTempDir dir("include");
  const std::string latin = dir.Path() + "/latin.txt", utf8 = dir.Path() + "/utf8.txt";
  // The single byte E9 is é in iso-8859-1 and И in koi8-r, so the expected UTF-8 ends in C3 A9 or
  // D0 98 and shows which character set was used.
  std::ofstream(latin, std::ios::binary) << "caf\xE9";
  // The literal is split because a hex escape takes all hex digits that follow: without the break
  // the c, a and f of "caf" would become part of \xBF.
  std::ofstream(utf8, std::ios::binary) << "\xEF\xBB\xBF" "caf\xC3\xA9";
  // Widening byte by byte is right for ASCII paths only.
  const std::u16string l(latin.begin(), latin.end()), u(utf8.begin(), utf8.end());
  struct Case {
    std::u16string Template;
    const char *Expected;
  } cases[] = {
      {u"%PUT('" + l + u"','iso-8859-1')", "caf\xC3\xA9"},
      {u"%PUT('" + l + u"','koi8-r')", "caf\xD0\x98"},
      // A byte-order mark wins over the name.
      {u"%PUT('" + u + u"','koi8-r')", "caf\xC3\xA9"},
      {u"%INCLUDE('" + l + u"','iso-8859-1')", "caf\xC3\xA9"},
      {u"[%PUT('" + l + u"','hint')]", "[]"},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    EXPECT_EQ(U8(p.Parse(c.Template)), c.Expected) << U8(c.Template);
  }
}

}  // namespace
