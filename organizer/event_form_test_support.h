#pragma once
// What the tests of the event editor's form and window share: moments by
// their parts, an action with one text property, and an event with a value
// of its own for every control of the editor's pages.

#include <gtest/gtest.h>

#include <string>

#include "organizer/event_form.h"
#include "msgformat/mail_text_helpers.h"
#include "organizer/file_times.h"
#include "platform/utf.h"

inline std::int64_t At(int Y, int M, int D, int h = 0, int m = 0, int s = 0) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M), static_cast<std::uint16_t>(D)) +
         EncodeTimeFT(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(s), 0);
}

template <int Id>
class TTextAction : public TTimeAction {
public:
  std::u16string GetNameW() const override { return u"Run"; }
  int ID() const override { return Id; }
  bool Edit(TObject *) override { return true; }
  void Execute(bool &) override {}
  TTPropertyArray PropertyIndex() override { return {PropertyRecord(u"Program", 1, dvtWideString)}; }
};

// An event with a value of its own for every control of the editor's pages.
inline void FillEveryValue(TTimeTemplate &E) {
  E.SetName(u"Weekly review");
  E.SetDescription(u"Review the week\r\nwith the team");
  E.SetInt(ttvPriority, 1);
  E.SetStart(At(2026, 3, 4, 9, 30, 15));
  E.SetDuration(45);
  E.SetDurationType(tttbMin);
  E.SetNotification(true);
  E.SetNotifyBefore(10);
  E.SetNotifyTimeType(tttbMin);
  E.SetBool(36, true);
  E.SetWStr(37, u"chime.wav");
  E.SetBool(71, true);
  E.SetBool(72, false);
  E.SetInt(73, 5);
  E.SetInt(74, 2);
  E.SetBool(75, false);
  E.SetInt(ttvStartIn, 3);
  E.SetInt(ttvStartInType, tttbDays);
  E.SetBool(ttvStartAtEnabled, true);
  E.SetStartAt(At(1601, 1, 1, 7, 15, 0));
  E.SetEnabled(false);
  E.SetRecur(true);
  E.SetRepeatInc(2);
  E.SetRepeatBy(tttbWeeks);
  E.SetStopType(ttstCount);
  E.SetStopCount(12);
  E.SetStopDate(At(2027, 1, 31, 18, 0, 0));
  E.SetWeeklyDays((1u << ttwdMonday) | (1u << ttwdThursday));
  E.SetWeeklyType(ttrtWeeklyDays);
  E.SetMonthlyType(ttrtMonthlyWDay);
  E.SetMonthlyDay(17);
  E.SetMonthlyDayType(ttdtWorkDay);
  E.SetMonthlyWDayNo(ttwtThird);
  E.SetMonthlyWDay(ttwdFriday);
  E.SetYearlyType(ttrtYearlyMWDay);
  E.SetYearlyMDay(24);
  E.SetYearlyMDMonth(11);
  E.SetYearlyDay(200);
  E.SetYearlyDayType(ttdtNonWorkDayBE);
  E.SetYearlyMWDayNo(ttwtLast);
  E.SetYearlyMWDay(ttwdWorking);
  E.SetYearlyMWDMonth(5);
  E.SetBool(ttvLinkTemplate, true);
  E.SetLinkDocs(u"file:///home/ann/plan.txt\r\nhttps://example.test/agenda");
  E.SetLinkAddrs(u"pladdr:ann@example.test?name=Ann%20Jones");
  E.SetInt(77, 2);
  E.SetWStr(78, u"\x01" + Utf8ToUtf16(ScramblePassword(u"3Ann", false)));
  E.SetInt64(ttvLastStart, At(2026, 2, 25, 9, 30, 0));
  E.SetBool(ttvCatchUp, true);
  E.SetInt(ttvMissedCount, 4);
  E.SetBool(ttvRunMissed, true);
  // The Advanced page.
  E.SetTimeAt(At(1601, 1, 1, 9, 30, 0));
  E.SetTimeType(tttoCron);
  E.SetTimeInc(20);
  E.SetTimeBy(tttbMin);
  E.SetCronHours(u"8-17");
  E.SetCronMin(u"*/15");
  E.SetCronSec(u"30");
  E.SetTimeFrom(At(1601, 1, 1, 8, 0, 0));
  E.SetTimeTo(At(1601, 1, 1, 17, 0, 0));
  E.SetHours(tthoList);
  E.SetHourList(u"8,12,16");
  E.SetDays(ttdoList);
  E.SetWeekDays((1u << ttwdTuesday) | (1u << ttwdSaturday));
  E.SetDayListType(ttdtYear);
  E.SetDayList(u"1,100");
  E.SetWeeks(ttwoSpecial);
  E.SetSpecialWeeks((1u << ttwtFirst) | (1u << ttwtPreLast));
  E.SetWeekList(u"1-10");
  E.SetMonths(ttmoSpecial);
  E.SetSpecialMonths(0x0A5);
  E.AddAction(CreateTimeAction(41), false);
  E.GetAction(0, false)->SetWStr(1, u"backup --all");
  E.AddAction(CreateTimeAction(42), true);
  E.GetAction(0, true)->SetWStr(1, u"notify-send done");
  E.SaveActions();
  // An action of a class this program does not register stays as it is.
  E.SetInt(ttvStartActions, 2);
  E.SetWStr(ttvStartActions + 2, u"4,ConfirmNotify:1;Filter:1");
  E.TakeActionTexts();
}

// Every value of Want holds the same text in Got, and Got has no others.
inline void ExpectSameValues(TTimeTemplate &Want, TTimeTemplate &Got) {
  Want.SaveActions();
  Got.SaveActions();
  for (int i = 0; i < Want.SlotCount(); ++i) {
    const std::int32_t idx = Want.GetIdxByN(i);
    EXPECT_TRUE(Got.HasIndex(idx)) << "value " << idx << " is lost";
    EXPECT_EQ(Utf16ToUtf8(Got.GetWStr(idx)), Utf16ToUtf8(Want.GetWStr(idx))) << "value " << idx;
  }
  for (int i = 0; i < Got.SlotCount(); ++i)
    EXPECT_TRUE(Want.HasIndex(Got.GetIdxByN(i))) << "value " << Got.GetIdxByN(i) << " is new";
}

