// The model's start-up and shutdown steps over a real working directory.

#include "model/model_startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "config/account_list.h"
#include "config/editor_sections.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/command_pipe.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/accounts_list.h"
#include "model/model_test_support.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class ModelStartupTest : public ModelTest {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    fWork = Utf8ToUtf16(fDir + "/work/");
    ForceDirectoriesLogged(fWork);
    std::u16string work = fWork;
    AccountFilesServices().WorkingDir = [work] { return work; };
    fSavedHooks = WorkplaceSectionHooks();
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    InstallModelHooks();
    SetIsFirstInstance(true);
    ModelStartupServices().StoreGlobalSettings = [this] { ++fGlobalStores; };
  }
  void TearDown() override {
    FinalizeRecords();
    FreeUserGroups();
    SetIsFirstInstance(false);
    WorkplaceSectionHooks() = fSavedHooks;
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  static bool Exists(const std::u16string &P) {
    struct stat st;
    return ::lstat(Utf16ToUtf8(P).c_str(), &st) == 0;
  }
  // An account list of three entries whose second folder is missing.
  void WriteThreeAccountList() {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 3);
    const char16_t *names[] = {u"First", u"Missing", u"Third"};
    for (int n = 1; n <= 3; ++n) {
      std::u16string dir = AppendPathW(fWork, names[n - 1]);
      if (n != 2) ForceDirectoriesLogged(dir);
      store->WriteNonPathString(u"User #" + std::u16string(1, static_cast<char16_t>(u'0' + n)), names[n - 1]);
      store->WritePathString(u"Dir #" + std::u16string(1, static_cast<char16_t>(u'0' + n)), dir);
    }
    store->Flush();
  }
  std::u16string CfgOf(const std::u16string &Name) {
    return RemoveBackslash(AppendPathW(fWork, Name)) + GetAccountCfnFileName();
  }
  TTempDir fTemp{"modelstart"};
  std::string fDir;
  std::u16string fWork;
  TWorkplaceSectionHooks fSavedHooks;
  int fGlobalStores = 0;
};

TEST_F(ModelStartupTest, StartupMakesTheRootAndTheListedAccountsWithTheirFiles) {
  WriteThreeAccountList();
  CheckRootUser();
  ASSERT_NE(RootUser(), nullptr);
  TUser *root = RootUser();
  CheckRootUser();  // a second run reloads, makes no second root
  EXPECT_EQ(RootUser(), root);

  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  EXPECT_EQ(UsersList()[0]->Name(), u"First");
  EXPECT_EQ(UsersList()[1]->Name(), u"Third");
  EXPECT_EQ(RemoveBackslash(AccountFiles(*UsersList()[1]).HomeDir()), AppendPathW(fWork, u"Third"));
  EXPECT_NE(UserGroups(), nullptr);  // the groups were read (an empty list)

  StartupUsers();  // the list is loaded once
  EXPECT_EQ(UsersList().size(), 2u);

  // The next store of the list drops the missing entry.
  WriteAccountListFile();
  EXPECT_EQ(OpenAccountListStorage(true)->ReadInteger(u"Count", 0), 2);

  // The settings' character tables go with the model.
  XlatTableList().push_back(std::make_unique<TDataContainer>());
  FinalizeRecords();
  EXPECT_TRUE(UsersList().empty());
  EXPECT_EQ(RootUser(), nullptr);
  EXPECT_TRUE(XlatTableList().empty());
  FinalizeRecords();  // a second run finds nothing to free
}

TEST_F(ModelStartupTest, NothingIsStoredWithoutTheInstanceLock) {
  WriteThreeAccountList();
  CheckRootUser();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  std::remove(Utf16ToUtf8(CfgOf(u"First")).c_str());
  UsersList()[0]->SetChanges(uchSettings, true);
  UsersList()[0]->SetInt(accv::Timeout, 99);
  int unlocked = 0;
  ModelStartupServices().Unlock = [&](TUser &) { ++unlocked; };
  ModelStartupServices().MainWindowCreated = [] { return true; };
  UserGroups()->push_back(std::make_unique<TUserGroup>());

  // The hook follows the command pipe's lock; a table nobody filled refuses.
  EXPECT_FALSE(TModelStartupServices().HoldsInstanceLock());
  SetIsFirstInstance(false);
  StoreBeforeFinalize();
  EXPECT_FALSE(Exists(CfgOf(u"First")));
  EXPECT_FALSE(Exists(GroupsFileName()));
  EXPECT_EQ(unlocked, 0);
  EXPECT_EQ(fGlobalStores, 0);

  SetIsFirstInstance(true);
  StoreBeforeFinalize();
  EXPECT_TRUE(Exists(CfgOf(u"First")));
  EXPECT_TRUE(Exists(GroupsFileName()));
  EXPECT_EQ(unlocked, 2);
  EXPECT_EQ(fGlobalStores, 1);
}

TEST_F(ModelStartupTest, LockedAccountIsNotStoredButReleasedAndNoMainWindowStoresOnlyAccounts) {
  WriteThreeAccountList();
  CheckRootUser();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  TUser *locked = UsersList()[1];
  AccountFilesServices().IsLocked = [locked](TUser &U) { return &U == locked; };
  for (const char16_t *n : {u"First", u"Third"}) std::remove(Utf16ToUtf8(CfgOf(n)).c_str());
  for (TUser *U : UsersList()) {
    U->SetChanges(uchSettings, true);
    U->SetInt(accv::Timeout, 99);
  }
  std::vector<TUser *> released;
  ModelStartupServices().Unlock = [&](TUser &U) { released.push_back(&U); };
  ModelStartupServices().MainWindowCreated = [] { return false; };
  UserGroups()->push_back(std::make_unique<TUserGroup>());

  StoreBeforeFinalize();
  EXPECT_TRUE(Exists(CfgOf(u"First")));
  EXPECT_FALSE(Exists(CfgOf(u"Third")));
  EXPECT_EQ(released.size(), 2u);
  EXPECT_FALSE(Exists(GroupsFileName()));  // no main window: no groups, no workplace settings
  EXPECT_EQ(fGlobalStores, 0);
}

TEST_F(ModelStartupTest, DuplicateFilterIdsAcrossAccountsAreRenumbered) {
  WriteThreeAccountList();
  std::map<TUser *, std::vector<std::u16string>> filters;
  int changed = 0;
  auto &s = ModelStartupServices();
  s.LoadFilters = [&](TUser &U) {
    if (!filters.count(&U)) filters[&U] = {u"same", U.Name()};
  };
  s.FilterIds = [&](TUser &U) { return filters[&U]; };
  s.RenewFilterId = [&](TUser &U, std::size_t i) { return filters[&U][i] = u"fresh-" + U.Name(); };
  s.StoreFilterChanges = [&](TUser &) { ++changed; };
  CheckRootUser();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  EXPECT_EQ(filters[RootUser()][0], u"same");
  EXPECT_EQ(filters[UsersList()[0]][0], u"fresh-First");
  EXPECT_EQ(filters[UsersList()[1]][0], u"fresh-Third");
  EXPECT_EQ(changed, 2);
}

}  // namespace

namespace {

TEST_F(ModelStartupTest, AttachDirIsMatchedOnlyDirectly) {
  WriteThreeAccountList();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  std::u16string attach = RemoveBackslash(AccountFiles(*UsersList()[1]).AttachDir());
  EXPECT_TRUE(IsAccountAttachDir(attach + u"/file.txt"));
  EXPECT_TRUE(IsAccountAttachDir(UpperCaseW(attach) + u"/file.txt"));
  EXPECT_FALSE(IsAccountAttachDir(attach + u"/sub/file.txt"));
  EXPECT_FALSE(IsAccountAttachDir(AppendPathW(fWork, u"file.txt")));
}

TEST(ExternalProc, FinishedOnlyAfterTheProcessEndsAndTheFileGoesWithIt) {
  char tmpl[] = "/tmp/pellam-extproc-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    close(pipefd[1]);
    (void)!read(pipefd[0], &c, 1);  // waits until the parent closes its end
    _exit(0);
  }
  close(pipefd[0]);
  {
    TExternalProc proc(child, 0, Utf8ToUtf16(tmpl));
    EXPECT_FALSE(proc.Finished());
    close(pipefd[1]);
    bool done = false;
    for (int i = 0; i < 10000 && !done; ++i) {
      done = proc.Finished();
      if (!done) usleep(1000);
    }
    EXPECT_TRUE(done);
  }
  struct stat st;
  EXPECT_NE(::stat(tmpl, &st), 0);  // deleted with the object

  // An empty file name deletes nothing.
  { TExternalProc none(0, 0, u""); EXPECT_FALSE(none.Finished()); }
}

}  // namespace

namespace {

class DefaultMailAccountTest : public ModelTest {};

// Where a command takes "the default mail account": the default account when
// it takes mail, else the first in the list that does; feeds, news and social
// network accounts never.
TEST_F(DefaultMailAccountTest, IsTheDefaultAccountWhenItTakesMailElseTheFirstThatDoes) {
  auto feeds = NewUser(u"Feeds", uptRSS), news = NewUser(u"News", uptNNTP), pop = NewUser(u"Pop", uptPop),
       imap = NewUser(u"Imap", uptIMAP), social = NewUser(u"Social", uptSocialNetwork);
  struct TCase {
    const char *Name;
    std::vector<TUser *> List;
    TUser *Default;
    TUser *Expected;
  } cases[] = {
      {"the default takes mail", {feeds.get(), pop.get(), imap.get()}, imap.get(), imap.get()},
      {"the default is the feeds", {feeds.get(), news.get(), pop.get(), imap.get()}, feeds.get(), pop.get()},
      {"no default", {social.get(), imap.get(), pop.get()}, nullptr, imap.get()},
      {"no mail account", {feeds.get(), news.get(), social.get()}, feeds.get(), nullptr},
      {"no account", {}, nullptr, nullptr},
  };
  const std::vector<TUser *> savedList = UsersList();
  TUser *const savedDefault = DefaultUser();
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    UsersList() = c.List;
    DefaultUser() = c.Default;
    EXPECT_EQ(DefaultMailAccount(), c.Expected);
  }
  UsersList() = savedList;
  DefaultUser() = savedDefault;
  EXPECT_FALSE(IsMailAccount(nullptr));
}

}  // namespace
