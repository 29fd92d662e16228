/*
 * Owns the events list and its watcher, handles the scheduler's window messages, and converts
 * events between the filters' form and the list's form. StartScheduler builds the list before the
 * watcher that works on it, and StopScheduler takes them down in the opposite order. The two
 * conversions mirror each other: weekday bits, times of day and action lines each have a helper
 * for either direction, so a change to one helper needs the same change in its partner.
 */
#include "organizer/scheduler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "filters/rules/organizer_services.h"
#include "foundation/locks.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/recurrence.h"
#include "organizer/task_watcher.h"
#include "platform/utf.h"

namespace {

// The watcher is built on a reference to this list, so the list has to outlive it.
std::unique_ptr<TEventList> gList;
std::unique_ptr<TTaskWatcher> gWatcher;

// A decimal text's number; 0 for a text that is none.
int DecimalOf(const std::u16string &Text) {
  // The limit is tested before each multiplication, so the largest result is 100000000 * 10 + 9 =
  // 1000000009, which fits an int. "12a" gives 0, and so does an empty text.
  int n = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9' || n > 100000000) return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// The filters' weekday bits (bit 0 Sunday .. bit 6 Saturday) as a weekday set.
TTTWeekDays WeekDaysOfFilterBits(std::uint32_t Bits) {
  // Sunday moves from the first bit to its own place and the other days shift down by one: bits 3
  // (Sunday and the day after) become bit 0 plus the ttwdSunday bit.
  TTTWeekDays days = 0;
  if (Bits & 1) days |= 1u << ttwdSunday;
  for (int d = 1; d <= 6; ++d)
    if ((Bits >> d) & 1) days = static_cast<TTTWeekDays>(days | (1u << (d - 1)));
  return days;
}

// The open-link action of the filters' event as the stored line of the
// scheduler's open-link action (identifier 4), by the names of its properties.
std::u16string OpenLinkLine(const filters::TOpenLinkAction &A) {
  // OpenLinkOfLine reads by the same names and numbers; a property added here must be added there
  // too, or it is lost on the way back.
  static const std::pair<int, const char16_t *> kNames[] = {
      {506, u"ConfirmNotify"}, {11, u"SearchFolders"}, {13, u"Filter"}, {14, u"Replied"}, {15, u"Forwarded"},
      {16, u"Flagged"},        {17, u"Read"},          {18, u"Colour"}};
  std::u16string text;
  for (const auto &[idx, name] : kNames) {
    const auto it = A.Values.find(idx);
    // A property without a value is left out of the line, so it stays absent when the line is read
    // again.
    if (it == A.Values.end()) continue;
    TDataContainer value;
    value.SetInt64(0, it->second);
    if (!text.empty()) text += u';';
    text += std::u16string(name) + u':' + QuotePropertyValue(value.GetWStr(0));
  }
  return u"4," + text;
}

// The time of day of a moment as the fraction of a date-time value.
TDateTime TimeOfDayDT(std::int64_t V) {
  // The whole part of a date-time counts days, so 2.75 gives 0.75, which is 18:00.
  const TDateTime d = FTToDateTime(V);
  return d - std::floor(d);
}

// The scheduler's weekday set as the filters' bits.
std::uint32_t FilterBitsOfWeekDays(TTTWeekDays Days) {
  // The reverse of WeekDaysOfFilterBits: a set with only bit 0 gives bit 1, the value 2.
  std::uint32_t bits = (Days >> ttwdSunday) & 1;
  for (int d = 1; d <= 6; ++d)
    if ((Days >> (d - 1)) & 1) bits |= 1u << d;
  return bits;
}

// The filters' open-link action of a stored line of the open-link action (identifier 4).
bool OpenLinkOfLine(const std::u16string &Line, filters::TOpenLinkAction &A) {
  static const std::pair<int, const char16_t *> kNames[] = {
      {506, u"ConfirmNotify"}, {11, u"SearchFolders"}, {13, u"Filter"}, {14, u"Replied"}, {15, u"Forwarded"},
      {16, u"Flagged"},        {17, u"Read"},          {18, u"Colour"}};
  // The comma belongs to the test, so a line starting with "42," is refused. A refused line leaves
  // A as it was.
  if (Line.rfind(u"4,", 0) != 0) return false;
  A.Values.clear();
  for (const std::u16string &pair : SplitListText(Line.substr(2), u';')) {
    const std::size_t colon = pair.find(u':');
    if (colon == std::u16string::npos) continue;
    const std::u16string name = pair.substr(0, colon);
    // A name not in the table is ignored, and a value that is not a decimal number is stored as 0.
    for (const auto &[idx, known] : kNames)
      if (name == known) A.Values[idx] = DecimalOf(UnquotePropertyValue(pair.substr(colon + 1)));
  }
  return true;
}

}  // namespace

void StartScheduler(const std::u16string &FileName, std::function<HWND()> MainWindow) {
  // A second start first closes the running list and watcher. On the first start there is nothing
  // to close.
  StopScheduler();
  gList = CreateDCStorage<TEventList>(FileName);
  // The function is copied here because it is moved into the watcher below; the other way round
  // the list would get a moved-from function.
  gList->MainWindow = MainWindow;
  SetGlobalEventList(gList.get());
  gWatcher = std::make_unique<TTaskWatcher>(*gList, std::move(MainWindow));
  gWatcher->Resume();
}

void StopScheduler() {
  // The watcher stops first, then the event actions are finished while the list still exists. The
  // global pointer is cleared before the list is freed, so GlobalEventList does not answer a list
  // that is gone.
  if (gWatcher) gWatcher->Stop();
  FinishEventActions();
  gWatcher.reset();
  SetGlobalEventList(nullptr);
  gList.reset();
}

TTaskWatcher *GlobalTaskWatcher() { return gWatcher.get(); }

bool IsListedEvent(const TTimeTemplate *E) {
  TEventList *list = GlobalEventList();
  return E && list && list->HasEvent(E);
}

bool HandleSchedulerMessage(TWindowMessage &M) {
  // The three known messages count as handled even when no scheduler runs, so true does not mean
  // that an event was changed.
  switch (M.Msg) {
    case WM_EVENT_STORED:
      if (gWatcher) gWatcher->Add(reinterpret_cast<TTimeTemplate *>(M.LParam));
      return true;
    // A start carries its event as a bare pointer. The list is asked for it first, since a
    // one-shot event may have left the list before the notice arrives.
    case WM_EVENT_NOTICE:
      // A start: the event is stored, so that its last start (value 79) is kept.
      if (M.WParam == 0 && gList && IsListedEvent(reinterpret_cast<TTimeTemplate *>(M.LParam)))
        gList->UpdateEvent(reinterpret_cast<TTimeTemplate *>(M.LParam));
      // A reminder or an end: its entry is the message's object, freed with it.
      M.Object.reset();
      return true;
    case WM_EVENT_DELETE:
      if (gList) gList->DeleteEvent(reinterpret_cast<TTimeTemplate *>(M.LParam));
      return true;
    default:
      return false;
  }
}

void FilterEventToTemplate(const filters::TTimeTemplate &Event, TTimeTemplate &e) {
  e.SetName(Event.Name);
  e.SetDescription(Event.Description);
  e.SetLinkDocs(Event.LinkDocs);
  e.SetStart(DateTimeToFT(Event.Start));
  // A 0 means that no time is set. The value is then left unset, which TemplateToFilterEvent reads
  // as an empty text and turns back into 0.
  if (Event.TimeAt != 0) e.SetTimeAt(DateTimeToFT(Event.TimeAt));
  e.SetDuration(Event.Duration);
  e.SetDurationType(static_cast<TTTTimeBy>(Event.DurationType));
  e.SetNotification(Event.Notification);
  e.SetNotifyBefore(Event.NotifyBefore);
  e.SetNotifyTimeType(static_cast<TTTTimeBy>(Event.NotifyTimeType));
  if (Event.StopDate != 0) e.SetStopDate(DateTimeToFT(Event.StopDate));
  e.SetStopType(static_cast<TTStopType>(Event.StopType));
  e.SetRecur(Event.Recur);
  // The repeat rule of an event that does not repeat is left to the editor's defaults.
  if (Event.Recur) {
    e.SetRepeatInc(Event.RepeatInc);
    e.SetRepeatBy(static_cast<TTTTimeBy>(Event.RepeatBy));
    e.SetWeeklyType(static_cast<TTRecurType>(Event.WeeklyType));
    e.SetWeeklyDays(WeekDaysOfFilterBits(Event.WeeklyDays));
  }
  e.SetDynamicStart(Event.DynamicStart);
  if (Event.DynamicStart) {
    e.SetInt(ttvStartIn, Event.StartIn);
    e.SetInt(ttvStartInType, Event.StartInType);
    e.SetBool(ttvStartAtEnabled, Event.StartAtEnabled);
    // Only the time of day is kept: 45000.25 becomes 0.25, which is 06:00.
    e.SetStartAt(DateTimeToFT(Event.StartAt - std::floor(Event.StartAt)));
  }
  // The filters keep the catch-up options (80 to 82) as texts.
  for (const auto &[idx, text] : Event.Values) {
    // Each value must be stored with its own type. Only the text "1" switches a flag on; any other
    // text switches it off.
    if (idx == ttvCatchUp || idx == ttvRunMissed)
      e.SetBool(idx, text == u"1");
    else if (idx == ttvMissedCount)
      e.SetInt(idx, DecimalOf(text));
    else
      e.SetWStr(idx, text);
  }
  // The count stands at ttvStartActions and the action lines follow it: two actions fill
  // ttvStartActions + 1 and + 2. TakeActionTexts comes last because the lines must be in place by
  // then.
  e.SetInt(ttvStartActions, static_cast<std::int32_t>(Event.Actions.size()));
  for (std::size_t i = 0; i < Event.Actions.size(); ++i)
    e.SetWStr(ttvStartActions + 1 + static_cast<std::int32_t>(i), OpenLinkLine(Event.Actions[i]));
  e.TakeActionTexts();
}

void TemplateToFilterEvent(TTimeTemplate &e, filters::TTimeTemplate &Event) {
  Event.Name = e.Name();
  Event.Description = e.Description();
  Event.LinkDocs = e.LinkDocs();
  // An empty text marks a moment that was not set, and 0 stands for it in the filters' form. The
  // start is also cut to whole seconds.
  Event.Start = e.GetWStr(ttvStart).empty() ? 0 : FTToDateTime(TruncToSecondsFT(e.Start()));
  Event.TimeAt = e.GetWStr(ttvTimeAt).empty() ? 0 : TimeOfDayDT(e.TimeAt());
  Event.Duration = e.GetInt(ttvDuration);
  Event.DurationType = e.GetInt(ttvDurationType);
  Event.Notification = e.Notification();
  Event.NotifyBefore = static_cast<std::int32_t>(e.GetInt64(ttvNotifyBefore));
  Event.NotifyTimeType = e.GetInt(ttvNotifyTimeType);
  Event.StopDate = e.GetWStr(ttvStopDate).empty() ? 0 : FTToDateTime(e.StopDate());
  Event.StopType = e.GetInt(ttvStopType);
  Event.Recur = e.Recur();
  Event.RepeatInc = e.GetInt(ttvRepeatInc);
  Event.RepeatBy = e.GetInt(ttvRepeatBy);
  Event.WeeklyType = e.GetInt(ttvWeeklyType);
  Event.WeeklyDays = FilterBitsOfWeekDays(static_cast<TTTWeekDays>(e.GetInt(ttvWeeklyDays)));
  Event.DynamicStart = e.DynamicStart();
  Event.StartIn = e.GetInt(ttvStartIn);
  Event.StartInType = e.GetInt(ttvStartInType);
  Event.StartAtEnabled = e.GetBool(ttvStartAtEnabled);
  Event.StartAt = e.GetWStr(ttvStartAt).empty() ? 0 : TimeOfDayDT(e.StartAt());
  // Written as "1" or "0" because FilterEventToTemplate compares with exactly "1".
  Event.Values[ttvCatchUp] = e.GetBool(ttvCatchUp) ? u"1" : u"0";
  Event.Values[ttvMissedCount] = Utf8ToUtf16(std::to_string(e.GetInt(ttvMissedCount)));
  Event.Values[ttvRunMissed] = e.GetBool(ttvRunMissed) ? u"1" : u"0";
  // The filters' form holds open-link actions only: those of the start list.
  e.SaveActions();
  Event.Actions.clear();
  // The count is read after SaveActions, so that it covers the event's current actions. The limit
  // keeps the index below ttvEndActions, where the start list's slots end.
  const std::int32_t n = std::min<std::int32_t>(e.GetInt(ttvStartActions), ttvEndActions - ttvStartActions - 1);
  for (std::int32_t i = 1; i <= n; ++i) {
    filters::TOpenLinkAction a;
    // Lines of other action kinds are skipped, so Event.Actions can hold fewer entries than the
    // count says.
    if (OpenLinkOfLine(e.GetWStr(ttvStartActions + i), a)) Event.Actions.push_back(a);
  }
}

void StoreFilterEvent(const filters::TTimeTemplate &Event) {
  TEventList *list = GlobalEventList();
  // Without a global list the filter's event is dropped.
  if (!list) return;
  TTimeTemplate e;
  FilterEventToTemplate(Event, e);
  // Must come after the conversion, which copies the filter's dynamic start. The stored event then
  // keeps the fixed start it was given.
  e.SetDynamicStart(false);
  list->UpdateEvent(&e);
}
