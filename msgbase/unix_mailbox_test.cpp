/*
 * Checks, on literal lines without a file or message base, which lines split a mailbox and what
 * date they carry. The last checks pass the writer's own separator line to both functions, so its
 * format and their parsing must change together.
 */
#include "msgbase/unix_mailbox.h"

#include <gtest/gtest.h>

namespace {

// The lines with day 32 and hour 25 have a sender without "@", so only a valid date could make
// them separators; after "a@b" their long tail would be enough.
TEST(UnixMailboxTest, SeparatorLinesAreToldFromBodyLines) {
  const struct {
    const char *Line;
    bool Separator;
  } cases[] = {
      {"From ann@example.test Thu Jan  1 00:00:00 2026", true},
      {"from ann@example.test Thu Jan  1 00:00:00 2026", true},
      {"From <> Thu Jan  1 00:00:00 2026", true},
      {"From <>", true},
      {"From MAILER-DAEMON Thu Jan  1 00:00:00 2026", true},
      {"From MAILER-DAEMON Fri Jan 02 10:11:12 +0100 2026", true},
      {"From a@b 12345678901", true},
      {"From a@b 1234567890", false},  // ten characters after the address: not enough
      {"From a@b@c Thu Jan  1 00:00:00 2026", true},  // the date still reads
      {"From a@b@c and more than ten", false},
      {"From the desk of Ann", false},
      {"From here on, it is late", false},
      {"From ", false},
      {"From:", false},
      {">From ann@example.test Thu Jan  1 00:00:00 2026", false},
      {"From someone Thu Jan 32 00:00:00 2026", false},
      {"From someone Thu Jan  1 25:00:00 2026", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsUMboxSeparator(c.Line), c.Separator) << c.Line;
}

TEST(UnixMailboxTest, TheSeparatorsDateIsRead) {
  TDateTime want = 0, t = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 1, 2, want));
  ASSERT_TRUE(TryEncodeTime(10, 11, 12, 0, t));
  want += t;
  // The zone shifts nothing: the line with +0100 must give 10:11:12 as written, not 09:11:12.
  for (const char *line : {"From a@b Fri Jan  2 10:11:12 2026", "From MAILER-DAEMON Fri Jan 02 10:11:12 +0100 2026",
                           "From a@b Fri, 2 Jan 2026 10:11:12"})
    EXPECT_DOUBLE_EQ(GetUMboxDate(line), want) << line;
  EXPECT_EQ(GetUMboxDate("From the desk of Ann"), 0);
  // What the writer puts at the head of each message reads back.
  EXPECT_TRUE(IsUMboxSeparator(MboxSeparatorLine("", want).substr(0, MboxSeparatorLine("", want).size() - 1)));
  // The LF stays on here, so the date must also read with a line end after the year.
  EXPECT_DOUBLE_EQ(GetUMboxDate(MboxSeparatorLine("a@b", want)), want);
}

}  // namespace
