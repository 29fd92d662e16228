#include "organizer/ui/task_planner_page.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "composer/address_search.h"
#include "msgformat/address_lists.h"
#include "config/config_db.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/posted_objects.h"
#include "organizer/backup_action.h"
#include "organizer/event_form.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/recurrence.h"
#include "organizer/scheduler.h"
#include "organizer/task_watcher.h"
#include "organizer/time_actions.h"
#include "organizer/time_template.h"
#include "organizer/ui/event_edit.h"
#include "organizer/ui/event_reminder_window.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
constexpr int kViewRole = Qt::UserRole;
constexpr int kEventRole = Qt::UserRole + 1;
// The main window's request that opens a link (the text carried by the message).
constexpr WPARAM kOpenLinkRequest = 25;

std::int64_t DayOf(QDate D) {
  return EncodeDateFT(static_cast<std::uint16_t>(D.year()), static_cast<std::uint16_t>(D.month()),
                      static_cast<std::uint16_t>(D.day()));
}

QDate DateOf(std::int64_t V) {
  std::uint16_t y = 0, m = 0, d = 0;
  if (!DecodeDateFT(V, y, m, d)) return {};
  return QDate(y, m, d);
}

// Enter, Insert and Delete on a list run its commands (none: the key goes on).
class TListKeys : public QObject {
public:
  TListKeys(QObject *Parent, std::function<void()> Enter, std::function<void()> Insert, std::function<void()> Del)
      : QObject(Parent), fEnter(std::move(Enter)), fInsert(std::move(Insert)), fDelete(std::move(Del)) {}
  bool eventFilter(QObject *, QEvent *E) override {
    if (E->type() != QEvent::KeyPress) return false;
    const std::function<void()> *run = nullptr;
    switch (static_cast<QKeyEvent *>(E)->key()) {
      case Qt::Key_Insert: run = &fInsert; break;
      case Qt::Key_Delete: run = &fDelete; break;
      case Qt::Key_Return:
      case Qt::Key_Enter: run = &fEnter; break;
      default: break;
    }
    if (!run || !*run) return false;
    (*run)();
    return true;
  }

private:
  std::function<void()> fEnter, fInsert, fDelete;
};

QTreeWidget *ReportList(QWidget *Parent, const char *Name, const QStringList &Columns) {
  auto *l = new QTreeWidget(Parent);
  l->setObjectName(QLatin1String(Name));
  l->setRootIsDecorated(false);
  l->setHeaderLabels(Columns);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  return l;
}

}  // namespace

TTaskPlannerPage::TTaskPlannerPage(QWidget *Parent) : QWidget(Parent), fCurID(DCS_NO_ID) {
  setObjectName(QStringLiteral("tsScheduler"));
  LocalNow = [] { return LocalNowFT(); };
  Events = [] { return GlobalEventList(); };
  Watcher = [] { return GlobalTaskWatcher(); };

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *split = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(split);
  auto *left = new QWidget(split);
  auto *leftCol = new QVBoxLayout(left);
  leftCol->setContentsMargins(0, 0, 0, 0);
  tvTree = new QTreeWidget(left);
  tvTree->setObjectName(QStringLiteral("tvTree"));
  tvTree->setHeaderHidden(true);
  leftCol->addWidget(tvTree, 1);
  pnDate = new QWidget(left);
  pnDate->setObjectName(QStringLiteral("pnDate"));
  auto *dateCol = new QVBoxLayout(pnDate);
  dateCol->setContentsMargins(0, 0, 0, 0);
  dmcDate = new QCalendarWidget(pnDate);
  dmcDate->setObjectName(QStringLiteral("dmcDate"));
  dmcDate->setGridVisible(true);
  dateCol->addWidget(dmcDate);
  leftCol->addWidget(pnDate);

  auto *right = new QSplitter(Qt::Vertical, split);
  auto *top = new QWidget(right);
  auto *topCol = new QVBoxLayout(top);
  topCol->setContentsMargins(0, 0, 0, 0);
  pnTop = new QLabel(top);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  pnTop->setMargin(4);
  topCol->addWidget(pnTop);
  lvTasks = ReportList(top, "lvTasks", {});
  topCol->addWidget(lvTasks, 1);
  EventBook = new QTabWidget(right);
  EventBook->setObjectName(QStringLiteral("EventBook"));
  eEventText = new QPlainTextEdit(EventBook);
  eEventText->setObjectName(QStringLiteral("eEventText"));
  eEventText->setReadOnly(true);
  EventBook->addTab(eEventText, QStringLiteral("Event"));
  lvLinks = ReportList(EventBook, "lvLinks", {QStringLiteral("Link"), QStringLiteral("Address")});
  EventBook->addTab(lvLinks, QStringLiteral("Links"));
  lvActions = ReportList(EventBook, "lvActions",
                         {QStringLiteral("When"), QStringLiteral("Action"), QStringLiteral("Parameters")});
  EventBook->addTab(lvActions, QStringLiteral("Actions"));
  lvValues = ReportList(EventBook, "lvValues", {QStringLiteral("Name"), QStringLiteral("Value")});
  EventBook->addTab(lvValues, QStringLiteral("Miscellaneous"));
  EventBook->hide();
  split->setStretchFactor(1, 1);
  right->setStretchFactor(0, 2);

  // The columns of the default set; the user's widths last until the window is rebuilt.
  QStringList titles;
  for (const TTaskListColumn &c : DefaultTaskListColumns()) {
    fKinds.push_back(c.Kind);
    titles << Q(TaskListColumnTitle(c.Kind));
  }
  lvTasks->setHeaderLabels(titles);
  for (std::size_t i = 0; i < DefaultTaskListColumns().size(); ++i)
    lvTasks->setColumnWidth(static_cast<int>(i), std::max(DefaultTaskListColumns()[i].Width, 0));

  lvTasks->installEventFilter(
      new TListKeys(this, [this] { EditTask(); }, [this] { NewTask(); }, [this] { DeleteEvent(); }));
  lvActions->installEventFilter(new TListKeys(this, [this] { EditAct(); }, nullptr, [this] { DelAct(); }));
  connect(tvTree, &QTreeWidget::currentItemChanged, this, [this] {
    if (!fFilling) TreeChange();
  });
  connect(dmcDate, &QCalendarWidget::clicked, this, [this](QDate D) {
    // Shift extends the range from the day clicked before.
    const bool extend = (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) && fAnchor.isValid();
    if (!extend) fAnchor = D;
    DateClick(fAnchor, D);
  });
  connect(lvTasks, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Row) {
    if (!fFilling) SetCurrentEvent(EventOf(Row));
  });
  connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { EditTask(); });
  connect(lvActions, &QTreeWidget::itemDoubleClicked, this, [this] { EditAct(); });
  // A document link opens through the main window, as the message list's
  // links do; a person is offered to the address book, as the message list
  // adds a sender.
  connect(lvLinks, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *Row) {
    if (!Row) return;
    if (!Row->data(0, kEventRole).toBool()) {
      const std::u16string name = Row->text(0).toStdU16String(), mail = Row->text(1).toStdU16String();
      if (mail.empty() || !EditorAddressAdder()) return;
      EditorAddressAdder()(nullptr, {name.empty() ? mail : QuoteIfNeededW(name) + u" <" + mail + u">"});
      return;
    }
    if (HWND main = LogWindowServices().MainWindow())
      PostMessageEx(main, WM_MAIN_REQUEST, kOpenLinkRequest, 0, std::make_unique<TSentStringW>(Row->text(1).toStdU16String()));
  });
  lvActions->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvActions, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool editable = CanEditCurrent();
    menu->addAction(QStringLiteral("&Edit..."), this, [this] { EditAct(); })->setEnabled(editable && lvActions->currentItem());
    QMenu *start = ActionKindsMenu(false, menu);
    start->setTitle(QStringLiteral("Add to &start"));
    start->setEnabled(editable);
    menu->addMenu(start);
    QMenu *end = ActionKindsMenu(true, menu);
    end->setTitle(QStringLiteral("Add to e&nd"));
    end->setEnabled(editable);
    menu->addMenu(end);
    menu->addAction(QStringLiteral("&Delete"), this, [this] { DelAct(); })->setEnabled(editable && lvActions->currentItem());
    menu->popup(lvActions->viewport()->mapToGlobal(At));
  });
  lvTasks->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvTasks, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
    if (TaskPopup) TaskPopup->popup(lvTasks->viewport()->mapToGlobal(At));
  });
  Dirs = BuildPlannerTree();
}

TTaskPlannerPage::~TTaskPlannerPage() = default;

QMenu *TTaskPlannerPage::ActionKindsMenu(bool ToEnd, QWidget *Parent) {
  auto *menu = new QMenu(Parent);
  for (int id : RegisteredTimeActionIDs()) {
    std::unique_ptr<TTimeAction> a = CreateTimeAction(id);
    if (!a || a->GetNameW().empty()) continue;
    menu->addAction(Q(a->GetNameW()), this, [this, id, ToEnd] { AddEventAction(id, ToEnd); });
  }
  return menu;
}

void TTaskPlannerPage::FillTree() {
  fFilling = true;
  tvTree->clear();
  auto add = [this](auto &Self, TPlantTaskList &View, QTreeWidgetItem *Parent) -> void {
    auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(tvTree);
    item->setText(0, Q(View.GetName()));
    item->setData(0, kViewRole, QVariant::fromValue(reinterpret_cast<quintptr>(&View)));
    for (auto &c : View.Children) Self(Self, *c, item);
  };
  add(add, *Dirs, nullptr);
  tvTree->topLevelItem(0)->setExpanded(true);
  fFilling = false;
}

TPlantTaskList *TTaskPlannerPage::SelectedView() const {
  QTreeWidgetItem *item = tvTree->currentItem();
  return item ? reinterpret_cast<TPlantTaskList *>(item->data(0, kViewRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem *TTaskPlannerPage::NodeOf(const TPlantTaskList *View) const {
  for (QTreeWidgetItemIterator it(tvTree); *it; ++it)
    if (reinterpret_cast<TPlantTaskList *>((*it)->data(0, kViewRole).value<quintptr>()) == View) return *it;
  return nullptr;
}

void TTaskPlannerPage::SelectView(TPlantTaskList *View, bool Fire) {
  QTreeWidgetItem *item = NodeOf(View);
  if (!item) return;
  if (Fire) {
    if (tvTree->currentItem() == item)
      TreeChange();
    else
      tvTree->setCurrentItem(item);
    return;
  }
  fFilling = true;
  tvTree->setCurrentItem(item);
  fFilling = false;
}

void TTaskPlannerPage::TreeChange() {
  TPlantTaskList *view = SelectedView();
  if (!view) return;
  view->Filtered = false;
  pnTop->setText(Q(view->GetPaneCap()));
  FillListView();
  std::int64_t start = 0, end = 0;
  bool all = false;
  view->GetDateLimit(PrepareDates(LocalNow()), start, end, all);
  pnDate->setVisible(true);
  ShowRangeOnCalendar(all ? DateOfFT(LocalNow()) : start, all ? DateOfFT(LocalNow()) : end);
}

void TTaskPlannerPage::ShowRangeOnCalendar(std::int64_t Start, std::int64_t End) {
  const QSignalBlocker block(dmcDate);
  if (fRangeFirst.isValid())
    for (QDate d = fRangeFirst; d <= fRangeLast; d = d.addDays(1)) dmcDate->setDateTextFormat(d, {});
  fRangeFirst = DateOf(Start);
  fRangeLast = DateOf(End);
  dmcDate->setSelectedDate(fRangeFirst);
  if (fRangeFirst != fRangeLast) {
    QTextCharFormat f;
    f.setBackground(palette().highlight());
    f.setForeground(palette().highlightedText());
    for (QDate d = fRangeFirst; d <= fRangeLast; d = d.addDays(1)) dmcDate->setDateTextFormat(d, f);
  }
}

void TTaskPlannerPage::DateClick(QDate First, QDate Last) {
  TPlantTaskList *view = SelectedView();
  if (!view || !First.isValid() || !Last.isValid()) return;
  const TCalendarPick pick = CalendarClick(*Dirs, *view, DayOf(First), DayOf(Last), PrepareDates(LocalNow()));
  if (!pick.Node) return;
  if (pick.Node != view) SelectView(pick.Node, false);
  pick.Node->FilterItems(pick.Start, pick.End);
  pnTop->setText(Q(pick.Node->GetPaneCap()));
  FillListView();
  ShowRangeOnCalendar(pick.Start, DateOfFT(pick.End));
}

TTimeTemplate *TTaskPlannerPage::FindEvent(std::uint32_t StoredID) const {
  TEventList *list = Events ? Events() : nullptr;
  if (!list || StoredID == DCS_NO_ID) return nullptr;
  for (int i = 0; i < list->EventCount(); ++i)
    if (TTimeTemplate *e = list->GetEvent(i); e && e->StoredID == StoredID) return e;
  return nullptr;
}

TTimeTemplate *TTaskPlannerPage::EventOf(QTreeWidgetItem *Row) const {
  return Row ? FindEvent(Row->data(0, kEventRole).toUInt()) : nullptr;
}

QTreeWidgetItem *TTaskPlannerPage::RowOf(std::uint32_t StoredID) const {
  for (int i = 0; i < lvTasks->topLevelItemCount(); ++i)
    if (lvTasks->topLevelItem(i)->data(0, kEventRole).toUInt() == StoredID) return lvTasks->topLevelItem(i);
  return nullptr;
}

TTimeTemplate *TTaskPlannerPage::CurrentEvent() const { return FindEvent(fCurID); }

bool TTaskPlannerPage::CanEditCurrent() const {
  TTimeTemplate *e = CurrentEvent();
  return e && e->CanEdit;
}

bool TTaskPlannerPage::CanRunCurrent() const {
  TTimeTemplate *e = CurrentEvent();
  return e && e->CanExec;
}

void TTaskPlannerPage::MakeUpItem(QTreeWidgetItem *Row, TTimeTemplate &E) {
  TPlantTaskList *view = SelectedView();
  if (!view) return;
  const std::vector<std::u16string> texts = TaskRowTexts(E, *view, PrepareDates(LocalNow()), fKinds);
  for (std::size_t i = 0; i < texts.size(); ++i) Row->setText(static_cast<int>(i), Q(texts[i]));
  Row->setData(0, kEventRole, E.StoredID);
  if (E.StoredID == fCurID) RefreshEventDetails();
}

void TTaskPlannerPage::FillListView() {
  TPlantTaskList *view = SelectedView();
  TEventList *list = Events ? Events() : nullptr;
  const std::uint32_t kept = fCurID;
  fFilling = true;
  lvTasks->clear();
  QTreeWidgetItem *again = nullptr;
  if (view && list) {
    const TPlannerDates d = PrepareDates(LocalNow());
    for (int i = 0; i < list->EventCount(); ++i) {
      TTimeTemplate *e = list->GetEvent(i);
      if (!e || e->GetBool(ttvSystemEvent) || !view->EventMatches(*e, d)) continue;
      auto *row = new QTreeWidgetItem(lvTasks);
      MakeUpItem(row, *e);
      if (e->StoredID == kept) again = row;
    }
  }
  lvTasks->setCurrentItem(again);
  fFilling = false;
  SetCurrentEvent(again ? EventOf(again) : nullptr);
}

void TTaskPlannerPage::EventUpdated(TTimeTemplate *E, TEventUpdateType How) {
  TPlantTaskList *view = SelectedView();
  if (!E || !view) return;
  if (How == eutAdded || How > eutFinished) return;
  const std::uint32_t id = E->StoredID;
  auto dropRows = [this, id] {
    while (QTreeWidgetItem *row = RowOf(id)) delete row;
  };
  if (How == eutDeleted) {
    dropRows();
    if (fCurID == id) SetCurrentEvent(nullptr);
    return;
  }
  if (!E->GetBool(ttvSystemEvent) && view->EventMatches(*E, PrepareDates(LocalNow()))) {
    QTreeWidgetItem *row = RowOf(id);
    if (!row) row = new QTreeWidgetItem(lvTasks);
    MakeUpItem(row, *E);
  } else {
    dropRows();
    if (fCurID == id) SetCurrentEvent(nullptr);
  }
}

void TTaskPlannerPage::SetCurrentEvent(TTimeTemplate *E) {
  fCurID = E ? E->StoredID : DCS_NO_ID;
  RefreshEventDetails();
  if (OnStateChange) OnStateChange();
}

void TTaskPlannerPage::RefreshEventDetails() {
  lvLinks->clear();
  lvActions->clear();
  lvValues->clear();
  fActionCopies.clear();
  fActionIsEnd.clear();
  TTimeTemplate *e = CurrentEvent();
  if (!e) {
    EventBook->hide();
    eEventText->clear();
    return;
  }
  EventBook->show();
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  eEventText->setPlainText(Q(e->Description()));
  for (const std::u16string &line : SplitListText(e->LinkDocs(), u'\n')) {
    if (TrimW(line).empty()) continue;
    const TDocumentRow doc = DocumentRow(TrimW(line));
    auto *row = new QTreeWidgetItem(lvLinks, {Q(doc.Caption), Q(doc.Url)});
    row->setData(0, kEventRole, true);  // a document the main window opens
  }
  for (const std::u16string &line : SplitListText(e->LinkAddrs(), u'\n'))
    for (const TPersonRow &person : PersonRows(TrimW(line))) new QTreeWidgetItem(lvLinks, {Q(person.Name), Q(person.EMail)});
  for (bool end : {false, true})
    for (auto &a : e->GetActionList(end)) {
      if (!a) continue;
      new QTreeWidgetItem(lvActions, {Q(GetLngString(end ? 2684 : 2683)), Q(a->GetNameW()), Q(a->GetText())});
      fActionCopies.push_back(std::move(a));
      fActionIsEnd.push_back(end);
    }
  new QTreeWidgetItem(lvValues, {QStringLiteral("Start"), Q(FormatDateTimeFT(u"tt", e->Start()))});
}

void TTaskPlannerPage::StoreEventActions() {
  TTimeTemplate *e = CurrentEvent();
  TEventList *list = Events ? Events() : nullptr;
  if (!e || !list) return;
  TTimeTemplate copy;
  {
    std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
    copy.Assign(e);
  }
  copy.ClearActions();
  for (std::size_t i = 0; i < fActionCopies.size(); ++i)
    if (fActionCopies[i])
      if (std::unique_ptr<TTimeAction> a = fActionCopies[i]->CopySelf()) copy.AddAction(std::move(a), fActionIsEnd[i]);
  copy.SaveActions();
  copy.StoredID = e->StoredID;
  list->UpdateEvent(&copy);
  RefreshEventDetails();
}

void TTaskPlannerPage::EditAct() {
  if (!CanEditCurrent()) return;
  const int row = lvActions->indexOfTopLevelItem(lvActions->currentItem());
  if (row < 0 || row >= static_cast<int>(fActionCopies.size()) || !fActionCopies[row]) return;
  if (fActionCopies[row]->Edit(nullptr)) StoreEventActions();
}

void TTaskPlannerPage::DelAct() {
  if (!CanEditCurrent()) return;
  const int row = lvActions->indexOfTopLevelItem(lvActions->currentItem());
  if (row < 0 || row >= static_cast<int>(fActionCopies.size())) return;
  const std::u16string text = fActionCopies[row] ? fActionCopies[row]->GetText() : u"";
  if (!AskYesNo(FormatW(GetLngString(2682), {text}))) return;
  fActionCopies.erase(fActionCopies.begin() + row);
  fActionIsEnd.erase(fActionIsEnd.begin() + row);
  delete lvActions->topLevelItem(row);
  StoreEventActions();
}

void TTaskPlannerPage::AddEventAction(int ID, bool ToEnd) {
  if (!CanEditCurrent()) return;
  std::unique_ptr<TTimeAction> a = CreateTimeAction(ID);
  if (!a || !a->Edit(nullptr)) return;
  fActionCopies.push_back(std::move(a));
  fActionIsEnd.push_back(ToEnd);
  StoreEventActions();
}

void TTaskPlannerPage::SetScheduleActive(bool On) {
  TTimeTemplate *e = CurrentEvent();
  TEventList *list = Events ? Events() : nullptr;
  if (!e || !list || !e->CanEdit) return;
  TTimeTemplate copy;
  {
    std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
    copy.Assign(e);
  }
  copy.StoredID = e->StoredID;
  copy.SetEnabled(On);
  list->UpdateEvent(&copy);
}

void TTaskPlannerPage::NewTask() {
  QDate first = fRangeFirst.isValid() ? fRangeFirst : dmcDate->selectedDate();
  QDate last = fRangeLast.isValid() ? fRangeLast : first;
  const TNewTaskTimes t = ProposeNewTask(LocalNow(), DayOf(first), DayOf(last));
  TTimeTemplate e;
  e.SetStart(t.StartDate + t.StartTime);
  e.SetStopType(ttstDate);
  e.SetStopDate(t.StopDate + t.StopTime);
  e.SetTimeAt(t.ProposedTime);
  e.SetTimeFrom(kWorkStartHour * kFTHour);
  e.SetTimeTo(kWorkEndHour * kFTHour);
  e.SetStartHour(static_cast<int>(kWorkStartHour));
  e.SetEndHour(static_cast<int>(kWorkEndHour));
  if (TEventList *list = Events ? Events() : nullptr) {
    TEventTemplate &defaults = list->NotifyTemplate();
    e.SetNotification(defaults.Notification());
    if (defaults.HasIndex(ttvNotifyBefore)) e.SetNotifyBefore(defaults.GetInt64(ttvNotifyBefore));
    if (defaults.HasIndex(ttvNotifyTimeType)) e.SetNotifyTimeType(static_cast<TTTTimeBy>(defaults.GetInt(ttvNotifyTimeType)));
    CopyNotifyValues(defaults, e);
  }
  e.StoredID = DCS_NO_ID;
  TEventEdit *editor = OpenEventEditor(e);
  if (editor && window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    editor->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    editor->show();
  }
}

void TTaskPlannerPage::EditTask() {
  TTimeTemplate *e = CurrentEvent();
  if (!e || !e->CanEdit) {
    if (e) ActivateEventEditor(*e);
    return;
  }
  OpenEventForEditing(*e);
}

void TTaskPlannerPage::DeleteWithQuestion(TTimeTemplate &E) {
  if (!AskYesNo(FormatW(GetLngString(1842), {E.Description()}))) return;
  if (TConfigDB *db = GetConfigDB(); db && IsAutoBackupEvent(E, *db)) SwitchOffAutoBackup(*db);
  if (TTaskWatcher *w = Watcher ? Watcher() : nullptr) w->Delete(&E, false);
  EventUpdated(&E, eutDeleted);
  if (HWND main = LogWindowServices().MainWindow())
    PostMessage(main, WM_EVENT_DELETE, 0, reinterpret_cast<LPARAM>(&E));
}

void TTaskPlannerPage::DeleteEvent() {
  TTimeTemplate *e = CurrentEvent();
  if (e && e->CanEdit) DeleteWithQuestion(*e);
}

void TTaskPlannerPage::RunTask() {
  TTimeTemplate *e = CurrentEvent();
  if (!e || !e->CanExec) return;
  const std::uint32_t id = e->StoredID;
  RunEventActionsNow(*e);
  // The actions may have changed the list: the event is looked up again.
  e = CurrentEvent();
  if (e && e->StoredID == id && e->GetBool(ttvOneShot)) DeleteWithQuestion(*e);
}
