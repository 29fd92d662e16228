#pragma once
// The "Scheduler" page of the notes pad window: the tree of views over the
// scheduler's events with the month calendar under it, the task list of the
// chosen view and the details of the current event (its note, links, actions
// and start). Every change goes to the events file; the page keeps nothing
// of its own on disk.

#include <QDate>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "organizer/task_planner.h"

class QCalendarWidget;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TEventList;
class TTaskWatcher;
class TTimeTemplate;
class TTimeAction;

class TTaskPlannerPage : public QWidget {
public:
  explicit TTaskPlannerPage(QWidget *Parent);
  ~TTaskPlannerPage() override;

  // The clock (LocalNowFT unless set), the events file and its watcher (the program's own unless set).
  std::function<std::int64_t()> LocalNow;
  std::function<TEventList *()> Events;
  std::function<TTaskWatcher *()> Watcher;
  // Told when the commands' states may have changed (the window enables its menu items).
  std::function<void()> OnStateChange;

  // Fills the tree from the views.
  void FillTree();
  // The root view, "Scheduled Tasks".
  TPlantTaskList &Root() { return *Dirs; }
  // The view of the selected tree node; the view a node of the tree shows.
  TPlantTaskList *SelectedView() const;
  QTreeWidgetItem *NodeOf(const TPlantTaskList *View) const;
  // Selects the view's node (Fire: as the user does, the calendar following it).
  void SelectView(TPlantTaskList *View, bool Fire);
  // Refills the task list of the selected view.
  void FillListView();
  // An event was stored, started, ended or deleted.
  void EventUpdated(TTimeTemplate *E, TEventUpdateType How);
  // The user picked the days First .. Last on the calendar.
  void DateClick(QDate First, QDate Last);

  // The commands.
  void NewTask();
  void EditTask();
  void DeleteEvent();
  void RunTask();
  void SetScheduleActive(bool On);
  void EditAct();
  void DelAct();
  void AddEventAction(int ID, bool ToEnd);

  TTimeTemplate *CurrentEvent() const;
  bool CanEditCurrent() const;
  bool CanRunCurrent() const;

  QTreeWidget *tvTree = nullptr;
  QCalendarWidget *dmcDate = nullptr;
  QWidget *pnDate = nullptr;
  QLabel *pnTop = nullptr;
  QTreeWidget *lvTasks = nullptr;
  QTabWidget *EventBook = nullptr;
  QPlainTextEdit *eEventText = nullptr;
  QTreeWidget *lvLinks = nullptr, *lvActions = nullptr, *lvValues = nullptr;
  QMenu *TaskPopup = nullptr;

private:
  void SetCurrentEvent(TTimeTemplate *E);
  void RefreshEventDetails();
  void StoreEventActions();
  void MakeUpItem(QTreeWidgetItem *Row, TTimeTemplate &E);
  QTreeWidgetItem *RowOf(std::uint32_t StoredID) const;
  TTimeTemplate *EventOf(QTreeWidgetItem *Row) const;
  // The listed event of a stored id (rows keep ids: an event may leave the list meanwhile).
  TTimeTemplate *FindEvent(std::uint32_t StoredID) const;
  void TreeChange();
  void ShowRangeOnCalendar(std::int64_t Start, std::int64_t End);
  void DeleteWithQuestion(TTimeTemplate &E);
  QMenu *ActionKindsMenu(bool ToEnd, QWidget *Parent);

  std::unique_ptr<TPlantTaskList> Dirs;
  std::uint32_t fCurID;
  std::vector<int> fKinds;
  std::vector<std::unique_ptr<TTimeAction>> fActionCopies;  // one per row of lvActions
  std::vector<bool> fActionIsEnd;
  QDate fAnchor;
  QDate fRangeFirst, fRangeLast;
  bool fFilling = false;
};
