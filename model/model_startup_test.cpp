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
#include "foundation/streams.h"
#include "foundation/report_except.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/accounts_list.h"
#include "model/attachments.h"
#include "model/message_maker.h"
#include "model/model_test_support.h"
#include "foundation/text_utils.h"
#include "msgformat/header_encoding.h"
#include "msgformat/mail_services.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the steps on real files below a temporary folder. ModelTest gives back most of the hook
// tables; the three saved here are ones it does not cover, so SetUp must copy them before it
// changes anything and TearDown must put them back.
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
    // The hooks capture a copy of the path and not the fixture, so calling one never reaches into
    // a test object that is gone.
    AccountFilesServices().WorkingDir = [work] { return work; };
    fSavedHooks = WorkplaceSectionHooks();
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    fSavedAttach = AttachServices();
    fSavedMaker = MessageMakerServices();
    InstallModelHooks();
    SetIsFirstInstance(true);
    // Set after InstallModelHooks, so that this counter is what the store step meets and no
    // global.ini is written by a test.
    ModelStartupServices().StoreGlobalSettings = [this] { ++fGlobalStores; };
  }
  // FinalizeRecords goes first: it frees the accounts while the key and the working directory
  // hooks are still set. The base class only clears the list of plain pointers and sets the root
  // to nullptr, so accounts left for it would leak.
  void TearDown() override {
    FinalizeRecords();
    FreeUserGroups();
    SetIsFirstInstance(false);
    WorkplaceSectionHooks() = fSavedHooks;
    AttachServices() = fSavedAttach;
    MessageMakerServices() = fSavedMaker;
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  // Any failure of lstat counts as absent. A symbolic link is not followed, so a dangling one
  // still counts as present.
  static bool Exists(const std::u16string &P) {
    struct stat st;
    return ::lstat(Utf16ToUtf8(P).c_str(), &st) == 0;
  }
  // An account list of three entries whose second folder is missing.
  void WriteThreeAccountList() {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 3);
    const char16_t *names[] = {u"First", u"Missing", u"Third"};
    // The keys count from 1 while the array counts from 0: n = 2 writes "User #2" and "Dir #2" for
    // names[1], "Missing", whose folder is not made. The one-character number holds for up to nine
    // entries.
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
  TAttachServices fSavedAttach;
  TMessageMakerServices fSavedMaker;
  int fGlobalStores = 0;
};

// Three entries are written but two accounts are expected, as the second folder is absent; Third
// therefore stands at index 1, not 2. Running each step twice shows that neither the root nor the
// list is made again.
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
  // The list is opened afresh, so the count of 2 comes from what WriteAccountListFile stored and
  // not from the list in memory.
  EXPECT_EQ(OpenAccountListStorage(true)->ReadInteger(u"Count", 0), 2);

  // The settings' character tables go with the model.
  XlatTableList().push_back(std::make_unique<TDataContainer>());
  FinalizeRecords();
  EXPECT_TRUE(UsersList().empty());
  EXPECT_EQ(RootUser(), nullptr);
  EXPECT_TRUE(XlatTableList().empty());
  FinalizeRecords();  // a second run finds nothing to free
}

// Runs the same store step twice over one set of pending changes, first without the lock and then
// with it. The second half also proves that the refused run left the changes pending.
TEST_F(ModelStartupTest, NothingIsStoredWithoutTheInstanceLock) {
  WriteThreeAccountList();
  CheckRootUser();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  // With the file out of the way, finding it later can only mean that the store step wrote it. The
  // result is ignored because the file need not be there yet.
  std::remove(Utf16ToUtf8(CfgOf(u"First")).c_str());
  UsersList()[0]->SetChanges(uchSettings, true);
  UsersList()[0]->SetInt(accv::Timeout, 99);
  int unlocked = 0;
  ModelStartupServices().Unlock = [&](TUser &) { ++unlocked; };
  ModelStartupServices().MainWindowCreated = [] { return true; };
  // Gives the group list something to store, so that the groups file can serve as a sign of the
  // step having run.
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
  // Two is the number of listed accounts: Third is released as well, though the test changed
  // nothing in it.
  EXPECT_EQ(unlocked, 2);
  EXPECT_EQ(fGlobalStores, 1);
}

TEST_F(ModelStartupTest, LockedAccountIsNotStoredButReleasedAndNoMainWindowStoresOnlyAccounts) {
  WriteThreeAccountList();
  CheckRootUser();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  TUser *locked = UsersList()[1];
  // Locks Third alone, by comparing addresses. Both accounts get the same pending change below, so
  // the lock is the only reason for their different outcome.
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
  // The locked account is released too: the lock keeps its changes from being stored, not its
  // release from being called.
  EXPECT_EQ(released.size(), 2u);
  EXPECT_FALSE(Exists(GroupsFileName()));  // no main window: no groups, no workplace settings
  EXPECT_EQ(fGlobalStores, 0);
}

// Every account starts with the identifier "same" and one made of its own name. The root keeps
// "same", while First and Third get "fresh-First" and "fresh-Third" in its place; the second
// identifiers clash with nothing.
TEST_F(ModelStartupTest, DuplicateFilterIdsAcrossAccountsAreRenumbered) {
  WriteThreeAccountList();
  std::map<TUser *, std::vector<std::u16string>> filters;
  int changed = 0;
  auto &s = ModelStartupServices();
  s.LoadFilters = [&](TUser &U) {
    // Fills an account's identifiers just once, so that another load cannot bring back "same"
    // after it was renewed.
    if (!filters.count(&U)) filters[&U] = {u"same", U.Name()};
  };
  s.FilterIds = [&](TUser &U) { return filters[&U]; };
  // The assignment both changes the entry in the map and hands the new identifier back to the
  // caller.
  s.RenewFilterId = [&](TUser &U, std::size_t i) { return filters[&U][i] = u"fresh-" + U.Name(); };
  s.StoreFilterChanges = [&](TUser &) { ++changed; };
  CheckRootUser();
  StartupUsers();
  ASSERT_EQ(UsersList().size(), 2u);
  EXPECT_EQ(filters[RootUser()][0], u"same");
  EXPECT_EQ(filters[UsersList()[0]][0], u"fresh-First");
  EXPECT_EQ(filters[UsersList()[1]][0], u"fresh-Third");
  // One store for each account that had an identifier renewed; the root changed nothing and is not
  // stored.
  EXPECT_EQ(changed, 2);
}

}  // namespace

namespace {

// Only the path text matters here: none of the files named is created. Letter case is ignored, but
// one more folder level is enough for a refusal.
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

// The child waits on a pipe, so the test decides when it ends and the first check does not depend
// on timing.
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
    // The child must drop its own copy of the write end. Otherwise the pipe would stay open
    // through the child itself, and its read would never see the end of the data.
    close(pipefd[1]);
    (void)!read(pipefd[0], &c, 1);  // waits until the parent closes its end
    // _exit leaves at once, without running the exit handlers or flushing the output buffers
    // copied from the test process.
    _exit(0);
  }
  close(pipefd[0]);
  {
    // The inner block ends the object's life before the file is looked for, since its destructor
    // does the deleting.
    TExternalProc proc(child, 0, Utf8ToUtf16(tmpl));
    EXPECT_FALSE(proc.Finished());
    close(pipefd[1]);
    bool done = false;
    // Closing the pipe does not end the child at that instant, so the test polls: up to 10000
    // times with a pause of a millisecond, about ten seconds before it fails.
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
    // With Feeds, News, Pop and Imap listed and Feeds as default, the search passes the first two
    // and stops at Pop. In the first case Imap wins although Pop stands before it, because a
    // default that takes mail beats the order.
    EXPECT_EQ(DefaultMailAccount(), c.Expected);
  }
  UsersList() = savedList;
  // The base class does not restore the default account, and a pointer left here would outlive the
  // accounts this test owns.
  DefaultUser() = savedDefault;
  EXPECT_FALSE(IsMailAccount(nullptr));
}

}  // namespace

// The name has two letters outside ASCII. In the Q form each é becomes =E9, its ISO-8859-1 byte,
// and the dot becomes =2E; for the B form only the start of the encoded word is compared.
TEST_F(ModelStartupTest, AnAttachmentsNameIsEncodedByItsAccountsHeaderSettings) {
  struct TCase {
    THeaderEncodingMode Mode;
    TUser8bitEncode Eight;
    const char *Name;  // the name parameter as written
  } cases[] = {
      {hemAuto, u8eQP, "name=\"=?iso-8859-1?Q?r=E9sum=E9=2Etxt?=\""},
      {hemAuto, u8eBase64, "name=\"=?iso-8859-1?B?"},
      {hemQuotedPrintable, u8eNone, "name=\"=?iso-8859-1?B?"},
      // The account converts only: the 8-bit bytes stay as they are.
      {hemConversionOnly, u8eQP, "name=\"r\xE9sum\xE9.txt\""},
  };
  for (const TCase &c : cases) {
    // A new account for each case, so no setting carries over from the one before.
    auto U = NewUser(u"Work");
    TAccountSettings S(*U);
    S.Set_HeaderEncoding(c.Mode);
    S.Set_8BitEncode(c.Eight);
    TAttachRawStream A(new TMemoryStream("x"), true);
    A.SetBasicsW(u"r\u00E9sum\u00E9.txt", u"text/plain", dte7Bit);
    const std::string head = A.GetMIMEHeader("iso-8859-1", U.get());
    EXPECT_NE(head.find(c.Name), std::string::npos) << c.Mode << "/" << c.Eight << ": " << head;
  }
}

TEST_F(ModelStartupTest, AHeaderDefinedInTheConfigurationReachesAMadeMessage) {
  // Points the configuration at a file in the temporary folder before it is first opened here; the
  // end of the test frees it and clears the name, so later tests do not meet this header.
  SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "/config.dat"));
  TConfigDB *DB = GetConfigDB();
  ASSERT_TRUE(DB->BeginWrite());
  TRFCHeader H;
  H.SetAStr(TRFCHeader::rhName, "X-Crew");
  H.SetWStr(TRFCHeader::rhDisplayName, u"");
  H.SetBool(TRFCHeader::rhDecode, true);  // an address list
  H.SetBool(TRFCHeader::rhUserMade, true);
  DB->UpdateItem(&H);
  DB->EndWrite();

  TSavedState<TTemplateServices> templates(TemplateServices());
  TemplateServices().GetUserFromAddress = [](TObject *) { return TNameAddress{u"Ann Smith", u"ann@example.com"}; };
  auto U = NewUser(u"Work");
  TMessageMaker M(U.get());
  M.SetHeader("To", u"bob@example.org");
  // The name is given in lower case to show that the lookup ignores case. The comma inside "Doe,
  // Jane" must not split the address, and John Q. Public gains quotes because of its dot.
  M.SetHeader("x-crew", u"John Q. Public <john@example.org>, \"Doe, Jane\" <jane@example.org>");
  M.AddPart(std::make_unique<TMsgMakerTextPart>(u"x"));
  TMemoryStream out;
  M.SaveToStream(out);
  const std::string msg = out.DataString();
  templates.Restore();
  FreeConfigDB();
  SetConfigDBFileNameForTest(u"");
  // Written as the configuration spells it, and as an address list.
  EXPECT_NE(msg.find("X-Crew: \"John Q. Public\" <john@example.org>, \"Doe, Jane\" <jane@example.org>\r\n"),
            std::string::npos)
      << msg;
}

