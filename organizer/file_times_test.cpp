/*
 * Checks the time conversions against tables of known dates, stamps and pictures, and the stamps
 * also by random round trips. The fixture pins the zone shift and the start-up date before each
 * test and puts the old values back afterwards, so the machine's own zone does not decide the
 * results. Many expected times are built with the encoders under test themselves, so a literal
 * tick count ties those to an outside value.
 */
#include "organizer/file_times.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/messages.h"
#include "platform/utf.h"

namespace {

// Start-up values as the module fixes them, with a zone one hour east of UTC.
constexpr std::int64_t kBiasEastOneHour = -kFTHour;

class FileTimesTest : public ::testing::Test {
protected:
  void SetUp() override {
    fSaved = FileTimeStartup();
    StartFileTimes({kBiasEastOneHour, 2024, 2, 28});
  }
  void TearDown() override {
    StartFileTimes(fSaved);
    // Two tests install a clock of their own, which must not stay in force for later tests.
    SetUtcClock(nullptr);
  }
  TFileTimeStartup fSaved;
};

TFileTime At(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(Mo), static_cast<std::uint16_t>(D)) +
         EncodeTimeFT(static_cast<std::uint16_t>(H), static_cast<std::uint16_t>(Mi), static_cast<std::uint16_t>(S), 0);
}

TEST_F(FileTimesTest, DecodesDatesWithSundayAsSeven) {
  struct Case {
    int Y, M, D, WeekDay;
  } cases[] = {{2024, 1, 7, 7}, {2024, 1, 8, 1}, {2024, 2, 29, 4}, {2026, 12, 31, 4}, {1601, 1, 1, 1}, {2023, 12, 31, 7}};
  for (const Case &c : cases) {
    std::uint16_t y, m, d, wd = 0;
    const TFileTime v = At(c.Y, c.M, c.D, 23, 59, 59);
    ASSERT_TRUE(DecodeDateFT(v, y, m, d, &wd));
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(m, c.M);
    EXPECT_EQ(d, c.D);
    EXPECT_EQ(wd, c.WeekDay) << c.Y << "-" << c.M << "-" << c.D;
    EXPECT_EQ(DayOfWeekFT(v), c.WeekDay);
  }
}

TEST_F(FileTimesTest, EncodeDateRefusesDaysThatDoNotExist) {
  // This is 109205 days of 864000000000 units each, the distance from 1601-01-01 to day zero of
  // the date-time values.
  EXPECT_EQ(At(1899, 12, 30), 94353120000000000LL);
  EXPECT_NO_THROW(EncodeDateFT(2024, 2, 29));
  // 1900 is no leap year under the Gregorian century rule, and 1600-12-31 is a real day but lies
  // just before the count begins.
  struct Case {
    std::uint16_t Y, M, D;
  } bad[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}, {1600, 12, 31}};
  for (const Case &c : bad) {
    try {
      EncodeDateFT(c.Y, c.M, c.D);
      ADD_FAILURE() << c.Y << "-" << c.M << "-" << c.D << " was accepted";
    } catch (const EConvertError &e) {
      EXPECT_EQ(ExceptionMessage(e), u"Invalid date to convert");
    }
  }
}

TEST_F(FileTimesTest, PartsOfAMoment) {
  // Adds 123 ms and 4567 units below a millisecond, to show which functions keep the fraction and
  // which drop it.
  const TFileTime v = At(2024, 12, 31, 13, 45, 7) + 123 * 10000 + 4567;
  EXPECT_EQ(DateOfFT(v), At(2024, 12, 31));
  EXPECT_EQ(TimeOfDayFT(v), EncodeTimeFT(13, 45, 7, 123) + 4567);
  EXPECT_EQ(TruncToSecondsFT(v), At(2024, 12, 31, 13, 45, 7));
  std::uint16_t h, mi, s, ms;
  DecodeTimeFT(v, h, mi, s, ms);
  EXPECT_EQ((std::vector<int>{h, mi, s, ms}), (std::vector<int>{13, 45, 7, 123}));
  // The gap is 365.5 days; rounding down instead would make the reverse difference -366.
  EXPECT_EQ(DaysBetweenFT(At(2025, 3, 1), At(2024, 2, 29, 12)), 365);  // truncated toward zero
  EXPECT_EQ(DaysBetweenFT(At(2024, 2, 29, 12), At(2025, 3, 1)), -365);
  EXPECT_EQ(DayNumberFT(At(1601, 1, 2, 23)), 1);
}

TEST_F(FileTimesTest, DateTimeValues) {
  EXPECT_DOUBLE_EQ(FTToDateTime(At(1899, 12, 30, 18)), 0.75);
  EXPECT_DOUBLE_EQ(FTToDateTime(At(1899, 12, 29, 6)), -1.25);  // time subtracted before the epoch day
  EXPECT_EQ(DateTimeToFT(45351.5), At(2024, 2, 29, 12));
  EXPECT_EQ(DateTimeToFT(-200000.0), 0);  // before 1601: no time
}

TEST_F(FileTimesTest, ReadsStampsAndLooserForms) {
  // With the bias at minus one hour, a Z stamp reads one hour later. Years 1800 and 2301 turn into
  // 2001 rather than the start-up 2024, while month 13 and day 32 are pulled back to 12 and 31.
  struct Case {
    const char *Text;
    TFileTime Expected;
  } cases[] = {
      {"20240115T093000", At(2024, 1, 15, 9, 30)},
      {"20240115T093000Z", At(2024, 1, 15, 10, 30)},  // one hour east of UTC
      {"20240115t093000z", At(2024, 1, 15, 10, 30)},
      {"2024-01-15 09:30:00", At(2024, 1, 15, 9, 30)},
      {"20230229T120000", 432000000000LL},  // no such day: the time alone
      {"18000101T000000", At(2001, 1, 1)},
      {"23010101T000000", At(2001, 1, 1)},
      {"20241301T000000", At(2024, 12, 1)},
      {"20240100T000000", At(2024, 1, 1)},
      {"20240132T000000", At(2024, 1, 31)},
      {"20240229T235959", At(2024, 2, 29, 23, 59, 59)},
      {"2024", At(2024, 2, 28)},              // the start-up month and day
      {"xxxx0315T080000", At(2024, 3, 15, 8)},  // an unreadable year keeps the start-up year
  };
  for (const Case &c : cases) EXPECT_EQ(ICalToFT(c.Text), c.Expected) << c.Text;
}

TEST_F(FileTimesTest, WritesStamps) {
  const TFileTime v = At(2026, 12, 31, 23, 30, 5);
  EXPECT_EQ(FTToICalLocal(v), "20261231T233005");
  EXPECT_EQ(FTToICalUTC(v), "20261231T223005Z");
  // A bias of plus five hours takes 23:30:05 to 04:30:05 of the next day, which here is also the
  // next year.
  StartFileTimes({5 * kFTHour, 2024, 2, 28});  // five hours west
  EXPECT_EQ(FTToICalUTC(v), "20270101T043005Z");
  EXPECT_EQ(ICalToFT("20270101T043005Z"), v);
}

TEST_F(FileTimesTest, EmptyStampIsTheStartUpDateAtTheCurrentTime) {
  // The clock has passed two midnights since the start-up date.
  SetUtcClock([] { return At(2024, 3, 1, 12, 15, 30) + 4321; });
  // The fixed clock makes separate readings of the time agree, and using LocalNowFT on this side
  // too cancels out the machine's zone. The reader fills in whole seconds only, so the extra 4321
  // units are cut off.
  const TFileTime expected = At(2024, 2, 28) + TruncToSecondsFT(TimeOfDayFT(LocalNowFT()));
  EXPECT_EQ(ICalToFT(""), expected);
  EXPECT_EQ(DateOfFT(ICalToFT("")), At(2024, 2, 28));
}

TEST_F(FileTimesTest, StampsRoundTripFrom1900To2300) {
  for (std::int64_t bias : {kBiasEastOneHour, std::int64_t(0), 7 * kFTHour, -(13 * kFTHour + 45 * kFTMinute)}) {
    StartFileTimes({bias, 2024, 2, 28});
    std::mt19937_64 random(1601);
    // Moments are drawn in whole seconds because a stamp holds no fraction; the upper end is the
    // midnight that starts 2300-12-31.
    const std::int64_t lo = At(1900, 1, 1) / kFTSecond, hi = (At(2301, 1, 1) - kFTDay) / kFTSecond;
    std::uniform_int_distribution<std::int64_t> second(lo, hi);
    for (int i = 0; i < 10000; ++i) {
      const TFileTime v = second(random) * kFTSecond;
      // A UTC stamp of the last hours of 2300 (or first of 1900) leaves the range read back.
      const std::string utc = FTToICalUTC(v);
      // Four-digit years sort as text in number order. Outside this range ICalToFT would put 2001
      // in place of the year, and the round trip could not hold.
      if (utc.compare(0, 4, "1900") >= 0 && utc.compare(0, 4, "2300") <= 0) {
        ASSERT_EQ(ICalToFT(utc), v) << utc;
      }
      ASSERT_EQ(ICalToFT(FTToICalLocal(v)), v) << FTToICalLocal(v);
    }
  }
}

// Pictures on a Monday, the last day of a year and a leap day, in two
// locales named outright so that the user's locale plays no part.
TEST_F(FileTimesTest, DateTimePictures) {
  const TFileTime monday = At(2024, 1, 1, 9, 5, 3);
  const TFileTime yearEnd = At(2026, 12, 31, 23, 59, 59);
  const TFileTime leapDay = At(2024, 2, 29);
  // The same mm means minutes after hh and the month before it. The last rows try an unclosed
  // quote, which runs to the end, and a time one day before 1601, which gives no text.
  struct Case {
    const char *Locale;
    const char16_t *Picture;
    TFileTime V;
    std::u16string Text;
  } cases[] = {
      {"en_US", u"yyyy-mm-dd hh:nn:ss", monday, u"2024-01-01 09:05:03"},
      {"en_US", u"d/m/yy h:n:s", monday, u"1/1/24 9:5:3"},
      {"en_US", u"hh:mm", monday, u"09:05"},
      {"en_US", u"mm hh", monday, u"01 09"},
      {"en_US", u"dddd ddd", monday, u"Monday Mon"},
      {"de_DE", u"dddd", monday, u"Montag"},
      {"en_US", u"'dd' \"mm\" dd", monday, u"dd mm 01"},
      {"de_DE", u"tt", monday, u"09:05:03"},
      {"de_DE", u"t", monday, u"09:05"},
      {"de_DE", u"dddddd", monday, u"Montag, 1. Januar 2024"},
      {"en_US", u"ddddd", monday, u"1/1/2024"},
      {"en_US", u"yyyy-mm-dd hh:nn:ss", yearEnd, u"2026-12-31 23:59:59"},
      {"en_US", u"mmmm mmm yy", yearEnd, u"December Dec 26"},
      {"de_DE", u"ddddd", yearEnd, u"31.12.2026"},
      {"en_US", u"d mmmm yyyy, dddd", leapDay, u"29 February 2024, Thursday"},
      {"en_US", u"ddddd", leapDay, u"2/29/2024"},
      {"en_US", u"h:nn", leapDay, u"0:00"},
      {"en_US", u"DD.MM.YYYY", leapDay, u"29.02.2024"},
      {"en_US", u"dd 'rest", leapDay, u"29 rest"},
      {"en_US", u"dd", -kFTDay, u""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatDateTimeFT(c.Picture, c.V, c.Locale), c.Text) << c.Locale << " " << Utf16ToUtf8(c.Picture);
}

TEST_F(FileTimesTest, RelativeDisplayText) {
  const TFileTime ref = At(2026, 12, 31);
  // The day words are fetched by number, as the code does, so the rows do not depend on their
  // wording. The day before Ref has no word of its own and gets the full form.
  struct Case {
    TFileTime Ref, V;
    std::u16string Text;
  } cases[] = {
      {ref, At(2026, 12, 31, 23, 59, 59), u"23:59:59, " + GetLngString(2080)},
      {ref, At(2027, 1, 1, 0, 0, 1), u"00:00:01, " + GetLngString(2081)},
      {At(2024, 2, 28), At(2024, 2, 29, 7, 5, 0), u"07:05:00, " + GetLngString(2081)},
      {ref, At(2024, 2, 29, 18, 30, 0), u"2/29/2024, 18:30:00, Thu"},
      {ref, At(2026, 12, 30, 9, 0, 0), u"12/30/2026, 09:00:00, Wed"},
  };
  for (const Case &c : cases) EXPECT_EQ(FormatRelativeFT(c.Ref, c.V, "en_US"), c.Text);
  // Ref 0 is the clock's today.
  SetUtcClock([] { return At(2026, 12, 31, 12); });
  // LocalNowFT supplies the day on both sides, so a zone where noon UTC is already tomorrow does
  // no harm. The picture yields digits only, so the user's locale plays no part.
  EXPECT_EQ(FormatRelativeFT(0, DateOfFT(LocalNowFT()) + kFTHour), u"01:00:00, " + GetLngString(2080));
}

}  // namespace
