/*
 * Checks the interval text in both directions, with two separators and with the end time left out.
 */
#include "widgets/time_interval_text.h"

#include <gtest/gtest.h>

TEST(TimeIntervalText, WrittenAndReadBack) {
  TTimeInterval t;
  t.Assign(9, 5, 17, 30);
  const std::u16string text = TimeIntervalText(t, u":");
  EXPECT_EQ(text, u"09:05-17:30");
  const TTimeInterval back = TimeIntervalOfText(text);
  EXPECT_EQ(back.SH, 9);
  EXPECT_EQ(back.SM, 5);
  EXPECT_EQ(back.EH, 17);
  EXPECT_EQ(back.EM, 30);
  // Another locale's separator.
  EXPECT_EQ(TimeIntervalText(t, u"."), u"09.05-17.30");
}

// The end is read as hour 24, not hour 0, so it stays later than the 8:15 start.
TEST(TimeIntervalText, ATextWithoutADashEndsAtMidnight) {
  const TTimeInterval t = TimeIntervalOfText(u"08:15");
  EXPECT_EQ(t.SH, 8);
  EXPECT_EQ(t.SM, 15);
  EXPECT_EQ(t.EH, 24);
  EXPECT_EQ(t.EM, 0);
}
