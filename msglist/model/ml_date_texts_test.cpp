/*
 * Checks that the texts a TMsgListDateTexts keeps equal what FormatDateTimeSmart writes afresh for
 * the same time, format and present moment. Most tests call the keeper directly and compare with
 * Smart, which spreads a format's fields over the formatter's arguments. The last one reads a list
 * row's cells instead, with the workplace settings in the place of a format.
 */
#include "msglist/model/ml_date_texts.h"

#include "config/workplace_settings.h"
#include "foundation/language_display.h"
#include "msglist/model/ml_test_support.h"

namespace {

std::u16string Smart(TDateTime Local, TDateTime Now, const TMsgListDateFormat &F) {
  return FormatDateTimeSmart(Local, Now, F.DateKind, F.DateFormat, F.TodayTimeOnly, F.SameWeekCustom, F.WeekFormat,
                             F.Separator, F.TimeKind, F.Force24, F.TimeFormat, F.LocaleKind, F.DateOnly);
}

TEST(MsgListDateTextsTest, TheKeptPartsGiveWhatTheSmartFormatterWritesForEveryFormat) {
  std::vector<TMsgListDateFormat> formats(9);
  formats[1].DateKind = 0;
  formats[2].DateKind = 2, formats[2].DateFormat = u"d MMM yyy", formats[2].Separator = u", ";
  formats[3].TodayTimeOnly = true, formats[3].Force24 = true;
  formats[4].SameWeekCustom = true, formats[4].WeekFormat = u"ddd";
  formats[5].DateOnly = true;
  formats[6].TimeKind = 1, formats[6].TimeFormat = u"H:mm:ss";
  formats[7].TimeKind = 1, formats[7].TimeFormat = u"H 'h' mm";
  // A date picture with a time field is formatted whole.
  formats[8].DateKind = 2, formats[8].DateFormat = u"d.M. HH";
  const TDateTime now = 46000.5;  // 2025-12-09, a Tuesday, noon
  // The times probe where a kept text may be reused: 06:00 and twenty seconds later share a
  // minute, so a picture with seconds must still tell them apart; then come the day's last
  // minutes, its midnight, earlier days and the next day.
  const TDateTime times[] = {46000.25,  46000.25 + 20.0 / 86400, 46000.999, 46000.0, 45999.75,
                             45998.5,   45991.1,                 45600.75,  46001.2};
  for (std::size_t f = 0; f < formats.size(); ++f) {
    TMsgListDateTexts texts;
    // The second pass asks for times already seen, so kept texts are compared as well as fresh
    // ones.
    for (int pass = 0; pass < 2; ++pass)
      for (TDateTime t : times)
        EXPECT_EQ(texts.Text(t, now, formats[f]), Smart(t, now, formats[f])) << "format " << f << ", time " << t;
  }
}

TEST(MsgListDateTextsTest, APageOfRowsFormatsEachDayAndMinuteOnce) {
  TMsgListDateTexts texts;
  const TMsgListDateFormat f;
  // Two days, a minute apart from row to row, each row painted twice.
  for (int pass = 0; pass < 2; ++pass)
    for (int row = 0; row < 40; ++row) texts.Text(46000 + (row / 20) + row % 20 / 1440.0, 46005.5, f);
  // Eighty calls need 22 formattings: rows 0 to 19 fall on day 46000 and rows 20 to 39 on 46001,
  // both with the minutes 00:00 to 00:19, so days and minutes are counted apart.
  EXPECT_EQ(texts.Formatted(), 2u + 20u);
}

TEST(MsgListDateTextsTest, TodaysTimesShowTheirDateOnceTheClockPassesMidnight) {
  TMsgListDateTexts texts;
  TMsgListDateFormat f;
  f.TodayTimeOnly = true;
  const TDateTime evening = 46000.75;
  const std::u16string before = texts.Text(evening, 46000.99, f);
  EXPECT_EQ(before, Smart(evening, 46000.99, f));
  // Only the clock differs from the first call: 18:00 is asked for at 23:45 and again at 00:14 the
  // next day, so a text kept without regard to the current day would come back unchanged.
  const std::u16string after = texts.Text(evening, 46001.01, f);
  EXPECT_EQ(after, Smart(evening, 46001.01, f));
  EXPECT_NE(after, before);
}

class MsgListDateCellTest : public MsgListModelBase {
protected:
  void TearDown() override {
    // The test writes to the shared settings, so they are reset before another test reads them.
    ResetWorkplaceSettings();
    MsgListModelBase::TearDown();
  }
  // Reads the settings at each call, so an expectation follows a change made just before it.
  static std::u16string SmartOf(TDateTime Local, TDateTime Now) {
    const TWorkplaceSettings &s = WorkplaceSettings();
    return FormatDateTimeSmart(Local, Now, s.DTLongDateFormatKind, s.DTDateFormat, s.DTOnlyTimeForTodaysMsg,
                               s.DTUseCustomWeekMsg, s.DTCustomWeekMessageFormat, s.DTDateTimeSeparator,
                               s.DTTimeFormatKind, s.DTForce24HourTime, s.DTCustomTimeFormat, s.DTLanguageKind,
                               s.DTDontShowTime);
  }
};

TEST_F(MsgListDateCellTest, ADateCellFollowsTheRowsDateTheSettingsAndTheClocksDay) {
  TMailMessage *m = Msg(1, u"a", 45990.25);
  Holder.Add(m);
  TMsgListItem *row = Make(0).FindMessage64(MsgListKey(m));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetWStr(5), SmartOf(45990.25, Now));
  // The row's date changes.
  m->_DateUTC = 45700.5;
  EXPECT_EQ(row->GetWStr(5), SmartOf(45700.5, Now));
  // The column's format changes.
  const std::u16string before = row->GetWStr(5);
  WorkplaceSettings().DTLongDateFormatKind = 2;
  WorkplaceSettings().DTDateFormat = u"yyyy'-'MM'-'dd";
  EXPECT_EQ(row->GetWStr(5), SmartOf(45700.5, Now));
  EXPECT_NE(row->GetWStr(5), before);
  WorkplaceSettings().DTDontShowTime = true;
  EXPECT_EQ(row->GetWStr(5), SmartOf(45700.5, Now));
  // Across midnight: a time of today shows its date from the next day on.
  WorkplaceSettings().DTDontShowTime = false;
  WorkplaceSettings().DTOnlyTimeForTodaysMsg = true;
  m->_RcvDateUTC = 46000.8;
  Now = 46000.95;
  const std::u16string today = row->GetWStr(6);
  EXPECT_EQ(today, SmartOf(46000.8, Now));
  Now = 46001.05;
  EXPECT_EQ(row->GetWStr(6), SmartOf(46000.8, Now));
  EXPECT_NE(row->GetWStr(6), today);
}

}  // namespace
