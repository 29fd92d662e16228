#include "organizer/scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "config/editor_sections.h"
#include "config/store_files.h"
#include "filters/engine/msg_source.h"
#include "filters/rules/action_texts.h"
#include "filters/rules/organizer_services.h"
#include "filters/rules/tag_actions.h"
#include "foundation/report_except.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/task_watcher.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

TFileTime FixedClock() { return 133500000000000000; }  // 2024-01-15

class SchedulerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(false);
    SetUtcClock(FixedClock);
    fSavedAnalyze = AnalyzeSettings();
    AnalyzeSettings().AnalyzeSheduler = false;
    SetMainThread();
    // The main window hands the scheduler its messages, as the program's wiring does.
    fWindow = AllocateMessageTarget([](TWindowMessage &M) -> LRESULT {
      HandleSchedulerMessage(M);
      return 0;
    });
    StartScheduler(Utf8ToUtf16(fDir + "/Events.CFG"), [this] { return fWindow; });
    EventListUpdateHook() = StoreFilterEvent;
  }
  void TearDown() override {
    EventListUpdateHook() = nullptr;
    FilterActionClockHook() = nullptr;
    StopScheduler();
    DeallocateMessageTarget(fWindow);
    AnalyzeSettings() = fSavedAnalyze;
    SetUtcClock(nullptr);
    SetExLogFolderForTest(u"");
  }
  static int Armed(TTimeTemplate *E) {
    int n = 0;
    for (const TTaskTimeRec &r : GlobalTaskWatcher()->Starts()) n += r.e == E;
    return n;
  }
  TTempDir fTemp{"scheduler"};
  std::string fDir;
  TAnalyzeSettings fSavedAnalyze;
  HWND fWindow = 0;
};

TEST_F(SchedulerTest, AStoredEventIsArmedThroughTheMainWindow) {
  ASSERT_NE(GlobalEventList(), nullptr);
  TTimeTemplate t;
  t.SetName(u"Call");
  t.SetStart(LocalNowFT() + 10 * kFTMinute);
  TTimeTemplate *stored = GlobalEventList()->UpdateEvent(&t);
  // Armed once the main window handled 3118 (the watcher's own thread may
  // have armed it already by then), and never twice.
  ProcessMessages();  // 3118
  EXPECT_EQ(Armed(stored), 1);

  // The planner's deletion (3120) takes it out of the list.
  const int before = GlobalEventList()->EventCount();
  GlobalTaskWatcher()->Delete(stored, false);
  PostMessage(fWindow, WM_EVENT_DELETE, 0, reinterpret_cast<LPARAM>(stored));
  ProcessMessages();
  EXPECT_EQ(GlobalEventList()->EventCount(), before - 1);
}

TEST_F(SchedulerTest, AFilterStoresItsEventWithTheMessageLink) {
  const TDateTime now = FTToDateTime(LocalNowFT());
  FilterActionClockHook() = [now] { return now; };
  TFilterCreateEventAction a;
  a.Event.Name = u"Answer %SUBJECT%";
  a.Event.StartIn = 2;
  a.Event.StartInType = 2;  // hours
  a.Event.Recur = true;
  a.Event.RepeatBy = 4;  // weeks
  a.Event.RepeatInc = 1;
  a.Event.WeeklyDays = 1 | 2;  // Sunday and Monday
  filters::TOpenLinkAction open;
  open.Values[506] = 1;
  a.Event.AddAction(open);
  TMemContentMsgSource src;
  src.SetData("From: Ann <ann@example.org>\r\nSubject: lunch\r\nMessage-ID: <m1@example.org>\r\n\r\nsee you\r\n");
  TFilterActionExecuteResult res;
  const int before = GlobalEventList()->EventCount();
  a.Execute(&src, res);
  ASSERT_EQ(GlobalEventList()->EventCount(), before + 1);
  TTimeTemplate *e = GlobalEventList()->GetEvent(before);
  EXPECT_EQ(e->Start(), LocalNowFT() + 2 * kFTHour);
  EXPECT_EQ(e->LinkDocs(), u"msgid:m1@example.org");
  EXPECT_FALSE(e->DynamicStart());
  EXPECT_NE(e->GetInt64(ttvHandle), 0);
  EXPECT_EQ(e->GetInt(ttvWeeklyDays), (1 << ttwdSunday) | (1 << ttwdMonday));
  EXPECT_EQ(e->GetWStr(ttvStartActions + 1), u"4,ConfirmNotify:1;Filter:1;Replied:2");
}

TEST_F(SchedulerTest, AFiltersEventPatternComesBackFromTheSchedulersFormUnchanged) {
  filters::TTimeTemplate pattern;
  pattern.Name = u"Answer %SUBJECT%";
  pattern.Description = u"Reply to %FROMNAME%";
  pattern.DynamicStart = true;
  pattern.StartIn = 3;
  pattern.StartInType = 3;  // days
  pattern.StartAtEnabled = true;
  pattern.StartAt = 0.375;  // 09:00
  pattern.TimeAt = 0.375;
  pattern.Duration = 30;
  pattern.DurationType = 1;
  pattern.Notification = true;
  pattern.NotifyBefore = 5;
  pattern.NotifyTimeType = 1;
  pattern.Recur = true;
  pattern.RepeatInc = 1;
  pattern.RepeatBy = 4;
  pattern.WeeklyDays = 1 | 4;  // Sunday and Tuesday
  pattern.Values = {{80, u"1"}, {81, u"3"}, {82, u"0"}};
  filters::TOpenLinkAction open;
  open.Values[506] = 0;
  pattern.AddAction(open);

  TTimeTemplate e;
  FilterEventToTemplate(pattern, e);
  EXPECT_TRUE(e.DynamicStart());
  filters::TTimeTemplate back;
  TemplateToFilterEvent(e, back);
  EXPECT_EQ(Utf16ToUtf8(back.SaveToText()), Utf16ToUtf8(pattern.SaveToText()));
}

TEST_F(SchedulerTest, AStartNoticeOfAnEventThatLeftTheListIsDropped) {
  TEventList *list = GlobalEventList();
  TTimeTemplate t;
  t.SetDescription(u"once");
  t.SetStart(LocalNowFT() + kFTHour);
  TTimeTemplate *e = list->UpdateEvent(&t);
  ProcessMessages();
  const int before = list->EventCount();
  // The start is posted, then the one-shot event leaves the list before the window hears of it.
  PostMessage(fWindow, WM_EVENT_NOTICE, 0, reinterpret_cast<LPARAM>(e));
  GlobalTaskWatcher()->Delete(e, false);
  list->DeleteEvent(e);
  EXPECT_FALSE(IsListedEvent(e));
  ProcessMessages();
  EXPECT_EQ(list->EventCount(), before - 1);
}

}  // namespace

namespace {

// The watcher tells the main window of a start after the event's actions
// ran; a one-shot event has left the list by then and must stay out of it.
TEST_F(SchedulerTest, AOneShotEventStaysOutOfTheListAfterItsStart) {
  TTimeTemplate t;
  t.SetName(u"Once");
  t.SetBool(ttvOneShot, true);
  t.SetStart(LocalNowFT() + 10 * kFTMinute);
  TTimeTemplate *stored = GlobalEventList()->UpdateEvent(&t);
  ProcessMessages();
  const int before = GlobalEventList()->EventCount();
  RunEventActions(GlobalEventList(), stored, false, 0);
  EXPECT_EQ(GlobalEventList()->EventCount(), before - 1);
  PostMessage(fWindow, WM_EVENT_NOTICE, 0, reinterpret_cast<LPARAM>(stored));
  ProcessMessages();
  EXPECT_EQ(GlobalEventList()->EventCount(), before - 1);
  EXPECT_FALSE(GlobalEventList()->HasEvent(stored));
}

}  // namespace


namespace {

// The events file as another program reads it.
class TEventsFileReader : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override { return NewEventItem(AFlags); }
};

// The main window stores a start of an event it found listed, while the
// watcher's thread runs the one-shot event and deletes it: the store that
// comes after the deletion adds no copy of the event, to the list or to the
// file.
TEST_F(SchedulerTest, AStartStoredAfterTheOneShotEventLeftTheListAddsNoCopy) {
  TEventList *list = GlobalEventList();
  TTimeTemplate t;
  t.SetDescription(u"Postponed lunch");
  t.SetBool(ttvOneShot, true);
  t.SetStart(LocalNowFT() + kFTHour);
  TTimeTemplate *e = list->UpdateEvent(&t);
  ProcessMessages();
  const int before = list->EventCount();
  ASSERT_TRUE(IsListedEvent(e));
  RunEventActions(list, e, false, 0);
  EXPECT_EQ(list->UpdateEvent(e), nullptr);
  ProcessMessages();
  EXPECT_EQ(list->EventCount(), before - 1);
  for (int i = 0; i < list->EventCount(); ++i) EXPECT_NE(list->GetEvent(i)->Description(), t.Description());
  auto reader = CreateDCStorage<TEventsFileReader>(Utf8ToUtf16(fDir + "/Events.CFG"));
  for (int i = 0; i < reader->StoredItemCount(); ++i) {
    if (auto *stored = dynamic_cast<TTimeTemplate *>(reader->GetStoredItem(i))) {
      EXPECT_NE(stored->Description(), t.Description()) << "the event is in the file again";
    }
  }
  // A copy of it is a new event of its own, as before.
  TTimeTemplate copy;
  copy.Assign(e);
  EXPECT_NE(list->UpdateEvent(&copy), nullptr);
  EXPECT_EQ(list->EventCount(), before);
}

}  // namespace
