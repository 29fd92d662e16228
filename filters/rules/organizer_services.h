#pragma once
// What the filter actions use of the organizer: scheduler events made from
// a template, the action that opens an event's linked message, the global
// list of reminder presets and the global event list. The organizer fills
// the hooks when it starts; without it no preset exists and no event is
// stored.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"

// The filters' own forms of the organizer's types, kept apart from the
// organizer's classes of the same names.
namespace filters {

// The scheduler action that opens an event's linked documents and messages.
// Values: 506 notify before the start, 14 and 13 (the organizer's).
class TOpenLinkAction {
public:
  TOpenLinkAction();
  std::u16string GetText() const;
  void SetText(const std::u16string &AText);
  std::map<int, std::int64_t> Values;
};

// A scheduler event: times and recurrence, its actions and further values
// (66 the linked message's address, 80 to 82 the organizer's).
class TTimeTemplate {
public:
  std::uint64_t Handle = 0;
  bool Stored = false;
  bool DynamicStart = false;
  std::u16string Name, Description, LinkDocs;
  std::int32_t StartIn = 0;
  std::int32_t StartInType = 0;  // 0 seconds, 1 minutes, 2 hours, 3 days, 4 weeks, 5 months, 6 years
  bool StartAtEnabled = false;
  TDateTime StartAt = 0;  // time of day
  TDateTime Start = 0;    // local
  TDateTime TimeAt = 0;   // time of day of recurring starts
  std::int32_t Duration = 0, DurationType = 0;
  bool Enabled = true;  // a disabled event is kept and never fires
  bool Notification = false;
  std::int32_t NotifyBefore = 0, NotifyTimeType = 0;  // 0 seconds, 1 minutes
  TDateTime StopDate = 0;
  std::int32_t StopType = 0;  // 2 by date
  bool Recur = false;
  std::int32_t RepeatInc = 0;
  std::int32_t RepeatBy = 0;  // 1 minutes, 2 hours, 3 days, 4 weeks, 5 months, 6 years
  std::int32_t WeeklyType = 0;
  std::uint32_t WeeklyDays = 0;  // bit N for weekday N (0 Sunday)
  std::vector<TOpenLinkAction> Actions;
  std::map<int, std::u16string> Values;

  // A new handle, unique in this run.
  void SetHandle();
  void AddAction(const TOpenLinkAction &A) { Actions.push_back(A); }
  // The one-line stream form and its reader; the reader leaves the fields
  // it does not find at their defaults.
  std::u16string SaveToText() const;
  void LoadFromText(const std::u16string &Text);
};

}  // namespace filters

// A reminder preset. Values: 2 repeats, 3 repeat increment, 4 repeat unit,
// 5 amount, 6 unit of the amount (units 0 minutes, 1 hours, 2 days, 3 weeks,
// 4 months, 5 years).
struct TReminderPreset {
  std::u16string Title;
  bool Repeats = false;
  std::int32_t RepeatIncrement = 0, RepeatUnit = 0, Amount = 0, AmountUnit = 0;
  // Its own title, else one composed from its time values.
  std::u16string TitleW() const;
};

std::function<std::vector<TReminderPreset>()> &ReminderPresetsHook();
// Stores a copy of the event in the global event list.
std::function<void(const filters::TTimeTemplate &Event)> &EventListUpdateHook();

// A local date-time advanced by calendar months, the day cut to the length
// of the new month, the time of day kept.
TDateTime AddCalendarMonths(TDateTime When, int Months);
