#include "organizer/ui/task_planner_page.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QTreeWidget>

#include "composer/address_search.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "organizer/backup_action.h"
#include "organizer/ui/event_edit.h"
#include "organizer/ui/organizer_ui_test_support.h"

namespace {

using namespace organizer_test;

class TaskPlannerPageTest : public OrganizerWindowTest {
protected:
  void SetUp() override {
    OrganizerWindowTest::SetUp();
    fPage = std::make_unique<TTaskPlannerPage>(nullptr);
    fPage->LocalNow = [] { return LocalNowFT(); };
    fPage->Watcher = [this] { return &Watcher(); };
    fPage->FillTree();
  }
  void TearDown() override {
    for (TEventEdit *e : std::vector<TEventEdit *>(EventEditorList())) delete e;
    fPage.reset();
    OrganizerWindowTest::TearDown();
  }
  TPlantTaskList &View(TTaskListType T) { return *FindPlannerNode(fPage->Root(), T); }
  void Select(TTaskListType T) { fPage->SelectView(&View(T), true); }
  QStringList Descriptions() {
    QStringList l;
    for (int i = 0; i < fPage->lvTasks->topLevelItemCount(); ++i) l << fPage->lvTasks->topLevelItem(i)->text(0);
    return l;
  }
  void Pick(int Row) { fPage->lvTasks->setCurrentItem(fPage->lvTasks->topLevelItem(Row)); }
  static std::int64_t Today() { return DateOfFT(LocalNowFT()); }
  std::unique_ptr<TTaskPlannerPage> fPage;
};

TEST_F(TaskPlannerPageTest, AStoredEventIsRefreshedInItsRowAndAddedChangesNothing) {
  TTimeTemplate *e = Store(Today() + 14 * kFTHour, u"first");
  Select(tltToday);
  ASSERT_EQ(Descriptions(), QStringList{QStringLiteral("first")});
  QTreeWidgetItem *row = fPage->lvTasks->topLevelItem(0);
  TTimeTemplate copy;
  copy.Assign(e);
  copy.StoredID = e->StoredID;
  copy.SetDescription(u"changed");
  TTimeTemplate *stored = fList->UpdateEvent(&copy);
  fPage->EventUpdated(stored, eutUpdated);
  ASSERT_EQ(fPage->lvTasks->topLevelItemCount(), 1);
  EXPECT_EQ(fPage->lvTasks->topLevelItem(0), row);
  EXPECT_EQ(row->text(0), QStringLiteral("changed"));
  // A new event arrives as "added": nothing; as stored ("updated"): its row is added.
  TTimeTemplate *other = Store(Today() + 15 * kFTHour, u"other");
  fPage->EventUpdated(other, eutAdded);
  EXPECT_EQ(fPage->lvTasks->topLevelItemCount(), 1);
  fPage->EventUpdated(other, eutUpdated);
  EXPECT_EQ(Descriptions(), (QStringList{QStringLiteral("changed"), QStringLiteral("other")}));
  // Moved to tomorrow: it leaves Today.
  TTimeTemplate moved;
  moved.Assign(other);
  moved.StoredID = other->StoredID;
  moved.SetStart(Today() + kFTDay + 9 * kFTHour);
  fPage->EventUpdated(fList->UpdateEvent(&moved), eutUpdated);
  EXPECT_EQ(Descriptions(), QStringList{QStringLiteral("changed")});
}

TEST_F(TaskPlannerPageTest, TheCalendarChoosesTodayOrTomorrowUnderThisWeek) {
  Store(Today() + 9 * kFTHour, u"today");
  Store(Today() + kFTDay + 9 * kFTHour, u"tomorrow");
  Select(tltWeek);
  EXPECT_EQ(Descriptions().size(), 2);
  const QDate today(2024, 1, 15);
  fPage->DateClick(today.addDays(1), today.addDays(1));
  EXPECT_EQ(fPage->SelectedView(), &View(tltTomorrow));
  EXPECT_EQ(Descriptions(), QStringList{QStringLiteral("tomorrow")});
  Select(tltWeek);
  fPage->DateClick(today, today);
  EXPECT_EQ(fPage->SelectedView(), &View(tltToday));
  EXPECT_EQ(Descriptions(), QStringList{QStringLiteral("today")});
  EXPECT_EQ(fPage->pnTop->text(), QStringLiteral("Today's Tasks"));
  // Under "Repeating Tasks" a day lists every event of that day.
  Select(tltRepeat);
  EXPECT_TRUE(Descriptions().isEmpty());
  fPage->DateClick(today.addDays(1), today.addDays(1));
  EXPECT_EQ(fPage->SelectedView(), &View(tltRepeat));
  EXPECT_EQ(Descriptions(), QStringList{QStringLiteral("tomorrow")});
}

TEST_F(TaskPlannerPageTest, DeleteAsksAndHandsTheEventToTheMainWindow) {
  TTimeTemplate *e = Store(Today() + 14 * kFTHour, u"dentist");
  Watcher().Add(e);
  Select(tltAll);
  Pick(0);
  fBoxes->Answers = {IDNO};
  fPage->DeleteEvent();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"OK to delete the event\r\"dentist\" ?"});
  EXPECT_EQ(Descriptions().size(), 1);
  fBoxes->Answers = {IDYES};
  fPage->DeleteEvent();
  EXPECT_TRUE(Descriptions().isEmpty());
  EXPECT_TRUE(Watcher().Starts().empty());
  const std::vector<std::uint32_t> posted = Posted();
  EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_EVENT_DELETE), 1);
  EXPECT_EQ(posted.back(), WM_EVENT_DELETE);
  EXPECT_EQ(fPostedL.back(), reinterpret_cast<LPARAM>(e));
}

TEST_F(TaskPlannerPageTest, RunExecutesStartThenEndActionsUntilOneStops) {
  struct Case {
    const char *Name;
    std::vector<std::pair<bool, bool>> Start;
    std::vector<bool> End;
    std::vector<int> Runs;
  } cases[] = {
      {"all", {{false, false}, {false, false}}, {false}, {0, 1, 10}},
      {"the second stops", {{false, false}, {false, true}, {false, false}}, {false}, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    action_test::ResetRuns();
    TTimeTemplate *e = Store(Today() + 14 * kFTHour, u"run", [&](TTimeTemplate &T) { Actions(T, c.Start, c.End); });
    Select(tltAll);
    fPage->lvTasks->setCurrentItem(nullptr);
    for (int i = 0; i < fPage->lvTasks->topLevelItemCount(); ++i)
      if (fPage->lvTasks->topLevelItem(i)->data(0, Qt::UserRole + 1).toUInt() == e->StoredID) Pick(i);
    fPage->RunTask();
    WaitForEventActions();
    EXPECT_EQ(Runs(), c.Runs);
    EXPECT_TRUE(fBoxes->Texts.empty());
  }
  // A one-shot event asks whether to delete it afterwards.
  Store(Today() + 14 * kFTHour, u"once", [](TTimeTemplate &T) { T.SetBool(ttvOneShot, true); });
  Select(tltAll);
  Pick(fPage->lvTasks->topLevelItemCount() - 1);
  fBoxes->Answers = {IDNO};
  fPage->RunTask();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"OK to delete the event\r\"once\" ?"});
}

TEST_F(TaskPlannerPageTest, ScheduleActiveStoresTheEnabledFlag) {
  TTimeTemplate *e = Store(Today() + 14 * kFTHour, u"active");
  Select(tltAll);
  Pick(0);
  fPage->SetScheduleActive(false);
  EXPECT_FALSE(fPage->CurrentEvent()->Enabled());
  fList.reset();
  fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fDir + "/Events.EFG"));
  SetGlobalEventList(fList.get());
  bool found = false;
  for (int i = 0; i < fList->EventCount(); ++i)
    if (fList->GetEvent(i)->Description() == u"active") {
      found = true;
      EXPECT_FALSE(fList->GetEvent(i)->Enabled());
    }
  EXPECT_TRUE(found);
  (void)e;
}

TEST_F(TaskPlannerPageTest, NewTaskOpensAnEditorOnTheProposedTimes) {
  Utc() = Utc() + 10 * kFTHour + 7 * kFTMinute;  // 10:07
  Select(tltAll);
  fPage->NewTask();
  ASSERT_EQ(EventEditorList().size(), 1u);
  std::unique_ptr<TTimeTemplate> e = EventEditorList().back()->GetData();
  EXPECT_EQ(FTToICalLocal(e->Start()), FTToICalLocal(Today() + 10 * kFTHour + 15 * kFTMinute));
  EXPECT_EQ(DateOfFT(e->StopDate()), Today() + 365 * kFTDay);
}

TEST_F(TaskPlannerPageTest, TheAutomaticBackupsEventOpensItsSettingsAndDeletingItSwitchesTheBackupOff) {
  SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "/CONFIG.CDB"));
  TConfigDB *db = GetConfigDB();
  db->EnsureMiscOptions();
  db->MiscOptions()->SetAutoBackUp(true);
  UpdateAutoBackupEvent(*fList, *db);
  Select(tltAll);
  ASSERT_EQ(fPage->lvTasks->topLevelItemCount(), 1);
  Pick(0);
  fPage->EditTask();
  EXPECT_TRUE(EventEditorList().empty());
  const std::vector<std::uint32_t> posted = Posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(), WM_MAIN_REQUEST);
  EXPECT_EQ(fPostedL.back(), 20);
  fBoxes->Answers = {IDYES};
  fPage->DeleteEvent();
  EXPECT_FALSE(db->MiscOptions()->AutoBackUp());
  EXPECT_EQ(db->MiscOptions()->BackUpStoredID(), DCS_NO_ID);
  FreeConfigDB();
  SetConfigDBFileNameForTest(u"");
}

TEST_F(TaskPlannerPageTest, ALinkedPersonsDoubleClickOffersItToTheAddressBook) {
  Store(Today() + 14 * kFTHour, u"meet", [](TTimeTemplate &T) {
    T.SetLinkAddrs(u"pladdr:ann@example.test?name=Lee%2C%20Ann");
  });
  Select(tltAll);
  Pick(0);
  ASSERT_EQ(fPage->lvLinks->topLevelItemCount(), 1);
  std::vector<std::u16string> offered;
  const TEditorAddressAdder saved = EditorAddressAdder();
  EditorAddressAdder() = [&](TUser *, const std::vector<std::u16string> &Addresses) { offered = Addresses; };
  QTreeWidgetItem *row = fPage->lvLinks->topLevelItem(0);
  emit fPage->lvLinks->itemDoubleClicked(row, 0);
  EditorAddressAdder() = saved;
  // The name with its comma stays one name.
  EXPECT_EQ(offered, std::vector<std::u16string>{u"\"Lee, Ann\" <ann@example.test>"});
}

TEST_F(TaskPlannerPageTest, DeletingAnActionStoresTheEventWithTheOthers) {
  Store(Today() + 14 * kFTHour, u"acts", [](TTimeTemplate &T) {
    Actions(T, {{false, false}, {false, false}}, {false});
    T.SetLinkDocs(u"https://example.org/agenda");
  });
  Select(tltAll);
  Pick(0);
  ASSERT_EQ(fPage->lvActions->topLevelItemCount(), 3);
  ASSERT_EQ(fPage->lvLinks->topLevelItemCount(), 1);
  EXPECT_EQ(fPage->lvLinks->topLevelItem(0)->text(1), QStringLiteral("https://example.org/agenda"));
  fPage->lvActions->setCurrentItem(fPage->lvActions->topLevelItem(0));
  fBoxes->Answers = {IDNO};
  fPage->DelAct();
  EXPECT_EQ(fPage->lvActions->topLevelItemCount(), 3);
  fBoxes->Answers = {IDYES};
  fPage->DelAct();
  ASSERT_EQ(fBoxes->Texts.size(), 2u);
  EXPECT_TRUE(fBoxes->Texts[1].starts_with(u"OK to delete the action\r"));
  // What is left runs: the second start action and the end action.
  ASSERT_EQ(fPage->lvActions->topLevelItemCount(), 2);
  fPage->RunTask();
  WaitForEventActions();
  EXPECT_EQ(Runs(), (std::vector<int>{1, 10}));
  // Stored in place: still one event.
  int acts = 0;
  for (int i = 0; i < fList->EventCount(); ++i) acts += fList->GetEvent(i)->Description() == u"acts";
  EXPECT_EQ(acts, 1);
}

}  // namespace
