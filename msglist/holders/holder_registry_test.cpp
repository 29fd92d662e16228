#include "msglist/holders/holder_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "foundation/exceptions.h"
#include "model/account.h"
#include "model/folder.h"
#include "foundation/message_boxes.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"
#include "msgbase/scan_actions.h"

namespace {

// A holder that stays without viewers (as the ticker's does).
class TKeptHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 90;  // an identifier no holder class of the program uses
  std::int32_t ClassID() const override { return kClassID; }
  bool KeepAlways() override { return true; }
  bool ListValid() override { return true; }
  void Refresh(THolderRefreshType, bool) override {}
  void ProcessChange(TMsgListChanger &) override {}
};

// A holder of another class with the folder holder's companion.
class TOtherHolder : public TKeptHolder {
public:
  static constexpr std::int32_t kClassID = 91;
  std::int32_t ClassID() const override { return kClassID; }
};

// A task that waits for its gate, then counts its deletion.
class TGatedTask : public TMsgListHolderTask {
public:
  TGatedTask(TMsgListHolder *O, std::atomic<bool> &Gate, std::atomic<int> &Freed)
      : TMsgListHolderTask(O), fGate(Gate), fFreed(Freed) {}
  ~TGatedTask() override { ++fFreed; }
  void MainAction() override {
    while (!fGate) SleepMs(1);
  }

private:
  std::atomic<bool> &fGate;
  std::atomic<int> &fFreed;
};

// A folder holder that records the tasks handed back.
class TCountingHolder : public TFolderMsgListHolder {
public:
  static constexpr std::int32_t kClassID = 92;
  std::int32_t ClassID() const override { return kClassID; }
  void TaskDone(TMsgListHolderTask *ATask) override {
    ++Done;
    TFolderMsgListHolder::TaskDone(ATask);
  }
  int Done = 0;
};

// Keeps the texts of the boxes shown.
class TBoxes : public THeadlessMessageBoxes {
public:
  TBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

class RegistryTest : public HoldersTest {};

TEST_F(RegistryTest, AFoldersHolderIsOneObjectAndViewDeletedGivesItsCompanion) {
  TUser *U = NewUser(u"A");
  TMailFolder *F = NewFolder(U, "f");
  TMsgListHolder *plain = MLHolders->GetFolderHolder(F, false, true);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(MLHolders->GetFolderHolder(F, false, true), plain);
  TMsgListHolder *all = MLHolders->GetFolderHolder(F, true, true);
  EXPECT_NE(all, plain);
  EXPECT_NE(dynamic_cast<TFolderAllMsgListHolder *>(all), nullptr);
  EXPECT_EQ(plain->GetDeletedMirror(true), all);
  EXPECT_EQ(all->GetDeletedMirror(false), plain);
  // Without AutoCreate nothing new is made; a class nobody registered gives nothing.
  EXPECT_EQ(MLHolders->GetFolderHolder(NewFolder(U, "g"), false, false), nullptr);
  EXPECT_EQ(MLHolders->GetHolder(77, F, false, true), nullptr);
  // A class without companion answers ViewDeleted with the plain class.
  RegisterMsgListHolder(HolderClassOf<TKeptHolder>());
  TMsgListHolder *kept = MLHolders->GetHolder(TKeptHolder::kClassID, nullptr, true, true);
  EXPECT_NE(dynamic_cast<TKeptHolder *>(kept), nullptr);
}

TEST_F(RegistryTest, AViewerRegisteredTwiceIsHeldOnce) {
  TMailFolder *F = NewFolder(NewUser(u"A"), "f");
  Fill(F, {1, 2});
  TMsgListHolder *H = MLHolders->GetFolderHolder(F, false, true);
  TRecordingViewer V, Stranger;
  Show(H, V);
  H->RegisterViewer(&V);
  EXPECT_EQ(V.ViewerRefCount(), 1);
  EXPECT_EQ(H->ViewerCount(), 1);
  H->UnregisterViewer(&Stranger);
  EXPECT_TRUE(Stranger.Events.empty());
  H->UnregisterViewer(&V);
  EXPECT_EQ(V.ViewerRefCount(), 0);
  EXPECT_EQ(V.Kinds().back(), "clear");
}

// An account's folder objects made anew: the holders of its folders (with
// their companions) tell their viewers and go while the folders live; the
// next request for a folder makes a holder of its own, and another
// account's holder stays with its viewer.
TEST_F(RegistryTest, ReleasingAnAccountsFoldersFreesTheirHoldersAndTellsTheirViewers) {
  TUser *A = NewUser(u"A"), *B = NewUser(u"B");
  TMailFolder *F = NewFolder(A, "f"), *G = NewFolder(B, "g");
  Fill(F, {1, 2});
  Fill(G, {3});
  TMsgListHolder *plain = MLHolders->GetFolderHolder(F, false, true);
  TMsgListHolder *all = MLHolders->GetFolderHolder(F, true, true);
  TMsgListHolder *other = MLHolders->GetFolderHolder(G, false, true);
  TRecordingViewer V, W;
  Show(plain, V);
  Show(other, W);
  const std::vector<std::int32_t> held = Held(plain);
  ASSERT_EQ(held.size(), 2u);
  // A holder over several folders (as the ticker's) keeps messages of both accounts.
  RegisterMsgListHolder(HolderClassOf<TKeptHolder>());
  auto *several = static_cast<TSMLHolder *>(MLHolders->GetHolder(TKeptHolder::kClassID, nullptr, false, true));
  ASSERT_NE(several, nullptr);
  for (TMsgListHolder *H : {plain, other}) {
    TMsgList L;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { L.push_back(M); });
    several->AddMessages(L, false, false, false);
  }
  ASSERT_EQ(several->GetCount(), 3);
  TRecordingViewer S;
  S.Holders.push_back(several);
  several->RegisterViewer(&S);
  MLHolders->ReleaseAccountFolders(A);
  EXPECT_TRUE(MLHolders->HasHolder(several));
  EXPECT_EQ(several->GetCount(), 1);
  EXPECT_EQ(several->FolderTable(F, false), nullptr);
  EXPECT_NE(several->FolderTable(G, false), nullptr);
  EXPECT_EQ(S.Kinds().back(), "refill");
  MLHolders->AccountFoldersReplaced();
  EXPECT_FALSE(MLHolders->HasHolder(plain));
  EXPECT_FALSE(MLHolders->HasHolder(all));
  EXPECT_TRUE(MLHolders->HasHolder(other));
  const std::vector<std::string> told = V.Kinds(), untold = W.Kinds();
  EXPECT_EQ(std::count(told.begin(), told.end(), "destroyed"), 1);
  EXPECT_EQ(V.ViewerRefCount(), 0);
  EXPECT_EQ(W.ViewerRefCount(), 1);
  EXPECT_EQ(std::count(untold.begin(), untold.end(), "destroyed"), 0);
  TMsgListHolder *again = MLHolders->GetFolderHolder(F, false, true);
  ASSERT_NE(again, nullptr);
  TRecordingViewer X;
  Show(again, X);
  EXPECT_EQ(Held(again), held);
}

TEST_F(RegistryTest, AHolderWithoutViewersLivesThirtySecondsAndGoesBeforeForty) {
  TMailFolder *F = NewFolder(NewUser(u"A"), "f");
  TMsgListHolder *H = MLHolders->GetFolderHolder(F, false, true);
  RegisterMsgListHolder(HolderClassOf<TKeptHolder>());
  TMsgListHolder *Kept = MLHolders->GetHolder(TKeptHolder::kClassID, nullptr, false, true);
  TRecordingViewer V;
  Show(H, V);
  H->UnregisterViewer(&V);
  EXPECT_GE(NextTimerDueMs(), 0) << "the sweep timer runs";
  // Ticks of the sweep timer every 10 seconds: alive at 10, 20 and 29.999 s, gone at 30.
  for (std::uint32_t at : {10000u, 20000u, 29999u}) {
    Now = H->EmptyTime + at;
    Tick(kMLHSweepTimer);
    EXPECT_TRUE(MLHolders->HasHolder(H)) << at;
  }
  // A viewer back in time finds the holder with its list.
  TRecordingViewer Back;
  Show(H, Back);
  H->UnregisterViewer(&Back);
  const std::uint32_t left = H->EmptyTime;
  Now = left + 30000;
  Tick(kMLHSweepTimer);
  EXPECT_FALSE(MLHolders->HasHolder(H));
  EXPECT_TRUE(MLHolders->HasHolder(Kept)) << "a KeepAlways holder stays";
  Now = left + 3600000;
  Tick(kMLHSweepTimer);
  EXPECT_TRUE(MLHolders->HasHolder(Kept));
}

TEST_F(RegistryTest, ATaskWhoseOwnerWasSweptIsFreedNotDelivered) {
  RegisterMsgListHolder(HolderClassOf<TCountingHolder>());
  TMailFolder *F = NewFolder(NewUser(u"A"), "f");
  auto *H = static_cast<TCountingHolder *>(MLHolders->GetHolder(TCountingHolder::kClassID, F, false, true));
  std::atomic<bool> gate{false};
  std::atomic<int> freed{0};
  MLHolders->ExecuteTask(std::make_unique<TGatedTask>(H, gate, freed), false);
  // The holder had a viewer once and is swept while the task still runs.
  TRecordingViewer V;
  H->RegisterViewer(&V);
  H->UnregisterViewer(&V);
  PumpUntil([&] { return H->Done > 0; });  // the viewer's own load
  Now = H->EmptyTime + 30000;
  Tick(kMLHSweepTimer);
  ASSERT_FALSE(MLHolders->HasHolder(H));
  gate = true;
  EXPECT_TRUE(PumpUntil([&] { return freed.load() == 1; }));
}

TEST_F(RegistryTest, ExecuteTaskWithWaitingReturnsAfterTaskDone) {
  RegisterMsgListHolder(HolderClassOf<TCountingHolder>());
  TMailFolder *F = NewFolder(NewUser(u"A"), "f");
  Fill(F, {1, 2, 3});
  auto *H = static_cast<TCountingHolder *>(MLHolders->GetHolder(TCountingHolder::kClassID, F, false, true));
  H->Refresh(hrtRoutine, true);
  EXPECT_EQ(H->Done, 1);
  EXPECT_EQ(H->GetCount(), 3);
  EXPECT_TRUE(H->GotListOnce());
}

TEST_F(RegistryTest, AScanReportReachesItsHolderOnTheMainThread) {
  RegisterMsgListHolder(HolderClassOf<TCountingHolder>());
  TMailFolder *F = NewFolder(NewUser(u"A"), "f");
  auto *H = static_cast<TCountingHolder *>(MLHolders->GetHolder(TCountingHolder::kClassID, F, false, true));
  std::thread([&] {
    auto R = std::make_unique<TScanFolderReport>();
    R->Folder = F;
    ScanFolderReportFinished()(H, std::move(R));
    // A holder that is not (or no longer) in the registry gets nothing; the report is freed.
    static int notAHolder = 0;
    ScanFolderReportFinished()(&notAHolder, std::make_unique<TScanFolderReport>());
  }).join();
  EXPECT_EQ(H->Done, 0) << "delivered by the loop, not the worker";
  ProcessMessages();
  EXPECT_EQ(H->Done, 1);
}

TEST_F(RegistryTest, ACompanionOfAnotherClassIsRefused) {
  const auto before = RegisteredMsgListHolders().size();
  try {
    RegisterMsgListHolder(HolderClassOf<TOtherHolder>(), HolderClassOf<TKeptHolder>());
    FAIL() << "no exception";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"MsgListHolder and its ViewDeleted companion have different class IDs");
  }
  EXPECT_EQ(RegisteredMsgListHolders().size(), before);
  // Registering a class again changes nothing.
  RegisterMsgListHolder(HolderClassOf<TFolderMsgListHolder>(), HolderClassOf<TFolderAllMsgListHolder>());
  EXPECT_EQ(RegisteredMsgListHolders().size(), before);
}

TEST_F(RegistryTest, ChangersAndTasksThatFindNoRegistryAreFreed) {
  TMailFolder *F = NewFolder(NewUser(u"A"), "f");
  TMsgListHolder *H = MLHolders->GetFolderHolder(F, false, true);
  std::atomic<bool> gate{true};
  std::atomic<int> freed{0};
  // Posted from a worker, then the registry goes before the loop runs.
  std::thread([&] {
    MLHolders->TaskFinished(std::make_unique<TGatedTask>(H, gate, freed));
    GetMsgListHolders()->BroadcastChange(std::make_unique<TMsgListClearBroadcaster>(F));
  }).join();
  FreeMLHolders();
  EXPECT_EQ(freed.load(), 1);
  // With no registry the message actions' door drops what it is given.
  EXPECT_EQ(GetMsgListHolders(), nullptr);
  EXPECT_FALSE(WithMLHolders([](TMLHolders &) {}));
}

TEST_F(RegistryTest, OnlyTopLevelSpecialFoldersAreProtected) {
  TUser *U = NewUser(u"A");
  auto Boxes = std::make_shared<TBoxes>();
  SetMessageBoxPresenter(Boxes);
  TMailFolder *Inbox = NewTreeFolder(U, u"Inbox");
  TMailFolder *Work = NewTreeFolder(U, u"Work");
  TMailFolder *Sub = U->NewFolderObject();
  Sub->SetData(U, Work, u"Trash");
  Work->AddSubFolder(Sub);
  struct {
    TMailFolder *F;
    bool Protected;
  } cases[] = {{Inbox, true}, {Work, false}, {Sub, false}, {nullptr, false}};
  for (const auto &c : cases) EXPECT_EQ(IsProtectedSpecialFolder(c.F, u""), c.Protected);
  EXPECT_TRUE(Boxes->Texts.empty()) << "no text, no box";
  EXPECT_TRUE(IsProtectedSpecialFolder(Inbox, u"Cannot move"));
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{u"Cannot move"});
  U->NameBox = Inbox;
  EXPECT_FALSE(IsProtectedSpecialFolder(Inbox, u""));
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
