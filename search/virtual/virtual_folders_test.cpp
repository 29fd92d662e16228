/*
 * Tests the virtual folder classes, mostly through filter folders that gather from the plain
 * folders A and B of the account U. The tests change such a folder by its setters and look at what
 * the change reached: the stored values, the observer lists of the folder registry, the queued
 * tasks or the messages to the main window. The last ones cover the start-up restore, the making
 * of classes from storage signatures, the display name and the default sources.
 */
#include "search/virtual/virtual_folders.h"

#include <gtest/gtest.h>

#include "model/model_services.h"

#include "search/virtual/vf_test_support.h"

namespace {

using FolderClassTest = VirtualFoldersTest;

TEST_F(FolderClassTest, ANewVirtualFolderRefreshesByItselfAndStaysOutOfItsParentsCounts) {
  TFilterMailFolder *V = NewFilterFolder({A});
  EXPECT_TRUE(V->AutoSync());
  EXPECT_TRUE(V->SaveState());
  EXPECT_FALSE(V->UseCounters());
  EXPECT_EQ(V->PreSearchFlags(), 0u);
  EXPECT_FALSE(V->NeedsBase());
  V->SetTotal(5);
  V->SetUnread(2);
  std::int32_t t = 0, st = 0, u = 0, su = 0;
  V->GetBatchCounters(t, st, u, su);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(u, 0);
  V->SetUseCounters(true);
  V->GetBatchCounters(t, st, u, su);
  EXPECT_EQ(t, 5);
  EXPECT_EQ(u, 2);
}

// Clearing a virtual folder's cache drops nothing on the disk (it keeps no
// base) and tells the main window that the folder changed.
TEST_F(FolderClassTest, ClearingTheCacheTellsTheWindowsTheFolderChanged) {
  TFilterMailFolder *V = NewFilterFolder({A});
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
  auto saved = MainWindowServices().PostToMainWindow;
  // The replacement holds posted by reference, so the saved service is put back before the checks
  // and before posted goes out of scope.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
    if (M == WM_MODEL_FOLDER_CHANGED) posted.emplace_back(static_cast<std::uint32_t>(W), L);
  };
  EXPECT_EQ(V->ClearCache(), 0);
  MainWindowServices().PostToMainWindow = saved;
  const std::vector<std::pair<std::uint32_t, std::uintptr_t>> want = {{1u, reinterpret_cast<std::uintptr_t>(V)}};
  EXPECT_EQ(posted, want);
}

TEST_F(FolderClassTest, SwitchingAutoSyncOnAsksOneResynchronisation) {
  TFilterMailFolder *V = NewFilterFolder({A});
  HolderOf(V);
  // Only a change from off to on asks for a scan. AutoSync starts on, so the first step turns it
  // off with 0 scans, true then gives 1, true again leaves 1, and after two false steps true gives
  // 2. Scans is the total so far, since Tasks is not cleared between steps.
  struct TStep {
    bool Value;
    std::size_t Scans;
  } steps[] = {{false, 0}, {true, 1}, {true, 1}, {false, 1}, {false, 1}, {true, 2}};
  for (const TStep &s : steps) {
    V->SetAutoSync(s.Value);
    EXPECT_EQ(V->AutoSync(), s.Value);
    EXPECT_EQ(std::count(Tasks.begin(), Tasks.end(), "TVFFilterScanner"), static_cast<long>(s.Scans));
  }
}

TEST_F(FolderClassTest, SetHandledFoldersKeepsTheOrderAndObservesWhatItHandles) {
  TMailFolder *C = NewTreeFolder(U, u"c");
  TFilterMailFolder *V = NewFilterFolder({A, B, C});
  const auto ids = [](TVirtualMailFolder *F) {
    std::vector<std::int64_t> r;
    for (const TFldUIDRecord &id : F->HandledIDs()) r.push_back(id.UID1);
    return r;
  };
  const std::vector<std::int64_t> abc = {A->UID1(), B->UID1(), C->UID1()};
  EXPECT_EQ(ids(V), abc);
  const auto observes = [V](TMailFolder *F) {
    const auto &o = FolderRegistry()->GetObservers(F);
    return std::find(o.begin(), o.end(), V) != o.end();
  };
  EXPECT_TRUE(observes(A) && observes(B) && observes(C));

  // The same folders in another order (and the folder itself) change nothing.
  std::vector<TMailFolder *> again = {C, V, A, B};
  bool resync = false;
  // V is dropped from the list, so what is left is the set already handled: the flag stays false
  // and the stored order A, B, C wins over the order given.
  V->SetHandledFolders(again, resync);
  EXPECT_FALSE(resync);
  EXPECT_EQ(ids(V), abc);
  EXPECT_TRUE(observes(A) && observes(B) && observes(C));
  EXPECT_FALSE(V->Handles(V));

  // One left out: a resynchronisation, and that folder is no longer observed.
  std::vector<TMailFolder *> fewer = {C, A};
  // The flag is still false here, so the true comes from this call. The list says C, A but the
  // identifiers come out as A, C: folders already handled keep their order.
  V->SetHandledFolders(fewer, resync);
  EXPECT_TRUE(resync);
  EXPECT_EQ(ids(V), (std::vector<std::int64_t>{A->UID1(), C->UID1()}));
  EXPECT_FALSE(observes(B));
  EXPECT_FALSE(V->Handles(B));
  EXPECT_TRUE(V->Handles(C));
  // The identifiers are stored as the folder's values.
  EXPECT_EQ(V->GetInt(vfv::HandledCount), 2);
  // C is now folder 1, so its pair sits at 1001 + 2 = 1003 and 1001 + 3 = 1004.
  EXPECT_EQ(V->GetInt64(vfv::HandledFirst + 2), C->UID1());
  EXPECT_EQ(V->GetInt64(vfv::HandledFirst + 3), C->UID2());
}

TEST_F(FolderClassTest, AClosedAccountsFoldersAreHiddenButKept) {
  TUser *W = NewUser(u"W");
  W->SetOKPassword(true);
  W->CreateFolders();
  UsersList().push_back(W);
  TMailFolder *X = NewTreeFolder(W, u"x");
  TFilterMailFolder *V = NewFilterFolder({A, X});
  // Locking the account hides X from the gathered folders, but its identifier stays, so unlocking
  // brings X back without a new SetHandledFolders.
  W->SetIsLocked(true);
  std::vector<TMailFolder *> shown;
  V->GetHandledFolders(shown);
  EXPECT_EQ(shown, std::vector<TMailFolder *>{A});
  EXPECT_EQ(V->HandledIDs().size(), 2u);
  W->SetIsLocked(false);
  shown.clear();
  V->GetHandledFolders(shown);
  EXPECT_EQ(shown, (std::vector<TMailFolder *>{A, X}));
}

TEST_F(FolderClassTest, InitFoldersRestoresStoredFoldersAndRemovesOrphans) {
  TFilterMailFolder *kept = NewFilterFolder({A, B});
  TFilterMailFolder *orphan = NewFilterFolder({A});
  // As loaded from the store: the values are there, the identifiers not read yet.
  std::vector<TMailFolder *> none;
  bool resync = false;
  const std::int64_t id = kept->GetInt64(vfv::HandledFirst);
  // Emptying the handled set empties the identifiers in memory; the count and the first identifier
  // are then written straight into the values, which gives the state InitFolders has to read.
  kept->SetHandledFolders(none, resync);
  kept->SetInt(vfv::HandledCount, 2);
  kept->SetInt64(vfv::HandledFirst, id);
  ASSERT_TRUE(kept->HandledIDs().empty());
  // The orphan's parent is no folder of any account's tree.
  TMailFolder *loose = NewFolder(U, "loose");
  U->Folders->DeleteSubFolder(orphan);
  orphan->Owner = loose;
  loose->AddSubFolder(orphan);

  TVirtualMailFolder::InitFolders();
  EXPECT_EQ(kept->HandledIDs().size(), 2u);
  EXPECT_TRUE(kept->Handles(A));
  EXPECT_EQ(loose->Count(), 0);
  // Once per process.
  loose->AddSubFolder(orphan);
  // The orphan hangs under loose again and stays there: the second call does no work, because
  // ResetInitFolders was not called in between.
  TVirtualMailFolder::InitFolders();
  EXPECT_EQ(loose->Count(), 1);
  loose->DeleteSubFolder(orphan);
  orphan->Owner = nullptr;
}

TEST_F(FolderClassTest, TheStoredSignaturesMakeTheRightClasses) {
  CreateFolderCreator();
  InitVirtualFolders();
  // The first signature makes a TFilterMailFolder, not the base class, although both report it,
  // because the filter folder inherits GetStorageFlags. The chat folder likewise inherits holder
  // 2.
  struct TCase {
    std::uint32_t Flags;
    const char *Class;
    std::int32_t Holder;
  } cases[] = {{kVirtualFolderFlags, "TFilterMailFolder", 16},
               {kReferencesFolderFlags, "TReferencesMailFolder", 2},
               {kAggregateFolderFlags, "TAggregateFolder", 19}};
  for (const TCase &c : cases) {
    std::unique_ptr<TMailFolder> F = FolderCreator()->CreateFolderByFlags(c.Flags, false);
    ASSERT_TRUE(F);
    EXPECT_STREQ(F->ClassName(), c.Class);
    EXPECT_EQ(F->GetHolderID(), c.Holder);
    EXPECT_EQ(F->GetStorageFlags(), c.Flags);
    EXPECT_TRUE(F->IsVirtual());
  }
  FreeFolderCreator();
}

TEST_F(FolderClassTest, TheDisplayNameFollowsTheAccountsTemplate) {
  TFilterMailFolder *V = NewFilterFolder({A});
  V->SetPhysicalName(u"Unread");
  struct TCase {
    std::u16string Template, Shown;
  } cases[] = {{u"[%Name]", u"[Unread]"}, {u"* %Name *", u"* Unread *"}, {u"plain", u"Unread"}};
  for (const TCase &c : cases) {
    U->TDataContainer::SetWStr(accv::VFolderTemplate, c.Template);
    EXPECT_EQ(V->DecodedName(), c.Shown);
    EXPECT_EQ(V->GetName(), u"Unread");
  }
}

TEST_F(FolderClassTest, AFilterFolderMadeUnderAFolderGathersFromItWithAFreeName) {
  EXPECT_EQ(DefaultHandledFolders(U, A), std::vector<TMailFolder *>{A});
  TFilterMailFolder *V = NewFilterFolder({A});
  // A virtual folder or the top level gathers from the Inbox.
  U->Inbox = B;
  // V gathers from A, so getting B shows that the answer is the Inbox and not V's own sources.
  EXPECT_EQ(DefaultHandledFolders(U, V), std::vector<TMailFolder *>{B});
  EXPECT_EQ(DefaultHandledFolders(U, U->Folders), std::vector<TMailFolder *>{B});
  // Without a folder store there is nowhere to keep it.
  EXPECT_EQ(CreateFilterFolder(U, A, {A}), nullptr);
}

}  // namespace
