#pragma once
// The task planner without its window: the tree of fixed views over the
// scheduler's events (all, today, tomorrow, this week, repeating, running and
// the important ones of some of them), which events a view lists, the range
// of days a view stands for, the texts of the task list's columns, which view
// a click on the calendar chooses, the times a new task is proposed with, and
// the clean-up of the events file when the first planner opens.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEventList;
class TTimeTemplate;

enum TTaskListType { tltAll, tltToday, tltTomorrow, tltRepeat, tltWeek, tltImportant, tltCurrent };
enum TEventUpdateType { eutUpdated, eutDeleted, eutAdded, eutStarted, eutFinished };

// The moments one fill of a view is computed for: now, the start of today
// and the first day of the current week.
struct TPlannerDates {
  std::int64_t Now = 0, Today = 0, IntN = 0;
};
TPlannerDates PrepareDates(std::int64_t Now);

// One view of the tree.
class TPlantTaskList {
public:
  explicit TPlantTaskList(TTaskListType Type, TPlantTaskList *Parent = nullptr) : fType(Type), Parent(Parent) {}
  TTaskListType fType;
  TPlantTaskList *Parent;
  std::vector<std::unique_ptr<TPlantTaskList>> Children;
  // A calendar range [FltStart, FltEnd] replaces the view's own rule.
  bool Filtered = false;
  std::int64_t FltStart = 0, FltEnd = 0;

  TPlantTaskList *AddChild(TTaskListType Type);
  std::u16string GetName() const;
  std::u16string GetPaneCap() const;
  bool EventMatches(TTimeTemplate &E, const TPlannerDates &D) const;
  // The days the view stands for; All for the views of no particular day.
  void GetDateLimit(const TPlannerDates &D, std::int64_t &Start, std::int64_t &End, bool &All) const;
  void FilterItems(std::int64_t Start, std::int64_t End);
  // The next occurrence the "Next" column shows: within the range when filtered, else after now; 0 none.
  std::int64_t NextOccurrence(TTimeTemplate &E, const TPlannerDates &D) const;
};

// "Scheduled Tasks" with Today (and its Important), Current Tasks, Tomorrow
// (and its Important), This week (and its Important) and Repeating Tasks.
std::unique_ptr<TPlantTaskList> BuildPlannerTree();
// The view of the type among the root's children (none when absent).
TPlantTaskList *FindPlannerNode(TPlantTaskList &Root, TTaskListType Type);

// The task list's column kinds.
constexpr int tlcStarts = 4, tlcNext = 6, tlcStops = 8, tlcDescription = 10, tlcStatus = 11, tlcRecurrence = 12,
              tlcEnds = 13, tlcOccurred = 15, tlcImportance = 17;
struct TTaskListColumn {
  int Kind = 0;
  int Width = 0;
};
// Description, Importance, Next, Stops, Recurrence, Starts, Ends.
std::vector<TTaskListColumn> DefaultTaskListColumns();
// The column's title; empty for a kind without a column.
std::u16string TaskListColumnTitle(int Kind);
std::u16string PriorityText(int Priority);
// The texts of an event's row in the order of Kinds. Locale empty: the user's.
std::vector<std::u16string> TaskRowTexts(TTimeTemplate &E, const TPlantTaskList &View, const TPlannerDates &D,
                                         const std::vector<int> &Kinds, const std::string &Locale = "");

// A click on the calendar over the days FirstDay .. LastDay (midnights, in
// any order) while Selected is the tree's view: the view that lists the
// range (Selected itself for a view of no particular day, else Today or
// Tomorrow for those single days and the root for any other range) and the range.
struct TCalendarPick {
  TPlantTaskList *Node = nullptr;
  std::int64_t Start = 0, End = 0;
};
TCalendarPick CalendarClick(TPlantTaskList &Root, const TPlantTaskList &Selected, std::int64_t FirstDay,
                            std::int64_t LastDay, const TPlannerDates &D);

// What a new task is proposed with for the calendar's days FirstDay .. LastDay.
struct TNewTaskTimes {
  std::int64_t StartDate = 0, StopDate = 0;  // midnights
  std::int64_t StartTime = 0, StopTime = 0;  // times of day
  std::int64_t ProposedTime = 0;             // now + 899 seconds, its minutes cut to a quarter hour
};
constexpr std::int64_t kWorkStartHour = 9, kWorkEndHour = 18;
TNewTaskTimes ProposeNewTask(std::int64_t Now, std::int64_t FirstDay, std::int64_t LastDay);

// The events file's clean-up: the file is copied to its backup (extension
// "~" + the old one, a former backup kept under that name + "~"; copy
// failures are ignored); with Purge, the enabled events without an occurrence
// after Now - PurgeAfterDays days leave the file; then its store is compacted.
// Forget is told of each event before it leaves (the task watcher lets go of it).
void CleanupEventsFile(TEventList &List, bool Purge, int PurgeAfterDays, std::int64_t Now,
                       const std::function<void(TTimeTemplate *E)> &Forget = {});
// The backup name of the events file: "Events.EFG" gives "Events.~EFG".
std::u16string EventsBackupName(const std::u16string &FileName);

// Runs copies of E's start actions in their order and, unless one of them set
// the stop flag, its end actions likewise, in an action thread (a slow action
// does not hold up the window).
void RunEventActionsNow(TTimeTemplate &E);
