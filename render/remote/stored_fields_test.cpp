#include "render/remote/stored_fields.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/date_time.h"
#include "platform/utf.h"

namespace {

TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  TSystemTime t;
  t.wYear = static_cast<std::uint16_t>(Year);
  t.wMonth = static_cast<std::uint16_t>(Month);
  t.wDay = static_cast<std::uint16_t>(Day);
  t.wHour = static_cast<std::uint16_t>(Hour);
  t.wMinute = static_cast<std::uint16_t>(Minute);
  t.wSecond = static_cast<std::uint16_t>(Second);
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(t, v));
  return v;
}

// A rule's time is written and read back as the same time, on either side
// of the day count's zero (1899-12-30) and in the first centuries.
TEST(RemoteRuleTimes, SurviveAWriteAndARead) {
  struct Case {
    TDateTime Value;
    const char16_t *Text;
  };
  const Case cases[] = {
      {At(2026, 1, 2, 15, 4, 5), u"2026-01-02T15:04:05"},
      {At(1899, 12, 30, 6, 0, 0), u"1899-12-30T06:00:00"},
      {At(1899, 12, 29, 18, 30, 0), u"1899-12-29T18:30:00"},
      {At(1850, 5, 6, 7, 8, 9), u"1850-05-06T07:08:09"},
      {At(50, 3, 4, 1, 2, 3), u"0050-03-04T01:02:03"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    EXPECT_EQ(RemoteTimeToText(c.Value), c.Text);
    EXPECT_EQ(RemoteTextToTime(c.Text), c.Value);
  }
  // Older files' forms with a year of two digits are of this century.
  EXPECT_EQ(RemoteTextToTime(u"16.06.26 12:00:00"), At(2026, 6, 16, 12, 0, 0));
}

}  // namespace
