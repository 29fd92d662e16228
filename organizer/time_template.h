#pragma once
// A scheduler event: a stored container of numbered values (name, first start,
// duration, reminder, repeat rule, stop rule, actions, links) with the caches
// derived from them: parsed times, parsed day, week, month, hour and cron sets,
// the computed lengths and the start and end action lists. Its occurrences
// (NextTime, IsDayValid, FullStop) are computed in recurrence.cpp. All times are
// local file times (file_times.h); 0 means no time.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "foundation/canvas.h"
#include "organizer/time_actions.h"

class TPellamCriticalSection;
class TEventCategory;

// 2100-01-01 00:00:00: the end of an event that never ends.
constexpr std::int64_t kFarFutureFT = 157469184000000000LL;
constexpr std::int64_t kFTMilliSecond = 10000;

enum TTTTimeBy { tttbSec, tttbMin, tttbHours, tttbDays, tttbWeeks, tttbMonths, tttbYears };
enum TTRecurType {
  ttrtWeeklyDays,
  ttrtWeeklyAdv,
  ttrtMonthlyDay,
  ttrtMonthlyWDay,
  ttrtMonthlyAdv,
  ttrtYearlyMonthDay,
  ttrtYearlyMWDay,
  ttrtYearlyYDay,
  ttrtYearlyAdv
};
enum TTStopType { ttstNever, ttstCount, ttstDate };
enum TTTTimeOption { tttoTime, tttoFromTo, tttoCron };
enum TTTHourOption { tthoAll, tthoWork, tthoNonWork, tthoInterval, tthoList };
enum TTTDayOption { ttdoAll, ttdoWork, ttdoNonWork, ttdoWeek, ttdoList };
enum TTTDayType { ttdtDayNo, ttdtDayBeforeEnd, ttdtWorkDay, ttdtNonWorkDay, ttdtWorkDayBE, ttdtNonWorkDayBE };
enum TTTDayListType { ttdtMonth, ttdtYear, ttdtVCalendar };
enum TTTWeekDay {
  ttwdMonday,
  ttwdTuesday,
  ttwdWednesday,
  ttwdThursday,
  ttwdFriday,
  ttwdSaturday,
  ttwdSunday,
  ttwdWorking,
  ttwdNonWorking
};
enum TTTWeekOption { ttwoAll, ttwoSpecial, ttwoList };
enum TTTWeekType { ttwtFirst, ttwtSecond, ttwtThird, ttwtFourth, ttwtLast, ttwtPreLast };
enum TTTMonthOption { ttmoAll, ttmoSpecial };

// Sets of the enumerations above: bit n is the member of ordinal n.
using TTTWeekDays = std::uint16_t;
using TTTWeeks = std::uint8_t;
using TTTMonths = std::uint16_t;  // bit 0 January .. bit 11 December

// The working-day byte of the week settings (bit d: weekday d, 1 Monday .. 7
// Sunday) as a weekday set: weekday d becomes the member of ordinal d - 1.
TTTWeekDays WorkDaysToWeekDays(std::uint8_t WorkDays);

// The value numbers of an event.
enum TTimeTemplateValue : std::int32_t {
  ttvName = 1,
  ttvHandle = 2,
  ttvHours = 3,
  ttvStartHour = 4,
  ttvEndHour = 5,
  ttvDays = 6,
  ttvWeekDays = 7,
  ttvDayListType = 8,
  ttvDayList = 9,
  ttvWeeks = 10,
  ttvSpecialWeeks = 11,
  ttvWeekList = 12,
  ttvMonths = 13,
  ttvSpecialMonths = 14,
  ttvTimeType = 15,
  ttvTimeAt = 16,
  ttvTimeFrom = 17,
  ttvTimeTo = 18,
  ttvTimeInc = 19,
  ttvTimeBy = 20,
  ttvCronHours = 21,
  ttvCronMin = 22,
  ttvCronSec = 23,
  ttvHourList = 28,
  ttvDescription = 29,
  ttvStart = 30,
  ttvDuration = 31,
  ttvDurationType = 32,
  ttvNotification = 33,
  ttvNotifyBefore = 34,
  ttvNotifyTimeType = 35,
  ttvSoundNotify = 36,
  ttvSoundFile = 37,
  ttvPriority = 38,
  ttvRecur = 42,
  ttvRepeatInc = 44,
  ttvRepeatBy = 45,
  ttvWeeklyDays = 46,
  ttvWeeklyType = 47,
  ttvMonthlyType = 48,
  ttvMonthlyDay = 49,
  ttvMonthlyDayType = 50,
  ttvMonthlyWDayNo = 51,
  ttvMonthlyWDay = 52,
  ttvYearlyType = 53,
  ttvYearlyMDay = 54,
  ttvYearlyMDMonth = 55,
  ttvYearlyMWDayNo = 56,
  ttvYearlyMWDay = 57,
  ttvYearlyMWDMonth = 58,
  ttvYearlyDay = 59,
  ttvYearlyDayType = 60,
  ttvStopType = 61,
  ttvStopCount = 62,
  ttvStopDate = 63,
  ttvLinkTemplate = 65,
  ttvLinkDocs = 66,
  ttvLinkAddrs = 67,
  ttvGroups = 68,
  ttvLastNotificationTime = 70,
  ttvLastStart = 79,
  ttvCatchUp = 80,
  ttvMissedCount = 81,
  ttvRunMissed = 82,
  ttvRecordKind = 83,
  ttvStartIn = 84,
  ttvStartInType = 85,
  ttvStartAt = 86,
  ttvDynamicStart = 87,
  ttvStartAtEnabled = 88,
  ttvDisabled = 89,
  ttvOneShot = 90,
  ttvSystemEvent = 91,
  ttvSystemEventId = 92,
  ttvStartActions = 99999,
  ttvEndActions = 199999,
};

// Which caches of an event are valid (bits of TTimeTemplate::Options).
enum TTimeTemplateOption : std::uint32_t {
  ttoTimeAtConverted = 1u << 0,
  ttoTimeFromConverted = 1u << 1,
  ttoTimeToConverted = 1u << 2,
  ttoStartTimeConverted = 1u << 3,
  ttoEndTimeConverted = 1u << 4,
  ttoStartAtTimeConverted = 1u << 5,
  ttoLastNotifyConverted = 1u << 6,
  ttoNotifyTimeConverted = 1u << 7,
  ttoFullStopCalculated = 1u << 8,
  ttoActionsValid = 1u << 9,
  ttoActionsSaved = 1u << 10,
  ttoCronParsed = 1u << 11,
  ttoHoursParsed = 1u << 12,
  ttoDaysParsed = 1u << 13,
  ttoWeeksParsed = 1u << 14,
  ttoMonthsParsed = 1u << 15,
  ttoNextTimeValid = 1u << 16,
  ttoPrevTimeValid = 1u << 17,
};
using TTimeTemplateOptions = std::uint32_t;
constexpr TTimeTemplateOptions kRuleCacheOptions = ttoCronParsed | ttoHoursParsed | ttoDaysParsed | ttoWeeksParsed |
                                                   ttoMonthsParsed | ttoNextTimeValid | ttoPrevTimeValid;

// The one lock of every event's actions and copies; the task watcher holds it
// while it asks events for their times.
TPellamCriticalSection &TemplateLock();

// A duration typed by the user ("5 min", "2 hours", "10"): the digits form the
// number, the rest names the unit (minutes when it names none), in file-time units.
std::int64_t ParseDurationText(const std::u16string &Text);

class TTimeTemplate : public TStoredDC {
public:
  TTimeTemplate() = default;
  ~TTimeTemplate() override;
  TTimeTemplate(const TTimeTemplate &) = delete;
  TTimeTemplate &operator=(const TTimeTemplate &) = delete;
  const char *ClassName() const override { return "TTimeTemplate"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TTimeTemplate>(); }
  std::uint32_t GetStorageFlags() override { return 0; }

  // Container operations that also keep the caches and the action lists right.
  void Assign(const TObject *O) override;
  void Clear() override;
  bool LoadFromStream(TStream &S) override;

  // Whether the login may edit and run the event; the events list sets them from the access values.
  bool CanEdit = false;
  bool CanExec = false;

  // Texts and plain values.
  std::u16string Name() { return GetWStr(ttvName); }
  void SetName(const std::u16string &V) { SetWStr(ttvName, V); }
  std::u16string Description() { return GetWStr(ttvDescription); }
  void SetDescription(const std::u16string &V) { SetWStr(ttvDescription, V); }
  // The identity stamp as 16 upper-case hexadecimal digits; it is set by the events list only.
  std::u16string Handle();
  std::u16string LinkDocs() { return GetWStr(ttvLinkDocs); }
  void SetLinkDocs(const std::u16string &V) { SetWStr(ttvLinkDocs, V); }
  std::u16string LinkAddrs() { return GetWStr(ttvLinkAddrs); }
  void SetLinkAddrs(const std::u16string &V) { SetWStr(ttvLinkAddrs, V); }
  bool Enabled() { return !GetBool(ttvDisabled); }
  void SetEnabled(bool V) { SetBool(ttvDisabled, !V); }
  bool Recur();
  void SetRecur(bool V) { SetBool(ttvRecur, V); }
  bool DynamicStart() { return GetBool(ttvDynamicStart); }
  void SetDynamicStart(bool V) { SetBool(ttvDynamicStart, V); }
  bool Notification() { return GetBool(ttvNotification); }
  void SetNotification(bool V) { SetBool(ttvNotification, V); }

  // Rule values. Each setter drops the caches that depend on the value.
  void SetHours(TTTHourOption V) { SetRuleInt(ttvHours, V); }
  void SetStartHour(int V) { SetRuleInt(ttvStartHour, V < 0 ? 0 : V > 23 ? 23 : V); }
  void SetEndHour(int V) { SetRuleInt(ttvEndHour, V); }
  void SetDays(TTTDayOption V) { SetRuleInt(ttvDays, V); }
  void SetWeekDays(TTTWeekDays V) { SetRuleInt(ttvWeekDays, V); }
  void SetDayListType(TTTDayListType V) { SetRuleInt(ttvDayListType, V); }
  void SetDayList(const std::u16string &V) { SetRuleText(ttvDayList, V, ttoDaysParsed); }
  void SetWeeks(TTTWeekOption V) { SetRuleInt(ttvWeeks, V); }
  void SetSpecialWeeks(TTTWeeks V) { SetRuleInt(ttvSpecialWeeks, V); }
  void SetWeekList(const std::u16string &V) { SetRuleText(ttvWeekList, V, ttoWeeksParsed); }
  void SetMonths(TTTMonthOption V) { SetRuleInt(ttvMonths, V); }
  void SetSpecialMonths(TTTMonths V) { SetRuleInt(ttvSpecialMonths, V); }
  void SetTimeType(TTTTimeOption V) { SetRuleInt(ttvTimeType, V); }
  void SetTimeInc(int V) { SetRuleInt(ttvTimeInc, V); }
  void SetTimeBy(TTTTimeBy V) { SetRuleInt(ttvTimeBy, V); }
  void SetCronHours(const std::u16string &V) { SetRuleText(ttvCronHours, V, ttoCronParsed); }
  void SetCronMin(const std::u16string &V) { SetRuleText(ttvCronMin, V, ttoCronParsed); }
  void SetCronSec(const std::u16string &V) { SetRuleText(ttvCronSec, V, ttoCronParsed); }
  void SetHourList(const std::u16string &V) { SetRuleText(ttvHourList, V, ttoHoursParsed); }
  void SetRepeatInc(int V) { SetInt(ttvRepeatInc, V); }
  void SetRepeatBy(TTTTimeBy V) { SetRuleInt(ttvRepeatBy, V); }
  void SetWeeklyDays(TTTWeekDays V) { SetRuleInt(ttvWeeklyDays, V); }
  void SetWeeklyType(TTRecurType V) { SetRuleInt(ttvWeeklyType, V); }
  void SetMonthlyType(TTRecurType V) { SetRuleInt(ttvMonthlyType, V); }
  void SetMonthlyDay(int V) { SetInt(ttvMonthlyDay, V); }
  void SetMonthlyDayType(TTTDayType V) { SetRuleInt(ttvMonthlyDayType, V); }
  void SetMonthlyWDayNo(TTTWeekType V) { SetRuleInt(ttvMonthlyWDayNo, V); }
  void SetMonthlyWDay(TTTWeekDay V) { SetRuleInt(ttvMonthlyWDay, V); }
  void SetYearlyType(TTRecurType V) { SetRuleInt(ttvYearlyType, V); }
  void SetYearlyMDay(int V) { SetInt(ttvYearlyMDay, V); }
  void SetYearlyMDMonth(int V) { SetRuleInt(ttvYearlyMDMonth, V); }
  void SetYearlyMWDayNo(TTTWeekType V) { SetRuleInt(ttvYearlyMWDayNo, V); }
  void SetYearlyMWDay(TTTWeekDay V) { SetRuleInt(ttvYearlyMWDay, V); }
  void SetYearlyMWDMonth(int V) { SetRuleInt(ttvYearlyMWDMonth, V); }
  void SetYearlyDay(int V) { SetInt(ttvYearlyDay, V); }
  void SetYearlyDayType(TTTDayType V) { SetRuleInt(ttvYearlyDayType, V); }

  // Lengths and the stop rule.
  void SetDuration(int V);
  void SetDurationType(TTTTimeBy V);
  void SetStopType(TTStopType V);
  void SetStopCount(int V);
  void SetNotifyBefore(std::int64_t V);
  void SetNotifyTimeType(TTTTimeBy V);
  std::int64_t DurationTime();
  std::int64_t NotificationTime();
  // The shortest step between two starts; the far-future mark when the event does not repeat within a day.
  std::int64_t RepeatInterval();

  // Moments, parsed from their stored texts once and kept until set. Start and
  // StartAt at exactly midnight are held 1 ms later; their stored texts say 00:00:00.
  std::int64_t Start() { return GetTime(ttvStart, ttoStartTimeConverted, fStart); }
  void SetStart(std::int64_t V);
  std::int64_t StartAt() { return GetTime(ttvStartAt, ttoStartAtTimeConverted, fStartAt); }
  void SetStartAt(std::int64_t V);
  std::int64_t TimeAt() { return GetTime(ttvTimeAt, ttoTimeAtConverted, fTimeAt); }
  void SetTimeAt(std::int64_t V) { SetTime(ttvTimeAt, ttoTimeAtConverted, fTimeAt, V); }
  std::int64_t TimeFrom() { return GetTime(ttvTimeFrom, ttoTimeFromConverted, fTimeFrom); }
  void SetTimeFrom(std::int64_t V) { SetTime(ttvTimeFrom, ttoTimeFromConverted, fTimeFrom, V); }
  std::int64_t TimeTo() { return GetTime(ttvTimeTo, ttoTimeToConverted, fTimeTo); }
  void SetTimeTo(std::int64_t V) { SetTime(ttvTimeTo, ttoTimeToConverted, fTimeTo, V); }
  std::int64_t StopDate() { return GetTime(ttvStopDate, ttoEndTimeConverted, fStopDate); }
  void SetStopDate(std::int64_t V);
  std::int64_t LastNotificationTime() { return GetTime(ttvLastNotificationTime, ttoLastNotifyConverted, fLastNotify); }
  void SetLastNotificationTime(std::int64_t V) {
    SetTime(ttvLastNotificationTime, ttoLastNotifyConverted, fLastNotify, V);
  }

  // The occurrences (recurrence.cpp). NextTime: the start of the first
  // occurrence strictly after DT and before StopAfter (0: the event's own end),
  // 0 when there is none. IsDayValid: whether the rule allows an occurrence on
  // DT's day. FullStop: the end of the last occurrence.
  std::int64_t NextTime(std::int64_t DT, std::int64_t StopAfter);
  bool IsDayValid(std::int64_t DT);
  std::int64_t FullStop();
  // Parses the rule texts whose caches are stale.
  void PrepareRuleCache();

  // The start (IsEnd false) and end action lists, built from the stored texts
  // on demand and owned by the event; SaveActions writes them back.
  void GetActions();
  void SaveActions();
  void ClearActions();
  int AddAction(std::unique_ptr<TTimeAction> A, bool IsEnd);
  int ActionsCount(bool IsEnd);
  TTimeAction *GetAction(int Idx, bool IsEnd);
  // Copies of the actions, owned by the caller.
  std::vector<std::unique_ptr<TTimeAction>> GetActionList(bool FromEnd);
  // The action texts were set by their value numbers: they are the stored
  // form, and the lists are built from them when asked for.
  void TakeActionTexts() { fOptions = (fOptions | ttoActionsSaved) & ~ttoActionsValid; }

  // The event's categories (events_file.cpp): those of the handles in Groups
  // that the global categories hold; setting them keeps the handles of
  // categories not loaded. UpdateColors takes the colours of the heaviest one.
  std::vector<TEventCategory *> GetGroupList();
  void SetGroupList(const std::vector<TEventCategory *> *L);
  void UpdateColors();
  TColor TextColor() const { return fTextColor; }
  TColor BkColor() const { return fBkColor; }

  // Which caches are valid (TTimeTemplateOption bits).
  TTimeTemplateOptions Options() const { return fOptions; }
  void InvalidateRuleCache() { fOptions &= ~kRuleCacheOptions; }

protected:
  void SetRuleInt(TTimeTemplateValue V, int X);
  void SetRuleText(TTimeTemplateValue V, const std::u16string &X, TTimeTemplateOptions Own);

private:
  friend struct TRecurrenceSearch;
  std::int64_t GetTime(TTimeTemplateValue V, TTimeTemplateOptions Flag, std::int64_t &Kept);
  void SetTime(TTimeTemplateValue V, TTimeTemplateOptions Flag, std::int64_t &Kept, std::int64_t X);
  std::vector<std::unique_ptr<TTimeAction>> ReadActions(bool IsEnd);
  void BuildActionsWhenNeeded();
  bool IsRecurrenceDay(int Y, int M, int D, int WeekDay);
  bool IsPatternDay(int Y, int M, int D, int WeekDay);

  TTimeTemplateOptions fOptions = 0;
  std::vector<std::unique_ptr<TTimeAction>> fActions[2];
  std::int64_t fStart = 0, fStartAt = 0, fTimeAt = 0, fTimeFrom = 0, fTimeTo = 0, fStopDate = 0, fLastNotify = 0;
  std::int64_t fNotifyBefore = 0, fFullStop = 0;
  // The parsed pattern.
  std::uint64_t fHours = 0, fMinutes = 0, fSeconds = 0, fHourList = 0;
  std::bitset<367> fYDays, fNYDays;
  std::uint32_t fMonthDays = 0, fNMonthDays = 0;  // bits 1..31
  std::uint8_t fWeekDays[7] = {}, fNWeekDays[7] = {};  // weekday bits 1..7 by occurrence number, 0 every one
  std::uint64_t fYWeeks = 0, fNYWeeks = 0;             // bits 1..53
  std::uint16_t fMonths = 0;                           // bits 1..12
  // Arguments and result of the last NextTime.
  std::int64_t fCheckDate = 0, fCheckUpDate = 0, fNextTime = 0;
  TColor fTextColor = clWindowText, fBkColor = clWindow;
};

// The events file's records of reminder defaults and settings: an event of another storage type.
class TEventTemplate : public TTimeTemplate {
public:
  const char *ClassName() const override { return "TEventTemplate"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TEventTemplate>(); }
  std::uint32_t GetStorageFlags() override { return 0x100; }
};
