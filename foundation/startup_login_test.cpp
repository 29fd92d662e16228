// The start-up login over small accounts that record what the login did to
// them; the dialog is a script of answers and the message boxes are recorded.

#include "foundation/startup_login.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>

#include "foundation/message_boxes.h"
#include "tests/support/login_accounts.h"
#include "tests/support/recording_boxes.h"
#include "foundation/messages.h"
#include "foundation/params.h"
#include "platform/utf.h"

namespace {

// One scripted dialog result. The texts are handed back even when Ok is false, as with a cancelled
// dialog.
struct TAnswer {
  std::u16string User, Password;
  bool Ok = true;
};

class StartupLoginTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The session lives as long as the process, so a login from an earlier test would otherwise
    // make StartupLogin return at once.
    ResetLoginForTest();
    // Must come before the hooks are replaced, as TearDown puts this copy back.
    Saved = LoginServices();
    SetMessageBoxPresenter(Boxes);
    // The list is built on each call, so accounts added after SetUp are seen. The hooks capture
    // the fixture and must not outlive it.
    LoginServices().Accounts = [this] {
      std::vector<ILoginAccount *> v;
      for (auto &a : Accounts) v.push_back(a.get());
      return v;
    };
    LoginServices().Groups = [this] { return Groups; };
    LoginServices().InitRoot = [this] { RootRebuilt++; };
    LoginServices().ShowDialog = [this](std::u16string &U, std::u16string &P) {
      // Records the name the dialog opens with, before the answer overwrites it.
      DialogShown.push_back(U);
      // Running out of answers acts as a cancel, which ends the retry loop in StartupLogin.
      if (Answers.empty()) return false;
      TAnswer a = Answers.front();
      Answers.pop_front();
      U = a.User;
      P = a.Password;
      return a.Ok;
    };
    LoginServices().EnableUICustomisation = [this](bool E) { Customisation = E; };
    // Only the program name, which CommandLineLogin skips, so tests start without a command-line
    // login.
    SetCommandLineParams({u"pellam"});
  }
  void TearDown() override {
    LoginServices() = Saved;
    SetMessageBoxPresenter(nullptr);
    SetCommandLineParams({});
    ResetLoginForTest();
  }
  // The fixture keeps ownership. The returned pointer stays valid when the vector grows, because
  // only the unique_ptr moves.
  TFakeAccount *Add(const std::u16string &Name, const std::u16string &Password, bool Slave) {
    Accounts.push_back(std::make_unique<TFakeAccount>(Name, Password, Slave));
    return Accounts.back().get();
  }

  TLoginServices Saved;
  std::shared_ptr<TRecordingBoxes> Boxes = std::make_shared<TRecordingBoxes>();
  std::vector<std::unique_ptr<TFakeAccount>> Accounts;
  std::vector<TLoginGroup> Groups;
  std::deque<TAnswer> Answers;
  std::vector<std::u16string> DialogShown;
  int RootRebuilt = 0;
  // Empty until the hook is called, so "not called" differs from "called with false".
  std::optional<bool> Customisation;
};

TEST_F(StartupLoginTest, WithoutSlaveAccountsNoDialogIsShown) {
  Add(u"Plain", u"pw", false);
  EXPECT_TRUE(StartupLogin());
  EXPECT_TRUE(DialogShown.empty());
  EXPECT_EQ(LoginAccount(), nullptr);
}

TEST_F(StartupLoginTest, CommandLineLoginTakesTheSlaveAccountWithoutTheDialog) {
  TFakeAccount *other = Add(u"Other", u"x", false);
  TFakeAccount *bob = Add(u"Bob", u"Secret", true);
  // These two options map to elements 72 and 101 in the rights table.
  bob->Options = {33017, 33248};
  // "/CHECK" is no logon switch and is passed over; the lower-case switch and user name show that
  // case does not matter for either.
  SetCommandLineParams({u"pellam", u"/CHECK", u"/login U=bob;P=Secret"});
  EXPECT_TRUE(StartupLogin());
  EXPECT_TRUE(DialogShown.empty());
  EXPECT_EQ(LoginAccount(), bob);
  EXPECT_EQ(bob->Locks, 1);
  EXPECT_EQ(bob->OpenedWith, u"Secret");
  EXPECT_TRUE(bob->Expanded);
  EXPECT_EQ(bob->Hidden, false);
  EXPECT_EQ(other->Hidden, true);
  EXPECT_EQ(RootRebuilt, 1);
  EXPECT_TRUE(LoginRemovedNonAdminUsers());
  EXPECT_TRUE(LoggedOnWithSlaveAccount());
  // Slave with the shortcut right: no customisation; 33248 is kept as element 101.
  EXPECT_EQ(Customisation, false);
  EXPECT_TRUE(SessionRights().test(101));
  EXPECT_TRUE(SessionRights().test(72));
}

TEST_F(StartupLoginTest, WrongAnswersBringTheDialogBackUntilOneFits) {
  Add(u"Bob", u"Secret", true);
  // The first answer fails on the password's case, the second names neither an account nor a
  // group, and the third fits although the name is in capitals.
  Answers = {{u"bob", u"secret"}, {u"nobody", u"x"}, {u"BOB", u"Secret"}};
  EXPECT_TRUE(StartupLogin());
  EXPECT_EQ(DialogShown.size(), 3u);
  ASSERT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(Boxes->Texts[0], GetLngString(272));  // the password must match exactly
  EXPECT_NE(Boxes->Texts[1].find(u"\"nobody\""), std::u16string::npos);  // 273 names the user as typed
}

TEST_F(StartupLoginTest, CancelEndsTheStart) {
  Add(u"Bob", u"Secret", true);
  // The wrong password brings a second round, where the cancel ends the loop before any further
  // check. Its empty texts are never tried.
  Answers = {{u"bob", u"wrong"}, {u"", u"", false}};
  EXPECT_FALSE(StartupLogin());
  EXPECT_EQ(LoginAccount(), nullptr);
}

TEST_F(StartupLoginTest, ALockedAccountNamesItsLockFileAndTheDialogComesBack) {
  TFakeAccount *bob = Add(u"Bob", u"Secret", true);
  // Name and password fit, so the attempt gets as far as the lock and fails there.
  bob->LockFails = true;
  SetCommandLineParams({u"pellam", u"/LOGIN U=Bob;P=Secret"});
  // The fitting texts do not help here, since the answer itself is a cancel.
  Answers = {{u"Bob", u"Secret", false}};
  EXPECT_FALSE(StartupLogin());
  EXPECT_EQ(DialogShown.size(), 1u);  // after the failed command-line attempt
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_NE(Boxes->Texts[0].find(u"ACCOUNT.LCK"), std::u16string::npos);
}

TEST_F(StartupLoginTest, AGroupLoginOpensOnlyItsAccounts) {
  TFakeAccount *a = Add(u"A", u"grouppw", true);
  TFakeAccount *b = Add(u"B", u"own", true);
  // Shares the group's password but is not a member, so it must be hidden and its lock never
  // tried.
  TFakeAccount *c = Add(u"C", u"grouppw", true);
  a->Options = {33003};
  b->Options = {33019};
  Groups = {{u"Team", u"grouppw", {a, b}}};
  Answers = {{u"team", u"grouppw"}};
  EXPECT_TRUE(StartupLogin());
  // The first member in account list order becomes the session's account.
  EXPECT_EQ(LoginAccount(), a);
  ASSERT_NE(LoginGroup(), nullptr);
  EXPECT_EQ(LoginGroup()->Name, u"Team");
  EXPECT_EQ(a->OpenedWith, u"grouppw");
  EXPECT_EQ(b->OpenedWith, u"<closed>");  // its own password differs: closed but visible
  EXPECT_FALSE(b->Hidden.value_or(false));
  EXPECT_EQ(c->Hidden, true);
  EXPECT_EQ(c->Locks, 0);
  // Element 32 comes from the first account and 34 from the second, so both being set shows that
  // the rights are joined.
  EXPECT_TRUE(SessionRights().test(32));
  EXPECT_TRUE(SessionRights().test(34));
}

TEST(SplitQuotedList, QuotesProtectSemicolonsAndDoubledQuotesStandForOne) {
  struct TCase {
    std::u16string Text;
    std::vector<std::u16string> Items;
  };
  // The rows cover trimming with empty items dropped, a protected semicolon, doubled quotes, and
  // blanks alone, which give no item at all.
  const TCase cases[] = {
      {u"U=a; P=b ;;", {u"U=a", u"P=b"}},
      {u"USER=\"a;b\";P=x", {u"USER=a;b", u"P=x"}},
      {u"T=\"say \"\"hi\"\"\"", {u"T=say \"hi\""}},
      {u"  ", {}},
  };
  for (const TCase &c : cases) EXPECT_EQ(SplitQuotedList(c.Text), c.Items);
}

TEST(CommandLineLogin, ReadsTheFirstUserAndOnlyOnce) {
  struct TCase {
    std::vector<std::u16string> Params;
    bool Found;
    std::u16string User, Password;
  };
  // In the second row "/MAIL" sets m, "/FOCUS" is passed over because a user is known, and
  // "/LOGIN" replaces m with l and its password. In the third, "lost" goes unused because its
  // switch names no user.
  const TCase cases[] = {
      {{u"p", u"/LOGIN USER=\"a;b\";PWD=z"}, true, u"a;b", u"z"},
      {{u"p", u"/MAIL U=m;TO=x", u"/FOCUS U=f", u"/LOGIN U=l;P=q"}, true, u"l", u"q"},
      {{u"p", u"/MAIL TO=x;P=lost", u"/LOGIN u=k"}, true, u"k", u""},
      {{u"p", u"/CHECK U=c"}, false, u"", u""},
  };
  for (const TCase &c : cases) {
    // Needed in each round, since the command line is read once per session object.
    ResetLoginForTest();
    SetCommandLineParams(c.Params);
    std::u16string user, password;
    // The streamed number is the length of the last parameter, which helps to tell the rows apart
    // on failure.
    EXPECT_EQ(CommandLineLogin(user, password), c.Found) << c.Params.back().size();
    EXPECT_EQ(user, c.User);
    EXPECT_EQ(password, c.Password);
    EXPECT_FALSE(CommandLineLogin(user, password));  // once per process
  }
  SetCommandLineParams({});
  ResetLoginForTest();
}

// The password of the logon switches is overwritten in the process's own
// arguments, quoted or not, whatever the key's case; everything else stays.
TEST(CommandLineLogin, PasswordsAreHiddenInTheProcessArguments) {
  // In the second row the quoted value is five characters with its quotes, hence five stars. PFD=0
  // stays because it holds a descriptor number, and P= in the last row stays because it is part of
  // the user name.
  struct TCase {
    std::string Arg, Shown;
  } cases[] = {
      {"/LOGIN U=ann;P=secret", "/LOGIN U=ann;P=******"},
      {"/login user=ann;pwd=\"a;b\";x=1", "/login user=ann;pwd=*****;x=1"},
      {"/MAIL TO=x;PASSWORD=pw", "/MAIL TO=x;PASSWORD=**"},
      {"/FOCUS:U=f; P=q", "/FOCUS:U=f; P=*"},
      {"/LOGIN U=ann;PFD=0", "/LOGIN U=ann;PFD=0"},
      {"/CHECK P=kept", "/CHECK P=kept"},
      {"/LOGIN U=P=ann", "/LOGIN U=P=ann"},
  };
  for (const TCase &c : cases) {
    // The function writes into the argument and finds its end by the terminator, so it gets a
    // writable copy with a zero added.
    std::vector<char> buf(c.Arg.begin(), c.Arg.end());
    buf.push_back('\0');
    char program[] = "pellam";
    char *argv[] = {program, buf.data(), nullptr};
    HideCommandLinePasswords(2, argv);
    EXPECT_EQ(std::string(argv[1]), c.Shown) << c.Arg;
  }
}

// PFD=N reads the password's first line from descriptor N, so that it never
// stands in the arguments.
TEST(CommandLineLogin, APasswordComesFromADescriptor) {
  // The rows check that reading stops at the first line, that a carriage return is dropped, that
  // no input gives an empty password with the user still found, and that the bytes are read as
  // UTF-8.
  struct TCase {
    std::string Written;
    std::u16string Password;
  } cases[] = {{"s3cret\nnext line\n", u"s3cret"}, {"crlf\r\n", u"crlf"}, {"", u""}, {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"}};
  for (const TCase &c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // These short texts fit into the pipe's buffer, so writing does not wait for a reader. Closing
    // the write end then lets the empty row meet the end of input instead of blocking.
    ASSERT_EQ(::write(fds[1], c.Written.data(), c.Written.size()), static_cast<ssize_t>(c.Written.size()));
    ::close(fds[1]);
    ResetLoginForTest();
    SetCommandLineParams({u"p", u"/LOGIN U=ann;PFD=" + Utf8ToUtf16(std::to_string(fds[0]))});
    std::u16string user, password;
    EXPECT_TRUE(CommandLineLogin(user, password));
    EXPECT_EQ(user, u"ann");
    EXPECT_EQ(password, c.Password) << c.Written;
    // The descriptor was read and closed.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  }
  ResetLoginForTest();
  SetCommandLineParams({u"p", u"/LOGIN U=ann;PFD=x1"});
  // "x1" is not a number, so nothing is read, yet the user is found and the old password is
  // replaced by an empty one.
  std::u16string user, password = u"old";
  EXPECT_TRUE(CommandLineLogin(user, password));
  EXPECT_EQ(password, u"");
  SetCommandLineParams({});
  ResetLoginForTest();
}

TEST(SecretsEqual, ComparesWholeTexts) {
  EXPECT_TRUE(SecretsEqual(u"abc", u"abc"));
  EXPECT_FALSE(SecretsEqual(u"abc", u"abd"));
  // Equal up to the shorter length, so only the missing fourth character and the lengths tell
  // these apart.
  EXPECT_FALSE(SecretsEqual(u"abc", u"abcd"));
  EXPECT_FALSE(SecretsEqual(u"", u"a"));
  EXPECT_TRUE(SecretsEqual(u"", u""));
}

}  // namespace
