/*
 * Moves event, time frame, notification, link, access and category settings between stored
 * templates and plain form values that a dialog can edit. TEventEditModel::SetData copies an event
 * into fTT and fills Form from it; GetData builds a new event from Form and takes from fTT what
 * the form does not hold, so an existing event has to go through SetData first. Many missing or
 * out-of-range values are replaced by defaults on the way in. The rest are helpers that turn
 * stored text into rows and back, and checks that return 0 or a message number.
 */
#include "organizer/event_form.h"

#include <algorithm>

#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/startup_login.h"
#include "foundation/text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "model/url_containers.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"
#include "organizer/year_calendar.h"

// ---- notification settings ----

void TNotifySettings::Load(TDataContainer &From) {
  // A value the container does not hold keeps the default of a new dialog.
  *this = TNotifySettings();
  if (From.HasIndex(36)) Sound = From.GetBool(36);
  if (From.HasIndex(37)) SoundFile = From.GetWStr(37);
  if (From.HasIndex(71)) Speaker = From.GetBool(71);
  if (From.HasIndex(72)) SignalPeriod = From.GetBool(72);
  if (From.HasIndex(73)) Period = From.GetInt(73);
  if (From.HasIndex(74)) PeriodUnit = From.GetInt(74);
  if (From.HasIndex(75)) Activate = From.GetBool(75);
}

// Uses the same seven indexes as Load; a new setting needs a line in both and, for
// CopyNotifyValues to carry it, an entry in kNotifyValues.
void TNotifySettings::Store(TDataContainer &To) const {
  To.SetBool(36, Sound);
  To.SetWStr(37, SoundFile);
  To.SetBool(71, Speaker);
  To.SetBool(72, SignalPeriod);
  To.SetInt(73, Period);
  To.SetInt(74, PeriodUnit);
  To.SetBool(75, Activate);
}

void CopyNotifyValues(TDataContainer &From, TDataContainer &To) {
  To.CopyFrom(&From, std::vector<std::int32_t>(std::begin(kNotifyValues), std::end(kNotifyValues)));
}

namespace {

// The folder part of a path and its file name, either separator counting.
std::size_t LastSeparator(const std::u16string &Path) { return Path.find_last_of(u"/\\"); }

std::u16string WithoutTrailingSeparators(std::u16string Dir) {
  while (Dir.size() > 1 && (Dir.back() == u'/' || Dir.back() == u'\\')) Dir.pop_back();
  return Dir;
}

}  // namespace

// A file directly in the work folder is stored by its bare name, which SoundFilePath joins to the
// work folder again. With the work folder C:\Work\, the file C:\Work\ding.wav is stored as
// ding.wav, while C:\Work\Sub\ding.wav keeps its full path because its folder differs.
std::u16string StoredSoundFile(const std::u16string &Chosen, const std::u16string &WorkDir) {
  const std::size_t sep = LastSeparator(Chosen);
  if (sep == std::u16string::npos || WorkDir.empty()) return Chosen;
  const std::u16string folder = WithoutTrailingSeparators(Chosen.substr(0, sep));
  if (CompareTextW(folder, WithoutTrailingSeparators(WorkDir)) == 0) return Chosen.substr(sep + 1);
  return Chosen;
}

std::u16string SoundFilePath(const std::u16string &Stored, const std::u16string &WorkDir) {
  // An empty name stays empty instead of turning into the path of the work folder, and a name with
  // a separator already says where the file is.
  if (Stored.empty() || LastSeparator(Stored) != std::u16string::npos) return Stored;
  return AppendPathW(WorkDir, Stored);
}

// ---- the time frame ----

void TTimeFrameForm::SetData(TTimeTemplate &T) {
  const int time = T.GetInt(ttvTimeType);
  *this = TTimeFrameForm();
  // An option outside its range falls back to the lowest one, here tttoTime; hours, days, weeks
  // and months below follow the same rule.
  TimeType = time >= tttoTime && time <= tttoCron ? time : tttoTime;
  TimeAt = TimeOfDayFT(T.TimeAt());
  if (T.HasIndex(ttvTimeInc)) TimeInc = T.GetInt(ttvTimeInc);
  if (T.HasIndex(ttvTimeBy)) TimeBy = T.GetInt(ttvTimeBy);
  if (T.HasIndex(ttvCronHours)) CronHours = T.GetWStr(ttvCronHours);
  if (T.HasIndex(ttvCronMin)) CronMin = T.GetWStr(ttvCronMin);
  if (T.HasIndex(ttvCronSec)) CronSec = T.GetWStr(ttvCronSec);
  // One stored time fills two fields. CollectData later takes the pair that TimeVisible selects,
  // so both pairs must start equal or an untouched form could change the event.
  TimeFrom = HourFrom = TimeOfDayFT(T.TimeFrom());
  TimeTo = HourTo = TimeOfDayFT(T.TimeTo());
  const int hours = T.GetInt(ttvHours);
  Hours = hours >= tthoAll && hours <= tthoList ? hours : tthoAll;
  HourList = T.GetWStr(ttvHourList);
  const int days = T.GetInt(ttvDays);
  Days = days >= ttdoAll && days <= ttdoList ? days : ttdoAll;
  WeekDays = static_cast<TTTWeekDays>(T.GetInt(ttvWeekDays));
  DayListType = T.GetInt(ttvDayListType);
  DayList = T.GetWStr(ttvDayList);
  const int weeks = T.GetInt(ttvWeeks);
  Weeks = weeks >= ttwoAll && weeks <= ttwoList ? weeks : ttwoAll;
  SpecialWeeks = static_cast<TTTWeeks>(T.GetInt(ttvSpecialWeeks));
  WeekList = T.GetWStr(ttvWeekList);
  const int months = T.GetInt(ttvMonths);
  Months = months >= ttmoAll && months <= ttmoSpecial ? months : ttmoAll;
  SpecialMonths = static_cast<TTTMonths>(T.GetInt(ttvSpecialMonths));
  // 256 lies above the seven day bits and means that ChooseDays has put no week days aside.
  KeptWeekDays = 256;
}

void TTimeFrameForm::CollectData(TTimeTemplate &T) const {
  T.Clear();
  T.SetTimeAt(TimeAt);
  T.SetTimeType(static_cast<TTTTimeOption>(TimeType));
  T.SetTimeInc(TimeInc);
  T.SetTimeBy(static_cast<TTTTimeBy>(TimeBy));
  T.SetCronHours(CronHours);
  T.SetCronMin(CronMin);
  T.SetCronSec(CronSec);
  T.SetTimeFrom(TimeVisible ? TimeFrom : HourFrom);
  T.SetTimeTo(TimeVisible ? TimeTo : HourTo);
  T.SetHours(static_cast<TTTHourOption>(Hours));
  T.SetHourList(HourList);
  T.SetDays(static_cast<TTTDayOption>(Days));
  T.SetWeekDays(WeekDays);
  T.SetDayListType(static_cast<TTTDayListType>(DayListType));
  T.SetDayList(DayList);
  T.SetWeeks(static_cast<TTTWeekOption>(Weeks));
  T.SetSpecialWeeks(SpecialWeeks);
  T.SetWeekList(WeekList);
  T.SetMonths(static_cast<TTTMonthOption>(Months));
  T.SetSpecialMonths(SpecialMonths);
}

// Picking ttdoWork shows the working days but keeps the user's own choice in KeptWeekDays. With
// WeekDays 5, ttdoWork sets KeptWeekDays to 5 and WeekDays to WorkingDays; another option then
// restores 5 and sets KeptWeekDays back to 256. Picking ttdoWork twice keeps the first 5, because
// the days are put aside only while KeptWeekDays is 256.
void TTimeFrameForm::ChooseDays(int Option, TTTWeekDays WorkingDays) {
  if (Option == ttdoWork) {
    if (KeptWeekDays == 256) KeptWeekDays = WeekDays;
    WeekDays = WorkingDays;
  } else if (KeptWeekDays != 256) {
    WeekDays = static_cast<TTTWeekDays>(KeptWeekDays);
    KeptWeekDays = 256;
  }
  Days = Option;
}

std::u16string TimeFrameTabCaption(int Tab, const TTimeFrameForm &F) {
  switch (Tab) {
    case 0: return GetLngString(F.Hours == tthoAll ? 1963 : 1964);
    case 1: return GetLngString(F.Days == ttdoAll ? 1965 : 1966);
    case 2: return GetLngString(F.Weeks == ttwoAll ? 1967 : 1968);
    default: return GetLngString(F.Months == ttmoAll ? 1969 : 1970);
  }
}

// ---- the event editor's form ----

namespace {

// Values of an event that the window neither shows nor builds (the dynamic
// start among them); they go with the new event unchanged.
constexpr std::int32_t kCarriedValues[] = {ttvName,      ttvHandle,      ttvStartHour,     ttvEndHour,
                                           ttvRecordKind, ttvOneShot,    ttvSystemEvent,   ttvSystemEventId,
                                           ttvLastNotificationTime, ttvDynamicStart};

std::vector<std::u16string> Lines(const std::u16string &Text) {
  std::vector<std::u16string> out;
  for (const std::u16string &line : SplitLinesW(Text))
    if (!line.empty()) out.push_back(line);
  return out;
}

std::u16string JoinLines(const std::vector<std::u16string> &L) {
  std::u16string text;
  for (std::size_t i = 0; i < L.size(); ++i) {
    if (i) text += u"\r\n";
    text += L[i];
  }
  return text;
}

// The stored lines of an action list. They are kept as text, so that an
// action of a class this program does not register goes back unchanged.
std::vector<std::u16string> ActionLines(TTimeTemplate &E, bool IsEnd) {
  E.SaveActions();
  const std::int32_t base = IsEnd ? ttvEndActions : ttvStartActions;
  // The count is stored at base and the lines follow it. The cap keeps a wrong count in the start
  // list from reaching into the end list: if the two bases were 100 apart, at most 99 lines would
  // be read.
  const std::int32_t n = std::min<std::int32_t>(E.GetInt(base), ttvEndActions - ttvStartActions - 1);
  std::vector<std::u16string> out;
  for (std::int32_t i = 1; i <= n; ++i)
    if (std::u16string line = E.GetWStr(base + i); !line.empty()) out.push_back(line);
  return out;
}

// Writes the layout that ActionLines reads: for two lines, base holds 2 and the texts go to base +
// 1 and base + 2.
void SetActionLines(TTimeTemplate &E, bool IsEnd, const std::vector<std::u16string> &Lines) {
  const std::int32_t base = IsEnd ? ttvEndActions : ttvStartActions;
  E.SetInt(base, static_cast<std::int32_t>(Lines.size()));
  for (std::size_t i = 0; i < Lines.size(); ++i) E.SetWStr(base + 1 + static_cast<std::int32_t>(i), Lines[i]);
}

int InRange(int V, int Lo, int Hi, int Default) { return V >= Lo && V <= Hi ? V : Default; }

// A value of the event, or the form's default when the event has none.
int IntOr(TDataContainer &E, std::int32_t Idx, int Default) { return E.HasIndex(Idx) ? E.GetInt(Idx) : Default; }

}  // namespace

TEventEditModel::TEventEditModel() : fTT(std::make_unique<TTimeTemplate>()) {}

void TEventEditModel::SetData(TTimeTemplate &E) {
  fTT->Assign(&E);
  fLastEvent = E.GetInt64(ttvLastStart);
  TEventForm &f = Form;
  f = TEventForm();
  const int access = E.GetInt(77);
  // Modes other than 1 and 2 count as 0; mode 2 is the one for which GetData writes the access
  // list.
  f.AccessMode = access == 1 || access == 2 ? access : 0;
  f.AccessList = E.GetWStr(78);
  f.Frame.SetData(E);
  f.Notes.Load(E);
  f.StartActions = ActionLines(E, false);
  f.EndActions = ActionLines(E, true);
  f.Description = E.Description();
  // The list runs opposite to the stored number: priority 2 is item 0, 0 is item 2 and -2 is item
  // 4. Priority 5 would give -3, which is out of range and becomes item 2. GetData reverses this
  // with 2 - PriorityItem.
  f.PriorityItem = InRange(2 - E.GetInt(ttvPriority), 0, 4, 2);
  f.StartDate = DateOfFT(E.Start());
  f.StartTime = TruncToSecondsFT(TimeOfDayFT(E.Start()));
  f.Duration = IntOr(E, ttvDuration, f.Duration);
  // IntOr covers a missing value and InRange a bad one, so both end as hours.
  f.DurationType = InRange(IntOr(E, ttvDurationType, tttbHours), tttbSec, tttbMonths, tttbHours);
  f.Notify = E.Notification();
  f.NotifyTime = E.HasIndex(ttvNotifyBefore) ? static_cast<int>(E.GetInt64(ttvNotifyBefore)) : f.NotifyTime;
  f.NotifyTimeType = InRange(IntOr(E, ttvNotifyTimeType, tttbMin), tttbSec, tttbDays, tttbMin);
  f.StartIn = IntOr(E, ttvStartIn, f.StartIn);
  f.StartInType = InRange(IntOr(E, ttvStartInType, tttbHours), tttbSec, tttbMonths, tttbHours);
  f.StartAtEnabled = E.GetBool(ttvStartAtEnabled);
  f.StartAt = TruncToSecondsFT(TimeOfDayFT(E.StartAt()));
  f.Enabled = E.Enabled();
  f.Repeat = E.Recur();
  f.RepeatFreq = IntOr(E, ttvRepeatInc, f.RepeatFreq);
  f.RepeatType = InRange(IntOr(E, ttvRepeatBy, tttbDays), tttbSec, tttbYears, tttbDays);
  f.StopType = InRange(E.GetInt(ttvStopType), ttstNever, ttstDate, ttstNever);
  f.StopCount = IntOr(E, ttvStopCount, f.StopCount);
  f.StopDate = DateOfFT(E.StopDate());
  f.StopTime = TimeOfDayFT(E.StopDate());
  f.WeekDays = static_cast<TTTWeekDays>(E.GetInt(ttvWeeklyDays));
  f.WeeklyType = E.GetInt(ttvWeeklyType) == ttrtWeeklyAdv ? ttrtWeeklyAdv : ttrtWeeklyDays;
  f.MonthlyType = InRange(E.GetInt(ttvMonthlyType), ttrtMonthlyDay, ttrtMonthlyAdv, ttrtMonthlyDay);
  f.MonthlyDay = IntOr(E, ttvMonthlyDay, f.MonthlyDay);
  f.MonthlyDayType = E.GetInt(ttvMonthlyDayType);
  f.MonthlyWDayNo = E.GetInt(ttvMonthlyWDayNo);
  f.MonthlyWDay = E.GetInt(ttvMonthlyWDay);
  f.YearlyType = InRange(E.GetInt(ttvYearlyType), ttrtYearlyMonthDay, ttrtYearlyAdv, ttrtYearlyMonthDay);
  f.YearlyMDay = IntOr(E, ttvYearlyMDay, f.YearlyMDay);
  f.YearlyMDMonth = E.GetInt(ttvYearlyMDMonth);
  f.YearlyDay = IntOr(E, ttvYearlyDay, f.YearlyDay);
  f.YearlyDayType = E.GetInt(ttvYearlyDayType);
  f.YearlyMWDayNo = E.GetInt(ttvYearlyMWDayNo);
  f.YearlyMWDay = E.GetInt(ttvYearlyMWDay);
  f.YearlyMWDMonth = E.GetInt(ttvYearlyMWDMonth);
  f.LinkTemplate = E.GetBool(ttvLinkTemplate);
  f.Docs = Lines(E.LinkDocs());
  f.Persons = Lines(E.LinkAddrs());
  // Handles are kept instead of pointers, so GetData looks the categories up again and skips those
  // it does not find.
  for (TEventCategory *c : E.GetGroupList()) f.Categories.push_back(c->Handle());
  f.NotifyPast = E.GetBool(ttvCatchUp);
  f.PastCount = IntOr(E, ttvMissedCount, f.PastCount);
  f.ExecPast = E.GetBool(ttvRunMissed);
  // The repeat unit decides which pair of times counts: units above hours use TimeFrom and TimeTo,
  // the others HourFrom and HourTo.
  f.Frame.TimeVisible = f.RepeatType > tttbHours;
}

// Builds a separate event, owned by the caller, instead of writing into fTT.
std::unique_ptr<TTimeTemplate> TEventEditModel::GetData() {
  const TEventForm &f = Form;
  auto e = std::make_unique<TTimeTemplate>();
  TTimeTemplate &E = *e;
  // Form is const here, so a copy of the frame gets the TimeVisible that matches the repeat unit
  // chosen now, which may differ from the one SetData saw.
  TTimeFrameForm frame = f.Frame;
  frame.TimeVisible = f.RepeatType > tttbHours;
  // The frame goes first because CollectData clears the template; anything written before it would
  // be lost.
  frame.CollectData(E);
  f.Notes.Store(E);
  E.ClearActions();
  SetActionLines(E, false, f.StartActions);
  SetActionLines(E, true, f.EndActions);
  // Runs after both lists are written, so that it finds the complete texts.
  E.TakeActionTexts();
  E.StoredID = fTT->StoredID;
  E.CopyFrom(fTT.get(), std::vector<std::int32_t>(std::begin(kCarriedValues), std::end(kCarriedValues)));
  E.SetDescription(f.Description);
  E.SetStart(f.StartDate + f.StartTime);
  E.SetDuration(f.Duration);
  E.SetDurationType(static_cast<TTTTimeBy>(f.DurationType));
  E.SetStartAt(f.StartAt);
  E.SetInt(ttvStartInType, f.StartInType);
  E.SetInt(ttvStartIn, f.StartIn);
  // The time of day applies to the units of a day and longer only.
  E.SetBool(ttvStartAtEnabled, f.StartAtEnabled && f.StartInType > tttbHours);
  E.SetNotification(f.Notify);
  E.SetNotifyBefore(f.NotifyTime);
  E.SetNotifyTimeType(static_cast<TTTTimeBy>(f.NotifyTimeType));
  E.SetInt(ttvPriority, 2 - f.PriorityItem);
  E.SetEnabled(f.Enabled);
  E.SetRecur(f.Repeat);
  E.SetRepeatInc(f.RepeatFreq);
  E.SetRepeatBy(static_cast<TTTTimeBy>(f.RepeatType));
  E.SetYearlyType(static_cast<TTRecurType>(f.YearlyType));
  E.SetYearlyMDay(f.YearlyMDay);
  E.SetYearlyMDMonth(f.YearlyMDMonth);
  E.SetYearlyDay(f.YearlyDay);
  E.SetYearlyDayType(static_cast<TTTDayType>(f.YearlyDayType));
  E.SetYearlyMWDayNo(static_cast<TTTWeekType>(f.YearlyMWDayNo));
  E.SetYearlyMWDay(static_cast<TTTWeekDay>(f.YearlyMWDay));
  E.SetYearlyMWDMonth(f.YearlyMWDMonth);
  E.SetMonthlyType(static_cast<TTRecurType>(f.MonthlyType));
  E.SetMonthlyDay(f.MonthlyDay);
  E.SetMonthlyDayType(static_cast<TTTDayType>(f.MonthlyDayType));
  E.SetMonthlyWDayNo(static_cast<TTTWeekType>(f.MonthlyWDayNo));
  E.SetMonthlyWDay(static_cast<TTTWeekDay>(f.MonthlyWDay));
  E.SetWeeklyType(static_cast<TTRecurType>(f.WeeklyType));
  E.SetWeeklyDays(f.WeekDays);
  E.SetStopType(static_cast<TTStopType>(f.StopType));
  E.SetStopCount(f.StopCount);
  E.SetStopDate(f.StopDate + f.StopTime);
  E.SetBool(ttvLinkTemplate, f.LinkTemplate);
  E.SetBool(ttvCatchUp, f.NotifyPast);
  E.SetInt(ttvMissedCount, f.PastCount);
  E.SetBool(ttvRunMissed, f.ExecPast);
  E.SetLinkDocs(JoinLines(f.Docs));
  E.SetLinkAddrs(JoinLines(f.Persons));
  // The checked categories, from the last row to the first; handles of
  // categories this run has not loaded stay with the event.
  E.SetWStr(ttvGroups, fTT->GetWStr(ttvGroups));
  std::vector<TEventCategory *> groups;
  for (auto it = f.Categories.rbegin(); it != f.Categories.rend(); ++it)
    if (TEventCategory *c = EventCategories().FindCategory(*it)) groups.push_back(c);
  E.SetGroupList(&groups);
  // Without an Access page (no slave accounts) every login may run and
  // edit the event; the stored list stays for when the page comes back.
  if (AccessPage) {
    E.SetInt(77, f.AccessMode);
    // The list is stored for mode 2 alone; choosing another mode empties it.
    E.SetWStr(78, f.AccessMode == 2 ? f.AccessList : u"");
  } else {
    E.SetInt(77, 0);
    if (fTT->HasIndex(78)) E.SetWStr(78, fTT->GetWStr(78));
  }
  // fLastEvent holds the value SetData read, so editing does not lose the last start.
  E.SetInt64(ttvLastStart, fLastEvent);
  return e;
}

// Weeks, months and years have simple kinds besides the advanced one, so their type decides. Any
// other unit has no simple kind here and gives true whenever the event repeats.
bool TEventEditModel::ShowAdvanced() const {
  const TEventForm &f = Form;
  if (!f.Repeat) return false;
  switch (f.RepeatType) {
    case tttbWeeks: return f.WeeklyType == ttrtWeeklyAdv;
    case tttbMonths: return f.MonthlyType == ttrtMonthlyAdv;
    case tttbYears: return f.YearlyType == ttrtYearlyAdv;
    default: return true;
  }
}

// Returns 0 when neither check objects, else the number of the first one that does. The low seven
// bits alone count as days, so a ttvWeeklyDays of 0x80 is treated as no day and gives 2274. A
// duration equal to the repeat interval passes; a longer one, which would run into the next
// occurrence, gives 1931.
int EventOKCheck(TTimeTemplate &E) {
  if (E.Recur() && E.GetInt(ttvRepeatBy) == tttbWeeks && E.GetInt(ttvWeeklyType) == ttrtWeeklyDays &&
      (E.GetInt(ttvWeeklyDays) & 0x7F) == 0)
    return 2274;
  if (E.DurationTime() > E.RepeatInterval()) return 1931;
  return 0;
}

// ---- actions on the clipboard ----

std::u16string ActionClipboardText(TTimeAction &A) { return ActionLineClipboardText(TimeActionLine(A)); }

std::u16string ActionLineClipboardText(const std::u16string &Line) {
  return std::u16string(kActionClipboardHeader) + u"\r\n" + Line;
}

// The line break belongs to the prefix, so a text that begins with the header's characters but
// goes on in the same line is not taken.
bool HasActionClipboardText(const std::u16string &Text) {
  const std::u16string head = std::u16string(kActionClipboardHeader) + u"\r\n";
  return Text.size() >= head.size() && Text.compare(0, head.size(), head) == 0;
}

std::vector<std::unique_ptr<TTimeAction>> PasteActionLines(const std::u16string &Text) {
  std::vector<std::unique_ptr<TTimeAction>> out;
  if (!HasActionClipboardText(Text)) return out;
  const std::vector<std::u16string> lines = Lines(Text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t comma = lines[i].find(u',');
    if (comma == std::u16string::npos) continue;
    try {
      if (auto a = ReadTimeActionLine(lines[i])) out.push_back(std::move(a));
    } catch (const std::exception &) {
      // A line that cannot be read is skipped.
    }
  }
  return out;
}

// Count is the number of rows before the delete, and Selected has to be ascending because its
// first entry is taken as the top row. With 5 rows and rows 3 and 4 deleted, 3 are left and min(3,
// 2) selects row 2; deleting row 1 alone selects row 1 again, now the row that moved up. The
// result -1 means there is no row to select.
int SelectionAfterDelete(int Count, const std::vector<int> &Selected) {
  if (Selected.empty()) return Count > 0 ? 0 : -1;
  const int left = Count - static_cast<int>(Selected.size());
  if (left <= 0) return -1;
  return std::min(Selected.front(), left - 1);
}

// ---- links ----

namespace {

// A whole number with a comma between groups of three digits.
std::u16string GroupedNumber(std::int64_t N) {
  const std::string digits = std::to_string(N);
  std::u16string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Commas are placed by the digits still to come: in 1234567 one goes before the 2, with six
    // left, and one before the 5, with three left, giving 1,234,567. The test for i > 0 keeps
    // 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
    out += static_cast<char16_t>(digits[i]);
  }
  return out;
}

}  // namespace

TDocumentRow DocumentRow(const std::u16string &Url) {
  TDocumentRow row;
  std::unique_ptr<TURLContainer> c = CreateURLContainer(Url);
  row.Url = Url;
  row.Caption = TrimW(c->TitleW());
  if (row.Caption.empty()) row.Caption = Url;
  const double date = c->GetFloat(urlv::Date);
  if (date != 0) row.Date = FormatDateTimeFT(u"ddddd t", DateTimeToFT(date));
  const std::int64_t size = c->GetInt64(urlv::Size);
  if (size > 0) row.Size = GroupedNumber(size);
  return row;
}

// A mail link gives one row per address, To first, then CC and BCC, each with an address book link
// of its own built from the name and the address. An address book link gives one row and keeps
// Line as its link; any other kind gives no rows.
std::vector<TPersonRow> PersonRows(const std::u16string &Line) {
  std::vector<TPersonRow> rows;
  std::unique_ptr<TURLContainer> c = CreateURLContainer(Line);
  if (dynamic_cast<TURLMailTo *>(c.get())) {
    for (const std::int32_t field : {urlv::To, urlv::CC, urlv::BCC}) {
      std::unique_ptr<TStringList> list = SplitAddressListW(c->GetWStr(field));
      for (int i = 0; list && i < list->GetCount(); ++i) {
        TPersonRow row;
        SplitAddressW(list->Get(i), row.Name, row.EMail);
        TURLAddrBook link;
        link.SetWStr(urlv::User, row.Name);
        link.SetWStr(urlv::To, row.EMail);
        row.Link = link.FullCompile();
        rows.push_back(row);
      }
    }
  } else if (dynamic_cast<TURLAddrBook *>(c.get())) {
    rows.push_back({c->GetWStr(urlv::User), c->GetWStr(urlv::To), Line});
  }
  return rows;
}

// ---- access ----

namespace {

// The accounts this login sees: the group's, the account's own, or all of them.
std::vector<ILoginAccount *> VisibleAccounts() {
  const std::vector<ILoginAccount *> all = LoginServices().Accounts();
  // A group login is tested first, so it decides even when an account is set too. The result keeps
  // the order of Accounts(), not the group's.
  if (const TLoginGroup *group = LoginGroup()) {
    std::vector<ILoginAccount *> seen;
    for (ILoginAccount *a : all)
      if (std::find(group->Accounts.begin(), group->Accounts.end(), a) != group->Accounts.end()) seen.push_back(a);
    return seen;
  }
  if (ILoginAccount *me = LoginAccount()) return {me};
  return all;
}

}  // namespace

bool HasAccessPage() {
  for (ILoginAccount *a : LoginServices().Accounts())
    if (a && a->Slave()) return true;
  return false;
}

bool AccessRestricted() { return SessionRights().test(kRightSlave); }

std::vector<TAccessRow> AccessRows(const std::u16string &Stored) {
  const std::vector<TAccessEntry> entries = ReadAccessList(Stored);
  auto has = [&](ILoginAccount *A, const std::u16string &G, bool Edit) {
    return std::any_of(entries.begin(), entries.end(), [&](const TAccessEntry &e) {
      return (Edit ? e.Edit : e.Exec) && (A ? e.Account == A : e.Group == G);
    });
  };
  std::vector<TAccessRow> rows;
  for (ILoginAccount *a : VisibleAccounts()) {
    if (!a) continue;
    TAccessRow r;
    r.Account = a;
    r.Caption = a->Name() + u"  (" + GetLngString(a->Slave() ? 2020 : 2021) + u")";
    r.Exec = has(a, u"", false);
    // An account that is not a slave may edit whatever the stored list says, so Edit is set
    // without looking it up.
    r.Edit = !a->Slave() || has(a, u"", true);
    rows.push_back(r);
  }
  std::vector<TLoginGroup> groups;
  if (const TLoginGroup *g = LoginGroup()) {
    groups.push_back(*g);
  } else {
    ILoginAccount *me = LoginAccount();
    for (const TLoginGroup &g : LoginServices().Groups())
      if (!AccessRestricted() || std::find(g.Accounts.begin(), g.Accounts.end(), me) != g.Accounts.end())
        groups.push_back(g);
  }
  for (const TLoginGroup &g : groups) {
    TAccessRow r;
    r.Group = g.Name;
    r.Caption = g.Name + u"  (" + GetLngString(335) + u")";
    r.Exec = has(nullptr, g.Name, false);
    r.Edit = has(nullptr, g.Name, true);
    rows.push_back(r);
  }
  return rows;
}

std::u16string AccessListText(const std::vector<TAccessRow> &Rows, const std::u16string &Stored) {
  // Rights by account and by group name: the stored ones first under a
  // restricted login, then those of the rows shown.
  std::vector<std::pair<ILoginAccount *, int>> accountRights;
  std::vector<std::pair<std::u16string, int>> groupRights;
  // Replaces the rights of a key already in the list, so the later call wins. Stored entries go in
  // first and rows second, which lets a row override its stored entry while entries with no row
  // survive.
  auto put = [](auto &List, const auto &Key, int Rights) {
    for (auto &[k, r] : List)
      if (k == Key) {
        r = Rights;
        return;
      }
    List.emplace_back(Key, Rights);
  };
  if (AccessRestricted())
    for (const TAccessEntry &e : ReadAccessList(Stored)) {
      const int rights = (e.Exec ? 1 : 0) | (e.Edit ? 2 : 0);
      if (e.Account) put(accountRights, e.Account, rights);
      else put(groupRights, e.Group, rights);
    }
  for (const TAccessRow &r : Rows) {
    const int rights = (r.Exec ? 1 : 0) | (r.Edit ? 2 : 0);
    if (r.Account) put(accountRights, r.Account, rights);
    else put(groupRights, r.Group, rights);
  }
  std::u16string text;
  // An entry is the rights digit followed by the name, with a backslash before a group's name: an
  // account Office with Exec and Edit gives 3Office, a group Staff with Exec alone gives 1\Staff.
  // Each entry goes through ScramblePassword and has the character U+0001 in front; one without
  // rights is left out.
  auto append = [&text](int Rights, const std::u16string &Name) {
    if (!Rights) return;
    const std::u16string entry = std::u16string(1, static_cast<char16_t>(u'0' + Rights)) + Name;
    text += u'\x01';
    text += Utf8ToUtf16(ScramblePassword(entry, false));
  };
  // Walking the current accounts, and then the groups, fixes the order of the text and drops
  // rights whose account or group is no longer listed.
  for (ILoginAccount *a : LoginServices().Accounts())
    for (const auto &[k, r] : accountRights)
      if (k == a) append(r, a->Name());
  for (const TLoginGroup &g : LoginServices().Groups())
    for (const auto &[k, r] : groupRights)
      if (k == g.Name) append(r, u"\\" + g.Name);
  return text;
}

std::vector<TTTWeekDay> WeekDayRows() {
  std::vector<TTTWeekDay> rows;
  // Positions run from 1 to 7, while the enum value is one less than what WeekDayOrder returns.
  for (int pos = 1; pos <= 7; ++pos) rows.push_back(static_cast<TTTWeekDay>(WeekDayOrder(pos) - 1));
  return rows;
}

// ---- categories ----

int CategoryOKCheck(const std::u16string &Name, const std::u16string &Handle, const TEventCategory *Self,
                    const TEventCategories &List, std::u16string &Other) {
  // The first failing check decides the result, so Other is set just for 1845. Outer blanks are
  // ignored when testing for an empty name, an empty handle or a duplicate.
  if (TrimW(Name).empty()) return 1843;
  const std::u16string handle = TrimW(Handle);
  if (handle.empty()) return 1844;
  // Self may keep its own handle; with a null Self any match is a conflict.
  if (TEventCategory *c = List.FindCategory(handle); c && c != Self) {
    Other = c->Name();
    return 1845;
  }
  if (Handle.find(u',') != std::u16string::npos) return 1846;
  return 0;
}

std::u16string CategoryCheckText(int Message, const std::u16string &Other) {
  // 1845 is the message whose text takes the name from Other; the rest are returned as they are.
  if (Message == 1845) return FormatW(GetLngString(1845), {Other});
  return GetLngString(Message);
}
