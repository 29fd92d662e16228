#include "net/tasks/postpone_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TDateTime At(int Y, int Mo, int D, int H, int Mi) {
  TDateTime d = 0, t = 0;
  EXPECT_TRUE(TryEncodeDate(Y, Mo, D, d));
  EXPECT_TRUE(TryEncodeTime(H, Mi, 0, 0, t));
  return d + t;
}

std::string Show(TDateTime V) {
  TSystemTime st = DateTimeToSysTime(V);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  return buf;
}

TEST(PostponeText, SendTimeFromTextAndBase) {
  const TDateTime base = At(2026, 6, 10, 10, 0);
  struct TCase {
    const char16_t *Text;
    TDateTime Expected;
  } cases[] = {
      {u"2d 3h", At(2026, 6, 12, 13, 0)},
      {u"14:30", At(2026, 6, 10, 14, 30)},
      {u"00:00", At(2026, 6, 10, 0, 0)},
      {u"5-Mar-2021", At(2021, 3, 5, 10, 0)},
      {u"5-mar-2021", At(2021, 3, 5, 10, 0)},
      {u"5-Mar-2021 14:30", At(2021, 3, 5, 14, 30)},
      {u"08:00 1d", At(2026, 6, 11, 8, 0)},
      {u"45m", At(2026, 6, 10, 10, 45)},
      {u"1D 2H 30M", At(2026, 6, 11, 12, 30)},
      // Nothing recognisable: the base time itself.
      {u"soon", base},
      {u"", base},
      {u"xd", base},
      {u"5-Foo-2021", base},
      // A time that cannot be read still says "a time of day was given": midnight.
      {u"25:99", At(2026, 6, 10, 0, 0)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Show(CalcPostponeTime(c.Text, base)), Show(c.Expected))
        << "text \"" << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)) << "\"";
  }
}

TEST(PostponeText, WritesAndReadsBackTheSameParts) {
  struct TCase {
    TPostponeInfo Info;
    const char16_t *Text;
  } cases[] = {
      // Days with a specific time: the time marker, and days written after it.
      {{1, 0, kPostponeTimeMarker, At(1899, 12, 30, 8, 0)}, u"08:00 1d"},
      {{2, 3, 0, 0}, u"2d 3h"},
      {{0, 0, 15, 0}, u"15m"},
      // A date hides the days, a time hides hours and minutes.
      {{4, 0, 0, At(2021, 3, 5, 0, 0)}, u"5-Mar-2021"},
      {{0, 5, 20, At(2021, 3, 5, 14, 30)}, u"5-Mar-2021 14:30"},
      // Midnight as the specific time is written through the marker.
      {{0, 0, kPostponeTimeMarker, 0}, u"00:00"},
      {{0, 0, 0, 0}, u""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PostponeInfoToText(c.Info), c.Text);
    TPostponeInfo back = ParsePostponeText(c.Text);
    EXPECT_EQ(PostponeInfoToText(back), c.Text);
  }
  TPostponeInfo back = ParsePostponeText(u"08:00 1d");
  EXPECT_EQ(back.Days, 1);
  EXPECT_TRUE(back.HasTime());
  EXPECT_FALSE(back.HasDate());
  TPostponeInfo midnight = ParsePostponeText(u"00:00");
  EXPECT_EQ(midnight.Minutes, kPostponeTimeMarker);
  EXPECT_TRUE(midnight.GivesSomething());
}

TEST(PostponeText, MacroLineQuotesTheText) {
  EXPECT_EQ(PostponeMacroLine(u"2d 3h"), u"%POSTPONE=\"2d 3h\"");
}

}  // namespace
