// The wizard's rules without a window: the port table, completions, the
// word delete, the home folders it refuses and the account it makes.

#include "dialogs/new_account.h"

#include <gtest/gtest.h>

#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/accounts_list.h"
#include "platform/utf.h"

namespace {

std::u16string U8(const std::string &S) { return Utf8ToUtf16(S); }

// Changes ASCII letters only, the same range that HomeFolderKey folds back.
std::u16string UpperAscii(std::u16string S) {
  for (char16_t &c : S)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return S;
}

TEST(NewAccountPorts, TypedPortComesBackAfterSwitchingAway) {
  // Each step: the port field shows Shown, the user then chooses Row/Type;
  // the field must show Expected.
  struct TStep {
    int PrevRow, Shown, Row, Type, Expected;
  };
  // One table serves all the steps, so their order matters: each PrevRow is the row the step
  // before it showed, and kept ports build up along the way.
  TNewAccountPorts ports;
  ports.ClearPorts();
  ports.SetPort(pprImap, 2, 1993);  // a preset's IMAP TLS port
  const TStep steps[] = {
      {-1, 0, pprImap, 0, 143},        // first show: the usual port
      {pprImap, 1430, pprImap, 2, 1993},  // typed 1430 on regular; TLS shows the preset's
      {pprImap, 1993, pprImap, 0, 1430},  // back on regular: the typed port
      {pprImap, 1430, pprPop, 0, 110},    // POP: its own usual port
      {pprPop, 2110, pprImap, 0, 1430},   // IMAP keeps its typed port; POP's is kept too
      {pprImap, 1430, pprPop, 0, 2110},
      {pprPop, 0, pprPop, 2, 995},        // an empty field keeps nothing
      {pprPop, 995, pprPop, 1, 110},      // STARTTLS is a column of its own
      {pprPop, 0, pprPop, 0, 2110},
  };
  int i = 0;
  // The last three steps trace the empty field: Shown 0 leaves POP's 2110 under type 0, 995 is
  // then kept under type 2, type 1 has nothing kept and shows 110, and going back to type 0 finds
  // 2110 again.
  for (const TStep &s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(ports.Switch(s.PrevRow, s.Shown, s.Row, s.Type), s.Expected);
  }
  // SMTP keeps its own row.
  EXPECT_EQ(ports.Switch(-1, 0, pprSmtp, 0), 25);
  // 2525 is kept under the regular type before TLS shows 465, which is why the next switch can
  // bring it back.
  EXPECT_EQ(ports.Switch(pprSmtp, 2525, pprSmtp, 2), 465);
  EXPECT_EQ(ports.Switch(pprSmtp, 465, pprSmtp, 0), 2525);
}

TEST(NewAccountPorts, UsualPorts) {
  struct TCase {
    int Row, Type, Port;
  };
  // STARTTLS expects the regular port in each row, and the EWS row expects 80 even with TLS, since
  // rows other than the three mail protocols ignore the type.
  const TCase cases[] = {{pprImap, 0, 143}, {pprImap, 1, 143}, {pprImap, 2, 993}, {pprPop, 0, 110},
                         {pprPop, 1, 110},  {pprPop, 2, 995},  {pprSmtp, 0, 25},  {pprSmtp, 1, 25},
                         {pprSmtp, 2, 465}, {pprEws, 2, 80}};
  for (const TCase &c : cases) EXPECT_EQ(UsualPort(c.Row, c.Type), c.Port) << c.Row << "/" << c.Type;
}

TEST(NewAccountFields, AddressCompletionOffersEveryKnownDomainOnce) {
  const std::vector<std::u16string> domains = {u"gmail.com", u"web.de"};
  // Carried through all the calls below, as the wizard would keep it between keystrokes.
  std::u16string last;
  auto list = AddressCompletions(u"a@", true, last, domains);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::u16string>{u"a@gmail.com", u"a@web.de"}));
  // The same text again, a text without the "@" at its end, the caret elsewhere: no new list.
  EXPECT_FALSE(AddressCompletions(u"a@", true, last, domains));
  EXPECT_FALSE(AddressCompletions(u"a@g", true, last, domains));
  EXPECT_FALSE(AddressCompletions(u"b@", false, last, domains));
  // The refused call with the caret elsewhere did not record "b@", so the same text still gets its
  // list here.
  EXPECT_TRUE(AddressCompletions(u"b@", true, last, domains));
}

TEST(NewAccountFields, UserNameCompletion) {
  // The typed capital gives way to the spelling of the address.
  EXPECT_EQ(CompleteUserName(u"Ann@", u"ann@example.org"), u"ann@example.org");
  EXPECT_FALSE(CompleteUserName(u"bob@", u"ann@example.org"));
  EXPECT_FALSE(CompleteUserName(u"ann", u"ann@example.org"));
  // Ends in "@" but is longer than the address, so there is nothing to complete.
  EXPECT_FALSE(CompleteUserName(u"ann@example.org@", u"ann@example.org"));
}

TEST(NewAccountFields, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
  struct TCase {
    std::u16string Text;
    int Caret;
    std::u16string After;
    int CaretAfter;
  };
  const TCase cases[] = {
      {u"user@example", 12, u"user@", 5},
      {u"user@", 5, u"", 0},  // the separator, then the word before it
      {u"Ann Lee  ", 9, u"Ann ", 4},
      {u"user@example.org", 12, u"user@.org", 5},
      {u"a.b-c", 5, u"a.b-", 4},
      {u"", 0, u"", 0},
      {u"word", 0, u"word", 0},
      {u"x{y}~", 5, u"x{", 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    std::u16string text = c.Text;
    int caret = c.Caret;
    DeleteWordBeforeCaret(text, caret);
    EXPECT_EQ(text, c.After);
    EXPECT_EQ(caret, c.CaretAfter);
  }
}

TEST(NewAccountHome, FoldersThatBelongToAnAccountAreTaken) {
  // The second home has capitals and a trailing separator, so the homes need normalising as much
  // as the folder asked about.
  const std::vector<std::u16string> homes = {u"/w/Ann", u"/data/Mail/Bob/"};
  struct TCase {
    const char16_t *Folder;
    bool Taken;
  };
  // "/w/Ann2" and "/w/An" share letters with a home but no folder boundary, so they stay free, as
  // does a sibling of Bob's home. The empty folder is refused.
  const TCase cases[] = {
      {u"/w/Ann", true},          {u"/w/Ann/", true},        {u"/w/Ann\\", true},
      {u"/w/ANN", true},          {u"/data/mail/bob", true},  {u"/w/Ann/sub", true},  // inside a home
      {u"/data", true},                                                                 // holds a home
      {u"/w", true},                                                                    // the working directory
      {u"/w/", true},             {u"/w/Ann2", false},       {u"/w/An", false},
      {u"/data/Mail/Carol", false}, {u"", true},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(HomeFolderTaken(c.Folder, u"/w/", homes), c.Taken) << Utf16ToUtf8(c.Folder);
}

// Replaces the storing of the accounts list with a counter, so the tests can tell whether an
// account got as far as being stored. The hook captures the fixture and must not be called once
// the fixture is gone.
class NewAccountCreation : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    AccountsListServices().StoreAccountList = [this] { ++fListStores; };
  }
  // Incoming uses STARTTLS and outgoing TLS, so a mix-up of the two directions would show. Ports
  // stay 0, which asks for the usual ones, and HomeDir stays empty, which puts the home under the
  // working directory.
  TNewAccountAnswers Imap() {
    TNewAccountAnswers a;
    a.Address = u"ann@example.test";
    a.FullName = u"Ann Example";
    a.AccountName = u"Ann";
    a.Imap = true;
    a.IncomingHost = u"imap.example.test";
    a.ConnRece = 1;
    a.User = u"ann";
    a.Password = u"secret";
    a.SmtpHost = u"smtp.example.test";
    a.ConnSend = 2;
    return a;
  }
  int fListStores = 0;
};

TEST_F(NewAccountCreation, ImapAccountWithTheChosenSecurity) {
  TNewAccountAnswers a = Imap();
  // With STARTTLS the typed port has to land in the plain IMAP setting, which is read back below.
  a.IncomingPort = 1143;
  a.ImapRootUtf7 = "INBOX.";
  TNewAccountProblem problem = napNone;
  TUser *U = CreateNewAccount(a, problem);
  ASSERT_NE(U, nullptr) << problem;
  EXPECT_EQ(LookupUserByName(u"Ann"), U);
  EXPECT_EQ(fListStores, 1);
  // Accepts both ways of wiping: an emptied string or one of the same length filled with zeros.
  EXPECT_TRUE(a.Password.empty() || a.Password.find_first_not_of(u'\0') == std::u16string::npos);
  TAccountSettings S(*U);
  EXPECT_EQ(U->ProtocolType(), uptIMAP);
  EXPECT_EQ(S.GetReceiveHost(), u"imap.example.test");
  EXPECT_EQ(S.GetReceiveUser(), u"ann");
  EXPECT_EQ(S.GetReceivePassword(), u"secret");
  EXPECT_EQ(S.GetConnRece(), 1);
  EXPECT_TRUE(S.Get_ReceiveStartTlsRequired());
  EXPECT_EQ(S.GetPort_Imap(), 1143);
  EXPECT_EQ(S.GetConnSend(), 2);
  EXPECT_FALSE(S.Get_SendStartTlsRequired());
  // SmtpPort was left 0, so the usual TLS port is filled in.
  EXPECT_EQ(S.GetPort_Smtp_TLS(), 465);
  EXPECT_EQ(S.GetImapRootUtf7Encoded(), "INBOX.");
  EXPECT_EQ(S.GetFromAddr(), u"ann@example.test");
  EXPECT_EQ(S.GetFromName(), u"Ann Example");
  // Shows that the account's files were written, and to the default home named after the account.
  EXPECT_TRUE(FolderHoldsAccount(U8(Home("Ann"))));
}

TEST_F(NewAccountCreation, RefusedAnswersMakeNothing) {
  // The account that the name and folder cases below collide with.
  TUser *bob = AddWithDir(u"Bob");
  const std::u16string bobHome = AccountFiles(*bob).HomeDir();
  struct TCase {
    const char *Name;
    std::function<void(TNewAccountAnswers &)> Change;
    TNewAccountProblem Problem;
  };
  // Each case spoils a single answer of an otherwise good set, so the problem reported can come
  // from that answer alone. The blank full name counts as missing because it is trimmed, and its
  // default home holds no files that would excuse it.
  const TCase cases[] = {
      {"no name", [](TNewAccountAnswers &a) { a.FullName = u"  "; }, napNoName},
      {"bad account name", [](TNewAccountAnswers &a) { a.AccountName = u"a/b"; }, napInvalidName},
      {"account name taken", [](TNewAccountAnswers &a) { a.AccountName = u"BOB"; }, napNameTaken},
      {"home of an account, other case, trailing separator",
       [&](TNewAccountAnswers &a) { a.HomeDir = UpperAscii(bobHome) + u"\\"; }, napHomeTaken},
      {"inside an account's home", [&](TNewAccountAnswers &a) { a.HomeDir = bobHome + u"/Inner"; }, napHomeTaken},
      {"the working directory", [&](TNewAccountAnswers &a) { a.HomeDir = U8(fDir + "/work/"); }, napHomeTaken},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TNewAccountAnswers a = Imap();
    c.Change(a);
    TNewAccountProblem problem = napNone;
    EXPECT_EQ(CreateNewAccount(a, problem), nullptr);
    EXPECT_EQ(problem, c.Problem);
  }
  // The counter and the lookup together show that no refusal left an account behind in the stored
  // list or in memory.
  EXPECT_EQ(fListStores, 0);
  EXPECT_EQ(LookupUserByName(u"Ann"), nullptr);
}

TEST_F(NewAccountCreation, FolderWithAnAccountsFilesGivesEverythingButTheName) {
  // An account's files left in a folder no account has.
  const std::u16string folder = U8(fDir + "/left/Old");
  {
    auto old = NewUser(u"Old", uptPop);
    old->SetDirRelative(folder);
    ForceDirectoriesLogged(folder);
    TAccountSettings S(*old);
    S.SetReceiveHost(u"pop.left.test");
    S.SetFromAddr(u"old@left.test");
    S.SetFromName(u"Old Name");
    // Writes the files that make FolderHoldsAccount true, which the assertion below confirms
    // before the real test starts.
    AccountFiles(*old).StoreChanges();
  }
  ASSERT_TRUE(FolderHoldsAccount(folder));
  // These answers name an IMAP account with other hosts and names, so the POP values expected
  // below can only have come from the folder.
  TNewAccountAnswers a = Imap();
  a.AccountName = u"Revived";
  a.HomeDir = folder;
  TNewAccountProblem problem = napNone;
  TUser *U = CreateNewAccount(a, problem);
  ASSERT_NE(U, nullptr) << problem;
  TAccountSettings S(*U);
  EXPECT_EQ(U->Name(), u"Revived");
  EXPECT_EQ(S.GetReceiveHost(), u"pop.left.test");
  EXPECT_EQ(S.GetFromAddr(), u"old@left.test");
  EXPECT_EQ(S.GetFromName(), u"Old Name");
  EXPECT_EQ(U->ProtocolType(), uptPop);
  // Compared as keys, so a different spelling of the same folder does not matter.
  EXPECT_EQ(HomeFolderKey(AccountFiles(*U).HomeDir()), HomeFolderKey(folder));
}

TEST_F(NewAccountCreation, RestoreFromAHomeFolder) {
  TUser *bob = AddWithDir(u"Bob");
  const std::u16string bobHome = AccountFiles(*bob).HomeDir();
  // Restoring looks for files before it looks for an owner, so Bob's must be on disk for the
  // rhAlreadyHome case to be reached.
  AccountFiles(*bob).StoreChanges();
  const std::u16string empty = U8(fDir + "/empty");
  ForceDirectoriesLogged(empty);
  const std::u16string left = U8(fDir + "/left/Kept");
  LeaveAccountFiles(left, uptIMAP, u"imap.kept.test");
  struct TCase {
    const char *Name;
    std::u16string Folder;
    TRestoreHomeResult Result;
    const char16_t *Owner;
  };
  const TCase cases[] = {
      {"no account files", empty, rhNoAccountFiles, u""},
      {"an account's home, with a trailing separator", bobHome + u"/", rhAlreadyHome, u"Bob"},
      {"files of no account", left, rhRestored, u""},
      {"the same folder again", left, rhAlreadyHome, u"Kept"},
  };
  // The cases depend on their order: the third brings the account back, and that is why the fourth
  // finds the same folder owned by "Kept".
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::u16string owner;
    TNewAccountProblem problem = napNone;
    EXPECT_EQ(RestoreAccountFromHome(c.Folder, owner, problem), c.Result);
    EXPECT_EQ(owner, c.Owner);
  }
  // The name was never given; it is the last part of the folder's path.
  TUser *kept = LookupUserByName(u"Kept");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(TAccountSettings(*kept).GetReceiveHost(), u"imap.kept.test");
  // Of the four calls only the successful restore stores the accounts list.
  EXPECT_EQ(fListStores, 1);
}

}  // namespace
