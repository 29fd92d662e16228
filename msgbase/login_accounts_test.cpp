// The start-up login over real accounts: a slave account whose lock file a
// second process holds cannot be logged on to; once it lets go, it can.

#include "msgbase/login_accounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/messages.h"
#include "foundation/params.h"
#include "foundation/startup_login.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"

namespace {

// Runs the tests with the real account hooks, a login dialog that counts its calls and cancels,
// and message boxes kept as texts. Login state and hooks are process-wide, so TearDown puts them
// back.
class LoginAccounts : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ResetLoginForTest();
    Saved = LoginServices();
    InstallLoginAccounts();
    LoginServices().ShowDialog = [this](std::u16string &, std::u16string &) {
      ++Dialogs;
      return false;
    };
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    LoginServices() = Saved;
    SetCommandLineParams({});
    ResetLoginForTest();
    AccountFixture::TearDown();
  }
  // Answers a box with 1 at once, so no test waits for a user.
  struct TBoxes : TMessageBoxPresenter {
    int Show(const TMessageBoxRequest &R) override {
      Texts.push_back(R.Text);
      return 1;
    }
    std::vector<std::u16string> Texts;
  };
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
  TLoginServices Saved;
  int Dialogs = 0;
};

TEST_F(LoginAccounts, ALockHeldByAnotherProcessIsNamedAndTheDialogComesBack) {
  TUser *boss = Add(u"Boss");
  TUser *other = Add(u"Other");
  TAccountSettings(*boss).Set_Slave(true);
  TAccountSettings(*boss).SetGuiPassword(u"pw");
  const std::string home = Utf16ToUtf8(AccountFiles(*boss).HomeDir());
  ASSERT_TRUE(ForceDirectoriesLogged(Utf8ToUtf16(home)));
  const std::string lockFile = home + "/ACCOUNT.LCK";

  // The pipes order the two processes: the child reports on ready once it holds the lock, then
  // keeps it until a byte comes on release.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened after the fork because flock belongs to the open file description: a descriptor
    // inherited from the parent would share the lock instead of competing for it.
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    const char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    // _exit ends the child without running the exit handlers it inherited from the test program.
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  SetCommandLineParams({u"pellam", u"/LOGIN U=boss;P=pw"});
  EXPECT_FALSE(StartupLogin());  // the command line fails on the lock, the dialog is cancelled
  EXPECT_EQ(Dialogs, 1);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  // Only the text before the first % is compared, since values can be filled in from there on; the
  // file name is looked for separately.
  const std::u16string head = GetLngString(275).substr(0, GetLngString(275).find(u'%'));
  EXPECT_NE(Boxes->Texts[0].find(head), std::u16string::npos);
  EXPECT_NE(Boxes->Texts[0].find(Utf8ToUtf16(lockFile)), std::u16string::npos);

  (void)!write(release[1], "x", 1);
  int status = 0;
  // Waiting for the child's end makes sure that its descriptor, and the lock with it, is gone
  // before the next login.
  waitpid(child, &status, 0);
  // Clears the failed attempt; the command line is still set, and its "boss" finds the account
  // "Boss".
  ResetLoginForTest();
  EXPECT_TRUE(StartupLogin());
  EXPECT_EQ(LoginAccount(), LoginAccountOf(boss));
  EXPECT_FALSE(boss->IsLocked());
  EXPECT_TRUE(other->IsLocked());  // hidden for this session
  EXPECT_TRUE(boss->OKPassword());
  EXPECT_TRUE(LoggedOnWithSlaveAccount());
  EXPECT_EQ(LoginUser(), boss);
  // The slave account's own address book profile, in its home folder.
  EXPECT_EQ(ModelServices().LoginAccountAdrProfile(),
            AppendPathW(AccountFiles(*boss).HomeDir(), IsStoreEncrypted() ? u"ACCOUNT.EDR" : u"ACCOUNT.ADR"));
  boss->Unlock();
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// With no command line and no password set on the account, the login succeeds without choosing an
// account, so the profile name is empty.
TEST_F(LoginAccounts, WithoutALoginTheProgramsProfileIsUsed) {
  Add(u"Free");
  EXPECT_TRUE(StartupLogin());
  EXPECT_EQ(LoginUser(), nullptr);
  EXPECT_EQ(ModelServices().LoginAccountAdrProfile(), u"");
}

}  // namespace
