/*
 * Tests the filter store against real encrypted files in a temporary folder. The fixture installs
 * the model's hooks and makes users; a test then stores filters and sets through one store and
 * usually opens a second store over the same file to see what was really written. Users, the root
 * user, the store key and the log folder are global state, which TearDown resets for the next
 * test.
 */
#include "filters/rules/filter_storage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_filters.h"
#include "model/model_startup.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class FilterStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    InstallFilterStoreHooks();
  }
  void TearDown() override {
    // The accounts' filter data is unloaded while the users still exist. The global lists hold
    // plain pointers, so they are emptied before fUsers destroys the users.
    for (auto &U : fUsers) AccountFilters(*U).UnloadSorting();
    UsersList().clear();
    RootUser() = nullptr;
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  // The fixture owns the user. InList false keeps it out of UsersList, as for the root user, whose
  // store acts on the listed accounts.
  TUser *NewUser(const std::u16string &Name, bool InList = true) {
    fUsers.push_back(std::make_unique<TUser>());
    TUser *U = fUsers.back().get();
    U->AfterConstruction();
    U->SetName(Name);
    if (InList) UsersList().push_back(U);
    return U;
  }
  std::u16string File(const std::string &Name) { return Utf8ToUtf16(fDir + Name + ".ERB"); }
  // The account's store over the named file, made through the model's hook.
  TFilterStorage *Open(TUser *U, const std::string &Name) {
    AccountFilters(*U).CreateFilterDB(File(Name));
    return AccountFilterStore(*U);
  }
  // Stores a copy of a local filter and returns the store's own item, which belongs to the store.
  // Kind 0 leaves the filter outside any set; another kind adds it to that set, made if missing,
  // and writes the set again.
  static TMessageFilter *Store(TFilterStorage *S, const std::u16string &Name, int Kind) {
    TMessageFilter f(S->User);
    f.SetName(Name);
    f.SetIsActive(true);
    auto *own = dynamic_cast<TMessageFilter *>(S->UpdateItem(&f));
    if (Kind) {
      TMsgFilterList *set = S->GetFilterSet(Kind);
      set->AddFilter(own);
      S->UpdateItem(set);
    }
    return own;
  }
  static std::vector<std::u16string> Names(TMsgFilterList *Set) {
    std::vector<std::u16string> r;
    for (int i = 0; Set && i < Set->Count(); ++i) r.push_back(Set->GetFilter(i)->Name());
    return r;
  }
  // Goes through the stored items rather than GetFilterSet, so it also counts a second set of a
  // kind that the store does not show.
  static int SetsOfKind(TFilterStorage *S, int Kind) {
    int n = 0;
    for (int i = 0; i < S->StoredItemCount(); ++i)
      if (auto *set = dynamic_cast<TMsgFilterList *>(S->GetStoredItem(i)); set && set->Genre() == Kind) ++n;
    return n;
  }

  // Declared first and so destroyed last, after the users.
  TTempDir fTemp{"filterstore"};
  std::string fDir;
  std::vector<std::unique_ptr<TUser>> fUsers;
};

TEST_F(FilterStoreTest, AMissingSetIsMadeOnceAndWrittenAtOnce) {
  TUser *U = NewUser(u"acc");
  TFilterStorage *S = Open(U, "acc");
  ASSERT_NE(S, nullptr);
  TMsgFilterList *first = S->GetFilterSet(4);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(S->GetFilterSet(4), first);
  EXPECT_EQ(first->Genre(), 4);
  EXPECT_EQ(SetsOfKind(S, 4), 1);
  EXPECT_EQ(S->GetFilterSet(0), nullptr);
  EXPECT_EQ(S->GetFilterSet(7), nullptr);
  // Another store over the file finds the one set without making a second.
  auto other = CreateDCStorage<TFilterStorage>(U, File("acc"));
  EXPECT_EQ(SetsOfKind(other.get(), 4), 1);
  // LoadedFilterSet never makes a set, so a result here proves that the set came from the file.
  EXPECT_NE(other->LoadedFilterSet(4), nullptr);
}

TEST_F(FilterStoreTest, OfTwoStoredSetsOfAKindTheFirstReadShows) {
  TUser *U = NewUser(u"acc");
  {
    auto S = CreateDCStorage<TFilterStorage>(U, File("two"));
    TMessageFilter *a = Store(S.get(), u"A", 0);
    TMessageFilter *b = Store(S.get(), u"B", 0);
    for (TMessageFilter *f : {a, b}) {
      // The sets are stored by hand because GetFilterSet would return the first one again instead
      // of making a second.
      TMsgFilterList set(U);
      set.SetGenre(1);
      TMsgFilterList *own = dynamic_cast<TMsgFilterList *>(S->UpdateItem(&set));
      own->AddFilter(f);
      S->UpdateItem(own);
    }
  }
  // The first store is closed by the end of its block, so this one has only the file to go by. It
  // reads the set with A first, and that set takes the slot for kind 1.
  auto S = CreateDCStorage<TFilterStorage>(U, File("two"));
  EXPECT_EQ(SetsOfKind(S.get(), 1), 2);
  EXPECT_EQ(Names(S->GetFilterSet(1)), std::vector<std::u16string>{u"A"});
}

TEST_F(FilterStoreTest, AStoredTreeReadsBackAndDropsFiltersNoLongerStored) {
  TUser *U = NewUser(u"acc");
  {
    auto S = CreateDCStorage<TFilterStorage>(U, File("tree"));
    TMessageFilter *a = Store(S.get(), u"A", 1);
    TMessageFilter *b = Store(S.get(), u"B", 0);
    Store(S.get(), u"C", 1);
    TMsgFilterList *set = S->GetFilterSet(1);
    set->AddSubFilter(a, b, false);
    // The set is written while it still lists B, and B is removed only afterwards. Reading it back
    // therefore has to cope with a filter that is gone.
    S->UpdateItem(set);
    S->RemoveItem(b);
  }
  auto S = CreateDCStorage<TFilterStorage>(U, File("tree"));
  TMsgFilterList *set = S->GetFilterSet(1);
  EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"A", u"C"}));
  EXPECT_EQ(set->GetFilter(0)->Owner(), set);
  // The next save writes the tree without the lost entry.
  S->UpdateItem(set);
  EXPECT_EQ(set->GetInt(fsetv::Count), 2);
}

TEST_F(FilterStoreTest, DeletingACommonFilterEndsItsSharingInEveryAccount) {
  TUser *root = NewUser(u"root", false);
  RootUser() = root;
  TUser *a = NewUser(u"a"), *b = NewUser(u"b");
  TFilterStorage *S = Open(root, "root");
  TMessageFilter *common = Store(S, u"common", 1);
  TMessageFilter *kept = Store(S, u"kept", 1);
  // The identifiers are copied now because common must not be used once it has been removed.
  const std::u16string uid = common->GetUID(), keptUid = kept->GetUID();
  S->UpdateItem(common);
  S->UpdateItem(kept);
  for (TUser *U : {a, b}) {
    AccountFilters(*U).InitSharedFilters({uid, keptUid});
    ASSERT_TRUE(AccountFilters(*U).SharesFilter(uid));
  }
  // Removing the item leads to ItemsDeleted, which takes the identifier out of every listed
  // account because this store belongs to the root user. The second filter, kept, shows that only
  // the deleted one is affected.
  S->RemoveItem(common);
  for (TUser *U : {a, b}) {
    EXPECT_FALSE(AccountFilters(*U).SharesFilter(uid));
    EXPECT_TRUE(AccountFilters(*U).SharesFilter(keptUid));
  }
  // Another account's store deleting a filter leaves the sharing alone.
  TFilterStorage *own = Open(a, "a");
  TMessageFilter *local = Store(own, u"local", 1);
  AccountFilters(*b).InitSharedFilters({local->GetUID()});
  own->RemoveItem(local);
  EXPECT_TRUE(AccountFilters(*b).SharesFilter(local->GetUID()));
}

TEST_F(FilterStoreTest, AFilterStoredByAnotherProcessShowsAfterAnUpdate) {
  TUser *U = NewUser(u"acc");
  TFilterStorage *S = Open(U, "shared");
  // Makes the set before the fork, so that the child finds it in the file and adds to it rather
  // than making its own.
  ASSERT_NE(S->GetFilterSet(1), nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes tell the parent what happened: 0 for success, 2 when the set does not hold
    // exactly one filter, 3 for an exception.
    int code = 1;
    try {
      auto mine = CreateDCStorage<TFilterStorage>(U, File("shared"));
      TMessageFilter *f = Store(mine.get(), u"from the other process", 1);
      code = f && mine->GetFilterSet(1)->Count() == 1 ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    // Leaves without running destructors or the test framework's clean-up, which would otherwise
    // remove the parent's temporary folder. The child's store is already closed by the end of the
    // try block.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The parent's store still shows what it read earlier; only the update below reads the file
  // again.
  EXPECT_TRUE(S->GetFilterSet(1)->Count() == 0);
  AccountFilters(*U).UpdateFilterDB();
  // The set is asked for again instead of keeping a pointer from before the update.
  EXPECT_EQ(Names(S->GetFilterSet(1)), std::vector<std::u16string>{u"from the other process"});
}

TEST_F(FilterStoreTest, StartUpChecksGetDistinctIdentifiersAndRenewThem) {
  TUser *U = NewUser(u"acc");
  TFilterStorage *S = Open(U, "ids");
  TMessageFilter *a = Store(S, u"A", 1);
  Store(S, u"B", 2);
  // Changed in memory only, which is enough here because FilterIds reads the loaded sets.
  S->GetFilterSet(3)->AddFilter(a);
  auto &startup = ModelStartupServices();
  const std::vector<std::u16string> ids = startup.FilterIds(*U);
  ASSERT_EQ(ids.size(), 2u);  // A stands in two sets but is one filter
  EXPECT_EQ(ids[0], a->GetUID());
  // Index 0 is A, the first filter of set 1.
  const std::u16string fresh = startup.RenewFilterId(*U, 0);
  EXPECT_NE(fresh, ids[0]);
  EXPECT_EQ(a->GetUID(), fresh);
  // Only two filters are listed, so index 5 renews nothing and gives an empty string.
  EXPECT_EQ(startup.RenewFilterId(*U, 5), u"");
  startup.StoreFilterChanges(*U);
  // A fresh store reads the file, so the new identifier here proves that StoreFilterChanges wrote
  // it.
  auto again = CreateDCStorage<TFilterStorage>(U, File("ids"));
  EXPECT_EQ(again->GetFilterSet(1)->GetFilter(0)->GetUID(), fresh);
}

}  // namespace

namespace {

TEST_F(FilterStoreTest, AStoredHotKeyIsRegisteredWhenTheStoreLoads) {
  TUser *first = NewUser(u"first");
  TFilterStorage *S = Open(first, "hotkeys");
  TMessageFilter *f = Store(S, u"by key", 1);
  f->SetIsHotkey(true);
  f->SetHotkey(7);
  S->UpdateItem(f);
  ASSERT_NE(AccountFilters(*first).FindFilter(7), nullptr);
  // A second filter cannot take a key that is in use.
  TMessageFilter *g = Store(S, u"other", 1);
  g->SetIsHotkey(true);
  g->SetHotkey(7);
  // The refused key leaves the filter with 0, no hot key.
  EXPECT_EQ(g->Hotkey(), 0);

  TUser *second = NewUser(u"second");
  // The second account reads the same file and nobody sets a key on its copy, so finding 7 shows
  // that loading registers it. The first account's use of 7 does not block it.
  Open(second, "hotkeys");
  TFilterRef found = AccountFilters(*second).FindFilter(7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->UID(), f->GetUID());
  EXPECT_EQ(AccountFilters(*second).FindFilter(8), nullptr);
}

}  // namespace

namespace {

// An action that keeps a folder path, as the storing actions do.
class TFolderAction : public TFilterAction {
public:
  void Execute(TMsgSource *, TFilterActionExecuteResult &) override {}
  std::u16string GetText() override { return IDName() + u" " + EscapeSpecialW(Folder); }
  // Pos counts from 1 and is left one past the end, which marks the text as used up. From
  // "TestFolder X" the ten letters of the key word and the blank are cut off, leaving "X"; a text
  // without the key word is taken whole.
  void SetText(const std::u16string &AText, int &Pos) override {
    // The whole line (from the stored values) or the part after the key word.
    std::u16string rest = TrimW(CopyFromPosW(AText, Pos));
    if (rest.rfind(IDName() + u" ", 0) == 0) rest = rest.substr(IDName().size() + 1);
    Folder = UnescapeSpecialW(rest);
    Pos = static_cast<int>(AText.size()) + 1;
  }
  std::u16string GetMenuTextW() override { return u"Folder"; }
  std::uint32_t ID() override { return FilterNameHash(u"TestFolder"); }
  std::u16string IDName() override { return u"TestFolder"; }
  bool FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) override {
    return DefFolderChanged(Folder, OldName, NewName, Partially);
  }
  std::u16string Folder;
};

TEST_F(FilterStoreTest, AFilterFollowingARenamedFolderIsStoredAtOnce) {
  // The store opened later needs this factory to make the action again from the stored filter.
  RegisterFilterActionClass(FilterNameHash(u"TestFolder"), [] { return std::make_unique<TFolderAction>(); });
  TUser *U = NewUser(u"acc");
  TFilterStorage *S = Open(U, "rename");
  TMessageFilter *f = Store(S, u"sorter", 1);
  auto a = std::make_unique<TFolderAction>();
  a->Folder = u"\\acc\\Lists\\Dev";
  // The filter takes over the action, so a is empty from here on.
  f->Add(std::move(a));
  S->UpdateItem(f);
  // The action's folder does not lie under the renamed one, so nothing changes and the result is
  // false.
  EXPECT_FALSE(f->FolderChanged(u"\\acc\\Other", u"\\acc\\Else", false));
  ASSERT_TRUE(f->FolderChanged(u"\\acc\\Lists", u"\\acc\\Groups", false));
  // Another store over the file reads the new path without anyone storing by hand.
  auto other = CreateDCStorage<TFilterStorage>(U, File("rename"));
  TMessageFilter *back = other->GetFilterSet(1)->GetFilter(0);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 1);
  EXPECT_EQ(dynamic_cast<TFolderAction *>(back->GetAction(0))->Folder, u"\\acc\\Groups\\Dev");
}

}  // namespace
