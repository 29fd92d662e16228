#include "search/finder/finder_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "filters/msgactions/msglist_changers.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"
#include "search/finder/search_folders_test_support.h"

namespace {

// What the search window's updater would get: the found messages (counted
// copies, in the order found) and the end of the search; it asks to stop
// once StopAfter records were reported.
class TCollectingUpdater : public TFindMsgUpdater {
public:
  ~TCollectingUpdater() override {
    for (TMailMessage *M : Found) M->DecUse();
  }
  void AddMessage(TMailMessage *M) override {
    std::lock_guard g(fLock);
    Found.push_back(M->_Copy(true));
  }
  void UpdateFolder(TMailFolder *, std::int32_t, bool, std::int32_t) override { ++fReported; }
  void TaskFinished(TObject *) override { Finished = true; }
  bool CheckStop() override {
    {
      // A held search waits here, on its task thread, until the test lets it go on.
      std::unique_lock l(fGateLock);
      if (fHeld) {
        fEntered = true;
        fGateChanged.notify_all();
        fGateChanged.wait_for(l, std::chrono::seconds(10), [this] { return !fHeld; });
      }
    }
    return StopAt >= 0 && fReported.load() >= StopAt;
  }
  // The next search stops at its first check until Release; WaitHeld answers
  // once it stands there (false after 10 seconds).
  void Hold() {
    std::lock_guard l(fGateLock);
    fHeld = true;
    fEntered = false;
  }
  bool WaitHeld() {
    std::unique_lock l(fGateLock);
    return fGateChanged.wait_for(l, std::chrono::seconds(10), [this] { return fEntered; });
  }
  void Release() {
    {
      std::lock_guard l(fGateLock);
      fHeld = false;
    }
    fGateChanged.notify_all();
  }
  std::vector<std::pair<std::string, std::int32_t>> Seen() {
    std::lock_guard g(fLock);
    std::vector<std::pair<std::string, std::int32_t>> r;
    for (TMailMessage *M : Found) r.emplace_back(M->Folder == A ? "a" : "b", M->BaseIdx);
    return r;
  }
  std::vector<TMailMessage *> Found;
  std::atomic<bool> Finished{false};
  int StopAt = -1;
  TMailFolder *A = nullptr;

private:
  std::mutex fLock;
  std::atomic<int> fReported{0};
  std::mutex fGateLock;
  std::condition_variable fGateChanged;
  bool fHeld = false, fEntered = false;
};

class FinderHolderTest : public SearchFoldersTest {
protected:
  void SetUp() override {
    SearchFoldersTest::SetUp();
    fUpdater = new TCollectingUpdater();
    fUpdater->IncUse();
    fUpdater->A = A;
  }
  void TearDown() override {
    fUpdater->DecUse();
    SearchFoldersTest::TearDown();
  }
  // Runs a search of the folders to its end; the holder stays the registry's.
  TMsgFinderHolder *Search(const std::u16string &Text, const std::vector<TObject *> &Folders) {
    auto *p = new TFindMsgParams();
    p->IncRef();
    p->fScope = findscope::TextPresent;
    p->fText = Text;
    p->fFolders = FolderListToText(Folders);
    auto *H = static_cast<TMsgFinderHolder *>(MLHolders->GetHolder(TMsgFinderHolder::kClassID, p, false, true));
    p->DecRef();
    EXPECT_NE(H, nullptr);
    if (!H) return nullptr;
    H->OnRequestUpdater = [this](TMsgFinderHolder *, TFindMsgUpdater *&X) { X = fUpdater; };
    H->OnFinishRequests = [this](TMsgFinderHolder *) { ++fFinishRequests; };
    H->Refresh(hrtRoutine, false);
    EXPECT_TRUE(PumpUntil([this] { return fUpdater->Finished.load(); }));
    EXPECT_FALSE(H->Running());
    return H;
  }

  // A search for "report" in both folders whose results the holder holds and
  // V watches, from a clean slate of its events.
  TMsgFinderHolder *SearchWatchedBy(TRecordingViewer &V) {
    TMsgFinderHolder *H = Search(u"&\r\n30:report", {A, B});
    if (!H) return nullptr;
    H->AddFound(fUpdater->Found);
    V.Holders.push_back(H);
    H->RegisterViewer(&V);
    ProcessMessages();
    V.Events.clear();
    return H;
  }

  TCollectingUpdater *fUpdater = nullptr;
  int fFinishRequests = 0;
};

using TSeen = std::vector<std::pair<std::string, std::int32_t>>;

TEST_F(FinderHolderTest, FoldersAreSearchedNewestFirstAndHeldOnce) {
  TMsgFinderHolder *H = Search(u"&\r\n30:report", {A, B});
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(fUpdater->Seen(), (TSeen{{"a", 2}, {"a", 0}, {"b", 1}, {"b", 0}}));
  EXPECT_EQ(fFinishRequests, 1);
  // The window hands the holder what it got; what it hands twice is held once.
  H->AddFound(fUpdater->Found);
  H->AddFound(fUpdater->Found);
  EXPECT_EQ(Held(H), (std::vector<std::int32_t>{0, 0, 1, 2}));
  EXPECT_EQ(H->GetCount(), 4);
}

TEST_F(FinderHolderTest, AStopEndsTheWalkAtTheNextRecord) {
  fUpdater->StopAt = 1;
  Search(u"&\r\n30:report", {A, B});
  // The stop comes at the first record read: its walk ends there, and the next folder is not read.
  EXPECT_EQ(fUpdater->Seen(), (TSeen{{"a", 2}}));
}

TEST_F(FinderHolderTest, AFolderWhoseBaseCannotBeOpenedIsPassedOver) {
  TMailFolder *C = NewTreeFolder(U, u"gone/c");  // its base would lie in a folder that does not exist
  Search(u"&\r\n30:report", {C, B});
  EXPECT_EQ(fUpdater->Seen(), (TSeen{{"b", 1}, {"b", 0}}));
}

TEST_F(FinderHolderTest, AStopBeforeTheFirstFolderFindsNothing) {
  fUpdater->StopAt = 0;
  Search(u"", {A, B});
  EXPECT_TRUE(fUpdater->Seen().empty());
}

TEST_F(FinderHolderTest, ASearchWithoutFoldersEndsAtOnce) {
  TMsgFinderHolder *H = Search(u"&\r\n30:report", {});
  ASSERT_NE(H, nullptr);
  EXPECT_TRUE(fUpdater->Seen().empty());
  EXPECT_EQ(fFinishRequests, 1);
}

TEST_F(FinderHolderTest, HeldMessagesFollowLaterChanges) {
  TRecordingViewer V;
  TMsgFinderHolder *H = SearchWatchedBy(V);
  ASSERT_NE(H, nullptr);
  // Flagged: shown as changed; deleted: it leaves.
  MLHolders->DeliverChange(TMsgListFlagChanger::CreateSingleFlag(A, 0, 0, mmflag::Flagged, 0, 0));
  MLHolders->DeliverChange(TMsgListFlagChanger::CreateSingleFlag(B, 1, 0, mmflag::Deleted, 0, 0));
  ProcessMessages();
  ASSERT_EQ(V.Events.size(), 2u);
  EXPECT_EQ(V.Events[0].Kind, "changed");
  EXPECT_EQ(V.Events[0].Indexes, std::vector<std::int32_t>{0});
  EXPECT_EQ(V.Events[1].Kind, "deleted");
  EXPECT_EQ(V.Events[1].Indexes, std::vector<std::int32_t>{1});
  EXPECT_EQ(Held(H), (std::vector<std::int32_t>{0, 0, 2}));
}

// The search window watches no list of the holder. The registry's sweep of
// unwatched holders, due while the search runs, leaves it: its end is still
// reported; the sweep after the end frees it.
TEST_F(FinderHolderTest, ASweepWhileTheSearchRunsKeepsTheHolderUntilItsEnd) {
  auto *p = new TFindMsgParams();
  p->IncRef();
  p->fScope = findscope::TextPresent;
  p->fText = u"&\r\n30:report";
  p->fFolders = FolderListToText({A, B});
  auto *H = static_cast<TMsgFinderHolder *>(MLHolders->GetHolder(TMsgFinderHolder::kClassID, p, false, true));
  p->DecRef();
  ASSERT_NE(H, nullptr);
  H->OnRequestUpdater = [this](TMsgFinderHolder *, TFindMsgUpdater *&X) { X = fUpdater; };
  H->OnFinishRequests = [this](TMsgFinderHolder *) { ++fFinishRequests; };
  fUpdater->Hold();
  H->Refresh(hrtRoutine, false);
  ASSERT_TRUE(fUpdater->WaitHeld());
  // Long past any time an unwatched holder is kept.
  Now += 10 * kMLHKeepEmptyMs;
  Tick(kMLHSweepTimer);
  const bool kept = MLHolders->HasHolder(H);
  fUpdater->Release();
  ASSERT_TRUE(kept) << "swept while its search ran";
  EXPECT_TRUE(PumpUntil([this] { return fUpdater->Finished.load(); }));
  EXPECT_EQ(fFinishRequests, 1);
  EXPECT_EQ(fUpdater->Seen(), (TSeen{{"a", 2}, {"a", 0}, {"b", 1}, {"b", 0}}));
  ASSERT_FALSE(H->Running());
  Tick(kMLHSweepTimer);
  EXPECT_FALSE(MLHolders->HasHolder(H));
}

// A search lists what was there when it ran: a matching message stored later
// in a searched folder, announced as the folder's lists hear of it, stays out.
TEST_F(FinderHolderTest, ANewMessageInASearchedFolderDoesNotJoin) {
  TRecordingViewer V;
  TMsgFinderHolder *H = SearchWatchedBy(V);
  ASSERT_NE(H, nullptr);
  Store(A, "report five");
  TUnixFolderBase MB(A);
  ASSERT_TRUE(MB.BeginRead());
  std::vector<TMailMessage *> recs;
  MB.LoadMsgHeaders(recs, A, mbdHide);
  MB.EndRead();
  ASSERT_EQ(recs.size(), 4u);
  MLHolders->BroadcastChange(TMessageAddBroadcaster::CreateFromMsg(recs[3]));
  MLHolders->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(A, 3, recs[3]->BaseUID(), true));
  for (TMailMessage *M : recs) M->DecUse();
  ProcessMessages();
  EXPECT_TRUE(V.Events.empty());
  EXPECT_EQ(Held(H), (std::vector<std::int32_t>{0, 0, 1, 2}));
  EXPECT_EQ(H->GetCount(), 4);
}

// A virtual folder without a base of its own, whose holder (class 90) holds
// the messages of another folder given to it.
class TTestVirtualFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
  bool NeedsBase() override { return false; }
  std::int32_t GetHolderID() const override { return 90; }
  TMailFolder *Source = nullptr;
};

class TTestVirtualHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 90;
  std::int32_t ClassID() const override { return kClassID; }
  void SetData(TObject *AData) override { fFolder = dynamic_cast<TTestVirtualFolder *>(AData); }
  bool ItsMe(TObject *AData, bool) override { return AData == fFolder; }
  bool ListValid() override { return fLoaded; }
  void Refresh(THolderRefreshType, bool) override {
    fLoaded = true;
    TUnixFolderBase mb(fFolder->Source);
    if (!mb.BeginRead()) return;
    std::vector<TMailMessage *> recs;
    mb.LoadMsgHeaders(recs, fFolder->Source, mbdHide);
    mb.EndRead();
    AddMessages(recs, true, false, false);
    for (TMailMessage *M : recs) M->DecUse();
  }
  void ProcessChange(TMsgListChanger &) override {}

private:
  TTestVirtualFolder *fFolder = nullptr;
  bool fLoaded = false;
};

// A virtual folder's held messages pass the searcher too; what the local
// search of a handled folder finds as well is held once.
TEST_F(FinderHolderTest, AVirtualFolderContributesWhatItsHolderHolds) {
  RegisterMsgListHolder(HolderClassOf<TTestVirtualHolder>());
  auto *V = new TTestVirtualFolder();
  V->AfterConstruction();
  V->Source = B;
  V->SetData(U, U->Folders, u"virtual");
  U->Folders->AddSubFolder(V);
  TMsgFinderHolder *H = Search(u"&\r\n30:four", {V, A, B});
  ASSERT_NE(H, nullptr);
  // B's message 1 is found by the local search of B and through the virtual folder.
  TSeen seen = fUpdater->Seen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (TSeen{{"b", 1}, {"b", 1}}));
  H->AddFound(fUpdater->Found);
  EXPECT_EQ(Held(H), std::vector<std::int32_t>{1});
}

// The virtual folder's holder, which nobody watches, is read by the search
// on its thread: a sweep due while the search runs leaves it, the search
// still finds what it holds, and the sweep after the end frees it.
TEST_F(FinderHolderTest, ASweepWhileTheSearchRunsKeepsTheVirtualFoldersHolder) {
  RegisterMsgListHolder(HolderClassOf<TTestVirtualHolder>());
  auto *V = new TTestVirtualFolder();
  V->AfterConstruction();
  V->Source = B;
  V->SetData(U, U->Folders, u"virtual");
  U->Folders->AddSubFolder(V);
  auto *p = new TFindMsgParams();
  p->IncRef();
  p->fScope = findscope::TextPresent;
  p->fText = u"&\r\n30:four";
  p->fFolders = FolderListToText({V});
  auto *H = static_cast<TMsgFinderHolder *>(MLHolders->GetHolder(TMsgFinderHolder::kClassID, p, false, true));
  p->DecRef();
  ASSERT_NE(H, nullptr);
  H->OnRequestUpdater = [this](TMsgFinderHolder *, TFindMsgUpdater *&X) { X = fUpdater; };
  fUpdater->Hold();
  H->Refresh(hrtRoutine, false);
  ASSERT_TRUE(fUpdater->WaitHeld());
  TMsgListHolder *VH = MLHolders->GetFolderHolder(V, false, false);
  ASSERT_NE(VH, nullptr);
  // Long past any time an unwatched holder is kept.
  Now += 10 * kMLHKeepEmptyMs;
  Tick(kMLHSweepTimer);
  const bool kept = MLHolders->HasHolder(VH);
  fUpdater->Release();
  ASSERT_TRUE(kept) << "the virtual folder's holder was swept while the search read it";
  EXPECT_TRUE(PumpUntil([this] { return fUpdater->Finished.load(); }));
  EXPECT_EQ(fUpdater->Seen(), (TSeen{{"b", 1}}));
  ASSERT_FALSE(H->Running());
  Tick(kMLHSweepTimer);
  EXPECT_FALSE(MLHolders->HasHolder(VH));
}

}  // namespace
