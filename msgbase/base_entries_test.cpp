/*
 * Checks that copies of the chunked entry table keep their contents while the original is changed,
 * extended or destroyed. Entries are numbered from 1 in UID, form text and position alike, so a
 * lost, repeated or misplaced entry shows up as a mismatch. Many of the sizes and indexes sit at
 * multiples of 1024, the chunk size, where a new chunk opens or another one gets copied.
 */
#include "msgbase/base_entries.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Flags keeps its default, which the tests expect to be 0 until they set it.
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
  // The first call copies the chunk list and chunk 0, the second finds both already owned, and the
  // last two copy chunks 1 and 2.
  for (std::size_t i : {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, std::size_t{2499}})
    live.Mutable(i).Rec.Flags = 7;
  // Chunk 2 holds 452 entries, so 572 appends fill it and the other 28 go into chunk 3.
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

TEST(MsgBaseEntries, SnapshotsTakenBetweenAppendsKeepTheirEntriesAsTheListGrowsAndChanges) {
  // Snapshots taken at chunk edges and past the chunk list's first room,
  // each one before the appends and changes that follow it.
  const std::vector<std::size_t> at{0, 1, 1023, 1024, 1025, 8191, 8192, 8193, 16385, 20000};
  TIndexEntries live;
  std::vector<TIndexEntries> snaps;
  for (std::uint32_t u = 1; u <= 20480; ++u) {
    // The copy comes before the append: at 8192 entries it shares a full list of 8 chunks, and the
    // next append moves the live table to a list of 16.
    if (snaps.size() < at.size() && live.size() == at[snaps.size()]) snaps.push_back(live);
    live.push_back(Entry(u));
    // A change of an older entry while snapshots share its chunk and the list.
    if (u % 3000 == 0) live.Mutable(u / 2).Rec.Flags |= 1u << (u / 3000);
  }
  for (std::size_t i : {std::size_t{0}, std::size_t{1024}, std::size_t{8192}, std::size_t{20479}})
    live.Mutable(i).Rec.Flags |= 0x100;
  // 20480 entries fill 20 chunks exactly, so this append opens another.
  live.push_back(Entry(20481));

  ASSERT_EQ(snaps.size(), at.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    const TIndexEntries &snap = snaps[k];
    ASSERT_EQ(snap.size(), at[k]);
    std::uint32_t expect = 1;
    for (const TIndexEntry &e : snap) {
      ASSERT_EQ(e.Rec.BaseUID, expect) << "snapshot of " << at[k];
      std::uint32_t flags = 0;
      // A snapshot shows only changes made before it was taken: the one of 8191 has bit 1 at index
      // 1500 and bit 2 at index 3000, but not bit 3 at index 4500, set at 9000 entries.
      for (std::uint32_t u = 3000; u <= at[k]; u += 3000)
        if (u / 2 == expect - 1) flags |= 1u << (u / 3000);
      EXPECT_EQ(e.Rec.Flags, flags) << "snapshot of " << at[k] << ", entry " << expect;
      EXPECT_EQ(*e.Form, "f" + std::to_string(expect));
      ++expect;
    }
  }
  ASSERT_EQ(live.size(), 20481u);
  for (std::size_t i = 0; i < live.size(); ++i) {
    ASSERT_EQ(live[i].Rec.BaseUID, i + 1);
    // The loop's changes use bits 1 to 6, so 0x100 never overlaps them.
    std::uint32_t flags = (i == 0 || i == 1024 || i == 8192 || i == 20479) ? 0x100u : 0u;
    for (std::uint32_t u = 3000; u <= 20480; u += 3000)
      if (u / 2 == i) flags |= 1u << (u / 3000);
    EXPECT_EQ(live[i].Rec.Flags, flags) << i;
  }
}

// A load's entries are taken from their end chunk by chunk while the load's
// room is given back: every entry arrives once, in order, with its form, and
// the table grows and changes as one built by appends does.
TEST(MsgBaseEntries, ATableTakenFromALoadHoldsItsEntriesInOrderAndGrowsAsAnother) {
  // 9000 entries need 9 chunks, more than the smallest list room of 8, and the appends below
  // double that list to 18.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                              std::size_t{1025}, std::size_t{2500}, std::size_t{9000}}) {
    SCOPED_TRACE(n);
    TIndexEntryList load;
    load.reserve(n);
    for (std::uint32_t u = 1; u <= n; ++u) load.push_back(Entry(u));
    TIndexEntries live(std::move(load));
    EXPECT_TRUE(load.empty());
    ASSERT_EQ(live.size(), n);
    std::uint32_t expect = 1;
    for (const TIndexEntry &e : live) {
      ASSERT_EQ(e.Rec.BaseUID, expect);
      ASSERT_EQ(*e.Form, "f" + std::to_string(expect));
      ++expect;
    }
    const TIndexEntries snap = live;
    // 1100 exceeds a chunk, so a new one opens whatever n is. With n = 2500 the first 572 land in
    // the chunk the snapshot shares, past the entries it counts.
    for (std::uint32_t u = static_cast<std::uint32_t>(n) + 1; u <= n + 1100; ++u) live.push_back(Entry(u));
    // With n = 0 there is no earlier entry, and n - 1 would wrap round.
    if (n > 0) live.Mutable(n - 1).Rec.Flags = 5;
    ASSERT_EQ(live.size(), n + 1100);
    for (std::size_t i = 0; i < live.size(); ++i) {
      ASSERT_EQ(live[i].Rec.BaseUID, i + 1);
      EXPECT_EQ(live[i].Rec.Flags, n > 0 && i == n - 1 ? 5u : 0u);
    }
    ASSERT_EQ(snap.size(), n);
    for (std::size_t i = 0; i < snap.size(); ++i) EXPECT_EQ(snap[i].Rec.Flags, 0u);
  }
}

TEST(MsgBaseEntries, ASnapshotKeepsItsEntriesReadableAfterTheTableAndItsCopiesAreGone) {
  std::optional<TIndexEntries> snap;
  {
    std::vector<TIndexEntry> v;
    for (std::uint32_t u = 1; u <= 3000; ++u) v.push_back(Entry(u));
    TIndexEntries live(std::move(v));
    // The snapshot co-owns the list, and through it the chunks, so they outlive the inner scope.
    snap = live;
    // The table's own copy of a shared chunk goes with the table.
    live.Mutable(1500).Rec.Flags = 3;
    // The first 72 appends fill the last chunk, still shared with the snapshot, whose own count of
    // 3000 keeps them out of its walk.
    for (std::uint32_t u = 3001; u <= 5000; ++u) live.push_back(Entry(u));
  }
  ASSERT_EQ(snap->size(), 3000u);
  std::uint32_t expect = 1;
  for (const TIndexEntry &e : *snap) {
    EXPECT_EQ(e.Rec.BaseUID, expect);
    EXPECT_EQ(e.Rec.Flags, 0u);
    EXPECT_EQ(*e.Form, "f" + std::to_string(expect));
    ++expect;
  }
}

}  // namespace
