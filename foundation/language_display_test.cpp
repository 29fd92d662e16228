/*
 * Checks the display rules against tables of fixed inputs and expected results. "Now" is passed in
 * as an argument, so the date cases do not depend on the day the tests run. The tables concentrate
 * on the places where rules meet: turns of the year, leap days, the edges of a week and malformed
 * suffixes. Tests that compare formatted text also depend on the locale that the interface
 * language selects, which has to give English names.
 */
#include "foundation/language_display.h"

#include <gtest/gtest.h>

namespace {

TSystemTime At(int y, int m, int d, int h, int mi) {
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(m);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  return st;
}

// "Now" for most cases: Wednesday 2024-05-15 14:30.
const TSystemTime kWednesday = At(2024, 5, 15, 14, 30);

// The cases follow the order of the checks in FormatSysDateSmart: today first, then the same week,
// then the date. Formats and separator are the same throughout, so the shape of the text shows
// which branch was taken: "9:05", "Mon, 8:00" or "12.05.2024, 8:00". The 2023 case is also in week
// 20, so it fails if week numbers are compared without the year.
TEST(SmartDateTest, ChoosesTimeWeekdayOrDateByDistanceFromNow) {
  struct TCase {
    const char *What;
    TSystemTime When;
    TSystemTime Now;
    int DateKind;
    bool TodayTimeOnly, SameWeekCustom, DateOnly;
    int TimeKind;
    std::u16string Expected;
  } cases[] = {
      {"today, time only", At(2024, 5, 15, 9, 5), kWednesday, 2, true, false, false, 1, u"9:05"},
      {"today, time only wins over date only", At(2024, 5, 15, 9, 5), kWednesday, 2, true, false, true, 1, u"9:05"},
      {"today without the switch", At(2024, 5, 15, 9, 5), kWednesday, 2, false, false, false, 1, u"15.05.2024, 9:05"},
      {"same ISO week: Monday", At(2024, 5, 13, 8, 0), kWednesday, 2, true, true, false, 1, u"Mon, 8:00"},
      {"same ISO week: Sunday after", At(2024, 5, 19, 8, 0), kWednesday, 2, true, true, false, 1, u"Sun, 8:00"},
      {"previous week's Sunday", At(2024, 5, 12, 8, 0), kWednesday, 2, true, true, false, 1, u"12.05.2024, 8:00"},
      {"same week number, last year", At(2023, 5, 17, 8, 0), kWednesday, 2, true, true, false, 1, u"17.05.2023, 8:00"},
      {"custom date only", At(2024, 1, 2, 23, 59), kWednesday, 2, true, true, true, 1, u"02.01.2024"},
      {"default 24-hour time", At(2024, 1, 2, 23, 59), kWednesday, 2, false, false, false, 0, u"02.01.2024, 23:59"},
      // The week is Now's week, whatever day the machine's clock shows.
      {"now Monday, Sunday after", At(2024, 5, 19, 8, 0), At(2024, 5, 13, 0, 0), 2, true, true, false, 1,
       u"Sun, 8:00"},
      {"now Monday, Sunday before", At(2024, 5, 12, 23, 59), At(2024, 5, 13, 0, 0), 2, true, true, false, 1,
       u"12.05.2024, 23:59"},
      {"now Sunday, Monday before", At(2024, 5, 13, 0, 0), At(2024, 5, 19, 23, 59), 2, true, true, false, 1,
       u"Mon, 0:00"},
      {"now 31 December, 30 December in week 1", At(2024, 12, 30, 7, 0), At(2024, 12, 31, 23, 59), 2, true, true,
       false, 1, u"Mon, 7:00"},
      {"now 31 December, 1 January is another year", At(2025, 1, 1, 7, 0), At(2024, 12, 31, 23, 59), 2, true,
       true, false, 1, u"01.01.2025, 7:00"},
      {"now 29 February, same day", At(2028, 2, 29, 6, 0), At(2028, 2, 29, 23, 0), 2, true, true, false, 1,
       u"6:00"},
      {"now 1 March, 29 February same week", At(2028, 2, 29, 6, 0), At(2028, 3, 1, 1, 0), 2, true, true, false, 1,
       u"Tue, 6:00"},
  };
  for (const auto &c : cases) {
    // DateKind is 2 in the whole table, so the full date uses the custom format. Force24 matters
    // only to the case with TimeKind 0, whose expected 23:59 would otherwise depend on the
    // locale's clock.
    const std::u16string text = FormatSysDateSmart(c.When, c.Now, c.DateKind, u"dd.MM.yyyy", c.TodayTimeOnly,
                                                   c.SameWeekCustom, u"ddd", u", ", c.TimeKind, true, u"H:mm",
                                                   /*LocaleKind=*/0, c.DateOnly);
    // The description is printed on a failure, as the loop alone would not tell which case it was.
    EXPECT_EQ(text, c.Expected) << c.What;
  }
}

// Both shortcuts are off and DateOnly is on, so the text is the locale's date and nothing else.
// Only the year and the month name are looked for, because word order and punctuation belong to
// the locale data. The month name is what tells the long form from the short.
TEST(SmartDateTest, LocaleDateKindsFollowTheLocale) {
  const TSystemTime st = At(2024, 3, 3, 9, 5);
  const std::u16string longDate =
      FormatSysDateSmart(st, kWednesday, 0, u"", false, false, u"", u" ", 1, false, u"H:mm", 0, true);
  const std::u16string shortDate =
      FormatSysDateSmart(st, kWednesday, 1, u"", false, false, u"", u" ", 1, false, u"H:mm", 0, true);
  EXPECT_NE(longDate.find(u"2024"), std::u16string::npos);
  EXPECT_NE(longDate.find(u"March"), std::u16string::npos);
  EXPECT_EQ(shortDate.find(u"March"), std::u16string::npos);
}

// The dates sit on both sides of a turn of the year. 2026-12-31 is itself a Thursday, 364 days
// after 1 January, and 364 / 7 + 1 gives week 53. The Friday after it shares that Thursday and so
// stays in week 53 of 2026, while 2021-01-04 is a Monday and opens week 1.
TEST(IsoWeek, YearBoundaries) {
  struct TCase {
    int Y, M, D, WeekYear, Week;
  } cases[] = {
      {2021, 1, 3, 2020, 53}, {2021, 1, 4, 2021, 1}, {2024, 12, 30, 2025, 1},
      {2024, 5, 15, 2024, 20}, {2026, 12, 31, 2026, 53}, {2027, 1, 1, 2026, 53},
  };
  for (const auto &c : cases) {
    // Neither 0 is a valid expected value here, so an output left unwritten would be noticed.
    int wy = 0, w = 0;
    IsoWeekOf(c.Y, c.M, c.D, wy, w);
    EXPECT_EQ(wy, c.WeekYear) << c.Y << "-" << c.M << "-" << c.D;
    EXPECT_EQ(w, c.Week) << c.Y << "-" << c.M << "-" << c.D;
  }
}

// 7F and 80 are the two ends of the signed range, 127 and -128. The refused texts are too short,
// contain a letter that is no hexadecimal digit, or have no bar, and must come back whole with the
// bar kept. An empty caption before a valid suffix is accepted.
TEST(CaptionPosition, SuffixOfFourSignedBytes) {
  struct TCase {
    std::u16string Text;
    bool Valid;
    std::u16string Caption;
    int L, T, W, H;
  } cases[] = {
      {u"Name|0A00F6FF", true, u"Name", 10, 0, -10, -1},
      {u"Name|0a00f6ff", true, u"Name", 10, 0, -10, -1},
      {u"Name|0A00", false, u"Name|0A00", 0, 0, 0, 0},
      {u"Name|0G00F6FF", false, u"Name|0G00F6FF", 0, 0, 0, 0},
      {u"Name|", false, u"Name|", 0, 0, 0, 0},
      {u"|7F800001", true, u"", 127, -128, 0, 1},
      {u"Plain", false, u"Plain", 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    std::u16string caption;
    TCaptionShift shift;
    EXPECT_EQ(SplitCaptionPosition(c.Text, caption, shift), c.Valid);
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(shift.Left, c.L);
    EXPECT_EQ(shift.Top, c.T);
    EXPECT_EQ(shift.Width, c.W);
    EXPECT_EQ(shift.Height, c.H);
  }
}

// The two refusals have different causes: "TOptionsDialog" is longer than the form's name, while
// "TOption" is short enough but differs from "TMainForm" at the second character.
TEST(FormEntries, HintRuleAndNamePrefixes) {
  EXPECT_TRUE(HintIsShown(u"Opens the file"));
  EXPECT_FALSE(HintIsShown(u"nograb"));
  EXPECT_FALSE(HintIsShown(u""));
  EXPECT_TRUE(FormEntryApplies(u"TOptions", u"TOptions"));
  EXPECT_TRUE(FormEntryApplies(u"TOptions", u"TOptionsDialog"));
  EXPECT_TRUE(FormEntryApplies(u"toptions", u"TOptionsDialog"));
  EXPECT_FALSE(FormEntryApplies(u"TOptionsDialog", u"TOptions"));
  EXPECT_FALSE(FormEntryApplies(u"TOption", u"TMainForm"));
}

// Language 8 stands for those without a family of their own. Language 39 is tried with 9 points
// and must give 10, which shows that the size is relative to the desktop's and not fixed.
TEST(UIFont, CjkLanguagesTakeNotoOnePointLarger) {
  EXPECT_EQ(ChooseUIFont(8, 10).Family, u"");
  EXPECT_EQ(ChooseUIFont(8, 10).PointSize, 10);
  EXPECT_EQ(ChooseUIFont(18, 10).Family, u"Noto Sans CJK SC");
  EXPECT_EQ(ChooseUIFont(29, 10).Family, u"Noto Sans CJK TC");
  EXPECT_EQ(ChooseUIFont(38, 10).Family, u"Noto Sans CJK KR");
  EXPECT_EQ(ChooseUIFont(39, 9).Family, u"Noto Sans CJK JP");
  EXPECT_EQ(ChooseUIFont(39, 9).PointSize, 10);
}

}  // namespace
