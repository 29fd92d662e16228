/*
 * Checks the reminder's rules with fixed moments, so that no result hangs on the clock. Most tests
 * run a table of cases, many of them right on a boundary between two answers.
 */
#include "organizer/event_reminder.h"

#include <gtest/gtest.h>

#include "foundation/messages.h"
#include "organizer/file_times.h"

namespace {

std::int64_t At(int Y, int M, int D, int h = 0, int m = 0, int s = 0) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M), static_cast<std::uint16_t>(D)) +
         EncodeTimeFT(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(s), 0);
}

// Only Now's day and the day after it have short forms, so a time on the day before is written
// with its date like one further off. The year's end and the leap day check that "tomorrow" goes
// by calendar days.
TEST(EventReminder, TimesReadTodayTomorrowOrWithTheirDate) {
  struct Case {
    std::int64_t Now, T;
    std::u16string Text;
  } cases[] = {
      {At(2024, 1, 15, 10), At(2024, 1, 15, 14, 5, 3), u"14:05:03"},
      {At(2024, 1, 15, 10), At(2024, 1, 16, 9), u"09:00:00, tomorrow"},
      {At(2024, 1, 15, 10), At(2024, 1, 17, 9), u"09:00:00, Mittwoch, 17. Januar 2024"},
      {At(2026, 12, 31, 23, 59), At(2027, 1, 1, 0, 30), u"00:30:00, tomorrow"},
      {At(2024, 2, 28, 8), At(2024, 2, 29, 8), u"08:00:00, tomorrow"},
      {At(2024, 2, 29, 8), At(2024, 2, 28, 8), u"08:00:00, Mittwoch, 28. Februar 2024"},
  };
  // The locale is fixed because weekday and month names would otherwise follow the user's
  // settings.
  for (const Case &c : cases) EXPECT_EQ(FormatReminderTime(c.T, c.Now, "de_DE"), c.Text);
}

TEST(EventReminder, TheCaptionFollowsTheOccurrence) {
  // The start belongs to the running state and the end to the passed one. File times count 100 ns,
  // so start - 4000 is 0.4 ms early and gives (4000 + 9999) / 10000 = 1 ms; end - 1 gives 1 ms as
  // well.
  const std::int64_t start = At(2024, 1, 16, 9), end = At(2024, 1, 16, 10);
  struct Case {
    std::int64_t Now;
    TReminderState State;
    std::u16string Caption, Info;
    std::int64_t RefreshMs;
  } cases[] = {
      {At(2024, 1, 15, 9), rsComing, u"Reminder - Dentist",
       u"This event is going to start at 09:00:00, tomorrow.\rIt will finish at 10:00:00, tomorrow.", 86400000},
      {start, rsStarted, u"Event started - Dentist",
       u"This event STARTED at 09:00:00.\rIt will finish at 10:00:00", 3600000},
      {end, rsPassed, u"Event passed - Dentist", u"Time of this event has PASSED (from 09:00:00 to 10:00:00)", 0},
      // A timer that came back less than a millisecond early still waits for the start and the end.
      {start - 4000, rsComing, u"Reminder - Dentist",
       u"This event is going to start at 09:00:00.\rIt will finish at 10:00:00.", 1},
      {end - 1, rsStarted, u"Event started - Dentist",
       u"This event STARTED at 09:00:00.\rIt will finish at 10:00:00", 1},
  };
  for (const Case &c : cases) {
    const TReminderInfo r = ReminderInfo(u"Dentist", start, end, c.Now, "de_DE");
    EXPECT_EQ(r.State, c.State);
    EXPECT_EQ(r.Caption, c.Caption);
    EXPECT_EQ(r.Info, c.Info);
    EXPECT_EQ(r.RefreshMs, c.RefreshMs);
  }
}

TEST(EventReminder, TheCaptionLineIsTheFirstLineWithText) {
  EXPECT_EQ(ReminderCaptionLine(u"\r\n   \r\n  Call Bob  \r\nabout it"), u"Call Bob");
  EXPECT_EQ(ReminderCaptionLine(u"one\nline"), u"one");
  EXPECT_EQ(ReminderCaptionLine(u" \r\n"), u"");
}

// Two minutes before the start, a delay of five lands three minutes after it, which raises the
// question. Once the start has passed, the same overshoot is accepted. The 5000 units in the third
// case are half a millisecond, which the cut to whole seconds removes.
TEST(EventReminder, RemindLaterChecksTheDelayAgainstTheStart) {
  const std::int64_t start = At(2024, 1, 15, 10);
  struct Case {
    const char *Name;
    std::u16string Delay;
    std::int64_t Now;
    TRemindLater::TKind Kind;
    std::int64_t NotifyAt;
  } cases[] = {
      {"five minutes two minutes before", u"5 min", start - 2 * kFTMinute, TRemindLater::rlAfterStart, 0},
      {"unparsable", u"soon", start - 2 * kFTHour, TRemindLater::rlBadDelay, 0},
      {"ten minutes an hour before, whole seconds", u"10 min", start - kFTHour + 5000, TRemindLater::rlNotify,
       start - 50 * kFTMinute},
      {"after the start", u"1 hour", start + kFTMinute, TRemindLater::rlNotify, start + 61 * kFTMinute},
      {"a day over the new year", u"1 day", At(2026, 12, 31, 9), TRemindLater::rlNotify, At(2027, 1, 1, 9)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRemindLater r = RemindLaterRule(c.Delay, c.Now, start);
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(r.NotifyAt, c.NotifyAt);
  }
}

// The division drops the rest, so 2 minutes 30 seconds reads as 2 minutes. A unit counts from
// exactly one of it, and half a second reaches none.
TEST(EventReminder, TheTimeLeftIsWrittenInItsLargestUnit) {
  EXPECT_EQ(RemainingDelayText(2 * kFTMinute + 30 * kFTSecond), u"2 Minutes");
  EXPECT_EQ(RemainingDelayText(59 * kFTSecond), u"59 Seconds");
  EXPECT_EQ(RemainingDelayText(3 * kFTDay + kFTHour), u"3 Days");
  EXPECT_EQ(RemainingDelayText(kFTHour), u"1 Hours");
  EXPECT_EQ(RemainingDelayText(kFTSecond / 2), u"");
}

// The third action asks for nothing itself but stays, because it comes after one that does.
TEST(EventReminder, OnlyTheActionsFromTheFirstConfirmedOneWait) {
  auto make = [](bool Confirm) {
    auto a = std::make_unique<TZeroAction>();
    a->SetBool(taConfirmNotify, Confirm);
    return a;
  };
  std::vector<std::unique_ptr<TTimeAction>> list;
  list.push_back(make(false));
  list.push_back(make(true));
  list.push_back(make(false));
  // Taken before the call: erasing moves the owning pointers within the vector, but the action
  // keeps its address.
  TTimeAction *confirmed = list[1].get();
  KeepConfirmedActions(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].get(), confirmed);
  std::vector<std::unique_ptr<TTimeAction>> none;
  none.push_back(make(false));
  KeepConfirmedActions(none);
  EXPECT_TRUE(none.empty());
}

// Unit 9 is none of the known ones and counts as seconds: 5 * 1 * 1000.
TEST(EventReminder, TheSignalRepeatsByItsUnit) {
  EXPECT_EQ(SignalRepeatMs(30, 0), 30000);
  EXPECT_EQ(SignalRepeatMs(2, 1), 120000);
  EXPECT_EQ(SignalRepeatMs(1, 2), 3600000);
  EXPECT_EQ(SignalRepeatMs(5, 9), 5000);
}

}  // namespace
