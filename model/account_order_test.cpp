/*
 * Checks the root account's ordered list and the rename, move and delete notifications that
 * rewrite folder paths held by filters. The fixture puts a factory into AccountFilterServices that
 * builds a TOrderStore for an account and notes its address in Stores. A test adds TPathFilter
 * objects to that store, sends a notification to an account, then reads the filters' paths and the
 * store's Stored and Compressed counts. The hooks live in process-wide tables, so TearDown puts
 * default ones back for the next test.
 */
#include "model/account_order.h"

#include <gtest/gtest.h>

#include <map>

#include "config/store_files.h"
#include "foundation/text_utils.h"
#include "model/account_filters.h"
#include "model/account_test_support.h"
#include "model/accounts_list.h"
#include "model/folder.h"

namespace {

class TOrderList;

// A filter with a source and a target path that follows folder changes the
// way the sorting office's filters do.
class TPathFilter : public TAbstractMessageFilter, public TFolderReferencingFilter {
public:
  // L is only borrowed: it points into the Sets array of the TOrderStore whose list holds this
  // filter.
  TPathFilter(std::u16string AUID, std::u16string ASource, std::u16string ATarget, TAbstractMsgFilterList *L)
      : Source(std::move(ASource)), Target(std::move(ATarget)), fUID(std::move(AUID)), fList(L) {}
  std::u16string UID() override { return fUID; }
  TAbstractMsgFilterList *List() override { return fList; }
  // A path equal to Old becomes New. With Partially, a longer path that begins with Old keeps its
  // rest: for Old \\A\Old and New \\A\New, \\A\Old\Sub becomes \\A\New\Sub. Source and Target are
  // tested separately, so one call may change both, and an empty New clears a path that matches in
  // full.
  bool FolderChanged(const std::u16string &Old, const std::u16string &New, bool Partially) override {
    bool changed = false;
    for (std::u16string *p : {&Source, &Target}) {
      if (CompareTextW(*p, Old) == 0) {
        *p = New;
        changed = true;
      } else if (Partially && p->size() > Old.size() && CompareTextW(p->substr(0, Old.size()), Old) == 0) {
        *p = New + p->substr(Old.size());
        changed = true;
      }
    }
    return changed;
  }
  std::u16string Source, Target;

private:
  std::u16string fUID;
  TAbstractMsgFilterList *fList;
};

class TOrderList : public TFakeFilterList<TPathFilter> {};

class TOrderStore : public TAbstractFilterStorage, public TFilterStoreMaintenance {
public:
  // Sets are numbered 1 to 6 while the array starts at 0, so Sets[0] answers as set 1.
  // GetFilterSet and Add make the same shift.
  TOrderStore() {
    for (int s = 0; s < 6; ++s) Sets[s].Set = s + 1;
  }
  TAbstractMsgFilterList *GetFilterSet(int Set) override { return Set >= 1 && Set <= 6 ? &Sets[Set - 1] : nullptr; }
  void Update() override {}
  void SetFileName(const std::u16string &) override {}
  // Only counts the calls, which lets a test prove that a notification touching several filters
  // stores them once.
  void StoreModified() override { ++Stored; }
  void Compress() override { ++Compressed; }
  // The UID comes from the set number alone, so set 3 gives f3. The list keeps a shared reference,
  // which keeps the returned plain pointer valid while the filter stays in the list.
  TPathFilter *Add(int Set, const std::u16string &Source, const std::u16string &Target) {
    auto f = std::make_shared<TPathFilter>(u"f" + std::u16string(1, char16_t(u'0' + Set)), Source, Target,
                                           &Sets[Set - 1]);
    Sets[Set - 1].Items.push_back(f);
    return f.get();
  }
  TOrderList Sets[6];
  int Stored = 0, Compressed = 0;
};

class AccountOrderTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    AccountFilterServices().CreateFilterStorage = [this](TUser &U, const std::u16string &) {
      auto s = std::make_unique<TOrderStore>();
      // The account receives ownership of the store, and the map keeps just its address for the
      // test to look at.
      Stores[&U] = s.get();
      // A callback registered for this account fills the store before the account receives it.
      if (auto it = Pending.find(&U); it != Pending.end()) it->second(*s);
      return s;
    };
  }
  // The hooks capture the fixture and local variables of a test body, so they must not stay
  // installed for the next test.
  void TearDown() override {
    AccountFixture::TearDown();
    AccountFilterServices() = TAccountFilterServices();
    AccountOrderServices() = TAccountOrderServices();
    AccountsListServices() = TAccountsListServices();
  }
  TOrderStore &Store(TUser *U) {
    // Called for its side effect: asking for the filter database runs the factory, which enters
    // the store in Stores. Without an entry, at() throws and the test fails.
    AccountFilters(*U).GetFilterDB();
    return *Stores.at(U);
  }
  TUser *AddWithFolders(const std::u16string &Name) {
    TUser *U = Add(Name);
    U->CreateFolders();
    U->FillStdFolders();
    return U;
  }
  TMailFolder *Common(const std::u16string &Name) {
    TUser *R = Root();
    if (!R->Folders) R->CreateFolders();
    return Sub(R, R->Folders, Name);
  }
  // Folders get a leading slash so that an account and a common folder of the same name stay
  // distinguishable in the expected lists. Objects of other types are skipped.
  static std::vector<std::u16string> Names(const std::vector<TObject *> &L) {
    std::vector<std::u16string> out;
    for (TObject *O : L) {
      if (auto *U = dynamic_cast<TUser *>(O))
        out.push_back(U->Name());
      else if (auto *F = dynamic_cast<TMailFolder *>(O))
        out.push_back(u"/" + F->GetSearchableName());
    }
    return out;
  }
  std::u16string OrderFile() { return AccountOrderDir() + GetAccOrderCfgFileName(); }
  std::map<TUser *, TOrderStore *> Stores;
  std::map<TUser *, std::function<void(TOrderStore &)>> Pending;
};

TEST_F(AccountOrderTest, WithoutOrderFileXListHoldsUnlockedAccountsThenCommonFolders) {
  Add(u"A");
  TUser *B = Add(u"B");
  Add(u"C");
  Common(u"Shared");
  // B is reported as locked before InitRoot builds the list, so it has to be missing from XList.
  AccountFilesServices().IsLocked = [B](TUser &U) { return &U == B; };
  Root()->InitRoot();
  EXPECT_EQ(Names(*Root()->XList), (std::vector<std::u16string>{u"A", u"C", u"/Shared"}));
}

TEST_F(AccountOrderTest, OrderFileRoundTripsAndDropsLinesNamingNothing) {
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  Add(u"C");
  TMailFolder *S = Common(u"Shared");
  Common(u"Other");
  // C and Other are left out on purpose: the file then does not name them, and InitRoot has to
  // append them after the three that it does.
  Root()->XList->assign({S, B, A});
  Root()->StoreOrder();

  // The file is UTF-8 with a byte-order mark, two backslashes before an
  // account and three before a common folder.
  std::string text;
  LoadStoreFileToAnsiString(OrderFile(), text);
  EXPECT_EQ(text, "\xEF\xBB\xBF\\\\\\Shared\r\n\\\\B\r\n\\\\A\r\n");

  Root()->InitRoot();
  EXPECT_EQ(Names(*Root()->XList), (std::vector<std::u16string>{u"/Shared", u"B", u"A", u"C", u"/Other"}));

  // Lines naming no account or folder (and an empty name) are dropped; the
  // items not named follow in list order.
  TStringList lines;
  for (const char16_t *l : {u"\\\\Gone", u"\\\\", u"\\\\\\Nowhere", u"\\\\C", u"\\\\\\Other"}) lines.Add(l);
  SaveStringsToStoreFile(OrderFile(), lines, 1);
  Root()->InitRoot();
  EXPECT_EQ(Names(*Root()->XList), (std::vector<std::u16string>{u"C", u"/Other", u"A", u"B", u"/Shared"}));
}

TEST_F(AccountOrderTest, SortUserListOnAnOrdinaryAccountSortsTheRootList) {
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  TUser *C = Add(u"C");
  // B is absent from XList, so sorting has to place it behind C and A instead of losing it.
  Root()->XList->assign({C, A});
  int stored = 0;
  AccountsListServices().StoreAccountList = [&] { ++stored; };
  B->SortUserList();
  EXPECT_EQ(UsersList(), (std::vector<TUser *>{C, A, B}));
  EXPECT_EQ(stored, 1);
  B->SortUserList();  // already in order: nothing is written
  EXPECT_EQ(stored, 1);
}

TEST_F(AccountOrderTest, RenamedAccountKeepsFilterTargetingItsInbox) {
  TUser *A = AddWithFolders(u"Old");
  TUser *B = AddWithFolders(u"Other");
  ASSERT_NE(A->Inbox, nullptr);
  TPathFilter *f = Store(B).Add(1, u"\\\\Other\\Inbox", u"\\\\Old\\Inbox");
  Root();
  A->SetName(u"New");
  // The account already carries its new name when the notification runs; the old name is passed
  // along because the filters still contain it.
  A->UserRenamed(A, u"Old");
  EXPECT_EQ(f->Target, u"\\\\New\\Inbox");
  // The rewritten text must also lead back to the same Inbox object, not merely look right.
  EXPECT_EQ(FindFolderByPath(f->Target, B), A->Inbox);
  EXPECT_EQ(f->Source, u"\\\\Other\\Inbox");
  EXPECT_EQ(Store(B).Stored, 1);
  EXPECT_EQ(Store(B).Compressed, 1);
}

// Set 1 falls back to the Inbox as target, set 3 loses both paths, and the filter in set 4 names
// another folder and stays as it is. Two filters change, yet the store is written once.
TEST_F(AccountOrderTest, DeletedFolderSendsIncomingFiltersToInboxAndClearsReadFilters) {
  TUser *A = AddWithFolders(u"A");
  TMailFolder *Work = Sub(A, A->Folders, u"Work");
  const std::u16string work = Work->FullUserNameSearchable();
  TPathFilter *in = Store(A).Add(1, A->Inbox->FullUserNameSearchable(), work);
  TPathFilter *read = Store(A).Add(3, work, work);
  TPathFilter *untouched = Store(A).Add(4, u"\\\\A\\Elsewhere", u"\\\\A\\Elsewhere");
  A->FolderDeleted(Work);
  EXPECT_EQ(in->Target, A->Inbox->FullUserNameSearchable());
  EXPECT_EQ(read->Source, u"");
  EXPECT_EQ(read->Target, u"");
  EXPECT_EQ(untouched->Target, u"\\\\A\\Elsewhere");
  EXPECT_EQ(Store(A).Stored, 1);
}

TEST_F(AccountOrderTest, DeletingTheLastCommonFolderEmptiesTheRootsReadAndRepliedRules) {
  TMailFolder *S = Common(u"Shared");
  for (int set : {0, 2, 3}) AccountFiles(*Root()).Rules[static_cast<std::size_t>(set)].push_back(std::make_unique<TLegacyRule>());
  Root()->XList->push_back(S);
  int observed = 0;
  AccountOrderServices().NotifyFldDeleteObservers = [&](TMailFolder *F) { observed += F == S; };
  // The folder leaves the tree before the notification, so the root has no common folder left when
  // FolderDeleted looks. Only then are rule lists 2 and 3 emptied, while list 0 keeps its rule.
  Root()->Folders->DeleteSubFolder(S);
  Root()->FolderDeleted(S);
  EXPECT_TRUE(Root()->XList->empty());
  EXPECT_EQ(AccountFiles(*Root()).Rules[0].size(), 1u);
  EXPECT_TRUE(AccountFiles(*Root()).Rules[2].empty());
  EXPECT_TRUE(AccountFiles(*Root()).Rules[3].empty());
  EXPECT_EQ(observed, 1);
}

TEST_F(AccountOrderTest, MovedFolderCarriesDeletionFolderAndFilters) {
  TUser *A = AddWithFolders(u"A");
  TMailFolder *Old = Sub(A, A->Folders, u"Old");
  TMailFolder *New = Sub(A, A->Folders, u"New");
  TMailFolder *Child = Sub(A, A->Inbox, u"Child");
  // Value 259 of a subfolder names a folder by text, not by pointer, so the move has to rewrite it
  // as well.
  Child->SetWStr(259, u"Old");
  A->DelFolder = Old;
  TPathFilter *f = Store(A).Add(2, u"\\\\A\\Old", u"\\\\A\\Old");
  A->FolderChanged(Old, New);
  EXPECT_EQ(A->DelFolder, New);
  EXPECT_EQ(A->TDataContainer::GetWStr(accv::DelFolderName), u"New");
  EXPECT_EQ(Child->GetWStr(259), u"New");
  EXPECT_EQ(f->Target, u"\\\\A\\New");
}

}  // namespace
