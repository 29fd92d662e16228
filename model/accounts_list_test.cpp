#include "model/accounts_list.h"

#include <gtest/gtest.h>

#include "foundation/cmdline_tasks.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "msgformat/mail_text_helpers.h"

namespace {

class AccountsListTest : public ModelTest {
protected:
  void SetUp() override {
    Root = NewUser(u"");
    Root->XList = std::make_unique<std::vector<TObject *>>();
    RootUser() = Root.get();
    Home = NewUser(u"Home");
    Work = NewUser(u"work");
    HomeInbox = Home->CreateRootFolder(u"Inbox", 0);
    Home->UpdateFolders();
    Year = Sub(Home.get(), HomeInbox, u"2024");
    Lists = Sub(Home.get(), Home->Folders, u"Lists");
    WorkInbox = Work->CreateRootFolder(u"Inbox", 0);
    Work->UpdateFolders();
    UsersList() = {Home.get(), Work.get()};
    MainWindowServices().MainWindowExists = [] { return true; };
    AccountsListServices().SendToMainWindow = [this](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
      Sent.push_back({M, W, L});
    };
    AccountsListServices().StoreAccountList = [this] { ++ListStores; };
  }
  void TearDown() override {
    AccountsListServices() = TAccountsListServices();
    FreeUserGroups();
    ModelTest::TearDown();
  }
  struct TSent {
    std::uint32_t Msg;
    std::uintptr_t W, L;
  };
  std::unique_ptr<TUser> Root, Home, Work;
  TMailFolder *HomeInbox = nullptr, *Year = nullptr, *Lists = nullptr, *WorkInbox = nullptr;
  std::vector<TSent> Sent;
  int ListStores = 0;
};

// The command line's requests name accounts by patterns; the list they
// choose from is the account list, and a check of all accounts leaves out
// those kept out of such checks.
TEST_F(AccountsListTest, CommandLinePatternsChooseFromTheAccountList) {
  auto Old = NewUser(u"Work Old");
  TAccountSettings(*Old).Set_IgnoreAllCheck(true);
  UsersList() = {Home.get(), Work.get(), Old.get()};
  const std::vector<TCmdLineAccount> listed = CmdLineAccounts();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Account, Home.get());
  EXPECT_EQ(listed[2].Name, u"Work Old");
  EXPECT_TRUE(listed[2].IgnoreAllCheck);
  EXPECT_FALSE(listed[1].IgnoreAllCheck);

  const TCmdLineServices saved = CmdLineServices();
  CmdLineServices().Accounts = [] { return CmdLineAccounts(); };
  struct TCase {
    const char16_t *Pattern;
    std::vector<std::u16string> Chosen;
  } cases[] = {
      {u"*", {u"Home", u"work"}},
      {u"WORK*", {u"work", u"Work Old"}},
      {u"*OLD", {u"Work Old"}},
      {u"WORK", {u"work"}},
      {u"*OR*", {u"work", u"Work Old"}},
      {u"NOBODY", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Pattern));
    std::vector<TCmdLineAccount> chosen;
    AddAccountsMatching(c.Pattern, chosen);
    std::vector<std::u16string> names;
    for (const TCmdLineAccount &a : chosen) names.push_back(a.Name);
    EXPECT_EQ(names, c.Chosen);
  }
  CmdLineServices() = saved;
  UsersList() = {Home.get(), Work.get()};
}

TEST_F(AccountsListTest, FindUserByNameRootRuleAndTrimming) {
  EXPECT_EQ(FindUserByName(u""), Root.get());
  EXPECT_EQ(FindUserByName(u"\x01"), Root.get());
  EXPECT_EQ(FindUserByName(u"  Work\t"), Work.get());
  EXPECT_EQ(FindUserByName(u"HOME"), Home.get());
  EXPECT_EQ(FindUserByName(u"Nobody"), nullptr);
  EXPECT_EQ(LookupUserByName(u" Work"), nullptr) << "no trimming";
  EXPECT_EQ(LookupUserByName(u""), nullptr) << "no root rule";
  EXPECT_EQ(LookupUserByName(u"WORK"), Work.get());
}

TEST_F(AccountsListTest, FindFolderByPathNamesItsAccount) {
  EXPECT_EQ(FindFolderByPath(u"\\\\Home\\Inbox\\2024", Work.get()), Year);
  EXPECT_EQ(FindFolderByPath(u"\\\\Nobody\\Inbox", Home.get()), HomeInbox) << "the given account";
  EXPECT_EQ(FindFolderByPath(u"\\\\Nobody\\Inbox", Work.get()), WorkInbox);
  EXPECT_EQ(FindFolderByPath(u"Inbox\\2024", Home.get()), Year);
  EXPECT_EQ(FindFolderByPath(u"Inbox", nullptr), nullptr);
  // "\\Home" alone is a folder path of the given account.
  EXPECT_EQ(FindFolderByPath(u"\\\\Home", Work.get()), Work->FindFolder(u"\\\\Home"));
}

TEST_F(AccountsListTest, MakeFolderBranchCreatesOnlyTheMissingFolders) {
  int rescans = 0;
  AccountsListServices().RequestSingleFolderRescan = [&](TMailFolder *) { ++rescans; };
  TMailFolder *before = Home->Folders->FindSubfolder(u"Lists\\New");
  ASSERT_EQ(before, nullptr);
  TMailFolder *F = MakeFolderBranch(u"  \\\\Home\\Lists\\New ", 0, Work.get(), nullptr, false);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Owner, Lists);
  EXPECT_EQ(F->User, Home.get());
  EXPECT_EQ(Lists->Count(), 1);
  EXPECT_EQ(rescans, 1);
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Sent[0].Msg, 3051u);
  EXPECT_EQ(Sent[0].W, 111u);
  // The same path again finds it; with the select flag the folder is named to the window.
  Sent.clear();
  EXPECT_EQ(MakeFolderBranch(u"\\\\Home\\Lists\\New", 0, nullptr, nullptr, true), F);
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Sent[0].W, 1u);
  EXPECT_EQ(Sent[0].L, reinterpret_cast<std::uintptr_t>(F));
  EXPECT_EQ(rescans, 1);
  EXPECT_EQ(MakeFolderBranch(u"\\\\Nobody\\A", 0, Home.get(), nullptr, false), nullptr);
}

TEST_F(AccountsListTest, MakeFolderBranchRelativePathsAndInvalidSegments) {
  TMailFolder *B = MakeFolderBranch(u"A\\B", 0, Work.get(), nullptr, false);
  ASSERT_NE(B, nullptr);
  TMailFolder *A = Work->Folders->FindSubfolder(u"A");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(B->Owner, A);
  EXPECT_EQ(MakeFolderBranch(u"\\A\\B", 0, Work.get(), WorkInbox, false), B) << "one backslash starts at the root";
  EXPECT_EQ(MakeFolderBranch(u"", 0, Work.get(), nullptr, false), WorkInbox);
  EXPECT_EQ(MakeFolderBranch(u"", 0, Work.get(), A, false), A);

  // "Bad." is not created; "C" is then looked for (and made) at the account's root.
  TMailFolder *C = MakeFolderBranch(u"A\\Bad.\\C", 0, Work.get(), nullptr, false);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Owner, Work->Folders);
  EXPECT_EQ(A->FindSubfolder(u"Bad."), nullptr);
  EXPECT_EQ(MakeFolderBranch(u"A\\Bad.", 0, Work.get(), nullptr, false), nullptr);
}

TEST_F(AccountsListTest, MakeFolderBranchAtTheRootAccountJoinsItsTopLevelList) {
  TMailFolder *F = MakeFolderBranch(u"\\\\\\Common", 0, nullptr, nullptr, false);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->User, Root.get());
  EXPECT_EQ(F->Owner, Root->Folders);
  EXPECT_EQ(std::count(Root->XList->begin(), Root->XList->end(), F), 1);
}

TEST_F(AccountsListTest, SortUserListFollowsTheRootList) {
  auto A = NewUser(u"A"), B = NewUser(u"B"), C = NewUser(u"C");
  UsersList() = {A.get(), B.get(), C.get()};
  *Root->XList = {C.get(), Lists, A.get()};
  A->SortUserList();
  EXPECT_EQ(UsersList(), (std::vector<TUser *>{C.get(), A.get(), B.get()}));
  EXPECT_EQ(ListStores, 1);
  B->SortUserList();
  EXPECT_EQ(ListStores, 1) << "unchanged order writes nothing";
  ReplaceUsersList({B.get()});
  EXPECT_EQ(UsersList(), std::vector<TUser *>{B.get()});
}

TEST_F(AccountsListTest, GroupRecordRoundTripDropsMissingMembers) {
  TUserGroup G;
  G.Name = u"Team";
  G.Pass = u"s3cret";
  G.L = {Work.get(), Home.get()};
  TMemoryStream S;
  G.StoreToStream(S);
  // The scrambled texts are stored, never the clear ones.
  const std::string raw(static_cast<const char *>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
  EXPECT_EQ(raw.find("s3cret"), std::string::npos);
  EXPECT_EQ(raw.find("Team"), std::string::npos);

  UsersList() = {Work.get()};  // Home deleted
  S.SetPosition(0);
  TUserGroup R;
  R.LoadFromStream(S);
  EXPECT_EQ(R.Name, u"Team");
  EXPECT_EQ(R.Pass, u"s3cret");
  EXPECT_EQ(R.L, std::vector<TUser *>{Work.get()});

  UserGroups() = std::make_unique<std::vector<std::unique_ptr<TUserGroup>>>();
  UserGroups()->push_back(std::make_unique<TUserGroup>(R));
  EXPECT_EQ(FindUserGroup(u"TEAM"), UserGroups()->front().get());
  EXPECT_EQ(FindUserGroup(u"none"), nullptr);
  FreeUserGroups();
  EXPECT_EQ(FindUserGroup(u"Team"), nullptr);
}

TEST(FilerValues, TagsAndRoundTrips) {
  struct {
    std::u16string Text;
    std::uint8_t Tag;
  } cases[] = {
      {u"abc", vaString},
      {std::u16string(300, u'x'), vaLString},
      {u"", vaWString},
      {u"caf\u00e9s", vaUTF8String},
      {u"\u4e2d\u6587", vaWString},  // three UTF-8 bytes each: not shorter than twice the count
  };
  for (const auto &c : cases) {
    TMemoryStream S;
    WriteStringValue(S, c.Text);
    EXPECT_EQ(static_cast<std::uint8_t>(S.Memory()[0]), c.Tag);
    S.SetPosition(0);
    EXPECT_EQ(ReadStringValue(S), c.Text);
  }
  for (std::int32_t v : {0, -128, 127, 128, -32768, 32767, 40000, INT32_MIN}) {
    TMemoryStream S;
    WriteIntegerValue(S, v);
    const std::uint8_t tag = static_cast<std::uint8_t>(S.Memory()[0]);
    EXPECT_EQ(tag, v >= -128 && v <= 127 ? vaInt8 : v >= -32768 && v <= 32767 ? vaInt16 : vaInt32);
    S.SetPosition(0);
    EXPECT_EQ(ReadIntegerValue(S), v);
  }
}

TEST(FilerValues, DamagedItemsAreRefused) {
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                                   // nothing
      {7, 1},                               // unknown tag
      {vaLString, 0xFF, 0xFF, 0xFF, 0x7F},  // length beyond the stream
      {vaWString, 0xFF, 0xFF, 0xFF, 0xFF},  // negative length
      {vaString, 5, 'a', 'b'},              // short
      {vaInt8},
  };
  for (const auto &b : bad) {
    TMemoryStream S;
    if (!b.empty()) S.WriteBuffer(b.data(), static_cast<std::int64_t>(b.size()));
    S.SetPosition(0);
    EXPECT_THROW(ReadStringValue(S), EFilerValueError);
  }
  TMemoryStream S;
  WriteStringValue(S, u"1");
  S.SetPosition(0);
  EXPECT_THROW(ReadIntegerValue(S), EFilerValueError);
}

TEST_F(AccountsListTest, ScrambledGroupNamesUseShortAndLongStringTags) {
  for (std::size_t len : {3u, 220u}) {
    TUserGroup G;
    G.Name = std::u16string(len, u'n');
    TMemoryStream S;
    G.StoreToStream(S);
    const std::size_t scrambled = ScramblePassword(G.Name, true).size();
    EXPECT_EQ(static_cast<std::uint8_t>(S.Memory()[0]), scrambled > 255 ? vaLString : vaString);
  }
}

}  // namespace
