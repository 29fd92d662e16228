/*
 * Checks events through their public methods: which caches a setter drops, how actions survive
 * saving and copying, and how lengths, moments and typed durations are worked out. Most checks run
 * a table of cases, with a new event for each case where state could carry over. The action
 * classes are registered globally, so the fixture sets them up before each of its tests and puts a
 * plain set back afterwards. The tests of free functions need no fixture.
 */
#include "organizer/time_template.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "organizer/file_times.h"

namespace {

// Months and days count from 1. The sum of a date and a time of day is a local file time with zero
// milliseconds.
std::int64_t At(int Y, int M, int D, int h = 0, int m = 0, int s = 0) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M), static_cast<std::uint16_t>(D)) +
         EncodeTimeFT(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(s), 0);
}

// An action with one text property, registered under its identifier while a test runs.
template <int Id>
class TNamedAction : public TTimeAction {
public:
  std::u16string GetNameW() const override { return u"Named"; }
  // The identifier leads the stored line, so each instantiation is a class of its own to the
  // registry.
  int ID() const override { return Id; }
  bool Edit(TObject *) override { return true; }
  void Execute(bool &) override {}
  // Property number 1 is what SetWStr(1, ...) fills, and its name is what appears in the stored
  // text as "Program:".
  TTPropertyArray PropertyIndex() override { return {PropertyRecord(u"Program", 1, dvtWideString)}; }
};

class TimeTemplateTest : public ::testing::Test {
protected:
  // Registers the identifiers 0, 41 and 42. The round-trip test counts on 7 not being among them.
  void SetUp() override {
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TNamedAction<41>>(),
                         TimeActionClass<TNamedAction<42>>()});
  }
  void TearDown() override {
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
  }
};

// Id must be registered, so this is for tests that use the fixture; the new action is used without
// a null check.
std::unique_ptr<TTimeAction> Named(int Id, const std::u16string &Program) {
  std::unique_ptr<TTimeAction> a = CreateTimeAction(Id);
  a->SetWStr(1, Program);
  return a;
}

// A daily event from Start at Start's time of day.
void Daily(TTimeTemplate &T, std::int64_t Start) {
  T.SetStart(Start);
  T.SetRecur(true);
  T.SetRepeatBy(tttbDays);
  T.SetRepeatInc(1);
  // TimeAt receives the whole moment, date included, not just the time of day.
  T.SetTimeAt(Start);
}

TEST_F(TimeTemplateTest, SettersClearTheCachesOfWhatTheyChange) {
  constexpr TTimeTemplateOptions kFullStop = ttoFullStopCalculated, kNotify = ttoNotifyTimeConverted;
  struct Case {
    const char *What;
    std::function<void(TTimeTemplate &)> Set;
    // The derived caches the setter must drop; 0 means that it must leave them all alone.
    TTimeTemplateOptions Cleared;
  } cases[] = {
      {"Hours", [](TTimeTemplate &T) { T.SetHours(tthoWork); }, kRuleCacheOptions},
      {"DayList", [](TTimeTemplate &T) { T.SetDayList(u"1,15"); }, kRuleCacheOptions},
      {"CronMin", [](TTimeTemplate &T) { T.SetCronMin(u"*/5"); }, kRuleCacheOptions},
      {"RepeatBy", [](TTimeTemplate &T) { T.SetRepeatBy(tttbWeeks); }, kRuleCacheOptions},
      {"TimeAt", [](TTimeTemplate &T) { T.SetTimeAt(At(2024, 1, 1, 8)); }, kRuleCacheOptions},
      {"Start", [](TTimeTemplate &T) { T.SetStart(At(2024, 2, 1, 8)); }, kRuleCacheOptions | kFullStop},
      {"StopDate", [](TTimeTemplate &T) { T.SetStopDate(At(2025, 1, 1)); }, kRuleCacheOptions | kFullStop},
      {"DurationType", [](TTimeTemplate &T) { T.SetDurationType(tttbHours); }, kRuleCacheOptions | kFullStop},
      {"Duration", [](TTimeTemplate &T) { T.SetDuration(5); }, kFullStop},
      {"StopType", [](TTimeTemplate &T) { T.SetStopType(ttstCount); }, kFullStop},
      {"StopCount", [](TTimeTemplate &T) { T.SetStopCount(4); }, kFullStop},
      {"NotifyBefore", [](TTimeTemplate &T) { T.SetNotifyBefore(2); }, kNotify},
      {"NotifyTimeType", [](TTimeTemplate &T) { T.SetNotifyTimeType(tttbMin); }, kRuleCacheOptions | kNotify},
      {"RepeatInc", [](TTimeTemplate &T) { T.SetRepeatInc(3); }, 0},
      {"MonthlyDay", [](TTimeTemplate &T) { T.SetMonthlyDay(3); }, 0},
      {"Name", [](TTimeTemplate &T) { T.SetName(u"x"); }, 0},
  };
  for (const Case &c : cases) {
    // A new event for each case, so that bits dropped by one setter cannot hide what the next one
    // does.
    TTimeTemplate t;
    Daily(t, At(2024, 1, 15, 10));
    // Fill every cache the setters may drop.
    t.PrepareRuleCache();
    t.FullStop();
    t.NotificationTime();
    // Searching from before the first start leaves a result behind, which sets the bit for the
    // next time.
    t.NextTime(At(2024, 1, 1), 0);
    const TTimeTemplateOptions before = t.Options();
    // Without this a case could pass merely because its bit was never set. The bit for the
    // previous time is exempt, as the calls above do not fill it.
    ASSERT_EQ(before & (kRuleCacheOptions & ~ttoPrevTimeValid), kRuleCacheOptions & ~ttoPrevTimeValid);
    c.Set(t);
    // A moment's setter also keeps its own parsed value: only the derived caches count here.
    constexpr TTimeTemplateOptions kDerived = kRuleCacheOptions | kFullStop | kNotify;
    // Compares in both directions: the listed bits must go and the others must stay. For Duration
    // the computed end goes while the parsed rule remains.
    EXPECT_EQ(t.Options() & kDerived, before & kDerived & ~c.Cleared) << c.What;
  }
}

TEST_F(TimeTemplateTest, ARuleChangedAfterASearchIsReadAgain) {
  TTimeTemplate t;
  Daily(t, At(2024, 1, 1, 9));
  t.SetDays(ttdoList);
  t.SetDayList(u"10");
  // This search keeps the parsed day list, its arguments and its result.
  EXPECT_EQ(t.NextTime(At(2024, 1, 1), 0), At(2024, 1, 10, 9));
  t.SetDayList(u"5");
  // Asks exactly the same question again, so a result kept from before the change would show up as
  // 10 January.
  EXPECT_EQ(t.NextTime(At(2024, 1, 1), 0), At(2024, 1, 5, 9));
}

TEST_F(TimeTemplateTest, ActionsRoundTripThroughTheirStoredTexts) {
  TTimeTemplate t;
  // This number should reach every action built from the texts as its taEventID.
  t.StoredID = 17;
  t.SetDescription(u"Weekly report");
  t.SetLinkDocs(u"https://example.org/r");
  EXPECT_EQ(t.AddAction(Named(41, u"first"), false), 0);
  EXPECT_EQ(t.AddAction(Named(42, u"second; quoted"), false), 1);
  // Each list counts from 0 by itself, so the first end action gets 0 although two start actions
  // exist.
  EXPECT_EQ(t.AddAction(std::make_unique<TZeroAction>(), true), 0);
  t.SaveActions();
  EXPECT_EQ(t.GetInt(ttvStartActions), 2);
  EXPECT_EQ(t.GetWStr(ttvStartActions + 1), u"41,Program:first");
  // A text containing a semicolon is stored in quotes; the copy below reads it back without them.
  EXPECT_EQ(t.GetWStr(ttvStartActions + 2), u"42,Program:\"second; quoted\"");
  EXPECT_EQ(t.GetInt(ttvEndActions), 1);
  // An action without properties is stored as its identifier and the comma alone.
  EXPECT_EQ(t.GetWStr(ttvEndActions + 1), u"0,");
  // A stored text of the unused identifier 7 is dropped on reading.
  t.SetInt(ttvStartActions, 3);
  // Setting values by number leaves the action bits as they are. The texts still count as saved,
  // so Assign copies this line instead of overwriting it from the two actions in the list.
  t.SetWStr(ttvStartActions + 3, u"7,Program:x");

  TTimeTemplate copy;
  copy.Assign(&t);
  EXPECT_EQ(copy.StoredID, 17u);
  // The copy has three start texts, and its first request for the count builds the lists from
  // them.
  ASSERT_EQ(copy.ActionsCount(false), 2);
  ASSERT_EQ(copy.ActionsCount(true), 1);
  EXPECT_EQ(copy.GetAction(0, false)->ID(), 41);
  EXPECT_EQ(copy.GetAction(1, false)->GetWStr(1), u"second; quoted");
  EXPECT_EQ(copy.GetAction(0, true)->ID(), 0);
  EXPECT_EQ(copy.GetAction(0, false)->GetWStr(taDescription), u"Weekly report");
  EXPECT_EQ(copy.GetAction(0, false)->GetWStr(taLinkDocs), u"https://example.org/r");
  EXPECT_EQ(copy.GetAction(0, false)->GetInt(taEventID), 17);
  EXPECT_EQ(copy.GetAction(2, false), nullptr);

  // Saving the lists again writes the two kept and empties the stale third text.
  copy.AddAction(Named(41, u"third"), true);
  copy.SaveActions();
  EXPECT_EQ(copy.GetInt(ttvStartActions), 2);
  // The stored count was 3, so three texts are emptied and then two are written.
  EXPECT_EQ(copy.GetWStr(ttvStartActions + 3), u"");
  EXPECT_EQ(copy.GetInt(ttvEndActions), 2);

  std::vector<std::unique_ptr<TTimeAction>> list = copy.GetActionList(true);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->GetWStr(1), u"third");
  // The caller gets objects of its own, not the ones the event holds.
  EXPECT_NE(list[1].get(), copy.GetAction(1, true));

  copy.ClearActions();
  EXPECT_EQ(copy.ActionsCount(false), 0);
  EXPECT_EQ(copy.GetInt(ttvEndActions), 0);
  EXPECT_EQ(copy.GetWStr(ttvEndActions + 1), u"");
}

TEST(ParseDurationText, ReadsANumberAndTheClosestUnit) {
  // The cases cover the scoring rules. "1 mo" scores 4 for months against 2 for minutes, "7
  // fortnights" matches no unit and falls back to minutes, and "1 2 h" joins its digits into 12.
  // Months count as 30 days and years as 365, so 2 years are 730 days.
  struct Case {
    const char16_t *Text;
    std::int64_t Want;
  } cases[] = {
      {u"5 min", 5 * kFTMinute},   {u"2 hours", 2 * kFTHour},      {u"10", 10 * kFTMinute},
      {u"1 Day", kFTDay},          {u"3 w", 21 * kFTDay},          {u"1 mo", 30 * kFTDay},
      {u"30 sec", 30 * kFTSecond}, {u"2 years", 730 * kFTDay},     {u"4 m", 4 * kFTMinute},
      {u"1 2 h", 12 * kFTHour},    {u"7 fortnights", 7 * kFTMinute},
  };
  // The length of the text is printed as a hint to the failing case, since a UTF-16 string has no
  // stream output.
  for (const Case &c : cases) EXPECT_EQ(ParseDurationText(c.Text), c.Want) << std::u16string(c.Text).size();
}

TEST_F(TimeTemplateTest, LengthsAndStoredMoments) {
  TTimeTemplate t;
  // A reminder lead in weeks counts as seconds.
  t.SetNotifyBefore(1);
  t.SetNotifyTimeType(tttbWeeks);
  EXPECT_EQ(t.NotificationTime(), kFTSecond);
  t.SetNotifyTimeType(tttbDays);
  // The lead of one second was already kept, so this holds only if the type setter dropped it.
  EXPECT_EQ(t.NotificationTime(), kFTDay);
  t.SetDuration(90);
  t.SetDurationType(tttbMin);
  EXPECT_EQ(t.DurationTime(), 90 * kFTMinute);

  // A start at midnight is held 1 ms later and stored at 00:00:00.
  t.SetStart(At(2024, 3, 1));
  EXPECT_EQ(t.Start(), At(2024, 3, 1) + kFTMilliSecond);
  EXPECT_EQ(t.GetWStr(ttvStart), u"20240301T000000");
  TTimeTemplate loaded;
  // Only the text is set here, so Start has to parse it; the check above took the value SetStart
  // had kept. Both ways must give the same moment.
  loaded.SetWStr(ttvStart, u"20240301T000000");
  EXPECT_EQ(loaded.Start(), At(2024, 3, 1) + kFTMilliSecond);
  // The 4 ms are cut off, and because the time is not midnight no millisecond is added.
  t.SetStart(At(2024, 3, 1, 10, 20, 30) + 4 * kFTMilliSecond);
  EXPECT_EQ(t.Start(), At(2024, 3, 1, 10, 20, 30));

  // An event without a stored value is enabled, because what is stored is the opposite,
  // ttvDisabled.
  EXPECT_TRUE(t.Enabled());
  t.SetEnabled(false);
  EXPECT_TRUE(t.GetBool(ttvDisabled));
  t.SetInt64(ttvHandle, 0x1A2B);
  EXPECT_EQ(t.Handle(), u"0000000000001A2B");
  EXPECT_EQ(TEventTemplate().GetStorageFlags(), 0x100u);
}

TEST_F(TimeTemplateTest, RepeatIntervalIsTheShortestStep) {
  struct Case {
    bool Recur;
    TTTTimeBy By;
    int Inc;
    TTTTimeOption TimeType;
    int TimeInc;
    TTTTimeBy TimeBy;
    // The far-future mark stands for no repeat within a day. It is expected without recurrence
    // even when a 5 minute step is set, for a daily event with a single time, and for a window
    // whose step is in weeks; a window step of one day still counts.
    std::int64_t Want;
  } cases[] = {
      {false, tttbMin, 5, tttoTime, 0, tttbSec, kFarFutureFT},
      {true, tttbMin, 5, tttoTime, 0, tttbSec, 5 * kFTMinute},
      {true, tttbHours, 2, tttoTime, 0, tttbSec, 2 * kFTHour},
      {true, tttbDays, 1, tttoTime, 0, tttbSec, kFarFutureFT},
      {true, tttbDays, 1, tttoFromTo, 20, tttbMin, 20 * kFTMinute},
      {true, tttbWeeks, 1, tttoFromTo, 1, tttbDays, kFTDay},
      {true, tttbWeeks, 1, tttoFromTo, 1, tttbWeeks, kFarFutureFT},
  };
  for (const Case &c : cases) {
    TTimeTemplate t;
    t.SetRecur(c.Recur);
    t.SetRepeatBy(c.By);
    t.SetRepeatInc(c.Inc);
    t.SetTimeType(c.TimeType);
    t.SetTimeInc(c.TimeInc);
    t.SetTimeBy(c.TimeBy);
    EXPECT_EQ(t.RepeatInterval(), c.Want) << c.By << " " << c.TimeType;
  }
}

TEST(WorkDaysToWeekDays, WeekdayDBecomesOrdinalDMinusOne) {
  // 0x3E has bits 1 to 5 set; each moves down by one, to bits 0 to 4.
  EXPECT_EQ(WorkDaysToWeekDays(0x3E), 0x1F);  // Monday to Friday
  EXPECT_EQ(WorkDaysToWeekDays(0xC0), 0x60);  // Saturday and Sunday
  EXPECT_EQ(WorkDaysToWeekDays(0x01), 0);     // bit 0 names no weekday
}

}  // namespace
