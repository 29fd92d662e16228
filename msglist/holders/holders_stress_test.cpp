// Eight threads store messages and change flags in their folders' bases and
// broadcast each change while the main thread loads the folders again and
// again and registers and drops viewers. At the end every holder holds what
// its base holds, flags included. Meant for the sanitizer build as well.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "filters/msgactions/msglist_changers.h"
#include "model/folder.h"
#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"

namespace {

constexpr int kThreads = 8;
constexpr int kChanges = 10000;
constexpr std::uint32_t kCompared = mmflag::Read | mmflag::Flagged | mmflag::Deleted;

class HoldersStressTest : public HoldersTest {
protected:
  // Base index -> the compared flags, of the messages the holder should show.
  std::map<std::int32_t, std::uint32_t> BaseState(TMailFolder *F, bool WithDeleted) {
    std::map<std::int32_t, std::uint32_t> r;
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return r;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      const std::uint32_t f = MB.GetMsgFlags(i);
      if (WithDeleted || !(f & mmflag::Deleted)) r[i] = f & kCompared;
    }
    MB.EndRead();
    return r;
  }
  static std::map<std::int32_t, std::uint32_t> HolderState(TMsgListHolder *H) {
    std::map<std::int32_t, std::uint32_t> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r[M->BaseIdx] = M->BaseFlags() & kCompared; });
    return r;
  }
};

// One worker's run over its own folder: stores and flag changes, each
// written to the base and then broadcast.
void Work(TMailFolder *F, int Seed, int Count, std::atomic<int> &Done) {
  std::mt19937 rnd(static_cast<std::uint32_t>(Seed));
  for (int k = 0; k < Count; ++k) {
    TUnixMsgBase MB(F);
    if (!MB.BeginWrite()) continue;
    const std::int32_t n = MB.Count();
    const int kind = static_cast<int>(rnd() % 8);
    if (kind < 2 || n == 0) {
      TMemoryStream S(TestMessage(static_cast<std::uint32_t>(Seed * 100000 + k)));
      const std::int32_t idx = MB.StoreMsgExMemo(&S, "s" + std::to_string(k), 0, 0, u"");
      const std::uint32_t uid = MB.fIndex->GetBaseUID(idx);
      MB.EndWrite();
      if (kind == 0) {
        GetMsgListHolders()->BroadcastChange(std::make_unique<TSingleMsgAddBroadcaster>(F, idx, uid, true));
      } else {
        TUnixMsgBase R(F);
        if (R.BeginRead()) {
          TMailMessage *M = R.GetMsgHeader(idx, F);
          R.EndRead();
          GetMsgListHolders()->BroadcastChange(TMessageAddBroadcaster::CreateFromMsg(M));
          M->Free();
        }
      }
    } else {
      const std::int32_t idx = static_cast<std::int32_t>(rnd() % static_cast<std::uint32_t>(n));
      const std::uint32_t bit = kind == 7 ? mmflag::Deleted : (kind % 2 ? mmflag::Read : mmflag::Flagged);
      const std::uint32_t now = MB.GetMsgFlags(idx);
      const bool on = !(now & bit);
      const std::uint32_t old = MB.SetMsgFlagsLocalBaseEx(idx, on ? bit : 0, on ? 0 : bit);
      const std::uint32_t next = MB.GetMsgFlags(idx);
      MB.EndWrite();
      GetMsgListHolders()->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, idx, old, next, 0, 0));
    }
  }
  ++Done;
}

TEST_F(HoldersStressTest, EightThreadsOfChangesLeaveEveryHolderEqualToItsBase) {
  TUser *U = NewUser(u"A");
  std::vector<TMailFolder *> folders;
  for (int t = 0; t < kThreads; ++t) {
    folders.push_back(NewFolder(U, "stress" + std::to_string(t)));
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t s = 0; s < 20; ++s) seeds.push_back(static_cast<std::uint32_t>(t * 1000) + s);
    Fill(folders.back(), seeds);
  }
  std::vector<TMsgListHolder *> holders;
  std::vector<std::unique_ptr<TRecordingViewer>> viewers;
  for (int t = 0; t < kThreads; ++t) {
    holders.push_back(MLHolders->GetFolderHolder(folders[static_cast<std::size_t>(t)], t % 2 == 1, true));
    viewers.push_back(std::make_unique<TRecordingViewer>());
    Show(holders.back(), *viewers.back());
  }
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back(Work, folders[static_cast<std::size_t>(t)], t + 1, kChanges / kThreads, std::ref(done));
  // Meanwhile: viewers come and go (each registration loads the folder), and folders are refreshed.
  std::mt19937 rnd(7);
  TRecordingViewer Passing;
  while (done.load() < kThreads) {
    TMsgListHolder *H = holders[rnd() % holders.size()];
    switch (rnd() % 3) {
      case 0:
        Passing.Holders.push_back(H);
        H->RegisterViewer(&Passing);
        break;
      case 1: H->UnregisterViewer(&Passing); break;
      default: MLHolders->RefreshFolder(H->AssociatedFolder(), hrtRoutine); break;
    }
    ProcessMessages();
    WaitForMessages(2);
  }
  for (auto &W : workers) W.join();
  // Everything posted is delivered, every load has ended and reported.
  EXPECT_TRUE(PumpUntil([&] {
    MLHolders->FlushPendingAdd();
    return MessageQueueLength() == 0 && MLHolders->RunningTaskCount() == 0;
  }));
  ProcessMessages();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(HolderState(holders[static_cast<std::size_t>(t)]),
              BaseState(folders[static_cast<std::size_t>(t)], t % 2 == 1));
  }
}

}  // namespace
