/*
 * Runs an account's filters against fake stores, so a test can see when a store is made, how often
 * and over which file. The fixture's factory hook builds each store from the Filters map, which a
 * test fills before the first lookup loads the store. The tests follow hot keys, lookups by UID,
 * filters shared between two accounts, and shares kept through the stored settings. One test lets
 * several threads ask first at the same moment, and the last checks the filter sets of each
 * protocol.
 */
#include "model/account_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "model/account_settings.h"
#include "model/account_test_support.h"

namespace {

class AccountFiltersTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The hook counts the call and notes the raw store pointer, while ownership goes to the
    // account. An entry of Stores is therefore good only until that account unloads or re-reads
    // its store.
    AccountFilterServices().CreateFilterStorage = [this](TUser &U, const std::u16string &File) {
      ++Created[U.Name()];
      auto store = std::make_unique<TFakeFilterStore>(Filters[U.Name()], File);
      Stores[U.Name()] = store.get();
      return store;
    };
  }
  void TearDown() override {
    AccountFixture::TearDown();
    // The hook captured this fixture, so it is emptied here; a later test that asked for a store
    // would otherwise call into a destroyed object.
    AccountFilterServices() = TAccountFilterServices();
  }
  TFakeFilterStore *Store(TUser *U) { return static_cast<TFakeFilterStore *>(AccountFilters(*U).GetFilterDB()); }
  static std::vector<std::u16string> Uids(const std::vector<TFilterRef> &L) {
    std::vector<std::u16string> out;
    for (const auto &f : L) out.push_back(f->UID());
    return out;
  }
  // Account name, then set number, then the UIDs in list order.
  std::map<std::u16string, std::map<int, std::vector<std::u16string>>> Filters;
  std::map<std::u16string, int> Created;
  std::map<std::u16string, TFakeFilterStore *> Stores;
};

TEST_F(AccountFiltersTest, HotKeyFindsTheFirstRegistrationAndDeRegisteringTheSecondKeepsIt) {
  TUser *A = Add(u"A");
  Filters[u"A"] = {{1, {u"first", u"second"}}, {3, {u"third"}}};
  auto &f = AccountFilters(*A);
  f.RegisterFilter(0, u"first");  // no key, no entry
  f.RegisterFilter(65, u"second");
  // Registration order decides, not list order: "first" stands ahead in set 1, but "second" took
  // key 65 earlier and is the one found.
  f.RegisterFilter(65, u"first");
  f.RegisterFilter(66, u"third");
  ASSERT_NE(f.FindFilter(65), nullptr);
  EXPECT_EQ(f.FindFilter(65)->UID(), u"second");
  EXPECT_EQ(f.FindFilter(66)->UID(), u"third");
  EXPECT_EQ(f.FindFilter(0), nullptr);
  EXPECT_EQ(f.FindFilter(67), nullptr);

  f.DeRegisterFilter(65, u"first");
  ASSERT_NE(f.FindFilter(65), nullptr);
  EXPECT_EQ(f.FindFilter(65)->UID(), u"second");
  f.DeRegisterFilter(65, u"nobody");
  EXPECT_EQ(f.FindFilter(65)->UID(), u"second");
  f.DeRegisterFilter(65, u"second");
  EXPECT_EQ(f.FindFilter(65), nullptr);
}

TEST_F(AccountFiltersTest, StoreIsLoadedOnFirstUseAndLookedUpAcrossSets) {
  TUser *A = Add(u"A");
  Filters[u"A"] = {{2, {u"x"}}, {6, {u"late", u"X"}}};
  auto &f = AccountFilters(*A);
  EXPECT_FALSE(f.FilterDBLoaded());
  EXPECT_FALSE(f.HasAnyFilter());  // nothing is loaded for that question
  EXPECT_EQ(Created[u"A"], 0);
  ASSERT_NE(f.GetFilterByUID(u"X"), nullptr);
  EXPECT_EQ(Created[u"A"], 1);
  EXPECT_EQ(f.GetFilterByUID(u"X")->List()->Genre(), 6);  // case-sensitive: not "x" of set 2
  EXPECT_EQ(f.GetFilterByUID(u"x")->List()->Genre(), 2);
  EXPECT_EQ(f.GetFilterByUID(u"none"), nullptr);
  EXPECT_TRUE(f.HasAnyFilter());
  EXPECT_EQ(Stores[u"A"]->FileName, Utf8ToUtf16(Home("A") + "/ACCOUNT.ERB"));

  // The account files' refresh re-reads the loaded store.
  AccountFiles(*A).LoadSorting(false);
  // LoadSorting on a loaded store goes to Update, so Updates rises to 1 while Created stays at 1.
  EXPECT_EQ(Stores[u"A"]->Updates, 1);
  EXPECT_EQ(Created[u"A"], 1);

  f.HardUpdateSorting();
  // A hard update makes a second store through the hook instead of refreshing the one in place.
  EXPECT_EQ(Created[u"A"], 2);
  f.UnloadSorting();
  EXPECT_FALSE(f.FilterDBLoaded());
  f.ChangeDirDependencies();  // nothing loaded: nothing to point
  EXPECT_FALSE(f.FilterDBLoaded());

  TUser *E = Add(u"Empty");
  // A store without filters is still a store, so GetFilterDB answers one and HasAnyFilter is
  // false.
  EXPECT_NE(AccountFilters(*E).GetFilterDB(), nullptr);
  EXPECT_FALSE(AccountFilters(*E).HasAnyFilter());
}

TEST_F(AccountFiltersTest, SharedFiltersKeepOneEntryPerFilterInTheirListsOrder) {
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  Filters[u"B"] = {{2, {u"b0", u"b1", u"b2", u"b3"}}};
  TFilterRef b1 = AccountFilters(*B).GetFilterByUID(u"b1");
  TFilterRef b3 = AccountFilters(*B).GetFilterByUID(u"b3");
  ASSERT_TRUE(b1 && b3);
  auto &f = AccountFilters(*A);
  // Cleared so that the Modified check below can only be met by the sharing.
  A->SetModified(false);
  // b3 is added twice and ahead of b1, yet the result is b1, b3: the repeat adds nothing, and b1
  // at position 1 of B's list goes before b3 at position 3.
  f.AddSharedFilter(nullptr, b3);
  f.AddSharedFilter(nullptr, b3);
  f.AddSharedFilter(nullptr, b1);
  EXPECT_EQ(Uids(f.SharedFilters(2)), (std::vector<std::u16string>{u"b1", u"b3"}));
  EXPECT_TRUE(f.SharedFilters(1).empty());
  EXPECT_TRUE(f.SharesFilter(u"b3"));
  EXPECT_FALSE(f.SharesFilter(u"b2"));
  EXPECT_TRUE(A->Modified());
  EXPECT_TRUE(A->GetChanges(uchSettings));

  // A filter that stands in no list is not shared.
  f.AddSharedFilter(nullptr, std::make_shared<TFakeUIDFilter>(u"loose", nullptr));
  EXPECT_FALSE(f.SharesFilter(u"loose"));

  // The other account's store is read anew: the shares find its new filters.
  AccountFilters(*B).HardUpdateSorting();
  // The test lets go of its own references, so no old filter lives on through them and the shares
  // must be found again by UID.
  b1.reset();
  b3.reset();
  EXPECT_EQ(Uids(f.SharedFilters(2)), (std::vector<std::u16string>{u"b1", u"b3"}));

  // Removing a share from every account goes through the start-up hook.
  ModelStartupServices().DelSharedFilter(*A, u"b1");
  EXPECT_EQ(Uids(f.SharedFilters(2)), (std::vector<std::u16string>{u"b3"}));
  EXPECT_EQ(f.SharedFilterIds(), (std::vector<std::u16string>{u"b3"}));
}

TEST_F(AccountFiltersTest, StoredSharesOfFiltersNotFoundYetAreKept) {
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  Filters[u"B"] = {{1, {u"b0"}}};
  (void)B;
  // Values written by an earlier run name the shares; loading them links what it finds.
  AccountFilesServices().SharedFilterIds = nullptr;
  // The text holds a space, an unknown UID and a repeat; it comes back from the store below as
  // "b0,gone".
  A->SetWStr(accs::SharedFilterIds, u"b0, gone,b0");
  AccountFiles(*A).StoreChanges();
  InstallAccountFilterHooks();
  AccountFiles(*A).LoadValues(true);
  auto &f = AccountFilters(*A);
  EXPECT_TRUE(f.SharesFilter(u"gone"));
  EXPECT_EQ(Uids(f.SharedFilters(1)), (std::vector<std::u16string>{u"b0"}));
  // The filter of account "gone" is missing today, but its share survives a store.
  A->SetModified(true);
  AccountFiles(*A).StoreChanges();
  EXPECT_EQ(A->GetWStr(accs::SharedFilterIds), u"b0,gone");
}

// The readers of an account's feeds may be the first to ask for its files
// and filters, all at once: each account gets one record and one store.
TEST_F(AccountFiltersTest, ThreadsThatAskFirstAndAtOnceShareOneRecordAndOneStore) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    const std::u16string name = u"T" + Utf8ToUtf16(std::to_string(round));
    TUser *U = Add(name);
    Filters[name] = {{1, {u"f"}}};
    std::atomic<int> ready{0};
    std::vector<TAccountFiles *> files(kThreads);
    // Each thread writes only its own slot, and the slots are read after the joins, so they need
    // no lock.
    std::vector<TAbstractFilterStorage *> stores(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        // Each thread counts itself in and then waits for the other seven, which makes the first
        // calls overlap.
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        files[i] = &AccountFiles(*U);
        stores[i] = AccountFilters(*U).GetFilterDB();
      });
    for (std::thread &t : threads) t.join();
    for (int i = 1; i < kThreads; ++i) {
      EXPECT_EQ(files[i], files[0]) << round;
      EXPECT_EQ(stores[i], stores[0]) << round;
    }
    EXPECT_NE(stores[0], nullptr);
    // Equal pointers would not show a second store that was made and dropped again, so the factory
    // calls are counted too.
    EXPECT_EQ(Created[name], 1) << round;
  }
}

TEST_F(AccountFiltersTest, ActualFiltersByProtocol) {
  struct {
    TUserProtocolType Type;
    std::set<int> Sets;
  } cases[] = {
      {uptPop, {1, 2, 3, 4, 5}},
      {uptRSS, {1, 3}},
      {uptIMAP, {1, 2, 3, 4}},
      {uptExchange, {1, 2, 3, 4}},
  };
  for (const auto &c : cases) {
    // A fresh account for each case, so no setting carries over from one protocol to the next.
    auto U = NewUser(u"X", c.Type);
    EXPECT_EQ(ActualFilters(*U), c.Sets) << c.Type;
  }
}

}  // namespace
