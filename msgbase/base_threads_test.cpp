// Readers on worker threads take snapshots and read payloads while a store
// thread stores, changes fields, rewrites records and compresses.

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/base_store.h"
#include "msgbase/base_test_support.h"

namespace {

std::uint32_t SeedOf(const std::string &P) {
  auto at = P.find("Subject: message ");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(P.substr(at + 17, 12)));
}

std::size_t SizeOf(std::uint32_t Seed) { return 100 + (Seed * 7919u) % 9000; }

using MsgBaseThreadsTest = MsgBaseFolderTest;

TEST_F(MsgBaseThreadsTest, ReadersReadWhileAStoreThreadWrites) {
  TMsgBaseStore s(fBase);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, failures{0};

  // Only messages whose base UID is a multiple of 5 are deleted and compressed away.
  std::thread writer([&] {
    for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
      const std::uint32_t uid = s.Store(MakeMessage(seed, SizeOf(seed)), MakeFields(seed), MakeForm(seed));
      if (uid % 5 == 0) s.ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
      if (uid % 7 == 0) s.ChangeFixedFields(uid, [](TUNewBaseIdxRecord &r) { r.Color = 3; });
      if (uid % 50 == 1) s.RewriteHeader(uid, MakeFields(seed), MakeForm(seed) + " again");
      if (seed % 500 == 0) s.Compress();
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::string p;
      while (!done) {
        TMsgBaseSnapshot snap = s.Snapshot();
        if (snap->empty()) continue;
        for (int i = 0; i < 20; ++i) {
          const TIndexEntry &e = (*snap)[rng() % snap->size()];
          if (!s.ReadPayload(e.Rec, p)) {
            if (e.Rec.BaseUID % 5 != 0) ++failures;
            continue;
          }
          const std::uint32_t seed = SeedOf(p);
          if (p != MakeMessage(seed, SizeOf(seed)) || seed != e.Rec.BaseUID) ++failures;
          ++reads;
        }
      }
    });
  }
  writer.join();
  for (auto &r : readers) r.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(s.Count(), 1200u);  // the last Compress came after the last deletion
}

}  // namespace
