/*
 * Checks the planner's views, calendar picks, column texts, proposed times and backup names
 * against fixed dates. The events are built in memory by Once and Wednesdays, and each case passes
 * its own "now" to PrepareDates or ProposeNewTask, so the results do not depend on the clock. The
 * fixture gives each test a fresh tree and sets the shared week settings, on which the week cases
 * depend. Many dates sit on edges: the end of a week or year, 29 February, and midnight.
 */
#include "organizer/task_planner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "organizer/file_times.h"
#include "organizer/time_template.h"
#include "organizer/year_calendar.h"

namespace {

// The time of day is simply added to the date's midnight, so At(2024, 1, 17) without a time is the
// first moment of that day.
std::int64_t At(int Y, int M, int D, int h = 0, int m = 0, int s = 0) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M), static_cast<std::uint16_t>(D)) +
         EncodeTimeFT(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(s), 0);
}

// An event that happens once, for an hour.
void Once(TTimeTemplate &E, std::int64_t Start, const std::u16string &Text = u"once") {
  E.SetDescription(Text);
  E.SetStart(Start);
  E.SetDuration(1);
  E.SetDurationType(tttbHours);
}

// A weekly event on Wednesdays every Inc weeks from Start, for an hour.
void Wednesdays(TTimeTemplate &E, std::int64_t Start, int Inc) {
  // Starts from the one-hour event and adds the repetition. Start should itself be a Wednesday, as
  // in the tests here, so that the weeks counted by Inc begin with an occurrence.
  Once(E, Start, u"weekly");
  E.SetRecur(true);
  E.SetRepeatBy(tttbWeeks);
  E.SetRepeatInc(Inc);
  E.SetWeeklyType(ttrtWeeklyDays);
  // The weekly days are a bit mask with one bit per day, so further days could be combined with a
  // bitwise or.
  E.SetWeeklyDays(1 << ttwdWednesday);
}

class TaskPlannerTest : public ::testing::Test {
protected:
  // The week settings outlive a test, so they are set before each one and put back after it. The
  // expectations count on weeks that begin on Monday.
  void SetUp() override { StartWeekSettings({1, 0}); }
  void TearDown() override { StartWeekSettings({1, 0}); }
  std::unique_ptr<TPlantTaskList> Root = BuildPlannerTree();
  // The result is dereferenced unchecked, so T must be the root's type or that of a direct child.
  // The important views are out of its reach, which is why Important goes through their parent.
  TPlantTaskList &Node(TTaskListType T) { return *FindPlannerNode(*Root, T); }
  TPlantTaskList &Important(TTaskListType Parent) { return *Node(Parent).Children.at(0); }
};

TEST_F(TaskPlannerTest, TheTreeHoldsTheNineViewsInOrder) {
  std::vector<std::u16string> names;
  for (auto &c : Root->Children) {
    // Children of a view are indented by two spaces, so the flat list of names also proves the
    // nesting. The root is not in the list; its caption is checked separately.
    names.push_back(c->GetName());
    for (auto &g : c->Children) names.push_back(u"  " + g->GetName());
  }
  const std::u16string imp = u"  " + GetLngString(2003);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Today", imp, u"Current Tasks", u"Tomorrow", imp, u"This week", imp,
                                                u"Repeating Tasks"}));
  EXPECT_EQ(Important(tltWeek).GetPaneCap(), u"This week's Important Tasks");
  EXPECT_EQ(Root->GetPaneCap(), u"All Scheduled Tasks");
}

TEST_F(TaskPlannerTest, AnEventOfTomorrowIsListedUnderTomorrowAndThisWeekOnlyWhenTomorrowIsInTheWeek) {
  struct Case {
    const char *Name;
    std::int64_t Now;
    bool Week;
  } cases[] = {
      {"Monday", At(2024, 1, 15, 10), true},
      {"Sunday, tomorrow next week", At(2024, 1, 21, 10), false},
      {"31 December, tomorrow in the same week", At(2026, 12, 31, 10), true},
      {"29 February", At(2024, 2, 29, 10), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const TPlannerDates d = PrepareDates(c.Now);
    TTimeTemplate e;
    // The event is at 14:00 tomorrow while now is 10:00. On Sunday 21 January that falls on Monday
    // the 22nd, outside the week; on Thursday 31 December 2026 the week runs to 3 January, so New
    // Year's Day is still inside.
    Once(e, d.Today + kFTDay + 14 * kFTHour);
    EXPECT_TRUE(Node(tltAll).EventMatches(e, d));
    EXPECT_FALSE(Node(tltToday).EventMatches(e, d));
    EXPECT_TRUE(Node(tltTomorrow).EventMatches(e, d));
    EXPECT_EQ(Node(tltWeek).EventMatches(e, d), c.Week);
    EXPECT_FALSE(Node(tltRepeat).EventMatches(e, d));
    EXPECT_FALSE(Node(tltCurrent).EventMatches(e, d));
  }
}

TEST_F(TaskPlannerTest, AnImportantWeeklyEventIsUnderThisWeeksImportantOnlyInItsWeeks) {
  TTimeTemplate high, normal;
  // Every second Wednesday from 3 January gives the 3rd, 17th and 31st. The weeks of the 15th and
  // the 29th therefore hold an occurrence, while the week of the 8th has only the skipped 10th.
  Wednesdays(high, At(2024, 1, 3, 9), 2);
  high.SetInt(ttvPriority, 1);
  Wednesdays(normal, At(2024, 1, 3, 9), 2);
  struct Case {
    std::int64_t Now;
    bool InWeek;
  } cases[] = {{At(2024, 1, 15, 8), true}, {At(2024, 1, 8, 8), false}, {At(2024, 1, 29, 8), true}};
  for (const Case &c : cases) {
    const TPlannerDates d = PrepareDates(c.Now);
    EXPECT_EQ(Important(tltWeek).EventMatches(high, d), c.InWeek) << FTToICalLocal(c.Now);
    // Falls on the same days as the other event, so only the missing priority can keep it out.
    EXPECT_FALSE(Important(tltWeek).EventMatches(normal, d));
    EXPECT_FALSE(Important(tltToday).EventMatches(high, d));  // Mondays hold none of its days
  }
  // Running: between its start and its end.
  const TPlannerDates during = PrepareDates(At(2024, 1, 17, 9, 30));
  // At 9:30 the hour begun at 9:00 is half over. The search back by one duration starts at 8:30
  // and meets that start.
  EXPECT_TRUE(Node(tltCurrent).EventMatches(high, during));
  EXPECT_TRUE(Node(tltToday).EventMatches(high, during));
}

TEST_F(TaskPlannerTest, ACalendarClickChoosesTheViewAndItsRangeReplacesTheRule) {
  const TPlannerDates d = PrepareDates(At(2024, 1, 15, 10));  // a Monday
  TTimeTemplate once, other;
  Once(once, At(2024, 1, 17, 14));
  Once(other, At(2024, 1, 18, 14));
  struct Case {
    const char *Name;
    TTaskListType Selected;
    std::int64_t First, Last;
    TTaskListType Chosen;
  } cases[] = {
      {"repeating keeps its node", tltRepeat, At(2024, 1, 17), At(2024, 1, 17), tltRepeat},
      {"today under this week", tltWeek, At(2024, 1, 15), At(2024, 1, 15), tltToday},
      {"tomorrow under this week", tltWeek, At(2024, 1, 16), At(2024, 1, 16), tltTomorrow},
      {"tomorrow under today", tltToday, At(2024, 1, 16), At(2024, 1, 16), tltTomorrow},
      {"a range, reversed", tltWeek, At(2024, 1, 18), At(2024, 1, 16), tltAll},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // The reversed case gives the 18th before the 16th. The pick must still start on the 16th and
    // end a millisecond before midnight after the 18th.
    const TCalendarPick pick = CalendarClick(*Root, Node(c.Selected), c.First, c.Last, d);
    ASSERT_EQ(pick.Node, &Node(c.Chosen));
    EXPECT_EQ(pick.Start, std::min(c.First, c.Last));
    EXPECT_EQ(pick.End, std::max(c.First, c.Last) + kFTDay - 10000);
  }
  // The repeating view over the 17th lists the one-shot event of that day and not the other.
  TPlantTaskList &repeat = Node(tltRepeat);
  // By its own rule this view would refuse an event that does not repeat, so a match shows that
  // the range has replaced the rule. Now is the 15th, outside the range, so the search begins at
  // the range's start.
  repeat.FilterItems(At(2024, 1, 17), At(2024, 1, 18) - 10000);
  EXPECT_TRUE(repeat.EventMatches(once, d));
  EXPECT_FALSE(repeat.EventMatches(other, d));
  // An occurrence at the range's first moment is in the range.
  TTimeTemplate midnight;
  // Would be lost if the search began exactly at FltStart, because NextTime looks for moments
  // after the one it is given.
  Once(midnight, At(2024, 1, 17));
  EXPECT_TRUE(repeat.EventMatches(midnight, d));
}

TEST_F(TaskPlannerTest, ColumnTexts) {
  const TPlannerDates d = PrepareDates(At(2026, 12, 31, 10));
  const std::vector<int> kinds = {tlcDescription, tlcNext, tlcStops, tlcRecurrence, tlcImportance};
  TTimeTemplate today, tomorrow, past, leap;
  Once(today, At(2026, 12, 31, 14), u"two\r\nlines");
  today.SetInt(ttvPriority, -2);
  Once(tomorrow, At(2027, 1, 1, 9));
  tomorrow.SetInt(ttvPriority, 2);
  Once(past, At(2026, 12, 30, 9));
  Once(leap, At(2028, 2, 29, 18, 30));
  // No text belongs to a priority of 7, so the row must fall back to "Normal".
  leap.SetInt(ttvPriority, 7);
  struct Case {
    TTimeTemplate *E;
    std::vector<std::u16string> Texts;
  } cases[] = {
      {&today, {u"two lines", u"14:00:00, today", u"15:00:00, today", u"", u"Lowest"}},
      {&tomorrow, {u"once", u"09:00:00, tomorrow", u"10:00:00, tomorrow", u"", u"Highest"}},
      {&past, {u"once", u"", u"", u"", u"Normal"}},
      {&leap, {u"once", u"2/29/2028, 18:30:00, Tue", u"2/29/2028, 19:30:00, Tue", u"", u"Normal"}},
  };
  // The root has no range, so Next is searched from now, 10:00 on 31 December. The event of the
  // 30th has no later occurrence, which leaves both its Next and its Stops empty.
  for (const Case &c : cases) EXPECT_EQ(TaskRowTexts(*c.E, *Root, d, kinds, "en_US"), c.Texts);
  TTimeTemplate weekly;
  Wednesdays(weekly, At(2026, 12, 2, 9), 1);
  EXPECT_EQ(TaskRowTexts(weekly, *Root, d, {tlcRecurrence}, "en_US")[0], u"recurring");
  EXPECT_EQ(TaskListColumnTitle(tlcNext), u"Next");
  EXPECT_EQ(TaskListColumnTitle(3), u"");
}

TEST_F(TaskPlannerTest, ANewTaskIsProposedForTheNextQuarterHour) {
  struct Case {
    const char *Name;
    std::int64_t Now, First, Last;
    std::int64_t StartDate, StopDate, StartTime;
  } cases[] = {
      {"one day", At(2024, 1, 15, 10, 7, 30), At(2024, 1, 20), At(2024, 1, 20), At(2024, 1, 15), At(2025, 1, 14),
       10 * kFTHour + 15 * kFTMinute},
      {"29 February", At(2024, 2, 29, 23, 0, 1), At(2024, 2, 29), At(2024, 2, 29), At(2024, 2, 29), At(2025, 2, 28),
       23 * kFTHour + 15 * kFTMinute},
      {"31 December before midnight", At(2026, 12, 31, 23, 50), At(2026, 12, 31), At(2026, 12, 31), At(2027, 1, 1),
       At(2028, 1, 1), 0},
      {"a range", At(2024, 1, 15, 10), At(2024, 1, 24), At(2024, 1, 22), At(2024, 1, 22), At(2024, 1, 24),
       9 * kFTHour},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // For 10:07:30 the sum is 10:22:29, cut to 10:15; 23:00:01 reaches exactly 23:15:00. At 23:50
    // the sum passes midnight, so the date becomes 1 January and the time 0:00. The stop date lies
    // 365 days on, which from 29 February 2024 is 28 February 2025.
    const TNewTaskTimes t = ProposeNewTask(c.Now, c.First, c.Last);
    EXPECT_EQ(FTToICalLocal(t.StartDate), FTToICalLocal(c.StartDate));
    EXPECT_EQ(FTToICalLocal(t.StopDate), FTToICalLocal(c.StopDate));
    EXPECT_EQ(t.StartTime, c.StartTime);
    EXPECT_EQ(t.StopTime, 18 * kFTHour);
  }
}

TEST(EventsBackupName, TakesTheTildeBeforeTheExtension) {
  EXPECT_EQ(EventsBackupName(u"/w/Events.EFG"), u"/w/Events.~EFG");
  // The only dot is in the folder's name, so it must not be taken for the start of an extension.
  EXPECT_EQ(EventsBackupName(u"/w.d/Events"), u"/w.d/Events.~");
}

}  // namespace
