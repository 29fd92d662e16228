/*
 * Checks the date and time conversions, writers, parsers and intervals against fixed expected
 * values and against what python3 and the date tool print for the same instants. Tests that depend
 * on the zone run in a fixture which switches the process's TZ state and puts both the zone and
 * the system clock back afterwards. Zone and clock are process-wide, so a test sets them before
 * its first conversion. The comparisons with tools format a set of Unix stamps here, run the tool
 * under the same TZ, and match its output line by line.
 */
#include "foundation/date_time.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

// A reference tool run in a time zone, with its output in the C locale.
bool RunTool(const std::vector<std::string> &argv, const std::string &tz, std::string &out) {
  // The child process gets its own TZ, so it computes in the zone under test. The C locale keeps
  // day and month names English, as the writers here produce them.
  return peer_tool::RunToolOk(argv, out, {"TZ=" + tz, "LC_ALL=C"});
}
using peer_tool::SplitLines;

// "Tue, 03 Mar 2020" as our writer puts it: the day without a leading zero.
std::string UnpadDay(std::string s) {
  // Index 5 is the first digit of the day, after "Tue, ". "Tue, 03 Mar" becomes "Tue, 3 Mar",
  // while "Tue, 10 Mar" has a 1 there and stays as it is.
  if (s.size() > 5 && s[5] == '0') s.erase(5, 1);
  return s;
}

class ZoneTest : public ::testing::Test {
protected:
  // Can be called several times in one test, as the loops over zones do. TearDown goes back to the
  // value SetUp saved, not to the previous zone.
  void SetZone(const char *zone) {
    setenv("TZ", zone, 1);
    // localtime_r need not look at a changed TZ by itself, so each change of the variable is
    // followed by tzset.
    tzset();
  }
  void TearDown() override {
    if (fOldTz.empty()) unsetenv("TZ");
    else setenv("TZ", fOldTz.c_str(), 1);
    tzset();
    // The clock is a global function pointer. Without this reset, tests that run later would go on
    // reading the fixed time.
    SetUtcClock(nullptr);
  }
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    // Copied into a string because getenv's pointer may become invalid at the next setenv. An
    // empty string stands for an unset variable.
    fOldTz = tz ? tz : "";
  }
  std::string fOldTz;
};

// Builds a date-time value from plain fields, with no zone applied. Invalid fields fail the
// calling test but don't stop it, since a function that returns a value can't use the ASSERT
// macros.
TDateTime Dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  st.wMilliseconds = static_cast<std::uint16_t>(ms);
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(st, v));
  return v;
}

// TUtcClock is a plain function pointer and can't carry state, so the time to report sits in a
// global. Set it before the first routine that reads the clock.
TFileTime gFixedNow = 0;
TFileTime FixedClock() { return gFixedNow; }

TEST(DateTimeText, Rfc822OffsetsAndUnpaddedDay) {
  const TDateTime t = Dt(2020, 3, 3, 9, 5, 7);
  // Offsets are minutes, split into hours and minutes for the text: 765 is 12 * 60 + 45, hence
  // +1245. The case -30 has zero hours, so its minus sign can't come from the hour part.
  struct {
    int offset;
    const char *expected;
  } cases[] = {
      {60, "Tue, 3 Mar 2020 09:05:07 +0100"},  {0, "Tue, 3 Mar 2020 09:05:07 +0000"},
      {-330, "Tue, 3 Mar 2020 09:05:07 -0530"}, {330, "Tue, 3 Mar 2020 09:05:07 +0530"},
      {-30, "Tue, 3 Mar 2020 09:05:07 -0030"},  {-210, "Tue, 3 Mar 2020 09:05:07 -0330"},
      {765, "Tue, 3 Mar 2020 09:05:07 +1245"},
  };
  for (const auto &c : cases) EXPECT_EQ(DateTimeToRfc822A(c.offset, t), c.expected) << c.offset;

  TDateTimeEx ex;
  // LocalTime is already the wall time at UtcOffset, so the text shows 09:05:07 unshifted and the
  // offset is only appended.
  ex.LocalTime = DateTimeToFileTime(t);
  ex.UtcOffset = -330;
  EXPECT_EQ(DateTimeExToRfc822A(ex), "Tue, 3 Mar 2020 09:05:07 -0530");
}

TEST(DateTimeText, FixedForms) {
  const TDateTime t = Dt(2020, 3, 3, 9, 5, 7);
  TSystemTime st = DateTimeToSysTime(t);
  // Days of the week count from Sunday as 0, which makes Tuesday 2.
  EXPECT_EQ(st.wDayOfWeek, 2);
  EXPECT_EQ(DateToImapDateA(t), "3-Mar-2020");
  EXPECT_EQ(DateToImapDateW(t), u"3-Mar-2020");
  EXPECT_EQ(SystemTimeToImapDateA(st), "\" 3-Mar-2020\"");
  EXPECT_EQ(SystemTimeToIsoBasicA(st), "20200303T090507Z");
  EXPECT_EQ(SystemTimeToYyyymmddA(st), "20200303");
  EXPECT_EQ(SystemTimeToDashDateW(st), u"2020-03-03");
  EXPECT_EQ(TimeToHhmmA(false, t), "09:05");
  EXPECT_EQ(TimeToHhmmW(true, t), u"09:05:07");
  EXPECT_EQ(DateToLongEnglishA(t), "Tuesday, March 3, 2020");
  EXPECT_EQ(DateToLongEnglishA(NAN), "Error in date");
  // 1 January of year 1 is day -693593, so this value lies outside the years the encoder covers.
  EXPECT_EQ(DateToLongEnglishA(-700000.0), "Error in date");  // before year 1
}

TEST_F(ZoneTest, MatchesPythonEmailUtilsAndDateR) {
  // Around the changes of 2020 (Berlin: 29 March and 25 October, St. John's: 8 March),
  // outside the repeated hour, plus ordinary days and a time past 2038.
  const std::vector<std::uint32_t> stamps = {1583226307u, 1585443599u, 1585443600u, 1585447200u, 1603580399u,
                                             1603591200u, 1583645399u, 1583645400u, 1593561600u, 4000000000u};
  for (const char *zone : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns"}) {
    SetZone(zone);
    std::vector<std::string> ours;
    // The writer receives only a wall time and has to find the offset again. That is why the
    // stamps avoid the repeated hour, where one wall time belongs to two instants.
    for (std::uint32_t ts : stamps) ours.push_back(DateTimeToRfc822Local(UnixToLocalDateTime(ts)));

    // Python formats each stamp and parses our text back to the stamp.
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, email.utils\n"
                                     "n = (len(sys.argv) - 1) // 2\n"
                                     "for ts, ours in zip(sys.argv[1:n + 1], sys.argv[n + 1:]):\n"
                                     "    print(email.utils.formatdate(int(ts), localtime=True))\n"
                                     "    print(int(email.utils.parsedate_to_datetime(ours).timestamp()))\n"};
    // All stamps go first, then all texts. The script halves its argument count to find the
    // border: 20 arguments give n = 10.
    for (std::uint32_t ts : stamps) argv.push_back(std::to_string(ts));
    for (const auto &s : ours) argv.push_back(s);
    std::string out;
    ASSERT_TRUE(RunTool(argv, zone, out)) << "python3 is needed (scripts/install-deps.sh installs it)";
    std::vector<std::string> lines = SplitLines(out);
    ASSERT_EQ(lines.size(), stamps.size() * 2);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      EXPECT_EQ(ours[i], UnpadDay(lines[i * 2])) << zone << " " << stamps[i];
      EXPECT_EQ(lines[i * 2 + 1], std::to_string(stamps[i])) << zone << " " << ours[i];

      std::string dateOut;
      ASSERT_TRUE(RunTool({"date", "-R", "-d", "@" + std::to_string(stamps[i])}, zone, dateOut));
      // The output of date still ends in its newline, which is added to our text rather than cut
      // from the other.
      EXPECT_EQ(ours[i] + "\n", UnpadDay(dateOut)) << zone;
    }
  }
}

TEST_F(ZoneTest, IsoUtcFormsMatchPythonAndRoundTrip) {
  const std::vector<std::uint32_t> stamps = {1583226307u, 1585443600u, 1603591200u, 1583645400u};
  for (const char *zone : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns"}) {
    SetZone(zone);
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, datetime\n"
                                     "for ts in sys.argv[1:]:\n"
                                     "    d = datetime.datetime.fromtimestamp(int(ts), datetime.timezone.utc)\n"
                                     "    print(d.strftime('%Y%m%dT%H%M%SZ'), d.strftime('%Y-%m-%dT%H:%M:%SZ'))\n"};
    for (std::uint32_t ts : stamps) argv.push_back(std::to_string(ts));
    std::string out;
    ASSERT_TRUE(RunTool(argv, zone, out));
    std::vector<std::string> lines = SplitLines(out);
    ASSERT_EQ(lines.size(), stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      // Starts from local time on purpose: both ISO writers and LocalDateTimeToUnix must undo the
      // zone to reach the stamp again.
      TDateTime local = UnixToLocalDateTime(stamps[i]);
      std::string basic = DateTimeToIsoBasicUtc(local);
      EXPECT_EQ(basic + " " + DateTimeToIsoExtUtc(local), lines[i]) << zone;
      EXPECT_EQ(LocalDateTimeToUnix(local), stamps[i]) << zone;

      // With "Z" the fields come back as written; without it they are read as UTC and made local.
      TSystemTime st;
      ASSERT_TRUE(TryParseIsoDateTimeA(basic, st));
      EXPECT_EQ(SystemTimeToIsoBasicA(st), basic);
      // Dropping the last character removes the "Z", so the same digits are now shifted into the
      // zone.
      ASSERT_TRUE(TryParseIsoDateTimeA(basic.substr(0, basic.size() - 1), st));
      EXPECT_EQ(SystemTimeToIsoBasicA(st), SystemTimeToIsoBasicA(DateTimeToSysTime(local))) << zone;
      // The tolerance is 20 ms expressed in days. The parsed value carries 10 ms that the text
      // doesn't contain, so an exact comparison would fail.
      EXPECT_NEAR(DTZToDateTimeA(basic), local, 0.02 / 86400.0);
    }
  }
}

TEST_F(ZoneTest, LocalTimesInGapsAndRepeatedHours) {
  SetZone("Europe/Berlin");
  EXPECT_EQ(GetUtcBiasMinutes(Dt(2020, 1, 15, 12)), -60);
  EXPECT_EQ(GetUtcBiasMinutes(Dt(2020, 7, 15, 12)), -120);
  // 02:30 does not exist on 29 March: it moves forward past the gap.
  EXPECT_EQ(DateTimeToIsoExtUtc(Dt(2020, 3, 29, 2, 30)), "2020-03-29T01:30:00Z");
  // 02:30 occurs twice on 25 October: the later instant.
  EXPECT_EQ(DateTimeToIsoExtUtc(Dt(2020, 10, 25, 2, 30)), "2020-10-25T01:30:00Z");

  SetZone("America/St_Johns");
  EXPECT_EQ(GetUtcBiasMinutes(Dt(2020, 1, 15, 12)), 210);
  EXPECT_EQ(DateTimeToRfc822Local(Dt(2020, 1, 15, 12)), "Wed, 15 Jan 2020 12:00:00 -0330");
  EXPECT_EQ(DateTimeToIsoExtUtc(Dt(2020, 3, 8, 2, 30)), "2020-03-08T06:00:00Z");  // 03:30 NDT

  SetZone("Asia/Kolkata");
  EXPECT_EQ(GetUtcBiasMinutes(Dt(2020, 1, 15, 12)), -330);
  TDateTimeEx a{DateTimeToFileTime(Dt(2020, 3, 3, 12)), 330}, b{DateTimeToFileTime(Dt(2020, 3, 3, 7)), 0};
  EXPECT_EQ(CompareDateTimeEx(a, b), -1);  // 06:30 UTC against 07:00 UTC
  EXPECT_EQ(CompareDateTimeEx(b, a), 1);
  a.UtcOffset = 0;  // equal offsets: the wall times decide
  EXPECT_EQ(CompareDateTimeEx(a, b), 1);
  // The value b is 07:00 at offset 0, and Kolkata adds 5:30, giving 12:30.
  EXPECT_EQ(FileTimeRecToDateTime(b), Dt(2020, 3, 3, 12, 30));
  EXPECT_TRUE(IsBlankDateTimeEx(TDateTimeEx{}));
}

TEST(DateTimeConversions, EpochsAndZeroSeconds) {
  // One second is 10,000,000 ticks of 100 ns.
  EXPECT_EQ(UnixTimeToFileTime(1), kUnixEpochTicks + 10000000);
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpochTicks + 25 * 10000000LL), 25);
  EXPECT_DOUBLE_EQ(UnixToDateTime(86400), 25570.0);
  try {
    UnixTimeToFileTime(0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"UnixTimeToFileTime time cannot be zero");
  }
  TSystemTime st;
  EXPECT_THROW(UnixTimeToSystemTime(st, 0), Exception);
  ASSERT_TRUE(UnixTimeToSystemTime(st, 1583226307));
  EXPECT_EQ(SystemTimeToIsoBasicA(st), "20200303T090507Z");
  EXPECT_EQ(SystemTimeToUnixTime(st), 1583226307);
  // Reuses the valid fields from above and changes only day and month, so the 0 comes from the
  // impossible date alone.
  st.wDay = 30;
  st.wMonth = 2;
  EXPECT_EQ(SystemTimeToUnixTime(st), 0);  // 30 February

  EXPECT_EQ(TickCountDiff(77, 77), 0u);
  // The counter takes 6 steps from 4294967290 to wrap to 0 and 5 more to reach 5, so 11 in all.
  // Unsigned subtraction gives this without a special case.
  EXPECT_EQ(TickCountDiff(4294967290u, 5), 11u);

  // Dates before 1899 keep the time of day as a positive fraction.
  TSystemTime old = DateTimeToSysTime(-1.25);
  EXPECT_EQ(SystemTimeToIsoBasicA(old), "18991229T060000Z");
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(old), -1.25);
  TSystemTime blank;
  EXPECT_TRUE(IsBlankSystemTime(blank));
  ClearSystemTimeTime(st);
  EXPECT_EQ(st.wHour + st.wMinute + st.wSecond + st.wMilliseconds, 0);
}

TEST_F(ZoneTest, InjectedClockDrivesNowRoutines) {
  SetZone("Asia/Kolkata");
  gFixedNow = UnixTimeToFileTime(1583226307);  // 2020-03-03 09:05:07 UTC, 14:35:07 in Kolkata
  SetUtcClock(FixedClock);
  EXPECT_EQ(UnixTimeNow(), 1583226307);
  EXPECT_EQ(NowUtcMs(), gFixedNow / 10000);
  EXPECT_EQ(TodayYyyymmddA(), "20200303");
  EXPECT_EQ(LocalDateTimeToUnix(Dt(1960, 5, 1)), 1583226307u);  // before 1970: now
  // The seconds for 2120 don't fit in 32 bits, so the result stops at the largest value instead of
  // wrapping.
  EXPECT_EQ(LocalDateTimeToUnix(Dt(2120, 1, 1)), 4294967295u);
  EXPECT_EQ(DateToImapDateA(NowLocal()), "3-Mar-2020");

  // '2020' alone keeps today's month and day.
  TDateTime year = DTZToDateTimeA("2021");
  EXPECT_EQ(DateToImapDateA(year), "3-Mar-2021");
  TTimeInterval lunch;
  // Local time is 14:35, inside this interval. The UTC time 09:05 would be outside, so the check
  // also shows that ValidNow uses the zone.
  lunch.AssignStr(std::string("14:00-15:00"));
  EXPECT_TRUE(lunch.ValidNow());
  lunch.AssignStr(std::string("15:00-16:00"));
  EXPECT_FALSE(lunch.ValidNow());
}

TEST(DateTimeParse, TimesAndDashDates) {
  // A fourth part, as in "10:20:30:99", is ignored, but a missing minute is an error. The very
  // long digit run must be refused, not overflow into a valid hour.
  struct {
    const char *text;
    bool ok;
    const char *hhmmss;
  } times[] = {
      {"9:5", true, "09:05:00"},   {"23:59:59", true, "23:59:59"}, {"10:20:30:99", true, "10:20:30"},
      {"24:00", false, ""},        {"12:60", false, ""},           {"12", false, ""},
      {"1a:00", false, ""},        {"", false, ""},                {"1234567890123456789:00", false, ""},
  };
  for (const auto &c : times) {
    TDateTime t = -1;
    EXPECT_EQ(TryParseTimeA(c.text, t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(TimeToHhmmA(true, t), c.hhmmss) << c.text;
    }
  }
  TDateTime t = 0;
  EXPECT_TRUE(TryParseTimeW(u"07:08", t));

  // A two-digit year is kept as written: "3-Mar-20" is the year 20, not 2020. The two February
  // cases differ only in the leap year.
  struct {
    const char *text;
    bool ok;
    const char *imap;
  } dates[] = {
      {"3-Mar-2020", true, "3-Mar-2020"}, {"03-MAR-2020", true, "3-Mar-2020"}, {"29-feb-2020", true, "29-Feb-2020"},
      {"30-Feb-2020", false, ""},         {"29-Feb-2019", false, ""},          {"3-March-2020", false, ""},
      {"3-Mar-20", true, "3-Mar-20"},     {"x-Mar-2020", false, ""},           {"3-Mar-", false, ""},
  };
  for (const auto &c : dates) {
    TDateTime d = 0;
    EXPECT_EQ(ParseDashDateA(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(DateToImapDateA(d), c.imap) << c.text;
    }
  }
  // The IMAP form reads back.
  TDateTime d = 0;
  ASSERT_TRUE(ParseDashDateW(DateToImapDateW(Dt(2024, 12, 31)), d));
  EXPECT_EQ(d, Dt(2024, 12, 31));
}

TEST(DateTimeParse, IsoDates) {
  // "05032020" read as yyyymmdd would have month 20, so it is taken as ddmmyyyy. "20200230" fails
  // both ways: 30 February first, then month 20. Text with separators is refused here, though
  // DTZToDateTime accepts it.
  struct {
    const char *text;
    bool ok;
    const char *iso;
  } cases[] = {
      {"20200305", true, "20200305T000000Z"},        {"05032020", true, "20200305T000000Z"},
      {"20200230", false, ""},                       {"3103202x", false, ""},
      {"20200305102030Z", true, "20200305T102030Z"}, {"20200305T102030Z", true, "20200305T102030Z"},
      {"20200305T240000Z", false, ""},               {"20200431T120000Z", false, ""},
      {"2020-03-05T10:20:30Z", false, ""},           {"18991231T000000Z", false, ""},
  };
  for (const auto &c : cases) {
    TSystemTime st;
    EXPECT_EQ(TryParseIsoDateA(c.text, st), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(SystemTimeToIsoBasicA(st), c.iso) << c.text;
      EXPECT_EQ(st.wDayOfWeek, 4) << c.text;  // a Thursday
    }
  }
  TSystemTime st;
  EXPECT_TRUE(TryParseIsoDateW(u"20200305", st));
  EXPECT_FALSE(TryParseIsoDateTimeA("20200305T240000", st));
}

TEST_F(ZoneTest, CompactDateTimeWithZone) {
  SetZone("Asia/Kolkata");
  // Separators of any kind are passed over; a missing time is midnight.
  const TDateTime expected = Dt(2020, 3, 5, 10, 20, 30, 10);
  EXPECT_DOUBLE_EQ(DTZToDateTime(u"2020-03-05 10:20:30"), expected);
  EXPECT_DOUBLE_EQ(DTZToDateTimeA("20200305102030"), expected);
  EXPECT_DOUBLE_EQ(DTZToDateTimeA("20200305"), Dt(2020, 3, 5, 0, 0, 0, 10));
  // "Z" makes the value UTC; it is shown in local time (+05:30).
  EXPECT_NEAR(DTZToDateTimeA("20200305T102030Z"), Dt(2020, 3, 5, 15, 50, 30, 10), 1e-9);
  // The signed offset is added to the time: 10:20:30 less 1:30 is 08:50:30 UTC, and Kolkata's 5:30
  // makes it 14:20:30.
  EXPECT_NEAR(DTZToDateTimeA("20200305T102030z-0130"), Dt(2020, 3, 5, 14, 20, 30, 10), 1e-9);
  EXPECT_NEAR(DTZToDateTimeA("2020-03-05 10:20 Z"), Dt(2020, 3, 5, 15, 50, 0, 10), 1e-9);

  try {
    DTZToDateTime(u"20201305");
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_THAT(Utf16ToUtf8(e.Message()), ::testing::EndsWith(" DTZToDateTime(20201305)"));
  }
  EXPECT_THROW(DTZToDateTimeA("20200305T250000"), Exception);

  TSystemTime st;
  EXPECT_TRUE(DTZToSystemTime(u"2020-03-05 10:20:30", st));
  EXPECT_EQ(SystemTimeToIsoBasicA(st), "20200305T102030Z");
  // False doesn't mean untouched: the year that was given is stored, and the missing month holds
  // 32768. Callers must check the result before using the fields as a date.
  EXPECT_FALSE(DTZToSystemTimeA("2020", st));
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wMonth, 32768);
}

TEST(DateTimeIntervals, InsideAndText) {
  TTimeInterval night;
  night.Assign(22, 0, 6, 0);
  TTimeInterval morning;
  morning.AssignStr(u"10:15-10:45");
  TTimeInterval single;
  single.Assign(8, 10, 8, 20);
  // The edges differ by kind. In the interval past midnight, 22:00 and 06:00 themselves count as
  // outside, while 10:15 and 08:20 belong to the daytime intervals they bound. 15:30 guards
  // against comparing minutes alone, and the 8:10 to 8:20 interval covers start and end in the
  // same hour.
  struct {
    const TTimeInterval *interval;
    int h, m;
    bool inside;
  } cases[] = {
      {&night, 23, 30, true},   {&night, 5, 59, true},    {&night, 12, 0, false},   {&night, 22, 0, false},
      {&night, 6, 0, false},    {&morning, 10, 30, true}, {&morning, 15, 30, false}, {&morning, 10, 15, true}, {&morning, 10, 46, false},
      {&single, 8, 10, true},   {&single, 8, 20, true},   {&single, 8, 21, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.interval->IsValid(c.h, c.m), c.inside) << c.interval->Text() << " at " << c.h << ":" << c.m;

  TTimeInterval open;
  open.AssignStr(std::string("9:30"));
  EXPECT_EQ(open.Text(), "09:30-24:00");
  int h = 0, m = 0;
  // 27 modulo 25 is 2 and 75 modulo 60 is 15, so out-of-range input wraps instead of failing.
  ParseTimePointW(u"27:75", h, m);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(m, 15);
  // "x" can't begin an hour, so the hour is empty and counts as 0. The "x" is then skipped as the
  // separator, and the rest, "9:30", isn't all digits, so the minute is 0 too.
  ParseTimePointW(u"x9:30", h, m);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 0);
}

TEST(DateTimeLocale, PicturesDefaultsAndFailures) {
  TSystemTime st = DateTimeToSysTime(Dt(2020, 3, 3, 9, 5, 7));
  EXPECT_EQ(FormatDateSysTime(u"dd.MM.yyyy", st, "de_DE", 0), u"03.03.2020");
  // Text in single quotes is copied literally; otherwise the "t" of "at" could be read as a
  // picture letter.
  EXPECT_EQ(FormatDateSysTime(u"ddd d MMM yy 'at' dddd", st, "en_US", 0), u"Tue 3 Mar 20 at Tuesday");
  EXPECT_EQ(FormatDateSysTime(u"L", st, "en_US", 0), u"Tuesday, March 3, 2020");
  EXPECT_EQ(FormatDateSysTime(std::u16string(), st, "en_US", 0), u"3/3/2020");
  EXPECT_EQ(FormatDateLocale(std::u16string(), "de_DE", DATE_LONGDATE, Dt(2020, 3, 3)), u"Dienstag, 3. März 2020");
  EXPECT_EQ(FormatTimeSysTime(u"HH:mm:ss", st, "en_US", 0), u"09:05:07");
  EXPECT_EQ(FormatTimeSysTime(std::u16string(), st, "de_DE", 0), u"09:05:07");
  EXPECT_EQ(FormatTimeSysTime(std::u16string(), st, "de_DE", TIME_NOSECONDS), u"09:05");
  // Only the start is compared, leaving open how the locale data writes the AM marker and the
  // space before it.
  EXPECT_THAT(Utf16ToUtf8(FormatTimeSysTime(std::u16string(), st, "en_US", 0)), ::testing::StartsWith("9:05:07"));
  EXPECT_EQ(FormatTimeSysTime(std::u16string(), st, "en_US", TIME_NOTIMEMARKER), u"9:05:07");
  EXPECT_EQ(FormatTimeLocale(std::u16string(), "en_US", TIME_FORCE24HOURFORMAT, Dt(2020, 3, 3, 21, 5, 7)),
            u"21:05:07");

  TSystemTime bad = st;
  bad.wMonth = 13;
  // The failure text ends in an error number, which this test doesn't fix.
  EXPECT_THAT(Utf16ToUtf8(FormatDateSysTime(std::u16string(), bad, "en_US", 0)),
              ::testing::StartsWith("!-!-! GetDateFormatW failed #"));
  bad = st;
  bad.wHour = 24;
  EXPECT_THAT(Utf16ToUtf8(FormatTimeSysTime(std::u16string(), bad, "en_US", 0)),
              ::testing::StartsWith("!-!-! GetTimeFormatW failed #"));
  EXPECT_EQ(FormatTimeSysTimeQuiet(std::u16string(), bad, "en_US", 0), u"");

  EXPECT_EQ(FileTimeToLocaleStr(-5, "en_US"), u"???");
  // At midnight the time part is dropped, so a value holding only a date prints as a date.
  EXPECT_EQ(FileTimeToLocaleStr(DateTimeToFileTime(Dt(2020, 3, 3)), "de_DE"), u"3.3.2020");
  EXPECT_EQ(FileTimeToLocaleStr(DateTimeToFileTime(Dt(2020, 3, 3, 9, 5, 7)), "de_DE"), u"3.3.2020 09:05:07");
}

}  // namespace

// The per-day offsets of TLocalTimeCache give what the conversion gives,
// across the changes of summer time too, in zones with and without them.
TEST_F(ZoneTest, LocalTimeCacheMatchesTheConversion) {
  for (const char *zone : {"Europe/Berlin", "America/Sao_Paulo", "Asia/Kolkata", "UTC"}) {
    SetZone(zone);
    // A new cache for each zone, because the stored offsets would still be those of the previous
    // one.
    TLocalTimeCache cache;
    // The step is a little under 20 minutes and doesn't divide the day evenly, so the sampled
    // times of day drift over the two years. ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (TDateTime t = Dt(2018, 1, 1); t < Dt(2020, 1, 1); t += 0.0137)
      ASSERT_EQ(cache.ToLocal(t), UtcToLocalDateTime(t)) << zone << " at " << t;
    // The seconds around each change of Berlin's clocks in 2019 (01:00 UTC).
    for (TDateTime change : {Dt(2019, 3, 31, 1), Dt(2019, 10, 27, 1)})
      for (int s = -3; s <= 3; ++s) {
        // The divisor must be floating point: with integer division each s from -3 to 3 would give
        // 0, and only the change itself would be tested.
        const TDateTime t = change + s / 86400.0;
        EXPECT_EQ(cache.ToLocal(t), UtcToLocalDateTime(t)) << zone << " at " << t;
      }
  }
}
