// The account commands over real accounts in a temporary working directory;
// the dialogs are recording fakes, the boxes a recording presenter.

#include "mainwindow/account_commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "mainwindow/folder_commands.h"
#include "mainwindow/mail_commands.h"
#include "net/smtp/smtp_task.h"
#include "model/model_startup.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;

class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return (R.Style & 0xF) == MB_OKCANCEL ? IDOK : IDYES;
  }
  std::vector<std::u16string> Texts;
};

class AccountCommandsTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMessageBoxPresenter(Boxes);
    TAccountCommandUi &ui = AccountCommandUi();
    ui = TAccountCommandUi();
    ui.CurrentAccount = [this] { return Current; };
    ui.DeleteAccountDialog = [this](TUser *, const std::u16string &Q) {
      Questions.push_back(Q);
      return Choice;
    };
    ui.TickerForgetAccount = [this](TUser *) { ++TickerCleared; };
    ui.PasswordDialog = [this](TUser *, const std::u16string &, std::u16string &New) {
      New = NewPassword;
      return true;
    };
  }
  void TearDown() override {
    AccountCommandUi() = TAccountCommandUi();
    SetMessageBoxPresenter(nullptr);
    for (TUser *U : DeletedAccounts()) UsersList().push_back(U);  // the fixture frees them
    DeletedAccounts().clear();
    AccountFixture::TearDown();
  }
  TUser *Account(const std::u16string &Name, bool Admin = true) {
    TUser *U = AddWithDir(Name);
    U->CreateFolders();
    TAccountSettings(*U).Set_Slave(!Admin);
    return U;
  }
  std::string HomeOf(TUser *U) { return Utf16ToUtf8(AccountFiles(*U).HomeDir()); }

  std::shared_ptr<TRecordingBoxes> Boxes = std::make_shared<TRecordingBoxes>();
  TUser *Current = nullptr;
  TAccountDeleteChoice Choice = adcNo;
  std::vector<std::u16string> Questions;
  std::u16string NewPassword;
  int TickerCleared = 0;
};

TEST_F(AccountCommandsTest, DeletingIsRefusedForTheLastTheOnlyAdministrativeABusyAndTheLoggedInAccount) {
  TUser *A = Account(u"A");
  Current = A;
  EXPECT_FALSE(DeleteCurrentAccount());
  EXPECT_EQ(Boxes->Texts.back(), GetLngString(3111));

  TUser *B = Account(u"B", false);
  EXPECT_FALSE(DeleteCurrentAccount());
  EXPECT_EQ(Boxes->Texts.back(), GetLngString(902));

  B->SetIsLocked(true);
  Current = B;
  EXPECT_FALSE(DeleteCurrentAccount());
  EXPECT_EQ(Boxes->Texts.back(), FormatW(GetLngString(498), {std::u16string(u"B")}));
  B->SetIsLocked(false);
  // A Connection Centre task of the account that has not finished makes it
  // busy; another account's task, a finished one and the account's own
  // online task do not.
  {
    TSMTPConnectionCentreTask sending(B, {2}, {3}, {0}, nullptr), other(A, {2}, {3}, {0}, nullptr),
        online(B, {2}, {3}, {0}, nullptr);
    std::vector<TMailConnectionCentreTask *> queued{&sending};
    MailCommandHooks().QueuedTasks = [&queued] { return queued; };
    const std::size_t boxes = Boxes->Texts.size();
    EXPECT_FALSE(DeleteCurrentAccount());
    EXPECT_EQ(Boxes->Texts.back(), FormatW(GetLngString(498), {std::u16string(u"B")}));
    EXPECT_TRUE(Questions.empty());
    sending.fState = mtsFinished;
    queued = {&sending, &other};
    EXPECT_TRUE(AccountHasRunningTask(A));
    EXPECT_FALSE(AccountHasRunningTask(B));
    B->OnlineTask.reset(&online);
    queued = {&online};
    EXPECT_FALSE(AccountHasRunningTask(B));
    (void)B->OnlineTask.release();
    EXPECT_EQ(Boxes->Texts.size(), boxes + 1);
    MailCommandHooks().QueuedTasks = nullptr;
  }

  AccountCommandUi().DefaultAccount = [B] { return B; };
  EXPECT_FALSE(DeleteCurrentAccount());
  EXPECT_EQ(Boxes->Texts.back(), GetLngString(1281));
  EXPECT_TRUE(Questions.empty());

  // The dialog's No leaves the account.
  AccountCommandUi().DefaultAccount = [] { return static_cast<TUser *>(nullptr); };
  EXPECT_FALSE(DeleteCurrentAccount());
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], u"Do you really want to delete account B?");
  EXPECT_EQ(UsersList().size(), 2u);
}

TEST_F(AccountCommandsTest, KeepingTheFilesLeavesTheHomeAndDeletingThemNeverFollowsALinkOut) {
  Account(u"A");
  TUser *B = Account(u"B");
  TUser *C = Account(u"C");
  const std::string homeB = HomeOf(B), homeC = HomeOf(C);
  std::ofstream(homeB + "/note.txt") << "kept";
  Current = B;
  Choice = adcKeepFiles;
  EXPECT_TRUE(DeleteCurrentAccount());
  EXPECT_EQ(std::count(UsersList().begin(), UsersList().end(), B), 0);
  EXPECT_TRUE(fs::exists(homeB + "/note.txt"));

  // A link planted in the home points at a folder outside with a file.
  const fs::path outside = fs::path(fDir) / "outside";
  fs::create_directories(outside / "deep");
  std::ofstream(outside / "deep" / "precious.txt") << "stay";
  fs::create_directory_symlink(outside, fs::path(homeC) / "link");
  fs::create_directories(fs::path(homeC) / "sub");
  std::ofstream(fs::path(homeC) / "sub" / "x.txt") << "x";
  Current = C;
  Choice = adcDeleteFiles;
  EXPECT_TRUE(DeleteCurrentAccount());
  EXPECT_FALSE(fs::exists(homeC));
  EXPECT_TRUE(fs::exists(outside / "deep" / "precious.txt"));
  // A link given as the tree itself is refused.
  fs::create_directory_symlink(outside, fs::path(fDir) / "alias");
  EXPECT_FALSE(RemoveTreeNoFollow(Utf8ToUtf16((fs::path(fDir) / "alias").string())));
  EXPECT_TRUE(fs::exists(outside / "deep" / "precious.txt"));
}

TEST_F(AccountCommandsTest, SettingTheSamePasswordAgainKeepsTheTicker) {
  TUser *A = Account(u"A");
  Current = A;
  NewPassword = u"secret";
  EXPECT_TRUE(SetAccountPassword());
  EXPECT_EQ(TAccountSettings(*A).GetGuiPassword(), u"secret");
  EXPECT_EQ(TickerCleared, 1);
  EXPECT_TRUE(SetAccountPassword());
  EXPECT_EQ(TickerCleared, 1);
}

TEST_F(AccountCommandsTest, SettingThePasswordGivesTheAccountsLockBackWhetherConfirmedOrCancelled) {
  TUser *A = Account(u"A");
  Current = A;
  const std::string lock = HomeOf(A) + "/ACCOUNT.LCK";
  const auto held = [&] {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return taken;
  };
  bool heldInDialog = false;
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    AccountCommandUi().PasswordDialog = [&](TUser *, const std::u16string &, std::u16string &New) {
      heldInDialog = held();
      New = u"secret";
      return confirm;
    };
    EXPECT_EQ(SetAccountPassword(), confirm);
    EXPECT_TRUE(heldInDialog);
    EXPECT_FALSE(held());
  }
}

TEST_F(AccountCommandsTest, AnAccountLockedElsewhereIsNotChangedAndTheBoxNamesItsLockFile) {
  TUser *A = Account(u"A");
  const std::string lock = HomeOf(A) + "/ACCOUNT.LCK";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // another holder of the lock
  Current = A;
  NewPassword = u"secret";
  EXPECT_FALSE(SetAccountPassword());
  ASSERT_FALSE(Boxes->Texts.empty());
  const std::u16string box = Boxes->Texts.back();
  EXPECT_EQ(box.rfind(GetLngString(274) + u"\n\n", 0), 0u);
  EXPECT_NE(box.find(LowerCaseW(AccountFiles(*A).HomeDir() + u"/account.lck") + u"\n"), std::u16string::npos);
  EXPECT_TRUE(TAccountSettings(*A).GetGuiPassword().empty());
  ::close(fd);
  EXPECT_TRUE(LockCurrentAccount(A, true));
}

TEST_F(AccountCommandsTest, LostFoldersAreAddedButNeverAnotherAccountsHomeTheAttachmentsOrALink) {
  TUser *A = Account(u"A");
  Account(u"B");
  const fs::path home = HomeOf(A);
  fs::create_directories(home / "Projects" / "Old");
  fs::create_directories(home / "ATTACH");
  fs::create_directories(home / "Other");
  std::ofstream(home / "Other" / "ACCOUNT.CFG") << "";
  fs::create_directories(home / "Dumped");
  std::ofstream(home / "Dumped" / "msgs.dump") << "";
  const fs::path outside = fs::path(fDir) / "outside";
  fs::create_directories(outside / "Inner");
  fs::create_directory_symlink(outside, home / "Linked");
  Current = A;
  EXPECT_EQ(FindLostFolders(), 2);
  EXPECT_EQ(Boxes->Texts.back(), u"2 lost folder(s) found.");
  TMailFolder *projects = A->Folders->FindSubfolder(std::u16string_view(u"Projects"));
  ASSERT_NE(projects, nullptr);
  EXPECT_NE(projects->FindSubfolder(std::u16string_view(u"Old")), nullptr);
  for (const char16_t *n : {u"ATTACH", u"Other", u"Dumped", u"Linked"})
    EXPECT_EQ(A->Folders->FindSubfolder(std::u16string_view(n)), nullptr);
}

TEST_F(AccountCommandsTest, TheInboxAnalyserStoresTheLeftOutAccountsAndShowsWhatItFound) {
  Account(u"A");
  Account(u"B");
  TAccountCommandUi &ui = AccountCommandUi();
  std::vector<std::u16string> stored;
  std::vector<std::u16string> analysed;
  std::vector<TAnalysedAddress> shown;
  std::vector<TAnalysedAddress> result;
  ui.SelectAccounts = [](std::vector<std::u16string> &Unselected) {
    Unselected = {u"b"};
    return true;
  };
  ui.StoreUnselected = [&](const std::vector<std::u16string> &L) { stored = L; };
  ui.AnalyseAccounts = [&](const std::vector<TUser *> &Accounts, std::vector<TAnalysedAddress> &Found) {
    for (TUser *U : Accounts) analysed.push_back(U->Name());
    Found = result;
    return true;
  };
  ui.ShowAnalyser = [&](const std::vector<TAnalysedAddress> &L) { shown = L; };
  InterfaceServices().GetNamedUIString = [](const std::u16string &N) { return u"text of " + N; };
  RunInboxAnalyser();
  EXPECT_EQ(stored, (std::vector<std::u16string>{u"b"}));
  EXPECT_EQ(analysed, (std::vector<std::u16string>{u"A"}));
  EXPECT_EQ(Boxes->Texts.back(), u"text of InboxAnaNone");
  EXPECT_TRUE(shown.empty());
  result = {{u"x@example.org", 3, 1}};
  RunInboxAnalyser();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Address, u"x@example.org");
  InterfaceServices() = TInterfaceServices();
}

TEST_F(AccountCommandsTest, AScheduledAnalysisRunsOverTheAccountsLastGivenWithoutAsking) {
  Account(u"A");
  Account(u"B");
  Account(u"C");
  TAccountCommandUi &ui = AccountCommandUi();
  bool asked = false, stored = false;
  std::vector<std::u16string> analysed;
  std::vector<TAnalysedAddress> shown;
  ui.SelectAccounts = [&](std::vector<std::u16string> &) { return asked = true; };
  ui.StoreUnselected = [&](const std::vector<std::u16string> &) { stored = true; };
  ui.LoadUnselected = [] { return std::vector<std::u16string>{u"b"}; };
  ui.AnalyseAccounts = [&](const std::vector<TUser *> &Accounts, std::vector<TAnalysedAddress> &Found) {
    for (TUser *U : Accounts) analysed.push_back(U->Name());
    Found = {{u"x@example.org", 3, 1}};
    return true;
  };
  ui.ShowAnalyser = [&](const std::vector<TAnalysedAddress> &L) { shown = L; };
  RunScheduledInboxAnalyser();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(stored);
  EXPECT_EQ(analysed, (std::vector<std::u16string>{u"A", u"C"}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Address, u"x@example.org");
}

}  // namespace
