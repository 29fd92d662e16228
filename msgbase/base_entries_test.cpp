#include "msgbase/base_entries.h"

#include <gtest/gtest.h>

namespace {

TIndexEntry Entry(std::uint32_t UID) {
  TIndexEntry e;
  e.Rec.BaseUID = UID;
  e.Form = MakeIndexForm("f" + std::to_string(UID));
  return e;
}

TEST(MsgBaseEntries, ASnapshotKeepsWhatItSawWhileTheTableChanges) {
  std::vector<TIndexEntry> v;
  for (std::uint32_t u = 1; u <= 2500; ++u) v.push_back(Entry(u));
  TIndexEntries live(std::move(v));
  const TIndexEntries snap = live;
  for (std::size_t i : {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, std::size_t{2499}})
    live.Mutable(i).Rec.Flags = 7;
  for (std::uint32_t u = 2501; u <= 3100; ++u) live.push_back(Entry(u));

  ASSERT_EQ(snap.size(), 2500u);
  ASSERT_EQ(live.size(), 3100u);
  std::uint32_t expect = 1;
  for (const TIndexEntry &e : snap) {
    EXPECT_EQ(e.Rec.BaseUID, expect++);
    EXPECT_EQ(e.Rec.Flags, 0u);
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(live[i].Rec.BaseUID, i + 1);
    const bool changed = i == 0 || i == 1023 || i == 1024 || i == 2499;
    EXPECT_EQ(live[i].Rec.Flags, changed ? 7u : 0u) << i;
    EXPECT_EQ(*live[i].Form, "f" + std::to_string(i + 1));
  }
  EXPECT_EQ(live.back().Rec.BaseUID, 3100u);
}

}  // namespace
