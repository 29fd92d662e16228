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
    workers.emplace_back(StoreAndChangeFlags, folders[static_cast<std::size_t>(t)], t + 1, kChanges / kThreads,
                         std::ref(done));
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
