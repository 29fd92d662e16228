/*
 * Checks the conditions on user parameters, date intervals, signatures and tags by running them
 * against message sources held in memory. The tests fill a condition field by field or from its
 * stored text, then compare its answer, the text it writes back or its search criteria with the
 * expected one. The interval tests rely on the FixedClock fixture, which makes the current time
 * and the local zone predictable and puts both back afterwards. The condition hooks are shared by
 * the whole process, so a test that installs one has to clear it before the next test runs.
 */
#include "filters/engine/further_conditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "foundation/date_time.h"
#include "platform/utf.h"

namespace {

// A source with a fixed reception and creation time and tags answered from a list.
class TDatedSource : public TMemContentMsgSource {
public:
  TDateTime ReceivedTime() override { return fReceived; }
  TDateTime CreationTime() override { return fCreated; }
  // Counts matching pairs of wanted id and tag, so Tags must hold no duplicates for AllOf to be
  // exact. Ids 7 and 9 against tags 9 and 7 give 2 of 2; against tag 7 alone they give 1 of 2,
  // which is enough for any but not for all.
  bool HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) override {
    ++HasTagsCalls;
    LastIDs = ATagIDs;
    int found = 0;
    for (const auto &id : ATagIDs)
      for (const auto &t : Tags)
        if (t == id) ++found;
    return AllOf ? found == static_cast<int>(ATagIDs.size()) : found > 0;
  }

  TDateTime fReceived = 0, fCreated = 0;
  std::vector<std::u16string> Tags;
  std::vector<std::u16string> LastIDs;
  int HasTagsCalls = 0;
};

// One TDateTime holds the day in its whole part and the time of day as a fraction, so the default
// hour 12 adds 0.5. An impossible date fails the running test.
TDateTime Day(int Y, int M, int D, int H = 12) {
  TDateTime d = 0, t = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, d));
  EXPECT_TRUE(TryEncodeTime(H, 0, 0, 0, t));
  return d + t;
}

// The clock of a test, in UTC; the zone of the test is UTC too.
std::int64_t gNowUnix = 0;
TFileTime TestNow() { return UnixTimeToFileTime(gNowUnix); }

std::int64_t UnixOf(int Y, int M, int D, int H) {
  TSystemTime t{};
  t.wYear = static_cast<std::uint16_t>(Y);
  t.wMonth = static_cast<std::uint16_t>(M);
  t.wDay = static_cast<std::uint16_t>(D);
  t.wHour = static_cast<std::uint16_t>(H);
  return SystemTimeToUnixTime(t);
}

// Pins clock and time zone, which are process-wide; TearDown also runs after a failed assertion
// and so puts them back in that case too.
class FixedClock : public ::testing::Test {
protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    // Copied before setenv is called, because the pointer from getenv may no longer hold
    // afterwards.
    fOldTz = tz ? tz : "";
    // An unset TZ and an empty one both leave fOldTz empty; this flag tells them apart, so that
    // TearDown removes the variable instead of setting it to nothing.
    fHadTz = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    SetUtcClock(&TestNow);
  }
  void TearDown() override {
    SetUtcClock(nullptr);
    if (fHadTz) ::setenv("TZ", fOldTz.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    FurtherConditionHooks() = TFurtherConditionHooks();
  }
  std::string fOldTz;
  bool fHadTz = false;
};

}  // namespace

// Sends each stored line through a group and expects the identical text back, so a kind's reader
// and writer must agree on escapes. In the first line the backquote in the name is written with a
// backslash, the one in the value as /60, its hexadecimal code.
TEST(FurtherConditions, KindsDescribeThemselvesAndSurviveTheirTextForm) {
  struct Case {
    std::uint32_t ID;
    const char16_t *Line;  // as stored in a group
    const char16_t *FieldOrder;
    std::uint8_t ContextBits;
  } cases[] = {
      {27, u"0`27`Mode\\`x`1`on/60off", u"field:presence:text", 93},
      {27, u"0`27`name`0`", u"field:presence:text", 93},
      {29, u"0`29`1`1", u"type:datetype", 2},
      {29, u"0`29`4`0", u"type:datetype", 2},
      {30, u"0`30`3", u"type", 125},
      {31, u"0`31`1`work; home", u"match:tags", 95},
      {31, u"0`31`0`a/2Fb", u"match:tags", 95},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Line));
    const TMsgFilterClass *k = GetFilterClass(c.ID);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->GetFieldOrderStr(), c.FieldOrder);
    EXPECT_EQ(k->Contexts.Bits(), c.ContextBits);
    TMsgComplexFilter g;
    const std::u16string text = std::u16string(u"{0\r\n") + c.Line + u"\r\n}";
    g.SetText(text);
    ASSERT_EQ(g.Count(), 1);
    EXPECT_EQ(g.GetFilter(0)->ID(), c.ID);
    EXPECT_EQ(g.GetText(), text);
  }
  // The kinds stand in the editor's table.
  int found = 0;
  for (const TMsgFilterClass *k : FilterClassTable())
    if (k && (k->ID == 27 || k->ID == 29 || k->ID == 30 || k->ID == 31)) ++found;
  EXPECT_EQ(found, 4);
}

TEST(FurtherConditions, UserParameterComparesWithCaseAndSetsTheResult) {
  struct Case {
    const char16_t *Name;
    const char16_t *Value;
    bool NotEqual;
    bool Expected;
  } cases[] = {
      {u"Mode", u"fast", false, true},
      {u"Mode", u"FAST", false, false},  // values compare with case
      {u"mode", u"fast", false, false},  // names too
      {u"Mode", u"fast", true, false},
      {u"Mode", u"slow", true, true},
      // A parameter never set is empty: "is not equal to" holds unless the value is empty.
      {u"Unset", u"x", true, true},
      {u"Unset", u"", true, false},
      {u"Unset", u"", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(c.Name) + u"=" + c.Value));
    TMemContentMsgSource src;
    src.SetParam(u"Mode", u"fast");
    TUserParamFilter f;
    f.ParamName = c.Name;
    f.ParamValue = c.Value;
    f.Presence = c.NotEqual;
    EXPECT_EQ(f.Test(src), c.Expected);
    // A match leaves the parameter's current value as result 0, also for "is not equal to": Mode
    // holds fast, so comparing it with slow gives the result fast.
    if (c.Expected) { EXPECT_EQ(src.GetResult(0), src.GetParam(c.Name)); }
    // Every field is accepted.
    EXPECT_TRUE(f.SetFieldText(FieldNameHash(u"presence"), u"x"));
    EXPECT_FALSE(f.Presence);
  }
}

// The two parts escape differently: the name puts a backslash before a backquote, the value writes
// a slash and two hexadecimal digits, so that CR and LF become /0D and /0A and no raw line break
// gets into the stored line.
TEST(FurtherConditions, UserParameterTextFormEscapesNameAndValue) {
  TUserParamFilter f;
  f.ParamName = u"a`b";
  f.ParamValue = u"c`d\r\ne";
  f.Presence = true;
  const std::u16string t = f.GetText();
  EXPECT_EQ(t, u"a\\`b`1`c/60d/0D/0Ae");
  TUserParamFilter g;
  g.SetText(t);
  EXPECT_EQ(g.ParamName, u"a`b");
  EXPECT_EQ(g.ParamValue, u"c`d\r\ne");
  EXPECT_TRUE(g.Presence);
  g.SetText(u"n`yes`v");  // presence that is no number reads as "is equal to"
  EXPECT_FALSE(g.Presence);
}

TEST_F(FixedClock, DayIntervalsMatchTheLocalCalendar) {
  struct Case {
    TDateTime Now;           // noon UTC of this day
    TMsgTimeInterval Interval;
    TDateTime Message;
    bool Expected;
  } cases[] = {
      {Day(2027, 3, 1), mtiYesterday, Day(2027, 2, 28, 23), true},   // first of March
      {Day(2027, 3, 1), mtiYesterday, Day(2027, 2, 27, 23), false},
      {Day(2028, 3, 1), mtiYesterday, Day(2028, 2, 29, 1), true},    // leap year
      {Day(2027, 1, 1), mtiYesterday, Day(2026, 12, 31, 8), true},
      {Day(2027, 3, 1), mtiToday, Day(2027, 3, 1, 0), true},
      {Day(2027, 3, 1), mtiToday, Day(2026, 3, 1, 12), false},
      // ISO weeks: 1 January 2027 is a Friday of week 53 of 2026.
      {Day(2027, 1, 1), mtiThisWeek, Day(2026, 12, 28), true},
      {Day(2027, 1, 1), mtiThisWeek, Day(2027, 1, 4), false},
      {Day(2027, 1, 1), mtiThisWeek, Day(2026, 12, 27), false},  // the Sunday before
      {Day(2027, 3, 17), mtiThisMonth, Day(2027, 3, 1), true},
      {Day(2027, 3, 17), mtiThisMonth, Day(2026, 3, 17), false},
      {Day(2027, 3, 17), mtiThisYear, Day(2027, 12, 31), true},
      {Day(2027, 3, 17), mtiThisYear, Day(2026, 12, 31), false},
  };
  for (const auto &c : cases) {
    const TSystemTime n = DateTimeToSysTime(c.Now);
    // Now is noon of the case's day; the message hours vary instead, from 0 to 23, to come near
    // both ends of a day.
    gNowUnix = UnixOf(n.wYear, n.wMonth, n.wDay, 12);
    for (TMsgLimitedKindOfDate kind : {mlkdReceived, mlkdCreated}) {
      SCOPED_TRACE(std::to_string(n.wYear) + "-" + std::to_string(n.wMonth) + "-" + std::to_string(n.wDay) +
                   " interval " + std::to_string(c.Interval) + " kind " + std::to_string(kind));
      TDatedSource src;
      // The other date is far away, so only the chosen one can match.
      src.fReceived = kind == mlkdReceived ? c.Message : Day(1990, 1, 1);
      src.fCreated = kind == mlkdCreated ? c.Message : Day(1990, 1, 1);
      TMsgTimeIntervalFilter f;
      f.DateType = kind;
      f.IntervalType = c.Interval;
      EXPECT_EQ(f.Test(src), c.Expected);
    }
  }
  TDatedSource src;
  TMsgTimeIntervalFilter f;
  f.IntervalType = 9;  // no interval: every message
  EXPECT_TRUE(f.Test(src));
}

TEST_F(FixedClock, DayIntervalsGiveSearchCriteriaFromUtc) {
  gNowUnix = UnixOf(2026, 1, 15, 12);  // a Thursday
  struct Case {
    std::uint8_t Interval;
    TMsgLimitedKindOfDate Kind;
    const char *Expected;
  } cases[] = {
      {mtiToday, mlkdReceived, "ON \"15-Jan-2026\""},
      {mtiYesterday, mlkdCreated, "ON \"14-Jan-2026\""},
      {mtiThisWeek, mlkdReceived, "(AFTER \"10-Jan-2026\" BEFORE \"19-Jan-2026\")"},
      {mtiThisMonth, mlkdCreated, "(SENTAFTER \" 1-Jan-2026\" SENTBEFORE \" 1-Feb-2026\")"},
      {mtiThisYear, mlkdReceived, "(AFTER \" 1-Jan-2026\" BEFORE \" 1-Jan-2027\")"},
  };
  for (const auto &c : cases) {
    TMsgTimeIntervalFilter f;
    f.IntervalType = c.Interval;
    f.DateType = c.Kind;
    // Start values that the call has to overwrite: these criteria need no pieces and must come
    // back with multi off and the list emptied.
    bool multi = true;
    std::vector<std::string> pieces{"x"};
    EXPECT_EQ(f.GetIMAPText(multi, pieces), c.Expected);
    EXPECT_FALSE(multi);
    EXPECT_TRUE(pieces.empty());
  }
  // In December the upper bound falls into the next year, so the month has to roll over from 12 to
  // January 2027.
  gNowUnix = UnixOf(2026, 12, 9, 12);
  TMsgTimeIntervalFilter f;
  f.IntervalType = mtiThisMonth;
  bool multi = false;
  std::vector<std::string> pieces;
  EXPECT_EQ(f.GetIMAPText(multi, pieces), "(AFTER \" 1-Dec-2026\" BEFORE \" 1-Jan-2027\")");
}

TEST(FurtherConditions, SignatureNeedsTheContent) {
  TMsgVerifySignFilter f;
  EXPECT_EQ(f.MsgPartsRequired().Bits(), (TFilterMessageParts{fmpNoImap, fmpBody}).Bits());
  for (TMsgVerifySignOption o : {vsaCorrect, vsaIncorrect, vsaPresent, vsaNotPresent}) {
    EXPECT_TRUE(f.SetFieldText(FieldNameHash(u"type"), Utf8ToUtf16(std::to_string(o))));
    EXPECT_EQ(f.Option, o);
  }
  // No valid option. The loop left vsaNotPresent behind, so the fallback to vsaCorrect is a
  // visible change.
  f.SetFieldText(FieldNameHash(u"type"), u"7");
  EXPECT_EQ(f.Option, vsaCorrect);
}

TEST(FurtherConditions, TagConditionKeepsItsTagNumbersUntilItsTextChanges) {
  int conversions = 0;
  // The call count shows whether the condition converted its text again or reused the numbers it
  // holds. The lambda captures a local by reference, so the hook must be removed before the test
  // returns.
  FurtherConditionHooks().TagIDsOfText = [&](const std::u16string &Text) {
    ++conversions;
    std::vector<std::u16string> ids;
    if (Text.find(u"work") != std::u16string::npos) ids.push_back(u"7");
    if (Text.find(u"home") != std::u16string::npos) ids.push_back(u"9");
    return ids;
  };
  TDatedSource src;
  src.Tags = {u"7"};
  TMsgTagFilter f;
  f.SetText(u"0` work; home ");
  EXPECT_EQ(f.TagList(), u"work; home");
  EXPECT_FALSE(f.Converted());
  EXPECT_TRUE(f.Test(src));  // any of
  EXPECT_TRUE(f.Test(src));
  EXPECT_EQ(conversions, 1);
  EXPECT_EQ(f.TagIDs(), (std::vector<std::u16string>{u"7", u"9"}));

  // The editor's match mode is written back to the field and drops the numbers.
  EXPECT_TRUE(f.SetFieldText(FieldNameHash(u"match"), u"1"));
  EXPECT_EQ(f.Match, mtmTaggedWithAll);
  EXPECT_EQ(f.GetFieldText(FieldNameHash(u"match")), u"1");
  EXPECT_FALSE(f.Converted());
  EXPECT_FALSE(f.Test(src));  // all of: 9 is missing
  EXPECT_EQ(conversions, 2);
  // Other tags on the message leave the condition's own numbers valid, so no conversion follows;
  // their order in the message does not matter.
  src.Tags = {u"9", u"7"};
  EXPECT_TRUE(f.Test(src));
  EXPECT_EQ(conversions, 2);

  f.SetText(u"1`work");
  EXPECT_FALSE(f.Converted());
  EXPECT_TRUE(f.Test(src));
  EXPECT_EQ(conversions, 3);
  EXPECT_EQ(f.GetText(), u"1`work");
  FurtherConditionHooks() = TFurtherConditionHooks();
}

TEST(FurtherConditions, TagMatchFieldTakesOnlyOne) {
  struct Case {
    const char16_t *Text;
    TMsgTagMatch Expected;
  } cases[] = {{u"1", mtmTaggedWithAll}, {u"0", mtmTaggedWithAny}, {u"2", mtmTaggedWithAny},
               {u" 1", mtmTaggedWithAny}, {u"", mtmTaggedWithAny}};
  for (const auto &c : cases) {
    TMsgTagFilter f;
    // Starts from the other mode, so that a text other than "1" must actively set it back.
    f.Match = mtmTaggedWithAll;
    f.SetFieldText(FieldNameHash(u"match"), c.Text);
    EXPECT_EQ(f.Match, c.Expected) << Utf16ToUtf8(c.Text);
  }
  // Without a tag list of the search subsystem the names of the text stand for the tags.
  TDatedSource src;
  src.Tags = {u"b"};
  TMsgTagFilter f;
  // Semicolon and comma both separate, blanks are trimmed and the second b is dropped, which
  // leaves a and b. The source has b alone, so "all of" fails.
  f.SetText(u"1`a;b , b");
  EXPECT_FALSE(f.Test(src));
  EXPECT_EQ(src.LastIDs, (std::vector<std::u16string>{u"a", u"b"}));
}
