// Random repeat rules: the first bytes choose the rule's values (kinds, counts,
// sets and moments, in range or not), the rest is the text of its lists (day,
// week and hour lists, cron fields). Each answer of NextTime must lie after
// the moment asked from and before the far-future mark, a walk of answers must
// rise, and every call must end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/workplace_settings.h"
#include "organizer/file_times.h"
#include "organizer/recurrence.h"
#include "organizer/time_template.h"
#include "organizer/year_calendar.h"

namespace {

struct TBytes {
  const std::uint8_t *Data;
  std::size_t Size;
  std::size_t Pos = 0;
  std::uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  std::int32_t Int(int Bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i) v = v << 8 | Byte();
    return static_cast<std::int32_t>(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  static const bool started = [] {
    StartWeekSettings({1, 0});
    return true;
  }();
  (void)started;
  TBytes in{Data, Size};
  WorkplaceSettings().WeekWorkDays = in.Byte();
  SetFirstDayOfWeek(in.Byte() % 8);

  // The text: the remaining bytes, split at each 0 byte over the event's lists.
  std::u16string texts[7];
  const std::size_t head = 40;
  for (std::size_t i = head, t = 0; i < Size && t < 7; ++i) {
    if (Data[i] == 0)
      ++t;
    else
      texts[t].push_back(static_cast<char16_t>(Data[i]));
  }
  (void)ParseScheduleList(texts[0], 0);
  (void)ParseScheduleList(texts[0], 1 + in.Byte() % 64);

  TTimeTemplate t;
  const std::int64_t start = EncodeDateFT(static_cast<std::uint16_t>(1990 + in.Byte() % 110),
                                          static_cast<std::uint16_t>(1 + in.Byte() % 12),
                                          static_cast<std::uint16_t>(1 + in.Byte() % 28)) +
                             (static_cast<std::uint32_t>(in.Int(3)) % 86400) * kFTSecond;
  t.SetStart(start);
  t.SetRecur(in.Byte() != 0);
  t.SetRepeatBy(static_cast<TTTTimeBy>(in.Byte() % 8));
  t.SetRepeatInc(in.Byte() & 0x80 ? in.Int(4) : in.Byte() % 5);
  t.SetHours(static_cast<TTTHourOption>(in.Byte() % 6));
  t.SetDays(static_cast<TTTDayOption>(in.Byte() % 6));
  t.SetWeekDays(static_cast<TTTWeekDays>(in.Int(2)));
  t.SetDayListType(static_cast<TTTDayListType>(in.Byte() % 4));
  t.SetWeeks(static_cast<TTTWeekOption>(in.Byte() % 4));
  t.SetSpecialWeeks(in.Byte());
  t.SetMonths(static_cast<TTTMonthOption>(in.Byte() % 3));
  t.SetSpecialMonths(static_cast<TTTMonths>(in.Int(2)));
  t.SetTimeType(static_cast<TTTTimeOption>(in.Byte() % 4));
  t.SetTimeAt(start + in.Int(2) * kFTMinute);
  t.SetTimeFrom(start + in.Int(2) * kFTMinute);
  t.SetTimeTo(start + in.Int(2) * kFTMinute);
  t.SetTimeInc(in.Byte() & 0x80 ? in.Int(4) : in.Byte() % 100 - 10);
  t.SetTimeBy(static_cast<TTTTimeBy>(in.Byte() % 8));
  t.SetWeeklyType(static_cast<TTRecurType>(in.Byte() % 10));
  t.SetWeeklyDays(static_cast<TTTWeekDays>(in.Int(2)));
  t.SetMonthlyType(static_cast<TTRecurType>(in.Byte() % 10));
  t.SetMonthlyDay(static_cast<std::int8_t>(in.Byte()));
  t.SetMonthlyDayType(static_cast<TTTDayType>(in.Byte() % 7));
  t.SetMonthlyWDayNo(static_cast<TTTWeekType>(in.Byte() % 7));
  t.SetMonthlyWDay(static_cast<TTTWeekDay>(in.Byte() % 10));
  t.SetYearlyType(static_cast<TTRecurType>(in.Byte() % 10));
  t.SetYearlyMDay(static_cast<std::int8_t>(in.Byte()));
  t.SetYearlyMDMonth(in.Byte() % 14);
  t.SetYearlyDay(in.Int(2));
  t.SetStopType(static_cast<TTStopType>(in.Byte() % 4));
  t.SetStopCount(in.Int(2));
  t.SetStopDate(start + in.Int(3) * kFTHour);
  t.SetDayList(texts[1]);
  t.SetWeekList(texts[2]);
  t.SetHourList(texts[3]);
  t.SetCronHours(texts[4]);
  t.SetCronMin(texts[5]);
  t.SetCronSec(texts[6]);

  std::int64_t from = start - in.Int(3) * kFTMinute;
  (void)t.FullStop();
  (void)t.IsDayValid(from);
  for (int i = 0; i < 20; ++i) {
    const std::int64_t next = t.NextTime(from, 0);
    if (next == 0) break;
    if (next <= from || next > kFarFutureFT) __builtin_trap();
    from = next;
  }
  return 0;
}
