/*
 * Decides which scheduled events a planner view lists and what their rows, captions and calendar
 * ranges show, all without a window. PrepareDates freezes now, today and the week's first day into
 * one TPlannerDates, which the matching, limit and row functions then share, so that one fill
 * cannot straddle midnight. A view judges an event by its own rule until FilterItems gives it a
 * range; after that, listing and the "Next" column both go through NextOccurrence. Event templates
 * are read under TemplateLock. The later functions propose times for a new task, back up and purge
 * the events file, and start an event's actions at once.
 */
#include "organizer/task_planner.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "foundation/locks.h"
#include "foundation/messages.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/task_watcher.h"
#include "organizer/time_actions.h"
#include "organizer/time_template.h"
#include "organizer/year_calendar.h"
#include "platform/utf.h"

namespace {

// The tree names and pane captions by view type.
constexpr int kTreeName[] = {1998, 1999, 2000, 2001, 2002, 2003, 2004};
// Both tables are indexed by the value of TTaskListType, so their order must follow the enum:
// tltCurrent is 6 and takes 2014. A new view type needs an entry in each, or GetName and
// GetPaneCap read past the end.
constexpr int kPaneCap[] = {2005, 2006, 2007, 2008, 2009, 2010, 2014};

bool HasOccurrenceIn(TTimeTemplate &E, std::int64_t After, std::int64_t Before) {
  return E.NextTime(After, Before) != 0;
}

// Whether the view of a day type lists E by its own day rule (no calendar range).
bool DayRuleMatches(TTaskListType Type, TTimeTemplate &E, const TPlannerDates &D) {
  switch (Type) {
    case tltToday: return E.IsDayValid(D.Today);
    case tltTomorrow: return E.IsDayValid(D.Today + kFTDay);
    case tltWeek:
      // IntN is the first day of the week, so the offsets 0 to 6 cover exactly that week,
      // including days already past.
      for (int i = 0; i < 7; ++i)
        if (E.IsDayValid(D.IntN + i * kFTDay)) return true;
      return false;
    default: return true;
  }
}

}  // namespace

TPlannerDates PrepareDates(std::int64_t Now) {
  TPlannerDates d;
  d.Now = Now;
  d.Today = DateOfFT(Now);
  // WeekDayPos counts from 1 for the first day of the week. With weeks from Monday, Wednesday 17
  // January is at position 3, so two days are taken off and IntN is the 15th.
  d.IntN = d.Today - (WeekDayPos(DayOfWeekFT(d.Today)) - 1) * kFTDay;
  return d;
}

TPlantTaskList *TPlantTaskList::AddChild(TTaskListType Type) {
  // The parent owns the child through a unique_ptr, so the returned pointer stays valid when
  // Children grows. The child keeps a plain pointer back, so a node must not move once it has
  // children.
  Children.push_back(std::make_unique<TPlantTaskList>(Type, this));
  return Children.back().get();
}

std::u16string TPlantTaskList::GetName() const { return GetLngString(kTreeName[fType]); }

std::u16string TPlantTaskList::GetPaneCap() const {
  // An important view under a day view names that day in its caption; one without such a parent
  // falls through to the table.
  if (fType == tltImportant && Parent) switch (Parent->fType) {
      case tltToday: return GetLngString(2011);
      case tltTomorrow: return GetLngString(2012);
      case tltWeek: return GetLngString(2013);
      default: break;
    }
  return GetLngString(kPaneCap[fType]);
}

bool TPlantTaskList::EventMatches(TTimeTemplate &E, const TPlannerDates &D) const {
  // NextOccurrence takes the same lock again below, so this relies on a lock that one thread can
  // enter twice.
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  if (Filtered) return NextOccurrence(E, D) != 0;
  switch (fType) {
    case tltAll: return true;
    case tltToday:
    case tltTomorrow:
    case tltWeek: return DayRuleMatches(fType, E, D);
    case tltRepeat: return E.Recur();
    // An occurrence is running when it began less than its duration ago. With an hour's duration
    // and now at 9:30, the search starts at 8:30 and finds the 9:00 start.
    case tltCurrent: return HasOccurrenceIn(E, D.Now - E.DurationTime(), D.Now);
    case tltImportant:
      // Without a parent the priority alone decides; under a day view the event must also fall on
      // the parent's days.
      return E.GetInt(ttvPriority) > 0 && (!Parent || DayRuleMatches(Parent->fType, E, D));
  }
  return false;
}

std::int64_t TPlantTaskList::NextOccurrence(TTimeTemplate &E, const TPlannerDates &D) const {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  if (!Filtered) return E.NextTime(D.Now, 0);
  std::int64_t t = 0;
  // While now lies inside the range, the upcoming occurrence is preferred. If none is left, the
  // search below starts again at the range's beginning, so an event of 9:00 is still listed at
  // 10:00 when the range is today.
  if (D.Now >= FltStart && D.Now < FltEnd) t = E.NextTime(D.Now, FltEnd);
  // An occurrence at the range's first moment belongs to it.
  if (t == 0) t = E.NextTime(FltStart - 1, FltEnd);
  return t;
}

// Start and End are both midnights, so End names the last day and not its last moment: the week of
// 15 January gives the 15th and the 21st. An important view takes its parent's days. When All is
// set, the dates carry no meaning.
void TPlantTaskList::GetDateLimit(const TPlannerDates &D, std::int64_t &Start, std::int64_t &End, bool &All) const {
  All = false;
  Start = End = D.Today;
  switch (fType) {
    case tltToday:
    case tltCurrent: break;
    case tltTomorrow: Start = End = D.Today + kFTDay; break;
    case tltWeek:
      Start = D.IntN;
      End = Start + 6 * kFTDay;
      break;
    case tltImportant:
      if (Parent)
        Parent->GetDateLimit(D, Start, End, All);
      else
        All = true;
      break;
    case tltAll:
    case tltRepeat: All = true; break;
  }
}

void TPlantTaskList::FilterItems(std::int64_t Start, std::int64_t End) {
  Filtered = true;
  FltStart = Start;
  FltEnd = End;
}

std::unique_ptr<TPlantTaskList> BuildPlannerTree() {
  auto root = std::make_unique<TPlantTaskList>(tltAll);
  root->AddChild(tltToday)->AddChild(tltImportant);
  root->AddChild(tltCurrent);
  root->AddChild(tltTomorrow)->AddChild(tltImportant);
  root->AddChild(tltWeek)->AddChild(tltImportant);
  root->AddChild(tltRepeat);
  return root;
}

// Looks only at the root and its direct children. The important views of the built tree sit one
// level deeper, so asking for tltImportant gives null.
TPlantTaskList *FindPlannerNode(TPlantTaskList &Root, TTaskListType Type) {
  if (Root.fType == Type) return &Root;
  for (auto &c : Root.Children)
    if (c->fType == Type) return c.get();
  return nullptr;
}

std::vector<TTaskListColumn> DefaultTaskListColumns() {
  return {{tlcDescription, 120}, {tlcImportance, 50}, {tlcNext, 120}, {tlcStops, 80},
          {tlcRecurrence, 100},  {tlcStarts, 80},     {tlcEnds, 80}};
}

std::u16string TaskListColumnTitle(int Kind) {
  switch (Kind) {
    case tlcStarts: return GetLngString(1989);
    case tlcNext: return GetLngString(1990);
    case tlcStops: return GetLngString(1991);
    case tlcDescription: return GetLngString(1992);
    case tlcStatus: return GetLngString(1993);
    case tlcRecurrence: return GetLngString(1994);
    case tlcEnds: return GetLngString(1995);
    case tlcOccurred: return GetLngString(1996);
    case tlcImportance: return GetLngString(1997);
    default: return u"";
  }
}

// Zero and values outside -2 to 2 share the default text, so a priority of 7 reads like a normal
// one.
std::u16string PriorityText(int Priority) {
  switch (Priority) {
    case -2: return GetLngString(2015);
    case -1: return GetLngString(2016);
    case 1: return GetLngString(2017);
    case 2: return GetLngString(2018);
    default: return GetLngString(2019);
  }
}

std::vector<std::u16string> TaskRowTexts(TTimeTemplate &E, const TPlantTaskList &View, const TPlannerDates &D,
                                         const std::vector<int> &Kinds, const std::string &Locale) {
  // Held for the whole row, so that its columns describe one state of the event.
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  bool nextDone = false;
  std::int64_t next = 0;
  // The Next and Stops columns share one search. A separate flag marks it as done because 0 is
  // itself a valid result, meaning no occurrence.
  auto nextTime = [&] {
    if (!nextDone) next = View.NextOccurrence(E, D);
    nextDone = true;
    return next;
  };
  auto when = [&](std::int64_t T) { return T == 0 ? std::u16string() : FormatRelativeFT(D.Today, T, Locale); };
  std::vector<std::u16string> texts;
  texts.reserve(Kinds.size());
  for (int kind : Kinds) {
    switch (kind) {
      case tlcStarts: texts.push_back(when(E.Start())); break;
      case tlcNext: texts.push_back(when(nextTime())); break;
      case tlcStops: texts.push_back(nextTime() == 0 ? u"" : when(nextTime() + E.DurationTime())); break;
      case tlcDescription: {
        std::u16string d = E.Description();
        for (std::size_t at = d.find(u"\r\n"); at != std::u16string::npos; at = d.find(u"\r\n", at + 1))
          d.replace(at, 2, u" ");
        texts.push_back(d);
        break;
      }
      case tlcRecurrence: texts.push_back(E.Recur() ? GetLngString(2047) : u""); break;
      case tlcEnds: texts.push_back(when(E.FullStop())); break;
      case tlcImportance: texts.push_back(PriorityText(E.GetInt(ttvPriority))); break;
      // An unhandled kind still adds an empty text, which keeps the texts in step with Kinds.
      default: texts.emplace_back(); break;
    }
  }
  return texts;
}

TCalendarPick CalendarClick(TPlantTaskList &Root, const TPlantTaskList &Selected, std::int64_t FirstDay,
                            std::int64_t LastDay, const TPlannerDates &D) {
  if (LastDay < FirstDay) std::swap(FirstDay, LastDay);
  TCalendarPick pick;
  pick.Start = DateOfFT(FirstDay);
  // Times count in units of 100 nanoseconds, so 10000 is a millisecond: a range ending on the 17th
  // ends at 23:59:59.999 of that day.
  pick.End = DateOfFT(LastDay) + kFTDay - 10000;
  std::int64_t s = 0, e = 0;
  bool all = false;
  Selected.GetDateLimit(D, s, e, all);
  if (all) {
    pick.Node = const_cast<TPlantTaskList *>(&Selected);
    return pick;
  }
  TTaskListType type = tltAll;
  if (DateOfFT(FirstDay) == DateOfFT(LastDay)) {
    if (DateOfFT(FirstDay) == D.Today) type = tltToday;
    if (DateOfFT(FirstDay) == D.Today + kFTDay) type = tltTomorrow;
  }
  pick.Node = FindPlannerNode(Root, type);
  if (!pick.Node) pick.Node = &Root;
  return pick;
}

TNewTaskTimes ProposeNewTask(std::int64_t Now, std::int64_t FirstDay, std::int64_t LastDay) {
  if (LastDay < FirstDay) std::swap(FirstDay, LastDay);
  TNewTaskTimes t;
  // Adding 14 minutes 59 seconds and then cutting to a quarter hour rounds up, while an exact
  // quarter stays: 10:07:30 becomes 10:22:29 and then 10:15, but 10:00:00 gives 10:00.
  const std::int64_t proposed = TruncToSecondsFT(Now + 899 * kFTSecond);
  const std::int64_t ofDay = TimeOfDayFT(proposed);
  // The minutes cut down to a multiple of 15, the seconds dropped.
  t.ProposedTime = ofDay - ofDay % (15 * kFTMinute);
  // Taken from the proposed moment and not from Now, so at 23:50 the date moves on to the next day
  // together with the time 0:00.
  const std::int64_t today = DateOfFT(proposed);
  if (DateOfFT(FirstDay) == DateOfFT(LastDay)) {
    // A single selected day does not set the date: the task starts on the proposed day. Only a
    // range of several days supplies its own dates, with the working hours as times.
    t.StartDate = today;
    t.StopDate = today + 365 * kFTDay;
    t.StartTime = t.ProposedTime;
  } else {
    t.StartDate = DateOfFT(FirstDay);
    t.StopDate = DateOfFT(LastDay);
    t.StartTime = kWorkStartHour * kFTHour;
  }
  t.StopTime = kWorkEndHour * kFTHour;
  return t;
}

std::u16string EventsBackupName(const std::u16string &FileName) {
  // Searching for a dot or a slash finds the end of the path's last part. If the slash comes last,
  // as in "/w.d/Events", the dot belongs to a folder and the name has no extension.
  const std::size_t dot = FileName.find_last_of(u"./");
  if (dot == std::u16string::npos || FileName[dot] != u'.') return FileName + u".~";
  return FileName.substr(0, dot + 1) + u"~" + FileName.substr(dot + 1);
}

void CleanupEventsFile(TEventList &List, bool Purge, int PurgeAfterDays, std::int64_t Now,
                       const std::function<void(TTimeTemplate *E)> &Forget) {
  // The backup is taken first, so that it still holds the events a purge takes away.
  const std::filesystem::path file(Utf16ToUtf8(List.FileName()));
  const std::filesystem::path backup(Utf16ToUtf8(EventsBackupName(List.FileName())));
  std::error_code ec;
  if (std::filesystem::exists(backup, ec))
    std::filesystem::copy_file(backup, std::filesystem::path(backup.string() + "~"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, ec);
  if (Purge) {
    const std::int64_t since = Now - static_cast<std::int64_t>(std::max(PurgeAfterDays, 0)) * kFTDay;
    std::vector<TTimeTemplate *> gone;
    {
      // Only the choice is made under this lock. The watcher takes its queue lock before
      // TemplateLock, so calling Forget with TemplateLock held could deadlock the two threads.
      std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
      for (int i = List.EventCount(); i-- > 0;) {
        TTimeTemplate *e = List.GetEvent(i);
        if (!e || !e->Enabled() || e->GetBool(ttvSystemEvent)) continue;
        if (e->NextTime(since, 0) == 0) gone.push_back(e);
      }
    }
    for (TTimeTemplate *e : gone) {
      // Forget must come before DeleteEvent, because the watcher's queues hold plain pointers to
      // the event.
      if (Forget) Forget(e);
      List.DeleteEvent(e);
    }
  }
  List.Compress();
}

void RunEventActionsNow(TTimeTemplate &E) {
  std::vector<std::unique_ptr<TTimeAction>> run;
  {
    // The lock covers only the gathering of both lists; the actions run later on the executor's
    // thread without it.
    std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
    run = E.GetActionList(false);
    for (auto &a : E.GetActionList(true)) run.push_back(std::move(a));
  }
  // One run of the start actions and then the end actions: a stop flag ends it.
  DispatchActions(std::move(run), 0);
}
