/*
 * Checks the pure conversion functions of the EWS tags unit with tables of inputs and expected
 * results. The flag tests go through the conversion in both directions and through the split by
 * mask, and the tag tests run from finding a level, through removing tags, to normalising and
 * appending. Texts are converted to UTF-8 before they are compared or printed, so that a failing
 * case shows readable text. The tests share no state and need no account or library.
 */
#include "connectors/ews/ews_tags.h"

#include <gtest/gtest.h>

#include "platform/utf.h"

namespace {

using namespace ews;

// Walks single-bit local values through the conversion; 16, 32 and 128 have no counterpart and
// must give 0. The way back is checked only for flags that have one, since 0 could not say which
// local bit it came from.
TEST(EwsFlags, LocalFlagsAndServerFlagsCorrespondByTheTable) {
  struct TCase {
    std::uint32_t Local;
    TEwsStdFlags Ews;
  };
  const TCase Cases[] = {{1, EwsFlag(isfDeleted)}, {2, EwsFlag(isfSeen)},   {4, EwsFlag(isfAnswered)},
                         {8, EwsFlag(isfDraft)},   {64, EwsFlag(isfFlagged)}, {16, 0}, {32, 0}, {128, 0}};
  for (const TCase &C : Cases) {
    EXPECT_EQ(ToEwsStdFlags(C.Local), C.Ews) << C.Local;
    if (C.Ews) {
      EXPECT_EQ(FromEwsStdFlags(C.Ews), C.Local) << C.Local;
    }
  }
  // 0xFF is 255, so the server part is 64 + 8 + 4 + 2 + 1 = 79 and the rest is 128 + 32 + 16 =
  // 176.
  const TEwsFlagSplit S = SplitEwsFlags(0xFFu);
  EXPECT_EQ(S.Server, 79u);
  EXPECT_EQ(S.Rest, 0xFFu & ~79u);
  // isfRecent is bit 5 on the server's side and has no local flag, so it must vanish and not come
  // back as local 32.
  EXPECT_EQ(FromEwsStdFlags(EwsFlag(isfRecent)), 0u);
}

TEST(EwsFlags, PriorityGivesImportance) {
  // The pairs with 2 and 5 pin down that only exactly 1 is high; larger priorities count as
  // normal.
  const std::pair<std::int32_t, std::int32_t> Cases[] = {{1, 2}, {-1, 0}, {0, 1}, {2, 1}, {5, 1}};
  for (auto [Priority, Importance] : Cases) EXPECT_EQ(EwsImportance(Priority), Importance) << Priority;
}

TEST(EwsTags, TheLevelIsTheHighestSensitivityTagNamed) {
  const std::pair<const char16_t *, std::int32_t> Cases[] = {
      {u"", kNoSensitivity},
      {u"Work; Home", kNoSensitivity},
      {u"Sensitivity:Normal", 0},
      {u"A; Sensitivity:Personal", 1},
      {u"Sensitivity:Normal; Sensitivity:Private", 2},
      {u"Sensitivity:Private; Sensitivity:Confidential; B", 3},
  };
  for (auto [Tags, Level] : Cases) EXPECT_EQ(SensitivityLevel(Tags), Level) << Utf16ToUtf8(Tags);
}

TEST(EwsTags, RemovingSensitivityTagsLeavesNoStraySeparator) {
  const std::pair<const char16_t *, const char16_t *> Cases[] = {
      {u"Work; Home", u"Work; Home"},
      {u"Sensitivity:Private; Work", u"Work"},
      // A trailing tag took its separator before it with it.
      {u"Work; Sensitivity:Private", u"Work"},
      {u"Work; Sensitivity:Normal; Home", u"Work; Home"},
      {u"Sensitivity:Confidential; Sensitivity:Personal", u""},
      {u"A; Sensitivity:Normal; B; Sensitivity:Private", u"A; B"},
  };
  for (auto [In, Out] : Cases) EXPECT_EQ(Utf16ToUtf8(RemoveSensitivityTags(In)), Utf16ToUtf8(Out)) << Utf16ToUtf8(In);
}

TEST(EwsTags, ANewTagFollowsASingleSeparator) {
  struct TCase {
    const char16_t *In;
    const char16_t *Out;
    std::int32_t Level;
  };
  // In the first case level 2 beats level 0 although the lower tag stands later, and the surviving
  // tag moves behind Work.
  const TCase Cases[] = {
      {u"Sensitivity:Private; Work; Sensitivity:Normal", u"Work; Sensitivity:Private", 2},
      {u"Work; Sensitivity:Private", u"Work; Sensitivity:Private", 2},
      {u"Sensitivity:Personal", u"Sensitivity:Personal", 1},
      {u"  Work ", u"Work", kNoSensitivity},
  };
  for (const TCase &C : Cases) {
    // 99 is no level, so a call that left the output parameter unwritten would fail the check
    // below.
    std::int32_t Level = 99;
    EXPECT_EQ(Utf16ToUtf8(NormaliseSensitivityTags(C.In, Level)), Utf16ToUtf8(C.Out)) << Utf16ToUtf8(C.In);
    EXPECT_EQ(Level, C.Level) << Utf16ToUtf8(C.In);
  }
  // Appending does not look for a sensitivity tag already there; the old one stays unless it is
  // removed first, as in the next check.
  EXPECT_EQ(Utf16ToUtf8(AppendSensitivityTag(1, u"Work; Sensitivity:Private")),
            "Work; Sensitivity:Private; Sensitivity:Personal");
  EXPECT_EQ(Utf16ToUtf8(AppendSensitivityTag(1, RemoveSensitivityTags(u"Work; Sensitivity:Private"))),
            "Work; Sensitivity:Personal");
  // A text of blanks counts as empty once trimmed, so no separator is put before the tag.
  EXPECT_EQ(Utf16ToUtf8(AppendSensitivityTag(3, u" ")), "Sensitivity:Confidential");
}

}  // namespace
