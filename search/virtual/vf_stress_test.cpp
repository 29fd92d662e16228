// Eight threads change flags of the messages of four folders, store new ones
// and broadcast each change while the main thread refreshes a filter folder
// of unread messages over those folders and viewers come and go. At the end
// the filter folder's list and counters equal a fresh scan. Meant for the
// sanitizer build as well.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "search/virtual/vf_test_support.h"

namespace {

constexpr int kThreads = 8;
constexpr int kFolders = 4;
constexpr int kChanges = 4000;

using FilterFolderStressTest = VirtualFoldersTest;

TEST_F(FilterFolderStressTest, EightThreadsOfChangesLeaveTheFilterFolderEqualToAFreshScan) {
  std::vector<TMailFolder *> folders;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(NewTreeFolder(U, u"s" + IntToStrW(f)));
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t s = 0; s < 30; ++s) seeds.push_back(static_cast<std::uint32_t>(f * 1000) + s);
    Fill(folders.back(), seeds);
  }
  TFilterMailFolder *V = NewFilterFolder(folders, vfpre::Unread);
  TMsgListHolder *H = MLHolders->GetHolder(TVFFilterHolder::kClassID, V, false, true);
  TRecordingViewer Watching;
  Watching.Holders.push_back(H);
  H->RegisterViewer(&Watching);

  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back(StoreAndChangeFlags, folders[static_cast<std::size_t>(t % kFolders)], t + 1, kChanges / kThreads,
                         std::ref(done));
  std::mt19937 rnd(11);
  TRecordingViewer Passing;
  while (done.load() < kThreads) {
    switch (rnd() % 4) {
      case 0:
        Passing.Holders.push_back(H);
        H->RegisterViewer(&Passing);
        break;
      case 1: H->UnregisterViewer(&Passing); break;
      case 2: H->Refresh(hrtRoutine, false); break;
      default: H->Refresh(hrtMajorChange, false); break;
    }
    ProcessMessages();
    WaitForMessages(2);
  }
  for (auto &W : workers) W.join();
  // Every change delivered, every check and scan reported.
  ASSERT_TRUE(PumpUntil([&] {
    MLHolders->FlushPendingAdd();
    return MessageQueueLength() == 0 && MLHolders->RunningTaskCount() == 0 &&
           static_cast<TVFFilterHolder *>(H)->WaitingCheck() == nullptr;
  }));
  ProcessMessages();

  std::set<std::pair<TMailFolder *, std::int32_t>> held, fresh;
  std::int32_t unread = 0;
  H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { held.insert({M->Folder, M->BaseIdx}); });
  TVFFilterScanner scan(nullptr, V);
  scan.MainAction();
  ASSERT_TRUE(scan.Complete);
  for (int i = 0; i < scan.Msgs.Count(); ++i) {
    auto *M = static_cast<TMailMessage *>(scan.Msgs.GetItem(i));
    fresh.insert({M->Folder, M->BaseIdx});
    unread += M->Unread() ? 1 : 0;
  }
  EXPECT_EQ(held, fresh);
  EXPECT_EQ(V->Total(), static_cast<std::int32_t>(fresh.size()));
  EXPECT_EQ(V->Unread(), unread);
  EXPECT_EQ(static_cast<TVFFilterHolder *>(H)->Index()->Count(), static_cast<std::int32_t>(fresh.size()));
}

}  // namespace
